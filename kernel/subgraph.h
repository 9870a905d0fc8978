// Construction subgraphs: which objects a drag, nudge or motion of a chain of objects carries, and
// in which order they move; and, smaller, the objects a change of a chain carries with it for the
// update that follows the change.
//
// Invariant: every object's updateFlags is 0 outside these functions. Inside, it holds the
// object's extraction node (SubgraphExtract) or its collection mark (SubgraphCollectMarked).
#pragma once

#include <cstdint>

#include "kernel/recompute.h"

struct GObj;

// Marks of SubgraphCollectMarked's pairs.
inline constexpr uint16_t kSubgraphSeed = 0x0C;     // an object of the chain
inline constexpr uint16_t kSubgraphReached = 0x01;  // reached from a marked parent

// Role codes of the construction table's role columns.
inline constexpr int kRolePlain = 0;      // plain geometric parent
inline constexpr int kRolePreImage = 1;   // pre-image of a transformation
inline constexpr int kRoleDefining = 2;   // defining point or path
inline constexpr int kRoleCentre = 3;     // centre, mirror or vector end
inline constexpr int kRoleValue = 4;      // value parent
inline constexpr int kRoleText = 5;       // parent of a text-like object
inline constexpr int kRoleColouring = 6;  // parameter of a colouring
inline constexpr int kRoleButton = 7;     // target of an action button: never followed

// Node flags, as the pair and step lists carry them.
inline constexpr uint16_t kSubVisited = 0x01;
inline constexpr uint16_t kSubCarried = 0x02;     // moves with the step of its group
inline constexpr uint16_t kSubStays = 0x04;       // a result whose step stays
inline constexpr uint16_t kSubMoved = 0x08;       // moved directly; no provider
inline constexpr uint16_t kSubDemoted = 0x10;     // its parents are moved instead
inline constexpr uint16_t kSubConsistent = 0x20;  // its parents were found consistent
inline constexpr uint16_t kSubTextStart = 0x40;  // a text-like start object; exactly this: excluded
inline constexpr uint16_t kSubTextStep = 0x4c;   // the step flags a text-like start object gets

// One step of the step list, in reverse dependency order; a null object ends the list. The
// index and count fields are 32-bit: a drag of a whole large sketch has more than 32,767 steps.
struct SubgraphStep {
    GObj* obj;
    int32_t consumer;      // index of the step whose motion feeds this one; -1 = none
    int32_t refCount;      // steps that name this one as their consumer
    uint16_t flags;        // the pair's flags
    int32_t groupDiffers;  // 1 when this object and its consumer belong to different groups
};

// The objects a motion of the chain (linked by chainNext) carries, read from the construction
// table's role columns in `mode` (0 translate, nudges and motions; 1 rotate; 2 dilate). Returns 1
// with two kernel-heap lists the caller frees: *pairs, every reached object in dependency order
// with its kSub... flags, and *steps, the objects that move, each naming the step that feeds it.
// Returns 0 with both null when memory runs out or a step finds no consumer. Every updateFlags is 0
// afterwards; the chain links are read, never written.
int SubgraphExtract(int mode, GObj* chain, SubgraphStep** steps, GObjUpdatePair** pairs);

// Collects the objects of the chain (linked by chainNext) and every object that depends on them
// through a parent role other than kRoleButton, in object-list order, as a null-terminated
// kernel-heap array of {object, mark} pairs that the caller frees: chain objects carry
// kSubgraphSeed, objects with a marked parent kSubgraphReached (a chain object may carry both).
// Only listed objects are collected. Sets the role mode to 0. Every object's updateFlags is 0
// afterwards. Returns 1, or 0 with *pairs null when the array cannot be allocated. One forward
// pass over the object list: no recursion, whatever the depth of the graph.
int SubgraphCollectMarked(GObj* chain, GObjUpdatePair** pairs);

// The role code of the first position at which parent is a parent of child that gives a code
// other than kRoleButton (kRoleButton when none does). Loci (rows 42 and 115) at position 1
// answer kRolePlain unless their third parent is a point on a path (row 15) on this parent.
int SubgraphParentRole(GObj* parent, GObj* child);
// The role code of parent position min(i, 4) of the object's construction in the current mode.
int SubgraphRoleOfPosition(const GObj* obj, int i);
// The same in the given mode (0 ... 2).
int SubgraphRoleAt(const GObj* obj, int i, int mode);
