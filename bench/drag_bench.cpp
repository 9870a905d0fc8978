// Cost of the motion machinery: a free point drives N dependent points (a chain, or a fan of
// children of the point), and one iteration is one drag step on the activity tick: the point is
// restored from its start state and translated, then the recompute chain is walked once. Beside
// it, in the same binary, the same move through GObjUpdateFrom (which finds the dependents anew
// on every step) and a bare loop of the same arithmetic over a plain array; the per-object times
// and both ratios are printed at the end. Last, SubgraphExtract of a selection of N free points.
//
// The dependents are translations by a stored vector (row 21), computed through the kernel's
// compute override: the parent's point offset by a constant, the bounds around the new position.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/translated_points.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "tools/drag.h"
#include "tools/motion.h"

namespace {

using namespace benchpoints;

bool chainShape(const std::string& shape) {
    return shape == "chain";
}

// The parent index of every object in list order; -1 for the free point (index 0).
std::vector<int> ShapeParents(bool chain, int n) {
    std::vector<int> parent(size_t(n) + 1, -1);
    for (int i = 1; i <= n; ++i) parent[size_t(i)] = chain ? i - 1 : 0;
    return parent;
}

GObj* MakePoint(GObj* parent) {
    GObjTemplate templ = {};
    templ.constraint = parent ? kRowTranslation : 0;
    templ.objClass = 1;
    templ.genus = 4;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    ArenaList parents = 0;
    if (parent) GObjListAppend(&parents, parent);
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 1, 0, &status, 0);
    if (!obj) {
        std::fprintf(stderr, "drag: the fixture could not be built\n");
        std::abort();
    }
    obj->defined = 1;
    return obj;
}

// A sketch of the free point and its dependents, made current; destroyed with the object.
struct Fixture {
    SketchRecord* sketch = nullptr;
    GObj* seed = nullptr;
    std::vector<GObj*> objs;

    Fixture(bool chain, int n) {
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        for (int p : ShapeParents(chain, n))
            objs.push_back(MakePoint(p < 0 ? nullptr : objs[size_t(p)]));
        seed = objs[0];
        GObjUpdateFrom(seed);
    }
    ~Fixture() {
        DragEnd();
        SketchDestroy(sketch);
        SketchSetCurrent(nullptr, nullptr);
    }
};

void DragStep(benchmark::State& state, bool chain, int n) {
    Fixture f(chain, n);
    const GObjComputeOverride* previous = GObjComputeOverrideInstall(&kTranslate);
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    f.seed->chainNext = nullptr;
    const int16_t grab[2] = {0, 0};
    const UndoDescriptor header = {kUndoActionTranslate, -1, 0, nullptr};
    if (!SubgraphExtract(0, f.seed, &steps, &pairs) ||
        !DragBegin(f.seed, nullptr, grab, steps, pairs, &header)) {
        state.SkipWithError("the drag could not begin");
        GObjComputeOverrideInstall(previous);
        return;
    }
    int16_t to = 1;
    for (auto _ : state) {
        const int16_t point[2] = {to, 0};
        to = int16_t(-to);
        DragMoveToPoint(point, 0);
        MotionTickRun();
        benchmark::ClobberMemory();
    }
    GObjComputeOverrideInstall(previous);
    SetPerObject(state, n);
}

void UpdateFrom(benchmark::State& state, bool chain, int n) {
    Fixture f(chain, n);
    const GObjComputeOverride* previous = GObjComputeOverrideInstall(&kTranslate);
    auto* seed = reinterpret_cast<PointObject*>(f.seed);
    double step = 1.0;
    for (auto _ : state) {
        seed->x += step;
        step = -step;
        GObjUpdateFrom(f.seed);
        benchmark::ClobberMemory();
    }
    GObjComputeOverrideInstall(previous);
    SetPerObject(state, n);
}

void Bare(benchmark::State& state, bool chain, int n) {
    BarePropagation(state, ShapeParents(chain, n), n);
}

void ExtractSelection(benchmark::State& state, int n) {
    SketchRecord* sketch = SketchCreate(nullptr);
    SketchSetCurrent(sketch, nullptr);
    std::vector<GObj*> points;
    for (int i = 0; i < n; ++i) points.push_back(MakePoint(nullptr));
    for (int i = 0; i < n; ++i)
        points[size_t(i)]->chainNext = i + 1 < n ? points[size_t(i) + 1] : nullptr;
    for (auto _ : state) {
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        benchmark::DoNotOptimize(SubgraphExtract(0, points[0], &steps, &pairs));
        KernelFree(steps);
        KernelFree(pairs);
    }
    SketchDestroy(sketch);
    SketchSetCurrent(nullptr, nullptr);
    state.counters["per_object"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string Name(const char* kind, const std::string& shape, int n) {
    return "drag/" + shape + "/" + kind + "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int sizes[] = {1000, 10000};
    const std::string shapes[] = {"chain", "fan"};
    for (const std::string& shape : shapes) {
        const bool chain = chainShape(shape);
        for (int n : sizes) {
            benchmark::RegisterBenchmark(Name("step", shape, n).c_str(), [chain,
                                                                          n](benchmark::State& s) {
                DragStep(s, chain, n);
            })->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(
                Name("update", shape, n).c_str(),
                [chain, n](benchmark::State& s) { UpdateFrom(s, chain, n); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("bare", shape, n).c_str(), [chain,
                                                                          n](benchmark::State& s) {
                Bare(s, chain, n);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    for (int n : sizes)
        benchmark::RegisterBenchmark(("extract/selection/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& s) { ExtractSelection(s, n); })
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter("per_object");
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nDrag step and update per object against the bare loop:\n");
    std::printf("%-6s %6s %12s %12s %12s %10s %10s\n", "shape", "N", "step ns", "update ns",
                "bare ns", "step/bare", "upd/bare");
    for (const std::string& shape : shapes) {
        for (int n : sizes) {
            auto step = reporter.kept.find(Name("step", shape, n));
            auto update = reporter.kept.find(Name("update", shape, n));
            auto bare = reporter.kept.find(Name("bare", shape, n));
            if (step == reporter.kept.end() || update == reporter.kept.end() ||
                bare == reporter.kept.end() || bare->second <= 0)
                continue;
            std::printf("%-6s %6d %12.2f %12.2f %12.2f %10.2f %10.2f\n", shape.c_str(), n,
                        step->second * 1e9, update->second * 1e9, bare->second * 1e9,
                        step->second / bare->second, update->second / bare->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
