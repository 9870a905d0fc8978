// Stream handles over the four kinds of storage, sticky results, and growable memory streams.
#include "docfile/stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "docfile/fileops.h"
#include "kernel/heap.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/file_fault.h"

namespace {

using StreamHandles = StreamTest;
using StreamMemory = StreamTest;

// A null stream stores nothing, so the table tests can open hundreds of handles without allocating
// data blocks.
StreamHandle OpenNull() {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenNull(&h), 0);
    return h;
}

TEST_F(StreamHandles, LowestFreeNumbersAreReusedInAnyOrderAndZeroNeverComes) {
    std::vector<StreamHandle> h;
    for (int i = 0; i < 6; ++i) h.push_back(OpenNull());
    EXPECT_EQ(h, (std::vector<StreamHandle>{1, 2, 3, 4, 5, 6}));
    // The three are released out of order, yet the next opens give 2, 4 and 5. Number 7 comes only
    // once no hole is left below it.
    StreamRelease(5);
    StreamRelease(2);
    StreamRelease(4);
    EXPECT_EQ(OpenNull(), 2);
    EXPECT_EQ(OpenNull(), 4);
    EXPECT_EQ(OpenNull(), 5);
    EXPECT_EQ(OpenNull(), 7);
    StreamRelease(1);
    EXPECT_EQ(OpenNull(), 1);
    for (StreamHandle x = 1; x <= 7; ++x) StreamRelease(x);
    EXPECT_EQ(OpenNull(), 1);
    StreamRelease(1);
    // Number 0 is what a failed open hands back, so looking it up must find no slot.
    EXPECT_EQ(StreamSlotAt(0), nullptr);
}

TEST_F(StreamHandles, AFullTableGivesNoHandleAndOpensReport100) {
    for (int i = 1; i <= kStreamMaxHandle; ++i) ASSERT_EQ(OpenNull(), i);
    // The odd start value shows that a failed open writes its output: 77 has to become 0.
    StreamHandle h = 77;
    EXPECT_EQ(StreamOpenNull(&h), kFileOutOfMemory);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), kFileOutOfMemory);
    // The allocator underneath has no result code to return, so 0 alone tells a caller that the
    // table is full.
    EXPECT_EQ(StreamAllocHandle(), 0);
    // One hole in the middle of a full table is enough for the next open, and it has to be found
    // at exactly that number.
    StreamRelease(300);
    EXPECT_EQ(OpenNull(), 300);
    for (int i = 1; i <= kStreamMaxHandle; ++i) StreamRelease(StreamHandle(i));
}

// Each kind opened empty: write, tell, size, read back, seek, read past the end, close.
struct KindCase {
    const char* name;
    uint32_t kind;
    bool storesBytes;  // reads return what was written
    int readPastEnd;   // result of reading past the data
};

