// The value and parameter slots of the object sheet; see propvalue.h.
#include "dialogs/propvalue.h"

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "dialogs/dlgfield.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "text/caption.h"

namespace {

constexpr int kCaptionName = 3;       // the caption shows the current label
constexpr int kCaptionOwnMarkup = 2;  // a mode the page does not offer
constexpr int kOffsetOwnMarkup = 4;   // no radio
constexpr int kOriginalRadio = 1266;
constexpr int kUnitLabel = 1289;
constexpr int kOriginalName = 38;         // group 17: "Izvorno ime"
constexpr int kOriginalCalculation = 39;  // group 17: "Izvorno računanje"
constexpr int kParameterGroup[] = {1290, 1291, 1252, 1289, 1715};
constexpr int kStepContinuous = 1414;  // "jedinice po"
constexpr int kStepDiscrete = 1415;    // "jedinice svaki"

// The unit kind of a parameter by its genus: 0 number, 1 angle, 2 distance.
int unitKind(GObj* obj) {
    if (GenusIsA(obj->genus, kGenusAngleParam)) return 1;
    if (GenusIsA(obj->genus, kGenusDistanceParam)) return 2;
    return 0;
}

// The parameter's value in the sketch's units, or 0 when it has none.
double parameterValue(GObj* obj) {
    if (!CalcComputeValue(obj, nullptr)) return 0;
    const CalcValuePart* v = CalcValueOf(obj);
    return v ? v->value : 0;
}

// The value's precision and caption mode before and after the sheet: undo gives the first, redo
// the second (not a swap: the label page's own step, which comes first, may set the mode too).
struct ValueAction {
    ObjRef obj;
    int32_t precision[2];
    int32_t captionMode[2];
};

// The object, precision and caption mode the value page was filled with.
ValueAction filled;

int valueAction(void* data, int phase, PlaceholderArg*) {
    auto* a = static_cast<ValueAction*>(data);
    if (phase == 0 || phase == 1) {
        KernelFree(a);
        return 0;
    }
    if (phase != 2 && phase != 3) return 0;
    GObj* obj = a->obj && ObjRefIsLive(a->obj) ? ObjRefDeref(a->obj) : nullptr;
    CalcValuePart* value = obj ? CalcValueOf(obj) : nullptr;
    if (!value) return 0;
    const int side = phase == 2 ? 0 : 1;
    value->precision = a->precision[side];
    if (a->captionMode[side] != value->captionMode) CaptionSetMode(obj, a->captionMode[side]);
    GObjUpdateFrom(obj);
    return 0;
}

}  // namespace

// --- The caption remap ---

PropCaptionRemap::PropCaptionRemap(FieldDescriptor* mode) : mode_(mode) {
    if (mode_->value.i == kCaptionName) {
        mode_->value.i = 2;
    } else if (mode_->value.i == kCaptionOwnMarkup) {
        mode_->value.i = kOffsetOwnMarkup;
    }
    mode_->maximum = 2;
}

PropCaptionRemap::~PropCaptionRemap() {
    if (mode_->value.i == 2) {
        mode_->value.i = kCaptionName;
    } else if (mode_->value.i == kOffsetOwnMarkup) {
        mode_->value.i = kCaptionOwnMarkup;
    }
    mode_->maximum = 3;
}

// --- The page's load ---

void PropValuePageLoad(DlgControls* dlg, GObj* obj, const FieldDescriptor* r) {
    const bool parameter = CalcIsParameter(obj) != 0;
    const bool calculation =
        obj->objClass == kClassCalc && !parameter && GenusIsA(obj->genus, kGenusMeasurement);
    dlg->SetText(kOriginalRadio,
                 StrGroupText(kStrGroupButtonTexts,
                              calculation ? kOriginalCalculation : kOriginalName, 128));
    if (parameter) dlg->Enable(kOriginalRadio, false);
    std::u16string unit;
    const DocSettingsBlock* s = SketchCurrentSettings();
    if (parameter && s) {
        const int kind = r[3].value.i;
        if (kind == 1) unit = StrGroupText(kStrGroupUnitSuffixes, s->angleUnit == 0 ? 7 : 8, 128);
        if (kind == 2) unit = StrGroupText(kStrGroupUnitSuffixes, 4 + s->distanceUnit, 128);
    }
    dlg->SetText(kUnitLabel, unit);
    const bool shown = (r[2].flags & kFieldShown) != 0;
    for (int id : kParameterGroup) dlg->Show(id, shown);
}

