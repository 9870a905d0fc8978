// Sampled curves: set-up and sample counts, exact points, curve operations and the stored domain
// record. The joining pass runs in the threaded suite.
#include "calc/sampled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "calc/calcobj.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/geom.h"
#include "geometry/isectsolve.h"
#include "kernel/heap.h"
#include "kernel/nesting.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"

using calctest::MakeFunction;
using plottest::AsCurve;
using plottest::FillSamples;
using plottest::MakePlot;
using plottest::MakeSystem;

namespace {

// The point starts at (-1, -1), so a result that PlotPointAt did not write stands out. A caller
// has to look at the defined flag before it relies on the coordinates, unless the plot is known to
// have a point at t.
GeomPoint exact(GObj* plot, double t, int* defined) {
    GeomPoint p = {-1, -1};
    PlotPointAt(plot, t, &p, defined);
    return p;
}

}  // namespace

TEST(SampledCurveSetup, NewPlotsAndSampleCounts) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    // The colour has to be in the settings before the plot is created, because creation copies
    // entry 4 into the object. The same 4 comes back below as the plot's colour category.
    sketch->settings.colours[4] = 0x123456;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    // The function is made with form 1 so that the check of domain.form shows the plot taking its
    // form from the function and not from a default of 0.
    GObj* f = MakeFunction("x*x", {}, 1);
    ArenaList parents = calctest::Candidates({f, cs});
    uint16_t status = 0;
    // Created directly and not through MakePlot, which is given a domain and a sample count. That
    // way the checks below see the values creation itself puts in.
    GObj* plot = GObjCreate(86, 0, parents, nullptr, 0, 1, 0, &status);
    ASSERT_NE(plot, nullptr);
    SampledCurve* c = AsCurve(plot);
    EXPECT_EQ(c->domain.form, 1);
    EXPECT_EQ(plot->colour, 0x123456u);
    EXPECT_EQ(c->domain.domainKind, 3);
    EXPECT_EQ(c->domain.sampleCount, 750);
    EXPECT_EQ(c->domain.arrows, 1);
    EXPECT_EQ(c->tracedClass, 1);
    EXPECT_EQ(c->sampleSize, 32);
    EXPECT_NE(c->samples, nullptr);
    // Points are drawn on layer 11: a connected plot goes to 5, a discrete one to 10.
    EXPECT_EQ(c->layer, 5);
    c->domain.discrete = 1;
    SampledCurveSetLayer(plot);
    EXPECT_EQ(c->layer, 10);
    // The mask follows the discrete flag: 19 is 16 + 2 + 1 and 15 is 8 + 4 + 2 + 1. A discrete
    // plot trades bits 4 and 8 for bit 16 and keeps the two lowest.
    EXPECT_EQ(SampledCurvePropertyMask(plot), 19u);
    c->domain.discrete = 0;
    EXPECT_EQ(SampledCurvePropertyMask(plot), 15u);
    EXPECT_EQ(SampledCurveColourCategory(plot), 4);
    EXPECT_EQ(SampledCurveHasLabel(plot), 1);
    EXPECT_EQ(SampledCurveIsPath(plot), 1);

    // Requests are brought into the range from 20 to max, and 20 wins when max is lower, as with
    // max 10. Scaling multiplies by 4/3 or 3/4 and drops the fraction: 100 gives 133 or 75. The
    // request of 2^40 has 32 zero low bits, so cutting it to 32 bits before the limit is applied
    // would give 20 instead of 250000.
    struct Case {
        int max;
        int64_t requested;
        int scale;  // 0 set, 1 up, -1 down (from 100)
        int expected;
    };
    const Case cases[] = {
        {250000, 3, 0, 20},          {250000, 100, 1, 133}, {250000, 100, -1, 75},
        {250000, 300000, 0, 250000}, {10, 500, 0, 20},      {250000, int64_t(1) << 40, 0, 250000},
        {250000, -5, 0, 20},
    };
    for (const Case& k : cases) {
        KernelPrefs.maxSamples = k.max;
        if (k.scale) {
            // Each scaling row starts again from 100, so its result does not depend on the row
            // before.
            ASSERT_EQ(LocusSetSampleCount(plot, 100), 1);
            ASSERT_EQ(LocusScaleSamples(plot, k.scale > 0), 1);
        } else {
            ASSERT_EQ(LocusSetSampleCount(plot, k.requested), 1);
        }
        EXPECT_EQ(c->domain.sampleCount, k.expected) << k.requested;
    }
    // A failed reallocation keeps the samples and the count.
    KernelPrefs.maxSamples = 250000;
    ASSERT_EQ(LocusSetSampleCount(plot, 40), 1);
    // The address is kept as well as the count: an unchanged pointer shows that the old array was
    // not given up before the new one could be had.
    void* before = c->samples;
    {
        // The braces limit the failing allocator to this one request, so the walks below, whose
        // vectors grow, run after the guard has gone.
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(LocusSetSampleCount(plot, 60), 0);
    }
    EXPECT_EQ(c->samples, before);
    EXPECT_EQ(c->domain.sampleCount, 40);
    // Walking the samples: once each, sample 0 again on a closed curve, until told to stop.
    struct Walk {
        // The callback records the address of each sample it is given. A stopAfter of 1000 is
        // beyond any walk here and so means no stop, while 7 ends the walk early.
        std::vector<PlotSample*> seen;
        size_t stopAfter;
    };
    for (int kind : {kCurveDomainLine, kCurveDomainClosed}) {
        // Writing the kind straight into the domain is enough here: the walk reads it when called,
        // and no recompute comes between.
        c->domain.domainKind = kind;
        for (size_t stopAfter : {size_t(1000), size_t(7)}) {
            Walk walk = {{}, stopAfter};
            // The walk goes on while the callback returns true. It answers 1 when it ran to its
            // end and 0 when the callback ended it.
            const int finished = LocusWalkSamples(
                plot,
                [](void* state, void* sample, int) {
                    auto* w = static_cast<Walk*>(state);
                    // The sample is stored before the count is compared, so the sample at which
                    // the walk stops is among those seen: stopAfter 7 gives exactly 7.
                    w->seen.push_back(static_cast<PlotSample*>(sample));
                    return w->seen.size() < w->stopAfter;
                },
                &walk);
            // 40 samples give 40 calls on an open curve and 41 on a closed one, where the extra
            // call brings sample 0 back to close the ring.
            const size_t all = kind == kCurveDomainClosed ? 41 : 40;
            ASSERT_EQ(walk.seen.size(), std::min(all, stopAfter));
            EXPECT_EQ(finished, stopAfter > all ? 1 : 0);
            EXPECT_EQ(walk.seen[1], SampledCurveSample(c, 1));
            if (stopAfter > all) {
                const int lastSeen = kind == kCurveDomainClosed ? 0 : 39;
                EXPECT_EQ(walk.seen.back(), SampledCurveSample(c, lastSeen));
            }
        }
    }
}

