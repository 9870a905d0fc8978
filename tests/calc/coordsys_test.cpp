// Coordinate systems and axes: grid spacing, snapping, grid hits, form changes with undo, stored
// records, axis constructions and conversions, the step rule, label texts and the tick cache.
#include "calc/coordsys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcsvc.h"
#include "docfile/pickle.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/pointobj.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/undo_reader.h"
#include "text/mfsmarkup.h"

using namespace cstest;
using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

namespace {

// Runs fn on its own thread and fails (ending the process, since the thread cannot be stopped)
// when it has not returned within five seconds.
void WithinTimeout(const std::function<void()>& fn) {
    // The promise is shared between this frame and the detached thread, and fn is copied into the
    // thread, so neither is lost if one side finishes first. What fn captured by reference still
    // lives in the test, which is why a timeout aborts here and does not return to unwind those
    // objects under a running thread.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "did not return";
        std::abort();
    }
}

// ---------------------------------------------------------------------------------------------

TEST(CoordSysGrid, RectangularSpacingFollowsEachAxisTable) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // sx and sy are the expected pixels between grid lines. A unit of 1 climbs 2, 5, 10, 20 and
    // stops at 50; a unit of 200 halves to 100 and divides by 2.5 to 40. The last row gives x the
    // trigonometric table: pi * 60 / 2 is 94.25, still too wide, and dividing by 1.5 leaves 62.83,
    // while y keeps the plain table.
    const struct {
        double ux, uy;
        int xTrig;
        double sx, sy;
    } cases[] = {
        {20, 20, 0, 40, 40},                     // x 2
        {200, 200, 0, 40, 40},                   // / 2 / 2.5
        {1, 10, 0, 50, 50},                      // 1 2 5 10 20 50; 10 20 50
        {50, 50, 0, 50, 50},                     // inside the range already
        {60, 20, 1, kNumPi * 60 / 2 / 1.5, 40},  // table T: / 2 then / 1.5
    };
    for (const auto& c : cases) {
        // MakeSys computes the axes first and then the system, so the spacing can be read at once
        // without a call of CoordSysRecomputeGrid.
        Sys s = MakeSys(c.ux, c.uy, kCoordSysSquare, c.xTrig, 0);
        ASSERT_TRUE(s.cs->defined);
        EXPECT_NEAR(CS(s).spacing[0], c.sx, 1e-9) << c.ux;
        EXPECT_NEAR(CS(s).spacing[1], c.sy, 1e-9) << c.uy;
    }
}

// A polar cell is judged by its area as well as by its side, and both spacings are scaled by the
// same factor, so the ratio of the units survives: 50 by 10 ends as 100 by 20, still 5 to 1.
TEST(CoordSysGrid, PolarSpacingShrinksThenGrows) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // The second row grows from 5 by 5 (area 25) through 10 by 10 (area 100) to 25 by 25, whose
    // area of 625 is the first above the minimum of 500.
    const struct {
        double ux, uy;
        double sx, sy;
    } cases[] = {
        {50, 50, 25, 25},    // 2500 > 500: 25, 10; then 100 < 500: x 2.5
        {5, 5, 25, 25},      // 25 < 500: 10, 25
        {50, 10, 100, 20},   // area 500 is enough, but 10 < 15 grows once
        {400, 400, 20, 20},  // 200, 80, 40, 20: 400 < 500 grows once from 16
    };
    for (const auto& c : cases) {
        Sys s = MakeSys(c.ux, c.uy, kCoordSysPolar, 0, 0);
        const double area = CS(s).spacing[0] * CS(s).spacing[1];
        // These two floors are read from DrawMetrics instead of being written as numbers, so they
        // hold for whatever scale the metrics have. They apply to the finished spacing, after
        // shrinking and growing.
        EXPECT_GE(area, DrawMetrics.gridCellMinArea) << c.ux;
        EXPECT_GE(CS(s).spacing[0], DrawMetrics.tickLabelSpan) << c.ux;
        if (c.ux == 400) continue;  // only the invariants: the exact walk is covered above
        EXPECT_NEAR(CS(s).spacing[0], c.sx, 1e-9) << c.ux;
        EXPECT_NEAR(CS(s).spacing[1], c.sy, 1e-9) << c.ux;
    }
}

TEST(CoordSysGrid, PrintScaleRescalesThroughTheMetrics) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(20, 20, kCoordSysSquare, 0, 0);
    // The factor is set before the metrics are rescaled, and the grid is recomputed last because
    // the stored spacing does not follow a change of metrics by itself.
    PrintScale.factor = 2.5;
    MetricsRescale(240);
    CoordSysRecomputeGrid(s.cs);
    // M2 = 87.5: 20 40 100; 100 < 218.75
    EXPECT_NEAR(CS(s).spacing[0], 100, 1e-9);
    // The print scale, the metrics and the style tables are global, so they have to go back to
    // scale 1 or later tests would compute with larger limits. The check above is an EXPECT, so
    // its failure still reaches these lines.
    PrintScale.factor = 1;
    MetricsSetDefaults();
    StyleTablesSetScale(1);
    CoordSysRecomputeGrid(s.cs);
    EXPECT_NEAR(CS(s).spacing[0], 40, 1e-9);
}

// The spacing rule multiplies or divides a unit until it fits a range. Zero doubled stays zero and
// infinity halved stays infinity, so such a loop has no natural end on these inputs; NaN and a
// negative unit are tried for the same reason.
TEST(CoordSysGrid, UnitsWithoutAFiniteValueLeaveTheSystemUndefined) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    for (double bad : {0.0, double(INFINITY), double(NAN), -5.0}) {
        Sys s = MakeSys(20, 20, kCoordSysPolar, 0, 0);
        // The bad unit goes in through the value object, so this first check covers the normal
        // route: axis and system are recomputed and the system ends undefined.
        SetUnits(s, bad, 20);
        EXPECT_FALSE(s.cs->defined) << bad;
        // Called directly on bad units, every rule returns.
        WithinTimeout([&] {
            // Writing the units straight into the system goes round the recomputation that would
            // have marked it undefined, so the grid rule itself meets the bad numbers, first for
            // the polar form and then for the square one.
            CS(s).unit[0] = bad;
            CS(s).unit[1] = bad;
            CoordSysRecomputeGrid(s.cs);
            CS(s).form = kCoordSysSquare;
            CoordSysRecomputeGrid(s.cs);
            // The hit test works from the spacing, so that is spoiled as well, and the system is
            // marked defined so that an undefined flag cannot be the reason the hit test returns.
            CS(s).spacing[0] = bad;
            CS(s).spacing[1] = bad;
            s.cs->defined = 1;
            CoordSysHitTest({10, 10}, s.cs);
            CS(s).form = kCoordSysPolar;
            CoordSysHitTest({10, 10}, s.cs);
            AX(s.X).unit = bad;
            // Clearing the stamp makes AxisEnsureTickCache work out the step again from the bad
            // unit; with a valid stamp the earlier step could be kept and the rule would not run.
            AX(s.X).cacheStampValid = 0;
            AxisEnsureTickCache(s.X);
        });
    }
}

// Menus depend on whether the marked coordinate system is defined. A report is expected when that
// state flips, in either direction, and not on every recomputation nor for a system that is not
// marked.
TEST(CoordSysGrid, DefinednessChangeOfTheMarkedSystemMarksMenus) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys marked = MakeSys(20, 20, kCoordSysSquare, 0, 0);
    Sys other = MakeSys(20, 20, kCoordSysSquare, 0, 0);
    MarkSetSlot(kMarkSlotCoordSystem, marked.cs, nullptr, 0);
    ToolServicesGuard tools(RecordingToolServices());
    // Collects the group number of each recorded call in call order, so the comparisons below
    // check the order 11, 1, 12 as well as the set of groups.
    auto groups = [] {
        std::vector<int64_t> out;
        for (const FakeCall& c : ServiceLog().Calls("MenuMarkGroupDirty"))
            out.push_back(std::get<int64_t>(c.args[0]));
        return out;
    };
    // Building the systems and setting the mark may have logged calls of their own; the log is
    // emptied so that what follows counts from here.
    ServiceLog().Clear();
    SetUnits(other, 0, 20);
    EXPECT_TRUE(groups().empty());
    // The x unit of 0 takes the marked system from defined to undefined, which is one flip and one
    // round of the three groups.
    SetUnits(marked, 0, 20);
    EXPECT_EQ(groups(), (std::vector<int64_t>{11, 1, 12}));
    ServiceLog().Clear();
    SetUnits(marked, 0, 30);  // still undefined: no change to report
    EXPECT_TRUE(groups().empty());
    // Both units are finite and positive again, so the system becomes defined and the same three
    // groups are reported once more.
    SetUnits(marked, 20, 30);
    EXPECT_EQ(groups(), (std::vector<int64_t>{11, 1, 12}));
}

// ---------------------------------------------------------------------------------------------

