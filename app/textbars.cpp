// The text bars below the sketch views: the format bar (font, size, style and colour of the text
// being edited) and the symbolic-notation bar. See bars.h.
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/bars.h"
#include "app/bars_internal.h"
#include "app/docview.h"
#include "app/menubuild.h"
#include "app/menubutton.h"
#include "app/mfsctrls.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "dialogs/dlgsvc.h"
#include "draw/fonttable.h"
#include "kernel/restable.h"
#include "text/textsvc.h"
#include "tools/activity.h"
#include "tools/menudirty.h"

using bars::focusMain;
using bars::resText;
using bars::sendToMain;

namespace {

// Builds the two text bars and ties their controls to the style of the text being edited. In the
// format bar, SyncStyle copies the current style into the controls, and the Choose methods go the
// other way: they read a control, have the value judged and apply it. While choosing_ is set, the
// code itself is changing the boxes and their handlers stand back; leftByKey_ keeps a text already
// judged by a key from being judged again when the focus leaves. Both bars take their button
// states from whether a text edit is active.
constexpr uint32_t kStrFormatBar = 1204;
constexpr uint32_t kStrNotationBar = 1205;

}  // namespace

// ---- CFormatBar

// The font list: items drawn with the TrueType mark, the name at 22 pixels, the separator as a
// grey line.
class FontListBox : public wxOwnerDrawnComboBox {
  public:
    FontListBox(CFormatBar* bar)
        : wxOwnerDrawnComboBox(bar, kFormatFontBox, wxEmptyString, wxDefaultPosition,
                               wxSize(186, -1), 0, nullptr, wxTE_PROCESS_ENTER),
          bar_(bar) {}

  protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override {
        // The painting-control flag tells the closed box apart from a row of the dropped list.
        bar_->DrawFontItem(dc, rect, item, (flags & wxODCB_PAINTING_CONTROL) != 0);
    }
    // The height is read from the bar at each call, because the bar's constructor sets it only
    // after this box exists.
    wxCoord OnMeasureItem(size_t) const override { return bar_->itemHeight_; }

  private:
    CFormatBar* bar_;
};

// Item n of the list is drawn from rows_[n], so the items and rows_ must be filled together, as
// FillFonts does. A negative row index marks the separator.
void CFormatBar::DrawFontItem(wxDC& dc, const wxRect& rect, int item, bool inControl) const {
    constexpr uint32_t kTrueTypeBit = 4;
    // wxNOT_FOUND, for a box without a selection, is negative and has no row to draw. The sign is
    // tested first because the cast would turn -1 into a huge number.
    if (item < 0 || size_t(item) >= rows_.size()) return;
    const FontFaceRow& row = rows_[size_t(item)];
    if (row.index < 0) {
        dc.SetPen(wxPen(wxColour(128, 128, 128)));
        const int y = rect.y + rect.height / 2;
        dc.DrawLine(rect.x + 2, y, rect.GetRight() - 4, y);
        return;
    }
    // FontEntryAt is asked for a number one above the row's index, so index 0 asks for entry 1.
    // The closed box gets no mark, which is why its text can start at 2 pixels instead of 22.
    if (!inControl && (FontEntryAt(row.index + 1)->fontType & kTrueTypeBit)) {
        // The TrueType mark: two overlapping "T"s.
        dc.SetPen(wxPen(dc.GetTextForeground()));
        // The mark is 11 pixels high and centred in the row: a row 21 pixels high leaves 5 above
        // it.
        const int x = rect.x + 3, y = rect.y + (rect.height - 11) / 2;
        dc.DrawLine(x, y, x + 8, y);
        dc.DrawLine(x + 4, y, x + 4, y + 9);
        dc.DrawLine(x + 6, y + 3, x + 14, y + 3);
        dc.DrawLine(x + 10, y + 3, x + 10, y + 11);
    }
    dc.DrawText(WxFromWide(row.face), inControl ? rect.x + 2 : rect.x + 22,
                rect.y + (rect.height - dc.GetCharHeight()) / 2);
}

