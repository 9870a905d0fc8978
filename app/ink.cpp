// The shell's freehand ink without the toolkit; see ink.h.
#include "app/ink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/viewcore.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/layer.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tools/trace.h"

namespace {

// The stroke being drawn: its overlay (on the stack from phase 0 to 1), the points it added to
// the trace since its pen went down, and whether those come from the pen's packets.
struct InkStrokeState {
    Overlay overlay;
    int32_t points;
    int32_t fromPackets;
};
InkStrokeState stroke = {};

ViewCore* noView(SketchRecord*) {
    return nullptr;
}
InkViewLookup lookup = noView;

ViewCore* primaryView() {
    return CurrentSketch ? lookup(CurrentSketch) : nullptr;
}

// Asks for the higher of the overlay and itself, so the answer can only tell whether the overlay
// is on the stack at all.
bool stacked() {
    return OverlayHigherOf(&stroke.overlay, &stroke.overlay) != nullptr;
}

// Moves packets [from, count) to the front.
void dropFront(InkRecord* r, int from) {
    // The two ranges can overlap, hence memmove. With count 5 and from 2, packets 2 to 4 move to 0
    // to 2 and count becomes 3; from equal to count moves nothing and empties the record.
    std::memmove(r->packets, r->packets + from, sizeof(InkPacket) * size_t(r->count - from));
    r->count -= from;
}

// Dropping one packet first keeps count within the capacity. The packet that gives way may be a
// point or an end mark.
void append(InkRecord* r, InkPacket p) {
    if (r->count == kInkPacketCapacity) dropFront(r, 1);
    r->packets[r->count++] = p;
}

// A trace point the stroke adds; TraceAddPoint drops a non-finite one, which is not counted.
void addPoint(TracePoint p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.pressure)) return;
    TraceAddPoint(p);
    ++stroke.points;
}

// The layer's dirty area and the picture take the box as {left, top, right, bottom}.
LayerRect layerRect(const Rect16& r) {
    return {r.left, r.top, int32_t(r.right) - r.left, int32_t(r.bottom) - r.top};
}

// Stamps discs from each point up to, but not including, the next one, which opens the following
// segment. A segment 3.6 pixels long gets floor(3.6) + 1 = 4 discs, at t = 0, 0.25, 0.5 and 0.75.
// Two equal points still give one step, so the division by steps never meets zero.
void renderDots(GfxGraphics* g, GpBrush* brush, float width) {
    for (int i = 0; i + 1 < Trace.count; ++i) {
        const TracePoint& a = TracePointAt(&Trace, i);
        const TracePoint& b = TracePointAt(&Trace, i + 1);
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        // Far points (a runaway pen) would mean millions of discs: the screen limit bounds them.
        const int steps = int(std::floor(std::min(length, 2.0 * kNumScreenLimit))) + 1;
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / steps;
            // Pressure is interpolated along the segment: with width 4 and pressure going from 0.2
            // to 0.4, the disc halfway has radius 4 x 0.3 x 0.5 = 0.6.
            const double r = width * (a.pressure + t * (double(b.pressure) - a.pressure)) * 0.5;
            const double cx = a.x + t * dx, cy = a.y + t * dy;
            GfxKeepStatus(g, GdipFillEllipse(g->native, brush, REAL(cx - r), REAL(cy - r),
                                             REAL(2 * r), REAL(2 * r)));
        }
    }
}

