/*
 * Runs the life of a background task, from init and start through take, stop and free, with a
 * scripted thread body in place of the real download. The fixture installs that body in the
 * document services, and each started task gets a script saying what to store and which state to
 * raise. The body fills the task's fields and then raises state 1 (finished) or 2 (failed), or
 * waits for state 3, the stop request. The tests then check who owns the buffer, which error is
 * reported, and that the thread is joined before anything is freed.
 */
#include "kernel/bgtask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "docfile/download.h"
#include "kernel/heap.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/thread_fake.h"

namespace {

// What a scripted thread body does; set before the thread starts, read only by the body.
struct Script {
    int bytes;            // result bytes to allocate and fill
    int status;           // server status to store
    int error;            // error code to store
    int endState;         // state to raise at the end; 0: wait for a stop request instead
    int writesAfterStop;  // with endState 0: writes into the buffer after seeing the stop request
};
Script script;

// The argument is the task itself, because startScripted passes it as the second argument of
// BgTaskStart. The buffer comes from RtAlloc and belongs to the task once stored there; the body
// keeps only a local pointer for its late writes.
void* scriptedBody(void* argument) {
    BgTask* task = static_cast<BgTask*>(argument);
    auto* buffer = static_cast<unsigned char*>(RtAlloc(size_t(script.bytes)));
    std::memset(buffer, 0x5A, size_t(script.bytes));
    // The result fields are stored before the state is raised, so whoever sees a nonzero state
    // finds them filled in.
    pthread_mutex_lock(&task->mutex);
    task->buffer = buffer;
    task->capacity = script.bytes;
    task->received = script.bytes;
    task->status = script.status;
    task->error = script.error;
    pthread_mutex_unlock(&task->mutex);
    if (script.endState) {
        BgTaskRaiseState(task, script.endState);
        return nullptr;
    }
    while (BgTaskGetState(task) != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A body that finishes its write after the stop request: the buffer must still be there.
    for (int i = 0; i < script.writesAfterStop; ++i) {
        // The index wraps, so any number of writes stays inside the buffer.
        buffer[i % script.bytes] = static_cast<unsigned char>(i);
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return nullptr;
}

class BgTaskRequests : public testing::Test {
  protected:
    // The guard member is built before this body runs, so the replacement is in place before a
    // test can start a task.
    BgTaskRequests() { docs.record().UrlReadThread = scriptedBody; }

    void startScripted(BgTask* task, Script s) {
        script = s;
        ASSERT_EQ(BgTaskInit(task, u"http://example.invalid/a.dvn", 5000), 1);
        ASSERT_EQ(BgTaskStart(task, task), 1);
    }
    // Returns only once the state leaves 0, so it suits scripts with a nonzero endState; a script
    // with endState 0 waits for a stop request instead.
    static void waitEnded(BgTask* task) {
        while (BgTaskGetState(task) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    DocServicesGuard docs{RecordingDocServices()};
};

TEST_F(BgTaskRequests, TheStateIsOnlyRaised) {
    BgTask task;
    ASSERT_EQ(BgTaskInit(&task, u"a", 7), 1);
    EXPECT_EQ(task.value, 7);
    EXPECT_EQ(std::u16string(task.argument), u"a");
    EXPECT_EQ(BgTaskGetState(&task), 0);
    // Each pair is the state asked for and the state expected afterwards. The higher one wins:
    // asking for 0 while at 1 returns 1, and asking for 2 while at 3 returns 3.
    const int steps[][2] = {{1, 1}, {0, 1}, {2, 2}, {1, 2}, {3, 3}, {2, 3}};
    for (const auto& step : steps) {
        EXPECT_EQ(BgTaskRaiseState(&task, step[0]), step[1]) << step[0];
        EXPECT_EQ(BgTaskGetState(&task), step[1]);
    }
    BgTaskResult result;
    EXPECT_EQ(BgTaskTakeResult(&task, &result), 1);  // never started: nothing to join
    BgTaskFree(&task);
}

// Only a finished task hands over its bytes. A failed one reports the stored error if there is
// one, else 408 for server status 404 and 404 for other statuses; the raw status is passed on
// unchanged.
TEST_F(BgTaskRequests, TakingTheResult) {
    struct Case {
        const char* name;
        Script script;
        int handedOver;  // bytes handed to the caller
        int error;
    } cases[] = {
        {"finished", {100, 200, 0, 1, 0}, 100, 0},
        {"failed, 404 and no error", {10, 404, 0, 2, 0}, 0, 408},
        {"failed, 500 and no error", {10, 500, 0, 2, 0}, 0, 404},
        {"failed with a stored error", {10, 0, 407, 2, 0}, 0, 407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BgTask task;
        startScripted(&task, c.script);
        waitEnded(&task);
        BgTaskResult result;
        ASSERT_EQ(BgTaskTakeResult(&task, &result), 1);
        EXPECT_EQ(task.joined, 1);
        EXPECT_EQ(result.state, c.script.endState);
        EXPECT_EQ(result.status, c.script.status);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.received, c.handedOver);
        EXPECT_EQ(result.buffer != nullptr, c.handedOver > 0);
        if (result.buffer) {
            EXPECT_EQ(result.buffer[c.handedOver - 1], 0x5A);
        }
        // The task gives up its buffer in both outcomes: it moved to the result, or it was
        // released because the task failed.
        EXPECT_EQ(task.buffer, nullptr);
        RtFree(result.buffer);
        BgTaskStop(&task);  // after a take: joins nothing twice
        BgTaskFree(&task);
    }
}

TEST_F(BgTaskRequests, TakingWhileRunningGivesNothing) {
    BgTask task;
    startScripted(&task, {8, 200, 0, 0, 0});
    BgTaskResult result{};
    EXPECT_EQ(BgTaskTakeResult(&task, &result), 0);
    BgTaskStop(&task);  // the body polls for the stop request; the buffer is freed
    EXPECT_EQ(task.buffer, nullptr);
    EXPECT_EQ(task.joined, 1);
    BgTaskFree(&task);
}

TEST_F(BgTaskRequests, StopThenTakeAndFreeOfARunningTask) {
    {
        BgTask task;
        startScripted(&task, {8, 200, 0, 0, 0});
        BgTaskStop(&task);
        // State 3 counts as ended, so the take succeeds, but without bytes. No error was stored
        // and the status is 200, so the error falls back to 404.
        BgTaskResult result;
        EXPECT_EQ(BgTaskTakeResult(&task, &result), 1);
        EXPECT_EQ(result.state, 3);
        EXPECT_EQ(result.buffer, nullptr);
        EXPECT_EQ(result.error, 404);
        BgTaskFree(&task);
    }
    {
        BgTask task;
        startScripted(&task, {8, 200, 0, 0, 0});
        BgTaskFree(&task);  // stops and joins first
        // The task lives on the stack and BgTaskFree releases only what it holds, so its joined
        // flag can still be read.
        EXPECT_EQ(task.joined, 1);
    }
    {
        BgTask task;
        ASSERT_EQ(BgTaskInit(&task, u"x", 0), 1);
        BgTaskStop(&task);  // never started
        BgTaskFree(&task);
    }
}

TEST_F(BgTaskRequests, ABodyStillWritingIsJoinedBeforeItsBufferIsFreed) {
    BgTask task;
    // 4096 writes go over the 256 bytes 16 times and pause 64 times for 200 microseconds, so the
    // body stays busy for at least 12.8 ms after the stop request. The take has to wait that long.
    startScripted(&task, {256, 0, 0, 0, 4096});
    EXPECT_EQ(BgTaskRaiseState(&task, 3), 3);
    BgTaskResult result;
    ASSERT_EQ(BgTaskTakeResult(&task, &result), 1);  // AddressSanitizer catches an early free
    EXPECT_EQ(result.buffer, nullptr);
    BgTaskFree(&task);
}

TEST_F(BgTaskRequests, InjectedFailuresGiveZero) {
    {
        FailingAllocator memory;
        RawAllocatorGuard guard(memory.Record());
        memory.FailAlways();
        BgTask task;
        EXPECT_EQ(BgTaskInit(&task, u"address", 0), 0);
        EXPECT_EQ(memory.liveBlocks(), 0u);
    }
    ThreadCallsFake threads;
    {
        FailingAllocator memory;
        RawAllocatorGuard guard(memory.Record());
        // Here allocation works and the mutex fails, so zero live blocks shows that init gave back
        // what it had already allocated.
        threads.FailMutexFrom(0);
        BgTask task;
        EXPECT_EQ(BgTaskInit(&task, u"address", 0), 0);
        EXPECT_EQ(memory.liveBlocks(), 0u);
        // Mutex creation must work again, or the init below would fail before the thread failure
        // is reached.
        threads.FailMutexFrom(-1);
    }
    BgTask task;
    ASSERT_EQ(BgTaskInit(&task, u"address", 0), 1);
    threads.FailThreadsFrom(0);
    EXPECT_EQ(BgTaskStart(&task, &task), 0);
    EXPECT_EQ(task.started, 0);
    BgTaskStop(&task);  // joins no thread that never started
    BgTaskFree(&task);
    EXPECT_EQ(threads.threadsCreated(), 0);
}

TEST_F(BgTaskRequests, TheDefaultBodyIsTheDownloadProcedure) {
    // This reads the default table, not the fixture's copy, where the scripted body has taken the
    // entry.
    EXPECT_EQ(DocServicesDefault()->UrlReadThread, &InetDownloadThread);
}

}  // namespace