std::u16string PropParameterStepText(bool discrete) {
    return DialogString(discrete ? kStepDiscrete : kStepContinuous);
}

// --- Slot 5, the value ---

void PropSlotMeasureDefaults(FieldDescriptor* r) {
    r[0] = {kFieldList2, 3, {.i = 2}, 5, 0};
    r[1] = {kFieldRadio, 3, {}, 3, 0};
    r[2] = {kFieldReal, 0, {}, 0, 0};
    r[3] = {kFieldRadio, 0, {}, 2, 0};
    r[4] = {kFieldCheck, 0, {}, 1, 0};
}

int PropSlotMeasureExchange(int operation, GObj* obj, FieldDescriptor* r) {
    CalcValuePart* value = CalcValueOf(obj);
    if (!value) return 0;
    const bool parameter = CalcIsParameter(obj) != 0;
    auto* calc = reinterpret_cast<CalcObject*>(obj);
    if (operation == kPropFill) {
        filled = {ObjRefOf(obj), {value->precision, 0}, {value->captionMode, 0}};
        r[0].value.i = value->precision;
        r[1].value.i = value->captionMode;
        if (parameter) {
            r[2].value.d = parameterValue(obj);
            r[2].flags = 3;
            r[3].value.i = unitKind(obj);
            r[4].value.i = calc->inPlaceEditing ? 1 : 0;
            r[4].flags = 3;
        } else {
            r[2].flags = r[3].flags = r[4].flags = 0;
        }
        return 0;
    }
    if (operation != kPropApply) return 0;
    if (parameter) {
        if ((r[4].value.i != 0) != (calc->inPlaceEditing != 0)) {
            calc->inPlaceEditing = r[4].value.i ? 1 : 0;
            TextObjClearRefs(obj);
        }
        if (r[2].value.d != parameterValue(obj))
            CalcSetParamValue(obj, PropState.newObject == obj ? 0 : 1, r[2].value.d);
    }
    value = CalcValueOf(obj);
    if (r[0].value.i != value->precision) value->precision = r[0].value.i;
    const int mode = r[1].value.i;
    if (mode != value->captionMode && (mode == 0 || mode == 1 || mode == kCaptionName))
        CaptionSetMode(obj, mode);
    if (PropToolStepSketch()) return 0;
    GObjUpdateFrom(obj);
    // Precision and caption mode: a step of their own, joined with the sheet's (a new object's
    // are its creation's).
    value = CalcValueOf(obj);
    if (value && filled.obj == ObjRefOf(obj) && PropState.newObject != obj &&
        (value->precision != filled.precision[0] || value->captionMode != filled.captionMode[0])) {
        auto* undo = static_cast<ValueAction*>(KernelAlloc(sizeof(ValueAction), 0));
        if (undo) {
            *undo = {filled.obj,
                     {filled.precision[0], value->precision},
                     {filled.captionMode[0], value->captionMode}};
            UndoRegisterAction(valueAction, 0, undo);
        }
    }
    return 0;
}

// --- Slot 13, the parameter's range ---

void PropSlotParameterDefaults(FieldDescriptor* r) {
    for (int i = 0; i < 5; ++i) r[i] = {kFieldReal, 3, {}, 0, 0};
    r[5] = {kFieldRadio, 7, {}, 1, 0};
}

int PropSlotParameterExchange(int operation, GObj* obj, FieldDescriptor* r) {
    double time = 0, low = 0, high = 0, speed = 0, key = 0;
    int continuous = 1, direction = 0;
    if (operation == kPropFill) {
        CalcGetRange(obj, &time, &low, &high, &speed, &key, &continuous, &direction, 0);
        r[0].value.d = low;
        r[1].value.d = high;
        r[2].value.d = speed;
        r[3].value.d = time;
        r[4].value.d = key;
        r[5].value.i = continuous ? 0 : 1;
        return 0;
    }
    if (operation != kPropApply) return 0;
    CalcGetRange(obj, &time, &low, &high, &speed, &key, &continuous, &direction, 0);
    CalcSetRange(direction, obj, r[5].value.i ? 1 : 0, r[0].value.d, r[1].value.d, r[2].value.d,
                 r[3].value.d, r[4].value.d);
    return 0;
}