// Draws the whole trace as one path of Bézier pieces, each given by four points from the iterator.
// The path is deleted on the way out even when the pen could not be made.
void renderPath(GfxGraphics* g, ARGB colour, float width) {
    GpPath* path = nullptr;
    if (GfxKeepStatus(g, GdipCreatePath(FillModeAlternate, &path)) != Ok) return;
    TraceBezierIter it;
    TraceBezierStart(&it, &Trace);
    while (TraceNextBezier(&it))
        GdipAddPathBezier(path, it.x[0], it.y[0], it.x[1], it.y[1], it.x[2], it.y[2], it.x[3],
                          it.y[3]);
    GpPen* pen = nullptr;
    // Half the width matches the discs of renderDots at pressure 0.5, whose diameter is also width
    // x 0.5: 4 pixels for width 8.
    if (GfxKeepStatus(g, GdipCreatePen1(colour, REAL(width * 0.5), UnitPixel, &pen)) == Ok) {
        GdipSetPenLineJoin(pen, LineJoinMiterClipped);
        GdipSetPenMiterLimit(pen, REAL(7.0 / width));
        GdipSetPenStartCap(pen, LineCapRound);
        GdipSetPenEndCap(pen, LineCapRound);
        GfxKeepStatus(g, GdipDrawPath(g->native, pen, path));
        GdipDeletePen(pen);
    }
    GdipDeletePath(path);
}

// The overlay's drawing step: the pending points into the ink layer (pressure mode), the layers
// up to the ink layer, then the pending stroke on the view's own port.
void drawOverlay(Overlay*, const Rect16*, DrawPort* port) {
    ViewCore* view = primaryView();
    if (!view) return;
    // Outside the pressure mode this call does nothing, so the points stay in the trace and are
    // drawn below as a path at each repaint.
    InkDrawPending(view, false);
    ViewPaintLayers(port, kLayerSlotInk);
    // Other ports get the layers alone. In the pressure mode the trace normally holds just the
    // last point by now, which comes out as a dot.
    if (port == &view->port)
        InkRenderStroke(port, InkStrokeWidth(), InkStrokeColour(CurrentSketch), 1.0);
}

// Phase 1 with the stroke's view: the stroke's box of the ink layer becomes a picture object.
void makePicture(ViewCore* view) {
    // Nothing was drawn into the layer when it has no bitmap, so there is no picture to make. The
    // box is read from the trace by reference, so this has to run before phase 1 empties
    // strokeRect.
    DrawLayer* layer = view->port.layers[kLayerSlotInk].layer;
    if (!layer || !layer->bitmap) return;
    const Rect16& box = Trace.strokeRect;
    const RECT r = {box.left, box.top, box.right, box.bottom};
    PictureHandle picture = PixBufFromLayerRect(&r, layer);
    if (picture) (*picture)->genusSerial = kPixBufGenusDrawing;
    // The layer keeps the stroke until the picture exists: a failure leaves it on screen.
    if (picture && PicLoadImageFromSource(0, Point16{box.left, box.top}, picture, 3))
        LayerClear(layer);
    else
        AlertShowError(kResultNoMemory, 0);
}

}  // namespace

// ---- dots

void InkFillDot(float radius, GpBrush* brush, const GeomPoint* centre, DrawPort* port) {
    // Draws only in mode 2, which InkRenderStroke sets on the port before it comes here.
    if (!brush || port->mode != 2 || !port->graphics || !port->graphics->graphics) return;
    GfxGraphics* g = port->graphics->graphics;
    const double r = radius;
    GfxKeepStatus(g, GdipFillEllipse(g->native, brush, REAL(centre->x - r), REAL(centre->y - r),
                                     REAL(2 * r), REAL(2 * r)));
}

// ---- the packet buffer

InkRecord* InkRecordCreate() {
    auto* r = static_cast<InkRecord*>(RtAlloc(sizeof(InkRecord)));
    // The packets are not set here; count 0 keeps them from being read.
    if (r) {
        r->count = 0;
        r->pressureSeen = 0;
        r->penDown = 0;
    }
    return r;
}

void InkRecordFree(InkRecord* record) {
    RtFree(record);
}

void InkAppendPacket(InkRecord* record, double x, double y, const double* axis, bool end) {
    KernelCheckUiThread("InkAppendPacket");
    if (!record) return;
    if (end) {
        // The coordinates are ignored for an end mark and this comes before the finite check, so
        // bad coordinates cannot lose the end of a stroke.
        append(record, InkPacket{0, 0, 0, 1});
        return;
    }
    // Tested before pressureSeen is set, so a dropped packet leaves the flag alone.
    if (!std::isfinite(x) || !std::isfinite(y) || (axis && !std::isfinite(*axis))) return;
    float pressure = 0.5f;
    if (axis) {
        // An axis of 0.8 gives 0.4, and 1.7 is clamped to 1 and gives 0.5. Full pressure therefore
        // equals the value used for a pen without an axis.
        pressure = float(std::clamp(*axis, 0.0, 1.0) * 0.5);
        record->pressureSeen = 1;
    }
    append(record, InkPacket{float(x), float(y), pressure, 0});
}

