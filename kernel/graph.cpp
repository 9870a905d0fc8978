// The dependency graph; see graph.h.
#include "kernel/graph.h"

#include "kernel/check.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/walkstack.h"

namespace {

struct Visitor {
    GraphVisitFn callback;
    uintptr_t context;
};

// The installed visitors. Visits do not nest: a callback that installs another visitor changes
// the callback the rest of the walk calls, as the globals always did.
Visitor ancestorVisitor;
Visitor descendantVisitor;

// Takes obj out of the object list and puts it back just after target.
void moveBehind(GObj* obj, GObj* target) {
    GObjListSpliceOut(obj);
    GObjListSpliceIn(obj, target);
    CurrentSketch->structureCounter++;
}

// The visit of one object and everything the walk reaches below it; the list is the parents
// (ancestors) or the children (descendants).
void visitFrom(GObj* start, bool ancestors) {
    const Visitor& visitor = ancestors ? ancestorVisitor : descendantVisitor;
    auto listOf = [ancestors](GObj* obj) { return ancestors ? obj->parents : obj->children; };
    if (!start) return;
    WalkStack stack;
    // The callback runs first; only then are the object's items counted, last item first.
    auto enter = [&](GObj* obj) {
        if (!visitor.callback || !visitor.callback(obj, visitor.context)) return true;
        const int count = ArenaCountOf(listOf(obj));
        return count == 0 || stack.Push(obj, count - 1);
    };
    if (!enter(start)) return;
    while (!stack.Empty()) {
        WalkFrame& frame = stack.Top();
        if (frame.next < 0) {
            stack.Pop();
            continue;
        }
        GObj* item = GObjListAt(listOf(frame.obj), frame.next--);
        if (item && !enter(item)) return;
    }
}

void install(Visitor* visitor, GraphVisitFn callback, uintptr_t context, int includeSelf, GObj* obj,
             bool ancestors) {
    *visitor = {callback, context};
    if (!obj) return;
    if (includeSelf) {
        visitFrom(obj, ancestors);
        return;
    }
    // The first level goes in item order; the count is read again after each visit.
    for (int i = 0; i < ArenaCountOf(ancestors ? obj->parents : obj->children); ++i)
        if (GObj* item = GObjListAt(ancestors ? obj->parents : obj->children, i))
            visitFrom(item, ancestors);
}

}  // namespace

void GraphRenumberList() {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    uint32_t n = 0;
    for (GObj* obj = s->firstObject; obj; obj = obj->listNext) obj->visitMark = n++;
    s->markGeneration = n;
}

uint32_t GraphReserveGenerations(uint32_t count) {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    if (s->markGeneration > UINT32_MAX - count) GraphRenumberList();
    return s->markGeneration;
}

uint32_t GraphTakeGenerations(uint32_t count) {
    SketchRecord* s = CurrentSketch;
    if (!s || count == 0) return 0;
    const uint32_t first = GraphReserveGenerations(count) + 1;
    s->markGeneration += count;
    return first;
}

uint32_t GraphNewGeneration() {
    return GraphTakeGenerations(1);
}

void GraphRelinkAfter(GObj* obj, GObj* target) {
    if (!CurrentSketch || !obj || !target || obj == target || !GObjIsListed(obj) ||
        !GObjIsListed(target))
        return;
    // The objects from obj's old successor up to target each move up one place.
    uint32_t n = obj->visitMark;
    GObj* at = obj->listNext;
    for (; at; at = at->listNext) {
        at->visitMark = n++;
        if (at == target) break;
    }
    if (!at) {
        if (kKernelChecked) KernelBugStop("GraphRelinkAfter: the target stands before the object");
        // The numbers after obj were changed on the way; make them whole again.
        GraphRenumberList();
        return;
    }
    moveBehind(obj, target);
    obj->visitMark = n;
}

