// The curve-curve solver: the operation records of the curve classes, intersection blocks, the
// tuple cache, Newton refinement and the compute of construction 112. Plots and loci have no
// record yet; they take part through the fake polyline of tests/support/isect_fake.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "calc/calcobj.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/isectsolve.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "geometry/tuplecache.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/isect_fake.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

// y = (x^2 - 10000) / 100 sampled at x = -200 ... 200: 400 chords, crossing y = 0 at x = +-100
// (both sample points).
std::vector<GeomPoint> Parabola() {
    // Chord i joins samples i and i + 1, so the polyline's parameter at x is x + 200: the crossing
    // at -100 has parameter 100 and the one at 100 has 300. The tests below rely on these numbers.
    std::vector<GeomPoint> pts;
    for (int x = -200; x <= 200; x++) pts.push_back({double(x), (double(x) * x - 10000) / 100});
    return pts;
}

GObj* Segment(double x0, double y0, double x1, double y1) {
    return Build(kRowSegment, {FreePoint(x0, y0), FreePoint(x1, y1)});
}

// The second point sits at the right end of the circle, which is where its angle parameter is 0.
GObj* Circle(double cx, double cy, double r) {
    return Build(kRowCircle, {FreePoint(cx, cy), FreePoint(cx + r, cy)});
}

// An arc through three points (row 93).
GObj* Arc3(GeomPoint a, GeomPoint m, GeomPoint b) {
    // The order of the points sets the direction: giving the same three in reverse flips the sign
    // of the arc's orientation and runs its parameter the other way.
    return Build(93, {FreePoint(a.x, a.y), FreePoint(m.x, m.y), FreePoint(b.x, b.y)});
}

// A function object of a form (the plot's first parent).
GObj* Function(int form) {
    GObj* fn = gobjtest::FreeOfClass(11, 54);
    reinterpret_cast<CalcObject*>(fn)->form = form;
    // Marked as defined by hand, because this object is never computed here and the plots built on
    // it need a usable parent.
    fn->defined = 1;
    return fn;
}

// A function plot (construction 86); not computed.
GObj* Plot(GObj* fn, GObj* cs) {
    uint16_t status = 0;
    GObj* plot =
        GObjCreate(kRowFunctionPlot, 0, gobjtest::Parents({fn, cs}), nullptr, 0, 1, 0, &status);
    EXPECT_NE(plot, nullptr);
    return plot;
}

ArenaList IntValue(int32_t n) {
    ArenaList list = 0;
    uint32_t item;
    // The bits are copied unchanged, so a negative N such as -3 survives the trip through an
    // unsigned list item.
    std::memcpy(&item, &n, sizeof item);
    EXPECT_EQ(ArenaAppend(&list, item), 1);
    return list;
}

