// Recomputation and visibility: computing an object again through its construction's compute
// function, and hiding and showing objects with the sketch's hidden count.
#pragma once

struct GObj;
struct Rect16;

// Recomputes obj (nothing for an object of a tool document, toolIndex set): raises
// recomputeCount, decides defined (constructions defined only with defined parents), runs the
// compute function when defined and, with rect, grows rect by the new bounds and label.
void GObjRecompute(GObj* obj, Rect16* rect, int relabel);
// Sets obj's hidden value, keeping the sketch's count of listed objects whose value is 1.
void GObjSetHidden(GObj* obj, int value, int recordUndo);
