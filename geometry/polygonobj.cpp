// Polygons (object class 4): their construction, class methods and curve operations.
#include "geometry/polygonobj.h"

#include <cmath>
#include <cstring>

#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/walkstack.h"
#include "text/textsvc.h"

namespace {

// Keeps polygons in three parallel arrays: exact vertices, their rounded screen copies and edge
// lengths. Whatever changes the vertices calls PolygonObjUpdateScreenVertices afterwards, which
// rebuilds the screen copies and bounds, judges whether the polygon is still defined and marks the
// lengths stale. Curve operations that need lengths refresh them first through
// PolygonObjUpdateLengths. They treat the boundary as a curve whose parameter runs from 0 to 1 by
// share of the perimeter, while a point on the polygon stores an edge number and a fraction of
// that edge.
constexpr int kPolygonRow = 8;  // polygon through its vertices
constexpr int kAutomaticLabel = 2;

PolygonObject* polyOf(GObj* obj) {
    return reinterpret_cast<PolygonObject*>(obj);
}

// A stamp the change counter cannot reach before 2^31 further recomputes.
void markStale(PolygonObject* p) {
    // PolygonObjUpdateLengths trusts the cache only when stamp and counter are equal; a stamp half
    // the 32-bit range away forces the next call to measure again.
    p->lengthStamp = p->obj.recomputeCount + 0x80000000u;
}

// The number of parents that differ from their successor, cyclically.
int distinctCount(GObj* polygon) {
    int n = 0;
    const uint32_t* items = ArenaCountAndPointer(polygon->parents, &n);
    int distinct = 0;
    // Repeated neighbours count once: parents A, B, B, C give 3, because only the pair B, B
    // matches. The modulo compares the last parent with the first, and a single parent, being its
    // own successor, gives 0.
    for (int i = 0; i < n; i++)
        if (items[i] != items[(i + 1) % n]) distinct++;
    return distinct;
}

int isPolygonRow(GObj* obj) {
    return obj->constraint == kPolygonRow && obj->objClass == 4;
}

int isImage(GObj* obj) {
    return obj->constraint > 0 && obj->constraint < kConstraintCount &&
           ConstraintTable[obj->constraint].xformVariant != kXformVariantNone;
}

// Sets the genus; an automatic label is rebuilt when it changes.
void setGenus(GObj* obj, int genus) {
    // Returning early on an unchanged genus also avoids a needless label rebuild.
    if (obj->genus == genus) return;
    obj->genus = genus;
    if (obj->label.level == kAutomaticLabel) LabelBuild(obj, 1, nullptr, 1, 0);
}

// The edge carrying the point at t: the first edge of non-zero length whose cumulative fraction
// reaches t, never past the last such edge. -1 when no edge has a length. *start gets the
// fraction at the edge's start. The cache must be fresh.
int edgeAt(const PolygonObject* p, double t, double* start) {
    const int n = p->count;
    const PolygonEdgeLength* e = p->lengths;
    // Binary search for the first cumulative fraction >= t; the fractions never decrease.
    int lo = 0, hi = n - 1;
    // No test is made at the final position, so the search relies on t being at most 1 and on the
    // last cumulative fraction being 1.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (e[mid].cumulative >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    // Edges between coinciding vertices have no length and cannot carry a point. For lengths 0, 2,
    // 2 the fractions are 0, 0.5 and 1; t = 0 finds edge 0, and the scan below moves on to edge 1.
    // Knowing the last usable edge bounds that scan.
    int last = n - 1;
    while (last >= 0 && !(e[last].length > 0)) last--;
    if (last < 0) return -1;
    int i = lo;
    while (i < last && !(e[i].length > 0)) i++;
    if (i > last) i = last;
    *start = i == 0 ? 0 : e[i - 1].cumulative;
    return i;
}

double clampParam(double t) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(t > 0)) return 0;
    return t > 1 ? 1 : t;
}

GeomPoint vertexAfter(const PolygonObject* p, int i) {
    // The last vertex is followed by vertex 0, which closes the boundary.
    return p->vertices[i + 1 < p->count ? i + 1 : 0];
}

