// Straight objects (object class 2): segments, rays and lines, their constructions and class
// methods. INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of straight objects and axes: two points, their differences and the slope.
struct StraightRecord {
    GObj obj;      // the common header
    double p0[2];  // first defining point, sketch pixels
    double p1[2];  // second defining point
    double dx;     // p1 - p0
    double dy;
    double slope;  // dy / dx
};

void StraightObjComputeThrough(GObj* obj, const ObjRef* parents);
void StraightObjComputePerpendicular(GObj* obj, const ObjRef* parents);
void StraightObjComputeParallel(GObj* obj, const ObjRef* parents);
void StraightObjComputeBisector(GObj* obj, const ObjRef* parents);
void StraightObjDrawScaled(DrawPort* port, GObj* obj);
int StraightObjHitTest(Point16 pt, GObj* obj);
int StraightObjHitRect(const Rect16* r, GObj* obj);
int StraightObjPickleState(PickleContext* ctx);
void StraightObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
int StraightObjColourCategory(GObj* obj);
