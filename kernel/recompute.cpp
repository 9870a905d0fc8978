// Recomputation and change propagation; see recompute.h.
#include "kernel/recompute.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/nesting.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "kernel/walkstack.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

// Parent handles copied on the native stack; longer lists are copied to the kernel heap.
constexpr int kLocalParents = 16;

// How many records ahead the update walk fetches.
constexpr uintptr_t kPrefetchSteps = 8;

const GObjComputeOverride* computeOverride = nullptr;

// 1 when obj's label is shown and its class draws the label apart from the object. The shown
// test is inline: most objects of a recompute show no label.
bool separateLabelShownSlow(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return false;
    ObjPredicateFn hasLabel = GObjClassRows[obj->objClass].hasLabel;
    return hasLabel && hasLabel(obj);
}
inline bool separateLabelShown(GObj* obj) {
    return obj->label.shown && separateLabelShownSlow(obj);
}

// 1 when every parent handle names a defined object.
bool parentsDefined(const uint32_t* items, int count) {
    for (int i = 0; i < count; ++i) {
        const GObj* p = ObjRefDeref(items[i]);
        if (!p || !p->defined) return false;
    }
    return true;
}

// Calls the installed override, else the row's compute function.
inline void callCompute(GObj* obj, ConstraintComputeFn compute, const ObjRef* parents) {
    if (computeOverride)
        computeOverride->compute(computeOverride->context, obj, parents);
    else if (compute)
        compute(obj, parents);
}

// computeFromParents for a list longer than the native copy holds: the parents are tested
// first, then copied to the kernel heap.
void computeFromLongList(GObj* obj, ConstraintComputeFn compute, bool needsDefined,
                         const uint32_t* items, int count) {
    if (needsDefined && !parentsDefined(items, count)) {
        obj->defined = 0;
        return;
    }
    obj->defined = 1;
    // An ordinary recompute must not spend the reserves kept for finishing an action.
    auto* copy = static_cast<ObjRef*>(KernelAlloc(sizeof(ObjRef) * size_t(count), kAllocNoReserve));
    if (!copy) {
        obj->defined = 0;
        return;
    }
    // The heap is not the arena, so the items did not move.
    std::memcpy(copy, items, sizeof(ObjRef) * size_t(count));
    callCompute(obj, compute, copy);
    KernelFree(copy);
}

// Calls the compute function (or the installed override) with a copy of the parent handles: the
// function may allocate in the arena, which would move the list under a pointer into it. With
// needsDefined the parents are tested first, in the same pass as the copy for a short list; an
// undefined or missing parent leaves obj undefined and nothing is computed.
[[gnu::always_inline]] inline void computeFromParents(GObj* obj, ConstraintComputeFn compute,
                                                      bool needsDefined) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(obj->parents, &count);
    if (count > kLocalParents) {
        computeFromLongList(obj, compute, needsDefined, items, count);
        return;
    }
    // A short list is copied item by item: a library call would cost more than the copy.
    ObjRef local[kLocalParents];
    for (int i = 0; i < count; ++i) {
        if (needsDefined) {
            const GObj* p = ObjRefDeref(items[i]);
            if (!p || !p->defined) {
                obj->defined = 0;
                return;
            }
        }
        local[i] = items[i];
    }
    obj->defined = 1;
    callCompute(obj, compute, count > 0 ? local : nullptr);
}

// GObjRecompute of an object outside a tool document, without the bounds: the count, the
// definedness from the parents, the compute and (relabel) the label's anchor.
[[gnu::always_inline]] inline void recomputeObject(GObj* obj, int relabel) {
    obj->recomputeCount++;
    if (GObjValidRow(obj->constraint)) {
        const ConstraintRow& row = ConstraintTable[obj->constraint];
        computeFromParents(obj, row.compute, row.flags & kConstraintNeedsDefinedParents);
    } else {
        obj->defined = 0;  // no construction to compute it by
    }
    if (relabel && separateLabelShown(obj)) LabelComputeAnchor(obj);
}

