// Arcs, sectors and arc segments (object classes 12 and 13).
#include "geometry/arc.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"

namespace {

constexpr double kPointTolerance = 1e-7;  // end points closer than this coincide
// ArcPointAt widens both ends of the arc part by this much, so a u that rounding has pushed just
// outside [f, 1 - f] still counts as an arc point and snaps to P0 or P1.
constexpr double kEndBand = 1e-10;        // slack of the arc part's parameter range

// All three kinds share one walk along the boundary by a parameter u in [0, 1]: hub to P0 over [0,
// f], the arc from P0 to P1 by increasing angle over [f, 1 - f], then P1 back to the hub. A plain
// arc has f = 0, which leaves only the middle part. The outward parameter t is u, or 1 - u when
// the orientation is negative.
enum Kind { kPlain, kSector, kSegment };

// The cast relies on the GObj header standing first in ArcObject. It does not check the class, so
// the caller must know that obj is an arc.
ArcObject* arcOf(GObj* obj) {
    return reinterpret_cast<ArcObject*>(obj);
}

// Within class 13, a genus that is not a sector counts as an arc segment.
Kind kindOf(GObj* obj) {
    if (obj->objClass != 13) return kPlain;
    return GenusIsA(obj->genus, kGenusSector) ? kSector : kSegment;
}

// Unlike kindOf this compares the genus exactly, and a genus it does not know becomes a plain arc.
// ArcHitRect therefore turns the kind back into one of the three base genus values before it calls
// ArcHitsRect16.
Kind kindOfGenus(int genus) {
    return genus == kGenusSector ? kSector : genus == kGenusArcSegment ? kSegment : kPlain;
}

// The geometry a copy or a draw at another scale must put back: everything after the header.
constexpr size_t kGeometryOffset = offsetof(ArcObject, centre);
constexpr size_t kGeometrySize = sizeof(ArcObject) - kGeometryOffset;

// The bounds and the defined flag live in the header, outside the copied block, so they are kept
// separately. A new ArcObject field is covered only if it is placed at or after centre.
struct SavedGeometry {
    unsigned char bytes[kGeometrySize];
    Rect16 bounds;
    int32_t defined;
};

void saveGeometry(GObj* obj, SavedGeometry* s) {
    std::memcpy(s->bytes, reinterpret_cast<unsigned char*>(obj) + kGeometryOffset, kGeometrySize);
    s->bounds = obj->bounds;
    s->defined = obj->defined;
}

void restoreGeometry(GObj* obj, const SavedGeometry* s) {
    std::memcpy(reinterpret_cast<unsigned char*>(obj) + kGeometryOffset, s->bytes, kGeometrySize);
    obj->bounds = s->bounds;
    obj->defined = s->defined;
}

// NaN fails every test below.
bool withinScreen(double v) {
    return v >= -kNumScreenLimit && v <= kNumScreenLimit;
}

bool withinScreen(GeomPoint p) {
    return withinScreen(p.x) && withinScreen(p.y);
}

// Two points differ when they are at least kPointTolerance apart in x or in y.
bool pointsDiffer(GeomPoint p, GeomPoint q) {
    return std::fabs(p.x - q.x) >= kPointTolerance || std::fabs(p.y - q.y) >= kPointTolerance;
}

GeomPoint centreOf(const ArcObject* a) {
    return {a->centre[0], a->centre[1]};
}

// The end points of a degenerate arc.
GeomPoint endOf(const ArcObject* a, int which) {
    // With orientation 0 the circle fields are reused: centre holds the first end, while radius
    // and a0 hold the x and y of the second. Code that moves or scales an arc must look at the
    // orientation before it touches them.
    return which == 0 ? GeomPoint{a->centre[0], a->centre[1]} : GeomPoint{a->radius, a->a0};
}

Point16 screenOf(GeomPoint p) {
    return {NumScreenRound(p.x), NumScreenRound(p.y)};
}

// Flipping the top bit of the current count gives a stamp that cannot equal it, so the next
// ArcUpdateCache recalculates even when recomputeCount itself has not moved.
void markStale(ArcObject* a) {
    a->cacheStamp = int32_t(a->obj.recomputeCount + 0x80000000u);
}

// The angle of p about o, from +x towards +y, in (-pi, pi]; 0 when p is on o.
bool angleAbout(GeomPoint p, GeomPoint o, double* angle) {
    return GeomProjectPointOnLine(p, {o.x + 100, o.y}, o, nullptr, nullptr, nullptr, nullptr,
                                  angle) != 0;
}

GeomPoint onCircle(const ArcObject* a, double angle) {
    return {a->centre[0] + a->radius * std::cos(angle), a->centre[1] + a->radius * std::sin(angle)};
}

// The hub of a closed boundary: the centre of a sector, the chord's midpoint of a segment.
GeomPoint hubOf(const ArcObject* a, Kind kind) {
    // Starting a segment's boundary at the chord's midpoint gives two straight parts of equal
    // length, just as the two radii of a sector are equal. That is why a single fraction f
    // describes both.
    if (kind == kSector) return centreOf(a);
    return {(a->p0.x + a->p1.x) / 2, (a->p0.y + a->p1.y) / 2};
}

// The arc part's u of the point nearest the direction g (radians), and that point: inside the
// range the point at g, else the nearer end by angle.
double uAtAngle(const ArcObject* a, double g, GeomPoint* pt) {
    const double a0 = a->a0;
    // Brings a1 into [a0, a0 + 2 pi) and g into the turn starting at a0. Only one turn is added or
    // removed, so g must not be further off than that. With a0 = 1, a1 = 2 and f = 0.25, g = 1.5
    // gives u = 0.25 + 0.5 * 0.5 = 0.5.
    double a1 = a->a1;
    if (a1 < a0) a1 += kNumTwoPi;
    if (g < a0) g += kNumTwoPi;
    if (g >= a0 + kNumTwoPi) g -= kNumTwoPi;
    const double f = a->f;
    if (g <= a1) {
        if (pt) *pt = onCircle(a, g);
        return a1 > a0 ? f + (g - a0) / (a1 - a0) * (1 - 2 * f) : f;
    }
    // g lies in the gap between P1 and P0, so the smaller angular distance decides. With a0 = 1
    // and a1 = 2, g = 3 is 1 past P1 but about 4.28 short of P0, and P1 is taken.
    if (a0 + kNumTwoPi - g > g - a1) {
        if (pt) *pt = a->p1;
        return 1 - f;
    }
    if (pt) *pt = a->p0;
    return f;
}

// The mapping is its own inverse, so the same formula turns t back into u.
double tOfU(const ArcObject* a, double u) {
    return a->orientation < 0 ? 1 - u : u;
}

double dist2(GeomPoint p, GeomPoint q) {
    return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
}

// Positive when q lies on the arc's side of the chord, given a = P0 and b = P1. For P0 = (10, 0),
// P1 = (0, 10) about the origin, q = (7, 7) gives 40 and the centre gives -100. The 64-bit
// products are needed because two 16-bit differences can multiply to more than 32 bits hold.
int64_t cross16(Point16 a, Point16 b, Point16 q) {
    // (a - b) x (q - b)
    return (int64_t(a.x) - b.x) * (int64_t(q.y) - b.y) -
           (int64_t(a.y) - b.y) * (int64_t(q.x) - b.x);
}

int penWidth(GObj* obj) {
    return int(std::ceil(LineStyleOf(obj->lineWidth).width));
}

// The computes below only clear this flag and do not set it, so it must already be nonzero when
// they start. The other fields keep whatever they held.
void setUndefined(GObj* obj) {
    obj->defined = 0;
}

}  // namespace

