// Points (object class 1): their constructions and class methods.
#include "geometry/pointobj.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void PointObjComputeMidpoint(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PointObjComputeOnObject(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PointObjComputeTerminal(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PointObjComputeUnitPoint(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PointObjComputeUnitPointAlt(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PointObjComputePlotted(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PointObjComputePlottedValue(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: draws nothing.
void PointObjDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int PointObjHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int PointObjHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: the record is not built; aborts.
int PointObjPickleState(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: copies nothing.
void PointObjIterateHook(GObj* source, GObj* copy) {
    (void)source;
    (void)copy;
}

// INTERIM: moves nothing.
void PointObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    (void)source;
    (void)target;
    (void)params;
    (void)map;
}

uint32_t PointObjPropertyMask(GObj* obj) {
    return obj && obj->constraint == 89 ? 0x11 : 0x13;
}

int PointObjColourCategory(GObj*) {
    return 0;
}