TEST(CoordSysSnap, PolarRingsAndFifteenDegreeRays) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(50, 50, kCoordSysPolar, 0, 0);
    const double ox = kOrigin.x, oy = kOrigin.y;
    // Converts a polar position in units to screen pixels, at 50 pixels a unit. The sine is
    // subtracted because screen y grows downwards while angles count upwards.
    auto at = [&](double units, double degrees) {
        const double t = degrees * kNumPi / 180;
        return GeomPoint{ox + 50 * units * std::cos(t), oy - 50 * units * std::sin(t)};
    };
    // Radius and angle are rounded separately. 22 degrees is 1.47 steps of 15 and goes to 15,
    // while 23 is 1.53 steps and goes to 30. A radius of 0.4 rounds to ring 0, where the angle no
    // longer matters. A radius of 1.6 units is 80 pixels and goes to 2 units, although the rings
    // of this system are drawn every 25 pixels.
    const struct {
        GeomPoint in;
        GeomPoint out;
    } cases[] = {
        {{ox, oy}, {ox, oy}},        // the origin stays
        {at(0.4, 30), {ox, oy}},     // ring 0
        {at(2, 22), at(2, 15)},      //
        {at(2, 23), at(2, 30)},      //
        {at(2.3, 181), at(2, 180)},  //
        {at(1.6, -91), at(2, -90)},  //
    };
    for (const auto& c : cases) {
        GeomPoint p = c.in;
        CoordSysSnapToGrid(s.cs, &p);
        EXPECT_NEAR(p.x, c.out.x, 1e-9) << c.in.x << "," << c.in.y;
        EXPECT_NEAR(p.y, c.out.y, 1e-9) << c.in.x << "," << c.in.y;
    }
}

// Here the unit and the drawn spacing differ: x has a unit of 20 but a line only every 40 pixels.
TEST(CoordSysSnap, RectangularRoundsToWholeUnitsNotToTheDrawnSpacing) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(20, 10, kCoordSysRectangular, 0, 0);
    ASSERT_NEAR(CS(s).spacing[0], 40, 1e-9);
    // In x, 21 / 20 is 1.05 and rounds to one unit, 20 pixels; rounding to the drawn lines would
    // have given 40. In y, 26 / 10 is 2.6 and rounds to three units, 30 pixels above the origin.
    GeomPoint p = {kOrigin.x + 21, kOrigin.y - 26};
    CoordSysSnapToGrid(s.cs, &p);
    EXPECT_EQ(p.x, kOrigin.x + 20);
    EXPECT_EQ(p.y, kOrigin.y - 30);
    // A point that is already on the grid must not drift when it is snapped.
    p = {kOrigin.x, kOrigin.y};
    CoordSysSnapToGrid(s.cs, &p);
    EXPECT_EQ(p.x, kOrigin.x);
}

// ---------------------------------------------------------------------------------------------

TEST(CoordSysHit, RectangularGridPoints) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(20, 20, kCoordSysSquare, 0, 0);
    ASSERT_NEAR(CS(s).spacing[0], 40, 1e-9);
    const int ox = int(kOrigin.x), oy = int(kOrigin.y);
    // Grid points lie every 40 pixels, and an offset of two pixels in both directions still hits
    // while three in either one misses: 38 is two short of 40, 37 is three short, and 43 is three
    // past. Negative offsets follow the same rule, and 4000 is exactly 100 spacings away.
    const struct {
        int dx, dy;
        int hit;
    } cases[] = {
        {3, 1, 0},   {1, 1, 1},   {2, 2, 1},  {38, 0, 1},  {-38, 0, 1},  {37, 0, 0},
        {80, 42, 1}, {80, 43, 0}, {20, 0, 0}, {-3, -1, 0}, {4000, 0, 1},
    };
    // The offsets are added as int and narrowed afterwards; the largest sum, 100 + 4000, fits the
    // 16-bit point.
    for (const auto& c : cases)
        EXPECT_EQ(CoordSysHitTest({int16_t(ox + c.dx), int16_t(oy + c.dy)}, s.cs), c.hit)
            << c.dx << "," << c.dy;
}

TEST(CoordSysHit, PolarRingsAndRays) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // A hit needs both a whole ring and a ray at a multiple of 15 degrees. 7.5 degrees lies midway
    // between two rays, ring 1.5 midway between two rings, and 200 degrees is 5 past the ray at
    // 195.
    const struct {
        double ux, uy;   // spacing 25 x 25, or 100 x 20
        double ring;     // in rings of the spacing
        double degrees;  // in unit space
        int hit;
    } cases[] = {
        {50, 50, 2, 0, 1},   {50, 50, 2, 15, 1},   {50, 50, 2, 45, 1},  {50, 50, 2, 75, 1},
        {50, 50, 2, 7.5, 0}, {50, 50, 1.5, 0, 0},  {50, 50, 3, 90, 1},  {50, 50, 3, 200, 0},
        {50, 10, 1, 0, 1},   {50, 10, 1, 90, 1},   {50, 10, 1, 45, 1},  {50, 10, 2, 15, 1},
        {50, 10, 2, 75, 1},  {50, 10, 1.5, 45, 0}, {50, 10, 2, 7.5, 0},
    };
    for (const auto& c : cases) {
        Sys s = MakeSys(c.ux, c.uy, kCoordSysPolar, 0, 0);
        // The angle is measured before each axis is stretched by its own spacing, so with 100 by
        // 20 the rings are ellipses. Ring 1 at 45 degrees lies about 70.7 pixels right and 14.1
        // up, which looks like 11 degrees on screen and still has to count as the 45 degree ray.
        const double t = c.degrees * kNumPi / 180;
        const double x = kOrigin.x + c.ring * CS(s).spacing[0] * std::cos(t);
        const double y = kOrigin.y - c.ring * CS(s).spacing[1] * std::sin(t);
        EXPECT_EQ(CoordSysHitTest({NumScreenRound(x), NumScreenRound(y)}, s.cs), c.hit)
            << c.ux << "/" << c.uy << " ring " << c.ring << " at " << c.degrees;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(CoordSysChange, WhichFormsEachAxisConstructionCanReach) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys byPoint = MakeUnitPointSys(50, kCoordSysSquare);
    Sys byLength = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    Sys byCircle = MakeCircleSys(50, kCoordSysSquare);
    // Form 2 is the rectangular one, with a separate unit for each axis. Both axes of a circle
    // system take their unit from the radius of the same circle, so that form is out of reach for
    // them, while unit points and lengths can differ.
    const struct {
        Sys* s;
        int expected[3];  // forms 0, 1, 2
    } cases[] = {{&byPoint, {1, 1, 1}}, {&byLength, {1, 1, 1}}, {&byCircle, {1, 1, 0}}};
    // The second argument of 1 only asks whether the change is possible; with 0, as in the tests
    // below, it is carried out. A result of 1 means yes or done, 0 means refused or failed.
    for (const auto& c : cases)
        for (int form = 0; form < 3; form++)
            EXPECT_EQ(CoordSysChange(c.s->cs, 1, 0, form, 0), c.expected[form])
                << c.s->X->constraint << " to form " << form;
    // Testing changes nothing.
    EXPECT_EQ(CS(byPoint).form, kCoordSysSquare);
    EXPECT_EQ(byPoint.uy->constraint, kRowUnitAlt);
}

