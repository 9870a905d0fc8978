// The Graph menu's plotting commands: Plot Points, Plot Value and Plot Parametric Curve, with
// the captions of the objects they build; see graph.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"

// --- Plot Points ---

bool GraphDegreeSketch() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // Angle units 1 and 2 both count as degrees. Without document settings the answer is false, so
    // callers then work in radians.
    return settings && (settings->angleUnit == 1 || settings->angleUnit == 2);
}

namespace {

constexpr int kPlotPointsDialog = 7;

bool isValueObject(const GObj* obj) {
    return obj && GenusIsA(obj->genus, kGenusMeasurement);
}

// A picked object takes precedence over the typed number, which stays in the slot unused. An
// object whose value cannot be had gives NaN, so callers test the result with isfinite or let the
// NaN run through their arithmetic.
double slotValue(const GraphValueSlot& slot) {
    if (!slot.object) return slot.value;
    double v = 0;
    return CalcObjValue(slot.object, &v) ? v : std::numeric_limits<double>::quiet_NaN();
}

// Eight consecutive constructions belong to plotted points. The offset from the first is a bit
// code: 4 for polar, 2 for a measured first value, 1 for a measured second value.
bool isPlottedPoint(const GObj* obj) {
    return obj && obj->constraint >= kRowPlottedFirst && obj->constraint < kRowPlottedFirst + 8;
}

// The command's record: the dialog's data first.
struct PointsRun {
    PlotPointsRecord data;
    // The form in which the slots' numbers are currently expressed. PlotPointsCallback compares it
    // with the dialog's form to notice a switch and convert once.
    int32_t lastForm;
    ObjRef editPoint;  // the plotted point being edited, or 0
};

// Lists hold 32-bit words, so a double takes two, copied bit for bit and read back the same way in
// PlotPointsCommand. The flag is sticky: after one failure nothing more is appended, so a caller
// can chain calls and test once before freeing the list.
void appendDouble(ArenaList* list, double v, bool* ok) {
    uint32_t words[2];
    std::memcpy(words, &v, sizeof words);
    *ok = *ok && ArenaAppend(list, words[0]) && ArenaAppend(list, words[1]);
}

// The construction, parents (value objects, then the system) and stored values of a plotted
// point from the record; false when a list cannot be made (nothing is kept then).
bool plottedShape(const PlotPointsRecord& r, GObj* system, int* construction, ArenaList* parents,
                  double values[2]) {
    // Form 0 is polar here. A polar point with a measured radius and a typed angle gets offset 4 +
    // 2 + 0 = 6; a square point with two typed numbers gets offset 0.
    const bool polar = r.form == 0;
    const GraphValueSlot* slots[2] = {&r.first, &r.second};
    *construction = kRowPlottedFirst + 4 * polar + 2 * (r.first.object != nullptr) +
                    (r.second.object != nullptr);
    *parents = 0;
    values[0] = values[1] = 0;
    // Typed numbers are packed from the front, whichever slot they come from. With a measured
    // first value and a typed second one, the typed number goes to values[0] and values[1] stays
    // 0. Reading the point back depends on this packing.
    int typed = 0;
    for (int i = 0; i < 2; i++) {
        const GraphValueSlot& s = *slots[i];
        if (s.object) {
            if (!GObjListAppend(parents, s.object)) {
                ArenaFree(parents);
                return false;
            }
            continue;
        }
        // A typed angle is stored in radians.
        values[typed++] =
            polar && i == 1 && GraphDegreeSketch() ? s.value * kNumRadPerDeg : s.value;
    }
    // The system must be the last parent: plotPoint finds it there again when the point is edited,
    // however many value objects precede it.
    if (!GObjListAppend(parents, system)) {
        ArenaFree(parents);
        return false;
    }
    return true;
}

// Owns the parents list until pointItem passes it on. A zero list means that it has been handed
// over.
struct PointItem {
    int construction;
    ArenaList parents;
    double values[2];
};

GObj* pointItem(int, void* user, uint16_t* status) {
    auto* item = static_cast<PointItem*>(user);
    ArenaList values = 0;
    bool ok = true;
    // Both numbers are stored even when one or both slots are measured, so the list has four words
    // and unused places hold 0.
    appendDouble(&values, item->values[0], &ok);
    appendDouble(&values, item->values[1], &ok);
    ArenaList parents = item->parents;
    item->parents = 0;  // GObjCreate takes it
    if (!ok) {
        ArenaFree(&values);
        ArenaFree(&parents);
        return nullptr;
    }
    return GObjCreate(item->construction, 0, parents, nullptr, values, 1, 0, status);
}

// Plots the record's values as a new point, or gives them to the point being edited. Editing
// replaces construction, parents and stored numbers through one undo entry, so the object itself
// and whatever refers to it stay.
void plotPoint(PointsRun* run) {
    const PlotPointsRecord& r = run->data;
    const bool polar = r.form == 0;
    // The point is held as a reference and checked at each use, because it may no longer exist. In
    // that case the values are plotted as a new point.
    GObj* point =
        run->editPoint && ObjRefIsLive(run->editPoint) ? ObjRefDeref(run->editPoint) : nullptr;
    GObj* system = nullptr;
    if (point) {
        // An edited point stays in the system it already belongs to, whatever system is marked
        // now.
        const int n = ArenaCountOf(point->parents);
        system = n > 0 ? GObjListAt(point->parents, n - 1) : nullptr;
    }
    if (!system) {
        // In polar form the second number is an angle and not a length, so the radius is passed in
        // both places.
        const double a = slotValue(r.first), b = slotValue(r.second);
        int created = 0;
        system = MarkCoordSystemOrDefault(polar ? kCoordSysPolar : kCoordSysSquare, 0, 0, 1,
                                          &created, 0, a, polar ? a : b);
    }
    if (!system) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    PointItem item = {};
    if (!plottedShape(r, system, &item.construction, &item.parents, item.values)) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    if (point) {
        // One undo entry, performed at once: the handler exchanges the point's shape with it.
        GraphCoordPayload p = {ObjRefOf(point),
                               uint32_t(item.construction),
                               item.parents,
                               0,
                               {item.values[0], item.values[1]}};
        const UndoDescriptor descriptor = {0, -2, 0, nullptr};
        uint8_t* cursor = nullptr;
        UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof p, &cursor);
        if (!record) {
            // No record took over the list, so it is still this function's to free. On the
            // successful path the payload carries the list's handle, and freeing it here would
            // leave the entry with a dead list.
            ArenaFree(&item.parents);
            AlertShowError(kResultNoMemory, 0);
            return;
        }
        UndoWriteEntryHeader(&cursor, kUndoGraphCoord, sizeof p);
        std::memcpy(cursor, &p, sizeof p);
        UndoCommit(record, 1);
        return;
    }
    GObj* made = GObjBuildBatch(1, 0, 1, pointItem, BatchRollbackItem, &item, -1);
    // Frees the list if the batch failed before pointItem ran. After pointItem has run the handle
    // is zero, so a list that was handed over is not freed twice.
    ArenaFree(&item.parents);
    if (!made) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    LabelShow(made, 1, nullptr, 1);
}

