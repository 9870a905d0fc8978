/*
 * Maps 32-bit handles to object pointers through a table of slots allocated in chunks, so a handle
 * kept after its object is gone can be recognised. A handle packs a slot index with the slot's
 * generation; allocation fills a slot, lookup compares generations, and freeing empties the slot
 * and advances its generation. Freed slots queue through their own links and are reused before
 * fresh indexes. A nesting freeze depth guards allocation and freeing in checked builds.
 */
#include "kernel/objref.h"

#include "kernel/heap.h"
#include "kernel/pool.h"

ObjRefSlot* g_objRefChunks[kObjRefChunkCount];

// Starts at 1 so that index 0 is never issued and a handle of 0 can mean no object. Every index
// below it has its chunk allocated, which lets liveSlot index the table without a null test.
static uint32_t g_nextFresh = 1;  // lowest index never issued
static uint32_t g_freeHead;       // oldest freed slot, 0 when none
static uint32_t g_freeTail;       // newest freed slot
static int g_freezeDepth;

static ObjRefSlot* slotOf(uint32_t index) {
    return &g_objRefChunks[index >> kObjRefChunkBits][index & (kObjRefChunkSlots - 1)];
}

// The first handle issued has index 1 in a zeroed chunk, hence generation 0 and the value 1.
static ObjRef makeRef(uint32_t index, uint32_t generation) {
    return (generation << kObjRefIndexBits) | index;
}

// The live slot that ref names, or null. why receives the reason when there is none.
static ObjRefSlot* liveSlot(ObjRef ref, const char** why) {
    uint32_t index = ref & kObjRefIndexMask;
    if (index == 0 || index >= g_nextFresh) {
        *why = "index never issued";
        return nullptr;
    }
    ObjRefSlot* slot = slotOf(index);
    if (!slot->obj) {
        *why = "slot is free";
        return nullptr;
    }
    if (slot->generation != ref >> kObjRefIndexBits) {
        *why = "slot was reused";
        return nullptr;
    }
    return slot;
}

GObj* ObjRefDerefChecked(ObjRef ref) {
    if (ref == 0) return nullptr;
    const char* why;
    ObjRefSlot* slot = liveSlot(ref, &why);
    if (!slot) {
        KernelBugStop("ObjRefDeref: stale object handle 0x%08x (index %u, generation %u): %s", ref,
                      ref & kObjRefIndexMask, ref >> kObjRefIndexBits, why);
    }
    return slot->obj;
}

bool ObjRefIsLive(ObjRef ref) {
    const char* why;
    return ref != 0 && liveSlot(ref, &why) != nullptr;
}

ObjRef ObjRefAlloc(GObj* obj) {
    PoolCheckNotInBand("handle allocation");
    if (kKernelChecked && g_freezeDepth > 0) {
        KernelBugStop("ObjRefAlloc: object handles allocated while a worker job runs");
    }
    if (!obj) return 0;
    uint32_t index;
    if (g_freeHead) {
        // Taking the oldest freed slot while frees append at the tail delays reuse of any one
        // slot.
        index = g_freeHead;
        g_freeHead = slotOf(index)->nextFree;
        if (!g_freeHead) g_freeTail = 0;
    } else {
        if (g_nextFresh > kObjRefIndexMask) return 0;
        index = g_nextFresh;
        ObjRefSlot*& chunk = g_objRefChunks[index >> kObjRefChunkBits];
        if (!chunk) {
            chunk = static_cast<ObjRefSlot*>(
                KernelAlloc(kObjRefChunkSlots * sizeof(ObjRefSlot), kAllocZero));
            if (!chunk) return 0;
        }
        // Advanced only once the chunk exists, so a failed allocation leaves the index to be tried
        // again.
        ++g_nextFresh;
    }
    ObjRefSlot* slot = slotOf(index);
    slot->obj = obj;
    slot->nextFree = 0;
    return makeRef(index, slot->generation);
}

void ObjRefFree(ObjRef ref) {
    if (kKernelChecked && g_freezeDepth > 0) {
        KernelBugStop("ObjRefFree: object handles freed while a worker job runs");
    }
    if (ref == 0) return;
    const char* why;
    ObjRefSlot* slot = liveSlot(ref, &why);
    if (!slot) {
        if (kKernelChecked) {
            KernelBugStop("ObjRefFree: object handle 0x%08x is not live: %s", ref, why);
        }
        return;  // never free a slot that another object now holds
    }
    uint32_t index = ref & kObjRefIndexMask;
    slot->obj = nullptr;
    // Changing the generation makes outstanding handles to this slot stale once it is refilled;
    // 255 wraps to 0.
    slot->generation = (slot->generation + 1) & 0xff;
    slot->nextFree = 0;
    if (g_freeTail) {
        slotOf(g_freeTail)->nextFree = index;
    } else {
        g_freeHead = index;
    }
    g_freeTail = index;
}

void ObjRefFreezeBegin() {
    ++g_freezeDepth;
}

int ObjRefFreezeDepth() {
    return g_freezeDepth;
}

void ObjRefFreezeEnd() {
    if (kKernelChecked && g_freezeDepth <= 0) KernelBugStop("ObjRefFreezeEnd without a begin");
    if (g_freezeDepth > 0) --g_freezeDepth;
}

// Generations restart with the new chunks, so handles from before the reset must not be used
// afterwards.
void ObjRefTableReset() {
    for (ObjRefSlot*& chunk : g_objRefChunks) {
        KernelFree(chunk);
        chunk = nullptr;
    }
    g_nextFresh = 1;
    g_freeHead = 0;
    g_freeTail = 0;
    g_freezeDepth = 0;
}
