// Circles and circle interiors (object classes 3 and 5): computes, class methods and the curve
// operations of curve class 5.
#include "geometry/circleobj.h"

#include <cmath>
#include <cstddef>

#include "calc/calcobj.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/arena.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"

// Keeps a circle as a centre and radius in doubles and derives from them the rounded screen
// centre, screen radius and bounds that the hit tests read. Computes, transforms and scaled
// drawing all store through setCircle, which ends in CircleObjUpdateScreen; that step can clear
// the defined flag but does not set it, so a caller that decides the flag must do so beforehand.
// The curve operations work on the doubles, not the screen values. Their parameter is an angle in
// radians growing counter-clockwise on the screen. Circles and interiors share the record and
// differ by class number.
static CircleObject* circleOf(GObj* obj) {
    return reinterpret_cast<CircleObject*>(obj);
}

// A non-finite value clears defined and returns before any rounding, so the previous screen values
// and bounds stay in place and mean nothing while the object is undefined.
void CircleObjUpdateScreen(GObj* obj) {
    CircleObject* c = circleOf(obj);
    if (!std::isfinite(c->centre[0]) || !std::isfinite(c->centre[1]) || !std::isfinite(c->radius)) {
        obj->defined = 0;
        return;
    }
    c->screenCentre[0] = NumScreenRound(c->centre[0]);
    c->screenCentre[1] = NumScreenRound(c->centre[1]);
    c->screenRadius = NumScreenRound(c->radius);
    const int x = c->screenCentre[0], y = c->screenCentre[1], r = c->screenRadius;
    // The sums are formed as ints and then clamped, because centre plus radius can leave the
    // 16-bit range even when each fits it.
    obj->bounds = {NumScreenClamp(x - r), NumScreenClamp(y - r), NumScreenClamp(x + r),
                   NumScreenClamp(y + r)};
}

// Unlike setCircle this also stamps class 3, so it turns the record into a circle whatever class
// it had.
void CircleRecordSet(GObj* obj, GeomPoint centre, double radius) {
    CircleObject* c = circleOf(obj);
    obj->objClass = 3;
    c->centre[0] = centre.x;
    c->centre[1] = centre.y;
    c->radius = radius;
    CircleObjUpdateScreen(obj);
}

static void setCircle(GObj* obj, GeomPoint centre, double radius) {
    CircleObject* c = circleOf(obj);
    c->centre[0] = centre.x;
    c->centre[1] = centre.y;
    c->radius = radius;
    CircleObjUpdateScreen(obj);
}

// --- Computes ---

void CircleObjComputeByPoint(GObj* obj, const ObjRef* parents) {
    const GeomPoint c = PointObjPosition(ObjRefDeref(parents[0]));
    const GeomPoint p = PointObjPosition(ObjRefDeref(parents[1]));
    // Coincident points would give radius 0, so the circle becomes undefined and keeps its old
    // geometry.
    if (GeomPointsEqual(c, p)) {
        obj->defined = 0;
        return;
    }
    const double dx = p.x - c.x, dy = p.y - c.y;
    setCircle(obj, c, std::sqrt(dx * dx + dy * dy));
}

void CircleObjComputeByRadius(GObj* obj, const ObjRef* parents) {
    const GeomPoint c = PointObjPosition(ObjRefDeref(parents[0]));
    GObj* source = ObjRefDeref(parents[1]);
    double radius;
    // A class 2 parent gives its own length, already in sketch pixels: dx 3 and dy 4 make radius
    // 5. Other parents are read as calculated values and need a unit conversion.
    if (source->objClass == 2) {
        const StraightRecord* s = StraightObjRecord(source);
        radius = std::sqrt(s->dx * s->dx + s->dy * s->dy);
    } else {
        double value;
        // Written as !(value > 0) so that zero, negative values and NaN are all refused; isfinite
        // also stops infinity.
        if (!CalcObjValue(source, &value) || !std::isfinite(value) || !(value > 0)) {
            obj->defined = 0;
            return;
        }
        const DocSettingsBlock* settings = SketchCurrentSettings();
        // Without current settings the conversion falls back to distance unit 0.
        radius = GeomDistanceFromUnits(settings ? settings->distanceUnit : 0, value);
    }
    setCircle(obj, c, radius);
}

void CircleObjComputeInterior(GObj* obj, const ObjRef* parents) {
    const CircleObject* from = circleOf(ObjRefDeref(parents[0]));
    setCircle(obj, {from->centre[0], from->centre[1]}, from->radius);
}

