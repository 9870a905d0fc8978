// Time of one idle pass over ten installed tasks: two timed tasks due on every pass and eight
// untimed tasks over four priority levels, so each pass walks into the list and stops at the
// second level.
#include <benchmark/benchmark.h>

#include "kernel/idletask.h"

static int keep(IdleTask*, int) {
    return 1;
}

static void IdlePassTenTasks(benchmark::State& state) {
    IdleTask tasks[10] = {};
    IdleTaskInstallTimed(&tasks[0], keep, 0, 0);
    IdleTaskInstallTimed(&tasks[1], keep, 0, 0);
    for (int i = 2; i < 10; ++i) IdleTaskInstall(&tasks[i], keep, 5 * (i % 4 + 1));
    for (auto _ : state) benchmark::DoNotOptimize(IdleTaskRunDue());
    for (IdleTask& t : tasks) IdleTaskRemove(&t);
}
BENCHMARK(IdlePassTenTasks);
