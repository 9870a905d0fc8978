// Shared by the propagation and drag benchmarks: dependents that are translations by a stored
// vector (row 21), computed through the kernel's compute override (the parent's point offset by a
// constant, the bounds around the new position), and the bare loop of the same arithmetic over a
// plain array that the kernel's per-object time is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "geometry/pointobj.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"

namespace benchpoints {

inline constexpr int kRowTranslation = 21;
inline constexpr double kDx = 0.25;
inline constexpr double kDy = -0.125;
inline constexpr int kRadius = 3;  // half the side of a point's bounds

// The bounds of a point at (x, y).
inline Rect16 PointBounds(double x, double y) {
    const int16_t sx = NumScreenRound(x);
    const int16_t sy = NumScreenRound(y);
    return {int16_t(sx - kRadius), int16_t(sy - kRadius), int16_t(sx + kRadius),
            int16_t(sy + kRadius)};
}

// The stand-in compute: a translated point; the free point keeps its position.
inline void TranslateCompute(void*, GObj* obj, const ObjRef* parents) {
    auto* point = reinterpret_cast<PointObject*>(obj);
    if (parents) {
        const auto* from = reinterpret_cast<const PointObject*>(ObjRefDeref(parents[0]));
        point->x = from->x + kDx;
        point->y = from->y + kDy;
    }
    obj->bounds = PointBounds(point->x, point->y);
}

inline const GObjComputeOverride kTranslate = {TranslateCompute, nullptr};

// Per-object time: the n dependents and the free point.
inline void SetPerObject(benchmark::State& state, int n) {
    state.counters["per_object"] = benchmark::Counter(
        double(n) + 1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same records as a plain array, with nothing of the kernel around them.
struct BareRecord {
    double x;
    double y;
    Rect16 bounds;
    int32_t parent;  // -1 for the free point
};

// Moves the free point (index 0) and recomputes every record in order, unioning old and new
// bounds; parent holds each record's parent index, -1 for the free point.
inline void BarePropagation(benchmark::State& state, const std::vector<int>& parent, int n) {
    std::vector<BareRecord> records(parent.size());
    for (size_t i = 0; i < parent.size(); ++i) records[i] = {0.0, 0.0, {}, parent[i]};
    double step = 1.0;
    for (auto _ : state) {
        records[0].x += step;
        step = -step;
        Rect16 update;
        Rect16SetEmpty(&update);
        for (BareRecord& r : records) {
            Rect16Union(&update, &r.bounds);
            if (r.parent >= 0) {
                const BareRecord& from = records[size_t(r.parent)];
                r.x = from.x + kDx;
                r.y = from.y + kDy;
            }
            r.bounds = PointBounds(r.x, r.y);
            Rect16Union(&update, &r.bounds);
        }
        benchmark::DoNotOptimize(update);
        benchmark::ClobberMemory();
    }
    SetPerObject(state, n);
}

}  // namespace benchpoints
