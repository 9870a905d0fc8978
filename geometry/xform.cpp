// Transformations: the variant table, the point-array transforms, the parameters of an image and
// its compute, the duplicate test and the inverse map of drags.
#include "geometry/xform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "docfile/pickle.h"
#include "docfile/picklecb.h"
#include "geometry/anglemark.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"

// Lengths and angles travel in the first double of the array; only that double is touched.
static double loadScalar(const GeomPoint* src) {
    // The callers hold one bare double here, so the bytes are copied out and src is never read as
    // a whole GeomPoint. Reading src->y in the scalar modes could run past the caller's variable.
    double v;
    std::memcpy(&v, src, sizeof v);
    return v;
}

static void storeScalar(GeomPoint* dst, double v) {
    std::memcpy(dst, &v, sizeof v);
}

// One addition or subtraction of 2 pi towards (-pi, pi].
static double wrapAngle(double a) {
    // One step is enough for sums in (-3 pi, 3 pi], so callers must start from an angle already in
    // range. 3.5 becomes about -2.783, and exactly -pi becomes pi, which gives the half turn a
    // single representation.
    if (a > kNumPi) return a - kNumTwoPi;
    if (a <= -kNumPi) return a + kNumTwoPi;
    return a;
}

void XformTranslatePoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* p) {
    if (count <= 0) {
        storeScalar(dst, loadScalar(src));
        return;
    }
    for (int i = 0; i < count; i++) dst[i] = {src[i].x + p->dx, src[i].y + p->dy};
}

void XformRotatePoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* p) {
    const double cx = p->centre[0], cy = p->centre[1];
    // The turn is recovered from the stored pair as the angle whose sine is sinSlot and cosine is
    // cos. The tests for sinSlot of +-1 come before the division because cos is 0 there. atan
    // covers just the right half plane, so a negative cos adds pi: sinSlot -0.5 with cos -0.866
    // gives 0.524 + 3.142 = 3.665, and a direction of 0 then wraps to -2.618.
    if (count < 0) {
        double phi;
        if (p->cos == 1)
            phi = 0;
        else if (p->sinSlot == 1)
            phi = 1.5707963267948966;
        else if (p->sinSlot == -1)
            phi = -1.5707963267948966;
        else if (p->cos == -1)
            phi = kNumPi;
        else
            phi = std::atan(p->sinSlot / p->cos) + (p->cos < 0 ? kNumPi : 0);
        storeScalar(dst, wrapAngle(loadScalar(src) + phi));
        return;
    }
    if (count == 0) {
        storeScalar(dst, loadScalar(src));
        return;
    }
    // The branch is chosen once; the parameters are copied, since dst may alias them.
    const double c = p->cos, s = p->sinSlot;
    if (c == 1) {
        if (src != dst) std::memmove(dst, src, sizeof(GeomPoint) * size_t(count));
    } else if (s == 1) {
        // Both coordinates are read before the write, because the y result needs the old x and src
        // may be dst. With centre (1, 1) the point (3, 1) goes to (1, 3), a clockwise quarter turn
        // on the screen.
        for (int i = 0; i < count; i++) {
            const double x = src[i].x, y = src[i].y;
            dst[i] = {cx - (y - cy), cy + (x - cx)};
        }
    } else if (s == -1) {
        for (int i = 0; i < count; i++) {
            const double x = src[i].x, y = src[i].y;
            dst[i] = {cx + (y - cy), cy - (x - cx)};
        }
    } else if (c == -1) {
        for (int i = 0; i < count; i++) {
            const double x = src[i].x, y = src[i].y;
            dst[i] = {2 * cx - x, 2 * cy - y};
        }
    } else {
        // A positive sinSlot turns clockwise on the screen, since y grows downwards. The
        // quarter-turn loops above are this formula with cos 0 and sinSlot +-1, and the half turn
        // is the same with cos -1 and sinSlot 0.
        for (int i = 0; i < count; i++) {
            const double x = src[i].x, y = src[i].y;
            dst[i] = {cx + (x - cx) * c - (y - cy) * s, cy + (y - cy) * c + (x - cx) * s};
        }
    }
}

void XformDilatePoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* p) {
    if (count < 0) {
        storeScalar(dst, loadScalar(src));
        return;
    }
    if (count == 0) {
        // The sign of the ratio goes into the length: a length of 3 under ratio -2 becomes -6, so
        // callers must be ready for negative lengths.
        storeScalar(dst, loadScalar(src) * p->ratio);
        return;
    }
    const double cx = p->centre[0], cy = p->centre[1], r = p->ratio;
    for (int i = 0; i < count; i++) dst[i] = {cx + r * (src[i].x - cx), cy + r * (src[i].y - cy)};
}

void XformMapPoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* p) {
    const GeomPoint P = {p->mirrorP[0], p->mirrorP[1]};
    const GeomPoint Q = {p->mirrorQ[0], p->mirrorQ[1]};
    if (count < 0) {
        const double a = loadScalar(src);
        double delta = 0;
        // The angle from direction a to the mirror's direction PQ.
        const GeomPoint along = {P.x + 100 * std::cos(a), P.y + 100 * std::sin(a)};
        // The helper gets a probe point 100 pixels from P in direction a and reports the signed
        // angle from there to Q. With a = 0.3 and a mirror direction of 1.0, delta is 0.7 and the
        // result 1.7, which is twice the mirror direction less a. When the helper refuses, delta
        // is set back to 0 and the angle stays as it was.
        if (!GeomProjectPointOnLine(Q, along, P, nullptr, nullptr, nullptr, nullptr, &delta))
            delta = 0;
        storeScalar(dst, wrapAngle(a + 2 * delta));
        return;
    }
    if (count == 0) {
        storeScalar(dst, loadScalar(src));
        return;
    }
    // Each point is projected onto the mirror and carried the same distance beyond the foot. For P
    // (0, 0), Q (2, 0) and the point (3, 4), s is 6 / 4 = 1.5, the foot is (3, 0) and the image
    // (3, -4). s is not clamped, so the mirror acts as an endless line even when it comes from a
    // segment.
    const double dx = Q.x - P.x, dy = Q.y - P.y;
    const double d2 = dx * dx + dy * dy;
    for (int i = 0; i < count; i++) {
        // Written as a negated comparison so that a NaN length also takes the copying branch and
        // never reaches the division.
        if (!(d2 > 0)) {
            dst[i] = src[i];
            continue;
        }
        const double s = ((src[i].x - P.x) * dx + (src[i].y - P.y) * dy) / d2;
        dst[i] = {2 * (P.x + s * dx) - src[i].x, 2 * (P.y + s * dy) - src[i].y};
    }
}

void XformCopyPoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams*) {
    if (count <= 0) {
        storeScalar(dst, loadScalar(src));
        return;
    }
    if (src != dst) std::memmove(dst, src, sizeof(GeomPoint) * size_t(count));
}

// The order must follow the kXform family constants, because XformCompute and XformApplyToPoints
// index this table directly with a variant's family.
const XformPointsFn XformFamilyTable[kXformFamilyCount] = {
    XformTranslatePoints, XformRotatePoints, XformDilatePoints, XformMapPoints, XformCopyPoints};

// clang-format off
const XformVariant XformVariantTable[kXformVariantCount] = {
    {kXformTranslate, 0x200, 3, 0, 0, 0},      //  0: vector of two points
    {kXformTranslate, 0x3000, 1, 12, 4, 0},    //  1: stored x, stored y
    {kXformTranslate, 0x1100, 2, 6, 2, 0},     //  2: stored x, y measurement
    {kXformTranslate, 0x2080, 2, 6, 2, 0},     //  3: x measurement, stored y
    {kXformTranslate, 0x180, 3, 0, 0, 0},      //  4: x and y measurements
    {kXformTranslate, 0x5400, 1, 14, 6, 0},    //  5: polar, stored angle and length
    {kXformTranslate, 0x5008, 4, 6, 2, 0},     //  6: polar, angle of three points, stored length
    {kXformTranslate, 0x5000, 3, 6, 2, 0},     //  7: polar, stored length
    {kXformTranslate, 0x5004, 2, 6, 2, 0},     //  8: polar, angle measurement, stored length
    {kXformTranslate, 0x25000, 2, 6, 2, 0},    //  9: polar, angle mark, stored length
    {kXformTranslate, 0x4480, 2, 8, 4, 0},     // 10: polar, stored angle, length measurement
    {kXformTranslate, 0x4088, 5, 0, 0, 0},     // 11: polar, angle of three points, length measurement
    {kXformTranslate, 0x4080, 4, 0, 0, 0},     // 12: polar, length measurement
    {kXformTranslate, 0x4084, 3, 0, 0, 0},     // 13: polar, angle and length measurements
    {kXformTranslate, 0x24080, 3, 0, 0, 0},    // 14: polar, angle mark, length measurement
    {kXformRotate, 0x401, 2, 8, 4, 0},         // 15: centre, stored angle
    {kXformRotate, 0x9, 5, 0, 0, 0},           // 16: centre, angle of three points
    {kXformRotate, 0x1, 4, 0, 0, 0},           // 17: centre
    {kXformRotate, 0x5, 3, 0, 0, 0},           // 18: centre, angle measurement
    {kXformRotate, 0x20001, 3, 0, 0, 0},       // 19: centre, angle mark
    {kXformDilate, 0x801, 2, 2, 2, 0},         // 20: centre, stored ratio
    {kXformDilate, 0x41, 4, 0, 0, 0},          // 21: centre, ratio of two segments
    {kXformDilate, 0x21, 5, 0, 0, 0},          // 22: centre, ratio of three points
    {kXformDilate, 0x11, 3, 0, 0, 0},          // 23: centre, ratio measurement
    {kXformReflect, 0x2, 2, 0, 0, 0},          // 24: mirror straight
    {kXformRotate, 0x8000, 0, 2, 2, 0},        // 25: quarter turn of a unit point
    {kXformIdentity, 0x0, 0, 0, 0, 0},         // 26: identity
};
// clang-format on

