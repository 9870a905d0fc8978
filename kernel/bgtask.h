// Background request records: the record that a download thread shares with the user-interface
// thread. The thread fills the result and raises the state; the user-interface thread polls the
// state and takes the result. State and result fields are read and written under the task's
// mutex; the state is only ever raised (0 running, 1 finished with a result, 2 failed, 3 stop
// requested), so a stop request made while the thread finishes wins.
//
// The thread body (UrlReadThread of the documents services) polls for state 3 between its
// blocking steps and then returns at once, so that BgTaskStop's join returns.
#pragma once

#include <pthread.h>

// Caller-owned.
struct BgTask {
    char16_t* argument;       // owned copy of the request's address
    int value;                // the caller's value (the connect time-out, ms)
    pthread_mutex_t mutex;    // guards the fields below
    pthread_t thread;         // valid once started is 1
    int state;                // 0 running, 1 finished, 2 failed, 3 stop requested
    int reserved;             // always 0
    unsigned char* buffer;    // the result bytes, owned by the task until taken (run-time heap)
    int capacity;             // bytes of buffer
    int received;             // bytes of buffer filled
    int status;               // status code the remote server reported
    int error;                // kernel result code, 0 none
    unsigned char started;    // 1 once the thread was created
    unsigned char joined;     // 1 once the thread was joined
    unsigned char mutexMade;  // 1 while the mutex exists
};

// What BgTaskTakeResult hands over.
struct BgTaskResult {
    int state;
    unsigned char* buffer;  // the caller's now (free with RtFree), or null
    int capacity;
    int received;
    int status;
    int error;
};

// Copies the address, stores the value, clears state and result, creates the mutex. 1 on success;
// 0 (nothing left to free) when the copy or the mutex fails.
int BgTaskInit(BgTask* task, const char16_t* address, int value);
// Starts the task's thread running the documents services' UrlReadThread with argument. 1 on
// success, 0 when the thread cannot be created (the task is then never joined).
int BgTaskStart(BgTask* task, void* argument);
// state = max(state, s) under the mutex; returns the state, or 2 when the mutex cannot be taken.
int BgTaskRaiseState(BgTask* task, int s);
// The state, read under the mutex (2 when the mutex cannot be taken).
int BgTaskGetState(BgTask* task);
// Raises the state to 3, joins the thread and frees a result buffer that was not taken.
void BgTaskStop(BgTask* task);
// 0 while the state is 0. Otherwise joins the thread first, then fills *result: state 1 hands the
// buffer, sizes and status over with error 0; any other state frees the buffer and reports no
// buffer, the status, and the task's error, or when there is none 408 for status 404, else 404.
// Returns 1.
int BgTaskTakeResult(BgTask* task, BgTaskResult* result);
// Stops a task whose thread still runs, then frees the address copy, an untaken buffer and the
// mutex.
void BgTaskFree(BgTask* task);
