// What every renderer shares; see render.h.
#include "draw/render.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "draw/drawport.h"
#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "plat/call_log.h"

namespace {

// The unscaled point styles. They are constant, and StyleTablesSetScale starts from them on each
// call, so two calls do not compound. highlightIndex leads 0 to 1, 1 to 2 and 2 to 3 but 3 back to
// 2, so a highlighted point of the largest style shrinks from radius 6 to 4.
constexpr PointStyle kPointTemplate[kStyleCount] = {
    {.radius = 1.5f,
     .outlineWidth = 0.0f,
     .selectionRingWidth = 1.0f,
     .dotRadius = 1.0f,
     .highlightIndex = 1,
     .markRadius = 16.0f,
     .extra = 2.0f},
    {.radius = 2.0f,
     .outlineWidth = 1.0f,
     .selectionRingWidth = 1.5f,
     .dotRadius = 1.5f,
     .highlightIndex = 2,
     .markRadius = 20.0f,
     .extra = 2.5f},
    {.radius = 4.0f,
     .outlineWidth = 1.25f,
     .selectionRingWidth = 2.0f,
     .dotRadius = 2.25f,
     .highlightIndex = 3,
     .markRadius = 24.0f,
     .extra = 3.0f},
    {.radius = 6.0f,
     .outlineWidth = 1.5f,
     .selectionRingWidth = 3.0f,
     .dotRadius = 3.0f,
     .highlightIndex = 2,
     .markRadius = 30.0f,
     .extra = 4.0f},
};

// The unscaled line styles. At scale 1 only style 0 is thinner than a pixel, so it is the one that
// RenderObjectLineArgb lightens.
constexpr LineStyle kLineTemplate[kStyleCount] = {
    {.width = 0.5f,
     .endDotRadius = 2.0f,
     .arrowSize = 6.0f,
     .selectionOffset = 2,
     .extra = 2.0f,
     .axisAltIndex = 2,
     .markWidth = 0.5f},
    {.width = 1.0f,
     .endDotRadius = 2.0f,
     .arrowSize = 6.5f,
     .selectionOffset = 2,
     .extra = 2.0f,
     .axisAltIndex = 2,
     .markWidth = 1.0f},
    {.width = 3.0f,
     .endDotRadius = 2.5f,
     .arrowSize = 8.0f,
     .selectionOffset = 3,
     .extra = 3.0f,
     .axisAltIndex = 3,
     .markWidth = 3.0f},
    {.width = 5.0f,
     .endDotRadius = 3.5f,
     .arrowSize = 12.0f,
     .selectionOffset = 4,
     .extra = 4.0f,
     .axisAltIndex = 2,
     .markWidth = 5.0f},
};
static_assert(std::size(kPointTemplate) == kStyleCount && std::size(kLineTemplate) == kStyleCount);

constexpr float kTraceInteriorOpacity = 0.75f;
constexpr float kHalfOpacity = 0.5f;
// Added after the tables were scaled, so the widening stays 2 at any print factor.
constexpr float kHighlightWiden = 2.0f;
constexpr int kDashDotted = 0;
constexpr int kDashDashed = 1;
// GfxPenMake has no branch for this value, because a new pen is already solid.
constexpr int kDashSolid = 2;
// GDI+ multiplies these by the pen width: a pen of width 3 gives strokes of 18 and gaps of 12.
constexpr REAL kDashArray[] = {6.0f, 4.0f};
constexpr int kHatchOriginMaxCount = 2;
constexpr BYTE kOpaque = 255;

// The result is used directly as a table subscript, so an index out of range must end on the
// nearest style: -1 becomes 0 and 7 becomes 3.
int clampIndex(int i) {
    return i < 0 ? 0 : i >= kStyleCount ? kStyleCount - 1 : i;
}

bool highlighted(const GObj* obj) {
    return (obj->flags & kGObjFlagHighlighted) != 0;
}

// A COLORREF has red in its low byte, an ARGB word has blue there, so the channels are taken apart
// and put back in the other order: 0x000080FF becomes 0xFFFF8000.
ARGB opaque(COLORREF colour) {
    return ARGB(kOpaque) << 24 | ARGB(GetRValue(colour)) << 16 | ARGB(GetGValue(colour)) << 8 |
           ARGB(GetBValue(colour));
}

GfxGraphics* holderOf(const DrawPort* port) {
    return port && port->graphics ? port->graphics->graphics : nullptr;
}

// A genus below the unions that descends from target.
bool simpleIsA(int genus, int target) {
    // The range test comes first, so for a union GenusIsA is not called and the answer is false.
    return genus < kGenusFirstUnion && GenusIsA(genus, target);
}

// An area for the trace rules: polygons and circle interiors, and the arc interiors (sectors and
// arc segments), which the lattice keeps under the arcs rather than under the interiors.
bool tracedAsInterior(int genus) {
    return simpleIsA(genus, kGenusInterior) || simpleIsA(genus, kGenusArcInterior);
}

}  // namespace

