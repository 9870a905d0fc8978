// Cost of refreshing a measurement's caption after a recompute: CaptionRefreshValue of a distance
// caption ("Udaljenost A do B = 3.150 cm") whose value changes every iteration, beside a bare
// snprintf of the same number written into one text node, in this binary. And one drag step's
// refill of a line's equation text ("y = 0.50x + 1.00"): a point of the line moved, the line and
// the text recomputed, beside a bare snprintf of the same two numbers. Text is measured on the
// constant-metrics port, so the figures are the caption code's and the markup engine's own work.
// The ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "bench/bench_report.h"
#include "bench/flat_text_port.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/measure.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

constexpr int kRowDistance = 44;
constexpr int kRowLineEquation = 58;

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
    GObj* moved = nullptr;     // the line's second point
    GObj* eqLine = nullptr;    // through (0, 1) and the moved point, in axis units
    GObj* equation = nullptr;  // the line's equation text
    double origin[2] = {};
    double unit = 1;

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

        GObj* system = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 1, 0, 0);
        if (!system) {
            std::fprintf(stderr, "caption bench: no coordinate system\n");
            std::exit(1);
        }
        const auto* cs = reinterpret_cast<const CoordSystem*>(system);
        origin[0] = cs->origin[0];
        origin[1] = cs->origin[1];
        unit = cs->unit[0];
        GObj* first = point(origin[0], origin[1] - unit, u"C");
        moved = point(origin[0] + 2 * unit, origin[1] - 2 * unit, u"D");
        eqLine = make(kRowLine, {first, moved});
        equation = make(kRowLineEquation, {eqLine, system});
    }
    // The moved point at (2, y) in axis units, the line and its text recomputed.
    void Drag(double y) {
        PointObjSetValue(moved, origin[0] + 2 * unit, origin[1] - y * unit, 1, nullptr, 0);
        GObjRecompute(eqLine, nullptr, 0);
        GObjRecompute(equation, nullptr, 0);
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

void BM_CoordTextRefill(benchmark::State& state) {
    fixture.Build();
    int i = 0;
    for (auto _ : state) {
        fixture.Drag(2.0 + 0.01 * (i++ & 1023));
        benchmark::DoNotOptimize(reinterpret_cast<TextObject*>(fixture.equation)->tree);
    }
}

void BM_BareTwo(benchmark::State& state) {
    MfsNode* node = MfsNewTextNodeW(nullptr, u"", 0);
    char text[96];
    int i = 0;
    for (auto _ : state) {
        const double y = 2.0 + 0.01 * (i++ & 1023);
        const int n = std::snprintf(text, sizeof text, "y = %.2fx + %.2f", (y - 1) / 2, 1.0);
        MfsSetTextA(node, text, n);
        benchmark::DoNotOptimize(node);
    }
    MfsTreeFree(node);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Refresh", BM_Refresh);
    benchmark::RegisterBenchmark("Bare", BM_Bare);
    benchmark::RegisterBenchmark("CoordTextRefill", BM_CoordTextRefill);
    benchmark::RegisterBenchmark("BareTwo", BM_BareTwo);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double refresh = reporter.kept["Refresh"], bare = reporter.kept["Bare"];
    if (bare > 0)
        std::printf("CaptionRefreshValue / bare snprintf and text node = %.1f\n", refresh / bare);
    const double refill = reporter.kept["CoordTextRefill"], bareTwo = reporter.kept["BareTwo"];
    if (bareTwo > 0)
        std::printf("line equation refill per drag step / bare snprintf of two numbers = %.1f\n",
                    refill / bareTwo);
    if (fixture.sketch) SketchDestroy(fixture.sketch);
    benchmark::Shutdown();
    return 0;
}
