// Sampled curves (object class 6): loci, plots and images under point-to-point maps.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a sampled curve.
// INTERIM: the sample record is not laid out yet.
struct SampledCurve {
    GObj obj;              // the common header
    int32_t layer;         // drawing layer 0 ... 11
    uint32_t sampleCount;  // samples held
    void* samples;         // the sample array
};

void LocusCompute(GObj* obj, const ObjRef* parents);
// The mode word of a locus (0 ... 3).
int SampledLocusMode(const GObj* obj);
void MapImagePointCompute(GObj* obj, const ObjRef* parents);
void PlotComputeSamples(GObj* obj, const ObjRef* parents);
void SampledFnCompute(GObj* obj, const ObjRef* parents);

// The sample cache of a function defined by data, kept in its object in place of the program.
struct SampledFn;
// 1 with the function's value at x, 0 when x lies outside the cache or in an undefined cell.
int SampledFnLookup(const SampledFn* cache, double x, double* value);
void SampledCurveDraw(DrawPort* port, GObj* obj);
void SampledCurveDrawSelected(DrawPort* port, GObj* obj);
void SampledCurveUpdateScreen(DrawPort* port, GObj* obj);
int SampledCurveHitTest(Point16 pt, GObj* obj);
int SampledCurveRectTest(const Rect16* r, GObj* obj);
int LocusSetup(GObj* obj, void* data);
void LocusFreeSamples(GObj* obj);
int SampledCurveSaveHook(GObj* obj, int phase, int format, int32_t* state);
int SampledCurveStreamRecord(PickleContext* ctx);
int SampledCurveHasLabel(GObj* obj);
float SampledCurveOpacity(GObj* obj);
uint32_t SampledCurvePropertyMask(GObj* obj);
int SampledCurveIsPath(GObj* obj);
int SampledCurveColourCategory(GObj* obj);
int SampledCurveAnchorPoint(GObj* obj, int type, Point16* out);

// Curve operations of class 6.
void SampledCurvePointAt(GObj* path, double u, GeomPoint* out, int* defined);
void SampledCurvePointAtParam(GObj* path, GObj* point);
void SampledCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect,
                             CurveParamBlock* block, double* param, GeomPoint* out);
void PlotNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                      CurveParamBlock* block);
void SampledCurveVisibleRange(GObj* path, const Rect16* rect, double range[2]);
void SampledCurveVisitPoints(GObj* path, const double range[2], int n, CurveSampleFn fn,
                             void* user);
int SampledCurveDomainKind(GObj* path);
void SampledCurveIntervalLength(GObj* path, const double range[2], double* length);
void SampledCurveParamInterval(GObj* path, double p, double q, double range[2], double* length,
                               int* forward);
void SampledCurveRelativePosition(GObj* path, GeomPoint q, GeomPoint* out, double* param);
int SampledCurvePointForValue(GObj* path, const double* value, GeomPoint* out, double range[2]);
const IsectCurveOps* SampledCurveSolverOps(GObj* path);

struct IsectFillContext;
// Intersects the sample polylines of two sampled curves chord by chord and appends each crossing,
// with the chord indices as piece indices, through IsectAppendResult.
void LocusIntersectSampled(IsectFillContext* ctx, GObj* first, GObj* second);
