// Circles and circle interiors (object classes 3 and 5): their constructions and class methods.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of circles and circle interiors.
struct CircleObject {
    GObj obj;          // the common header
    double centre[2];  // sketch pixels
    double radius;     // pixels
};

void CircleObjComputeByPoint(GObj* obj, const ObjRef* parents);
void CircleObjComputeByRadius(GObj* obj, const ObjRef* parents);
void CircleObjComputeInterior(GObj* obj, const ObjRef* parents);
void CircleObjDrawScaled(DrawPort* port, GObj* obj);
void CircleInteriorObjDrawScaled(DrawPort* port, GObj* obj);
int CircleObjHitTest(Point16 pt, GObj* obj);
int CircleInteriorObjHitTest(Point16 pt, GObj* obj);
int CircleObjHitRect(const Rect16* r, GObj* obj);
int CircleObjPickleState(PickleContext* ctx);
void CircleObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
