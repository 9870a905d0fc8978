#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "geometry/geom.h"
#include "geometry/mat23.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"

namespace {

// --- Matrices ---

TEST(GeomPrimitives, MatrixInvertMultiplyTransform) {
    const Mat23 m = {2, 0, 5, 0, 4, -8};
    Mat23 inv;
    ASSERT_EQ(Mat23Invert(&m, &inv), 1);
    const Mat23 expected = {0.5, 0, -2.5, 0, 0.25, 2};
    EXPECT_TRUE(Mat23Equal(&inv, &expected));

    Mat23 prod, id;
    Mat23Identity(&id);
    Mat23Multiply(&m, &inv, &prod);
    EXPECT_TRUE(Mat23Equal(&prod, &id));

    // A after B applies B first: B moves by (1, 2), A doubles x and swaps nothing else.
    const Mat23 A = {2, 0, 0, 0, 1, 0}, B = {1, 0, 1, 0, 1, 2};
    Mat23 AB;
    Mat23Multiply(&A, &B, &AB);
    GeomPoint pts[2] = {{3, 4}, {-1, 0}};
    Mat23TransformPoints(&AB, pts, pts, 2);  // in place
    EXPECT_EQ(pts[0].x, 8);
    EXPECT_EQ(pts[0].y, 6);
    EXPECT_EQ(pts[1].x, 0);
    EXPECT_EQ(pts[1].y, 2);
    // The output may alias an operand.
    Mat23 C = A;
    Mat23Multiply(&C, &B, &C);
    EXPECT_TRUE(Mat23Equal(&C, &AB));
}

TEST(GeomPrimitives, SingularMatrixLeavesOutputUntouched) {
    const Mat23 singular[] = {
        {1, 2, 3, 2, 4, 5},
        {0, 0, 1, 0, 0, 1},
        {3, 0, 0, 7, 0, 0},
    };
    for (const Mat23& m : singular) {
        Mat23 out = {9, 9, 9, 9, 9, 9};
        const Mat23 before = out;
        EXPECT_EQ(Mat23Invert(&m, &out), 0);
        EXPECT_TRUE(Mat23Equal(&out, &before));
    }
    // Nearly singular still inverts: only an exact 0 fails.
    const Mat23 near = {1, 1, 0, 1, 1 + std::ldexp(1.0, -52), 0};
    Mat23 out;
    EXPECT_EQ(Mat23Invert(&near, &out), 1);
}

TEST(GeomPrimitives, SegmentsCross) {
    const struct {
        Point16 p1, p2, q1, q2;
        int cross;
    } cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 1},
        {{0, 0}, {10, 10}, {10, 10}, {20, 0}, 1},  // shared end
        {{0, 0}, {10, 0}, {5, 0}, {5, 5}, 1},      // an end on the other segment
        {{0, 0}, {10, 0}, {5, 1}, {5, 5}, 0},      // stops one short
        {{0, 0}, {10, 0}, {5, 0}, {15, 0}, 0},     // collinear overlap: parallel never crosses
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, 0},
        // Extremes: differences of 65535 and products beyond 32 bits.
        {{-32768, -32768}, {32767, 32767}, {-32768, 32767}, {32767, -32768}, 1},
        {{-30000, -30000}, {30000, 30000}, {-30000, 30000}, {30000, -30000}, 1},
        {{-30000, -30000}, {30000, -29999}, {-30000, -29999}, {30000, -29998}, 0},
        {{-32768, 0}, {32767, 1}, {32767, 0}, {32767, 32767}, 1},  // an end on q
        {{-32768, 0}, {32767, 1}, {32767, 2}, {32767, 32767}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeomSegments16Cross(c.p1, c.p2, c.q1, c.q2), c.cross)
            << c.p1.x << "," << c.p1.y << " " << c.p2.x << "," << c.p2.y;
        EXPECT_EQ(GeomSegments16Cross(c.q1, c.q2, c.p1, c.p2), c.cross);
        EXPECT_EQ(GeomSegments16Cross(c.p2, c.p1, c.q2, c.q1), c.cross);
    }
}

// --- Clipping ---

