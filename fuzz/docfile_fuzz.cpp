// Fuzz target of the document file reader: any bytes read as a whole document or for its tools
// alone, and every document it keeps saved at the current format and read back.
#include "fuzz/docfile_fuzz.h"

#include <set>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "docfile/stream.h"
#include "fuzz/fuzz_watch.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/pagedarray.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tools/toolcopy.h"
#include "tools/toollist.h"
#include "tools/toolmatch.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace {

[[noreturn]] void broken(const char* what, long value) {
    fuzzwatch::Broken("document", what, value);
}

// An older document opens as a copy (1); a file cut short keeps what was read (2); a tools-only
// read hands the older beginnings back at once (1 and 2).
void checkCode(int rc, int) {
    static const std::set<int> documented = {0, 1, 2, 3, 4, 7, 10, 12, 14, 37, 38, 39, 41, 44, 100};
    if (!documented.count(rc)) broken("undocumented result", rc);
}

int readBytes(const uint8_t* data, size_t size, int toolsOnly, DocRecord** doc) {
    return fuzzwatch::ReadDocument(data, size, toolsOnly, doc);
}

std::vector<uint8_t> writeBytes(DocRecord* doc, int* rc) {
    return fuzzwatch::WriteDocument(doc, rc);
}

void checkRead(SketchRecord* sketch) {
    fuzzwatch::CheckReadSketch("document", sketch);
}

void checkScratch(const char* when) {
    const std::string problem = SketchCheckInvariants();
    if (!problem.empty()) {
        std::fprintf(stderr, "document fuzz: %s: %s\n", when, problem.c_str());
        broken("a tool application breaks the invariants", long(problem.size()));
    }
}

GObj* scratchObject(int row, GObj* a, GObj* b) {
    ArenaList parents = 0;
    for (GObj* p : {a, b})
        if (p && !GObjListAppend(&parents, p)) {
            ArenaFree(&parents);
            return nullptr;
        }
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, parents, nullptr, 0, 1, 0, &status);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

// Applies a tool read from the input once in a scratch page of points and segments: to a
// selection matched to its givens by genus (then undone and redone), and step by step through
// the copier with the givens' slots filled the same way. The page must stay sound throughout.
void applyTool(SketchRecord* tool) {
    auto* steps = static_cast<SketchToolSteps*>(tool->toolData);
    if (!steps || !tool->toolEntries) return;
    SketchRecord* previousFront = FrontSketch;
    SketchRecord* previous = nullptr;
    SketchRecord* scratch = SketchCreate(nullptr);
    if (!scratch) return;
    SketchSetCurrent(scratch, &previous);
    SketchActivateFront();
    std::vector<GObj*> objects;
    const double xs[4] = {10, 130, 70, 200}, ys[4] = {20, 40, 150, 90};
    for (int i = 0; i < 4; ++i)
        if (GObj* p = scratchObject(kRowFree, nullptr, nullptr)) {
            PointObjSetValue(p, xs[i], ys[i], 1, nullptr, 0);
            objects.push_back(p);
        }
    for (size_t i = 0; i + 1 < objects.size() && i < 3; ++i)
        if (GObj* seg = scratchObject(kRowSegment, objects[i], objects[i + 1]))
            objects.push_back(seg);
    // Each given takes the first object of its genus not taken yet, in givens order.
    std::vector<GObj*> chosen(size_t(tool->toolEntryCount), nullptr);
    std::set<GObj*> taken;
    for (int g = 0; g < tool->toolEntryCount; ++g)
        for (GObj* o : objects)
            if (!taken.count(o) && ToolGenusIsA(o->genus, tool->toolEntries[g].genus)) {
                chosen[size_t(g)] = o;
                taken.insert(o);
                break;
            }
    SelClearSelection();
    for (GObj* o : chosen)
        if (o) SelAddObject(o);
    if (ToolApplyToSelection(tool) == 0) {
        checkScratch("applied");
        UndoStep(1);
        checkScratch("undone");
        UndoStep(0);
        checkScratch("redone");
    } else {
        checkScratch("not applied");
    }
    // Step by step: the givens' slots hold the chosen objects (a given without one stays empty).
    ToolCopyMap map = {tool, tool->toolEntryCount, steps->count, steps->count, nullptr, 0};
    map.slots = static_cast<ToolGestureSlot*>(KernelAlloc(
        size_t(steps->count > 0 ? steps->count : 1) * sizeof(ToolGestureSlot), kAllocZero));
    if (map.slots) {
        for (int g = 0; g < tool->toolEntryCount; ++g) {
            GObj* given = tool->toolEntries[g].obj;
            if (given && chosen[size_t(g)] && given->toolIndex >= 0 &&
                given->toolIndex < steps->count)
                map.slots[given->toolIndex] = {chosen[size_t(g)]->ref, kToolSlotExisting, 0};
        }
        scratch->loadMode = kLoadToolApply;
        for (int i = tool->toolEntryCount; i < steps->count; ++i)
            if (ToolCopyObject(&map, steps->objects[i], 1, nullptr) != 0) break;
        scratch->loadMode = 0;
        checkScratch("copied step by step");
        ArenaFree(&map.derivatives);
        KernelFree(map.slots);
    }
    SketchSetCurrent(nullptr, nullptr);
    SketchDestroy(scratch);
    SketchSetCurrent(previousFront, nullptr);
    SketchActivateFront();
    SketchSetCurrent(previous, nullptr);
}

