// The bars' common ground: the tool bar of custom-drawn buttons and child controls that the
// format, notation and motion bars are built on (textbars.cpp, motionbar.cpp), and their ways back
// to the main window. See bars.h.
#include "app/bars.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/mdi.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/bars_internal.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/wxtext.h"
#include "kernel/restable.h"

using bars::sendToMain;

namespace {

// The dividing line is drawn at half this width, so a separator starting at x 50 covers 50 to 57
// and shows its line at 54.
constexpr int kSeparatorWidth = 8;

}  // namespace

namespace bars {

// The buffer starts zeroed, so a load that writes nothing gives an empty string. The text is
// limited to the 300 units passed to the loader.
wxString resText(uint32_t id) {
    char16_t buffer[300] = {};
    ResLoadString(id, buffer, 300);
    return WxFromWide(buffer);
}

// The focus goes back to the main window's active view, or the main window.
void focusMain() {
    // The cast also gives null when the top window is of another type, and then the focus stays
    // where it is.
    auto* frame = dynamic_cast<wxMDIParentFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (!frame) return;
    wxMDIChildFrame* child = frame->GetActiveChild();
    // The sketch's canvas takes the keys, as a click in it gives them: on its frame they would
    // reach neither the sketch nor a text edited in place.
    auto* own = dynamic_cast<CChildFrame*>(child);
    if (own && own->View() && own->View()->canvas)
        own->View()->canvas->SetFocus();
    else if (child)
        child->SetFocus();
    else
        frame->SetFocus();
}

// ProcessEvent works synchronously: the command's handler has finished when this returns, so
// whatever the handler changes is already in effect for the caller.
void sendToMain(int command) {
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!top) return;
    wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(command));
    event.SetEventObject(top);
    top->GetEventHandler()->ProcessEvent(event);
}

}  // namespace bars

// ---- CImageListToolBar

CImageListToolBar::CImageListToolBar(wxWindow* parent, wxSize button)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      button_(button) {
    // wxAutoBufferedPaintDC requires this style. It also leaves the whole background to onPaint,
    // which clears it itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CImageListToolBar::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CImageListToolBar::onDown, this);
    // The second press of a quick pair arrives as a double click, not as a button-down. Without
    // this binding, every other click of a fast series would be lost.
    Bind(wxEVT_LEFT_DCLICK, &CImageListToolBar::onDown, this);
    Bind(wxEVT_LEFT_UP, &CImageListToolBar::onUp, this);
    Bind(wxEVT_MOTION, &CImageListToolBar::onMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CImageListToolBar::onLeave, this);
    // When the capture is taken away no release follows, so the press is forgotten here. wxWidgets
    // also expects a window that captures the mouse to handle this event.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        pressed_ = -1;
        Refresh();
    });
    // Skip lets the idle event reach other handlers too. A hidden bar does not update its states,
    // so they may be stale until the first idle after it is shown.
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

// A slot with neither a command nor a control is what layout and painting treat as a separator.
void CImageListToolBar::AddSeparator() {
    slots_.push_back(Slot{});
}

void CImageListToolBar::AddControl(wxWindow* control) {
    Slot s;
    s.control = control;
    slots_.push_back(s);
}

// Must run after the last Add call: until then the slots have empty rectangles and cannot be hit.
// The row height is settled first because every slot is centred in it. With buttons 24 high and a
// control 30 high, row is 30, buttons start at y (30 - 24) / 2 + 2 = 5, and the bar becomes 34
// high.
void CImageListToolBar::LayoutSlots() {
    // The row is as high as the buttons, or as the tallest control.
    int row = button_.y;
    for (const Slot& s : slots_)
        if (s.control) row = std::max(row, s.control->GetSize().y);
    int x = 2;
    for (Slot& s : slots_) {
        if (s.control) {
            const wxSize size = s.control->GetSize();
            s.rect = wxRect(x, (row - size.y) / 2 + 2, size.x, size.y);
            s.control->SetSize(s.rect);
            x += size.x + 1;
        } else if (s.command) {
            s.rect = wxRect(x, (row - button_.y) / 2 + 2, button_.x, button_.y);
            x += button_.x;
        } else {
            s.rect = wxRect(x, 2, kSeparatorWidth, row);
            x += kSeparatorWidth;
        }
    }
    const wxSize size(x + 2, row + 4);
    SetMinSize(size);
    SetSize(size);
}

