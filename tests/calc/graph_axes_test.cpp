// Building coordinate systems: the default unit, fitting suggested magnitudes into the window, the
// parents each creation flag takes from the selection, one batch and one undo record, and
// allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/shellsvc.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "text/textsvc.h"

using geomtest::FreePoint;

namespace {

// Just its address is used, as a non-null view handle. It is not a real view, so a service that
// reads through the pointer must be replaced before it is called with it.
int fakeView;

CDVNView* findView(CDVNAppDoc*) {
    return reinterpret_cast<CDVNView*>(&fakeView);
}
// Reports success without touching the sketch, so the window that a test has set is the one used
// for fitting.
int syncRect(CDVNView*) {
    return 1;
}

// A shell whose sketch view shows the window the sketch holds.
struct ViewShell {
    // Starts as a copy of the default services, so entries other than the two replaced below keep
    // their usual behaviour. The record is a member and so lives until the destructor has put the
    // previous services back.
    ShellServices record = *ShellServicesDefault();
    const ShellServices* previous;
    ViewShell() {
        record.AppDocFindSketchView = findView;
        record.ViewSyncSketchRect = syncRect;
        previous = ShellServicesInstall(&record);
    }
    ~ViewShell() { ShellServicesInstall(previous); }
};

// Casts without checking the class, so the caller must already know that the object is a
// coordinate system.
CoordSystem& CS(GObj* obj) {
    return *reinterpret_cast<CoordSystem*>(obj);
}

GObj* parent(GObj* obj, int i) {
    return GObjListAt(obj->parents, i);
}

int listed() {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) n++;
    return n;
}

}  // namespace

TEST(GraphCreateAxes, DefaultUnit) {
    calctest::CalcSketch sketch(0, 1);
    EXPECT_NEAR(GraphDefaultUnit(), 37.795, 0.001);
    sketch.SetUnits(0, 0);
    // A unit of a single pixel is too small for an axis and comes out as 10 pixels, while a
    // centimetre or an inch is used as it is.
    EXPECT_EQ(GraphDefaultUnit(), 10);
    sketch.SetUnits(0, 2);
    EXPECT_EQ(GraphDefaultUnit(), 96);
    // A factor of 0 or NaN counts as one pixel: the loop ends.
    sketch.SetUnits(0, 1);
    for (double bad : {0.0, std::numeric_limits<double>::quiet_NaN(), -3.0}) {
        // The factors are changed behind the fixture's back, so its own values are set again after
        // the loop and the bad ones do not linger.
        DistanceUnitFactorsSet(bad, 96);
        EXPECT_EQ(GraphDefaultUnit(), 10);
    }
    DistanceUnitFactorsSet(calctest::kPixelsPerCm, calctest::kPixelsPerInch);
}

TEST(GraphCreateAxes, FittingSuggestedValues) {
    struct Case {
        // The unit is chosen so that the suggested magnitude plus a tenth fits between the origin
        // and the window's edge. For x = 200 that is 400 / 220, about 1.8 pixels. A magnitude that
        // already fits keeps the default centimetre, and the sign is ignored. Units as different
        // as those for 200 and 0.5 make the system rectangular. For 20 and 10 it stays square with
        // the smaller of 400 / 22 and 300 / 11.
        double x, y;
        int form;
        double ux, uy;
    } cases[] = {
        {200, 0.5, kCoordSysRectangular, 400 / 220.0, calctest::kPixelsPerCm},
        {-200, 0.5, kCoordSysRectangular, 400 / 220.0, calctest::kPixelsPerCm},
        {3, 2, kCoordSysSquare, calctest::kPixelsPerCm, calctest::kPixelsPerCm},
        {20, 10, kCoordSysSquare, 400 / 22.0, 400 / 22.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
        calctest::CalcSketch sketch(0, 1);
        ViewShell shell;
        // The window must be set before the axes are made, because the origin is placed at its
        // middle, (400, 300), and the units are derived from its size.
        sketch->window = {0, 0, 800, 600};
        GObj* cs = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 1, k.x, k.y);
        ASSERT_NE(cs, nullptr);
        ASSERT_TRUE(cs->defined);
        EXPECT_EQ(CS(cs).form, k.form);
        EXPECT_NEAR(CS(cs).unit[0], k.ux, 1e-9);
        EXPECT_NEAR(CS(cs).unit[1], k.uy, 1e-9);
        EXPECT_EQ(CS(cs).origin[0], 400);
        EXPECT_EQ(CS(cs).origin[1], 300);
    }
    // A window without a size fits nothing.
    calctest::CalcSketch sketch(0, 1);
    ViewShell shell;
    // With no room to fit into, the suggestions 200 and 0.5 are ignored and the system stays
    // square with the default unit.
    sketch->window = {0, 0, 0, 0};
    GObj* cs = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 1, 200, 0.5);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(CS(cs).form, kCoordSysSquare);
    EXPECT_NEAR(CS(cs).unit[0], calctest::kPixelsPerCm, 1e-9);
}

