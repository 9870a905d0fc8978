// Deferred calls; see deferred.h.
#include "kernel/deferred.h"

#include "kernel/heap.h"

namespace {

DeferredCall* head = nullptr;
DeferredCall* tail = nullptr;
DeferredCall* running = nullptr;  // the node whose callback runs, or null
bool runningCancelled = false;    // the running node was cancelled: free it on return
int flushing = 0;                 // above 0 while DeferredCallFlushAll gives its last calls
DeferredWakeFn wakeIdle = nullptr;

void unlink(DeferredCall* n) {
    (n->prev ? n->prev->next : head) = n->next;
    (n->next ? n->next->prev : tail) = n->prev;
    n->next = n->prev = nullptr;
}

}  // namespace

int DeferredCallPost(DeferredCallback callback, void* user) {
    if (DeferredCallFind(user, callback)) return 1;
    auto* n = static_cast<DeferredCall*>(RtAlloc(sizeof(DeferredCall)));
    if (!n) return 0;
    *n = DeferredCall{nullptr, tail, callback, user};
    (tail ? tail->next : head) = n;
    tail = n;
    if (wakeIdle) wakeIdle();
    return 1;
}

DeferredWakeFn DeferredCallWakeInstall(DeferredWakeFn wake) {
    const DeferredWakeFn old = wakeIdle;
    wakeIdle = wake;
    return old;
}

int DeferredCallPending() {
    return head != nullptr;
}

DeferredCall* DeferredCallFind(void* user, DeferredCallback callback) {
    for (DeferredCall* n = head; n; n = n->next) {
        if (n->callback == callback && n->user == user) return n;
    }
    return nullptr;
}

int DeferredCallIsPosted(void* user, DeferredCallback callback) {
    return DeferredCallFind(user, callback) != nullptr;
}

int DeferredCallCancel(void* user, DeferredCallback callback) {
    DeferredCall* n = DeferredCallFind(user, callback);
    if (!n) return 0;
    unlink(n);
    if (n == running) {
        runningCancelled = true;
    } else {
        RtFree(n);
    }
    return 1;
}

void DeferredCallRunHead() {
    if (running || flushing || !head) return;
    DeferredCall* n = head;
    running = n;
    runningCancelled = false;
    int r = n->callback(n->user, 0);
    running = nullptr;
    if (runningCancelled) {
        RtFree(n);  // already unlinked by the cancel
    } else if (r == 1) {
        unlink(n);
        RtFree(n);
    }
    runningCancelled = false;
}

void DeferredCallFlushAll() {
    while (DeferredCall* n = head) {
        unlink(n);
        if (n == running) {
            // The flush comes from inside this call (a shut-down from a modal loop): it is
            // treated as cancelled, and DeferredCallRunHead frees it when the call returns.
            runningCancelled = true;
            continue;
        }
        // Unlinked before its call: a cancel from inside no longer finds it.
        ++flushing;
        n->callback(n->user, 1);
        --flushing;
        RtFree(n);
    }
}
