// The threads fake and the pool settings guard; see thread_fake.h.
#include "tests/support/thread_fake.h"

#include <errno.h>

#include <cstdlib>

namespace {

// Stands in for the thread, mutex and condition creation calls with static functions that number
// each attempt, fail the scripted ones and pass the rest on to pthreads. Those functions get no
// instance argument, so they find their fake through this pointer. A nested fake saves both the
// pointer and the installed record, so fakes must end in the reverse order of their construction.
ThreadCallsFake* active;

struct Start {
    void* (*body)(void*);
    void* argument;
    std::atomic<int>* alive;
};

}  // namespace

ThreadCallsFake::ThreadCallsFake()
    : record_{createThread, initMutex, initCondition},
      previous_(ThreadCallsInstall(&record_)),
      previousFake_(active) {
    active = this;
}

ThreadCallsFake::~ThreadCallsFake() {
    ThreadCallsInstall(previous_);
    active = previousFake_;
}

void ThreadCallsFake::FailThreadsFrom(int n) {
    threadCalls_ = 0;
    failThreadsFrom_ = n;
    failThreadAt_ = -1;
}

void ThreadCallsFake::FailThreadAt(int n) {
    threadCalls_ = 0;
    failThreadAt_ = n;
    failThreadsFrom_ = -1;
}

void ThreadCallsFake::FailMutexFrom(int n) {
    mutexCalls_ = 0;
    failMutexFrom_ = n;
}

void ThreadCallsFake::FailConditionFrom(int n) {
    conditionCalls_ = 0;
    failConditionFrom_ = n;
}

// The alive count drops after the body has returned, through a pointer into the fake, so the fake
// must outlive the threads it created.
void* ThreadCallsFake::trampoline(void* p) {
    Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    void* result = start.body(start.argument);
    --*start.alive;
    return result;
}

// Creations and initialisations happen on the thread that owns the pool or the task, one at a
// time, so the counters need no lock; only the alive count changes on other threads.
int ThreadCallsFake::createThread(pthread_t* thread, void* (*body)(void*), void* argument) {
    ThreadCallsFake* f = active;
    int n = f->threadCalls_++;
    // After FailThreadAt(2) attempts 0 and 1 pass, 2 fails and 3 passes; after FailThreadsFrom(2)
    // attempt 3 fails too.
    if ((f->failThreadsFrom_ >= 0 && n >= f->failThreadsFrom_) || n == f->failThreadAt_)
        return EAGAIN;
    auto* start = new Start{body, argument, &f->threadsAlive_};
    // Counted before the thread exists: a short body could otherwise decrement first and show a
    // reader -1.
    ++f->threadsAlive_;
    int rc = pthread_create(thread, nullptr, trampoline, start);
    if (rc != 0) {
        --f->threadsAlive_;
        delete start;
        return rc;
    }
    ++f->threadsCreated_;
    return 0;
}

int ThreadCallsFake::initMutex(pthread_mutex_t* mutex) {
    ThreadCallsFake* f = active;
    int n = f->mutexCalls_++;
    if (f->failMutexFrom_ >= 0 && n >= f->failMutexFrom_) return ENOMEM;
    int rc = pthread_mutex_init(mutex, nullptr);
    if (rc == 0) ++f->mutexesMade_;
    return rc;
}

int ThreadCallsFake::initCondition(pthread_cond_t* condition, const pthread_condattr_t* attr) {
    ThreadCallsFake* f = active;
    int n = f->conditionCalls_++;
    if (f->failConditionFrom_ >= 0 && n >= f->failConditionFrom_) return ENOMEM;
    int rc = pthread_cond_init(condition, attr);
    if (rc == 0) ++f->conditionsMade_;
    return rc;
}

PoolSettingsGuard::PoolSettingsGuard(PoolSettings settings) {
    PoolStop();
    if (!PoolSetSettings(&settings)) std::abort();
}

PoolSettingsGuard::~PoolSettingsGuard() {
    PoolStop();
    PoolSetSettings(nullptr);
}
