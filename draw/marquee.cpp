// Marquees, circle-arc helpers and angle-mark rings; see marquee.h.
#include "draw/marquee.h"

#include <cmath>

#include "draw/drawport.h"
#include "draw/gfxshape.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "plat/gdi.h"

namespace {

// Draws selection rectangles, circle arcs and pies, and the filled rings and squares of angle
// marks, mostly through GDI+. Each drawing function puts a PlainGdiPlus on its stack, which
// switches the port's mode and restores it on leaving, so such functions may call one another. The
// angle-mark functions first settle colours, opacity and width in ringLook, then paint the
// interior, the line and the arrow head in that order, each over the one before. Only the
// marquee's grip is drawn with GDI, after the GDI+ guard has ended.
constexpr int kDashDotted = 0;
constexpr int kDashSolid = 2;
constexpr int kMarqueeFillAlpha = 216;
constexpr int kTranslucentFillAlpha = 25;
constexpr int kTranslucentFrameAlpha = 127;
constexpr int kGripSize = 5;
constexpr double kArrowLength = 10;  // pixels, times the print factor

// The ARGB word of a colour at an alpha byte.
ARGB argbAt(COLORREF colour, int alpha) {
    // The alpha must lie in 0 ... 255: the shift pushes higher bits out of the 32-bit word, so 256
    // would come out fully transparent.
    return (ARGB(alpha) << 24) | (GfxColorToArgb(colour, 1.0) & 0x00FFFFFF);
}
int alphaByte(ARGB argb) {
    return int(argb >> 24);
}

// A guard for drawing in GDI+ without an object: the mode found is restored by leave().
struct PlainGdiPlus {
    RenderGuard guard{};
    explicit PlainGdiPlus(DrawPort* port) {
        guard.port = port;
        // The destructor puts this mode back. A guard made inside another finds mode 2 and
        // restores mode 2, so the outer one can go on drawing.
        guard.previousMode = DrawPortSetMode(2, port);
    }
    ~PlainGdiPlus() { DrawPortSetMode(guard.previousMode, guard.port); }
    // A copy would restore the mode a second time, so copying is ruled out.
    PlainGdiPlus(const PlainGdiPlus&) = delete;
    PlainGdiPlus& operator=(const PlainGdiPlus&) = delete;
    GpGraphics* graphics() const { return RenderGraphics(&guard); }
};

void cornersOf(GeomPoint centre, double radius, GeomPoint corners[2]) {
    corners[0] = {centre.x - radius, centre.y - radius};
    corners[1] = {centre.x + radius, centre.y + radius};
}

void fillRect(const PlainGdiPlus& g, ARGB argb, REAL x, REAL y, REAL w, REAL h) {
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(argb, &brush) != Ok) return;
    RenderKeep(&g.guard, GdipFillRectangle(g.graphics(), brush, x, y, w, h));
    GdipDeleteBrush(brush);
}

void frameRect(const PlainGdiPlus& g, ARGB argb, float width, int dash, REAL x, REAL y, REAL w,
               REAL h) {
    GpPen* pen = GfxPenMake(argb, width, dash);
    if (!pen) return;
    RenderKeep(&g.guard, GdipDrawRectangle(g.graphics(), pen, x, y, w, h));
    GdipDeletePen(pen);
}

// The colours and width of one ring after the shared rules.
struct RingLook {
    ARGB line;
    ARGB arrow;
    ARGB interior;
    double width;
    double factor;  // the print factor, 1 on the screen
};

RingLook ringLook(const DrawPort* port, const COLORREF* colour, uint8_t flags,
                  double interiorOpacity, double width) {
    // The first flag that matches wins: fading before preview before trace. A higher level means a
    // fainter ring, and kFadeLevelMax makes it invisible.
    const int fade = (flags & kRenderFlagFading)    ? RenderFadeLevel
                     : (flags & kRenderFlagPreview) ? 10
                     : (flags & kRenderFlagTrace)   ? 5
                                                    : 0;
    double f = (kFadeLevelMax - fade) / double(kFadeLevelMax);
    const double interiorAlpha = f * interiorOpacity;
    // A line thinner than one pixel is also made fainter: width 0.5 halves its opacity. The
    // interior's opacity was taken just before, so a thin outline does not weaken the fill.
    if (width < 1) f *= width;
    RingLook look{};
    if (colour) {
        look.line = GfxColorToArgb(*colour, f);
        // The arrow head ignores fading and is always opaque; the callers drop it when the line
        // itself is invisible.
        look.arrow = GfxColorToArgb(*colour, 1.0);
        look.interior = GfxColorToArgb(*colour, interiorAlpha);
    } else {
        look.line = GfxColorToArgb(port->highlight, f);
        look.arrow = GfxColorToArgb(port->highlight, 1.0);
        // Without a colour of its own the ring is filled with the port's contrast colour at a
        // tenth of the opacity asked for.
        look.interior = GfxColorToArgb(port->contrast, interiorAlpha / 10);
    }
    look.width = width;
    // A highlighted ring changes only its line, which takes the selection colour and one more unit
    // of width. A width of 0 stays 0, so a ring without an outline does not gain one.
    if ((flags & kGObjFlagHighlighted) && width > 0) {
        look.line = GfxColorToArgb(port->selection, f);
        look.width = width + 1;
    }
    look.factor = PrintScale.printing ? PrintScale.factor : 1.0;
    return look;
}

