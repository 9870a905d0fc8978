// What the benchmarks' reporters share: the console report, with one number of each iteration
// run kept by benchmark name for the ratios printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Whether the run stands for its benchmark in a table printed after the runs: the median of the
// repetitions, or the run itself without repetitions. The console reports a benchmark's runs
// before its aggregates, so a table that keeps each such run by name ends with the median.
inline bool StandsForItsBenchmark(const benchmark::BenchmarkReporter::Run& run) {
    if (run.iterations == 0) return false;
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate)
        return run.aggregate_name == "median";
    return run.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration;
}

// Keeps, by benchmark name, the value of the named counter of each iteration run, or with no
// counter named the adjusted real time per iteration. With repetitions the median of the
// repetitions stands for the name (the only value kept when only aggregates are reported).
class KeepingReporter : public benchmark::ConsoleReporter {
  public:
    explicit KeepingReporter(const char* counter = nullptr) : counter_(counter) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!StandsForItsBenchmark(run)) continue;
            if (!counter_) {
                kept[run.run_name.str()] = run.GetAdjustedRealTime();
                continue;
            }
            auto it = run.counters.find(counter_);
            if (it != run.counters.end()) kept[run.run_name.str()] = it->second.value;
        }
    }

    std::map<std::string, double> kept;

  private:
    const char* counter_;
};

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The counters of a run timed against a baseline over n objects: ns per object of each (the
// baseline's under "<baseline>_ns_per_object") and their ratio.
inline void SetPerObjectAgainst(benchmark::State& state, const char* baseline, double seconds,
                                double baselineSeconds, int n) {
    const double iterations = double(state.iterations());
    state.counters["ns_per_object"] = seconds / iterations / n * 1e9;
    state.counters[std::string(baseline) + "_ns_per_object"] =
        baselineSeconds / iterations / n * 1e9;
    state.counters["ratio"] = baselineSeconds > 0 ? seconds / baselineSeconds : 0;
}
