// Pixel probes, small-image comparison against goldens, and scoped overrides of the platform
// layer's settings, for tests of the drawing layers.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plat/gdi_host.h"
#include "plat/win_types.h"

namespace plattest {

plat::PixelView ViewOf(cairo_surface_t* surface);
plat::PixelView ViewOf(HDC dc);  // the surface the DC draws on (fails the test when it has none)
plat::PixelView ViewOfBitmap(HBITMAP bitmap);

DWORD RawAt(const plat::PixelView& v, INT x, INT y);     // the 32-bit word as stored
COLORREF RgbAt(const plat::PixelView& v, INT x, INT y);  // its colour as a COLORREF
void SetRgb(const plat::PixelView& v, INT x, INT y, COLORREF color);
void FillRgb(const plat::PixelView& v, COLORREF color);

// Every pixel's RGB, row by row (the fourth byte of RGB24 is not compared).
std::vector<COLORREF> RgbPixels(const plat::PixelView& v);
// Coordinates of the pixels whose RGB differs from `background`.
std::set<std::pair<INT, INT>> PixelsNot(const plat::PixelView& v, COLORREF background);
// How many pixels of the square of half-width radius around (x, y) differ from `background`.
int InkedAround(const plat::PixelView& v, INT x, INT y, INT radius, COLORREF background);

// A memory DC with a fresh RGB24 bitmap of the given size filled with `fill`; freed on scope exit.
struct MemoryCanvas {
    MemoryCanvas(INT width, INT height, COLORREF fill = RGB(255, 255, 255));
    ~MemoryCanvas();
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;
    plat::PixelView View() const { return ViewOfBitmap(bitmap); }

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
};

struct GoldenOptions {
    bool exact = false;  // no difference allowed at all
    std::string dir;     // golden folder; empty for tests/golden of the source tree
};
// Compares an image (at most 240 x 160) with <dir>/<name>.png: each channel (alpha too, for an ARGB
// view, whose golden keeps an alpha channel) may differ by 2 and
// 0.5 % of the pixels may differ more (none when exact). On failure writes <name>.actual.png and
// <name>.diff.png to the test output folder. DORVANE_UPDATE_GOLDENS=1 rewrites the golden.
testing::AssertionResult CompareToGolden(const std::string& name, const plat::PixelView& image,
                                         const GoldenOptions& options = {});
std::string TestOutputDir();

// Overrides a system colour for the scope, restoring the defaults afterwards.
class ScopedSysColor {
  public:
    ScopedSysColor(INT index, COLORREF color);
    ~ScopedSysColor();
    ScopedSysColor(const ScopedSysColor&) = delete;
    ScopedSysColor& operator=(const ScopedSysColor&) = delete;
};

}  // namespace plattest
