// Coordinate systems (object class 8) and axes (object class 9).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "geometry/straightobj.h"
#include "kernel/gobj.h"

// The class data of a coordinate system.
// INTERIM: not laid out yet.
struct CoordSystem {
    GObj obj;  // the common header
    double origin[2];
    double unit[2];
    int32_t wasMarked;  // 1 while undo keeps it detached from the marked-object slot it held
};

// The class data of an axis: a straight object (its defining points are the origin plus and
// minus 100 pixels along the axis) followed by the axis's own fields.
struct AxisObject {
    StraightObject straight;  // header, defining points, direction, screen ends
    double unit;              // pixels per unit; the axis is defined only when it is positive
    double origin[2];         // screen position of the origin
    MfsStyle labelStyle;      // style of the tick labels
    int16_t styleSerial;      // raised whenever labelStyle is copied
    int32_t horizontal;       // 1 horizontal (x) axis, 0 vertical (y)
    int32_t trig;             // 1 values in multiples of pi
    // INTERIM: the label metrics, tick cache and templates are not laid out yet.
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

// The screen geometry of lines, rays, segments and axes (the shape genus decides): direction,
// slope, the visible ends and the bounds, after every change of the defining points. Both points
// equal make the object undefined and change nothing else.
void StraightClipToView(GObj* obj);
// The coordinate system whose grid the current sketch snaps points to, or null when snapping
// is off.
GObj* CoordSysSnapTarget();
// Snaps a screen point (in and out) to the grid of a coordinate system.
void CoordSysSnapToGrid(GObj* system, GeomPoint* pt);
// Curve operations 12 and 13 of axes.
void AxisCurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param);
int AxisCurvePointForValue(GObj* path, const double* value, GeomPoint* out, double range[2]);
