// Shared checks of the kernel's fuzz targets: the allocation watch (a raw allocator over the C
// library that counts live blocks and refuses nothing, but stops the process at a request above
// its limit) and the order of a sketch's objects.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "draw/drawport.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/pagedarray.h"
#include "kernel/pool.h"
#include "kernel/sketch.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

namespace fuzzwatch {

// Stops the process with a message naming the target and the broken rule.
[[noreturn]] inline void Broken(const char* target, const char* what, long value) {
    std::fprintf(stderr, "%s fuzz: %s (%ld)\n", target, what, value);
    std::abort();
}

struct Watch {
    const char* target = "";                 // named in the stop message
    std::mutex lock;                         // plots compute on the worker pool's threads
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
    std::lock_guard<std::mutex> hold(w->lock);
    if (block) w->live[block] = size;
    return block;
}

inline void* Reallocate(void* context, void* block, size_t size) {
    auto* w = static_cast<Watch*>(context);
    if (size > w->limit) Broken(w->target, "allocation above the limit", long(size));
    void* moved = std::realloc(block, size ? size : 1);
    std::lock_guard<std::mutex> hold(w->lock);
    if (moved) {
        w->live.erase(block);
        w->live[moved] = size;
    }
    return moved;
}

inline void Free(void* context, void* block) {
    auto* w = static_cast<Watch*>(context);
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->live.erase(block);
    }
    std::free(block);
}

// The raw allocator record over a watch.
inline KernelRawAllocator Allocator(Watch* watch) {
    return {Allocate, Reallocate, Free, watch};
}

// The font table fills each entry's character maps on first use and keeps them for the process:
// filled before a watch, they do not count as blocks a read left behind.
inline void WarmFontMaps() {
    for (int p = 0; p <= FontTableCount(); ++p) FontEntryCharCode(u'a', FontEntryAt(p));
}

// Laying a text out saves the drawing state on a process-wide stack whose first page is made on
// first use and kept: made before a watch, it does not count as blocks a read left behind.
inline void WarmDrawPortState() {
    MfsRenderContext context{};
    context.port = DrawPortAcquire(nullptr);
    DrawPortBeginGdi(&context);
    DrawPortEndGdi(&context);
    DrawPortRelease(nullptr);
}

// The worker pool is started by the first plot computed and kept for the process: started before
// a watch, its workers' records do not count as blocks a read left behind.
inline void WarmWorkerPool() {
    PoolStart();
}

// Every block the kernel makes once for the process and keeps, made before the first watch.
inline void WarmProcessBlocks() {
    WarmFontMaps();
    WarmDrawPortState();
    WarmWorkerPool();
}

// The preferences' text styles, each naming a font for the lifetime of this record (new sketches
// take their styles from them, and a style without a font reads back as the first font).
class PrefsNamingFonts {
  public:
    PrefsNamingFonts() : saved_(KernelPrefs) {
        for (MfsStyle& style : KernelPrefs.settings.textStyles)
            if (style.font == 0) style.font = 1;
    }
    ~PrefsNamingFonts() { KernelPrefs = saved_; }
    PrefsNamingFonts(const PrefsNamingFonts&) = delete;
    PrefsNamingFonts& operator=(const PrefsNamingFonts&) = delete;

  private:
    KernelPrefsRecord saved_;
};

// Counts every kernel block made from now on for the target, refusing none but stopping the
// process at a request above 64 KiB + 16 x the input's size; gives the raw allocator to put back.
inline KernelRawAllocator BeginWatch(Watch* watch, const char* target, size_t inputSize) {
    watch->target = target;
    watch->limit = 65536 + 16 * inputSize;
    const KernelRawAllocator counting = Allocator(watch);
    return KernelSetRawAllocator(&counting);
}

// A read's result and what it left agree: below 20 something was read, from 20 on nothing is kept.
inline void CheckKeptByResult(const char* target, int rc, bool kept) {
    if (rc >= 20 && kept) Broken(target, "a result of 20 or more kept what was read", rc);
    if (rc < 20 && !kept) Broken(target, "a result below 20 kept nothing", rc);
}

