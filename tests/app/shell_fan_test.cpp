// The fan in the real window: one free point P and spokes, each a free point F, the segment PF,
// its midpoint M and the circle about M through F. A drag of P that rests costs nothing.
#include <gtest/gtest.h>
#include <time.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/shellapp.h"
#include "bench/fan_scene.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi_host.h"
#include "tests/support/key_typing.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/step_motion.h"
#include "tools/drag.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the application's loop for ms with no timer of its own in between (a polling timer would
// spend processor time of the process).
void RunQuietly(int ms) {
    wxTimer end;
    end.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxTheApp->ExitMainLoop(); });
    end.StartOnce(ms);
    wxTheApp->MainLoop();
}

// The fan of n spokes about p on the current sketch; returns its objects other than p.
std::vector<GObj*> Fan(GObj* p, int n, double cx, double cy) {
    return fanscene::BuildSpokes(p, fanscene::Shape{cx, cy, 30, 110, 1}, n, ScenePoint, SceneMake);
}

class DragRestUi : public ShellFixture {
  protected:
    void TearDown() override {
        MotionKinds = kinds_;
        ShellFixture::TearDown();
    }
    const MotionKind* kinds_ = MotionKinds;
};

// A drag of P with 999 dependents, moved 10 pixels and held still for 3 s: no drag step, no
// recompute and no paint while it rests, and next to no processor time; a motion started elsewhere
// in the sketch meanwhile ticks, and the drag still makes no step.
TEST_F(DragRestUi, AHeldDragCostsNothingWhileMotionsElsewhereTick) {
    ASSERT_TRUE(WaitForView());
    app_->MainFrame()->Raise();
    Settle();
    CDVNView* view = View();
    SketchRecord* front = view->Doc()->Front();
    constexpr double kCx = 200, kCy = 170;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(front, &previous);
    GObj* p = ScenePoint(kCx, kCy);
    ASSERT_NE(p, nullptr);
    const std::vector<GObj*> fan = Fan(p, 333, kCx, kCy);
    GObj* elsewhere = ScenePoint(kCx + 250, kCy + 60);
    SketchUnionUpdateRect(nullptr);
    ViewPaintRefresh(1);
    SketchSetCurrent(previous, nullptr);
    Settle();

    wxUIActionSimulator sim;
    const wxPoint at = view->canvas->ClientToScreen(wxPoint(int(kCx), int(kCy)));
    sim.MouseMove(at);
    Settle(100);
    sim.MouseDown();
    Settle(100);
    for (int dx = 2; dx <= 10; dx += 2) {
        sim.MouseMove(at + wxPoint(dx, 0));
        Settle(60);
    }
    // The last point's step is made and painted.
    const bool dragged = ShellRunUntil(
        [&] { return DragState.active && std::abs(PointObjPosition(p).x - (kCx + 10)) < 1e-9; },
        10000);
    if (!dragged) {
        sim.MouseUp();
        Settle();
    }
    ASSERT_TRUE(dragged) << DragState.active << " " << PointObjPosition(p).x << " "
                         << PointObjPosition(p).y << " " << ToolTrack.state;
    Settle(300);
    ASSERT_TRUE(DragState.active);

    const uint32_t steps = DragState.steps;
    const uint32_t paints = ViewPaintRoadRuns;
    const uint32_t moved = front->motionSteps;
    std::vector<uint32_t> counts;
    for (GObj* obj : fan) counts.push_back(obj->recomputeCount);
    const uint64_t ticks = front->activity.tickCount;
    const double cpu0 = ProcessSeconds();
    RunQuietly(3000);
    const double cpu = ProcessSeconds() - cpu0;
    EXPECT_EQ(DragState.steps, steps);
    EXPECT_EQ(ViewPaintRoadRuns, paints);
    EXPECT_EQ(front->motionSteps, moved);
    for (size_t i = 0; i < fan.size(); ++i) ASSERT_EQ(fan[i]->recomputeCount, counts[i]) << i;
    EXPECT_LT(cpu, 0.050);
    // The resting drag lets the tick stop.
    EXPECT_EQ(front->activity.tickCount, ticks);
    EXPECT_FALSE(front->activity.task.installed);

    // A motion of a point the fan does not hang on.
    SketchSetCurrent(front, &previous);
    int newObjects = 0;
    // The program's motion kinds are not built yet: a test kind moves the point.
    MotionKinds = steptest::kRightKinds;
    ASSERT_EQ(MotionStart(nullptr, MotionNew(0, elsewhere, nullptr, 0, 1), &newObjects), 0);
    SketchSetCurrent(previous, nullptr);
    const GeomPoint start = PointObjPosition(elsewhere);
    const uint32_t movedBefore = front->motionSteps;
    RunQuietly(1000);
    const GeomPoint now = PointObjPosition(elsewhere);
    EXPECT_TRUE(now.x != start.x || now.y != start.y);
    EXPECT_GT(front->motionSteps, movedBefore + 10);
    EXPECT_EQ(DragState.steps, steps);
    for (size_t i = 0; i < fan.size(); ++i) ASSERT_EQ(fan[i]->recomputeCount, counts[i]) << i;

    sim.MouseUp();
    Settle();
    EXPECT_FALSE(DragState.active);
    SketchSetCurrent(front, &previous);
    MotionStopAll(0);
    SketchSetCurrent(previous, nullptr);
    MarkDocumentSaved();
}