TEST_F(StreamHandles, EveryKindWritesReadsSeeksAndCloses) {
    TempDir dir;
    uint8_t buffer[64];
    const KindCase cases[] = {
        {"file", kStreamFile, true, kFileEndOfData},
        {"memory", kStreamMemory, true, kFileEndOfData},
        {"caller buffer", kStreamBuffer, true, kFileEndOfData},
        {"null counter", kStreamNull, false, 0},
    };
    // Every kind is brought to the same state, six bytes long with the position at 6, so that one
    // list of checks serves all four.
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path = Wide(dir / "kind.bin");
        StreamHandle h = 0;
        // The file is written and closed through one handle and reopened for reading through
        // another. The seek to 6 then puts it where the other kinds stand after their write.
        if (c.kind == kStreamFile) {
            StreamHandle w;
            ASSERT_EQ(StreamOpenWrite(&w, path.c_str()), 0);
            ASSERT_EQ(StreamWrite(6, "abcdef", w), 0);
            ASSERT_EQ(StreamCloseFile(w, nullptr), 0);
            ASSERT_EQ(StreamOpenRead(&h, path.c_str()), 0);
            ASSERT_EQ(StreamSeek(h, 6, 0), 0);
        } else {
            int rc = c.kind == kStreamMemory   ? StreamOpenMemory(0, 1, &h)
                     : c.kind == kStreamBuffer ? StreamOpenBuffer(buffer, 64, 1, &h)
                                               : StreamOpenNull(&h);
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(StreamWrite(6, "abcdef", h), 0);
        }
        ASSERT_NE(h, 0);
        // Both start at 99 so that an output left unset cannot pass for 6.
        uint32_t pos = 99, size = 99;
        EXPECT_EQ(StreamTell(h, &pos), 0);
        EXPECT_EQ(pos, 6u);
        EXPECT_EQ(StreamGetSize(h, &size), 0);
        EXPECT_EQ(size, 6u);

        char got[8] = "-------";
        // The moves are 6 back to 0, three bytes read to 3, one skipped to 4, two read to 6. That
        // leaves "abc" and "ef" side by side in got, while the null counter moves the same way but
        // leaves the dashes alone.
        EXPECT_EQ(StreamSeek(h, -6, 1), 0);
        EXPECT_EQ(StreamRead(3, got, h), 0);
        EXPECT_EQ(StreamSeek(h, 1, 1), 0);
        EXPECT_EQ(StreamRead(2, got + 3, h), 0);
        EXPECT_EQ(std::string(got, 5), c.storesBytes ? "abcef" : "-----");
        EXPECT_EQ(StreamTell(h, &pos), 0);
        EXPECT_EQ(pos, 6u);
        // At position 6 of 6 the storing kinds give 25, which then sticks. The null counter has no
        // data to run out of and reports success.
        EXPECT_EQ(StreamRead(1, got, h), c.readPastEnd);
        // Mode 2 counts from the end and lifts the sticky 25. Without it the next read would be
        // refused although two bytes are there.
        EXPECT_EQ(StreamSeek(h, -2, 2), 0);
        EXPECT_EQ(StreamRead(2, got, h), 0);
        // Position 6 would still be allowed, since a seek may land exactly on the size. This
        // failure also leaves the sticky 25 that the file branch expects to find at its close.
        EXPECT_EQ(StreamSeek(h, 7, 0), kFileEndOfData) << "beyond the size";

        if (c.kind == kStreamFile) {
            StreamSummary summary{};
            EXPECT_EQ(StreamCloseFile(h, &summary), 0) << "a sticky 25 closes as success";
            EXPECT_EQ(summary.sticky, kFileEndOfData);
            EXPECT_EQ(summary.size, 6u);
        } else {
            // An absolute seek lifts the 25 left by the failed seek, so the next result comes from
            // the close itself.
            EXPECT_EQ(StreamSeek(h, 0, 0), 0);
            EXPECT_EQ(StreamCloseFile(h, nullptr), kFileNotAFile);
            EXPECT_NE(StreamSlotAt(h), nullptr) << "not closed";
            // The refused close leaves its result on the handle, so even a write that would
            // otherwise work is turned away.
            EXPECT_EQ(StreamWrite(1, "x", h), kFileNotAFile);
            uint32_t length = 0;
            // The caller owns the returned block and must free it with KernelFree. For the
            // caller's buffer it cannot be the buffer itself, which lies on this test's stack.
            void* block = StreamCloseMemory(h, &length);
            ASSERT_NE(block, nullptr) << "a sticky 34 counts as no error";
            EXPECT_EQ(length, 6u);
            if (c.storesBytes) {
                EXPECT_EQ(std::memcmp(block, "abcdef", 6), 0);
            }
            KernelFree(block);
            // Closing gives up the handle only for growable memory. The other two kinds stay open
            // and have to be released separately, or the fixture's teardown would count them.
            if (c.kind != kStreamMemory) {
                EXPECT_NE(StreamSlotAt(h), nullptr);
                StreamRelease(h);
            }
        }
        EXPECT_EQ(StreamSlotAt(h), nullptr);
    }
}

TEST_F(StreamHandles, TakeErrorReadsAndClearsOnlyNotAFile) {
    StreamHandle h;
    ASSERT_EQ(StreamOpenMemory(16, 1, &h), 0);
    EXPECT_EQ(StreamCloseFile(h, nullptr), kFileNotAFile);
    // The call returns 0 for a not-a-file result and removes it, which the write after it proves
    // by succeeding.
    EXPECT_EQ(StreamTakeError(h), 0);
    EXPECT_EQ(StreamWrite(1, "x", h), 0) << "cleared";
    uint8_t b;
    // The write left the position at 1 with a size of 1, so one more byte lies past the end.
    EXPECT_EQ(StreamRead(1, &b, h), kFileEndOfData);
    EXPECT_EQ(StreamTakeError(h), kFileEndOfData);
    EXPECT_EQ(StreamTakeError(h), kFileEndOfData) << "other results stay";
    StreamRelease(h);
    // A released number is reported as a bad handle rather than as a stream without errors.
    EXPECT_EQ(StreamTakeError(h), kFileBadHandle);
}

