// The calculation commands' edit records and the radians refusal; see calccmd.h.
#include "calc/calccmd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/derive.h"
#include "calc/exprvector.h"
#include "calc/measure.h"
#include "calc/plot.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/command.h"
#include "tools/toolsvc.h"

namespace {

// Once set, CalcAskRadians gives 0 without a prompt whenever another unit is in force and
// CalcOfferRadians leaves both axis flags at 0, until CalcRadiansDeclinedReset clears it.
int g_radiansDeclined = 0;
// CalcCmdUpdateChainImpl reads it to decide on the units-change alert, so the alert is tied to the
// first performance of an edit and a later undo or redo of the same entry stays silent.
int g_userEdit = 0;  // CalcCmdApplyEdit is performing its entry

// Exponents are compared even when both programs are mixed, so two mixed programs can count as
// different. CalcCmdUpdateChainImpl tests for that pair separately.
bool sameDimensions(const ExprProgram& a, const ExprProgram& b) {
    return a.angleExponent == b.angleExponent && a.distanceExponent == b.distanceExponent &&
           a.mixed == b.mixed;
}

// Moves obj's parent links to the list: unlinks from the old parents, links to the new ones.
// Returns the old list.
ArenaList swapParents(GObj* obj, ArenaList parents) {
    // The links in the parents' children lists must go while obj->parents still names the old
    // parents. The field is then cleared, so the old list passes whole to the caller, who owns it
    // from here on.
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

// Exchanges the object's definition with the one in the record, so the same call applies an edit
// and takes it back: afterwards the record owns what the object had. The token pointers, program
// and parent list change hands without copying. A record whose object no longer exists is left as
// it was.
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
    // The constraint is not kept in the record but worked out again from the swapped parents and
    // form. A calculation edited to use no parents gets 0, and undo brings its parents back and
    // with them kRowCalculation. Other rows, such as kRowDerivative, keep their constraint.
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

// The payload starts with the number of records. It is a raw byte position inside an undo record,
// so values go in and out through memcpy, without assuming alignment.
uint32_t CalcEditCount(const void* payload) {
    uint32_t n = 0;
    std::memcpy(&n, payload, sizeof n);
    return n;
}

// CalcEditPayloadSize(i) is the size of a payload of i records, which makes it the offset of
// record i too: record 0 starts right after the header. The copy returned shares its pointers with
// the payload, so a caller that changes or frees them must write the record back with CalcEditPut.
CalcEditRecord CalcEditGet(const void* payload, int i) {
    CalcEditRecord rec;
    std::memcpy(&rec, static_cast<const char*>(payload) + CalcEditPayloadSize(i), sizeof rec);
    return rec;
}

// Overwrites the slot without freeing what it held and without touching the count at the start of
// the payload; the caller sees to both.
void CalcEditPut(void* payload, int i, const CalcEditRecord& rec) {
    std::memcpy(static_cast<char*>(payload) + CalcEditPayloadSize(i), &rec, sizeof rec);
}

// Carries a change of dimensions down through the dependents, depth first. Returns 1 when it meets
// an object whose constraint has kConstraintValueParent, which tells the caller to recompute the
// whole sketch. Sets *spread, if given, when a dependent calculation's dimensions changed as well.
int CalcPropagateDimensions(GObj* obj, int* spread) {
    auto* c = reinterpret_cast<CalcObject*>(obj);
    if (c->form == kCalcFormCalculation) {
        const ExprProgram& p = c->program;
        // Picks the precision setting: 0 for a pure distance, 1 for a pure angle, 2 for the rest.
        // A distance exponent of 2 with angle exponent 0 gives 0; exponents 1 and 1, both zero, or
        // a mixed program give 2.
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
            // A copy is needed because ExprProgramDimensions rewrites the child's program in
            // place. When the result is the same, the walk stops at this child, as nothing below
            // it can see a difference through it.
            const ExprProgram before = cc->program;
            ExprProgramDimensions(&cc->program, child->parents, nullptr);
            if (!sameDimensions(before, cc->program)) {
                if (spread) *spread = 1;
                whole |= CalcPropagateDimensions(child, spread);
            }
        } else if (CalcObjIsFunction(child)) {
            // Functions are passed through without a comparison, so calculations further down that
            // use them are still reached.
            whole |= CalcPropagateDimensions(child, spread);
        } else if (child->constraint >= 0 && child->constraint < kConstraintCount &&
                   (ConstraintTable[child->constraint].flags & kConstraintValueParent)) {
            whole = 1;
        }
    }
    return whole;
}

// Performs, undoes or redoes an edit entry. The first pass swaps the definitions of all records,
// and the second brings order, genus, dimensions and layout up to date, so the second sees no
// object that still has a definition from the other side of the edit.
void CalcCmdUpdateChainImpl(void* payload, int undo) {
    const int n = int(CalcEditCount(payload));
    for (int k = 0; k < n; k++) {
        // Undo goes backwards because one object may have two records. With definition O and
        // records N1, N2, going forward leaves the object at N2 and the records at O, N1. Swapping
        // the second first gives N1, then the first gives O; the forward order would end at N1.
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
        // The new parents may stand later in the sketch's list than the object. CalcMarkReferable
        // finds dependents in one pass over that list, which works only with parents ahead of
        // their children.
        GObjMoveAfterParents(obj);
        auto* c = reinterpret_cast<CalcObject*>(obj);
        // After the swap pass the record holds the definition that was replaced, so this compares
        // the dimensions before and after the edit.
        const CalcEditRecord old = CalcEditGet(payload, i);
        const bool changed = !sameDimensions(old.program, c->program);
        // With dimensions unchanged, or mixed on both sides, a calculation needs no more than its
        // own genus refreshed. Otherwise the change is passed on to the dependents. Derivatives
        // take neither branch.
        if (obj->constraint != kRowDerivative &&
            (!changed || (c->program.mixed && old.program.mixed))) {
            if (c->form == kCalcFormCalculation) CalcGenusFromDims(obj);
        } else if (obj->constraint != kRowDerivative) {
            whole |= CalcPropagateDimensions(obj, &spread);
        }
        ObjClassRelayout(0, obj);
    }
    if (!first) return;
    // Set when a changed dimension reached an object that takes a value as parent; updating from
    // the first edited object is then preceded by a full recompute.
    if (whole) SketchRecomputeAll(0);
    GObjUpdateFrom(first);
    LabelPropagateChange(first);
    if (spread && g_userEdit) {
        ViewPaintRefresh(0);
        AlertShowError(kAlertUnitsChange, 0);
    }
}

// Frees the definitions the records own, which are the ones not in use by the objects at that
// time: the old ones after an edit, the new ones after its undo. The emptied record is written
// back so the payload keeps no pointer to freed tokens.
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

// Accepts null, so the result of GObjListAt can be passed in unchecked.
bool isDerivative(GObj* obj) {
    return obj && obj->objClass == kClassCalc && obj->constraint == kRowDerivative;
}

// A derivative's new (approximate) definition from its source, of the form and notation given,
// into rec; 0 or 100 with nothing held.
int derivativeRecord(GObj* derivative, int form, int notation, CalcEditRecord* rec) {
    // A derivative's source is its first parent. CalcToggleFlagRec relies on the same position.
    GObj* source = GObjListAt(derivative->parents, 0);
    if (!source) return 100;
    CalcKeyDef def = {form, 0, nullptr};
    ArenaList candidates = 0;
    if (ExprDerive(source, &def, &candidates, 0, nullptr)) return 100;
    // ExprDerive was given def to fill, so the requested form is set again before the tokens are
    // parsed.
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
    // From here rec owns the tokens, the program and the parent list. They reach the derivative
    // when swapRecord exchanges them, together with genus kGenusApproxDerivative.
    return 0;
}

}  // namespace

