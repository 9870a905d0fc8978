// Cost of pictures: a 1024 x 768 picture drawn rotated by 30 degrees at opacity 0.5 into a
// 1280 x 1024 port (PixBufDrawWithMatrix), beside the same transform painted straight with cairo
// from a premultiplied surface; and 200 pictures of 32 x 32 pixels (50 of them repeats) added to
// the image store, beside a bare scan that compares each new picture with every kept one by
// memcmp; and a view of pictures painted in one band and in four. The ratios are printed at the
// end.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "bench/band_scope.h"
#include "bench/bench_report.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/offscreen_view.h"
#include "draw/pixbuf.h"
#include "draw/portgdi.h"
#include "geometry/mat23.h"
#include "kernel/heap.h"
#include "plat/gdi.h"
#include "tests/support/picmesh_scene.h"

namespace {

constexpr int kPicW = 1024, kPicH = 768, kPortW = 1280, kPortH = 1024;
constexpr int kAdds = 200, kRepeats = 50, kSide = 32;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "picture bench: %s\n", what);
    std::abort();
}

// A pattern with some transparency, the same for the picture and the bare surface.
uint32_t patternAt(int x, int y) {
    const uint32_t a = (x / 64 + y / 64) % 3 == 0 ? 0x80 : 0xFF;
    return a << 24 | uint32_t(x * 255 / kPicW) << 16 | uint32_t(y * 255 / kPicH) << 8 | 0x40;
}

// The picture rotated by 30 degrees about its centre, centred in the port.
Mat23 rotation() {
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    const double cx = kPicW / 2.0, cy = kPicH / 2.0, px = kPortW / 2.0, py = kPortH / 2.0;
    return Mat23{c, -s, px - (c * cx - s * cy), s, c, py - (s * cx + c * cy)};
}

void Draw(benchmark::State& state) {
    if (!GfxStartup()) fail("GDI+ did not start");
    PictureHandle picture = PixBufNewBlank(kPicW, kPicH);
    PixelLock lock;
    if (!picture || !PixelLockTake(*picture, true, &lock)) fail("no picture");
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) PixelLockRow(&lock, y)[x] = patternAt(x, y);
    PixelLockRelease(&lock);
    PixBufReplicateBorder(*picture);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kPortW, kPortH);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawPort port{};
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    const Mat23 m = rotation();
    for (auto _ : state) {
        PixBufDrawWithMatrix(&m, 0.5, picture, &port);
        benchmark::ClobberMemory();
    }
    DrawPortFreeGraphics(&port);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ClipDataRelease(picture);
    GfxShutdown();
}

void DrawBare(benchmark::State& state) {
    // The framed picture, premultiplied, as cairo wants it.
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPicW + 2, kPicH + 2);
    cairo_surface_flush(source);
    auto* data = cairo_image_surface_get_data(source);
    const int stride = cairo_image_surface_get_stride(source);
    for (int y = 0; y < kPicH + 2; ++y)
        for (int x = 0; x < kPicW + 2; ++x) {
            const uint32_t p =
                patternAt(std::clamp(x - 1, 0, kPicW - 1), std::clamp(y - 1, 0, kPicH - 1));
            const uint32_t a = p >> 24;
            auto pre = [&](int shift) { return ((p >> shift & 0xFF) * a + 127) / 255 << shift; };
            reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] =
                a << 24 | pre(16) | pre(8) | pre(0);
        }
    cairo_surface_mark_dirty(source);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPortW, kPortH);
    cairo_t* cr = cairo_create(target);
    const Mat23 m = rotation();
    const cairo_matrix_t cm{m.a, m.d, m.b, m.e, m.c, m.f};
    for (auto _ : state) {
        cairo_save(cr);
        cairo_transform(cr, &cm);
        cairo_rectangle(cr, 0, 0, kPicW, kPicH);
        cairo_clip(cr);
        cairo_set_source_surface(cr, source, -1, -1);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint_with_alpha(cr, 0.5);
        cairo_restore(cr);
        cairo_surface_flush(target);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
}

// Picture i of the 200: the last 50 repeat pictures 0 to 49; the others differ in their last
// pixel only, so every comparison reads the whole picture.
uint32_t lastPixel(int i) {
    return 0xFF000000u | uint32_t(i < kAdds - kRepeats ? i : i - (kAdds - kRepeats));
}

