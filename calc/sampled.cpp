// Sampled curves (object class 6): loci, plots and images under point-to-point maps.
#include "calc/sampled.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/expreval.h"
#include "calc/locus.h"
#include "dialogs/dlgsvc.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/picture.h"
#include "draw/render.h"
#include "draw/viewdraw.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "geometry/viewclass.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/nesting.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "text/textsvc.h"

namespace {

// Picture meshes: the class their quads stand for, and the most quads a new one takes.
constexpr int32_t kPictureMeshTracedClass = 20;
constexpr int64_t kPictureMeshMaxSamples = 50000;

}  // namespace

namespace {

// Largest screen coordinate, in pixels and in either direction, that refineBoundary accepts for a
// point and to which SampledCurveRandomPoint clamps before rounding. It lies below the 16-bit
// limit of 32767, so a coordinate within it can still be stored in a Rect16.
constexpr double kCoordLimit = 30000;
// Points computed per hold of the driver in SampledCurveVisitPoints, and so the length of the
// three stack arrays there.
constexpr int kVisitBatch = 64;

// The coordinate system a plot is drawn in, or null.
const CoordSystem* plotSystem(GObj* obj) {
    // A function plot has the parents function, system; the parametric and polar plots have two
    // functions before the system. Hence index 1 for the first and 2 for the others.
    GObj* cs = SampledParentAt(obj, obj->constraint == kRowFunctionPlot ? 1 : 2);
    if (!cs || cs->objClass != kClassCoordSystem || !cs->defined) return nullptr;
    return reinterpret_cast<const CoordSystem*>(cs);
}

// Returns -1 when there are no current settings, and GeomAngleFromUnits then receives that value
// as the unit.
int sketchAngleUnit() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    return settings ? settings->angleUnit : -1;
}

// The size test guards the casts to PlotSample: picture-mesh quads are exempt from the minimum
// record size in sampleSizeOf, so their array may hold records too small to be read as plot
// samples.
bool hasSamples(const SampledCurve* c) {
    return c->samples && c->domain.sampleCount > 0 && c->sampleSize >= sizeof(PlotSample);
}

bool isClosed(const SampledCurve* c) {
    return c->domain.domainKind == kCurveDomainClosed;
}

// Length of the domain in the curve's own parameter t. It can be zero, so code that divides by it
// has to test first, as uOfT does.
double span(const SampledCurve* c) {
    return c->domain.maximum - c->domain.minimum;
}

// Maps the normalized position u, which the path operations use, to the domain parameter t. With a
// domain from -5 to 15, u = 0.25 gives -5 + 0.25 * 20 = 0.
double tOfU(const SampledCurve* c, double u) {
    return c->domain.minimum + u * span(c);
}

// The inverse of tOfU. A domain of zero length has no inverse, so each t then maps to 0 instead of
// dividing by zero.
double uOfT(const SampledCurve* c, double t) {
    const double s = span(c);
    return s != 0 ? (t - c->domain.minimum) / s : 0;
}

// Depends on tracedClass, so that field must be set before a count is clamped; LocusSetup fills it
// in before it calls LocusClampSampleCount.
int32_t minimumCount(const SampledCurve* c) {
    return c->tracedClass == 1 ? kSampledMinPointSamples : kSampledMinOtherSamples;
}

// The bytes per sample of the traced class's instance record: the colour per sample adds 4 bytes,
// rounded up to a multiple of 8 to keep the doubles aligned.
uint16_t sampleSizeOf(GObj* obj) {
    // Reads instanceRow and colourPerSample, so both must have their final values before this is
    // called. The result is stored in the curve and is the stride of the sample array; changing it
    // while an array exists would misplace the samples after the first.
    SampledCurve* c = SampledAsCurve(obj);
    int first = 0, size = int(sizeof(PlotSample));
    const int row = c->instanceRow;
    if (row >= 0 && row < kViewClassRowCount && ViewClassTable[row].recordSize)
        ViewClassTable[row].recordSize(0, obj, &first, &size);
    if (c->colourPerSample) size += 4;
    // Rounds up to a multiple of 8: 44 becomes (44 + 7) & ~7 = 48, while 48 stays 48.
    size = (size + 7) & ~7;
    // Mesh quads are packed in a plain array of their own size.
    if (row != kViewPictureMeshes && size < int(sizeof(PlotSample))) size = int(sizeof(PlotSample));
    return uint16_t(size);
}

// The array comes back zero-filled, so the link of a fresh sample reads as undefined until the
// curve is computed. A count of zero or less still allocates one record, which keeps a null result
// meaning out of memory.
void* allocSamples(const SampledCurve* c, int32_t n) {
    return KernelAlloc(size_t(n > 0 ? n : 1) * c->sampleSize, kAllocZero);
}

// Frees the sample array through the instance row, with what its records own.
void freeSamples(SampledCurve* c) {
    // The count passed here must be the one the array was allocated with. Callers therefore
    // replace domain.sampleCount after this call, not before it.
    ViewClassFreeSamples(c->instanceRow, c->samples, c->domain.sampleCount, c->sampleSize);
    c->samples = nullptr;
}

// Extends a pixel rectangle to include a point rounded to the nearest pixel. A rectangle whose
// left exceeds its right, or top its bottom, counts as empty and is replaced by the single point.
void growBounds(Rect16* r, double x, double y) {
    const double px = std::floor(x + 0.5), py = std::floor(y + 0.5);
    // Written as negated comparisons so that NaN fails them too. Such a point, or one outside the
    // 16-bit range, leaves the rectangle as it was; converting it to int16_t would give a
    // meaningless edge.
    if (!(std::fabs(px) <= 32767) || !(std::fabs(py) <= 32767)) return;
    if (r->left > r->right || r->top > r->bottom) {
        *r = {int16_t(px), int16_t(py), int16_t(px), int16_t(py)};
        return;
    }
    r->left = int16_t(std::min<double>(r->left, px));
    r->top = int16_t(std::min<double>(r->top, py));
    r->right = int16_t(std::max<double>(r->right, px));
    r->bottom = int16_t(std::max<double>(r->bottom, py));
}

// --- Joining ---

struct Step {
    double x, y;
};

// Both ends are rounded to pixels before subtracting, so the joining tests judge the steps as
// drawn. Steps are whole numbers, which is what makes the exact comparison of two steps in
// finalFlag meaningful.
Step stepBetween(const PlotSample* a, const PlotSample* b) {
    return {std::floor(b->x + 0.5) - std::floor(a->x + 0.5),
            std::floor(b->y + 0.5) - std::floor(a->y + 0.5)};
}

// Decides whether step d continues step p without a sharp turn or a sudden growth. A zero p gives
// no direction to compare with and fails. On an axis where p moves, d may be at most ten times as
// long; an axis where p does not move is left to the angle test.
bool turnIsSmooth(Step d, Step p) {
    if (p.x == 0 && p.y == 0) return false;
    if (p.x != 0 && std::fabs(d.x) > 10 * std::fabs(p.x)) return false;
    if (p.y != 0 && std::fabs(d.y) > 10 * std::fabs(p.y)) return false;
    const double dot = p.x * d.x + p.y * d.y;
    // The ratio of cross to dot product is the tangent of the turn, so this accepts turns up to a
    // tangent of 5/3, about 59 degrees. After p = (10, 0), the step d = (3, 5) gives 3 * 50 <= 5 *
    // 30 and passes; d = (3, 6) gives 180 against 150 and fails.
    return dot >= 0 && 3 * std::fabs(p.x * d.y - p.y * d.x) <= 5 * dot;
}

// Tests one axis of a step. Less than 26 pixels is accepted outright; a longer move must go the
// same way as the previous one and be at most eight times as long. After a move of 5, a move of 40
// passes and 41 does not.
bool plainCoordinate(double d, double pd) {
    if (std::fabs(d) < 26) return true;
    return pd != 0 && (d > 0) == (pd > 0) && std::fabs(d) <= 8 * std::fabs(pd);
}

// The read-only view of the samples the flag parts work on.
struct JoinInput {
    // Threads share this view while the flags are computed. The samples and the defined array must
    // stay unchanged during that time, because a part also reads neighbours that belong to other
    // parts.
    SampledCurve* curve;
    int n;
    bool closed;
    const int32_t* defined;  // each sample's definedness before the pass
};

// Index i of the curve, or -1 past an open end.
int wrap(const JoinInput& in, int i) {
    // The double modulo keeps negative indexes in range on a closed curve: with n = 10, index -2
    // gives ((-2 % 10) + 10) % 10 = 8.
    if (i >= 0 && i < in.n) return i;
    if (!in.closed) return -1;
    return ((i % in.n) + in.n) % in.n;
}

bool definedAt(const JoinInput& in, int i) {
    const int k = wrap(in, i);
    return k >= 0 && in.defined[k];
}

// The index must name an existing sample. Callers check definedAt for the same index first, which
// rules out the -1 that wrap gives past an open end.
PlotSample* at(const JoinInput& in, int i) {
    return SampledCurveSample(in.curve, wrap(in, i));
}

