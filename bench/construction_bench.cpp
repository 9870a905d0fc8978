// Cost of recomputing real constructions through the kernel: a chain of N objects built from two
// free points by a repeated step of six constructions (segment PQ, its midpoint M, the
// perpendicular to PQ through M, the circle about M through P, and the two intersections of the
// perpendicular with the circle, which become the next P and Q). Every step depends on the one
// before, the figure keeps its size (the next P and Q are a diameter of the circle) and every
// object stays defined. One iteration moves the first free point by a pixel and back on the next,
// and runs GObjUpdateFrom (dependents pass, recomputation through the construction table's
// compute functions, invalidation). The per-object time counts every recomputed object.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

constexpr int kRowSegment = 2;
constexpr int kRowMidpoint = 1;
constexpr int kRowPerpendicular = 5;
constexpr int kRowCircle = 3;
constexpr int kRowFirstMeet = 11;
constexpr int kRowSecondMeet = 12;
constexpr int kObjectsPerStep = 6;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "construction bench: %s\n", what);
    std::abort();
}

GObj* Make(int row, std::initializer_list<GObj*> parents) {
    ArenaList list = 0;
    for (GObj* p : parents)
        if (!GObjListAppend(&list, p)) Fail("out of memory");
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
    if (!obj) Fail("an object could not be created");
    GObjRecompute(obj, nullptr, 0);
    if (!obj->defined) Fail("an object of the chain is undefined");
    return obj;
}

struct Fixture {
    int n = 0;
    SketchRecord* sketch = nullptr;
    GObj* seed = nullptr;
    int objects = 0;  // the free points and every constructed object

    void Release() {
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
        seed = nullptr;
        n = objects = 0;
    }

    void Build(int count) {
        if (sketch && n == count) return;
        Release();
        n = count;
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, nullptr);
        GObj* p = Make(0, {});
        GObj* q = Make(0, {});
        PointObjSetValue(p, 300, 200, 1, nullptr, 0);
        PointObjSetValue(q, 420, 260, 1, nullptr, 0);
        seed = p;
        objects = 2;
        for (int made = 0; made < count; made += kObjectsPerStep) {
            GObj* segment = Make(kRowSegment, {p, q});
            GObj* mid = Make(kRowMidpoint, {segment});
            GObj* perpendicular = Make(kRowPerpendicular, {mid, segment});
            GObj* circle = Make(kRowCircle, {mid, p});
            p = Make(kRowFirstMeet, {perpendicular, circle});
            q = Make(kRowSecondMeet, {perpendicular, circle});
            if (p == q) Fail("the two intersections were merged");
            objects += kObjectsPerStep;
        }
        GObjUpdateFrom(seed);
    }
};

Fixture fixture;

void Recompute(benchmark::State& state, int n) {
    fixture.Build(n);
    SketchSetCurrent(fixture.sketch, nullptr);
    GObj* seed = fixture.seed;
    double step = 1.0;
    for (auto _ : state) {
        const GeomPoint at = PointObjPosition(seed);
        PointObjSetValue(seed, at.x + step, at.y, 1, nullptr, 0);
        step = -step;
        GObjUpdateFrom(seed);
        benchmark::ClobberMemory();
    }
    // The last object is still defined: the chain was recomputed, not cut short.
    if (!fixture.sketch->lastObject->defined) Fail("the chain ended undefined");
    state.counters["objects"] = fixture.objects;
    state.counters["per_object"] =
        benchmark::Counter(double(fixture.objects), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    for (int n : {1000, 10000}) {
        benchmark::RegisterBenchmark(("construction/chain/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& state) { Recompute(state, n); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    fixture.Release();
    SketchSetCurrent(nullptr, nullptr);
    benchmark::Shutdown();
    return 0;
}
