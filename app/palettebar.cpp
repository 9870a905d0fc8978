// The tool palette bar and the tool strip; see palettebar.h.
#include "app/palettebar.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/popupwin.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "app/barrules.h"
#include "app/cursors.h"
#include "app/idle.h"
#include "app/menubuild.h"
#include "app/modalbracket.h"
#include "app/wxtext.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "tools/toolbox.h"

namespace {

// Draws the palette bar and its pop-up strip and turns mouse, timer and key events into calls on
// the palette rules. A press captures the mouse and, on a drop-down button, starts PaletteHold;
// the release runs the command, or the deadline leads to OpenStrip. OpenStrip goes through
// PaletteHeldButtonOpen to ToolMenuRun, which blocks in an event loop of its own until a member is
// chosen or the strip is dismissed. The pressed_ index marks the press throughout, and the capture
// must be given up before the strip takes it.
constexpr int kBarMargin = 2;
constexpr int kImageCount = 34;  // 2t - 2 and 2t - 1 for the tools 1 ... 17

// The tool's texts: the status help before the line break, the tooltip after it.
void toolTexts(int tool, wxString* status, wxString* tip) {
    std::u16string s, t;
    CommandHelpTexts(uint32_t(kPaletteCommandBase + tool), &s, &t);
    *status = WxFromWide(s);
    *tip = WxFromWide(t);
}

// A small drop-down arrow at the picture's lower right.
wxImage withArrow(wxImage image) {
    const int w = image.GetWidth(), h = image.GetHeight();
    // SetAlpha needs an alpha channel, and the arrow must be opaque even where the picture is
    // transparent.
    if (!image.HasAlpha()) image.InitAlpha();
    for (int row = 0; row < 4; ++row) {
        const int y = h - 6 + row;
        // Each row loses a pixel at both ends, so the arrow points down. In a 40 x 40 picture it
        // fills rows 34 to 37 with widths 7, 5, 3 and 1, starting at x = 31.
        for (int x = w - 9 + row; x <= w - 3 - row; ++x) {
            image.SetRGB(x, y, 0, 0, 0);
            image.SetAlpha(x, y, 255);
        }
    }
    return image;
}

bool sameGroupAsCurrent(const PaletteButton& b) {
    int position = 0, index = 0;
    int bp = 0, bi = 0;
    // Groups are compared rather than tools, because the button may still show another member of
    // the current tool's group. A current tool placed directly in the root gives false.
    if (!PaletteFindToolButton(&position, ToolCurrentId, &index)) return false;
    return PaletteFindToolButton(&bp, b.tool, &bi) && bp == position;
}

}  // namespace

DVNToolBar::DVNToolBar(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(BarWidth(), -1)), timer_(this) {
    // wxAutoBufferedPaintDC requires this style; the paint handler then has to fill the whole
    // background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    LoadImages();
    Bind(wxEVT_PAINT, &DVNToolBar::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &DVNToolBar::OnDown, this);
    // The second press of a quick pair arrives as a double click, and without this binding it
    // would be lost.
    Bind(wxEVT_LEFT_DCLICK, &DVNToolBar::OnDown, this);
    Bind(wxEVT_LEFT_UP, &DVNToolBar::OnUp, this);
    Bind(wxEVT_MOTION, &DVNToolBar::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &DVNToolBar::OnLeaveWindow, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &DVNToolBar::OnCaptureLost, this);
    Bind(wxEVT_TIMER, &DVNToolBar::OnTimer, this);
    BuildButtons();
}

DVNToolBar::~DVNToolBar() {
    timer_.Stop();
    // A window must not be destroyed while it still holds the mouse capture.
    if (HasCapture()) ReleaseMouse();
}

int DVNToolBar::BarWidth() {
    return kPaletteButtonSize + 2 * kBarMargin;
}

void DVNToolBar::LoadImages() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // Entries without a usable picture stay invalid bitmaps, which PaintButton skips, leaving a
    // bare button face.
    images_.assign(kImageCount, wxBitmap());
    for (int t = 1; t <= kImageCount / 2; ++t) {
        const EmbeddedFile* f = PaletteToolPicture(t);
        if (!f) continue;
        wxMemoryInputStream in(f->data, f->size);
        wxImage image(in, wxBITMAP_TYPE_PNG);
        if (!image.IsOk()) continue;
        images_[size_t(2 * t - 2)] = wxBitmap(image);
        images_[size_t(2 * t - 1)] = wxBitmap(withArrow(image));
    }
}