// The flag sample i takes from its own step: 0, 1 or 2.
int32_t ownFlag(const JoinInput& in, int i) {
    // The order of the tests matters: an undefined sample is settled first, then a sample without
    // a usable predecessor starts a piece, and only after that is it valid to measure the step
    // from i - 1 to i.
    if (!definedAt(in, i)) return kLinkUndefined;
    if (!definedAt(in, i - 1) || (!in.closed && i == 0) || in.n < 2) return kLinkPieceStart;
    const Step d = stepBetween(at(in, i - 1), at(in, i));
    // The previous step stays zero when there is no defined sample two back. Then a step of 26
    // pixels or more on either axis passes neither test, and the sample starts a piece unless
    // finalFlag raises it.
    Step p = {0, 0};
    if (definedAt(in, i - 2) && (in.closed || i >= 2))
        p = stepBetween(at(in, i - 2), at(in, i - 1));
    const bool plain = plainCoordinate(d.x, p.x) && plainCoordinate(d.y, p.y);
    return plain || turnIsSmooth(d, p) ? kLinkJoined : kLinkPieceStart;
}

// The final flag of sample i: its own flag, raised by what its successor's step decides.
int32_t finalFlag(const JoinInput& in, int i) {
    // Example: samples at x = 0, 30 and 60 on a level line. Sample 1 has no earlier step and moves
    // 30, so its own flag is a piece start. Sample 2 moves 30 after 30 and is joined. Looking back
    // from that step, sample 1's step is smooth, so it becomes joined, and as both steps are
    // equal, straight.
    int32_t flag = ownFlag(in, i);
    if (flag == kLinkUndefined || (!in.closed && i + 1 >= in.n)) return flag;
    // Asks for the successor's own flag, not its final one. The decision thus reaches no further
    // than a few neighbours, does not depend on the order in which samples are processed, and can
    // be made by separate parts at once.
    if (ownFlag(in, i + 1) != kLinkJoined) return flag;
    const Step d = stepBetween(at(in, i), at(in, i + 1));
    const bool hasPrevious = definedAt(in, i - 1) && (in.closed || i >= 1);
    if (!hasPrevious) return flag;
    const Step p = stepBetween(at(in, i - 1), at(in, i));
    // The arguments are swapped on purpose compared with ownFlag: the incoming step is judged
    // against the outgoing one, as if the curve were followed backwards.
    if (flag == kLinkPieceStart && turnIsSmooth(p, d)) flag = kLinkJoined;
    // An identical incoming and outgoing pixel step means the sample lies on the straight run
    // between its neighbours.
    if (flag == kLinkJoined && d.x == p.x && d.y == p.y) flag = kLinkStraight;
    return flag;
}

// One part's share of the flag pass. The ranges do not overlap, so the parts can write to the same
// output array without locking.
struct JoinPart {
    const JoinInput* input;
    int begin;
    int end;
    int32_t* flags;  // the shared output array; the part writes [begin, end)
};

void joinPart(void* p) {
    const JoinPart* part = static_cast<const JoinPart*>(p);
    for (int i = part->begin; i < part->end; i++) part->flags[i] = finalFlag(*part->input, i);
}

// Moves the defined sample of a defined/undefined pair towards the undefined one.
void refineBoundary(SampledCurve* c, PlotSample* good, double goodT, double badT, Rect16* bounds,
                    double shift) {
    // Bisection between the two parameters: tGood stays on a defined point and tBad on one that is
    // undefined or too far out. The sample ends at the last defined point found, so the drawn
    // curve reaches close to its real edge instead of stopping up to a whole sample step short.
    GeomPoint last = {good->x, good->y};
    double tGood = goodT, tBad = badT;
    for (int k = 0; k < 40; k++) {
        const double mid = 0.5 * (tGood + tBad);
        // Once the midpoint equals one of the ends, no double lies between them and further
        // halving would change nothing.
        if (mid == tGood || mid == tBad) break;
        GeomPoint q;
        int defined = 0;
        PlotPointAt(&c->obj, mid, &q, &defined);
        if (defined && std::fabs(q.x) <= kCoordLimit && std::fabs(q.y) <= kCoordLimit) {
            const double dx = q.x - last.x, dy = q.y - last.y;
            const double d2 = dx * dx + dy * dy;
            tGood = mid;
            last = q;
            // The point just accepted is kept, and the search stops when it moved no more than
            // 0.0001 pixel, where more work is invisible, or 100 pixels and more, where the curve
            // is running away. The negated form also stops on NaN.
            if (!(d2 > 1e-8 && d2 < 10000)) break;
        } else {
            tBad = mid;
        }
    }
    good->x = last.x;
    good->y = last.y;
    // The search may have run in a parameter shifted by one domain length across the closing seam.
    // Taking the shift off again stores the sample's own parameter.
    good->t = tGood - shift;
    growBounds(bounds, last.x, last.y);
}

// The direction (cos, sin) from point a towards point b, through the projection helper against a
// point 10 pixels to the right of a.
bool directionBetween(GeomPoint a, GeomPoint b, double dir[2]) {
    const GeomPoint right = {a.x + 10, a.y};
    return GeomProjectPointOnLine(b, right, a, &dir[0], &dir[1], nullptr, nullptr, nullptr) != 0;
}

// Chooses the mark at both ends from the domain kind and from whether the end sample is defined.
// Closed curves get none and bounded ones squares; the rest get a dart, except for the start of a
// ray at parameter 0, which is a square. It must follow the boundary refinement, which can move
// the end samples this reads.
void endMarks(SampledCurve* c, Rect16* bounds) {
    const int n = c->domain.sampleCount;
    const PlotSample* first = SampledCurveSample(c, 0);
    const PlotSample* last = SampledCurveSample(c, n - 1);
    const int kind = c->domain.domainKind;
    if (kind == kCurveDomainClosed) {
        c->endMark[0] = c->endMark[1] = kEndMarkNone;
        return;
    }
    if (kind == kCurveDomainBounded) {
        c->endMark[0] = first->link ? kEndMarkSquare : kEndMarkNone;
        c->endMark[1] = last->link ? kEndMarkSquare : kEndMarkNone;
        return;
    }
    // Half the average sample spacing, the first distance tried on both sides of the end for the
    // direction. A domain from 0 to 10 with 100 samples gives 0.05.
    const double h = span(c) / (2.0 * n);
    const int s = int(std::ceil(LineStyleOf(c->obj.lineWidth).arrowSize));
    for (int end = 0; end < 2; end++) {
        const int index = end == 0 ? 0 : n - 1;
        const PlotSample* sample = SampledCurveSample(c, index);
        if (!sample->link) {
            c->endMark[end] = kEndMarkNone;
            continue;
        }
        if (end == 0 && kind == kCurveDomainRay && c->domain.minimum == 0) {
            c->endMark[end] = kEndMarkSquare;
            continue;
        }
        GeomPoint pts[2];
        double dir[2];
        // Away from the curve: at the start from t + h towards t - h, at the end the other way.
        if (!SampledCurveEndTangent(&c->obj, index, h, pts) ||
            !directionBetween(end == 0 ? pts[1] : pts[0], end == 0 ? pts[0] : pts[1], dir)) {
            c->endMark[end] = kEndMarkNone;
            continue;
        }
        c->endDirection[end][0] = dir[0];
        c->endDirection[end][1] = dir[1];
        c->endMark[end] = kEndMarkDart;
        // The dart extends past the end point, so the bounds grow by the arrow size in all four
        // directions around the rounded sample; otherwise its outer part could lie outside the
        // curve's bounds.
        const double px = std::floor(sample->x + 0.5), py = std::floor(sample->y + 0.5);
        growBounds(bounds, px - s, py - s);
        growBounds(bounds, px + s, py + s);
    }
}

}  // namespace

// --- Set-up, counts and layers ---

void LocusSetDomainForm(GObj* curve, int form) {
    SampledCurve* c = SampledAsCurve(curve);
    c->domain.form = form;
    // Form 2 passes the parameter as an angle, so its domain is one full turn in radians whatever
    // the window shows.
    if (form == 2) {
        c->domain.minimum = 0;
        c->domain.maximum = 2 * kNumPi;
        return;
    }
    const CoordSystem* cs = plotSystem(curve);
    SketchRecord* sketch = CurrentSketch;
    if (cs && sketch && sketch->view && ViewSyncSketchRect(sketch->view)) {
        const Rect16& w = sketch->window;
        const double ox = cs->origin[0], oy = cs->origin[1];
        const double ux = cs->unit[0], uy = cs->unit[1];
        if (form == 1) {
            c->domain.minimum = -(w.top - oy) / uy;
            c->domain.maximum = -(w.bottom - oy) / uy;
        } else if (form == 3) {
            c->domain.minimum = 0;
            c->domain.maximum = (w.right - ox) / ux;
            // With the origin right of the window the visible range would end below zero. The
            // domain then runs from 0 to half the window's width instead: a window 600 pixels wide
            // with 50 pixels per unit gives 300 / 50 = 6.
            if (c->domain.maximum < 0) c->domain.maximum = double((w.right - w.left) / 2) / ux;
        } else {
            c->domain.minimum = (w.left - ox) / ux;
            c->domain.maximum = (w.right - ox) / ux;
        }
        return;
    }
    c->domain.minimum = 10;
    c->domain.maximum = -10;
}

