// Sampled curves that are loci: set-up from the traced object and the path or parameter, and
// exact points that move the driver and put it back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "calc/calcobj.h"
#include "calc/sampled.h"
#include "dialogs/dlgsvc.h"
#include "docfile/prefs.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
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

// Parents are given in the order the construction expects: the traced object, then the path or
// parameter, then the driver if the path has one, the objects between, and the traced object once
// more. A null result is recorded as a failure but still returned, so a test asserts on it before
// reading its fields.
GObj* MakeLocus(int construction, std::initializer_list<GObj*> parents) {
    uint16_t status = 0;
    GObj* obj = GObjCreate(construction, 0, gobjtest::Parents(parents), nullptr, 0, 1, 0, &status);
    EXPECT_NE(obj, nullptr);
    return obj;
}

// The cast is unchecked, so the argument must be a circle object.
double circleRadius(GObj* circle) {
    return reinterpret_cast<const CircleObject*>(circle)->radius;
}

// What the driver and the traced object hold: position, defined flag, bounds and values list.
std::vector<unsigned char> StateOf(std::initializer_list<GObj*> objs) {
    // Everything is flattened into bytes, so that comparing two snapshots with == is a bit-for-bit
    // test: a coordinate that came back off by one rounding step counts as a change.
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
        // The words of the list are copied, not its handle, so a list rebuilt with the same
        // contents still compares equal. An empty list adds nothing, and its pointer is then not
        // used.
        const uint32_t* items = ArenaCountAndPointer(o->values, &count);
        const auto* vb = reinterpret_cast<const unsigned char*>(items);
        if (count) out.insert(out.end(), vb, vb + sizeof(uint32_t) * size_t(count));
    }
    return out;
}

// The midpoint of a fixed point and a point running on a circle: its locus is a circle of half
// the radius.
struct PointLocus {
    // The window is set before the locus is created, because the locus takes its domain from the
    // part of the path this window shows. The midpoint of (200, 0) and a point (x, y) of the
    // circle is ((200 + x) / 2, y / 2), so the trace is the circle about (100, 0) with radius 50.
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
        // Asks the circle itself and leaves the driver alone, which gives the tests a reference
        // that does not depend on the locus moving anything.
        GeomPoint p;
        int defined = 0;
        CurveRowOf(circle)->pointAt(circle, t, &p, &defined);
        EXPECT_TRUE(defined);
        return p;
    }
    // Members are built in this order before the constructor body runs, so the preferences and the
    // sketch exist by the time the first point is made; on destruction the sketch goes before the
    // preferences scope.
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj *centre = nullptr, *circle = nullptr, *driver = nullptr, *fixed = nullptr;
    GObj *traced = nullptr, *locus = nullptr;
};

}  // namespace

// The locus is not recomputed here: what is checked has to be in place as soon as the object has
// been created.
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
    // Uses the same window the fixture set before creating the locus, which is why the two ends
    // can be compared for exact equality below.
    CurveRowOf(circle)->paramRange(circle, &sketch->window, range);
    EXPECT_EQ(c->domain.domainKind, CurveRowOf(circle)->domain(circle));
    EXPECT_EQ(c->domain.minimum, range[0]);
    EXPECT_EQ(c->domain.maximum, range[1]);
    EXPECT_EQ(c->domain.sampleCount, ViewClassSampleCount(kViewPoints, traced->genus));
    EXPECT_EQ(c->domain.sampleCount, KernelPrefs.locusSamples);
}

