// Calculation objects (object class 11): calculations, parameters and functions.
#include "calc/calcobj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calccmd.h"
#include "calc/expreval.h"
#include "calc/exprvector.h"
#include "calc/measure.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/check.h"
#include "kernel/clock.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "text/caption.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/numformat.h"
#include "text/textargs.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"
#include "tools/valuestep.h"

// A function has no value of its own: computing it rebuilds its caption, and it stays defined
// while its parents are, so the plots and calculations that use it compute.
void CalcComputeFunction(GObj* obj) {
    CalcRebuildCaption(obj);
}

namespace {

CalcObject* calc(GObj* obj) {
    return reinterpret_cast<CalcObject*>(obj);
}

// Items of string groups 3 (caption templates) and 14 (calculator texts).
constexpr int kItemCaptionEquals = 58;
constexpr int kItemCaptionApprox = 59;
constexpr int kItemCaptionData = 60;
constexpr int kItemVariableNames = 32;  // + form

// Parses a caption template of string group 3 about the object with the description arguments;
// null when it does not parse or memory runs out.
MfsNode* parseDescription(GObj* obj, int item) {
    char16_t templ[128];
    const int n = StrGroupLoadW(kStrGroupKernelTexts, item, templ, int(std::size(templ)));
    if (n <= 0) return nullptr;
    DescrParseData data = {obj, 0};
    MfsParseContext ctx{};
    ctx.argument = DescrArgCallback;
    ctx.encoding = 8;
    ctx.callerData = &data;
    MfsNode* tree = nullptr;
    if (MfsParseTemplate(&ctx, &tree, templ, size_t(n)) >= 2 || !tree) {
        MfsTreeFree(tree);
        return nullptr;
    }
    return tree;
}

bool isCategory(uint16_t word, int category) {
    return CalcTokenCategory(word) == category;
}

bool isConstant(uint16_t word) {
    return isCategory(word, kTokCatNumber) || isCategory(word, kTokCatAngle) ||
           isCategory(word, kTokCatDistance);
}

// Removes repeated candidates: tokens naming a repeat are sent to the first entry, tokens naming
// later entries move down. tokens is rewritten in place; *out receives the new list (0 when the
// candidate list is empty). 0, or 100 when out of memory (*out 0, tokens untouched).
int dedupCandidates(ArenaList candidates, CalcToken* tokens, int count, ArenaList* out) {
    *out = 0;
    const int n = ArenaCountOf(candidates);
    if (n == 0) return 0;
    const uint32_t* items = ArenaItems(candidates);
    std::vector<int> map(size_t(n), 0);
    ArenaList list = 0;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        int first = -1;
        for (int j = 0; j < i; ++j)
            if (items[j] == items[i]) {
                first = map[size_t(j)];
                break;
            }
        if (first >= 0) {
            map[size_t(i)] = first;
            continue;
        }
        if (!ArenaAppend(&list, items[i])) {
            ArenaFree(&list);
            return 100;
        }
        items = ArenaItems(candidates);  // the arena may have moved
        map[size_t(i)] = kept++;
    }
    for (int t = 0; t < count; ++t) {
        const int cat = CalcTokenCategory(tokens[t]);
        if (cat != kTokCatValue && cat != kTokCatCall) continue;
        const int idx = CalcTokenIndex(tokens[t]);
        if (idx < n) tokens[t] = CalcToken(cat | map[size_t(idx)]);
    }
    *out = list;
    return 0;
}

int distanceUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? s->distanceUnit : 0;
}

int angleUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? s->angleUnit : 0;
}

// The factor from the sketch's units to internal units of a parameter's range values (angles to
// radians, distances to pixels); 1 for number parameters.
double rangeFactor(GObj* obj) {
    if (GenusIsA(obj->genus, kCalcGenusAngleParam)) {
        const int unit = angleUnit();
        if (unit == 0) return 1.0;
        return (unit == 1 || unit == 2) ? kNumRadPerDeg : 0.0;
    }
    if (GenusIsA(obj->genus, kCalcGenusDistanceParam)) {
        const int unit = distanceUnit();
        return unit == 0 ? 1.0 : GeomDistanceFromUnits(unit, 1.0);
    }
    return 1.0;
}

// Places the caption of the definition being installed: its caption item and kind follow the new
// form. On failure the object keeps its form.
int placeCaption(GObj* obj, int form, CaptionText* caption) {
    CalcObject* c = calc(obj);
    const int old = c->form;
    c->form = form;
    if (MeasurePlace(obj, caption)) return 1;
    c->form = old;
    return 0;
}

}  // namespace

// Installs the creation record (see the header). With no object the record's tokens and caption
// are released. On a parse failure or when out of memory the object keeps its whole previous
// definition (tokens, program, parents and genus) and the record's tokens are freed.
namespace {

// Frees the program slot: the sample cache of a function defined by data, else the program.
void freeProgram(GObj* obj) {
    CalcObject* c = calc(obj);
    if (obj->constraint == kRowDataFunction) {
        SampleCacheFree(&c->samples);
        c->samples = {};
    } else {
        ExprProgramFree(&c->program);
    }
}

// The object takes a definition's tokens (owned from here on), form and notation, and with
// tokens its settings; its program is freed and its compiled program dropped.
void takeDefinition(GObj* obj, const CalcCreationRecord* rec, CalcToken* tokens, int count,
                    int form) {
    CalcObject* c = calc(obj);
    KernelFree(c->tokens);
    c->tokens = tokens;
    c->tokenCount = count;
    c->form = form;
    c->notation = form < kCalcFormCalculation && !(rec->optionBits & kCalcOptNoNotation) ? 1 : 0;
    ExprCompiledDropCache(obj);
    freeProgram(obj);
    if (count == 0) return;
    c->inPlaceEditing = form == kCalcFormCalculation && (rec->optionBits & kCalcOptInPlace);
    c->rangeFlags = rec->rangeFlags;
    c->rangeLow = rec->rangeLow;
    c->rangeHigh = rec->rangeHigh;
    c->speed = rec->speed;
    c->time = rec->time;
    c->keyIncrement = rec->keyIncrement;
}

}  // namespace

