// Byte sinks and typed streams: byte order, array writes, the counts of each sink, the limiting
// sink's limit and drain, and the halving allocation.
#include "docfile/sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "docfile/fileops.h"
#include "kernel/heap.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/file_fault.h"

namespace {

using ByteSinks = StreamTest;

// A sink over a byte vector that records the size of every write and can be made to fail.
class RecordingSink : public tvk_CSink {
  public:
    // The bytes given here are what Read hands out. Write appends to the same vector, so written
    // bytes become readable after them.
    explicit RecordingSink(Bytes data = {}) : data(std::move(data)) {}
    int32_t ReadableCount() override { return int32_t(data.size() - at); }
    int32_t WritableCount() override { return kSinkUnlimited; }
    // Both checks come before the copy, so a read that throws leaves `at` unchanged. The tests
    // rely on this when they use `at` to measure how much was taken from the sink.
    void Read(void* buffer, int32_t count) override {
        if (failReads) throw DvnErrTag(kFileOtherError);
        if (size_t(count) > data.size() - at) throw DvnErrTag(kFileEndOfData);
        std::memcpy(buffer, data.data() + at, size_t(count));
        at += size_t(count);
    }
    // Logs the size of each call before appending, so a test can tell one large write from several
    // small ones that produce the same bytes.
    int32_t Write(const void* buffer, int32_t count) override {
        writes.push_back(count);
        auto* b = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), b, b + count);
        return kSinkUnlimited;
    }
    Bytes data;
    size_t at = 0;
    std::vector<int32_t> writes;
    bool failReads = false;
};

