// The older document reader's lines at a value along an axis (parent rules 7 and 8, built on
// hidden objects and the reading's number parameter) and its action buttons, each in both layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "docfile/olddata.h"
#include "docfile/olddoc.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "tests/docfile/olddoc_records.h"
#include "tools/btnmotion.h"
#include "tools/button.h"

namespace {

using namespace oldfixture;

using OldDocObjects = StreamTest;
using OldDocClassData = StreamTest;

// The constraint numbers that the tests expect on the two hidden helpers of a line: the plotted
// point and its translated image. The off-path animation test checks its destination points
// against the same 21.
constexpr int kRowPlotted = 80;
constexpr int kRowTranslated = 21;

// The coordinate system (records 6 to 9: A the origin, B the unit point 60 pixels right), then
// record 10: a free calculation of value 2, and the lines of old constructions 57 (rule 7) and 58
// (rule 8) over it and the system.
std::vector<OldRecord> AxisLineRecords(bool be) {
    // The result is added after the fixture's own five records, so index i here is record i + 6 in
    // the file. The calculation lands at index 4 (record 10) and the two lines at indices 5 and 6,
    // which the failure cases rely on when they overwrite records[5] and records[6].
    std::vector<OldRecord> records = CoordRecords(be);
    OldRecord value = MeasureRecords(be)[1];
    // Clearing the parents and the construction turns the borrowed measurement record into a free
    // calculation, so the value no longer depends on other records.
    value.parents = {};
    value.construction = 0;
    value.data = CalcData(be, "c", {2});
    OldRecord across;
    across.genus = 8;  // line
    across.oldClass = 2;
    across.construction = 57;
    across.colour = 20;
    across.parents = {10, 6};
    across.data = StraightData(be, 0, 0);
    // Only the construction differs between the two lines. Both name the value first and record 6
    // second, so which coordinate gets the value depends on 57 or 58 alone.
    OldRecord along = across;
    along.construction = 58;
    records.insert(records.end(), {value, across, along});
    return records;
}

// The number parameters of the page.
std::vector<GObj*> NumberParameters(const std::vector<GObj*>& objs) {
    // Number parameters share their class with ordinary calculations, so the genus has to be
    // tested as well. The order of the page is kept.
    std::vector<GObj*> out;
    for (GObj* o : objs)
        if (o->objClass == kClassCalc && o->genus == kGenusNumberParam) out.push_back(o);
    return out;
}

TEST_F(OldDocObjects, LinesAtAValueAlongAnAxisStandOnHiddenPoints) {
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, AxisLineRecords(be)), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        GObj* system = nullptr;
        GObj* value = nullptr;
        std::vector<GObj*> lines;
        // The parameter is also a calculation object, so the genus test keeps it from being taken
        // for the value record. Lines are collected in page order, rule 7 before rule 8, which the
        // index into wants below depends on.
        for (GObj* obj : objs) {
            if (obj->objClass == kClassCoordSystem) system = obj;
            if (obj->objClass == kClassCalc && obj->genus != kGenusNumberParam) value = obj;
            if (obj->constraint == kRowLine) lines.push_back(obj);
        }
        ASSERT_NE(system, nullptr);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(lines.size(), 2u);
        // One parameter of value 0 serves both lines, hidden like the points built on it.
        const std::vector<GObj*> params = NumberParameters(objs);
        // Asserted before params[0] is read. A count of two would mean that the second line made
        // its own parameter instead of sharing the first one's.
        ASSERT_EQ(params.size(), 1u);
        GObj* param = params[0];
        // Starts at a value other than the expected 0, so an output that was never written can't
        // pass for a correct result.
        double zero = -1;
        ASSERT_TRUE(CalcObjValue(param, &zero));
        EXPECT_EQ(zero, 0);
        EXPECT_EQ(param->hidden, 1);
        // Rule 7: the point (2, 0) of the system and its image 100 pixels away, so the line
        // stands across the first axis at x = 2 (A at (40, 50), 60 pixels a unit). Rule 8: the
        // point (0, 2), the line along the first axis at y = 2.
        struct Want {
            GObj* x;
            GObj* y;
            GeomPoint at;
            bool vertical;
        };
        // Screen y grows downwards. Rule 7 plots (2, 0) at x = 40 + 2 * 60 = 160, y = 50; rule 8
        // plots (0, 2) at x = 40, y = 50 - 2 * 60 = -70. The value and the parameter swap places
        // between the two rows.
        const Want wants[2] = {{value, param, {160, 50}, true}, {param, value, {40, -70}, false}};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "rule 7" : "rule 8");
            GObj* line = lines[size_t(i)];
            EXPECT_TRUE(line->defined);
            EXPECT_EQ(line->hidden, 0);
            // Colour 20 in the record comes out as this RGB value. The second line has it too,
            // because its record is a copy of the first.
            EXPECT_EQ(line->colour, 0x00C000u);
            // An assertion rather than an expectation, because the next two lines read both
            // parents. Parent 0 is the plotted point and parent 1 its image, and the image is
            // itself built on parent 0.
            ASSERT_EQ(ArenaCountOf(line->parents), 2);
            GObj* plotted = GObjListAt(line->parents, 0);
            GObj* moved = GObjListAt(line->parents, 1);
            EXPECT_EQ(plotted->constraint, kRowPlotted);
            EXPECT_EQ(plotted->hidden, 1);
            EXPECT_EQ(GObjListAt(plotted->parents, 0), wants[i].x);
            EXPECT_EQ(GObjListAt(plotted->parents, 1), wants[i].y);
            EXPECT_EQ(GObjListAt(plotted->parents, 2), system);
            EXPECT_EQ(moved->constraint, kRowTranslated);
            EXPECT_EQ(moved->hidden, 1);
            EXPECT_EQ(GObjListAt(moved->parents, 0), plotted);
            const GeomPoint p = PointObjPosition(plotted), q = PointObjPosition(moved);
            EXPECT_NEAR(p.x, wants[i].at.x, 1e-9);
            EXPECT_NEAR(p.y, wants[i].at.y, 1e-9);
            // The line's direction follows from which coordinate the two points share. The
            // distance is compared without its sign, so the image may lie on either side of the
            // plotted point.
            if (wants[i].vertical) {
                EXPECT_NEAR(q.x, p.x, 1e-9);
                EXPECT_NEAR(std::fabs(q.y - p.y), 100, 1e-9);
            } else {
                EXPECT_NEAR(q.y, p.y, 1e-9);
                EXPECT_NEAR(std::fabs(q.x - p.x), 100, 1e-9);
            }
        }
        // The bool serves as the index: dumps[0] is the little-endian page and dumps[1] the
        // big-endian one. Equal dumps at the end show that byte order leaves no trace in the page.
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