int CalcApplyDefinition(GObj* obj, void* data) {
    auto* rec = static_cast<CalcCreationRecord*>(data);
    if (!obj) {
        if (rec) {
            KernelFree(rec->tokens);
            rec->tokens = nullptr;
            rec->count = 0;
        }
        return MeasurePlace(nullptr, rec ? &rec->caption : nullptr);
    }
    // Without a record only the display is set up (the kind's own caption record).
    if (!rec) return MeasurePlace(obj, nullptr);
    CalcObject* c = calc(obj);
    CalcToken* tokens = rec->tokens;
    const int count = rec->count;
    rec->tokens = nullptr;
    rec->count = 0;
    if (count < 0 || count > kCalcMaxTokens) {
        KernelFree(tokens);
        return 0;
    }
    const int form = rec->form;

    ExprProgram program = {};
    ArenaList parents = 0;
    bool parsed = true;
    if (count > 0) {
        ArenaList candidates = 0;
        if (dedupCandidates(obj->parents, tokens, count, &candidates)) {
            KernelFree(tokens);
            return 0;
        }
        CalcKeyDef def = {form, count, tokens};
        GObj* anchor = nullptr;
        if (obj->constraint == kRowDerivative && ArenaCountOf(obj->parents) > 0)
            anchor = ObjRefDeref(ArenaItemAt(obj->parents, 0));
        const int r = ExprParseTokens(&def, candidates, anchor, &program, &parents, nullptr);
        ArenaFree(&candidates);
        parsed = r == 0;
        // A document's definition that no longer parses (a call of an object that is no
        // function, say) keeps its tokens and the parents it was read with, with no program: the
        // object reads as undefined rather than being dropped with everything built on it.
        if (r && r != kExprErrMemory && !c->program.code && CurrentSketch &&
            CurrentSketch->loadMode == kLoadDocumentRead &&
            placeCaption(obj, form, &rec->caption)) {
            takeDefinition(obj, rec, tokens, count, form);
            return 1;
        }
        // The caption goes in before the definition is committed, so a caption that cannot be
        // installed leaves the whole previous definition.
        if (parsed && !placeCaption(obj, form, &rec->caption)) {
            ArenaFree(&parents);
            ExprProgramFree(&program);
            parsed = false;
        }
        if (parsed) {
            GObjUnlinkFromParents(obj);
            ArenaList old = obj->parents;
            obj->parents = 0;
            if (!GObjSetParents(obj, parents)) {
                // Put the old links back; the new definition cannot be installed.
                obj->parents = old;
                for (int i = 0; i < ArenaCountOf(old); ++i) {
                    GObj* p = ObjRefDeref(ArenaItemAt(old, i));
                    if (p && !ArenaAppend(&p->children, obj->ref)) break;
                }
                ArenaFree(&parents);
                ExprProgramFree(&program);
                parsed = false;
            } else {
                ArenaFree(&old);
            }
        }
        if (!parsed) {
            KernelFree(tokens);
            return 0;
        }
    }

    if (count == 0 && !placeCaption(obj, form, &rec->caption)) {
        KernelFree(tokens);
        return 0;
    }
    takeDefinition(obj, rec, tokens, count, form);
    if (count > 0) {
        c->program = program;
        if (form == kCalcFormCalculation) {
            const int genus = obj->genus;
            CalcGenusFromDims(obj);
            if (CurrentSketch && CurrentSketch->loadMode == kLoadDocumentRead) obj->genus = genus;
            if (CalcIsParameterImpl(obj) && c->keyIncrement == 0) CalcDefaultRange(obj, -1);
        }
    }
    return 1;
}

void CalcGenusFromDims(GObj* obj) {
    CalcObject* c = calc(obj);
    const ExprProgram& p = c->program;
    const bool bare = CalcIsBareValue(obj);
    int genus = bare ? kCalcGenusNumberParam : kCalcGenusMeasure;
    if (!p.mixed) {
        if (p.angleExponent == 1 && p.distanceExponent == 0)
            genus = bare ? kCalcGenusAngleParam : kCalcGenusAngle;
        else if (p.distanceExponent == 1 && p.angleExponent == 0)
            genus = bare ? kCalcGenusDistanceParam : kCalcGenusDistance;
        else if (p.distanceExponent == 2 && p.angleExponent == 0)
            genus = kCalcGenusArea;
    }
    obj->genus = genus;
}

// The shapes CalcValueToKeys writes, as postfix code: c [neg]; or c [neg] 10 [neg] e [neg] ^
// [neg] * [neg]. A negation may stand after each operand and after each operator.
int CalcIsBareValue(GObj* obj) {
    if (obj->objClass != kClassCalc) return 0;
    const CalcObject* c = calc(obj);
    if (c->form != kCalcFormCalculation) return 0;
    const uint16_t* code = c->program.code;
    const int n = c->program.codeLength;
    if (!code || n <= 0) return 0;
    int i = 0;
    auto skipNeg = [&] {
        while (i < n && code[i] == kTokNeg) ++i;
    };
    if (!isConstant(code[i])) return 0;
    ++i;
    skipNeg();
    if (i == n) return 1;
    if (!isCategory(code[i], kTokCatNumber)) return 0;
    ++i;
    skipNeg();
    if (i >= n || !isCategory(code[i], kTokCatNumber)) return 0;
    ++i;
    skipNeg();
    if (i >= n || code[i] != kTokPow) return 0;
    ++i;
    skipNeg();
    if (i >= n || code[i] != kTokMul) return 0;
    ++i;
    skipNeg();
    return i == n ? 1 : 0;
}

int CalcIsParameterImpl(GObj* obj) {
    if (!obj || obj->objClass != kClassCalc) return 0;
    return GenusIsA(obj->genus, kCalcGenusNumberParam) ||
           GenusIsA(obj->genus, kCalcGenusAngleParam) ||
           GenusIsA(obj->genus, kCalcGenusDistanceParam);
}

void CalcSetParamGenus(GObj* obj, int precision, int relabel, int force) {
    if (obj->objClass != kClassCalc) return;
    CalcObject* c = calc(obj);
    int genus = obj->genus;
    if (c->program.code && c->program.codeLength > 0) {
        switch (CalcTokenCategory(c->program.code[0])) {
            case kTokCatNumber:
                genus = kCalcGenusNumberParam;
                break;
            case kTokCatDistance:
                genus = kCalcGenusDistanceParam;
                break;
            case kTokCatAngle:
                genus = kCalcGenusAngleParam;
                break;
            default:
                break;
        }
    }
    const bool changed = genus != obj->genus;
    obj->genus = genus;
    if (precision >= 0) c->part.num.precision = std::min(precision, 5);
    if (relabel || force || changed) {
        CalcDefaultRange(obj, precision);
        // A name the user did not type follows the new kind.
        if (relabel) LabelBuild(obj, kLabelAutomatic, nullptr, 1, 0);
    }
    if (c->part.num.captionMode == 0) CaptionSetMode(obj, 0);
}

