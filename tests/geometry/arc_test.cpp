/*
 * Checks arcs, sectors and arc segments, which share one record type, from the compute through the
 * curve parameter to hits, drawing, stored state and instances. P0 and P1 are ordered by rising
 * angle with y pointing down. Orientation tells whether the parameter starts from P0 (+1) or P1
 * (-1), and 0 marks an arc flattened to a straight segment. Lengths and the corner parameter f sit
 * in a cache, so ArcUpdateCache comes before any direct read of them. Instances are snapshots
 * through which one object is hit or drawn in many positions.
 */
#include "geometry/arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/viewscale.h"
#include "geometry/curve.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/xform.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

// The rows differ in their parents: 91 takes a circle, a start and an end, 92 a centre, a start
// and an end, 93 three points in order along the arc, and 94 and 95 a finished arc.
constexpr int kRowArcOnCircle = 91;
constexpr int kRowArcByCentre = 92;
constexpr int kRowArcThreePoints = 93;
constexpr int kRowSector = 94;
constexpr int kRowArcSegment = 95;

// Casts without a check, so obj must come from one of the rows above. Read orientation before the
// other fields: when it is 0, radius and a0 do not hold a radius and an angle.
ArcObject& A(GObj* obj) {
    return *reinterpret_cast<ArcObject*>(obj);
}

GObj* ByCentre(GeomPoint o, GeomPoint s, GeomPoint e) {
    return Build(kRowArcByCentre, {FreePoint(o.x, o.y), FreePoint(s.x, s.y), FreePoint(e.x, e.y)});
}

GObj* Through(GeomPoint a, GeomPoint m, GeomPoint b) {
    return Build(kRowArcThreePoints,
                 {FreePoint(a.x, a.y), FreePoint(m.x, m.y), FreePoint(b.x, b.y)});
}

// The quarter arc from (10, 0) through the middle to (0, 10) about the origin, orientation +1.
GObj* Quarter() {
    // 10 / sqrt(2) is about 7.071, which puts the middle point on the circle of radius 10 at 45
    // degrees, the place of t = 0.5.
    const double h = 10 / std::sqrt(2.0);
    return Through({10, 0}, {h, h}, {0, 10});
}

// ArcPointAt works from the cached f and lengths, so the cache is brought up to date first. This
// makes the helper usable right after a build or a transform.
GeomPoint At(GObj* obj, double t, GeomPoint* deriv = nullptr) {
    ArcUpdateCache(obj);
    GeomPoint p;
    ArcPointAt(obj, t, &p, deriv);
    return p;
}

void ExpectBounds(GObj* obj, int l, int t, int r, int b, const char* what) {
    EXPECT_EQ(obj->bounds.left, l) << what;
    EXPECT_EQ(obj->bounds.top, t) << what;
    EXPECT_EQ(obj->bounds.right, r) << what;
    EXPECT_EQ(obj->bounds.bottom, b) << what;
}

// --- Computes ---

TEST(ArcCompute, ByCentreRunsCounterClockwiseFromTheStart) {
    ScopedSketch sketch;
    // The start becomes P1 and the end P0, because counter-clockwise on the screen means falling
    // angles. In the first case the end lies at -pi/2 and the start at 0, so a0 = -pi/2, a1 = 0
    // and the sweep is their difference, pi/2. The +1 goes to the right or bottom side when the
    // arc passes through that extreme; three quarters starts at +x and ends at +y without passing
    // through either, so its sides stay at 10.
    const struct {
        const char* what;
        GeomPoint s, e;
        double a0, a1, sweep;
        int l, t, r, b;
    } cases[] = {
        {"quarter", {10, 0}, {0, -20}, -kNumHalfPi, 0, kNumHalfPi, 0, -10, 10, 0},
        {"three quarters",
         {10, 0},
         {0, 20},
         kNumHalfPi,
         0,
         kNumTwoPi - kNumHalfPi,
         -10,
         -10,
         10,
         10},
        {"through +x: right gets the +1",
         {0, 10},
         {0, -10},
         -kNumHalfPi,
         kNumHalfPi,
         kNumPi,
         0,
         -10,
         11,
         10},
        {"through +y: bottom gets the +1", {-10, 0}, {10, 0}, 0, kNumPi, kNumPi, -10, 0, 10, 11},
        {"through -y", {10, 0}, {-10, 0}, kNumPi, 0, kNumPi, -10, -10, 10, 0},
    };
    for (const auto& c : cases) {
        GObj* arc = ByCentre({0, 0}, c.s, c.e);
        ASSERT_EQ(arc->defined, 1) << c.what;
        const ArcObject& a = A(arc);
        EXPECT_EQ(a.orientation, -1) << c.what;
        EXPECT_NEAR(a.a0, c.a0, 1e-12) << c.what;
        EXPECT_NEAR(a.a1, c.a1, 1e-12) << c.what;
        EXPECT_NEAR(a.sweep, c.sweep, 1e-12) << c.what;
        EXPECT_EQ(a.p1.x, c.s.x) << c.what;  // P1 is the start point
        EXPECT_EQ(a.p1.y, c.s.y) << c.what;
        ExpectBounds(arc, c.l, c.t, c.r, c.b, c.what);
    }
    // The end point is pulled onto the circle.
    GObj* arc = ByCentre({0, 0}, {10, 0}, {0, -20});
    EXPECT_EQ(A(arc).p0.x, 0);
    EXPECT_EQ(A(arc).p0.y, -10);
    EXPECT_EQ(A(arc).radius, 10);
    // Row 91 takes the circle's centre and the start point's distance.
    GObj* circle = Build(3, {FreePoint(0, 0), FreePoint(0, 30)});
    // The circle's own radius is 30, but the start point is 10 from the centre. The arc takes 10,
    // and the end at 20 is pulled in to match.
    GObj* onCircle = Build(kRowArcOnCircle, {circle, FreePoint(10, 0), FreePoint(0, -20)});
    ASSERT_EQ(onCircle->defined, 1);
    EXPECT_EQ(A(onCircle).radius, 10);
    EXPECT_EQ(A(onCircle).p0.y, -10);
}

TEST(ArcCompute, ByCentreUndefinedCases) {
    ScopedSketch sketch;
    // The first end point is pulled from (20, 1e-8) to about (10, 5e-9), too close to the start
    // for an arc to remain. The last centre is just past 30000, the limit for screen coordinates,
    // although its radius is an ordinary 10.
    const struct {
        const char* what;
        GeomPoint o, s, e;
    } cases[] = {
        {"end pulled onto the start", {0, 0}, {10, 0}, {20, 1e-8}},
        {"start on the centre", {0, 0}, {0, 0}, {5, 5}},
        {"end on the centre", {0, 0}, {10, 0}, {0, 0}},
        {"NaN centre", {std::nan(""), 0}, {10, 0}, {0, 10}},
        {"centre beyond the screen range", {30001, 0}, {30011, 0}, {30001, 10}},
    };
    for (const auto& c : cases) {
        GObj* arc = ByCentre(c.o, c.s, c.e);
        EXPECT_EQ(arc->defined, 0) << c.what;
    }
}

