// Intersections of straights, circles, arcs and polygon boundaries, the intersection computes,
// the duplicate test and the point hit query.
#include "geometry/isect.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "docfile/prefs.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

// Circles, interiors, arcs and sectors all begin with centre and radius.
static_assert(offsetof(CircleObject, centre) == offsetof(ArcObject, centre));
static_assert(offsetof(CircleObject, radius) == offsetof(ArcObject, radius));

namespace {

// An arc of orientation 0 has no curve to intersect: its slots hold two end points instead of a
// centre and radius. The circle routines must divert or refuse it before circleGeom reads those
// slots.
bool isDegenerateArc(GObj* obj) {
    return obj->objClass == kClassArc && reinterpret_cast<ArcObject*>(obj)->orientation == 0;
}

// Arcs, sectors and arc segments: circle-like objects whose intersections must lie on the drawn
// arc.
bool arcBearing(GObj* obj) {
    return obj->objClass == kClassArc || obj->objClass == kClassArcArea;
}

// Accepts a degenerate arc too, because only the class is tested. IsectLineCircle excludes that
// case itself, while for IsectCircleCircle circleCircleRoot diverts it beforehand.
bool circleLike(GObj* obj) {
    return obj->objClass == kClassCircle || obj->objClass == kClassInterior || arcBearing(obj);
}

struct CircleGeom {
    double cx, cy, r;
};

// Reads arcs and sectors through the CircleObject layout, which the two static_asserts above keep
// valid for centre and radius.
CircleGeom circleGeom(GObj* obj) {
    const CircleObject* c = reinterpret_cast<const CircleObject*>(obj);
    return {c->centre[0], c->centre[1], c->radius};
}

// Tests a ray's or segment's parameter against its ends, snapping a miss by rounding to the end.
// 0 when the parameter lies outside.
int snapParam(int genus, double* t) {
    // Genera other than ray and segment are unbounded, so their parameter passes unchanged.
    if (genus != kGenusRay && genus != kGenusSegment) return 1;
    if (*t < -kNumEndSnapLow) return 0;
    // A parameter in [-kNumEndSnapLow, 0) becomes exactly 0, so a point computed from it is the
    // straight's own first point and not one a rounding error away.
    if (*t < 0) *t = 0;
    if (genus == kGenusSegment) {
        if (*t > kNumEndSnapHigh) return 0;
        if (*t > 1) *t = 1;
    }
    return 1;
}

}  // namespace

int IsectPointsEqual(GeomPoint a, GeomPoint b) {
    return GeomPointsEqual(a, b);
}

// The cast is unchecked, so callers test arcBearing first. The direction measure of a point at the
// centre is NaN, which fails the range comparison.
int IsectPointOnArc(GeomPoint p, GObj* arc) {
    const ArcObject* a = reinterpret_cast<const ArcObject*>(arc);
    return ArcMeasureInRange(GeomDirectionMeasure(p, {a->centre[0], a->centre[1]}), a->startMeasure,
                             a->endMeasure);
}

// The record is built in a local and the outputs are written only after the class is accepted, so
// a refused object leaves them as they were.
int IsectCurveRecord(GObj* obj, StraightRecord* out, int* shapeGenus, int* fromArc) {
    StraightRecord r = {};
    int genus;
    int arc = 0;
    if (obj->objClass == 2 || obj->objClass == 9) {
        r = *StraightObjRecord(obj);
        genus = StraightShapeGenus(obj);
    } else if (isDegenerateArc(obj)) {
        // The end points stand in the centre slots and in the radius and start-angle slots.
        const ArcObject* a = reinterpret_cast<const ArcObject*>(obj);
        StraightRecordSet({a->centre[0], a->centre[1]}, {a->radius, a->a0}, &r);
        genus = kGenusSegment;
        arc = 1;
    } else {
        return 0;
    }
    if (out) *out = r;
    if (shapeGenus) *shapeGenus = genus;
    if (fromArc) *fromArc = arc;
    return 1;
}

