// The marker tool: marks drawn by hand on angles and segments.
// INTERIM: only the installer the tracking arms and the angle of two lines are built; the tool
// itself is not.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "tools/toolsvc.h"

struct GObj;

// The marker tool's installer: arms a callback for the mark the point would make; 0 when none.
int MarkToolBegin(GObj* owner, const int16_t* point, int modifiers, void** user, int* cursor,
                  TrackCallback* callback);

// The three points of the angle of two rays or segments that share an end point: out[0] a point
// on the first arm, out[1] the vertex, out[2] a point on the second arm, the arms ordered so that
// the angle from the first to the second is the smaller one in the positive sense. The vertex is
// the intersection of the two objects (an equal existing point serves); each arm point is the
// best point lying on the arm more than 10 pixels from the vertex (one related to the line by
// its construction first, then a shown one, then one with its label shown, then the nearer to
// that target), a hidden one being shown, else a new point on the object 2.5 angle-mark radii of
// the default size from the vertex. What is created or shown is appended to the batch. 1 on
// success; 0 when the objects share no end point or an object cannot be had, the batch then
// rolled back to its length at the call.
int MarkAngleOfLines(GObj* lineA, GObj* lineB, ArenaList* batch, GObj* out[3]);