// Separators and controls all carry command 0, so asking for 0 has to find nothing instead of the
// first of them. The pointer refers into slots_ and is invalid once another slot is added.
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
    // An unknown command is ignored. Leaving early on an unchanged state lets idle updates call
    // this repeatedly without repainting each time.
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
    // Follows the mouse path's order: OnPress gets the command first, and OnCommand runs only if
    // the press did not handle it. Disabled or unknown commands do nothing.
    if (ButtonEnabled(command) && !OnPress(command)) OnCommand(command);
}

void CImageListToolBar::OnCommand(int command) {
    sendToMain(command);
}

// Returns an index into slots_, or -1 over separators, controls and empty space. Those have
// command 0, so they never become hot or pressed.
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
        // A held button looks down only while the pointer is over it, which shows that releasing
        // elsewhere cancels. A checked button looks down regardless, even when disabled.
        const bool hot = int(i) == hot_ && s.enabled;
        const bool down = (int(i) == pressed_ && hot) || s.checked;
        if (hot || down) {
            int flags = wxCONTROL_CURRENT;
            if (down) flags |= wxCONTROL_PRESSED;
            renderer.DrawPushButton(this, dc, s.rect, flags);
        }
        // Each button starts from a fresh copy of the window's font, so one button's bold or
        // italic does not carry over to the next.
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
            // The pen takes the glyph's colour, so the mark greys with a disabled button. The
            // first command draws a plain line, the second adds a head at the right, the third
            // heads at both ends, and the fourth an arc instead.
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
    // A press handled here leaves pressed_ at -1 and takes no capture, so the release that follows
    // runs no command.
    if (OnPress(slots_[size_t(i)].command)) return;
    // Both are set because painting shows a button down only when it is pressed and hot.
    pressed_ = hot_ = i;
    // With the capture, a release outside the bar still reaches onUp, which ends the press.
    if (!HasCapture()) CaptureMouse();
    RefreshRect(slots_[size_t(i)].rect);
}

void CImageListToolBar::onUp(wxMouseEvent& event) {
    // The pressed index is saved and cleared, and the capture released, before any command runs,
    // so a command that opens a window or menu does not find the bar still holding the mouse.
    const int was = pressed_;
    pressed_ = -1;
    if (HasCapture()) ReleaseMouse();
    Refresh();
    if (was < 0 || slotAt(event.GetPosition()) != was) return;
    const Slot& s = slots_[size_t(was)];
    // Enabled is tested again because an idle update may have disabled the button between press
    // and release.
    if (s.enabled) OnCommand(s.command);
}

void CImageListToolBar::onMotion(wxMouseEvent& event) {
    const int i = slotAt(event.GetPosition());
    if (i == hot_) return;
    hot_ = i;
    showHelp();
    // Both the button left and the one entered change their look, so the whole bar is repainted.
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
    // The test for no hot button has to come first, since the index is used right after it. A
    // command without help texts also loses the previous button's tooltip.
    if (hot_ < 0 || !CommandHelpTexts(uint32_t(slots_[size_t(hot_)].command), &status, &tip)) {
        UnsetToolTip();
        return;
    }
    SetToolTip(WxFromWide(tip));
    // The status help goes to the main window's status line, also from a floating bar.
    if (auto* frame = wxDynamicCast(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxFrame))
        if (frame->GetStatusBar()) frame->SetStatusText(WxFromWide(status), 0);
}
