#include "kernel/idletask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fake_clock.h"

namespace {

// A task that logs its runs and then does what its action says. It leaves the list when it goes
// out of scope, so that no later test finds it there.
struct Probe {
    IdleTask task;           // first member: the callback finds the probe from it
    const char* name;        // written to the log on every run
    int result;              // what the callback returns
    void (*action)(Probe*);  // run after logging, may be null
    Probe* other;            // a second task the action works on
    int phase;               // the last phase it was called with
    ~Probe() { IdleTaskRemove(&task); }
};

std::vector<std::string> runs;

int probeCallback(IdleTask* t, int phase) {
    auto* p = reinterpret_cast<Probe*>(t);
    p->phase = phase;
    runs.push_back(p->name);
    if (p->action) p->action(p);
    return p->result;
}

Probe probe(const char* name, int result = 1) {
    return Probe{{}, name, result, nullptr, nullptr, -1};
}

std::vector<IdleTask*> listed() {
    std::vector<IdleTask*> out;
    for (IdleTask* t = IdleTaskListHead(); t; t = t->next) out.push_back(t);
    return out;
}

class IdleTasks : public testing::Test {
  protected:
    void SetUp() override { runs.clear(); }
    // Only a test's static tasks are left here: its probes left the list as they went.
    void TearDown() override {
        while (IdleTask* t = IdleTaskListHead()) IdleTaskRemove(t);
    }
    FakeClock clock;
};

TEST_F(IdleTasks, OnePassRunsDueTimedTasksAndOnePriorityLevel) {
    Probe timed = probe("timed"), a = probe("a20"), b = probe("b20"), low = probe("low5");
    IdleTaskInstall(&low.task, probeCallback, 5);
    IdleTaskInstall(&a.task, probeCallback, 20);
    IdleTaskInstall(&b.task, probeCallback, 20);
    IdleTaskInstallTimed(&timed.task, probeCallback, 0, 0);

    EXPECT_EQ(IdleTaskRunDue(), 1);
    EXPECT_EQ(runs, (std::vector<std::string>{"timed", "b20", "a20"}));

    IdleTaskRemove(&a.task);
    IdleTaskRemove(&b.task);
    runs.clear();
    IdleTaskRunDue();
    EXPECT_EQ(runs, (std::vector<std::string>{"timed", "low5"}));
}

TEST_F(IdleTasks, ListOrderTimedFirstThenPriorityNewestAmongEquals) {
    Probe t1 = probe("t1"), t2 = probe("t2"), p20a = probe("p20a"), p20b = probe("p20b"),
          p5 = probe("p5"), p30 = probe("p30");
    IdleTaskInstall(&p20a.task, probeCallback, 20);
    IdleTaskInstallTimed(&t1.task, probeCallback, 0, 0);
    IdleTaskInstall(&p5.task, probeCallback, 5);
    IdleTaskInstall(&p20b.task, probeCallback, 20);
    IdleTaskInstallTimed(&t2.task, probeCallback, 0, 0);
    IdleTaskInstall(&p30.task, probeCallback, 30);
    EXPECT_EQ(listed(), (std::vector<IdleTask*>{&t2.task, &t1.task, &p30.task, &p20b.task,
                                                &p20a.task, &p5.task}));
}

TEST_F(IdleTasks, TimedTaskIntervals) {
    Probe every = probe("every"), periodic = probe("periodic");
    IdleTaskInstallTimed(&every.task, probeCallback, 0, 0);
    IdleTaskInstallTimed(&periodic.task, probeCallback, 0, 33);

    // Passes every 10 ms for 100 ms: the interval-0 task runs on each; the 33 ms task at 0, then
    // at 40 (due at 33), then at 80 (due at 73).
    std::vector<int> periodicAt;
    for (int ms = 0; ms <= 100; ms += 10) {
        size_t before = runs.size();
        IdleTaskRunDue();
        for (size_t i = before; i < runs.size(); ++i) {
            if (runs[i] == "periodic") periodicAt.push_back(ms);
        }
        clock.AdvanceMs(10);
    }
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "every"), 11);
    EXPECT_EQ(periodicAt, (std::vector<int>{0, 40, 80}));
    EXPECT_EQ(every.task.deadline, 0);
}

