// View classes: instance records, snapshots and the instance loop.
#include "geometry/viewclass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "calc/iter.h"
#include "docfile/prefs.h"
#include "draw/picmesh.h"
#include "draw/picture.h"
#include "draw/render.h"
#include "draw/viewdraw.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/nesting.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/pool.h"
#include "kernel/sketch.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

// --- Row 0: points ---

void pointSize(int, GObj*, int* first, int* size) {
    *first = 0;
    *size = int(sizeof(ViewPointRecord));
}

// The coordinates are stored even for an undefined point; link alone says whether they count.
void pointCopy(const ViewClassContext* ctx, GObj* obj, void* record) {
    auto* r = static_cast<ViewPointRecord*>(record);
    const auto* p = reinterpret_cast<const PointObject*>(obj);
    r->x = p->x;
    r->y = p->y;
    bool defined = obj->defined != 0;
    // Only mode 0 applies the limit. Both comparisons are strict, so a coordinate equal to the
    // limit, or one that is not a number, makes the record undefined there, while other modes keep
    // the point.
    if (ctx->mode == 0 && defined)
        defined = std::fabs(p->x) < kViewPointLimit && std::fabs(p->y) < kViewPointLimit;
    r->link = defined ? 1 : 0;
}

ViewClassCopier pointSnapshot(ViewClassContext*, GObj*) {
    return pointCopy;
}

int pointRestore(const ViewClassContext*, GObj* obj, const void* record) {
    const auto* r = static_cast<const ViewPointRecord*>(record);
    auto* p = reinterpret_cast<PointObject*>(obj);
    p->x = r->x;
    p->y = r->y;
    obj->defined = r->link != 0;
    // An undefined point keeps whatever bounds the object had, so callers must look at the
    // returned flag before using them.
    if (obj->defined) PointObjUpdateBounds(obj);
    return obj->defined;
}

// --- Row 1: straight objects ---

void straightSize(int, GObj*, int* first, int* size) {
    *first = 4;
    *size = int(sizeof(ViewStraightRecord));
}

// The p array is the line to draw and screenEnd the visible stretch. For a segment p holds its
// real end points; for the other shapes the ends taken from screenEnd are 16-bit screen positions,
// so their fractions are gone.
void straightCopy(const ViewClassContext*, GObj* obj, void* record) {
    auto* r = static_cast<ViewStraightRecord*>(record);
    const auto* s = reinterpret_cast<const StraightObject*>(obj);
    const int shape = StraightShapeGenus(obj);
    r->p[0] = s->line.x0;
    r->p[1] = s->line.y0;
    r->p[2] = s->line.x1;
    r->p[3] = s->line.y1;
    if (shape != kGenusSegment) {
        // Rays keep P0 and end at the visible end; lines are their visible part.
        if (shape != kGenusRay) {
            r->p[0] = s->screenEnd[0].x;
            r->p[1] = s->screenEnd[0].y;
        }
        r->p[2] = s->screenEnd[1].x;
        r->p[3] = s->screenEnd[1].y;
    }
    r->screenEnd[0] = s->screenEnd[0];
    r->screenEnd[1] = s->screenEnd[1];
    r->defined = obj->defined != 0;
}

ViewClassCopier straightSnapshot(ViewClassContext*, GObj*) {
    return straightCopy;
}

// The defining points of a ray or line are not in the record, so the object holds only its visible
// part until its own geometry is put back.
int straightRestore(const ViewClassContext*, GObj* obj, const void* record) {
    const auto* r = static_cast<const ViewStraightRecord*>(record);
    auto* s = reinterpret_cast<StraightObject*>(obj);
    StraightRecordSet({r->p[0], r->p[1]}, {r->p[2], r->p[3]}, &s->line);
    s->screenEnd[0] = r->screenEnd[0];
    s->screenEnd[1] = r->screenEnd[1];
    const Point16 a = r->screenEnd[0], b = r->screenEnd[1];
    // The ends may come in either order: (30, 5) and (10, 20) give left 10, top 5, right 30,
    // bottom 20.
    obj->bounds = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    obj->defined = r->defined;
    return obj->defined;
}

// --- Row 2: circles and circle interiors ---

void circleSize(int, GObj*, int* first, int* size) {
    *first = 8;
    *size = int(sizeof(ViewCircleRecord));
}

void circleCopy(const ViewClassContext*, GObj* obj, void* record) {
    auto* r = static_cast<ViewCircleRecord*>(record);
    const auto* c = reinterpret_cast<const CircleObject*>(obj);
    r->centre[0] = c->centre[0];
    r->centre[1] = c->centre[1];
    r->radius = c->radius;
    r->bounds = obj->bounds;
    r->defined = obj->defined != 0;
}

// Choosing the copier also notes in the context whether the object is an interior, because the
// record itself has no field for it.
ViewClassCopier circleSnapshot(ViewClassContext* ctx, GObj* obj) {
    ctx->interior = obj->objClass == kClassInterior;
    return circleCopy;
}

int circleRestore(const ViewClassContext*, GObj* obj, const void* record) {
    const auto* r = static_cast<const ViewCircleRecord*>(record);
    auto* c = reinterpret_cast<CircleObject*>(obj);
    c->centre[0] = r->centre[0];
    c->centre[1] = r->centre[1];
    c->radius = r->radius;
    obj->defined = r->defined;
    if (obj->defined) CircleObjUpdateScreen(obj);
    // Written after the screen update so that the recorded bounds are the ones that stand,
    // whatever the update did to them.
    obj->bounds = r->bounds;
    return obj->defined;
}

// --- Row 3: polygons ---

int polygonCount(GObj* obj) {
    // A null object counts as having no vertices, so polygonSize then gives the size of the head
    // alone.
    return obj ? reinterpret_cast<const PolygonObject*>(obj)->count : 0;
}

// The size depends on the polygon: a triangle needs the head and three Point16 after it. The
// vertex count is not stored in the record; polygonCopy, polygonRestore and hitRecord work it back
// out of the context's recordSize.
void polygonSize(int, GObj* obj, int* first, int* size) {
    *first = 2;
    *size = int(sizeof(ViewPolygonHead) + size_t(polygonCount(obj)) * sizeof(Point16));
}

void polygonCopy(const ViewClassContext* ctx, GObj* obj, void* record) {
    auto* head = static_cast<ViewPolygonHead*>(record);
    const auto* p = reinterpret_cast<const PolygonObject*>(obj);
    // The subtraction is unsigned, so recordSize must be at least the size of the head.
    const int room = int((size_t(ctx->recordSize) - sizeof(ViewPolygonHead)) / sizeof(Point16));
    const int n = std::min<int>(p->count, room);
    // A polygon that has outgrown its record is marked undefined, not cut short: with room for 4
    // and a count of 5, n is 4 and differs from the count. The vertices are then left unwritten.
    head->defined = obj->defined != 0 && p->vertices && n == p->count && n > 0;
    if (!head->defined) return;
    auto* v = reinterpret_cast<Point16*>(head + 1);
    for (int i = 0; i < n; i++)
        v[i] = {NumScreenRound(p->vertices[i].x), NumScreenRound(p->vertices[i].y)};
}