// In the square form the vertical unit point is tied to the horizontal one (kRowUnitAlt, hidden
// value 4). Going rectangular turns it into a free, visible point at the same place, and undo has
// to reverse the form, the construction and the hidden value together.
TEST(CoordSysChange, SquareToRectangularFreesTheUnitPointAndUndoes) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeUnitPointSys(50, kCoordSysSquare);
    ASSERT_EQ(s.uy->constraint, kRowUnitAlt);
    ASSERT_EQ(s.uy->hidden, 4);
    const SketchSnapshot before = TakeSketchSnapshot();
    const GeomPoint at = Pos(s.uy);
    ASSERT_EQ(CoordSysChange(s.cs, 0, 0, kCoordSysRectangular, 0), 1);
    EXPECT_EQ(CS(s).form, kCoordSysRectangular);
    EXPECT_EQ(s.uy->constraint, kRowUnitAltPool);
    EXPECT_EQ(s.uy->hidden, 0);
    EXPECT_EQ(Pos(s.uy).x, at.x);
    EXPECT_EQ(Pos(s.uy).y, at.y);
    // The whole change is one undo entry of type 12, which covers the form and the freed point, so
    // a single step takes both back.
    const UndoRecordView view = ReadUndoRecord(CurrentSketch->undoTop);
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_EQ(view.entries[0].type, 12);
    // The freed unit point now moves alone.
    geomtest::Move(s.uy, at.x, at.y - 30);
    // Moving a point does not recompute what depends on it. The axis is updated first and the
    // system afterwards, because the system takes its unit from the axis: 50 pixels plus the 30
    // moved gives 80.
    GObjUpdateFrom(s.Y);
    GObjRecompute(s.cs, nullptr, 0);
    EXPECT_NEAR(CS(s).unit[1], 80, 1e-9);
    // The moves of this test are not part of the undo entry, so the point is put back by hand; the
    // snapshot compared after the undo was taken with it in this position.
    geomtest::Move(s.uy, at.x, at.y);
    GObjRecompute(s.cs, nullptr, 0);

    // UndoStep(1) goes back and UndoStep(0) goes forward again; both return 0 on success.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(CS(s).form, kCoordSysSquare);
    EXPECT_EQ(s.uy->constraint, kRowUnitAlt);
    EXPECT_EQ(s.uy->hidden, 4);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(CS(s).form, kCoordSysRectangular);
    EXPECT_EQ(s.uy->constraint, kRowUnitAltPool);
    EXPECT_EQ(s.uy->hidden, 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// The sketch as its document stream writes it.
std::vector<uint8_t> SavedBytes() {
    // Opening a memory stream needs the stream table. Each failure ends in an empty vector, so a
    // caller that compares two results should first make sure that the one it compares with is not
    // empty.
    if (StreamTableInit() != 0) return {};
    StreamHandle h = 0;
    if (StreamOpenMemory(0, 1, &h) != 0) return {};
    SketchFileWrite(h, CurrentSketch, 1, 0, 2, nullptr);
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    if (!block) return {};
    // The bytes are copied before the block is freed: the memory that StreamCloseMemory hands back
    // belongs to this function from then on and has to go back through KernelFree.
    std::vector<uint8_t> out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
    KernelFree(block);
    return out;
}

// A tied unit point keeps the distance it was made with while it follows the other unit point;
// freed, it stores the distance it stands at. Undo ties it again with the distance it kept, so
// the saved sketch is the square one's; redo frees it at the distance it stood at.
TEST(CoordSysChange, SquareToRectangularUndoGivesBackTheStoredDistance) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // A unit point can be tied in two ways, to another unit point or to an axis, and the two have
    // different construction rows. Both runs go through the same steps so that neither kind loses
    // its stored distance.
    for (const bool byPoint : {true, false}) {
        SCOPED_TRACE(byPoint ? "by unit points" : "by lengths");
        Sys s{};
        if (byPoint) {
            s = MakeUnitPointSys(50, kCoordSysSquare);
        } else {
            // A length axis, and the vertical one through a unit point tied to its unit.
            s.O = FreePoint(kOrigin.x, kOrigin.y);
            s.vx = geomtest::ValueObject(50);
            s.X = MakeAxis(kRowAxisLength, {s.O, s.vx}, 1);
            uint16_t status = 0;
            // The stored distance of 50 agrees with the axis unit at this moment. It starts to
            // differ once the length changes, and that difference is what the test is about.
            s.uy = GObjCreate(kRowUnitAxis, 4, gobjtest::Parents({s.X}), nullptr,
                              gobjtest::Values({50}), 1, 0, &status);
            if (s.uy) GObjRecompute(s.uy, nullptr, 0);
            s.Y = MakeAxis(kRowAxisUnitPoint, {s.O, s.uy}, 0);
            s.cs = MakeSystem(s.X, s.Y, kCoordSysSquare);
        }
        ASSERT_TRUE(s.uy && s.cs);
        // The horizontal unit grows to 70: the tied point follows, its stored distance stays.
        if (byPoint) {
            geomtest::Move(s.ux, kOrigin.x + 70, kOrigin.y);
        } else {
            reinterpret_cast<MeasureObject*>(s.vx)->part.num.value = 70;
            GObjUpdateFrom(s.vx);
        }
        // The system is recomputed explicitly after its axes have followed the new unit, so that
        // the saved bytes and the change of form start from an up-to-date state.
        GObjRecompute(s.cs, nullptr, 0);
        double kept = 0;
        ASSERT_TRUE(PointObjStoredDistance(s.uy, &kept));
        // Stored distance and position now disagree, 50 against 70. Without this gap the checks
        // after undo could not tell a restored distance from one measured again.
        ASSERT_EQ(kept, 50);
        ASSERT_NEAR(kOrigin.y - Pos(s.uy).y, 70, 1e-9);
        const std::vector<uint8_t> square = SavedBytes();
        ASSERT_FALSE(square.empty());

        // Freeing the point replaces its stored 50 by the 70 it stands at; a free point with the
        // old distance would jump back to 50.
        ASSERT_EQ(CoordSysChange(s.cs, 0, 0, kCoordSysRectangular, 0), 1);
        double freed = 0;
        ASSERT_TRUE(PointObjStoredDistance(s.uy, &freed));
        EXPECT_NEAR(freed, 70, 1e-9);
        const std::vector<uint8_t> rectangular = SavedBytes();

        ASSERT_EQ(UndoStep(1), 0);
        double back = 0;
        ASSERT_TRUE(PointObjStoredDistance(s.uy, &back));
        // Undo must restore the number 50 and not measure again, while the point itself stays at
        // 70 because it is tied to the horizontal unit once more.
        EXPECT_EQ(back, 50);
        EXPECT_NEAR(kOrigin.y - Pos(s.uy).y, 70, 1e-9);
        // The comparison is written inside EXPECT_TRUE so that a failure prints the short message
        // and not two complete documents byte by byte.
        EXPECT_TRUE(SavedBytes() == square) << "undo gives back the square grid's bytes";
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_TRUE(PointObjStoredDistance(s.uy, &freed));
        EXPECT_NEAR(freed, 70, 1e-9);
        EXPECT_TRUE(SavedBytes() == rectangular) << "redo gives back the rectangular grid's bytes";
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// Keeping the form and changing a trigonometric flag is recorded as entry type 13, apart from type
// 12 for a change of form.
TEST(CoordSysChange, TrigOnlyChangeIsTypeThirteen) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    ASSERT_EQ(CoordSysChange(s.cs, 0, 0, kCoordSysSquare, 1), 1);
    EXPECT_EQ(AX(s.X).trig, 1);
    EXPECT_EQ(ReadUndoRecord(CurrentSketch->undoTop).entries[0].type, 13);
    int xt = -1, yt = -1;
    EXPECT_EQ(CoordSysGetTrigFlags(s.cs, &xt, &yt), 1);
    EXPECT_EQ(xt, 1);
    EXPECT_EQ(yt, 0);
    // The spacing follows the new table.
    EXPECT_NEAR(CS(s).spacing[0], kNumPi * 50 / 2, 1e-9);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(AX(s.X).trig, 0);
    EXPECT_NEAR(CS(s).spacing[0], 50, 1e-9);
    // No change at all records nothing.
    UndoRecord* top = CurrentSketch->undoTop;
    // Asking for the state the system already has still returns 1. The undo top is compared by
    // pointer, since an empty entry would give the user a step that does nothing.
    EXPECT_EQ(CoordSysChange(s.cs, 0, 0, kCoordSysSquare, 0), 1);
    EXPECT_EQ(CurrentSketch->undoTop, top);
}

TEST(CoordSysChange, TrigFlagsCombineByForm) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // Forms 0 and 2 count as trigonometric when both axes are; one flag is not enough. Form 1 goes
    // by the x axis, so 1 and 0 combine to 1.
    const struct {
        int form, xt, yt, combined;
    } cases[] = {{0, 1, 1, 1}, {0, 1, 0, 0}, {1, 1, 0, 1}, {2, 0, 1, 0}, {2, 1, 1, 1}};
    for (const auto& c : cases) {
        Sys s = MakeSys(50, 50, c.form, c.xt, c.yt);
        // Both output pointers may be null when just the combined flag is wanted.
        EXPECT_EQ(CoordSysGetTrigFlags(s.cs, nullptr, nullptr), c.combined) << c.form;
    }
}

// The grid of a hidden system still has to follow a change of form, or it would show the old
// spacing when it is made visible. The refresh must not disturb the hidden value or the sketch's
// count of hidden objects.
TEST(CoordSysChange, HiddenSystemChangingKindIsRefreshedAndStaysHidden) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    GObjSetHidden(s.cs, 1, 0);
    // Taken after hiding, so that the recomputation counted below can come from nothing but the
    // change itself.
    const uint32_t count = s.cs->recomputeCount;
    const int hiddenCount = CurrentSketch->hiddenCount;
    ASSERT_EQ(CoordSysChange(s.cs, 0, 0, kCoordSysPolar, 0), 1);
    EXPECT_EQ(s.cs->hidden, 1);
    EXPECT_GT(s.cs->recomputeCount, count);
    EXPECT_EQ(CurrentSketch->hiddenCount, hiddenCount);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(CoordSysChange, FailedRecordChangesNothing) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeUnitPointSys(50, kCoordSysSquare);
    const SketchSnapshot before = TakeSketchSnapshot();
    UndoRecord* top = CurrentSketch->undoTop;
    {
        FailingAllocator fake;
        // The failing allocator is confined to this block. The checks after it, the second
        // snapshot among them, need memory and run with the normal allocator again.
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        // Form and trigonometric flag are changed in the same call, so a change that was partly
        // applied before the undo record failed would show in at least one of the checks below.
        EXPECT_EQ(CoordSysChange(s.cs, 0, 0, kCoordSysRectangular, 1), 0);
    }
    EXPECT_EQ(CS(s).form, kCoordSysSquare);
    EXPECT_EQ(s.uy->constraint, kRowUnitAlt);
    EXPECT_EQ(AX(s.X).trig, 0);
    EXPECT_EQ(CurrentSketch->undoTop, top);
    EXPECT_EQ(TakeSketchSnapshot(), before);
}

