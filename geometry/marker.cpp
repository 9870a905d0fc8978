// The marker tool; see marker.h.
#include "geometry/marker.h"

#include <cmath>
#include <utility>

#include "docfile/prefs.h"
#include "draw/render.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/isect.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

// INTERIM: MarkToolBegin: the marker tool is not built; nothing is armed.
int MarkToolBegin(GObj*, const int16_t*, int, void**, int*, TrackCallback*) {
    return 0;
}

namespace {

constexpr double kArmTarget = 10.0;      // pixels from the vertex an arm point must lie beyond
constexpr double kArmNewFactor = 2.5;    // a new arm point: this many angle-mark radii out
constexpr double kOnLineSquared = 0.01;  // a point lies on a line within 0.1 pixel

// Appends an object and how it came to the batch; a reused object that was not shown again is
// not recorded.
int appendToBatch(ArenaList* batch, GObj** obj, uint16_t status) {
    if ((status & kStatusReused) && !(status & kStatusShownAgain)) status = kStatusReused;
    return BatchAppend(batch, obj, status);
}

// An arm: the direction from the vertex to the far end, measured along x, or along y when the
// arm is vertical or steeper than 45 degrees.
struct Arm {
    GObj* line;
    GeomPoint vertex;
    GeomPoint far;
    bool byY;
    double sign;    // of the arm's step along its measuring axis
    double length;  // of the arm along that axis (a ray: unbounded)
    bool bounded;
};

Arm makeArm(GObj* line, GeomPoint vertex, GeomPoint far) {
    Arm a{line, vertex, far, false, 1.0, 0.0, line->genus == kGenusSegment};
    const double dx = far.x - vertex.x, dy = far.y - vertex.y;
    a.byY = std::fabs(dy) > std::fabs(dx);
    const double step = a.byY ? dy : dx;
    a.sign = step < 0 ? -1.0 : 1.0;
    a.length = std::fabs(step);
    return a;
}

// How far p lies out along the arm, in the arm's axis measure.
double along(const Arm& a, GeomPoint p) {
    return ((a.byY ? p.y - a.vertex.y : p.x - a.vertex.x)) * a.sign;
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

double distance(GeomPoint a, GeomPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The vertex: the intersection of the two objects, an equal existing point serving.
GObj* vertexPoint(GObj* lineA, GObj* lineB, ArenaList* batch) {
    // INTERIM: the vertex of two images under one transformation is not found through their
    // pre-images; the intersection of the images serves.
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

// The point of an arm: the best existing point, else a new point on the object.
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
    // INTERIM: an arm of an image under a transformation does not take the image of its
    // pre-image's arm point; a point on the object serves.
    const CurveClassRow* row = CurveRowOf(a.line);
    if (!row || !row->nearestPoint) return nullptr;
    const double radius = PointStyleOf(KernelPrefs.creationStyles[2]).markRadius;
    GeomPoint kept;
    double t = 0;
    CurveParamBlock block = {};
    row->nearestPoint(a.line, atAlong(a, kArmNewFactor * radius), &kept, &t, &block);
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

}  // namespace

int MarkAngleOfLines(GObj* lineA, GObj* lineB, ArenaList* batch, GObj* out[3]) {
    StraightRecord ra, rb;
    GeomPoint farB, vertex, farA;
    if (!lineA || !lineB || lineA == lineB || !lineA->defined || !lineB->defined ||
        !IsectCurveRecord(lineA, &ra, nullptr, nullptr) ||
        !IsectCurveRecord(lineB, &rb, nullptr, nullptr) ||
        !IsectSharedEndPoint(&ra, lineA->genus, &rb, lineB->genus, &farB, &vertex, &farA))
        return 0;
    Arm first = makeArm(lineA, vertex, farA);
    Arm second = makeArm(lineB, vertex, farB);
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
