// The iteration slot of the object sheet, run headless through the recording shell's scripted
// sheet: the depth's maximum by the kernel's rule, which iteration an image or a table edits, the
// live application while the sheet is open (one refresh per change) and Cancel putting back what
// the sheet found; and the page's load rule on the control fake.
#include "dialogs/propiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "calc/iter.h"
#include "dialogs/dlgfield.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/plot_fixture.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

IterObject* It(GObj* obj) {
    return reinterpret_cast<IterObject*>(obj);
}

GObj* ImageOfSource(GObj* iteration, GObj* source) {
    for (int i = 0; i < ArenaCountOf(iteration->children); i++) {
        GObj* c = GObjListAt(iteration->children, i);
        if (c && c->objClass == kClassIterImage && GObjListAt(c->parents, 0) == source) return c;
    }
    return nullptr;
}

struct Scene : PropSheetScript {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* o = nullptr;
    GObj* a = nullptr;
    GObj* a1 = nullptr;
    Scene() {
        sketch->window = {-400, -400, 400, 400};
        KernelPrefs.maxIterationSamples = 1000;
        IterResetGlobals();
        o = FreePoint(0, 0);
        a = FreePoint(100, 0);
        a1 = Build(kRowRotation, {a, o}, {1.0, 0.0});  // a quarter turn about o
    }
    ~Scene() { IterResetGlobals(); }
    // An iteration of a onto a1, computed as the Iterate command leaves it.
    GObj* Iterate(int depth, GObj* depthParam = nullptr) {
        GObj* mapping[2] = {a, a1};
        GObj* it = IterSeedImage(1, 1, mapping, depthParam, depth, 0, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr);
        EXPECT_NE(it, nullptr);
        if (it) GObjUpdateFrom(it);
        return it;
    }
    // The same with a point on a circle among the dependents, so random places apply.
    GObj* IterateWithRandomPoint(int depth, GObj** image) {
        GObj* circle = Build(kRowCircle, {a, FreePoint(130, 0)});
        GObj* r = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
        GObj* it = Iterate(depth);
        if (it && image) *image = ImageOfSource(it, r);
        return it;
    }
};

// The iteration slot after a fill of obj, into a record of its own.
struct Filled {
    FieldDescriptor r[4] = {};
    explicit Filled(GObj* obj) {
        PropSlotIterationDefaults(r);
        EXPECT_EQ(PropSlotIterationExchange(kPropFill, obj, r), 0);
    }
};

}  // namespace

TEST(PropPageIteration, DepthMaximumFollowsTheKernelRuleWithoutOverflow) {
    Scene scene;
    GObj* it = scene.Iterate(3);
    ASSERT_NE(it, nullptr);
    const struct {
        int branching;
        int samples;
        int maximum;
    } cases[] = {
        {3, 1000, 5},        // 3 + 9 + 27 + 81 + 243 = 363; depth 6 would give 1092
        {1, 1000, 1000},     // one map: the preference itself
        {0, 1000, 1000},     // below 2 counts as one map
        {2, 1000, 8},        // 510; depth 9 would give 1022
        {2, 100000, 15},     // 65534; depth 16 would give 131070
        {1 << 20, 1000, 1},  // the sum passes 64 bits long before depth 20: never wrapped
        {1 << 20, INT32_MAX, 1},
        {3, INT32_MAX, 19},  // 3 + ... + 3^19 fits, 3^20 more does not
        {2, INT32_MAX, 20},  // never past 20 with two maps or more
    };
    const int maps = It(it)->mapCount;
    for (const auto& c : cases) {
        KernelPrefs.maxIterationSamples = c.samples;
        It(it)->mapCount = c.branching;  // the fill reads the branching only
        Filled f(it);
        EXPECT_EQ(f.r[0].maximum, c.maximum) << c.branching << " " << c.samples;
        EXPECT_EQ(f.r[0].minimum, 1);
    }
    It(it)->mapCount = maps;
}