TEST(GraphCreateAxes, CreationFlagsTakeTheirParentsFromTheSelection) {
    struct Case {
        const char* name;
        // A sum of bits: 1 for the origin, 2 and 4 for the first and second length, 8 for the
        // circle and 16 for the unit point. The same bits choose what the test selects and what it
        // tells the command to use.
        int flags;
        // What is selected need not be made: 6 objects with nothing selected become 5 with an
        // origin, and the 4 for two lengths become 3 when the origin is given too.
        int created;  // objects the batch makes
        int xRow, yRow, form;
    } cases[] = {
        {"nothing selected", 0, 6, kRowAxisUnitPoint, kRowAxisUnitPoint, kCoordSysSquare},
        {"origin", 1, 5, kRowAxisUnitPoint, kRowAxisUnitPoint, kCoordSysSquare},
        {"unit circle", 8, 3, kRowAxisCircle, kRowAxisCircle, kCoordSysSquare},
        {"one length", 2, 5, kRowAxisLength, kRowAxisUnitPoint, kCoordSysSquare},
        {"origin and one length", 3, 4, kRowAxisLength, kRowAxisUnitPoint, kCoordSysSquare},
        {"two lengths", 6, 4, kRowAxisLength, kRowAxisLength, kCoordSysRectangular},
        {"origin and two lengths", 7, 3, kRowAxisLength, kRowAxisLength, kCoordSysRectangular},
        {"unit point", 16, 5, kRowAxisUnitPoint, kRowAxisUnitPoint, kCoordSysSquare},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        calctest::CalcSketch sketch;
        GObj* origin = FreePoint(100, 200);
        GObj* unitPoint = FreePoint(140, 200);
        GObj* a = geomtest::Build(kRowSegment, {FreePoint(0, 0), FreePoint(30, 40)});
        GObj* b = geomtest::Build(kRowSegment, {FreePoint(0, 0), FreePoint(0, 20)});
        GObj* circle = geomtest::Build(kRowCircle, {FreePoint(300, 300), FreePoint(325, 300)});
        // Just the flagged objects may be selected. The order of adding matters as well: a goes in
        // before b, and the checks below expect a to measure the horizontal axis and b the
        // vertical one.
        SelClearSelection();
        if (k.flags & 1) SelAddObject(origin);
        if (k.flags & 2) SelAddObject(a);
        if (k.flags & 4) SelAddObject(b);
        if (k.flags & 8) SelAddObject(circle);
        if (k.flags & 16) SelAddObject(unitPoint);
        const int before = listed();
        // Taken after the setup, so that a single new record on top of this one can be told from
        // several.
        UndoRecord* top = CurrentSketch->undoTop;
        GObj* cs = GraphCreateAxesObjects(0, kCoordSysSquare, 0, k.flags, 0, 0, 0, 0);
        ASSERT_NE(cs, nullptr);
        EXPECT_TRUE(cs->defined);
        EXPECT_EQ(listed() - before, k.created);
        EXPECT_EQ(CS(cs).form, k.form);
        GObj* X = parent(cs, 0);
        GObj* Y = parent(cs, 1);
        EXPECT_EQ(X->constraint, k.xRow);
        EXPECT_EQ(Y->constraint, k.yRow);
        EXPECT_TRUE(LabelIsShown(X));
        EXPECT_TRUE(LabelIsShown(Y));
        EXPECT_EQ(MarkSlotObjectRaw(kMarkSlotCoordSystem), cs);
        if (k.flags & 1) {
            EXPECT_EQ(parent(X, 0), origin);
        }
        if (k.flags & 2) {
            EXPECT_EQ(parent(X, 1), a);
        }
        if (k.flags & 4) {
            EXPECT_EQ(parent(Y, 1), b);
        }
        if (k.flags & 8) {
            EXPECT_EQ(parent(X, 0), circle);
        }
        if (k.flags & 16) {
            // No origin is selected in this case, and the unit of 40 shows that the one made for
            // it lies 40 pixels from the unit point.
            EXPECT_EQ(parent(X, 1), unitPoint);
            EXPECT_NEAR(CS(cs).unit[0], 40, 1e-9);
            EXPECT_NEAR(CS(cs).unit[1], 40, 1e-9);
        }
        if (k.flags == 2) {  // the square takes the length
            EXPECT_NEAR(CS(cs).unit[1], 50, 1e-9);
        }
        // The segments are 50 and 20 pixels long, the first as the hypotenuse of 30 and 40, and
        // each axis takes its own.
        if (k.flags == 6) {
            EXPECT_NEAR(CS(cs).unit[0], 50, 1e-9);
            EXPECT_NEAR(CS(cs).unit[1], 20, 1e-9);
        }
        // One undo record; undoing it takes the whole system away.
        ASSERT_NE(CurrentSketch->undoTop, top);
        EXPECT_EQ(UndoRecordPrevious(CurrentSketch->undoTop), top);
        UndoStep(1);
        EXPECT_EQ(listed(), before);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

TEST(GraphCreateAxes, AllocationFailuresLeaveTheSketchAsItWas) {
    calctest::CalcSketch sketch;
    FreePoint(10, 10);
    const SketchSnapshot before = TakeSketchSnapshot();
    FailingAllocator memory;
    GObj* made = nullptr;
    int step = 0;
    // Each round lets one more allocation succeed before the rest fail, until the whole system can
    // be made. The bound of 400 ends the loop if that never happens.
    for (; step < 400 && !made; step++) {
        SCOPED_TRACE(step);
        {
            // The inner block ends the guard before the snapshot is taken, so the test's own
            // allocations are not made to fail.
            RawAllocatorGuard guard(memory.Record());
            memory.FailFrom(step);
            made = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
        }
        if (!made) {
            EXPECT_EQ(TakeSketchSnapshot(), before);
            EXPECT_EQ(SketchCheckInvariants(), "");
        }
    }
    EXPECT_NE(made, nullptr);
    // The counter also advances after the successful round, so more than 5 means that at least
    // five failing points were tried.
    EXPECT_GT(step, 5);
}
