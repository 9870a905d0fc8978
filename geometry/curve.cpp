// The curve-class table, the operations shared by several curve classes, the pickle of points on
// paths and the anchor point of paths.
#include "geometry/curve.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "calc/coordsys.h"
#include "calc/sampled.h"
#include "docfile/pickle.h"
#include "docfile/picklecb.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"

// clang-format off
extern constexpr CurveClassRow CurveClassTable[kCurveClassCount] = {
    {// 0 segment
     .blockItems = 2, .pointAt = StraightCurvePointAt, .pointAtBlock = CurvePointAtStored,
     .randomPoint = StraightCurveRandomSegment, .nearestPoint = StraightCurveNearestPoint,
     .paramRange = StraightCurveRangeSegment, .withinRange = CurveParamWithinRange,
     .sample = StraightCurveSample, .pickleBlock = PickleCurveParam, .domain = CurveDomainBounded,
     .intervalLength = StraightCurveIntervalLength, .blockFromParam = CurveBlockFromParam,
     .paramInterval = CurveParamInterval, .relativePos = CurveRelativePos,
     .valueAt = CurveValueOnBounded, .solverOps = StraightCurveSolverOps},
    {// 1 ray
     .blockItems = 2, .pointAt = StraightCurvePointAt, .pointAtBlock = CurvePointAtStored,
     .randomPoint = StraightCurveRandomRayLine, .nearestPoint = StraightCurveNearestPoint,
     .paramRange = StraightCurveRangeRay, .withinRange = StraightCurveWithinRangeRay,
     .sample = StraightCurveSample, .pickleBlock = PickleCurveParam, .domain = CurveDomainRay,
     .intervalLength = StraightCurveIntervalLength, .blockFromParam = CurveBlockFromParam,
     .paramInterval = CurveParamInterval, .relativePos = CurveRelativePos,
     .valueAt = StraightCurveValueRay, .solverOps = StraightCurveSolverOps},
    {// 2 line
     .blockItems = 2, .pointAt = StraightCurvePointAt, .pointAtBlock = CurvePointAtStored,
     .randomPoint = StraightCurveRandomRayLine, .nearestPoint = StraightCurveNearestPoint,
     .paramRange = StraightCurveRangeLine, .withinRange = StraightCurveWithinRangeRay,
     .sample = StraightCurveSample, .pickleBlock = PickleCurveParam, .domain = CurveDomainLine,
     .intervalLength = StraightCurveIntervalLength, .blockFromParam = CurveBlockFromParam,
     .paramInterval = CurveParamInterval, .relativePos = CurveRelativePos,
     .valueAt = StraightCurveValueLine, .solverOps = StraightCurveSolverOps},
    {// 3 axis
     .blockItems = 2, .pointAt = StraightCurvePointAt, .pointAtBlock = CurvePointAtStored,
     .randomPoint = StraightCurveRandomRayLine, .nearestPoint = StraightCurveNearestPoint,
     .paramRange = StraightCurveRangeLine, .withinRange = StraightCurveWithinRangeRay,
     .sample = StraightCurveSample, .pickleBlock = PickleCurveParam, .domain = CurveDomainLine,
     .intervalLength = StraightCurveIntervalLength, .blockFromParam = CurveBlockFromParam,
     .paramInterval = CurveParamInterval, .relativePos = AxisCurveRelativePos,
     .valueAt = AxisCurvePointForValue, .solverOps = StraightCurveSolverOps},
    {// 4 polygon
     .blockItems = 4, .pointAt = PolygonCurvePointAt, .pointAtBlock = PolygonCurvePointAtStored,
     .randomPoint = PolygonCurveRandomPoint, .nearestPoint = PolygonCurveNearestPoint,
     .paramRange = PolygonCurveRange, .withinRange = CurveParamWithinRange,
     .sample = PolygonCurveSample, .pickleBlock = PolygonCurvePickleBlock,
     .domain = CurveDomainClosed, .intervalLength = PolygonCurveIntervalLength,
     .blockFromParam = PolygonCurveBlockFromParam, .paramInterval = CurveParamInterval,
     .relativePos = CurveRelativePos, .valueAt = CurveValueOnClosed,
     .solverOps = PolygonCurveSolverOps},
    {// 5 circle
     .blockItems = 4, .pointAt = CircleCurvePointAt, .pointAtBlock = CircleCurvePointAtBlock,
     .randomPoint = CircleCurveRandomPoint, .nearestPoint = CircleCurveNearestPoint,
     .paramRange = CircleCurveRange, .withinRange = CurveParamWithinRange,
     .sample = CircleCurveSample, .pickleBlock = PickleCurveParam, .domain = CurveDomainClosed,
     .intervalLength = CircleCurveIntervalLength, .blockFromParam = CircleCurveBlockFromParam,
     .paramInterval = CircleCurveParamInterval, .relativePos = CircleCurveRelativePos,
     .valueAt = CircleCurveValueAt, .solverOps = CircleCurveSolverOps},
    {// 6 sampled curve
     .blockItems = 2, .pointAt = SampledCurvePointAt, .pointAtBlock = SampledCurvePointAtParam,
     .randomPoint = SampledCurveRandomPoint, .nearestPoint = PlotNearestPoint,
     .paramRange = SampledCurveVisibleRange, .withinRange = CurveParamWithinRange,
     .sample = SampledCurveVisitPoints, .pickleBlock = PickleCurveParam,
     .domain = SampledCurveDomainKind, .intervalLength = SampledCurveIntervalLength,
     .blockFromParam = CurveBlockFromParam, .paramInterval = SampledCurveParamInterval,
     .relativePos = SampledCurveRelativePosition, .valueAt = SampledCurvePointForValue,
     .solverOps = SampledCurveSolverOps},
    {// 7 arc
     .blockItems = 2, .pointAt = ArcCurvePointAt, .pointAtBlock = ArcCurvePointAtStored,
     .randomPoint = ArcCurveRandomPoint, .nearestPoint = ArcCurveNearestPoint,
     .paramRange = ArcCurveRange, .withinRange = CurveParamWithinRange,
     .sample = ArcCurveSample, .pickleBlock = PickleCurveParam, .domain = ArcCurveDomain,
     .intervalLength = ArcCurveIntervalLength, .blockFromParam = ArcCurveBlockFromParam,
     .paramInterval = ArcCurveInterval, .relativePos = CurveRelativePos,
     .valueAt = CurveValueOnArc, .solverOps = ArcCurveSolverOps},
};
// clang-format on

