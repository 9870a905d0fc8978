// Label placement, painting and dragging; see labelplace.h.
#include "text/labelplace.h"

#include <cmath>
#include <cstdlib>

#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/anglemark.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/isect.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/label.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kGenusCurve = 8;  // circles and arcs descend from it
// Tested before each edge, and an edge can meet the circle twice, so a count of 2 may still end at
// 4.
constexpr int kPolygonCrossingLimit = 3;
constexpr double kTwoPi = 6.2831853071796;
constexpr double kThreeQuarterPi = 2.35619449019235;
constexpr double kAngleMarkStart = 0.9;  // where an angle mark's label starts along its track

bool isAngleMark(const GObj* obj) {
    return obj->objClass == kClassAngleMark;
}

// A negative size means the label has not been measured; geometry treats it as zero.
int sizeOrZero(int16_t v) {
    return v > 0 ? v : 0;
}

// Keeps sums made in int within the 16-bit fields, where a plain cast could wrap to the opposite
// side.
int16_t clamp16(int v) {
    return int16_t(v > 30000 ? 30000 : v < -30000 ? -30000 : v);
}

// A sketch point rounded (floor of value + 0.5) and clamped to +-30000.
Point16 screenPoint(GeomPoint p) {
    return {ViewScaleValue(p.x, 1.0), ViewScaleValue(p.y, 1.0)};
}

Point16 boundsCentre(const GObj* obj) {
    return {int16_t((obj->bounds.left + obj->bounds.right) / 2),
            int16_t((obj->bounds.top + obj->bounds.bottom) / 2)};
}

bool classHasLabel(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return false;
    // A class may have no hasLabel entry, which counts as having no label.
    ObjPredicateFn hasLabel = GObjClassRows[obj->objClass].hasLabel;
    return hasLabel && hasLabel(obj);
}

// Position = anchor + offset - bounds corner; angle marks keep their centre at the offset.
void setPosition(GObj* obj, Point16 anchor) {
    LabelText& l = obj->label;
    // The position is kept relative to the bounds corner, and painting adds that corner back. With
    // an anchor at 100, an offset of 5 and bounds.left of 80, the position is 25 and the label is
    // painted at 105. For an angle mark 20 wide, 10 more is taken off so that its centre lands at
    // 105.
    int x = anchor.x + l.offsetX - obj->bounds.left;
    int y = anchor.y + l.offsetY - obj->bounds.top;
    if (isAngleMark(obj)) {
        x -= sizeOrZero(l.width) / 2;
        y -= sizeOrZero(l.height) / 2;
    }
    l.positionX = clamp16(x);
    l.positionY = clamp16(y);
}

// The point of an angle mark's track at parameter t.
GeomPoint trackPoint(GObj* obj, double t) {
    GeomPoint inner, outer;
    LabelAngleMarkEnds(obj, &inner, &outer);
    // Parameter 0 gives the inner end and 1 the outer; other values continue along the same line.
    return {inner.x + (outer.x - inner.x) * t, inner.y + (outer.y - inner.y) * t};
}