TEST_F(IdleTasks, SlowCallbackDoesNotShiftTheSchedule) {
    static FakeClock* c = nullptr;
    c = &clock;
    Probe slow = probe("slow");
    slow.action = [](Probe*) { c->AdvanceMs(20); };
    IdleTaskInstallTimed(&slow.task, probeCallback, 0, 33);
    ClockStamp start;
    ClockNow(&start);
    IdleTaskRunDue();
    EXPECT_EQ(slow.task.deadline, start + ClockMsToUnits(33));
}

TEST_F(IdleTasks, CallbackThatRemovesItselfAndReturnsZero) {
    Probe self = probe("self", 0), after = probe("after");
    self.action = [](Probe* p) { IdleTaskRemove(&p->task); };
    IdleTaskInstall(&after.task, probeCallback, 20);
    IdleTaskInstall(&self.task, probeCallback, 20);
    IdleTaskRunDue();
    EXPECT_EQ(self.task.installed, 0);
    EXPECT_EQ(listed(), (std::vector<IdleTask*>{&after.task}));
    EXPECT_EQ(runs, (std::vector<std::string>{"self", "after"}));
}

TEST_F(IdleTasks, NextDeadline) {
    Probe u = probe("u");
    IdleTaskInstall(&u.task, probeCallback, 20);
    ClockStamp stamp = 12345;
    EXPECT_EQ(IdleTaskNextDeadline(&stamp), 0);
    EXPECT_EQ(stamp, 12345);

    Probe a = probe("a"), b = probe("b"), c = probe("c");
    IdleTaskInstallTimed(&a.task, probeCallback, 50, 50);
    IdleTaskInstallTimed(&b.task, probeCallback, 20, 20);
    IdleTaskInstallTimed(&c.task, probeCallback, 70, 70);
    ClockStamp now;
    ClockNow(&now);
    EXPECT_EQ(IdleTaskNextDeadline(&stamp), 1);
    EXPECT_EQ(stamp, now + ClockMsToUnits(20));
    EXPECT_EQ(IdleTaskNextDeadline(nullptr), 1);

    while (IdleTask* t = IdleTaskListHead()) IdleTaskRemove(t);
    EXPECT_EQ(IdleTaskNextDeadline(&stamp), 0);
}

