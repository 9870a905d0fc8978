// Metafile recording cost: 200 translucent discs, each in its own comment group, on a 1000 x 800
// frame, against the same discs drawn with bare cairo into an ARGB32 surface of that size. One
// run reports both times, their ratio and the bytes written per group.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>

#include "plat/emf.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"

namespace {

constexpr int kDiscs = 200;
constexpr int kW = 1000, kH = 800;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Both drawings take their centres from here, so they cover the same pixels. The remainders keep x
// in 40 to 959 and y in 40 to 759, which leaves a disc of radius 30 wholly inside the frame. Disc
// 7 gives 959 % 920 = 39 and 497 % 720 = 497, so its centre is (79, 537).
void DiscCentre(int i, double* x, double* y) {
    *x = 40 + (i * 137) % (kW - 80);
    *y = 40 + (i * 71) % (kH - 80);
}

size_t RecordDiscs(HDC ref) {
    // The frame is in hundredths of a millimetre, converted from pixels through the reference
    // device's size: at 320 mm across 1280 pixels, 1000 pixels become 25000.
    const GpRectF frame{
        0, 0,
        REAL(std::lround(kW * 100.0 * GetDeviceCaps(ref, HORZSIZE) / GetDeviceCaps(ref, HORZRES))),
        REAL(std::lround(kH * 100.0 * GetDeviceCaps(ref, VERTSIZE) / GetDeviceCaps(ref, VERTRES)))};
    GpMetafile* meta = nullptr;
    GdipRecordMetafile(ref, EmfTypeEmfPlusDual, &frame, MetafileFrameUnitGdi, u"Dorvane", &meta);
    GpGraphics* g = nullptr;
    GdipGetImageGraphicsContext(meta, &g);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0x80206090, &brush);
    const BYTE begin[28] = {'G', 'D', 'I', 'C', 2};
    const BYTE end[8] = {'G', 'D', 'I', 'C', 3};
    for (int i = 0; i < kDiscs; i++) {
        double x, y;
        DiscCentre(i, &x, &y);
        HDC dc = nullptr;
        // GDI+ refuses drawing calls while its device context is handed out, so each comment gets
        // and releases the context before the next fill.
        GdipGetDC(g, &dc);
        GdiComment(dc, sizeof begin, begin);
        GdipReleaseDC(g, dc);
        GdipFillEllipse(g, brush, REAL(x - 30), REAL(y - 30), 60, 60);
        GdipGetDC(g, &dc);
        GdiComment(dc, sizeof end, end);
        GdipReleaseDC(g, dc);
    }
    GdipDeleteBrush(brush);
    // Deleting the graphics ends the recording; the handle can be fetched only after that.
    GdipDeleteGraphics(g);
    HENHMETAFILE h = nullptr;
    // The caller owns the fetched handle, so it outlives the image and needs its own delete.
    GdipGetHemfFromMetafile(meta, &h);
    GdipDisposeImage(meta);
    // With no buffer the call only returns the size needed.
    const size_t bytes = GetEnhMetaFileBits(h, 0, nullptr);
    DeleteEnhMetaFile(h);
    return bytes;
}

void CairoDiscs() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(s);
    // The same colour and alpha as the brush 0x80206090.
    cairo_set_source_rgba(cr, 0x20 / 255.0, 0x60 / 255.0, 0x90 / 255.0, 0x80 / 255.0);
    for (int i = 0; i < kDiscs; i++) {
        double x, y;
        DiscCentre(i, &x, &y);
        cairo_arc(cr, x, y, 30, 0, 2 * M_PI);
        // Filling also clears the path, so the next arc starts afresh.
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void RecordVersusCairo(benchmark::State& state) {
    ULONG_PTR token = 0;
    GdiplusStartupInput in{1, nullptr, 0, 0};
    GdiplusStartup(&token, &in, nullptr);
    HDC ref = CreateCompatibleDC(nullptr);
    double recordS = 0, cairoS = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = RecordDiscs(ref);
        const auto t1 = std::chrono::steady_clock::now();
        CairoDiscs();
        const auto t2 = std::chrono::steady_clock::now();
        recordS += Seconds(t0, t1);
        cairoS += Seconds(t1, t2);
    }
    const double n = double(state.iterations());
    state.counters["record_ms"] = 1000 * recordS / n;
    state.counters["cairo_ms"] = 1000 * cairoS / n;
    state.counters["ratio"] = cairoS > 0 ? recordS / cairoS : 0;
    state.counters["bytes_per_group"] = double(bytes) / kDiscs;
    // Total seconds over runs and discs: 2 ms per run gives 10 us per group.
    state.counters["us_per_group"] = 1e6 * recordS / n / kDiscs;
    DeleteDC(ref);
    GdiplusShutdown(token);
}
// The benchmark's own time covers both drawings; only the counters separate them.
BENCHMARK(RecordVersusCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
