// The tool palette bar on screen: a button per root entry with its picture, the current tool
// pressed, clicks selecting tools, press-and-hold opening a group's strip, and the palette row;
// the marker tool used on segments the palette drew, and drawing freehand ink with it by mouse and
// by pen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/appcmd.h"
#include "app/cursors.h"
#include "app/docview.h"
#include "app/ink.h"
#include "app/palettebar.h"
#include "app/shellapp.h"
#include "docfile/prefs.h"
#include "draw/picture.h"
#include "draw/viewpaint.h"
#include "geometry/anglemark.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/segmark.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tools/activity.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/trace.h"
#include "tools/track.h"

namespace {

// A window's client area as the screen shows it.
wxImage capture(wxWindow* w, wxPoint origin = wxPoint(0, 0), wxSize size = wxDefaultSize) {
    return ShellWindowCapture(w, origin, size);
}

wxImage picture(int tool) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const EmbeddedFile* f = PaletteToolPicture(tool);
    wxMemoryInputStream in(f->data, f->size);
    return wxImage(in, wxBITMAP_TYPE_PNG);
}

// The share of the picture's opaque pixels that the screen shows in their colour, with the picture
// centred in the cell at (x, y) of the capture.
double match(const wxImage& screen, int x, int y, const wxImage& pic) {
    const int ox = x + (kPaletteButtonSize - pic.GetWidth()) / 2;
    const int oy = y + (kPaletteButtonSize - pic.GetHeight()) / 2;
    int opaque = 0, same = 0;
    for (int py = 0; py < pic.GetHeight(); ++py) {
        for (int px = 0; px < pic.GetWidth(); ++px) {
            if (pic.HasAlpha() && pic.GetAlpha(px, py) < 255) continue;
            ++opaque;
            const int sx = ox + px, sy = oy + py;
            if (sx < 0 || sy < 0 || sx >= screen.GetWidth() || sy >= screen.GetHeight()) continue;
            const int d = std::abs(screen.GetRed(sx, sy) - pic.GetRed(px, py)) +
                          std::abs(screen.GetGreen(sx, sy) - pic.GetGreen(px, py)) +
                          std::abs(screen.GetBlue(sx, sy) - pic.GetBlue(px, py));
            if (d <= 30) ++same;
        }
    }
    return opaque ? double(same) / opaque : 0;
}

// How many pixels of two equally sized regions differ.
int differing(const wxImage& a, const wxImage& b) {
    int n = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
                ++n;
    return n;
}

// The palette bar of the program that runs.
class PaletteBarUi : public ShellFixture {
  protected:
    void TearDown() override {
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    // Runs until the bar shows its buttons.
    bool WaitForBar() {
        return ShellRunUntil(
            [this] {
                return Bar() && Bar()->IsShownOnScreen() && Bar()->GetClientSize().y > 400 &&
                       !Bar()->Buttons().empty();
            },
            5000);
    }
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app_->MainFrame()); }
    DVNToolBar* Bar() const { return Frame() ? Frame()->Palette() : nullptr; }
    wxPoint Centre(int button) {
        const wxRect r = Bar()->ButtonRect(button);
        return Bar()->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }
    int ButtonOfTool(int tool) {
        for (size_t i = 0; i < Bar()->Buttons().size(); ++i)
            if (Bar()->Buttons()[i].tool == tool) return int(i);
        return -1;
    }
    // The real pointer moved onto the button and clicked there.
    void ClickButton(int button) {
        wxUIActionSimulator sim;
        sim.MouseMove(Centre(button));
        Settle(100);
        sim.MouseClick();
    }
};

class ShellPaletteUi : public PaletteBarUi {
  protected:
    void SetUp() override {
        PaletteBarUi::SetUp();
        ASSERT_TRUE(WaitForBar());
        app_->MainFrame()->Raise();
        Settle(300);
    }
};

