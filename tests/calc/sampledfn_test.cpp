// Functions defined by a picture's height: the sample cache built from the height profile (a fake
// here), its lookups, smoothing, conversion to the coordinate system and rebuilding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/expreval.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "geometry/constraint.h"
#include "geometry/customxform.h"
#include "kernel/arena.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"

using geomtest::FreePoint;

namespace {

// What the fake height profile gives: heights as sketch y, filled flags, x0 and step in pixels.
struct Profile {
    std::vector<double> heights;
    std::vector<int32_t> filled;
    double x0 = 0;
    double step = 1;
    int result = 1;
    bool overrideCount = false;  // report countOverride instead of the heights' count
    int countOverride = 0;
    int calls = 0;
};
Profile profile;

int fakeProfile(int n, GObj*, int* count, double* heights, int32_t* filled, double* x0,
                double* step) {
    ++profile.calls;
    const int k = std::min<int>(n, int(profile.heights.size()));
    for (int i = 0; i < k; ++i) {
        heights[i] = profile.heights[size_t(i)];
        filled[i] = profile.filled.empty() ? 1 : profile.filled[size_t(i)];
    }
    *count = profile.overrideCount ? profile.countOverride : k;
    *x0 = profile.x0;
    *step = profile.step;
    return profile.result;
}

// A cache made by hand: cells from x = 0 with the step, values and flags.
struct Cache {
    Cache(std::vector<double> v, std::vector<int32_t> d, double step = 0.5)
        : values(std::move(v)), defined(std::move(d)), scratch(values.size()) {
        fn.firstX = 0;
        fn.step = step;
        fn.count = int32_t(values.size());
        fn.capacity = fn.count;
        fn.lastX = (fn.count - 1) * step;
        fn.values = values.data();
        fn.defined = defined.data();
        fn.scratch = scratch.data();
    }
    std::vector<double> values;
    std::vector<int32_t> defined;
    std::vector<double> scratch;
    SampledFn fn = {};
};

// A picture function of a stand-in picture (a free point) in the system (400, 300), (50, 40).
struct Scene {
    Scene() {
        profile = {};
        SampledFnSetProfileSource(fakeProfile);
        system = plottest::MakeSystem(400, 300, 50, 40);
        picture = FreePoint(10, 10);
    }
    ~Scene() { SampledFnSetProfileSource(nullptr); }
    GObj* Make(int level = 0) {
        ArenaList parents = 0, values = 0;
        EXPECT_TRUE(GObjListAppend(&parents, picture) && GObjListAppend(&parents, system));
        EXPECT_EQ(ArenaAppend(&values, uint32_t(level)), 1);
        uint16_t status = 0;
        GObj* fn = GObjCreate(kRowDataFunction, 0, parents, nullptr, values, 1, 0, &status);
        EXPECT_NE(fn, nullptr);
        if (fn) GObjRecompute(fn, nullptr, 0);
        return fn;
    }
    static SampledFn* CacheOf(GObj* fn) { return &reinterpret_cast<CalcObject*>(fn)->samples; }
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* system = nullptr;
    GObj* picture = nullptr;
};

double lookup(const SampledFn* fn, double x, int* ok) {
    double v = std::numeric_limits<double>::quiet_NaN();
    *ok = SampledFnLookup(fn, x, &v);
    return v;
}

}  // namespace

// Values sit at cell centres; the last cell's right edge belongs to it; within one cell left of
// the first cell is cell 0; beyond that nothing.
TEST(SampledFnCache, LookupsInterpolateBetweenCentres) {
    Cache c({1, 2, 3, 4}, {1, 1, 1, 1});
    struct Case {
        double x;
        int ok;
        double value;
    };
    const Case cases[] = {
        {0.75, 1, 2},   // the centre of cell 1
        {0.6, 1, 1.7},  // below the centre: toward cell 0
        {0.9, 1, 2.3},  // above: toward cell 2
        {1.6, 1, 3.7},  // the last cell below its centre: toward its left neighbour
        {1.75, 1, 4},   // the last cell's centre
        {2.0, 1, 4},    // its right edge
        {-0.2, 1, 1},   // left of the first cell, within one cell
        {0, 1, 1},      // the first cell's left edge
        {-0.6, 0, 0},   // more than one cell left
        {2.6, 0, 0},    // far right
    };
    for (const Case& k : cases) {
        int ok = 0;
        const double v = lookup(&c.fn, k.x, &ok);
        EXPECT_EQ(ok, k.ok) << k.x;
        if (k.ok) {
            EXPECT_NEAR(v, k.value, 1e-12) << k.x;
        }
    }
    int ok = 1;
    lookup(&c.fn, std::nan(""), &ok);
    EXPECT_EQ(ok, 0);
    lookup(&c.fn, std::numeric_limits<double>::infinity(), &ok);
    EXPECT_EQ(ok, 0);
}

