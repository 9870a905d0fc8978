// The expression edit and the slider edit on the toolkit: an event handler pushed onto a
// template's wxTextCtrl. Typed characters are substituted ('p' pi, 't' theta, '.' the decimal
// separator), every change is filtered to the allowed set (a beep for what was removed) and
// reported to the dialog synchronously for the live update; leaving the edit validates on the
// next loop turn, so that the message never runs inside the toolkit's focus handling and never
// after Esc, Cancel or Help. The rules are those of dialogs/smartrules.h.
#pragma once

#include <wx/event.h>

#include <string>

#include "dialogs/dlgfield.h"

class wxSlider;
class wxTextCtrl;
class CDVNDialog;

class SmartEdit : public wxEvtHandler {
  public:
    // Attaches to edit (pushed onto its handlers; popped again by the destructor) with the
    // allowed characters (null: the default set); escapeToMain: Esc puts the focus on the main
    // window. The edit gets FontPreferredUi's face, so that pi and theta render.
    SmartEdit(const char16_t* allowed, wxTextCtrl* edit, bool escapeToMain = false);
    ~SmartEdit() override;

    wxTextCtrl* Edit() const { return edit_; }
    bool IsAllowed(char16_t ch) const;
    // Gives the edit a copy of its font in FontPreferredUi's face, so that pi and theta render in
    // the preferred face; the constructor calls it, dialogs call it for edits they attach.
    void InstallSymbolFont();
    // Adds the extra characters (SmartEditExtraChars), substituted as typing does, to the set.
    void AddAllowedChars();
    // Whether the current text evaluates (the plot dialogs' enabling).
    bool EvaluateText() const;
    // With the flag a click or an arrow key selects the whole text (on the next loop turn, after
    // the toolkit has placed the caret).
    void SetSelectOnClick(bool on) { selectOnClick_ = on; }
    // Shows a value (no change event); the text is cut at the separator when the allowed set
    // has none.
    void SetValue(double value);
    // The value: the stored one when the text is unchanged, else the text evaluated. An invalid
    // text, with ctx given and nothing suppressing validation, shows 36907 under 36906 once,
    // puts an empty edit's old value back selected, focuses the edit and fails ctx.
    bool GetValue(double* value, DlgExchange* ctx);
    int ParseForm() const { return parseForm_; }
    void SetFormatMode(int mode) { formatMode_ = mode; }
    void SetNoValidation(bool on) { noValidation_ = on; }
    // What leaving the edit does after its validation; nothing here.
    virtual void OnFocusLeft() {}
    // The edit whose invalid-expression message is showing, or null.
    static SmartEdit* Reporting();

  protected:
    CDVNDialog* dialog() const;

  private:
    void onChar(wxKeyEvent& event);
    void onKeyDown(wxKeyEvent& event);
    void onLeft(wxMouseEvent& event);
    void selectAllLater(const DlgInput& msg);
    void onText(wxCommandEvent& event);
    void onSetFocus(wxFocusEvent& event);
    void onKillFocus(wxFocusEvent& event);
    void validateAfterLeave();

    wxTextCtrl* edit_;
    std::u16string allowed_;
    double value_ = 0;
    bool changed_ = false;
    bool notifying_ = false;
    bool escapeToMain_;
    int parseForm_ = -1;
    int formatMode_ = 1;
    bool noValidation_ = false;
    bool selectOnClick_ = false;
    bool reported_ = false;  // reportedText_ was reported and has not changed since
    std::u16string reportedText_;
};

// An expression edit coupled with a slider over minimum..maximum: leaving the edit clamps the
// value and moves the slider.
class CSliderEdit : public SmartEdit {
  public:
    CSliderEdit(wxTextCtrl* edit, wxSlider* slider, double minimum, double maximum);
    // The value clamped into minimum..maximum (set only when it was outside).
    double Clamp();
    // Clamps, puts the slider at floor(value / maximum x range maximum + 0.5) and saves the
    // dialog's fields.
    void SyncSlider();
    void OnFocusLeft() override { SyncSlider(); }
    double Minimum() const { return minimum_; }
    void SetMinimum(double minimum) { minimum_ = minimum; }

  private:
    wxSlider* slider_;
    double minimum_, maximum_;
};

// The slider's marks: one at position 50, or one at every position.
void TrackbarTickAt50(wxSlider* slider);
void TrackbarTickEvery1(wxSlider* slider);
