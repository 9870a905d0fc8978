// Worker pool: the cost of handing out a job against calling the parts directly, the speed-up of a
// sampling kernel split over the parts the pool grants, and a job that has to create its threads
// (right after the park time-out) against one that finds them parked.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "kernel/pool.h"

namespace {

// Also the scale of the argument: sampleRange divides i by it, so x runs from 0 to just under 1.
constexpr int kSamples = 131072;
constexpr int kRequestedParts = 128;

// A half-open piece of the samples, from begin up to but not including end. The empty jobs use
// only its size, so their parts are as big as those of the sampling job.
struct Range {
    int begin, end;
    double* out;
};

// Passing the pointer on keeps the compiler from removing the direct calls altogether.
void emptyPart(void* part) {
    benchmark::DoNotOptimize(part);
}

// The fixed arithmetic kernel: a sine, an exponential and a division per sample.
void sampleRange(int begin, int end, double* out) {
    // Writes only to its own indexes of out, so parts with separate ranges can share the array
    // without locking.
    for (int i = begin; i < end; ++i) {
        double x = i * (1.0 / kSamples);
        out[i] = std::sin(x * 6.0) * std::exp(-x) / (1.0 + x * x);
    }
}

void samplePart(void* part) {
    Range* r = static_cast<Range*>(part);
    sampleRange(r->begin, r->end, r->out);
}

void runEmptyJob(int parts) {
    PoolJob job;
    int given = PoolJobCreate(parts, sizeof(Range), &job);
    if (given > 0) PoolRun(emptyPart, &job);
    PoolJobRelease(&job);
}

void runSampling(double* out) {
    PoolJob job;
    int given = PoolJobCreate(kRequestedParts, sizeof(Range), &job);
    // With no parts granted the caller does the whole range itself, so out is complete either way.
    if (given == 0) {
        sampleRange(0, kSamples, out);
        return;
    }
    for (int i = 0; i < given; ++i) {
        // The parts lie in one block with the stride given to PoolJobCreate, so the two sizes must
        // agree.
        Range* r = reinterpret_cast<Range*>(job.parts + size_t(i) * sizeof(Range));
        // The end of a part uses the same formula as the start of the next, so there are no gaps
        // or overlaps. Three parts start at 0, 43690 and 87381, and the last ends at 131072. The
        // product is taken in 64 bits, so it cannot overflow an int.
        r->begin = int(int64_t(kSamples) * i / given);
        r->end = int(int64_t(kSamples) * (i + 1) / given);
        r->out = out;
    }
    PoolRun(samplePart, &job);
    PoolJobRelease(&job);
}

// Polls until each worker reports state 0. It returns only when they have all ended, so it needs a
// park time-out short enough for that to happen.
void waitAllEnded() {
    for (;;) {
        bool ended = true;
        for (int i = 0; i < PoolWorkerCount(); ++i) ended = ended && PoolWorkerState(i) == 0;
        if (ended) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void BM_PoolDispatchEmpty(benchmark::State& state) {
    int p = PoolSystemProcessors();
    for (auto _ : state) runEmptyJob(p);
    state.counters["P"] = p;
}
BENCHMARK(BM_PoolDispatchEmpty);

void BM_DirectCallsEmpty(benchmark::State& state) {
    int p = PoolSystemProcessors();
    Range parts[kPoolMaxWorkers];
    for (auto _ : state) {
        for (int i = 0; i < p; ++i) emptyPart(&parts[i]);
    }
    state.counters["P"] = p;
}
BENCHMARK(BM_DirectCallsEmpty);

void BM_SamplingOnThePool(benchmark::State& state) {
    // Static because 131072 doubles take 1 MiB, a lot for a stack.
    static double out[kSamples];
    for (auto _ : state) {
        runSampling(out);
        benchmark::DoNotOptimize(out[kSamples - 1]);
    }
    state.counters["P"] = PoolSystemProcessors();
    state.SetItemsProcessed(state.iterations() * kSamples);
}
// Measured in real time, as the pool's threads do part of the work.
BENCHMARK(BM_SamplingOnThePool)->UseRealTime();

void BM_SamplingOneThread(benchmark::State& state) {
    static double out[kSamples];
    for (auto _ : state) {
        sampleRange(0, kSamples, out);
        benchmark::DoNotOptimize(out[kSamples - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SamplingOneThread)->UseRealTime();

void BM_JobAfterParkTimeout(benchmark::State& state) {
    PoolStop();
    // A park time-out of 1 ms lets idle workers end soon, so the wait before each job stays short.
    PoolSettings settings{0, 1};
    PoolSetSettings(&settings);
    int p = PoolSystemProcessors();
    for (auto _ : state) {
        state.PauseTiming();
        // The wait falls outside the timing, so only the job that has to start its threads again
        // is counted.
        waitAllEnded();
        state.ResumeTiming();
        runEmptyJob(p);
    }
    PoolStop();
    PoolSetSettings(nullptr);
    state.counters["P"] = p;
}
BENCHMARK(BM_JobAfterParkTimeout)->UseRealTime();

void BM_JobWithWarmWorkers(benchmark::State& state) {
    int p = PoolSystemProcessors();
    // An untimed job first, so that the threads exist before the loop begins.
    runEmptyJob(p);
    for (auto _ : state) runEmptyJob(p);
    state.counters["P"] = p;
}
BENCHMARK(BM_JobWithWarmWorkers)->UseRealTime();

// The speed-up of the sampling kernel on the pool over one thread, best of a few runs each.
void printSpeedup() {
    static double out[kSamples];
    auto best = [](auto fn) {
        // Keeps the shortest of 20 runs, the one least disturbed by other activity on the machine.
        // 2 ms on one thread against 0.5 ms on the pool prints a speed-up of 4.00.
        double bestSeconds = 1e9;
        for (int rep = 0; rep < 20; ++rep) {
            auto t0 = std::chrono::steady_clock::now();
            fn();
            std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            if (d.count() < bestSeconds) bestSeconds = d.count();
        }
        return bestSeconds;
    };
    double serial = best([] { sampleRange(0, kSamples, out); });
    double pooled = best([] { runSampling(out); });
    std::printf("sampling %d values: one thread %.3f ms, pool %.3f ms, speed-up %.2f with P = %d\n",
                kSamples, serial * 1e3, pooled * 1e3, serial / pooled, PoolSystemProcessors());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    printSpeedup();
    benchmark::Shutdown();
    // Comes after printSpeedup, which uses the pool once more.
    PoolStop();
    return 0;
}
