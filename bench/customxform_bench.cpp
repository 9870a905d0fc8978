// Cost of custom transformations: the check's grid over a chain of three transformations
// (rotation, translation, dilation) and applying that chain to 1,000 selected points, each against
// a bare loop that maps the same points through the same three point maps directly. The ratios
// are printed after the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_report.h"
#include "bench/sketch_page.h"
#include "geometry/customxform.h"
#include "geometry/pointobj.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"

namespace {

using benchpage::Fail;
using benchpage::Make;
using benchpage::Point;

// Shared by the scene's rotation and Params, so the kernel chain and the bare maps turn by the
// same angle.
constexpr double kAngle = 0.5;

// A sketch with the chain P -> rotated about C -> translated -> dilated about C, defined as entry
// 0, and n free points.
struct Scene {
    SketchRecord* sketch = nullptr;
    // The sketch that was current before this one, made current again by the destructor.
    SketchRecord* previous = nullptr;
    GObj* pre = nullptr;
    GObj* image = nullptr;
    std::vector<GObj*> points;

    explicit Scene(int n) {
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, &previous);
        sketch->window = {0, 0, 800, 600};
        pre = Point(10, 20);
        GObj* centre = Point(300, 200);
        GObj* r = Make(33, {pre, centre}, {-std::sin(kAngle), std::cos(kAngle), 0, 0});
        GObj* t = Make(21, {r}, {7, 7, 0, 3, 3, 0});
        image = Make(37, {t, centre}, {1.5});
        // Rows of 40 points, 10 apart: i = 41 lands at (10, 10), and 1,000 points fill 25 rows.
        // ApplyBare generates the same grid.
        for (int i = 0; i < n; ++i) points.push_back(Point(i % 40 * 10.0, i / 40 * 10.0));
        // The sketch is new, so this record becomes entry 0, the index Apply passes to
        // CustomXformApply. The check afterwards stops the run if the chain is not accepted,
        // before anything is timed.
        CustomXformRecord* record = CustomXformNew(pre, image, u"bench");
        if (!record || !CustomXformAppend(sketch, record)) Fail("no entry");
        if (!CustomXformCheck(nullptr, image, pre, 2, nullptr)) Fail("the chain is refused");
    }
    ~Scene() {
        SketchDestroy(sketch);
        SketchSetCurrent(previous, nullptr);
    }
};

// The bare maps' copy of the numbers in Scene: the same angle, the centre at (300, 200) and the
// ratio 1.5. A change to the chain there must be repeated here, or the ratios compare different
// work.
XformParams Params() {
    XformParams p = {};
    p.sinSlot = -std::sin(kAngle);
    p.cos = std::cos(kAngle);
    p.centre[0] = 300;
    p.centre[1] = 200;
    p.dx = 7;
    p.dy = -3;
    p.ratio = 1.5;
    return p;
}

void Check(benchmark::State& state) {
    // No free points are needed, since the check works from the image and pre-image alone.
    Scene scene(0);
    for (auto _ : state) {
        if (!CustomXformCheck(nullptr, scene.image, scene.pre, 0, nullptr)) Fail("check failed");
    }
}

// The check's first two grid steps: the same three maps on two points.
void CheckBare(benchmark::State& state) {
    const XformParams p = Params();
    for (auto _ : state) {
        // The maps write in place, so the points are set afresh on each pass. Otherwise the 1.5
        // dilation would compound until the coordinates overflowed.
        GeomPoint pts[2] = {{0, 0}, {0.5, 0.5}};
        XformRotatePoints(pts, pts, 2, &p);
        XformTranslatePoints(pts, pts, 2, &p);
        XformDilatePoints(pts, pts, 2, &p);
        benchmark::DoNotOptimize(pts);
    }
}

void Apply(benchmark::State& state) {
    const int n = int(state.range(0));
    Scene scene(n);
    for (auto _ : state) {
        // Selecting the points is part of the timed work. Clearing first means each pass applies
        // the entry to exactly the n points, whatever the last pass left selected.
        SelClearSelection();
        for (GObj* o : scene.points) SelAddObject(o);
        CustomXformApply(0);
        // Undoing the step with the clock stopped returns the sketch to its starting state, so
        // images do not pile up from pass to pass. Clearing the redo side then releases the undone
        // step, which would otherwise be kept.
        state.PauseTiming();
        if (UndoStep(1)) Fail("undo failed");
        size_t freed = 0;
        UndoClearRedo(scene.sketch, &freed);
        state.ResumeTiming();
    }
    state.counters["points"] = n;
}

void ApplyBare(benchmark::State& state) {
    const int n = int(state.range(0));
    const XformParams p = Params();
    std::vector<GeomPoint> pts(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) pts[size_t(i)] = {i % 40 * 10.0, i / 40 * 10.0};
        XformRotatePoints(pts.data(), pts.data(), n, &p);
        XformTranslatePoints(pts.data(), pts.data(), n, &p);
        XformDilatePoints(pts.data(), pts.data(), n, &p);
        benchmark::DoNotOptimize(pts.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("check_grid", Check);
    benchmark::RegisterBenchmark("check_bare", CheckBare);
    // The argument becomes part of the reported name, "apply/1000", which the ratio lookup below
    // spells out. Changing one without the other drops that ratio from the output.
    benchmark::RegisterBenchmark("apply", Apply)->Arg(1000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("apply_bare", ApplyBare)->Arg(1000)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        // A benchmark left out by a command-line filter has no entry, so its ratio is skipped.
        // Using find also avoids adding an empty entry to the map.
        const auto x = reporter.kept.find(a), y = reporter.kept.find(b);
        if (x == reporter.kept.end() || y == reporter.kept.end() || y->second <= 0) return;
        std::printf("%s / %s: %.1f\n", a, b, x->second / y->second);
    };
    std::printf("\nThrough the kernel against the bare point maps:\n");
    ratio("check_grid", "check_bare");
    ratio("apply/1000", "apply_bare/1000");
    return 0;
}
