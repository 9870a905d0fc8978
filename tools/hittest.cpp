// Hit testing; see hittest.h.
#include "tools/hittest.h"

#include <memory>
#include <utility>

#include "calc/calcsvc.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/polygonobj.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/hitlist.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "text/textsvc.h"
#include "tools/button.h"

namespace {

constexpr int kPickRadius = 3;
constexpr int kTopLayer = 11;
constexpr int kAxisLayer = 4;
constexpr int kAlwaysFromHeadLayer = 9;
constexpr uint32_t kMark30 = 1u << 5;

PendingIntersection pending = {};

const ObjClassRow& rowOf(GObj* obj) {
    return GObjClassRows[obj->objClass];
}

// Defined, shown, not a preview object; a provisional object only with mark 30.
bool stateOk(GObj* obj) {
    if (!obj->defined || obj->hidden != 0 || obj->preview) return false;
    return !(obj->flags & kRenderFlagPreview) || (obj->markBits & kMark30);
}

bool genusOk(GObj* obj, const HitFilter* filter) {
    return !filter || filter->genus == 0 || GenusIsA(obj->genus, filter->genus);
}

bool isPath(GObj* obj) {
    const ObjClassRow& row = rowOf(obj);
    if (row.pathRule == kPathAlways) return true;
    return row.pathRule == kPathByFunction && row.pathFn && row.pathFn(obj);
}

// Rect16Overlap, inline: the walks run it once per object.
inline bool overlaps(const Rect16& a, const Rect16& b) {
    return (a.left > b.left ? a.left : b.left) <= (a.right < b.right ? a.right : b.right) &&
           (a.top > b.top ? a.top : b.top) <= (a.bottom < b.bottom ? a.bottom : b.bottom);
}

Rect16 boxAround(Point16 p) {
    const int d = kPickRadius + KernelPrefs.selectionMagnetism;
    Rect16 box = {p.x, p.y, p.x, p.y};
    Rect16InsetSaturated(&box, -d, -d);
    return box;
}

// The ring walk of a layer: from the successor of the start round to the start itself. The
// start is the layer's most recently selected object, except in layer 9 and when there is none.
// The walk reads the layer's hit list, fetching the records kAhead steps ahead; it follows the ring
// links only when the list cannot be had or does not hold the start.
struct RingWalk {
    static constexpr uint32_t kAhead = 24;  // records fetched ahead of the one tested

    std::shared_ptr<const HitList> list;
    GObj* const* items = nullptr;
    uint32_t count = 0;
    uint32_t at = 0;    // the index last visited
    uint32_t left = 0;  // objects still to visit
    // The link walk: the start, and the object to visit next (null when done).
    GObj* start = nullptr;
    GObj* next = nullptr;

    // The label walk reads the label's state too, in another line of the record.
    bool labels = false;

    RingWalk(SketchRecord* sketch, int layer, bool labelWalk = false) : labels(labelWalk) {
        GObj* head = sketch->rings[layer];
        if (!head) return;
        GObj* last = sketch->lastSelected[layer];
        start = layer == kAlwaysFromHeadLayer || !last ? head : last;
        list = HitListOf(sketch, layer);
        const int index = !list ? -1 : start == head ? 0 : list->IndexOf(start);
        if (index < 0) {
            list.reset();
            next = start->ringNext;
            return;
        }
        items = list->items.data();
        count = uint32_t(list->items.size());
        at = uint32_t(index);
        left = count;
    }
    GObj* Step() {
        if (!items) {
            GObj* obj = next;
            if (obj) next = obj == start ? nullptr : obj->ringNext;
            return obj;
        }
        if (left == 0) return nullptr;
        --left;
        if (++at == count) at = 0;
        if (left > kAhead) {
            const uint32_t ahead = at + kAhead < count ? at + kAhead : at + kAhead - count;
            GObj* later = items[ahead];
            __builtin_prefetch(&later->hidden);
            __builtin_prefetch(&later->bounds);
            if (labels) __builtin_prefetch(&later->label.shown);
        }
        return items[at];
    }
};

// Steps 3 and 4 of the walk: state, filter, bounds, arrow mode, class test, finalCheck. The
// tests before the caller's accept read nothing but the record, so without accept the bounds test
// (in the record's first cache line, beside defined and hidden) runs before the rest of the state:
// a miss then reads one line per object.
bool passes(GObj* obj, TrackHitArgs* args, const HitFilter* filter, const Rect16& box) {
    if (!obj->defined || obj->hidden != 0) return false;
    const bool accept = filter && filter->accept;
    if (!accept && !overlaps(obj->bounds, box)) return false;
    if (!stateOk(obj) || !genusOk(obj, filter)) return false;
    if (accept && !filter->accept(obj, args, filter->userData)) return false;
    if (accept && !overlaps(obj->bounds, box)) return false;
    if (args->mode == 0 && !obj->selectable && !TrackHitTextArea(args, obj)) return false;
    ObjHitTestFn hit = rowOf(obj).hitTest;
    if (!hit || !hit(args->point, obj)) return false;
    return !filter || !filter->finalCheck || filter->finalCheck(obj, args, filter->userData);
}

// The first tests of passes(), inline in the walk's loop, so that a miss costs no call: true when
// passes() would give false at once.
inline bool missedEarly(const GObj* obj, bool accept, const Rect16& box) {
    return !obj->defined || obj->hidden != 0 || (!accept && !overlaps(obj->bounds, box));
}

bool filterTakes(GObj* obj, TrackHitArgs* args, const HitFilter* filter) {
    if (!TrackHitCandidate(obj, filter)) return false;
    if (!filter) return true;
    if (filter->accept && !filter->accept(obj, args, filter->userData)) return false;
    return !filter->finalCheck || filter->finalCheck(obj, args, filter->userData);
}

bool isStraight(GObj* obj) {
    return obj->objClass == kClassStraight || obj->objClass == kClassAxis;
}
bool isCircular(GObj* obj) {
    return obj->objClass == kClassCircle || obj->objClass == kClassArc;
}

}  // namespace

