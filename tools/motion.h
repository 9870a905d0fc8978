// Motions and the moving set: the running motions of a sketch, the state every object takes
// while motions run or the user drags, and the one recompute chain that the activity tick walks.
//
// Invariants: an object is in the current sketch's recompute chain (motionNext not kNoLink)
// exactly when its motionState is not 0; the chain follows the object list's order and ends with
// a null link. The chain is valid while motionChainDirty is 0 and motionChainStamp equals the
// sketch's structureCounter; anything that changes what moves invalidates it.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "kernel/clock.h"

struct GObj;
struct SketchRecord;

// Moving-set states (GObj.motionState).
inline constexpr int kMoveNone = 0;
inline constexpr int kMoveDependentDefined = 1;  // recomputed; bounds only when defined changes
inline constexpr int kMoveDependent = 2;
inline constexpr int kMoveRigid = 3;      // depends only on moving, rigidly carried parents
inline constexpr int kMoveText = 4;       // a dragged text-like object
inline constexpr int kMoveOwnValues = 5;  // moved; its construction stores its own values
inline constexpr int kMoveGeometric = 6;
inline constexpr int kMoveValue = 7;
inline constexpr int kMoveTextValue = 8;

// Result codes of motion begins.
inline constexpr int kMotionPathUndefined = 102;
inline constexpr int kMotionParamInvalid = 103;
inline constexpr int kMotionMoveUndefined = 107;
inline constexpr int kMotionNothingToMove = 110;

// Every speed set by a command is held to [unit x kMotionSpeedMin, unit x kMotionSpeedMax]; user
// speed 1 is 3 x unit pixels per tick.
inline constexpr double kMotionSpeedMin = 0.00003;
inline constexpr double kMotionSpeedMax = 30000;

// One running motion, on the kernel heap, owned by the sketch's motion list.
struct RunningMotion {
    RunningMotion* next;      // temporary lists; kMotionNoLink when in none
    GObj* owner;              // the action button that started it, or null
    int32_t counted;          // the Move action's own count flag
    RunningMotion* listNext;  // the sketch's list; kMotionNoLink after removal
    int32_t finished;         // stopped during a list walk; skipped, freed by the next sweep
    int32_t kind;             // row of the motion-kind table, 0 ... 5
    int32_t fresh;            // 1 until recorded in an undo record
    int32_t recordOnMove;     // 1: started by the Animate command, recorded before it first moves
    int32_t hasDeadline;      // 1: freed by the tick once deadline passes
    ClockStamp deadline;
    GObj* object;                        // the moved object
    int32_t held;                        // 1 while a drag holds it
    alignas(8) unsigned char data[256];  // the kind's own fields
};

inline RunningMotion* const kMotionNoLink = reinterpret_cast<RunningMotion*>(intptr_t(-1));
inline constexpr int kMotionKindCount = 6;

// One kind of motion: nine operations; a null one is absent and callers skip it.
struct MotionKind {
    // 0: sets the motion up (motion, path or destination, kind, mode, forward flag, speed).
    int (*init)(RunningMotion* motion, GObj* path, int kind, int mode, int forward, double speed);
    int (*begin)(RunningMotion* motion);  // 1: validates; a nonzero code refuses the motion
    void (*setSpeed)(RunningMotion* motion, double value, int relative);  // 2
    void (*reverse)(RunningMotion* motion);                               // 3
    void (*release)(RunningMotion* motion);         // 4: frees what the kind owns
    void (*hold)(RunningMotion* motion, int flag);  // 5: 1 a drag took the object; 0 it ended
    int (*step)(RunningMotion* motion);             // 6: one tick; 0 finished
    // 7: the i-th moved object and whether it is a value; nonzero when more follow.
    int (*object)(RunningMotion* motion, int i, GObj** obj, int* isValue);
    int (*involves)(RunningMotion* motion, GObj* obj);  // 8
};

