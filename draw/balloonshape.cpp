// Balloon shapes; see balloonshape.h.
#include "draw/balloonshape.h"

#include <algorithm>

#include "draw/drawport.h"
#include "plat/call_log.h"
#include "text/mfslayout.h"
#include "text/textsvc.h"

namespace {

constexpr int kTailRoom = 10;  // the extra height that holds the tail
// The shadow's shift is also the margin that GfxBalloonOutline leaves at the right and bottom, so
// the moved shape still fits the rectangle.
constexpr float kShadowDx = 6, kShadowDy = 4;
constexpr ARGB kBoxRgb = 0x00EDEDF9;  // (237, 237, 249)

// Gives null when the port is not in mode 2 or a link of the chain is null; callers then draw
// nothing.
GpGraphics* graphicsOf(const DrawPort* port) {
    return port && port->mode == 2 && port->graphics && port->graphics->graphics
               ? port->graphics->graphics->native
               : nullptr;
}

// Records the status and hands it back, so a call can be wrapped inside a condition.
GpStatus keep(const DrawPort* port, GpStatus status) {
    if (port && port->graphics && port->graphics->graphics)
        GfxKeepStatus(port->graphics->graphics, status);
    return status;
}

ARGB withAlpha(int alpha, ARGB rgb) {
    // Keeps only the low 8 bits of alpha: 256 would turn fully transparent, so callers clamp
    // first.
    return (ARGB(alpha & 0xFF) << 24) | (rgb & 0x00FFFFFF);
}

}  // namespace

// Places the balloon around the point (0, 0): types 0 and 1 above it, 2 and 3 below, even types to
// the right and odd ones to the left. A 50 by 12 text with tail room and type 0 gives c = 56, d =
// 32 and the rectangle (5, -35) to (68, -2).
int GfxGradientShapeGeometry(int type, int textWidth, int textHeight, int tailRoom, Rect16* rect,
                             Point16* textOrigin, Rect16* textRect) {
    // The outputs are left untouched for an unknown type.
    if (type < 0 || type > 3) return 0;
    int c = textWidth + 6;
    // With at least 31, the tail's far foot at L + 28 stays left of the corner, which begins at R
    // - 3 = L + 29.
    if (tailRoom) c = std::max(c, 31);
    const int d = textHeight + (tailRoom ? 20 : 10);
    int x0 = 0, y0 = 0;
    switch (type) {
        case 0:
            x0 = 5, y0 = -d - 3;
            break;
        case 1:
            x0 = -c - 11, y0 = -d - 3;
            break;
        case 2:
            x0 = 5, y0 = 3;
            break;
        default:
            x0 = -c - 11, y0 = 3;
            break;
    }
    *rect = Rect16{int16_t(x0), int16_t(y0), int16_t(x0 + c + 7), int16_t(y0 + d + 1)};
    // Below the point the tail sits on top, so the text moves down by the 10 units of tail room.
    const int originY = y0 + (tailRoom && type >= 2 ? 13 : 3);
    *textOrigin = Point16{int16_t(x0 + 3), int16_t(originY)};
    *textRect = Rect16{int16_t(x0), int16_t(originY - 3), int16_t(x0 + textWidth + 6),
                       int16_t(originY + textHeight + 3)};
    return 1;
}

// ---- the path builder

void PathBuilderBegin(DrawPort* port, PathBuilder* builder) {
    builder->port = port;
    // The previous mode is kept for PathBuilderEnd, so every Begin needs its End.
    builder->mode = DrawPortSetMode(2, port);
    builder->path = nullptr;
    // On failure the path stays null; the later calls then just move the current point.
    if (GdipCreatePath(FillModeAlternate, &builder->path) != Ok) builder->path = nullptr;
    builder->x = builder->y = 0;
}

void PathBuilderLineTo(PathBuilder* builder, float x, float y) {
    plat::LogCall("PathBuilderLineTo", nullptr, {double(x), double(y)});
    // The segment starts at the stored point, so x and y must be set before the first call.
    if (builder->path) GdipAddPathLine(builder->path, builder->x, builder->y, x, y);
    builder->x = x, builder->y = y;
}