// Copied from constants at start-up, so both tables can be read before StyleTablesSetScale has
// run.
PointStyle PointStyleTable[kStyleCount] = {kPointTemplate[0], kPointTemplate[1], kPointTemplate[2],
                                           kPointTemplate[3]};
LineStyle LineStyleTable[kStyleCount] = {kLineTemplate[0], kLineTemplate[1], kLineTemplate[2],
                                         kLineTemplate[3]};
// The value StyleTablesSetScale finds at factor 1: the arrow size 12 of line style 3 exceeds the
// widest selection ring, 6 + 1.5 + 3 = 10.5. A change to the templates may need a change here.
int StylePenReach = 12;
// Each thread's copy starts at 0, where fading objects are fully opaque, so a new thread has to be
// given the level it should draw with.
thread_local int RenderFadeLevel = 0;

// ---- style tables

void StyleTablesSetScale(double factor) {
    auto scaled = [factor](float v) { return float(double(v) * factor); };
    double reach = 0;
    for (int i = 0; i < kStyleCount; ++i) {
        const PointStyle& p = kPointTemplate[i];
        PointStyleTable[i] = {.radius = scaled(p.radius),
                              .outlineWidth = scaled(p.outlineWidth),
                              .selectionRingWidth = scaled(p.selectionRingWidth),
                              .dotRadius = scaled(p.dotRadius),
                              .highlightIndex = p.highlightIndex,
                              .markRadius = scaled(p.markRadius),
                              .extra = scaled(p.extra)};
        const LineStyle& l = kLineTemplate[i];
        // The offset is rounded half up to whole pixels: at factor 1.5 an offset of 3 gives
        // floor(5.0) = 5 and one of 2 gives floor(3.5) = 3.
        LineStyleTable[i] = {
            .width = scaled(l.width),
            .endDotRadius = scaled(l.endDotRadius),
            .arrowSize = scaled(l.arrowSize),
            .selectionOffset = int32_t(int16_t(std::floor(factor * l.selectionOffset + 0.5))),
            .extra = scaled(l.extra),
            .axisAltIndex = l.axisAltIndex,
            .markWidth = l.markWidth};
        const PointStyle& ps = PointStyleTable[i];
        const LineStyle& ls = LineStyleTable[i];
        // The outline straddles the disc's edge, so half its width counts; the selection ring lies
        // wholly outside the gap, so its full width counts. The entries are already scaled but the
        // gap is not: at factor 2 the largest ring reaches 12 + 1.5 + 6 = 19.5 and the largest
        // arrow 24, so the reach is 24.
        reach = std::max({reach, double(ps.radius) + ps.outlineWidth / 2.0,
                          double(ps.radius) + kPointRingGap + ps.selectionRingWidth,
                          double(ls.endDotRadius), double(ls.arrowSize), ls.width / 2.0});
    }
    // Rounded up, since bounds grown by a smaller whole number would cut off the outermost part of
    // a pixel.
    StylePenReach = int(std::ceil(reach));
}

// The reference points into the live table, so its contents change with the next
// StyleTablesSetScale.
const PointStyle& PointStyleOf(int pointSize) {
    return PointStyleTable[clampIndex(pointSize)];
}

const LineStyle& LineStyleOf(int lineWidth) {
    return LineStyleTable[clampIndex(lineWidth)];
}

int RenderPointStyleHighlight(int pointSize) {
    return clampIndex(PointStyleOf(pointSize).highlightIndex);
}

// ---- opacity and colour

float RenderObjectOpacity(int genus, uint8_t flags) {
    // Fading is tested first and hides the preview and trace factors. Level 5 gives 15 / 20 = 0.75
    // and level 20 makes the object invisible.
    if (flags & kRenderFlagFading) return float(kFadeLevelMax - RenderFadeLevel) / kFadeLevelMax;
    if (flags & kRenderFlagPreview) return kHalfOpacity;
    if (flags & kRenderFlagTrace)
        return tracedAsInterior(genus) ? kTraceInteriorOpacity : kHalfOpacity;
    return 1.0f;
}

