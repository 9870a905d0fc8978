// Arcs, sectors and arc segments (object classes 12 and 13): their record, constructions, class
// methods and the curve operations of curve class 7.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of arcs, sectors and arc segments. A degenerate arc (orientation 0) is the
// segment between its end points: the first stands in centre, the second in radius and a0.
struct ArcObject {
    GObj obj;                 // the common header
    double centre[2];         // sketch pixels; degenerate: the first end point
    double radius;            // pixels; degenerate: the second end point's x
    double a0;                // start angle, radians; degenerate: the second end point's y
    double a1;                // end angle; the arc runs from a0 increasing to a1
    int32_t orientation;      // +1 parameter from a0 to a1, -1 from a1 back to a0, 0 degenerate
    GeomPoint p0;             // the point at a0
    GeomPoint p1;             // the point at a1
    int16_t screenCentre[2];  // floor(v + 0.5)
    int16_t screenRadius;
    Point16 screenP0;
    Point16 screenP1;
    double startMeasure;    // direction measure of p0 about the centre
    double endMeasure;      // of p1, raised by 8 below startMeasure
    int32_t cacheStamp;     // change counter when the lengths were computed
    double sweep;           // a1 - a0, plus 2 pi when negative
    double arcLength;       // sweep * radius
    double straightLength;  // 0 arcs, radius sectors, half the chord arc segments
    double totalLength;     // arcLength + 2 straightLength
    double f;               // straightLength / totalLength (0 when the total is 0)
    double oneMinusF;       // 1 - f
};

void ArcComputeOnCircle(GObj* obj, const ObjRef* parents);
void ArcComputeThreePoints(GObj* obj, const ObjRef* parents);
void ArcComputeSector(GObj* obj, const ObjRef* parents);
void ArcDrawScaled(DrawPort* port, GObj* obj);
int ArcHitTest(Point16 pt, GObj* obj);
int ArcHitRect(const Rect16* r, GObj* obj);
int ArcInitData(GObj* obj, void* data);
int ArcPickleState(PickleContext* ctx);
void ArcTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);

// Curve operations of class 7.
void ArcCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined);
void ArcCurvePointAtStored(GObj* path, GObj* point);
void ArcCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect, CurveParamBlock* block,
                         double* param, GeomPoint* out);
void ArcCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                          CurveParamBlock* block);
void ArcCurveRange(GObj* path, const Rect16* rect, double range[2]);
void ArcCurveSample(GObj* path, const double range[2], int n, CurveSampleFn fn, void* user);
int ArcCurveDomain(GObj* path);
void ArcCurveIntervalLength(GObj* path, const double range[2], double* length);
void ArcCurveBlockFromParam(GObj* path, double t, CurveParamBlock* block);
void ArcCurveInterval(GObj* path, double p, double q, double range[2], double* length,
                      int* forward);
const IsectCurveOps* ArcCurveSolverOps(GObj* path);
