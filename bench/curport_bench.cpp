// The current-port pen's line against the bare layer and bare cairo: 10,000 lines of 20 pixels on
// an 800 x 600 back buffer through CurPortDrawLine (a pen made and deleted per line, mode switch,
// clipping), through one GDI+ pen made once, and through cairo directly. One run reports the three
// times and both ratios.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>

#include "draw/curport.h"
#include "draw/drawport.h"
#include "plat/gdi.h"

namespace {

constexpr int kLines = 10000;
constexpr int kW = 800, kH = 600;

// Starts fall in x 20..779 and y 20..579, so a 20-pixel line in any direction stays on the 800 x
// 600 surface. For i = 20, 1060 % 760 + 20 gives x1 = 320 and 580 % 560 + 20 gives y1 = 40.
void LineAt(int i, float* x1, float* y1, float* x2, float* y2) {
    const double a = i * 0.37;
    *x1 = float(20 + (i * 53) % (kW - 40));
    *y1 = float(20 + (i * 29) % (kH - 40));
    *x2 = *x1 + float(20 * std::cos(a));
    *y2 = *y1 + float(20 * std::sin(a));
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void CurPortVersusBare(benchmark::State& state) {
    GfxStartup();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, kW, kH);
    HGDIOBJ old = SelectObject(dc, bmp);
    DrawPort port{};
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    port.clipRect = {0, 0, kW, kH};
    // The current port is global state: it is saved before CurPortSet and put back before the
    // local port it points to loses its graphics.
    CurPortSaved saved;
    CurPortSave(&saved);
    const CurPortState s = {&port, RGB(20, 40, 200), 0.8f, 1.0f, 2};
    CurPortSet(&s);
    // The bare layer draws through the port's own native graphics, so the first two loops fill the
    // same bitmap.
    GpGraphics* g = port.graphics->graphics->native;
    GpPen* pen = nullptr;
    // This matches the port state's colour: 0xCC is 204 = 0.8 * 255, and 0x14, 0x28, 0xC8 are 20,
    // 40, 200.
    GdipCreatePen1(0xCC1428C8, 1.0f, UnitWorld, &pen);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 200 / 255.0, 40 / 255.0, 20 / 255.0, 0.8);
    cairo_set_line_width(cr, 1.0);
    double curS = 0, layerS = 0, cairoS = 0;
    for (auto _ : state) {
        float x1, y1, x2, y2;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; i++) {
            LineAt(i, &x1, &y1, &x2, &y2);
            CurPortDrawLine(x1, y1, x2, y2);
        }
        // One time stamp ends a loop and starts the next. The LineAt cost sits in all three spans,
        // which pulls the ratios slightly towards 1.
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; i++) {
            LineAt(i, &x1, &y1, &x2, &y2);
            GdipDrawLine(g, pen, x1, y1, x2, y2);
        }
        const auto t2 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; i++) {
            LineAt(i, &x1, &y1, &x2, &y2);
            cairo_move_to(cr, x1, y1);
            cairo_line_to(cr, x2, y2);
            cairo_stroke(cr);
        }
        // Flushed before the last stamp, so drawing cairo may have pending counts in its time.
        cairo_surface_flush(surface);
        const auto t3 = std::chrono::steady_clock::now();
        curS += Seconds(t0, t1);
        layerS += Seconds(t1, t2);
        cairoS += Seconds(t2, t3);
    }
    // The sums cover every iteration, so dividing by the count gives milliseconds per 10,000
    // lines.
    const double n = double(state.iterations());
    state.counters["curport_ms"] = 1000 * curS / n;
    state.counters["layer_ms"] = 1000 * layerS / n;
    state.counters["cairo_ms"] = 1000 * cairoS / n;
    state.counters["vs_layer"] = layerS > 0 ? curS / layerS : 0;
    state.counters["vs_cairo"] = cairoS > 0 ? curS / cairoS : 0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    GdipDeletePen(pen);
    CurPortRestore(&saved);
    DrawPortFreeGraphics(&port);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    GfxShutdown();
}
BENCHMARK(CurPortVersusBare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