// The program started with a document of 10,001 objects on its command line: the fan of 2,500
// spokes about (400, 300), its ends 60 to 280 pixels away, vertically squashed by 0.75.
constexpr fanscene::Shape kLargeFan = {400, 300, 60, 220, 0.75};
constexpr int kLargeSpokes = 2500;

class OpenLargeUi : public ShellFixture {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dvfanuiXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/lepeza.dvn";
        ASSERT_EQ(StreamTableInit(), 0);
        PrefFillDefaults(&KernelPrefs, 1);
        ASSERT_EQ(
            fanscene::SaveDocument(path_, kLargeFan, kLargeSpokes, 800, 600, ScenePoint, SceneMake),
            0);
        // The view may paint its page as the start opens it, before the test's body runs.
        paintsAtStart_ = ViewPaintRoadRuns;
        ShellFixture::SetUp();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::vector<std::string> Arguments() override { return {path_}; }

    // The open document of the file, or null.
    CDVNAppDoc* LargeDoc() const {
        wxDocManager* m = app_ ? app_->DocManager() : nullptr;
        if (!m) return nullptr;
        for (wxList::compatibility_iterator node = m->GetDocuments().GetFirst(); node;
             node = node->GetNext()) {
            auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
            if (doc && doc->GetFilename().utf8_string() == path_) return doc;
        }
        return nullptr;
    }

    std::string folder_, path_;
    uint32_t paintsAtStart_ = 0;  // the view's paints before the start
};

// A dialog of the program's own (a message box, an alert) on screen.
bool DialogShown() {
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node;
         node = node->GetNext())
        if (dynamic_cast<wxDialog*>(node->GetData()) && node->GetData()->IsShown()) return true;
    return false;
}

