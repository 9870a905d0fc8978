// Straight objects (object class 2) and the straight part of axes (class 9): computes, class
// methods and the curve operations of curve classes 0 to 3.
#include "geometry/straightobj.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "calc/coordsys.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/genus.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"

// Keeps a straight path as two points and a direction derived from them, and answers drawing, hit,
// storage and curve questions from that record. The computes, the state reader, the transform and
// print drawing all hand their points to StraightObjSetPoints, which has StraightClipToView
// rebuild the derived screen geometry. The curve operations read the same record and place a
// parameter t at P0 + t (P1 - P0), so they depend on dx and dy having been rebuilt after the last
// change of points. Segments, rays and lines share this formula and differ only in the limits put
// on t. Random points and ray limits go back through the path's curve class row to get its range.
static_assert(offsetof(AxisObject, straight) == 0, "axes begin with a straight object");

// The cast also holds for class 9 because the assertion above pins the straight part to offset 0
// of an axis.
StraightRecord* StraightObjRecord(GObj* obj) {
    // Axes begin with the same fields as straight objects.
    return &reinterpret_cast<StraightObject*>(obj)->line;
}

// The points arrive by value, so they survive the writes to out. With dx 0 the slope keeps its
// former value, so test dx before using it. Example: (1, 2) and (4, 8) give dx 3, dy 6, slope 2.
void StraightRecordSet(GeomPoint p0, GeomPoint p1, StraightRecord* out) {
    out->x0 = p0.x;
    out->y0 = p0.y;
    out->x1 = p1.x;
    out->y1 = p1.y;
    out->dx = p1.x - p0.x;
    out->dy = p1.y - p0.y;
    if (out->dx != 0) out->slope = out->dy / out->dx;
}

// The class and range tests come first because they guard the table index; an axis or a genus
// outside the table never reaches GenusTable.
int StraightShapeGenus(GObj* obj) {
    if (obj->objClass == 9 || obj->genus < 0 || obj->genus >= kGenusFirstUnion) return kGenusLine;
    const int shape = GenusTable[obj->genus].shape;
    return shape == kGenusRay || shape == kGenusSegment ? shape : kGenusLine;
}

void StraightObjSetPoints(GObj* obj, GeomPoint p0, GeomPoint p1) {
    StraightRecord* r = StraightObjRecord(obj);
    r->x0 = p0.x;
    r->y0 = p0.y;
    r->x1 = p1.x;
    r->y1 = p1.y;
    // Must precede the clipping, which would otherwise work on infinities or NaN. The bad points
    // are already stored by now, while direction, screen ends and bounds still describe the
    // previous ones.
    if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p1.x) ||
        !std::isfinite(p1.y)) {
        obj->defined = 0;
        return;
    }
    StraightClipToView(obj);
}

// --- Computes ---

void StraightObjComputeThrough(GObj* obj, const ObjRef* parents) {
    StraightObjSetPoints(obj, PointObjPosition(ObjRefDeref(parents[0])),
                         PointObjPosition(ObjRefDeref(parents[1])));
}

void StraightObjComputePerpendicular(GObj* obj, const ObjRef* parents) {
    const GeomPoint v = PointObjPosition(ObjRefDeref(parents[0]));
    const StraightRecord* s = StraightObjRecord(ObjRefDeref(parents[1]));
    // Turning (dx, dy) a quarter gives (dy, -dx); half of it goes to each side of the point.
    // Example: parent direction (4, 2) and point (10, 10) give h = (1, -2), P0 = (11, 8), P1 = (9,
    // 12). The new direction (-2, 4) has the parent's length and dot product 0 with it.
    const double hx = s->dy / 2, hy = -s->dx / 2;
    StraightObjSetPoints(obj, {v.x + hx, v.y + hy}, {v.x - hx, v.y - hy});
}