ViewClassCopier polygonSnapshot(ViewClassContext*, GObj*) {
    return polygonCopy;
}

int polygonRestore(const ViewClassContext* ctx, GObj* obj, const void* record) {
    const auto* head = static_cast<const ViewPolygonHead*>(record);
    auto* p = reinterpret_cast<PolygonObject*>(obj);
    const int room = int((size_t(ctx->recordSize) - sizeof(ViewPolygonHead)) / sizeof(Point16));
    // The room must equal the vertex count exactly, because the loop below reads one recorded
    // vertex for each vertex of the object. A polygon whose count has changed since the record was
    // sized is not drawn from it.
    obj->defined = head->defined && p->vertices && room == p->count && p->count > 0;
    if (!obj->defined) return 0;
    const auto* v = reinterpret_cast<const Point16*>(head + 1);
    // Seeded with the first vertex, not with zeros, so that the origin is not drawn into the box.
    Rect16 b = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (int i = 0; i < p->count; i++) {
        // This overwrites the polygon's own array in place with rounded screen positions. The
        // exact coordinates survive only in the copy that TracedSave took before the loop.
        p->vertices[i] = {double(v[i].x), double(v[i].y)};
        if (p->screenVertices) p->screenVertices[i] = v[i];
        b.left = std::min(b.left, v[i].x);
        b.top = std::min(b.top, v[i].y);
        b.right = std::max(b.right, v[i].x);
        b.bottom = std::max(b.bottom, v[i].y);
    }
    obj->bounds = b;
    return 1;
}

// --- Row 4: arcs (the arc hooks in this table's shapes) ---

void arcSize(int mode, GObj* obj, int* first, int* size) {
    // ArcRecordSize reports a size_t and the table's hook an int, so the value passes through a
    // local.
    size_t bytes = 0;
    ArcRecordSize(mode, obj, first, &bytes);
    *size = int(bytes);
}

void arcCopy(const ViewClassContext*, GObj* obj, void* record) {
    ArcWriteInstance(nullptr, obj, record);
}

ViewClassCopier arcSnapshot(ViewClassContext*, GObj* obj) {
    void* unused = nullptr;
    // Only whether ArcSnapshot succeeds matters here; the pointer it takes is a placeholder. On
    // failure there is no copier, and callers of this hook have to expect null.
    return ArcSnapshot(&unused, obj) ? arcCopy : nullptr;
}

int arcRestore(const ViewClassContext*, GObj* obj, const void* record) {
    return ArcDrawCallback(nullptr, obj, record);
}

// --- Row 8: texts ---

void textSize(int, GObj*, int* first, int* size) {
    *first = 4;
    *size = int(sizeof(ViewTextRecord));
}

// Gives a copy the layout of its source (the same shape of tree): positions, extents and dirty
// states, so that the copy draws as the source was laid out without measuring again.
void copyLayout(MfsNode* copy, const MfsNode* source) {
    // Siblings are walked in step and children by recursion. The walk ends at the shorter list, so
    // a null copy or a null source does nothing.
    for (; copy && source; copy = copy->next, source = source->next) {
        copy->dirty = source->dirty;
        copy->layoutChildCount = source->layoutChildCount;
        copy->x = source->x;
        copy->y = source->y;
        copy->width = source->width;
        copy->overhang = source->overhang;
        copy->ascent = source->ascent;
        copy->top = source->top;
        copy->descent = source->descent;
        copy->caretCount = source->caretCount;
        copyLayout(copy->firstChild, source->firstChild);
    }
}

// The record must start zeroed or hold a tree it owns, because any tree already in it is freed.
// ViewClassAllocSamples provides the zeroed start.
void textCopy(const ViewClassContext*, GObj* obj, void* record) {
    auto* r = static_cast<ViewTextRecord*>(record);
    // Objects of another class in this row have no tree to copy; their record carries only the
    // bounds and the defined flag.
    MfsNode* tree =
        obj->objClass == kClassText ? reinterpret_cast<TextObject*>(obj)->tree : nullptr;
    // The record owns its tree; a record written again gives up the previous one.
    if (r->tree) MfsFreeTree(r->tree);
    r->tree = tree ? MfsCopyTree(tree) : nullptr;
    copyLayout(r->tree, tree);  // a copied root has no siblings: the walk stops after it
    // A text without a tree can still be defined. One whose tree could not be copied is not, so a
    // failed copy is left undrawn instead of being drawn empty.
    r->defined = obj->defined != 0 && (r->tree || !tree);
    r->bounds = obj->bounds;
}

ViewClassCopier textSnapshot(ViewClassContext*, GObj*) {
    return textCopy;
}

// Lends the record's tree to the object; only the instance loop calls it, and it gives the object
// its own tree back on exit.
int textRestore(const ViewClassContext*, GObj* obj, const void* record) {
    const auto* r = static_cast<const ViewTextRecord*>(record);
    // Ownership stays with the record: the object only points at the tree and must not free it
    // while the loop runs.
    if (obj->objClass == kClassText) reinterpret_cast<TextObject*>(obj)->tree = r->tree;
    obj->bounds = r->bounds;
    obj->defined = r->defined;
    return obj->defined;
}

// --- Row 5: sampled curves ---

void curveSize(int, GObj*, int* first, int* size) {
    *first = 0;
    *size = int(sizeof(ViewCurveRecord));
}

// Frees the text trees that a curve record's copied samples own.
void freeCurveTexts(ViewCurveRecord* r) {
    // A nonzero textStride is the mark that the samples hold trees this record owns. Zero fails
    // the size test, which also keeps the loop below from stepping by nothing.
    if (!r->samples || r->textStride < int32_t(sizeof(ViewTextRecord))) return;
    // Only whole samples are visited: with a stride of 200 and 500 bytes the offsets are 0 and
    // 200, since 400 + 200 passes the end.
    for (int32_t at = 0; at + r->textStride <= r->bytes; at += r->textStride) {
        auto* t = reinterpret_cast<ViewTextRecord*>(static_cast<char*>(r->samples) + at);
        if (t->tree) MfsFreeTree(t->tree);
        t->tree = nullptr;
    }
    // Clearing the mark makes a second call do nothing, even while the sample block itself stays
    // allocated.
    r->textStride = 0;
}

