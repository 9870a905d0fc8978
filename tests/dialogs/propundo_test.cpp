// The object sheet's undo step over the settings its pages apply themselves: a locus's sample
// count and continuity, an iteration's depth and last-only choice (applied live while the sheet
// is open), and an animate button's motion (its working copy). OK records one step; undoing it
// gives back what the object had before the sheet, and redoing applies the sheet's values again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calc/iter.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "dialogs/propbutton.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "kernel/arena.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/undo_reader.h"
#include "tools/btnmotion.h"
#include "tools/button.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

struct Sheet : PropSheetScript {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    Sheet() {
        sketch->window = {-400, -400, 400, 400};
        KernelPrefs.maxIterationSamples = 1000;
        IterResetGlobals();
    }
    ~Sheet() { IterResetGlobals(); }
};

// A circle, a point on it, a segment from there to a fixed point and its midpoint: the locus of
// the midpoint driven by the point on the circle.
GObj* MidpointLocus() {
    GObj* circle = Build(kRowCircle, {FreePoint(0, 0), FreePoint(100, 0)});
    GObj* driver = Build(kRowPointOnPath, {circle}, {0.0, 1.0});
    GObj* mid = Build(kRowMidpoint, {Build(kRowSegment, {FreePoint(200, 0), driver})});
    return LocusCreate(circle, mid, driver, nullptr);
}

// A point turned a quarter about another, iterated to depth 3.
GObj* QuarterTurnIteration() {
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* mapping[2] = {a, Build(kRowRotation, {a, o}, {1.0, 0.0})};
    GObj* it = IterSeedImage(1, 1, mapping, nullptr, 3, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    if (it) GObjUpdateFrom(it);
    return it;
}

// An animate button over a point on a segment, moving it once at speed 5.
GObj* AnimateOnceAtFive() {
    GObj* s = Build(kRowSegment, {FreePoint(0, 0), FreePoint(100, 0)});
    GObj* b = PropTestButton(kBtnAnimate, {Build(kRowPointOnPath, {s}, {0.5})});
    if (b) {
        uint32_t* w = ArenaItems(b->values);
        w[0] = kMotionRecOnce;
        w[1] = GeomDoubleToPacked(5.0);
    }
    return b;
}

struct Case {
    const char* name;
    int slot;
    std::function<GObj*()> make;
    std::function<void(FieldDescriptor*)> edit;  // the page's edits, as the user makes them
    std::function<std::vector<double>(GObj*)> settings;
    std::vector<double> edited;  // the settings the edit gives
};

}  // namespace

TEST(PropSheetUndo, UndoGivesBackAndRedoReappliesThePagesOwnSettings) {
    const Case cases[] = {
        {"locus: 20 samples, discrete",
         4,
         MidpointLocus,
         [](FieldDescriptor* r) {
             r[0].value.i = 20;
             r[1].value.i = 1;
         },
         [](GObj* obj) {
             const SampledDomain& d = SampledAsCurve(obj)->domain;
             return std::vector<double>{double(d.sampleCount), double(d.discrete)};
         },
         {20, 1}},
        {"iteration: depth 6, last only",
         12,
         QuarterTurnIteration,
         [](FieldDescriptor* r) {
             r[0].value.i = 6;
             r[1].value.i = 1;
             PropSheetLiveUpdate(&PropRecord);
         },
         [](GObj* obj) {
             const auto* it = reinterpret_cast<IterObject*>(obj);
             return std::vector<double>{double(it->depth), double(it->finalOnly)};
         },
         {6, 1}},
        {"animate: not once, speed 9",
         6,
         AnimateOnceAtFive,
         [](FieldDescriptor* r) {
             r[kAnimOnce].value.i = 0;
             PropAnimationCommand(r, kPropAnimSpeedBase + 3);  // "ostalo...": speed / 3
             PropSheetLiveUpdate(&PropRecord);
             r[kAnimCustom].value.d = 3;
             PropSheetLiveUpdate(&PropRecord);
         },
         [](GObj* obj) {
             const uint32_t* w = ArenaItems(obj->values);
             return std::vector<double>{GeomPackedToDouble(w[1]),
                                        (w[0] & kMotionRecOnce) ? 1.0 : 0.0};
         },
         {9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        GObj* obj = c.make();
        ASSERT_NE(obj, nullptr);
        const std::vector<double> before = c.settings(obj);
        ASSERT_NE(before, c.edited);
        const size_t history = UndoHistory().size();
        sheet.RunSlot(obj, c.slot, 1, c.edit);
        EXPECT_EQ(c.settings(obj), c.edited);
        // One step for the whole sheet.
        ASSERT_EQ(UndoHistory().size(), history + 1);
        EXPECT_EQ(UndoStep(1), 0);
        EXPECT_EQ(c.settings(obj), before);
        EXPECT_EQ(UndoStep(0), 0);
        EXPECT_EQ(c.settings(obj), c.edited);
        // And back once more: the swapped values go both ways again.
        EXPECT_EQ(UndoStep(1), 0);
        EXPECT_EQ(c.settings(obj), before);
    }
}

// Cancel after live changes leaves the iteration and the button as they were and records no step.
TEST(PropSheetUndo, CancelAfterLiveChangesRecordsNothing) {
    Sheet sheet;
    GObj* it = QuarterTurnIteration();
    ASSERT_NE(it, nullptr);
    GObj* b = AnimateOnceAtFive();
    ASSERT_NE(b, nullptr);
    const std::vector<uint32_t> motion(ArenaItems(b->values),
                                       ArenaItems(b->values) + ArenaCountOf(b->values));
    const size_t history = UndoHistory().size();
    sheet.RunSlot(it, 12, 0, [](FieldDescriptor* r) {
        r[0].value.i = 5;
        r[1].value.i = 1;
        PropSheetLiveUpdate(&PropRecord);
    });
    EXPECT_EQ(reinterpret_cast<IterObject*>(it)->depth, 3);
    EXPECT_EQ(reinterpret_cast<IterObject*>(it)->finalOnly, 0);
    sheet.RunSlot(b, 6, 0, [](FieldDescriptor* r) {
        r[kAnimOnce].value.i = 0;
        PropSheetLiveUpdate(&PropRecord);
    });
    EXPECT_EQ(std::vector<uint32_t>(ArenaItems(b->values),
                                    ArenaItems(b->values) + ArenaCountOf(b->values)),
              motion);
    EXPECT_EQ(UndoHistory().size(), history);
}