// Three ways to an exact point are tried on one locus: by domain parameter, by the fraction u, and
// through the solver's operations. Each has to agree with the midpoint formula and leave the
// driver and the traced point as they were.
TEST(SampledCurveExact, LocusPointsMoveTheDriverAndPutItBack) {
    PointLocus scene;
    GObj *driver = scene.driver, *traced = scene.traced, *locus = scene.locus;
    ASSERT_NE(locus, nullptr);
    // Taken before the first evaluation and used for the whole test, so a small drift that builds
    // up over several evaluations shows as well.
    const auto before = StateOf({driver, traced});
    const int16_t nesting = KernelNestingCounter;
    SampledCurve* c = AsCurve(locus);
    for (double f : {0.0, 0.125, 0.5, 0.9}) {
        // PlotPointAt takes a parameter of the path's own domain, so the fraction f is first
        // stretched over minimum to maximum.
        const double t = c->domain.minimum + f * (c->domain.maximum - c->domain.minimum);
        // The trace has x between 50 and 150, so (-1, -1) cannot pass for a result if the call
        // leaves the point unwritten.
        GeomPoint p = {-1, -1};
        int defined = 0;
        PlotPointAt(locus, t, &p, &defined);
        ASSERT_EQ(defined, 1) << f;
        const GeomPoint on = scene.OnCircle(t);
        EXPECT_NEAR(p.x, (200 + on.x) / 2, 1e-9) << f;
        EXPECT_NEAR(p.y, (0 + on.y) / 2, 1e-9) << f;
        // Compared inside the loop, so that a driver left in the wrong place is reported with the
        // fraction that moved it.
        EXPECT_EQ(StateOf({driver, traced}), before) << f;
        EXPECT_EQ(KernelNestingCounter, nesting);
    }
    // Curve operation 0 at u, and the solver's evaluation between prepare and release.
    GeomPoint p;
    int defined = 0;
    // Here the argument is the fraction u in 0 to 1, not a path parameter: 0.25 stands for the
    // point a quarter of the way from the domain's minimum to its maximum.
    SampledCurvePointAt(locus, 0.25, &p, &defined);
    ASSERT_EQ(defined, 1);
    const GeomPoint on =
        scene.OnCircle(c->domain.minimum + 0.25 * (c->domain.maximum - c->domain.minimum));
    EXPECT_NEAR(p.x, (200 + on.x) / 2, 1e-9);
    EXPECT_EQ(StateOf({driver, traced}), before);
    const IsectCurveOps* ops = SampledCurveSolverOps(locus);
    // An evaluation has to stand between prepare and release. The state is compared after release,
    // so the test makes no demand on the driver's position while the solver is at work.
    ops->prepare(locus, nullptr);
    GeomPoint q, slope;
    EXPECT_TRUE(ops->evaluate(locus, 0.25, &q, &slope));
    // The solver's parameter is the same fraction u, so 0.25 must give the point found just above.
    EXPECT_NEAR(q.x, p.x, 1e-9);
    EXPECT_NEAR(q.y, p.y, 1e-9);
    ops->release(locus, nullptr);
    EXPECT_EQ(StateOf({driver, traced}), before);
    EXPECT_EQ(KernelNestingCounter, nesting);
}

