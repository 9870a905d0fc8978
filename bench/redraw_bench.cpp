// Cost of the screen redraw: sketches of N free points, made through the kernel from a fixed seed
// and spread over 1600 x 1200 sketch pixels, painted through the headless view (paint bracket,
// redraw pass, layers) into an 800 x 600 RGB24 back buffer, once for a 64 x 64 dirty rectangle in
// the middle and once for the whole client area.
//
// The points' class slot draws what a renderer draws through the port's GDI+ graphics: with the
// brush and the pen the pass keeps (made once per pass), per object a filled disc of radius 2, a
// 1-pixel ring of radius 3 and a 1-pixel line 12 pixels long. The same binary times a bare cairo
// loop drawing the same primitives for the objects that the pass draws (their list is made before
// the timing) on a surface of the same size, format and anti-aliasing, and prints the ratio of the
// two, so the cost of the kernel's pass and the drawing layer around the primitives shows as a
// ratio. A second bare loop draws the circles as the drawing layer hands them to cairo (four
// Bezier quarters each, every draw in its own saved state) rather than through cairo_arc, which
// makes fewer curves for small radii: the pass over that loop is what the layer adds to the same
// cairo work.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_report.h"
#include "draw/drawport.h"
#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/shapecache.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "plat/gdiplus.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kSpreadWidth = 1600;
constexpr int kSpreadHeight = 1200;
constexpr unsigned kSeed = 20240611;
constexpr double kDiscRadius = 2;
constexpr double kRingRadius = 3;
constexpr double kLineLength = 12;
constexpr ARGB kInk = 0xFF1E3C8C;
constexpr int kSolidDash = 2;  // GfxPenMake's solid pen

const Rect16 kSmall = {368, 268, 432, 332};  // 64 x 64 in the middle of the client area
const Rect16 kWhole = {0, 0, kViewWidth, kViewHeight};

enum class Area { kSmall, kWhole };

const char* AreaName(Area a) {
    return a == Area::kSmall ? "64x64" : "client";
}
const Rect16& AreaRect(Area a) {
    return a == Area::kSmall ? kSmall : kWhole;
}

// The objects the slot drew during the last pass, when a list is being made.
std::vector<const PointObject*>* drawnList = nullptr;
long drawnCount = 0;

// The renderer's work for one point, through the port's GDI+ graphics.
void BenchPointSlot(DrawPort* port, GObj* obj) {
    ++drawnCount;
    const auto* p = reinterpret_cast<const PointObject*>(obj);
    if (drawnList) drawnList->push_back(p);
    if (!port->graphics || !port->graphics->graphics) return;
    GpGraphics* g = port->graphics->graphics->native;
    ShapeCache* shapes = DrawPortShapes(port);
    GpSolidFill* brush = nullptr;
    GpPen* pen = nullptr;
    if (shapes) {
        brush = ShapeCacheBrush(shapes, kInk);
        pen = ShapeCachePen(shapes, kInk, 1, kSolidDash);
    } else {
        GdipCreateSolidFill(kInk, &brush);
        pen = GfxPenMake(kInk, 1, kSolidDash);
    }
    const REAL x = REAL(p->x), y = REAL(p->y);
    GdipFillEllipse(g, brush, x - REAL(kDiscRadius), y - REAL(kDiscRadius), REAL(2 * kDiscRadius),
                    REAL(2 * kDiscRadius));
    GdipDrawEllipse(g, pen, x - REAL(kRingRadius), y - REAL(kRingRadius), REAL(2 * kRingRadius),
                    REAL(2 * kRingRadius));
    GdipDrawLine(g, pen, x, y, x + REAL(kLineLength), y);
    if (!shapes) {
        GdipDeletePen(pen);
        GdipDeleteBrush(brush);
    }
}

// One sketch of n points with its view, built once per size outside the timing.
struct Fixture {
    int n = 0;
    DocRecord* doc = nullptr;
    SketchRecord* sketch = nullptr;
    HeadlessView* view = nullptr;
    ObjClassRow rows[kObjClassCount];
    const ObjClassRow* previousRows = nullptr;