void DVNToolBar::BuildButtons() {
    buttons_ = PaletteBuildButtons();
    SetMinSize(wxSize(BarWidth(), int(buttons_.size()) * kPaletteButtonSize + 2 * kBarMargin));
    // The old indices refer to the previous list and could point past the end of the new one.
    hover_ = pressed_ = -1;
    Refresh();
}

void DVNToolBar::PostRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    CallAfter([this] {
        // Cleared before the work, so a request made during the refresh queues another one. Until
        // then further requests join the one already waiting.
        refreshPending_ = false;
        PaletteRefreshButtons(&buttons_);
        Refresh();
    });
}

wxRect DVNToolBar::ButtonRect(int i) const {
    return wxRect(kBarMargin, kBarMargin + i * kPaletteButtonSize, kPaletteButtonSize,
                  kPaletteButtonSize);
}

void DVNToolBar::PaintButton(wxDC& dc, int x, int y, int image, bool pressed, bool hover) {
    const wxRect r(x, y, kPaletteButtonSize, kPaletteButtonSize);
    int flags = 0;
    if (pressed) flags |= wxCONTROL_PRESSED;
    if (hover) flags |= wxCONTROL_CURRENT;
    wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
    // Callers may pass -1 for a face without a picture. A 40 pixel picture in a 47 pixel button is
    // drawn 3 pixels in.
    if (image >= 0 && image < int(images_.size()) && images_[size_t(image)].IsOk()) {
        const wxBitmap& b = images_[size_t(image)];
        dc.DrawBitmap(b, x + (kPaletteButtonSize - b.GetWidth()) / 2,
                      y + (kPaletteButtonSize - b.GetHeight()) / 2, true);
    }
}

void DVNToolBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    // The current tool is looked up at every paint, so a change of tool needs only a repaint to
    // move the pressed look.
    const int current = PalettePressedButton(buttons_);
    for (int i = 0; i < int(buttons_.size()); ++i) {
        const wxRect r = ButtonRect(i);
        const bool held = i == pressed_ && overPressed_;
        PaintButton(dc, r.x, r.y, buttons_[size_t(i)].image, i == current || held, i == hover_);
    }
}

int DVNToolBar::ButtonAt(const wxPoint& p) const {
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (ButtonRect(i).Contains(p)) return i;
    return -1;
}

void DVNToolBar::SetHover(int i) {
    // Mouse moves within one button stop here, so the tooltip and status text are set once per
    // button entered.
    if (i == hover_) return;
    hover_ = i;
    if (i >= 0) {
        wxString status, tip;
        toolTexts(buttons_[size_t(i)].tool, &status, &tip);
        SetToolTip(tip);
        if (auto* frame = wxDynamicCast(wxGetTopLevelParent(this), wxFrame))
            frame->SetStatusText(status, 0);
    } else {
        UnsetToolTip();
    }
    Refresh();
}

void DVNToolBar::OnDown(wxMouseEvent& event) {
    const int i = ButtonAt(event.GetPosition());
    // A second press is ignored while one is in progress, which includes the time a strip is open,
    // since OpenStrip keeps pressed_ set.
    if (i < 0 || pressed_ >= 0) return;
    // A press hides the tooltip: a strip opened by the hold would cover the bar and the pointer
    // leaves the bar inside the strip, where the bar hears nothing that would take it down.
    SetHover(-1);
    pressed_ = i;
    overPressed_ = true;
    // With the capture the bar still hears moves and the release when the pointer is outside it.
    if (!HasCapture()) CaptureMouse();
    const PaletteButton& b = buttons_[size_t(i)];
    if (b.dropDown) {
        const bool immediate =
            sameGroupAsCurrent(b) || (b.tool == kToolCustomButton && !ToolCustomList);
        hold_.Press(immediate);
        if (immediate) {
            if (hold_.Handle(HoldEvent::Deadline) == HoldAction::OpenStrip) {
                OpenStrip();
                // OpenStrip has finished the press and repainted by the time it returns.
                return;
            }
        } else {
            timer_.StartOnce(kPaletteHoldMs);
        }
    }
    Refresh();
}

// Leaves hold_ alone: callers have already given it the event that ends the press.
void DVNToolBar::EndPress() {
    timer_.Stop();
    if (HasCapture()) ReleaseMouse();
    pressed_ = -1;
    overPressed_ = false;
    Refresh();
}

