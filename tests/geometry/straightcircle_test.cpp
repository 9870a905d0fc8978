/*
 * Checks how straight objects, circles and circle interiors are computed, hit-tested, sampled,
 * stored, transformed and drawn at print scale. Most tests open a ScopedSketch, build objects from
 * parent points by genus number and read the results out of the objects' own records. The random
 * point tests set the generator seed, call the curve operation and count the draws from the seed
 * it leaves behind. The drawing tests put a recording function in the class table and read what it
 * saw from a global. Unit factors and the print scale are global as well, so the tests that change
 * them put them back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/circleobj.h"
#include "geometry/curve.h"
#include "geometry/geom.h"
#include "geometry/straightobj.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

const StraightRecord& Line(GObj* obj) {
    return *StraightObjRecord(obj);
}

// The cast works for circles and interiors alike, as both are read through the CircleObject layout
// with its GObj at the start. The caller must pass no other class.
const CircleObject& Circ(GObj* obj) {
    return *reinterpret_cast<CircleObject*>(obj);
}

// The number of generator draws that took the seed from `from` to `to`.
int DrawsBetween(uint32_t from, uint32_t to) {
    // Steps the same generator as Fraction, with arithmetic wrapping at 32 bits. Equal seeds give
    // 0. The cap ends the search when `to` is not reached within 9999 draws, and the -1 then fails
    // the count checks of the callers.
    for (int n = 0; n < 10000; n++) {
        if (from == to) return n;
        from = from * 1103515245u + 12345u;
    }
    return -1;
}

// The value of the draw after seed s.
double Fraction(uint32_t* s) {
    *s = *s * 1103515245u + 12345u;
    // Takes 15 bits of the new seed, so the result runs from 0 to 1 with both ends possible. Seed
    // 0 steps to 12345, whose upper bits are zero, and gives exactly 0.0.
    return ((*s >> 16) & 0x7fff) / 32767.0;
}

// --- Computes ---

TEST(StraightCircle, PerpendicularAndParallelAreCentredOnThePoint) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(2, {a, b});
    GObj* v = FreePoint(30, 20);
    // The perpendicular takes over the segment's length of 100 and puts half on each side of v: y
    // runs from 20 - 50 = -30 to 20 + 50 = 70.
    GObj* perp = Build(5, {v, seg});
    ASSERT_EQ(perp->defined, 1);
    EXPECT_EQ(Line(perp).x0, 30);
    EXPECT_EQ(Line(perp).y0, -30);
    EXPECT_EQ(Line(perp).x1, 30);
    EXPECT_EQ(Line(perp).y1, 70);
    // The same halves laid along the segment's direction give x from 30 - 50 = -20 to 30 + 50 =
    // 80, at the height of v.
    GObj* par = Build(6, {v, seg});
    EXPECT_EQ(Line(par).x0, -20);
    EXPECT_EQ(Line(par).y0, 20);
    EXPECT_EQ(Line(par).x1, 80);
    EXPECT_EQ(Line(par).y1, 20);
    EXPECT_EQ(Line(par).dx, 100);
    EXPECT_EQ(Line(par).slope, 0);
    // A line is clipped to the drawing square, a segment is not.
    const auto* s = reinterpret_cast<StraightObject*>(par);
    EXPECT_EQ(s->screenEnd[0].x, -20000);
    EXPECT_EQ(s->screenEnd[1].x, 20000);
    // The extent still follows the two defining points, although the line's screen ends lie far
    // outside them.
    EXPECT_EQ(par->extent.left, -20);
    EXPECT_EQ(par->extent.right, 80);
    EXPECT_EQ(seg->bounds.left, 0);
    EXPECT_EQ(seg->bounds.right, 100);
}

TEST(StraightCircle, BisectorCases) {
    ScopedSketch sketch;
    // In the straight angle the directions from v to p and to q are opposite and cancel, so no
    // bisector exists. With p equal to q they agree, and the ray simply runs towards that point.
    // With v on p or q one direction is missing.
    const struct {
        const char* name;
        GeomPoint p, v, q;
        int defined;
        GeomPoint dir;  // expected unit direction of P1 - P0
    } cases[] = {
        {"straight angle", {0, 0}, {10, 0}, {20, 0}, 0, {}},
        {"P equals Q", {0, 0}, {10, 0}, {0, 0}, 1, {-1, 0}},
        {"V equals P", {10, 0}, {10, 0}, {20, 5}, 0, {}},
        {"V equals Q", {0, 5}, {10, 0}, {10, 0}, 0, {}},
        {"right angle", {10, 0}, {0, 0}, {0, 10}, 1, {std::sqrt(0.5), std::sqrt(0.5)}},
    };
    for (const auto& c : cases) {
        GObj* p = FreePoint(c.p.x, c.p.y);
        GObj* v = FreePoint(c.v.x, c.v.y);
        GObj* q = FreePoint(c.q.x, c.q.y);
        GObj* ray = Build(7, {p, v, q});
        ASSERT_NE(ray, nullptr) << c.name;
        EXPECT_EQ(ray->defined, c.defined) << c.name;
        if (!c.defined) continue;
        const StraightRecord& r = Line(ray);
        EXPECT_EQ(r.x0, c.v.x) << c.name;
        EXPECT_EQ(r.y0, c.v.y) << c.name;
        // Only the direction is compared, after dividing by the length, so the test leaves open
        // how far P1 lies from P0.
        const double len = std::hypot(r.dx, r.dy);
        EXPECT_NEAR(r.dx / len, c.dir.x, 1e-12) << c.name;
        EXPECT_NEAR(r.dy / len, c.dir.y, 1e-12) << c.name;
        // The object is built as genus 7 but must report 13 as its shape.
        EXPECT_EQ(StraightShapeGenus(ray), 13) << c.name;
    }
}

TEST(StraightCircle, CircleByPointOnItsCentreIsUndefined) {
    ScopedSketch sketch;
    GObj* c = FreePoint(5, 5);
    // The offsets 3 and 4 from the centre give radius 5, hence bounds from 0 to 10.
    GObj* on = FreePoint(8, 9);
    GObj* circle = Build(3, {c, on});
    ASSERT_EQ(circle->defined, 1);
    EXPECT_EQ(Circ(circle).radius, 5);
    EXPECT_EQ(circle->bounds.left, 0);
    EXPECT_EQ(circle->bounds.bottom, 10);
    // Moving the point recomputes the circle. Radius 0 makes it undefined, and the next move shows
    // that the state is not permanent: the circle returns with radius 1.
    Move(on, 5, 5);
    EXPECT_EQ(circle->defined, 0);
    Move(on, 5, 6);
    EXPECT_EQ(circle->defined, 1);
    EXPECT_EQ(Circ(circle).radius, 1);
}

TEST(StraightCircle, CircleByRadius) {
    ScopedSketch sketch;
    GObj* c = FreePoint(0, 0);
    const struct {
        double value;
        // Zero, negative, NaN and infinite radii must all leave the circle undefined, and only a
        // positive finite one is accepted.
        int defined;
    } values[] = {{0, 0}, {-3, 0}, {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0}, {12, 1}};
    for (const auto& v : values) {
        GObj* len = ValueObject(v.value);
        GObj* circle = Build(4, {c, len});
        EXPECT_EQ(circle->defined, v.defined) << v.value;
        if (v.defined) {
            EXPECT_EQ(Circ(circle).radius, v.value);
        }
    }
    // An undefined value.
    GObj* circle = Build(4, {c, ValueObject(5, 0)});
    EXPECT_EQ(circle->defined, 0);
    // A straight's length.
    GObj* a = FreePoint(1, 1);
    GObj* b = FreePoint(4, 5);
    // The segment from (1, 1) to (4, 5) has offsets 3 and 4, so it supplies its length 5 as the
    // radius.
    circle = Build(4, {c, Build(2, {a, b})});
    EXPECT_EQ(circle->defined, 1);
    EXPECT_EQ(Circ(circle).radius, 5);
    // A value in the sketch's distance unit, turned into pixels.
    DistanceUnitFactorsSet(37.8, 96.0);
    CurrentSketch->settings.distanceUnit = 1;
    circle = Build(4, {c, ValueObject(2)});
    EXPECT_EQ(Circ(circle).radius, 75.6);
    // The factors are set without reference to a sketch, so later tests would see the changed ones
    // if they were not set back here.
    CurrentSketch->settings.distanceUnit = 0;
    DistanceUnitFactorsSet(96.0 / 2.54, 96.0);
}

TEST(StraightCircle, InteriorCopiesItsCircle) {
    ScopedSketch sketch;
    // Offsets 3 and 4 again give radius 5, this time away from the origin so that a centre that
    // was not copied would show.
    GObj* circle = Build(3, {FreePoint(10, 20), FreePoint(13, 24)});
    GObj* disk = Build(10, {circle});
    ASSERT_EQ(disk->defined, 1);
    EXPECT_EQ(Circ(disk).centre[0], 10);
    EXPECT_EQ(Circ(disk).centre[1], 20);
    EXPECT_EQ(Circ(disk).radius, 5);
    EXPECT_EQ(Circ(disk).screenRadius, 5);
}

// --- Methods ---

TEST(StraightCircle, StraightHitsAtThePickTolerance) {
    ScopedSketch sketch;
    // The expected hits below are worked out for a magnetism of 2, so another preference value
    // must stop the test here.
    ASSERT_EQ(KernelPrefs.selectionMagnetism, 2);
    GObj* seg = Build(2, {FreePoint(0, 0), FreePoint(100, 0)});
    seg->lineWidth = 1;  // width 1: a band of 2 + 1 about the line, bounds grown by 0 + 2
    // The band is open at its limit: distance 2 hits and distance 3 misses. The grown bounds, -2
    // to 102, include their edges. The point (-3, 0) is at distance 0 from the segment's carrier
    // line, so only the bounds can reject it.
    const struct {
        int16_t x, y;
        int hit;
    } cases[] = {{50, 2, 1}, {50, -2, 1}, {50, 3, 0}, {-2, 0, 1},
                 {-3, 0, 0}, {102, 1, 1}, {103, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(StraightObjHitTest({c.x, c.y}, seg), c.hit) << c.x << "," << c.y;
    // A line reaches beyond its defining points.
    GObj* line = Build(71, {FreePoint(0, 0), FreePoint(100, 0)});
    line->lineWidth = 1;
    EXPECT_EQ(StraightObjHitTest({5000, 2}, line), 1);
    // Rectangles touch the visible part only.
    const Rect16 crossing = {40, -5, 60, 5}, below = {40, 10, 60, 20}, beyond = {110, -5, 120, 5};
    EXPECT_EQ(StraightObjHitRect(&crossing, seg), 1);
    EXPECT_EQ(StraightObjHitRect(&below, seg), 0);
    EXPECT_EQ(StraightObjHitRect(&beyond, seg), 0);
    EXPECT_EQ(StraightObjHitRect(&beyond, line), 1);
}

TEST(StraightCircle, RingAndInteriorHits) {
    ScopedSketch sketch;
    GObj* circle = Build(3, {FreePoint(0, 0), FreePoint(50, 0)});
    circle->lineWidth = 1;  // g = 2 + (1 + 1) / 2 = 3: the ring from 47 to 53
    GObj* disk = Build(10, {circle});
    // Both ring limits count as hits, while the interior stops short of its edge: (49, 0) is
    // inside and (50, 0) is not. The diagonal point (36, 36) is about 50.9 from the centre, so it
    // is on the ring but outside the disk.
    const struct {
        int16_t x, y;
        int ring, inside;
    } cases[] = {{53, 0, 1, 0}, {54, 0, 0, 0}, {47, 0, 1, 1}, {46, 0, 0, 1},
                 {49, 0, 1, 1}, {50, 0, 1, 0}, {0, 0, 0, 1},  {36, 36, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CircleObjHitTest({c.x, c.y}, circle), c.ring) << c.x << "," << c.y;
        EXPECT_EQ(CircleInteriorObjHitTest({c.x, c.y}, disk), c.inside) << c.x << "," << c.y;
    }
}

TEST(StraightCircle, HitsAtTheScreenLimits) {
    ScopedSketch sketch;
    GObj* circle = Build(3, {FreePoint(30000, 30000), FreePoint(30000, 30010)});
    circle->lineWidth = 1;
    EXPECT_EQ(CircleObjHitTest({30000, 29990}, circle), 1);
    // Each difference is 60000 here, which does not fit in 16 signed bits, and its square 3.6e9
    // does not fit in 32 signed bits. A wrapped value could turn this distant point into a hit.
    EXPECT_EQ(CircleObjHitTest({-30000, -30000}, circle), 0);
    GObj* disk = Build(10, {circle});
    EXPECT_EQ(CircleInteriorObjHitTest({-30000, -30000}, disk), 0);
    // A circle of radius 30000 at the left edge: differences reach 60000 and squares 3.6e9.
    GObj* huge = Build(3, {FreePoint(-30000, 0), FreePoint(0, 0)});
    huge->lineWidth = 1;
    EXPECT_EQ(CircleObjHitTest({0, 0}, huge), 1);
    // This point is within the circle's bounds but about 42400 from the centre, so the distance
    // must reject it.
    EXPECT_EQ(CircleObjHitTest({0, 29999}, huge), 0);
    EXPECT_EQ(CircleObjHitTest({30000, 0}, huge), 0);
    EXPECT_EQ(CircleObjHitTest({-30000, 0}, huge), 0);
    // The true left edge would be -30000 - 30000 = -60000; the bounds stop at -30000. The top and
    // right edges need no limit: 0 - 30000 and -30000 + 30000.
    EXPECT_EQ(huge->bounds.left, -30000);
    EXPECT_EQ(huge->bounds.top, -30000);
    EXPECT_EQ(huge->bounds.right, 0);
}

TEST(StraightCircle, RectanglesAgainstCirclesAndInteriors) {
    ScopedSketch sketch;
    GObj* circle = Build(3, {FreePoint(0, 0), FreePoint(100, 0)});
    GObj* disk = Build(10, {circle});
    // The nearest corner decides the two cases at the lower right: (71, 71) is about 100.4 from
    // the centre and misses radius 100, while (70, 70) is about 99.0 away and reaches inside. A
    // rectangle wholly inside touches the area but never the ring.
    const struct {
        Rect16 r;
        int ring, area;
    } cases[] = {
        {{-10, -10, 10, 10}, 0, 1},  // wholly inside
        {{90, -5, 120, 5}, 1, 1},    // across the ring
        {{101, -5, 120, 5}, 0, 0},   // outside
        {{71, 71, 90, 90}, 0, 0},    // outside near a corner of the bounds
        {{70, 70, 90, 90}, 1, 1},    // corner (70, 70) inside
        {{-200, -200, 200, 200}, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CircleObjHitRect(&c.r, circle), c.ring) << c.r.left << "," << c.r.top;
        // The same function serves the disk, so it has to tell from the object whether the area
        // counts or only the ring.
        EXPECT_EQ(CircleObjHitRect(&c.r, disk), c.area) << c.r.left << "," << c.r.top;
    }
}

TEST(StraightCircle, SegmentRandomPointsAvoidTheMiddleBand) {
    ScopedSketch sketch;
    GObj* seg = Build(2, {FreePoint(0, 0), FreePoint(100, 100)});
    // The rectangle overlaps the bounds but no point of the segment: every try misses.
    const Rect16 corner = {90, 0, 100, 10};
    for (uint32_t seed = 1; seed < 200; seed++) {
        GeomSetRandomSeed(seed);
        double t = -1;
        GeomPoint p;
        StraightCurveRandomSegment(seg, 1, &corner, nullptr, &t, &p);
        EXPECT_FALSE(t > 0.4 && t < 0.6) << seed;
        // Replay: band draws do not count, so exactly 15 draws lie outside the band and the
        // last of them stands.
        uint32_t s = seed;
        int counted = 0;
        double last = -1;
        const int draws = DrawsBetween(seed, GeomRandomSeed());
        for (int i = 0; i < draws; i++) {
            // Repeats the mapping of a draw to 0.1 through 0.9. The last value is compared exactly
            // with t, so this arithmetic must round as the tested code does. A fraction of 0.5
            // gives 0.5, falls in the band and is skipped.
            const double u = 0.1 + 0.8 * Fraction(&s);
            if (u > 0.4 && u < 0.6) continue;
            ++counted;
            last = u;
        }
        EXPECT_EQ(counted, 15) << seed;
        EXPECT_EQ(t, last) << seed;
    }
    // A rectangle away from the bounds gets one counted try.
    const Rect16 away = {500, 500, 600, 600};
    for (uint32_t seed = 1; seed < 50; seed++) {
        GeomSetRandomSeed(seed);
        double t;
        GeomPoint p;
        StraightCurveRandomSegment(seg, 1, &away, nullptr, &t, &p);
        EXPECT_GE(t, 0.1);
        EXPECT_LE(t, 0.9);
        uint32_t s = seed;
        int counted = 0;
        // Band draws are replayed too but add nothing, so the number of draws may exceed 1 while
        // the count must not.
        for (int i = DrawsBetween(seed, GeomRandomSeed()); i > 0; i--) {
            const double u = 0.1 + 0.8 * Fraction(&s);
            counted += !(u > 0.4 && u < 0.6);
        }
        EXPECT_EQ(counted, 1) << seed;
    }
    // Without the visible flag: one plain draw.
    GeomSetRandomSeed(0);
    double t;
    GeomPoint p;
    CurveParamBlock block;
    StraightCurveRandomSegment(seg, 0, &corner, &block, &t, &p);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(CurveBlockDouble(&block, 0), 0.0);
    EXPECT_EQ(DrawsBetween(0, GeomRandomSeed()), 1);
}

TEST(StraightCircle, RayAndLineRandomPointsKeepAwayFromTheirPoints) {
    ScopedSketch sketch;
    // The window holds every point the narrowed range can give, from (90, 95) at t = -1 to (120,
    // 110) at t = 2. Retries therefore come only from being too close to a or b.
    const Rect16 window = {0, 0, 400, 300};
    GObj* a = FreePoint(100, 100);
    GObj* b = FreePoint(110, 105);  // short on screen: the range narrows to [-1, 2]
    GObj* line = Build(71, {a, b});
    GObj* ray = Build(72, {a, b});
    for (GObj* path : {line, ray}) {
        for (uint32_t seed = 1; seed < 300; seed++) {
            GeomSetRandomSeed(seed);
            double t;
            GeomPoint p;
            StraightCurveRandomRayLine(path, 1, &window, nullptr, &t, &p);
            const int draws = DrawsBetween(seed, GeomRandomSeed());
            EXPECT_GE(draws, 1);
            EXPECT_LE(draws, 4);
            const bool near = std::fabs(t) < 0.1 || std::fabs(t - 1) < 0.1;
            // Stopping before the fourth draw means the value was accepted, so it must keep 0.1
            // away from 0 and 1. The fourth draw stands wherever it falls.
            if (draws < 4) {
                EXPECT_FALSE(near) << seed;
            }
            EXPECT_GE(t, path == ray ? 0.0 : -1.0);
            EXPECT_LE(t, 2.0);
        }
    }
}

TEST(StraightCircle, CircleRandomPointsRetryAtMost25Times) {
    ScopedSketch sketch;
    GObj* circle = Build(3, {FreePoint(0, 0), FreePoint(100, 0)});
    const Rect16 centre = {-10, -10, 10, 10};  // overlaps the bounds, meets no point
    for (uint32_t seed = 1; seed < 20; seed++) {
        GeomSetRandomSeed(seed);
        double t;
        GeomPoint p;
        CurveParamBlock block;
        CircleCurveRandomPoint(circle, 1, &centre, &block, &t, &p);
        // One first draw and 25 retries make 26; the last point is kept although it misses the
        // rectangle.
        EXPECT_EQ(DrawsBetween(seed, GeomRandomSeed()), 26) << seed;
        EXPECT_EQ(CurveBlockDouble(&block, 0), std::cos(t));
        EXPECT_EQ(CurveBlockDouble(&block, 1), std::sin(t));
        EXPECT_NEAR(std::hypot(p.x, p.y), 100, 1e-9);
    }
    const Rect16 right = {90, -60, 110, 60};
    // Only about one seventh of the circle lies in this rectangle, so 26 draws could in principle
    // all miss. The fixed seed makes the outcome the same on every run.
    GeomSetRandomSeed(5);
    double t;
    GeomPoint p;
    CircleCurveRandomPoint(circle, 1, &right, nullptr, &t, &p);
    EXPECT_LE(DrawsBetween(5, GeomRandomSeed()), 26);
    // The point is rounded to screen pixels before the check, since the rectangle is in whole
    // pixels.
    EXPECT_TRUE(Rect16ContainsPoint(&right, {NumScreenRound(p.x), NumScreenRound(p.y)}));
}

TEST(StraightCircle, StraightCurveOperations) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* seg = Build(2, {a, b});
    GObj* ray = Build(72, {a, b});
    GObj* line = Build(71, {a, b});
    // Op 3: the nearest point, clamped by the shape.
    const struct {
        GObj* path;
        GeomPoint q;
        double t;
    } nearest[] = {{seg, {-5, 3}, 0}, {seg, {15, 3}, 1},   {seg, {4, -3}, 0.4},
                   {ray, {-5, 3}, 0}, {ray, {15, 3}, 1.5}, {line, {-5, 3}, -0.5}};
    for (const auto& n : nearest) {
        GeomPoint out;
        double t;
        CurveParamBlock block;
        StraightCurveNearestPoint(n.path, n.q, &out, &t, &block);
        EXPECT_EQ(t, n.t);
        EXPECT_EQ(CurveBlockDouble(&block, 0), n.t);
        EXPECT_EQ(out.x, 10 * n.t);
        EXPECT_EQ(out.y, 0);
    }
    // Op 4: the visible range.
    const Rect16 window = {-20, -10, 30, 10};
    double range[2];
    StraightCurveRangeSegment(seg, &window, range);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 1.0);
    StraightCurveRangeRay(ray, &window, range);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 3.0);
    StraightCurveRangeRay(ray, nullptr, range);
    EXPECT_EQ(range[1], 2.0);
    // This window covers t from -5 to -3, all before the ray's start, so the result is the same as
    // with no window.
    const Rect16 behind = {-50, -10, -30, 10};
    StraightCurveRangeRay(ray, &behind, range);  // empty once raised to 0
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 2.0);
    StraightCurveRangeLine(line, &window, range);
    EXPECT_EQ(range[0], -2.0);
    EXPECT_EQ(range[1], 3.0);
    StraightCurveRangeLine(line, nullptr, range);
    EXPECT_EQ(range[0], -1.0);
    EXPECT_EQ(range[1], 2.0);
    // Op 6: evenly spaced, the last exactly at the end.
    std::vector<double> ts;
    const double span[2] = {0.1, 0.7};
    // Four points make three steps of (0.7 - 0.1) / 3 = 0.2. Inner values may carry rounding,
    // hence the tolerance, but both ends must be exact.
    StraightCurveSample(
        seg, span, 4,
        [](void* user, double t, GeomPoint, int) {
            static_cast<std::vector<double>*>(user)->push_back(t);
        },
        &ts);
    ASSERT_EQ(ts.size(), 4u);
    EXPECT_EQ(ts[0], 0.1);
    EXPECT_NEAR(ts[1], 0.3, 1e-15);
    EXPECT_EQ(ts[3], 0.7);
    // Op 9: the length between two parameters.
    const double r[2] = {0.75, -0.25};
    double length;
    StraightCurveIntervalLength(seg, r, &length);
    EXPECT_EQ(length, 10.0);
    // Op 11 on a segment: forward flag and the segment's own bounds.
    int forward;
    CurveParamInterval(seg, 0.25, 0.75, range, &length, &forward);
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(length, 5.0);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 1.0);
    // Op 13 on a ray at a value.
    const double v = 2;
    GeomPoint at;
    EXPECT_EQ(StraightCurveValueRay(ray, &v, &at, range), kCurveValueDefined);
    EXPECT_EQ(at.x, 20);
}

TEST(StraightCircle, CircleCurveOperations) {
    // This circle is a local object filled by CircleRecordSet rather than built from points, so
    // the genus has to be set by hand.
    CircleObject c = {};
    CircleRecordSet(&c.obj, {100, 50}, 10);
    GObj* circle = &c.obj;
    circle->genus = 22;
    // Op 3: angles count counter-clockwise on the screen; the centre gives angle 0.
    const struct {
        GeomPoint q;
        double angle;
    } nearest[] = {{{130, 50}, 0},
                   {{100, 20}, kNumHalfPi},
                   {{70, 50}, kNumPi},
                   {{100, 80}, kNumTwoPi - kNumHalfPi},
                   {{100, 50}, 0}};
    for (const auto& n : nearest) {
        GeomPoint out;
        double t;
        CurveParamBlock block;
        CircleCurveNearestPoint(circle, n.q, &out, &t, &block);
        EXPECT_EQ(t, n.angle) << n.q.x << "," << n.q.y;
        EXPECT_EQ(CurveBlockDouble(&block, 0), std::cos(t));
        EXPECT_NEAR(out.x, 100 + 10 * std::cos(t), 1e-12);
        EXPECT_NEAR(out.y, 50 - 10 * std::sin(t), 1e-12);
    }
    GeomPoint out;
    double t;
    CircleCurveRelativePos(circle, {100, 20}, &out, &t);
    // The relative position is the angle as a share of the full turn, here a quarter.
    EXPECT_EQ(t, kNumHalfPi / kNumTwoPi);
    // Op 4 and op 9.
    double range[2], length;
    CircleCurveRange(circle, nullptr, range);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], kNumTwoPi);
    const double r[2] = {1, 2.5};
    CircleCurveIntervalLength(circle, r, &length);
    // Arc length is the radius times the angle between the parameters: 10 * (2.5 - 1) = 15.
    EXPECT_EQ(length, 15.0);
    // Op 6: n points at equal angles from 0, the range unused.
    std::vector<double> ts;
    CircleCurveSample(
        circle, r, 4,
        [](void* user, double t, GeomPoint, int) {
            static_cast<std::vector<double>*>(user)->push_back(t);
        },
        &ts);
    ASSERT_EQ(ts.size(), 4u);
    EXPECT_EQ(ts[0], 0.0);
    // Four points are a quarter turn apart, so the third is at half a turn. The last stops at
    // three quarters, since a point at the full turn would repeat the first.
    EXPECT_EQ(ts[2], kNumPi);
}

TEST(StraightCircle, StateRecordsRoundTrip) {
    ScopedSketch sketch;
    GObj* seg = Build(2, {FreePoint(1.5, -2.25), FreePoint(1e10, 3)});
    GObj* circle = Build(3, {FreePoint(7, 8), FreePoint(7, 11.5)});
    const struct {
        GObj* obj;
        int size;
        int (*pickle)(PickleContext*);
    } cases[] = {{seg, 32, StraightObjPickleState}, {circle, 24, CircleObjPickleState}};
    for (const auto& c : cases) {
        // Measure.
        PickleContext ctx = {};
        // The measuring pass has no cursor to write through. It replaces the -1 in the destination
        // size with the number of bytes needed.
        ctx.pass = kPicklePassMeasure;
        ctx.source = {kPickleSideObject, 0, nullptr, 0, c.obj, {}};
        ctx.destination = {kPickleSideRecord, -1, nullptr, 0, nullptr, {}};
        EXPECT_EQ(c.pickle(&ctx), 0);
        EXPECT_EQ(ctx.destination.size, c.size);
        // Write.
        uint8_t record[40] = {};
        ctx.pass = kPicklePassTransfer;
        ctx.destination.cursor = record;
        EXPECT_EQ(c.pickle(&ctx), 0);
        // Read into a fresh object of the class, with and without extra bytes, and too short.
        GObj* fresh = gobjtest::FreeOfClass(c.obj->objClass, c.obj->genus);
        fresh->defined = 1;
        PickleContext in = {};
        in.pass = kPicklePassTransfer;
        in.destination = {kPickleSideObject, -1, nullptr, 0, fresh, {}};
        // One context serves all three reads, with only the source size changed. A byte too few
        // returns 39, four too many return 4, and the exact size returns 0.
        in.source = {kPickleSideRecord, c.size - 1, record, 0, nullptr, {}};
        EXPECT_EQ(c.pickle(&in), 39);
        in.source.size = c.size + 4;
        EXPECT_EQ(c.pickle(&in), 4);
        in.source.size = c.size;
        EXPECT_EQ(c.pickle(&in), 0);
        // Compares only the stored doubles, which follow the GObj part. That part may differ
        // between the objects, so the bounds, which the read has to work out again, are checked
        // separately.
        const size_t offset = sizeof(GObj);
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(fresh) + offset,
                              reinterpret_cast<uint8_t*>(c.obj) + offset, size_t(c.size)),
                  0);
        EXPECT_EQ(fresh->bounds.left, c.obj->bounds.left);
        EXPECT_EQ(fresh->bounds.bottom, c.obj->bounds.bottom);
    }
    // The doubles are stored little-endian, field by field.
    uint8_t record[24];
    PickleContext ctx = {};
    ctx.source = {kPickleSideObject, 0, nullptr, 0, circle, {}};
    ctx.destination = {kPickleSideRecord, -1, record, 0, nullptr, {}};
    ASSERT_EQ(CircleObjPickleState(&ctx), 0);
    const double seven = 7;
    uint64_t bits;
    std::memcpy(&bits, &seven, 8);
    // Shifting picks the bytes by value, lowest first, so the expectation does not depend on the
    // byte order of the machine. The first field is the centre's x, 7.
    for (int k = 0; k < 8; k++) EXPECT_EQ(record[k], uint8_t(bits >> (8 * k)));
}

void NegateLengths(const GeomPoint* src, GeomPoint* dst, int count, const XformParams*) {
    // A count of 0 marks src as a single length in x instead of a point. Returning it negated
    // forces the caller to make the radius positive again.
    if (count == 0) {
        dst->x = -src->x;
        return;
    }
    for (int i = 0; i < count; i++) dst[i] = {-src[i].x, src[i].y};
}

TEST(StraightCircle, TransformsMapPointsAndKeepARadiusPositive) {
    ScopedSketch sketch;
    GObj* circle = Build(3, {FreePoint(10, 5), FreePoint(10, 9)});
    // Source and image are the same object here, so the mapping must work in place. The radius 9 -
    // 5 = 4 comes back as -4 and must end as 4, giving a left edge of -10 - 4 = -14.
    CircleObjTransform(circle, circle, nullptr, NegateLengths);
    EXPECT_EQ(Circ(circle).centre[0], -10);
    EXPECT_EQ(Circ(circle).radius, 4);
    EXPECT_EQ(circle->bounds.left, -14);
    GObj* seg = Build(2, {FreePoint(1, 2), FreePoint(3, 4)});
    GObj* image = gobjtest::FreeOfClass(2, 14);
    StraightObjTransform(seg, image, nullptr, NegateLengths);
    EXPECT_EQ(image->defined, 1);
    EXPECT_EQ(Line(image).x0, -1);
    EXPECT_EQ(Line(image).x1, -3);
    EXPECT_EQ(Line(image).dx, -2);
    // Mirroring puts the second end leftmost, so the bounds must be ordered afresh: the left edge
    // is -3, not the first end's -1.
    EXPECT_EQ(image->bounds.left, -3);
}

// Records the geometry the draw slot sees.
struct Seen {
    StraightRecord line;
    double centre[2];
    double radius;
    int calls;
};
// The draw slot takes no user data, so the record is global and must be cleared before each call.
Seen seen;
void RecordDraw(DrawPort*, GObj* obj) {
    ++seen.calls;
    // Geometry is copied during the call, while the scaled values are still in the object. Other
    // classes only add to the count.
    if (obj->objClass == 2) seen.line = *StraightObjRecord(obj);
    if (obj->objClass == 3 || obj->objClass == 5) {
        seen.centre[0] = Circ(obj).centre[0];
        seen.centre[1] = Circ(obj).centre[1];
        seen.radius = Circ(obj).radius;
    }
}

TEST(StraightCircle, DrawScaledRestoresTheGeometryBitForBit) {
    ScopedSketch sketch;
    gobjtest::ClassTableGuard classes;
    classes[2].draw = RecordDraw;
    classes[3].draw = RecordDraw;
    classes[5].draw = RecordDraw;
    GObj* seg = Build(2, {FreePoint(0.1, 0.7), FreePoint(33.3, -2.9)});
    GObj* circle = Build(3, {FreePoint(1.1, 2.3), FreePoint(4.7, 9.1)});
    GObj* disk = Build(10, {circle});
    const PrintScaleRecord saved = PrintScale;
    // A coordinate is shifted and then scaled: x = 0.1 becomes (0.1 + 5) * 3.7. A radius is scaled
    // without the shift. With such values, undoing the scale by division could miss the last bit.
    PrintScale = {1, 0, 3.7, {5, -7}};
    for (GObj* obj : {seg, circle, disk}) {
        // Takes the whole instance, common part included, so a change left anywhere in the object
        // fails the comparison after the draw.
        std::vector<uint8_t> before(ObjClassTable[obj->objClass].instanceSize);
        std::memcpy(before.data(), obj, before.size());
        seen = {};
        // The null port is enough because RecordDraw does not use it.
        GObjClassRows[obj->objClass].drawScaled(nullptr, obj);
        EXPECT_EQ(seen.calls, 1);
        if (obj == seg) {
            EXPECT_EQ(seen.line.x0, (0.1 + 5) * 3.7);
            EXPECT_EQ(seen.line.y1, (-2.9 - 7) * 3.7);
        } else {
            EXPECT_EQ(seen.centre[0], (1.1 + 5) * 3.7);
            EXPECT_EQ(seen.centre[1], (2.3 - 7) * 3.7);
            // The radius is read after the call, when the object holds its unscaled value again.
            EXPECT_EQ(seen.radius, Circ(obj).radius * 3.7);
        }
        EXPECT_EQ(std::memcmp(before.data(), obj, before.size()), 0);
    }
    PrintScale = saved;
}

// An undefined object keeps its last geometry, which the print scale must neither draw nor turn
// into a defined position.
TEST(StraightCircle, UndefinedObjectsDrawNothingAtPrintScale) {
    ScopedSketch sketch;
    gobjtest::ClassTableGuard classes;
    // Class 1 is included here for the point case; RecordDraw then only counts the call.
    for (int c : {1, 2, 3, 5}) classes[c].draw = RecordDraw;
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(40, 60);
    GObj* circle = Build(3, {a, b});
    struct Case {
        const char* name;
        GObj* obj;
    };
    const Case cases[] = {
        {"point", Build(1, {Build(2, {a, b})})},
        {"segment", Build(2, {a, b})},
        {"circle", circle},
        {"disk", Build(10, {circle})},
    };
    const PrintScaleRecord saved = PrintScale;
    PrintScale = {1, 0, 2.5, {3, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the flag directly, without a recompute, leaves the old coordinates in place,
        // which is just the state under test.
        c.obj->defined = 0;
        std::vector<uint8_t> before(ObjClassTable[c.obj->objClass].instanceSize);
        std::memcpy(before.data(), c.obj, before.size());
        seen = {};
        GObjClassRows[c.obj->objClass].drawScaled(nullptr, c.obj);
        // The draw slot must not be reached at all, and the flag and every byte of the object must
        // stay as they were.
        EXPECT_EQ(seen.calls, 0);
        EXPECT_EQ(c.obj->defined, 0);
        EXPECT_EQ(std::memcmp(before.data(), c.obj, before.size()), 0);
    }
    PrintScale = saved;
}

}  // namespace