// Giving a plot a new form also gives it a new domain, taken from the visible window in the
// system's units when there is a view and from fixed values when there is none. Each row starts
// from a plot with the domain 0 to 1, so a domain left alone would fail even where the form stays
// 0.
TEST(SampledCurveSetup, DomainByForm) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    ShellServicesGuard shell(RecordingShellServices());
    ServiceLog().Clear();
    ServiceLog().Script("ViewSyncSketchRect", int64_t{1});
    GObj* f = MakeFunction("x", {});
    struct Case {
        double ox;
        bool view;
        int form;
        double minimum;
        double maximum;
    };
    // The window is 800 by 600 pixels. Form 0 goes from its left to its right edge: (0 - 400) / 50
    // = -8 and (800 - 400) / 50 = 8. Form 1 goes from top to bottom, (300 - 0) / 40 = 7.5 down to
    // -7.5, so its minimum is the larger number. Form 3 ends at 8 even with the origin at 900,
    // outside the window. Without a view form 0 gets 10 and -10, also stored with the larger
    // number first.
    const Case cases[] = {
        {400, true, 0, -8, 8},          {400, true, 1, 7.5, -7.5},
        {400, true, 2, 0, 2 * kNumPi},  {400, true, 3, 0, 8},
        {900, true, 3, 0, 400.0 / 50},  {400, false, 0, 10, -10},
        {400, false, 2, 0, 2 * kNumPi},
    };
    int dummyView = 0;
    for (const Case& k : cases) {
        GObj* cs = MakeSystem(k.ox, 300, 50, 40);
        GObj* plot = MakePlot({f}, cs, 0, 1, 50);
        ASSERT_NE(plot, nullptr);
        sketch->window = {0, 0, 800, 600};
        // The address of a plain int only serves as a view pointer that is not null. No view
        // object exists behind it, so nothing reached from here may use it as one; the view
        // service is answered by the recording shell.
        sketch->view = k.view ? reinterpret_cast<CDVNView*>(&dummyView) : nullptr;
        LocusSetDomainForm(plot, k.form);
        EXPECT_EQ(AsCurve(plot)->domain.form, k.form);
        EXPECT_DOUBLE_EQ(AsCurve(plot)->domain.minimum, k.minimum) << k.form << " " << k.ox;
        EXPECT_DOUBLE_EQ(AsCurve(plot)->domain.maximum, k.maximum) << k.form << " " << k.ox;
    }
    // The pointer leads to a local variable that goes out of scope before the sketch does, so it
    // is cleared before the sketch is torn down.
    sketch->view = nullptr;
}