CFormatBar::CFormatBar(wxWindow* parent) : CImageListToolBar(parent, wxSize(31, 30)) {
    SetName(resText(kStrFormatBar));
    SetLabel(resText(kStrFormatBar));
    fontBox_ = new FontListBox(this);
    // GetTextCtrl is null for a combo without an editable field, hence the test.
    if (wxTextCtrl* text = fontBox_->GetTextCtrl()) text->SetMaxLength(kFormatBarFontLimit);
    wxArrayString sizes;
    for (int s : kFormatBarSizes) sizes.Add(wxString::Format("%d", s));
    const int charWidth = GetCharWidth();
    // Ten characters wide but at least 70 pixels: a character width of 6 gives 70, one of 8 gives
    // 80.
    sizeBox_ = new wxComboBox(this, kFormatSizeBox, wxEmptyString, wxDefaultPosition,
                              wxSize(std::max(charWidth * 10, 70), -1), sizes, wxTE_PROCESS_ENTER);
    sizeBox_->SetMaxLength(kFormatBarSizeLimit);
    // A character height of 13 still gives rows of 15 pixels, a height of 18 gives 18.
    itemHeight_ = std::max(15, GetCharHeight());
    colorButton_ = new wxWindow(this, kFormatColorButton, wxDefaultPosition, wxSize(31, 26));
    // wxAutoBufferedPaintDC requires this background style on the window it paints.
    colorButton_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    colorButton_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(colorButton_);
        PaintColorButton(dc, wxRect(colorButton_->GetClientSize()));
    });
    colorButton_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
        if (enabled_) ChooseColor();
    });
    colorArrow_ =
        new CMenuButton(this, kFormatColorArrow, wxEmptyString, wxDefaultPosition, wxSize(15, 26));
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ColorMenu(); },
        MenuButtonOwnCommand(kFormatColorArrow));

    AddControl(fontBox_);
    AddSeparator();
    AddControl(sizeBox_);
    AddSeparator();
    AddControl(colorButton_);
    AddControl(colorArrow_);
    AddSeparator();
    AddButton(kCmdTextBold, "B", kGlyphBold);
    AddButton(kCmdTextItalic, "I", kGlyphItalic);
    AddButton(kCmdTextUnderline, "U", kGlyphUnderline);
    AddButton(kCmdNotationBar, wxString::FromUTF8("√x"));
    LayoutSlots();

    fontBox_->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent&) {
        if (choosing_) return;
        // The choice waits until the close-up handler has returned, so the focus does not move,
        // and no message box opens, while the list is still closing.
        CallAfter([this] {
            ChooseFont();
            backToMain();
        });
    });
    fontBox_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        // While the list is dropped the choice is left to the close-up handler above; only a
        // selection made without the list is applied here.
        if (!fontBox_->IsPopupShown() && !choosing_) ChooseFont();
    });
    sizeBox_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        if (!choosing_) ChooseSize();
    });
    sizeBox_->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent&) { OpenSizeList(); });
    // A size picked from the list, like one typed and entered, hands the keys back.
    sizeBox_->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent&) {
        if (!choosing_) CallAfter([this] { backToMain(); });
    });
    for (wxWindow* box : {static_cast<wxWindow*>(fontBox_), static_cast<wxWindow*>(sizeBox_)}) {
        // The font box's keys and focus belong to its inner text control, while the size box
        // receives them itself. The handlers still capture the combo as box, so that they can tell
        // which of the two was used.
        wxWindow* text = box == fontBox_ ? static_cast<wxWindow*>(fontBox_->GetTextCtrl()) : box;
        if (!text) text = box;
        text->Bind(wxEVT_KEY_DOWN, [this, box](wxKeyEvent& e) { keyIn(e, box); });
        text->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            // Focus coming back starts a new edit, whose end must be judged again.
            leftByKey_ = false;
        });
        text->Bind(wxEVT_KILL_FOCUS, [this, box](wxFocusEvent& e) {
            e.Skip();
            // Leaving a box applies its text just as Enter does, unless the bar is disabled, the
            // code is setting the boxes itself, or a key has already dealt with the text.
            if (!enabled_ || choosing_ || leftByKey_) return;
            if (box == fontBox_)
                ChooseFont();
            else
                ChooseSize();
        });
    }
    // Skipping lets the character through to the box; a character that is not allowed is dropped
    // here. The key code stands in for keys that carry no character.
    sizeBox_->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
        if (FormatBarSizeCharAllowed(
                char16_t(e.GetUnicodeKey() == WXK_NONE ? e.GetKeyCode() : e.GetUnicodeKey())))
            e.Skip();
    });
    // The bar starts disabled and stays so until SyncStyle is called with true.
    SyncStyle(false);
}

