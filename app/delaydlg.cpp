// The progress dialog and the busy cursor.
#include "app/delaydlg.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/utils.h>

#include <algorithm>

#include "app/shellapp.h"

namespace {

constexpr int kMargin = 10;
constexpr int kGaugeHeight = 20;
// At most this many waiting events are dispatched by one pump, so that sources which are always
// ready (the idle driver among them) cannot keep the operation from going on.
constexpr int kPumpLimit = 256;

wxWindow* mainWindow() {
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Whether this module's wait cursor is up (the toolkit counts nested busy cursors).
bool waitShown = false;

void showCursor(int wait) {
    if (wait && !waitShown) {
        wxBeginBusyCursor();
        waitShown = true;
    } else if (!wait && waitShown) {
        wxEndBusyCursor();
        waitShown = false;
    }
}

DelayDialog* dialogOpen(const char16_t* title, int range, int cancellable) {
    auto* dialog = new DelayDialog(title, range, cancellable);
    wxWindow* main = mainWindow();
    if (!dialog->Create(main)) {
        delete dialog;
        return nullptr;
    }
    dialog->Show();
    dialog->Update();
    if (main) {
        main->SetCursor(wxCursor(wxCURSOR_WAIT));
        main->Disable();
    }
    dialog->Enable();
    return dialog;
}

void dialogPump(int position, DelayDialog* dialog) {
    dialog->SetPosition(position);
    // The main context directly, so that the pump works whether or not a toolkit loop is active.
    // An exit asked for meanwhile is kept by the loop and ends it after the operation.
    for (int i = 0; i < kPumpLimit && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

void dialogClose(DelayDialog* dialog) {
    if (wxWindow* main = mainWindow()) {
        main->Enable();
        main->SetCursor(wxNullCursor);
    }
    dialog->Destroy();
}

const BusyUi kAppUi = {showCursor, dialogOpen, dialogPump, dialogClose};

}  // namespace

DelayDialog::DelayDialog(const char16_t* title, int range, int cancellable)
    : title_(WxFromWide(title)), range_(range), cancellable_(cancellable) {}

bool DelayDialog::Create(wxWindow* parent) {
    long style = wxCAPTION;
    if (cancellable_) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (!wxDialog::Create(parent, wxID_ANY, title_, wxDefaultPosition, wxDefaultSize, style))
        return false;
    const int height = kClientHeight - (cancellable_ ? 0 : kShorterWithoutCancel);
    SetClientSize(kClientWidth, height);
    gauge_ = new wxGauge(this, kGaugeId, std::max(range_, 1), wxPoint(kMargin, kMargin),
                         wxSize(kClientWidth - 2 * kMargin, kGaugeHeight));
    cancel_ = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Poništite"));
    const wxSize button = cancel_->GetBestSize();
    if (range_ > 0) {
        cancel_->SetPosition(
            wxPoint(kClientWidth - kMargin - button.x, height - kMargin - button.y));
    } else {
        gauge_->Hide();
        cancel_->SetPosition(wxPoint((kClientWidth - button.x) / 2, (height - button.y) / 2));
    }
    cancel_->SetSize(button);
    if (!cancellable_) cancel_->Hide();
    Bind(wxEVT_BUTTON, &DelayDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &DelayDialog::OnClose, this);
    if (parent) CentreOnParent();
    return true;
}

void DelayDialog::SetPosition(int position) {
    if (range_ > 0) gauge_->SetValue(std::clamp(position, 0, range_));
}

void DelayDialog::OnCancel(wxCommandEvent&) {
    BusyCancelPressed(cancellable_);
}

void DelayDialog::OnClose(wxCloseEvent& event) {
    BusyCancelPressed(cancellable_);
    if (event.CanVeto()) event.Veto();
}

const BusyUi* BusyUiOfApp() {
    return &kAppUi;
}
