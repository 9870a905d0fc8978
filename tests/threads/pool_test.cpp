/*
 * Exercises the worker pool through its jobs: PoolJobCreate reserves workers and a parts buffer,
 * initParts constructs a Part in each slot, PoolRun runs a function over the parts, and
 * PoolJobRelease gives the job back. Parts record their own runs, so a test reads the outcome from
 * the buffer before the release. Worker states appear as numbers: 0 has no thread, 1 is reserved
 * for a job, 3 is parked. The fakes count threads and live blocks and make chosen calls fail. Pool
 * and shutdown list are shared by the tests, so the fixture releases the list after each one.
 */
#include "kernel/pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/notify.h"
#include "kernel/objref.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/thread_fake.h"

namespace {

// What a part records: that it ran, how often, on which thread, and the freeze in force.
struct Part {
    int index;
    // Atomic and incremented rather than set, so a part run twice shows up as 2.
    std::atomic<int> runs;
    pthread_t thread;
    int freezeDepth;
};

void runPart(void* p) {
    Part* part = static_cast<Part*>(p);
    part->runs++;
    part->thread = pthread_self();
    part->freezeDepth = ObjRefFreezeDepth();
}

// Fills the parts of a created job with their indices.
void initParts(PoolJob* job) {
    for (int i = 0; i < job->count; ++i) {
        // Constructs the part in the job's raw bytes. The braces clear the counters, and the
        // stride must equal the size given to PoolJobCreate, here sizeof(Part).
        Part* part = new (job->parts + size_t(i) * sizeof(Part)) Part{};
        part->index = i;
    }
}

Part* partAt(PoolJob* job, int i) {
    return reinterpret_cast<Part*>(job->parts + size_t(i) * sizeof(Part));
}

int countShutdownListeners() {
    int n = 0;
    // A node marked removed can still be linked, so it is passed over instead of counted.
    for (ListenerNode* node = EngineShutdownListeners; node; node = node->next) n += !node->removed;
    return n;
}

// Polls with a generous bound; no timing is asserted.
template <typename Pred>
bool eventually(Pred pred) {
    // 2000 sleeps of 5 ms allow at least 10 seconds, and a predicate that holds earlier returns at
    // once.
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, for a condition that came true during the final sleep.
    return pred();
}

class PoolTest : public testing::Test {
  protected:
    void TearDown() override {
        // Stops the pool and forgets its registration, freeing the node in this allocator's time.
        NotifyReleaseAll(&EngineShutdownListeners);
        EXPECT_EQ(PoolWorkerCount(), 0);
        EXPECT_EQ(threads.threadsAlive(), 0);
    }
    // A member and not a local of the test, so it still exists when TearDown asks for the threads
    // alive.
    ThreadCallsFake threads;
};

// The three classes add nothing to the fixture; they only give the tests separate suite names to
// filter by.
class WorkerPoolJobs : public PoolTest {};
class WorkerPoolFailure : public PoolTest {};
class WorkerPoolStress : public PoolTest {};

struct GivenCase {
    int processors;
    int requested;
    int given;
    // Threads made by the create call alone, before the job runs.
    int threadsCreated;
};

TEST_F(WorkerPoolJobs, PartsGivenByProcessorsAndRequest) {
    const GivenCase cases[] = {
        {1, 8, 1, 1},  // the one worker is reserved, parked again, and the caller runs the part
        {4, 8, 4, 4}, {4, 3, 3, 3}, {4, 1, 1, 0}, {4, 0, 1, 0},
    };
    for (const GivenCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.processors << " processors, " << c.requested << " requested");
        // Counts from zero for this row. Row {4, 3, 3, 3} expects three new threads although the
        // row before it parked four workers, so no worker may carry over between rows.
        ThreadCallsFake counting;
        // The processor count, then the time in milliseconds a worker stays parked; a minute keeps
        // workers from timing out during a test.
        PoolSettingsGuard settings({c.processors, 60000});
        PoolJob job;
        EXPECT_EQ(PoolJobCreate(c.requested, sizeof(Part), &job), c.given);
        EXPECT_EQ(job.count, c.given);
        EXPECT_EQ(counting.threadsCreated(), c.threadsCreated);
        int reserved = 0;
        for (int i = 0; i < PoolWorkerCount(); ++i) reserved += PoolWorkerState(i) == 1;
        // A job of one part holds no worker: three parts given mean three workers in state 1, one
        // part given means none, even in the first row where a thread was made.
        EXPECT_EQ(reserved, c.given > 1 ? c.given : 0);
        EXPECT_EQ(job.workers != nullptr, c.given > 1);
        initParts(&job);
        PoolRun(runPart, &job);
        for (int i = 0; i < job.count; ++i) EXPECT_EQ(partAt(&job, i)->runs, 1);
        PoolJobRelease(&job);
    }
}

