// Cost of refreshing a measurement's caption after a recompute: CaptionRefreshValue of a distance
// caption ("Udaljenost A do B = 3.150 cm") whose value changes every iteration, beside a bare
// snprintf of the same number written into one text node, in this binary. Text is measured on the
// constant-metrics port, so the figure is the caption code's and the markup engine's own work. The
// ratio is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "bench/bench_report.h"
#include "bench/flat_text_port.h"
#include "calc/measure.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsnode.h"

namespace {

constexpr int kRowDistance = 44;

GObj* make(int row, std::initializer_list<GObj*> parents) {
    ArenaList list = 0;
    for (GObj* p : parents) GObjListAppend(&list, p);
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
    if (!obj) {
        std::fprintf(stderr, "caption bench: no object\n");
        std::exit(1);
    }
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

GObj* point(double x, double y, const char16_t* name) {
    GObj* p = make(kRowFree, {});
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    LabelSetTextUser(p, name, 0);
    return p;
}

struct Fixture {
    SketchRecord* sketch = nullptr;
    GObj* distance = nullptr;

    void Build() {
        if (sketch) return;
        MfsTextPortInstall(&kFlat);
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        if (DocSettingsBlock* s = SketchCurrentSettings()) s->distanceUnit = 1;
        GObj* a = point(0, 0, u"A");
        GObj* line = make(kRowLine, {point(0, 100, u"P"), point(100, 100, u"Q")});
        LabelSetTextUser(line, u"B", 0);
        distance = make(kRowDistance, {a, line});
        auto* m = reinterpret_cast<MeasureObject*>(distance);
        m->part.captionItem = 2;
        m->part.num.captionMode = 0;
        m->part.num.precision = 3;
        m->part.num.valueDefined = 1;
        m->part.num.value = 3.15;
        CaptionRefreshValue(distance);
    }
};
Fixture fixture;

void BM_Refresh(benchmark::State& state) {
    fixture.Build();
    auto* m = reinterpret_cast<MeasureObject*>(fixture.distance);
    int i = 0;
    for (auto _ : state) {
        m->part.num.value = 3.15 + 0.001 * (i++ & 1023);
        CaptionRefreshValue(fixture.distance);
        benchmark::DoNotOptimize(m->text.tree);
    }
}

void BM_Bare(benchmark::State& state) {
    MfsNode* node = MfsNewTextNodeW(nullptr, u"", 0);
    char text[64];
    int i = 0;
    for (auto _ : state) {
        const int n = std::snprintf(text, sizeof text, "%.3f", 3.15 + 0.001 * (i++ & 1023));
        MfsSetTextA(node, text, n);
        benchmark::DoNotOptimize(node);
    }
    MfsTreeFree(node);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Refresh", BM_Refresh);
    benchmark::RegisterBenchmark("Bare", BM_Bare);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double refresh = reporter.kept["Refresh"], bare = reporter.kept["Bare"];
    if (bare > 0)
        std::printf("CaptionRefreshValue / bare snprintf and text node = %.1f\n", refresh / bare);
    if (fixture.sketch) SketchDestroy(fixture.sketch);
    benchmark::Shutdown();
    return 0;
}
