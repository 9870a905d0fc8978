/*
 * Drives the queue of deferred calls through its public functions and checks what ran from a
 * shared log. A queued node is a pair of callback and user data; running the head calls it with
 * phase 0, and flushing calls the queued nodes with phase 1. The fixture clears the log before
 * each test and routes allocations through a fake, so the count of live blocks equals the count of
 * queued nodes.
 */
#include "kernel/deferred.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/failing_allocator.h"

namespace {

// user data is a Job; the callback logs "<name>:<phase>" and returns the job's result.
struct Job {
    const char* name;
    // When the head is run, 1 removes the node and 2 keeps it for the next run; a flush drops the
    // node whatever the result.
    int result;
    void (*action)(Job*);
};

std::vector<std::string> calls;

int jobCallback(void* user, int phase) {
    auto* j = static_cast<Job*>(user);
    calls.push_back(std::string(j->name) + ":" + std::to_string(phase));
    if (j->action) j->action(j);
    return j->result;
}

// Logs exactly like jobCallback but has another address, which is what makes the same user data
// count as a different pair.
int otherCallback(void* user, int phase) {
    return jobCallback(user, phase);
}

class DeferredCalls : public testing::Test {
  protected:
    void SetUp() override { calls.clear(); }
    void TearDown() override {
        // Nothing may stay queued or leak into the next test.
        DeferredCallFlushAll();
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
    // Declared before the guard that takes its record: members are destroyed in reverse order, so
    // the guard goes while the fake still exists.
    FailingAllocator fake;
    RawAllocatorGuard guard{fake.Record()};
};

TEST_F(DeferredCalls, DuplicatesHeadOnlyAndAHeadThatIsNotDone) {
    Job a{"a", 2, nullptr}, b{"b", 1, nullptr};
    EXPECT_EQ(DeferredCallPost(jobCallback, &a), 1);
    EXPECT_EQ(DeferredCallPost(jobCallback, &a), 1);  // the same pair: still one node
    EXPECT_EQ(DeferredCallPost(jobCallback, &b), 1);
    EXPECT_EQ(DeferredCallPost(otherCallback, &a), 1);  // another callback: a second node
    EXPECT_EQ(fake.liveBlocks(), 3u);

    DeferredCallRunHead();
    DeferredCallRunHead();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0", "a:0"}));  // 2 keeps it at the head
    a.result = 1;
    DeferredCallRunHead();
    DeferredCallRunHead();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0", "a:0", "a:0", "b:0"}));
    EXPECT_TRUE(DeferredCallIsPosted(&a, otherCallback));
    EXPECT_FALSE(DeferredCallIsPosted(&a, jobCallback));
    // This fifth call runs the node of otherCallback, which logs "a:0" again and is removed
    // because a.result is now 1.
    DeferredCallRunHead();
    EXPECT_FALSE(DeferredCallPending());
    DeferredCallRunHead();  // empty queue: nothing happens
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(DeferredCalls, Cancel) {
    Job a{"a", 1, nullptr}, b{"b", 1, nullptr}, c{"c", 1, nullptr};
    DeferredCallPost(jobCallback, &a);
    DeferredCallPost(jobCallback, &b);
    DeferredCallPost(jobCallback, &c);
    // Find, Cancel and IsPosted take the user data first, while Post takes the callback first.
    EXPECT_EQ(DeferredCallFind(&b, jobCallback)->user, &b);
    EXPECT_EQ(DeferredCallCancel(&b, jobCallback), 1);
    EXPECT_EQ(DeferredCallCancel(&b, jobCallback), 0);
    EXPECT_EQ(DeferredCallFind(&b, jobCallback), nullptr);
    EXPECT_EQ(DeferredCallCancel(&a, otherCallback), 0);
    DeferredCallRunHead();
    DeferredCallRunHead();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0", "c:0"}));
}

TEST_F(DeferredCalls, FlushCallsEveryNodeInOrderWithPhaseOne) {
    // Static because the action below is a plain function pointer and its lambda can capture
    // nothing. Posted while the flush is running, this job is still called by that same flush.
    static Job late{"late", 0, nullptr};
    Job a{"a", 0, nullptr}, b{"b", 2, nullptr};
    a.action = [](Job*) { DeferredCallPost(jobCallback, &late); };
    DeferredCallPost(jobCallback, &a);
    DeferredCallPost(jobCallback, &b);
    DeferredCallFlushAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "b:1", "late:1"}));
    EXPECT_FALSE(DeferredCallPending());
}

