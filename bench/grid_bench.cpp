// A coordinate system's drawing against bare cairo: the rectangular grid with both labelled axes
// at units of 20, 50 and 200 pixels, and the polar grid at 50, drawn into an 800 x 600 RGB24 port,
// beside a cairo loop stroking the same grid lines and tick marks on an RGB24 surface of the same
// size. The labels are timed on their own as well (drawn once more through AxisDrawLabel), so the
// ratio compares lines and ticks with lines and ticks.
//
// AxesViewPaint: a function plot's page, the rectangular grid at 40 pixels with both axes, their
// tick labels and names, and 400 segments, painted whole through an 800 x 600 view's paint road in
// one band and in four on a pool of four workers; process processor time and wall clock, medians of
// five repetitions.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/band_scope.h"
#include "calc/coordsys.h"
#include "draw/curport.h"
#include "draw/drawport.h"
#include "draw/fonttable.h"
#include "draw/offscreen_view.h"
#include "draw/portgdi.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "text/label.h"

namespace {

constexpr int kW = 800, kH = 600;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

GObj* Make(int row, std::initializer_list<GObj*> parents, int32_t a, int32_t b) {
    ArenaList list = 0;
    for (GObj* p : parents) GObjListAppend(&list, p);
    int32_t data[2] = {a, b};
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, data, 0, 1, 0, &status);
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

// A coordinate system of two unit-point axes at the centre of the view with the unit.
GObj* System(double unit, int form, GObj** x, GObj** y) {
    GObj* o = Make(kRowFree, {}, 0, 0);
    PointObjSetValue(o, kW / 2, kH / 2, 1, nullptr, 0);
    GObj* ux = Make(kRowFree, {}, 0, 0);
    PointObjSetValue(ux, kW / 2 + unit, kH / 2, 1, nullptr, 0);
    GObj* uy = Make(kRowFree, {}, 0, 0);
    PointObjSetValue(uy, kW / 2, kH / 2 - unit, 1, nullptr, 0);
    *x = Make(kRowAxisUnitPoint, {o, ux}, 1, 0);
    *y = Make(kRowAxisUnitPoint, {o, uy}, 0, 0);
    return Make(kRowCoordSystem, {*x, *y}, form, 0);
}

// The graphics, the fonts the page's labels use, and a current sketch for the page.
SketchRecord* StartPage() {
    GfxStartup();
    plat::FontSystemUseFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"},
                             nullptr);
    FontTableBuild();
    FontTableSetDefaults();
    SketchRecord* sketch = SketchCreate(nullptr);
    SketchSetCurrent(sketch, nullptr);
    return sketch;
}

void EndPage(SketchRecord* sketch) {
    SketchSetCurrent(nullptr, nullptr);
    SketchDestroy(sketch);
    DrawPortStacksFree();
    FontTableFree();
    plat::FontSystemUseSystem();
    GfxShutdown();
}

// The axes' tick labels in DejaVu Sans at 10 points; labelled: their names shown too.
void StyleAxes(GObj* x, GObj* y, bool labelled) {
    MfsStyle style{};
    style.font = int16_t(FontTableFind(u"DejaVu Sans") + 1);
    style.size = 10;
    for (GObj* a : {x, y}) {
        a->textStyle = style;
        AxisCopyStyle(a);
        if (labelled) LabelShow(a, 1, nullptr, 0);
    }
}