void SampledCurveSetLayer(GObj* curve) {
    SampledCurve* c = SampledAsCurve(curve);
    GObj* traced = SampledParentAt(curve, 0);
    // A locus of a sampled curve takes over the layer already worked out for that curve, so the
    // traced curve must have been set up first.
    if (!SampledIsPlot(curve) && traced && traced->objClass == kClassSampled) {
        c->layer = SampledAsCurve(traced)->layer;
        return;
    }
    if (curve->constraint == kRowPictureImage) {
        c->layer = 1;
        return;
    }
    int layer = c->tracedClass >= 0 && c->tracedClass < kObjClassCount
                    ? ObjClassTable[c->tracedClass].layer
                    : 0;
    // These two cases exclude each other: a class layer of 11 becomes 10 or 5 depending on
    // discrete, and the 5 produced here is not turned into 2 by the second test.
    if (layer == 11)
        layer = c->domain.discrete ? 10 : 5;
    else if (layer == 5)
        layer = 2;
    c->layer = layer < kGObjCategoryCount ? layer : 0;
}

int32_t LocusClampSampleCount(GObj* curve, int64_t n) {
    const int64_t most = KernelPrefs.maxSamples;
    if (n > most) n = most;
    // The lower limit is applied last and wins if the preference is set below it. A curve
    // therefore keeps its minimum number of samples whatever the user's maximum says.
    const int64_t least = minimumCount(SampledAsCurve(curve));
    if (n < least) n = least;
    return int32_t(n);
}

int LocusSetSampleCount(GObj* curve, int64_t n) {
    SampledCurve* c = SampledAsCurve(curve);
    const int32_t count = LocusClampSampleCount(curve, n);
    // The new array is obtained before the old one is given up, so on failure the function returns
    // 0 with the curve, its samples and its count unchanged.
    void* fresh = allocSamples(c, count);
    if (!fresh) return 0;
    freeSamples(c);
    c->samples = fresh;
    // Set only after freeSamples, which needs the old count to release what the old records own.
    c->domain.sampleCount = count;
    // A child that reads the samples themselves is recomputed with the curve.
    bool childReads = false;
    const int children = curve->children ? ArenaCountOf(curve->children) : 0;
    for (int i = 0; i < children && !childReads; i++) {
        GObj* child = ObjRefDeref(ArenaItems(curve->children)[i]);
        childReads = child && GObjValidRow(child->constraint) &&
                     (ConstraintTable[child->constraint].flags & kConstraintNeedsSamples);
    }
    // A child that reads the sample array would otherwise keep results based on the old samples,
    // so the update then starts from the curve and goes on to what depends on it. Without such a
    // child, recomputing and redrawing the curve is enough.
    if (childReads) {
        GObjUpdateFrom(curve);
    } else {
        GObjRecomputeRedraw(curve);
    }
    return 1;
}

int LocusScaleSamples(GObj* curve, int up) {
    const double factor = up ? 1.33 : 0.75;
    // The product is truncated, so growing and shrinking are not exact opposites: 500 grows to
    // 665, and 665 * 0.75 = 498.75 shrinks to 498. The result is then clamped by
    // LocusSetSampleCount.
    return LocusSetSampleCount(curve, int64_t(SampledAsCurve(curve)->domain.sampleCount * factor));
}

int LocusWalkSamples(void* curve, bool (*visit)(void* state, void* sample, int index),
                     void* state) {
    // Returns 0 as soon as the visitor returns false and 1 after a complete walk; a curve without
    // samples counts as complete.
    SampledCurve* c = SampledAsCurve(static_cast<GObj*>(curve));
    if (!c->samples || c->domain.sampleCount <= 0) return 1;
    for (int i = 0; i < c->domain.sampleCount; i++)
        if (!visit(state, SampledCurveSample(c, i), i)) return 0;
    // A closed curve presents sample 0 a second time, again with index 0, so a visitor that links
    // successive samples also closes the ring. Visitors that count or add up must allow for the
    // repeat.
    if (isClosed(c) && !visit(state, SampledCurveSample(c, 0), 0)) return 0;
    return 1;
}

namespace {

// The range of a path visible in the current sketch's window and its domain kind.
void takePathRange(SampledCurve* c, GObj* path) {
    // Without a path, or with a path whose class has no curve row, the domain is left as it is.
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    if (!row) return;
    const SketchRecord* sketch = CurrentSketch;
    // Preset to the whole normalized range before the path class is asked for the part that
    // matters in the window.
    double range[2] = {0, 1};
    row->paramRange(path, sketch ? &sketch->window : nullptr, range);
    c->domain.minimum = range[0];
    c->domain.maximum = range[1];
    c->domain.domainKind = row->domain(path);
}

// A value locus's domain: the one remembered for its parameter's kind (numbers [0, 1], angles
// [0, 2 pi], distances [0, one distance unit] until a domain is remembered).
void takeValueDomain(SampledCurve* c, GObj* parameter) {
    const int genus = parameter ? parameter->genus : 0;
    c->domain.angleParam = GenusIsA(genus, kCalcGenusAngleParam);
    c->domain.distanceParam = GenusIsA(genus, kCalcGenusDistanceParam);
    c->domain.domainKind = kCurveDomainBounded;
    LocusValueDomain(c->domain.angleParam      ? kLocusAngleKind
                     : c->domain.distanceParam ? kLocusDistanceKind
                                               : kLocusNumberKind,
                     &c->domain.minimum, &c->domain.maximum);
}

// Set-up of loci (42, 108, 115): the traced object's class, row and look, the domain from the
// path or parameter when there is no creation record, and the sample count by view class.
void setupLocus(GObj* obj, GObj* traced, bool record, int64_t* count) {
    SampledCurve* c = SampledAsCurve(obj);
    const int construction = obj->constraint;
    // colourPerSample, tracedClass and instanceRow are settled here because LocusSetup relies on
    // them afterwards for the smallest count, the record size and the layer.
    c->colourPerSample = traced && traced->constraint == kRowParamColour;
    // A missing traced object is treated as class 1 with instance row 0, the same pair that
    // LocusSetup gives to plots.
    c->tracedClass = traced ? traced->objClass : 1;
    c->instanceRow = traced ? ObjClassTable[traced->objClass].viewClass : 0;
    if (c->instanceRow >= kViewClassRowCount) c->instanceRow = 0;
    c->domain.form = 4;
    const SketchRecord* sketch = CurrentSketch;
    const int mode = sketch ? sketch->loadMode : kLoadInteractive;
    const bool replaying = mode == kLoadToolApply;
    if (construction == kRowLocus || construction == kRowMapPathImage) {
        // Copied from a clip form or by a tool, the locus fits the path as it is seen here.
        if (!record || mode == kLoadClipRead || replaying)
            takePathRange(c, SampledParentAt(obj, 1));
    } else if (!record) {
        takeValueDomain(c, SampledParentAt(obj, 1));
    }
    if (traced && traced->objClass != kClassPoint) {
        const DocSettingsBlock* settings = SketchCurrentSettings();
        if (!c->colourPerSample && settings)
            ColorBlend(&obj->colour, settings->colours[7], traced->colour, 0.4f);
        if (construction == kRowMapPathImage) obj->colour = traced->colour;
        // A locus read from a stream keeps the pen it was saved with, which the reader has
        // already given it: the traced object's pen may have changed since the locus was made.
        if (mode != kLoadDocumentRead && mode != kLoadClipRead) {
            obj->lineWidth = traced->lineWidth;
            obj->lineDash = traced->lineDash;
        }
    }
    if (c->tracedClass != 1) c->domain.arrows = 0;
    if (traced && traced->objClass == kClassSampled && SampledAsCurve(traced)->tracedClass == 1)
        c->domain.discrete = SampledAsCurve(traced)->domain.discrete;
    // A count from a creation record is kept, except when a tool is replayed: the traced object
    // may then be of another class or genus, so the count is chosen afresh.
    if (!record || replaying)
        *count = ViewClassSampleCount(c->instanceRow, traced ? traced->genus : 0);
}

}  // namespace

