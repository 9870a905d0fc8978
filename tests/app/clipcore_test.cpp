// The clipboard's toolkit-free core: the own block, genus markers, target lists, the availability
// record and ClipGetData's reading rule.
#include "app/clipcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/heap.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tools/editcmd.h"
#include "tools/toolsvc.h"

namespace {

// Takes ints so that byte lists can be written without casts; each value is cut to its low eight
// bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

}  // namespace

TEST(ClipBlockFormat, ABlockRoundTripsItsValuesAndPayload) {
    // A negative left edge and a bottom near the 16-bit limit of 32767 show that packing two edges
    // into one 32-bit value loses neither the sign nor the high byte.
    const Rect16 copied = {-120, 40, 310, 32000};
    int32_t values[2];
    ClipPackRect(copied, values);
    // The zero inside the payload must not end it: the block size is checked against all five
    // bytes.
    const std::vector<uint8_t> payload = {1, 2, 3, 0, 255};
    const std::vector<uint8_t> block = ClipBlockBuild(values, payload.data(), 5);
    // Header length 8 little-endian, the two values, the payload and the writer's zero byte.
    ASSERT_EQ(block.size(), 12u + 5u + 1u);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), Bytes({8, 0, 0, 0}));
    // The left edge's low byte comes straight after the four header bytes: -120 is 0xFF88 in 16
    // bits, so 0x88 is expected here.
    EXPECT_EQ(block[4], uint8_t(-120 & 0xFF));
    EXPECT_EQ(block.back(), 0);
    int32_t back[2] = {};
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ClipBlockParse(block.data(), block.size(), back, &data, &length));
    EXPECT_EQ(back[0], values[0]);
    EXPECT_EQ(back[1], values[1]);
    const Rect16 r = ClipUnpackRect(back);
    EXPECT_EQ(r.left, -120);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 310);
    EXPECT_EQ(r.bottom, 32000);
    // The reader takes bytes 12 to the end: the payload and the trailing zero.
    ASSERT_EQ(length, 6u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 5), payload);
}

