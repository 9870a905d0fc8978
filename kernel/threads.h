// Threads binding: the program's threads are the system's POSIX threads, called directly. Three
// calls that tests must count or make fail (thread creation, mutex and condition initialisation)
// go through a process-wide record, the POSIX functions by default. The record is replaced only
// while no other thread of the kernel runs.
#pragma once

#include <pthread.h>

struct ThreadCalls {
    int (*createThread)(pthread_t* thread, void* (*body)(void*), void* argument);     // 0 or errno
    int (*initMutex)(pthread_mutex_t* mutex);                                         // 0 or errno
    int (*initCondition)(pthread_cond_t* condition, const pthread_condattr_t* attr);  // 0 or errno
};

// The POSIX record.
const ThreadCalls* ThreadCallsDefault();
// Installs a record (null: the default) and returns the previous one.
const ThreadCalls* ThreadCallsInstall(const ThreadCalls* calls);

// Through the installed record: a joinable thread with default attributes; a default mutex; a
// condition whose timed waits measure CLOCK_MONOTONIC, so that a change of the wall clock neither
// stretches nor cuts a wait. Each returns 0 or an error number.
int PthreadCreate(pthread_t* thread, void* (*body)(void*), void* argument);
int PthreadMutexInit(pthread_mutex_t* mutex);
int PthreadCondInitMonotonic(pthread_cond_t* condition);

// The deadline of a timed wait on a PthreadCondInitMonotonic condition: now + ms.
struct timespec PthreadDeadlineAfterMs(int ms);

// The system threads library is part of the C library here: there is no library file to bind.
// PthreadLibraryLoad returns null without looking for one; PthreadStartup and PthreadShutdown
// have nothing to attach or detach and return 1. The shell calls them first and last among its
// services.
void* PthreadLibraryLoad();
int PthreadStartup();
int PthreadShutdown();