void StraightObjComputeParallel(GObj* obj, const ObjRef* parents) {
    const GeomPoint v = PointObjPosition(ObjRefDeref(parents[0]));
    const StraightRecord* s = StraightObjRecord(ObjRefDeref(parents[1]));
    // Half the parent's direction on either side keeps its length and sense: P1 - P0 is again (dx,
    // dy).
    const double hx = s->dx / 2, hy = s->dy / 2;
    StraightObjSetPoints(obj, {v.x - hx, v.y - hy}, {v.x + hx, v.y + hy});
}

void StraightObjComputeBisector(GObj* obj, const ObjRef* parents) {
    const GeomPoint p = PointObjPosition(ObjRefDeref(parents[0]));
    const GeomPoint v = PointObjPosition(ObjRefDeref(parents[1]));
    const GeomPoint q = PointObjPosition(ObjRefDeref(parents[2]));
    // An arm of length zero would make the divisions by its length below fail.
    if (GeomPointsEqual(v, p) || GeomPointsEqual(v, q)) {
        obj->defined = 0;
        return;
    }
    // Both arms scaled to one length: their half sum points along the bisector.
    const double ax = p.x - v.x, ay = p.y - v.y, bx = q.x - v.x, by = q.y - v.y;
    // Without equal lengths the longer arm would pull the sum towards itself. Example: arms (3, 0)
    // and (0, 5) become (k, 0) and (0, k) with k the scale, so m lies at V + (k/2, k/2), on the 45
    // degree line.
    const double sa = kNumBisectorScale / std::sqrt(ax * ax + ay * ay);
    const double sb = kNumBisectorScale / std::sqrt(bx * bx + by * by);
    const GeomPoint m = {v.x + (ax * sa + bx * sb) / 2, v.y + (ay * sa + by * sb) / 2};
    // Opposite arms of equal length cancel, so m falls back on V apart from rounding; hence a band
    // and not a test for exactly 0.
    if (std::fabs(m.x - v.x) < kNumBisectorBand && std::fabs(m.y - v.y) < kNumBisectorBand) {
        obj->defined = 0;  // a straight angle has no direction to halve
        return;
    }
    // V goes in as P0, so the ray starts at the vertex and m only gives its direction.
    StraightObjSetPoints(obj, v, m);
}

// --- Class methods ---

void StraightObjDrawScaled(DrawPort* port, GObj* obj) {
    // Borrows the object itself for the scaled drawing, so the class's ordinary draw method can be
    // used. Example: origin 10 and factor 2 take x 5 to 30.
    StraightObject* s = reinterpret_cast<StraightObject*>(obj);
    const StraightRecord saved = s->line;
    const int32_t defined = obj->defined;
    const double f = PrintScale.factor;
    const double ox = PrintScale.origin.x, oy = PrintScale.origin.y;
    StraightObjSetPoints(obj, {(saved.x0 + ox) * f, (saved.y0 + oy) * f},
                         {(saved.x1 + ox) * f, (saved.y1 + oy) * f});
    if (obj->defined) GObjClassRows[obj->objClass].draw(port, obj);
    // The saved copy goes back whole; dividing by the factor again could leave rounding errors in
    // the points.
    s->line = saved;
    obj->defined = defined;
    // Screen ends and bounds were not saved, so they are derived afresh. This has to follow the
    // restored record, or they would stay at print scale.
    StraightClipToView(obj);
}

int StraightObjHitTest(Point16 pt, GObj* obj) {
    const float w = LineStyleOf(obj->lineWidth).width;
    // The margin lets a horizontal or vertical straight, whose bounds are very thin, still be hit.
    // Example: width 3 and magnetism 4 grow the box by 1 + 4 = 5 on each side.
    const int grow = int(w) / 2 + KernelPrefs.selectionMagnetism;
    const Rect16& b = obj->bounds;
    if (pt.x < b.left - grow || pt.x > b.right + grow || pt.y < b.top - grow ||
        pt.y > b.bottom + grow)
        return 0;
    return GeomPointNearLine(int(std::ceil(w)), StraightObjRecord(obj), pt);
}

int StraightObjHitRect(const Rect16* r, GObj* obj) {
    const StraightObject* s = reinterpret_cast<const StraightObject*>(obj);
    // Uses the drawn part and not P0 and P1, so the result is only as current as the last
    // clipping.
    return Rect16HitsSegment(r, s->screenEnd[0], s->screenEnd[1]);
}

