// The sketch stream: what the writer puts in a stream, what the reader makes of good and damaged
// streams, and pages of every construction family stored and read back.
#include "tests/docfile/sketchstream_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "calc/calcobj.h"
#include "calc/graph.h"
#include "calc/measure.h"
#include "docfile/docfile.h"
#include "docfile/docstyles.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/portgdi.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/segmark.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/textstyle.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/caption_steps.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_dump.h"
#include "tests/support/sketch_snapshot.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;
using sketchtest::ObjectLines;
using sketchtest::Read;
using sketchtest::Record;
using sketchtest::Records;
using sketchtest::Tags;
using sketchtest::U32s;
using sketchtest::Write;

class SketchStreamTest : public StreamTest {};
using SketchStreamWrite = SketchStreamTest;
using SketchStreamRead = SketchStreamTest;
using SketchRoundTrip = SketchStreamTest;

// A read-back sketch, destroyed at the end of the scope.
struct ReadBack {
    SketchRecord* sketch = nullptr;
    ~ReadBack() {
        if (sketch) {
            SketchRecord* previous = nullptr;
            SketchSetCurrent(sketch, &previous);
            SketchDestroy(sketch);
            SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
        }
    }
};

// Clip data is computed where it is pasted, out of the tool the reader made of it.
void ComputeAsPasted(SketchRecord* s) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(s, &previous);
    for (GObj* o = s->firstObject; o; o = o->listNext) o->toolIndex = -1;
    SketchRecomputeAll(0);
    SketchSetCurrent(previous, nullptr);
}

int ObjectCount(SketchRecord* s) {
    int n = 0;
    for (GObj* o = s->firstObject; o; o = o->listNext) ++n;
    return n;
}

uint32_t HeaderCount(const Bytes& b) {
    const auto records = Records(b);
    return records.empty() || records[0].body.size() < 28
               ? 0xFFFFFFFF
               : uint32_t(LoadLe(&records[0].body[24], 4));
}

std::vector<uint32_t> CounterTags() {
    std::vector<uint32_t> tags;
    for (uint32_t c = 0; c < 20; ++c) tags.push_back(2400 + c);
    tags.push_back(2399);
    return tags;
}

std::vector<uint32_t> SettingsTags(const Bytes& b) {
    std::vector<uint32_t> tags;
    for (uint32_t t : Tags(b))
        if (t >= 10001 && t <= 19999) tags.push_back(t);
    return tags;
}

// The tags of a stream without its settings records.
std::vector<uint32_t> TagsWithoutSettings(const Bytes& b) {
    std::vector<uint32_t> tags;
    for (uint32_t t : Tags(b))
        if (t < 10001 || t > 19999) tags.push_back(t);
    return tags;
}

std::vector<uint32_t> Cat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The parts of object lines that every save type keeps: construction, class, genus, parents,
// values and state.
std::string KeptByEveryType(const std::string& dump) {
    std::string out;
    for (size_t at = 0; at < dump.size();) {
        size_t end = dump.find('\n', at);
        const std::string line = dump.substr(at, end - at);
        const size_t hidden = line.find(" hidden");
        const size_t parents = line.find(" parents");
        out += line.substr(0, hidden) + line.substr(parents) + "\n";
        at = end + 1;
    }
    return out;
}

// The selection line of a dump.
std::string SelectionLine(const std::string& dump) {
    const size_t at = dump.find("\nselection");
    return at == std::string::npos ? "" : dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

// The comment line of a dump (the script comment's UTF-16 units in hex).
std::string CommentLine(const std::string& dump) {
    const size_t at = dump.find("\ncomment");
    return at == std::string::npos ? "" : dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

// Gives the sketch a script comment (kernel heap, the old one freed).
void SetComment(SketchRecord* sketch, const std::u16string& text) {
    auto* copy = static_cast<char16_t*>(KernelAlloc((text.size() + 1) * sizeof(char16_t), 0));
    ASSERT_NE(copy, nullptr);
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    KernelFree(sketch->scriptComment);
    sketch->scriptComment = copy;
}

// Index of the n-th (0-based) record with the tag.
size_t IndexOf(const std::vector<Record>& records, uint32_t tag, int n = 0) {
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].tag == tag && n-- == 0) return i;
    ADD_FAILURE() << "no record " << tag;
    return 0;
}

// --- Writer ---

TEST_F(SketchStreamWrite, AnEmptyPageWritesItsFormsRecordsInOrder) {
    ScopedSketch sketch;
    const struct {
        int form, type;
        std::vector<uint32_t> tags;  // settings records left out
        bool settings;
    } cases[] = {
        {1, 0, {1000, 1200, 9004, 9008, 1001}, false},
        {1, 1, Cat({{1000}, CounterTags(), {9004, 9008, 1001}}), true},
        {1, 2, Cat({{1000}, CounterTags(), {9004, 9008, 1001}}), true},
        {0, 0, {1002, 1204, 1003}, false},
        {0, 2, {1002, 1204, 1003}, false},
    };
    for (const auto& c : cases) {
        int rc = -1;
        const Bytes b = Write(sketch.get(), c.form, c.type, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(TagsWithoutSettings(b), c.tags) << c.form << " " << c.type;
        EXPECT_EQ(!SettingsTags(b).empty(), c.settings) << c.form << " " << c.type;
        EXPECT_EQ(HeaderCount(b), 0u);
        const auto records = Records(b);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].body.size(), 36u);
        for (const Record& r : records) {
            if (r.tag == 9004) {
                const char creator[] = "DVN5_w_1014N/Dec 17 2010\0";
                EXPECT_EQ(r.body, Bytes(creator, creator + 26));
            }
            if (r.tag >= 2399 && r.tag <= 2419) {
                // The sketch's own counter: {letter, subscript, 0} (2399 holds slot 20).
                const LabelCounters& k = sketch->labelCounters[r.tag == 2399 ? 20 : r.tag - 2400];
                EXPECT_EQ(r.body, Bytes({uint8_t(k.letter), uint8_t(k.letter >> 8),
                                         uint8_t(k.subscript), uint8_t(k.subscript >> 8), 0, 0}));
            }
            if (r.tag == 1204) {
                EXPECT_EQ(r.body, U32s({0}));
            }
        }
        // The settings block is its owner's writer's, spliced in unchanged.
        if (c.settings) {
            StreamHandle h = 0;
            ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
            ASSERT_EQ(PrefWriteSettingsBlock(&sketch->settings, h), 0);
            uint32_t length = 0;
            void* block = StreamCloseMemory(h, &length);
            ASSERT_NE(block, nullptr);
            const Bytes own(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
            KernelFree(block);
            EXPECT_NE(std::search(b.begin(), b.end(), own.begin(), own.end()), b.end());
        }
    }
}

TEST_F(SketchStreamWrite, ObjectsSelectionPageIdAndSlot24ByType) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    ScopedSketch sketch;
    sketch->sketchId = 7;
    GObj* a = FreePoint(10, 20);
    // No storable class takes slot 24 yet; the writer reads the slot as it stands.
    sketch->marked[kMarkSlotCoordSystem] = {a, 3};
    GObj* b = FreePoint(30, 40);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* on = Build(kRowPointOnPath, {seg}, {0.25});
    GObj* unit = Build(kRowUnitX, {a}, {50});
    ASSERT_TRUE(a && b && seg && on && unit);
    SelAddObject(on);
    SelAddObject(a);
    for (int type : {0, 1, 2}) {
        int rc = -1;
        const Bytes out = Write(sketch.get(), 1, type, &rc);
        EXPECT_EQ(rc, 0) << type;
        EXPECT_EQ(HeaderCount(out), 5u);
        std::vector<uint32_t> objects;
        Bytes selection, pageId, marked;
        for (const Record& r : Records(out)) {
            if (r.tag == 2000) objects.push_back(uint32_t(r.body.size()));
            if (r.tag == 2002 && objects.size() == 3) {
                EXPECT_EQ(r.body, U32s({2, 1, 2}));
            }
            if (r.tag == 2002 && objects.size() == 4) {
                EXPECT_EQ(r.body, U32s({1, 3}));
            }
            if (r.tag == 9000) selection = r.body;
            if (r.tag == 9001) pageId = r.body;
            if (r.tag == 9005) marked = r.body;
        }
        // Header sizes by file kind: 12, 16, 28.
        const uint32_t size = type == 0 ? 12 : type == 1 ? 16 : 28;
        EXPECT_EQ(objects, std::vector<uint32_t>(5, size)) << type;
        EXPECT_EQ(selection, U32s({4, 1})) << "oldest first";
        EXPECT_EQ(pageId, type == 0 ? Bytes({7, 0}) : Bytes()) << type;
        EXPECT_EQ(marked, U32s({1})) << "the marked point is number 1";
        // Records 2007 end each object from record kind code 2 on.
        const auto tags = Tags(out);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 2007u), type == 0 ? 0 : 5);
    }
}

TEST_F(SketchStreamWrite, AnUnstorableObjectLeavesNoBytesAndTakesItsDependants) {
    ScopedSketch sketch;
    // A table whose class record cannot be stored.
    gobjtest::ClassTableGuard rows;
    rows[kClassTable].storedRecord = [](PickleContext* ctx) { return PickleUnbuiltResult(ctx); };
    GObj* table = nullptr;
    for (int row = 0; row < kConstraintCount && !table; ++row)
        if (ConstraintTable[row].objClass == kClassTable)
            table = gobjtest::FreeOfClass(kClassTable, ConstraintTable[row].genus);
    ASSERT_NE(table, nullptr);
    for (int type : {0, 2}) {
        int rc = -1;
        const Bytes out = Write(sketch.get(), 1, type, &rc);
        EXPECT_EQ(rc, 13) << type;
        EXPECT_EQ(HeaderCount(out), 0u);
        const auto tags = Tags(out);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 2000u), 0);
        EXPECT_EQ(tags.back(), 1001u);
        // Nothing after the end record: the stream was cut there.
        const auto records = Records(out);
        size_t total = 0;
        for (const Record& r : records) total += 8 + r.body.size() + (r.body.size() & 1);
        EXPECT_EQ(total, out.size());
    }
}

