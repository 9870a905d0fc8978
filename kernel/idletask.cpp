// Idle tasks; see idletask.h.
//
// Each running pass keeps the successor it will visit next in a frame that IdleTaskRemove can
// see: removing that successor moves the frame on, so a callback that removes and frees the next
// task never sends the walk into freed memory. The running-task mark is saved and restored around
// every callback, so a nested pass cannot clear the outer task's mark.
#include "kernel/idletask.h"

#include "kernel/pool.h"

namespace {

struct PassFrame {
    IdleTask* next;    // the task this pass visits next
    PassFrame* outer;  // the enclosing pass, or null
};

IdleTask* head = nullptr;
IdleTask* running = nullptr;
PassFrame* passes = nullptr;

void unlink(IdleTask* task) {
    for (IdleTask** p = &head; *p; p = &(*p)->next) {
        if (*p == task) {
            *p = task->next;
            break;
        }
    }
    for (PassFrame* f = passes; f; f = f->outer) {
        if (f->next == task) f->next = task->next;
    }
    task->next = nullptr;
    task->installed = 0;
}

void linkAtHead(IdleTask* task) {
    task->next = head;
    head = task;
    task->installed = 1;
}

void arm(IdleTask* task, int delayMs, int intervalMs) {
    task->interval = intervalMs;
    if (delayMs == 0) {
        task->deadline = 0;
    } else {
        ClockDeadline(&task->deadline, delayMs);
    }
}

// Calls the task with the running mark set, restoring the previous mark afterwards.
int call(IdleTask* task, int phase) {
    IdleTask* saved = running;
    running = task;
    int r = task->callback(task, phase);
    bool mine = running == task;
    running = saved;
    if (r == 0 && mine && task->installed) unlink(task);
    return r;
}

}  // namespace

void IdleTaskInstall(IdleTask* task, IdleTaskCallback callback, int priority) {
    PoolCheckNotInBand("idle task");
    if (task->installed) unlink(task);
    task->callback = callback;
    task->priority = priority;
    task->interval = 0;
    task->deadline = 0;
    if (priority == 0) {
        linkAtHead(task);
        return;
    }
    IdleTask** p = &head;
    while (*p && ((*p)->priority == 0 || (*p)->priority > priority)) p = &(*p)->next;
    task->next = *p;
    *p = task;
    task->installed = 1;
}

void IdleTaskInstallTimed(IdleTask* task, IdleTaskCallback callback, int delayMs, int intervalMs) {
    PoolCheckNotInBand("idle task");
    if (task->installed) unlink(task);
    task->callback = callback;
    task->priority = 0;
    arm(task, delayMs, intervalMs);
    linkAtHead(task);
}

void IdleTaskSetInterval(IdleTask* task, int delayMs, int intervalMs) {
    arm(task, delayMs, intervalMs);
}

void IdleTaskRemove(IdleTask* task) {
    if (running == task) running = nullptr;
    if (!task->installed) return;
    unlink(task);
}

int IdleTaskRunDue() {
    PassFrame frame{head, passes};
    passes = &frame;
    int level = 0;
    while (IdleTask* t = frame.next) {
        frame.next = t->next;
        if (!t->installed) continue;
        if (t->priority != level) {
            if (level != 0) break;
            level = t->priority;
        }
        if (t->priority == 0) {
            if (!ClockReached(t->deadline)) continue;
            // Re-armed before the call, so a slow callback does not shift the schedule.
            if (t->interval == 0) {
                t->deadline = 0;
            } else {
                ClockDeadline(&t->deadline, t->interval);
            }
        }
        call(t, 0);
    }
    passes = frame.outer;
    return head != nullptr;
}

void IdleTaskRunOne(IdleTask* task) {
    IdleTask* saved = running;
    running = task;
    while (task->installed) {
        if (task->callback(task, 1) == 0) break;
    }
    if (task->installed && running == task) unlink(task);
    running = saved;
}

int IdleTaskNextDeadline(ClockStamp* stamp) {
    if (!head) return 0;
    // Timed tasks lead the list; otherwise the next pass runs the head's priority level. A task
    // of that level that carries a deadline (the view's resize task) only waits for it, so the
    // loop may sleep until the earliest one; an untimed task of that level is due at once.
    const int level = head->priority;
    ClockStamp best = head->deadline;
    for (IdleTask* t = head; t && t->priority == level; t = t->next) {
        if (level != 0 && t->deadline == 0) return 0;
        // Deadline 0 is due at once; the others are compared across the tick count's wrap.
        if (best != 0 && (t->deadline == 0 || ClockUnitsBetween(best, t->deadline) < 0))
            best = t->deadline;
    }
    if (stamp) *stamp = best;
    return 1;
}

IdleTask* IdleTaskListHead() {
    return head;
}