TEST(ArcCompute, ThroughThreePoints) {
    ScopedSketch sketch;
    GObj* arc = Through({10, 0}, {0, 10}, {-10, 0});
    ASSERT_EQ(arc->defined, 1);
    EXPECT_NEAR(A(arc).centre[0], 0, 1e-12);
    EXPECT_NEAR(A(arc).centre[1], 0, 1e-12);
    EXPECT_NEAR(A(arc).radius, 10, 1e-12);
    EXPECT_EQ(A(arc).orientation, 1);
    const GeomPoint mid = At(arc, 0.5);
    EXPECT_NEAR(mid.x, 0, 1e-12);
    EXPECT_NEAR(mid.y, 10, 1e-12);

    // The same half circle with its points in reverse. P0 and P1 stay where they were, as they
    // follow the angle and not the order of the parents, and orientation turns to -1 so that t = 0
    // still gives the first point.
    GObj* back = Through({-10, 0}, {0, 10}, {10, 0});
    ASSERT_EQ(back->defined, 1);
    EXPECT_EQ(A(back).orientation, -1);
    EXPECT_EQ(A(back).p0.x, 10);  // P0 is the last point
    const GeomPoint first = At(back, 0);
    EXPECT_EQ(first.x, -10);
    EXPECT_EQ(first.y, 0);

    // Points on one line give a straight segment if the middle lies between the ends, and
    // otherwise nothing. The fifth case is not quite straight: a chord of 100 with a height of
    // 0.01 needs a radius of about 100 * 100 / (8 * 0.01) = 125000, so its centre is out of range
    // and the arc is flattened too.
    const struct {
        const char* what;
        GeomPoint a, m, b;
        int defined;
    } collinear[] = {
        {"middle between", {0, 0}, {5, 0}, {10, 0}, 1},
        {"middle outside", {0, 0}, {15, 0}, {10, 0}, 0},
        {"vertical, middle between", {0, 0}, {0, 4}, {0, 10}, 1},
        {"vertical, middle outside", {0, 0}, {0, -4}, {0, 10}, 0},
        {"centre beyond 30000", {0, 0}, {50, 0.01}, {100, 0}, 1},
        {"first and last equal", {3, 3}, {5, 0}, {3, 3}, 0},
    };
    for (const auto& c : collinear) {
        GObj* seg = Through(c.a, c.m, c.b);
        EXPECT_EQ(seg->defined, c.defined) << c.what;
        if (!c.defined || !seg->defined) continue;
        EXPECT_EQ(A(seg).orientation, 0) << c.what;
        // In the flattened form centre holds the first point, and radius and a0 hold the last
        // point's x and y. Code that scales or maps an arc must treat these as coordinates.
        EXPECT_EQ(A(seg).centre[0], c.a.x);
        EXPECT_EQ(A(seg).radius, c.b.x);
        EXPECT_EQ(A(seg).a0, c.b.y);
    }
}

TEST(ArcCompute, SectorsAndSegmentsCopyTheirArc) {
    ScopedSketch sketch;
    // A short arc about (100, 100) whose bounds leave the centre out.
    auto on = [](double ang) {
        return GeomPoint{100 + 10 * std::cos(ang), 100 + 10 * std::sin(ang)};
    };
    // Between 0.2 and 0.6 radians the arc spans about x 108 to 110 and y 102 to 106. The sector's
    // bounds must therefore grow to 100 to take in the centre, while the segment, which does not
    // reach the centre, keeps the arc's left side.
    GObj* arc = Through(on(0.2), on(0.4), on(0.6));
    ASSERT_EQ(arc->defined, 1);
    EXPECT_GT(arc->bounds.left, 100);
    GObj* sector = Build(kRowSector, {arc});
    GObj* segment = Build(kRowArcSegment, {arc});
    ASSERT_EQ(sector->defined, 1);
    ASSERT_EQ(segment->defined, 1);
    EXPECT_EQ(A(sector).radius, A(arc).radius);
    EXPECT_EQ(A(sector).a1, A(arc).a1);
    EXPECT_EQ(A(segment).p0.x, A(arc).p0.x);
    EXPECT_EQ(sector->bounds.left, 100);
    EXPECT_EQ(sector->bounds.top, 100);
    EXPECT_EQ(segment->bounds.left, arc->bounds.left);
    // Of a degenerate arc both are undefined.
    GObj* flat = Through({0, 0}, {5, 0}, {10, 0});
    ASSERT_EQ(flat->defined, 1);
    EXPECT_EQ(Build(kRowSector, {flat})->defined, 0);
    EXPECT_EQ(Build(kRowArcSegment, {flat})->defined, 0);
    // A non-finite or far centre makes the object undefined when finished.
    for (double bad : {std::nan(""), 30001.0}) {
        GObj* s = Build(kRowSector, {arc});
        A(s).centre[0] = bad;
        ArcFinishCompute(s, 1);
        EXPECT_EQ(s->defined, 0) << bad;
    }
}

// --- Parameterisation and curve operations ---

TEST(ArcCurve, LengthsOfTheThreeKinds) {
    ScopedSketch sketch;
    GObj* arc = Quarter();
    GObj* sector = Build(kRowSector, {arc});
    GObj* segment = Build(kRowArcSegment, {arc});
    const double arcLength = A(arc).radius * kNumHalfPi;
    // An area's outline runs from a hub straight to the arc, along it and straight back, so the
    // straight length counts twice. For the sector that is 10 + 15.708 + 10, and f = 10 / 35.708,
    // about 0.28, is where the first straight part ends. A segment's hub is the middle of the
    // chord, so its straight parts are half a chord each, 5 * sqrt(2).
    const struct {
        GObj* obj;
        double s;
    } cases[] = {{arc, 0}, {sector, A(arc).radius}, {segment, 5 * std::sqrt(2.0)}};
    for (const auto& c : cases) {
        ArcUpdateCache(c.obj);
        const ArcObject& a = A(c.obj);
        EXPECT_NEAR(a.straightLength, c.s, 1e-9);
        EXPECT_NEAR(a.totalLength, arcLength + 2 * c.s, 1e-9);
        EXPECT_NEAR(a.f, c.s / (arcLength + 2 * c.s), 1e-12);
        EXPECT_EQ(a.oneMinusF, 1 - a.f);
        const double range[2] = {0.25, 0.75};
        double length;
        ArcCurveIntervalLength(c.obj, range, &length);
        EXPECT_NEAR(length, 0.5 * a.totalLength, 1e-9);
    }
    GObj* flat = Through({0, 0}, {3, 4}, {6, 8});
    ArcUpdateCache(flat);
    EXPECT_EQ(A(flat).totalLength, 10);
    EXPECT_EQ(A(flat).f, 0);
}

