// Idle tasks: caller-owned records linked into one list and run in small steps between messages.
// List order: timed tasks (priority 0) first, newest at the head; then untimed tasks by
// decreasing priority, newest first among equals. A pass runs every due timed task and the tasks
// of one priority level. User-interface thread only; no locks.
#pragma once

#include <cstdint>

#include "kernel/clock.h"

struct IdleTask;

// phase 0: one step from an idle pass; phase 1: run to completion. Nonzero keeps the task
// installed, 0 has it removed. The task record is the callback's context: callers embed it in
// their own record.
using IdleTaskCallback = int (*)(IdleTask* task, int phase);

struct IdleTask {
    IdleTask* next;             // link in the idle-task list
    IdleTaskCallback callback;  // the task's step
    int priority;               // 0 = timed; otherwise the level, higher runs first
    int interval;               // ms between runs of a timed task; 0 = due on every pass
    ClockStamp deadline;        // when a timed task is next due; 0 = due now
    int installed;              // 1 while linked
};

// Fills the task (interval 0, deadline 0) and links it by priority; priority 0 links it at the
// head. A task that is already installed is unlinked first.
void IdleTaskInstall(IdleTask* task, IdleTaskCallback callback, int priority);

// Links the task at the head as a timed task; deadline now + delayMs, or 0 when delayMs is 0.
void IdleTaskInstallTimed(IdleTask* task, IdleTaskCallback callback, int delayMs, int intervalMs);

// Sets the interval and re-arms the deadline as IdleTaskInstallTimed does.
void IdleTaskSetInterval(IdleTask* task, int delayMs, int intervalMs);

// Clears installed and unlinks the task; does nothing for a task that is not installed. Passes
// in progress step over it, so a callback may remove (and free) any task.
void IdleTaskRemove(IdleTask* task);

// One idle pass; 1 when the list is not empty afterwards.
int IdleTaskRunDue();

// Runs an installed task to completion with phase 1 and removes it.
void IdleTaskRunOne(IdleTask* task);

// 0 when the list is empty or the next pass has a task due at once: an untimed task of the head's
// priority level that carries no deadline. Else 1, and *stamp (when given) receives the earliest
// deadline among the timed tasks, or among the head level's tasks when the head has a priority.
int IdleTaskNextDeadline(ClockStamp* stamp);

// The head of the list (tests and diagnostics).
IdleTask* IdleTaskListHead();
