// The progress dialog of long operations and the toolkit's side of busy feedback.
#pragma once

#include <wx/dialog.h>

#include "app/busy.h"

class wxGauge;
class wxButton;

// A small dialog: the operation's title as its caption, a progress bar across the top (hidden
// without a range) and Cancel at the right (centred without a bar; hidden, with no system menu
// and 36 pixels less height, when the operation cannot be cancelled). Cancel, Escape and the
// close box only lower the keep-going flag; the operation closes the dialog at its end.
class DelayDialog : public wxDialog {
  public:
    DelayDialog(const char16_t* title, int range, int cancellable);
    bool Create(wxWindow* parent);

    void SetPosition(int position);
    int Range() const { return range_; }
    int Cancellable() const { return cancellable_; }
    wxGauge* Gauge() const { return gauge_; }
    wxButton* CancelButton() const { return cancel_; }

    static constexpr int kGaugeId = 1205;
    static constexpr int kClientWidth = 320;
    static constexpr int kClientHeight = 80;
    static constexpr int kShorterWithoutCancel = 36;

  private:
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxString title_;
    int range_;
    int cancellable_;
    wxGauge* gauge_ = nullptr;
    wxButton* cancel_ = nullptr;
};

// The toolkit hooks the shell installs: the busy cursor, the dialog over the main window, the
// pump of waiting events.
const BusyUi* BusyUiOfApp();
