// Sampled curves that are loci: set-up from the traced object and the path or parameter, and
// exact points that move the driver and put it back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "calc/calcobj.h"
#include "calc/sampled.h"
#include "dialogs/dlgsvc.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/viewclass.h"
#include "kernel/arena.h"
#include "kernel/nesting.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/plot_fixture.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;
using plottest::AsCurve;

namespace {

GObj* MakeLocus(int construction, std::initializer_list<GObj*> parents) {
    uint16_t status = 0;
    GObj* obj = GObjCreate(construction, 0, gobjtest::Parents(parents), nullptr, 0, 1, 0, &status);
    EXPECT_NE(obj, nullptr);
    return obj;
}

// What the driver and the traced object hold: position, defined flag, bounds and values list.
std::vector<unsigned char> StateOf(std::initializer_list<GObj*> objs) {
    std::vector<unsigned char> out;
    for (GObj* o : objs) {
        const auto* b = reinterpret_cast<const unsigned char*>(o);
        out.insert(out.end(), b + offsetof(GObj, bounds),
                   b + offsetof(GObj, bounds) + sizeof(Rect16));
        out.push_back(uint8_t(o->defined));
        const GeomPoint p = Pos(o);
        const auto* pb = reinterpret_cast<const unsigned char*>(&p);
        out.insert(out.end(), pb, pb + sizeof p);
        int count = 0;
        const uint32_t* items = ArenaCountAndPointer(o->values, &count);
        const auto* vb = reinterpret_cast<const unsigned char*>(items);
        if (count) out.insert(out.end(), vb, vb + sizeof(uint32_t) * size_t(count));
    }
    return out;
}

// The midpoint of a fixed point and a point running on a circle: its locus is a circle of half
// the radius.
struct PointLocus {
    PointLocus() {
        sketch->window = {-300, -300, 500, 300};
        centre = FreePoint(0, 0);
        circle = Build(kRowCircle, {centre, FreePoint(100, 0)});
        driver = Build(kRowPointOnPath, {circle}, {0.0, 1.0});
        fixed = FreePoint(200, 0);
        GObj* chord = Build(kRowSegment, {fixed, driver});
        traced = Build(kRowMidpoint, {chord});
        EXPECT_TRUE(traced && traced->defined);
        locus = MakeLocus(42, {traced, circle, driver, chord, traced});
    }
    // The point of the circle at path parameter t.
    GeomPoint OnCircle(double t) {
        GeomPoint p;
        int defined = 0;
        CurveRowOf(circle)->pointAt(circle, t, &p, &defined);
        EXPECT_TRUE(defined);
        return p;
    }
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj *centre = nullptr, *circle = nullptr, *driver = nullptr, *fixed = nullptr;
    GObj *traced = nullptr, *locus = nullptr;
};

}  // namespace

TEST(SampledCurveSetup, APointLocusTakesThePathAndTheTracedClass) {
    PointLocus scene;
    GObj *circle = scene.circle, *traced = scene.traced, *locus = scene.locus;
    auto& sketch = scene.sketch;
    ASSERT_NE(locus, nullptr);
    SampledCurve* c = AsCurve(locus);
    EXPECT_EQ(c->tracedClass, kClassPoint);
    EXPECT_EQ(c->instanceRow, kViewPoints);
    EXPECT_EQ(c->domain.form, 4);
    EXPECT_EQ(c->domain.arrows, 1);
    EXPECT_EQ(c->colourPerSample, 0);
    // The path's domain kind and the range it shows in the window.
    double range[2];
    CurveRowOf(circle)->paramRange(circle, &sketch->window, range);
    EXPECT_EQ(c->domain.domainKind, CurveRowOf(circle)->domain(circle));
    EXPECT_EQ(c->domain.minimum, range[0]);
    EXPECT_EQ(c->domain.maximum, range[1]);
    EXPECT_EQ(c->domain.sampleCount, ViewClassSampleCount(kViewPoints, traced->genus));
    EXPECT_EQ(c->domain.sampleCount, KernelPrefs.locusSamples);
}