bool finite(GeomPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The anchor of a curve at the label's parameter, choosing one first when the label was never
// placed; false when the curve gives none.
bool curveAnchor(GObj* obj, const CurveClassRow* row, bool neverPlaced, GeomPoint* out) {
    LabelText& l = obj->label;
    if (neverPlaced) {
        // NAN stands for no parameter chosen. If neither branch supplies a finite one, the label
        // keeps its not-placed marker and the nearest-point fallback below is used.
        double t = NAN;
        GeomPoint p{};
        if (obj->objClass == kClassSampled && row->randomPoint) {
            row->randomPoint(obj, 1, nullptr, nullptr, &t, &p);
        } else if (row->paramRange) {
            // An axis is named a twentieth into its part in view, from the start of its
            // parameter range.
            const bool axis = obj->objClass == kClassAxis;
            double range[2] = {0, 0};
            row->paramRange(obj, axis && CurrentSketch ? &CurrentSketch->window : nullptr, range);
            // The fraction is taken along the parameter range. For a range of 0 to 8, a circle's
            // label starts at 7, an axis's at 0.4 and another curve's at 2.
            const double f = obj->objClass == kClassCircle ? 0.875 : axis ? 0.05 : 0.25;
            t = range[0] + f * (range[1] - range[0]);
        }
        if (std::isfinite(t)) l.anchorParameter = t;
    }
    int defined = 0;
    GeomPoint p{};
    // The defined flag starts at 0, so a row without pointAt, or a label with no parameter, goes
    // on to the fallback.
    if (row->pointAt && l.anchorParameter != kLabelNotPlaced)
        row->pointAt(obj, l.anchorParameter, &p, &defined);
    if (defined && finite(p)) {
        *out = p;
        return true;
    }
    if (!row->nearestPoint) return false;
    // The curve has no point there: take the one nearest the label's current corner.
    const GeomPoint corner = {double(obj->bounds.left + l.positionX),
                              double(obj->bounds.top + l.positionY)};
    double t = NAN;
    row->nearestPoint(obj, corner, &p, &t, nullptr);
    if (!finite(p)) return false;
    // Storing the parameter found lets the next call anchor at the same place through pointAt
    // instead of searching again.
    if (std::isfinite(t)) l.anchorParameter = t;
    *out = p;
    return true;
}

// The anchor point (rounded, clamped) of the label; false when the object gives none.
bool anchorOf(GObj* obj, bool neverPlaced, Point16* anchor) {
    LabelText& l = obj->label;
    if (isAngleMark(obj)) {
        if (neverPlaced) {
            l.anchorParameter = kAngleMarkStart;
            l.offsetX = l.offsetY = 0;
        }
        // The track is worked out afresh from the mark, so the label follows changes to the angle
        // while its parameter stays the same.
        const GeomPoint p = trackPoint(obj, l.anchorParameter);
        if (!finite(p)) return false;
        *anchor = screenPoint(p);
        return true;
    }
    if (const CurveClassRow* row = CurveRowOf(obj)) {
        GeomPoint p{};
        if (!curveAnchor(obj, row, neverPlaced, &p)) return false;
        *anchor = screenPoint(p);
        return true;
    }
    // Points and other objects without a curve row have no parameter. This overwrites the
    // not-placed marker, which is why LabelComputeAnchorBody reads it before calling here.
    l.anchorParameter = 0;
    if (obj->objClass == kClassPoint) {
        const GeomPoint p = PointObjPosition(obj);
        if (!finite(p)) return false;
        *anchor = screenPoint(p);
    } else {
        *anchor = boundsCentre(obj);
    }
    return true;
}

// Adds one crossing's direction while there is room (the last slot is the sort's spare).
// A crossing off the circle has no direction: the intersection routines snap a root just past a
// segment's end onto the end, and a segment ending at the anchor would give the anchor itself.
void addDirection(LabelDirections* d, GeomPoint p) {
    if (d->count + 1 >= d->capacity) return;
    const double dx = p.x - d->circle.centre[0], dy = p.y - d->circle.centre[1];
    // The threshold is half the radius, compared as squares. The negated form also turns away a
    // NaN distance.
    if (!(dx * dx + dy * dy >= kLabelDirectionRadius * kLabelDirectionRadius / 4)) return;
    const double a = std::atan2(dy, dx);
    if (std::isfinite(a)) d->angles[d->count++] = a;
}

// Both crossings of a straight with the circle; the number found.
int addStraight(LabelDirections* d, const StraightRecord* s, int genus) {
    int found = 0;
    // The two values of which ask for the two crossings in turn. A crossing counts as found even
    // if addDirection drops it, so the polygon limit includes those too.
    for (int which : {1, -1}) {
        GeomPoint p{};
        double params[2];
        if (IsectLineCircle(s, &d->circle.obj, genus, which, &p, params)) {
            addDirection(d, p);
            found++;
        }
    }
    return found;
}

// The drag in progress: the object's handle (so a freed object ends it), and the grab offset.
struct LabelDrag {
    ObjRef ref;
    Point16 grabOffset;
};
// There is one drag at a time, shared by the begin, move and end functions; an empty ref means
// none is running.
LabelDrag drag = {};

void markMoved() {
    DocSetModified(CurrentDoc, 1);
    if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupModified);
}

}  // namespace

// --- Anchors -----------------------------------------------------------------------------------