TEST(SampledFnCache, AGapIsNeverInterpolatedInto) {
    Cache c({1, 2, 30, 4, 5}, {1, 1, 0, 1, 1});
    int ok = 0;
    // In the gap.
    lookup(&c.fn, 1.1, &ok);
    EXPECT_EQ(ok, 0);
    lookup(&c.fn, 1.25, &ok);
    EXPECT_EQ(ok, 0);
    // Next to it: above the centre of cell 1 and below the centre of cell 3 stay flat.
    EXPECT_EQ(lookup(&c.fn, 0.95, &ok), 2);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(lookup(&c.fn, 1.55, &ok), 4);
    EXPECT_EQ(ok, 1);
    // The other sides still interpolate.
    EXPECT_NEAR(lookup(&c.fn, 0.55, &ok), 1.6, 1e-12);
    EXPECT_NEAR(lookup(&c.fn, 1.95, &ok), 4.4, 1e-12);
}

TEST(SampledFnCache, SmoothingPasses) {
    // One pass on a spike: the kernel (1/4, 1, 1/4) / 1.5; the run's ends keep their values.
    Cache spike({0, 0, 1, 0, 0}, {1, 1, 1, 1, 1});
    SampledFnSmooth(&spike.fn, 1);
    const double want[] = {0, 1.0 / 6, 2.0 / 3, 1.0 / 6, 0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(spike.values[size_t(i)], want[i], 1e-15) << i;
    // Runs split by an undefined cell smooth separately; each run's ends stay.
    Cache runs({5, 9, 1, 7, 100, 3, 8, 2}, {1, 1, 1, 1, 0, 1, 1, 1});
    SampledFnSmooth(&runs.fn, 1);
    EXPECT_EQ(runs.values[0], 5);
    EXPECT_NEAR(runs.values[1], (0.25 * 5 + 9 + 0.25 * 1) / 1.5, 1e-12);
    EXPECT_NEAR(runs.values[2], (0.25 * 9 + 1 + 0.25 * 7) / 1.5, 1e-12);
    EXPECT_EQ(runs.values[3], 7);
    EXPECT_EQ(runs.values[4], 100);
    EXPECT_EQ(runs.values[5], 3);
    EXPECT_NEAR(runs.values[6], (0.25 * 3 + 8 + 0.25 * 2) / 1.5, 1e-12);
    EXPECT_EQ(runs.values[7], 2);
    // A run far longer than 64 cells: a ramp stays, a parabola j^2 rises by 1/3 per pass inside
    // (each pass reads the values from before it).
    std::vector<double> ramp(300), parabola(300);
    for (int j = 0; j < 300; ++j) {
        ramp[size_t(j)] = 3 * j - 7;
        parabola[size_t(j)] = double(j) * j;
    }
    Cache r(ramp, std::vector<int32_t>(300, 1));
    SampledFnSmooth(&r.fn, 10);
    for (int j = 0; j < 300; ++j) EXPECT_NEAR(r.values[size_t(j)], ramp[size_t(j)], 1e-9) << j;
    Cache p(parabola, std::vector<int32_t>(300, 1));
    SampledFnSmooth(&p.fn, 3);
    for (int j = 3; j < 297; ++j) EXPECT_NEAR(p.values[size_t(j)], double(j) * j + 1.0, 1e-6) << j;
    EXPECT_EQ(p.values[0], 0);
    EXPECT_EQ(p.values[299], 299.0 * 299);
}

// The profile converted into the system: x = (px - 400) / 50, value = -(py - 300) / 40.
TEST(SampledFnCache, BuildsInTheSystemsUnits) {
    Scene s;
    profile.heights = {220, 260, 300, 340};
    profile.filled = {1, 1, 0, 1};
    profile.x0 = 450;
    profile.step = 10;
    GObj* fn = s.Make();
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn->defined, 1);
    const SampledFn* c = Scene::CacheOf(fn);
    EXPECT_EQ(c->capacity, kSampledFnCapacity);
    EXPECT_EQ(c->count, 4);
    EXPECT_DOUBLE_EQ(c->firstX, 1);
    EXPECT_DOUBLE_EQ(c->step, 0.2);
    EXPECT_DOUBLE_EQ(c->lastX, 1.6);
    EXPECT_DOUBLE_EQ(c->values[0], 2);
    EXPECT_DOUBLE_EQ(c->values[1], 1);
    EXPECT_EQ(c->defined[2], 0);
    EXPECT_DOUBLE_EQ(c->values[3], -1);
    // The evaluators read the cache: CalcEvalAt and a calculation calling the function.
    double v = 0;
    ASSERT_EQ(CalcEvalAt(fn, &v, 1.1), 1);
    EXPECT_DOUBLE_EQ(v, 2);
    EXPECT_EQ(CalcEvalAt(fn, &v, 1.5), 0);  // the undefined cell
    GObj* call = calctest::MakeCalculation("@0(1.1)", {fn});
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(calctest::EvalCalc(call, &v));
    EXPECT_DOUBLE_EQ(v, 2);
}

