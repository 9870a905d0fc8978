#include <gtest/gtest.h>

#include "geometry/geom.h"

namespace {

TEST(GeomRandom, SeedZeroSequence) {
    GeomSetRandomSeed(0);
    const int expected[] = {0, 21468, 9988};
    for (int u : expected) EXPECT_EQ(GeomNextRandom(), u);
}

TEST(GeomRandom, SeedRoundTripAndState) {
    // Saving the seed, drawing and restoring it replays the same values: the way a caller runs
    // the generator from its own seed and then gives the kernel's back.
    GeomSetRandomSeed(0xdeadbeef);
    EXPECT_EQ(GeomRandomSeed(), 0xdeadbeefu);
    int a = GeomNextRandom();
    uint32_t mid = GeomRandomSeed();
    EXPECT_EQ(mid, 0xdeadbeefu * 1103515245u + 12345u);
    EXPECT_EQ(a, int((mid >> 16) & 0x7fff));
    int b = GeomNextRandom();
    GeomSetRandomSeed(mid);
    EXPECT_EQ(GeomNextRandom(), b);
}

TEST(GeomRandom, ValuesStayInRange) {
    GeomSetRandomSeed(12345);
    int lo = 32767, hi = 0;
    for (int i = 0; i < 100000; i++) {
        int u = GeomNextRandom();
        ASSERT_GE(u, 0);
        ASSERT_LE(u, 32767);
        lo = u < lo ? u : lo;
        hi = u > hi ? u : hi;
    }
    EXPECT_LT(lo, 10);
    EXPECT_GT(hi, 32757);
}

}  // namespace