namespace {

// Squared lengths and squared products within this of 0 are degenerate.
constexpr double kXformDeadBand = 0.0004;

// Reads the image's parents in source order; every parent read must exist and be defined.
struct ParentCursor {
    // XformComputeParams starts next at 1, since parent 0 is the pre-image. The readers below must
    // then be called in the documented source order, as each call uses up one parent whatever its
    // class turns out to be.
    const ObjRef* parents;
    int count;
    int next;

    GObj* take() {
        // Running out of parents looks the same to the caller as an undefined parent: both yield
        // null and make the whole computation fail.
        if (next >= count) return nullptr;
        GObj* obj = ObjRefDeref(parents[next++]);
        return obj && obj->defined ? obj : nullptr;
    }
    // A straight object (segment, ray, line or axis).
    const StraightRecord* straight() {
        GObj* obj = take();
        if (!obj || (obj->objClass != kClassStraight && obj->objClass != kClassAxis))
            return nullptr;
        return StraightObjRecord(obj);
    }
    bool point(GeomPoint* out) {
        GObj* obj = take();
        if (!obj || obj->objClass != kClassPoint) return false;
        *out = PointObjPosition(obj);
        return std::isfinite(out->x) && std::isfinite(out->y);
    }
    // A measurement or calculation value, defined and finite.
    bool value(double* out) {
        GObj* obj = take();
        return obj && CalcObjValue(obj, out) && std::isfinite(*out);
    }
};

int angleUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    // Without a current sketch the unit falls back to 0, which fromOlder treats as radians.
    return s ? s->angleUnit : 0;
}

int distanceUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? s->distanceUnit : 0;
}

// Double i of a values list, false when the list is too short.
bool valueAt(ArenaList values, int i, double* out) {
    // The count is in 32-bit words and a double takes two, so double 3 needs at least 8 words in
    // the list.
    if (!values || ArenaCountOf(values) < 2 * (i + 1)) return false;
    *out = LoadF64(ArenaItems(values) + 2 * i);
    return true;
}

// The doubles that identify a transformation among the stored values: their indexes in the list.
int identifyingDoubles(uint32_t flags, int out[4]) {
    // The walk skips the entered values and units but still steps over them, so the indexes match
    // the list layout. Variant 5 (stored angle and length) yields 0, 1 and 4; variant 1 (stored x
    // and y) yields 0 and 3. No row of the table needs more than three indexes, so four places are
    // enough.
    int n = 0, at = 0;
    if (flags & kXformStoredAngle) {
        out[n++] = at;
        out[n++] = at + 1;
        at += kXformAngleWords / 2;
    }
    if (flags & kXformStoredRatio) {
        out[n++] = at;
        at += kXformRatioWords / 2;
    }
    if (flags & kXformStoredX) {
        out[n++] = at;
        at += kXformLengthWords / 2;
    }
    if (flags & kXformStoredY) out[n++] = at;
    return n;
}

}  // namespace

