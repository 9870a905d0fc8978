// Cost of showing a number: NumFormatValue (a UTF-16 text) and NumToMarkup (rewriting a value
// slot's nodes), each beside a bare snprintf of the same format in this binary. Values: a plain
// number, one above a million (the power-of-ten form) and a multiple of pi (the pi form), at the
// precisions -1 and 3. After the runs the ratio of each call to its bare snprintf is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "kernel/numconv.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/numformat.h"
#include "text/textsvc.h"

namespace {

struct Value {
    const char* name;
    double x;
};
constexpr Value kValues[] = {{"Plain", 2.71828}, {"Large", 1.5e7}, {"Pi", kNumPi / 6}};

// The format the formatter's own printing uses for x at precision p.
void bareFormat(char* out, size_t size, double x, int p, bool markup) {
    if (!markup) {
        std::snprintf(out, size, "%#.3f", x);
    } else if (p < 0) {
        std::snprintf(out, size, "%g", x);
    } else {
        std::snprintf(out, size, x > 1e6 ? "%#.*g" : "%#.*f", x > 1e6 ? p + 1 : p, x);
    }
}

// Nudges the value each iteration so nothing is hoisted, staying in the same form.
double nudge(double x, int i) {
    return x * (1 + 1e-12 * (i & 7));
}

void BM_Format(benchmark::State& state, double x, int p) {
    char16_t out[64];
    int i = 0;
    for (auto _ : state) {
        NumFormatValue(out, nudge(x, i++), 64, p);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Markup(benchmark::State& state, double x, int p) {
    NodeSlotList* list = NodeSlotListNew(kNumSlotEntries);
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    NumSlotNewText(row, nullptr, list, 0);
    bool negative;
    int num, den;
    const bool pi = NumPiFraction(x, &negative, &num, &den);
    int i = 0;
    for (auto _ : state) {
        if (pi)
            NumPiToMarkup(list, 0, negative, num, den + (i++ & 1));
        else
            NumToMarkup(list, 0, nudge(x, i++), p, 0);
        benchmark::DoNotOptimize(row);
    }
    MfsTreeFree(row);
    NodeSlotListFree(list);
}

void BM_Bare(benchmark::State& state, double x, int p, bool markup) {
    char out[64];
    int i = 0;
    for (auto _ : state) {
        bareFormat(out, sizeof out, nudge(x, i++), p, markup);
        benchmark::DoNotOptimize(out);
    }
}

// The console output, and the time per iteration of each run kept for the ratios.
class RatioReporter : public KeepingReporter {
  public:
    void PrintRatios() const {
        for (const char* kind : {"Format", "Markup"}) {
            for (const auto& [name, time] : kept) {
                if (name.rfind(kind, 0) != 0) continue;
                const auto bare = kept.find("Bare" + name);
                if (bare == kept.end() || bare->second <= 0) continue;
                std::printf("%-24s / bare snprintf = %.1f\n", name.c_str(), time / bare->second);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const Value& v : kValues) {
        for (int p : {-1, 3}) {
            const std::string tag = std::string(v.name) + "/" + std::to_string(p);
            benchmark::RegisterBenchmark(("Format" + tag).c_str(), BM_Format, v.x, p);
            benchmark::RegisterBenchmark(("BareFormat" + tag).c_str(), BM_Bare, v.x, p, false);
            benchmark::RegisterBenchmark(("Markup" + tag).c_str(), BM_Markup, v.x, p);
            benchmark::RegisterBenchmark(("BareMarkup" + tag).c_str(), BM_Bare, v.x, p, true);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