TEST_F(ByteSinks, ValuesAreBigEndianUnlessTheFlagIsClear) {
    // Each row gives one write and the bytes expected with the flag set and clear. The plain
    // column is the value in little-endian order; raw bytes are the same in both, as they have no
    // order to swap.
    struct {
        const char* name;
        std::function<void(tvk_CWriteStream&)> write;
        Bytes swapped;
        Bytes plain;
    } const cases[] = {
        {"32-bit 2", [](tvk_CWriteStream& s) { s.WriteU32(2); }, {0, 0, 0, 2}, {2, 0, 0, 0}},
        {"16-bit 0x1234",
         [](tvk_CWriteStream& s) { s.WriteU16(0x1234); },
         {0x12, 0x34},
         {0x34, 0x12}},
        {"signed -2",
         [](tvk_CWriteStream& s) { s.WriteS32(-2); },
         {0xFF, 0xFF, 0xFF, 0xFE},
         {0xFE, 0xFF, 0xFF, 0xFF}},
        {"float 1.5",
         [](tvk_CWriteStream& s) { s.WriteFloat(1.5f); },
         {0x3F, 0xC0, 0, 0},
         {0, 0, 0xC0, 0x3F}},
        {"double -2.5",
         [](tvk_CWriteStream& s) { s.WriteDouble(-2.5); },
         {0xC0, 0x04, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {"raw bytes",
         [](tvk_CWriteStream& s) { s.WriteRaw("\x01\x02\x03", 3); },
         {1, 2, 3},
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        for (bool swap : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << " swap " << swap);
            StreamHandle h;
            ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
            {
                // The sink and the stream live only in this block, so both are gone before the
                // handle is closed.
                tvk_charade_CSink sink(h);
                tvk_CWriteStream out(&sink);
                EXPECT_TRUE(out.SwapsBytes()) << "swapping by default";
                out.swap = swap;
                c.write(out);
            }
            uint32_t length;
            // Closing hands the buffer and its length to the caller, which is why the test frees
            // it with KernelFree.
            auto* bytes = static_cast<uint8_t*>(StreamCloseMemory(h, &length));
            EXPECT_EQ(Bytes(bytes, bytes + length), swap ? c.swapped : c.plain);
            KernelFree(bytes);
        }
    }
    // And back.
    StreamHandle h = OpenOver({0x3F, 0xC0, 0, 0, 0xC0, 0x04, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 0x80});
    // The handle holds 15 bytes: 4 for the float, 8 for the double, 2 for -2 and 1 for -128.
    // Nothing is left for the ReadU8 that follows, so it throws.
    tvk_charade_CSink sink(h);
    tvk_CReadStream in(&sink);
    EXPECT_EQ(in.ReadFloat(), 1.5f);
    EXPECT_EQ(in.ReadDouble(), -2.5);
    EXPECT_EQ(in.ReadS16(), -2);
    EXPECT_EQ(in.ReadS8(), -128);
    EXPECT_THROW(in.ReadU8(), DvnErrTag);
    EXPECT_FALSE(sink.CanRead());
    StreamRelease(h);
}

TEST_F(ByteSinks, SwappedArraysAreWrittenElementByElementAndReadInPlace) {
    RecordingSink sink;
    tvk_CWriteStream out(&sink);
    const uint16_t values[3] = {1, 2, 0x0304};
    out.Write16Array(values, 3);
    // With swapping on, each element goes out in its own 2-byte write, which lets the const source
    // array stay untouched.
    EXPECT_EQ(sink.writes, (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ(values[2], 0x0304) << "the caller's array is unchanged";
    EXPECT_EQ(sink.data, (Bytes{0, 1, 0, 2, 3, 4}));
    const double doubles[2] = {1.0, 2.0};
    out.swap = 0;
    sink.writes.clear();
    out.WriteDoubleArray(doubles, 2);
    EXPECT_EQ(sink.writes, (std::vector<int32_t>{16})) << "one write without swapping";

    RecordingSink source({0, 1, 0, 2, 3, 4, 0, 0, 0, 7});
    tvk_CReadStream in(&source);
    uint16_t got[3] = {};
    // Takes the first 6 of the 10 source bytes; the last 4 are left for the 32-bit 7 read below.
    in.Read16Array(got, 3);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[2], 0x0304);
    int32_t one;
    in.Read32Array(&one, 1);
    EXPECT_EQ(one, 7);
}

TEST_F(ByteSinks, TheHandleSinkCountsAndNeverLimitsWrites) {
    StreamHandle h;
    ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
    tvk_charade_CSink sink(h);
    tvk_CWriteStream out(&sink);
    for (int i = 0; i < 1000; ++i) out.WriteU32(uint32_t(i));
    EXPECT_EQ(sink.WritableCount(), kSinkUnlimited);
    EXPECT_TRUE(sink.CanWrite());
    EXPECT_EQ(sink.Length(), 4000);
    EXPECT_EQ(sink.Position(), 4000);
    EXPECT_EQ(sink.ReadableCount(), 0);
    EXPECT_EQ(sink.Rewind(), 4000);
    // Position 3990 of 4000 leaves 10 bytes. Skipping 6 lands on the last 4, which hold 999, the
    // final value of the loop.
    sink.SetPosition(3990);
    EXPECT_EQ(sink.ReadableCount(), 10);
    tvk_CReadStream in(&sink);
    in.Skip(6);
    EXPECT_EQ(in.ReadU32(), 999u);
    EXPECT_EQ(sink.ReadableCount(), 0);
    EXPECT_THROW(sink.SetPosition(5000), DvnErrTag);
    StreamRelease(h);
}

TEST_F(ByteSinks, CountsBeyond2GiBAreHeldAtTheLargestInt32) {
    StreamHandle h;
    ASSERT_EQ(StreamOpenNull(&h), 0);
    // Two bytes written at 0x7FFFFFFF end at 0x80000001, a size that would turn negative in an
    // int32_t. The seek back to 0 makes the readable count as large as the length.
    ASSERT_EQ(StreamSeek(h, 0x7FFFFFFF, 0), 0);
    ASSERT_EQ(StreamWrite(2, "ab", h), 0);  // size 0x80000001
    ASSERT_EQ(StreamSeek(h, 0, 0), 0);
    tvk_charade_CSink sink(h);
    EXPECT_EQ(sink.ReadableCount(), kSinkUnlimited);
    EXPECT_EQ(sink.Length(), kSinkUnlimited);
    StreamRelease(h);
}

TEST_F(ByteSinks, TheLimitingSinkStopsAtItsLimitAndDrainsTheRest) {
    RecordingSink inner(Filled(20));
    {
        tvk_CLimitingReadSink limited(&inner, 10);
        EXPECT_EQ(limited.ReadableCount(), 10);
        EXPECT_EQ(limited.WritableCount(), 0);
        uint8_t buffer[12] = {};
        // The inner sink still has 20 bytes, so the exception comes from the limit alone. The ten
        // bytes within the limit are delivered before it is thrown.
        try {
            limited.Read(buffer, 12);
            ADD_FAILURE() << "no underflow";
        } catch (const std::underflow_error& e) {
            EXPECT_STREQ(e.what(), "tvk_CLimitingReadSink - underflow");
        }
        EXPECT_EQ(inner.at, 10u) << "the ten allowed bytes were read";
        const Bytes all = Filled(20);
        EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(all.begin(), all.begin() + 10));
        // A read of zero bytes is no underflow, even with the limit used up.
        EXPECT_NO_THROW(limited.Read(buffer, 0));
        EXPECT_EQ(limited.ReadableCount(), 0);
        try {
            limited.Write("x", 1);
            ADD_FAILURE() << "no overflow";
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "tvk_CLimitingReadSink - overflow");
        }
    }
    // The whole limit had been read, so destroying the limiting sink drained nothing more.
    EXPECT_EQ(inner.at, 10u);
    {
        // Starts at inner position 10. Two bytes are read here and the destructor takes the other
        // four of the limit, which gives 16.
        tvk_CLimitingReadSink limited(&inner, 6);
        uint8_t two[2];
        limited.Read(two, 2);
    }
    EXPECT_EQ(inner.at, 16u) << "the drain read the 4 bytes left";
}

TEST_F(ByteSinks, ALimitingSinkOverAFailingSinkIsDestroyedQuietly) {
    RecordingSink inner(Filled(20));
    {
        tvk_CLimitingReadSink limited(&inner, 8);
        // Set with all 8 bytes still unread, so the destructor has to attempt a drain. An
        // exception leaving a destructor would normally end the process, so it must be swallowed
        // there.
        inner.failReads = true;
    }  // the drain's read throws; the process goes on
    EXPECT_EQ(inner.at, 0u);
}

TEST_F(ByteSinks, TheFileSinkMapsEndOfFileAndErrors) {
    TempDir dir;
    std::string path = dir / "sink.bin";
    // "w+b" creates an empty file open for both writing and reading, as one sink does both below.
    FILE* file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        tvk_COS_FileSink sink(file);
        tvk_CWriteStream out(&sink);
        out.WriteU32(0xA1B2C3D4);
        EXPECT_EQ(sink.WritableCount(), kSinkUnlimited);
        EXPECT_EQ(sink.Length(), 4);
        // From position 1 the bytes B2 C3 D4 remain. The first ReadU16 takes B2 C3, and the second
        // wants two bytes where only D4 is left.
        sink.SetPosition(1);
        EXPECT_EQ(sink.ReadableCount(), 3);
        tvk_CReadStream in(&sink);
        EXPECT_EQ(in.ReadU16(), 0xB2C3);
        try {
            in.ReadU16();
            ADD_FAILURE() << "read past the end";
        } catch (DvnErrTag code) {
            EXPECT_EQ(code, kFileEndOfData);
        }
        // The failed read has used up the single byte that was left.
        EXPECT_EQ(sink.ReadableCount(), 0);
        // Makes a file write fail with ENOSPC, which must reach the caller as kFileDiskFull and
        // leave CanWrite false.
        FileFaultGuard fault(plat::FileOp::Write, 1, ENOSPC);
        try {
            out.WriteU8(1);
            ADD_FAILURE() << "write did not fail";
        } catch (DvnErrTag code) {
            EXPECT_EQ(code, kFileDiskFull);
        }
        EXPECT_FALSE(sink.CanWrite());
    }
    std::fclose(file);
}