// The levels give (level x count) / 56 passes: 7 on 512 cells 64 passes, 1 on 40 none.
TEST(SampledFnCache, TheSmoothingLevelSetsThePasses) {
    struct Case {
        int level, count, passes;
    };
    for (const Case& k : {Case{7, 512, 64}, Case{1, 40, 0}, Case{3, 100, 5}}) {
        SCOPED_TRACE(k.level);
        Scene s;
        profile.heights.resize(size_t(k.count));
        for (int j = 0; j < k.count; ++j) profile.heights[size_t(j)] = 300 - 40.0 * j * j;
        profile.x0 = 400;
        profile.step = 50;
        GObj* fn = s.Make(k.level);
        ASSERT_EQ(fn->defined, 1);
        EXPECT_EQ(SampledFnGetSmoothing(fn), k.level);
        const SampledFn* c = Scene::CacheOf(fn);
        const int mid = k.count / 2;
        EXPECT_NEAR(c->values[mid], double(mid) * mid + k.passes / 3.0, 1e-6);
    }
}

// A moved picture or system rebuilds the cache; a recompute with both unchanged, or the move of an
// unrelated point, does not. A changed smoothing level makes the cache stale.
TEST(SampledFnCache, RebuildsOnlyWhenAParentMoved) {
    Scene s;
    profile.heights = {220, 260, 300};
    profile.x0 = 400;
    profile.step = 25;
    GObj* other = FreePoint(70, 70);
    GObj* fn = s.Make();
    ASSERT_EQ(fn->defined, 1);
    EXPECT_EQ(profile.calls, 1);
    GObjRecompute(fn, nullptr, 0);
    geomtest::Move(other, 80, 90);
    GObjRecompute(fn, nullptr, 0);
    EXPECT_EQ(profile.calls, 1);
    geomtest::Move(s.picture, 20, 20);
    GObjRecompute(fn, nullptr, 0);
    EXPECT_EQ(profile.calls, 2);
    GObjRecompute(s.system, nullptr, 0);
    GObjRecompute(fn, nullptr, 0);
    EXPECT_EQ(profile.calls, 3);
    EXPECT_EQ(SampledFnSetSmoothing(0, fn), 0);
    EXPECT_EQ(SampledFnSetSmoothing(2, fn), 1);
    EXPECT_EQ(SampledFnSetSmoothing(2, fn), 0);
    GObjRecompute(fn, nullptr, 0);
    EXPECT_EQ(profile.calls, 4);
    EXPECT_EQ(SampledFnGetSmoothing(fn), 2);
    // Other objects have no level.
    EXPECT_EQ(SampledFnSetSmoothing(3, other), 0);
    EXPECT_EQ(SampledFnGetSmoothing(other), 0);
}