// Walks the functions and derivatives below obj. With a null payload it just counts the
// derivatives; with a payload it writes a record for each and appends it to list. CalcCmdApplyEdit
// makes both calls over the same graph, so the count of the first fits the space filled by the
// second. Returns 0 on failure, leaving the records written so far to the caller.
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
                // Slot 0 belongs to the edited object, so the derivative found when *count is 0
                // goes to slot 1.
                CalcEditPut(payload, *count + 1, rec);
                // The stored count follows each record put: after the first derivative it is 0 + 2
                // = 2. If a later step fails, CalcCmdFreeTempImpl then frees exactly the records
                // that were filled and reads no slot beyond them.
                const uint32_t filled = uint32_t(*count + 2);
                std::memcpy(payload, &filled, sizeof filled);
                if (!GObjListAppend(list, child)) return 0;
            }
            ++*count;
        } else if (!CalcObjIsFunction(child)) {
            continue;
        }
        // Goes on below derivatives and functions alike: when f is edited and g uses f, the
        // derivative of g must be made again too. One reached along two paths is counted and
        // recorded twice.
        if (!CalcReparseDependents(child, count, payload, form, notation, list)) return 0;
    }
    return 1;
}

// Records and performs one edit as a single undo step, along with the derivatives it affects.
// Takes over parents, def's tokens and *program whether it returns 1 or 0, so the caller must not
// free the parents again. On 0 the object keeps its definition.
int CalcCmdApplyEdit(GObj* obj, ArenaList parents, CalcKeyDef* def, ExprProgram* program,
                     int notation) {
    const bool function = def->form != kCalcFormCalculation || CalcObjIsFunction(obj);
    int derivatives = 0;
    // A counting pass, because the size of the undo record must be known before UndoBeginRecord;
    // the records themselves are written by the second call below.
    if (function) CalcReparseDependents(obj, &derivatives, nullptr, 0, 0, nullptr);
    const size_t size = CalcEditPayloadSize(1 + derivatives);
    // A function given another form gives its plots the domains of that form, in the same step.
    const bool newForm = function && def->form != CalcObjForm(obj);
    size_t plotBytes = 0;
    int plots = 0;
    // With a null cursor this call just adds up the bytes and entries the plots need; the call
    // after the calculation's payload writes them.
    if (newForm) PlotDomainForNewForm(obj, nullptr, def->form, &plotBytes, &plots);
    const UndoDescriptor descriptor = {0, UndoGenusNameIndex(obj->genus, 1), 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1 + plots, size + plotBytes, &cursor);
    // The payload lies inside the undo record, so what it owns has to be freed before the record
    // is abandoned.
    auto fail = [&](void* payload) {
        if (payload) CalcCmdFreeTempImpl(payload);
        if (record) UndoAbandonRecord(record);
        return 0;
    };
    const CalcEditRecord own = {ObjRefOf(obj), parents,  def->form, def->count,
                                def->tokens,   *program, notation,  obj->genus};
    // The tokens and program now belong to own. Clearing the caller's copies keeps its own
    // clean-up from freeing them a second time.
    def->tokens = nullptr;
    def->count = 0;
    *program = {};
    if (!record) {
        // Without an undo record there is no payload to hold own, so one of a single record is
        // built on the stack and the common failure path frees it.
        uint8_t single[kCalcEditHeader + sizeof(CalcEditRecord)];
        const uint32_t one = 1;
        std::memcpy(single, &one, sizeof one);
        CalcEditPut(single, 0, own);
        return fail(single);
    }
    UndoWriteEntryHeader(&cursor, kUndoCalcEdit, size);
    uint8_t* payload = cursor;
    // The count starts at 1, not at the final number, so a failure while the derivatives are being
    // filled frees record 0 and those already written.
    const uint32_t one = 1;
    std::memcpy(payload, &one, sizeof one);
    CalcEditPut(payload, 0, own);
    ArenaList list = 0;
    int filled = 0;
    if (function && !CalcReparseDependents(obj, &filled, payload, own.form, notation, &list)) {
        ArenaFree(&list);
        return fail(payload);
    }
    if (newForm) {
        // The plot entries begin right behind the calculation payload, whose size was fixed by the
        // counting pass.
        uint8_t* plotCursor = payload + size;
        PlotDomainForNewForm(obj, &plotCursor, own.form, nullptr, nullptr);
    }
    // The flag covers just the commit, during which CalcCmdUpdateChainImpl may warn that units
    // changed further down.
    g_userEdit = 1;
    UndoCommit(record, 1);
    g_userEdit = 0;
    // The derivative records were computed while the source still had its old definition, so the
    // derivatives are derived again now that the edit is in place. The copy drops repeats; if it
    // cannot be made, the list is used with them.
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

// Flips the notation of a calculation and of the derivatives taken directly or indirectly from it.
// A second call restores the first state, so undo and redo can share it. mode is merely handed
// down.
void CalcToggleFlagRec(GObj* obj, int mode) {
    if (!obj || obj->objClass != kClassCalc) return;
    auto* c = reinterpret_cast<CalcObject*>(obj);
    c->notation = c->notation ? 0 : 1;
    if (!ObjClassToolOwned(obj)) {
        // Invalidated both before and after the recompute, because the text may cover a different
        // area in the other notation.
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

// Phases 2 and 3 are undo and redo, as in unitSwitchAction. The data is an object reference packed
// into the pointer, not an address: if the object has gone, the reference yields null and
// CalcToggleFlagRec returns at once.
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

// --- The calculator run ---

namespace {

constexpr int kMarkReferable = kMarkFlagReferable;
constexpr int kMarkMadeInCalc = 28;  // bit 3
constexpr int kGenusDataFunction = 60;
constexpr int kPromptOverNothing = 43;
constexpr int kPromptOverValue = 44;
constexpr int kPromptOverFunction = 45;
constexpr int kAlphabetParameters = 0;
constexpr int kAlphabetFunctions = 11;
// Buffers for such a name have kCalcNameMax + 1 units, the last for the terminating zero that
// copyName writes.
constexpr int kCalcNameMax = 81;  // units of a name the calculator shows

// The open calculator run: its parent list (the model borrows it; picks and new parameters append
// to it) and whether some referable object is shown.
struct CalcRun {
    // The hover pick and CalcNewParamInCalculator do nothing while this is 0, and
    // CalcCmdNewCalculationImpl refuses to start a second run while it is 1.
    int open;
    ArenaList parents;
    int referableShown;
};
CalcRun g_run = {};

// One creation batch of the calculator command: the objects made while the calculator was open,
// then the new calculation, function or parameter, then (flag 4) its plot.
struct CalcBuild {
    ArenaList made;          // objects made meanwhile, in order
    int madeCount;           //
    CalcCreationRecord rec;  // the new object's definition; its tokens and caption held here
    ArenaList parents;       // the new object's parent list, owned until taken
    const char16_t* name;    // the new object's name, or null
    int nameLevel;           // the name's label level
    GObj* system;            // the plot's coordinate system; null: no plot
    GObj* result;            // the new object once made
};

bool referableGenus(const GObj* obj) {
    return GenusIsA(obj->genus, kGenusMeasurement) || GenusIsA(obj->genus, kGenusFunction);
}

// Copies at most kCalcNameMax units of text into name (kCalcNameMax + 1 units), never ending
// between the two units of a surrogate pair.
void copyName(char16_t* name, const char16_t* text, int length) {
    int n = std::min(std::max(length, 0), kCalcNameMax);
    // With length 100, n is 81; if text[80] is the first half of a pair, n drops to 80. The test n
    // < length leaves text alone that was not cut.
    if (n > 0 && n < length && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    for (int i = 0; i < n; ++i) name[i] = text[i];
    name[n] = 0;
}

// The objects carrying the made-in-the-calculator mark, in list order.
int collectMade(ArenaList* list) {
    // Returns the number found, or -1 when the list could not grow. The list may then hold part of
    // the objects, and the caller still has to free it.
    int n = 0;
    for (GObj* o = CurrentSketch ? CurrentSketch->firstObject : nullptr; o; o = o->listNext) {
        if (!MarkHasFlag(o, kMarkMadeInCalc)) continue;
        if (!GObjListAppend(list, o)) return -1;
        ++n;
    }
    return n;
}

void endMadeObject(GObj* o, int cancelled) {
    MarkClearFromObject(nullptr, kMarkMadeInCalc, o);
    if (!cancelled) return;
    // The area is invalidated and the selection entry removed while the object still exists;
    // nothing may refer to it after GObjDestroy.
    SketchInvalidateObject(o);
    SelRemoveBySearch(o);
    GObjDestroy(o, 1, 1);
}

// Takes the made-in-the-calculator mark from every object; when cancelled, the objects go, the
// latest first (later ones may be built on earlier ones).
void endMade(int cancelled) {
    ArenaList list = 0;
    if (collectMade(&list) < 0) {
        // Out of memory: one object at a time, from the end of the sketch's list.
        ArenaFree(&list);
        // Needs no list: each round looks for the last marked object and takes its mark away, so
        // the loop ends when none is left. It costs a full scan per object but keeps the
        // latest-first order.
        for (;;) {
            GObj* last = nullptr;
            for (GObj* o = CurrentSketch ? CurrentSketch->firstObject : nullptr; o; o = o->listNext)
                if (MarkHasFlag(o, kMarkMadeInCalc)) last = o;
            if (!last) return;
            endMadeObject(last, cancelled);
        }
    }
    for (int i = ArenaCountOf(list) - 1; i >= 0; --i)
        if (GObj* o = GObjListAt(list, i)) endMadeObject(o, cancelled);
    ArenaFree(&list);
}

// Gives the objects made meanwhile as the first items of a batch, each losing its mark.
GObj* madeItem(int index, void* user, uint16_t* status) {
    auto* b = static_cast<CalcBuild*>(user);
    GObj* o = GObjListAt(b->made, index);
    if (!o) return nullptr;
    // Once the mark is gone, endMade passes the object by, and taking it back is a matter for the
    // batch and its undo record.
    MarkClearFromObject(nullptr, kMarkMadeInCalc, o);
    *status = 0;
    return o;
}

// Names a new object: an automatic name the calculator showed, or one the user typed.
void nameObject(GObj* obj, const char16_t* name, int level) {
    // With no name given, the object keeps the label it has. An automatic name is likewise not put
    // over a label whose level is above kLabelAutomatic.
    if (!obj || !name || !name[0]) return;
    if (level >= kLabelTyped) {
        LabelSetTextUser(obj, name, 1);
    } else if (obj->label.level <= kLabelAutomatic) {
        obj->label.level = kLabelAutomatic;
        LabelSetText(obj, name, 0);
    }
}

// A new calculation object without recording: the record's tokens and caption are taken over.
GObj* createCalc(CalcCreationRecord* rec, ArenaList parents, uint16_t* status) {
    const int construction = rec->form == kCalcFormCalculation ? kRowCalculation : kRowFunction;
    GObj* obj = GObjCreate(construction, 0, parents, rec, 0, 1, 0, status);
    // A calculation that is a bare value becomes a parameter here; the edit path of
    // CalcCmdNewCalculationImpl makes the same call after its edit.
    if (obj && CalcObjForm(obj) == kCalcFormCalculation && CalcIsBareValue(obj))
        CalcSetParamGenus(obj, -1, 0, 0);
    return obj;
}

// A new parameter's definition and name from the parameter prompt: 1 with the tokens in def, the
// genus chosen and the name (typed set when the user changed it).
int askParameter(CalcKeyDef* def, int* genus, char16_t* name, int capacity, int* typed) {
    // The name buffer must have room for kCalcNameMax + 1 units, whatever capacity says, because
    // copyName may write that many. On a 0 return def may still hold tokens for the caller to
    // free, and the automatic name has used up a label counter that the caller puts back.
    char16_t automatic[48] = {};
    LabelAutoName(automatic, kAlphabetParameters);
    copyName(name, automatic, int(std::char_traits<char16_t>::length(automatic)));
    *genus = kCalcGenusNumberParam;
    // The prompt starts from the value 1.
    if (!CalcEditValueDialogImpl(def, nullptr, genus, name, capacity)) return 0;
    *typed = std::char_traits<char16_t>::compare(name, automatic, 48) != 0;
    return 1;
}

// Fills the creation record's caption; 0 when out of memory (nothing held).
int initCaption(CalcCreationRecord* rec, int form) {
    if (!CaptionInitFormat(form == kCalcFormCalculation ? kMeasureKindCalc : kMeasureKindFunction,
                           &rec->caption)) {
        MeasurePlace(nullptr, &rec->caption);
        return 0;
    }
    rec->caption.captionMode = 3;
    return 1;
}

// The command's new-parameter form (flags 8): the prompt, then one creation batch.
int newParameter() {
    CalcKeyDef def = {kCalcFormCalculation, 0, nullptr};
    int genus = kCalcGenusNumberParam;
    char16_t name[kCalcNameMax + 1] = {};
    int typed = 0;
    if (!askParameter(&def, &genus, name, kCalcNameMax + 1, &typed)) {
        KernelFree(def.tokens);
        return 0;
    }
    CalcBuild build = {};
    if (!initCaption(&build.rec, kCalcFormCalculation)) {
        KernelFree(def.tokens);
        return 0;
    }
    build.rec.form = kCalcFormCalculation;
    build.rec.count = def.count;
    build.rec.tokens = def.tokens;
    build.name = name;
    build.nameLevel = typed ? kLabelTyped : kLabelAutomatic;
    // madeCount is 0, so step 0 of CalcBatchBuildItem makes the parameter itself. build points at
    // the name on this stack frame, which is no concern as the batch ends before the return.
    const GObj* made = GObjBuildBatch(1, 0, 1, CalcBatchBuildItem, BatchRollbackItem, &build, -1);
    CalcApplyDefinition(nullptr, &build.rec);  // frees what was not taken
    return made != nullptr;
}

// The kind of coordinate system a function of the form is plotted in: polar for the polar forms,
// else rectangular when an axis is trigonometric, else square.
int systemKindFor(int form, int first, int second) {
    return form == 2 || form == 3 ? kCoordSysPolar
           : first || second      ? kCoordSysRectangular
                                  : kCoordSysSquare;
}

bool polarSystem(GObj* system) {
    return system && system->objClass == kClassCoordSystem &&
           reinterpret_cast<CoordSystem*>(system)->form == kCoordSysPolar;
}

}  // namespace

// Takes a snapshot for CalcCommandTakeBack and CalcCommandKeepUnit, so it must be taken before the
// command records or changes anything. sketch must not be null. The selection is held as plain
// pointers, which have to be checked before use as objects may go in the meantime.
CalcCommandStart CalcCommandStartOf(SketchRecord* sketch) {
    CalcCommandStart s;
    s.sketch = sketch;
    s.undoTopSerial = UndoTopSerial(sketch);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    s.angleUnit = settings ? settings->angleUnit : 0;
    std::memcpy(s.counters, sketch->labelCounters, sizeof s.counters);
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) s.selection.push_back(o);
    return s;
}

void CalcCommandTakeBack(const CalcCommandStart& s) {
    // Each record the failed command left goes (at most its two); a record that cannot be taken
    // back stays.
    for (int n = 0; n < 2 && s.sketch->undoTop && UndoTopSerial(s.sketch) != s.undoTopSerial; ++n) {
        // Two records arise when an edit follows the creation record of parameters made in the
        // calculator. The redo record left by the step is cleared, or the user could redo a
        // command that failed.
        if (UndoStep(1) != 0) break;
        size_t freed = 0;
        UndoClearRedo(s.sketch, &freed);
    }
    // The old selection is put back just when the undo stack is where it was at the start.
    // GObjIsListed leaves out objects that no longer belong to the sketch.
    if (UndoTopSerial(s.sketch) == s.undoTopSerial) {
        SelClearSelection();
        for (GObj* o : s.selection)
            if (GObjIsListed(o)) SelAddObject(o);
    }
    if (DocSettingsBlock* settings = SketchCurrentSettings();
        settings && settings->angleUnit != s.angleUnit) {
        // The unit is set directly, since the records just undone do not contain it:
        // CalcCommandKeepUnit adds it after success alone.
        settings->angleUnit = s.angleUnit;
        SketchRecomputeAll(1);
    }
    if (CurrentSketch == s.sketch)
        std::memcpy(s.sketch->labelCounters, s.counters, sizeof s.counters);
}

// Marks the objects a definition may refer to and builds the calculator's parent list. Returns 0
// with the list freed when memory runs out; the marks set so far remain and the caller clears
// them.
int CalcMarkReferable(ArenaList* list, GObj* edited, int* shown) {
    *list = 0;
    if (shown) *shown = 0;
    if (!CurrentSketch) return 1;
    // The edited object and everything that depends on it may not be referenced: a reference
    // would make the definition circular.
    std::unordered_set<const GObj*> below;
    if (edited) below.insert(edited);
    // One pass finds indirect dependents because parents come before children in the list. When a
    // is edited, b uses a and c uses b, the set grows from {a} to {a, b} to {a, b, c}, and none of
    // them is marked.
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        o->chainNext = nullptr;
        if (!below.empty()) {
            bool dependent = below.count(o) != 0;
            const int n = ArenaCountOf(o->parents);
            for (int i = 0; i < n && !dependent; ++i)
                dependent = below.count(GObjListAt(o->parents, i));
            if (dependent) {
                below.insert(o);
                continue;
            }
        }
        if (!referableGenus(o)) continue;
        if (!MarkHasFlag(o, kMarkReferable)) MarkSetSlot(kMarkReferable, o, nullptr, 0);
        // A hidden object is still marked as referable; it just does not count as shown, which
        // decides the status prompt over empty space.
        if (shown && o->hidden == 0) *shown = 1;
    }
    // The calculator's parents: the edited object's own (its tokens index them), then the selected
    // objects that may be referenced.
    const int n = edited ? ArenaCountOf(edited->parents) : 0;
    // Copied item by item in their old order, with nothing skipped, since a token holding index 2
    // must still mean the third parent.
    for (int i = 0; i < n; ++i) {
        if (!ArenaAppend(list, ArenaItemAt(edited->parents, i))) {
            ArenaFree(list);
            return 0;
        }
    }
    for (GObj* o = SelBuildChain(); o; o = o->chainNext) {
        // An object already among the parents is not added again, so it keeps one index.
        if (!MarkHasFlag(o, kMarkReferable) || ArenaIndexOf(*list, ObjRefOf(o)) >= 0) continue;
        if (!GObjListAppend(list, o)) {
            ArenaFree(list);
            return 0;
        }
    }
    return 1;
}

int CalcHoverAccept(GObj* obj, int, void*) {
    return obj && MarkHasFlag(obj, kMarkReferable) ? 1 : 0;
}

// Turns a click on an object into a token in *out: the category plus the object's index in the
// run's parent list, adding it there if need be. The third parent, if a function, gives
// kTokCatCall + 2. *out stays 0 when nothing can be inserted.
void CalcHoverPick(GObj* obj, GObj*, int, void*, int32_t* out) {
    if (out) *out = 0;
    if (!obj || !g_run.open || !MarkHasFlag(obj, kMarkReferable)) return;
    int index = ArenaIndexOf(g_run.parents, ObjRefOf(obj));
    const bool listed = index >= 0;
    if (!listed) {
        index = ArenaCountOf(g_run.parents);
        // A token has room for an index up to 0xFFF, so a list of 4096 parents takes no more.
        if (index > 0xFFF || !GObjListAppend(&g_run.parents, obj)) return;
        CalcEd.parents = g_run.parents;  // the list may have moved
    }
    if (index > 0xFFF) return;
    if (!listed && GObjIsShownAndDefined(obj) && !GObjIsSelected(obj)) SelAddObject(obj);
    if (out) *out = (CalcObjIsFunction(obj) ? kTokCatCall : kTokCatValue) + index;
}

int CalcHoverStatus(GObj*, GObj* next, int, void*) {
    if (next)
        StatusSetToolPrompt(CalcObjIsFunction(next) ? kPromptOverFunction : kPromptOverValue);
    else if (g_run.referableShown)
        StatusSetToolPrompt(kPromptOverNothing);
    else
        UiStatusTextSchedule(0);
    return 0;
}

// Makes step index of a creation batch. With madeCount 2, steps 0 and 1 hand over the parameters
// made earlier, step 2 makes the new object and step 3 its plot. The order matters: the new object
// may use the parameters, and the plot uses the new object.
GObj* CalcBatchBuildItem(int index, void* user, uint16_t* status) {
    auto* b = static_cast<CalcBuild*>(user);
    *status = 0;
    if (index < b->madeCount) return madeItem(index, user, status);
    if (index == b->madeCount) {
        // The list is handed over before the object is made, so the ArenaFree the command runs
        // after the batch cannot free a list that now belongs to the object.
        const ArenaList parents = b->parents;
        b->parents = 0;
        GObj* obj = createCalc(&b->rec, parents, status);
        if (obj) nameObject(obj, b->name, b->nameLevel);
        b->result = obj;
        return obj;
    }
    if (!b->result || !b->system) return nullptr;
    // The plot's parents are the function first and the coordinate system second.
    ArenaList parents = 0;
    if (!GObjListAppend(&parents, b->result) || !GObjListAppend(&parents, b->system)) {
        ArenaFree(&parents);
        return nullptr;
    }
    return GObjCreate(kRowFunctionPlot, 0, parents, nullptr, 0, 1, 0, status);
}

void CalcEdIdlePoll() {
    if (SketchIdlePoll()) ViewPaintRefresh(0);
}

// Returns 1 when radians are in force on return, either already or because the user agreed, and 0
// when another unit stays. Unit 0 is radians, and a sketch without settings counts as using them.
// No question is asked without trigonometric functions or after an earlier refusal.
int CalcAskRadians(int trig, int alert, int kind) {
    DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings || settings->angleUnit == 0) return 1;
    if (!trig || CalcRadiansDeclined()) return 0;
    ViewPaintRefresh(0);
    if (!AlertAskConfirm(kind, alert, 0)) {
        CalcRadiansDecline();
        return 0;
    }
    settings->angleUnit = 0;
    // Values that depend on the angle unit are stale once it changes, so the whole sketch is
    // recomputed.
    SketchRecomputeAll(1);
    return 1;
}

namespace {

// The angle unit's part of a command's undo record: undo gives back the unit the record's data
// names (the command switched from it to radians), redo radians again.
int unitSwitchAction(void* data, int phase, PlaceholderArg*) {
    if (phase != 2 && phase != 3) return 0;
    DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings) return 0;
    settings->angleUnit = phase == 2 ? int(reinterpret_cast<intptr_t>(data)) : 0;
    SketchRecomputeAll(1);
    return 0;
}

}  // namespace