float RenderObjectAlpha(const GObj* obj) {
    return RenderObjectOpacity(obj->genus, obj->flags) * obj->opacity;
}

ARGB GfxColorToArgb(COLORREF colour, double fraction) {
    // NaN fails both tests and becomes 0.
    const double f = fraction >= 1.0 ? 1.0 : fraction > 0.0 ? fraction : 0.0;
    // Truncated, not rounded: a fraction of 0.5 gives 127.5 and so the byte 127.
    const ARGB alpha = ARGB(f * 255.0);
    // The mask drops the full alpha that opaque() put in, leaving room for the computed one.
    return (alpha << 24) | (opaque(colour) & 0x00FFFFFF);
}

ARGB RenderObjectFillArgb(const GObj* obj) {
    return GfxColorToArgb(obj->colour, RenderObjectAlpha(obj));
}

ARGB RenderObjectLineArgb(const GObj* obj, const DrawPort* port) {
    const bool hl = highlighted(obj);
    double fraction = hl ? 1.0 : RenderObjectAlpha(obj);
    const float w = RenderObjectLineWidth(obj);
    // Highlighting has already added 2 to the width, so this concerns unhighlighted lines. Style 0
    // at scale 1 has width 0.5, which turns an opaque line's alpha into 127.
    if (w < 1.0f) fraction *= w;
    return GfxColorToArgb(hl ? port->selection : obj->colour, fraction);
}

bool RenderHighlightArgb(const GObj* obj, const DrawPort* port, bool forFrame, ARGB* argb) {
    const bool hl = highlighted(obj);
    // The output is left untouched here, so a caller may read it only after a true result.
    if (!forFrame && !hl) return false;
    const COLORREF colour = hl ? port->selection : port->highlight;
    *argb = GfxColorToArgb(colour, RenderObjectOpacity(obj->genus, obj->flags));
    return true;
}

COLORREF RenderObjectLineColour(const GObj* obj, const DrawPort* port) {
    return highlighted(obj) ? port->selection : obj->colour;
}

float RenderObjectLineWidth(const GObj* obj) {
    const float w = LineStyleOf(obj->lineWidth).width;
    return highlighted(obj) ? w + kHighlightWiden : w;
}

int RenderObjectDash(const GObj* obj) {
    return highlighted(obj) ? kDashSolid : obj->lineDash;
}

int RenderObjectSelectionOffset(const GObj* obj) {
    const int d = LineStyleOf(obj->lineWidth).selectionOffset;
    return highlighted(obj) ? d + 1 : d;
}

ARGB RenderSelectionArgb(const DrawPort* port) {
    return opaque(port->selection);
}

ARGB RenderHighlightColourArgb(const DrawPort* port) {
    return opaque(port->highlight);
}

// ---- pens and brushes

GpPen* GfxPenMake(ARGB argb, float width, int dash) {
    plat::LogCall("GfxPenMake", nullptr, {double(argb), double(width), double(dash)});
    GpPen* pen = nullptr;
    // The width is in world units, so a transform on the graphics also scales the pen.
    if (GdipCreatePen1(argb, width, UnitWorld, &pen) != Ok) return nullptr;
    // The results of the dash calls are not tested; if one fails the caller still gets a pen, with
    // whatever dash look it has by then.
    if (dash == kDashDotted) {
        GdipSetPenDashStyle(pen, DashStyleDot);
        GdipSetPenDashCap197819(pen, DashCapRound);
    } else if (dash == kDashDashed) {
        GdipSetPenDashArray(pen, kDashArray, int(std::size(kDashArray)));
    }
    return pen;
}

GpPen* RenderMakeObjectPen(const DrawPort* port, const GObj* obj) {
    return GfxPenMake(RenderObjectLineArgb(obj, port), RenderObjectLineWidth(obj),
                      RenderObjectDash(obj));
}

GpPen* RenderBorderPen(const GObj* obj) {
    // The border takes the fill's colour and alpha, so it fades with the area and keeps its colour
    // and width when the object is highlighted.
    GpPen* pen =
        GfxPenMake(RenderObjectFillArgb(obj), LineStyleOf(obj->lineWidth).width, kDashSolid);
    if (pen) GdipSetPenLineJoin(pen, LineJoinBevel);
    return pen;
}

GpPen* RenderHighlightPen(const DrawPort* port) {
    GpPen* pen = GfxPenMake(RenderSelectionArgb(port), kRenderHighlightPenWidth, kDashSolid);
    if (pen) GdipSetPenLineJoin(pen, LineJoinBevel);
    return pen;
}

