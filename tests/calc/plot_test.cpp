// Function plots: sampling, label text, domain entries of a form change and domain-end dragging.
// The part-count independence of sampling runs in the threaded suite.
#include "calc/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "calc/calcsvc.h"
#include "calc/exprvector.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/thread_fake.h"
#include "text/label.h"

using plottest::AsCurve;
using plottest::MakePlot;
using plottest::MakeSystem;

namespace {

// A function object, defined (its own compute is not what these tests are about).
GObj* MakeFunction(std::string_view notation, std::initializer_list<GObj*> candidates,
                   int form = 0) {
    GObj* f = calctest::MakeFunction(notation, candidates, form);
    EXPECT_NE(f, nullptr);
    if (f) f->defined = 1;
    return f;
}

PlotSample& S(GObj* plot, int i) {
    return *SampledCurveSample(AsCurve(plot), i);
}

void recompute(GObj* obj) {
    GObjRecompute(obj, nullptr, 0);
}

// Compares every sample of a computed plot with its exact point.
void expectOnExactPoints(GObj* plot, double tolerance) {
    SampledCurve* c = AsCurve(plot);
    for (int i = 0; i < c->domain.sampleCount; i++) {
        const PlotSample& s = S(plot, i);
        if (!s.link) continue;
        GeomPoint p = {};
        int defined = 0;
        PlotPointAt(plot, s.t, &p, &defined);
        ASSERT_TRUE(defined) << i;
        ASSERT_NEAR(s.x, p.x, tolerance) << i;
        ASSERT_NEAR(s.y, p.y, tolerance) << i;
    }
}

std::u16string equation(GObj* plot) {
    char16_t buffer[kLabelTextMax + 1];
    std::memset(buffer, 0x55, sizeof buffer);
    PlotEquationTextImpl(buffer, plot);
    return buffer;
}

}  // namespace

TEST(PlotSampling, ASwappedDomainIsSampledUpwardsAndStoredSwapped) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 10, 10);
    GObj* plot = MakePlot({MakeFunction("x", {})}, cs, 10, -10, 21);
    ASSERT_NE(plot, nullptr);
    recompute(plot);
    ASSERT_TRUE(plot->defined);
    EXPECT_EQ(AsCurve(plot)->domain.minimum, -10);
    EXPECT_EQ(AsCurve(plot)->domain.maximum, 10);
    for (int i = 0; i < 21; i++) {
        EXPECT_EQ(S(plot, i).t, -10 + i) << i;
        EXPECT_EQ(S(plot, i).x, 400 + 10 * (-10 + i)) << i;
    }
}

TEST(PlotSampling, UndefinedValuesBreakThePlot) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 10, 10);
    GObj* plot = MakePlot({MakeFunction("1/x", {})}, cs, -10, 10, 21);
    recompute(plot);
    ASSERT_TRUE(plot->defined);
    EXPECT_EQ(S(plot, 10).link, kLinkUndefined);
    EXPECT_EQ(S(plot, 10).t, 0);
    EXPECT_NE(S(plot, 9).link, kLinkUndefined);
    EXPECT_EQ(S(plot, 11).link, kLinkPieceStart);  // not joined across 0
    // No defined sample at all: the plot is undefined.
    GObj* none = MakePlot({MakeFunction("sqrt(x)", {})}, cs, -10, -1, 21);
    recompute(none);
    EXPECT_FALSE(none->defined);
}

