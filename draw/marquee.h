// Marquees, the circle-arc helpers and the rings of angle marks.
//
// Every routine draws in the mode it needs (GDI+ for the translucent shapes, GDI for the grip) and
// leaves the port in the mode it found.
#pragma once

#include <cstdint>

#include "geometry/geom.h"
#include "plat/gdiplus.h"
#include "plat/win_types.h"

struct DrawPort;

// ---- marquees

// The rectangle's outline with a 1.5-pixel dotted pen of frameColour (opaque, round dash caps),
// then its fill in fillColour at alpha 216.
void MarqueeDraw(COLORREF frameColour, const RECT* rect, DrawPort* port, COLORREF fillColour);
// MarqueeDraw in the port's contrast over its background; with grip, a 5 x 5 square in contrast
// at the bottom-right corner (right - 5, bottom - 5, right, bottom), drawn with GDI. The frame of
// a text box being dragged out.
void MarqueeDrawWithGrip(const RECT* rect, DrawPort* port, int grip);
// The selection marquee: the rectangle moved half a pixel up and left, filled with the port's
// contrast at alpha 25 and framed with a 1-pixel pen of its highlight at alpha 127.
void GfxTranslucentRect(const RECT* rect, DrawPort* port);

// ---- circles given by centre and radius (radians, clockwise on the screen)

void GfxDrawCircleArc(GpPen* pen, double radius, double start, double end, GeomPoint centre,
                      DrawPort* port);
void GfxDrawCirclePie(GpPen* pen, double radius, double start, double end, GeomPoint centre,
                      DrawPort* port);
void GfxFillCirclePie(GpBrush* brush, double radius, double start, double end, GeomPoint centre,
                      DrawPort* port);

// ---- angle-mark rings

// One ring of an angle mark from start to end (radians, the positive sense) about centre. colour
// points at the ring's colour, or is null for a preview (the port's highlight and contrast).
// flags are the object's display flags: fading (0x08, by RenderFadeLevel), preview (0x04), trace
// (0x80) lighten it, 0x01 draws the line in the selection colour one pixel wider. The interior is
// filled at interiorOpacity (scaled by the fading); direction 1 or -1 puts an arrow head at the end
// or the start, unless the arc is shorter than the angle 10 pixels subtend.
void RenderAngleMarkArc(DrawPort* port, const COLORREF* colour, uint8_t flags,
                        double interiorOpacity, double width, GeomPoint centre, double radius,
                        double start, double end, int direction);
// The square of a right angle with the same rules: corners V, P1, P2, P3; the interior is their
// polygon and the line the polyline P1, P2, P3. Direction -1 shortens the first side to three
// quarters at P1's end with the head in the gap pointing at P1; 1 puts the head at P3 along
// P2 -> P3.
void RenderAngleMarkSquare(DrawPort* port, const COLORREF* colour, uint8_t flags,
                           double interiorOpacity, double width, const GeomPoint corners[4],
                           int direction);
