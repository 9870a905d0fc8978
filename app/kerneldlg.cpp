// The dialogs the kernel asks for by kind; see kerneldlg.h.
#include "app/kerneldlg.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "app/colordlgs.h"
#include "app/custdlgs.h"
#include "app/docoptdlg.h"
#include "app/dvndialog.h"
#include "app/fontdlgs.h"
#include "app/iteratedlg.h"
#include "app/labeldlgs.h"
#include "app/plotdlgs.h"
#include "app/prefdlg.h"
#include "app/propsheet.h"
#include "app/tabledlgs.h"
#include "app/xformdlgs.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"

namespace {

struct KindRow {
    KernelDialogMaker maker;
    bool helpLink;
};

// The rows of the dialogs not built yet answer FALSE without showing anything.
KindRow rows[kKernelDialogKinds] = {
    {CTranslateDlgMake, true},         // 0 translate
    {CRotateDlgMake, true},            // 1 rotate
    {CDilateDlgMake, true},            // 2 dilate
    {nullptr, true},                   // 3: no dialog
    {PropSheetMake, false},            // 4 the object property sheet
    {CPrefDlgMake, false},             // 5 the preferences sheet
    {CDvnFontDialogMake, true},        // 6 the font dialog
    {CPlotPointMake, true},            // 7 plot points
    {CPlotValueMake, true},            // 8 plot a value
    {CPlotCurveMake, true},            // 9 plot a parametric curve
    {nullptr, true},                   // 10: no dialog
    {ParameterDlgMake, true},          // 11 the parameter dialog
    {CUniColorizeDlgMake, true},       // 12 colour by one value
    {CTriColorizeDlgMake, true},       // 13 colour by three values
    {CDocOptionsMake, true},           // 14 the document options dialog
    {CIterateDlgMake, true},           // 15 the iteration dialog
    {TableAddDlgMake, true},           // 16 add table data
    {TableRemoveDlgMake, true},        // 17 remove table data
    {CPlotDataMake, true},             // 18 plot a table's data
    {CLabelMultipleMake, true},        // 19 the multiple-labels dialog
    {CMissingGivensMake, true},        // 20 the missing-givens report
    {CEditCustTransDialogMake, true},  // 21 the custom transformation editor
    {CPrefDlgMake, false},             // 22 the advanced preferences sheet
};

bool inTable(int kind) {
    return kind >= 0 && kind < kKernelDialogKinds;
}

}  // namespace

wxDialog* UiModalDialogRunning() {
    wxDialog* found = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (dialog && dialog->IsModal() && dialog->IsShown()) found = dialog;
    }
    return found;
}

int KernelDialogTakesHelpLink(int kind) {
    return inTable(kind) && rows[kind].helpLink ? 1 : 0;
}

KernelDialogMaker KernelDialogMakerOf(int kind) {
    return inTable(kind) ? rows[kind].maker : nullptr;
}

KernelDialogMaker KernelDialogReplace(int kind, KernelDialogMaker maker) {
    if (!inTable(kind)) return nullptr;
    KernelDialogMaker previous = rows[kind].maker;
    rows[kind].maker = maker;
    return previous;
}

int UiRunDialog(int mode, void* callback, int kind, void* data, int helpLinkId) {
    KernelDialogMaker maker = KernelDialogMakerOf(kind);
    if (!maker) return 0;
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxDialog* outer = UiModalDialogRunning();
    const bool mainWasEnabled = main && main->IsEnabled();
    if (outer) outer->Disable();
    const KernelDialogRequest request = {mode, reinterpret_cast<int (*)(void*)>(callback), kind,
                                         data, KernelDialogTakesHelpLink(kind) ? helpLinkId : 0};
    // Events of the dialog's loop switch the current sketch; the kernel's caller gets its own back.
    ModalSketchHold hold;
    wxDialog* dialog = maker(outer ? outer : main, request);
    int ok = 0;
    if (auto* framed = dynamic_cast<CDVNDialog*>(dialog)) {
        if (helpLinkId && request.helpLinkId) framed->SetHelpTopic(request.helpLinkId);
        ok = framed->DoModal() == wxID_OK ? 1 : 0;
        dialog->Destroy();
    } else if (dialog) {
        ok = dialog->ShowModal() == wxID_OK ? 1 : 0;
        dialog->Destroy();
    }
    if (outer) {
        // The outer modal state comes back as it was.
        if (main) main->Enable(mainWasEnabled);
        outer->Enable();
        outer->Raise();
        outer->SetFocus();
    }
    return ok;
}