namespace {

// The rules of a range on its five values, in a unit (1 for values in the sketch's units; a
// stored range takes the internal size of one sketch unit): both ends within 1000000 units, then
// ordered, equal ends one unit apart; a negative speed made positive, exchanging directions 0 and
// 1; the speed at most 500000 units, 0 becoming 1 unit; the time within 0.001 ... 3600 seconds;
// the key increment positive, 0 becoming 1 unit. Values that keep the rules are left bit for bit.
void rangeRules(double unit, double* low, double* high, double* speed, double* time,
                double* keyIncrement, int* direction) {
    // Both ends are clamped before they are ordered, so that two ends beyond the same bound
    // still give an ordered range inside the bounds.
    const double bound = 1000000.0 * unit;
    *low = std::clamp(*low, -bound, bound);
    *high = std::clamp(*high, -bound, bound);
    if (*low >= *high) {
        std::swap(*low, *high);
        if (*low == *high) {
            if (*high > -bound)
                *low = *high - unit;
            else
                *high = *low + unit;
        }
    }
    if (*speed < 0) {
        *speed = -*speed;
        if (*direction == 0 || *direction == 1) *direction ^= 1;
    }
    if (*speed > 500000 * unit) *speed = 500000 * unit;
    if (*speed == 0) *speed = unit;
    *time = std::clamp(*time, 0.001, 3600.0);
    if (*keyIncrement == 0) *keyIncrement = unit;
    *keyIncrement = std::fabs(*keyIncrement);
}

bool anyNaN(double low, double high, double speed, double time, double keyIncrement) {
    return std::isnan(low) || std::isnan(high) || std::isnan(speed) || std::isnan(time) ||
           std::isnan(keyIncrement);
}

// A parameter's range settings as the object keeps them (internal units).
struct StoredRange {
    double low, high, speed, time, keyIncrement;
    int flags;
};

// The settings a range given in the sketch's units is stored as.
StoredRange storedRange(GObj* obj, int direction, int discrete, double low, double high,
                        double speed, double time, double keyIncrement) {
    rangeRules(1.0, &low, &high, &speed, &time, &keyIncrement, &direction);
    const double f = rangeFactor(obj);
    return {.low = low * f,
            .high = high * f,
            .speed = speed * f,
            .time = time,
            .keyIncrement = keyIncrement * f,
            .flags = (discrete ? 4 : 0) | (direction & 3)};
}

// Puts range settings into the object.
void storeRange(CalcObject* c, const StoredRange& r) {
    c->rangeLow = r.low;
    c->rangeHigh = r.high;
    c->speed = r.speed;
    c->time = r.time;
    c->keyIncrement = r.keyIncrement;
    c->rangeFlags = r.flags;
}

// The default range of a parameter in the current sketch (see CalcDefaultRange).
StoredRange defaultRange(GObj* obj, int precision) {
    if (GenusIsA(obj->genus, kCalcGenusAngleParam)) {
        if (angleUnit() == 0)
            return storedRange(obj, 0, 0, 0, kNumTwoPi, 0.78539816339745, 1, 0.08726646259971667);
        return storedRange(obj, 0, 0, 0, 360, 45, 1, 5);
    }
    const double low = GenusIsA(obj->genus, kCalcGenusDistanceParam) ? 0 : -100;
    double key = 1;
    if (precision >= 0 && precision <= calc(obj)->part.num.precision)
        key = std::pow(10.0, -precision);
    return storedRange(obj, 2, 0, low, 100, 1, 1, key);
}

}  // namespace

void CalcSetRange(int direction, GObj* obj, int discrete, double low, double high, double speed,
                  double time, double keyIncrement) {
    if (obj->objClass != kClassCalc) return;
    if (anyNaN(low, high, speed, time, keyIncrement)) return;
    storeRange(calc(obj),
               storedRange(obj, direction, discrete, low, high, speed, time, keyIncrement));
}

void CalcHoldStoredRange(GObj* obj) {
    // Only a parameter has a range; other calculations store it unused, and it stays as stored.
    if (!CalcIsParameterImpl(obj) || calc(obj)->tokenCount == 0) return;
    CalcObject* c = calc(obj);
    if (anyNaN(c->rangeLow, c->rangeHigh, c->speed, c->time, c->keyIncrement)) {
        CalcDefaultRange(obj, -1);
        return;
    }
    double unit = rangeFactor(obj);
    if (!(unit > 0) || !std::isfinite(unit)) unit = 1.0;
    int direction = c->rangeFlags & 3;
    rangeRules(unit, &c->rangeLow, &c->rangeHigh, &c->speed, &c->time, &c->keyIncrement,
               &direction);
    c->rangeFlags = (c->rangeFlags & ~3) | direction;
}

void CalcGetRange(GObj* obj, double* time, double* low, double* high, double* speed,
                  double* keyIncrement, int* continuous, int* direction, int raw) {
    const CalcObject* c = calc(obj);
    double f = 1.0;
    if (!raw) {
        const double in = rangeFactor(obj);
        f = in != 0 ? 1.0 / in : 0.0;
        if (GenusIsA(obj->genus, kCalcGenusAngleParam) && in != 1.0 && in != 0.0) f = kNumDegPerRad;
    }
    if (time) *time = c->time;
    if (low) *low = c->rangeLow * f;
    if (high) *high = c->rangeHigh * f;
    if (speed) *speed = c->speed * f;
    if (keyIncrement) *keyIncrement = c->keyIncrement * f;
    if (continuous) *continuous = (c->rangeFlags & 4) ? 0 : 1;
    if (direction) *direction = c->rangeFlags & 3;
}

void CalcDefaultRange(GObj* obj, int precision) {
    if (obj->objClass != kClassCalc) return;
    storeRange(calc(obj), defaultRange(obj, precision));
}

int CalcSettingsBeyondOlderRecord(GObj* obj) {
    if (!obj || obj->objClass != kClassCalc || !CalcIsParameterImpl(obj)) return 0;
    const CalcObject* c = calc(obj);
    if (c->tokenCount == 0) return 0;
    if (c->inPlaceEditing) return 1;
    // The older record is read back with the default range of the sketch's units.
    const StoredRange d = defaultRange(obj, -1);
    return (c->rangeFlags & 7) != d.flags || c->rangeLow != d.low || c->rangeHigh != d.high ||
           c->speed != d.speed || c->time != d.time || c->keyIncrement != d.keyIncrement;
}

int CalcSetParamValueImpl(GObj* obj, int undoable, double value) {
    if (!obj || obj->objClass != kClassCalc || !std::isfinite(value)) return 0;
    CalcObject* c = calc(obj);
    CalcToken buffer[kCalcParamTokenCapacity];
    CalcKeyDef def = {c->form, 0, buffer};
    if (!CalcValueToKeys(kCalcParamTokenCapacity, obj->genus, value, &def)) return 0;
    def.form = c->form;
    auto* tokens = static_cast<CalcToken*>(KernelAlloc(sizeof(CalcToken) * size_t(def.count), 0));
    if (!tokens) return 0;
    std::memcpy(tokens, buffer, sizeof(CalcToken) * size_t(def.count));
    def.tokens = tokens;
    ExprProgram program = {};
    ArenaList parents = 0;
    if (ExprParseTokens(&def, 0, nullptr, &program, &parents, nullptr) != 0) {
        KernelFree(tokens);
        return 0;
    }
    if (undoable) return CalcCmdApplyEdit(obj, parents, &def, &program, c->notation);
    ArenaFree(&parents);
    obj->recomputeCount++;
    KernelFree(c->tokens);
    c->tokens = tokens;
    c->tokenCount = def.count;
    ExprProgramFree(&c->program);
    c->program = program;
    CalcGenusFromDims(obj);
    TextObjClearRefs(obj);
    return 1;
}