// --- Class methods ---

void CircleDrawScaledWith(DrawPort* port, GObj* obj, ObjDrawFn draw) {
    CircleObject* c = circleOf(obj);
    const double cx = c->centre[0], cy = c->centre[1], r = c->radius;
    const int32_t defined = obj->defined;
    const double f = PrintScale.factor;
    // The origin is added before scaling and applies to the centre only: with origin 20 and factor
    // 2, a centre x of 100 becomes 240 and a radius of 10 becomes 20.
    setCircle(obj, {(cx + PrintScale.origin.x) * f, (cy + PrintScale.origin.y) * f}, r * f);
    if (obj->defined && draw) draw(port, obj);
    // Scaling may overflow and clear defined, so the saved flag is put back before the original
    // geometry is stored. That last setCircle also rebuilds the screen values and bounds.
    obj->defined = defined;
    setCircle(obj, {cx, cy}, r);
}

void CircleObjDrawScaled(DrawPort* port, GObj* obj) {
    CircleDrawScaledWith(port, obj, GObjClassRows[obj->objClass].draw);
}

void CircleInteriorObjDrawScaled(DrawPort* port, GObj* obj) {
    CircleDrawScaledWith(port, obj, GObjClassRows[obj->objClass].draw);
}

int CircleRingHit(Point16 pt, int cx, int cy, int radius, int width) {
    // Half the line width, rounded up, widens the pick tolerance: width 3 adds 2. The 64-bit
    // arithmetic keeps the squares below from overflowing.
    const int64_t g = KernelPrefs.selectionMagnetism + (int64_t(width) + 1) / 2;
    const int64_t r = radius;
    const int64_t dx = int64_t(pt.x) - cx, dy = int64_t(pt.y) - cy;
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // The octagonal estimate is never below the distance: a quick rejection on both sides.
    const int64_t estimate = (ax > ay ? ax : ay) + (ax > ay ? ay : ax) / 2;
    if (estimate < r - g || estimate > 9 * (r + g)) return 0;
    const int64_t d2 = dx * dx + dy * dy;
    return (r - g) * (r - g) <= d2 && d2 <= (r + g) * (r + g);
}

int CircleObjHitTest(Point16 pt, GObj* obj) {
    const CircleObject* c = circleOf(obj);
    const int w = int(std::ceil(LineStyleOf(obj->lineWidth).width));
    return CircleRingHit(pt, c->screenCentre[0], c->screenCentre[1], c->screenRadius, w);
}

int CircleInteriorObjHitTest(Point16 pt, GObj* obj) {
    const CircleObject* c = circleOf(obj);
    const int64_t dx = int64_t(pt.x) - c->screenCentre[0], dy = int64_t(pt.y) - c->screenCentre[1];
    const int64_t r = c->screenRadius;
    // Strictly inside, with no pick tolerance: a point exactly on the ring misses, and a screen
    // radius of 0 is never hit.
    return dx * dx + dy * dy < r * r;
}

int CircleHitsRect16(const Rect16* r, Point16 centre, int radius, int ring) {
    const int64_t cx = centre.x, cy = centre.y, rad = radius;
    // Clamping the centre into the rectangle gives the rectangle's nearest point. For centre (0,
    // 0), radius 5 and a rectangle starting at (3, 4), the squared distance is 25, which still
    // counts as touching.
    const int64_t nx = cx < r->left ? r->left : cx > r->right ? r->right : cx;
    const int64_t ny = cy < r->top ? r->top : cy > r->bottom ? r->bottom : cy;
    if ((nx - cx) * (nx - cx) + (ny - cy) * (ny - cy) > rad * rad) return 0;
    if (ring) {
        // A rectangle wholly inside the disk does not reach the ring.
        const int64_t xs[2] = {r->left, r->right}, ys[2] = {r->top, r->bottom};
        int inside = 0;
        for (int64_t x : xs)
            for (int64_t y : ys) inside += (x - cx) * (x - cx) + (y - cy) * (y - cy) < rad * rad;
        // A disk is convex, so four corners strictly inside put the whole rectangle inside. One
        // corner on or beyond the ring is enough for a hit.
        if (inside == 4) return 0;
    }
    return 1;
}