// The plot dialogs set the hover mode by their focused field (kPlotHoverNone: no field), so a
// pick fills the field that has the focus.
constexpr int kPlotHoverNone = 255;
constexpr int kPlotHoverSecond = 4;

int acceptValue(GObj* obj, int mode, void*) {
    return mode != kPlotHoverNone && isValueObject(obj) ? 1 : 0;
}

void pickValue(GObj* obj, GObj*, int mode, void* user, int32_t* out) {
    auto* run = static_cast<PointsRun*>(user);
    if (!isValueObject(obj)) return;
    GraphValueSlot& slot = mode == kPlotHoverSecond ? run->data.second : run->data.first;
    // The typed number is left as it is; slotValue ignores it while an object is set.
    slot.object = obj;
    if (out) *out = 2;
}

}  // namespace

// Re-expresses the pair in the other form so that the same position is kept. Each result depends
// on both inputs, so both are read before either slot is written.
void PlotPointsConvert(PlotPointsRecord* record, int toPolar, int degrees) {
    const double a = slotValue(record->first), b = slotValue(record->second);
    double c = a, d = b;
    if (toPolar) {
        c = std::sqrt(a * a + b * b);
        // The arctangent covers only the right half plane, so other quadrants are shifted. In
        // degrees, (1, 1) gives 45, (-1, 1) gives -45 + 180 = 135, (-1, -1) gives 45 + 180 = 225
        // and (1, -1) gives -45 + 360 = 315. A zero first value is handled apart to avoid the
        // division: it gives 90, or -90 for a negative second value.
        if (a == 0) {
            d = b >= 0 ? kNumPi / 2 : -kNumPi / 2;
        } else {
            d = std::atan(b / a);
            if (a < 0) d += kNumPi;
            if (a > 0 && b < 0) d += 2 * kNumPi;
        }
        if (degrees) d *= kNumDegPerRad;
    } else {
        const double theta = degrees ? b * kNumRadPerDeg : b;
        c = a * std::cos(theta);
        d = a * std::sin(theta);
    }
    // A slot with an object keeps it, and its value is then read in the new form as it stands;
    // only typed numbers are converted.
    if (!record->first.object) record->first.value = c;
    if (!record->second.object) record->second.value = d;
}