// Every recompute an exact evaluation or the locus's computation makes runs with the nesting
// counter raised one level, so that the objects of the chain put off their text and redrawing
// work; afterwards it is back.
TEST(SampledCurveExact, ChainRecomputesSeeTheNestingCounterRaised) {
    PointLocus scene;
    GObj* locus = scene.locus;
    ASSERT_NE(locus, nullptr);
    // The override is a plain function with a context pointer, so what it needs and what it
    // records travel in this struct.
    struct Seen {
        GObj* locus;
        std::vector<int> levels;
    } seen{locus, {}};
    // The levels the chain's objects are recomputed at (the locus's own compute aside).
    const GObjComputeOverride recording = {[](void* context, GObj* obj, const ObjRef* parents) {
                                               auto* s = static_cast<Seen*>(context);
                                               if (obj != s->locus)
                                                   s->levels.push_back(KernelNestingCounter);
                                               // The override stands in for the ordinary
                                               // computation and has to pass the call on; without
                                               // this the chain would not follow the driver and the
                                               // evaluations would have nothing to read.
                                               ConstraintTable[obj->constraint].compute(obj,
                                                                                        parents);
                                           },
                                           &seen};
    // Declared after the override and its record, so it is destroyed before them and the override
    // is gone before the data it points to.
    ComputeOverrideGuard guard(&recording);
    GeomPoint p;
    int defined = 0;
    const IsectCurveOps* ops = SampledCurveSolverOps(locus);
    ASSERT_NE(ops, nullptr);
    struct Entry {
        const char* name;
        std::function<void()> run;
        bool nestsFurther = false;  // exact evaluations inside it raise the counter once more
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
        {"compute", [&] { GObjRecompute(locus, nullptr, 0); }, true},
        {"visit",
         [&] {
             // The range is in fractions of the domain, so 0 to 1 covers the whole locus.
             const double range[2] = {0, 1};
             SampledCurveVisitPoints(
                 locus, range, 70, [](void*, double, GeomPoint, int) {}, nullptr);
         }},
    };
    for (const Entry& e : entries) {
        // Starting from 2 as well as 0 tells a counter raised by one from a counter set to one:
        // the chain must then be seen at level 3.
        for (int outer : {0, 2}) {
            KernelNestingCounter = int16_t(outer);
            seen.levels.clear();
            e.run();
            EXPECT_EQ(KernelNestingCounter, outer) << e.name;
            // An entry that recomputed nothing would pass the level checks without testing
            // anything, and front() needs at least one element.
            ASSERT_FALSE(seen.levels.empty()) << e.name;
            EXPECT_EQ(seen.levels.front(), outer + 1) << e.name;
            for (int level : seen.levels) {
                if (e.nestsFurther) {
                    // The locus's own computation starts its chain at outer + 1, but exact
                    // evaluations within it may go deeper, so here a level need only lie above the
                    // outer one.
                    EXPECT_GT(level, outer) << e.name;
                } else {
                    EXPECT_EQ(level, outer + 1) << e.name;
                }
            }
        }
        // The counter is global; left at 2 it would carry over into the sketch's teardown and the
        // tests that follow.
        KernelNestingCounter = 0;
    }
}

// The state is examined from inside the callback, since a check after the visit would miss a
// driver that is still displaced while points are being handed over.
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
            // Counts a point only if it is defined and the sketch matches the snapshot at that
            // moment; with 100 calls, any shortfall from 100 means a receiver saw a moved driver
            // or an undefined point.
            v->unchanged += defined && StateOf({v->driver, v->traced}) == v->before;
        },
        &visit);
    EXPECT_EQ(visit.calls, 100);
    EXPECT_EQ(visit.unchanged, 100);
}

// A parameter takes the place of both path and driver. It starts at 0.5, which puts the traced
// point at (100, 50), so the expected point for 0.25 cannot come from a parameter that was never
// changed.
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
    // A quarter of the way from (0, 0) to (200, 100) is (50, 25).
    EXPECT_NEAR(p.x, 50, 1e-9);
    EXPECT_NEAR(p.y, 25, 1e-9);
    double after = 0;
    ASSERT_TRUE(CalcObjValue(parameter, &after));
    // Exact equality is asked for: the old value has to be put back as it was, not arrived at
    // again by calculation.
    EXPECT_EQ(after, value);
    EXPECT_EQ(Pos(traced).x, at.x);
    EXPECT_EQ(Pos(traced).y, at.y);
}

