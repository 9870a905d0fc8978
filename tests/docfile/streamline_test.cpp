// The line reader: line breaks of every kind, a last line without a break, UTF-8 decoding and the
// length limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docfile/fileops.h"
#include "docfile/stream.h"
#include "kernel/heap.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using StreamLines = StreamTest;

// Every line the reader delivers, then the result that ended the reading.
std::pair<std::vector<std::u16string>, int> ReadAll(const std::string& text) {
    StreamHandle h = OpenOver(Bytes(text.begin(), text.end()));
    std::vector<std::u16string> lines;
    int rc;
    char16_t* line = nullptr;
    // The limit of 20 lines stops the loop if the reader goes on returning 0; the longest case
    // below has three lines.
    while ((rc = StreamReadLine(h, &line)) == 0 && lines.size() < 20) {
        lines.emplace_back(line);
        KernelFree(line);
    }
    // After a delivered line the pointer still holds the freed address, so null here means that
    // the failing read cleared its output itself.
    EXPECT_EQ(line, nullptr) << "no line handed out with a failure";
    StreamRelease(h);
    return {lines, rc};
}

TEST_F(StreamLines, EveryBreakEndsALineAndTheLastLineIsDelivered) {
    using L = std::vector<std::u16string>;
    struct {
        const char* name;
        std::string text;
        L lines;
    } const cases[] = {
        {"CR LF, lone CR, LF", "a\r\nb\rc\n", L{u"a", u"b", u"c"}},
        {"last line without a break", "x", L{u"x"}},
        {"empty", "", L{}},
        {"final CR", "a\r", L{u"a"}},
        {"empty lines", "\n\r\n\r", L{u"", u"", u""}},
        {"CR CR", "a\r\rb", L{u"a", u"", u"b"}},
        {"URL at the end", "[InternetShortcut]\r\nURL=http://x/y",
         L{u"[InternetShortcut]", u"URL=http://x/y"}},
        {"UTF-8",
         "\xC5\xBE"
         "aba\n\xF0\x9F\x98\x80",
         L{u"\u017Eaba", u"\U0001F600"}},
        {"invalid UTF-8",
         "a\xFF"
         "b\n\xC5",
         L{u"a\uFFFDb", u"\uFFFD"}},
    };
    // A break closes the line before it and opens no new one: "\n\r\n\r" is LF, CR LF and CR,
    // hence three empty lines, while "a\r" gives just "a". A stray 0xFF and a sequence cut off at
    // the end of the data both become U+FFFD.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [lines, rc] = ReadAll(c.text);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(rc, kFileEndOfData);
    }
}

TEST_F(StreamLines, ALineOverOneMebibyteGives39AndLeaksNothing) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    for (size_t length : {size_t(1) << 20, (size_t(1) << 20) + 1}) {
        std::string text(length, 'q');
        // The text after the long line gives the second read something it could deliver, so its
        // repeated failure shows that the stream stays failed.
        text += "\nnext\n";
        StreamHandle h = OpenOver(Bytes(text.begin(), text.end()));
        char16_t* line = nullptr;
        int rc = StreamReadLine(h, &line);
        if (length == size_t(1) << 20) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(std::char_traits<char16_t>::length(line), length);
            KernelFree(line);
        } else {
            EXPECT_EQ(rc, kFileBadRecord);
            EXPECT_EQ(line, nullptr);
            EXPECT_EQ(StreamReadLine(h, &line), kFileBadRecord) << "sticky";
        }
        StreamRelease(h);
    }
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(StreamLines, OutOfMemoryGives100WithNoLine) {
    const std::string text = std::string(3000, 'w') + "\n";
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    for (long n = 0;; ++n) {
        StreamHandle h = OpenOver(Bytes(text.begin(), text.end()));
        // The failures start once the stream is open, so they hit the read alone. A growing n
        // moves the first failure further along until the read gets through.
        fake.FailFrom(n);
        char16_t* line = nullptr;
        int rc = StreamReadLine(h, &line);
        fake.SucceedAlways();
        // The stream is released before anything is checked: a delivered line has to outlive it,
        // and after a failed read no block may remain.
        StreamRelease(h);
        if (rc == 0) {
            EXPECT_EQ(std::char_traits<char16_t>::length(line), 3000u);
            KernelFree(line);
            break;
        }
        EXPECT_EQ(rc, kFileOutOfMemory);
        EXPECT_EQ(line, nullptr);
        EXPECT_EQ(fake.liveBlocks(), 0u);
        ASSERT_LT(n, 10);
    }
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

}  // namespace
