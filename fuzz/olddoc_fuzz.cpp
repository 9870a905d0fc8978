// Fuzz target of the older document reader: either layout read as a whole document, checked for
// its result, the sketch it keeps, what it leaves behind and what it prints.
#include "fuzz/olddoc_fuzz.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/stream.h"
#include "fuzz/fuzz_watch.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"

namespace {

// Turns the input into the bytes of an older document, reads it with standard output diverted, and
// checks the result code, the points of the pages and whether repeated saves settle. The kernel
// watch spans the read, the checks and the freeing of the document, so whatever must outlive it,
// such as the stream table and blocks made once per process, has to exist before it begins. Rule
// breaks are reported through broken() or the shared fuzzwatch checks.
constexpr const char* kTarget = "older document";

[[noreturn]] void broken(const char* what, long value) {
    fuzzwatch::Broken(kTarget, what, value);
}

void checkCode(int rc) {
    // 1 opened as a copy, 2 the data ended early, 4 a measurement's text dropped, 12 objects left
    // out, 14 an element skipped; 37, 38, 39, 41 refused; 100 out of memory.
    static const std::set<int> documented = {1, 2, 4, 12, 14, 37, 38, 39, 41, 100};
    if (!documented.count(rc)) broken("undocumented result", rc);
}

int readBytes(const std::vector<uint8_t>& bytes, DocRecord** doc) {
    return fuzzwatch::ReadDocument(bytes.data(), bytes.size(), 0, doc);
}

void checkPoints(SketchRecord* page) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(page, &previous);
    for (GObj* o = page->firstObject; o; o = o->listNext) {
        // Undefined points are passed over: only a defined one must have a finite position.
        if (o->objClass != kClassPoint || !o->defined) continue;
        const GeomPoint p = PointObjPosition(o);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) broken("a non-finite point", o->constraint);
    }
    SketchSetCurrent(previous, nullptr);
}

// Standard output goes to a scratch file while the reader runs; anything written there is a
// fault (the reader's diagnostics belong to the debug trace or standard error).
class StdoutWatch {
  public:
    StdoutWatch() {
        // Flushed first, or text still buffered from earlier would land in the scratch file and be
        // blamed on the reader.
        std::fflush(stdout);
        scratch_ = std::tmpfile();
        saved_ = dup(1);
        // If either the scratch file or the saved descriptor is missing, output stays where it was
        // and nothing is reported.
        if (scratch_ && saved_ >= 0) dup2(fileno(scratch_), 1);
    }
    ~StdoutWatch() {
        // Pushes out what the reader left in the stdio buffer while descriptor 1 still leads to
        // the scratch file; otherwise the size taken below would miss it.
        std::fflush(stdout);
        long written = 0;
        if (scratch_) {
            written = lseek(fileno(scratch_), 0, SEEK_END);
            std::fclose(scratch_);
        }
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
        if (written > 0) broken("the reader wrote to standard output", written);
    }
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

  private:
    std::FILE* scratch_ = nullptr;
    int saved_ = -1;
};

}  // namespace

int FuzzOldDocInput(const uint8_t* data, size_t size) {
    // An empty input has no layout byte to read at data[0].
    if (size == 0 || size > 0x100000) return 0;
    const bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    std::vector<uint8_t> bytes;
    // A first byte of 2 puts four bytes in front of the rest and 3 puts none, so a one-byte input
    // gives a document of four bytes or of zero.
    if ((data[0] & 1) == 0) bytes = {'D', 'V', 'N', 'k'};
    bytes.insert(bytes.end(), data + 1, data + size);
    const fuzzwatch::PrefsNamingFonts prefs;
    // Runs once per process: a document is created, saved and read back so that blocks the kernel
    // then keeps are not taken for leaks of the first input.
    static const bool warmed = [] {
        fuzzwatch::WarmProcessBlocks();
        DocRecord* doc = nullptr;
        if (DocCreate(&doc, nullptr) == 0) {
            SketchRecord* page = nullptr;
            DocAddNewSketch(kDocPages, doc, &page, nullptr, 0);
            int rc = 0;
            const std::vector<uint8_t> saved = fuzzwatch::WriteDocument(doc, &rc);
            DocFree(doc);
            DocRecord* back = nullptr;
            readBytes(saved, &back);
            if (back) DocFree(back);
        }
        return true;
    }();
    (void)warmed;
    // Touching slot 1 makes the table's first page now, outside the watch.
    if (!PagedArrayAt(StreamTable, 1)) return 0;
    fuzzwatch::Watch watch;
    const KernelRawAllocator previous = fuzzwatch::BeginWatch(&watch, kTarget, bytes.size());
    {
        DocRecord* doc = nullptr;
        int rc = 0;
        {
            // The inner scope ends the diversion right after the read, so the later checks run
            // with the real standard output.
            StdoutWatch quiet;
            rc = readBytes(bytes, &doc);
        }
        checkCode(rc);
        fuzzwatch::CheckKeptByResult(kTarget, rc, doc != nullptr);
        if (doc) {
            for (int i = 0; i < doc->lists[kDocPages].count; ++i) {
                SketchRecord* page = DocSketchAt(doc, i);
                fuzzwatch::CheckReadSketch(kTarget, page);
                checkPoints(page);
            }
            fuzzwatch::CheckSavesSettle(
                kTarget, doc, fuzzwatch::WriteDocument,
                [](const std::vector<uint8_t>& b, DocRecord** out) { return readBytes(b, out); },
                DocFree);
            // Must come before EndWatch, or the document's own blocks would still be live when the
            // watch closes.
            DocFree(doc);
        }
    }
    fuzzwatch::EndWatch(watch, previous);
    if (ownTable) StreamTableFree();
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzOldDocInput(data, size);
}
#endif