// A construction 112 object on (first, second) with N, recomputed.
GObj* CurveMeet(GObj* first, GObj* second, int32_t n) {
    // The parents are passed in the given order, without IsectOrderPair, so a caller must put the
    // path first. The recompute follows at once, so defined and the position can be read on
    // return.
    uint16_t status = 0;
    GObj* obj = GObjCreate(kRowCurveMeet, 0, gobjtest::Parents({first, second}), nullptr,
                           IntValue(n), 1, 0, &status);
    EXPECT_NE(obj, nullptr);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

// A fill context over a block of its own, for calling one record's operations directly.
struct Fill {
    // The block lives on the heap so that ctx.block still points at it after a Fill is returned by
    // value from Chord. As a plain member it would move with the struct and leave the pointer
    // behind.
    std::unique_ptr<IsectResultBlock> block = std::make_unique<IsectResultBlock>();
    IsectFillContext ctx = {};
    Fill(GObj* first, GObj* second) {
        block->count = 0;
        ctx.first = first;
        ctx.firstOps = IsectCurveOpsOf(first);
        ctx.second = second;
        // A record's own chord operation can be tested without a second curve, in which case both
        // second fields stay null.
        ctx.secondOps = second ? IsectCurveOpsOf(second) : nullptr;
        ctx.block = block.get();
        // Chord indices start at 0, so -1 matches no earlier chord.
        ctx.lastIndex = -1;
    }
    int count() const { return block->count; }
    const IsectResultEntry& operator[](int i) const { return block->entries[i]; }
};

// Runs intersectSegment of obj's record against the chord from p to q (piece 0).
Fill Chord(GObj* obj, GeomPoint p, GeomPoint q) {
    Fill fill(obj, nullptr);
    StraightRecord chord = {};
    StraightRecordSet(p, q, &chord);
    // With piece 0 and no second curve to map through, tB comes back as the plain fraction along
    // the chord from p to q.
    fill.ctx.firstOps->intersectSegment(obj, &chord, &fill.ctx, 0);
    return fill;
}

GeomPoint Eval(GObj* obj, double t, bool* ok = nullptr, GeomPoint* deriv = nullptr) {
    // NaN fails every comparison, so an output that evaluate did not write cannot pass by
    // accident.
    GeomPoint p = {NAN, NAN}, d = {NAN, NAN};
    const bool r = IsectCurveOpsOf(obj)->evaluate(obj, t, &p, &d);
    if (ok) *ok = r;
    if (deriv) *deriv = d;
    return p;
}

void ExpectNear(GeomPoint got, GeomPoint want, double tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
}

// --- SolverOps ---

TEST(SolverOps, EveryCurveClassHasItsRecord) {
    ScopedSketch sketch;
    GObj* seg = Segment(0, 0, 10, 0);
    // The same segment is passed to every row, so the record returned has to follow from the row
    // and not from the object.
    for (int c = 0; c < kCurveClassCount; c++) {
        const IsectCurveOps* ops = CurveClassTable[c].solverOps(seg);
        if (c == kCurveSampled) {
            // Sampled curves are met chord by chord and keep their driver state around solving.
            ASSERT_NE(ops, nullptr);
            EXPECT_NE(ops->evaluate, nullptr);
            EXPECT_EQ(ops->intersectSegment, nullptr);
            EXPECT_NE(ops->enumeratePieces, nullptr);
            EXPECT_NE(ops->mapPieceParameter, nullptr);
            EXPECT_NE(ops->prepare, nullptr);
            EXPECT_NE(ops->release, nullptr);
            continue;
        }
        ASSERT_NE(ops, nullptr) << c;
        EXPECT_NE(ops->evaluate, nullptr) << c;
        // Polygons are enumerated in pieces; every other class meets chords itself.
        const bool pieces = c == kCurvePolygon;
        // A class either meets a chord itself or is cut into pieces. This decides which place it
        // can take in a fill: the first curve needs intersectSegment and the second needs
        // enumeratePieces.
        EXPECT_EQ(ops->intersectSegment == nullptr, pieces) << c;
        EXPECT_EQ(ops->enumeratePieces != nullptr, pieces) << c;
        EXPECT_EQ(ops->mapPieceParameter != nullptr, pieces) << c;
        EXPECT_EQ(ops->prepare, nullptr) << c;
        EXPECT_EQ(ops->release, nullptr) << c;
    }
}

TEST(SolverOps, EvaluateDomainsPointsAndDerivatives) {
    ScopedSketch sketch;
    GObj* axis = gobjtest::FreeOfClass(9, 33);
    // The axis is set up directly with points 10 apart at y = 5, so parameter -2 lies at x = -20.
    StraightObjSetPoints(axis, {0, 5}, {10, 5});
    axis->defined = 1;
    // Screen y grows downwards, so (0, -10) is the top of the circle and both arcs run over it, in
    // opposite directions.
    GObj* arcPlus = Arc3({10, 0}, {0, -10}, {-10, 0});
    GObj* arcMinus = Arc3({-10, 0}, {0, -10}, {10, 0});
    ASSERT_EQ(reinterpret_cast<ArcObject*>(arcPlus)->orientation,
              -reinterpret_cast<ArcObject*>(arcMinus)->orientation);
    GObj* quarter = Arc3({10, 0}, {7.0710678118654755, -7.0710678118654755}, {0, -10});
    GObj* sector = Build(94, {quarter});
    GObj* arcSeg = Build(95, {quarter});
    // Three points on one line give no circle. The orientation is then 0 and the arc behaves like
    // the segment between its end points, so 0.5 is (5, 0) and 1.5 is refused.
    GObj* degenerate = Arc3({0, 0}, {5, 0}, {10, 0});
    ASSERT_EQ(reinterpret_cast<ArcObject*>(degenerate)->orientation, 0);
    GObj* square =
        Build(8, {FreePoint(0, 0), FreePoint(10, 0), FreePoint(10, 10), FreePoint(0, 10)});
    struct Case {
        const char* name;
        GObj* obj;
        double t;
        bool ok;
        GeomPoint point;  // NAN: checked only against the curve's own point operation
    };
    const double q = kNumHalfPi;
    const Case cases[] = {
        {"segment inside", Segment(0, 0, 10, 20), 0.25, true, {2.5, 5}},
        {"segment end", Segment(0, 0, 10, 20), 1, true, {10, 20}},
        {"segment beyond", Segment(0, 0, 10, 20), 1.0001, false, {}},
        {"segment before", Segment(0, 0, 10, 20), -0.0001, false, {}},
        {"ray start", Build(kRowRay, {FreePoint(0, 0), FreePoint(1, 1)}), 0, true, {0, 0}},
        {"ray far", Build(kRowRay, {FreePoint(0, 0), FreePoint(1, 1)}), 50, true, {50, 50}},
        {"ray behind", Build(kRowRay, {FreePoint(0, 0), FreePoint(1, 1)}), -0.5, false, {}},
        {"line behind", Build(kRowLine, {FreePoint(0, 0), FreePoint(1, 2)}), -3, true, {-3, -6}},
        {"axis", axis, -2, true, {-20, 5}},
        {"circle quarter", Circle(5, 5, 10), q, true, {5, -5}},  // counter-clockwise on screen
        {"circle past 2 pi", Circle(5, 5, 10), 2 * kNumTwoPi + q, true, {5, -5}},
        {"polygon wraps", square, 1.125, true, {5, 0}},
        {"polygon negative", square, -0.375, true, {5, 10}},
        {"arc + start", arcPlus, 0, true, {NAN, NAN}},
        {"arc + middle", arcPlus, 0.5, true, {NAN, NAN}},
        {"arc + beyond", arcPlus, 1.01, false, {}},
        {"arc - end", arcMinus, 1, true, {NAN, NAN}},
        {"arc - before", arcMinus, -0.01, false, {}},
        {"sector at 1.25 as at 0.25", sector, 1.25, true, {NAN, NAN}},
        {"sector hub", sector, 0, true, {0, 0}},
        {"arc segment part", arcSeg, 0.1, true, {NAN, NAN}},
        {"degenerate middle", degenerate, 0.5, true, {5, 0}},
        {"degenerate beyond", degenerate, 1.5, false, {}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        GeomPoint d;
        const GeomPoint p = Eval(c.obj, c.t, &ok, &d);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!c.ok || !ok) continue;
        if (std::isnan(c.point.x)) {
            // Arcs: the point of the curve's own operation 0 at the wrapped parameter.
            GeomPoint want;
            int defined = 0;
            // The wrap brings 1.25 to 0.25 for the sector but leaves exactly 1 alone, because on
            // an open arc 1 is the end point and wrapping it to 0 would compare with the start.
            CurveRowOf(c.obj)->pointAt(c.obj, c.t - std::floor(c.t == 1 ? 0 : c.t), &want,
                                       &defined);
            ASSERT_EQ(defined, 1) << c.name;
            ExpectNear(p, want, 1e-9, c.name);
        } else {
            ExpectNear(p, c.point, 1e-9, c.name);
        }
        // The derivative against central differences inside the domain.
        const double h = 1e-6;
        bool okLo = false, okHi = false;
        // At 0 and 1 the test moves two steps inwards, so that both neighbours, one step away,
        // stay inside the domain. It also keeps the sector's differences off the corner at its
        // hub, where the direction jumps.
        const double tm = c.t == 0 ? c.t + 2 * h : c.t == 1 ? c.t - 2 * h : c.t;
        const GeomPoint lo = Eval(c.obj, tm - h, &okLo), hi = Eval(c.obj, tm + h, &okHi);
        GeomPoint dm;
        Eval(c.obj, tm, nullptr, &dm);
        ASSERT_TRUE(okLo && okHi) << c.name;
        // The allowed error grows with the derivative, since the same relative error is far larger
        // in absolute terms on a fast curve.
        const double scale = 1 + std::fabs(dm.x) + std::fabs(dm.y);
        EXPECT_NEAR((hi.x - lo.x) / (2 * h), dm.x, 1e-4 * scale) << c.name;
        EXPECT_NEAR((hi.y - lo.y) / (2 * h), dm.y, 1e-4 * scale) << c.name;
    }
}

// Calls each record's chord operation directly and checks the points, their order and both
// parameters. The reversed arcs cover the same points with the opposite orientation and must give
// the same results, so range tests may not assume one direction.
TEST(SolverOps, IntersectSegmentAppendsEveryCrossingOnTheChord) {
    ScopedSketch sketch;
    GObj* quarter = Arc3({10, 0}, {7.0710678118654755, -7.0710678118654755}, {0, -10});
    GObj* quarterBack = Arc3({0, -10}, {7.0710678118654755, -7.0710678118654755}, {10, 0});
    ASSERT_EQ(reinterpret_cast<ArcObject*>(quarter)->orientation,
              -reinterpret_cast<ArcObject*>(quarterBack)->orientation);
    struct Case {
        const char* name;
        GObj* obj;
        GeomPoint p, q;                 // the chord
        std::vector<GeomPoint> points;  // expected, in append order
    };
    const double s3 = 8.660254037844386;  // sqrt(75)
    // On radius 10 a chord at y = -5 has roots at x = -8.66 and 8.66, and the quarter arc keeps
    // the right one. At x = 5 the sector is met on its arc at y = -8.66 and on its radius at y =
    // 0. At x = 3 the arc segment is met at y = -9.54 and on its straight side, the line y = x -
    // 10, at -7.
    const Case cases[] = {
        {"segment", Segment(0, 0, 10, 0), {5, -5}, {5, 5}, {{5, 0}}},
        {"segment out of range", Segment(0, 0, 10, 0), {15, -5}, {15, 5}, {}},
        {"ray behind its start",
         Build(kRowRay, {FreePoint(0, 0), FreePoint(1, 0)}),
         {-5, -5},
         {-5, 5},
         {}},
        {"circle two roots", Circle(0, 0, 10), {-20, 0}, {20, 0}, {{-10, 0}, {10, 0}}},
        {"circle one root", Circle(0, 0, 10), {-20, 0}, {0, 0}, {{-10, 0}}},
        {"circle none", Circle(0, 0, 10), {-20, 30}, {20, 30}, {}},
        {"arc drops the root off its range", quarter, {-20, -5}, {20, -5}, {{s3, -5}}},
        {"arc against its orientation", quarterBack, {-20, -5}, {20, -5}, {{s3, -5}}},
        {"sector: arc and radius", Build(94, {quarter}), {5, -20}, {5, 20}, {{5, -s3}, {5, 0}}},
        {"sector reversed", Build(94, {quarterBack}), {5, -20}, {5, 20}, {{5, -s3}, {5, 0}}},
        {"arc segment: arc and chord",
         Build(95, {quarter}),
         {3, -20},
         {3, 20},
         {{3, -std::sqrt(91.0)}, {3, -7}}},
        {"arc segment reversed",
         Build(95, {quarterBack}),
         {3, -20},
         {3, 20},
         {{3, -std::sqrt(91.0)}, {3, -7}}},
        {"degenerate arc", Arc3({0, 0}, {5, 0}, {10, 0}), {7.5, -1}, {7.5, 1}, {{7.5, 0}}},
    };
    for (const Case& c : cases) {
        const Fill fill = Chord(c.obj, c.p, c.q);
        // A fatal check, because the loop indexes the expected points by the number found.
        ASSERT_EQ(fill.count(), int(c.points.size())) << c.name;
        for (int i = 0; i < fill.count(); i++) {
            const IsectResultEntry& e = fill[i];
            ExpectNear({e.x, e.y}, c.points[i], 1e-9, c.name);
            // tA is the curve's own parameter of the point, tB the chord's.
            bool ok = false;
            // Evaluating the curve at tA must return to the crossing, so the stored parameter is a
            // valid start for the solver and not merely a sorting key.
            ExpectNear(Eval(c.obj, e.tA, &ok), {e.x, e.y}, 1e-7, c.name);
            EXPECT_TRUE(ok) << c.name;
            EXPECT_NEAR(c.p.x + e.tB * (c.q.x - c.p.x), e.x, 1e-9) << c.name;
            EXPECT_NEAR(c.p.y + e.tB * (c.q.y - c.p.y), e.y, 1e-9) << c.name;
        }
    }
}

TEST(SolverOps, PolygonEnumeratesItsEdgesAndMapsEdgeFractions) {
    ScopedSketch sketch;
    GObj* square =
        Build(8, {FreePoint(0, 0), FreePoint(10, 0), FreePoint(10, 10), FreePoint(0, 10)});
    const IsectCurveOps* ops = IsectCurveOpsOf(square);
    struct Piece {
        GeomPoint p, q;
        int index;
    };
    // The callback is a plain function pointer, so the lambda cannot capture. A static vector is
    // reachable without capturing, but it outlives the test run and therefore has to be cleared
    // first.
    static std::vector<Piece> seen;
    seen.clear();
    Fill fill(square, nullptr);
    ops->enumeratePieces(
        &fill.ctx,
        [](IsectFillContext*, GeomPoint p, GeomPoint q, int32_t i) {
            seen.push_back({p, q, i});
        },
        square);
    const Piece want[] = {
        {{0, 0}, {10, 0}, 0}, {{10, 0}, {10, 10}, 1}, {{10, 10}, {0, 10}, 2}, {{0, 10}, {0, 0}, 3}};
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].index, want[i].index);
        ExpectNear(seen[i].p, want[i].p, 0, "start");
        ExpectNear(seen[i].q, want[i].q, 0, "end");
    }
    // The four edges are equally long, so each covers a quarter of the parameter: half way along
    // edge 2 is (2 + 0.5) / 4 = 0.625. The end of edge 3 is 1 and is not wrapped back to 0.
    EXPECT_DOUBLE_EQ(ops->mapPieceParameter(square, 2, 0.5), 0.625);
    EXPECT_DOUBLE_EQ(ops->mapPieceParameter(square, 0, 1), 0.25);
    EXPECT_DOUBLE_EQ(ops->mapPieceParameter(square, 3, 1), 1);
}