void GridVersusCairo(benchmark::State& state) {
    const double unit = double(state.range(0));
    const int form = int(state.range(1));
    SketchRecord* sketch = StartPage();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, kW, kH);
    HGDIOBJ old = SelectObject(dc, bmp);
    DrawPort port{};
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    port.clipRect = {0, 0, kW, kH};
    port.visibleRect = {0, 0, kW, kH};
    CurPortSaved saved;
    CurPortSave(&saved);
    const CurPortState pen = {&port, RGB(20, 40, 200), 1.0f, 1.0f, 2};
    CurPortSet(&pen);
    GObj *x = nullptr, *y = nullptr;
    GObj* system = System(unit, form, &x, &y);
    StyleAxes(x, y, false);
    auto* cs = reinterpret_cast<CoordSystem*>(system);
    const Rect16 view = {0, 0, kW, kH};
    Rect16 range = {int16_t(std::ceil(-cs->origin[0] / cs->spacing[0])),
                    int16_t(std::ceil((cs->origin[1] - kH) / cs->spacing[1])),
                    int16_t(std::floor((kW - cs->origin[0]) / cs->spacing[0])),
                    int16_t(std::floor(cs->origin[1] / cs->spacing[1]))};

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 200 / 255.0, 40 / 255.0, 20 / 255.0);
    cairo_set_line_width(cr, 1.0);
    auto* ax = reinterpret_cast<AxisObject*>(x);
    auto* ay = reinterpret_cast<AxisObject*>(y);
    AxisEnsureTickCache(x);
    AxisEnsureTickCache(y);

    double drawS = 0, labelS = 0, cairoS = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (form == kCoordSysPolar)
            GridDrawPolar(&range, &port, cs->spacing, 1, 0, 0, 0, cs->origin[0], cs->origin[1],
                          &view);
        else
            GridDrawRect(&view, cs->spacing, 1, 0, 0, 0, cs->origin[0], cs->origin[1], &port,
                         &range);
        AxisDrawTicks(&port, x, 1);
        AxisDrawTicks(&port, y, 1);
        const auto t1 = std::chrono::steady_clock::now();
        for (GObj* axis : {x, y}) {
            AxisStepRange r;
            const auto* a = reinterpret_cast<AxisObject*>(axis);
            if (!AxisTickRange(axis, 0, &r, a->horizontal ? kW : kH)) continue;
            for (int64_t s = r.first; s < r.first + r.count; s++) {
                if (s == 0 || s % a->labelEvery != 0) continue;
                const double along = double(s) * a->step;
                AxisDrawLabel(axis, &port, s, a->horizontal ? a->origin[0] + along : a->origin[0],
                              a->horizontal ? a->origin[1] : a->origin[1] - along);
            }
        }
        const auto t2 = std::chrono::steady_clock::now();
        // The same grid lines and tick marks through cairo.
        if (form == kCoordSysPolar) {
            const int n = int(std::hypot(kW, kH) / cs->spacing[0]) + 1;
            for (int s = 1; s <= n; s++) {
                cairo_new_sub_path(cr);
                cairo_arc(cr, cs->origin[0], cs->origin[1], s * cs->spacing[0], 0, 2 * M_PI);
                cairo_stroke(cr);
            }
            for (int i = 0; i < 12; i++) {
                const double t = i * M_PI / 12, c = std::cos(t) * 1000, sn = std::sin(t) * 1000;
                cairo_move_to(cr, cs->origin[0] - c, cs->origin[1] + sn);
                cairo_line_to(cr, cs->origin[0] + c, cs->origin[1] - sn);
                cairo_stroke(cr);
            }
        } else {
            for (int i = range.left; i <= range.right; i++) {
                const double gx = std::floor(cs->origin[0] + i * cs->spacing[0] + 0.5);
                cairo_move_to(cr, gx, 0);
                cairo_line_to(cr, gx, kH);
                cairo_stroke(cr);
            }
            for (int j = range.top; j <= range.bottom; j++) {
                const double gy = std::floor(cs->origin[1] - j * cs->spacing[1] + 0.5);
                cairo_move_to(cr, 0, gy);
                cairo_line_to(cr, kW, gy);
                cairo_stroke(cr);
            }
        }
        for (const AxisObject* a : {ax, ay}) {
            const double len = a->horizontal ? kW : kH;
            cairo_move_to(cr, a->horizontal ? 0 : a->origin[0], a->horizontal ? a->origin[1] : 0);
            cairo_line_to(cr, a->horizontal ? kW : a->origin[0], a->horizontal ? a->origin[1] : kH);
            cairo_stroke(cr);
            const double tick = a->step * a->tickEvery;
            for (double d = -std::floor(len / tick) * tick; d <= len; d += tick) {
                const double px = a->horizontal ? a->origin[0] + d : a->origin[0];
                const double py = a->horizontal ? a->origin[1] : a->origin[1] - d;
                cairo_move_to(cr, a->horizontal ? px : px - 5, a->horizontal ? py - 5 : py);
                cairo_line_to(cr, a->horizontal ? px : px + 5, a->horizontal ? py + 5 : py);
                cairo_stroke(cr);
            }
        }
        cairo_surface_flush(surface);
        const auto t3 = std::chrono::steady_clock::now();
        drawS += Seconds(t0, t1);
        labelS += Seconds(t1, t2);
        cairoS += Seconds(t2, t3);
    }
    const double n = double(state.iterations());
    state.counters["draw_ms"] = 1000 * drawS / n;
    state.counters["labels_ms"] = 1000 * labelS / n;
    state.counters["cairo_ms"] = 1000 * cairoS / n;
    state.counters["lines_ratio"] = cairoS > 0 ? (drawS - labelS) / cairoS : 0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    CurPortRestore(&saved);
    DrawPortFreeGraphics(&port);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    EndPage(sketch);
}

void AxesViewPaint(benchmark::State& state) {
    SketchRecord* sketch = StartPage();
    GObj *x = nullptr, *y = nullptr;
    System(40, kCoordSysRectangular, &x, &y);
    // The axes named by their labels, as the command that makes axes shows them.
    StyleAxes(x, y, true);
    // Segments along a curve across the page, as a plotted function's chords.
    for (int i = 0; i < 400; ++i) {
        const double t = i / 400.0, u = (i + 1) / 400.0;
        GObj* a = Make(kRowFree, {}, 0, 0);
        PointObjSetValue(a, 20 + t * (kW - 40), kH / 2 - 250 * std::sin(9 * t), 1, nullptr, 0);
        GObj* b = Make(kRowFree, {}, 0, 0);
        PointObjSetValue(b, 20 + u * (kW - 40), kH / 2 - 250 * std::sin(9 * u), 1, nullptr, 0);
        Make(kRowSegment, {a, b}, 0, 0);
    }
    {
        const BandScope banding(int(state.range(0)));
        HeadlessView view(sketch, kW, kH);
        view.PaintAll();
        for (auto _ : state) view.PaintAll();
    }
    EndPage(sketch);
}

}  // namespace

BENCHMARK(AxesViewPaint)
    ->ArgName("bands")
    ->Arg(1)
    ->Arg(kBandWorkers)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(GridVersusCairo)
    ->Args({20, kCoordSysSquare})
    ->Args({50, kCoordSysSquare})
    ->Args({200, kCoordSysSquare})
    ->Args({50, kCoordSysPolar})
    ->Unit(benchmark::kMillisecond);
