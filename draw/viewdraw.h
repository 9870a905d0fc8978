// Drawing the copies of an object (loci and iterated images) by view class: the thinning of
// selected copies and the row routines of the generic rows.
#pragma once

#include "draw/render.h"
#include "geometry/viewclass.h"

// The port's every-n-th counters for a pass over owner's copies: step = the sample count / 16 for a
// sampled curve, else 0; countdown 0; count 1.
void ViewClassThinningBegin(DrawPort* port, GObj* owner);
// Clears the port's every-n-th counters.
void ViewClassThinningEnd(DrawPort* port);

// Circle copies drawn selected, thinned.
void ViewClassDrawCirclesSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                  ViewClassEnumerator enumerate, void* user);
// Arc copies drawn selected, thinned unless they are arc interiors (all drawn).
void ViewClassDrawArcsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                               ViewClassEnumerator enumerate, void* user);

// Whether an owner's point copies are drawn as a connected curve (sampled curves) or as dots.
bool ViewClassOwnerConnected(const GObj* owner);
// The point and locus pass: dots for each defined copy, or for a connected owner polylines of at
// most 400 points, broken at breaks and piece starts, with runs outside the visible area (grown by
// 5 pixels) collapsed to one point; selected, a hollow band in the highlight and background
// colours; copy colours draw one segment per sample in its end sample's colour. A sampled curve
// drawn normally (not selected, not leaving a trace, arrows on) gets its end marks at its first and
// last samples.
void ViewClassPointsCore(DrawPort* port, GObj* owner, ViewClassRecord* view,
                         ViewClassEnumerator enumerate, void* user, bool selected);
void ViewClassDrawPoints(DrawPort* port, GObj* owner, ViewClassRecord* view,
                         ViewClassEnumerator enumerate, void* user);
// Connected owners: the hollow band. Otherwise dots of radius 4.5 in the highlight colour: about
// ten spread over a sampled curve (fewer when its bounds are small), every copy of other owners.
void ViewClassDrawPointsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                 ViewClassEnumerator enumerate, void* user);
// Polygon copies with one brush for the pass (recoloured per copy when the owner colours its
// copies), the hatch anchored at the first copy's first vertex, outlined only when highlighted.
void ViewClassDrawPolygons(DrawPort* port, GObj* owner, ViewClassRecord* view,
                           ViewClassEnumerator enumerate, void* user);
// The selected look: the selection hatch on every copy, anchored at the first copy, no outline.
void ViewClassDrawPolygonsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                   ViewClassEnumerator enumerate, void* user);
// Point, straight and polygon copies at the print scale: drawn from mapped scratch copies ((p +
// origin) * factor, rounded, clamped to +-30000); the owner's samples are never changed.
void ViewClassDrawPointsScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                               ViewClassEnumerator enumerate, void* user);
void ViewClassDrawStraightsScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                  ViewClassEnumerator enumerate, void* user);
void ViewClassDrawPolygonsScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                 ViewClassEnumerator enumerate, void* user);
// The axis test over straight copies: state 0 at the start; horizontal copies keep 0 and 2 as 2,
// vertical ones 0 and 1 as 1, anything else gives 3 and stops. Undefined and zero-length copies
// leave the state alone.
bool ViewClassAxisAlignedTest(void* state, void* copy, int index);
// True when a solid, opaque pen of odd whole width can stand in for pen as a GDI pen (never with
// copy colours); then its colour and width.
bool AreaFillUseGdiPen(GpPen* pen, bool useCopyColours, COLORREF* colour, int* width);
// Straight copies with one pen for the pass; grids of only horizontal or only vertical copies go
// through a GDI pen at whole-pixel coordinates on screen.
void ViewClassDrawStraights(DrawPort* port, GObj* owner, ViewClassRecord* view,
                            ViewClassEnumerator enumerate, void* user);
// The selected look: thinned parallel pairs at the selection offset in the highlight colour.
void ViewClassDrawStraightsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                    ViewClassEnumerator enumerate, void* user);

// The outline of an end mark at p with u the unit direction pointing away from the curve: a
// square of side 2 x endDotRadius of the line style centred on p (kEndMarkSquare), or a dart
// (kEndMarkDart) tip T = p + w u, wing T - b u + (b/2) v, notch T - (b/2) u, wing T - b u - (b/2)
// v, with w the line style's width, b its arrow size and v = (-u.y, u.x). Returns the vertex count
// (0 for kEndMarkNone or an unknown kind).
int LocusEndMarkShape(GeomPoint p, int kind, GeomPoint u, int lineWidth, GeomPoint out[4]);
// Fills the end mark in the colour at the opacity.
void LocusEndMark(DrawPort* port, GeomPoint p, int kind, GeomPoint u, int lineWidth,
                  COLORREF colour, float opacity);
// Draws a sampled curve's samples through its instance row with LocusWalkSamples: mode 0 draw, 1
// draw selected, 2 at the print scale. The curve's class slots call this.
void SampledCurveDrawCopies(DrawPort* port, GObj* curve, int mode);
