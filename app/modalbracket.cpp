// The modal bracket and the floating windows' stacking; see modalbracket.h.
#include "app/modalbracket.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>

#include "app/docview.h"
#include "app/kerneldlg.h"
#include "app/shellapp.h"

// The kernel's modal flag is set unless the row's idle work goes on (a scope taken as nested
// leaves the flag as it is).
ModalBracket::ModalBracket(ModalKind kind)
    : disabler_(true), modal_(AppModalRow(kind).idle == ModalIdle::GoesOn ? 1 : 0) {
    ++AppPumpDepth;
}

ModalBracket::~ModalBracket() {
    --AppPumpDepth;
}

ModalEnd::ModalEnd() : focus_(wxWindow::FindFocus()) {}

ModalEnd::~ModalEnd() {
    // The keyboard first: giving it to a window of the main window raises that window.
    wxWindow* now = wxWindow::FindFocus();
    wxWindow* before = focus_.get();
    if ((!now || !now->IsShownOnScreen()) && before && before->IsShownOnScreen())
        before->SetFocus();
    FloatingWindowsRestack();
}

namespace {

bool holds(wxWindow* root, const wxWindow* w) {
    for (wxWindow* child : root->GetChildren()) {
        if (child == w || holds(child, w)) return true;
    }
    return false;
}

}  // namespace

MessageBoxScope::MessageBoxScope()
    : modal_(UiModalDialogRunning()),
      main_(AppMainFrame()),
      mainEnabled_(main_ && main_->IsEnabled()),
      focus_(wxWindow::FindFocus()) {}

MessageBoxScope::~MessageBoxScope() {
    if (main_ && AppMainFrame() == main_ && main_->IsEnabled() != mainEnabled_)
        main_->Enable(mainEnabled_);
    wxDialog* modal = UiModalDialogRunning();
    if (!modal || modal != modal_) return;
    modal->Raise();
    wxWindow* focus = wxWindow::FindFocus();
    if (focus && wxGetTopLevelParent(focus) == modal) return;
    // The window focused before the box, if it is still one of the dialog's (it may have gone
    // meanwhile).
    modal->SetFocus();
    if (focus_ && holds(modal, focus_) && focus_->IsShownOnScreen()) focus_->SetFocus();
}

wxWindow* MessageBoxScope::Owner() const {
    return modal_ ? static_cast<wxWindow*>(modal_) : main_;
}

void FloatingWindowsRestack() {
    CMainFrame* main = AppMainWindow();
    GdkWindow* below =
        main && main->GetHandle() ? gtk_widget_get_window(main->GetHandle()) : nullptr;
    if (!below) return;
    for (wxTopLevelWindow* floating : main->FloatingWindows()) {
        if (!floating || !floating->IsShown() || !floating->GetHandle()) continue;
        if (GdkWindow* window = gtk_widget_get_window(floating->GetHandle()))
            gdk_window_restack(window, below, TRUE);
    }
}