// Prepares a new curve from its parents and an optional creation record. The steps depend on each
// other: the traced class and instance row come first, then the clamped count and the record size,
// and the array is allocated from both. Returns 1 on success, also for a null object, and 0 when
// memory runs out.
int LocusSetup(GObj* obj, void* data) {
    if (!obj) return 1;
    SampledCurve* c = SampledAsCurve(obj);
    if (data) {
        // The whole domain is copied from the record first; the branches below then overwrite what
        // must follow from the parents, such as the form and the domain kind.
        c->domain = *static_cast<const SampledDomain*>(data);
    } else {
        c->domain = {};
        c->domain.arrows = 1;
    }
    c->endMark[0] = c->endMark[1] = kEndMarkNone;
    const int construction = obj->constraint;
    GObj* first = SampledParentAt(obj, 0);
    // Taken out in 64 bits before the branches run, so that they can replace it with a computed
    // count of any size and the clamp below brings it into range.
    int64_t count = data ? int64_t(c->domain.sampleCount) : 0;
    if (SampledIsPlot(obj)) {
        c->tracedClass = 1;
        c->instanceRow = 0;
        c->domain.domainKind = kCurveDomainLine;
        if (const DocSettingsBlock* settings = SketchCurrentSettings())
            obj->colour = settings->colours[4];
        if (construction == kRowFunctionPlot) {
            const int form = first ? CalcObjForm(first) : 0;
            c->domain.form = form;
            const SketchRecord* sketch = CurrentSketch;
            // A plot made by a tool gets a domain fitted to the present window, as a new one does.
            // Form 2 is left out because its domain is an angle range that does not depend on the
            // window, so the recorded one still fits.
            if (!data || (sketch && sketch->loadMode == kLoadToolApply && form != 2))
                LocusSetDomainForm(obj, form);
        } else {
            c->domain.form = 4;
            if (!data) c->domain.maximum = 1;
        }
        if (!data) count = KernelPrefs.plotSamples;
    } else if (construction == kRowPictureImage) {
        // A mesh of quads over the picture: one quad per pixel, at most 50000.
        c->tracedClass = kPictureMeshTracedClass;
        c->instanceRow = kViewPictureMeshes;
        c->domain.form = 4;
        c->domain.minimum = 0;
        c->domain.maximum = 1;
        c->domain.domainKind = kCurveDomainClosed;
        c->domain.arrows = 0;
        if (!data || (CurrentSketch && CurrentSketch->loadMode == kLoadToolApply)) {
            const GObj* picture = SampledParentAt(obj, 1);
            int64_t pixels = 0;
            if (picture && picture->objClass == kClassPicture) {
                const auto* pic = reinterpret_cast<const PicObject*>(picture);
                // Multiplied in 64 bits, since the product of two image sides can exceed 32 bits.
                // A picture of 300 by 200 pixels gives 60000, which is cut to 50000 below; the
                // general sample limit is applied after that.
                pixels = int64_t(pic->imageWidth) * int64_t(pic->imageHeight);
            }
            count = std::min<int64_t>(pixels, kPictureMeshMaxSamples);
        }
    } else {
        setupLocus(obj, first, data != nullptr, &count);
    }
    c->domain.sampleCount = LocusClampSampleCount(obj, count);
    c->sampleSize = sampleSizeOf(obj);
    SampledCurveSetLayer(obj);
    c->samples = allocSamples(c, c->domain.sampleCount);
    if (!c->samples) return 0;
    const int row = c->instanceRow;
    if (ViewClassTable[row].allocRecord) {
        c->viewRecord = ViewClassTable[row].allocRecord();
        if (!c->viewRecord) {
            // A plain release is enough here: the array has just been allocated with zeroes, so
            // its records own nothing yet. The pointer is cleared so that a later clean-up does
            // not release it again.
            KernelFree(c->samples);
            c->samples = nullptr;
            return 0;
        }
    }
    return 1;
}

// Releases the sample array and then the view record. Both pointers are cleared, and the record
// goes back through the routine of the instance row if there is one, so instanceRow must still be
// the row it was allocated with.
void LocusFreeSamples(GObj* obj) {
    SampledCurve* c = SampledAsCurve(obj);
    freeSamples(c);
    const int row = c->instanceRow;
    if (c->viewRecord) {
        if (row >= 0 && row < kViewClassRowCount && ViewClassTable[row].freeRecord) {
            ViewClassTable[row].freeRecord(c->viewRecord);
        } else {
            ViewClassFreeRecord(c->viewRecord);
        }
    }
    c->viewRecord = nullptr;
}

void PlotPointAt(GObj* curve, double t, GeomPoint* out, int* defined) {
    *defined = 0;
    *out = {0, 0};
    // Driven loci are answered by LocusPointAt, which works with the driver's state; callers that
    // must leave that state as it was hold a LocusDriverScope around the call. Plots are computed
    // directly from their functions below.
    if (LocusIsDriven(curve)) {
        *defined = LocusPointAt(curve, t, out);
        if (!*defined) *out = {0, 0};
        return;
    }
    // Other curves, picture meshes among them, have no exact point.
    if (!SampledIsPlot(curve)) return;
    const CoordSystem* cs = plotSystem(curve);
    GObj* f = SampledParentAt(curve, 0);
    if (!cs || !f) return;
    const int form = SampledAsCurve(curve)->domain.form;
    NestingScope nested;
    double a = 0, b = 0;
    double X, Y;
    if (curve->constraint == kRowFunctionPlot) {
        // For form 2 the parameter is in radians. The function receives it converted by
        // GeomAngleToUnits, while the sine and cosine below use the unconverted t.
        const double argument = form == 2 ? GeomAngleToUnits(t, 1) : t;
        if (!CalcEvalAt(f, &a, argument) || std::isinf(a)) return;
        // Form 1 gives x as a function of y, form 2 a radius as a function of the angle, form 3 an
        // angle as a function of the radius, and the remaining forms y as a function of x.
        switch (form) {
            case 1:
                X = a, Y = t;
                break;
            case 2:
                X = a * std::cos(t), Y = a * std::sin(t);
                break;
            case 3: {
                const double theta = GeomAngleFromUnits(sketchAngleUnit(), a);
                X = t * std::cos(theta), Y = t * std::sin(theta);
                break;
            }
            default:
                X = t, Y = a;
                break;
        }
    } else {
        GObj* g = SampledParentAt(curve, 1);
        if (!g || !CalcEvalAt(f, &a, t) || std::isinf(a) || !CalcEvalAt(g, &b, t) || std::isinf(b))
            return;
        if (curve->constraint == kRowParametricPlot) {
            X = a, Y = b;
        } else {
            X = a * std::cos(b), Y = a * std::sin(b);
        }
    }
    // Screen y grows downwards, hence the minus sign for Y. With the origin at (200, 300) and 50
    // pixels per unit, the point (2, 1) lands at (300, 250).
    const double x = cs->origin[0] + cs->unit[0] * X;
    const double y = cs->origin[1] - cs->unit[1] * Y;
    // Catches function values that are NaN: the tests above reject only infinite ones, and NaN
    // passes through the arithmetic into x or y.
    if (std::isnan(x) || std::isnan(y)) return;
    *out = {x, y};
    *defined = 1;
}

bool SampledCurveEndTangent(GObj* curve, int endSample, double h, GeomPoint out[2]) {
    SampledCurve* c = SampledAsCurve(curve);
    if (!hasSamples(c) || endSample < 0 || endSample >= c->domain.sampleCount) return false;
    const double t = SampledCurveSample(c, endSample)->t;
    // The distance is halved until both points lie within 10 pixels on each axis, so that their
    // chord is close to the tangent even on a steep curve. Ten attempts reach h / 512; a curve
    // still too steep then has no usable direction.
    for (int k = 0; k < 10; k++, h *= 0.5) {
        int d0 = 0, d1 = 0;
        PlotPointAt(curve, t - h, &out[0], &d0);
        PlotPointAt(curve, t + h, &out[1], &d1);
        // The end sample needs a defined point on both sides, one of which usually lies outside
        // the domain. If the curve does not continue there, the function gives up at once and
        // endMarks draws no dart.
        if (!d0 || !d1) return false;
        if (std::fabs(out[0].x - out[1].x) <= 10 && std::fabs(out[0].y - out[1].y) <= 10)
            return true;
    }
    return false;
}

// Turns computed sample points into drawable pieces: it derives the link flags, moves the samples
// at gaps up to the edge and sets the end marks. On entry a link other than kLinkUndefined only
// means that the sample is defined; on return it also tells how the sample connects to its
// predecessor.
void SampledCurveConnectSamples(GObj* curve, Rect16* bounds) {
    SampledCurve* c = SampledAsCurve(curve);
    if (!hasSamples(c)) return;
    const int n = c->domain.sampleCount;
    // One block serves both arrays, the definedness first and the new flags behind it, so a single
    // release frees both.
    int32_t* defined = static_cast<int32_t*>(KernelAlloc(sizeof(int32_t) * size_t(n) * 2, 0));
    if (!defined) {
        // Without room for the pass every sample stands alone.
        for (int i = 0; i < n; i++) {
            PlotSample* s = SampledCurveSample(c, i);
            if (s->link) s->link = kLinkPieceStart;
        }
        c->endMark[0] = c->endMark[1] = kEndMarkNone;
        return;
    }
    int32_t* flags = defined + n;
    // Copied out before the pass so that the parts have a fixed record of which samples were
    // defined, separate from the flags they produce.
    for (int i = 0; i < n; i++) defined[i] = SampledCurveSample(c, i)->link != kLinkUndefined;
    const JoinInput input = {c, n, isClosed(c), defined};
    // Step 1: the flags, in parts that each write only their own range.
    PoolJob job = {};
    // One part for each 512 samples, plus one: 500 samples ask for a single part, 2000 for 3 + 1 =
    // 4. The pool may grant fewer, and with none the work is done on this thread.
    const int requested = (n >> 9) + 1;
    const int granted = PoolJobCreate(requested, int(sizeof(JoinPart)), &job);
    const int parts = granted > 0 ? granted : 1;
    JoinPart single;
    for (int p = 0; p < parts; p++) {
        JoinPart* part = granted > 0
                             ? reinterpret_cast<JoinPart*>(job.parts + size_t(p) * sizeof(JoinPart))
                             : &single;
        // The division drops the remainder, which the last part takes over: 1000 samples in 3
        // parts give 0 to 333, 333 to 666 and 666 to 1000.
        const int size = n / parts;
        *part = {&input, p * size, p == parts - 1 ? n : (p + 1) * size, flags};
    }
    if (granted > 0) {
        PoolRun(joinPart, &job);
        PoolJobRelease(&job);
    } else {
        joinPart(&single);
    }
    // Written back only when the whole flag pass is over, since the parts judge each sample by its
    // neighbours. The pool run must therefore be finished before this loop.
    for (int i = 0; i < n; i++) SampledCurveSample(c, i)->link = flags[i];
    KernelFree(defined);
    // Step 3: every boundary between a defined and an undefined sample, on this thread.
    const double length = span(c);
    const int pairs = isClosed(c) ? n : n - 1;
    for (int i = 0; i < pairs; i++) {
        const int j = (i + 1) % n;
        PlotSample* a = SampledCurveSample(c, i);
        PlotSample* b = SampledCurveSample(c, j);
        if ((a->link != 0) == (b->link != 0)) continue;
        // The closed curve's last-to-first pair continues past the maximum.
        const double shift = j == 0 ? length : 0;
        if (a->link) {
            refineBoundary(c, a, a->t, b->t + shift, bounds, 0);
        } else {
            // Here the later sample is the defined one. On the closing pair its parameter is
            // raised by one domain length so that the search interval is continuous, and
            // refineBoundary takes the same amount off before storing it.
            refineBoundary(c, b, b->t + shift, a->t, bounds, shift);
        }
    }
    // Step 5: the end marks.
    endMarks(c, bounds);
}