TEST(PlotSampling, SixteenBitRangeRules) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("0", {});
    int undefined = 0;
    ExprCompiled* program = ExprCompiledGet(f, &undefined);
    ASSERT_NE(program, nullptr);
    // Form 0 in a system at (0, 0) with unit 1: screen x is the parameter.
    const double ts[] = {-32769, -32768, 32766.5, 32767, 0};
    std::vector<PlotSample> samples(5);
    PlotSampleShared shared = {};
    shared.first = program;
    shared.mode = 0;
    shared.count = 5;
    shared.unit[0] = shared.unit[1] = 1;
    shared.samples = reinterpret_cast<unsigned char*>(samples.data());
    shared.sampleSize = sizeof(PlotSample);
    for (int i = 0; i < 5; i++) {
        // One sample at a time, at the parameter of the table.
        shared.minimum = shared.maximum = ts[i];
        shared.count = 1;
        PlotSampleJob* part = static_cast<PlotSampleJob*>(KernelAlloc(sizeof(PlotSampleJob), 0));
        *part = {};
        part->shared = &shared;
        part->first = 0;
        part->end = 1;
        part->left = part->top = 0x7fff;
        part->right = part->bottom = -32768;
        shared.samples = reinterpret_cast<unsigned char*>(&samples[size_t(i)]);
        if (i == 4) shared.unit[0] = std::numeric_limits<double>::infinity();  // inf * 0: NaN
        PlotSamplePart(part);
        KernelFree(part);
    }
    EXPECT_EQ(samples[0].link, kLinkUndefined);
    EXPECT_EQ(samples[1].link, kLinkPieceStart);
    EXPECT_EQ(samples[1].x, -32768);
    EXPECT_EQ(samples[2].link, kLinkPieceStart);
    EXPECT_EQ(samples[3].link, kLinkUndefined);
    EXPECT_EQ(samples[4].link, kLinkUndefined);
    ExprCompiledRelease(program);
}

TEST(PlotSampling, BoundsGrowByFiveWithinTheLimits) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    GObj* plot = MakePlot({MakeFunction("x/2", {})}, cs, -4, 4, 41);
    AsCurve(plot)->domain.domainKind = kCurveDomainBounded;  // square ends add nothing
    recompute(plot);
    ASSERT_TRUE(plot->defined);
    EXPECT_EQ(plot->bounds.left, 200 - 5);
    EXPECT_EQ(plot->bounds.right, 600 + 5);
    EXPECT_EQ(plot->bounds.top, 220 - 5);
    EXPECT_EQ(plot->bounds.bottom, 380 + 5);
    // At the edges of the 16-bit range the sides stay where they are.
    GObj* wide = MakeSystem(0, 0, 1, 1);
    GObj* edge = MakePlot({MakeFunction("0", {})}, wide, -32768, 32764, 8193);
    AsCurve(edge)->domain.domainKind = kCurveDomainBounded;
    recompute(edge);
    ASSERT_TRUE(edge->defined);
    EXPECT_EQ(edge->bounds.left, -32768);
    EXPECT_EQ(edge->bounds.right, 32764);
    EXPECT_EQ(edge->bounds.top, -5);
    EXPECT_EQ(edge->bounds.bottom, 5);
}

TEST(PlotSampling, EveryFormAgainstAFixedSystem) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    for (int form = 0; form < 4; form++) {
        SCOPED_TRACE(form);
        GObj* plot = MakePlot({MakeFunction("1+x/3", {}, form)}, cs, 0.5, 6, 300);
        recompute(plot);
        ASSERT_TRUE(plot->defined);
        EXPECT_EQ(AsCurve(plot)->domain.form, form);
        expectOnExactPoints(plot, 1e-9);
        // Spot checks of the mapping at the first sample, t = 0.5, value 1 + 1/6.
        const double v = 1 + 0.5 / 3;
        const double X[4] = {0.5, v, v * std::cos(0.5), 0.5 * std::cos(v)};
        const double Y[4] = {v, 0.5, v * std::sin(0.5), 0.5 * std::sin(v)};
        EXPECT_NEAR(S(plot, 0).x, 400 + 50 * X[form], 1e-9);
        EXPECT_NEAR(S(plot, 0).y, 300 - 40 * Y[form], 1e-9);
    }
}

