// The older document reader's lines at a value along an axis (parent rules 7 and 8, built on
// hidden objects and the reading's number parameter), in both layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "docfile/olddoc.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "tests/docfile/olddoc_records.h"

namespace {

using namespace oldfixture;

using OldDocObjects = StreamTest;

constexpr int kRowPlotted = 80;
constexpr int kRowTranslated = 21;

// The coordinate system (records 6 to 9: A the origin, B the unit point 60 pixels right), then
// record 10: a free calculation of value 2, and the lines of old constructions 57 (rule 7) and 58
// (rule 8) over it and the system.
std::vector<OldRecord> AxisLineRecords(bool be) {
    std::vector<OldRecord> records = CoordRecords(be);
    OldRecord value = MeasureRecords(be)[1];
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
    OldRecord along = across;
    along.construction = 58;
    records.insert(records.end(), {value, across, along});
    return records;
}

// The number parameters of the page.
std::vector<GObj*> NumberParameters(const std::vector<GObj*>& objs) {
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
        ASSERT_EQ(params.size(), 1u);
        GObj* param = params[0];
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
        const Want wants[2] = {{value, param, {160, 50}, true}, {param, value, {40, -70}, false}};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "rule 7" : "rule 8");
            GObj* line = lines[size_t(i)];
            EXPECT_TRUE(line->defined);
            EXPECT_EQ(line->hidden, 0);
            EXPECT_EQ(line->colour, 0x00C000u);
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
            if (wants[i].vertical) {
                EXPECT_NEAR(q.x, p.x, 1e-9);
                EXPECT_NEAR(std::fabs(q.y - p.y), 100, 1e-9);
            } else {
                EXPECT_NEAR(q.y, p.y, 1e-9);
                EXPECT_NEAR(std::fabs(q.x - p.x), 100, 1e-9);
            }
        }
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST_F(OldDocObjects, LinesAtAValueThatCannotBeBuiltLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::vector<int> across, along;  // the two lines' stored parents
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
            records[5].parents = c.across;
            records[6].parents = c.along;
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
            EXPECT_EQ(o.rc, 12);
            size_t lines = 0, helpers = 0;
            for (GObj* obj : objs) {
                lines += obj->constraint == kRowLine;
                helpers += obj->constraint == kRowPlotted || obj->constraint == kRowTranslated;
            }
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(helpers, 2 * c.lines);
            EXPECT_EQ(NumberParameters(objs).size(), c.params);
            if (c.lines) ExpectSameAfterSaveAndReopen(o);
        }
}

TEST_F(OldDocObjects, EveryAllocationFailureOfTheLinesAtAValueGives100AndLeavesNothing) {
    FailEveryAllocation(WithRecords(false, AxisLineRecords(false)));
}

}  // namespace
