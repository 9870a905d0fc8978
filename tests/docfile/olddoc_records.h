// Older documents assembled for the reader's tests: the common sketch of tests/docfile/data/old in
// either layout, records of any kind described once and written in either byte order, and the
// checks every kind shares (save and reopen, every allocation failing in turn).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docfile/olddoc.h"
#include "kernel/doc.h"
#include "tests/docfile/docfile_test.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/sketch_dump.h"
#include "text/label.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

namespace oldfixture {

using doctest::Open;
using doctest::Opened;

inline constexpr size_t kLeHeader = 4;                      // the header after the signature
inline constexpr size_t kLeFirst = 4 + kOldHeaderSize;      // record 1
inline constexpr size_t kLeSecond = kLeFirst + 116 + 12;    // record 2
inline constexpr size_t kLeThird = kLeSecond + 116 + 12;    // record 3 (the segment)
inline constexpr size_t kLeFourth = kLeThird + 116 + 34;    // record 4 (the circle)
inline constexpr size_t kLeFifth = kLeFourth + 116 + 24;    // record 5 (the point on the circle)
inline constexpr size_t kLeTrailing = kLeFifth + 116 + 14;  // the trailing records
inline constexpr size_t kBeFirst = 4 + kOldHeaderSizeBe;
inline constexpr size_t kBeSecond = kBeFirst + 136 + 12;
inline Bytes Le() {
    return HexFixtureLoad("tests/docfile/data/old/sketch_le.hex");
}

inline Bytes Be() {
    return HexFixtureLoad("tests/docfile/data/old/sketch_be.hex");
}

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

inline Bytes Prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + long(n));
}

// The objects of a page in list order.
inline std::vector<GObj*> Objects(SketchRecord* page) {
    std::vector<GObj*> out;
    for (GObj* o = page ? page->firstObject : nullptr; o; o = o->listNext) out.push_back(o);
    return out;
}

inline std::u16string LabelOf(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelRecordText(&obj->label, &length);
    return std::u16string(text, size_t(length));
}

inline SketchRecord* Page(const Opened& o) {
    return o.doc ? DocSketchAt(o.doc, 0) : nullptr;
}

// The dump of a page without its page id (new for every read).
inline std::string Dump(SketchRecord* page) {
    std::string d = SketchDumpText(page);
    const size_t id = d.find(" id ");
    const size_t snap = d.find(" snap ");
    if (id != std::string::npos && snap != std::string::npos) d.erase(id, snap - id);
    return d;
}

// Saved in the current format and read back, the opened document gives the same page (by its
// dump).
inline void ExpectSameAfterSaveAndReopen(const Opened& o) {
    const std::string dump = Dump(Page(o));
    int rc = -1;
    const Bytes saved = doctest::Save(o.doc, 2, &rc);
    ASSERT_EQ(rc, 0);
    Opened again;
    Open(saved, &again);
    EXPECT_EQ(again.rc, 0);
    ASSERT_NE(Page(again), nullptr);
    EXPECT_EQ(Dump(Page(again)), dump);
}

// Opens the bytes and answers the page's objects; rc and copy through o.
// The page is made current so that its objects' lists can be read.
inline std::vector<GObj*> OpenObjects(const Bytes& bytes, Opened* o) {
    Open(bytes, o);
    if (Page(*o)) SketchSetCurrent(Page(*o), nullptr);
    return Objects(Page(*o));
}

