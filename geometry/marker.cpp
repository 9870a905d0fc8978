// The marker tool; see marker.h.
#include "geometry/marker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "app/shellsvc.h"
#include "docfile/prefs.h"
#include "draw/marquee.h"
#include "draw/render.h"
#include "geometry/anglemark.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/isect.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/objmark.h"
#include "tools/activity.h"
#include "tools/hittest.h"
#include "tools/toolbox.h"
#include "tools/trace.h"
#include "tools/track.h"

MarkToolStateRecord MarkToolState = {kMarkActNone, nullptr, {0, 0}, 0, 0};

namespace {

constexpr int kGenusStraight = 7;
constexpr int kGenusAngleMark = 74;
constexpr int kGenusSegmentMark = 75;
constexpr int kRowAngleMark = 116;  // 117 exterior, 118 and 119 straight angles
constexpr int kMaxArms = 256;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kArmTarget = 10.0;      // pixels from the vertex an arm point must lie beyond
constexpr double kArmNewFactor = 2.5;    // a new arm point: this many angle-mark radii out
constexpr double kOnLineSquared = 0.01;  // a point lies on a line within 0.1 pixel
constexpr double kArmEndSlack = 4.0;     // an end this near the vertex offers no arm
constexpr double kVertexSlack = 5.0;     // pixels beyond the vertex's point radius
constexpr double kWideHalfTurn = 3.110176727053902;
constexpr double kWideRadiusFactor = 1.5;
constexpr double kFlipFraction = 0.6;
constexpr double kFullSweep = 6.2831852971796005;
constexpr double kTinySweep = 1e-8;
constexpr double kSmallerAngleLimit = 3.1415926539039596;
constexpr int kLineBand = 10;  // pixels beyond the pen width of the pressed line
constexpr double kStraightLow = 0.1, kStraightHigh = 0.9;
constexpr int kCursorDefault = 23, kCursorPreview = 26, kCursorPath = 24, kCursorMark = 25;
constexpr int kCursorElsewhere = 22;

double norm2pi(double a) {
    double r = std::fmod(a, kTwoPi);
    if (r < 0) r += kTwoPi;
    return r;
}

double distance(GeomPoint a, GeomPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool isStraight(GObj* obj) {
    return obj && GenusIsA(obj->genus, kGenusStraight);
}

// The listed object of a handle; null for 0, for a handle whose object is gone and for an object
// taken out of the sketch (deleted, or undone, while the button was held).
GObj* live(ObjRef ref) {
    GObj* obj = ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
    return obj && GObjIsListed(obj) ? obj : nullptr;
}

double defaultMarkRadius() {
    return PointStyleOf(KernelPrefs.creationStyles[2]).markRadius;
}

// ---- arms

struct ArmSet {
    MarkArm arms[kMaxArms];
    int count = 0;
    void add(double direction, GObj* obj, int index) {
        if (count < kMaxArms) arms[count++] = {norm2pi(direction), ObjRefOf(obj), index};
    }
};

// The straight record of a straight object and its shape genus (12 line, 13 ray, 14 segment).
bool straightOf(GObj* obj, StraightRecord* rec, int* shape) {
    int fromArc = 0;
    return obj && obj->defined && IsectCurveRecord(obj, rec, shape, &fromArc) &&
           (rec->dx != 0 || rec->dy != 0);
}

// The parameter of p's foot on the record's line.
double footParam(const StraightRecord& r, GeomPoint p) {
    const double len2 = r.dx * r.dx + r.dy * r.dy;
    return ((p.x - r.x0) * r.dx + (p.y - r.y0) * r.dy) / len2;
}

GeomPoint atParam(const StraightRecord& r, double t) {
    return {r.x0 + t * r.dx, r.y0 + t * r.dy};
}

// Squared distance from p to the object's range of its line (a ray from its start, a segment
// between its ends).
double rangeDistance2(const StraightRecord& r, int shape, GeomPoint p) {
    double t = footParam(r, p);
    if (shape != kGenusLine && t < 0) t = 0;
    if (shape == kGenusSegment && t > 1) t = 1;
    const GeomPoint f = atParam(r, t);
    return (p.x - f.x) * (p.x - f.x) + (p.y - f.y) * (p.y - f.y);
}

// The arms a straight object offers at v (which lies on it): forward (toward its second point)
// and backward, a ray's backward one and a segment's toward an end only when that end is more
// than 4 pixels away.
void straightArms(GObj* obj, const StraightRecord& r, int shape, GeomPoint v, ArmSet* set) {
    const double forward = std::atan2(r.dy, r.dx);
    const GeomPoint p0 = {r.x0, r.y0}, p1 = {r.x1, r.y1};
    const bool hasForward = shape != kGenusSegment || distance(v, p1) > kArmEndSlack;
    const bool hasBackward = shape == kGenusLine || distance(v, p0) > kArmEndSlack;
    if (hasForward) set->add(forward, obj, 0);
    if (hasBackward) set->add(forward + kPi, obj, 1);
}

// Every arm at v: shown, defined straight objects through v (bounds containing it, within 0.1
// pixel of it), and the two edges of every polygon with a vertex at v.
void enumArms(GeomPoint v, ArmSet* set) {
    set->count = 0;
    if (!CurrentSketch) return;
    const Point16 v16 = {NumScreenRound(v.x), NumScreenRound(v.y)};
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        if (o->hidden || !o->defined) continue;
        if (isStraight(o)) {
            if (v16.x < o->bounds.left || v16.x > o->bounds.right || v16.y < o->bounds.top ||
                v16.y > o->bounds.bottom)
                continue;
            StraightRecord r;
            int shape = 0;
            if (!straightOf(o, &r, &shape) || !(rangeDistance2(r, shape, v) <= kOnLineSquared))
                continue;
            straightArms(o, r, shape, v, set);
        } else if (o->objClass == kClassPolygon) {
            const auto* poly = reinterpret_cast<const PolygonObject*>(o);
            const int n = poly->count;
            for (int i = 0; i < n && poly->vertices; ++i) {
                const GeomPoint p = poly->vertices[i];
                if (!((p.x - v.x) * (p.x - v.x) + (p.y - v.y) * (p.y - v.y) <= kOnLineSquared))
                    continue;
                for (int j : {(i + n - 1) % n, (i + 1) % n}) {
                    const GeomPoint q = poly->vertices[j];
                    if (q.x == p.x && q.y == p.y) continue;
                    set->add(std::atan2(q.y - v.y, q.x - v.x), o, 2 + j);
                }
            }
        }
    }
    std::sort(set->arms, set->arms + set->count,
              [](const MarkArm& a, const MarkArm& b) { return a.direction < b.direction; });
}

}  // namespace

