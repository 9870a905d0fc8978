/*
 * Checks the numeric helpers against tables of inputs and expected results: rounding and
 * truncation of doubles to the range -30000 to 30000, clamping of 64-bit integers to 16 and 32
 * bits, and the pi and degree constants. The tests share no state, so their order does not matter.
 */
#include "kernel/numconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

struct RoundCase {
    double in;
    int16_t out;
};

// The expected values follow floor(v + 0.5), so halves go up, not away from zero: 2.5 gives 3, but
// -2.5 gives floor(-2.0) = -2. The limit is 30000 rather than the int16_t maximum, and NaN gives
// 0.
TEST(NumericConventions, ScreenRoundingAroundEachThreshold) {
    const double inf = std::numeric_limits<double>::infinity();
    const RoundCase cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.4, 0},
        {0.5, 1},
        {0.49999999999999994, 1},  // v + 0.5 rounds to 1.0 before floor
        {-0.5, 0},
        {-0.50000000000000011, -1},
        {-2.5, -2},
        {-2.5000001, -3},
        {2.5, 3},
        {1.4999999, 1},
        {29999.4, 29999},
        {29999.5, 30000},
        {30000.4, 30000},
        {30000.5, 30000},
        {1e300, 30000},
        {-29999.5, -29999},
        {-29999.6, -30000},
        {-30000.5, -30000},
        {-1e300, -30000},
        {inf, 30000},
        {-inf, -30000},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::denorm_min(), 0},
        {32767.0, 30000},
        {-32769.0, -30000},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(NumScreenRound(c.in), c.out) << "input " << c.in;
    }
}

TEST(NumericConventions, ConstantsAreTheSystemsOwn) {
    // Pi and 2 pi rounded to thirteen decimals, not the full-precision values.
    EXPECT_EQ(kNumPi, std::round(std::numbers::pi * 1e13) / 1e13);
    EXPECT_EQ(kNumTwoPi, std::round(2 * std::numbers::pi * 1e13) / 1e13);
    EXPECT_NE(kNumPi, std::numbers::pi);
    // The degree factors follow from the system's pi, so they differ from the exact ones.
    EXPECT_NE(kNumDegPerRad, 180 / std::numbers::pi);
    // Rounding pi shifts it by about 7e-15, which moves the factor by about 1.2e-13: enough to
    // differ above, yet well inside this tolerance.
    EXPECT_NEAR(kNumDegPerRad, 180 / std::numbers::pi, 1e-10);
    EXPECT_DOUBLE_EQ(kNumRadPerDeg * kNumDegPerRad, 1.0);
}

// The clamps truncate (no half step), hold their limits inclusive, and never convert a value
// outside the target type.
TEST(NumericConventions, ClampsToTheScreenAnd16And32Bits) {
    const double inf = std::numeric_limits<double>::infinity();
    // Truncation goes toward zero: -12.7 gives -12, where rounding would give floor(-12.2) = -13.
    const struct {
        double in;
        int out;
    } screen[] = {{0.9, 0},       {-0.9, 0},         {29999.99, 29999},  {30000, 30000},
                  {1e300, 30000}, {-30000, -30000},  {-30000.5, -30000}, {-inf, -30000},
                  {inf, 30000},   {std::nan(""), 0}, {-12.7, -12}};
    for (const auto& c : screen) EXPECT_EQ(NumScreenClamp(c.in), c.out) << "input " << c.in;
    // The low 32 bits of 2^40 and INT64_MIN are zero, so a plain narrowing cast would give 0
    // instead of the limit.
    const struct {
        int64_t in;
        int out16;
        int64_t out32;
    } ints[] = {{0, 0, 0},
                {32767, 32767, 32767},
                {32768, 32767, 32768},
                {-32769, -32768, -32769},
                {int64_t(1) << 40, 32767, INT32_MAX},
                {-(int64_t(1) << 40), -32768, INT32_MIN},
                {INT64_MIN, -32768, INT32_MIN}};
    for (const auto& c : ints) {
        EXPECT_EQ(NumClamp16(c.in), c.out16) << "input " << c.in;
        EXPECT_EQ(NumClamp32(c.in), c.out32) << "input " << c.in;
    }
}

}  // namespace