int IsectLineLine(const StraightRecord* a, const StraightRecord* b, int genusOfSecond,
                  int genusOfFirst, GeomPoint* outPoint, double outParams[2]) {
    // The determinant is a cross product of the two directions, so it grows with both lengths: the
    // parallel threshold bounds that product and not the angle. Example: a from (0, 0) to (4, 0)
    // and b from (1, -1) to (1, 1) give 0 * 0 - 4 * 2 = -8, then tA = -2 / -8 = 0.25 and tB = 0.5,
    // which is the point (1, 0).
    const double det = a->dy * b->dx - a->dx * b->dy;
    // Also refuses a NaN determinant.
    if (!(std::fabs(det) >= kNumParallelEps)) return 0;
    double tA = (a->x0 * b->dy + b->x0 * (a->y0 - b->y1) + b->x1 * (b->y0 - a->y0)) / det;
    if (!snapParam(genusOfFirst, &tA)) return 0;
    double tB = -(a->x0 * (b->y0 - a->y1) + a->x1 * (a->y0 - b->y0) + a->dy * b->x0) / det;
    if (!snapParam(genusOfSecond, &tB)) return 0;
    // The point is taken along the first straight with its snapped parameter. Snapping tB changes
    // the reported parameter but does not move the point.
    if (outPoint) *outPoint = {a->x0 + tA * a->dx, a->y0 + tA * a->dy};
    if (outParams) {
        outParams[0] = tA;
        outParams[1] = tB;
    }
    return 1;
}

// The second point of a ray or line only gives its direction, so it may serve as a common end only
// when the genus is segment. The first match wins: for segments running between the same two
// points in opposite directions, the vertex is the first's second point.
int IsectSharedEndPoint(const StraightRecord* first, int genusOfFirst, const StraightRecord* second,
                        int genusOfSecond, GeomPoint* outFarOfSecond, GeomPoint* outVertex,
                        GeomPoint* outFarOfFirst) {
    const GeomPoint f0 = {first->x0, first->y0}, f1 = {first->x1, first->y1};
    const GeomPoint s0 = {second->x0, second->y0}, s1 = {second->x1, second->y1};
    const bool firstSegment = genusOfFirst == kGenusSegment;
    const bool secondSegment = genusOfSecond == kGenusSegment;
    GeomPoint vertex, farFirst, farSecond;
    if (IsectPointsEqual(f0, s0)) {
        vertex = f0, farFirst = f1, farSecond = s1;
    } else if (firstSegment && IsectPointsEqual(f1, s0)) {
        vertex = f1, farFirst = f0, farSecond = s1;
    } else if (secondSegment && IsectPointsEqual(s1, f0)) {
        vertex = f0, farFirst = f1, farSecond = s0;
    } else if (firstSegment && secondSegment && IsectPointsEqual(f1, s1)) {
        vertex = f1, farFirst = f0, farSecond = s0;
    } else {
        return 0;
    }
    if (outFarOfSecond) *outFarOfSecond = farSecond;
    if (outVertex) *outVertex = vertex;
    if (outFarOfFirst) *outFarOfFirst = farFirst;
    return 1;
}