    void Release() {
        delete view;
        view = nullptr;
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
        if (previousRows) GObjClassRows = previousRows;
        previousRows = nullptr;
        n = 0;
    }

    void Build(int count) {
        if (sketch && n == count) return;
        Release();
        n = count;
        for (int c = 0; c < kObjClassCount; ++c) rows[c] = ObjClassTable[c];
        previousRows = GObjClassRows;
        GObjClassRows = rows;
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        sketch->settings.colours[7] = RGB(255, 255, 255);
        std::mt19937 random(kSeed);
        std::uniform_real_distribution<double> xs(0, kSpreadWidth), ys(0, kSpreadHeight);
        int objClass = -1;
        for (int i = 0; i < count; ++i) {
            uint16_t status = 0;
            GObj* obj = GObjCreate(0, 0, 0, nullptr, 0, 1, 0, &status);
            if (!obj) {
                std::fprintf(stderr, "redraw: the sketch could not be built\n");
                std::abort();
            }
            auto* p = reinterpret_cast<PointObject*>(obj);
            p->x = xs(random);
            p->y = ys(random);
            const int16_t sx = int16_t(std::floor(p->x + 0.5));
            const int16_t sy = int16_t(std::floor(p->y + 0.5));
            obj->bounds = {int16_t(sx - 3), int16_t(sy - 3), int16_t(sx + 13), int16_t(sy + 3)};
            obj->defined = 1;
            objClass = obj->objClass;
        }
        rows[objClass].draw = BenchPointSlot;
        view = new HeadlessView(sketch, kViewWidth, kViewHeight);
    }
};

Fixture fixture;

// The points the pass draws for an area, in the order it draws them.
std::vector<const PointObject*> DrawnBy(Area area) {
    std::vector<const PointObject*> list;
    drawnList = &list;
    fixture.view->Paint(AreaRect(area));
    drawnList = nullptr;
    return list;
}

void KernelPass(benchmark::State& state, int n, Area area) {
    fixture.Build(n);
    SketchSetCurrent(fixture.sketch, nullptr);
    const Rect16 rect = AreaRect(area);
    long drawn = 0;
    for (auto _ : state) {
        drawnCount = 0;
        fixture.view->Paint(rect);
        drawn = drawnCount;
        benchmark::ClobberMemory();
    }
    state.counters["objects"] = double(drawn);
}

// A circle as four Bezier quarters from angle 0, the outline the drawing layer builds.
void QuarterCircle(cairo_t* cr, double cx, double cy, double r) {
    const double k = 4.0 / 3.0 * std::tan(M_PI / 8);
    cairo_move_to(cr, cx + r, cy);
    for (int i = 0; i < 4; i++) {
        const double a = i * M_PI / 2, b = a + M_PI / 2;
        const double x0 = cx + r * std::cos(a), y0 = cy + r * std::sin(a);
        const double x1 = cx + r * std::cos(b), y1 = cy + r * std::sin(b);
        cairo_curve_to(cr, x0 - k * r * std::sin(a), y0 + k * r * std::cos(a),
                       x1 + k * r * std::sin(b), y1 - k * r * std::cos(b), x1, y1);
    }
    cairo_close_path(cr);
}

