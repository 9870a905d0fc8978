// Fuzz target of the collection index reader: the input is an index read from a memory stream as
// if downloaded from http://127.0.0.1/a/popis.rdb. A read that succeeds must give a description
// and entries with URLs; every entry is then resolved and classified, and the record is freed.
// A failed read must leave the record empty. A broken rule stops the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "docfile/link.h"
#include "docfile/rdb.h"
#include "docfile/stream.h"
#include "fuzz/text_readers_fuzz.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "collection index reader broke a rule: %s\n", rule);
    std::abort();
}

}  // namespace

int FuzzRdbInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    StreamHandle h = 0;
    if (StreamOpenMemoryCopy(uint32_t(size), &h, data) != 0) broken("no stream");
    Collection c;
    int r = RdbReadCollection(&c, h, u"http://127.0.0.1/a/popis.rdb");
    StreamRelease(h);
    if (r == 0) {
        if (!c.description) broken("no description");
        if (c.count > c.capacity) broken("more entries than room");
        for (size_t i = 0; i < c.count; ++i) {
            if (!c.entries[i].url || !c.entries[i].primary) broken("an entry without its texts");
            char16_t* allocated = nullptr;
            const char16_t* target = RdbEntryResolve(i, &c, &allocated);
            if (!target) broken("an entry without a target");
            int kind = RdbEntryKind(&c, i);
            if (kind != c.entries[i].kind || kind < 0 || kind >= kLinkKindCount)
                broken("a kind that differs from the stored one");
            if (RdbEntryImageKind(&c, i) != LinkKindIcon(kind)) broken("an icon off its kind");
            RtFree(allocated);
        }
    } else {
        if (r != 413 && r != 414 && r != 100) broken("an unknown result");
        if (c.entries || c.description || c.baseFolder || c.count) broken("a partial record left");
    }
    RdbFreeCollection(&c);
    if (ownTable) StreamTableFree();
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzRdbInput(data, size);
}
#endif
