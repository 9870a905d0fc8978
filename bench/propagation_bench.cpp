// Cost of change propagation: a free point drives N dependent points, and one iteration moves it
// and runs GObjUpdateFrom (the dependents pass and the update loop with its invalidation). The
// per-object time counts the seed. Two shapes: a chain (each dependent's parent is the previous
// object) and a fan (every dependent a child of the free point; for 100,000 the free point has
// 1,000 children with 99 children each, since an arena list holds at most 65,535 items).
//
// The dependents are translations by a stored vector (construction row 21). Its compute function
// is not built yet, so a compute installed through the kernel's compute override stands in: it
// offsets the parent's point by a constant and sets the bounds around the new position. The same
// binary times a bare loop over the same records in a plain array, the same shape, the same
// arithmetic with the bounds rounding and union and nothing else, and prints the ratio of the two
// per-object times, so the kernel's overhead shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_report.h"
#include "bench/translated_points.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"

namespace {

using namespace benchpoints;

enum class Shape { kChain, kFan };

const char* ShapeName(Shape shape) {
    return shape == Shape::kChain ? "chain" : "fan";
}

// The parent index of every dependent, in list order (index 0 is the free point).
std::vector<int> ShapeParents(Shape shape, int n) {
    std::vector<int> parent(size_t(n) + 1, -1);
    if (shape == Shape::kChain) {
        for (int i = 1; i <= n; ++i) parent[size_t(i)] = i - 1;
    } else if (n <= 10000) {
        for (int i = 1; i <= n; ++i) parent[size_t(i)] = 0;
    } else {
        const int first = 1000;
        const int each = (n - first) / first;
        for (int i = 1; i <= first; ++i) parent[size_t(i)] = 0;
        int at = first + 1;
        for (int k = 1; k <= first; ++k)
            for (int j = 0; j < each; ++j) parent[size_t(at++)] = k;
    }
    return parent;
}

// One sketch with the free point and its dependents, built once per shape and size outside the
// timing; the previous one is destroyed when another is asked for.
struct Fixture {
    Shape shape = Shape::kChain;
    int n = 0;
    SketchRecord* sketch = nullptr;
    GObj* seed = nullptr;

    void Release() {
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
        seed = nullptr;
        n = 0;
    }

    void Build(Shape s, int count) {
        if (sketch && shape == s && n == count) return;
        Release();
        shape = s;
        n = count;
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        std::vector<int> parent = ShapeParents(s, count);
        std::vector<GObj*> objs;
        objs.reserve(parent.size());
        for (size_t i = 0; i < parent.size(); ++i) {
            GObjTemplate templ = {};
            templ.constraint = parent[i] < 0 ? 0 : kRowTranslation;
            templ.objClass = 1;
            templ.genus = 4;
            templ.layerKey = kGObjLayerKeyUnplaced;
            templ.opacity = 1.0f;
            ArenaList parents = 0;
            if (parent[i] >= 0) GObjListAppend(&parents, objs[size_t(parent[i])]);
            uint16_t status = 0;
            // Without reuse: equal translations of one parent would be merged into one object.
            GObj* obj =
                GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 1, 0, &status, 0);
            if (!obj) {
                std::fprintf(stderr, "propagation: the fixture could not be built\n");
                std::abort();
            }
            obj->defined = 1;
            objs.push_back(obj);
        }
        seed = objs[0];
        GObjUpdateFrom(seed);
    }
};

Fixture fixture;

void KernelPropagation(benchmark::State& state, Shape shape, int n) {
    fixture.Build(shape, n);
    SketchSetCurrent(fixture.sketch, nullptr);
    const GObjComputeOverride* previous = GObjComputeOverrideInstall(&kTranslate);
    auto* seed = reinterpret_cast<PointObject*>(fixture.seed);
    double step = 1.0;
    for (auto _ : state) {
        seed->x += step;
        step = -step;
        GObjUpdateFrom(fixture.seed);
        benchmark::ClobberMemory();
    }
    GObjComputeOverrideInstall(previous);
    SetPerObject(state, n);
}

void BarePropagation(benchmark::State& state, Shape shape, int n) {
    benchpoints::BarePropagation(state, ShapeParents(shape, n), n);
}

using Key = std::tuple<std::string, std::string, int>;  // kind, shape, n

std::string Name(const char* kind, Shape shape, int n) {
    return std::string("propagation/") + ShapeName(shape) + "/" + kind + "/" + std::to_string(n);
}

// Keeps the per-object time of every run it reports.
}  // namespace

int main(int argc, char** argv) {
    const int sizes[] = {1000, 10000, 100000};
    const Shape shapes[] = {Shape::kChain, Shape::kFan};
    for (Shape shape : shapes) {
        for (int n : sizes) {
            benchmark::RegisterBenchmark(
                Name("kernel", shape, n).c_str(),
                [shape, n](benchmark::State& state) { KernelPropagation(state, shape, n); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(
                Name("bare", shape, n).c_str(),
                [shape, n](benchmark::State& state) { BarePropagation(state, shape, n); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter("per_object");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fixture.Release();
    SketchSetCurrent(nullptr, nullptr);

    std::printf("\nPropagation with the translation of row 21 computed through the override:\n");
    std::printf("%-6s %8s %16s %16s %8s\n", "shape", "N", "kernel ns/obj", "bare ns/obj", "ratio");
    for (Shape shape : shapes) {
        for (int n : sizes) {
            auto kernel = reporter.kept.find(Name("kernel", shape, n));
            auto bare = reporter.kept.find(Name("bare", shape, n));
            if (kernel == reporter.kept.end() || bare == reporter.kept.end()) continue;
            std::printf("%-6s %8d %16.2f %16.2f %8.1f\n", ShapeName(shape), n, kernel->second * 1e9,
                        bare->second * 1e9, bare->second > 0 ? kernel->second / bare->second : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