// Computing a locus: the samples are the traced object at each driver position, and the sketch
// is as it was afterwards.
TEST(SampledCurveLocus, TheMidpointOfAPointOnACircleTracesAClosedCircleOfHalfTheRadius) {
    PointLocus scene;
    GObj *driver = scene.driver, *traced = scene.traced, *locus = scene.locus;
    ASSERT_NE(locus, nullptr);
    const auto before = StateOf({driver, traced});
    const int16_t nesting = KernelNestingCounter;
    // Unlike the exact points, this fills the sample array, moving the driver through the whole
    // domain and back.
    GObjRecompute(locus, nullptr, 0);
    EXPECT_EQ(KernelNestingCounter, nesting);
    EXPECT_EQ(StateOf({driver, traced}), before);
    ASSERT_EQ(locus->defined, 1);
    SampledCurve* c = AsCurve(locus);
    ASSERT_EQ(c->domain.domainKind, kCurveDomainClosed);
    const int n = c->domain.sampleCount;
    // Starts below any parameter, so the strict comparison in the loop also holds for the first
    // sample; after that it rules out repeated or reversed parameters.
    double lastT = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; i++) {
        const PlotSample* s = SampledCurveSample(c, i);
        ASSERT_GE(s->link, kLinkPieceStart) << i;
        // Distance from (100, 0), the midpoint of the fixed point and the circle's centre; half of
        // 100 gives the 50.
        EXPECT_NEAR(std::hypot(s->x - 100, s->y), 50, 1e-9) << i;
        EXPECT_GT(s->t, lastT) << i;
        lastT = s->t;
        // The samples are the curve's exact points at their parameters.
        GeomPoint p;
        int defined = 0;
        PlotPointAt(locus, s->t, &p, &defined);
        EXPECT_NEAR(p.x, s->x, 1e-9) << i;
        EXPECT_NEAR(p.y, s->y, 1e-9) << i;
    }
    // Closed: the first sample is joined to the last.
    EXPECT_GE(SampledCurveSample(c, 0)->link, kLinkJoined);
    // A closed curve has no ends, so neither gets a mark.
    EXPECT_EQ(c->endMark[0], kEndMarkNone);
    EXPECT_EQ(c->endMark[1], kEndMarkNone);
    // The traced point's copies are hit along the circle, not inside it.
    EXPECT_EQ(SampledCurveHitTest({150, 0}, locus), 1);
    // (100, 0) is the centre of the trace, 50 away from every point of it, whereas (150, 0) above
    // lies on it.
    EXPECT_EQ(SampledCurveHitTest({100, 0}, locus), 0);
    const Rect16 circle = {50, -50, 150, 50};
    EXPECT_TRUE(Rect16Contains(&locus->bounds, &circle));
    // The exact right edge is 150, so the bounds may add some margin for drawing, but less than
    // 10.
    EXPECT_LT(locus->bounds.right, 160);
    EXPECT_EQ(StateOf({driver, traced}), before);

    // Without its path the locus is undefined, and the driver stays where it is.
    scene.circle->defined = 0;
    // The path's flag was cleared by hand and nothing but the locus is recomputed, so the locus
    // has to look at its path itself before it moves the driver.
    GObjRecompute(locus, nullptr, 0);
    EXPECT_EQ(locus->defined, 0);
    EXPECT_EQ(StateOf({driver, traced}), before);
}