void setBlock(CurveParamBlock* block, double fraction, int edge) {
    *block = {};
    // Items 0 and 1 hold the fraction as a double, and item 2 holds the edge in its low 16 bits.
    // That is wide enough because PolygonObjInitData caps the count at 0xffff.
    CurveBlockSetDouble(block, 0, fraction);
    block->items[2] = uint32_t(uint16_t(edge));
}

}  // namespace

int PolygonGenusForCount(int count) {
    // Counts 3 to 6 map to consecutive genus numbers, 47 to 50; other counts share the general
    // one.
    return count >= 3 && count <= 6 ? count + 44 : kGenusPolygon;
}

// --- Construction and screen data ---

void PolygonObjUpdateScreenVertices(GObj* obj) {
    PolygonObject* p = polyOf(obj);
    markStale(p);
    const int n = p->count;
    // Stays 0 when all vertices coincide with the first, and also when there are none. Such a
    // polygon has no extent and becomes undefined.
    int differs = 0;
    for (int i = 0; i < n; i++) {
        const GeomPoint v = p->vertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
            // This function can clear the defined flag but does not set it, so callers must set
            // the flag beforehand. On either early return the screen vertices and bounds keep
            // their old contents.
            obj->defined = 0;
            return;
        }
        if (!GeomPointsEqual(v, p->vertices[0])) differs = 1;
    }
    if (!differs) {
        obj->defined = 0;
        return;
    }
    // The rectangle starts inside out, so the first vertex pulls in every side. The checks above
    // ensure there is at least one.
    Rect16 b = {kNumScreenLimit, kNumScreenLimit, -kNumScreenLimit, -kNumScreenLimit};
    for (int i = 0; i < n; i++) {
        const Point16 s = {NumScreenRound(p->vertices[i].x), NumScreenRound(p->vertices[i].y)};
        p->screenVertices[i] = s;
        if (s.x < b.left) b.left = s.x;
        if (s.x > b.right) b.right = s.x;
        if (s.y < b.top) b.top = s.y;
        if (s.y > b.bottom) b.bottom = s.y;
    }
    obj->bounds = b;
}

void PolygonObjCompute(GObj* obj, const ObjRef* parents) {
    PolygonObject* p = polyOf(obj);
    // The arrays were sized when the data was set up, so a parent list that is now longer must not
    // write past them.
    const int n = ArenaCountOf(obj->parents) < p->count ? ArenaCountOf(obj->parents) : p->count;
    for (int i = 0; i < n; i++) p->vertices[i] = PointObjPosition(ObjRefDeref(parents[i]));
    PolygonObjUpdateScreenVertices(obj);
}

void PolygonObjMarkLengthsStale(GObj* obj) {
    markStale(polyOf(obj));
}

void PolygonObjUpdateLengths(GObj* obj) {
    PolygonObject* p = polyOf(obj);
    // Equal stamps mean the vertices were not reported changed since the last measuring, which
    // makes repeated calls from the curve operations cheap.
    if (p->lengthStamp == obj->recomputeCount) return;
    p->lengthStamp = obj->recomputeCount;
    const int n = p->count;
    double perimeter = 0;
    for (int i = 0; i < n; i++) {
        const GeomPoint a = p->vertices[i], b = vertexAfter(p, i);
        p->lengths[i].length = std::hypot(b.x - a.x, b.y - a.y);
        perimeter += p->lengths[i].length;
    }
    p->perimeter = perimeter;
    const int usable = perimeter > 0 && std::isfinite(perimeter);
    double sum = 0;
    for (int i = 0; i < n; i++) {
        sum += p->lengths[i].length;
        // Sides 3, 4 and 5 give a perimeter of 12 and fractions 0.25, 0.583 and 1. A zero or
        // overflowing perimeter would divide badly, so all fractions are then 1.
        p->lengths[i].cumulative = usable ? sum / perimeter : 1;
    }
    // The closing fraction must be exactly 1 for edgeAt to find an edge for any clamped parameter.
    if (n > 0) p->lengths[n - 1].cumulative = 1;
}