// --- Stored record ---

namespace {

// Reads byte by byte in little-endian order, so stored records do not depend on the processor's
// byte order or on the alignment of the pointer.
uint16_t readU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void writeU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void writeU32(uint8_t* p, uint32_t v) {
    writeU16(p, v);
    writeU16(p + 2, v >> 16);
}
double readDouble(const uint8_t* p) {
    // The double's bits are put together as an integer and copied with memcpy, which avoids
    // unaligned access and breaks no aliasing rule.
    uint64_t bits = uint64_t(readU32(p)) | (uint64_t(readU32(p + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
void writeDouble(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeU32(p, uint32_t(bits));
    writeU32(p + 4, uint32_t(bits >> 32));
}

}  // namespace

int SampledDomainRead(const uint8_t* bytes, size_t size, SampledDomain* out) {
    // Two layouts are accepted: exactly the old size, or at least the full current size. A length
    // in between belongs to neither and is refused before a byte is read.
    if (size < kSampledRecordOldSize || (size > kSampledRecordOldSize && size < kSampledRecordSize))
        return kPickleBadRecord;
    SampledDomain d = {};
    d.minimum = readDouble(bytes);
    d.maximum = readDouble(bytes + 8);
    // A stored count past the signed range is held in 64 bits, then clamped.
    const uint32_t count = readU32(bytes + 16);
    d.sampleCount = int32_t(std::min<int64_t>(int64_t(count), std::numeric_limits<int32_t>::max()));
    d.form = readU16(bytes + 20);
    d.domainKind = readU16(bytes + 22);
    d.discrete = readU16(bytes + 24);
    // The default for the old layout, which ends before the arrows field. The angle and distance
    // marks stay 0 for it from the initialization of d.
    d.arrows = 1;
    if (size >= kSampledRecordSize) {
        d.arrows = readU16(bytes + 32);
        const int kind = readU16(bytes + 34);
        d.angleParam = kind == 1;
        d.distanceParam = kind == 2;
    }
    *out = d;
    // Extra bytes behind the known fields are not an error: the domain is filled in and the caller
    // is told that the record was longer.
    return size > kSampledRecordSize ? kPickleLong : 0;
}

void SampledDomainWrite(const SampledDomain* d, uint8_t out[kSampledRecordSize]) {
    // Clears the bytes between the stored fields too, so that equal domains give equal records and
    // no leftover memory reaches a file.
    std::memset(out, 0, kSampledRecordSize);
    writeDouble(out, d->minimum);
    writeDouble(out + 8, d->maximum);
    // A negative count is written as 0; converted directly to unsigned it would come back as a
    // huge one.
    writeU32(out + 16, uint32_t(std::max(d->sampleCount, 0)));
    writeU16(out + 20, uint32_t(d->form));
    writeU16(out + 22, uint32_t(d->domainKind));
    writeU16(out + 24, uint32_t(d->discrete));
    writeU16(out + 32, uint32_t(d->arrows));
    // The two marks share one field: 1 for an angle, 2 for a distance, 0 for neither. If both were
    // set, the angle would win and the distance mark would be lost on reading.
    writeU16(out + 34, d->angleParam ? 1u : d->distanceParam ? 2u : 0u);
}

int SampledCurveConvertRecord(SampledDomain* d, int intoCreation, int sourceVersion1) {
    // In the storing direction the domain is only checked. In the other direction a form above 4
    // is reduced to 4 when it comes from a version 1 record and is refused otherwise.
    if (!intoCreation) return d->form > 5 || d->domainKind > 3 ? kPickleCannotStore : 0;
    if (d->domainKind > 3) return kPickleUnknown;
    if (d->form > 4) {
        if (!sourceVersion1) return kPickleUnknown;
        d->form = 4;
    }
    return 0;
}

namespace {

// Installs a domain in a live curve. The sample array follows a new count (clamped); when it
// cannot, the curve keeps its count and samples.
void applyDomain(GObj* obj, SampledDomain domain) {
    SampledCurve* c = SampledAsCurve(obj);
    // Clamped before the comparison, so a stored count outside the present limits does not cause a
    // new array when the curve already has the clamped number of samples.
    domain.sampleCount = LocusClampSampleCount(obj, domain.sampleCount);
    if (domain.sampleCount != c->domain.sampleCount || !c->samples) {
        void* fresh = allocSamples(c, domain.sampleCount);
        if (fresh) {
            // Must run while c->domain still holds the old count, which is why the domain is
            // assigned last.
            freeSamples(c);
            c->samples = fresh;
        } else {
            domain.sampleCount = c->domain.sampleCount;
        }
    }
    c->domain = domain;
}

// The exchange pass: the object's domain and the other side's bytes trade places.
int exchangeDomain(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    // Exactly one side is expected to be the live object; the opposite side supplies the bytes and
    // receives the object's previous domain.
    GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
    PickleSide& other = dst.kind == kPickleSideObject ? src : dst;
    if (!obj || !other.cursor) return kPickleNoData;
    // A copy, taken before anything is replaced, so that both directions of the swap work with the
    // values from before the call.
    const SampledDomain mine = SampledAsCurve(obj)->domain;
    SampledDomain theirs = {};
    int result = 0;
    if (other.kind == kPickleSideRecord) {
        // An exchange keeps the record where it is, so it has to be in the full-size layout: the
        // bytes written back take up the same space.
        result = SampledDomainRead(other.cursor, size_t(kSampledRecordSize), &theirs);
        if (result == kPickleBadRecord) return result;
        SampledDomainWrite(&mine, other.cursor);
    } else {
        std::memcpy(&theirs, other.cursor, sizeof theirs);
        std::memcpy(other.cursor, &mine, sizeof mine);
    }
    applyDomain(obj, theirs);
    return result;
}

}  // namespace

// Moves a domain between a live object, a stored record and a memory image. The measure pass only
// reports the size and the exchange pass swaps in place; otherwise the source is read into a local
// domain, converted for the destination and then written, so a refused conversion leaves the
// destination untouched.
int SampledCurveStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    if (ctx->pass == kPicklePassMeasure) {
        // A memory image holds the domain record itself; a stored record its 40-byte form.
        dst.size =
            dst.kind == kPickleSideMemory ? int32_t(sizeof(SampledDomain)) : kSampledRecordSize;
        return 0;
    }
    if (ctx->pass == kPicklePassExchange) return exchangeDomain(ctx);
    SampledDomain domain = {};
    int result = 0;
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        domain = SampledAsCurve(src.obj)->domain;
    } else if (src.kind == kPickleSideRecord) {
        if (!src.cursor) return kPickleBadRecord;
        result = SampledDomainRead(src.cursor, size_t(src.size), &domain);
        if (result == kPickleBadRecord) return result;
    } else {
        if (!src.cursor || src.size < int(sizeof(SampledDomain))) return kPickleBadRecord;
        std::memcpy(&domain, src.cursor, sizeof domain);
    }
    const bool sourceVersion1 = src.kind == kPickleSideRecord && src.desc.fileKind == 1;
    if (dst.kind == kPickleSideRecord) {
        if (dst.desc.fileKind == 1) ResultMerge(&result, SampledCurveConvertRecord(&domain, 0, 0));
        // Returns before writing, so a domain that the target format cannot hold leaves no partial
        // record, and neither cursor moves.
        if (ResultIsAbort(result) || result == kPickleCannotStore) return result;
        if (!dst.cursor) return kPickleNoData;
        SampledDomainWrite(&domain, dst.cursor);
    } else {
        ResultMerge(&result, SampledCurveConvertRecord(&domain, 1, sourceVersion1));
        if (result == kPickleUnknown) return result;
        if (dst.kind == kPickleSideObject) {
            if (!dst.obj) return kPickleNoData;
            applyDomain(dst.obj, domain);
        } else {
            if (!dst.cursor) return kPickleNoData;
            std::memcpy(dst.cursor, &domain, sizeof domain);
        }
    }
    if (ctx->advance) {
        // The source advances by its declared size, not by the number of bytes understood, so the
        // tail of a longer record is skipped and the next read starts in the right place.
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind == kPickleSideRecord) dst.cursor += kSampledRecordSize;
        if (dst.kind == kPickleSideMemory) dst.cursor += sizeof(SampledDomain);
    }
    return result;
}

// --- Class operations ---

// Drawing and hit testing go through the instance row of the traced class with LocusWalkSamples.
void SampledCurveDraw(DrawPort* port, GObj* obj) {
    SampledCurveDrawCopies(port, obj, 0);
}

void SampledCurveDrawSelected(DrawPort* port, GObj* obj) {
    SampledCurveDrawCopies(port, obj, 1);
}

void SampledCurveUpdateScreen(DrawPort* port, GObj* obj) {
    SampledCurveDrawCopies(port, obj, 2);
}

int SampledCurveHitTest(Point16 pt, GObj* obj) {
    return ViewClassCurveHit(pt, nullptr, obj);
}

int SampledCurveRectTest(const Rect16* r, GObj* obj) {
    return ViewClassCurveHit({}, r, obj);
}

// Leaves a locus out (13) of a save whose file form its traced object's view class cannot hold.
int SampledCurveSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                         int32_t*) {
    const int format = desc ? desc->fileKind : 0;
    (void)handle;
    // Acts only on the first phase and on path loci; the other constructions are not held back
    // here.
    if (phase != 0 || obj->constraint != kRowLocus) return 0;
    const ViewClassRow* row = ViewClassRowOf(SampledParentAt(obj, 0));
    if (row && row->predicate && !row->predicate(SampledParentAt(obj, 0), format))
        return kPickleCannotStore;
    return 0;
}

