// The label, marks, opacity, table, axis and function slots of the object sheet; see proplabel.h.
#include "dialogs/proplabel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/sampled.h"
#include "calc/table.h"
#include "dialogs/dlgfield.h"
#include "dialogs/propmodel.h"
#include "dialogs/smartrules.h"
#include "docfile/prefs.h"
#include "geometry/anglemark.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/objquery.h"
#include "geometry/segmark.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/objmark.h"
#include "tools/menudirty.h"
#include "tools/scriptview.h"

namespace {

constexpr int kClassMeasurement = 7;
constexpr int kGenusCoordSystem = 34;
constexpr int kLabelCaptionName = 3;  // the value page's caption choice "Trenutna oznaka"
constexpr uint32_t kOpacityCapability = 0x40;
constexpr uint32_t kFrameCapability = 0x20;
constexpr int kMaxSmoothing = 7;

// What the fills keep for the pages and their cancel: one sheet runs at a time.
struct PageState {
    char16_t labelText[kPropLabelCapacity];      // the page's text buffer
    char16_t labelOriginal[kPropLabelCapacity];  // the text the fill found
    StyleSlot labelStyle;                        // descriptor 2's style
    float opacity;                               // the opacity the fill found
    uint32_t frameBit;                           // the frame bit the fill found
    int32_t smoothing;                           // the smoothing level the fill found
};
PageState pages = {};

uint32_t propertyMask(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return 0;
    ObjMaskFn mask = ObjClassTable[obj->objClass].propertyMask;
    return mask ? mask(obj) : 0;
}

bool hasSeparateLabel(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return false;
    const ObjClassRow& row = ObjClassTable[obj->objClass];
    return row.hasLabel && row.hasLabel(obj);
}

void copyText(char16_t* out, const char16_t* text, int length) {
    const int n = std::clamp(length, 0, kPropLabelCapacity - 1);
    if (n > 0) std::memcpy(out, text, size_t(n) * sizeof(char16_t));
    out[n] = 0;
}

bool blank(const char16_t* text) {
    for (; *text; ++text)
        if (*text != u' ') return false;
    return true;
}

std::u16string currentLabel(GObj* obj) {
    int length = 0;
    const char16_t* text =
        obj->label.level >= kLabelMeasured ? LabelGetText(obj, 0, &length) : nullptr;
    return text ? std::u16string(text, size_t(std::max(length, 0))) : std::u16string();
}

// --- The label's undo step: text, level and shown flag exchanged as one action ---

struct LabelAction {
    ObjRef obj;
    int32_t level;
    int32_t shown;
    int32_t captionMode;  // a calculated value's caption mode, which a typed label sets; else -1
    char16_t text[kPropLabelCapacity];
};

int captionModeOf(GObj* obj) {
    const CalcValuePart* value = CalcValueOf(obj);
    return value ? value->captionMode : -1;
}

void captureLabel(GObj* obj, LabelAction* a) {
    a->obj = ObjRefOf(obj);
    a->level = obj->label.level;
    a->shown = obj->label.shown;
    a->captionMode = captionModeOf(obj);
    const std::u16string text = currentLabel(obj);
    copyText(a->text, text.c_str(), int(text.size()));
}

int labelAction(void* data, int phase, PlaceholderArg*) {
    GObj* obj = PropActionObject<LabelAction>(data, phase);
    if (!obj) return 0;
    auto* a = static_cast<LabelAction*>(data);
    LabelAction now = {};
    captureLabel(obj, &now);
    if (now.level >= kLabelMeasured || a->level >= kLabelMeasured) {
        if (std::u16string(now.text) != a->text) LabelSetText(obj, a->text, 1);
        obj->label.level = a->level;
    }
    if (a->captionMode >= 0 && a->captionMode != now.captionMode)
        CaptionSetMode(obj, a->captionMode);
    if (a->shown != now.shown) {
        // The step is the page's mark: showing the label must not mark the document besides, or
        // undoing back to the saved state would still read as unsaved.
        const int modified = CurrentDoc ? CurrentDoc->modified : 0;
        LabelShow(obj, a->shown, nullptr, 1);
        if (CurrentDoc) CurrentDoc->modified = modified;
    }
    a->level = now.level;
    a->shown = now.shown;
    a->captionMode = now.captionMode;
    std::memcpy(a->text, now.text, sizeof(a->text));
    MenuMarkGroupDirty(kMenuGroupSelection);
    return 0;
}

// What the Label command changed before the sheet opened: the label as it was, the sketch's
// automatic-name counters and the document's modified mark then. The label slot's apply takes
// the label as its undo step's "before"; its cancel restores all three.
struct ShownForSheet {
    LabelAction* before = nullptr;  // kernel heap; null when nothing is kept
    std::u16string text;            // the label's own text then, whatever its level
    int32_t level = 0;
    LabelCounters counters[kLabelCounterCount] = {};
    int32_t modified = 0;
};
ShownForSheet shownForSheet;

// The label's stored text as it is, without building one.
std::u16string rawLabel(const GObj* obj) {
    const LabelText& l = obj->label;
    if (l.length > 0) return l.text.heap ? std::u16string(l.text.heap, size_t(l.length)) : u"";
    return l.text.inlineText;
}

// The kept label of obj, handed over (the caller frees it), or null.
LabelAction* takeShownForSheet(GObj* obj) {
    LabelAction* a = shownForSheet.before;
    if (!a || a->obj != ObjRefOf(obj)) return nullptr;
    shownForSheet.before = nullptr;
    return a;
}

// --- Small helpers of the other slots ---

bool toolSketch() {
    return PropToolStepSketch();
}

void setFlags(FieldDescriptor* f, int32_t flags) {
    f->flags = flags;
}

}  // namespace