void LabelAngleMarkEnds(GObj* obj, GeomPoint* inner, GeomPoint* outer) {
    // The cast needs an object of the angle mark class; the callers here test for it first.
    const AngleMark* m = reinterpret_cast<const AngleMark*>(obj);
    // Half the sweep's magnitude is added to the start direction, so the track runs along the line
    // through the middle of the angle.
    const double dir = m->startDir + std::fabs(m->sweep) / 2;
    const double ux = std::cos(dir), uy = std::sin(dir);
    const double r = m->baseRadius;
    // R is the radius of the outermost arc. With radius 20, three arcs and spacing 4, R is 28: the
    // outer end lies 49 from the vertex and the inner end 25 behind it. The starting parameter 0.9
    // is then 41.6 out from the vertex, beyond the arcs.
    const double R = m->arcs >= 2 ? r + (m->arcs - 1) * m->spacing : r;
    *inner = {m->vertex[0] - 1.25 * r * ux, m->vertex[1] - 1.25 * r * uy};
    *outer = {m->vertex[0] + 1.75 * R * ux, m->vertex[1] + 1.75 * R * uy};
}

// Recomputes where a shown label stands. The size comes first, since placement and clamping depend
// on it, then the anchor, then for a label not yet placed its offset, and last the position. If no
// anchor can be found, the old position stays.
void LabelComputeAnchorBody(GObj* obj) {
    if (!obj || !GObjIsShownAndDefined(obj)) return;
    LabelText& l = obj->label;
    if (!l.shown || !classHasLabel(obj)) return;
    if (l.width < 0) LabelRelayout(obj);
    const bool neverPlaced = l.anchorParameter == kLabelNotPlaced;
    Point16 anchor;
    if (!anchorOf(obj, neverPlaced, &anchor)) return;
    // Automatic placement runs only for a label without a stored parameter, so an offset chosen by
    // dragging survives later updates. Angle marks skip it because anchorOf has already given them
    // a zero offset.
    if (neverPlaced && !isAngleMark(obj) && LabelAutoPlace(obj, anchor)) LabelClampOffset(obj);
    setPosition(obj, anchor);
}

// --- Automatic placement -----------------------------------------------------------------------

int LabelCompareAngles(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    // Compared rather than subtracted: a difference below 1 would become 0 when returned as int
    // and leave close angles unsorted.
    return x < y ? -1 : x > y ? 1 : 0;
}

void LabelCollectDirections(LabelDirections* d, GObj* curve) {
    StraightRecord s;
    int genus = 0;
    // Straights are tried first, then circles and arcs, then polygons edge by edge. An object of
    // another kind adds no direction.
    if (IsectCurveRecord(curve, &s, &genus, nullptr)) {
        addStraight(d, &s, genus);
    } else if (GenusIsA(curve->genus, kGenusCurve)) {
        for (int which : {1, 0}) {
            GeomPoint p{};
            if (IsectCircleCircle(&d->circle.obj, curve, which, &p)) addDirection(d, p);
        }
    } else if (curve->objClass == kClassPolygon) {
        const PolygonObject* poly = reinterpret_cast<const PolygonObject*>(curve);
        if (!poly->vertices) return;
        int found = 0;
        for (int i = 0; i < poly->count && found < kPolygonCrossingLimit; ++i) {
            // The modulo joins the last vertex to the first, so the closing edge is tested as
            // well.
            StraightRecordSet(poly->vertices[i], poly->vertices[(i + 1) % poly->count], &s);
            found += addStraight(d, &s, kGenusSegment);
        }
    }
}

void LabelCollectFromList(ArenaList list, LabelDirections* d) {
    const int n = list ? ArenaCountOf(list) : 0;
    for (int i = 0; i < n; ++i) {
        GObj* obj = GObjListAt(list, i);
        if (obj && GObjIsShownAndDefined(obj)) LabelCollectDirections(d, obj);
    }
}

