// Segment marks (object class 19).
#include "geometry/segmark.h"

#include "docfile/pickle.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"

// INTERIM: marks the object undefined.
void SegMarkCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: draws nothing.
void SegMarkDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int SegMarkHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int SegMarkHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int SegMarkInitData(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int SegMarkStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: reports no properties.
uint32_t SegMarkPropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: gives the class default.
int SegMarkColourCategory(GObj* obj) {
    (void)obj;
    return kColourMarks;
}
