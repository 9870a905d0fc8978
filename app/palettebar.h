// The tool palette bar at the main window's left edge: one custom-drawn button per root entry of
// the palette layout (the theme draws the faces: normal, hover, pressed for the current tool and
// while held), press-and-hold on drop-down buttons opening the group's tool strip, tooltips and
// status help. The rules are app/palette.h's; this is their toolkit side.
#pragma once

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <vector>

#include "app/palette.h"

class DVNToolBar : public wxWindow {
  public:
    explicit DVNToolBar(wxWindow* parent);
    ~DVNToolBar() override;

    // Rebuilds the buttons from the installed layout and repaints.
    void BuildButtons();
    // The refresh of message 1046, coalesced: the current tool's group button, then a repaint.
    void PostRefresh();
    const std::vector<PaletteButton>& Buttons() const { return buttons_; }
    // The button rectangle of index i, in the bar's client coordinates.
    wxRect ButtonRect(int i) const;
    // The bar's width.
    static int BarWidth();
    // Paints one palette-style button with image 2t - 2 of tool t (or 2t - 1 with arrow) at x, y.
    void PaintButton(wxDC& dc, int x, int y, int image, bool pressed, bool hover);
    // The index a strip last returned (-2 before any), for tests.
    int lastStripResult = -2;

  private:
    void OnPaint(wxPaintEvent& event);
    void OnDown(wxMouseEvent& event);
    void OnUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnTimer(wxTimerEvent& event);
    int ButtonAt(const wxPoint& p) const;
    void SetHover(int i);
    void EndPress();
    void OpenStrip();
    void LoadImages();

    std::vector<PaletteButton> buttons_;
    std::vector<wxBitmap> images_;  // index 2t - 2 and 2t - 1
    int hover_ = -1;
    int pressed_ = -1;  // the button under a press
    bool overPressed_ = false;
    PaletteHold hold_;
    wxTimer timer_;
    bool refreshPending_ = false;
    wxPoint stripAnchor_;  // where the strip being opened goes
};

// The tool strip of a group beside the bar, each member once: returns n for its n-th member, -1 for
// none (a release outside, Escape, or an exit request).
int ToolMenuRun(DVNToolBar* bar, const wxPoint& anchor, int group, StripOrientation orientation);