// Finds the widest angular gap between the lines leaving the anchor and puts the label's centre in
// the middle of it. The arguments a and b are half the label's width and height; the result is the
// offset of its top left corner. With no directions, the plain gap offset is used.
Point16 LabelChooseOffset(LabelDirections* d, double a, double b) {
    if (d->count == 0) return {int16_t(kLabelGapX), int16_t(kLabelGapY)};
    const size_t n = d->count;
    std::qsort(d->angles, n, sizeof(double), LabelCompareAngles);
    // The first angle is repeated a full turn later, so the gap across the end of the sorted list
    // is measured like the others. This uses the slot that addDirection leaves free.
    d->angles[n] = d->angles[0] + kTwoPi;
    double best = -INFINITY, middle = 0;
    for (size_t i = 0; i < n; ++i) {
        const double g = d->angles[i + 1] - d->angles[i];
        const double m = (d->angles[i] + d->angles[i + 1]) / 2;
        const double h = m + kThreeQuarterPi;
        // The second term is at most about 0.003 and greatest for a middle at a quarter pi, so it
        // decides only between nearly equal gaps. A horizontal line gives directions 0 and pi:
        // both gaps are pi, with middles at pi/2 and 3pi/2. Their h values lie 3pi/4 and pi/4 from
        // the nearer end, so pi/2 wins.
        const double score = g + 0.001 * std::fmin(std::fabs(kTwoPi - h), std::fabs(h));
        if (score > best) {
            best = score;
            middle = m;
        }
    }
    // The centre is set on an ellipse a gap larger than the half sizes, then half the size is
    // taken off to reach the corner. For a middle of pi/2 this gives -a and kLabelGapY: centred
    // across the anchor, one gap away in y.
    const double x = std::cos(middle) * (a + kLabelGapX) - a;
    const double y = std::sin(middle) * (b + kLabelGapY) - b;
    return {ViewScaleValue(x, 1.0), ViewScaleValue(y, 1.0)};
}

// Returns whether the offset changed, which tells the caller if a clamp is needed. When memory
// runs out, it returns false and the offset stays as it was.
bool LabelAutoPlace(GObj* obj, Point16 anchor) {
    LabelDirections d{};
    // Room for three directions for each parent, each child and the object itself, plus the sort's
    // spare. Two parents and one child give 13 slots, of which 12 can hold directions;
    // addDirection drops any beyond that.
    d.capacity = 3 * (size_t(GObjParentCount(obj)) + size_t(GObjChildCount(obj)) + 1) + 1;
    d.angles = static_cast<double*>(KernelAlloc(d.capacity * sizeof(double), 0));
    if (!d.angles) return false;
    CircleRecordSet(&d.circle.obj, {double(anchor.x), double(anchor.y)}, kLabelDirectionRadius);
    // The object's own curve counts too, so that its label avoids the line it names.
    LabelCollectDirections(&d, obj);
    LabelCollectFromList(obj->children, &d);
    LabelCollectFromList(obj->parents, &d);
    LabelText& l = obj->label;
    const Point16 offset =
        LabelChooseOffset(&d, sizeOrZero(l.width) / 2.0, sizeOrZero(l.height) / 2.0);
    KernelFree(d.angles);
    const bool changed = offset.x != l.offsetX || offset.y != l.offsetY;
    l.offsetX = offset.x;
    l.offsetY = offset.y;
    return changed;
}

// --- Clamp and moves ---------------------------------------------------------------------------

void LabelClampOffset(GObj* obj) {
    if (!obj) return;
    LabelText& l = obj->label;
    const int width = sizeOrZero(l.width), height = sizeOrZero(l.height);
    // A label not measured yet (or measured without a font, as on a page read before its view
    // exists) keeps its offset: a clamp to no size would move it onto its object for good.
    if (height == 0) return;
    // An angle mark's offset refers to its centre, so it is turned into a corner offset for the
    // limits and back afterwards. With width 40, an offset of 50 is tested as 30.
    const int shiftX = isAngleMark(obj) ? width / 2 : 0;
    const int shiftY = isAngleMark(obj) ? height / 2 : 0;
    int x = l.offsetX - shiftX, y = l.offsetY - shiftY;
    if (x > kLabelGapX) x = kLabelGapX;
    if (x < -(width + kLabelGapX)) x = -(width + kLabelGapX);
    if (y > kLabelGapY) y = kLabelGapY;
    if (y < -(height + kLabelGapY)) y = -(height + kLabelGapY);
    l.offsetX = clamp16(x + shiftX);
    l.offsetY = clamp16(y + shiftY);
}

