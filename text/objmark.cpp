// Marks on objects; see objmark.h.
#include "text/objmark.h"

#include "docfile/docsvc.h"
#include "geometry/anglemark.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/segmark.h"
#include "kernel/batch.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/subgraph.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kRowSegmentMark = 120;
constexpr int kGenusObjectMark = 75;  // marks on objects

// The undo record of a mark: its state, exchanged with the mark's on every undo and redo.
struct MarkUndo {
    // A reference rather than a pointer, because the object can be gone by the time the callback
    // runs; MarkUndoCallback checks that it is live before following it.
    ObjRef mark;
    SegMarkState state;
    uint16_t kind;  // 0 a new mark; else a change (| 2: with a visibility change)
};

// Writes the fields only. The caller still has to run GObjUpdateFrom so that the mark and what
// depends on it follow the new state.
void putState(GObj* obj, const SegMarkState& s) {
    auto* m = reinterpret_cast<SegmentMark*>(obj);
    m->position = s.position;
    m->ticks = s.ticks;
    m->style = s.style;
    m->flip = s.flip;
}

// The swap is its own inverse, so one record serves undo and redo. With 2 ticks in the record and
// 3 on the mark, undo leaves 2 on the mark and 3 in the record, and redo swaps them back.
void exchange(MarkUndo* u, GObj* obj) {
    const SegMarkState now = SegMarkStateOf(obj);
    putState(obj, u->state);
    u->state = now;
}

void markModified() {
    if (CurrentDoc) DocSetModified(CurrentDoc, 1);
}

}  // namespace

// Fails without touching t when the curve is null, has no class row, or its row has no
// nearestPoint function. The nearest point itself is computed too but dropped; callers need only
// the parameter.
bool MarkNearestParam(Point16 point, GObj* curve, double* t) {
    const CurveClassRow* row = curve ? CurveRowOf(curve) : nullptr;
    if (!row || !row->nearestPoint) return false;
    GeomPoint out = {};
    row->nearestPoint(curve, {double(point.x), double(point.y)}, &out, t, nullptr);
    return true;
}

int MarkUndoCallback(void* record, int phase, PlaceholderArg* name) {
    auto* u = static_cast<MarkUndo*>(record);
    GObj* obj = u && ObjRefIsLive(u->mark) ? ObjRefDeref(u->mark) : nullptr;
    switch (phase) {
        case 0:
            // Discarded on the redo side: a new mark that was undone is owned by the record.
            if (u->kind == 0 && obj && !GObjIsListed(obj)) GObjDestroy(obj, 0, 1);
            KernelFree(u);
            return 0;
        case 1:
            KernelFree(u);
            return 0;
        case 2:
        case 3: {
            // With the mark gone there is nothing to exchange, and the step returns the same 0 as
            // a completed one.
            if (!obj) return 0;
            const bool undo = phase == 2;
            if (u->kind == 0) {
                if (undo) {
                    // Undoing a creation takes the mark out of the sketch without destroying it.
                    // Redo reattaches this same object, and phase 0 destroys it if the record is
                    // discarded while the mark is detached.
                    exchange(u, obj);
                    SketchInvalidateObject(obj);
                    UndoDetachObject(obj, 0);
                    SketchRecomputeAll(0);
                    return 0;
                }
                // A failed reattach returns its code before the exchange, so the record still
                // holds the state it had.
                if (const int rc = UndoReattachObject(obj)) return rc;
                exchange(u, obj);
            } else if (u->kind & 2) {
                // The two directions mirror each other: redo shows the mark and then swaps the
                // state, undo swaps the state and then hides it.
                if (!undo) GObjSetHidden(obj, 0, 0);
                exchange(u, obj);
                if (undo) GObjSetHidden(obj, 1, 0);
            } else {
                exchange(u, obj);
            }
            GObjUpdateFrom(obj);
            // A hidden or unlisted mark is not selected, and the existing selection then stays as
            // it was.
            if (obj->hidden == 0 && GObjIsListed(obj)) {
                SelClearSelection();
                SelAddObject(obj);
            }
            markModified();
            return 0;
        }
        case 4:
            if (name)
                *name = PlaceholderArg::GroupItem(
                    kStrGroupUndoNames, u->kind == 0 ? kUndoActionNewMark : kUndoActionChangeMark);
            return 0;
        default:
            return 0;
    }
}

// A null state suits callers that write the mark themselves, such as MarkDragPhase and
// MarkSetStyleCommand: they must call this before the write, since the mark's state is copied
// here. MarkCycleCount instead passes the new state with applyNow.
int MarkPushUndo(GObj* mark, const void* state, int kind, int applyNow) {
    if (!mark) return 0;
    auto* u = static_cast<MarkUndo*>(KernelAlloc(sizeof(MarkUndo), kAllocZero));
    if (!u) return 0;
    u->mark = ObjRefOf(mark);
    u->state = state ? *static_cast<const SegMarkState*>(state) : SegMarkStateOf(mark);
    u->kind = uint16_t(kind);
    return UndoRegisterAction(MarkUndoCallback, applyNow ? 1 : 0, u);
}

