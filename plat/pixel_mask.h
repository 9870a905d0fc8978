// Pixel masks: the device pixels a non-antialiased cairo fill or stroke covers, as row runs. The
// one rasteriser behind GDI's geometric pens and polygon fills and GDI+'s path regions, so every
// rule that turns a shape into whole pixels samples pixel centres the same way. Private to plat/.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <functional>
#include <vector>

namespace plat {

// Runs `draw` on a context over the device box (x0, y0)-(x1, y1) with anti-aliasing off and
// device coordinates (pixel (x, y) has its centre at x + 0.5, y + 0.5); `draw` builds a path and
// fills or strokes it. Appends each run of covered pixels of a row to *runs, rows top to bottom.
// An empty box, or a raster that cannot be made, adds nothing.
void PixelMaskRuns(int x0, int y0, int x1, int y1, const std::function<void(cairo_t*)>& draw,
                   std::vector<pixman_box32_t>* runs);

}  // namespace plat
