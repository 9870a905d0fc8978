/*
 * Does the numeric groundwork for drawing and picking: clipping and crossing tests, projections
 * and angles, unit conversion, integer helpers, a packed 32-bit real and a pseudo-random
 * generator. The segment clipper narrows one parameter interval through four calls of the
 * half-plane test, and the segment pick test builds a temporary line record for the line pick
 * test. Results depend only on the arguments, except where selection magnetism, the current
 * sketch's settings, the unit factors or the random seed come in. The last two are file-level
 * state with their own setters, so a change reaches later calls of all callers.
 */
#include "geometry/geom.h"

#include <cmath>
#include <limits>

#include "calc/coordsys.h"
#include "docfile/prefs.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"

// --- Clipping ---

int GeomClipTest(double denom, double num, double* tHigh, double* tLow) {
    // Each call adds the constraint denom * t >= num to the interval [*tLow, *tHigh]. A positive
    // denom bounds t from below, a negative one from above, and 0 means that t has no influence,
    // so num alone decides. A result of 0 means that no t is left.
    if (denom > 0) {
        double t = num / denom;
        if (t > *tHigh) return 0;
        if (t > *tLow) *tLow = t;
    } else if (denom < 0) {
        double t = num / denom;
        if (t < *tLow) return 0;
        if (t < *tHigh) *tHigh = t;
    } else if (num > 0) {
        return 0;
    }
    return 1;
}

int GeomClipSegmentToRect16(GeomPoint* p, GeomPoint* q, const Rect16* r) {
    // t runs from 0 at q to 1 at p, so tHigh moves p and tLow moves q. With q = (0, 5), p = (20,
    // 5) and r from x = 5 to 10, t is cut to [0.25, 0.5], giving q = (5, 5) and p = (10, 5). A
    // miss returns before either point is written.
    GeomPoint s = *q;
    double dx = p->x - s.x, dy = p->y - s.y;
    double tLow = 0.0, tHigh = 1.0;
    if (!GeomClipTest(dx, r->left - s.x, &tHigh, &tLow)) return 0;
    if (!GeomClipTest(-dx, s.x - r->right, &tHigh, &tLow)) return 0;
    if (!GeomClipTest(dy, r->top - s.y, &tHigh, &tLow)) return 0;
    if (!GeomClipTest(-dy, s.y - r->bottom, &tHigh, &tLow)) return 0;
    // Both ends are taken from the original start, so moving one does not shift the other.
    if (tHigh < 1.0) *p = {s.x + tHigh * dx, s.y + tHigh * dy};
    if (tLow > 0.0) *q = {s.x + tLow * dx, s.y + tLow * dy};
    return 1;
}

int GeomClipLineToRect16(double slope, const Rect16* r, GeomPoint p, GeomPoint q, Point16* out) {
    double dx = q.x - p.x, dy = q.y - p.y;
    // Equal points give no direction, and this is the one failure that leaves out unwritten. The
    // axis-parallel cases come first because slope is used only below them, where it must be dy /
    // dx and is also a divisor.
    if (dx == 0 && dy == 0) return 0;
    if (dy == 0) {
        *out = {dx > 0 ? r->right : r->left, NumScreenRound(p.y)};
        return r->top <= out->y && out->y <= r->bottom;
    }
    if (dx == 0) {
        *out = {NumScreenRound(p.x), dy > 0 ? r->bottom : r->top};
        return r->left <= out->x && out->x <= r->right;
    }
    // Leave through the vertical edge the ray points to when the line meets it inside r,
    // otherwise through the horizontal edge it points to.
    int16_t xe = dx > 0 ? r->right : r->left;
    int16_t y = NumScreenRound(p.y + slope * (xe - p.x));
    if (r->top <= y && y <= r->bottom) {
        *out = {xe, y};
        return 1;
    }
    int16_t ye = dy > 0 ? r->bottom : r->top;
    *out = {NumScreenRound(p.x + (ye - p.y) / slope), ye};
    return r->left <= out->x && out->x <= r->right;
}

