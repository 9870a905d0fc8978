// The fan in the real window: one free point P and spokes, each a free point F, the segment PF,
// its midpoint M and the circle about M through F. A drag of P that rests costs nothing.
#include <gtest/gtest.h>
#include <time.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cmath>
#include <vector>

#include "app/docview.h"
#include "app/shellapp.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/drag.h"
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
    std::vector<GObj*> objs;
    for (int i = 0; i < n; ++i) {
        const double angle = i * 2.399963229728653;
        const double r = 30 + 110 * ((i * 37) % 101) / 100.0;
        GObj* f = ScenePoint(cx + r * std::cos(angle), cy + r * std::sin(angle));
        GObj* segment = SceneMake(kRowSegment, {p, f});
        GObj* mid = SceneMake(kRowMidpoint, {segment});
        GObj* circle = SceneMake(kRowCircle, {mid, f});
        objs.insert(objs.end(), {f, segment, mid, circle});
    }
    return objs;
}

// A test motion kind (the program's kinds are not built yet): its point goes a pixel right on
// every tick.
int stepRight(RunningMotion* m) {
    const GeomPoint at = PointObjPosition(m->object);
    PointObjSetValue(m->object, at.x + 1, at.y, 1, nullptr, 0);
    return 1;
}
int objectOf(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 0;
    return 0;
}
constexpr MotionKind kStepKind = {.init = nullptr,
                                  .begin = nullptr,
                                  .setSpeed = nullptr,
                                  .reverse = nullptr,
                                  .release = nullptr,
                                  .hold = nullptr,
                                  .step = stepRight,
                                  .object = objectOf,
                                  .involves = nullptr};
constexpr MotionKind kStepKinds[kMotionKindCount] = {kStepKind, kStepKind, kStepKind,
                                                     kStepKind, kStepKind, kStepKind};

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
    MotionKinds = kStepKinds;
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

}  // namespace
