// Transformations: the point-array transforms and the compute of the image constructions.
#include "geometry/xform.h"

#include <cmath>
#include <cstring>

#include "kernel/gobj.h"
#include "kernel/numconv.h"

// Lengths and angles travel in the first double of the array; only that double is touched.
static double loadScalar(const GeomPoint* src) {
    double v;
    std::memcpy(&v, src, sizeof v);
    return v;
}

static void storeScalar(GeomPoint* dst, double v) {
    std::memcpy(dst, &v, sizeof v);
}

// One addition or subtraction of 2 pi towards (-pi, pi].
static double wrapAngle(double a) {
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
    for (int i = 0; i < count; i++) {
        const double x = src[i].x, y = src[i].y;
        GeomPoint q;
        if (p->cos == 1)
            q = {x, y};
        else if (p->sinSlot == 1)
            q = {cx - (y - cy), cy + (x - cx)};
        else if (p->sinSlot == -1)
            q = {cx + (y - cy), cy - (x - cx)};
        else if (p->cos == -1)
            q = {2 * cx - x, 2 * cy - y};
        else
            q = {cx + (x - cx) * p->cos - (y - cy) * p->sinSlot,
                 cy + (y - cy) * p->cos + (x - cx) * p->sinSlot};
        dst[i] = q;
    }
}

void XformDilatePoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* p) {
    if (count < 0) {
        storeScalar(dst, loadScalar(src));
        return;
    }
    if (count == 0) {
        storeScalar(dst, loadScalar(src) * p->ratio);
        return;
    }
    const double cx = p->centre[0], cy = p->centre[1];
    for (int i = 0; i < count; i++)
        dst[i] = {cx + p->ratio * (src[i].x - cx), cy + p->ratio * (src[i].y - cy)};
}

void XformMapPoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* p) {
    const GeomPoint P = {p->mirrorP[0], p->mirrorP[1]};
    const GeomPoint Q = {p->mirrorQ[0], p->mirrorQ[1]};
    if (count < 0) {
        const double a = loadScalar(src);
        double delta = 0;
        // The angle from direction a to the mirror's direction PQ.
        const GeomPoint along = {P.x + 100 * std::cos(a), P.y + 100 * std::sin(a)};
        if (!GeomProjectPointOnLine(Q, along, P, nullptr, nullptr, nullptr, nullptr, &delta))
            delta = 0;
        storeScalar(dst, wrapAngle(a + 2 * delta));
        return;
    }
    if (count == 0) {
        storeScalar(dst, loadScalar(src));
        return;
    }
    const double dx = Q.x - P.x, dy = Q.y - P.y;
    const double d2 = dx * dx + dy * dy;
    for (int i = 0; i < count; i++) {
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

const XformPointsFn XformFamilyTable[kXformFamilyCount] = {
    XformTranslatePoints, XformRotatePoints, XformDilatePoints, XformMapPoints, XformCopyPoints};

// INTERIM: the variants' parameters are not computed; marks the object undefined.
void XformCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: the variants' parameter layouts are not built; compares the two values lists item by
// item.
int XformParamsEqual(int, ArenaList values, GObj* candidate) {
    return ArenaListsEqual(values, candidate->values, 0, nullptr);
}

// INTERIM: the inverse mapping is not built; the block passes through unchanged.
void XformApplyToPoints(const ObjRef*, GObj*, const XformParams* in, XformParams* out, int) {
    *out = *in;
}

// INTERIM: SketchXformPreviewOn: the transformation commands' live preview is not built; never on.
int SketchXformPreviewOn(const SketchRecord*) {
    return 0;
}