// A given that cannot be stored leaves the tool's givens naming only written objects, so the clip
// reads back.
TEST_F(SketchStreamWrite, AGivenLeftOutIsLeftOutOfTheGivens) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    // A table whose class record cannot be stored.
    gobjtest::ClassTableGuard rows;
    rows[kClassTable].storedRecord = [](PickleContext* ctx) { return PickleUnbuiltResult(ctx); };
    GObj* table = nullptr;
    for (int row = 0; row < kConstraintCount && !table; ++row)
        if (ConstraintTable[row].objClass == kClassTable)
            table = gobjtest::FreeOfClass(kClassTable, ConstraintTable[row].genus);
    GObj* b = FreePoint(5, 0);
    ASSERT_TRUE(a && table && b);
    auto* givens = static_cast<SketchToolEntry*>(KernelAlloc(3 * sizeof(SketchToolEntry), 0));
    ASSERT_NE(givens, nullptr);
    givens[0] = {a, a->genus};
    givens[1] = {table, table->genus};
    givens[2] = {b, b->genus};
    sketch->toolEntries = givens;
    sketch->toolEntryCount = 3;
    int rc = -1;
    const Bytes out = Write(sketch.get(), 0, 2, &rc);
    EXPECT_EQ(rc, 13);
    const auto records = Records(out);
    EXPECT_EQ(records[IndexOf(records, 1204)].body, U32s({2, 1, 2}));
    ReadBack back;
    ASSERT_EQ(Read(out, 0, 2, &back.sketch), 0);
    EXPECT_EQ(back.sketch->toolEntryCount, 2);
}

TEST_F(SketchStreamWrite, ALongTitleOutsideTheCodePageWarns) {
    ScopedSketch sketch;
    std::u16string title(199, u'a');
    title += u"\u010d";
    ASSERT_EQ(SketchSetTitle(title.c_str(), sketch.get()), 0);
    const struct {
        int type, rc;
        size_t size;
    } cases[] = {{1, 9, 202}, {2, 0, 202}};
    for (const auto& c : cases) {
        int rc = -1;
        const Bytes out = Write(sketch.get(), 1, c.type, &rc);
        EXPECT_EQ(rc, c.rc) << c.type;
        const auto records = Records(out);
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[1].tag, 1100u);
        // UTF-8 takes two bytes for the last character; Windows-1252 one plus pad.
        EXPECT_EQ(records[1].body.size(), c.size) << c.type;
        EXPECT_EQ(records[1].body.back(), 0);
    }
}

TEST_F(SketchStreamWrite, ClipsCarryNoPageRecords) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    ScopedSketch sketch;
    sketch->sketchId = 3;
    GObj* a = FreePoint(1, 2);
    SelAddObject(a);
    sketch->marked[kMarkSlotCoordSystem] = {a, 3};
    for (int type : {0, 1, 2}) {
        int rc = -1;
        const Bytes out = Write(sketch.get(), 0, type, &rc);
        EXPECT_EQ(rc, 0);
        for (uint32_t t : Tags(out)) {
            EXPECT_TRUE(t != 9000 && t != 9001 && t != 9004 && t != 9005 && t != 9008 &&
                        t != 9009 && (t < 10001 || t > 19999))
                << t;
        }
    }
}

// A tool's comment travels in its clip as a narrow text after the givens, in the save type's
// encoding, and reads back with its line breaks as CR LF; a document page leaves it out.
TEST_F(SketchStreamWrite, AClipCarriesItsToolComment) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    const struct {
        int type;
        std::u16string comment;
        Bytes body;  // empty: not checked
        int rc;
        std::u16string back;
    } cases[] = {
        {2,
         u"To\u010dke\r\nAB",
         {'T', 'o', 0xC4, 0x8D, 'k', 'e', '\r', '\n', 'A', 'B', 0, 0},
         0,
         u"To\u010dke\r\nAB"},
        {0, u"T\u00e9\r\nAB", {'T', 0xE9, '\r', '\n', 'A', 'B', 0, 0}, 0, u"T\u00e9\r\nAB"},
        {1, u"x", {'x', 0}, 0, u"x"},
        // A character the code page lacks is a lost character.
        {0, u"\u010d", {}, 9, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ScopedSketch sketch;
        FreePoint(1, 2);
        SetComment(sketch.get(), c.comment);
        int rc = -1;
        const Bytes out = Write(sketch.get(), 0, c.type, &rc);
        EXPECT_EQ(rc, c.rc);
        const auto records = Records(out);
        ASSERT_GE(records.size(), 3u);
        // After the givens, before the end.
        EXPECT_EQ(records[records.size() - 3].tag, 1204u);
        EXPECT_EQ(records[records.size() - 2].tag, 9007u);
        if (!c.body.empty()) {
            EXPECT_EQ(records[records.size() - 2].body, c.body);
            ReadBack back;
            ASSERT_EQ(Read(out, 0, c.type, &back.sketch), 0);
            EXPECT_EQ(CommentLine(SketchDumpText(back.sketch)),
                      CommentLine(SketchDumpText(sketch.get())));
            ASSERT_NE(back.sketch->scriptComment, nullptr);
            EXPECT_EQ(std::u16string(back.sketch->scriptComment), c.back);
        }
        const auto tags = Tags(Write(sketch.get(), 1, c.type, &rc));
        EXPECT_EQ(std::count(tags.begin(), tags.end(), 9007u), 0);
    }
    // A stored comment whose lines end in LF alone, or CR alone, reads with CR LF.
    ScopedSketch sketch;
    int rc = -1;
    auto records = Records(Write(sketch.get(), 0, 2, &rc));
    records.insert(records.end() - 1, Record{9007, Bytes{'a', '\n', 'b', '\r', 'c', 0}});
    ReadBack back;
    ASSERT_EQ(Read(sketchtest::Join(records), 0, 2, &back.sketch), 0);
    ASSERT_NE(back.sketch->scriptComment, nullptr);
    EXPECT_EQ(std::u16string(back.sketch->scriptComment), u"a\r\nb\r\nc");
}

// Two free points, the segment through them, a point on it and a unit point of the first; the
// page id is 7, the point on the segment and then the first point are selected, and the first
// point is the marked object of slot 24.
void FiveObjects() {
    CurrentSketch->sketchId = 7;
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(30, 40);
    GObj* on = Build(kRowPointOnPath, {Build(kRowSegment, {a, b})}, {0.25});
    Build(kRowUnitX, {a}, {50});
    CurrentSketch->marked[kMarkSlotCoordSystem] = {a, 3};
    SelAddObject(on);
    SelAddObject(a);
}

// The page's font and style records as their owner's writer makes them at a save type.
Bytes FontsAndStyles(SketchRecord* sketch, int saveType) {
    std::vector<SketchWriteEntry> entries;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) entries.push_back({o, 0, 0, 0});
    DocRecTables tables = {};
    EXPECT_EQ(DocStylesCollect(entries.data(), int(entries.size()), &tables), 0);
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 1, saveType);
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    EXPECT_EQ(DocRecWriteFontsStyles(&tables, &desc, h), 0);
    DocRecTablesFree(&tables);
    return sketchtest::TakeBytes(h);
}

// The page's settings block as its owner's writer makes it.
Bytes SettingsBlock(SketchRecord* sketch) {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    EXPECT_EQ(PrefWriteSettingsBlock(&sketch->settings, h), 0);
    return sketchtest::TakeBytes(h);
}

TEST_F(SketchStreamWrite, BytesEqualHandAssembledFixtures) {
    const struct {
        const char* file;
        int form, type;
        std::function<void()> build;
        // The writer's answer: the older types reduce the hand-assembled objects' style (points
        // of size 0, a segment of width and dash 0).
        int rc = 0;
    } cases[] = {
        {"sketch_empty_doc_t0.hex", 1, 0, [] {}},
        {"sketch_empty_doc_t1_t2.hex", 1, 1, [] {}},
        {"sketch_empty_doc_t1_t2.hex", 1, 2, [] {}},
        {"sketch_empty_clip_t2.hex", 0, 2, [] {}},
        {"sketch_comment_clip_t2.hex", 0, 2,
         [] { SetComment(CurrentSketch, u"To\u010dke\r\nAB"); }},
        {"sketch_segment_clip_t2.hex", 0, 2,
         [] {
             Build(kRowSegment, {FreePoint(10, 20), FreePoint(30, 40)});
         }},
        {"sketch_five_objects_doc_t0.hex", 1, 0, FiveObjects, kDocSaveReduced},
        {"sketch_five_objects_doc_t1.hex", 1, 1, FiveObjects, kDocSaveReduced},
        {"sketch_five_objects_doc_t2.hex", 1, 2, FiveObjects},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " type " + std::to_string(c.type));
        ScopedSketch sketch;
        // Pages carry their settings: their styles name a font of the table, as preferences do (a
        // style without one reads back as the first font).
        if (c.form == 1)
            for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
        c.build();
        const Bytes golden =
            HexFixtureLoad(std::string("tests/docfile/data/") + c.file,
                           {{"settings", SettingsBlock(sketch.get())},
                            {"fonts_styles", FontsAndStyles(sketch.get(), c.type)}});
        ASSERT_FALSE(golden.empty());
        int rc = -1;
        EXPECT_EQ(Write(sketch.get(), c.form, c.type, &rc), golden);
        EXPECT_EQ(rc, c.rc);
        // The golden reads back to the same page (the older types reduce the objects' style and
        // colour; slot 24 takes only coordinate systems), which saves to the same bytes.
        ReadBack back;
        ASSERT_EQ(Read(golden, c.form, c.type, &back.sketch), 0);
        if (c.form == 0) ComputeAsPasted(back.sketch);
        const std::string dump = SketchDumpText(sketch.get());
        const std::string again = SketchDumpText(back.sketch);
        if (c.type == 2)
            EXPECT_EQ(ObjectLines(again), ObjectLines(dump));
        else
            EXPECT_EQ(KeptByEveryType(ObjectLines(again)), KeptByEveryType(ObjectLines(dump)));
        EXPECT_EQ(SelectionLine(again), SelectionLine(dump));
        EXPECT_EQ(CommentLine(again), CommentLine(dump));
        // A page id read from an older file is marked as such (bit 15) and saved so. Slot 24 takes
        // only coordinate systems: the marked point is not marked on the read page.
        auto records = Records(golden);
        for (Record& r : records)
            if (r.tag == 9001) r.body[1] |= 0x80;
        EXPECT_EQ(back.sketch->marked[kMarkSlotCoordSystem].obj, nullptr);
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [](const Record& r) { return r.tag == 9005; }),
                      records.end());
        EXPECT_EQ(Write(back.sketch, c.form, c.type, &rc), sketchtest::Join(records));
    }
}

