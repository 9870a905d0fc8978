// Dragging: one drag at a time moves the objects of a construction subgraph with the mouse or the
// arrow keys. A pointer move only stores the point; the activity tick applies it (DragApply)
// from the saved start states, never incrementally, so no drift accumulates. One undo record,
// written when the drag begins, restores the start.
#pragma once

#include <cstdint>

#include "geometry/xform.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"

struct GObj;
struct SketchRecord;

// Drag modes, which are also the subgraph extraction's role-table modes.
inline constexpr int kDragTranslate = 0;
inline constexpr int kDragRotate = 1;
inline constexpr int kDragDilate = 2;

// Entry flag bits.
inline constexpr uint32_t kDragEntryMoves = 0x04;      // the entry's object moves
inline constexpr uint32_t kDragEntryOwnParams = 0x08;  // it takes the drag's own parameters

// Result code of a refused drag or undo record.
inline constexpr int kDragNoMemory = 100;

// One entry of the drag's working array, one per step of the extraction's step list, in its
// order (an entry's source comes before it).
struct DragEntry {
    GObj* obj;             // null ends the array
    int32_t derive;        // the entry whose parameters this one takes; -1 a root
    uint32_t flags;        // kDragEntry... bits
    GObj* xformObj;        // transformation whose pre-image this object is, or null
    XformParams params;    // the transform parameters of this tick
    uint32_t stateOffset;  // the start state's offset in startStates (moving entries)
    uint32_t stateSize;    // its size in bytes
    uint32_t valueOffset;  // the start of its value list in startStates (moving entries)
    uint32_t valueCount;   // the value list's items there
};

struct DragRecord {
    GObj* dragged;                  // the object under the mouse when the drag began, or null
    GObj* axis;                     // the axis whose number was grabbed, or null
    double axisValue;               // value of the grabbed tick label, never 0
    double axisOffset;              // the grab point's screen distance from the axis origin
    int32_t mode;                   // kDrag...
    int32_t angleSnap;              // the Shift state of the last point
    int32_t active;                 // a drag is in progress
    int32_t firstBuild;             // the moving entries are not yet recorded in an undo record
    SubgraphStep* subgraph;         // the extraction's step list, owned
    GObjUpdatePair* subgraphExtra;  // the extraction's pair list, owned
    DragEntry* entries;             // the working array, owned; null-object terminated
    uint8_t* startStates;           // the moving entries' start states, back to back, owned
    GObj** snapTargets;             // box-snap candidates, null-terminated, owned, or null
    double start[2];                // the grab point, sketch pixels
    double current[2];              // the latest point
    double centre[2];               // centre of rotation or dilation
    SketchRecord* sketch;           // the sketch being dragged in
    // What the last applied step was made from: a step from the same point and Shift state over
    // an unchanged structure would only repeat it.
    int32_t applied;            // a step has been applied since the drag began
    int32_t appliedSnap;        // angleSnap of that step
    double appliedAt[2];        // current of that step
    uint32_t appliedStructure;  // the sketch's structureCounter then
    uint32_t steps;             // steps applied since the drag began
    uint32_t points;            // points handed to DragMoveToPoint since the drag began
};

extern DragRecord DragState;

// 1 while a drag is in progress on the current sketch.
int DragActiveHere();

// Starts a drag of the extraction's lists (which it takes over, freeing them on refusal) with the
// grab point; the mode follows the current arrow tool. Returns 1, or 0 with nothing moved and
// the lists freed: an axis without a usable tick label, no centre, no memory for the start
// states or the undo record.
int DragBegin(GObj* dragged, GObj* axis, const int16_t point[2], SubgraphStep* subgraph,
              GObjUpdatePair* extra, const UndoDescriptor* undoHeader);
// Records the latest pointer point and the Shift state; the objects move on the next tick, which
// a point or Shift state that no step was made from arms again.
void DragMoveToPoint(const int16_t point[2], int angleSnap);
// Ends the drag: releases held motions, invalidates the chain, frees every buffer.
void DragEnd();
// One drag step from the start states to the latest point. Unless forced (a motion moved
// something on this tick), a step from the point and Shift state of the last applied step, with the
// sketch's structure unchanged, is not made: nothing is restored, recomputed or invalidated.
// Returns 1 when the step was made.
int DragApply(int force = 0);
// Whether a step must follow when obj moves: obj is an object of the drag or an ancestor of one,
// or the step snaps (to the grid, to 15-degree directions or to other boxes), which other objects
// steer.
int DragDependsOn(GObj* obj);
// Measures and saves the start state and value list of every moving entry. 0, or
// kDragNoMemory.
int DragSaveStates();
// Writes and commits the undo record of the current moving set (rebuilt for undo) with the
// selection chain's shown, defined objects. 0 (also when nothing moves), or kDragNoMemory.
// MoveRecordUndo's default (tools/toolsvc.h).
int DragMoveRecordUndo(const UndoDescriptor* undoHeader, GObj* chain);
// Opens the undo record of a move of the chain's objects (linked by chainNext) that is about to
// happen: their states now, and the objects to select again. Commit it (UndoCommit, not performed)
// once they have moved. Null when it cannot be allocated.
UndoRecord* MoveRecordOpen(const UndoDescriptor* undoHeader, GObj* chain);