TEST_F(ShellPaletteUi, AButtonPerRootEntryWithItsPictureAndTheCurrentOnePressed) {
    DVNToolBar* bar = Bar();
    wxUIActionSimulator sim;
    sim.MouseMove(bar->ClientToScreen(wxPoint(300, 300)));
    Settle(200);
    // At the window's left edge.
    EXPECT_EQ(bar->GetPosition().x, 0);
    EXPECT_EQ(bar->GetSize().x, DVNToolBar::BarWidth());
    const std::vector<PaletteButton>& buttons = bar->Buttons();
    ASSERT_EQ(buttons.size(), size_t(ToolboxGroupSize(0)));
    const wxImage shot = capture(bar);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const wxRect r = bar->ButtonRect(int(i));
        EXPECT_GT(match(shot, r.x, r.y, picture(buttons[i].tool)), 0.9) << "button " << i;
    }
    // The current tool's face differs from another button's face (corners, outside the picture).
    const int current = PalettePressedButton(buttons);
    ASSERT_GE(current, 0);
    auto face = [&](int i) {
        const wxRect r = bar->ButtonRect(i);
        return shot.GetSubImage(wxRect(r.x, r.y, r.width, 3));
    };
    for (int i = 0; i < int(buttons.size()); ++i) {
        if (i == current) continue;
        EXPECT_GT(differing(face(current), face(i)), 10) << "button " << i;
    }
}

TEST_F(ShellPaletteUi, AClickOnTheCompassMakesItCurrent) {
    const int compass = ButtonOfTool(5);
    ASSERT_GE(compass, 0);
    ClickButton(compass);
    ASSERT_TRUE(ShellRunUntil([] { return ToolCurrentId == 5; }, 2000));
    EXPECT_EQ(KernelCursorCode, 8);
    Settle(200);
    EXPECT_EQ(PalettePressedButton(Bar()->Buttons()), compass);
    // The compass's face is now the pressed one: it differs from the point tool's.
    const wxImage shot = capture(Bar());
    const wxRect a = Bar()->ButtonRect(compass), b = Bar()->ButtonRect(ButtonOfTool(4));
    EXPECT_GT(differing(shot.GetSubImage(wxRect(a.x, a.y, a.width, 3)),
                        shot.GetSubImage(wxRect(b.x, b.y, b.width, 3))),
              10);
}

TEST_F(ShellPaletteUi, HoldingTheStraightObjectsButtonOpensItsStrip) {
    const int straight = ButtonOfTool(6);
    ASSERT_GE(straight, 0);
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(straight));
    Settle(100);
    // The strip opens after the hold: the group's three members right of the button, each once.
    const wxRect r = Bar()->ButtonRect(straight);
    const wxPoint right = Bar()->ClientToScreen(wxPoint(r.GetRight() + 1, r.y + r.height / 2));
    bool open = false;
    // The release happens while the strip's loop runs: it is scheduled on a timer first.
    const int edge = kToolStripFrame + kToolStripInset;
    int stripTop = 0;
    wxImage seen;
    bool stripOwnWindow = false;
    const StripRect layout = ToolStripLayout(right.x, right.y, 3, StripOrientation::Right,
                                             StripRect{0, 0, 10000, 10000});
    stripTop = layout.y;
    const wxPoint third(layout.x + edge + 2 * kPaletteButtonSize + kPaletteButtonSize / 2,
                        stripTop + edge + kPaletteButtonSize / 2);
    wxTimer* t = new wxTimer;
    t->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The strip is a pop-up of its own: its pixels are read through its window.
        // (The strip is destroyed when it closes: only what it showed is kept.)
        if (wxWindow* w = wxFindWindowAtPoint(third)) {
            stripOwnWindow = wxGetTopLevelParent(w) != Frame();
            seen = capture(w);
        }
        open = true;
        wxUIActionSimulator s;
        s.MouseMove(third);
        wxMilliSleep(50);
        wxYield();
        s.MouseUp();
    });
    wxTimer* e = new wxTimer;
    wxWindow* earlyWindow = nullptr;
    e->Bind(wxEVT_TIMER, [&](wxTimerEvent&) { earlyWindow = wxFindWindowAtPoint(third); });
    sim.MouseDown();
    e->StartOnce(250);
    t->StartOnce(700);
    ASSERT_TRUE(ShellRunUntil([&] { return open && ToolCurrentId == 8; }, 4000));
    delete t;
    delete e;
    EXPECT_TRUE(stripOwnWindow) << "the strip is a window of its own";
    ASSERT_TRUE(seen.IsOk());
    ASSERT_NE(earlyWindow, nullptr);
    EXPECT_EQ(wxGetTopLevelParent(earlyWindow), Frame())
        << "the strip opened before the hold ended";
    Settle(300);
    // Each cell of the strip shows its tool's picture, and the strip holds just the members.
    const int tools[3] = {6, 7, 8};
    for (int i = 0; i < 3; ++i) {
        const int x = edge + i * kPaletteButtonSize;
        const int y = edge;
        EXPECT_GT(match(seen, x, y, picture(tools[i])), 0.8) << "cell " << i;
    }
    EXPECT_EQ(seen.GetWidth(), layout.width);
    EXPECT_EQ(Bar()->lastStripResult, 3);
    EXPECT_EQ(Bar()->Buttons()[size_t(straight)].tool, 8);
    EXPECT_EQ(Bar()->Buttons()[size_t(straight)].image, 15);
    // Releasing outside the strip changes nothing.
    sim.MouseMove(Centre(straight));
    Settle(100);
    sim.MouseDown();
    bool released = false;
    wxTimer* u = new wxTimer;
    u->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxUIActionSimulator s;
        s.MouseMove(third + wxPoint(0, 200));
        wxMilliSleep(50);
        wxYield();
        s.MouseUp();
        released = true;
    });
    u->StartOnce(700);
    ASSERT_TRUE(ShellRunUntil([&] { return released && Bar()->lastStripResult == -1; }, 4000));
    delete u;
    EXPECT_EQ(ToolCurrentId, 8);
}