int CalcDefinitionEqualsImpl(GObj* obj, const void* record) {
    const auto* rec = static_cast<const CalcCreationRecord*>(record);
    if (!obj || !rec || obj->objClass != kClassCalc) return 0;
    const CalcObject* c = calc(obj);
    if (c->form != rec->form || c->tokenCount != rec->count) return 0;
    if (c->tokenCount == 0) return 1;
    if (!c->tokens || !rec->tokens) return 0;
    return std::memcmp(c->tokens, rec->tokens, sizeof(CalcToken) * size_t(c->tokenCount)) == 0;
}

// Frees what the object owns: tokens, the program (not a clone's: it is the source's), the
// compiled cache and the text part.
void CalcFree(GObj* obj) {
    CalcObject* c = calc(obj);
    ExprCompiledDropCache(obj);
    KernelFree(c->tokens);
    c->tokens = nullptr;
    c->tokenCount = 0;
    if (c->cloneSource) {
        c->cloneSource->liveClones--;
        c->cloneSource = nullptr;
        c->program = {};
    } else {
        // A source freed while a clone still shares its program would leave the clone reading
        // freed arrays.
        if (kKernelChecked && c->liveClones != 0) std::abort();
        freeProgram(obj);
    }
    MeasureFreeData(obj);
}

// A copy for iteration: objects without tokens are not cloned. The clone shares the source's
// program arrays and owns no tokens, caption or cache; it must be freed before its source.
GObj* CalcClone(void* context, GObj* obj) {
    CalcObject* src = calc(obj);
    if (src->tokenCount == 0) return nullptr;
    GObj* copy = ObjClassClone(context, obj);
    if (!copy) return nullptr;
    CalcObject* c = calc(copy);
    c->text.style = src->text.style;
    c->text.x = src->text.x;
    c->text.y = src->text.y;
    c->part.num = src->part.num;
    c->part.num.captionMode = 1;
    c->form = src->form;
    c->notation = src->notation;
    c->program = src->program;
    c->rangeFlags = src->rangeFlags;
    c->rangeLow = src->rangeLow;
    c->rangeHigh = src->rangeHigh;
    c->speed = src->speed;
    c->time = src->time;
    c->keyIncrement = src->keyIncrement;
    c->inPlaceEditing = src->inPlaceEditing;
    // A clone of a clone shares the same arrays; it counts on their owner.
    CalcObject* owner = src->cloneSource ? src->cloneSource : src;
    c->cloneSource = owner;
    owner->liveClones++;
    return copy;
}

void CalcCopyValue(GObj* source, GObj* copy) {
    copy->defined = source->defined;
    if (source->defined != 1) return;
    CalcValuePart* from = CalcValueOf(source);
    CalcValuePart* to = CalcValueOf(copy);
    if (!from || !to) return;
    to->valueDefined = from->valueDefined;
    to->value = from->value;
}

namespace {

bool previousForm(const PickleSide& side) {
    return side.desc.fileKind != 0 && side.desc.fileKind <= 4;
}

// A creation record that borrows the object's definition (nothing in it is owned).
CalcCreationRecord viewOf(GObj* obj) {
    CalcObject* c = calc(obj);
    CalcCreationRecord rec{};
    rec.form = c->form;
    rec.count = c->tokenCount;
    rec.tokens = c->tokens;
    rec.rangeFlags = uint16_t(c->rangeFlags);
    rec.rangeLow = c->rangeLow;
    rec.rangeHigh = c->rangeHigh;
    rec.speed = c->speed;
    rec.time = c->time;
    rec.keyIncrement = c->keyIncrement;
    rec.optionBits =
        uint16_t((c->form < kCalcFormCalculation && !c->notation ? kCalcOptNoNotation : 0) |
                 (c->inPlaceEditing ? kCalcOptInPlace : 0));
    return rec;
}

size_t trailerSize(const CalcCreationRecord& rec, bool previous) {
    return (previous ? 4 : 60) + 2 * size_t(std::max(rec.count, 0));
}

// Installs a read definition into a live calculation: the caption read by the measurement part
// moves into the creation record, and the class's own installation takes both over.
int install(GObj* obj, CalcCreationRecord* rec) {
    CalcObject* c = calc(obj);
    rec->caption.tree = c->text.tree;
    c->text.tree = nullptr;
    NodeSlotListFree(c->text.refs);
    c->text.refs = nullptr;
    rec->caption.style = c->text.style;
    rec->caption.x = c->text.x;
    rec->caption.y = c->text.y;
    rec->caption.precision = c->part.num.precision;
    rec->caption.captionMode = c->part.num.captionMode;
    rec->caption.secondTree = c->part.secondTree;
    c->part.secondTree = nullptr;
    if (CalcApplyDefinition(obj, rec)) {
        CalcHoldStoredRange(obj);
        return 0;
    }
    CalcApplyDefinition(nullptr, rec);
    return kPickleUnknown;
}

}  // namespace

// The measurement part, then the calculation trailer (current or previous form).
int CalcStoredRecord(PickleContext* ctx) {
    if (ctx->pass != kPicklePassTransfer && ctx->pass != kPicklePassMeasure) return 31;
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    const int advance = ctx->advance;
    ctx->advance = 0;
    int result = MeasureStreamRecord(ctx);
    ctx->advance = advance;
    if (ResultIsAbort(result) || result == kPickleUnknown) return result;
    CalcCreationRecord rec{};
    bool owned = false;
    auto done = [&](int code) {
        if (owned) KernelFree(rec.tokens);
        return code;
    };
    if (src.kind == kPickleSideObject) {
        rec = viewOf(src.obj);
        // The older trailer holds no range, speed, period, key step or in-place editing: a
        // parameter whose settings are not the defaults a reader gives back is written reduced.
        if (dst.kind != kPickleSideObject && previousForm(dst) &&
            CalcSettingsBeyondOlderRecord(src.obj))
            ResultMerge(&result, kPickleReduced);
    } else {
        const size_t at = MeasureStreamPartSize(src);
        if (size_t(src.size) < at) return kPickleBadRecord;
        const uint8_t* in = src.cursor + at;
        const size_t length = size_t(src.size) - at;
        const int rc = previousForm(src)
                           ? CalcTrailerReadOld(in, length, &rec)
                           : CalcTrailerRead(in, length, src.kind == kPickleSideRecord, &rec);
        owned = true;
        // 12 (a form out of range), 39 and 100 drop the object; 4 is a warning.
        if (rc >= kPickleUnknown) return done(std::max(result, rc));
        ResultMerge(&result, rc);
    }
    if (ctx->pass == kPicklePassMeasure) {
        if (dst.kind != kPickleSideObject) dst.size += int32_t(trailerSize(rec, previousForm(dst)));
        return done(result);
    }
    if (dst.kind == kPickleSideObject) {
        owned = false;
        return std::max(result, install(dst.obj, &rec));
    }
    const size_t at = MeasureStreamPartSize(dst);
    const size_t room = dst.size >= 0 && size_t(dst.size) > at ? size_t(dst.size) - at : 0;
    if (previousForm(dst)) {
        const long n = CalcTrailerWriteOld(&rec, dst.cursor + at, room);
        if (n == -13) return done(kPickleCannotStore);
        if (n <= 0) return done(kPickleBadRecord);
    } else if (!CalcTrailerWrite(&rec, dst.cursor + at, room)) {
        return done(kPickleBadRecord);
    }
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        dst.cursor += at + trailerSize(rec, previousForm(dst));
    }
    return done(result);
}

