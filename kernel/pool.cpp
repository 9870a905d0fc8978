// The worker pool; see pool.h for the contract and the locking rules.
#include "kernel/pool.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "kernel/check.h"
#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/threads.h"

namespace {

// The synchronisation record of a running job, in PoolRun's frame.
struct JobSync {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int pending;  // parts not finished yet; guarded by mutex
    PoolPartFn fn;
};

}  // namespace

struct PoolWorker {
    pthread_t thread;          // valid while joinable is 1
    int joinable;              // 1 from creation of the thread until it is joined
    pthread_mutex_t mutex;     // guards state, part and job
    pthread_cond_t condition;  // the worker waits on it
    int state;                 // 0 no thread, 1 reserved, 2 part assigned, 3 parked, 4 quit
    void* part;                // the assigned part
    JobSync* job;              // the assigned part's job
};

namespace {

// Never destroyed, so that the pool can start again after a stop.
pthread_mutex_t poolMutex = PTHREAD_MUTEX_INITIALIZER;
PoolWorker* workers;         // the worker array, null while stopped
int workerCount;             // 0 while stopped
pthread_t poolThread;        // the thread that started the pool
ListenerNode* shutdownNode;  // the pool's registration on the shut-down list, or null
PoolSettings settings = {0, kPoolParkTimeoutMs};
unsigned generation = 1;  // counts pool starts; a job of an earlier pool holds no live worker

bool onPoolThread() {
    return workerCount > 0 && pthread_equal(pthread_self(), poolThread);
}

void checkPoolThread(const char* what) {
    if (kKernelChecked && workerCount > 0 && !pthread_equal(pthread_self(), poolThread)) {
        KernelBugStop("%s off the thread that started the worker pool", what);
    }
}

void onShutdown(void* subject, void*, int) {
    // A null subject releases the listener: the list forgets the node.
    if (!subject) shutdownNode = nullptr;
    PoolStop();
}

// Joins a worker's ended or ending thread; the worker's mutex may be held, the thread no longer
// takes it.
void joinIfEnded(PoolWorker* w) {
    if (w->joinable) {
        pthread_join(w->thread, nullptr);
        w->joinable = 0;
    }
}

// Parks one reserved worker: 1 -> 3, with a fresh park deadline.
void parkWorker(PoolWorker* w) {
    if (pthread_mutex_lock(&w->mutex) != 0) return;
    if (w->state == 1) {
        w->state = 3;
        pthread_cond_signal(&w->condition);
    }
    pthread_mutex_unlock(&w->mutex);
}

void parkWorkers(PoolWorker** list, int n) {
    for (int i = 0; i < n; ++i) parkWorker(list[i]);
}

void freeWorkers(int made) {
    for (int i = 0; i < made; ++i) {
        pthread_cond_destroy(&workers[i].condition);
        pthread_mutex_destroy(&workers[i].mutex);
    }
    RtFree(workers);
    workers = nullptr;
    workerCount = 0;
}

}  // namespace

int PoolSystemProcessors() {
    int n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (n < 1) n = 1;
    return n > kPoolMaxWorkers ? kPoolMaxWorkers : n;
}

int PoolSetSettings(const PoolSettings* s) {
    if (pthread_mutex_lock(&poolMutex) != 0) return 0;
    int ok = workerCount == 0;
    if (ok) settings = s ? *s : PoolSettings{0, kPoolParkTimeoutMs};
    pthread_mutex_unlock(&poolMutex);
    return ok;
}

int PoolStart() {
    // The pool belongs to the user-interface thread: no other thread may make it its own.
    if (!KernelOnUiThread()) return 0;
    if (pthread_mutex_lock(&poolMutex) != 0) return 0;
    int ok = 1;
    if (workerCount == 0) {
        int count = settings.processors > 0 ? settings.processors : PoolSystemProcessors();
        if (count > kPoolMaxWorkers) count = kPoolMaxWorkers;
        workers =
            static_cast<PoolWorker*>(RtAlloc(sizeof(PoolWorker) * static_cast<size_t>(count)));
        int made = 0;
        if (workers) {
            for (; made < count; ++made) {
                PoolWorker* w = &workers[made];
                std::memset(w, 0, sizeof *w);
                if (PthreadMutexInit(&w->mutex) != 0) break;
                if (PthreadCondInitMonotonic(&w->condition) != 0) {
                    pthread_mutex_destroy(&w->mutex);
                    break;
                }
            }
        }
        workerCount = made;
        if (!workers || made < count) {
            ok = 0;
        } else if (!shutdownNode) {
            shutdownNode = NotifyAdd(&EngineShutdownListeners, nullptr, onShutdown);
            if (!shutdownNode) ok = 0;
        }
        if (ok) {
            poolThread = pthread_self();
            ++generation;
        } else if (workers) {
            freeWorkers(made);
        }
    }
    pthread_mutex_unlock(&poolMutex);
    return ok;
}

