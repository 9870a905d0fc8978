// Colour values: the default custom-colour list, the installed list and its ownership, and the
// default colour scheme taken from the window colour.
#include <gtest/gtest.h>

#include "dialogs/dlgsvc.h"
#include "kernel/heap.h"
#include "plat/system.h"
#include "tests/support/failing_allocator.h"

namespace {

// Builds a list in the layout ColorSetCustomList reads: the count in word 0, then the colours, so
// two colours take three words. The block comes from KernelAlloc because installing it hands over
// ownership.
uint32_t* NewList(std::initializer_list<uint32_t> colours, uint32_t count) {
    auto* list = static_cast<uint32_t*>(KernelAlloc(sizeof(uint32_t) * (1 + colours.size()), 0));
    list[0] = count;
    std::copy(colours.begin(), colours.end(), list + 1);
    return list;
}

// Routes kernel allocations through a counting allocator for the length of a test, and puts back
// the global colour array and system colours afterwards, so the tests don't depend on their order.
class ColorValues : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_ = std::make_unique<RawAllocatorGuard>(fake_.Record());
        saved_ = ColorCustom;
    }
    void TearDown() override {
        // Releases whatever list the test left installed. This must come before the leak check,
        // which would count that list, and before the guard goes, so that the block returns to the
        // allocator it came from.
        ColorSetCustomList(nullptr);
        EXPECT_EQ(fake_.liveBlocks(), 0u) << "a list leaked";
        guard_.reset();
        ColorCustom = saved_;
        plat::ResetSysColors();
    }
    FailingAllocator fake_;

  private:
    std::unique_ptr<RawAllocatorGuard> guard_;
    std::array<uint32_t, 16> saved_{};
};

TEST_F(ColorValues, DefaultListHasSeventeenWords) {
    uint32_t* list = ColorGetDefaultList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 16u);
    EXPECT_EQ(list[1], 0x000000u);
    // Word 0 is the count, so this is the third colour. Red is the lowest byte: 255 gives 0xFF,
    // 128 gives 0x80 above it.
    EXPECT_EQ(list[3], 0x0080FFu);   // (255, 128, 0)
    EXPECT_EQ(list[9], 0xD9668Au);   // (138, 102, 217)
    EXPECT_EQ(list[14], 0x4A85C0u);  // (192, 133, 74)
    EXPECT_EQ(list[16], 0x808080u);
    EXPECT_EQ(fake_.freedSizes().size(), 0u);
    KernelFree(list);
    // The caller owns the list and frees it; the freed size confirms the count plus sixteen
    // colours, 68 bytes.
    EXPECT_EQ(fake_.freedSizes().back(), 17 * sizeof(uint32_t));
    fake_.FailAlways();
    EXPECT_EQ(ColorGetDefaultList(), nullptr);
}

TEST_F(ColorValues, InstallingTakesTheListAndFreesThePrevious) {
    const std::array<uint32_t, 16> before = ColorCustom;
    uint32_t* first = NewList({0x11, 0x22}, 2);
    ColorSetCustomList(first);
    // The same pointer comes back: the list itself is kept, while its colours are also copied into
    // ColorCustom.
    EXPECT_EQ(ColorCurrentCustomList(), first);
    EXPECT_EQ(ColorCustom[0], 0x11u);
    EXPECT_EQ(ColorCustom[1], 0x22u);
    EXPECT_EQ(ColorCustom[2], before[2]);  // beyond the count: unchanged
    EXPECT_EQ(fake_.liveBlocks(), 1u);

    // Twenty colours: the first sixteen are copied; the previous list is freed.
    std::initializer_list<uint32_t> twenty = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                              11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    uint32_t* second = NewList(twenty, 20);
    ColorSetCustomList(second);
    // Both lists were live just before the call, so one remaining block means the first was freed.
    EXPECT_EQ(fake_.liveBlocks(), 1u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ColorCustom[i], uint32_t(i + 1));

    // The installed list again: kept, not freed under its user.
    ColorSetCustomList(ColorCurrentCustomList());
    EXPECT_EQ(ColorCurrentCustomList(), second);
    // Reads the last of the list's 21 words, which must still be valid after the list was
    // installed over itself.
    EXPECT_EQ(second[20], 20u);

    // None: the list is freed, the colours stay.
    ColorSetCustomList(nullptr);
    EXPECT_EQ(ColorCurrentCustomList(), nullptr);
    EXPECT_EQ(fake_.liveBlocks(), 0u);
    EXPECT_EQ(ColorCustom[15], 16u);
}

TEST_F(ColorValues, SchemeFromTheWindowColour) {
    // The contrast switches at 0x606060, which still gets black; one step less in the low byte,
    // 0x60605F, gets white.
    const struct {
        uint32_t window, contrast;
    } cases[] = {{0xFFFFFF, 0}, {0x606060, 0}, {0x60605F, 0xFFFFFF}, {0x000000, 0xFFFFFF}};
    // Entries that come from the default colours, counted from 1.
    const int from[15] = {2, 12, 11, 9, 10, 13, 8, 0, 15, 0, 3, 0, 0, 0, 2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_TRUE(plat::SetSysColor(COLOR_WINDOW, c.window));
        uint32_t scheme[15];
        // A filler pattern, so an entry that ColorSchemeInit leaves unwritten can't match by
        // chance.
        std::fill(std::begin(scheme), std::end(scheme), 0xDEADBEEF);
        ColorSchemeInit(scheme);
        for (int i = 0; i < 15; ++i) {
            // A zero marks an entry not taken from the defaults; those five, 7, 9, 11, 12 and 13,
            // are checked one by one below.
            if (from[i]) {
                EXPECT_EQ(scheme[i], ColorDefaults[from[i] - 1]) << i;
            }
        }
        EXPECT_EQ(scheme[7], c.window);
        EXPECT_EQ(scheme[9], c.contrast);
        EXPECT_EQ(scheme[11], c.contrast);
        EXPECT_EQ(scheme[12], 0x606060u);
        EXPECT_EQ(scheme[13], 0x404040u);
    }
}

}  // namespace
