// GDI+ layer speed: many small anti-aliased polygons, a large rotated translucent picture, and
// PNG encode and decode of a large picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plat/gdiplus.h"
#include "plat/image_codec.h"

namespace {

// Four benchmarks share this file, two drawing through GDI+ and two converting PNG data through
// the codec. The drawing ones hold a Started as their first local, so GDI+ runs before the first
// bitmap is made and stops after the last one is released. The PNG ones start no GDI+ and work on
// a generated pixel array. All setup stays outside the timed loops.
struct Started {
    ULONG_PTR token = 0;
    Started() {
        GdiplusStartupInput in{1, nullptr, 0, 0};
        GdiplusStartup(&token, &in, nullptr);
    }
    ~Started() { GdiplusShutdown(token); }
};

void FillSmallPolygons(benchmark::State& state) {
    Started s;
    GpBitmap* b;
    GdipCreateBitmapFromScan0(1024, 1024, 0, PixelFormat32bppPARGB, nullptr, &b);
    GpGraphics* g;
    GdipGetImageGraphicsContext(b, &g);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GpSolidFill* brush;
    // Alpha 0x80 makes each fill a blend with what is already there, not a plain overwrite.
    GdipCreateSolidFill(0x80204080, &brush);
    for (auto _ : state) {
        for (int i = 0; i < 10000; i++) {
            // Positions repeat after 1000 polygons, so each spot is painted ten times per pass.
            // For i = 30, x is 1110 % 1000 = 110 and y is 2730 % 1000 = 730. The largest x, 999 +
            // 9.5, still lies inside the 1024 pixel bitmap.
            REAL x = (REAL)(i * 37 % 1000), y = (REAL)(i * 91 % 1000);
            GpPointF pts[4] = {
                {x, y}, {x + 9.5f, y + 1.25f}, {x + 7.75f, y + 8.5f}, {x + 0.5f, y + 6}};
            GdipFillPolygon(g, brush, pts, 4, FillModeAlternate);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    GdipDeleteBrush(brush);
    GdipDeleteGraphics(g);
    GdipDisposeImage(b);
}
BENCHMARK(FillSmallPolygons)->Unit(benchmark::kMillisecond);

void DrawRotatedPicture(benchmark::State& state) {
    Started s;
    GpBitmap *pic, *dst;
    GdipCreateBitmapFromScan0(1024, 1024, 0, PixelFormat32bppARGB, nullptr, &pic);
    GdipCreateBitmapFromScan0(1600, 1600, 0, PixelFormat32bppPARGB, nullptr, &dst);
    for (int y = 0; y < 1024; y += 8)
        for (int x = 0; x < 1024; x += 8)
            GdipBitmapSetPixel(pic, x, y, 0xFF000000u | (uint32_t)(x ^ y));
    GpGraphics* g;
    GdipGetImageGraphicsContext(dst, &g);
    GdipSetInterpolationMode(g, InterpolationModeBilinear);
    GpMatrix* m;
    double c = std::cos(0.5), sn = std::sin(0.5);
    // A turn by 0.5 radians, then a shift by (700, 100). It keeps the whole picture on the target:
    // corner (1024, 0) lands near (1599, 591) and corner (0, 1024) near (209, 999).
    GdipCreateMatrix2((REAL)c, (REAL)sn, (REAL)-sn, (REAL)c, 700, 100, &m);
    GdipMultiplyWorldTransform(g, m, MatrixOrderPrepend);
    GpImageAttributes* attr;
    GdipCreateImageAttributes(&attr);
    ColorMatrix cm{};
    for (int i = 0; i < 5; i++) cm.m[i][i] = 1;
    // The diagonal of ones leaves colours unchanged; this entry halves alpha, so even opaque
    // pixels must be blended.
    cm.m[3][3] = 0.5f;
    GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeDefault, 1, &cm, nullptr,
                                      ColorMatrixFlagsDefault);
    for (auto _ : state)
        GdipDrawImageRectRect(g, pic, 0, 0, 1024, 1024, 0, 0, 1024, 1024, UnitPixel, attr, nullptr,
                              nullptr);
    GdipDisposeImageAttributes(attr);
    GdipDeleteMatrix(m);
    GdipDeleteGraphics(g);
    GdipDisposeImage(dst);
    GdipDisposeImage(pic);
}
BENCHMARK(DrawRotatedPicture)->Unit(benchmark::kMillisecond);

// Alpha rises from 0 at the left edge to 255 at the right; at x = 512 it is 512 * 255 / 1023 =
// 127.
std::vector<uint32_t> Picture() {
    std::vector<uint32_t> px(1024 * 1024);
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 1024; x++)
            px[y * 1024 + x] =
                (uint32_t)(x * 255 / 1023) << 24 | (uint32_t)(x ^ y) << 8 | (uint32_t)y;
    return px;
}

void PngEncode(benchmark::State& state) {
    std::vector<uint32_t> px = Picture();
    std::vector<uint8_t> out;
    // The stride of 4096 bytes is 1024 pixels of 4 bytes.
    for (auto _ : state)
        plat::CodecEncodePng((const uint8_t*)px.data(), 1024, 1024, 4096, 96, 96, &out);
    state.counters["bytes"] = (double)out.size();
}
BENCHMARK(PngEncode)->Unit(benchmark::kMillisecond);

void PngDecode(benchmark::State& state) {
    std::vector<uint32_t> px = Picture();
    std::vector<uint8_t> png;
    plat::CodecEncodePng((const uint8_t*)px.data(), 1024, 1024, 4096, 96, 96, &png);
    for (auto _ : state) {
        // A fresh image for each pass keeps its allocation and release within the measured time.
        plat::DecodedImage img;
        plat::CodecDecode(png.data(), png.size(), &img);
        benchmark::DoNotOptimize(img.px.data());
    }
}
BENCHMARK(PngDecode)->Unit(benchmark::kMillisecond);

}  // namespace
