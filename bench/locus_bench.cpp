// Cost of loci: computing the locus of a midpoint driven around a circle, of the segment from a
// fixed point to the driver (a family of segments) and of the circle about the fixed point
// through the driver (a family of circles), at 500 and 5,000 samples, each against a bare loop
// that computes the same positions by hand without the kernel. The ratios are printed after the
// runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/sketch_page.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

using benchpage::Fail;
using benchpage::Make;
using benchpage::Point;

constexpr double kCx = 300, kCy = 200, kR = 100, kFx = 600, kFy = 250;

// The traced object of each scene.
enum Traced { kMidpoint, kSegment, kCircle };

// A circle about C of radius 100, D on it, the fixed point F, the segment FD, its midpoint and
// the circle about F through D; the locus of the traced object driven by D with n samples.
struct Scene {
    SketchRecord* sketch = nullptr;
    SketchRecord* previous = nullptr;
    GObj* locus = nullptr;

    Scene(Traced traced, int n) {
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, &previous);
        sketch->window = {0, 0, 800, 600};
        if (KernelPrefs.maxSamples < n) KernelPrefs.maxSamples = n;
        GObj* centre = Point(kCx, kCy);
        GObj* circle = Make(benchpage::kRowCircle, {centre, Point(kCx + kR, kCy)});
        GObj* driver = Make(benchpage::kRowPointOnPath, {circle}, {0.0, 1.0});
        GObj* fixed = Point(kFx, kFy);
        GObj* segment = Make(benchpage::kRowSegment, {fixed, driver});
        GObj* mid = Make(benchpage::kRowMidpoint, {segment});
        GObj* round = Make(benchpage::kRowCircle, {fixed, driver});
        GObj* target = traced == kMidpoint ? mid : traced == kSegment ? segment : round;
        locus = LocusCreate(circle, target, driver, nullptr);
        if (!locus) Fail("no locus");
        if (!LocusSetSampleCount(locus, n)) Fail("no samples");
        if (SampledAsCurve(locus)->domain.sampleCount != n) Fail("the sample count was clamped");
    }
    ~Scene() {
        SketchDestroy(sketch);
        SketchSetCurrent(previous, nullptr);
    }
};

void Compute(benchmark::State& state, Traced traced) {
    const int n = int(state.range(0));
    Scene scene(traced, n);
    for (auto _ : state) {
        GObjRecompute(scene.locus, nullptr, 0);
        if (!scene.locus->defined) Fail("the locus is undefined");
    }
    state.counters["samples"] = n;
}

// The same positions by hand: the driver around the circle, then the traced shape's numbers.
void Bare(benchmark::State& state, Traced traced) {
    const int n = int(state.range(0));
    std::vector<double> out(size_t(n) * 4);
    for (auto _ : state) {
        const double step = 2 * M_PI / (n - 1);
        for (int i = 0; i < n; ++i) {
            const double t = i == n - 1 ? 2 * M_PI : i * step;
            const double dx = kCx + kR * std::cos(t), dy = kCy - kR * std::sin(t);
            double* o = &out[size_t(i) * 4];
            switch (traced) {
                case kMidpoint:
                    o[0] = (kFx + dx) / 2;
                    o[1] = (kFy + dy) / 2;
                    break;
                case kSegment:
                    o[0] = kFx, o[1] = kFy, o[2] = dx, o[3] = dy;
                    break;
                case kCircle:
                    o[0] = kFx, o[1] = kFy, o[2] = std::hypot(dx - kFx, dy - kFy);
                    break;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, Traced> kinds[] = {
        {"midpoint", kMidpoint}, {"segments", kSegment}, {"circles", kCircle}};
    for (const auto& [name, traced] : kinds) {
        const Traced t = traced;
        benchmark::RegisterBenchmark((std::string("locus_") + name).c_str(),
                                     [t](benchmark::State& s) { Compute(s, t); })
            ->Arg(500)
            ->Arg(5000)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("bare_") + name).c_str(),
                                     [t](benchmark::State& s) { Bare(s, t); })
            ->Arg(500)
            ->Arg(5000)
            ->Unit(benchmark::kMicrosecond);
    }
    // Value tables register their benchmarks here (TableToText against a bare UTF-8 join).
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& a, const std::string& b) {
        const auto x = reporter.kept.find(a), y = reporter.kept.find(b);
        if (x == reporter.kept.end() || y == reporter.kept.end() || y->second <= 0) return;
        std::printf("%s / %s: %.1f\n", a.c_str(), b.c_str(), x->second / y->second);
    };
    std::printf("\nLocus computation against the bare positions:\n");
    for (const auto& [name, traced] : kinds)
        for (const char* n : {"/500", "/5000"})
            ratio(std::string("locus_") + name + n, std::string("bare_") + name + n);
    return 0;
}