void PropLabelShowForSheet(GObj* obj) {
    if (!obj || LabelIsShown(obj)) return;
    PropLabelShowForSheetEnd();
    auto* before = static_cast<LabelAction*>(KernelAlloc(sizeof(LabelAction), 0));
    if (before) {
        captureLabel(obj, before);
        shownForSheet.text = rawLabel(obj);
        shownForSheet.level = obj->label.level;
        if (CurrentSketch)
            std::memcpy(shownForSheet.counters, CurrentSketch->labelCounters,
                        sizeof shownForSheet.counters);
        shownForSheet.modified = CurrentDoc ? CurrentDoc->modified : 0;
        shownForSheet.before = before;
    }
    LabelShow(obj, 1, nullptr, 1);
}

void PropLabelShowForSheetEnd() {
    KernelFree(shownForSheet.before);
    shownForSheet.before = nullptr;
}

std::vector<std::u16string> PropMarkCountTexts(const FieldDescriptor& count) {
    std::vector<std::u16string> texts;
    for (int v = count.minimum; v <= count.maximum; ++v) {
        const std::string digits = std::to_string(v + 1);
        texts.emplace_back(digits.begin(), digits.end());
    }
    return texts;
}

void PropLabelShowInFont(DlgControls* dlg) {
    const std::u16string loaded = dlg->Text(kPropLabelEdit);
    const std::u16string text = ControlTextFontMap(dlg, kPropLabelEdit, loaded);
    if (text != loaded) dlg->SetText(kPropLabelEdit, text);
}

int PropOpacityMinimum(GObj* obj) {
    return int(std::lround(double(ObjClassMinOpacity(obj)) * 100.0));
}

// --- Slot 1, the label ---

void PropSlotLabelDefaults(FieldDescriptor* r) {
    r[0] = {kFieldBuffer, 7, {}, 0, 0};
    r[1] = {kFieldCheck, 3, {}, 1, 0};
    r[2] = {3, 3, {}, 0, 0};
    r[3] = {kFieldCheck, 3, {}, 1, 0};
    r[4] = {0, 0, {}, 0, 0};
}