// Take the buffer a, end, b, c. Mode 0 hands out a and leaves end, b, c; mode 1 hands out a and
// leaves b, c; both return true. Mode -1 drops a and the mark, hands out b and c, empties the
// buffer and returns false, since no mark is left after the drop.
bool InkTakePackets(InkRecord* record, InkTaken* out, bool* pressureSeen, int mode) {
    KernelCheckUiThread("InkTakePackets");
    *pressureSeen = record->pressureSeen != 0;
    if (mode == -1) {
        // The search runs backwards so that the last mark is found and all older strokes go at
        // once.
        for (int i = record->count - 1; i >= 0; --i) {
            if (record->packets[i].end) {
                dropFront(record, i + 1);
                break;
            }
        }
    }
    int first = -1;
    // The loop stops at the earliest mark, because first is then no longer negative.
    for (int i = 0; i < record->count && first < 0; ++i)
        if (record->packets[i].end) first = i;
    out->count = first >= 0 ? first : record->count;
    std::memcpy(out->packets, record->packets, sizeof(InkPacket) * size_t(out->count));
    // The flag covers the whole buffer, so it may have been set by packets that stay behind, and
    // it is cleared even when the take hands out none.
    record->pressureSeen = 0;
    // In mode 0 the mark stays at the front, so later takes in that mode bring no packets until
    // mode 1 or -1 removes it.
    if (first < 0)
        record->count = 0;
    else
        dropFront(record, mode == 1 ? first + 1 : first);
    return first >= 0;
}

void InkPenEvent(InkRecord* record, InkPenAction action, double x, double y, const double* axis) {
    if (!record) return;
    switch (action) {
        case InkPenAction::Press:
            record->penDown = 1;
            InkAppendPacket(record, x, y, axis, false);
            break;
        case InkPenAction::Motion:
            // Motion without contact is hovering and adds nothing to the stroke.
            if (record->penDown) InkAppendPacket(record, x, y, axis, false);
            break;
        case InkPenAction::Release:
        case InkPenAction::ProximityOut:
            // Contact ends with the first of the two events, so a release followed by leaving
            // proximity appends one mark, not two.
            if (record->penDown) InkAppendPacket(record, x, y, nullptr, true);
            record->penDown = 0;
            break;
    }
}

// ---- the stroke

InkViewLookup InkViewLookupInstall(InkViewLookup fn) {
    const InkViewLookup previous = lookup;
    // The lookup is never null, so primaryView can call it without a test.
    lookup = fn ? fn : noView;
    return previous;
}

float InkStrokeWidth() {
    return KernelPrefs.markerWidth == 1 ? 8.0f : 4.0f;
}

COLORREF InkStrokeColour(const SketchRecord* sketch) {
    return sketch ? sketch->settings.colours[PicColourCategory(nullptr)] : 0;
}

bool ViewPenPressure(const ViewCore* view, TracePoint* out) {
    if (!view || view->penPressure == 0) return false;
    // Pixel 150 with scroll 50 and zoom 2 gives (150 + 50) / 2 = 100 in the sketch.
    out->x = float((double(view->penX) + view->geom.scrollX) / view->geom.zoomX);
    out->y = float((double(view->penY) + view->geom.scrollY) / view->geom.zoomY);
    out->pressure = view->penPressure;
    return true;
}