// What the update walk learnt of a short parent list while testing it for a marked parent: the
// handles copied, and whether every one names a defined object.
struct ParentScan {
    ObjRef local[kLocalParents];
    const ObjRef* given;  // what the compute is given: local, or null without parents
    bool defined;
};

// recomputeObject(obj, 1) for an object whose parents the walk has tested and copied already.
[[gnu::always_inline]] inline void recomputeScanned(GObj* obj, const ParentScan& scan) {
    obj->recomputeCount++;
    if (GObjValidRow(obj->constraint)) {
        const ConstraintRow& row = ConstraintTable[obj->constraint];
        if ((row.flags & kConstraintNeedsDefinedParents) && !scan.defined) {
            obj->defined = 0;
        } else {
            obj->defined = 1;
            callCompute(obj, row.compute, scan.given);
        }
    } else {
        obj->defined = 0;
    }
    if (separateLabelShown(obj)) LabelComputeAnchor(obj);
}

// Rect16Union in a few vector instructions: the update walk unions two boxes per object.
inline void unionBox(Rect16* a, const Rect16* b) {
#if defined(__SSE2__)
    static_assert(sizeof(Rect16) == 8 && offsetof(Rect16, top) == 2 &&
                  offsetof(Rect16, right) == 4 && offsetof(Rect16, bottom) == 6);
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    // Left and top from the minimum, right and bottom from the maximum.
    const __m128i low = _mm_min_epi16(x, y);
    const __m128i high = _mm_srli_epi64(_mm_max_epi16(x, y), 32);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a), _mm_unpacklo_epi32(low, high));
#else
    Rect16Union(a, b);
#endif
}

// GObjRecomputeRedraw with s the current sketch (or null), the boxes taken inline: the update
// walks call it once per object. The new box goes to the sketch current after the compute.
[[gnu::always_inline]] inline void recomputeRedrawIn(SketchRecord* s, GObj* obj) {
    Rect16 box;
    if (s && GObjPaintedBox(obj, &box)) unionBox(&s->updateRect, &box);
    if (obj->toolIndex == -1) recomputeObject(obj, 1);
    SketchRecord* now = CurrentSketch;
    if (now && GObjPaintedBox(obj, &box)) unionBox(&now->updateRect, &box);
}

// Appends obj to the chain whose last object is *tail (or which is empty, *first null).
void chainAppend(GObj** first, GObj** tail, GObj* obj) {
    if (*tail)
        (*tail)->chainNext = obj;
    else
        *first = obj;
    *tail = obj;
}

// Grows rect by the box obj paints.
void unionPainted(GObj* obj, Rect16* rect) {
    Rect16 box;
    if (GObjPaintedBox(obj, &box)) Rect16Union(rect, &box);
}

// GObjRecompute with a rectangle, the new box taken once and the label read as stored.
void recomputeInto(GObj* obj, Rect16* rect) {
    if (obj->toolIndex != -1) return;
    GObjRecompute(obj, nullptr, 1);
    unionPainted(obj, rect);
}

// 1 when one of obj's parents carries mark m.
inline bool hasMarkedParent(const GObj* obj, uint32_t m) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(obj->parents, &count);
    for (int i = 0; i < count; ++i) {
        const GObj* p = ObjRefDeref(items[i]);
        if (p && p->visitMark == m) return true;
    }
    return false;
}

// For a list of at most kLocalParents: 1 when one of obj's parents carries mark m, each handle
// decoded once for both tests and copied into scan on the way. -1 for a longer list, which the
// caller tests with hasMarkedParent and computes from a copy on the kernel heap.
[[gnu::always_inline]] inline int scanParents(const GObj* obj, uint32_t m, ParentScan* scan) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(obj->parents, &count);
    if (count > kLocalParents) return -1;
    if (count == 1) {
        // The most common list, without the loop.
        const uint32_t item = items[0];
        const GObj* p = ObjRefDeref(item);
        scan->local[0] = item;
        scan->given = scan->local;
        scan->defined = p && p->defined;
        return p && p->visitMark == m;
    }
    bool marked = false;
    bool defined = true;
    for (int i = 0; i < count; ++i) {
        const GObj* p = ObjRefDeref(items[i]);
        marked |= p && p->visitMark == m;
        defined &= p && p->defined;
        scan->local[i] = items[i];
    }
    scan->given = count > 0 ? scan->local : nullptr;
    scan->defined = defined;
    return marked;
}