TEST_F(StreamHandles, AFullCallerBufferGives35AndKeepsThePosition) {
    uint8_t buffer[8] = {};
    StreamHandle h;
    ASSERT_EQ(StreamOpenBuffer(buffer, 8, 1, &h), 0);
    ASSERT_EQ(StreamWrite(5, "12345", h), 0);
    // 5 + 4 is 9, one more than the capacity of 8. The write is refused whole instead of storing
    // the three bytes that would fit.
    EXPECT_EQ(StreamWrite(4, "6789", h), kFileBufferFull);
    EXPECT_EQ(StreamSlotAt(h)->position, 5u);
    EXPECT_EQ(StreamSlotAt(h)->size, 5u);
    EXPECT_EQ(buffer[5], 0) << "nothing written past the capacity check";
    // One byte would fit at position 5, so this refusal can only come from the earlier result.
    EXPECT_EQ(StreamWrite(1, "x", h), kFileBufferFull) << "sticky";
    StreamRelease(h);
}

TEST_F(StreamHandles, Sticky25SurvivesReadsAndRelativeSeeksUntilAnAbsoluteSeek) {
    StreamHandle h = OpenOver(Filled(10));
    uint8_t got[16];
    // Eleven bytes are asked of ten. Nothing is consumed, not even the ten that exist.
    ASSERT_EQ(StreamRead(11, got, h), kFileEndOfData);
    EXPECT_EQ(StreamSlotAt(h)->position, 0u) << "a failed read moves nothing";
    // A one-byte read at position 0 lies within the data, so the 25 here is the sticky one.
    EXPECT_EQ(StreamRead(1, got, h), kFileEndOfData);
    // A relative seek does not lift the result, even when it would move by nothing.
    EXPECT_EQ(StreamSeek(h, 0, 1), kFileEndOfData);
    uint32_t pos;
    EXPECT_EQ(StreamTell(h, &pos), kFileEndOfData);
    // 10 - 3 gives position 7, and the next three bytes end exactly at the size. The read after
    // them therefore fails again and sets up the mode 0 case.
    EXPECT_EQ(StreamSeek(h, -3, 2), 0) << "mode 2 clears it";
    EXPECT_EQ(StreamRead(3, got, h), 0);
    EXPECT_EQ(got[0], Filled(10)[7]);
    EXPECT_EQ(StreamRead(1, got, h), kFileEndOfData);
    EXPECT_EQ(StreamSeek(h, 2, 0), 0) << "mode 0 clears it";
    EXPECT_EQ(StreamRead(1, got, h), 0);
    EXPECT_EQ(got[0], Filled(10)[2]);
    StreamRelease(h);
}

TEST_F(StreamHandles, OtherStickyResultsRefuseEverySeek) {
    uint8_t buffer[4];
    StreamHandle h;
    ASSERT_EQ(StreamOpenBuffer(buffer, 4, 1, &h), 0);
    // Five bytes into a capacity of four leave a result other than 25. Absolute seeks lift only
    // the end-of-data result, so all three modes must hand this one back.
    ASSERT_EQ(StreamWrite(5, "12345", h), kFileBufferFull);
    for (int mode = 0; mode < 3; ++mode) EXPECT_EQ(StreamSeek(h, 0, mode), kFileBufferFull);
    StreamRelease(h);
}

