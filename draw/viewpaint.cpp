// The paint pass of a sketch view; see viewpaint.h.
#include "draw/viewpaint.h"

#include <algorithm>
#include <cstdlib>

#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/layer.h"
#include "draw/portgdi.h"
#include "draw/render.h"
#include "draw/shapecache.h"
#include "draw/viewscale.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;

// Fills left, top to right, bottom (right and bottom outside) with a solid brush that is deleted
// again at once.
void fillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) return;
    HGDIOBJ previous = SelectObject(dc, brush);
    // The brush must be out of the context before it is deleted, so the old one is selected back
    // first. If the selection fails, nothing is painted, but the brush is still deleted.
    if (previous) {
        PatBlt(dc, left, top, right - left, bottom - top, PATCOPY);
        SelectObject(dc, previous);
    }
    DeleteObject(brush);
}

// Fills a strip that scrolling uncovered and adds it to the sketch's update rectangle.
void fillStrip(HDC dc, const RECT& strip, COLORREF colour) {
    // A strip of no width or height is dropped here, so it neither paints nor enlarges the update
    // rectangle.
    if (strip.right <= strip.left || strip.bottom <= strip.top) return;
    fillSolid(dc, strip.left, strip.top, strip.right, strip.bottom, colour);
    const Rect16 r = {NumClamp16(strip.left), NumClamp16(strip.top), NumClamp16(strip.right),
                      NumClamp16(strip.bottom)};
    // No sketch is passed, so the strip goes to whichever sketch is current. ViewPaintScroll makes
    // its sketch current before calling this.
    SketchUnionUpdateRect(&r);
}

// Composes one slot into the current graphics, at the print scale while printing.
void composeSlot(DrawPort* port, DrawLayer* layer) {
    // The mode is switched before port->graphics is read, and the previous mode is put back on
    // every path, including when there are no graphics to compose into.
    const int previous = DrawPortSetMode(2, port);
    GfxGraphics* g = port->graphics ? port->graphics->graphics : nullptr;
    if (g) {
        if (PrintScale.printing) {
            // Both prepended, so that a sketch point p lands at (p + origin) * factor.
            UINT state = 0;
            GfxKeepStatus(g, GdipSaveGraphics(g->native, &state));
            // The transform prepended last acts on points first, so the scale has to be set before
            // the translation. With factor 2 and origin x 10, a point at x 5 lands at (5 + 10) * 2
            // = 30. The other order would give 5 * 2 + 10 = 20.
            const REAL factor = REAL(PrintScale.factor);
            GfxKeepStatus(g,
                          GdipScaleWorldTransform(g->native, factor, factor, MatrixOrderPrepend));
            GfxKeepStatus(
                g, GdipTranslateWorldTransform(g->native, REAL(PrintScale.origin.x),
                                               REAL(PrintScale.origin.y), MatrixOrderPrepend));
            // Printing composes the layer's full extent, because the visible rectangle describes
            // the view and not the page. The screen branch composes only the visible part.
            const LayerRect whole = {layer->x, layer->y, layer->width, layer->height};
            LayerCompose(layer, g, &whole);
            GfxKeepStatus(g, GdipRestoreGraphics(g->native, state));
        } else {
            const RECT& v = port->visibleRect;
            const LayerRect clip = {v.left, v.top, v.right - v.left, v.bottom - v.top};
            LayerCompose(layer, g, &clip);
        }
    }
    DrawPortSetMode(previous, port);
}

}  // namespace

