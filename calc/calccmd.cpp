// The calculation commands' edit records and the radians refusal; see calccmd.h.
#include "calc/calccmd.h"

#include <cstring>
#include <utility>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/derive.h"
#include "calc/exprvector.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/textsvc.h"

namespace {

int g_radiansDeclined = 0;
int g_userEdit = 0;  // CalcCmdApplyEdit is performing its entry
constexpr int kAlertUnitsChange = 128;

bool sameDimensions(const ExprProgram& a, const ExprProgram& b) {
    return a.angleExponent == b.angleExponent && a.distanceExponent == b.distanceExponent &&
           a.mixed == b.mixed;
}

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
    if (obj->constraint == 0 || obj->constraint == kRowCalculation ||
        obj->constraint == kRowFunction) {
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

int CalcPropagateDimensions(GObj* obj, int* spread) {
    auto* c = reinterpret_cast<CalcObject*>(obj);
    if (c->form == kCalcFormCalculation) {
        const ExprProgram& p = c->program;
        int which = 2;  // other
        if (!p.mixed && p.angleExponent == 0 && p.distanceExponent != 0) which = 0;
        if (!p.mixed && p.distanceExponent == 0 && p.angleExponent != 0) which = 1;
        if (const DocSettingsBlock* settings = SketchCurrentSettings())
            c->part.num.precision = settings->precisions[which];
        CalcGenusFromDims(obj);
        TextObjClearRefs(obj);
    }
    int whole = 0;
    const int n = ArenaCountOf(obj->children);
    for (int i = 0; i < n; i++) {
        GObj* child = GObjListAt(obj->children, i);
        if (!child) continue;
        if (child->objClass == kClassCalc && child->constraint == kRowCalculation) {
            auto* cc = reinterpret_cast<CalcObject*>(child);
            const ExprProgram before = cc->program;
            ExprProgramDimensions(&cc->program, child->parents, nullptr);
            if (!sameDimensions(before, cc->program)) {
                if (spread) *spread = 1;
                whole |= CalcPropagateDimensions(child, spread);
            }
        } else if (CalcObjIsFunction(child)) {
            whole |= CalcPropagateDimensions(child, spread);
        } else if (child->constraint >= 0 && child->constraint < kConstraintCount &&
                   (ConstraintTable[child->constraint].flags & kConstraintValueParent)) {
            whole = 1;
        }
    }
    return whole;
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
    int spread = 0;
    int whole = 0;
    for (int i = 0; i < n; i++) {
        GObj* obj = ObjRefDeref(CalcEditGet(payload, i).object);
        if (!obj) continue;
        if (!first) first = obj;
        GObjMoveAfterParents(obj);
        auto* c = reinterpret_cast<CalcObject*>(obj);
        const CalcEditRecord old = CalcEditGet(payload, i);
        const bool changed = !sameDimensions(old.program, c->program);
        if (obj->constraint != kRowDerivative &&
            (!changed || (c->program.mixed && old.program.mixed))) {
            if (c->form == kCalcFormCalculation) CalcGenusFromDims(obj);
        } else if (obj->constraint != kRowDerivative) {
            whole |= CalcPropagateDimensions(obj, &spread);
        }
        ObjClassRelayout(0, obj);
    }
    if (!first) return;
    if (whole) SketchRecomputeAll(0);
    GObjUpdateFrom(first);
    LabelPropagateChange(first);
    if (spread && g_userEdit) {
        ViewPaintRefresh(0);
        AlertShowError(kAlertUnitsChange, 0);
    }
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

namespace {

constexpr int kUndoCalcEdit = 15;
constexpr int kGenusApproxDerivative = 59;

bool isDerivative(GObj* obj) {
    return obj && obj->objClass == kClassCalc && obj->constraint == kRowDerivative;
}

// A derivative's new (approximate) definition from its source, of the form and notation given,
// into rec; 0 or 100 with nothing held.
int derivativeRecord(GObj* derivative, int form, int notation, CalcEditRecord* rec) {
    GObj* source = GObjListAt(derivative->parents, 0);
    if (!source) return 100;
    CalcKeyDef def = {form, 0, nullptr};
    ArenaList candidates = 0;
    if (ExprDerive(source, &def, &candidates, 0, nullptr)) return 100;
    def.form = form;
    ExprProgram program = {};
    ArenaList parents = 0;
    const int rc = ExprParseTokens(&def, candidates, source, &program, &parents, nullptr);
    ArenaFree(&candidates);
    if (rc) {
        KernelFree(def.tokens);
        return 100;
    }
    *rec = {ObjRefOf(derivative), parents, form,     def.count,
            def.tokens,           program, notation, kGenusApproxDerivative};
    return 0;
}

}  // namespace

int CalcReparseDependents(GObj* obj, int* count, void* payload, int form, int notation,
                          ArenaList* list) {
    const int n = ArenaCountOf(obj->children);
    for (int i = n - 1; i >= 0; i--) {
        GObj* child = GObjListAt(obj->children, i);
        if (!child || child->objClass != kClassCalc) continue;
        if (isDerivative(child)) {
            if (payload) {
                CalcEditRecord rec;
                if (derivativeRecord(child, form, notation, &rec)) return 0;
                CalcEditPut(payload, *count + 1, rec);
                const uint32_t filled = uint32_t(*count + 2);
                std::memcpy(payload, &filled, sizeof filled);
                if (!GObjListAppend(list, child)) return 0;
            }
            ++*count;
        } else if (!CalcObjIsFunction(child)) {
            continue;
        }
        if (!CalcReparseDependents(child, count, payload, form, notation, list)) return 0;
    }
    return 1;
}

int CalcCmdApplyEdit(GObj* obj, ArenaList parents, CalcKeyDef* def, ExprProgram* program,
                     int notation) {
    const bool function = def->form != kCalcFormCalculation || CalcObjIsFunction(obj);
    int derivatives = 0;
    if (function) CalcReparseDependents(obj, &derivatives, nullptr, 0, 0, nullptr);
    const size_t size = CalcEditPayloadSize(1 + derivatives);
    const UndoDescriptor descriptor = {0, UndoGenusNameIndex(obj->genus, 1), 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, size, &cursor);
    auto fail = [&](void* payload) {
        if (payload) CalcCmdFreeTempImpl(payload);
        if (record) UndoAbandonRecord(record);
        return 0;
    };
    const CalcEditRecord own = {ObjRefOf(obj), parents,  def->form, def->count,
                                def->tokens,   *program, notation,  obj->genus};
    def->tokens = nullptr;
    def->count = 0;
    *program = {};
    if (!record) {
        uint8_t single[kCalcEditHeader + sizeof(CalcEditRecord)];
        const uint32_t one = 1;
        std::memcpy(single, &one, sizeof one);
        CalcEditPut(single, 0, own);
        return fail(single);
    }
    UndoWriteEntryHeader(&cursor, kUndoCalcEdit, size);
    uint8_t* payload = cursor;
    const uint32_t one = 1;
    std::memcpy(payload, &one, sizeof one);
    CalcEditPut(payload, 0, own);
    ArenaList list = 0;
    int filled = 0;
    if (function && !CalcReparseDependents(obj, &filled, payload, own.form, notation, &list)) {
        ArenaFree(&list);
        return fail(payload);
    }
    g_userEdit = 1;
    UndoCommit(record, 1);
    g_userEdit = 0;
    ArenaList unique = list ? ArenaCopyUnique(list, 0) : 0;
    if (unique) {
        CalcRederiveList(&unique);
        ArenaFree(&unique);
    } else if (list) {
        CalcRederiveList(&list);
    }
    ArenaFree(&list);
    return 1;
}

void CalcToggleFlagRec(GObj* obj, int mode) {
    if (!obj || obj->objClass != kClassCalc) return;
    auto* c = reinterpret_cast<CalcObject*>(obj);
    c->notation = c->notation ? 0 : 1;
    if (!ObjClassToolOwned(obj)) {
        SketchInvalidateObject(obj);
        TextObjClearRefs(obj);
        GObjRecompute(obj, nullptr, 1);
        SketchInvalidateObject(obj);
    }
    const int n = ArenaCountOf(obj->children);
    for (int i = 0; i < n; i++) {
        GObj* child = GObjListAt(obj->children, i);
        if (isDerivative(child) && GObjListAt(child->parents, 0) == obj)
            CalcToggleFlagRec(child, mode);
    }
}

namespace {

int toggleAction(void* data, int phase, PlaceholderArg*) {
    if (phase == 2 || phase == 3)
        CalcToggleFlagRec(ObjRefDeref(ObjRef(reinterpret_cast<uintptr_t>(data))), phase);
    return 0;
}

}  // namespace

int CalcScheduleFlagToggle(GObj* obj) {
    if (!obj || obj->objClass != kClassCalc) return 0;
    return UndoRegisterAction(toggleAction, 1, reinterpret_cast<void*>(uintptr_t(ObjRefOf(obj))));
}

void CalcCmdNewCalculationImpl(int flags) {
    constexpr int kAlertEditDerivative = 137;
    constexpr int kAlertEditDataFunction = 423;
    constexpr int kGenusDataFunction = 60;
    if (flags & kCalcCmdEdit) {
        GObj* obj = CurrentSketch ? CurrentSketch->selection : nullptr;
        if (!obj || obj->objClass != kClassCalc) return;
        if (obj->constraint == kRowDerivative || GenusIsA(obj->genus, kGenusDerivativeBase)) {
            AlertShowError(kAlertEditDerivative, 0);
            return;
        }
        if (obj->constraint == kRowDataFunction || obj->genus == kGenusDataFunction) {
            AlertShowError(kAlertEditDataFunction, 0);
            return;
        }
    }
    // INTERIM: UiRunCalculator: the calculator dialog and its editing run are not built; nothing
    // is made or edited.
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
