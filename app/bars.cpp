#include "app/bars.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/mdi.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <utility>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/menubutton.h"
#include "app/mfsctrls.h"
#include "app/modalbracket.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/smartrules.h"
#include "draw/fonttable.h"
#include "draw/viewpaint.h"
#include "geometry/objquery.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/activity.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/motion.h"

namespace {

constexpr int kSeparatorWidth = 8;
constexpr uint32_t kStrMotionBar = 1199;
constexpr uint32_t kStrTargetTitle = 1200;
constexpr uint32_t kStrFormatBar = 1204;
constexpr uint32_t kStrNotationBar = 1205;
constexpr uint32_t kStrSpeedLabel = 1374;
constexpr int kTargetMenuFirst = 4096;

wxString resText(uint32_t id) {
    char16_t buffer[300] = {};
    ResLoadString(id, buffer, 300);
    return WxFromWide(buffer);
}

// The focus goes back to the main window's active view, or the main window.
void focusMain() {
    auto* frame = dynamic_cast<wxMDIParentFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (!frame) return;
    if (wxMDIChildFrame* child = frame->GetActiveChild())
        child->SetFocus();
    else
        frame->SetFocus();
}

void sendToMain(int command) {
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!top) return;
    wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(command));
    event.SetEventObject(top);
    top->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

// ---- CImageListToolBar

CImageListToolBar::CImageListToolBar(wxWindow* parent, wxSize button)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      button_(button) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CImageListToolBar::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CImageListToolBar::onDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CImageListToolBar::onDown, this);
    Bind(wxEVT_LEFT_UP, &CImageListToolBar::onUp, this);
    Bind(wxEVT_MOTION, &CImageListToolBar::onMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CImageListToolBar::onLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        pressed_ = -1;
        Refresh();
    });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        if (IsShownOnScreen()) UpdateStates();
    });
}

void CImageListToolBar::AddButton(int command, const wxString& glyph, int style) {
    Slot s;
    s.command = command;
    s.glyph = glyph;
    s.style = style;
    slots_.push_back(s);
}

void CImageListToolBar::AddSeparator() {
    slots_.push_back(Slot{});
}

void CImageListToolBar::AddControl(wxWindow* control) {
    Slot s;
    s.control = control;
    slots_.push_back(s);
}

void CImageListToolBar::LayoutSlots() {
    int x = 2;
    for (Slot& s : slots_) {
        if (s.control) {
            const wxSize size = s.control->GetSize();
            s.rect = wxRect(x, (button_.y - size.y) / 2 + 2, size.x, size.y);
            s.control->SetSize(s.rect);
            x += size.x + 1;
        } else if (s.command) {
            s.rect = wxRect(x, 2, button_.x, button_.y);
            x += button_.x;
        } else {
            s.rect = wxRect(x, 2, kSeparatorWidth, button_.y);
            x += kSeparatorWidth;
        }
    }
    const wxSize size(x + 2, button_.y + 4);
    SetMinSize(size);
    SetSize(size);
}

CImageListToolBar::Slot* CImageListToolBar::slotOf(int command) {
    for (Slot& s : slots_)
        if (s.command == command && command) return &s;
    return nullptr;
}
const CImageListToolBar::Slot* CImageListToolBar::slotOf(int command) const {
    return const_cast<CImageListToolBar*>(this)->slotOf(command);
}

void CImageListToolBar::SetButtonState(int command, bool enabled, bool checked) {
    Slot* s = slotOf(command);
    if (!s || (s->enabled == enabled && s->checked == checked)) return;
    s->enabled = enabled;
    s->checked = checked;
    RefreshRect(s->rect);
}

bool CImageListToolBar::ButtonEnabled(int command) const {
    const Slot* s = slotOf(command);
    return s && s->enabled;
}
bool CImageListToolBar::ButtonChecked(int command) const {
    const Slot* s = slotOf(command);
    return s && s->checked;
}
wxRect CImageListToolBar::ButtonRect(int command) const {
    const Slot* s = slotOf(command);
    return s ? s->rect : wxRect();
}

void CImageListToolBar::Click(int command) {
    if (ButtonEnabled(command) && !OnPress(command)) OnCommand(command);
}

void CImageListToolBar::OnCommand(int command) {
    sendToMain(command);
}

