#include "geometry/pointobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/circleobj.h"
#include "geometry/curve.h"
#include "geometry/straightobj.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

TEST(PointObj, UnitPointsKeepTheirDistanceFromTheOrigin) {
    ScopedSketch sketch;
    GObj* origin = FreePoint(100, 200);
    GObj* ux = Build(60, {origin}, {50});
    GObj* uy = Build(61, {origin}, {40});
    EXPECT_EQ(Pos(ux).x, 150);
    EXPECT_EQ(Pos(ux).y, 200);
    EXPECT_EQ(Pos(uy).x, 100);
    EXPECT_EQ(Pos(uy).y, 160);
    // Dragged past the origin: 0.1 pixels beyond it, the pool taking the distance.
    PointObjSetValue(ux, 80, 230, 1, nullptr, 0);
    EXPECT_EQ(Pos(ux).x, 100.1);
    EXPECT_EQ(Pos(ux).y, 200);
    EXPECT_EQ(PoolDouble(ux, 0), 0.1);
    PointObjSetValue(uy, 90, 260, 1, nullptr, 0);
    EXPECT_EQ(Pos(uy).x, 100);
    EXPECT_EQ(Pos(uy).y, 199.9);
    EXPECT_EQ(PoolDouble(uy, 0), 0.1);
    // Dragged along: the distance follows.
    PointObjSetValue(ux, 175, 0, 1, nullptr, 0);
    EXPECT_EQ(Pos(ux).x, 175);
    EXPECT_EQ(PoolDouble(ux, 0), 75);
    // The origin moves and the unit point follows at its stored distance.
    Move(origin, 0, 0);
    EXPECT_EQ(Pos(ux).x, 75);
    EXPECT_EQ(Pos(ux).y, 0);
    EXPECT_EQ(Pos(uy).y, -0.1);
}

TEST(PointObj, UnitPointsAcrossAnAxis) {
    ScopedSketch sketch;
    GObj* origin = FreePoint(10, 20);
    GObj* ux = Build(60, {origin}, {30});
    GObj* uy = Build(61, {origin}, {25});
    // Row 62 from a horizontal unit point lies vertically at its distance, and from a vertical
    // one horizontally, on the positive side.
    EXPECT_EQ(Pos(Build(62, {ux})).x, 10);
    EXPECT_EQ(Pos(Build(62, {ux})).y, -10);
    EXPECT_EQ(Pos(Build(62, {uy})).x, 35);
    EXPECT_EQ(Pos(Build(62, {uy})).y, 20);
    // Row 63 takes its distance from the pool and re-projects like rows 60 and 61.
    GObj* alt = Build(63, {ux}, {12});
    EXPECT_EQ(Pos(alt).x, 10);
    EXPECT_EQ(Pos(alt).y, 8);
    PointObjSetValue(alt, 50, 30, 1, nullptr, 0);
    EXPECT_EQ(Pos(alt).x, 10);
    EXPECT_EQ(Pos(alt).y, 19.9);
    EXPECT_EQ(PoolDouble(alt, 0), 0.1);
}

// From a vertical unit point, rows 62 and 63 give the quarter turn: the horizontal unit point on
// the positive side, v = O.y - U.y for row 62, also after the origin moves.
TEST(PointObj, UnitPointsFromAVerticalUnitPointTurnAQuarter) {
    ScopedSketch sketch;
    GObj* origin = FreePoint(10, 20);
    GObj* uy = Build(61, {origin}, {25});  // at (10, -5)
    GObj* fromUnit = Build(62, {uy});
    GObj* fromPool = Build(63, {uy}, {12});
    struct Step {
        GeomPoint origin;
        GeomPoint fromUnit, fromPool;
    };
    const Step steps[] = {
        {{10, 20}, {35, 20}, {22, 20}},
        {{0, 0}, {25, 0}, {12, 0}},
        {{-40, 7.5}, {-15, 7.5}, {-28, 7.5}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.origin.x);
        Move(origin, s.origin.x, s.origin.y);
        EXPECT_EQ(Pos(fromUnit).x, s.fromUnit.x);
        EXPECT_EQ(Pos(fromUnit).y, s.fromUnit.y);
        EXPECT_EQ(Pos(fromPool).x, s.fromPool.x);
        EXPECT_EQ(Pos(fromPool).y, s.fromPool.y);
    }
}

