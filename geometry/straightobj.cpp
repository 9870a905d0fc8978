// Straight objects (object class 2): segments, rays and lines, their constructions and class
// methods.
#include "geometry/straightobj.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void StraightObjComputeThrough(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void StraightObjComputePerpendicular(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void StraightObjComputeParallel(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void StraightObjComputeBisector(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: draws nothing.
void StraightObjDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int StraightObjHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int StraightObjHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: the record is not built; aborts.
int StraightObjPickleState(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: moves nothing.
void StraightObjTransform(GObj* source, GObj* target, const XformParams* params,
                          XformPointsFn map) {
    (void)source;
    (void)target;
    (void)params;
    (void)map;
}

// INTERIM: gives the class default.
int StraightObjColourCategory(GObj* obj) {
    (void)obj;
    return 1;
}