TEST(PropPageIteration, DepthIsEnabledOnlyForAnIterationByNumber) {
    Scene scene;
    GObj* byNumber = scene.Iterate(4);
    GObj* byValue = scene.Iterate(0, calctest::MakeParameter(3));
    ASSERT_TRUE(byNumber && byValue);
    ASSERT_EQ(byNumber->constraint, kRowIteration);
    ASSERT_EQ(byValue->constraint, kRowIterationToDepth);
    Filled number(byNumber), value(byValue);
    EXPECT_EQ(number.r[0].flags, 7);
    EXPECT_EQ(number.r[0].value.i, 4);
    EXPECT_EQ(value.r[0].flags, kFieldShown);
    EXPECT_EQ(value.r[0].value.i, 3);
    // Without points on paths there are no random places to offer.
    EXPECT_EQ(number.r[2].flags, 0);
    EXPECT_EQ(number.r[3].flags, 0);
    // A depth the sheet cannot edit is not applied by the live update either.
    scene.Run(byValue, 1, {[](PropertyRecord* r) {
                  PropSlotOf(r, 12)[0].value.i = 7;
                  PropSheetLiveUpdate(r);
              }});
    EXPECT_EQ(It(byValue)->depth, 3);
}

TEST(PropPageIteration, AnImageAndAnIterationTableEditTheirIteration) {
    Scene scene;
    GObj* it = scene.Iterate(3);
    ASSERT_NE(it, nullptr);
    GObj* image = ImageOfSource(it, scene.a1);
    ASSERT_NE(image, nullptr);
    GObj* table = Build(106, {it});
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(PropIterationOf(it), it);
    EXPECT_EQ(PropIterationOf(image), it);
    EXPECT_EQ(PropIterationOf(table), it);
    EXPECT_EQ(PropIterationOf(scene.a), nullptr);
    for (GObj* obj : {image, table}) {
        EXPECT_TRUE(PropSlotApplies(12, obj));
        const int depth = It(it)->depth;
        scene.Run(obj, 1, {[](PropertyRecord* r) {
                      PropSlotOf(r, 12)[0].value.i += 2;
                      PropSheetLiveUpdate(r);
                  }});
        EXPECT_EQ(It(it)->depth, depth + 2);
    }
}

TEST(PropPageIteration, LiveChangesRefreshTheImagesOnceAndOkKeepsThem) {
    Scene scene;
    GObj* it = scene.Iterate(3);
    ASSERT_NE(it, nullptr);
    GObj* image = ImageOfSource(it, scene.a1);
    ASSERT_NE(image, nullptr);
    struct Step {
        int depth;
        int finalOnly;
        uint32_t recomputes;  // of the image, by this live update
    };
    std::vector<uint32_t> counts;
    const Step steps[] = {
        {5, 0, 1},  // deeper: one rebuild
        {2, 1, 1},  // shallower and last only together: still one
        {2, 1, 0},  // nothing changed: nothing refreshed
        {2, 0, 0},  // the orbit alone redraws without a rebuild
    };
    int reload = -1;
    scene.Run(it, 1, {[&](PropertyRecord* r) {
                  FieldDescriptor* s = PropSlotOf(r, 12);
                  for (const Step& step : steps) {
                      s[0].value.i = step.depth;
                      s[1].value.i = step.finalOnly;
                      const uint32_t before = image->recomputeCount;
                      PropSheetLiveUpdate(r);
                      counts.push_back(image->recomputeCount - before);
                      EXPECT_EQ(It(it)->depth, step.depth);
                      EXPECT_EQ(It(it)->finalOnly, step.finalOnly);
                  }
                  // A depth past the preference is lowered and the page reloads with it.
                  s[0].value.i = 5000;
                  reload = PropSheetLiveUpdate(r);
                  EXPECT_EQ(s[0].value.i, It(it)->depth);
                  s[0].value.i = 6;
                  s[1].value.i = 1;
                  PropSheetLiveUpdate(r);
              }});
    ASSERT_EQ(counts.size(), std::size(steps));
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], steps[i].recomputes) << i;
    EXPECT_EQ(reload, 1);
    EXPECT_EQ(It(it)->depth, 6);
    EXPECT_EQ(It(it)->finalOnly, 1);
    EXPECT_EQ(IterGlobals.batch, 0);
}