GpPen* RenderHighlightThinPen(const DrawPort* port) {
    return GfxPenMake(RenderHighlightColourArgb(port), kRenderSelectionPenWidth, kDashSolid);
}

GpSolidFill* AreaGObjBrush(const GObj* obj) {
    GpSolidFill* brush = nullptr;
    return GdipCreateSolidFill(RenderObjectFillArgb(obj), &brush) == Ok ? brush : nullptr;
}

GpHatch* AreaGObjSelectionBrush(const DrawPort* port) {
    GpHatch* brush = nullptr;
    const ARGB transparentWhite = 0x00FFFFFF;
    return GdipCreateHatchBrush(HatchStyleDiagonalCross, RenderHighlightColourArgb(port),
                                transparentWhite, &brush) == Ok
               ? brush
               : nullptr;
}

// ---- the render guard

void DrawPortEnterGdiPlus(RenderGuard* guard, DrawPort* port, const GObj* obj) {
    guard->port = port;
    guard->previousMode = port->mode;
    // The mode must change before RenderGraphics is called below, because that returns null in any
    // mode but 2.
    if (port->mode != 2) DrawPortSetMode(2, port);
    guard->lineWidth = obj->lineWidth;
    guard->pointSize =
        highlighted(obj) ? RenderPointStyleHighlight(obj->pointSize) : obj->pointSize;
    // Cleared before the early returns, so that DrawPortLeaveGdiPlus can be called whichever way
    // this function ends.
    guard->stateSaved = false;
    guard->savedState = 0;
    GpGraphics* g = RenderGraphics(guard);
    if (!g) return;
    const bool trace = (obj->flags & kRenderFlagTrace) != 0;
    // Other objects change no graphics settings and skip the cost of a save and restore.
    if (!trace && !simpleIsA(obj->genus, kGenusTransformedPicture)) return;
    // The save comes before the settings change, and without a token the settings stay as they
    // are, since nothing could undo them.
    if (RenderKeep(guard, GdipSaveGraphics(g, &guard->savedState)) != Ok) return;
    guard->stateSaved = true;
    if (trace && tracedAsInterior(obj->genus))
        RenderKeep(guard, GdipSetCompositingMode(g, CompositingModeSourceCopy));
    RenderKeep(guard, GdipSetSmoothingMode(g, SmoothingModeNone));
}

void DrawPortLeaveGdiPlus(RenderGuard* guard) {
    if (guard->stateSaved) {
        // Restoring comes before the mode change: once the port has left mode 2, RenderGraphics
        // may return null and the saved state could not be put back.
        if (GpGraphics* g = RenderGraphics(guard))
            RenderKeep(guard, GdipRestoreGraphics(g, guard->savedState));
        guard->stateSaved = false;
    }
    guard->previousMode = DrawPortSetMode(guard->previousMode, guard->port);
}

GpGraphics* RenderGraphics(const RenderGuard* guard) {
    const GfxGraphics* holder = holderOf(guard->port);
    return holder && guard->port->mode == 2 ? holder->native : nullptr;
}

GpStatus RenderKeep(const RenderGuard* guard, GpStatus status) {
    return GfxKeepStatus(holderOf(guard->port), status);
}

void RenderHatchOrigin(const RenderGuard* guard, GeomPoint anchor) {
    const DrawPort* port = guard->port;
    // Only the first drawn copies of a thinned object get their own hatch origin; later ones share
    // the last one set.
    if (port->everyNth.count > kHatchOriginMaxCount) return;
    GpGraphics* g = RenderGraphics(guard);
    if (!g) return;
    // trunc, as an integer conversion does; far-off anchors are limited first.
    auto whole = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    RenderKeep(guard, GdipSetRenderingOrigin(g, whole(anchor.x) - port->scrollOrigin.x,
                                             whole(anchor.y) - port->scrollOrigin.y));
}

// ---- thinning

bool RenderThinningDraw(DrawPort* port) {
    // With step 2 the first call draws and sets the countdown to 2, the next two calls lower it to
    // 1 and 0 and skip, and the fourth draws again. count rises only for drawn copies, and not at
    // all while step is 0.
    auto& n = port->everyNth;
    if (n.step == 0) return true;
    if (n.countdown != 0) {
        --n.countdown;
        return false;
    }
    ++n.count;
    n.countdown = n.step;
    return true;
}

void DrawPortStepCounter(DrawPort* port) {
    RenderThinningDraw(port);
}
