// Coordinate systems (object class 8) and axes (object class 9).
#include "calc/coordsys.h"

#include <cmath>

#include "docfile/pickle.h"
#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"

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

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int CoordSysStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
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

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int AxisStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: gives the class default.
int AxisColourCategory(GObj* obj) {
    (void)obj;
    return 12;
}

// The square lines and axes are clipped to.
static constexpr Rect16 kPlaneSquare = {-20000, -20000, 20000, 20000};

static Rect16 rectOf(Point16 a, Point16 b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x,
            a.y < b.y ? b.y : a.y};
}

// INTERIM: the steps for segments, rays, lines and axes without an axis's label area.
void StraightClipToView(GObj* obj) {
    StraightObject* s = reinterpret_cast<StraightObject*>(obj);
    StraightRecord& r = s->line;
    const double dx = r.x1 - r.x0, dy = r.y1 - r.y0;
    if (dx == 0 && dy == 0) {
        obj->defined = 0;
        return;
    }
    r.dx = dx;
    r.dy = dy;
    if (dx != 0) r.slope = dy / dx;
    const GeomPoint p0 = {r.x0, r.y0}, p1 = {r.x1, r.y1};
    const Point16 q0 = {NumScreenRound(r.x0), NumScreenRound(r.y0)};
    const Point16 q1 = {NumScreenRound(r.x1), NumScreenRound(r.y1)};
    switch (StraightShapeGenus(obj)) {
        case 14:
            s->screenEnd[0] = q0;
            s->screenEnd[1] = q1;
            break;
        case 13:
            s->screenEnd[0] = q0;
            GeomClipLineToRect16(r.slope, &kPlaneSquare, p0, p1, &s->screenEnd[1]);
            break;
        default:
            GeomClipLineToRect16(r.slope, &kPlaneSquare, p1, p0, &s->screenEnd[0]);
            GeomClipLineToRect16(r.slope, &kPlaneSquare, p0, p1, &s->screenEnd[1]);
            break;
    }
    obj->bounds = rectOf(s->screenEnd[0], s->screenEnd[1]);
    obj->extent = rectOf(q0, q1);
}

// INTERIM: the sketch's snap setting is not built; snapping counts as on whenever mark slot 24
// holds a valid, defined coordinate system.
GObj* CoordSysSnapTarget() {
    if (!CurrentSketch) return nullptr;
    const MarkedSlot& slot = CurrentSketch->marked[24];
    if (slot.state != 3 || !slot.obj || slot.obj->objClass != 8 || !slot.obj->defined)
        return nullptr;
    return slot.obj;
}

// INTERIM: the grid form is not laid out; every system snaps as a rectangular grid.
void CoordSysSnapToGrid(GObj* system, GeomPoint* pt) {
    const CoordSystem* cs = reinterpret_cast<const CoordSystem*>(system);
    const double a = (pt->x - cs->origin[0]) / cs->unit[0];
    const double b = (pt->y - cs->origin[1]) / cs->unit[1];
    if (a == 0 && b == 0) return;
    pt->x = std::floor(a + 0.5) * cs->unit[0] + cs->origin[0];
    pt->y = std::floor(b + 0.5) * cs->unit[1] + cs->origin[1];
}

// INTERIM: axis values are not built; the nearest point of the axis line and its parameter.
void AxisCurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param) {
    StraightCurveNearestPoint(path, q, out, param, nullptr);
}

// INTERIM: axis values are not built; every value is undefined.
int AxisCurvePointForValue(GObj*, const double* value, GeomPoint* out, double range[2]) {
    if (!value) {
        range[0] = -INFINITY;
        range[1] = INFINITY;
        return kCurveValueDefined;
    }
    *out = {0, 0};
    return kCurveValueUndefined;
}