// --- IsectBlock ---

struct BlockFill {
    IsectResultBlock block;
    explicit BlockFill(GObj* a, GObj* b) {
        // The order matters: tA belongs to the first object and tB to the second.
        GObj* const pair[2] = {a, b};
        // The block is filled with a non-zero pattern first, so the fill has to set the count
        // itself and cannot lean on cleared memory.
        std::memset(&block, 0xA5, sizeof block);
        IsectBlockFill(pair, &block);
    }
};

// The segment starts at x = 300 and is 600 long, so x = 100 has tA 200 / 600 = 1/3 and x = -100
// has 2/3. Both chords that share a sample point touch the segment there, so without a check for
// repeats the count would be 4 instead of 2.
TEST(IsectBlock, SegmentAcrossAPolylineGivesEachCrossingOnceSortedByTheSegment) {
    ScopedSketch sketch;
    FakeCurveGuard fake;
    GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
    fake.Polyline(plot, Parabola());
    // Right to left, so that appending (along the polyline) and sorting (along the segment)
    // differ. Both crossings lie on sample points shared by two chords.
    auto fill = std::make_unique<BlockFill>(Segment(300, 0, -300, 0), plot);
    ASSERT_EQ(fill->block.count, 2);
    const IsectResultEntry* e = fill->block.entries;
    EXPECT_NEAR(e[0].x, 100, 1e-9);
    EXPECT_NEAR(e[0].tA, 1.0 / 3, 1e-12);
    EXPECT_NEAR(e[0].tB, 300, 1e-9);  // chord 300 at its start, or chord 299 at its end
    EXPECT_NEAR(e[1].x, -100, 1e-9);
    EXPECT_NEAR(e[1].tA, 2.0 / 3, 1e-12);
    EXPECT_NEAR(e[1].tB, 100, 1e-9);
    EXPECT_EQ(fake.Evaluates(plot), 0);  // the fill uses chords only
}

TEST(IsectBlock, AChordStartCountsWhenThePreviousChordMissedIt) {
    ScopedSketch sketch;
    FakeCurveGuard fake;
    GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
    // Chord 0 runs along the segment (parallel: no crossing), chord 1 leaves it at its start.
    fake.Polyline(plot, {{-10, 0}, {0, 0}, {5, 5}});
    auto fill = std::make_unique<BlockFill>(Segment(-20, 0, 20, 0), plot);
    // The shared point (0, 0) is reported by chord 1 at its fraction 0, hence tB = 1. Dropping
    // every hit at a chord's start as a repeat would lose this crossing, so the rule has to depend
    // on whether the previous chord reported it.
    ASSERT_EQ(fill->block.count, 1);
    EXPECT_EQ(fill->block.entries[0].x, 0);
    EXPECT_EQ(fill->block.entries[0].tB, 1);
}

TEST(IsectBlock, ClosedFirstCurveSortsByTheSecondCurve) {
    ScopedSketch sketch;
    FakeCurveGuard fake;
    GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
    fake.Polyline(plot, Parabola());
    // Centre (0, 100), radius 150: four crossings whose circle angles are not in x order.
    GObj* circle = Circle(0, 100, 150);
    auto fill = std::make_unique<BlockFill>(circle, plot);
    ASSERT_EQ(fill->block.count, 4);
    const IsectResultEntry* e = fill->block.entries;
    double lastX = -1e9;
    bool anglesSorted = true;
    for (int i = 0; i < 4; i++) {
        EXPECT_GT(e[i].x, lastX) << i;  // along the polyline
        lastX = e[i].x;
        if (i > 0) {
            EXPECT_GT(e[i].tB, e[i - 1].tB) << i;
            anglesSorted = anglesSorted && e[i].tA >= e[i - 1].tA;
        }
        EXPECT_NEAR(std::hypot(e[i].x, e[i].y - 100), 150, 1e-6) << i;
        ExpectNear(Eval(circle, e[i].tA), {e[i].x, e[i].y}, 1e-6, "angle");
    }
    // Guards the test itself: if the angles happened to be in order as well, the checks above
    // could not tell the two sorting keys apart.
    EXPECT_FALSE(anglesSorted);
}

// The initialisers create sketch objects, so a PlotPair must be declared after the ScopedSketch.
struct PlotPair {
    GObj* cs = CoordSys(0, 0, 10, 10);
    GObj* other = CoordSys(5, 5, 10, 10);
};