// --- The functions' text arguments ---

namespace {

constexpr int kItemDefinition = 61;        // a function defined by data
constexpr int kItemDefinitionTokens = 62;  // a function of key tokens
constexpr int kItemDependentNames = 36;    // + form

const TextArgRow kFunctionRows[] = {{0, kStrGroupFieldLabels, 5},
                                    {10, kStrGroupFieldLabels, 0},
                                    {14, kStrGroupFieldLabels, 7},
                                    {15, kStrGroupFieldLabels, 9},
                                    {16, kStrGroupFieldLabels, 10}};

int functionForms(GObj*, const TextArgRow** rows) {
    if (rows) *rows = kFunctionRows;
    return int(std::size(kFunctionRows));
}

void functionFlags(GObj*, int, int* a, int* b, int* c) {
    if (a) *a = 0;
    if (b) *b = 1;
    if (c) *c = 0;
}

// The aspect a sub-mode shows.
int functionAspect(int subMode) {
    switch (subMode) {
        case 1:
        case 15:
        case 16:
            return subMode;
        case 2:
        case 10:
            return 10;
        case 12:
        case 13:
        case 14:
            return 14;
        default:
            return 0;
    }
}

MfsNode* groupText(int group, int item) {
    char16_t text[64];
    const int n = StrGroupLoadW(group, item, text, int(std::size(text)));
    return MfsNewTextNodeW(nullptr, text, std::max(n, 0));
}

MfsNode* functionTree(GObj* obj, int subMode, int* reparse, int* plainCopy, int* styled,
                      MfsStyle* style, int* keep, int withStyle) {
    CalcObject* c = calc(obj);
    const int aspect = functionAspect(subMode);
    if (reparse) *reparse = aspect == 1 ? 0 : 1;
    if (plainCopy) *plainCopy = 0;
    if (keep) *keep = aspect == 0 || aspect == 1 ? 0 : 1;
    if (styled) *styled = aspect == 1 ? 1 : 0;
    if (withStyle && style) *style = c->text.style;
    switch (aspect) {
        case 0:
        case 1:
            return c->text.tree ? MfsCopyTree(c->text.tree) : nullptr;
        case 10:
            return DescrObjectMarkup(obj, nullptr, kDescrNoCase, 0);
        case 14:
            return parseDescription(obj, c->tokenCount ? kItemDefinitionTokens : kItemDefinition);
        case 15:
            return groupText(kStrGroupCalculatorTexts, kItemVariableNames + c->form);
        default:
            return groupText(kStrGroupCalculatorTexts, kItemDependentNames + c->form);
    }
}

const TextArgRoutines kFunctionArgs = {functionForms, functionFlags, functionTree};

}  // namespace

// The text argument provider: calculations and parameters use the measurements' one, functions
// their own (equation, label, definition and the two variables).
const TextArgRoutines* CalcComputeDispatch(GObj* obj) {
    if (CalcObjForm(obj) == kCalcFormCalculation) return CaptionMeasureTextArgs(obj);
    return &kFunctionArgs;
}

// Tracks a click on the value part of a parameter's caption (the caption's part 7): the hover
// and the press are taken when they lie on it, and a release still on it starts editing the
// caption there. Anything else ends the tracking.
int CalcTextPartTrack(GObj* obj, const int16_t* point, int, int code, void*, int*) {
    if (!obj || !point) return 0;
    const Point16 pt = {point[0], point[1]};
    int part = 0;
    const bool on = TextObjFunctionHit(obj, pt, &part) && part == kCaptionSlotExtra;
    switch (code) {
        case kTrackCodeHover:
        case kTrackCodePress:
            return on ? 1 : 0;
        case kTrackCodeMove:
            return 1;
        case kTrackCodeRelease:
            if (on) {
                // The caret goes where the button was released.
                TxtBeginEdit(obj, 0, 0, 1);
                if (CurrentSketch && CurrentSketch->textEditor)
                    TxtEditorClick(CurrentSketch->textEditor, pt, 0);
            }
            return 0;
        default:
            return 0;
    }
}

// Evaluates the program without a variable; an undefined or NaN result clears the value-defined
// flag (infinities are values).
int CalcComputeValue(GObj* obj, const ObjRef*) {
    CalcObject* c = calc(obj);
    double v = 0;
    const bool ok =
        ExprEvalScalar(&c->program, {ArenaItems(obj->parents), size_t(ArenaCountOf(obj->parents))},
                       nullptr, &v) &&
        !std::isnan(v);
    c->part.num.valueDefined = ok ? 1 : 0;
    if (ok) c->part.num.value = v;
    return c->part.num.valueDefined;
}

int CalcObjForm(GObj* obj) {
    if (obj->objClass != kClassCalc) return kCalcFormCalculation;
    return calc(obj)->form;
}

int CalcObjIsFunction(GObj* obj) {
    if (!obj || obj->objClass != kClassCalc) return 0;
    const int form = calc(obj)->form;
    return (form >= 0 && form < kCalcFormCalculation) || obj->constraint == kRowDataFunction;
}

// Rebuilds the caption of a function (or calculation) from its template unless it is current:
// the first reference slot names the tree it was built as, and clearing the references makes it
// stale. The rebuild guard keeps the computations a parse may cause from coming back here.
void CalcRebuildCaption(GObj* obj) {
    if (!obj || obj->objClass != kClassCalc) return;
    CalcObject* c = calc(obj);
    TextObject* t = &c->text;
    if (c->part.rebuildGuard) return;
    if (t->refs && t->refs->count > 0 && t->refs->slots[0].node) return;
    const int item = c->tokenCount == 0                                 ? kItemCaptionData
                     : GenusIsA(obj->genus, kCalcGenusApproxDerivative) ? kItemCaptionApprox
                                                                        : kItemCaptionEquals;
    NodeSlotList* list = t->refs;
    if (!list || list->count < 1) {
        list = NodeSlotListNew(1);
        if (!list) return;
    }
    c->part.rebuildGuard = 1;
    MfsNode* tree = parseDescription(obj, item);
    c->part.rebuildGuard = 0;
    if (!tree) {
        if (list != t->refs) NodeSlotListFree(list);
        return;
    }
    tree = MfsNormalize(tree, &t->style);
    MfsTreeFree(t->tree);
    t->tree = tree;
    if (list != t->refs) {
        NodeSlotListFree(t->refs);
        t->refs = list;
    }
    list->slots[0] = NodeSlot{tree, 0, 0, 0};
    if (obj->toolIndex < 0) ObjClassRelayout(0, obj);
}

