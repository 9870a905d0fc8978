// The renderers of the geometric classes: points (1), straight objects (2; axes borrow the
// selection look), circles (3), polygon interiors (4), circle interiors (5), arcs (12), sector and
// arc-segment interiors (13) and segment marks (19), each a draw and a draw-selected slot.
//
// They read the class data the geometry computed and never compute geometry; lines are only
// clipped to the port's clipRect, so GDI+ never receives coordinates far outside the drawn area.
// Each opens a render guard and closes it, makes its pens and brushes once and frees them, and
// leaves the port in the mode it found. Nothing is reported: a pen, brush or path that cannot be
// made leaves its part of the object undrawn for this pass. User-interface thread only.
#pragma once

#include "draw/render.h"
#include "geometry/geom.h"
#include "geometry/slots.h"

void RenderPoint(DrawPort* port, GObj* obj);
void RenderPointSelected(DrawPort* port, GObj* obj);
void RenderStraight(DrawPort* port, GObj* obj);
void RenderStraightSelected(DrawPort* port, GObj* obj);
void RenderCircle(DrawPort* port, GObj* obj);
void RenderCircleSelected(DrawPort* port, GObj* obj);
void RenderPolygonInterior(DrawPort* port, GObj* obj);
void RenderPolygonInteriorSelected(DrawPort* port, GObj* obj);
void RenderCircleInterior(DrawPort* port, GObj* obj);
void RenderCircleInteriorSelected(DrawPort* port, GObj* obj);
void RenderArc(DrawPort* port, GObj* obj);
void RenderArcSelected(DrawPort* port, GObj* obj);
void RenderArcInterior(DrawPort* port, GObj* obj);
void RenderArcInteriorSelected(DrawPort* port, GObj* obj);
void RenderSegmentMark(DrawPort* port, GObj* obj);
void RenderSegmentMarkSelected(DrawPort* port, GObj* obj);

// The two ends to draw of a straight object (or axis), by its shape genus: a line's ends are
// where it leaves the clip rectangle each way; a ray's are that exit beyond its second point and
// its first point; a segment's are its second and first points. An exit that misses the
// rectangle falls back to the nearer defining point.
void RenderStraightEnds(GObj* obj, const DrawPort* port, GeomPoint ends[2]);
// The point where the line through a, followed from a in the direction of b, leaves the
// rectangle; horizontal and vertical directions end at the edge they point to, oblique ones
// follow the slope (dy / dx). Returns false when a equals b (no point); otherwise true with
// *inside telling whether the point lies on the rectangle, bounds included.
bool RenderRayExit(GeomPoint a, GeomPoint b, double slope, const RECT* rect, GeomPoint* out,
                   bool* inside);
// Strokes an arc at radius + offset (only when that is positive); a collinear arc strokes its
// segment (offset 0) or the two lines at +-offset beside it.
void RenderArcStroke(double offset, const RenderGuard* guard, GObj* obj, GpPen* pen);
// A sector (genus 26) as a pie of the arc's circle, any other arc interior as a chord, filled
// with the brush when given, else outlined with the pen.
void RenderArcInteriorShape(GObj* obj, GpBrush* brush, GpPen* pen, const RenderGuard* guard);
