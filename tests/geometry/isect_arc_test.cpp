#include <gtest/gtest.h>

#include <cmath>

#include "geometry/arc.h"
#include "geometry/polygonobj.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

constexpr int kRowCircle = 3;
constexpr int kRowPolygon = 8;
constexpr int kRowLineLine = 9;
constexpr int kRowLineCircleFirst = 11;
constexpr int kRowLineCircleSecond = 12;
constexpr int kRowCircleCircleFirst = 13;
constexpr int kRowCircleCircleSecond = 14;
constexpr int kRowLine = 71;
constexpr int kRowRay = 72;
constexpr int kRowArcThreePoints = 93;
constexpr int kRowBoundary = 107;

const double kRoot75 = std::sqrt(75.0);

GObj* Through(GObj* a, GObj* m, GObj* b) {
    return Build(kRowArcThreePoints, {a, m, b});
}

GObj* Through(GeomPoint a, GeomPoint m, GeomPoint b) {
    return Through(FreePoint(a.x, a.y), FreePoint(m.x, m.y), FreePoint(b.x, b.y));
}

void ExpectAt(GObj* p, double x, double y, const char* what) {
    ASSERT_EQ(p->defined, 1) << what;
    EXPECT_NEAR(Pos(p).x, x, 1e-9) << what;
    EXPECT_NEAR(Pos(p).y, y, 1e-9) << what;
}

TEST(IsectArcPolygon, StraightAndArcTakeTheRootOnTheArc) {
    ScopedSketch sketch;
    // The half of the circle of radius 10 about the origin below the x axis on the screen.
    GObj* arc = Through({10, 0}, {0, 10}, {-10, 0});
    ASSERT_EQ(arc->defined, 1);
    GObj* top = FreePoint(5, -100);
    GObj* vertical = Build(kRowLine, {top, FreePoint(5, 100)});
    // One root of each row lies off the arc, so both rows give the other.
    GObj* p11 = Build(kRowLineCircleFirst, {vertical, arc});
    GObj* p12 = Build(kRowLineCircleSecond, {vertical, arc});
    ExpectAt(p11, 5, kRoot75, "row 11");
    ExpectAt(p12, 5, kRoot75, "row 12");
    // A line that meets the circle only off the arc.
    GObj* above = Build(kRowLine, {FreePoint(-100, -5), FreePoint(100, -5)});
    EXPECT_EQ(Build(kRowLineCircleFirst, {above, arc})->defined, 0);
    EXPECT_EQ(Build(kRowLineCircleSecond, {above, arc})->defined, 0);
    // Moving the line's point carries the intersections along.
    Move(top, 6, -100);
    GObj* bottom = GObjListAt(vertical->parents, 1);
    Move(bottom, 6, 100);
    ExpectAt(p11, 6, 8, "row 11 after the move");
    ExpectAt(p12, 6, 8, "row 12 after the move");
}

TEST(IsectArcPolygon, CirclesAndArcs) {
    ScopedSketch sketch;
    GObj* first = FreePoint(10, 0);
    GObj* arc = Through(first, FreePoint(0, 10), FreePoint(-10, 0));
    GObj* circle = Build(kRowCircle, {FreePoint(10, 0), FreePoint(20, 0)});
    // The circles meet at (5, +-sqrt 75); only the lower one is on the arc.
    ExpectAt(Build(kRowCircleCircleFirst, {arc, circle}), 5, kRoot75, "row 13 arc, circle");
    ExpectAt(Build(kRowCircleCircleSecond, {arc, circle}), 5, kRoot75, "row 14 arc, circle");
    GObj* other = Through({20, 0}, {10, 10}, {0, 0});
    GObj* p13 = Build(kRowCircleCircleFirst, {arc, other});
    GObj* p14 = Build(kRowCircleCircleSecond, {arc, other});
    ExpectAt(p13, 5, kRoot75, "row 13 two arcs");
    ExpectAt(p14, 5, kRoot75, "row 14 two arcs");
    // An arc on the other side of the chord misses the second arc altogether.
    GObj* upper = Through({20, 0}, {10, -10}, {0, 0});
    EXPECT_EQ(Build(kRowCircleCircleFirst, {arc, upper})->defined, 0);
    // The arc's first point moves: the arc becomes the lower half of a larger circle.
    Move(first, 10, 0.001);
    ASSERT_EQ(arc->defined, 1);
    EXPECT_TRUE(std::isfinite(Pos(p13).x));
    EXPECT_NEAR(Pos(p13).y, kRoot75, 0.01);
}

TEST(IsectArcPolygon, DegenerateArcsActAsStraights) {
    ScopedSketch sketch;
    GObj* flat = Through({-20, 5}, {0, 5}, {20, 5});
    ASSERT_EQ(flat->defined, 1);
    ASSERT_EQ(reinterpret_cast<ArcObject*>(flat)->orientation, 0);
    GObj* vertical = Build(kRowLine, {FreePoint(2, -100), FreePoint(2, 100)});
    ExpectAt(Build(kRowLineLine, {vertical, flat}), 2, 5, "row 9");
    ExpectAt(Build(kRowLineCircleFirst, {vertical, flat}), 2, 5, "row 11");
    GObj* circle = Build(kRowCircle, {FreePoint(0, 5), FreePoint(0, 0)});
    GObj* p13 = Build(kRowCircleCircleFirst, {flat, circle});
    GObj* p14 = Build(kRowCircleCircleSecond, {flat, circle});
    ASSERT_EQ(p13->defined, 1);
    ASSERT_EQ(p14->defined, 1);
    EXPECT_NEAR(std::fabs(Pos(p13).x), 5, 1e-12);
    EXPECT_NEAR(Pos(p13).x + Pos(p14).x, 0, 1e-12);
}

TEST(IsectArcPolygon, RayLeavesThePolygonBoundary) {
    ScopedSketch sketch;
    GObj* corner = FreePoint(10, 0);
    GObj* square =
        Build(kRowPolygon, {FreePoint(0, 0), corner, FreePoint(10, 10), FreePoint(0, 10)});
    ASSERT_EQ(square->defined, 1);
    GObj* ray = Build(kRowRay, {FreePoint(5, 5), FreePoint(6, 5)});
    GObj* p = Build(kRowBoundary, {ray, square});
    ExpectAt(p, 10, 5, "row 107");
    // The polygon's vertex moves: the boundary and the crossing follow.
    Move(corner, 20, 0);
    ExpectAt(p, 15, 5, "row 107 after the move");
}

}  // namespace