// The parameter is no point and has no position to put in the snapshot, so its return to 0.5 is
// checked by value at the end, next to the state of the traced point.
TEST(SampledCurveLocus, AValueLocusRunsItsParameterThroughTheDomain) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* parameter = calctest::MakeParameter(0.5);
    GObj* segment = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 100)});
    GObj* traced = Build(kRowPlottedValue, {parameter, segment});
    GObj* locus = MakeLocus(108, {traced, parameter, traced});
    ASSERT_NE(locus, nullptr);
    const auto before = StateOf({traced});
    GObjRecompute(locus, nullptr, 0);
    ASSERT_EQ(locus->defined, 1);
    SampledCurve* c = AsCurve(locus);
    const int n = c->domain.sampleCount;
    for (int i = 0; i < n; i++) {
        const PlotSample* s = SampledCurveSample(c, i);
        // n samples make n - 1 steps with both ends included: five samples would lie at 0, 0.25,
        // 0.5, 0.75 and 1.
        const double t = i == n - 1 ? 1.0 : double(i) / (n - 1);
        EXPECT_NEAR(s->t, t, 1e-12) << i;
        EXPECT_NEAR(s->x, 200 * t, 1e-9) << i;
        EXPECT_NEAR(s->y, 100 * t, 1e-9) << i;
        EXPECT_GE(s->link, kLinkPieceStart) << i;
    }
    // The loop allows a rounding error, but the end of the domain must be hit exactly.
    EXPECT_EQ(SampledCurveSample(c, n - 1)->t, 1.0);
    // A bounded domain with defined ends.
    EXPECT_EQ(c->endMark[0], kEndMarkSquare);
    EXPECT_EQ(c->endMark[1], kEndMarkSquare);
    double value = 0;
    ASSERT_TRUE(CalcObjValue(parameter, &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_EQ(StateOf({traced}), before);
}

// The driver runs up the vertical segment x = 20 from y = -50 to 50, and the circle about the
// origin passes through it. The radius is therefore hypot(20, y), smallest at the middle, where
// the driver starts, and largest at both ends.
TEST(SampledCurveLocus, ALocusOfCirclesHoldsOneCircleRecordPerSample) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* centre = FreePoint(0, 0);
    GObj* path = Build(kRowSegment, {FreePoint(20, -50), FreePoint(20, 50)});
    GObj* driver = Build(kRowPointOnPath, {path}, {0.5});
    GObj* circle = Build(kRowCircle, {centre, driver});
    GObj* locus = MakeLocus(42, {circle, path, driver, circle});
    ASSERT_NE(locus, nullptr);
    const auto before = StateOf({driver});
    const double radius = circleRadius(circle);
    GObjRecompute(locus, nullptr, 0);
    ASSERT_EQ(locus->defined, 1);
    EXPECT_EQ(StateOf({driver}), before);
    EXPECT_EQ(circleRadius(circle), radius);
    SampledCurve* c = AsCurve(locus);
    const int n = c->domain.sampleCount;
    // Also keeps the division by n - 1 below away from zero.
    ASSERT_GE(n, 5);
    for (int i = 0; i < n; i++) {
        // Records are stepped through by the curve's own sampleSize in bytes, because the record
        // type depends on what is traced and the stride may exceed the size of the struct read
        // here.
        const auto* r = reinterpret_cast<const ViewCircleRecord*>(
            static_cast<const char*>(c->samples) + size_t(i) * c->sampleSize);
        const double y = -50 + 100.0 * i / (n - 1);
        ASSERT_EQ(r->defined, 1) << i;
        EXPECT_NEAR(r->centre[0], 0, 1e-9) << i;
        // With five samples, sample 1 would have y = -25 and radius hypot(20, 25), about 32.02.
        EXPECT_NEAR(r->radius, std::hypot(20, y), 1e-9) << i;
    }
    // Hit testing lends each record to the circle in turn and gives it back unchanged.
    const int16_t onFirst = int16_t(std::lround(std::hypot(20, 50)));
    // hypot(20, 50) is about 53.85, so the test point is (54, 0), within a pixel of the circles of
    // the first and last samples.
    EXPECT_EQ(SampledCurveHitTest({onFirst, 0}, locus), 1);
    EXPECT_EQ(SampledCurveHitTest({400, 400}, locus), 0);
    EXPECT_EQ(circleRadius(circle), radius);
    EXPECT_EQ(StateOf({driver}), before);
    // The bounds hold the largest circle.
    const double big = std::hypot(20, 50);
    // The casts cut towards zero: 52.85 becomes 52 on each side, a square just inside the largest
    // circle, so rounding in the bounds does not matter.
    const Rect16 inner = {int16_t(-big + 1), int16_t(-big + 1), int16_t(big - 1), int16_t(big - 1)};
    EXPECT_TRUE(Rect16Contains(&locus->bounds, &inner));
}

