// Cost of rebuilding iterations: the orbit of a point under a rotation at depths 1,000 and
// 100,000, and the two-map tree of a segment under two dilations at depth 14 (32,766 copies), each
// against a bare loop that computes the same copies with hand-written affine maps into a plain
// array. The ratios and the time per copy are printed after the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_report.h"
#include "bench/sketch_page.h"
#include "calc/iter.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

using benchpage::Fail;
using benchpage::Make;
using benchpage::Point;

constexpr int kRowDilateByRatio = 37;  // dilation by a fixed ratio about a centre
constexpr double kAngle = 0.01;
constexpr double kRatio = 0.5;
constexpr int kTreeDepth = 14;

// Scope guard for one benchmark: it makes a fresh sketch current and raises the sample limit, and
// the destructor puts back both the earlier current sketch and the saved limit, so one run's
// settings do not leak into the next.
struct Sketch {
    SketchRecord* sketch = nullptr;
    SketchRecord* previous = nullptr;
    int savedMax = 0;
    Sketch() {
        savedMax = KernelPrefs.maxIterationSamples;
        // Equals the deepest orbit registered in main; the tree's 32,766 copies also fit under it.
        // A deeper orbit needs this raised too, because Iterate stops the run if the depth comes
        // back changed.
        KernelPrefs.maxIterationSamples = 100000;
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, &previous);
        sketch->window = {0, 0, 800, 600};
    }
    ~Sketch() {
        SketchDestroy(sketch);
        SketchSetCurrent(previous, nullptr);
        KernelPrefs.maxIterationSamples = savedMax;
    }
};

// The mapping holds the n pre-images first, then n images for each map in turn, so n is the size
// divided by maps + 1: two entries with one map give 1, six entries with two maps give 2.
GObj* Iterate(std::vector<GObj*> mapping, int maps, int depth) {
    const int n = int(mapping.size()) / (maps + 1);
    GObj* it = IterSeedImage(maps, n, mapping.data(), nullptr, depth, 0, 0, 0, 0, 0, nullptr,
                             nullptr, nullptr);
    if (!it) Fail("no iteration");
    // A reduced depth would make fewer copies than the bare loop and the "copies" counter assume,
    // and the ratios would mean nothing.
    if (reinterpret_cast<IterObject*>(it)->depth != depth) Fail("the depth was lowered");
    return it;
}

void Orbit(benchmark::State& state) {
    const int depth = int(state.range(0));
    Sketch s;
    GObj* p = Point(400, 100);
    GObj* image = Make(kRowRotation, {p, Point(400, 300)}, {std::sin(kAngle), std::cos(kAngle)});
    GObj* it = Iterate({p, image}, 1, depth);
    for (auto _ : state) GObjRecompute(it, nullptr, 0);
    state.counters["copies"] = depth;
}

void OrbitBare(benchmark::State& state) {
    const int depth = int(state.range(0));
    std::vector<double> copies(size_t(depth) * 2);
    const double s = std::sin(kAngle), c = std::cos(kAngle), cx = 400, cy = 300;
    for (auto _ : state) {
        // Each pass restarts from the pre-image, so all passes compute the same copies.
        double x = 400, y = 100;
        for (int k = 0; k < depth; k++) {
            // The source is the pre-image turned once; each level turns the pre-image again.
            const double dx = x - cx, dy = y - cy;
            x = cx + c * dx - s * dy;
            y = cy + s * dx + c * dy;
            // The second turn goes into the copy but not back into x and y. At k = 0 the pre-image
            // has turned 0.01 rad and the stored copy 0.02; copy k lies at (k + 2) * 0.01.
            const double ex = x - cx, ey = y - cy;
            copies[size_t(k) * 2] = cx + c * ex - s * ey;
            copies[size_t(k) * 2 + 1] = cy + s * ex + c * ey;
        }
        benchmark::DoNotOptimize(copies.data());
    }
    state.counters["copies"] = depth;
}

void Tree(benchmark::State& state) {
    Sketch s;
    GObj* a = Point(100, 100);
    GObj* b = Point(300, 120);
    GObj* c1 = Point(0, 0);
    GObj* c2 = Point(800, 600);
    GObj* a1 = Make(kRowDilateByRatio, {a, c1}, {kRatio});
    GObj* b1 = Make(kRowDilateByRatio, {b, c1}, {kRatio});
    GObj* a2 = Make(kRowDilateByRatio, {a, c2}, {kRatio});
    GObj* b2 = Make(kRowDilateByRatio, {b, c2}, {kRatio});
    Make(kRowSegment, {a, b}, {});
    // Pre-images a and b come first, then their images about c1, then those about c2, in the same
    // a, b order within each group.
    GObj* it = Iterate({a, b, a1, b1, a2, b2}, 2, kTreeDepth);
    for (auto _ : state) GObjRecompute(it, nullptr, 0);
    state.counters["copies"] = double(IterPowerSum(2, kTreeDepth));
}

struct Segment {
    double x0, y0, x1, y1;
};

// Writes both dilations of s in depth-first order, each followed by its own subtree. All calls
// share the index at, and out is never grown, so it must already hold 2 + 4 + ... + 2^14 = 32,766
// segments.
void TreeBareLevel(std::vector<Segment>& out, size_t& at, Segment s, int level) {
    const double centres[2][2] = {{0, 0}, {800, 600}};
    for (const auto& c : centres) {
        // With ratio 0.5, x0 = 100 goes to 50 about the first centre and to 800 + 0.5 * (100 -
        // 800) = 450 about the second.
        const Segment t = {c[0] + kRatio * (s.x0 - c[0]), c[1] + kRatio * (s.y0 - c[1]),
                           c[0] + kRatio * (s.x1 - c[0]), c[1] + kRatio * (s.y1 - c[1])};
        out[at++] = t;
        // Levels run from 0 to 13; segments at level 13 are stored but not expanded.
        if (level + 1 < kTreeDepth) TreeBareLevel(out, at, t, level + 1);
    }
}

void TreeBare(benchmark::State& state) {
    std::vector<Segment> copies(size_t(IterPowerSum(2, kTreeDepth)));
    for (auto _ : state) {
        // Must restart at zero each pass, or the second pass would write beyond the end of copies.
        size_t at = 0;
        TreeBareLevel(copies, at, {100, 100, 300, 120}, 0);
        benchmark::DoNotOptimize(copies.data());
    }
    state.counters["copies"] = double(copies.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("orbit", Orbit)
        ->Arg(1000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("orbit_bare", OrbitBare)
        ->Arg(1000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tree", Tree)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tree_bare", TreeBare)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either run is absent, as when a filter excludes it, or when the bare
    // time is not positive. The factor 1e6 turns milliseconds into nanoseconds: 2 ms over 1,000
    // copies is 2,000 ns each.
    auto ratio = [&](const char* a, const char* b, double copies) {
        const auto x = reporter.kept.find(a), y = reporter.kept.find(b);
        if (x == reporter.kept.end() || y == reporter.kept.end() || y->second <= 0) return;
        // Adjusted real times are in the unit the benchmark reports (milliseconds).
        std::printf("%s / %s: %.1f; %.1f ns per copy through the iteration\n", a, b,
                    x->second / y->second, x->second * 1e6 / copies);
    };
    std::printf("\nRebuilding iterations against hand-written affine maps:\n");
    ratio("orbit/1000", "orbit_bare/1000", 1000);
    ratio("orbit/100000", "orbit_bare/100000", 100000);
    // The tree runs are registered without an argument, so their names carry no "/depth" suffix.
    ratio("tree", "tree_bare", double(IterPowerSum(2, kTreeDepth)));
    return 0;
}