TEST_F(StreamHandles, SeeksOutsideTheDataMoveNothing) {
    StreamHandle h = OpenOver(Filled(10));
    struct {
        int32_t offset;
        int mode;
        int result;
    } const cases[] = {{-1, 0, kFileEndOfData},          {11, 0, kFileEndOfData},
                       {-11, 2, kFileEndOfData},         {-5, 1, kFileEndOfData},
                       {0x7FFFFFFF, 1, kFileOtherError}, {1, 3, kFileInvalid}};
    // The 25 cases miss the range 0 to 10 by little: -1 and 11 from the start, 10 - 11 from the
    // end, and 4 - 5 from the position. The last case uses a mode that does not exist.
    for (const auto& c : cases) {
        StreamSeek(h, 4, 0);
        // The seek above lifts a 25 left by the case before, but not other results such as the
        // overflow, so the field is cleared directly.
        StreamSlotAt(h)->sticky = 0;
        // No seek could take a ten-byte stream this far, so the position is set by hand.
        // 0xFFFFFF00 + 0x7FFFFFFF is 0x17FFFFEFF, which needs more than 32 bits and must be told
        // apart from a plain miss.
        if (c.result == kFileOtherError) StreamSlotAt(h)->position = 0xFFFFFF00u;
        uint32_t before = StreamSlotAt(h)->position;
        EXPECT_EQ(StreamSeek(h, c.offset, c.mode), c.result) << c.offset << " mode " << c.mode;
        EXPECT_EQ(StreamSlotAt(h)->position, before);
        // The faked position must not carry over into the next round.
        StreamSlotAt(h)->position = 0;
    }
    StreamRelease(h);
}

TEST_F(StreamHandles, AWritePast4GiBGives31AndMovesNothing) {
    StreamHandle h = OpenNull();
    // An offset is a signed 32-bit number, so it takes two steps to reach 0xFFFFFFFE. The counter
    // is still empty and sets no upper limit on the seek.
    ASSERT_EQ(StreamSeek(h, 0x7FFFFFFF, 1), 0);
    ASSERT_EQ(StreamSeek(h, 0x7FFFFFFF, 1), 0);
    ASSERT_EQ(StreamWrite(1, "a", h), 0);  // the last byte below 4 GiB
    // The position is now 0xFFFFFFFF, and one byte more would wrap it to 0. The write has to fail
    // before either field changes.
    EXPECT_EQ(StreamWrite(1, "b", h), kFileOtherError);
    EXPECT_EQ(StreamSlotAt(h)->position, 0xFFFFFFFFu);
    EXPECT_EQ(StreamSlotAt(h)->size, 0xFFFFFFFFu);
    StreamRelease(h);
}

// Open descriptors of the process.
int OpenDescriptors() {
    // Listing the directory can itself hold a descriptor, so the count is useful only as a
    // difference between two calls.
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator()));
}

TEST_F(StreamHandles, ReleasingAFileStreamClosesItsFile) {
    TempDir dir;
    std::u16string path = Wide(dir / "f.bin");
    int before = OpenDescriptors();
    StreamHandle h;
    ASSERT_EQ(StreamOpenWrite(&h, path.c_str()), 0);
    // One descriptor per write stream is the baseline that the check after the release depends on.
    EXPECT_EQ(OpenDescriptors(), before + 1);
    StreamRelease(h);
    EXPECT_EQ(OpenDescriptors(), before) << "nothing else could ever close it";
}

