// The renderers of texts, buttons, coordinate systems, axes and tables: the draw and
// draw-selected slots of classes 0, 7, 8, 9, 10, 11 and 17. They set the scene (colours, opacity,
// frames, the button face) and hand the content to its owners: the caption box and labels to the
// text code, grids, axes and tables to the calculation code, each reached through the callee
// record below so that tests can record the calls.
//
// Everything a renderer changes (the fade level, the selected-drawing bit, a table's colour, the
// current-port pen, a label style's colour, the port's mode) is put back as found on every path,
// and every GDI pen and brush it makes is deleted. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "geometry/slots.h"
#include "kernel/rect16.h"
#include "plat/win_types.h"

// The owners' drawing functions the renderers call.
struct RenderTextCallees {
    void (*CaptionDrawBox)(GObj* obj, DrawPort* port, float opacity, const Rect16* clip);
    void (*LabelDraw)(GObj* obj, DrawPort* port, int x, int y, int relayout, float opacity);
    void (*GridDrawRect)(const Rect16* repaint, const double spacing[2], int lines, int dots,
                         int styleIndex, int highlighted, double originX, double originY,
                         DrawPort* port, const Rect16* range);
    void (*GridDrawPolar)(const Rect16* range, DrawPort* port, const double spacing[2], int lines,
                          int dots, int styleIndex, int highlighted, double originX, double originY,
                          const Rect16* repaint);
    void (*AxisDrawTicks)(DrawPort* port, GObj* axis, double labelScale);
    void (*TableDraw)(GObj* obj, DrawPort* port, const Rect16* clip, float opacity);
};

// The record pointing at the owners' functions.
const RenderTextCallees* RenderTextCalleesDefault();
// Installs a record (null: the default) and returns the previous one.
const RenderTextCallees* RenderTextCalleesInstall(const RenderTextCallees* callees);

void RenderText(DrawPort* port, GObj* obj);
void RenderTextBody(DrawPort* port, GObj* obj);
void RenderTextSelected(DrawPort* port, GObj* obj);
void RenderCoordSystem(DrawPort* port, GObj* obj);
void RenderCoordSystemSelected(DrawPort* port, GObj* obj);
// The body of both coordinate-system slots.
void RenderCoordGrid(DrawPort* port, GObj* obj, int selected);
// The grid lines of the visible rectangle at the system's spacing, each side
// floor((v - origin) / spacing + 0.5) clamped to +-30000, y negated, ordered low to high. False
// when the system is undefined or a spacing or origin is not finite (spacing also positive).
bool RenderGridRange(const DrawPort* port, GObj* obj, Rect16* range);
void RenderAxes(DrawPort* port, GObj* obj);
void RenderButton(DrawPort* port, GObj* obj);
void RenderButtonSelected(DrawPort* port, GObj* obj);
// The common body of both button slots.
void RenderButtonFace(DrawPort* port, GObj* obj);
// A fade level L above 0 moves each byte c of the colour to (L b + (20 - L) c) / 20, b the same
// byte of the port's background (integer division).
void RenderTextColorBlend(const DrawPort* port, COLORREF* colour);
void RenderTable(DrawPort* port, GObj* obj);
void RenderTableSelected(DrawPort* port, GObj* obj);
struct PaintPlan;

// The slot RenderPaintPrepare prepares for.
inline constexpr int kRenderDrawSlot = 0;      // the draw slot (the pass's object entries)
inline constexpr int kRenderSelectedSlot = 1;  // the selected-drawing slot (the marks)

// Does on port the lazy layout that drawing the object through slot would do: a text's, measure's
// or calculation's markup, a button's caption, a table's cells, a picture's pixels, an iterated
// image's pending flag and view record; and grows ink by where that markup may draw. An axis's
// draw slot, given plan, gets an AxisPaintPlan there (its tick labels laid out into copies of its
// templates), which the draw slot reads from the port's drawPlan. True when the drawing then only
// reads, so that several paint bands may draw it at once; false for what still writes as it goes
// (an axis without plan, iterated images and loci drawn through their traced object, pictures
// resampled at another size or angle, a tree still waiting for layout), and then *plan is null.
bool RenderPaintPrepare(DrawPort* port, GObj* obj, Rect16* ink, int slot,
                        std::unique_ptr<PaintPlan>* plan);
