// Custom tools: copying objects of a tool document (or clip form) into the current sketch through
// a copy map, and the helpers that applying a tool shares with the gesture engine.
#pragma once

struct GObj;
struct ToolCopyMap;

// Copies the source object into the current sketch with its parents mapped through the map's
// slots, writing the new (or reused) object into the source's slot and *out. 0; 100 out of
// memory; 202 the mapped parents do not fit the construction.
int ToolCopyObject(ToolCopyMap* map, GObj* source, int place, GObj** out);
// Adds the created step objects (slots from the given count to the object count) that are
// defined, shown and selectable to the selection.
void ToolSelectCreatedSteps(ToolCopyMap* map);
// Puts a point on an object (construction 15) at a random position of its path inside the
// current sketch's window (the random-point curve operation); the caller recomputes it.
void ToolPlaceOnPathRandomly(GObj* point);
