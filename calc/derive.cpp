// Derivatives; see derive.h.
#include "calc/derive.h"

#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "calc/measure.h"
#include "calc/rewrite.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "text/caption.h"

namespace {

// d/dx F(x): the variable, a call of parent 0, d/dx.
constexpr uint16_t kExactCode[] = {0x3000, 0x7000, 0x200D};
constexpr double kExactPool[] = {0};
// The central difference, stored with its subtractions' operands exchanged as the key-token
// writer expects: (F(x+0.005) - F(x-0.005)) / 0.01.
constexpr uint16_t kApproxCode[] = {0x3001, 0x3000, 0x1001, 0x7000, 0x3001, 0x3000,
                                    0x1000, 0x7000, 0x1001, 0x3002, 0x1003};
constexpr double kApproxPool[] = {0, 0.005, 0.01};

// A kernel-heap copy of a template; 0 or 100.
template <size_t C, size_t P>
int templateProgram(const uint16_t (&code)[C], const double (&pool)[P], ExprProgram* out) {
    *out = {};
    out->code = static_cast<uint16_t*>(KernelAlloc(sizeof code, 0));
    out->pool = static_cast<double*>(KernelAlloc(sizeof pool, 0));
    if (!out->code || !out->pool) {
        ExprProgramFree(out);
        return 100;
    }
    std::memcpy(out->code, code, sizeof code);
    std::memcpy(out->pool, pool, sizeof pool);
    out->codeLength = int32_t(C);
    out->constantCount = int32_t(P);
    return 0;
}

// The derivative's program under the rules (exact) or the central difference, with its parent
// list starting with the source; 0, or an error with nothing left to free.
int deriveProgram(GObj* source, int exact, const RewriteRuleSet* rules, BusyRecord* busy,
                  ExprProgram* program, ArenaList* list) {
    *list = 0;
    if (!GObjListAppend(list, source)) return 100;
    int rc = exact ? templateProgram(kExactCode, kExactPool, program)
                   : templateProgram(kApproxCode, kApproxPool, program);
    if (rc == 0 && exact) rc = ExprRewriteRun(list, busy, program, rules);  // frees both on failure
    if (rc) {  // a run frees both itself, but a refused nested run touches nothing
        ExprProgramFree(program);
        ArenaFree(list);
    }
    return rc;
}

}  // namespace

int ExprDerive(GObj* source, CalcKeyDef* def, ArenaList* parents, int exact, BusyRecord* busy) {
    ExprProgram program = {};
    ArenaList list = 0;
    // Powers and products of sums stay whole: an expansion sums terms that cancel into wrong
    // digits away from the origin or for other values of the parameters it names, while the
    // chain-rule form n*(u)^(n-1)*u' computes the derivative wherever it is defined.
    int rc = deriveProgram(source, exact, &ExprRewriteRulesUnexpanded(), busy, &program, &list);
    if (rc) return rc;
    CalcKeyDef out = {CalcObjForm(source), 0, nullptr};
    bool written = true;
    rc = ExprToKeys(&program, &out, &written);
    ExprProgramFree(&program);
    // An exact derivative shows "=": a constant whose digits would not read back as the one
    // derived would make it a rounded one, so the approximation is kept instead.
    if (rc == 0 && !written) {
        KernelFree(out.tokens);
        rc = kRwErrComplex;
    }
    if (rc) {
        ArenaFree(&list);
        return rc;
    }
    KernelFree(def->tokens);
    *def = out;
    *parents = list;
    return 0;
}