int TrackPickRadius() {
    return kPickRadius;
}

bool TrackNearPoint(GeomPoint computed, Point16 pointer) {
    const int limit = KernelPrefs.selectionMagnetism + 3;
    const int dx = NumScreenRound(computed.x) - pointer.x;
    const int dy = NumScreenRound(computed.y) - pointer.y;
    return dx >= -limit && dx <= limit && dy >= -limit && dy <= limit;
}

bool TrackHitCandidate(GObj* obj, const HitFilter* filter) {
    return obj && stateOk(obj) && genusOk(obj, filter);
}

bool TrackHitTextArea(const TrackHitArgs* args, GObj* obj) {
    int scratch = 0;
    switch (obj->objClass) {
        case kClassButton:
            return BtnPressTest(obj, args->point) != 0;
        case kClassCalc:
            return TextObjFunctionHit(obj, args->point, &scratch) != 0;
        case kClassText:
            return CaptionRowHit(obj, args->point, &scratch) != 0;
        default:
            return false;
    }
}

GObj* TrackHitTest(TrackHitArgs* args, const HitFilter* filter) {
    if (args->partOut) *args->partOut = 0;
    if (args->selectedOut) *args->selectedOut = nullptr;
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return nullptr;
    const Rect16 box = boxAround(args->point);
    const bool accept = filter && filter->accept;
    for (int layer = kTopLayer; layer >= 1; --layer) {
        RingWalk walk(sketch, layer);
        GObj* found = nullptr;
        while (GObj* obj = walk.Step()) {
            if (missedEarly(obj, accept, box) || !passes(obj, args, filter, box)) continue;
            found = obj;
            break;
        }
        if (!found) continue;
        if (args->partOut) *args->partOut = TrackHitPart(args->point, &box, found);
        if (!args->selectedOut || !sketch->selection) return found;
        if (GObjIsSelected(found)) {
            *args->selectedOut = found;
            return found;
        }
        // A selected object under the point in the same layer, below the one found.
        while (GObj* obj = walk.Step()) {
            if (GObjIsSelected(obj) && passes(obj, args, filter, box)) {
                *args->selectedOut = obj;
                break;
            }
        }
        return found;
    }
    if (!args->partOut) return nullptr;
    if (GObj* obj = TrackLabelAt(args->point); obj && filterTakes(obj, args, filter)) {
        *args->partOut = kHitLabel;
        return obj;
    }
    if (GObj* obj = TrackAxisScaleAt(args->point); obj && filterTakes(obj, args, filter)) {
        *args->partOut = kHitAxisScale;
        return obj;
    }
    return nullptr;
}

uint8_t TrackHitPart(Point16 point, const Rect16* box, GObj* obj) {
    const Rect16 own = box ? *box : boxAround(point);
    uint8_t part = 0;
    switch (obj->objClass) {
        case kClassButton:
            return BtnPressTest(obj, point) ? kHitButtonFace : 0;
        case kClassStraight:
        case kClassCircle:
        case kClassAxis:
        case kClassArc:
            part = kHitBody;
            if (isPath(obj) && TrackFindIntersection(&own, point, obj)) part |= kHitIntersection;
            return part;
        case kClassSampled: {
            // A curve drawn as one path is a path like the others.
            if (isPath(obj)) {
                part = kHitBody;
                if (TrackFindIntersection(&own, point, obj)) part |= kHitIntersection;
            }
            Point16 end = {};
            if (PlotHitDomainEnd(point, obj, &end)) part |= kHitDomainEnd;
            return part;
        }
        case kClassPolygon:
            return PolygonObjNearEdges(point, obj) ? kHitBody : 0;
        case kClassArcArea:
            return ArcHitTest(point, obj) ? kHitBody : 0;
        case kClassInterior:
            return CircleObjHitTest(point, obj) ? kHitBody : 0;
        default:
            return 0;
    }
}