int MarkEnumArms(GeomPoint vertex, MarkArm* out, int capacity) {
    static ArmSet set;
    enumArms(vertex, &set);
    const int n = std::min(set.count, capacity);
    std::copy(set.arms, set.arms + n, out);
    return n;
}

namespace {

// The last arm at or before the direction, turning in the positive sense (wrapping).
const MarkArm& armBefore(const ArmSet& set, double dir) {
    int k = set.count - 1;
    for (int i = 0; i < set.count; ++i)
        if (set.arms[i].direction <= dir) k = i;
    return set.arms[k];
}

// The first arm after the direction (wrapping).
const MarkArm& armAfter(const ArmSet& set, double dir) {
    for (int i = 0; i < set.count; ++i)
        if (set.arms[i].direction > dir) return set.arms[i];
    return set.arms[0];
}

bool sameArm(const MarkArm& a, const MarkArm& b) {
    return a.obj == b.obj && a.index == b.index;
}

// ---- previews

void invalidate(const Rect16& r) {
    if (r.left <= r.right && r.top <= r.bottom) SketchUnionUpdateRect(&r);
}

void computeBounds(MarkPreview* p) {
    if (!p->valid) {
        p->bounds = {0, 0, -1, -1};
        return;
    }
    const double reach = std::max(p->radius, p->wideRadius) + 12;
    p->bounds = {NumScreenRound(p->vertex[0] - reach), NumScreenRound(p->vertex[1] - reach),
                 NumScreenRound(p->vertex[0] + reach), NumScreenRound(p->vertex[1] + reach)};
}

// The arrow's sense on the ring: 0 without an arrow.
int arrowSense(const MarkPreview* p) {
    if (!p->arrow) return 0;
    return (p->arrowFlips != 0) != (p->swapped != 0) ? 1 : -1;
}

void previewDraw(Overlay* overlay, const Rect16* rect, DrawPort* port) {
    auto* p = reinterpret_cast<MarkPreview*>(overlay);
    if (!p->valid) return;
    if (rect && !Rect16Overlap(rect, &p->bounds)) return;
    const COLORREF colour =
        CurrentSketch ? CurrentSketch->settings.colours[kColourMarks] : RGB(0, 0, 0);
    const double width = LineStyleOf(KernelPrefs.creationStyles[0]).width;
    const GeomPoint v = {p->vertex[0], p->vertex[1]};
    RenderAngleMarkArc(port, &colour, 0, 0.25, width, v, p->radius, p->first.direction,
                       p->second.direction, arrowSense(p));
    if (p->wideRadius != 0)
        RenderAngleMarkArc(port, nullptr, 0, 1.0, 0.5, v, p->wideRadius, p->wideStart, p->wideEnd,
                           0);
}

// Shows the highlighted object pressed exactly while the preview is valid.
void syncPressed(MarkPreview* p) {
    GObj* h = live(p->highlighted);
    if (!h) return;
    const uint8_t want = p->valid ? kGObjFlagPressed : 0;
    if ((h->flags & kGObjFlagPressed) == want) return;
    h->flags = uint8_t((h->flags & ~kGObjFlagPressed) | want);
    SketchInvalidateObject(h);
}

// The angle between two arms, the sweep from the first to the second in (0, 2 pi].
double sweepOf(const MarkArm& a, const MarkArm& b) {
    const double s = norm2pi(b.direction - a.direction);
    return s == 0 ? kTwoPi : s;
}

// Vertex preview: the arms at the pressed point that enclose the pointer's direction, or, far
// out, a wide sector around it.
void previewAtVertex(MarkPreview* p, Point16 point) {
    p->valid = 0;
    p->wideRadius = 0;
    GObj* vp = live(p->vertexPoint);
    if (!vp || !vp->defined) return;
    const GeomPoint v = PointObjPosition(vp);
    p->vertex[0] = v.x;
    p->vertex[1] = v.y;
    const GeomPoint at = {double(point.x), double(point.y)};
    const double d = distance(v, at);
    if (d < PointStyleOf(vp->pointSize).radius + kVertexSlack) return;
    static ArmSet set;
    enumArms(v, &set);
    if (set.count < 2) return;
    const double theta = norm2pi(std::atan2(at.y - v.y, at.x - v.x));
    MarkArm a, b;
    if (d <= kMarkNearRadius) {
        a = armBefore(set, theta);
        b = armAfter(set, theta);
    } else {
        const double w = std::min(1.0, (d - kMarkNearRadius) / kMarkNearRadius) * kWideHalfTurn;
        a = armBefore(set, norm2pi(theta - w));
        b = armAfter(set, norm2pi(theta + w));
        p->wideRadius = kWideRadiusFactor * defaultMarkRadius();
        p->wideStart = theta - w;
        p->wideEnd = theta + w;
    }
    if (sameArm(a, b)) {
        p->wideRadius = 0;
        return;
    }
    const double sweep = sweepOf(a, b);
    p->first = a;
    p->second = b;
    p->second.direction = a.direction + sweep;
    p->swapped = 0;
    p->arrow = MarkDefaultArrow & 1;
    p->arrowFlips = p->arrow && !(sweep > kFullSweep) && !(sweep < kTinySweep) &&
                    norm2pi(theta - a.direction) > kFlipFraction * sweep;
    p->valid = 1;
}

// The arm of a straight object at a meeting point toward a parameter on it: forward when the
// parameter lies beyond the meeting point. False when the object offers no such arm there.
bool armToward(GObj* obj, const StraightRecord& r, int shape, double tMeet, double tToward,
               MarkArm* out) {
    const GeomPoint x = atParam(r, tMeet);
    ArmSet set;
    straightArms(obj, r, shape, x, &set);
    const int index = tToward > tMeet ? 0 : 1;
    for (int i = 0; i < set.count; ++i) {
        if (set.arms[i].index != index) continue;
        *out = set.arms[i];
        return true;
    }
    return false;
}

// A line preview's angle: always with an arrow; valid unless both ends are one arm.
void showLineAngle(MarkPreview* p, const MarkArm& first, const MarkArm& second, GeomPoint vertex,
                   ObjRef straightPoint, ObjRef crossObj, bool flips) {
    p->first = first;
    p->second = second;
    p->vertex[0] = vertex.x;
    p->vertex[1] = vertex.y;
    p->straightPoint = straightPoint;
    p->crossObj = crossObj;
    p->arrow = 1;
    p->arrowFlips = flips;
    p->valid = !sameArm(first, second);
}

// Line preview at the crossing of the pressed line with another straight object.
void previewAtCrossing(MarkPreview* p, GObj* line, const StraightRecord& lr, int lshape,
                       GObj* other, Point16 point) {
    StraightRecord orr;
    int oshape = 0;
    if (!straightOf(other, &orr, &oshape)) return;
    GeomPoint x;
    double params[2] = {0, 0};
    if (!IsectLineLine(&lr, &orr, oshape, lshape, &x, params)) return;
    const double tMeet = footParam(lr, x);
    const double tOther = footParam(orr, x);
    double tPointer = footParam(orr, {double(point.x), double(point.y)});
    if (oshape != kGenusLine && tPointer < 0) tPointer = 0;
    if (oshape == kGenusSegment && tPointer > 1) tPointer = 1;
    const bool footBeyond = p->footParam > tMeet;
    MarkArm la, oa;
    if (!armToward(line, lr, lshape, tMeet, p->footParam, &la) ||
        !armToward(other, orr, oshape, tOther, tPointer, &oa))
        return;
    MarkArm first = la, second = oa;
    p->swapped = 0;
    if (second.direction < first.direction) {
        std::swap(first, second);
        p->swapped = 1;
    }
    bool otherWay = false;
    if (second.direction - first.direction > kPi) {
        std::swap(first, second);
        second.direction += kTwoPi;
        otherWay = true;
    }
    // Crossed the pressed line on the far side of the meeting point: the other angle.
    const bool inverted =
        p->sideChanges > 0 && (p->crossingParam - tMeet) * (p->footParam - tMeet) < 0;
    if (inverted) {
        const MarkArm a = first;
        first = second;
        first.direction = norm2pi(first.direction);
        second = a;
        second.direction = norm2pi(a.direction);
        if (second.direction <= first.direction) second.direction += kTwoPi;
    }
    bool flips = (inverted == (p->side == 1)) == footBeyond;
    if (otherWay) flips = !flips;
    showLineAngle(p, first, second, x, 0, ObjRefOf(other), flips);
}

// Line preview along the pressed line itself: a straight angle at the farthest point of the line
// between 10 % and 90 % of the way from the press foot to the pointer's foot.
void previewStraight(MarkPreview* p, GObj* line, const StraightRecord& lr, int lshape,
                     Point16 point) {
    const GeomPoint at = {double(point.x), double(point.y)};
    const double tEnd = footParam(lr, at);
    const double span = tEnd - p->footParam;
    if (span == 0) return;
    GObj* best = nullptr;
    double bestFraction = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        if (o->objClass != kClassPoint || !o->defined || o->hidden) continue;
        const GeomPoint q = PointObjPosition(o);
        if (!(rangeDistance2(lr, lshape, q) <= kOnLineSquared)) continue;
        const double f = (footParam(lr, q) - p->footParam) / span;
        if (f < kStraightLow || f > kStraightHigh || (best && !(f > bestFraction))) continue;
        best = o;
        bestFraction = f;
    }
    if (!best) return;
    const GeomPoint v = PointObjPosition(best);
    const double forward = norm2pi(std::atan2(lr.dy, lr.dx));
    // The half-plane of the pointer's side: the ring turns from the first arm through it.
    const double cross = lr.dx * (at.y - v.y) - lr.dy * (at.x - v.x);
    MarkArm a = {forward, ObjRefOf(line), 0}, b = {forward + kPi, ObjRefOf(line), 1};
    p->swapped = 0;
    if (cross < 0) {
        std::swap(a, b);
        a.direction = norm2pi(a.direction);
        b.direction = a.direction + kPi;
        p->swapped = 1;
    }
    showLineAngle(p, a, b, v, ObjRefOf(best), 0, span > 0);
}