TEST_F(OpenLargeUi, TheDocumentOnTheCommandLineIsDrawnWithoutComplaint) {
    ASSERT_TRUE(WaitForView());
    // The start opens the document named on its command line, with no help from the test.
    ASSERT_TRUE(ShellRunUntil([&] { return LargeDoc() != nullptr; }, 20000));
    CDVNAppDoc* doc = LargeDoc();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            const std::vector<CDVNView*> views = doc->Views();
            return !views.empty() && views.front()->core.initialised && views.front()->canvas &&
                   views.front()->canvas->IsShownOnScreen();
        },
        20000));
    Settle(500);
    EXPECT_FALSE(DialogShown());
    SketchRecord* front = doc->Front();
    ASSERT_NE(front, nullptr);
    int objects = 0;
    for (GObj* obj = front->firstObject; obj; obj = obj->listNext) ++objects;
    EXPECT_EQ(objects, 4 * kLargeSpokes + 1);
    EXPECT_GT(ViewPaintRoadRuns, paintsAtStart_);

    // Points are drawn over the lines and circles: the centre pixel of P and of spokes' ends
    // inside the view, with no other point near, is the points' fill colour.
    CDVNView* view = doc->Views().front();
    const plat::PixelView back = plattest::ViewOf(view->core.port.backDC);
    const GObj* p = front->firstObject;
    ASSERT_EQ(p->objClass, kClassPoint);
    const COLORREF fill = p->colour;
    std::vector<GeomPoint> points;  // the ends and the midpoints
    for (int i = 0; i < kLargeSpokes; ++i) {
        const GeomPoint end = fanscene::SpokeEnd(kLargeFan, i);
        points.push_back(end);
        points.push_back({(end.x + kLargeFan.cx) / 2, (end.y + kLargeFan.cy) / 2});
    }
    auto alone = [&](GeomPoint at) {
        int near = 0;
        for (const GeomPoint& q : points) near += std::hypot(q.x - at.x, q.y - at.y) < 8;
        return near == 1;
    };
    std::vector<GeomPoint> probes = {{kLargeFan.cx, kLargeFan.cy}};
    for (int i = 0; i < kLargeSpokes && probes.size() < 8; i += 7) {
        const GeomPoint end = fanscene::SpokeEnd(kLargeFan, i);
        if (end.x > 10 && end.y > 10 && end.x < back.width - 10 && end.y < back.height - 10 &&
            alone(end))
            probes.push_back(end);
    }
    ASSERT_GE(probes.size(), 5u);
    for (const GeomPoint& at : probes) {
        const int x = int(std::lround(at.x)) - view->core.geom.scrollX;
        const int y = int(std::lround(at.y)) - view->core.geom.scrollY;
        EXPECT_EQ(plattest::RgbAt(back, x, y), fill) << at.x << ", " << at.y;
    }
    MarkDocumentSaved();
    for (wxList::compatibility_iterator node = app_->DocManager()->GetDocuments().GetFirst(); node;
         node = node->GetNext())
        if (auto* d = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData())))
            d->Modify(false);
}

}  // namespace

