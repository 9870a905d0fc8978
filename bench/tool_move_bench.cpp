// Cost of one pointer move of a construction gesture in tracking state 7: the segment tool with
// its first point placed, the pointer moving over empty space beside N free points spread over
// 1600 x 1200 pixels (so every move hit-tests the whole point layer, moves the tentative point and
// recomputes the tentative segment). Beside it, TrackHitTest alone at the same places and a bare
// loop over the same bounds in a plain array. Prints the ratios after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/scattered_points.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tools/hittest.h"
#include "tools/toolbox.h"
#include "tools/tooluse.h"
#include "tools/track.h"

namespace {

// Two places in empty space, 10 pixels apart, beyond the points' spread.
constexpr Point16 kPlaces[2] = {{1700, 1300}, {1710, 1305}};
constexpr Point16 kFirstClick = {1650, 1250};

struct Fixture {
    int n = 0;
    DocRecord* doc = nullptr;
    SketchRecord* sketch = nullptr;
    std::vector<Rect16> bounds;  // the point layer's bounds in walk order

    void Release() {
        if (ActivityWord) ToolUseEnd(1, 1, 0);
        if (sketch) SketchSetCurrent(nullptr, nullptr);
        if (doc) DocFree(doc);
        doc = nullptr;
        sketch = nullptr;
        bounds.clear();
        n = 0;
    }

    void Build(int count) {
        if (sketch && n == count) return;
        Release();
        n = count;
        KernelReservesAlloc();
        if (DocCreate(&doc, nullptr) != 0) std::abort();
        DocAddNewSketch(kDocPages, doc, &sketch, nullptr, 0);
        if (!sketch) std::abort();
        SketchSetCurrent(sketch, nullptr);
        SketchActivateFront();
        sketch->window = {0, 0, 1800, 1400};
        bounds = benchpoints::Scatter(count);
        // The segment tool with its first point placed: state 7, phase 2.
        if (ToolActivate(6) != 1) std::abort();
        ToolUseConstruct(kFirstClick, 0);
        if (ToolUseClick(kFirstClick, 0, 0) != 1) std::abort();
        ToolUseConstruct(kPlaces[1], 0);
    }
};

Fixture fixture;

void SetPerCall(benchmark::State& state) {
    state.counters["per_call"] = benchmark::Counter(
        1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Move(benchmark::State& state, int n) {
    fixture.Build(n);
    int i = 0;
    for (auto _ : state) ToolUseConstruct(kPlaces[i++ & 1], 0);
    SetPerCall(state);
}

void Hit(benchmark::State& state, int n) {
    fixture.Build(n);
    int i = 0;
    for (auto _ : state) {
        TrackHitArgs args = {kPlaces[i++ & 1], nullptr, 1, nullptr};
        benchmark::DoNotOptimize(TrackHitTest(&args, nullptr));
    }
    SetPerCall(state);
}

// The same bounds test over a plain array, in the same order, stopping at the first overlap.
void Bare(benchmark::State& state, int n) {
    fixture.Build(n);
    const std::vector<Rect16> bounds = fixture.bounds;
    const int d = TrackPickRadius() + 2;
    int i = 0;
    for (auto _ : state) {
        const Point16 at = kPlaces[i++ & 1];
        const Rect16 box = {int16_t(at.x - d), int16_t(at.y - d), int16_t(at.x + d),
                            int16_t(at.y + d)};
        int found = -1;
        for (size_t k = 0; k < bounds.size(); ++k) {
            if (Rect16Overlap(&bounds[k], &box)) {
                found = int(k);
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    SetPerCall(state);
}

std::string Name(const char* kind, int n) {
    return std::string("toolmove/") + kind + "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int sizes[] = {1000, 10000};
    for (int n : sizes) {
        benchmark::RegisterBenchmark(Name("move", n).c_str(),
                                     [n](benchmark::State& s) { Move(s, n); });
        benchmark::RegisterBenchmark(Name("hit", n).c_str(),
                                     [n](benchmark::State& s) { Hit(s, n); });
        benchmark::RegisterBenchmark(Name("bare", n).c_str(),
                                     [n](benchmark::State& s) { Bare(s, n); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter("per_call");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fixture.Release();

    std::printf("\nOne pointer move in state 7 (segment tool, first point placed), per call:\n");
    std::printf("%7s %12s %12s %12s %10s %10s\n", "N", "move ns", "hit ns", "bare ns", "move/bare",
                "hit/bare");
    for (int n : sizes) {
        auto m = reporter.kept.find(Name("move", n));
        auto h = reporter.kept.find(Name("hit", n));
        auto b = reporter.kept.find(Name("bare", n));
        if (m == reporter.kept.end() || h == reporter.kept.end() || b == reporter.kept.end())
            continue;
        const double bare = b->second > 0 ? b->second : 1e-300;
        std::printf("%7d %12.1f %12.1f %12.1f %10.2f %10.2f\n", n, m->second * 1e9, h->second * 1e9,
                    b->second * 1e9, m->second / bare, h->second / bare);
    }
    benchmark::Shutdown();
    return 0;
}
