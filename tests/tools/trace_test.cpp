// The freehand trace: the ring of points, the segments through them, their bounds and the phases
// that reach the shell's ink tool.
#include "tools/trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "docfile/prefs.h"
#include "kernel/sketch.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

namespace {

class InkTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        savedMarkerInk_ = KernelPrefs.markerInk;
        Trace = {};
        Rect16SetEmpty(&Trace.strokeRect);
        Rect16SetEmpty(&Trace.updateRect);
        Rect16SetEmpty(&sketch_->updateRect);
        ServiceLog().Clear();
    }
    void TearDown() override {
        Trace = {};
        KernelPrefs.markerInk = savedMarkerInk_;
    }
    static void Add(float x, float y, float pressure = 0.5f) { TraceAddPoint({x, y, pressure}); }
    static Rect16 Bounds() {
        Rect16 r;
        TraceBounds(&Trace, &r);
        return r;
    }
    ScopedSketch sketch_;
    ShellServicesGuard shell_{RecordingShellServices()};

  private:
    int32_t savedMarkerInk_ = 0;
};

void ExpectRect(const Rect16& r, int l, int t, int rt, int b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

TEST_F(InkTrace, OnePointBoundsSevenPixelsAroundIt) {
    EXPECT_TRUE(Rect16IsEmpty(std::array{Bounds()}.data()));
    Add(100.4f, 50.6f);
    ExpectRect(Bounds(), 93, 44, 107, 58);
    // The trace's update rectangle and the sketch's both hold it.
    ExpectRect(Trace.updateRect, 93, 44, 107, 58);
    ExpectRect(sketch_->updateRect, 93, 44, 107, 58);
}

TEST_F(InkTrace, AFullRingDropsTheOldestAndKeepsTheOrder) {
    // A full ring of points 0 ... 9999 (put in directly: adding each would bound the whole trace
    // every time), then the 10,001st through TraceAddPoint.
    for (int i = 0; i < kTraceCapacity; ++i) Trace.points[i] = {float(i), 0, 0.5f};
    Trace.count = kTraceCapacity;
    Add(float(kTraceCapacity), 0);
    ASSERT_EQ(Trace.count, kTraceCapacity);
    EXPECT_EQ(TracePointAt(&Trace, 0).x, 1.0f);  // the first point is gone
    for (int i = 0; i < kTraceCapacity; i += 997)
        EXPECT_EQ(TracePointAt(&Trace, i).x, float(i + 1));
    EXPECT_EQ(TracePointAt(&Trace, kTraceCapacity - 1).x, float(kTraceCapacity));
    // The segments run over the ring in order: the bounds reach the newest point.
    ExpectRect(Bounds(), 1 - 7, -7, kTraceCapacity + 7, 7);
}

TEST_F(InkTrace, TwoPointsAreOneStraightSegmentWithControlPointsAtTheThirds) {
    Add(0, 0, 0.2f);
    Add(30, 60, 0.6f);
    TraceBezierIter it;
    TraceBezierStart(&it, &Trace);
    ASSERT_EQ(TraceNextBezier(&it), 1);
    EXPECT_EQ(it.index, 0);
    EXPECT_FLOAT_EQ(it.x[1], 10);
    EXPECT_FLOAT_EQ(it.y[1], 20);
    EXPECT_FLOAT_EQ(it.x[2], 20);
    EXPECT_FLOAT_EQ(it.y[2], 40);
    EXPECT_FLOAT_EQ(it.width, 0.4f);
    EXPECT_EQ(TraceNextBezier(&it), 0);
}

TEST_F(InkTrace, InnerEndsTakeAQuarterOfTheCentralDifference) {
    // P0 (0, 0), P1 (30, 0), P2 (30, 30), P3 (60, 30).
    const float corners[][2] = {{0, 0}, {30, 0}, {30, 30}, {60, 30}};
    for (const auto& c : corners) Add(c[0], c[1]);
    TraceBezierIter it;
    TraceBezierStart(&it, &Trace);
    struct Want {
        float x1, y1, x2, y2;
    } want[] = {
        // First: chord out of P0; into P1 a quarter of P2 - P0 = (30, 30) / 4.
        {10, 0, 30 - 2.5f, -2.5f},
        // Middle: out of P1 a quarter of P2 - P0, into P2 a quarter of P3 - P1 = (30, 30) / 4.
        {30 + 2.5f, 2.5f, 30 - 2.5f, 30 - 2.5f},
        // Last: out of P2 a quarter of P3 - P1; into P3 the chord (30, 0).
        {30 + 2.5f, 30 + 2.5f, 50, 30},
    };
    for (const Want& w : want) {
        ASSERT_EQ(TraceNextBezier(&it), 1);
        EXPECT_FLOAT_EQ(it.x[1], w.x1) << it.index;
        EXPECT_FLOAT_EQ(it.y[1], w.y1) << it.index;
        EXPECT_FLOAT_EQ(it.x[2], w.x2) << it.index;
        EXPECT_FLOAT_EQ(it.y[2], w.y2) << it.index;
    }
    EXPECT_EQ(TraceNextBezier(&it), 0);
    // The bounds are those of the control points, -2.5 rounding to -2.
    ExpectRect(Bounds(), -7, -2 - 7, 60 + 7, 33 + 7);
}

TEST_F(InkTrace, FarPointsClampAndNonFinitePointsNeverEnter) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, pressure;
        bool enters;
    } cases[] = {
        {nan, 0, 0.5f, false},   {0, inf, 0.5f, false},    {0, 0, nan, false},
        {40000, 10, 0.5f, true}, {-1e30f, 10, 0.5f, true},
    };
    for (const Case& c : cases) {
        const int before = Trace.count;
        TraceAddPoint({c.x, c.y, c.pressure});
        EXPECT_EQ(Trace.count, before + (c.enters ? 1 : 0)) << c.x << " " << c.y;
    }
    // The two far points: x beyond 30000 bounds at 30000, -1e30 at -30000.
    const Rect16 r = Bounds();
    EXPECT_EQ(r.right, 30000 + 7);
    EXPECT_EQ(r.left, -30000 - 7);
    EXPECT_EQ(r.top, 3);
}

