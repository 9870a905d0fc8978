// Recomputation and change propagation: recomputing one object through its construction's compute
// function, collecting every dependent of one or several changed objects in one forward pass over
// the dependency-ordered object list, the update loops that recompute a chain and invalidate the
// areas objects covered before and after, recomputing a whole sketch, hiding and showing objects
// with the sketch's hidden count, and the rule by which measurements put off building their texts.
//
// Every function works on the current sketch. The dependents pass takes a new mark generation
// (graph.h) and leaves a chain through chainNext that stays valid only until the next operation
// that builds a chain.
#pragma once

#include <cstdint>

#include "kernel/objref.h"

struct GObj;
struct Rect16;

// --- The compute dispatch ---

// Stands in for every construction's compute function while installed (tests, benchmarks). It
// sees the object and its parent handles, exactly as a compute function does.
struct GObjComputeOverride {
    void (*compute)(void* context, GObj* obj, const ObjRef* parents);
    void* context;  // passed to each call
};
// Installs an override (null: the construction table's compute functions) and returns the one it
// replaces.
const GObjComputeOverride* GObjComputeOverrideInstall(const GObjComputeOverride* override);

// --- Recomputation ---

// Recomputes obj; nothing for an object of a tool document (toolIndex not -1). Raises
// recomputeCount; decides defined (constructions defined only with defined parents are undefined
// without a call when a parent is not); runs the compute function when defined; with relabel,
// places the label again when it is shown and the class shows a separate label; with rect, grows
// rect by the new bounds and label (GObjUnionBounds). The compute function gets a copy of the
// parent handles that stays valid when it allocates in the arena; when a very long parent list
// cannot be copied for lack of memory the object is left undefined.
void GObjRecompute(GObj* obj, Rect16* rect, int relabel);
// Invalidates the area obj covers, recomputes it with relabel, invalidates the new area.
void GObjRecomputeRedraw(GObj* obj);

// --- Dependents and update loops ---

// Builds the update chain through chainNext and stores its first object in *head. With single 1,
// or when (*head)->chainNext is null, *head is the one seed: it starts the chain, and the scan
// goes on from its successor in the object list (a seed outside the list is chained alone).
// Otherwise *head is a chain of several seeds; the scan runs over the whole list and the chain
// holds, in list order, every listed seed. Either way every listed object with a parent in the
// chain follows in list order. Returns the chain's length for one seed, the number of chained
// objects plus 1 for several.
int GObjCollectDependents(GObj** head, int single);
// obj and its dependents in update order as a null-terminated kernel-heap array the caller frees;
// null when the array cannot be allocated.
GObj** GObjUpdateOrderArray(GObj* obj);
// Collects obj's dependents and runs the update loop over them.
void GObjUpdateFrom(GObj* obj);
// The update loop: for each object in order, invalidate its area, recompute it with relabel and
// invalidate its new area. useChain 1 follows chainNext from first; useChain 0 walks the
// null-terminated array.
void GObjUpdateChain(GObj* first, int useChain, GObj** array);

// One entry of an update list. A list is a kernel-heap array of entries in object-list order,
// ended by an entry whose object is null.
struct GObjUpdatePair {
    GObj* obj;
    uint16_t flags;  // 0x4 without 0x1: placed by the caller, only invalidated
};
inline constexpr uint16_t kUpdateVisited = 0x01;
inline constexpr uint16_t kUpdatePlaced = 0x04;

// Recomputes the objects of an update list (those with kUpdatePlaced and not kUpdateVisited are
// only invalidated) and adds their old and new areas to the update rectangle.
void GObjUpdateList(const GObjUpdatePair* list);
// Recomputes every object in list order with relabel and adds the new areas (and, with
// withOldBounds, the old ones) to the update rectangle.
void SketchRecomputeAll(int withOldBounds);

// --- Hiding and showing ---

// Sets obj's hidden value. An object outside the object list only takes the value. Otherwise the
// old and new areas are invalidated, the sketch's hidden count follows the value 1, showing
// (value 0) recomputes the object (unless it belongs to a tool document) and places a shown
// separate label again, recordUndo records the change as one undo action, and the hide/show
// buttons among its children are brought up to date. Menu group 12 is marked dirty on the front
// sketch.
void GObjSetHidden(GObj* obj, int value, int recordUndo);
// GObjSetHidden when the value differs from obj's. Returns value.
int GObjSetHiddenIfChanged(GObj* obj, int value, int recordUndo);
// Records one committed undo action of kind 8 (shown) or 7 (hidden), named after obj's genus,
// holding one entry of that type with obj. 0, or 100 when the record cannot be allocated
// (nothing is recorded).
int GObjRecordVisibilityUndo(GObj* obj, int shown);

// --- Deferred text building ---

// Whether a measurement or caption may leave its value text unbuilt for now: 0 when it must
// build it (staleOut 0); 1 when it may skip it, with the stale bit to OR into its own in
// staleOut. Reads KernelNestingCounter.
int ObjClassVisibleInContext(GObj* obj, int* staleOut);
// 1 when some dependent needs obj's value now: a shown child whose construction shows other
// objects (flag 0x80; construction 18 under construction 104 counts as one), a hidden such child
// that has one itself, or a child of a table construction (flag bit 20). Also 1 when the walk
// runs out of memory, so that the text is built.
int ObjClassHasFlaggedChild(GObj* obj);
