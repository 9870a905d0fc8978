// The centres of a triangle built from free points through the kernel: segments, midpoints,
// perpendiculars, bisector rays, intersections and a circle, checked against their closed forms
// before and after a vertex is dragged.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/isect.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

struct Triangle {
    GObj* a;
    GObj* b;
    GObj* c;
    GObj* circumcentre;
    GObj* circumcircle;
    GObj* centroid;
    GObj* orthocentre;
    GObj* incentre;

    Triangle(GeomPoint A, GeomPoint B, GeomPoint C) {
        a = FreePoint(A.x, A.y);
        b = FreePoint(B.x, B.y);
        c = FreePoint(C.x, C.y);
        GObj* ab = Build(kRowSegment, {a, b});
        GObj* bc = Build(kRowSegment, {b, c});
        GObj* ca = Build(kRowSegment, {c, a});
        GObj* mab = Build(kRowMidpoint, {ab});
        GObj* mbc = Build(kRowMidpoint, {bc});
        GObj* mca = Build(kRowMidpoint, {ca});
        // Perpendicular bisectors of two sides.
        circumcentre = Build(kRowStraightMeet, {Build(kRowPerpendicular, {mab, ab}),
                                                Build(kRowPerpendicular, {mbc, bc})});
        circumcircle = Build(kRowCircle, {circumcentre, a});
        // Two medians.
        centroid =
            Build(kRowStraightMeet, {Build(kRowSegment, {a, mbc}), Build(kRowSegment, {b, mca})});
        // Two altitudes.
        orthocentre = Build(kRowStraightMeet,
                            {Build(kRowPerpendicular, {c, ab}), Build(kRowPerpendicular, {a, bc})});
        // Two angle bisectors, at A and at B.
        incentre = Build(kRowStraightMeet,
                         {Build(kRowBisector, {b, a, c}), Build(kRowBisector, {a, b, c})});
    }
};

double Dist(GeomPoint p, GeomPoint q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}

// Checks every centre against its closed form for the triangle's current vertices.
void CheckCentres(const Triangle& t, const char* when) {
    SCOPED_TRACE(when);
    const GeomPoint A = Pos(t.a), B = Pos(t.b), C = Pos(t.c);
    for (GObj* centre : {t.circumcentre, t.centroid, t.orthocentre, t.incentre})
        ASSERT_EQ(centre->defined, 1);
    ASSERT_EQ(t.circumcircle->defined, 1);

    // Circumcentre: equidistant from the three vertices, by the determinant formula.
    const double d = 2 * (A.x * (B.y - C.y) + B.x * (C.y - A.y) + C.x * (A.y - B.y));
    const double a2 = A.x * A.x + A.y * A.y, b2 = B.x * B.x + B.y * B.y, c2 = C.x * C.x + C.y * C.y;
    const GeomPoint O = {(a2 * (B.y - C.y) + b2 * (C.y - A.y) + c2 * (A.y - B.y)) / d,
                         (a2 * (C.x - B.x) + b2 * (A.x - C.x) + c2 * (B.x - A.x)) / d};
    EXPECT_NEAR(Pos(t.circumcentre).x, O.x, 1e-9);
    EXPECT_NEAR(Pos(t.circumcentre).y, O.y, 1e-9);
    const auto* circle = reinterpret_cast<const CircleObject*>(t.circumcircle);
    EXPECT_NEAR(circle->radius, Dist(O, A), 1e-9);
    EXPECT_NEAR(circle->radius, Dist(O, B), 1e-9);
    EXPECT_NEAR(circle->radius, Dist(O, C), 1e-9);

    const GeomPoint G = {(A.x + B.x + C.x) / 3, (A.y + B.y + C.y) / 3};
    EXPECT_NEAR(Pos(t.centroid).x, G.x, 1e-9);
    EXPECT_NEAR(Pos(t.centroid).y, G.y, 1e-9);

    // Orthocentre: H = A + B + C - 2 O.
    const GeomPoint H = {A.x + B.x + C.x - 2 * O.x, A.y + B.y + C.y - 2 * O.y};
    EXPECT_NEAR(Pos(t.orthocentre).x, H.x, 1e-9);
    EXPECT_NEAR(Pos(t.orthocentre).y, H.y, 1e-9);

    // Incentre: the vertices weighted by the opposite sides.
    const double la = Dist(B, C), lb = Dist(C, A), lc = Dist(A, B), p = la + lb + lc;
    EXPECT_NEAR(Pos(t.incentre).x, (la * A.x + lb * B.x + lc * C.x) / p, 1e-9);
    EXPECT_NEAR(Pos(t.incentre).y, (la * A.y + lb * B.y + lc * C.y) / p, 1e-9);

    // The Euler line: O, G and H collinear with HG = 2 GO.
    const GeomPoint o = Pos(t.circumcentre), g = Pos(t.centroid), h = Pos(t.orthocentre);
    EXPECT_NEAR((g.x - o.x) * (h.y - o.y) - (g.y - o.y) * (h.x - o.x), 0, 1e-9);
    EXPECT_NEAR(Dist(h, g), 2 * Dist(g, o), 1e-9);
}

