// Sampled curves (object class 6): loci, plots and images under point-to-point maps.
#include "calc/sampled.h"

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

// INTERIM: the record is not built; aborts.
int SampledCurveStreamRecord(PickleContext* ctx) {
    (void)ctx;
    return 20;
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