// Exact points are computed from the functions at a given t, without samples, so no plot here is
// filled or recomputed. Each row states the point in the system's units, and the checks turn it
// into pixels.
TEST(SampledCurveExact, PlotPointAtByForm) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    const double r = 2, th = 0.5;
    struct Case {
        const char* f;
        const char* g;  // null: construction 86
        bool polar;
        int form;
        int angleUnit;
        double t;
        double x, y;  // expected, in the system's units
    };
    // Where the angle unit is 1, the sketch works in degrees. For x/10 in form 2, t = 0.5 radians
    // is passed to the function as about 28.65 degrees, so r is about 2.865, while the direction
    // is still cos and sin of 0.5.
    const Case cases[] = {
        {"x*x", nullptr, false, 0, 0, 1.5, 1.5, 2.25},
        {"x*x", nullptr, false, 1, 0, 1.5, 2.25, 1.5},
        // r = f(theta): the argument is theta in the sketch's unit, the angle in radians.
        {"2", nullptr, false, 2, 0, th, r * std::cos(th), r * std::sin(th)},
        {"x/10", nullptr, false, 2, 1, th, (th * kNumDegPerRad / 10) * std::cos(th),
         (th * kNumDegPerRad / 10) * std::sin(th)},
        // theta = f(r): the value is an angle in the sketch's unit.
        {"0.5", nullptr, false, 3, 0, r, r * std::cos(0.5), r * std::sin(0.5)},
        {"30", nullptr, false, 3, 1, r, r * std::cos(30 * kNumRadPerDeg),
         r * std::sin(30 * kNumRadPerDeg)},
        {"x+1", "x*2", false, 0, 0, 3, 4, 6},
        {"x+1", "x*2", false, 0, 1, 3, 4, 6},
        // r(t), theta(t) with theta taken in radians whatever the unit.
        {"2", "x", true, 0, 1, 0.5, 2 * std::cos(0.5), 2 * std::sin(0.5)},
    };
    for (const Case& k : cases) {
        sketch.SetUnits(k.angleUnit, 0);
        GObj* f = MakeFunction(k.f, {});
        GObj* plot = k.g ? MakePlot({f, MakeFunction(k.g, {})}, cs, 0, 1, 20, k.polar)
                         : MakePlot({f}, cs, 0, 1, 20);
        ASSERT_NE(plot, nullptr);
        // A plot of two functions keeps the form it was created with. A plot of one function gets
        // the row's form by hand, since its function was made with form 0.
        AsCurve(plot)->domain.form = k.g ? AsCurve(plot)->domain.form : k.form;
        int defined = 0;
        // The evaluation may raise the nesting counter while it runs but has to bring it back to
        // the value it found.
        const int16_t nesting = KernelNestingCounter;
        const GeomPoint p = exact(plot, k.t, &defined);
        EXPECT_EQ(KernelNestingCounter, nesting);
        ASSERT_EQ(defined, 1) << k.f;
        EXPECT_NEAR(p.x, 400 + 50 * k.x, 1e-9) << k.f << " form " << k.form;
        // Screen y grows downwards, so the system's y is subtracted from the origin: y = 2.25 lies
        // at 300 - 90 = 210.
        EXPECT_NEAR(p.y, 300 - 40 * k.y, 1e-9) << k.f << " form " << k.form;
    }
    // Infinities and failed evaluations have no point.
    sketch.SetUnits(0, 0);
    for (const char* notation : {"1/x", "sqrt(x-1)", "ln(x)"}) {
        GObj* plot = MakePlot({MakeFunction(notation, {})}, cs, -1, 1, 20);
        // The flag starts at 1, so PlotPointAt has to write the 0 itself. At t = 0 the three
        // functions give a division by zero, the root of -1 and the logarithm of 0.
        int defined = 1;
        exact(plot, 0, &defined);
        EXPECT_EQ(defined, 0) << notation;
    }
}