// Copies the curve's samples into the record's own block, reallocated when the size changed. A
// text's samples get trees of their own: the curve frees the trees it replaces when it samples
// again, while the record is still drawn.
void curveCopy(const ViewClassContext*, GObj* obj, void* record) {
    auto* r = static_cast<ViewCurveRecord*>(record);
    const auto* c = reinterpret_cast<const SampledCurve*>(obj);
    // The product is taken in 64 bits because count times size can pass the 32-bit range. An
    // object that is not a sampled curve, or has no samples, gives 0 and ends up undefined.
    int64_t bytes = obj->objClass == kClassSampled && c->samples && c->domain.sampleCount > 0
                        ? int64_t(c->domain.sampleCount) * c->sampleSize
                        : 0;
    // For example, 3,000,000 samples of 1,000 bytes would need 3,000,000,000, more than the
    // 2,147,483,647 that r->bytes can hold, so the record is left without samples.
    if (bytes > std::numeric_limits<int32_t>::max()) bytes = 0;
    // The old trees are reachable only through the old samples, so they must go before the block
    // is freed or overwritten below.
    freeCurveTexts(r);
    if (r->bytes != bytes || (bytes && !r->samples)) {
        KernelFree(r->samples);
        r->samples = bytes ? KernelAlloc(size_t(bytes), 0) : nullptr;
        // A failed allocation leaves bytes at 0, which no longer equals the size wanted, so the
        // test on the last line marks the record undefined.
        r->bytes = r->samples ? int32_t(bytes) : 0;
    }
    // This also copies the tree pointers of text samples, which still belong to the curve. The
    // loop below replaces each with a copy before textStride claims them for the record.
    if (r->samples) std::memcpy(r->samples, c->samples, size_t(r->bytes));
    if (r->samples && c->instanceRow == kViewTexts &&
        c->sampleSize >= int(sizeof(ViewTextRecord))) {
        for (int32_t at = 0; at + c->sampleSize <= r->bytes; at += c->sampleSize) {
            auto* t = reinterpret_cast<ViewTextRecord*>(static_cast<char*>(r->samples) + at);
            MfsNode* source = t->tree;
            t->tree = source ? MfsCopyTree(source) : nullptr;
            copyLayout(t->tree, source);
            // Only this sample is dropped when its tree cannot be copied; the rest of the curve is
            // still drawn.
            if (source && !t->tree) t->defined = 0;
        }
        // Set after the loop, when every tree pointer in the block is the record's own. Set
        // earlier, it would let freeCurveTexts release trees of the curve.
        r->textStride = c->sampleSize;
    }
    r->bounds = obj->bounds;
    r->defined = obj->defined != 0 && bytes > 0 && r->bytes == bytes;
}

ViewClassCopier curveSnapshot(ViewClassContext*, GObj*) {
    return curveCopy;
}

// Lends the record's samples, count and bounds to the curve; the instance loop gives the curve its
// own back on exit.
int curveRestore(const ViewClassContext*, GObj* obj, const void* record) {
    const auto* r = static_cast<const ViewCurveRecord*>(record);
    auto* c = reinterpret_cast<SampledCurve*>(obj);
    // A zero sample size would divide by zero below. Nothing has been changed at this point, so
    // returning 0 just reports the copy as not drawn.
    if (obj->objClass != kClassSampled || !c->sampleSize) return 0;
    c->samples = r->samples;
    // The count is derived from the recorded block, not from the curve's present count, which may
    // have changed since. A block of 4,800 bytes with samples of 24 gives 200.
    c->domain.sampleCount = r->samples ? r->bytes / c->sampleSize : 0;
    obj->bounds = r->bounds;
    obj->defined = r->defined && c->domain.sampleCount > 0;
    return obj->defined;
}

}  // namespace

// A row's position is its meaning: ObjClassTable's viewClass, a curve's instanceRow and the kView
// constants all index this table, so rows must not be moved. Not every slot is filled: pictures
// have no rectTest, and ViewClassCurveHit falls back to the bounding box for them. The two
// numbers, sampleFactor and finerGenus, are read by ViewClassSampleCount.
constexpr ViewClassRow ViewClassTable[kViewClassCount] = {
    {// 0 points
     .recordSize = pointSize,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = pointSnapshot,
     .reserved = nullptr,
     .draw = ViewClassDrawPoints,
     .drawSelected = ViewClassDrawPointsSelected,
     .drawScaled = ViewClassDrawPointsScaled,
     .hitTest = ViewClassHitCopies,
     .rectTest = ViewClassRectCopies,
     .sampleFactor = 16,
     .finerGenus = 59,
     .predicate = ViewClassAlways,
     .restore = pointRestore},
    {// 1 straight objects
     .recordSize = straightSize,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = straightSnapshot,
     .reserved = nullptr,
     .draw = ViewClassDrawStraights,
     .drawSelected = ViewClassDrawStraightsSelected,
     .drawScaled = ViewClassDrawStraightsScaled,
     .hitTest = ViewClassHitCopies,
     .rectTest = ViewClassRectCopies,
     .sampleFactor = 8,
     .finerGenus = 59,
     .predicate = ViewClassAlways,
     .restore = straightRestore},
    {// 2 circles and circle interiors
     .recordSize = circleSize,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = circleSnapshot,
     .reserved = nullptr,
     .draw = ViewClassDraw,
     .drawSelected = ViewClassDrawCirclesSelected,
     .drawScaled = ViewClassDrawScaled,
     .hitTest = ViewClassHitCopies,
     .rectTest = ViewClassRectCopies,
     .sampleFactor = 8,
     .finerGenus = 16,
     .predicate = ViewClassAlways,
     .restore = circleRestore},
    {// 3 polygons
     .recordSize = polygonSize,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = polygonSnapshot,
     .reserved = nullptr,
     .draw = ViewClassDrawPolygons,
     .drawSelected = ViewClassDrawPolygonsSelected,
     .drawScaled = ViewClassDrawPolygonsScaled,
     .hitTest = ViewClassHitCopies,
     .rectTest = ViewClassRectCopies,
     .sampleFactor = 4,
     .finerGenus = 59,
     .predicate = ViewClassAlways,
     .restore = polygonRestore},
    {// 4 arcs and arc areas
     .recordSize = arcSize,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = arcSnapshot,
     .reserved = nullptr,
     .draw = ViewClassDraw,
     .drawSelected = ViewClassDrawArcsSelected,
     .drawScaled = ViewClassDrawScaled,
     .hitTest = ViewClassHitCopies,
     .rectTest = ViewClassRectCopies,
     .sampleFactor = 8,
     .finerGenus = 25,
     .predicate = ViewClassAlways,
     .restore = arcRestore},
    {// 5 sampled curves
     .recordSize = curveSize,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = curveSnapshot,
     .reserved = nullptr,
     .draw = ViewClassDraw,
     .drawSelected = ViewClassDrawSelected,
     .drawScaled = ViewClassDrawScaled,
     .hitTest = ViewClassHitCopies,
     .rectTest = ViewClassRectCopies,
     .sampleFactor = 1,
     .finerGenus = 59,
     .predicate = ViewClassIsShape,
     .restore = curveRestore},
    {// 6 pictures
     .recordSize = PicInstanceSizes,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = PicSnapshotHook,
     .reserved = nullptr,
     .draw = PicDrawInstances,
     .drawSelected = PicDrawInstancesSelected,
     .drawScaled = PicDrawInstancesScaled,
     .hitTest = PicHitInstances,
     .rectTest = nullptr,
     .sampleFactor = 1,
     .finerGenus = 59,
     .predicate = ViewClassIsShape,
     .restore = PicRestoreInstance},
    {// 7 picture meshes
     .recordSize = PicMeshRecordSize,
     .allocRecord = PicMeshAllocRecord,
     .freeRecord = PicMeshFreeRecord,
     .snapshot = PicMeshSnapshotKind,
     .reserved = nullptr,
     .draw = PicMeshDrawRow,
     .drawSelected = PicMeshDrawRowSelected,
     .drawScaled = PicMeshDrawRowScaled,
     .hitTest = PicMeshHitRow,
     .rectTest = PicMeshRectRow,
     .sampleFactor = 4,
     .finerGenus = 59,
     .predicate = ViewClassIsShape,
     .restore = PicMeshRestore},
    {// 8 texts
     .recordSize = textSize,
     .allocRecord = ViewClassAllocRecord,
     .freeRecord = ViewClassFreeRecord,
     .snapshot = textSnapshot,
     .reserved = nullptr,
     .draw = ViewClassDraw,
     .drawSelected = ViewClassDrawSelected,
     .drawScaled = ViewClassDrawScaled,
     .hitTest = ViewClassHitCopies,
     .rectTest = ViewClassRectCopies,
     .sampleFactor = 1,
     .finerGenus = 17,
     .predicate = ViewClassIsShape,
     .restore = textRestore},
};
static_assert(sizeof(ViewClassTable) / sizeof(ViewClassTable[0]) == kViewClassCount);

