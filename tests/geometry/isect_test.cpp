#include "geometry/isect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "docfile/prefs.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

using namespace geomtest;

namespace {

StraightRecord Rec(GeomPoint p0, GeomPoint p1) {
    StraightRecord r = {};
    StraightRecordSet(p0, p1, &r);
    return r;
}

struct ScratchCircle {
    CircleObject c = {};
    ScratchCircle(double x, double y, double r) { CircleRecordSet(&c.obj, {x, y}, r); }
    GObj* obj() { return &c.obj; }
};

// An arc of the circle about (cx, cy) covering the direction measures [start, end]; with class 13
// and genus 26 or 27 a sector or an arc segment over that arc.
struct ScratchArc {
    ArcObject a = {};
    ScratchArc(double cx, double cy, double r, double start, double end, int orientation = 1,
               int objClass = 12, int genus = 24) {
        a.obj.objClass = objClass;
        a.obj.genus = genus;
        a.centre[0] = cx;
        a.centre[1] = cy;
        a.radius = r;
        a.orientation = orientation;
        a.startMeasure = start;
        a.endMeasure = end;
    }
    GObj* obj() { return &a.obj; }
};

// --- Direction measure ---

TEST(IsectRoutines, DirectionMeasure) {
    const struct {
        double dx, dy, m;
    } cases[] = {
        {1, 0, 0},  {2, 1, 0.5},  {1, 1, 1},  {1, 2, 1.5},   {0, 1, 2},   {-1, 2, 2.5},
        {-1, 1, 3}, {-2, 1, 3.5}, {-1, 0, 4}, {-2, -1, 4.5}, {-1, -1, 5}, {-1, -2, 5.5},
        {0, -1, 6}, {1, -2, 6.5}, {1, -1, 7}, {2, -1, 7.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeomDirectionMeasure({10 + c.dx, 20 + c.dy}, {10, 20}), c.m)
            << c.dx << "," << c.dy;
    EXPECT_TRUE(std::isnan(GeomDirectionMeasure({3, 4}, {3, 4})));
    // A point at an arc's centre lies on no arc, not even a full one.
    ScratchArc full(3, 4, 5, 0, 7.999);
    EXPECT_EQ(IsectPointOnArc({3, 4}, full.obj()), 0);
    EXPECT_EQ(IsectPointOnArc({8, 4}, full.obj()), 1);
}

TEST(IsectRoutines, PointOnArcLiftsMeasuresBelowTheStart) {
    ScratchArc wrap(0, 0, 10, 7, 9);  // from measure 7 through 8 (= 0) to 1
    const struct {
        GeomPoint p;
        int on;
    } cases[] = {{{10, 0}, 1}, {{10, 10}, 1}, {{10, -10}, 1}, {{10, 20}, 0}, {{-10, 0}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(IsectPointOnArc(c.p, wrap.obj()), c.on) << c.p.x << "," << c.p.y;
}

// --- Two straights ---

TEST(IsectRoutines, LineLineParallelBelowTheThreshold) {
    const StraightRecord a = Rec({0, 0}, {1, 0});
    GeomPoint p = {-7, -7};
    double params[2] = {-7, -7};
    // det = a.dy b.dx - a.dx b.dy = -b.dy: 1e-8 meets, 9e-9 is parallel.
    const StraightRecord meets = Rec({5, 0}, {5 + 1e6, 1e-8});
    const StraightRecord parallel = Rec({5, 0}, {5 + 1e6, 0.99e-8});
    EXPECT_EQ(IsectLineLine(&a, &meets, kGenusLine, kGenusLine, &p, params), 1);
    p = {-7, -7};
    params[0] = -7;
    EXPECT_EQ(IsectLineLine(&a, &parallel, kGenusLine, kGenusLine, &p, params), 0);
    EXPECT_EQ(p.x, -7);  // outputs untouched
    EXPECT_EQ(params[0], -7);
    EXPECT_EQ(IsectLineLine(&a, &a, kGenusLine, kGenusLine, &p, params), 0);
}

TEST(IsectRoutines, LineLineEndSnaps) {
    // A = (0, 0)-(1, 0) against the vertical line x = c gives tA = c exactly.
    const StraightRecord a = Rec({0, 0}, {1, 0});
    const struct {
        double c;
        int found;
        double t;
    } cases[] = {
        {-4e-16, 1, 0},
        {-5e-16, 1, 0},
        {-1e-15, 0, 0},
        {1 + std::ldexp(1.0, -52), 1, 1},
        {1 + std::ldexp(1.0, -51), 1, 1},
        {1 + std::ldexp(1.0, -50), 0, 0},
        {0.5, 1, 0.5},
    };
    for (const auto& c : cases) {
        const StraightRecord b = Rec({c.c, -1}, {c.c, 1});
        GeomPoint p;
        double params[2];
        EXPECT_EQ(IsectLineLine(&a, &b, kGenusLine, kGenusSegment, &p, params), c.found) << c.c;
        if (!c.found) continue;
        EXPECT_EQ(params[0], c.t) << c.c;
        EXPECT_EQ(params[1], 0.5) << c.c;
        EXPECT_EQ(p.x, c.t) << c.c;
        EXPECT_EQ(p.y, 0) << c.c;
        // A line takes the parameter as computed.
        EXPECT_EQ(IsectLineLine(&a, &b, kGenusLine, kGenusLine, &p, params), 1);
        EXPECT_EQ(params[0], c.c);
    }
    // A ray snaps only at its start.
    const StraightRecord beyond =
        Rec({1 + std::ldexp(1.0, -50), -1}, {1 + std::ldexp(1.0, -50), 1});
    double params[2];
    EXPECT_EQ(IsectLineLine(&a, &beyond, kGenusLine, kGenusRay, nullptr, params), 1);
    EXPECT_EQ(params[0], 1 + std::ldexp(1.0, -50));
}

TEST(IsectRoutines, LineLineGenusOrderAndExactEndPoint) {
    // The second record's genus comes first.
    const StraightRecord seg = Rec({0, 0}, {1, 0});
    const StraightRecord far = Rec({5, -1}, {5, 1});  // x = 5: tA 5, tB 0.5
    GeomPoint p;
    EXPECT_EQ(IsectLineLine(&seg, &far, kGenusLine, kGenusSegment, &p, nullptr), 0);
    EXPECT_EQ(IsectLineLine(&seg, &far, kGenusSegment, kGenusLine, &p, nullptr), 1);
    EXPECT_EQ(p.x, 5);
    const StraightRecord shortB = Rec({5, -1}, {5, -0.5});  // tB = 2 on it
    EXPECT_EQ(IsectLineLine(&seg, &shortB, kGenusSegment, kGenusLine, &p, nullptr), 0);
    EXPECT_EQ(IsectLineLine(&seg, &shortB, kGenusLine, kGenusLine, &p, nullptr), 1);
    // A segment ending on a line yields its end point exactly.
    const StraightRecord diag = Rec({0, 0}, {10, 10});
    const StraightRecord y10 = Rec({0, 10}, {1, 10});
    double params[2];
    ASSERT_EQ(IsectLineLine(&diag, &y10, kGenusLine, kGenusSegment, &p, params), 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 10);
    EXPECT_EQ(params[0], 1);
    EXPECT_EQ(params[1], 10);
}

TEST(IsectRoutines, SharedEndPointOrder) {
    const GeomPoint A = {0, 0}, B = {10, 0}, C = {0, 10}, D = {5, 5};
    const struct {
        const char* name;
        StraightRecord first, second;
        int g1, g2;
        int found;
        GeomPoint vertex, farFirst, farSecond;
    } cases[] = {
        {"first points", Rec(A, B), Rec(A, C), 12, 12, 1, A, B, C},
        {"first's end, a segment", Rec(B, A), Rec(A, C), 14, 13, 1, A, B, C},
        {"first's end, a ray", Rec(B, A), Rec(A, C), 13, 13, 0, {}, {}, {}},
        {"second's end, a segment", Rec(A, B), Rec(C, A), 13, 14, 1, A, B, C},
        {"second's end, a line", Rec(A, B), Rec(C, A), 13, 12, 0, {}, {}, {}},
        {"both ends, segments", Rec(B, A), Rec(C, A), 14, 14, 1, A, B, C},
        {"both ends, one ray", Rec(B, A), Rec(C, A), 14, 13, 0, {}, {}, {}},
        {"nothing shared", Rec(A, B), Rec(C, D), 14, 14, 0, {}, {}, {}},
        // Both first points equal and the ends too: the first points win.
        {"first points first", Rec(A, B), Rec(A, B), 14, 14, 1, A, B, B},
    };
    for (const auto& c : cases) {
        GeomPoint farSecond = {-1, -1}, vertex = {-1, -1}, farFirst = {-1, -1};
        EXPECT_EQ(
            IsectSharedEndPoint(&c.first, c.g1, &c.second, c.g2, &farSecond, &vertex, &farFirst),
            c.found)
            << c.name;
        if (!c.found) {
            EXPECT_EQ(vertex.x, -1) << c.name;
            continue;
        }
        EXPECT_TRUE(IsectPointsEqual(vertex, c.vertex)) << c.name;
        EXPECT_TRUE(IsectPointsEqual(farFirst, c.farFirst)) << c.name;
        EXPECT_TRUE(IsectPointsEqual(farSecond, c.farSecond)) << c.name;
    }
}

// --- Circles ---

TEST(IsectRoutines, CircleCircle) {
    ScratchCircle a(0, 0, 3), b(5, 0, 4);
    GeomPoint p;
    ASSERT_EQ(IsectCircleCircle(a.obj(), b.obj(), 1, &p), 1);
    EXPECT_EQ(p.x, 1.8);
    EXPECT_EQ(p.y, -2.4);
    ASSERT_EQ(IsectCircleCircle(a.obj(), b.obj(), -1, &p), 1);
    EXPECT_EQ(p.x, 1.8);
    EXPECT_EQ(p.y, 2.4);
    // Tangent circles: one point for both roots.
    ScratchCircle c(0, 0, 2), d(5, 0, 3);
    GeomPoint p1, p2;
    ASSERT_EQ(IsectCircleCircle(c.obj(), d.obj(), 1, &p1), 1);
    ASSERT_EQ(IsectCircleCircle(c.obj(), d.obj(), -1, &p2), 1);
    EXPECT_EQ(p1.x, 2);
    EXPECT_EQ(p1.y, 0);
    EXPECT_TRUE(IsectPointsEqual(p1, p2));
    // No meeting: concentric (also equal), apart, nested.
    const struct {
        double x1, y1, r1, x2, y2, r2;
    } none[] = {{0, 0, 3, 0, 0, 5}, {0, 0, 3, 0, 0, 3}, {0, 0, 1, 5, 0, 1}, {0, 0, 5, 1, 0, 1}};
    for (const auto& n : none) {
        ScratchCircle e(n.x1, n.y1, n.r1), f(n.x2, n.y2, n.r2);
        p = {-7, -7};
        EXPECT_EQ(IsectCircleCircle(e.obj(), f.obj(), 1, &p), 0);
        EXPECT_EQ(IsectCircleCircle(e.obj(), f.obj(), -1, &p), 0);
        EXPECT_EQ(p.x, -7);
    }
    // A non-finite result means no intersection.
    ScratchCircle huge(0, 0, 1e200), other(1e154, 0, 1e200);
    EXPECT_EQ(IsectCircleCircle(huge.obj(), other.obj(), 1, &p), 0);
    // On arcs the point must lie within the range: (1.8, -2.4) has measure above 6.
    ScratchArc lower(0, 0, 3, 0, 4), upper(0, 0, 3, 4, 8);
    EXPECT_EQ(IsectCircleCircle(lower.obj(), b.obj(), 1, &p), 0);
    EXPECT_EQ(IsectCircleCircle(upper.obj(), b.obj(), 1, &p), 1);
    EXPECT_EQ(IsectCircleCircle(b.obj(), lower.obj(), 1, &p), 1);  // (1.8, 2.4) from b's side
    EXPECT_EQ(p.y, 2.4);
}

TEST(IsectRoutines, LineCircleTangentBand) {
    ScratchCircle c(0, 0, 10);
    const struct {
        const char* name;
        StraightRecord s;
        int found;
        GeomPoint at;
    } cases[] = {
        {"vertical at 10.0001", Rec({10.0001, -50}, {10.0001, 50}), 1, {10.0001, 0}},
        {"vertical at 10.0003", Rec({10.0003, -50}, {10.0003, 50}), 0, {}},
        {"horizontal at 10.0001", Rec({-50, 10.0001}, {50, 10.0001}), 1, {0, 10.0001}},
        {"horizontal at 10.0003", Rec({-50, 10.0003}, {50, 10.0003}), 0, {}},
        {"steep at -10.0001", Rec({-10.0001, -50}, {-10.0001 + 1e-9, 50}), 1, {-10.0001, 0}},
    };
    for (const auto& c2 : cases) {
        GeomPoint first = {-7, -7}, second = {-7, -7};
        EXPECT_EQ(IsectLineCircle(&c2.s, c.obj(), kGenusLine, 1, &first, nullptr), c2.found)
            << c2.name;
        EXPECT_EQ(IsectLineCircle(&c2.s, c.obj(), kGenusLine, -1, &second, nullptr), c2.found)
            << c2.name;
        if (!c2.found) {
            EXPECT_EQ(first.x, -7) << c2.name;
            continue;
        }
        EXPECT_TRUE(IsectPointsEqual(first, second)) << c2.name;
        EXPECT_NEAR(first.x, c2.at.x, 1e-9) << c2.name;
        EXPECT_NEAR(first.y, c2.at.y, 1e-9) << c2.name;
    }
}

TEST(IsectRoutines, LineCircleRootsAndParameters) {
    ScratchCircle c(0, 0, 5);
    // Along +x: root 1 has the smaller parameter, (-5, 0); root -1 is (5, 0).
    const StraightRecord s = Rec({-10, 0}, {10, 0});
    GeomPoint p;
    double params[2];
    ASSERT_EQ(IsectLineCircle(&s, c.obj(), kGenusSegment, 1, &p, params), 1);
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(params[0], 0.25);
    EXPECT_NEAR(params[1], kNumPi, 1e-12);
    ASSERT_EQ(IsectLineCircle(&s, c.obj(), kGenusSegment, -1, &p, params), 1);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(params[0], 0.75);
    EXPECT_EQ(params[1], 0);
    // A vertical straight; angles count counter-clockwise on the screen.
    const StraightRecord v = Rec({0.5, 10}, {0.5, -10});
    ASSERT_EQ(IsectLineCircle(&v, c.obj(), kGenusLine, 1, &p, params), 1);
    EXPECT_NEAR(p.y, std::sqrt(24.75), 1e-12);  // met first going up the screen: the lower point
    EXPECT_GT(params[1], kNumPi);
    // A ray or segment rejects a root behind its start, beyond the end tolerance.
    const StraightRecord ray = Rec({0, 0}, {10, 0});
    EXPECT_EQ(IsectLineCircle(&ray, c.obj(), kGenusRay, 1, &p, nullptr), 0);
    EXPECT_EQ(IsectLineCircle(&ray, c.obj(), kGenusLine, 1, &p, nullptr), 1);
    const StraightRecord nearStart = Rec({-5 + 0.00004, 0}, {-5 + 10.00004, 0});  // root at -4e-6
    EXPECT_EQ(IsectLineCircle(&nearStart, c.obj(), kGenusSegment, 1, &p, params), 1);
    EXPECT_LT(params[0], 0);
    const StraightRecord tooFar = Rec({-5 + 0.0006, 0}, {-5 + 10.0006, 0});
    EXPECT_EQ(IsectLineCircle(&tooFar, c.obj(), kGenusSegment, 1, &p, nullptr), 0);
    // A straight without direction meets nothing, even a circle it lies on.
    const StraightRecord point = Rec({5, 0}, {5, 0});
    EXPECT_EQ(IsectLineCircle(&point, c.obj(), kGenusSegment, 1, &p, nullptr), 0);
    EXPECT_EQ(IsectLineCircle(&point, c.obj(), kGenusLine, -1, &p, nullptr), 0);
}

// Every arc-bearing parent limits the meeting of two circles to its drawn arc, on either side.
TEST(IsectRoutines, CircleCircleOutsideTheRangeOfAnyArcBearingParent) {
    struct Case {
        const char* what;
        int objClass, genus;
    };
    const Case cases[] = {{"arc", 12, 24}, {"sector", 13, 26}, {"arc segment", 13, 27}};
    ScratchCircle b(5, 0, 4);  // meets the circle of radius 3 about 0 at (1.8, -2.4), (1.8, 2.4)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Measures 0 to 4 hold (1.8, 2.4) only; 4 to 8 hold (1.8, -2.4) only.
        ScratchArc lower(0, 0, 3, 0, 4, 1, c.objClass, c.genus);
        ScratchArc upper(0, 0, 3, 4, 8, 1, c.objClass, c.genus);
        GeomPoint p = {-7, -7};
        EXPECT_EQ(IsectCircleCircle(lower.obj(), b.obj(), 1, &p), 0);
        EXPECT_EQ(p.x, -7);
        EXPECT_EQ(IsectCircleCircle(b.obj(), upper.obj(), 1, &p), 0);
        ASSERT_EQ(IsectCircleCircle(upper.obj(), b.obj(), 1, &p), 1);
        EXPECT_EQ(p.y, -2.4);
        ASSERT_EQ(IsectCircleCircle(b.obj(), lower.obj(), 1, &p), 1);
        EXPECT_EQ(p.y, 2.4);
        // Two arc-bearing parents: both ranges apply.
        ScratchArc other(5, 0, 4, 0, 8, 1, c.objClass, c.genus);
        EXPECT_EQ(IsectCircleCircle(lower.obj(), other.obj(), 1, &p), 0);
        EXPECT_EQ(IsectCircleCircle(upper.obj(), other.obj(), 1, &p), 1);
    }
}

TEST(IsectRoutines, LineCircleOutsideAnArcsRange) {
    // The upper half on screen (measures 4 to 8): the point (5, 0) lies on it, (-5, 0) too, but
    // (0, 5) below the centre does not.
    ScratchArc upper(0, 0, 5, 4, 8);
    const StraightRecord vertical = Rec({0, -10}, {0, 10});
    GeomPoint p;
    EXPECT_EQ(IsectLineCircle(&vertical, upper.obj(), kGenusLine, 1, &p, nullptr), 1);
    EXPECT_EQ(p.y, -5);
    EXPECT_EQ(IsectLineCircle(&vertical, upper.obj(), kGenusLine, -1, &p, nullptr), 0);
    // The arc's orientation turns which root is first.
    ScratchArc reversed(0, 0, 5, 0, 7.9, -1);
    EXPECT_EQ(IsectLineCircle(&vertical, reversed.obj(), kGenusLine, 1, &p, nullptr), 1);
    EXPECT_EQ(p.y, 5);
    // A degenerate arc is not a circle.
    ScratchArc flat(0, 0, 5, 0, 0, 0);
    EXPECT_EQ(IsectLineCircle(&vertical, flat.obj(), kGenusLine, 1, &p, nullptr), 0);
}

// --- Boundary and hit queries ---

struct ScratchPolygon {
    PolygonObject pg = {};
    std::vector<GeomPoint> v;
    explicit ScratchPolygon(std::vector<GeomPoint> vertices) : v(std::move(vertices)) {
        pg.obj.objClass = 4;
        pg.count = uint16_t(v.size());
        pg.vertices = v.data();
        Rect16 b = {32767, 32767, -32768, -32768};
        for (const GeomPoint& p : v) {
            const int16_t x = NumScreenRound(p.x), y = NumScreenRound(p.y);
            b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x),
                 std::max(b.bottom, y)};
        }
        pg.obj.bounds = b;
    }
    GObj* obj() { return &pg.obj; }
};

TEST(IsectRoutines, FirstCrossingOfABoundary) {
    ScratchPolygon square({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    GeomPoint p = {-7, -7};
    const StraightRecord right = Rec({5, 5}, {6, 5});
    ASSERT_EQ(IsectStraightBoundary(&right, square.obj(), &p), 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 5);
    // Whatever the straight's own extent: the ray from its first point through its second.
    const StraightRecord up = Rec({5, 5}, {5, 4});
    ASSERT_EQ(IsectStraightBoundary(&up, square.obj(), &p), 1);
    EXPECT_EQ(p.y, 0);
    // A first point on the boundary is not a crossing: the far side is.
    const StraightRecord fromEdge = Rec({0, 5}, {1, 5});
    ASSERT_EQ(IsectStraightBoundary(&fromEdge, square.obj(), &p), 1);
    EXPECT_EQ(p.x, 10);
    // From outside, the near side.
    const StraightRecord fromOutside = Rec({-5, 5}, {-4, 5});
    ASSERT_EQ(IsectStraightBoundary(&fromOutside, square.obj(), &p), 1);
    EXPECT_EQ(p.x, 0);
    // Pointing away, or missing the bounds: none.
    p = {-7, -7};
    const StraightRecord away = Rec({15, 5}, {16, 5});
    EXPECT_EQ(IsectStraightBoundary(&away, square.obj(), &p), 0);
    const StraightRecord above = Rec({-5, -5}, {-4, -5});
    EXPECT_EQ(IsectStraightBoundary(&above, square.obj(), &p), 0);
    EXPECT_EQ(p.x, -7);
    // Through a vertex: the earlier edge keeps the equal parameter.
    const StraightRecord diagonal = Rec({5, 5}, {6, 6});
    ASSERT_EQ(IsectStraightBoundary(&diagonal, square.obj(), &p), 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 10);
    // Not a polygon.
    ScratchCircle circle(5, 5, 3);
    EXPECT_EQ(IsectStraightBoundary(&right, circle.obj(), &p), 0);
}

TEST(IsectRoutines, PointNearLine) {
    ASSERT_EQ(KernelPrefs.selectionMagnetism, 2);
    const StraightRecord r = Rec({0, 0}, {10, 0});
    // Width 1: distance 2 + 1.
    EXPECT_EQ(GeomPointNearLine(1, &r, {5, 2}), 1);
    EXPECT_EQ(GeomPointNearLine(1, &r, {5, -2}), 1);
    EXPECT_EQ(GeomPointNearLine(1, &r, {5, 3}), 0);
    EXPECT_EQ(GeomPointNearLine(1, &r, {5000, 2}), 1);  // unbounded
    // Width 3: distance 2 + 2.
    EXPECT_EQ(GeomPointNearLine(3, &r, {5, 3}), 1);
    EXPECT_EQ(GeomPointNearLine(3, &r, {5, 4}), 0);
    // Far apart int16 values do not overflow.
    const StraightRecord wide = Rec({-30000, -30000}, {30000, 30000});
    EXPECT_EQ(GeomPointNearLine(1, &wide, {30000, 30000}), 1);
    EXPECT_EQ(GeomPointNearLine(1, &wide, {-30000, 30000}), 0);
    // No direction: near nothing.
    const StraightRecord dot = Rec({5, 5}, {5, 5});
    EXPECT_EQ(GeomPointNearLine(1, &dot, {5, 5}), 0);
}

TEST(IsectRoutines, HitNearPointSkipsHiddenAndUndefinedObjects) {
    ScopedSketch sketch;
    GObj* p = FreePoint(100, 100);
    p->pointSize = 1;
    GObj* seg = Build(2, {FreePoint(0, 50), FreePoint(200, 50)});
    seg->lineWidth = 1;
    // The square of half-width pick tolerance (2) must meet the bounds before the class test.
    EXPECT_EQ(GObjHitNearPoint({102, 100}, p), 1);
    EXPECT_EQ(GObjHitNearPoint({103, 100}, p), 0);
    EXPECT_EQ(GObjHitNearPoint({150, 52}, seg), 1);
    EXPECT_EQ(GObjHitNearPoint({150, 53}, seg), 0);
    // The tracking record's tolerance widens the square.
    ToolTrack.hitTolerance = 1;
    EXPECT_EQ(GObjHitNearPoint({103, 100}, p), 1);
    ToolTrack.hitTolerance = 0;
    p->hidden = 1;
    EXPECT_EQ(GObjHitNearPoint({100, 100}, p), 0);
    p->hidden = 0;
    p->defined = 0;
    EXPECT_EQ(GObjHitNearPoint({100, 100}, p), 0);
    p->defined = 1;
    // Inside the square the class hit test decides.
    gobjtest::ClassTableGuard classes;
    classes[1].hitTest = [](Point16, GObj*) { return 0; };
    EXPECT_EQ(GObjHitNearPoint({100, 100}, p), 0);
}

TEST(IsectRoutines, DuplicateDistanceThreshold) {
    ScopedSketch sketch;
    // Two circles meeting at (3, -4) for row 13 (left of the direction between the centres).
    GObj* c1 = Build(3, {FreePoint(0, 0), FreePoint(5, 0)});
    GObj* c2 = Build(3, {FreePoint(6, 0), FreePoint(11, 0)});
    const double below = std::sqrt(0.99e-8), above = std::sqrt(1.01e-8);
    GObj* nearPoint = FreePoint(3 + below, -4);
    GObj* farPoint = FreePoint(3 + above, -4);
    EXPECT_EQ(IsectIsDuplicate(13, c2, nearPoint, c1), 1);
    EXPECT_EQ(IsectIsDuplicate(13, c2, farPoint, c1), 0);
    EXPECT_EQ(IsectIsDuplicate(14, c2, nearPoint, c1), 0);  // the other root
    nearPoint->defined = 0;
    EXPECT_EQ(IsectIsDuplicate(13, c2, nearPoint, c1), 0);
    nearPoint->defined = 1;
    c1->defined = 0;
    EXPECT_EQ(IsectIsDuplicate(13, c2, nearPoint, c1), 0);
    c1->defined = 1;
    // Row 9 takes any shared point; other rows none.
    GObj* a = FreePoint(0, 0);
    GObj* s1 = Build(2, {a, FreePoint(1, 0)});
    GObj* s2 = Build(2, {a, FreePoint(0, 1)});
    EXPECT_EQ(IsectIsDuplicate(9, s2, FreePoint(50, 50), s1), 1);
    EXPECT_EQ(IsectIsDuplicate(1, s2, a, s1), 0);
    // Rows 11 and 12: the row's root, falling back as the construction does.
    GObj* c = Build(3, {FreePoint(0, 0), FreePoint(0, 5)});
    GObj* seg = Build(2, {FreePoint(0, 0), FreePoint(10, 0)});
    EXPECT_EQ(IsectIsDuplicate(11, c, FreePoint(5, 0), seg), 1);
    EXPECT_EQ(IsectIsDuplicate(12, c, FreePoint(5, 0), seg), 1);
    EXPECT_EQ(IsectIsDuplicate(11, c, FreePoint(-5, 0), seg), 0);
}

}  // namespace
