// The marking animation: XOR frames drawn as an overlay through the sketch's view, their pace, and
// its end when an idle task destroys the sketch.
#include "draw/markanim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "draw/offscreen_view.h"
#include "geometry/pointobj.h"
#include "kernel/idletask.h"
#include "kernel/mark.h"
#include "tests/draw/paint_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/plat_probes.h"

namespace {

using painttest::kShellDoc;

// Ellipse or Rectangle calls between each switch to R2_NOT and the switch back: one group per
// drawn frame (frames with nothing to draw make no group).
std::vector<int> RingsPerFrame(const plat::CallLog& log, const char* shape) {
    std::vector<int> out;
    bool inFrame = false;
    for (const plat::CallRecord& r : log.Records()) {
        if (r.name == "SetROP2") {
            // A switch to any other mode closes the group, so shapes drawn outside the XOR passes
            // are not counted. Each switch to R2_NOT pushes a 0 at once, so a frame that switched
            // but drew no such shape would show as 0 rather than vanish.
            inFrame = r.args[0] == R2_NOT;
            if (inFrame) out.push_back(0);
        } else if (inFrame && r.name == shape) {
            ++out.back();
        }
    }
    return out;
}

int gPolls = 0;
int CountPolls(IdleTask*, int) {
    ++gPolls;
    return 1;
}

// The fixture owns the idle task that the tests install, so a callback can count the frames or
// destroy things between them. The fake clock counts the animation's sleeps and their total
// length.
class MarkAnimation : public painttest::PaintFixture {
  protected:
    void SetUp() override {
        painttest::PaintFixture::SetUp();
        // The counter is a global shared by all tests, so each one has to start it from 0.
        gPolls = 0;
    }
    void TearDown() override {
        // poll_ is a member, so it must leave the idle list before the fixture dies. This also
        // runs when a test never installed the task or when DestroyDoomed has already removed it,
        // so removal has to accept a task that is not in the list.
        IdleTaskRemove(&poll_);
        painttest::PaintFixture::TearDown();
    }
    GObj* PointAt(double x, double y, int id) {
        // The bounds are cut to whole pixels and have no width or height, so the recording slot's
        // fill has no area to paint. The exact position is written into the point's own fields
        // below.
        GObj* p = Obj(1, {int16_t(x), int16_t(y), int16_t(x), int16_t(y)}, id);
        auto* pt = reinterpret_cast<PointObject*>(p);
        pt->x = x;
        pt->y = y;
        p->genus = 4;
        return p;
    }
    FakeClock clock_;
    IdleTask poll_{};
};

TEST_F(MarkAnimation, MarkedPointFlashesTenFramesAndLeavesTheBufferAsItWas) {
    HeadlessView view(sketch, 96, 64);
    view.PaintAll();
    // Taken before the point exists. XOR drawing erases a ring by drawing it again, so one
    // unpaired ring would leave pixels that differ from this copy.
    const std::vector<COLORREF> before = plattest::RgbPixels(view.BackBuffer());
    GObj* p = PointAt(40, 30, 1);
    IdleTaskInstallTimed(&poll_, CountPolls, 0, 0);
    plat::CallLog log;
    GObj* objs[1] = {p};
    XformAnimPlay(objs, 0);
    // The rings grow for five frames and shrink for five. Ten sleeps adding up to 500 ms make 50
    // ms a frame on average.
    EXPECT_EQ(RingsPerFrame(log, "Ellipse"), (std::vector<int>{1, 2, 3, 4, 5, 5, 4, 3, 2, 1}));
    EXPECT_EQ(clock_.sleeps, 10) << "one sleep per frame, no busy loop";
    EXPECT_EQ(clock_.sleptMs, 500);
    EXPECT_EQ(gPolls, 10) << "the idle tasks once per frame";
    EXPECT_EQ(plattest::RgbPixels(view.BackBuffer()), before);
    // The overlay is gone: painting again draws no frame.
    plat::CallLog after;
    view.PaintAll();
    EXPECT_TRUE(RingsPerFrame(after, "Ellipse").empty());
}

TEST_F(MarkAnimation, MeasurementTypesGiveSixFramesOfRectangles) {
    HeadlessView view(sketch, 96, 64);
    view.PaintAll();
    GObj* m = Obj(7, {20, 20, 50, 30}, 1);
    for (int type : {12, 14, 22, 23}) {
        SCOPED_TRACE(type);
        // A fresh log for each type keeps the groups of the earlier runs out of the count.
        plat::CallLog log;
        GObj* objs[1] = {m};
        XformAnimPlay(objs, type);
        EXPECT_EQ(RingsPerFrame(log, "Rectangle"), (std::vector<int>{1, 2, 3, 3, 2, 1}));
    }
}

TEST_F(MarkAnimation, TypesWithoutAnimationAndUndefinedObjects) {
    HeadlessView view(sketch, 96, 64);
    view.PaintAll();
    GObj* p = PointAt(40, 30, 1);
    // Three valid entries, so that a type which reads more than one object does not run past the
    // array.
    GObj* objs[3] = {p, p, p};
    for (int type : {2, 3, 5, 9, 11, 15, 16, 18, 19, 20}) {
        plat::CallLog log;
        XformAnimPlay(objs, type);
        // The whole log must be empty, not just its rings: such a type returns before it switches
        // the drawing mode, and the sleep count below stays 0 over all ten types.
        EXPECT_TRUE(log.Records().empty()) << type;
    }
    EXPECT_EQ(clock_.sleeps, 0);
    // An undefined point does not cut the animation short. It keeps its ten waits but never
    // switches to R2_NOT, since a switch without rings would have left a 0 in the list.
    p->defined = 0;
    plat::CallLog log;
    XformAnimPlay(objs, 0);
    EXPECT_TRUE(RingsPerFrame(log, "Ellipse").empty()) << "empty frames";
    EXPECT_EQ(clock_.sleeps, 10);
}

// No HeadlessView is made here, so type 1 ends without a wait or a drawing call. Type 0 gets
// further without a view: in the destroyed-sketch test below it reaches the idle tasks.
TEST_F(MarkAnimation, CurveNeedsAView) {
    GObj* line = Obj(2, {0, 0, 60, 60}, 1);
    GObj* objs[1] = {line};
    plat::CallLog log;
    XformAnimPlay(objs, 1);
    EXPECT_EQ(clock_.sleeps, 0);
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(MarkAnimation, AngleRadiusFallsBackToTheOtherLegClamped) {
    GObj* second = PointAt(50, 30, 1);  // 10 from the vertex as well
    GObj* vertex = PointAt(40, 30, 2);
    GObj* first = PointAt(40, 40, 3);  // 10 pixels from the vertex: too close
    ASSERT_EQ(MarkSetSlot(6, second, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(7, vertex, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(8, first, nullptr, 0), 1);
    HeadlessView view(sketch, 200, 120);
    view.PaintAll();
    plat::CallLog log;
    GObj* objs[3] = {second, vertex, first};
    XformAnimPlay(objs, 8);
    // Every ray's first dash starts 25 pixels from the vertex.
    int starts = 0;
    for (const plat::CallRecord& r : log.Records()) {
        if (r.name != "MoveToEx") continue;
        const double dx = r.args[0] - 40, dy = r.args[1] - 30;
        const double d = std::sqrt(dx * dx + dy * dy);
        // The tolerance absorbs rounding to whole pixels. A ray at 45 degrees starts 17.68 along
        // each axis; rounded to 18 that gives a distance of 25.46, cut to 17 it gives 24.04.
        if (std::fabs(d - 25) < 1.0) ++starts;
    }
    EXPECT_GT(starts, 0);
    // No dash may start inside the clamped radius. The count above keeps this loop from passing
    // merely because nothing was drawn.
    for (const plat::CallRecord& r : log.Records()) {
        if (r.name != "MoveToEx") continue;
        const double dx = r.args[0] - 40, dy = r.args[1] - 30;
        EXPECT_GE(std::sqrt(dx * dx + dy * dy), 24.0);
    }
}

// ---- the sketch destroyed by an idle task between frames

SketchRecord* gDoomed = nullptr;
// The pointer is cleared before the sketch is destroyed, so a further call cannot destroy it
// twice. The task then takes itself off the list.
int DestroyDoomed(IdleTask* task, int) {
    if (gDoomed) {
        SketchRecord* s = gDoomed;
        gDoomed = nullptr;
        SketchDestroy(s);
    }
    IdleTaskRemove(task);
    return 0;
}

TEST_F(MarkAnimation, SketchDestroyedBetweenFramesEndsTheAnimation) {
    SketchRecord* previous = nullptr;
    SketchRecord* doomed = SketchCreate(nullptr);
    ASSERT_NE(doomed, nullptr);
    SketchSetCurrent(doomed, &previous);
    GObj* p = gobjtest::Point();
    p->bounds = {10, 10, 12, 12};
    gDoomed = doomed;
    IdleTaskInstallTimed(&poll_, DestroyDoomed, 0, 0);
    GObj* objs[1] = {p};
    XformAnimPlay(objs, 0);  // ASan reports any touch of the freed sketch
    EXPECT_EQ(gDoomed, nullptr);
    EXPECT_EQ(clock_.sleeps, 0) << "ended before the first wait";
    EXPECT_EQ(CurrentSketch, nullptr);
    // The doomed sketch had taken the place of the fixture's own one, which is made current again
    // for the teardown.
    SketchSetCurrent(sketch, nullptr);
}

}  // namespace

namespace {

GObj* gVictim = nullptr;
// Unlike DestroyDoomed, this task stays installed for the remaining frames. With gVictim cleared,
// its later calls do nothing.
int DestroyVictim(IdleTask*, int) {
    if (gVictim) {
        GObj* o = gVictim;
        gVictim = nullptr;
        GObjDestroy(o, 1, 1);
    }
    return 1;
}

TEST_F(MarkAnimation, ObjectDestroyedBetweenFramesIsNoLongerDrawn) {
    HeadlessView view(sketch, 96, 64);
    view.PaintAll();
    const std::vector<COLORREF> before = plattest::RgbPixels(view.BackBuffer());
    GObj* p = PointAt(40, 30, 1);
    gVictim = p;
    IdleTaskInstallTimed(&poll_, DestroyVictim, 0, 0);
    plat::CallLog log;
    GObj* objs[1] = {p};
    XformAnimPlay(objs, 0);  // ASan reports any touch of the freed object
    EXPECT_EQ(gVictim, nullptr);
    // The first frame was prepared before the idle tasks ran; none is drawn after.
    EXPECT_EQ(RingsPerFrame(log, "Ellipse"), std::vector<int>{1});
    EXPECT_EQ(clock_.sleeps, 10) << "the animation plays on, empty";
    // The one ring that was drawn must also be erased, although its object was freed in between.
    EXPECT_EQ(plattest::RgbPixels(view.BackBuffer()), before);
}

}  // namespace