namespace {

// The painted boxes of the objects, joined (sketch coordinates).
Rect16 PaintedBox(const std::vector<GObj*>& objs) {
    Rect16 box;
    Rect16SetEmpty(&box);
    for (GObj* obj : objs) Rect16Union(&box, &obj->bounds);
    return box;
}

class DragStepRoad : public ShellFixture {
  protected:
    // Builds the fan of n spokes about P, then drags P through the real pointer once at each pace
    // (ms between pointer events), back and forth, checking every interval between events.
    void DragAtPaces(int spokes);
};

void DragStepRoad::DragAtPaces(int spokes) {
    ASSERT_TRUE(WaitForView());
    app_->MainFrame()->Raise();
    Settle();
    CDVNView* view = View();
    ViewCore& core = view->core;
    SketchRecord* front = view->Doc()->Front();
    constexpr double kCx = 200, kCy = 170;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(front, &previous);
    GObj* p = ScenePoint(kCx, kCy);
    ASSERT_NE(p, nullptr);
    const std::vector<GObj*> fan = Fan(p, spokes, kCx, kCy);
    SketchUnionUpdateRect(nullptr);
    ViewPaintRefresh(1);
    SketchSetCurrent(previous, nullptr);
    Settle();
    // What a step of P moves: P, and each spoke's segment, midpoint and circle (its end stays).
    std::vector<GObj*> moving = {p};
    for (size_t i = 0; i < fan.size(); ++i)
        if (i % 4 != 0) moving.push_back(fan[i]);
    const RECT client = ViewClientRect(&core);
    ASSERT_EQ(core.geom.scrollX, 0);
    ASSERT_EQ(core.geom.scrollY, 0);
    // The device box a step between two painted boxes damages: both, grown by the update margin,
    // cut to the client area (the view is not scrolled and not zoomed).
    auto damaged = [&](Rect16 box, const Rect16& next) {
        Rect16Union(&box, &next);
        ViewUpdateGrow(&box, ViewUpdateMargin(ToolTrack.hitTolerance));
        return RECT{std::max<LONG>(box.left, client.left), std::max<LONG>(box.top, client.top),
                    std::min<LONG>(box.right, client.right),
                    std::min<LONG>(box.bottom, client.bottom)};
    };

    // The first change of an unsaved document puts the modified mark in the window's title, which
    // lays the frame out once: the steps measured here start from a document already marked.
    DocSetModified(view->Doc()->core.kdoc, 1);
    view->Frame()->SyncModifiedMark();
    Settle(100);

    // The window's own image: a paint copies the back buffer to the screen in one copy, never
    // through this image, which then stays as it was.
    const auto windowImage = [&] {
        plat::PixelView px;
        if (!core.port.windowDC || !plat::DcPixels(core.port.windowDC, &px) || !px.data)
            return std::string();
        return std::string(reinterpret_cast<const char*>(px.data),
                           size_t(px.stride) * size_t(px.height));
    };

    wxUIActionSimulator sim;
    constexpr int kMoves = 24;
    const int paces[] = {10, 20, 50, 100};
    for (int pace = 0; pace < 4; ++pace) {
        const std::string image0 = windowImage();
        const int gapMs = paces[pace];
        SCOPED_TRACE(testing::Message() << spokes << " spokes, " << gapMs << " ms apart");
        const int sign = pace % 2 ? -1 : 1;
        const GeomPoint start = PointObjPosition(p);
        const wxPoint at = view->canvas->ClientToScreen(
            wxPoint(int(std::lround(start.x)), int(std::lround(start.y))));
        sim.MouseMove(at);
        Settle(100);
        sim.MouseDown();
        Settle(100);
        uint32_t steps = 0, checked = 0;
        for (int k = 1; k <= kMoves; ++k) {
            const uint32_t steps0 = DragState.steps, redraws0 = core.redraws, copies0 = core.copies,
                           refreshes0 = ViewPaintRefreshRedraws;
            const Rect16 before = PaintedBox(moving);
            const GeomPoint from = PointObjPosition(p);
            core.copied = RECT{0, 0, 0, 0};
            sim.MouseMove(at + wxPoint(sign * 3 * k, sign * k));
            RunQuietly(gapMs);
            const uint32_t made = DragState.steps - steps0;
            steps += made;
            SCOPED_TRACE(testing::Message() << "pointer event " << k << ", steps " << made);
            EXPECT_EQ(core.redraws - redraws0, made);
            EXPECT_EQ(core.copies - copies0, made);
            // The refresh the kernel asks for after changes goes on to the views at most twice per
            // position; its other calls return at once. A loaded machine can deliver two positions
            // within one wait.
            EXPECT_LE(ViewPaintRefreshRedraws - refreshes0, 2u * std::max(made, 1u));
            // The first step also carries the press's own changes (the selection of P).
            if (made != 1 || steps == 1) continue;
            ++checked;
            const Rect16 after = PaintedBox(moving);
            const RECT want = damaged(before, after);
            EXPECT_EQ(core.copied.left, want.left);
            EXPECT_EQ(core.copied.top, want.top);
            EXPECT_EQ(core.copied.right, want.right);
            EXPECT_EQ(core.copied.bottom, want.bottom);
            EXPECT_EQ(core.redrawn.left, want.left);
            EXPECT_EQ(core.redrawn.top, want.top);
            EXPECT_EQ(core.redrawn.right, want.right);
            EXPECT_EQ(core.redrawn.bottom, want.bottom);
            // The copied box holds P's old and new places.
            const GeomPoint to = PointObjPosition(p);
            for (const GeomPoint& q : {from, to}) {
                EXPECT_LT(core.copied.left, q.x);
                EXPECT_LT(core.copied.top, q.y);
                EXPECT_GT(core.copied.right, q.x);
                EXPECT_GT(core.copied.bottom, q.y);
            }
        }
        EXPECT_GE(steps, 1u);
        EXPECT_LE(steps, uint32_t(kMoves));
        // Each pointer position reaches the drag once.
        EXPECT_LE(DragState.points, uint32_t(kMoves));
        // At the slower paces most positions are steps of their own, their boxes checked.
        if (gapMs >= 50) {
            EXPECT_GE(checked, uint32_t(kMoves / 2));
        }
        // The drag reaches the last position, then rests.
        const GeomPoint end = {start.x + sign * 3 * kMoves, start.y + sign * kMoves};
        EXPECT_TRUE(ShellRunUntil(
            [&] {
                const GeomPoint q = PointObjPosition(p);
                return std::abs(q.x - end.x) < 1.5 && std::abs(q.y - end.y) < 1.5;
            },
            10000));
        Settle(100);
        EXPECT_EQ(windowImage(), image0) << "a paint went to the screen through the window's image";
        // What the screen shows is the back buffer, pixel for pixel.
        {
            plat::PixelView back;
            ASSERT_TRUE(plat::DcPixels(core.port.backDC, &back));
            const wxImage shot = ShellWindowCapture(view->canvas);
            int differ = 0;
            for (int y = 0; y < std::min(shot.GetHeight(), int(back.height)); ++y)
                for (int x = 0; x < std::min(shot.GetWidth(), int(back.width)); ++x) {
                    const uint32_t px =
                        reinterpret_cast<const uint32_t*>(back.data + y * back.stride)[x];
                    differ += shot.GetRed(x, y) != ((px >> 16) & 0xFF) ||
                              shot.GetGreen(x, y) != ((px >> 8) & 0xFF) ||
                              shot.GetBlue(x, y) != (px & 0xFF);
                }
            EXPECT_EQ(differ, 0) << "screen pixels that differ from the back buffer";
        }
        const uint32_t steps0 = DragState.steps, redraws0 = core.redraws, copies0 = core.copies,
                       points0 = DragState.points;
        RunQuietly(600);
        EXPECT_EQ(DragState.points, points0);
        EXPECT_EQ(DragState.steps, steps0);
        EXPECT_EQ(core.redraws, redraws0);
        EXPECT_EQ(core.copies, copies0);
        sim.MouseUp();
        Settle();
        EXPECT_FALSE(DragState.active);
    }
    MarkDocumentSaved();
}

// A drag of P through the real pointer: each pointer position gives at most one drag step, each
// step one paint through the engine and one copy to the screen of exactly what it damaged (the
// old and new painted boxes of P and what hangs on it, grown by the view's update margin); the
// resting pointer gives no step, no paint and no copy.
TEST_F(DragStepRoad, InTheFanOf33Spokes) {
    DragAtPaces(33);
}

TEST_F(DragStepRoad, InTheFanOf333Spokes) {
    DragAtPaces(333);
}

// The drawing contexts each paint event makes read the font and colours of the canvas and of the
// frames GTK draws around it: the theme is read for each at most once while the pointer drags P
// through many paints, and again once after the system's colours change; what the contexts get is
// what the theme gives.
TEST_F(DragStepRoad, PaintsReadTheCanvasThemeOnceUntilItChanges) {
    ASSERT_TRUE(WaitForView());
    app_->MainFrame()->Raise();
    Settle();
    CDVNView* view = View();
    DvnCanvas* canvas = view->canvas;
    SketchRecord* front = view->Doc()->Front();
    constexpr double kCx = 200, kCy = 170;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(front, &previous);
    GObj* p = ScenePoint(kCx, kCy);
    ASSERT_NE(p, nullptr);
    Fan(p, 33, kCx, kCy);
    SketchUnionUpdateRect(nullptr);
    ViewPaintRefresh(1);
    SketchSetCurrent(previous, nullptr);
    Settle();
    ASSERT_TRUE(canvas->IsShownOnScreen());
    auto* child = dynamic_cast<CChildFrame*>(canvas->GetParent());
    ASSERT_NE(child, nullptr);
    auto* main = dynamic_cast<CMainFrame*>(app_->MainFrame());
    ASSERT_NE(main, nullptr);
    // The theme's reads of the canvas and of the frames GTK draws around it.
    auto reads = [&] { return canvas->ThemeReads() + child->ThemeReads() + main->ThemeReads(); };
    const wxVisualAttributes theme = canvas->wxWindow::GetDefaultAttributes();
    const wxVisualAttributes childTheme = child->wxDocMDIChildFrame::GetDefaultAttributes();
    const wxVisualAttributes mainTheme = main->wxDocMDIParentFrame::GetDefaultAttributes();
    auto sameAsTheme = [&] {
        EXPECT_TRUE(canvas->GetFont() == theme.font);
        EXPECT_EQ(canvas->GetForegroundColour(), theme.colFg);
        EXPECT_EQ(canvas->GetBackgroundColour(), theme.colBg);
        EXPECT_TRUE(child->GetFont() == childTheme.font);
        EXPECT_EQ(child->GetBackgroundColour(), childTheme.colBg);
        EXPECT_TRUE(main->GetFont() == mainTheme.font);
        EXPECT_EQ(main->GetBackgroundColour(), mainTheme.colBg);
    };

    wxUIActionSimulator sim;
    const wxPoint at = canvas->ClientToScreen(wxPoint(int(kCx), int(kCy)));
    sim.MouseMove(at);
    Settle(100);
    sim.MouseDown();
    Settle(100);
    const int reads0 = reads(), paints0 = canvas->PaintCount();
    for (int k = 1; k <= 10; ++k) {
        sim.MouseMove(at + wxPoint(3 * k, k));
        RunQuietly(30);
    }
    EXPECT_TRUE(
        ShellRunUntil([&] { return std::abs(PointObjPosition(p).x - (kCx + 30)) < 1.5; }, 10000));
    Settle(100);
    EXPECT_GE(canvas->PaintCount() - paints0, 5);
    EXPECT_LE(reads() - reads0, 3);
    sameAsTheme();

    // The system's colours change (the main frame is told, and tells its children): the theme is
    // read again, once for each window.
    const int reads1 = reads(), canvasReads1 = canvas->ThemeReads(), paints1 = canvas->PaintCount();
    wxSysColourChangedEvent changed;
    changed.SetEventObject(main);
    main->GetEventHandler()->ProcessEvent(changed);
    for (int k = 9; k >= 0; --k) {
        sim.MouseMove(at + wxPoint(3 * k, k));
        RunQuietly(30);
    }
    EXPECT_TRUE(ShellRunUntil([&] { return std::abs(PointObjPosition(p).x - kCx) < 1.5; }, 10000));
    Settle(100);
    EXPECT_GE(canvas->PaintCount() - paints1, 5);
    EXPECT_EQ(canvas->ThemeReads() - canvasReads1, 1);
    EXPECT_LE(reads() - reads1, 3);
    sameAsTheme();
    sim.MouseUp();
    Settle();
    MarkDocumentSaved();
}

}  // namespace

