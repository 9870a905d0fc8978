// The older document reader against documents assembled by hand in both layouts (tests/docfile/
// data/old): header checks, objects with their translated constructions, parents, styles and
// labels, entry skipping, the font table, the class data conversions, and the same sketch from
// both byte orders.
#include "docfile/olddoc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include "calc/sampled.h"
#include "docfile/olddata.h"
#include "draw/fonttable.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "tests/docfile/docfile_test.h"
#include "tests/docfile/olddoc_records.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/sketch_dump.h"
#include "text/label.h"
#include "text/mfsmarkup.h"

namespace {

using namespace oldfixture;

// Reads a header through OldDocReadHeader into a sketch of a new document.
struct HeaderRead {
    int rc = -1;
    doctest::ScopedDoc doc;
    SketchRecord* sketch = nullptr;
    OldDocState state = {};
    // Both window sizes are set to 0 before the read, so the sizes the tests check later can only
    // have come from the header. The state needs its stream, sketch and document before
    // OldDocReadHeader runs. The stream is released as soon as the read returns, so a test may
    // look at the other fields of state but must not use state.handle.
    explicit HeaderRead(const Bytes& bytes) {
        sketch = SketchCreate(doc.get());
        doc->windowWidth = 0;
        doc->windowHeight = 0;
        StreamHandle h = OpenOver(bytes);
        state.handle = h;
        state.sketch = sketch;
        state.doc = doc.get();
        uint8_t header[kOldHeaderSize] = {};
        rc = OldDocReadHeader(header, &state);
        StreamRelease(h);
    }
    // The destructor's body runs before the members are destroyed, so the sketch goes while the
    // document it was created in is still alive. Moving this work into a member declared before
    // doc would reverse that order.
    ~HeaderRead() { SketchDestroy(sketch); }
};

using OldDocHeader = StreamTest;
using OldDocObjects = StreamTest;
using OldDocClassData = StreamTest;
using OldDocExprTokens = StreamTest;

// --- Header

TEST_F(OldDocHeader, ChecksEachFieldOfBothLayouts) {
    // The rc here is what OldDocReadHeader itself returns, not what a full open reports. The two
    // differ for a header that is cut short: 25 here, but 38 from Open in
    // AHeaderCutShortKeepsNothing.
    struct Case {
        const char* name;
        Bytes bytes;
        int rc;
    };
    // Each call edits a fresh copy of the fixture, so the cases do not build on one another. The
    // be helper below does the same for the other layout.
    auto le = [](auto edit) {
        Bytes b = Le();
        edit(b);
        return b;
    };
    auto be = [](auto edit) {
        Bytes b = Be();
        edit(b);
        return b;
    };
    // The record count is the first field in both layouts, at kLeHeader in one and at byte 0 in
    // the other, and 16383 is the largest accepted. Here it is checked for range alone: the
    // fixture holds five records, yet a count of 16383 still returns 0. A header that is present
    // but wrong gives 38, and one that ends too early gives 25.
    const Case cases[] = {
        {"little-endian", Le(), 0},
        {"big-endian", Be(), 0},
        {"header size 325", le([](Bytes& b) { Put16(b, kLeHeader + 8, 325); }), 38},
        {"LE count 16383", le([](Bytes& b) { Put32(b, kLeHeader, 16383); }), 0},
        {"LE count 16384", le([](Bytes& b) { Put32(b, kLeHeader, 16384); }), 38},
        {"BE count 16383", be([](Bytes& b) { PutBe32(b, 0, 16383); }), 0},
        {"BE count 16384", be([](Bytes& b) { PutBe32(b, 0, 16384); }), 38},
        {"LE version 9", le([](Bytes& b) { Put16(b, kLeHeader + 4, 9); }), 38},
        {"LE version 13", le([](Bytes& b) { Put16(b, kLeHeader + 4, 13); }), 38},
        {"single tool", le([](Bytes& b) { b[3] = 'c'; }), 38},
        {"shorter than the header", Prefix(Le(), 200), 25},
        {"BE shorter than the header", Prefix(Be(), 300), 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderRead r(c.bytes);
        EXPECT_EQ(r.rc, c.rc);
    }
}

TEST_F(OldDocHeader, BigEndianVersionsOutsideTheRangeAreRefusedByTheDocumentReader) {
    // The version is the big-endian word at bytes 4 and 5, right after the 32-bit count. The two
    // ends of the range are refused with different codes: 9 gives 41, while 13 gives 38. In the
    // little-endian layout, the header reader gives 38 for both.
    for (auto [version, rc] : {std::pair{9, 41}, {13, 38}, {10, 0}}) {
        Bytes b = Be();
        b[4] = 0;
        b[5] = uint8_t(version);
        Opened o;
        Open(b, &o);
        // An older document that opens without trouble may report 0 or 1, so both are folded to 0
        // before the comparison. Any other code is compared as it is, so a warning such as 12
        // would fail the version 10 case.
        EXPECT_EQ(o.rc == 0 || o.rc == 1 ? 0 : o.rc, rc) << version;
    }
}

TEST_F(OldDocHeader, AHeaderCutShortKeepsNothing) {
    // The eight-byte prefix ends just after the count and the version word of the big-endian
    // layout, so that header is recognisable but almost wholly absent. All three prefixes must
    // leave no document behind, whichever part of the header is lost.
    for (const Bytes& bytes : {Prefix(Le(), 200), Prefix(Be(), 300), Prefix(Be(), 8)}) {
        Opened o;
        Open(bytes, &o);
        EXPECT_EQ(o.rc, 38);
        EXPECT_EQ(o.doc, nullptr);
    }
}

TEST_F(OldDocHeader, FillsTheSketchFromEitherLayout) {
    for (const Bytes& bytes : {Le(), Be()}) {
        HeaderRead r(bytes);
        ASSERT_EQ(r.rc, 0);
        // The first byte tells the layouts apart. A big-endian document opens with its 32-bit
        // record count, and with a count of at most 16383 the high byte is 0. The tests below use
        // the same check on the fixture bytes to choose their offsets.
        EXPECT_EQ(r.state.bigEndian, bytes[0] == 0 ? 1 : 0);
        EXPECT_EQ(r.state.version, 12);
        const Rect16 w = r.sketch->window;
        EXPECT_EQ(w.left, 0);
        EXPECT_EQ(w.top, 0);
        EXPECT_EQ(w.right, 640);
        EXPECT_EQ(w.bottom, 480);
        // HeaderRead set both sizes to 0 first, so 640 and 480 show that the reader writes the
        // document's window as well as the sketch's. In the big-endian case they come from a frame
        // that has been reduced: 708 - 20 - 48 = 640 and 536 - 40 - 16 = 480.
        EXPECT_EQ(r.doc->windowWidth, 640);
        EXPECT_EQ(r.doc->windowHeight, 480);
        const DocSettingsBlock& s = r.sketch->settings;
        EXPECT_EQ(s.angleUnit, 1);     // code 0: degrees
        EXPECT_EQ(s.distanceUnit, 1);  // code 1: centimetres
        EXPECT_EQ(s.precisions[0], 2);
        EXPECT_EQ(s.precisions[1], 1);
        EXPECT_EQ(s.precisions[2], 3);
        EXPECT_EQ(s.colours[kColourBackground], 0xFFFFFFu);
        EXPECT_EQ(r.state.encoding, r.state.bigEndian ? 2 : 3);
    }
}

TEST_F(OldDocHeader, TheBigEndianFrameBecomesTheContentArea) {
    // Frame (left 20, top 40, right 708, bottom 536) at the side slot's corner: the width loses
    // 48, or only 16 when header byte 304 is 0; the height loses 16.
    Bytes b = Be();
    // The big-endian header starts after the 4-byte count, hence the 4 added to each offset. The
    // corner is two signed 16-bit words with the top first: 0x0007 is 7 and 0xfffd is -3. Swapping
    // the two words would put the window at left 7, top -3.
    const size_t h = 4;
    b[h + 20] = 0x00;  // corner: top 7, left -3
    b[h + 21] = 0x07;
    b[h + 22] = 0xff;
    b[h + 23] = 0xfd;
    {
        HeaderRead r(b);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.sketch->window.left, -3);
        EXPECT_EQ(r.sketch->window.top, 7);
        EXPECT_EQ(r.sketch->window.right, -3 + 640);
        EXPECT_EQ(r.sketch->window.bottom, 7 + 480);
    }
    b[h + 19] = 0;
    HeaderRead r(b);
    ASSERT_EQ(r.rc, 0);
    // The frame is 708 - 20 = 688 wide. With the byte cleared it loses 16 instead of 48, which
    // gives 672. The height is still 496 - 16 = 480, so the byte affects the width alone.
    EXPECT_EQ(r.doc->windowWidth, 672);
    EXPECT_EQ(r.doc->windowHeight, 480);
}

TEST_F(OldDocHeader, UnitCodesTranslate) {
    // The index is the stored code and the entry is the unit expected in the settings. The two
    // tables differ, so one code means different things in the two header bytes: code 0 gives
    // angle unit 1 but distance unit 2. Both bytes get the same code in each round, which would
    // expose a reader that used one table for both.
    const int angle[3] = {1, 2, 0}, distance[3] = {2, 1, 0};
    for (int code = 0; code < 3; ++code) {
        Bytes b = Le();
        b[kLeHeader + 318] = uint8_t(code);
        b[kLeHeader + 319] = uint8_t(code);
        HeaderRead r(b);
        EXPECT_EQ(r.sketch->settings.angleUnit, angle[code]);
        EXPECT_EQ(r.sketch->settings.distanceUnit, distance[code]);
    }
}

TEST_F(OldDocHeader, SnapPointsComeOnlyWithACoordinateSystem) {
    Bytes b = Le();
    // This byte asks for snapping, but the common sketch has no coordinate system, so the setting
    // must stay 0. CoordinateSystemsAndTheirAxes sets the same flag in a document that has a
    // system, and there snapPoints becomes 1.
    b[kLeHeader + 320] = 1;
    Opened o;
    Open(b, &o);
    ASSERT_NE(Page(o), nullptr);
    EXPECT_EQ(Page(o)->snapPoints, 0);
}

// --- Objects

TEST_F(OldDocObjects, TheCommonSketchReadsFromEitherLayout) {
    for (const Bytes& bytes : {Le(), Be()}) {
        const bool be = bytes[0] == 0;
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(bytes, &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        EXPECT_EQ(o.copy, 1);
        ASSERT_EQ(objs.size(), 5u);
        GObj *a = objs[0], *b = objs[1], *seg = objs[2], *circle = objs[3], *p = objs[4];
        // One row for each object, giving the translated values rather than the stored codes. The
        // same rows serve both layouts, so any value that depended on byte order would fail in one
        // of the two passes.
        struct Expect {
            GObj* obj;
            int row, objClass;
            uint32_t colour;
            int width, dash, pointSize;
        } const expects[] = {
            {a, kRowFree, kClassPoint, 0xFF0000, 1, 2, 1},
            {b, kRowFree, kClassPoint, 0x0000FF, 1, 2, 1},
            {seg, kRowSegment, kClassStraight, 0x00C000, 2, 2, 1},
            {circle, kRowCircle, kClassCircle, 0xC00000, 1, 1, 1},
            {p, kRowPointOnPath, kClassPoint, 0x0000C0, 1, 2, 1},
        };
        for (const Expect& e : expects) {
            EXPECT_EQ(e.obj->constraint, e.row);
            EXPECT_EQ(e.obj->objClass, e.objClass);
            EXPECT_EQ(e.obj->colour, e.colour);
            EXPECT_EQ(e.obj->lineWidth, e.width);
            EXPECT_EQ(e.obj->lineDash, e.dash);
            EXPECT_EQ(e.obj->pointSize, e.pointSize);
            EXPECT_TRUE(e.obj->defined);
            EXPECT_EQ(e.obj->textStyle.size, 12);
        }
        EXPECT_EQ(a->genus, kGenusPoint);
        EXPECT_EQ(seg->genus, kGenusSegment);
        // The segment's parents were stored reversed (B, A).
        EXPECT_EQ(GObjListAt(seg->parents, 0), a);
        EXPECT_EQ(GObjListAt(seg->parents, 1), b);
        EXPECT_EQ(GObjListAt(circle->parents, 0), a);
        EXPECT_EQ(GObjListAt(circle->parents, 1), b);
        EXPECT_EQ(GObjListAt(p->parents, 0), circle);
        EXPECT_EQ(PointObjPosition(a).x, 40);
        EXPECT_EQ(PointObjPosition(a).y, 50);
        EXPECT_EQ(PointObjPosition(b).x, 100);
        EXPECT_EQ(PointObjPosition(b).y, 80);
        // The circle has its centre at A (40, 50) and passes through B (100, 80), so its radius is
        // hypot(60, 30), about 67.08. P sits directly to the right of the centre, at about
        // (107.08, 50). Its place is worked out from the circle, so the comparison allows a small
        // tolerance.
        EXPECT_NEAR(PointObjPosition(p).x, 40 + std::hypot(60, 30), 1e-4);
        EXPECT_NEAR(PointObjPosition(p).y, 50, 1e-4);
        EXPECT_EQ(LabelOf(a), u"A");
        EXPECT_EQ(a->label.shown, 1);
        EXPECT_EQ(a->label.offsetX, 5);
        EXPECT_EQ(a->label.offsetY, -12);
        EXPECT_EQ(LabelOf(p), u"P");
        EXPECT_EQ(p->label.offsetX, 4);
        EXPECT_EQ(p->label.offsetY, 4);
        EXPECT_EQ(b->label.shown, 0);
        // By the table in LabelDirectionsInEachQuadrant, 7 pi / 4 is the direction of equal
        // positive x and y, which is down and to the right because y grows downwards.
        EXPECT_NEAR(circle->label.anchorParameter, 7 * std::numbers::pi / 4, 1e-12);
        // The big-endian layout names no fonts: its old numbers become the first font.
        for (GObj* obj : objs) EXPECT_EQ(obj->label.style.font, be ? 1 : obj->textStyle.font);
    }
}

TEST_F(OldDocObjects, BothLayoutsGiveTheSameSketchAndItSurvivesSaving) {
    Opened le, be;
    Open(Le(), &le);
    Open(Be(), &be);
    ASSERT_NE(Page(le), nullptr);
    ASSERT_NE(Page(be), nullptr);
    // The little-endian sketch is dumped once and serves as the reference for the other layout.
    // Comparing whole dumps catches differences in fields that the object-by-object test above
    // does not name.
    const std::string dump = Dump(Page(le));
    EXPECT_EQ(Dump(Page(be)), dump);
    for (Opened* o : {&le, &be}) {
        ExpectSameAfterSaveAndReopen(*o);
    }
}

TEST_F(OldDocObjects, TheFontTableReplacesOldFontNumbers) {
    uint8_t geneva[] = {0, 0, 'G', 'e', 'n', 'e', 'v', 'a'};
    int expected = 0;
    // The expected index is looked up by name through the font table itself instead of being
    // written as a number, so the test does not depend on which fonts were entered before it. The
    // two zero bytes in front are part of what the lookup is given.
    FontIndexFromUtf8(geneva, sizeof geneva, &expected);
    // The trailing data starts with a 2-byte tag and a 4-byte length, so the first font entry is
    // at offset 6. Within the entry, the old font number is the first word and the remembered flag
    // is the byte after it. The edits below change one of these fields at a time.
    const size_t entry = kLeTrailing + 6;
    struct Case {
        const char* name;
        Bytes bytes;
        MfsStyle style;  // of every object
    };
    auto edit = [](auto f) {
        Bytes b = Le();
        f(b);
        return b;
    };
    // Three results are possible. A font that is found gives its own index. A font that is not
    // found gives font 1, with size and the other fields kept. Trailing data that breaks off or
    // runs past the end gives font 1 and zeros everywhere else. In none of these cases is the
    // document refused or an object lost.
    const MfsStyle named = {int16_t(expected), 12, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    const MfsStyle plain = {1, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    const MfsStyle fallback = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"font 7 named", Le(), named},
        {"no entry for font 7", edit([&](Bytes& b) { Put16(b, entry, 8); }), plain},
        {"entry remembered as 0", edit([&](Bytes& b) { b[entry + 2] = 0; }), plain},
        {"no end tag", Prefix(Le(), Le().size() - 2), fallback},
        {"table past the end", edit([&](Bytes& b) { Put32(b, kLeTrailing + 2, 1000); }), fallback},
        {"no font table", edit([&](Bytes& b) { Put16(b, kLeTrailing, 0x10); }), plain},
        {"another tag skipped", edit([&](Bytes& b) {
             // A tag of 0x10, a length of 3 and three bytes of content, placed before the font
             // table. The reader has to step over exactly nine bytes to find the table. The "no
             // font table" case relies on the same skipping, because it renames the table's own
             // tag to 0x10.
             const Bytes other = {0x10, 0x00, 0x03, 0, 0, 0, 'x', 'y', 'z'};
             b.insert(b.begin() + long(kLeTrailing), other.begin(), other.end());
         }),
         named},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(c.bytes, &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        ASSERT_EQ(objs.size(), 5u);
        for (GObj* obj : objs) {
            // The object's own style and its label's style are both checked, since the font
            // translation has to reach the two copies alike. The comparison covers the whole
            // struct, so the expected values above must list all the fields.
            EXPECT_EQ(std::memcmp(&obj->textStyle, &c.style, sizeof c.style), 0)
                << obj->textStyle.font << " " << obj->textStyle.size << " " << obj->textStyle.bold;
            EXPECT_EQ(std::memcmp(&obj->label.style, &c.style, sizeof c.style), 0)
                << obj->label.style.font;
        }
    }
}

// The rows, classes and results of the common sketch with one edit.
struct EditCase {
    const char* name;
    std::function<void(Bytes&)> edit;
    int rc;                 // of the open (0 for a clean older document, which reports 1)
    std::vector<int> rows;  // of the objects read, in order
};

// The base is passed as a function so that each case gets its own unedited copy. This matters
// because several edits insert or erase bytes and would move the offsets used by the next case.
void RunEdits(const std::vector<EditCase>& cases, Bytes (*base)()) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = base();
        c.edit(b);
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(b, &o);
        EXPECT_EQ(o.rc, c.rc == 0 ? int(kDocOlderFormat) : c.rc);
        // Codes from 20 up mean that nothing was kept, so there is no document to look at. Below
        // that, as with 12, the document exists with some objects left out, and the rows are
        // compared to see which ones survived.
        if (c.rc >= 20) {
            EXPECT_EQ(o.doc, nullptr);
            continue;
        }
        EXPECT_EQ(o.copy, 1);
        std::vector<int> rows;
        for (GObj* obj : objs) rows.push_back(obj->constraint);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(OldDocObjects, RecordsThatStopOrLeaveObjectsOut) {
    // The rows of A, B, the segment, the circle and P, in record order. The circle is built on A
    // and B, not on the segment, and P is built on the circle. So losing the segment costs one
    // object, while losing the circle takes P along.
    const std::vector<int> all = {0, 0, 2, 3, 15};
    // The codes that stop the reading are each the first past their table: 16 old classes, 68
    // constructions, 41 genera, 4 trace codes and 3 line codes. Such a record ends the reading and
    // the objects before it are kept. An object that merely cannot be built is left out instead,
    // and reading goes on with the next record, so independent objects after it still appear.
    RunEdits(
        {
            {"as stored", [](Bytes&) {}, 0, all},
            {"class 255 ends the objects", [](Bytes& b) { b[kLeThird + 28] = 255; }, 0, {0, 0}},
            {"construction 17 and what is built on it",
             [](Bytes& b) { b[kLeFourth + 30] = 17; },
             12,
             {0, 0, 2}},
            {"a record without parents is free", [](Bytes& b) { b[kLeFirst + 30] = 17; }, 0, all},
            {"class 16 stops", [](Bytes& b) { b[kLeThird + 28] = 16; }, 12, {0, 0}},
            {"construction 68 stops", [](Bytes& b) { b[kLeThird + 30] = 68; }, 12, {0, 0}},
            {"genus 41 stops", [](Bytes& b) { Put16(b, kLeThird, 41); }, 12, {0, 0}},
            {"trace code 4 stops", [](Bytes& b) { b[kLeThird + 32] = 4; }, 12, {0, 0}},
            {"line code 3 stops", [](Bytes& b) { b[kLeThird + 34] = 3; }, 12, {0, 0}},
            {"a free object of a class that cannot be free",
             [](Bytes& b) {
                 // The parent count becomes 0, so the two 2-byte parent numbers at the end of the
                 // entry have to go as well. Without the erase, the fourth record would be read
                 // four bytes too early and the case would test something else.
                 Put16(b, kLeThird + 16, 0);
                 b.erase(b.begin() + long(kLeFourth - 4), b.begin() + long(kLeFourth));
             },
             12,
             {0, 0, 3, 15}},
            {"parent number above the records read",
             [](Bytes& b) { Put16(b, kLeThird + 116 + 30, 3); },
             39,
             {}},
            {"parent number 0", [](Bytes& b) { Put16(b, kLeThird + 116 + 30, 0); }, 39, {}},
            {"a passed-over parent leaves the rule short",
             [](Bytes& b) {
                 b[kLeThird + 30] = 46;  // row 24 by rule 2: two parents needed
                 // The value 0xFFFF in a parent slot is passed over, unlike 0 or a number not yet
                 // read, which refuse the whole document with 39. One parent is left where rule 2
                 // needs two, so this object is dropped, and the circle and P remain.
                 Put16(b, kLeThird + 116 + 32, 0xFFFF);
             },
             12,
             {0, 0, 3, 15}},
            {"a free construction on parents",
             [](Bytes& b) { b[kLeFifth + 30] = 0; },
             12,
             {0, 0, 2, 3}},
            {"parents that do not fit the construction",
             [](Bytes& b) { b[kLeFourth + 30] = 4; },
             12,
             {0, 0, 2}},
            {"NaN position", [](Bytes& b) { Put32(b, kLeSecond + 116, 0x7FC00000); }, 12, {0}},
            {"infinite position", [](Bytes& b) { Put32(b, kLeFirst + 120, 0x7F800000); }, 12, {0}},
            {"NaN label direction",
             [](Bytes& b) { Put32(b, kLeFourth + 116 + 12, 0x7FC00000); },
             12,
             {0, 0, 2}},
        },
        Le);
}

TEST_F(OldDocObjects, EntriesWithoutAReaderAreSkippedByTheirLength) {
    // Record 2 made an object of a class without a reader (old class 6): its entry is passed
    // over, and the objects built on it are left out.
    auto noReader = [](Bytes& b) { b[kLeSecond + 28] = 6; };
    RunEdits(
        {
            {"length 128", noReader, 12, {0}},
            {"length 117",
             [&](Bytes& b) {
                 // An entry is a 116-byte record followed by its data, so a point with 12 data
                 // bytes has the length 128. With 117 a single data byte remains, and the bytes up
                 // to the third record are erased so that the next record starts where the length
                 // says. A length of 116 or less leaves no data and is refused with 39.
                 noReader(b);
                 Put32(b, kLeSecond + 2, 117);
                 b.erase(b.begin() + long(kLeSecond + 117), b.begin() + long(kLeThird));
             },
             12,
             {0}},
            {"length 116", [&](Bytes& b) { noReader(b), Put32(b, kLeSecond + 2, 116); }, 39, {}},
            {"length 1", [&](Bytes& b) { noReader(b), Put32(b, kLeSecond + 2, 1); }, 39, {}},
            {"length past the end",
             [&](Bytes& b) { noReader(b), Put32(b, kLeSecond + 2, 100000); },
             39,
             {}},
            {"16-bit length and a zero word",
             [&](Bytes& b) {
                 noReader(b);
                 // A zero in the 32-bit length field sends the reader to two words placed after
                 // the 116-byte record. The first is the data length, here the 12 bytes of the
                 // point, and the second must be 0. They are inserted in front of the data, which
                 // then follows unchanged.
                 Put32(b, kLeSecond + 2, 0);
                 const Bytes words = {12, 0, 0, 0};
                 b.insert(b.begin() + long(kLeSecond + 116), words.begin(), words.end());
             },
             12,
             {0}},
            {"16-bit length and a nonzero word",
             [&](Bytes& b) {
                 noReader(b);
                 Put32(b, kLeSecond + 2, 0);
                 const Bytes words = {12, 0, 1, 0};
                 b.insert(b.begin() + long(kLeSecond + 116), words.begin(), words.end());
             },
             39,
             {}},
            {"16-bit length past the end",
             [&](Bytes& b) {
                 noReader(b);
                 Put32(b, kLeSecond + 2, 0);
                 const Bytes words = {0xff, 0xff, 0, 0};
                 b.insert(b.begin() + long(kLeSecond + 116), words.begin(), words.end());
             },
             39,
             {}},
        },
        Le);
    // The big-endian layout has no length field: the 16-bit length follows, big-endian.
    RunEdits({{"big-endian 16-bit length",
               [](Bytes& b) {
                   // In the big-endian record the old class is byte 43, and the data starts at 136
                   // rather than 116. The inserted words are 12 and 0 with their high bytes first,
                   // so a reader that used the wrong order would take the length as 3072.
                   b[kBeSecond + 43] = 6;
                   const Bytes words = {0, 12, 0, 0};
                   b.insert(b.begin() + long(kBeSecond + 136), words.begin(), words.end());
               },
               12,
               {0}}},
             Be);
}

TEST_F(OldDocObjects, PaletteAndLineStyles) {
    struct Case {
        int colourIndex, trace, line;
        uint32_t colour;
        int width, dash;
    } const cases[] = {
        {29, 0, 0, 0x000000, 1, 2},  // beyond the palette: the first entry
        {0, 0, 0, 0xFFFFFF, 1, 2},   // index 0 on an untraced point: white
        {0, 1, 0, 0x000000, 1, 2},   // traced: black
        {0, 2, 1, 0xFFFFFF, 2, 2},   // trace code 2 is untraced
        {28, 3, 2, 0xFFFFFF, 1, 1}, {16, 0, 1, 0xC0C000, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colourIndex);
        Bytes b = Le();
        // The colour and trace codes go into both the segment (record 3) and the point B (record
        // 2), because index 0 is treated differently for the two. The line code goes into the
        // segment alone, as it has no visible effect on a point.
        b[kLeThird + 29] = uint8_t(c.colourIndex);
        b[kLeThird + 32] = uint8_t(c.trace);
        b[kLeThird + 34] = uint8_t(c.line);
        b[kLeSecond + 29] = uint8_t(c.colourIndex);
        b[kLeSecond + 32] = uint8_t(c.trace);
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(b, &o);
        ASSERT_EQ(objs.size(), 5u);
        EXPECT_EQ(objs[1]->colour, c.colour);
        // Trace codes 1 and 3 mean traced, 0 and 2 do not. That is the table 0, 1, 0, 1 checked
        // further down, and here it equals the lowest bit of the code.
        EXPECT_EQ(objs[1]->traced, c.trace & 1);
        // The segment is not of old class 1: index 0 stays black.
        EXPECT_EQ(objs[2]->colour, c.colourIndex == 0 ? 0u : c.colour);
        EXPECT_EQ(objs[2]->lineWidth, c.width);
        EXPECT_EQ(objs[2]->lineDash, c.dash);
        // A point draws no line: its line style is fixed.
        EXPECT_EQ(objs[1]->lineWidth, 1);
        EXPECT_EQ(objs[1]->lineDash, 2);
    }
}

// The numbers of a printed list ("a, b, c" or "n (a,b)") in order.
std::vector<int> Numbers(const std::string& text) {
    std::vector<int> out;
    for (size_t i = 0; i < text.size();) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // may hold. Signs are not read, so a list given to this function must not contain negative
        // numbers.
        if (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == 'x') {
            size_t used = 0;
            // Base 0 lets stol read both decimal numbers and those with a 0x prefix. It also means
            // that a decimal number written with a leading zero would be read as octal. The number
            // of characters used moves the scan past the whole number, so the digits of 0xC0C0C0
            // are not read again one by one.
            out.push_back(int(std::stol(text.substr(i), &used, 0)));
            i += used;
        } else {
            ++i;
        }
    }
    return out;
}

TEST_F(OldDocObjects, TranslationTablesAsPrinted) {
    const std::vector<int> genus = Numbers(
        "90, 90, 90, 4, 90, 90, 90, 11, 12, 13, 14, 15, 16, 17, 18, 19, 90, 90, 68, 20, 90, 90, "
        "90, "
        "90, 22, 23, 24, 26, 27, 18, 29, 90, 31, 32, 33, 34, 35, 36, 90, 37, 38");
    // The length is asserted before the loop, so a list with a number too few stops the test
    // instead of being read past its end. The other lists with a count constant are guarded in the
    // same way.
    ASSERT_EQ(genus.size(), size_t(kOldGenusCount));
    for (int i = 0; i < kOldGenusCount; ++i) EXPECT_EQ(kOldGenusTable[i], genus[size_t(i)]) << i;
    const std::vector<int> classes =
        Numbers("0, 1, 2, 3, 17, 4, 20, 10, 20, 20, 12, 13, 8, 9, 6, 6");
    ASSERT_EQ(classes.size(), size_t(kOldClassCount));
    for (int i = 0; i < kOldClassCount; ++i) EXPECT_EQ(kOldClassTable[i], classes[size_t(i)]);
    const std::vector<int> constructions = Numbers(
        "0 (0,0), 1 (1,0), 2 (2,1), 3 (41,0), 4 (9,0), 5 (37,0), 6 (5,1), 7 (6,1), 8 (3,0), 9 "
        "(15,0), 10 (15,0), 11 (11,0), 12 (12,0), 13 (21,0), 14 (33,0), 15 (13,0), 16 (14,0), 17 "
        "(123,0), 18 (8,0), 19 (4,0), 20 (7,0), 21 (10,0), 22 (43,0), 23 (123,0), 24 (20,0), 25 "
        "(34,0), 26 (39,0), 27 (105,0), 28 (70,1), 29 (38,0), 30 (123,0), 31 (123,0), 32 (93,0), "
        "33 (15,0), 34 (91,0), 35 (94,0), 36 (95,0), 37 (35,0), 38 (40,0), 39 (27,0), 40 (26,0), "
        "41 (31,0), 42 (30,3), 43 (29,0), 44 (23,0), 45 (22,0), 46 (24,2), 47 (25,0), 48 (24,0), "
        "49 (123,0), 50 (69,0), 51 (69,0), 52 (66,0), 53 (66,0), 54 (60,0), 55 (69,0), 56 (69,0), "
        "57 (71,7), 58 (71,8), 59 (80,6), 60 (84,6), 61 (124,0), 62 (124,0), 63 (42,5), 64 "
        "(15,0), 65 (15,0), 66 (77,0), 67 (81,0)");
    ASSERT_EQ(constructions.size(), size_t(3 * kOldConstructionCount));
    for (int i = 0; i < kOldConstructionCount; ++i) {
        // The printed list holds three numbers for each construction: its own number, the row and
        // the parent rule. Checking the first of them against i makes a dropped or doubled entry
        // show up as a wrong index rather than as a puzzling row further on.
        EXPECT_EQ(constructions[size_t(3 * i)], i);
        EXPECT_EQ(kOldConstructionTable[i].row, constructions[size_t(3 * i + 1)]) << i;
        EXPECT_EQ(kOldConstructionTable[i].rule, constructions[size_t(3 * i + 2)]) << i;
        const int row = kOldConstructionTable[i].row;
        // Rows 123 and 124 are allowed although they are not valid constraint numbers.
        // Construction 17 maps to 123, for example, and a record with parents that uses it is left
        // out with code 12. The rule must be at most 8 because ParentRulesOrderFourParents covers
        // rules 0 to 8.
        EXPECT_TRUE(row < kConstraintCount || row == 123 || row == 124) << i;
        EXPECT_LE(kOldConstructionTable[i].rule, 8) << i;
    }
    const std::vector<int> palette = Numbers(
        "0x000000, 0x404040, 0x808080, 0xC0C0C0, 0x0000C0, 0x0000FF, 0x6060FF, 0xA0A0FF, "
        "0xC000C0, 0xFF00FF, 0xFF60FF, 0xFFA0FF, 0xC00000, 0xFF0000, 0xFF6060, 0xFFA0A0, "
        "0xC0C000, 0xFFFF00, 0xFFFF60, 0xFFFFA0, 0x00C000, 0x00FF00, 0x60FF60, 0xA0FFA0, "
        "0x00C0C0, 0x00FFFF, 0x60FFFF, 0xA0FFFF, 0xFFFFFF");
    ASSERT_EQ(palette.size(), size_t(kOldPaletteCount));
    for (int i = 0; i < kOldPaletteCount; ++i)
        EXPECT_EQ(OldDocPaletteColor(i), uint32_t(palette[size_t(i)])) << i;
    // An index outside the palette on either side gives the first entry, black, so a damaged
    // colour byte does not cost the object. PaletteAndLineStyles shows the same result for index
    // 29 read from a document.
    EXPECT_EQ(OldDocPaletteColor(29), 0u);
    EXPECT_EQ(OldDocPaletteColor(-1), 0u);
    EXPECT_EQ(std::vector<int>(std::begin(kOldTraceTable), std::end(kOldTraceTable)),
              Numbers("0, 1, 0, 1"));
    const std::vector<int> lines = Numbers("(1, 2), (2, 2), (1, 1)");
    for (int i = 0; i < kOldLineCount; ++i) {
        EXPECT_EQ(kOldLineTable[i].weight, lines[size_t(2 * i)]);
        EXPECT_EQ(kOldLineTable[i].dash, lines[size_t(2 * i + 1)]);
    }
    EXPECT_EQ(std::vector<int>(std::begin(kOldAngleUnits), std::end(kOldAngleUnits)),
              Numbers("1, 2, 0"));
    EXPECT_EQ(std::vector<int>(std::begin(kOldDistanceUnits), std::end(kOldDistanceUnits)),
              Numbers("2, 1, 0"));
}

TEST_F(OldDocObjects, ParentRulesOrderFourParents) {
    GObj* p[4];
    // These are made-up addresses and not objects. The arranging function moves the pointers
    // without following them, and distinct values are all the comparison needs. If it ever looked
    // into a parent, this test would need real objects.
    for (int i = 0; i < 4; ++i) p[i] = reinterpret_cast<GObj*>(uintptr_t(0x1000 * (i + 1)));
    const std::vector<GObj*> read = {p[0], p[1], p[2], p[3]};
    // The position in the list is the rule number. Not every rule keeps the count: rule 2 drops
    // the third and fourth parent and doubles the second, and rule 5 puts a copy of the last one
    // in front, so four parents become five. Rule 3 moves the second parent to the end.
    const std::vector<std::vector<GObj*>> expected = {
        {p[0], p[1], p[2], p[3]}, {p[3], p[2], p[1], p[0]}, {p[0], p[1], p[1]},
        {p[0], p[2], p[3], p[1]}, {p[1], p[0], p[2], p[3]}, {p[3], p[0], p[1], p[2], p[3]},
        {p[2], p[0], p[1], p[3]}, {p[0], p[1], p[2], p[3]}, {p[0], p[1], p[2], p[3]},
    };
    // Rules 7 and 8 keep the order; the reader then replaces p0 and p1 by the objects it builds.
    for (int rule = 0; rule < 9; ++rule)
        EXPECT_EQ(OldDocArrangeParents(rule, read), expected[size_t(rule)]) << rule;
    // The reader leaves an object out when fewer parents than this remain, as in the case of the
    // passed-over parent above. Rules 0 and 1 accept an empty list. Rule 5 needs one parent
    // because it copies the last, and one parent p0 then gives p0, p0.
    const int needed[9] = {0, 0, 2, 2, 2, 1, 3, 2, 2};
    for (int rule = 0; rule < 9; ++rule) EXPECT_EQ(OldDocParentsNeeded(rule), needed[rule]);
    // The fewest parents each rule is given.
    EXPECT_EQ(OldDocArrangeParents(5, {p[0]}), (std::vector<GObj*>{p[0], p[0]}));
    EXPECT_EQ(OldDocArrangeParents(3, {p[0], p[1]}), (std::vector<GObj*>{p[0], p[1]}));
    EXPECT_EQ(OldDocArrangeParents(6, {p[0], p[1], p[2]}), (std::vector<GObj*>{p[2], p[0], p[1]}));
}

TEST_F(OldDocObjects, EveryAllocationFailureGives100AndLeavesNothing) {
    FailEveryAllocation(Le());
}

// --- Class data

TEST_F(OldDocClassData, StraightKindChoosesTheRow) {
    for (auto [kind, row] : {std::pair{0, kRowLine}, {1, kRowRay}, {2, kRowSegment}}) {
        for (const Bytes& base : {Le(), Be()}) {
            Bytes b = base;
            const bool be = b[0] == 0;
            // The data of the third record. In the big-endian layout it is reached by passing two
            // point entries of 136 + 12 bytes and then the segment's own 136-byte record. The kind
            // is byte 29 of the data in both layouts.
            const size_t data = be ? kBeFirst + 2 * (136 + 12) + 136 : kLeThird + 116;
            // The record's construction is left as it was, so the change of row can come from this
            // byte alone. Kinds 0, 1 and 2 make a line, a ray and a segment from the same two
            // parents.
            b[data + 29] = uint8_t(kind);
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(b, &o);
            ASSERT_EQ(objs.size(), 5u);
            EXPECT_EQ(objs[2]->constraint, row) << kind;
        }
    }
    // A kind outside 0 ... 2 is not translated.
    Bytes b = Le();
    b[kLeThird + 116 + 29] = 3;
    Opened o;
    const std::vector<GObj*> objs = OpenObjects(b, &o);
    EXPECT_EQ(o.rc, 12);
    // The circle and P do not depend on the straight object, so four of the five objects remain.
    EXPECT_EQ(objs.size(), 4u);
}

TEST_F(OldDocClassData, LabelDirectionsInEachQuadrant) {
    constexpr double pi = std::numbers::pi;
    // The angle runs counterclockwise from the positive x axis while y grows downwards, so (1, -1)
    // points up and to the right and gives pi / 4. Results lie from 0 up to but not including 2
    // pi. The zero vector has no direction and gives 0.
    struct Case {
        double x, y, angle;
    } const cases[] = {
        {1, -1, pi / 4}, {-1, -1, 3 * pi / 4}, {-1, 1, 5 * pi / 4}, {1, 1, 7 * pi / 4}, {1, 0, 0},
        {-1, 0, pi},     {0, -1, pi / 2},      {0, 1, 3 * pi / 2},  {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(OldDocLabelDirection(c.x, c.y), c.angle, 1e-12) << c.x << " " << c.y;
}

TEST_F(OldDocClassData, TextStyleOfARecord) {
    // Little-endian sizes are converted from 72 to 96 units to the inch with rounding, and
    // big-endian sizes are taken as stored. A result outside the accepted range becomes 12. After
    // the size come the style fields, where 1 is off and 2 is on: flag 1 sets the first, 2 the
    // second and 4 the third, and the higher bits of 0xFF change nothing.
    struct Case {
        int flags, font, size, bigEndian;
        MfsStyle style;
    } const cases[] = {
        {0, 7, 9, 0, {7, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0}},    // (96 x 9 + 36) div 72 = 12
        {0, 7, 200, 0, {7, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0}},  // too large
        {0, 7, 6, 0, {7, 8, 1, 1, 1, 1, 1, 1, 1, 1, 0}},     // (576 + 36) div 72 = 8
        {0, 7, 5, 0, {7, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0}},    // 7: too small
        {0, 3, 9, 1, {3, 9, 1, 1, 1, 1, 1, 1, 1, 1, 0}},     // big-endian: as stored
        {0, 3, 127, 1, {3, 127, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {0, 3, 128, 1, {3, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {1, 2, 10, 1, {2, 10, 2, 1, 1, 1, 1, 1, 1, 1, 0}},
        {2, 2, 10, 1, {2, 10, 1, 2, 1, 1, 1, 1, 1, 1, 0}},
        {4, 2, 10, 1, {2, 10, 1, 1, 2, 1, 1, 1, 1, 1, 0}},
        {0xFF, 2, 10, 1, {2, 10, 2, 2, 2, 1, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        uint8_t record[kOldRecordSize] = {};
        // The flags, font and size are at bytes 22, 24 and 26 whichever value bigEndian has. That
        // argument changes how the size is interpreted, not where it is found.
        record[22] = uint8_t(c.flags);
        record[24] = uint8_t(c.font);
        record[26] = uint8_t(c.size);
        const MfsStyle s = OldDocTextStyle(record, c.bigEndian);
        EXPECT_EQ(std::memcmp(&s, &c.style, sizeof s), 0) << c.flags << " " << c.size;
    }
    // Each pair is an old flag bit and the bit it becomes. The lowest three keep their places,
    // 0x10 has no counterpart and is dropped, and the others move. The last pair sets all the bits
    // together: 0x01 + 0x02 + 0x04 + 0x20 + 0x08 + 0x10 + 0x40 = 0x7F.
    const std::pair<uint32_t, uint32_t> flags[] = {{0x01, 0x01}, {0x02, 0x02}, {0x04, 0x04},
                                                   {0x08, 0x20}, {0x10, 0x00}, {0x20, 0x08},
                                                   {0x40, 0x10}, {0x80, 0x40}, {0xFF, 0x7F}};
    for (auto [old, now] : flags) EXPECT_EQ(OldDocStyleFlags(old), now) << old;
}

TEST_F(OldDocClassData, PointPositionsAndLabelOffsetsOfBothLayouts) {
    // The label offset is taken only when the record's text flags byte is set.
    for (const Bytes& base : {Le(), Be()}) {
        Bytes b = base;
        const bool be = b[0] == 0;
        // With this byte unchanged, A's label has the offsets 5 and -12, as the common sketch test
        // shows. With it cleared, the stored offsets are still in the data but must be ignored.
        // The position comes from the same data and must still be 40.
        b[be ? kBeFirst + 46 : kLeFirst + 31] = 0;
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(b, &o);
        ASSERT_EQ(objs.size(), 5u);
        EXPECT_EQ(objs[0]->label.shown, 0);
        EXPECT_EQ(objs[0]->label.offsetX, 0);
        EXPECT_EQ(objs[0]->label.offsetY, 0);
        EXPECT_EQ(PointObjPosition(objs[0]).x, 40);
    }
}

// --- Expression tokens

std::vector<uint16_t> Tokens(std::initializer_list<std::vector<int>> parts) {
    std::vector<uint16_t> out;
    for (const auto& p : parts)
        for (int t : p) out.push_back(uint16_t(t));
    return out;
}
// A constant takes two words with the high half first, as the NaN case shows by writing 0x7FC0 and
// then 0. It follows its token directly, so a list that ends after one of the words is cut short
// and gives 39.
std::vector<int> F(float f) {
    const std::vector<uint16_t> w = FloatWords(f);
    return {w[0], w[1]};
}

// The keys are compared when rc is below 39. After a refusal the key list has no defined content
// for these tests, so those cases leave it empty.
struct ExprCase {
    const char* name;
    std::vector<uint16_t> tokens;
    int bigEndian, distanceUnit, angleUnit;
    std::vector<uint16_t> keys;
    int rc;
};

std::vector<ExprCase> ExprCases() {
    // A number becomes one key for each digit, with 10 as the decimal point, so 12 gives 1, 2.
    // Distances are divided by 96 or, big-endian, by 72 units to the inch: 96 and 72 both give 1
    // and the inch key 514. Angles are stored in radians, so 1 gives 57.29578 and the degree key
    // 257. An exponent is written out: 1.5e-07 becomes (1.5 * 10 ^ -7), and a unit key goes right
    // after the 1.5.
    return {
        {"integers and a minus", Tokens({{12, -5, 3}}), 0, 0, 0, {1, 2, 4101, 3}, 0},
        {"largest integer", Tokens({{32767}}), 0, 0, 0, {3, 2, 7, 6, 7}, 0},
        {"parent references", Tokens({{-100, -4, -117}}), 0, 0, 0, {0x6000, 4099, 0x6011}, 0},
        {"distance 96 in inches", Tokens({{-26}, F(96)}), 0, 2, 1, {1, 514}, 0},
        {"distance 72 in inches, big-endian", Tokens({{-26}, F(72)}), 1, 2, 1, {1, 514}, 0},
        {"distance 96 in centimetres", Tokens({{-26}, F(96)}), 0, 1, 1, {2, 10, 5, 4, 513}, 0},
        {"distance in pixels", Tokens({{-26}, F(30)}), 0, 0, 1, {3, 0, 512}, 0},
        {"plain 1.5e-07",
         Tokens({{-24}, F(1.5e-07f)}),
         0,
         0,
         0,
         {11, 1, 10, 5, 4098, 1, 0, 4100, 4101, 7, 12},
         0},
        {"distance 1.5e-07 in pixels",
         Tokens({{-26}, F(1.5e-07f)}),
         0,
         0,
         0,
         {11, 1, 10, 5, 512, 4098, 1, 0, 4100, 4101, 7, 12},
         0},
        {"plain 1e+20", Tokens({{-24}, F(1e20f)}), 0, 0, 0, {11, 1, 4098, 1, 0, 4100, 2, 0, 12}, 0},
        {"negative plain", Tokens({{-24}, F(-1.25f)}), 0, 0, 0, {4101, 1, 10, 2, 5}, 0},
        {"angle in degrees", Tokens({{-25}, F(1.0f)}), 0, 0, 1, {5, 7, 10, 2, 9, 5, 7, 8, 257}, 0},
        {"angle in directed degrees",
         Tokens({{-25}, F(0.5f)}),
         0,
         0,
         2,
         {2, 8, 10, 6, 4, 7, 8, 9, 258},
         0},
        {"angle in radians", Tokens({{-25}, F(1.0f)}), 0, 0, 0, {1, 256}, 0},
        {"NaN constant", Tokens({{-24, 0x7FC0, 0}}), 0, 0, 0, {}, 12},
        {"infinite constant", Tokens({{-26, 0x7F80, 0}}), 0, 0, 0, {}, 12},
        {"constant cut short", Tokens({{-24, 0x4000}}), 0, 0, 0, {}, 39},
        {"unit code 0xFFF8, index 1", Tokens({{-28, 0xFFF8, 1}}), 0, 0, 0, {13, 513}, 0},
        {"unit code 0xFFF5, index 129", Tokens({{-28, 0xFFF5, 129}}), 0, 0, 0, {14, 257}, 0},
        {"unknown unit code", Tokens({{-28, 0x1234, 0}}), 0, 0, 0, {512}, 12},
        {"distance index 3", Tokens({{-28, 0xFFF8, 3}}), 0, 0, 0, {13}, 12},
        {"angle index 131", Tokens({{-28, 0xFFF8, 131}}), 0, 0, 0, {13}, 12},
        {"unit code cut short", Tokens({{-28, 0xFFF8}}), 0, 0, 0, {}, 39},
        {"unknown token", Tokens({{1, -11, 2}}), 0, 0, 0, {1, 2}, 12},
        {"token below the table", Tokens({{-213}}), 0, 0, 0, {}, 12},
        {"40 tokens", std::vector<uint16_t>(40, 1), 0, 0, 0, std::vector<uint16_t>(40, 1), 0},
        {"41 tokens", std::vector<uint16_t>(41, 1), 0, 0, 0, {}, 39},
    };
}

void RunExprCases() {
    for (const ExprCase& c : ExprCases()) {
        SCOPED_TRACE(c.name);
        OldDocState state = {};
        state.bigEndian = c.bigEndian;
        state.distanceUnit = c.distanceUnit;
        state.angleUnit = c.angleUnit;
        std::vector<uint16_t> keys;
        // No parent list is passed here. A reference such as -100 is translated by its number
        // alone, as 0x6000 plus the position, and -117 gives 0x6011. The coordinate tokens do look
        // into the parents, which is why they have a test of their own.
        const int rc =
            OldDocTranslateExpr(&state, c.tokens.data(), int(c.tokens.size()), {}, &keys);
        EXPECT_EQ(rc, c.rc);
        // With code 12 the keys made so far still count: an unknown token adds no key and the
        // translation goes on, so 1, -11, 2 gives 1, 2.
        if (c.rc < 39) {
            EXPECT_EQ(keys, c.keys);
        }
    }
}

TEST_F(OldDocExprTokens, TokensBecomeCalculatorKeys) {
    RunExprCases();
}

TEST_F(OldDocExprTokens, TheSameKeysUnderACroatianLocale) {
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next call. Croatian writes the decimal separator as a comma, so constants formatted
    // through the locale would lose their point key.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* set = std::setlocale(LC_ALL, "hr_HR.UTF-8");
    if (!set) set = std::setlocale(LC_ALL, "hr_HR.utf8");
    // Leaving here needs no restoring, since a setlocale call that fails leaves the locale as it
    // was. Once one of the two names has been accepted, the test has to reach the last line,
    // because the locale belongs to the whole process.
    if (!set) GTEST_SKIP() << "the hr_HR locale is not installed";
    RunExprCases();
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(OldDocExprTokens, TheOperatorTable) {
    // Old token -> key, as the table of the older format gives them.
    const std::pair<int, int> table[] = {
        {-1, 4096},   {-2, 4097},   {-3, 4098},   {-4, 4099},   {-5, 4101},   {-6, 4100},
        {-7, 12},     {-8, 13},     {-9, 11},     {-10, 12},    {-27, 14},    {-200, 8192},
        {-201, 8193}, {-202, 8198}, {-203, 8199}, {-204, 8200}, {-205, 8203}, {-206, 8204},
        {-207, 8194}, {-208, 8195}, {-209, 8196}, {-210, 8197}, {-211, 8201}, {-212, 8202}};
    OldDocState state = {};
    // The tokens are passed one at a time, so the translator is seen to accept an operator without
    // operands: it translates and does not check the grammar. Two old tokens may share a key, as
    // -7 and -10 both do with 12.
    for (auto [old, key] : table) {
        const uint16_t token = uint16_t(old);
        std::vector<uint16_t> keys;
        EXPECT_EQ(OldDocTranslateExpr(&state, &token, 1, {}, &keys), 0) << old;
        EXPECT_EQ(keys, std::vector<uint16_t>{uint16_t(key)}) << old;
    }
    // Every other token from -1 to -212 that is neither a reference nor a constant has none.
    for (int old = -1; old >= -212; --old) {
        const bool listed =
            std::any_of(std::begin(table), std::end(table), [&](auto p) { return p.first == old; });
        // Tokens -24, -25 and -26 start a constant and -28 a unit code, so each needs more words
        // after it. The range -100 to -199 names parents. Alone they would be cut short or
        // translated, not unknown, and so they are left out of this check.
        const bool special =
            old == -24 || old == -25 || old == -26 || old == -28 || (old <= -100 && old >= -199);
        if (listed || special) continue;
        const uint16_t token = uint16_t(old);
        std::vector<uint16_t> keys;
        EXPECT_EQ(OldDocTranslateExpr(&state, &token, 1, {}, &keys), 12) << old;
    }
}

TEST_F(OldDocExprTokens, CoordinatesOfAParentPoint) {
    SketchRecord* sketch = SketchCreate(nullptr);
    doctest::InSketch(sketch, [&] {
        GObj* a = geomtest::FreePoint(0, 0);
        GObj* b = geomtest::FreePoint(10, 0);
        GObj* seg = geomtest::Build(kRowSegment, {a, b});
        // The zeroed state means that no coordinate system has been read. The token pairs are a
        // coordinate, -301 for x or -302 for y, followed by the reference to the parent it is
        // taken from.
        OldDocState state = {};
        std::vector<GObj*> parents = {a, seg};
        struct Case {
            std::vector<uint16_t> tokens;
            int rc;
        } const cases[] = {
            {Tokens({{-301, -102}}), 12},  // no third parent
            {Tokens({{-302, -100}}), 39},  // a free point has no two parents
            {Tokens({{-301, -101}}), 39},  // two parents, but no coordinate system was read
            {Tokens({{-301}}), 39},        // cut short
        };
        for (const Case& c : cases) {
            std::vector<uint16_t> keys;
            EXPECT_EQ(
                OldDocTranslateExpr(&state, c.tokens.data(), int(c.tokens.size()), &parents, &keys),
                c.rc);
        }
    });
    SketchDestroy(sketch);
}

// --- Records of the other kinds, described once and written in either layout

TEST_F(OldDocClassData, MeasurementsAndCalculationsOfBothLayouts) {
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, MeasureRecords(be)), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        ASSERT_EQ(objs.size(), 7u);
        GObj *seg = objs[2], *length = objs[5], *calc = objs[6];
        EXPECT_EQ(length->constraint, 43);
        EXPECT_EQ(length->objClass, kClassMeasure);
        EXPECT_EQ(GObjListAt(length->parents, 0), seg);
        EXPECT_EQ(LabelOf(length), u"a");
        EXPECT_EQ(CalcValueOf(length)->captionMode, 3);
        EXPECT_EQ(length->colour, 0xC00000u);
        const TextObject* text = reinterpret_cast<const TextObject*>(length);
        EXPECT_EQ(text->style.size, 12);
        double a = 0, b = 0;
        ASSERT_TRUE(CalcObjValue(length, &a));
        // The 67 pixels of the segment, in centimetres.
        EXPECT_GT(a, 1.5);
        // The bounds are wide on purpose: 67.08 pixels are about 1.77 cm at 96 pixels to the inch
        // and about 2.37 cm at 72. That both layouts give the same value is settled by comparing
        // the dumps.
        EXPECT_LT(a, 2.5);
        EXPECT_EQ(calc->constraint, kRowCalculation);
        EXPECT_EQ(calc->objClass, kClassCalc);
        EXPECT_EQ(GObjListAt(calc->parents, 0), length);
        EXPECT_EQ(LabelOf(calc), u"b");
        ASSERT_TRUE(CalcObjValue(calc, &b));
        // The calculation is tied to the value just measured and not to a fixed number, so it
        // proves that the old reference to the first parent now leads to the translated
        // measurement.
        EXPECT_NEAR(b, a / 2 + 1.5, 1e-9);
        dumps[be] = Dump(Page(o));
        // Saved in the current format and read back, the sketch is the same.
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST_F(OldDocClassData, MeasurementDataThatIsLeftOutOrRefused) {
    struct Case {
        const char* name;
        // The edit is told the layout because record data is already in its final byte order when
        // the record is made. Data replaced by an edit must be built for the same layout as the
        // rest.
        std::function<void(std::vector<OldRecord>&, bool be)> edit;
        int rc;
        std::vector<int> rows;  // of records 6 and 7 that were made
    };
    // Replaces the calculation's definition and keeps its one parent, the measurement. The token
    // list is captured by value, since the returned function runs long after the argument is gone.
    auto tokens = [](std::vector<uint16_t> t) {
        return [t](std::vector<OldRecord>& r, bool be) { r[1].data = CalcData(be, "b", t); };
    };
    const Case cases[] = {
        {"as written", [](std::vector<OldRecord>&, bool) {}, 0, {43, kRowCalculation}},
        {"kind 21 has no row and takes its calculation along",
         [](std::vector<OldRecord>& r, bool be) { r[0].data = MeasureData(be, 21, "a"); },
         12,
         {}},
        {"kind 1 is a distance",
         [](std::vector<OldRecord>& r, bool be) {
             r[0].data = MeasureData(be, 1, "a");
             r[0].parents = {1, 2};
         },
         0,
         {44, kRowCalculation}},
        {"a free measurement is left out",
         [](std::vector<OldRecord>& r, bool be) {
             // The measurement loses its construction and parents. The calculation is given the
             // constant 7 and no parents as well, so it no longer depends on the measurement and
             // survives when that one is left out.
             r[0].construction = 0;
             r[0].parents = {};
             r[1].data = CalcData(be, "b", {7});
             r[1].parents = {};
         },
         12,
         {kRowFree}},
        {"41 tokens", tokens(std::vector<uint16_t>(41, 1)), 39, {}},
        {"an old token without a translation", tokens({uint16_t(-100), uint16_t(-11)}), 12, {43}},
        // Its one parent is named by no key: the calculation is free, its definition undefined.
        {"a reference to a parent the calculation does not have",
         tokens({uint16_t(-101)}),
         0,
         {43, kRowFree}},
        // The parent no key names is dropped, so the sketch saves and reads back.
        {"a definition that names no parent", tokens({7}), 0, {43, kRowFree}},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ", little-endian"));
            std::vector<OldRecord> records = MeasureRecords(be);
            c.edit(records, be);
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
            EXPECT_EQ(o.rc, c.rc == 0 ? int(kDocOlderFormat) : c.rc);
            if (c.rc >= 20) {
                EXPECT_EQ(o.doc, nullptr);
                continue;
            }
            ASSERT_GE(objs.size(), 5u);
            std::vector<int> rows;
            for (size_t i = 5; i < objs.size(); ++i) rows.push_back(objs[i]->constraint);
            EXPECT_EQ(rows, c.rows);
            // Documents with objects left out are saved and read back too. What remains must form
            // a complete sketch, with no reference to an object that was dropped.
            ExpectSameAfterSaveAndReopen(o);
        }
}

TEST_F(OldDocClassData, NamesCaptionsAndFreeCalculations) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        std::vector<OldRecord> records = MeasureRecords(be);
        // The caption flag keeps the name off; a third text is dropped with a warning.
        records[0].data = MeasureData(be, 0, "a = ", 1, "x");
        // A calculation without parents: 7 * 6.
        records[1].construction = 0;
        records[1].parents = {};
        records[1].data = CalcData(be, "c =", {7, uint16_t(-3), 6});
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
        // The dropped third text is reported as kDocLonger in place of the usual kDocOlderFormat,
        // although all seven objects are made.
        EXPECT_EQ(o.rc, kDocLonger);
        ASSERT_EQ(objs.size(), 7u);
        EXPECT_NE(LabelOf(objs[5]), u"a");
        EXPECT_EQ(CalcValueOf(objs[5])->captionMode, 0);
        EXPECT_EQ(objs[6]->constraint, kRowFree);
        EXPECT_EQ(objs[6]->objClass, kClassCalc);
        // The stored name is "c =", so the reader has taken off the equals sign and the space
        // before it.
        EXPECT_EQ(LabelOf(objs[6]), u"c");
        double v = 0;
        ASSERT_TRUE(CalcObjValue(objs[6], &v));
        EXPECT_EQ(v, 42);
    }
}

// The plain text of a text-bearing object.
std::string PlainText(GObj* obj) {
    MfsNode* tree = reinterpret_cast<TextObject*>(obj)->tree;
    MfsWriteContext ctx = {nullptr, nullptr, kMfsWritePlain, 0, nullptr};
    // The first call has no buffer and returns the length, and the second writes into a string of
    // exactly that size. Both use the same context, because other options could give a text of
    // another length. The object must carry text, as the cast above does not check it.
    std::string out(MfsWriteTemplate(tree, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
    return out;
}

// Text data: little-endian three words, the last the length; big-endian a total length, five
// words (the fourth the word list's length less one), the word list ending in the length, and
// `spare` bytes of the total that nothing reads.
Bytes TextData(bool be, const std::string& text, int spare = 3) {
    Data d{be, {}};
    if (!be) {
        d.u16(0).u16(0).u16(int(text.size()));
    } else {
        // The total counts its own four bytes. For the nine bytes of "Dobar dan" it is 4 + 10 + 4
        // + 9 + 3 = 30: the total, five words, a list of two words, the text and the spare bytes.
        // The fourth word is 1 because the list has two words.
        d.u32(uint32_t(int(14 + 4 + text.size()) + spare)).u16(0).u16(0).u16(0).u16(1).u16(0);
        d.u16(0).u16(int(text.size()));
    }
    d.text(text);
    // A negative spare makes the total too small without taking bytes away, so the data itself
    // stays whole. With -1 the total says one byte less than the text needs, and the reader must
    // refuse it.
    if (be && spare > 0) d.zeros(size_t(spare));
    return d.bytes;
}

OldRecord TextRecord(bool be, const std::string& text) {
    OldRecord r;
    r.genus = 15;  // caption
    r.oldClass = 0;
    r.construction = 0;
    r.colour = 20;
    r.box[0] = 100;
    r.box[1] = 200;
    r.box[2] = 300;
    r.box[3] = 230;
    r.styleFlags = 1;
    // Both sizes mean 12 after reading, since 9 is converted in the little-endian layout and 12 is
    // taken as stored in the other. This lets the test compare the two dumps.
    r.size = be ? 12 : 9;
    r.data = TextData(be, text);
    return r;
}

TEST_F(OldDocClassData, TextsOfBothLayouts) {
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        // The text, and a point after it that must be read from the right place.
        OldRecord point;
        point.data = Data{be, {}}.f32(10).f32(20).u16(0).u16(0).bytes;
        Opened o;
        const std::vector<GObj*> objs =
            OpenObjects(WithRecords(be, {TextRecord(be, "Dobar dan"), point}), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        ASSERT_EQ(objs.size(), 7u);
        GObj* text = objs[5];
        EXPECT_EQ(text->objClass, kClassText);
        EXPECT_EQ(text->constraint, kRowFree);
        EXPECT_EQ(text->genus, kGenusCaption);
        EXPECT_EQ(text->colour, 0x00C000u);
        EXPECT_EQ(PlainText(text), "Dobar dan");
        const TextObject* t = reinterpret_cast<const TextObject*>(text);
        EXPECT_EQ(t->x, 100);
        EXPECT_EQ(t->y, 200);
        EXPECT_EQ(t->style.size, 12);  // (96 x 9 + 36) div 72 little-endian, as stored big-endian
        EXPECT_EQ(t->style.bold, 2);
        EXPECT_EQ(PointObjPosition(objs[6]).x, 10);
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST_F(OldDocClassData, TextLengthsThatDoNotAddUp) {
    struct Case {
        const char* name;
        bool be;
        std::function<void(OldRecord&)> edit;
        int rc;
    };
    const Case cases[] = {
        {"an empty text", false, [](OldRecord& r) { r.data = TextData(false, ""); }, 0},
        {"an empty big-endian text", true, [](OldRecord& r) { r.data = TextData(true, "", 0); }, 0},
        {"a big-endian total below the text's bytes", true,
         [](OldRecord& r) { r.data = TextData(true, "Dobar dan", -1); }, 39},
        {"a text past the end of the data", false,
         [](OldRecord& r) {
             r.data = TextData(false, "x");
             // The low byte of the length word, which is the third of the three words. The record
             // now announces 255 bytes of text and has one.
             r.data[4] = 0xFF;
         },
         39},
        {"a word list past the end of the data", true,
         [](OldRecord& r) {
             r.data = TextData(true, "x");
             // The high byte of the fourth big-endian word, at offset 10 after the total and three
             // words. The list length less one becomes 0xFF01, far past the end of the data.
             r.data[10] = 0xFF;
         },
         39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldRecord r = TextRecord(c.be, "Dobar dan");
        c.edit(r);
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(c.be, {r}), &o);
        EXPECT_EQ(o.rc, c.rc == 0 ? int(kDocOlderFormat) : c.rc);
        if (c.rc == 0) {
            ASSERT_EQ(objs.size(), 6u);
            EXPECT_EQ(PlainText(objs[5]), "");
        }
    }
}

// The polygon through A, B and P (records 1, 2 and 5), with its vertices stored.
OldRecord PolygonRecord(bool be, int version) {
    OldRecord r;
    r.genus = 11;  // polygon
    r.oldClass = 5;
    r.construction = 18;
    r.colour = 23;
    r.parents = {1, 2, 5};
    Data d{be, {}};
    d.u16(3);
    // Version 10 has no label numbers, so its vertices follow the count at once. The version given
    // here has to match the one in the header, or the reader would take the first vertex for the
    // label's place or the reverse.
    if (version != 10) d.f32(1.5f).f32(0);
    // The vertices are filler, 0 to 5, and do not agree with the places of A, B and P. Their
    // number does matter: two floats for each of the three vertices counted above.
    for (int i = 0; i < 6; ++i) d.f32(float(i));
    r.data = d.bytes;
    return r;
}

TEST_F(OldDocClassData, PolygonsOfBothLayoutsAndVersions) {
    for (bool be : {false, true})
        for (int version : {10, 11}) {
            SCOPED_TRACE(std::string(be ? "big-endian" : "little-endian") + " " +
                         std::to_string(version));
            Bytes b = WithRecords(be, {PolygonRecord(be, version)});
            // The low byte of the version word, which is the second byte in the big-endian layout
            // and the first in the other. The label value in the data is 1.5, so from version 11
            // on the result is 1.5 / 3 = 0.5.
            b[be ? 5 : kLeHeader + 4] = uint8_t(version);
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(b, &o);
            EXPECT_EQ(o.rc, kDocOlderFormat);
            ASSERT_EQ(objs.size(), 6u);
            GObj* polygon = objs[5];
            EXPECT_EQ(polygon->constraint, 8);
            EXPECT_EQ(polygon->objClass, kClassPolygon);
            EXPECT_EQ(polygon->colour, 0xA0FFA0u);
            EXPECT_EQ(ArenaCountOf(polygon->parents), 3);
            EXPECT_TRUE(polygon->defined);
            // The label's place along the edges: a / count from version 11 on.
            EXPECT_NEAR(polygon->label.anchorParameter, version == 10 ? 0 : 0.5, 1e-12);
        }
}

TEST_F(OldDocClassData, CircleInteriorsFromPolygonData) {
    for (bool be : {false, true}) {
        // The polygon record is a starting point. Its data and parents are replaced, but its old
        // class 5 stays, and the object still has to come out with kClassInterior rather than
        // kClassPolygon.
        OldRecord r = PolygonRecord(be, 12);
        r.genus = 12;  // circle interior
        r.construction = 21;
        r.parents = {4};
        Data d{be, {}};
        // No vertices are stored, so the count is 0, and the two numbers are read as a label
        // direction and not as a place along the edges. The direction (-1, -1) gives 3 pi / 4, as
        // in the table of label directions.
        d.u16(0).f32(-1).f32(-1);
        r.data = d.bytes;
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, {r}), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        ASSERT_EQ(objs.size(), 6u);
        EXPECT_EQ(objs[5]->objClass, kClassInterior);
        EXPECT_EQ(objs[5]->constraint, 10);
        EXPECT_NEAR(objs[5]->label.anchorParameter, 3 * std::numbers::pi / 4, 1e-12);
    }
}

TEST_F(OldDocClassData, CoordinateSystemsAndTheirAxes) {
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Bytes b = WithRecords(be, CoordRecords(be));
        // Axes shown, points snapped.
        b[be ? 4 + 322 : kLeHeader + 321] = 1;
        b[be ? 4 + 321 : kLeHeader + 320] = 1;
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(b, &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        GObj* system = nullptr;
        // The system is looked up by its class because reading a coordinate system can add objects
        // that have no record of their own, which makes its position in the list unreliable.
        for (GObj* obj : objs)
            if (obj->objClass == kClassCoordSystem) system = obj;
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(Page(o)->snapPoints, 1);
        GObj* xAxis = GObjListAt(system->parents, 0);
        GObj* yAxis = GObjListAt(system->parents, 1);
        ASSERT_NE(xAxis, nullptr);
        ASSERT_NE(yAxis, nullptr);
        EXPECT_EQ(GObjListAt(xAxis->parents, 0), objs[0]);  // A is the origin
        EXPECT_EQ(GObjListAt(xAxis->parents, 1), objs[1]);  // B the unit point
        EXPECT_EQ(system->hidden, 0);
        EXPECT_EQ(xAxis->hidden, 0);
        EXPECT_EQ(yAxis->hidden, 1);
        EXPECT_EQ(xAxis->colour, 0x0000C0u);
        EXPECT_EQ(yAxis->colour, 0x0000FFu);
        EXPECT_NEAR(xAxis->label.anchorParameter, 1.0, 1e-12);
        EXPECT_NEAR(yAxis->label.anchorParameter, 0.0, 1e-12);
        // The point on record 7 lies on the first axis.
        GObj* on = objs.back();
        EXPECT_EQ(on->constraint, kRowPointOnPath);
        EXPECT_EQ(GObjListAt(on->parents, 0), xAxis);
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST_F(OldDocClassData, CoordinateSystemsThatCannotBeMade) {
    struct Case {
        const char* name;
        std::function<void(std::vector<OldRecord>&, bool)> edit;
        int rc;
        size_t objects;
    };
    // In the first case the system and everything after it is lost, which leaves the five common
    // objects. In the second, the copy put in front moves the later records up by one, so the
    // number 7 stored in the point now names the second system. In the last, no object is lost and
    // all ten remain.
    const Case cases[] = {
        {"a unit circle without a circle",
         [](std::vector<OldRecord>& r, bool be) {
             r[0].data = Data{be, {}}.zeros(15).u8('3').bytes;
         },
         12, 5},
        // The point is then on the second system, which was left out.
        {"a second system", [](std::vector<OldRecord>& r, bool) { r.insert(r.begin(), r[0]); }, 12,
         9},
        {"the axes flag clear hides the new system",
         [](std::vector<OldRecord>& r, bool) { r[2].hidden = 0; }, 0, 10},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ", little-endian"));
            std::vector<OldRecord> records = CoordRecords(be);
            c.edit(records, be);
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
            EXPECT_EQ(o.rc, c.rc == 0 ? int(kDocOlderFormat) : c.rc);
            EXPECT_EQ(objs.size(), c.objects);
            // Unlike the test above, this one does not set the header's axes byte, so a system
            // that was made must be hidden here. Where none was made, the loop finds nothing and
            // the object count alone decides.
            for (GObj* obj : objs)
                if (obj->objClass == kClassCoordSystem) {
                    EXPECT_EQ(obj->hidden, 1);
                }
        }
}

// The coordinate system's records, then record 10: the segment BA (stored A, B by the
// reversing rule); record 11: twice the x coordinate of B, its first point, read twice; record
// 12: its y coordinate less 2.
std::vector<OldRecord> CoordCalcRecords(bool be) {
    std::vector<OldRecord> records = CoordRecords(be);
    OldRecord segment;
    segment.genus = 10;
    segment.oldClass = 2;
    segment.construction = 2;
    segment.parents = {1, 2};
    segment.data = StraightData(be, 0, 2);
    // The calculation record of the measurement test is borrowed for its header fields, and its
    // parent and definition are replaced. The parent number 10 is the segment, which works because
    // CoordRecords supplies records 6 to 9. Adding a record there would mean changing this number.
    OldRecord twice = MeasureRecords(be)[1];
    twice.parents = {10};
    twice.data = CalcData(
        be, "", {uint16_t(-301), uint16_t(-100), uint16_t(-1), uint16_t(-301), uint16_t(-100)});
    // A copy of the first calculation, so it has the same parent. The tokens read as y of the
    // first parent, minus, 2, which with y = -0.5 gives -2.5.
    OldRecord less = twice;
    less.data = CalcData(be, "", {uint16_t(-302), uint16_t(-100), uint16_t(-2), 2});
    records.insert(records.end(), {segment, twice, less});
    return records;
}

TEST_F(OldDocExprTokens, CoordinatesMeasuredInTheReadSystem) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        const std::vector<OldRecord> records = CoordCalcRecords(be);
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        // Each hidden measurement comes before the calculation that made it.
        std::vector<GObj*> calcs;
        // The calculations are found by class because each hidden measurement takes a place in the
        // list. Fixed positions counted from the records would be wrong.
        for (GObj* obj : objs)
            if (obj->objClass == kClassCalc) calcs.push_back(obj);
        ASSERT_EQ(calcs.size(), 2u);
        GObj *c1 = calcs[0], *c2 = calcs[1];
        double v1 = 0, v2 = 0;
        ASSERT_TRUE(CalcObjValue(c1, &v1));
        ASSERT_TRUE(CalcObjValue(c2, &v2));
        // B, 60 pixels right of A and 30 below, is the unit point: (1, -0.5).
        EXPECT_NEAR(v1, 2, 1e-9);
        EXPECT_NEAR(v2, -2.5, 1e-9);
        // One hidden x measurement serves both references; the segment is referenced no more.
        ASSERT_EQ(ArenaCountOf(c1->parents), 1);
        GObj* x = GObjListAt(c1->parents, 0);
        EXPECT_EQ(x->constraint, 73);
        EXPECT_EQ(x->hidden, 1);
        EXPECT_EQ(GObjListAt(x->parents, 0), objs[1]);
        EXPECT_EQ(GObjListAt(c2->parents, 0)->constraint, 74);
    }
}

// An image of B (record 2) under the old construction, about A (record 1) when it takes a centre.
OldRecord ImageRecord(int construction, std::vector<int> parents, float first, float second) {
    OldRecord r;
    r.construction = construction;
    r.parents = std::move(parents);
    r.first = first;
    r.second = second;
    r.data = Data{false, Bytes(12, 0)}.bytes;  // a point's data, all zero either way
    return r;
}

TEST_F(OldDocClassData, TransformedObjectsTakeTheirValuesFromTheTwoNumbers) {
    constexpr double pi = std::numbers::pi;
    // Stored distances are in units of 72 or 96 to the inch, while the sketch uses its own number
    // of pixels to the inch. The scale is the quotient of the two. Angles and ratios have no
    // length, so the first two cases ignore it.
    const double ppi = DistanceUnitFactors[2];
    struct Case {
        const char* name;
        OldRecord record;
        int row;
        std::function<GeomPoint(double scale)> at;  // the image; scale: pixels per stored pixel
    };
    // B lies 60 right of A and 30 below. A quarter turn counterclockwise takes that to 30 right
    // and 60 above, hence (70, -10). The ratio 2 doubles both distances and gives (160, 110). In
    // the two translations a positive second number moves the image up, so it is subtracted from
    // y.
    const Case cases[] = {
        {"rotation by a stored angle", ImageRecord(14, {2, 1}, float(pi / 2), 0), 33,
         [](double) {
             return GeomPoint{40 + 30, 50 - 60};
         }},
        {"dilation by a stored ratio", ImageRecord(5, {2, 1}, 2, 0), 37,
         [](double) {
             return GeomPoint{160, 110};
         }},
        {"translation by stored amounts", ImageRecord(13, {2}, 10, 20), 21,
         [](double k) {
             return GeomPoint{100 + 10 * k, 80 - 20 * k};
         }},
        {"translation by a stored vector", ImageRecord(47, {2}, 3, 4), 25,
         [](double k) {
             return GeomPoint{100 + 3 * k, 80 - 4 * k};
         }},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ", little-endian"));
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, {c.record}), &o);
            EXPECT_EQ(o.rc, kDocOlderFormat);
            ASSERT_EQ(objs.size(), 6u);
            GObj* image = objs[5];
            EXPECT_EQ(image->constraint, c.row);
            EXPECT_EQ(image->objClass, kClassPoint);
            EXPECT_TRUE(image->defined);
            const GeomPoint want = c.at(ppi / (be ? 72 : 96));
            EXPECT_NEAR(PointObjPosition(image).x, want.x, 1e-4);
            EXPECT_NEAR(PointObjPosition(image).y, want.y, 1e-4);
            ExpectSameAfterSaveAndReopen(o);
        }
}

TEST_F(OldDocClassData, TransformedObjectsWithoutUsableNumbersAreLeftOut) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each of these records is well formed but has numbers that give no image. The document opens
    // with code 12 and the five common objects, so bad values must not spread into the sketch or
    // refuse it.
    const OldRecord cases[] = {
        ImageRecord(47, {2}, 0, 0),  // a vector of length 0
        ImageRecord(14, {2, 1}, nan, 0),
        ImageRecord(13, {2}, 10, std::numeric_limits<float>::infinity()),
    };
    for (const OldRecord& r : cases)
        for (bool be : {false, true}) {
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, {r}), &o);
            EXPECT_EQ(o.rc, 12);
            EXPECT_EQ(objs.size(), 5u);
        }
}

// Record 6: the segment AP; 7: its midpoint; 8: the midpoint's locus as P runs on the circle,
// its parents stored path, driver, traced, with the stored sample count and flag.
std::vector<OldRecord> LocusRecords(bool be, int samples, int flag) {
    OldRecord segment;
    segment.genus = 10;
    segment.oldClass = 2;
    // Construction 2 reverses its parents, so the stored order P, A becomes A, P. The midpoint
    // then names this segment as record 6 and the locus names the midpoint as record 7, so the
    // three records have to stay in this order.
    segment.construction = 1 + 1;  // stored reversed
    segment.parents = {5, 1};
    segment.data = StraightData(be, 0, 2);
    OldRecord middle;
    middle.construction = 1;
    middle.parents = {6};
    middle.data = Bytes(12, 0);
    OldRecord locus;
    locus.genus = 39;
    locus.oldClass = 14;
    locus.construction = 63;
    locus.colour = 8;
    // Construction 63 uses parent rule 5, which puts the last parent in front. The stored circle,
    // P and midpoint therefore start with the midpoint in the finished object, which is the order
    // LociOfBothLayouts checks.
    locus.parents = {4, 5, 7};
    locus.data = Data{be, {}}.u16(0).u16(samples).u8(0).u8(flag).bytes;
    return {segment, middle, locus};
}

TEST_F(OldDocClassData, LociOfBothLayouts) {
    struct Case {
        // With the flag set, the counts 50 and 99 are raised to 300, while 39 and 100 are kept.
        // Without it, 50 stays 50. Both the count and the flag therefore decide how many samples
        // are made.
        int samples, flag, made;
    } const cases[] = {{50, 1, 300}, {99, 1, 300}, {100, 1, 100}, {50, 0, 50}, {39, 1, 39}};
    // Counts up to 1000 are kept for the test's length, and the limit restored however it ends.
    struct Most {
        int kept = KernelPrefs.maxSamples;
        Most() { KernelPrefs.maxSamples = 1000; }
        ~Most() { KernelPrefs.maxSamples = kept; }
    } const most;
    for (const Case& c : cases) {
        std::string dumps[2];
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::to_string(c.samples) + (be ? ", big-endian" : ", little-endian"));
            Opened o;
            const std::vector<GObj*> objs =
                OpenObjects(WithRecords(be, LocusRecords(be, c.samples, c.flag)), &o);
            EXPECT_EQ(o.rc, kDocOlderFormat);
            ASSERT_EQ(objs.size(), 8u);
            GObj* locus = objs[7];
            EXPECT_EQ(locus->constraint, kRowLocus);
            EXPECT_EQ(locus->objClass, kClassSampled);
            EXPECT_EQ(locus->colour, 0xC000C0u);
            EXPECT_TRUE(locus->defined);
            EXPECT_EQ(GObjListAt(locus->parents, 0), objs[6]);  // the traced midpoint
            EXPECT_EQ(GObjListAt(locus->parents, 1), objs[3]);  // the circle
            EXPECT_EQ(GObjListAt(locus->parents, 2), objs[4]);  // P
            EXPECT_EQ(SampledAsCurve(locus)->domain.sampleCount, c.made);
            dumps[be] = Dump(Page(o));
            ExpectSameAfterSaveAndReopen(o);
        }
        EXPECT_EQ(dumps[0], dumps[1]);
    }
}

