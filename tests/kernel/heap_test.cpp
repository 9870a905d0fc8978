/*
 * Checks how the kernel heap serves requests when raw memory runs short, by scripting failures in
 * a fake raw allocator and watching the two reserves. A typical test brings the reserves to a
 * known state, scripts the next failures, makes a heap call, and compares its result, the reserves
 * left and the blocks freed. The reserves and the low-memory handler are process-wide state, so
 * the fixture resets them around its tests. The one test outside the fixture runs on the program's
 * own allocator, because it looks at real pages.
 */
#include "kernel/heap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"

namespace {

constexpr int kBoth = kReserveSmall | kReserveLarge;

// Every test runs on the failing allocator and leaves no reserve behind, so the suite's reserve
// state never leaks from one test into the next.
class KernelHeap : public testing::Test {
  protected:
    void SetUp() override { KernelReservesFree(); }
    void TearDown() override {
        // The reserves are blocks of the fake allocator themselves, so they must be given back
        // before the live blocks are counted. A count of 0 then shows that the test freed all it
        // took.
        KernelReservesFree();
        KernelSetLowMemoryHandler(nullptr);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }

    // Brings the reserves to the given state through the heap's own calls.
    void setReserves(int present) {
        // Starting from no reserves lets one routine reach each state: a limit at the small size
        // lets the small request through and refuses the large one, while one failure hits the
        // small request and spares the large one. With present 0 nothing is allocated.
        KernelReservesFree();
        if (present == kBoth) fake.SucceedAlways();
        if (present == kReserveSmall) fake.FailAbove(kReserveSmallSize);
        if (present == kReserveLarge) fake.FailNext(1);  // the small one is asked for first
        if (present) KernelReservesAlloc();
        // The scripted failures must not outlast the setup, or the test's first allocation would
        // meet them.
        fake.SucceedAlways();
        // A failed ASSERT returns from this helper but does not stop the test that called it.
        ASSERT_EQ(KernelReservesPresent(), present);
    }