void Store(benchmark::State& state) {
    if (!GfxStartup()) fail("GDI+ did not start");
    std::vector<StoredImage*> items(kAdds);
    for (auto _ : state) {
        state.PauseTiming();
        if (!ImageStoreCreate()) fail("no store");
        for (int i = 0; i < kAdds; ++i) {
            PictureHandle p = PixBufNewBlank(kSide, kSide);
            PixelLock lock;
            if (!p || !PixelLockTake(*p, true, &lock)) fail("no picture");
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) PixelLockRow(&lock, y)[x] = 0xFF336699u;
            PixelLockRow(&lock, kSide - 1)[kSide - 1] = lastPixel(i);
            PixelLockRelease(&lock);
            auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), 0));
            if (!item) fail("no item");
            *item = StoredImage{p, kSide, kSide};
            items[size_t(i)] = item;
        }
        state.ResumeTiming();
        for (StoredImage* item : items)
            if (!ImageStoreAdd(item, 0)) fail("the store did not grow");
        state.PauseTiming();
        ImageStoreDestroy();
        state.ResumeTiming();
    }
    GfxShutdown();
}

void StoreBare(benchmark::State& state) {
    std::vector<std::vector<uint32_t>> pictures;
    for (int i = 0; i < kAdds; ++i) {
        std::vector<uint32_t> px(size_t(kSide) * kSide, 0xFF336699u);
        px.back() = lastPixel(i);
        pictures.push_back(std::move(px));
    }
    std::vector<const std::vector<uint32_t>*> kept;
    for (auto _ : state) {
        kept.clear();
        for (const auto& p : pictures) {
            bool found = false;
            for (const auto* k : kept)
                if (std::memcmp(k->data(), p.data(), p.size() * 4) == 0) {
                    found = true;
                    break;
                }
            if (!found) kept.push_back(&p);
        }
        benchmark::DoNotOptimize(kept.data());
    }
    if (kept.size() != size_t(kAdds - kRepeats)) fail("the bare scan kept the wrong count");
}

// A view of 1280 x 1024 painted whole, holding 48 pictures of 160 x 120 shown at their own size
// (a quarter of them mirrored or turned by a quarter turn, a third translucent), in one band or in
// bands on a pool of four workers (range 0). Wall time and the process's CPU time.
void PaintView(benchmark::State& state) {
    const BandScope banding(int(state.range(0)));
    meshscene::ImageStoreScope store;
    if (!store.ok) fail("no image store");
    SketchRecord* sketch = SketchCreate(nullptr);
    if (!sketch) fail("no sketch");
    SketchSetCurrent(sketch, nullptr);
    constexpr int kW = 160, kH = 120;
    const int32_t index = meshscene::StorePicture(
        kW, kH, [](int x, int y) { return patternAt(x * kPicW / kW, y * kPicH / kH); });
    if (!index) fail("no stored picture");
    for (int i = 0; i < 48; ++i) {
        const double x = 10 + (i % 8) * 155 + i * 0.37, y = 8 + (i / 8) * 165 + i * 0.21;
        const Mat23 m = i % 4 == 1   ? Mat23{-1, 0, x + kW, 0, 1, y}
                        : i % 4 == 3 ? Mat23{0, -1, x + kH, 1, 0, y}
                                     : Mat23{1, 0, x, 0, 1, y};
        ImageStoreAddRef(index);
        GObj* pic = meshscene::FreePicture(kW, kH, index, m);
        if (!pic) fail("no picture");
        pic->opacity = i % 3 == 0 ? 0.6f : 1.0f;
    }
    ImageStoreRelease(index);
    {
        HeadlessView view(sketch, kPortW, kPortH);
        for (auto _ : state) {
            view.PaintAll();
            benchmark::ClobberMemory();
        }
    }
    SketchDestroy(sketch);
    SketchSetCurrent(nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("picture/draw_rotated", Draw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("picture/draw_rotated_bare_cairo", DrawBare)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("picture/paint_view", PaintView)
        ->ArgName("bands")
        ->Arg(1)
        ->Arg(4)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("picture/store_add_200", Store)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("picture/store_add_200_bare_memcmp", StoreBare)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    std::printf("\nAgainst the bare baselines:\n");
    const char* pairs[][2] = {{"picture/draw_rotated", "picture/draw_rotated_bare_cairo"},
                              {"picture/store_add_200", "picture/store_add_200_bare_memcmp"}};
    for (const auto& pair : pairs) {
        auto a = times.kept.find(pair[0]), b = times.kept.find(pair[1]);
        if (a == times.kept.end() || b == times.kept.end() || b->second <= 0) continue;
        std::printf("%-28s %12.3f / %12.3f = %8.2f\n", pair[0], a->second, b->second,
                    a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