int GeomRayExitRect(GeomPoint p, GeomPoint q, const Rect16* r, GeomPoint* out) {
    double dx = q.x - p.x, dy = q.y - p.y;
    if (dx == 0 && dy == 0) return 0;
    double xe = dx > 0 ? r->right : r->left;
    double ye = dy > 0 ? r->bottom : r->top;
    if (dy == 0) {
        *out = {xe, p.y};
        return r->top <= p.y && p.y <= r->bottom;
    }
    if (dx == 0) {
        *out = {p.x, ye};
        return r->left <= p.x && p.x <= r->right;
    }
    // The nearer of the two edges the ray points to; the edge coordinate is set exactly.
    double tx = (xe - p.x) / dx, ty = (ye - p.y) / dy;
    // The smaller parameter is the edge reached first. From (0, 0) through (2, 1) with right and
    // bottom both 10, tx = 5 and ty = 10, so the ray leaves at (10, 5).
    if (tx <= ty) {
        *out = {xe, p.y + tx * dy};
        return r->top <= out->y && out->y <= r->bottom;
    }
    *out = {p.x + ty * dx, ye};
    return r->left <= out->x && out->x <= r->right;
}

int GeomSegments16Cross(Point16 p1, Point16 p2, Point16 q1, Point16 q2) {
    // Differences of 16-bit coordinates need 17 bits and their products more than 32, hence the
    // 64-bit arithmetic.
    int64_t ax = int64_t(p2.x) - p1.x, ay = int64_t(p2.y) - p1.y;
    int64_t bx = int64_t(q2.x) - q1.x, by = int64_t(q2.y) - q1.y;
    int64_t cx = int64_t(q1.x) - p1.x, cy = int64_t(q1.y) - p1.y;
    int64_t den = ax * by - ay * bx;
    // Parallel segments count as not crossing, even when they overlap on one line; so does a
    // segment of zero length. Touching at an end does count, since the final test includes both
    // limits.
    if (den == 0) return 0;
    // Parameters s = sNum / den on p and t = tNum / den on q must both lie in [0, 1]; compared
    // exactly in integers after making den positive.
    int64_t sNum = cx * by - cy * bx;
    int64_t tNum = cx * ay - cy * ax;
    if (den < 0) {
        den = -den;
        sNum = -sNum;
        tNum = -tNum;
    }
    return 0 <= sNum && sNum <= den && 0 <= tNum && tNum <= den;
}

// --- Projections and angles ---

int GeomProjectPointOnLine(GeomPoint P, GeomPoint A, GeomPoint B, double* cosOut, double* sinOut,
                           int* sideOut, double* tOut, double* angleOut) {
    // B is the origin and A - B the direction, so t is 0 at B and 1 at A. The outputs are written
    // only after the last failure test, so a result of 0 leaves them all untouched.
    double ux = A.x - B.x, uy = A.y - B.y;
    double wx = P.x - B.x, wy = P.y - B.y;
    double len2 = ux * ux + uy * uy;
    if (len2 < kNumDeadBand) return 0;
    double dot = ux * wx + uy * wy;
    double cross = ux * wy - uy * wx;
    double t = dot / len2;
    int side = std::fabs(cross) < kNumDeadBand ? 0 : cross > 0 ? 1 : -1;
    // P on the line at A or at B has no side.
    if (sideOut && side == 0 && (t == 0.0 || t == 1.0)) return 0;
    double c = 0, s = 0;
    if (cosOut || sinOut) {
        // P at B gives no direction: (dot, cross) would be normalised from 0/0.
        double h2 = dot * dot + cross * cross;
        if (h2 < kNumDeadBand) return 0;
        double h = std::sqrt(h2);
        c = dot / h;
        s = cross / h;
    }
    double angle = 0;
    if (angleOut) {
        if (std::fabs(dot) < kNumDeadBand) {
            if (std::fabs(cross) < kNumDeadBand) return 0;
            angle = cross >= 0 ? kNumHalfPi : -kNumHalfPi;
        } else {
            // atan covers only the half plane towards A, so a negative dot needs half a turn added
            // with the sign of cross. For B = (0, 0), A = (10, 0), P = (-5, 5), dot is -50 and
            // cross 50: -pi/4 + pi = 3pi/4.
            angle = std::atan(cross / dot);
            if (dot < 0) angle += cross >= 0 ? kNumPi : -kNumPi;
        }
    }
    if (cosOut) *cosOut = c;
    if (sinOut) *sinOut = s;
    if (sideOut) *sideOut = side;
    if (tOut) *tOut = t;
    if (angleOut) *angleOut = angle;
    return 1;
}

