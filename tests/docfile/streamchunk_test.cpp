// Chunked records: padding, reading into fixed buffers, and readers facing damaged lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "docfile/fileops.h"
#include "docfile/stream.h"
#include "kernel/heap.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using StreamChunks = StreamTest;

TEST_F(StreamChunks, PaddingDecidesTheBytesUsedAndThePaddedLength) {
    struct {
        uint32_t body;
        bool padding;
        uint32_t used;    // bytes the chunk occupies
        uint32_t padded;  // padded length the writer reports and the reader finds
    } const cases[] = {{0, true, 8, 0},  {5, true, 14, 6},  {6, true, 14, 6},
                       {0, false, 8, 0}, {5, false, 13, 5}, {6, false, 14, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "body " << c.body << " padding " << c.padding);
        const Bytes body = Filled(c.body);
        StreamHandle h;
        // Whether a stream pads depends on how it was opened: growable memory does, the null
        // counter does not.
        if (c.padding)
            ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        else
            ASSERT_EQ(StreamOpenNull(&h), 0);
        ASSERT_EQ(StreamWriteChunk(c.body, 1234, body.data(), h), 0);
        StreamSummary summary;
        ASSERT_EQ(StreamGetSummary(h, &summary), 0);
        // A chunk is 8 header bytes, the body, and a pad byte when the body is odd and the stream
        // pads. A body of 5 gives 8 + 5 + 1 = 14 with padding and 13 without.
        EXPECT_EQ(summary.size, c.used);
        EXPECT_EQ(summary.largestChunk, c.padded);
        uint32_t headerPadded = 99;
        // This header is written only for the length it reports. It follows the finished chunk, so
        // the stream ends up longer than c.used.
        ASSERT_EQ(StreamWriteChunkHeader(c.body, 1, &headerPadded, h), 0);
        EXPECT_EQ(headerPadded, c.padded);
        // The null counter keeps no bytes, so there is nothing to compare or to read back.
        if (!c.padding) {
            StreamRelease(h);
            continue;
        }
        uint32_t length;
        auto* bytes = static_cast<uint8_t*>(StreamCloseMemory(h, &length));
        ASSERT_NE(bytes, nullptr);
        // Only the first c.used bytes belong to the chunk under test; the extra header behind them
        // is left out.
        Bytes written(bytes, bytes + c.used);
        KernelFree(bytes);
        EXPECT_EQ(written, Chunk(1234, body)) << "true length stored, zero pad byte";

        StreamHandle r = OpenOver(written, true);
        uint32_t tag = 0, stored = 0, padded = 0;
        ASSERT_EQ(StreamReadChunkHeader(r, &tag, &stored, &padded), 0);
        EXPECT_EQ(tag, 1234u);
        // The header stores the true length, 5 for a body of 5, and the reader works out the
        // padded 6 itself from the stream's pad flag.
        EXPECT_EQ(stored, c.body);
        EXPECT_EQ(padded, c.padded);
        StreamRelease(r);
    }
}

TEST_F(StreamChunks, ReadChunkReportsShortAndLongAndStaysAtTheHeader) {
    const Bytes data = Concat(
        {Chunk(1, Filled(24, 1)), Chunk(2, Filled(12, 2)), Chunk(3, Filled(20, 3)), Chunk(4, {})});
    StreamHandle h = OpenOver(data);
    struct {
        uint32_t tag;
        uint32_t length;
        int result;
    } const cases[] = {{1, 24, kFileLongChunk}, {2, 12, kFileShortChunk}, {3, 20, 0}, {4, 0, 0}};
    // Against a buffer of 20, a body of 24 is long, 12 is short and 20 fits. An empty body counts
    // as a success and not as short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        uint32_t start = StreamSlotAt(h)->position;
        uint8_t buffer[20] = {};
        uint32_t tag = 77, length = 77;
        EXPECT_EQ(StreamReadChunk(h, &tag, &length, buffer, 20), c.result);
        const Bytes body = Filled(c.length, uint8_t(c.tag));
        // The bytes are delivered even when the result is not 0: the first 20 of a long chunk, all
        // 12 of a short one.
        size_t filled = std::min<size_t>(20, c.length);
        EXPECT_EQ(Bytes(buffer, buffer + filled), Bytes(body.begin(), body.begin() + filled));
        if (c.result) {
            EXPECT_EQ(tag, 77u) << "outputs untouched";
            EXPECT_EQ(length, 77u);
            EXPECT_EQ(StreamSlotAt(h)->position, start);
            void* again;
            // Since the position went back to the header, the chunk can be read again in full.
            // That this works also shows that the short and long results do not stick.
            ASSERT_EQ(StreamReadChunkScratch(h, &tag, &length, &again), 0) << "same chunk";
            EXPECT_EQ(Bytes(static_cast<uint8_t*>(again), static_cast<uint8_t*>(again) + length),
                      body);
        }
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(length, c.length);
    }
    // The 24 comes from the first chunk, the one that was too long for the buffer.
    EXPECT_EQ(StreamSlotAt(h)->largestChunk, 24u);
    EXPECT_EQ(StreamPeekChunkTag(h), 0u) << "none left";
    EXPECT_EQ(StreamTakeError(h), 0) << "the peek leaves no result";
    StreamRelease(h);
}

