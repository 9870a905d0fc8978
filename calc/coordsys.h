// Coordinate systems (object class 8) and axes (object class 9).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a coordinate system.
// INTERIM: not laid out yet.
struct CoordSystem {
    GObj obj;  // the common header
    double origin[2];
    double unit[2];
};

// The class data of an axis: a straight object with its tick data.
// INTERIM: the tick data is not laid out yet.
struct AxisObject {
    GObj obj;  // the common header
    double p0[2];
    double p1[2];
    double dx;
    double dy;
    double slope;
    void* templates;
};

void CoordSysCompute(GObj* obj, const ObjRef* parents);
void AxisCompute(GObj* obj, const ObjRef* parents);
void CoordSysPrintDraw(DrawPort* port, GObj* obj);
int CoordSysHitTest(Point16 pt, GObj* obj);
int CoordSysSetup(GObj* obj, void* data);
int CoordSysStreamRecord(PickleContext* ctx);
uint32_t CoordSysPropertyMask(GObj* obj);
int CoordSysColourCategory(GObj* obj);
void AxisPrintDraw(DrawPort* port, GObj* obj);
void AxisRelayout(GObj* obj);
int AxisSetup(GObj* obj, void* data);
void AxisFree(GObj* obj);
int AxisStreamRecord(PickleContext* ctx);
int AxisColourCategory(GObj* obj);