int IsectStraightBoundary(const StraightRecord* straight, GObj* polygon, GeomPoint* outPoint) {
    if (polygon->objClass != kClassPolygon) return 0;
    const PolygonObject* pg = reinterpret_cast<const PolygonObject*>(polygon);
    const int n = pg->count;
    if (n < 2 || !pg->vertices) return 0;
    const GeomPoint p0 = {straight->x0, straight->y0}, p1 = {straight->x1, straight->y1};
    Point16 exit;
    // A quick rejection before the edges are walked; the exit point itself is not needed. It also
    // refuses a straight whose two points coincide, so the larger of |dx| and |dy| is not 0 when
    // it divides below.
    if (!GeomClipLineToRect16(straight->slope, &polygon->bounds, p0, p1, &exit)) return 0;
    const bool byX = std::fabs(straight->dx) > std::fabs(straight->dy);
    bool found = false;
    double best = 0;
    GeomPoint bestPoint = {0, 0};
    for (int i = 0; i < n; i++) {
        StraightRecord edge = {};
        // The edge after the last vertex leads back to vertex 0, closing the polygon.
        StraightRecordSet(pg->vertices[i], pg->vertices[i + 1 < n ? i + 1 : 0], &edge);
        GeomPoint hit;
        // The genus of the edge comes first: the edge is bounded at both ends, while the straight
        // counts as a ray whatever its own genus is.
        if (!IsectLineLine(straight, &edge, kGenusSegment, kGenusRay, &hit, nullptr)) continue;
        // The parameter is measured on the axis with the larger extent, which keeps the divisor
        // away from 0. It may exceed 1: from (0, 0) through (2, 1), a hit at (6, 3) has t = 3.
        const double t = byX ? (hit.x - p0.x) / straight->dx : (hit.y - p0.y) / straight->dy;
        // A crossing at or behind the first point does not count; on equal parameters the
        // earlier edge keeps the hit.
        if (!(t > kNumBoundaryThreshold) || (found && !(t < best))) continue;
        found = true;
        best = t;
        bestPoint = hit;
    }
    if (!found) return 0;
    *outPoint = bestPoint;
    return 1;
}