TEST(CoordSysChange, SystemOfAnObject) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    EXPECT_EQ(CoordSysOfObject(s.cs), s.cs);
    EXPECT_EQ(CoordSysOfObject(s.X), s.cs);
    // The origin point reaches the system twice, once through each axis. Counting paths instead of
    // distinct systems would make this look ambiguous and give null.
    EXPECT_EQ(CoordSysOfObject(s.O), s.cs);  // through both axes: still one system
    EXPECT_EQ(CoordSysOfObject(FreePoint(1, 1)), nullptr);
    // A second system on the same x axis makes the answer ambiguous.
    GObj* y2 = MakeAxis(kRowAxisLength, {s.O, geomtest::ValueObject(30)}, 0);
    // The new system shares the x axis but has its own y axis. From x there are now two answers
    // and the result is null; from y2 there is still exactly one.
    GObj* second = MakeSystem(s.X, y2, kCoordSysSquare);
    ASSERT_NE(second, s.cs);
    EXPECT_EQ(CoordSysOfObject(s.X), nullptr);
    EXPECT_EQ(CoordSysOfObject(y2), second);
}

// Hiding the system alone is not enough to rule it out, because its two visible axes still show
// where it is. Once one axis is hidden too, it is no longer offered for reuse.
TEST(CoordSysChange, ReusableWhenShownOrBothAxesShown) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    EXPECT_EQ(CoordSysReusable(s.cs), 1);
    GObjSetHidden(s.cs, 1, 0);
    EXPECT_EQ(CoordSysReusable(s.cs), 1);
    GObjSetHidden(s.Y, 1, 0);
    EXPECT_EQ(CoordSysReusable(s.cs), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(CoordSysRecord, ReadsEachStoredLength) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // The form is in the first two bytes, low byte first, and the display flag begins at offset 2.
    // Two bytes are a full record with display 0, eight hold both, six are refused with 12 and ten
    // are read with code 4. Form 3 is refused at either length, with 39 or 12, whereas a display
    // value of 2 is read as 0 with code 4.
    const struct {
        std::vector<uint8_t> bytes;
        int result;
        int form, display;  // -1: nothing read
    } cases[] = {
        {{2, 0}, 0, 2, 0},
        {{3, 0}, 39, -1, -1},
        {{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 1},
        {{2, 0, 1, 0, 0, 0}, 12, -1, -1},
        {{1, 0, 0, 0, 0, 0, 0, 0, 9, 9}, 4, 1, 0},
        {{3, 0, 0, 0, 0, 0, 0, 0}, 12, -1, -1},
        {{1, 0, 2, 0, 0, 0, 0, 0}, 4, 1, 0},
    };
    for (const auto& c : cases) {
        Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
        // Display starts at 1 so that a record which sets it to 0 can be told from one that leaves
        // the system alone.
        CS(s).display = 1;
        std::vector<uint8_t> bytes = c.bytes;
        PickleContext ctx = {};
        ctx.source = {
            kPickleSideRecord, int32_t(bytes.size()), bytes.data(), 0, nullptr, nullptr, {}};
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, s.cs, nullptr, {}};
        EXPECT_EQ(CoordSysStreamRecord(&ctx), c.result) << bytes.size();
        // A refused record must leave the object exactly as it was, so rows marked -1 expect the
        // starting values: square form and display 1.
        EXPECT_EQ(CS(s).form, c.form < 0 ? kCoordSysSquare : c.form) << bytes.size();
        EXPECT_EQ(CS(s).display, c.display < 0 ? 1 : c.display) << bytes.size();
    }
}

TEST(CoordSysRecord, WritesAndMeasuresByFormat) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeSys(50, 50, kCoordSysRectangular, 0, 0);
    CS(s).display = 1;
    // The last number of the format decides the layout: 5 gives the eight-byte record and 4 the
    // two-byte one, which has no room for the display flag.
    for (int fileKind : {5, 4}) {
        const int size = fileKind == 5 ? 8 : 2;
        PickleContext ctx = {};
        // The measuring pass gets neither an object nor a buffer and reports just the size, so a
        // caller can allocate before the writing pass.
        ctx.pass = kPicklePassMeasure;
        ctx.destination = {kPickleSideRecord,  -1, nullptr, 0, nullptr, nullptr,
                           {1, 3, 4, fileKind}};
        EXPECT_EQ(CoordSysStreamRecord(&ctx), 0);
        EXPECT_EQ(ctx.destination.size, size);
        // The filler shows how far the writer went: after a two-byte record the other six bytes
        // must still be 0xEE.
        std::vector<uint8_t> bytes(8, 0xEE);
        ctx = {};
        ctx.source = {kPickleSideObject, -1, nullptr, 0, s.cs, nullptr, {}};
        ctx.destination = {kPickleSideRecord, -1,      bytes.data(),       0,
                           nullptr,           nullptr, {1, 3, 4, fileKind}};
        EXPECT_EQ(CoordSysStreamRecord(&ctx), 0);
        const std::vector<uint8_t> expected8 = {2, 0, 1, 0, 0, 0, 0, 0};
        const std::vector<uint8_t> expected2 = {2, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(bytes, fileKind == 5 ? expected8 : expected2);
        // Read back into another system.
        Sys other = MakeSys(50, 50, kCoordSysPolar, 0, 0);
        ctx = {};
        ctx.source = {kPickleSideRecord, size, bytes.data(), 0, nullptr, nullptr, {}};
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, other.cs, nullptr, {}};
        EXPECT_EQ(CoordSysStreamRecord(&ctx), 0);
        EXPECT_EQ(CS(other).form, kCoordSysRectangular);
        // With the short record the display flag is not stored, so it comes back as 0 although the
        // system written had 1.
        EXPECT_EQ(CS(other).display, fileKind == 5 ? 1 : 0);
    }
    // The display flag adds 16 to the mask: 18 with it, 2 without.
    EXPECT_EQ(CoordSysPropertyMask(s.cs), 18u);
    CS(s).display = 0;
    EXPECT_EQ(CoordSysPropertyMask(s.cs), 2u);
}

// ---------------------------------------------------------------------------------------------

TEST(AxisGeometry, UnitPointAxesTakeTheSignOfTheirOrientation) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    // The positive direction is right for a horizontal axis and up, towards smaller y, for a
    // vertical one. A unit point on the other side would give a negative unit, and the axis is
    // undefined.
    const struct {
        GeomPoint unitAt;
        int horizontal;
        int defined;
        double unit;
    } cases[] = {{{150, 200}, 1, 1, 50},
                 {{50, 200}, 1, 0, 0},
                 {{100, 150}, 0, 1, 50},
                 {{100, 250}, 0, 0, 0}};
    for (const auto& c : cases) {
        GObj* a = MakeAxis(kRowAxisUnitPoint, {o, FreePoint(c.unitAt.x, c.unitAt.y)}, c.horizontal);
        ASSERT_EQ(a->defined, c.defined) << c.unitAt.x << "," << c.unitAt.y;
        if (!c.defined) continue;
        EXPECT_EQ(AX(a).unit, c.unit);
        const StraightRecord& r = AX(a).straight.line;
        // The line record runs 100 pixels to each side of the origin, whatever the unit: from 0 to
        // 200 in x, or from 100 to 300 in y. The unit point 50 pixels away does not appear in it.
        EXPECT_EQ(r.x0, c.horizontal ? 0 : 100);
        EXPECT_EQ(r.x1, c.horizontal ? 200 : 100);
        EXPECT_EQ(r.y0, c.horizontal ? 200 : 100);
        EXPECT_EQ(r.y1, c.horizontal ? 200 : 300);
    }
}

TEST(AxisGeometry, LengthAndCircleAxes) {
    calctest::CalcSketch sketch(0, 1);  // centimetres
    FakeTextPort text;                  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    GObj* seg = Build(kRowSegment, {FreePoint(0, 0), FreePoint(30, 40)});
    GObj* bySeg = MakeAxis(kRowAxisLength, {o, seg}, 1);
    // A segment gives its length on screen, here the 3-4-5 triangle's 50 pixels, without
    // conversion. A plain value counts in the sketch's distance unit and is multiplied by the
    // centimetre factor in the next check.
    EXPECT_EQ(AX(bySeg).unit, 50);
    GObj* byNum = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(2)}, 1);
    EXPECT_NEAR(AX(byNum).unit, 2 * DistanceUnitFactors[1], 1e-12);
    EXPECT_FALSE(MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(2, 0)}, 1)->defined);
    EXPECT_FALSE(MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(INFINITY)}, 1)->defined);
    // Finite in centimetres, infinite in pixels.
    EXPECT_FALSE(MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(1e308)}, 1)->defined);
    // The centre serves as the origin and the radius as the unit: from y 20 to y 45 is 25 pixels.
    GObj* circle = Build(kRowCircle, {FreePoint(10, 20), FreePoint(10, 45)});
    GObj* byCircle = MakeAxis(kRowAxisCircle, {circle}, 0);
    ASSERT_TRUE(byCircle->defined);
    EXPECT_EQ(AX(byCircle).unit, 25);
    EXPECT_EQ(AX(byCircle).origin[0], 10);
    EXPECT_EQ(AX(byCircle).origin[1], 20);
}

