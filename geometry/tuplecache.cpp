// The tuple cache; see tuplecache.h.
#include "geometry/tuplecache.h"

#include <cstring>

#include "kernel/gobj.h"
#include "kernel/heap.h"

namespace {

// Tuples are compared in order, so (a, b) and (b, a) are separate entries. The callbacks are
// compared by address: two callback tables over the same objects get an entry each. The count is
// tested first, which keeps the loop inside e->objects.
bool matches(const TupleCacheEntry* e, GObj* const* objects, int count,
             const TupleCacheCallbacks* callbacks) {
    if (e->count != count || e->callbacks != callbacks) return false;
    for (int i = 0; i < count; i++)
        if (e->objects[i] != objects[i]) return false;
    return true;
}

void unlink(GObj* obj, TupleCacheNode* node) {
    // A node with no predecessor is the head, so the object's own pointer has to move on to the
    // next node.
    if (node->prev)
        node->prev->next = node->next;
    else
        obj->tupleCache = node->next;
    if (node->next) node->next->prev = node->prev;
}

// Frees whatever parts of a partly built entry exist; its nodes are not linked yet.
void freeUnlinked(TupleCacheEntry* e) {
    // The block goes first, while the entry handed to the callback still has its arrays.
    if (e->block) e->callbacks->free(e, e->block);
    if (e->nodes)
        for (int i = 0; i < e->count; i++) RtFree(e->nodes[i]);
    RtFree(e->nodes);
    RtFree(e->stamps);
    RtFree(e->objects);
    RtFree(e);
}

// A new entry with every part allocated and linked at the head of each object's list, or null.
TupleCacheEntry* create(GObj* const* objects, int count, const TupleCacheCallbacks* callbacks) {
    auto* e = static_cast<TupleCacheEntry*>(RtAlloc(sizeof(TupleCacheEntry)));
    if (!e) return nullptr;
    *e = {};
    e->count = count;
    e->callbacks = callbacks;
    e->objects = static_cast<GObj**>(RtAlloc(sizeof(GObj*) * count));
    if (!e->objects) return freeUnlinked(e), nullptr;
    std::memcpy(e->objects, objects, sizeof(GObj*) * count);
    e->nodes = static_cast<TupleCacheNode**>(RtAlloc(sizeof(TupleCacheNode*) * count));
    if (!e->nodes) return freeUnlinked(e), nullptr;
    // Cleared before the first node is allocated, so that freeUnlinked finds null and not garbage
    // in the slots a failed allocation never reached.
    for (int i = 0; i < count; i++) e->nodes[i] = nullptr;
    for (int i = 0; i < count; i++) {
        e->nodes[i] = static_cast<TupleCacheNode*>(RtAlloc(sizeof(TupleCacheNode)));
        if (!e->nodes[i]) return freeUnlinked(e), nullptr;
    }
    e->stamps = static_cast<uint32_t*>(RtAlloc(sizeof(uint32_t) * count));
    if (!e->stamps) return freeUnlinked(e), nullptr;
    std::memset(e->stamps, 0, sizeof(uint32_t) * count);
    e->block = callbacks->allocate(e);
    if (!e->block) return freeUnlinked(e), nullptr;
    // Linked only once nothing can fail, so a failure never touches an object's list.
    for (int i = 0; i < count; i++) {
        TupleCacheNode* n = e->nodes[i];
        GObj* obj = objects[i];
        *n = {e, i, nullptr, obj->tupleCache};
        if (obj->tupleCache) obj->tupleCache->prev = n;
        obj->tupleCache = n;
    }
    return e;
}

}  // namespace

void* TupleCacheLookup(GObj* const* objects, int count, const TupleCacheCallbacks* callbacks) {
    // Only the first object is checked here, since its list is the one searched. The others are
    // checked before an entry is created.
    if (count <= 0 || !objects || !objects[0]) return nullptr;
    TupleCacheEntry* e = nullptr;
    for (TupleCacheNode* n = objects[0]->tupleCache; n; n = n->next) {
        // An object has one node per position it fills, so for the tuple (a, a) the list of a
        // holds two nodes of one entry. Looking only at index 0 compares each entry once.
        if (n->index == 0 && matches(n->entry, objects, count, callbacks)) {
            e = n->entry;
            break;
        }
    }
    if (!e) {
        for (int i = 0; i < count; i++)
            if (!objects[i]) return nullptr;
        e = create(objects, count, callbacks);
        if (!e) return nullptr;
    }
    bool stale = !e->filled;
    // With stamps 3, 5 and counters 3, 6 the second object makes the entry stale; it is refilled
    // and the stamps become 3, 6.
    for (int i = 0; i < count && !stale; i++) stale = e->stamps[i] != objects[i]->recomputeCount;
    if (stale) {
        callbacks->fill(e->objects, count, e->block);
        for (int i = 0; i < count; i++) e->stamps[i] = objects[i]->recomputeCount;
        e->filled = 1;
    }
    return e->block;
}

void TupleCacheFree(TupleCacheEntry* entry) {
    if (!entry) return;
    // Unlinking writes through the neighbouring nodes and reads this entry's arrays, so it has to
    // finish before anything is freed.
    for (int i = 0; i < entry->count; i++) unlink(entry->objects[i], entry->nodes[i]);
    freeUnlinked(entry);
}