// The construction flags of child as a child of parent: an iterated image of a dynamic text
// counts as a text that shows other objects, and so does a locus tracing parent (its first
// parent): its samples draw the text parent has at each of them, which must not depend on
// whether some other reader of the text (a table) happened to exist when they were taken.
uint32_t childFlags(const GObj* parent, const GObj* child) {
    uint32_t flags = GObjValidRow(child->constraint) ? ConstraintTable[child->constraint].flags : 0;
    if (child->constraint == kRowIteratedImage && parent->constraint == kRowMergedText)
        flags |= kConstraintShowsObjects;
    const bool locus = child->constraint == kRowLocus || child->constraint == kRowValueLocus ||
                       child->constraint == kRowMapPathImage;
    if (locus && GObjListAt(child->parents, 0) == parent) flags |= kConstraintShowsObjects;
    return flags;
}

// The sketch's structure counter and mark generation as one word: they lie side by side, so one
// compare after each compute tells whether it changed the structure or took a generation.
static_assert(offsetof(SketchRecord, markGeneration) ==
              offsetof(SketchRecord, structureCounter) + sizeof(uint32_t));
inline uint64_t walkStamp(const SketchRecord* s) {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(s) + offsetof(SketchRecord, structureCounter),
                sizeof word);
    return word;
}

// The walk's boxes in the low eight bytes of a vector register: the walk unions a box it has not
// yet written with the next one before writing, so each object costs one write of the update
// rectangle rather than two.
#if defined(__SSE2__)
using WalkBox = __m128i;
inline WalkBox walkBoxOf(const Rect16* r) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r));
}
inline WalkBox walkBoxEmpty() {
    return _mm_setr_epi16(0x7fff, 0x7fff, -0x8000, -0x8000, 0, 0, 0, 0);
}
inline WalkBox walkBoxUnion(WalkBox a, WalkBox b) {
    const __m128i low = _mm_min_epi16(a, b);
    const __m128i high = _mm_srli_epi64(_mm_max_epi16(a, b), 32);
    return _mm_unpacklo_epi32(low, high);
}
inline WalkBox walkBoxUnion3(WalkBox a, WalkBox b, WalkBox c) {
    const __m128i low = _mm_min_epi16(_mm_min_epi16(a, b), c);
    const __m128i high = _mm_srli_epi64(_mm_max_epi16(_mm_max_epi16(a, b), c), 32);
    return _mm_unpacklo_epi32(low, high);
}
inline void walkBoxStore(Rect16* r, WalkBox b) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r), b);
}
#else
using WalkBox = Rect16;
inline WalkBox walkBoxOf(const Rect16* r) {
    return *r;
}
inline WalkBox walkBoxEmpty() {
    Rect16 r;
    Rect16SetEmpty(&r);
    return r;
}
inline WalkBox walkBoxUnion(WalkBox a, WalkBox b) {
    Rect16Union(&a, &b);
    return a;
}
inline WalkBox walkBoxUnion3(WalkBox a, WalkBox b, WalkBox c) {
    return walkBoxUnion(walkBoxUnion(a, b), c);
}
inline void walkBoxStore(Rect16* r, WalkBox b) {
    *r = b;
}
#endif

// Grows the sketch's update rectangle by a box held back.
inline void flushBox(SketchRecord* s, WalkBox* held) {
    walkBoxStore(&s->updateRect, walkBoxUnion(walkBoxOf(&s->updateRect), *held));
    *held = walkBoxEmpty();
}
// Grows it by the box held back and another in one write.
inline void flushBoxes(SketchRecord* s, WalkBox* held, WalkBox box) {
    walkBoxStore(&s->updateRect, walkBoxUnion3(walkBoxOf(&s->updateRect), *held, box));
    *held = walkBoxEmpty();
}

