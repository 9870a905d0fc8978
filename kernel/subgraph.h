// Construction subgraphs: the objects a change of a chain of objects carries with it, in
// dependency order, for the update that follows the change.
#pragma once

#include "kernel/recompute.h"

struct GObj;

// Marks of SubgraphCollectMarked's pairs.
inline constexpr uint16_t kSubgraphSeed = 0x0C;     // an object of the chain
inline constexpr uint16_t kSubgraphReached = 0x01;  // reached from a marked parent

// Collects the objects of the chain (linked by chainNext) and every object that depends on them,
// in object-list order, as a null-terminated kernel-heap array of {object, mark} pairs that the
// caller frees: chain objects carry kSubgraphSeed, objects with a marked parent kSubgraphReached
// (a chain object may carry both). Every object's updateFlags is 0 afterwards. Returns 1, or 0
// with *pairs null when the array cannot be allocated. The chain links are overwritten.
int SubgraphCollectMarked(GObj* chain, GObjUpdatePair** pairs);