// --- Reader ---

// A small document page at save type 2: two free points, a segment and a point on it.
Bytes SmallPage(int form = 1) {
    ScopedSketch sketch;
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(30, 40);
    GObj* seg = Build(kRowSegment, {a, b});
    Build(kRowPointOnPath, {seg}, {0.25});
    SelAddObject(a);
    int rc = -1;
    Bytes out = Write(sketch.get(), form, 2, &rc);
    EXPECT_EQ(rc, 0);
    return out;
}

TEST_F(SketchStreamRead, DamagedStreamsTable) {
    const Bytes good = SmallPage();
    const auto base = Records(good);
    using Edit = std::function<void(std::vector<Record>&)>;
    const struct {
        const char* name;
        Edit edit;
        int rc;
        int objects;  // objects kept; -1 no sketch
    } cases[] = {
        {"as written", [](std::vector<Record>&) {}, 0, 4},
        {"unknown construction id drops it and its dependants",
         [](auto& r) { StoreLe(r[IndexOf(r, 2000, 0)].body.data(), 200, 2); }, 12, 1},
        {"selection before the objects",
         [](auto& r) {
             const Record sel = r[IndexOf(r, 9000)];
             r.erase(r.begin() + long(IndexOf(r, 9000)));
             r.insert(r.begin() + 1, sel);
         },
         4, 4},
        {"ends after two objects", [](auto& r) { r.resize(IndexOf(r, 2000, 2)); }, 2, 2},
        {"ends before any object", [](auto& r) { r.resize(IndexOf(r, 2000, 0)); }, 2, 0},
        {"record 1150 before the objects",
         [](auto& r) {
             r.insert(r.begin() + 1, Record{1150, {}});
         },
         39, -1},
        {"huge count over the objects",
         [](auto& r) { StoreLe(r[0].body.data() + 24, 0xFFFFFFFFu, 4); }, 12, 4},
        {"parent count unlike its body",
         [](auto& r) { StoreLe(r[IndexOf(r, 2002)].body.data(), 3, 4); }, 39, -1},
        {"parent number 0", [](auto& r) { StoreLe(r[IndexOf(r, 2002)].body.data() + 4, 0, 4); }, 39,
         -1},
        {"parent number above the count",
         [](auto& r) { StoreLe(r[IndexOf(r, 2002)].body.data() + 4, 5, 4); }, 39, -1},
        {"parent naming a later object",
         [](auto& r) { StoreLe(r[IndexOf(r, 2002)].body.data() + 4, 4, 4); }, 12, 2},
        {"header class unlike its construction's",
         [](auto& r) { StoreLe(r[IndexOf(r, 2000, 2)].body.data() + 6, 3, 2); }, 12, 2},
        {"title without its NUL",
         [](auto& r) {
             r.insert(r.begin() + 1, Record{1100, Bytes{'a', 'b'}});
         },
         39, -1},
        {"header of 35 bytes", [](auto& r) { r[0].body.resize(35); }, 39, -1},
        {"header of 37 bytes", [](auto& r) { r[0].body.resize(37); }, 4, 4},
        {"marked object record of 3 bytes",
         [](auto& r) {
             r.insert(r.end() - 1, Record{9005, Bytes{1, 0, 0}});
         },
         39, -1},
        {"old colour record of category 9 is ignored",
         [](auto& r) {
             r.insert(r.begin() + 1, Record{9003, Bytes{9, 0, 1, 2, 3, 0}});
         },
         0, 4},
        {"style index beyond the page's list",
         [](auto& r) {
             r.insert(r.begin() + long(IndexOf(r, 2201)), Record{2008, Bytes{9, 0}});
         },
         4, 4},
        {"a picture record on a point",
         [](auto& r) {
             r.insert(r.begin() + long(IndexOf(r, 2007)), Record{8000, Bytes{1, 2}});
         },
         4, 4},
        {"missing end record", [](auto& r) { r.pop_back(); }, 2, 4},
        {"end record of the other form", [](auto& r) { r.back().tag = 1003; }, 39, -1},
    };
    for (const auto& c : cases) {
        auto records = base;
        c.edit(records);
        ReadBack back;
        const int rc = Read(sketchtest::Join(records), 1, 2, &back.sketch);
        EXPECT_EQ(rc, c.rc) << c.name;
        EXPECT_EQ(back.sketch ? ObjectCount(back.sketch) : -1, c.objects) << c.name;
        if (back.sketch) {
            SketchRecord* previous = nullptr;
            SketchSetCurrent(back.sketch, &previous);
            EXPECT_EQ(SketchCheckInvariants(), "") << c.name;
            SketchSetCurrent(previous, nullptr);
        }
        EXPECT_EQ(OpenStreams(), 0) << c.name;
    }
}

TEST_F(SketchStreamRead, SelectionOnlyAfterTheObjectsAndFrameFlag) {
    auto records = Records(SmallPage());
    // A 9006 marker clears the object's frame flag.
    records.insert(records.begin() + long(IndexOf(records, 2007, 1)), Record{9006, {}});
    ReadBack back;
    ASSERT_EQ(Read(sketchtest::Join(records), 1, 2, &back.sketch), 0);
    GObj* first = back.sketch->firstObject;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->selectable, 1);
    EXPECT_EQ(first->listNext->selectable, 0);
    EXPECT_EQ(back.sketch->selection, first);
    // Before the objects the selection names nothing yet: skipped with 4.
    const Record selection = records[IndexOf(records, 9000)];
    records.erase(records.begin() + long(IndexOf(records, 9000)));
    records.insert(records.begin() + 1, selection);
    ReadBack early;
    ASSERT_EQ(Read(sketchtest::Join(records), 1, 2, &early.sketch), 4);
    EXPECT_EQ(early.sketch->selection, nullptr);
}

TEST_F(SketchStreamRead, FadingAndLayerKeysAreHeldToTheirRange) {
    auto records = Records(SmallPage());
    StoreLe(records[0].body.data() + 20, uint16_t(30000), 2);
    StoreLe(records[IndexOf(records, 2000, 0)].body.data() + 20, 0x7FFFFFFFu, 4);
    ReadBack back;
    EXPECT_EQ(Read(sketchtest::Join(records), 1, 2, &back.sketch), 4);
    ASSERT_NE(back.sketch, nullptr);
    // The settings block read later overrides the header's fading; without it the header's holds.
    EXPECT_LE(back.sketch->settings.traceFading, 16);
    EXPECT_EQ(back.sketch->firstObject->layerKey, kGObjLayerKeyUnplaced);
    auto bare = records;
    bare.erase(std::remove_if(bare.begin(), bare.end(),
                              [](const Record& r) { return r.tag >= 10001 && r.tag <= 19999; }),
               bare.end());
    ReadBack back2;
    Read(sketchtest::Join(bare), 1, 2, &back2.sketch);
    ASSERT_NE(back2.sketch, nullptr);
    EXPECT_EQ(back2.sketch->settings.traceFading, 16);
}

TEST_F(SketchStreamRead, ClipToolGivens) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(5, 0);
    Build(kRowSegment, {a, b});
    int rc = -1;
    const Bytes clip = Write(sketch.get(), 0, 2, &rc);
    ASSERT_EQ(rc, 0);
    auto records = Records(clip);
    const size_t g = IndexOf(records, 1204);
    const struct {
        Bytes body;
        int rc;
        int givens;
    } cases[] = {
        {U32s({0}), 0, 0},             // plain clip data: no tool
        {U32s({2, 1, 2}), 0, 2},       // the tool's givens are its free objects
        {U32s({1, 1}), 39, -1},        // fewer givens than free objects
        {U32s({2, 1}), 39, -1},        // a short body
        {U32s({2, 1, 2, 3}), 39, -1},  // a long body
        {U32s({2, 1, 3}), 0, 2},       // any read object may be a given
        {U32s({2, 1, 9}), 39, -1},     // a number naming no read object
    };
    for (const auto& c : cases) {
        records[g].body = c.body;
        ReadBack back;
        EXPECT_EQ(Read(sketchtest::Join(records), 0, 2, &back.sketch), c.rc)
            << testing::PrintToString(c.body);
        EXPECT_EQ(back.sketch ? back.sketch->toolEntryCount : -1, c.givens);
    }
}

TEST_F(SketchStreamRead, SniffCreatorKeepsThePosition) {
    const struct {
        const char* creator;
        int encoding;
    } cases[] = {{"DVN5_M_x", 2},
                 {"DVN5_W_x", 3},
                 {"DVN5_w_1014N/Dec 17 2010", 0},
                 {"", 0},  // a creator record with no bytes at all
                 {nullptr, 0}};
    for (const auto& c : cases) {
        Bytes body;
        if (c.creator && *c.creator) body.assign(c.creator, c.creator + std::strlen(c.creator) + 1);
        // The creator record is the first the sniff reads, so an empty one comes before any
        // chunk body was read from the stream.
        const Bytes data =
            Concat({Chunk(1000, Bytes(36, 0)), c.creator ? Chunk(9004, body) : Bytes{},
                    Chunk(9008, U32s({96})), Chunk(1001, {})});
        StreamHandle h = OpenOver(data);
        ASSERT_EQ(StreamSeek(h, 44, 0), 0);
        DocFormatDescriptor desc = {1, 0, 4, 5};
        EXPECT_EQ(SketchFileSniffCreator(h, &desc), 0);
        EXPECT_EQ(desc.encoding, c.encoding) << (c.creator ? c.creator : "none");
        uint32_t at = 0;
        StreamTell(h, &at);
        EXPECT_EQ(at, 44u);
        StreamRelease(h);
    }
}