void BareCairo(benchmark::State& state, int n, Area area, bool outlines) {
    fixture.Build(n);
    SketchSetCurrent(fixture.sketch, nullptr);
    const std::vector<const PointObject*> list = DrawnBy(area);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kViewWidth, kViewHeight);
    const double r = ((kInk >> 16) & 255) / 255.0, g = ((kInk >> 8) & 255) / 255.0,
                 b = (kInk & 255) / 255.0;
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        cairo_set_line_width(cr, 1);
        for (const PointObject* p : list) {
            if (outlines) {
                // Each draw in its own state, as the drawing layer's draws are.
                const double x = p->x, y = p->y;
                cairo_save(cr);
                cairo_set_source_rgb(cr, r, g, b);
                QuarterCircle(cr, x, y, kDiscRadius);
                cairo_fill(cr);
                cairo_restore(cr);
                cairo_save(cr);
                cairo_set_source_rgb(cr, r, g, b);
                QuarterCircle(cr, x, y, kRingRadius);
                cairo_stroke(cr);
                cairo_restore(cr);
                cairo_save(cr);
                cairo_set_source_rgb(cr, r, g, b);
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x + kLineLength, y);
                cairo_stroke(cr);
                cairo_restore(cr);
                continue;
            }
            cairo_set_source_rgb(cr, r, g, b);
            cairo_new_path(cr);
            cairo_arc(cr, p->x, p->y, kDiscRadius, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_arc(cr, p->x, p->y, kRingRadius, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_move_to(cr, p->x, p->y);
            cairo_line_to(cr, p->x + kLineLength, p->y);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_surface_destroy(surface);
    state.counters["objects"] = double(list.size());
}

std::string Name(const char* kind, int n, Area area) {
    return std::string("redraw/") + kind + "/" + AreaName(area) + "/" + std::to_string(n);
}

// Keeps the mean wall and CPU time per iteration and the object count of the run that stands for
// each benchmark (the median of repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Times {
        double wall = 0, cpu = 0;  // seconds per iteration
        double objects = 0;        // drawn per iteration
    };
    std::map<std::string, Times> runs;

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (!StandsForItsBenchmark(run)) continue;
            auto it = run.counters.find("objects");
            const double objects = it == run.counters.end() ? 0 : it->second.value;
            const double n = double(run.iterations);
            runs[run.run_name.str()] = {run.real_accumulated_time / n, run.cpu_accumulated_time / n,
                                        objects};
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!GfxStartup()) {
        std::fprintf(stderr, "redraw: GDI+ could not be started\n");
        return 1;
    }
    const int sizes[] = {1000, 10000};
    const Area areas[] = {Area::kSmall, Area::kWhole};
    for (int n : sizes) {
        for (Area area : areas) {
            benchmark::RegisterBenchmark(
                Name("pass", n, area).c_str(),
                [n, area](benchmark::State& state) { KernelPass(state, n, area); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(
                Name("cairo", n, area).c_str(),
                [n, area](benchmark::State& state) { BareCairo(state, n, area, false); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(
                Name("outlines", n, area).c_str(),
                [n, area](benchmark::State& state) { BareCairo(state, n, area, true); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fixture.Release();
    SketchSetCurrent(nullptr, nullptr);
    GfxShutdown();

    // Ratios of wall and of CPU time: on a loaded machine the CPU ratio is the steadier one.
    std::printf("\nRedraw of points into an 800 x 600 RGB24 back buffer (us per paint):\n");
    std::printf("%7s %7s %8s %8s %8s %8s %8s %8s %8s %8s\n", "N", "area", "objects", "pass",
                "cairo", "ratio", "cpu rat", "outlines", "ratio", "cpu rat");
    for (int n : sizes) {
        for (Area area : areas) {
            auto pass = reporter.runs.find(Name("pass", n, area));
            auto cairo = reporter.runs.find(Name("cairo", n, area));
            auto outlines = reporter.runs.find(Name("outlines", n, area));
            if (pass == reporter.runs.end() || cairo == reporter.runs.end() ||
                outlines == reporter.runs.end())
                continue;
            const RatioReporter::Times &p = pass->second, &c = cairo->second, &o = outlines->second;
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("%7d %7s %8.0f %8.1f %8.1f %8.2f %8.2f %8.1f %8.2f %8.2f\n", n,
                        AreaName(area), p.objects, p.wall * 1e6, c.wall * 1e6,
                        ratio(p.wall, c.wall), ratio(p.cpu, c.cpu), o.wall * 1e6,
                        ratio(p.wall, o.wall), ratio(p.cpu, o.cpu));
        }
    }
    benchmark::Shutdown();
    return 0;
}
