// Node slot lists: a caller's fixed row of references to nodes inside markup trees it shows, so
// that a caption can rewrite a few nodes in place (a value's number, form choice and exponent)
// without walking or rebuilding its tree.
//
// Invariant: a slot names a node of a tree that the list's owner also owns, or none; the list
// never owns or frees the nodes, and whoever frees such a tree clears the slots that named into it.
#pragma once

#include <cstdint>

struct MfsNode;

// One slot.
struct NodeSlot {
    MfsNode* node;        // the node, or null for none
    uint16_t parent;      // number of the parent slot the owner reads, 0 for none
    int32_t subMode;      // the owner's sub-mode of the slot
    int32_t changeCount;  // the owner's change counter of the slot
};

// A kernel-heap record: count slots, all zeroed at creation.
struct NodeSlotList {
    int32_t count;    // slots in use, 0 ... 65535
    NodeSlot* slots;  // the slots, stored in the same block after the header
};

// A new list of count zeroed slots (count 0 ... 65535), or null when out of memory or the count
// is out of range. The caller frees it with NodeSlotListFree.
NodeSlotList* NodeSlotListNew(int count);
// Frees the list (not the nodes it names). Null is ignored.
void NodeSlotListFree(NodeSlotList* list);
// The slot at index, or null when the list is null or the index is out of range.
NodeSlot* NodeSlotAt(NodeSlotList* list, int index);