TEST_F(ShellPaletteUi, ThePaletteRowHidesTheBar) {
    MenuFlushUpdates();
    // The row whose state handler is the palette's (5) runs execute 38.
    int paletteItem = -1;
    for (int i = 0; i < kMenuItemCap; ++i) {
        const MenuItem* it = MenuItemAt(i);
        if (it && MenuRowTable[it->row].handler == 5) paletteItem = i;
    }
    ASSERT_GE(paletteItem, 0);
    char16_t before[256];
    MenuItemText(paletteItem, before, 256);
    UiRunKernelCommand(paletteItem);
    Settle();
    EXPECT_FALSE(Bar()->IsShown());
    MenuFlushUpdates();
    char16_t after[256];
    MenuItemText(paletteItem, after, 256);
    EXPECT_NE(std::u16string(before), std::u16string(after));
    UiRunKernelCommand(paletteItem);
    Settle();
    EXPECT_TRUE(Bar()->IsShown());
}

}  // namespace

namespace {

TEST_F(ShellPaletteUi, ThePointToolAndTwoClicksInTheViewMakeTwoPoints) {
    wxDocManager* m = app_->DocManager();
    ASSERT_FALSE(m->GetDocuments().IsEmpty());
    auto* doc = dynamic_cast<CDVNAppDoc*>(
        static_cast<wxDocument*>(m->GetDocuments().GetFirst()->GetData()));
    ASSERT_TRUE(doc && !doc->Views().empty());
    CDVNView* view = doc->Views().front();
    auto points = [&] {
        int n = 0;
        for (GObj* o = doc->Front()->firstObject; o; o = o->listNext)
            if (o->genus == kGenusPoint) ++n;
        return n;
    };
    const int before = points();
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(ButtonOfTool(4)));
    Settle(100);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([] { return ToolCurrentId == 4; }, 2000));
    for (const wxPoint p : {wxPoint(120, 100), wxPoint(260, 180)}) {
        sim.MouseMove(view->canvas->ClientToScreen(p));
        Settle(100);
        sim.MouseClick();
        Settle(200);
    }
    EXPECT_TRUE(ShellRunUntil([&] { return points() == before + 2; }, 3000));
}