// Fails every allocation in turn while the bytes are opened: each failure gives 100 and leaves
// nothing behind, until the reading succeeds.
inline void FailEveryAllocation(const Bytes& bytes) {
    {
        // The object handle table grows by pages that stay: the first one exists beforehand.
        Opened warm;
        Open(bytes, &warm);
    }
    int succeeded = 0, steps = 0;
    for (long k = 0; k < 4000 && !succeeded; ++k, ++steps) {
        FailingAllocator memory;
        Opened o;
        StreamHandle h = OpenOver(bytes);
        {
            RawAllocatorGuard guard(memory.Record());
            memory.FailFrom(k);
            char16_t* message = nullptr;
            o.rc = DocOpenFromStream(&o.doc, h, &o.copy, &message, 0);
            KernelFree(message);
            if (o.doc) {
                DocFree(o.doc);
                o.doc = nullptr;
            }
            // An opening slow enough to show its progress (a loaded machine) leaves the status
            // line holding its text: the status line's to keep, not the reading's.
            if (StatusLine.text) {
                StatusTextFree();
                StatusLine.dirty = 1;
            }
        }
        StreamRelease(h);
        if (o.rc == kDocOlderFormat || o.rc == kDocLonger)
            succeeded = 1;
        else
            EXPECT_EQ(o.rc, 100) << "failing from request " << k;
        EXPECT_EQ(memory.liveBlocks(), 0u) << "failing from request " << k;
    }
    EXPECT_TRUE(succeeded);
    // The reading itself allocates: the failures reached more than the document's own records.
    EXPECT_GT(steps, 20);
}

// The high and low words of a float, as the old tokens store it.
inline std::vector<uint16_t> FloatWords(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return {uint16_t(bits >> 16), uint16_t(bits)};
}