// A line has no ends, so the window decides how much of it is sampled. A driver outside that part
// must still be covered, or the locus would not reach the traced point's present position.
TEST(SampledCurveLocus, AlongALineTheDomainWidensToTheDriver) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    sketch->window = {-300, -300, 500, 300};
    GObj* line = Build(kRowLine, {FreePoint(0, 0), FreePoint(100, 0)});
    GObj* driver = Build(kRowPointOnPath, {line}, {0.0});
    ASSERT_TRUE(driver && driver->defined);
    GObj* fixed = FreePoint(0, 100);
    GObj* chord = Build(kRowSegment, {fixed, driver});
    GObj* traced = Build(kRowMidpoint, {chord});
    GObj* locus = MakeLocus(42, {traced, line, driver, chord, traced});
    ASSERT_NE(locus, nullptr);
    SampledCurve* c = AsCurve(locus);
    ASSERT_EQ(c->domain.domainKind, kCurveDomainLine);
    // The driver far right of the window.
    PointObjSetValue(driver, 4000, 0, 1, nullptr, 0);
    // Chord first, then midpoint, since each is computed from the one before. The snapshot taken
    // below then holds a chain that agrees with the driver at 4000.
    GObjRecompute(chord, nullptr, 0);
    GObjRecompute(traced, nullptr, 0);
    double param = 0;
    GeomPoint foot;
    // (4000, 0) lies on the line, so its nearest point is itself, and what is wanted from the call
    // is the parameter there.
    CurveRowOf(line)->nearestPoint(line, {4000, 0}, &foot, &param, nullptr);
    // Makes sure the driver really is beyond the domain chosen at creation; otherwise the widening
    // would not be put to the test.
    ASSERT_GT(param, c->domain.maximum);
    const auto before = StateOf({driver, traced});
    GObjRecompute(locus, nullptr, 0);
    ASSERT_EQ(locus->defined, 1);
    EXPECT_EQ(c->domain.maximum, param);
    EXPECT_EQ(StateOf({driver, traced}), before);
    // The last sample is the midpoint with the driver where it is.
    const PlotSample* last = SampledCurveSample(c, c->domain.sampleCount - 1);
    // Halfway between (0, 100) and (4000, 0) is (2000, 50).
    EXPECT_NEAR(last->x, 2000, 1e-6);
    EXPECT_NEAR(last->y, 50, 1e-6);
}

// A point locus ends as its path does: squares at a segment's ends, and along a ray the origin a
// square and the open end an arrowhead pointing away from the curve.
TEST(SampledCurveLocus, EndMarksFollowThePath) {
    struct Case {
        int row;
        int start, end;
    };
    for (const Case& k : {Case{kRowSegment, kEndMarkSquare, kEndMarkSquare},
                          Case{kRowRay, kEndMarkSquare, kEndMarkDart}}) {
        // Made inside the loop, so that the ray starts from a fresh sketch and shares nothing with
        // the segment's case.
        plottest::PrefsScope prefs;
        calctest::CalcSketch sketch;
        sketch->window = {-300, -300, 500, 300};
        GObj* path = Build(k.row, {FreePoint(0, 0), FreePoint(100, 0)});
        GObj* driver = Build(kRowPointOnPath, {path}, {0.5});
        GObj* chord = Build(kRowSegment, {FreePoint(0, 100), driver});
        GObj* traced = Build(kRowMidpoint, {chord});
        GObj* locus = MakeLocus(42, {traced, path, driver, chord, traced});
        ASSERT_NE(locus, nullptr);
        GObjRecompute(locus, nullptr, 0);
        ASSERT_EQ(locus->defined, 1) << k.row;
        SampledCurve* c = AsCurve(locus);
        EXPECT_EQ(c->endMark[0], k.start) << k.row;
        EXPECT_EQ(c->endMark[1], k.end) << k.row;
        // Only the arrowhead's direction is checked. The path runs along +x, and taking midpoints
        // with a fixed point halves lengths but keeps directions, so it must be (1, 0).
        if (k.end == kEndMarkDart) {
            EXPECT_NEAR(c->endDirection[1][0], 1, 1e-9);
            EXPECT_NEAR(c->endDirection[1][1], 0, 1e-9);
        }
    }
}