TEST(ClipBlockFormat, OnlyAHeaderOfEightInAtLeastTwelveBytesReads) {
    struct Case {
        uint32_t header;
        size_t total;
        bool reads;
    };
    // Twelve bytes is the smallest block that reads, with an empty payload, and 11 is one short.
    // The headers 7 and 9 come with 20 bytes, so only the header can be the reason they are
    // refused.
    const Case cases[] = {{8, 12, true},  {8, 13, true},  {7, 20, false},
                          {9, 20, false}, {8, 11, false}, {0, 12, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block(c.total, 0x5A);
        // Writes the header low byte first, so 8 becomes 08 00 00 00; the filler stays in the
        // bytes after it.
        for (int i = 0; i < 4 && i < int(c.total); ++i)
            block[size_t(i)] = uint8_t(c.header >> (8 * i));
        int32_t values[2] = {};
        const uint8_t* data = nullptr;
        // Starts at a value no case expects, so a successful parse that left the length unset
        // would fail, even for the 12-byte block whose length is 0.
        uint32_t length = 99;
        EXPECT_EQ(ClipBlockParse(block.data(), block.size(), values, &data, &length), c.reads)
            << "header " << c.header << ", " << c.total << " bytes";
        if (c.reads) {
            EXPECT_EQ(length, c.total - 12);
        }
    }
    int32_t values[2] = {};
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(ClipBlockParse(nullptr, 0, values, &data, &length));
}

TEST(ClipBlockFormat, GenusMarkersGiveTheirCodeOrNone) {
    // The codes are the letters' own character values, 'b' being 98 and 'N' 78, the same numbers
    // as in the genus column of the target table below. Any other letter, a length of two or a
    // null pointer gives 0.
    EXPECT_EQ(ClipGenusFromMarker(ClipGenusMarker('b').data(), 3), kClipGenusDrawing);
    EXPECT_EQ(ClipGenusFromMarker(ClipGenusMarker('N').data(), 3), kClipGenusPicture);
    EXPECT_EQ(ClipGenusFromMarker(ClipGenusMarker('[').data(), 3), 0);
    EXPECT_EQ(ClipGenusFromMarker(ClipGenusMarker('b').data(), 2), 0);
    EXPECT_EQ(ClipGenusFromMarker(nullptr, 3), 0);
}

TEST(ClipBlockFormat, TargetListsGiveTheFiveFlagsAndTheGenus) {
    struct Case {
        std::vector<std::string> targets;
        std::vector<int> flags;
        int genus;
    };
    // Flag 0 follows the script formats of either prefix, flags 1 and 2 rise together for text,
    // flag 3 follows the Mfs format and flag 4 a known picture format. An unknown image/ name
    // raises nothing. The genus is 78 unless the drawing genus target is listed, which gives 98.
    const Case cases[] = {
        {{"TARGETS", "DVN500ScriptFormat", "image/png", "UTF8_STRING"}, {1, 1, 1, 0, 1}, 78},
        {{"DVN400ScriptFormat"}, {1, 0, 0, 0, 0}, 78},
        {{"UTF8_STRING", "text/plain;charset=utf-8"}, {0, 1, 1, 0, 0}, 78},
        {{"image/png"}, {0, 0, 0, 0, 1}, 78},
        {{"DVN500PNGImageFormat", "DVN500DrawingGenusFormat"}, {0, 0, 0, 0, 1}, 98},
        {{"DVN500PNGImageFormat", "DVN500PictureGenusFormat"}, {0, 0, 0, 0, 1}, 78},
        {{"DVN400MfsFormat", "UTF8_STRING"}, {0, 1, 1, 1, 0}, 78},
        {{"text/uri-list"}, {0, 0, 0, 0, 0}, 78},
        {{"image/x-unknown-format"}, {0, 0, 0, 0, 0}, 78},
        {{}, {0, 0, 0, 0, 0}, 78},
    };
    for (const Case& c : cases) {
        const ClipAvailability a = ClipAvailabilityFromTargets(c.targets);
        EXPECT_EQ(std::vector<int>(a.flags, a.flags + kClipFlagCount), c.flags)
            << (c.targets.empty() ? "nothing" : c.targets[0]);
        EXPECT_EQ(a.genus, c.genus);
    }
}

TEST(ClipBlockFormat, TheAvailabilityMarksTheClipboardGroupOnlyOnAChange) {
    ToolServicesGuard tools(RecordingToolServices());
    ServiceLog().Clear();
    // Counts only the marks whose first argument is 5, so marks of other menu groups do not
    // disturb the result.
    const auto groupFiveMarks = [] {
        int n = 0;
        for (const FakeCall& c : ServiceLog().Calls("MenuMarkGroupDirty"))
            n += c.args[0] == FakeArg{int64_t(5)};
        return n;
    };
    const int32_t none[5] = {0, 0, 0, 0, 0};
    // The availability record outlives a single test, so it is first put into a known state.
    // Whether that call marks the group depends on what was there before, hence the log is cleared
    // again after it.
    ClipboardUpdateAvailability(none, 78);
    ServiceLog().Clear();
    const int32_t data[5] = {1, 0, 0, 0, 1};
    ClipboardUpdateAvailability(data, 78);
    EXPECT_EQ(groupFiveMarks(), 1);
    ClipboardUpdateAvailability(data, 78);
    EXPECT_EQ(groupFiveMarks(), 1);
    // The flags are the same and only the genus moves from 78 to 98, which must count as a change
    // too.
    ClipboardUpdateAvailability(data, 98);
    EXPECT_EQ(groupFiveMarks(), 2);
    EXPECT_EQ(ClipboardAvailability().genus, 98);
    EXPECT_EQ(ClipboardAvailability().flags[4], 1);
    // Leaves the shared record empty for whichever test runs next.
    ClipboardUpdateAvailability(none, 78);
}

TEST(ClipGetDataText, TextIsReadWholeWithAFullTerminator) {
    const std::string text = "Kut \xCE\xB1 = 30\xC2\xB0";  // no terminator, as X11 gives it
    uint8_t* out = nullptr;
    uint32_t size = 0;
    int codePage = -1;
    ASSERT_EQ(ClipGetDataFromBytes(kClipKindUnicode, reinterpret_cast<const uint8_t*>(text.data()),
                                   text.size(), &out, &size, &codePage),
              0);
    // The size is in bytes and leaves out the terminator: the 13 UTF-8 bytes become 11 UTF-16
    // units, so size is 22.
    const std::u16string wide(reinterpret_cast<const char16_t*>(out), size / 2);
    EXPECT_EQ(wide, u"Kut α = 30°");  // the last character survives
    // Both bytes just past size must be zero, since a UTF-16 terminator is two bytes wide.
    EXPECT_EQ(out[size], 0);
    EXPECT_EQ(out[size + 1], 0);
    // Reading the Unicode kind leaves the caller's code page as it was.
    EXPECT_EQ(codePage, -1);
    // The caller owns the returned buffer and must free it before the same pointer takes the next
    // result.
    KernelFree(out);
    // Kind 2: the UTF-8 bytes themselves, with the UTF-8 row of the code-page table.
    ASSERT_EQ(ClipGetDataFromBytes(kClipKindNarrow, reinterpret_cast<const uint8_t*>(text.data()),
                                   text.size(), &out, &size, &codePage),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), text);
    EXPECT_EQ(out[size], 0);
    EXPECT_EQ(codePage, kClipCodePageUtf8Row);
    KernelFree(out);
}