int CImageListToolBar::slotAt(const wxPoint& p) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].command && slots_[i].rect.Contains(p)) return int(i);
    return -1;
}

void CImageListToolBar::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    wxRendererNative& renderer = wxRendererNative::Get();
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        if (!s.command) {
            if (!s.control) {
                const int x = s.rect.x + s.rect.width / 2;
                dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
                dc.DrawLine(x, s.rect.y + 3, x, s.rect.GetBottom() - 3);
            }
            continue;
        }
        const bool hot = int(i) == hot_ && s.enabled;
        const bool down = (int(i) == pressed_ && hot) || s.checked;
        if (hot || down) {
            int flags = wxCONTROL_CURRENT;
            if (down) flags |= wxCONTROL_PRESSED;
            renderer.DrawPushButton(this, dc, s.rect, flags);
        }
        wxFont font = GetFont();
        font.SetPointSize(font.GetPointSize() + 2);
        if (s.style & kGlyphBold) font.MakeBold();
        if (s.style & kGlyphItalic) font.MakeItalic();
        if (s.style & kGlyphUnderline) font.MakeUnderlined();
        dc.SetFont(font);
        dc.SetTextForeground(
            wxSystemSettings::GetColour(s.enabled ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
        const wxSize extent = dc.GetTextExtent(s.glyph);
        const wxPoint at(s.rect.x + (s.rect.width - extent.x) / 2 + (down ? 1 : 0),
                         s.rect.y + (s.rect.height - extent.y) / 2 + (down ? 1 : 0));
        dc.DrawText(s.glyph, at);
        // The overline marks of the notation bar: a bar, arrows or an arc above the letters.
        if (s.command >= kCmdNotationFirst && s.command <= kCmdNotationFirst + 3) {
            dc.SetPen(wxPen(dc.GetTextForeground()));
            const int y = at.y - 1, l = at.x, r = at.x + extent.x;
            if (s.command == kCmdNotationFirst + 3) {
                dc.DrawEllipticArc(l, y - 2, r - l, 6, 0, 180);
            } else {
                dc.DrawLine(l, y, r, y);
                if (s.command >= kCmdNotationFirst + 1) {
                    dc.DrawLine(r, y, r - 3, y - 2);
                    dc.DrawLine(r, y, r - 3, y + 2);
                }
                if (s.command == kCmdNotationFirst + 2) {
                    dc.DrawLine(l, y, l + 3, y - 2);
                    dc.DrawLine(l, y, l + 3, y + 2);
                }
            }
        }
    }
}

void CImageListToolBar::onDown(wxMouseEvent& event) {
    const int i = slotAt(event.GetPosition());
    if (i < 0 || !slots_[size_t(i)].enabled) return;
    if (OnPress(slots_[size_t(i)].command)) return;
    pressed_ = hot_ = i;
    if (!HasCapture()) CaptureMouse();
    RefreshRect(slots_[size_t(i)].rect);
}

void CImageListToolBar::onUp(wxMouseEvent& event) {
    const int was = pressed_;
    pressed_ = -1;
    if (HasCapture()) ReleaseMouse();
    Refresh();
    if (was < 0 || slotAt(event.GetPosition()) != was) return;
    const Slot& s = slots_[size_t(was)];
    if (s.enabled) OnCommand(s.command);
}

void CImageListToolBar::onMotion(wxMouseEvent& event) {
    const int i = slotAt(event.GetPosition());
    if (i == hot_) return;
    hot_ = i;
    showHelp();
    Refresh();
}

void CImageListToolBar::onLeave(wxMouseEvent&) {
    if (hot_ < 0) return;
    hot_ = -1;
    showHelp();
    Refresh();
}

void CImageListToolBar::showHelp() {
    std::u16string status, tip;
    if (hot_ < 0 || !CommandHelpTexts(uint32_t(slots_[size_t(hot_)].command), &status, &tip)) {
        UnsetToolTip();
        return;
    }
    SetToolTip(WxFromWide(tip));
    // The status help goes to the main window's status line, also from a floating bar.
    if (auto* frame = wxDynamicCast(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxFrame))
        if (frame->GetStatusBar()) frame->SetStatusText(WxFromWide(status), 0);
}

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
        bar_->DrawFontItem(dc, rect, item, (flags & wxODCB_PAINTING_CONTROL) != 0);
    }
    wxCoord OnMeasureItem(size_t) const override { return bar_->itemHeight_; }

  private:
    CFormatBar* bar_;
};

