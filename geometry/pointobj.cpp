// Points (object class 1): computes, class methods, value setting, re-projection, grid snapping
// and the other-end search.
#include "geometry/pointobj.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/iter.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/straightobj.h"
#include "kernel/arena.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "text/textsvc.h"

namespace {

// Computes, hit-tests, draws, transforms and stores the positions of point objects. A compute
// works out a position from its parents and from numbers kept in the point's values list, then
// hands it to PointObjPlace, which settles the defined flag and the pixel bounds together. Points
// that keep their position as a parameter also need the reverse path: after a drag or a transform,
// PointObjReproject turns the raw position back into a curve block or a unit length and stores it,
// so that the next compute lands on the same place. Both directions share the values-list helpers
// and unitPosition.
PointObject* pointOf(GObj* obj) {
    return reinterpret_cast<PointObject*>(obj);
}

// Infinity and NaN both fail here, so one test covers overflow as well as undefined arithmetic.
bool isFinite(GeomPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Double i of the object's values list; 0 when the list is too short.
int poolDouble(GObj* obj, int i, double* out) {
    // A double takes two 4-byte items, so double i needs 2 * (i + 1) of them: double 1 occupies
    // items 2 and 3 and needs a count of at least 4. The count is compared, not the capacity, so
    // an emptied list reads as holding no value.
    if (ArenaCountOf(obj->values) < 2 * (i + 1)) return 0;
    std::memcpy(out, ArenaItems(obj->values) + 2 * i, sizeof *out);
    return 1;
}

// Stores count items into the values list, making room when it is too short. 0 when memory runs
// out (the list is then unchanged).
int storeItems(GObj* obj, const uint32_t* items, int count) {
    // Three cases follow: too little capacity replaces the list, enough capacity with a short
    // count only raises the count, and a list already long enough keeps its count, so items past
    // the new ones survive.
    int have = 0;
    const int capacity = ArenaCountAndCapacity(obj->values, &have);
    if (capacity < count) {
        ArenaList list = 0;
        // The new list is obtained before the old one is freed, which is what leaves the point's
        // stored values intact when the allocation fails.
        if (!ArenaAllocCount(uint32_t(count), &list, uint32_t(count))) return 0;
        ArenaFree(&obj->values);
        obj->values = list;
    } else if (have < count) {
        ArenaSetCount(obj->values, uint32_t(count));
    }
    std::memcpy(ArenaItems(obj->values), items, sizeof(uint32_t) * size_t(count));
    return 1;
}

// Replaces the first stored double. A list of more than two items is overwritten in place and
// cannot fail; a shorter one goes through storeItems, which may allocate and so may return 0.
int storePoolDouble(GObj* obj, double v) {
    uint32_t items[2];
    std::memcpy(items, &v, sizeof v);
    int have = 0;
    ArenaCountAndCapacity(obj->values, &have);
    if (have > 2) {
        // Keep any later items: write the first double in place.
        std::memcpy(ArenaItems(obj->values), items, sizeof items);
        return 1;
    }
    return storeItems(obj, items, 2);
}

// The number of items comes from the path's class row, since each curve class states its own block
// length. A path without a row stores nothing and gives 0.
int storeBlock(GObj* point, GObj* path, const CurveParamBlock* block) {
    const CurveClassRow* row = CurveRowOf(path);
    if (!row) return 0;
    return storeItems(point, block->items, row->blockItems);
}

// The origin and orientation of a unit point of rows 60, 61, 63 and 65. 0 when its parent (or
// the origin) is missing or undefined.
int unitFrame(GObj* point, GeomPoint* origin, int* horizontal) {
    // For the two axis-parallel rows the parent is the origin point itself; in the next case it is
    // another unit point, and the origin is that point's own first parent.
    GObj* parent = GObjListAt(point->parents, 0);
    if (!parent || !parent->defined) return 0;
    switch (point->constraint) {
        case kRowUnitX:
        case kRowUnitY:
            *origin = PointObjPosition(parent);
            *horizontal = point->constraint == kRowUnitX;
            return 1;
        case kRowUnitAltPool: {
            GObj* o = GObjListAt(parent->parents, 0);
            if (!o || !o->defined) return 0;
            *origin = PointObjPosition(o);
            *horizontal = parent->constraint == kRowUnitY;
            return 1;
        }
        case kRowUnitAxisPool: {
            // The cast below reads axis fields, so the class must be checked first.
            if (parent->objClass != kClassAxis) return 0;
            const AxisObject* axis = reinterpret_cast<const AxisObject*>(parent);
            *origin = {axis->origin[0], axis->origin[1]};
            // Across the axis: the horizontal axis's unit point of this kind stands vertically.
            *horizontal = axis->horizontal == 0;
            return 1;
        }
        // Other constructions have no unit frame. PointObjReproject then marks the point
        // undefined, so it is meant only for rows that keep their position as a parameter.
        default:
            return 0;
    }
}

// A positive v goes right, or towards smaller y when vertical. From origin (100, 100), v = 40
// gives (140, 100) horizontally and (100, 60) vertically. Code that recovers v from a position
// must use the same signs.
GeomPoint unitPosition(GeomPoint origin, int horizontal, double v) {
    return horizontal ? GeomPoint{origin.x + v, origin.y} : GeomPoint{origin.x, origin.y - v};
}

}  // namespace

GeomPoint PointObjPosition(GObj* obj) {
    const PointObject* p = pointOf(obj);
    return {p->x, p->y};
}

void PointObjUpdateBounds(GObj* obj) {
    const PointObject* p = pointOf(obj);
    const int16_t x = NumScreenRound(p->x), y = NumScreenRound(p->y);
    obj->bounds = {x, y, x, y};
}

// The coordinates are written even when they are not finite, but the bounds then keep their former
// value, so they mean something only while the point is defined.
void PointObjPlace(GObj* obj, GeomPoint p) {
    PointObject* po = pointOf(obj);
    po->x = p.x;
    po->y = p.y;
    if (!isFinite(p)) {
        obj->defined = 0;
        return;
    }
    obj->defined = 1;
    PointObjUpdateBounds(obj);
}

// --- Computes ---

void PointObjComputeMidpoint(GObj* obj, const ObjRef* parents) {
    const StraightRecord* s = StraightObjRecord(ObjRefDeref(parents[0]));
    PointObjPlace(obj, {(s->x0 + s->x1) / 2, (s->y0 + s->y1) / 2});
}

void PointObjComputeTerminal(GObj* obj, const ObjRef* parents) {
    GeomPoint p;
    if (IterTerminalPoint(ObjRefDeref(parents[0]), &p))
        PointObjPlace(obj, p);
    else
        obj->defined = 0;
}

void PointObjComputeOnObject(GObj* obj, const ObjRef* parents) {
    GObj* path = ObjRefDeref(parents[0]);
    // The path's class decides how a stored block becomes a position; a parent of a class without
    // curve operations leaves the point undefined.
    const CurveClassRow* row = CurveRowOf(path);
    if (!row) {
        obj->defined = 0;
        return;
    }
    // The flag is set before the call because the curve's function can only withdraw it: the
    // polygon's version, for one, clears it for a bad block and otherwise just writes x and y. The
    // Place call afterwards checks those coordinates and rebuilds the bounds.
    obj->defined = 1;
    row->pointAtBlock(path, obj);
    if (obj->defined) PointObjPlace(obj, PointObjPosition(obj));
}

void PointObjComputePlottedValue(GObj* obj, const ObjRef* parents) {
    double value;
    GObj* path;
    // One row takes its value from a calculated parent, with the path second; the other keeps the
    // value in its own list, with the path as its first parent. A value that cannot be read
    // becomes NaN, so the single finiteness test below rejects it.
    if (obj->constraint == kRowPlottedValue) {
        path = ObjRefDeref(parents[1]);
        if (!CalcObjValue(ObjRefDeref(parents[0]), &value)) value = NAN;
    } else {
        path = ObjRefDeref(parents[0]);
        if (!poolDouble(obj, 0, &value)) value = NAN;
    }
    const CurveClassRow* row = CurveRowOf(path);
    if (!row || !std::isfinite(value)) {
        obj->defined = 0;
        return;
    }
    GeomPoint p;
    double range[2];
    if (row->valueAt(path, &value, &p, range) == kCurveValueDefined)
        PointObjPlace(obj, p);
    else
        obj->defined = 0;
}

void PointObjComputePlotted(GObj* obj, const ObjRef* parents) {
    // The row offset encodes two choices: its remainder by 4 tells which coordinates are measured,
    // and 4 or more means polar. Offset 5 gives form 1 and polar, so the distance is stored and
    // the angle measured.
    const int form = (obj->constraint - kRowPlottedFirst) % 4;  // 0 ff, 1 fm, 2 mf, 3 mm
    const bool polar = obj->constraint - kRowPlottedFirst >= 4;
    const bool measured[2] = {form >= 2, (form & 1) != 0};
    const int count = ArenaCountOf(obj->parents);
    // The coordinate system is the last parent, after as many measured values as the form needs.
    GObj* system = count > 0 ? ObjRefDeref(parents[count - 1]) : nullptr;
    if (!system || system->objClass != kClassCoordSystem) {
        obj->defined = 0;
        return;
    }
    double v[2];
    // Measured and stored values have separate counters. With a stored first and a measured second
    // coordinate, v[0] is pool double 0 and v[1] is parent 0, not parent 1.
    int nextParent = 0, nextPool = 0;
    for (int i = 0; i < 2; i++) {
        // The bound count - 1 keeps the coordinate system itself from being read as a value when
        // measured parents are too few.
        int ok = measured[i] ? nextParent < count - 1 &&
                                   CalcObjValue(ObjRefDeref(parents[nextParent++]), &v[i])
                             : poolDouble(obj, nextPool++, &v[i]);
        if (!ok || !std::isfinite(v[i])) {
            obj->defined = 0;
            return;
        }
    }
    const CoordSystem* cs = reinterpret_cast<const CoordSystem*>(system);
    const double ox = cs->origin[0], oy = cs->origin[1], ux = cs->unit[0], uy = cs->unit[1];
    if (!polar) {
        // The y term is subtracted because plotted y grows upwards while sketch y grows downwards.
        // With origin (200, 200) and units of 50, the pair (1, 2) lands at (250, 100).
        PointObjPlace(obj, {ox + ux * v[0], oy - uy * v[1]});
        return;
    }
    double angle = v[1];
    // A measured angle is converted from the sketch's angle unit, while a stored one goes to cos
    // and sin unchanged and must therefore already be in radians.
    if (measured[1]) {
        const DocSettingsBlock* settings = SketchCurrentSettings();
        angle = GeomAngleFromUnits(settings ? settings->angleUnit : 0, angle);
    }
    PointObjPlace(obj, {ox + ux * v[0] * std::cos(angle), oy - uy * v[0] * std::sin(angle)});
}

void PointObjComputeUnitPoint(GObj* obj, const ObjRef* parents) {
    double length;
    if (!poolDouble(obj, 0, &length)) {
        obj->defined = 0;
        return;
    }
    PointObjPlace(obj, unitPosition(PointObjPosition(ObjRefDeref(parents[0])),
                                    obj->constraint == kRowUnitX, length));
}

void PointObjComputeUnitPointAlt(GObj* obj, const ObjRef* parents) {
    GObj* parent = ObjRefDeref(parents[0]);
    GeomPoint origin;
    int horizontal;
    double v;
    if (obj->constraint == kRowUnitAlt || obj->constraint == kRowUnitAltPool) {
        GObj* o = GObjListAt(parent->parents, 0);
        if (!o || !o->defined) {
            obj->defined = 0;
            return;
        }
        origin = PointObjPosition(o);
        // The point lies across the given unit point's axis.
        horizontal = parent->constraint == kRowUnitY;
        if (obj->constraint == kRowUnitAlt) {
            // This row keeps no length of its own: it copies the signed distance of the given unit
            // point from the origin. With the origin at (100, 100) and a vertical unit point at
            // (100, 60), v is 40 and the new point lies at (140, 100).
            const GeomPoint u = PointObjPosition(parent);
            v = horizontal ? origin.y - u.y : u.x - origin.x;
        } else if (!poolDouble(obj, 0, &v)) {
            obj->defined = 0;
            return;
        }
    } else {
        if (parent->objClass != kClassAxis) {
            obj->defined = 0;
            return;
        }
        const AxisObject* axis = reinterpret_cast<const AxisObject*>(parent);
        origin = {axis->origin[0], axis->origin[1]};
        // The axis's flag reads as the point's vertical flag: across the axis, as rows 62 and 63.
        horizontal = axis->horizontal == 0;
        // The axis's unit is the starting value. Only the row with a stored length replaces it,
        // and that row becomes undefined when its list is empty.
        v = axis->unit;
        if (obj->constraint == kRowUnitAxisPool && !poolDouble(obj, 0, &v)) {
            obj->defined = 0;
            return;
        }
    }
    PointObjPlace(obj, unitPosition(origin, horizontal, v));
}

// --- Class methods ---

void PointObjDrawScaled(DrawPort* port, GObj* obj) {
    // Placing the scaled position would mark an undefined point defined: draw nothing instead.
    if (!obj->defined) return;
    // The class draw function reads the object itself, so the scaled position is put there for the
    // call. Position and flag are saved because PointObjPlace overwrites both; a scaled position
    // that is not finite clears the flag, skips the drawing and is undone as well.
    PointObject* p = pointOf(obj);
    const double x = p->x, y = p->y;
    const int32_t defined = obj->defined;
    const double f = PrintScale.factor;
    PointObjPlace(obj, {(x + PrintScale.origin.x) * f, (y + PrintScale.origin.y) * f});
    if (obj->defined) GObjClassRows[obj->objClass].draw(port, obj);
    p->x = x;
    p->y = y;
    obj->defined = defined;
    PointObjUpdateBounds(obj);
}

int PointObjHitTest(Point16 pt, GObj* obj) {
    const PointStyle& style = PointStyleOf(obj->pointSize);
    const PointObject* p = pointOf(obj);
    // An outline of 2, a radius of 3 and a magnetism of 4 give g = 1 + 3 + 4 + 1 = 9, so a click
    // counts up to 9 pixels away. Comparing squares avoids a root.
    const double g = style.outlineWidth / 2.0 + style.radius + KernelPrefs.selectionMagnetism + 1;
    const double dx = pt.x - p->x, dy = pt.y - p->y;
    return dx * dx + dy * dy <= g * g;
}

int PointObjHitRect(const Rect16* r, GObj* obj) {
    const double radius = PointStyleOf(obj->pointSize).radius;
    const PointObject* p = pointOf(obj);
    // Floor and ceil round outwards: x = 10.5 with radius 3 covers 7 to 14.
    const Rect16 square = {
        NumScreenClamp(std::floor(p->x - radius)), NumScreenClamp(std::floor(p->y - radius)),
        NumScreenClamp(std::ceil(p->x + radius)), NumScreenClamp(std::ceil(p->y + radius))};
    return Rect16Overlap(r, &square);
}

int PointObjPickleState(PickleContext* ctx) {
    GObj* into = nullptr;
    const int result = ObjClassPickleDoubles(ctx, offsetof(PointObject, x), 2, &into);
    // Only an object that received data is returned in into. Loaded coordinates are untrusted
    // numbers, so a position that is not finite undefines the point before its bounds are derived.
    if (into && !isFinite(PointObjPosition(into))) into->defined = 0;
    if (into && into->defined) PointObjUpdateBounds(into);
    return result;
}

void PointObjCopyState(GObj* from, GObj* to) {
    pointOf(to)->x = pointOf(from)->x;
    pointOf(to)->y = pointOf(from)->y;
}

void PointObjIterateHook(GObj* source, GObj* copy) {
    copy->defined = source->defined;
    if (source->defined) PointObjCopyState(source, copy);
}

void PointObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    GeomPoint p = PointObjPosition(source);
    map(&p, &p, 1, params);
    // The mapped position is stored before the constraint is looked at, because PointObjReproject
    // takes its starting position from the target.
    pointOf(target)->x = p.x;
    pointOf(target)->y = p.y;
    target->defined = source->defined;
    if (!target->defined) return;
    if (target->constraint >= 0 && target->constraint < kConstraintCount &&
        (ConstraintTable[target->constraint].flags & kConstraintParamPosition))
        PointObjReproject(target);
    else
        PointObjPlace(target, p);
}