// A plot inside a locus's chain: the point on it takes exact points, so the plot is not resampled
// for each sample; a locus of the plot itself resamples it every time and keeps each copy.
TEST(SampledCurveLocus, APlotInTheChainIsResampledOnlyWhenItIsTraced) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = plottest::MakeSystem(400, 300, 50, 40);
    // A parameter as the calculator makes one: naming it for the plot's caption recomputes it.
    GObj* a = calctest::MakeCaptionedCalculation("0.5", {}, 3);
    ASSERT_NE(a, nullptr);
    // $0 stands for the first candidate, so the function is x times the parameter a and its graph
    // changes whenever a does.
    GObj* f = calctest::MakeFunction("x*$0", {a});
    ASSERT_NE(f, nullptr);
    GObjRecompute(f, nullptr, 0);
    ASSERT_EQ(f->defined, 1);
    // 41 samples from -2 to 2 are 0.1 apart; index 40, read further down, is the one at x = 2.
    GObj* plot = plottest::MakePlot({f}, cs, -2, 2, 41);
    ASSERT_NE(plot, nullptr);
    GObjRecompute(plot, nullptr, 0);
    ASSERT_EQ(plot->defined, 1);
    GObj* onPlot = Build(kRowPointOnPath, {plot}, {0.75});
    ASSERT_TRUE(onPlot && onPlot->defined);
    // Parameter 0.75 is x = -2 + 0.75 * 4 = 1 in the system, one unit of 50 to the right of the
    // origin at 400.
    EXPECT_NEAR(Pos(onPlot).x, 450, 1e-9);
    // The two loci run the same parameter and differ in where their chains end: at the point on
    // the plot, or at the plot itself.
    GObj* ofPoint = MakeLocus(108, {onPlot, a, f, plot, onPlot});
    GObj* ofPlot = MakeLocus(108, {plot, a, f, plot});
    ASSERT_NE(ofPoint, nullptr);
    ASSERT_NE(ofPlot, nullptr);
    struct Calls {
        GObj* plot;
        int plotComputes = 0;
    } calls{plot};
    const GObjComputeOverride counting = {[](void* context, GObj* obj, const ObjRef* parents) {
                                              auto* k = static_cast<Calls*>(context);
                                              k->plotComputes += obj == k->plot;
                                              ConstraintTable[obj->constraint].compute(obj,
                                                                                       parents);
                                          },
                                          &calls};
    // Installed once everything has been built and computed, so the count starts at zero and holds
    // nothing from the set-up.
    ComputeOverrideGuard guard(&counting);

    GObjRecompute(ofPoint, nullptr, 0);
    ASSERT_EQ(ofPoint->defined, 1);
    EXPECT_EQ(calls.plotComputes, 0);
    SampledCurve* c = AsCurve(ofPoint);
    for (int i = 0; i < c->domain.sampleCount; i++) {
        const PlotSample* s = SampledCurveSample(c, i);
        // The point stays at x = 1 while a runs, so its height is a itself: 40 pixels up from 300
        // for a whole unit.
        EXPECT_NEAR(s->x, 450, 1e-9) << i;
        EXPECT_NEAR(s->y, 300 - 40 * s->t, 1e-9) << i;
    }

    GObjRecompute(ofPlot, nullptr, 0);
    ASSERT_EQ(ofPlot->defined, 1);
    c = AsCurve(ofPlot);
    const int n = c->domain.sampleCount;
    // At least one computation per sample; further ones, such as bringing the plot back to its own
    // parameter value, are allowed.
    EXPECT_GE(calls.plotComputes, n);
    for (int i : {0, n / 2, n - 1}) {
        const auto* r = reinterpret_cast<const ViewCurveRecord*>(
            static_cast<const char*>(c->samples) + size_t(i) * c->sampleSize);
        ASSERT_EQ(r->defined, 1) << i;
        // The record's size is that of 41 whole samples: the copy holds the complete plot, not a
        // single point of it.
        ASSERT_EQ(r->bytes, int32_t(41 * sizeof(PlotSample))) << i;
        const double value = i == n - 1 ? 1.0 : double(i) / (n - 1);
        const auto* last = static_cast<const PlotSample*>(r->samples) + 40;
        // At x = 2 the function is twice the parameter, so the last sample rises from 300 at value
        // 0 to 220 at value 1.
        EXPECT_NEAR(last->y, 300 - 40 * 2 * value, 1e-9) << i;
    }
    // The plot has its own samples back.
    EXPECT_NEAR(SampledCurveSample(AsCurve(plot), 40)->y, 260, 1e-9);
}

