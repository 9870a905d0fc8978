// The calculation commands' edit records and the radians refusal; see calccmd.h.
#include "calc/calccmd.h"

#include <cstring>
#include <utility>

#include "calc/calcobj.h"
#include "calc/exprvector.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "text/textsvc.h"

namespace {

int g_radiansDeclined = 0;

// Moves obj's parent links to the list: unlinks from the old parents, links to the new ones.
// Returns the old list.
ArenaList swapParents(GObj* obj, ArenaList parents) {
    GObjUnlinkFromParents(obj);
    const ArenaList old = obj->parents;
    obj->parents = 0;
    if (!GObjSetParents(obj, parents)) {
        // The children lists could not grow: the object keeps its list without back links, as
        // the undo handler may not fail; recomputation reads parents from the object's list.
        obj->parents = parents;
    }
    return old;
}

void swapRecord(CalcEditRecord& rec) {
    GObj* obj = ObjRefDeref(rec.object);
    if (!obj) return;
    auto* c = reinterpret_cast<CalcObject*>(obj);
    ExprCompiledDropCache(obj);
    rec.parents = swapParents(obj, rec.parents);
    std::swap(c->form, rec.form);
    std::swap(c->tokenCount, rec.tokenCount);
    std::swap(c->tokens, rec.tokens);
    std::swap(c->program, rec.program);
    std::swap(c->notation, rec.notation);
    std::swap(obj->genus, rec.genus);
    if (obj->constraint != kRowDerivative) {
        obj->constraint = !obj->parents                     ? 0
                          : c->form == kCalcFormCalculation ? kRowCalculation
                                                            : kRowFunction;
    }
    obj->recomputeCount++;
    TextObjClearRefs(obj);
}

}  // namespace

uint32_t CalcEditCount(const void* payload) {
    uint32_t n = 0;
    std::memcpy(&n, payload, sizeof n);
    return n;
}

CalcEditRecord CalcEditGet(const void* payload, int i) {
    CalcEditRecord rec;
    std::memcpy(&rec, static_cast<const char*>(payload) + CalcEditPayloadSize(i), sizeof rec);
    return rec;
}

void CalcEditPut(void* payload, int i, const CalcEditRecord& rec) {
    std::memcpy(static_cast<char*>(payload) + CalcEditPayloadSize(i), &rec, sizeof rec);
}

void CalcCmdUpdateChainImpl(void* payload, int undo) {
    const int n = int(CalcEditCount(payload));
    for (int k = 0; k < n; k++) {
        const int i = undo ? n - 1 - k : k;
        CalcEditRecord rec = CalcEditGet(payload, i);
        swapRecord(rec);
        CalcEditPut(payload, i, rec);
    }
    GObj* first = nullptr;
    for (int i = 0; i < n; i++) {
        GObj* obj = ObjRefDeref(CalcEditGet(payload, i).object);
        if (!obj) continue;
        if (!first) first = obj;
        GObjMoveAfterParents(obj);
        auto* c = reinterpret_cast<CalcObject*>(obj);
        if (c->form == kCalcFormCalculation && obj->constraint != kRowDerivative)
            CalcGenusFromDims(obj);
        ObjClassRelayout(0, obj);
    }
    if (!first) return;
    GObjUpdateFrom(first);
    LabelPropagateChange(first);
}

void CalcCmdFreeTempImpl(void* payload) {
    const int n = int(CalcEditCount(payload));
    for (int i = 0; i < n; i++) {
        CalcEditRecord rec = CalcEditGet(payload, i);
        ArenaFree(&rec.parents);
        KernelFree(rec.tokens);
        ExprProgramFree(&rec.program);
        rec.tokens = nullptr;
        rec.tokenCount = 0;
        CalcEditPut(payload, i, rec);
    }
}

int CalcRadiansDeclined() {
    return g_radiansDeclined;
}
void CalcRadiansDecline() {
    g_radiansDeclined = 1;
}
void CalcRadiansDeclinedReset() {
    g_radiansDeclined = 0;
}