bool CalcCaptionRebuilding(GObj* obj) {
    return obj && obj->objClass == kClassCalc && calc(obj)->part.rebuildGuard != 0;
}

CalcValuePart* CalcValueOf(GObj* obj) {
    if (obj->objClass == kClassMeasure) return &reinterpret_cast<MeasureObject*>(obj)->part.num;
    if (obj->objClass == kClassCalc) return &reinterpret_cast<CalcObject*>(obj)->part.num;
    return nullptr;
}

int CalcObjValue(GObj* obj, double* value) {
    const CalcValuePart* num = CalcValueOf(obj);
    if (!num || !num->valueDefined) return 0;
    *value = num->value;
    return 1;
}

// --- Stored trailer ---
// Current format: u32 tag 0x907, u32 trailer length (60 + 2 n), u32 header length (48), then the
// header: u16 count, u16 form, u16 range flags, u16 option bits, f64 key increment, low, high,
// speed, time; then n u16 tokens. All little-endian.

size_t CalcTrailerWrite(const CalcCreationRecord* rec, uint8_t* out, size_t capacity) {
    const size_t n = size_t(rec->count);
    const size_t size = 12 + kCalcTrailerHeader + 2 * n;
    if (rec->count < 0 || rec->count > kCalcMaxTokens || capacity < size) return 0;
    StoreLe(out, kCalcTrailerTag, 4);
    StoreLe(out + 4, size, 4);
    StoreLe(out + 8, kCalcTrailerHeader, 4);
    StoreLe(out + 12, n, 2);
    StoreLe(out + 14, uint16_t(rec->form), 2);
    StoreLe(out + 16, rec->rangeFlags, 2);
    StoreLe(out + 18, rec->optionBits, 2);
    StoreLeF64(out + 20, rec->keyIncrement);
    StoreLeF64(out + 28, rec->rangeLow);
    StoreLeF64(out + 36, rec->rangeHigh);
    StoreLeF64(out + 44, rec->speed);
    StoreLeF64(out + 52, rec->time);
    for (size_t i = 0; i < n; ++i) StoreLe(out + 60 + 2 * i, rec->tokens[i], 2);
    return size;
}

namespace {

// Copies count tokens at in into a new kernel block; 0x1005 becomes 0x1001 when asked. Null
// only when out of memory (a zero count gives null as well, with *ok set).
CalcToken* readTokens(const uint8_t* in, int count, bool mapNeg, bool* ok) {
    *ok = true;
    if (count == 0) return nullptr;
    auto* t = static_cast<CalcToken*>(KernelAlloc(sizeof(CalcToken) * size_t(count), 0));
    if (!t) {
        *ok = false;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        CalcToken v = CalcToken(LoadLe(in + 2 * i, 2));
        if (mapNeg && v == kTokNeg) v = kTokSub;
        t[i] = v;
    }
    return t;
}

}  // namespace

int CalcTrailerRead(const uint8_t* in, size_t length, int fromDocument, CalcCreationRecord* rec) {
    if (length < 16 || LoadLe(in, 4) != kCalcTrailerTag) return 39;
    const size_t header = LoadLe(in + 8, 4);
    if (header < 4 || header > length - 12) return 39;
    // A short header is read as far as it goes and the rest taken as zero; a longer one is read as
    // far as known.
    uint8_t h[kCalcTrailerHeader] = {};
    std::memcpy(h, in + 12, std::min<size_t>(header, kCalcTrailerHeader));
    const int count = int(LoadLe(h, 2));
    const int form = int(LoadLe(h + 2, 2));
    // The tokens must lie inside the record as well as the header.
    if (size_t(count) * 2 > length - 12 - header) return 39;
    int result = header > kCalcTrailerHeader ? 4 : 0;
    if (form > 4 && (fromDocument || header < kCalcTrailerHeader)) return 12;
    bool ok = true;
    CalcToken* tokens = readTokens(in + 12 + header, count, fromDocument != 0, &ok);
    if (!ok) return 100;
    rec->count = count;
    rec->form = form;
    rec->rangeFlags = uint16_t(LoadLe(h + 4, 2));
    rec->optionBits = uint16_t(LoadLe(h + 6, 2));
    rec->keyIncrement = LoadLeF64(h + 8);
    rec->rangeLow = LoadLeF64(h + 16);
    rec->rangeHigh = LoadLeF64(h + 24);
    rec->speed = LoadLeF64(h + 32);
    rec->time = LoadLeF64(h + 40);
    rec->tokens = tokens;
    return result;
}

long CalcTrailerWriteOld(const CalcCreationRecord* rec, uint8_t* out, size_t capacity) {
    if (rec->form > 5) return -13;
    const size_t n = size_t(rec->count);
    const size_t size = 4 + 2 * n;
    if (rec->count < 0 || rec->count > kCalcMaxTokens || capacity < size) return 0;
    StoreLe(out, uint16_t(rec->form), 2);
    StoreLe(out + 2, n, 2);
    for (size_t i = 0; i < n; ++i) StoreLe(out + 4 + 2 * i, rec->tokens[i], 2);
    return long(size);
}

int CalcTrailerReadOld(const uint8_t* in, size_t length, CalcCreationRecord* rec) {
    if (length < 4) return 39;
    const int form = int(LoadLe(in, 2));
    const int count = int(LoadLe(in + 2, 2));
    // Forms 0 to 4 are all there are: any other is a damaged record.
    if (form > kCalcFormCalculation) return kPickleBadRecord;
    if (size_t(count) * 2 > length - 4) return 39;
    bool ok = true;
    CalcToken* tokens = readTokens(in + 4, count, true, &ok);
    if (!ok) return 100;
    rec->form = form;
    rec->count = count;
    rec->tokens = tokens;
    return 0;
}

// --- Definition text ---

namespace {

// Appends to a bounded buffer: never writes past capacity - 1 characters, counts every character
// offered, so that the full length is known when the buffer is too small or absent.
struct TextSink {
    char16_t* buffer;
    int capacity;
    int written = 0;
    int total = 0;
    void put(const char16_t* s, int n) {
        for (int i = 0; i < n; ++i) {
            if (buffer && written < capacity - 1) buffer[written++] = s[i];
            ++total;
        }
    }
    void put(const char16_t* s) { put(s, int(std::char_traits<char16_t>::length(s))); }
    void putGroupItem(int group, int item) {
        char16_t text[64];
        put(text, StrGroupLoadW(group, item, text, 64));
    }
};

constexpr int kItemDerivativeOf = 40;  // "= d/dx "

void putLabel(TextSink& out, GObj* obj) {
    int length = 0;
    const char16_t* text = obj ? LabelGetText(obj, 2, &length) : nullptr;
    if (text && length > 0) out.put(text, length);
}

// The function's name part: label, "(", the variable and ")".
void putNamePart(TextSink& out, GObj* fn) {
    putLabel(out, fn);
    out.put(u"(");
    out.putGroupItem(kStrGroupCalculatorTexts, kItemVariableNames + CalcObjForm(fn));
    out.put(u")");
}

}  // namespace