// The kind table that motions dispatch through; tests point it at a table of their own.
extern const MotionKind* MotionKinds;
// Calls f(obj, isValue) for each object the motion moves (operation 7 of its kind).
template <class F>
void MotionForEachObject(RunningMotion* motion, F f) {
    auto op = MotionKinds[motion->kind].object;
    if (!op) return;
    for (int i = 0;; ++i) {
        GObj* obj = nullptr;
        int isValue = 0;
        const int more = op(motion, i, &obj, &isValue);
        if (obj) f(obj, isValue);
        if (!more) break;
    }
}
// Sets a parameter motion (kind 5) up from values in the sketch's units: its domain, the amount
// and its time in seconds, continuous or timed, direction 0 ... 3 and once.
void MotionParamConfigure(RunningMotion* motion, double low, double high, double amount,
                          double seconds, int continuous, int direction, int once);
// The motion speed unit: the preference record's speed factor.
double MotionSpeedUnit();
// The motion's speed in pixels per tick (a parameter's: its speed scale); 0 for a kind without one.
double MotionSpeed(RunningMotion* motion);
// 1 for the kinds that reverse: along a path, and a parameter that does not jump at random.
int MotionReversible(RunningMotion* motion);
// The running motions over all sketches.
extern int32_t MotionRunningCount;
// Ticks in which something moved or stopped, over all sketches.
extern uint32_t MotionGlobalSteps;

// A new motion of the kind on object (links kMotionNoLink, fresh 1, no deadline), set up by the
// kind's init as (motion, path, kind, mode, forward 1, speed). Null when memory runs out or the
// kind is outside the table.
RunningMotion* MotionNew(int kind, GObj* object, GObj* path, int mode, double speed);
// Starts a motion of MotionNew on the current sketch, owned by owner (or null). Runs begin; a
// nonzero code releases the owner, frees the motion and is returned. Otherwise frees every running
// motion that moves one of its objects (taking over its fresh flag), links it at the head of the
// list, holds it when a drag moves its object, arms the activity tick, raises the running count
// and returns 0. *newObjects is 1 when some object of it was not moving before.
int MotionStart(GObj* owner, RunningMotion* motion, int* newObjects);
// Frees a running motion of the current sketch; during a list walk it is only marked finished
// (its owner released) and freed by the sweep.
void MotionFree(RunningMotion* motion);
// Frees the finished motions of the current sketch's list (only outside list walks).
void MotionSweep();
// Puts the unfinished motions that move one of the drag's moving objects on hold (1), or
// releases every held motion (0).
void MotionHoldForDrag(int flag);

// Marks the current sketch's recompute chain dirty, clearing it first unless it already is.
void MotionInvalidateChain();
// obj leaves the current sketch (or is freed): when it stands in the recompute chain the chain is
// cleared and marked dirty, so no later walk reaches the object.
void MotionChainForget(GObj* obj);
// Rebuilds the current sketch's moving set and recompute chain. forUndo takes the drag's
// entries only on the drag's first build and only fresh motions, clearing both marks.
void MotionRebuildChain(int forUndo);
// Rebuilds the chain when it is dirty or stale.
void MotionEnsureChain();
// Recomputes the chained objects in order and adds their old and new bounds to the update
// rectangle (state 1 only when its defined flag changed).
void MotionRecomputePass();
// One activity tick of the current sketch's motions and pending drag step. Nonzero when
// something moved or the sketch is paused.
int MotionTickRun();

// --- Commands ---