GObj* MarkCreateAt(GObj* curve, Point16 point, uint32_t modifiers) {
    ArenaList parents = 0;
    if (!curve || !GObjListAppend(&parents, curve)) return nullptr;
    SegMarkState state = SegMarkDefaults;
    if (!MarkNearestParam(point, curve, &state.position)) {
        // The list already holds the curve, so this early exit has to free it.
        ArenaFree(&parents);
        return nullptr;
    }
    uint16_t status = 0;
    GObj* mark = GObjCreate(kRowSegmentMark, 0, parents, &state, 0, 1, 0, &status);
    if (!mark) return nullptr;
    // A reused mark existed before this call, so it is recorded as a change; with kind 0, undo
    // would detach a mark that this call did not create.
    MarkPushUndo(mark, nullptr, (status & kStatusReused) ? 1 : 0, 0);
    if (!(modifiers & kMarkShiftMask)) SelClearSelection();
    SelAddObject(mark);
    GObjRecomputeRedraw(mark);
    markModified();
    return mark;
}

void MarkCycleCount(GObj* mark, uint32_t modifiers) {
    if (!mark) return;
    SegMarkState next = SegMarkStateOf(mark);
    // 1 goes to 2 and 4 goes back to 1; a count outside 1 to 4, such as 0 or 7, also restarts at
    // 1.
    next.ticks = next.ticks >= 4 || next.ticks < 1 ? 1 : next.ticks + 1;
    if (!(modifiers & kMarkShiftMask)) SegMarkDefaults.ticks = next.ticks;
    MarkPushUndo(mark, &next, 1, 1);
}

void MarkDragPhase(int phase, GObj* mark, Point16 point) {
    if (!mark) return;
    // The press records the position before the slide, and the moves then write to the mark
    // without further records. One undo therefore returns to the starting position however many
    // moves followed.
    if (phase == 2) {
        MarkPushUndo(mark, nullptr, 1, 0);
        return;
    }
    if (phase != 3) return;
    auto* m = reinterpret_cast<SegmentMark*>(mark);
    double t = 0;
    // Parent 0 is the path MarkCreateAt put in the list. An unchanged parameter skips the
    // recompute and leaves the document's modified flag alone.
    if (!MarkNearestParam(point, GObjListAt(mark->parents, 0), &t) || t == m->position) return;
    m->position = t;
    GObjUpdateFrom(mark);
    markModified();
}

int MarkStateEqualBody(const void* saved, GObj* mark) {
    if (!saved || !mark) return 0;
    const auto* s = static_cast<const SegMarkState*>(saved);
    const auto* m = reinterpret_cast<const SegmentMark*>(mark);
    // Positions must match exactly, without a tolerance. Two marks of style 0 with flips 0 and 1
    // are equal; with style 2 they differ.
    return s->position == m->position && s->ticks == m->ticks && s->style == m->style &&
           (s->style == 0 || s->flip == m->flip);
}

void MarkSetStyleCommand(int32_t argument) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // For example, 0x104 gives choice 4 and leaves the defaults alone, while 0x002 gives style 2
    // and makes it the default.
    const int choice = argument & 0xFF;
    const bool keepDefaults = (argument & 0x100) != 0;
    if (choice > 5) return;
    bool changed = false;
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) {
        if (!GenusIsA(o->genus, kGenusObjectMark) || o->constraint != kRowSegmentMark) continue;
        SegMarkState next = SegMarkStateOf(o);
        if (choice <= 3) {
            // A mark that already has the style is passed over, so it gets no undo record.
            if (next.style == choice) continue;
            next.style = choice;
        } else {
            const int flip = choice == 4 ? 1 : 0;
            if (next.style == 0 || (next.flip & 1) == flip) continue;
            next.flip = flip;
        }
        // The record keeps the state before the change; the new one is stored here.
        if (!MarkPushUndo(o, nullptr, 1, 0)) continue;
        // Reached only once the record is registered; a mark whose change cannot be recorded keeps
        // its old state.
        putState(o, next);
        GObjUpdateFrom(o);
        changed = true;
    }
    // This does not depend on the selection: with no mark selected or changed, the choice still
    // becomes the default for later marks.
    if (!keepDefaults) {
        if (choice <= 3)
            SegMarkDefaults.style = choice;
        else
            SegMarkDefaults.flip = choice == 4 ? 1 : 0;
    }
    if (changed) {
        markModified();
        MenuMarkGroupDirty(kMenuGroupSelection);
    }
}
