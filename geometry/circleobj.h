// Circles and circle interiors (object classes 3 and 5): the computes of their constructions,
// their class methods and the curve operations of curve class 5.
//
// Angles on a circle count counter-clockwise as seen on the screen: the point at angle t is
// (cx + r cos t, cy - r sin t). The screen centre and radius are the doubles rounded and clamped
// to +-30000; the bounds are the screen centre plus and minus the screen radius. A non-finite
// centre or radius makes the object undefined before any screen value is derived.
#pragma once

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of circles and circle interiors. Arcs, sectors and arc segments begin with the
// same three doubles.
struct CircleObject {
    GObj obj;          // the common header
    double centre[2];  // sketch pixels
    double radius;     // pixels, >= 0 once transformed
    int16_t screenCentre[2];
    int16_t screenRadius;
};

// Writes class 3, the centre and the radius into an object record (a scratch circle for callers
// that hold a centre and radius only) and derives its screen values. obj must be a record of at
// least sizeof(CircleObject) bytes.
void CircleRecordSet(GObj* obj, GeomPoint centre, double radius);
// Rebuilds the screen centre, radius and bounds from the doubles; non-finite values make the
// object undefined.
void CircleObjUpdateScreen(GObj* obj);

// --- Computes ---

// Row 3 (centre, point on it): undefined when the point is the centre exactly.
void CircleObjComputeByPoint(GObj* obj, const ObjRef* parents);
// Row 4 (centre, length source): a straight object's length, or a value object's value in the
// sketch's distance unit (defined, finite and above 0) turned into pixels.
void CircleObjComputeByRadius(GObj* obj, const ObjRef* parents);
// Row 10 (circle): copies centre and radius.
void CircleObjComputeInterior(GObj* obj, const ObjRef* parents);

// --- Class methods (classes 3 and 5) ---

void CircleObjDrawScaled(DrawPort* port, GObj* obj);
void CircleInteriorObjDrawScaled(DrawPort* port, GObj* obj);
// Multiplies the centre (after adding the page origin) and the radius by the print scale,
// rebuilds the screen values, calls draw, then restores the geometry exactly.
void CircleDrawScaledWith(DrawPort* port, GObj* obj, ObjDrawFn draw);
int CircleObjHitTest(Point16 pt, GObj* obj);
// The ring test of a screen circle drawn with a pen of width pixels: 1 when pt lies between the
// circles of radii radius -+ (KernelPrefs.selectionMagnetism + (width + 1) / 2), both included.
int CircleRingHit(Point16 pt, int cx, int cy, int radius, int width);
int CircleInteriorObjHitTest(Point16 pt, GObj* obj);
int CircleObjHitRect(const Rect16* r, GObj* obj);
// 1 when the rectangle meets the disk of the screen centre and radius; with ring, only when it
// reaches the circle itself (a rectangle wholly inside the disk misses).
int CircleHitsRect16(const Rect16* r, Point16 centre, int radius, int ring);
// The 24-byte state record: centre and radius (three little-endian doubles).
int CircleObjPickleState(PickleContext* ctx);
void CircleObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);

// --- Curve operations of class 5 ---

void CircleCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined);
void CircleCurvePointAtBlock(GObj* path, GObj* point);
void CircleCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect,
                            CurveParamBlock* block, double* param, GeomPoint* out);
void CircleCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                             CurveParamBlock* block);
void CircleCurveRange(GObj* path, const Rect16* rect, double range[2]);
void CircleCurveSample(GObj* path, const double range[2], int n, CurveSampleFn fn, void* user);
void CircleCurveIntervalLength(GObj* path, const double range[2], double* length);
void CircleCurveBlockFromParam(GObj* path, double t, CurveParamBlock* block);
// The short way round between two angles: range [0, 2 pi], length = angle difference * r.
void CircleCurveParamInterval(GObj* path, double p, double q, double range[2], double* length,
                              int* forward);
// Operation 3 with the angle divided by 2 pi.
void CircleCurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param);
int CircleCurveValueAt(GObj* path, const double* value, GeomPoint* out, double range[2]);
const IsectCurveOps* CircleCurveSolverOps(GObj* path);