TEST_F(OldDocClassData, LociThatCannotBeBuiltAreLeftOut) {
    for (bool be : {false, true}) {
        // The traced object is B, which P does not move.
        std::vector<OldRecord> records = LocusRecords(be, 50, 0);
        // The parents still have the right number and order, but B does not depend on P, so there
        // is no path to trace. The segment and the midpoint do not need the locus and remain,
        // which makes seven objects.
        records[2].parents = {4, 5, 2};
        Opened o;
        std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
        EXPECT_EQ(o.rc, 12);
        EXPECT_EQ(objs.size(), 7u);
        // Too few parents.
        records[2].parents = {5};
        // The second open uses a new Opened, and objs is overwritten with its objects. Pointers
        // from the first open are not used again after this point.
        Opened few;
        objs = OpenObjects(WithRecords(be, records), &few);
        EXPECT_EQ(few.rc, 12);
        EXPECT_EQ(objs.size(), 7u);
    }
}

TEST_F(OldDocClassData, EveryAllocationFailureOfTheOtherKindsGives100AndLeavesNothing) {
    // The four documents take the reader through its different ways of building objects:
    // measurements, calculations, text and polygons first, then a coordinate system with its
    // hidden measurements, then transformed points, and last a locus. The little-endian layout is
    // used for all of them.
    std::vector<OldRecord> records = MeasureRecords(false);
    records.push_back(TextRecord(false, "Dobar dan"));
    records.push_back(PolygonRecord(false, 12));
    FailEveryAllocation(WithRecords(false, records));
    FailEveryAllocation(WithRecords(false, CoordCalcRecords(false)));
    FailEveryAllocation(WithRecords(
        false,
        {ImageRecord(14, {2, 1}, 1, 0), ImageRecord(13, {2}, 10, 20), ImageRecord(47, {2}, 3, 4)}));
    FailEveryAllocation(WithRecords(false, LocusRecords(false, 50, 1)));
}

}  // namespace
