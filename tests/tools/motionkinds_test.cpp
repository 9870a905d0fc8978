// The six motion kinds on real objects, stepped by the activity tick under a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/geom.h"
#include "geometry/pointobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_clock.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The fixture has the same name as the table of motion kinds, so inside a test body the plain name
// means the class. That is why the tests write ::MotionKinds[k] with the leading colons to reach
// the table's functions.
class MotionKinds : public testing::Test {
  protected:
    void SetUp() override {
        speedBefore_ = KernelPrefs.speedFactor;
        // A factor of 1 lets the expected positions be worked out straight from the speed passed
        // to Start. The factor and the random seed are global, so both are saved here and put back
        // in TearDown, or one test would change the results of the next.
        KernelPrefs.speedFactor = 1.0;
        seedBefore_ = GeomRandomSeed();
        // The random kinds draw from this generator. A fixed seed makes the checks that a value
        // has changed give the same answer on every run.
        GeomSetRandomSeed(12345);
        CurrentSketch->window = {0, 0, 999, 799};
    }
    // Runs before the sketch and the clock are destroyed, so motions are freed while their objects
    // still exist. The loop takes the head of the list each time and relies on MotionFree
    // unlinking it. Tests that stop early or leave a motion running depend on this.
    void TearDown() override {
        while (RunningMotion* m = CurrentSketch->motions) MotionFree(m);
        KernelPrefs.speedFactor = speedBefore_;
        GeomSetRandomSeed(seedBefore_);
        ActivityWord = 0;
    }
    // Starts a motion of the kind; returns MotionStart's code.
    int Start(int kind, GObj* obj, GObj* path, int mode, double speed) {
        // A refused motion is not freed here. The tests for refusals check that the sketch's list
        // is empty afterwards, so MotionStart must not leave one behind.
        RunningMotion* m = MotionNew(kind, obj, path, mode, speed);
        EXPECT_NE(m, nullptr);
        if (!m) return -1;
        int newObjects = 0;
        return MotionStart(nullptr, m, &newObjects);
    }
    RunningMotion* Running() const { return CurrentSketch->motions; }
    // One tick, 33 ms later.
    void Tick() {
        // The clock has to move before the tick, because timed kinds compare the fake time with
        // their due time. Tests that need an exact interval call AdvanceMs and MotionTickRun
        // themselves.
        clock_.AdvanceMs(33);
        MotionTickRun();
    }

    // Declared before the clock, so it is built first and destroyed last.
    calctest::CalcSketch sketch_;
    FakeClock clock_;
    double speedBefore_ = 0;
    uint32_t seedBefore_ = 0;
};

void ExpectAt(GObj* p, double x, double y, const char* what = "") {
    const GeomPoint at = Pos(p);
    EXPECT_NEAR(at.x, x, 1e-9) << what;
    EXPECT_NEAR(at.y, y, 1e-9) << what;
}

// --- Kind 0: a point along its path ---

// A point on a circle of radius 100 about (300, 300), at angle 0.
struct OnCircle {
    // Members are initialised in the order they are declared, so the centre and rim must stay
    // above the circle, and the circle above the point built on it.
    GObj* centre = FreePoint(300, 300);
    GObj* rim = FreePoint(400, 300);
    GObj* circle = Build(kRowCircle, {centre, rim});
    GObj* point = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
};

TEST_F(MotionKinds, AlongClosedPathWrapsAndOnceEndsOnTheStart) {
    // 40.5 steps make one circuit: the fortieth tick is half a step short of the start.
    const double speed = 2 * kPi * 100 / 40.5;
    // Mode 0 wraps without end and mode 2 goes round once. Both must agree for 40 ticks and differ
    // only on the forty-first.
    for (int mode : {0, 2}) {
        OnCircle c;
        ASSERT_EQ(Start(0, c.point, c.circle, mode, speed), 0);
        const GeomPoint start = Pos(c.point);
        ExpectAt(c.point, 400, 300);
        GeomPoint previous = start;
        for (int i = 1; i <= 40; ++i) {
            Tick();
            const GeomPoint at = Pos(c.point);
            // Every step is one chord of the same arc, on the circle.
            EXPECT_NEAR(std::hypot(at.x - 300, at.y - 300), 100, 1e-9);
            // A step of s pixels of arc on radius 100 turns s/100 radians, and its chord is 2 *
            // 100 * sin(s/200). With s about 15.5, a step measured along the chord instead of the
            // arc would fail here.
            EXPECT_NEAR(std::hypot(at.x - previous.x, at.y - previous.y),
                        2 * 100 * std::sin(speed / 200), 1e-9)
                << "tick " << i;
            previous = at;
        }
        ASSERT_NE(Running(), nullptr) << "mode " << mode;
        Tick();
        if (mode == 2) {
            EXPECT_EQ(Running(), nullptr) << "once around ends after the circuit";
            ExpectAt(c.point, start.x, start.y, "exactly on the start");
        } else {
            ASSERT_NE(Running(), nullptr) << "wrapping runs on";
            // Half a step past the start.
            const GeomPoint at = Pos(c.point);
            // The forty-first step passes the start by s/2 of arc, so the chord back to the start
            // is 2 * 100 * sin(s/400).
            EXPECT_NEAR(std::hypot(at.x - start.x, at.y - start.y), 2 * 100 * std::sin(speed / 400),
                        1e-9);
            MotionFree(Running());
        }
    }
}

