// Freehand ink: adding a point to the trace at 100, 1,000 and 10,000 points (a full ring), which
// bounds the whole trace again each time, against a bare loop computing the same control points and
// bounds over a plain array; and drawing a 1,000-point stroke into a 1000 x 800 layer in both
// styles (the Bézier path, the pressure discs) through InkRenderStroke against the same path and
// discs drawn with cairo directly. Each run times both and reports their ratio.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/ink.h"
#include "draw/drawport.h"
#include "draw/layer.h"
#include "tools/trace.h"

namespace {

constexpr int kW = 1000, kH = 800;
constexpr int kStrokePoints = 1000;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

TracePoint PointAt(int i) {
    return {float(i * kW / double(kStrokePoints)), float(kH / 2 + 300 * std::sin(i * 0.05)),
            float(0.25 + 0.25 * std::sin(i * 0.01))};
}

// The trace holding the first n points of the path, oldest first.
void FillTrace(int n) {
    Trace.start = 0;
    Trace.count = n;
    for (int i = 0; i < n; ++i) Trace.points[i] = PointAt(i % kStrokePoints);
    Rect16SetEmpty(&Trace.updateRect);
}

int16_t Round(float v) {
    const double r = std::floor(double(v) + 0.5);
    return int16_t(std::clamp(r, -30000.0, 30000.0));
}

// The bare bounds of the segments through a plain array: the same control points.
void BareBounds(const std::vector<TracePoint>& p, int16_t out[4]) {
    int16_t minX = 0x7FFF, minY = 0x7FFF, maxX = INT16_MIN, maxY = INT16_MIN;
    const int n = int(p.size());
    for (int c = 0; c + 1 < n; ++c) {
        const TracePoint &a = p[c], &b = p[c + 1];
        float t0x = b.x - a.x, t0y = b.y - a.y, t3x = t0x, t3y = t0y;
        if (c > 0) t0x = (b.x - p[c - 1].x) * 0.25f, t0y = (b.y - p[c - 1].y) * 0.25f;
        if (c < n - 2) t3x = (p[c + 2].x - a.x) * 0.25f, t3y = (p[c + 2].y - a.y) * 0.25f;
        const float xs[4] = {a.x, a.x + t0x / 3, b.x - t3x / 3, b.x};
        const float ys[4] = {a.y, a.y + t0y / 3, b.y - t3y / 3, b.y};
        for (int k = 0; k < 4; ++k) {
            const int16_t x = Round(xs[k]), y = Round(ys[k]);
            minX = std::min(minX, x), minY = std::min(minY, y);
            maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
    }
    out[0] = minX, out[1] = minY, out[2] = maxX, out[3] = maxY;
}

void BM_TraceAddPoint(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<TracePoint> plain;
    for (int i = 0; i < n; ++i) plain.push_back(PointAt(i % kStrokePoints));
    double traceS = 0, bareS = 0;
    int16_t bounds[4];
    for (auto _ : state) {
        // The trace one short of n (or full), then the point that makes n.
        FillTrace(n == kTraceCapacity ? n : n - 1);
        const auto t0 = std::chrono::steady_clock::now();
        TraceAddPoint(PointAt(n % kStrokePoints));
        const auto t1 = std::chrono::steady_clock::now();
        BareBounds(plain, bounds);
        benchmark::DoNotOptimize(bounds);
        const auto t2 = std::chrono::steady_clock::now();
        traceS += Seconds(t0, t1);
        bareS += Seconds(t1, t2);
    }
    const double it = double(state.iterations());
    state.counters["trace_us"] = 1e6 * traceS / it;
    state.counters["bare_us"] = 1e6 * bareS / it;
    state.counters["ratio"] = bareS > 0 ? traceS / bareS : 0;
    Trace = {};
}
BENCHMARK(BM_TraceAddPoint)->Arg(100)->Arg(1000)->Arg(kTraceCapacity);

// The same stroke drawn with cairo: the Bézier path with round ends, or the discs.
void BareStroke(cairo_t* cr, bool discs, float width) {
    if (discs) {
        for (int i = 0; i + 1 < Trace.count; ++i) {
            const TracePoint &a = TracePointAt(&Trace, i), &b = TracePointAt(&Trace, i + 1);
            const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
            const int steps = int(std::floor(std::sqrt(dx * dx + dy * dy))) + 1;
            for (int s = 0; s < steps; ++s) {
                const double t = double(s) / steps;
                const double r = width * (a.pressure + t * (double(b.pressure) - a.pressure)) * 0.5;
                cairo_new_sub_path(cr);
                cairo_arc(cr, a.x + t * dx, a.y + t * dy, r, 0, 2 * M_PI);
                cairo_fill(cr);
            }
        }
        return;
    }
    TraceBezierIter it;
    TraceBezierStart(&it, &Trace);
    bool first = true;
    while (TraceNextBezier(&it)) {
        if (first) cairo_move_to(cr, it.x[0], it.y[0]);
        first = false;
        cairo_curve_to(cr, it.x[1], it.y[1], it.x[2], it.y[2], it.x[3], it.y[3]);
    }
    cairo_set_line_width(cr, width * 0.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void BM_InkRenderStroke(benchmark::State& state) {
    const bool discs = state.range(0) != 0;
    GfxStartup();
    BitmapWithPixels* bitmap = nullptr;
    if (BitmapWithPixelsCreate(kW, kH, &bitmap) != Ok) {
        state.SkipWithError("no layer bitmap");
        return;
    }
    DrawLayer layer = {0, 0, kW, kH, 0, 0, 0, 0, bitmap};
    DrawPort port{};
    DrawPortSetGraphicsFrom(&port, PortGraphicsWrap(LayerGraphics(&layer)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    FillTrace(kStrokePoints);
    Trace.pressureMode = discs ? 1 : 0;
    double inkS = 0, cairoS = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        InkRenderStroke(&port, 8.0f, RGB(0, 0, 255), 1.0);
        const auto t1 = std::chrono::steady_clock::now();
        BareStroke(cr, discs, 8.0f);
        cairo_surface_flush(surface);
        const auto t2 = std::chrono::steady_clock::now();
        inkS += Seconds(t0, t1);
        cairoS += Seconds(t1, t2);
    }
    const double it = double(state.iterations());
    state.counters["ink_ms"] = 1e3 * inkS / it;
    state.counters["cairo_ms"] = 1e3 * cairoS / it;
    state.counters["ratio"] = cairoS > 0 ? inkS / cairoS : 0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    DrawPortFreeGraphics(&port);
    LayerFree(&layer);
    Trace = {};
}
BENCHMARK(BM_InkRenderStroke)->ArgName("discs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