TEST(PlotSampling, PolarFormInADegreeSketchEvaluatesAtDegrees) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch(1);
    GObj* cs = MakeSystem(400, 300, 1, 1);
    GObj* plot = MakePlot({MakeFunction("x", {}, 2)}, cs, 0, kNumPi, 21);
    recompute(plot);
    ASSERT_TRUE(plot->defined);
    const PlotSample& mid = S(plot, 10);
    EXPECT_DOUBLE_EQ(mid.t, kNumPi / 2);  // radians
    EXPECT_NEAR(mid.x, 400, 1e-9);
    EXPECT_NEAR(mid.y, 300 - 90, 1e-9);  // r = 90 degrees
    // theta = f(r) in degrees: theta 90 at r = 1 points straight up.
    GObj* theta = MakePlot({MakeFunction("90*x", {}, 3)}, cs, 0, 2, 21);
    recompute(theta);
    EXPECT_NEAR(S(theta, 10).x, 400, 1e-9);
    EXPECT_NEAR(S(theta, 10).y, 299, 1e-9);
}

TEST(PlotSampling, PolarRecurrenceStaysCloseOverAQuarterMillionSamples) {
    plottest::PrefsScope prefs;
    PoolSettingsGuard pool({1, kPoolParkTimeoutMs});
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(0, 0, 1, 1);
    GObj* plot = MakePlot({MakeFunction("1", {}, 2)}, cs, -300, 900, 250000);
    ASSERT_EQ(AsCurve(plot)->domain.sampleCount, 250000);
    recompute(plot);
    ASSERT_TRUE(plot->defined);
    double worst = 0;
    for (int i = 0; i < 250000; i++) {
        const PlotSample& s = S(plot, i);
        worst = std::max({worst, std::fabs(s.x - std::cos(s.t)), std::fabs(s.y + std::sin(s.t))});
    }
    EXPECT_LT(worst, 1e-9);
}

TEST(PlotSampling, ParametricPlotsEvaluateInBatchesOf512) {
    plottest::PrefsScope prefs;
    PoolSettingsGuard pool({1, kPoolParkTimeoutMs});
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    int passes[64] = {};
    for (bool polar : {false, true}) {
        SCOPED_TRACE(polar);
        GObj* plot = MakePlot({MakeFunction("2*cos(x)", {}), MakeFunction("x/3", {})}, cs, -3, 3,
                              1100, polar);
        ExprVectorPassLog log = {passes, 64, 0, 0};
        ExprVectorPassLogger = &log;
        recompute(plot);
        ExprVectorPassLogger = nullptr;
        ASSERT_TRUE(plot->defined);
        EXPECT_EQ(AsCurve(plot)->domain.form, 4);
        // 512 + 512 + 76 per function, each batch in passes of 256.
        const std::vector<int> expected = {256, 256, 256, 256, 256, 256, 256, 256, 76, 76};
        EXPECT_EQ(std::vector<int>(passes, passes + log.passCount), expected);
        expectOnExactPoints(plot, 1e-9);
    }
    // One function: batches of 1024.
    GObj* one = MakePlot({MakeFunction("x", {})}, cs, -3, 3, 1100);
    ExprVectorPassLog log = {passes, 64, 0, 0};
    ExprVectorPassLogger = &log;
    recompute(one);
    ExprVectorPassLogger = nullptr;
    EXPECT_EQ(std::vector<int>(passes, passes + log.passCount),
              (std::vector<int>{256, 256, 256, 256, 76}));
}