TEST(SampledCurveExact, NearestRandomValueAndVisit) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    GObj* plot = MakePlot({MakeFunction("x*x", {})}, cs, -2, 2, 21);
    ASSERT_NE(plot, nullptr);
    // Filling and connecting stand in for a recompute. The order matters: the links between
    // neighbours can only be worked out once the samples have their positions.
    FillSamples(plot);
    // The rectangle starts with its left beyond its right and its top beyond its bottom, so it
    // holds no point before the samples are joined.
    Rect16 bounds = {1, 1, 0, 0};
    SampledCurveConnectSamples(plot, &bounds);
    SampledCurve* c = AsCurve(plot);
    // A target on a sample: that sample's parameter.
    const PlotSample* s7 = SampledCurveSample(c, 7);
    GeomPoint out;
    double u = -1;
    PlotNearestPoint(plot, {s7->x, s7->y}, &out, &u, nullptr);
    // u is the position within the domain from 0 to 1, and u * 4 - 2 turns it into t on the domain
    // from -2 to 2. Sample 7 of 21 has u = 7 / 20 = 0.35 and t = -0.6.
    EXPECT_DOUBLE_EQ(u * 4 - 2, s7->t);
    // Targets between samples: the distance found is the true minimum (dense search about the
    // answer).
    for (GeomPoint q :
         {GeomPoint{420, 200}, GeomPoint{300, 320}, GeomPoint{505, 120}, GeomPoint{400, 310}}) {
        PlotNearestPoint(plot, q, &out, &u, nullptr);
        const double found = std::hypot(out.x - q.x, out.y - q.y);
        double best = std::numeric_limits<double>::infinity();
        double lo = -2, hi = 2;
        // Each round tries 2001 parameters and then narrows to one step on either side of the
        // best, a range 1000 times smaller. The step goes from 0.002 to 2e-6 and then 2e-9. The
        // best distance is carried over, so a later round can only lower it.
        for (int round = 0; round < 6; round++) {
            double bestT = lo;
            for (int i = 0; i <= 2000; i++) {
                const double t = lo + (hi - lo) * i / 2000;
                int d = 0;
                const GeomPoint p = exact(plot, t, &d);
                const double dist = std::hypot(p.x - q.x, p.y - q.y);
                if (dist < best) best = dist, bestT = t;
            }
            const double w = (hi - lo) / 2000;
            // The narrowed range is held inside the domain, as the nearest point may be an end of
            // the plot and the curve beyond it must not count.
            lo = std::max(-2.0, bestT - w), hi = std::min(2.0, bestT + w);
        }
        EXPECT_NEAR(found, best, 1e-6) << q.x << "," << q.y;
        int d = 0;
        // The returned point and the returned parameter have to belong together, which the
        // distance alone would not show.
        const GeomPoint at = exact(plot, u * 4 - 2, &d);
        EXPECT_NEAR(at.x, out.x, 1e-9);
        EXPECT_NEAR(at.y, out.y, 1e-9);
    }
    // Random points repeat for a seed and lie in the window.
    const Rect16 window = {380, 250, 420, 310};
    std::vector<double> first;
    for (int round = 0; round < 2; round++) {
        // The seed is set again in each round, so both rounds draw the same sequence and the
        // parameters can be compared for exact equality.
        GeomSetRandomSeed(4242);
        std::vector<double> us;
        for (int k = 0; k < 20; k++) {
            double param = -1;
            SampledCurveRandomPoint(plot, 1, &window, nullptr, &param, &out);
            us.push_back(param);
            EXPECT_GE(out.x, window.left - 0.5);
            EXPECT_LE(out.x, window.right + 0.5);
            EXPECT_GE(out.y, window.top - 0.5);
            EXPECT_LE(out.y, window.bottom + 0.5);
        }
        if (round == 0) {
            first = us;
        } else {
            EXPECT_EQ(us, first);
        }
    }
    // Point for a value.
    struct ValueCase {
        double value;
        int status;
    };
    for (const ValueCase& k :
         {ValueCase{1.0, kCurveValueDefined}, ValueCase{3.0, kCurveValueOutOfRange},
          ValueCase{-2.0, kCurveValueDefined}}) {
        // Range and point are reset for each value, so results left from the row before cannot
        // satisfy the checks.
        double range[2] = {0, 0};
        out = {-1, -1};
        // The value is the plot's own parameter t, not the 0 to 1 position. The end -2 still
        // counts as inside the domain, while 3 lies beyond its maximum of 2.
        EXPECT_EQ(SampledCurvePointForValue(plot, &k.value, &out, range), k.status) << k.value;
        if (k.status == kCurveValueDefined) {
            EXPECT_NEAR(out.x, 400 + 50 * k.value, 1e-9);
            EXPECT_NEAR(out.y, 300 - 40 * k.value * k.value, 1e-9);
        }
    }
    double range[2] = {0, 0};
    // With no value given, the call still succeeds and reports the ends of the domain through
    // range.
    EXPECT_EQ(SampledCurvePointForValue(plot, nullptr, &out, range), kCurveValueDefined);
    EXPECT_EQ(range[0], -2);
    EXPECT_EQ(range[1], 2);
    // Visiting 150 points: three batches, the last exactly at the end of the range.
    struct Visit {
        std::vector<double> us;
        std::vector<GeomPoint> pts;
    } visit;
    const double whole[2] = {0, 1};
    SampledCurveVisitPoints(
        plot, whole, 150,
        [](void* user, double uu, GeomPoint p, int defined) {
            auto* v = static_cast<Visit*>(user);
            EXPECT_EQ(defined, 1);
            v->us.push_back(uu);
            v->pts.push_back(p);
        },
        &visit);
    ASSERT_EQ(visit.us.size(), 150u);
    EXPECT_EQ(visit.us.front(), 0);
    EXPECT_EQ(visit.us.back(), 1);
    // 150 points with both ends included leave 149 gaps, so point 75 lies at 75 / 149 and not at
    // one half.
    EXPECT_DOUBLE_EQ(visit.us[75], 75.0 / 149);
    EXPECT_NEAR(visit.pts.back().y, 300 - 40 * 4, 1e-9);
}