TEST_F(MotionKinds, AlongOpenSegmentByMode) {
    // The segment is 100 pixels long and the speed is 30. From 50, mode 1 goes to 80, then 110
    // folds back to 90. Mode 0 turns 110 into 10. Mode 3 ignores the starting parameter, begins at
    // 0 and cuts its last step from 120 to 100, ending in that same tick.
    struct Case {
        int mode;
        double startT;
        std::vector<double> xs;  // positions after each tick; the motion ends after the last
        bool ends;
    };
    const Case cases[] = {
        {1, 0.5, {80, 90, 60, 30, 0, 30, 60}, false},  // back and forth
        {0, 0.5, {80, 10, 40, 70}, false},             // wrapping
        {3, 0.5, {30, 60, 90, 100}, true},             // from the start of the range to its end
        {2, 0.5, {80, 10, 40}, false},                 // once: wraps once, then reaches 50
    };
    for (const Case& c : cases) {
        GObj* a = FreePoint(0, 0);
        GObj* b = FreePoint(100, 0);
        GObj* seg = Build(kRowSegment, {a, b});
        GObj* p = Build(kRowPointOnPath, {seg}, {c.startT});
        ASSERT_EQ(Start(0, p, seg, c.mode, 30), 0);
        for (size_t i = 0; i < c.xs.size(); ++i) {
            Tick();
            EXPECT_NEAR(Pos(p).x, c.xs[i], 1e-9) << "mode " << c.mode << " tick " << i;
        }
        EXPECT_EQ(Running() == nullptr, c.ends) << "mode " << c.mode;
        // From 40 a full step would reach 70, but the motion stops at 50, where it began, and ends
        // on that tick. It is checked apart from the table because the motion must still be
        // running after the third tick.
        if (c.mode == 2) {
            Tick();
            EXPECT_NEAR(Pos(p).x, 50, 1e-9);
            EXPECT_EQ(Running(), nullptr);
        }
        while (RunningMotion* m = Running()) MotionFree(m);
    }
}

TEST_F(MotionKinds, AlongAMovedPathKeepsItsSpeedInPixels) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* p = Build(kRowPointOnPath, {seg}, {0.5});
    // The step is turned into a share of the current length at each tick: 10 of 100 pixels is 0.1,
    // giving 0.6. Once the segment is 200 long the same 10 pixels is 0.05, giving 0.65, which is
    // 130. A share fixed at the start would give 140.
    ASSERT_EQ(Start(0, p, seg, 0, 10), 0);
    Tick();
    ExpectAt(p, 60, 0);
    geomtest::Move(b, 200, 0);  // the point keeps its parameter 0.6: at 120
    ExpectAt(p, 120, 0);
    Tick();
    ExpectAt(p, 130, 0, "the step follows the new length");
}