// A step of 0, a NaN step, a count of 0, a count beyond the arrays or a failed profile leave the
// function undefined, and every lookup fails.
TEST(SampledFnCache, ABadProfileLeavesTheFunctionUndefined) {
    struct Case {
        const char* name;
        double step;
        int result;
        int count;
    };
    const Case cases[] = {
        {"step 0", 0, 1, 3},
        {"negative step", -3, 1, 3},
        {"NaN step", std::nan(""), 1, 3},
        {"infinite step", std::numeric_limits<double>::infinity(), 1, 3},
        {"count 0", 10, 1, 0},
        {"count above the capacity", 10, 1, kSampledFnCapacity + 1},
        {"negative count", 10, 1, -5},
        {"no profile", 10, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene s;
        profile.heights = {220, 260, 300};
        profile.x0 = 400;
        profile.step = k.step;
        profile.result = k.result;
        profile.overrideCount = true;
        profile.countOverride = k.count;
        GObj* fn = s.Make();
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn->defined, 0);
        for (double x : {-1.0, 0.0, 0.1, 0.5, 1.0}) {
            double v = 0;
            EXPECT_EQ(SampledFnLookup(Scene::CacheOf(fn), x, &v), 0) << x;
            EXPECT_EQ(CalcEvalAt(fn, &v, x), 0) << x;
        }
    }
}

// The plot of such a function computes its samples with the vector evaluator on the pool; at one
// worker and at four it gives what the scalar lookup gives.
TEST(SampledFnCache, ScalarVectorAndPlotAgree) {
    Scene s;
    profile.heights.resize(200);
    for (int j = 0; j < 200; ++j) profile.heights[size_t(j)] = 300 - 40 * std::sin(j * 0.05);
    profile.filled.assign(200, 1);
    for (int j = 90; j < 100; ++j) profile.filled[size_t(j)] = 0;
    profile.x0 = 300;
    profile.step = 1;
    GObj* fn = s.Make();
    ASSERT_EQ(fn->defined, 1);
    const SampledFn* cache = Scene::CacheOf(fn);
    for (int processors : {1, 4}) {
        SCOPED_TRACE(processors);
        PoolStop();
        const PoolSettings settings = {processors, kPoolParkTimeoutMs};
        ASSERT_EQ(PoolSetSettings(&settings), 1);
        GObj* plot = plottest::MakePlot({fn}, s.system, -2, 2, 401);
        ASSERT_NE(plot, nullptr);
        GObjRecompute(plot, nullptr, 0);
        SampledCurve* c = SampledAsCurve(plot);
        int defined = 0, undefined = 0;
        for (int i = 0; i < c->domain.sampleCount; ++i) {
            const PlotSample* p = SampledCurveSample(c, i);
            double want = 0, at = 0;
            const int ok = SampledFnLookup(cache, p->t, &want);
            EXPECT_EQ(CalcEvalAt(fn, &at, p->t), ok) << p->t;
            if (!ok) {
                ++undefined;
                EXPECT_EQ(p->link, kLinkUndefined) << p->t;
                continue;
            }
            ++defined;
            EXPECT_EQ(at, want);
            EXPECT_NE(p->link, kLinkUndefined) << p->t;
            EXPECT_NEAR(p->y, 300 - 40 * want, 1e-9) << p->t;
        }
        EXPECT_GT(defined, 300);
        EXPECT_GT(undefined, 0);
        PoolStop();
        PoolSetSettings(nullptr);
    }
}

// --- Defining a function from a drawing ---

namespace {

// A 40 x 20 drawing at (x, y): its left half opaque from row `top` down, the rest transparent
// (every pixel opaque with top 0 and opaqueAll); null when it cannot be made.
GObj* Drawing(int x, int y, int top, bool opaqueAll) {
    PictureHandle source = PixBufNewBlank(40, 20);
    if (!source) return nullptr;
    PixelLock lock;
    if (!PixelLockTake(*source, true, &lock)) return nullptr;
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 40; ++col)
            PixelLockRow(&lock, row)[col] =
                opaqueAll || (col < 20 && row >= top) ? 0xFF336699u : 0x00000000u;
    PixelLockRelease(&lock);
    PixBufReplicateBorder(*source);
    if (!PicLoadImageFromSource(0, Point16{int16_t(x), int16_t(y)}, source, 1)) return nullptr;
    GObj* last = nullptr;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->objClass == kClassPicture) last = o;
    return last;
}

struct DrawingScene {
    DrawingScene() {
        EXPECT_TRUE(GfxStartup());
        EXPECT_EQ(ImageStoreCreate(), 1);
        sketch = std::make_unique<calctest::CalcSketch>();
        (*sketch)->window = {0, 0, 400, 300};
        ServiceLog().Clear();
    }
    ~DrawingScene() {
        sketch.reset();
        ImageStoreDestroy();
        GfxShutdown();
    }
    int Count(int construction) {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            n += o->constraint == construction && GObjIsListed(o);
        return n;
    }
    ShellServicesGuard shell{RecordingShellServices()};
    plottest::PrefsScope prefs;
    std::unique_ptr<calctest::CalcSketch> sketch;
};

}  // namespace