TEST(PointObj, PlottedPoints) {
    ScopedSketch sketch;
    GObj* cs = CoordSys(100, 200, 10, 20);
    GObj* p = Build(77, {cs}, {2, 3});
    ASSERT_EQ(p->defined, 1);
    EXPECT_EQ(Pos(p).x, 120);
    EXPECT_EQ(Pos(p).y, 140);
    // Measured values in their order, fixed ones from the pool.
    EXPECT_EQ(Pos(Build(78, {ValueObject(3), cs}, {2})).y, 140);
    EXPECT_EQ(Pos(Build(79, {ValueObject(2), cs}, {3})).x, 120);
    GObj* both = Build(80, {ValueObject(-1), ValueObject(0.5), cs});
    EXPECT_EQ(Pos(both).x, 90);
    EXPECT_EQ(Pos(both).y, 190);
    // Polar with a measured angle in degrees.
    CurrentSketch->settings.angleUnit = 1;
    GObj* polar = Build(82, {ValueObject(90), cs}, {2});
    ASSERT_EQ(polar->defined, 1);
    EXPECT_NEAR(Pos(polar).x, 100, 1e-9);
    EXPECT_NEAR(Pos(polar).y, 160, 1e-9);
    // A fixed angle is in radians whatever the unit.
    GObj* fixed = Build(81, {cs}, {1, kNumPi});
    EXPECT_NEAR(Pos(fixed).x, 90, 1e-9);
    EXPECT_NEAR(Pos(fixed).y, 200, 1e-9);
    CurrentSketch->settings.angleUnit = 0;
    // Undefined and non-finite measured values leave the point undefined.
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(Build(78, {ValueObject(bad), cs}, {2})->defined, 0) << bad;
        EXPECT_EQ(Build(84, {ValueObject(1), ValueObject(bad), cs})->defined, 0) << bad;
    }
    EXPECT_EQ(Build(79, {ValueObject(1, 0), cs}, {2})->defined, 0);
}

TEST(PointObj, PlottedValuesOnPaths) {
    ScopedSketch sketch;
    GObj* seg = Build(2, {FreePoint(0, 0), FreePoint(10, 20)});
    GObj* p = Build(111, {seg}, {0.5});
    ASSERT_EQ(p->defined, 1);
    EXPECT_EQ(Pos(p).x, 5);
    EXPECT_EQ(Pos(p).y, 10);
    EXPECT_EQ(Build(111, {seg}, {1.5})->defined, 0);  // outside the segment's range
    EXPECT_EQ(Build(110, {ValueObject(0.25), seg})->defined, 1);
    EXPECT_EQ(Build(110, {ValueObject(-0.25), seg})->defined, 0);
    EXPECT_EQ(Build(110, {ValueObject(INFINITY), seg})->defined, 0);
    EXPECT_EQ(Build(110, {ValueObject(NAN), seg})->defined, 0);
    GObj* line = Build(71, {FreePoint(0, 0), FreePoint(10, 20)});
    GObj* beyond = Build(110, {ValueObject(-1), line});
    EXPECT_EQ(beyond->defined, 1);
    EXPECT_EQ(Pos(beyond).x, -10);
}