TEST(PropPageIteration, NewSeedFromTwoHalvesAndCancelRestoresEverything) {
    Scene scene;
    GObj* image = nullptr;
    GObj* it = scene.IterateWithRandomPoint(3, &image);
    ASSERT_NE(it, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(It(it)->randomSaves, nullptr);
    const IterObject before = *It(it);
    Filled f(it);
    EXPECT_EQ(f.r[2].flags, 7);
    EXPECT_EQ(f.r[3].flags, 7);
    EXPECT_EQ(f.r[2].value.i, 0);
    EXPECT_EQ(f.r[3].value.i, 0);
    uint32_t drawn = 0, expected = 0, seedRecomputes = 0;
    int request = -1;
    scene.Run(it, 0, {[&](PropertyRecord* r) {
                  FieldDescriptor* s = PropSlotOf(r, 12);
                  s[0].value.i = 5;
                  s[1].value.i = 1;
                  s[2].value.i = 1;  // random places
                  PropSheetLiveUpdate(r);
                  EXPECT_EQ(It(it)->randomPoints, 1);
                  // "Pokreni nasumično": two draws of the kernel generator, high and low halves.
                  const uint32_t state = GeomRandomSeed();
                  const uint32_t high = uint32_t(GeomNextRandom());
                  const uint32_t low = uint32_t(GeomNextRandom());
                  expected = (high << 16) | low;
                  GeomSetRandomSeed(state);
                  s[3].value.i = 1;
                  const uint32_t count = image->recomputeCount;
                  PropSheetLiveUpdate(r);
                  seedRecomputes = image->recomputeCount - count;
                  drawn = It(it)->seed;
                  request = s[3].value.i;
              }});
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(seedRecomputes, 1u);
    EXPECT_EQ(request, 0);  // the request is taken once
    // Cancel: depth, last-only flag, seed and random flag as the sheet found them.
    EXPECT_EQ(It(it)->depth, before.depth);
    EXPECT_EQ(It(it)->finalOnly, before.finalOnly);
    EXPECT_EQ(It(it)->seed, before.seed);
    EXPECT_EQ(It(it)->randomPoints, before.randomPoints);
    EXPECT_EQ(IterGlobals.batch, 0);
}

TEST(PropPageIteration, OkKeepsTheRandomPlacesAndTheSeed) {
    Scene scene;
    GObj* it = scene.IterateWithRandomPoint(2, nullptr);
    ASSERT_NE(it, nullptr);
    const uint32_t seed = It(it)->seed;
    scene.Run(it, 1, {[](PropertyRecord* r) {
                  FieldDescriptor* s = PropSlotOf(r, 12);
                  s[2].value.i = 1;
                  s[3].value.i = 1;
                  PropSheetLiveUpdate(r);
              }});
    EXPECT_EQ(It(it)->randomPoints, 1);
    EXPECT_NE(It(it)->seed, seed);
    // Back to the same places: the seed stays, the flag goes.
    const uint32_t now = It(it)->seed;
    scene.Run(it, 1, {[](PropertyRecord* r) {
                  PropSlotOf(r, 12)[2].value.i = 0;
                  PropSheetLiveUpdate(r);
              }});
    EXPECT_EQ(It(it)->randomPoints, 0);
    EXPECT_EQ(It(it)->seed, now);
}

TEST(PropPageIteration, PageLoadShowsTheRandomGroupAndEnablesTheSeedButton) {
    const struct {
        int depthFlags;
        int randomFlags;
        int random;
        bool depthEnabled, groupShown, seedEnabled;
    } cases[] = {
        {7, 7, 1, true, true, true},
        {7, 7, 0, true, true, false},
        {kFieldShown, 7, 1, false, true, true},
        {7, 0, 1, true, false, false},
    };
    for (const auto& c : cases) {
        FakeControls dlg;
        for (int id : {1281, 1294, 1295, 1296, 1297}) dlg.Add(id, DlgClass::kEdit);
        FieldDescriptor r[4] = {};
        PropSlotIterationDefaults(r);
        r[0].flags = c.depthFlags;
        r[2].flags = r[3].flags = c.randomFlags;
        r[2].value.i = c.random;
        PropIterationPageLoad(&dlg, r);
        EXPECT_EQ(dlg.IsEnabled(1281), c.depthEnabled);
        for (int id : {1294, 1295, 1296, 1297}) EXPECT_EQ(dlg.At(id).shown, c.groupShown) << id;
        EXPECT_EQ(dlg.IsEnabled(1297), c.seedEnabled);
    }
}