TEST_F(StreamHandles, AFailedWriteLeavesThePositionWhereItBegan) {
    TempDir dir;
    std::u16string path = Wide(dir / "w.bin");
    StreamHandle f;
    ASSERT_EQ(StreamOpenWrite(&f, path.c_str()), 0);
    ASSERT_EQ(StreamWrite(4, "head", f), 0);
    {
        // The fault ends with this block. Later failures on the handle therefore come from the
        // stored result and not from the file.
        FileFaultGuard fault(plat::FileOp::Write, 1, ENOSPC);
        EXPECT_EQ(StreamWrite(3, "abc", f), kFileDiskFull);
    }
    uint32_t pos = 0;
    // The field is read directly because StreamTell also returns the sticky result.
    EXPECT_EQ(StreamSlotAt(f)->position, 4u);
    EXPECT_EQ(StreamTell(f, &pos), kFileDiskFull) << "sticky";
    // The close reports the earlier failure but still frees the handle, since the fixture finds no
    // open stream at teardown.
    EXPECT_EQ(StreamCloseFile(f, nullptr), kFileDiskFull);

    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    StreamHandle m;
    ASSERT_EQ(StreamOpenMemory(16, 1, &m), 0);
    ASSERT_EQ(StreamWrite(10, "0123456789", m), 0);
    fake.FailAlways();
    // Ten of the first 16 bytes are used, so 20 more need a second block. When that cannot be had,
    // the six bytes that would fit must not count as written either.
    EXPECT_EQ(StreamWrite(20, "abcdefghijklmnopqrst", m), kFileOutOfMemory);
    EXPECT_EQ(StreamSlotAt(m)->position, 10u);
    EXPECT_EQ(StreamSlotAt(m)->size, 10u);
    fake.SucceedAlways();
    StreamRelease(m);
    // The table's first pages were made in SetUp, before the fake allocator took over, so this
    // count covers only the stream's own blocks.
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

// Runs op with allocation n failing, for n = 0, 1, ... until it succeeds; each failing run must
// give 100 and, once its handles are released, leave nothing allocated.
void EveryAllocationFails(const std::function<int()>& op) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    for (long n = 0;; ++n) {
        // The limit turns an operation that fails for some other lasting reason into a test
        // failure instead of an endless loop.
        ASSERT_LT(n, 100) << "never succeeded";
        // The table is built before failures are switched on, so allocation 0 is the first one
        // that op makes itself.
        ASSERT_EQ(StreamTableInit(), 0);
        fake.FailFrom(n);
        int rc = op();
        fake.SucceedAlways();
        // When op stops halfway it leaves its handles open. They are released here so that only
        // real leaks remain in the count.
        for (int i = 1; StreamTable && i <= PagedArrayHighest(StreamTable); ++i)
            StreamRelease(StreamHandle(i));
        StreamTableFree();
        EXPECT_EQ(fake.liveBlocks(), 0u) << "leak at allocation " << n;
        // This comes after the leak check, so the final, successful run is held to the same rule.
        if (rc == 0) return;
        ASSERT_EQ(rc, kFileOutOfMemory) << "at allocation " << n;
    }
}

TEST_F(StreamHandles, EachFailingAllocationGives100AndLeaksNothing) {
    // The fixture's table was made with the normal allocator. It has to go before the helper
    // installs its own and builds a new table for each round.
    StreamTableFree();
    const Bytes data = Filled(9000);
    // Opens of every kind, a growing write, scratch reads, a line and a copying close.
    EveryAllocationFails([&] {
        StreamHandle a, b, c, m;
        if (int rc = StreamOpenNull(&a)) return rc;
        uint8_t buffer[8];
        if (int rc = StreamOpenBuffer(buffer, 8, 1, &b)) return rc;
        if (int rc = StreamOpenMemoryCopy(uint32_t(data.size()), &c, data.data())) return rc;
        if (int rc = StreamOpenMemory(0, 1, &m)) return rc;
        // The stream starts with its default first block of 2048 bytes, so 9000 bytes force it to
        // grow.
        if (int rc = StreamWrite(uint32_t(data.size()), data.data(), m)) return rc;
        void* scratch;
        // The reads from here on take 100 + 5000 + 10 + 20 bytes of the 9000, so they cannot run
        // out of data and lack of memory is the only failure left.
        if (int rc = StreamReadToBuffer(100, c, &scratch)) return rc;
        if (int rc = StreamReadToBuffer(5000, c, &scratch)) return rc;
        if (int rc = StreamReadToBufferChecked(c, 10, &scratch)) return rc;
        void* block;
        if (int rc = StreamReadAlloc(20, c, &block)) return rc;
        // No handle owns this block, so it is freed before the next step can return early and make
        // it look like a leak.
        KernelFree(block);
        char16_t* line;
        if (int rc = StreamReadLine(c, &line)) return rc;
        KernelFree(line);
        uint32_t length;
        void* all = StreamCloseMemory(m, &length);
        // The close returns only a pointer, so the reason for a null has to be taken from the
        // handle, which is still open in that case.
        if (!all) return StreamTakeError(m);
        KernelFree(all);
        // A wrong length gives -1, which the helper rejects because it accepts only 0 and out of
        // memory.
        return length == data.size() ? 0 : -1;
    });
    // The fixture gets a table back, so its teardown runs as it does after the other tests.
    ASSERT_EQ(StreamTableInit(), 0);
}

