// Layer bitmaps and their pixel operations; see layer.h.
//
// Byte counts and offsets are computed in size_t and ptrdiff_t, and rectangle edges in 64 bits,
// so that no extent or scroll distance can overflow an int on the way.
#include "draw/layer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "draw/drawport.h"
#include "kernel/check.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"

namespace {

bool isEmpty(const LayerRect& r) {
    return r.width <= 0 || r.height <= 0;
}

LayerRect extentOf(const DrawLayer* layer) {
    return {layer->x, layer->y, layer->width, layer->height};
}

LayerRect dirtyOf(const DrawLayer* layer) {
    return {layer->dirtyX, layer->dirtyY, layer->dirtyWidth, layer->dirtyHeight};
}

void setDirty(DrawLayer* layer, const LayerRect& r) {
    layer->dirtyX = r.x;
    layer->dirtyY = r.y;
    layer->dirtyWidth = r.width;
    layer->dirtyHeight = r.height;
}

// Copies the old bitmap into the fresh one so that its pixel (0, 0) lands at (dx, dy). A graphics
// that cannot be made leaves the fresh bitmap transparent: the old pixels are then missing.
void copyInto(BitmapWithPixels* fresh, const BitmapWithPixels* old, int32_t dx, int32_t dy) {
    GpGraphics* g = nullptr;
    if (GdipGetImageGraphicsContext(fresh->bitmap, &g) != Ok) return;
    GdipSetCompositingMode(g, CompositingModeSourceCopy);
    GdipDrawImageRectRectI(g, old->bitmap, dx, dy, old->width, old->height, 0, 0, old->width,
                           old->height, UnitPixel, nullptr, nullptr, nullptr);
    GdipDeleteGraphics(g);
}

}  // namespace

// ---- rectangles

int RectIntersect(const LayerRect* a, const LayerRect* b, LayerRect* out) {
    const int64_t x = std::max(a->x, b->x);
    const int64_t y = std::max(a->y, b->y);
    const int64_t right = std::min(int64_t(a->x) + a->width, int64_t(b->x) + b->width);
    const int64_t bottom = std::min(int64_t(a->y) + a->height, int64_t(b->y) + b->height);
    *out = {int32_t(x), int32_t(y), NumClamp32(right - x), NumClamp32(bottom - y)};
    return !isEmpty(*out);
}

int RectUnion(const LayerRect* a, const LayerRect* b, LayerRect* out) {
    const int64_t x = std::min(a->x, b->x);
    const int64_t y = std::min(a->y, b->y);
    const int64_t right = std::max(int64_t(a->x) + a->width, int64_t(b->x) + b->width);
    const int64_t bottom = std::max(int64_t(a->y) + a->height, int64_t(b->y) + b->height);
    *out = {int32_t(x), int32_t(y), NumClamp32(right - x), NumClamp32(bottom - y)};
    return !isEmpty(*out);
}

// ---- bitmaps

GpStatus BitmapWithPixelsCreate(int32_t width, int32_t height, BitmapWithPixels** out) {
    *out = nullptr;
    if (width < 1 || height < 1 || width > std::numeric_limits<int32_t>::max() / 4)
        return InvalidParameter;
    const size_t stride = size_t(width) * 4;
    if (size_t(height) > std::numeric_limits<size_t>::max() / stride) return InvalidParameter;
    const size_t bytes = stride * size_t(height);
    // Large pixel blocks never take the emergency reserves: a layer is not worth them.
    auto* b = static_cast<BitmapWithPixels*>(
        KernelAlloc(sizeof(BitmapWithPixels), kAllocZero | kAllocNoReserve));
    if (!b) return OutOfMemory;
    b->pixels = static_cast<uint8_t*>(KernelAlloc(bytes, kAllocZero | kAllocNoReserve));
    if (!b->pixels) {
        KernelFree(b);
        return OutOfMemory;
    }
    b->width = width;
    b->height = height;
    b->stride = int32_t(stride);
    b->format = PixelFormat32bppPARGB;
    const GpStatus status =
        GdipCreateBitmapFromScan0(width, height, b->stride, b->format, b->pixels, &b->bitmap);
    if (status != Ok) {
        KernelFree(b->pixels);
        KernelFree(b);
        return status;
    }
    *out = b;
    return Ok;
}

