// The undo record of a parameter's value step: the stepped parameters recorded as moving values,
// as a running value motion's move record records them.
#pragma once

struct GObj;
struct UndoDescriptor;

// Writes and commits the move record of the parameters (linked by chainNext) as moving values,
// their values as they are now, with the sketch's shown, defined selected objects. 0, or
// kDragNoMemory.
int ValueStepRecordUndo(const UndoDescriptor* undoHeader, GObj* values);

// The parameters (linked by chainNext) that a value step is about to change, or null: an undo
// build of the moving set (MotionRebuildChain) counts them as moving values while they are set.
void MotionSetSteppedValues(GObj* values);
