// Hover highlighting: the single highlight that lists and links ask for, and hover tracking for
// dialogs and commands that let the user pick objects in the sketch while they are open.
// Highlighting is the object's highlight bit (kGObjFlagHighlighted).
//
// Invariant: this module clears only the highlight bits it set itself, shows again only the
// hidden objects and labels it showed, and holds objects as handles: an object that has gone
// meanwhile is forgotten untouched.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"
#include "tools/toolsvc.h"

struct GObj;
struct TrackHitArgs;

// The single highlight: highlights obj (or none) and restores the previous one. Returns the
// previous object.
GObj* HoverSetHighlight(GObj* obj);
// Gives back what the single highlight kept for an object it left while a transformation
// preview ran (its highlight bit, a hidden object or label it showed); the preview's owner calls
// it when the preview ends.
void HoverPreviewEnded();

// The bodies of the tools record's entries.
void HoverBeginTrackingBody(HoverAcceptFn accept, HoverPickFn pick, HoverChangeFn change,
                            HoverPickFn emptyPick, void* user);
int HoverCancelTrackingBody();

// Searches the point for an acceptable object and moves the highlight to it. 1 when an object
// is hovered afterwards.
int HoverFindObject(Point16 point);
// Searches, then picks: pickFn with the hovered object, else emptyPickFn with the last rejected
// candidate (0 without one installed). 1 when a callback ran.
int HoverAccept(int32_t* out, Point16 point);
// Changes the mode; a hovered object the new mode refuses loses its highlight at once.
void HoverSetMode(int mode);
// Ends the tracking of the hovered object: changeFn's result, or 0 when nothing was hovered.
int HoverEndTracking();
// Ends tracking and makes the rows of dynamic text captions candidates.
void HoverEndAndRowMode();
// The hover filter's final check (hit mode 1).
int HoverFinalCheck(GObj* obj, const TrackHitArgs* args, void* user);
// Moves the highlight to obj (with the caption row that shows it, or none); changeFn's result.
int HoverSwitch(GObj* obj, GObj* row, int rowIndex);

// The hovered object, or null.
GObj* HoverHovered();

// Tests only: forgets both records without touching any object.
void HoverTestReset();