// Each case spoils the parents of one or both lines. The rest of the document must still open,
// with result 12, and a line that fails must take its two hidden points with it.
TEST_F(OldDocObjects, LinesAtAValueThatCannotBeBuiltLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::vector<int> across, along;  // the two lines' stored parents
        // Expected counts on the page. The parameter is shared, so it stays as long as one line
        // uses it and goes when neither could be built.
        size_t lines, params;
    };
    const Case cases[] = {
        {"one parent", {10}, {10}, 0, 0},
        {"the second parent an empty number", {10, 0xFFFF}, {0xFFFF, 6}, 0, 0},
        {"a point for the value", {1, 6}, {6, 10}, 0, 0},
        // The helpers are made, then the line's parents do not fit: they go again.
        {"a third parent", {10, 6, 3}, {10, 6, 3}, 0, 0},
        {"only the second line", {1, 6}, {10, 6}, 1, 1},
        {"only the first line, the parameter kept", {10, 6}, {10, 6, 3}, 1, 1},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ", little-endian"));
            std::vector<OldRecord> records = AxisLineRecords(be);
            // Indices 5 and 6 are the two lines, after the four records of the coordinate system
            // and the calculation.
            records[5].parents = c.across;
            records[6].parents = c.along;
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
            EXPECT_EQ(o.rc, 12);
            size_t lines = 0, helpers = 0;
            for (GObj* obj : objs) {
                // Adds the bool as 0 or 1. The helpers are recognised by constraint number alone,
                // so one left behind by a failed line is counted even though it is hidden.
                lines += obj->constraint == kRowLine;
                helpers += obj->constraint == kRowPlotted || obj->constraint == kRowTranslated;
            }
            EXPECT_EQ(lines, c.lines);
            // Two helpers for each surviving line: a case with one line must show exactly 2, and a
            // case with none must show 0.
            EXPECT_EQ(helpers, 2 * c.lines);
            EXPECT_EQ(NumberParameters(objs).size(), c.params);
            if (c.lines) ExpectSameAfterSaveAndReopen(o);
        }
}