namespace {

class IdleKeysUi : public ShellFixture {};

// With the pointer over the view, each idle pass feeds the hover with the pointer, Shift and Alt
// and gives the menus Shift: the display server is asked once per pass for all of them (the step
// after each pointer event and the driver's timer steps ask once more each). Shift pressed and
// released while the pointer rests still reaches the hover and the menus.
TEST_F(IdleKeysUi, APassAsksTheDisplayOnceAndShiftAndAltStillReachTheHover) {
    ASSERT_TRUE(WaitForView());
    app_->MainFrame()->Raise();
    Settle();
    CDVNView* view = View();
    wxUIActionSimulator sim;
    const wxPoint at = view->canvas->ClientToScreen(wxPoint(150, 120));
    sim.MouseMove(at);
    Settle(200);
    const long passes0 = app_->idlePasses, timer0 = app_->timerSteps;
    const uint32_t reads0 = AppKeyReads;
    constexpr int kMoves = 12;
    for (int k = 1; k <= kMoves; ++k) {
        sim.MouseMove(at + wxPoint(k, k % 3));
        RunQuietly(40);
    }
    const long passes = app_->idlePasses - passes0, timer = app_->timerSteps - timer0;
    EXPECT_GE(passes, kMoves);
    EXPECT_GE(AppKeyReads - reads0, uint32_t(passes));
    EXPECT_LE(AppKeyReads - reads0, uint32_t(passes + kMoves + timer));

    const wxPoint rest = at + wxPoint(12, 0);
    sim.MouseMove(rest);
    Settle(200);
    auto shiftSeen = [] {
        return MenuShiftHeld == 1 && (ToolTrack.lastModifiers & kModShift) == kModShift;
    };
    auto shiftGone = [] {
        return MenuShiftHeld == 0 && (ToolTrack.lastModifiers & kModShift) == 0;
    };
    ASSERT_TRUE(shiftGone());
    sim.KeyDown(WXK_SHIFT);
    const bool seen = ShellRunUntil(shiftSeen, 3000);
    sim.KeyUp(WXK_SHIFT);
    EXPECT_TRUE(seen) << MenuShiftHeld << " " << ToolTrack.lastModifiers;
    EXPECT_TRUE(ShellRunUntil(shiftGone, 3000)) << MenuShiftHeld << " " << ToolTrack.lastModifiers;
    // Alt held while the pointer rests reaches the hover alike, and leaves the menus' Shift alone.
    sim.KeyDown(WXK_ALT);
    const bool altSeen = ShellRunUntil(
        [] { return (ToolTrack.lastModifiers & (kModAlt | kModShift)) == kModAlt; }, 3000);
    const int menuShift = MenuShiftHeld;
    sim.KeyUp(WXK_ALT);
    EXPECT_TRUE(altSeen) << ToolTrack.lastModifiers;
    EXPECT_EQ(menuShift, 0);
    EXPECT_TRUE(ShellRunUntil([] { return (ToolTrack.lastModifiers & kModAlt) == 0; }, 3000))
        << ToolTrack.lastModifiers;
    EXPECT_EQ(wxGetMousePosition(), rest);
}

}  // namespace

