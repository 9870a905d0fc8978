// Sampled curves (object class 6): loci, plots and images under point-to-point maps. A sampled
// curve is a row of samples over a parameter domain: the record, its set-up and sample counts, the
// pass that decides which samples are joined, the exact point at any parameter, and the curve
// operations that let points lie on it, be measured along it and intersect it.
//
// Samples of plots and point loci are PlotSample records (SampledCurveSample reaches any of
// them). Everything here runs on the user-interface thread; the joining pass hands parts of its
// flag work to the worker pool, each part writing only its own samples' link flags.
#pragma once

#include <cstdint>

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// The domain record (what documents store, in memory form).
struct SampledDomain {
    double minimum;
    double maximum;
    int32_t form;           // plots 0 y=f(x), 1 x=f(y), 2 r=f(theta), 3 theta=f(r); 4 others
    int32_t sampleCount;    // never negative
    int32_t domainKind;     // 0 closed, 1 [0, 1], 2 ray-like, 3 line-like (plots)
    int32_t discrete;       // draw the samples as separate dots
    int32_t arrows;         // show arrowheads and end points
    int32_t angleParam;     // loci of a value: the parameter is an angle
    int32_t distanceParam;  // loci of a value: the parameter is a distance
};

// One sample of a plot or point locus.
struct PlotSample {
    double x;  // sketch pixels
    double y;
    double t;      // the parameter
    int32_t link;  // kLink...
    int32_t reserved;
};
static_assert(sizeof(PlotSample) == 32);

inline constexpr int32_t kLinkUndefined = 0;
inline constexpr int32_t kLinkPieceStart = 1;  // defined, begins a new piece
inline constexpr int32_t kLinkJoined = 2;      // joined to the previous sample
inline constexpr int32_t kLinkStraight = 3;    // joined, the step in equals the step out

// End marks: what the renderer draws at an end.
inline constexpr int32_t kEndMarkSquare = 0;  // a defined end of a bounded domain
inline constexpr int32_t kEndMarkNone = 1;    // closed, undefined or failed
inline constexpr int32_t kEndMarkDart = 2;    // an arrowhead along the end direction

// The class data of a sampled curve.
struct SampledCurve {
    GObj obj;                   // the common header
    SampledDomain domain;       // the stored domain fields
    void* samples;              // sampleCount records of sampleSize bytes, kernel heap, owned
    double endDirection[2][2];  // (cos, sin) pointing away from the curve at the first and last
    int32_t endMark[2];         // kEndMark... at the start and at the end
    int32_t layer;              // drawing layer 0 ... 11
    uint16_t sampleSize;        // bytes per sample, a multiple of 8
    int32_t tracedClass;        // the class whose snapshots the samples are; 1 for plots
    int32_t instanceRow;        // ViewClassTable row of the traced class
    int32_t colourPerSample;    // 4 more bytes per sample hold the traced object's colour
    void* viewRecord;           // the instance row's view record, owned
};

// The in-memory domain record and the stored one (older documents store the first 32 bytes).
static_assert(sizeof(SampledDomain) == 48);
inline constexpr int kSampledRecordSize = 40;
inline constexpr int kSampledRecordOldSize = 32;

// The curve record of an object of class 6.
inline SampledCurve* SampledAsCurve(GObj* obj) {
    return reinterpret_cast<SampledCurve*>(obj);
}
// Parent i of the object; null when the list is shorter or the handle is no longer live.
GObj* SampledParentAt(GObj* obj, int i);
// A function plot: an object of class 6 made by construction 86, 121 or 122.
bool SampledIsPlot(const GObj* obj);

// Sample i of a curve (0 <= i < sampleCount).
inline PlotSample* SampledCurveSample(SampledCurve* c, int i) {
    return reinterpret_cast<PlotSample*>(static_cast<char*>(c->samples) +
                                         size_t(i) * c->sampleSize);
}

// Sample-count limits: at least kSampledMinPointSamples for curves traced by points, at least
// kSampledMinOtherSamples otherwise, at most the maximum-samples preference.
inline constexpr int kSampledMinPointSamples = 20;
inline constexpr int kSampledMinOtherSamples = 5;

// --- Set-up, counts and layers ---

// The domain of a plot by its form: form 2 [0, 2 pi]; otherwise the visible part of the current
// sketch's window in the plot's coordinate system, or 10 ... -10 without a view or system. Stores
// the form.
void LocusSetDomainForm(GObj* curve, int form);
// The drawing layer of the curve.
void SampledCurveSetLayer(GObj* curve);
// n clamped to the curve's limits (the minimum wins over a smaller preference).
int32_t LocusClampSampleCount(GObj* curve, int64_t n);
// Replaces the sample array by one of n samples (clamped) and recomputes the curve. 1, or 0 when
// out of memory with the old samples and count kept.
int LocusSetSampleCount(GObj* curve, int64_t n);
// Scales the count by 1.33 (up) or 0.75 (down), truncated and clamped.
int LocusScaleSamples(GObj* curve, int up);
// The enumerator of a curve's samples (curve is the GObj): calls visit(state, sample, index) with
// each sample in order, and once more with sample 0 on a closed curve. 0 when visit stopped the
// walk, else 1.
int LocusWalkSamples(void* curve, bool (*visit)(void* state, void* sample, int index), void* state);

// --- Exact points and the joining pass ---

