// Shared pieces of the document file tests: documents built in memory, saved to bytes and read
// back, and the records of a saved document.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docfile/docentry.h"
#include "docfile/docfile.h"
#include "docfile/stream.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/geometry/geom_fixture.h"

namespace doctest {

// A document freed at the end of the scope.
struct ScopedDoc {
    DocRecord* doc = nullptr;
    ScopedDoc() { EXPECT_EQ(DocCreate(&doc, nullptr), 0); }
    explicit ScopedDoc(DocRecord* d) : doc(d) {}
    ~ScopedDoc() {
        if (doc) DocFree(doc);
    }
    ScopedDoc(const ScopedDoc&) = delete;
    ScopedDoc& operator=(const ScopedDoc&) = delete;
    DocRecord* operator->() const { return doc; }
    DocRecord* get() const { return doc; }
};

// Runs f with sketch current and puts the previous current sketch back.
template <class F>
void InSketch(SketchRecord* sketch, F f) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    f();
    SketchSetCurrent(previous, nullptr);
}

// Appends a page and builds it with f.
template <class F>
SketchRecord* AddPage(DocRecord* doc, F f) {
    SketchRecord* page = nullptr;
    EXPECT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
    if (page) InSketch(page, f);
    return page;
}

// Writes the document at a save type to bytes; *marks (may be null) receives what was written.
inline Bytes Save(DocRecord* doc, int saveType, int* rc, DocSaveMarks* marks = nullptr) {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    *rc = DocWriteFile(h, doc, saveType, marks);
    return sketchtest::TakeBytes(h);
}

// An entry record with its three texts.
inline DocEntryRecord Entry(int kind, int written, int needed, int unknown, int tooNew, int newer,
                            const char16_t* t1 = u"", const char16_t* t2 = u"",
                            const char16_t* t3 = u"") {
    DocEntryRecord e = {};
    e.kind = kind;
    e.codeWritten = written;
    e.codeNeeded = needed;
    e.actionUnknown = unknown;
    e.actionTooNew = tooNew;
    e.actionNewer = newer;
    const char16_t* texts[3] = {t1, t2, t3};
    for (int i = 0; i < 3; ++i) std::u16string(texts[i]).copy(e.texts[i], kEntryTextUnits - 1);
    return e;
}

// A custom tool: two free points at (x, 0) and (x + 10, 5) and the segment through them, the
// points its givens; its styles name the first font.
inline SketchRecord* MakeTool(double x) {
    SketchRecord* tool = SketchCreate(nullptr);
    for (MfsStyle& style : tool->settings.textStyles) style.font = 1;
    InSketch(tool, [&] {
        GObj* a = geomtest::FreePoint(x, 0);
        GObj* b = geomtest::FreePoint(x + 10, 5);
        geomtest::Build(kRowSegment, {a, b});
        auto* givens = static_cast<SketchToolEntry*>(KernelAlloc(sizeof(SketchToolEntry) * 2, 0));
        givens[0] = {a, a->genus};
        givens[1] = {b, b->genus};
        tool->toolEntries = givens;
        tool->toolEntryCount = 2;
    });
    return tool;
}

// What an open from bytes gave.
struct Opened {
    int rc = -1;
    DocRecord* doc = nullptr;
    int copy = 0;
    std::u16string message;
    bool hasMessage = false;
    ~Opened() {
        if (doc) DocFree(doc);
    }
};

inline void Open(const Bytes& bytes, Opened* out, int toolsOnly = 0) {
    StreamHandle h = OpenOver(bytes);
    char16_t* message = nullptr;
    out->rc = DocOpenFromStream(&out->doc, h, &out->copy, &message, toolsOnly);
    StreamRelease(h);
    out->hasMessage = message != nullptr;
    if (message) out->message = message;
    KernelFree(message);
}

// The header body of a saved document (bytes 12 ... 39) as 14 words, and the bytes with one word
// replaced.
inline uint16_t HeaderWord(const Bytes& b, int i) {
    return uint16_t(b[12 + 2 * i] | b[13 + 2 * i] << 8);
}
inline Bytes WithHeaderWord(Bytes b, int i, uint16_t v) {
    b[12 + 2 * i] = uint8_t(v);
    b[13 + 2 * i] = uint8_t(v >> 8);
    return b;
}

// The top-level records after the magic.
inline std::vector<sketchtest::Record> DocRecords(const Bytes& b) {
    if (b.size() < 4) return {};
    return sketchtest::Records(Bytes(b.begin() + 4, b.end()));
}
// The document made of the magic and these records.
inline Bytes DocJoin(const std::vector<sketchtest::Record>& records) {
    Bytes out = {'D', 'V', 'N', '4'};
    const Bytes rest = sketchtest::Join(records);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace doctest