int PlotPointsCallback(void* user) {
    auto* run = static_cast<PointsRun*>(user);
    // The switch of form is handled before the plot request, so a point plotted in the same call
    // uses numbers that match the new form.
    if (run->data.form != run->lastForm) {
        PlotPointsConvert(&run->data, run->data.form == 0, GraphDegreeSketch());
        run->lastForm = run->data.form;
    }
    if (run->data.plotNow) {
        // Cleared first, so one request plots one point and the dialog can stay open for more.
        run->data.plotNow = 0;
        plotPoint(run);
    }
    return 0;
}

void PlotPointsCommand(int32_t) {
    if (!CurrentSketch) return;
    PointsRun run = {};
    GObj* selected = CurrentSketch->selection;
    // Editing needs a plotted point as the sole selected object. The selection is compared with
    // kNoLink before its link is followed, since that value is not an object.
    GObj* edited = selected && selected != kNoLink && !selected->selNext && isPlottedPoint(selected)
                       ? selected
                       : nullptr;
    if (edited) {
        // The point's own values: objects for measured ones, the stored numbers otherwise.
        const int k = edited->constraint - kRowPlottedFirst;
        const bool polar = k >= 4;
        // Undoes the bit code of plottedShape: offset 6 means polar, first value measured, second
        // typed.
        const bool measured[2] = {(k % 4) >= 2, (k & 1) != 0};
        run.data.form = polar ? 0 : 1;
        GraphValueSlot* slots[2] = {&run.data.first, &run.data.second};
        // Two separate counters are needed because measured values sit in the parents and typed
        // ones in the stored numbers. At offset 2 the first slot takes parent 0 and the second
        // slot takes stored number 0, not number 1.
        int nextParent = 0, nextPool = 0;
        const uint32_t* pool = edited->values ? ArenaItems(edited->values) : nullptr;
        const int poolWords = edited->values ? ArenaCountOf(edited->values) : 0;
        for (int i = 0; i < 2; i++) {
            if (measured[i]) {
                slots[i]->object = GObjListAt(edited->parents, nextParent++);
            } else if (pool && poolWords >= 2 * (nextPool + 1)) {
                std::memcpy(&slots[i]->value, pool + 2 * nextPool++, sizeof(double));
                // Stored angles are in radians; this reverses the conversion made in plottedShape,
                // so the user sees the degrees that were typed.
                if (polar && i == 1 && GraphDegreeSketch()) slots[i]->value *= kNumDegPerRad;
            }
        }
        run.data.editing = 1;
        run.editPoint = ObjRefOf(edited);
    } else {
        GObj* system = GraphMarkedSystem();
        if (!system) {
            int created = 0;
            system = MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 0, &created, 0, 0, 0);
        }
        const bool polar = system && reinterpret_cast<CoordSystem*>(system)->form == kCoordSysPolar;
        run.data.form = polar ? 0 : 1;
        run.data.first.value = 1;
        // The starting angle is an eighth of a turn, written in the sketch's angle unit; the
        // radius, like both square coordinates, starts at 1.
        run.data.second.value = polar ? (GraphDegreeSketch() ? 45 : kNumPi / 4) : 1;
    }
    // Must match the form before the dialog runs. Otherwise the first callback would take it for a
    // switch and convert the starting values.
    run.lastForm = run.data.form;
    HoverBeginTracking(acceptValue, pickValue, nullptr, nullptr, &run);
    UiRunDialog(1, PlotPointsCallback, kPlotPointsDialog, &run, 0);
    // Tracking holds the address of the local record, so it has to end before this function
    // returns.
    HoverCancelTracking();
}