int SampledCurveHasLabel(GObj* obj) {
    return SampledAsCurve(obj)->tracedClass == 1;
}

int SampledCurveIsPath(GObj* obj) {
    return SampledAsCurve(obj)->tracedClass == 1;
}

float SampledCurveOpacity(GObj* obj) {
    if (SampledIsPlot(obj)) return 1.0f;
    GObj* traced = SampledParentAt(obj, 0);
    const int cls = SampledAsCurve(obj)->tracedClass;
    // A missing parent or a class without an opacity function gives full opacity.
    if (!traced || cls < 0 || cls >= kObjClassCount || !ObjClassTable[cls].defaultOpacity)
        return 1.0f;
    return ObjClassTable[cls].defaultOpacity(traced);
}

uint32_t SampledCurvePropertyMask(GObj* obj) {
    SampledCurve* c = SampledAsCurve(obj);
    uint32_t mask = 0;
    GObj* traced = SampledParentAt(obj, 0);
    if (SampledIsPlot(obj)) {
        mask = c->domain.discrete ? 19 : 15;
    } else if (traced && traced->objClass >= 0 && traced->objClass < kObjClassCount &&
               ObjClassTable[traced->objClass].propertyMask) {
        // Starts from what the traced object offers, then removes the bits that do not apply to
        // this kind of image.
        mask = ObjClassTable[traced->objClass].propertyMask(traced);
        if (obj->constraint == kRowMapPathImage) {
            mask &= ~0x60u;
        } else if (traced->objClass == kClassPolygon) {
            mask &= ~0x28u;
        }
    }
    // Bits 0x0c and 0x10 are alternatives, chosen by discrete. Clearing 0x1c first keeps both from
    // being set. The plot masks follow the same scheme: 15 contains 0x0c, and 19 contains 0x10.
    if (obj->genus == kGenusPointLocus)
        mask = (mask & ~0x1cu) | (c->domain.discrete ? 0x10u : 0x0cu);
    return mask;
}

int SampledCurveColourCategory(GObj* obj) {
    if (!obj || obj->genus == kGenusFunctionPlot || obj->genus == kGenusParametricImage) return 4;
    return obj->genus == kGenusPointLocus ? 5 : 15;
}

int SampledCurveAnchorPoint(GObj* obj, int type, Point16* out) {
    if (SampledAsCurve(obj)->tracedClass == 1) return CurveAnchorPoint(obj, type, out);
    Rect16Center(&obj->bounds, out);
    return 0;
}

int SampledLocusMode(const GObj* obj) {
    return obj ? SampledAsCurve(const_cast<GObj*>(obj))->domain.domainKind : 0;
}

// --- Curve operations of class 6 ---