bool InkPullPackets(ViewCore* view, int mode) {
    if (!view || !view->ink) return false;
    // One take at a time on the user-interface thread: the buffer need not be on the stack.
    static InkTaken taken;
    bool seen = false;
    // The result of the take is not passed on: this method returns true whenever the view has a
    // record, even if no packet came.
    InkTakePackets(view->ink, &taken, &seen, mode);
    // Only a take that brought packets tells whether the pen reports pressure.
    if (KernelPrefs.markerInk == 2 && taken.count > 0) Trace.pressureMode = seen ? 1 : 0;
    for (int i = 0; i < taken.count; ++i) {
        const InkPacket& p = taken.packets[i];
        // After the loop the view holds the last packet as its pen point, which ViewPenPressure
        // converts again when the view scrolls.
        view->penX = p.x;
        view->penY = p.y;
        view->penPressure = p.pressure;
        TracePoint point;
        point.x = float((double(p.x) + view->geom.scrollX) / view->geom.zoomX);
        point.y = float((double(p.y) + view->geom.scrollY) / view->geom.zoomY);
        point.pressure = p.pressure;
        addPoint(point);
    }
    // The rectangle goes to the sketch both before and after it grows by the trace's bounds. It
    // keeps growing until InkDrawPending has put the points into the layer.
    SketchUnionUpdateRect(&Trace.updateRect);
    Rect16 bounds;
    TraceBounds(&Trace, &bounds);
    Rect16Union(&Trace.updateRect, &bounds);
    SketchUnionUpdateRect(&Trace.updateRect);
    return true;
}

void InkDrawPending(ViewCore* view, bool final) {
    // Without pressure the stroke is one path, so it goes into the layer in a single final call
    // instead of piece by piece.
    if (!final && !Trace.pressureMode) return;
    const int pending = Trace.count;
    // A lone point left over as the start of the next segment waits for that segment.
    if (!view || pending == 0 || (!final && pending < 2)) return;
    DrawPort* port = &view->port;
    DrawLayer* layer = port->layers[kLayerSlotInk].layer;
    if (!layer || !layer->bitmap) return;
    GpGraphics* native = LayerGraphics(layer);
    PortGraphics* holder = native ? PortGraphicsWrap(native) : nullptr;
    if (!holder) return;
    // Copied by value, because TraceClear below empties the trace it comes from.
    const TracePoint last = TracePointAt(&Trace, pending - 1);
    // InkRenderStroke draws on whatever graphics the port holds, so the port is pointed at the
    // layer for one call. Graphics, mode and DC are put back together; an early return between
    // here and there would leave the port on a freed holder.
    PortGraphics* previous = port->graphics;
    const int32_t previousMode = port->mode;
    HDC previousDC = port->dc;
    DrawPortSetGraphicsFrom(port, holder);
    InkRenderStroke(port, InkStrokeWidth(), InkStrokeColour(CurrentSketch), 1.0);
    PortGraphicsFree(holder);
    port->graphics = previous;
    port->mode = previousMode;
    port->dc = previousDC;
    // The pending box must join strokeRect before it is emptied below, or the finished picture
    // would miss that part.
    Rect16Union(&Trace.strokeRect, &Trace.updateRect);
    const LayerRect dirty = layerRect(Trace.strokeRect);
    LayerAddDirty(&dirty, layer);
    Rect16SetEmpty(&Trace.updateRect);
    TraceClear(&Trace);
    SketchUnionUpdateRect(&Trace.strokeRect);
    // The last point opens the next segment, so the pieces join without a gap: after A, B, C are
    // drawn, C stays and a new D gives the segment C to D. TraceAddPoint is called directly so
    // that stroke.points does not count C twice.
    if (!final) TraceAddPoint(last);
}

