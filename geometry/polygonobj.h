// Polygons (object class 4): their construction and class methods.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a polygon.
// INTERIM: the vertex data is not laid out yet.
struct PolygonObject {
    GObj obj;  // the common header
    void* data;
};

void PolygonObjCompute(GObj* obj, const ObjRef* parents);
void PolygonObjDrawScaled(DrawPort* port, GObj* obj);
int PolygonObjHitTest(Point16 pt, GObj* obj);
int PolygonObjHitRect(const Rect16* r, GObj* obj);
int PolygonObjInitData(GObj* obj, void* data);
void PolygonObjFreeData(GObj* obj);
int PolygonObjPickleState(PickleContext* ctx);
void PolygonObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