namespace {

constexpr int kGenusExactDerivative = 58;
constexpr int kBusyTitleDerivatives = 0;

CalcObject* calcOf(GObj* obj) {
    return reinterpret_cast<CalcObject*>(obj);
}

// 1 when the tokens use a direct or an inverse trigonometric function (sin ... Arctg).
bool usesTrigonometry(const CalcObject* c) {
    for (int i = 0; i < c->tokenCount; i++) {
        const CalcToken t = c->tokens[i];
        if (CalcTokenCategory(t) == kTokCatFunction && CalcTokenIndex(t) <= 5) return true;
    }
    return false;
}

// True when the function, or a function it calls at any depth, has the property.
bool reaches(GObj* function, bool (*has)(GObj*), int depth = 0) {
    if (!function || function->objClass != kClassCalc || depth > kExprCallDepthLimit) return false;
    if (has(function)) return true;
    const CalcObject* c = calcOf(function);
    for (int i = 0; i < c->tokenCount; i++) {
        const CalcToken t = c->tokens[i];
        if (CalcTokenCategory(t) == kTokCatCall &&
            reaches(GObjListAt(function->parents, CalcTokenIndex(t)), has, depth + 1))
            return true;
    }
    return false;
}

// A function using a trigonometric function. In a sketch that measures angles in degrees those
// take and give degrees, so a closed form written with the radian rules (sin' = cos) would be off
// by the factor pi/180 at every such step.
bool usesTrigonometry(GObj* function) {
    return usesTrigonometry(calcOf(function));
}

// A function without a written definition (one defined by data). The rules can only write a
// difference quotient for a call of one, which is not its derivative, so the derivative is the
// approximation.
bool isUnwritten(GObj* function) {
    const CalcObject* c = calcOf(function);
    return CalcObjIsFunction(function) &&
           !(c->tokenCount > 0 && c->program.codeLength > 0 && c->form < kCalcFormCalculation);
}

// Whether the closed form of the radian rules is the derivative of the source in the sketch's
// angle unit; where it is not, the derivative stays the central difference, which is evaluated in
// the sketch's unit like the source.
bool exactInAngleUnit(GObj* source) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const bool degrees = settings && (settings->angleUnit == 1 || settings->angleUnit == 2);
    return !degrees || !reaches(source, usesTrigonometry);
}

// The derivative command's batch state: the selected functions and the new derivatives.
struct DeriveBatch {
    ArenaList selection;
    ArenaList created;
};

}  // namespace

int CalcRederive(int exact, GObj* obj, BusyRecord* busy) {
    GObj* source = obj ? GObjListAt(obj->parents, 0) : nullptr;
    if (!source || source->objClass != kClassCalc) return 0;
    const CalcObject* s = calcOf(source);
    // The derivative of an approximate derivative approximates too, whatever its own form.
    const int useExact = exact && s->tokenCount > 0 &&
                         source->genus != kCalcGenusApproxDerivative && exactInAngleUnit(source) &&
                         !reaches(source, isUnwritten);
    CalcKeyDef def = {0, 0, nullptr};
    ExprProgram program = {};
    ArenaList parents = 0;
    ArenaList candidates = 0;
    int rc = ExprDerive(source, &def, &candidates, useExact, busy);
    if (rc) return rc;
    rc = ExprParseTokens(&def, candidates, source, &program, &parents, nullptr);
    ArenaFree(&candidates);
    if (rc) {
        // Derived tokens that do not parse leave the approximate definition: reported as too
        // complex, so the caller says so.
        KernelFree(def.tokens);
        return rc == kExprErrMemory ? kRwErrMemory : kAlertTooComplex;
    }
    alignas(CalcEditRecord) unsigned char payload[kCalcEditHeader + sizeof(CalcEditRecord)];
    const uint32_t one = 1;
    std::memcpy(payload, &one, sizeof one);
    const CalcEditRecord rec = {
        ObjRefOf(obj), parents, s->form,     def.count,
        def.tokens,    program, s->notation, useExact ? kGenusExactDerivative : kGenusDerivative};
    CalcEditPut(payload, 0, rec);
    CalcCmdUpdateChain(payload, 0);
    CalcCmdFreeTemp(payload);  // the record now holds the old definition
    return 0;
}

int CalcRederiveList(ArenaList* list) {
    if (!list || !*list) return 0;
    BusyRecord* busy = nullptr;
    BusyBegin(kBusyTitleDerivatives, 0, 1, &busy);
    int rc = 0;
    while (ArenaCountOf(*list) > 0) {
        GObj* obj = GObjListAt(*list, 0);
        ViewPaintRefresh(0);
        rc = obj ? CalcRederive(1, obj, busy) : 0;
        if (rc) break;
        ArenaRemoveItem(*list, ArenaItemAt(*list, 0), 1);
    }
    if (busy) BusyEnd(busy);
    if (rc) AlertShowError(rc == kRwErrMemory ? kAlertTooComplex : rc, 0);
    return rc;
}

