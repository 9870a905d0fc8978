// Cost of filling one sound buffer (SoundFillVoice: the look-ahead converted to samples and the
// next buffer's look-ahead evaluated through the compiled program) for sin(2*pi*440*x), for a
// 10-term polynomial, and for a two-voice record whose first function changes before every fill
// (the cross-fade path: a fresh evaluation as well). Counters: microseconds per buffer,
// nanoseconds per sample and the share of the 150 ms buffer period.
//
// Beside it, a bare baseline in the same binary: a hand-written loop computing the same function,
// clamp and lround into int16 for one buffer. After the runs the ratio fill / bare is printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "bench/bench_report.h"
#include "bench/function_object.h"
#include "calc/calcobj.h"
#include "calc/exprparse.h"
#include "calc/sound.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "sound bench: %s\n", what);
    std::abort();
}

constexpr CalcToken X = kTokVar, ADD = kTokAdd, MUL = kTokMul, POW = kTokPow, CLOSE = kTokClose,
                    PI = kTokPi;
constexpr CalcToken SIN = 0x2000;
constexpr double kBufferSeconds = double(kSoundBufferSamples) / kSoundRate;

double tone(double x) {
    return std::sin(2 * M_PI * 440 * x);
}
double polynomial(double x) {
    double sum = 0, power = 1;
    for (int k = 0; k < 10; ++k, power *= x) sum += power;
    return sum;
}

// The stream takes everything: the fills are what is timed.
int openStream(SoundRecord*) {
    return 0;
}
void queueStream(int, SoundRecord*) {}
void closeStream(SoundRecord*) {}
int busyStream(SoundRecord*, int) {
    return 0;
}

struct Fixture {
    SketchRecord* sketch = nullptr;
    GObj* tone = nullptr;
    GObj* polynomial = nullptr;
    ShellServices shell{};

    void Build() {
        if (sketch) return;
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, nullptr);
        shell = *ShellServicesDefault();
        shell.SoundStreamOpen = openStream;
        shell.SoundStreamQueue = queueStream;
        shell.SoundStreamClose = closeStream;
        shell.SoundStreamBusy = busyStream;
        ShellServicesInstall(&shell);
        tone = BenchMakeFunction(0, {SIN, 2, MUL, PI, MUL, 4, 4, 0, MUL, X, CLOSE});
        std::vector<CalcToken> p = {1, ADD, X};
        for (CalcToken k = 2; k <= 9; ++k) p.insert(p.end(), {ADD, X, POW, k});
        polynomial = BenchMakeFunction(0, p);
    }
} fixture;

void setCounters(benchmark::State& state, int voices) {
    const double buffers = double(state.iterations());
    state.counters["us_per_buffer"] = benchmark::Counter(
        buffers * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample"] =
        benchmark::Counter(buffers * kSoundBufferSamples * voices * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["period_share"] = benchmark::Counter(
        buffers * kBufferSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void fill(benchmark::State& state, GObj* first, GObj* second, bool change) {
    fixture.Build();
    SoundRecord* r = nullptr;
    if (SoundStart(first, second, &r) != 0) Fail("no playback");
    int slot = 0;
    for (auto _ : state) {
        if (change) first->recomputeCount++;
        SoundFillVoice(r, slot);
        slot ^= 1;
        benchmark::DoNotOptimize(r->samples[0][slot][0]);
    }
    setCounters(state, second ? 2 : 1);
    SoundFree(r);
}

void BM_FillTone(benchmark::State& state) {
    fixture.Build();
    fill(state, fixture.tone, nullptr, false);
}
void BM_FillPolynomial(benchmark::State& state) {
    fixture.Build();
    fill(state, fixture.polynomial, nullptr, false);
}
void BM_FillTwoVoicesCrossFade(benchmark::State& state) {
    fixture.Build();
    fill(state, fixture.tone, fixture.polynomial, true);
}

// The bare loop: the same function, clamp and lround into int16, one buffer per iteration.
void bare(benchmark::State& state, double (*f)(double)) {
    std::vector<int16_t> out(kSoundBufferSamples);
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSoundBufferSamples; ++i) {
            double v = f(double(n + i) / kSoundRate);
            v = v < -1 ? -1 : v > 1 ? 1 : v;
            out[i] = int16_t(std::lround(32767 * v));
        }
        n += kSoundBufferSamples;
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, 1);
}
void BM_BareTone(benchmark::State& state) {
    bare(state, tone);
}
void BM_BarePolynomial(benchmark::State& state) {
    bare(state, polynomial);
}

BENCHMARK(BM_FillTone);
BENCHMARK(BM_BareTone);
BENCHMARK(BM_FillPolynomial);
BENCHMARK(BM_BarePolynomial);
BENCHMARK(BM_FillTwoVoicesCrossFade);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* a, const char* b) {
        const auto x = reporter.kept.find(a), y = reporter.kept.find(b);
        if (x != reporter.kept.end() && y != reporter.kept.end() && y->second > 0)
            std::printf("%s / %s: %.2f\n", a, b, x->second / y->second);
    };
    ratio("BM_FillTone", "BM_BareTone");
    ratio("BM_FillPolynomial", "BM_BarePolynomial");
    benchmark::Shutdown();
    ShellServicesInstall(nullptr);
    if (fixture.sketch) SketchDestroy(fixture.sketch);
    SketchSetCurrent(nullptr, nullptr);
    return 0;
}