TEST_F(MotionKinds, AlongAnUndefinedPathIsRefusedAndAZeroLengthOneStands) {
    OnCircle c;
    c.circle->defined = 0;
    EXPECT_EQ(Start(0, c.point, c.circle, 0, 5), kMotionPathUndefined);
    EXPECT_EQ(Running(), nullptr);
    c.circle->defined = 1;

    // A path whose length over its range is 0: the point stands.
    CurveClassRow rows[kCurveClassCount];
    std::copy(CurveClassTable, CurveClassTable + kCurveClassCount, rows);
    // Only the reported length becomes 0; the end points stay 100 pixels apart, so the point still
    // has a proper position at 50. With no length, a step in pixels cannot be turned into a change
    // of parameter.
    rows[kCurveSegment].intervalLength = [](GObj*, const double*, double* length) { *length = 0; };
    const CurveClassRow* previous = CurveClassRows;
    CurveClassRows = rows;
    GObj* seg = Build(kRowSegment, {FreePoint(0, 50), FreePoint(100, 50)});
    GObj* p = Build(kRowPointOnPath, {seg}, {0.5});
    ASSERT_EQ(Start(0, p, seg, 2, 5), 0);
    for (int i = 0; i < 5; ++i) Tick();
    CurveClassRows = previous;
    ExpectAt(p, 50, 50);
    EXPECT_NE(Running(), nullptr) << "a point that stands never reaches its target";
}

// Reversing keeps the speed, so 60 goes back to 50. A last argument of 1 makes setSpeed multiply:
// 10 becomes 20 and the direction is kept, giving 30. A last argument of 0 sets the speed
// outright.
TEST_F(MotionKinds, AlongReversesAndChangesSpeed) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* p = Build(kRowPointOnPath, {seg}, {0.5});
    ASSERT_EQ(Start(0, p, seg, 1, 10), 0);
    Tick();
    ExpectAt(p, 60, 0);
    ::MotionKinds[0].reverse(Running());
    Tick();
    ExpectAt(p, 50, 0);
    ::MotionKinds[0].setSpeed(Running(), 2, 1);
    Tick();
    ExpectAt(p, 30, 0);
    ::MotionKinds[0].setSpeed(Running(), 1e9, 0);
    EXPECT_EQ(::MotionKinds[0].involves(Running(), seg), 1);
    // The end point is a parent of the path, not the path itself, and does not count as involved.
    EXPECT_EQ(::MotionKinds[0].involves(Running(), a), 0);
}

// --- Kind 1: a free point wandering ---

TEST_F(MotionKinds, WanderTurnsAtMostAQuarterRightAngleAndRepeatsFromASeed) {
    // Each run starts from the same place with a fresh point, so the seed alone decides the track.
    // The two tracks are compared with exact equality, not a tolerance.
    auto run = [&](uint32_t seed) {
        GeomSetRandomSeed(seed);
        GObj* p = FreePoint(500, 400);
        EXPECT_EQ(Start(1, p, nullptr, 1, 4), 0);
        std::vector<GeomPoint> track = {Pos(p)};
        // Thirty steps of 4 cover at most 120 pixels, so the point stays well inside the 1000 by
        // 800 window and edge steering cannot change the step length.
        for (int i = 0; i < 30; ++i) {
            Tick();
            track.push_back(Pos(p));
        }
        MotionFree(Running());
        return track;
    };
    const std::vector<GeomPoint> first = run(77);
    const std::vector<GeomPoint> again = run(77);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].x, again[i].x);
        EXPECT_EQ(first[i].y, again[i].y);
    }
    // A turn needs two steps, hence three positions, so the loop starts at 2.
    for (size_t i = 2; i < first.size(); ++i) {
        const double ax = first[i - 1].x - first[i - 2].x, ay = first[i - 1].y - first[i - 2].y;
        const double bx = first[i].x - first[i - 1].x, by = first[i].y - first[i - 1].y;
        EXPECT_NEAR(std::hypot(bx, by), 4, 1e-9) << "the middle of the window is not steered";
        // Both steps are 4 long, so the dot product over 16 is the cosine of the turn. Rounding
        // can push it just past 1, where acos gives NaN, so it is clamped first. The limit checked
        // is pi/4, or 45 degrees.
        const double turn = std::acos(std::clamp((ax * bx + ay * by) / 16, -1.0, 1.0));
        EXPECT_LE(turn, kPi / 4 + 1e-9) << "tick " << i;
    }
}

