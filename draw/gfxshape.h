// Shape utilities of the renderers: clipping to the port's clip rectangle, clipped lines and their
// parallel copies, lines with open arrow heads, arcs, pies and chords given in radians, rounded
// rectangles, polygons and polylines from doubles or 16-bit pairs through one point vector per
// drawing thread, and pictures loaded from PNG resources.
//
// Every drawing operation draws on the current GDI+ graphics of a port in mode 2 (given directly
// or through a render guard) with a pen or brush the caller made and still owns; on a port
// without one it draws nothing. GDI+ statuses go into the port's graphics holder. Rectangles are
// the port's integer clipRect, containment inclusive on all four sides. User-interface thread only.
#pragma once

#include <cstdint>

#include "draw/render.h"
#include "geometry/geom.h"
#include "kernel/rect16.h"
#include "plat/gdiplus.h"

struct DrawPort;
struct IStream;

// ---- clipping

// left <= x <= right and top <= y <= bottom.
bool GfxPointInRect(const RECT* rect, GeomPoint point);
// Clips the segment a-b to the rectangle in place (Liang-Barsky); false, with a and b unchanged,
// when nothing of it is inside. A segment of a single point inside the rectangle stays.
bool GfxClipSegment(const RECT* rect, GeomPoint* a, GeomPoint* b);
// Clips copies of a and b and gives them as floats; false when nothing is inside.
bool GfxClipToFloat(GeomPoint a, GeomPoint b, const RECT* rect, GpPointF* fa, GpPointF* fb);

// ---- lines

// Clips a-b to the port's clipRect and draws one line when anything is left.
void GfxDrawLineAt(const RenderGuard* guard, GeomPoint a, GeomPoint b, GpPen* pen);
// The same on a port, the ends given the other way round.
void GfxDrawSegment(GeomPoint b, GeomPoint a, DrawPort* port, GpPen* pen);
// Clips a-b, then draws its two copies shifted by d and by -d along the unit normal (-uy, ux) of
// the clipped direction u = (a - b) / |a - b|; the segment itself is not drawn. A segment outside
// the rectangle, or one clipped to a single point (it has no direction), draws nothing.
void GfxDrawParallelPair(const RenderGuard* guard, GeomPoint a, GeomPoint b, double d, GpPen* pen);
struct GfxParallelPairArgs {
    DrawPort* port;
    GpPen* pen;
    double d;
};
void GfxDrawParallelPairAt(const GfxParallelPairArgs* args, GeomPoint a, GeomPoint b);
// One path of the line a-b and, as separate open figures, a V-shaped head at a and/or at b whose
// legs of the given length stand at 30 degrees to the line, pointing away from the other end.
// Coinciding ends have no direction: then only the zero-length line is drawn, with no heads.
void GfxDrawArrow(GeomPoint b, GeomPoint a, const RenderGuard* guard, bool headAtA, bool headAtB,
                  double length, GpPen* pen);
// Adds that arrow's figures to a path: the line from b to a, then each head from one leg's end
// through the tip to the other's.
void GfxArrowPath(GeomPoint b, GeomPoint a, bool headAtA, bool headAtB, double length,
                  GpPath* path);
// GfxDrawSegment of a line given as four floats.
void GfxDrawSegmentF(GpPen* pen, DrawPort* port, float x1, float y1, float x2, float y2);

// ---- arcs, pies and chords
// The circle is given by its bounding box corners {left, top} and {right, bottom}; angles are
// radians from +x towards +y (clockwise on the screen). The start becomes degrees, the sweep is
// end - start in degrees, plus 360 when negative.

// The GDI+ start and sweep of an angle pair, in degrees.
void GfxArcDegrees(double start, double end, REAL* startDeg, REAL* sweepDeg);
void GfxDrawArc(const RenderGuard* guard, GpPen* pen, const GeomPoint corners[2], double start,
                double end);
void GfxDrawPie(const RenderGuard* guard, GpPen* pen, const GeomPoint corners[2], double start,
                double end);
void GfxFillPie(const RenderGuard* guard, GpBrush* brush, const GeomPoint corners[2], double start,
                double end);
// A path with the arc closed by its chord, drawn or filled, then deleted.
void GfxDrawChord(const RenderGuard* guard, GpPen* pen, const GeomPoint corners[2], double start,
                  double end);
void GfxFillChord(const RenderGuard* guard, GpBrush* brush, const GeomPoint corners[2],
                  double start, double end);

// ---- rectangles

// Adds to path four corner arcs, each inscribed in a c x c square (corner radius c / 2), and
// closes the figure: at (x, y) from 180 degrees, at (x + w - c, y) from 270, at
// (x + w - c, y + h - c) from 0, at (x, y + h - c) from 90, each sweeping 90 degrees.
void GfxRoundRectPath(const GpRectF* rect, GpPath* path, REAL c);
// With c 0, or a width or height not above 2c: a plain rectangle, filled with the brush when
// there is one, then framed with the pen. Otherwise the rounded path, filled when a brush is
// given and drawn with the pen. A null pen frames nothing.
void GfxFillFrameRoundRect(DrawPort* port, int left, int top, int right, int bottom, REAL c,
                           GpPen* pen, GpBrush* brush);

// ---- polygons and polylines (through the calling thread's point vector)

// Fill the calling thread's vector with n points; false (the vector unchanged) when memory runs
// out or n is negative. The vector only grows and is freed when its thread ends.
bool GfxPointsToVectorD(const GeomPoint* points, int n);
bool GfxPointsToVector(const Point16* points, int n);
// The calling thread's vector's points, valid until its next fill.
const GpPointF* GfxSharedPoints();
void GfxDrawPolygonPoints(DrawPort* port, const GeomPoint* points, int n, GpPen* pen);
void GfxDrawPolygonF(DrawPort* port, const Point16* points, int n, GpPen* pen);
// Fills with fill mode alternate.
void GfxFillPolygonD(DrawPort* port, const GeomPoint* points, int n, GpBrush* brush);
void GfxFillPolygon(DrawPort* port, const Point16* points, int n, GpBrush* brush);
void GfxFillQuad(DrawPort* port, const GeomPoint points[4], GpBrush* brush);
void GfxDrawPolyline(DrawPort* port, const GeomPoint* points, int n, GpPen* pen);

// ---- pictures from resources

// A GDI+ image with the stream it was loaded from.
struct ResourceImage {
    GpImage* image;   // owned
    IStream* stream;  // owned reference
};

// The PNG in the RCDATA resource of that name as an image: its bytes are copied into movable
// global memory, a stream is made over it (the memory goes with the stream) and the image is
// loaded from the stream. Null when the resource is missing or empty, memory cannot be had or the
// image cannot be loaded; nothing made on the way is left behind.
ResourceImage* ResourceImageLoad(const char16_t* name);
// Disposes of the image and releases the stream. Null is ignored.
void ResourceImageFree(ResourceImage* image);