TEST_F(OldDocObjects, EveryAllocationFailureOfTheLinesAtAValueGives100AndLeavesNothing) {
    FailEveryAllocation(WithRecords(false, AxisLineRecords(false)));
}

// --- Buttons

// One animated object of an old animate button.
struct Motion {
    // Both are record numbers in the file, counted from 1: {5, 4, 2, 1} sends record 5 along
    // record 4 with speed index 2 and direction byte 1.
    uint32_t object, path;
    int speed, direction;
};

// Button data: the length of what follows, the 10-byte header (the old action, a byte, a 16-bit
// word: an animate button's entry count, a move button's speed in its high byte), the entries and
// `spare` bytes the reader passes over. lengthDelta alters the stored length.
Bytes ButtonData(bool be, int action, int word, const std::vector<Motion>& motions = {},
                 int spare = 0, int lengthDelta = 0) {
    // The stored length leaves out its own four bytes. One entry and 3 spare bytes give 10 + 16 +
    // 3 = 29. The sum is made in int before the cast, so a negative lengthDelta simply lowers it:
    // with no entries and -1 the stored length is 9.
    Data d{be, {}};
    d.u32(uint32_t(10 + 16 * int(motions.size()) + spare + lengthDelta));
    // 1 + 1 + 2 + 6 bytes make up the 10 of the header, and each entry below takes 4 + 4 + 6 + 1 +
    // 1 = 16. These widths must stay in step with the constants in the length above. The word is
    // passed separately from the entries, so a test can claim more entries than it writes.
    d.u8(action).u8(0).u16(word).zeros(6);
    for (const Motion& m : motions)
        d.u32(m.object).u32(m.path).zeros(6).u8(m.speed).u8(m.direction);
    d.zeros(size_t(spare));
    return d.bytes;
}

OldRecord ButtonRecord(bool be, int action, std::vector<int> parents, int word = 0,
                       const std::vector<Motion>& motions = {}, const std::string& label = "") {
    OldRecord r;
    r.genus = 19;  // button
    r.oldClass = 7;
    r.colour = 13;
    // The first two numbers are expected back as the button's stored left and top, and as the left
    // and top of its bounds.
    r.box[0] = 200;
    r.box[1] = 300;
    r.box[2] = 260;
    r.box[3] = 320;
    r.label = label;
    r.parents = std::move(parents);
    // Three spare bytes are added to every button built here, so each ordinary case also checks
    // that the reader skips what follows the entries. Tests of bad lengths replace this data with
    // their own.
    r.data = ButtonData(be, action, word, motions, 3);
    return r;
}

// The record of a button's motion record i.
std::vector<uint32_t> MotionOf(GObj* button, int i) {
    // Motion records lie end to end in the button's values, kMotionRecordWords words each, so
    // record i starts at word i * kMotionRecordWords. The caller must know that record i exists.
    std::vector<uint32_t> out;
    for (int w = 0; w < kMotionRecordWords; ++w)
        out.push_back(ArenaItemAt(button->values, i * kMotionRecordWords + w));
    return out;
}

TEST_F(OldDocClassData, ButtonActionsAsPrinted) {
    // The position in the table is the old action number: 0 is move and 4 is presentation, while 5
    // and 6 have no counterpart. Action 7 lies past the end, and the test of buttons left out
    // covers all three.
    EXPECT_EQ(std::vector<int>(std::begin(kOldButtonActions), std::end(kOldButtonActions)),
              (std::vector<int>{kBtnMove, kBtnShow, kBtnHide, kBtnAnimate, kBtnPresentation,
                                kOldButtonNone, kOldButtonNone}));
}