void PathBuilderCurveTo(PathBuilder* builder, float cx, float cy, float x, float y) {
    plat::LogCall("PathBuilderCurveTo", nullptr, {double(cx), double(cy), double(x), double(y)});
    // Both control points are the same, which bends the curve towards a single corner point.
    if (builder->path)
        GdipAddPathBezier(builder->path, builder->x, builder->y, cx, cy, cx, cy, x, y);
    builder->x = x, builder->y = y;
}

void PathBuilderEnd(PathBuilder* builder) {
    if (builder->path) GdipDeletePath(builder->path);
    builder->path = nullptr;
    // Runs even when no path was created, because the mode was changed anyway.
    DrawPortSetMode(builder->mode, builder->port);
}

// ---- the outline

void GfxBalloonOutline(const Rect16* rect, int type, int tailRoom, int tailShown, PathBuilder* b) {
    // The outline runs clockwise from just right of the top left corner. With tail room the edge
    // on the tail's side moves in by 10, so the tail's tip lands on the rectangle's own edge.
    const float L = rect->left;
    float T = rect->top;
    const float R = float(rect->right - kShadowDx);
    float B = float(rect->bottom - kShadowDy);
    if (tailRoom && type >= 2) T += kTailRoom;
    if (tailRoom && type <= 1) B -= kTailRoom;
    // Sets the starting point directly, without adding a segment; the last curve comes back to it.
    b->x = L + 3, b->y = T;
    if (tailShown && type == 2) {
        PathBuilderLineTo(b, L + 14, T);
        PathBuilderLineTo(b, L, T - 10);
        PathBuilderLineTo(b, L + 28, T);
    } else if (tailShown && type == 3) {
        PathBuilderLineTo(b, R - 28, T);
        PathBuilderLineTo(b, R, T - 10);
        PathBuilderLineTo(b, R - 14, T);
    }
    PathBuilderLineTo(b, R - 3, T);
    PathBuilderCurveTo(b, R - 0.5f, T + 0.5f, R, T + 3);
    PathBuilderLineTo(b, R, B - 3);
    PathBuilderCurveTo(b, R - 0.5f, B - 0.5f, R - 3, B);
    if (tailShown && type == 1) {
        PathBuilderLineTo(b, R - 14, B);
        PathBuilderLineTo(b, R, B + 10);
        PathBuilderLineTo(b, R - 28, B);
    } else if (tailShown && type == 0) {
        PathBuilderLineTo(b, L + 28, B);
        PathBuilderLineTo(b, L, B + 10);
        PathBuilderLineTo(b, L + 14, B);
    }
    PathBuilderLineTo(b, L + 3, B);
    PathBuilderCurveTo(b, L + 0.5f, B - 0.5f, L, B - 3);
    PathBuilderLineTo(b, L, T + 3);
    PathBuilderCurveTo(b, L + 0.5f, T + 0.5f, L + 3, T);
    if (b->path) GdipClosePathFigure(b->path);
}

// ---- the shadow

GpStatus GfxGradientSurround(const ARGB* colours, INT* count, GpPathGradient* brush) {
    if (!colours || !count || !brush || *count < 1) return InvalidParameter;
    INT points = 0;
    if (const GpStatus st = GdipGetPathGradientPointCount(brush, &points); st != Ok) return st;
    // More colours than boundary points are refused before the brush is touched.
    if (*count > points) return InvalidParameter;
    return GdipSetPathGradientSurroundColorsWithCount(brush, colours, count);
}