int PropSlotLabelExchange(int operation, GObj* obj, FieldDescriptor* r) {
    const bool tools = toolSketch();
    const bool step = PropIsToolStep(obj);
    if (operation == kPropFill) {
        const std::u16string text = currentLabel(obj);
        copyText(pages.labelText, text.c_str(), int(text.size()));
        copyText(pages.labelOriginal, text.c_str(), int(text.size()));
        r[0] = {kFieldBuffer, 3, {.p = pages.labelText}, kPropLabelCapacity, 0};
        const bool separate = hasSeparateLabel(obj);
        r[1].value.i = LabelIsShown(obj) ? 1 : 0;
        setFlags(&r[1], separate && !step ? 3 : 0);
        const bool styled = separate || obj->objClass == kClassMeasurement ||
                            obj->objClass == kClassButton || obj->objClass == kClassCalc;
        setFlags(&r[2], styled ? 3 : 0);
        if (obj->label.level >= kLabelMeasured || GenusIsA(obj->genus, kGenusMeasurement)) {
            pages.labelStyle = obj->textStyle;
        } else {
            pages.labelStyle = {};
            const int group = ObjClassTable[obj->objClass].textGroup;
            StyleSlotLoad(&pages.labelStyle, group);
        }
        r[2].value.p = &pages.labelStyle;
        r[3].value.i = obj->label.reserved ? 1 : 0;
        setFlags(&r[3], 3);
        if (!tools) {
            r[4].value.i = kPropUseLabelItem;
            if (obj->constraint == 0) setFlags(&r[3], 2);
        } else {
            setFlags(&r[2], 0);
            if (!step) {
                r[4].value.i = kPropUseLabelToolItem;
            } else {
                r[4].value.i = GenusIsA(SketchEffectiveGenus(obj), kGenusCoordSystem)
                                   ? kPropUseLabelSystem
                                   : kPropUseLabelStep;
                setFlags(&r[1], 2);
            }
        }
        return 0;
    }
    if (operation == kPropCancel) {
        // A label the Label command showed for the sheet goes back as it was.
        if (LabelAction* before = takeShownForSheet(obj)) {
            if (LabelIsShown(obj)) LabelShow(obj, 0, nullptr, 1);
            if (rawLabel(obj) != shownForSheet.text)
                LabelSetText(obj, shownForSheet.text.c_str(), 1);
            obj->label.level = shownForSheet.level;
            if (CurrentSketch)
                std::memcpy(CurrentSketch->labelCounters, shownForSheet.counters,
                            sizeof shownForSheet.counters);
            if (CurrentDoc) CurrentDoc->modified = shownForSheet.modified;
            KernelFree(before);
        }
        return 0;
    }
    if (operation != kPropApply) return 0;
    const bool record = !tools;
    // The label as it was before the Label command showed it, else as it is now.
    LabelAction* undo = takeShownForSheet(obj);
    if (record && !undo) {
        undo = static_cast<LabelAction*>(KernelAlloc(sizeof(LabelAction), 0));
        if (undo) captureLabel(obj, undo);
    }
    if (!record && undo) {
        KernelFree(undo);
        undo = nullptr;
    }
    LabelExpandEscapes(pages.labelText, kPropLabelCapacity);
    if (blank(pages.labelText)) {
        // The old text stays; only a label that was there is switched off.
        if (obj->label.level >= kLabelMeasured) r[1].value.i = 0;
    } else {
        if (std::u16string(pages.labelText) != currentLabel(obj))
            LabelSetTextUser(obj, pages.labelText, 1);
        FieldDescriptor* value = PropRecord.slots[5];
        if (!tools && !step && value && value[1].value.i == kLabelCaptionName)
            CaptionSetMode(obj, kLabelCaptionName);
    }
    if ((r[1].value.i != 0) != (LabelIsShown(obj) != 0)) {
        LabelShow(obj, r[1].value.i, nullptr, 1);
        MenuMarkGroupDirty(kMenuGroupSelection);
    }
    obj->label.reserved = uint16_t(r[3].value.i ? 1 : 0);
    if (undo) {
        // One step for the text and the shown flag, when either changed.
        LabelAction after = {};
        captureLabel(obj, &after);
        const bool changed = after.level != undo->level || after.shown != undo->shown ||
                             after.captionMode != undo->captionMode ||
                             std::u16string(after.text) != undo->text;
        if (!changed || PropState.newObject == obj) {
            KernelFree(undo);
        } else {
            UndoRegisterAction(labelAction, 0, undo);
        }
    }
    if (!tools) {
        if (r[2].flags & kFieldEnabled) ObjClassApplyStyle(0, obj, &pages.labelStyle);
        MenuMarkGroupDirty(kMenuGroupTextStyle);
    } else {
        ScriptViewOnObjectChanged(obj, 0);
    }
    return 0;
}

// --- Slot 2, the marks ---

void PropSlotMarkerDefaults(FieldDescriptor* r) {
    r[0] = {kFieldRadio, 3, {}, 3, 0};
    r[1] = {kFieldList2, 3, {}, 3, 0};
    r[2] = {kFieldCheck, 3, {}, 1, 0};
    r[3] = {kFieldRadio, 7, {}, 3, 0};
    r[4] = {kFieldRadio, 3, {}, 1, 0};
}