TEST_F(StreamMemory, HundredThousandBytesComeBackIntact) {
    const Bytes data = Filled(100000, 3);
    StreamHandle h;
    ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
    EXPECT_EQ(StreamSlotAt(h)->firstBlockSize, 2048u) << "0 means 2048";
    // Pieces of 777 bytes do not line up with the blocks: the third one runs from 1554 to 2331,
    // across the end of the first block at 2048. The last piece holds the remaining 544.
    for (size_t at = 0; at < data.size(); at += 777)
        ASSERT_EQ(StreamWrite(uint32_t(std::min<size_t>(777, data.size() - at)), &data[at], h), 0);
    // Without a chain the data would sit in one block, and neither the reads nor the joining close
    // would be tested across blocks.
    ASSERT_NE(StreamSlotAt(h)->chain, nullptr);
    Bytes back(data.size());
    ASSERT_EQ(StreamSeek(h, 0, 0), 0);
    ASSERT_EQ(StreamRead(uint32_t(back.size()), back.data(), h), 0);
    EXPECT_EQ(back, data);
    uint32_t length = 0;
    auto* block = static_cast<uint8_t*>(StreamCloseMemory(h, &length));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(length, 100000u);
    EXPECT_EQ(Bytes(block, block + length), data);
    KernelFree(block);
    EXPECT_EQ(StreamSlotAt(h), nullptr);
}

TEST_F(StreamMemory, RandomSeeksWritesAndReadsMatchAPlainBuffer) {
    std::mt19937 rng(7);
    Bytes model;
    StreamHandle h;
    ASSERT_EQ(StreamOpenMemory(100, 1, &h), 0);
    for (int step = 0; step < 3000; ++step) {
        // The + 1 lets the seek land on the size itself, so some writes append while others
        // overwrite.
        uint32_t at = model.empty() ? 0 : uint32_t(rng() % (model.size() + 1));
        ASSERT_EQ(StreamSeek(h, int32_t(at), 0), 0);
        uint32_t n = rng() % 700;
        if (rng() % 2) {
            const Bytes data = Filled(n, uint8_t(step));
            ASSERT_EQ(StreamWrite(n, data.data(), h), 0);
            // The model grows only when a write passes its end. An overwrite in the middle must
            // not change the size.
            if (model.size() < at + n) model.resize(at + n);
            std::copy(data.begin(), data.end(), model.begin() + at);
        } else {
            // The length is cut to what lies after the position, since a longer read would fail
            // with 25 and stick. It can become 0, and an empty read must succeed too.
            n = std::min<uint32_t>(n, uint32_t(model.size()) - at);
            Bytes got(n);
            ASSERT_EQ(StreamRead(n, got.data(), h), 0);
            ASSERT_EQ(got, Bytes(model.begin() + at, model.begin() + at + n)) << "step " << step;
        }
    }
    ASSERT_NE(StreamSlotAt(h)->chain, nullptr);
    uint32_t length;
    auto* all = static_cast<uint8_t*>(StreamCloseMemory(h, &length));
    EXPECT_EQ(Bytes(all, all + length), model);
    KernelFree(all);
}

TEST_F(StreamMemory, OneBlockIsHandedOverShrunkWithoutCopy) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    StreamHandle h;
    ASSERT_EQ(StreamOpenMemory(4096, 1, &h), 0);
    void* first = StreamSlotAt(h)->storage;
    ASSERT_EQ(StreamWrite(4096, Filled(4096).data(), h), 0);
    // With no memory to be had, a close that copied could only fail. The same pointer coming back
    // shows that the block itself changed owner.
    fake.FailAlways();
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    EXPECT_EQ(block, first) << "handed over, no allocation needed";
    EXPECT_EQ(length, 4096u);
    fake.SucceedAlways();
    // The block came from the fake allocator, so it has to be freed while the guard still has it
    // installed.
    KernelFree(block);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(StreamMemory, NewBlocksFollowTheDivisorRule) {
    // A one-byte write at size s appends a block of s / d bytes: d = 2 below 4096, 4 below 16384,
    // 8 below 65536, 16 below 262144.
    struct {
        uint32_t size;
        uint32_t capacity;
    } const cases[] = {{4095, 2047},  {4096, 1024},  {16383, 4095},
                       {16384, 2048}, {65535, 8191}, {65536, 4096}};
    for (const auto& c : cases) {
        StreamHandle h;
        // The first block is exactly c.size bytes, so the first write fills it and the single byte
        // after it must start a new one. For 4095 that is 4095 / 2 = 2047, for 4096 it is 4096 / 4
        // = 1024.
        ASSERT_EQ(StreamOpenMemory(c.size, 1, &h), 0);
        ASSERT_EQ(StreamWrite(c.size, Filled(c.size).data(), h), 0);
        ASSERT_EQ(StreamWrite(1, "x", h), 0);
        ASSERT_NE(StreamSlotAt(h)->chain, nullptr);
        EXPECT_EQ(StreamSlotAt(h)->chain->capacity, c.capacity) << "size " << c.size;
        StreamRelease(h);
    }
    // A write larger than the quotient gets a block of its own size.
    StreamHandle h;
    ASSERT_EQ(StreamOpenMemory(100, 1, &h), 0);
    ASSERT_EQ(StreamWrite(1000, Filled(1000).data(), h), 0);
    // The first block takes 100 of the 1000 bytes. The 900 left over are far more than half of
    // 100, so the need decides the size.
    EXPECT_EQ(StreamSlotAt(h)->chain->capacity, 900u);
    StreamRelease(h);
}