void DVNToolBar::OnUp(wxMouseEvent& event) {
    if (pressed_ < 0) return;
    const int i = pressed_;
    const bool over = ButtonAt(event.GetPosition()) == i;
    // Copied, together with run, so that EndPress can clear the press before the command starts
    // and handlers reached from the command find no button held.
    const PaletteButton b = buttons_[size_t(i)];
    bool run = false;
    if (b.dropDown) {
        // On a drop-down button the time decides as well: a release over it after 300 ms selects
        // its tool, one after the 400 ms deadline does not.
        run = hold_.Handle(HoldEvent::Release) == HoldAction::Select;
    } else {
        run = over;
    }
    EndPress();
    if (run) PaletteRunCommand(b.command);
}

void DVNToolBar::OnMotion(wxMouseEvent& event) {
    const int at = ButtonAt(event.GetPosition());
    if (pressed_ < 0) {
        SetHover(at);
        return;
    }
    const bool over = at == pressed_;
    // Only crossings of the button's edge matter during a press; hover stays off until it ends.
    if (over == overPressed_) return;
    overPressed_ = over;
    if (buttons_[size_t(pressed_)].dropDown) {
        const HoldAction a = hold_.Handle(over ? HoldEvent::Enter : HoldEvent::Leave);
        if (a == HoldAction::Arm) timer_.StartOnce(kPaletteHoldMs);
        if (a == HoldAction::Disarm) timer_.Stop();
    }
    Refresh();
}

void DVNToolBar::OnLeaveWindow(wxMouseEvent&) {
    if (pressed_ < 0) SetHover(-1);
}

void DVNToolBar::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // Leaving first makes the release count as outside, so losing the capture resets the hold
    // without selecting a tool. There is no capture left to release here.
    hold_.Handle(HoldEvent::Leave);
    hold_.Handle(HoldEvent::Release);
    timer_.Stop();
    pressed_ = -1;
    overPressed_ = false;
    Refresh();
}

void DVNToolBar::OnTimer(wxTimerEvent&) {
    // A timer event already queued when the press ended is dropped.
    if (pressed_ < 0) return;
    if (hold_.Handle(HoldEvent::Deadline) == HoldAction::OpenStrip) {
        OpenStrip();
    } else if (hold_.Armed()) {
        timer_.StartOnce(1);  // the toolkit's timer ran early against the kernel clock
    }
}

void DVNToolBar::OpenStrip() {
    const int i = pressed_;
    // A copy, because the strip runs its own event loop, in which buttons_ may be refreshed or
    // rebuilt.
    const PaletteButton b = buttons_[size_t(i)];
    EndPress();
    // EndPress gave up the capture for the strip but also cleared the press. Setting it again
    // keeps the button drawn as held while the strip is open.
    pressed_ = i;
    overPressed_ = true;
    Refresh();
    // Paints now, before the nested loop starts.
    Update();
    const wxRect r = ButtonRect(i);
    // For the first button this is x = 2 + 47 = 49 and y = 2 + 23 = 25 in the bar: just past its
    // right edge, at half its height.
    const wxPoint anchor = ClientToScreen(wxPoint(r.GetRight() + 1, r.y + r.height / 2));
    const uint32_t flags =
        (wxGetKeyState(WXK_SHIFT) ? 1u : 0u) | (wxGetKeyState(WXK_ALT) ? 2u : 0u);
    // Without captures the lambda converts to the plain function pointer, so the bar travels as
    // user and the anchor in stripAnchor_, which must be set before the call.
    auto strip = [](int position, void* user) {
        auto* bar = static_cast<DVNToolBar*>(user);
        return ToolMenuRun(bar, bar->stripAnchor_, position, StripOrientation::Right);
    };
    stripAnchor_ = anchor;
    lastStripResult = PaletteHeldButtonOpen(b, flags, wxGetTopLevelParent(this), anchor.x, anchor.y,
                                            &DocMenuPopup, strip, this);
    pressed_ = -1;
    overPressed_ = false;
    PaletteRefreshButtons(&buttons_);
    // The pointer is where the strip let it go: the bar's hover (and its tooltip) starts from
    // there.
    SetHover(ButtonAt(ScreenToClient(wxGetMousePosition())));
    Refresh();
}

// ---- the tool strip