void PoolStop() {
    if (pthread_mutex_lock(&poolMutex) != 0) return;
    checkPoolThread("PoolStop");
    for (int i = 0; i < workerCount; ++i) {
        PoolWorker* w = &workers[i];
        if (pthread_mutex_lock(&w->mutex) != 0) continue;
        if (w->state != 0) {
            w->state = 4;
            pthread_cond_signal(&w->condition);
        }
        pthread_mutex_unlock(&w->mutex);
        // A worker whose thread ended on its own (state 0) is joined here too, so that no thread
        // outlives the stop.
        joinIfEnded(w);
    }
    if (workers) freeWorkers(workerCount);
    pthread_mutex_unlock(&poolMutex);
}

void PoolReleaseWorkers(int n, unsigned char* flags) {
    for (int i = 0; i < n && i < workerCount; ++i) {
        if (flags[i]) parkWorker(&workers[i]);
        flags[i] = 0;
    }
}

int PoolJobCreate(int requested, int partSize, PoolJob* job) {
    std::memset(job, 0, sizeof *job);
    if (partSize < 1) return 0;
    if (!KernelOnUiThread()) {
        // Another thread never starts the pool (it would become the pool's thread) and never
        // shares it: its job runs in one part on itself.
        requested = 1;
    } else if (workerCount == 0) {
        if (!PoolStart()) return 0;
    } else if (!onPoolThread()) {
        // A job inside a part (or on any other thread) runs on its caller.
        requested = 1;
    }

    PoolWorker** reserved = nullptr;
    int given = 1;
    if (requested > 1 && onPoolThread()) {
        unsigned char flags[kPoolMaxWorkers] = {};
        int marked = 0;
        for (int i = 0; i < workerCount && marked < requested; ++i) {
            PoolWorker* w = &workers[i];
            if (pthread_mutex_lock(&w->mutex) != 0) continue;
            bool qualifies = false;
            if (w->state == 0) {
                joinIfEnded(w);
                w->state = 1;
                if (PthreadCreate(&w->thread, PoolWorkerMain, w) == 0) {
                    w->joinable = 1;
                    qualifies = true;
                } else {
                    w->state = 0;
                }
            } else if (w->state == 3) {
                w->state = 1;
                qualifies = true;
            }
            pthread_mutex_unlock(&w->mutex);
            if (qualifies) {
                flags[i] = 1;
                ++marked;
            }
        }
        if (marked >= 2) {
            reserved = static_cast<PoolWorker**>(
                RtAlloc(sizeof(PoolWorker*) * static_cast<size_t>(marked)));
            if (!reserved) {
                PoolReleaseWorkers(workerCount, flags);
                return 0;
            }
            int k = 0;
            for (int i = 0; i < workerCount; ++i) {
                if (flags[i]) reserved[k++] = &workers[i];
            }
            given = marked;
        } else {
            // One reserved worker is no help: the single part runs on the caller.
            PoolReleaseWorkers(workerCount, flags);
        }
    }

    // In size_t: count * part size may pass INT_MAX.
    size_t bytes = static_cast<size_t>(given) * static_cast<size_t>(partSize);
    unsigned char* parts = static_cast<unsigned char*>(RtAlloc(bytes));
    if (!parts) {
        if (reserved) {
            parkWorkers(reserved, given);
            RtFree(reserved);
        }
        return 0;
    }
    job->count = given;
    job->partSize = partSize;
    job->workers = reserved;
    job->parts = parts;
    job->done = 0;
    job->generation = generation;
    return given;
}