TEST(SampledCurveOps, LengthsIntervalsAndSolver) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    // A straight plot: chords sum to the distance between the ends, partial pairs included.
    GObj* line = MakePlot({MakeFunction("x/2", {})}, cs, -4, 4, 41);
    FillSamples(line);
    Rect16 bounds = {1, 1, 0, 0};
    SampledCurveConnectSamples(line, &bounds);
    EXPECT_EQ(SampledCurveDomainKind(line), 1);
    // Neither end falls on a sample. With 40 steps, 0.13 is 5.2 steps in and 0.77 is 30.8, so part
    // of a pair has to be added at each end. In t this is -2.96 to 2.16, a length of about 275.7
    // pixels.
    const double range[2] = {0.13, 0.77};
    double length = 0;
    SampledCurveIntervalLength(line, range, &length);
    int d = 0;
    const GeomPoint a = exact(line, -4 + 8 * 0.13, &d);
    const GeomPoint b = exact(line, -4 + 8 * 0.77, &d);
    EXPECT_NEAR(length, std::hypot(b.x - a.x, b.y - a.y), 1e-9);
    // Relative position on a plot answers t.
    GeomPoint out;
    double param = 0;
    SampledCurveRelativePosition(line, exact(line, 1.3, &d), &out, &param);
    // The answer is t itself. The position within the domain would be (1.3 + 4) / 8 = 0.6625.
    EXPECT_NEAR(param, 1.3, 1e-9);

    // A closed curve: the circle r = 2 over [0, 2 pi] marked closed.
    GObj* circle = MakePlot({MakeFunction("2", {})}, cs, 0, 2 * kNumPi, 64);
    // Form and kind are set before the samples are filled and joined, so that both steps work on
    // the closed circle and not on the open plot MakePlot returned.
    AsCurve(circle)->domain.form = 2;
    AsCurve(circle)->domain.domainKind = kCurveDomainClosed;
    FillSamples(circle);
    SampledCurveConnectSamples(circle, &bounds);
    EXPECT_EQ(SampledCurveDomainKind(circle), 0);
    // The shorter way round, with the flag telling which.
    struct IntervalCase {
        double p, q;
        int forward;
        std::vector<std::pair<double, double>> along;  // the pieces the length runs along
    };
    // From 0.1 to 0.9 is 0.8 going up but 0.2 going down through the seam, so the short way is
    // backwards and the flag is 0. The same pair the other way round runs up through the seam, and
    // the flag is 1.
    const IntervalCase intervals[] = {
        {0.1, 0.9, 0, {{0, 0.1}, {0.9, 1}}},
        {0.9, 0.1, 1, {{0, 0.1}, {0.9, 1}}},
        {0.1, 0.4, 1, {{0.1, 0.4}}},
        {0.4, 0.1, 0, {{0.1, 0.4}}},
    };
    for (const IntervalCase& k : intervals) {
        double interval[2];
        int forward = -1;
        SampledCurveParamInterval(circle, k.p, k.q, interval, &length, &forward);
        double expected = 0;
        // Units of 50 and 40 make the circle an ellipse on the screen, so length does not grow
        // evenly with the parameter. The expected length is therefore added up from intervals, cut
        // at the seam so that each stays within 0 to 1.
        for (const auto& [from, to] : k.along) {
            const double piece[2] = {from, to};
            double l = 0;
            SampledCurveIntervalLength(circle, piece, &l);
            expected += l;
        }
        EXPECT_EQ(forward, k.forward) << k.p << " " << k.q;
        EXPECT_NEAR(length, expected, 1e-9) << k.p << " " << k.q;
    }

    // Solver operations on y = x^2.
    GObj* parabola = MakePlot({MakeFunction("x*x", {})}, cs, -2, 2, 41);
    FillSamples(parabola);
    SampledCurveConnectSamples(parabola, &bounds);
    const IsectCurveOps* ops = SampledCurveSolverOps(parabola);
    ASSERT_NE(ops, nullptr);
    // The table leaves this entry null. The curve's straight pieces are handed out through
    // enumeratePieces instead.
    EXPECT_EQ(ops->intersectSegment, nullptr);
    for (double u : {0.0, 0.3, 0.5, 0.81, 1.0}) {
        GeomPoint p, slope;
        ASSERT_TRUE(ops->evaluate(parabola, u, &p, &slope)) << u;
        const double x = -2 + 4 * u;
        EXPECT_NEAR(p.x, 400 + 50 * x, 1e-9);
        EXPECT_NEAR(p.y, 300 - 40 * x * x, 1e-9);
        // dP/du: x' = 4, so (50 * 4, -40 * 2x * 4).
        EXPECT_NEAR(slope.x, 200, 1e-6 * 200);
        // The slope in y is zero at u = 0.5 and reaches 640 at the ends. The tolerance is scaled
        // by that largest value, so it stays usable at the vertex, where a relative one would be
        // zero.
        EXPECT_NEAR(slope.y, -320 * x, 1e-6 * 640 + 1e-6);
    }
    GeomPoint p, slope;
    // Both ends of the range are accepted above, but a parameter just outside is refused and not
    // continued along the parabola.
    EXPECT_FALSE(ops->evaluate(parabola, -0.01, &p, &slope));
    EXPECT_FALSE(ops->evaluate(parabola, 1.01, &p, &slope));
    struct Pieces {
        std::vector<int> indexes;
        std::vector<GeomPoint> starts;
    } pieces;
    IsectFillContext ctx = {};
    // The block pointer is borrowed to carry the test's own record to the callback, which casts it
    // back. This holds only while enumeratePieces passes the context on without touching the
    // block.
    ctx.block = reinterpret_cast<IsectResultBlock*>(&pieces);
    ops->enumeratePieces(
        &ctx,
        [](IsectFillContext* c, GeomPoint p0, GeomPoint, int32_t index) {
            auto* pc = reinterpret_cast<Pieces*>(c->block);
            pc->indexes.push_back(index);
            pc->starts.push_back(p0);
        },
        parabola);
    // 41 samples joined without a gap make 40 pieces, and piece i starts at sample i.
    ASSERT_EQ(pieces.indexes.size(), 40u);
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(pieces.indexes[size_t(i)], i);
        EXPECT_EQ(pieces.starts[size_t(i)].x, SampledCurveSample(AsCurve(parabola), i)->x);
    }
    // A place within a piece becomes a position on the whole curve: (10 + 0.5) / 40 = 0.2625. The
    // end of the last piece has to give 1, which evaluate still accepts.
    EXPECT_DOUBLE_EQ(ops->mapPieceParameter(parabola, 10, 0.5), 10.5 / 40);
    EXPECT_DOUBLE_EQ(ops->mapPieceParameter(parabola, 39, 1), 1);
}