TEST(PlotSampling, NoProgramOrTooFewSamplesLeaveThePlotUndefined) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    GObj* f = MakeFunction("x*x", {});
    GObj* plot = MakePlot({f}, cs, -1, 1, 21);
    recompute(plot);
    ASSERT_TRUE(plot->defined);
    for (int i = 0; i < 21; i++) S(plot, i).x = 12345;
    {
        FailingAllocator memory;
        RawAllocatorGuard guard(memory.Record());
        memory.FailAlways();
        f->recomputeCount++;  // the cached program is stale: compiling again fails
        recompute(plot);
    }
    EXPECT_FALSE(plot->defined);
    for (int i = 0; i < 21; i++) EXPECT_EQ(S(plot, i).x, 12345) << "sampled " << i;
    // A count below 2 computes no step.
    AsCurve(plot)->domain.sampleCount = 1;
    recompute(plot);
    EXPECT_FALSE(plot->defined);
    EXPECT_EQ(S(plot, 0).x, 12345);
}

// --- Label text ---

TEST(PlotLabel, EquationTexts) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* bare = MakeSystem(400, 300, 50, 40);
    struct Case {
        int form;
        const char16_t* bare;  // in a system without axes
        const char16_t* axes;  // in one whose axes are labelled a and b
    } cases[] = {{0, u"y = f(x)", u"b = f(a)"},
                 {1, u"x = f(y)", u"a = f(b)"},
                 {2, u"r = f(θ)", u"r = f(θ)"},
                 {3, u"θ = f(r)", u"θ = f(r)"}};
    cstest::Sys sys = cstest::MakeSys(50, 40, kCoordSysSquare, 0, 0);
    ASSERT_NE(sys.cs, nullptr);
    ASSERT_EQ(LabelSetTextUser(sys.X, u"a", 0), 0);
    ASSERT_EQ(LabelSetTextUser(sys.Y, u"b", 0), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.form);
        GObj* f = MakeFunction("x", {}, k.form);
        ASSERT_EQ(LabelSetTextUser(f, u"f", 0), 0);
        EXPECT_EQ(equation(MakePlot({f}, bare, 0, 1, 21)), k.bare);
        GObj* plot = MakePlot({f}, sys.cs, 0, 1, 21);
        EXPECT_EQ(equation(plot), k.axes);
        // A system owned by a tool names the variables by the string items.
        sys.cs->toolIndex = 0;
        EXPECT_EQ(equation(plot), k.bare);
        sys.cs->toolIndex = -1;
    }
}

// --- Domain entries and dragging ---

TEST(PlotDomain, EntriesForANewFormPutTheOldDomainsBack) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    GObj* f = MakeFunction("x", {});
    GObj* plots[2] = {MakePlot({f}, cs, -2, 2, 21), MakePlot({f}, cs, -3, 1, 21)};
    MakeFunction("x", {});  // not a child of f: no entry
    size_t size = 0;
    int entries = 0;
    PlotDomainForNewForm(f, nullptr, 2, &size, &entries);
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(entries, 2);
    const UndoDescriptor descriptor = {0, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, entries, size, &cursor);
    ASSERT_NE(record, nullptr);
    PlotDomainForNewForm(f, &cursor, 2, nullptr, nullptr);
    EXPECT_EQ(AsCurve(plots[0])->domain.minimum, -2);
    EXPECT_EQ(AsCurve(plots[1])->domain.maximum, 1);
    EXPECT_EQ(AsCurve(plots[0])->domain.form, 0);
    UndoCommit(record, 1);  // the edit applies the entries
    for (GObj* p : plots) {
        EXPECT_EQ(AsCurve(p)->domain.minimum, 0);
        EXPECT_NEAR(AsCurve(p)->domain.maximum, 2 * kNumPi, 1e-12);
    }
    UndoStep(1);
    EXPECT_EQ(AsCurve(plots[0])->domain.minimum, -2);
    EXPECT_EQ(AsCurve(plots[0])->domain.maximum, 2);
    EXPECT_EQ(AsCurve(plots[1])->domain.minimum, -3);
    EXPECT_EQ(AsCurve(plots[1])->domain.maximum, 1);
}