TEST(ClipGetDataText, MalformedAndOddInputReadsSafely) {
    // A cut sequence from another program becomes U+FFFD, never a short read.
    const uint8_t broken[] = {'a', 0xE2, 0x82, 'b', 0xFF};
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(ClipGetDataFromBytes(kClipKindUnicode, broken, sizeof broken, &out, &size, nullptr),
              0);
    const std::u16string wide(reinterpret_cast<const char16_t*>(out), size / 2);
    ASSERT_GE(wide.size(), 3u);
    EXPECT_EQ(wide.front(), u'a');
    EXPECT_NE(wide.find(u'b'), std::u16string::npos);
    EXPECT_NE(wide.find(u'\xFFFD'), std::u16string::npos);
    KernelFree(out);
    // An odd byte count of a formula is kept whole.
    const uint8_t formula[] = {'<', 'x', '>'};
    ASSERT_EQ(ClipGetDataFromBytes(kClipKindFormula, formula, 3, &out, &size, nullptr), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(out, formula, 3), 0);
    KernelFree(out);
}

TEST(ClipGetDataText, NothingUnknownAndNoMemoryGiveTheirCodes) {
    const uint8_t one[] = {'x'};
    // Non-null and nonzero starting values prove that a read of nothing resets both outputs
    // instead of leaving them alone.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 7;
    EXPECT_EQ(ClipGetDataFromBytes(kClipKindUnicode, one, 0, &out, &size, nullptr), 101);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
    // Kinds 4 and 0 are refused although there is a byte to read, with the same code as empty
    // input.
    EXPECT_EQ(ClipGetDataFromBytes(4, one, 1, &out, &size, nullptr), 101);
    EXPECT_EQ(ClipGetDataFromBytes(0, one, 1, &out, &size, nullptr), 101);
    // Declared before the guard, so it is destroyed after it and outlives the guard's use of its
    // record.
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    // Code 100 sets a failed allocation apart from the 101 of nothing to read, and the null output
    // leaves the caller nothing to free.
    for (int kind : {kClipKindUnicode, kClipKindNarrow, kClipKindFormula}) {
        EXPECT_EQ(ClipGetDataFromBytes(kind, one, 1, &out, &size, nullptr), 100) << kind;
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ClipboardTextPut, TheKernelsTextReachesThePutAsUtf16) {
    struct Case {
        std::string bytes;
        std::u16string put;
    };
    // In the last case the literal is split before 'b' because a hex escape would otherwise
    // swallow that letter as another digit. Its five bytes give five UTF-16 units.
    const Case cases[] = {
        {"Kružnica k", u"Kružnica k"},
        {"x\t1\r\ny\t2", u"x\t1\r\ny\t2"},
        // Each byte of a cut sequence and a stray byte become U+FFFD, as reading makes them: the
        // text is put, not dropped.
        {"a\xE2\x82"
         "b\xFF",
         u"a\uFFFD\uFFFDb\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::u16string seen;
        int calls = 0;
        EXPECT_TRUE(UiClipboardPutText(c.bytes.data(), uint32_t(c.bytes.size()),
                                       [&](const std::u16string& text) {
                                           seen = text;
                                           ++calls;
                                           return true;
                                       }));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, c.put);
    }
}

TEST(ClipboardTextPut, NoTextOrARefusedPutIsNotCountedAsPut) {
    int calls = 0;
    // Would accept any text, so the two false results below can only come from the refusal of a
    // null pointer or a zero length before the put is called.
    auto taking = [&](const std::u16string&) {
        ++calls;
        return true;
    };
    EXPECT_FALSE(UiClipboardPutText(nullptr, 5, taking));
    EXPECT_FALSE(UiClipboardPutText("abc", 0, taking));
    EXPECT_EQ(calls, 0);
    // Here the text does reach the put, once, and the put's own false comes back as the result.
    EXPECT_FALSE(UiClipboardPutText("abc", 3, [&](const std::u16string& text) {
        ++calls;
        EXPECT_EQ(text, u"abc");
        return false;
    }));
    EXPECT_EQ(calls, 1);
}