void CFormatBar::DrawFontItem(wxDC& dc, const wxRect& rect, int item, bool inControl) const {
    constexpr uint32_t kTrueTypeBit = 4;
    if (item < 0 || size_t(item) >= rows_.size()) return;
    const FontFaceRow& row = rows_[size_t(item)];
    if (row.index < 0) {
        dc.SetPen(wxPen(wxColour(128, 128, 128)));
        const int y = rect.y + rect.height / 2;
        dc.DrawLine(rect.x + 2, y, rect.GetRight() - 4, y);
        return;
    }
    if (!inControl && (FontEntryAt(row.index + 1)->fontType & kTrueTypeBit)) {
        // The TrueType mark: two overlapping "T"s.
        dc.SetPen(wxPen(dc.GetTextForeground()));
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
    if (wxTextCtrl* text = fontBox_->GetTextCtrl()) text->SetMaxLength(kFormatBarFontLimit);
    wxArrayString sizes;
    for (int s : kFormatBarSizes) sizes.Add(wxString::Format("%d", s));
    const int charWidth = GetCharWidth();
    sizeBox_ = new wxComboBox(this, kFormatSizeBox, wxEmptyString, wxDefaultPosition,
                              wxSize(std::max(charWidth * 10, 70), -1), sizes, wxTE_PROCESS_ENTER);
    sizeBox_->SetMaxLength(kFormatBarSizeLimit);
    itemHeight_ = std::max(15, GetCharHeight());
    colorButton_ = new wxWindow(this, kFormatColorButton, wxDefaultPosition, wxSize(31, 26));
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
        CallAfter([this] {
            ChooseFont();
            backToMain();
        });
    });
    fontBox_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        if (!fontBox_->IsPopupShown() && !choosing_) ChooseFont();
    });
    sizeBox_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        if (!choosing_) ChooseSize();
    });
    sizeBox_->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent&) { OpenSizeList(); });
    for (wxWindow* box : {static_cast<wxWindow*>(fontBox_), static_cast<wxWindow*>(sizeBox_)}) {
        wxWindow* text = box == fontBox_ ? static_cast<wxWindow*>(fontBox_->GetTextCtrl()) : box;
        if (!text) text = box;
        text->Bind(wxEVT_KEY_DOWN, [this, box](wxKeyEvent& e) { keyIn(e, box); });
        text->Bind(wxEVT_KILL_FOCUS, [this, box](wxFocusEvent& e) {
            e.Skip();
            if (!enabled_ || choosing_) return;
            if (box == fontBox_)
                ChooseFont();
            else
                ChooseSize();
        });
    }
    sizeBox_->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
        if (FormatBarSizeCharAllowed(
                char16_t(e.GetUnicodeKey() == WXK_NONE ? e.GetKeyCode() : e.GetUnicodeKey())))
            e.Skip();
    });
    SyncStyle(false);
}

CFormatBar::~CFormatBar() = default;

void CFormatBar::backToMain() {
    focusMain();
}

