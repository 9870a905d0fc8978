/*
 * Checks that the pthread startup calls can be repeated and that a timed wait keeps to its
 * monotonic deadline.
 */
#include "kernel/threads.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

TEST(PthreadBinding, NoLibraryFileAndNothingToAttach) {
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(PthreadLibraryLoad(), nullptr);
        EXPECT_EQ(PthreadStartup(), 1);
        EXPECT_EQ(PthreadShutdown(), 1);
    }
}

TEST(PthreadBinding, TimedWaitsMeasureTheMonotonicClock) {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    ASSERT_EQ(PthreadMutexInit(&mutex), 0);
    ASSERT_EQ(PthreadCondInitMonotonic(&condition), 0);
    struct timespec before;
    clock_gettime(CLOCK_MONOTONIC, &before);
    // An absolute time, so waiting again after a spurious wake does not extend the 30 ms. Nothing
    // signals the condition; only the timeout ends the loop.
    struct timespec deadline = PthreadDeadlineAfterMs(30);
    pthread_mutex_lock(&mutex);
    int rc = 0;
    while (rc != ETIMEDOUT) rc = pthread_cond_timedwait(&condition, &mutex, &deadline);
    pthread_mutex_unlock(&mutex);
    struct timespec after;
    clock_gettime(CLOCK_MONOTONIC, &after);
    // Read against the same clock, the wait ended at or after its deadline.
    EXPECT_TRUE(after.tv_sec > deadline.tv_sec ||
                (after.tv_sec == deadline.tv_sec && after.tv_nsec >= deadline.tv_nsec));
    // Nanoseconds must stay below one second, with any excess carried into tv_sec, or the wait
    // would reject the deadline.
    EXPECT_GE(deadline.tv_nsec, 0);
    EXPECT_LT(deadline.tv_nsec, 1000000000L);
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

}  // namespace
