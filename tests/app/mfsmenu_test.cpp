// The drawn pop-up menu's rules: item sizes, columns, placement inside the work area, hits and
// keyboard moves.
#include "app/mfsmenu.h"

#include <gtest/gtest.h>

namespace {

// Heights alone describe a menu here: 0 makes a separator of kMfsMenuSeparatorHeight, and another
// value an ordinary item 50 wide and that high.
std::vector<MfsMenuCell> cells(std::initializer_list<int> heights) {
    std::vector<MfsMenuCell> out;
    for (int h : heights)
        out.push_back(h == 0 ? MfsMenuCell{0, kMfsMenuSeparatorHeight, true, false}
                             : MfsMenuCell{50, h, false, false});
    return out;
}

TEST(DrawnPopupRules, ATextItemLeavesTheCheckColumnAndSixPixelsOfHeight) {
    const MfsMenuCell c = MfsMenuTextCell(40, 11, 3);
    EXPECT_EQ(c.width, kMfsMenuCheckWidth + 40 + 4);
    // The text's 11 and 3 add up to 14, and the six extra pixels make 20.
    EXPECT_EQ(c.height, 20);
}

TEST(DrawnPopupRules, ItemsStackInColumnsOfTheGivenCount) {
    std::vector<MfsMenuCell> c(32, MfsMenuCell{20, 20, false, false});
    c[9].width = 26;  // the second column is as wide as its widest item
    // With eight items to a column, 32 cells fill four columns. Their widths are 20, 26, 20 and
    // 20, so the third starts 46 past the border and the menu is 86 wide between its borders.
    const MfsMenuGeometry g = MfsMenuArrange(c, 8);
    ASSERT_EQ(g.items.size(), 32u);
    const int b = kMfsMenuBorder;
    EXPECT_EQ(g.items[0].left, b);
    EXPECT_EQ(g.items[7].top, b + 7 * 20);
    EXPECT_EQ(g.items[8].left, b + 20);
    EXPECT_EQ(g.items[8].top, b);
    EXPECT_EQ(g.items[15].right, b + 20 + 26);
    EXPECT_EQ(g.items[16].left, b + 46);
    EXPECT_EQ(g.width, b + 46 + 40 + b);
    EXPECT_EQ(g.height, b + 160 + b);
    // Without columns, one column of all.
    const MfsMenuGeometry one = MfsMenuArrange(c, 0);
    EXPECT_EQ(one.items[31].top, b + 31 * 20);
}

TEST(DrawnPopupRules, TheGivenItemLiesAtThePointInsideTheWorkArea) {
    const MfsMenuGeometry g = MfsMenuArrange(cells({20, 24, 0, 20}), 0);
    const RECT work{0, 0, 1000, 800};
    const struct {
        const char* what;
        int index;
        POINT at, expected;
    } cases[] = {
        {"top left", -1, {100, 100}, {100, 100}},
        // Item 1 starts at border + 20 and is 24 high: its middle at the point.
        {"second item's middle",
         1,
         {300, 400},
         {300 - kMfsMenuBorder, 400 - kMfsMenuBorder - 20 - 12}},
        {"near the bottom: up to fit and right", -1, {100, 780}, {121, 800 - 5 - g.height}},
        {"above the top: at the top and right", 3, {100, 5}, {100 - kMfsMenuBorder + 21, 0}},
        {"past the right edge", -1, {990, 100}, {1000 - g.width, 100}},
    };
    // A menu moved up or down to fit also shifts 21 pixels right. At the bottom it keeps 5 pixels
    // of distance from the work area's edge, while at the top and at the right edge it lies flush.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const POINT p = MfsMenuPlace(g, c.index, c.at, work);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
}

TEST(DrawnPopupRules, HitsSkipSeparatorsAndTheOutside) {
    const auto c = cells({20, 0, 20});
    const MfsMenuGeometry g = MfsMenuArrange(c, 0);
    const int b = kMfsMenuBorder;
    EXPECT_EQ(MfsMenuHit(g, c, POINT{b + 5, b + 5}), 0);
    // The separator starts at b + 20, so this point lies inside it and the next one, at b + 30,
    // already below it. Both depend on kMfsMenuSeparatorHeight staying above 4 and at most 10.
    EXPECT_EQ(MfsMenuHit(g, c, POINT{b + 5, b + 24}), -1);
    EXPECT_EQ(MfsMenuHit(g, c, POINT{b + 5, b + 30}), 2);
    EXPECT_EQ(MfsMenuHit(g, c, POINT{-3, b + 5}), -1);
    EXPECT_EQ(MfsMenuHit(g, c, POINT{b + 5, g.height + 4}), -1);
}

TEST(DrawnPopupRules, KeysMovePastSeparatorsAndAcrossColumns) {
    const auto c = cells({20, 0, 20, 20});
    const struct {
        int from, delta, every, to;
    } cases[] = {
        {-1, 1, 0, 0}, {-1, -1, 0, 3}, {0, 1, 0, 2}, {3, 1, 0, 0},  {0, -1, 0, 3},
        {2, -1, 0, 0}, {0, 2, 2, 2},   {2, 2, 2, 2}, {3, -2, 2, 3}, {2, -2, 2, 0},
    };
    // With every at 0 a step skips separators and wraps round, and -1 as the start means no item
    // yet. With two items to a column, a step of 2 goes sideways and does not wrap: from 2 there
    // is no column to the right, and from 3 the target 1 is a separator, so both stay.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << " " << k.delta << " " << k.every);
        EXPECT_EQ(MfsMenuStep(c, k.from, k.delta, k.every), k.to);
    }
    // With nothing but separators the search has to end with -1 instead of circling.
    EXPECT_EQ(MfsMenuStep(cells({0}), -1, 1, 0), -1);
}

}  // namespace
