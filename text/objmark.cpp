// Marks on objects; see objmark.h.
#include "text/objmark.h"

#include "docfile/docsvc.h"
#include "geometry/anglemark.h"
#include "geometry/curve.h"
#include "geometry/segmark.h"
#include "kernel/batch.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"

namespace {

constexpr int kRowSegmentMark = 120;

// The parameter of the path's point nearest the screen point; false when it is not a path.
bool nearestParam(GObj* curve, Point16 point, double* t) {
    const CurveClassRow* row = curve ? CurveRowOf(curve) : nullptr;
    if (!row || !row->nearestPoint) return false;
    GeomPoint out = {};
    row->nearestPoint(curve, {double(point.x), double(point.y)}, &out, t, nullptr);
    return true;
}

}  // namespace

// INTERIM: MarkCreateAt: no undo record is made.
GObj* MarkCreateAt(GObj* curve, Point16 point, uint32_t modifiers) {
    SegMarkState state = SegMarkDefaults;
    if (!nearestParam(curve, point, &state.position)) return nullptr;
    ArenaList parents = 0;
    if (!GObjListAppend(&parents, curve)) return nullptr;
    uint16_t status = 0;
    GObj* mark = GObjCreate(kRowSegmentMark, 0, parents, &state, 0, 1, 0, &status);
    if (!mark) return nullptr;
    if (!(modifiers & kMarkShiftMask)) SelClearSelection();
    SelAddObject(mark);
    GObjRecomputeRedraw(mark);
    return mark;
}

// INTERIM: MarkCycleCount: no undo record is made.
void MarkCycleCount(GObj* mark, uint32_t modifiers) {
    auto* m = reinterpret_cast<SegmentMark*>(mark);
    m->ticks = m->ticks >= 4 || m->ticks < 1 ? 1 : m->ticks + 1;
    if (!(modifiers & kMarkShiftMask)) SegMarkDefaults.ticks = m->ticks;
    GObjUpdateFrom(mark);
    if (CurrentDoc) DocSetModified(CurrentDoc, 1);
}

// INTERIM: MarkDragPhase: the press records no undo entry.
void MarkDragPhase(int phase, GObj* mark, Point16 point) {
    if (phase != 3) return;
    auto* m = reinterpret_cast<SegmentMark*>(mark);
    double t = 0;
    if (!nearestParam(GObjListAt(mark->parents, 0), point, &t) || t == m->position) return;
    m->position = t;
    GObjUpdateFrom(mark);
    if (CurrentDoc) DocSetModified(CurrentDoc, 1);
}

// INTERIM: MarkStateEqual: the rule creation reuses marks by.
bool MarkStateEqual(const void* saved, GObj* mark) {
    if (!saved || !mark) return false;
    const auto* s = static_cast<const SegMarkState*>(saved);
    const auto* m = reinterpret_cast<const SegmentMark*>(mark);
    return s->position == m->position && s->ticks == m->ticks && s->style == m->style &&
           (s->style == 0 || s->flip == m->flip);
}

namespace {

struct MarkUndo {
    ObjRef mark;
    SegMarkState state;  // exchanged with the mark's on every undo and redo
};

int markUndoAction(void* data, int phase, PlaceholderArg*) {
    auto* u = static_cast<MarkUndo*>(data);
    if (phase == 0 || phase == 1) {
        KernelFree(u);
        return 0;
    }
    if (phase != 2 && phase != 3) return 0;
    GObj* obj = u->mark && ObjRefIsLive(u->mark) ? ObjRefDeref(u->mark) : nullptr;
    if (!obj) return 0;
    auto* m = reinterpret_cast<SegmentMark*>(obj);
    const SegMarkState now = SegMarkStateOf(obj);
    m->position = u->state.position;
    m->ticks = u->state.ticks;
    m->style = u->state.style;
    m->flip = u->state.flip;
    u->state = now;
    GObjUpdateFrom(obj);
    return 0;
}

}  // namespace

// INTERIM: MarkPushUndo: kinds 0 and 2 are not told apart from a change. Without applyNow the
// record holds the given state and an undo exchanges it with the mark's.
int MarkPushUndo(GObj* mark, const void* state, int, int applyNow) {
    if (!mark) return 0;
    auto* u = static_cast<MarkUndo*>(KernelAlloc(sizeof(MarkUndo), 0));
    if (!u) return 0;
    u->mark = ObjRefOf(mark);
    u->state = state ? *static_cast<const SegMarkState*>(state) : SegMarkStateOf(mark);
    return UndoRegisterAction(markUndoAction, applyNow ? 1 : 0, u);
}