TEST_F(SketchStreamRead, ANestedReadKeepsEachReadersState) {
    // A label counter reader that reads another whole stream while the outer read runs.
    static Bytes inner;
    static int innerRc;
    static int innerObjects;
    inner = SmallPage();
    innerRc = -1;
    TextServices services = *TextServicesDefault();
    services.LabelCounterPickle = [](PickleContext* ctx) {
        if (ctx->pass == kPicklePassTransfer && ctx->source.kind == kPickleSideRecord &&
            ctx->destination.selector == 3 && innerRc == -1) {
            ReadBack back;
            innerRc = -2;
            innerRc = Read(inner, 1, 2, &back.sketch);
            innerObjects = back.sketch ? ObjectCount(back.sketch) : -1;
        }
        return TextServicesDefault()->LabelCounterPickle(ctx);
    };
    const TextServices* previous = TextServicesInstall(&services);
    ReadBack outer;
    const Bytes page = SmallPage();
    const int rc = Read(page, 1, 2, &outer.sketch);
    TextServicesInstall(previous);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(innerRc, 0);
    EXPECT_EQ(innerObjects, 4);
    ASSERT_NE(outer.sketch, nullptr);
    EXPECT_EQ(ObjectCount(outer.sketch), 4);
}

// A toy class on the point row: a 4-byte stored record holding a word of the test's own per
// object, and a save hook that records its phases and leaves out points traced 7.
std::map<const GObj*, int16_t> toyWords;
int16_t& toyWord(const GObj* obj) {
    return toyWords[obj];
}
std::vector<std::pair<int, int>> toyPhases;  // (toy word, phase)

int ToyHook(GObj* obj, int phase, const DocFormatDescriptor*, StreamHandle, int32_t* state) {
    if (phase == 0)
        *state = 5;
    else if (*state != 5)
        return 39;  // the state word is kept across the calls
    toyPhases.push_back({toyWord(obj), phase});
    return phase == 0 && obj->traced == 7 ? 13 : 0;
}

int ToyRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = 4;
        return 0;
    }
    int32_t value = 0;
    if (src.kind == kPickleSideObject) {
        value = toyWord(src.obj);
    } else {
        if (src.size < 4) return 39;
        value = int32_t(LoadLe(src.cursor, 4));
    }
    if (dst.kind == kPickleSideObject)
        toyWord(dst.obj) = int16_t(value);
    else
        StoreLe(dst.cursor, uint32_t(value), 4);
    return 0;
}

TEST_F(SketchStreamWrite, AToyClassRecordAndSaveHook) {
    gobjtest::ClassTableGuard rows;
    rows[1].saveHook = ToyHook;
    rows[1].storedRecord = ToyRecord;
    ScopedSketch sketch;
    GObj* p = FreePoint(1, 2);
    GObj* q = FreePoint(3, 4);
    toyWord(p) = 11;
    toyWord(q) = 22;
    q->traced = 7;
    Build(kRowSegment, {p, q});
    toyPhases.clear();
    int rc = -1;
    const Bytes out = Write(sketch.get(), 1, 2, &rc);
    EXPECT_EQ(rc, 13);
    // The left-out point's hook ends with phase 2; the segment, a point neither, has no hook.
    EXPECT_EQ(toyPhases, (std::vector<std::pair<int, int>>{{11, 0}, {11, 1}, {22, 0}, {22, 2}}));
    EXPECT_EQ(HeaderCount(out), 1u);
    int toyRecords = 0;
    for (const Record& r : Records(out))
        if (r.tag == 2301) {
            ++toyRecords;
            EXPECT_EQ(r.body, U32s({11}));
        }
    EXPECT_EQ(toyRecords, 1) << "the rewound point left no record behind";
    {
        ReadBack back;
        ASSERT_EQ(Read(out, 1, 2, &back.sketch), 0);
        ASSERT_EQ(ObjectCount(back.sketch), 1);
        EXPECT_EQ(toyWord(back.sketch->firstObject), 11);
    }
    // A class record of another class drops its object.
    auto records = Records(out);
    records[IndexOf(records, 2301)].tag = 2303;
    ReadBack back;
    EXPECT_EQ(Read(sketchtest::Join(records), 1, 2, &back.sketch), 12);
    ASSERT_NE(back.sketch, nullptr);
    EXPECT_EQ(ObjectCount(back.sketch), 0);
}

TEST_F(SketchStreamRead, ParentsMustFitTheConstruction) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    Build(kRowCircle, {a, b});
    Build(kRowMidpoint, {seg});
    int rc = -1;
    auto records = Records(Write(sketch.get(), 1, 2, &rc));
    ASSERT_EQ(rc, 0);
    // The midpoint of the circle (object 4) instead of the segment.
    records[IndexOf(records, 2002, 2)].body = U32s({1, 4});
    ReadBack back;
    EXPECT_EQ(Read(sketchtest::Join(records), 1, 2, &back.sketch), 12);
    ASSERT_NE(back.sketch, nullptr);
    EXPECT_EQ(ObjectCount(back.sketch), 4);
}