// The exact point of the curve at parameter t (not normalised); *defined 0 when it has none. A
// locus moves its driver to t and recomputes its chain; the driver is put back when the
// outermost hold of the curve ends (each call holds it for itself).
void PlotPointAt(GObj* curve, double t, GeomPoint* out, int* defined);
// Holds a locus's driver state (nothing for other curves): the first hold saves the driver's
// position, defined flag, parameter list and, for a value locus, the parameter's value; the last
// release puts them back and recomputes the chain. Holds nest.
void SampledCurveHoldDriver(GObj* curve);
void SampledCurveReleaseDriver(GObj* curve);
// Sets the link flags of the samples, refines the boundaries between defined and undefined
// samples, sets the end marks and directions and grows bounds (inclusive pixels) by what moved.
// The flag work runs in parts on the worker pool; the result does not depend on the part count.
void SampledCurveConnectSamples(GObj* curve, Rect16* bounds);
// The exact points at the end sample's t - h and t + h, h halved up to 9 times until both lie
// within 10 pixels of each other in x and y; false when that never happens or a point is missing.
bool SampledCurveEndTangent(GObj* curve, int endSample, double h, GeomPoint out[2]);

// Recomputes the chain of a locus (parents, from index first): each object in turn, except a
// sampled curve other than the traced object whose samples no later chain object reads (a
// construction that needs samples): that one only takes its defined flag from its parents. With
// relabel, shown labels follow their objects (the chain put back); a sample leaves them.
void LocusRecomputeChain(ArenaList parents, GObj* traced, int first, int relabel);
void LocusCompute(GObj* obj, const ObjRef* parents);
// The mode of a locus: its domain kind (0 ... 3); 0 and 1 keep a locus still while its driver
// moves along a still path.
int SampledLocusMode(const GObj* obj);
void MapImagePointCompute(GObj* obj, const ObjRef* parents);
void PlotComputeSamples(GObj* obj, const ObjRef* parents);
void SampledFnCompute(GObj* obj, const ObjRef* parents);

// The sample cache of a function defined by a picture's height (construction 101), kept in its
// object in place of the program. Arrays from the kernel heap, owned; rebuilt only on the
// user-interface thread by SampledFnCompute, read by lookups on any thread.
struct SampledFn {
    double firstX;  // x of the left edge of the first and of the last cell, system units
    double lastX;
    int32_t capacity;       // cells the arrays hold
    int32_t count;          // cells in use; 0 when the function is undefined
    double step;            // between cells, coordinate-system units
    double* scratch;        // capacity doubles: the smoothing passes' unchanged values
    double* values;         // capacity doubles, larger is higher
    int32_t* defined;       // capacity flags
    uint32_t pictureCount;  // the parents' recompute counts when the cache was built; 0 stale
    uint32_t systemCount;
};
static_assert(sizeof(SampledFn) == 64);

inline constexpr int kSampledFnCapacity = 512;

// 1 with the function's value at x, 0 when x lies outside the cache or in an undefined cell.
// Values sit at cell centres and are interpolated linearly toward a defined neighbour only.
int SampledFnLookup(const SampledFn* cache, double x, double* value);
// Smooths every run of defined cells passes times; the ends of each run keep their values.
void SampledFnSmooth(SampledFn* cache, int passes);
// Frees the arrays and zeroes capacity, count and step.
void SampleCacheFree(SampledFn* cache);
// Where the height profile of a picture comes from (PicHeightProfile unless a test sets another;
// null restores it).
using SampledFnProfileFn = int (*)(int n, GObj* picture, int* count, double* heights,
                                   int32_t* filled, double* x0, double* step);
void SampledFnSetProfileSource(SampledFnProfileFn fn);
// Execute handler 77: a function defined by the height of the selected drawing in the marked or
// default coordinate system, named and selected; a drawing without transparent pixels asks first.
void CmdFunctionFromDrawing(int32_t argument);
void SampledCurveDraw(DrawPort* port, GObj* obj);
void SampledCurveDrawSelected(DrawPort* port, GObj* obj);
void SampledCurveUpdateScreen(DrawPort* port, GObj* obj);
int SampledCurveHitTest(Point16 pt, GObj* obj);
int SampledCurveRectTest(const Rect16* r, GObj* obj);
int LocusSetup(GObj* obj, void* data);
void LocusFreeSamples(GObj* obj);
int SampledCurveSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                         int32_t* state);
int SampledCurveStreamRecord(PickleContext* ctx);
int SampledCurveHasLabel(GObj* obj);
float SampledCurveOpacity(GObj* obj);
uint32_t SampledCurvePropertyMask(GObj* obj);
int SampledCurveIsPath(GObj* obj);
int SampledCurveColourCategory(GObj* obj);
int SampledCurveAnchorPoint(GObj* obj, int type, Point16* out);

// --- Stored domain record ---

// Reads a stored domain record of size bytes: 0, 4 (longer than 40: the rest ignored) or 39 (a
// bad size, domain untouched). The 32-byte form reads with arrows 1 and parameter kind 0.
int SampledDomainRead(const uint8_t* bytes, size_t size, SampledDomain* out);
// Writes the 40-byte stored record, little-endian.
void SampledDomainWrite(const SampledDomain* domain, uint8_t out[kSampledRecordSize]);
// Converts a domain for a stored record of document version 1 (intoCreation 0): 13 when the form
// is above 5 or the kind above 3; or for a creation record (intoCreation 1): a form above 4 is 12
// unless the source is a version-1 record, when it becomes 4, and a kind above 3 is 12. 0
// otherwise.
int SampledCurveConvertRecord(SampledDomain* domain, int intoCreation, int sourceVersion1);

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

// The smoothing level (0 ... 7) of a picture function (construction 101): the low three bits of
// its first value-list item. Set: an unchanged level does nothing (0); a changed one is stored,
// the cache made stale for the next recomputation, and 1 returned. Other constructions read 0 and
// change nothing.
int SampledFnSetSmoothing(int level, GObj* function);
int SampledFnGetSmoothing(GObj* function);
