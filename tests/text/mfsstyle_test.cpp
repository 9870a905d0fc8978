// Style values: merging, copying, reducing, applying to a span, the font size and the minus size.
#include "text/mfsstyle.h"

#include <gtest/gtest.h>

#include <cstring>

#include "draw/viewscale.h"
#include "text/mfsnode.h"

namespace {

// Builds style values from short letter lists and compares the results of the style functions with
// them byte by byte. A zero field means not set, so merging and copying let the other style's
// value stand there, while merging adds the levels under '+' instead of replacing them. The helper
// walks eleven 16-bit fields, starting at font, in the order of its letter string, so reordering
// those fields in the struct means reordering that string too.
MfsStyle style(std::initializer_list<std::pair<char, int>> values) {
    MfsStyle s{};
    int16_t* f = &s.font;
    // Values are stored by position: '#' has index 1 in the letters, so {'#', 12} sets the second
    // field to 12. A letter missing from the string is ignored.
    for (auto [letter, v] : values) {
        const char* letters = "P#WSUOTRGL+";
        for (int i = 0; i < 11; ++i) {
            if (letters[i] == letter) f[i] = int16_t(v);
        }
    }
    return s;
}

bool same(const MfsStyle& a, const MfsStyle& b) {
    // Comparing the whole struct also catches a stray write to a field the test did not name.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(MfsStyleValues, MergeTakesInnerOverOuterAndAddsLevels) {
    MfsStyle inner = style({{'P', 0}, {'W', 2}, {'R', 5}, {'+', 1}});
    MfsStyle outer = style({{'P', 3}, {'W', 1}, {'#', 14}, {'+', 1}});
    // Declared without an initialiser, so the byte comparison holds only if the merge writes the
    // complete struct.
    MfsStyle out;
    MfsStyleMerge(&out, &inner, &outer);
    EXPECT_TRUE(same(out, style({{'P', 3}, {'W', 2}, {'#', 14}, {'R', 5}, {'+', 2}})));
    // out may be one of the inputs.
    MfsStyleMerge(&outer, &inner, &outer);
    EXPECT_TRUE(same(outer, out));
}

TEST(MfsStyleValues, CopyTakesNonzeroValuesButNotTheLevel) {
    MfsStyle from = style({{'S', 2}, {'L', 9}, {'+', 3}});
    MfsStyle to = style({{'S', 1}, {'#', 12}, {'+', -1}});
    // S 2 replaces 1 and L 9 is taken over, # stays 12 because the source has 0 there, and the
    // level stays -1 despite the source's 3.
    MfsCopyStyle(&from, &to);
    EXPECT_TRUE(same(to, style({{'S', 2}, {'#', 12}, {'L', 9}, {'+', -1}})));
}

TEST(MfsStyleValues, ReduceAgainstTheInheritedStyle) {
    const struct {
        MfsStyle s, inherited, reduced;
        // Expected return value: 1 when nothing is left after reducing, otherwise 0. An equal
        // level is not cancelled, so {'+', 1} against {'+', 1} still gives 0.
        int noEffect;
    } cases[] = {
        {style({{'W', 2}, {'#', 12}}), style({{'W', 2}, {'#', 12}}), style({}), 1},
        {style({{'W', 2}, {'#', 14}}), style({{'W', 2}, {'#', 12}}), style({{'#', 14}}), 0},
        // A colour is one value: one differing component keeps all three.
        {style({{'R', 1}, {'G', 2}, {'L', 3}}), style({{'R', 1}, {'G', 2}, {'L', 4}}),
         style({{'R', 1}, {'G', 2}, {'L', 3}}), 0},
        {style({{'R', 1}, {'G', 2}, {'L', 3}}), style({{'R', 1}, {'G', 2}, {'L', 3}}), style({}),
         1},
        {style({{'+', 1}}), style({{'+', 1}}), style({{'+', 1}}), 0},
        {style({{'T', 3}, {'O', 2}}), style({}), style({{'T', 3}, {'O', 2}}), 0},
    };
    for (const auto& c : cases) {
        MfsStyle s = c.s;
        EXPECT_EQ(MfsStyleReduce(&s, &c.inherited), c.noEffect);
        EXPECT_TRUE(same(s, c.reduced));
    }
}

TEST(MfsStyleValues, ApplyMergesIntoTheSpanAndMarksItDirty) {
    MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
    ASSERT_NE(span, nullptr);
    static_cast<MfsStyleNode*>(span)->style = style({{'W', 2}, {'#', 12}, {'+', 1}});
    // Cleared first, so the 1 checked below can only come from applying the style.
    span->dirty = 0;
    MfsStyle given = style({{'#', 20}, {'S', 2}, {'+', 1}});
    MfsApplyStyle(span, &given);
    EXPECT_TRUE(same(static_cast<MfsStyleNode*>(span)->style,
                     style({{'W', 2}, {'#', 20}, {'S', 2}, {'+', 2}})));
    EXPECT_EQ(span->dirty, 1);
    MfsTreeFree(span);
}

// A size of 0 stands for 12 once a level or printing is involved, and stays 0 otherwise. Printing
// 12 at level 1 with factor 2.5 gives 24, not 25, so the reduced size is not rounded to 10 before
// scaling. A tiny factor still yields one pixel.
TEST(MfsStyleValues, FontSizeFor) {
    const struct {
        int size, level;
        bool printing;
        double factor;
        int pixels;
    } cases[] = {
        {12, 1, false, 1, 10},  {24, 1, false, 1, 15},  {12, 2, false, 1, 8},
        {0, 0, false, 1, 0},    {0, 1, false, 1, 10},   {24, -1, false, 1, 19},
        {12, 0, false, 1, 12},  {12, 0, true, 2.5, 30}, {0, 0, true, 2.5, 30},
        {12, 0, true, 0.04, 1}, {12, 1, true, 2.5, 24},
    };
    // PrintScale is global, so it is put back after the loop; the checks inside do not leave the
    // test early.
    const PrintScaleRecord saved = PrintScale;
    for (const auto& c : cases) {
        PrintScale.printing = c.printing;
        PrintScale.factor = c.factor;
        MfsStyle s = style({{'#', c.size}, {'+', c.level}});
        EXPECT_EQ(MfsFontSizeFor(&s), c.pixels)
            << c.size << " at " << c.level << (c.printing ? " printing" : "");
    }
    PrintScale = saved;
}

TEST(MfsStyleValues, SplitSize) {
    const struct { int size, width, bearing; } cases[] = {{12, 6, 0}, {32, 16, 1}, {33, 17, 1}};
    for (const auto& c : cases) {
        // Starts at -1, a value no case expects, so a bearing that is never written fails. The
        // width is half the size rounded up: 33 gives 17.
        int bearing = -1;
        EXPECT_EQ(MfsSplitSize(c.size, &bearing), c.width) << c.size;
        EXPECT_EQ(bearing, c.bearing) << c.size;
    }
}

}  // namespace