int IsectLineCircle(const StraightRecord* s, GObj* circle, int genusOfStraight, int which,
                    GeomPoint* outPoint, double outParams[2]) {
    if (!circleLike(circle) || isDegenerateArc(circle)) return 0;
    const CircleGeom c = circleGeom(circle);
    // Sectors and arc segments use 1 like full circles; only a true arc lets its orientation swap
    // the meaning of which.
    const int d =
        circle->objClass == kClassArc ? reinterpret_cast<ArcObject*>(circle)->orientation : 1;
    // The band around the radius decides what counts as touching. The inner radius stops at 0
    // because it is used squared, where a negative value would act like a positive one.
    const double inner = c.r - kNumTangentBand > 0 ? c.r - kNumTangentBand : 0;
    const double outer = c.r + kNumTangentBand;
    // A straight without direction (a polygon edge between equal vertices) meets nothing.
    if (s->dx == 0 && s->dy == 0) return 0;
    GeomPoint roots[2];
    double divisor;
    double start;  // the straight's first point in the solved coordinate
    bool solvedInX;
    if (s->dx == 0) {
        // A vertical straight is handled apart since its slope field is not up to date. q is the
        // squared distance from the centre to it; beyond the outer radius there is no point, and
        // inside the band both roots fall together at the centre's height.
        const double q = (c.cx - s->x0) * (c.cx - s->x0);
        if (q > outer * outer) return 0;
        const double h = q > inner * inner ? 0 : std::sqrt(c.r * c.r - q);
        roots[0] = {s->x0, c.cy - h};
        roots[1] = {s->x0, c.cy + h};
        divisor = s->dy;
        start = s->y0;
        solvedInX = false;
    } else {
        // Written y = k x + m and solved in x, or x = k y + m and solved in y for steep straights.
        solvedInX = std::fabs(s->slope) <= 1;
        const double k = solvedInX ? s->dy / s->dx : s->dx / s->dy;
        const double m = solvedInX ? s->y0 - k * s->x0 : s->x0 - k * s->y0;
        const double u = solvedInX ? c.cx : c.cy;
        const double v = solvedInX ? c.cy : c.cx;
        const double qa = k * k + 1;
        const double qb = 2 * k * (m - v) - 2 * u;
        // Substituting the straight into the circle equation gives qa * x^2 + qb * x + c = 0,
        // where only c depends on the radius. The discriminant is therefore a function of r, tried
        // with the outer, inner and true radius in turn.
        auto disc = [&](double r) {
            return qb * qb - 4 * qa * (u * u + (m - v) * (m - v) - r * r);
        };
        if (!(disc(outer) >= 0)) return 0;
        double x1, x2;
        // Within the band the straight counts as a tangent: both roots become the foot of the
        // perpendicular from the centre. This also keeps a slightly negative discriminant from
        // reaching the square root.
        if (disc(inner) <= 0) {
            x1 = x2 = -qb / (2 * qa);
        } else {
            const double h = std::sqrt(disc(c.r));
            x1 = (-qb + h) / (2 * qa);
            x2 = (-qb - h) / (2 * qa);
        }
        roots[0] = solvedInX ? GeomPoint{x1, k * x1 + m} : GeomPoint{k * x1 + m, x1};
        roots[1] = solvedInX ? GeomPoint{x2, k * x2 + m} : GeomPoint{k * x2 + m, x2};
        divisor = solvedInX ? s->dx : s->dy;
        start = solvedInX ? s->x0 : s->y0;
    }
    if (divisor == 0) divisor = 1;
    double t[2];
    // Roots become parameters along the straight, 0 at its first point and 1 at its second.
    // Example: the segment (-10, 0) to (10, 0) and a circle of radius 5 at the origin give x = 5
    // and -5, so t = 0.75 and 0.25, and the exchange below puts (-5, 0) first.
    for (int i = 0; i < 2; i++) t[i] = ((solvedInX ? roots[i].x : roots[i].y) - start) / divisor;
    // The smaller parameter first; equal parameters keep the computed order.
    if (t[1] < t[0]) {
        std::swap(t[0], t[1]);
        std::swap(roots[0], roots[1]);
    }
    // Index 0 is the smaller parameter. With which = -1 and orientation -1 the product is 1, so
    // the smaller one is taken; with which = -1 on a full circle it is the larger.
    const int pick = which * d == 1 ? 0 : 1;
    // The tolerance is a length in the solved coordinate; dividing by the extent turns it into a
    // parameter, so short and long segments get the same allowance in pixels. Unlike in snapParam,
    // the parameter is not moved onto the end.
    const double slack = kNumEndTolerance / std::fabs(divisor);
    if ((genusOfStraight == kGenusRay || genusOfStraight == kGenusSegment) && t[pick] < -slack)
        return 0;
    if (genusOfStraight == kGenusSegment && t[pick] > 1 + slack) return 0;
    const GeomPoint p = roots[pick];
    // Only the chosen root is tested. Trying the other one is left to the caller.
    if (arcBearing(circle) && !IsectPointOnArc(p, circle)) return 0;
    if (outPoint) *outPoint = p;
    if (outParams) {
        // y is negated because the screen's y grows downward, so a point straight above the centre
        // gets pi / 2. Negative results of atan2 are lifted by a full turn.
        double angle = std::atan2(-(p.y - c.cy), p.x - c.cx);
        if (angle < 0) angle += kNumTwoPi;
        outParams[0] = t[pick];
        outParams[1] = angle;
    }
    return 1;
}