// Two plots qualify when they share a coordinate system and have equal forms, and of the equal
// pairs tried here 0 and 1 pass while 2 and 4 do not. A pair that does not qualify must leave the
// sampled intersection uncalled and the block empty.
TEST(IsectBlock, PlotsMeetThroughTheSampledIntersectionOnlyWhenCompatible) {
    ScopedSketch sketch;
    FakeCurveGuard fake;
    PlotPair sys;
    // The arguments are the point, the piece and fraction on the first curve, the piece on the
    // second, the context, and last the fraction on the second. Piece 3 at 0.5 maps to 3.5, and
    // piece 7 at 0.25 to 7.25.
    fake.Sampled([](IsectFillContext* ctx, GObj*, GObj*) {
        // Chord 3 of the first at 0.5, chord 7 of the second at 0.25; and an unmapped pair.
        IsectAppendResult({1, 2}, 3, 0.5, 7, ctx, 0.25);
        IsectAppendResult({3, 4}, -1, 9.5, -1, ctx, 0.125);
    });
    struct Case {
        int formA, formB;
        bool sameSystem;
        bool compatible;
    };
    const Case cases[] = {
        {0, 0, true, true},  {1, 1, true, true},   {0, 1, true, false}, {2, 2, true, false},
        {0, 2, true, false}, {0, 0, false, false}, {4, 4, true, false},
    };
    for (const Case& c : cases) {
        GObj* a = Plot(Function(c.formA), sys.cs);
        GObj* b = Plot(Function(c.formB), c.sameSystem ? sys.cs : sys.other);
        fake.Polyline(a, {{0, 0}, {1, 0}});
        fake.Polyline(b, {{0, 0}, {0, 1}});
        // Counts from earlier cases or from the setup would spoil the check that the sampled
        // intersection ran once or not at all.
        fake.ClearCounts();
        EXPECT_EQ(IsectPlotsCompatible(a, b), c.compatible) << c.formA << c.formB;
        auto fill = std::make_unique<BlockFill>(a, b);
        EXPECT_EQ(fake.SampledCalls(), c.compatible ? 1 : 0);
        if (!c.compatible) {
            EXPECT_EQ(fill->block.count, 0);
            continue;
        }
        ASSERT_EQ(fill->block.count, 2);
        // Sorted by tA: the unmapped 3.5 < 9.5.
        const IsectResultEntry* e = fill->block.entries;
        EXPECT_DOUBLE_EQ(e[0].tA, 3.5);  // mapped through the first curve's pieces
        EXPECT_DOUBLE_EQ(e[0].tB, 7.25);
        EXPECT_DOUBLE_EQ(e[0].x, 1);
        EXPECT_DOUBLE_EQ(e[0].y, 2);
        EXPECT_DOUBLE_EQ(e[1].tA, 9.5);  // piece -1: left as given
        EXPECT_DOUBLE_EQ(e[1].tB, 0.125);
    }
}

// The limit applies while crossings are appended along the polyline, before sorting. Chord 1024
// and the later ones are lost although their tA is smaller, so the first sorted entry is x =
// 1023.5 and not 1999.5. With the last kept chord at index 1023, the capacity is 1024.
TEST(IsectBlock, AFullBlockKeepsTheFirstAppendedThenSorts) {
    ScopedSketch sketch;
    FakeCurveGuard fake;
    GObj* zigzag = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
    std::vector<GeomPoint> pts;
    for (int i = 0; i <= 2000; i++) pts.push_back({double(i), i % 2 ? 1.0 : -1.0});
    fake.Polyline(zigzag, pts);
    // Right to left: chord i crosses at x = i + 0.5, later chords at smaller tA.
    auto fill = std::make_unique<BlockFill>(Segment(2001, 0, -1, 0), zigzag);
    ASSERT_EQ(fill->block.count, kIsectBlockCapacity);
    const IsectResultEntry* e = fill->block.entries;
    EXPECT_NEAR(e[0].x, 1023.5, 1e-9);  // chord 1023 is the last kept
    EXPECT_NEAR(e[kIsectBlockCapacity - 1].x, 0.5, 1e-9);
    for (int i = 1; i < kIsectBlockCapacity; i++) ASSERT_LT(e[i - 1].tA, e[i].tA) << i;
}

// Chords 0, 2, 4 and so on up to 10 are the diagonals; they meet the segment at x = 0, all with tA
// = 0.5. Their tB values are 0.5, 2.5 up to 10.5, and they must stay in that order, so the sort
// has to be stable or break ties itself. Otherwise the Nth intersection could change between
// fills.
TEST(IsectBlock, EqualKeysKeepTheirAppendOrder) {
    ScopedSketch sketch;
    FakeCurveGuard fake;
    GObj* loops = gobjtest::FreeOfClass(6, kGenusPointLocus);
    // Round and round a square's diagonals: every other chord crosses y = 0 at x = 0.
    std::vector<GeomPoint> pts;
    const GeomPoint cycle[4] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
    for (int i = 0; i < 13; i++) pts.push_back(cycle[i % 4]);
    fake.Polyline(loops, pts);
    auto fill = std::make_unique<BlockFill>(Segment(-5, 0, 5, 0), loops);
    std::vector<double> tiedB;
    for (int i = 0; i < fill->block.count; i++)
        if (std::fabs(fill->block.entries[i].x) < 1e-12) tiedB.push_back(fill->block.entries[i].tB);
    ASSERT_EQ(tiedB.size(), 6u);
    for (size_t i = 1; i < tiedB.size(); i++) EXPECT_LT(tiedB[i - 1], tiedB[i]) << i;
}

// A fill needs a first curve that can meet a chord and a second that can be cut into pieces. If
// either half is absent the result is an empty block, not an error, even where the curves visibly
// cross.
TEST(IsectBlock, NoRecordOrNoPiecesFindsNothing) {
    ScopedSketch sketch;
    FakeCurveGuard fake;
    GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
    GObj* seg = Segment(-300, 0, 300, 0);
    // The plot without a record (as before sampled curves have one), and a polygon, which has
    // pieces but cannot meet a chord itself.
    fake.Record(plot, nullptr);
    EXPECT_EQ(std::make_unique<BlockFill>(seg, plot)->block.count, 0);
    GObj* square =
        Build(8, {FreePoint(-10, -10), FreePoint(10, -10), FreePoint(10, 10), FreePoint(-10, 10)});
    EXPECT_EQ(std::make_unique<BlockFill>(square, seg)->block.count, 0);
    // The polygon as the second curve is met chord by chord, edge parameters mapped.
    auto fill = std::make_unique<BlockFill>(seg, square);
    // The segment runs left to right, so it meets the left edge first: edge 3 at its middle is 3.5
    // / 4 = 0.875. The right edge, edge 1, gives 1.5 / 4 = 0.375. The entries are sorted by the
    // segment, so tB falls here.
    ASSERT_EQ(fill->block.count, 2);
    EXPECT_NEAR(fill->block.entries[0].tB, 0.875, 1e-12);  // edge 3 half way
    EXPECT_NEAR(fill->block.entries[1].tB, 0.375, 1e-12);  // edge 1 half way
}

// --- CurveCrossingDedup ---

// y = x^2 / 1000 sampled at even x from -400 to 400: 400 chords. The circle of centre (0, 10) and
// radius 100 meets it exactly at the sample points (+-100, 10); radius 100 + d moves both
// crossings off them by about d, so for small d each lies within rounding of a point that two
// chords share, and must still be counted once. An arc over the top of the same circle meets the
// polyline at the same two points.
TEST(CurveCrossingDedup, ACrossingAtASharedSamplePointCountsOnce) {
    for (const bool arc : {false, true}) {
        for (const double d : {0.0, 1e-12, 1e-9, 1e-7, 1e-5, 1e-4, 1e-3}) {
            SCOPED_TRACE(testing::Message() << (arc ? "arc" : "circle") << " d " << d);
            ScopedSketch sketch;
            FakeCurveGuard fake;
            GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
            std::vector<GeomPoint> pts;
            for (int x = -400; x <= 400; x += 2) pts.push_back({double(x), double(x) * x / 1000});
            fake.Polyline(plot, pts);
            const double r = 100 + d;
            // The cosine of 30 degrees is sqrt(3) / 2, so s is the horizontal distance of the
            // arc's ends from the centre, and r / 2 is how far they lie below it.
            const double s = r * std::sqrt(3.0) / 2;
            // From 30 degrees below the right end over the top to 30 degrees below the left end.
            GObj* curve =
                arc ? Arc3({s, 10 + r / 2}, {0, 10 - r}, {-s, 10 + r / 2}) : Circle(0, 10, r);
            ASSERT_NE(curve, nullptr);
            ASSERT_TRUE(curve->defined);
            auto fill = std::make_unique<BlockFill>(curve, plot);
            // x^2 + (x^2 / 1000 - 10)^2 = r^2 is a quadratic in u = x^2; its positive root.
            const double qa = 1e-6, qb = 1 - 2 * 10.0 / 1000, qc = 100 - r * r;
            // This form of the root adds two positive numbers. The usual one would subtract nearly
            // equal values, since qa is tiny, and lose digits that matter at the smallest offsets.
            const double x = std::sqrt(2 * -qc / (qb + std::sqrt(qb * qb - 4 * qa * qc)));
            EXPECT_EQ(fill->block.count, 2);
            // Skips the entry checks but goes on with the remaining offsets, so one run shows
            // which distances from the sample point fail.
            if (fill->block.count != 2) continue;
            std::vector<double> xs = {fill->block.entries[0].x, fill->block.entries[1].x};
            // Sorted here because the order in the block depends on the first curve: a circle
            // sorts by the polyline, while an open arc can sort by its own parameter, which runs
            // right to left.
            std::sort(xs.begin(), xs.end());
            EXPECT_NEAR(xs[0], -x, 1e-6);
            EXPECT_NEAR(xs[1], x, 1e-6);
            for (int i = 0; i < 2; i++) {
                const IsectResultEntry& e = fill->block.entries[i];
                EXPECT_NEAR(std::hypot(e.x, e.y - 10), r, 1e-6) << i;
                // Samples are 2 apart from x = -400, so the parameter is (x + 400) / 2: the
                // crossing at x = 100 has 250, a whole number, which is a shared sample point.
                EXPECT_NEAR(e.tB, (e.x + 400) / 2, 1e-6) << i;  // the polyline's parameter
            }
        }
    }
}