// One object of the update walk whose parent list is longer than the native copy holds: tested
// for a marked parent by decoding the list, recomputed from a heap copy. 1 when it was chained.
[[gnu::noinline]] bool walkLongList(SketchRecord* s, GObj* at, uint32_t m, GObj** tail) {
    if (at->visitMark != m) {
        if (!hasMarkedParent(at, m)) return false;
        at->visitMark = m;
    }
    (*tail)->chainNext = at;
    at->chainNext = nullptr;
    *tail = at;
    recomputeRedrawIn(s, at);
    return true;
}

// The walk after the seed, which was chained, marked m and recomputed: chains and recomputes every
// later object with a marked parent. The stamp is the sketch's walkStamp while the walk's marks and
// links are its own. Returns null when the walk reached the end of the list as it began, else the
// last object it recomputed (a compute changed the current sketch, the structure or took a
// generation).
//
// The update rectangle holds what it held in two unions per object whenever code other than the
// walk's own can see it (a compute, the label service, the kernel heap): an object's new box is
// held back only until the next object's old box is added before its compute, or the walk ends.
GObj* updateWalk(SketchRecord* s, GObj* seed, uint32_t m, uint64_t stamp) {
    GObj* tail = seed;
    WalkBox held = walkBoxEmpty();
    ParentScan scan;
    for (GObj* at = seed->listNext; at; at = at->listNext) {
        {
            // Records made one after another mostly lie at one distance, so the record eight
            // steps on is likely where that step, repeated, leads: fetching its first lines and
            // its class data now lets the reads of several records overlap instead of each
            // record waiting for the link in the one before. A wrong guess costs one wasted
            // fetch (a prefetch never faults).
            const auto here = reinterpret_cast<uintptr_t>(at);
            const auto step = reinterpret_cast<uintptr_t>(at->listNext) - here;
            const auto* ahead = reinterpret_cast<const char*>(here + kPrefetchSteps * step);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            __builtin_prefetch(ahead + sizeof(GObj));
        }
        // A short parent list is decoded once: for the mark test, the defined test and the copy
        // the compute is given. Nothing between the scan and the compute writes another object.
        const int scanned = scanParents(at, m, &scan);
        if (scanned < 0) [[unlikely]] {
            flushBox(s, &held);
            if (!walkLongList(s, at, m, &tail)) continue;
            if (CurrentSketch != s || walkStamp(s) != stamp) return at;
            continue;
        }
        if (at->visitMark != m) {
            if (!scanned) continue;
            at->visitMark = m;
        }
        tail->chainNext = at;
        at->chainNext = nullptr;
        tail = at;
        // The old box joins the one held back in one write before the compute.
        if (at->label.shown) [[unlikely]] {
            // The label service may be asked (a pending layout): it sees the rectangle whole.
            flushBox(s, &held);
            Rect16 box;
            if (GObjPaintedBox(at, &box)) unionBox(&s->updateRect, &box);
        } else {
            const WalkBox old =
                at->defined && at->hidden == 0 ? walkBoxOf(&at->bounds) : walkBoxEmpty();
            flushBoxes(s, &held, old);
        }
        if (at->toolIndex == -1) recomputeScanned(at, scan);
        if (CurrentSketch != s) [[unlikely]] {
            SketchRecord* now = CurrentSketch;
            Rect16 box;
            if (now && GObjPaintedBox(at, &box)) unionBox(&now->updateRect, &box);
            return at;
        }
        // The new box is held back until the next object's old box or the walk's end.
        if (at->label.shown) [[unlikely]] {
            Rect16 box;
            if (GObjPaintedBox(at, &box)) unionBox(&s->updateRect, &box);
        } else if (at->defined && at->hidden == 0) {
            held = walkBoxOf(&at->bounds);
        }
        if (walkStamp(s) != stamp) [[unlikely]] {
            flushBox(s, &held);
            return at;
        }
    }
    flushBox(s, &held);
    return nullptr;
}

}  // namespace