TEST(GeomPrimitives, ClipTestForEachDenominatorSign) {
    const struct {
        double denom, num, high, low;
        int ok;
        double newHigh, newLow;
    } cases[] = {
        {2, 1, 1, 0, 1, 1, 0.5},    // positive: raises low
        {2, -1, 1, 0, 1, 1, 0},     // ratio below low: no change
        {2, 3, 1, 0, 0, 1, 0},      // ratio above high: rejected
        {-2, -1, 1, 0, 1, 0.5, 0},  // negative: lowers high
        {-2, -3, 1, 0, 1, 1, 0},    // ratio above high: no change
        {-2, 1, 1, 0, 0, 1, 0},     // ratio below low: rejected
        {0, 0, 1, 0, 1, 1, 0},      // parallel on the edge
        {0, -1, 1, 0, 1, 1, 0},     // parallel inside
        {0, 1, 1, 0, 0, 1, 0},      // parallel outside
    };
    for (const auto& c : cases) {
        double high = c.high, low = c.low;
        EXPECT_EQ(GeomClipTest(c.denom, c.num, &high, &low), c.ok) << c.denom << " " << c.num;
        EXPECT_EQ(high, c.newHigh);
        EXPECT_EQ(low, c.newLow);
    }
}

TEST(GeomPrimitives, ClipSegmentToRectangle) {
    const Rect16 r = {0, 0, 100, 50};
    const struct {
        GeomPoint p, q;
        int ok;
        GeomPoint p2, q2;
    } cases[] = {
        {{-50, 25}, {150, 25}, 1, {0, 25}, {100, 25}},
        {{150, 25}, {-50, 25}, 1, {100, 25}, {0, 25}},
        {{10, 10}, {20, 20}, 1, {10, 10}, {20, 20}},
        {{50, -50}, {50, 25}, 1, {50, 0}, {50, 25}},
        {{-10, -10}, {-20, 60}, 0, {-10, -10}, {-20, 60}},
        {{30, 30}, {30, 30}, 1, {30, 30}, {30, 30}},      // one point inside remains
        {{130, 30}, {130, 30}, 0, {130, 30}, {130, 30}},  // one point outside
        {{-100, 100}, {200, -50}, 1, {0, 50}, {100, 0}},  // through two corners
    };
    for (const auto& c : cases) {
        GeomPoint p = c.p, q = c.q;
        EXPECT_EQ(GeomClipSegmentToRect16(&p, &q, &r), c.ok);
        EXPECT_EQ(p.x, c.p2.x);
        EXPECT_EQ(p.y, c.p2.y);
        EXPECT_EQ(q.x, c.q2.x);
        EXPECT_EQ(q.y, c.q2.y);
    }
}

TEST(GeomPrimitives, LineAndRayExitPoints) {
    const Rect16 r = {-100, -50, 100, 50};
    const struct {
        GeomPoint p, q;
        int ok;
        Point16 out;
    } cases[] = {
        {{0, 10}, {1, 10}, 1, {100, 10}},      // horizontal rightward
        {{0, 10}, {-1, 10}, 1, {-100, 10}},    // horizontal leftward
        {{0, 60}, {1, 60}, 0, {100, 60}},      // horizontal outside
        {{5, 0}, {5, -1}, 1, {5, -50}},        // vertical upward
        {{500, 0}, {500, 1}, 0, {500, 50}},    // vertical outside
        {{0, 0}, {2, 1}, 1, {100, 50}},        // through the corner
        {{0, 0}, {1, 1}, 1, {50, 50}},         // leaves through the bottom
        {{0, 0}, {-4, -1}, 1, {-100, -25}},    // leaves through the left edge
        {{0, 200}, {1, 201}, 0, {-150, 50}},   // the line misses r
        {{300, 0}, {301, 0.5}, 0, {400, 50}},  // oblique, misses r
        {{300, 0}, {301, 0}, 1, {100, 0}},     // the exit on the whole line, behind p
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& c = cases[i];
        double slope = (c.q.y - c.p.y) / (c.q.x - c.p.x);
        Point16 out = {-1, -1};
        EXPECT_EQ(GeomClipLineToRect16(slope, &r, c.p, c.q, &out), c.ok) << i;
        EXPECT_EQ(out.x, c.out.x) << i;
        EXPECT_EQ(out.y, c.out.y) << i;
        GeomPoint d = {-1, -1};
        EXPECT_EQ(GeomRayExitRect(c.p, c.q, &r, &d), c.ok) << i;
        if (c.ok) {
            EXPECT_EQ(d.x, c.out.x) << i;
            EXPECT_EQ(d.y, c.out.y) << i;
        }
    }
    GeomPoint p = {1, 1};
    Point16 out = {-1, -1};
    EXPECT_EQ(GeomClipLineToRect16(0, &r, p, p, &out), 0);
    EXPECT_EQ(out.x, -1);
    GeomPoint d;
    EXPECT_EQ(GeomRayExitRect(p, p, &r, &d), 0);
    // A nearly vertical line whose slope overflows still gives a screen point.
    GeomPoint q = {1 + std::ldexp(1.0, -1060), 2};
    EXPECT_EQ(GeomClipLineToRect16((q.y - p.y) / (q.x - p.x), &r, p, q, &out), 1);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 50);
}