namespace {

// y = x in a system at (400, 300) with unit 50: t = -4 at pixel (200, 500), t = 4 at (600, 100).
struct DragScene {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* plot = nullptr;
    DragScene() {
        GObj* cs = MakeSystem(400, 300, 50, 50);
        plot = MakePlot({MakeFunction("x", {})}, cs, -4, 4, 81);
        recompute(plot);
    }
    SampledDomain& domain() { return AsCurve(plot)->domain; }
};

}  // namespace

TEST(PlotDomain, HitsOnlyNearAnArrowheadEnd) {
    DragScene scene;
    ASSERT_TRUE(scene.plot->defined);
    ASSERT_EQ(AsCurve(scene.plot)->endMark[0], kEndMarkDart);
    struct Case {
        Point16 at;
        int hit;
    } cases[] = {{{200, 500}, 1}, {{204, 496}, 1}, {{205, 500}, 0}, {{200, 505}, 0},
                 {{600, 100}, 2}, {{596, 104}, 2}, {{400, 300}, 0}};
    for (const Case& k : cases) {
        Point16 end = {};
        EXPECT_EQ(PlotHitDomainEndImpl(k.at, scene.plot, &end), k.hit) << k.at.x << "," << k.at.y;
        if (k.hit == 1) {
            EXPECT_EQ(end.x, 200);
            EXPECT_EQ(end.y, 500);
        }
        EXPECT_EQ(PlotDomainEndHit(scene.plot, k.at), k.hit != 0);
    }
    // A square end is no handle.
    AsCurve(scene.plot)->endMark[0] = kEndMarkSquare;
    EXPECT_EQ(PlotHitDomainEndImpl({200, 500}, scene.plot, nullptr), 0);
    // Without arrows shown no end counts as hit.
    AsCurve(scene.plot)->endMark[0] = kEndMarkDart;
    scene.domain().arrows = 0;
    EXPECT_FALSE(PlotDomainEndHit(scene.plot, {200, 500}));
}

TEST(PlotDomain, DraggingTheStartEnd) {
    DragScene scene;
    ASSERT_EQ(PlotDragDomainBeginImpl(scene.plot, {200, 500}), 1);
    EXPECT_TRUE(PlotDragDomainActive());
    // Along the curve by one unit: the domain shrinks from the left.
    PlotDragDomainMoveImpl({250, 450});
    EXPECT_NEAR(scene.domain().minimum, -3, 1e-9);
    EXPECT_EQ(scene.domain().maximum, 4);
    EXPECT_NEAR(S(scene.plot, 0).x, 250, 1e-6);
    // Backwards, against the tangent: it grows.
    PlotDragDomainMoveImpl({150, 550});
    EXPECT_NEAR(scene.domain().minimum, -5, 1e-9);
    // Nine units along: past the end, the ends are exchanged.
    PlotDragDomainMoveImpl({650, 50});
    EXPECT_NEAR(scene.domain().minimum, 4, 1e-9);
    EXPECT_NEAR(scene.domain().maximum, 5, 1e-9);
    // Back to one unit, then end.
    PlotDragDomainMoveImpl({250, 450});
    PlotDragDomainEndImpl(1);
    EXPECT_FALSE(PlotDragDomainActive());
    EXPECT_NEAR(scene.domain().minimum, -3, 1e-9);
    // Undo restores the domain of the drag's start, redo the dragged one.
    UndoStep(1);
    EXPECT_EQ(scene.domain().minimum, -4);
    EXPECT_EQ(S(scene.plot, 0).t, -4);
    UndoStep(0);
    EXPECT_NEAR(scene.domain().minimum, -3, 1e-9);
    EXPECT_NEAR(S(scene.plot, 0).t, -3, 1e-9);
}

