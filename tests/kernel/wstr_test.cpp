/*
 * Checks the char16_t string helpers for searching, copying, appending, comparing, trimming and
 * classifying, using literals and small stack buffers. The tests share no state and can run in any
 * order. Table-driven tests pass each row through one or more helpers, so a new edge case is
 * usually a new row. Copy tests fill the target with '#' beforehand, which exposes a missing
 * terminator or a write that went too far. Several return values follow conventions unlike the C
 * library's, so the expected numbers document the contract callers rely on.
 */
#include "kernel/wstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/heap.h"

namespace {

using U = std::u16string;

TEST(WideStrings, FindAndLength) {
    const char16_t* s = u"abcabc";
    EXPECT_EQ(WStrLen(s), 6);
    EXPECT_EQ(WStrLen(u""), 0);
    EXPECT_EQ(WStrFind(s, u"ca"), s + 2);
    EXPECT_EQ(WStrFind(s, u""), s);
    EXPECT_EQ(WStrFind(s, u"abcd"), nullptr);
    EXPECT_EQ(WStrFind(u"", u"a"), nullptr);
    EXPECT_EQ(WStrChr(s, u'c'), s + 2);
    EXPECT_EQ(WStrChr(s, u'z'), nullptr);
    // The count alone bounds this search: 3 covers indexes 0 to 2, so the 'b' behind the zero is
    // found and the 'c' at index 3 is not.
    const char16_t arr[] = {u'a', 0, u'b', u'c'};
    EXPECT_EQ(WStrFindCharN(arr, u'b', 3), arr + 2);  // looks past a terminator
    EXPECT_EQ(WStrFindCharN(arr, u'c', 3), nullptr);
}

TEST(WideStrings, BoundedCopiesAlwaysTerminate) {
    struct Case {
        const char16_t* src;
        int n;
        U expect;
    };
    // The count n includes the terminator, so n = 3 leaves room for "he" and n = 6 is the first
    // that holds all of "hello".
    const Case cases[] = {{u"hello", 1, u""},
                          {u"hello", 3, u"he"},
                          {u"hello", 6, u"hello"},
                          {u"hello", 9, u"hello"},
                          {u"", 4, u""}};
    for (const Case& c : cases) {
        char16_t buf[12];
        std::fill(std::begin(buf), std::end(buf), u'#');
        WStrCopyBounded(buf, c.src, c.n);
        EXPECT_EQ(U(buf), c.expect) << c.n;
        // Reading buf[c.n] needs n below 12, the size of buf; a row with a larger n needs a larger
        // buffer.
        EXPECT_EQ(buf[c.n], u'#') << "nothing written past n";

        std::fill(std::begin(buf), std::end(buf), u'#');
        WStrCopyNTerminated(c.n, buf, c.src);
        EXPECT_EQ(U(buf), c.expect) << c.n;

        char narrow[8];
        // The copy method of std::string adds no terminator, so one is stored by hand at the
        // source length. A source longer than 7 characters would not fit narrow.
        std::string(std::u16string_view(c.src).begin(), std::u16string_view(c.src).end())
            .copy(narrow, 7);
        narrow[std::u16string_view(c.src).size()] = 0;
        std::fill(std::begin(buf), std::end(buf), u'#');
        WStrFromNarrowBounded(buf, narrow, c.n);
        EXPECT_EQ(U(buf), c.expect) << c.n;
        std::fill(std::begin(buf), std::end(buf), u'#');
        WStrFromNarrowN(narrow, buf, c.n);
        EXPECT_EQ(U(buf), c.expect) << c.n;
    }
    char16_t untouched[2] = {u'#', u'#'};
    WStrFromNarrowN("abc", untouched, 0);
    EXPECT_EQ(untouched[0], u'#');
}

TEST(WideStrings, CopyNWritesNoTerminatorAfterN) {
    char16_t buf[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    WStrCopyN(3, buf, u"hello");
    EXPECT_EQ(U(buf, 4), u"hel#");
    // The source ends before the count does: the terminator lands at index 2 and the '#' at index
    // 3 survives, so the rest is not zero-filled as strncpy would do.
    WStrCopyN(5, buf, u"ab");
    EXPECT_EQ(U(buf, 4), U(u"ab\0#", 4));
}

TEST(WideStrings, FromNarrowCount) {
    struct Case {
        int n;
        const char* src;
        int terminate;
        int result;
        U expect;  // the first result characters
    };
    // The result counts the characters written, including the terminator if there is one: "abc"
    // gives 4 with it and 3 without. In the last row a sign-extended byte would become 0xFFE8
    // instead of 0x00E8.
    const Case cases[] = {
        {8, "abc", 1, 4, U(u"abc\0", 4)},
        {8, "abc", 0, 3, u"abc"},
        {3, "abcdef", 0, 3, u"abc"},
        {3, "abcdef", 1, 3, U(u"ab\0", 3)},  // full buffer: the terminator replaces the last
        {3, "abc", 1, 3, U(u"ab\0", 3)},
        {0, "abc", 1, 0, u""},
        {4, "\xe8", 1, 2, U(u"\u00e8\0", 2)},  // byte by byte, unsigned
    };
    for (const Case& c : cases) {
        char16_t buf[10];
        EXPECT_EQ(WStrFromNarrowCount(c.n, buf, c.src, c.terminate), c.result) << c.src << c.n;
        // The length is passed explicitly because the output may have no terminator, and with n =
        // 0 buf is still uninitialised.
        EXPECT_EQ(U(buf, size_t(c.result)), c.expect) << c.src << c.n;
    }
}

TEST(WideStrings, Appends) {
    char16_t buf[256] = u"ab";
    WStrAppend(buf, u"cd");
    EXPECT_EQ(U(buf), u"abcd");
    // Here n is the size of the whole buffer, not the number of characters to add: 6 minus the
    // terminator minus the 4 present leaves room for 'e' alone.
    WStrAppendN(6, buf, u"efgh");
    EXPECT_EQ(U(buf), u"abcde");
    WStrAppendN(3, buf, u"x");  // already longer than n - 1: unchanged
    EXPECT_EQ(U(buf), u"abcde");
    // The narrow append takes no size and works to a fixed limit of 255 characters plus
    // terminator, so buf must have 256 elements. It returns the room left: 248 after "abcdefg",
    // then 0 once the long text has filled it.
    EXPECT_EQ(WStrAppendNarrow(buf, "fg"), 255 - 7);
    EXPECT_EQ(U(buf), u"abcdefg");
    std::string longText(300, 'x');
    EXPECT_EQ(WStrAppendNarrow(buf, longText.c_str()), 0);
    EXPECT_EQ(WStrLen(buf), 255);
}

TEST(WideStrings, DupAndToAscii) {
    char16_t* d = WStrDup(u"copy");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(U(d), u"copy");
    RtFree(d);

    // With a null output pointer the call just reports whether the text can be converted.
    EXPECT_EQ(WStrToAscii(nullptr, u"plain"), 1);
    EXPECT_EQ(WStrToAscii(nullptr, u"\u010d"), 0);
    // A pointer holding null asks for a new buffer, which the caller releases with RtFree; a
    // pointer to an existing buffer, as below, is written through.
    char* out = nullptr;
    EXPECT_EQ(WStrToAscii(&out, u"abc"), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "abc");
    RtFree(out);

    char fixed[256];
    char* p = fixed;
    std::u16string longText(300, u'y');
    EXPECT_EQ(WStrToAscii(&p, longText.c_str()), 1);
    EXPECT_EQ(std::string(fixed).size(), 255u);  // an existing buffer takes at most 255
    char keep[4] = "old";
    p = keep;
    // The 'x' could be converted, yet keep stays intact: a refused text leaves the buffer
    // unwritten. U+00FF is refused although it would fit in one byte.
    EXPECT_EQ(WStrToAscii(&p, u"x\u00ff"), 0);
    EXPECT_STREQ(keep, "old");
}

TEST(WideStrings, CompareSigns) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int compare;    // WStrCompare: 1 when a is smaller
        int compareN3;  // WStrCompareN(3): -1 when a is smaller
    };
    // The two functions return opposite signs for the same order, so they cannot be swapped. Case
    // counts: "B" (0x42) sorts before "a" (0x61).
    const Case cases[] = {
        {u"abc", u"abc", 0, 0}, {u"abc", u"abd", 1, -1},  {u"abd", u"abc", -1, 1},
        {u"ab", u"abc", 1, -1}, {u"abcx", u"abcy", 1, 0}, {u"B", u"a", 1, -1},
        {u"", u"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WStrCompare(c.a, c.b), c.compare) << std::string(c.a, c.a + WStrLen(c.a));
        EXPECT_EQ(WStrCompareN(3, c.a, c.b), c.compareN3);
    }
}

TEST(WideStrings, NoCaseComparisons) {
    EXPECT_EQ(WStrCompareNoCase(u"ABC", u"abc"), 0);
    EXPECT_EQ(WStrCompareNoCase(u"B", u"a"), -1);  // b after a: a's character is larger
    EXPECT_EQ(WStrCompareNoCase(u"a", u"B"), 1);
    EXPECT_EQ(WStrCompareNoCase(u"\u010c", u"\u010d"), 1);  // no case folding above 127
    // The first three characters match without case; the fourth, x against y, makes the first text
    // smaller and gives 1.
    EXPECT_EQ(WStrCompareNoCaseN(u"ABCx", u"abcy", 3), 0);
    EXPECT_EQ(WStrCompareNoCaseN(u"ABCx", u"abcy", 4), 1);

    EXPECT_EQ(WStrCompareNoCaseNarrow("Arial", u"ARIAL"), 0);
    EXPECT_EQ(WStrCompareNoCaseNarrow("arial", u"Abc"), -1);  // the wide text is smaller
    EXPECT_EQ(WStrCompareNoCaseNarrow("abc", u"ARIAL"), 1);
    EXPECT_EQ(WStrCompareNoCaseNarrow("ab", u"abc"), 1);
    EXPECT_EQ(WStrCompareNoCaseNarrowN("abX", u"ABy", 2), 0);
}

TEST(WideStrings, NewlinesAndSpaces) {
    struct Trim {
        U in;
        U out;
        int result;
    };
    // The result is 2 when leading space was removed, whether or not trailing space was too, and 1
    // when just the end was trimmed. Text made up entirely of spaces counts as 1.
    const Trim trims[] = {{u"  ab ", u"ab", 2}, {u"ab ", u"ab", 1},
                          {u"ab", u"ab", 0},    {u"\t\r\nab", u"ab", 2},
                          {u"   ", u"", 1},     {u"", u"", 0},
                          {u"a b", u"a b", 0},  {u"\u00a0ab", u"\u00a0ab", 0}};
    for (const Trim& t : trims) {
        char16_t buf[16];
        WStrCopyBounded(buf, t.in.c_str(), 16);
        EXPECT_EQ(WStrTrimSpaces(buf), t.result) << int(t.in.size());
        EXPECT_EQ(U(buf), t.out);
    }

    char16_t line[] = u"first\r\nsecond";
    EXPECT_EQ(WStrCutAtNewline(line), 1);
    EXPECT_EQ(U(line), u"first");
    // The first call ended the text at the '\r', so the second finds no newline and reports 0.
    EXPECT_EQ(WStrCutAtNewline(line), 0);

    EXPECT_EQ(WStrIsAllSpaces(u"   "), 1);
    EXPECT_EQ(WStrIsAllSpaces(u""), 1);
    // A tab does not count as a space here, although WStrTrimSpaces removes it.
    EXPECT_EQ(WStrIsAllSpaces(u" \t"), 0);
}

TEST(WideStrings, CharacterClassesBelow128Only) {
    EXPECT_TRUE(WCharIsAscii(u'\x7f'));
    EXPECT_FALSE(WCharIsAscii(u'\x80'));
    EXPECT_TRUE(WCharIsAlphaAscii(u'Z'));
    EXPECT_FALSE(WCharIsAlphaAscii(u'\u00e9'));
    EXPECT_TRUE(WCharIsSpaceAscii(u'\v'));
    EXPECT_FALSE(WCharIsSpaceAscii(u'\u00a0'));
    EXPECT_EQ(WCharToLowerAscii(u'Q'), u'q');
    EXPECT_EQ(WCharToLowerAscii(u'\u010c'), u'\u010c');
    EXPECT_EQ(WCharToUpperAscii(u'q'), u'Q');
    // '[' lies between the two letter ranges; subtracting 32 without a range check would turn it
    // into ';'.
    EXPECT_EQ(WCharToUpperAscii(u'['), u'[');
}

}  // namespace