TEST(PointObj, PointOnAPathKeepsItsParameter) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(2, {a, b});
    GObj* p = Build(kRowPointOnPath, {seg}, {0.25});
    EXPECT_EQ(Pos(p).x, 25);
    Move(b, 0, 200);
    EXPECT_EQ(Pos(p).x, 0);
    EXPECT_EQ(Pos(p).y, 50);
    EXPECT_EQ(PoolDouble(p, 0), 0.25);
    // Without a parameter the point is projected onto the path and its block follows.
    PointObjSetValue(p, 30, 100, 1, nullptr, 0);
    EXPECT_EQ(Pos(p).x, 0);
    EXPECT_EQ(Pos(p).y, 100);
    EXPECT_EQ(PoolDouble(p, 0), 0.5);
    // Beyond the end of a segment: clamped to it.
    PointObjSetValue(p, 30, 900, 1, nullptr, 0);
    EXPECT_EQ(Pos(p).y, 200);
    EXPECT_EQ(PoolDouble(p, 0), 1.0);
    // With a parameter the block takes it and the coordinates stay as given.
    const double t = 0.75;
    PointObjSetValue(p, 3, 4, 1, &t, 0);
    EXPECT_EQ(Pos(p).x, 3);
    EXPECT_EQ(Pos(p).y, 4);
    EXPECT_EQ(PoolDouble(p, 0), 0.75);
    EXPECT_EQ(p->bounds.left, 3);
    GObjUpdateFrom(seg);
    EXPECT_EQ(Pos(p).y, 150);
    // An undefined path makes the point undefined.
    Move(b, 0, 0);
    EXPECT_EQ(seg->defined, 0);
    EXPECT_EQ(p->defined, 0);
    PointObjSetValue(p, 1, 1, 1, nullptr, 0);
    EXPECT_EQ(p->defined, 0);
}

TEST(PointObj, PointOnACircleKeepsItsAngle) {
    ScopedSketch sketch;
    GObj* c = FreePoint(0, 0);
    GObj* rim = FreePoint(10, 0);
    GObj* circle = Build(3, {c, rim});
    GObj* p = Build(kRowPointOnPath, {circle}, {0.0, 1.0});  // (cos, sin) of 90 degrees
    ASSERT_EQ(p->defined, 1);
    EXPECT_EQ(Pos(p).x, 0);
    EXPECT_EQ(Pos(p).y, -10);
    Move(rim, 20, 0);
    EXPECT_EQ(Pos(p).y, -20);
    // Dragging projects onto the circle and stores the new (cos, sin).
    PointObjSetValue(p, -5, 0, 1, nullptr, 0);
    EXPECT_NEAR(Pos(p).x, -20, 1e-12);
    EXPECT_NEAR(Pos(p).y, 0, 1e-12);
    EXPECT_EQ(ArenaCountOf(p->values), 4);
    EXPECT_NEAR(PoolDouble(p, 0), -1, 1e-15);
}

TEST(PointObj, OtherEndOfAFreePoint) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* c = FreePoint(0, 10);
    EXPECT_EQ(PointObjOtherEnd(a), nullptr);  // no children
    GObj* ab = Build(2, {a, b});
    EXPECT_EQ(PointObjOtherEnd(a), b);
    EXPECT_EQ(PointObjOtherEnd(b), a);
    GObj* rayAB = Build(72, {a, b});
    GObj* lineBA = Build(71, {b, a});
    EXPECT_EQ(PointObjOtherEnd(a), b);  // all children end at b
    GObj* ac = Build(2, {a, c});
    EXPECT_EQ(PointObjOtherEnd(a), nullptr);  // two different ends
    ac->hidden = 1;
    EXPECT_EQ(PointObjOtherEnd(a), b);  // hidden children do not count
    ac->hidden = 0;
    ac->defined = 0;
    EXPECT_EQ(PointObjOtherEnd(a), b);  // nor undefined ones
    // Children of other constructions are ignored, and only free points have one.
    Build(1, {ab});
    EXPECT_EQ(PointObjOtherEnd(a), b);
    GObj* mid = Build(1, {ab});
    Build(2, {mid, c});
    EXPECT_EQ(PointObjOtherEnd(mid), nullptr);
    (void)rayAB;
    (void)lineBA;
}