int PropSlotMarkerExchange(int operation, GObj* obj, FieldDescriptor* r) {
    if (obj->objClass == kClassAngleMark) {
        auto* m = reinterpret_cast<AngleMark*>(obj);
        if (operation == kPropFill) {
            r[0].value.i = std::clamp(obj->constraint - kPropAngleMarkFirst, 0, 3);
            r[1].value.i = std::clamp(m->arcs - 1, 0, 3);
            r[2].value.i = m->arrow & 1;
            setFlags(&r[0], 3);
            setFlags(&r[2], 3);
            setFlags(&r[3], 0);
            setFlags(&r[4], 0);
            return 0;
        }
        if (operation != kPropApply) return 0;
        bool changed = false;
        const int arcs = r[1].value.i + 1;
        if (arcs != m->arcs) {
            m->arcs = arcs;
            changed = true;
        }
        MarkDefaultArcs = arcs;
        const int arrow = r[2].value.i ? 1 : 0;
        if (arrow != (m->arrow & 1)) {
            m->arrow = (m->arrow & ~1) | arrow;
            changed = true;
        }
        MarkDefaultArrow = arrow;
        const int construction = kPropAngleMarkFirst + r[0].value.i;
        if (construction != obj->constraint) {
            obj->constraint = construction;
            changed = true;
        }
        if (changed && !toolSketch()) GObjUpdateFrom(obj);
        return 0;
    }
    auto* m = reinterpret_cast<SegmentMark*>(obj);
    if (operation == kPropFill) {
        r[1].value.i = std::clamp(m->ticks - 1, 0, 3);
        r[3].value.i = std::clamp(m->style, 0, 3);
        r[4].value.i = (m->flip & 1) ? 0 : 1;
        setFlags(&r[0], 0);
        setFlags(&r[2], 0);
        setFlags(&r[3], 7);
        setFlags(&r[4], r[3].value.i ? 3 : 2);
        return 0;
    }
    if (operation != kPropApply) return 0;
    SegMarkState state = SegMarkStateOf(obj);
    state.ticks = r[1].value.i + 1;
    state.style = r[3].value.i;
    state.flip = r[4].value.i ? 0 : 1;
    if (state.ticks == m->ticks && state.style == m->style && state.flip == (m->flip & 1)) return 0;
    if (toolSketch()) {
        m->ticks = state.ticks;
        m->style = state.style;
        m->flip = state.flip;
        return 0;
    }
    MarkPushUndo(obj, &state, 1, 1);
    GObjUpdateFrom(obj);
    return 0;
}

// --- Slot 3, opacity and polygon frame ---

void PropSlotLayerDefaults(FieldDescriptor* r) {
    r[0] = {kFieldReal, 15, {}, 100, 0};
    r[1] = {kFieldCheck, 7, {}, 1, 0};
}

int PropSlotLayerExchange(int operation, GObj* obj, FieldDescriptor* r) {
    const uint32_t mask = propertyMask(obj);
    switch (operation) {
        case kPropFill:
            pages.opacity = obj->opacity;
            pages.frameBit = obj->styleFlags & 1u;
            if (mask & kOpacityCapability) {
                r[0].value.d = std::round(double(obj->opacity) * 1000.0) / 10.0;
                setFlags(&r[0], 15);
            } else {
                r[0].value.d = 0;
                setFlags(&r[0], 2);
            }
            if (mask & kFrameCapability) {
                r[1].value.i = int32_t(pages.frameBit);
                setFlags(&r[1], 7);
            } else {
                r[1].value.i = 0;
                setFlags(&r[1], 0);
            }
            return 0;
        case kPropApply:
            if (mask & kFrameCapability)
                obj->styleFlags = r[1].value.i ? obj->styleFlags | 1u : obj->styleFlags & ~1u;
            if (mask & kOpacityCapability) ObjClassSetOpacity(obj, float(r[0].value.d / 100.0));
            SketchInvalidateObject(obj);
            return 0;
        case kPropCancel:
            // The live update applied the page's values already; the fill's come back.
            if (mask & kFrameCapability) obj->styleFlags = (obj->styleFlags & ~1u) | pages.frameBit;
            if (mask & kOpacityCapability) ObjClassSetOpacity(obj, pages.opacity);
            SketchInvalidateObject(obj);
            return 0;
        default:
            return 0;
    }
}

