// Points (object class 1): the computes of the point constructions, the point class methods,
// setting a point's value when it is dragged or read, re-projection of points that keep their
// position as a parameter, grid snapping and the other-end search of the tools.
//
// A point's bounds are the single screen pixel of its position (rounded, clamped to +-30000).
// A compute whose position is not finite leaves the point undefined, never with a screen value
// derived from it. Points whose construction keeps the position as a parameter (flag bit 2:
// rows 15, 60, 61, 63, 65) hold it in their values list: a curve parameter block for row 15, the
// unit length (one double) for the unit points.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a point.
struct PointObject {
    GObj obj;  // the common header
    double x;  // position, sketch pixels
    double y;
};

// The position of a point object.
GeomPoint PointObjPosition(GObj* obj);
// Rebuilds the bounds from the position.
void PointObjUpdateBounds(GObj* obj);
// Stores a position: undefined when it is not finite, else defined with its bounds rebuilt.
void PointObjPlace(GObj* obj, GeomPoint p);

// --- Computes ---

void PointObjComputeMidpoint(GObj* obj, const ObjRef* parents);      // row 1
void PointObjComputeTerminal(GObj* obj, const ObjRef* parents);      // row 19
void PointObjComputeOnObject(GObj* obj, const ObjRef* parents);      // row 15
void PointObjComputePlottedValue(GObj* obj, const ObjRef* parents);  // rows 110, 111
void PointObjComputePlotted(GObj* obj, const ObjRef* parents);       // rows 77 ... 84
void PointObjComputeUnitPoint(GObj* obj, const ObjRef* parents);     // rows 60, 61
void PointObjComputeUnitPointAlt(GObj* obj, const ObjRef* parents);  // rows 62 ... 65

// --- Class methods ---

// Draws a defined point at its print-scaled position and puts the position back; an undefined
// point draws nothing and stays undefined.
void PointObjDrawScaled(DrawPort* port, GObj* obj);
// Hit when the squared distance from the exact position is at most g^2, g = outline width / 2 +
// radius + pick tolerance + 1 of the point's style.
int PointObjHitTest(Point16 pt, GObj* obj);
// The square from floor(x - radius) to ceil(x + radius) (and likewise in y) meets the rectangle.
int PointObjHitRect(const Rect16* r, GObj* obj);
// The 16-byte state record: x and y (little-endian doubles).
int PointObjPickleState(PickleContext* ctx);
// Copies the state record's fields (the position) from one point to another.
void PointObjCopyState(GObj* from, GObj* to);
// Copies the defined flag and, when defined, the position.
void PointObjIterateHook(GObj* source, GObj* copy);
void PointObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
// 0x13, or 0x11 for an image coloured by a parameter (construction row 89).
uint32_t PointObjPropertyMask(GObj* obj);
// 0.
int PointObjColourCategory(GObj* obj);

// --- Other operations ---

// Sets a point's position and defined flag (see the source for points on paths and unit points);
// a defined point rebuilds its bounds and, with updateLabel, its label anchor when the label is
// shown. param is null when no parameter is given.
void PointObjSetValue(GObj* point, double x, double y, int defined, const double* param,
                      int updateLabel);
// The distance a unit point keeps in its values list (its first double): 1 with it in out, 0
// when the list holds none.
int PointObjStoredDistance(GObj* point, double* out);
// Stores the distance a unit point keeps (with has 0: the values list emptied, as a point that
// keeps none). Written in place when the list holds one already; 0 when memory runs out.
int PointObjSetStoredDistance(GObj* point, int has, double distance);
// Moves a parameter-positioned point back onto its parent and stores the new parameter; an
// undefined parent makes the point undefined.
void PointObjReproject(GObj* point);
// Snaps a free point (not a unit point) to the grid of the coordinate system the current sketch
// snaps to, when the grid point is less than 100 pixels away in x and in y.
void PointObjSnapToGrid(GObj* point);
// For a free point: the one point at the other end of all its shown, defined segments, lines and
// rays through two points (rows 2, 71, 72); null when there is none or they end at different
// points.
GObj* PointObjOtherEnd(GObj* point);
