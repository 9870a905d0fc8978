// Cost of applying a custom tool: a tool of five steps on one segment given (the midpoint, the
// perpendicular there, the circle about it with the segment's length as radius, and the two
// points where the perpendicular meets the circle) applied at once to 1, 100 and 1,000 selected
// segments, as one undo step; the undo that takes each application back is not timed. Beside it,
// in the same binary, a bare loop builds the same five objects per segment with
// GObjCreateWithParents and recomputes them; and the matching of the tool against 1,000 selected
// segments alone. The time per application and the ratio are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "docfile/sketchread.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tools/toolcopy.h"
#include "tools/toollist.h"
#include "tools/toolmatch.h"

namespace {

constexpr int kRowCircleByRadius = 4;
constexpr int kSteps = 5;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tool_apply: %s\n", what);
    std::abort();
}

GObj* Make(int row, std::initializer_list<GObj*> parents) {
    ArenaList list = 0;
    for (GObj* p : parents) GObjListAppend(&list, p);
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
    if (!obj) Fail("an object could not be built");
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

GObj* Point(double x, double y) {
    GObj* p = Make(kRowFree, {});
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// The five steps on a segment, in order.
void BuildSteps(GObj* segment, GObj** out) {
    GObj* mid = Make(kRowMidpoint, {segment});
    GObj* perp = Make(kRowPerpendicular, {mid, segment});
    GObj* circle = Make(kRowCircleByRadius, {mid, segment});
    out[0] = mid;
    out[1] = perp;
    out[2] = circle;
    out[3] = Make(kRowStraightCircleMeet, {perp, circle});
    out[4] = Make(kRowStraightCircleMeet + 1, {perp, circle});
}

// The tool document: its segment given (between two points that are not part of the tool) and
// the five steps, with the tool fields a created tool has.
SketchRecord* MakeTool() {
    SketchRecord* tool = SketchCreate(nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(tool, &previous);
    GObj* segment = Make(kRowSegment, {Point(0, 0), Point(40, 10)});
    GObj* steps[kSteps];
    BuildSteps(segment, steps);
    SketchSetCurrent(previous, nullptr);
    auto* list = static_cast<SketchToolSteps*>(
        KernelAlloc(sizeof(SketchToolSteps) + (kSteps + 1) * sizeof(GObj*), 0));
    auto* givens = static_cast<SketchToolEntry*>(KernelAlloc(sizeof(SketchToolEntry), 0));
    if (!list || !givens) Fail("the tool could not be built");
    list->count = kSteps + 1;
    list->objects[0] = segment;
    for (int i = 0; i < kSteps; ++i) list->objects[i + 1] = steps[i];
    for (int i = 0; i <= kSteps; ++i) list->objects[i]->toolIndex = i;
    givens[0] = {segment, kGenusSegment};
    tool->toolData = list;
    tool->toolEntries = givens;
    tool->toolEntryCount = 1;
    tool->loadMode = kLoadToolDocument;
    return tool;
}

// A front sketch with n segments in a grid, all of them selected, and the tool.
struct Fixture {
    SketchRecord* sketch = nullptr;
    SketchRecord* tool = nullptr;
    std::vector<GObj*> segments;

    explicit Fixture(int n) {
        tool = MakeTool();
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        SketchActivateFront();
        for (int i = 0; i < n; ++i) {
            const double x = 20 + (i % 40) * 45, y = 20 + (i / 40) * 45;
            segments.push_back(Make(kRowSegment, {Point(x, y), Point(x + 30, y + 12)}));
        }
        Select();
    }
    ~Fixture() {
        SketchSetCurrent(nullptr, nullptr);
        SketchActivateFront();
        SketchDestroy(sketch);
        ToolDocDestroy(tool);
    }
    void Select() {
        SelClearSelection();
        for (GObj* s : segments) SelAddObject(s);
    }
};

// The tool applied to n selected segments; each application undone untimed.
void Apply(benchmark::State& state, int n) {
    Fixture f(n);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = ToolApplyToSelection(f.tool);
        const auto end = std::chrono::steady_clock::now();
        if (rc != 0) Fail("the tool did not apply");
        state.SetIterationTime(Seconds(end - start));
        if (UndoStep(1) != 0) Fail("the application was not undone");
        f.Select();
    }
    state.counters["per_application"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same objects built directly on each segment; destroyed untimed.
void Bare(benchmark::State& state, int n) {
    Fixture f(n);
    std::vector<GObj*> made(size_t(n) * kSteps);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) BuildSteps(f.segments[size_t(i)], &made[size_t(i) * kSteps]);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(Seconds(end - start));
        for (auto it = made.rbegin(); it != made.rend(); ++it) GObjDestroy(*it, 1, 1);
    }
    state.counters["per_application"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Matching the tool's given against n selected segments.
void Match(benchmark::State& state, int n) {
    Fixture f(n);
    for (auto _ : state) {
        ToolSelectionMatch match;
        const int count = ToolMatchSelection(f.tool, &match);
        ToolSelectionMatchFree(&match);
        if (count != n) Fail("the selection did not match once per segment");
        benchmark::DoNotOptimize(count);
    }
    state.counters["per_object"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string Name(const char* kind, int n) {
    return std::string("tool_apply/") + kind + "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int sizes[] = {1, 100, 1000};
    for (int n : sizes) {
        benchmark::RegisterBenchmark(Name("apply", n).c_str(),
                                     [n](benchmark::State& s) { Apply(s, n); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(Name("bare", n).c_str(),
                                     [n](benchmark::State& s) { Bare(s, n); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(Name("match", 1000).c_str(), [](benchmark::State& s) {
        Match(s, 1000);
    })->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter perApplication("per_application");
    benchmark::RunSpecifiedBenchmarks(&perApplication);

    std::printf("\nApplying a five-step tool, per application, against building the objects:\n");
    std::printf("%6s %16s %16s %10s\n", "N", "apply us/app", "bare us/app", "apply/bare");
    for (int n : sizes) {
        // Runs timed by hand carry the suffix in their names.
        auto apply = perApplication.kept.find(Name("apply", n) + "/manual_time");
        auto bare = perApplication.kept.find(Name("bare", n) + "/manual_time");
        if (apply == perApplication.kept.end() || bare == perApplication.kept.end() ||
            bare->second <= 0)
            continue;
        std::printf("%6d %16.2f %16.2f %10.2f\n", n, apply->second * 1e6, bare->second * 1e6,
                    apply->second / bare->second);
    }
    benchmark::Shutdown();
    return 0;
}
