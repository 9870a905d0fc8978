// Cost of computing function plots (PlotComputeSamples: compiled programs on the worker pool, then
// the joining pass) for sin(x)*x (smooth), tan(x) (many breaks, each refined) and r = 1 +
// cos(theta) (polar), at 750, 10,000 and 250,000 samples and pool sizes 1, 2, 4 and the processor
// count. The compiled program is cached before the timing. Counters: nanoseconds per sample, the
// parts the pool grants a job of this size, and the joining pass's share of a compute (timed alone
// on the same samples).
//
// Beside it, a bare baseline: a serial C loop computing the same samples (the function written in
// C, the mapping, the range checks and the bounds; no interpreter, pool or joining). After the
// runs the speed-up against pool size 1 and the ratio plot / bare are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/function_object.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/exprparse.h"
#include "calc/exprvector.h"
#include "calc/plot.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

// Ends the run at once: a fixture that could not be built would leave timings that mean nothing.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "plot bench: %s\n", what);
    std::abort();
}

// Tokens from which Build spells the function programs. A function token opens its own argument
// and CLOSE ends it, so {SIN, X, CLOSE, MUL, X} reads sin(x)*x.
constexpr CalcToken X = kTokVar, ADD = kTokAdd, MUL = kTokMul, CLOSE = kTokClose;
constexpr CalcToken SIN = 0x2000, COS = 0x2001, TG = 0x2002;

// The coordinate system of the fixture and the bare loop share this origin and scale, so both map
// a value to the same pixel. For sin(x)*x at x = 10 the value is about -5.44, which gives pixel x
// 400 + 40*10 = 800 and y 300 + 40*5.44 = 517.6.
constexpr double kOrigin[2] = {400, 300};
constexpr double kUnit = 40;

// One function to plot. The bare pointer must compute the same function as the token program at
// the same index in Fixture::functions, or the plot / bare ratio compares different work. With
// form 2 the value is a radius and the parameter an angle.
struct Case {
    const char* name;
    int form;
    double minimum, maximum;
    double (*bare)(double);
};

double sinTimesX(double x) {
    return std::sin(x) * x;
}
double tangent(double x) {
    return std::tan(x);
}
double onePlusCos(double x) {
    return 1 + std::cos(x);
}

// The index into this table is also the first benchmark argument, the index into
// Fixture::functions and the leading part of the plot key, so a new or moved row needs the same
// change in Build.
const Case kCases[] = {
    {"sin(x)*x", 0, -10, 10, sinTimesX},
    {"tg(x)", 0, -10, 10, tangent},
    {"r=1+cos", 2, 0, 2 * kNumPi, onePlusCos},
};

// Objects shared by the BM_Plot runs. They are made on first use and kept, so runs that differ
// only in pool size recompute the same plot object.
struct Fixture {
    SketchRecord* sketch = nullptr;
    GObj* system = nullptr;
    GObj* functions[3] = {};
    // The factor keeps the keys apart as long as counts stay below a million: case 2 with 250,000
    // samples gets key 2250000.
    std::map<int, GObj*> plots;  // by case * 1e6 + count

    // Does nothing once the sketch exists, so each run may call it. The sketch is made current
    // before any object is created, and the coordinate system before any plot that takes it as a
    // parent.
    void Build() {
        if (sketch) return;
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, nullptr);
        // Raised to the largest count in PlotArgs before any plot is made; Plot checks afterwards
        // that its count was kept.
        KernelPrefs.maxSamples = 250000;
        GObjTemplate templ = {};
        templ.objClass = 8;
        templ.layerKey = kGObjLayerKeyUnplaced;
        templ.opacity = 1.0f;
        uint16_t status = 0;
        system = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
        if (!system) Fail("no coordinate system");
        auto* cs = reinterpret_cast<CoordSystem*>(system);
        // Origin and unit are written straight into the object, so its defined flag is set by hand
        // as well.
        cs->origin[0] = kOrigin[0];
        cs->origin[1] = kOrigin[1];
        cs->unit[0] = cs->unit[1] = kUnit;
        system->defined = 1;
        functions[0] = BenchMakeFunction(0, {SIN, X, CLOSE, MUL, X});
        functions[1] = BenchMakeFunction(0, {TG, X, CLOSE});
        functions[2] = BenchMakeFunction(2, {1, ADD, COS, X, CLOSE});
    }

    // Returns the cached plot or creates it. The reference into the map starts as null for a new
    // key, and assigning the created object through it is what fills the cache. The parents are
    // appended in a fixed order, the function first and the coordinate system second.
    GObj* Plot(int which, int count) {
        GObj*& plot = plots[which * 1000000 + count];
        if (plot) return plot;
        ArenaList parents = 0;
        if (!GObjListAppend(&parents, functions[which]) || !GObjListAppend(&parents, system))
            Fail("out of memory");
        SampledDomain domain = {};
        domain.minimum = kCases[which].minimum;
        domain.maximum = kCases[which].maximum;
        domain.form = kCases[which].form;
        domain.sampleCount = count;
        domain.domainKind = kCurveDomainLine;
        domain.arrows = 1;
        GObjTemplate templ = {};
        templ.constraint = 86;
        templ.objClass = 6;
        templ.genus = 55;
        templ.layerKey = kGObjLayerKeyUnplaced;
        templ.opacity = 1.0f;
        uint16_t status = 0;
        plot = GObjCreateWithParents(&templ, &domain, parents, 0, nullptr, 1, 0, &status, 0);
        if (!plot) Fail("no plot");
        // The time per sample and the comparison with the bare loop both divide by the requested
        // count, so a plot with fewer samples would give wrong figures without any other sign.
        if (reinterpret_cast<SampledCurve*>(plot)->domain.sampleCount != count)
            Fail("the sample count was clamped");
        return plot;
    }
} fixture;

