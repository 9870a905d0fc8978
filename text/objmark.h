// Marks on objects: creating a segment mark where the user clicked, cycling its ticks, sliding it
// along its path, the style and direction command, the equality rule creation uses to reuse an
// identical mark, and the undo record (a type-27 callback entry) of every such change.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

struct GObj;

// A new segment mark (construction 120) on the path at the parameter nearest the screen point,
// with the default state; an identical existing mark is reused. Selects the mark. The mark, or
// null when it cannot be made.
GObj* MarkCreateAt(GObj* curve, Point16 point, uint32_t modifiers);
// Ticks 1, 2, 3, 4, 1 ...; without Shift, Alt or the right button the count becomes the default.
void MarkCycleCount(GObj* mark, uint32_t modifiers);
// Phase 2 (press) begins a slide; phase 3 (move) puts the mark at the parameter of its path
// nearest the point and recomputes it and its dependents when that changed.
void MarkDragPhase(int phase, GObj* mark, Point16 point);
// Saved state (a SegMarkState) and the mark's: positions, counts and styles equal, and flips
// unless the style is 0. The text services' MarkStateEqual (creation's reuse rule).
int MarkStateEqualBody(const void* saved, GObj* mark);

// Records the mark's state change as one undo step: state (a SegMarkState; null: the mark's
// current one) is held by the record; kind 0 a newly created mark, 1 a change of an existing mark,
// | 2 with a visibility change (undo hides, redo shows). With applyNow the held state is put into
// effect at once (the record then holds the old one). 1, or 0 when the step cannot be recorded
// (nothing changes then).
int MarkPushUndo(GObj* mark, const void* state, int kind, int applyNow);
// The parameter of the path's point nearest the screen point; false when it is not a path.
bool MarkNearestParam(Point16 point, GObj* curve, double* t);
// The undo entry's callback: phases 0 and 1 discard (0 destroys a new mark the record still
// owns), 2 undo, 3 redo (the state exchanged with the mark's), 4 the action's name (group 8 item
// 30 "Kreirajte oznaku" for a new mark, 31 "Promijenite oznaku" for a change).
struct PlaceholderArg;
int MarkUndoCallback(void* record, int phase, PlaceholderArg* name);
// Execute handler 76: the low byte of the argument 0 to 3 sets the style of the selected marks,
// 4 and 5 the direction 1 and 0 (marks of style 0 only keep theirs); without bit 8 the choice also
// becomes the default. One undo record per changed mark.
void MarkSetStyleCommand(int32_t argument);
