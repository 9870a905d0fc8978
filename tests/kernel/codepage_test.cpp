/*
 * Checks the conversions between narrow text and UTF-16 that go through the code page table. An
 * encoding is a row index into that table, not a code page number. A row without a code page sends
 * the text through CodePageDefaultIndex, a global that one test changes and puts back. The helpers
 * toWide and fromWide wrap the two conversions with a fixed buffer, while the later tests call
 * them directly to cover allocation, measuring and a buffer that is too small.
 */
#include "kernel/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/heap.h"
#include "plat/textconv.h"

namespace {

using U = std::u16string;

TEST(CodePages, AcceptsFlagsOverItsList) {
    const uint32_t noFlags[] = {42,    50220, 50221, 50222, 50225, 50227, 50229,
                                52936, 54936, 57002, 57006, 57011, 65000, 65001};
    for (uint32_t cp : noFlags) EXPECT_EQ(CodePageAcceptsFlags(cp), 0) << cp;
    const uint32_t flags[] = {1252, 1250, 437, 932, 10000, 28591, 50223, 57001, 57012, 65002, 0};
    for (uint32_t cp : flags) EXPECT_EQ(CodePageAcceptsFlags(cp), 1) << cp;
}

// These indexes are the encoding numbers passed to the conversions, so a moved row would change
// how text is read: 3 selects 1252, 9 selects UTF-8 (65001) and 89 selects 1250.
TEST(CodePages, TableRowsAndTheAnsiRow) {
    EXPECT_EQ(CodePageTable[3].codePage, 1252);
    EXPECT_EQ(CodePageTable[9].codePage, 65001);
    EXPECT_EQ(CodePageTable[9].flagsAllowed, 0);
    EXPECT_EQ(CodePageTable[57].codePage, 28591);
    EXPECT_EQ(CodePageTable[66].codePage, 28600);
    EXPECT_EQ(CodePageTable[66].flagsAllowed, 0);
    EXPECT_EQ(CodePageTable[89].codePage, 1250);
    EXPECT_EQ(CodePageTable[8].codePage, 0);
    EXPECT_EQ(CodePageTable[134].codePage, 0);
    int filled = 0;
    for (const CodePageRow& r : CodePageTable) filled += r.codePage != 0;
    EXPECT_EQ(filled, 85);
    EXPECT_EQ(CodePageIndexOfAcp(), 89);
}

// Converts a narrow text to UTF-16 through an encoding into a buffer.
U toWide(int encoding, const std::string& s, int* lossy) {
    char16_t buf[64];
    char16_t* p = buf;
    // Because p already points at a buffer, the text is written there; the returned count, not a
    // terminator, sets the length of the result.
    int n = CodePageToWide(encoding, 64, s.data(), int(s.size()), &p, lossy);
    return U(buf, size_t(n));
}

std::string fromWide(int encoding, const U& s, int* lossy) {
    char buf[64];
    char* p = buf;
    int n = CodePageFromWide(encoding, 64, s.data(), int(s.size()), &p, lossy);
    return std::string(buf, size_t(n));
}

TEST(CodePages, RoundTrips) {
    struct Case {
        int encoding;
        std::string narrow;
        U wide;
    };
    const Case cases[] = {
        {89, "\xe8\x9a\xe6\xf0\x9e \x8a\xc8", u"\u010d\u0161\u0107\u0111\u017e \u0160\u010c"},
        {3, "caf\xe9 \x80 \x9f", u"caf\u00e9 \u20ac \u0178"},
        {9, "\xc4\x8d \xe2\x82\xac \xf0\x9f\x98\x80", u"\u010d \u20ac \U0001F600"},
        {2, "\x8e\xa5\xdb", u"\u00e9\u2022\u20ac"},  // Mac Roman
        {5, "\xc0\xff", u"\u0410\u044f"},            // Windows-1251 through iconv
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that a lossless conversion writes 0 rather than leaving the flag
        // alone.
        int lossy = -1;
        EXPECT_EQ(toWide(c.encoding, c.narrow, &lossy), c.wide) << c.encoding;
        EXPECT_EQ(lossy, 0);
        lossy = -1;
        EXPECT_EQ(fromWide(c.encoding, c.wide, &lossy), c.narrow) << c.encoding;
        EXPECT_EQ(lossy, 0);
    }
}

TEST(CodePages, LossyConversions) {
    int lossy = 0;
    EXPECT_EQ(fromWide(3, u"a\u010db", &lossy), "a?b");  // no best fit to "c"
    EXPECT_EQ(lossy, 1);

    // Invalid UTF-8: the strict conversion fails, the retry replaces and reports it.
    lossy = 0;
    // 0xC3 needs a continuation byte and "(" is none, so only 0xC3 is replaced and "(" survives.
    EXPECT_EQ(toWide(9, "a\xc3(b", &lossy), U(u"a\ufffd(b"));
    EXPECT_EQ(lossy, 1);
    lossy = 0;
    EXPECT_EQ(toWide(9, "\xed\xa0\x80", &lossy).size(), 3u);  // an encoded surrogate
    EXPECT_EQ(lossy, 1);

    // A NUL that appears in the output becomes "?".
    lossy = 0;
    EXPECT_EQ(toWide(89, std::string("a\0b", 3), &lossy), u"a?b");
    EXPECT_EQ(lossy, 1);
}

TEST(CodePages, EncodingsWithoutACodePageUseTheDefault) {
    int saved = CodePageDefaultIndex;
    for (int encoding : {0, 135, 1000, -1}) {
        CodePageDefaultIndex = 89;
        int lossy = -1;
        // Byte 0xE8 is U+010D in 1250 but U+00E8 in 1252, so the result tells which default row
        // was used.
        EXPECT_EQ(toWide(encoding, "\xe8", &lossy), u"\u010d") << encoding;
        EXPECT_EQ(lossy, 0);
        CodePageDefaultIndex = 3;
        EXPECT_EQ(toWide(encoding, "\xe8", &lossy), u"\u00e8") << encoding;
    }
    CodePageDefaultIndex = saved;
}

TEST(CodePages, AUnconvertibleRowUsesTheDefaultAndIsLossy) {
    // Row 33 is Mac code page 10022, which this system cannot convert.
    ASSERT_EQ(IsValidCodePage(uint32_t(CodePageTable[33].codePage)), 0);
    int lossy = 0;
    // ASCII reads the same through either default, so only the lossy flag shows that the row was
    // not used.
    EXPECT_EQ(toWide(33, "abc", &lossy), u"abc");
    EXPECT_EQ(lossy, 1);
    lossy = 0;
    EXPECT_EQ(fromWide(33, u"abc", &lossy), "abc");
    EXPECT_EQ(lossy, 1);
}

TEST(CodePages, AllocatesWhenTheBufferPointerIsNull) {
    // A pointer that holds null asks for a new block, which the caller releases with RtFree;
    // passing no pointer at all only measures.
    char16_t* wide = nullptr;
    int lossy = -1;
    EXPECT_EQ(CodePageToWide(9, 0, "\xc4\x8d\x61", 3, &wide, &lossy), 2);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(U(wide, 2), u"\u010da");
    RtFree(wide);

    char* narrow = nullptr;
    EXPECT_EQ(CodePageFromWide(89, 0, u"\u010da", 2, &narrow, &lossy), 2);
    ASSERT_NE(narrow, nullptr);
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(std::string(narrow, 2),
              "\xe8"
              "a");
    RtFree(narrow);

    // Nothing produced: no block is stored.
    wide = nullptr;
    EXPECT_EQ(CodePageToWide(9, 0, "x", 0, &wide, &lossy), 0);
    EXPECT_EQ(wide, nullptr);

    // Measuring only.
    EXPECT_EQ(CodePageToWide(9, 0, "\xf0\x9f\x98\x80", 4, nullptr, nullptr), 2);
    EXPECT_EQ(CodePageFromWide(9, 0, u"\u20ac", 1, nullptr, nullptr), 3);
}

TEST(CodePages, TooSmallABufferFails) {
    char16_t buf[2];
    char16_t* p = buf;
    EXPECT_EQ(CodePageToWide(3, 2, "abc", 3, &p, nullptr), 0);
    EXPECT_EQ(MultiByteToWideChecked(1252, nullptr, 3, buf, 2, nullptr), 0);
}

}  // namespace
