/*
 * Checks the conversion between doubles and a 32-bit packed real in both directions. Tables fix
 * exact bit patterns for rounding, saturation, NaN and very small values, then exact values for
 * unpacking. A random sweep joins the two functions, bounding the error of one trip and requiring
 * a second trip to give the same bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "geometry/geom.h"

namespace {

TEST(PackedReal, PacksKnownValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // Bit 31 is the sign, the next seven bits are E and the low 24 the mantissa, leading one
    // included: the value is mantissa x 2^(E - 87). So 3.0 is 0xc00000 x 2^(65 - 87).
    const struct {
        double in;
        uint32_t out;
    } cases[] = {
        {1.0, 0x40800000u},
        {0.5, 0x3f800000u},
        {3.0, 0x41c00000u},
        {-1.0, 0xc0800000u},
        {0.1, 0x3ccccccdu},           // rounded up in the last bit
        {1.9999999999, 0x41800000u},  // the rounding carry moves the exponent up: 2.0
        {0.0, 0x00000000u},
        {-0.0, 0x00000000u},
        {std::ldexp(1.0, 100), 0x7fffffffu},
        {-std::ldexp(1.0, 100), 0xffffffffu},
        {std::ldexp(1.0, 64), 0x7fffffffu},            // needs E = 128
        {std::ldexp(1.0, 63), 0x7f800000u},            // the largest exponent
        {std::ldexp(1.99999999999, 63), 0x7fffffffu},  // the carry at E = 127 saturates
        {-std::ldexp(1.99999999999, 63), 0xffffffffu},
        {inf, 0x7fffffffu},
        {-inf, 0xffffffffu},
        {std::numeric_limits<double>::quiet_NaN(), 0x40000000u},
        {std::ldexp(1.0, -64), 0x00800000u},  // the smallest normalised value
        {std::ldexp(1.0, -70), 0x00020000u},  // E = 0 with an unnormalised mantissa
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeomDoubleToPacked(c.in), c.out) << std::hexfloat << c.in;
    }
}

TEST(PackedReal, UnpacksExactly) {
    const struct {
        uint32_t in;
        double out;
    } cases[] = {
        {0x40800000u, 1.0},
        {0x3f800000u, 0.5},
        {0xc1c00000u, -3.0},
        {0x00000000u, 0.0},
        {0x40000000u, 0.0},  // what NaN packs to
        {0x00020000u, std::ldexp(1.0, -70)},
        {0x00000001u, std::ldexp(1.0, -87)},
        {0x7fffffffu, std::ldexp(double(0xffffff), 40)},
        {0xffffffffu, -std::ldexp(double(0xffffff), 40)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeomPackedToDouble(c.in), c.out) << std::hex << c.in;
    }
}

TEST(PackedReal, RandomValuesRoundTripWithin24Bits) {
    std::mt19937_64 gen(20240501);
    std::uniform_real_distribution<double> mant(1.0, 2.0);
    // These exponents keep E between 4 and 124, clear of saturation and of unnormalised mantissas,
    // where the error bound below would not hold.
    std::uniform_int_distribution<int> exp(-60, 59);
    for (int i = 0; i < 20000; i++) {
        double x = std::ldexp(mant(gen), exp(gen));
        if (i & 1) x = -x;
        PackedReal p = GeomDoubleToPacked(x);
        double back = GeomPackedToDouble(p);
        // Half a unit in the last of 24 mantissa bits is at most |x| x 2^-24.
        ASSERT_LE(std::fabs(back - x), std::fabs(x) * std::ldexp(1.0, -24)) << std::hexfloat << x;
        // A packed value survives a second trip unchanged.
        ASSERT_EQ(GeomDoubleToPacked(back), p) << std::hexfloat << x;
    }
}

}  // namespace