// The definition as text (see the header). With a buffer: the characters written (at most
// capacity - 1, always terminated when capacity >= 1); without: the full length.
int CalcDefinitionTextImpl(GObj* obj, char16_t* buffer, int capacity) {
    TextSink out{buffer, buffer ? capacity : 0};
    if (!obj || obj->objClass != kClassCalc) {
        if (buffer && capacity > 0) buffer[0] = 0;
        return 0;
    }
    const CalcObject* c = calc(obj);
    if (c->form < kCalcFormCalculation) {
        putNamePart(out, obj);
        if (GenusIsA(obj->genus, kGenusDerivative)) {
            out.put(u" ");
            out.putGroupItem(kStrGroupCalculatorTexts, kItemDerivativeOf);
            GObj* source = GObjListAt(obj->parents, 0);
            if (source) putNamePart(out, source);
            if (buffer && capacity > 0) buffer[out.written] = 0;
            return buffer ? out.written : out.total;
        }
        out.put(u" = ");
    }
    for (int i = 0; i < c->tokenCount; ++i) {
        const CalcToken t = c->tokens[i];
        const int cat = CalcTokenCategory(t);
        if (cat == kTokCatCall) {
            putLabel(out, GObjListAt(obj->parents, CalcTokenIndex(t)));
            out.put(u"(");
        } else if (cat == kTokCatValue) {
            GObj* p = GObjListAt(obj->parents, CalcTokenIndex(t));
            int length = 0;
            const char16_t* label = p ? LabelGetText(p, 2, &length) : nullptr;
            const bool brackets = label && ExprNeedsParens(label, length);
            if (brackets) out.put(u"(");
            if (label) out.put(label, length);
            if (brackets) out.put(u")");
        } else if (t == kTokVar) {
            out.putGroupItem(kStrGroupCalculatorTexts, kItemVariableNames + c->form);
        } else {
            char16_t text[kCalcTokenTextCapacity + 1];
            out.put(text, CalcEdTokenToText(t, 1, text, nullptr));
        }
    }
    if (buffer && capacity > 0) buffer[out.written] = 0;
    return buffer ? out.written : out.total;
}

// --- Stepping and new parameters ---

namespace {

// The repeat that a step continues: same sketch, same structure, same direction, in time, with
// the same selection and its own record still the last done one. An undo or redo clears the
// selection and moves the history, and selecting other parameters changes what steps, so either
// ends the repeat and the next step records its own undo step.
struct StepRepeat {
    SketchRecord* sketch = nullptr;
    uint32_t structure = 0;
    uint32_t selection = 0;
    uint32_t undoTop = 0;  // the serial of the record holding the repeat
    int direction = 0;
    ClockStamp deadline = 0;
};
StepRepeat stepRepeat;

constexpr int kStepRepeatMs = 750;
// The undo action of a parameter step: group 8 item 22, the one of moved objects.
constexpr UndoDescriptor kStepUndo = {kUndoActionTranslate, -1, 0, nullptr};

// A parameter's key increment (internal units) as a magnitude in the sketch's units.
double toSketchUnits(GObj* obj, double v) {
    if (GenusIsA(obj->genus, kCalcGenusAngleParam)) {
        const int unit = angleUnit();
        if (unit == 1 || unit == 2) return std::fabs(v) * kNumDegPerRad;
        return unit == 0 ? v : 0.0;
    }
    if (GenusIsA(obj->genus, kCalcGenusDistanceParam))
        return std::fabs(GeomDistanceToUnitsAt(distanceUnit(), v));
    return v;
}

}  // namespace

void CalcStepValue(int direction) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // The selected parameters, linked by chainNext.
    GObj* params = nullptr;
    GObj** tail = &params;
    for (GObj* o = SelBuildChain(); o;) {
        GObj* next = o->chainNext;
        if (CalcIsParameterImpl(o)) {
            *tail = o;
            tail = &o->chainNext;
        }
        o = next;
    }
    *tail = nullptr;
    if (!params) return;
    const bool continues = stepRepeat.sketch == s && stepRepeat.structure == s->structureCounter &&
                           stepRepeat.selection == s->selectionCounter &&
                           stepRepeat.undoTop == UndoTopSerial(s) &&
                           stepRepeat.direction == direction && !ClockReached(stepRepeat.deadline);
    // The values before the step, for undo: one record for a step and the repeats that continue
    // it. The record keeps the values as computed now.
    if (!continues) {
        for (GObj* o = params; o; o = o->chainNext) CalcComputeValue(o, nullptr);
        ValueStepRecordUndo(&kStepUndo, params);
    }
    for (GObj* o = params; o; o = o->chainNext) {
        MotionStopForObject(o, 1, 1);
        // The value is evaluated in the sketch's units; the increment is kept in internal ones.
        if (!CalcComputeValue(o, nullptr)) continue;
        const double step = toSketchUnits(o, calc(o)->keyIncrement);
        const double value = calc(o)->part.num.value;
        CalcSetParamValueImpl(o, 0, direction > 0 ? value + step : value - step);
    }
    // The recomputation rebuilds the chain links, so the parameters are updated one by one from a
    // fresh selection chain each time.
    for (GObj* o = SelBuildChain(); o;) {
        GObj* next = o->chainNext;
        if (CalcIsParameterImpl(o)) GObjUpdateFrom(o);
        o = next;
    }
    stepRepeat = {s, s->structureCounter, s->selectionCounter, UndoTopSerial(s), direction, 0};
    ClockDeadline(&stepRepeat.deadline, kStepRepeatMs);
}

// A new number parameter holding the value, with the calculation caption and the default range;
// null when it cannot be made.
GObj* CalcNewNumberObject(double value, int recordUndo) {
    CalcCreationRecord rec = {};
    CalcToken buffer[kCalcParamTokenCapacity];
    CalcKeyDef def = {kCalcFormCalculation, 0, buffer};
    if (!CalcValueToKeys(kCalcParamTokenCapacity, kCalcGenusNumberParam, value, &def))
        return nullptr;
    if (!CaptionInitFormat(kMeasureKindCalc, &rec.caption)) {
        MeasurePlace(nullptr, &rec.caption);
        return nullptr;
    }
    rec.caption.captionMode = 3;
    rec.tokens = static_cast<CalcToken*>(KernelAlloc(sizeof(CalcToken) * size_t(def.count), 0));
    if (!rec.tokens) {
        MeasurePlace(nullptr, &rec.caption);
        return nullptr;
    }
    std::memcpy(rec.tokens, buffer, sizeof(CalcToken) * size_t(def.count));
    rec.form = kCalcFormCalculation;
    rec.count = def.count;
    GObjTemplate templ = {};
    templ.objClass = kClassCalc;
    templ.genus = kCalcGenusNumberParam;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, &rec, 0, 0, nullptr, 1, recordUndo, &status, 0);
    // A creation that failed leaves the caption and the tokens with the record.
    CalcApplyDefinition(nullptr, &rec);
    if (!obj) return nullptr;
    CalcDefaultRange(obj, -1);
    return obj;
}