double GeomProjectOnDirection(GeomPoint P, GeomPoint* out, GeomPoint O, int clampLow, int clampHigh,
                              double dx, double dy) {
    // t counts in lengths of (dx, dy), which need not be a unit vector but must not be zero, as
    // its squared length is the divisor.
    double t = ((P.x - O.x) * dx + (P.y - O.y) * dy) / (dx * dx + dy * dy);
    if (clampLow && t < 0) {
        *out = O;
        return 0.0;
    }
    if (clampHigh && t > 1) {
        *out = {O.x + dx, O.y + dy};
        return 1.0;
    }
    *out = {O.x + t * dx, O.y + t * dy};
    return t;
}

void GeomSnapAngle15(GeomPoint* pt, GeomPoint centre) {
    double dx = pt->x - centre.x, dy = pt->y - centre.y;
    if (dx == 0 && dy == 0) return;
    double kd = std::floor(std::atan2(dy, dx) / kNumPiOver12 + 0.5);
    if (kd != kd) return;          // a NaN coordinate has no direction to snap
    int k = static_cast<int>(kd);  // atan2 lies in [-pi, pi], so k in [-12, 12]
    // On an axis the point is projected: one coordinate is set exactly to the centre's, free of
    // rounding from sin or cos, and the other stays. The remaining directions keep the distance
    // from the centre instead.
    if (k == 6 || k == -6) {
        pt->x = centre.x;
    } else if (k == 0 || k == 12 || k == -12) {
        pt->y = centre.y;
    } else {
        double dist = std::sqrt(dx * dx + dy * dy);
        double a = k * kNumPiOver12;
        pt->x = centre.x + dist * std::cos(a);
        pt->y = centre.y + dist * std::sin(a);
    }
}

int GeomPointsEqual(GeomPoint p, GeomPoint q) {
    return p.x == q.x && p.y == q.y;
}

double GeomDirectionMeasure(GeomPoint p, GeomPoint centre) {
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    if (dx == 0 && dy == 0) return std::numeric_limits<double>::quiet_NaN();
    const double a = std::fabs(dy), b = std::fabs(dx);
    const double m = a < b ? a / b : 2 - b / a;
    if (dx < 0) return dy <= 0 ? m + 4 : 4 - m;
    return dy < 0 ? 8 - m : m;
}

int GeomPointNearLine(int width, const StraightRecord* r, Point16 pt) {
    // Half the width is rounded up in integers, so width 3 adds 2.
    const double distance = KernelPrefs.selectionMagnetism + (width + 1) / 2;
    const double cross = r->dx * (pt.y - r->y0) - r->dy * (pt.x - r->x0);
    // Both sides are squared and scaled by the squared length, which avoids a root and a division.
    // A record of zero length gives 0 < 0 and is never near.
    return cross * cross < (r->dx * r->dx + r->dy * r->dy) * distance * distance;
}

int GeomPointNearSegment16(Point16 pt, Point16 a, Point16 b, int width) {
    const int grow = KernelPrefs.selectionMagnetism;
    const int left = a.x < b.x ? a.x : b.x, right = a.x < b.x ? b.x : a.x;
    const int top = a.y < b.y ? a.y : b.y, bottom = a.y < b.y ? b.y : a.y;
    // The line test below ignores the ends, so this grown box is what limits the hit to the
    // segment.
    if (pt.x < left - grow || pt.x > right + grow || pt.y < top - grow || pt.y > bottom + grow)
        return 0;
    StraightRecord edge = {};
    edge.x0 = a.x;
    edge.y0 = a.y;
    edge.x1 = b.x;
    edge.y1 = b.y;
    edge.dx = double(b.x) - a.x;
    edge.dy = double(b.y) - a.y;
    if (edge.dx != 0) edge.slope = edge.dy / edge.dx;
    return GeomPointNearLine(width, &edge, pt);
}