// Stops the pool before the settings change, so that the run begins with no workers from the
// previous size. The park time-out is the same constant for each size, which leaves the processor
// count as the one difference.
void usePool(int processors) {
    PoolStop();
    const PoolSettings settings = {processors, kPoolParkTimeoutMs};
    PoolSetSettings(&settings);
}

// The parts the pool grants a plot job of n samples.
int partsGranted(int n) {
    // The job is created only to read the grant and is released without being run. The answer
    // depends on the settings in force, so BM_Plot asks before it resets them.
    PoolJob job = {};
    const int granted = PoolJobCreate(PlotPartsRequested(n), int(sizeof(PlotSampleJob)), &job);
    if (granted > 0) PoolJobRelease(&job);
    return granted;
}

// The joining pass alone on the plot's samples as the sampler leaves them, in seconds per pass.
double joinSeconds(GObj* plot) {
    auto* c = reinterpret_cast<SampledCurve*>(plot);
    const int n = c->domain.sampleCount;
    std::vector<PlotSample> fresh(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        fresh[size_t(i)] = *SampledCurveSample(c, i);
        // The plot has already been joined by the timed computes. Samples with a nonzero link go
        // back to being piece starts, while those with link 0 stay unlinked.
        if (fresh[size_t(i)].link) fresh[size_t(i)].link = kLinkPieceStart;
    }
    // Long passes need fewer repeats for a steady mean: 250,000 samples run 3 times, 750 and
    // 10,000 run 20 times.
    const int rounds = n >= 100000 ? 3 : 20;
    double total = 0;
    for (int r = 0; r < rounds; r++) {
        // The pass works on the samples in place, so each round gets the unjoined copy back first.
        // The copy is made before the clock starts and does not count.
        std::memcpy(c->samples, fresh.data(), fresh.size() * sizeof(PlotSample));
        Rect16 bounds = {1, 1, 0, 0};
        const auto start = std::chrono::steady_clock::now();
        SampledCurveConnectSamples(plot, &bounds);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(bounds);
    }
    return total / rounds;
}

