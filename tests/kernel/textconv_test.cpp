/*
 * Runs text conversions on small tables of input and expected output, and forces failures through
 * a fake allocator or unconvertible input. Ownership differs: normalizing returns a new block for
 * the caller to free, URL encoding rewrites the caller's buffer, and the copy by width works
 * through the address of the caller's block pointer. When either of the last two fails, the
 * caller's text must be unchanged.
 */
#include "kernel/textconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/heap.h"
#include "kernel/wstr.h"
#include "tests/support/failing_allocator.h"

namespace {

using U = std::u16string;

// A CR takes a directly following LF with it, so \r\r\n holds two breaks: a lone CR and a pair.
// Text without breaks, even empty, still gives a block to free.
TEST(TextConversions, NormalizeNewlines) {
    struct Case {
        U in;
        U out;
    };
    const Case cases[] = {
        {u"a\rb\nc\r\n", u"a\r\nb\r\nc\r\n"},
        {u"\n\n", u"\r\n\r\n"},
        {u"\r\r\n", u"\r\n\r\n"},
        {u"plain", u"plain"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        char16_t* r = TextNormalizeNewlines(c.in.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(U(r), c.out);
        RtFree(r);
    }
}

TEST(TextConversions, NormalizeNewlinesOutOfMemory) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    EXPECT_EQ(TextNormalizeNewlines(u"a\nb"), nullptr);
}

TEST(TextConversions, UrlEncode) {
    struct Case {
        U in;
        U out;
    };
    const Case cases[] = {
        {u"a b", u"a%20b"},
        {u"\u010d", u"%C4%8D"},
        {u"~-._AZaz09", u"~-._AZaz09"},
        {u"a/b?c=d&e", u"a%2Fb%3Fc%3Dd%26e"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        char16_t buf[256];
        WStrCopyBounded(buf, c.in.c_str(), 256);
        EXPECT_EQ(UrlEncodeWide(buf), 1);
        EXPECT_EQ(U(buf), c.out);
    }
}

// Each escaped byte takes three characters: 85 spaces give 255, which with the terminator fills
// the buffer exactly, while 86 need 258.
TEST(TextConversions, UrlEncodeLimitsLeaveTheBufferUnchanged) {
    struct Case {
        U in;
        int result;
    };
    const Case cases[] = {
        {U(85, u' '), 1},        // 255 characters escaped
        {U(86, u' '), 0},        // 258: too long
        {U(127, u'\u010d'), 0},  // 254 UTF-8 bytes, 762 escaped
        {U(128, u'\u010d'), 0},  // 256 UTF-8 bytes
        {U(255, u'a'), 1},
    };
    for (const Case& c : cases) {
        char16_t buf[256];
        WStrCopyBounded(buf, c.in.c_str(), 256);
        EXPECT_EQ(UrlEncodeWide(buf), c.result) << c.in.size();
        if (c.result == 0) {
            EXPECT_EQ(U(buf), c.in) << "a failure leaves the text as it was";
        }
        EXPECT_LE(WStrLen(buf), 255);
    }
}

TEST(TextConversions, CopyWidthCore) {
    char16_t out[8];
    int lossy = 1;
    EXPECT_EQ(TextCopyWidthCore(out, &lossy, 8, u"abc", 8, 3), 3);
    EXPECT_EQ(U(out, 3), u"abc");
    EXPECT_EQ(lossy, 0);
    // With no destination the call only measures: two UTF-8 bytes are one character, the same
    // count the writing call returns.
    EXPECT_EQ(TextCopyWidthCore(nullptr, nullptr, 8, "\xc4\x8d", 9, 2), 1);
    EXPECT_EQ(TextCopyWidthCore(out, &lossy, 8, "\xc4\x8d", 9, 2), 1);
    EXPECT_EQ(out[0], u'\u010d');
    char narrow[8];
    EXPECT_EQ(TextCopyWidthCore(narrow, &lossy, 89, u"\u010d!", 8, 2), 2);
    EXPECT_EQ(std::string(narrow, 2), "\xe8!");
}

// A kernel block holding narrow text, as documents hand it over.
void* kernelText(const std::string& s) {
    // Sized to the bytes alone, with no terminator, so callers must pass the length themselves.
    void* p = KernelAlloc(s.size(), 0);
    std::memcpy(p, s.data(), s.size());
    return p;
}

TEST(TextConversions, CopyByWidth) {
    // The literal is split because a hex escape swallows every hex digit after it, so a and b
    // would join \x8d.
    void* text = kernelText(
        "\xc4\x8d"
        "ab");
    int count = 0, lossy = -1;
    // The third argument, 1, asks for a terminator: four bytes become three characters plus one,
    // so count is 4.
    EXPECT_EQ(TextCopyByWidth(4, &text, 1, &count, 9, &lossy), 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(U(static_cast<char16_t*>(text)), u"\u010dab");
    EXPECT_EQ(lossy, 0);
    KernelFree(text);

    text = kernelText("x\xff");
    // With 0 there, count is 2 and covers just the characters, so the check passes a length.
    EXPECT_EQ(TextCopyByWidth(2, &text, 0, &count, 3, &lossy), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(U(static_cast<char16_t*>(text), 2), u"x\u00ff");
    KernelFree(text);
}

// Bytes that convert to no character at all (an ISO-2022-JP shift back to ASCII and nothing
// else) are a failed conversion: the caller's text stays and the failure is reported.
TEST(TextConversions, CopyByWidthOfTextThatConvertsToNothingKeepsTheText) {
    constexpr int kIso2022Jp = 112;
    void* text = kernelText("\x1b(B");
    void* before = text;
    int count = 0, lossy = 0;
    EXPECT_EQ(TextCopyByWidth(3, &text, 1, &count, kIso2022Jp, &lossy), 0);
    EXPECT_EQ(text, before);
    // A failure reports the source length, three bytes, without the requested terminator.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lossy, 1);
    EXPECT_EQ(std::memcmp(text, "\x1b(B", 3), 0);
    KernelFree(text);
    // An empty text is not a failure.
    text = kernelText("");
    EXPECT_EQ(TextCopyByWidth(0, &text, 1, &count, kIso2022Jp, &lossy), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(static_cast<char16_t*>(text)[0], 0);
    KernelFree(text);
}

TEST(TextConversions, CopyByWidthUnderAnInjectedFailureKeepsTheText) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    void* text = kernelText("abc");
    void* before = text;
    int count = 0;
    // Failure starts only after kernelText has its block, which memcpy needs.
    fake.FailAlways();
    EXPECT_EQ(TextCopyByWidth(3, &text, 1, &count, 9, nullptr), 0);
    fake.SucceedAlways();
    EXPECT_EQ(text, before);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(text, "abc", 3), 0);
    KernelFree(text);
    // Zero live blocks shows that the failed call left nothing allocated behind.
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

}  // namespace
