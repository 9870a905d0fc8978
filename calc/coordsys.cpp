// Coordinate systems (object class 8) and axes (object class 9).
#include "calc/coordsys.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void CoordSysCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void AxisCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: draws nothing.
void CoordSysPrintDraw(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int CoordSysHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int CoordSysSetup(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: the record is not built; aborts.
int CoordSysStreamRecord(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: reports no properties.
uint32_t CoordSysPropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: gives the class default.
int CoordSysColourCategory(GObj* obj) {
    (void)obj;
    return 8;
}

// INTERIM: draws nothing.
void AxisPrintDraw(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: lays out nothing.
void AxisRelayout(GObj* obj) {
    (void)obj;
}

// INTERIM: installs no class data.
int AxisSetup(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void AxisFree(GObj* obj) {
    (void)obj;
}

// INTERIM: the record is not built; aborts.
int AxisStreamRecord(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: gives the class default.
int AxisColourCategory(GObj* obj) {
    (void)obj;
    return 12;
}
