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

// --- Curve operations of class 4 ---

// INTERIM: polygon geometry is not computed yet; no point is defined.
void PolygonCurvePointAt(GObj*, double, GeomPoint* out, int* defined) {
    *out = {0, 0};
    if (defined) *defined = 0;
}

// INTERIM: polygon geometry is not computed yet; the point is undefined.
void PolygonCurvePointAtStored(GObj*, GObj* point) {
    point->defined = 0;
}

// INTERIM: polygon geometry is not computed yet; gives parameter 0 at the origin.
void PolygonCurveRandomPoint(GObj*, int, const Rect16*, CurveParamBlock* block, double* param,
                             GeomPoint* out) {
    if (block) *block = {};
    if (param) *param = 0;
    *out = {0, 0};
}

// INTERIM: polygon geometry is not computed yet; gives the query point at parameter 0.
void PolygonCurveNearestPoint(GObj*, GeomPoint q, GeomPoint* out, double* param,
                              CurveParamBlock* block) {
    *out = q;
    if (param) *param = 0;
    if (block) *block = {};
}

void PolygonCurveRange(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = 1;
}

// INTERIM: polygon geometry is not computed yet; no samples.
void PolygonCurveSample(GObj*, const double*, int, CurveSampleFn, void*) {}

// INTERIM: the 16-byte block record is not built; aborts.
int PolygonCurvePickleBlock(PickleContext*) {
    return 20;
}

// INTERIM: the length cache is not built; every interval has length 0.
void PolygonCurveIntervalLength(GObj*, const double*, double* length) {
    *length = 0;
}

// INTERIM: the length cache is not built; the block of edge 0 at the parameter.
void PolygonCurveBlockFromParam(GObj*, double t, CurveParamBlock* block) {
    *block = {};
    CurveBlockSetDouble(block, 0, t);
}

// INTERIM: the curve-curve solver is not built; no operations record.
const IsectCurveOps* PolygonCurveSolverOps(GObj*) {
    return nullptr;
}