TEST(SampledCurveOps, IntersectionOfTwoPlots) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    // With 40 samples the step is 4 / 39, and x = -1 falls 9.75 steps in. The crossings therefore
    // lie between samples, and the starting values are not already exact.
    GObj* up = MakePlot({MakeFunction("x*x", {})}, cs, -2, 2, 40);
    GObj* down = MakePlot({MakeFunction("2-x*x", {})}, cs, -2, 2, 40);
    Rect16 bounds = {1, 1, 0, 0};
    for (GObj* plot : {up, down}) {
        FillSamples(plot);
        SampledCurveConnectSamples(plot, &bounds);
    }
    ASSERT_TRUE(IsectPlotsCompatible(up, down));
    // The test owns this block and returns it with RtFree once the entries have been read.
    auto* block = static_cast<IsectResultBlock*>(RtAlloc(sizeof(IsectResultBlock)));
    ASSERT_NE(block, nullptr);
    GObj* pair[2] = {up, down};
    IsectBlockFill(pair, block);
    ASSERT_EQ(block->count, 2);
    for (int k = 0; k < 2; k++) {
        const IsectResultEntry& e = block->entries[k];
        // The entries are expected in the order of the parameter, the crossing at x = -1 first.
        const double x = k == 0 ? -1 : 1;
        // Two pixels are allowed because an entry is just a starting value. The refined point
        // below is held to less than a millionth of a pixel.
        EXPECT_NEAR(e.x, 400 + 50 * x, 2);
        EXPECT_NEAR(e.y, 300 - 40, 2);
        // The solver refines from either curve's crossing onto the exact point.
        for (int order = 0; order < 2; order++) {
            IsectSolver solver = {};
            GObj* first = order == 0 ? up : down;
            GObj* second = order == 0 ? down : up;
            IsectSolverSetup(second, first, &solver);
            double t[2] = {e.tA, e.tB};
            // The parameters are exchanged along with the curves, so each stays with the curve it
            // was found on: t[0] goes with first and t[1] with second.
            if (order == 1) std::swap(t[0], t[1]);
            ASSERT_TRUE(IsectRefine(t, &solver)) << k;
            GeomPoint at;
            // IsectRefine writes the improved parameters back into t, so this call has to come
            // after it.
            ASSERT_TRUE(IsectPointOnBoth(t, &solver, &at));
            EXPECT_NEAR(at.x, 400 + 50 * x, 1e-9 * 400);
            EXPECT_NEAR(at.y, 260, 1e-9 * 300);
        }
    }
    RtFree(block);
}