static_assert(std::size(CurveClassTable) == kCurveClassCount);

// The functions below reach the table through this pointer, indexed by curve class, so the
// position of a row in the table is its class number and rows cannot be reordered on their own.
const CurveClassRow* CurveClassRows = CurveClassTable;

// The index counts doubles, not items: each double fills a pair of items, so index 1 starts at
// item 2. Copying the bytes avoids relying on the items being aligned for a double.
double CurveBlockDouble(const CurveParamBlock* block, int index) {
    double v;
    std::memcpy(&v, &block->items[2 * index], sizeof v);
    return v;
}

// No bounds check is made: the caller keeps the index within the block's items.
void CurveBlockSetDouble(CurveParamBlock* block, int index, double value) {
    std::memcpy(&block->items[2 * index], &value, sizeof value);
}

// Gives kCurveClassNone for any genus whose class falls outside the table, so every other result
// is a valid row index.
int CurveClassOf(GObj* path) {
    int c = GenusCurveClass(path->genus);
    return c >= 0 && c < kCurveClassCount ? c : kCurveClassNone;
}

// Null means the object is not a path; callers test for it before using a row.
const CurveClassRow* CurveRowOf(GObj* path) {
    int c = CurveClassOf(path);
    return c == kCurveClassNone ? nullptr : &CurveClassRows[c];
}

// --- Generic operations ---

void CurvePointAtStored(GObj* path, GObj* point) {
    const CurveClassRow* row = CurveRowOf(path);
    PointObject* p = reinterpret_cast<PointObject*>(point);
    // One stored double takes two items, so a shorter list cannot hold a parameter. The point is
    // then marked undefined and its coordinates stay as they were.
    if (!row || ArenaCountOf(point->values) < 2) {
        point->defined = 0;
        return;
    }
    double t;
    // Only the first double is read. Polygons and circles, whose blocks have four items, name
    // their own functions in the table instead of this one.
    std::memcpy(&t, ArenaItems(point->values), sizeof t);
    // Starting from the present position means that a pointAt which writes nothing leaves the
    // point where it was.
    GeomPoint out = {p->x, p->y};
    int defined = 1;
    row->pointAt(path, t, &out, &defined);
    p->x = out.x;
    p->y = out.y;
    point->defined = defined;
}