uint32_t PointObjPropertyMask(GObj* obj) {
    return obj && obj->constraint == kRowParamColour ? 0x11 : 0x13;
}

int PointObjColourCategory(GObj*) {
    return kColourPoints;
}

// --- Other operations ---

void PointObjSetValue(GObj* point, double x, double y, int defined, const double* param,
                      int updateLabel) {
    // The raw position goes in first; the branches below may then replace it, store a parameter
    // for it or undefine the point.
    PointObject* p = pointOf(point);
    p->x = x;
    p->y = y;
    point->defined = defined;
    if (point->constraint == kRowPointOnPath) {
        GObj* path = GObjListAt(point->parents, 0);
        const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
        if (!row || !path->defined) {
            point->defined = 0;
        } else if (param) {
            // With a parameter given, only the block is derived from it. The position stays the x
            // and y passed in, so the caller must supply a pair that agrees with the parameter.
            CurveParamBlock block = {};
            row->blockFromParam(path, *param, &block);
            storeBlock(point, path, &block);
        } else if (point->defined) {
            GeomPoint out;
            CurveParamBlock block = {};
            // Without a parameter the point is pulled to the nearest place on the path, and the
            // block for that same place is stored with it.
            row->nearestPoint(path, {x, y}, &out, nullptr, &block);
            storeBlock(point, path, &block);
            p->x = out.x;
            p->y = out.y;
        }
    } else if (defined && point->constraint >= 0 && point->constraint < kConstraintCount &&
               (ConstraintTable[point->constraint].flags & kConstraintParamPosition)) {
        PointObjReproject(point);
    }
    if (!point->defined) return;
    // The branches change coordinates directly, so bounds are rebuilt here, and the flag is tested
    // again because placing can clear it.
    PointObjPlace(point, PointObjPosition(point));
    if (point->defined && updateLabel && LabelIsShown(point)) LabelComputeAnchor(point);
}