namespace {

// A pop-up that keeps the mouse capture while its own loop runs. Every way out goes through
// Finish, and result_ stays -1 unless a member is chosen.
class ToolStrip : public wxPopupWindow {
  public:
    ToolStrip(DVNToolBar* bar, int group, StripOrientation o)
        : wxPopupWindow(wxGetTopLevelParent(bar), wxBORDER_NONE),
          bar_(bar),
          group_(group),
          orientation_(o),
          count_(ToolboxGroupSize(group)) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &ToolStrip::OnPaint, this);
        Bind(wxEVT_MOTION, &ToolStrip::OnMotion, this);
        for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
                          wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP})
            Bind(type, &ToolStrip::OnButton, this);
        Bind(wxEVT_KEY_DOWN, &ToolStrip::OnKey, this);
        // Without the capture, clicks elsewhere would go unnoticed, so losing it closes the strip
        // with nothing chosen.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { Finish(-1); });
    }
    int Count() const { return count_; }
    int Run(const wxRect& r) {
        // At the end: the floating windows above the main window, the keyboard back.
        const ModalEnd end;
        SetSize(r);
        Show();
        Raise();
        CaptureMouse();
        SetFocus();
        ModalSketchHold hold;
        wxGUIEventLoop loop;
        // Lets Finish stop the loop. If Finish has already run while the window was being shown,
        // running_ is false and the loop is not entered.
        loop_ = &loop;
        {
            // An exit request ends the strip with nothing chosen; the loop outside carries it out.
            StripExitGuard exit([](void* self) { static_cast<ToolStrip*>(self)->Finish(-1); },
                                this);
            // The kernel keeps its tick through the idle driver while the loop runs.
            if (running_) loop.Run();
        }
        // The loop is a local object, so the pointer must not outlive this call.
        loop_ = nullptr;
        if (HasCapture()) ReleaseMouse();
        Hide();
        return result_;
    }

  private:
    void Finish(int result) {
        // The first result counts. A button press ends the strip, and the release that follows it
        // cannot change the choice.
        if (!running_) return;
        running_ = false;
        result_ = result;
        if (HasCapture()) ReleaseMouse();
        if (loop_) loop_->Exit();
    }
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        const wxSize s = GetClientSize();
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
        wxRendererNative::Get().DrawPushButton(this, dc, wxRect(0, 0, s.x, s.y), 0);
        for (int i = 1; i <= count_; ++i) {
            int x = 0, y = 0;
            ToolStripCellOrigin(i, count_, orientation_, &x, &y);
            const int t = ToolboxToolAt(group_, i, nullptr, nullptr, nullptr);
            // Members use the plain picture, so tool 5 shows image 8. The cell under the pointer
            // is drawn pressed, not highlighted.
            bar_->PaintButton(dc, x, y, t > 0 ? 2 * t - 2 : -1, i == hover_, false);
        }
    }
    // The cell under a window point.
    int CellAt(const wxPoint& p) const {
        const int edge = kToolStripFrame + kToolStripInset;
        // The edge is 6 pixels, so window point (60, 30) becomes (54, 24), which is member 2 in a
        // row to the right.
        return ToolStripHitIndex(p.x - edge, p.y - edge, count_, orientation_);
    }
    void OnMotion(wxMouseEvent& e) {
        const int i = CellAt(e.GetPosition());
        if (i != hover_) {
            hover_ = i;
            Refresh();
        }
    }
    void OnButton(wxMouseEvent& e) {
        // Taken from the event itself, as the pointer may not have moved since the strip opened.
        // Releasing the button held since the bar was pressed also lands here: over a member it
        // chooses it, elsewhere it gives -1.
        hover_ = CellAt(e.GetPosition());
        Finish(hover_);
    }
    void OnKey(wxKeyEvent& e) { Finish(ToolStripKeyResult(e.GetKeyCode() == WXK_ESCAPE, hover_)); }

    DVNToolBar* bar_;
    int group_;
    StripOrientation orientation_;
    int count_;
    int hover_ = -1;  // the member under the pointer; none until it moves over one
    int result_ = -1;
    bool running_ = true;
    wxGUIEventLoop* loop_ = nullptr;
};

}  // namespace

int ToolMenuRun(DVNToolBar* bar, const wxPoint& anchor, int group, StripOrientation o) {
    auto* strip = new ToolStrip(bar, group, o);
    const int display = wxDisplay::GetFromPoint(anchor);
    // An anchor on no display falls back to display 0, so there is a work area to lay the strip
    // out in.
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const StripRect r = ToolStripLayout(anchor.x, anchor.y, strip->Count(), o,
                                        StripRect{area.x, area.y, area.width, area.height});
    const int result = strip->Run(wxRect(r.x, r.y, r.width, r.height));
    // The result is already copied, and the strip must not be touched after this.
    strip->Destroy();
    return result;
}
