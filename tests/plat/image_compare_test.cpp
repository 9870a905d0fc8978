// Image comparison against goldens: tolerance, failure images, and the update switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/plat_probes.h"

namespace {

using plattest::CompareToGolden;
using plattest::GoldenOptions;

// Turns golden updating on for one scope. The comparison has to run while the object lives; the
// destructor unsets the variable so that later comparisons check again instead of rewriting.
struct UpdateSwitch {
    UpdateSwitch() { setenv("DORVANE_UPDATE_GOLDENS", "1", 1); }
    ~UpdateSwitch() { unsetenv("DORVANE_UPDATE_GOLDENS"); }
};

// Changes the pixels in place, so repeated shifts add up. The cast to BYTE would wrap past 255;
// the canvas's red of 100 stays far below that.
void shiftRed(const plat::PixelView& v, int by) {
    for (INT y = 0; y < v.height; ++y)
        for (INT x = 0; x < v.width; ++x) {
            COLORREF c = plattest::RgbAt(v, x, y);
            plattest::SetRgb(v, x, y, RGB(BYTE(GetRValue(c) + by), GetGValue(c), GetBValue(c)));
        }
}

TEST(PlatImageCompare, ToleranceFailureImagesAndUpdate) {
    const std::string dir = plattest::TestOutputDir() + "/goldens";
    // Starts without goldens, so the file found after the update must have been written by it.
    std::filesystem::remove_all(dir);
    // The first field asks for an exact match: with true, the shift by 2 below is refused, while
    // false lets it through.
    const GoldenOptions options{false, dir};
    plattest::MemoryCanvas c(12, 10, RGB(100, 50, 25));
    {
        UpdateSwitch update;
        EXPECT_TRUE(CompareToGolden("sample", c.View(), options));
    }
    ASSERT_TRUE(std::filesystem::exists(dir + "/sample.png"));
    EXPECT_TRUE(CompareToGolden("sample", c.View(), options));
    EXPECT_TRUE(CompareToGolden("sample", c.View(), GoldenOptions{true, dir}));

    const std::string diff = plattest::TestOutputDir() + "/sample.diff.png";
    std::filesystem::remove(diff);
    shiftRed(c.View(), 2);
    EXPECT_TRUE(CompareToGolden("sample", c.View(), options));
    EXPECT_FALSE(CompareToGolden("sample", c.View(), GoldenOptions{true, dir}));
    // The exact comparison just before was a failure too and may have left this image; removing it
    // ties the check below to the next failure.
    std::filesystem::remove(diff);
    shiftRed(c.View(), 1);  // now off by 3
    EXPECT_FALSE(CompareToGolden("sample", c.View(), options));
    EXPECT_TRUE(std::filesystem::exists(diff));
    EXPECT_TRUE(std::filesystem::exists(plattest::TestOutputDir() + "/sample.actual.png"));
    {
        UpdateSwitch update;
        // Rewrites the golden with red at 103, which is why the exact comparison after this scope
        // passes.
        EXPECT_TRUE(CompareToGolden("sample", c.View(), options));
    }
    EXPECT_TRUE(CompareToGolden("sample", c.View(), GoldenOptions{true, dir}));
    // With the switch off, a golden that does not exist is a failure and not a reason to create
    // one.
    EXPECT_FALSE(CompareToGolden("missing", c.View(), options));
    plattest::MemoryCanvas big(241, 10);
    EXPECT_FALSE(CompareToGolden("big", big.View(), options));
}

}  // namespace
