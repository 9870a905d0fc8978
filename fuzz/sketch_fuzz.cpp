// Fuzz target of the sketch stream reader: any bytes read as a page or clip at each save type,
// and every sketch it keeps saved and read back.
#include "fuzz/sketch_fuzz.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/clipcore.h"
#include "docfile/prefs.h"
#include "docfile/sketchpaste.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "fuzz/fuzz_watch.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/pagedarray.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"

namespace {

[[noreturn]] void broken(const char* what, long value) {
    fuzzwatch::Broken("sketch", what, value);
}

void checkCode(int rc) {
    switch (rc) {
        case 0:
        case 2:  // the data ended inside the page
        case 3:
        case 4:
        case 9:
        case 12:
        case 14:
        case 39:
        case 100:
            return;
        default:
            broken("undocumented result", rc);
    }
}

int readBytes(const uint8_t* data, size_t size, const DocFormatDescriptor& desc,
              SketchRecord** out) {
    return fuzzwatch::ReadFromMemory(data, size, [&](StreamHandle h) {
        return SketchFileRead(&desc, h, out, nullptr, nullptr, 0, nullptr, 0);
    });
}

std::vector<uint8_t> writeBytes(SketchRecord* sketch, int form, int saveType, int* rc) {
    return fuzzwatch::WriteToMemory(
        rc, [&](StreamHandle h) { return SketchFileWrite(h, sketch, form, 0, saveType, nullptr); });
}

// Describes every object of the sketch: each placeholder code measured and written, its
// description sentence and the reason why it is undefined, so that short values lists and odd
// parent counts from the bytes reach the description code.
void describeAll(SketchRecord* sketch) {
    static const char16_t codes[] = u"AaBbCcDdZz#*0123456789Q:;IiWwyYtTUuVvXxrz";
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    for (GObj* o = sketch->firstObject; o; o = o->listNext) {
        void* context[1] = {o};
        for (const char16_t* c = codes; *c; ++c) {
            const int n = GObjDescribeArg(*c, 0, context, 0, nullptr);
            if (n < 0) broken("negative description length", n);
            std::vector<char16_t> text(size_t(n) + 1);
            if (n && GObjDescribeArg(*c, 0, context, n, text.data()) != n)
                broken("description written unlike measured", n);
        }
        if (char16_t* text = GObjDescribeText(11, GObjDescrIndex(o, 0), o)) RtFree(text);
        char16_t reason[256];
        int one = 0;
        GObj* parent = nullptr;
        GObjFindUndefinedParent(o, reason, &one, &parent);
    }
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
}

void destroy(SketchRecord* sketch) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    SketchDestroy(sketch);
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
}

int listedCount(const SketchRecord* sketch) {
    int n = 0;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) ++n;
    return n;
}