TEST_F(OldDocClassData, ButtonsOfEachActionInBothLayouts) {
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        // Records 6 to 10: hide A and B, show the segment, move A to B at speed 2, a
        // presentation of the hide button, and P animated round its circle.
        const std::vector<OldRecord> records = {
            ButtonRecord(be, 2, {1, 2}, 0, {}, "Sakrij"), ButtonRecord(be, 1, {3}),
            ButtonRecord(be, 0, {1, 2}, 2 << 8),          ButtonRecord(be, 4, {6}),
            ButtonRecord(be, 3, {5}, 1, {{5, 4, 2, 1}}),
        };
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        ASSERT_EQ(objs.size(), 10u);
        struct Want {
            int action, flags, value;
            std::vector<GObj*> targets;
        };
        // Targets keep the order of the record's parents. The animate button lists P alone: the
        // circle named in its entry is not one of its targets.
        const Want wants[5] = {
            {kBtnHide, 0, 0, {objs[0], objs[1]}}, {kBtnShow, 1, 0, {objs[2]}},
            {kBtnMove, 2, 1, {objs[0], objs[1]}}, {kBtnPresentation, 1, 0, {objs[5]}},
            {kBtnAnimate, 0, 0, {objs[4]}},
        };
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // The five fixture objects come first, so button i sits at 5 + i.
            GObj* obj = objs[size_t(5 + i)];
            ASSERT_EQ(obj->objClass, kClassButton);
            EXPECT_EQ(obj->constraint, kBtnConstruction);
            const ButtonObject* b = BtnOf(obj);
            EXPECT_EQ(b->action, wants[i].action);
            EXPECT_EQ(b->flags, wants[i].flags);
            EXPECT_EQ(b->value, wants[i].value);
            EXPECT_EQ(b->storedLeft, 200);
            EXPECT_EQ(b->storedTop, 300);
            EXPECT_EQ(obj->bounds.left, 200);
            EXPECT_EQ(obj->bounds.top, 300);
            EXPECT_EQ(obj->colour, 0xFF0000u);
            // The whole list is compared at once, which catches an extra, missing or reordered
            // target.
            std::vector<GObj*> targets;
            for (int t = 0; t < ArenaCountOf(obj->parents); ++t)
                targets.push_back(GObjListAt(obj->parents, t));
            EXPECT_EQ(targets, wants[i].targets);
        }
        EXPECT_EQ(LabelOf(objs[5]), u"Sakrij");
        EXPECT_EQ(objs[5]->label.level, kLabelTyped);
        // Speed index 2 selects 5.0; direction byte 1 runs both ways.
        const uint32_t both = 2u << kMotionRecDirectionShift;
        // All words of the record are compared: the flags, the packed speed, a packed 100 at index
        // 4, and zeros in the rest.
        EXPECT_EQ(MotionOf(objs[9], 0), (std::vector<uint32_t>{both, GeomDoubleToPacked(5.0), 0, 0,
                                                               GeomDoubleToPacked(100), 0, 0, 0}));
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

// Pins the translation of both bytes of an entry. Speed indices 0, 1 and 2 give 1.0, 3.0 and 5.0.
// Direction bytes are not carried over as they stand: 1 becomes 2 in the direction bits, 3 becomes
// 1, and 2 sets kMotionRecOnce instead.
TEST_F(OldDocClassData, AnimateEntriesSpeedsAndDirections) {
    struct Case {
        int speed, direction;
        uint32_t flags;
        double speedValue;
    } const cases[] = {
        {0, 0, 0, 1.0},
        {1, 1, 2u << kMotionRecDirectionShift, 3.0},
        {2, 2, kMotionRecOnce, 5.0},
        {0, 3, 1u << kMotionRecDirectionShift, 1.0},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            // The direction alone identifies a case, since no two cases share one; speed 0 occurs
            // twice.
            SCOPED_TRACE(std::to_string(c.direction) + (be ? ", big-endian" : ", little-endian"));
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(
                WithRecords(be, {ButtonRecord(be, 3, {5}, 1, {{5, 4, c.speed, c.direction}})}), &o);
            EXPECT_EQ(o.rc, kDocOlderFormat);
            ASSERT_EQ(objs.size(), 6u);
            // Exactly one motion record for the one entry, checked before its words are read.
            ASSERT_EQ(ArenaCountOf(objs[5]->values), kMotionRecordWords);
            const std::vector<uint32_t> record = MotionOf(objs[5], 0);
            EXPECT_EQ(record[0], c.flags);
            EXPECT_EQ(record[1], GeomDoubleToPacked(c.speedValue));
        }
}