int lineBand(GObj* line) {
    return int(std::ceil(LineStyleOf(line->lineWidth).width)) + kLineBand;
}

void previewAlongLine(MarkPreview* p, Point16 point) {
    p->valid = 0;
    p->wideRadius = 0;
    GObj* line = live(p->line);
    StraightRecord lr;
    int lshape = 0;
    if (!line || !straightOf(line, &lr, &lshape)) return;
    const GeomPoint at = {double(point.x), double(point.y)};
    if (!p->leftLine) {
        // Still along the pressed line: a straight angle on it.
        if (GeomPointNearLine(lineBand(line), &lr, point)) {
            previewStraight(p, line, lr, lshape, point);
            return;
        }
        p->leftLine = 1;
        GeomProjectPointOnLine(at, {lr.x1, lr.y1}, {lr.x0, lr.y0}, nullptr, nullptr, &p->side,
                               nullptr, nullptr);
        p->lastPoint = point;
    } else {
        int side = 0;
        GeomProjectPointOnLine(at, {lr.x1, lr.y1}, {lr.x0, lr.y0}, nullptr, nullptr, &side, nullptr,
                               nullptr);
        if (side != 0 && p->side != 0 && side != p->side) {
            // Where the way from the last point to the pointer crossed the line.
            const GeomPoint from = {double(p->lastPoint.x), double(p->lastPoint.y)};
            const double c0 = lr.dx * (from.y - lr.y0) - lr.dy * (from.x - lr.x0);
            const double c1 = lr.dx * (at.y - lr.y0) - lr.dy * (at.x - lr.x0);
            const double k = c0 / (c0 - c1);
            p->crossingParam =
                footParam(lr, {from.x + k * (at.x - from.x), from.y + k * (at.y - from.y)});
            p->sideChanges += 1;
            p->lastPoint = point;
        }
        if (side != 0) p->side = side;
    }
    TrackHitArgs args = {point, nullptr, 1, nullptr};
    const HitFilter filter = {nullptr, nullptr, nullptr, kGenusStraight};
    GObj* under = TrackHitTest(&args, &filter);
    if (!under) return;
    if (under == line)
        previewStraight(p, line, lr, lshape, point);
    else
        previewAtCrossing(p, line, lr, lshape, under, point);
}

