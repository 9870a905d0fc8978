// Cost of the screen rounding, which runs for every coordinate of every object drawn.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernel/numconv.h"

static void BM_NumScreenRound(benchmark::State& state) {
    std::vector<double> values(4096);
    for (size_t i = 0; i < values.size(); ++i) values[i] = (double(i) - 2048.0) * 17.37;
    for (auto _ : state) {
        int sum = 0;
        for (double v : values) sum += NumScreenRound(v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}
BENCHMARK(BM_NumScreenRound);