CFormatBar::~CFormatBar() {
    // A list still dropped closes while the bar is whole, choosing nothing.
    choosing_ = true;
    if (fontBox_->IsPopupShown()) fontBox_->Dismiss();
}

void CFormatBar::backToMain() {
    focusMain();
}

// Tab, Enter and Escape end the edit and return the focus to the sketch. Up and Down without Alt
// or Ctrl drop the list. Every other key goes on to the box.
void CFormatBar::keyIn(wxKeyEvent& event, wxWindow* box) {
    const int key = event.GetKeyCode();
    // The font box is a wxComboCtrl and the size box a wxComboBox, so one of the two pointers is
    // null and the tests below pick the matching calls.
    auto* combo = dynamic_cast<wxComboCtrl*>(box);
    auto* plain = dynamic_cast<wxComboBox*>(box);
    if (key == WXK_TAB || key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) {
        // The key judges the box's text, or puts the last size back: the focus losses that
        // follow (to a refusal's message box, then to the sketch) judge it no second time.
        leftByKey_ = true;
        if (key == WXK_ESCAPE && box == sizeBox_) showSize(lastSize_);
        if (combo && combo->IsPopupShown()) combo->Dismiss();
        if (plain) plain->Dismiss();
        if (key != WXK_ESCAPE) {
            if (box == fontBox_)
                ChooseFont();
            else
                ChooseSize();
        }
        // The box may have had the focus back when a message box closed.
        leftByKey_ = true;
        backToMain();
        return;
    }
    if ((key == WXK_UP || key == WXK_DOWN) && !event.AltDown() && !event.ControlDown()) {
        // Once the font list is down the arrow key is passed on instead, so that it can move
        // within the list.
        if (combo && !combo->IsPopupShown()) {
            combo->Popup();
            return;
        }
        if (plain) {
            plain->Popup();
            return;
        }
    }
    event.Skip();
}

void CFormatBar::FillFonts() {
    // Refilling the list loses the selection, so the shown name is kept and looked up again in the
    // new rows. If the font is no longer listed, its name stays as plain text.
    const wxString keep = fontBox_->GetValue();
    rows_ = FormatBarFontEntries();
    wxArrayString names;
    for (const FontFaceRow& r : rows_) names.Add(WxFromWide(r.face));
    choosing_ = true;
    fontBox_->Set(names);
    int row = -1;
    // Separator rows are passed over. The loop does not stop at a match, so a name listed twice
    // ends on its last row.
    for (size_t i = 0; i < rows_.size() && !keep.empty(); ++i)
        if (rows_[i].index >= 0 && WxFromWide(rows_[i].face) == keep) row = int(i);
    if (row >= 0)
        fontBox_->SetSelection(row);
    else
        fontBox_->SetValue(keep);
    choosing_ = false;
}

