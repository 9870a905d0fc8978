// Object handles: 32-bit names for object records, for the 4-byte places that hold object
// references (arena list items, undo payload words, fixed records). A handle's low 24 bits are a
// slot index (1 ... 2^24 - 1; 0 is never used, so the handle 0 means none), its high 8 bits the
// slot's generation when the handle was issued. Freeing a handle advances its slot's generation,
// so a stale handle no longer matches. Handles are never stored in files; the encoding may change.
//
// The table is a fixed directory of chunks of slots; a chunk is allocated on first use and never
// moves or is freed while the kernel runs, so decoding is two loads without a lock. Decoding may
// run on worker threads; allocating and freeing belong to the user-interface thread and are
// forbidden inside ObjRefFreezeBegin/End, which bracket every worker-pool job.
#pragma once

#include <cstdint>

#include "kernel/check.h"

struct GObj;

using ObjRef = uint32_t;

inline constexpr int kObjRefIndexBits = 24;
inline constexpr uint32_t kObjRefIndexMask = (uint32_t(1) << kObjRefIndexBits) - 1;
inline constexpr int kObjRefChunkBits = 12;  // 4096 slots per chunk, 4096 chunks
inline constexpr uint32_t kObjRefChunkSlots = uint32_t(1) << kObjRefChunkBits;
inline constexpr uint32_t kObjRefChunkCount = uint32_t(1) << (kObjRefIndexBits - kObjRefChunkBits);

struct ObjRefSlot {
    GObj* obj;            // the object, null while the slot is free
    uint32_t generation;  // 0 ... 255, advanced by every free
    uint32_t nextFree;    // index of the next slot in the reuse queue, 0 at its end
};

// Returns a new handle for obj, or 0 when obj is null, a chunk cannot be allocated or every slot
// is in use (callers report result 100). Freed slots are reused oldest first.
ObjRef ObjRefAlloc(GObj* obj);
// Frees the handle's slot and advances its generation; 0 is ignored. In release builds a handle
// that does not name a live slot is ignored; checked builds stop.
void ObjRefFree(ObjRef ref);
// Brackets a worker-pool job; nestable. Checked builds stop when a handle is allocated or freed
// inside.
void ObjRefFreezeBegin();
void ObjRefFreezeEnd();
// The nesting depth of freezes in force (0: none).
int ObjRefFreezeDepth();
// Frees every chunk and forgets every handle. Tests only: no object may still use a handle.
void ObjRefTableReset();

// Checked-build decoding: stops on a handle whose index was never issued, whose slot is free or
// whose generation differs from the slot's.
GObj* ObjRefDerefChecked(ObjRef ref);
// True when the handle's slot holds an object with the handle's generation; never stops, so a
// handle kept past the call that stored it can be tested before it is read. 0 is not live.
bool ObjRefIsLive(ObjRef ref);

extern ObjRefSlot* g_objRefChunks[kObjRefChunkCount];

// The object of a handle; null for 0. Release builds read a free slot as null.
inline GObj* ObjRefDeref(ObjRef ref) {
    if (kKernelChecked) return ObjRefDerefChecked(ref);
    uint32_t index = ref & kObjRefIndexMask;
    ObjRefSlot* chunk = g_objRefChunks[index >> kObjRefChunkBits];
    return chunk ? chunk[index & (kObjRefChunkSlots - 1)].obj : nullptr;
}