// Adds a unit switch to the undo record the command has just made, so one undo reverts both. Does
// nothing when the unit is as before, another sketch is current, or the command left no new record
// to add to.
void CalcCommandKeepUnit(const CalcCommandStart& s) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings || settings->angleUnit == s.angleUnit || CurrentSketch != s.sketch ||
        UndoTopSerial(s.sketch) == s.undoTopSerial || !s.sketch->undoTop)
        return;
    UndoAppendAction(unitSwitchAction, reinterpret_cast<void*>(intptr_t(s.angleUnit)));
}

void CalcOfferRadians(const CalcKeyDef* def, int* first, int* second, int alert) {
    *first = *second = 0;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (settings && settings->angleUnit != 0 && CalcRadiansDeclined()) return;
    int direct = 0, inverse = 0;
    for (int i = 0; i < def->count; ++i) {
        const CalcToken t = def->tokens[i];
        if (CalcTokenCategory(t) != kTokCatFunction) continue;
        // Function indexes 0 to 2 count as direct and 3 to 5 as inverse; higher ones have no say
        // in the axes.
        if (CalcTokenIndex(t) <= 2)
            direct = 1;
        else if (CalcTokenIndex(t) <= 5)
            inverse = 1;
    }
    if (!CalcAskRadians(direct || inverse, alert, 0)) direct = inverse = 0;
    // The form decides which axis each kind affects. A direct function alone gives first 1, second
    // 0 in the default case, the reverse for form 1, 0 and 0 for form 2, and 1 and 1 for form 3.
    switch (def->form) {
        case 1:
            *first = inverse;
            *second = direct;
            break;
        case 2:
            *first = *second = inverse;
            break;
        case 3:
            *first = *second = direct;
            break;
        default:
            *first = direct;
            *second = inverse;
            break;
    }
}

