/*
 * Pins numeric constants to their expected values with exact comparison, so that a changed digit
 * fails instead of passing within a tolerance. One test runs through a table of names, values and
 * literals. The other recomputes derived constants from their sources, which catches a base value
 * that was changed without the values that depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/numconv.h"

namespace {

TEST(GeomConstants, EveryLiteral) {
    const struct {
        const char* name;
        double value;
        double literal;
    } cases[] = {
        {"kNumHalfPi", kNumHalfPi, 1.5707963267949},
        {"kNumPiOver12", kNumPiOver12, 0.26179938779915},
        {"kNumDeadBand", kNumDeadBand, 0.0004},
        {"kNumParallelEps", kNumParallelEps, 1e-8},
        {"kNumEndSnapLow", kNumEndSnapLow, 5e-16},
        {"kNumEndSnapHigh", kNumEndSnapHigh, 1.0000000000000004},
        {"kNumTangentBand", kNumTangentBand, 0.0002},
        {"kNumEndTolerance", kNumEndTolerance, 0.00005},
        {"kNumBoundaryThreshold", kNumBoundaryThreshold, 1e-14},
        {"kNumDuplicateDistance", kNumDuplicateDistance, 1e-8},
        {"kNumBisectorBand", kNumBisectorBand, 0.01},
        {"kNumUnitPointMin", kNumUnitPointMin, 0.1},
        {"kNumGridSnapLimit", kNumGridSnapLimit, 100.0},
        {"kNumRandomScale", kNumRandomScale, 32767.0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.literal) << c.name;
}

TEST(GeomConstants, DerivedValuesAreExact) {
    // The degree factors come from the thirteen-decimal pi and equal the literals the program
    // multiplies by.
    EXPECT_EQ(kNumRadPerDeg, 0.017453292519943334);
    EXPECT_EQ(kNumDegPerRad, 57.295779513082195);
    EXPECT_EQ(kNumRadPerDeg, kNumPi / 180.0);
    EXPECT_EQ(kNumDegPerRad, 180.0 / kNumPi);
    // The upper end snap is the double after 1 + 2^-52, that is 1 + 2^-51.
    EXPECT_EQ(kNumEndSnapHigh, 1.0 + std::ldexp(1.0, -51));
    // The scale must be the double nearest the root of 9000, about 94.868, and not a shortened
    // decimal.
    EXPECT_EQ(kNumBisectorScale, std::sqrt(9000.0));
    // Doubling only raises the exponent, so this holds exactly when both literals round to the
    // same significant digits.
    EXPECT_EQ(kNumHalfPi * 2.0, kNumPi);
}

}  // namespace
