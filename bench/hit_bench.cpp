// Cost of one TrackHitTest over N free points spread over 1600 x 1200 pixels: a miss (a point
// where nothing lies, so every object is filtered by its bounds) and a hit on the object the walk
// reaches last, against a bare loop over the same bounds in a plain array. Prints the ratio
// kernel / bare of each after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/scattered_points.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tools/hittest.h"

namespace {

constexpr Point16 kMissPoint = {-500, -500};

struct Fixture {
    int n = 0;
    SketchRecord* sketch = nullptr;
    std::vector<Rect16> bounds;  // the objects' bounds in walk order
    Point16 hitPoint = {};       // on the object the walk reaches last

    void Release() {
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
        bounds.clear();
        n = 0;
    }

    void Build(int count) {
        if (sketch && n == count) return;
        Release();
        n = count;
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        bounds = benchpoints::Scatter(count);
        GObj* head = sketch->rings[11];
        Rect16Center(&head->bounds, &hitPoint);
    }
};

Fixture fixture;

void SetPerCall(benchmark::State& state) {
    state.counters["per_call"] = benchmark::Counter(
        1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void KernelHit(benchmark::State& state, int n, bool hit) {
    fixture.Build(n);
    const Point16 at = hit ? fixture.hitPoint : kMissPoint;
    for (auto _ : state) {
        TrackHitArgs args = {at, nullptr, 1, nullptr};
        benchmark::DoNotOptimize(TrackHitTest(&args, nullptr));
    }
    SetPerCall(state);
}

// The same bounds test over a plain array, in the same order, stopping at the first overlap.
void BareHit(benchmark::State& state, int n, bool hit) {
    fixture.Build(n);
    const std::vector<Rect16> bounds = fixture.bounds;
    const Point16 at = hit ? fixture.hitPoint : kMissPoint;
    const int d = TrackPickRadius() + 2;
    for (auto _ : state) {
        const Rect16 box = {int16_t(at.x - d), int16_t(at.y - d), int16_t(at.x + d),
                            int16_t(at.y + d)};
        int found = -1;
        for (size_t i = 0; i < bounds.size(); ++i) {
            if (Rect16Overlap(&bounds[i], &box)) {
                found = int(i);
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    SetPerCall(state);
}

std::string Name(const char* kind, bool hit, int n) {
    return std::string("hit/") + (hit ? "hit/" : "miss/") + kind + "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int sizes[] = {1000, 10000, 100000};
    for (bool hit : {false, true}) {
        for (int n : sizes) {
            benchmark::RegisterBenchmark(Name("kernel", hit, n).c_str(),
                                         [n, hit](benchmark::State& s) { KernelHit(s, n, hit); });
            benchmark::RegisterBenchmark(Name("bare", hit, n).c_str(),
                                         [n, hit](benchmark::State& s) { BareHit(s, n, hit); });
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter("per_call");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fixture.Release();
    SketchSetCurrent(nullptr, nullptr);

    std::printf("\nTrackHitTest, per call:\n");
    std::printf("%-5s %7s %14s %14s %8s\n", "case", "N", "kernel ns", "bare ns", "ratio");
    for (bool hit : {false, true}) {
        for (int n : sizes) {
            auto k = reporter.kept.find(Name("kernel", hit, n));
            auto b = reporter.kept.find(Name("bare", hit, n));
            if (k == reporter.kept.end() || b == reporter.kept.end()) continue;
            std::printf("%-5s %7d %14.1f %14.1f %8.2f\n", hit ? "hit" : "miss", n, k->second * 1e9,
                        b->second * 1e9, b->second > 0 ? k->second / b->second : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