TEST(SampledCurveRecord, StoredDomainRecords) {
    // 40 bytes: min -2.5, max 7.25, count 300, form 1, kind 3, discrete 1, arrows 0, angle kind.
    const uint8_t stored[40] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x1D, 0x40, 0x2C, 0x01, 0x00, 0x00,
                                0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    SampledDomain d = {};
    ASSERT_EQ(SampledDomainRead(stored, 40, &d), 0);
    EXPECT_EQ(d.minimum, -2.5);
    EXPECT_EQ(d.maximum, 7.25);
    EXPECT_EQ(d.sampleCount, 300);
    EXPECT_EQ(d.form, 1);
    EXPECT_EQ(d.domainKind, 3);
    EXPECT_EQ(d.discrete, 1);
    EXPECT_EQ(d.arrows, 0);
    EXPECT_EQ(d.angleParam, 1);
    EXPECT_EQ(d.distanceParam, 0);
    uint8_t written[40];
    SampledDomainWrite(&d, written);
    // The buffer was not initialised, so equality over 40 bytes shows that the writer sets each
    // byte, including those that belong to no field.
    EXPECT_EQ(std::memcmp(written, stored, 40), 0);
    // Sizes.
    struct SizeCase {
        size_t size;
        int result;
    };
    uint8_t longer[44] = {};
    std::memcpy(longer, stored, 40);
    for (const SizeCase& k :
         {SizeCase{30, 39}, SizeCase{36, 39}, SizeCase{33, 39}, SizeCase{44, 4}, SizeCase{32, 0}}) {
        SampledDomain r = {};
        // A form of 77 marks the output. When the size is refused with 39, the domain must come
        // back untouched.
        r.form = 77;
        EXPECT_EQ(SampledDomainRead(longer, k.size, &r), k.result) << k.size;
        if (k.result == 39) {
            EXPECT_EQ(r.form, 77) << k.size;
        }
        // The short form of the record ends before byte 34, so neither parameter kind is set, and
        // arrows comes out as 1 although the full record reads as 0.
        if (k.size == 32) {
            EXPECT_EQ(r.arrows, 1);
            EXPECT_EQ(r.angleParam + r.distanceParam, 0);
        }
    }
    // The distance kind, and a count above the signed range clamped.
    uint8_t other[40];
    std::memcpy(other, stored, 40);
    // Byte 34 selects the kind, 1 for angle and 2 for distance. The domain d still holds the angle
    // kind from the first read, so the reader also has to clear the flag that does not apply.
    other[34] = 2;
    other[16] = other[17] = other[18] = other[19] = 0xFF;
    ASSERT_EQ(SampledDomainRead(other, 40, &d), 0);
    EXPECT_EQ(d.distanceParam, 1);
    EXPECT_EQ(d.angleParam, 0);
    EXPECT_EQ(d.sampleCount, std::numeric_limits<int32_t>::max());
    // Conversions.
    struct ConvertCase {
        int form;
        int kind;
        int intoCreation;
        int sourceVersion1;
        int result;
        int form2;
    };
    // Form 6 and kind 4 are refused, with 13 normally and with 12 when reading into a creation.
    // Form 5 passes normally but is refused in a creation, unless the source is version 1, where
    // it is turned into form 4. A refused record keeps its form.
    const ConvertCase converts[] = {
        {5, 3, 0, 0, 0, 5},  {6, 3, 0, 0, 13, 6}, {1, 4, 0, 0, 13, 1}, {4, 3, 1, 0, 0, 4},
        {5, 3, 1, 0, 12, 5}, {5, 3, 1, 1, 0, 4},  {1, 4, 1, 0, 12, 1},
    };
    for (const ConvertCase& k : converts) {
        SampledDomain x = {};
        x.form = k.form;
        x.domainKind = k.kind;
        EXPECT_EQ(SampledCurveConvertRecord(&x, k.intoCreation, k.sourceVersion1), k.result)
            << k.form << " " << k.kind << " " << k.intoCreation;
        EXPECT_EQ(x.form, k.form2);
    }
}