TEST_F(StreamChunks, ATruncatedBodyFailsBackAtTheHeader) {
    const Bytes whole = Chunk(9, Filled(10));
    // The header still promises 10 bytes but only 7 of them are left, so the failure comes after
    // the header has been read.
    const Bytes data(whole.begin(), whole.end() - 3);
    StreamHandle h = OpenOver(data);
    uint8_t buffer[10];
    uint32_t tag = 5;
    EXPECT_EQ(StreamReadChunk(h, &tag, nullptr, buffer, 10), kFileEndOfData);
    EXPECT_EQ(tag, 5u);
    EXPECT_EQ(StreamSlotAt(h)->position, 0u);
    // Unlike the short and long results, running out of data stays on the handle.
    EXPECT_EQ(StreamTakeError(h), kFileEndOfData);
    StreamRelease(h);
}

TEST_F(StreamChunks, PeekRestoresPositionAndNeverSticks) {
    const Bytes data = Concat({Chunk(700, Filled(3)), Bytes{1, 2, 3}});
    StreamHandle h = OpenOver(data);
    EXPECT_EQ(StreamPeekChunkTag(h), 700u);
    EXPECT_EQ(StreamPeekChunkLength(h), 3u);
    EXPECT_EQ(StreamSlotAt(h)->position, 0u);
    // One chunk counted from the current position takes 8 + 3 + 1 = 12 bytes, which leaves only
    // the three loose ones.
    ASSERT_EQ(StreamSkipChunks(h, 1, 1), 0);
    EXPECT_EQ(StreamPeekChunkTag(h), 0u) << "three bytes are no header";
    EXPECT_EQ(StreamSlotAt(h)->position, 12u);
    // A peek that finds no header must not block the calls after it, so its failure is not kept on
    // the handle.
    EXPECT_EQ(StreamTakeError(h), 0);
    StreamRelease(h);
}

// A read operation over a stream, returning its result; allocated blocks are freed by it.
struct ChunkReader {
    const char* name;
    bool wholeChunk;  // consumes a whole padded chunk, so it can walk a sequence
    std::function<int(StreamHandle)> read;
};

// The first five entries take the length from the header on their own. The last three peek at it,
// step over the header and pass it on, which checks the plain reads against a damaged length as
// well.
const ChunkReader kReaders[] = {
    {"header", false,
     [](StreamHandle h) { return StreamReadChunkHeader(h, nullptr, nullptr, nullptr); }},
    {"skip", true, [](StreamHandle h) { return StreamSkipChunks(h, 1, 1); }},
    {"scratch", true,
     [](StreamHandle h) {
         // The body lies in a scratch buffer that stays with the stream, so it is not freed here.
         void* body;
         return StreamReadChunkScratch(h, nullptr, nullptr, &body);
     }},
    {"chunk alloc", true,
     [](StreamHandle h) {
         // It starts as null so that the free below is harmless when the read fails without
         // setting it.
         void* block = nullptr;
         int rc = StreamReadChunkAlloc(h, nullptr, nullptr, &block);
         KernelFree(block);
         return rc;
     }},
    {"chunk into buffer", false,
     [](StreamHandle h) {
         // Chunks whose length is not 16 give short or long and leave the position at the header,
         // so this reader cannot walk a sequence.
         uint8_t buffer[16];
         return StreamReadChunk(h, nullptr, nullptr, buffer, sizeof buffer);
     }},
    {"length then alloc", false,
     [](StreamHandle h) {
         uint32_t length = StreamPeekChunkLength(h);
         // The peek put the position back at the header, so its 8 bytes still have to be stepped
         // over.
         if (int rc = StreamSeek(h, 8, 1)) return rc;
         void* block = nullptr;
         int rc = StreamReadAlloc(length, h, &block);
         KernelFree(block);
         return rc;
     }},
    {"length then scratch", false,
     [](StreamHandle h) {
         uint32_t length = StreamPeekChunkLength(h);
         if (int rc = StreamSeek(h, 8, 1)) return rc;
         void* buffer;
         return StreamReadToBuffer(length, h, &buffer);
     }},
    {"length then checked", false,
     [](StreamHandle h) {
         uint32_t length = StreamPeekChunkLength(h);
         if (int rc = StreamSeek(h, 8, 1)) return rc;
         void* buffer;
         return StreamReadToBufferChecked(h, length, &buffer);
     }},
};

