// The document options dialog; see docoptdlg.h.
#include "app/docoptdlg.h"

#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <vector>

#include "app/kerneldlg.h"
#include "app/menubuild.h"
#include "app/mfsctrls.h"
#include "app/shellsvc.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "docfile/doclists.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "tools/toollib.h"
#include "tools/toollist.h"

namespace {

// Compared before and after a tool copy to see whether the list grew; without a front document it
// is 0.
int frontToolCount() {
    return FrontDoc ? ToolDocsDeref(static_cast<ToolDocList*>(FrontDoc->lists[kDocToolDocs].items))
                    : 0;
}

}  // namespace

CDocOptListBox::CDocOptListBox(CDocOptions* dialog, wxWindowID id, const wxRect& rect)
    : DragListBox(dialog, id, rect.GetPosition(), rect.GetSize()), dialog_(dialog) {}

// The model decides whether a double click on this row ends the dialog; if so, it ends as if OK
// had been pressed.
void CDocOptListBox::OnRowDoubleClick(int row) {
    DocOptionsModel* model = dialog_->Model();
    // The page double-clicked is the front page already (its press selected it).
    if (model && model->DoubleClickEnds(row)) dialog_->EndModal(wxID_OK);
}

CDocOptions::CDocOptions(wxWindow* parent, const KernelDialogRequest& request)
    : CDVNDialog(nullptr, kDocOptTemplate, request.data, false, parent),
      pagesView_(static_cast<DocOptionsRequest*>(request.data)->pagesView != 0) {
    SetHelpTopic(request.helpLinkId ? request.helpLinkId : kDocOptHelpTopic);
}

// The model is a member and dies right after this body, but the list is a child window and lives
// on until the base class destructor. Without the detach it would hold a dangling pointer in
// between.
CDocOptions::~CDocOptions() {
    // The list's core is the model: the list goes first.
    if (list_) list_->AttachCore(nullptr);
}

void CDocOptions::OnInitDialog() {
    // The model doubles as the mark that the set-up is done. A second run would replace the
    // controls and bind every handler again.
    if (model_) return;
    // The real list and menu button replace their placeholders before the model is made, so that
    // the model meets the final controls. The list can be null if the template lacks it, hence the
    // checks on list_ in the methods below.
    list_ = DlgReplaceOwner<CDocOptListBox>(this, kDocOptList, this);
    CMenuButtonReplaceOwner(this, kDocOptAdd);
    model_ =
        std::make_unique<DocOptionsModel>(&ops_, Controls(), static_cast<DocOptionsView*>(this));
    if (list_) {
        list_->AttachCore(model_.get());
        list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { model_->OnSelChange(); });
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
        switch (DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject()))) {
            case kDocOptDelete:
                model_->OnDelete();
                break;
            case kDocOptLinksButton:
                model_->OnSelectLinks();
                break;
            default:
                // Buttons not handled here, OK and Cancel among them, go on to the dialog's normal
                // handling.
                event.Skip();
        }
    });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        if (DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject())) == kDocOptCheck)
            model_->OnCheck(event.IsChecked());
        else
            event.Skip();
    });
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
        const int id = DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject()));
        // The event comes from the button that has just been chosen, so its id alone tells the
        // view: true for pages, false for tools.
        if (id == kDocOptPages || id == kDocOptTools) model_->SwitchView(id == kDocOptPages);
    });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { onAdd(); }, kDocOptAddCommand);
    if (wxWindow* edit = DlgControl(this, kDocOptName)) {
        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            event.Skip();
            model_->OnNameChanged();
        });
        edit->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            // Focus events have to be skipped, or the native edit misses its own handling of the
            // loss of focus.
            event.Skip();
            model_->ApplyPendingName();
        });
    }
    // Comes last, when the list, its core and the handlers are all in place for anything the model
    // does through the view.
    model_->Init(pagesView_);
}

bool CDocOptions::DoDataExchange(DlgExchange* ctx) {
    // Catches a name still pending when the dialog is confirmed from the keyboard, where the edit
    // need not lose the focus first.
    if (ctx->save && model_) model_->ApplyPendingName();
    return true;
}

void CDocOptions::ListSetRows(const std::vector<std::u16string>& rows) {
    if (!list_) return;
    list_->SetRows(rows);
    // The old index would point at an unrelated row among the new ones, so callers choose a row
    // afterwards with ListSelect.
    list_->SetSelection(wxNOT_FOUND);
}

void CDocOptions::ListSetRow(int row, const std::u16string& text) {
    if (list_) list_->SetRowText(row, text);
}

int CDocOptions::ListCount() {
    return list_ ? int(list_->GetItemCount()) : 0;
}

int CDocOptions::ListSelection() {
    return list_ ? list_->GetSelection() : -1;
}

void CDocOptions::ListSelect(int row) {
    if (!list_) return;
    list_->SetSelection(row);
    // A row of -1 only clears the selection; converted to size_t it would become a huge row
    // number.
    if (row >= 0) list_->ScrollToRow(size_t(row));
}

void CDocOptions::ControlEdges(int id, int* top, int* bottom) {
    wxWindow* w = DlgControl(this, id);
    // A missing control counts as an empty strip at the bottom of the client area: with a height
    // of 300, top and bottom both come out as 300. For a real control at y 40 with height 20 they
    // are 40 and 60, the bottom being exclusive.
    const wxRect r = w ? w->GetRect() : wxRect(0, GetClientSize().y, 0, 0);
    *top = r.GetTop();
    *bottom = r.GetBottom() + 1;
}

