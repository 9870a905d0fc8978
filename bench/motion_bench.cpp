// Cost of running motions: N points run along their circles, each with five dependents (two
// segments, their midpoints and a circle about the point through one of them), and one iteration
// is one activity tick of MotionTickRun over the real constructions. Beside it, in the same binary,
// a bare loop moves the points with cos and sin and recomputes the same dependents with plain
// arithmetic over arrays; the time per tick, per moving point and the ratio are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tools/motion.h"

namespace {

GObj* Make(int row, std::initializer_list<GObj*> parents, std::initializer_list<double> values) {
    ArenaList list = 0;
    for (GObj* p : parents) GObjListAppend(&list, p);
    ArenaList pool = 0;
    if (values.size()) {
        std::vector<uint32_t> items;
        for (double v : values) {
            uint32_t w[2];
            std::memcpy(w, &v, sizeof v);
            items.push_back(w[0]);
            items.push_back(w[1]);
        }
        ArenaAllocCount(uint32_t(items.size()), &pool, uint32_t(items.size()));
        std::memcpy(ArenaItems(pool), items.data(), items.size() * sizeof(uint32_t));
    }
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, pool, 1, 0, &status);
    if (!obj) {
        std::fprintf(stderr, "motion: the fixture could not be built\n");
        std::abort();
    }
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

GObj* Point(double x, double y) {
    GObj* p = Make(kRowFree, {}, {});
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// N circles in a grid, a running point on each with its five dependents; motions started.
struct Fixture {
    SketchRecord* sketch = nullptr;

    explicit Fixture(int n) {
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        for (int i = 0; i < n; ++i) {
            const double cx = 60 + (i % 40) * 50, cy = 60 + (i / 40) * 50;
            GObj* centre = Point(cx, cy);
            GObj* rim = Point(cx + 20, cy);
            GObj* circle = Make(kRowCircle, {centre, rim}, {});
            GObj* p = Make(kRowPointOnPath, {circle}, {0.0, 1.0});
            GObj* s1 = Make(kRowSegment, {centre, p}, {});
            GObj* m1 = Make(kRowMidpoint, {s1}, {});
            GObj* s2 = Make(kRowSegment, {rim, p}, {});
            Make(kRowMidpoint, {s2}, {});
            Make(kRowCircle, {p, m1}, {});
            RunningMotion* m = MotionNew(0, p, circle, 0, 3.0);
            int fresh = 0;
            if (!m || MotionStart(nullptr, m, &fresh) != 0) {
                std::fprintf(stderr, "motion: a motion did not start\n");
                std::abort();
            }
        }
    }
    ~Fixture() {
        while (RunningMotion* m = sketch->motions) MotionFree(m);
        SketchDestroy(sketch);
        SketchSetCurrent(nullptr, nullptr);
    }
};

void SetPerPoint(benchmark::State& state, int n) {
    state.counters["per_point"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Tick(benchmark::State& state, int n) {
    Fixture f(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(MotionTickRun());
        benchmark::ClobberMemory();
    }
    SetPerPoint(state, n);
}

// The same scene as plain arrays: the point by cos and sin, the dependents by arithmetic.
struct BareCircle {
    double cx, cy, rimX, rimY, r, angle;
    double px, py;                          // the running point
    double s1[4], m1[2], s2[4], m2[2], c2;  // segments, midpoints, the circle's radius
};

void Bare(benchmark::State& state, int n) {
    std::vector<BareCircle> scene(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        BareCircle& b = scene[size_t(i)];
        b.cx = 60 + (i % 40) * 50;
        b.cy = 60 + (i / 40) * 50;
        b.rimX = b.cx + 20;
        b.rimY = b.cy;
        b.r = 20;
        b.angle = 0;
    }
    const double step = 3.0 / 20;
    for (auto _ : state) {
        for (BareCircle& b : scene) {
            b.angle = std::fmod(b.angle + step, 2 * 3.14159265358979323846);
            b.px = b.cx + b.r * std::cos(b.angle);
            b.py = b.cy + b.r * std::sin(b.angle);
            b.s1[0] = b.cx, b.s1[1] = b.cy, b.s1[2] = b.px, b.s1[3] = b.py;
            b.m1[0] = (b.cx + b.px) / 2, b.m1[1] = (b.cy + b.py) / 2;
            b.s2[0] = b.rimX, b.s2[1] = b.rimY, b.s2[2] = b.px, b.s2[3] = b.py;
            b.m2[0] = (b.rimX + b.px) / 2, b.m2[1] = (b.rimY + b.py) / 2;
            b.c2 = std::hypot(b.m1[0] - b.px, b.m1[1] - b.py);
        }
        benchmark::DoNotOptimize(scene.data());
        benchmark::ClobberMemory();
    }
    SetPerPoint(state, n);
}

std::string Name(const char* kind, int n) {
    return std::string("motion/") + kind + "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int sizes[] = {1, 100, 1000};
    for (int n : sizes) {
        benchmark::RegisterBenchmark(Name("tick", n).c_str(), [n](benchmark::State& s) {
            Tick(s, n);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(Name("bare", n).c_str(), [n](benchmark::State& s) {
            Bare(s, n);
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter perPoint("per_point");
    benchmark::RunSpecifiedBenchmarks(&perPoint);

    std::printf("\nMotion tick per moving point against the bare loop:\n");
    std::printf("%6s %14s %14s %10s\n", "N", "tick ns/pt", "bare ns/pt", "tick/bare");
    for (int n : sizes) {
        auto tick = perPoint.kept.find(Name("tick", n));
        auto bare = perPoint.kept.find(Name("bare", n));
        if (tick == perPoint.kept.end() || bare == perPoint.kept.end() || bare->second <= 0)
            continue;
        std::printf("%6d %14.2f %14.2f %10.2f\n", n, tick->second * 1e9, bare->second * 1e9,
                    tick->second / bare->second);
    }
    benchmark::Shutdown();
    return 0;
}