// --- Class methods ---

void PolygonObjDrawScaled(DrawPort* port, GObj* obj) {
    PolygonObject* p = polyOf(obj);
    const ObjDrawFn draw = GObjClassRows[obj->objClass].draw;
    if (!obj->defined || !draw || p->count == 0) return;
    auto* scaled = static_cast<GeomPoint*>(KernelAlloc(sizeof(GeomPoint) * p->count, 0));
    if (!scaled) return;
    const double f = PrintScale.factor;
    for (int i = 0; i < p->count; i++)
        scaled[i] = {(p->vertices[i].x + PrintScale.origin.x) * f,
                     (p->vertices[i].y + PrintScale.origin.y) * f};
    // The scaled copy stands in for the vertices while drawing, so they come back untouched.
    GeomPoint* own = p->vertices;
    // Each rebuild of the screen vertices also rewrites the bounds and marks the lengths stale, so
    // both values are saved here and put back after the second rebuild.
    const Rect16 bounds = obj->bounds;
    const uint32_t stamp = p->lengthStamp;
    p->vertices = scaled;
    PolygonObjUpdateScreenVertices(obj);
    if (obj->defined) draw(port, obj);
    // The polygon was defined on entry, but scaled vertices that are not finite or that coincide
    // may have cleared the flag. It is set again before the rebuild from the polygon's own
    // vertices.
    obj->defined = 1;
    p->vertices = own;
    KernelFree(scaled);
    PolygonObjUpdateScreenVertices(obj);
    obj->bounds = bounds;
    p->lengthStamp = stamp;
}

int PolygonObjHitTest(Point16 pt, GObj* obj) {
    const PolygonObject* p = polyOf(obj);
    // Tests the rounded screen vertices, so the answer matches the last
    // PolygonObjUpdateScreenVertices call rather than the exact positions.
    return GeomPointInPolygon16(pt, p->screenVertices, p->count);
}

int PolygonObjNearEdges(Point16 pt, GObj* obj) {
    const PolygonObject* p = polyOf(obj);
    const int n = p->count;
    for (int i = 0; i < n; i++)
        if (GeomPointNearSegment16(pt, p->screenVertices[i],
                                   p->screenVertices[i + 1 < n ? i + 1 : 0], 1))
            return 1;
    return 0;
}

// Only edges are tested: a rectangle lying wholly inside the polygon, touching no edge, is not a
// hit.
int PolygonObjHitRect(const Rect16* r, GObj* obj) {
    const PolygonObject* p = polyOf(obj);
    const int n = p->count;
    for (int i = 0; i < n; i++)
        if (Rect16HitsSegment(r, p->screenVertices[i], p->screenVertices[i + 1 < n ? i + 1 : 0]))
            return 1;
    return 0;
}

int PolygonObjInitData(GObj* obj, void* data) {
    (void)data;
    if (!obj) return 1;
    PolygonObject* p = polyOf(obj);
    int n = ArenaCountOf(obj->parents);
    // A polygon through its vertices has one vertex per parent. Any other construction takes the
    // vertex count of its first parent, and gets 0 if that parent is not a polygon.
    if (obj->constraint != kPolygonRow && obj->constraint != 0) {
        GObj* first = GObjListAt(obj->parents, 0);
        n = first && first->objClass == 4 ? polyOf(first)->count : 0;
    }
    // The count is stored in 16 bits; without the cap it would wrap and disagree with the array
    // sizes.
    if (n > 0xffff) n = 0xffff;
    const size_t count = size_t(n);
    // Each allocation is tried only if the one before succeeded, so testing lengths alone detects
    // a failure of any of the three.
    p->vertices = static_cast<GeomPoint*>(KernelAlloc(sizeof(GeomPoint) * count, kAllocZero));
    p->screenVertices =
        p->vertices ? static_cast<Point16*>(KernelAlloc(sizeof(Point16) * count, kAllocZero))
                    : nullptr;
    p->lengths = p->screenVertices ? static_cast<PolygonEdgeLength*>(
                                         KernelAlloc(sizeof(PolygonEdgeLength) * count, kAllocZero))
                                   : nullptr;
    if (!p->lengths) {
        KernelFree(p->vertices);
        KernelFree(p->screenVertices);
        p->vertices = nullptr;
        p->screenVertices = nullptr;
        // A zero count keeps the loops over vertices away from the missing arrays.
        p->count = 0;
        return 0;
    }
    p->count = uint16_t(n);
    p->perimeter = 0;
    markStale(p);
    // This must follow the assignment of count, which decides the genus when no polygon parent
    // supplies one.
    PolygonObjGenusFromParents(obj);
    if (KernelPrefs.framePolygonInteriors && CurrentSketch &&
        CurrentSketch->loadMode == kLoadInteractive)
        obj->styleFlags |= 1;
    return 1;
}