// Measures run from 0 to 8 per turn, and an arc that crosses direction 0 has an end measure above
// 8. With start 7 and end 9, a measure of 0.5 becomes 8.5 and is inside, while 1.5 becomes 9.5 and
// is outside.
int ArcMeasureInRange(double measure, double startMeasure, double endMeasure) {
    if (measure < startMeasure) measure += 8;
    return measure <= endMeasure;
}

// --- Computes ---

void ArcComputeOnCircle(GObj* obj, const ObjRef* parents) {
    // The arc runs from the second parent to the direction of the third, about a centre that is
    // either a point or the centre of a circle object.
    ArcObject* a = arcOf(obj);
    GObj* first = ObjRefDeref(parents[0]);
    GeomPoint o;
    if (first->objClass == 3 || first->objClass == 5) {
        const CircleObject* c = reinterpret_cast<const CircleObject*>(first);
        o = {c->centre[0], c->centre[1]};
    } else {
        o = PointObjPosition(first);
    }
    const GeomPoint s = PointObjPosition(ObjRefDeref(parents[1]));
    const GeomPoint e = PointObjPosition(ObjRefDeref(parents[2]));
    // The radius comes from the start point's distance, also when the first parent is a circle.
    // The third parent gives only a direction: with o = (0, 0), s = (3, 4) and e = (0, 10), r is
    // 5, b is 10 and the end is pulled in to (0, 5).
    const double r = std::hypot(s.x - o.x, s.y - o.y);
    const double b = std::hypot(e.x - o.x, e.y - o.y);
    // Written as negated comparisons so that NaN distances also end here, before the division by
    // b.
    if (!(r > 0) || !(b > 0)) return setUndefined(obj);
    const GeomPoint e1 = {o.x + r / b * (e.x - o.x), o.y + r / b * (e.y - o.y)};
    if (!pointsDiffer(e1, s) || !pointsDiffer(e1, o) || !pointsDiffer(s, o))
        return setUndefined(obj);
    double a0, a1;
    if (!angleAbout(e1, o, &a0) || !angleAbout(s, o, &a1)) return setUndefined(obj);
    a->centre[0] = o.x;
    a->centre[1] = o.y;
    a->radius = r;
    a->a0 = a0;
    a->a1 = a1;
    // The start point is stored as P1 and the end as P0. With orientation -1 the parameter runs
    // against the angle, so t = 0 is still the start point.
    a->p0 = e1;
    a->p1 = s;
    a->orientation = -1;
    ArcFinishCompute(obj, 0);
}

void ArcComputeThreePoints(GObj* obj, const ObjRef* parents) {
    ArcObject* a = arcOf(obj);
    const GeomPoint A = PointObjPosition(ObjRefDeref(parents[0]));
    const GeomPoint M = PointObjPosition(ObjRefDeref(parents[1]));
    const GeomPoint B = PointObjPosition(ObjRefDeref(parents[2]));
    // The side of line AB on which M lies decides both the direction and whether there is a circle
    // at all; 0 means the three points are taken as collinear.
    int side = 0;
    if (!GeomProjectPointOnLine(M, A, B, nullptr, nullptr, &side, nullptr, nullptr))
        return setUndefined(obj);
    GeomPoint o = {0, 0};
    double r = 0;
    if (side != 0) {
        // The circumcentre, relative to A for precision.
        const double bx = M.x - A.x, by = M.y - A.y, cx = B.x - A.x, cy = B.y - A.y;
        // For A = (0, 0), M = (1, 1), B = (2, 0) d is -4 and the centre comes out as (1, 0) with
        // radius 1. d is twice the cross product of the two differences and approaches 0 as the
        // points line up.
        const double d = 2 * (bx * cy - by * cx);
        const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
        o = {A.x + (cy * b2 - by * c2) / d, A.y + (bx * c2 - cx * b2) / d};
        r = std::hypot(A.x - o.x, A.y - o.y);
        // Nearly collinear points give a circle too large for screen coordinates. Resetting side
        // sends them to the straight form below instead of making the arc undefined.
        if (!withinScreen(r) || !withinScreen(o)) side = 0;
    }
    if (side != 0) {
        double angA, angB;
        if (!angleAbout(A, o, &angA) || !angleAbout(B, o, &angB)) return setUndefined(obj);
        a->centre[0] = o.x;
        a->centre[1] = o.y;
        a->radius = r;
        a->orientation = side;
        // P0 must be the end from which the angle increases to P1, so A and B trade places for a
        // negative side. The orientation undoes the exchange, and t = 0 is A in both cases.
        a->a0 = side > 0 ? angA : angB;
        a->a1 = side > 0 ? angB : angA;
        a->p0 = side > 0 ? A : B;
        a->p1 = side > 0 ? B : A;
    } else {
        // The segment from A to B, defined only with M between them.
        const double along =
            std::fabs(A.x - M.x) < 0.5 ? (A.y - M.y) * (M.y - B.y) : (A.x - M.x) * (M.x - B.x);
        // The product is positive only with M strictly between A and B: x values 0, 3, 10 give
        // (-3) * (-7) = 21, while M at 12 gives -24. The y values are used when A and M are less
        // than 0.5 apart in x, where x would say little.
        if (!(along > 0)) return setUndefined(obj);
        a->centre[0] = A.x;
        a->centre[1] = A.y;
        a->radius = B.x;
        a->a0 = B.y;
        a->a1 = 0;
        a->p0 = A;
        a->p1 = B;
        a->orientation = 0;
    }
    ArcFinishCompute(obj, 0);
}

// Serves both closed kinds, since the object's own class and genus decide later how the boundary
// is closed. A degenerate parent arc encloses no area and leaves the result undefined.
void ArcComputeSector(GObj* obj, const ObjRef* parents) {
    const ArcObject* from = arcOf(ObjRefDeref(parents[0]));
    ArcObject* a = arcOf(obj);
    if (from->orientation == 0) return setUndefined(obj);
    a->centre[0] = from->centre[0];
    a->centre[1] = from->centre[1];
    a->radius = from->radius;
    a->a0 = from->a0;
    a->a1 = from->a1;
    a->orientation = from->orientation;
    // The end points are copied rather than recalculated from the angles, so they match the parent
    // arc's ends exactly.
    a->p0 = from->p0;
    a->p1 = from->p1;
    ArcFinishCompute(obj, 0);
}

