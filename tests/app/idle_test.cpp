// One idle step and the idle pass around it, on a hand-driven clock.
#include "app/idle.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/shellsvc.h"
#include "kernel/alert.h"
#include "kernel/deferred.h"
#include "kernel/engine.h"
#include "kernel/idletask.h"
#include "kernel/sketch.h"
#include "tests/support/fake_clock.h"
#include "tools/command.h"
#include "tools/menudirty.h"

namespace {

struct CountingTask {
    IdleTask task{};
    int runs = 0;
    int nestedResult = -1;
    bool callNested = false;
    int64_t advanceMs = 0;
    FakeClock* clock = nullptr;
};
CountingTask* current = nullptr;

int countingStep(IdleTask*, int) {
    ++current->runs;
    if (current->callNested) current->nestedResult = UiIdleStep(0);
    if (current->advanceMs && current->clock) current->clock->AdvanceMs(current->advanceMs);
    return 1;
}

int shift = 0;
int exits = 0;
const AppIdleHooks kHooks = {[] { return shift; }, [] { ++exits; }, nullptr, nullptr, nullptr};

class IdleStep : public ::testing::Test {
  protected:
    void SetUp() override {
        AppIdleReset();
        previous_ = AppIdleHooksInstall(&kHooks);
        AppKernelReady = 1;
        AppPumpDepth = 1;
        shift = 0;
        exits = 0;
        current = &task_;
        task_.clock = &clock_;
    }
    void TearDown() override {
        IdleTaskRemove(&task_.task);
        AppIdleHooksInstall(previous_);
        AppKernelReady = 0;
        AppPumpDepth = 0;
        KernelMessageBoxFlag = 0;
        EngineClearPending();
        MenuSetShiftState(0);
        // The menus' update task, linked by the exit or a Shift change, leaves with its work done.
        for (int i = 0; i < 64 && MenuUpdateTask()->installed; ++i) MenuFlushUpdates();
        // No call a test queued outlives it: a later test would find it at the head.
        DeferredCallFlushAll();
        AppIdleReset();
    }
    void installUntimed() { IdleTaskInstall(&task_.task, countingStep, 5); }

