// Plotting through the Graph menu's dialogs: Plot Points, Plot Value and Plot Parametric Curve,
// with the dialogs scripted through the recording shell.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "text/textsvc.h"

namespace {

// Scripts the next dialog: each edit changes the data, then the dialog's callback runs.
struct Dialog {
    ShellServicesGuard shell{RecordingShellServices()};
    explicit Dialog(std::vector<std::function<void(void*)>> edits, int result = 1) {
        ServiceLog().Clear();
        UiRunDialogScript() = std::move(edits);
        ServiceLog().Script("UiRunDialog", int64_t{result});
    }
    ~Dialog() { UiRunDialogScript().clear(); }
    static int kind() {
        const auto calls = ServiceLog().Calls("UiRunDialog");
        return calls.empty() ? -1 : int(std::get<int64_t>(calls.back().args[2]));
    }
};

PlotPointsRecord& points(void* data) {
    return *static_cast<PlotPointsRecord*>(data);
}

// A square system at (100, 200) with unit 50, marked.
GObj* markedSystem(int form = kCoordSysSquare) {
    cstest::Sys s = cstest::MakeUnitPointSys(50, form);
    EXPECT_TRUE(s.cs->defined);
    MarkSetSlot(kMarkSlotCoordSystem, s.cs, nullptr, 0);
    return s.cs;
}

std::vector<GObj*> selection() {
    std::vector<GObj*> out;
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) out.push_back(o);
    return out;
}

double pooled(GObj* obj, int i) {
    double v = 0;
    std::memcpy(&v, ArenaItems(obj->values) + 2 * i, sizeof v);
    return v;
}

}  // namespace

TEST(GraphPlotPoints, ConversionTable) {
    calctest::CalcSketch sketch;
    struct Case {
        double x, y;
        bool degrees;
        double r, theta;
    } cases[] = {
        {0, 2, false, 2, kNumPi / 2},
        {0, 0, false, 0, kNumPi / 2},
        {0, -2, false, 2, -kNumPi / 2},
        {1, 1, false, std::sqrt(2), kNumPi / 4},
        {-1, 1, false, std::sqrt(2), 3 * kNumPi / 4},
        {-1, -1, false, std::sqrt(2), 5 * kNumPi / 4},
        {1, -1, false, std::sqrt(2), 7 * kNumPi / 4},
        {3, 4, true, 5, std::atan(4.0 / 3) * kNumDegPerRad},
        {-1, 1, true, std::sqrt(2), 135},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y << (k.degrees ? " deg" : ""));
        PlotPointsRecord r = {};
        r.first.value = k.x;
        r.second.value = k.y;
        PlotPointsConvert(&r, 1, k.degrees);
        EXPECT_NEAR(r.first.value, k.r, 1e-12);
        EXPECT_NEAR(r.second.value, k.theta, 1e-12);
        PlotPointsConvert(&r, 0, k.degrees);
        EXPECT_NEAR(r.first.value, k.x, 1e-12);
        EXPECT_NEAR(r.second.value, k.y, 1e-12);
    }
    // A value from an object keeps its object and takes part with its value.
    GObj* a = calctest::MakeParameter(3);
    PlotPointsRecord r = {};
    r.first.object = a;
    r.second.value = 4;
    PlotPointsConvert(&r, 1, 0);
    EXPECT_EQ(r.first.object, a);
    EXPECT_NEAR(r.second.value, std::atan(4.0 / 3), 1e-12);
}