// A parent list that passes a repeating template but is shorter than the construction reads
// drops the object and its dependants; the page keeps the rest and recomputes.
TEST_F(SketchStreamRead, AParentListShorterThanTheConstructionReadsIsDropped) {
    struct Case {
        const char* name;
        int row;
        Bytes parents;  // the object's parent record, read back in its place
    };
    const Case cases[] = {
        {"bisector of two points", kRowBisector, U32s({2, 1, 2})},
        {"segment of one point", kRowSegment, U32s({1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        GObj* a = FreePoint(0, 0);
        GObj* b = FreePoint(40, 10);
        GObj* d = FreePoint(0, 30);
        GObj* made =
            c.row == kRowBisector ? Build(kRowBisector, {a, b, d}) : Build(kRowSegment, {a, b});
        Build(kRowPointOnPath, {made}, {0.5});
        int rc = -1;
        auto records = Records(Write(sketch.get(), 1, 2, &rc));
        ASSERT_EQ(rc, 0);
        records[IndexOf(records, 2002)].body = c.parents;
        ReadBack back;
        EXPECT_EQ(Read(sketchtest::Join(records), 1, 2, &back.sketch), 12);
        ASSERT_NE(back.sketch, nullptr);
        EXPECT_EQ(ObjectCount(back.sketch), 3);
    }
}

// A measurement reads as many points as its kind computes from: an angle three, a distance two.
// A stored one whose list passes the template of repeated points but is shorter is dropped, not
// computed from parents it does not have.
TEST_F(SketchStreamRead, AMeasurementWithFewerPointsThanItsKindReadsIsDropped) {
    const auto rowOf = [](MeasureComputeFn kind) {
        for (int row = 0; row < kConstraintCount; ++row) {
            const int k = ConstraintTable[row].measureKind;
            if (ConstraintTable[row].parentTemplate ==
                    ConstraintTable[kRowSegment].parentTemplate &&
                k < kMeasureKindCount && MeasureKindTable[k].compute == kind)
                return row;
        }
        return -1;
    };
    const int angle = rowOf(MeasureAngle), distance = rowOf(MeasureDistance);
    ASSERT_GE(angle, 0);
    ASSERT_GE(distance, 0);
    struct Case {
        const char* name;
        int row;
        Bytes parents;  // the measurement's parent record, read back in its place
    };
    const Case cases[] = {
        {"angle of one point", angle, U32s({1, 1})},
        {"angle of two points", angle, U32s({2, 1, 2})},
        {"distance of one point", distance, U32s({1, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        GObj* a = FreePoint(0, 0);
        GObj* b = FreePoint(40, 10);
        GObj* d = FreePoint(0, 30);
        if (c.row == angle)
            Build(angle, {a, b, d});
        else
            Build(distance, {a, b});
        int rc = -1;
        auto records = Records(Write(sketch.get(), 1, 2, &rc));
        ASSERT_EQ(rc, 0);
        records[IndexOf(records, 2002)].body = c.parents;
        ReadBack back;
        EXPECT_EQ(Read(sketchtest::Join(records), 1, 2, &back.sketch), 12);
        ASSERT_NE(back.sketch, nullptr);
        EXPECT_EQ(ObjectCount(back.sketch), 3) << "the points only";
    }
}

// --- Round trips ---

using PageBuilder = std::function<void()>;

struct Row {
    const char* name;
    PageBuilder build;
    const char* pending;  // null: round-trips; else what is not built yet
    int readRc = 0;       // what reading the saved page answers
    // Text-bearing objects: their class record holds the text's style, which the older types
    // reduce with the object's style, and a read page lists the applied style once more, so
    // its saves settle from the second on.
    bool textStyle = false;
    // Compared as a document page only: a merged text read from a clip is not centred on its point
    // until the view that takes the clip lays it out.
    bool pageOnly = false;
};

GObj* Seg() {
    return Build(kRowSegment, {FreePoint(0, 0), FreePoint(40, 10)});
}
GObj* Circle() {
    return Build(kRowCircle, {FreePoint(0, 0), FreePoint(30, 0)});
}

// A caption of the text tool reading "Kut", with the page's caption style, laid out.
GObj* Caption() {
    TextServicesGuard noEdit(NoEditTextServices());
    GObj* caption = CaptionNewAtPointBody(30, 30, 100, 0);
    EXPECT_NE(caption, nullptr);
    if (!caption) return nullptr;
    auto* t = reinterpret_cast<TextObject*>(caption);
    MfsTreeFree(t->tree);
    t->tree = MfsNewTextNodeW(nullptr, u"Kut", 3);
    caption->textStyle = CurrentSketch->settings.textStyles[1];
    t->style = caption->textStyle;
    ObjClassTextDispatch(caption);
    return caption;
}

// A free object of a class, its genus the first construction row's of that class.
void FreeOf(int objClass) {
    for (int row = 0; row < kConstraintCount; ++row)
        if (ConstraintTable[row].objClass == objClass) {
            gobjtest::FreeOfClass(objClass, ConstraintTable[row].genus);
            return;
        }
    ADD_FAILURE() << "no row of class " << objClass;
}

std::vector<Row> Rows() {
    return {
        {"free point", [] { FreePoint(3, 4); }, nullptr},
        {"point on segment", [] { Build(kRowPointOnPath, {Seg()}, {0.25}); }, nullptr},
        {"point on circle",
         [] {
             Build(kRowPointOnPath, {Circle()}, {0.0, 1.0});
         },
         nullptr},
        {"point on line",
         [] {
             Build(kRowPointOnPath, {Build(kRowLine, {FreePoint(0, 0), FreePoint(1, 2)})}, {0.5});
         },
         nullptr},
        {"midpoint", [] { Build(kRowMidpoint, {Seg()}); }, nullptr},
        {"unit points",
         [] {
             GObj* o = FreePoint(0, 0);
             GObj* ux = Build(kRowUnitX, {o}, {50});
             Build(kRowUnitAlt, {ux});
         },
         nullptr},
        {"straights",
         [] {
             GObj* a = FreePoint(0, 0);
             GObj* b = FreePoint(10, 5);
             Build(kRowSegment, {a, b});
             Build(kRowLine, {a, b});
             Build(kRowRay, {a, b});
         },
         nullptr},
        {"perpendicular and intersection",
         [] {
             GObj* s = Seg();
             GObj* p = Build(kRowPerpendicular, {FreePoint(5, 30), s});
             Build(kRowStraightMeet, {p, s});
         },
         nullptr},
        {"parallel",
         [] {
             Build(6, {FreePoint(5, 30), Seg()});
         },
         nullptr},
        {"circle", [] { Circle(); }, nullptr},
        {"interior", [] { Build(10, {Circle()}); }, nullptr},
        {"polygon",
         [] {
             Build(8, {FreePoint(0, 0), FreePoint(10, 0), FreePoint(10, 10), FreePoint(0, 10)});
         },
         nullptr},
        {"arcs",
         [] {
             GObj* arc = Build(93, {FreePoint(0, 0), FreePoint(10, 10), FreePoint(20, 0)});
             Build(94, {arc});
             Build(95, {arc});
         },
         nullptr},
        {"a page longer than the reader's first table",
         [] {
             GObj* p = FreePoint(0, 0);
             for (int i = 1; i <= 40; ++i)
                 p = Build(kRowMidpoint, {Build(kRowSegment, {p, FreePoint(i, 2 * i)})});
         },
         nullptr},
        // A placed caption is defined; its text has the object's style, as applying a style
        // leaves it, and is laid out, as a read page lays it out.
        {"text (class 0)",
         [] {
             FreeOf(0);
             GObj* t = CurrentSketch->lastObject;
             t->defined = 1;
             t->textStyle = CurrentSketch->settings.textStyles[1];
             reinterpret_cast<TextObject*>(t)->style = t->textStyle;
             ObjClassTextDispatch(t);
         },
         nullptr, 0, true},
        // Captions and merged texts: CaptionRoundTrip below.
        // A plot of a function in a coordinate system. Its function is a text-bearing
        // calculation: its caption has the page's style, as applying a style leaves it, and the
        // read page lists that style once more, so the saves settle from the second on, as for
        // the text rows.
        {"function plot (class 6)",
         [] {
             GObj* f = calctest::MakeFunction("x*x", {});
             ASSERT_NE(f, nullptr);
             f->textStyle = CurrentSketch->settings.textStyles[2];
             reinterpret_cast<TextObject*>(f)->style = f->textStyle;
             GObj* plot = plottest::MakePlot(
                 {f}, GraphCreateAxesObjectsImpl(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0), -2, 2, 41);
             ASSERT_NE(plot, nullptr);
             SketchRecomputeAll(0);
         },
         nullptr, 0, true},
        // The locus of the midpoint of a fixed point and a point running on a circle.
        {"point locus (class 6)",
         [] {
             GObj* circle = Circle();
             GObj* driver = Build(kRowPointOnPath, {circle}, {0.0, 1.0});
             GObj* chord = Build(kRowSegment, {FreePoint(60, 0), driver});
             GObj* traced = Build(kRowMidpoint, {chord});
             uint16_t status = 0;
             GObj* locus =
                 GObjCreate(42, 0, gobjtest::Parents({traced, circle, driver, chord, traced}),
                            nullptr, 0, 1, 0, &status);
             ASSERT_NE(locus, nullptr);
             GObjRecompute(locus, nullptr, 0);
             ASSERT_TRUE(locus->defined);
         },
         nullptr},
        // The older forms store no caption mode (they read 0), so the page's measurement uses 0.
        {"measurement (class 7)",
         [] {
             GObj* m = Build(44, {FreePoint(1, 1), FreePoint(4, 5)});
             reinterpret_cast<MeasureObject*>(m)->part.num.captionMode = 0;
             m->textStyle = CurrentSketch->settings.textStyles[2];
             reinterpret_cast<TextObject*>(m)->style = m->textStyle;
         },
         nullptr, 0, true},
        // The marked coordinate system of slot 24 travels with the page. A system is made over
        // its axes, as the program makes it: the file holds no origin or units of its own. The
        // axes' labels are texts, whose saves settle from the second on.
        {"coordinate system (class 8)",
         [] {
             ASSERT_NE(GraphCreateAxesObjectsImpl(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0), nullptr);
         },
         nullptr, 0, true},
        {"axis (class 9)",
         [] {
             GObj* axis = gobjtest::FreeOfClass(kClassAxis, 33);
             axis->defined = 1;
         },
         nullptr},
        {"button (class 10)", [] { FreeOf(10); }, nullptr, 0, true},
        // A calculation (form 4): the older forms store only its form and tokens. Its caption,
        // empty until it is computed, is laid out, as a read page lays it out.
        {"calculation (class 11)",
         [] {
             FreeOf(11);
             CurrentSketch->lastObject->defined = 1;
             reinterpret_cast<CalcObject*>(CurrentSketch->lastObject)->form = kCalcFormCalculation;
             GObj* c = CurrentSketch->lastObject;
             c->textStyle = CurrentSketch->settings.textStyles[2];
             reinterpret_cast<TextObject*>(c)->style = c->textStyle;
             // Placed as a calculation and computed, as a read page's objects are: its caption
             // is laid out.
             MeasurePlace(c, nullptr);
             GObjRecompute(c, nullptr, 0);
         },
         nullptr, 0, true},
        // Free objects of the constructed classes stand defined, as computing them leaves them.
        {"iteration (class 14)",
         [] {
             FreeOf(14);
             CurrentSketch->lastObject->defined = 1;
         },
         nullptr},
        {"iterated image (class 15)",
         [] {
             FreeOf(15);
             CurrentSketch->lastObject->defined = 1;
         },
         nullptr},
        {"picture (class 16)", [] { FreeOf(16); }, "pictures are not built"},
        {"table (class 17)",
         [] {
             FreeOf(17);
             CurrentSketch->lastObject->defined = 1;
         },
         nullptr},
        {"angle mark (class 18)",
         [] {
             FreeOf(18);
             CurrentSketch->lastObject->defined = 1;
         },
         nullptr},
        {"segment mark (class 19)",
         [] {
             FreeOf(19);
             GObj* m = CurrentSketch->lastObject;
             m->defined = 1;
             auto* mark = reinterpret_cast<SegmentMark*>(m);
             mark->position = 0.25;
             mark->ticks = 3;
             mark->style = 2;
             mark->flip = 0;
         },
         nullptr},
    };
}

// ---- CaptionRoundTrip: captions with every kind of markup, saved and read back in the current
// type as a document page and as clip data: the same markup and the same pixels.

class CaptionRoundTrip : public SketchStreamTest {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        SketchStreamTest::SetUp();
        ASSERT_TRUE(GfxStartup());
        ASSERT_TRUE(plattest::BuildTestFontTable());
        ASSERT_EQ(DocCreate(&doc_, nullptr), 0);
        doc_->windowWidth = 640;
        doc_->windowHeight = 430;
    }
    void TearDown() override {
        DocFree(doc_);
        plattest::FreeTestFontTable();
        DrawPortStacksFree();
        GfxShutdown();
        SketchStreamTest::TearDown();
        fonts_.reset();
    }

    // The sketch the caption tests draw on: the fixture's document, test font 1 in every text
    // style, a fixed window.
    void PrepareSketch(SketchRecord* sketch) {
        sketch->doc = doc_;
        for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
        sketch->window = {-40, -30, 600, 400};
    }
    // The sketch written as a document and as clip data (computed as pasted), each read back:
    // check gets the read-back text of the construction row with its page current, which is put
    // back afterwards whatever check asserts.
    template <class Check>
    void EachReadBack(SketchRecord* sketch, int constraint, Check check) {
        for (int form : {1, 0}) {
            SCOPED_TRACE(form == 1 ? "document" : "clip");
            ReadBack back;
            int rc = -1;
            const Bytes out = Write(sketch, form, 2, &rc);
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(Read(out, form, 2, &back.sketch, doc_), 0);
            ASSERT_NE(back.sketch, nullptr);
            if (form == 0) ComputeAsPasted(back.sketch);
            SketchRecord* previous = nullptr;
            SketchSetCurrent(back.sketch, &previous);
            GObj* again = TextOf(back.sketch, constraint);
            EXPECT_NE(again, nullptr);
            if (again) check(again);
            SketchSetCurrent(previous, nullptr);
        }
    }

    // The caption's tree drawn in its own style on a white canvas at a fixed origin.
    static std::vector<COLORREF> Pixels(GObj* caption) {
        auto* t = reinterpret_cast<TextObject*>(caption);
        CanvasPort canvas(420, 160);
        MfsRenderContext rc{&canvas.port, t->style, 0, 0, 1.0f};
        MfsMarkTreeDirty(t->tree);
        MfsLayout(&rc, t->tree);
        rc.x = 10;
        rc.baseline = int16_t(20 + t->tree->top);
        MfsDraw(&rc, t->tree, nullptr);
        return plattest::RgbPixels(canvas.View());
    }
    // The caption's tree written as markup.
    static std::u16string Markup(GObj* caption) {
        MfsNode* tree = reinterpret_cast<TextObject*>(caption)->tree;
        const size_t n = MfsWriteTemplate(tree, nullptr, 0, nullptr);
        std::u16string out(n, u'\0');
        EXPECT_EQ(MfsWriteTemplate(tree, out.data(), n, nullptr), n);
        return out;
    }
    // The caption the build made in a page read back: the last object of the text class with
    // the construction row of the one written (a merged text keeps the caption it was made from).
    static GObj* TextOf(SketchRecord* sketch, int constraint) {
        GObj* found = nullptr;
        for (GObj* o = sketch->firstObject; o; o = o->listNext)
            if (o->objClass == kClassText && o->constraint == constraint) found = o;
        return found;
    }

    DocRecord* doc_ = nullptr;

  private:
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};

// A caption placed by the text tool holding markup, with the page's caption style, laid out.
GObj* CaptionOf(const char16_t* markup) {
    GObj* caption = Caption();
    if (!caption) return nullptr;
    auto* t = reinterpret_cast<TextObject*>(caption);
    MfsTreeFree(t->tree);
    const std::u16string text(markup);
    t->tree = nullptr;
    EXPECT_LT(MfsParseTemplate(nullptr, &t->tree, text.data(), text.size()), 2)
        << "unreadable markup";
    ObjClassTextDispatch(caption);
    return caption;
}

TEST_F(CaptionRoundTrip, EveryKindOfMarkupKeepsItsMarkupAndItsPixels) {
    const struct {
        const char* name;
        std::function<GObj*()> build;
    } cases[] = {
        {"Croatian letters", [] { return CaptionOf(u"<T'Čačkalica: čćžšđ ČĆŽŠĐ'>"); }},
        {"a bold alpha", [] { return CaptionOf(u"<H<T'kut '><SW2<T'α'>><T' = 30°'>>"); }},
        {"x to the 23", [] { return CaptionOf(u"<H<+<T'x'><T'23'>><T' + 1'>>"); }},
        {"a fraction", [] { return CaptionOf(u"<H<T'p = '></<T'1'><T'2'>>>"); }},
        {"a radical", [] { return CaptionOf(u"<H<T'd = '><R<T'2'>>>"); }},
        {"astral letters", [] { return CaptionOf(u"<T'𝐀 i 😀'>"); }},
        {"a symbol", [] { return CaptionOf(u"<H<!D0><T'ABC'>>"); }},
        {"over-marks",
         [] { return CaptionOf(u"<H<SO2<T'AB'>><T' '><SO3<T'CD'>><T' '><SO4<T'EF'>>>"); }},
        {"style spans",
         [] {
             return CaptionOf(
                 u"<H<SW2<T'debelo '>><SS2<T'koso '>><SU2<T'podcrtano '>><SR256G1L1<T'crveno'>>>");
         }},
        {"a dynamic reference",
         [] {
             GObj* length = Build(44, {FreePoint(10, 10), FreePoint(70, 90)});
             GObj* caption = CaptionOf(u"<T'x'>");
             if (!caption || !length) return static_cast<GObj*>(nullptr);
             CaptionRefEdit edit = CaptionEditToReference(caption, u"Udaljenost: ", length, 0);
             EXPECT_EQ(edit.result, 1);
             EXPECT_EQ(caption->constraint, kRowDynamicText);
             return caption;
         }},
        {"a text merged with a point",
         [] {
             GObj* merged =
                 CaptionNewFromPair(CaptionOf(u"<H<T'T'><-<T'1'><T'2'>>>"), FreePoint(120, 80));
             if (!merged) return static_cast<GObj*>(nullptr);
             EXPECT_EQ(merged->constraint, kRowMergedText);
             merged->textStyle = CurrentSketch->settings.textStyles[1];
             reinterpret_cast<TextObject*>(merged)->style = merged->textStyle;
             ObjClassTextDispatch(merged);
             return merged;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        PrepareSketch(sketch.get());
        GObj* caption = c.build();
        ASSERT_NE(caption, nullptr);
        const std::u16string markup = Markup(caption);
        const std::vector<COLORREF> pixels = Pixels(caption);
        ASSERT_GT(std::count_if(pixels.begin(), pixels.end(),
                                [](COLORREF p) { return p != RGB(255, 255, 255); }),
                  20)
            << "the caption draws";
        EachReadBack(sketch.get(), caption->constraint, [&](GObj* again) {
            EXPECT_EQ(Markup(again), markup);
            EXPECT_TRUE(Pixels(again) == pixels) << "the pixels differ";
        });
    }
}

// ---- CaptionMergeLayout: a text merged from a caption drawn as a frame (a wrap width) is laid
// out when it is made as it is when its page is read back, as a document and as pasted clip data.

class CaptionMergeLayout : public CaptionRoundTrip {};

TEST_F(CaptionMergeLayout, AFramedCaptionMergedWithAPointReadsBackAsMade) {
    ScopedSketch sketch;
    PrepareSketch(sketch.get());
    GObj* caption = CaptionOf(u"<T'Kut'>");
    ASSERT_NE(caption, nullptr);
    auto* t = reinterpret_cast<TextObject*>(caption);
    ASSERT_EQ(MfsSetWrapWidth(&t->tree, 146, 1), 1);
    ObjClassTextDispatch(caption);
    GObj* merged = CaptionNewFromPair(caption, FreePoint(200, 150));
    ASSERT_NE(merged, nullptr);
    const Rect16 made = merged->bounds;
    const std::u16string markup = Markup(merged);
    ASSERT_GT(made.right - made.left, 0);
    EXPECT_NEAR((made.left + made.right) / 2.0, 200, 1);
    EXPECT_NEAR((made.top + made.bottom) / 2.0, 150, 1);
    EachReadBack(sketch.get(), kRowMergedText, [&](GObj* again) {
        // Laid out as the view lays out what it shows, then placed on its point.
        ObjClassTextDispatch(again);
        GObjRecompute(again, nullptr, 0);
        EXPECT_EQ(Markup(again), markup);
        EXPECT_EQ(again->bounds.right - again->bounds.left, made.right - made.left);
        EXPECT_EQ(again->bounds.bottom - again->bounds.top, made.bottom - made.top);
        EXPECT_NEAR((again->bounds.left + again->bounds.right) / 2.0, 200, 1);
    });
}

// A merged text whose box runs past the coordinate limit stays centred on its point: its size is
// the laid-out text's, not the cut box's, so recomputes and saves leave it where it is.
TEST_F(CaptionMergeLayout, ABoxCutAtTheCoordinateLimitStaysCentredOnItsPoint) {
    ScopedSketch sketch;
    PrepareSketch(sketch.get());
    GObj* caption = CaptionOf((u"<T'" + std::u16string(600, u'W') + u"'>").c_str());
    ASSERT_NE(caption, nullptr);
    ObjClassTextDispatch(caption);
    GObj* point = FreePoint(0, 150);
    GObj* merged = CaptionNewFromPair(caption, point);
    ASSERT_NE(merged, nullptr);
    const int width = merged->bounds.right - merged->bounds.left;
    ASSERT_GT(width, 2 * (32767 - 30000)) << "the box must reach past the limit";
    PointObjSetValue(point, 30000, 150, 1, nullptr, 0);
    for (int round = 0; round < 3; ++round) {
        GObjRecompute(merged, nullptr, 0);
        EXPECT_NEAR(merged->bounds.left, 30000 - width / 2, 1) << "recompute " << round;
        EXPECT_EQ(merged->bounds.right, 32767);
    }
    EachReadBack(sketch.get(), kRowMergedText, [&](GObj* again) {
        ObjClassTextDispatch(again);
        GObjRecompute(again, nullptr, 0);
        EXPECT_NEAR(again->bounds.left, 30000 - width / 2, 1);
    });
}

TEST_F(SketchRoundTrip, EveryConstructionFamilyAndClass) {
    // Plots and loci take their sample counts from the preferences.
    plottest::PrefsScope prefs;
    // The window's size is the document's: the current format stores only its corner.
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    doc->windowWidth = 640;
    doc->windowHeight = 430;
    for (const Row& row : Rows()) {
        ScopedSketch sketch;
        sketch->doc = doc;
        // Styles name a font of the table, as preferences do (a style without one reads back as
        // the first font).
        for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
        sketch->sketchId = 12;
        sketch->snapPoints = 1;
        sketch->window = {-40, -30, 600, 400};
        ASSERT_EQ(SketchSetTitle(u"Stranica č", sketch.get()), 0);
        row.build();
        const int before = ObjectCount(sketch.get());
        if (sketch->firstObject) {
            SelAddObject(sketch->lastObject);
            SelAddObject(sketch->firstObject);
        }
        const std::string dump = SketchDumpText(sketch.get());
        for (int form : {1, 0}) {
            int rc = -1;
            Bytes out = Write(sketch.get(), form, 2, &rc);
            ReadBack back;
            const int readRc = Read(out, form, 2, &back.sketch, doc);
            ASSERT_NE(back.sketch, nullptr) << row.name << " read " << readRc;
            if (form == 0) ComputeAsPasted(back.sketch);
            if (row.pending) {
                // Completing the class flips this row to a round trip.
                EXPECT_EQ(rc, 13) << row.name << " now stores: make it a round-trip row (it was "
                                  << "pending because " << row.pending << ")";
                EXPECT_LT(ObjectCount(back.sketch), before) << row.name;
                continue;
            }
            EXPECT_EQ(rc, 0) << row.name;
            EXPECT_EQ(readRc, row.readRc) << row.name;
            EXPECT_EQ(ObjectCount(back.sketch), before) << row.name;
            if (form == 0 && row.pageOnly) continue;
            const std::string again = SketchDumpText(back.sketch);
            if (form == 1)
                EXPECT_EQ(again, dump) << row.name;
            else
                EXPECT_EQ(ObjectLines(again), ObjectLines(dump)) << row.name;
            int rc2 = -1;
            Bytes second = Write(back.sketch, form, 2, &rc2);
            if (row.textStyle) {
                ReadBack settled;
                ASSERT_EQ(Read(second, form, 2, &settled.sketch, doc), 0) << row.name;
                if (form == 0) ComputeAsPasted(settled.sketch);
                out = second;
                second = Write(settled.sketch, form, 2, &rc2);
            }
            EXPECT_EQ(Records(second).size(), Records(out).size()) << row.name;
            for (size_t i = 0; i < std::min(Records(second).size(), Records(out).size()); ++i) {
                EXPECT_EQ(Records(second)[i].tag, Records(out)[i].tag) << row.name << " " << i;
                EXPECT_EQ(Records(second)[i].body, Records(out)[i].body)
                    << row.name << " record " << i << " tag " << Records(out)[i].tag;
            }
            EXPECT_EQ(second, out) << row.name << " form " << form;
            EXPECT_EQ(rc2, 0);
        }
        // The older types keep constructions, parents, values and state; the header reductions
        // (style, colour, opacity, order) are theirs.
        for (int type : {0, 1}) {
            if (row.pending) break;
            int rc = -1;
            const Bytes out = Write(sketch.get(), 1, type, &rc);
            ReadBack back;
            const int readRc = Read(out, 1, type, &back.sketch, doc);
            ASSERT_NE(back.sketch, nullptr) << row.name;
            if (rc == 13) continue;  // not in that format
            EXPECT_LT(readRc, 12) << row.name << " type " << type;
            // A text-bearing object's class record holds the style the older types reduce: each
            // line is kept up to its record.
            auto kept = [&](const std::string& d) {
                const std::string lines = KeptByEveryType(ObjectLines(d));
                if (!row.textStyle) return lines;
                std::string k;
                for (size_t at = 0; at < lines.size();) {
                    const size_t end = lines.find('\n', at);
                    const std::string line = lines.substr(at, end - at);
                    k += line.substr(0, line.find(" record")) + "\n";
                    at = end + 1;
                }
                return k;
            };
            EXPECT_EQ(kept(SketchDumpText(back.sketch)), kept(dump))
                << row.name << " type " << type;
        }
        sketch->doc = nullptr;
    }
    DocFree(doc);
}

TEST_F(SketchRoundTrip, OutOfMemoryAtEveryAllocation) {
    ScopedSketch sketch;
    for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
    GObj* on = Build(kRowPointOnPath, {Seg()}, {0.25});
    SelAddObject(on);
    // A shown label is laid out and placed by the read.
    GObj* labelled = FreePoint(5, 5);
    ASSERT_EQ(LabelSetTextUser(labelled, u"Točka", 0), 0);
    LabelShow(labelled, 1, nullptr, 0);
    ASSERT_EQ(SketchSetTitle(u"naslov", sketch.get()), 0);
    int rc = -1;
    const Bytes good = Write(sketch.get(), 1, 2, &rc);
    ASSERT_EQ(rc, 0);
    const std::string dump = SketchDumpText(sketch.get());
    // Writing: from each allocation on, every request fails.
    for (long failFrom = 0;; ++failFrom) {
        StreamHandle h = 0;
        ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        FailingAllocator fake;
        int wrc = -1;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failFrom);
            wrc = SketchFileWrite(h, sketch.get(), 1, 0, 2, nullptr);
            StreamRelease(h);
        }
        EXPECT_TRUE(wrc == 0 || wrc == 100) << failFrom << " gives " << wrc;
        EXPECT_EQ(fake.failures() > 0, wrc == 100) << failFrom;
        EXPECT_EQ(fake.liveBlocks(), 0u) << failFrom;
        EXPECT_EQ(CurrentSketch, sketch.get());
        if (fake.failures() == 0) break;
    }
    // Reading: the same, the new sketch destroyed on failure.
    for (long failFrom = 0;; ++failFrom) {
        StreamHandle h = 0;
        ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        ASSERT_EQ(StreamWrite(uint32_t(good.size()), good.data(), h), 0);
        ASSERT_EQ(StreamSeek(h, 0, 0), 0);
        DocFormatDescriptor desc;
        DocFormatDescriptorFill(&desc, 1, 2);
        FailingAllocator fake;
        SketchRecord* back = nullptr;
        int rrc = -1;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failFrom);
            rrc = SketchFileRead(&desc, h, &back, nullptr, nullptr, 0, nullptr, 0);
            fake.SucceedAlways();
            StreamRelease(h);
            if (back) {
                EXPECT_EQ(SketchDumpText(back), dump);
                SketchRecord* previous = nullptr;
                SketchSetCurrent(back, &previous);
                SketchDestroy(back);
                SketchSetCurrent(previous, nullptr);
            }
        }
        EXPECT_TRUE(rrc == 0 || rrc == 100) << failFrom << " gives " << rrc;
        EXPECT_EQ(back == nullptr, rrc == 100) << failFrom;
        EXPECT_EQ(fake.liveBlocks(), 0u) << failFrom;
        EXPECT_EQ(CurrentSketch, sketch.get());
        if (rrc == 0) {
            // Every allocation of the read was reached.
            EXPECT_GT(failFrom, 5);
            break;
        }
    }
    EXPECT_EQ(SketchDumpText(sketch.get()), dump);
}

}  // namespace

namespace {

// Labels chosen beyond an automatic name, and labels whose use-label flag is set, are stored with
// their objects and read back into them; other labels are not stored.
TEST_F(SketchRoundTrip, LabelsTravelWithTheirObjects) {
    const struct {
        const char* name;
        std::function<void(GObj*)> label;
        bool shown;
        bool stored;  // a 2005 record is written
        bool styled;  // a 2008 record is written
    } cases[] = {
        {"typed, short", [](GObj* p) { ASSERT_EQ(LabelSetTextUser(p, u"A", 0), 0); }, true, true,
         true},
        {"typed, longer than the inline text",
         [](GObj* p) { ASSERT_EQ(LabelSetTextUser(p, u"Točka P₁", 0), 0); }, true, true, true},
        {"an automatic name, hidden",
         [](GObj* p) { ASSERT_EQ(LabelNeedText(kLabelAutomatic, p), 0); }, false, true, true},
        {"as created", [](GObj*) {}, false, false, false},
        // The flag of a label without a text of its own travels too; the label's style stays the
        // class's, as for any such label.
        {"as created, its use-label flag set", [](GObj* p) { p->label.reserved = 1; }, false, true,
         false},
        {"typed, its use-label flag set",
         [](GObj* p) {
             ASSERT_EQ(LabelSetTextUser(p, u"A", 0), 0);
             p->label.reserved = 1;
         },
         false, true, true},
    };
    for (const auto& c : cases) {
        ScopedSketch sketch;
        for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
        GObj* p = FreePoint(30, 40);
        c.label(p);
        p->label.offsetX = -7;
        p->label.offsetY = 12;
        if (c.shown) LabelShow(p, 1, nullptr, 0);
        const std::string dump = SketchDumpText(sketch.get());
        EXPECT_EQ(dump.find(" label ") != std::string::npos, c.stored) << c.name;
        for (int form : {1, 0}) {
            int rc = -1;
            const Bytes out = Write(sketch.get(), form, 2, &rc);
            EXPECT_EQ(rc, 0) << c.name;
            const std::vector<uint32_t> tags = Tags(out);
            EXPECT_EQ(std::count(tags.begin(), tags.end(), 2005u), c.stored ? 1 : 0) << c.name;
            // A point has no text of its own: its style is stored for the label's sake.
            EXPECT_EQ(std::count(tags.begin(), tags.end(), 2008u), c.styled ? 1 : 0) << c.name;
            ReadBack back;
            ASSERT_EQ(Read(out, form, 2, &back.sketch), 0) << c.name << " form " << form;
            if (form == 1)
                EXPECT_EQ(SketchDumpText(back.sketch), dump) << c.name;
            else
                EXPECT_EQ(ObjectLines(SketchDumpText(back.sketch)), ObjectLines(dump)) << c.name;
        }
    }
}

// A label record that the reader cannot take drops its object alone; one that is damaged stops
// the read with 39, and neither leaks the label read so far.
TEST_F(SketchStreamRead, LabelRecordsOfEveryShape) {
    ScopedSketch sketch;
    for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
    GObj* p = FreePoint(30, 40);
    ASSERT_EQ(LabelSetTextUser(p, u"Točka P", 0), 0);
    int rc = -1;
    const Bytes good = Write(sketch.get(), 1, 2, &rc);
    ASSERT_EQ(rc, 0);
    // The label record's body, found by its tag, with its level word first.
    const auto records = Records(good);
    const auto label =
        std::find_if(records.begin(), records.end(), [](const Record& r) { return r.tag == 2005; });
    ASSERT_NE(label, records.end());
    const struct {
        const char* name;
        std::function<void(Bytes&)> edit;
        int want;
    } cases[] = {
        {"unchanged", [](Bytes&) {}, 0},
        {"a level above 8", [](Bytes& b) { b[0] = 9; }, 12},
        {"cut to its first byte", [](Bytes& b) { b.resize(1); }, 39},
    };
    for (const auto& c : cases) {
        Bytes body = label->body;
        c.edit(body);
        Bytes stream;
        for (const Record& r : records) {
            const Bytes chunk = r.tag == 2005 ? Chunk(2005, body) : Chunk(r.tag, r.body);
            stream.insert(stream.end(), chunk.begin(), chunk.end());
        }
        ReadBack back;
        EXPECT_EQ(Read(stream, 1, 2, &back.sketch), c.want) << c.name;
        if (c.want < 20) {
            ASSERT_NE(back.sketch, nullptr) << c.name;
            EXPECT_EQ(ObjectCount(back.sketch), c.want == 0 ? 1 : 0) << c.name;
        } else {
            EXPECT_EQ(back.sketch, nullptr) << c.name;
        }
    }
}

// Calculations among a tool's givens show their described name, unless the caller keeps their
// layout.
TEST_F(SketchStreamRead, CalculationGivensShowTheirName) {
    ScopedSketch sketch;
    FreeOf(kClassCalc);
    GObj* calc = sketch->lastObject;
    CalcValueOf(calc)->captionMode = 1;
    int rc = -1;
    auto records = Records(Write(sketch.get(), 0, 2, &rc));
    ASSERT_EQ(rc, 0);
    records[IndexOf(records, 1204)].body = U32s({1, 1});
    for (int keep : {0, 1}) {
        ReadBack back;
        ASSERT_EQ(Read(sketchtest::Join(records), 0, 2, &back.sketch, nullptr, keep), 0);
        ASSERT_EQ(back.sketch->toolEntryCount, 1);
        EXPECT_EQ(CalcValueOf(back.sketch->firstObject)->captionMode, keep ? 1 : 3) << keep;
    }
}

// Files of the older kinds store no opacity: interiors take the preference for read interiors,
// black ones stay opaque; the current kind keeps what it stored.
// Clip data of the compatible formats (record or file kind code 4) keeps a calculation given as
// a free point of a measurement genus: it reads as a calculation with a new definition (the digit
// 0), the point's state record dropped. Other clips and document pages read such a point as a
// point no construction makes: dropped, and the rest read on, also where no end-of-object records
// mark where the dropped object ends (type 0).
TEST_F(SketchStreamRead, AClipsFreePointOfAMeasurementGenusBecomesACalculation) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    const struct {
        int form, type;
        uint16_t serial;  // given to one of the two points
        int edited;       // which point (0 first, 1 last)
        int rc;
        int madeClass;  // -1: dropped
    } cases[] = {
        {0, 2, 79, 0, 0, kClassCalc},   // number parameter
        {0, 1, 48, 0, 0, kClassCalc},   // distance measurement
        {0, 2, 33, 1, 0, kClassCalc},   // the measurement genus itself
        {0, 0, 79, 0, 12, -1},          // record kind 0, file kind 1
        {0, 0, 79, 1, 12, -1},          // the same, the last object before the givens
        {1, 0, 79, 0, 12, -1},          // a document page at record kind 1
        {1, 2, 79, 0, 12, -1},          // a document page
        {0, 2, 10, 0, 0, kClassPoint},  // a point genus
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.form << " " << c.type << " " << c.serial << " " << c.edited);
        ScopedSketch sketch;
        FreePoint(1, 2);
        FreePoint(3, 4);
        // The records after the objects read on (in a clip: the givens and the comment).
        SetComment(sketch.get(), u"c");
        int rc = -1;
        auto records = Records(Write(sketch.get(), c.form, c.type, &rc));
        ASSERT_EQ(rc, 0);
        StoreLe(records[IndexOf(records, 2000, c.edited)].body.data() + 8, c.serial, 2);
        ReadBack back;
        ASSERT_EQ(Read(sketchtest::Join(records), c.form, c.type, &back.sketch), c.rc);
        ASSERT_NE(back.sketch, nullptr);
        EXPECT_EQ(CommentLine(SketchDumpText(back.sketch)),
                  c.form == 0 ? "comment 0063" : "comment ");
        EXPECT_EQ(ObjectCount(back.sketch), c.madeClass < 0 ? 1 : 2);
        GObj* other = c.edited == 0 ? back.sketch->lastObject : back.sketch->firstObject;
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->objClass, kClassPoint);
        EXPECT_EQ(other->genus, 4);
        if (c.madeClass >= 0) {
            GObj* made = c.edited == 0 ? back.sketch->firstObject : back.sketch->lastObject;
            EXPECT_EQ(made->objClass, c.madeClass);
            EXPECT_EQ(made->constraint, kRowFree);
            if (c.madeClass == kClassCalc) {
                const CalcObject* calc = calctest::AsCalc(made);
                EXPECT_EQ(calc->form, kCalcFormCalculation);
                EXPECT_EQ(calctest::Show({calc->tokens, size_t(calc->tokenCount)}), "0");
            }
        }
        SketchRecord* previous = nullptr;
        SketchSetCurrent(back.sketch, &previous);
        EXPECT_EQ(SketchCheckInvariants(), "");
        SketchSetCurrent(previous, nullptr);
    }
}