// The result points into ViewClassTable, so callers get the row number by subtracting the table's
// start. A null object, a class out of range or a class whose viewClass is not below
// kViewClassCount gives null.
const ViewClassRow* ViewClassRowOf(const GObj* obj) {
    if (!obj || obj->objClass < 0 || obj->objClass >= kObjClassCount) return nullptr;
    const int row = ObjClassTable[obj->objClass].viewClass;
    return row < kViewClassCount ? &ViewClassTable[row] : nullptr;
}

// --- Sample arrays and view records ---

void* ViewClassAllocSamples(int, int count, int recordSize) {
    if (count < 0 || recordSize <= 0) return nullptr;
    const size_t n = size_t(count), size = size_t(recordSize);
    // Dividing the limit avoids computing a product that has already wrapped. The test on n keeps
    // an empty array from dividing by zero.
    if (n && size > std::numeric_limits<size_t>::max() / n) return nullptr;
    // The zero fill is needed: textCopy and curveCopy free whatever tree or sample block a record
    // already points to, and in a new record that must be null.
    return KernelAlloc(n * size, kAllocZero);
}

// The row, count and record size must be those the array was made with, since they decide which
// records own further memory and where each one starts.
void ViewClassFreeSamples(int row, void* samples, int count, int recordSize) {
    if (!samples) return;
    if (row == kViewSampled && recordSize >= int(sizeof(ViewCurveRecord))) {
        for (int i = 0; i < count; i++) {
            auto* r = reinterpret_cast<ViewCurveRecord*>(static_cast<char*>(samples) +
                                                         size_t(i) * size_t(recordSize));
            // The trees are found through the sample block, so they are freed before it.
            freeCurveTexts(r);
            KernelFree(r->samples);
            r->samples = nullptr;
        }
    }
    if (row == kViewTexts && recordSize >= int(sizeof(ViewTextRecord))) {
        for (int i = 0; i < count; i++) {
            auto* r = reinterpret_cast<ViewTextRecord*>(static_cast<char*>(samples) +
                                                        size_t(i) * size_t(recordSize));
            // Each text record owns its tree, and freeing the array alone would lose it.
            if (r->tree) MfsFreeTree(r->tree);
            r->tree = nullptr;
        }
    }
    KernelFree(samples);
}

int ViewClassCopySamples(int row, const void* samples, int count, int recordSize, void** out) {
    *out = nullptr;
    // Only rows 0 to 4 are accepted. A bytewise copy of a curve or text record would leave two
    // arrays owning the same block or tree, and both would free it.
    if (row < kViewPoints || row > kViewArcs || !samples || count < 0 || recordSize <= 0) return 0;
    void* copy = ViewClassAllocSamples(row, count, recordSize);
    if (!copy) return 0;
    std::memcpy(copy, samples, size_t(count) * size_t(recordSize));
    *out = copy;
    return 1;
}

ViewClassRecord* ViewClassAllocRecord() {
    return static_cast<ViewClassRecord*>(KernelAlloc(sizeof(ViewClassRecord), kAllocZero));
}

void ViewClassFreeRecord(void* record) {
    KernelFree(record);
}

int ViewClassAlways(GObj*, int) {
    return 1;
}

int ViewClassIsShape(GObj*, int kindCode) {
    return kindCode > 4;
}

// The sample count for a locus follows the locusSamples preference, scaled by the traced object's
// row. Points are settled by their genus alone and never reach the scaling below.
int ViewClassSampleCount(int row, int genus) {
    const int p = KernelPrefs.locusSamples;
    if (row == kViewPoints) {
        // Returned before the walk, so that a genus of 77 or more never indexes GenusTable.
        if (genus >= 77) return p;
        int g = genus;
        while (g > 55) {
            const int up = GenusTable[g].parent;
            // Each step must reach a smaller number. A parent that is not smaller ends the walk,
            // which rules out an endless loop.
            if (up >= g) break;
            g = up;
        }
        // The walk stops at the first genus of 55 or less. Landing exactly on 55 means the object
        // descends from it and takes plotSamples.
        return g == 55 ? KernelPrefs.plotSamples : p;
    }
    if (row < 0 || row >= kViewClassCount) return 5;
    const ViewClassRow& r = ViewClassTable[row];
    // A genus under finerGenus gets about a quarter of the samples. For polygons, factor 4, a
    // preference of 500 gives 2000 / 16 = 125, or 2000 / 64 = 31. The division truncates, and
    // small results are raised to 5.
    const int n = GenusIsA(genus, r.finerGenus) ? r.sampleFactor * p / 64 : r.sampleFactor * p / 16;
    return n < 5 ? 5 : n;
}

// Returns 0 when the visitor stopped the walk and 1 when it ran to the end, so an empty array
// gives 1. The stride may exceed the record size, which leaves room for a colour after each
// record.
int ViewClassEnumArray(void* user, ViewClassVisitor visit, void* state) {
    const auto* a = static_cast<const ViewClassArray*>(user);
    for (int i = 0; i < a->count; i++) {
        if (!visit(state, static_cast<char*>(a->records) + size_t(i) * size_t(a->stride), i))
            return 0;
    }
    return 1;
}