// Common last step of the computes: derives the screen fields, measures, bounds, sweep and arc
// length from the basic geometry. With fromAngles nonzero P0 and P1 are first rebuilt from centre,
// radius and angles; with 0 the caller must have set them for a true arc. It can still turn the
// object undefined.
void ArcFinishCompute(GObj* obj, int fromAngles) {
    ArcObject* a = arcOf(obj);
    // Done before the test of defined, so an undefined object does not keep a cache that looks
    // current.
    markStale(a);
    if (!obj->defined) return;
    if (a->orientation == 0) {
        const GeomPoint e0 = endOf(a, 0), e1 = endOf(a, 1);
        if (!withinScreen(e0) || !withinScreen(e1)) return setUndefined(obj);
        a->screenP0 = screenOf(e0);
        a->screenP1 = screenOf(e1);
        Rect16 b;
        b.left = a->screenP0.x < a->screenP1.x ? a->screenP0.x : a->screenP1.x;
        b.right = a->screenP0.x < a->screenP1.x ? a->screenP1.x : a->screenP0.x;
        b.top = a->screenP0.y < a->screenP1.y ? a->screenP0.y : a->screenP1.y;
        b.bottom = a->screenP0.y < a->screenP1.y ? a->screenP1.y : a->screenP0.y;
        obj->bounds = b;
        a->sweep = 0;
        a->arcLength = 0;
        return;
    }
    const GeomPoint o = centreOf(a);
    const double r = a->radius;
    if (!withinScreen(o) || !withinScreen(r)) return setUndefined(obj);
    a->screenCentre[0] = NumScreenRound(o.x);
    a->screenCentre[1] = NumScreenRound(o.y);
    a->screenRadius = NumScreenRound(r);
    if (fromAngles) {
        a->p0 = onCircle(a, a->a0);
        a->p1 = onCircle(a, a->a1);
    }
    // An end point on the centre has no direction, so its measure below would mean nothing.
    if (!withinScreen(a->p0) || !withinScreen(a->p1) || GeomPointsEqual(a->p0, o) ||
        GeomPointsEqual(a->p1, o))
        return setUndefined(obj);
    a->screenP0 = screenOf(a->p0);
    a->screenP1 = screenOf(a->p1);
    const double start = GeomDirectionMeasure(a->p0, o);
    double end = GeomDirectionMeasure(a->p1, o);
    // Keeps end at or above start and within one turn of it, which ArcMeasureInRange and the
    // bounds tests below rely on.
    if (end < start) end += 8;
    a->startMeasure = start;
    a->endMeasure = end;
    const Point16 s0 = a->screenP0, s1 = a->screenP1;
    // The arc reaches an extreme of its circle when it passes measure 2 (+y), 4 (-x), 6 (-y) or 8
    // (+x), each possibly one turn later. From 7 to 11 it passes 8 and 10, so the right and bottom
    // edges come from the circle and the other two from the end points.
    const bool has4 = (start < 4 && 4 < end) || end > 12;
    const bool has2 = (start < 2 && 2 < end) || end > 10;
    const bool has6 = (start < 6 && 6 < end) || end > 14;
    Rect16 b;
    b.left = has4 ? NumScreenRound(o.x - r) : s0.x < s1.x ? s0.x : s1.x;
    b.right = end > 8 ? NumScreenRound(o.x + r + 1) : s0.x < s1.x ? s1.x : s0.x;
    b.bottom = has2 ? NumScreenRound(o.y + r + 1) : s0.y < s1.y ? s1.y : s0.y;
    b.top = has6 ? NumScreenRound(o.y - r) : s0.y < s1.y ? s0.y : s1.y;
    // The two radii meet at the centre, which can lie outside the box of the arc alone.
    if (kindOf(obj) == kSector) {
        const int16_t cx = a->screenCentre[0], cy = a->screenCentre[1];
        if (cx < b.left) b.left = cx;
        if (cx > b.right) b.right = cx;
        if (cy < b.top) b.top = cy;
        if (cy > b.bottom) b.bottom = cy;
    }
    obj->bounds = b;
    // The angles may straddle the jump at pi: a0 = 3 and a1 = -3 give -6, corrected to about 0.28.
    double sweep = a->a1 - a->a0;
    if (sweep < 0) sweep += kNumTwoPi;
    a->sweep = sweep;
    a->arcLength = sweep * r;
}

// Fills the lengths and f, which ArcPointAt and uAtAngle read without checking, so it must run
// before either of them. The stamp makes repeated calls cheap until recomputeCount changes or
// markStale is called.
void ArcUpdateCache(GObj* obj) {
    ArcObject* a = arcOf(obj);
    if (a->cacheStamp == int32_t(obj->recomputeCount)) return;
    a->cacheStamp = int32_t(obj->recomputeCount);
    double s = 0, total;
    if (a->orientation == 0) {
        const GeomPoint e0 = endOf(a, 0), e1 = endOf(a, 1);
        total = std::hypot(e1.x - e0.x, e1.y - e0.y);
    } else {
        switch (kindOf(obj)) {
            case kSector:
                s = a->radius;
                break;
            case kSegment:
                // Half the chord's length, since the hub is the chord's midpoint.
                s = a->radius *
                    std::hypot(std::cos(a->a0) - std::cos(a->a1),
                               std::sin(a->a0) - std::sin(a->a1)) /
                    2;
                break;
            case kPlain:
                break;
        }
        total = a->arcLength + 2 * s;
    }
    a->straightLength = s;
    a->totalLength = total;
    // f is the share of the whole boundary taken by one straight part. A sector of radius 10 and
    // sweep 2 has arc length 20, total 40 and f = 0.25. A boundary of length 0 gets f = 0 rather
    // than a division by zero.
    a->f = total > 0 ? s / total : 0;
    a->oneMinusF = 1 - a->f;
}

