// The tuple cache: results computed for an ordered tuple of objects (the curve-curve
// intersections), kept until one of the objects changes and freed with any of them. Each object
// holds the head of a doubly linked list of the nodes of every entry it belongs to.
//
// An entry is filled on its first lookup and refilled at a lookup after any of its objects was
// recomputed (its change counter differs from the stamp taken at the last fill). Every part of an
// entry comes from the run-time allocator; a failed lookup leaves every node list as it was.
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

// What an entry's block is and how it is made: allocate returns a new block (contents
// undefined) or null, free releases it, fill computes it from the tuple.
struct TupleCacheCallbacks {
    void* (*allocate)(TupleCacheEntry* entry);
    void (*free)(TupleCacheEntry* entry, void* block);
    void (*fill)(GObj* const* objects, int count, void* block);
};

struct TupleCacheEntry {
    GObj** objects;                        // the ordered tuple
    int32_t count;                         // objects, >= 1
    TupleCacheNode** nodes;                // one node per object
    uint32_t* stamps;                      // each object's change counter at the last fill
    int32_t filled;                        // 0 until the first fill
    void* block;                           // the callbacks' block, never null
    const TupleCacheCallbacks* callbacks;  // how the block is made and freed
};

// The block of the ordered tuple, filled and current: finds the entry on the first object's list
// or creates it (entry, object array, node array, nodes, stamps, block), fills it when it is new
// or any object's change counter differs from its stamp. Null for an empty tuple and when memory
// runs out; then nothing was added and nothing leaked.
void* TupleCacheLookup(GObj* const* objects, int count, const TupleCacheCallbacks* callbacks);
// Unlinks the entry's nodes from each object's list, frees its block and the entry.
void TupleCacheFree(TupleCacheEntry* entry);