TEST(SampledCurveExact, LocusPointsMoveTheDriverAndPutItBack) {
    PointLocus scene;
    GObj *driver = scene.driver, *traced = scene.traced, *locus = scene.locus;
    ASSERT_NE(locus, nullptr);
    const auto before = StateOf({driver, traced});
    const int16_t nesting = KernelNestingCounter;
    SampledCurve* c = AsCurve(locus);
    for (double f : {0.0, 0.125, 0.5, 0.9}) {
        const double t = c->domain.minimum + f * (c->domain.maximum - c->domain.minimum);
        GeomPoint p = {-1, -1};
        int defined = 0;
        PlotPointAt(locus, t, &p, &defined);
        ASSERT_EQ(defined, 1) << f;
        const GeomPoint on = scene.OnCircle(t);
        EXPECT_NEAR(p.x, (200 + on.x) / 2, 1e-9) << f;
        EXPECT_NEAR(p.y, (0 + on.y) / 2, 1e-9) << f;
        EXPECT_EQ(StateOf({driver, traced}), before) << f;
        EXPECT_EQ(KernelNestingCounter, nesting);
    }
    // Curve operation 0 at u, and the solver's evaluation between prepare and release.
    GeomPoint p;
    int defined = 0;
    SampledCurvePointAt(locus, 0.25, &p, &defined);
    ASSERT_EQ(defined, 1);
    const GeomPoint on =
        scene.OnCircle(c->domain.minimum + 0.25 * (c->domain.maximum - c->domain.minimum));
    EXPECT_NEAR(p.x, (200 + on.x) / 2, 1e-9);
    EXPECT_EQ(StateOf({driver, traced}), before);
    const IsectCurveOps* ops = SampledCurveSolverOps(locus);
    ops->prepare(locus, nullptr);
    GeomPoint q, slope;
    EXPECT_TRUE(ops->evaluate(locus, 0.25, &q, &slope));
    EXPECT_NEAR(q.x, p.x, 1e-9);
    EXPECT_NEAR(q.y, p.y, 1e-9);
    ops->release(locus, nullptr);
    EXPECT_EQ(StateOf({driver, traced}), before);
    EXPECT_EQ(KernelNestingCounter, nesting);
}

// Every recompute an exact evaluation makes runs with the nesting counter raised one level, so
// that the objects of the chain put off their text and redrawing work; afterwards it is back.
TEST(SampledCurveExact, ChainRecomputesSeeTheNestingCounterRaised) {
    PointLocus scene;
    GObj* locus = scene.locus;
    ASSERT_NE(locus, nullptr);
    struct Seen {
        std::vector<int> levels;
    } seen;
    const GObjComputeOverride recording = {
        [](void* context, GObj* obj, const ObjRef* parents) {
            static_cast<Seen*>(context)->levels.push_back(KernelNestingCounter);
            ConstraintTable[obj->constraint].compute(obj, parents);
        },
        &seen};
    ComputeOverrideGuard guard(&recording);
    GeomPoint p;
    int defined = 0;
    const IsectCurveOps* ops = SampledCurveSolverOps(locus);
    ASSERT_NE(ops, nullptr);
    struct Entry {
        const char* name;
        std::function<void()> run;
    };
    const Entry entries[] = {
        {"PlotPointAt", [&] { PlotPointAt(locus, 0.3, &p, &defined); }},
        {"point at u", [&] { SampledCurvePointAt(locus, 0.6, &p, &defined); }},
        {"solver",
         [&] {
             GeomPoint slope;
             ops->prepare(locus, nullptr);
             ops->evaluate(locus, 0.4, &p, &slope);
             ops->release(locus, nullptr);
         }},
        {"visit",
         [&] {
             const double range[2] = {0, 1};
             SampledCurveVisitPoints(
                 locus, range, 70, [](void*, double, GeomPoint, int) {}, nullptr);
         }},
    };
    for (const Entry& e : entries) {
        for (int outer : {0, 2}) {
            KernelNestingCounter = int16_t(outer);
            seen.levels.clear();
            e.run();
            EXPECT_EQ(KernelNestingCounter, outer) << e.name;
            ASSERT_FALSE(seen.levels.empty()) << e.name;
            for (int level : seen.levels) EXPECT_EQ(level, outer + 1) << e.name;
        }
        KernelNestingCounter = 0;
    }
}

TEST(SampledCurveExact, LocusVisitHandsOverEachBatchWithTheSketchAsItWas) {
    PointLocus scene;
    GObj *driver = scene.driver, *traced = scene.traced, *locus = scene.locus;
    ASSERT_NE(locus, nullptr);
    const auto before = StateOf({driver, traced});
    struct Visit {
        GObj* driver;
        GObj* traced;
        std::vector<unsigned char> before;
        int calls = 0;
        int unchanged = 0;
    } visit{driver, traced, before};
    const double range[2] = {0, 1};
    SampledCurveVisitPoints(
        locus, range, 100,
        [](void* user, double, GeomPoint, int defined) {
            auto* v = static_cast<Visit*>(user);
            v->calls++;
            v->unchanged += defined && StateOf({v->driver, v->traced}) == v->before;
        },
        &visit);
    EXPECT_EQ(visit.calls, 100);
    EXPECT_EQ(visit.unchanged, 100);
}