TEST(AxisGeometry, StraightClipToView) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // A segment keeps its own ends, rounded to pixels (20.5 becomes 21). A ray is stretched at its
    // second end and a line at both, as far as 20000, which still fits the 16-bit screen points.
    const struct {
        int row;
        GeomPoint a, b;
        Point16 e0, e1;
    } cases[] = {
        {kRowSegment, {10, 20}, {30, 20.5}, {10, 20}, {30, 21}},
        {kRowRay, {10, 20}, {30, 20}, {10, 20}, {20000, 20}},
        {kRowLine, {10, 20}, {10, 40}, {10, -20000}, {10, 20000}},
        {kRowLine, {0, 0}, {1, 1}, {-20000, -20000}, {20000, 20000}},
    };
    for (const auto& c : cases) {
        GObj* l = Build(c.row, {FreePoint(c.a.x, c.a.y), FreePoint(c.b.x, c.b.y)});
        const auto* s = reinterpret_cast<const StraightObject*>(l);
        EXPECT_EQ(s->screenEnd[0].x, c.e0.x) << c.row;
        EXPECT_EQ(s->screenEnd[0].y, c.e0.y) << c.row;
        EXPECT_EQ(s->screenEnd[1].x, c.e1.x) << c.row;
        EXPECT_EQ(s->screenEnd[1].y, c.e1.y) << c.row;
    }
    // Both ends equal: undefined, nothing else touched.
    GObj* l = Build(kRowSegment, {FreePoint(1, 2), FreePoint(5, 6)});
    const Rect16 bounds = l->bounds;
    StraightRecord& r = reinterpret_cast<StraightObject*>(l)->line;
    // The ends are made equal in the record itself and the clipping is called directly, because a
    // recomputation would write the segment's own ends back first.
    r.x1 = r.x0;
    r.y1 = r.y0;
    StraightClipToView(l);
    EXPECT_FALSE(l->defined);
    EXPECT_EQ(l->bounds.right, bounds.right);
    // An axis's bounds take in its label area.
    GObj* o = FreePoint(100, 200);
    GObj* x = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 1);
    // The label area is relative to the axis line: added to the line's ends it gives the bounds.
    // Above a horizontal axis it has just the gap, below it there is room for gap, label height
    // and padding, and a vertical axis has that room on its left.
    const Rect16 area = AX(x).labelArea;
    EXPECT_EQ(area.top, -DrawMetrics.axisLabelGap);
    EXPECT_EQ(area.bottom, DrawMetrics.axisLabelGap + AX(x).labelHeight + DrawMetrics.axisPad);
    EXPECT_EQ(x->bounds.left, -20000 + area.left);
    EXPECT_EQ(x->bounds.top, 200 + area.top);
    EXPECT_EQ(x->bounds.bottom, 200 + area.bottom);
    GObj* y = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 0);
    EXPECT_EQ(AX(y).labelArea.left,
              -DrawMetrics.axisLabelGap - AX(y).labelWidth - DrawMetrics.axisPad);
    EXPECT_EQ(y->bounds.left, 100 + AX(y).labelArea.left);
}

TEST(AxisGeometry, ValuesAndProjections) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    GObj* x = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 1);
    GObj* y = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(20)}, 0);
    // 1.5 units are 75 pixels to the right on x, at 50 a unit, and 30 pixels up on y, at 20 a
    // unit.
    const double v = 1.5;
    GeomPoint p;
    AxisPointForValue(x, &v, &p);
    EXPECT_EQ(p.x, 175);
    EXPECT_EQ(p.y, 200);
    AxisPointForValue(y, &v, &p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 170);
    double value;
    // The coordinate across the axis is dropped, so 7 is replaced by the axis's own 100. The value
    // comes from the other one: 50 pixels above the origin at 20 a unit is 2.5.
    AxisProject(y, {7, 150}, &p, &value);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 150);
    EXPECT_EQ(value, 2.5);
    // The same through the curve table of class 3.
    const CurveClassRow& ops = *CurveRowOf(x);
    ops.relativePos(x, {150, 7}, &p, &value);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 200);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(ops.valueAt(x, &v, &p, nullptr), kCurveValueDefined);
    EXPECT_EQ(p.x, 175);
    double range[2];
    // A null value asks for the range of the axis instead of a point. Its ends are the same 20000
    // that the clipped line reaches.
    EXPECT_EQ(ops.valueAt(x, nullptr, &p, range), kCurveValueDefined);
    EXPECT_EQ(range[0], -20000);
    EXPECT_EQ(range[1], 20000);
}

TEST(AxisGeometry, NearestLabelAndValueAtScreen) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    GObj* x = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 1);  // labels every 100
    GObj* y = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 0);
    AxisEnsureTickCache(x);
    AxisEnsureTickCache(y);
    ASSERT_EQ(AX(x).labelSpacing, 100);
    double offset = 0, value = 0;
    Rect16 r;
    // The offset is the signed pixel distance of the pointer from the origin, not of the label
    // found, so 290 against 200 gives 90 whatever the label spacing is.
    ASSERT_EQ(AxisNearestLabel(y, &offset, {100, 290}, &value, &r), 1);
    EXPECT_EQ(offset, 90);
    // Below the origin the value is positive and the label index is -k.
    const double spacing = AX(y).labelSpacing;
    const double k = std::floor(90 / spacing + 0.5);
    EXPECT_EQ(value, k * spacing / 50);
    Rect16 expected;
    ASSERT_EQ(AxisLabelRect(y, -int(k), &expected), 1);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.left, expected.left);
    // Near the origin: label 0 has no rectangle.
    EXPECT_EQ(AxisNearestLabel(x, &offset, {110, 200}, &value, &r), 0);
    // An origin far away puts k beyond 32 bits.
    AX(x).origin[0] = -1e12;
    EXPECT_EQ(AxisNearestLabel(x, &offset, {0, 200}, &value, &r), 0);
    AX(x).origin[0] = 100;

    ASSERT_EQ(AxisLabelRect(x, 1, &r), 1);
    const AxisTickEntry* e = AxisTickEntryAt(x, 1);
    ASSERT_NE(e, nullptr);
    // The sensitive area starts at the axis line and goes down through gap and padding to the
    // bottom of the label, so the space between line and number counts as a hit. Its sides are
    // those of the label, with the edge pixel still inside.
    const int below = 200 + DrawMetrics.axisLabelGap + DrawMetrics.axisPad + e->top + e->descent;
    const struct {
        Point16 p;
        int hit;
    } cases[] = {{{200, 210}, 1},
                 {{200, 200}, 1},
                 {{int16_t(r.right), int16_t(below)}, 1},
                 {{200, int16_t(below + 1)}, 0},
                 {{int16_t(r.right + 1), 210}, 0},
                 {{200, 199}, 0}};
    for (const auto& c : cases) {
        // Both outputs are reset for each case, so a hit cannot pass on the numbers left by the
        // one before.
        value = offset = -1;
        EXPECT_EQ(AxisValueAt(&value, x, &offset, c.p), c.hit) << c.p.x << "," << c.p.y;
        if (c.hit) {
            // Label 1 is 100 pixels from the origin at 50 pixels a unit and reads 2. That value
            // belongs to the label and stays the same across its width, while the offset follows
            // the pointer.
            EXPECT_EQ(value, 2);
            EXPECT_EQ(offset, c.p.x - 100);
        }
    }
    // Left of a vertical axis, from the label's left edge to the line.
    ASSERT_EQ(AxisLabelRect(y, 1, &r), 1);
    EXPECT_EQ(AxisValueAt(&value, y, &offset, {int16_t(r.left), int16_t((r.top + r.bottom) / 2)}),
              1);
    EXPECT_EQ(AxisValueAt(&value, y, &offset, {101, int16_t((r.top + r.bottom) / 2)}), 0);
}

TEST(AxisGeometry, UnitPointADragMayMove) {
    // The unit points of both axes are reported, the tied one included. An axis made from a length
    // has none, and a point that itself follows a length axis is refused, since its place is
    // decided by that axis.
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    Sys s = MakeUnitPointSys(50, kCoordSysSquare);
    GObj* p = nullptr;
    EXPECT_EQ(AxisUnitPoint(s.X, &p), 1);
    EXPECT_EQ(p, s.ux);
    EXPECT_EQ(AxisUnitPoint(s.Y, &p), 1);
    EXPECT_EQ(p, s.uy);
    Sys byLength = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    EXPECT_EQ(AxisUnitPoint(byLength.X, &p), 0);
    GObj* tied = Build(kRowUnitAxis, {byLength.X});
    GObj* axis = MakeAxis(kRowAxisUnitPoint, {byLength.O, tied}, 1);
    EXPECT_EQ(AxisUnitPoint(axis, &p), 0);
}