int GraphMoveAfterLastParent(GObj* obj) {
    if (!obj || !GObjIsListed(obj)) return 0;
    GObj* last = nullptr;
    const int count = ArenaCountOf(obj->parents);
    for (int i = 0; i < count; ++i) {
        GObj* p = GObjListAt(obj->parents, i);
        if (p && GObjIsListed(p) && (!last || p->visitMark > last->visitMark)) last = p;
    }
    if (!last || last->visitMark <= obj->visitMark) return 0;
    GraphRelinkAfter(obj, last);
    return 1;
}

void GraphReorderDescendants(GObj* obj) {
    WalkStack stack;
    if (!obj || !stack.Push(obj, 0)) return;
    while (!stack.Empty()) {
        WalkFrame& frame = stack.Top();
        if (frame.next >= ArenaCountOf(frame.obj->children)) {
            stack.Pop();
            continue;
        }
        GObj* child = GObjListAt(frame.obj->children, frame.next++);
        // A child that did not move needs no visit: its own children already stand behind it.
        if (child && GraphMoveAfterLastParent(child) && !stack.Push(child, 0)) return;
    }
}

void GObjMoveAfterParents(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    if (!s || !obj || !GObjIsListed(obj)) return;
    // The mark g + 1 is borrowed without advancing the counter.
    const uint32_t mark = GraphReserveGenerations(1) + 1;
    const int count = ArenaCountOf(obj->parents);
    int distinct = 0;
    for (int i = 0; i < count; ++i) {
        GObj* p = GObjListAt(obj->parents, i);
        if (p && p->visitMark != mark) {
            p->visitMark = mark;
            ++distinct;
        }
    }
    GObj* target = nullptr;
    int met = 0;
    for (GObj* at = obj->listNext; at; at = at->listNext) {
        if (at->visitMark != mark) continue;
        target = at;
        if (++met == distinct) break;
    }
    for (int i = 0; i < count; ++i)
        if (GObj* p = GObjListAt(obj->parents, i)) p->visitMark = 0;
    if (!target) return;
    moveBehind(obj, target);
    GraphRenumberList();
    GraphMoveAfterLastParent(obj);
    GraphReorderDescendants(obj);
}

int GraphIsAncestor(GObj* obj, GObj* candidate) {
    if (!obj) return 0;
    const uint32_t g = GraphNewGeneration();
    WalkStack stack;
    if (!stack.Push(obj, 0)) return 1;
    while (!stack.Empty()) {
        WalkFrame& frame = stack.Top();
        if (frame.next >= ArenaCountOf(frame.obj->parents)) {
            GObj* done = frame.obj;
            stack.Pop();
            // An ancestor is marked once its own search is over; obj itself is not marked.
            if (!stack.Empty()) done->visitMark = g;
            continue;
        }
        GObj* p = GObjListAt(frame.obj->parents, frame.next++);
        if (!p) continue;
        if (p == candidate) return 1;
        // Every mark below g is older than this search. Comparing for inequality rather than
        // "below g" also searches an object whose mark is stale from before a renumbering (an
        // object outside the list then), which "below g" would skip.
        if (p->visitMark != g && !stack.Push(p, 0)) return 1;
    }
    return 0;
}

void GraphSetAncestorVisitor(GraphVisitFn callback, uintptr_t context, int includeSelf, GObj* obj) {
    install(&ancestorVisitor, callback, context, includeSelf, obj, true);
}

void GraphSetDescendantVisitor(GraphVisitFn callback, uintptr_t context, int includeSelf,
                               GObj* obj) {
    install(&descendantVisitor, callback, context, includeSelf, obj, false);
}

void GraphVisitAncestors(GObj* obj) {
    visitFrom(obj, true);
}

void GraphVisitDescendants(GObj* obj) {
    visitFrom(obj, false);
}

int GraphMarkVisited(GObj* obj, uintptr_t mark) {
    if (obj->visitMark == uint32_t(mark)) return 0;
    obj->visitMark = uint32_t(mark);
    return 1;
}
