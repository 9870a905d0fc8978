// The finishing step of older documents: a label built from the record is laid out in its final
// style and centred on the place the record stored, in either layout, and keeps that place when it
// is laid out again; the document's opacity goes to the classes that take one; the page survives
// saving. And the crossings of a straight object with a circle, which count the other way round
// on the second axis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "tests/docfile/olddoc_records.h"
#include "tests/support/fake_text_port.h"
#include "text/labelplace.h"
#include "text/textsvc.h"

namespace {

using namespace oldfixture;

using OldDocObjects = StreamTest;

// Two 16-bit values that the big-endian field tables reverse as one 4-byte unit: stored {y, x}.
Data& Pair(Data& d, int x, int y) {
    return d.be ? d.u16(y).u16(x) : d.u16(x).u16(y);
}

OldRecord Labelled(bool be, const char* label) {
    OldRecord r;
    r.label = label;
    r.textFlags = 1;
    r.size = be ? 12 : 9;
    return r;
}

// A free point at (200, 100) whose label is stored (6, -9) from it.
OldRecord PointQ(bool be) {
    OldRecord q = Labelled(be, "Q");
    Data d{be, {}};
    d.f32(200).f32(100);
    Pair(d, 6, -9);
    q.data = d.bytes;
    return q;
}

// The circle about A through B whose label lies in the direction (0.5, -0.75).
OldRecord Circle(bool be) {
    OldRecord c = Labelled(be, "k");
    c.genus = 12;
    c.oldClass = 3;
    c.construction = 8;
    c.parents = {1, 2};
    Data d{be, {}};
    d.zeros(12).f32(0.5f).f32(-0.75f);
    c.data = d.bytes;
    return c;
}

// The segment AB whose label is stored (3, 4) from its anchor.
OldRecord Segment(bool be) {
    OldRecord s = Labelled(be, "s");
    s.genus = 10;
    s.oldClass = 2;
    s.construction = 2;
    s.parents = {2, 1};
    Data d{be, {}};
    d.zeros(24);
    Pair(d, 3, 4).u8(0).u8(2);
    s.data = d.bytes;
    return s;
}

TEST_F(OldDocObjects, LabelsAreCentredOnTheirStoredPlaces) {
    FakeTextPort port;
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Opened o;
        const std::vector<GObj*> objs =
            OpenObjects(WithRecords(be, {PointQ(be), Circle(be), Segment(be)}), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        ASSERT_EQ(objs.size(), 8u);
        struct Expect {
            GObj* obj;
            int x, y;  // the stored place of the label's centre, from its anchor
        } const expects[] = {
            {objs[4], 4, 4},  // the common sketch's P
            {objs[5], 6, -9},
            {objs[6], 8, -7},  // 0.5 x 16, -0.75 x 10 truncated
            {objs[7], 3, 4},
        };
        for (const Expect& e : expects) {
            const std::u16string name = LabelOf(e.obj);
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            const LabelText& l = e.obj->label;
            EXPECT_EQ(l.shown, 1);
            ASSERT_GT(l.width, 0);
            ASSERT_GT(l.height, 0);
            EXPECT_EQ(l.offsetX + l.width / 2, e.x);
            EXPECT_EQ(l.offsetY + l.height / 2, e.y);
            // Laid out again (as the first view does), the label stays where it was put.
            const int16_t x = l.offsetX, y = l.offsetY;
            ObjClassRelayout(0, e.obj);
            LabelComputeAnchor(e.obj);
            EXPECT_EQ(l.offsetX, x);
            EXPECT_EQ(l.offsetY, y);
        }
        // A's stored place lies further above its point than a label may: it is pulled in.
        const LabelText& a = objs[0]->label;
        EXPECT_EQ(a.offsetX + a.width / 2, 5);
        EXPECT_EQ(a.offsetY, -(a.height + kLabelGapY));
        EXPECT_EQ(objs[6]->objClass, kClassCircle);
        EXPECT_EQ(objs[7]->constraint, kRowSegment);
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    // Fonts, encodings and resolutions aside, the layouts place their labels alike.
    EXPECT_EQ(dumps[0], dumps[1]);
}

// The interior of the circle (record 4) whose label lies in the direction (-0.5, 0.5).
OldRecord Interior(bool be) {
    OldRecord r = Labelled(be, "d");
    r.genus = 12;
    r.oldClass = 5;
    r.construction = 21;
    r.colour = 23;
    r.parents = {4};
    Data d{be, {}};
    d.u16(0).f32(-0.5f).f32(0.5f);
    r.data = d.bytes;
    return r;
}

TEST_F(OldDocObjects, TheDocumentsOpacityGoesToTheClassesThatTakeOne) {
    FakeTextPort port;
    const float saved = KernelPrefs.storedOpacity;
    KernelPrefs.storedOpacity = 0.25f;
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, {Interior(be)}), &o);
        ASSERT_EQ(objs.size(), 6u);
        GObj* interior = objs[5];
        EXPECT_EQ(interior->objClass, kClassInterior);
        EXPECT_FLOAT_EQ(interior->opacity, 0.25f);
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(objs[size_t(i)]->opacity, 1.0f);
        // Its label is centred 8 pixels left of and 5 below its anchor.
        const LabelText& l = interior->label;
        ASSERT_GT(l.height, 0);
        EXPECT_EQ(l.offsetX + l.width / 2, -8);
        EXPECT_EQ(l.offsetY + l.height / 2, 5);
        ExpectSameAfterSaveAndReopen(o);
    }
    KernelPrefs.storedOpacity = saved;
}

// A crossing (old construction 11 or 12) of the straight object of record `line` with the circle.
OldRecord Crossing(bool be, int construction, int line) {
    OldRecord r;
    r.construction = construction;
    r.parents = {line, 4};
    r.data = Data{be, {}}.f32(0).f32(0).u16(0).u16(0).bytes;
    return r;
}

TEST_F(OldDocObjects, CrossingsOnTheSecondAxisExchange) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        // Records 6 to 9: the coordinate system, its axes and a point; then the crossings.
        std::vector<OldRecord> records = CoordRecords(be);
        for (int line : {3, 7, 8})
            for (int construction : {11, 12}) records.push_back(Crossing(be, construction, line));
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        std::vector<int> rows;
        for (GObj* obj : objs)
            if (obj->objClass == kClassPoint && ArenaCountOf(obj->parents) == 2)
                rows.push_back(obj->constraint);
        // The segment and the first axis keep their rows; the second axis's are exchanged.
        EXPECT_EQ(rows, (std::vector<int>{11, 12, 11, 12, 12, 11}));
        ExpectSameAfterSaveAndReopen(o);
    }
}

TEST_F(OldDocObjects, ALabelThatCannotBeMeasuredKeepsItsStoredPlace) {
    // Without a measuring port the label has no height: it is not moved by half of nothing.
    Opened o;
    const std::vector<GObj*> objs = OpenObjects(WithRecords(false, {PointQ(false)}), &o);
    ASSERT_EQ(objs.size(), 6u);
    EXPECT_EQ(objs[5]->label.offsetX, 6);
    EXPECT_EQ(objs[5]->label.offsetY, -9);
}

TEST_F(OldDocObjects, EveryAllocationFailureWithLabelsGives100AndLeavesNothing) {
    FakeTextPort port;
    FailEveryAllocation(WithRecords(true, {PointQ(true), Circle(true), Segment(true)}));
}

}  // namespace