// Dragging an axis's numbers may change its scale only when the axis belongs to one coordinate
// system and takes its unit from a unit point a drag may move.
TEST(AxisGeometry, AnAdjustableSystemHasAUnitPointADragMayMove) {
    ScopedSketch sketch;
    FakeTextPort text;
    struct Case {
        const char* name;
        // Each axis is built when its case runs. The objects of earlier cases stay in the sketch,
        // so every case makes its own origin and system to keep the number of systems per axis
        // under control.
        std::function<GObj*()> axis;
        int adjustable;
    };
    const Case cases[] = {
        {"x of unit points", [] { return MakeUnitPointSys(50, kCoordSysSquare).X; }, 1},
        {"y tied to x's unit point (square)",
         [] { return MakeUnitPointSys(50, kCoordSysSquare).Y; }, 1},
        {"y with its own unit point (rectangular)",
         [] {
             Sys s = MakeUnitPointSys(50, kCoordSysSquare);
             EXPECT_EQ(CoordSysChange(s.cs, 0, 0, kCoordSysRectangular, 0), 1);
             EXPECT_EQ(GObjListAt(s.Y->parents, 1)->constraint, kRowUnitAltPool);
             return s.Y;
         },
         1},
        {"polar", [] { return MakeUnitPointSys(50, kCoordSysPolar).X; }, 1},
        {"a length axis", [] { return MakeSys(50, 50, kCoordSysSquare, 0, 0).X; }, 0},
        {"a unit circle's axis", [] { return MakeCircleSys(50, kCoordSysSquare).Y; }, 0},
        {"a unit point tied to a length axis",
         [] {
             // The x axis ends up in two systems here, but the axis returned is the new y, which
             // belongs to one. The answer 0 therefore comes from its unit point, which follows a
             // length axis.
             Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
             GObj* y = MakeAxis(kRowAxisUnitPoint, {s.O, Build(kRowUnitAxis, {s.X})}, 0);
             MakeSystem(s.X, y, kCoordSysSquare);
             return y;
         },
         0},
        {"an axis of no system",
         [] {
             // The counterpart of the case above: the unit point could be dragged, but there is no
             // system whose scale it would change.
             GObj* o = FreePoint(kOrigin.x, kOrigin.y);
             return MakeAxis(kRowAxisUnitPoint, {o, Build(kRowUnitX, {o}, {40})}, 1);
         },
         0},
        {"an undefined axis",
         [] {
             Sys s = MakeUnitPointSys(50, kCoordSysSquare);
             // The flag is cleared by hand, leaving the system and the unit point in order, so
             // that definedness is the one reason for the 0.
             s.X->defined = 0;
             return s.X;
         },
         0},
        {"not an axis", [] { return MakeUnitPointSys(50, kCoordSysSquare).cs; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GObj* axis = c.axis();
        ASSERT_NE(axis, nullptr);
        EXPECT_EQ(AxisHasAdjustableSystem(axis), c.adjustable);
    }
    EXPECT_EQ(AxisHasAdjustableSystem(nullptr), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(AxisSteps, StepRuleByTable) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // step is in pixels, and the other two columns count steps. With a unit of 50 the step is 5
    // pixels, so a tick every 5 steps is 25 pixels or 0.5, and a label every 20 steps is 100
    // pixels or 2. With a unit of 20 the step is 4: ticks at every unit, labels at every fifth.
    const struct {
        double unit;
        int horizontal, trig;
        double step;
        int tickEvery, labelEvery;
    } cases[] = {
        {1, 0, 0, 5, 2, 10},                  // tick every 10 units, label every 50
        {50, 1, 0, 5, 5, 20},                 // tick every 0.5, label every 2
        {60, 0, 1, kNumPi * 60 / 24, 6, 12},  // pi/24: tick every pi/4, label every pi/2
        {20, 1, 0, 4, 5, 25},                 // 20 10 4: entry 1
    };
    GObj* o = FreePoint(100, 200);
    for (const auto& c : cases) {
        GObj* a =
            MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(c.unit)}, c.horizontal, c.trig);
        AxisEnsureTickCache(a);
        EXPECT_NEAR(AX(a).step, c.step, 1e-9) << c.unit;
        EXPECT_EQ(AX(a).tickEvery, c.tickEvery) << c.unit;
        EXPECT_EQ(AX(a).labelEvery, c.labelEvery) << c.unit;
        EXPECT_NEAR(AX(a).labelSpacing, c.step * c.labelEvery, 1e-9) << c.unit;
    }
}

// Four things have to meet before the label step doubles: a horizontal axis, trigonometric labels,
// values in the scientific range and a label width too large for the spacing. The test drops one
// at a time.
TEST(AxisSteps, HorizontalTrigAxisDoublesWideScientificLabels) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    GObj* a = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(1e6)}, 1, 1);
    // The width is forced instead of measured, and the stamp is cleared so that the step rule runs
    // again with it.
    AX(a).labelWidth = 1000;
    AX(a).cacheStampValid = 0;
    AxisEnsureTickCache(a);
    EXPECT_NEAR(AX(a).labelSpacing, 2.0 * AX(a).labelEvery / 2 * AX(a).step, 1e-9);
    // Kept to compare with: the narrow and the upright axis below must both come out at exactly
    // half of it.
    const int doubled = AX(a).labelEvery;
    // The same axis upright, or with narrow labels, keeps the table's label step.
    AX(a).labelWidth = 1;
    AX(a).cacheStampValid = 0;
    AxisEnsureTickCache(a);
    EXPECT_EQ(AX(a).labelEvery * 2, doubled);
    GObj* v = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(1e6)}, 0, 1);
    AX(v).labelWidth = 1000;
    AX(v).cacheStampValid = 0;
    AxisEnsureTickCache(v);
    EXPECT_EQ(AX(v).labelEvery * 2, doubled);
    // A plain-range label value is never doubled.
    GObj* w = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(60)}, 1, 1);
    AX(w).labelWidth = 1000;
    AX(w).cacheStampValid = 0;
    AxisEnsureTickCache(w);
    EXPECT_EQ(AX(w).labelEvery, 12);
}

// A unit of 1 on a vertical axis has a step of 5 at scale 1. At 2.5 the smallest step allowed is
// 8.75, so 5 is no longer enough and the walk goes on to 10.
TEST(AxisSteps, PrintScaleThroughTheMetrics) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* a = MakeAxis(kRowAxisLength, {FreePoint(100, 200), geomtest::ValueObject(1)}, 0);
    PrintScale.factor = 2.5;
    MetricsRescale(240);
    // Changing the metrics does not touch an axis that is already computed; without this the old
    // step would be kept.
    AX(a).cacheStampValid = 0;
    AxisEnsureTickCache(a);
    // M = 8.75: 1 2 5 10, entry 0 of table V.
    EXPECT_EQ(AX(a).step, 10);
    EXPECT_EQ(AX(a).labelEvery, 10);
    // The global scale is put back for the tests that follow, in the three places that hold it.
    PrintScale.factor = 1;
    MetricsSetDefaults();
    StyleTablesSetScale(1);
}

// ---------------------------------------------------------------------------------------------

// The plain text of a label tree.
std::string Plain(MfsNode* tree) {
    if (!tree) return "<null>";
    MfsWriteContext ctx{};
    // The ASCII flag makes the writer use a plain hyphen for the minus, which the expected strings
    // and the prefix check in the last test rely on.
    ctx.flags = kMfsWritePlain | kMfsWriteAsciiMinus;
    std::string out(256, '\0');
    const size_t n = MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
    // The count returned is capped at the buffer size, so a text that does not fit in 256
    // characters is cut and the string never grows past what was written.
    out.resize(n < out.size() ? n : out.size());
    return out;
}

TEST(AxisLabels, NumberFormsAndTemplates) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    GObj* tiny = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(1e-5)}, 1);  // steps of 5e5
    GObj* x = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 1);       // steps of 0.1
    AxisEnsureTickCache(tiny);
    ASSERT_NEAR(AX(tiny).step / 1e-5, 5e5, 1e-3);
    // v counts axis steps, not units: 2 steps of 5e5 are 1000000 and still plain, 20 steps are 1e7
    // and switch to mantissa and exponent. Kinds 0 and 1 are the plain forms for positive and
    // negative values, 2 and 3 the scientific ones.
    const struct {
        GObj* axis;
        int64_t v;
        int kind;
        std::string plain;
    } cases[] = {
        {tiny, 2, 0, "1000000"},
        {tiny, 20, 2, "1\xE2\x80\xA2(10^7)"},  // mantissa 1, exponent 7
        {tiny, -20, 3, "-1\xE2\x80\xA2(10^7)"},
        {x, 25, 0, "2.5"},
        {x, 30, 0, "3"},
        {x, -25, 1, "-2.5"},
    };
    for (const auto& c : cases) {
        int kind = -1;
        MfsNode* tree = AxisLabelTree(&kind, 0, c.axis, c.v);
        EXPECT_EQ(kind, c.kind) << c.v;
        EXPECT_EQ(Plain(tree), c.plain) << c.v;
    }
    // The separator is a global, so it is set back right after the check.
    DecimalSeparator = u',';
    EXPECT_EQ(Plain(AxisLabelTree(nullptr, 0, x, 25)), "2,5");
    DecimalSeparator = u'.';
    // The absolute flag of axes that belong only to polar systems.
    EXPECT_EQ(Plain(AxisLabelTree(nullptr, 1, x, -25)), "2.5");
}

