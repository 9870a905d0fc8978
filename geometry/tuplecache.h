// The tuple cache: results computed for an ordered tuple of objects (the curve-curve
// intersections), kept until one of the objects changes and freed with any of them. Each object
// holds the head of a doubly linked list of the nodes of every entry it belongs to.
#pragma once

#include <cstdint>

struct GObj;
struct TupleCacheEntry;

// One object's membership of an entry.
struct TupleCacheNode {
    TupleCacheEntry* entry;  // the owning entry
    int32_t index;           // the object's position in the entry's tuple
    TupleCacheNode* prev;    // the object's previous node, or null
    TupleCacheNode* next;    // the object's next node, or null
};

// Unlinks the entry's nodes from each object's list, frees its block and the entry.
void TupleCacheFree(TupleCacheEntry* entry);