// Another shown, defined straight object meets the line within both ranges and offers an arm
// at the meeting point.
bool lineMeetsAnother(GObj* line) {
    StraightRecord lr;
    int lshape = 0;
    if (!straightOf(line, &lr, &lshape)) return false;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        if (o == line || o->hidden || !o->defined || !isStraight(o)) continue;
        StraightRecord r;
        int shape = 0;
        GeomPoint x;
        double params[2];
        if (!straightOf(o, &r, &shape) || !IsectLineLine(&lr, &r, shape, lshape, &x, params))
            continue;
        ArmSet set;
        straightArms(o, r, shape, x, &set);
        if (set.count > 0) return true;
    }
    return false;
}

// ---- the commit

// Appends an object and how it came to the batch; a reused object that was not shown again is
// not recorded.
int appendToBatch(ArenaList* batch, GObj** obj, uint16_t status) {
    if ((status & kStatusReused) && !(status & kStatusShownAgain)) status = kStatusReused;
    return BatchAppend(batch, obj, status);
}

// A and B are images under one transformation of their pre-images.
bool sameTransformation(GObj* a, GObj* b) {
    return a && b && a->constraint > 0 && a->constraint < kConstraintCount &&
           ConstraintTable[a->constraint].xformVariant != kXformVariantNone &&
           GObjSameConstruction(a, b);
}

// The image of pre under the transformation that made like.
GObj* imageUnder(GObj* like, GObj* pre, ArenaList* batch) {
    ArenaList parents = 0;
    ArenaList values = 0;
    bool ok = GObjListAppend(&parents, pre) != 0;
    const int n = ArenaCountOf(like->parents);
    for (int i = 1; ok && i < n; ++i) ok = GObjListAppend(&parents, GObjListAt(like->parents, i));
    const int nv = ArenaCountOf(like->values);
    for (int i = 0; ok && i < nv; ++i) ok = ArenaAppend(&values, ArenaItems(like->values)[i]);
    if (!ok) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    uint16_t status = 0;
    GObj* img = GObjCreate(like->constraint, 0, parents, nullptr, values, 1, 0, &status);
    if (!img || !appendToBatch(batch, &img, status)) return nullptr;
    return img;
}

GObj* preImage(GObj* image) {
    return GObjListAt(image->parents, 0);
}

// The vertex of two straight objects: for two images under one transformation the image of
// their pre-images' vertex, else their intersection (an equal existing point serves).
GObj* vertexPoint(GObj* lineA, GObj* lineB, ArenaList* batch) {
    if (sameTransformation(lineA, lineB)) {
        GObj* pre = vertexPoint(preImage(lineA), preImage(lineB), batch);
        return pre ? imageUnder(lineA, pre, batch) : nullptr;
    }
    ArenaList parents = 0;
    if (!GObjListAppend(&parents, lineA) || !GObjListAppend(&parents, lineB)) {
        ArenaFree(&parents);
        return nullptr;
    }
    uint16_t status = 0;
    GObj* v = GObjCreate(kRowStraightMeet, 0, parents, nullptr, 0, 1, 0, &status);
    if (!v || !appendToBatch(batch, &v, status)) return nullptr;
    return v;
}

// An arm along a straight object: the direction from the vertex, measured along x, or along y
// when the arm is vertical or steeper than 45 degrees; bounded arms end at far.
struct Arm {
    GObj* line;
    GeomPoint vertex;
    GeomPoint far;
    bool byY;
    double sign;    // of the arm's step along its measuring axis
    double length;  // of the arm along that axis
    bool bounded;
    int index;  // 0 forward, 1 backward along the line
};

Arm makeArm(GObj* line, GeomPoint vertex, GeomPoint far, bool bounded, int index) {
    Arm a{line, vertex, far, false, 1.0, 0.0, bounded, index};
    const double dx = far.x - vertex.x, dy = far.y - vertex.y;
    a.byY = std::fabs(dy) > std::fabs(dx);
    const double step = a.byY ? dy : dx;
    a.sign = step < 0 ? -1.0 : 1.0;
    a.length = std::fabs(step);
    return a;
}