// Moves the label to a requested corner, or for an angle mark to a requested centre. The anchor
// slides to the nearest place on the object, and the offset takes up what remains, within the
// clamp; the label may therefore stop short of the request.
void LabelMoveTo(GObj* obj, Point16 corner) {
    if (!obj) return;
    LabelText& l = obj->label;
    const GeomPoint target = {double(corner.x), double(corner.y)};
    GeomPoint p{};
    bool have = false;
    if (isAngleMark(obj)) {
        GeomPoint inner, outer;
        LabelAngleMarkEnds(obj, &inner, &outer);
        const double dx = outer.x - inner.x, dy = outer.y - inner.y;
        // A track of no length has no direction to project on; such a mark uses the bounds centre
        // below and keeps its parameter.
        if ((dx != 0 || dy != 0) && finite(inner) && finite(outer)) {
            l.anchorParameter = GeomProjectOnDirection(target, &p, inner, 0, 0, dx, dy);
            have = finite(p);
        }
    } else if (const CurveClassRow* row = CurveRowOf(obj); row && row->nearestPoint) {
        double t = NAN;
        row->nearestPoint(obj, target, &p, &t, nullptr);
        have = finite(p);
        if (have && std::isfinite(t)) l.anchorParameter = t;
    }
    const Point16 anchor = have ? screenPoint(p) : boundsCentre(obj);
    l.offsetX = clamp16(corner.x - anchor.x);
    l.offsetY = clamp16(corner.y - anchor.y);
    LabelClampOffset(obj);
    // The old position is saved so that a move which ends in the same place, such as one held by
    // the clamp, does not mark the document as modified.
    const int16_t oldX = l.positionX, oldY = l.positionY;
    setPosition(obj, anchor);
    if (l.positionX != oldX || l.positionY != oldY) markMoved();
}

// --- Drawing, rectangle, painting
// -----------------------------------------------------------------------

void LabelDraw(GObj* obj, DrawPort* port, int x, int y, int relayout, float opacity) {
    // With a null port this only measures and stores the label's size; with a port it draws and
    // leaves the stored size alone. The tree is built on first use in either case.
    if (!obj) return;
    LabelText& l = obj->label;
    if (!l.tree) LabelBuildTree(obj);
    MfsNode* tree = l.tree;
    if (!tree) {
        // A tree that could not be built draws as nothing until a later rebuild.
        if (!port) l.width = l.height = 0;
        return;
    }
    MfsRenderContext rc{};
    rc.port = port;
    DrawPort* view = nullptr;
    // Measuring borrows the current view's drawing context when there is one, since the layout is
    // given a port through rc.
    if (!port && UiCurrentViewDrawCtx(&view)) rc.port = view;
    rc.style = l.style;
    rc.opacity = opacity;
    // Measuring marks the tree dirty too, so its size does not come from a layout made earlier for
    // another scale.
    if (relayout || !port) MfsMarkTreeDirty(tree);
    if (!port) {
        MfsLayout(&rc, tree);
        l.width = clamp16(tree->width + tree->overhang);
        l.height = clamp16(tree->top + tree->descent);
        return;
    }
    if (tree->dirty) MfsLayout(&rc, tree);
    rc.x = clamp16(x);
    // The caller passes the top of the label, while text is drawn from its baseline. tree->top
    // must be read after the layout above, which may change it.
    rc.baseline = clamp16(y + tree->top);
    MfsDraw(&rc, tree, nullptr);
}

void LabelDrawInStyle(GObj* obj, DrawPort* port, int x, int y, float opacity,
                      const MfsStyle& style) {
    // Draws the tree as last laid out, with another style: it neither builds nor lays out, so a
    // label without a tree draws nothing.
    MfsNode* tree = obj ? obj->label.tree : nullptr;
    if (!tree || !port) return;
    MfsRenderContext rc{};
    rc.port = port;
    rc.style = style;
    rc.opacity = opacity;
    rc.x = clamp16(x);
    rc.baseline = clamp16(y + tree->top);
    MfsDraw(&rc, tree, nullptr);
}

int LabelGetRectBody(GObj* obj, Rect16* rect) {
    if (!obj || !obj->label.shown) return 0;
    LabelText& l = obj->label;
    // A negative width means the size is out of date, so it is measured before the stored
    // rectangle is read.
    if (l.width < 0) LabelRelayout(obj);
    return GObjLabelStoredRect(obj, rect);
}

void LabelInvalidateBody(GObj* obj) {
    if (!obj || !obj->label.shown || !GObjIsShownAndDefined(obj)) return;
    Rect16 r;
    if (LabelGetRectBody(obj, &r)) SketchUnionUpdateRect(&r);
}

