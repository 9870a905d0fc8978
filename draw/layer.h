// Layer bitmaps: 32-bit premultiplied pixel memory that the program owns, with a GDI+ bitmap over
// the same bytes, so that GDI+ drawing and byte loops see the same pixels (top row first); and the
// DrawLayer record of a view's off-screen layer, which keeps traces and ink strokes in sketch
// pixels between paints. Fading, scrolling and clearing work on the pixel memory directly; growth
// keeps the old pixels with one GDI+ draw.
//
// Rectangles here are {x, y, width, height} in 32 bits, empty when width or height is 0 or less.
// Invariant: a layer with a bitmap has a bitmap exactly the size of its extent; its dirty
// rectangle is the union of what was drawn into it since it was last cleared.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "plat/gdiplus.h"

struct GfxGraphics;
struct Rect16;

struct LayerRect {
    int32_t x;  // sketch pixels
    int32_t y;
    int32_t width;   // empty when 0 or less
    int32_t height;  // empty when 0 or less
};

// Pixel memory with a GDI+ bitmap over it. Created and freed only through the functions below.
struct BitmapWithPixels {
    uint8_t* pixels;     // 4 x width x height zeroed bytes from the kernel heap, top row first
    int32_t width;       // pixels
    int32_t height;      // pixels
    int32_t stride;      // bytes per row, always 4 x width
    PixelFormat format;  // PixelFormat32bppPARGB
    GpBitmap* bitmap;    // the GDI+ bitmap over pixels
};

// One off-screen layer of a view. The view owns the record; the record owns its bitmap.
struct DrawLayer {
    int32_t x;  // extent of the bitmap in sketch pixels
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t dirtyX;  // union of what was drawn since the last clear, sketch pixels
    int32_t dirtyY;
    int32_t dirtyWidth;  // the dirty rectangle is empty when width or height is below 1
    int32_t dirtyHeight;
    BitmapWithPixels* bitmap;  // owned; null until the layer first covers a rectangle
};

// ---- rectangles

// out = the intersection of a and b; 1 when it is not empty. out may be a or b.
int RectIntersect(const LayerRect* a, const LayerRect* b, LayerRect* out);
// out = the smallest rectangle holding both, from the minima of the left and top edges and the
// maxima of the right and bottom edges (empty inputs take part as they are); 1 when it is not
// empty. out may be a or b.
int RectUnion(const LayerRect* a, const LayerRect* b, LayerRect* out);

// ---- bitmaps

// A zeroed (transparent) bitmap of width x height. Returns Ok with *out set; otherwise *out is
// null and the status says why: InvalidParameter for a size GDI+ refuses (below 1, or a byte
// count that does not fit the machine's sizes), OutOfMemory when the memory cannot be had.
GpStatus BitmapWithPixelsCreate(int32_t width, int32_t height, BitmapWithPixels** out);
// Disposes of the GDI+ bitmap, then frees the pixel memory and the record. Null is ignored.
void BitmapWithPixelsFree(BitmapWithPixels* bitmap);

// A new bitmap of w x h replaces *owner's (which is freed); *owner is null when the creation
// failed.
void LayerNewBitmap(BitmapWithPixels** owner, int32_t w, int32_t h);
// Frees the layer's bitmap; the extent and the dirty rectangle become empty.
void LayerFree(DrawLayer* layer);

// ---- layer operations

// With a bitmap: clears it to transparent through a GDI+ graphics and empties the dirty
// rectangle ({0, 0, 0, 0}). Without one nothing happens.
void LayerClear(DrawLayer* layer);
// An empty rect changes nothing; an empty dirty rectangle becomes rect; otherwise the dirty
// rectangle grows to the union.
void LayerAddDirty(const LayerRect* rect, DrawLayer* layer);
// Makes the layer cover r, taken as {left, top, right - left, bottom - top}. Nothing when r lies
// inside the extent. Otherwise the new extent is the union of r and the extent when
// the layer has a bitmap and the union is no wider than the wider and no taller than the taller
// of the two, else r alone; when a bitmap of the union cannot be made, r alone is tried. The old
// pixels that lie in the new extent keep their sketch positions. When no bitmap can be made the
// layer is left as it was. The dirty rectangle is not changed.
void LayerEnsureCovers(const Rect16* r, DrawLayer* layer);
// Moves the extent by (dx, dy) over the sketch, keeping every pixel at its sketch position and
// clearing the pixels that come into view (all of them when |dx| or |dy| reaches the bitmap's
// width or height). Without a bitmap only the extent moves.
void LayerScroll(DrawLayer* layer, int32_t dx, int32_t dy);
// Fades the dirty part of the extent: every non-zero byte b of its pixels becomes
// b * f / 256 with f = trunc(factor * 256) & 255. factor must lie in [0, 1).
void LayerFade(DrawLayer* layer, double factor);
// A new GDI+ graphics over the layer's bitmap, world translated by (-x, -y) so that callers draw
// in sketch coordinates; the caller deletes it. Null without a bitmap or when it cannot be made.
GpGraphics* LayerGraphics(DrawLayer* layer);
// Draws the part of the layer that lies in the dirty rectangle, the extent and clip into graphics
// at its sketch position, in pixel units. A failing status is kept in the holder.
void LayerCompose(DrawLayer* layer, GfxGraphics* graphics, const LayerRect* clip);