// --- Slot 14, the table's history row ---

void PropSlotTableDefaults(FieldDescriptor* r) {
    r[0] = {kFieldCheck, 3, {}, 1, 0};
}

int PropSlotTableExchange(int operation, GObj* obj, FieldDescriptor* r) {
    if (operation == kPropFill) {
        r[0].value.i = TableDisplayOption(obj) ? 1 : 0;
    } else if (operation == kPropApply && (r[0].value.i != 0) != (TableDisplayOption(obj) != 0)) {
        TableSetDisplayOption(obj, r[0].value.i ? 1 : 0);
    }
    return 0;
}

// --- Slot 15, the axis's labelling ---

void PropSlotAxisDefaults(FieldDescriptor* r) {
    r[0] = {kFieldRadio, 3, {}, 1, 0};
}

int PropSlotAxisExchange(int operation, GObj* obj, FieldDescriptor* r) {
    auto* axis = reinterpret_cast<AxisObject*>(obj);
    if (operation == kPropFill) {
        r[0].value.i = axis->trig ? 1 : 0;
        return 0;
    }
    if (operation != kPropApply) return 0;
    const int trig = r[0].value.i ? 1 : 0;
    if (trig == (axis->trig ? 1 : 0)) return 0;
    // The coordinate system may refuse the change: the flag stays and nothing is asked.
    if (AxisSetTrig(trig, obj) == 1) return 0;
    SketchRecord* sketch = CurrentSketch;
    if (trig && sketch && sketch->settings.angleUnit != 0 &&
        AlertAskConfirm(0, kPropAlertTrigUnits, 0)) {
        sketch->settings.angleUnit = 0;
        SketchRecomputeAll(1);
    }
    return 0;
}

// --- Slot 16, a picture function's smoothing and notation ---

// The smoothing level an undo or redo step gives a picture function; each step keeps the other.
struct SmoothingAction {
    ObjRef obj;
    int32_t level;
};

int smoothingAction(void* data, int phase, PlaceholderArg*) {
    GObj* obj = PropActionObject<SmoothingAction>(data, phase);
    if (!obj) return 0;
    auto* a = static_cast<SmoothingAction*>(data);
    const int now = SampledFnGetSmoothing(obj);
    if (SampledFnSetSmoothing(a->level, obj)) GObjUpdateFrom(obj);
    a->level = now;
    return 0;
}

void PropSlotFunctionDefaults(FieldDescriptor* r) {
    r[0] = {kFieldInteger, 3, {}, kMaxSmoothing, 0};
    r[1] = {kFieldCheck, 3, {}, 1, 0};
}

int PropSlotFunctionExchange(int operation, GObj* obj, FieldDescriptor* r) {
    const bool picture = obj->constraint == kRowDataFunction;
    auto* calc = reinterpret_cast<CalcObject*>(obj);
    switch (operation) {
        case kPropFill:
            pages.smoothing = picture ? SampledFnGetSmoothing(obj) : 0;
            r[0].value.i = pages.smoothing;
            setFlags(&r[0], picture ? 15 : 0);
            r[1].value.i = calc->notation == 0 ? 1 : 0;
            return 0;
        case kPropApply: {
            if ((r[1].value.i != 0) != (calc->notation == 0)) CalcScheduleFlagToggle(obj);
            if (!picture) return 0;
            const int level = std::clamp(r[0].value.i, 0, kMaxSmoothing);
            if (SampledFnSetSmoothing(level, obj)) GObjUpdateFrom(obj);
            // The live update set the level already: the step holds the fill's level.
            if (level != pages.smoothing && PropState.newObject != obj && !toolSketch()) {
                auto* undo = static_cast<SmoothingAction*>(KernelAlloc(sizeof(SmoothingAction), 0));
                if (undo) {
                    *undo = {ObjRefOf(obj), pages.smoothing};
                    UndoRegisterAction(smoothingAction, 0, undo);
                }
            }
            return 0;
        }
        case kPropCancel:
            // The live update applied the page's level already; the fill's comes back.
            if (picture && SampledFnSetSmoothing(pages.smoothing, obj)) GObjUpdateFrom(obj);
            return 0;
        default:
            return 0;
    }
}
