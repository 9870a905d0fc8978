#include "app/embitem.h"

#include <algorithm>

#include "app/docrules.h"
#include "app/printjob.h"
#include "app/shellsvc.h"
#include "draw/viewscale.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"

namespace {

constexpr int64_t kHimetricPerInch = 2540;
constexpr int kItemDpi = 96;

// a * b / c rounded half away from zero, through 64 bits.
LONG mulDiv(int64_t a, int64_t b, int64_t c) {
    if (c <= 0) return 0;
    const int64_t p = a * b;
    const int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return LONG(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

}  // namespace

SIZE ItemPixelsToHimetric(SIZE pixels, int dpi) {
    return {mulDiv(pixels.cx, kHimetricPerInch, dpi), mulDiv(pixels.cy, kHimetricPerInch, dpi)};
}

SIZE ItemHimetricToPixels(SIZE himetric, int dpi) {
    return {mulDiv(himetric.cx, dpi, kHimetricPerInch), mulDiv(himetric.cy, dpi, kHimetricPerInch)};
}

SIZE ItemExtent(AppItem* item, AppDocCore* doc) {
    if (item->extent.cx == 0 && item->extent.cy == 0 && doc) {
        const RECT& r = doc->serverRect;
        doc->serverWidth = r.right - r.left;
        doc->serverHeight = r.bottom - r.top;
        item->extent = ItemPixelsToHimetric({doc->serverWidth, doc->serverHeight}, ScreenDpi);
    }
    return item->extent;
}

bool ItemUpdateExtentFromRect(AppItem* item, const RECT& rect) {
    const SIZE extent =
        ItemPixelsToHimetric({rect.right - rect.left, rect.bottom - rect.top}, ScreenDpi);
    if (extent.cx == item->extent.cx && extent.cy == item->extent.cy) return false;
    item->extent = extent;
    return true;
}

bool ItemDraw(AppDocCore* doc, AppItem* item, HDC dc, SIZE size) {
    SketchRecord* sketch = doc && doc->kdoc ? doc->kdoc->frontPage : nullptr;
    if (!sketch || !dc) return false;
    if (size.cx == 0 && size.cy == 0) size = ItemExtent(item, doc);
    // The size in the device's pixels.
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    const SIZE device = ItemHimetricToPixels(size, dpi > 0 ? dpi : kItemDpi);
    // A job at 100 % and 96 dpi whose one page is the page's window rectangle: no margin, the
    // window as the extent laid out, fitted onto the device's size (at its own size that is the
    // scale of 100 %), the window's top-left corner at the device's origin.
    ViewPrintLayout print;
    PrintJob job;
    job.sketch = sketch;
    job.print = &print;
    PrintJobSetupWith(&job, {device.cx, device.cy, kItemDpi}, PrintChoices{});
    {
        PrintSketchScope scope(sketch);
        const Rect16 extent = sketch->contentExtent;
        sketch->contentExtent = sketch->window;
        print.layout.noMargin = 1;
        print.layout.fitToPage = 1;
        ViewScaleSetPreview(0, &print.layout, sketch);
        print.layout.centreX = print.layout.centreY = 0;
        job.pageCount = ViewScalePageCount(sketch, &print.layout);
        PrintJobPage(&job, dc, 1);
        sketch->contentExtent = extent;
    }
    PrintJobEnd(&job);
    return true;
}