// The motions that animating the chain of objects (linked by chainNext) creates, not started,
// linked through next: points on paths run along them (back and forth on an open path, wrapping
// on a closed one), calculations change their values, and any other object sets the free points,
// points on paths and axis unit points it hangs on moving; each object is animated once. Null when
// memory runs out or nothing can be animated.
RunningMotion* MotionBuildForTargets(GObj* objects);
// Frees a list of motions that were built but not started.
void MotionListFree(RunningMotion* list);
// Starts each motion of a built list (a refused one is freed); the number started. *newObjects is
// 1 when one of them moves an object that was not moving before.
int MotionStartList(RunningMotion* list, int* newObjects);
// The current sketch's unfinished motions as a list linked through next: all of them, or with
// selection only those that move a selected object or an ancestor of one. MotionListRelease
// unlinks such a list again.
RunningMotion* MotionsOfSelection(int selection);
void MotionListRelease(RunningMotion* list);
// The smallest and largest non-zero speed of those motions in user units; *reversible (may be
// null) 1 when one of them reverses. 0 when no speed was found.
int MotionSpeedRange(int selection, double* low, double* high, int* reversible);
// Sets the speed of the motions of the selection or of all: an absolute user speed, or a factor
// of each motion's own speed.
void MotionSetSpeed(int selection, double value, int relative);
// Reverses the motions of the selection or all.
void MotionReverseAll(int selection);
// Frees every motion that the button started.
void MotionStopOwned(GObj* button);
// The bodies of the services (toolsvc.h): stop (flags bit 1 only the selection's motions, bit 0
// select the defined, shown objects they moved); stop what involves an object (values: parameter
// motions, geometric: the others; a motion the object owns always); pause or resume the current
// sketch; bring the activity bits 0x02 and 0x04 in line with the current sketch, which is
// becoming the front one.
void MotionStopAllBody(int flags);
void MotionStopForObjectBody(GObj* obj, int geometric, int values);
void MotionPauseResumeBody();
void MotionSyncStatusFlagsBody();
// The defined, shown objects of the current sketch's running motions, each once; 0 when there
// are none or memory runs out.
ArenaList MotionSelectedList();
// The motion bar's buttons 0 ... 8: 0 animate the selection, 1 stop (the selection's motions, or
// all and select what they moved), 2 pause or resume, 3 faster, 4 slower, 7 reverse (the
// selection's or all); 5, 6 and 8 do nothing here.
void MotionBarCommand(int button);
// Execute handlers: animate the selection (resuming a paused sketch first; when an object that was
// not moving starts, shows the motion bar, and the tick records the moves before they first
// move); show or hide the motion bar.
void CmdAnimate(int32_t argument);
// Records the step of the motions the Animate command started and no record holds yet, before
// their first move: their objects' states then, so undo puts them back. Nothing when none waits.
void MotionRecordPending();
void MotionBarShow(int32_t show);

// The motion bar's table: 8 entries of {state, value}, state 0 enabled, 1 enabled and pressed, 2
// disabled (0 animate, 1 stop, 2 pause, 3 faster, 4 slower, 5 speed field, 6 target: 0 the selected
// objects, 1 all motions, 2 nothing; 7 reverse); the speed to show; the target summary (the number
// of target objects and their common genus).
struct MotionBarEntry {
    int32_t state;
    int32_t value;
};
extern MotionBarEntry MotionBarState[8];
extern char16_t MotionSpeedText[64];
extern int32_t MotionTargetCount;
extern int32_t MotionTargetGenus;
// Stands between the ends of the speed text when the target's motions run at different speeds.
inline constexpr char16_t kMotionSpeedRangeSeparator = u'\u2013';
// What the motion bar follows of the selection census of the front sketch.
struct MotionBarCensus {
    int available;       // there is a current sketch and its census
    int running;         // motions run in it (activity bit 0x02)
    int paused;          // they are paused (0x04)
    int someMoving;      // a selected object is in the moving set
    int allMoving;       // every selected object moves (moving-set state 3 or above)
    int someAnimatable;  // a selected object can be animated
    int selected;        // the number of selected objects
    int genus;           // their common genus
};
// Brings the motion bar's table in line with the census and the current sketch's motions: animate
// while something selected can start moving or the motions are paused; stop, pause (pressed while
// paused) and the target while motions run; faster, slower and the speed while the target's
// motions have a speed; reverse while one of them reverses. The target is the selection when
// there is one, else all motions. Calls MotionBarRefresh for each entry that changed, entry 5 also
// when the speed text changed and entry 6 when the target summary or the selection did.
void MotionBarStateUpdate(const MotionBarCensus& census);
// Execute handler: stops the motions of every page of every open document; the current sketch
// stays current.
void MotionStopSketches(int32_t argument);