// The marker tool in the real window, on segments drawn with the palette. The probes read the
// view's back buffer, which the window shows.
class MarkerUi : public ShellPaletteUi {
  protected:
    void Choose(int tool) {
        wxUIActionSimulator sim;
        sim.MouseMove(Centre(ButtonOfTool(tool)));
        Settle(100);
        sim.MouseClick();
        ASSERT_TRUE(ShellRunUntil([tool] { return ToolCurrentId == tool; }, 2000));
    }
    void ClickAt(CDVNView* view, wxPoint p) {
        wxUIActionSimulator sim;
        sim.MouseMove(view->canvas->ClientToScreen(p));
        Settle(100);
        sim.MouseClick();
        Settle(300);
    }
    static int Count(SketchRecord* s, int objClass) {
        int n = 0;
        for (GObj* o = s->firstObject; o; o = o->listNext) n += o->objClass == objClass;
        return n;
    }
    static GObj* OfClass(SketchRecord* s, int objClass) {
        for (GObj* o = s->firstObject; o; o = o->listNext)
            if (o->objClass == objClass) return o;
        return nullptr;
    }
    static bool Near(CDVNView* view, int x, int y, COLORREF c, int tolerance) {
        const COLORREF seen = plattest::RgbAt(plattest::ViewOf(view->core.port.backDC), x, y);
        return std::abs(int(GetRValue(seen)) - int(GetRValue(c))) +
                   std::abs(int(GetGValue(seen)) - int(GetGValue(c))) +
                   std::abs(int(GetBValue(seen)) - int(GetBValue(c))) <=
               tolerance;
    }
    // Pixels of the row y from x0 to x1 in the colour (the selection box and the segment are not).
    static int Inked(CDVNView* view, int y, int x0, int x1, COLORREF colour) {
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += Near(view, x, y, colour, 60);
        return n;
    }
};

TEST_F(MarkerUi, TicksOnASegmentAndARingInAnAngleThatUndoRemoves) {
    ASSERT_TRUE(FocusFirstView());
    CDVNView* view = View();
    SketchRecord* sketch = Doc()->Front();
    const COLORREF background = sketch->settings.colours[kColourBackground];
    const COLORREF marks = sketch->settings.colours[kColourMarks];
    // A at (150, 250): A-B to the right, A-C up.
    Choose(6);
    for (const wxPoint p :
         {wxPoint(150, 250), wxPoint(400, 250), wxPoint(150, 250), wxPoint(150, 60)})
        ClickAt(view, p);
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassStraight) == 2; }, 3000));
    ASSERT_EQ(Count(sketch, kClassPoint), 3);
    Choose(kToolMarker);

    // A click on A-B: ticks across it at the click, none beside them.
    ClickAt(view, wxPoint(300, 250));
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassSegmentMark) == 1; }, 2000));
    GObj* mark = OfClass(sketch, kClassSegmentMark);
    const COLORREF ink = mark->colour & 0xFFFFFF;
    Settle(200);
    const int oneTick = Inked(view, 254, 290, 310, ink);
    EXPECT_GE(oneTick, 1);
    EXPECT_GE(Inked(view, 246, 290, 310, ink), 1);
    EXPECT_EQ(Inked(view, 254, 280, 289, ink) + Inked(view, 254, 311, 320, ink), 0);
    EXPECT_TRUE(Near(view, 314, 254, background, 24));
    EXPECT_TRUE(Near(view, 300, 266, background, 24));
    // A second click on the mark: a second tick.
    ClickAt(view, wxPoint(300, 250));
    EXPECT_EQ(reinterpret_cast<SegmentMark*>(mark)->ticks, 2);
    EXPECT_GT(Inked(view, 254, 290, 310, ink), oneTick);
    EXPECT_EQ(Count(sketch, kClassSegmentMark), 1);

    // A drag from A 50 pixels into the angle: an angle mark, drawn in the marks' colour.
    wxUIActionSimulator sim;
    sim.MouseMove(view->canvas->ClientToScreen(wxPoint(150, 250)));
    Settle(100);
    sim.MouseDown();
    Settle(100);
    for (int i = 1; i <= 5; ++i) {
        sim.MouseMove(view->canvas->ClientToScreen(wxPoint(150 + 7 * i, 250 - 7 * i)));
        Settle(60);
    }
    sim.MouseUp();
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassAngleMark) == 1; }, 2000));
    EXPECT_EQ(Count(sketch, kClassPoint), 3);
    Settle(200);
    const double r = reinterpret_cast<AngleMark*>(OfClass(sketch, kClassAngleMark))->baseRadius;
    // The mark's outer corner (a right angle's square) lies on the bisector at r.
    const int rx = int(std::lround(150 + r / std::sqrt(2.0)));
    const int ry = int(std::lround(250 - r / std::sqrt(2.0)));
    auto ringSeen = [&] {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (Near(view, rx + dx, ry + dy, marks, 90)) return true;
        return false;
    };
    const int inside = int(std::lround(r * 0.4));
    EXPECT_TRUE(ringSeen());
    EXPECT_FALSE(Near(view, 150 + inside, 250 - inside, background, 6));

    // Undo takes the angle mark away: background again.
    view->canvas->SetFocus();
    sim.Char('z', wxMOD_CONTROL);
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassAngleMark) == 0; }, 2000));
    Settle(300);
    EXPECT_FALSE(ringSeen());
    EXPECT_TRUE(Near(view, 150 + inside, 250 - inside, background, 6));
}

