// Polygons (object class 4): their construction and class methods.
#include "geometry/polygonobj.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void PolygonObjCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: draws nothing.
void PolygonObjDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int PolygonObjHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int PolygonObjHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int PolygonObjInitData(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void PolygonObjFreeData(GObj* obj) {
    (void)obj;
}

// INTERIM: the record is not built; aborts.
int PolygonObjPickleState(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: moves nothing.
void PolygonObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    (void)source;
    (void)target;
    (void)params;
    (void)map;
}