// --- The instance loop ---

namespace {

// The fields of the traced object that the loop changes, as they were before it: the look it lends
// from the owner, the defined flag and bounds, and the geometry that its row's restore writes (a
// polygon's vertex arrays, a text's tree, a sampled curve's samples). Put back on every exit; any
// other field, changed by what the loop called (a selection, a cache node list, a label), stays.
class TracedSave {
  public:
    // The constructor must run before anything is lent to the object. Header fields are saved one
    // by one, class data by row: a raw copy for rows 0, 1, 2 and 4, the contents of a polygon's
    // arrays, and only the pointers for texts and sampled curves, whose restore swaps pointers and
    // leaves the data alone.
    TracedSave(GObj* obj, int row) : obj_(obj), row_(row) {
        hidden_ = obj->hidden;
        defined_ = obj->defined;
        flags_ = obj->flags;
        lineWidth_ = obj->lineWidth;
        lineDash_ = obj->lineDash;
        pointSize_ = obj->pointSize;
        styleFlags_ = obj->styleFlags;
        opacity_ = obj->opacity;
        colour_ = obj->colour;
        bounds_ = obj->bounds;
        geometryBytes_ = geometrySize(row);
        if (geometryBytes_)
            std::memcpy(geometry_, reinterpret_cast<const char*>(obj) + sizeof(GObj),
                        geometryBytes_);
        if (row == kViewPolygons) {
            const auto* p = reinterpret_cast<const PolygonObject*>(obj);
            const size_t n = p->count;
            // One block holds both arrays, the exact points first and the 16-bit screen points
            // after them. With 3 vertices the second part starts at 3 * sizeof(GeomPoint).
            vertices_ = n ? KernelAlloc(n * (sizeof(GeomPoint) + sizeof(Point16)), 0) : nullptr;
            // Leaves ok_ false, so the destructor restores nothing and ViewClassEnumInstances
            // gives up before it touches the polygon.
            if (n && !vertices_) return;
            if (p->vertices) std::memcpy(vertices_, p->vertices, n * sizeof(GeomPoint));
            if (p->screenVertices)
                std::memcpy(static_cast<char*>(vertices_) + n * sizeof(GeomPoint),
                            p->screenVertices, n * sizeof(Point16));
            lengthStamp_ = p->lengthStamp;
        } else if (row == kViewTexts && obj->objClass == kClassText) {
            tree_ = reinterpret_cast<TextObject*>(obj)->tree;
        } else if (obj->objClass == kClassSampled) {
            const auto* c = reinterpret_cast<const SampledCurve*>(obj);
            samples_ = c->samples;
            sampleCount_ = c->domain.sampleCount;
            discrete_ = c->domain.discrete;
            arrows_ = c->domain.arrows;
        }
        ok_ = true;
    }
    ~TracedSave() {
        // An incomplete save must not be written back, but its block, if there is one, is still
        // freed.
        if (ok_) restore();
        KernelFree(vertices_);
    }
    // A copy would restore the object twice and free the vertex block twice.
    TracedSave(const TracedSave&) = delete;
    TracedSave& operator=(const TracedSave&) = delete;
    bool ok() const { return ok_; }

  private:
    // The class data that rows 0, 1, 2 and 4 restore: the geometric record that follows the header
    // (an axis, say, keeps its own fields after its straight part).
    static size_t geometrySize(int row) {
        switch (row) {
            case kViewPoints:
                return sizeof(PointObject) - sizeof(GObj);
            case kViewStraights:
                return sizeof(StraightObject) - sizeof(GObj);
            case kViewCircles:
                return sizeof(CircleObject) - sizeof(GObj);
            case kViewArcs:
                return sizeof(ArcObject) - sizeof(GObj);
            // Polygons, texts and sampled curves are handled by their own branches in the
            // constructor and in restore.
            default:
                return 0;
        }
    }
    void restore() {
        GObj* obj = obj_;
        obj->hidden = hidden_;
        obj->defined = defined_;
        obj->flags = flags_;
        obj->lineWidth = lineWidth_;
        obj->lineDash = lineDash_;
        obj->pointSize = pointSize_;
        obj->styleFlags = styleFlags_;
        obj->opacity = opacity_;
        obj->colour = colour_;
        obj->bounds = bounds_;
        if (geometryBytes_)
            std::memcpy(reinterpret_cast<char*>(obj) + sizeof(GObj), geometry_, geometryBytes_);
        if (row_ == kViewPolygons) {
            auto* p = reinterpret_cast<PolygonObject*>(obj);
            // The block was sized with the count at construction, so nothing that runs inside the
            // loop may change the polygon's vertex count.
            const size_t n = p->count;
            if (vertices_) {
                if (p->vertices) std::memcpy(p->vertices, vertices_, n * sizeof(GeomPoint));
                if (p->screenVertices)
                    std::memcpy(p->screenVertices,
                                static_cast<const char*>(vertices_) + n * sizeof(GeomPoint),
                                n * sizeof(Point16));
            }
            // Lengths measured on a copy's vertices are not the polygon's own.
            if (p->lengthStamp != lengthStamp_) PolygonObjMarkLengthsStale(obj);
        } else if (row_ == kViewTexts && obj->objClass == kClassText) {
            // The pointer in place may be a record's tree. It is simply dropped, since the record
            // still owns it.
            reinterpret_cast<TextObject*>(obj)->tree = tree_;
        } else if (obj->objClass == kClassSampled) {
            auto* c = reinterpret_cast<SampledCurve*>(obj);
            c->samples = samples_;
            c->domain.sampleCount = sampleCount_;
            c->domain.discrete = discrete_;
            c->domain.arrows = arrows_;
        }
    }