TEST(GraphPlotPoints, NewPointsByConstruction) {
    struct Case {
        const char* name;
        bool polar, degrees, firstObject, secondObject;
        int construction;
    } cases[] = {
        {"typed x, y", false, false, false, false, 77},
        {"x typed, y from a value", false, false, false, true, 78},
        {"x from a value, y typed", false, false, true, false, 79},
        {"both from values", false, false, true, true, 80},
        {"typed r, theta in degrees", true, true, false, false, 81},
        {"r from a value, theta typed", true, false, true, false, 83},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        calctest::CalcSketch sketch(k.degrees ? 1 : 0);
        GObj* cs = markedSystem(k.polar ? kCoordSysPolar : kCoordSysSquare);
        GObj* a = calctest::MakeParameter(2);
        GObj* b = calctest::MakeParameter(k.polar ? 0.5 : 3);
        const double typedSecond = k.polar ? (k.degrees ? 90 : 0.5) : 3;
        Dialog dialog({[&](void* d) {
            PlotPointsRecord& r = points(d);
            EXPECT_EQ(r.form, k.polar ? 0 : 1);
            r.first = {k.firstObject ? a : nullptr, 2};
            r.second = {k.secondObject ? b : nullptr, typedSecond};
            r.plotNow = 1;
        }});
        PlotPointsCommand(0);
        EXPECT_EQ(Dialog::kind(), 7);
        const std::vector<GObj*> chosen = selection();
        ASSERT_EQ(chosen.size(), 1u);
        GObj* p = chosen[0];
        EXPECT_EQ(p->constraint, k.construction);
        EXPECT_TRUE(p->defined);
        EXPECT_EQ(GObjListAt(p->parents, ArenaCountOf(p->parents) - 1), cs);
        const GeomPoint at = PointObjPosition(p);
        const double theta = k.degrees ? kNumPi / 2 : 0.5;
        const GeomPoint want = k.polar ? GeomPoint{100 + 50 * 2 * std::cos(theta),
                                                   200 - 50 * 2 * std::sin(theta)}
                                       : GeomPoint{100 + 50 * 2, 200 - 50 * 3};
        EXPECT_NEAR(at.x, want.x, 1e-9);
        EXPECT_NEAR(at.y, want.y, 1e-9);
        if (k.degrees) {
            EXPECT_NEAR(pooled(p, 1), kNumPi / 2, 1e-15);  // stored in radians
        }
    }
}

TEST(GraphPlotPoints, EditingRecordsOneEntryThatUndoesAndRedoes) {
    calctest::CalcSketch sketch;
    GObj* cs = markedSystem();
    GObj* b = calctest::MakeParameter(4);
    GObj* p = nullptr;
    {
        Dialog dialog({[&](void* d) {
            points(d).first = {nullptr, 1};
            points(d).second = {nullptr, 2};
            points(d).plotNow = 1;
        }});
        PlotPointsCommand(0);
        p = selection().at(0);
    }
    ASSERT_EQ(p->constraint, 77);
    SelClearSelection();
    SelAddObject(p);
    UndoRecord* top = CurrentSketch->undoTop;
    {
        Dialog dialog({[&](void* d) {
            PlotPointsRecord& r = points(d);
            EXPECT_EQ(r.editing, 1);
            EXPECT_EQ(r.first.value, 1);
            EXPECT_EQ(r.second.value, 2);
            r.first = {nullptr, 5};
            r.second = {b, 0};
            r.plotNow = 1;
        }});
        PlotPointsCommand(0);
    }
    EXPECT_EQ(UndoRecordPrevious(CurrentSketch->undoTop), top);
    auto expect = [&](int construction, std::vector<GObj*> parents, double x, double y) {
        EXPECT_EQ(p->constraint, construction);
        std::vector<GObj*> actual;
        for (int i = 0; i < ArenaCountOf(p->parents); i++) actual.push_back(GObjListAt(p->parents, i));
        EXPECT_EQ(actual, parents);
        EXPECT_NEAR(PointObjPosition(p).x, x, 1e-9);
        EXPECT_NEAR(PointObjPosition(p).y, y, 1e-9);
        EXPECT_EQ(SketchCheckInvariants(), "");
    };
    expect(78, {b, cs}, 100 + 250, 200 - 200);
    UndoStep(1);
    expect(77, {cs}, 100 + 50, 200 - 100);
    UndoStep(0);
    expect(78, {b, cs}, 100 + 250, 200 - 200);
    // The parameter now moves the point.
    ASSERT_EQ(CalcSetParamValue(b, 0, 1), 1);
    GObjUpdateFrom(b);
    EXPECT_NEAR(PointObjPosition(p).y, 200 - 50, 1e-9);
}

TEST(GraphPlotPoints, CancelLeavesTheSketchAsItWas) {
    calctest::CalcSketch sketch;
    markedSystem();
    const SketchSnapshot before = TakeSketchSnapshot();
    Dialog dialog({[](void* d) { points(d).first = {nullptr, 7}; }}, 0);
    PlotPointsCommand(0);
    EXPECT_EQ(TakeSketchSnapshot(), before);
}