void CFormatBar::keyIn(wxKeyEvent& event, wxWindow* box) {
    const int key = event.GetKeyCode();
    auto* combo = dynamic_cast<wxComboCtrl*>(box);
    auto* plain = dynamic_cast<wxComboBox*>(box);
    if (key == WXK_TAB || key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) {
        if (key == WXK_ESCAPE && box == sizeBox_) showSize(lastSize_);
        if (combo && combo->IsPopupShown()) combo->Dismiss();
        if (plain) plain->Dismiss();
        if (key != WXK_ESCAPE) {
            if (box == fontBox_)
                ChooseFont();
            else
                ChooseSize();
        }
        backToMain();
        return;
    }
    if ((key == WXK_UP || key == WXK_DOWN) && !event.AltDown() && !event.ControlDown()) {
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
    const wxString keep = fontBox_->GetValue();
    rows_ = FormatBarFontEntries();
    wxArrayString names;
    for (const FontFaceRow& r : rows_) names.Add(WxFromWide(r.face));
    choosing_ = true;
    fontBox_->Set(names);
    int row = -1;
    for (size_t i = 0; i < rows_.size() && !keep.empty(); ++i)
        if (rows_[i].index >= 0 && WxFromWide(rows_[i].face) == keep) row = int(i);
    if (row >= 0)
        fontBox_->SetSelection(row);
    else
        fontBox_->SetValue(keep);
    choosing_ = false;
}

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
                fontBox_->SetSelection(wxNOT_FOUND);
                fontBox_->SetValue(wxEmptyString);
            }
            lastFontName_ = row >= 0 ? m.font : std::u16string();
            sizeBox_->SetValue(WxFromWide(m.size));
            if (m.lastSize) lastSize_ = m.lastSize;
            SetButtonState(kCmdTextBold, true, m.style.bold == 2);
            SetButtonState(kCmdTextItalic, true, m.style.italic == 2);
            SetButtonState(kCmdTextUnderline, true, m.style.underline == 2);
        }
    }
    fontBox_->Enable(enable);
    sizeBox_->Enable(enable);
    colorButton_->Enable(enable);
    colorArrow_->Enable(enable);
    for (int c : {kCmdTextBold, kCmdTextItalic, kCmdTextUnderline})
        SetButtonState(c, enable, enable && ButtonChecked(c));
    enabled_ = enable;
    colorButton_->Refresh();
    choosing_ = false;
}

void CFormatBar::ChooseFont() {
    const int selected = fontBox_->GetSelection();
    const std::u16string text = WxToWide(fontBox_->GetValue());
    const int exact = [&] {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].index >= 0 && rows_[i].face == text) return int(i);
        return -1;
    }();
    const FormatBarFontChoice choice = FormatBarChooseFont(
        rows_, exact >= 0 ? exact : (text.empty() ? selected : -1), text, lastFontName_);
    choosing_ = true;
    if (choice.row >= 0)
        fontBox_->SetSelection(choice.row);
    else
        fontBox_->SetValue(WxFromWide(choice.shown));
    choosing_ = false;
    if (choice.kind != FormatBarFontChoice::kApply) return;
    if (choice.row >= 0) lastFontName_ = choice.shown;
    FormatBarApplyFont(choice.font);
}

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
    if (sizeMessage(value) || value < 0) return;
    lastSize_ = value;
    FormatBarApplySize(value);
}

void CFormatBar::showSize(int32_t twentieths) {
    choosing_ = true;
    const wxString text = WxFromWide(FormatBarSizeText(twentieths));
    const int at = sizeBox_->FindString(text, true);
    if (at != wxNOT_FOUND)
        sizeBox_->SetSelection(at);
    else
        sizeBox_->SetValue(text);
    choosing_ = false;
}

void CFormatBar::OpenSizeList() {
    int32_t value = FormatBarReadSize(WxToWide(sizeBox_->GetValue()));
    if (sizeMessage(value) || value < 0) value = lastSize_;
    showSize(value);
    lastSize_ = value;
}

void CFormatBar::ChooseColor() {
    MfsStyle style{};
    if (!TxtGetCurrentTextStyle(&style)) return;
    uint32_t rgb = 0;
    if (!ColorToRgb(&style, &rgb)) rgb = 0;
    if (FrameChooseColor(&rgb, this)) FormatBarApplyColor(rgb);
    focusMain();
}

void CFormatBar::ColorMenu() {
    if (!enabled_) return;
    MenuFlushUpdates();
    MenuBackend* menus = MenuBarBackend();
    HMENU popup = MenuBarColourPopup();
    if (!menus || !popup) return;
    const FormatBarMirror m = FormatBarReadStyle();
    uint32_t rgb = 0;
    const uint32_t* mark = m.styled && ColorToRgb(&m.style, &rgb) ? &rgb : nullptr;
    MenuBarUpdateState(mark, 1);
    const wxPoint at = colorArrow_->ClientToScreen(wxPoint(0, colorArrow_->GetSize().y));
    const int command = menus->TrackPopup(popup, colorArrow_, at.x, at.y);
    MenuBarUpdateState(nullptr, 1);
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
    const FormatBarMirror m = enabled_ ? FormatBarReadStyle() : FormatBarMirror{};
    const MfsStyle& style = m.style;
    const bool styled = m.styled;
    CMenuButton::DrawFace(dc, wxRect(rect.x, rect.y, rect.width + 2, rect.height), styled, false,
                          wxEmptyString, 0);
    if (!styled) return;
    const wxRect swatch(rect.x + 3, rect.y + 3, rect.width - 6, rect.height - 6);
    uint32_t rgb = 0;
    if (ColorToRgb(&style, &rgb)) {
        dc.SetPen(*wxTRANSPARENT_PEN);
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
            frame->ShowNotationBar(false);
            return;
        }
    }
    for (int c = kCmdNotationFirst; c <= kCmdNotationLast; ++c)
        SetButtonState(c, editing, ButtonChecked(c) && editing);
    SetButtonState(kCmdSymbolMenu, editing, false);
}

