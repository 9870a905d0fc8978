// Cost of the polygon curve operations that points on a polygon, loci and intersections call:
// the point at a parameter (op 0) and the nearest point (op 3), with the length cache fresh and
// refreshed before every call, against a bare loop doing the same arithmetic on a plain array.
// Prints the ratio kernel / bare of each after the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "geometry/curve.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

constexpr int kRowPolygon = 8;
constexpr int kCalls = 256;  // parameters or query points per iteration

// Even vertices lie 500 from the centre (1000, 1000) and odd ones 300. With n = 10, vertex 0 is
// (1500, 1000) and vertex 1 about (1242.7, 1176.3). The kernel polygon and the bare arrays both
// take their vertices from here, so they have the same shape.
GeomPoint vertexOf(int i, int n) {
    // A star-shaped outline, so edges differ in length.
    const double a = 6.283185307179586 * i / n;
    const double r = i % 2 ? 300 : 500;
    return {1000 + r * std::cos(a), 1000 + r * std::sin(a)};
}

// Holds one polygon at a time in a sketch of its own. Runs with the same vertex count in a row
// reuse it; another count replaces the whole sketch.
struct Fixture {
    int n = 0;
    SketchRecord* sketch = nullptr;
    GObj* polygon = nullptr;

    // Clears the fields too, so a second call does nothing and a later Build starts afresh.
    void Release() {
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
        polygon = nullptr;
        n = 0;
    }

    // Called outside the timed loops. Any failure aborts, so a run that gets past it has a defined
    // polygon.
    void Build(int count) {
        if (sketch && n == count) return;
        Release();
        n = count;
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        ArenaList parents = 0;
        for (int i = 0; i < count; i++) {
            GObjTemplate templ = {};
            templ.objClass = 1;
            templ.genus = 4;
            templ.layerKey = kGObjLayerKeyUnplaced;
            templ.opacity = 1.0f;
            uint16_t status = 0;
            GObj* p = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
            if (!p || !GObjListAppend(&parents, p)) std::abort();
            const GeomPoint v = vertexOf(i, count);
            // The points are created without parents and get their positions here. This has to
            // come before the polygon is recomputed, as its shape depends on them.
            PointObjSetValue(p, v.x, v.y, 1, nullptr, 0);
        }
        uint16_t status = 0;
        // The parent list is in vertex order, so edge i runs from point i to point i + 1, as in
        // Bare.
        polygon = GObjCreate(kRowPolygon, 0, parents, nullptr, 0, 1, 0, &status);
        if (!polygon) std::abort();
        GObjRecompute(polygon, nullptr, 0);
        if (!polygon->defined) std::abort();
    }
};

Fixture fixture;

// The bare counterpart: vertices and cumulative fractions in plain arrays.
struct Bare {
    std::vector<GeomPoint> v;
    // cumulative[i] is the share of the perimeter used up at the end of edge i. A square gives
    // 0.25, 0.5, 0.75 and 1.
    std::vector<double> length, cumulative;

    explicit Bare(int n) : v(size_t(n)), length(size_t(n)), cumulative(size_t(n)) {
        // The vertices must be in place before Refresh, which derives both length arrays from
        // them.
        for (int i = 0; i < n; i++) v[size_t(i)] = vertexOf(i, n);
        Refresh();
    }
    // Takes two passes, because the fractions need the whole perimeter before the first of them
    // can be written.
    void Refresh() {
        const size_t n = v.size();
        double sum = 0;
        for (size_t i = 0; i < n; i++) {
            // The modulo joins the last vertex to the first and so closes the outline.
            const GeomPoint a = v[i], b = v[(i + 1) % n];
            length[i] = std::hypot(b.x - a.x, b.y - a.y);
            sum += length[i];
        }
        double run = 0;
        for (size_t i = 0; i < n; i++) {
            run += length[i];
            cumulative[i] = run / sum;
        }
    }
    // Finds by bisection the first edge whose cumulative fraction reaches t, then interpolates
    // along it. For t = 0.6 on a square the search ends at edge 2, which covers 0.5 to 0.75, so s
    // = 0.1 / 0.25 = 0.4 and the point lies 40% along that edge.
    GeomPoint PointAt(double t) const {
        // The search range ends at the last edge, so a t slightly above the final fraction, which
        // rounding can leave just under 1, still picks a real edge.
        size_t lo = 0, hi = v.size() - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (cumulative[mid] >= t)
                hi = mid;
            else
                lo = mid + 1;
        }
        const double b = lo ? cumulative[lo - 1] : 0, c = cumulative[lo];
        // Needs an edge of nonzero length, which the outline from vertexOf provides.
        const double s = (t - b) / (c - b);
        const GeomPoint p = v[lo], q = v[(lo + 1) % v.size()];
        return {p.x + s * (q.x - p.x), p.y + s * (q.y - p.y)};
    }
    // Projects the query point on each edge in turn and keeps the closest foot. It compares
    // squared distances, which saves the square root, and on a tie the earlier edge wins. The
    // length arrays are not read.
    GeomPoint Nearest(GeomPoint q) const {
        double best = 1e300;
        GeomPoint out = v[0];
        for (size_t i = 0; i < v.size(); i++) {
            const GeomPoint a = v[i], b = v[(i + 1) % v.size()];
            const double dx = b.x - a.x, dy = b.y - a.y;
            // The position of the foot along the edge, as a fraction. For the edge (0,0) to (10,0)
            // and the point (3,4) it is 30/100 = 0.3, so the foot is (3,0). The clamp below turns
            // values outside 0 to 1 into the nearer end point.
            double s = ((q.x - a.x) * dx + (q.y - a.y) * dy) / (dx * dx + dy * dy);
            s = s < 0 ? 0 : s > 1 ? 1 : s;
            const GeomPoint f = {a.x + s * dx, a.y + s * dy};
            const double d = (f.x - q.x) * (f.x - q.x) + (f.y - q.y) * (f.y - q.y);
            if (d < best) {
                best = d;
                out = f;
            }
        }
        return out;
    }
};

