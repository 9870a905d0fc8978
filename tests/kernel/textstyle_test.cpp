/*
 * Checks how text styles get their defaults, are parsed from a pair of strings and are compared,
 * and how stylus sizes map to table entries. Bold and italic are 1 when off and 2 when on, and a
 * font number is its font table index plus one. The defaults and parse tests pass uninitialised
 * structs, so the calls must set every field checked.
 */
#include "kernel/textstyle.h"

#include <gtest/gtest.h>

#include <string>

#include "draw/fonttable.h"
#include "kernel/wstr.h"

namespace {

TEST(DefaultTextStyles, InitDefault) {
    MfsStyle s;
    TextStyleInitDefault(&s);
    EXPECT_EQ(s.font, 1);
    EXPECT_EQ(s.size, 9);
    EXPECT_EQ(s.bold, 1);
    EXPECT_EQ(s.italic, 1);
    EXPECT_EQ(s.blue, 1);
    EXPECT_EQ(s.steps, 0);
}

TEST(DefaultTextStyles, Parse) {
    struct Case {
        const char16_t* style;
        const char16_t* face;
        int bold, italic, size;
    };
    // Letters in either case set the flags, then the size is read. A size that is missing,
    // negative, too small or too large becomes 9: 5 is refused while 7 is kept.
    const Case cases[] = {
        {u"B24", u"Times New Roman", 2, 1, 24},
        {u"16", u"Times New Roman", 1, 1, 16},
        {u"bi12", u"Arial", 2, 2, 12},
        {u"5", u"Arial", 1, 1, 9},
        {u"I", u"Arial", 1, 2, 9},
        {u"7", u"Arial", 1, 1, 7},
        {u"b 18", u"Arial", 2, 1, 18},
        {u"B-20", u"Arial", 2, 1, 9},
        {u"x20", u"Arial", 1, 1, 9},
        {u"99999999999", u"Arial", 1, 1, 9},
        {u"", u"Arial", 1, 1, 9},
    };
    for (const Case& c : cases) {
        char16_t strings[2][256];
        WStrCopyBounded(strings[0], c.style, 256);
        WStrCopyBounded(strings[1], c.face, 256);
        MfsStyle s;
        TextStyleParse(&s, strings);
        std::string name(c.style, c.style + WStrLen(c.style));
        EXPECT_EQ(s.font, FontTableFind(c.face) + 1) << name;
        EXPECT_EQ(s.bold, c.bold) << name;
        EXPECT_EQ(s.italic, c.italic) << name;
        EXPECT_EQ(s.size, c.size) << name;
        EXPECT_EQ(s.underline, 1) << name;
    }
}

TEST(DefaultTextStyles, DefaultFontSizeAndSameFont) {
    MfsStyle a;
    TextStyleInitDefault(&a);
    a.font = 7;
    DefaultFontSize(&a);
    EXPECT_EQ(a.font, FontTableFind(u"Arial") + 1);
    EXPECT_EQ(a.size, 13);
    MfsStyle b = a;
    b.size = 40;
    // Size is not compared: 40 against 13 still counts as the same font.
    EXPECT_EQ(TextStyleSameFont(&a, &b), 1);
    b.font = int16_t(a.font + 1);
    EXPECT_EQ(TextStyleSameFont(&a, &b), 0);
}

TEST(StylusTables, SizeIndex) {
    // Sizes between entries need not go to the nearest: 3 gives index 1, though 2 is nearer than
    // 5.
    const int cases[][2] = {{7, 1}, {12, 2}, {5, 1},  {0, 0},  {2, 0},
                            {9, 2}, {3, 1},  {10, 2}, {-4, 0}, {1, 0}};
    for (const auto& c : cases) EXPECT_EQ(StylusSizeIndex(c[0]), c[1]) << c[0];
}

TEST(StylusTables, Entries) {
    EXPECT_EQ(StylusSizeAt(0), 2);
    EXPECT_EQ(StylusSizeAt(1), 5);
    EXPECT_EQ(StylusSizeAt(2), 9);
    EXPECT_EQ(StylusWidthAt(0), 4.0f);
    EXPECT_EQ(StylusWidthAt(1), 8.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StylusSizeIndex(StylusSizeAt(i)), i);
}

}  // namespace