// ---- CMotionBar

CMotionBar::CMotionBar(wxWindow* parent) : CImageListToolBar(parent, wxSize(48, 28)), model_(this) {
    SetName(resText(kStrMotionBar));
    target_ = new CMenuButton(this, 1196, wxEmptyString, wxDefaultPosition, wxSize(201, 28));
    label_ = new wxStaticText(this, 1199, resText(kStrSpeedLabel));
    label_->SetSize(label_->GetBestSize() + wxSize(0, 2));
    spin_ = new wxSpinButton(this, 1197, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin_->SetRange(0, 200);
    spin_->SetValue(100);
    wxFont font = GetFont();
    font.SetPixelSize(wxSize(0, 14));
    const int spinWidth = spin_->GetBestSize().x;
    speed_ = new wxTextCtrl(this, 1195, wxEmptyString, wxDefaultPosition,
                            wxSize(std::max(200 - label_->GetSize().x - spinWidth, 48), -1),
                            wxTE_CENTRE | wxTE_PROCESS_ENTER);
    speed_->SetFont(font);
    edit_ = std::make_unique<SmartEdit>(nullptr, speed_);
    // A refused speed beeps and shows the kernel's speed again; no message.
    edit_->SetNoValidation(true);
    spin_->SetSize(spinWidth, speed_->GetSize().y);

    AddControl(target_);
    AddSeparator();
    AddButton(1189, wxString::FromUTF8("▶"));
    AddButton(1190, wxString::FromUTF8("■"));
    AddSeparator();
    AddButton(1192, wxString::FromUTF8("⇄"));
    AddButton(1191, wxString::FromUTF8("❚❚"));
    AddSeparator();
    AddControl(label_);
    AddControl(speed_);
    AddControl(spin_);
    LayoutSlots();
    // The up/down control sits on the field's right edge.
    spin_->Move(speed_->GetRect().GetRight(), speed_->GetPosition().y);
    // The controls show their tooltips as the buttons do.
    const std::pair<wxWindow*, int> controls[] = {{target_, 1196}, {speed_, 1195}, {spin_, 1197}};
    for (const auto& [control, command] : controls) {
        std::u16string tip;
        if (CommandHelpTexts(uint32_t(command), nullptr, &tip))
            control->SetToolTip(WxFromWide(tip));
    }

    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { TargetMenu(); }, MenuButtonOwnCommand(1196));
    // The control's positions run from 200 at the bottom to 0 at the top: the up arrow lowers
    // the position.
    spin_->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
        Spin(200 - e.GetPosition());
        SpinEnded();
    });
    speed_->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        e.Skip();
        speedTyped();
    });
    speed_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        model_.BeginEdit(CurrentSketch ? CurrentSketch->structureCounter : 0);
    });
    speed_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        CallAfter([this] { speedLeft(); });
    });
    speed_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { speedLeft(); });
}

CMotionBar::~CMotionBar() {
    light(nullptr);
}

void CMotionBar::backToMain() {
    focusMain();
    model_.speedEditing = false;
}

void CMotionBar::Refresh(int entry) {
    int32_t states[kMotionBarEntries];
    for (int i = 0; i < kMotionBarEntries; ++i) states[i] = MotionBarState[i].state;
    model_.Refresh(entry, states, MotionSpeedText,
                   CurrentSketch ? CurrentSketch->structureCounter : 0);
    if (entry == 6) updateTarget();
}

void CMotionBar::Shown() {
    if (refreshedOnce_) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    for (int i = 0; i < kMotionBarEntries; ++i) Refresh(i);
    SketchSetCurrent(previous, nullptr);
    refreshedOnce_ = true;
}