TEST(ArcCurve, PointAtEndsAndHubsForBothOrientations) {
    ScopedSketch sketch;
    GObj* forward = Through({10, 0}, {0, 10}, {-10, 0});
    GObj* backward = Through({-10, 0}, {0, 10}, {10, 0});
    for (GObj* arc : {forward, backward}) {
        // The four corners are compared exactly. At f and at 1 - f the stored end points have to
        // come back, and at 0 and 1 the same hub, or the closed outline would show a gap from
        // rounding. The test passes the cached oneMinusF so that the parameter is the very value
        // the cache holds.
        for (int row : {kRowSector, kRowArcSegment}) {
            GObj* area = Build(row, {arc});
            ArcUpdateCache(area);
            const ArcObject& a = A(area);
            const GeomPoint hub = row == kRowSector
                                      ? GeomPoint{a.centre[0], a.centre[1]}
                                      : GeomPoint{(a.p0.x + a.p1.x) / 2, (a.p0.y + a.p1.y) / 2};
            // With orientation -1 the parameter runs from P1: t = f gives P1.
            const GeomPoint atF = a.orientation > 0 ? a.p0 : a.p1;
            const GeomPoint atOneMinusF = a.orientation > 0 ? a.p1 : a.p0;
            const struct {
                double t;
                GeomPoint p;
            } cases[] = {{0, hub}, {a.f, atF}, {a.oneMinusF, atOneMinusF}, {1, hub}};
            for (const auto& c : cases) {
                const GeomPoint p = At(area, c.t);
                EXPECT_EQ(p.x, c.p.x) << row << " " << a.orientation << " t " << c.t;
                EXPECT_EQ(p.y, c.p.y) << row << " " << a.orientation << " t " << c.t;
            }
        }
    }
    // An arc segment's hub is the chord's midpoint.
    GObj* segment = Build(kRowArcSegment, {Quarter()});
    const GeomPoint hub = At(segment, 0);
    EXPECT_EQ(hub.x, 5);
    EXPECT_EQ(hub.y, 5);
}

TEST(ArcCurve, DerivativesMatchFiniteDifferences) {
    ScopedSketch sketch;
    GObj* arc = Through({10, 0}, {3, 9}, {-8, 6});
    GObj* back = Through({-8, 6}, {3, 9}, {10, 0});
    GObj* sector = Build(kRowSector, {arc});
    GObj* segment = Build(kRowArcSegment, {back});
    GObj* flat = Through({0, 0}, {3, 4}, {6, 8});
    for (GObj* obj : {arc, back, sector, segment, flat}) {
        ArcUpdateCache(obj);
        const double f = A(obj).f;
        for (double t : {0.05, 0.3, 0.5, 0.77, 0.95}) {
            // Keep the difference away from the corners at f and 1 - f.
            if (std::fabs(t - f) < 0.02 || std::fabs(t - (1 - f)) < 0.02) continue;
            // The step is small against the 0.02 kept free round the corners, so p and q fall on
            // the same part of the outline. The tolerance grows with the derivative, since its
            // size depends on the object's length.
            const double h = 1e-6;
            GeomPoint d;
            At(obj, t, &d);
            const GeomPoint p = At(obj, t + h), q = At(obj, t - h);
            EXPECT_NEAR(d.x, (p.x - q.x) / (2 * h), 1e-4 * (1 + std::fabs(d.x))) << t;
            EXPECT_NEAR(d.y, (p.y - q.y) / (2 * h), 1e-4 * (1 + std::fabs(d.y))) << t;
        }
    }
}

TEST(ArcCurve, PointAtRefusesParametersOutsideTheRange) {
    ScopedSketch sketch;
    GObj* arc = Quarter();
    for (double t : {-0.1, 1.1, std::nan("")}) {
        GeomPoint p = {7, 7};
        // Starts at 1 so that the call has to clear it; the valid call below starts at 0 and has
        // to set it. NaN is listed because it fails every comparison, so a test for t < 0 or t > 1
        // alone would let it through.
        int defined = 1;
        CurveClassTable[kCurveArc].pointAt(arc, t, &p, &defined);
        EXPECT_EQ(defined, 0) << t;
    }
    GeomPoint p;
    int defined = 0;
    CurveClassTable[kCurveArc].pointAt(arc, 1, &p, &defined);
    EXPECT_EQ(defined, 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 10);
}

TEST(ArcCurve, SamplingAndIntervals) {
    ScopedSketch sketch;
    GObj* arc = Quarter();
    GObj* sector = Build(kRowSector, {arc});
    std::vector<double> ts;
    auto collect = [](void* user, double t, GeomPoint, int) {
        static_cast<std::vector<double>*>(user)->push_back(t);
    };
    const double range[2] = {0, 1};
    // An arc has two ends, so n samples are 1 / (n - 1) apart and both ends are included. On a
    // closed outline t = 1 is the same point as t = 0, so the step is 1 / n and the last sample
    // stops short of 1. One sample gives the start alone, and a count of 0 or less gives none.
    const struct {
        GObj* obj;
        int n;
        std::vector<double> expect;
    } cases[] = {
        {arc, 3, {0, 0.5, 1}},
        {arc, 1, {0}},
        {arc, 0, {}},
        {arc, -2, {}},
        {sector, 4, {0, 0.25, 0.5, 0.75}},
        {sector, 1, {0}},
    };
    for (const auto& c : cases) {
        ts.clear();
        CurveClassTable[kCurveArc].sample(c.obj, range, c.n, collect, &ts);
        EXPECT_EQ(ts, c.expect) << c.n;
    }
    ts.clear();
    // Steps of 1/6 are not exact in binary, so a running sum could miss the end. The last
    // parameter must still be exactly 1, or the drawn arc would stop short of its end point.
    CurveClassTable[kCurveArc].sample(arc, range, 7, collect, &ts);
    ASSERT_EQ(ts.size(), 7u);
    EXPECT_EQ(ts.back(), 1.0);

    EXPECT_EQ(ArcCurveDomain(arc), kCurveDomainBounded);
    EXPECT_EQ(ArcCurveDomain(sector), kCurveDomainClosed);
    EXPECT_EQ(ArcCurveDomain(Build(kRowArcSegment, {arc})), kCurveDomainClosed);

    ArcUpdateCache(sector);
    const double L = A(sector).totalLength;
    ArcUpdateCache(arc);
    const double arcL = A(arc).totalLength;
    // A closed outline can be followed both ways, and the shorter way wins. From 0.9 to 0.1
    // forward over the seam is 0.2, while from 0.1 to 0.7 backward is 0.4 against 0.6. A tie at
    // 0.5 goes forward in both orders. An arc has no seam, so from 0.9 to 0.1 it must run back
    // over 0.8.
    const struct {
        GObj* obj;
        double p, q;
        int forward;
        double length;
    } intervals[] = {
        {sector, 0.9, 0.1, 1, 0.2 * L}, {sector, 0.1, 0.7, 0, 0.4 * L},
        {sector, 0.2, 0.7, 1, 0.5 * L}, {sector, 0.7, 0.2, 1, 0.5 * L},
        {arc, 0.9, 0.1, 0, 0.8 * arcL}, {arc, 0.1, 0.3, 1, 0.2 * arcL},
    };
    for (const auto& c : intervals) {
        double r[2], length;
        int forward;
        ArcCurveInterval(c.obj, c.p, c.q, r, &length, &forward);
        EXPECT_EQ(forward, c.forward) << c.p << " " << c.q;
        EXPECT_NEAR(length, c.length, 1e-9) << c.p << " " << c.q;
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 1);
    }
}