// The image of a point under a point-to-point map: the pre-image point visits the source point.
TEST(SampledCurveLocus, AMappedPointIsTheImageOfItsSource) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* pre = FreePoint(10, 20);
    GObj* chord = Build(kRowSegment, {FreePoint(100, 0), pre});
    GObj* image = Build(kRowMidpoint, {chord});
    GObj* source = FreePoint(300, 40);
    uint16_t status = 0;
    // The source point stands where a locus has its path, and the pre-image point is the driver.
    // Moving that driver to (300, 40) gives the midpoint with (100, 0), which is (200, 20); the
    // image itself stays at (55, 10).
    GObj* mapped = GObjCreate(114, 0, gobjtest::Parents({image, source, pre, chord, image}),
                              nullptr, 0, 1, 0, &status);
    ASSERT_NE(mapped, nullptr);
    const auto before = StateOf({pre, image});
    GObjRecompute(mapped, nullptr, 0);
    ASSERT_EQ(mapped->defined, 1);
    EXPECT_NEAR(Pos(mapped).x, 200, 1e-9);
    EXPECT_NEAR(Pos(mapped).y, 20, 1e-9);
    EXPECT_EQ(StateOf({pre, image}), before);
    // With no source there is nowhere to send the pre-image point, so the mapped point becomes
    // undefined and the pre-image must not have moved.
    source->defined = 0;
    GObjRecompute(mapped, nullptr, 0);
    EXPECT_EQ(mapped->defined, 0);
    EXPECT_EQ(StateOf({pre, image}), before);
}

TEST(SampledCurveSetup, LociOfShapesBlendTheirColourAndCopyTheLineStyle) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    // Set before the locus is made, because the blended colour is checked without any recompute in
    // between.
    sketch->settings.colours[7] = RGB(255, 255, 255);
    GObj* centre = FreePoint(0, 0);
    GObj* path = Build(kRowSegment, {FreePoint(20, -50), FreePoint(20, 50)});
    GObj* driver = Build(kRowPointOnPath, {path}, {0.5});
    GObj* circle = Build(kRowCircle, {centre, driver});
    ASSERT_TRUE(circle && circle->defined);
    // Blended with white, this gives 0.4 * 255 + 0.6 * 100 = 162 for red, 102 for green and 102 +
    // 120 = 222 for blue.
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
    // The stride may be larger than the row's record but never smaller, or neighbouring records
    // would overlap.
    EXPECT_GE(int(c->sampleSize), size);
}

// x is the weight of the first colour and 1 - x that of the second, applied to each channel
// separately. Equal colours have to come through unchanged, although truncation could cost a step
// if the weighted sum fell just short of the whole number.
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
        // The wanted colours have a zero top byte, so this starting value cannot match if nothing
        // is written.
        uint32_t out = 0xFFFFFFFF;
        ColorBlend(&out, c.a, c.b, c.x);
        EXPECT_EQ(out, c.want) << std::hex << c.a << " " << c.b << " " << c.x;
    }
}