int StraightObjPickleState(PickleContext* ctx) {
    GObj* into = nullptr;
    // Moves four consecutive doubles from the start of the record, so x0, y0, x1, y1 must stay its
    // first fields and in this order.
    const int result = ObjClassPickleDoubles(ctx, offsetof(StraightObject, line), 4, &into);
    if (into) {
        // An object handed back here needs its derived fields rebuilt from the points. The pickle
        // result is returned unchanged either way.
        const StraightRecord r = *StraightObjRecord(into);
        StraightObjSetPoints(into, {r.x0, r.y0}, {r.x1, r.y1});
    }
    return result;
}

void StraightObjTransform(GObj* source, GObj* target, const XformParams* params,
                          XformPointsFn map) {
    const StraightRecord* s = StraightObjRecord(source);
    // Working on a local copy lets target be the source, and leaves the source alone when it is
    // another object.
    GeomPoint pts[2] = {{s->x0, s->y0}, {s->x1, s->y1}};
    map(pts, pts, 2, params);
    // Copied before the points are set, so that a map yielding a non-finite point can still clear
    // the flag.
    target->defined = source->defined;
    StraightObjSetPoints(target, pts[0], pts[1]);
}

int StraightObjColourCategory(GObj*) {
    return kColourStraights;
}

// --- Curve operations ---

static GeomPoint pointAt(const StraightRecord* r, double t) {
    // Uses the stored dx and dy: t 0 gives P0, t 1 gives P1, and values outside run on along the
    // same line.
    return {r->x0 + t * r->dx, r->y0 + t * r->dy};
}

static Point16 screenOf(GeomPoint p) {
    return {NumScreenRound(p.x), NumScreenRound(p.y)};
}

static double drawFraction() {
    return GeomNextRandom() / kNumRandomScale;
}

static void writeBlock(CurveParamBlock* block, double t) {
    // The block is optional and is filled from the parameter alone; no path is passed.
    if (block) CurveBlockFromParam(nullptr, t, block);
}

void StraightCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined) {
    *out = pointAt(StraightObjRecord(path), t);
    // Every t counts as defined, even beyond a segment's ends; the limits are kept by the range,
    // value and solver operations.
    if (defined) *defined = 1;
}

void StraightCurveRandomSegment(GObj* path, int preferVisible, const Rect16* rect,
                                CurveParamBlock* block, double* param, GeomPoint* out) {
    const StraightRecord* r = StraightObjRecord(path);
    double t;
    if (preferVisible && path->defined) {
        // Repeated draws are worthwhile only if the path's bounds overlap the rectangle; otherwise
        // one accepted draw will do.
        const int tries = rect && Rect16Overlap(rect, &path->bounds) ? 15 : 1;
        for (int tried = 0;;) {
            // Stays a tenth away from both ends: a fraction of 0.25 gives t 0.3, while 0.5 gives
            // 0.5 and is drawn again.
            t = 0.1 + 0.8 * drawFraction();
            // Keep away from the midpoint: a draw in the band is drawn again and not counted.
            if (t > 0.4 && t < 0.6) continue;
            ++tried;
            // The last permitted draw is kept even when it lies outside the rectangle, so a point
            // always results.
            if (!rect || Rect16ContainsPoint(rect, screenOf(pointAt(r, t))) || tried == tries)
                break;
        }
    } else {
        t = drawFraction();
    }
    *out = pointAt(r, t);
    if (param) *param = t;
    writeBlock(block, t);
}

