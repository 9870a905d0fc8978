// Marks on objects: creating a segment mark where the user clicked, cycling its ticks, sliding it
// along its path, and the equality rule creation uses to reuse an identical mark.
// INTERIM: the editing side with its undo records is not built; the stand-ins below change the
// mark without recording undo. Their owner replaces them in these names and shapes.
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
// unless the style is 0.
bool MarkStateEqual(const void* saved, GObj* mark);

// Records the mark's state change as one undo step: state (a SegMarkState; null: the mark's
// current one) is the new state, kind 1 a change of an existing mark; with applyNow the new state
// is put into effect at once. 1, or 0 when the step cannot be recorded (nothing changes then).
// INTERIM: the owner's record kinds 0 and 2 (a new mark, a visibility change) are not carried.
int MarkPushUndo(GObj* mark, const void* state, int kind, int applyNow);