void CMotionBar::SetButton(int command, bool enabled, bool pressed) {
    SetButtonState(command, enabled, pressed);
}
void CMotionBar::SetSpinEnabled(bool enabled) {
    spin_->Enable(enabled);
}
void CMotionBar::SetTargetEnabled(bool enabled) {
    target_->Enable(enabled);
}
void CMotionBar::SetSpeedEnabled(bool enabled) {
    speed_->Enable(enabled);
}
void CMotionBar::SetSpeedText(const std::u16string& text) {
    speed_->ChangeValue(WxFromWide(text));
}
bool CMotionBar::SpeedHasFocus() const {
    return FindFocus() == speed_;
}

std::u16string CMotionBar::TargetCaption() const {
    const int state = MotionBarState[6].state;
    std::u16string named;
    SketchRecord* s = CurrentSketch;
    if (state == 0 && MotionTargetCount == 1 && s) {
        for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) {
            if (!GenusIsAnimatable(o)) continue;
            char16_t buffer[257] = {};
            LabelGetNameAndText(buffer, o, 4, kLabelDerived, 257, 1);
            named = buffer;
            break;
        }
    }
    wxClientDC dc(target_);
    dc.SetFont(target_->GetFont());
    return MotionTargetCaption(
        state, MotionTargetCount, MotionTargetGenus, named, target_->GetSize().x - 28,
        [&](const std::u16string& text) { return dc.GetTextExtent(WxFromWide(text)).x; });
}

void CMotionBar::updateTarget() {
    const wxString caption = WxFromWide(TargetCaption());
    if (target_->GetLabel() != caption) target_->SetLabel(caption);
    bool listed = false;
    if (MotionBarState[6].state != 2) {
        ArenaList list = MotionSelectedList();
        listed = GObjListAt(list, 0) != nullptr;
        ArenaFree(&list);
    }
    target_->SetArrowEnabled(listed);
    target_->Refresh();
}

void CMotionBar::OnCommand(int command) {
    Command(command);
}

void CMotionBar::Command(int command) {
    MenuFlushUpdates();
    const int type = MotionBarCommandType(command);
    if (type >= 0 && command != 1196 && ButtonEnabled(command)) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        MotionBarCommand(type);
        SketchSetCurrent(previous, nullptr);
    }
    backToMain();
}

void CMotionBar::Spin(int position) {
    const int faster = MotionSpinFaster(position, spinPosition_);
    spinPosition_ = position;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    CmdMotionSpeed(MotionSpinArgument(faster, FrontSketch && FrontSketch->selection));
    SketchSetCurrent(previous, nullptr);
}

void CMotionBar::SpinEnded() {
    spin_->SetValue(100);
    spinPosition_ = 100;
    backToMain();
}

void CMotionBar::speedTyped() {
    if (model_.speedTextBusy) return;
    double value = 0;
    if (!SmartEditParse(WxToWide(speed_->GetValue()).c_str(), &value, nullptr) || value <= 0)
        return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    model_.BeginEdit(CurrentSketch ? CurrentSketch->structureCounter : 0);
    MotionSetSpeed(FrontSketch && FrontSketch->selection ? 1 : 0, value, 0);
    SketchSetCurrent(previous, nullptr);
}

void CMotionBar::speedLeft() {
    // Only the user's own text is applied: the field's text shown by the bar is the kernel's.
    if (model_.speedTextBusy || !model_.speedEditing) return;
    double value = 0;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    if (SmartEditParse(WxToWide(speed_->GetValue()).c_str(), &value, nullptr) && value > 0) {
        MotionSetSpeed(FrontSketch && FrontSketch->selection ? 1 : 0, value, 0);
        if (!model_.speedDisabling) MenuGroupSetDirty(kMenuGroupMotion);
    } else {
        wxBell();
        model_.speedEditing = false;
        Refresh(5);
    }
    SketchSetCurrent(previous, nullptr);
    if (!wxGetMouseState().LeftIsDown()) backToMain();
}