TEST_F(MotionKinds, WanderIsSteeredBackFromEachEdge) {
    // Beyond an edge by more than a tenth of the window the push is a full speed: the point
    // never moves further out, whatever its heading.
    struct Case {
        // The pair inX, inY is the unit direction back into the window, and its dot product with a
        // step tells how far that step went inward. The starts lie about 300 pixels outside, and
        // 20 ticks of at most 3 + 3 pixels cannot bring a point within a tenth of the window from
        // the edge.
        double x, y, inX, inY;
    } const cases[] = {
        {-300, 400, 1, 0}, {1300, 400, -1, 0}, {500, -300, 0, 1}, {500, 1100, 0, -1}};
    for (const Case& c : cases) {
        GObj* p = FreePoint(c.x, c.y);
        ASSERT_EQ(Start(1, p, nullptr, 1, 3), 0);
        GeomPoint previous = Pos(p);
        for (int i = 0; i < 20; ++i) {
            Tick();
            const GeomPoint at = Pos(p);
            // Zero is allowed: a heading straight outward is just cancelled by the push. The small
            // tolerance covers rounding.
            EXPECT_GE((at.x - previous.x) * c.inX + (at.y - previous.y) * c.inY, -1e-9)
                << c.x << "," << c.y << " tick " << i;
            previous = at;
        }
        MotionFree(Running());
    }
}

// --- Kind 2: a point jumping along its path ---

TEST_F(MotionKinds, JumpIntervalsFollowTheRateAndAZeroSpeedIsClamped) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    // Speed 12 is a rate of 4 jumps a second, so 250 ms apart. Speed 600 is a rate of 200, and a
    // tick only 1 ms later must already jump. A waitMs of 0 without everyTick picks the last
    // branch, for the clamped speed.
    struct Case {
        double speed;    // pixels per tick; user rate = speed / 3
        int64_t waitMs;  // the interval
        bool everyTick;
    } const cases[] = {{12, 250, false}, {600, 0, true}, {0, 0, false}};
    for (const Case& c : cases) {
        GObj* p = Build(kRowPointOnPath, {seg}, {0.5});
        ASSERT_EQ(Start(2, p, seg, 0, c.speed), 0);
        // Called without moving the clock, which shows that the first jump is due at once. Later
        // intervals count from this moment.
        MotionTickRun();
        const double first = Pos(p).x;
        EXPECT_NE(first, 50) << "the first tick jumps";
        EXPECT_GE(first, 0);
        EXPECT_LE(first, 100);
        if (c.everyTick) {
            clock_.AdvanceMs(1);
            MotionTickRun();
            EXPECT_NE(Pos(p).x, first);
        } else if (c.waitMs) {
            // One millisecond short of the interval must not jump and the next one must, which
            // pins the due time exactly.
            clock_.AdvanceMs(c.waitMs - 1);
            MotionTickRun();
            EXPECT_EQ(Pos(p).x, first) << "not yet due";
            clock_.AdvanceMs(1);
            MotionTickRun();
            EXPECT_NE(Pos(p).x, first);
        } else {
            // Speed 0 is held to the smallest speed: due once in more than a day.
            clock_.AdvanceMs(3600 * 1000);
            MotionTickRun();
            EXPECT_EQ(Pos(p).x, first);
        }
        MotionFree(Running());
    }
}

// --- Kind 3: an axis unit point ---

TEST_F(MotionKinds, UnitPointReflectsKeepsItsFloorAndTurnsBackAfterHold) {
    GObj* origin = FreePoint(100, 300);
    GObj* unit = Build(kRowUnitX, {origin}, {100.0});
    // The range is the starting value plus and minus 75. From 160 a step gives 190, which is 15
    // past 175 and reflects to 160. At the low end 40 goes to 10, which is 15 below 25, and
    // reflects to 40.
    ASSERT_EQ(Start(3, unit, nullptr, 0, 30), 0);
    // Range [25, 175].
    for (double expected : {130.0, 160.0, 160.0, 130.0, 100.0, 70.0, 40.0, 40.0, 70.0}) {
        Tick();
        EXPECT_DOUBLE_EQ(geomtest::PoolDouble(unit, 0), expected);
        ExpectAt(unit, 100 + expected, 300);
    }
    // A drag left it above the range while it grows: hold(0) turns it back.
    double v = 200;
    std::memcpy(ArenaItems(unit->values), &v, sizeof v);
    ::MotionKinds[3].hold(Running(), 0);
    Tick();
    // The motion was growing when the value was set to 200. After hold(0) it shrinks, so a step of
    // 30 gives 170.
    EXPECT_DOUBLE_EQ(geomtest::PoolDouble(unit, 0), 170);
    // Below 1 after a drag: never below 1.
    v = -5;
    std::memcpy(ArenaItems(unit->values), &v, sizeof v);
    ::MotionKinds[3].hold(Running(), 0);
    EXPECT_DOUBLE_EQ(geomtest::PoolDouble(unit, 0), 1);
    MotionFree(Running());

    // Near the origin the range is [1, 151]; speeds keep the step's direction.
    GObj* near = Build(kRowUnitX, {FreePoint(100, 500)}, {10.0});
    // Ten minus 75 would be below the floor of 1, so the whole range shifts up and keeps its width
    // of 150.
    ASSERT_EQ(Start(3, near, nullptr, 0, 30), 0);
    ::MotionKinds[3].setSpeed(Running(), 30, 0);
    Tick();
    EXPECT_DOUBLE_EQ(geomtest::PoolDouble(near, 0), 40);
    ::MotionKinds[3].setSpeed(Running(), 2, 1);
    Tick();
    // The doubled step is 60, so 40 becomes 100. A range cut off at 10 + 75 = 85 would have
    // reflected this step.
    EXPECT_DOUBLE_EQ(geomtest::PoolDouble(near, 0), 100);
}

