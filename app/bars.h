// The main frame's text bars and the motion controller: the text format bar ("Paleta teksta")
// and the symbolic-notation bar ("Simbolički zapis") in a row at the bottom of the main window,
// and the motion bar ("Kontrola kretanja") floating in a small frame of its own. Their buttons
// are custom-drawn with the theme's faces (normal, hot, pressed, checked, disabled); the rules
// are app/barrules.h's. The tool bar they are built on is in bars.cpp, the format and notation
// bars in textbars.cpp, the motion bar and its frame in motionbar.cpp.
#pragma once

#include <wx/combobox.h>
#include <wx/eventfilter.h>
#include <wx/minifram.h>
#include <wx/odcombo.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <memory>
#include <string>
#include <vector>

#include "app/barrules.h"

class CMenuButton;
class SmartEdit;
struct GObj;

// Command ids of the bars' buttons.
inline constexpr int kCmdTextBold = 32882;
inline constexpr int kCmdTextUnderline = 32883;
inline constexpr int kCmdTextItalic = 32884;
inline constexpr int kCmdNotationBar = 33910;
inline constexpr int kCmdSymbolMenu = 32819;
inline constexpr int kCmdNotationFirst = 32800;  // the overline marks and insertions
inline constexpr int kCmdNotationLast = 32815;
inline constexpr int kCmdMotionFirst = 1189;
inline constexpr int kCmdMotionLast = 1197;
// Control ids of the format bar.
inline constexpr int kFormatSizeBox = 1246;
inline constexpr int kFormatFontBox = 1247;
inline constexpr int kFormatColorArrow = 1248;
inline constexpr int kFormatColorButton = 1249;

// A tool bar of custom-drawn buttons and child controls in one row.
class CImageListToolBar : public wxWindow {
  public:
    CImageListToolBar(wxWindow* parent, wxSize button);

    void AddButton(int command, const wxString& glyph, int style = 0);
    void AddSeparator();
    void AddControl(wxWindow* control);
    // Places the controls over their slots and sets the bar's size.
    void LayoutSlots();
    // Enables and checks a button, repainting it when that changes.
    void SetButtonState(int command, bool enabled, bool checked);
    bool ButtonEnabled(int command) const;
    bool ButtonChecked(int command) const;
    // The button's rectangle in the bar's client coordinates (empty for none).
    wxRect ButtonRect(int command) const;
    // Runs a button as a click does.
    void Click(int command);

    static constexpr int kGlyphBold = 1, kGlyphItalic = 2, kGlyphUnderline = 4;

  protected:
    // A released click on an enabled button; by default the command goes to the main window.
    virtual void OnCommand(int command);
    // A press; true when it was handled on the press.
    virtual bool OnPress(int) { return false; }
    // Brings the buttons' states up to date on idle.
    virtual void UpdateStates() {}

  private:
    struct Slot {
        int command = 0;  // a button's command; 0 for a separator or a control
        wxString glyph;
        int style = 0;
        wxWindow* control = nullptr;
        wxRect rect;
        bool enabled = true;
        bool checked = false;
    };
    void onPaint(wxPaintEvent& event);
    void onDown(wxMouseEvent& event);
    void onUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);
    // The hot button's tooltip and status help, from its command's string.
    void showHelp();
    int slotAt(const wxPoint& p) const;
    Slot* slotOf(int command);
    const Slot* slotOf(int command) const;

    std::vector<Slot> slots_;
    wxSize button_;
    int hot_ = -1;
    int pressed_ = -1;
};

// The text format bar.
class CFormatBar : public CImageListToolBar {
  public:
    explicit CFormatBar(wxWindow* parent);
    ~CFormatBar() override;
    // Mirrors the current text style, the controls enabled by the flag.
    void SyncStyle(bool enable);
    // Refills the font list keeping its text.
    void FillFonts();
    // The user leaves or closes the font list, or the size box.
    void ChooseFont();
    void ChooseSize();
    // The size list opens: the value is read again (refused ones fall back to lastSize).
    void OpenSizeList();
    void ChooseColor();  // the colour button
    void ColorMenu();    // the colour arrow
    bool Enabled() const { return enabled_; }
    wxOwnerDrawnComboBox* FontBox() const { return fontBox_; }
    wxComboBox* SizeBox() const { return sizeBox_; }
    wxWindow* ColorButton() const { return colorButton_; }
    CMenuButton* ColorArrow() const { return colorArrow_; }
    const std::vector<FontFaceRow>& FontRows() const { return rows_; }
    int32_t LastSize() const { return lastSize_; }
    // Paints the colour button's face and swatch (also for tests).
    void PaintColorButton(wxDC& dc, const wxRect& rect);
    // Draws font list item (the separator as a grey line); in the control without the mark.
    void DrawFontItem(wxDC& dc, const wxRect& rect, int item, bool inControl) const;

