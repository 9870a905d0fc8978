// What every renderer shares: the point and line style tables and the pen reach they give, the
// opacity and colours of an object from its style and display flags, the pen maker with its
// three dash styles, the object, border and highlight pens, the area fill and selection hatch,
// the render guard that every GDI+ renderer opens and closes, the thinning counter of multi-copy
// objects and the global fade level.
//
// A renderer is a plain function (port, object) with no result. It leaves the port in the mode it
// found and releases every pen, brush, path and saved graphics state it made. Colours handed to
// GDI+ are ARGB words built from a COLORREF (0x00BBGGRR); an alpha fraction f becomes the byte
// trunc(f * 255). User-interface thread only.
#pragma once

#include <cstdint>

#include "geometry/geom.h"
#include "plat/gdiplus.h"
#include "plat/win_types.h"

struct DrawPort;
struct GObj;

// ---- style tables

// One point style, indexed by an object's pointSize (0 ... 3).
struct PointStyle {
    float radius;              // disc radius, pixels
    float outlineWidth;        // contrast ring width; 0 none
    float selectionRingWidth;  // pen width of the selection ring
    float dotRadius;           // dots standing for copies in loci and iterations
    int32_t highlightIndex;    // the style a highlighted point is drawn with
    float markRadius;          // base radius of angle marks
    float extra;               // ring addend of angle marks
};

// One line style, indexed by an object's lineWidth (0 ... 3).
struct LineStyle {
    float width;              // pen width, pixels
    float endDotRadius;       // end marks of sampled curves
    float arrowSize;          // arrow heads of printed lines and rays
    int32_t selectionOffset;  // distance of the selection look's parallel strokes, pixels
    float extra;              // rescaled, read by nobody
    int32_t axisAltIndex;     // line style of an axis's secondary strokes; never rescaled
    float markWidth;          // read by angle marks; never rescaled
};

inline constexpr int kStyleCount = 4;

// The tables the renderers read: the templates times the scale of the last StyleTablesSetScale
// (scale 1 until the first call).
extern PointStyle PointStyleTable[kStyleCount];
extern LineStyle LineStyleTable[kStyleCount];
// The largest half-extent of any style in the tables, rounded up: the pen reach by which object
// bounds grow (12 at scale 1). A point's reach takes in its selection ring.
extern int StylePenReach;
// The gap between a point's disc and its selection ring, in pixels at any scale.
inline constexpr double kPointRingGap = 1.5;

// Fills both tables from their templates at the factor: every float field is multiplied (the last
// two line fields are copied), selectionOffset becomes floor(factor * v + 0.5), the indices are
// copied; then StylePenReach. Called with 1 at start-up and when printing ends, with the print
// factor when printing begins.
void StyleTablesSetScale(double factor);
// The style entry of an object's index, the index clamped to 0 ... 3.
const PointStyle& PointStyleOf(int pointSize);
const LineStyle& LineStyleOf(int lineWidth);
// The style a highlighted point of the style is drawn with (3 maps to 2).
int RenderPointStyleHighlight(int pointSize);

// ---- display flags and the fade level

inline constexpr uint8_t kRenderFlagPreview = 0x04;  // a live preview or an unfinished script step
inline constexpr uint8_t kRenderFlagFading = 0x08;   // fades under an animation
inline constexpr uint8_t kRenderFlagSelectedDrawing = 0x40;  // text and button selection looks
inline constexpr uint8_t kRenderFlagTrace = 0x80;  // drawn into a trace layer, all others clear

inline constexpr int kFadeLevelMax = 20;
// 0 ... 20: the opacity step of fading objects. Whoever changes it puts the old value back. Per
// thread: a paint band starts with the value of the thread that paints the view.
extern thread_local int RenderFadeLevel;

// ---- opacity and colour