void CDocOptions::SetClientHeight(int height) {
    if (height <= 0 || GetClientSize().y == height) return;
    // The run fixed the size at the template's; it is fixed again at the new one, in place.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // Has effect only because the limits were lifted just before; with minimum and maximum both at
    // the old size the window would keep it.
    SetClientSize(GetClientSize().x, height);
    // GetSize is read after the change, so the new limits include the dialog's frame around the
    // new client height.
    SetSizeHints(GetSize(), GetSize());
}

void CDocOptions::onAdd() {
    if (model_->PagesView())
        addPages();
    else
        copyTools();
}

void CDocOptions::addPages() {
    wxWindow* button = DlgControl(this, kDocOptAdd);
    if (!button) return;
    const std::vector<DocOptionsMenuRow> rows = model_->PageMenu(WxToWide(button->GetLabel()));
    wxMenu top;
    // The flat rows describe a tree, and this stack holds the path to the menu being filled, the
    // innermost last. Submenus belong to their parent menu once appended; only top lives on the
    // stack.
    std::vector<wxMenu*> open = {&top};
    // Toolkit ids of the commands: a fixed base, so they meet none of the toolkit's stock ids.
    constexpr int kBase = wxID_HIGHEST + 1000;
    int greyed = 0;
    for (const DocOptionsMenuRow& r : rows) {
        wxMenu* menu = open.back();
        switch (r.kind) {
            case DocOptionsMenuRow::kItem: {
                // A row with id 3 gets kBase + 3, from which the id is recovered after the choice.
                // Rows without an id take kBase - 1, kBase - 2 and so on, so they stay distinct
                // and can never be read as a command.
                const int id = r.id ? kBase + r.id : kBase - 1 - greyed++;
                menu->Append(id, WxFromWide(r.text))->Enable(!r.greyed);
                break;
            }
            case DocOptionsMenuRow::kSeparator:
                menu->AppendSeparator();
                break;
            case DocOptionsMenuRow::kSubmenu: {
                auto* sub = new wxMenu;
                menu->AppendSubMenu(sub, WxFromWide(r.text));
                open.push_back(sub);
                break;
            }
            case DocOptionsMenuRow::kEndSubmenu:
                // The top menu is never popped, so back() stays valid even with an end row too
                // many.
                if (open.size() > 1) open.pop_back();
                break;
        }
    }
    shown_ = &top;
    int chosen;
    {
        // The hold covers just the time the menu is open and ends before the chosen command runs.
        ModalSketchHold hold;
        chosen = GetPopupMenuSelectionFromUser(
            top, ScreenToClient(button->ClientToScreen(wxPoint(0, 0))));
    }
    // Cleared at once, since the menu it points to ends with this function.
    shown_ = nullptr;
    // A dismissed menu gives a negative id, which is below kBase and so reaches the model as 0, no
    // command.
    model_->RunPageCommand(chosen > kBase ? chosen - kBase : 0);
}

void CDocOptions::copyTools() {
    MenuBackend* menus = MenuBarBackend();
    wxWindow* button = DlgControl(this, kDocOptAdd);
    if (!menus || !button) return;
    HMENU popup = menus->NewPopup();
    if (!popup) return;
    const std::u16string title = WxToWide(button->GetLabel());
    MenuBarAppendMenuW(popup, MF_GRAYED, 0, title.c_str());
    ToolMenuInfo info;
    info.menu = popup;
    info.mode = kToolMenuCopy;
    info.firstId = kDocMenuFirstCommand;
    info.appendPopup = DocMenuAppendToolPopup;
    int chosen = 0;
    // If the menu cannot be built, chosen stays 0 and the code below still releases the popup and
    // the menu info and informs the model.
    if (ToolLibraryBuildMenu(&info)) {
        const wxPoint at = button->ClientToScreen(wxPoint(0, 0));
        // Only the wx backend can name the wxMenu behind the handle; with any other, shown_ stays
        // null.
        if (auto* wx = dynamic_cast<WxMenuBackend*>(menus)) shown_ = wx->MenuOf(popup);
        chosen = menus->TrackPopup(popup, button, at.x, at.y);
        shown_ = nullptr;
    }
    // The popup is no longer needed once the choice is made, but info is freed only after
    // ToolMenuExecute, which still uses it.
    menus->DestroyPopup(popup);
    bool appended = false;
    if (chosen) {
        // The copied tool joins the front document's list; the dialog's snapshot takes it.
        const int before = frontToolCount();
        SketchRecord* previous = nullptr;
        // The front sketch is current just for the copy, and the previous one is restored before
        // the result is examined.
        SketchSetCurrent(FrontSketch, &previous);
        ToolMenuExecute(chosen, &info, FrontDoc, 0);
        SketchSetCurrent(previous, nullptr);
        // A command that added no tool leaves the count as it was; then DocToolAppend is not
        // called and the model hears false.
        appended = frontToolCount() > before && DocToolAppend();
    }
    ToolMenuInfoFree(&info);
    model_->AfterToolCopy(appended);
}

wxDialog* CDocOptionsMake(wxWindow* parent, const KernelDialogRequest& request) {
    // The constructor reads the data without a check, so a request without data ends here with
    // null.
    if (!request.data) return nullptr;
    return new CDocOptions(parent, request);
}
