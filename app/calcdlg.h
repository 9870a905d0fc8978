// The calculator dialog: the keypad, the entry pane where the model draws the expression with its
// caret and selection, the display pane, the values, functions, units and equation pop-ups, the
// splitter between the panes, and picks in the sketch while the model asks for them. The dialog
// holds no expression: every action is one call of the calculator model (calc/calcedit.h,
// calc/calctype.h), whose key states and display the dialog then mirrors (dialogs/calcdlg.h).
//
// The dialog runs semi-modal inside an editing run the kernel command opened; it exists only for
// the time of UiRunCalculator.
#pragma once

#include <cairo.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <algorithm>
#include <iterator>

#include "app/calckeys.h"
#include "app/dvndialog.h"
#include "app/imagepane.h"
#include "calc/calcedit.h"
#include "calc/calctoken.h"
#include "dialogs/calcdlg.h"
#include "draw/drawport.h"
#include "draw/fonttable.h"
#include "kernel/sketchhold.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/system.h"
#include "text/textsvc.h"

class CCalcDialog;
class CalcKeyButton;

// The entry pane: a registered platform window with a persistent image that the model draws on;
// painting copies the image.

class CalcEntryPane : public ImagePane {
  public:
    CalcEntryPane(CCalcDialog* dialog, int id, const wxRect& rect);
    bool AcceptsFocus() const override { return true; }

    MfsRenderContext* Context() {
        rc_ = MfsRenderContext{&port_, style_, 0, 0, 1.0f};
        return &rc_;
    }
    // The whole pane drawn again by the model.
    void Redraw() override {
        SketchHoldEnter scope;
        const wxSize s = GetClientSize();
        FillImage(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
        const Rect16 area{2, 2, int16_t(std::max(3, s.x - 3)), int16_t(std::max(3, s.y - 3))};
        if (CalcEd.open) CalcEdDrawTokens(&area, Context());
        Refresh(false);
    }

  private:
    void onMouse(wxMouseEvent& event);

    CCalcDialog* dialog_;
    MfsStyle style_{};
    MfsRenderContext rc_{};
};

class CCalcDialog : public CDVNDialog {
  public:
    explicit CCalcDialog(int helpTopic);
    ~CCalcDialog() override;
    void SetTitleItem(int item) { titleItem_ = item; }

    void OnInitDialog() override;
    void OnPicked(int32_t out) override;

    // One model operation each, then the keys and the display follow.
    void InsertToken(CalcToken token);
    void KeyCommand(int code);
    bool TypeChar(char16_t ch);
    // Shows a keypad key pressed; a one-shot timer releases it 100 ms later.
    void FlashKey(int id);
    // The entry pane's mouse events, in its client coordinates.
    void PaneMouse(CalcDlgPaneEvent event, wxPoint at, bool shift, bool held);
    // Mirrors the model: enabled keys and OK (force: even when the model reports no change), and
    // the display pane.
    void UpdateKeys(bool force = false);
    void UpdateDisplay();
    // Runs the pop-up of a menu button (4 ... 7).
    void RunPopup(int buttonId);
    CalcEntryPane* Entry() const { return entry_; }
    int FlashedKey() const { return flashed_; }
    // The picture a keypad key shows (its id, 1100-1102 for y, r, theta, 1121 for the comma),
    // 0 for none or no such key.
    int KeyPicture(int id) const;
    // The open calculator, or null.
    static CCalcDialog* Current();

  private:
    void onKeypad(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);
    void onChar(wxKeyEvent& event);
    void onCaret(wxTimerEvent& event);
    void onFlashEnd(wxTimerEvent& event);
    void onMouse(wxMouseEvent& event);
    void onSetCursor(wxSetCursorEvent& event);
    void onSized(wxSizeEvent& event);
    void replaceOwnerControls();
    CalcDlgPanes panes() const;
    void setPanes(const CalcDlgPanes& p);
    int moveSplitter(int dy);
    // The dialog's loaded copy of picture id, or null.
    const CalcKeyPicture* loadedPicture(int id) const;
    void showVariablePicture();
    void confirm();

    int titleItem_ = 40;
    int mode_ = 4;
    CalcEntryPane* entry_ = nullptr;
    wxTimer caret_;
    wxTimer flash_;
    int flashed_ = 0;  // the key shown pressed, 0 none
    bool splitting_ = false;
    int anchorY_ = 0;
    bool okEnabled_ = false;
    // The key pictures, loaded once at initialisation (kCalcKeyPictureIds order); the keys show
    // copies, so the dialog's end releases them whatever order its windows go in.
    CalcKeyPicture pictures_[std::size(kCalcKeyPictureIds)] = {};
    bool pictureLoaded_[std::size(kCalcKeyPictureIds)] = {};
};

// The shell's UiRunCalculator: the dialog over the model's open run; 1 on OK (0 with no run).
int UiRunCalculatorDialog(int helpTopic, int titleItem);
