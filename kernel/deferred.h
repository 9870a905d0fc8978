// Deferred calls: a first-in first-out queue of callbacks that the shell's idle pass runs one at
// a time (the head only) until the head reports completion. At shut-down every queued call gets
// a last call with phase 1. User-interface thread only; no locks.
#pragma once

// phase 0: a run from the idle pass, 1 the last call at shut-down. On phase 0, exactly 1 says the
// call is complete; any other result keeps it at the head.
using DeferredCallback = int (*)(void* user, int phase);

struct DeferredCall {
    DeferredCall* next;         // towards the tail
    DeferredCall* prev;         // towards the head
    DeferredCallback callback;  // the call
    void* user;                 // its argument
};

// Appends {callback, user} unless the same pair is queued. 1 (also for a duplicate), 0 when no
// node could be allocated.
int DeferredCallPost(DeferredCallback callback, void* user);

// The shell's wake-up of its idle pass, called after every post: a call posted from outside the
// toolkit's event handlers (a child's end, a timer) runs without waiting for the next input. Null
// wakes nothing. Returns the previous one.
using DeferredWakeFn = void (*)();
DeferredWakeFn DeferredCallWakeInstall(DeferredWakeFn wake);

// 1 when the queue is not empty.
int DeferredCallPending();

// The queued node of the pair, or null.
DeferredCall* DeferredCallFind(void* user, DeferredCallback callback);
int DeferredCallIsPosted(void* user, DeferredCallback callback);

// Unlinks and frees the pair's node; 1 when one was queued. A node whose callback is running is
// unlinked at once and freed when the callback returns.
int DeferredCallCancel(void* user, DeferredCallback callback);

// Calls the head with phase 0 and frees it when the result is exactly 1. Does nothing while a
// deferred call is running or being flushed (a modal loop inside a callback re-entering the idle
// pass).
void DeferredCallRunHead();

// Unlinks every node in order, calls it with phase 1 and frees it; calls posted meanwhile are
// flushed too. Called from inside a running deferred call, that call is unlinked without a phase-1
// call and freed when it returns, as a cancelled one is.
void DeferredCallFlushAll();