void StraightCurveRandomRayLine(GObj* path, int preferVisible, const Rect16* rect,
                                CurveParamBlock* block, double* param, GeomPoint* out) {
    const StraightRecord* r = StraightObjRecord(path);
    // This range stands when the path has no curve class row.
    double range[2] = {0, 2};
    if (const CurveClassRow* row = CurveRowOf(path)) row->paramRange(path, rect, range);
    // Example: a range of -50 to 60 shrinks to -1 to 2, and 0 to 40 to 0 to 2. A range of 5 to 9
    // stays, since the defining points are not in it.
    if (preferVisible && rect && path->defined && path->hidden == 0 && std::fabs(r->dx) < 28 &&
        std::fabs(r->dy) < 28) {
        // A short straight on screen: keep the point near its defining points.
        if (range[0] < -1 && range[1] > 1) range[0] = -1;
        if (range[1] > 2 && range[0] <= 0) range[1] = 2;
    }
    double t = 0;
    // Visible draws avoid the neighbourhood of P0 (t 0) and P1 (t 1). The fourth draw is kept
    // wherever it falls, which bounds the loop.
    for (int tried = 0; tried < 4; tried++) {
        t = range[0] + (range[1] - range[0]) * drawFraction();
        if (!preferVisible || (std::fabs(t) >= 0.1 && std::fabs(t - 1) >= 0.1)) break;
    }
    *out = pointAt(r, t);
    if (param) *param = t;
    writeBlock(block, t);
}

void StraightCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                               CurveParamBlock* block) {
    const StraightRecord* r = StraightObjRecord(path);
    const GeomPoint p0 = {r->x0, r->y0};
    double t = 0;
    if (r->dx == 0 && r->dy == 0) {
        *out = p0;  // no direction to project on
    } else {
        // The two flags passed on say whether the path has a start and an end: neither for a line,
        // a start for a ray, both for a segment.
        const int shape = path->objClass == 9 ? kGenusLine : StraightShapeGenus(path);
        t = GeomProjectOnDirection(q, out, p0, shape != kGenusLine, shape == kGenusSegment, r->dx,
                                   r->dy);
    }
    if (param) *param = t;
    writeBlock(block, t);
}

// The parameters of the part of the infinite line inside rect; 0 when there is none or it is
// not a finite interval.
static int visibleInterval(const StraightRecord* r, const Rect16* rect, double range[2]) {
    // Begins with the whole line and lets each side of the rectangle narrow it, every side written
    // as d t >= n. Example: x0 10, dx 20 and a rectangle from 0 to 110 across give t >= -0.5 and t
    // <= 5.
    double lo = -INFINITY, hi = INFINITY;
    if (!GeomClipTest(r->dx, rect->left - r->x0, &hi, &lo) ||
        !GeomClipTest(-r->dx, r->x0 - rect->right, &hi, &lo) ||
        !GeomClipTest(r->dy, rect->top - r->y0, &hi, &lo) ||
        !GeomClipTest(-r->dy, r->y0 - rect->bottom, &hi, &lo))
        return 0;
    // With dx and dy both 0 no side limits t, so the ends can remain infinite. On failure range is
    // left untouched.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return 0;
    range[0] = lo;
    range[1] = hi;
    return 1;
}

void StraightCurveRangeSegment(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = 1;
}

void StraightCurveRangeRay(GObj* path, const Rect16* rect, double range[2]) {
    double v[2];
    if (rect && path->defined && visibleInterval(StraightObjRecord(path), rect, v)) {
        // Cuts off the part behind the ray's origin: -0.5 to 5 becomes 0 to 5. With -3 to -1 only
        // that part is in view, the interval turns empty, and the default below applies.
        if (v[0] < 0) v[0] = 0;
        if (v[0] <= v[1]) {
            range[0] = v[0];
            range[1] = v[1];
            return;
        }
    }
    range[0] = 0;
    range[1] = 2;
}

void StraightCurveRangeLine(GObj* path, const Rect16* rect, double range[2]) {
    if (rect && path->defined && visibleInterval(StraightObjRecord(path), rect, range)) return;
    range[0] = -1;
    range[1] = 2;
}

