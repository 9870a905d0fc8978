// The sketch views' entries into the mouse tracking: press, move, release and the second press of
// a double click, each with the modifier byte and the 16-bit sketch point, the view's sketch
// current.
#pragma once

#include <cstdint>

// INTERIM: the tracking state machine is not built; each entry only stores the point in
// ToolTrack.point, so no tool acts on the mouse yet.
void TrackMouseDown(int modifiers, const int16_t* point);
void TrackMouseMove(int modifiers, const int16_t* point);
void TrackMouseUp(int modifiers, const int16_t* point);
void TrackDoubleClick(int modifiers, const int16_t* point);