// With enable false, the boxes keep their last contents and the style buttons lose their check
// marks. With enable true but no style to read, the controls are enabled with what they showed
// before.
void CFormatBar::SyncStyle(bool enable) {
    choosing_ = true;
    if (enable) {
        const FormatBarMirror m = FormatBarReadStyle();
        if (m.styled) {
            int row = -1;
            for (size_t i = 0; i < rows_.size() && !m.font.empty(); ++i)
                if (rows_[i].index >= 0 && rows_[i].face == m.font) row = int(i);
            if (row >= 0) {
                fontBox_->SetSelection(row);
            } else {
                // An empty or unlisted font name blanks the box, and lastFontName_ is cleared with
                // it, so no earlier font is taken for the current one.
                fontBox_->SetSelection(wxNOT_FOUND);
                fontBox_->SetValue(wxEmptyString);
            }
            lastFontName_ = row >= 0 ? m.font : std::u16string();
            sizeBox_->SetValue(WxFromWide(m.size));
            // A size of zero is not remembered: Escape and the size list fall back on lastSize_
            // and need a real size.
            if (m.lastSize) lastSize_ = m.lastSize;
            // Only the value 2 shows as checked; anything else leaves the button up.
            SetButtonState(kCmdTextBold, true, m.style.bold == 2);
            SetButtonState(kCmdTextItalic, true, m.style.italic == 2);
            SetButtonState(kCmdTextUnderline, true, m.style.underline == 2);
        }
    }
    fontBox_->Enable(enable);
    sizeBox_->Enable(enable);
    colorButton_->Enable(enable);
    colorArrow_->Enable(enable);
    // Enabling keeps the check marks set just above, while disabling clears them.
    for (int c : {kCmdTextBold, kCmdTextItalic, kCmdTextUnderline})
        SetButtonState(c, enable, enable && ButtonChecked(c));
    enabled_ = enable;
    colorButton_->Refresh();
    choosing_ = false;
}

// Judges the font box's text, shows the outcome in the box and applies the font if the choice is
// accepted. The box is updated even for a refused choice, so it does not keep a text that was
// turned down.
void CFormatBar::ChooseFont() {
    const int selected = fontBox_->GetSelection();
    const std::u16string text = WxToWide(fontBox_->GetValue());
    const int exact = [&] {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].index >= 0 && rows_[i].face == text) return int(i);
        return -1;
    }();
    // An exact match of the text outranks the list's selection, which may be out of date after
    // typing. With "Arial" in row 2, the text "Arial" passes 2 whatever is selected, an unlisted
    // text passes -1, and the selection counts only when the text is empty.
    const FormatBarFontChoice choice = FormatBarChooseFont(
        rows_, exact >= 0 ? exact : (text.empty() ? selected : -1), text, lastFontName_);
    choosing_ = true;
    if (choice.row >= 0)
        fontBox_->SetSelection(choice.row);
    else
        fontBox_->SetValue(WxFromWide(choice.shown));
    choosing_ = false;
    if (choice.kind != FormatBarFontChoice::kApply) return;
    // A font applied without a row of its own is not remembered as the last one.
    if (choice.row >= 0) lastFontName_ = choice.shown;
    FormatBarApplyFont(choice.font);
}

// Tells the user why a size is refused. True means that a message was shown; message id 0 means
// there is nothing to say about the value.
bool CFormatBar::sizeMessage(int32_t value) {
    const uint32_t message = FormatBarSizeMessage(value);
    if (!message) return false;
    char16_t text[300] = {};
    ResLoadString(message, text, 300);
    UiMessageBox(kMsgBoxOk, text, nullptr, 0, nullptr);
    return true;
}

void CFormatBar::ChooseSize() {
    const int32_t value = FormatBarReadSize(WxToWide(sizeBox_->GetValue()));
    // A negative value can come without a message; it too leaves the text and lastSize_ unchanged.
    if (sizeMessage(value) || value < 0) return;
    lastSize_ = value;
    FormatBarApplySize(value);
}