    GObj* obj_;
    int row_;
    int32_t hidden_ = 0, defined_ = 0, lineWidth_ = 0, lineDash_ = 0, pointSize_ = 0;
    uint8_t flags_ = 0;
    uint32_t styleFlags_ = 0, colour_ = 0;
    float opacity_ = 0;
    Rect16 bounds_ = {};
    // Room for the largest of the four geometric records.
    static_assert(sizeof(PointObject) <= sizeof(ArcObject) &&
                  sizeof(StraightObject) <= sizeof(ArcObject) &&
                  sizeof(CircleObject) <= sizeof(ArcObject));
    // Left uninitialised; only the first geometryBytes_ bytes mean anything.
    alignas(16) unsigned char geometry_[sizeof(ArcObject)];
    size_t geometryBytes_ = 0;
    void* vertices_ = nullptr;
    uint32_t lengthStamp_ = 0;
    MfsNode* tree_ = nullptr;
    void* samples_ = nullptr;
    int32_t sampleCount_ = 0;
    int32_t discrete_ = 0, arrows_ = 0;
    bool ok_ = false;
};

// Keeps the nesting counter raised for a scope, so that every way out of the loop lowers it again.
// Raising is a plain increment, while lowering goes through NestingLower.
struct NestingRaise {
    NestingRaise() { KernelNestingCounter++; }
    ~NestingRaise() { NestingLower(); }
    NestingRaise(const NestingRaise&) = delete;
    NestingRaise& operator=(const NestingRaise&) = delete;
};

// What loopStep needs for each copy. The traced pointer is either the shared object or the private
// copy of enumPrivate, and loopStep does not care which.
struct LoopState {
    GObj* traced;
    const ViewClassContext* context;
    ViewClassRestoreFn restore;
    uint32_t colour;  // the owner's
    ViewClassInstanceFn fn;
    void* data;
};

// Sits between an enumerator, which knows only records, and the instance function, which wants a
// restored object. The function is called for undefined copies too, with drawn at 0, and its false
// return ends the walk.
bool loopStep(void* state, void* copy, int index) {
    auto* s = static_cast<LoopState*>(state);
    const int drawn = s->restore(s->context, s->traced, copy);
    if (s->context->copyColours) {
        uint32_t c;
        // The colour lies directly behind the record, so a record of 18 bytes has it in bytes 18
        // to 21. That offset need not be aligned for a 32-bit read, hence the memcpy. It is
        // applied after the restore and replaces the colour lent by the owner.
        std::memcpy(&c, static_cast<const char*>(copy) + s->context->recordSize, sizeof c);
        s->traced->colour = c;
    }
    return s->fn(s->data, s->traced, copy, drawn, index);
}

}  // namespace

namespace {

// Lends the owner's look (hidden state, display flags, style fields, opacity, colour, defined
// flag, and a curve's point-or-curve look and end marks) to the traced object.
void lendLook(const GObj* owner, GObj* traced) {
    traced->hidden = owner->hidden;
    traced->flags = owner->flags;
    traced->lineWidth = owner->lineWidth;
    traced->lineDash = owner->lineDash;
    traced->pointSize = owner->pointSize;
    traced->styleFlags = owner->styleFlags;
    traced->opacity = owner->opacity;
    traced->colour = owner->colour;
    // Only a starting value: the row's restore sets the flag again for each copy.
    traced->defined = owner->defined;
    if (traced->objClass == kClassSampled && owner->objClass == kClassSampled) {
        // A curve drawn as a copy takes the owner's point-or-curve look and end-mark switch.
        const auto* o = reinterpret_cast<const SampledCurve*>(owner);
        // This writes into the traced curve's domain, outside the header, which is why TracedSave
        // keeps discrete and arrows as well.
        auto* t = reinterpret_cast<SampledCurve*>(traced);
        t->domain.discrete = o->domain.discrete;
        t->domain.arrows = o->domain.arrows;
    }
}

// The bytes of a circle or arc of the rows drawn through a private copy, else 0.
size_t privateCopySize(int row) {
    return row == kViewCircles ? sizeof(CircleObject) : row == kViewArcs ? sizeof(ArcObject) : 0;
}

// The instance loop of a paint band over a private copy of the traced circle or arc: each copy is
// restored into the band's own bytes and drawn from them, so bands drawing the same copies at
// once read the shared object and write nothing of it. The row's restore and its classes' draws
// touch only the object's own bytes; the nesting counter, which only sampling reads, is left.
int enumPrivate(GObj* owner, GObj* traced, size_t bytes, const ViewClassRow* row,
                const ViewClassContext* context, ViewClassEnumerator enumerate, void* user,
                ViewClassInstanceFn fn, void* data) {
    // Sized and aligned for an arc, the larger of the two classes, so that either fits.
    alignas(ArcObject) unsigned char copy[sizeof(ArcObject)];
    static_assert(sizeof(CircleObject) <= sizeof(ArcObject));
    // A shallow copy: pointers inside it still lead to the shared object's data, which must only
    // be read. Nothing needs putting back, as the bytes vanish on return, so no TracedSave is
    // made.
    std::memcpy(copy, traced, bytes);
    GObj* own = reinterpret_cast<GObj*>(copy);
    lendLook(owner, own);
    LoopState state{own, context, row->restore, owner->colour, fn, data};
    return enumerate(user, loopStep, &state) != 0;
}

}  // namespace

// True for rows 0 to 4. Circles and arcs qualify only because enumPrivate draws them from bytes of
// their own; the remaining rows answer false, and ViewClassDrawsThroughTraced builds on that.
bool ViewClassDrawnInBands(int row) {
    return row == kViewPoints || row == kViewStraights || row == kViewPolygons ||
           privateCopySize(row) != 0;
}

// Lends the traced object to each copy in turn and hands it to fn, then puts it back. While it
// runs the object does not hold its own geometry, so fn must not keep anything it reads from it. A
// result of 0 means the loop was refused or the enumerator returned 0, as ViewClassEnumArray does
// when fn stops it early.
int ViewClassEnumInstances(GObj* owner, GObj* traced, const ViewClassContext* context,
                           ViewClassEnumerator enumerate, void* user, ViewClassInstanceFn fn,
                           void* data) {
    const ViewClassRow* row = ViewClassRowOf(traced);
    if (!owner || !row || !enumerate || !fn) return 0;
    // The loop writes into an object that other bands may be reading, so it must not run inside a
    // paint band.
    PoolCheckNotInBand("copies written into their traced object");
    // Must come before lendLook, or the owner's look would be saved as the object's own. It is
    // also destroyed last, after the nesting counter has been lowered.
    TracedSave save(traced, int(row - ViewClassTable));
    if (!save.ok()) return 0;
    NestingRaise nesting;
    lendLook(owner, traced);
    LoopState state{traced, context, row->restore, owner->colour, fn, data};
    return enumerate(user, loopStep, &state) != 0;
}

// --- Generic drawing and hit testing through the traced class's slots ---

GObj* ViewClassTraced(GObj* owner) {
    if (!owner || ArenaCountOf(owner->parents) < 1) return nullptr;
    return ObjRefDeref(ArenaItems(owner->parents)[0]);
}

