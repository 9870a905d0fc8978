// Menu dirty groups: one bit per group of menu items whose state must be recomputed. Marking a
// clear bit installs the menu-state update task (priority 20) once; the task handles the lowest
// dirty group per run and ends when no bit remains.
#pragma once

#include <cstdint>

struct IdleTask;

inline constexpr int kMenuGroupCount = 17;
inline constexpr int kMenuUpdatePriority = 20;

// Sets bit group (0 to 16) and installs the update task when needed. The kernel reaches it
// through MenuMarkGroupDirty.
void MenuGroupSetDirty(int group);
// The same for every bit of mask.
void MenuMarkGroupsDirty(uint32_t mask);
// Runs the update task to completion now when bits are dirty and the task is installed.
void MenuFlushUpdates();
// The update task's callback: handles the lowest dirty group; nonzero while bits remain.
int MenuIdleUpdate(IdleTask* task, int phase);
// The dirty bits, bit g for group g.
uint32_t MenuDirtyBits();
// The update task record (tests and the shell read its installed flag).
const IdleTask* MenuUpdateTask();