const GObjComputeOverride* GObjComputeOverrideInstall(const GObjComputeOverride* override) {
    const GObjComputeOverride* previous = computeOverride;
    computeOverride = override;
    return previous;
}

void GObjRecompute(GObj* obj, Rect16* rect, int relabel) {
    if (obj->toolIndex != -1) return;
    recomputeObject(obj, relabel);
    if (rect) GObjUnionBounds(obj, rect);
}

void GObjRecomputeRedraw(GObj* obj) {
    // The old and the new painted box, each taken once.
    recomputeRedrawIn(CurrentSketch, obj);
}

int GObjCollectDependents(GObj** head, int single) {
    GObj* seed = *head;
    SketchRecord* s = CurrentSketch;
    if (!seed || !s) return 0;
    const uint32_t m = GraphNewGeneration();
    GObj* first = nullptr;
    GObj* tail = nullptr;
    GObj* scan;
    // The count starts at 1 in both forms: the single seed is chained without counting, the
    // several seeds are counted as the scan meets them.
    int count = 1;
    if (single || !seed->chainNext) {
        seed->visitMark = m;
        seed->chainNext = nullptr;
        chainAppend(&first, &tail, seed);
        // A seed outside the list has no successor to scan from.
        scan = GObjIsListed(seed) ? seed->listNext : nullptr;
    } else {
        for (GObj* at = seed; at; at = at->chainNext) at->visitMark = m;
        scan = s->firstObject;
    }
    for (GObj* obj = scan; obj; obj = obj->listNext) {
        if (obj->visitMark != m) {
            if (!hasMarkedParent(obj, m)) continue;
            obj->visitMark = m;
        }
        chainAppend(&first, &tail, obj);
        ++count;
    }
    if (tail) tail->chainNext = nullptr;
    *head = first;
    return count;
}

GObj** GObjUpdateOrderArray(GObj* obj) {
    GObj* head = obj;
    const int count = GObjCollectDependents(&head, 1);
    auto* array = static_cast<GObj**>(KernelAlloc(sizeof(GObj*) * (size_t(count) + 1), 0));
    if (!array) return nullptr;
    int i = 0;
    for (GObj* at = head; at && i < count; at = at->chainNext) array[i++] = at;
    array[i] = nullptr;
    return array;
}

void GObjUpdateFrom(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    // The dependents pass and the update loop in one walk over the list: each object is chained
    // and recomputed as the scan meets it, so the list is read once. The parents an object is
    // tested against stand before it and were marked already, so the chain, the marks and the
    // order are those of the two passes, as long as no compute takes a generation or changes the
    // structure. When one does, the marks and links of the walk are no longer its own: the
    // dependents are collected anew and the update goes on after the object just recomputed.
    if (!obj || !s || !GObjIsListed(obj)) {
        GObj* head = obj;
        GObjCollectDependents(&head, 1);
        GObjUpdateChain(head, 1, nullptr);
        return;
    }
    const uint32_t m = GraphNewGeneration();
    const uint64_t stamp = walkStamp(s);
    obj->visitMark = m;
    obj->chainNext = nullptr;
    GObj* done = obj;
    recomputeRedrawIn(s, obj);
    if (CurrentSketch == s && walkStamp(s) == stamp) {
        done = updateWalk(s, obj, m, stamp);
        if (!done) return;
    }
    // A compute built a chain of its own or changed the graph: collect again and update the
    // dependents that follow the last recomputed object (all of them when it left the chain).
    if (CurrentSketch != s) return;
    GObj* head = obj;
    GObjCollectDependents(&head, 1);
    GObj* rest = head ? head->chainNext : nullptr;
    for (GObj* at = rest; at; at = at->chainNext) {
        if (at == done) {
            rest = at->chainNext;
            break;
        }
    }
    GObjUpdateChain(rest, 1, nullptr);
}

void GObjUpdateChain(GObj* first, int useChain, GObj** array) {
    if (useChain) {
        for (GObj* obj = first; obj;) {
            // The link is read first: a compute function may build a chain of its own.
            GObj* next = obj->chainNext;
            GObjRecomputeRedraw(obj);
            obj = next;
        }
        return;
    }
    for (GObj** at = array; at && *at; ++at) GObjRecomputeRedraw(*at);
}