// --- Captions ---

namespace {

// These items are loaded from the group kStrGroupButtonTexts; most are templates or parts of
// templates for buildCaption.
constexpr int kItemInDomain = 49;
constexpr int kItemOutOfDomain = 50;
constexpr int kItemParameter = 51;
constexpr int kItemUndefinedValue = 52;
constexpr int kItemOpenLow = 149;
constexpr int kItemOpenHigh = 150;
constexpr int kItemCurveHeader = 146;  // 147 polar
constexpr int kItemDomainRow = 148;

// The texts the "%" elements of a template stand for, by their first digit.
struct CaptionArgs {
    std::u16string text[3];
    bool markup[3];  // the text is markup of its own, read as an element
};

int captionArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                    MfsParseContext* context) {
    *out = nullptr;
    // The shared description arguments are tried first; a result of 0 or more means that the
    // argument was dealt with or failed there, and a negative one leaves it to this caption's own
    // texts.
    if (const int rc = DescrMarkupArgument(out, text, length, parent, context); rc >= 0) return rc;
    const auto* p = static_cast<const char16_t*>(text);
    const auto* args = static_cast<const CaptionArgs*>(context->callerData);
    // The digit selects one of the three texts. An empty argument or any other first character
    // falls back to text 0, so the index stays within the array.
    const int i = length > 0 && p[0] >= u'0' && p[0] <= u'2' ? p[0] - u'0' : 0;
    // A markup text is parsed into an element of the tree. Other texts become plain text nodes, so
    // a label containing markup characters is shown literally.
    if (args->markup[i]) {
        MfsParseState state;
        MfsParseStateInit(&state, nullptr, args->text[i].data(), args->text[i].size());
        return MfsParseElement(&state, out, parent);
    }
    *out = MfsNewTextNodeW(parent, args->text[i].data(), int32_t(args->text[i].size()));
    return *out ? 0 : 2;
}

std::u16string groupItem(int group, int item) {
    char16_t buffer[512] = {};
    StrGroupLoadW(group, item, buffer, 512);
    return buffer;
}

// The template (zero-terminated UTF-16) read with the arguments; null when out of memory.
MfsNode* buildCaption(const std::u16string& markup, const CaptionArgs& args) {
    MfsParseContext context{};
    context.argument = captionArgument;
    context.encoding = 8;
    context.callerData = const_cast<CaptionArgs*>(&args);
    MfsNode* root = nullptr;
    const int rc = MfsParseTemplateZ(&context, &root, markup.c_str());
    // Codes of 2 and above are failures, and a partly built tree is freed here. The caller
    // therefore gets null or a tree of its own to free; lower codes keep the tree.
    if (rc >= 2) {
        if (root) MfsTreeFree(root);
        return nullptr;
    }
    return root;
}

