// Pixel masks through an A8 cairo surface: without anti-aliasing every coverage byte is 0 or 255.
#include "plat/pixel_mask.h"

namespace plat {

// Draws the shape into a temporary A8 surface the size of the box, then scans each row for
// stretches with coverage of at least 128. Each stretch is appended as a box one pixel high, its
// right and bottom edges exclusive, moved back by x0 and y0.
void PixelMaskRuns(int x0, int y0, int x1, int y1, const std::function<void(cairo_t*)>& draw,
                   std::vector<pixman_box32_t>* runs) {
    if (x1 <= x0 || y1 <= y0) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -x0, -y0);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; data && y < y1 - y0; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < x1 - x0;) {
            if (row[x] < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < x1 - x0 && row[x] >= 128) ++x;
            // With x0 = 10 and columns 2 to 4 covered, start is 2 and x stops at 5, giving 12 to
            // 15.
            runs->push_back({x0 + start, y0 + y, x0 + x, y0 + y + 1});
        }
    }
    cairo_surface_destroy(mask);
}

}  // namespace plat