void CurveParamWithinRange(GObj* path, double* param, double range[2]) {
    const CurveClassRow* row = CurveRowOf(path);
    if (!row) return;
    // The range is filled in even when param is null, so a caller can use this function just to
    // ask for it.
    row->paramRange(path, nullptr, range);
    // Both ends count as inside. With a range of 0 to 1, a parameter of 1 is kept and 1.2 goes on
    // to be replaced.
    if (!param || !(*param < range[0] || *param > range[1])) return;
    GeomPoint pt;
    // A parameter out of range is not clamped to the nearer end: randomPoint overwrites it with
    // that of a random point on the path. The point itself is discarded.
    row->randomPoint(path, 1, CurrentSketch ? &CurrentSketch->window : nullptr, nullptr, param,
                     &pt);
}

// For classes whose block is just the parameter. The path is not consulted, and clearing the block
// first leaves zeros in whatever the parameter does not fill.
void CurveBlockFromParam(GObj*, double t, CurveParamBlock* block) {
    *block = {};
    CurveBlockSetDouble(block, 0, t);
}

// Measures the stretch between parameters p and q and tells whether it runs from p towards larger
// parameters. The range array serves twice: first as the ordered pair to be measured, then as the
// limits handed back.
void CurveParamInterval(GObj* path, double p, double q, double range[2], double* length,
                        int* forward) {
    const CurveClassRow* row = CurveRowOf(path);
    if (!row) return;
    const int domain = row->domain(path);
    *forward = p < q;
    // The pair must be in ascending order here because intervalLength reads it next; p and q may
    // come in either order.
    range[0] = p < q ? p : q;
    range[1] = p < q ? q : p;
    row->intervalLength(path, range, length);
    // The length has been taken, so range can now be overwritten with the whole domain. A ray gets
    // only its lower limit, 0, and a line keeps the ordered pair.
    if (domain == kCurveDomainClosed || domain == kCurveDomainBounded) {
        range[0] = 0;
        range[1] = 1;
    } else if (domain == kCurveDomainRay) {
        range[0] = 0;
    }
    if (domain == kCurveDomainClosed) {
        // The shorter way round.
        const double unit[2] = {0, 1};
        double whole = 0;
        row->intervalLength(path, unit, &whole);
        // Example: on a closed path of length 10 with evenly spread parameters, p = 0.9 and q =
        // 0.1 first give length 8, not forward. The other way round is 2, so the result is 2,
        // forward, passing through 1 to reach 0.1. At exactly half the length the direct way is
        // kept.
        if (*length > whole - *length) {
            *length = whole - *length;
            *forward = !*forward;
        }
    }
}

void CurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param) {
    const CurveClassRow* row = CurveRowOf(path);
    // For an object that is not a path, out and param are left unwritten.
    if (row) row->nearestPoint(path, q, out, param, nullptr);
}

int CurveValueOnBounded(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    // A null value asks only for the permitted range; out is not touched. When a value is given,
    // range is not written.
    if (!value) {
        range[0] = 0;
        range[1] = 1;
        return kCurveValueDefined;
    }
    // Values outside the path are refused, not clamped; 0 and 1 themselves are accepted.
    if (*value < 0 || *value > 1) return kCurveValueOutOfRange;
    const CurveClassRow* row = CurveRowOf(path);
    if (!row) return kCurveValueUndefined;
    int defined = 1;
    row->pointAt(path, *value, out, &defined);
    return defined ? kCurveValueDefined : kCurveValueUndefined;
}

int CurveValueOnClosed(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    if (!value) {
        range[0] = 0;
        range[1] = 1;
        return kCurveValueDefined;
    }
    const CurveClassRow* row = CurveRowOf(path);
    if (!row) return kCurveValueUndefined;
    int defined = 1;
    // A closed path has no ends, so the value wraps: 2.25 gives the same point as 0.25. Nothing is
    // reported as out of range here.
    row->pointAt(path, GeomFractionalPart(*value), out, &defined);
    return defined ? kCurveValueDefined : kCurveValueUndefined;
}

