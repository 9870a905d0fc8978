// Fuzz target of the document file reader: any bytes read as a whole document or for its tools
// alone, and every document it keeps saved at the current format and read back.
#include "fuzz/docfile_fuzz.h"

#include <set>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "fuzz/fuzz_watch.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/pagedarray.h"
#include "kernel/sketch.h"
#include "tools/toolsvc.h"

namespace {

[[noreturn]] void broken(const char* what, long value) {
    fuzzwatch::Broken("document", what, value);
}

// An older document opens as a copy (1); a tools-only read hands the older beginnings back at
// once (1 and 2).
void checkCode(int rc, int toolsOnly) {
    static const std::set<int> documented = {0, 1, 3, 4, 7, 10, 12, 14, 37, 38, 39, 41, 44, 100};
    if (!documented.count(rc) && !(toolsOnly && rc == 2)) broken("undocumented result", rc);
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
        if (SketchRecord* tool = ToolDocListEntries(tools)[i].toolDoc) checkRead(tool);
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