    // The order of these two members matters: the guard is destroyed first, so the fake allocator
    // is taken out of use before it goes away itself.
    FailingAllocator fake;
    RawAllocatorGuard guard{fake.Record()};
};

// The heap call a row makes. Realloc0 and Realloc1 differ in the first argument of KernelRealloc:
// with 1 the call may give up reserves to succeed, with 0 it may not.
enum class Call { Alloc, AllocNoReserve, Realloc0, Realloc1, Restore, EngineRestore };

struct HeapCase {
    const char* what;
    int reservesBefore;
    long failNext;    // the next failNext raw requests fail
    bool failAlways;  // every raw request fails
    Call call;
    int result;  // 1: block returned or call returned 1
    int reservesAfter;
    long requests;  // raw requests the call made, -1 when not checked
};

TEST_F(KernelHeap, ReserveTable) {
    // The request counts follow from one retry per reserve given up. With both reserves and one
    // failure, request 1 fails, the large reserve goes and request 2 succeeds: 2 requests. When
    // all requests fail there are 3: the first, one after the large reserve goes and one after the
    // small. With no reserve there is nothing to retry with, so the count is 1.
    const HeapCase cases[] = {
        {"fails once: the large reserve goes, the small stays", kBoth, 1, false, Call::Alloc, 1,
         kReserveSmall, 2},
        {"restore brings the large reserve back", kReserveSmall, 0, false, Call::Restore, 0, kBoth,
         1},
        {"0x80 fails without releasing a reserve", kBoth, 1, false, Call::AllocNoReserve, 0, kBoth,
         1},
        {"both spent: restore reports 1 and allocates nothing", 0, 0, false, Call::Restore, 1, 0,
         0},
        {"both spent: the engine's restore reports 1", 0, 0, false, Call::EngineRestore, 1, 0, 0},
        {"realloc without reserves releases none", kBoth, 0, true, Call::Realloc0, 0, kBoth, 1},
        {"realloc with reserves releases the large first", kBoth, 1, false, Call::Realloc1, 1,
         kReserveSmall, 2},
        {"fails twice: both reserves go", kBoth, 2, false, Call::Alloc, 1, 0, 3},
        {"fails for good: spent reserves stay spent", kBoth, 0, true, Call::Alloc, 0, 0, 3},
        {"realloc fails for good: both spent", kBoth, 0, true, Call::Realloc1, 0, 0, 3},
        {"small only: it is given up", kReserveSmall, 1, false, Call::Alloc, 1, 0, 2},
        {"nothing to give up: fails at once", 0, 1, false, Call::Alloc, 0, 0, 1},
        {"restore that fails leaves the large missing", kReserveSmall, 1, false, Call::Restore, 1,
         kReserveSmall, 1},
        {"restore without the small reserve does nothing", kReserveLarge, 0, false, Call::Restore,
         0, kReserveLarge, 0},
        {"a lost small reserve is not restored", kReserveLarge, 0, false, Call::EngineRestore, 0,
         kReserveLarge, 0},
    };
    for (const HeapCase& c : cases) {
        SCOPED_TRACE(c.what);
        setReserves(c.reservesBefore);
        void* block = nullptr;
        // The realloc rows need a live block to grow, and it is taken before any failure is
        // scripted. In the other rows block stays null, which the final KernelFree must accept.
        if (c.call == Call::Realloc0 || c.call == Call::Realloc1) block = KernelAlloc(16, 0);
        if (c.failAlways) {
            fake.FailAlways();
        } else {
            // Scripting comes last before the call, since the requests of the setup are not part
            // of the expected counts: the first row expects 2, although setting up both reserves
            // took requests of its own. A row with failNext 0 scripts no failure.
            fake.FailNext(c.failNext);
        }
        int result = -1;
        switch (c.call) {
            case Call::Alloc:
            case Call::AllocNoReserve: {
                void* p = KernelAlloc(100, c.call == Call::Alloc ? 0 : kAllocNoReserve);
                result = p != nullptr;
                // The result is noted before the block is freed. In the rows that fail, KernelFree
                // is handed null here.
                KernelFree(p);
                break;
            }
            case Call::Realloc0:
            case Call::Realloc1:
                // The new address comes back through block, or the old one stays there on failure,
                // so the KernelFree at the end of the loop gets the live block either way.
                result = KernelRealloc(c.call == Call::Realloc1, 100000, &block);
                break;
            case Call::Restore:
                result = KernelReserveRestore();
                break;
            case Call::EngineRestore:
                result = EngineReserveRestore();
                break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(KernelReservesPresent(), c.reservesAfter);
        if (c.requests >= 0) {
            EXPECT_EQ(fake.requests(), c.requests);
        }
        KernelFree(block);
    }
}

TEST_F(KernelHeap, ReallocOfNullAllocates) {
    setReserves(kBoth);
    void* block = nullptr;
    // A null block makes the resize a plain allocation. The first argument is 0, so the failing
    // call further down must leave both reserves in place.
    ASSERT_EQ(KernelRealloc(0, 64, &block), 1);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 64);  // all 64 bytes are usable
    KernelFree(block);

    // The freed address must go, or the next call would resize a block that no longer exists.
    block = nullptr;
    fake.FailAlways();
    EXPECT_EQ(KernelRealloc(0, 64, &block), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(KernelReservesPresent(), kBoth);
}

TEST_F(KernelHeap, FailedReallocKeepsBlockAndPointer) {
    setReserves(kBoth);
    auto* block = static_cast<unsigned char*>(KernelAlloc(32, 0));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) block[i] = static_cast<unsigned char>(i);
    // The call gets a copy of the pointer, so a change to it would show against block. The request
    // of 1 << 20 bytes may spend both reserves and still fails, yet the 32 bytes must keep their
    // values.
    void* p = block;
    fake.FailAlways();
    EXPECT_EQ(KernelRealloc(1, 1 << 20, &p), 0);
    EXPECT_EQ(p, block);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], i);
    KernelFree(block);
}