int PointObjStoredDistance(GObj* point, double* out) {
    return poolDouble(point, 0, out);
}

int PointObjSetStoredDistance(GObj* point, int has, double distance) {
    if (has) return storePoolDouble(point, distance);
    // Only the count drops to 0. The list stays allocated and a later distance can reuse it.
    if (point->values) ArenaSetCount(point->values, 0);
    return 1;
}

void PointObjReproject(GObj* point) {
    if (point->constraint == kRowPointOnPath) {
        GObj* path = GObjListAt(point->parents, 0);
        const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
        if (!row || !path->defined) {
            point->defined = 0;
            return;
        }
        GeomPoint out;
        CurveParamBlock block = {};
        row->nearestPoint(path, PointObjPosition(point), &out, nullptr, &block);
        storeBlock(point, path, &block);
        PointObjPlace(point, out);
        return;
    }
    GeomPoint origin;
    int horizontal;
    if (!unitFrame(point, &origin, &horizontal)) {
        point->defined = 0;
        return;
    }
    const GeomPoint at = PointObjPosition(point);
    // A unit point keeps a small positive distance from its origin.
    double d = horizontal ? at.x - origin.x : origin.y - at.y;
    if (d < kNumUnitPointMin) d = kNumUnitPointMin;
    storePoolDouble(point, d);
    PointObjPlace(point, unitPosition(origin, horizontal, d));
}

