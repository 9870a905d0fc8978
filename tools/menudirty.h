// Menu dirty groups: one bit per group of menu items whose state must be recomputed. Marking a
// clear bit installs the menu-state update task (priority 20) once; the task handles the lowest
// dirty group per run and ends when no bit remains.
#pragma once

#include <cstdint>

struct IdleTask;

// The dirty groups: each names the menu rows whose state one kind of change can alter. Whoever
// makes such a change marks the group (MenuMarkGroupDirty).
enum MenuGroup : int {
    kMenuGroupItems = 0,          // rows set when their items are made
    kMenuGroupSelection = 1,      // the selection-dependent rows
    kMenuGroupSketch = 2,         // rows that follow the sketch switch
    kMenuGroupShift = 3,          // rows that read the Shift key
    kMenuGroupModified = 4,       // the document's modified and saved state
    kMenuGroupClipboard = 5,      // the clipboard's contents
    kMenuGroupUndo = 6,           // the undo and redo lists
    kMenuGroupStyle = 7,          // styles of the selection
    kMenuGroupMotion = 8,         // motion speed and state
    kMenuGroupToolPalette = 9,    // the tool palette shown or hidden
    kMenuGroupTool = 10,          // the current tool
    kMenuGroupCoordSystem = 11,   // the marked coordinate system
    kMenuGroupShown = 12,         // hidden objects that could be shown
    kMenuGroupTraces = 13,        // the traces
    kMenuGroupTextStyle = 14,     // the text format bar
    kMenuGroupTextPalette = 15,   // the text palette shown or hidden
    kMenuGroupCustomXforms = 16,  // the custom transformations
    kMenuGroupCount = 17,
};
// The groups a selection change marks.
inline constexpr MenuGroup kMenuGroupsOfSelection[] = {kMenuGroupSelection, kMenuGroupClipboard,
                                                       kMenuGroupStyle, kMenuGroupMotion,
                                                       kMenuGroupTextStyle};
// The groups a change of the marked coordinate system marks, as a MenuMarkGroupsDirty mask.
inline constexpr uint32_t kMenuMaskCoordSystem =
    (1u << kMenuGroupCoordSystem) | (1u << kMenuGroupSelection) | (1u << kMenuGroupShown);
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

// The Shift key as the menus last saw it: 1 while held.
extern int MenuShiftHeld;
// A change stores it and marks the groups whose rows read Shift or follow it (6, 7, 3, 12, 5).
void MenuSetShiftState(int held);
