// Menu dirty groups; see menudirty.h.
#include "tools/menudirty.h"

#include "kernel/idletask.h"

static uint32_t dirtyBits = 0;
static IdleTask updateTask = {};

static void markBits(uint32_t mask) {
    // A bit from 17 up names no group; left in, it would cost the task a run for a group that does
    // not exist.
    mask &= (1u << kMenuGroupCount) - 1;
    uint32_t fresh = mask & ~dirtyBits;
    dirtyBits |= mask;
    if (fresh && !updateTask.installed) {
        IdleTaskInstall(&updateTask, MenuIdleUpdate, kMenuUpdatePriority);
    }
}

void MenuGroupSetDirty(int group) {
    if (group < 0 || group >= kMenuGroupCount) return;
    markBits(1u << group);
}

void MenuMarkGroupsDirty(uint32_t mask) {
    markBits(mask);
}

void MenuFlushUpdates() {
    if (dirtyBits && updateTask.installed) IdleTaskRunOne(&updateTask);
}

int MenuIdleUpdate(IdleTask*, int) {
    if (!dirtyBits) return 0;
    // Isolates the lowest set bit: 0x28 gives 0x08, so group 3 is handled before group 5, which
    // waits for the next run.
    uint32_t lowest = dirtyBits & (~dirtyBits + 1);
    dirtyBits &= ~lowest;
    // INTERIM: no menu items exist yet, so the census and the group's items are not recomputed.
    return dirtyBits != 0;
}

uint32_t MenuDirtyBits() {
    return dirtyBits;
}

const IdleTask* MenuUpdateTask() {
    return &updateTask;
}

int MenuShiftHeld = 0;

void MenuSetShiftState(int held) {
    // Brings any nonzero value to 1, so that 2 after 1 counts as no change and marks nothing.
    held = held ? 1 : 0;
    if (held == MenuShiftHeld) return;
    MenuShiftHeld = held;
    MenuMarkGroupsDirty(1u << kMenuGroupUndo | 1u << kMenuGroupStyle | 1u << kMenuGroupShift |
                        1u << kMenuGroupShown | 1u << kMenuGroupClipboard);
}