bool XformComputeParams(GObj* image, const ObjRef* parents, XformParams* out) {
    // The parameters are built in a local that begins as the identity and is copied to out at the
    // very end, so a failed call leaves the caller's record untouched.
    XformParams p = {};
    p.cos = 1;
    p.ratio = 1;
    if (!image || !parents) return false;
    const int row = image->constraint;
    if (row < 0 || row >= kConstraintCount) return false;
    const int variant = ConstraintTable[row].xformVariant;
    if (variant >= kXformVariantCount) return false;
    const XformVariant& v = XformVariantTable[variant];
    const uint32_t f = v.flags;
    const bool polar = f & kXformPolar;
    // The count comes from the image's own list while the references come from the argument, so
    // parents must hold at least as many entries as image->parents.
    ParentCursor in = {parents, ArenaCountOf(image->parents), 1};
    // The polar angle sources write here; the rotation ones into the record itself.
    double polarSin = 0, polarCos = 1;
    // In a polar translation the angle is an intermediate value. Keeping it apart leaves cos and
    // sinSlot of the result at the identity; the length and angle are joined near the end.
    double* sinOut = polar ? &polarSin : &p.sinSlot;
    double* cosOut = polar ? &polarCos : &p.cos;
    bool ratioFromParents = false;

    // The centre is not a parent of the image here: it is reached through the pre-image's own
    // first parent, either an axis or a point.
    if (f & kXformQuarterTurn) {
        GObj* pre = in.count > 0 ? ObjRefDeref(parents[0]) : nullptr;
        GObj* origin = pre ? GObjListAt(pre->parents, 0) : nullptr;
        if (!origin || !origin->defined) return false;
        if (origin->objClass == kClassAxis) {
            const auto* axis = reinterpret_cast<const AxisObject*>(origin);
            p.centre[0] = axis->origin[0];
            p.centre[1] = axis->origin[1];
        } else {
            const GeomPoint c = PointObjPosition(origin);
            p.centre[0] = c.x;
            p.centre[1] = c.y;
        }
        // A kRowUnitX pre-image one unit right of the centre, at (cx + 1, cy), goes to (cx, cy -
        // 1), above it on the screen; other pre-images turn the opposite way. The exact 0 and +-1
        // select the exact branches of XformRotatePoints.
        p.cos = 0;
        p.sinSlot = pre->constraint == kRowUnitX ? -1 : 1;
    }
    if (f & kXformSrcCentre) {
        GeomPoint c;
        if (!in.point(&c)) return false;
        p.centre[0] = c.x;
        p.centre[1] = c.y;
    }
    if (f & kXformSrcMirror) {
        const StraightRecord* r = in.straight();
        if (!r) return false;
        p.mirrorP[0] = r->x0;
        p.mirrorP[1] = r->y0;
        p.mirrorQ[0] = r->x1;
        p.mirrorQ[1] = r->y1;
    }
    if (f & kXformSrcAngleMeasure) {
        double a;
        if (!in.value(&a)) return false;
        // A measured angle counts counter-clockwise, hence the minus on the sine. 30 degrees gives
        // sinSlot -0.5 and cos 0.866, which moves a point one unit right of the centre to 0.866
        // right and 0.5 up.
        const double th = GeomAngleFromUnits(angleUnit(), a);
        *sinOut = -std::sin(th);
        *cosOut = std::cos(th);
    }
    if (f & kXformSrcAngleMark) {
        GObj* m = in.take();
        if (!m || m->objClass != kClassAngleMark) return false;
        // The sweep is used without negation, unlike a measured angle: a positive sweep turns
        // clockwise on the screen.
        const double a = reinterpret_cast<const AngleMark*>(m)->sweep;
        if (!std::isfinite(a)) return false;
        *sinOut = std::sin(a);
        *cosOut = std::cos(a);
    }
    // The second point is the vertex and the turn runs from the first arm to the last, without
    // calling any trigonometric function. For arms (2, 0) and (0, -3), dot is 0, cross is -6 and
    // len is 6, giving cos 0 and sinSlot -1, an exact counter-clockwise quarter turn.
    if (f & kXformSrcAngle3) {
        GeomPoint a, vtx, b;
        if (!in.point(&a) || !in.point(&vtx) || !in.point(&b)) return false;
        const double ux = a.x - vtx.x, uy = a.y - vtx.y;
        const double wx = b.x - vtx.x, wy = b.y - vtx.y;
        const double uu = ux * ux + uy * uy;
        const double dot = ux * wx + uy * wy;
        const double cross = ux * wy - uy * wx;
        // dot squared plus cross squared equals the product of the squared arm lengths, so one
        // square root yields the divisor for both results. A first arm of 0.02 pixels or less is
        // refused, as is a product within the dead band, because the direction would be mostly
        // rounding noise.
        const double prod = dot * dot + cross * cross;
        if (std::fabs(uu) <= kXformDeadBand || std::fabs(prod) <= kXformDeadBand) return false;
        const double len = std::sqrt(prod);  // |u| |w|
        *cosOut = dot / len;
        *sinOut = cross / len;
    }
    if (f & kXformSrcRatioMeasure) {
        if (!in.value(&p.ratio)) return false;
        ratioFromParents = true;
    }
    if (f & kXformSrcRatio3) {
        GeomPoint a, b, t;
        if (!in.point(&a) || !in.point(&b) || !in.point(&t)) return false;
        const double bx = b.x - a.x, by = b.y - a.y;
        const double bb = bx * bx + by * by;
        if (std::fabs(bb) <= kXformDeadBand) return false;
        // The ratio is the signed position of t along a to b, with t projected onto that line.
        // With a (0, 0), b (4, 0) and t (-2, 3) it is -8 / 16 = -0.5; t = b gives 1.
        p.ratio = (bx * (t.x - a.x) + by * (t.y - a.y)) / bb;
        ratioFromParents = true;
    }
    // Both segments are taken before either is tested. The first is divided by the second, so
    // lengths 6 and 3 give sqrt(36 / 9) = 2, and this source never produces a negative ratio. A
    // second segment of no length is refused.
    if (f & kXformSrcRatioSegments) {
        const StraightRecord* r1 = in.straight();
        const StraightRecord* r2 = in.straight();
        if (!r1 || !r2) return false;
        const double l1 = r1->dx * r1->dx + r1->dy * r1->dy;
        const double l2 = r2->dx * r2->dx + r2->dy * r2->dy;
        if (!(l2 > 0)) return false;
        p.ratio = std::sqrt(l1 / l2);
        ratioFromParents = true;
    }
    if (ratioFromParents) {
        if (!std::isfinite(p.ratio)) return false;
        // A ratio of 0 collapses everything onto the centre: only a point survives that.
        if (p.ratio == 0 && image->objClass != kClassPoint) return false;
    }
    // For a polar variant this is the translation length, parked in dx until the polar step turns
    // it into a vector.
    if (f & kXformSrcXMeasure) {
        double x;
        if (!in.value(&x)) return false;
        p.dx = GeomDistanceFromUnits(distanceUnit(), x);
        if (!std::isfinite(p.dx)) return false;
    }
    if (f & kXformSrcYMeasure) {
        double y;
        if (!in.value(&y)) return false;
        y = GeomDistanceFromUnits(distanceUnit(), y);
        if (!std::isfinite(y)) return false;
        // Measurements count y upwards, the screen downwards.
        p.dy = polar ? y : -y;
    }
    if (f & kXformSrcVector) {
        GeomPoint a, b;
        if (!in.point(&a) || !in.point(&b)) return false;
        p.dx = b.x - a.x;
        p.dy = b.y - a.y;
    }

    // The stored values are read by position alone, so the order of these blocks and their step
    // sizes are the list format. Variant 5 reads sinSlot at 0 and cos at 1, passes over the
    // entered angle and unit at 2 and 3, and finds the length at 4.
    int at = 0;  // double index in the values list
    if (f & kXformStoredAngle) {
        if (!valueAt(image->values, at, sinOut) || !valueAt(image->values, at + 1, cosOut))
            return false;
        at += kXformAngleWords / 2;
    }
    if (f & kXformStoredRatio) {
        if (!valueAt(image->values, at, &p.ratio)) return false;
        at += kXformRatioWords / 2;
    }
    if (f & kXformStoredX) {
        if (!valueAt(image->values, at, &p.dx)) return false;
        at += kXformLengthWords / 2;
    }
    if (f & kXformStoredY) {
        double y;
        if (!valueAt(image->values, at, &y)) return false;
        p.dy = polar ? y : -y;
    }
    // This has to come after both the parent sources and the stored values, since either may
    // supply the length or the angle. A length of 100 at 30 degrees (sinSlot -0.5, cos 0.866)
    // becomes dx 86.6 and dy -50. r is saved first because dx is overwritten.
    if (polar) {
        const double r = p.dx;
        p.dx = r * polarCos;
        p.dy = r * polarSin;
    }
    *out = p;
    return true;
}