void ArcPointAt(GObj* obj, double t, GeomPoint* out, GeomPoint* deriv) {
    // Needs a current cache, because f, oneMinusF and the sweep set the pieces. The derivative is
    // taken with respect to t, so its sign follows the orientation; for a true arc its length
    // equals the total boundary length on every piece.
    const ArcObject* a = arcOf(obj);
    if (a->orientation == 0) {
        const GeomPoint e0 = endOf(a, 0), e1 = endOf(a, 1);
        *out = {e0.x + t * (e1.x - e0.x), e0.y + t * (e1.y - e0.y)};
        if (deriv) *deriv = {e1.x - e0.x, e1.y - e0.y};
        return;
    }
    const Kind kind = kindOf(obj);
    const double f = a->f;
    double u = a->orientation > 0 ? t : 1 - t;
    if (kind == kPlain || !(f > 0)) {
        // Only the arc part exists.
        if (!(u > 0)) u = 0;
        if (u > 1) u = 1;
    }
    const double o = a->orientation;
    if (u >= f - kEndBand && u <= 1 - f + kEndBand) {
        // The end tests are made on t, so that t = f and t = 1 - f give the end points exactly
        // in both orientations (1 - (1 - f) need not equal f).
        const bool atP0 = o > 0 ? u <= f : t >= a->oneMinusF;
        const bool atP1 = o > 0 ? u >= a->oneMinusF : t <= f;
        GeomPoint p;
        if (atP0)
            p = a->p0;
        else if (atP1)
            p = a->p1;
        else
            p = onCircle(a, a->a0 + a->sweep * (u - f) / (1 - 2 * f));
        *out = p;
        if (deriv) {
            // The arc part covers only 1 - 2f of the parameter, hence the division. The vector is
            // the radius vector turned by a quarter turn.
            const double k = a->sweep * o / (1 - 2 * f);
            *deriv = {-k * (p.y - a->centre[1]), k * (p.x - a->centre[0])};
        }
        return;
    }
    const GeomPoint h = hubOf(a, kind);
    if (u < f) {
        // m is the fraction of the way from the hub to P0: with f = 0.25, u = 0.125 is the middle
        // of that straight part. The last part mirrors this with 1 - u.
        const double m = u / f;
        *out = {h.x + m * (a->p0.x - h.x), h.y + m * (a->p0.y - h.y)};
        if (deriv) *deriv = {o * (a->p0.x - h.x) / f, o * (a->p0.y - h.y) / f};
    } else {
        const double m = (1 - u) / f;
        *out = {h.x + m * (a->p1.x - h.x), h.y + m * (a->p1.y - h.y)};
        if (deriv) *deriv = {-o * (a->p1.x - h.x) / f, -o * (a->p1.y - h.y) / f};
    }
}

// x is measured the opposite way round to a0 and a1, from +x towards -y, so 2 pi - x converts it:
// pi / 2 becomes 3 pi / 2, straight up on the screen. An x outside the arc gives the parameter of
// the nearer end.
double ArcParamOfAngle(GObj* obj, double x) {
    ArcObject* a = arcOf(obj);
    if (a->orientation == 0) return 0;
    ArcUpdateCache(obj);
    return tOfU(a, uAtAngle(a, kNumTwoPi - x, nullptr));
}

// --- Class methods ---

void ArcDrawScaled(DrawPort* port, GObj* obj) {
    // Draws through the class's ordinary draw routine by putting scaled geometry into the object
    // for the duration of the call.
    const ObjDrawFn draw = GObjClassRows[obj->objClass].draw;
    if (!obj->defined || !draw) return;
    ArcObject* a = arcOf(obj);
    SavedGeometry saved;
    saveGeometry(obj, &saved);
    const double f = PrintScale.factor, ox = PrintScale.origin.x, oy = PrintScale.origin.y;
    a->centre[0] = (a->centre[0] + ox) * f;
    a->centre[1] = (a->centre[1] + oy) * f;
    // In the degenerate form radius and a0 are the second end's coordinates, so they are shifted
    // by the origin as well. A true radius is only scaled; the angles do not change. With factor 4
    // and origin x 10, a centre x of 20 becomes 120 and a radius of 5 becomes 20.
    if (a->orientation == 0) {
        a->radius = (a->radius + ox) * f;
        a->a0 = (a->a0 + oy) * f;
    } else {
        a->radius *= f;
    }
    // P0 and P1 still hold unscaled positions, so a true arc has them rebuilt from the angles.
    // Scaling can push the arc beyond the screen limit and clear defined, in which case nothing is
    // drawn; the restore brings the flag back.
    ArcFinishCompute(obj, a->orientation != 0);
    if (obj->defined) draw(port, obj);
    restoreGeometry(obj, &saved);
}

int ArcHitTestCurve(Point16 pt, GObj* obj) {
    const ArcObject* a = arcOf(obj);
    const int w = penWidth(obj);
    if (a->orientation == 0) return GeomPointNearSegment16(pt, a->screenP0, a->screenP1, w);
    // The ring test accepts the whole circle; the measure test afterwards limits the hit to the
    // drawn part.
    if (!CircleRingHit(pt, a->screenCentre[0], a->screenCentre[1], a->screenRadius, w)) return 0;
    const double m = GeomDirectionMeasure({double(pt.x), double(pt.y)},
                                          {double(a->screenCentre[0]), double(a->screenCentre[1])});
    return ArcMeasureInRange(m, a->startMeasure, a->endMeasure);
}

int ArcHitTestArea(Point16 pt, GObj* obj) {
    const ArcObject* a = arcOf(obj);
    if (a->orientation == 0) return 0;
    const int64_t dx = int64_t(pt.x) - a->screenCentre[0], dy = int64_t(pt.y) - a->screenCentre[1];
    const int64_t r = a->screenRadius;
    if (dx * dx + dy * dy > r * r) return 0;
    if (kindOf(obj) == kSector) {
        // The centre belongs to the sector but has no direction to test.
        if (dx == 0 && dy == 0) return 1;
        return ArcMeasureInRange(GeomDirectionMeasure({double(dx), double(dy)}, {0, 0}),
                                 a->startMeasure, a->endMeasure);
    }
    return double(cross16(a->screenP0, a->screenP1, pt)) > kNumDeadBand;
}

// The curve is tested with the pen width, the straight edges with a width of 1: both radii for a
// sector, the chord for an arc segment. The interior is not a hit here; ArcHitTestArea covers
// that.
int ArcHitTest(Point16 pt, GObj* obj) {
    if (ArcHitTestCurve(pt, obj)) return 1;
    const Kind kind = kindOf(obj);
    const ArcObject* a = arcOf(obj);
    if (kind == kPlain || a->orientation == 0) return 0;
    const Point16 centre = {a->screenCentre[0], a->screenCentre[1]};
    if (kind == kSector && GeomPointNearSegment16(pt, centre, a->screenP0, 1)) return 1;
    return GeomPointNearSegment16(pt, a->screenP1, kind == kSector ? centre : a->screenP0, 1);
}