// --- Kind 4: a move to a destination ---

TEST_F(MotionKinds, MoveStepsToTheDestinationThenRunsOneMoreTick) {
    // The last step is shortened to what is left: 10 pixels after 90. Speed 0 means arriving in a
    // single tick. In both cases the motion is still running on arrival and ends on the tick
    // after.
    struct Case {
        double speed;
        std::vector<double> xs;  // after each tick; one more tick ends the motion
    } const cases[] = {{30, {30, 60, 90, 100}}, {0, {100}}};
    for (const Case& c : cases) {
        GObj* p = FreePoint(0, 0);
        GObj* dest = FreePoint(100, 0);
        ASSERT_EQ(Start(4, p, dest, 0, c.speed), 0);
        for (size_t i = 0; i < c.xs.size(); ++i) {
            Tick();
            EXPECT_NEAR(Pos(p).x, c.xs[i], 1e-9) << "speed " << c.speed << " tick " << i;
        }
        ASSERT_NE(Running(), nullptr);
        Tick();
        EXPECT_EQ(Running(), nullptr) << "speed " << c.speed;
        ExpectAt(p, 100, 0);
    }
}

TEST_F(MotionKinds, MoveRefusesAnUndefinedEndAndNothingToMove) {
    GObj* p = FreePoint(0, 0);
    GObj* dest = FreePoint(100, 0);
    dest->defined = 0;
    // Mode 0 needs a defined destination at the start. Mode 2, which follows, accepts an undefined
    // one and leaves the point where it is until the destination becomes defined.
    EXPECT_EQ(Start(4, p, dest, 0, 5), kMotionMoveUndefined);
    EXPECT_EQ(Start(4, p, dest, 2, 5), 0) << "following, it waits for the destination";
    Tick();
    ExpectAt(p, 0, 0);
    dest->defined = 1;
    // The defined flag was set by hand, with no recompute, so the count is raised by hand too, as
    // the sign that the destination has changed.
    ++dest->recomputeCount;
    Tick();
    ExpectAt(p, 5, 0);
    MotionFree(Running());
    // Point and destination lie at the same place, so there is no distance to cover and the start
    // is refused.
    GObj* there = FreePoint(100, 0);
    EXPECT_EQ(Start(4, there, dest, 0, 5), kMotionNothingToMove);
    EXPECT_EQ(Running(), nullptr);
}

TEST_F(MotionKinds, MoveAlongAClosedPathGoesTheShorterWay) {
    OnCircle c;
    // 30 degrees below the start: the short way is 52.4 pixels of arc, five steps of 10.
    GObj* dest = FreePoint(300 + 100 * std::cos(kPi / 6), 300 + 100 * std::sin(kPi / 6));
    const GeomPoint goal = Pos(dest);
    ASSERT_EQ(Start(4, c.point, dest, 0, 10), 0);
    double last = std::hypot(Pos(c.point).x - goal.x, Pos(c.point).y - goal.y);
    for (int i = 0; i < 5; ++i) {
        Tick();
        const GeomPoint at = Pos(c.point);
        EXPECT_NEAR(std::hypot(at.x - 300, at.y - 300), 100, 1e-9);
        const double now = std::hypot(at.x - goal.x, at.y - goal.y);
        // The distance has to shrink from the first tick on; a start in the long direction would
        // increase it at once.
        EXPECT_LT(now, last) << "tick " << i;
        last = now;
    }
    EXPECT_NEAR(last, 0, 1e-6);
    Tick();
    EXPECT_EQ(Running(), nullptr);
}