TEST(ArcCurve, NearestPoints) {
    ScopedSketch sketch;
    GObj* arc = Quarter();
    GObj* sector = Build(kRowSector, {arc});
    GObj* flat = Through({0, 0}, {5, 0}, {10, 0});
    const double h = 10 / std::sqrt(2.0);
    ArcUpdateCache(sector);
    const double f = A(sector).f;
    // For a point outside the arc's angle the closer end wins: (-5, -20) is 25 from the start and
    // about 30.4 from the end. On the sector, (5, -1) drops onto the middle of the first straight
    // part, t = 0.5 * f. (-1, 4) drops onto the second, which runs back from (0, 10) to the
    // centre; (0, 4) is 6/10 along it, so t = 1 - f + 0.6 * f = 1 - 0.4 * f.
    const struct {
        const char* what;
        GObj* obj;
        GeomPoint q, p;
        double t;
    } cases[] = {
        {"inside the range", arc, {20, 20}, {h, h}, 0.5},
        {"nearer the start", arc, {-5, -20}, {10, 0}, 0},
        {"nearer the end", arc, {-20, 5}, {0, 10}, 1},
        {"a straight part is strictly nearer", sector, {5, -1}, {5, 0}, 0.5 * f},
        {"the second straight part", sector, {-1, 4}, {0, 4}, 1 - 0.4 * f},
        {"the arc part of a sector", sector, {30, 30}, {h, h}, 0.5},
        {"degenerate arc", flat, {3, 4}, {3, 0}, 0.3},
        {"beyond a degenerate arc's end", flat, {14, 4}, {10, 0}, 1},
    };
    for (const auto& c : cases) {
        GeomPoint p;
        double t;
        CurveParamBlock block;
        ArcCurveNearestPoint(c.obj, c.q, &p, &t, &block);
        EXPECT_NEAR(p.x, c.p.x, 1e-9) << c.what;
        EXPECT_NEAR(p.y, c.p.y, 1e-9) << c.what;
        EXPECT_NEAR(t, c.t, 1e-9) << c.what;
        EXPECT_EQ(CurveBlockDouble(&block, 0), t) << c.what;
    }
    // Circle angles count counter-clockwise on the screen.
    EXPECT_NEAR(ArcParamOfAngle(arc, 7 * kNumPi / 4), 0.5, 1e-9);
    // This angle points up and to the right, off the arc, and goes to the closer end. The angle
    // opposite the arc's middle is 3 pi/4, where both ends are equally far; the 0.1 added in the
    // next check tips the choice to the end. The reversed arc counts from its other end, hence the
    // 1 - in the last one.
    EXPECT_NEAR(ArcParamOfAngle(arc, kNumPi / 4), 0, 1e-12);
    EXPECT_NEAR(ArcParamOfAngle(arc, 3 * kNumPi / 4 + 0.1), 1, 1e-12);
    GObj* back = Through({0, 10}, {h, h}, {10, 0});
    EXPECT_NEAR(ArcParamOfAngle(back, 7 * kNumPi / 4 + 0.2), 1 - (kNumPi / 4 - 0.2) / kNumHalfPi,
                1e-9);
}

TEST(ArcCurve, RandomPointsDrawAtMost25More) {
    ScopedSketch sketch;
    GObj* arc = Quarter();
    const Rect16 tiny = {0, 9, 0, 9};  // overlaps the bounds, holds no point of the arc
    GeomSetRandomSeed(99);
    GeomPoint p;
    double t;
    CurveParamBlock block;
    // A failed draw is repeated up to 25 times, after which the last point is kept even though it
    // lies outside the rectangle.
    ArcCurveRandomPoint(arc, 1, &tiny, &block, &t, &p);
    // Replays the generator from the seed until its state matches, which counts the draws without
    // a hook in the code. The limit of 100 ends the loop if the state is never met.
    uint32_t s = 99;
    int draws = 0;
    while (s != GeomRandomSeed() && draws < 100) {
        s = s * 1103515245u + 12345u;
        draws++;
    }
    EXPECT_EQ(draws, 26);
    EXPECT_EQ(p.x, std::floor(p.x));
    EXPECT_EQ(p.y, std::floor(p.y));
    EXPECT_EQ(CurveBlockDouble(&block, 0), t);
    const GeomPoint exact = At(arc, t);
    EXPECT_EQ(p.x, NumScreenRound(exact.x));
    // A rectangle holding part of the arc stops early.
    const Rect16 all = {-20, -20, 20, 20};
    // Here the first point already fits, so the state must have moved on by exactly one step. The
    // null block shows that the block is optional.
    GeomSetRandomSeed(5);
    ArcCurveRandomPoint(arc, 1, &all, nullptr, &t, &p);
    EXPECT_EQ(GeomRandomSeed(), 5u * 1103515245u + 12345u);
}

// --- Class methods ---