bool TrackFindIntersection(const Rect16* box, Point16 point, GObj* hit) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return false;
    static constexpr int kClasses[] = {kClassArc,      kClassArcArea, kClassInterior, kClassPolygon,
                                       kClassStraight, kClassCircle,  kClassAxis};
    uint32_t visited = 0;
    for (int objClass : kClasses) {
        const int layer = GObjClassRows[objClass].layer;
        if (layer >= kGObjCategoryCount || (visited & (1u << layer))) continue;
        visited |= 1u << layer;
        GObj* head = sketch->rings[layer];
        for (GObj* obj = head; obj;) {
            if (obj != hit && obj->defined && obj->hidden == 0 && !obj->preview && isPath(obj) &&
                overlaps(obj->bounds, *box)) {
                ObjHitTestFn test = rowOf(obj).hitTest;
                if (test && test(point, obj) && TrackIntersectionNear(hit, point, obj)) return true;
            }
            obj = obj->ringNext;
            if (obj == head) break;
        }
    }
    return false;
}

bool TrackIntersectionNear(GObj* first, Point16 point, GObj* second) {
    const GeomPoint q = {double(point.x), double(point.y)};
    GObj* a = first;
    GObj* b = second;
    GeomPoint cached = {};
    if (IsectOrderPair(&a, &b) && IsectCachedPoint(a, b, q, &cached) &&
        TrackNearPoint(cached, point)) {
        pending = {ObjRefOf(a), ObjRefOf(b), kRowCurveMeet, cached};
        return true;
    }
    if (isCircular(first) && !isCircular(second)) std::swap(first, second);
    const bool firstStraight = isStraight(first);
    const bool secondStraight = isStraight(second);
    if (!(firstStraight || isCircular(first)) || !(secondStraight || isCircular(second)))
        return false;

    // Each candidate is the point its construction computes on these very objects, so an arc's
    // orientation and range count as they will for the point made.
    struct Candidate {
        GeomPoint p;
        int construction;
    } candidates[2];
    int count = 0;
    const auto consider = [&](int construction) {
        GeomPoint p = {};
        if (IsectRowPoint(construction, first, second, &p) && TrackNearPoint(p, point))
            candidates[count++] = {p, construction};
    };
    if (firstStraight && secondStraight) {
        consider(kRowStraightMeet);
    } else if (firstStraight) {
        consider(kRowStraightCircleMeet);
        consider(kRowStraightCircleMeet + 1);
    } else {
        consider(kRowCircleMeet);
        consider(kRowCircleMeet + 1);
    }
    if (count == 0) return false;
    int best = 0;
    if (count == 2) {
        const auto d2 = [&](GeomPoint c) {
            return (c.x - q.x) * (c.x - q.x) + (c.y - q.y) * (c.y - q.y);
        };
        if (d2(candidates[1].p) < d2(candidates[0].p)) best = 1;
    }
    pending = {ObjRefOf(first), ObjRefOf(second), candidates[best].construction,
               candidates[best].p};
    return true;
}

void TrackPendingIntersection(GeomPoint* point, GObj** first, GObj** second, int* construction) {
    if (point) *point = pending.point;
    if (first) *first = ObjRefIsLive(pending.first) ? ObjRefDeref(pending.first) : nullptr;
    if (second) *second = ObjRefIsLive(pending.second) ? ObjRefDeref(pending.second) : nullptr;
    if (construction) *construction = pending.construction;
}

GObj* TrackLabelAt(Point16 point) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return nullptr;
    for (int layer = kTopLayer; layer >= 1; --layer) {
        RingWalk walk(sketch, layer, true);
        while (GObj* obj = walk.Step()) {
            if (!obj->defined || obj->hidden != 0 || !obj->label.shown) continue;
            ObjPredicateFn hasLabel = rowOf(obj).hasLabel;
            if (!hasLabel || !hasLabel(obj)) continue;
            Rect16 rect;
            if (LabelGetRect(obj, &rect) && Rect16ContainsPoint(&rect, point)) return obj;
        }
    }
    return nullptr;
}

GObj* TrackAxisScaleAt(Point16 point) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return nullptr;
    RingWalk walk(sketch, kAxisLayer);
    while (GObj* obj = walk.Step()) {
        if (obj->objClass != kClassAxis || !obj->defined || obj->hidden != 0) continue;
        if (!Rect16ContainsPoint(&obj->bounds, point)) continue;
        double value = 0, offset = 0;
        if (AxisValueAtScreen(&value, obj, &offset, point)) return obj;
    }
    return nullptr;
}