    FakeClock clock_;
    CountingTask task_;
    const AppIdleHooks* previous_ = nullptr;
};

TEST_F(IdleStep, ANestedStepRunsNothing) {
    installUntimed();
    task_.callNested = true;
    EXPECT_EQ(UiIdleStep(0), 1);
    EXPECT_EQ(task_.runs, 1);
    EXPECT_EQ(task_.nestedResult, 1);
}

TEST_F(IdleStep, NoKernelWorkBeforeReadyOrUnderTheModalFlag) {
    installUntimed();
    const struct {
        int ready;
        int modal;
        int runs;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ready " << c.ready << " modal " << c.modal);
        task_.runs = 0;
        AppKernelReady = c.ready;
        KernelMessageBoxFlag = c.modal;
        UiIdleStep(0);
        EXPECT_EQ(task_.runs, c.runs);
    }
}

TEST_F(IdleStep, TasksRunWithoutAnActiveSketch) {
    ASSERT_EQ(FrontSketch, nullptr);
    installUntimed();
    EXPECT_EQ(UiIdleStep(0), 1);
    EXPECT_EQ(task_.runs, 1);
    EXPECT_EQ(CurrentSketch, nullptr);
}

TEST(IdlePolicyTable, WhenTheLoopComesBack) {
    const struct {
        int pending, hasDeadline;
        int64_t ms;
        int more;
        int64_t timer;
    } cases[] = {
        {0, 0, 0, 0, -1},   // nothing pending: no timer, no more
        {0, 1, 50, 0, -1},  // nothing pending outweighs a stale deadline
        {1, 0, 0, 1, -1},   // untimed work: more at once
        {1, 1, 0, 1, -1},   // a task due now
        {1, 1, -5, 1, -1},  // a task overdue
        {1, 1, 33, 0, 33},  // a task not yet due: sleep until it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pending << c.hasDeadline << " " << c.ms);
        const IdlePlan plan = IdlePolicy(c.pending, c.hasDeadline, c.ms);
        EXPECT_EQ(plan.more, c.more);
        EXPECT_EQ(plan.timerMs, c.timer);
    }
}

TEST_F(IdleStep, ATimedTaskArmsTheTimerAtItsDeadline) {
    IdleTaskInstallTimed(&task_.task, countingStep, 33, 33);
    IdlePlan plan = AppIdlePass();
    EXPECT_EQ(task_.runs, 0);
    EXPECT_EQ(plan.more, 0);
    EXPECT_EQ(plan.timerMs, 33);
    clock_.AdvanceMs(33);
    plan = AppTimerStep();
    EXPECT_EQ(task_.runs, 1);
    EXPECT_EQ(plan.timerMs, 33);
}

// The view's resize task waits 500 ms after a change of the extent, reporting more work until
// then: the loop sleeps until its deadline rather than coming back at once for the whole wait.
TEST_F(IdleStep, APrioritisedTaskWaitingForItsDeadlineArmsTheTimer) {
    installUntimed();
    ClockDeadline(&task_.task.deadline, 500);
    IdlePlan plan = AppIdlePass();
    EXPECT_EQ(task_.runs, 1);
    EXPECT_EQ(plan.more, 0);
    EXPECT_EQ(plan.timerMs, 500);
    clock_.AdvanceMs(200);
    plan = AppTimerStep();
    EXPECT_EQ(plan.more, 0);
    EXPECT_EQ(plan.timerMs, 300);
    // Without a deadline the same task is due on every pass.
    task_.task.deadline = 0;
    plan = AppIdlePass();
    EXPECT_EQ(plan.more, 1);
}

TEST_F(IdleStep, ForcedStepsAreSixteenMillisecondsApartAcrossTheTickWrap) {
    for (int64_t frequency : {int64_t(1000000000), int64_t(0)}) {
        SCOPED_TRACE(frequency);
        FakeClock clock(frequency);
        clock.ticks = 0xFFFFFFFFu - 20;  // wraps 21 ms from now
        AppIdleReset();
        int forced = 0;
        for (int ms = 0; ms < 64; ++ms) {
            forced += AppTakeForcedStep();
            clock.AdvanceMs(1);
        }
        EXPECT_EQ(forced, 4);  // at 0, 16, 32 and 48 ms
    }
}

// A timed task's deadline made just before the tick count wraps lies past the wrap: the loop
// sleeps the milliseconds left, counted across the wrap, and comes back at once when it is due.
TEST_F(IdleStep, TheTimerCountsToADeadlineAcrossTheTickWrap) {
    FakeClock clock(0);
    clock.ticks = 0xFFFFFFFFu - 10;  // wraps 11 ms from now
    AppIdleReset();
    IdleTaskInstallTimed(&task_.task, countingStep, 33, 33);
    IdlePlan plan = AppIdlePass();
    EXPECT_EQ(plan.more, 0);
    EXPECT_EQ(plan.timerMs, 33);
    clock.AdvanceMs(20);  // past the wrap
    plan = AppTimerStep();
    EXPECT_EQ(task_.runs, 0);
    EXPECT_EQ(plan.more, 0);
    EXPECT_EQ(plan.timerMs, 13);
    clock.AdvanceMs(13);  // due: it runs, and is due again 33 ms later
    plan = AppTimerStep();
    EXPECT_EQ(task_.runs, 1);
    EXPECT_EQ(plan.timerMs, 33);
}

TEST_F(IdleStep, ASlowStepInAModalLoopSkipsTheNextTimerStep) {
    installUntimed();
    task_.advanceMs = 25;
    AppPumpDepth = 2;
    AppTimerStep();
    AppTimerStep();
    EXPECT_EQ(task_.runs, 1);
    AppTimerStep();
    EXPECT_EQ(task_.runs, 2);
    // Outside a modal loop nothing is skipped.
    AppPumpDepth = 1;
    AppIdleReset();
    AppTimerStep();
    AppTimerStep();
    EXPECT_EQ(task_.runs, 4);
}

TEST_F(IdleStep, APendingExitRunsTheExitCommandOnce) {
    EngineSetPending(1, 1);
    IdlePlan plan = AppIdlePass();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(plan.more, 0);
    EXPECT_EQ(plan.timerMs, -1);
    EXPECT_EQ(EngineGetPending(nullptr, nullptr), 0);
    AppIdlePass();
    EXPECT_EQ(exits, 1);
}

TEST_F(IdleStep, TheQuitCommandsRequestBecomesThePendingExit) {
    CmdExit(0);
    AppIdlePass();
    EXPECT_EQ(exits, 1);
    for (int r : CommandQuitRequests) EXPECT_EQ(r, 0);
    AppIdlePass();
    EXPECT_EQ(exits, 1);
}

TEST_F(IdleStep, ShiftChangesReachTheMenus) {
    const uint32_t shiftGroup = 1u << kMenuGroupShift;
    AppKernelReady = 0;  // the menu update task would run in the same step
    UiIdleStep(0);
    EXPECT_EQ(MenuShiftHeld, 0);
    shift = 1;
    UiIdleStep(0);
    EXPECT_EQ(MenuShiftHeld, 1);
    EXPECT_NE(MenuDirtyBits() & shiftGroup, 0u);
    MenuFlushUpdates();
    UiIdleStep(0);  // held still: no new change
    EXPECT_EQ(MenuDirtyBits() & shiftGroup, 0u);
    shift = 0;
    UiIdleStep(0);
    EXPECT_EQ(MenuShiftHeld, 0);
    MenuFlushUpdates();
}

TEST_F(IdleStep, TheDeferredHeadRunsWithTheFrontSketchAndNoSketchStaysCurrent) {
    SketchRecord* sketch = SketchCreate(nullptr);
    ASSERT_NE(sketch, nullptr);
    SketchSetCurrent(sketch, nullptr);
    SketchActivateFront();
    SketchSetCurrent(nullptr, nullptr);
    static SketchRecord* seen = nullptr;
    seen = nullptr;
    // It never reports completion, so it stays at the head until it is cancelled.
    const DeferredCallback look = [](void*, int) {
        seen = CurrentSketch;
        return 0;
    };
    DeferredCallPost(look, nullptr);
    AppIdlePass();
    EXPECT_EQ(DeferredCallCancel(nullptr, look), 1);
    EXPECT_EQ(seen, sketch);
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(SketchIsFront, 0);
    SketchDestroy(sketch);
    FrontSketch = nullptr;
    FrontDoc = nullptr;
}

}  // namespace