TEST_F(KernelHeap, ZeroFillOnlyWithFlag4) {
    // Only the 0x04 bit asks for zeroing: 0x01 | 0x02 | 0x08 | 0x20 is 0x2b, which lacks it, while
    // 0x0a | 0x04 is 0x0e, which has it. The count of 0 zeros for the other rows relies on the
    // fake allocator filling new blocks with non-zero bytes.
    struct {
        int flags;
        bool zeroed;
    } cases[] = {{0, false},
                 {kAllocZero, true},
                 {0x01 | 0x02 | 0x08 | 0x20, false},
                 {0x0a | 0x04, true},
                 {kAllocZero | kAllocNoReserve, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto* p = static_cast<unsigned char*>(KernelAlloc(200, c.flags));
        ASSERT_NE(p, nullptr);
        int zeros = 0;
        for (int i = 0; i < 200; ++i) zeros += p[i] == 0;
        EXPECT_EQ(zeros, c.zeroed ? 200 : 0);
        KernelFree(p);
    }
}

// With the program's own allocator a zeroed block reads zero even where a freed block left its
// bytes, and a large one is not written by the heap: the system makes its pages when they are
// first used.
TEST(KernelHeapZeroed, ZeroedBlocksComeZeroFromTheSystemUnwritten) {
    for (size_t size : {size_t(24), size_t(200), size_t(4096), size_t(70000)}) {
        SCOPED_TRACE(size);
        auto* dirty = static_cast<unsigned char*>(KernelAlloc(size, 0));
        ASSERT_NE(dirty, nullptr);
        // The block is dirtied and freed just before a request of the same size, which gives the
        // allocator the chance to hand the same memory out again.
        std::memset(dirty, 0xAB, size);
        KernelFree(dirty);
        auto* p = static_cast<unsigned char*>(KernelAlloc(size, kAllocZero));
        ASSERT_NE(p, nullptr);
        size_t zeros = 0;
        for (size_t i = 0; i < size; ++i) zeros += p[i] == 0;
        EXPECT_EQ(zeros, size);
        KernelFree(p);
    }
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    constexpr size_t kLarge = size_t(8) << 20;
    auto* large = static_cast<unsigned char*>(KernelAlloc(kLarge, kAllocZero | kAllocNoReserve));
    ASSERT_NE(large, nullptr);
    // The pages wholly inside the block, past the first (the heap's header may share it).
    const uintptr_t from = (reinterpret_cast<uintptr_t>(large) / page + 2) * page;
    // Rounding down leaves out a last page that is only partly inside. With 4096-byte pages and a
    // block at 0x10010, from is 0x12000 and to is 0x810000, which makes 2046 whole pages.
    const uintptr_t to = (reinterpret_cast<uintptr_t>(large) + kLarge) / page * page;
    std::vector<unsigned char> in((to - from) / page);
    // mincore wants a page-aligned start and writes one byte per page, whose low bit tells whether
    // the page is in memory.
    ASSERT_EQ(mincore(reinterpret_cast<void*>(from), to - from, in.data()), 0);
    size_t resident = 0;
    for (unsigned char c : in) resident += c & 1;
    EXPECT_EQ(resident, 0u);
    // This read has to follow the count, because touching the page brings it into memory.
    EXPECT_EQ(large[kLarge / 2], 0);
    KernelFree(large);
}

TEST_F(KernelHeap, ZeroBytesIsServedAsOne) {
    setReserves(kBoth);
    void* p = KernelAlloc(0, 0);
    ASSERT_NE(p, nullptr);
    KernelFree(p);
    // The size recorded for the last freed block is 1, so a request for 0 bytes reached the raw
    // allocator as a request for 1.
    ASSERT_EQ(fake.freedSizes().back(), 1u);

    // A resize to 0 keeps a live block rather than freeing it behind the caller's back.
    p = KernelAlloc(8, 0);
    void* q = p;
    ASSERT_EQ(KernelRealloc(1, 0, &q), 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(fake.liveBlocks(), 3u);  // two reserves and the block
    KernelFree(q);

    p = RtAlloc(0);
    EXPECT_NE(p, nullptr);
    RtFree(p);
    EXPECT_EQ(KernelReservesPresent(), kBoth);
}

TEST_F(KernelHeap, ReservesFreeLargeFirst) {
    setReserves(kBoth);
    fake.SucceedAlways();
    // The list of freed sizes keeps growing, and setReserves may already have added to it. The
    // entries up to here are cut off below, which leaves just what KernelReservesFree released, in
    // order.
    std::vector<size_t> before = fake.freedSizes();
    EXPECT_EQ(KernelReservesFree(), 1);
    std::vector<size_t> freed = fake.freedSizes();
    freed.erase(freed.begin(), freed.begin() + long(before.size()));
    EXPECT_EQ(freed, (std::vector<size_t>{kReserveLargeSize, kReserveSmallSize}));
    EXPECT_EQ(KernelReservesPresent(), 0);
}

int g_handlerCalls;
void countingHandler() {
    ++g_handlerCalls;
}

TEST_F(KernelHeap, LowMemoryCheckCallsHandlerOnlyWithoutSmallReserve) {
    // The small reserve alone decides: with only the large one left the handler is still called.
    const struct {
        int reserves;
        int calls;
    } cases[] = {{kBoth, 0}, {kReserveSmall, 0}, {kReserveLarge, 1}, {0, 1}};
    KernelSetLowMemoryHandler(countingHandler);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reserves);
        setReserves(c.reserves);
        g_handlerCalls = 0;
        KernelLowMemoryCheck();
        EXPECT_EQ(g_handlerCalls, c.calls);
    }
    // Without a handler the check does nothing.
    KernelSetLowMemoryHandler(nullptr);
    KernelLowMemoryCheck();
}