namespace {

// Opens a paint in a fixed order: clip, optional fill, then the graphics objects. The clip comes
// first so that the fill stays inside it. With fill set, a null fillRect means the whole buffer
// rectangle. Without a context, clipping and filling are skipped, but the layer slots are still
// prepared. ViewPaintEnd must follow, since it frees what is made here and removes the clip.
void paintBegin(const Rect16* fillRect, const Rect16* clipRect, bool fill, DrawPort* port) {
    if (HDC dc = port->dc) {
        if (clipRect) {
            // Regions are in device pixels: the logical rectangle moves by the context's origin.
            POINT origin{0, 0};
            DPtoLP(dc, &origin, 1);
            // The context keeps its own copy of the region.
            HRGN region = CreateRectRgn(clipRect->left - origin.x, clipRect->top - origin.y,
                                        clipRect->right - origin.x, clipRect->bottom - origin.y);
            if (region) {
                SelectClipRgn(dc, region);
                DeleteObject(region);
            }
        }
        if (!fill) {
        } else if (fillRect) {
            fillSolid(dc, fillRect->left, fillRect->top, fillRect->right, fillRect->bottom,
                      port->background);
        } else {
            const RECT& b = port->bufferRect;
            fillSolid(dc, b.left, b.top, b.right, b.bottom, port->background);
        }
    }
    port->mainGraphics = PortGraphicsCreate(port->dc);
    port->layerIndex = 0;
    // The pens and brushes this pass keeps; ViewPaintEnd deletes them.
    if (!port->shapes && ShapeCacheEnabled()) port->shapes = ShapeCacheCreate();
    // Each slot's graphics is reset first, so a null afterwards means that nothing can be drawn
    // into that slot during this paint. DrawPortTopLayer relies on that test.
    for (DrawPortLayer& slot : port->layers) {
        slot.graphics = nullptr;
        if (!slot.layer) continue;
        if (GpGraphics* g = LayerGraphics(slot.layer)) slot.graphics = PortGraphicsWrap(g);
    }
    if (port->mainGraphics) DrawPortSetGraphicsFrom(port, port->mainGraphics);
}

// The context an open paint was opened on: the main graphics' source, or, when no graphics could
// be made, the context the port still holds.
HDC paintContext(const DrawPort* port) {
    return port->mainGraphics ? port->mainGraphics->sourceDC : port->dc;
}

}  // namespace

void ViewPaintBegin(const Rect16* fillRect, const Rect16* clipRect, DrawPort* port) {
    paintBegin(fillRect, clipRect, true, port);
}

// Clips without filling, so the old pixels stay until something covers them. While the paint is
// open, ViewPaintFill can fill chosen rectangles with the background.
void ViewPaintBeginClipped(const Rect16* clipRect, DrawPort* port) {
    paintBegin(nullptr, clipRect, false, port);
}

void ViewPaintFill(DrawPort* port, const Rect16& rect) {
    if (HDC dc = paintContext(port))
        fillSolid(dc, rect.left, rect.top, rect.right, rect.bottom, port->background);
}

void ViewPaintEnd(DrawPort* port) {
    // The context that ViewPaintBegin clipped. It is the window's own context when the view has no
    // back buffer, so the clip must come off that one.
    HDC clipped = paintContext(port);
    // The context was fetched before this call because paintContext reads it from mainGraphics,
    // which is gone afterwards.
    PortGraphicsFree(port->mainGraphics);
    port->mainGraphics = nullptr;
    ShapeCacheFree(port->shapes);
    port->shapes = nullptr;
    for (DrawPortLayer& slot : port->layers) {
        PortGraphicsFree(slot.graphics);
        slot.graphics = nullptr;
    }
    // A null region removes the clip altogether, so later drawing on the same context is not cut
    // to this paint's rectangle.
    if (clipped) SelectClipRgn(clipped, nullptr);
    port->graphics = nullptr;
    port->dc = nullptr;
    port->mode = 0;
}

// Meant to be called before drawing a plane's objects, so that the layers due by then lie beneath
// them. Repeated calls are harmless, because ViewPaintLayers moves layerIndex past what it has
// composed.
void ViewPaintIfDirty(DrawPort* port, int plane) {
    const int last = ViewPaintDueSlot(port->layerIndex, plane);
    if (last >= 0) ViewPaintLayers(port, last);
}

// Gives the last slot due for a plane, or -1 when the slots are used up or the current sketch has
// no traced area. Planes up to 1 need slot 0, and higher planes need slot 1 as well.
int ViewPaintDueSlot(int layerIndex, int plane) {
    if (layerIndex >= kLayerSlotCount) return -1;
    if (!CurrentSketch || Rect16IsEmpty(&CurrentSketch->tracedArea)) return -1;
    return plane <= 1 ? 0 : 1;
}

// Composes the slots from layerIndex through lastSlot, each at most once per paint. From
// layerIndex 0, lastSlot 1 composes slots 0 and 1 and leaves the index at 2. A later request for
// slot 0 then does nothing and does not move the index back. Slots without a bitmap are skipped
// but still counted as done.
void ViewPaintLayers(DrawPort* port, int lastSlot) {
    lastSlot = std::min(lastSlot, kLayerSlotCount - 1);
    for (int slot = std::max(port->layerIndex, 0); slot <= lastSlot; ++slot) {
        DrawLayer* layer = port->layers[slot].layer;
        if (layer && layer->bitmap) composeSlot(port, layer);
    }
    if (port->layerIndex <= lastSlot) port->layerIndex = lastSlot + 1;
}

void ViewPaintAllLayers(DrawPort* port) {
    ViewPaintLayers(port, kLayerSlotInk);
}