void PoolRun(PoolPartFn fn, PoolJob* job) {
    if (job->count < 1 || job->done || !job->parts) {
        if (kKernelChecked) KernelBugStop("PoolRun of a job that has no parts or already ran");
        return;
    }
    bool frozen = onPoolThread();
    if (job->count > 1) checkPoolThread("PoolRun");
    if (frozen) ObjRefFreezeBegin();
    auto partAt = [job](int i) {
        return static_cast<void*>(job->parts +
                                  static_cast<size_t>(i) * static_cast<size_t>(job->partSize));
    };
    if (job->count == 1) {
        fn(partAt(0));
    } else if (job->generation != generation || workerCount == 0) {
        // The pool stopped since the job was made: its workers are gone.
        for (int i = 0; i < job->count; ++i) fn(partAt(i));
    } else {
        JobSync sync;
        bool haveMutex = PthreadMutexInit(&sync.mutex) == 0;
        bool haveCondition = haveMutex && PthreadCondInitMonotonic(&sync.condition) == 0;
        if (!haveCondition) {
            // Without the job's synchronisation the parts run here, one after another.
            if (haveMutex) pthread_mutex_destroy(&sync.mutex);
            parkWorkers(job->workers, job->count);
            for (int i = 0; i < job->count; ++i) fn(partAt(i));
        } else {
            // The pending count is complete before any worker can finish a part.
            sync.pending = job->count;
            sync.fn = fn;
            for (int i = 0; i < job->count; ++i) {
                PoolWorker* w = job->workers[i];
                pthread_mutex_lock(&w->mutex);
                w->job = &sync;
                w->part = partAt(i);
                w->state = 2;
                pthread_cond_signal(&w->condition);
                pthread_mutex_unlock(&w->mutex);
            }
            pthread_mutex_lock(&sync.mutex);
            while (sync.pending > 0) pthread_cond_wait(&sync.condition, &sync.mutex);
            pthread_mutex_unlock(&sync.mutex);
            pthread_cond_destroy(&sync.condition);
            pthread_mutex_destroy(&sync.mutex);
        }
    }
    if (frozen) ObjRefFreezeEnd();
    job->done = 1;
}

void PoolJobRelease(PoolJob* job) {
    if (job->workers) {
        checkPoolThread("PoolJobRelease");
        if (!job->done && job->generation == generation && workerCount > 0) {
            parkWorkers(job->workers, job->count);
        }
        RtFree(job->workers);
    }
    RtFree(job->parts);
    std::memset(job, 0, sizeof *job);
}

void* PoolWorkerMain(void* arg) {
    PoolWorker* w = static_cast<PoolWorker*>(arg);
    pthread_mutex_lock(&w->mutex);
    for (;;) {
        while (w->state == 1) pthread_cond_wait(&w->condition, &w->mutex);
        if (w->state == 2) {
            JobSync* job = w->job;
            void* part = w->part;
            pthread_mutex_unlock(&w->mutex);
            job->fn(part);
            // Parked before the job hears of it, so that every worker of a finished job is parked.
            pthread_mutex_lock(&w->mutex);
            w->state = 3;
            w->job = nullptr;
            w->part = nullptr;
            pthread_mutex_unlock(&w->mutex);
            pthread_mutex_lock(&job->mutex);
            if (--job->pending == 0) pthread_cond_signal(&job->condition);
            pthread_mutex_unlock(&job->mutex);
            // The job record may be gone from here on.
            pthread_mutex_lock(&w->mutex);
        }
        if (w->state == 3) {
            struct timespec deadline = PthreadDeadlineAfterMs(settings.parkTimeoutMs);
            bool timedOut = false;
            while (w->state == 3 && !timedOut) {
                timedOut = pthread_cond_timedwait(&w->condition, &w->mutex, &deadline) == ETIMEDOUT;
            }
            if (w->state == 3) {
                // Idle for the whole park time: the thread ends; the next job or the stop joins it.
                w->state = 0;
                break;
            }
            continue;
        }
        if (w->state != 1 && w->state != 2) {
            w->state = 0;
            break;
        }
    }
    pthread_mutex_unlock(&w->mutex);
    return nullptr;
}

int PoolWorkerCount() {
    return workerCount;
}

int PoolWorkerState(int index) {
    if (index < 0 || index >= workerCount) return 0;
    PoolWorker* w = &workers[index];
    pthread_mutex_lock(&w->mutex);
    int s = w->state;
    pthread_mutex_unlock(&w->mutex);
    return s;
}

namespace {
constinit thread_local bool inPaintBand = false;
}  // namespace

void PoolSetInPaintBand(bool on) {
    inPaintBand = on;
}

bool PoolInPaintBand() {
    return inPaintBand;
}

void PoolCheckNotInBand(const char* what) {
    if (kKernelChecked && inPaintBand) KernelBugStop("%s inside a paint band", what);
}
