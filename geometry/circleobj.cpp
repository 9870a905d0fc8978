// Circles and circle interiors (object classes 3 and 5): their constructions and class methods.
#include "geometry/circleobj.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void CircleObjComputeByPoint(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void CircleObjComputeByRadius(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void CircleObjComputeInterior(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: draws nothing.
void CircleObjDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void CircleInteriorObjDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int CircleObjHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int CircleInteriorObjHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int CircleObjHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: the record is not built; aborts.
int CircleObjPickleState(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: moves nothing.
void CircleObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    (void)source;
    (void)target;
    (void)params;
    (void)map;
}