void CMotionBar::light(GObj* obj) {
    if (!obj && !highlighted_) return;
    if (highlighted_) {
        highlighted_->flags = uint8_t((highlighted_->flags & ~kGObjFlagHighlighted) |
                                      (highlightSaved_ & kGObjFlagHighlighted));
        SketchInvalidateObject(highlighted_);
    }
    highlighted_ = obj;
    if (obj) {
        highlightSaved_ = obj->flags;
        obj->flags |= kGObjFlagHighlighted;
        SketchInvalidateObject(obj);
    }
    if (CurrentSketch) ViewPaintRefresh(0);
}

void CMotionBar::TargetMenu() {
    MenuFlushUpdates();
    if (!target_->IsEnabled()) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ArenaList list = MotionSelectedList();
    std::vector<GObj*> objects;
    for (int i = 0; GObj* o = GObjListAt(list, i); ++i) objects.push_back(o);
    ArenaFree(&list);
    if (objects.empty()) {
        SketchSetCurrent(previous, nullptr);
        return;
    }
    std::vector<MfsMenuItem> items;
    MfsMenuItem title{1, WxToWide(resText(kStrTargetTitle))};
    title.greyed = true;
    items.push_back(title);
    items.push_back(MfsMenuItem{0, u""});
    for (size_t i = 0; i < objects.size(); ++i) {
        char16_t buffer[41] = {};
        LabelGetNameAndText(buffer, objects[i], 4, kLabelDerived, 41, 1);
        items.push_back(MfsMenuItem{kTargetMenuFirst + int(i), buffer});
    }
    CMfsMenu menu(std::move(items));
    menu.onHot = [&](int id) {
        const int i = id - kTargetMenuFirst;
        light(i >= 0 && size_t(i) < objects.size() ? objects[size_t(i)] : nullptr);
    };
    wxPoint at = target_->GetPosition();
    const int cursor = ScreenToClient(wxGetMousePosition()).x;
    if (cursor > at.x + 90) at.x = cursor - 90;
    const int chosen = menu.Track(this, at);
    light(nullptr);
    const int i = chosen - kTargetMenuFirst;
    if (i >= 0 && size_t(i) < objects.size()) {
        SelClearSelection();
        SelAddObject(objects[size_t(i)]);
    }
    SketchSetCurrent(previous, nullptr);
}

// ---- CMotionFrame

CMotionFrame::CMotionFrame(wxWindow* owner)
    : wxMiniFrame(owner, wxID_ANY, resText(kStrMotionBar), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW) {
    bar_ = new CMotionBar(this);
    fitToBar();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) e.Veto();
        ShowBar(false);
    });
    wxEvtHandler::AddFilter(this);
}

CMotionFrame::~CMotionFrame() {
    wxEvtHandler::RemoveFilter(this);
}

int CMotionFrame::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if ((type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) &&
        IsShown() && !raisePending_) {
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (window && GetParent() && wxGetTopLevelParent(window) == GetParent()) {
            // After the press is handled: the handler may raise the owner (focusing a view does).
            raisePending_ = true;
            CallAfter(&CMotionFrame::raiseOverOwner);
        }
    }
    return Event_Skip;
}

void CMotionFrame::raiseOverOwner() {
    raisePending_ = false;
    if (!IsShown()) return;
    if (GdkWindow* window = gtk_widget_get_window(m_widget)) gdk_window_raise(window);
}

// The bar's own size is its least size: as the frame's only child it is stretched to the frame's
// client area, so its current size would keep a default frame size. GTK opens a window at its
// default size (the toolkit's 400 x 250) wherever that is larger than what the window's content
// asks for, and a size set before the first showing only takes effect as that default: the
// default is made the bar's size too, or the frame would open far taller than the bar.
void CMotionFrame::fitToBar() {
    SetClientSize(bar_->GetMinSize());
    gtk_window_set_default_size(GTK_WINDOW(m_widget), GetSize().x, GetSize().y);
}

void CMotionFrame::ShowBar(bool show) {
    if (IsShown() == show) return;
    if (show && !placed_) fitToBar();
    Show(show);
    if (show && !placed_) {
        const wxRect owner = GetParent()->GetScreenRect();
        Move(owner.x + 43, owner.GetBottom() - GetSize().y - 45);
        placed_ = true;
    }
    if (show) bar_->Shown();
    // Shown during a modal loop: below the loop's window.
    if (show && AppPumpDepth > 1) FloatingWindowsRestack();
    MenuGroupSetDirty(kMenuGroupMotion);
}