int ArcHitRect(const Rect16* r, GObj* obj) {
    const ArcObject* a = arcOf(obj);
    // A degenerate sector or arc segment has no area and is not hit; only a plain arc is tested as
    // a segment.
    if (a->orientation == 0)
        return kindOf(obj) == kPlain ? Rect16HitsSegment(r, a->screenP0, a->screenP1) : 0;
    const int genus = kindOf(obj) == kSector    ? kGenusSector
                      : kindOf(obj) == kSegment ? kGenusArcSegment
                                                : kGenusArc;
    return ArcHitsRect16(r, {a->screenCentre[0], a->screenCentre[1]}, a->screenRadius, a->screenP0,
                         a->screenP1, a->startMeasure, a->endMeasure, genus);
}

int ArcHitsRect16(const Rect16* r, Point16 centre, int radius, Point16 p0, Point16 p1,
                  double startMeasure, double endMeasure, int genus) {
    // Works on screen integers relative to the centre. The order matters: the cheap rejections
    // come first, and the final corner test is valid only once it is known that no part of the
    // boundary meets the rectangle.
    const Kind kind = kindOfGenus(genus);
    const int64_t left = int64_t(r->left) - centre.x, right = int64_t(r->right) - centre.x;
    const int64_t top = int64_t(r->top) - centre.y, bottom = int64_t(r->bottom) - centre.y;
    const int64_t rad = radius, r2 = rad * rad;
    // 1. The rectangle's point nearest the centre lies strictly inside the circle.
    const int64_t nx = left > 0 ? left : right < 0 ? right : 0;
    const int64_t ny = top > 0 ? top : bottom < 0 ? bottom : 0;
    if (nx * nx + ny * ny >= r2) return 0;
    // 2. An end point inside.
    if (Rect16ContainsPoint(r, p0) || Rect16ContainsPoint(r, p1)) return 1;
    // 3. A plain arc misses a rectangle wholly inside its circle.
    const int64_t xs[2] = {left, right}, ys[2] = {top, bottom};
    if (kind == kPlain) {
        int inside = 0;
        for (int64_t x : xs)
            for (int64_t y : ys) inside += x * x + y * y < r2;
        if (inside == 4) return 0;
    }
    // 4. The circle cut by each edge line, within the edge and the arc's range.
    auto inRange = [&](double x, double y) {
        return ArcMeasureInRange(GeomDirectionMeasure({x, y}, {0, 0}), startMeasure, endMeasure);
    };
    for (int64_t y : ys) {
        // An edge line further from the centre than the radius cannot cut the circle, and the
        // square root below would be taken of a negative number.
        if (y * y > r2) continue;
        const double x = std::sqrt(double(r2 - y * y));
        for (double sx : {x, -x})
            if (sx >= double(left) && sx <= double(right) && inRange(sx, double(y))) return 1;
    }
    for (int64_t x : xs) {
        if (x * x > r2) continue;
        const double y = std::sqrt(double(r2 - x * x));
        for (double sy : {y, -y})
            if (sy >= double(top) && sy <= double(bottom) && inRange(double(x), sy)) return 1;
    }
    if (kind == kPlain) return 0;
    // 5. The straight edges, then the area itself around the rectangle's first corner.
    if (kind == kSector) {
        if (Rect16HitsSegment(r, centre, p0) || Rect16HitsSegment(r, centre, p1)) return 1;
    } else if (Rect16HitsSegment(r, p0, p1)) {
        return 1;
    }
    // No boundary crosses the rectangle: it lies wholly inside the area or wholly outside, and
    // its first corner tells which. Inside means inside the disc as well, for an arc segment too:
    // beyond the chord's line alone the corner may lie past the arc.
    if (left * left + top * top >= r2) return 0;
    if (kind == kSector) return (left == 0 && top == 0) || inRange(double(left), double(top));
    return double(cross16(p0, p1, {r->left, r->top})) > kNumDeadBand;
}

// Marks the cache stale so that the first use fills it. A null object is accepted and also returns
// 1.
int ArcInitData(GObj* obj, void*) {
    if (obj) markStale(arcOf(obj));
    return 1;
}

namespace {

// Five doubles take 40 bytes. The current form adds a 32-bit orientation and 4 zero bytes, 48 in
// all; the older one adds only a 16-bit orientation, 42.
constexpr size_t kArcRecordSize = 48;
constexpr size_t kArcOlderRecordSize = 42;

// The fields of the state record.
struct ArcState {
    double v[5];  // centre x, y, radius, a0, a1
    int32_t orientation;
};

void stateOf(const ArcObject* a, ArcState* s) {
    s->v[0] = a->centre[0];
    s->v[1] = a->centre[1];
    s->v[2] = a->radius;
    s->v[3] = a->a0;
    s->v[4] = a->a1;
    s->orientation = a->orientation;
}

void setState(GObj* obj, const ArcState* s) {
    ArcObject* a = arcOf(obj);
    a->centre[0] = s->v[0];
    a->centre[1] = s->v[1];
    a->radius = s->v[2];
    a->a0 = s->v[3];
    a->a1 = s->v[4];
    a->orientation = s->orientation;
    ArcFinishCompute(obj, 0);
}

void encode(const ArcState* s, uint8_t* b, bool older) {
    for (int i = 0; i < 5; i++) StoreLeF64(b + 8 * i, s->v[i]);
    StoreLe(b + 40, uint32_t(s->orientation), older ? 2 : 4);
    if (!older) std::memset(b + 44, 0, 4);
}

// 0, or 39 when the orientation is not -1, 0 or +1.
int decode(const uint8_t* b, bool older, ArcState* s) {
    for (int i = 0; i < 5; i++) s->v[i] = LoadLeF64(b + 8 * i);
    // The sign must survive both widths: -1 is stored as 0xFFFF in the older form, and the int16_t
    // cast turns it back into -1.
    s->orientation = older ? int16_t(LoadLe(b + 40, 2)) : int32_t(uint32_t(LoadLe(b + 40, 4)));
    return s->orientation >= -1 && s->orientation <= 1 ? 0 : 39;
}

}  // namespace

// Moves the arc's state between an object and a byte record, in either direction. The measuring
// pass only reports the size, the exchange pass swaps the two sides, and other passes copy source
// to destination through an ArcState. Returns 101 for a missing object or buffer, 39 for an
// unusable record and 4 for a record longer than needed, which is still read.
int ArcPickleState(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    // Records of the older values form keep a 16-bit orientation.
    const bool older = PickleRecordSide(ctx) && PickleRecordKind(ctx) == 1;
    const size_t size = older ? kArcOlderRecordSize : kArcRecordSize;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = int32_t(size);
        return 0;
    }
    ArcState state;
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        uint8_t* bytes = dst.kind == kPickleSideObject ? src.cursor : dst.cursor;
        if (!obj || !bytes) return 101;
        // The record is decoded before anything is written, so a bad orientation leaves both sides
        // unchanged. The object's old state then goes into the bytes before the new one replaces
        // it.
        ArcState incoming;
        if (decode(bytes, older, &incoming)) return 39;
        stateOf(arcOf(obj), &state);
        encode(&state, bytes, older);
        setState(obj, &incoming);
        return 0;
    }
    int result = 0;
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return 101;
        stateOf(arcOf(src.obj), &state);
    } else {
        if (!src.cursor || src.size < 0 || size_t(src.size) < size) return 39;
        if (size_t(src.size) > size) result = 4;
        if (decode(src.cursor, older, &state)) return 39;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return 101;
        setState(dst.obj, &state);
    } else {
        if (!dst.cursor) return 101;
        encode(&state, dst.cursor, older);
    }
    if (ctx->advance) {
        // The source moves on by its full stated size, past any surplus bytes, while the
        // destination moves only by what was written.
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += size;
    }
    return result;
}

void ArcTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    // Everything needed from the source is read before the target is written, so both may be the
    // same object. The count passed to map selects the quantity: positive for points, 0 for a
    // length, -1 for an angle.
    const ArcObject* s = arcOf(source);
    ArcObject* t = arcOf(target);
    const int orientation = s->orientation;
    if (orientation == 0) {
        GeomPoint ends[2] = {endOf(s, 0), endOf(s, 1)};
        map(ends, ends, 2, params);
        t->centre[0] = ends[0].x;
        t->centre[1] = ends[0].y;
        t->radius = ends[1].x;
        t->a0 = ends[1].y;
        t->orientation = 0;
    } else {
        GeomPoint centre = centreOf(s);
        GeomPoint length = {s->radius, 0}, a0 = {s->a0, 0}, a1 = {s->a1, 0};
        map(&centre, &centre, 1, params);
        map(&length, &length, 0, params);
        map(&a0, &a0, -1, params);
        map(&a1, &a1, -1, params);
        // The half turn is added or subtracted by sign so that an angle in (-pi, pi] stays there:
        // 1 becomes about -2.14 and -2 about 1.14.
        if (length.x < 0) {
            // A negative ratio turns the picture half round, which the angles did not see.
            a0.x += a0.x > 0 ? -kNumPi : kNumPi;
            a1.x += a1.x > 0 ? -kNumPi : kNumPi;
        }
        // The end points go through the map as points rather than back from the mapped angles
        // by cos and sin, so that quarter and half turns place them exactly.
        GeomPoint ends[2] = {s->p0, s->p1};
        map(ends, ends, 2, params);
        // A reflection reverses the sense of angles, so the ends are exchanged to keep the angle
        // increasing from P0 to P1. Angles 0.2 and 1.0 mirrored in the x axis are -0.2 and -1.0,
        // and the new a0 is -1.0. Negating the orientation keeps t = 0 on the image of the same
        // end.
        const bool reflect = map == XformMapPoints;
        t->centre[0] = centre.x;
        t->centre[1] = centre.y;
        t->radius = std::fabs(length.x);
        t->a0 = reflect ? a1.x : a0.x;
        t->a1 = reflect ? a0.x : a1.x;
        t->p0 = reflect ? ends[1] : ends[0];
        t->p1 = reflect ? ends[0] : ends[1];
        t->orientation = reflect ? -orientation : orientation;
    }
    // Must precede ArcFinishCompute, which derives nothing for an undefined object and may itself
    // clear the flag.
    target->defined = source->defined;
    ArcFinishCompute(target, 0);
}

// --- Instances ---

void ArcRecordSize(int, GObj*, int* firstValue, size_t* size) {
    if (firstValue) *firstValue = 8;
    if (size) *size = sizeof(ArcInstance);
}

ArcInstanceWriteFn ArcSnapshot(void** context, GObj*) {
    // ArcWriteInstance takes all it needs from the object, so there is no context to carry.
    if (context) *context = nullptr;
    return ArcWriteInstance;
}

void ArcWriteInstance(void*, GObj* obj, void* record) {
    const ArcObject* a = arcOf(obj);
    ArcInstance instance;
    ArcInstance* rec = &instance;
    // The record is assembled in a zeroed local and copied out at the end, so the destination
    // needs no particular alignment.
    std::memset(rec, 0, sizeof *rec);
    rec->bounds = obj->bounds;
    rec->orientation = a->orientation;
    rec->genus = obj->genus;
    rec->centre[0] = a->centre[0];
    rec->centre[1] = a->centre[1];
    rec->radius = a->radius;
    rec->a0 = a->a0;
    rec->a1 = a->a1;
    rec->p0 = a->p0;
    rec->p1 = a->p1;
    rec->screenCentre[0] = a->screenCentre[0];
    rec->screenCentre[1] = a->screenCentre[1];
    rec->screenRadius = a->screenRadius;
    rec->screenP0 = a->screenP0;
    rec->screenP1 = a->screenP1;
    rec->startMeasure = a->startMeasure;
    rec->endMeasure = a->endMeasure;
    // Ends on the same pixel can mean a vanishing arc or an almost full circle. The measures tell
    // them apart: a span of at most 0.1 out of 8 is not drawn, a span close to 8 is.
    const bool endsMeet = a->screenP0.x == a->screenP1.x && a->screenP0.y == a->screenP1.y;
    if (!obj->defined)
        rec->drawn = 0;
    else if (a->orientation == 0)
        rec->drawn = !endsMeet;
    else
        rec->drawn = !(a->endMeasure - a->startMeasure <= 0.1 && endsMeet);
    std::memcpy(record, rec, sizeof *rec);
}

void ArcRestoreSnapshot(GObj* obj, const ArcInstance* rec) {
    // Sweep and arc length are not part of the record, so after this they still belong to the
    // previous geometry until ArcFinishCompute runs; ArcDrawCallback does that.
    ArcObject* a = arcOf(obj);
    obj->bounds = rec->bounds;
    a->orientation = rec->orientation;
    a->centre[0] = rec->centre[0];
    a->centre[1] = rec->centre[1];
    a->radius = rec->radius;
    a->a0 = rec->a0;
    a->a1 = rec->a1;
    a->p0 = rec->p0;
    a->p1 = rec->p1;
    a->screenCentre[0] = rec->screenCentre[0];
    a->screenCentre[1] = rec->screenCentre[1];
    a->screenRadius = rec->screenRadius;
    a->screenP0 = rec->screenP0;
    a->screenP1 = rec->screenP1;
    a->startMeasure = rec->startMeasure;
    a->endMeasure = rec->endMeasure;
    markStale(a);
}

