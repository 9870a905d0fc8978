// The threads record and the start-up calls; see threads.h.
#include "kernel/threads.h"

#include <time.h>

namespace {

int createThread(pthread_t* thread, void* (*body)(void*), void* argument) {
    return pthread_create(thread, nullptr, body, argument);
}

int initMutex(pthread_mutex_t* mutex) {
    return pthread_mutex_init(mutex, nullptr);
}

int initCondition(pthread_cond_t* condition, const pthread_condattr_t* attr) {
    return pthread_cond_init(condition, attr);
}

const ThreadCalls kDefault = {
    .createThread = createThread,
    .initMutex = initMutex,
    .initCondition = initCondition,
};

// Never null: it starts at the default record and ThreadCallsInstall replaces null with it, so the
// wrappers below call through it unchecked.
const ThreadCalls* current = &kDefault;

}  // namespace

const ThreadCalls* ThreadCallsDefault() {
    return &kDefault;
}

// Keeps the pointer, not a copy, so the caller's record must outlive its installation; passing the
// returned pointer back restores the earlier one.
const ThreadCalls* ThreadCallsInstall(const ThreadCalls* calls) {
    const ThreadCalls* old = current;
    current = calls ? calls : &kDefault;
    return old;
}

int PthreadCreate(pthread_t* thread, void* (*body)(void*), void* argument) {
    return current->createThread(thread, body, argument);
}

int PthreadMutexInit(pthread_mutex_t* mutex) {
    return current->initMutex(mutex);
}

int PthreadCondInitMonotonic(pthread_cond_t* condition) {
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0) return rc;
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    // Skipped when the clock can't be set, which leaves the condition uninitialised and returns
    // that error.
    if (rc == 0) rc = current->initCondition(condition, &attr);
    // Runs on success and failure alike; its own result is dropped so that rc keeps the earlier
    // one.
    pthread_condattr_destroy(&attr);
    return rc;
}

struct timespec PthreadDeadlineAfterMs(int ms) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Widened before multiplying, since 3000 ms is already 3,000,000,000 ns, too big for a 32-bit
    // int. With tv_nsec 900,000,000 and ms 250, ns is 1,150,000,000: one second carries and
    // 150,000,000 stays.
    long long ns = t.tv_nsec + static_cast<long long>(ms) * 1000000LL;
    t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

void* PthreadLibraryLoad() {
    return nullptr;
}

int PthreadStartup() {
    return 1;
}

int PthreadShutdown() {
    return 1;
}