std::u16string labelText(GObj* obj) {
    int length = 0;
    const char16_t* text = obj ? LabelGetText(obj, kLabelDerived, &length) : nullptr;
    return text && length > 0 ? std::u16string(text, size_t(length)) : std::u16string();
}

// A domain end: more digits for small magnitudes (up to 6).
std::u16string domainEnd(double v) {
    const double a = std::fabs(v);
    int precision = 2;
    // One digit is added for each zero after the decimal point: 0.5 gives 2, 0.05 gives 2 + 1 = 3,
    // and 0.00001 would give 7 but is held to 6. Zero is excluded because its logarithm is
    // infinite.
    if (a > 0 && a < 1) precision = std::min(6, 2 + int(std::floor(-std::log10(a))));
    char16_t buffer[64] = {};
    NumFormatValue(buffer, v, 64, precision);
    return buffer;
}

// Clearing the pointer makes a repeated call harmless, so a caption can be freed before each
// rebuild and once more after the dialog.
void freeCaption(MfsNode** node) {
    if (*node) MfsTreeFree(*node);
    *node = nullptr;
}

}  // namespace

MfsNode* PlotCaptionNode(GObj* obj) {
    CaptionArgs args;
    args.text[0] = labelText(obj);
    args.text[1] = groupItem(kStrGroupButtonTexts, kItemParameter);
    args.markup[0] = args.markup[1] = false;
    return buildCaption(u"<H<%0><T'('><%1><T')'>>", args);
}

// --- Plot Value ---

namespace {

constexpr int kItemNoAxesCaption = 184;  // group 9
constexpr int kItemNoAxesText = 185;
constexpr int kPlotValueDialog = 8;

struct ValueRun {
    PlotValueRecord data;
};

int valueStatus(GObj* path, double v, double range[2]) {
    const CurveClassRow* row = CurveRowOf(path);
    if (!row || !row->valueAt) return kCurveValueUndefined;
    GeomPoint p;
    // The call without a value obtains the path's range alone, so the range is filled in even when
    // the value turns out not to be finite.
    row->valueAt(path, nullptr, &p, range);
    if (!std::isfinite(v)) return kCurveValueUndefined;
    double copy = v;
    return row->valueAt(path, &copy, &p, range);
}

// The caption and the OK flag follow the value: the dialog reloads.
int valueCallback(void* user) {
    PlotValueRefresh(&static_cast<ValueRun*>(user)->data);
    return 1;
}

// With the axis display focused a path is picked as the axis (out 3), else a value (out 2).
int acceptPlotValue(GObj* obj, int mode, void*) {
    if (mode == kPlotHoverNone || !obj) return 0;
    if (mode == kPlotHoverSecond) return GenusIsA(obj->genus, kGenusPath) ? 1 : 0;
    return isValueObject(obj) ? 1 : 0;
}

void pickPlotValue(GObj* obj, GObj*, int mode, void* user, int32_t* out) {
    auto* run = static_cast<ValueRun*>(user);
    // Applies the same test as the hover filter, so an object that does not suit the focused field
    // changes nothing.
    if (!acceptPlotValue(obj, mode, user)) return;
    if (mode == kPlotHoverSecond) {
        run->data.axis = obj;
        if (out) *out = 3;
    } else {
        run->data.value.object = obj;
        if (out) *out = 2;
    }
    PlotValueRefresh(&run->data);
}

struct ValueItem {
    GObj* value;
    GObj* path;
    double typed;
};

GObj* valueItem(int, void* user, uint16_t* status) {
    const auto* item = static_cast<const ValueItem*>(user);
    ArenaList parents = 0, values = 0;
    // The parents are the measurement, if there is one, and then the path. A typed number has no
    // parent; it is stored in the values list, and the construction following kRowPlottedValue is
    // used.
    bool ok = !item->value || GObjListAppend(&parents, item->value);
    ok = ok && GObjListAppend(&parents, item->path);
    if (!item->value) appendDouble(&values, item->typed, &ok);
    if (!ok) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    return GObjCreate(item->value ? kRowPlottedValue : kRowPlottedValue + 1, 0, parents, nullptr,
                      values, 1, 0, status);
}

}  // namespace