TEST(SampledCurveExact, ValueLocusSetsItsParameter) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* parameter = calctest::MakeParameter(0.5);
    GObj* segment = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 100)});
    GObj* traced = Build(kRowPlottedValue, {parameter, segment});
    ASSERT_TRUE(traced && traced->defined);
    const GeomPoint at = Pos(traced);
    GObj* locus = MakeLocus(108, {traced, parameter, traced});
    ASSERT_NE(locus, nullptr);
    SampledCurve* c = AsCurve(locus);
    EXPECT_EQ(c->domain.minimum, 0);
    EXPECT_EQ(c->domain.maximum, 1);
    EXPECT_EQ(c->domain.angleParam, 0);
    EXPECT_EQ(c->domain.distanceParam, 0);
    double value = 0;
    ASSERT_TRUE(CalcObjValue(parameter, &value));
    GeomPoint p;
    int defined = 0;
    PlotPointAt(locus, 0.25, &p, &defined);
    ASSERT_EQ(defined, 1);
    EXPECT_NEAR(p.x, 50, 1e-9);
    EXPECT_NEAR(p.y, 25, 1e-9);
    double after = 0;
    ASSERT_TRUE(CalcObjValue(parameter, &after));
    EXPECT_EQ(after, value);
    EXPECT_EQ(Pos(traced).x, at.x);
    EXPECT_EQ(Pos(traced).y, at.y);
}

TEST(SampledCurveSetup, LociOfShapesBlendTheirColourAndCopyTheLineStyle) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    sketch->settings.colours[7] = RGB(255, 255, 255);
    GObj* centre = FreePoint(0, 0);
    GObj* path = Build(kRowSegment, {FreePoint(20, -50), FreePoint(20, 50)});
    GObj* driver = Build(kRowPointOnPath, {path}, {0.5});
    GObj* circle = Build(kRowCircle, {centre, driver});
    ASSERT_TRUE(circle && circle->defined);
    circle->colour = RGB(100, 0, 200);
    circle->lineWidth = 3;
    circle->lineDash = 1;
    GObj* locus = MakeLocus(42, {circle, path, driver, circle});
    ASSERT_NE(locus, nullptr);
    SampledCurve* c = AsCurve(locus);
    EXPECT_EQ(c->tracedClass, circle->objClass);
    EXPECT_EQ(c->instanceRow, kViewCircles);
    EXPECT_EQ(c->domain.arrows, 0);
    EXPECT_EQ(c->domain.domainKind, kCurveDomainBounded);
    // 0.4 of the layer-7 colour and 0.6 of the circle's, truncated.
    EXPECT_EQ(locus->colour, RGB(162, 102, 222));
    EXPECT_EQ(locus->lineWidth, 3);
    EXPECT_EQ(locus->lineDash, 1);
    EXPECT_EQ(c->domain.sampleCount, ViewClassSampleCount(kViewCircles, circle->genus));
    // The samples are records of the circle row.
    int first = 0, size = 0;
    ViewClassTable[kViewCircles].recordSize(0, circle, &first, &size);
    EXPECT_GE(int(c->sampleSize), size);
}

TEST(SampledCurveSetup, ColorBlend) {
    struct Case {
        uint32_t a, b;
        float x;
        uint32_t want;
    };
    const Case cases[] = {
        {RGB(255, 255, 255), RGB(0, 0, 0), 0.4f, RGB(102, 102, 102)},
        {RGB(255, 255, 255), RGB(100, 0, 200), 0.4f, RGB(162, 102, 222)},
        {RGB(10, 20, 30), RGB(10, 20, 30), 0.3f, RGB(10, 20, 30)},
        {RGB(0, 0, 0), RGB(1, 3, 255), 0.5f, RGB(0, 1, 127)},  // truncated
        {RGB(200, 100, 50), RGB(0, 0, 0), 1.0f, RGB(200, 100, 50)},
    };
    for (const Case& c : cases) {
        uint32_t out = 0xFFFFFFFF;
        ColorBlend(&out, c.a, c.b, c.x);
        EXPECT_EQ(out, c.want) << std::hex << c.a << " " << c.b << " " << c.x;
    }
}
