/*
 * Checks intersection points built as sketch objects, from creation through recompute to the
 * dragging of a parent. Build takes a row number: 2, 71 and 72 make a segment, line and ray, 3 a
 * circle from its centre and a point on it, and 8 a polygon. Row 9 meets two straights, 11 and 12
 * give the two roots of a straight and a circle, 13 and 14 those of two circles, and 107 the first
 * boundary crossing. Because Build allows reuse, it may return an existing point instead of a new
 * one, so some tests compare pointers as well as positions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/arc.h"
#include "geometry/isect.h"
#include "geometry/polygonobj.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

TEST(IsectConstructions, SegmentThroughACircleGivesTheSameRootToBothRows) {
    ScopedSketch sketch;
    GObj* seg = Build(2, {FreePoint(0, 0), FreePoint(20, 0)});
    GObj* circle = Build(3, {FreePoint(0, 0), FreePoint(0, 10)});
    // The circle of radius 10 meets the x axis at -10 and 10, but the segment covers only 0 to 20.
    // Row 11's own root, -10, is off the segment, so it takes row 12's.
    for (int row : {11, 12}) {
        GObj* p = Build(row, {seg, circle});
        ASSERT_EQ(p->defined, 1) << row;
        EXPECT_EQ(Pos(p).x, 10) << row;
        EXPECT_EQ(Pos(p).y, 0) << row;
        EXPECT_EQ(p->bounds.left, 10) << row;
    }
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IsectConstructions, RootsFollowTheParentsAndFallBack) {
    ScopedSketch sketch;
    GObj* a = FreePoint(-20, 0);
    GObj* b = FreePoint(20, 0);
    GObj* seg = Build(2, {a, b});
    GObj* circle = Build(3, {FreePoint(0, 0), FreePoint(0, 10)});
    GObj* first = Build(11, {seg, circle});
    GObj* second = Build(12, {seg, circle});
    EXPECT_EQ(Pos(first).x, -10);  // the smaller parameter along the segment
    EXPECT_EQ(Pos(second).x, 10);
    // Shortened past the first root: the first construction falls back to the other root.
    Move(a, 0, 0);
    EXPECT_EQ(first->defined, 1);
    EXPECT_EQ(Pos(first).x, 10);
    EXPECT_EQ(Pos(second).x, 10);
    // Both roots off the segment: undefined, and defined again when the segment returns.
    Move(a, 11, 0);
    EXPECT_EQ(first->defined, 0);
    EXPECT_EQ(second->defined, 0);
    // The fallback is not sticky: once -10 is back on the segment, row 11 returns to its own root.
    Move(a, -20, 0);
    EXPECT_EQ(first->defined, 1);
    EXPECT_EQ(Pos(first).x, -10);
}

TEST(IsectConstructions, TwoStraights) {
    ScopedSketch sketch;
    GObj* s1 = Build(2, {FreePoint(0, 0), FreePoint(10, 10)});
    // The crossing is the segment's end, parameter 1, and lies at parameter 10 of the line, well
    // past its second defining point.
    GObj* line = Build(71, {FreePoint(0, 10), FreePoint(1, 10)});
    GObj* p = Build(9, {s1, line});
    ASSERT_EQ(p->defined, 1);
    EXPECT_EQ(Pos(p).x, 10);
    EXPECT_EQ(Pos(p).y, 10);
    // The diagonal would reach y = 20 at (20, 20), parameter 2, and a segment stops at 1.
    GObj* far = Build(71, {FreePoint(0, 20), FreePoint(1, 20)});
    EXPECT_EQ(Build(9, {s1, far})->defined, 0);  // beyond the segment
    GObj* parallel = Build(71, {FreePoint(0, 1), FreePoint(10, 11)});
    EXPECT_EQ(Build(9, {s1, parallel})->defined, 0);
}

TEST(IsectConstructions, TwoCircles) {
    ScopedSketch sketch;
    // Radii 3 and 4 with centres 5 apart give x = (9 + 25 - 16) / 10 = 1.8 and a half chord of
    // 2.4. The comparisons are exact, so a change in rounding fails here.
    GObj* c1 = Build(3, {FreePoint(0, 0), FreePoint(3, 0)});
    GObj* c2 = Build(3, {FreePoint(5, 0), FreePoint(9, 0)});
    GObj* p13 = Build(13, {c1, c2});
    GObj* p14 = Build(14, {c1, c2});
    EXPECT_EQ(Pos(p13).x, 1.8);
    EXPECT_EQ(Pos(p13).y, -2.4);
    EXPECT_EQ(Pos(p14).x, 1.8);
    EXPECT_EQ(Pos(p14).y, 2.4);
}

TEST(IsectConstructions, TwoCirclesThroughACommonPointReuseIt) {
    ScopedSketch sketch;
    GObj* shared = FreePoint(3, 4);
    GObj* c1 = Build(3, {FreePoint(0, 0), shared});
    GObj* c2 = Build(3, {FreePoint(6, 0), shared});
    // Row 13 gives (3, -4), left of the direction from c1 to c2 on the screen; row 14 gives
    // (3, 4), the shared point.
    uint16_t status = 0;
    GObj* p14 = Build(14, {c1, c2}, {}, &status);
    EXPECT_EQ(p14, shared);
    EXPECT_TRUE(status & kStatusReused);
    // Build overwrites status on each call, so the reuse flag from row 14 cannot carry over.
    GObj* p13 = Build(13, {c1, c2}, {}, &status);
    EXPECT_NE(p13, shared);
    EXPECT_FALSE(status & kStatusReused);
    EXPECT_EQ(Pos(p13).x, 3);
    EXPECT_EQ(Pos(p13).y, -4);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IsectConstructions, TwoSegmentsFromACommonPointReuseIt) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* s1 = Build(2, {a, FreePoint(10, 0)});
    GObj* s2 = Build(2, {FreePoint(0, 10), a});
    uint16_t status = 0;
    EXPECT_EQ(Build(9, {s1, s2}, {}, &status), a);
    EXPECT_TRUE(status & kStatusReused);
    // A straight and a circle through one point: the point is reused for the root it is.
    GObj* circle = Build(3, {FreePoint(5, 0), a});
    // The circle of radius 5 about (5, 0) meets the segment at (0, 0) and (10, 0). Only one row
    // may return the shared point; the test leaves open which.
    GObj* p11 = Build(11, {s1, circle}, {}, &status);
    GObj* p12 = Build(12, {s1, circle}, {}, &status);
    EXPECT_TRUE(p11 == a || p12 == a);
    EXPECT_NE(p11, p12);
    EXPECT_EQ(Pos(p11 == a ? p12 : p11).x, 10);
}

TEST(IsectConstructions, DegenerateArcsIntersectAsSegments) {
    ScopedSketch sketch;
    // An arc of orientation 0 is the segment between its end points (the second stands in the
    // radius and start-angle slots).
    GObj* arc = gobjtest::FreeOfClass(12, 24);
    auto* a = reinterpret_cast<ArcObject*>(arc);
    a->centre[0] = -10;
    a->centre[1] = 5;
    a->radius = 10;
    a->a0 = 5;
    a->orientation = 0;
    arc->defined = 1;
    GObj* vertical = Build(71, {FreePoint(2, -100), FreePoint(2, 100)});
    GObj* p11 = Build(11, {vertical, arc});
    ASSERT_EQ(p11->defined, 1);
    EXPECT_EQ(Pos(p11).x, 2);
    EXPECT_EQ(Pos(p11).y, 5);
    // Against a circle: the straight-and-circle routine.
    GObj* circle = Build(3, {FreePoint(0, 5), FreePoint(0, 0)});
    // The flat arc runs from (-10, 5) to (10, 5), so the roots -5 and 5 have parameters 0.25 and
    // 0.75, and row 13 gets the smaller.
    GObj* p13 = Build(13, {arc, circle});
    GObj* p14 = Build(14, {arc, circle});
    ASSERT_EQ(p13->defined, 1);
    ASSERT_EQ(p14->defined, 1);
    EXPECT_NEAR(Pos(p13).x, -5, 1e-12);
    EXPECT_NEAR(Pos(p14).x, 5, 1e-12);
    EXPECT_EQ(IsectIsDuplicate(11, arc, p11, vertical), 1);
}

TEST(IsectConstructions, FirstCrossingOfAPolygonBoundary) {
    ScopedSketch sketch;
    GObj* polygon =
        Build(8, {FreePoint(0, 0), FreePoint(10, 0), FreePoint(10, 10), FreePoint(0, 10)});
    ASSERT_EQ(polygon->defined, 1);
    // The ray steps by (-1, 1) and reaches the corner (0, 10) at parameter 5, where two edges
    // meet.
    GObj* ray = Build(72, {FreePoint(5, 5), FreePoint(4, 6)});
    GObj* p = Build(107, {ray, polygon});
    ASSERT_EQ(p->defined, 1);
    EXPECT_EQ(Pos(p).x, 0);
    EXPECT_EQ(Pos(p).y, 10);
}

}  // namespace