TEST_F(SketchStreamRead, OlderFilesGiveInteriorsTheReadOpacity) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    const float savedOpacity = KernelPrefs.storedOpacity;
    KernelPrefs.storedOpacity = 0.5f;
    const struct {
        int type;
        uint32_t colour;
        float want;
    } cases[] = {
        {2, 0x0000FF, 0.25f},
        {1, 0x0000FF, 0.5f},
        {1, 0x000000, 1.0f},
    };
    for (const auto& c : cases) {
        ScopedSketch sketch;
        GObj* interior = Build(10, {Circle()});
        GObj* polygon =
            Build(8, {FreePoint(0, 0), FreePoint(10, 0), FreePoint(10, 10), FreePoint(0, 10)});
        ASSERT_TRUE(interior && polygon);
        for (GObj* o : {interior, polygon}) {
            o->colour = c.colour;
            o->opacity = 0.25f;
        }
        int rc = -1;
        const Bytes out = Write(sketch.get(), 1, c.type, &rc);
        ASSERT_EQ(rc, 0);
        ReadBack back;
        ASSERT_EQ(Read(out, 1, c.type, &back.sketch), 0);
        for (GObj* o = back.sketch->firstObject; o; o = o->listNext) {
            const bool fillable = o->objClass == kClassInterior || o->objClass == kClassPolygon;
            // Stored opacities are 16-bit fractions.
            EXPECT_NEAR(o->opacity, fillable ? c.want : 1.0f, 1.0 / 65535)
                << "type " << c.type << " class " << o->objClass;
        }
    }
    KernelPrefs.storedOpacity = savedOpacity;
}