TEST_F(StreamChunks, HugeLengthsGive25BeforeAnyAllocation) {
    const Bytes body = Filled(40);
    for (bool pad : {true, false}) {
        // The two largest values wrap in 32 bits once the header or pad is added: 0xFFFFFFFE + 8
        // becomes 6. The 41 is the smallest length that passes the 40 bytes present.
        for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFFEu, 41u}) {
            const Bytes data = Concat({Chunk(5, {}, length), body});
            for (const ChunkReader& reader : kReaders) {
                SCOPED_TRACE(testing::Message()
                             << reader.name << " length " << length << " pad " << pad);
                // The stream makes its copy before the fake allocator is installed, so the size
                // limit applies only to what the reader asks for.
                StreamHandle h = OpenOver(data, pad);
                FailingAllocator fake;
                {
                    RawAllocatorGuard guard(fake.Record());
                    fake.FailAbove(data.size());
                    EXPECT_EQ(reader.read(h), kFileEndOfData);
                    // The result alone would not show a reader that first tried to allocate the
                    // claimed length and only then failed. The count of refused requests does.
                    EXPECT_EQ(fake.failures(), 0) << "asked for more than the data";
                }
                EXPECT_LE(StreamSlotAt(h)->position, data.size());
                StreamRelease(h);
            }
        }
    }
}

TEST_F(StreamChunks, EveryTruncationOfARecordSequenceEndsIn25) {
    const Bytes full = Concat({Chunk(1000, Filled(7)), Chunk(1001, {}), Chunk(1002, Filled(300)),
                               Chunk(1003, Filled(1))});
    // The ends add up as 8 + 7 + 1 = 16, then 8 for the empty chunk, 8 + 300 for the even one, and
    // 8 + 1 + 1 for the last.
    const size_t ends[] = {16, 24, 332, 342};  // where each chunk ends, pad included
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        const Bytes data(full.begin(), full.begin() + cut);
        // A chunk counts only when its pad byte is present too. A cut at 15 gives none, a cut at
        // 16 gives one.
        const size_t whole =
            std::count_if(std::begin(ends), std::end(ends), [&](size_t e) { return e <= cut; });
        for (const ChunkReader& reader : kReaders) {
            if (!reader.wholeChunk) continue;
            SCOPED_TRACE(testing::Message() << reader.name << " cut " << cut);
            StreamHandle h = OpenOver(data);
            FailingAllocator fake;
            size_t got = 0;
            int rc;
            {
                RawAllocatorGuard guard(fake.Record());
                // The floor of 256 leaves room for small requests that exceed a very short cut but
                // do not come from a chunk length.
                fake.FailAbove(std::max<size_t>(cut, 256));
                while ((rc = reader.read(h)) == 0 && got < 10) ++got;
                EXPECT_EQ(fake.failures(), 0);
            }
            // This holds for the uncut data as well: after the fourth chunk the reader finds no
            // further header.
            EXPECT_EQ(rc, kFileEndOfData);
            EXPECT_EQ(got, whole);
            EXPECT_LE(StreamSlotAt(h)->position, cut);
            StreamRelease(h);
        }
    }
}

TEST_F(StreamChunks, SkipChunksFromTheStartOrHere) {
    const Bytes data = Concat({Chunk(1, Filled(3)), Chunk(2, Filled(4)), Chunk(3, {})});
    StreamHandle h = OpenOver(data);
    // With a last argument of 0 the count begins at the start of the stream, with 1 at the current
    // position.
    ASSERT_EQ(StreamSkipChunks(h, 2, 0), 0);
    EXPECT_EQ(StreamPeekChunkTag(h), 3u);
    ASSERT_EQ(StreamSkipChunks(h, 1, 0), 0) << "from 0 again";
    EXPECT_EQ(StreamPeekChunkTag(h), 2u);
    // The position is at chunk 2 and only two chunks are left, so the third skip runs out of data.
    EXPECT_EQ(StreamSkipChunks(h, 3, 1), kFileEndOfData);
    StreamRelease(h);
}

