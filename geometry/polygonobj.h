// Polygons (object class 4): their record, construction, class methods and the curve operations
// of curve class 4.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// One edge of a polygon's length cache; edge i runs from vertex i to vertex i + 1 (the last
// back to vertex 0).
struct PolygonEdgeLength {
    double length;      // pixels
    double cumulative;  // fraction of the perimeter at the edge's end; the last is 1
};

// The class data of a polygon. The three arrays belong to the object.
struct PolygonObject {
    GObj obj;                    // the common header
    uint16_t count;              // vertices
    GeomPoint* vertices;         // count vertices, sketch pixels
    Point16* screenVertices;     // count rounded, clamped vertices
    uint32_t lengthStamp;        // change counter at the last length computation
    PolygonEdgeLength* lengths;  // count edges
    double perimeter;            // pixels
};

void PolygonObjCompute(GObj* obj, const ObjRef* parents);
void PolygonObjDrawScaled(DrawPort* port, GObj* obj);
int PolygonObjHitTest(Point16 pt, GObj* obj);
int PolygonObjHitRect(const Rect16* r, GObj* obj);
int PolygonObjInitData(GObj* obj, void* data);
void PolygonObjFreeData(GObj* obj);
int PolygonObjPickleState(PickleContext* ctx);
void PolygonObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);

// Curve operations of class 4.
void PolygonCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined);
void PolygonCurvePointAtStored(GObj* path, GObj* point);
void PolygonCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect,
                             CurveParamBlock* block, double* param, GeomPoint* out);
void PolygonCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                              CurveParamBlock* block);
void PolygonCurveRange(GObj* path, const Rect16* rect, double range[2]);
void PolygonCurveSample(GObj* path, const double range[2], int n, CurveSampleFn fn, void* user);
int PolygonCurvePickleBlock(PickleContext* ctx);
void PolygonCurveIntervalLength(GObj* path, const double range[2], double* length);
void PolygonCurveBlockFromParam(GObj* path, double t, CurveParamBlock* block);
const IsectCurveOps* PolygonCurveSolverOps(GObj* path);