TEST_F(WorkerPoolJobs, StartMakesAtMost512WorkersAndNoThread) {
    // 600 lies above kPoolMaxWorkers, so the cap decides the count and not the processors.
    PoolSettingsGuard settings({600, 60000});
    ASSERT_EQ(PoolStart(), 1);
    EXPECT_EQ(PoolWorkerCount(), kPoolMaxWorkers);
    EXPECT_EQ(threads.threadsCreated(), 0);
    EXPECT_EQ(PoolStart(), 1);  // already running
    EXPECT_EQ(PoolWorkerCount(), kPoolMaxWorkers);
}

TEST_F(WorkerPoolJobs, EveryPartRunsOnceOffTheCallerInsideAFreeze) {
    PoolSettingsGuard settings({4, 60000});
    // One part takes the path on the calling thread, four parts the path through the workers; both
    // must give the same outcome.
    for (int requested : {1, 4}) {
        PoolJob job;
        ASSERT_EQ(PoolJobCreate(requested, sizeof(Part), &job), requested);
        initParts(&job);
        PoolRun(runPart, &job);
        EXPECT_EQ(job.done, 1);
        for (int i = 0; i < job.count; ++i) {
            Part* part = partAt(&job, i);
            EXPECT_EQ(part->runs, 1);
            // Compares two truths: with one part the recorded thread must be the caller, with four
            // parts it must not be.
            EXPECT_EQ(pthread_equal(part->thread, pthread_self()) != 0, requested == 1) << i;
            EXPECT_GE(part->freezeDepth, 1);
        }
        PoolJobRelease(&job);
        // The depth was at least 1 inside the parts, so zero here shows that the freeze was
        // undone.
        EXPECT_EQ(ObjRefFreezeDepth(), 0);
    }
    // When PoolRun returns, the job's workers are already parked.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PoolWorkerState(i), 3);
}

TEST_F(WorkerPoolJobs, ParkedWorkersServeTheNextJobUntilTheyTimeOut) {
    {
        PoolSettingsGuard settings({4, 60000});
        PoolJob job;
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(PoolJobCreate(4, sizeof(Part), &job), 4);
            initParts(&job);
            PoolRun(runPart, &job);
            PoolJobRelease(&job);
        }
        EXPECT_EQ(threads.threadsCreated(), 4);  // the second job made none
    }
    // The same job again with a timeout of 20 ms, short enough for the parked workers to end while
    // the test waits.
    PoolSettingsGuard settings({4, 20});
    PoolJob job;
    ASSERT_EQ(PoolJobCreate(4, sizeof(Part), &job), 4);
    initParts(&job);
    PoolRun(runPart, &job);
    PoolJobRelease(&job);
    // State 0 for all four means that each thread has given up its place, which the next create
    // relies on to need four new ones.
    EXPECT_TRUE(eventually([] {
        for (int i = 0; i < 4; ++i) {
            if (PoolWorkerState(i) != 0) return false;
        }
        return true;
    }));
    // Taken once every worker is at 0, so the difference counts only the threads of the next job.
    int before = threads.threadsCreated();
    ASSERT_EQ(PoolJobCreate(4, sizeof(Part), &job), 4);
    EXPECT_EQ(threads.threadsCreated(), before + 4);
    initParts(&job);
    PoolRun(runPart, &job);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(partAt(&job, i)->runs, 1);
    PoolJobRelease(&job);
}