// Gives 0 for a usable value, 1 for one outside the axis's range and 2 for one that is not finite.
// Without an axis, or on a path that cannot place values, a finite value still gives 0.
int PlotValueInfoKind(const PlotValueRecord* record) {
    const double v = slotValue(record->value);
    if (!std::isfinite(v)) return 2;
    double range[2] = {0, 0};
    return record->axis && valueStatus(record->axis, v, range) == kCurveValueOutOfRange ? 1 : 0;
}

int PlotValueRefresh(PlotValueRecord* record) {
    freeCaption(&record->caption);
    const int kind = PlotValueInfoKind(record);
    // OK is refused only for a typed number that is not finite. A measurement that is undefined at
    // the moment may still be plotted, since the new point depends on the object and not on its
    // present value.
    record->flags = kind == 2 && !record->value.object ? 0 : 1;
    CaptionArgs args;
    args.markup[0] = args.markup[1] = args.markup[2] = false;
    // Starting from infinite ends means that a missing axis, or one without valueAt, is described
    // as open at both sides.
    double range[2] = {-HUGE_VAL, HUGE_VAL};
    if (record->axis) {
        const CurveClassRow* row = CurveRowOf(record->axis);
        GeomPoint p;
        if (row && row->valueAt) row->valueAt(record->axis, nullptr, &p, range);
    }
    for (int end = 0; end < 2; end++) {
        if (std::isfinite(range[end])) {
            args.text[end] = domainEnd(range[end]);
        } else {
            args.text[end] =
                groupItem(kStrGroupButtonTexts, end == 0 ? kItemOpenLow : kItemOpenHigh);
            // The text for an open end is itself markup, while a formatted number is plain text.
            args.markup[end] = true;
        }
    }
    if (record->axis) {
        char16_t description[kLabelTextMax + 64] = {};
        LabelGetNameAndText(description, record->axis, 0, kLabelDerived,
                            int(std::size(description)), 1);
        args.text[2] = description;
    }
    const int item = kind == 0 ? kItemInDomain : kind == 1 ? kItemOutOfDomain : kItemUndefinedValue;
    record->caption = buildCaption(groupItem(kStrGroupButtonTexts, item), args);
    return record->caption ? 0 : kResultNoMemory;
}

// Answers 0 only when a measured value is known to lie outside the path's range. Other
// constructions, missing objects and values that cannot be computed count as contained.
int PlotDomainContains(GObj* path, int construction, GObj* measurement) {
    if (!path || construction != kRowPlottedValue || !measurement) return 1;
    double v = NAN;
    if (!CalcObjValue(measurement, &v)) return 1;
    double range[2] = {0, 0};
    return valueStatus(path, v, range) == kCurveValueOutOfRange ? 0 : 1;
}

