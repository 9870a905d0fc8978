// Arcs, sectors and arc segments (object classes 12 and 13).
#include "geometry/arc.h"

#include "geometry/genus.h"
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

// --- Curve operations of class 7 ---

// INTERIM: arc geometry is not computed yet; no point is defined.
void ArcCurvePointAt(GObj*, double, GeomPoint* out, int* defined) {
    *out = {0, 0};
    if (defined) *defined = 0;
}

// INTERIM: arc geometry is not computed yet; the point is undefined.
void ArcCurvePointAtStored(GObj*, GObj* point) {
    point->defined = 0;
}

// INTERIM: arc geometry is not computed yet; gives parameter 0 at the origin.
void ArcCurveRandomPoint(GObj*, int, const Rect16*, CurveParamBlock* block, double* param,
                         GeomPoint* out) {
    if (block) *block = {};
    if (param) *param = 0;
    *out = {0, 0};
}

// INTERIM: arc geometry is not computed yet; gives the query point at parameter 0.
void ArcCurveNearestPoint(GObj*, GeomPoint q, GeomPoint* out, double* param,
                          CurveParamBlock* block) {
    *out = q;
    if (param) *param = 0;
    if (block) *block = {};
}

void ArcCurveRange(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = 1;
}

// INTERIM: arc geometry is not computed yet; no samples.
void ArcCurveSample(GObj*, const double*, int, CurveSampleFn, void*) {}

int ArcCurveDomain(GObj* path) {
    // Sectors and arc segments (genus 25 and below it) have closed boundaries.
    return GenusIsA(path->genus, 25) ? kCurveDomainClosed : kCurveDomainBounded;
}

// INTERIM: the length cache is not built; every interval has length 0.
void ArcCurveIntervalLength(GObj*, const double*, double* length) {
    *length = 0;
}

void ArcCurveBlockFromParam(GObj*, double t, CurveParamBlock* block) {
    *block = {};
    CurveBlockSetDouble(block, 0, t);
}

// INTERIM: the length cache is not built; the sorted pair with length 0.
void ArcCurveInterval(GObj*, double p, double q, double range[2], double* length, int* forward) {
    *forward = p < q;
    range[0] = p < q ? p : q;
    range[1] = p < q ? q : p;
    *length = 0;
}

// INTERIM: the curve-curve solver is not built; no operations record.
const IsectCurveOps* ArcCurveSolverOps(GObj*) {
    return nullptr;
}
