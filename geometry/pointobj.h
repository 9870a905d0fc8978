// Points (object class 1): their constructions and class methods.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a point.
struct PointObject {
    GObj obj;  // the common header
    double x;  // position, sketch pixels
    double y;
};

void PointObjComputeMidpoint(GObj* obj, const ObjRef* parents);
void PointObjComputeOnObject(GObj* obj, const ObjRef* parents);
void PointObjComputeTerminal(GObj* obj, const ObjRef* parents);
void PointObjComputeUnitPoint(GObj* obj, const ObjRef* parents);
void PointObjComputeUnitPointAlt(GObj* obj, const ObjRef* parents);
void PointObjComputePlotted(GObj* obj, const ObjRef* parents);
void PointObjComputePlottedValue(GObj* obj, const ObjRef* parents);
void PointObjDrawScaled(DrawPort* port, GObj* obj);
int PointObjHitTest(Point16 pt, GObj* obj);
int PointObjHitRect(const Rect16* r, GObj* obj);
int PointObjPickleState(PickleContext* ctx);
void PointObjIterateHook(GObj* source, GObj* copy);
void PointObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
// 0x13, or 0x11 for an image coloured by a parameter (construction row 89).
uint32_t PointObjPropertyMask(GObj* obj);
// 0.
int PointObjColourCategory(GObj* obj);