  protected:
    void OnCommand(int command) override;
    void UpdateStates() override;

  private:
    void keyIn(wxKeyEvent& event, wxWindow* box);
    void backToMain();
    void showSize(int32_t twentieths);
    bool sizeMessage(int32_t value);

    wxOwnerDrawnComboBox* fontBox_ = nullptr;
    wxComboBox* sizeBox_ = nullptr;
    CMenuButton* colorArrow_ = nullptr;
    wxWindow* colorButton_ = nullptr;
    std::vector<FontFaceRow> rows_;
    std::u16string lastFontName_;
    int32_t lastSize_ = 240;
    bool enabled_ = false;
    bool choosing_ = false;
    bool leftByKey_ = false;  // a box was left by Tab, Return or Escape, which judged its text
    int itemHeight_ = 15;
    friend class FontListBox;
};

// The symbolic-notation bar.
class CMfsEditBar : public CImageListToolBar {
  public:
    explicit CMfsEditBar(wxWindow* parent);
    bool placed = false;

  protected:
    bool OnPress(int command) override;
    void UpdateStates() override;
};

// The motion bar, inside its floating frame.
class CMotionBar : public CImageListToolBar, private MotionBarControls {
  public:
    explicit CMotionBar(wxWindow* parent);
    ~CMotionBar() override;
    // Brings one control in line with the kernel's table (0 ... 7).
    void Refresh(int entry);
    // The first showing refreshes every control.
    void Shown();
    void Command(int command);
    void Spin(int position);
    void SpinEnded();
    void TargetMenu();
    CMenuButton* Target() const { return target_; }
    wxTextCtrl* SpeedField() const { return speed_; }
    wxSpinButton* SpeedSpin() const { return spin_; }
    MotionBarModel& Model() { return model_; }
    // The target button's caption for the kernel's state now.
    std::u16string TargetCaption() const;
    // The object the target menu lights now (tests).
    GObj* Highlighted() const { return highlighted_; }

  protected:
    void OnCommand(int command) override;

  private:
    void SetButton(int command, bool enabled, bool pressed) override;
    void SetSpinEnabled(bool enabled) override;
    void SetTargetEnabled(bool enabled) override;
    void SetSpeedEnabled(bool enabled) override;
    void SetSpeedText(const std::u16string& text) override;
    bool SpeedHasFocus() const override;
    void speedTyped();
    void speedLeft();
    void light(GObj* obj);
    void updateTarget();
    void backToMain();

    CMenuButton* target_ = nullptr;
    wxStaticText* label_ = nullptr;
    wxTextCtrl* speed_ = nullptr;
    std::unique_ptr<SmartEdit> edit_;
    wxSpinButton* spin_ = nullptr;
    int spinPosition_ = 100;
    bool refreshedOnce_ = false;
    GObj* highlighted_ = nullptr;
    uint8_t highlightSaved_ = 0;
    MotionBarModel model_;
};

// The motion bar's floating frame.
// The motion bar's floating frame: transient for its owner, and raised again (without taking the
// keyboard) after every press on the owner's windows, since without a window manager nothing else
// keeps a tool window above its owner once the owner is raised by a click.
class CMotionFrame : public wxMiniFrame, private wxEventFilter {
  public:
    explicit CMotionFrame(wxWindow* owner);
    ~CMotionFrame() override;
    CMotionBar* Bar() const { return bar_; }
    // Shows or hides it; the first showing places it near the owner's lower left corner.
    void ShowBar(bool show);

  private:
    // Sizes the frame to wrap the bar, on screen too.
    void fitToBar();
    // A press on one of the owner's windows: the frame goes back on top once the press is
    // handled.
    int FilterEvent(wxEvent& event) override;
    void raiseOverOwner();

    CMotionBar* bar_ = nullptr;
    bool placed_ = false;
    bool raisePending_ = false;
};