// --- TupleCache ---

struct CountingCallbacks {
    static int fills;
    static void* Allocate(TupleCacheEntry*) { return RtAlloc(sizeof(int)); }
    static void Free(TupleCacheEntry*, void* block) { RtFree(block); }
    // The block stores the running number of the fill that wrote it. A lookup returning the same
    // number therefore used the cached block, and a higher one shows a new fill.
    static void Fill(GObj* const*, int, void* block) { *static_cast<int*>(block) = ++fills; }
    static constexpr TupleCacheCallbacks kRecord = {Allocate, Free, Fill};
};
int CountingCallbacks::fills = 0;

// Returns the number of the fill that made the block, or -1 when the cache gives no block.
int Lookup(std::vector<GObj*> objs) {
    void* block = TupleCacheLookup(objs.data(), int(objs.size()), &CountingCallbacks::kRecord);
    return block ? *static_cast<int*>(block) : -1;
}

// An entry has one node in the list of each of its objects, so this counts the cached tuples that
// obj takes part in.
int ListLength(GObj* obj) {
    int n = 0;
    for (TupleCacheNode* node = obj->tupleCache; node; node = node->next) n++;
    return n;
}

// An entry is stale once either object has been recomputed since its fill. A stale entry is filled
// again in place and not added anew: after four fills each list holds two nodes, one for (a, b)
// and one for (b, a).
TEST(TupleCache, FillsOnceUntilAnObjectIsRecomputed) {
    ScopedSketch sketch;
    CountingCallbacks::fills = 0;
    GObj* a = FreePoint(0, 0);
    GObj* b = Segment(0, 0, 1, 1);
    EXPECT_EQ(Lookup({a, b}), 1);
    EXPECT_EQ(Lookup({a, b}), 1);
    EXPECT_EQ(CountingCallbacks::fills, 1);
    GObjRecompute(b, nullptr, 0);
    EXPECT_EQ(Lookup({a, b}), 2);
    EXPECT_EQ(Lookup({a, b}), 2);
    GObjRecompute(a, nullptr, 0);
    EXPECT_EQ(Lookup({a, b}), 3);
    // The reversed pair is an entry of its own.
    EXPECT_EQ(Lookup({b, a}), 4);
    EXPECT_EQ(Lookup({a, b}), 3);
    EXPECT_EQ(ListLength(a), 2);
    EXPECT_EQ(ListLength(b), 2);
}

// With both recompute counts at 0, an entry whose stamps started at 0 would look up to date before
// its first fill, and the lookup would hand out an unwritten block.
TEST(TupleCache, ANewEntryOverObjectsNeverComputedIsFilled) {
    ScopedSketch sketch;
    CountingCallbacks::fills = 0;
    GObj* a = gobjtest::FreeOfClass(1, kGenusPoint);
    GObj* b = gobjtest::FreeOfClass(1, kGenusPoint);
    ASSERT_EQ(a->recomputeCount, 0u);
    ASSERT_EQ(b->recomputeCount, 0u);
    EXPECT_EQ(Lookup({a, b}), 1);
    EXPECT_EQ(Lookup({a, b}), 1);
}

// A tuple matches by length and by order, so (a, b, c), (a, c, b) and (a, b) are three entries.
// Recomputing c makes the two that contain it stale and leaves (a, b) at fill 3.
TEST(TupleCache, ThreeObjectTuplesMatchInOrder) {
    ScopedSketch sketch;
    CountingCallbacks::fills = 0;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(1, 0);
    GObj* c = FreePoint(2, 0);
    EXPECT_EQ(Lookup({a, b, c}), 1);
    EXPECT_EQ(Lookup({a, c, b}), 2);
    EXPECT_EQ(Lookup({a, b}), 3);
    EXPECT_EQ(Lookup({a, b, c}), 1);
    GObjRecompute(c, nullptr, 0);
    EXPECT_EQ(Lookup({a, b, c}), 4);
    EXPECT_EQ(Lookup({a, b}), 3);
    EXPECT_EQ(ListLength(a), 3);
    EXPECT_EQ(ListLength(c), 2);
    // An empty tuple has no object to hold a list node, so the lookup gives no block.
    EXPECT_EQ(Lookup({}), -1);
}

// The four tuples put each object in three entries. Destroying one removes those three and leaves
// the single pair of the other two. An entry left in a survivor's list would point at a destroyed
// object.
TEST(TupleCache, DestroyingAnyObjectFreesItsEntriesFromEveryList) {
    for (int victim = 0; victim < 3; victim++) {
        ScopedSketch sketch;
        GObj* objs[3] = {FreePoint(0, 0), FreePoint(1, 0), FreePoint(2, 0)};
        Lookup({objs[0], objs[1]});
        Lookup({objs[1], objs[2]});
        Lookup({objs[0], objs[2], objs[1]});
        Lookup({objs[2], objs[0]});
        GObjDestroy(objs[victim], 1, 1);
        // Entries of the victim are gone from the others' lists; the rest remain.
        for (int i = 0; i < 3; i++) {
            if (i == victim) continue;
            for (TupleCacheNode* n = objs[i]->tupleCache; n; n = n->next) {
                for (int k = 0; k < n->entry->count; k++)
                    EXPECT_NE(n->entry->objects[k], objs[victim]) << victim;
                // A node records the place of its list's owner in the tuple. Together with the
                // prev check below this shows that the remaining nodes were relinked correctly
                // after the removals.
                EXPECT_EQ(n->entry->objects[n->index], objs[i]);
                if (n->next) {
                    EXPECT_EQ(n->next->prev, n);
                }
            }
        }
        // The three indices add up to 3, so subtracting two of them gives the last: with victim 1,
        // other is 0 and third is 2.
        const int other = victim == 0 ? 1 : 0, third = 3 - victim - other;
        EXPECT_EQ(ListLength(objs[other]), 1) << victim;  // the one pair without the victim
        EXPECT_EQ(ListLength(objs[third]), 1) << victim;
        GObjDestroy(objs[other], 1, 1);
        EXPECT_EQ(objs[third]->tupleCache, nullptr);  // freed blocks: the leak check sees them
    }
}

TEST(TupleCache, EveryAllocationFailureOfALookupLeavesNothingBehind) {
    ScopedSketch sketch;
    CountingCallbacks::fills = 0;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(1, 0);
    GObj* c = FreePoint(2, 0);
    // Made before the failing allocator is installed, so its blocks are not counted and liveBlocks
    // covers the new lookup alone.
    EXPECT_EQ(Lookup({a, c}), 1);  // a already holds an entry: its list must stay as it is
    TupleCacheNode* headA = a->tupleCache;
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    int k = 0;
    for (;; k++) {
        // Allocations fail from number k onwards, so each round gets one step further than the
        // last before it has to undo its work. The loop ends at the first k for which the lookup
        // succeeds.
        fake.FailFrom(k);
        const int got = Lookup({a, b});
        if (got != -1) break;
        EXPECT_EQ(fake.liveBlocks(), 0u) << k;
        // An unchanged head, a null prev and a length of 1 show that the new node was either not
        // linked or was unlinked again without disturbing the entry for (a, c).
        EXPECT_EQ(a->tupleCache, headA) << k;
        EXPECT_EQ(headA->prev, nullptr) << k;
        EXPECT_EQ(ListLength(a), 1) << k;
        EXPECT_EQ(b->tupleCache, nullptr) << k;
        EXPECT_EQ(CountingCallbacks::fills, 1) << k;
    }
    // Entry, object array, node array, two nodes, stamps, block.
    EXPECT_EQ(k, 7);
    EXPECT_EQ(ListLength(a), 2);
    EXPECT_EQ(ListLength(b), 1);
    // Destroying one of the two objects releases the whole entry, including the node in the other
    // object's list, so a is back to its old head.
    GObjDestroy(b, 1, 1);
    EXPECT_EQ(fake.liveBlocks(), 0u);
    EXPECT_EQ(a->tupleCache, headA);
}

