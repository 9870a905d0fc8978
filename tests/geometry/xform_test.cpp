/*
 * Checks the functions that map points and single values through an XformParams. They share one
 * signature, and the count picks the meaning: a positive count maps that many points, 0 treats the
 * first double as a length, and a negative count treats it as a direction angle in radians.
 * Rotation and Mirror fill the parameters, MapScalar runs the two scalar modes, and the tests
 * compare the results with hand-worked values. Source and destination may be the same buffer,
 * which many of the calls rely on.
 */
#include "geometry/xform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/numconv.h"

namespace {

// Radians per degree, very slightly above pi/180, so 90 * kDeg misses pi/2 by about 3.5e-15.
constexpr double kDeg = 0.017453292519943334;

// The sine is stored negated, so a positive angle turns counter-clockwise while y grows downwards:
// y' = cy + sinSlot * (x - cx) + cos * (y - cy).
XformParams Rotation(double radians, double cx = 0, double cy = 0) {
    XformParams p = {};
    p.sinSlot = -std::sin(radians);
    p.cos = std::cos(radians);
    p.centre[0] = cx;
    p.centre[1] = cy;
    return p;
}

XformParams Mirror(double px, double py, double qx, double qy) {
    XformParams p = {};
    p.mirrorP[0] = px;
    p.mirrorP[1] = py;
    p.mirrorQ[0] = qx;
    p.mirrorQ[1] = qy;
    return p;
}

// Maps one value in place. Pass 0 for a length or a negative count for an angle; only x carries
// the result.
double MapScalar(XformPointsFn fn, double v, int count, const XformParams& p) {
    GeomPoint cell = {v, 0};
    fn(&cell, &cell, count, &p);
    return cell.x;
}

TEST(XformPointMaps, QuarterAndHalfTurnsAreExact) {
    const struct {
        double degrees;
        GeomPoint expect;
    } cases[] = {{90, {0, -1}}, {180, {-1, 0}}, {270, {0, 1}}, {360, {1, 0}}, {0, {1, 0}}};
    for (const auto& c : cases) {
        const XformParams p = Rotation(c.degrees * kDeg);
        GeomPoint pt = {1, 0};
        XformRotatePoints(&pt, &pt, 1, &p);
        // The comparison is exact although cos(90 * kDeg) is about -3.5e-15, so the map has to
        // snap such values to 0 instead of multiplying by them.
        EXPECT_EQ(pt.x, c.expect.x) << c.degrees;
        EXPECT_EQ(pt.y, c.expect.y) << c.degrees;
    }
}

TEST(XformPointMaps, GeneralRotationAboutACentre) {
    // 30 degrees counter-clockwise on the screen (y down) about (10, 20).
    const double th = 30 * kDeg;
    const XformParams p = Rotation(th, 10, 20);
    // The offsets (5, 0) and (0, 7) from the centre exercise one matrix column each; the images
    // are about (14.33, 17.5) and (13.5, 26.06).
    GeomPoint pts[2] = {{15, 20}, {10, 27}};
    XformRotatePoints(pts, pts, 2, &p);
    EXPECT_NEAR(pts[0].x, 10 + 5 * std::cos(th), 1e-12);
    EXPECT_NEAR(pts[0].y, 20 - 5 * std::sin(th), 1e-12);
    EXPECT_NEAR(pts[1].x, 10 + 7 * std::sin(th), 1e-12);
    EXPECT_NEAR(pts[1].y, 20 + 7 * std::cos(th), 1e-12);
    // Lengths are kept.
    EXPECT_EQ(MapScalar(XformRotatePoints, 42.5, 0, p), 42.5);
}

// The rotation is subtracted from the angle, then one full turn brings the result back into range:
// -3 - 1 = -4 becomes about 2.283.
TEST(XformPointMaps, RotatedAnglesAreWrappedOnce) {
    const struct {
        double radians;  // rotation angle
        double angle;    // direction angle in
        double expect;
    } cases[] = {
        {1, -3, -4 + 6.2831853071796},
        {90 * kDeg, -3, -3 - 1.5707963267948966 + 6.2831853071796},
        {-90 * kDeg, 0.25, 0.25 + 1.5707963267948966},
        {180 * kDeg, 0.5, 0.5 + 3.1415926535898 - 6.2831853071796},
        {360 * kDeg, 2.5, 2.5},
        {-0.5, 3.1, 3.1 + 0.5 - 6.2831853071796},
    };
    for (const auto& c : cases) {
        // Rotation passes on only a sine and a cosine, so the map must recover the turn from them;
        // 360 degrees thus counts as no turn.
        const double got = MapScalar(XformRotatePoints, c.angle, -1, Rotation(c.radians));
        EXPECT_NEAR(got, c.expect, 1e-12) << c.radians << " " << c.angle;
        // The range is half open: pi itself is allowed, -pi is not.
        EXPECT_GT(got, -kNumPi);
        EXPECT_LE(got, kNumPi);
    }
}

TEST(XformPointMaps, ReflectionOfPointsAndAngles) {
    // The mirror y = x.
    const XformParams p = Mirror(0, 0, 5, 5);
    GeomPoint pts[3] = {{3, 1}, {-2, 7}, {4, 4}};
    XformMapPoints(pts, pts, 3, &p);
    EXPECT_NEAR(pts[0].x, 1, 1e-12);
    EXPECT_NEAR(pts[0].y, 3, 1e-12);
    EXPECT_NEAR(pts[1].x, 7, 1e-12);
    EXPECT_NEAR(pts[1].y, -2, 1e-12);
    EXPECT_NEAR(pts[2].x, 4, 1e-12);
    EXPECT_NEAR(pts[2].y, 4, 1e-12);
    // a + 2 delta: the direction 0 (along +x) becomes pi/2 (along +y), and pi/2 becomes 0.
    const struct {
        double a, expect;
    } angles[] = {
        {0, kNumHalfPi}, {kNumHalfPi, 0}, {kNumPi, -kNumHalfPi}, {-3, 3 + kNumHalfPi - kNumTwoPi}};
    for (const auto& c : angles) {
        const double got = MapScalar(XformMapPoints, c.a, -1, p);
        EXPECT_NEAR(got, c.expect, 1e-9) << c.a;
        EXPECT_GT(got, -kNumPi);
        EXPECT_LE(got, kNumPi);
    }
    EXPECT_EQ(MapScalar(XformMapPoints, 12.25, 0, p), 12.25);
}

TEST(XformPointMaps, DilationTranslationAndCopy) {
    XformParams p = {};
    p.ratio = -2;
    p.centre[0] = 1;
    p.centre[1] = 1;
    p.dx = 3;
    p.dy = -4;
    GeomPoint a[2] = {{2, 1}, {1, 4}};
    XformDilatePoints(a, a, 2, &p);
    EXPECT_EQ(a[0].x, -1);
    EXPECT_EQ(a[0].y, 1);
    EXPECT_EQ(a[1].x, 1);
    EXPECT_EQ(a[1].y, -5);
    // A length is multiplied by the signed ratio, so a negative ratio gives a negative length.
    EXPECT_EQ(MapScalar(XformDilatePoints, 5, 0, p), -10);
    // Directions pass through unchanged, even with a negative ratio.
    EXPECT_EQ(MapScalar(XformDilatePoints, 0.7, -1, p), 0.7);

    const GeomPoint src[2] = {{2, 1}, {1, 4}};
    GeomPoint dst[2] = {};
    XformTranslatePoints(src, dst, 2, &p);
    EXPECT_EQ(dst[0].x, 5);
    EXPECT_EQ(dst[0].y, -3);
    EXPECT_EQ(dst[1].x, 4);
    EXPECT_EQ(dst[1].y, 0);
    EXPECT_EQ(MapScalar(XformTranslatePoints, 5, 0, p), 5);
    EXPECT_EQ(MapScalar(XformTranslatePoints, 0.7, -1, p), 0.7);

    XformCopyPoints(src, dst, 2, &p);
    EXPECT_EQ(dst[1].x, 1);
    EXPECT_EQ(dst[1].y, 4);
    EXPECT_EQ(MapScalar(XformCopyPoints, 5, 0, p), 5);
    EXPECT_EQ(MapScalar(XformCopyPoints, 0.7, -1, p), 0.7);
}

TEST(XformPointMaps, ScalarsTouchOneDoubleOnly) {
    XformParams p = Rotation(0.3, 4, 5);
    p.ratio = 3;
    p.dx = 1;
    p.mirrorQ[0] = 1;
    for (int f = 0; f < kXformFamilyCount; f++) {
        for (int count : {0, -1, -5}) {
            // The second double is a guard that no transform may write.
            double cells[3] = {0.25, 777, 888};
            // A GeomPoint is two doubles, so cells[1] is the y of the point passed in and cells[2]
            // lies just behind it.
            XformFamilyTable[f](reinterpret_cast<GeomPoint*>(cells),
                                reinterpret_cast<GeomPoint*>(cells), count, &p);
            EXPECT_EQ(cells[1], 777) << f << " " << count;
            EXPECT_EQ(cells[2], 888) << f << " " << count;
        }
    }
    EXPECT_EQ(XformFamilyTable[kXformTranslate], XformTranslatePoints);
    EXPECT_EQ(XformFamilyTable[kXformReflect], XformMapPoints);
    EXPECT_EQ(XformFamilyTable[kXformIdentity], XformCopyPoints);
}

}  // namespace