namespace {

struct DrawState {
    DrawPort* port;
    ObjDrawFn slot;
    Rect16 visible;
    bool anyRect;  // no sketch: every copy counts as visible
};

bool drawStep(void* data, GObj* traced, const void*, int drawn, int) {
    auto* s = static_cast<DrawState*>(data);
    // Returning true means carry on: an undefined copy is passed over and the walk goes on to the
    // next one.
    if (!drawn) return true;
    // The bounds tested are those the row's restore has just written for this copy.
    if (s->anyRect || Rect16Overlap(&traced->bounds, &s->visible)) {
        if (s->slot) s->slot(s->port, traced);
    } else {
        // A copy outside the visible area is not drawn but still advances the port's counter, so
        // copies further on do not depend on how many were skipped.
        DrawPortStepCounter(s->port);
    }
    return true;
}

// One state serves both tests: with rect null the point pt is tested, otherwise the rectangle is
// and pt is ignored. The hit field is the result and also the signal that stops the walk.
struct HitState {
    Point16 pt;
    const Rect16* rect;
    int row;
    const ViewClassContext* context;
    int pointSize;  // the owner's styles
    int lineWidth;
    bool connected;  // point copies joined into a polyline
    ViewPointRun run;
    bool havePrevious;
    Point16 previous;
    int hit;
};

// All four edges count as inside, so in a rectangle from 10 to 20 a point at 20 is still a hit.
bool inRect(const Rect16* r, Point16 p) {
    return p.x >= r->left && p.x <= r->right && p.y >= r->top && p.y <= r->bottom;
}

int lineReach(int lineWidth) {
    return int(std::ceil(LineStyleOf(lineWidth).width));
}

// One point of a connected owner's polyline, as the run rule the renderer draws by hands them
// out: the segment from the previous point is tested.
void hitPoint(HitState* s, ViewRunStep step, const ViewPointRecord* r) {
    // Forgetting the previous point keeps a gap from being hit: for A, B, break, C, D the segments
    // AB and CD are tested but BC is not.
    if (step == ViewRunStep::Break) {
        s->havePrevious = false;
        return;
    }
    const Point16 p = {NumScreenRound(r->x), NumScreenRound(r->y)};
    // Once something is hit, later points of the same record must not overwrite the result, so the
    // test is skipped.
    if (step == ViewRunStep::Join && s->havePrevious && !s->hit) {
        s->hit = s->rect ? Rect16HitsSegment(s->rect, s->previous, p)
                         : GeomPointNearSegment16(s->pt, s->previous, p, lineReach(s->lineWidth));
    }
    // Stored for every step that is not a break, so the first point of a run becomes the start of
    // its first segment.
    s->previous = p;
    s->havePrevious = true;
}

int hitConnected(HitState* s, const ViewPointRecord* r) {
    // A record need not lead to exactly one step. What the run still holds after the last record
    // is handed out by ViewPointRunEnd in hitCopies.
    ViewPointRunTake(&s->run, r,
                     [s](ViewRunStep step, const ViewPointRecord* q) { hitPoint(s, step, q); });
    return s->hit;
}

// One record of rows 0, 1, 3 and 8 against the point or rectangle.
int hitRecord(HitState* s, const void* record) {
    switch (s->row) {
        case kViewPoints: {
            const auto* r = static_cast<const ViewPointRecord*>(record);
            if (s->connected) return hitConnected(s, r);
            // Every defined sample is drawn as a dot, so every one is hit.
            if (r->link == kLinkUndefined) return 0;
            const Point16 p = {NumScreenRound(r->x), NumScreenRound(r->y)};
            if (s->rect) return inRect(s->rect, p);
            // The reach is the dot's radius rounded up plus one pixel, tested as a square: a
            // radius of 2.5 gives 4, so a click 4 to the left and 4 below still hits.
            const int g = int(std::ceil(PointStyleOf(s->pointSize).dotRadius)) + 1;
            return std::abs(s->pt.x - p.x) <= g && std::abs(s->pt.y - p.y) <= g;
        }
        case kViewStraights: {
            const auto* r = static_cast<const ViewStraightRecord*>(record);
            if (!r->defined) return 0;
            // Tests the visible stretch in screenEnd; only the part of a ray or line that is on
            // screen can be hit.
            if (s->rect) return Rect16HitsSegment(s->rect, r->screenEnd[0], r->screenEnd[1]);
            return GeomPointNearSegment16(s->pt, r->screenEnd[0], r->screenEnd[1],
                                          lineReach(s->lineWidth));
        }
        case kViewPolygons: {
            const auto* head = static_cast<const ViewPolygonHead*>(record);
            const auto* v = reinterpret_cast<const Point16*>(head + 1);
            // Worked out from the record size exactly as polygonCopy does. The count must not come
            // from the traced polygon, which is not consulted here.
            const int n =
                int((size_t(s->context->recordSize) - sizeof(ViewPolygonHead)) / sizeof(Point16));
            if (!head->defined || n < 1) return 0;
            if (!s->rect) return GeomPointInPolygon16(s->pt, v, n);
            // The outline is closed: with 4 vertices the edges are 0-1, 1-2, 2-3 and 3-0.
            for (int i = 0; i < n; i++)
                if (Rect16HitsSegment(s->rect, v[i], v[i + 1 < n ? i + 1 : 0])) return 1;
            // No edge touches the rectangle here, so all of it lies on one side of the outline and
            // a single corner decides whether it is inside the polygon.
            return GeomPointInPolygon16({s->rect->left, s->rect->top}, v, n);
        }
        // Reached only by texts, because hitCopies sends no other row here. A text is hit anywhere
        // in its recorded bounds, whether or not a letter is there.
        default: {
            const auto* r = static_cast<const ViewTextRecord*>(record);
            if (!r->defined) return 0;
            return s->rect ? Rect16Overlap(s->rect, &r->bounds) : inRect(&r->bounds, s->pt);
        }
    }
}

// Reads records only and leaves the traced object alone. The first hit ends the walk.
bool recordHitStep(void* state, void* copy, int) {
    auto* s = static_cast<HitState*>(state);
    s->hit = hitRecord(s, copy);
    return !s->hit;
}

// A copy restored into the traced object, through its class's own tests.
bool hitStep(void* data, GObj* traced, const void*, int drawn, int) {
    auto* s = static_cast<HitState*>(data);
    if (!drawn) return true;
    const ObjClassRow& cls = ObjClassTable[traced->objClass];
    // A class without the matching test is never hit. Overwriting the result for each copy loses
    // nothing, as the walk stops at the first nonzero value.
    if (s->rect)
        s->hit = cls.rectTest ? cls.rectTest(s->rect, traced) : 0;
    else
        s->hit = cls.hitTest ? cls.hitTest(s->pt, traced) : 0;
    return !s->hit;
}

int hitCopies(Point16 pt, const Rect16* r, GObj* owner, ViewClassRecord* view,
              ViewClassEnumerator enumerate, void* user) {
    if (!owner || !view || !enumerate) return 0;
    HitState s{};
    s.pt = pt;
    s.rect = r;
    s.row = view->row;
    s.context = &view->context;
    s.pointSize = owner->pointSize;
    s.lineWidth = owner->lineWidth;
    s.connected = s.row == kViewPoints && ViewClassOwnerConnected(owner);
    s.run.skipStraight = true;
    // Rows listed here are tested straight from their records. The others need their class's own
    // test, so each copy is first restored into the traced object through ViewClassEnumInstances.
    switch (s.row) {
        case kViewPoints:
        case kViewStraights:
        case kViewPolygons:
        case kViewTexts:
            enumerate(user, recordHitStep, &s);
            // The run may still hold the end of the polyline when the records are used up. Without
            // this its last segment could not be hit.
            if (s.connected && !s.hit) {
                ViewPointRunEnd(&s.run, [&s](ViewRunStep step, const ViewPointRecord* q) {
                    hitPoint(&s, step, q);
                });
            }
            return s.hit;
        default:
            break;
    }
    GObj* traced = ViewClassTraced(owner);
    if (!traced) return 0;
    // The return value is no use as an answer, since a walk cut short by a hit may report 0; the
    // result is read from the state.
    ViewClassEnumInstances(owner, traced, &view->context, enumerate, user, hitStep, &s);
    return s.hit;
}

}  // namespace