// The arm of the line leaving the vertex forward (index 0) or backward (1); false when the line
// has no direction.
bool armOfLine(GObj* line, GeomPoint vertex, int index, Arm* out) {
    StraightRecord r;
    int shape = 0;
    if (!straightOf(line, &r, &shape)) return false;
    const double len = std::hypot(r.dx, r.dy);
    const double ux = r.dx / len, uy = r.dy / len;
    if (index == 0) {
        const bool bounded = shape == kGenusSegment;
        const GeomPoint far =
            bounded ? GeomPoint{r.x1, r.y1} : GeomPoint{vertex.x + 100 * ux, vertex.y + 100 * uy};
        *out = makeArm(line, vertex, far, bounded, 0);
    } else {
        const bool bounded = shape != kGenusLine;
        const GeomPoint far =
            bounded ? GeomPoint{r.x0, r.y0} : GeomPoint{vertex.x - 100 * ux, vertex.y - 100 * uy};
        *out = makeArm(line, vertex, far, bounded, 1);
    }
    return out->length > 0;
}

// How far p lies out along the arm, in the arm's axis measure.
double along(const Arm& a, GeomPoint p) {
    return (a.byY ? p.y - a.vertex.y : p.x - a.vertex.x) * a.sign;
}

// The point at distance d out along the arm, in the axis measure.
GeomPoint atAlong(const Arm& a, double d) {
    const double k = d / a.length;
    return {a.vertex.x + (a.far.x - a.vertex.x) * k, a.vertex.y + (a.far.y - a.vertex.y) * k};
}

// p lies on the arm's line within 0.1 pixel and inside the object's range.
bool liesOnArm(const Arm& a, GeomPoint p) {
    const double dx = a.far.x - a.vertex.x, dy = a.far.y - a.vertex.y;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return false;
    const double u = ((p.x - a.vertex.x) * dx + (p.y - a.vertex.y) * dy) / len2;
    const double ex = p.x - (a.vertex.x + u * dx), ey = p.y - (a.vertex.y + u * dy);
    if (!(ex * ex + ey * ey <= kOnLineSquared)) return false;
    return !a.bounded || along(a, p) <= a.length;
}

// The candidates' ranks, best first: related to the line by construction, shown, label shown.
int rankOf(GObj* line, GObj* p) {
    return (GObjHasParentIn(line, p) ? 4 : 0) + (p->hidden == 0 ? 2 : 0) + (p->label.shown ? 1 : 0);
}

// The point of an arm: the best existing point, else the image of the pre-images' arm point,
// else a new point on the object.
GObj* armPoint(const Arm& a, GObj* vertex, GObj* other, ArenaList* batch) {
    const GeomPoint target = atAlong(a, kArmTarget);
    GObj* best = nullptr;
    int bestRank = -1;
    double bestDistance = 0;
    for (GObj* p = CurrentSketch ? CurrentSketch->firstObject : nullptr; p; p = p->listNext) {
        if (p->objClass != kClassPoint || !p->defined || p == vertex || p == other) continue;
        const GeomPoint at = PointObjPosition(p);
        if (!liesOnArm(a, at) || !(along(a, at) > kArmTarget)) continue;
        const int rank = rankOf(a.line, p);
        const double d = distance(at, target);
        const bool better =
            rank > bestRank || (rank == bestRank && d < bestDistance && !GraphIsAncestor(p, best));
        if (!better) continue;
        best = p;
        bestRank = rank;
        bestDistance = d;
    }
    if (best) {
        if (best->hidden == 0) return best;
        GObjSetHidden(best, 0, 0);
        return appendToBatch(batch, &best, kStatusShownAgain) ? best : nullptr;
    }
    if (sameTransformation(vertex, a.line)) {
        GObj* preVertex = preImage(vertex);
        GObj* preLine = preImage(a.line);
        Arm pre;
        if (preVertex && preLine && preVertex->defined &&
            armOfLine(preLine, PointObjPosition(preVertex), a.index, &pre)) {
            GObj* prePoint = armPoint(pre, preVertex, nullptr, batch);
            return prePoint ? imageUnder(vertex, prePoint, batch) : nullptr;
        }
    }
    const CurveClassRow* row = CurveRowOf(a.line);
    if (!row || !row->nearestPoint) return nullptr;
    GeomPoint kept;
    double t = 0;
    CurveParamBlock block = {};
    row->nearestPoint(a.line, atAlong(a, kArmNewFactor * defaultMarkRadius()), &kept, &t, &block);
    if (!(along(a, kept) > kArmTarget)) return nullptr;
    ArenaList parents = 0;
    ArenaList values = 0;
    bool ok = GObjListAppend(&parents, a.line) != 0;
    for (int i = 0; ok && i < row->blockItems; ++i) ok = ArenaAppend(&values, block.items[i]) != 0;
    if (!ok) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    uint16_t status = 0;
    GObj* p = GObjCreate(kRowPointOnPath, 0, parents, nullptr, values, 1, 0, &status);
    if (!p || !appendToBatch(batch, &p, status)) return nullptr;
    return p;
}

// The neighbouring vertex point of a polygon edge arm, shown if hidden; for a polygon that is an
// image, the image of its pre-image's neighbouring vertex.
GObj* polygonArmPoint(GObj* poly, int vertexIndex, ArenaList* batch) {
    if (poly->constraint > 0 && poly->constraint < kConstraintCount &&
        ConstraintTable[poly->constraint].xformVariant != kXformVariantNone) {
        GObj* pre = preImage(poly);
        GObj* preVertex = pre ? GObjListAt(pre->parents, vertexIndex) : nullptr;
        return preVertex ? imageUnder(poly, preVertex, batch) : nullptr;
    }
    GObj* p = GObjListAt(poly->parents, vertexIndex);
    if (!p || p->objClass != kClassPoint) return nullptr;
    if (p->hidden == 0) return p;
    GObjSetHidden(p, 0, 0);
    return appendToBatch(batch, &p, kStatusShownAgain) ? p : nullptr;
}