// Pointers and count are cleared together, so a loop over the vertices finds nothing and a
// repeated call does not release the arrays twice.
void PolygonObjFreeData(GObj* obj) {
    PolygonObject* p = polyOf(obj);
    KernelFree(p->vertices);
    KernelFree(p->screenVertices);
    KernelFree(p->lengths);
    p->vertices = nullptr;
    p->screenVertices = nullptr;
    p->lengths = nullptr;
    p->count = 0;
}

int PolygonObjPickleState(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    // Stored records keep a 32-bit count, memory images a 16-bit one padded to 8 bytes.
    const int wide = PickleRecordSide(ctx) != nullptr;
    // A triangle's record therefore takes 4 + 48 = 52 bytes when stored and 8 + 48 = 56 in a
    // memory image.
    const size_t header = wide ? 4 : 8;
    GObj* obj = src.kind == kPickleSideObject   ? src.obj
                : dst.kind == kPickleSideObject ? dst.obj
                                                : nullptr;
    if (ctx->pass == kPicklePassMeasure) {
        // The size depends on the vertex count, so measuring needs an actual polygon on one side.
        if (!obj) return 101;
        dst.size = int32_t(header + 16 * size_t(polyOf(obj)->count));
        return 0;
    }
    if (ctx->pass == kPicklePassExchange) {
        uint8_t* bytes = dst.kind == kPickleSideObject ? src.cursor : dst.cursor;
        if (!obj || !bytes) return 101;
        PolygonObject* p = polyOf(obj);
        // The record must be one of this polygon: its count, and all its vertices when the
        // record's side states a size.
        const PickleSide& side = dst.kind == kPickleSideObject ? src : dst;
        // The count is checked before anything is swapped: a record of another polygon is refused
        // with both sides unchanged. A negative size means that none was stated, and the length
        // check is then skipped.
        const size_t count = size_t(LoadLe(bytes, wide ? 4 : 2));
        if (count != p->count || (side.size >= 0 && size_t(side.size) < header + 16 * count))
            return 39;
        for (int i = 0; i < p->count; i++) {
            uint8_t* at = bytes + header + 16 * size_t(i);
            // Both coordinates are read out before the polygon's own are written over them. The
            // swap makes a second exchange with the same record restore the first state.
            const GeomPoint v = {LoadLeF64(at), LoadLeF64(at + 8)};
            StoreLeF64(at, p->vertices[i].x);
            StoreLeF64(at + 8, p->vertices[i].y);
            p->vertices[i] = v;
        }
        PolygonObjUpdateScreenVertices(obj);
        return 0;
    }
    int result = 0;
    size_t count;
    const uint8_t* in = nullptr;
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return 101;
        count = polyOf(src.obj)->count;
    } else {
        // The declared size must hold the count and then all the vertices it names.
        if (!src.cursor || src.size < 0 || size_t(src.size) < header) return 39;
        in = src.cursor;
        count = size_t(LoadLe(in, wide ? 4 : 2));
        const size_t need = header + 16 * count;  // 64-bit: no overflow for any 32-bit count
        if (size_t(src.size) < need) return 39;
        // Surplus bytes do not stop the copy: the vertices are still transferred and the 4 is only
        // reported at the end.
        if (size_t(src.size) > need) result = 4;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return 101;
        PolygonObject* p = polyOf(dst.obj);
        // The destination's arrays were sized when it was set up and are not resized here, so only
        // a record with the same number of vertices fits.
        if (count != p->count) return 39;
        for (size_t i = 0; i < count; i++) {
            if (in) {
                const uint8_t* at = in + header + 16 * i;
                p->vertices[i] = {LoadLeF64(at), LoadLeF64(at + 8)};
            } else {
                p->vertices[i] = polyOf(src.obj)->vertices[i];
            }
        }
        // Loading replaced the vertices, so the screen copies, bounds and cached lengths are out
        // of date. Coordinates that are not finite undefine the polygon here.
        PolygonObjUpdateScreenVertices(dst.obj);
    } else {
        if (!dst.cursor) return 101;
        if (in) {
            // The record is passed on as raw bytes without its surplus, and memmove allows the two
            // buffers to overlap.
            std::memmove(dst.cursor, in, header + 16 * count);
        } else {
            const PolygonObject* p = polyOf(src.obj);
            // Clears the padding behind a 16-bit count, so equal polygons give identical images.
            std::memset(dst.cursor, 0, header);
            StoreLe(dst.cursor, count, wide ? 4 : 2);
            for (size_t i = 0; i < count; i++) {
                StoreLeF64(dst.cursor + header + 16 * i, p->vertices[i].x);
                StoreLeF64(dst.cursor + header + 16 * i + 8, p->vertices[i].y);
            }
        }
    }
    if (ctx->advance) {
        // The source moves by its declared size, surplus included, while the destination moves by
        // the bytes written. This keeps both cursors at the start of whatever follows.
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += header + 16 * count;
    }
    return result;
}

void PolygonObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    const PolygonObject* s = polyOf(source);
    PolygonObject* t = polyOf(target);
    const int n = s->count < t->count ? s->count : t->count;
    if (n > 0) map(s->vertices, t->vertices, n, params);
    // The flag has to be copied before the rebuild, which may clear it for mapped vertices that
    // are not finite.
    target->defined = source->defined;
    PolygonObjUpdateScreenVertices(target);
}

// --- Genus ---

void PolygonObjGenusFromParents(GObj* obj) {
    GObj* start = obj;
    if (isImage(obj)) {
        GObj* pre = GObjListAt(obj->parents, 0);
        // A pre-image that is itself an image got its genus from the same walk up the chain
        // (and PolygonObjUpdateGenus keeps it current), so its genus is the answer: building a
        // chain of n images costs n steps, not n^2 / 2.
        if (pre && pre->objClass == 4 && isImage(pre)) {
            setGenus(obj, pre->genus);
            return;
        }
        start = pre;
    }
    // For a polygon built from vertices, repeated neighbouring parents are ignored: a four-parent
    // polygon A, B, B, C has genus 47, and so has its image. Otherwise the object's own vertex
    // count decides.
    const int count = start && isPolygonRow(start) ? distinctCount(start) : polyOf(obj)->count;
    setGenus(obj, PolygonGenusForCount(count));
}

void PolygonObjUpdateGenus(GObj* obj, int count) {
    // Pushes a changed vertex count down to dependent polygons. The object's own genus is not set
    // here, so its direct images take the genus worked out from count rather than the one stored
    // in it.
    const int rootGenus = PolygonGenusForCount(count);
    WalkStack stack;
    if (!stack.Push(obj, 0)) return;
    while (!stack.Empty()) {
        WalkFrame& top = stack.Top();
        GObj* parent = top.obj;
        // Each frame remembers which child comes next. The walk is depth first on an explicit
        // stack, so long image chains do not use up the call stack.
        if (top.next >= ArenaCountOf(parent->children)) {
            stack.Pop();
            continue;
        }
        GObj* child = GObjListAt(parent->children, top.next++);
        if (!child || child->objClass != 4) continue;
        const int genus = isPolygonRow(child) ? PolygonGenusForCount(distinctCount(child))
                          : parent == obj     ? rootGenus
                                              : parent->genus;
        // The genus is set before the child is pushed, because the child's own images read it from
        // their parent.
        setGenus(child, genus);
        if (!stack.Push(child, 0)) return;
    }
}