TEST(PointObj, GridSnap) {
    ScopedSketch sketch;
    GObj* cs = CoordSys(100, 100, 150, 150);
    CurrentSketch->marked[24] = {cs, 3};
    CurrentSketch->snapPoints = 1;
    const struct {
        double unit;
        GeomPoint from, to;
    } cases[] = {
        {150, {170, 110}, {100, 100}},  // moved 70 and 10
        {150, {230, 240}, {250, 250}},
        {300, {240, 100}, {240, 100}},  // the grid point is 140 away: ignored
        {200, {199, 100}, {100, 100}},  // 99 away
        {200, {200, 100}, {200, 100}},  // 100 away: ignored
        {200, {201, 100}, {300, 100}},
    };
    for (const auto& c : cases) {
        auto* sys = reinterpret_cast<CoordSystem*>(cs);
        sys->unit[0] = sys->unit[1] = c.unit;
        GObj* p = FreePoint(c.from.x, c.from.y);
        PointObjSnapToGrid(p);
        EXPECT_EQ(Pos(p).x, c.to.x) << c.from.x << "," << c.from.y;
        EXPECT_EQ(Pos(p).y, c.to.y) << c.from.x << "," << c.from.y;
    }
    // Unit points and constructed points are not snapped; nor is anything with snapping off.
    reinterpret_cast<CoordSystem*>(cs)->unit[0] = 150;
    GObj* origin = FreePoint(0, 0);
    GObj* unit = Build(60, {origin}, {170});
    PointObjSnapToGrid(unit);
    EXPECT_EQ(Pos(unit).x, 170);
    GObj* free = FreePoint(170, 110);
    free->genus = 35;
    PointObjSnapToGrid(free);
    EXPECT_EQ(Pos(free).x, 170);
    CurrentSketch->marked[24] = {nullptr, 0};
    GObj* off = FreePoint(170, 110);
    PointObjSnapToGrid(off);
    EXPECT_EQ(Pos(off).x, 170);
}

TEST(PointObj, HitTestAtTheEdgeOfTheTolerance) {
    ScopedSketch sketch;
    ASSERT_EQ(KernelPrefs.selectionMagnetism, 2);
    GObj* p = FreePoint(10.5, 10);
    p->pointSize = 1;  // radius 2, outline 1: g = 0.5 + 2 + 2 + 1 = 5.5
    EXPECT_EQ(PointObjHitTest({16, 10}, p), 1);
    EXPECT_EQ(PointObjHitTest({5, 10}, p), 1);
    EXPECT_EQ(PointObjHitTest({16, 11}, p), 0);
    EXPECT_EQ(PointObjHitTest({17, 10}, p), 0);
    // The rectangle test uses the square of the radius about the exact position.
    const Rect16 touching = {13, 5, 20, 15}, apart = {14, 5, 20, 15};
    EXPECT_EQ(PointObjHitRect(&touching, p), 1);
    EXPECT_EQ(PointObjHitRect(&apart, p), 0);
    // Far away positions clamp instead of overflowing.
    PointObjSetValue(p, 1e12, -1e12, 1, nullptr, 0);
    EXPECT_EQ(p->bounds.left, 30000);
    EXPECT_EQ(p->bounds.top, -30000);
    const Rect16 corner = {29000, -30000, 30000, -29000};
    EXPECT_EQ(PointObjHitRect(&corner, p), 1);
}

