// Sampled curves (object class 6): loci, plots and images under point-to-point maps.
#include "calc/sampled.h"

#include "docfile/pickle.h"
#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void LocusCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MapImagePointCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PlotComputeSamples(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void SampledFnCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: the sample cache is not built; every value is undefined.
int SampledFnLookup(const SampledFn*, double, double*) {
    return 0;
}

// INTERIM: draws nothing.
void SampledCurveDraw(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void SampledCurveDrawSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void SampledCurveUpdateScreen(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int SampledCurveHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int SampledCurveRectTest(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int LocusSetup(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void LocusFreeSamples(GObj* obj) {
    (void)obj;
}

// INTERIM: changes nothing around the save.
int SampledCurveSaveHook(GObj* obj, int phase, int format, int32_t* state) {
    (void)obj;
    (void)phase;
    (void)format;
    (void)state;
    return 0;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int SampledCurveStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: answers 0.
int SampledCurveHasLabel(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: answers opaque.
float SampledCurveOpacity(GObj* obj) {
    (void)obj;
    return 1.0f;
}

// INTERIM: reports no properties.
uint32_t SampledCurvePropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: answers 0.
int SampledCurveIsPath(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: gives the class default.
int SampledCurveColourCategory(GObj* obj) {
    (void)obj;
    return 5;
}

// INTERIM: anchors at the bounds centre.
int SampledCurveAnchorPoint(GObj* obj, int type, Point16* out) {
    (void)type;
    Rect16Center(&obj->bounds, out);
    return 0;
}

// --- Curve operations of class 6 ---

// INTERIM: sampled curves are not built; no point is defined.
void SampledCurvePointAt(GObj*, double, GeomPoint* out, int* defined) {
    *out = {0, 0};
    if (defined) *defined = 0;
}

// INTERIM: sampled curves are not built; the point is undefined.
void SampledCurvePointAtParam(GObj*, GObj* point) {
    point->defined = 0;
}

// INTERIM: sampled curves are not built; gives parameter 0 at the origin.
void SampledCurveRandomPoint(GObj*, int, const Rect16*, CurveParamBlock* block, double* param,
                             GeomPoint* out) {
    if (block) *block = {};
    if (param) *param = 0;
    *out = {0, 0};
}

// INTERIM: sampled curves are not built; gives the query point at parameter 0.
void PlotNearestPoint(GObj*, GeomPoint q, GeomPoint* out, double* param, CurveParamBlock* block) {
    *out = q;
    if (param) *param = 0;
    if (block) *block = {};
}

void SampledCurveVisibleRange(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = 1;
}

// INTERIM: sampled curves are not built; no samples.
void SampledCurveVisitPoints(GObj*, const double*, int, CurveSampleFn, void*) {}

// INTERIM: sampled curves are not built; every curve counts as open.
int SampledCurveDomainKind(GObj*) {
    return kCurveDomainBounded;
}

// INTERIM: sampled curves are not built; every interval has length 0.
void SampledCurveIntervalLength(GObj*, const double*, double* length) {
    *length = 0;
}

// INTERIM: sampled curves are not built; the sorted pair with length 0.
void SampledCurveParamInterval(GObj*, double p, double q, double range[2], double* length,
                               int* forward) {
    *forward = p < q;
    range[0] = p < q ? p : q;
    range[1] = p < q ? q : p;
    *length = 0;
}

// INTERIM: sampled curves are not built; gives the query point at parameter 0.
void SampledCurveRelativePosition(GObj*, GeomPoint q, GeomPoint* out, double* param) {
    *out = q;
    if (param) *param = 0;
}

// INTERIM: sampled curves are not built; every value is undefined.
int SampledCurvePointForValue(GObj*, const double* value, GeomPoint* out, double range[2]) {
    if (!value) {
        range[0] = 0;
        range[1] = 1;
        return kCurveValueDefined;
    }
    *out = {0, 0};
    return kCurveValueUndefined;
}

// INTERIM: SampledCurveSolverOps: sample polylines are not laid out yet, so sampled curves have
// no solver record.
const IsectCurveOps* SampledCurveSolverOps(GObj*) {
    return nullptr;
}

// INTERIM: loci do not keep their mode word yet; every locus answers mode 0.
int SampledLocusMode(const GObj*) {
    return 0;
}

// INTERIM: LocusIntersectSampled: sample polylines are not laid out yet; appends nothing.
void LocusIntersectSampled(IsectFillContext*, GObj*, GObj*) {}