GObj* pointOfArm(const MarkArm& arm, GObj* vertex, GObj* other, ArenaList* batch) {
    GObj* obj = live(arm.obj);
    if (!obj || !vertex->defined) return nullptr;
    if (arm.index >= 2)
        return obj->objClass == kClassPolygon ? polygonArmPoint(obj, arm.index - 2, batch)
                                              : nullptr;
    Arm a;
    if (!armOfLine(obj, PointObjPosition(vertex), arm.index, &a)) return nullptr;
    return armPoint(a, vertex, other, batch);
}

bool collinear(GeomPoint p, GeomPoint v, GeomPoint q) {
    const double ax = p.x - v.x, ay = p.y - v.y, bx = q.x - v.x, by = q.y - v.y;
    return std::fabs(ax * by - ay * bx) <= 1e-9 * std::hypot(ax, ay) * std::hypot(bx, by);
}

// Every handle the preview names still has its object.
bool namesLive(const MarkPreview* p) {
    for (ObjRef r : {p->highlighted, p->first.obj, p->second.obj, p->vertexPoint, p->line,
                     p->straightPoint, p->crossObj})
        if (r && !live(r)) return false;
    return true;
}

// The angle mark of a valid preview into the batch (and *made); false when any object cannot be
// had.
bool resolve(const MarkPreview* p, ArenaList* batch, GObj** made) {
    if (!namesLive(p)) return false;
    GObj* vertex = live(p->vertexPoint);
    if (!vertex) vertex = live(p->straightPoint);
    if (!vertex) {
        GObj* a = live(p->first.obj);
        GObj* b = live(p->second.obj);
        if (!a || !b || a == b) return false;
        vertex = vertexPoint(a, b, batch);
    }
    if (!vertex || !vertex->defined) return false;
    GObj* first = pointOfArm(p->first, vertex, nullptr, batch);
    GObj* second = first ? pointOfArm(p->second, vertex, first, batch) : nullptr;
    if (!second || first == second) return false;
    const GeomPoint P = PointObjPosition(first), V = PointObjPosition(vertex),
                    Q = PointObjPosition(second);
    int kind = 0;
    bool exchange = !p->arrowFlips;
    if (collinear(P, V, Q)) {
        kind = p->arrowFlips ? kRowAngleMark + 2 : kRowAngleMark + 3;
        if (p->straightPoint && p->side == 1) exchange = !exchange;
    } else {
        kind = p->second.direction - p->first.direction <= kSmallerAngleLimit ? kRowAngleMark
                                                                              : kRowAngleMark + 1;
    }
    if (exchange) std::swap(first, second);
    ArenaList parents = 0;
    if (!GObjListAppend(&parents, first) || !GObjListAppend(&parents, vertex) ||
        !GObjListAppend(&parents, second)) {
        ArenaFree(&parents);
        return false;
    }
    // Marks made from a line preview always carry their arrow.
    const int32_t savedArrow = MarkDefaultArrow;
    if (p->line) MarkDefaultArrow = 1;
    uint16_t status = 0;
    GObj* mark = GObjCreate(kind, 0, parents, nullptr, 0, 1, 0, &status);
    MarkDefaultArrow = savedArrow;
    if (!mark || !appendToBatch(batch, &mark, status)) return false;
    *made = mark;
    return true;
}

// ---- the gesture

bool shiftHeld(int modifiers) {
    return (modifiers & kModShift) != 0;
}

void finishPendingInk() {
    if (!(ActivityWord & kActivityInkStroke)) return;
    TraceSetPhase(1);
    ActivityWord &= ~kActivityInkStroke;
}

void endPreview(bool commit) {
    MarkPreview* p = MarkToolState.preview;
    MarkToolState.preview = nullptr;
    if (!p) return;
    if (!commit) {
        MarkPreviewFree(p);
        return;
    }
    ArenaList batch = 0;
    if (MarkToolCommit(p, &batch)) BatchCommit(&batch);
}

GObj* target() {
    return live(MarkToolState.target);
}

// The press: decides the action from the object under the pointer.
int pressAction(GObj* obj, Point16 point, int modifiers, int* cursor) {
    *cursor = kCursorDefault;
    MarkToolState.target = ObjRefOf(obj);
    MarkPreview* preview = nullptr;
    if (obj && isStraight(obj) && MarkToolBeginPreview(1, obj, &preview, point)) {
        MarkToolState.preview = preview;
        *cursor = kCursorPath;
        return kMarkActPreviewOrClick;
    }
    if (obj && !isStraight(obj) && MarkToolBeginPreview(1, obj, &preview, point)) {
        MarkToolState.preview = preview;
        *cursor = kCursorPreview;
        return kMarkActPreview;
    }
    if (obj && GenusIsA(obj->genus, kGenusPath)) {
        *cursor = kCursorPath;
        return kMarkActClickOrInk;
    }
    if (obj && GenusIsA(obj->genus, kGenusSegmentMark)) {
        *cursor = kCursorMark;
        return kMarkActClickOrSlide;
    }
    if (obj && GenusIsA(obj->genus, kGenusAngleMark)) {
        *cursor = kCursorPreview;
        MarkCycleArcs(obj, uint32_t(modifiers));
        return kMarkActCycleRings;
    }
    MarkToolState.target = 0;
    return kMarkActInk;
}