TEST(PointObj, StateRecordAndMasks) {
    ScopedSketch sketch;
    GObj* p = FreePoint(-3.25, 1e-300);
    uint8_t record[20] = {};
    PickleContext ctx = {};
    ctx.pass = kPicklePassMeasure;
    ctx.source = {kPickleSideObject, 0, nullptr, 0, p, {}};
    ctx.destination = {kPickleSideRecord, -1, record, 0, nullptr, {}};
    EXPECT_EQ(PointObjPickleState(&ctx), 0);
    EXPECT_EQ(ctx.destination.size, 16);
    ctx.pass = kPicklePassTransfer;
    EXPECT_EQ(PointObjPickleState(&ctx), 0);
    GObj* q = FreePoint(7, 7);
    PickleContext in = {};
    in.source = {kPickleSideRecord, 15, record, 0, nullptr, {}};
    in.destination = {kPickleSideObject, -1, nullptr, 0, q, {}};
    EXPECT_EQ(PointObjPickleState(&in), 39);
    EXPECT_EQ(Pos(q).x, 7);
    in.source.size = 20;
    EXPECT_EQ(PointObjPickleState(&in), 4);
    EXPECT_EQ(Pos(q).x, -3.25);
    EXPECT_EQ(Pos(q).y, 1e-300);
    EXPECT_EQ(q->bounds.left, -3);
    // Exchange swaps the record and the object.
    PointObjSetValue(q, 5, 6, 1, nullptr, 0);
    in.pass = kPicklePassExchange;
    EXPECT_EQ(PointObjPickleState(&in), 0);
    EXPECT_EQ(Pos(q).x, -3.25);
    double x;
    std::memcpy(&x, record, 8);
    EXPECT_EQ(x, 5);
    // A NaN read from a record makes the point undefined.
    const double nan = NAN;
    std::memcpy(record, &nan, 8);
    in.pass = kPicklePassTransfer;
    in.source.size = 16;
    EXPECT_EQ(PointObjPickleState(&in), 0);
    EXPECT_EQ(q->defined, 0);

    EXPECT_EQ(PointObjPropertyMask(p), 0x13u);
    p->constraint = 89;
    EXPECT_EQ(PointObjPropertyMask(p), 0x11u);
    p->constraint = 0;
    EXPECT_EQ(PointObjColourCategory(p), 0);
}

TEST(PointObj, MidpointTransformAndIterationCopy) {
    ScopedSketch sketch;
    GObj* a = FreePoint(1, 2);
    GObj* b = FreePoint(4, 8);
    GObj* mid = Build(1, {Build(2, {a, b})});
    EXPECT_EQ(Pos(mid).x, 2.5);
    EXPECT_EQ(Pos(mid).y, 5);
    EXPECT_EQ(mid->bounds.left, 3);  // floor(2.5 + 0.5)
    GObj* copy = FreePoint(0, 0);
    copy->defined = 0;
    PointObjIterateHook(mid, copy);
    EXPECT_EQ(copy->defined, 1);
    EXPECT_EQ(Pos(copy).x, 2.5);
    mid->defined = 0;
    PointObjIterateHook(mid, copy);
    EXPECT_EQ(copy->defined, 0);
    EXPECT_EQ(Pos(copy).x, 2.5);
    // A transform moves the point; a point on a path is put back on it.
    auto shift = [](const GeomPoint* src, GeomPoint* dst, int count, const XformParams*) {
        for (int i = 0; i < count; i++) dst[i] = {src[i].x + 100, src[i].y};
    };
    PointObjTransform(a, a, nullptr, shift);
    EXPECT_EQ(Pos(a).x, 101);
    EXPECT_EQ(a->bounds.left, 101);
    GObj* seg = Build(2, {FreePoint(0, 0), FreePoint(10, 0)});
    GObj* on = Build(kRowPointOnPath, {seg}, {0.5});
    PointObjTransform(on, on, nullptr, shift);
    EXPECT_EQ(Pos(on).x, 10);
    EXPECT_EQ(PoolDouble(on, 0), 1.0);
}

TEST(PointObj, LabelAnchorFollowsWhenAsked) {
    ScopedSketch sketch;
    TextServicesGuard guard(RecordingTextServices());
    GObj* p = FreePoint(0, 0);
    ServiceLog().Clear();
    ServiceLog().Script("LabelIsShown", int64_t{1});
    PointObjSetValue(p, 1, 1, 1, nullptr, 1);
    EXPECT_EQ(ServiceLog().Calls("LabelComputeAnchor").size(), 1u);
    PointObjSetValue(p, 2, 2, 1, nullptr, 0);
    EXPECT_EQ(ServiceLog().Calls("LabelComputeAnchor").size(), 1u);
}

}  // namespace
