// The selection of the current sketch and the work done over sets of objects: the selection is a
// chain through the objects themselves (selNext), newest first, with each drawing layer's
// last-selected object; copies of the selection or of a chain into arena lists and back; text
// styles applied to the selection; the relation rules that make a new segment, ray or arc stand
// out from an object that covers it; and the greedy ordering of objects by a key.
//
// Invariants: an object is selected exactly when its selNext is not kNoLink, and then it is on
// the chain from the sketch's selection head, whose last object has selNext null. Every change of
// the selection adds 1 to the sketch's selectionCounter, adds the areas of the objects it touched
// to the update rectangle and, on the front sketch, marks menu groups 1, 5, 7, 8 and 14 dirty;
// what changes nothing does none of that.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "text/textsvc.h"

struct GObj;

// --- The selection ---

// Adds obj at the head of the selection and makes it the last-selected object of its layer;
// nothing when it is selected already.
void SelAddObject(GObj* obj);
// Unlinks obj, whose predecessor in the selection is predecessor (null when obj is the head);
// nothing when obj is not selected.
void SelRemoveObject(GObj* obj, GObj* predecessor);
// SelRemoveObject after finding the predecessor; nothing when obj is not selected.
void SelRemoveBySearch(GObj* obj);
// Unselects every object and forgets each layer's last-selected object; nothing without a
// selection.
void SelClearSelection();

// --- Chains and arena lists ---

// Chains the selected objects through chainNext in selection order (newest first) and returns
// the first, or null.
GObj* SelBuildChain();
// The same chain from the earliest selected object to the newest.
GObj* SelBuildChainEarliestFirst();
// The number of selected objects.
int SelCount();
// Chains the objects of list through chainNext in list order and returns the first; null for an
// empty or missing list.
GObj* SelChainFromArenaList(ArenaList list);
// Counts the selection (fromSelection 1) or the chainNext chain from chain into *count and makes
// a list with room for count + extra items whose first count items hold the objects in reverse
// order (so the selection comes out earliest-selected first). Returns 1 with the list (0 when
// count + extra is 0), or 0 with *list 0 when it cannot be allocated.
int SelCopyToArenaList(int extra, int* count, int fromSelection, GObj* chain, ArenaList* list);

// --- Styles and related objects ---

// Applies a text style to every selected object with text: the labels of classes that show them
// apart (when shown) and the objects of text groups 1 to 5. The style is a change: its fields of 0
// leave the object's own (and the default's) as they are. Unless keepDefaults, the change also
// goes into the default of each object's text group, and when a size step gave every object the
// same size, that size goes into the defaults of every selected object's group. Marks menu group
// 14 dirty.
void SketchApplyTextStyle(const MfsStyle* style, int sizeStep, int keepDefaults);
// The relation-rule pass over a chain of newly created objects (linked by chainNext): an existing
// straight object or arc that a new one lies on by construction is drawn dashed (lineDash 2
// becomes 1), and a new object on an axis is drawn one width step heavier (up to 3). The dashes
// join the sketch's newest undo record, the creation's committed just before, so that undoing it
// gives the existing objects their line back.
void ObjFindRelated(GObj* chain);
// 1 when obj has a coordinate-system child (class 8) and none of them is rectangular.
int ObjHasCoordSysChild(GObj* obj);

// --- Ordering by key ---

// The routines of an ordering: which objects take part, the key of an object after the previous
// pick (null for the first pick), and whether obj is preferred to the best so far on an equal key.
struct KeyOrderOps {
    int (*filter)(GObj* obj, void* user);                                // nonzero: a candidate
    int (*score)(GObj* previous, GObj* obj, void* user);                 // lower comes first
    int (*tieBreak)(GObj* previous, GObj* obj, GObj* best, void* user);  // nonzero: obj wins
};

// Greedy ordering of the current sketch's candidates: the first pick is the candidate with the
// lowest key alone; each later pick the remaining candidate with the lowest key after the
// previous pick. mode 0 stores the first pick in *inOut (null without candidates); mode 1 stores
// the pick that follows *inOut, or the first pick when *inOut is the last or not a candidate.
// Uses two mark generations.
void GraphOrderByKey(const KeyOrderOps* ops, void* user, int mode, GObj** inOut);