int CircleObjHitRect(const Rect16* r, GObj* obj) {
    const CircleObject* c = circleOf(obj);
    return CircleHitsRect16(r, {c->screenCentre[0], c->screenCentre[1]}, c->screenRadius,
                            obj->objClass == 3);
}

int CircleObjPickleState(PickleContext* ctx) {
    GObj* into = nullptr;
    // Handles three doubles starting at centre, so radius must directly follow the two centre
    // coordinates in CircleObject.
    const int result = ObjClassPickleDoubles(ctx, offsetof(CircleObject, centre), 3, &into);
    // Screen values are not part of those doubles and have to be derived again whenever the helper
    // reports an object to fill.
    if (into) CircleObjUpdateScreen(into);
    return result;
}

void CircleObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    const CircleObject* s = circleOf(source);
    GeomPoint centre = {s->centre[0], s->centre[1]};
    GeomPoint length = {s->radius, 0};
    // The third argument tells map what it gets: 1 for a position, 0 for a length, which is
    // carried in x.
    map(&centre, &centre, 1, params);
    map(&length, &length, 0, params);
    // A reflecting or negative dilation may give a negative length. A radius of 0 (the image
    // under a stored ratio of 0) is undefined, as every construction of a circle makes it.
    const double radius = std::fabs(length.x);
    // Set before setCircle, which may still clear it for a non-finite centre; the other order
    // would mark such a target defined again. A NaN radius also fails the comparison.
    target->defined = source->defined && radius > 0;
    setCircle(target, centre, radius);
}

// --- Curve operations ---

static GeomPoint pointAtAngle(const CircleObject* c, double t) {
    return {c->centre[0] + c->radius * std::cos(t), c->centre[1] - c->radius * std::sin(t)};
}

// Stores cosine and sine instead of the angle, so CircleCurvePointAtBlock can place the point
// without trigonometry and it keeps its direction when the radius changes.
static void blockOfAngle(CurveParamBlock* block, double t) {
    *block = {};
    CurveBlockSetDouble(block, 0, std::cos(t));
    CurveBlockSetDouble(block, 1, std::sin(t));
}

void CircleCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined) {
    *out = pointAtAngle(circleOf(path), t);
    if (defined) *defined = 1;
}

void CircleCurvePointAtBlock(GObj* path, GObj* point) {
    // Two doubles take four 32-bit items; with fewer stored, the point cannot be placed.
    if (ArenaCountOf(point->values) < 4) {
        point->defined = 0;
        return;
    }
    CurveParamBlock block = {};
    const uint32_t* items = ArenaItems(point->values);
    for (int i = 0; i < 4; i++) block.items[i] = items[i];
    const CircleObject* c = circleOf(path);
    PointObject* p = reinterpret_cast<PointObject*>(point);
    p->x = c->centre[0] + c->radius * CurveBlockDouble(&block, 0);
    p->y = c->centre[1] - c->radius * CurveBlockDouble(&block, 1);
}

void CircleCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect,
                            CurveParamBlock* block, double* param, GeomPoint* out) {
    const CircleObject* c = circleOf(path);
    double t = kNumTwoPi * GeomNextRandom() / kNumRandomScale;
    GeomPoint p = pointAtAngle(c, t);
    if (preferVisible && path->defined && rect && Rect16Overlap(rect, &path->bounds)) {
        // Overlapping bounds do not prove that the ring crosses the rectangle, which may lie
        // wholly inside the circle. The retries are therefore capped, and the last point is kept
        // even if it is not visible.
        for (int retry = 0; retry < 25; retry++) {
            if (Rect16ContainsPoint(rect, {NumScreenRound(p.x), NumScreenRound(p.y)})) break;
            t = kNumTwoPi * GeomNextRandom() / kNumRandomScale;
            p = pointAtAngle(c, t);
        }
    }
    *out = p;
    if (param) *param = t;
    if (block) blockOfAngle(block, t);
}

// The counter-clockwise angle of q about the centre in [0, 2 pi); 0 for a query on the centre.
static double angleOf(const CircleObject* c, GeomPoint q) {
    const GeomPoint centre = {c->centre[0], c->centre[1]};
    double a;
    // The projection's angle grows clockwise on the screen; circle angles the other way.
    if (!GeomProjectPointOnLine(q, {centre.x + 1, centre.y}, centre, nullptr, nullptr, nullptr,
                                nullptr, &a))
        return 0;
    double t = -a;
    // A query straight below the centre has a = pi/2, so t is -pi/2 and wraps to 3 pi/2.
    if (t < 0) t += kNumTwoPi;
    return t;
}