namespace {

// The places P takes, seen before each event the application handles, and how many pointer
// motions the canvas handled.
class MotionWatch : public wxEventFilter {
  public:
    MotionWatch(wxWindow* canvas, GObj* p) : canvas_(canvas), p_(p) {
        wxEvtHandler::AddFilter(this);
    }
    ~MotionWatch() override { wxEvtHandler::RemoveFilter(this); }
    MotionWatch(const MotionWatch&) = delete;
    MotionWatch& operator=(const MotionWatch&) = delete;
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_MOTION && event.GetEventObject() == canvas_) ++motions;
        Look();
        return Event_Skip;
    }
    // Notes P's place and the drag's latest point when they changed since the last look.
    void Look() {
        const GeomPoint at = PointObjPosition(p_);
        if (places.empty() || places.back().x != at.x || places.back().y != at.y)
            places.push_back(at);
        const GeomPoint fed = {DragState.current[0], DragState.current[1]};
        if (points.empty() || points.back().x != fed.x || points.back().y != fed.y)
            points.push_back(fed);
    }
    uint32_t motions = 0;
    std::vector<GeomPoint> places;  // P's
    std::vector<GeomPoint> points;  // the drag's latest point's

  private:
    wxWindow* canvas_;
    GObj* p_;
};

class DragHoverUi : public ShellFixture {
  protected:
    static constexpr double kCx = 200, kCy = 170;
    // Builds a fan of 33 spokes about P, presses on P through the real pointer and drags it to
    // (kCx + 12, kCy + 4); false when the drag did not get there.
    bool PressAndDragP() {
        if (!WaitForView()) return false;
        app_->MainFrame()->Raise();
        Settle();
        view_ = View();
        SketchRecord* previous = nullptr;
        SketchSetCurrent(view_->Doc()->Front(), &previous);
        p_ = ScenePoint(kCx, kCy);
        if (p_) Fan(p_, 33, kCx, kCy);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
        SketchSetCurrent(previous, nullptr);
        if (!p_) return false;
        Settle();
        at_ = view_->canvas->ClientToScreen(wxPoint(int(kCx), int(kCy)));
        sim_.MouseMove(at_);
        Settle(100);
        sim_.MouseDown();
        Settle(100);
        sim_.MouseMove(at_ + wxPoint(12, 4));
        const bool ok =
            ShellRunUntil([&] { return DragState.active && At(kCx + 12, kCy + 4); }, 10000);
        if (!ok)
            ADD_FAILURE() << DragState.active << " " << PointObjPosition(p_).x << " "
                          << PointObjPosition(p_).y << " " << ToolTrack.state;
        return ok;
    }
    bool At(double x, double y) const {
        const GeomPoint q = PointObjPosition(p_);
        return std::abs(q.x - x) < 1e-9 && std::abs(q.y - y) < 1e-9;
    }
    void Release() {
        sim_.MouseUp();
        Settle();
    }
    void TearDown() override {
        if (wxGetMouseState().LeftIsDown()) Release();
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    // Runs the application's idle pass once, as the loop does between events, handling none.
    static void IdlePass() {
        wxIdleEvent idle;
        wxTheApp->ProcessEvent(idle);
    }
    wxUIActionSimulator sim_;
    CDVNView* view_ = nullptr;
    GObj* p_ = nullptr;
    wxPoint at_;
};

// Pointer events still queued when an idle pass runs: the pass feeds the drag no place ahead of
// them, so the drag gets at most one place per pointer move, P never goes back, and it reaches
// the pointer's last place.
TEST_F(DragHoverUi, QueuedPointerEventsNeverTakeTheDragBack) {
    ASSERT_TRUE(PressAndDragP());
    Settle(100);
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int x0 = 12 + 16 * (round - 1), y0 = 4 + 4 * (round - 1);
        const uint32_t points0 = DragState.points;
        std::vector<GeomPoint> places, points;
        uint32_t motions = 0;
        {
            MotionWatch watch(view_->canvas, p_);
            const wxPoint first = at_ + wxPoint(x0 + 8, y0 + 2);
            const wxPoint second = at_ + wxPoint(x0 + 16, y0 + 4);
            KeyTyping::PointerTo(first.x, first.y);
            KeyTyping::PointerTo(second.x, second.y);
            ASSERT_EQ(wxGetMousePosition(), second);
            IdlePass();
            watch.Look();
            ASSERT_EQ(watch.motions, 0u);
            const bool reached =
                ShellRunUntil([&] { return At(kCx + x0 + 16, kCy + y0 + 4); }, 10000);
            Settle(100);
            watch.Look();
            places = watch.places;
            points = watch.points;
            motions = watch.motions;
            EXPECT_TRUE(reached);
        }
        std::string seen = "P's places:";
        for (const GeomPoint& q : places)
            seen += " (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")";
        seen += "; the drag's points:";
        for (const GeomPoint& q : points)
            seen += " (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")";
        SCOPED_TRACE(seen);
        // Two pointer moves; the toolkit may hand the canvas only the first, and the idle pass
        // then stands in for the second.
        EXPECT_GE(motions, 1u);
        EXPECT_LE(DragState.points - points0, 2u);
        for (const std::vector<GeomPoint>* seq : {&places, &points}) {
            for (size_t i = 1; i < seq->size(); ++i) {
                EXPECT_GE((*seq)[i].x, (*seq)[i - 1].x) << i;
                EXPECT_GE((*seq)[i].y, (*seq)[i - 1].y) << i;
            }
        }
    }
    EXPECT_TRUE(DragState.active);
    Release();
}