void press(Point16 point, int modifiers, int* cursor) {
    if ((ActivityWord & kActivityInkStroke) && (modifiers & 0x80)) finishPendingInk();
    GObj* obj = MarkToolPick(modifiers, point);
    const int action = pressAction(obj, point, modifiers, cursor);
    MarkToolState.action = action;
    if (action != kMarkActClickOrInk && action != kMarkActInk) finishPendingInk();
    if (action <= kMarkActClickOrSlide) {
        MarkToolState.pressPoint = point;
        ClockDeadline(&MarkToolState.deadline, kMarkClickMs);
    }
    if (action == kMarkActInk) MarkToolInkPhase(0, modifiers);
}

void drag(Point16 point, int modifiers) {
    MarkToolStateRecord& s = MarkToolState;
    if (s.action <= kMarkActClickOrSlide) {
        const bool moved = std::abs(point.x - s.pressPoint.x) > kMarkClickSlack ||
                           std::abs(point.y - s.pressPoint.y) > kMarkClickSlack;
        bool promote = moved || ClockReached(s.deadline);
        if (!promote && s.action == kMarkActPreviewOrClick && s.preview)
            promote = MarkToolDrag(point, s.preview) != 0;
        if (promote) {
            if (s.action == kMarkActPreviewOrClick) {
                s.action = kMarkActPreview;
            } else if (s.action == kMarkActClickOrInk) {
                s.action = kMarkActInk;
                finishPendingInk();
                MarkToolInkPhase(0, modifiers);
            } else {
                s.action = kMarkActSlide;
                if (GObj* mark = target()) MarkDragPhase(2, mark, s.pressPoint);
            }
        }
    }
    if (s.action == kMarkActPreview && s.preview) {
        MarkToolDrag(point, s.preview);
    } else if (s.action == kMarkActSlide) {
        if (GObj* mark = target()) MarkDragPhase(3, mark, point);
    }
}

void release(Point16 point, int modifiers) {
    MarkToolStateRecord& s = MarkToolState;
    if (s.action <= kMarkActClickOrSlide && !ClockReached(s.deadline)) {
        if (s.action == kMarkActClickOrSlide) {
            s.action = kMarkActCycleTicks;
            if (GObj* mark = target()) MarkCycleCount(mark, uint32_t(modifiers));
        } else {
            s.action = kMarkActCreate;
            endPreview(false);
            if (GObj* path = target()) MarkCreateAt(path, s.pressPoint, uint32_t(modifiers));
        }
    }
    (void)point;
    if (s.action == kMarkActPreview) endPreview(true);
    if (s.action == kMarkActInk) MarkToolInkPhase(1, modifiers);
    endPreview(false);
    s.action = kMarkActNone;
    s.target = 0;
}

void cancel(int modifiers) {
    endPreview(false);
    if (MarkToolState.action == kMarkActInk) MarkToolInkPhase(1, modifiers);
    MarkToolState.action = kMarkActNone;
    MarkToolState.target = 0;
}

// The hover cursor over what lies under the point.
int hoverCursor(GObj* obj, Point16 point) {
    if (!obj) return kCursorElsewhere;
    int kind = 0;
    if (GenusIsA(obj->genus, kGenusAngleMark) || MarkCanPreview(&point, obj, &kind))
        return kCursorPreview;
    if (GenusIsA(obj->genus, kGenusSegmentMark)) return kCursorMark;
    if (isStraight(obj) || GenusIsA(obj->genus, kGenusPath)) return kCursorPath;
    return kCursorElsewhere;
}

}  // namespace

int MarkToolAccept(GObj* obj, Point16 point) {
    if (!obj) return 0;
    if (obj->objClass == kClassArcArea) return ArcHitTest(point, obj);
    if (obj->objClass == kClassInterior) {
        const auto* c = reinterpret_cast<const CircleObject*>(obj);
        const double reach = std::ceil(LineStyleOf(2).width);
        const double d = std::hypot(point.x - c->centre[0], point.y - c->centre[1]);
        return std::fabs(d - c->radius) <= reach;
    }
    if (obj->objClass == kClassPolygon) return PolygonObjNearEdges(point, obj);
    if (CurveClassOf(obj) != kCurveClassNone) return 1;
    return GenusIsA(obj->genus, kGenusMark) || GenusIsA(obj->genus, kGenusPoint) || isStraight(obj);
}

GObj* MarkToolPick(int modifiers, Point16 point) {
    (void)modifiers;
    TrackHitArgs args = {point, nullptr, 1, nullptr};
    const HitFilter filter = {
        [](GObj* obj, TrackHitArgs* a, void*) { return MarkToolAccept(obj, a->point); }, nullptr,
        nullptr, 0};
    return TrackHitTest(&args, &filter);
}

int MarkCanPreview(const Point16* point, GObj* obj, int* kind) {
    if (!obj || !CurrentSketch || obj->hidden || !obj->defined) return 0;
    if (point) {
        const auto& cls = GObjClassRows[obj->objClass];
        if (!cls.hitTest || !cls.hitTest(*point, obj)) return 0;
    }
    if (obj->objClass == kClassPoint) {
        static ArmSet set;
        enumArms(PointObjPosition(obj), &set);
        if (set.count < 2) return 0;
        if (kind) *kind = 1;
        return 1;
    }
    if (isStraight(obj) && lineMeetsAnother(obj)) {
        if (kind) *kind = 0;
        return 1;
    }
    return 0;
}