int LabelHitTest(GObj* obj, Point16 point) {
    Rect16 r;
    if (!LabelGetRectBody(obj, &r)) return 0;
    // All four edges belong to the label, so a point exactly on the right or bottom edge is a hit.
    return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
}

void LabelPaintPrepareBody(GObj* obj, DrawPort* port) {
    if (!obj || !obj->label.shown) return;
    LabelText& l = obj->label;
    if (l.width < 0) LabelRelayout(obj);
    // A zoomed label is laid out again at each drawing; only screen drawing is prepared.
    if (PrintScale.factor != 1.0 || !port) return;
    if (!l.tree) LabelBuildTree(obj);
    // A tree that is not dirty keeps its layout, which the drawing that follows can use directly.
    if (!l.tree || !l.tree->dirty) return;
    MfsRenderContext rc{};
    rc.port = port;
    rc.style = l.style;
    rc.opacity = RenderObjectOpacity(obj->genus, obj->flags);
    MfsLayout(&rc, l.tree);
}

void LabelPaintBody(GObj* obj, DrawPort* port) {
    if (!obj || !obj->label.shown) return;
    LabelText& l = obj->label;
    if (l.width < 0) LabelRelayout(obj);
    // Adding the bounds corner undoes the subtraction made in setPosition.
    int x = obj->bounds.left + l.positionX;
    int y = obj->bounds.top + l.positionY;
    const bool zoomed = PrintScale.factor != 1.0;
    if (zoomed) {
        // The origin is added before the factor is applied, so the label's place scales with it.
        x = ViewScaleValue(double(PrintScale.origin.x) + x, PrintScale.factor);
        y = ViewScaleValue(double(PrintScale.origin.y) + y, PrintScale.factor);
    }
    // A zoomed drawing forces a new layout, because the one in the tree may have been made for the
    // screen.
    LabelDraw(obj, port, x, y, zoomed ? 1 : 0, RenderObjectOpacity(obj->genus, obj->flags));
    // The tree now holds the zoomed layout; the next screen drawing lays it out again.
    if (zoomed && l.tree) MfsMarkTreeDirty(l.tree);
}

// --- Dragging ----------------------------------------------------------------------------------

GObj* LabelDragObject() {
    // The handle is checked on each use, so an object freed during the drag gives null and the
    // callers do nothing with it.
    return drag.ref && ObjRefIsLive(drag.ref) ? ObjRefDeref(drag.ref) : nullptr;
}

int LabelDragBeginBody(GObj* obj, Point16 point) {
    Rect16 r;
    if (!obj || !LabelGetRectBody(obj, &r)) return 0;
    // The grab offset is measured from the point LabelMoveTo expects: the corner, or the centre
    // for an angle mark. Grabbing at x 110 a label whose left is 100 stores 10; moving to 130 then
    // asks for a corner at 120, so the label does not jump under the pointer.
    Point16 grab = {r.left, r.top};
    if (isAngleMark(obj)) {
        grab.x = clamp16(grab.x + sizeOrZero(obj->label.width) / 2);
        grab.y = clamp16(grab.y + sizeOrZero(obj->label.height) / 2);
    }
    drag.ref = ObjRefOf(obj);
    drag.grabOffset = {clamp16(point.x - grab.x), clamp16(point.y - grab.y)};
    obj->flags |= kGObjFlagLabelDragged;
    SketchInvalidateObject(obj);
    return 1;
}

void LabelDragMoveBody(Point16 point) {
    GObj* obj = LabelDragObject();
    if (!obj) return;
    // Invalidated once before and once after the move, so that both the place it leaves and the
    // place it reaches are redrawn.
    LabelInvalidateBody(obj);
    LabelMoveTo(obj, {clamp16(point.x - drag.grabOffset.x), clamp16(point.y - drag.grabOffset.y)});
    LabelInvalidateBody(obj);
}

void LabelDragEndBody(Point16 point, int real) {
    GObj* obj = LabelDragObject();
    if (obj) {
        // A zero real skips the last move but does not restore the starting place; the label stays
        // where the previous move put it.
        if (real) LabelDragMoveBody(point);
        obj->flags &= uint8_t(~kGObjFlagLabelDragged);
        SketchInvalidateObject(obj);
    }
    // Cleared even when the object has gone, so that no stale handle remains for the next drag.
    drag = {};
}