// With the pointer resting mid-drag, Shift pressed and released reaches the drag's angle snap
// through the idle pass, at the place of the last pointer event.
TEST_F(DragHoverUi, ShiftWhileThePointerRestsReachesTheDrag) {
    ASSERT_TRUE(PressAndDragP());
    sim_.MouseMove(at_ + wxPoint(30, 9));
    ASSERT_TRUE(ShellRunUntil([&] { return At(kCx + 30, kCy + 9); }, 10000));
    Settle(200);
    ASSERT_EQ(DragState.angleSnap, 0);
    const uint32_t points0 = DragState.points;
    KeyTyping::Down(KeyTyping::kShift);
    const bool snapped = ShellRunUntil([] { return DragState.angleSnap != 0; }, 3000);
    KeyTyping::Up(KeyTyping::kShift);
    EXPECT_TRUE(snapped);
    EXPECT_TRUE(ShellRunUntil([] { return DragState.angleSnap == 0; }, 3000));
    EXPECT_GE(DragState.points - points0, 2u);
    EXPECT_EQ(DragState.current[0], kCx + 30);
    EXPECT_EQ(DragState.current[1], kCy + 9);
    EXPECT_TRUE(ShellRunUntil([&] { return At(kCx + 30, kCy + 9); }, 3000));
    EXPECT_EQ(wxGetMousePosition(), at_ + wxPoint(30, 9));
    Release();
}