// --- Snap, numbers, polygons ---

TEST(GeomPrimitives, SnapAngle15) {
    GeomPoint p = {10, 0.5};
    GeomSnapAngle15(&p, {0, 0});
    EXPECT_EQ(p.x, 10);  // the axis case keeps x
    EXPECT_EQ(p.y, 0);

    p = {3, 2.9};
    GeomSnapAngle15(&p, {0, 0});
    const double dist = std::sqrt(3 * 3 + 2.9 * 2.9);
    EXPECT_NEAR(p.x, dist * std::cos(kNumPi / 4), 1e-12);
    EXPECT_NEAR(p.y, p.x, 1e-12);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), dist, 1e-12);

    // k = 6 and k = -6 set x to the centre's exactly and keep y.
    const GeomPoint c = {100, 200};
    p = {100.7, 250};
    GeomSnapAngle15(&p, c);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 250);
    p = {99.3, 150};
    GeomSnapAngle15(&p, c);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 150);
    // k = 12 (pointing left, just below the axis) keeps x and sets y.
    p = {50, 200.5};
    GeomSnapAngle15(&p, c);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 200);
    p = {50, 199.5};  // k = -12
    GeomSnapAngle15(&p, c);
    EXPECT_EQ(p.y, 200);
    // 30 degrees below the x axis on screen (k = 2).
    p = {100 + 40 * std::cos(0.5), 200 + 40 * std::sin(0.5)};
    GeomSnapAngle15(&p, c);
    EXPECT_NEAR(p.x, 100 + 40 * std::cos(2 * kNumPiOver12), 1e-12);
    EXPECT_NEAR(p.y, 200 + 40 * std::sin(2 * kNumPiOver12), 1e-12);

    p = c;
    GeomSnapAngle15(&p, c);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 200);
    p = {std::numeric_limits<double>::quiet_NaN(), 1};
    GeomSnapAngle15(&p, c);
    EXPECT_TRUE(std::isnan(p.x));
    EXPECT_EQ(p.y, 1);
}

TEST(GeomPrimitives, FractionalPartGcdIsqrt) {
    const struct {
        double in, out;
    } fractions[] = {
        {-1, 0}, {-0.25, 0.75}, {-1e-20, 0}, {2.5, 0.5}, {0, 0}, {-0.0, 0}, {7, 0},
    };
    for (const auto& c : fractions) EXPECT_EQ(GeomFractionalPart(c.in), c.out) << c.in;
    EXPECT_LT(GeomFractionalPart(-1e-17), 1.0);

    const struct {
        int32_t a, b;
        int64_t g;
    } gcds[] = {
        {12, 18, 6},       {18, 12, 6}, {0, 5, 0},
        {5, 0, 0},         {0, 0, 0},   {-12, 18, 6},
        {12, -18, 6},      {7, 13, 1},  {INT32_MIN, INT32_MIN, int64_t(1) << 31},
        {INT32_MIN, 6, 2},
    };
    for (const auto& c : gcds) EXPECT_EQ(GeomGcd(c.a, c.b), c.g) << c.a << " " << c.b;

    const struct {
        uint32_t n, r;
    } roots[] = {
        {0, 0},
        {1, 1},
        {2, 1},
        {3, 2},
        {6, 2},
        {7, 3},
        {8, 3},
        {9, 3},
        {0xfffe0001u, 65535},
        {0xffffffffu, 65536},
        {0xffff0000u, 65535},
        {0xffff0001u, 65536},
    };
    for (const auto& c : roots) EXPECT_EQ(GeomIsqrtRounded(c.n), c.r) << c.n;
    // Against the rounded real root: ties cannot occur, so llround is exact.
    std::mt19937 gen(7);
    for (int i = 0; i < 100000; i++) {
        uint32_t n = i < 50000 ? uint32_t(i) : gen();
        ASSERT_EQ(GeomIsqrtRounded(n), uint32_t(std::llround(std::sqrt(double(n))))) << n;
    }
}