// Scatters the query points around the polygon's centre. Different steps for the two angles keep
// them off a single ellipse. They depend on i alone, so kernel and bare loop answer the same
// queries; i = 0 gives (1700, 1000), outside the outline.
GeomPoint queryPoint(int i) {
    return {1000 + 700 * std::cos(i * 0.37), 1000 + 650 * std::sin(i * 0.53)};
}

// The rate is multiplied by the iterations and then inverted, which gives seconds per call. This
// holds only if each iteration makes exactly kCalls calls, as the four loops below do.
void SetPerCall(benchmark::State& state) {
    state.counters["per_call"] = benchmark::Counter(
        kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The parameters are the midpoints of 256 equal steps, from about 0.002 to 0.998, so neither end
// of the range is hit. Summing the results gives the optimiser a reason to keep them.
void KernelPointAt(benchmark::State& state, int n, bool refresh) {
    fixture.Build(n);
    GObj* poly = fixture.polygon;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; i++) {
            if (refresh) poly->recomputeCount++;  // the change counter moves: the cache is stale
            GeomPoint p;
            int defined;
            PolygonCurvePointAt(poly, (i + 0.5) / kCalls, &p, &defined);
            sum += p.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetPerCall(state);
}

void BarePointAt(benchmark::State& state, int n, bool refresh) {
    // Built before the loop, so with refresh off only the lookups are timed.
    Bare bare(n);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; i++) {
            if (refresh) bare.Refresh();
            sum += bare.PointAt((i + 0.5) / kCalls).x;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetPerCall(state);
}

void KernelNearest(benchmark::State& state, int n, bool refresh) {
    fixture.Build(n);
    GObj* poly = fixture.polygon;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; i++) {
            // Makes the length cache stale before the call, as in KernelPointAt.
            if (refresh) poly->recomputeCount++;
            GeomPoint p;
            double t;
            PolygonCurveNearestPoint(poly, queryPoint(i), &p, &t, nullptr);
            sum += p.x + t;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetPerCall(state);
}

void BareNearest(benchmark::State& state, int n, bool refresh) {
    Bare bare(n);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kCalls; i++) {
            // Nearest does not use the lengths, so here the refresh is purely added cost, set
            // against the kernel call with a stale cache.
            if (refresh) bare.Refresh();
            sum += bare.Nearest(queryPoint(i)).x;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetPerCall(state);
}

// Builds the key both for registering a run and for finding its result, so the two cannot drift
// apart. An example is "polygon/op0/cached/kernel/10".
std::string Name(const char* op, const char* kind, bool refresh, int n) {
    return std::string("polygon/") + op + (refresh ? "/refresh/" : "/cached/") + kind + "/" +
           std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int sizes[] = {10, 100, 1000};
    const char* ops[] = {"op0", "op3"};
    using Fn = void (*)(benchmark::State&, int, bool);
    // Both tables are indexed like ops: entry 0 is the point at a parameter, entry 1 the nearest
    // point.
    const Fn kernelFns[] = {KernelPointAt, KernelNearest};
    const Fn bareFns[] = {BarePointAt, BareNearest};
    for (int op = 0; op < 2; op++) {
        for (bool refresh : {false, true}) {
            for (int n : sizes) {
                const Fn k = kernelFns[op], b = bareFns[op];
                // The lambdas capture by value, because they run long after these loop variables
                // are gone.
                benchmark::RegisterBenchmark(
                    Name(ops[op], "kernel", refresh, n).c_str(),
                    [k, n, refresh](benchmark::State& s) { k(s, n, refresh); });
                benchmark::RegisterBenchmark(
                    Name(ops[op], "bare", refresh, n).c_str(),
                    [b, n, refresh](benchmark::State& s) { b(s, n, refresh); });
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter("per_call");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fixture.Release();
    SketchSetCurrent(nullptr, nullptr);

    std::printf("\nPolygon curve operations, per call:\n");
    std::printf("%-4s %-8s %6s %14s %14s %8s\n", "op", "cache", "N", "kernel ns", "bare ns",
                "ratio");
    for (int op = 0; op < 2; op++) {
        for (bool refresh : {false, true}) {
            for (int n : sizes) {
                auto k = reporter.kept.find(Name(ops[op], "kernel", refresh, n));
                auto b = reporter.kept.find(Name(ops[op], "bare", refresh, n));
                // A filter may have left out either half of a pair, and then the row is skipped.
                if (k == reporter.kept.end() || b == reporter.kept.end()) continue;
                // The kept values are in seconds and are scaled to nanoseconds. A kernel call of
                // 120 ns against 80 ns bare prints the ratio 1.50; a bare time of zero prints 0.
                std::printf("%-4s %-8s %6d %14.1f %14.1f %8.2f\n", ops[op],
                            refresh ? "refresh" : "cached", n, k->second * 1e9, b->second * 1e9,
                            b->second > 0 ? k->second / b->second : 0.0);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