// Only the direction from the centre matters, not the distance. A query on the centre gets angle
// 0, the rightmost point.
void CircleCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                             CurveParamBlock* block) {
    const CircleObject* c = circleOf(path);
    const double t = angleOf(c, q);
    *out = pointAtAngle(c, t);
    if (param) *param = t;
    if (block) blockOfAngle(block, t);
}

void CircleCurveRange(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = kNumTwoPi;
}

// Ignores the requested range and covers the full turn. Angle 2 pi is left out because it repeats
// the first point: n = 4 gives 0, pi/2, pi and 3 pi/2.
void CircleCurveSample(GObj* path, const double*, int n, CurveSampleFn fn, void* user) {
    const CircleObject* c = circleOf(path);
    for (int i = 0; i < n; i++) {
        const double t = kNumTwoPi * i / n;
        fn(user, t, pointAtAngle(c, t), 1);
    }
}

void CircleCurveIntervalLength(GObj* path, const double range[2], double* length) {
    *length = (range[1] - range[0]) * circleOf(path)->radius;
}

void CircleCurveBlockFromParam(GObj*, double t, CurveParamBlock* block) {
    blockOfAngle(block, t);
}

void CircleCurveParamInterval(GObj* path, double p, double q, double range[2], double* length,
                              int* forward) {
    *forward = p < q;
    double diff = p < q ? q - p : p - q;
    // Takes the shorter way round: p = 0.1 and q = 6.2 differ by 6.1, which becomes about 0.18
    // with the direction reversed. This expects both angles within one turn. A difference of
    // exactly pi is not reversed.
    if (diff > kNumPi) {
        diff = kNumTwoPi - diff;
        *forward = !*forward;
    }
    *length = diff * circleOf(path)->radius;
    // The range is the whole circle whichever way was chosen; only length and forward describe the
    // arc between p and q.
    range[0] = 0;
    range[1] = kNumTwoPi;
}

void CircleCurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param) {
    double t;
    CircleCurveNearestPoint(path, q, out, &t, nullptr);
    // Turns the angle into a fraction of a turn, the scale CircleCurveValueAt accepts.
    if (param) *param = t / kNumTwoPi;
}

int CircleCurveValueAt(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    // A null value asks for the domain only: range is filled and out stays untouched. With a value
    // it is the other way round.
    if (!value) {
        range[0] = 0;
        range[1] = 1;
        return kCurveValueDefined;
    }
    *out = pointAtAngle(circleOf(path), GeomFractionalPart(*value) * kNumTwoPi);
    return kCurveValueDefined;
}

// --- Solver operations of class 5 ---

namespace {

// At angle t (counter-clockwise on the screen, as IsectLineCircle measures it): c + r (cos t,
// -sin t). Every angle is on the circle.
bool solverEvaluate(GObj* obj, double t, GeomPoint* point, GeomPoint* deriv) {
    const CircleObject* c = circleOf(obj);
    const double r = c->radius, co = std::cos(t), si = std::sin(t);
    *point = {c->centre[0] + r * co, c->centre[1] - r * si};
    *deriv = {-r * si, -r * co};
    return true;
}

// Both roots of the chord's line with the circle that lie on the chord, the angle as tA.
void solverIntersectSegment(GObj* obj, const StraightRecord* segment, IsectFillContext* ctx,
                            int32_t pieceIndex) {
    // The roots are tried separately because a chord may end inside the circle and meet it just
    // once.
    for (int which : {1, -1}) {
        GeomPoint p;
        double params[2];
        if (IsectLineCircle(segment, obj, kGenusSegment, which, &p, params))
            IsectAppendResult(p, -1, params[1], pieceIndex, ctx, params[0]);
    }
}

// Evaluation and intersection work directly from the object's centre and radius, so the table has
// no prepare or release step and no pieces to enumerate.
constexpr IsectCurveOps kSolverOps = {
    .prepare = nullptr,
    .release = nullptr,
    .evaluate = solverEvaluate,
    .intersectSegment = solverIntersectSegment,
    .enumeratePieces = nullptr,
    .mapPieceParameter = nullptr,
};

}  // namespace

// The table is constant and shared by all circles, so callers must not free it.
const IsectCurveOps* CircleCurveSolverOps(GObj*) {
    return &kSolverOps;
}