// Trailing zeros and a bare decimal point are removed, so 2.5 at precision 6 stays 2.5. The number
// comes without its sign, -2.5e-7 giving 2.5, because the minus of a label comes from its
// template; the sign of the exponent is kept.
TEST(AxisLabels, NumberTextIsStripped) {
    const struct {
        double v;
        int precision, scientific;
        std::u16string number, exponent;
    } cases[] = {
        {2.5, 6, 0, u"2.5", u""},           {3, 6, 0, u"3", u""},
        {100, 0, 0, u"100", u""},           {1e7, 6, 1, u"1", u"7"},
        {-2.5e-7, 3, 1, u"2.5", u"-7"},     {1.5e300, 3, 1, u"1.5", u"300"},
        {0.000001, 6, 0, u"0.000001", u""},
    };
    for (const auto& c : cases) {
        char16_t number[64], exponent[16];
        AxisFormatNumber(c.v, c.precision, c.scientific, number, 64, exponent, 16);
        EXPECT_EQ(std::u16string(number), c.number) << c.v;
        if (c.scientific) {
            EXPECT_EQ(std::u16string(exponent), c.exponent) << c.v;
        }
    }
}

TEST(AxisLabels, MultiplesAndFractionsOfPi) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    // With a unit of 60 the step is pi/24 and a label stands every 12 steps, so label n is n times
    // pi/2: 3 gives 3 pi/2 and 4 gives 2 pi.
    GObj* a = MakeAxis(kRowAxisLength, {FreePoint(100, 200), geomtest::ValueObject(60)}, 1, 1);
    AxisEnsureTickCache(a);
    ASSERT_EQ(AX(a).labelEvery, 12);
    const struct {
        int n;
        int kind;
        std::string plain;
    } cases[] = {
        // Fractions read in brackets as plain text.
        {1, 8, "(\xCF\x80/2)"},  // an empty numerator
        {2, 4, "\xCF\x80"},      // an empty number
        {3, 8, "(3\xCF\x80/2)"}, {-1, 9, "-(\xCF\x80/2)"}, {4, 4, "2\xCF\x80"},
    };
    for (const auto& c : cases) {
        int kind = -1;
        MfsNode* tree = AxisLabelTree(&kind, 0, a, int64_t(c.n) * AX(a).labelEvery);
        EXPECT_EQ(kind, c.kind) << c.n;
        AxisLabelTemplate& t = AX(a).templates[c.kind];
        // The tree returned is the axis's own template for that kind, filled in anew for each
        // label. A caller has to use the text before asking for the next label and must not free
        // the tree.
        ASSERT_EQ(tree, t.tree);
        const auto* num = static_cast<const MfsTextNode*>(t.arg[0]);
        // A factor of 1 is not written, so the text is empty both in the numerator of pi/2 and in
        // front of pi.
        if (c.n == 1 || c.n == 2) {
            EXPECT_EQ(num->length, 0) << c.n;
        }
        EXPECT_EQ(Plain(tree), c.plain) << c.n;
    }
    Rect16 r;
    EXPECT_EQ(AxisLabelRect(a, 0, &r), 0);
}

// Building the templates takes many allocations. The loop lets the first n succeed and fails from
// there on, so each possible point of failure is visited until one run gets through; 400 is just
// an upper bound.
TEST(AxisLabels, TemplateFailureFreesAllAndDrawsNoLabels) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* a = MakeAxis(kRowAxisLength, {FreePoint(100, 200), geomtest::ValueObject(50)}, 1);
    // Making the axis already built its templates, so they are dropped first; otherwise
    // AxisEnsureTemplates would have nothing to allocate.
    AxisFree(a);
    for (AxisLabelTemplate& t : AX(a).templates) ASSERT_EQ(t.tree, nullptr);
    bool sawFailure = false;
    for (long n = 0; n < 400; n++) {
        FailingAllocator fake;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(n);
            const int ok = AxisEnsureTemplates(a);
            if (!ok) {
                sawFailure = true;
                for (AxisLabelTemplate& t : AX(a).templates) EXPECT_EQ(t.tree, nullptr) << n;
                // Without templates there are no label entries, so drawing has to cope with null
                // here.
                EXPECT_EQ(AxisTickEntryAt(a, 1), nullptr);
                EXPECT_EQ(fake.liveBlocks(), 0u) << n;
            }
            if (ok) {
                // Freed while the guard is still active, so the blocks return to the allocator
                // that gave them and its count of live blocks can reach zero.
                AxisFree(a);
                EXPECT_EQ(fake.liveBlocks(), 0u) << n;
                break;
            }
        }
    }
    EXPECT_TRUE(sawFailure);
    // A failed build must not leave the axis in a state that blocks a later one: with memory
    // available the same call succeeds.
    EXPECT_EQ(AxisEnsureTemplates(a), 1);
}

// ---------------------------------------------------------------------------------------------

TEST(AxisTickCache, WindowMovesKeepingWhatStaysInside) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* a = MakeAxis(kRowAxisLength, {FreePoint(100, 200), geomtest::ValueObject(50)}, 1);
    // The cache holds 60 consecutive labels beginning at cacheBase, so a new axis covers -30 to
    // 29.
    ASSERT_EQ(AX(a).cacheBase, -30);
    // The counter of fills is global and keeps growing, so the test works with differences from
    // this point.
    const long start = AxisTickFills;
    for (int n = 20; n < 30; n++) ASSERT_NE(AxisTickEntryAt(a, n), nullptr);
    EXPECT_EQ(AxisTickFills - start, 10);
    ASSERT_NE(AxisTickEntryAt(a, 50), nullptr);  // beyond the window: label 50 at index 30
    // The window is moved so that the requested label sits at index 30: 50 - 30 is 20. Labels 20
    // to 29 lie in the old window and in the new one, so their entries are shifted and not filled
    // again.
    EXPECT_EQ(AX(a).cacheBase, 20);
    EXPECT_EQ(AX(a).tickCache[30].valid, 1);
    EXPECT_EQ(AxisTickFills - start, 11);
    for (int n = 20; n < 30; n++) AxisTickEntryAt(a, n);
    EXPECT_EQ(AxisTickFills - start, 11);  // kept
    AxisTickEntryAt(a, -20);               // window -50 ... 9: all of the above leave
    EXPECT_EQ(AX(a).cacheBase, -50);
    for (int n = 0; n < 10; n++) EXPECT_EQ(AX(a).tickCache[n].valid, 0);
    // A recomputation invalidates every entry.
    AxisTickEntryAt(a, -21);
    // Both labels are in the cache at this point, so two fills afterwards show that the
    // recomputation dropped their entries although the window did not move.
    const long before = AxisTickFills;
    GObjRecompute(a, nullptr, 0);
    AxisTickEntryAt(a, -20);
    AxisTickEntryAt(a, -21);
    EXPECT_EQ(AxisTickFills - before, 2);
    // Label indices whose window would leave 32 bits have no entry and no rectangle.
    Rect16 r;
    // Near the limits the label itself still fits an int, but its window does not: INT32_MAX - 10
    // plus 29 is past the top, and INT32_MIN + 1 minus 30 is below the bottom.
    for (int n : {INT32_MAX, INT32_MIN + 1, INT32_MAX - 10}) {
        EXPECT_EQ(AxisTickEntryAt(a, n), nullptr) << n;
        EXPECT_EQ(AxisLabelRect(a, n, &r), 0) << n;
    }
    // A refused index leaves the window where it was, so the entries already filled stay usable.
    EXPECT_EQ(AX(a).cacheBase, -50);
}

TEST(AxisTickCache, OffsetsAndRectanglesByOrientation) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    GObj* x = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 1);
    GObj* y = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 0);
    const int H = DrawMetrics.axisLabelGap, G = DrawMetrics.axisPad;
    // Label 1 of x reads "2": one unit of the fake port's advance.
    const AxisTickEntry* e = AxisTickEntryAt(x, 1);
    ASSERT_NE(e, nullptr);
    ASSERT_GT(e->width, 0);
    // Under a horizontal axis a label is centred on its tick, half its width to each side. dy is
    // the ascent, which puts the top of the text directly below gap and padding.
    EXPECT_EQ(e->dx, -e->width / 2);
    EXPECT_EQ(e->dy, e->top);
    Rect16 r;
    ASSERT_EQ(AxisLabelRect(x, 1, &r), 1);
    // The first 100 is the origin and the second the distance to label 1, that is, two units of 50
    // pixels.
    EXPECT_EQ(r.left, 100 + 100 + e->dx);
    EXPECT_EQ(r.top, 200 + H + G);
    EXPECT_EQ(r.right, r.left + e->width);
    EXPECT_EQ(r.bottom, r.top + e->top + e->descent);
    const AxisTickEntry* f = AxisTickEntryAt(y, 1);
    ASSERT_NE(f, nullptr);
    // Beside a vertical axis labels end at the same right edge, whatever their width, and are
    // centred on the tick by the middle of ascent and descent.
    EXPECT_EQ(f->dx, -f->width);
    EXPECT_EQ(f->dy, (f->top - f->descent) / 2);
    ASSERT_EQ(AxisLabelRect(y, 1, &r), 1);
    const int p = int(AX(y).labelSpacing);
    EXPECT_EQ(r.right, 100 - (H + G));
    EXPECT_EQ(r.left, r.right - f->width);
    // Label 1 stands above the origin, so its distance is subtracted from 200.
    EXPECT_EQ(r.top, 200 - p + f->dy - f->top);
    EXPECT_EQ(r.bottom, r.top + f->top + f->descent);
}