// A command that moves what lies under a resting pointer (Ctrl+Z of the drag, through the real
// keys) leaves the status line describing what is under the pointer now, as a fresh pointer
// move there would, not the dragged point that has gone back.
TEST_F(DragHoverUi, AnUndoUnderTheRestingPointerShowsWhatIsUnderItNow) {
    ASSERT_TRUE(PressAndDragP());
    Release();
    Settle(200);
    wxStatusBar* status = app_->MainFrame()->GetStatusBar();
    ASSERT_NE(status, nullptr);
    const std::string overP = status->GetStatusText(0).utf8_string();
    KeyTyping::Press('z', {KeyTyping::kControl});
    ASSERT_TRUE(ShellRunUntil([&] { return At(kCx, kCy); }, 5000));
    Settle(200);
    const std::string afterUndo = status->GetStatusText(0).utf8_string();
    // What a pointer arriving at the same place reads.
    const wxPoint here = wxGetMousePosition();
    sim_.MouseMove(here + wxPoint(40, 40));
    Settle(200);
    sim_.MouseMove(here);
    Settle(200);
    const std::string fresh = status->GetStatusText(0).utf8_string();
    ASSERT_NE(fresh, overP) << "the scene leaves P's text under the pointer after the undo";
    EXPECT_EQ(afterUndo, fresh) << "before the undo: " << overP;
}

}  // namespace