void PlotValueCommand(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    GObj* path = nullptr;
    GObj* value = nullptr;
    // The chain runs in order of selection, so the earliest selected path and the earliest
    // selected value object win and later ones are ignored.
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) {
        if (!path && GenusIsA(o->genus, kGenusPath)) path = o;
        if (!value && isValueObject(o)) value = o;
    }
    // With no path selected, the first axis of an existing system serves, provided it is shown and
    // defined.
    if (!path) {
        GObj* system = GraphExistingSystem();
        GObj *x = nullptr, *y = nullptr;
        if (system) CoordSysGetAxes(&x, &y, system);
        if (x && GObjIsShownAndDefined(x)) path = x;
    }
    if (!path) {
        const std::u16string caption = groupItem(kStrGroupAlertTexts, kItemNoAxesCaption);
        const std::u16string text = groupItem(kStrGroupAlertTexts, kItemNoAxesText);
        if (UiMessageBox(kMsgBoxYes | kMsgBoxNo, text.c_str(), nullptr, 0, caption.c_str()) != 1)
            return;
        GObj* system = GraphCreateAxesObjectsImpl(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
        if (!system) {
            AlertShowError(kResultNoMemory, 0);
            return;
        }
        GObj* y = nullptr;
        CoordSysGetAxes(&path, &y, system);
        if (!path) return;
    }
    ValueRun run = {};
    // With no value object selected the slot starts at the typed number 0.5; with one, that number
    // is merely kept behind the object.
    run.data.value = {value, 0.5};
    run.data.axis = path;
    PlotValueRefresh(&run.data);
    HoverBeginTracking(acceptPlotValue, pickPlotValue, nullptr, nullptr, &run);
    const int ok = UiRunDialog(1, valueCallback, kPlotValueDialog, &run, 0);
    HoverCancelTracking();
    freeCaption(&run.data.caption);
    if (ok != 1 || !run.data.axis) return;
    const GraphValueSlot& slot = run.data.value;
    double range[2];
    const int status = valueStatus(run.data.axis, slotValue(slot), range);
    // The value is checked again after the dialog. Only a value out of range asks for
    // confirmation; an undefined one goes on without a question.
    if (status == kCurveValueOutOfRange && !AlertAskConfirm(0, kAlertOutsideDomain, 0)) return;
    ValueItem item = {slot.object, run.data.axis, slot.value};
    GObj* made = GObjBuildBatch(1, 0, 1, valueItem, BatchRollbackItem, &item, -1);
    if (!made) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    if (sketch->settings.labelNewPoints) LabelShow(made, 1, nullptr, 1);
}

// --- Plot Parametric Curve ---

namespace {

constexpr int kPlotCurveDialog = 9;

// The domain of the last parametric curve (program-wide, user-interface thread).
double CurveMemory[2] = {0, 1};

struct CurveRun {
    PlotCurveRecord data;
};

bool isFunction(const GObj* obj) {
    return obj && GenusIsA(obj->genus, kGenusFunction);
}

// The curve dialog's displays set mode 1 (first function) and 2 (second).
int acceptFunction(GObj* obj, int mode, void*) {
    return mode != kPlotHoverNone && isFunction(obj) ? 1 : 0;
}

void pickFunction(GObj* obj, GObj*, int mode, void* user, int32_t*) {
    auto* run = static_cast<CurveRun*>(user);
    if (!isFunction(obj)) return;
    (mode == 2 ? run->data.second : run->data.first) = obj;
}

void curveCaptions(PlotCurveRecord* r) {
    freeCaption(&r->caption);
    freeCaption(&r->domainCaption);
    CaptionArgs args;
    args.markup[0] = args.markup[1] = args.markup[2] = false;
    r->caption =
        buildCaption(groupItem(kStrGroupButtonTexts, kItemCurveHeader + (r->form ? 1 : 0)), args);
    args.text[1] = groupItem(kStrGroupButtonTexts, kItemParameter);
    args.text[1] = u"<SI<T'" + args.text[1] + u"'>>";
    // The parameter name was just wrapped in style elements, so it has to be parsed; as plain text
    // the tags themselves would appear in the caption.
    args.markup[1] = true;
    r->domainCaption = buildCaption(groupItem(kStrGroupButtonTexts, kItemDomainRow), args);
}

int curveCallback(void* user) {
    curveCaptions(&static_cast<CurveRun*>(user)->data);
    return 0;
}

// The parents are in the order the object stores them: first function, second function, coordinate
// system.
struct CurveItem {
    int construction;
    GObj* parents[3];
    SampledDomain domain;
};

GObj* curveItem(int, void* user, uint16_t* status) {
    auto* item = static_cast<CurveItem*>(user);
    ArenaList parents = 0;
    for (GObj* p : item->parents) {
        if (!GObjListAppend(&parents, p)) {
            ArenaFree(&parents);
            return nullptr;
        }
    }
    return GObjCreate(item->construction, 0, parents, &item->domain, 0, 1, 0, status);
}

}  // namespace