// Freehand ink with the marker tool in the real window, the ink blue on the page.
class InkUi : public MarkerUi {
  protected:
    void SetUp() override {
        MarkerUi::SetUp();
        savedPrefs_ = KernelPrefs;
        KernelPrefs.markerWidth = 1;
        KernelPrefs.markerInk = 0;
    }
    void TearDown() override {
        KernelPrefs = savedPrefs_;
        MarkerUi::TearDown();
    }
    // Ready to draw: the view focused, the ink blue, the marker chosen in the palette.
    bool Ready() {
        if (!FocusFirstView()) return false;
        Doc()->Front()->settings.colours[PicColourCategory(nullptr)] = kBlue;
        Choose(kToolMarker);
        return ToolCurrentId == kToolMarker;
    }
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    // Pixels of the column x from y0 to y1 in the ink's colour.
    static int Column(CDVNView* view, int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y) n += Near(view, x, y, kBlue, 60);
        return n;
    }
    static constexpr COLORREF kBlue = RGB(0, 0, 255);
    KernelPrefsRecord savedPrefs_{};
};

TEST_F(InkUi, ADragShowsTheStrokeThatBecomesAPictureUndoRemoves) {
    ASSERT_TRUE(Ready());
    CDVNView* view = View();
    SketchRecord* sketch = Doc()->Front();
    const COLORREF background = sketch->settings.colours[kColourBackground];
    wxUIActionSimulator sim;
    sim.MouseMove(Screen(wxPoint(100, 150)));
    Settle(100);
    sim.MouseDown();
    Settle(100);
    for (int x = 120; x <= 300; x += 20) {
        sim.MouseMove(Screen(wxPoint(x, 150 + (x - 100) / 10)));
        Settle(40);
    }
    // Drawn while the button is down.
    EXPECT_TRUE(ShellRunUntil([&] { return Inked(view, 155, 140, 160, kBlue) >= 15; }, 2000));
    EXPECT_TRUE(Trace.collecting);
    sim.MouseUp();
    Settle(200);
    // Released: still shown, the drawing pending until it ends.
    EXPECT_EQ(Count(sketch, kClassPicture), 0);
    EXPECT_GE(Inked(view, 155, 140, 160, kBlue), 15);
    EXPECT_TRUE(ActivityWord & kActivityInkStroke);
    view->canvas->SetFocus();
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassPicture) == 1; }, 2000));
    EXPECT_EQ(ActivityWord & kActivityInkStroke, 0u);
    EXPECT_LT(view->core.layers[kLayerSlotInk].dirtyWidth, 1);  // the ink layer is clear
    Settle(200);
    // The picture shows the stroke where it was drawn, and nothing above or below it.
    EXPECT_GE(Inked(view, 155, 140, 160, kBlue), 15);
    EXPECT_GE(Column(view, 200, 140, 180), 2);
    EXPECT_EQ(Column(view, 200, 120, 150), 0);
    EXPECT_EQ(Column(view, 200, 170, 190), 0);
    // Undo takes it away.
    sim.Char('z', wxMOD_CONTROL);
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassPicture) == 0; }, 2000));
    Settle(300);
    EXPECT_EQ(Inked(view, 155, 140, 160, kBlue), 0);
    EXPECT_TRUE(Near(view, 200, 160, background, 6));
}