void CalcRederiveForAngleUnit() {
    if (!CurrentSketch) return;
    // In list order, so that a derivative of a derivative follows its source's new definition.
    ArenaList list = 0;
    for (GObj* obj = CurrentSketch->firstObject; obj; obj = obj->listNext) {
        if (obj->objClass != kClassCalc || obj->constraint != kRowDerivative) continue;
        if (!reaches(GObjListAt(obj->parents, 0), usesTrigonometry)) continue;
        if (!GObjListAppend(&list, obj)) {
            ArenaFree(&list);
            AlertShowError(kAlertTooComplex, 0);
            return;
        }
    }
    CalcRederiveList(&list);
    ArenaFree(&list);
}

GObj* CalcNewDerivative(int index, void* user, uint16_t* status) {
    auto* batch = static_cast<DeriveBatch*>(user);
    GObj* source = GObjListAt(batch->selection, index);
    if (!source) return nullptr;
    CalcObject* s = calcOf(source);
    CalcAskRadians(usesTrigonometry(s) ? 1 : 0, kAlertRadiansForDerivatives, 1);
    CalcCreationRecord rec = {};
    rec.form = s->form;
    if (!CaptionInitFormat(kMeasureKindFunction, &rec.caption)) return nullptr;
    rec.caption.captionMode = 3;
    rec.optionBits = s->notation == 0 ? kCalcOptNoNotation : 0;
    CalcKeyDef def = {s->form, 0, nullptr};
    ArenaList parents = 0;
    if (ExprDerive(source, &def, &parents, 0, nullptr)) {
        MeasurePlace(nullptr, &rec.caption);
        return nullptr;
    }
    rec.count = def.count;
    rec.tokens = def.tokens;
    GObj* obj = GObjCreate(kRowDerivative, 0, parents, &rec, 0, 1, 0, status);
    // A definition that failed to go in keeps its caption (and tokens) with the record.
    CalcApplyDefinition(nullptr, &rec);  // frees what was not taken
    if (!obj) return nullptr;
    if (!GObjListAppend(&batch->created, obj)) {
        BatchRollbackItem(index, user, obj, *status);
        return nullptr;
    }
    return obj;
}

void CalcCmdDerivative(int32_t) {
    if (!CurrentSketch) return;
    // The radians question may change the angle unit before a batch that then fails.
    const CalcCommandStart before = CalcCommandStartOf(CurrentSketch);
    DeriveBatch batch = {};
    int count = 0;
    for (GObj* obj = SelBuildChainEarliestFirst(); obj; obj = obj->chainNext)
        if (CalcObjIsFunction(obj)) count++;
    for (GObj* obj = SelBuildChainEarliestFirst(); obj; obj = obj->chainNext) {
        if (CalcObjIsFunction(obj) && !GObjListAppend(&batch.selection, obj)) {
            ArenaFree(&batch.selection);
            AlertShowError(kResultNoMemory, 0);
            return;
        }
    }
    if (count > 0) {
        if (GObjBuildBatch(1, 0, count, CalcNewDerivative, BatchRollbackItem, &batch, -1)) {
            const uint32_t made = UndoTopSerial(CurrentSketch);
            std::vector<GObj*> derivatives;
            for (int i = 0; i < ArenaCountOf(batch.created); i++)
                derivatives.push_back(GObjListAt(batch.created, i));
            CalcCommandKeepUnit(before);
            CalcRederiveList(&batch.created);
            // The record was named while the derivatives were still approximations: it names
            // them as the exact derivation left them.
            int genus = 0;
            for (GObj* d : derivatives)
                if (d) genus = GenusCommonAncestor(genus, d->genus);
            if (UndoRecord* record = UndoRecordOfSerial(CurrentSketch, made))
                UndoSetNameIndex(record, UndoGenusNameIndex(genus, int(derivatives.size())));
        } else {
            CalcCommandTakeBack(before);
        }
    }
    ArenaFree(&batch.selection);
    ArenaFree(&batch.created);
}