TEST(ArcMethods, HitTestsThroughTheClassTable) {
    ScopedSketch sketch;
    GObj* arc = Through({100, 0}, {0, 100}, {-100, 0});  // the lower half on the screen
    GObj* sector = Build(kRowSector, {Quarter()});
    GObj* segment = Build(kRowArcSegment,
                          {Through({100, 0}, {70.71067811865476, 70.71067811865476}, {0, 100})});
    GObj* flat = Through({0, 0}, {50, 0}, {100, 0});
    const int tol = KernelPrefs.selectionMagnetism;
    // Curves are hit on a ring and areas on their inside. The ring reaches a little past the
    // tolerance: 1 + tol from the circle still hits and 3 + tol does not. For the segment the
    // chord is x + y = 100, so (60, 60) lies beyond it, about 85 from the centre and inside the
    // circle, while (30, 30) is on the centre's side. A sector's centre has no direction of its
    // own but still counts.
    const struct {
        const char* what;
        GObj* obj;
        Point16 pt;
        int hit;
    } cases[] = {
        {"on the arc", arc, {0, 100}, 1},
        {"on the ring within tolerance", arc, {0, int16_t(101 + tol)}, 1},
        {"off the ring", arc, {0, int16_t(103 + tol)}, 0},
        {"on the circle outside the range", arc, {0, -100}, 0},
        {"the centre", arc, {0, 0}, 0},
        {"degenerate arc on its segment", flat, {50, 1}, 1},
        {"degenerate arc beyond its end", flat, {200, 0}, 0},
        {"inside the sector", sector, {4, 4}, 1},
        {"the sector's centre", sector, {0, 0}, 1},
        {"inside the circle outside the sector", sector, {-4, 4}, 0},
        {"outside the circle", sector, {9, 9}, 0},
        {"between chord and arc", segment, {60, 60}, 1},
        {"between centre and chord", segment, {30, 30}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GObjClassRows[c.obj->objClass].hitTest(c.pt, c.obj), c.hit) << c.what;
    EXPECT_EQ(GObjClassRows[12].hitTest, ArcHitTestCurve);
    EXPECT_EQ(GObjClassRows[13].hitTest, ArcHitTestArea);
    // The boundary hit: the curve, then the straight edges.
    const struct {
        // ArcHitTest looks at the outline of an area, unlike the area test above, so (4, 4) is
        // inside the sector and yet no hit. It lies 4 from each straight edge and about 4.3 from
        // the arc.
        const char* what;
        GObj* obj;
        Point16 pt;
        int hit;
    } edges[] = {
        {"sector arc", sector, {10, 0}, 1},       {"sector edge to P0", sector, {5, 1}, 1},
        {"sector edge to P1", sector, {1, 5}, 1}, {"sector inside", sector, {4, 4}, 0},
        {"segment chord", segment, {50, 50}, 1},  {"segment inside", segment, {62, 62}, 0},
        {"plain arc", arc, {0, 100}, 1},
    };
    for (const auto& c : edges) EXPECT_EQ(ArcHitTest(c.pt, c.obj), c.hit) << c.what;
}

TEST(ArcMethods, RectangleTests) {
    // The screen circle and end points; the measure range runs from P0's direction to P1's.
    struct Circle16 {
        Point16 centre;
        int radius;
        Point16 p0, p1;
    };
    constexpr Circle16 quarter = {{0, 0}, 100, {100, 0}, {0, 100}};
    // A short arc on the left of its circle: its segment lies at y <= 176.4.
    constexpr Circle16 left = {{103, 158}, 26, {85, 176}, {83, 142}};
    // The quarter's chord is x + y = 100. The first rectangle reaches (40, 40), with a sum of 80,
    // so it meets the sector but not the segment. {60, 60, 65, 65} has sums from 120 and its far
    // corner about 92 out, so it lies wholly between chord and arc. {60, 60, 90, 90} has corners
    // about 85 and 127 out, so the arc crosses it. {100, 50, 120, 60} starts about 112 out and
    // misses the disc, though it touches the disc's square.
    const struct {
        const char* what;
        Circle16 g;
        Rect16 r;
        int arc, sector, segment;
    } cases[] = {
        {"inside the circle, off the arc, in the sector's range",
         quarter,
         {20, 20, 40, 40},
         0,
         1,
         0},
        {"inside the circle, between chord and arc", quarter, {60, 60, 65, 65}, 0, 1, 1},
        {"around the centre", quarter, {-10, -10, 10, 10}, 0, 1, 0},
        {"an end point inside", quarter, {95, -5, 105, 5}, 1, 1, 1},
        {"an edge cuts the arc in range", quarter, {60, 60, 90, 90}, 1, 1, 1},
        {"an edge cuts the circle out of range", quarter, {60, -90, 90, -60}, 0, 0, 0},
        {"across the chord only", quarter, {45, 45, 55, 55}, 0, 1, 1},
        {"away from the disc", quarter, {200, 200, 210, 210}, 0, 0, 0},
        {"touching the disc's rim only", quarter, {100, 50, 120, 60}, 0, 0, 0},
        {"meets the disc below the segment, first corner beyond the chord but off the disc",
         left,
         {-7, 178, 108, 256},
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        const GeomPoint o = {double(c.g.centre.x), double(c.g.centre.y)};
        const double m0 = GeomDirectionMeasure({double(c.g.p0.x), double(c.g.p0.y)}, o);
        const double m1 = GeomDirectionMeasure({double(c.g.p1.x), double(c.g.p1.y)}, o);
        auto hits = [&](int genus) {
            // The ends go in twice, as screen points and as measures, and must be given in the
            // same order. Genus 24 tests the curve, 26 the sector and 27 the segment.
            return ArcHitsRect16(&c.r, c.g.centre, c.g.radius, c.g.p0, c.g.p1, m0, m1, genus);
        };
        EXPECT_EQ(hits(24), c.arc) << c.what;
        EXPECT_EQ(hits(26), c.sector) << c.what;
        EXPECT_EQ(hits(27), c.segment) << c.what;
    }
    ScopedSketch sketch;
    GObj* flat = Through({0, 0}, {50, 0}, {100, 0});
    const Rect16 onIt = {40, -5, 60, 5}, off = {40, 5, 60, 15};
    EXPECT_EQ(ArcHitRect(&onIt, flat), 1);
    EXPECT_EQ(ArcHitRect(&off, flat), 0);
}

// The reflection (or rotation) of the arc's point at every t is the image's point at the same t.
void ExpectImageFollows(GObj* arc, const XformParams& params, XformPointsFn map, int orientation) {
    GObj* image = Build(kRowSector, {arc});  // a record of the right size to map into
    image->objClass = arc->objClass;
    image->genus = arc->genus;
    ArcTransform(arc, image, &params, map);
    // A sector of a flattened arc starts out undefined, so ArcTransform must set defined itself
    // and not rely on what the record held.
    ASSERT_EQ(image->defined, 1);
    // A reflection turns the sense of rising angle round, so orientation must change sign for t to
    // keep its meaning; otherwise t would give the image of 1 - t. Rotation keeps it, and so does
    // a negative ratio, which is a half turn with scaling.
    EXPECT_EQ(A(image).orientation, orientation);
    for (int i = 0; i < 50; i++) {
        const double t = i / 49.0;
        GeomPoint p = At(arc, t);
        // Maps p in place: source and destination are the same point, so the mapping has to read
        // both coordinates before it writes one.
        map(&p, &p, 1, &params);
        const GeomPoint q = At(image, t);
        EXPECT_NEAR(q.x, p.x, 1e-9) << t;
        EXPECT_NEAR(q.y, p.y, 1e-9) << t;
    }
}

TEST(ArcMethods, TransformsCarryEveryPoint) {
    ScopedSketch sketch;
    GObj* arc = Through({10, 0}, {3, 9}, {-8, 6});
    GObj* back = Through({-8, 6}, {3, 9}, {10, 0});
    XformParams mirror = {};
    mirror.mirrorP[0] = 1;
    mirror.mirrorP[1] = 2;
    mirror.mirrorQ[0] = 4;
    mirror.mirrorQ[1] = 3;
    XformParams rotate = {};
    rotate.sinSlot = -std::sin(0.7);
    rotate.cos = std::cos(0.7);
    rotate.centre[0] = 5;
    rotate.centre[1] = -3;
    XformParams dilate = {};
    dilate.ratio = -2;
    dilate.centre[0] = 1;
    dilate.centre[1] = 1;
    for (GObj* a : {arc, back}) {
        const int o = A(a).orientation;
        ExpectImageFollows(a, mirror, XformMapPoints, -o);
        ExpectImageFollows(a, rotate, XformRotatePoints, o);
        ExpectImageFollows(a, dilate, XformDilatePoints, o);
    }
    GObj* flat = Through({0, 0}, {5, 0}, {10, 0});
    ExpectImageFollows(flat, mirror, XformMapPoints, 0);
    EXPECT_EQ(A(flat).orientation, 0);
}

struct Seen {
    int calls = 0;
    double centre[2] = {};
    double radius = 0;
    GeomPoint p0 = {};
};
// Draw routines in the class table are plain functions, so what they see is passed back through
// this global. It is cleared before each object.
Seen seen;
void RecordDraw(DrawPort*, GObj* obj) {
    ++seen.calls;
    seen.centre[0] = A(obj).centre[0];
    seen.centre[1] = A(obj).centre[1];
    seen.radius = A(obj).radius;
    seen.p0 = A(obj).p0;
}

TEST(ArcMethods, DrawScaledRestoresEveryFieldBitForBit) {
    ScopedSketch sketch;
    gobjtest::ClassTableGuard classes;
    classes[12].draw = RecordDraw;
    classes[13].draw = RecordDraw;
    GObj* arc = Through({10.1, 0.3}, {3.3, 9.7}, {-8.2, 6.1});
    GObj* sector = Build(kRowSector, {arc});
    GObj* flat = Through({0.5, 0}, {5, 0}, {10.25, 0});
    const PrintScaleRecord saved = PrintScale;
    // The offset is added before the factor is applied, so x = 10 becomes (10 + 5) * 3.7 = 55.5.
    // The record is global and is put back at the end.
    PrintScale = {1, 0, 3.7, {5, -7}};
    for (GObj* obj : {arc, sector, flat}) {
        // The cache is filled before the bytes are copied, so that filling it during the draw
        // cannot show up as a change. Undoing the scaling by arithmetic would not be enough for
        // the comparison, since x * 3.7 / 3.7 need not give x back to the last bit.
        ArcUpdateCache(obj);
        std::vector<uint8_t> before(sizeof(ArcObject));
        std::memcpy(before.data(), obj, before.size());
        seen = {};
        GObjClassRows[obj->objClass].drawScaled(nullptr, obj);
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.centre[0], (A(obj).centre[0] + 5) * 3.7);
        EXPECT_EQ(seen.centre[1], (A(obj).centre[1] - 7) * 3.7);
        // A flattened arc keeps its last point's x in radius, which moves with the offset as well:
        // 10.25 becomes 15.25 * 3.7 and not 10.25 * 3.7. The plain factor therefore holds for true
        // arcs alone.
        if (obj != flat) {
            EXPECT_EQ(seen.radius, A(obj).radius * 3.7);
            EXPECT_NEAR(seen.p0.x, (A(obj).p0.x + 5) * 3.7, 1e-9);
        }
        EXPECT_EQ(std::memcmp(before.data(), obj, before.size()), 0);
    }
    PrintScale = saved;
}

// The record forms of the state: the current one (memory images and stored records alike) and
// the older values form of stored records.
constexpr int kPickleLayoutMemory = 0;
constexpr int kPickleLayoutOlder = 2;

// A side of that form: the older form is a stored record of record kind code 1.
PickleSide BytesSide(int layout, int32_t size, uint8_t* bytes) {
    PickleSide side = {kPickleSideMemory, size, bytes, 0, nullptr, nullptr, {}};
    if (layout == kPickleLayoutOlder) {
        side.kind = kPickleSideRecord;
        side.desc.recordKind = 1;
    }
    return side;
}

// With src set the object is written to bytes, otherwise bytes are read into dst. The declared
// size counts for reading alone; a write starts at -1 and is not told the capacity, so the vector
// must already be large enough for the layout.
int PickleArc(PickleContext* ctx, GObj* src, GObj* dst, std::vector<uint8_t>* bytes, int layout,
              size_t declared) {
    *ctx = {};
    ctx->pass = kPicklePassTransfer;
    if (src) {
        ctx->source = {kPickleSideObject, 0, nullptr, 0, src, {}};
        ctx->destination = BytesSide(layout, -1, bytes->data());
    } else {
        ctx->source = BytesSide(layout, int32_t(declared), bytes->data());
        ctx->destination = {kPickleSideObject, -1, nullptr, 0, dst, {}};
    }
    return ArcPickleState(ctx);
}

TEST(ArcMethods, StateRecordsOfBothForms) {
    ScopedSketch sketch;
    GObj* arc = Through({10.1, 0.3}, {3.3, 9.7}, {-8.2, 6.1});
    GObj* back = Through({-8.2, 6.1}, {3.3, 9.7}, {10.1, 0.3});
    for (int layout : {kPickleLayoutMemory, kPickleLayoutOlder}) {
        // Both forms keep orientation as a 16-bit number at offset 40, low byte first, so +1
        // starts with 0x01 and -1 ends with 0xFF. They differ in length, 42 against 48 bytes, and
        // the length is checked on reading.
        const size_t size = layout == kPickleLayoutOlder ? 42 : 48;
        PickleContext ctx = {};
        ctx.pass = kPicklePassMeasure;
        ctx.source = {kPickleSideObject, 0, nullptr, 0, arc, {}};
        ctx.destination = BytesSide(layout, -1, nullptr);
        ASSERT_EQ(ArcPickleState(&ctx), 0);
        EXPECT_EQ(ctx.destination.size, int32_t(size));
        // Filled with 0xEE so that a byte the writer missed does not pass for a zero.
        std::vector<uint8_t> bytes(size, 0xEE);
        ASSERT_EQ(PickleArc(&ctx, arc, nullptr, &bytes, layout, size), 0);
        EXPECT_EQ(bytes[40], 0x01);
        // Reading into another arc makes it the first one (and finishes it).
        ASSERT_EQ(PickleArc(&ctx, nullptr, back, &bytes, layout, size), 0);
        EXPECT_EQ(A(back).radius, A(arc).radius);
        EXPECT_EQ(A(back).a0, A(arc).a0);
        EXPECT_EQ(A(back).a1, A(arc).a1);
        EXPECT_EQ(A(back).orientation, 1);
        EXPECT_EQ(back->defined, 1);
        // The orientation of -1 reads back as -1 in both forms.
        A(back).orientation = -1;
        ASSERT_EQ(PickleArc(&ctx, back, nullptr, &bytes, layout, size), 0);
        EXPECT_EQ(bytes[41], 0xFF);
        A(back).orientation = 1;
        ASSERT_EQ(PickleArc(&ctx, nullptr, back, &bytes, layout, size), 0);
        EXPECT_EQ(A(back).orientation, -1);
        // A bad orientation gives 39 and changes nothing.
        std::vector<uint8_t> bad = bytes;
        bad[40] = 2;
        bad[41] = 0;
        const double radius = A(back).radius;
        // A marker value that the record does not hold. If the read stored any radius before it
        // checked the orientation, 1234 would be gone.
        A(back).radius = 1234;
        EXPECT_EQ(PickleArc(&ctx, nullptr, back, &bad, layout, size), 39);
        EXPECT_EQ(A(back).radius, 1234);
        A(back).radius = radius;
    }
    // The lengths are exact and the errors differ: one byte too many in the older form gives 4,
    // while one too few gives 39 in either form.
    std::vector<uint8_t> older(43, 0);
    PickleContext ctx;
    ASSERT_EQ(PickleArc(&ctx, arc, nullptr, &older, kPickleLayoutOlder, 42), 0);
    EXPECT_EQ(PickleArc(&ctx, nullptr, back, &older, kPickleLayoutOlder, 43), 4);
    std::vector<uint8_t> shortRecord(older.begin(), older.begin() + 41);
    EXPECT_EQ(PickleArc(&ctx, nullptr, back, &shortRecord, kPickleLayoutOlder, 41), 39);
    std::vector<uint8_t> shortCurrent(47, 0);
    EXPECT_EQ(PickleArc(&ctx, nullptr, back, &shortCurrent, kPickleLayoutMemory, 47), 39);
}

// --- Instances ---

struct InstanceArray {
    std::vector<ArcInstance> records;
    int visited = 0;
};

// Takes the object's instance as an owner does: through the snapshot hook's routine.
ArcInstance Snapshot(GObj* obj) {
    // Starts as a non-null pointer, so the null checked below must have been written by
    // ArcSnapshot.
    void* context = &context;
    const ArcInstanceWriteFn write = ArcSnapshot(&context, obj);
    EXPECT_EQ(context, nullptr);
    ArcInstance rec;
    // The record is filled with 0xA5 first, so a field that the write routine leaves out does not
    // look like a valid zero.
    std::memset(&rec, 0xA5, sizeof rec);
    write(context, obj, &rec);
    return rec;
}

int EnumerateInstances(void* user, ArcInstanceVisitFn visit, void* data) {
    auto* arr = static_cast<InstanceArray*>(user);
    for (const ArcInstance& rec : arr->records) {
        arr->visited++;
        // The first nonzero answer ends the walk and is passed on. The count goes up before the
        // visit, so the record that stops the walk is included in visited.
        if (const int r = visit(data, &rec)) return r;
    }
    return 0;
}

TEST(ArcInstances, SnapshotThenRestoreIsExact) {
    ScopedSketch sketch;
    GObj* a = FreePoint(10.1, 0.3);
    GObj* arc = Build(kRowArcThreePoints, {a, FreePoint(3.3, 9.7), FreePoint(-8.2, 6.1)});
    const ArcInstance rec = Snapshot(arc);
    EXPECT_EQ(rec.drawn, 1);
    std::vector<uint8_t> before(sizeof(ArcObject));
    std::memcpy(before.data(), arc, before.size());
    Move(a, 50, -20);
    // Makes sure that the move really changed the arc; otherwise the comparison after the restore
    // would prove nothing.
    ASSERT_NE(A(arc).radius, reinterpret_cast<ArcObject*>(before.data())->radius);
    ArcRestoreSnapshot(arc, &rec);
    const ArcObject& was = *reinterpret_cast<ArcObject*>(before.data());
    const ArcObject& now = A(arc);
    // The comparison runs from centre up to cacheStamp. The cache behind it is left out, since it
    // can be worked out again from the restored fields. The bounds belong to the GObj part and are
    // compared on their own.
    EXPECT_EQ(std::memcmp(&now.centre, &was.centre,
                          offsetof(ArcObject, cacheStamp) - offsetof(ArcObject, centre)),
              0);
    EXPECT_EQ(std::memcmp(&arc->bounds, &was.obj.bounds, sizeof(Rect16)), 0);
    int first = 0;
    size_t size = 0;
    ArcRecordSize(0, arc, &first, &size);
    EXPECT_EQ(first, 8);
    EXPECT_EQ(size, sizeof(ArcInstance));
}

TEST(ArcInstances, DrawnFlag) {
    ScopedSketch sketch;
    GObj* arc = Quarter();
    // Radius 1000 with a sweep of 0.0004 gives an arc about 0.4 long, less than a screen point.
    // The flattened arc below is 0.2 long, so both of its ends round to the same point.
    GObj* tiny = Through({1000, 0}, {1000 * std::cos(0.0002), 1000 * std::sin(0.0002)},
                         {1000 * std::cos(0.0004), 1000 * std::sin(0.0004)});
    GObj* dot = Through({0, 0}, {0.1, 0}, {0.2, 0});
    GObj* undefinedArc = Through({0, 0}, {15, 0}, {10, 0});
    const struct {
        const char* what;
        GObj* obj;
        int drawn;
    } cases[] = {{"an arc", arc, 1},
                 {"a sweep too small to see", tiny, 0},
                 {"a degenerate arc of one screen point", dot, 0},
                 {"undefined", undefinedArc, 0},
                 {"a degenerate arc", Through({0, 0}, {5, 0}, {10, 0}), 1}};
    for (const auto& c : cases) EXPECT_EQ(Snapshot(c.obj).drawn, c.drawn) << c.what;
}

TEST(ArcInstances, HitsAndDrawsThroughAnEnumerator) {
    ScopedSketch sketch;
    GObj* arc = Through({100, 0}, {0, 100}, {-100, 0});
    GObj* sector =
        Build(kRowSector, {Through({100, 0}, {70.71067811865476, 70.71067811865476}, {0, 100})});
    GObj* segment = Build(kRowArcSegment,
                          {Through({100, 0}, {70.71067811865476, 70.71067811865476}, {0, 100})});
    GObj* flat = Through({0, 0}, {50, 0}, {100, 0});
    const int tol = KernelPrefs.selectionMagnetism;
    // Hits on a snapshot follow the live rules with one difference: a sector's disc is widened by
    // the tolerance, so 100 + tol still hits and 101 + tol does not. Points far outside the
    // widened bounds are refused as well.
    const struct {
        const char* what;
        GObj* obj;
        Point16 pt;
        int hit;
    } cases[] = {
        {"arc ring", arc, {0, 100}, 1},
        {"arc inside its circle", arc, {0, 50}, 0},
        {"arc ring out of range", arc, {0, -100}, 0},
        {"outside the widened bounds", arc, {0, int16_t(101 + 2 * tol + 5)}, 0},
        {"sector disc in range", sector, {30, 30}, 1},
        {"sector disc plus tolerance", sector, {int16_t(100 + tol), 0}, 1},
        {"sector beyond the tolerance", sector, {int16_t(101 + tol), 0}, 0},
        {"sector out of range", sector, {-5, 5}, 0},
        {"sector centre", sector, {0, 0}, 1},
        {"segment beyond the chord", segment, {65, 65}, 1},
        {"segment before the chord", segment, {30, 30}, 0},
        {"degenerate on its segment", flat, {30, 1}, 1},
        {"degenerate off", flat, {30, 20}, 0},
    };
    for (const auto& c : cases) {
        const ArcInstance rec = Snapshot(c.obj);
        EXPECT_EQ(ArcHitInstance(c.pt, c.obj, &rec), c.hit) << c.what;
    }
    // Three copies of the arc moved apart; a point on the second is found, one off all is not.
    GObj* a = FreePoint(100, 0);
    GObj* moving = Build(kRowArcThreePoints, {a, FreePoint(0, 100), FreePoint(-100, 0)});
    InstanceArray arr;
    for (double x : {100.0, 300.0, 500.0}) {
        Move(a, x, 0);
        ASSERT_EQ(moving->defined, 1);
        arr.records.push_back(Snapshot(moving));
    }
    // The object itself now has its first point at 500, so this point can be found just through
    // the second record, not through the object's own fields. Two visits show that the walk
    // stopped there.
    const Point16 pt = arr.records[1].screenP0;
    arr.visited = 0;
    EXPECT_EQ(ArcHitInstances(pt, moving, nullptr, EnumerateInstances, &arr), 1);
    EXPECT_EQ(arr.visited, 2);
    arr.visited = 0;
    EXPECT_EQ(ArcHitInstances({-3000, -3000}, moving, nullptr, EnumerateInstances, &arr), 0);
    EXPECT_EQ(arr.visited, 3);

    // Drawing: each drawn instance is restored into the object (one that is not drawn is
    // passed over); the object is back afterwards.
    arr.records.push_back(Snapshot(Through({0, 0}, {15, 0}, {10, 0})));  // undefined
    ASSERT_EQ(arr.records.back().drawn, 0);
    const ArcInstance last = arr.records[2];
    // A record that is not drawn returns 0 and leaves the object alone; a drawn one returns 1 and
    // stays loaded in the object until somebody restores it.
    EXPECT_EQ(ArcDrawCallback(nullptr, moving, &arr.records[3]), 0);
    EXPECT_EQ(ArcDrawCallback(nullptr, moving, &last), 1);
    EXPECT_EQ(A(moving).radius, last.radius);
    EXPECT_EQ(A(moving).screenP0.x, last.screenP0.x);
    // Recomputes the object from its parents, so the bytes copied next are a regular state and not
    // the instance left by the callback.
    Move(a, 500, 0);
    std::vector<uint8_t> before(sizeof(ArcObject));
    std::memcpy(before.data(), moving, before.size());
    // Static, because the lambda has to convert to a plain function pointer and so cannot capture
    // a local.
    static std::vector<double> radii;
    radii.clear();
    ArcDrawInstances(
        nullptr, moving, [](DrawPort*, GObj* obj) { radii.push_back(A(obj).radius); },
        EnumerateInstances, &arr);
    // Four records went in but three radii come out, as the undefined one is passed over. The byte
    // comparison then shows that the object does not keep the last instance.
    ASSERT_EQ(radii.size(), 3u);
    EXPECT_EQ(radii[0], arr.records[0].radius);
    EXPECT_EQ(radii[2], arr.records[2].radius);
    EXPECT_EQ(std::memcmp(before.data(), moving, before.size()), 0);
}

}  // namespace