// --- IsectSolver ---

struct SegmentAndParabola {
    // Members are initialised in declaration order: the sketch has to exist before the objects are
    // created in it. Destruction runs in reverse, so the fake is taken away before the sketch
    // goes.
    ScopedSketch sketch;
    FakeCurveGuard fake;
    GObj* seg = Segment(-300, 0, 300, 0);
    GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
    SegmentAndParabola() { fake.Polyline(plot, Parabola()); }
};

// The setup takes the second curve first. Index 0 of t and of solver.curve is the segment, and
// index 1 is the plot, so a start such as {1.0 / 3, 100} stands for x = -100 on both.
TEST(IsectSolver, NewtonFromTheCachedStartReachesEachCrossing) {
    SegmentAndParabola s;
    IsectSolver solver;
    IsectSolverSetup(s.plot, s.seg, &solver);
    EXPECT_EQ(solver.iterationLimit, 50);
    EXPECT_EQ(solver.tolerance, 1e-10);
    for (int n : {0, 1}) {
        double t[2];
        // Returns the index actually used, or -1 when there is no crossing or the refinement
        // fails.
        ASSERT_EQ(IsectSolveNth(n, &solver, t), n);
        GeomPoint p;
        ASSERT_TRUE(IsectPointOnBoth(t, &solver, &p));
        EXPECT_NEAR(p.x, n ? 100 : -100, 1e-10);
        EXPECT_NEAR(p.y, 0, 1e-10);
    }
    // From a start well away from the crossing (several chords off).
    double t[2] = {0.3, 95.5};
    // The start is x = -120 on the segment and x = -104.5 on the polyline, so the two points
    // differ and real Newton steps are needed.
    ASSERT_TRUE(IsectRefine(t, &solver));
    GeomPoint p;
    ASSERT_TRUE(IsectPointOnBoth(t, &solver, &p));
    EXPECT_NEAR(p.x, -100, 1e-10);
    EXPECT_NEAR(p.y, 0, 1e-10);
}

// At {0.5, 1.5} both curves are at (0, 0), so the gap is already zero. The refinement still fails,
// because the directions are parallel and the 2 by 2 system has no unique solution, and the
// parameters are left as they were.
TEST(IsectSolver, TangentContactFails) {
    SegmentAndParabola s;
    s.fake.Polyline(s.plot, {{-50, 5}, {-10, 0}, {10, 0}, {50, 5}});  // flat along the segment
    IsectSolver solver;
    IsectSolverSetup(s.plot, s.seg, &solver);
    double t[2] = {0.5, 1.5};
    EXPECT_FALSE(IsectRefine(t, &solver));
    EXPECT_EQ(t[0], 0.5);
    EXPECT_EQ(t[1], 1.5);
}

TEST(IsectSolver, NanDerivativeFails) {
    SegmentAndParabola s;
    s.fake.NanDerivative(s.plot);
    IsectSolver solver;
    IsectSolverSetup(s.plot, s.seg, &solver);
    double t[2] = {1.0 / 3, 100.2};
    EXPECT_FALSE(IsectRefine(t, &solver));
    double u[2];
    // A cached crossing exists, but its refinement fails, and the caller sees that as -1 and not
    // as an unrefined point.
    EXPECT_EQ(IsectSolveNth(0, &solver, u), -1);
}

// A curve that never comes nearer: the point (t, 1) with a derivative that points almost along
// x, so each step moves tB far and the gap stays 1.
int driftEvaluations = 0;
bool driftEvaluate(GObj*, double t, GeomPoint* p, GeomPoint* d) {
    // Counted here because one evaluation of this curve is made per step, which lets the test read
    // off the number of steps.
    driftEvaluations++;
    *p = {std::fmod(t, 100.0), 1};
    *d = {1, 1e-3};
    return true;
}
constexpr IsectCurveOps kDrift = {.prepare = nullptr,
                                  .release = nullptr,
                                  .evaluate = driftEvaluate,
                                  .intersectSegment = nullptr,
                                  .enumeratePieces = nullptr,
                                  .mapPieceParameter = nullptr};

TEST(IsectSolver, FiftyStepsWithoutConvergenceFail) {
    SegmentAndParabola s;
    s.fake.Record(s.plot, &kDrift);
    // A line accepts any parameter, so a large step cannot fail by leaving the domain and the step
    // limit is what ends the loop.
    GObj* line = Build(kRowLine, {FreePoint(-300, 0), FreePoint(300, 0)});
    IsectSolver solver;
    IsectSolverSetup(s.plot, line, &solver);
    driftEvaluations = 0;
    double t[2] = {0.5, 0};
    EXPECT_FALSE(IsectRefine(t, &solver));
    EXPECT_EQ(driftEvaluations, 50);
}

// Four cases put the largest element in each position in turn, with the solution {1, 2}
// throughout. A pivot in the right column means the unknowns are solved in swapped order and have
// to be put back. In the case with rows (2, 4) and (1, 2), the element left after elimination is 2
// - (2 / 4) * 4 = 0 when taken in its own column order, so there is no unique solution.
TEST(IsectSolver, Solve2x2PivotsOnTheLargestElement) {
    struct Case {
        const char* name;
        double m[2][2];
        double rhs[2];
        bool ok;
        double x[2];
    };
    const Case cases[] = {
        {"pivot top left", {{4, 1}, {2, 3}}, {6, 8}, true, {1, 2}},
        {"pivot top right", {{1, 4}, {3, 2}}, {9, 7}, true, {1, 2}},
        {"pivot bottom left", {{1, 3}, {5, 2}}, {7, 9}, true, {1, 2}},
        {"pivot bottom right", {{2, 1}, {-1, 6}}, {4, 11}, true, {1, 2}},
        {"all zero", {{0, 0}, {0, 0}}, {1, 1}, false, {}},
        {"zero remaining element", {{2, 4}, {1, 2}}, {1, 1}, false, {}},
        {"NaN element", {{NAN, 1}, {1, 1}}, {1, 1}, false, {}},
        {"infinite element", {{INFINITY, 1}, {1, 1}}, {1, 1}, false, {}},
        {"NaN right side", {{1, 0}, {0, 1}}, {NAN, 1}, false, {}},
        {"overflowing solution", {{1e-300, 0}, {0, 1e-300}}, {1e300, 1}, false, {}},
    };
    for (const Case& c : cases) {
        double x[2] = {-7, -7};
        EXPECT_EQ(IsectSolve2x2(c.m, c.rhs, x), c.ok) << c.name;
        if (c.ok) {
            EXPECT_NEAR(x[0], c.x[0], 1e-12) << c.name;
            EXPECT_NEAR(x[1], c.x[1], 1e-12) << c.name;
        } else {
            EXPECT_EQ(x[0], -7) << c.name;  // untouched on failure
        }
    }
}