void XformCompute(GObj* obj, const ObjRef* parents) {
    XformParams p;
    GObj* pre = parents ? ObjRefDeref(parents[0]) : nullptr;
    // On failure just the defined flag is cleared; the geometry is left alone. Success also proves
    // that the constraint row and variant are usable as indexes, which the lookups below rely on.
    if (!pre || !XformComputeParams(obj, parents, &p)) {
        obj->defined = 0;
        return;
    }
    const int variant = ConstraintTable[obj->constraint].xformVariant;
    const ObjTransformFn transform = obj->objClass >= 0 && obj->objClass < kObjClassCount
                                         ? ObjClassTable[obj->objClass].transform
                                         : nullptr;
    if (!transform) {
        obj->defined = 0;
        return;
    }
    // Methods that keep no defined flag of their own (boxes) inherit the pre-image's.
    obj->defined = pre->defined;
    // The class's method knows which of its fields are points, lengths or angles and calls the
    // family function with the matching count. That is why every class works with every family
    // through this one call.
    transform(pre, obj, &p, XformFamilyTable[XformVariantTable[variant].family]);
}

int XformParamsEqual(int variant, ArenaList values, GObj* candidate) {
    if (variant < 0 || variant >= kXformVariantCount)
        return ArenaListsEqual(values, candidate->values, 0, nullptr);
    // Lists too short for the layout (they make no image) match only when identical.
    const int words = XformVariantTable[variant].storedWords;
    // This length check also covers the loop below, where the results of valueAt are not tested:
    // the identifying indexes lie within storedWords.
    if (ArenaCountOf(values) < words || ArenaCountOf(candidate->values) < words)
        return ArenaListsEqual(values, candidate->values, 0, nullptr);
    int index[4];
    const int n = identifyingDoubles(XformVariantTable[variant].flags, index);
    // A variant without stored values has nothing to compare and answers 1, so the result says
    // nothing about whether the parents agree.
    for (int i = 0; i < n; i++) {
        double a, b;
        valueAt(values, index[i], &a);
        valueAt(candidate->values, index[i], &b);
        // Comparing for equality and negating makes a NaN differ from everything, itself included,
        // while 0 and -0 count as equal.
        if (!(a == b)) return 0;
    }
    return 1;
}