// Older files kept an axis's tick labels in its own colour, in the default face and size.
TEST_F(SketchStreamRead, OlderAxesTakeTheirStyleFromTheirColour) {
    ScopedSketch sketch;
    GObj* axis = gobjtest::FreeOfClass(kClassAxis, 33);
    ASSERT_NE(axis, nullptr);
    axis->lineWidth = axis->lineDash = axis->pointSize = 2;  // a style every type holds
    axis->defined = 1;
    axis->colour = 0x336699;
    const MfsStyle stored = {1, 20, 2, 1, 1, 1, 1, 11, 21, 31, 0};
    axis->textStyle = stored;
    MfsStyle older = stored;
    older.red = 0x99 + 1;
    older.green = 0x66 + 1;
    older.blue = 0x33 + 1;
    DefaultFontSize(&older);
    ASSERT_NE(older.size, stored.size);
    for (int type : {1, 2}) {
        int rc = -1;
        const Bytes out = Write(sketch.get(), 1, type, &rc);
        // The compatible type reports the style it cannot hold.
        ASSERT_EQ(rc, type == 1 ? kPickleReduced : 0);
        ReadBack back;
        ASSERT_EQ(Read(out, 1, type, &back.sketch), 0);
        GObj* read = back.sketch->firstObject;
        ASSERT_NE(read, nullptr);
        const MfsStyle want = type == 2 ? stored : older;
        EXPECT_EQ(std::memcmp(&read->textStyle, &want, sizeof want), 0) << type;
    }
}