int CurveValueOnArc(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    const CurveClassRow* row = CurveRowOf(path);
    // Whether an arc is closed is asked of the object on each call. For a value of 1.25, a closed
    // one wraps to 0.25 while an open one answers out of range.
    if (row && row->domain(path) == kCurveDomainClosed)
        return CurveValueOnClosed(path, value, out, range);
    return CurveValueOnBounded(path, value, out, range);
}

// The four domain functions ignore the object, as their classes have a fixed domain;
// CurveParamInterval and CurveValueOnArc branch on the answer.
int CurveDomainClosed(GObj*) {
    return kCurveDomainClosed;
}

int CurveDomainBounded(GObj*) {
    return kCurveDomainBounded;
}

int CurveDomainRay(GObj*) {
    return kCurveDomainRay;
}

int CurveDomainLine(GObj*) {
    return kCurveDomainLine;
}

// --- Pickle of points on paths ---

static constexpr int kResultUnknown = 12;
static constexpr int kResultCannotStore = 13;
// The source is absent or too short to hold the four-byte kind word.
static constexpr int kResultBadRecord = 39;

// Finds the genus of the path from whichever kind of source is given, then hands the whole context
// to that class's block function. The cursor is only peeked at, so the block function still starts
// at the kind word.
int PointOnPathPickle(PickleContext* ctx) {
    const PickleSide& src = ctx->source;
    int genus = kGenusNone;
    if (src.kind == kPickleSideObject) {
        // The path is the point's first parent. If the object or that parent is absent, genus
        // stays kGenusNone for the lookup below.
        GObj* path = src.obj ? GObjListAt(src.obj->parents, 0) : nullptr;
        if (path) genus = path->genus;
    } else {
        // The kind word: construction in the low 16 bits, genus (memory) or its serial (record)
        // above them.
        if (!src.cursor || src.size < 4) return kResultBadRecord;
        if (src.kind == kPickleSideRecord) {
            genus = GenusFromSerial(src.cursor[2]);
        } else {
            uint32_t word;
            std::memcpy(&word, src.cursor, sizeof word);
            // The cast keeps the sign of a negative genus: 0xffff in the upper half becomes -1. A
            // word of 0x0005000f gives genus 5, with construction 15 below it.
            genus = int16_t(word >> 16);
        }
    }
    const int curveClass = GenusCurveClass(genus);
    // A stored genus this version does not know is unknown data (12); a live one that no curve
    // class serves cannot be stored (13).
    if (curveClass < 0 || curveClass >= kCurveClassCount)
        return src.kind == kPickleSideRecord ? kResultUnknown : kResultCannotStore;
    return CurveClassRows[curveClass].pickleBlock(ctx);
}

// --- Anchor point ---

static Point16 roundPoint(GeomPoint p) {
    return {NumScreenRound(p.x), NumScreenRound(p.y)};
}

int CurveAnchorPoint(GObj* obj, int type, Point16* out) {
    const CurveClassRow* row = CurveRowOf(obj);
    if (!CurrentSketch || !row) {
        // Without a sketch there is no window to place the anchor in, and without a row no curve
        // to follow, so the centre of the bounds serves.
        Rect16Center(&obj->bounds, out);
        return 1;
    }
    const Rect16* window = &CurrentSketch->window;
    double range[2] = {0, 1};
    row->paramRange(obj, window, range);
    // Types 0 to 4 divide the range into sixths, leaving out both ends. With a range of 2 to 8,
    // type 2 gives 2 + 0.5 * 6 = 5, the middle.
    const double t = range[0] + (type + 1) / 6.0 * (range[1] - range[0]);
    GeomPoint p = {0, 0};
    int defined = 1;
    row->pointAt(obj, t, &p, &defined);
    *out = roundPoint(p);
    // An anchor already in the window is kept; otherwise up to ten random points of the path are
    // tried. The test uses the rounded point, since that is what the caller receives.
    for (int tries = 0; tries < 10 && !Rect16ContainsPoint(window, *out); tries++) {
        row->randomPoint(obj, 1, window, nullptr, nullptr, &p);
        *out = roundPoint(p);
    }
    // If no try landed inside, the window's centre is used, even though it need not lie on the
    // path.
    if (!Rect16ContainsPoint(window, *out)) Rect16Center(window, out);
    return 1;
}