void BitmapWithPixelsFree(BitmapWithPixels* bitmap) {
    if (!bitmap) return;
    if (bitmap->bitmap) GdipDisposeImage(bitmap->bitmap);
    KernelFree(bitmap->pixels);
    KernelFree(bitmap);
}

void LayerNewBitmap(BitmapWithPixels** owner, int32_t w, int32_t h) {
    BitmapWithPixels* fresh = nullptr;
    BitmapWithPixelsCreate(w, h, &fresh);
    if (*owner != fresh) BitmapWithPixelsFree(*owner);
    *owner = fresh;
}

void LayerFree(DrawLayer* layer) {
    BitmapWithPixelsFree(layer->bitmap);
    *layer = DrawLayer{};
}

// ---- layer operations

void LayerClear(DrawLayer* layer) {
    BitmapWithPixels* b = layer->bitmap;
    if (!b) return;
    GpGraphics* g = nullptr;
    bool cleared = false;
    if (GdipGetImageGraphicsContext(b->bitmap, &g) == Ok) {
        cleared = GdipGraphicsClear(g, 0) == Ok;
        GdipDeleteGraphics(g);
    }
    // Pixels left behind an emptied dirty rectangle would come back with the next trace drawn
    // over them, so a failed GDI+ clear falls back to the bytes.
    if (!cleared) std::memset(b->pixels, 0, size_t(b->stride) * size_t(b->height));
    setDirty(layer, {0, 0, 0, 0});
}

void LayerAddDirty(const LayerRect* rect, DrawLayer* layer) {
    if (isEmpty(*rect)) return;
    LayerRect dirty = dirtyOf(layer);
    if (isEmpty(dirty)) {
        setDirty(layer, *rect);
        return;
    }
    RectUnion(&dirty, rect, &dirty);
    setDirty(layer, dirty);
}

void LayerEnsureCovers(const Rect16* r, DrawLayer* layer) {
    const LayerRect e = extentOf(layer);
    const int64_t eRight = int64_t(e.x) + e.width;
    const int64_t eBottom = int64_t(e.y) + e.height;
    // A layer without a bitmap covers nothing, whatever its extent says (it may have been
    // scrolled while it had none).
    if (layer->bitmap && r->left >= e.x && r->right <= eRight && r->top >= e.y &&
        r->bottom <= eBottom)
        return;
    const LayerRect n = {r->left, r->top, int32_t(r->right) - r->left, int32_t(r->bottom) - r->top};
    LayerRect target = n;
    bool triedUnion = false;
    if (layer->bitmap) {
        LayerRect u;
        RectUnion(&n, &e, &u);
        if (u.width <= std::max(n.width, e.width) && u.height <= std::max(n.height, e.height)) {
            target = u;
            triedUnion = true;
        }
    }
    BitmapWithPixels* fresh = nullptr;
    LayerNewBitmap(&fresh, target.width, target.height);
    if (!fresh && triedUnion) {
        target = n;
        LayerNewBitmap(&fresh, target.width, target.height);
    }
    if (!fresh) return;
    // The fresh bitmap is transparent from its creation.
    if (layer->bitmap) {
        copyInto(fresh, layer->bitmap, NumClamp32(int64_t(e.x) - target.x),
                 NumClamp32(int64_t(e.y) - target.y));
        BitmapWithPixelsFree(layer->bitmap);
    }
    layer->bitmap = fresh;
    layer->x = target.x;
    layer->y = target.y;
    layer->width = target.width;
    layer->height = target.height;
}