TEST_F(ByteSinks, AllocHalvingHalvesUntilItFitsOrReachesTheMinimum) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // In the second row 1000 and 500 are refused and 250 fits under 300, so three requests are
    // made. In the third, half of 1000 is below the minimum of 600, so one request ends it. A size
    // of 0 makes no request.
    struct {
        int32_t size;
        int32_t minimum;
        size_t failAbove;  // SIZE_MAX: never fits
        int32_t obtained;
        long attempts;
    } const cases[] = {
        {1000, 1, SIZE_MAX, 0, 10},  // 1000, 500, ..., 1, then 0 ends it
        {1000, 1, 300, 250, 3},     {1000, 600, SIZE_MAX, 0, 1},
        {64, 64, 100, 64, 1},       {0, 0, SIZE_MAX, 0, 0},
    };
    for (const auto& c : cases) {
        // Nothing is larger than SIZE_MAX, so passing it to FailAbove would refuse nothing; the
        // marker needs its own call.
        if (c.failAbove == SIZE_MAX)
            fake.FailAlways();
        else
            fake.FailAbove(c.failAbove);
        int32_t size = c.size;
        // The size goes in as the wanted amount and comes back as the amount obtained, 0 on
        // failure.
        void* block = AllocHalving(&size, c.minimum);
        EXPECT_EQ(size, c.obtained) << c.size << " min " << c.minimum;
        EXPECT_EQ(block != nullptr, c.obtained > 0);
        // Compared with the attempts of this row alone, so the request count has to start again
        // for each case.
        EXPECT_EQ(fake.requests(), c.attempts);
        KernelFree(block);
    }
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(ByteSinks, GlobalBlocksCopyDeeplyAndResize) {
    // Taken before any block exists, so the last check compares against this count and not against
    // zero.
    long live = plat::GlobalLiveBlocks();
    {
        GlobalBlock a(GlobalAlloc(GMEM_FIXED, 4));
        std::memcpy(GlobalLock(a.Get()), "abcd", 4);
        // The copy must own a block of its own, since both objects free theirs at the end of the
        // scope.
        GlobalBlock b(a);
        EXPECT_NE(b.Get(), a.Get());
        EXPECT_EQ(std::memcmp(GlobalLock(b.Get()), "abcd", 4), 0);
        b = b;
        EXPECT_EQ(std::memcmp(GlobalLock(b.Get()), "abcd", 4), 0) << "self-assignment keeps it";
        // Growing from 4 to 8 bytes keeps "abcd" and fills the new bytes with zeros.
        GlobalBlockResize(&b, 8);
        EXPECT_EQ(GlobalSize(b.Get()), 8u);
        EXPECT_EQ(std::memcmp(GlobalLock(b.Get()), "abcd\0\0\0\0", 8), 0);
        GlobalBlock empty;
        // Resizing an object that holds no block allocates one.
        GlobalBlockResize(&empty, 3);
        EXPECT_EQ(GlobalSize(empty.Get()), 3u);
        EXPECT_THROW(GlobalBlockLock(nullptr), tvk_XPlatformError);
        // Release gives up ownership, so the test frees the handle itself; otherwise the final
        // count would be one too high.
        HGLOBAL released = empty.Release();
        EXPECT_EQ(empty.Get(), nullptr);
        GlobalFree(released);
    }
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
}

}  // namespace