TEST_F(MotionKinds, MoveFollowsAMovingDestinationAndMovesValues) {
    GObj* p = FreePoint(0, 0);
    GObj* dest = FreePoint(20, 0);
    // Two steps of 10 reach the destination, but the motion has one more tick to run. Moving the
    // destination before that tick gives it 30 new pixels, which three of the next five ticks
    // cover.
    ASSERT_EQ(Start(4, p, dest, 2, 10), 0);
    Tick();
    Tick();
    ExpectAt(p, 20, 0);
    geomtest::Move(dest, 20, 30);  // moved before the extra tick: the motion goes on
    for (int i = 0; i < 5; ++i) Tick();
    ExpectAt(p, 20, 30);
    Tick();
    EXPECT_EQ(Running(), nullptr);

    GObj* param = calctest::MakeParameter(0);
    GObj* value = geomtest::ValueObject(10);
    // For values the speed is in units of the value per tick: 3, 6, 9, then a last step of 1 to
    // land on 10.
    ASSERT_EQ(Start(4, param, value, 0, 3), 0);
    for (double expected : {3.0, 6.0, 9.0, 10.0}) {
        Tick();
        double v = NAN;
        ASSERT_TRUE(CalcObjValue(param, &v));
        EXPECT_NEAR(v, expected, 1e-9);
    }
}

// --- Kind 5: a parameter ---

struct ParamCase {
    const char* name;
    int direction;  // 0 up, 1 down, 2 back and forth, 3 random
    int discrete;
    double start;
    std::vector<double> values;  // after each tick
    bool ends;
};

TEST_F(MotionKinds, ParameterByDirection) {
    const ParamCase cases[] = {
        {"wrap", 0, 1, 5, {8, 1, 4, 7, 10, 3}, false},
        {"down", 1, 1, 5, {2, 9, 6, 3}, false},
        {"back and forth", 2, 1, 5, {8, 9, 6, 3, 0, 3}, false},
    };
    for (const ParamCase& c : cases) {
        GObj* param = calctest::MakeParameter(c.start);
        // The period of 0.001 seconds is shorter than a 33 ms tick, so every tick makes one
        // discrete step of 3 in the range 0 to 10. Upward, 8 + 3 = 11 wraps to 1, while 10 itself
        // is kept. Downward, 2 - 3 = -1 wraps to 9. Back and forth, 11 folds to 9.
        CalcSetRange(c.direction, param, c.discrete, 0, 10, 3, 0.001, 1);
        // Mode and speed are 0 because a parameter's motion takes its direction, step and period
        // from CalcSetRange.
        ASSERT_EQ(Start(5, param, nullptr, 0, 0), 0) << c.name;
        for (size_t i = 0; i < c.values.size(); ++i) {
            Tick();
            double v = NAN;
            ASSERT_TRUE(CalcObjValue(param, &v));
            EXPECT_NEAR(v, c.values[i], 1e-9) << c.name << " tick " << i;
        }
        EXPECT_EQ(Running() == nullptr, c.ends) << c.name;
        while (RunningMotion* m = Running()) MotionFree(m);
    }
}

TEST_F(MotionKinds, ParameterRandomStaysInRangeAndTimesDiscreteSteps) {
    GObj* param = calctest::MakeParameter(5);
    // Direction 3 is random, with a period of 2 seconds between discrete changes.
    CalcSetRange(3, param, 1, 0, 10, 3, 2, 1);
    ASSERT_EQ(Start(5, param, nullptr, 0, 0), 0);
    double v = NAN;
    Tick();
    ASSERT_TRUE(CalcObjValue(param, &v));
    const double first = v;
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 10);
    // Half the period must leave the value alone; the second half brings the change.
    clock_.AdvanceMs(1000);
    MotionTickRun();
    ASSERT_TRUE(CalcObjValue(param, &v));
    EXPECT_EQ(v, first) << "a 2-second period";
    clock_.AdvanceMs(1000);
    MotionTickRun();
    ASSERT_TRUE(CalcObjValue(param, &v));
    EXPECT_NE(v, first);
    // Twice as fast: after the change already timed, a period of one second.
    ::MotionKinds[5].setSpeed(Running(), 2, 1);
    // The next change was already timed 2 seconds ahead before the speed doubled, so this wait
    // reaches it. Only the change after that uses the halved period, which the 999 ms and 1 ms
    // steps check.
    clock_.AdvanceMs(2000);
    MotionTickRun();
    ASSERT_TRUE(CalcObjValue(param, &v));
    const double third = v;
    clock_.AdvanceMs(999);
    MotionTickRun();
    ASSERT_TRUE(CalcObjValue(param, &v));
    EXPECT_EQ(v, third);
    clock_.AdvanceMs(1);
    MotionTickRun();
    ASSERT_TRUE(CalcObjValue(param, &v));
    EXPECT_NE(v, third);
}

