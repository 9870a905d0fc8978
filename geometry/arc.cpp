// Arcs, sectors and arc segments (object classes 12 and 13).
#include "geometry/arc.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void ArcComputeOnCircle(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void ArcComputeThreePoints(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void ArcComputeSector(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: draws nothing.
void ArcDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int ArcHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int ArcHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int ArcInitData(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: the record is not built; aborts.
int ArcPickleState(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: moves nothing.
void ArcTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    (void)source;
    (void)target;
    (void)params;
    (void)map;
}
