// What the benchmarks' reporters share: the console report, with one number of each iteration
// run kept by benchmark name for the ratios printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Keeps, by benchmark name, the value of the named counter of each iteration run, or with no
// counter named the adjusted real time per iteration. With repetitions the median of the
// repetitions stands for the name (the only value kept when only aggregates are reported).
class KeepingReporter : public benchmark::ConsoleReporter {
  public:
    explicit KeepingReporter(const char* counter = nullptr) : counter_(counter) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            if (run.iterations == 0) continue;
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