namespace {

// The exact point at u with the driver state kept.
bool pointAtU(GObj* path, double u, GeomPoint* out) {
    // Computing a locus point can move the driver; the scope restores it on return. Callers that
    // need many points hold a scope of their own around the whole loop.
    LocusDriverScope hold(path);
    int defined = 0;
    PlotPointAt(path, tOfU(SampledAsCurve(path), u), out, &defined);
    return defined != 0;
}

// The best point so far in a nearest-point search. target stays fixed while point, t and d2 change
// together. Distances are compared as squares, which gives the same order without a square root.
struct Best {
    GeomPoint target;
    GeomPoint point;
    double t;
    double d2;
};

double dist2(GeomPoint a, GeomPoint b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The exact point at parameter t, wrapped on a closed curve; false when undefined.
bool exactAt(SampledCurve* c, double t, GeomPoint* out) {
    if (isClosed(c) && t >= c->domain.maximum) t -= span(c);
    int defined = 0;
    PlotPointAt(&c->obj, t, out, &defined);
    return defined != 0;
}

// A curve point with its parameter. In a search across the closing seam the parameter may lie
// outside the domain, so that it runs on without a jump between neighbours.
struct Node {
    GeomPoint p;
    double t;
};

// Refines the best point between A and B (parameters tA and tA + spanT): 0 the foot lies before
// A, 1 past B, 2 nothing better, 3 refined.
int nearestRefine(SampledCurve* c, Best* best, int depth, Node a, Node b, double spanT) {
    // Projecting onto the chord needs two distinct points, as its squared length is the divisor
    // below. Coinciding ends give no direction and end the refinement.
    if (spanT <= 0 || (a.p.x == b.p.x && a.p.y == b.p.y)) return 2;
    const double ux = b.p.x - a.p.x, uy = b.p.y - a.p.y;
    const double f =
        ((best->target.x - a.p.x) * ux + (best->target.y - a.p.y) * uy) / (ux * ux + uy * uy);
    if (f < 0) return 0;
    if (f > 1) return 1;
    if (f == 0 || f == 1) return 2;
    // The foot's fraction along the chord is used as the fraction of the parameter interval. For A
    // = (0, 0), B = (10, 0) and the target (4, 3), f is 0.4, so the curve is evaluated at a.t +
    // 0.4 * spanT.
    Node m = {{0, 0}, a.t + f * spanT};
    if (!exactAt(c, m.t, &m.p)) return 2;
    const double d2 = dist2(m.p, best->target);
    // A new point must be strictly nearer than the best one, otherwise this branch ends. Together
    // with the depth limit this keeps the recursion from splitting intervals that bring no gain.
    if (!(d2 < best->d2)) return 2;
    *best = {best->target, m.p, m.t, d2};
    if (depth >= 17) return 3;
    int r1 = nearestRefine(c, best, depth + 1, a, m, f * spanT);
    int r2 = nearestRefine(c, best, depth + 1, m, b, (1 - f) * spanT);
    for (int round = 0; r1 == 1 && r2 == 0 && round < 17; round++) {
        // The foot lies at the new point: close in about it from both sides.
        const double h1 = 0.5 * f * spanT, h2 = 0.5 * (1 - f) * spanT;
        Node l = {{0, 0}, m.t - h1}, r = {{0, 0}, m.t + h2};
        if (l.t == m.t || r.t == m.t || !exactAt(c, l.t, &l.p) || !exactAt(c, r.t, &r.p)) return 2;
        for (const Node& q : {l, r}) {
            const double dq = dist2(q.p, best->target);
            if (dq < best->d2) *best = {best->target, q.p, q.t, dq};
        }
        r1 = nearestRefine(c, best, depth + 1, l, m, h1);
        r2 = nearestRefine(c, best, depth + 1, m, r, h2);
    }
    return 3;
}

// Closes in on the nearest point between parameters lo and hi by golden-section search of the
// distance, keeping whatever beats the best so far.
void nearestPolish(SampledCurve* c, Best* best, double lo, double hi) {
    constexpr double kGolden = 0.6180339887498949;
    auto distanceAt = [&](double t) {
        GeomPoint p;
        // An undefined point counts as infinitely far away, which steers the search back towards
        // the part of the interval where the curve exists.
        if (!exactAt(c, t, &p)) return std::numeric_limits<double>::infinity();
        const double d2 = dist2(p, best->target);
        if (d2 < best->d2) *best = {best->target, p, t, d2};
        return d2;
    };
    // The golden ratio lets one inner point be used again in the next round, so a round costs one
    // curve evaluation. On 0 to 1 the points are 0.382 and 0.618; when the left one is better, hi
    // becomes 0.618, x2 takes over 0.382 and the new x1 is 0.236.
    double x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    double f1 = distanceAt(x1), f2 = distanceAt(x2);
    // Ends early when the two points meet at the resolution of a double. Ninety rounds shrink the
    // interval by a factor of about 10^19, beyond what a double can resolve.
    for (int k = 0; k < 90 && x1 < x2; k++) {
        if (f1 <= f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - kGolden * (hi - lo);
            f1 = distanceAt(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + kGolden * (hi - lo);
            f2 = distanceAt(x2);
        }
    }
}

}  // namespace

void SampledCurvePointAt(GObj* path, double u, GeomPoint* out, int* defined) {
    GeomPoint p = {0, 0};
    const bool ok = pointAtU(path, u, &p);
    // An undefined point leaves the caller's output as it was; only the defined flag reports it.
    if (ok) *out = p;
    if (defined) *defined = ok;
}

void SampledCurvePointAtParam(GObj* path, GObj* point) {
    CurvePointAtStored(path, point);
}

void SampledCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect,
                             CurveParamBlock* block, double* param, GeomPoint* out) {
    const bool useWindow =
        preferVisible && rect && rect->left <= rect->right && rect->top <= rect->bottom;
    // Up to 31 draws to hit the window, and one when there is no usable window or the path is
    // undefined. If none hits, the last draw is returned, so a result outside the window is
    // possible.
    const int tries = path->defined && useWindow ? 31 : 1;
    double u = 0;
    GeomPoint p = {0, 0};
    for (int k = 0; k < tries; k++) {
        u = GeomNextRandom() / 32767.0;
        p = {0, 0};
        pointAtU(path, u, &p);
        if (!useWindow) break;
        const double x = std::floor(std::clamp(p.x, -kCoordLimit, kCoordLimit) + 0.5);
        const double y = std::floor(std::clamp(p.y, -kCoordLimit, kCoordLimit) + 0.5);
        if (x >= rect->left && x <= rect->right && y >= rect->top && y <= rect->bottom) break;
    }
    *out = p;
    if (param) *param = u;
    if (block) CurveBlockFromParam(path, u, block);
}

// Works from coarse to fine. The nearest defined sample is found first, then the curve between it
// and each joined neighbour is searched by projection and afterwards by golden section. Each stage
// replaces the best point only by a nearer one, so the result is at least as near as the best
// sample.
void PlotNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                      CurveParamBlock* block) {
    SampledCurve* c = SampledAsCurve(path);
    LocusDriverScope hold(path);
    // The starting value is also the answer for a curve without a defined sample: the query point
    // itself, with the parameter at the start of the domain.
    Best best = {q, q, c->domain.minimum, std::numeric_limits<double>::infinity()};
    int index = -1;
    const int n = hasSamples(c) ? c->domain.sampleCount : 0;
    for (int i = 0; i < n; i++) {
        const PlotSample* s = SampledCurveSample(c, i);
        if (!s->link) continue;
        const double d2 = dist2({s->x, s->y}, q);
        if (d2 < best.d2) {
            best = {q, {s->x, s->y}, s->t, d2};
            index = i;
        }
    }
    if (index >= 0) {
        const bool closed = isClosed(c);
        const PlotSample* s = SampledCurveSample(c, index);
        const Node sample = {{s->x, s->y}, s->t};
        for (int side = 0; side < 2; side++) {
            // The neighbour before (side 0) or after (side 1), when joined to the sample.
            int j = side == 0 ? index - 1 : index + 1;
            if (closed) j = (j + n) % n;
            if (j < 0 || j >= n || j == index) continue;
            const PlotSample* nb = SampledCurveSample(c, j);
            // A link flag describes the connection to the predecessor, so the later sample of the
            // pair decides: the nearest sample itself when looking back, the neighbour when
            // looking ahead. Searching across a gap would follow a curve that is not drawn.
            const int later = side == 0 ? index : j;
            if (SampledCurveSample(c, later)->link < kLinkJoined) continue;
            double tn = nb->t;
            // Across the closing seam sample 0's parameter counts as the maximum.
            if (closed && side == 0 && index == 0) tn = nb->t - span(c);
            if (closed && side == 1 && j == 0) tn = nb->t + span(c);
            Node neighbour = {{nb->x, nb->y}, tn};
            Node mid = {{0, 0}, 0.5 * (tn + s->t)};
            const bool hasMid = exactAt(c, mid.t, &mid.p);
            if (hasMid) {
                const double dm = dist2(mid.p, q);
                if (dm < best.d2) best = {q, mid.p, mid.t, dm};
            }
            const Node from = hasMid ? mid : neighbour;
            Node lo = from.t < sample.t ? from : sample;
            Node hi = from.t < sample.t ? sample : from;
            const int r = nearestRefine(c, &best, 0, lo, hi, hi.t - lo.t);
            if (r == 0 && hasMid) {
                lo = neighbour.t < sample.t ? neighbour : sample;
                hi = neighbour.t < sample.t ? sample : neighbour;
                nearestRefine(c, &best, 0, lo, hi, hi.t - lo.t);
            }
            // The projections stop short of the foot where the curve bends within a chord.
            nearestPolish(c, &best, std::min(tn, s->t), std::max(tn, s->t));
        }
    }
    double t = best.t;
    // The search may have ended beyond the seam, so the parameter is brought back into the domain.
    // The test for a positive span is needed because the loops would not end with a zero one.
    if (isClosed(c) && span(c) > 0) {
        while (t >= c->domain.maximum) t -= span(c);
        while (t < c->domain.minimum) t += span(c);
    }
    const double u = uOfT(c, t);
    *out = best.point;
    if (param) *param = u;
    if (block) CurveBlockFromParam(path, u, block);
}

// The whole normalized range, whatever the rectangle: u from 0 to 1 already stands for exactly the
// curve's own domain.
void SampledCurveVisibleRange(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = 1;
}

void SampledCurveVisitPoints(GObj* path, const double range[2], int n, CurveSampleFn fn,
                             void* user) {
    if (n <= 0) return;
    const bool closed = isClosed(SampledAsCurve(path));
    // On a closed curve the end repeats the start and is left out: four points lie at 0, 0.25, 0.5
    // and 0.75 of the range. An open curve includes both ends, so five points lie at 0, 0.25, 0.5,
    // 0.75 and 1. A single point on an open curve leaves no divisions and takes the start.
    const int divisions = closed ? n : n - 1;
    double us[kVisitBatch];
    GeomPoint pts[kVisitBatch];
    int defined[kVisitBatch];
    for (int start = 0; start < n; start += kVisitBatch) {
        const int m = std::min(kVisitBatch, n - start);
        {
            // A batch is computed with the driver held, then handed over with the sketch as it was.
            LocusDriverScope hold(path);
            for (int k = 0; k < m; k++) {
                const int i = start + k;
                // The last point of an open curve lies exactly at the end of the range.
                us[k] = divisions == 0 || (!closed && i == n - 1)
                            ? (divisions == 0 ? range[0] : range[1])
                            : range[0] + (range[1] - range[0]) * i / divisions;
                pts[k] = {0, 0};
                defined[k] = pointAtU(path, us[k], &pts[k]);
            }
        }
        // Runs after the scope above has ended, so the callback may look at the sketch or draw.
        // Undefined points are passed on as well, with their flag 0.
        for (int k = 0; k < m; k++) fn(user, us[k], pts[k], defined[k]);
    }
}

int SampledCurveDomainKind(GObj* path) {
    // Lines and rays are reported as bounded, because seen through u they have two ends, at 0 and
    // 1.
    return isClosed(SampledAsCurve(path)) ? kCurveDomainClosed : kCurveDomainBounded;
}

// Adds up the chords between joined samples, with a chord that is partly inside the interval
// counted in proportion. A chord of length 10 from t = 2 to t = 4 adds 5 to an interval starting
// at 3. Gaps add nothing.
void SampledCurveIntervalLength(GObj* path, const double range[2], double* length) {
    SampledCurve* c = SampledAsCurve(path);
    *length = 0;
    if (!hasSamples(c)) return;
    const double ta = tOfU(c, std::min(range[0], range[1]));
    const double tb = tOfU(c, std::max(range[0], range[1]));
    const int n = c->domain.sampleCount;
    const int pairs = isClosed(c) ? n : n - 1;
    double total = 0;
    for (int i = 0; i < pairs; i++) {
        const int j = (i + 1) % n;
        const PlotSample* a = SampledCurveSample(c, i);
        const PlotSample* b = SampledCurveSample(c, j);
        if (b->link < kLinkJoined || !a->link) continue;
        const double t0 = a->t, t1 = j == 0 ? b->t + span(c) : b->t;
        const double lo = std::max(std::min(t0, t1), ta), hi = std::min(std::max(t0, t1), tb);
        // Skips chords outside the interval. It also rules out t0 equal to t1, which protects the
        // division below.
        if (!(hi > lo)) continue;
        if (a->x == b->x && a->y == b->y) {
            // Coinciding samples say nothing of the curve between them.
            GeomPoint p, q;
            if (exactAt(c, lo, &p) && exactAt(c, hi, &q)) total += std::sqrt(dist2(p, q));
            continue;
        }
        const double chord = std::sqrt(dist2({a->x, a->y}, {b->x, b->y}));
        total += chord * (hi - lo) / std::fabs(t1 - t0);
    }
    *length = total;
}

void SampledCurveParamInterval(GObj* path, double p, double q, double range[2], double* length,
                               int* forward) {
    CurveParamInterval(path, p, q, range, length, forward);
}