TEST_F(InkUi, AClickLeavesADotAndEscapeMidDragEndsTheStroke) {
    ASSERT_TRUE(Ready());
    CDVNView* view = View();
    SketchRecord* sketch = Doc()->Front();
    wxUIActionSimulator sim;
    ClickAt(view, wxPoint(200, 250));
    EXPECT_TRUE(ShellRunUntil([&] { return Near(view, 200, 250, kBlue, 90); }, 2000));
    EXPECT_FALSE(Near(view, 205, 250, kBlue, 90));
    // Escape in the middle of a second drag ends the drawing: both in one picture.
    sim.MouseMove(Screen(wxPoint(100, 320)));
    Settle(100);
    sim.MouseDown();
    Settle(100);
    for (int x = 120; x <= 240; x += 20) {
        sim.MouseMove(Screen(wxPoint(x, 320)));
        Settle(40);
    }
    view->canvas->SetFocus();
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassPicture) == 1; }, 2000));
    EXPECT_FALSE(Trace.collecting);
    sim.MouseMove(Screen(wxPoint(300, 320)));
    Settle(60);
    sim.MouseUp();
    Settle(300);
    EXPECT_EQ(Count(sketch, kClassPicture), 1);
    EXPECT_EQ(ActivityWord & kActivityInkStroke, 0u);
    EXPECT_GE(Inked(view, 320, 130, 230, kBlue), 60);
    EXPECT_EQ(Inked(view, 320, 262, 290, kBlue), 0);  // nothing after Escape
    EXPECT_TRUE(Near(view, 200, 250, kBlue, 90));     // the dot, now the picture's
}

// A pen for the glue: a device whose source is a pen, announced to the display's seat, with the
// pointer's second axis read as its pressure while the test runs (no tablet exists under Xvfb).
class TestPen {
  public:
    explicit TestPen(GtkWidget* widget) : widget_(widget) {
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        pointer_ = gdk_seat_get_pointer(seat);
        // A device of the display's own device type, whose source is a pen.
        pen_ = GDK_DEVICE(g_object_new(G_OBJECT_TYPE(pointer_), "name", "Test pen", "type",
                                       GDK_DEVICE_TYPE_SLAVE, "input-source", GDK_SOURCE_PEN,
                                       "input-mode", GDK_MODE_SCREEN, "has-cursor", FALSE,
                                       "display", display, "device-id", 4242, nullptr));
        savedUse_ = gdk_device_get_axis_use(pointer_, 1);
        gdk_device_set_axis_use(pointer_, 1, GDK_AXIS_PRESSURE);
        g_signal_emit_by_name(seat, "device-added", pen_);
    }
    ~TestPen() {
        gdk_device_set_axis_use(pointer_, 1, savedUse_);
        g_object_unref(pen_);
    }
    // Gives the widget a pen event at client (x, y) with the pressure, as GTK would.
    void Send(GdkEventType type, double x, double y, double pressure) {
        GdkEvent* e = gdk_event_new(type);
        GdkWindow* window = gtk_widget_get_window(widget_);
        auto* axes = static_cast<double*>(g_malloc0(2 * sizeof(double)));
        axes[0] = x;
        axes[1] = pressure;
        if (type == GDK_MOTION_NOTIFY) {
            e->motion.window = GDK_WINDOW(g_object_ref(window));
            e->motion.x = x;
            e->motion.y = y;
            e->motion.axes = axes;
            e->motion.state = GDK_BUTTON1_MASK;
        } else {
            e->button.window = GDK_WINDOW(g_object_ref(window));
            e->button.x = x;
            e->button.y = y;
            e->button.axes = axes;
            e->button.button = 1;
            e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        }
        gdk_event_set_device(e, pointer_);
        gdk_event_set_source_device(e, pen_);
        gtk_widget_event(widget_, e);
        gdk_event_free(e);
    }

