// Fuzz target of the table records: any bytes read as a stored table record (tag 2317, into a
// fresh value table of two sources) or as an older document's table record in either byte order.
#include "fuzz/table_record_fuzz.h"

#include <vector>

#include "calc/table.h"
#include "docfile/pickle.h"
#include "docfile/stream.h"
#include "fuzz/fuzz_watch.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/pagedarray.h"

namespace {

// Feeds the bytes after the first to one of two readers: the stored record goes through a pickle
// context into a table built for this input, the older form through a memory stream into a
// creation record. Afterwards the row and column counts are held against the limits that later
// code would index by. The input's own run sits between the start and the end of an allocation
// watch, and a warm-up run of every reader comes before the first watch.
[[noreturn]] void broken(const char* what, long value) {
    fuzzwatch::Broken("table record", what, value);
}

GObj* source() {
    GObjTemplate templ = {};
    templ.objClass = 7;
    templ.genus = 28;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    return GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
}

void readOnce(int choice, const uint8_t* body, size_t n) {
    ScopedSketch sketch;
    if (choice == 0 || choice == 1) {
        ArenaList parents = 0;
        GObjListAppend(&parents, source());
        GObjListAppend(&parents, source());
        uint16_t status = 0;
        GObj* table = GObjCreate(105, 0, parents, nullptr, 0, 1, 0, &status);
        if (!table) broken("no table", status);
        // The context's cursor points to writable bytes, while the fuzzer's input must stay
        // unchanged, so the reader gets a copy.
        std::vector<uint8_t> copy(body, body + n);
        PickleContext ctx{};
        ctx.pass = kPicklePassTransfer;
        ctx.source.kind = kPickleSideRecord;
        ctx.source.size = int32_t(n);
        ctx.source.cursor = copy.empty() ? nullptr : copy.data();
        ctx.source.desc = {1, choice == 0 ? kEncodingUtf8 : kEncodingUtf16, 4, 5};
        ctx.destination.kind = kPickleSideObject;
        ctx.destination.size = -1;
        ctx.destination.obj = table;
        const int rc = TableStreamRecord(&ctx);
        const auto* t = reinterpret_cast<const TableObject*>(table);
        // Results from kPickleAbort up are failures and their table is not judged. Below that,
        // rows must be at least 2 and within the rows allocated.
        if (rc < kPickleAbort && (t->rows < 2 || t->rows > t->allocatedRows))
            broken("rows outside the cells", t->rows);
        return;
    }
    StreamHandle h = 0;
    if (StreamOpenMemoryCopy(uint32_t(n), &h, body) != 0) return;
    TableCreation rec{};
    const int rc = TableReadLegacy(h, &rec, 0, 0, choice == 3 ? 1 : 0);
    StreamRelease(h);
    if (rc >= kPickleAbort && rec.cells) broken("cells kept after a failed read", rc);
    // Rows must be 2 ... 52 and columns 2 ... 21. The reported value packs both: 3 rows by 22
    // columns shows as 322.
    if (rec.cells && (rec.rows < 2 || rec.columns < 2 || rec.columns > 21 || rec.rows > 52))
        broken("legacy shape", rec.rows * 100 + rec.columns);
    TableFreeCells(rec.rows, rec.columns, rec.cells);
}

}  // namespace

int FuzzTableRecordInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    const bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    if (!PagedArrayAt(StreamTable, 1)) return 0;
    // Runs each reader once on an empty record, in the first call only, so that blocks allocated
    // once per process exist before the watch and do not count as leaks of an input.
    static const bool started = [] {
        fuzzwatch::WarmProcessBlocks();
        const uint8_t empty[1] = {0};
        for (int choice = 0; choice < 4; ++choice) readOnce(choice, empty, 0);
        return true;
    }();
    (void)started;
    fuzzwatch::Watch watch;
    const KernelRawAllocator previous = fuzzwatch::BeginWatch(&watch, "table record", size);
    readOnce(data[0] % 4, data + 1, size - 1);
    // The watch ends before the stream table is freed, because that table was allocated before the
    // watch began.
    fuzzwatch::EndWatch(watch, previous);
    if (ownTable) StreamTableFree();
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzTableRecordInput(data, size);
}
#endif