TEST_F(StreamChunks, AFailedChunkWriteLeavesStreamAtTheChunkStart) {
    uint8_t buffer[24] = {};
    StreamHandle h;
    ASSERT_EQ(StreamOpenBuffer(buffer, sizeof buffer, 1, &h), 0);
    // This chunk takes 8 + 3 + 1 = 12 bytes, half of the buffer.
    ASSERT_EQ(StreamWriteChunk(3, 10, "abc", h), 0);
    EXPECT_EQ(StreamWriteChunk(9, 11, "123456789", h), kFileBufferFull) << "the pad byte is 25th";
    // The second chunk needs 8 + 9 + 1 = 18 bytes and 12 are free. Its header alone would fit, but
    // position and size return to 12, so no half-written chunk counts as data.
    EXPECT_EQ(StreamSlotAt(h)->position, 12u);
    EXPECT_EQ(StreamSlotAt(h)->size, 12u);
    // The largest chunk is still the padded 4 of the first one; the failed 10 is not recorded.
    EXPECT_EQ(StreamSlotAt(h)->largestChunk, 4u);
    StreamRelease(h);
}

TEST_F(StreamChunks, RunExtractCopiesFromStartTagThroughEndTag) {
    // The run is 14 + 10 + 10 = 34 bytes long, and the chunk tagged 1000 in its middle must be
    // copied along with both ends.
    const Bytes run =
        Concat({Chunk(900, Filled(5)), Chunk(1000, Filled(2)), Chunk(901, Filled(1))});
    const Bytes trailing = Concat({run, Chunk(1, Filled(4))});
    struct {
        const char* name;
        Bytes data;
        uint32_t span;
        int result;
        size_t length;
    } const cases[] = {
        {"found", trailing, uint32_t(trailing.size()), 0, run.size()},
        {"start tag wrong", Concat({Chunk(1000, {}), run}), 8, kFileBadRecord, 0},
        {"header past the span", run, 20, kFileBadRecord, 0},
        {"body past the span", run, 32, kFileBadRecord, 0},
        {"no end tag", Concat({Chunk(902, Filled(3)), Chunk(5, {})}), 20, kFileBadRecord, 0},
        {"length wraps", Concat({Chunk(900, {}, 0xFFFFFFFF), run}), 40, kFileBadRecord, 0},
        {"empty span", run, 0, kFileBadRecord, 0},
    };
    // Two spans cut the run inside a chunk. At 20 the second header, bytes 14 to 22, sticks out.
    // At 32 the third header just fits but its body does not. In the wrapping case the stored
    // length must not overflow into a small offset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with values that no result uses, so a failure has to set them to null
        // and 0 itself.
        void* block = reinterpret_cast<void*>(1);
        uint32_t length = 7;
        EXPECT_EQ(ChunkRunExtract(c.data.data(), c.span, 902, 900, 901, 903, &block, &length),
                  c.result);
        EXPECT_EQ(length, c.length);
        if (c.result == 0) {
            ASSERT_NE(block, nullptr);
            auto* b = static_cast<uint8_t*>(block);
            EXPECT_EQ(Bytes(b, b + length), run);
        } else {
            EXPECT_EQ(block, nullptr);
        }
        // On failure there is no block to free, so null is passed instead.
        KernelFree(c.result == 0 ? block : nullptr);
    }
}

TEST_F(StreamChunks, CopyNextMovesAStringAndPointsPastIt) {
    char16_t buffer[16] = u"xxxxxxxxxxxxxxx";
    // The result points past the terminator, 2 + 1 units on, so strings can be packed one after
    // another.
    char16_t* next = WStrCopyNext(buffer, u"ab");
    EXPECT_EQ(next, buffer + 3);
    // An empty string still takes one unit for its terminator.
    next = WStrCopyNext(next, u"");
    EXPECT_EQ(next, buffer + 4);
    // The x after the second terminator shows that nothing beyond it was written.
    EXPECT_EQ(std::u16string(buffer, buffer + 5), std::u16string(u"ab\0\0x", 5));
    // The source begins one unit after the target, so the copy has to cope with overlap. The "ab"
    // at the start becomes "b".
    WStrCopyNext(buffer, buffer + 1);  // overlapping move
    EXPECT_EQ(std::u16string(buffer), u"b");
}

}  // namespace
