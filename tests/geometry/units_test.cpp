// Unit conversions that read the current sketch, and screen points in a coordinate system.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geom.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

TEST(GeomPrimitives, UnitsOfTheCurrentSketch) {
    {
        ScopedSketch sketch;
        const struct {
            int unit;
            int signedFlag;
            double value, expected;
        } angles[] = {
            {0, 0, -1.5, -1.5},
            {0, 1, -1.5, -1.5},
            {0, 0, 1.5, 1.5},
            {1, 0, -1.5, 1.5 * 57.295779513082195},
            {1, 1, -1.5, -1.5 * 57.295779513082195},
            {2, 0, -1.5, -1.5 * 57.295779513082195},
            {3, 0, 1.5, 0},
        };
        // Flag 0 drops the sign only for unit 1, where -1.5 becomes about +85.94. Units 0 and 2
        // keep the sign with either flag, and the unknown unit 3 gives 0.
        for (const auto& a : angles) {
            CurrentSketch->settings.angleUnit = a.unit;
            EXPECT_EQ(GeomAngleToUnits(a.value, a.signedFlag), a.expected) << a.unit;
        }
        // A right angle in degrees comes back as 90 within the 13-decimal pi's rounding.
        CurrentSketch->settings.angleUnit = 1;
        EXPECT_NEAR(GeomAngleToUnits(kNumHalfPi, 0), 90, 1e-12);

        // With 37.8 pixels to unit 1, 75.6 pixels divide to exactly 2, so plain equality holds.
        DistanceUnitFactorsSet(37.8, 96.0);
        CurrentSketch->settings.distanceUnit = 1;
        EXPECT_EQ(GeomDistanceToUnits(75.6), 2);
        CurrentSketch->settings.distanceUnit = 0;
        EXPECT_EQ(GeomDistanceToUnits(75.6), 75.6);
        // The factors do not belong to the sketch, so they are set again here for later tests.
        DistanceUnitFactorsSet(96.0 / 2.54, 96.0);
    }
    // Without a current sketch: no angle unit, pixels unchanged.
    SketchRecord* previous = nullptr;
    // The sketch current before is kept in previous and put back at the end.
    SketchSetCurrent(nullptr, &previous);
    EXPECT_EQ(GeomAngleToUnits(1.0, 0), 0);
    EXPECT_EQ(GeomDistanceToUnits(12.5), 12.5);
    SketchSetCurrent(previous, nullptr);
}

TEST(GeomPrimitives, ScreenToCoordinates) {
    ScopedSketch sketch;
    // Origin (100, 200), with 10 pixels to an x unit and 20 to a y unit: (120 - 100) / 10 = 2 and
    // (200 - 140) / 20 = 3.
    GObj* cs = CoordSys(100, 200, 10, 20);
    GeomPoint out = {-1, -1};
    ASSERT_EQ(GeomScreenToCoords({120, 140}, cs, &out), 1);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.y, 3);  // y grows upward
    ASSERT_EQ(GeomScreenToCoords({-30000, 30000}, cs, &out), 1);
    EXPECT_EQ(out.x, -3010);
    EXPECT_EQ(out.y, -1490);
    // An undefined system must fail and leave out untouched, which the -1 shows.
    cs->defined = 0;
    out = {-1, -1};
    EXPECT_EQ(GeomScreenToCoords({120, 140}, cs, &out), 0);
    EXPECT_EQ(out.x, -1);
}

}  // namespace