void SampledCurveRelativePosition(GObj* path, GeomPoint q, GeomPoint* out, double* param) {
    double u = 0;
    PlotNearestPoint(path, q, out, &u, nullptr);
    // Plots (and value loci) answer the parameter itself.
    if (param)
        *param = SampledIsPlot(path) || path->constraint == kRowValueLocus
                     ? tOfU(SampledAsCurve(path), u)
                     : u;
}

int SampledCurvePointForValue(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    SampledCurve* c = SampledAsCurve(path);
    // Without a value the question is about the allowed range, which is answered in the curve's
    // own parameter.
    if (!value) {
        range[0] = c->domain.minimum;
        range[1] = c->domain.maximum;
        return kCurveValueDefined;
    }
    // Takes the same kind of value that SampledCurveRelativePosition returns: the domain parameter
    // for plots and value loci, the normalized position for other curves. The two functions have
    // to agree for a value to lead back to its point.
    double u = SampledIsPlot(path) || path->constraint == kRowValueLocus ? uOfT(c, *value) : *value;
    if (isClosed(c)) u = GeomFractionalPart(u);
    // Written so that NaN is also reported as out of range.
    if (!(u >= 0 && u <= 1)) return kCurveValueOutOfRange;
    GeomPoint p = {0, 0};
    const bool ok = pointAtU(path, u, &p);
    *out = p;
    return ok ? kCurveValueDefined : kCurveValueUndefined;
}

// --- Solver operations ---

namespace {

// The solver holds a locus's driver from prepare to release; plots need nothing.
void solverPrepare(GObj* obj, IsectScratch*) {
    SampledCurveHoldDriver(obj);
}
void solverRelease(GObj* obj, IsectScratch*) {
    SampledCurveReleaseDriver(obj);
}

// Gives the solver the exact point and its derivative with respect to u, by a one-sided
// difference. The output is written only on success.
bool solverEvaluate(GObj* obj, double u, GeomPoint* point, GeomPoint* deriv) {
    const bool closed = isClosed(SampledAsCurve(obj));
    if (!closed && !(u >= 0 && u <= 1)) return false;
    if (closed) u = GeomFractionalPart(u);
    GeomPoint p, q;
    if (!pointAtU(obj, u, &p)) return false;
    // The slope's step is taken in the parameter, relative to the parameter (sqrt of the machine
    // epsilon balances truncation against rounding there), and rounded to a representable
    // difference. A step sized by the point's screen coordinates would make the slope's accuracy
    // depend on where the curve lies in the window, not on the curve.
    static const double epsilon = std::sqrt(std::numeric_limits<double>::epsilon());
    // Adding and subtracting u gives the step that really separates the two arguments after
    // rounding. Dividing by the intended step instead would put that rounding error into the
    // slope.
    double h = (u + epsilon * std::max(1.0, std::fabs(u))) - u;
    if (h < epsilon) h = epsilon;
    // If the curve is undefined just ahead, the step is taken backwards. The division uses the
    // signed h, so the direction of the derivative stays the same.
    if (!pointAtU(obj, u + h, &q)) {
        h = -h;
        if (!pointAtU(obj, u + h, &q)) return false;
    }
    *point = p;
    *deriv = {(q.x - p.x) / h, (q.y - p.y) / h};
    return true;
}

// Calls fn(index, a, b, user) for every joined chord, index being its first sample.
template <typename Fn>
void eachChord(SampledCurve* c, Fn fn) {
    if (!hasSamples(c)) return;
    const int n = c->domain.sampleCount;
    const int pairs = isClosed(c) ? n : n - 1;
    for (int i = 0; i < pairs; i++) {
        const PlotSample* a = SampledCurveSample(c, i);
        const PlotSample* b = SampledCurveSample(c, (i + 1) % n);
        if (a->link && b->link >= kLinkJoined) fn(i, GeomPoint{a->x, a->y}, GeomPoint{b->x, b->y});
    }
}

void solverPieces(IsectFillContext* ctx, IsectPieceFn piece, GObj* obj) {
    eachChord(SampledAsCurve(obj), [&](int i, GeomPoint a, GeomPoint b) { piece(ctx, a, b, i); });
}

double solverPieceParameter(GObj* obj, int32_t index, double f) {
    SampledCurve* c = SampledAsCurve(obj);
    if (!hasSamples(c) || index < 0 || index >= c->domain.sampleCount) return 0;
    const int n = c->domain.sampleCount;
    const double t0 = SampledCurveSample(c, index)->t;
    double t1 = SampledCurveSample(c, (index + 1) % n)->t;
    // Chord n - 1 exists only on a closed curve and leads to sample 0, whose parameter is smaller.
    // Adding the span makes the interpolation run forward: with a domain from 0 to 1, from 0.9 to
    // 1.0 and not back to 0.
    if (index + 1 == n) t1 += span(c);
    double u = uOfT(c, t0 + f * (t1 - t0));
    if (isClosed(c)) u = GeomFractionalPart(u);
    return u;
}

const IsectCurveOps kSolverOps = {solverPrepare, solverRelease, solverEvaluate,
                                  nullptr,       solverPieces,  solverPieceParameter};

// A joined piece of a curve prepared for the sweep in LocusIntersectSampled. index is its first
// sample, which is reported with a crossing so that the piece can be found again.
struct Chord {
    int index;
    GeomPoint a, b;
    double lo, hi;  // range of the independent coordinate
};

}  // namespace

const IsectCurveOps* SampledCurveSolverOps(GObj*) {
    return &kSolverOps;
}

// Finds the crossings of two sampled curves by a sweep: the chords of both are sorted along one
// coordinate, and only pairs whose ranges overlap there are intersected. This avoids testing each
// chord against all those of the other curve.
void LocusIntersectSampled(IsectFillContext* ctx, GObj* first, GObj* second) {
    SampledCurve* c[2] = {SampledAsCurve(first), SampledAsCurve(second)};
    // The independent coordinate: x for form 0, y for form 1.
    const bool byY = c[0]->domain.form == 1;
    auto coord = [byY](GeomPoint p) { return byY ? p.y : p.x; };
    // Each curve's joined chords in order of the independent coordinate.
    Chord* chords[2] = {nullptr, nullptr};
    int counts[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        const int n = hasSamples(c[k]) ? c[k]->domain.sampleCount : 0;
        // A curve has at most as many chords as samples, closed or not, so one entry per sample is
        // enough and the fill below needs no bound check.
        chords[k] = static_cast<Chord*>(RtAlloc(sizeof(Chord) * size_t(n > 0 ? n : 1)));
        if (!chords[k]) {
            RtFree(chords[0]);
            return;
        }
        eachChord(c[k], [&](int i, GeomPoint a, GeomPoint b) {
            chords[k][counts[k]++] = {i, a, b, std::min(coord(a), coord(b)),
                                      std::max(coord(a), coord(b))};
        });
        std::stable_sort(chords[k], chords[k] + counts[k],
                         [](const Chord& x, const Chord& y) { return x.lo < y.lo; });
    }
    bool haveLast = false;
    GeomPoint last = {0, 0};
    // First chord of the second curve that can still matter. It only moves forward: the first
    // curve's chords come in order of lo, so one that ends before the present chord begins also
    // ends before the later ones.
    int j0 = 0;
    for (int i = 0; i < counts[0]; i++) {
        const Chord& a = chords[0][i];
        while (j0 < counts[1] && chords[1][j0].hi < a.lo) j0++;
        for (int j = j0; j < counts[1] && chords[1][j].lo <= a.hi; j++) {
            const Chord& b = chords[1][j];
            // The ends are not sorted, only the starts, so behind j0 there can still be short
            // chords that finish before this one begins.
            if (b.hi < a.lo) continue;
            StraightRecord ra, rb;
            StraightRecordSet(a.a, a.b, &ra);
            StraightRecordSet(b.a, b.b, &rb);
            GeomPoint p;
            double params[2];
            if (!IsectLineLine(&ra, &rb, 14, 14, &p, params)) continue;
            // A crossing at a shared chord end is found from both chords: append it once.
            if (haveLast && std::fabs(p.x - last.x) <= 1e-9 && std::fabs(p.y - last.y) <= 1e-9)
                continue;
            IsectAppendResult(p, a.index, params[0], b.index, ctx, params[1]);
            haveLast = true;
            last = p;
        }
    }
    RtFree(chords[0]);
    RtFree(chords[1]);
}

GObj* SampledParentAt(GObj* obj, int i) {
    // Gives null for a missing list, an index out of range, an empty slot or a reference no longer
    // live, so callers need a single null test. obj itself must not be null.
    if (!obj->parents || i < 0 || ArenaCountOf(obj->parents) <= i) return nullptr;
    const ObjRef ref = ArenaItems(obj->parents)[i];
    return ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
}

bool SampledIsPlot(const GObj* obj) {
    // Accepts null and objects of other classes, answering false. Loci and picture images are
    // sampled curves too but are not plots, and this is what separates the two groups throughout.
    return obj && obj->objClass == kClassSampled &&
           (obj->constraint == kRowFunctionPlot || obj->constraint == kRowParametricPlot ||
            obj->constraint == kRowPolarPlot);
}
