// Cost of the screen hit primitives that run for every object on every mouse move, and of
// packing numbers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geometry/geom.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"

// Times two hit tests and the number packer on inputs prepared before the loop, summing the
// results so that the calls cannot be optimised away. Both hit tests take their points from a ring
// of n points about the origin, rounded to whole units. The radius must stay below 32768 to fit
// the 16-bit coordinates.
static std::vector<Point16> ring(int n, double radius) {
    std::vector<Point16> v(n);
    for (int i = 0; i < n; i++) {
        double a = kNumTwoPi * i / n;
        v[i] = {int16_t(std::lround(radius * std::cos(a))),
                int16_t(std::lround(radius * std::sin(a)))};
    }
    return v;
}

static void BM_Rect16HitsSegment(benchmark::State& state) {
    std::vector<Point16> ends = ring(4096, 20000);
    const Rect16 r = {-3, -3, 3, 3};
    for (auto _ : state) {
        int hits = 0;
        for (size_t i = 0; i + 1 < ends.size(); i += 2) {
            // Half the segments pass through the rectangle, half only near it.
            Point16 q = ends[i + 1];
            // i is even, so this picks i = 2, 6, 10 and so on, and the opposite point gives a line
            // through the centre. The other segments join ring neighbours about 31 units apart.
            if (i & 2) q = {int16_t(-ends[i].x), int16_t(-ends[i].y)};
            hits += Rect16HitsSegment(&r, ends[i], q);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ends.size() / 2));
}
BENCHMARK(BM_Rect16HitsSegment);

static void BM_GeomPointInPolygon16(benchmark::State& state) {
    std::vector<Point16> poly = ring(int(state.range(0)), 1000);
    // Radius 999 puts the probes close to the sides of the 64-gon, whose side midpoints lie about
    // 998.8 from the centre.
    std::vector<Point16> probes = ring(1024, 999);
    for (auto _ : state) {
        int inside = 0;
        for (Point16 p : probes) inside += GeomPointInPolygon16(p, poly.data(), int(poly.size()));
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(probes.size()));
}
BENCHMARK(BM_GeomPointInPolygon16)->Arg(4)->Arg(64);

static void BM_GeomDoubleToPacked(benchmark::State& state) {
    std::vector<double> values(4096);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::ldexp(1.0 + i / 4096.0, int(i % 80) - 40);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (double v : values) sum += GeomDoubleToPacked(v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}
BENCHMARK(BM_GeomDoubleToPacked);
