#include "app/embitem.h"

#include <algorithm>

#include "app/docrules.h"
#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/emfgroup.h"
#include "draw/viewscale.h"
#include "kernel/doc.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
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
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    // The size in the device's pixels; the page's window rectangle is mapped onto it.
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    const SIZE device = ItemHimetricToPixels(size, dpi > 0 ? dpi : kItemDpi);
    const Rect16 window = sketch->window;
    const int32_t ww = int32_t(window.right) - window.left;
    const int32_t wh = int32_t(window.bottom) - window.top;
    ViewScaleRecomputeExtent(1);
    PrintLayout layout{};
    PrintLayoutInit(&layout);
    layout.printableWidth = NumClamp16(device.cx);
    layout.printableHeight = NumClamp16(device.cy);
    layout.printerDpi = kItemDpi;
    layout.noMargin = 1;
    if (ww > 0 && wh > 0)
        layout.zoom =
            100.0 * std::min(double(device.cx) / ww, double(device.cy) / wh) * ScreenDpi / kItemDpi;
    PrintScale.printing = 1;
    ViewScaleFit(&layout, sketch);
    // The window's top-left corner is the device's origin.
    PrintScale.origin = {NumClamp16(-int32_t(window.left)), NumClamp16(-int32_t(window.top))};
    DrawPort port{};
    DrawPortSetSketchColors(sketch, &port);
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    RenderClippedToBounds(&port, &layout);
    SketchUpdatePass(&port, &window, kPassScaled, &layout);
    DrawPortFreeGraphics(&port);
    ViewScaleReset(sketch);
    SketchSetCurrent(previous, nullptr);
    return true;
}