// Plane 1 can use only slot 0. Other planes prefer slot 1 and fall back to slot 0. The result is
// -1 when no candidate slot has graphics, which is also the case outside an open paint.
int DrawPortTopLayer(const DrawPort* port, int plane) {
    for (int slot = plane == 1 ? 0 : 1; slot >= 0; --slot)
        if (port->layers[slot].graphics) return slot;
    return -1;
}

// Draws the object into a trace layer by pointing the port at that layer for a moment. On entry
// rect is the area drawn, and on return it is the part inside the layer, or empty. With a layer
// covering 0 to 100 across, a rect from 90 to 120 comes back as 90 to 100. If no layer is
// available, rect is left unchanged.
void ViewPaintObjectToLayer(GObj* obj, DrawPort* port, int plane, Rect16* rect) {
    const int slot = DrawPortTopLayer(port, plane);
    if (slot < 0) return;
    PortGraphics* const previousGraphics = port->graphics;
    HDC const previousDC = port->dc;
    const int32_t previousMode = port->mode;
    DrawPortSetGraphicsFrom(port, port->layers[slot].graphics);

    const uint32_t colour = obj->colour;
    const uint8_t flags = obj->flags;
    // The object's own flags are replaced for this one draw. Flags and colour are both put back
    // afterwards, so whatever the draw routine does to them does not outlast the call.
    obj->flags = kObjFlagsTrace;
    if (ObjDrawFn draw = GObjClassRows[obj->objClass].draw) draw(port, obj);
    obj->colour = colour;
    obj->flags = flags;
    // Each new trace restarts the countdown that ViewPaintFadeStep runs down.
    port->fadeStepsLeft = kFadeStepsAfterTrace;

    DrawLayer* layer = port->layers[slot].layer;
    const LayerRect drawn = {rect->left, rect->top, int32_t(rect->right) - rect->left,
                             int32_t(rect->bottom) - rect->top};
    LayerAddDirty(&drawn, layer);
    const LayerRect extent = {layer->x, layer->y, layer->width, layer->height};
    LayerRect part;
    if (RectIntersect(&drawn, &extent, &part)) {
        *rect = {NumClamp16(part.x), NumClamp16(part.y), NumClamp16(int64_t(part.x) + part.width),
                 NumClamp16(int64_t(part.y) + part.height)};
    } else {
        Rect16SetEmpty(rect);
    }

    // Graphics, context and mode are restored together, because the switch to the layer replaced
    // the port's drawing target in the middle of the caller's paint.
    port->graphics = previousGraphics;
    port->dc = previousDC;
    port->mode = previousMode;
}

void ViewPaintClearLayers(DrawPort* port) {
    for (int slot = 0; slot < kTraceSlotCount; ++slot)
        if (DrawLayer* layer = port->layers[slot].layer) LayerClear(layer);
    port->fadeStepsLeft = 0;
}

void ViewPaintScroll(DrawPort* port, SketchRecord* sketch, int dx, int dy) {
    // A refresh between the strips ends its paint by taking the port's context: keep it here.
    HDC const dc = port->dc;
    if (!dc || (dx == 0 && dy == 0)) return;
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    for (DrawPortLayer& slot : port->layers)
        if (slot.layer) LayerScroll(slot.layer, -dx, -dy);
    RECT c;
    if (DrawPortClientRectLogical(port, &c)) {
        const COLORREF background =
            sketch ? sketch->settings.colours[kColourBackground] : port->background;
        const int width = c.right - c.left;
        const int height = c.bottom - c.top;
        // A scroll longer than the client area uncovers no more than the whole of it, so the strip
        // sizes are capped.
        const int ax = std::min(std::abs(dx), width);
        const int ay = std::min(std::abs(dy), height);
        // For a short diagonal scroll, the two strips are refreshed separately. In a 200 by 100
        // client with dx 30 and dy 10, the strips are 30 by 100 and 170 by 10, but their union is
        // the whole client. The refresh in between empties the update rectangle, so the strips are
        // never merged. From half the client size on, one joint refresh is used.
        const bool diagonal =
            dx != 0 && dy != 0 && std::abs(dx) < width / 2 && std::abs(dy) < height / 2;
        if (dx != 0) {
            const RECT strip = dx > 0 ? RECT{c.left, c.top, c.left + ax, c.bottom}
                                      : RECT{c.right - ax, c.top, c.right, c.bottom};
            fillStrip(dc, strip, background);
            if (diagonal) ViewPaintRefresh(1);
        }
        if (dy != 0) {
            RECT strip = dy > 0 ? RECT{c.left, c.top, c.right, c.top + ay}
                                : RECT{c.left, c.bottom - ay, c.right, c.bottom};
            // The horizontal strip already holds its columns.
            if (diagonal) {
                if (dx > 0) {
                    strip.left += ax;
                } else {
                    strip.right -= ax;
                }
            }
            fillStrip(dc, strip, background);
        }
    }
    // This must come before the previous sketch is restored, because ViewPaintRefresh works on the
    // current sketch.
    ViewPaintRefresh(1);
    SketchSetCurrent(previous, nullptr);
}