// The command makes one function of the selected drawing in the default system, named, selected
// and one undo step; a drawing without transparent pixels asks first (alert 424), and No makes
// nothing.
TEST(SampledFnCache, TheCommandMakesAFunctionFromTheSelectedDrawing) {
    DrawingScene s;
    GObj* drawing = Drawing(100, 100, 5, false);
    ASSERT_NE(drawing, nullptr);
    SelClearSelection();
    SelAddObject(drawing);
    CmdFunctionFromDrawing(0);
    ASSERT_EQ(s.Count(kRowDataFunction), 1);
    GObj* fn = CurrentSketch->selection;
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->constraint, kRowDataFunction);
    EXPECT_EQ(fn->selNext, nullptr);
    EXPECT_EQ(GObjListAt(fn->parents, 0), drawing);
    GObj* system = GObjListAt(fn->parents, 1);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->objClass, kClassCoordSystem);
    EXPECT_NE(fn->label.level, 0);
    EXPECT_TRUE(ServiceLog().Calls("UiMessageBox").empty()) << "no question";
    // Its value: the drawing's height in the system's units where the left half is opaque.
    const auto* cs = reinterpret_cast<const CoordSystem*>(system);
    const auto* pic = reinterpret_cast<const PicObject*>(drawing);
    const double left = std::min({pic->corners[0].x, pic->corners[1].x, pic->corners[2].x});
    const double top = std::min({pic->corners[0].y, pic->corners[1].y, pic->corners[2].y});
    double v = 0;
    ASSERT_EQ(CalcEvalAt(fn, &v, (left + 5 - cs->origin[0]) / cs->unit[0]), 1);
    EXPECT_NEAR(v, -(top + 5 - cs->origin[1]) / cs->unit[1], 1.5 / cs->unit[1]);
    EXPECT_EQ(CalcEvalAt(fn, &v, (left + 35 - cs->origin[0]) / cs->unit[0]), 0);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(s.Count(kRowDataFunction), 0);

    // An opaque drawing: the question, answered No, then Yes.
    GObj* opaque = Drawing(100, 200, 0, true);
    ASSERT_NE(opaque, nullptr);
    SelClearSelection();
    SelAddObject(opaque);
    ServiceLog().Clear();
    ServiceLog().Script("UiMessageBox", int64_t{0});
    CmdFunctionFromDrawing(0);
    EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), 1u);
    EXPECT_EQ(s.Count(kRowDataFunction), 0);
    ServiceLog().Script("UiMessageBox", int64_t{1});
    CmdFunctionFromDrawing(0);
    EXPECT_EQ(s.Count(kRowDataFunction), 1);
}

// A picture carried by a point-to-point map: the locus is construction 113 over [traced point,
// picture, driver, chain], holding the mesh's value 0.6. Only the making is tested here: the
// picture's mesh of cells is drawn and computed by the pictures' own code.
TEST(LocusCreate, APictureUnderAPointMapIsConstruction113) {
    DrawingScene scene;
    GObj* picture = Drawing(100, 100, 0, true);
    ASSERT_NE(picture, nullptr);
    GObj* pre = FreePoint(10, 10);
    GObj* chord = geomtest::Build(kRowSegment, {FreePoint(200, 0), pre});
    GObj* mid = geomtest::Build(kRowMidpoint, {chord});
    CustomXformRecord xform = {};
    GObj* image = LocusCreate(picture, mid, pre, &xform);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->constraint, kRowPictureImage);
    std::vector<GObj*> parents;
    for (int i = 0; i < ArenaCountOf(image->parents); i++)
        parents.push_back(GObjListAt(image->parents, i));
    EXPECT_EQ(parents, (std::vector<GObj*>{mid, picture, pre, chord, mid}));
    ASSERT_EQ(ArenaCountOf(image->values), 2);
    double value = 0;
    std::memcpy(&value, ArenaItems(image->values), sizeof value);
    EXPECT_EQ(value, 0.6);
    // A picture that the traced point does not depend on through the driver makes nothing.
    EXPECT_EQ(LocusCreate(picture, FreePoint(5, 5), pre, &xform), nullptr);
    EXPECT_EQ(SketchCheckInvariants(), "");
}