// The opacity factor of the display flags, tested in this order: fading (20 - fade level) / 20;
// preview 0.5; trace 0.5 for genera 77 and above, 0.75 for interiors (is-a 9) and arc interiors
// (is-a 25: sectors, arc segments), 0.5 otherwise; else 1.
float RenderObjectOpacity(int genus, uint8_t flags);
// RenderObjectOpacity times the object's own opacity.
float RenderObjectAlpha(const GObj* obj);
// The ARGB word of a COLORREF and an alpha fraction (clamped to 0 ... 1).
ARGB GfxColorToArgb(COLORREF colour, double fraction);
// The object's colour at RenderObjectAlpha; highlighting does not change it.
ARGB RenderObjectFillArgb(const GObj* obj);
// Highlighted: the port's selection colour at alpha 1; otherwise the object's colour at
// RenderObjectAlpha. Then, with w the effective line width, a w below 1 multiplies the alpha
// fraction by w, so that a thin line shows as lighter rather than as a thin sliver.
ARGB RenderObjectLineArgb(const GObj* obj, const DrawPort* port);
// With forFrame: selection when highlighted, else the port's highlight colour; without it only a
// highlighted object has one (selection), else false. Alpha from RenderObjectOpacity alone.
bool RenderHighlightArgb(const GObj* obj, const DrawPort* port, bool forFrame, ARGB* argb);
// The object's line colour: selection when highlighted, else its colour.
COLORREF RenderObjectLineColour(const GObj* obj, const DrawPort* port);
// The line style width of lineWidth, plus 2 when highlighted.
float RenderObjectLineWidth(const GObj* obj);
// 2 (solid) when highlighted, else lineDash.
int RenderObjectDash(const GObj* obj);
// The selection offset of lineWidth, plus 1 when highlighted.
int RenderObjectSelectionOffset(const GObj* obj);
// The port's selection and highlight colours at alpha 255.
ARGB RenderSelectionArgb(const DrawPort* port);
ARGB RenderHighlightColourArgb(const DrawPort* port);

// ---- pens and brushes (each owned by the caller: GdipDeletePen, GdipDeleteBrush)

inline constexpr float kRenderSelectionPenWidth = 1.0f;  // parallel selection lines
inline constexpr float kRenderHighlightPenWidth = 3.0f;  // outline of highlighted areas

// A pen in world units: dash 0 dotted with round dash caps, 1 dashes {6, 4} (in pen widths), any
// other value solid. Null when GDI+ cannot make it.
GpPen* GfxPenMake(ARGB argb, float width, int dash);
// GfxPenMake of RenderObjectLineArgb, RenderObjectLineWidth and RenderObjectDash.
GpPen* RenderMakeObjectPen(const DrawPort* port, const GObj* obj);
// The polygon border: RenderObjectFillArgb, the line style width (never widened), bevelled joins.
GpPen* RenderBorderPen(const GObj* obj);
// The outline of highlighted areas: selection at alpha 255, 3 pixels, bevelled joins.
GpPen* RenderHighlightPen(const DrawPort* port);
// A solid pen of width 1 in the port's highlight colour at alpha 255.
GpPen* RenderHighlightThinPen(const DrawPort* port);
// The fill of an area: a solid brush of RenderObjectFillArgb.
GpSolidFill* AreaGObjBrush(const GObj* obj);
// The hatch of selected areas: diagonal cross in the port's highlight colour at alpha 255 over
// transparent white.
GpHatch* AreaGObjSelectionBrush(const DrawPort* port);

// ---- the render guard

// Opened by every GDI+ renderer before it draws and closed before it returns.
struct RenderGuard {
    DrawPort* port;    // the port drawn on
    int previousMode;  // the mode found; after the leave, the mode it left
    int lineWidth;     // the object's lineWidth
    int pointSize;     // the object's pointSize, or its highlight style when highlighted
    bool stateSaved;   // savedState holds a GdipSaveGraphics token to restore
    UINT savedState;   // the token
};

// Puts the port in GDI+ mode (giving a taken context back), copies the object's style indices
// (the point style replaced by its highlight style when highlighted) and, for a trace, saves the
// graphics state and draws without smoothing, interiors and arc interiors with source-copy
// compositing so that a translucent area replaces the trace pixels under it; a transformed
// picture (is-a 72, below 77) also saves the state and draws without smoothing.
void DrawPortEnterGdiPlus(RenderGuard* guard, DrawPort* port, const GObj* obj);
// Restores the saved graphics state, then the mode found; the mode it left goes into the guard.
void DrawPortLeaveGdiPlus(RenderGuard* guard);
// The native graphics the guard's port draws on, or null (the port has none).
GpGraphics* RenderGraphics(const RenderGuard* guard);
// Keeps a failing status in the guard's graphics holder and returns it.
GpStatus RenderKeep(const RenderGuard* guard, GpStatus status);
// While the port's everyNth count is 2 or less, moves the rendering origin to the anchor less
// the port's scroll origin (whole pixels), so that an area's hatch moves with the area.
void RenderHatchOrigin(const RenderGuard* guard, GeomPoint anchor);

// ---- thinning

// One step of the port's everyNth counters: step 0 draws every copy; otherwise a countdown above
// 0 is decremented and the copy skipped, and at 0 the count goes up, the countdown restarts at
// step and the copy is drawn. With step s the first copy and then every (s + 1)-th is drawn.
bool RenderThinningDraw(DrawPort* port);
// The same step for a copy that is not drawn because it lies outside the repainted area, so the
// pattern does not depend on what is repainted.
void DrawPortStepCounter(DrawPort* port);