// Makes a parameter while the calculator is open and returns the token for it, or 0 if there is
// none to insert. The object goes into the sketch without an undo record; its
// made-in-the-calculator mark lets the end of the command either record it in a batch or destroy
// it.
CalcToken CalcNewParamInCalculator() {
    if (!g_run.open || !CurrentSketch) return 0;
    CalcKeyDef def = {kCalcFormCalculation, 0, nullptr};
    int genus = kCalcGenusNumberParam;
    char16_t name[kCalcNameMax + 1] = {};
    int typed = 0;
    const LabelCounters saved = CurrentSketch->labelCounters[kAlphabetParameters];
    if (!askParameter(&def, &genus, name, kCalcNameMax + 1, &typed)) {
        KernelFree(def.tokens);
        CurrentSketch->labelCounters[kAlphabetParameters] = saved;
        return 0;
    }
    CalcCreationRecord rec = {};
    if (!initCaption(&rec, kCalcFormCalculation)) {
        KernelFree(def.tokens);
        return 0;
    }
    rec.form = kCalcFormCalculation;
    rec.count = def.count;
    rec.tokens = def.tokens;
    uint16_t status = 0;
    GObj* obj = createCalc(&rec, 0, &status);
    CalcApplyDefinition(nullptr, &rec);  // frees what was not taken
    if (!obj) return 0;
    nameObject(obj, name, typed ? kLabelTyped : kLabelAutomatic);
    // No batch does this for an object made outside one, so it is computed and drawn here while
    // the calculator is still open.
    GObjRecompute(obj, nullptr, 1);
    SketchInvalidateObject(obj);
    MarkSetSlot(kMarkMadeInCalc, obj, nullptr, 0);
    MarkSetSlot(kMarkReferable, obj, nullptr, 0);
    const int index = ArenaCountOf(g_run.parents);
    // If the list is full or cannot grow, no token is returned, but the object keeps its mark and
    // endMade or the batch still deals with it.
    if (index > 0xFFF || !GObjListAppend(&g_run.parents, obj)) return 0;
    CalcEd.parents = g_run.parents;
    return CalcToken(kTokCatValue + index);
}