void CFormatBar::showSize(int32_t twentieths) {
    choosing_ = true;
    const wxString text = WxFromWide(FormatBarSizeText(twentieths));
    // A listed size is selected, so the list opens at it; any other size can only be shown as
    // text.
    const int at = sizeBox_->FindString(text, true);
    if (at != wxNOT_FOUND)
        sizeBox_->SetSelection(at);
    else
        sizeBox_->SetValue(text);
    choosing_ = false;
}

void CFormatBar::OpenSizeList() {
    int32_t value = FormatBarReadSize(WxToWide(sizeBox_->GetValue()));
    // A size that cannot be used is reported and replaced by the last good one, so the list opens
    // on a usable value.
    if (sizeMessage(value) || value < 0) value = lastSize_;
    showSize(value);
    // The size is remembered here but not applied to the text; ChooseSize does that.
    lastSize_ = value;
}

void CFormatBar::ChooseColor() {
    MfsStyle style{};
    if (!TxtGetCurrentTextStyle(&style)) return;
    uint32_t rgb = 0;
    // A style without a colour of its own opens the dialog on black.
    if (!ColorToRgb(&style, &rgb)) rgb = 0;
    // The colour is applied only when the dialog is confirmed; the focus goes back to the sketch
    // either way.
    if (FrameChooseColor(&rgb, this)) FormatBarApplyColor(rgb);
    focusMain();
}

void CFormatBar::ColorMenu() {
    if (!enabled_) return;
    // The popup belongs to the menu bar, so its pending updates are carried out before it is
    // borrowed here.
    MenuFlushUpdates();
    MenuBackend* menus = MenuBarBackend();
    HMENU popup = MenuBarColourPopup();
    if (!menus || !popup) return;
    const FormatBarMirror m = FormatBarReadStyle();
    uint32_t rgb = 0;
    // The mark stays null when there is no style or it has no colour, so the menu is updated
    // without a colour to mark.
    const uint32_t* mark = m.styled && ColorToRgb(&m.style, &rgb) ? &rgb : nullptr;
    MenuBarUpdateState(mark, 1);
    const wxPoint at = colorArrow_->ClientToScreen(wxPoint(0, colorArrow_->GetSize().y));
    const int command = menus->TrackPopup(popup, colorArrow_, at.x, at.y);
    // Takes this text's colour mark off the shared popup again, whatever was chosen.
    MenuBarUpdateState(nullptr, 1);
    // The sixteen colour items have consecutive ids, so the third one gives index 2. Any other
    // positive command opens the colour dialog, and 0, for a menu closed without a choice, changes
    // nothing.
    if (command >= kFontDlgColorMenuFirst && command < kFontDlgColorMenuFirst + 16) {
        MfsStyle colour{};
        if (FontDlgApplyColorItem(&colour, command - kFontDlgColorMenuFirst)) {
            uint32_t chosen = 0;
            if (ColorToRgb(&colour, &chosen)) FormatBarApplyColor(chosen);
        }
    } else if (command > 0) {
        ChooseColor();
    }
    colorButton_->Refresh();
}