void GObjUpdateList(const GObjUpdatePair* list) {
    Rect16 rect;
    Rect16SetEmpty(&rect);
    for (const GObjUpdatePair* pair = list; pair && pair->obj; ++pair) {
        unionPainted(pair->obj, &rect);
        const bool placed = (pair->flags & kUpdatePlaced) && !(pair->flags & kUpdateVisited);
        if (!placed) recomputeInto(pair->obj, &rect);
    }
    SketchUnionUpdateRect(&rect);
}

void SketchRecomputeAll(int withOldBounds) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    Rect16 rect;
    Rect16SetEmpty(&rect);
    for (GObj* obj = s->firstObject; obj; obj = obj->listNext) {
        if (withOldBounds) unionPainted(obj, &rect);
        recomputeInto(obj, &rect);
    }
    SketchUnionUpdateRect(&rect);
}

void GObjSetHidden(GObj* obj, int value, int recordUndo) {
    SketchRecord* s = CurrentSketch;
    if (!s || !GObjIsListed(obj)) {
        obj->hidden = value;
        return;
    }
    if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupShown);
    SketchInvalidateObject(obj);
    const int old = obj->hidden;
    obj->hidden = value;
    if (old != 1 && value == 1) s->hiddenCount++;
    if (old == 1 && value != 1) s->hiddenCount--;
    if (value == 0) {
        if (obj->toolIndex == -1) GObjRecompute(obj, nullptr, 0);
        if (separateLabelShown(obj)) {
            LabelComputeAnchor(obj);
            LabelInvalidate(obj);
        }
    }
    SketchInvalidateObject(obj);
    if (recordUndo) GObjRecordVisibilityUndo(obj, value == 0);
    BtnSyncTogglesOf(obj);
}

int GObjSetHiddenIfChanged(GObj* obj, int value, int recordUndo) {
    if (obj->hidden != value) GObjSetHidden(obj, value, recordUndo);
    return value;
}

int GObjRecordVisibilityUndo(GObj* obj, int shown) {
    // The entry types double as the action kinds "Pokažite" and "Sakrijte".
    const int type = shown ? kUndoShown : kUndoHidden;
    UndoDescriptor descriptor = {type, UndoGenusNameIndex(obj->genus, 1), 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof(ObjRef), &cursor);
    if (!record) return 100;
    obj->chainNext = nullptr;
    UndoWriteObjectChain(obj, type, &cursor, 1);
    UndoCommit(record, 0);
    return 0;
}

int ObjClassVisibleInContext(GObj* obj, int* staleOut) {
    *staleOut = 0;
    if (obj->hidden == 0 && KernelNestingCounter == 0) return 0;
    if (KernelNestingCounter > 1) return 1;
    if (obj->shadow) {
        *staleOut = 1;
        return 1;
    }
    if (ObjClassHasFlaggedChild(obj)) return 0;
    *staleOut = 1;
    return 1;
}

int ObjClassHasFlaggedChild(GObj* obj) {
    WalkStack stack;
    if (!stack.Push(obj, 0)) return 1;
    // A generation is taken only when the walk first goes below a hidden child; a descendant
    // examined once in this call answered 0 and is skipped when met again.
    uint32_t examined = 0;
    while (!stack.Empty()) {
        WalkFrame& frame = stack.Top();
        GObj* parent = frame.obj;
        if (frame.next >= ArenaCountOf(parent->children)) {
            stack.Pop();
            continue;
        }
        GObj* child = GObjListAt(parent->children, frame.next++);
        if (!child) continue;
        const uint32_t flags = childFlags(parent, child);
        if (flags & kConstraintShowsObjects) {
            if (child->hidden == 0) return 1;
            if (!examined) examined = GraphNewGeneration();
            if (child->visitMark == examined) continue;
            child->visitMark = examined;
            if (!stack.Push(child, 0)) return 1;
        } else if (flags & kConstraintTable) {
            return 1;
        }
    }
    return 0;
}