TEST_F(MotionKinds, ParameterContinuousChangeAndAZeroTime) {
    GObj* param = calctest::MakeParameter(0);
    // With discrete off, the step of 3.3 per second is spread over the elapsed time, so one 33 ms
    // tick adds 3.3 * 0.033 = 0.1089.
    CalcSetRange(0, param, 0, 0, 100, 3.3, 1, 1);
    ASSERT_EQ(Start(5, param, nullptr, 0, 0), 0);
    double v = NAN;
    Tick();
    ASSERT_TRUE(CalcObjValue(param, &v));
    EXPECT_NEAR(v, 3.3 * 0.033, 1e-9);
    MotionFree(Running());
    // A time word of 0 counts as one second.
    calctest::AsCalc(param)->time = 0;
    // The new motion goes on from the value the first one left, so the check compares the
    // difference w - v, not w itself.
    ASSERT_EQ(Start(5, param, nullptr, 0, 0), 0);
    Tick();
    double w = NAN;
    ASSERT_TRUE(CalcObjValue(param, &w));
    EXPECT_NEAR(w - v, 3.3 * 0.033, 1e-9);
}

TEST_F(MotionKinds, ParameterFollowsAChangeOfTheSketchsUnit) {
    sketch_.SetUnits(0, 0);
    GObj* angle = calctest::MakeParameter(0, 1, kGenusAngleParam);
    // The range and step are given in the unit in force at this point. After the switch to degrees
    // the same step must be worth 57.3; an unconverted step would give about 58.3 instead of
    // 114.6.
    CalcSetRange(0, angle, 1, 0, 6, 1, 0.001, 1);  // radians
    ASSERT_EQ(Start(5, angle, nullptr, 0, 0), 0);
    Tick();
    double v = NAN;
    ASSERT_TRUE(CalcObjValue(angle, &v));
    EXPECT_NEAR(v, 1, 1e-9);
    sketch_.SetUnits(1, 0);
    // Changing the unit does not by itself rewrite the parameter's value; the recompute does, and
    // the next tick must start from the converted value.
    GObjRecompute(angle, nullptr, 0);  // the value now reads in degrees
    Tick();
    ASSERT_TRUE(CalcObjValue(angle, &v));
    EXPECT_NEAR(v, 2 * 57.295779513082195, 1e-6) << "a step of one radian, shown in degrees";
    MotionFree(Running());

    sketch_.SetUnits(0, 0);
    GObj* length = calctest::MakeParameter(0, 1, kGenusDistanceParam);
    // The step of 37.795 pixels reads as 1 once the sketch shows centimetres, so the two ticks,
    // one before the change and one after, give 1 and then 2.
    CalcSetRange(0, length, 1, 0, 100, 37.79527559055118, 0.001, 1);  // pixels
    ASSERT_EQ(Start(5, length, nullptr, 0, 0), 0);
    Tick();
    sketch_.SetUnits(0, 1);  // centimetres
    GObjRecompute(length, nullptr, 0);
    ASSERT_TRUE(CalcObjValue(length, &v));
    EXPECT_NEAR(v, 1, 1e-9);
    Tick();
    ASSERT_TRUE(CalcObjValue(length, &v));
    EXPECT_NEAR(v, 2, 1e-9) << "one centimetre a step";
}

TEST_F(MotionKinds, ANonParameterOrUndefinedParameterIsRefused) {
    // The calculation is defined and has a value, but it is not a parameter, so it gets the same
    // refusal as an undefined parameter.
    GObj* number = calctest::MakeCalculation("2+3", {});
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(Start(5, number, nullptr, 0, 0), kMotionParamInvalid);
    GObj* undefined = calctest::MakeParameter(2, 0);
    EXPECT_EQ(Start(5, undefined, nullptr, 0, 0), kMotionParamInvalid);
    EXPECT_EQ(Running(), nullptr);
}

}  // namespace