TEST(GeomPrimitives, PointInPolygonAtEdgeEnds) {
    const Point16 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Point16 diamond[] = {{5, 0}, {10, 5}, {5, 10}, {0, 5}};
    const Point16 huge[] = {{-30000, -30000}, {30000, -30000}, {30000, 30000}, {-30000, 30000}};
    const Point16 extreme[] = {{-32768, -32768}, {32767, -32768}, {32767, 32767}};
    const struct {
        const Point16* poly;
        int n;
        Point16 pt;
        int in;
    } cases[] = {
        {square, 4, {5, 5}, 1},
        {square, 4, {15, 5}, 0},
        {square, 4, {0, 0}, 1},    // top-left vertex: the left edge counts, its crossing is at x
        {square, 4, {0, 10}, 0},   // the bottom row is outside (half-open in y)
        {square, 4, {10, 5}, 0},   // the right edge: its crossing is not right of the point
        {square, 4, {-1, 0}, 0},   // both edges at a vertex row: two crossings
        {diamond, 4, {0, 5}, 1},   // on the left vertex: the lower right edge crosses right of it
        {diamond, 4, {-3, 5}, 0},  // ray through a vertex counts once per side: even
        {diamond, 4, {4, 5}, 1},
        {diamond, 4, {-3, 0}, 0},  // ray through the top vertex
        {huge, 4, {29999, -30000}, 1},
        {huge, 4, {-29999, 29999}, 1},
        {huge, 4, {30000, 0}, 0},
        {extreme, 3, {32766, -32767}, 1},
        {extreme, 3, {-32767, 32766}, 0},
        {extreme, 3, {0, 0}, 1},  // on the diagonal (left) edge: only the right edge counts
        {extreme, 3, {-1, 0}, 0},
        {extreme, 3, {1, 0}, 1},
        {square, 0, {5, 5}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeomPointInPolygon16(c.pt, c.poly, c.n), c.in) << c.pt.x << "," << c.pt.y;
    }
}

// --- Projection ---