// Bytes of class data in the file's byte order.
struct Data {
    bool be;
    Bytes bytes;
    Data& u8(int v) {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    Data& u16(int v) {
        const uint16_t w = uint16_t(v);
        return be ? u8(w >> 8).u8(w & 0xFF) : u8(w & 0xFF).u8(w >> 8);
    }
    Data& u32(uint32_t v) {
        return be ? u16(int(v >> 16)).u16(int(v & 0xFFFF)) : u16(int(v & 0xFFFF)).u16(int(v >> 16));
    }
    Data& f32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return u32(bits);
    }
    Data& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    Data& text(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // A length byte and the text, in a fixed field of `field` bytes in the big-endian layout.
    Data& pascal(const std::string& t, size_t field) {
        u8(int(t.size())).text(t);
        if (be) zeros(field - t.size());
        return *this;
    }
};

// An object record of the older format.
struct OldRecord {
    int genus = 3, oldClass = 1, construction = 0;
    int colour = 0, textFlags = 0, trace = 0, hidden = 0, line = 0;
    int16_t box[4] = {};  // left, top, right, bottom
    float first = 0, second = 0;
    int styleFlags = 0, font = 7, size = 9;
    std::string label;
    std::vector<int> parents;  // record numbers
    Bytes data;                // the class data, already in the layout's byte order
};

// The record with its data and parents: 116 bytes little-endian, 136 rearranged big-endian.
inline Bytes EntryBytes(const OldRecord& r, bool be) {
    Bytes rec;
    Data d{be, {}};
    if (!be) {
        d.u16(r.genus).u32(0).u16(0);
        for (int16_t v : r.box) d.u16(v);
        d.u16(int(r.parents.size())).f32(r.first).u16(r.styleFlags).u16(r.font).u16(r.size);
        d.u8(r.oldClass).u8(r.colour).u8(r.construction).u8(r.textFlags).u8(r.trace).u8(r.hidden);
        d.u8(r.line).u8(0).f32(r.second).u8(0);
        Bytes label(33, 0);
        std::copy(r.label.begin(), r.label.end(), label.begin());
        d.bytes.insert(d.bytes.end(), label.begin(), label.end());
        d.zeros(39 + 3);
        EXPECT_EQ(d.bytes.size(), 116u);
    } else {
        // The box points are stored {y, x}.
        d.u16(r.box[1]).u16(r.box[0]).u16(r.box[3]).u16(r.box[2]);
        d.u16(int(r.parents.size())).f32(r.first).u16(r.genus).u8(r.styleFlags).u8(0);
        d.u16(r.font).u16(r.size).zeros(17).u8(r.colour).u8(r.construction).zeros(2);
        d.u8(r.oldClass).zeros(2).u8(r.textFlags).u8(r.trace).u8(r.hidden).u8(r.line).u8(0).u8(0);
        d.f32(r.second).u8(0).u8(0).pascal(r.label, 33).zeros(40 + 4);
        EXPECT_EQ(d.bytes.size(), 136u);
    }
    d.bytes.insert(d.bytes.end(), r.data.begin(), r.data.end());
    for (int p : r.parents) d.u16(p);
    return d.bytes;
}

// The common sketch of either layout with the records appended as records 6, 7, ...
inline Bytes WithRecords(bool be, const std::vector<OldRecord>& records) {
    Bytes b = be ? Be() : Le();
    Bytes entries;
    for (const OldRecord& r : records) {
        const Bytes e = EntryBytes(r, be);
        entries.insert(entries.end(), e.begin(), e.end());
    }
    const uint32_t count = uint32_t(5 + records.size());
    if (be) {
        b.insert(b.end(), entries.begin(), entries.end());
        PutBe32(b, 0, count);
    } else {
        b.insert(b.begin() + long(kLeTrailing), entries.begin(), entries.end());
        Put32(b, kLeHeader, count);
    }
    return b;
}

// Measurement data: the header with its kind and caption flag, then the three texts.
inline Bytes MeasureData(bool be, int kind, const std::string& name, int captionFlag = 0,
                         const std::string& third = "") {
    Data d{be, {}};
    d.zeros(4).u8(kind).u8(0).u8(captionFlag);
    if (be) d.u8(0);
    d.pascal("", 255).pascal(name, 251).pascal(third, 251);
    return d.bytes;
}

// Calculation data: a measurement of kind 12 with its old expression tokens.
inline Bytes CalcData(bool be, const std::string& name, const std::vector<uint16_t>& tokens) {
    Bytes b = MeasureData(be, 12, name);
    Data d{be, {}};
    d.zeros(be ? 6 : 5).u16(int(tokens.size()));
    for (uint16_t t : tokens) d.u16(t);
    b.insert(b.end(), d.bytes.begin(), d.bytes.end());
    return b;
}

// The length of the segment (record 3) named "a", and the calculation a / 2 + 1.5 over it.
inline std::vector<OldRecord> MeasureRecords(bool be) {
    OldRecord length;
    length.genus = 29;  // measurement
    length.oldClass = 0;
    length.construction = 22;
    length.colour = 12;
    length.box[0] = 300;
    length.box[1] = 20;
    length.size = be ? 12 : 9;
    length.parents = {3};
    length.data = MeasureData(be, 0, "a = ");
    OldRecord calc = length;
    calc.box[1] = 40;
    calc.parents = {6};
    std::vector<uint16_t> tokens = {uint16_t(-100), uint16_t(-4), 2, uint16_t(-1), uint16_t(-24)};
    for (uint16_t w : FloatWords(1.5f)) tokens.push_back(w);
    calc.data = CalcData(be, "b", tokens);
    return {length, calc};
}

// Straight data with its third number and kind byte.
inline Bytes StraightData(bool be, double third, int kind) {
    Data d{be, {}};
    for (double v : {0.0, 0.0, third}) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        d.u32(uint32_t(be ? bits >> 32 : bits)).u32(uint32_t(be ? bits : bits >> 32));
    }
    d.u16(0).u16(0).u8(0).u8(kind);
    return d.bytes;
}

// A coordinate system of kind '2' on A (origin) and B (unit point), its two axes, and a point on
// the first axis.
inline std::vector<OldRecord> CoordRecords(bool be) {
    OldRecord system;
    system.genus = 35;
    system.oldClass = 12;
    system.construction = 0;
    system.parents = {1, 2};
    system.data = Data{be, {}}.zeros(15).u8('2').bytes;
    OldRecord x;
    x.genus = 34;
    x.oldClass = 13;
    x.construction = 52;
    x.colour = 4;
    x.parents = {1, 2};
    x.data = StraightData(be, 0.75, '4');
    OldRecord y = x;
    y.colour = 5;
    y.hidden = 1;
    y.data = StraightData(be, 0.75, '5');
    OldRecord on;
    on.construction = 9;
    on.parents = {7};
    on.data = Data{be, {}}.f32(160).f32(110).u16(0).u16(0).bytes;
    return {system, x, y, on};
}

}  // namespace oldfixture
