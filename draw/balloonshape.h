// The shape of information balloons: the geometry of the box, body and text around an anchor,
// and the drawing of a balloon (a soft path-gradient shadow, a lavender rounded box with its tail,
// a thin outline, then the text). Types 0 to 3 put the box above right, above left, below right
// and below left of the anchor. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"
#include "plat/gdiplus.h"

struct DrawPort;
struct MfsNode;
struct MfsRenderContext;

// The box around the text of a balloon of type with the text's size, relative to the anchor at
// (0, 0): the whole rectangle (shadow room included), the text origin and the text rectangle.
// With tail room the box is 10 pixels taller and at least 38 wide. 1, or 0 for a type above 3.
int GfxGradientShapeGeometry(int type, int textWidth, int textHeight, int tailRoom, Rect16* rect,
                             Point16* textOrigin, Rect16* textRect);

// A path being built from a current point: lines and single-control-point curves go from it and
// move it to their end.
struct PathBuilder {
    DrawPort* port;  // the port switched to GDI+ for the path's life
    int32_t mode;    // the port's mode before
    GpPath* path;    // owned; null when it could not be made
    float x, y;      // the current point
};

// Switches the port to mode 2 and starts an empty path at (0, 0). path stays null when it cannot
// be made (the later calls then add nothing).
void PathBuilderBegin(DrawPort* port, PathBuilder* builder);
void PathBuilderLineTo(PathBuilder* builder, float x, float y);
// A Bézier from the current point with both control points at (cx, cy).
void PathBuilderCurveTo(PathBuilder* builder, float cx, float cy, float x, float y);
// Deletes the path and puts the port back into its previous mode.
void PathBuilderEnd(PathBuilder* builder);

// Adds the balloon's outline to the builder's path: the rounded body within rect (6 pixels right
// and 4 below left for the shadow; the tail room taken off the side that faces the anchor), with
// the tail to its tip when tailShown, closed.
void GfxBalloonOutline(const Rect16* rect, int type, int tailRoom, int tailShown,
                       PathBuilder* builder);

// Sets the path-gradient brush's surround colours (count of them): Ok; InvalidParameter for a bad
// argument or a count above the brush's boundary points; OutOfMemory when memory runs out.
GpStatus GfxGradientSurround(const ARGB* colours, INT* count, GpPathGradient* brush);

// Draws the shadow of the builder's path moved by (dx, dy) at alpha, never under the path itself:
// dense inside and fading over a band of dx at the sides and dy at top and bottom. The graphics'
// clip is as before afterwards, and the path where it was.
struct GfxShadowSpec {
    int alpha;  // the balloon's alpha, 0 ... 255
    float dx, dy;
};
void GfxGradientBrushForShape(const GfxShadowSpec* spec, PathBuilder* builder);

// Draws a balloon with rect in port pixels: shadow, box RGB (237, 237, 249) and a black 1-pixel
// outline at the alpha of rc's opacity, then the tree with rc (its origin set by the caller).
// A null tree draws the shape alone.
void GfxDrawGradientShape(const Rect16* rect, int type, DrawPort* port, MfsNode* tree,
                          MfsRenderContext* rc, int tailRoom, int tailShown);