void CFormatBar::PaintColorButton(wxDC& dc, const wxRect& rect) {
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    // A disabled bar does not read the style; the empty mirror makes the button a plain face
    // without a swatch.
    const FormatBarMirror m = enabled_ ? FormatBarReadStyle() : FormatBarMirror{};
    const MfsStyle& style = m.style;
    const bool styled = m.styled;
    // The face is drawn two pixels wider than the button, so its right edge falls outside the
    // window.
    CMenuButton::DrawFace(dc, wxRect(rect.x, rect.y, rect.width + 2, rect.height), styled, false,
                          wxEmptyString, 0);
    if (!styled) return;
    const wxRect swatch(rect.x + 3, rect.y + 3, rect.width - 6, rect.height - 6);
    uint32_t rgb = 0;
    if (ColorToRgb(&style, &rgb)) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        // The low byte is red and the third byte blue: 0x0000FF paints red, 0xFF0000 blue.
        dc.SetBrush(wxBrush(wxColour(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF)));
        dc.DrawRectangle(swatch);
        return;
    }
    // No colour: a white field crossed out in red.
    dc.SetPen(wxPen(wxColour(128, 128, 128)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(swatch);
    dc.SetPen(wxPen(wxColour(255, 0, 0), 2));
    dc.DrawLine(swatch.GetLeft() + 1, swatch.GetBottom() - 1, swatch.GetRight() - 1,
                swatch.GetTop() + 1);
}

void CFormatBar::OnCommand(int command) {
    CImageListToolBar::OnCommand(command);
}

// The notation bar's toggle works while a text editor is active; its check mark shows the bar,
// and the show code follows a bar closed meanwhile. Without an editor the mark shows the code.
void CFormatBar::UpdateStates() {
    auto* frame = dynamic_cast<CMainFrame*>(GetParent());
    // Without the main frame as parent, or before its notation bar exists, there is no state to
    // show.
    if (!frame || !frame->NotationBar()) return;
    const bool editing = (ActivityWord & kActivityTextEdit) != 0;
    const bool shown = frame->NotationBar()->IsShown();
    if (editing && shown != (NotationBarShowCode != 0)) NotationBarShowCode = shown ? 1 : 0;
    SetButtonState(kCmdNotationBar, editing, editing ? shown : NotationBarShowCode != 0);
}

// ---- CMfsEditBar

CMfsEditBar::CMfsEditBar(wxWindow* parent) : CImageListToolBar(parent, wxSize(31, 30)) {
    SetName(resText(kStrNotationBar));
    SetLabel(resText(kStrNotationBar));
    AddButton(32800, "AB");
    AddButton(32801, "AB");
    AddButton(32802, "AB");
    AddButton(32803, "AB");
    AddSeparator();
    AddButton(32804, wxString::FromUTF8("a⁄b"));
    AddButton(32805, wxString::FromUTF8("√"));
    AddButton(32806, wxString::FromUTF8("xⁿ"));
    AddButton(32807, wxString::FromUTF8("xₙ"));
    AddSeparator();
    AddButton(32808, "( )");
    AddButton(32809, "[ ]");
    AddButton(32810, "{ }");
    AddButton(32811, "| |");
    AddSeparator();
    AddButton(32812, wxString::FromUTF8("∠"));
    AddButton(32815, wxString::FromUTF8("°"));
    AddButton(32813, wxString::FromUTF8("π"));
    AddButton(32814, wxString::FromUTF8("≅"));
    AddButton(kCmdSymbolMenu, wxString::FromUTF8("Ω▾"));
    LayoutSlots();
}

// The symbol button opens a menu, so its press is sent to the main window and reported as handled.
// False leaves every other press to the caller.
bool CMfsEditBar::OnPress(int command) {
    if (command != kCmdSymbolMenu) return false;
    sendToMain(kCmdSymbolMenu);
    return true;
}

// The buttons work while a text editor is active; the end of an edit hides the bar, its show code
// kept for the next edit.
void CMfsEditBar::UpdateStates() {
    const bool editing = (ActivityWord & kActivityTextEdit) != 0;
    if (!editing) {
        if (auto* frame = dynamic_cast<CMainFrame*>(GetParent())) {
            // Hiding the bar is enough here: its buttons are set again by the next update during
            // an edit.
            frame->ShowNotationBar(false);
            return;
        }
    }
    // Relies on the notation commands having consecutive ids. A check mark survives only while
    // editing.
    for (int c = kCmdNotationFirst; c <= kCmdNotationLast; ++c)
        SetButtonState(c, editing, ButtonChecked(c) && editing);
    SetButtonState(kCmdSymbolMenu, editing, false);
}