TEST(PlotDomain, ARayLikeDomainKeepsItsMinimum) {
    DragScene scene;
    scene.domain().domainKind = kCurveDomainRay;
    recompute(scene.plot);
    ASSERT_EQ(PlotHitDomainEndImpl({600, 100}, scene.plot, nullptr), 2);
    ASSERT_EQ(PlotDragDomainBeginImpl(scene.plot, {600, 100}), 1);
    PlotDragDomainMoveImpl({150, 550});  // nine units back from 4
    EXPECT_EQ(scene.domain().minimum, -4);
    EXPECT_EQ(scene.domain().maximum, -4);
    // An aborted drag puts the start's domain back.
    PlotDragDomainEndImpl(0);
    EXPECT_FALSE(PlotDragDomainActive());
    EXPECT_EQ(scene.domain().minimum, -4);
    EXPECT_EQ(scene.domain().maximum, 4);
    EXPECT_EQ(S(scene.plot, 80).t, 4);
}

TEST(PlotDomain, ZeroOrInfiniteParameterPerPixelRefusesTheDrag) {
    DragScene scene;
    // Both functions constant: the points around the end coincide.
    GObj* cs = MakeSystem(400, 300, 50, 50);
    GObj* still = MakePlot({MakeFunction("1", {}), MakeFunction("1", {})}, cs, 0, 1, 21, false);
    recompute(still);
    ASSERT_TRUE(still->defined);
    // An empty domain: h is 0.
    GObj* empty = MakePlot({MakeFunction("x", {})}, cs, 2, 2, 21);
    recompute(empty);
    ASSERT_TRUE(empty->defined);
    for (GObj* plot : {still, empty}) {
        SampledCurve* c = AsCurve(plot);
        c->endMark[0] = kEndMarkDart;  // offer the handle regardless
        const PlotSample& first = S(plot, 0);
        const Point16 at = {int16_t(std::floor(first.x + 0.5)), int16_t(std::floor(first.y + 0.5))};
        ASSERT_EQ(PlotHitDomainEndImpl(at, plot, nullptr), 1);
        UndoRecord* top = scene.sketch->undoTop;
        EXPECT_EQ(PlotDragDomainBeginImpl(plot, at), 0);
        EXPECT_FALSE(PlotDragDomainActive());
        EXPECT_EQ(scene.sketch->undoTop, top);  // nothing recorded
    }
}

// --- Intersections ---

namespace {

GObj* curveMeet(GObj* first, GObj* second, int32_t n) {
    ArenaList values = 0;
    uint32_t item;
    std::memcpy(&item, &n, sizeof item);
    EXPECT_EQ(ArenaAppend(&values, item), 1);
    uint16_t status = 0;
    GObj* obj = GObjCreate(kRowCurveMeet, 0, calctest::Candidates({first, second}), nullptr, values,
                           1, 0, &status);
    EXPECT_NE(obj, nullptr);
    if (obj) recompute(obj);
    return obj;
}

// The point's coordinates in the system at (400, 300) with units 50 and 40.
GeomPoint coordinates(GObj* point) {
    const GeomPoint p = PointObjPosition(point);
    return {(p.x - 400) / 50, (300 - p.y) / 40};
}

}  // namespace