int GeomOrderPair(double pair[2]) {
    if (pair[0] > pair[1]) {
        double t = pair[0];
        pair[0] = pair[1];
        pair[1] = t;
        return 1;
    }
    // Returns 1 for two different values, swapped or not, and 0 for equal ones or when either is a
    // NaN.
    return pair[0] < pair[1];
}

// --- Units ---

static double unitFactors[3] = {1.0, 96.0 / 2.54, 96.0};
// A read-only reference to the array itself, so readers see the values of the latest
// DistanceUnitFactorsSet.
const double (&DistanceUnitFactors)[3] = unitFactors;

void DistanceUnitFactorsSet(double pixelsPerCm, double pixelsPerInch) {
    unitFactors[1] = pixelsPerCm;
    unitFactors[2] = pixelsPerInch;
}

double GeomAngleFromUnits(int unit, double value) {
    if (unit == 0) return value;
    if (unit == 1 || unit == 2) return value * kNumRadPerDeg;
    return 0.0;
}

double GeomAngleToUnits(double value, int signedFlag) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // Without settings the unit becomes -1 and the result 0.0, whereas GeomDistanceToUnits hands
    // its value back unchanged.
    const int unit = settings ? settings->angleUnit : -1;
    // Radians keep their sign, undirected or not; only plain degrees drop it.
    if (unit == 0) return value;
    if (unit == 1 && !signedFlag) return std::fabs(value * kNumDegPerRad);
    if (unit == 1 || unit == 2) return value * kNumDegPerRad;
    return 0.0;
}

double GeomDistanceToUnits(double value) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    return settings ? GeomDistanceToUnitsAt(settings->distanceUnit, value) : value;
}

int GeomScreenToCoords(Point16 pt, GObj* system, GeomPoint* out) {
    // The cast below is unchecked, so system must be a coordinate system. The y axis is flipped:
    // with origin (100, 200) and units of 50, the screen point (150, 100) becomes (1, 2).
    if (!system->defined) return 0;
    const CoordSystem* cs = reinterpret_cast<const CoordSystem*>(system);
    *out = {(pt.x - cs->origin[0]) / cs->unit[0], -(pt.y - cs->origin[1]) / cs->unit[1]};
    return 1;
}

double GeomDistanceToUnitsAt(int unit, double value) {
    if (unit == 1 || unit == 2) return value / unitFactors[unit];
    return value;
}

double GeomDistanceFromUnits(int unit, double value) {
    if (unit == 1 || unit == 2) return value * unitFactors[unit];
    return value;
}

// --- Numbers ---

double GeomFractionalPart(double x) {
    double f = x - std::floor(x);
    // A tiny negative x gives 1 - |x|, which rounds to 1.0; that belongs to 0.
    return f >= 1.0 ? 0.0 : f;
}

int64_t GeomGcd(int32_t a, int32_t b) {
    // A zero argument gives 0, not the other number's magnitude. Two INT32_MIN arguments give
    // 2^31, which is why the result is 64 bits wide.
    if (a == 0 || b == 0) return 0;
    // Magnitudes in 64 bits: |INT32_MIN| does not fit in 32.
    int64_t x = a < 0 ? -int64_t(a) : a, y = b < 0 ? -int64_t(b) : b;
    while (y != 0) {
        int64_t r = x % y;
        x = y;
        y = r;
    }
    return x;
}

