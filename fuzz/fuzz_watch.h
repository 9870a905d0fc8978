// Shared checks of the kernel's fuzz targets: the allocation watch (a raw allocator over the C
// library that counts live blocks and refuses nothing, but stops the process at a request above
// its limit) and the order of a sketch's objects.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/sketch.h"

namespace fuzzwatch {

// Stops the process with a message naming the target and the broken rule.
[[noreturn]] inline void Broken(const char* target, const char* what, long value) {
    std::fprintf(stderr, "%s fuzz: %s (%ld)\n", target, what, value);
    std::abort();
}

struct Watch {
    const char* target = "";                 // named in the stop message
    std::unordered_map<void*, size_t> live;  // blocks made while watching, by size
    size_t limit = 0;
    // Blocks that outlive every sketch: the chunks of the object handle table.
    long leaked() const {
        long n = 0;
        for (const auto& [block, size] : live)
            if (size != kObjRefChunkSlots * sizeof(ObjRefSlot)) ++n;
        return n;
    }
};

inline void* Allocate(void* context, size_t size) {
    auto* w = static_cast<Watch*>(context);
    if (size > w->limit) Broken(w->target, "allocation above the limit", long(size));
    void* block = std::malloc(size ? size : 1);
    if (block) w->live[block] = size;
    return block;
}

inline void* Reallocate(void* context, void* block, size_t size) {
    auto* w = static_cast<Watch*>(context);
    if (size > w->limit) Broken(w->target, "allocation above the limit", long(size));
    void* moved = std::realloc(block, size ? size : 1);
    if (moved) {
        w->live.erase(block);
        w->live[moved] = size;
    }
    return moved;
}

inline void Free(void* context, void* block) {
    static_cast<Watch*>(context)->live.erase(block);
    std::free(block);
}

// The raw allocator record over a watch.
inline KernelRawAllocator Allocator(Watch* watch) {
    return {Allocate, Reallocate, Free, watch};
}

// Stops the process when a child stands before one of its parents in the sketch's object list.
inline void CheckParentsFirst(const char* target, SketchRecord* sketch) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    std::set<const GObj*> seen;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) {
        for (int i = 0; i < ArenaCountOf(o->parents); ++i)
            if (!seen.count(GObjListAt(o->parents, i)))
                Broken(target, "child before its parent", i);
        seen.insert(o);
    }
    SketchSetCurrent(previous, nullptr);
}

}  // namespace fuzzwatch