// ---------------------------------------------------------------------------------------------

const char16_t* gLabelText = nullptr;
int gLabelLevel = 0;
// Keeps the call that gives a text; creation also asks for the provisional name, without one.
int recordLabelBuild(GObj*, int level, const char16_t* text, int, int) {
    if (!text) return 0;
    gLabelLevel = level;
    // The text is copied into a static string, and gLabelText points into that copy, so it stays
    // readable after the call whatever the caller does with its own buffer. Each new text replaces
    // the one before.
    static std::u16string kept;
    kept = text ? text : u"";
    gLabelText = kept.c_str();
    return 0;
}

TEST(AxisRecord, StoredRecordAndSetUp) {
    ScopedSketch sketch;
    FakeTextPort text;  // labels measure with fixed metrics
    GObj* o = FreePoint(100, 200);
    GObj* a = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, 1, 1);
    // The record is two 16-bit values, low byte first: orientation and then the trigonometric
    // flag. The filler shows how many bytes a shorter format leaves alone.
    std::vector<uint8_t> bytes(4, 0xEE);
    PickleContext ctx = {};
    ctx.source = {kPickleSideObject, -1, nullptr, 0, a, nullptr, {}};
    ctx.destination = {kPickleSideRecord, -1, bytes.data(), 0, nullptr, nullptr, {1, 3, 4, 5}};
    EXPECT_EQ(AxisStreamRecord(&ctx), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 1, 0}));
    // Where only two bytes fit, the trig flag is lost with a warning.
    std::vector<uint8_t> two(4, 0xEE);
    ctx.destination = {kPickleSideRecord, -1, two.data(), 0, nullptr, nullptr, {1, 3, 4, 4}};
    EXPECT_EQ(AxisStreamRecord(&ctx), 5);
    EXPECT_EQ(two, (std::vector<uint8_t>{1, 0, 0xEE, 0xEE}));
    // A two-byte record has no trigonometric flag and sets it to 0, even though the axis had 1. A
    // single byte is too short for the orientation, gives 39 and leaves both fields as they were.
    const struct {
        std::vector<uint8_t> bytes;
        int result, horizontal, trig;
    } cases[] = {
        {{1, 0, 1, 0}, 0, 1, 1}, {{0, 0, 1, 0}, 0, 0, 1}, {{0, 0}, 0, 0, 0}, {{1}, 39, 1, 1}};
    for (const auto& c : cases) {
        // Both flags are set again before each case, so that a zero read from the record and a
        // field left untouched look different.
        AX(a).horizontal = 1;
        AX(a).trig = 1;
        std::vector<uint8_t> in = c.bytes;
        ctx = {};
        ctx.source = {kPickleSideRecord, int32_t(in.size()), in.data(), 0, nullptr, nullptr, {}};
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, a, nullptr, {}};
        EXPECT_EQ(AxisStreamRecord(&ctx), c.result) << in.size();
        EXPECT_EQ(AX(a).horizontal, c.horizontal) << in.size();
        EXPECT_EQ(AX(a).trig, c.trig) << in.size();
    }
    TextServicesGuard textServices(*TextServicesDefault());
    textServices.record().LabelBuild = recordLabelBuild;
    for (int horizontal : {1, 0}) {
        // Cleared so that the text checked next must come from this axis and not from the one
        // built in the previous round.
        gLabelText = nullptr;
        GObj* b = MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(50)}, horizontal);
        ASSERT_NE(gLabelText, nullptr);
        EXPECT_EQ(std::u16string(gLabelText), horizontal ? u"x" : u"y");
        EXPECT_EQ(gLabelLevel, 7);
        EXPECT_EQ(AX(b).cacheBase, -30);
        EXPECT_EQ(AxisColourCategory(b), 12);
    }
}

}  // namespace

// A coordinate system without axes stands by its own origin and units; without finite positive
// units (as one read back from a file, which holds none) it is undefined, and so is what it
// places: a plotted point and a function plot, which would otherwise mark the view's corner.
TEST(CoordSysFree, WithoutUnitsItAndWhatItPlacesAreUndefined) {
    ASSERT_EQ(StreamTableInit(), 0);
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = geomtest::CoordSys(200, 150, 40, 40);
    GObj* point = Build(77, {cs}, {1.0, 2.0});
    GObj* plot = plottest::MakePlot({calctest::MakeFunction("x*x", {})}, cs, -2, 2, 41);
    GObjRecompute(plot, nullptr, 0);
    ASSERT_TRUE(point && plot);
    GObjRecompute(cs, nullptr, 0);
    ASSERT_TRUE(cs->defined && point->defined);
    // The plotted point is (1, 2) at 40 pixels a unit from (200, 150): one unit right is 240, two
    // units up is 70.
    EXPECT_EQ(Pos(point).x, 240);
    EXPECT_EQ(Pos(point).y, 70);
    // The units the system holds decide.
    struct Units {
        double x, y;
    } const bad[] = {{0, 40}, {40, 0}, {double(NAN), 40}, {40, double(INFINITY)}, {-40, 40}};
    auto* system = reinterpret_cast<CoordSystem*>(cs);
    for (const Units& u : bad) {
        SCOPED_TRACE(testing::Message() << u.x << ", " << u.y);
        // This system has no axes that would set its units again, so what is written here survives
        // the recomputation and decides the result.
        system->unit[0] = u.x;
        system->unit[1] = u.y;
        // The system comes first because the point and the plot take their definedness from it; in
        // another order they would still see the state of the previous round.
        for (GObj* o : {cs, point, plot}) GObjRecompute(o, nullptr, 0);
        EXPECT_FALSE(cs->defined);
        EXPECT_FALSE(point->defined);
        EXPECT_FALSE(plot->defined);
    }
    // Everything is made defined before the sketch is saved, so that the undefined objects found
    // after reading are due to the reading and not carried over.
    system->unit[0] = system->unit[1] = 40;
    for (GObj* o : {cs, point, plot}) GObjRecompute(o, nullptr, 0);
    ASSERT_TRUE(cs->defined && point->defined);
    // Read back from a page, the system has no units.
    StreamHandle h = 0;
    ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
    ASSERT_EQ(SketchFileWrite(h, CurrentSketch, 1, 0, 2, nullptr), 0);
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    ASSERT_NE(block, nullptr);
    // Closing the first stream turned it into a plain block. The bytes go into a second memory
    // stream, which is then set back to its start for reading.
    ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
    StreamWrite(length, block, h);
    KernelFree(block);
    StreamSeek(h, 0, 0);
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 1, 2);
    SketchRecord* read = nullptr;
    const int rc = SketchFileRead(&desc, h, &read, nullptr, nullptr, 0, nullptr, 0);
    StreamRelease(h);
    ASSERT_NE(read, nullptr) << rc;
    int objects = 0;
    for (GObj* o = read->firstObject; o; o = o->listNext) {
        if (o->objClass == kClassCoordSystem || o->constraint == 77 ||
            o->constraint == kRowFunctionPlot) {
            ++objects;
            EXPECT_FALSE(o->defined) << "row " << o->constraint << " class " << o->objClass;
        }
    }
    // Without this count the loop above would pass even if none of the three objects had been
    // read.
    EXPECT_EQ(objects, 3);
    SketchRecord* previous = nullptr;
    // The sketch read is made current before it is destroyed, and the test's own sketch, kept in
    // previous, is put back afterwards for the fixture to clean up.
    SketchSetCurrent(read, &previous);
    SketchDestroy(read);
    SketchSetCurrent(previous, nullptr);
    StreamTableFree();
}

TEST(AxisLabels, NegativeTrigLabelsKeepTheirMinusAtEveryScale) {
    // Units from 2 px to 4000 px a radian, each 1 % apart: every negative label of a trigonometric
    // axis is written with its minus, -pi/4, -pi/6 and -pi/12 among them.
    ScopedSketch sketch;
    FakeTextPort text;
    std::set<std::string> seen;
    // From 2 to 4000 in steps of 1 % makes about 764 units, and with 60 negative labels each the
    // loop looks at more than 45000 texts, passing through the different label steps of the
    // trigonometric table.
    for (double unit = 2; unit < 4000; unit *= 1.01) {
        GObj* a =
            MakeAxis(kRowAxisLength, {FreePoint(100, 200), geomtest::ValueObject(unit)}, 1, 1);
        AxisEnsureTickCache(a);
        for (int n = -60; n < 0; ++n) {
            MfsNode* tree = AxisLabelTree(nullptr, 0, a, int64_t(n) * AX(a).labelEvery);
            ASSERT_NE(tree, nullptr) << unit << " " << n;
            const std::string p = Plain(tree);
            // rfind with start 0 can match at the first character only, so this is a test of the
            // prefix; a minus further inside, as in an exponent, does not count.
            EXPECT_EQ(p.rfind("-", 0), 0u) << "unit " << unit << " label " << n << ": " << p;
            seen.insert(p);
        }
    }
    // The loop says nothing about which fractions came up. These three are looked for by name, so
    // that the test cannot pass without having met them.
    for (const char* label : {"-(\xCF\x80/4)", "-(\xCF\x80/6)", "-(\xCF\x80/12)"})
        EXPECT_TRUE(seen.count(label)) << label;
}