void checkDocument(DocRecord* doc) {
    std::set<int> ids;
    bool frontFound = doc->frontPage == nullptr;
    for (int i = 0; i < doc->lists[kDocPages].count; ++i) {
        SketchRecord* page = DocSketchAt(doc, i);
        checkRead(page);
        if (!(page->sketchId & kDocPageIdBit))
            broken("page id without its top bit", page->sketchId);
        if (!ids.insert(page->sketchId).second) broken("page id used twice", page->sketchId);
        if (page == doc->frontPage) frontFound = true;
    }
    if (!frontFound) broken("front page not among the pages", 0);
    auto* tools = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
    for (int i = 0; tools && i < tools->count; ++i)
        if (SketchRecord* tool = ToolDocListEntries(tools)[i].toolDoc) {
            checkRead(tool);
            applyTool(tool);
        }
}

}  // namespace

int FuzzDocFileInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x1000000) return 0;
    const bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    const int toolsOnly = data[0] & 1;
    const fuzzwatch::PrefsNamingFonts prefs;
    // Blocks the kernel makes once for the process come from a first read, before the watch.
    static const bool warmed = [] {
        fuzzwatch::WarmProcessBlocks();
        DocRecord* doc = nullptr;
        if (DocCreate(&doc, nullptr) == 0) {
            SketchRecord* page = nullptr;
            DocAddNewSketch(kDocPages, doc, &page, nullptr, 0);
            int rc = 0;
            const std::vector<uint8_t> bytes = writeBytes(doc, &rc);
            DocFree(doc);
            DocRecord* back = nullptr;
            readBytes(bytes.data(), bytes.size(), 0, &back);
            if (back) DocFree(back);
        }
        return true;
    }();
    (void)warmed;
    if (!PagedArrayAt(StreamTable, 1)) return 0;
    fuzzwatch::Watch watch;
    const KernelRawAllocator previous = fuzzwatch::BeginWatch(&watch, "document", size);
    DocRecord* doc = nullptr;
    const int rc = readBytes(data + 1, size - 1, toolsOnly, &doc);
    checkCode(rc, toolsOnly);
    fuzzwatch::CheckKeptByResult("document", rc, doc != nullptr);
    if (doc) {
        checkDocument(doc);
        fuzzwatch::CheckSavesSettle(
            "document", doc, writeBytes,
            [&](const std::vector<uint8_t>& b, DocRecord** out) {
                return readBytes(b.data(), b.size(), toolsOnly, out);
            },
            DocFree);
        DocFree(doc);
    }
    fuzzwatch::EndWatch(watch, previous);
    if (ownTable) StreamTableFree();
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzDocFileInput(data, size);
}
#endif