// A document page lays out the labels and texts it read and places the labels, each in the style
// its object was given; clip data is laid out where it is pasted. A label shown on a class that
// draws none is not shown.
TEST_F(SketchStreamRead, ADocumentPageLaysOutItsLabels) {
    ScopedSketch sketch;
    for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
    GObj* p = FreePoint(30, 40);
    ASSERT_EQ(LabelSetTextUser(p, u"A", 0), 0);
    LabelShow(p, 1, nullptr, 0);
    StyleSlot restyled = p->textStyle;
    restyled.size = int16_t(restyled.size + 17);
    restyled.bold = 2;
    ObjClassApplyStyle(0, p, &restyled);
    LabelShow(p, 1, nullptr, 0);
    FreeOf(kClassCalc);
    GObj* calc = sketch->lastObject;
    ASSERT_EQ(LabelSetTextUser(calc, u"c", 0), 0);
    calc->label.shown = 1;
    for (int form : {1, 0}) {
        int rc = -1;
        const Bytes out = Write(sketch.get(), form, 2, &rc);
        ASSERT_EQ(rc, 0);
        ReadBack back;
        ASSERT_EQ(Read(out, form, 2, &back.sketch), 0);
        GObj* point = back.sketch->firstObject;
        ASSERT_TRUE(point && point->listNext);
        EXPECT_EQ(point->label.shown, 1);
        EXPECT_EQ(point->label.style.size, restyled.size) << form;
        EXPECT_EQ(point->label.style.bold, 2) << form;
        if (form == 1) {
            EXPECT_GT(point->label.width, 0);
            EXPECT_EQ(point->label.width, p->label.width);
            EXPECT_EQ(point->label.height, p->label.height);
        } else {
            EXPECT_EQ(point->label.width, -1) << "clip data is laid out where it is pasted";
        }
        EXPECT_EQ(point->listNext->label.shown, 0) << form;
    }
}

// The coordinate measurements of a point read back measuring the same coordinate, their captions
// naming the same axis: a read axis keeps the label read with it, whatever its direction.
TEST_F(SketchRoundTrip, CoordinateMeasurementsKeepTheirAxis) {
    ScopedSketch sketch;
    for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
    const cstest::Sys sys = cstest::MakeUnitPointSys(50, 0);
    ASSERT_NE(sys.cs, nullptr);
    GObj* c = FreePoint(150, 50);
    ASSERT_EQ(LabelSetTextUser(c, u"C", 0), 0);
    struct Case {
        int row;  // x coordinate 73, y coordinate 74
        int kind;
        uint16_t captionItem;
        const char* caption;
    };
    const Case cases[] = {{73, 13, 28, "x[C] = 1"}, {74, 14, 29, "y[C] = 3"}};
    auto caption = [](GObj* m) {
        return calctest::CaptionPlainText(reinterpret_cast<MeasureObject*>(m)->text.tree);
    };
    auto labelOf = [](GObj* o) {
        int length = 0;
        const char16_t* text = LabelGetText(o, kLabelProvisional, &length);
        return std::u16string(text, size_t(length));
    };
    for (const Case& k : cases) {
        GObj* m = Build(k.row, {c, sys.cs});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(MeasureKindOf(m), k.kind);
        EXPECT_EQ(caption(m), k.caption);
    }
    ASSERT_EQ(labelOf(sys.X), u"x");
    ASSERT_EQ(labelOf(sys.Y), u"y");
    int rc = -1;
    const Bytes out = Write(sketch.get(), 1, 2, &rc);
    ASSERT_EQ(rc, 0);
    ReadBack back;
    ASSERT_EQ(Read(out, 1, 2, &back.sketch), 0);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(back.sketch, &previous);
    SketchRecomputeAll(0);
    std::vector<GObj*> axes;
    for (GObj* o = back.sketch->firstObject; o; o = o->listNext)
        if (o->objClass == kClassAxis) axes.push_back(o);
    ASSERT_EQ(axes.size(), 2u);
    for (size_t i = 0; i < axes.size(); ++i) {
        GObj* before = i == 0 ? sys.X : sys.Y;
        EXPECT_EQ(cstest::AX(axes[i]).horizontal, cstest::AX(before).horizontal) << i;
        EXPECT_EQ(axes[i]->label.level, before->label.level) << i;
        EXPECT_EQ(labelOf(axes[i]), labelOf(before)) << i;
    }
    for (const Case& k : cases) {
        GObj* m = nullptr;
        for (GObj* o = back.sketch->firstObject; o; o = o->listNext)
            if (o->constraint == k.row) m = o;
        ASSERT_NE(m, nullptr) << k.caption;
        EXPECT_EQ(MeasureKindOf(m), k.kind);
        EXPECT_EQ(reinterpret_cast<MeasureObject*>(m)->part.captionItem, k.captionItem);
        EXPECT_EQ(caption(m), k.caption);
    }
    SketchSetCurrent(previous, nullptr);
}

}  // namespace