// Mode 0 picks the class's plain draw, 1 its selected draw and any other value its scaled draw. A
// class without that function draws nothing, though the walk still visits the copies.
void ViewClassDrawCopies(DrawPort* port, GObj* owner, ViewClassRecord* view, int mode,
                         ViewClassEnumerator enumerate, void* user) {
    GObj* traced = ViewClassTraced(owner);
    if (!traced || !view || !ViewClassRowOf(traced)) return;
    const ObjClassRow& cls = ObjClassTable[traced->objClass];
    DrawState s{port,
                mode == 0   ? cls.draw
                : mode == 1 ? cls.drawSelected
                            : cls.drawScaled,
                {},
                true};
    if (const SketchRecord* sk = CurrentSketch) {
        // An empty redraw rectangle stands for the whole window, so the copies are then tested
        // against the window.
        s.visible = Rect16IsEmpty(&sk->redrawRect) ? sk->window : sk->redrawRect;
        s.anyRect = false;
    }
    const ViewClassRow* row = ViewClassRowOf(traced);
    const size_t bytes = privateCopySize(int(row - ViewClassTable));
    // Outside a paint band circles and arcs also go through the shared object. Inside one they
    // must take this path, because ViewClassEnumInstances is not allowed there.
    if (bytes && PoolInPaintBand()) {
        enumPrivate(owner, traced, bytes, row, &view->context, enumerate, user, drawStep, &s);
        return;
    }
    ViewClassEnumInstances(owner, traced, &view->context, enumerate, user, drawStep, &s);
}

void ViewClassDraw(DrawPort* port, GObj* owner, ViewClassRecord* view,
                   ViewClassEnumerator enumerate, void* user) {
    ViewClassDrawCopies(port, owner, view, 0, enumerate, user);
}

void ViewClassDrawSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                           ViewClassEnumerator enumerate, void* user) {
    ViewClassDrawCopies(port, owner, view, 1, enumerate, user);
}

void ViewClassDrawScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                         ViewClassEnumerator enumerate, void* user) {
    ViewClassDrawCopies(port, owner, view, 2, enumerate, user);
}

int ViewClassHitCopies(Point16 pt, GObj* owner, ViewClassRecord* view,
                       ViewClassEnumerator enumerate, void* user) {
    return hitCopies(pt, nullptr, owner, view, enumerate, user);
}

int ViewClassRectCopies(const Rect16* r, GObj* owner, ViewClassRecord* view,
                        ViewClassEnumerator enumerate, void* user) {
    // A null rectangle has to be caught here: hitCopies would take it as a request for a point
    // test and try the empty point.
    return r ? hitCopies({}, r, owner, view, enumerate, user) : 0;
}

// --- A sampled curve's own samples ---

bool ViewClassOwnerColoursCopies(const GObj* owner) {
    if (!owner) return false;
    if (owner->objClass == kClassSampled)
        return reinterpret_cast<const SampledCurve*>(owner)->colourPerSample != 0;
    if (owner->objClass == kClassIterImage)
        return reinterpret_cast<const IteratedImage*>(owner)->colourCopies != 0;
    return false;
}

bool ViewClassDrawsThroughTraced(const GObj* obj) {
    if (!obj || obj->objClass != kClassSampled) return false;
    const int row = reinterpret_cast<const SampledCurve*>(obj)->instanceRow;
    // A picture mesh draws its own triangles (the accelerated buffers taken in turn), not copies.
    return !ViewClassDrawnInBands(row) && row != kViewPictureMeshes;
}

// Describes a curve's sample array as a view record, so that the draw and hit slots can walk it.
// The result is either scratch or the curve's own record, and the caller does not free it. Null
// means there is nothing to walk.
ViewClassRecord* ViewClassCurveView(GObj* curve, ViewClassRecord* scratch) {
    if (!curve || curve->objClass != kClassSampled) return nullptr;
    auto* c = reinterpret_cast<SampledCurve*>(curve);
    const int row = c->instanceRow;
    if (!c->samples || c->domain.sampleCount <= 0 || row < 0 || row >= kViewClassCount)
        return nullptr;
    int first = 0, size = 0;
    // The size is asked afresh because it can depend on the traced object: a polygon's grows with
    // its vertices.
    ViewClassTable[row].recordSize(0, ViewClassTraced(curve), &first, &size);
    const int colour = c->colourPerSample ? 4 : 0;
    // The record and its 4 colour bytes must both fit in one sample. A coloured record of 16 bytes
    // fits samples of 20 but not of 18. Without this check loopStep could read the next sample's
    // bytes as a colour.
    if (size <= 0 || size + colour > c->sampleSize) return nullptr;
    // With scratch the curve's own record is only read: paint bands drawing one curve at once
    // write nothing they share.
    const auto* own = static_cast<const ViewClassRecord*>(c->viewRecord);
    ViewClassRecord* view = scratch ? scratch : static_cast<ViewClassRecord*>(c->viewRecord);
    if (!view) return nullptr;
    // Scratch starts from the curve's own record, or from zeros if there is none, so that fields
    // not set below keep their values.
    if (view == scratch) *view = own ? *own : ViewClassRecord{};
    view->row = row;
    view->context.recordSize = size;
    // The stride is the whole sample and not the record size, since a colour or padding may follow
    // the record.
    view->context.stride = c->sampleSize;
    view->context.copyColours = ViewClassOwnerColoursCopies(curve);
    return view;
}

int ViewClassCurveHit(Point16 pt, const Rect16* r, GObj* curve) {
    // The scratch record keeps a hit test from altering the curve's own view record.
    ViewClassRecord scratch{};
    ViewClassRecord* view = ViewClassCurveView(curve, &scratch);
    // Without usable samples a rectangle is tested against the curve's bounding box, while a point
    // simply misses.
    if (!view) return r ? ObjClassBoxHitRect(r, curve) : 0;
    const ViewClassRow& row = ViewClassTable[view->row];
    // The curve appears twice: as the owner, whose styles set the reach, and as the data that
    // LocusWalkSamples walks.
    if (!r) return row.hitTest ? row.hitTest(pt, curve, view, LocusWalkSamples, curve) : 0;
    if (!row.rectTest) return ObjClassBoxHitRect(r, curve);
    return row.rectTest(r, curve, view, LocusWalkSamples, curve);
}