// A filled pie of radius 10 (times the factor) with its apex at tip, opening around the direction
// from tip towards back.
void arrowHead(const PlainGdiPlus& g, const RingLook& look, GeomPoint tip, GeomPoint back) {
    const double dir = std::atan2(back.y - tip.y, back.x - tip.x);
    // The half opening in degrees, then in radians: width 1 on the screen gives (6 + 30) / 2 = 18,
    // width 3 gives 24. Dividing by the factor takes the print scaling out of the width, so the
    // head keeps its shape on paper.
    const double half = (look.width / look.factor * 6 + 30) / 2 * kNumRadPerDeg;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(look.arrow, &brush) != Ok) return;
    GeomPoint corners[2];
    cornersOf(tip, kArrowLength * look.factor, corners);
    GfxFillPie(&g.guard, brush, corners, dir - half, dir + half);
    GdipDeleteBrush(brush);
}

GeomPoint onCircle(GeomPoint centre, double radius, double angle) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

}  // namespace

void MarqueeDraw(COLORREF frameColour, const RECT* rect, DrawPort* port, COLORREF fillColour) {
    if (!rect || !port) return;
    PlainGdiPlus g(port);
    if (!g.graphics()) return;
    const REAL x = REAL(rect->left), y = REAL(rect->top);
    const REAL w = REAL(rect->right - rect->left), h = REAL(rect->bottom - rect->top);
    // The frame goes first, so the fill, at alpha 216 of 255, covers the inner half of the
    // 1.5-pixel line and lets it show only faintly.
    frameRect(g, argbAt(frameColour, 255), 1.5f, kDashDotted, x, y, w, h);
    fillRect(g, argbAt(fillColour, kMarqueeFillAlpha), x, y, w, h);
}

void MarqueeDrawWithGrip(const RECT* rect, DrawPort* port, int grip) {
    if (!rect || !port) return;
    MarqueeDraw(port->contrast, rect, port, port->background);
    if (!grip) return;
    // MarqueeDraw has ended its GDI+ guard by now, so the DC can be taken and the grip lands on
    // top of the fill.
    DrawPortModeGuard mode;
    DrawPortTakeDC(port, &mode);
    if (port->dc) {
        const INT oldRop = SetROP2(port->dc, R2_COPYPEN);
        HBRUSH brush = CreateSolidBrush(port->contrast);
        // FillRect leaves out the right and bottom edges: for a rectangle ending at (100, 80) the
        // grip covers columns 95 ... 99 and rows 75 ... 79.
        const RECT box = {rect->right - kGripSize, rect->bottom - kGripSize, rect->right,
                          rect->bottom};
        FillRect(port->dc, &box, brush);
        DeleteObject(brush);
        SetROP2(port->dc, oldRop);
    }
    DrawPortRestoreMode(&mode);
}

void GfxTranslucentRect(const RECT* rect, DrawPort* port) {
    if (!rect || !port) return;
    PlainGdiPlus g(port);
    if (!g.graphics()) return;
    // Fill and frame share the same half-pixel shift, so their edges coincide; the frame is drawn
    // last and stays on top.
    const REAL x = REAL(rect->left) - 0.5f, y = REAL(rect->top) - 0.5f;
    const REAL w = REAL(rect->right - rect->left), h = REAL(rect->bottom - rect->top);
    fillRect(g, argbAt(port->contrast, kTranslucentFillAlpha), x, y, w, h);
    frameRect(g, argbAt(port->highlight, kTranslucentFrameAlpha), 1.0f, kDashSolid, x, y, w, h);
}

void GfxDrawCircleArc(GpPen* pen, double radius, double start, double end, GeomPoint centre,
                      DrawPort* port) {
    if (!port) return;
    // When RenderAngleMarkArc calls this, its own guard is still open; this one nests inside it.
    // The pen stays the caller's to delete.
    PlainGdiPlus g(port);
    GeomPoint corners[2];
    cornersOf(centre, radius, corners);
    GfxDrawArc(&g.guard, pen, corners, start, end);
}

void GfxDrawCirclePie(GpPen* pen, double radius, double start, double end, GeomPoint centre,
                      DrawPort* port) {
    if (!port) return;
    PlainGdiPlus g(port);
    GeomPoint corners[2];
    cornersOf(centre, radius, corners);
    GfxDrawPie(&g.guard, pen, corners, start, end);
}