// A prioritised task that waits for its own deadline (the view's resize task) lets the loop sleep
// until then; an untimed task of the level the next pass runs is due at once. Before, any
// prioritised head made the loop come back at once, and it spun for the whole wait.
TEST_F(IdleTasks, NextDeadlineOfAPriorityLevelThatWaits) {
    ClockStamp now;
    ClockNow(&now);
    const ClockStamp in500 = now + ClockMsToUnits(500), in200 = now + ClockMsToUnits(200);
    const struct {
        const char* name;
        int secondPriority;  // 0: no second task
        int secondWaitsMs;   // 0: the second task carries no deadline
        int due;             // what IdleTaskNextDeadline returns
        ClockStamp stamp;    // the stamp it gives when due is 1
    } cases[] = {
        {"a waiting task alone", 0, 0, 1, in500},
        {"an untimed task of the same level", 5, 0, 0, 0},
        {"an earlier waiting task of the same level", 5, 200, 1, in200},
        {"an untimed task of a lower level waits behind the level", 2, 0, 1, in500},
        {"an untimed task of a higher level leads", 9, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe resize = probe("resize"), other = probe("other");
        IdleTaskInstall(&resize.task, probeCallback, 5);
        ClockDeadline(&resize.task.deadline, 500);
        if (c.secondPriority) {
            IdleTaskInstall(&other.task, probeCallback, c.secondPriority);
            if (c.secondWaitsMs) ClockDeadline(&other.task.deadline, c.secondWaitsMs);
        }
        ClockStamp stamp = 1;
        EXPECT_EQ(IdleTaskNextDeadline(&stamp), c.due);
        if (c.due) {
            EXPECT_EQ(stamp, c.stamp);
        }
    }
}

TEST_F(IdleTasks, InstallingDuringAPass) {
    static Probe added = probe("added");
    added = probe("added");
    Probe installer = probe("installer");
    installer.action = [](Probe*) { IdleTaskInstall(&added.task, probeCallback, 20); };
    IdleTaskInstall(&installer.task, probeCallback, 20);
    IdleTaskRunDue();
    // The newcomer goes before the running task, which the walk has passed.
    EXPECT_EQ(runs, (std::vector<std::string>{"installer"}));
    EXPECT_EQ(listed(), (std::vector<IdleTask*>{&added.task, &installer.task}));
    runs.clear();
    installer.action = nullptr;
    IdleTaskRunDue();
    EXPECT_EQ(runs, (std::vector<std::string>{"added", "installer"}));
}

TEST_F(IdleTasks, RemovingTheNextTaskDuringAPass) {
    Probe first = probe("first"), second = probe("second"), third = probe("third");
    first.other = &second;
    first.action = [](Probe* p) { IdleTaskRemove(&p->other->task); };
    IdleTaskInstall(&third.task, probeCallback, 20);
    IdleTaskInstall(&second.task, probeCallback, 20);
    IdleTaskInstall(&first.task, probeCallback, 20);
    IdleTaskRunDue();
    EXPECT_EQ(runs, (std::vector<std::string>{"first", "third"}));
}

TEST_F(IdleTasks, RemovingAndFreeingTheNextTaskDuringAPass) {
    Probe first = probe("first"), third = probe("third");
    auto* second = new Probe(probe("second"));
    first.other = second;
    first.action = [](Probe* p) {
        IdleTaskRemove(&p->other->task);
        delete p->other;  // the walk must not touch it again
        p->other = nullptr;
    };
    IdleTaskInstall(&third.task, probeCallback, 20);
    IdleTaskInstall(&second->task, probeCallback, 20);
    IdleTaskInstall(&first.task, probeCallback, 20);
    IdleTaskRunDue();
    EXPECT_EQ(runs, (std::vector<std::string>{"first", "third"}));
}

TEST_F(IdleTasks, NestedPassKeepsTheOuterTaskMarkedRunning) {
    Probe outer = probe("outer", 0), inner = probe("inner", 0);
    outer.action = [](Probe*) { IdleTaskRunDue(); };
    IdleTaskInstall(&inner.task, probeCallback, 20);
    // Re-armed 1 s ahead before it runs, so the nested pass does not run it again.
    IdleTaskInstallTimed(&outer.task, probeCallback, 0, 1000);
    IdleTaskRunDue();
    EXPECT_EQ(runs, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(outer.task.installed, 0);
    EXPECT_EQ(inner.task.installed, 0);
    EXPECT_EQ(IdleTaskListHead(), nullptr);
}

TEST_F(IdleTasks, ReinstallingAndRemovingAnUninstalledTask) {
    Probe a = probe("a"), b = probe("b");
    IdleTaskInstall(&a.task, probeCallback, 20);
    IdleTaskInstall(&b.task, probeCallback, 10);
    IdleTaskInstall(&a.task, probeCallback, 5);  // moves, never linked twice
    EXPECT_EQ(listed(), (std::vector<IdleTask*>{&b.task, &a.task}));
    IdleTaskInstallTimed(&a.task, probeCallback, 0, 0);
    EXPECT_EQ(listed(), (std::vector<IdleTask*>{&a.task, &b.task}));

    IdleTaskRemove(&a.task);
    IdleTaskRemove(&a.task);  // not installed: nothing happens
    Probe never = probe("never");
    IdleTaskRemove(&never.task);
    EXPECT_EQ(listed(), (std::vector<IdleTask*>{&b.task}));
}

TEST_F(IdleTasks, RunOneRunsToCompletionWithPhaseOne) {
    static int calls = 0;
    calls = 0;
    Probe p = probe("p");
    p.action = [](Probe* self) { self->result = ++calls < 3; };
    Probe other = probe("other");
    IdleTaskInstall(&other.task, probeCallback, 20);
    IdleTaskInstall(&p.task, probeCallback, 20);
    IdleTaskRunOne(&p.task);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(p.phase, 1);
    EXPECT_EQ(p.task.installed, 0);
    EXPECT_EQ(runs, (std::vector<std::string>{"p", "p", "p"}));
    EXPECT_EQ(listed(), (std::vector<IdleTask*>{&other.task}));

    IdleTaskRunOne(&p.task);  // not installed: not called
    EXPECT_EQ(calls, 3);
}

TEST_F(IdleTasks, RunDueReportsWhetherTasksRemain) {
    Probe once = probe("once", 0);
    IdleTaskInstall(&once.task, probeCallback, 20);
    EXPECT_EQ(IdleTaskRunDue(), 0);
    EXPECT_EQ(IdleTaskRunDue(), 0);
}

}  // namespace