int IsectCircleCircle(GObj* first, GObj* second, int which, GeomPoint* outPoint) {
    if (!circleLike(first) || !circleLike(second)) return 0;
    const CircleGeom a = circleGeom(first), b = circleGeom(second);
    const double dx = b.cx - a.cx, dy = b.cy - a.cy;
    const double D = dx * dx + dy * dy;
    if (2 * D == 0) return 0;  // concentric
    // The product is negative when the centre distance exceeds the sum of the radii or is below
    // their difference. When the circles touch, e is 0 and both values of which give the same
    // point.
    const double e = -((a.r + b.r) * (a.r + b.r) - D) * ((a.r - b.r) * (a.r - b.r) - D);
    if (e < 0) return 0;  // apart or nested
    const double g = D + a.r * a.r - b.r * b.r;
    const double h = std::sqrt(e);
    GeomPoint p;
    // Example: radii 5 at (0, 0) and (6, 0) give D = 36, g = 36 and h = 48, so which = 1 yields x
    // = 216 / 72 = 3 and y = -288 / 72 = -4, above the centre line on the screen.
    if (which == 1)
        p = {a.cx + (g * dx + h * dy) / (2 * D), a.cy + (g * dy - h * dx) / (2 * D)};
    else
        p = {a.cx + (g * dx - h * dy) / (2 * D), a.cy + (g * dy + h * dx) / (2 * D)};
    // A NaN radius or centre passes the e < 0 test, since comparisons with NaN are false, and is
    // stopped here.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
    if (arcBearing(first) && !IsectPointOnArc(p, first)) return 0;
    if (arcBearing(second) && !IsectPointOnArc(p, second)) return 0;
    *outPoint = p;
    return 1;
}

int GObjHitNearPoint(Point16 pt, GObj* obj) {
    if (!obj->defined || obj->hidden != 0) return 0;
    // The class indexes GObjClassRows below, so a value outside the table must be refused first.
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return 0;
    const int h = KernelPrefs.selectionMagnetism + ToolTrack.hitTolerance;
    Rect16 square = {pt.x, pt.y, pt.x, pt.y};
    // A negative inset widens the one-point square by h on each side. The bounds comparison then
    // spares the class hit test for distant objects.
    Rect16InsetSaturated(&square, -h, -h);
    if (!Rect16Overlap(&square, &obj->bounds)) return 0;
    const ObjHitTestFn hit = GObjClassRows[obj->objClass].hitTest;
    // A class without a hit test cannot be picked.
    return hit && hit(pt, obj);
}

// --- Computes ---

namespace {

int lineLineRoot(GObj* first, GObj* second, GeomPoint* out) {
    StraightRecord a, b;
    int ga, gb;
    if (!IsectCurveRecord(first, &a, &ga, nullptr) || !IsectCurveRecord(second, &b, &gb, nullptr))
        return 0;
    // The genus arguments go in reversed, gb before ga, as IsectLineLine expects; exchanging them
    // would bound each straight by the other's ends.
    return IsectLineLine(&a, &b, gb, ga, out, nullptr);
}

// The point of row 11 (which 1) or 12 (which -1) on a straight and a circle or arc, falling back
// to the other root.
int lineCircleRoot(int row, GObj* straight, GObj* curve, GeomPoint* out) {
    if (isDegenerateArc(curve)) return lineLineRoot(straight, curve, out);
    StraightRecord s;
    int genus;
    if (!IsectCurveRecord(straight, &s, &genus, nullptr)) return 0;
    const int which = row == 11 ? 1 : -1;
    // The fallback keeps the point alive when the preferred root lies off the segment or the drawn
    // arc. A segment that enters a circle and ends inside it has one crossing, so rows 11 and 12
    // both give that point.
    return IsectLineCircle(&s, curve, genus, which, out, nullptr) ||
           IsectLineCircle(&s, curve, genus, -which, out, nullptr);
}

// The point of row 13 (s = 1) or 14 (s = -1) on two circles or arcs.
int circleCircleRoot(int row, GObj* first, GObj* second, GeomPoint* out) {
    const int s = row == 13 ? 1 : -1;
    const bool firstStraight = isDegenerateArc(first), secondStraight = isDegenerateArc(second);
    if (firstStraight && secondStraight) return lineLineRoot(first, second, out);
    if (firstStraight || secondStraight) {
        GObj* straight = firstStraight ? first : second;
        GObj* circle = firstStraight ? second : first;
        // Since -w is tried first, row 13 prefers which = 1 when the first parent is the straight
        // one and which = -1 when the second is; row 14 does the reverse.
        const int w = firstStraight ? -s : s;
        StraightRecord r;
        // The result needs no test, because a degenerate arc always yields a record.
        IsectCurveRecord(straight, &r, nullptr, nullptr);
        return IsectLineCircle(&r, circle, kGenusSegment, -w, out, nullptr) ||
               IsectLineCircle(&r, circle, kGenusSegment, w, out, nullptr);
    }
    return IsectCircleCircle(first, second, s, out) || IsectCircleCircle(first, second, -s, out);
}

// On failure only the defined flag is cleared; the point p is not used.
void placeResult(GObj* obj, int found, GeomPoint p) {
    if (found)
        PointObjPlace(obj, p);
    else
        obj->defined = 0;
}

}  // namespace