// Times whole recomputes of one plot at one pool size. The pool is configured before the plot is
// fetched and recomputed, and the counters are taken before the pool is reset.
void BM_Plot(benchmark::State& state) {
    fixture.Build();
    const int which = int(state.range(0));
    const int count = int(state.range(1));
    const int processors = int(state.range(2));
    usePool(processors);
    GObj* plot = fixture.Plot(which, count);
    GObjRecompute(plot, nullptr, 0);  // compiles and caches the program
    if (!plot->defined) Fail("the plot is undefined");
    // The counters need the elapsed seconds inside this function, so the loop gets its own clock
    // beside the library's.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        GObjRecompute(plot, nullptr, 0);
        benchmark::DoNotOptimize(plot->bounds);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Guards the division when no iteration was run. As an example, 0.0025 s per compute at
    // 250,000 samples gives 10 ns per sample.
    const double perCompute = state.iterations() ? seconds / double(state.iterations()) : 0;
    state.counters["ns/sample"] = perCompute * 1e9 / count;
    state.counters["parts"] = partsGranted(count);
    // A joining pass of 0.0005 s in a compute of 0.0025 s shows as 20. This rewrites the plot's
    // samples, which is harmless here because the next run recomputes the plot before timing it.
    state.counters["join%"] = perCompute > 0 ? 100 * joinSeconds(plot) / perCompute : 0;
    PoolStop();
    PoolSetSettings(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The bare loop: the same samples, written in C, serially.
void BM_Bare(benchmark::State& state) {
    const Case& k = kCases[state.range(0)];
    const int count = int(state.range(1));
    std::vector<PlotSample> samples(static_cast<size_t>(count));
    // Divides by count - 1 so that both ends of the domain are samples: 750 samples over -10 to 10
    // are 20/749, about 0.0267, apart.
    const double step = (k.maximum - k.minimum) / (count - 1);
    for (auto _ : state) {
        // The bounds start inside out, so the first accepted sample sets all four sides. With no
        // accepted sample they stay inverted.
        int16_t left = 0x7fff, top = 0x7fff, right = -32768, bottom = -32768;
        for (int i = 0; i < count; i++) {
            // The last sample takes the maximum itself, since minimum + i * step may miss it by a
            // rounding error.
            const double t = i == count - 1 ? k.maximum : k.minimum + i * step;
            const double v = k.bare(t);
            double X = t, Y = v;
            // Polar form: at t = 0 the radius of 1 + cos is 2, so the point is (2, 0) and lands on
            // pixel (480, 300).
            if (k.form == 2) X = v * std::cos(t), Y = v * std::sin(t);
            const double x = kOrigin[0] + kUnit * X, y = kOrigin[1] - kUnit * Y;
            PlotSample& s = samples[size_t(i)];
            s.t = t;
            // The range is tested before the casts below. The upper limit is strict because
            // rounding adds 0.5: 32766.9 becomes 32767, which still fits in 16 bits, while 32767.5
            // would become 32768.
            if (std::isfinite(v) && x < 32767 && x >= -32768 && y < 32767 && y >= -32768) {
                s.x = x;
                s.y = y;
                s.link = 1;
                // Floor of x + 0.5 rounds to the nearest pixel on both sides of zero, where a
                // plain cast would cut towards zero: -2.7 becomes -3, not -2.
                const auto px = int16_t(std::floor(x + 0.5)), py = int16_t(std::floor(y + 0.5));
                left = std::min(left, px);
                top = std::min(top, py);
                right = std::max(right, px);
                bottom = std::max(bottom, py);
            } else {
                s.link = 0;
            }
        }
        benchmark::DoNotOptimize(samples.data());
        // Using the four sides keeps the compiler from dropping the bounds work.
        benchmark::DoNotOptimize(left + top + right + bottom);
    }
    state.counters["ns/sample"] =
        benchmark::Counter(double(count) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void PlotArgs(benchmark::internal::Benchmark* b) {
    const int all = PoolSystemProcessors();
    for (int which = 0; which < 3; which++)
        for (int count : {750, 10000, 250000})
            for (int processors : {1, 2, 4, all}) {
                if (processors == all && (all == 1 || all == 2 || all == 4)) continue;
                b->Args({which, count, processors});
            }
}

// There is no pool size here, so one bare run serves as the reference for each pool size of the
// same case and count.
void BareArgs(benchmark::internal::Benchmark* b) {
    for (int which = 0; which < 3; which++)
        for (int count : {750, 10000, 250000}) b->Args({which, count});
}

// Real time is needed because the work done on pool threads is missing from the main thread's CPU
// time. It also adds "/real_time" to the run names, which PrintRatios relies on.
BENCHMARK(BM_Plot)->Apply(PlotArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Bare)->Apply(BareArgs)->Unit(benchmark::kMicrosecond);

// The console output, and the time per iteration of each run kept for the ratios.
class RatioReporter : public KeepingReporter {
  public:
    // Pairs the kept runs by name. "BM_Plot/1/10000/4/real_time" yields the key "/1/10000", from
    // which the names of the pool size 1 run and the bare run are built. Names that do not parse
    // into three numbers, such as the bare runs, get no row.
    void PrintRatios() const {
        for (const auto& [name, time] : kept) {
            int which = 0, count = 0, processors = 0;
            if (std::sscanf(name.c_str(), "BM_Plot/%d/%d/%d", &which, &count, &processors) != 3)
                continue;
            const std::string key = "/" + std::to_string(which) + "/" + std::to_string(count);
            const auto one = kept.find("BM_Plot" + key + "/1/real_time");
            const auto bare = kept.find("BM_Bare" + key);
            std::printf("%-10s n=%-7d pool %-3d", kCases[which].name, count, processors);
            // A reference run can be absent, for instance when a filter left it out; its column is
            // then omitted. With 8 ms at pool size 1 and 2 ms here the speed-up is 4.00.
            if (one != kept.end() && time > 0)
                std::printf("  speed-up vs pool 1 %5.2f", one->second / time);
            if (bare != kept.end() && bare->second > 0)
                std::printf("  plot / bare %6.2f", time / bare->second);
            std::printf("\n");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    PoolStop();
    // The sketch is null when no plot run was executed, as with a filter that picks only the bare
    // loops.
    if (fixture.sketch) SketchDestroy(fixture.sketch);
    SketchSetCurrent(nullptr, nullptr);
    return 0;
}