int ArcHitInstance(Point16 pt, GObj* obj, const ArcInstance* rec) {
    // Tests against the record alone and takes only the line width from the object, so the
    // object's geometry need not be swapped for each instance.
    if (!rec->drawn) return 0;
    const int tol = KernelPrefs.selectionMagnetism;
    const Rect16& b = rec->bounds;
    if (pt.x < b.left - tol || pt.x > b.right + tol || pt.y < b.top - tol || pt.y > b.bottom + tol)
        return 0;
    const int w = penWidth(obj);
    if (rec->orientation == 0) return GeomPointNearSegment16(pt, rec->screenP0, rec->screenP1, w);
    const Kind kind = kindOfGenus(rec->genus);
    const int64_t dx = int64_t(pt.x) - rec->screenCentre[0],
                  dy = int64_t(pt.y) - rec->screenCentre[1];
    if (kind == kPlain) {
        if (!CircleRingHit(pt, rec->screenCentre[0], rec->screenCentre[1], rec->screenRadius, w))
            return 0;
    } else {
        // For the filled kinds the disc is widened by the selection tolerance; the chord or the
        // angular range then cuts it down to the drawn area.
        const int64_t reach = int64_t(rec->screenRadius) + tol;
        if (dx * dx + dy * dy > reach * reach) return 0;
    }
    if (kind == kSegment) return double(cross16(rec->screenP0, rec->screenP1, pt)) > kNumDeadBand;
    if (kind == kSector && dx == 0 && dy == 0) return 1;
    return ArcMeasureInRange(GeomDirectionMeasure({double(dx), double(dy)}, {0, 0}),
                             rec->startMeasure, rec->endMeasure);
}

// Loads one instance into the object and returns whether it can be drawn. The object keeps the
// instance's geometry afterwards, so the caller has to save and restore its own.
int ArcDrawCallback(void*, GObj* obj, const void* record) {
    ArcInstance rec;
    std::memcpy(&rec, record, sizeof rec);
    if (!rec.drawn) return 0;
    ArcRestoreSnapshot(obj, &rec);
    // Set before ArcFinishCompute, which would otherwise return early; that call may clear it
    // again. True arcs rebuild their end points from the angles.
    obj->defined = 1;
    ArcFinishCompute(obj, rec.orientation != 0);
    return obj->defined != 0;
}

namespace {

struct HitVisit {
    Point16 pt;
    GObj* obj;
};

int hitVisit(void* data, const void* record) {
    const HitVisit* v = static_cast<const HitVisit*>(data);
    ArcInstance rec;
    std::memcpy(&rec, record, sizeof rec);
    return ArcHitInstance(v->pt, v->obj, &rec);
}

struct DrawVisit {
    DrawPort* port;
    GObj* obj;
    ObjDrawFn draw;
};

int drawVisit(void* data, const void* record) {
    const DrawVisit* v = static_cast<const DrawVisit*>(data);
    // The visitor returns 0 whether or not it drew, whereas hitVisit passes on its test result,
    // which ArcHitInstances expects back from enumerate.
    if (ArcDrawCallback(nullptr, v->obj, record)) v->draw(v->port, v->obj);
    return 0;
}

}  // namespace

int ArcHitInstances(Point16 pt, GObj* obj, void*, ArcInstanceEnumFn enumerate, void* user) {
    HitVisit visit = {pt, obj};
    return enumerate(user, hitVisit, &visit) != 0;
}

void ArcDrawInstances(DrawPort* port, GObj* obj, ObjDrawFn draw, ArcInstanceEnumFn enumerate,
                      void* user) {
    if (!draw) return;
    // One save and one restore around the whole enumeration are enough, because each drawn
    // instance overwrites the geometry left by the one before.
    SavedGeometry saved;
    saveGeometry(obj, &saved);
    DrawVisit visit = {port, obj, draw};
    enumerate(user, drawVisit, &visit);
    restoreGeometry(obj, &saved);
}

// --- Curve operations of class 7 ---

void ArcCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined) {
    // The negated form rejects NaN too. On failure out is left unwritten, so callers must look at
    // defined first.
    if (!(t >= 0 && t <= 1)) {
        if (defined) *defined = 0;
        return;
    }
    ArcUpdateCache(path);
    ArcPointAt(path, t, out, nullptr);
    if (defined) *defined = 1;
}

void ArcCurvePointAtStored(GObj* path, GObj* point) {
    // The parameter is stored as a double at the start of the point's values. Too few items or a
    // parameter outside [0, 1] make the point undefined.
    if (ArenaCountOf(point->values) < 2) {
        point->defined = 0;
        return;
    }
    double t;
    std::memcpy(&t, ArenaItems(point->values), sizeof t);
    GeomPoint p;
    int defined = 0;
    ArcCurvePointAt(path, t, &p, &defined);
    if (!defined) {
        point->defined = 0;
        return;
    }
    PointObject* pt = reinterpret_cast<PointObject*>(point);
    pt->x = p.x;
    pt->y = p.y;
}

void ArcCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect, CurveParamBlock* block,
                         double* param, GeomPoint* out) {
    ArcUpdateCache(path);
    double t = GeomNextRandom() / kNumRandomScale;
    GeomPoint p;
    ArcPointAt(path, t, &p, nullptr);
    // Retrying makes sense only when the bounds meet the rectangle. At most 25 new points are
    // drawn, and the last one is kept even if it is outside. The point handed out is rounded to
    // whole pixels while the parameter is not, so the two can differ slightly.
    if (preferVisible && rect && Rect16Overlap(rect, &path->bounds)) {
        for (int retry = 0; retry < 25; retry++) {
            if (Rect16ContainsPoint(rect, screenOf(p))) break;
            t = GeomNextRandom() / kNumRandomScale;
            ArcPointAt(path, t, &p, nullptr);
        }
    }
    *out = {double(NumScreenRound(p.x)), double(NumScreenRound(p.y))};
    if (param) *param = t;
    if (block) ArcCurveBlockFromParam(path, t, block);
}

void ArcCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                          CurveParamBlock* block) {
    ArcObject* a = arcOf(path);
    ArcUpdateCache(path);
    double t;
    if (a->orientation == 0) {
        const GeomPoint e0 = endOf(a, 0), e1 = endOf(a, 1);
        if (GeomPointsEqual(e0, e1)) {
            *out = e0;
            t = 0;
        } else {
            t = GeomProjectOnDirection(q, out, e0, 1, 1, e1.x - e0.x, e1.y - e0.y);
        }
    } else {
        double g;
        // A point on the centre may have no direction; the arc's first end then stands in for it.
        if (!angleAbout(q, centreOf(a), &g)) g = a->a0;
        GeomPoint best;
        double u = uAtAngle(a, g, &best);
        const Kind kind = kindOf(path);
        // The arc's candidate is compared with the foot on each straight part, and only a strictly
        // smaller distance replaces it.
        if (kind != kPlain && a->f > 0) {
            const GeomPoint h = hubOf(a, kind);
            double d = dist2(best, q);
            const GeomPoint ends[2] = {a->p0, a->p1};
            for (int part = 0; part < 2; part++) {
                const GeomPoint e = ends[part];
                // A straight part of no length gives no direction to project on.
                if (GeomPointsEqual(e, h)) continue;
                GeomPoint foot;
                const double m = GeomProjectOnDirection(q, &foot, h, 1, 1, e.x - h.x, e.y - h.y);
                const double dd = dist2(foot, q);
                if (dd < d) {
                    d = dd;
                    best = foot;
                    // m is the foot's fraction of the way from the hub to the end point. With f =
                    // 0.2 and m = 0.5 this is u = 0.1 on the first part and 0.9 on the last.
                    u = part == 0 ? m * a->f : 1 - m * a->f;
                }
            }
        }
        *out = best;
        t = tOfU(a, u);
    }
    if (param) *param = t;
    if (block) ArcCurveBlockFromParam(path, t, block);
}