// --- Curve operations ---

void PolygonPointAt(GObj* path, double t, GeomPoint* out, GeomPoint* tangent) {
    PolygonObject* p = polyOf(path);
    if (p->count == 0) {
        *out = {0, 0};
        if (tangent) *tangent = {0, 0};
        return;
    }
    PolygonObjUpdateLengths(path);
    t = clampParam(t);
    double b = 0;
    const int i = edgeAt(p, t, &b);
    // No edge has a length, so every parameter means the first vertex and there is no direction.
    if (i < 0) {
        *out = p->vertices[0];
        if (tangent) *tangent = {0, 0};
        return;
    }
    const double c = p->lengths[i].cumulative;
    const GeomPoint a = p->vertices[i], e = vertexAfter(p, i);
    // Turns the share of the perimeter into a share of the edge. On a square of side 10, t = 0.375
    // falls on edge 1 between 0.25 and 0.5, so s is 0.5, the middle of that edge. The clamps
    // absorb rounding.
    double s = (t - b) / (c - b);
    if (s < 0) s = 0;
    if (s > 1) s = 1;
    *out = {a.x + s * (e.x - a.x), a.y + s * (e.y - a.y)};
    // This is the derivative by t, not a unit vector: on that square an edge of 10 over 0.25 of
    // the range gives length 40, the perimeter.
    if (tangent) *tangent = {(e.x - a.x) / (c - b), (e.y - a.y) / (c - b)};
}

void PolygonCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined) {
    PolygonPointAt(path, t, out, nullptr);
    if (defined) *defined = 1;
}

void PolygonCurvePointAtStored(GObj* path, GObj* point) {
    const PolygonObject* p = polyOf(path);
    // A polygon block needs three items, two for the fraction and one for the edge; a shorter list
    // cannot name a place.
    if (ArenaCountOf(point->values) < 3) {
        point->defined = 0;
        return;
    }
    CurveParamBlock block = {};
    const uint32_t* items = ArenaItems(point->values);
    for (int i = 0; i < 3; i++) block.items[i] = items[i];
    const double f = CurveBlockDouble(&block, 0);
    const int e = int(block.items[2] & 0xffff);
    // A damaged document may name an edge the polygon does not have.
    if (e >= p->count) {
        point->defined = 0;
        return;
    }
    // The stored fraction belongs to the edge, not the perimeter, so reshaping other edges does
    // not shift the point along its own. Bounds are left to PointObjComputeOnObject, which places
    // the point afterwards.
    const GeomPoint a = p->vertices[e], b = vertexAfter(p, e);
    PointObject* pt = reinterpret_cast<PointObject*>(point);
    pt->x = a.x + f * (b.x - a.x);
    pt->y = a.y + f * (b.y - a.y);
}

void PolygonCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect,
                             CurveParamBlock* block, double* param, GeomPoint* out) {
    const PolygonObject* p = polyOf(path);
    double t = GeomNextRandom() / kNumRandomScale;
    // An undefined polygon still answers: the first vertex stands in for the position, and a
    // random edge and fraction are stored for later use.
    if (!path->defined) {
        *out = p->count ? p->vertices[0] : GeomPoint{0, 0};
        if (param) *param = t;
        if (block) {
            const int u2 = GeomNextRandom();
            int edge = int(std::floor(u2 / kNumRandomScale * p->count));
            // u2 = 32767 would name the edge one past the last.
            if (edge >= p->count) edge = p->count > 0 ? p->count - 1 : 0;
            setBlock(block, t, edge);
        }
        return;
    }
    GeomPoint at;
    PolygonPointAt(path, t, &at, nullptr);
    if (preferVisible && rect && Rect16Overlap(rect, &path->bounds)) {
        // Up to nine redraws look for a point inside the rectangle. If none succeeds, the last
        // draw is accepted, so the search ends even when hardly any of the boundary is visible.
        for (int draw = 1; draw < 10; draw++) {
            if (Rect16ContainsPoint(rect, {NumScreenRound(at.x), NumScreenRound(at.y)})) break;
            t = GeomNextRandom() / kNumRandomScale;
            PolygonPointAt(path, t, &at, nullptr);
        }
    }
    CurveParamBlock own;
    // The drawn parameter is a share of the perimeter, whereas a block needs edge and fraction;
    // searching from the drawn position supplies them.
    PolygonCurveNearestPoint(path, at, out, nullptr, &own);
    if (block) *block = own;
    if (param) *param = t;
}

void PolygonCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                              CurveParamBlock* block) {
    PolygonObject* p = polyOf(path);
    PolygonObjUpdateLengths(path);
    int best = -1;
    double bestD2 = 0, bestFraction = 0;
    GeomPoint bestPoint = p->count ? p->vertices[0] : GeomPoint{0, 0};
    for (int i = 0; i < p->count; i++) {
        // An edge without length gives no direction to project on.
        if (!(p->lengths[i].length > 0)) continue;
        const GeomPoint a = p->vertices[i], b = vertexAfter(p, i);
        GeomPoint foot;
        const double s = GeomProjectOnDirection(q, &foot, a, 1, 1, b.x - a.x, b.y - a.y);
        const double d2 = (foot.x - q.x) * (foot.x - q.x) + (foot.y - q.y) * (foot.y - q.y);
        // The strict comparison keeps the earlier edge on a tie, as may happen at a vertex shared
        // by two edges.
        if (best < 0 || d2 < bestD2) {
            best = i;
            bestD2 = d2;
            bestFraction = s;
            bestPoint = foot;
        }
    }
    *out = bestPoint;
    if (best < 0) {
        if (param) *param = 0;
        if (block) setBlock(block, 0.333, 0);
        return;
    }
    const double b = best == 0 ? 0 : p->lengths[best - 1].cumulative;
    const double c = p->lengths[best].cumulative;
    // Converts edge and fraction back to a share of the perimeter: halfway along edge 1 of a
    // square gives 0.25 + 0.5 * 0.25 = 0.375.
    if (param) *param = b + bestFraction * (c - b);
    if (block) setBlock(block, bestFraction, best);
}

void PolygonCurveRange(GObj*, const Rect16*, double range[2]) {
    range[0] = 0;
    range[1] = 1;
}

void PolygonCurveSample(GObj* path, const double*, int n, CurveSampleFn fn, void* user) {
    PolygonObject* p = polyOf(path);
    if (n <= 0 || p->count == 0) return;
    PolygonObjUpdateLengths(path);
    const int k = p->count - 1;
    auto vertexFraction = [&](int j) { return j == 0 ? 0.0 : p->lengths[j - 1].cumulative; };
    // With too few samples to reach every vertex and add more, only the first n vertices are
    // reported.
    if (n <= k) {
        for (int j = 0; j < n; j++) fn(user, vertexFraction(j), p->vertices[j], 1);
        return;
    }
    // The k vertices after the first each use up one sample, and the step is set from what
    // remains. For a square and n = 8, k is 3 and the step 0.2, which gives 0, 0.2, 0.25, 0.45,
    // 0.5, 0.7, 0.75 and 0.95.
    const double step = 1.0 / (n - k);
    double t = 0;
    int atVertex = 0;  // the vertex the current sample sits on, or -1
    int next = 1;      // the next vertex still to be sampled
    for (int s = 0; s < n; s++) {
        GeomPoint pt;
        if (atVertex >= 0)
            pt = p->vertices[atVertex];
        else
            PolygonPointAt(path, t, &pt, nullptr);
        fn(user, t, pt, 1);
        t += step;
        if (t > 1) t = 1;
        atVertex = -1;
        const int samplesLeft = n - 1 - s;
        // A step that reaches or passes a vertex is pulled back to it, so corners are not cut. The
        // second condition jumps ahead when the samples left are only just enough for the
        // remaining vertices.
        if (next <= k && (t >= vertexFraction(next) || k - next + 1 >= samplesLeft)) {
            t = vertexFraction(next);
            atVertex = next++;
        }
    }
}