void PlotCurveRememberedDomain(double* minimum, double* maximum) {
    *minimum = CurveMemory[0];
    *maximum = CurveMemory[1];
}

void PlotCurveResetMemory() {
    CurveMemory[0] = 0;
    CurveMemory[1] = 1;
}

void PlotCurveCommand(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    bool anyFunction = false;
    for (GObj* o = sketch->firstObject; o && !anyFunction; o = o->listNext)
        anyFunction = isFunction(o) && GObjIsShownAndDefined(o);
    if (!anyFunction) {
        AlertShowError(kAlertNoFunction, 0);
        return;
    }
    CurveRun run = {};
    // The first two functions in order of selection fill the two displays; further ones are
    // ignored, and missing ones can be picked in the dialog.
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) {
        if (!isFunction(o)) continue;
        if (!run.data.first) {
            run.data.first = o;
        } else if (!run.data.second) {
            run.data.second = o;
        }
    }
    GObj* marked = GraphMarkedSystem();
    // Here form 1 means polar, the reverse of the Plot Points record, where polar is 0.
    run.data.form =
        marked && reinterpret_cast<CoordSystem*>(marked)->form == kCoordSysPolar ? 1 : 0;
    run.data.minimum = CurveMemory[0];
    run.data.maximum = CurveMemory[1];
    curveCaptions(&run.data);
    HoverBeginTracking(acceptFunction, pickFunction, nullptr, nullptr, &run);
    const int ok = UiRunDialog(1, curveCallback, kPlotCurveDialog, &run, 0);
    HoverCancelTracking();
    freeCaption(&run.data.caption);
    freeCaption(&run.data.domainCaption);
    PlotCurveRecord& r = run.data;
    if (ok != 1 || !r.first || !r.second) return;
    double lo = r.minimum, hi = r.maximum;
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi) return;  // an empty domain
    // A domain typed backwards is put in order: 5 to 2 becomes 2 to 5. Equal ends were turned away
    // above, so the sampling step cannot start out as zero.
    if (hi < lo) std::swap(lo, hi);
    const int polar = r.form ? 1 : 0;
    int created = 0;
    GObj* system = marked;
    // The marked system is used only if its kind fits the chosen form; otherwise a system of the
    // right kind is requested.
    if (!system || (reinterpret_cast<CoordSystem*>(system)->form == kCoordSysPolar) != polar)
        system = MarkCoordSystemOrDefault(polar ? kCoordSysPolar : kCoordSysSquare, 0, 0, 1,
                                          &created, marked ? 1 : 0, 0, 0);
    if (!system) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    CurveItem item = {kRowParametricPlot + polar, {r.first, r.second, system}, {}};
    item.domain.minimum = lo;
    item.domain.maximum = hi;
    // The form is 4 for both kinds of curve; the construction number carries the difference
    // between square and polar.
    item.domain.form = 4;
    item.domain.sampleCount = KernelPrefs.plotSamples;
    item.domain.domainKind = kCurveDomainLine;
    item.domain.arrows = 1;
    GObj* made = GObjBuildBatch(1, 0, 1, curveItem, BatchRollbackItem, &item, -1);
    if (!made) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    // Remembered only once the curve exists, so a cancelled or failed command leaves the earlier
    // domain. The ordered ends are kept, not the order in which they were typed.
    CurveMemory[0] = lo;
    CurveMemory[1] = hi;
}