void ArcCurveRange(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = 1;
}

void ArcCurveSample(GObj* path, const double*, int n, CurveSampleFn fn, void* user) {
    if (n <= 0) return;
    ArcUpdateCache(path);
    // A closed boundary has t = 0 and t = 1 at the same point, so four samples fall at 0, 0.25,
    // 0.5 and 0.75. An open arc includes both ends: five samples run from 0 to 1 in steps of 0.25.
    // One sample is handled apart to avoid dividing by zero.
    const bool closed = ArcCurveDomain(path) == kCurveDomainClosed;
    for (int i = 0; i < n; i++) {
        double t;
        if (closed)
            t = double(i) / n;
        else if (n == 1)
            t = 0;
        else
            t = i == n - 1 ? 1.0 : double(i) / (n - 1);
        GeomPoint p;
        ArcPointAt(path, t, &p, nullptr);
        fn(user, t, p, 1);
    }
}

int ArcCurveDomain(GObj* path) {
    // Sectors and arc segments (genus 25 and below it) have closed boundaries.
    return GenusIsA(path->genus, kGenusArcInterior) ? kCurveDomainClosed : kCurveDomainBounded;
}

void ArcCurveIntervalLength(GObj* path, const double range[2], double* length) {
    // A plain product is enough because f divides the parameter in proportion to length, so equal
    // steps of t cover equal lengths. A reversed range gives a negative length.
    ArcUpdateCache(path);
    *length = (range[1] - range[0]) * arcOf(path)->totalLength;
}

void ArcCurveBlockFromParam(GObj*, double t, CurveParamBlock* block) {
    *block = {};
    CurveBlockSetDouble(block, 0, t);
}

void ArcCurveInterval(GObj* path, double p, double q, double range[2], double* length,
                      int* forward) {
    ArcUpdateCache(path);
    // On a closed boundary p = 0.9 and q = 0.1 give -0.8, which becomes 0.2, forward across the
    // start. From 0.1 to 0.9 the result is -0.2, backward. An open arc keeps the plain difference.
    double d = q - p;
    if (ArcCurveDomain(path) == kCurveDomainClosed) {
        // Into (-0.5, 0.5]: the shorter way round, its sign the direction.
        d -= std::floor(d);
        if (d > 0.5) d -= 1;
    }
    *forward = d > 0;
    *length = std::fabs(d) * arcOf(path)->totalLength;
    range[0] = 0;
    range[1] = 1;
}

// --- Solver operations of class 7 ---

namespace {

// Arcs take t in [0, 1]; the closed boundary of a sector or arc segment wraps t into [0, 1).
bool solverEvaluate(GObj* obj, double t, GeomPoint* point, GeomPoint* deriv) {
    if (ArcCurveDomain(obj) == kCurveDomainClosed) {
        // An infinite t would become NaN in the wrapping below. Finite values wrap: 1.25 becomes
        // 0.25 and -0.25 becomes 0.75.
        if (!std::isfinite(t)) return false;
        t -= std::floor(t);
    } else if (!(t >= 0 && t <= 1)) {
        return false;
    }
    ArcUpdateCache(obj);
    ArcPointAt(obj, t, point, deriv);
    return true;
}

// The chord against a straight part of the boundary from `from` to `to`; part parameter r.
void appendStraightPart(GeomPoint from, GeomPoint to, const StraightRecord* segment,
                        IsectFillContext* ctx, int32_t pieceIndex, double scale, double offset) {
    StraightRecord part = {};
    StraightRecordSet(from, to, &part);
    GeomPoint p;
    double params[2];
    if (IsectLineLine(&part, segment, kGenusSegment, kGenusSegment, &p, params))
        IsectAppendResult(p, -1, offset + scale * params[0], pieceIndex, ctx, params[1]);
}

// A degenerate arc meets the chord as a segment; a true arc through both circle roots that lie
// on the drawn arc; the boundary of a sector or arc segment also through its two straight parts.
void solverIntersectSegment(GObj* obj, const StraightRecord* segment, IsectFillContext* ctx,
                            int32_t pieceIndex) {
    ArcObject* a = arcOf(obj);
    GeomPoint p;
    double params[2];
    if (a->orientation == 0) {
        StraightRecord r;
        if (IsectCurveRecord(obj, &r, nullptr, nullptr) &&
            IsectLineLine(&r, segment, kGenusSegment, kGenusSegment, &p, params))
            IsectAppendResult(p, -1, params[0], pieceIndex, ctx, params[1]);
        return;
    }
    // f is read directly further down, so the cache must be current here even when neither circle
    // root gives a hit.
    ArcUpdateCache(obj);
    for (int which : {1, -1}) {
        // The chord comes first in this call, so params[0] belongs to it and params[1] is the
        // angle on the circle, which ArcParamOfAngle turns into t. In the line against line calls
        // the order is the other way round.
        if (IsectLineCircle(segment, obj, kGenusSegment, which, &p, params))
            IsectAppendResult(p, -1, ArcParamOfAngle(obj, params[1]), pieceIndex, ctx, params[0]);
    }
    const Kind kind = kindOf(obj);
    if (kind == kPlain || !(a->f > 0)) return;
    const GeomPoint h = hubOf(a, kind);
    const double f = a->f;
    // Hub to P0: t = f r, or 1 - f r against the orientation. P1 to hub: t = (1 - f) + f r, or
    // f (1 - r).
    if (a->orientation > 0) {
        // With f = 0.2 and a hit halfway along, r = 0.5, the two parts give t = 0.1 and 0.9;
        // against the orientation they give 0.9 and 0.1.
        appendStraightPart(h, a->p0, segment, ctx, pieceIndex, f, 0);
        appendStraightPart(a->p1, h, segment, ctx, pieceIndex, f, a->oneMinusF);
    } else {
        appendStraightPart(h, a->p0, segment, ctx, pieceIndex, -f, 1);
        appendStraightPart(a->p1, h, segment, ctx, pieceIndex, -f, f);
    }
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

const IsectCurveOps* ArcCurveSolverOps(GObj*) {
    // The table is constant and carries no state of its own, so the same one serves every object
    // passed in.
    return &kSolverOps;
}
