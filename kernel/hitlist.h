// The hit walk's per-layer lists: for one drawing-layer ring of a sketch, the handles of its
// objects in ring order from the head, in one array. A walk over tens of thousands of objects then
// reads consecutive handles and can fetch the records ahead, instead of following the ring link in
// each record one cache miss after the other.
//
// Invariant: a list handed out is the ring as it stood when the list was made, and a list is made
// again once any ring has changed since (every link, unlink and put-back of a ring object calls
// HitListRingsChanged). The list holds handles only: what a walk tests (state, genus, bounds) is
// read from the records, so it can never be stale.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct GObj;
struct SketchRecord;

struct HitList {
    std::vector<GObj*> items;  // the ring from its head, in ring order
    // The index of obj in items, or -1 when it is not in the ring.
    int IndexOf(const GObj* obj) const;

  private:
    mutable const GObj* lastAsked = nullptr;  // the last object IndexOf found, and its index
    mutable int lastIndex = -1;
};

// Called whenever a ring's links or head change, in any sketch: the lists made so far are stale.
void HitListRingsChanged();

// The list of the sketch's layer 0 ... 11, made now when none is current; null when the ring is
// empty or the list cannot be had (out of memory: the caller walks the ring links instead). The
// shared list stays valid for its holder even if a ring changes while it walks.
std::shared_ptr<const HitList> HitListOf(SketchRecord* sketch, int layer);