  private:
    GtkWidget* widget_;
    GdkDevice* pen_;
    GdkDevice* pointer_;
    GdkAxisUse savedUse_;
};

TEST_F(InkUi, APensPressureSetsTheStrokesWidth) {
    KernelPrefs.markerInk = 2;  // automatic: the width follows a pen that reports pressure
    ASSERT_TRUE(Ready());
    CDVNView* view = View();
    SketchRecord* sketch = Doc()->Front();
    GtkWidget* widget = view->canvas->GetHandle();
    TestPen pen(widget);
    ASSERT_NE(view->core.ink, nullptr);
    // Light at the left, heavy at the right.
    pen.Send(GDK_BUTTON_PRESS, 100, 200, 0.2);
    for (int x = 110; x <= 400; x += 10) {
        pen.Send(GDK_MOTION_NOTIFY, x, 200, 0.2 + 0.8 * (x - 100) / 300.0);
        Settle(10);
    }
    pen.Send(GDK_BUTTON_RELEASE, 400, 200, 1.0);
    Settle(300);
    EXPECT_EQ(Trace.pressureMode, 1);
    const int thin = Column(view, 130, 185, 215), thick = Column(view, 370, 185, 215);
    EXPECT_GE(thick, 3);
    EXPECT_GE(thick, thin + 2) << thin << " " << thick;
    view->canvas->SetFocus();
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Count(sketch, kClassPicture) == 1; }, 2000));
    Settle(200);
    EXPECT_NEAR(Column(view, 370, 185, 215), thick, 1);
    // The packets all went into the stroke: nothing is left behind in the buffer.
    EXPECT_EQ(view->core.ink->count, 0);
}

}  // namespace

namespace {

// A program as it starts for a user: with its splash.
class FirstGestureUi : public PaletteBarUi {
  protected:
    bool StartsWithSplash() const override { return true; }
};

// In a freshly started program, its splash up and nothing raised or focused by the test: the
// compass chosen on the palette with the real pointer and, 0.3 s later, a drag in the view make a
// circle. Ten starts.
TEST_F(FirstGestureUi, TheFirstDragAfterChoosingAToolMakesItsObject) {
    constexpr int kStarts = 10;
    for (int start = 0; start < kStarts; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        if (start > 0) Restart({});
        ASSERT_TRUE(WaitForView());
        ASSERT_TRUE(WaitForBar());
        CDVNView* view = View();
        const auto circles = [view] {
            int n = 0;
            for (GObj* o = view->Doc()->Front()->firstObject; o; o = o->listNext)
                n += o->objClass == kClassCircle;
            return n;
        };
        ASSERT_EQ(circles(), 0);
        const int compass = ButtonOfTool(5);
        ASSERT_GE(compass, 0);
        ClickButton(compass);
        Settle(300);
        wxUIActionSimulator sim;
        const wxPoint from = view->canvas->ClientToScreen(wxPoint(220, 200));
        sim.MouseMove(from);
        Settle(30);
        sim.MouseDown();
        for (int i = 1; i <= 8; ++i) {
            Settle(30);
            sim.MouseMove(from + wxPoint(8 * i, 3 * i));
        }
        Settle(30);
        sim.MouseUp();
        // The circle drawn while the gesture runs is tentative: the release ends the gesture and
        // keeps it, with its undo step.
        EXPECT_TRUE(ShellRunUntil(
            [&] {
                return circles() == 1 && ToolTrack.state == kTrackStateIdle &&
                       !ToolTrack.pressActive && view->Doc()->Front()->undoTop;
            },
            2000))
            << "tool " << ToolCurrentId << ", tracking state " << ToolTrack.state << ", "
            << circles() << " circles";
    }
}

}  // namespace