// The error dialogs shown, by text.
std::vector<std::u16string> errorsShown;

int recordError(int, const char16_t* text, const char16_t*, int, int) {
    // A string cannot be built from a null pointer, so a dialog without text is recorded as an
    // empty one.
    errorsShown.push_back(text ? text : u"");
    return 1;
}

TEST_F(KernelHeap, FatalStopReturnsAndTheProcessGoesOn) {
    ShellServicesGuard shell(RecordingShellServices());
    shell.record().UiErrorDialog = recordError;
    errorsShown.clear();
    EXPECT_EQ(KernelHeapInit(), 1);
    EXPECT_EQ(KernelReservesPresent(), kBoth);
    // KernelHeapInit installed EngineFatalStop; with both reserves spent it runs and returns,
    // having shown alert 100 (out of memory) once.
    fake.FailNext(2);
    void* p = KernelAlloc(64, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(KernelReservesPresent(), 0);
    KernelLowMemoryCheck();
    const std::vector<std::u16string> outOfMemory = {
        u"Nema dovoljno raspoložive memorije za završiti ovu operaciju."};
    EXPECT_EQ(errorsShown, outOfMemory);
    EngineFatalStop();
    EXPECT_EQ(errorsShown.size(), 2u);
    EXPECT_EQ(KernelSetLowMemoryHandler(nullptr), &EngineFatalStop);
    KernelFree(p);
}

TEST_F(KernelHeap, RuntimeAllocatorNeverTouchesReserves) {
    setReserves(kBoth);
    fake.FailNext(1);
    EXPECT_EQ(RtAlloc(32), nullptr);
    void* p = RtAlloc(32);
    ASSERT_NE(p, nullptr);
    fake.FailNext(1);
    // RtRealloc leaves p alone when it fails, so p can be passed again. Once it succeeds, q
    // replaces p and is the one to free.
    EXPECT_EQ(RtRealloc(p, 4096), nullptr);  // the old block stays valid
    void* q = RtRealloc(p, 4096);
    ASSERT_NE(q, nullptr);
    RtFree(q);
    EXPECT_EQ(KernelReservesPresent(), kBoth);
}

TEST_F(KernelHeap, ReservePathOffTheUserInterfaceThreadStops) {
    KernelHeapInit();
    // The death test runs its block in a child process, so the failures scripted and the reserves
    // spent there do not reach this process. That is why FailAlways is called again below.
    EXPECT_DEATH(
        {
            fake.FailAlways();
            std::thread worker([] { KernelAlloc(64, 0); });
            worker.join();
        },
        "off the user-interface thread");
    // 0x80 keeps a worker away from the reserves, and is allowed.
    fake.FailAlways();
    std::thread worker([] { EXPECT_EQ(KernelAlloc(64, kAllocNoReserve), nullptr); });
    worker.join();
}

}  // namespace