uint32_t GeomIsqrtRounded(uint32_t n) {
    // Digit-by-digit square root: rem ends as n - root^2.
    uint32_t rem = n, root = 0, bit = 1u << 30;
    while (bit > rem) bit >>= 2;
    while (bit != 0) {
        if (rem >= root + bit) {
            rem -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    // Rounding up is due when n exceeds (root + 1/2)^2, which for integers means rem > root. For n
    // = 6, root and rem are 2 and the result is 2; for n = 7, rem is 3 and the result is 3.
    return rem > root ? root + 1 : root;
}

int GeomPointInPolygon16(Point16 pt, const Point16* v, int n) {
    int inside = 0;
    for (int i = 0; i < n; i++) {
        Point16 a = v[i], b = v[i + 1 < n ? i + 1 : 0];
        int16_t lo = a.y < b.y ? a.y : b.y, hi = a.y < b.y ? b.y : a.y;
        // The half-open range counts a vertex shared by two edges once and skips horizontal edges,
        // which keeps dy non-zero. In a square from 0 to 10, points at x = 0 or y = 0 are inside
        // and those at x = 10 or y = 10 outside.
        if (pt.y < lo || pt.y >= hi) continue;
        // The crossing x = a.x + (pt.y - a.y) (b.x - a.x) / dy lies right of pt.x; compared
        // exactly by multiplying through by dy (non-zero here).
        int64_t dy = int64_t(b.y) - a.y;
        int64_t lhs = (int64_t(pt.y) - a.y) * (int64_t(b.x) - a.x);
        int64_t rhs = (int64_t(pt.x) - a.x) * dy;
        if (dy > 0 ? lhs > rhs : lhs < rhs) inside ^= 1;
    }
    return inside;
}

// --- Packed numbers ---

PackedReal GeomDoubleToPacked(double x) {
    uint32_t sign = x < 0 ? 0x80000000u : 0u;
    double v = std::fabs(x);
    // The layout is the sign in bit 31, an exponent biased by 64 in bits 24 to 30, and 24 mantissa
    // bits with the leading 1 stored. 3 is 1.5 * 2, so E = 65, M = 0xc00000 and the word is
    // 0x41c00000.
    uint32_t E = 64;
    while (v >= 2) {
        if (E == 127) return sign ? 0xffffffffu : 0x7fffffffu;
        v /= 2;
        E++;
    }
    // At E = 0 the scaling stops, so smaller values lose their leading 1 and zero becomes the word
    // 0.
    while (v < 1 && E > 0) {
        v *= 2;
        E--;
    }
    uint32_t M = 0;
    for (int bit = 23; bit >= 0; bit--) {
        if (v >= 1) {
            M |= 1u << bit;
            v -= 1;
        }
        v *= 2;
    }
    uint32_t word = (E << 24) | M;
    // v now holds the remainder in half units of the last bit, so a tie rounds away from zero. A
    // mantissa of all ones carries into the exponent and leaves 0, hence the leading 1 set again
    // below.
    if (v >= 1) {
        word++;
        if ((word & 0xffffffu) == 0) {
            // The carry moved the exponent up. Out of the top exponent it would reach the sign
            // bit, so the largest value is kept instead.
            if ((word >> 24) > 127) return sign ? 0xffffffffu : 0x7fffffffu;
            word |= 0x800000u;
        }
    }
    return word | sign;
}

double GeomPackedToDouble(PackedReal p) {
    int E = int((p >> 24) & 0x7f);
    // The bias 64 plus the 23 places below the leading mantissa bit make 87.
    double v = std::ldexp(double(p & 0xffffffu), E - 87);
    return (p & 0x80000000u) ? -v : v;
}

// --- Random generator ---

static uint32_t randomSeed = 1;

int GeomNextRandom() {
    randomSeed = randomSeed * 1103515245u + 12345u;
    // Bits 16 to 30 of the new state are returned, 0 to 32767; seed 1 first gives 16838. Saving
    // the seed and setting it again replays the same sequence.
    return int((randomSeed >> 16) & 0x7fff);
}

uint32_t GeomRandomSeed() {
    return randomSeed;
}

void GeomSetRandomSeed(uint32_t seed) {
    randomSeed = seed;
}
