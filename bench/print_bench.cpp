// Cost of printing: one page of a sketch of 2,000 objects (500 groups of two free points, the
// segment between them and the circle about the first through the second, spread over 1600 x 1200
// sketch pixels) printed through the print job (layout set up and fitted on one letter-sized sheet
// at 300 dpi, the page drawn on a printer context over a cairo PDF surface, the scale reset)
// against a bare baseline in the same binary: the same segments and circles stroked directly with
// cairo onto a PDF surface of the same size. Both write to /dev/null. Reports the time per page of
// each and their ratio.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/printjob.h"
#include "bench/bare_shapes.h"
#include "bench/bench_report.h"
#include "bench/sketch_page.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"

namespace {

constexpr int kGroups = 500;  // four objects each
constexpr int kSpreadWidth = 1600;
constexpr int kSpreadHeight = 1200;
constexpr unsigned kSeed = 20261213;
constexpr int kDpi = 300;
constexpr SIZE kSheet = {2550, 3300};  // letter at 300 dpi
const char* const kSink = "/dev/null";

struct Scene {
    SketchRecord* sketch = nullptr;
    std::vector<GObj*> shapes;  // the segments and circles

    void Build() {
        if (sketch) return;
        sketch = SketchCreate(nullptr);
        if (!sketch) benchpage::Fail("no sketch");
        SketchSetCurrent(sketch, nullptr);
        sketch->settings.colours[kColourBackground] = RGB(255, 255, 255);
        std::mt19937 random(kSeed);
        std::uniform_real_distribution<double> xs(40, kSpreadWidth - 40),
            ys(40, kSpreadHeight - 40);
        std::uniform_real_distribution<double> near(-30, 30);
        for (int g = 0; g < kGroups; ++g) {
            const double x = xs(random), y = ys(random);
            GObj* p = benchpage::Point(x, y);
            GObj* q = benchpage::Point(x + near(random), y + near(random));
            shapes.push_back(benchpage::Make(kRowSegment, {p, q}));
            shapes.push_back(benchpage::Make(kRowCircle, {p, q}));
        }
        PrintChoicesOf(sketch)->fit = 1;  // the whole spread on one sheet
        SketchSetCurrent(nullptr, nullptr);
    }
};

Scene scene;
double printSeconds = 0, bareSeconds = 0;

void PrintPage(benchmark::State& state) {
    scene.Build();
    ViewPrintLayout print;
    PrintJob job;
    job.sketch = scene.sketch;
    job.print = &print;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (PrintJobSetup(&job, kSheet.cx, kSheet.cy, kDpi) != 1) benchpage::Fail("not one page");
        HDC dc = plat::CreatePdfPrinterDC(kSink, kDpi, kSheet);
        if (!dc) benchpage::Fail("no PDF surface");
        if (!PrintJobPage(&job, dc, 1)) benchpage::Fail("the page did not print");
        DeleteDC(dc);
        PrintJobEnd(&job);
        seconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    printSeconds = seconds / double(state.iterations());
    state.counters["ms_per_page"] = printSeconds * 1e3;
}

void BarePage(benchmark::State& state) {
    scene.Build();
    // The device positions the print job uses: the fitted scale of the same layout.
    ViewPrintLayout print;
    PrintJob job;
    job.sketch = scene.sketch;
    job.print = &print;
    PrintJobSetup(&job, kSheet.cx, kSheet.cy, kDpi);
    const double factor = PrintScale.factor;
    PrintJobEnd(&job);
    const double points = 72.0 / kDpi;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        cairo_surface_t* pdf =
            cairo_pdf_surface_create(kSink, kSheet.cx * points, kSheet.cy * points);
        cairo_t* cr = cairo_create(pdf);
        cairo_scale(cr, points * factor, points * factor);
        cairo_set_source_rgb(cr, 0.1, 0.2, 0.6);
        cairo_set_line_width(cr, 1.0);
        for (const GObj* obj : scene.shapes) BareStrokeLineOrCircle(cr, obj);
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_finish(pdf);
        cairo_surface_destroy(pdf);
        seconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    bareSeconds = seconds / double(state.iterations());
    state.counters["ms_per_page"] = bareSeconds * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    if (!GfxStartup()) {
        std::fprintf(stderr, "print bench: GDI+ could not be started\n");
        return 1;
    }
    PrefFillDefaults(&KernelPrefs, 1);
    MetricsSetDefaults();
    benchmark::RegisterBenchmark("print_page", PrintPage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("print_page_bare_cairo", BarePage)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nOne page of %d objects to a PDF surface, milliseconds per page:\n", kGroups * 4);
    std::printf("%12s %12s %8s\n", "print job", "bare cairo", "ratio");
    std::printf("%12.2f %12.2f %8.2f\n", printSeconds * 1e3, bareSeconds * 1e3,
                bareSeconds > 0 ? printSeconds / bareSeconds : 0);
    if (scene.sketch) SketchDestroy(scene.sketch);
    GfxShutdown();
    return 0;
}