void GfxGradientBrushForShape(const GfxShadowSpec* spec, PathBuilder* builder) {
    GpGraphics* g = graphicsOf(builder->port);
    GpPath* path = builder->path;
    if (!g || !path) return;
    // The shadow is faint and fades outward: alpha 255 gives 63 at the centre and (63 & 0xF0) >> 4
    // = 3 at the rim.
    const int centreAlpha = spec->alpha / 4;
    const int rimAlpha = (centreAlpha & 0xF0) >> 4;
    GpRegion* unmoved = nullptr;
    GpRegion* saved = nullptr;
    GpMatrix* move = nullptr;
    GpPathGradient* brush = nullptr;
    // Taken before the path is moved: this region is the balloon's own area, cut out of the shadow
    // below.
    if (GdipCreateRegionPath(path, &unmoved) != Ok) unmoved = nullptr;
    if (GdipCreateMatrix(&move) != Ok) move = nullptr;
    if (!unmoved || !move) {
        if (unmoved) GdipDeleteRegion(unmoved);
        if (move) GdipDeleteMatrix(move);
        return;
    }
    GdipTranslateMatrix(move, spec->dx, spec->dy, MatrixOrderPrepend);
    GdipTransformPath(path, move);
    if (keep(builder->port, GdipCreatePathGradientFromPath(path, &brush)) == Ok) {
        GdipSetPathGradientCenterColor(brush, withAlpha(centreAlpha, 0));
        // A brush without boundary points keeps its default surround; the shadow still shows.
        const ARGB rim = withAlpha(rimAlpha, 0);
        INT one = 1;
        GfxGradientSurround(&rim, &one, brush);
        GpRectF bounds{};
        GdipGetPathWorldBounds(path, &bounds, nullptr, nullptr);
        const REAL w = bounds.Width, h = bounds.Height;
        // Sets how far the full centre colour reaches: width 60 and shift 6 give 0.9. A shape
        // narrower than the shift gives 0, and an empty one avoids the division.
        const REAL fx = w > 0 ? (w - std::min(w, spec->dx)) / w : 0;
        const REAL fy = h > 0 ? (h - std::min(h, spec->dy)) / h : 0;
        GdipSetPathGradientFocusScales(brush, fx, fy);
        plat::LogCall("GfxGradientBrushForShape", nullptr,
                      {double(centreAlpha), double(rimAlpha), double(fx), double(fy)});
        // The shadow is drawn only if the old clip could be saved, as it has to be put back
        // afterwards.
        if (GdipCreateRegion(&saved) == Ok && GdipGetClip(g, saved) == Ok) {
            // Keeps the shadow out from under the balloon, where it would show through a
            // translucent fill.
            keep(builder->port, GdipSetClipRegion(g, unmoved, CombineModeExclude));
            keep(builder->port, GdipFillPath(g, brush, path));
            keep(builder->port, GdipSetClipRegion(g, saved, CombineModeReplace));
        }
        if (saved) GdipDeleteRegion(saved);
        GdipDeleteBrush(brush);
    }
    // Moves the path back, because the caller fills and outlines the same path next.
    GdipInvertMatrix(move);
    GdipTransformPath(path, move);
    GdipDeleteMatrix(move);
    GdipDeleteRegion(unmoved);
}

// ---- the balloon

void GfxDrawGradientShape(const Rect16* rect, int type, DrawPort* port, MfsNode* tree,
                          MfsRenderContext* rc, int tailRoom, int tailShown) {
    const float opacity = rc ? rc->opacity : 1.0f;
    // Full opacity gives 256 and is cut to 255; 0.5 gives 128. Without a render context the
    // balloon is opaque.
    const int alpha = std::clamp(int(opacity * 256), 0, 255);
    PathBuilder builder;
    // Must come before graphicsOf, which needs the port in mode 2.
    PathBuilderBegin(port, &builder);
    GpGraphics* g = graphicsOf(port);
    if (g && builder.path) {
        GfxBalloonOutline(rect, type, tailRoom, tailShown, &builder);
        const GfxShadowSpec shadow = {alpha, kShadowDx, kShadowDy};
        // Shadow first, then fill, then outline, so the later ones lie on top.
        GfxGradientBrushForShape(&shadow, &builder);
        GpSolidFill* fill = nullptr;
        if (keep(port, GdipCreateSolidFill(withAlpha(alpha, kBoxRgb), &fill)) == Ok) {
            keep(port, GdipFillPath(g, fill, builder.path));
            GdipDeleteBrush(fill);
        }
        GpPen* pen = nullptr;
        if (keep(port, GdipCreatePen1(withAlpha(alpha, 0), 1, UnitPixel, &pen)) == Ok) {
            keep(port, GdipDrawPath(g, pen, builder.path));
            GdipDeletePen(pen);
        }
    }
    // The port's mode is restored before the text is drawn, whether or not a shape was.
    PathBuilderEnd(&builder);
    if (tree && rc) MfsDraw(rc, tree, nullptr);
}