TEST_F(DeferredCalls, ACallbackCancellingItself) {
    Job a{"a", 2, nullptr}, b{"b", 1, nullptr};
    // Cancelling the running node succeeds at once, but the node must outlive its callback. The
    // cancellation then overrides result 2, which would have kept it at the head.
    a.action = [](Job* j) { EXPECT_EQ(DeferredCallCancel(j, jobCallback), 1); };
    DeferredCallPost(jobCallback, &a);
    DeferredCallPost(jobCallback, &b);
    DeferredCallRunHead();  // freed once, after the callback (no double free under ASan)
    EXPECT_EQ(fake.liveBlocks(), 1u);
    DeferredCallRunHead();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0", "b:0"}));

    a.result = 1;  // cancelled and done: still freed once
    DeferredCallPost(jobCallback, &a);
    DeferredCallRunHead();
    EXPECT_FALSE(DeferredCallPending());
}

TEST_F(DeferredCalls, ReenteringWhileACallRunsDoesNothing) {
    Job a{"a", 1, nullptr}, b{"b", 1, nullptr};
    // The node of a is still queued while its callback runs, so a nested run that was let through
    // would call a again without end.
    a.action = [](Job*) { DeferredCallRunHead(); };  // a modal loop inside the callback
    DeferredCallPost(jobCallback, &a);
    DeferredCallPost(jobCallback, &b);
    DeferredCallRunHead();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0"}));
    DeferredCallRunHead();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:0", "b:0"}));
}

TEST_F(DeferredCalls, PostUnderAnInjectedFailure) {
    Job a{"a", 1, nullptr};
    fake.FailAlways();
    EXPECT_EQ(DeferredCallPost(jobCallback, &a), 0);
    EXPECT_FALSE(DeferredCallPending());
    fake.SucceedAlways();
    EXPECT_EQ(DeferredCallPost(jobCallback, &a), 1);
    EXPECT_TRUE(DeferredCallPending());
}

int wakes = 0;

TEST_F(DeferredCalls, EachQueuedCallWakesTheShell) {
    wakes = 0;
    const DeferredWakeFn previous = DeferredCallWakeInstall([] { ++wakes; });
    Job a{"a", 1, nullptr}, b{"b", 1, nullptr};
    EXPECT_EQ(DeferredCallPost(jobCallback, &a), 1);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(DeferredCallPost(jobCallback, &a), 1);  // queued already: woken already
    EXPECT_EQ(wakes, 1);
    fake.FailAlways();
    EXPECT_EQ(DeferredCallPost(jobCallback, &b), 0);  // nothing queued: nothing to wake for
    EXPECT_EQ(wakes, 1);
    fake.SucceedAlways();
    EXPECT_EQ(DeferredCallPost(jobCallback, &b), 1);
    EXPECT_EQ(wakes, 2);
    // Put back, the previous hook wakes nothing of ours.
    EXPECT_NE(DeferredCallWakeInstall(previous), nullptr);
    // Only the head, a, runs here and b stays queued. Posting a again therefore makes a new node,
    // which would have raised wakes to 3 had the counting hook still been installed.
    DeferredCallRunHead();
    EXPECT_EQ(DeferredCallPost(jobCallback, &a), 1);
    EXPECT_EQ(wakes, 2);
    DeferredCallFlushAll();  // the jobs live on this stack
}

}  // namespace