// Puts the previous raw allocator back, then stops the process when a block made while watching
// is still live or a stream handle is left open.
inline void EndWatch(const Watch& watch, const KernelRawAllocator& previous) {
    // A read slow enough to show its progress leaves the status line holding its text, which is
    // the status line's to keep until the next change, not the read's.
    if (StatusLine.text) {
        StatusTextFree();
        StatusLine.dirty = 1;
    }
    KernelSetRawAllocator(&previous);
    if (watch.leaked() != 0) {
        // Each block's size and first bytes, so a leak seen only in a CI log can be told apart.
        for (const auto& [block, size] : watch.live) {
            if (size == kObjRefChunkSlots * sizeof(ObjRefSlot)) continue;
            std::fprintf(stderr, "%s fuzz: block of %zu bytes left:", watch.target, size);
            const auto* bytes = static_cast<const unsigned char*>(block);
            for (size_t i = 0; i < size && i < 48; ++i) std::fprintf(stderr, " %02x", bytes[i]);
            std::fprintf(stderr, "\n");
        }
        Broken(watch.target, "kernel blocks leaked", watch.leaked());
    }
    for (int i = 1; i <= PagedArrayHighest(StreamTable); ++i)
        if (StreamSlotAt(StreamHandle(i))) Broken(watch.target, "handle left open", i);
}

// What was read saves and reads back, and from the second save on the bytes stay the same; stops
// the process otherwise. The first save may differ from the second: a read can leave state the
// stream keeps only for some objects (a text style applied to an object that stores none is still
// listed with the page's styles), which the next read drops. write (thing, &rc) gives the bytes;
// readBack (bytes, &thing) gives the result and the thing; destroy frees a thing read back.
template <class Thing, class Write, class ReadBack, class Destroy>
void CheckSavesSettle(const char* target, Thing* read, Write write, ReadBack readBack,
                      Destroy destroy) {
    int wrc = 0;
    std::vector<uint8_t> previous = write(read, &wrc);
    if (wrc >= 20) Broken(target, "what was read does not save", wrc);
    for (int round = 0; round < 2; ++round) {
        Thing* again = nullptr;
        const int rrc = readBack(previous, &again);
        if (!again) Broken(target, "a save does not read back", rrc);
        std::vector<uint8_t> next = write(again, &wrc);
        destroy(again);
        if (wrc >= 20) Broken(target, "what was read back does not save", wrc);
        if (next == previous) return;
        if (round == 1) Broken(target, "the saves do not settle", long(next.size()));
        previous = std::move(next);
    }
}

// Puts bytes into a memory stream and reads them back through read(h): read's result; 100 when
// the stream cannot be made.
template <typename Read>
inline int ReadFromMemory(const uint8_t* data, size_t size, Read read) {
    StreamHandle h = 0;
    if (StreamOpenMemory(0, 1, &h) != 0) return 100;
    if (size && StreamWrite(uint32_t(size), data, h) != 0) {
        StreamRelease(h);
        return 100;
    }
    StreamSeek(h, 0, 0);
    const int rc = read(h);
    StreamRelease(h);
    return rc;
}

// The bytes write(h) puts into a memory stream; *rc write's result (or the stream's failure).
template <typename Write>
inline std::vector<uint8_t> WriteToMemory(int* rc, Write write) {
    std::vector<uint8_t> out;
    StreamHandle h = 0;
    if ((*rc = StreamOpenMemory(0, 1, &h)) != 0) return out;
    *rc = write(h);
    uint32_t length = 0;
    if (void* block = StreamCloseMemory(h, &length)) {
        out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
        KernelFree(block);
    } else {
        StreamRelease(h);
    }
    return out;
}

// Reads bytes as a whole document (toolsOnly 1: its tools alone) through DocOpenFromStream from a
// memory stream: the result, *doc the document kept.
inline int ReadDocument(const uint8_t* data, size_t size, int toolsOnly, DocRecord** doc) {
    return ReadFromMemory(data, size, [&](StreamHandle h) {
        int copy = 0;
        char16_t* message = nullptr;
        const int rc = DocOpenFromStream(doc, h, &copy, &message, toolsOnly);
        KernelFree(message);
        return rc;
    });
}

// The document saved at save type 2 into memory; *rc the writer's result.
inline std::vector<uint8_t> WriteDocument(DocRecord* doc, int* rc) {
    return WriteToMemory(rc, [&](StreamHandle h) { return DocWriteFile(h, doc, 2, nullptr); });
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

// Stops the process when a read sketch breaks its structure: a child before one of its parents,
// or any of the kernel's invariants (the target links the test support's invariant checker).
inline void CheckReadSketch(const char* target, SketchRecord* sketch) {
    CheckParentsFirst(target, sketch);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    const std::string problem = SketchCheckInvariants();
    SketchSetCurrent(previous, nullptr);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s fuzz: %s\n", target, problem.c_str());
        Broken(target, "a read sketch breaks the invariants", long(problem.size()));
    }
}

}  // namespace fuzzwatch