namespace {

int deferredRuns = 0;
int countDeferred(void*, int flushed) {
    if (!flushed) ++deferredRuns;
    return 1;
}

// A long operation holds the kernel's idle work: tasks, deferred calls and the exit wait for its
// end, and the pass after it runs them.
TEST_F(IdleStep, ALongOperationHoldsKernelWorkUntilItEnds) {
    DeferredCallFlushAll();  // an earlier test's call would stay at the head
    installUntimed();
    deferredRuns = 0;
    DeferredCallPost(countDeferred, nullptr);
    BusyRecord* busy = nullptr;
    BusyBegin(1, 10, 1, &busy);
    EXPECT_EQ(BusyDepth, 1);
    EXPECT_EQ(AppIdleHeld(), 1);
    EngineSetPending(1, 1);  // asked for while held: it waits
    for (int i = 0; i < 3; ++i) {
        const IdlePlan plan = AppIdlePass();
        EXPECT_EQ(plan.more, 0);
        EXPECT_GT(plan.timerMs, 0);  // the loop comes back to see the hold's end
        AppTimerStep();
    }
    EXPECT_EQ(UiIdleStep(1), 0);
    EXPECT_EQ(task_.runs, 0);
    EXPECT_EQ(deferredRuns, 0);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(EngineGetPending(nullptr, nullptr), 1);
    BusyEnd(busy);
    EXPECT_EQ(BusyDepth, 0);
    EXPECT_EQ(AppIdleHeld(), 0);
    AppIdlePass();
    EXPECT_EQ(deferredRuns, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(EngineGetPending(nullptr, nullptr), 0);
    // Tasks of higher priority that the exit's menus linked run first.
    for (int i = 0; i < 20 && task_.runs == 0; ++i) UiIdleStep(0);
    EXPECT_GE(task_.runs, 1);
}

TEST_F(IdleStep, TheBusyDepthCountsNestedAndFailedOperations) {
    BusyRecord* outer = nullptr;
    BusyRecord* inner = nullptr;
    BusyBegin(1, 0, 0, &outer);
    BusyBegin(2, 0, 0, &inner);
    EXPECT_EQ(BusyDepth, 2);
    BusyEnd(inner);
    EXPECT_EQ(AppIdleHeld(), 1);
    BusyEnd(outer);
    EXPECT_EQ(AppIdleHeld(), 0);
    BusyEnd(nullptr);  // an unpaired end does not go below 0
    EXPECT_EQ(BusyDepth, 0);
}

// The exit command's questions run modal loops whose idle passes must not take the exit again:
// the request is cleared before the command runs, and no pass inside it takes one.
int nestedPasses = 0;
int entries = 0;
int depth = 0;
int maxDepth = 0;
void exitWithModalLoop() {
    ++entries;
    maxDepth = std::max(maxDepth, ++depth);
    EXPECT_EQ(EngineGetPending(nullptr, nullptr), 0);
    EXPECT_EQ(AppExitRunning(), 1);
    // The loop of a question: its passes, and the quit command asked for again meanwhile.
    if (nestedPasses) CmdExit(0);
    for (int i = 0; i < nestedPasses; ++i) AppIdlePass();
    --depth;
}
const AppIdleHooks kModalExitHooks = {[] { return 0; }, exitWithModalLoop, nullptr, nullptr,
                                      nullptr};

TEST_F(IdleStep, TheExitCommandIsEnteredOnceWhileItsModalLoopRuns) {
    AppIdleHooksInstall(&kModalExitHooks);
    entries = depth = maxDepth = 0;
    nestedPasses = 5;
    CmdExit(0);
    AppIdlePass();
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(AppExitRunning(), 0);
    // The request made inside the command (the user quit again from the question's loop) is taken
    // by the next pass outside it, once.
    nestedPasses = 0;
    AppIdlePass();
    EXPECT_EQ(entries, 2);
    AppIdlePass();
    EXPECT_EQ(entries, 2);
}

}  // namespace