TEST_F(InkTrace, EachPointAddsTheOldAndTheNewBoundsToTheSketch) {
    Add(10, 10);
    Add(20, 10);
    // The sketch's rectangle was emptied after the first two points: the third adds the old
    // update rectangle (both points) and the bounds of all three.
    Rect16SetEmpty(&sketch_->updateRect);
    Trace.updateRect = {0, 0, 1, 1};  // what an earlier stroke left
    Add(20, 40);
    EXPECT_EQ(sketch_->updateRect.left, 0);
    EXPECT_EQ(sketch_->updateRect.top, 0);
    EXPECT_EQ(sketch_->updateRect.bottom, 40 + 7);
    EXPECT_EQ(Trace.updateRect.bottom, 40 + 7);
    // Without a current sketch a point is still added.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(nullptr, &previous);
    Add(5, 5);
    SketchSetCurrent(previous, nullptr);
    EXPECT_EQ(Trace.count, 4);
}

TEST_F(InkTrace, PhasesSetTheirStateAndReachTheInkTool) {
    struct Case {
        int markerInk;
        int pressureMode;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const Case& c : cases) {
        KernelPrefs.markerInk = c.markerInk;
        Add(10, 10);
        Trace.strokeRect = {1, 2, 3, 4};
        Trace.pressureMode = 1 - c.pressureMode;
        TraceSetPhase(0);
        EXPECT_EQ(Trace.pressureMode, c.pressureMode) << c.markerInk;
        EXPECT_EQ(Trace.count, 0);
        EXPECT_TRUE(Rect16IsEmpty(&Trace.strokeRect));
        EXPECT_TRUE(Rect16IsEmpty(&Trace.updateRect));
    }
    TraceSetPhase(2);
    EXPECT_EQ(Trace.collecting, 1);
    TraceSetPhase(3);
    EXPECT_EQ(Trace.collecting, 0);
    TraceSetPhase(1);
    std::vector<int64_t> phases;
    for (const FakeCall& call : ServiceLog().Calls("InkStrokeToolPhase"))
        phases.push_back(std::get<int64_t>(call.args[0]));
    EXPECT_EQ(phases, (std::vector<int64_t>{0, 0, 0, 2, 3, 1}));
}

}  // namespace