TEST_F(StreamMemory, ReadsStopAtTheSizeAndGapsReadAsZeros) {
    FailingAllocator fake;  // fills new blocks with 0xA5, so a missing zero-fill shows
    RawAllocatorGuard guard(fake.Record());
    StreamHandle h;
    ASSERT_EQ(StreamOpenMemory(64, 1, &h), 0);
    ASSERT_EQ(StreamSeek(h, 1000, 0), 0) << "size 0 sets no limit";
    // This single byte makes the size 1001 and leaves 1000 bytes before it that no write has
    // touched, both inside the first 64-byte block and after it.
    ASSERT_EQ(StreamWrite(1, "z", h), 0);
    ASSERT_EQ(StreamSeek(h, 20, 0), 0);
    ASSERT_EQ(StreamWrite(4, "abcd", h), 0);
    // Once there is data the limit applies: 1001 would be allowed, 1002 is not. The absolute seek
    // on the next line lifts the result.
    ASSERT_EQ(StreamSeek(h, 1002, 0), kFileEndOfData) << "beyond the size now";
    ASSERT_EQ(StreamSeek(h, 0, 0), 0);
    Bytes all(1001);
    ASSERT_EQ(StreamRead(1001, all.data(), h), 0);
    Bytes expected(1001, 0);
    std::memcpy(&expected[20], "abcd", 4);
    expected[1000] = 'z';
    EXPECT_EQ(all, expected);
    uint8_t b;
    EXPECT_EQ(StreamRead(1, &b, h), kFileEndOfData) << "a read at the size";
    EXPECT_EQ(StreamSlotAt(h)->position, 1001u);
    StreamRelease(h);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(StreamMemory, OverAndCopyStreamsOwnTheirBlocks) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // The block is taken from the kernel heap under the fake allocator because the stream will
    // free it. A stack buffer could not be handed over in this way.
    auto* data = static_cast<uint8_t*>(KernelAlloc(6, 0));
    std::memcpy(data, "abcdef", 6);
    StreamHandle over, copy;
    // From here on the stream owns data, so the test does not free it. It must stay open until the
    // copy below has been made from the same bytes.
    ASSERT_EQ(StreamOpenMemoryOver(data, 6, &over), 0);
    EXPECT_EQ(StreamSlotAt(over)->pad, 1u);
    ASSERT_EQ(StreamOpenMemoryCopy(6, &copy, data), 0);
    EXPECT_EQ(StreamSlotAt(copy)->pad, 0u);
    uint8_t buffer[6];
    uint32_t length;
    // Six bytes do not fit into five. The refusal does not stick, as the seek right after it
    // succeeds.
    EXPECT_EQ(StreamReadAllInto(copy, buffer, 5, &length), kFileDestTooSmall);
    ASSERT_EQ(StreamSeek(copy, 2, 0), 0);
    // The whole stream is delivered from byte 0 although the position is 2.
    EXPECT_EQ(StreamReadAllInto(copy, buffer, 6, &length), 0);
    EXPECT_EQ(std::memcmp(buffer, "abcdef", 6), 0);
    EXPECT_EQ(StreamSlotAt(copy)->position, 2u) << "position restored";
    StreamRelease(over);
    StreamRelease(copy);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

}  // namespace
