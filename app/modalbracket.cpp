// The modal bracket and the floating windows' stacking; see modalbracket.h.
#include "app/modalbracket.h"

#include <gtk/gtk.h>

#include "app/docview.h"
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