int MarkToolBeginPreview(int highlight, GObj* obj, MarkPreview** out, Point16 point) {
    *out = nullptr;
    int kind = 0;
    if (!MarkCanPreview(&point, obj, &kind)) return 0;
    auto* p = static_cast<MarkPreview*>(KernelAlloc(sizeof(MarkPreview), 0));
    if (!p) return 0;
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->bounds = {0, 0, -1, -1};
    p->radius = defaultMarkRadius();
    p->highlighted = highlight ? ObjRefOf(obj) : 0;
    if (kind == 1) {
        p->vertexPoint = ObjRefOf(obj);
    } else {
        StraightRecord r;
        int shape = 0;
        if (!straightOf(obj, &r, &shape)) {
            KernelFree(p);
            return 0;
        }
        p->line = ObjRefOf(obj);
        p->footParam = footParam(r, {double(point.x), double(point.y)});
        const GeomPoint f = atParam(r, p->footParam);
        p->foot[0] = f.x;
        p->foot[1] = f.y;
        p->lastPoint = point;
        p->arrow = 1;
    }
    OverlayPush(&p->overlay, previewDraw);
    *out = p;
    return 1;
}

int MarkToolDrag(Point16 point, MarkPreview* preview) {
    if (!preview) return 0;
    const Rect16 before = preview->bounds;
    if (preview->vertexPoint)
        previewAtVertex(preview, point);
    else
        previewAlongLine(preview, point);
    if (!namesLive(preview)) preview->valid = 0;
    computeBounds(preview);
    invalidate(before);
    invalidate(preview->bounds);
    syncPressed(preview);
    return preview->valid;
}

void MarkPreviewFree(MarkPreview* preview) {
    if (!preview) return;
    invalidate(preview->bounds);
    // A highlighted object that is gone is not touched.
    preview->valid = 0;
    syncPressed(preview);
    OverlayRemove(&preview->overlay);
    KernelFree(preview);
}

int MarkToolCommit(MarkPreview* preview, ArenaList* batch, GObj** mark) {
    GObj* made = nullptr;
    if (mark) *mark = nullptr;
    if (!preview) return 0;
    const int start = ArenaCountOf(*batch);
    if (!preview->valid || !CurrentSketch || !resolve(preview, batch, &made)) {
        made = nullptr;
        BatchRollbackTo(start, batch);
    }
    MarkPreviewFree(preview);
    if (mark) *mark = made;
    return made ? 1 : 0;
}

void MarkToolInkPhase(int phase, int modifiers) {
    if (phase == 0) {
        // A new drawing starts the trace afresh; a pending one takes this stroke as well.
        if (!(ActivityWord & kActivityInkStroke)) {
            if (!shiftHeld(modifiers)) SelClearSelection();
            TraceSetPhase(0);
            ActivityWord |= kActivityInkStroke;
        }
        TraceSetPhase(2);
    } else if (phase == 1) {
        if (ActivityWord & kActivityInkStroke) TraceSetPhase(3);
    } else {
        finishPendingInk();
    }
}

int MarkToolBegin(GObj* owner, const int16_t* point, int modifiers, void** user, int* cursor,
                  TrackCallback* callback) {
    (void)owner;
    const Point16 at = {point[0], point[1]};
    *cursor = hoverCursor(MarkToolPick(modifiers, at), at);
    *user = nullptr;
    *callback = MarkToolTrack;
    return 1;
}

int MarkToolTrack(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                  int* cursor) {
    (void)obj;
    (void)user;
    const Point16 at = {point[0], point[1]};
    int out = 0;
    switch (code) {
        case kTrackCodeCancel:
            cancel(modifiers);
            return 0;
        case kTrackCodeHover:
            out = hoverCursor(MarkToolPick(modifiers, at), at);
            if (cursor) *cursor = out;
            return 1;
        case kTrackCodePress:
            if (MarkToolState.action != kMarkActNone) cancel(modifiers);
            press(at, modifiers, &out);
            if (cursor) *cursor = out;
            return 1;
        case kTrackCodeMove:
            if (MarkToolState.action == kMarkActNone) return 0;
            drag(at, modifiers);
            return 1;
        case kTrackCodeRelease:
            release(at, modifiers);
            return 0;
        default:
            return 0;
    }
}

int MarkAngleOfLines(GObj* lineA, GObj* lineB, ArenaList* batch, GObj* out[3]) {
    StraightRecord ra, rb;
    GeomPoint farB, vertex, farA;
    int shapeA = 0, shapeB = 0;
    if (!lineA || !lineB || lineA == lineB || !straightOf(lineA, &ra, &shapeA) ||
        !straightOf(lineB, &rb, &shapeB) ||
        !IsectSharedEndPoint(&ra, lineA->genus, &rb, lineB->genus, &farB, &vertex, &farA))
        return 0;
    // Each arm leaves the shared end toward the far end: forward when the far end is the
    // object's second point.
    auto index = [](const StraightRecord& r, GeomPoint far) {
        return far.x == r.x1 && far.y == r.y1 ? 0 : 1;
    };
    Arm first = makeArm(lineA, vertex, farA, shapeA == kGenusSegment, index(ra, farA));
    Arm second = makeArm(lineB, vertex, farB, shapeB == kGenusSegment, index(rb, farB));
    if (!(first.length > 0) || !(second.length > 0)) return 0;
    // The smaller angle in the positive sense runs from the first arm to the second.
    const double turn = std::fmod(
        GeomDirectionMeasure(farB, vertex) - GeomDirectionMeasure(farA, vertex) + 8.0, 8.0);
    if (turn > 4.0) std::swap(first, second);

    const int start = ArenaCountOf(*batch);
    GObj* v = vertexPoint(lineA, lineB, batch);
    GObj* p = v ? armPoint(first, v, nullptr, batch) : nullptr;
    GObj* q = p ? armPoint(second, v, p, batch) : nullptr;
    if (!q) {
        BatchRollbackTo(start, batch);
        return 0;
    }
    out[0] = p;
    out[1] = v;
    out[2] = q;
    return 1;
}
