// Kernel start-up and shut-down: the order of release, the unwinding of a failed start, the pending
// kernel action and the preferences write it decides.
#include <gtest/gtest.h>

#include "dialogs/dlgsvc.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/notify.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"
#include "tools/toolsvc.h"

namespace {

// Drives whole start-up and shut-down cycles of the kernel and checks what each leaves behind. The
// fixture puts recording document services in place and resets the pending action, so a test can
// count preference loads and saves through ServiceLog. Tests about memory also swap in a
// FailingAllocator, whose live block count must return to zero. The pending action, the stream
// table and the listener list are globals, so a test that changes them has to leave them as it
// found them.
class AppServiceLevels : public ::testing::Test {
  protected:
    // Clearing alone drops the flag but keeps the first word, which shut-down still reads. Setting
    // 0 wipes that word but raises the flag, hence the second clear.
    void SetUp() override {
        ServiceLog().Clear();
        EngineClearPending();
        EngineSetPending(0, 0);
        EngineClearPending();
    }
    DocServicesGuard docs{RecordingDocServices()};
};

TEST_F(AppServiceLevels, StartupThenShutdownLeavesNothingAllocated) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // The count carries on across starts in one process, so only the difference is checked.
    const int starts = KernelPrefs.startCount;
    ASSERT_EQ(EngineStartup(), 1);
    EXPECT_EQ(KernelPrefs.startCount, starts + 1);
    EXPECT_NE(StreamTable, nullptr);
    EXPECT_NE(ColorCurrentCustomList(), nullptr);
    EXPECT_EQ(KernelReservesPresent(), kReserveSmall | kReserveLarge);
    EXPECT_EQ(ServiceLog().Calls("PrefLoad").size(), 1u);
    EngineShutdown();
    EXPECT_EQ(StreamTable, nullptr);
    EXPECT_EQ(ColorCurrentCustomList(), nullptr);
    EXPECT_EQ(KernelReservesPresent(), 0);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

// Every allocation of start-up fails in turn: a failed start undoes itself completely; a start
// that still succeeds (the reserves are not checked) stops cleanly.
TEST_F(AppServiceLevels, EachFailingAllocationUnwindsWithoutLeaks) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.SucceedAlways();
    ASSERT_EQ(EngineStartup(), 1);
    // Read before shut-down, so that it counts the requests of start-up alone and bounds k below.
    const long total = fake.requests();
    EngineShutdown();
    ASSERT_EQ(fake.liveBlocks(), 0u);
    int failedStarts = 0;
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        fake.FailNext(0);
        fake.FailFrom(k);
        const int up = EngineStartup();
        // Lifted at once, so that shut-down and the next round do not run under the failure.
        fake.SucceedAlways();
        if (up) {
            EngineShutdown();
        } else {
            ++failedStarts;
            EXPECT_EQ(StreamTable, nullptr);
            EXPECT_EQ(ColorCurrentCustomList(), nullptr);
            EXPECT_EQ(KernelReservesPresent(), 0);
        }
        // Checked on both paths, so a leak is reported with the k that caused it.
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
    // At least the stream table and the image store are checked.
    EXPECT_GE(failedStarts, 2);
}

// A stream table that existed before start-up belongs to its creator: a failed start keeps it.
TEST_F(AppServiceLevels, FailedStartKeepsAStreamTableItDidNotCreate) {
    ASSERT_EQ(StreamTableInit(), 0);
    PagedArray* before = StreamTable;
    FailingAllocator fake;
    {
        // The inner scope restores the real allocator before StreamTableFree, because the table
        // was allocated before the guard.
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(EngineStartup(), 0);
        fake.SucceedAlways();
    }
    // Comparing the pointer also rules out a table that was freed and made anew.
    EXPECT_EQ(StreamTable, before);
    StreamTableFree();
}

TEST_F(AppServiceLevels, PreferencesAreWrittenOnlyWhenTheExitAskedForIt) {
    struct Case {
        const char* what;
        bool set;
        uintptr_t firstWord;
        bool clearFlag;
        size_t saves;
    };
    const Case cases[] = {
        {"nothing pending", false, 0, false, 0},
        {"exit pending", true, 1, false, 1},
        {"exit read and cleared by the idle pass", true, 1, true, 1},
        {"pending without the first word", true, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceLog().Clear();
        ASSERT_EQ(EngineStartup(), 1);
        // Must follow EngineStartup, which resets the pending action. In the third case the words
        // are (1, 1) and the flag is then cleared, yet one save is expected: the first word
        // decides, not the flag.
        if (c.set) EngineSetPending(c.firstWord, 1);
        if (c.clearFlag) EngineClearPending();
        EngineShutdown();
        EXPECT_EQ(ServiceLog().Calls("PrefSave").size(), c.saves);
    }
}

TEST_F(AppServiceLevels, PendingActionCopiesWordsOnlyWhileSet) {
    // 77 is a marker: it must survive a call that returns 0.
    uintptr_t first = 77;
    int second = 77;
    EXPECT_EQ(EngineGetPending(&first, &second), 0);
    EXPECT_EQ(first, 77u);
    EngineSetPending(1, 5);
    EXPECT_EQ(EngineGetPending(&first, &second), 1);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 5);
    EXPECT_EQ(EngineGetPending(nullptr, nullptr), 1);
    EngineClearPending();
    EXPECT_EQ(EngineGetPending(&first, &second), 0);
    // Start-up clears a pending action left from before.
    EngineSetPending(1, 1);
    ASSERT_EQ(EngineStartup(), 1);
    EXPECT_EQ(EngineGetPending(nullptr, nullptr), 0);
    EngineShutdown();
    // No save shows that start-up also reset the first word, not only the flag.
    EXPECT_EQ(ServiceLog().Calls("PrefSave").size(), 0u);
}

TEST_F(AppServiceLevels, ShutdownStopsRegisteredServicesWithANullSubject) {
    ASSERT_EQ(EngineStartup(), 1);
    struct Seen {
        int calls = 0;
        // Starts non-null, so that a null afterwards can only come from the callback.
        void* subject = reinterpret_cast<void*>(1);
    } seen;
    NotifyAdd(&EngineShutdownListeners, &seen, [](void* subject, void* user, int) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->subject = subject;
    });
    EngineShutdown();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.subject, nullptr);
    // An entry left in the list would point at the local seen after the test returns.
    EXPECT_EQ(EngineShutdownListeners, nullptr);
}

}  // namespace