void XformApplyToPoints(const ObjRef* parents, GObj* image, const XformParams* in, XformParams* out,
                        int mode) {
    // The input is copied before anything is written, because in and out may be the same record.
    XformParams block = *in;
    XformParams p;
    if (!image || !XformComputeParams(image, parents, &p)) {
        if (image) image->defined = 0;
        *out = block;
        return;
    }
    if (mode < 0 || mode > 2) {
        *out = block;
        return;
    }
    const int variant = ConstraintTable[image->constraint].xformVariant;
    const int family = int(XformVariantTable[variant].family);
    // A delta is a difference of two positions, so the centre or mirror must not shift it: moving
    // them to the origin leaves the linear part. Under a dilation by 2, dragging the image by (10,
    // 4) moves the pre-image by (5, 2). A translation leaves a delta as it is.
    if (mode == 0) {
        // The delta goes through the inverse linear part, about the origin.
        switch (family) {
            case kXformRotate:
                p.sinSlot = -p.sinSlot;
                p.centre[0] = p.centre[1] = 0;
                break;
            case kXformDilate:
                // A ratio of 0 has no inverse; 1 is used instead so that the delta passes
                // unchanged and no infinity arises.
                p.ratio = p.ratio == 0 ? 1 : 1 / p.ratio;
                p.centre[0] = p.centre[1] = 0;
                break;
            case kXformReflect:
                // A reflection is its own inverse, so nothing is inverted here. Q is made relative
                // to P before P is cleared; the other order would lose the mirror's direction.
                p.mirrorQ[0] -= p.mirrorP[0];
                p.mirrorQ[1] -= p.mirrorP[1];
                p.mirrorP[0] = p.mirrorP[1] = 0;
                break;
            default:
                break;
        }
        if (family != kXformTranslate) {
            GeomPoint d = {block.dx, block.dy};
            XformFamilyTable[family](&d, &d, 1, &p);
            block.dx = d.x;
            block.dy = d.y;
        }
    }
    // The anchor goes through the inverse of what the parameters now describe.
    GeomPoint a = {block.centre[0], block.centre[1]};
    // In the rotate and dilate modes p is still the image's own transformation at this point. An
    // anchor (10, 4) of an image dilated by 2 about (0, 0) goes back to (5, 2).
    switch (family) {
        case kXformTranslate:
            a.x -= p.dx;
            a.y -= p.dy;
            break;
        case kXformRotate: {
            XformParams inv = p;
            inv.sinSlot = -p.sinSlot;
            XformRotatePoints(&a, &a, 1, &inv);
            break;
        }
        case kXformDilate: {
            XformParams inv = p;
            inv.ratio = p.ratio == 0 ? 1 : 1 / p.ratio;
            XformDilatePoints(&a, &a, 1, &inv);
            break;
        }
        case kXformReflect:
            XformMapPoints(&a, &a, 1, &p);
            // A reflection reverses the sense of turning, so a clockwise drag of the image is a
            // counter-clockwise one of the pre-image. The other families keep the sense and leave
            // sinSlot alone.
            block.sinSlot = -block.sinSlot;
            break;
        default:
            break;
    }
    block.centre[0] = a.x;
    block.centre[1] = a.y;
    *out = block;
}

// --- Stored form ---