void GfxFillCirclePie(GpBrush* brush, double radius, double start, double end, GeomPoint centre,
                      DrawPort* port) {
    if (!port) return;
    PlainGdiPlus g(port);
    GeomPoint corners[2];
    cornersOf(centre, radius, corners);
    GfxFillPie(&g.guard, brush, corners, start, end);
}

void RenderAngleMarkArc(DrawPort* port, const COLORREF* colour, uint8_t flags,
                        double interiorOpacity, double width, GeomPoint centre, double radius,
                        double start, double end, int direction) {
    // The negated test also refuses a NaN radius, and it keeps the division for the head angle
    // below away from 0.
    if (!port || !(radius > 0)) return;
    const RingLook look = ringLook(port, colour, flags, interiorOpacity, width);
    PlainGdiPlus g(port);
    if (!g.graphics()) return;
    if (alphaByte(look.interior) >= 1) {
        GpSolidFill* brush = nullptr;
        if (GdipCreateSolidFill(look.interior, &brush) == Ok) {
            // The pie spans the full angle from start to end, even where the arc is shortened for
            // an arrow head.
            GfxFillCirclePie(reinterpret_cast<GpBrush*>(brush), radius, start, end, centre, port);
            GdipDeleteBrush(brush);
        }
    }
    if (alphaByte(look.line) < 1 || !(look.width > 0)) return;
    // The angle 10 pixels subtend; the arc gives up half of it under the head.
    const double headAngle = kArrowLength * look.factor / radius;
    // A ring whose span is shorter than the head gets no arrow. At radius 40 on the screen the
    // head takes 10 / 40 = 0.25 radians.
    const bool arrow = (direction == 1 || direction == -1) && end - start >= headAngle;
    double from = start;
    double to = end;
    // For start 0, end 1 and a head of 0.25 the arc stops at 0.875, while the tip stays at 1 and
    // the head points back to 0.75. The line's blunt end is thus hidden under the head.
    if (arrow && direction == 1) to -= headAngle / 2;
    if (arrow && direction == -1) from += headAngle / 2;
    GpPen* pen = GfxPenMake(look.line, float(look.width), kDashSolid);
    if (pen) {
        GfxDrawCircleArc(pen, radius, from, to, centre, port);
        GdipDeletePen(pen);
    }
    if (!arrow) return;
    const double tipAngle = direction == 1 ? end : start;
    const double backAngle = direction == 1 ? end - headAngle : start + headAngle;
    arrowHead(g, look, onCircle(centre, radius, tipAngle), onCircle(centre, radius, backAngle));
}

void RenderAngleMarkSquare(DrawPort* port, const COLORREF* colour, uint8_t flags,
                           double interiorOpacity, double width, const GeomPoint corners[4],
                           int direction) {
    if (!port || !corners) return;
    const RingLook look = ringLook(port, colour, flags, interiorOpacity, width);
    PlainGdiPlus g(port);
    if (!g.graphics()) return;
    if (alphaByte(look.interior) >= 1) {
        GpSolidFill* brush = nullptr;
        if (GdipCreateSolidFill(look.interior, &brush) == Ok) {
            GpPointF pts[4];
            for (int i = 0; i < 4; ++i) pts[i] = {REAL(corners[i].x), REAL(corners[i].y)};
            RenderKeep(&g.guard, GdipFillPolygon(g.graphics(), brush, pts, 4, FillModeAlternate));
            GdipDeleteBrush(brush);
        }
    }
    // Leaving here also drops the arrow head, although its own colour is opaque.
    if (alphaByte(look.line) < 1 || !(look.width > 0)) return;
    const GeomPoint p1 = corners[1], p2 = corners[2], p3 = corners[3];
    GeomPoint first = p1;
    // The line starts a quarter of the side further on, leaving room for the head at the first
    // point: from (0, 0) towards (20, 0) it begins at (5, 0).
    if (direction == -1) first = {p1.x + (p2.x - p1.x) / 4, p1.y + (p2.y - p1.y) / 4};
    GpPen* pen = GfxPenMake(look.line, float(look.width), kDashSolid);
    if (pen) {
        // Only the two sides that meet at corners[2] are outlined; corners[0] takes part in the
        // fill alone. One call for both sides lets GDI+ join them at the shared corner.
        const GpPointF line[3] = {
            {REAL(first.x), REAL(first.y)}, {REAL(p2.x), REAL(p2.y)}, {REAL(p3.x), REAL(p3.y)}};
        RenderKeep(&g.guard, GdipDrawLines(g.graphics(), pen, line, 3));
        GdipDeletePen(pen);
    }
    // The head lies along the outlined side that ends at its tip, with corners[2] giving the
    // direction. Unlike the arc, the square draws it however short that side is.
    if (direction == -1) arrowHead(g, look, p1, p2);
    if (direction == 1) arrowHead(g, look, p3, p2);
}