void LayerScroll(DrawLayer* layer, int32_t dx, int32_t dy) {
    layer->x = NumClamp32(int64_t(layer->x) + dx);
    layer->y = NumClamp32(int64_t(layer->y) + dy);
    BitmapWithPixels* b = layer->bitmap;
    if (!b) return;
    uint8_t* p = b->pixels;
    const size_t stride = size_t(b->stride);
    const size_t total = stride * size_t(b->height);
    const int64_t adx = dx < 0 ? -int64_t(dx) : dx;
    const int64_t ady = dy < 0 ? -int64_t(dy) : dy;
    if (adx >= b->width || ady >= b->height) {
        std::memset(p, 0, total);
        return;
    }
    // Moving the whole block by t bytes moves every pixel by (-dx, -dy) in the bitmap; the
    // columns that wrap into the neighbouring rows are the ones that come into view.
    const ptrdiff_t t = -ptrdiff_t(dy) * ptrdiff_t(stride) - ptrdiff_t(dx) * 4;
    const size_t magnitude = size_t(t < 0 ? -t : t);
    if (t < 0) {
        std::memmove(p, p + magnitude, total - magnitude);
        std::memset(p + total - magnitude, 0, magnitude);
    } else if (t > 0) {
        std::memmove(p + magnitude, p, total - magnitude);
        std::memset(p, 0, magnitude);
    }
    if (dx != 0) {
        const size_t columnBytes = size_t(adx) * 4;
        const size_t offset = dx > 0 ? stride - columnBytes : 0;
        for (int32_t row = 0; row < b->height; ++row)
            std::memset(p + size_t(row) * stride + offset, 0, columnBytes);
    }
}

void LayerFade(DrawLayer* layer, double factor) {
    // A factor of 1 would give f = 256 & 255 = 0 and clear the layer instead of keeping it.
    if (!(factor >= 0.0 && factor < 1.0)) {
        if (kKernelChecked) KernelBugStop("LayerFade with factor %g outside [0, 1)", factor);
        return;
    }
    BitmapWithPixels* b = layer->bitmap;
    if (!b) return;
    const LayerRect e = extentOf(layer);
    const LayerRect dirty = dirtyOf(layer);
    LayerRect part;
    if (!RectIntersect(&dirty, &e, &part)) return;
    const unsigned f = unsigned(int(factor * 256)) & 255;
    const size_t stride = size_t(b->stride);
    uint8_t* row = b->pixels + size_t(part.y - e.y) * stride + size_t(part.x - e.x) * 4;
    const size_t rowBytes = size_t(part.width) * 4;
    for (int32_t y = 0; y < part.height; ++y, row += stride) {
        for (size_t i = 0; i < rowBytes; ++i)
            if (row[i]) row[i] = uint8_t(row[i] * f / 256);
    }
}

GpGraphics* LayerGraphics(DrawLayer* layer) {
    if (!layer->bitmap) return nullptr;
    GpGraphics* g = nullptr;
    if (GdipGetImageGraphicsContext(layer->bitmap->bitmap, &g) != Ok) return nullptr;
    GdipTranslateWorldTransform(g, -REAL(layer->x), -REAL(layer->y), MatrixOrderPrepend);
    return g;
}

void LayerCompose(DrawLayer* layer, GfxGraphics* graphics, const LayerRect* clip) {
    if (!layer->bitmap || !graphics) return;
    const LayerRect e = extentOf(layer);
    const LayerRect dirty = dirtyOf(layer);
    LayerRect part;
    if (!RectIntersect(&e, clip, &part) || !RectIntersect(&part, &dirty, &part)) return;
    GfxKeepStatus(graphics, GdipDrawImageRectRectI(graphics->native, layer->bitmap->bitmap, part.x,
                                                   part.y, part.width, part.height, part.x - e.x,
                                                   part.y - e.y, part.width, part.height, UnitPixel,
                                                   nullptr, nullptr, nullptr));
}