TEST(GeomPrimitives, ProjectPointOnLine) {
    const GeomPoint A = {10, 0}, B = {0, 0};
    double c, s, t, angle;
    int side;
    // P above the line on screen (y negative): the cross product u x w is negative.
    ASSERT_EQ(GeomProjectPointOnLine({5, -5}, A, B, &c, &s, &side, &t, &angle), 1);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(side, -1);
    EXPECT_NEAR(c, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(s, -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(angle, -kNumPi / 4, 1e-14);

    ASSERT_EQ(GeomProjectPointOnLine({5, 5}, A, B, nullptr, nullptr, &side, nullptr, nullptr), 1);
    EXPECT_EQ(side, 1);

    // Side dead band: |cross| = 10 * |y| against 0.0004.
    ASSERT_EQ(GeomProjectPointOnLine({5, 0.0000399}, A, B, nullptr, nullptr, &side, &t, nullptr),
              1);
    EXPECT_EQ(side, 0);
    ASSERT_EQ(GeomProjectPointOnLine({5, 0.0000401}, A, B, nullptr, nullptr, &side, &t, nullptr),
              1);
    EXPECT_EQ(side, 1);

    // Angle at plus and minus pi: P behind B on the line, and just off it on either side.
    ASSERT_EQ(GeomProjectPointOnLine({-5, 0}, A, B, nullptr, nullptr, nullptr, &t, &angle), 1);
    EXPECT_EQ(angle, kNumPi);
    EXPECT_EQ(t, -0.5);
    ASSERT_EQ(GeomProjectPointOnLine({-5, -1e-9}, A, B, nullptr, nullptr, nullptr, nullptr, &angle),
              1);
    EXPECT_NEAR(angle, -kNumPi, 1e-9);
    EXPECT_GT(angle, -kNumPi);
    ASSERT_EQ(GeomProjectPointOnLine({-5, 1e-9}, A, B, nullptr, nullptr, nullptr, nullptr, &angle),
              1);
    EXPECT_NEAR(angle, kNumPi, 1e-9);
    // Right angles from the dot dead band.
    ASSERT_EQ(
        GeomProjectPointOnLine({0.00001, 3}, A, B, nullptr, nullptr, nullptr, nullptr, &angle), 1);
    EXPECT_EQ(angle, kNumHalfPi);
    ASSERT_EQ(
        GeomProjectPointOnLine({0.00001, -3}, A, B, nullptr, nullptr, nullptr, nullptr, &angle), 1);
    EXPECT_EQ(angle, -kNumHalfPi);

    // Failures, outputs untouched.
    const struct {
        GeomPoint P, A, B;
        bool cosSin, side, t, angle;
    } failures[] = {
        {{5, 5}, {0.01, 0.01}, {0, 0}, false, false, true, false},  // |u|^2 = 0.0002
        {{0, 0}, A, B, false, false, false, true},                  // angle with P at B
        {{0.00001, 0.00001}, A, B, false, false, false, true},      // both within the band
        {{0, 0}, A, B, false, true, false, false},                  // side with P at B
        {{10, 0}, A, B, false, true, false, false},                 // side with P at A
        {{0, 0}, A, B, true, false, false, false},                  // direction with P at B
        {{0.001, 0.001}, A, B, true, false, false, false},          // dot^2 + cross^2 < 0.0004
    };
    for (const auto& f : failures) {
        double cc = 7, ss = 7, tt = 7, aa = 7;
        int sd = 7;
        EXPECT_EQ(GeomProjectPointOnLine(f.P, f.A, f.B, f.cosSin ? &cc : nullptr,
                                         f.cosSin ? &ss : nullptr, f.side ? &sd : nullptr,
                                         f.t ? &tt : nullptr, f.angle ? &aa : nullptr),
                  0)
            << f.P.x << "," << f.P.y;
        EXPECT_EQ(cc + ss + tt + aa + sd, 35);
    }
    // Without the side, P on A or B projects normally.
    ASSERT_EQ(GeomProjectPointOnLine({10, 0}, A, B, nullptr, nullptr, nullptr, &t, nullptr), 1);
    EXPECT_EQ(t, 1);
    ASSERT_EQ(GeomProjectPointOnLine({10, 0}, A, B, &c, &s, nullptr, nullptr, &angle), 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(angle, 0);
}

TEST(GeomPrimitives, ProjectOnDirectionAndPairs) {
    GeomPoint out;
    const GeomPoint O = {1, 1};
    EXPECT_EQ(GeomProjectOnDirection({6, 9}, &out, O, 1, 1, 10, 0), 0.5);
    EXPECT_EQ(out.x, 6);
    EXPECT_EQ(out.y, 1);
    EXPECT_EQ(GeomProjectOnDirection({-9, 3}, &out, O, 1, 1, 10, 0), 0);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(GeomProjectOnDirection({-9, 3}, &out, O, 0, 1, 10, 0), -1);
    EXPECT_EQ(out.x, -9);
    EXPECT_EQ(GeomProjectOnDirection({31, 3}, &out, O, 1, 1, 10, 0), 1);
    EXPECT_EQ(out.x, 11);
    EXPECT_EQ(GeomProjectOnDirection({31, 3}, &out, O, 1, 0, 10, 0), 3);
    EXPECT_EQ(out.x, 31);

    EXPECT_TRUE(GeomPointsEqual({1, 2}, {1, 2}));
    EXPECT_FALSE(GeomPointsEqual({1, 2}, {1, 2.0000000000000004}));
    EXPECT_TRUE(GeomPointsEqual({0.0, 0.0}, {-0.0, -0.0}));

    double pair[2] = {3, 1};
    EXPECT_EQ(GeomOrderPair(pair), 1);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 3);
    EXPECT_EQ(GeomOrderPair(pair), 1);
    EXPECT_EQ(pair[0], 1);
    pair[1] = 1;
    EXPECT_EQ(GeomOrderPair(pair), 0);
}

// --- Units ---

TEST(GeomPrimitives, UnitConversions) {
    EXPECT_EQ(GeomAngleFromUnits(0, 2.5), 2.5);
    EXPECT_EQ(GeomAngleFromUnits(1, 180), 180 * 0.017453292519943334);
    EXPECT_EQ(GeomAngleFromUnits(2, -90), -90 * 0.017453292519943334);
    EXPECT_EQ(GeomAngleFromUnits(3, 90), 0);
    EXPECT_EQ(GeomAngleFromUnits(-1, 90), 0);

    // 96 dots per inch until the screen's resolution is known.
    EXPECT_EQ(DistanceUnitFactors[0], 1.0);
    EXPECT_EQ(DistanceUnitFactors[1], 96.0 / 2.54);
    EXPECT_EQ(DistanceUnitFactors[2], 96.0);
    DistanceUnitFactorsSet(37.8, 96.0);
    EXPECT_EQ(GeomDistanceFromUnits(1, 2), 75.6);
    EXPECT_EQ(GeomDistanceToUnitsAt(1, 75.6), 2);
    EXPECT_EQ(GeomDistanceFromUnits(2, 0.5), 48);
    EXPECT_EQ(GeomDistanceToUnitsAt(2, 48), 0.5);
    // Pixels, and out-of-range units, are never divided or multiplied.
    for (int unit : {0, 3, -1}) {
        EXPECT_EQ(GeomDistanceFromUnits(unit, 12.5), 12.5);
        EXPECT_EQ(GeomDistanceToUnitsAt(unit, 12.5), 12.5);
    }
    DistanceUnitFactorsSet(96.0 / 2.54, 96.0);
}

}  // namespace