// Fills range without a window first; paths that are not rays stop there with param unchanged.
// With no curve class row neither output is written.
void StraightCurveWithinRangeRay(GObj* path, double* param, double range[2]) {
    const CurveClassRow* row = CurveRowOf(path);
    if (!row) return;
    row->paramRange(path, nullptr, range);
    if (!GenusIsA(path->genus, kGenusRay)) return;
    const Rect16* window = CurrentSketch ? &CurrentSketch->window : nullptr;
    // A negative parameter lies behind the origin, so it is replaced by a newly drawn one and not
    // moved to 0.
    if (param && *param < 0) {
        GeomPoint pt;
        row->randomPoint(path, 1, window, nullptr, param, &pt);
    }
    if (range[0] < 0) row->paramRange(path, window, range);
}

void StraightCurveSample(GObj* path, const double range[2], int n, CurveSampleFn fn, void* user) {
    const StraightRecord* r = StraightObjRecord(path);
    if (n <= 0) return;
    // Example: 0 to 1 with n 5 gives step 0.25. A single sample sits at range[0] and avoids
    // dividing by 0.
    const double step = n > 1 ? (range[1] - range[0]) / (n - 1) : 0;
    for (int i = 0; i < n; i++) {
        // The last sample takes range[1] itself, so rounding in i * step cannot miss the end.
        const double t = i == n - 1 && n > 1 ? range[1] : range[0] + i * step;
        fn(user, t, pointAt(r, t), 1);
    }
}

void StraightCurveIntervalLength(GObj* path, const double range[2], double* length) {
    // One unit of t covers the distance from P0 to P1. Example: direction (3, 4) over 2 to 0 gives
    // 2 x 5 = 10; the order of the ends does not matter.
    const StraightRecord* r = StraightObjRecord(path);
    *length = std::fabs(range[1] - range[0]) * std::sqrt(r->dx * r->dx + r->dy * r->dy);
}

int StraightCurveValueRay(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    // A null value asks for the permitted range; out is not written then. With a value it is range
    // that stays unwritten.
    if (!value) {
        range[0] = 0;
        range[1] = INFINITY;
        return kCurveValueDefined;
    }
    if (*value < 0) return kCurveValueOutOfRange;
    *out = pointAt(StraightObjRecord(path), *value);
    return kCurveValueDefined;
}

int StraightCurveValueLine(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    if (!value) {
        range[0] = -INFINITY;
        range[1] = INFINITY;
        return kCurveValueDefined;
    }
    *out = pointAt(StraightObjRecord(path), *value);
    return kCurveValueDefined;
}

// --- Solver operations of classes 0 to 3 ---

namespace {

// P0 + t (P1 - P0) with derivative P1 - P0: segments take t in [0, 1], rays t >= 0, lines any t.
bool solverEvaluate(GObj* obj, double t, GeomPoint* point, GeomPoint* deriv) {
    const int genus = StraightShapeGenus(obj);
    // Written as a negated test so that a NaN parameter is refused too. On refusal point and deriv
    // keep their contents.
    if (genus == kGenusSegment && !(t >= 0 && t <= 1)) return false;
    if (genus == kGenusRay && !(t >= 0)) return false;
    const StraightRecord* s = StraightObjRecord(obj);
    *point = {s->x0 + t * s->dx, s->y0 + t * s->dy};
    *deriv = {s->dx, s->dy};
    return true;
}

// The object, with its own genus, against the chord as a segment.
void solverIntersectSegment(GObj* obj, const StraightRecord* segment, IsectFillContext* ctx,
                            int32_t pieceIndex) {
    // When the two do not meet, nothing is appended to ctx.
    GeomPoint p;
    double params[2];
    if (IsectLineLine(StraightObjRecord(obj), segment, kGenusSegment, StraightShapeGenus(obj), &p,
                      params))
        IsectAppendResult(p, -1, params[0], pieceIndex, ctx, params[1]);
}

constexpr IsectCurveOps kSolverOps = {
    .prepare = nullptr,
    .release = nullptr,
    .evaluate = solverEvaluate,
    .intersectSegment = solverIntersectSegment,
    .enumeratePieces = nullptr,
    .mapPieceParameter = nullptr,
};

}  // namespace

// One constant table serves every path, since the operations look up the genus at each call. Its
// null entries must be tested before they are called.
const IsectCurveOps* StraightCurveSolverOps(GObj*) {
    return &kSolverOps;
}
