// Background request records; see bgtask.h.
#include "kernel/bgtask.h"

#include <cstring>

#include "docfile/docsvc.h"
#include "kernel/heap.h"
#include "kernel/threads.h"
#include "kernel/wstr.h"

namespace {

// Joins a started thread once; the buffer it writes is safe to touch afterwards.
void joinOnce(BgTask* task) {
    // Joining the same thread twice is undefined in pthreads, so the flag lets both BgTaskStop and
    // BgTaskTakeResult call this.
    if (task->started && !task->joined) {
        pthread_join(task->thread, nullptr);
        task->joined = 1;
    }
}

}  // namespace

int BgTaskInit(BgTask* task, const char16_t* address, int value) {
    // Zeroing comes first because the other functions test started, joined and mutexMade before
    // they touch the thread or the mutex.
    std::memset(task, 0, sizeof *task);
    task->argument = WStrDup(address ? address : u"");
    if (!task->argument) return 0;
    if (PthreadMutexInit(&task->mutex) != 0) {
        RtFree(task->argument);
        task->argument = nullptr;
        return 0;
    }
    task->mutexMade = 1;
    task->value = value;
    return 1;
}

int BgTaskStart(BgTask* task, void* argument) {
    if (PthreadCreate(&task->thread, UrlReadThread, argument) != 0) return 0;
    task->started = 1;
    return 1;
}

// If the thread reports 1 after a stop request, the state stays 3 and the thread gets 3 back.
// Without a mutex the answer is 2, so a polling caller sees a failure instead of waiting on 0.
int BgTaskRaiseState(BgTask* task, int s) {
    if (!task->mutexMade || pthread_mutex_lock(&task->mutex) != 0) return 2;
    if (s > task->state) task->state = s;
    int state = task->state;
    pthread_mutex_unlock(&task->mutex);
    return state;
}

int BgTaskGetState(BgTask* task) {
    if (!task->mutexMade || pthread_mutex_lock(&task->mutex) != 0) return 2;
    int state = task->state;
    pthread_mutex_unlock(&task->mutex);
    return state;
}

// The order matters: the request lets the thread end, the join waits for that, and only then can
// the buffer it was writing be freed.
void BgTaskStop(BgTask* task) {
    BgTaskRaiseState(task, 3);
    joinOnce(task);
    RtFree(task->buffer);
    task->buffer = nullptr;
    task->capacity = 0;
    task->received = 0;
}

int BgTaskTakeResult(BgTask* task, BgTaskResult* result) {
    if (BgTaskGetState(task) == 0) return 0;
    // Joined before the buffer changes hands: after a stop request the thread may still be
    // writing into it.
    joinOnce(task);
    std::memset(result, 0, sizeof *result);
    // The join has ended the thread's writes, so the fields are read here without the mutex.
    result->state = task->state;
    result->status = task->status;
    if (task->state == 1) {
        result->buffer = task->buffer;
        result->capacity = task->capacity;
        result->received = task->received;
    } else {
        RtFree(task->buffer);
        result->error = task->error ? task->error : (task->status == 404 ? 408 : 404);
    }
    // Handed over or freed, the buffer is no longer the task's; clearing the pointer keeps
    // BgTaskFree from freeing it again.
    task->buffer = nullptr;
    task->capacity = 0;
    task->received = 0;
    return 1;
}

// The mutex goes last because BgTaskStop still locks it.
void BgTaskFree(BgTask* task) {
    if (task->started && !task->joined) BgTaskStop(task);
    RtFree(task->buffer);
    task->buffer = nullptr;
    RtFree(task->argument);
    task->argument = nullptr;
    if (task->mutexMade) {
        pthread_mutex_destroy(&task->mutex);
        task->mutexMade = 0;
    }
}