// --- The parameter prompt ---

namespace {

constexpr int kItemNewParameter = 45;
constexpr int kItemEditParameter = 46;

int kindOfGenus(int genus) {
    if (GenusIsA(genus, kCalcGenusAngleParam)) return 1;
    if (GenusIsA(genus, kCalcGenusDistanceParam)) return 2;
    return 0;
}

int genusOfKind(int kind) {
    return kind == 1   ? kCalcGenusAngleParam
           : kind == 2 ? kCalcGenusDistanceParam
                       : kCalcGenusNumberParam;
}

// Copies a terminated text into a buffer of capacity units, cut and terminated.
void copyText(char16_t* to, int capacity, const char16_t* from) {
    if (!to || capacity <= 0) return;
    int i = 0;
    for (; from && from[i] && i < capacity - 1; ++i) to[i] = from[i];
    to[i] = 0;
}

}  // namespace

int CalcEditValueDialogImpl(CalcKeyDef* def, GObj* obj, int* genus, char16_t* name, int capacity) {
    if (obj && !CalcIsParameterImpl(obj)) return 0;
    ParameterCommandRecord rec{};
    const int oldGenus = obj ? obj->genus : (genus ? *genus : kCalcGenusNumberParam);
    rec.unitKind = kindOfGenus(oldGenus);
    rec.showUnits = 1;
    rec.initialFocus = obj ? 0 : 1;
    StrGroupLoadW(kStrGroupButtonTexts, obj ? kItemEditParameter : kItemNewParameter, rec.title,
                  int(std::size(rec.title)));
    double oldValue = 1;
    if (obj) {
        int length = 0;
        const char16_t* label = LabelGetText(obj, 2, &length);
        length = std::min<int>(length, int(std::size(rec.name)) - 1);
        for (int i = 0; label && i < length; ++i) rec.name[i] = label[i];
        rec.precision = calc(obj)->part.num.precision;
        if (CalcComputeValue(obj, nullptr)) oldValue = calc(obj)->part.num.value;
    } else {
        copyText(rec.name, int(std::size(rec.name)), name);
        const DocSettingsBlock* s = SketchCurrentSettings();
        rec.precision = s ? s->precisions[rec.unitKind == 1 ? 1 : rec.unitKind == 2 ? 0 : 2] : 2;
    }
    rec.value = oldValue;
    const std::u16string oldName = rec.name;
    if (UiRunDialog(1, nullptr, kParameterDialogKind, &rec, 0) != 1) return 0;
    rec.name[std::size(rec.name) - 1] = 0;
    const int newGenus = genusOfKind(rec.unitKind);
    if (!std::isfinite(rec.value)) return 0;
    if (!obj) {
        if (!def) return 0;
        CalcToken buffer[kCalcParamTokenCapacity];
        CalcKeyDef keys = {kCalcFormCalculation, 0, buffer};
        if (!CalcValueToKeys(kCalcParamTokenCapacity, newGenus, rec.value, &keys)) return 0;
        auto* tokens =
            static_cast<CalcToken*>(KernelAlloc(sizeof(CalcToken) * size_t(keys.count), 0));
        if (!tokens) return 0;
        std::memcpy(tokens, buffer, sizeof(CalcToken) * size_t(keys.count));
        KernelFree(def->tokens);
        def->tokens = tokens;
        def->count = keys.count;
        def->form = kCalcFormCalculation;
        if (genus) *genus = newGenus;
        copyText(name, capacity, rec.name);
        return 1;
    }
    if (genus) *genus = newGenus;
    if (oldName != rec.name) LabelSetTextUser(obj, rec.name, 1);
    CalcObject* c = calc(obj);
    if (rec.precision > c->part.num.precision) c->part.num.precision = std::min(rec.precision, 5);
    if (rec.value != oldValue || newGenus != oldGenus) {
        // The unit of the written value follows the chosen kind; the genus then follows the
        // tokens.
        obj->genus = newGenus;
        if (!CalcSetParamValueImpl(obj, 1, rec.value)) {
            obj->genus = oldGenus;
            return 0;
        }
    }
    return 1;
}

// --- New definitions and in-place value editing ---

int CalcInitDefinition(int form, CalcCreationRecord* rec) {
    *rec = CalcCreationRecord{};
    rec->form = form;
    if (!CaptionInitFormat(form == kCalcFormCalculation ? kMeasureKindCalc : kMeasureKindFunction,
                           &rec->caption)) {
        MeasurePlace(nullptr, &rec->caption);
        return 0;
    }
    rec->caption.captionMode = 3;
    rec->tokens = static_cast<CalcToken*>(KernelAlloc(sizeof(CalcToken), 0));
    if (!rec->tokens) {
        MeasurePlace(nullptr, &rec->caption);
        return 0;
    }
    rec->tokens[0] = 0;  // the digit 0
    rec->count = 1;
    return 1;
}

MfsNode* CalcParamEditText(GObj* obj) {
    if (!obj || obj->objClass != kClassCalc) return nullptr;
    const CalcObject* c = calc(obj);
    char16_t text[64];
    NumFormatValue(text, c->part.num.value, int(std::size(text)), c->part.num.precision);
    return MfsNewTextNodeW(nullptr, text, int(std::char_traits<char16_t>::length(text)));
}

int CalcParamFromEditText(GObj* obj, MfsNode* edited) {
    if (!edited) return 0;
    // The plain text comes out as UTF-8; the number reader takes UTF-16.
    MfsWriteContext ctx{};
    ctx.flags = kMfsWritePlain;
    std::string bytes(MfsWriteTemplate(edited, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(edited, bytes.data(), bytes.size(), &ctx);
    MfsTreeFree(edited);
    if (!obj || !CalcIsParameterImpl(obj)) return 0;
    std::u16string text(bytes.size() + 1, u'\0');
    char16_t* out = text.data();
    const int n = bytes.empty() ? 0
                                : CodePageToWide(kEncodingUtf8, int(text.size()), bytes.data(),
                                                 int(bytes.size()), &out, nullptr);
    text.resize(size_t(n));
    double value = 0;
    if (!NumParseText(text.c_str(), &value, nullptr)) return -1;
    const bool known = CalcComputeValue(obj, nullptr);
    if (known && calc(obj)->part.num.value == value) return 0;
    return CalcSetParamValueImpl(obj, 1, value);
}