// For rows 11 and 12 the straight must be first and the circle or arc second. The defined flags of
// the parents are not looked at here, so callers such as IsectIsDuplicate check them beforehand.
int IsectRowPoint(int row, GObj* first, GObj* second, GeomPoint* out) {
    switch (row) {
        case 9:
            return lineLineRoot(first, second, out);
        case 11:
        case 12:
            return lineCircleRoot(row, first, second, out);
        case 13:
        case 14:
            return circleCircleRoot(row, first, second, out);
        default:
            return 0;
    }
}

void IsectComputeLineLine(GObj* obj, const ObjRef* parents) {
    GeomPoint p = {0, 0};
    const int found = lineLineRoot(ObjRefDeref(parents[0]), ObjRefDeref(parents[1]), &p);
    placeResult(obj, found, p);
}

void IsectComputeLineCircle(GObj* obj, const ObjRef* parents) {
    GeomPoint p = {0, 0};
    // Rows 11 and 12 share this compute; the object's constraint holds the row and so selects the
    // preferred root.
    const int found =
        lineCircleRoot(obj->constraint, ObjRefDeref(parents[0]), ObjRefDeref(parents[1]), &p);
    placeResult(obj, found, p);
}

void IsectComputeCircleCircle(GObj* obj, const ObjRef* parents) {
    GeomPoint p = {0, 0};
    const int found =
        circleCircleRoot(obj->constraint, ObjRefDeref(parents[0]), ObjRefDeref(parents[1]), &p);
    placeResult(obj, found, p);
}

void IsectComputeBoundary(GObj* obj, const ObjRef* parents) {
    StraightRecord s;
    GeomPoint p = {0, 0};
    // The shape genus is not asked for: a segment that stops short of the polygon is extended as a
    // ray.
    const int found = IsectCurveRecord(ObjRefDeref(parents[0]), &s, nullptr, nullptr) &&
                      IsectStraightBoundary(&s, ObjRefDeref(parents[1]), &p);
    placeResult(obj, found, p);
}

int IsectIsDuplicate(int row, GObj* secondParent, GObj* candidate, GObj* firstParent) {
    if (!firstParent->defined || !secondParent->defined || !candidate->defined) return 0;
    GeomPoint p;
    switch (row) {
        case 9:
            // Two distinct straights meet in at most one point, so a defining point they share is
            // already the intersection and nothing need be computed.
            return 1;
        case 11:
        case 12:
            if (isDegenerateArc(secondParent)) return 1;
            // The comparison uses the row's own root, fallback included. A shared point at the
            // circle's other crossing therefore does not count as a duplicate for this row.
            if (!lineCircleRoot(row, firstParent, secondParent, &p)) return 0;
            break;
        case 13:
        case 14:
            if (isDegenerateArc(firstParent) && isDegenerateArc(secondParent)) return 1;
            if (!circleCircleRoot(row, firstParent, secondParent, &p)) return 0;
            break;
        default:
            return 0;
    }
    const GeomPoint c = PointObjPosition(candidate);
    const double dx = c.x - p.x, dy = c.y - p.y;
    // Both sides are squared distances, so no square root is taken.
    return dx * dx + dy * dy < kNumDuplicateDistance;
}