// The mode tells how long a curve's prepared state may be kept. Mode 0 has nothing to release.
// Mode 1 prepares once and releases once. Mode 2 is for a curve that depends on the other one: it
// is prepared once at the start, and released as many times as it is evaluated.
TEST(IsectSolver, SetupModesGovernPrepareAndRelease) {
    struct Case {
        const char* name;
        bool withRelease;
        bool firstIsParent;
        int mode;
    };
    const Case cases[] = {
        {"no release", false, false, 0},
        {"unrelated", true, false, 1},
        {"depends on the first", true, true, 2},
    };
    for (const Case& c : cases) {
        SegmentAndParabola s;
        CountingCompute compute;
        compute.ScriptAll(
            [](GObj* o, const ObjRef* p, int) { ConstraintTable[o->constraint].compute(o, p); });
        // A curve made after its parent, so that the sketch stays in dependency order.
        GObj* dummy = FreePoint(0, 0);
        GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
        ASSERT_EQ(GObjSetParents(plot, gobjtest::Parents({c.firstIsParent ? s.seg : dummy})), 1);
        // The construction is undefined when the bounds of the two curves miss each other, so the
        // uncomputed plot needs bounds that overlap the segment's.
        plot->bounds = {-200, -100, 200, 300};
        plot->defined = 1;
        s.fake.Polyline(plot, Parabola(), c.withRelease);
        IsectSolver solver;
        IsectSolverSetup(plot, s.seg, &solver);
        // Index 0 is the segment, whose record has no release, so its mode is 0 in every case.
        EXPECT_EQ(solver.curve[0].mode, 0) << c.name;
        EXPECT_EQ(solver.curve[1].mode, c.mode) << c.name;
        // Setup above may have touched the counters, and the figures below must cover one compute
        // of the construction alone.
        s.fake.ClearCounts();
        GObj* meet = CurveMeet(s.seg, plot, 1);
        ASSERT_EQ(meet->defined, 1) << c.name;
        EXPECT_NEAR(Pos(meet).x, 100, 1e-10) << c.name;
        const int evaluates = s.fake.Evaluates(plot);
        EXPECT_GE(evaluates, 2) << c.name;  // a step and the final check at least
        EXPECT_EQ(s.fake.Prepares(plot), c.mode ? 1 : 0) << c.name;
        EXPECT_EQ(s.fake.Releases(plot), c.mode == 2 ? evaluates : c.mode) << c.name;
    }
}

// --- CurveCurve ---

// The segment from (-300, 0) to (300, 0) and a plot of construction 86 whose curve is the fake
// parabola; every compute is the construction's own except the plot's, which the script gives.
struct Figure {
    ScopedSketch sketch;
    CountingCompute compute;
    FakeCurveGuard fake;
    GObj* p;
    GObj* q;
    GObj* seg;
    GObj* cs;
    GObj* plot;
    // The plot's compute script reads this member through the captured this, so a test can change
    // it and then update from the plot. For the same reason a Figure must stay where it was built:
    // a copy would leave the script reading the old object.
    Rect16 plotBounds = {-200, -100, 200, 300};
    Figure() {
        // Installed before the objects are built, so that their first computes already pass
        // through it to the construction's own function.
        compute.ScriptAll([](GObj* o, const ObjRef* parents, int) {
            ConstraintTable[o->constraint].compute(o, parents);
        });
        p = FreePoint(-300, 0);
        q = FreePoint(300, 0);
        seg = Build(kRowSegment, {p, q});
        cs = CoordSys(0, 0, 10, 10);
        plot = MakePlot(0, Parabola());
    }
    GObj* MakePlot(int form, std::vector<GeomPoint> pts) {
        GObj* pl = Plot(Function(form), cs);
        compute.Script(pl, [this](GObj* o, const ObjRef*, int) {
            o->defined = 1;
            o->bounds = plotBounds;
        });
        // The polyline is in place before the recompute, so anything depending on the plot finds a
        // curve to work with, and the recompute sets defined and the bounds.
        fake.Polyline(pl, std::move(pts));
        GObjRecompute(pl, nullptr, 0);
        return pl;
    }
    void MoveSegment(double x0, double y0, double x1, double y1) {
        // The ends are moved one after the other, so the segment passes through a position with
        // just one end in its new place.
        Move(p, x0, y0);
        Move(q, x1, y1);
    }
};