TEST_F(WorkerPoolJobs, ReleasingAJobThatNeverRanParksItsWorkers) {
    PoolSettingsGuard settings({3, 60000});
    PoolJob job;
    ASSERT_EQ(PoolJobCreate(3, sizeof(Part), &job), 3);
    PoolJobRelease(&job);
    // The release clears both pointers, and the same PoolJob can then be filled by another create.
    EXPECT_EQ(job.workers, nullptr);
    EXPECT_EQ(job.parts, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PoolWorkerState(i), 3);
    ASSERT_EQ(PoolJobCreate(3, sizeof(Part), &job), 3);
    // Still three in total: the second job took the workers that the unused job had parked.
    EXPECT_EQ(threads.threadsCreated(), 3);
    initParts(&job);
    PoolRun(runPart, &job);
    PoolJobRelease(&job);
}

TEST_F(WorkerPoolJobs, StopEndsEveryThreadAndThePoolStartsAgain) {
    PoolSettingsGuard settings({6, 60000});
    // Workers 0-1 reserved by a job that is never run, 2-3 parked, 4-5 never started.
    PoolJob parked, reserved;
    ASSERT_EQ(PoolJobCreate(4, sizeof(Part), &parked), 4);
    initParts(&parked);
    PoolRun(runPart, &parked);
    PoolJobRelease(&parked);
    // Takes the lowest parked workers, 0 and 1, which leaves 2 and 3 parked; the state checks
    // below depend on this order.
    ASSERT_EQ(PoolJobCreate(2, sizeof(Part), &reserved), 2);
    EXPECT_EQ(threads.threadsAlive(), 4);
    EXPECT_EQ(PoolWorkerState(1), 1);
    EXPECT_EQ(PoolWorkerState(2), 3);
    EXPECT_EQ(PoolWorkerState(4), 0);
    // Must end reserved workers as well as parked ones, though a job still refers to two of them.
    PoolStop();
    EXPECT_EQ(threads.threadsAlive(), 0);
    EXPECT_EQ(PoolWorkerCount(), 0);
    PoolStop();  // twice
    // The job outlived its pool: it runs on the caller and its release touches no worker.
    initParts(&reserved);
    PoolRun(runPart, &reserved);
    EXPECT_EQ(partAt(&reserved, 0)->runs, 1);
    EXPECT_EQ(partAt(&reserved, 1)->runs, 1);
    PoolJobRelease(&reserved);

    ASSERT_EQ(PoolStart(), 1);
    PoolJob again;
    ASSERT_EQ(PoolJobCreate(3, sizeof(Part), &again), 3);
    initParts(&again);
    PoolRun(runPart, &again);
    PoolJobRelease(&again);
    EXPECT_EQ(countShutdownListeners(), 1);  // registered once over both starts
}

TEST_F(WorkerPoolJobs, ReleasingTheShutdownListStopsThePool) {
    PoolSettingsGuard settings({2, 60000});
    PoolJob job;
    ASSERT_EQ(PoolJobCreate(2, sizeof(Part), &job), 2);
    initParts(&job);
    PoolRun(runPart, &job);
    PoolJobRelease(&job);
    EXPECT_EQ(countShutdownListeners(), 1);
    NotifyAll(&EngineShutdownListeners, &job, 0);  // an ordinary notification stops it too
    EXPECT_EQ(PoolWorkerCount(), 0);
    EXPECT_EQ(threads.threadsAlive(), 0);
    // After the notification a new start must again leave exactly one live node, neither losing
    // the registration nor doubling it.
    ASSERT_EQ(PoolStart(), 1);
    EXPECT_EQ(countShutdownListeners(), 1);
    // Unlike the notification, this also empties the list, so the pool stops and its node goes.
    NotifyReleaseAll(&EngineShutdownListeners);
    EXPECT_EQ(PoolWorkerCount(), 0);
    EXPECT_EQ(EngineShutdownListeners, nullptr);
    // Forgotten by the release: the next start registers again.
    ASSERT_EQ(PoolStart(), 1);
    EXPECT_EQ(countShutdownListeners(), 1);
}

