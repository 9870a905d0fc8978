// Keyboard commands of the sketch: Escape, nudging the selection with the arrow keys, walking the
// tool palette with Shift and the arrows, Delete, Enter, Tab, the page keys and typed characters.
// The shell maps its keys to a KernelKeyCode and calls KeyNavDispatch; typed characters go to
// KeyNavTypeText. Both run with the front sketch current and leave the tracking point at none.
//
// What the keys reach in other subsystems (the text editor, the palette, dragging, buttons,
// parameters, tables, iterations, the menu rows, the delete command, the shell's arrow-key state)
// goes through the installed KeyNavServices record, so tests can script it.
#pragma once

#include <cstdint>

#include "tools/activity.h"

struct GObj;
struct GObjUpdatePair;
struct MfsEditor;
struct SketchRecord;
struct SubgraphStep;
struct UndoDescriptor;

// The key codes the shell produces.
enum KernelKeyCode : uint16_t {
    kKeyEscape = 1,
    kKeyLeft = 2,
    kKeyRight = 3,
    kKeyUp = 4,
    kKeyDown = 5,
    kKeyBackspace = 6,
    kKeyDelete = 7,
    kKeyEnter = 8,
    kKeyTab = 9,
    kKeyHome = 11,
    kKeyEnd = 12,
    kKeyAltLeft = 13,  // 13 ... 18: only inside the text editor
    kKeyCtrlLeft = 18,
    kKeyPageUp = 19,
    kKeyPageDown = 20,
};
inline constexpr int kKeyShift = 0x01;  // modifier bit of KeyNavDispatch

inline constexpr int kNudgeFirstStepsMs = 300;  // pause after each of the first two nudge steps
inline constexpr int kStackColumnMaxGap = 200;  // gaps from here on are not widened
inline constexpr int kStackStepsMs = 500;       // the whole stacking move, in milliseconds
inline constexpr int kMenuRowClear = 31;        // Delete's menu rows
inline constexpr int kMenuRowClearDirect = 113;

struct KeyNavServices {
    // Text editor: the key handling of the active editor (codes 2 ... 20 with the Shift bit).
    void (*MfsEditorKeyCommand)(MfsEditor* editor, int code, int shift);
    // Inserts a typed character at the caret (label pairs substituted) and scrolls it into view.
    void (*MfsEditorTypeChar)(MfsEditor* editor, char16_t c);
    // Closes the sketch's editor, committing with commit.
    void (*MfsEditorClose)(SketchRecord* sketch, int commit);
    // Starts editing the selected text; 1 when that applied.
    int (*TxtEditSelection)();
    // Removes every information balloon.
    void (*BalloonRemoveAll)();
    // Ends the activities of mask.
    void (*ActivityEnd)(uint32_t mask);
    // Cancels the armed tracking callback (code 0).
    void (*TrackCancelArmed)();
    // The palette: the current position {group, index} (group 0 the top level, indices from 1).
    void (*ToolboxCurrentPosition)(int* group, int* index);
    int (*ToolboxGroupSize)(int group);
    // The tool at a position and, for a top-level entry holding a group, that group (else 0).
    int (*ToolboxToolAt)(int group, int index, int* subgroup);
    // Makes a position current in the front sketch; 1 when it became current.
    int (*ToolboxSelectPosition)(int group, int index);
    void (*ToolboxLayoutWalk)();
    // 1 when a custom tool is current.
    int (*ToolCustomIsCurrent)();
    // Dragging: the subgraph of the chain for the arrow mode (0 on failure); DragBegin with its
    // lists, 1 when the drag runs (on 0 the lists are freed); then points and the end.
    int (*SubgraphExtract)(int mode, GObj* chain, SubgraphStep** steps, GObjUpdatePair** pairs);
    int (*DragBegin)(GObj* pressed, GObj* axis, const int16_t point[2], SubgraphStep* steps,
                     GObjUpdatePair* pairs, const UndoDescriptor* undoHeader);
    void (*DragMoveToPoint)(const int16_t point[2], int angleSnap);
    void (*DragEnd)();
    // Buttons: presses the single button; presses the button with that key (1 when one has it);
    // stops playing sounds (1 when one was playing).
    void (*BtnPress)(GObj* button);
    int (*BtnPressKey)(char16_t key);
    int (*BtnStopSounds)();
    // Stops the running motions, selecting their objects.
    void (*MotionStopAll)(int select);
    // Execute handler 32: erase the traces.
    void (*EraseTracesCommand)();
    // The Delete command.
    void (*CmdClear)();
    // 1 when the first item of the menu row is enabled and its command may run now.
    int (*MenuRowEnabled)(int row);
    // "+" and "-": the sample, table, parameter and iteration steps over the selection.
    void (*PlotScaleSamples)(GObj* obj, double factor);
    void (*TableAddEntry)(GObj* obj);
    int (*TableRemoveLastRow)(GObj* obj);
    void (*CalcStepValue)(int direction);
    int (*IterStepSelected)(int property, int delta);
    // The arrow keys held now (left -1, right +1, up -1, down +1 summed), dropping queued key
    // messages; 0 when none is held.
    int (*UiArrowKeyDelta)(int* dx, int* dy);
    // Moves an object by a whole-pixel offset through its class's transform slot.
    void (*ObjTranslate)(GObj* obj, int dx, int dy);
    // The undo record of a move of the chain's objects (object list, class states, geometry):
    // begun before the move (null when out of memory), committed after it.
    void* (*MoveRecordBegin)(GObj* chain);
    void (*MoveRecordCommit)(void* record);
};

const KeyNavServices* KeyNavServicesDefault();
// Installs a record (null: the default) and returns the previous one.
const KeyNavServices* KeyNavServicesInstall(const KeyNavServices* services);

// Runs a key on the front sketch (modifiers bit 0 Shift). 1 when handled. The tracking point is
// none afterwards and the previously current sketch current again.
int KeyNavDispatch(int modifiers, int code);
// A typed character on the front sketch. 1 when handled.
int KeyNavTypeText(char16_t c);
// 1 when the front sketch takes a keyboard command now: it is current, an armed callback is
// cancelled, a construction gesture waiting with no button down is ended, and the tracking state
// is then 0.
int KeyNavCanNudge();
// 1 when the menu row's first item is enabled and its command may run now.
int KeyNavCommandEnabled(int row);
// Makes the next or previous palette entry current: within the current group, or at the top
// level. 1 when a tool was chosen.
int KeyNavCycleTool(int withinGroup, int forward);
// Moves the selection one pixel per step while arrow keys are held, as one undo record.
int KeyNavNudge(int code);
// Selects the next object in tab order; keepPrevious keeps the previous one selected.
int KeyNavTabSelect(int keepPrevious);
// Stacks the selected texts in one column.
int KeyNavStackTexts();
// Closes the sketch's in-sketch editor, committing with commit.
void KeyNavEditorClose(SketchRecord* sketch, int commit);
void KeyNavEscape();
// which: 0 next, 1 previous, 2 last, 3 first page.
void KeyNavPage(int which);