// --- GeomFaultRows ---

// An arc segment on the left of its circle (centre (103, 158), radius 26) against a rectangle
// below it that meets the disc's lower part: the rectangle's first corner lies beyond the chord's
// line but off the disc, so no part of the segment is inside. Both point orders, so that the
// corner lies on the chord's positive side in one of them.
TEST(GeomFaultRows, ArcSegmentRectangleCornerOffTheDisc) {
    ScopedSketch sketch;
    const double r = 26, cx = 103, cy = 158;
    // This works out to about (84.6, 176.4) and p1 to about (82.3, 142.2). The disc reaches down
    // to y = 184 but the segment ends near 176.4, so a rectangle from y = 178 meets the disc and
    // not the segment.
    const GeomPoint p0 = {cx + r * std::cos(2.356), cy + r * std::sin(2.356)};  // lower left
    const GeomPoint mid = {cx - r, cy};
    const GeomPoint p1 = {cx + r * std::cos(3.79), cy + r * std::sin(3.79)};  // upper left
    const Rect16 below = {-7, 178, 108, 256};
    const Rect16 onIt = {70, 150, 84, 166};  // across the arc's leftmost part
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "P1 first" : "P0 first");
        GObj* arc = reversed ? Through(p1, mid, p0) : Through(p0, mid, p1);
        GObj* segment = Build(kRowArcSegment, {arc});
        ASSERT_TRUE(segment->defined);
        // Guards the setup: if the segment reached y = 178, the miss expected next would be wrong.
        ASSERT_LT(segment->bounds.bottom, below.top);  // the segment lies above the rectangle
        EXPECT_EQ(ArcHitRect(&below, segment), 0);
        EXPECT_EQ(ArcHitRect(&onIt, segment), 1);
        // A rectangle inside the segment area, away from every edge, still hits.
        const Rect16 inside = {int16_t(cx - r + 2), int16_t(cy - 1), int16_t(cx - r + 4),
                               int16_t(cy + 1)};
        // The rectangle spans x 79 to 81 and y 157 to 159, between the arc at x = 77 and the chord
        // near x = 83.4. It crosses no edge, so the hit has to come from a test for lying inside.
        EXPECT_EQ(ArcHitRect(&inside, segment), 1);
    }
}
