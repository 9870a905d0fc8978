// Cost of the GDI stand-in's hot paths: a full-screen blit, cosmetic lines, and the XOR outline
// used while dragging a selection rectangle.
#include <benchmark/benchmark.h>

#include "plat/gdi.h"

namespace {

// A memory DC with a fresh RGB24 bitmap of the given size selected; frees both on exit.
struct MemoryTarget {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    MemoryTarget(int w, int h) {
        HDC screen = GetDC(GetDesktopWindow());
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(GetDesktopWindow(), screen);
        old = SelectObject(dc, bitmap);
    }
    ~MemoryTarget() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

void BM_BitBltFullHd(benchmark::State& state) {
    MemoryTarget src(1920, 1080), dst(1920, 1080);
    PatBlt(src.dc, 0, 0, 1920, 1080, WHITENESS);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BitBlt(dst.dc, 0, 0, 1920, 1080, src.dc, 0, 0, SRCCOPY));
    }
    state.SetBytesProcessed(state.iterations() * 1920LL * 1080 * 4);
}
BENCHMARK(BM_BitBltFullHd)->Unit(benchmark::kMicrosecond);

void BM_CosmeticLineTo10k(benchmark::State& state) {
    MemoryTarget dst(1024, 768);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            MoveToEx(dst.dc, (i * 37) % 1024, (i * 11) % 768, nullptr);
            LineTo(dst.dc, (i * 53 + 300) % 1024, (i * 29 + 200) % 768);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CosmeticLineTo10k)->Unit(benchmark::kMillisecond);

void BM_Rop2NotRectangle800x600(benchmark::State& state) {
    MemoryTarget dst(1024, 768);
    SetROP2(dst.dc, R2_NOT);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Rectangle(dst.dc, 100, 80, 900, 680));
    }
}
BENCHMARK(BM_Rop2NotRectangle800x600)->Unit(benchmark::kMicrosecond);

}  // namespace