// The parameter block of a point on a polygon: 16 bytes of doubles behind the kind word, the
// genus translated.
int PolygonCurvePickleBlock(PickleContext* ctx) {
    return PickleKindData(16, ctx, 16, 1, PickleCopyDoubles);
}

void PolygonCurveIntervalLength(GObj* path, const double range[2], double* length) {
    // The range is in shares of the perimeter: 0.25 to 0.75 on a perimeter of 40 measures 20. A
    // reversed range gives a negative length.
    PolygonObjUpdateLengths(path);
    *length = (range[1] - range[0]) * polyOf(path)->perimeter;
}

void PolygonCurveBlockFromParam(GObj* path, double t, CurveParamBlock* block) {
    PolygonObject* p = polyOf(path);
    // Without a usable boundary a fixed block is stored and the lengths are not consulted.
    if (!path->defined || p->count == 0) {
        setBlock(block, 0.79, 1);
        return;
    }
    PolygonObjUpdateLengths(path);
    t = clampParam(t);
    double b = 0;
    const int i = edgeAt(p, t, &b);
    if (i < 0) {
        setBlock(block, 0.333, 0);
        return;
    }
    const double c = p->lengths[i].cumulative;
    // In this form t = c gives exactly 1. On a square, t = 0.3 gives 1 - 0.2 / 0.25 = 0.2 on edge
    // 1, and t = 0.5 is the end of edge 1, not the start of edge 2.
    double f = 1 - (c - t) / (c - b);
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    setBlock(block, f, i);
}

// --- Solver operations of class 4 ---

namespace {

// The point and tangent at the fractional part of t: the boundary wraps.
bool solverEvaluate(GObj* obj, double t, GeomPoint* point, GeomPoint* deriv) {
    if (!std::isfinite(t)) return false;
    // 1.25 becomes 0.25 and -0.25 becomes 0.75. A parameter of exactly 1 becomes 0, which is the
    // same point, vertex 0.
    PolygonPointAt(obj, t - std::floor(t), point, deriv);
    return true;
}

// Each edge from vertex i to vertex i + 1, the last closing to vertex 0.
void solverEnumeratePieces(IsectFillContext* ctx, IsectPieceFn piece, GObj* obj) {
    const PolygonObject* p = polyOf(obj);
    if (!p->vertices) return;
    // The edge index goes along with each piece, and solverMapPieceParameter takes such an index
    // to turn a position on the piece into a boundary parameter.
    for (int i = 0; i < p->count; i++) piece(ctx, p->vertices[i], vertexAfter(p, i), i);
}

// b + s (c - b), b and c the cumulative fractions at the edge's start and end.
double solverMapPieceParameter(GObj* obj, int32_t edge, double s) {
    PolygonObjUpdateLengths(obj);
    const PolygonObject* p = polyOf(obj);
    // An edge the polygon does not have returns s unchanged instead of reading past the lengths.
    if (edge < 0 || edge >= p->count || !p->lengths) return s;
    const double b = edge == 0 ? 0 : p->lengths[edge - 1].cumulative;
    // Halfway along edge 2 of a square this gives 0.5 + 0.5 * 0.25 = 0.625.
    return b + s * (p->lengths[edge].cumulative - b);
}

constexpr IsectCurveOps kSolverOps = {
    .prepare = nullptr,
    .release = nullptr,
    .evaluate = solverEvaluate,
    .intersectSegment = nullptr,
    .enumeratePieces = solverEnumeratePieces,
    .mapPieceParameter = solverMapPieceParameter,
};

}  // namespace

const IsectCurveOps* PolygonCurveSolverOps(GObj*) {
    return &kSolverOps;
}