// Counts the refreshes that reach the view update. Calls that return early are not counted.
uint32_t ViewPaintRefreshRedraws = 0;

// Does nothing without a current sketch, while printing, or when the update rectangle is empty.
// With clear zero, the rectangle is kept and a later refresh covers it again.
void ViewPaintRefresh(int clear) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch || PrintScale.printing || Rect16IsEmpty(&sketch->updateRect)) return;
    ++ViewPaintRefreshRedraws;
    AppDocUpdateViews(sketch->doc ? sketch->doc->owner : nullptr, clear);
    if (clear) Rect16SetEmpty(&sketch->updateRect);
}

// Unlike ViewPaintRefresh, this does not look at the update rectangle or the printing state, and
// it leaves the rectangle as it was. It returns 0 if the sketch is null or has no view.
int ViewPaintRedrawSketch(SketchRecord* sketch) {
    if (!sketch || !sketch->view) return 0;
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    AppDocUpdateViews(sketch->doc ? sketch->doc->owner : nullptr, 0);
    SketchSetCurrent(previous, nullptr);
    return 1;
}

// A higher fading setting gives a shorter interval: 0 gives 17 / 2 = 8, 5 gives 6, and 16 or more
// gives the minimum of 1. Without a current sketch, the result is 8.
int ViewPaintFadeInterval() {
    const int64_t s = CurrentSketch ? CurrentSketch->settings.traceFading : 0;
    return int(std::clamp<int64_t>((17 - s) / 2, 1, INT32_MAX));
}

void ViewPaintBackground(DrawPort* port) {
    // White is not painted at all, so the surface has to be white already where that is the
    // background.
    if (port->background == kWhite) return;
    const int previous = DrawPortSetMode(1, port);
    if (port->dc) {
        const RECT& v = port->visibleRect;
        fillSolid(port->dc, v.left, v.top, v.right, v.bottom, port->background);
    }
    DrawPortSetMode(previous, port);
}

int ViewUpdateMargin(int tolerance) {
    return tolerance + std::max(kViewUpdateGrowth, StylePenReach) + 1;
}

// Moves each edge outward by grow, so with grow 5 a span from 10 to 20 becomes 5 to 25. An edge
// already at or past the screen limit on its own side stays put. The sum is made in 64 bits and
// clamped, so it cannot wrap around in 16 bits.
void ViewUpdateGrow(Rect16* rect, int grow) {
    auto out = [grow](int16_t& v, int sign) {
        if (sign * v < kNumScreenLimit) v = NumClamp16(int64_t(v) + sign * grow);
    };
    out(rect->left, -1);
    out(rect->top, -1);
    out(rect->right, 1);
    out(rect->bottom, 1);
}

bool ViewPaintFadeStep(DrawPort* port, SketchRecord* sketch) {
    if (!sketch || Rect16IsEmpty(&sketch->tracedArea)) return false;
    // Counted once per call, not per layer, so all trace layers fade in step. Starting from 3, two
    // calls fade the layers and the third clears them.
    --port->fadeStepsLeft;
    for (int slot = 0; slot < kTraceSlotCount; ++slot) {
        DrawLayer* layer = port->layers[slot].layer;
        if (!layer) continue;
        if (port->fadeStepsLeft <= 0) {
            LayerClear(layer);
        } else {
            LayerFade(layer, kTraceFadeFactor);
        }
        // The layer's whole extent is marked for update, since fading changes all of it. Nothing
        // is repainted here; the caller still has to refresh. The sketch is made current only
        // around the union, which acts on the current sketch.
        if (layer->width > 0 && layer->height > 0) {
            const Rect16 r = {NumClamp16(layer->x), NumClamp16(layer->y),
                              NumClamp16(int64_t(layer->x) + layer->width),
                              NumClamp16(int64_t(layer->y) + layer->height)};
            SketchRecord* previous = nullptr;
            SketchSetCurrent(sketch, &previous);
            SketchUnionUpdateRect(&r);
            SketchSetCurrent(previous, nullptr);
        }
    }
    return true;
}
