// Straight objects (object class 2: segments, rays, lines; class 9 axes share the hit tests and
// the transform): the computes of their constructions, their class methods and the curve
// operations of curve classes 0 to 3.
//
// Whenever P0 or P1 changes, the screen geometry (direction, slope, visible ends, bounds) is
// rebuilt from them by StraightClipToView; a non-finite point makes the object undefined first.
#pragma once

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of straight objects; axes begin with the same fields.
struct StraightObject {
    GObj obj;              // the common header
    StraightRecord line;   // P0, P1, direction and slope
    Point16 screenEnd[2];  // the part inside the plane's drawing square, as drawn
};

// The straight part of a class 2 or class 9 object.
StraightRecord* StraightObjRecord(GObj* obj);
// Fills a record from two points (either may be the record's own fields): dx, dy, and the slope
// when dx is not 0.
void StraightRecordSet(GeomPoint p0, GeomPoint p1, StraightRecord* out);
// The shape genus of a straight object or axis: 14 segment, 13 ray, 12 line (axes and anything
// else).
int StraightShapeGenus(GObj* obj);
// Stores P0 and P1 and rebuilds the screen geometry; a non-finite point makes obj undefined.
void StraightObjSetPoints(GObj* obj, GeomPoint p0, GeomPoint p1);

// --- Computes ---

// Rows 2, 71, 72: P0 = parent 0's point, P1 = parent 1's point.
void StraightObjComputeThrough(GObj* obj, const ObjRef* parents);
// Row 5: the parent straight's points turned a quarter and centred on the point.
void StraightObjComputePerpendicular(GObj* obj, const ObjRef* parents);
// Row 6: the parent straight's points moved so that their midpoint is the point.
void StraightObjComputeParallel(GObj* obj, const ObjRef* parents);
// Row 7 (parents P, V, Q): the ray from V halving the angle PVQ; undefined when V is P or Q or
// the angle is straight.
void StraightObjComputeBisector(GObj* obj, const ObjRef* parents);

// --- Class methods (classes 2 and 9) ---

void StraightObjDrawScaled(DrawPort* port, GObj* obj);
int StraightObjHitTest(Point16 pt, GObj* obj);
int StraightObjHitRect(const Rect16* r, GObj* obj);
// The 32-byte state record: P0 and P1 (four little-endian doubles).
int StraightObjPickleState(PickleContext* ctx);
void StraightObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
int StraightObjColourCategory(GObj* obj);

// --- Curve operations of classes 0 to 3 ---

void StraightCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined);
void StraightCurveRandomSegment(GObj* path, int preferVisible, const Rect16* rect,
                                CurveParamBlock* block, double* param, GeomPoint* out);
void StraightCurveRandomRayLine(GObj* path, int preferVisible, const Rect16* rect,
                                CurveParamBlock* block, double* param, GeomPoint* out);
void StraightCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                               CurveParamBlock* block);
void StraightCurveRangeSegment(GObj* path, const Rect16* rect, double range[2]);
void StraightCurveRangeRay(GObj* path, const Rect16* rect, double range[2]);
void StraightCurveRangeLine(GObj* path, const Rect16* rect, double range[2]);
void StraightCurveWithinRangeRay(GObj* path, double* param, double range[2]);
void StraightCurveSample(GObj* path, const double range[2], int n, CurveSampleFn fn, void* user);
void StraightCurveIntervalLength(GObj* path, const double range[2], double* length);
int StraightCurveValueRay(GObj* path, const double* value, GeomPoint* out, double range[2]);
int StraightCurveValueLine(GObj* path, const double* value, GeomPoint* out, double range[2]);
const IsectCurveOps* StraightCurveSolverOps(GObj* path);
