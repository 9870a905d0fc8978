// Arcs, sectors and arc segments (object classes 12 and 13): their record, constructions, class
// methods, the curve operations of curve class 7 and the instance hooks of traced and iterated
// copies.
//
// Angles are radians from +x towards +y, clockwise on the screen (y down); an arc covers the
// angles from a0 increasing to a1 (through 2 pi when a1 < a0). Its parameter t runs over [0, 1]
// at a speed proportional to length: on an arc from P0 to P1 (orientation +1) or back (-1); on
// the closed boundary of a sector from the centre out to P0, along the arc and back, on an arc
// segment likewise from the chord's midpoint. A degenerate arc (orientation 0) is the segment
// between its end points. Every "within +-30000" and "must differ" test fails on NaN, so a
// non-finite value makes the object undefined before a screen value is derived.
#pragma once

#include <cstddef>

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

// --- Computes ---

// Rows 91 (circle, start, end) and 92 (centre, start, end): the arc from the start point
// counter-clockwise on the screen to the end point pulled onto the circle; orientation -1.
void ArcComputeOnCircle(GObj* obj, const ObjRef* parents);
// Row 93 (first, middle, last): the arc through the three points, or the segment from first to
// last when they are collinear (or the centre lies beyond +-30000) with the middle between.
void ArcComputeThreePoints(GObj* obj, const ObjRef* parents);
// Rows 94 and 95: the parent arc's geometry; undefined on a degenerate arc.
void ArcComputeSector(GObj* obj, const ObjRef* parents);
// Derives the screen values, measures, bounds, sweep and arc length of a defined object;
// fromAngles recomputes P0 and P1 from the angles first. Marks the length cache stale.
void ArcFinishCompute(GObj* obj, int fromAngles);
// Refreshes the straight length s, total length L, f and 1 - f when the cache stamp differs
// from the change counter.
void ArcUpdateCache(GObj* obj);
// The point at t (and dP/dt when deriv is given); the cache must be fresh.
void ArcPointAt(GObj* obj, double t, GeomPoint* out, GeomPoint* deriv);
// The parameter of the arc's point at a circle angle x (counter-clockwise on the screen, as
// IsectLineCircle gives it); outside the arc the nearer end's parameter.
double ArcParamOfAngle(GObj* obj, double x);
// 1 when a direction measure lies in [start, end] (lifted by 8 when below start). NaN: 0.
int ArcMeasureInRange(double measure, double startMeasure, double endMeasure);

// --- Class methods ---

void ArcDrawScaled(DrawPort* port, GObj* obj);
// The hit tests of class 12 (the curve) and class 13 (the area), and the boundary hit of all
// three kinds (the curve, then a sector's or segment's straight edges) for the tools.
int ArcHitTestCurve(Point16 pt, GObj* obj);
int ArcHitTestArea(Point16 pt, GObj* obj);
int ArcHitTest(Point16 pt, GObj* obj);
int ArcHitRect(const Rect16* r, GObj* obj);
// 1 when the rectangle touches the arc (genus 24), sector (26) or arc segment (27) given by
// its screen centre, radius, end points and measures. Angle marks pass genus 24.
int ArcHitsRect16(const Rect16* r, Point16 centre, int radius, Point16 p0, Point16 p1,
                  double startMeasure, double endMeasure, int genus);
int ArcInitData(GObj* obj, void* data);
// The state record: centre, radius, a0, a1 (five little-endian doubles) and the orientation,
// an i32 and 4 reserved bytes (48 bytes), or in the older form an i16 (42 bytes). 39 when a
// record is short or its orientation is not -1, 0 or +1; 4 when it is longer than its form.
int ArcPickleState(PickleContext* ctx);
// Maps the centre as a point, the radius as a length and the angles as directions (a reflection,
// known by XformMapPoints, exchanges the angles and negates the orientation); a degenerate arc
// maps its end points. Then finishes target from the angles.
void ArcTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);

// --- Instances of traced and iterated copies (view class 4) ---

// One instance: what redraws and hit-tests a copy of the arc.
struct ArcInstance {
    Rect16 bounds;        // screen bounds
    int32_t orientation;  // as the object's
    int32_t drawn;        // 0: undefined, or too small to see
    int32_t genus;        // 24 arc, 26 sector, 27 arc segment
    double centre[2];     // the object's first five doubles
    double radius;
    double a0, a1;
    GeomPoint p0, p1;
    int16_t screenCentre[2];
    int16_t screenRadius;
    Point16 screenP0, screenP1;
    double startMeasure, endMeasure;
};

// The hooks of view class 4, in the shapes the instance owners call them with. Instance records
// lie in the owner's sample array as plain bytes, sizeof(ArcInstance) each.
//
// Record size: *firstValue the value stored with the owner's sample layout (8), *size the bytes
// of one instance record.
void ArcRecordSize(int mode, GObj* obj, int* firstValue, size_t* size);
// Snapshot: the routine that writes one instance record of obj; *context gets what that routine
// needs (arcs need nothing: null).
using ArcInstanceWriteFn = void (*)(void* context, GObj* obj, void* record);
ArcInstanceWriteFn ArcSnapshot(void** context, GObj* obj);
// The routine ArcSnapshot returns: writes the object's instance into record. The drawn flag is 0
// for an undefined object, a true arc sweeping at most 0.1 measure units whose screen end points
// coincide, and a degenerate arc whose screen end points coincide.
void ArcWriteInstance(void* context, GObj* obj, void* record);
// Puts an instance's geometry back into the object, exactly as it was taken.
void ArcRestoreSnapshot(GObj* obj, const ArcInstance* record);
// The per-instance step of drawing: restores the instance into obj and finishes it from the
// angles. Returns 1 when the copy is to be drawn (drawn flag set, still defined).
int ArcDrawCallback(void* data, GObj* obj, const void* record);
// An enumeration of instance records: calls visit for each until it returns nonzero, and
// returns that value (0 when none did).
using ArcInstanceVisitFn = int (*)(void* data, const void* record);
using ArcInstanceEnumFn = int (*)(void* user, ArcInstanceVisitFn visit, void* data);
// Draws the instances the enumerator gives with draw (the class slot of the caller's mode),
// each through ArcDrawCallback; the object's own geometry is back afterwards.
void ArcDrawInstances(DrawPort* port, GObj* obj, ObjDrawFn draw, ArcInstanceEnumFn enumerate,
                      void* user);
// The hit test of one instance: inside its bounds widened by the pick tolerance; a true arc in
// its ring (plain arcs) or disc plus tolerance (sectors, segments), then in the measure range
// (arcs, sectors: the centre counts) or beyond the chord (segments); a degenerate one near its
// segment.
int ArcHitInstance(Point16 pt, GObj* obj, const ArcInstance* record);
// Hit test over instances: 1 when any instance the enumerator gives is hit.
int ArcHitInstances(Point16 pt, GObj* obj, void* context, ArcInstanceEnumFn enumerate, void* user);

// --- Curve operations of class 7 ---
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