TEST(GeomFixtures, RightTriangleCentresFollowADraggedVertex) {
    ScopedSketch sketch;
    Triangle t({0, 0}, {4, 0}, {0, 3});

    // The 3-4-5 triangle: values where the arithmetic is exact.
    EXPECT_EQ(Pos(t.circumcentre).x, 2);
    EXPECT_EQ(Pos(t.circumcentre).y, 1.5);
    EXPECT_EQ(reinterpret_cast<const CircleObject*>(t.circumcircle)->radius, 2.5);
    EXPECT_NEAR(Pos(t.centroid).x, 4.0 / 3, 1e-12);
    EXPECT_NEAR(Pos(t.centroid).y, 1, 1e-12);
    EXPECT_EQ(Pos(t.orthocentre).x, 0);
    EXPECT_EQ(Pos(t.orthocentre).y, 0);
    EXPECT_NEAR(Pos(t.incentre).x, 1, 1e-12);
    EXPECT_NEAR(Pos(t.incentre).y, 1, 1e-12);
    CheckCentres(t, "built");

    Move(t.c, 0, 5);
    EXPECT_EQ(Pos(t.circumcentre).x, 2);
    EXPECT_EQ(Pos(t.circumcentre).y, 2.5);
    EXPECT_EQ(Pos(t.orthocentre).x, 0);
    EXPECT_EQ(Pos(t.orthocentre).y, 0);
    EXPECT_NEAR(Pos(t.centroid).y, 5.0 / 3, 1e-12);
    // The incentre of a right triangle lies at the inradius (a + b - c) / 2 from both legs.
    const double r = (4 + 5 - std::sqrt(41.0)) / 2;
    EXPECT_NEAR(Pos(t.incentre).x, r, 1e-12);
    EXPECT_NEAR(Pos(t.incentre).y, r, 1e-12);
    CheckCentres(t, "C dragged to (0, 5)");

    // A general position, and back.
    Move(t.a, -1.25, 0.5);
    CheckCentres(t, "A dragged off the axes");
    Move(t.a, 0, 0);
    Move(t.c, 0, 3);
    EXPECT_EQ(Pos(t.circumcentre).x, 2);
    EXPECT_EQ(Pos(t.circumcentre).y, 1.5);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GeomFixtures, ACollapsedTriangleLeavesItsCentresUndefined) {
    ScopedSketch sketch;
    Triangle t({0, 0}, {4, 0}, {0, 3});
    // C on the line AB: the perpendicular bisectors are parallel.
    Move(t.c, 8, 0);
    EXPECT_EQ(t.circumcentre->defined, 0);
    EXPECT_EQ(t.circumcircle->defined, 0);
    // The next drag clears it.
    Move(t.c, 0, 3);
    CheckCentres(t, "restored");
}

}  // namespace