TEST(SampledCurveRecord, ThroughThePickleContext) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    GObj* plot = MakePlot({MakeFunction("x", {})}, cs, -3, 3, 40);
    ASSERT_NE(plot, nullptr);
    // The measuring pass needs neither an object nor a buffer: the kind of the destination is
    // enough to obtain the size.
    PickleContext ctx = {};
    ctx.pass = kPicklePassMeasure;
    ctx.destination.kind = kPickleSideRecord;
    ASSERT_EQ(SampledCurveStreamRecord(&ctx), 0);
    EXPECT_EQ(ctx.destination.size, 40);
    // Object to record, at the current and at the first document version.
    uint8_t record[40];
    uint8_t expected[40];
    SampledDomainWrite(&AsCurve(plot)->domain, expected);
    ctx = {};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideObject;
    ctx.source.obj = plot;
    ctx.destination.kind = kPickleSideRecord;
    ctx.destination.cursor = record;
    ctx.destination.desc.fileKind = 5;
    ASSERT_EQ(SampledCurveStreamRecord(&ctx), 0);
    EXPECT_EQ(std::memcmp(record, expected, 40), 0);
    // Form 6 is one the conversion refuses, and its code 13 has to come through the stream call
    // unchanged.
    AsCurve(plot)->domain.form = 6;
    ctx.destination.desc.fileKind = 1;
    EXPECT_EQ(SampledCurveStreamRecord(&ctx), 13);
    // A valid form is put back before the domain is copied, or the next record would carry the
    // refused one.
    AsCurve(plot)->domain.form = 0;
    // Record to object: a new count brings its own sample array.
    SampledDomain bigger = AsCurve(plot)->domain;
    bigger.sampleCount = 90;
    bigger.maximum = 9;
    SampledDomainWrite(&bigger, record);
    ctx = {};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideRecord;
    ctx.source.cursor = record;
    ctx.source.size = 40;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.obj = plot;
    ASSERT_EQ(SampledCurveStreamRecord(&ctx), 0);
    EXPECT_EQ(AsCurve(plot)->domain.sampleCount, 90);
    EXPECT_EQ(AsCurve(plot)->domain.maximum, 9);
    FillSamples(plot);  // writes all 90 samples: the array has room for them
    EXPECT_EQ(SampledCurveSample(AsCurve(plot), 89)->t, 9);
    // Exchange: the record and the object trade domains.
    SampledDomainWrite(&AsCurve(plot)->domain, expected);
    SampledDomain other = bigger;
    other.sampleCount = 25;
    other.minimum = -1;
    SampledDomainWrite(&other, record);
    // The context of the transfer is used again with just the pass changed, so the cursor must
    // still point to the start of the record.
    ctx.pass = kPicklePassExchange;
    ASSERT_EQ(SampledCurveStreamRecord(&ctx), 0);
    EXPECT_EQ(std::memcmp(record, expected, 40), 0);
    EXPECT_EQ(AsCurve(plot)->domain.sampleCount, 25);
    EXPECT_EQ(AsCurve(plot)->domain.minimum, -1);
    // Count and sample array have to change together in an exchange too. Filling touches the
    // samples of the new count of 25.
    FillSamples(plot);
}
