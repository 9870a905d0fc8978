/*
 * Gives drawing tests direct access to pixels. A cairo surface, DC or bitmap is turned into a
 * PixelView, and the probes read and write 32-bit words through that view's address and stride.
 * The views do not own the pixels, so what they look at must outlive them. CompareToGolden builds
 * on the same probes: it loads the stored PNG, compares it pixel by pixel with the view and saves
 * pictures of the result when too much differs. MemoryCanvas and ScopedSysColor set up state in
 * their constructors and undo it in their destructors.
 */
#include "tests/support/plat_probes.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plat/gdi.h"
#include "plat/system.h"
#include "tests/support/test_paths.h"

namespace plattest {

plat::PixelView ViewOf(cairo_surface_t* s) {
    plat::PixelView v;
    // Flushing first brings pending cairo drawing into the memory read below. Code that writes
    // through the view must call cairo_surface_mark_dirty afterwards, as CompareToGolden does with
    // its difference image.
    cairo_surface_flush(s);
    v.data = cairo_image_surface_get_data(s);
    v.width = cairo_image_surface_get_width(s);
    v.height = cairo_image_surface_get_height(s);
    v.stride = cairo_image_surface_get_stride(s);
    v.alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    return v;
}

plat::PixelView ViewOf(HDC dc) {
    plat::PixelView v;
    EXPECT_TRUE(plat::DcPixels(dc, &v));
    return v;
}

plat::PixelView ViewOfBitmap(HBITMAP bitmap) {
    plat::PixelView v;
    EXPECT_TRUE(plat::BitmapPixels(bitmap, &v));
    return v;
}

DWORD RawAt(const plat::PixelView& v, INT x, INT y) {
    DWORD w;
    // No bounds are checked, so x and y must lie inside the view. With a stride of 960, pixel (3,
    // 2) starts at byte 2 * 960 + 3 * 4 = 1932.
    std::memcpy(&w, v.data + size_t(y) * v.stride + size_t(x) * 4, 4);
    return w;
}

COLORREF RgbAt(const plat::PixelView& v, INT x, INT y) {
    DWORD w = RawAt(v, x, y);
    // The word has red in bits 16 to 23, a COLORREF has it in the lowest byte: 0xFF112233 becomes
    // 0x00332211, and the top byte is dropped.
    return RGB(BYTE(w >> 16), BYTE(w >> 8), BYTE(w));
}

void SetRgb(const plat::PixelView& v, INT x, INT y, COLORREF c) {
    DWORD w = 0xFF000000u | (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
    std::memcpy(v.data + size_t(y) * v.stride + size_t(x) * 4, &w, 4);
}

void FillRgb(const plat::PixelView& v, COLORREF c) {
    for (INT y = 0; y < v.height; ++y)
        for (INT x = 0; x < v.width; ++x) SetRgb(v, x, y, c);
}

std::vector<COLORREF> RgbPixels(const plat::PixelView& v) {
    std::vector<COLORREF> out;
    for (INT y = 0; y < v.height; ++y)
        for (INT x = 0; x < v.width; ++x) out.push_back(RgbAt(v, x, y));
    return out;
}

std::set<std::pair<INT, INT>> PixelsNot(const plat::PixelView& v, COLORREF background) {
    std::set<std::pair<INT, INT>> out;
    for (INT y = 0; y < v.height; ++y)
        for (INT x = 0; x < v.width; ++x)
            if (RgbAt(v, x, y) != background) out.insert({x, y});
    return out;
}

int InkedAround(const plat::PixelView& v, INT x, INT y, INT radius, COLORREF background) {
    int n = 0;
    // The square has 2 * radius + 1 pixels a side, 25 in all for radius 2, and must lie wholly
    // inside the view.
    for (INT dy = -radius; dy <= radius; ++dy)
        for (INT dx = -radius; dx <= radius; ++dx) n += RgbAt(v, x + dx, y + dy) != background;
    return n;
}

MemoryCanvas::MemoryCanvas(INT width, INT height, COLORREF fill) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    previous = SelectObject(dc, bitmap);
    FillRgb(View(), fill);
}

MemoryCanvas::~MemoryCanvas() {
    // A bitmap should not be deleted while it is selected into a DC, so the old one goes back
    // first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

std::string TestOutputDir() {
    return dvtest::OutputDir();
}

// A copy of the view as a cairo surface: ARGB32 (premultiplied, as the view's words are) when the
// view has alpha, else RGB24.
static cairo_surface_t* toSurface(const plat::PixelView& v) {
    cairo_surface_t* s = cairo_image_surface_create(
        v.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, v.width, v.height);
    for (INT y = 0; y < v.height; ++y)
        std::memcpy(cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s),
                    v.data + size_t(y) * v.stride, size_t(v.width) * 4);
    cairo_surface_mark_dirty(s);
    return s;
}

testing::AssertionResult CompareToGolden(const std::string& name, const plat::PixelView& image,
                                         const GoldenOptions& options) {
    if (image.width > 240 || image.height > 160)
        return testing::AssertionFailure() << name << ": goldens are at most 240 x 160";
    const std::string dir = options.dir.empty() ? dvtest::SourcePath("tests/golden") : options.dir;
    const std::string path = dir + "/" + name + ".png";
    const char* update = std::getenv("DORVANE_UPDATE_GOLDENS");
    // Only the value 1 rewrites; the golden is then written and the call succeeds without
    // comparing.
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(dir);
        cairo_surface_t* s = toSurface(image);
        cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
        cairo_surface_destroy(s);
        if (st != CAIRO_STATUS_SUCCESS)
            return testing::AssertionFailure() << "cannot write " << path;
        return testing::AssertionSuccess();
    }
    cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
    // cairo reports a failed load through the status of an error surface, not a null pointer.
    if (cairo_surface_status(golden) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(golden);
        return testing::AssertionFailure() << "no golden " << path;
    }
    plat::PixelView g = ViewOf(golden);
    if (g.width != image.width || g.height != image.height || g.alpha != image.alpha) {
        cairo_surface_destroy(golden);
        return testing::AssertionFailure() << name << ": size or alpha differs from the golden";
    }
    cairo_surface_t* diff =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    plat::PixelView d = ViewOf(diff);
    long bad = 0;
    int worst = 0;
    for (INT y = 0; y < image.height; ++y)
        for (INT x = 0; x < image.width; ++x) {
            // All four channels of an ARGB view (its words as stored), the colour of an RGB one.
            const DWORD a = image.alpha ? RawAt(image, x, y) : RgbAt(image, x, y);
            const DWORD b = image.alpha ? RawAt(g, x, y) : RgbAt(g, x, y);
            int m = 0;
            // m is the largest difference in one channel: 0x102030 against 0x122130 gives 2, which
            // passes unless exact is set and is drawn amber.
            for (int sh = 0; sh < (image.alpha ? 32 : 24); sh += 8)
                m = std::max(m, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
            worst = std::max(worst, m);
            const bool off = options.exact ? m > 0 : m > 2;
            if (off) ++bad;
            SetRgb(d, x, y, off ? RGB(255, 0, 0) : m > 0 ? RGB(255, 200, 0) : RGB(0, 0, 0));
        }
    cairo_surface_mark_dirty(diff);
    // Integer division rounds down: a 240 x 160 image may have 192 pixels off, one of fewer than
    // 200 pixels none.
    const long allowed = options.exact ? 0 : long(image.width) * image.height / 200;
    testing::AssertionResult result = testing::AssertionSuccess();
    if (bad > allowed) {
        const std::string out = TestOutputDir() + "/" + name;
        cairo_surface_t* actual = toSurface(image);
        cairo_surface_write_to_png(actual, (out + ".actual.png").c_str());
        cairo_surface_write_to_png(diff, (out + ".diff.png").c_str());
        cairo_surface_destroy(actual);
        result = testing::AssertionFailure()
                 << name << ": " << bad << " pixels differ (worst channel by " << worst << "); see "
                 << out << ".diff.png";
    }
    cairo_surface_destroy(diff);
    cairo_surface_destroy(golden);
    return result;
}

ScopedSysColor::ScopedSysColor(INT index, COLORREF color) {
    plat::SetSysColor(index, color);
}
// Goes back to the defaults, not to the colour set before, so an inner scope also ends an outer
// one's override.
ScopedSysColor::~ScopedSysColor() {
    plat::ResetSysColors();
}

}  // namespace plattest