namespace {

// The older layout keeps lengths in pixels at 96 per inch.
constexpr double kOlderPixelsPerInch = 96;

// The construction row that names the variant, or -1.
int rowOfVariant(int variant) {
    // Several rows may name one variant; the first match wins, so the result identifies the
    // variant and not necessarily the original construction.
    for (int r = 0; r < kConstraintCount; r++)
        if (ConstraintTable[r].xformVariant == variant) return r;
    return -1;
}

double olderLengthScale() {
    // Older pixels are multiplied by this to get current ones and divided by it on the way back,
    // so both conversions must use the same factor.
    return DistanceUnitFactors[2] / kOlderPixelsPerInch;
}

// Rows 1 and 3 kept y upwards in the older layout.
bool olderYUp(int variant) {
    return variant == 1 || variant == 3;
}

// The current layout's doubles to the older layout's; returns the older count.
int toOlder(int variant, const double* cur, double* old) {
    // c and o advance separately because the older layout drops the entered values and units: the
    // 7 doubles of variant 5 shrink to 3.
    const uint32_t f = XformVariantTable[variant].flags;
    int c = 0, o = 0;
    if (f & kXformStoredAngle) {
        old[o++] = cur[c];
        old[o++] = cur[c + 1];
        c += kXformAngleWords / 2;
    }
    if (f & kXformStoredRatio) old[o++] = cur[c++];
    if (f & kXformStoredX) {
        old[o++] = cur[c] / olderLengthScale();
        c += kXformLengthWords / 2;
    }
    if (f & kXformStoredY) {
        const double y = cur[c] / olderLengthScale();
        old[o++] = olderYUp(variant) ? -y : y;
    }
    return o;
}

// The older layout's doubles to the current layout's, the display values and units filled from
// the current sketch's units.
void fromOlder(int variant, const double* old, double* cur) {
    const uint32_t f = XformVariantTable[variant].flags;
    int c = 0, o = 0;
    // Writes the three doubles of one stored length. The caller has already scaled the pixels, so
    // the display value is derived from the current size.
    auto length = [&](double pixels) {
        const int unit = distanceUnit();
        cur[c++] = pixels;
        cur[c++] = GeomDistanceToUnitsAt(unit, pixels);
        cur[c++] = unit;
    };
    if (f & kXformStoredAngle) {
        const double s = old[o++], k = old[o++];
        const int unit = angleUnit();
        // The entered angle is rebuilt from -sin and cos, hence the outer minus. atan loses the
        // half plane, so a negative k shifts by pi towards the range (-pi, pi]: s -0.5 and k
        // -0.866 give -0.524 + 3.142 = 2.618, or 150 degrees. With k 0 the quotient is infinite
        // and atan still returns a quarter turn.
        double a = -std::atan(s / k);
        if (k < 0) a += s <= 0 ? kNumPi : -kNumPi;
        if (unit != 0) a *= kNumDegPerRad;
        cur[c++] = s;
        cur[c++] = k;
        cur[c++] = a;
        cur[c++] = unit;
    }
    if (f & kXformStoredRatio) cur[c++] = old[o++];
    if (f & kXformStoredX) length(old[o++] * olderLengthScale());
    if (f & kXformStoredY) {
        const double y = old[o++] * olderLengthScale();
        length(olderYUp(variant) ? -y : y);
    }
}

// Moves a bytes side's cursor on by n bytes, its stated size with it.
void advance(PickleSide* side, size_t n) {
    // An object side has no byte position to move. A negative size means none was stated and stays
    // so; a stated size stops at 0.
    if (side->kind == kPickleSideObject || !side->cursor) return;
    side->cursor += n;
    if (side->size >= 0) side->size = side->size > int32_t(n) ? side->size - int32_t(n) : 0;
}

}  // namespace