TEST(PlotIntersect, TwoParabolasMeetAndFollowTheirParameter) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* cs = MakeSystem(400, 300, 50, 40);
    GObj* a = calctest::MakeParameter(2);
    GObj* up = MakePlot({MakeFunction("x*x", {})}, cs, -3, 3, 300);
    GObj* g = MakeFunction("$0-x*x", {a});
    GObj* down = MakePlot({g}, cs, -3, 3, 300);
    recompute(up);
    recompute(down);
    ASSERT_TRUE(up->defined && down->defined);
    GObj* meet[2] = {curveMeet(up, down, 0), curveMeet(up, down, 1)};
    for (GObj* m : meet) ASSERT_TRUE(m->defined);
    const double xs[2] = {coordinates(meet[0]).x, coordinates(meet[1]).x};
    const int left = xs[0] < xs[1] ? 0 : 1;
    EXPECT_NEAR(coordinates(meet[left]).x, -1, 1e-9);
    EXPECT_NEAR(coordinates(meet[left]).y, 1, 1e-9);
    EXPECT_NEAR(coordinates(meet[1 - left]).x, 1, 1e-9);
    EXPECT_NEAR(coordinates(meet[1 - left]).y, 1, 1e-9);
    // a = 3: the points follow to (+-sqrt(1.5), 1.5).
    ASSERT_EQ(CalcSetParamValue(a, 0, 3), 1);
    // The update from the parameter recomputes the function, its plot and the meets in order; a
    // function stays defined through its own compute.
    GObjUpdateFrom(a);
    ASSERT_TRUE(a->defined && g->defined && down->defined);
    ASSERT_TRUE(meet[left]->defined && meet[1 - left]->defined);
    EXPECT_NEAR(coordinates(meet[left]).x, -std::sqrt(1.5), 1e-9);
    EXPECT_NEAR(coordinates(meet[left]).y, 1.5, 1e-9);
    EXPECT_NEAR(coordinates(meet[1 - left]).x, std::sqrt(1.5), 1e-9);
    EXPECT_NEAR(coordinates(meet[1 - left]).y, 1.5, 1e-9);
    // A plot in another coordinate system has no intersection with these.
    GObj* elsewhere = MakePlot({MakeFunction("1", {})}, MakeSystem(300, 300, 50, 40), -3, 3, 300);
    recompute(elsewhere);
    ASSERT_TRUE(elsewhere->defined);
    EXPECT_FALSE(curveMeet(up, elsewhere, 0)->defined);
}

TEST(PlotSamplingDeathTest, ARecomputeOffTheInterfaceThreadStops) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            KernelHeapInit();  // this thread becomes the user-interface thread
            plottest::PrefsScope prefs;
            calctest::CalcSketch sketch;
            GObj* plot = MakePlot({MakeFunction("x", {})}, MakeSystem(400, 300, 10, 10), -1, 1, 21);
            const ObjRef* parents = ArenaItems(plot->parents);
            std::thread worker([&] { PlotComputeSamples(plot, parents); });
            worker.join();
        },
        "PlotComputeSamples off the user-interface thread");
}

// --- PlotDomainUndo ---

// A domain drag leaves one undo step only when it ends for real with the domain moved: an aborted
// drag, a press without movement and a drag that comes back to its start leave the history as it
// was.
TEST(PlotDomainUndo, OnlyARealEndWithMovementRecords) {
    const struct {
        const char* what;
        std::vector<Point16> moves;
        int real;
        bool recorded;
    } cases[] = {
        {"moved and released", {{250, 450}}, 1, true},
        {"moved, then aborted", {{250, 450}, {300, 400}}, 0, false},
        {"pressed and released", {}, 1, false},
        {"pressed and aborted", {}, 0, false},
        {"moved back to the start", {{250, 450}, {200, 500}}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DragScene scene;
        UndoRecord* before = CurrentSketch->undoTop;
        ASSERT_EQ(PlotDragDomainBeginImpl(scene.plot, {200, 500}), 1);
        EXPECT_EQ(CurrentSketch->undoTop, before);  // nothing is recorded at the press
        for (Point16 p : c.moves) PlotDragDomainMoveImpl(p);
        PlotDragDomainEndImpl(c.real);
        EXPECT_FALSE(PlotDragDomainActive());
        if (!c.recorded) {
            EXPECT_EQ(CurrentSketch->undoTop, before);
            EXPECT_EQ(scene.domain().minimum, -4);
            continue;
        }
        ASSERT_NE(CurrentSketch->undoTop, before);
        EXPECT_EQ(UndoRecordPrevious(CurrentSketch->undoTop), before);
        EXPECT_NEAR(scene.domain().minimum, -3, 1e-9);
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(scene.domain().minimum, -4);
        EXPECT_EQ(CurrentSketch->undoTop, before);
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_NEAR(scene.domain().minimum, -3, 1e-9);
    }
}