void InkRenderStroke(DrawPort* port, float width, COLORREF colour, double opacity) {
    if (Trace.count == 0 || !port) return;
    const int previous = DrawPortSetMode(2, port);
    GfxGraphics* g = port->mode == 2 && port->graphics ? port->graphics->graphics : nullptr;
    const ARGB argb = GfxColorToArgb(colour, opacity);
    // One point makes no segment, so it is drawn as a dot in either mode.
    if (g && (Trace.count == 1 || Trace.pressureMode)) {
        GpSolidFill* brush = nullptr;
        if (GfxKeepStatus(g, GdipCreateSolidFill(argb, &brush)) == Ok) {
            if (Trace.count == 1) {
                const TracePoint& p = TracePointAt(&Trace, 0);
                const GeomPoint centre = {p.x, p.y};
                // With width 4 and pressure 0.5 the radius is 4 x 0.5 x 0.9 x 0.5 = 0.9.
                InkFillDot(float(width * p.pressure * 0.9 * 0.5), brush, &centre, port);
            } else {
                renderDots(g, brush, width);
            }
            GdipDeleteBrush(brush);
        }
    } else if (g) {
        renderPath(g, argb, width);
    }
    DrawPortSetMode(previous, port);
}

void InkViewMoveStep(ViewCore* view, Point16 sketch, int32_t deviceX, int32_t deviceY) {
    if (!view || !Trace.collecting) return;
    if (stroke.fromPackets && view->ink) {
        InkPullPackets(view, 0);
        InkDrawPending(view, false);
        return;
    }
    // The point is already in sketch coordinates. The device point is kept as well, so that
    // InkViewScrolled can convert it again under a new scroll position.
    addPoint(TracePoint{float(sketch.x), float(sketch.y), 0.5f});
    view->penX = float(deviceX);
    view->penY = float(deviceY);
    view->penPressure = 0.5f;
}

// A pen held still over a moving sketch still draws: at pixel 100 and zoom 1, a scroll from 0 to
// 40 moves its sketch point from 100 to 140.
void InkViewScrolled(ViewCore* view) {
    TracePoint pen;
    if (view && Trace.collecting && ViewPenPressure(view, &pen)) addPoint(pen);
}

// The phases follow the order 0, 2, 3, 1, with InkViewMoveStep feeding points between 2 and 3.
void InkStrokeToolPhaseBody(int phase) {
    ViewCore* view = primaryView();
    TracePoint pen;
    switch (phase) {
        case 0:
            OverlayPush(&stroke.overlay, drawOverlay);
            stroke.points = 0;
            stroke.fromPackets = 0;
            break;
        case 2:
            // Only the pending part is emptied. strokeRect stays as it is, so ink from an earlier
            // pen-down since phase 0 remains part of the same picture.
            Rect16SetEmpty(&Trace.updateRect);
            TraceClear(&Trace);
            // Must be zero before the pull, which counts its points here; that count then decides
            // whether the stroke is fed by packets.
            stroke.points = 0;
            InkPullPackets(view, -1);
            // A mouse on a machine with a tablet brings no packets: its moves feed the trace.
            stroke.fromPackets = stroke.points > 0;
            if (!stroke.fromPackets && ViewPenPressure(view, &pen)) addPoint(pen);
            break;
        case 3:
            // Mode 1 also removes the stroke's end mark. A stroke still without a point gets the
            // pen point, so a tap can leave a dot.
            if (InkPullPackets(view, 1) && stroke.points == 0 && ViewPenPressure(view, &pen))
                addPoint(pen);
            InkDrawPending(view, true);
            break;
        case 1: {
            // Does nothing when phase 3 has already drawn all points.
            InkDrawPending(view, true);
            if (!Rect16IsEmpty(&Trace.strokeRect)) {
                // Only the stroke's own sketch, still alive (its overlay stacked), gets it.
                if (view && stacked() && stroke.overlay.sketch == CurrentSketch) makePicture(view);
                SketchUnionUpdateRect(&Trace.strokeRect);
            }
            Rect16SetEmpty(&Trace.strokeRect);
            Rect16SetEmpty(&Trace.updateRect);
            TraceClear(&Trace);
            Trace.collecting = 0;
            stroke.points = 0;
            stroke.fromPackets = 0;
            // Comes last, because the check for a stacked overlay above needs it still on the
            // stack.
            OverlayRemove(&stroke.overlay);
            break;
        }
        default:
            break;
    }
}

int InkStrokePoints() {
    return stroke.points;
}

int InkStrokeOverlayStacked() {
    return stacked() ? 1 : 0;
}