// A free point at (x, y) in the current sketch, or null.
GObj* freePoint(double x, double y) {
    uint16_t status = 0;
    GObj* p = GObjCreate(kRowFree, 0, 0, nullptr, 0, 1, 0, &status);
    if (p) PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// The clipboard mode: the bytes after the mode byte are what a paste receives from the clipboard.
// They are parsed as the own block and pasted into a sketch that holds two points and their
// segment; the sketch must keep its invariants after the paste, after its undo and after its redo,
// and a paste that fails or is undone must leave the objects as they were.
void pasteClipboardBytes(const uint8_t* data, size_t size) {
    int32_t values[2] = {0, 0};
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (!ClipBlockParse(data, size, values, &payload, &length)) return;
    SketchRecord* sketch = SketchCreate(nullptr);
    if (!sketch) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    sketch->window = {0, 0, 640, 480};
    GObj* a = freePoint(100, 100);
    GObj* b = freePoint(300, 200);
    ArenaList parents = 0;
    if (a && b && ArenaAppend(&parents, ObjRefOf(a)) && ArenaAppend(&parents, ObjRefOf(b))) {
        uint16_t status = 0;
        if (!GObjCreate(kRowSegment, 0, parents, nullptr, 0, 1, 0, &status)) ArenaFree(&parents);
    } else {
        ArenaFree(&parents);
    }
    const int before = listedCount(sketch);
    auto* owned = static_cast<uint8_t*>(KernelAlloc(length ? length : 1, 0));
    if (owned) {
        if (length) std::memcpy(owned, payload, length);
        UndoRecord* top = sketch->undoTop;
        const Rect16 source = ClipUnpackRect(values);
        const int rc = SketchFilePaste(owned, length, &source, 0);
        FuzzSketchCheckRead(sketch);
        if (sketch->loadMode != 0) broken("paste left its reading mode", sketch->loadMode);
        const int after = listedCount(sketch);
        if (sketch->undoTop != top) {
            if (rc != 0) broken("a failed paste left an undo record", rc);
            if (UndoStep(1) != 0) broken("the paste's undo failed", after);
            FuzzSketchCheckRead(sketch);
            if (listedCount(sketch) != before)
                broken("undo left pasted objects", listedCount(sketch));
            if (UndoStep(0) != 0) broken("the paste's redo failed", after);
            FuzzSketchCheckRead(sketch);
            if (listedCount(sketch) != after)
                broken("redo lost pasted objects", listedCount(sketch));
        } else if (after != before) {
            broken("a paste without an undo record changed the objects", after - before);
        }
    }
    SketchDestroy(sketch);
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
}

}  // namespace

void FuzzSketchCheckRead(SketchRecord* sketch) {
    fuzzwatch::CheckReadSketch("sketch", sketch);
}

int FuzzSketchInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x1000000) return 0;
    const bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    const int saveType = data[0] % 3;
    const int form = data[0] / 3 % 2 ? 0 : 1;
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, form == 1 ? 1 : 2, saveType);

    const fuzzwatch::PrefsNamingFonts prefs;
    // Blocks the kernel makes once for the process (its reserves, first tables) come from a first
    // read of an empty page, before the watch starts.
    static const bool warmed = [] {
        fuzzwatch::WarmProcessBlocks();
        uint8_t page[44 + 8] = {36, 0, 0, 0, 0xe8, 0x03};
        page[44 + 4] = 0xe9;
        page[44 + 5] = 0x03;
        DocFormatDescriptor doc;
        DocFormatDescriptorFill(&doc, 1, 2);
        SketchRecord* empty = nullptr;
        readBytes(page, sizeof page, doc, &empty);
        if (empty) destroy(empty);
        return true;
    }();
    (void)warmed;
    // The table's first page exists before the watch, which it outlives.
    if (!PagedArrayAt(StreamTable, 1)) return 0;
    fuzzwatch::Watch watch;
    const KernelRawAllocator previous = fuzzwatch::BeginWatch(&watch, "sketch", size);
    if (data[0] == kFuzzSketchClipboardMode) {
        pasteClipboardBytes(data + 1, size - 1);
        fuzzwatch::EndWatch(watch, previous);
        if (ownTable) StreamTableFree();
        return 0;
    }
    SketchRecord* sketch = nullptr;
    const int rc = readBytes(data + 1, size - 1, desc, &sketch);
    checkCode(rc);
    fuzzwatch::CheckKeptByResult("sketch", rc, sketch != nullptr);
    if (sketch) {
        FuzzSketchCheckRead(sketch);
        fuzzwatch::CheckSavesSettle(
            "sketch", sketch,
            [&](SketchRecord* s, int* rc) { return writeBytes(s, form, saveType, rc); },
            [&](const std::vector<uint8_t>& b, SketchRecord** out) {
                const int readRc = readBytes(b.data(), b.size(), desc, out);
                if (*out) FuzzSketchCheckRead(*out);
                return readRc;
            },
            destroy);
        describeAll(sketch);
        destroy(sketch);
    }
    fuzzwatch::EndWatch(watch, previous);
    if (ownTable) StreamTableFree();
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzSketchInput(data, size);
}
#endif