void PointObjSnapToGrid(GObj* point) {
    if (point->constraint != kRowFree || point->objClass != 1 || !point->defined ||
        GenusIsA(point->genus, kGenusUnitPoint))
        return;
    GObj* system = CoordSysSnapTarget();
    if (!system) return;
    const GeomPoint at = PointObjPosition(point);
    GeomPoint snapped = at;
    CoordSysSnapToGrid(system, &snapped);
    // Both differences must be under the limit; a point far from the grid in one direction alone
    // does not move at all.
    if (std::fabs(snapped.x - at.x) < kNumGridSnapLimit &&
        std::fabs(snapped.y - at.y) < kNumGridSnapLimit)
        PointObjPlace(point, snapped);
}

GObj* PointObjOtherEnd(GObj* point) {
    if (point->constraint != kRowFree) return nullptr;
    GObj* end = nullptr;
    const int n = ArenaCountOf(point->children);
    for (int i = 0; i < n; i++) {
        GObj* child = GObjListAt(point->children, i);
        if (!child || child->hidden != 0 || !child->defined) continue;
        if (child->constraint != kRowSegment && child->constraint != kRowLine &&
            child->constraint != kRowRay)
            continue;
        GObj* first = GObjListAt(child->parents, 0);
        GObj* other = first == point ? GObjListAt(child->parents, 1) : first;
        if (!other) continue;
        // Several lines to the same other point are accepted; a second, different end makes the
        // answer ambiguous and ends the search with null.
        if (end && other != end) return nullptr;
        end = other;
    }
    return end;
}
