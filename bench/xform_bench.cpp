// Cost of transformations. The point-array transforms of each family map 10,000 points (the
// general rotation and its exact quarter and half turns apart); a chain of 1,000 images, each the
// stored rotation of the previous one by 1 radian about one centre (no whole turn, so no image can
// be reused for an earlier one), is recomputed after its first pre-image moves. Each is timed
// against a bare loop of the same arithmetic on plain arrays and records, and the ratios of the
// per-point (per-image) times are printed at the end of the one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "geometry/pointobj.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

// Each kernel operation and its plain-loop twin are registered as two benchmarks, and main pairs
// their results by name after the run. Both map benchmarks take their input from the same
// generated points and the same family parameters. The kernel chain works on one global object
// graph that is built at first use, kept across runs and released once all benchmarks have
// finished. SetPer turns each timing into seconds per item, which the reporter keeps for the
// closing table.
constexpr int kPoints = 10000;
constexpr int kChain = 1000;
constexpr int kRowStoredRotation = 33;

// The rate flag gives n times the iterations divided by the time, and kInvert turns that into time
// per item. A pass of 20 microseconds over 10,000 points gives 2e-9 seconds, printed as 2.00 ns in
// the table.
void SetPer(benchmark::State& state, int n) {
    state.counters["per_item"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The name does double duty: it forms the benchmark labels and also picks the branch in BareMap,
// so the two must be changed together.
struct Family {
    const char* name;
    XformPointsFn fn;
    XformParams params;
};

std::vector<Family> Families() {
    XformParams translate = {};
    translate.dx = 3.5;
    translate.dy = -1.25;
    XformParams general = {};
    // With this slot negative, BareMap takes the offset (1, 0) from the centre to (cos 0.3, -sin
    // 0.3), about (0.955, -0.296).
    general.sinSlot = -std::sin(0.3);
    general.cos = std::cos(0.3);
    general.centre[0] = 10;
    general.centre[1] = 20;
    XformParams quarter = general;
    // Literal 1 and 0 make the turn exact; std::cos of a rounded pi/2 would leave a tiny non-zero
    // value. An offset (x, y) becomes (-y, x), which is what the bare quarter branch writes out.
    quarter.sinSlot = 1;
    quarter.cos = 0;
    XformParams half = general;
    // With 0 and -1 an offset (x, y) becomes (-x, -y), so the image is twice the centre minus the
    // point.
    half.sinSlot = 0;
    half.cos = -1;
    XformParams dilate = {};
    dilate.ratio = 1.5;
    dilate.centre[0] = 10;
    dilate.centre[1] = 20;
    XformParams reflect = {};
    reflect.mirrorP[0] = 1;
    reflect.mirrorP[1] = 2;
    reflect.mirrorQ[0] = 7;
    reflect.mirrorQ[1] = 5;
    return {{"translate", XformTranslatePoints, translate},
            {"rotate_general", XformRotatePoints, general},
            {"rotate_quarter", XformRotatePoints, quarter},
            {"rotate_half", XformRotatePoints, half},
            {"dilate", XformDilatePoints, dilate},
            {"reflect", XformMapPoints, reflect},
            {"copy", XformCopyPoints, {}}};
}

// Fixed arithmetic, so each call yields the same points. The moduli 97 and 89 are coprime, so
// pairs repeat only after 8,633 points; point 100, for example, is (4.5, -24.75).
std::vector<GeomPoint> Points() {
    std::vector<GeomPoint> pts(kPoints);
    for (int i = 0; i < kPoints; i++)
        pts[size_t(i)] = {double(i % 97) * 1.5, double(i % 89) * -2.25};
    return pts;
}

// Both arrays are allocated before the timed loop. DoNotOptimize and ClobberMemory make the
// written points count as observed, so the compiler cannot drop the work.
void KernelMap(benchmark::State& state, const Family& f) {
    const std::vector<GeomPoint> src = Points();
    std::vector<GeomPoint> dst(src.size());
    for (auto _ : state) {
        f.fn(src.data(), dst.data(), kPoints, &f.params);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetPer(state, kPoints);
}

// The same arithmetic, written out for each family.
void BareMap(benchmark::State& state, const Family& f) {
    struct P {
        double x, y;
    };
    std::vector<P> src(kPoints), dst(kPoints);
    const std::vector<GeomPoint> pts = Points();
    for (int i = 0; i < kPoints; i++) src[size_t(i)] = {pts[size_t(i)].x, pts[size_t(i)].y};
    const XformParams p = f.params;
    const std::string name = f.name;
    for (auto _ : state) {
        // The name is compared once per pass, outside the point loops, so its cost is spread over
        // 10,000 points.
        if (name == "translate") {
            for (int i = 0; i < kPoints; i++)
                dst[size_t(i)] = {src[size_t(i)].x + p.dx, src[size_t(i)].y + p.dy};
        } else if (name == "rotate_quarter") {
            for (int i = 0; i < kPoints; i++)
                dst[size_t(i)] = {p.centre[0] - (src[size_t(i)].y - p.centre[1]),
                                  p.centre[1] + (src[size_t(i)].x - p.centre[0])};
        } else if (name == "rotate_half") {
            for (int i = 0; i < kPoints; i++)
                dst[size_t(i)] = {2 * p.centre[0] - src[size_t(i)].x,
                                  2 * p.centre[1] - src[size_t(i)].y};
        } else if (name == "rotate_general") {
            for (int i = 0; i < kPoints; i++) {
                const double x = src[size_t(i)].x - p.centre[0], y = src[size_t(i)].y - p.centre[1];
                dst[size_t(i)] = {p.centre[0] + x * p.cos - y * p.sinSlot,
                                  p.centre[1] + y * p.cos + x * p.sinSlot};
            }
        } else if (name == "dilate") {
            for (int i = 0; i < kPoints; i++)
                dst[size_t(i)] = {p.centre[0] + p.ratio * (src[size_t(i)].x - p.centre[0]),
                                  p.centre[1] + p.ratio * (src[size_t(i)].y - p.centre[1])};
        } else if (name == "reflect") {
            const double dx = p.mirrorQ[0] - p.mirrorP[0], dy = p.mirrorQ[1] - p.mirrorP[1];
            // Direction and squared length are worked out once per pass, not per point. For the
            // mirror from (1, 2) to (7, 5) they are (6, 3) and 45.
            const double d2 = dx * dx + dy * dy;
            for (int i = 0; i < kPoints; i++) {
                // s places the foot of the perpendicular along the mirror, and the image lies as
                // far beyond the foot as the point lies before it. Point (0, 0) gives s = -12/45,
                // the foot (-0.6, 1.2) and the image (-1.2, 2.4).
                const double s = ((src[size_t(i)].x - p.mirrorP[0]) * dx +
                                  (src[size_t(i)].y - p.mirrorP[1]) * dy) /
                                 d2;
                dst[size_t(i)] = {2 * (p.mirrorP[0] + s * dx) - src[size_t(i)].x,
                                  2 * (p.mirrorP[1] + s * dy) - src[size_t(i)].y};
            }
        } else {
            // Any name without a branch above ends here, so a new family needs its own branch or
            // it is measured against a plain copy.
            std::memcpy(dst.data(), src.data(), sizeof(P) * src.size());
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetPer(state, kPoints);
}

// The chain: a free point, a centre and kChain stored rotations, each of the previous object.
struct Chain {
    SketchRecord* sketch = nullptr;
    GObj* seed = nullptr;

    void Build() {
        // The library may call a benchmark function several times while it settles on an iteration
        // count; the chain is built only on the first call.
        if (sketch) return;
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        uint16_t made = 0;
        seed = GObjCreate(0, 0, 0, nullptr, 0, 1, 0, &made);
        GObj* centre = GObjCreate(0, 0, 0, nullptr, 0, 1, 0, &made);
        if (!seed || !centre) std::abort();
        PointObjSetValue(seed, 100, 0, 1, nullptr, 0);
        PointObjSetValue(centre, 0, 0, 1, nullptr, 0);
        GObj* previous = seed;
        for (int i = 0; i < kChain; i++) {
            ArenaList parents = 0, values = 0;
            GObjListAppend(&parents, previous);
            GObjListAppend(&parents, centre);
            // Four doubles are stored as pairs of 32-bit words, so each image carries eight words.
            // Their order matters: the sine slot comes first, then the cosine.
            for (double d : {-std::sin(1.0), std::cos(1.0), 1.0, 0.0}) {
                uint32_t w[2];
                std::memcpy(w, &d, sizeof d);
                ArenaAppend(&values, w[0]);
                ArenaAppend(&values, w[1]);
            }
            uint16_t status = 0;
            GObj* image =
                GObjCreate(kRowStoredRotation, 0, parents, nullptr, values, 1, 0, &status);
            if (!image || status) {
                std::fprintf(stderr, "xform: the chain could not be built\n");
                std::abort();
            }
            // Each image is computed before it becomes the parent of the next one.
            GObjRecompute(image, nullptr, 0);
            previous = image;
        }
    }
    void Release() {
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
    }
};

Chain chain;

void KernelChain(benchmark::State& state) {
    chain.Build();
    SketchSetCurrent(chain.sketch, nullptr);
    // The step changes sign after each pass, so the seed really moves every time but does not
    // drift: x goes from 100 to 101 and back.
    double step = 1.0;
    for (auto _ : state) {
        const GeomPoint p = PointObjPosition(chain.seed);
        PointObjSetValue(chain.seed, p.x + step, p.y, 1, nullptr, 0);
        step = -step;
        GObjUpdateFrom(chain.seed);
        benchmark::ClobberMemory();
    }
    SetPer(state, kChain);
}

// The centre is left out of the formula because the kernel chain's centre is at the origin. Record
// 0 is the seed and is not counted among the kChain images.
void BareChain(benchmark::State& state) {
    struct Record {
        double x, y;
        int defined;
        double sinSlot, cos;
    };
    std::vector<Record> records(kChain + 1);
    for (auto& r : records) r = {0, 0, 1, -std::sin(1.0), std::cos(1.0)};
    records[0].x = 100;
    double step = 1.0;
    for (auto _ : state) {
        records[0].x += step;
        step = -step;
        // Ascending order is essential, as each record reads the values just written to the one
        // before. A seed at (101, 0) gives a first image of about (54.57, -84.99).
        for (int i = 1; i <= kChain; i++) {
            const Record& pre = records[size_t(i) - 1];
            Record& r = records[size_t(i)];
            r.x = pre.x * r.cos - pre.y * r.sinSlot;
            r.y = pre.y * r.cos + pre.x * r.sinSlot;
            r.defined = pre.defined;
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    SetPer(state, kChain);
}

}  // namespace

int main(int argc, char** argv) {
    // The registered lambdas hold references to these elements, so the vector must stay unchanged
    // and alive until the benchmarks have run.
    const std::vector<Family> families = Families();
    for (const Family& f : families) {
        benchmark::RegisterBenchmark((std::string("xform/map/kernel/") + f.name).c_str(),
                                     [&f](benchmark::State& s) { KernelMap(s, f); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("xform/map/bare/") + f.name).c_str(),
                                     [&f](benchmark::State& s) { BareMap(s, f); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("xform/chain/kernel", KernelChain)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("xform/chain/bare", BareChain)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter("per_item");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    chain.Release();
    SketchSetCurrent(nullptr, nullptr);

    std::printf("\nTransformations against bare loops (ns per point or image):\n");
    std::printf("%-16s %12s %12s %8s\n", "case", "kernel", "bare", "ratio");
    auto row = [&](const std::string& label, const std::string& kernel, const std::string& bare) {
        auto k = reporter.kept.find(kernel);
        auto b = reporter.kept.find(bare);
        // A benchmark left out of the run, for instance by a filter, has no kept result, so its
        // row is skipped.
        if (k == reporter.kept.end() || b == reporter.kept.end()) return;
        std::printf("%-16s %12.2f %12.2f %8.2f\n", label.c_str(), k->second * 1e9, b->second * 1e9,
                    b->second > 0 ? k->second / b->second : 0.0);
    };
    for (const Family& f : families)
        row(f.name, std::string("xform/map/kernel/") + f.name,
            std::string("xform/map/bare/") + f.name);
    // These names must match the registered ones exactly, and the label spells out the value of
    // kChain by hand.
    row("chain 1000", "xform/chain/kernel", "xform/chain/bare");
    benchmark::Shutdown();
    return 0;
}