// A single entry off its path changes the whole button: P lies on its circle, yet it too gets a
// destination and the button becomes a move for both points.
TEST_F(OldDocClassData, AnAnimationOffItsPathBecomesAMoveOntoThePath) {
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        // B (a free point) animated along the circle, and P along its own circle.
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(
            WithRecords(be, {ButtonRecord(be, 3, {2, 5}, 2, {{2, 4, 1, 0}, {5, 4, 1, 0}})}), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        // Taken from the end rather than at index 5, because the hidden points made for the
        // destinations come before the button on the page.
        GObj* button = objs.back();
        ASSERT_EQ(button->objClass, kClassButton);
        const ButtonObject* b = BtnOf(button);
        EXPECT_EQ(b->action, kBtnMove);
        EXPECT_EQ(b->flags, 1);
        EXPECT_EQ(b->value, 0);
        EXPECT_EQ(b->storedLeft, 200);
        // Two pairs, each a moving point followed by its destination, in the order of the entries.
        // The loop below reads them at 2 * pair and 2 * pair + 1.
        ASSERT_EQ(ArenaCountOf(button->parents), 4);
        GObj* circle = objs[3];
        for (int pair = 0; pair < 2; ++pair) {
            SCOPED_TRACE(pair);
            GObj* moved = GObjListAt(button->parents, 2 * pair);
            GObj* destination = GObjListAt(button->parents, 2 * pair + 1);
            EXPECT_EQ(moved, pair == 0 ? objs[1] : objs[4]);
            // The destination lies just off the hidden point of the circle nearest the point.
            EXPECT_EQ(destination->constraint, 21);
            EXPECT_EQ(destination->hidden, 1);
            GObj* on = GObjListAt(destination->parents, 0);
            EXPECT_EQ(on->constraint, kRowPointOnPath);
            EXPECT_EQ(on->hidden, 1);
            EXPECT_EQ(GObjListAt(on->parents, 0), circle);
            const GeomPoint d = PointObjPosition(destination), p = PointObjPosition(on);
            // The offset is 0.001 in both x and y, with either sign accepted. The destination
            // therefore never coincides with the point on the circle, even for P, which already
            // stands there.
            EXPECT_NEAR(std::fabs(d.x - p.x), 0.001, 1e-9);
            EXPECT_NEAR(std::fabs(d.y - p.y), 0.001, 1e-9);
            if (pair == 1) {
                // P is on the circle already: its nearest point is where it stands.
                EXPECT_NEAR(p.x, PointObjPosition(moved).x, 1e-6);
                EXPECT_NEAR(p.y, PointObjPosition(moved).y, 1e-6);
            }
        }
        // The caption names the moving points, as a new animate button's would.
        EXPECT_EQ(button->label.level, kLabelAutomatic);
        EXPECT_EQ(LabelOf(button), u"Animirajte točke");
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST_F(OldDocClassData, ButtonsThatAreLeftOutOrRefused) {
    struct Case {
        const char* name;
        // A function rather than a finished record, because the bytes of the data depend on the
        // layout under test.
        std::function<OldRecord(bool be)> record;
        int rc;
    };
    const Case cases[] = {
        {"old action 5", [](bool be) { return ButtonRecord(be, 5, {1}); }, 12},
        {"old action 6", [](bool be) { return ButtonRecord(be, 6, {}); }, 12},
        {"old action 7", [](bool be) { return ButtonRecord(be, 7, {1}); }, 12},
        {"a speed index past the presets",
         [](bool be) {
             // The presets have indices 0 to 2, so 3 is the first one past them.
             return ButtonRecord(be, 3, {5}, 1, {{5, 4, 3, 0}});
         },
         12},
        {"a direction past the table",
         [](bool be) {
             // Direction bytes 0 to 3 have a translation; 4 is the first without one.
             return ButtonRecord(be, 3, {5}, 1, {{5, 4, 0, 4}});
         },
         12},
        {"an entry naming no record",
         [](bool be) {
             return ButtonRecord(be, 3, {5}, 1, {{99, 4, 0, 0}});
         },
         12},
        {"an entry naming record 0",
         [](bool be) {
             // Record numbers start at 1, so a path of 0 names nothing even though the animated
             // object is valid.
             return ButtonRecord(be, 3, {5}, 1, {{5, 0, 0, 0}});
         },
         12},
        {"an animated segment off its path",
         [](bool be) {
             // Record 3 is the segment. Unlike the free point B in the test above, it is not
             // turned into a move onto the path; the button is left out.
             return ButtonRecord(be, 3, {3}, 1, {{3, 4, 0, 0}});
         },
         12},
        {"a move without its destination",
         [](bool be) {
             // A move takes its parents in pairs, and the third has no partner.
             return ButtonRecord(be, 0, {1, 2, 3});
         },
         12},
        {"a presentation of a point", [](bool be) { return ButtonRecord(be, 4, {1}); }, 12},
        {"a parent beyond the records", [](bool be) { return ButtonRecord(be, 2, {7}); }, 39},
        {"a length shorter than the header",
         [](bool be) {
             OldRecord r = ButtonRecord(be, 2, {1});
             // The stored length becomes 10 - 1 = 9, one byte less than the header needs.
             r.data = ButtonData(be, 2, 0, {}, 0, -1);
             return r;
         },
         39},
        {"more entries than the length holds",
         [](bool be) {
             OldRecord r = ButtonRecord(be, 3, {5}, 1, {{5, 4, 0, 0}});
             // The word claims two entries but one is written: the length is 26, while two entries
             // would need 10 + 32 = 42.
             r.data = ButtonData(be, 3, 2, {{5, 4, 0, 0}});
             return r;
         },
         39},
        {"a length past the data",
         [](bool be) {
             OldRecord r = ButtonRecord(be, 2, {1});
             // Announces 100010 bytes where 10 follow.
             r.data = ButtonData(be, 2, 0, {}, 0, 100000);
             return r;
         },
         39},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ", little-endian"));
            // A hide button after the one under test shows that its entry was passed over.
            const std::vector<OldRecord> records = {c.record(be), ButtonRecord(be, 2, {1})};
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
            EXPECT_EQ(o.rc, c.rc);
            // Result 12 means that the document opened without the button, so its objects can be
            // examined. For the other results the code is all that is checked.
            if (c.rc != 12) continue;
            // Five fixture objects and the hide button: the button under test is gone and has left
            // no helpers on the page. The hide button then takes index 5, and its target is still
            // A, so dropping its neighbour did not shift the record numbers.
            ASSERT_EQ(objs.size(), 6u);
            EXPECT_EQ(objs[5]->objClass, kClassButton);
            EXPECT_EQ(GObjListAt(objs[5]->parents, 0), objs[0]);
        }
}

TEST_F(OldDocClassData, EveryAllocationFailureOfTheButtonsGives100AndLeavesNothing) {
    // The four buttons take different routes through the reader: a typed label, a button that
    // names another button, an animation on its path, and B off its path, which also needs the
    // hidden destination points. Parents 6 and 5 are record numbers, so the hide button must stay
    // first in this list.
    FailEveryAllocation(WithRecords(
        false, {ButtonRecord(false, 2, {1, 2}, 0, {}, "Sakrij"), ButtonRecord(false, 4, {6}),
                ButtonRecord(false, 3, {5}, 1, {{5, 4, 2, 1}}),
                ButtonRecord(false, 3, {2}, 1, {{2, 4, 1, 0}})}));
}

}  // namespace