int XformPickleParams(PickleContext* ctx, int variant) {
    if (variant < 0 || variant >= kXformVariantCount) return kPickleUnknown;
    const XformVariant& v = XformVariantTable[variant];
    const size_t words = v.storedWords;
    const size_t doubles = words / 2;
    const bool record = PickleRecordSide(ctx) != nullptr;
    const bool older = record && PickleRecordKind(ctx) == 1;
    // The 4 is the kind word. Variant 5 takes 4 + 4 x 14 = 60 bytes in the current form and 4 + 4
    // x 6 = 28 in the older one.
    const size_t recordBytes = 4 + 4 * size_t(older ? v.olderWords : v.storedWords);
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    auto formBytes = [&](const PickleSide& side) {
        return side.kind == kPickleSideRecord ? recordBytes : 4 * words;
    };
    // Measuring reports the destination's size and returns before the source or any cursor is
    // looked at.
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = int32_t(formBytes(dst));
        return 0;
    }
    if (ctx->pass == kPicklePassExchange) return kPickleBadRecord;

    // The values in the current layout.
    std::vector<double> values(doubles);
    int result = 0;
    // Whatever the source, the values are brought into the current layout first and written out
    // from there, so each pairing of object, record and plain bytes needs no conversion of its
    // own.
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        int count = 0;
        const uint32_t* items = ArenaCountAndPointer(src.obj->values, &count);
        if (!items) return kPickleNoData;
        if (size_t(count) < words) return kPickleBadRecord;
        std::memcpy(values.data(), items, 4 * words);
    } else {
        const size_t need = formBytes(src);
        // A source must state its size. Surplus bytes are not an error: the values are still read
        // and kPickleLong is returned at the end.
        if (!src.cursor || src.size < 0 || size_t(src.size) < need) return kPickleBadRecord;
        if (size_t(src.size) > need) result = kPickleLong;
        const uint8_t* data = src.cursor;
        if (src.kind == kPickleSideRecord) {
            const uint32_t kind = uint32_t(LoadLe(data, 4));
            int row;
            // The older form keeps its construction number in the low byte and uses a map to find
            // the row; the current form keeps a 16-bit id. The upper half of the word is ignored
            // when reading.
            if (older) {
                const uint32_t n = kind & 0xFF;
                row = n < OlderConstraintMap.size() ? OlderConstraintMap[n] : kConstraintNoRow;
            } else {
                row = ConstraintRowFromId(int16_t(kind & 0xFFFF));
            }
            // A number without a row, or naming another layout, is not this record.
            if (row < 0 || row >= kConstraintCount || ConstraintTable[row].xformVariant != variant)
                return kPickleUnknown;
            data += 4;
            if (older) {
                double old[8];
                for (int i = 0; i < v.olderWords / 2; i++) old[i] = LoadLeF64(data + 8 * i);
                fromOlder(variant, old, values.data());
            } else {
                for (size_t i = 0; i < doubles; i++) values[i] = LoadLeF64(data + 8 * i);
            }
        } else {
            std::memcpy(values.data(), data, 4 * words);
        }
    }

    if (dst.kind == kPickleSideObject) {
        // A base pointer, when given, takes precedence over the object's own values list. The slot
        // is assigned after the allocation and copy have succeeded, so running out of memory
        // leaves the previous list in place.
        ArenaList* slot = dst.base  ? static_cast<ArenaList*>(dst.base)
                          : dst.obj ? &dst.obj->values
                                    : nullptr;
        if (!slot) return kPickleNoData;
        ArenaList list = 0;
        if (!ArenaAllocCount(uint32_t(words), &list, uint32_t(words))) return kPickleNoMemory;
        std::memcpy(ArenaItems(list), values.data(), 4 * words);
        *slot = list;
    } else {
        const size_t out = formBytes(dst);
        // Unlike a source, a destination may leave its size negative, and is then written without
        // a length check.
        if (!dst.cursor || (dst.size >= 0 && size_t(dst.size) < out)) return kPickleBadRecord;
        uint8_t* to = dst.cursor;
        if (dst.kind == kPickleSideRecord) {
            // The object supplies the exact row and genus. From bytes just the variant is known,
            // so its first row is used and the serial is 0.
            const int row =
                src.kind == kPickleSideObject ? src.obj->constraint : rowOfVariant(variant);
            const int genus = src.kind == kPickleSideObject ? src.obj->genus : -1;
            const uint32_t serial =
                genus >= 0 && genus < kGenusCount ? GenusTable[genus].serial : 0;
            if (row < 0 || row >= kConstraintCount) return kPickleUnknown;
            if (older) {
                // The map runs from older number to row, so it is searched backwards for the
                // lowest number. A row that has none cannot be expressed in the older form.
                int number = -1;
                for (size_t n = 0; n < OlderConstraintMap.size() && number < 0; n++)
                    if (OlderConstraintMap[n] == row) number = int(n);
                if (number < 0) return kPickleCannotStore;
                // The word holds the number in bits 0 to 7, the byte count of the values in bits 8
                // to 15, capped at 255, and the serial from bit 16 up. For variant 5 the count is
                // 28 - 4 = 24.
                StoreLe(
                    to,
                    uint32_t(number) | uint32_t(std::min<size_t>(out - 4, 255)) << 8 | serial << 16,
                    4);
                double old[8];
                const int n = toOlder(variant, values.data(), old);
                for (int i = 0; i < n; i++) StoreLeF64(to + 4 + 8 * i, old[i]);
            } else {
                StoreLe(to, uint32_t(ConstraintTable[row].storedId) | serial << 16, 4);
                for (size_t i = 0; i < doubles; i++) StoreLeF64(to + 4 + 8 * i, values[i]);
            }
        } else {
            std::memcpy(to, values.data(), 4 * words);
        }
    }
    // The cursors move after everything has succeeded, so an early error return leaves both sides
    // where they were. The source moves by the size of the form, which leaves any surplus bytes
    // unread ahead of it.
    if (ctx->advance) {
        advance(&src, formBytes(src));
        advance(&dst, formBytes(dst));
    }
    return result;
}