// There are two crossings, so the valid indices are 0 and 1: an N of 5 is taken as 1 and -3 as 0,
// rather than making the point undefined.
TEST(CurveCurve, TheNthIntersectionClampedToTheSortedResults) {
    Figure f;
    struct Case {
        int32_t n;
        double x;
    };
    const Case cases[] = {{0, -100}, {1, 100}, {5, 100}, {-3, -100}};
    for (const Case& c : cases) {
        GObj* meet = CurveMeet(f.seg, f.plot, c.n);
        ASSERT_EQ(meet->defined, 1) << c.n;
        EXPECT_NEAR(Pos(meet).x, c.x, 1e-10) << c.n;
        EXPECT_NEAR(Pos(meet).y, 0, 1e-10) << c.n;
        EXPECT_EQ(meet->bounds.left, int(c.x)) << c.n;
    }
    // No crossing while the bounds still meet: undefined, and back again.
    GObj* meet = CurveMeet(f.seg, f.plot, 0);
    // At x = -50 and 50 the parabola is at y = -75, and between them it is lower still, so a
    // segment at y = 50 lies above it while inside its bounds.
    f.MoveSegment(-50, 50, 50, 50);
    EXPECT_EQ(meet->defined, 0);
    f.MoveSegment(-300, 0, 300, 0);
    EXPECT_EQ(meet->defined, 1);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(CurveCurve, UndefinedWhenBoundsMissOrPlotsDoNotQualify) {
    Figure f;
    GObj* meet = CurveMeet(f.seg, f.plot, 0);
    ASSERT_EQ(meet->defined, 1);
    // The curve still crosses, but its bounds lie elsewhere.
    f.plotBounds = {1000, 1000, 1100, 1100};
    // The new bounds take effect when the plot's script runs again, so the update starts at the
    // plot and carries on to the intersection point.
    GObjUpdateFrom(f.plot);
    EXPECT_EQ(meet->defined, 0);
    f.plotBounds = {-200, -100, 200, 300};
    GObjUpdateFrom(f.plot);
    EXPECT_EQ(meet->defined, 1);

    // A plot first: only with a compatible plot second; its crossings come from the sampled
    // intersection.
    f.fake.Sampled([](IsectFillContext* ctx, GObj*, GObj*) {
        // Piece 0 at 200 / 600 is x = -100 on the line from -300 to 300, and piece 100 at 0 is x =
        // -100 on the parabola, so both parameters name the same point and the refinement can
        // confirm it.
        IsectAppendResult({-100, 0}, 0, 200.0 / 600, 100, ctx, 0);
    });
    GObj* line = f.MakePlot(0, {{-300, 0}, {300, 0}});
    GObj* compatible = CurveMeet(line, f.plot, 0);
    ASSERT_EQ(compatible->defined, 1);
    EXPECT_NEAR(Pos(compatible).x, -100, 1e-10);
    GObj* polar = f.MakePlot(2, {{-300, 0}, {300, 0}});
    // A plot of form 2 does not qualify with one of form 0, so the result is undefined even though
    // the sampled intersection would offer a crossing.
    EXPECT_EQ(CurveMeet(polar, f.plot, 0)->defined, 0);
}

// A curve whose chords cross the segment (0, 0)-(10, 0) at x = 9 while its live curve is the
// line x = 11: the refinement leaves the segment's domain.
bool offsetEvaluate(GObj*, double t, GeomPoint* p, GeomPoint* d) {
    *p = {11, t - 1};
    *d = {0, 1};
    // Success for every parameter, so this curve has no domain to leave and a failure has to come
    // from the segment.
    return true;
}
// A single chord at x = 9 from y = -1 to y = 1, which the segment along y = 0 meets at fraction
// 0.5.
void offsetPieces(IsectFillContext* ctx, IsectPieceFn piece, GObj*) {
    piece(ctx, {9, -1}, {9, 1}, 0);
}
double offsetMap(GObj*, int32_t i, double s) {
    // Fraction 0.5 maps to parameter 1, where the live curve is at y = 0. The start is therefore
    // right in y, and what remains is the gap in x from 9 to 11.
    return i + 2 * s;
}
constexpr IsectCurveOps kOffset = {.prepare = nullptr,
                                   .release = nullptr,
                                   .evaluate = offsetEvaluate,
                                   .intersectSegment = nullptr,
                                   .enumeratePieces = offsetPieces,
                                   .mapPieceParameter = offsetMap};

// The cached count is 1 in the first part, yet the point is undefined: refining from x = 9 leads
// to x = 11, which is parameter 1.1 on a segment of length 10. On a segment of length 20 the same
// point has parameter 0.55 and is accepted.
TEST(CurveCurve, UndefinedWhenRefinementLeavesADomain) {
    Figure f;
    f.MoveSegment(0, 0, 10, 0);
    f.fake.Record(f.plot, &kOffset);
    EXPECT_EQ(IsectCountResults(f.seg, f.plot), 1);
    EXPECT_EQ(CurveMeet(f.seg, f.plot, 0)->defined, 0);
    f.MoveSegment(0, 0, 20, 0);
    GObj* meet = CurveMeet(f.seg, f.plot, 0);
    ASSERT_EQ(meet->defined, 1);
    EXPECT_NEAR(Pos(meet).x, 11, 1e-10);
}

// Each object keeps its N even while fewer crossings exist. When one is left, both take it through
// clamping, and when the second returns they part again, so the clamped index must not be written
// back.
TEST(CurveCurve, EachObjectKeepsItsRankWhileTheSegmentMoves) {
    Figure f;
    GObj* first = CurveMeet(f.seg, f.plot, 0);
    GObj* second = CurveMeet(f.seg, f.plot, 1);
    struct Step {
        double x0, y0, x1, y1;
        double firstX, secondX;  // NAN: undefined
        double y;
    };
    // y = 20 meets the chord from x = 109 (y 18.81) to 110 (y 21).
    const double r = 109 + 1.19 / 2.19;
    const Step steps[] = {
        {-300, 20, 300, 20, -r, r, 20},
        {0, 0, 300, 0, 100, 100, 0},  // one crossing left: both take it
        {-300, 0, 0, 0, -100, -100, 0},
        {-300, 0, 300, 0, -100, 100, 0},
    };
    for (const Step& s : steps) {
        // The steps run on the same objects in sequence, so their order matters: the last one
        // checks recovery from the two single-crossing positions before it.
        f.MoveSegment(s.x0, s.y0, s.x1, s.y1);
        ASSERT_EQ(first->defined, 1) << s.x0;
        ASSERT_EQ(second->defined, 1) << s.x0;
        EXPECT_NEAR(Pos(first).x, s.firstX, 1e-9) << s.x0;
        EXPECT_NEAR(Pos(second).x, s.secondX, 1e-9) << s.x0;
        EXPECT_NEAR(Pos(first).y, s.y, 1e-9) << s.x0;
    }
}

// On success the path comes first and the plot or locus second, which is the order a fill needs.
// Two plots stay in the given order and need the same coordinate system and equal forms, with 0
// and 1 passing here and 2 refused. A curve paired with itself and two paths without a sampled
// curve are refused.
TEST(CurveCurve, OrderPairQualifiesPathsWithPlotsAndLoci) {
    Figure f;
    GObj* other = CoordSys(50, 50, 10, 10);
    GObj* circle = Circle(0, 0, 10);
    GObj* arc = Arc3({10, 0}, {0, -10}, {-10, 0});
    GObj* locus = gobjtest::FreeOfClass(6, kGenusPointLocus);
    GObj* plot0 = f.plot;
    GObj* plot0b = f.MakePlot(0, Parabola());
    GObj* plotElsewhere = Plot(Function(0), other);
    GObj* plot2 = f.MakePlot(2, Parabola());
    GObj* plot2b = f.MakePlot(2, Parabola());
    GObj* plot1 = f.MakePlot(1, Parabola());
    GObj* plot1b = f.MakePlot(1, Parabola());
    struct Case {
        const char* name;
        GObj* a;
        GObj* b;
        bool ok;
        bool swapped;
    };
    const Case cases[] = {
        {"plot given first is swapped", plot0, f.seg, true, true},
        {"segment and plot", f.seg, plot0, true, false},
        {"circle and locus", circle, locus, true, false},
        {"locus and arc", locus, arc, true, true},
        {"arc and plot", arc, plot0, true, false},
        {"plots in different systems", plot0, plotElsewhere, false, false},
        {"forms 0 and 2", plot0, plot2, false, false},
        {"forms 2 and 2", plot2, plot2b, false, false},
        {"forms 1 and 1", plot1, plot1b, true, false},
        {"forms 0 and 0", plot0, plot0b, true, false},
        {"plot with itself", plot0, plot0, false, false},
        {"segment with itself", f.seg, f.seg, false, false},
        {"two paths without a plot", f.seg, circle, false, false},
    };
    for (const Case& c : cases) {
        // Working copies, because IsectOrderPair swaps through the pointers it is given and the
        // originals are needed for the comparison.
        GObj* a = c.a;
        GObj* b = c.b;
        EXPECT_EQ(IsectOrderPair(&a, &b), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(a, c.swapped ? c.b : c.a) << c.name;
            EXPECT_EQ(b, c.swapped ? c.a : c.b) << c.name;
        }
    }
}

// These questions are answered from the cached crossings. The nearest one to the query is chosen:
// from (90, 5) the crossing at 100 is about 11 away and the one at -100 about 190, so index 1 is
// taken.
TEST(CurveCurve, CachedQuestionsOfTheTools) {
    Figure f;
    struct Case {
        GeomPoint q;
        double x;
        int index;
    };
    const Case cases[] = {
        {{0, 0}, -100, 0},  // a tie: the lower index
        {{90, 5}, 100, 1},
        {{-1000, 3}, -100, 0},
    };
    for (const Case& c : cases) {
        GeomPoint out = {0, 0};
        ASSERT_TRUE(IsectCachedPoint(f.seg, f.plot, c.q, &out));
        // An exact comparison, since this is the stored crossing at a sample point with no Newton
        // step applied.
        EXPECT_EQ(out.x, c.x);
        ArenaList values = 0;
        ASSERT_EQ(IsectNewPairHandle(&values, f.seg, f.plot, c.q), 1);
        ASSERT_EQ(ArenaCountOf(values), 1);
        // The new list holds one item, the index that a construction on this pair would be given
        // as its N. The caller owns the list and frees it.
        EXPECT_EQ(int32_t(ArenaItemAt(values, 0)), c.index);
        ArenaFree(&values);
    }
    EXPECT_EQ(IsectCountResults(f.seg, f.plot), 2);
    // No intersection: no cached point, and a new object would take index 0.
    GObj* far = Segment(-50, 50, 50, 50);
    GeomPoint out;
    EXPECT_FALSE(IsectCachedPoint(far, f.plot, {0, 50}, &out));
    EXPECT_EQ(IsectCountResults(far, f.plot), 0);
    ArenaList values = 0;
    // Success is still 1 here, so an empty result cannot be told from a real index 0 by this call;
    // IsectCountResults makes that difference.
    ASSERT_EQ(IsectNewPairHandle(&values, far, f.plot, {0, 50}), 1);
    EXPECT_EQ(ArenaItemAt(values, 0), 0u);
    ArenaFree(&values);
    // The cache entry cannot be made: count -1, no point, nothing left behind.
    GObj* fresh = Segment(-300, 10, 300, 10);
    {
        FailingAllocator failing;
        RawAllocatorGuard guard(failing.Record());
        // Requests above 1000 bytes fail while the smaller ones for the entry and its nodes
        // succeed, so those have to be given back. The segment is new because a pair that is
        // already cached would need no allocation.
        failing.FailAbove(1000);  // the block
        // The count -1 means that the cache could not answer, as opposed to 0, which means that
        // the curves do not cross.
        EXPECT_EQ(IsectCountResults(fresh, f.plot), -1);
        EXPECT_FALSE(IsectCachedPoint(fresh, f.plot, {0, 0}, &out));
        EXPECT_EQ(failing.liveBlocks(), 0u);
    }
    EXPECT_EQ(fresh->tupleCache, nullptr);
    // With the normal allocator back, the same pair is filled as usual, so a failed attempt is not
    // remembered.
    EXPECT_EQ(IsectCountResults(fresh, f.plot), 2);
}

}  // namespace
