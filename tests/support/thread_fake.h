// A fake of the threads record that counts thread, mutex and condition creations, fails them on
// a script and knows how many of the threads it created are still running. Threads are real.
//
//   ThreadCallsFake threads;           // installs itself; the destructor restores the previous
//   threads.FailThreadAt(2);           // the third thread creation fails
//   ... EXPECT_EQ(threads.threadsAlive(), 0);
//
// And a guard that stops the worker pool, installs pool settings and restores the defaults
// (stopping the pool again) when it ends.
#pragma once

#include <atomic>

#include "kernel/pool.h"
#include "kernel/threads.h"

class ThreadCallsFake {
  public:
    ThreadCallsFake();
    ~ThreadCallsFake();
    ThreadCallsFake(const ThreadCallsFake&) = delete;
    ThreadCallsFake& operator=(const ThreadCallsFake&) = delete;

    // Scripts, counted from the call on (creations numbered from 0); -1 clears.
    void FailThreadsFrom(int n);
    void FailThreadAt(int n);
    void FailMutexFrom(int n);
    void FailConditionFrom(int n);

    int threadsCreated() const { return threadsCreated_; }
    int threadsAlive() const { return threadsAlive_; }
    int mutexesMade() const { return mutexesMade_; }
    int conditionsMade() const { return conditionsMade_; }

  private:
    static int createThread(pthread_t* thread, void* (*body)(void*), void* argument);
    static int initMutex(pthread_mutex_t* mutex);
    static int initCondition(pthread_cond_t* condition, const pthread_condattr_t* attr);
    static void* trampoline(void* start);

    ThreadCalls record_;
    const ThreadCalls* previous_;
    ThreadCallsFake* previousFake_;
    int threadCalls_ = 0, mutexCalls_ = 0, conditionCalls_ = 0;
    int failThreadsFrom_ = -1, failThreadAt_ = -1, failMutexFrom_ = -1, failConditionFrom_ = -1;
    int threadsCreated_ = 0, mutexesMade_ = 0, conditionsMade_ = 0;
    std::atomic<int> threadsAlive_{0};
};

class PoolSettingsGuard {
  public:
    explicit PoolSettingsGuard(PoolSettings settings);
    ~PoolSettingsGuard();
    PoolSettingsGuard(const PoolSettingsGuard&) = delete;
    PoolSettingsGuard& operator=(const PoolSettingsGuard&) = delete;
};