// Runs the calculator for a new or an edited definition. It collects the referable objects, lets
// the dialog work on the run's parent list, parses the result, and then either edits the selected
// object or builds a batch. A failure at any stage after the dialog is treated like a cancel, with
// the sketch taken back to the state in before.
void CalcCmdNewCalculationImpl(int flags) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch || g_run.open) return;
    const bool edit = flags & kCalcCmdEdit;
    GObj* obj = nullptr;
    if (edit) {
        obj = sketch->selection;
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
    // A command that ends without a result uses up no automatic name.
    LabelCounters counters[kLabelCounterCount];
    std::memcpy(counters, sketch->labelCounters, sizeof counters);
    auto restoreCounters = [&] {
        if (CurrentSketch == sketch) std::memcpy(sketch->labelCounters, counters, sizeof counters);
    };
    if ((flags & kCalcCmdParameter) && !edit) {
        if (!newParameter()) restoreCounters();
        return;
    }
    const CalcCommandStart before = CalcCommandStartOf(sketch);

    // The definition the calculator starts from.
    const bool function = (flags & kCalcCmdFunction) != 0;
    CalcKeyDef start = {kCalcFormCalculation, 0, nullptr};
    char16_t name[kCalcNameMax + 1] = {};
    int notation = 0;
    int nameLevel = 0;
    if (obj) {
        auto* c = reinterpret_cast<CalcObject*>(obj);
        if (CalcObjIsFunction(obj) || c->part.num.captionMode == 3) {
            int length = 0;
            const char16_t* text = LabelGetText(obj, 2, &length);
            if (text) copyName(name, text, length);
        }
        // start borrows the edited object's tokens, so it is not freed here. The result comes back
        // in def, which has tokens of its own.
        start = {c->form, c->tokenCount, c->tokens};
        notation = c->notation;
    } else if (function) {
        GObj* system = MarkCoordSystemOrDefault(0, 0, 0, 0, nullptr, 0, 0, 0);
        start.form = polarSystem(system) ? 2 : 0;
        const DocSettingsBlock* settings = SketchCurrentSettings();
        // A notation of 0 stands for the y setting; it later becomes kCalcOptNoNotation in the
        // creation record.
        notation = settings && settings->functionNotationY ? 0 : 1;
        char16_t automatic[48] = {};
        LabelAutoName(automatic, kAlphabetFunctions);
        copyName(name, automatic, int(std::char_traits<char16_t>::length(automatic)));
        nameLevel = kLabelAutomatic;
    }

    // The run: referable objects, hover picking, the model's edit and the dialog.
    g_run = {};
    if (!CalcMarkReferable(&g_run.parents, obj, &g_run.referableShown)) {
        MarkClear(kMarkReferable);
        restoreCounters();
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    CalcEdSetIdleCallback(CalcEdIdlePoll);
    if (!CalcEdBegin(&start, g_run.parents, name[0] ? name : nullptr, notation)) {
        CalcEdSetIdleCallback(nullptr);
        ArenaFree(&g_run.parents);
        MarkClear(kMarkReferable);
        restoreCounters();
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    g_run.open = 1;
    HoverBeginTracking(CalcHoverAccept, CalcHoverPick, CalcHoverStatus, nullptr, nullptr);
    const int titleItem = edit ? (flags & kCalcCmdParameter ? 44
                                  : function                ? 43
                                                            : 42)
                               : (function ? 41 : 40);
    const int helpTopic = edit ? (flags & kCalcCmdParameter ? 43
                                  : function                ? 42
                                                            : 40)
                               : (function ? 41 : 39);
    int ok = UiRunCalculator(helpTopic, titleItem) == 1;
    CalcKeyDef def = {start.form, 0, nullptr};
    // Runs after a cancel as well, since it closes what CalcEdBegin opened. It has to come before
    // the parent list is freed, because the model borrows that list.
    CalcEdEnd(&def, &notation);
    CalcEdSetIdleCallback(nullptr);
    HoverCancelTracking();
    UiStatusTextSchedule(0);
    MarkClear(kMarkReferable);
    g_run.open = 0;
    // Taken from g_run and not from an earlier copy, as picks and new parameters may have
    // lengthened or moved the list.
    ArenaList runParents = g_run.parents;
    g_run = {};

    // The result: parsed over the calculator's parents; a failure counts as a cancel.
    ExprProgram program = {};
    ArenaList parents = 0;
    if (ok) ok = def.count > 0 && ExprInsertImplicitMul(&def) == 0;
    // The calculator's list serves as candidates; the parse yields a separate list for the
    // definition, so the run's list can be freed whatever the result.
    if (ok) ok = ExprParseTokens(&def, runParents, nullptr, &program, &parents, nullptr) == 0;
    ArenaFree(&runParents);
    CalcBuild build = {};
    if (ok && (flags & kCalcCmdPlot) && def.form != kCalcFormCalculation) {
        int first = 0, second = 0;
        CalcOfferRadians(&def, &first, &second, kAlertSwitchToRadians);
        const int kind = systemKindFor(def.form, first, second);
        int created = 0;
        build.system = MarkCoordSystemOrDefault(kind, first, second, 1, &created, 0, 0, 0);
        if (!build.system) ok = 0;
    }
    if (ok && obj) {
        // The objects made meanwhile get their own creation record first; then the edit.
        build.madeCount = collectMade(&build.made);
        if (build.madeCount < 0) ok = 0;
        // The parameters get a record of their own before the edit, because the edited definition
        // may refer to them: undo then reverts the edit before the parameters go.
        if (ok && build.madeCount > 0 &&
            !GObjBuildBatch(0, 0, build.madeCount, madeItem, BatchRollbackItem, &build, -1))
            ok = 0;
        ArenaFree(&build.made);
        build.madeCount = 0;
        if (ok)
            ok = CalcCmdApplyEdit(obj, parents, &def, &program, notation);
        else
            ArenaFree(&parents);
        // CalcCmdApplyEdit has taken the list whether it succeeded or not, and the other branch
        // has freed it, so the clean-up below must find nothing.
        parents = 0;
        if (ok && CalcObjForm(obj) == kCalcFormCalculation && CalcIsBareValue(obj))
            CalcSetParamGenus(obj, -1, 0, 0);
    } else if (ok) {
        ok = initCaption(&build.rec, def.form);
        build.madeCount = ok ? collectMade(&build.made) : 0;
        if (build.madeCount < 0) ok = 0;
        if (ok) {
            build.rec.form = def.form;
            build.rec.count = def.count;
            build.rec.tokens = def.tokens;
            build.rec.optionBits = notation == 0 ? kCalcOptNoNotation : 0;
            // The tokens belong to build.rec from here; clearing def keeps the KernelFree at the
            // end from freeing them again.
            def.tokens = nullptr;
            def.count = 0;
            build.parents = parents;
            parents = 0;
            build.name = name;
            build.nameLevel = nameLevel;
            // Two parameters made meanwhile, the function and its plot give 2 + 1 + 1 = 4 steps.
            const int steps = build.madeCount + 1 + (build.system ? 1 : 0);
            ok = GObjBuildBatch(1, 0, steps, CalcBatchBuildItem, BatchRollbackItem, &build, -1) !=
                 nullptr;
            CalcApplyDefinition(nullptr, &build.rec);  // frees what was not taken
            ArenaFree(&build.parents);
        }
        ArenaFree(&build.made);
    }
    ExprProgramFree(&program);
    ArenaFree(&parents);
    KernelFree(def.tokens);
    // Objects still marked are in no batch: on failure they are destroyed here, while those
    // already recorded have lost their mark and go back through undo in CalcCommandTakeBack.
    endMade(!ok);
    if (ok) {
        CalcCommandKeepUnit(before);
    } else {
        CalcCommandTakeBack(before);
        restoreCounters();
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

// Plots the selected functions in one coordinate system chosen to suit them together. If the
// system or the plots cannot be made, CalcCommandTakeBack returns the sketch and the angle unit to
// where they were.
void CalcCmdPlotFunctions(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    constexpr int kRecipePlots = 118;
    int kind = -1, allFirst = 1, allSecond = 1;
    const CalcCommandStart before = CalcCommandStartOf(sketch);
    for (GObj* o = SelBuildChain(); o; o = o->chainNext) {
        if (o->objClass != kClassCalc || !GenusIsA(o->genus, kGenusFunction)) continue;
        const CalcObject* c = reinterpret_cast<const CalcObject*>(o);
        int first = 0, second = 0, own = kCoordSysSquare;
        if (c->tokenCount > 0) {
            const CalcKeyDef def = {c->form, c->tokenCount, c->tokens};
            // The user sees at most one question for the whole selection: agreeing makes the unit
            // radians, and a refusal is remembered.
            CalcOfferRadians(&def, &first, &second, kAlertSwitchToRadians);
            own = systemKindFor(c->form, first, second);
        }
        // The kind with the highest value wins, while an axis counts as trigonometric only if it
        // is so for every function plotted. With first flags 1 and 0, allFirst ends at 0.
        kind = std::max(kind, own);
        allFirst &= first ? 1 : 0;
        allSecond &= second ? 1 : 0;
    }
    // kind is still -1 when the selection held no function, so there is nothing to plot.
    if (kind < 0) return;
    int created = 0;
    GObj* system = MarkCoordSystemOrDefault(kind, allFirst, allSecond, 1, &created, 0, 0, 0);
    // As with a new plotted function: no system, or plots that could not be made, and the angle
    // unit the question changed goes back with the system made for them.
    if (!system) {
        CalcCommandTakeBack(before);
        return;
    }
    if (CmdRunConstructRecipe(kRecipePlots, system) == 100) {
        CalcCommandTakeBack(before);
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    CalcCommandKeepUnit(before);
}