TEST_F(WorkerPoolJobs, AJobOnAnotherThreadRunsThereAndReservesNothing) {
    PoolSettingsGuard settings({4, 60000});
    // Started on this thread first, so that the job below comes from a thread other than the
    // pool's.
    ASSERT_EQ(PoolStart(), 1);
    // The starting values differ from the expected 1, 1 and 0, so results that were never written
    // fail the checks.
    int given = -1;
    int ranOnCaller = 0;
    int frozen = -1;
    std::thread other([&] {
        PoolJob job;
        given = PoolJobCreate(8, sizeof(Part), &job);
        if (given == 1) {
            initParts(&job);
            PoolRun(runPart, &job);
            ranOnCaller = pthread_equal(partAt(&job, 0)->thread, pthread_self()) != 0;
            frozen = partAt(&job, 0)->freezeDepth;
            PoolJobRelease(&job);
        }
    });
    // The join puts the other thread's writes before the reads below, so plain ints are enough.
    other.join();
    EXPECT_EQ(given, 1);
    EXPECT_EQ(ranOnCaller, 1);
    EXPECT_EQ(frozen, 0);  // the freeze belongs to the pool's thread
    EXPECT_EQ(threads.threadsCreated(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PoolWorkerState(i), 0);
}

// A part that asks for a job of its own gets one part and runs it in place.
void nestedPart(void* p) {
    Part* part = static_cast<Part*>(p);
    PoolJob inner;
    // The outcome is coded in runs for the outer test, which accepts only 1: 100 means that the
    // inner job got another number of parts or held workers, 200 that its part did not run exactly
    // once.
    part->runs = PoolJobCreate(8, sizeof(Part), &inner) == 1 && inner.workers == nullptr ? 1 : 100;
    if (inner.count == 1) {
        initParts(&inner);
        PoolRun(runPart, &inner);
        if (partAt(&inner, 0)->runs != 1) part->runs = 200;
    }
    PoolJobRelease(&inner);
}

TEST_F(WorkerPoolJobs, JobsInsideAPartDoNotNest) {
    PoolSettingsGuard settings({3, 60000});
    PoolJob job;
    ASSERT_EQ(PoolJobCreate(3, sizeof(Part), &job), 3);
    initParts(&job);
    PoolRun(nestedPart, &job);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(partAt(&job, i)->runs, 1);
    PoolJobRelease(&job);
    // Three threads for the outer job and none for the inner requests of eight parts.
    EXPECT_EQ(threads.threadsCreated(), 3);
}

struct ThreadFailureCase {
    const char* name;
    // Creations are numbered from 0, so 1 lets exactly one succeed.
    int failFrom;  // thread creations from this one fail (-1: none)
    int failAt;    // this one fails (-1: none)
    int given;
    int parked;  // workers left parked after the job was released
};

TEST_F(WorkerPoolFailure, ThreadCreationFailures) {
    // A failed creation does not end the attempts: in the last row numbers 0, 1 and 3 succeed,
    // which gives three parts. In the second row one thread exists, but a job of one part runs on
    // the caller, so that worker ends up parked.
    const ThreadFailureCase cases[] = {
        {"all fail", 0, -1, 1, 0},
        {"all but one fail", 1, -1, 1, 1},
        {"the third fails", -1, 2, 3, 3},
    };
    for (const ThreadFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadCallsFake counting;
        PoolSettingsGuard settings({4, 60000});
        if (c.failFrom >= 0) counting.FailThreadsFrom(c.failFrom);
        if (c.failAt >= 0) counting.FailThreadAt(c.failAt);
        PoolJob job;
        ASSERT_EQ(PoolJobCreate(4, sizeof(Part), &job), c.given);
        initParts(&job);
        PoolRun(runPart, &job);
        for (int i = 0; i < job.count; ++i) EXPECT_EQ(partAt(&job, i)->runs, 1);
        PoolJobRelease(&job);
        int parked = 0;
        for (int i = 0; i < 4; ++i) parked += PoolWorkerState(i) == 3;
        EXPECT_EQ(parked, c.parked);
    }
}

TEST_F(WorkerPoolFailure, StartUndoesEverythingWhenAMutexOrConditionFails) {
    struct Case {
        const char* name;
        int mutexFrom, conditionFrom;
    } cases[] = {{"first mutex", 0, -1},
                 {"third mutex", 2, -1},
                 {"first condition", -1, 0},
                 {"fourth condition", -1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingAllocator memory;
        // The guard is declared after the allocator it installs, so it is destroyed first and the
        // allocator outlives its use.
        RawAllocatorGuard guard(memory.Record());
        ThreadCallsFake counting;
        PoolSettingsGuard settings({4, 60000});
        // -1 makes no call fail. From 2, the first two mutexes succeed, so the start has something
        // to undo.
        counting.FailMutexFrom(c.mutexFrom);
        counting.FailConditionFrom(c.conditionFrom);
        PoolJob job;
        // Zero parts, not one: a pool that cannot start gives no job, while failed thread
        // creations still leave a part for the caller.
        EXPECT_EQ(PoolJobCreate(4, sizeof(Part), &job), 0);
        EXPECT_EQ(PoolWorkerCount(), 0);
        EXPECT_EQ(counting.threadsCreated(), 0);
        EXPECT_EQ(memory.liveBlocks(), 0u);
        PoolJobRelease(&job);  // a failed job is released harmlessly
    }
}

TEST_F(WorkerPoolFailure, AFailedRegistrationFailsTheStart) {
    // A pool stopped by PoolStop keeps its registration for the next start: whatever ran before,
    // the registration is released here, so that this start must make a new one.
    NotifyReleaseAll(&EngineShutdownListeners);
    ASSERT_EQ(countShutdownListeners(), 0);
    PoolSettingsGuard settings({2, 60000});
    FailingAllocator memory;
    RawAllocatorGuard guard(memory.Record());
    memory.FailFrom(1);  // the worker array succeeds, the listener node does not
    EXPECT_EQ(PoolStart(), 0);
    EXPECT_EQ(PoolWorkerCount(), 0);
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(countShutdownListeners(), 0);
    memory.SucceedAlways();
    EXPECT_EQ(PoolStart(), 1);
    EXPECT_EQ(countShutdownListeners(), 1);
    // The node came from this allocator, so it is released while the guard still holds; the block
    // count can then reach zero.
    NotifyReleaseAll(&EngineShutdownListeners);
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

TEST_F(WorkerPoolFailure, WithoutAJobMutexThePartsRunOnTheCaller) {
    for (bool conditionFails : {false, true}) {
        SCOPED_TRACE(conditionFails ? "job condition" : "job mutex");
        ThreadCallsFake counting;
        PoolSettingsGuard settings({3, 60000});
        PoolJob job;
        ASSERT_EQ(PoolJobCreate(3, sizeof(Part), &job), 3);
        // Set only after the job was created, so the workers exist and the failure hits PoolRun
        // itself.
        if (conditionFails) {
            counting.FailConditionFrom(0);
        } else {
            counting.FailMutexFrom(0);
        }
        initParts(&job);
        PoolRun(runPart, &job);
        EXPECT_EQ(job.done, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(partAt(&job, i)->runs, 1);
            EXPECT_TRUE(pthread_equal(partAt(&job, i)->thread, pthread_self()));
            // Checked before the release: PoolRun has already parked the three reserved workers it
            // could not use.
            EXPECT_EQ(PoolWorkerState(i), 3);
        }
        PoolJobRelease(&job);
        counting.FailMutexFrom(-1);
        counting.FailConditionFrom(-1);
        // The parked workers serve the next job.
        ASSERT_EQ(PoolJobCreate(3, sizeof(Part), &job), 3);
        initParts(&job);
        PoolRun(runPart, &job);
        EXPECT_FALSE(pthread_equal(partAt(&job, 0)->thread, pthread_self()));
        PoolJobRelease(&job);
    }
}

TEST_F(WorkerPoolFailure, OutOfMemoryGivesNoPartsAndLeavesNothing) {
    struct Case {
        const char* name;
        bool started;  // the pool runs before the failing job
        long failFrom;
    } cases[] = {
        {"worker array", false, 0}, {"worker pointer array", true, 0}, {"parts buffer", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolSettingsGuard settings({4, 60000});
        // The start comes before the failing allocator, so request 0 is the pointer array and
        // request 1 the parts buffer; without it, request 0 is the worker array.
        if (c.started) {
            ASSERT_EQ(PoolStart(), 1);
        }
        {
            FailingAllocator memory;
            RawAllocatorGuard guard(memory.Record());
            memory.FailFrom(c.failFrom);
            PoolJob job;
            EXPECT_EQ(PoolJobCreate(4, sizeof(Part), &job), 0);
            EXPECT_EQ(job.count, 0);
            // The job is not released here, so the failed create must have freed its own blocks.
            EXPECT_EQ(memory.liveBlocks(), 0u);
        }
        for (int i = 0; i < PoolWorkerCount(); ++i) EXPECT_NE(PoolWorkerState(i), 1) << i;
        // The reserved workers were parked: the next job gets them all.
        PoolJob job;
        ASSERT_EQ(PoolJobCreate(4, sizeof(Part), &job), 4);
        initParts(&job);
        PoolRun(runPart, &job);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(partAt(&job, i)->runs, 1);
        PoolJobRelease(&job);
    }
}

TEST_F(WorkerPoolFailure, PartSizesBelowOneGiveNoParts) {
    PoolSettingsGuard settings({2, 60000});
    for (int size : {0, -1, INT_MIN}) {
        PoolJob job;
        EXPECT_EQ(PoolJobCreate(2, size, &job), 0) << size;
        PoolJobRelease(&job);
    }
    // A bad size is refused before any thread is made for the job.
    EXPECT_EQ(threads.threadsCreated(), 0);
}

// Records each request's size and refuses every one.
struct SizeRecorder {
    std::vector<size_t> sizes;
    // Larger requests get null; the others are recorded too but served by malloc.
    size_t refuseAbove;
    static void* allocate(void* context, size_t size) {
        auto* r = static_cast<SizeRecorder*>(context);
        r->sizes.push_back(size);
        return size > r->refuseAbove ? nullptr : std::malloc(size);
    }
    static void* reallocate(void*, void* block, size_t size) { return std::realloc(block, size); }
    static void release(void*, void* block) { std::free(block); }
};

TEST_F(WorkerPoolFailure, TheBufferSizeIsComputedIn64Bits) {
    PoolSettingsGuard settings({4, 60000});
    // Started before the recorder is installed, so the worker array is not among the sizes.
    ASSERT_EQ(PoolStart(), 1);
    // One byte below the parts buffer of 4 * 2147483647 = 8589934588 bytes, so exactly that
    // request is refused and nothing so large is allocated. Computed in 32 bits the product would
    // wrap to 4294967292.
    SizeRecorder recorder{{}, size_t(4) * INT_MAX - 1};
    KernelRawAllocator record{SizeRecorder::allocate, SizeRecorder::reallocate,
                              SizeRecorder::release, &recorder};
    RawAllocatorGuard guard(record);
    PoolJob job;
    EXPECT_EQ(PoolJobCreate(4, INT_MAX, &job), 0);
    // Reading back() from an empty vector would be undefined, hence the assertion.
    ASSERT_FALSE(recorder.sizes.empty());
    EXPECT_EQ(recorder.sizes.back(), size_t(4) * INT_MAX);
}

TEST_F(WorkerPoolStress, ManyJobsWhileWorkersComeAndGo) {
    // Workers stay parked for only 1 ms, so jobs meet parked, ending and missing threads in turn.
    PoolSettingsGuard settings({4, 1});
    std::mt19937 random(20261212);
    // Covers 0, which still gives one part, and requests above the four processors.
    std::uniform_int_distribution<int> requested(0, 9);
    int wrong = 0;
    for (int n = 0; n < 2000; ++n) {
        PoolJob job;
        int given = PoolJobCreate(requested(random), sizeof(Part), &job);
        ASSERT_GE(given, 1);
        initParts(&job);
        PoolRun(runPart, &job);
        for (int i = 0; i < given; ++i) wrong += partAt(&job, i)->runs != 1;
        wrong += job.done != 1;
        PoolJobRelease(&job);
        // Holds at rounds 499, 999, 1499 and 1999.
        if (n % 500 == 499) {
            // Let every worker time out once, so that threads are made again.
            EXPECT_TRUE(eventually([] {
                for (int i = 0; i < PoolWorkerCount(); ++i) {
                    if (PoolWorkerState(i) != 0) return false;
                }
                return true;
            }));
        }
    }
    EXPECT_EQ(wrong, 0);
    // The pool has four workers, so more than four creations prove that at least one got a new
    // thread after a timeout.
    EXPECT_GT(threads.threadsCreated(), 4);
}

}  // namespace
