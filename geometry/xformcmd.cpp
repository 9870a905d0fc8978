// The transformation commands, their dialog run with live preview, and hover picking of sources.
#include "geometry/xformcmd.h"

#include <cmath>
#include <cstring>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "draw/render.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/alert.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "text/textsvc.h"
#include "tools/hover.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

// Builds images of the selected objects under a translation, rotation, dilation or reflection. The
// dialog record and the marked slots together pick a construction row; the sources that row needs
// are gathered into a batch, and a getter then supplies one image per selected object. While a
// dialog is up the same path runs silently after each change, once the previous preview has been
// undone and the saved selection restored. XformPreview carries what that undoing needs from one
// refresh to the next. Hover clicks feed the same loop by filling marked slots and adjusting the
// record before asking for a refresh.
XformPreviewState XformPreview = {};

namespace {

constexpr double kCloseSquared = 0.0004;  // marked points closer than this are one point

// Marked slots used as sources.
constexpr int kSlotCentre = 0;
constexpr int kSlotMirror = 1;
constexpr int kSlotVectorEnd = 3;
constexpr int kSlotVectorStart = 4;
constexpr int kSlotAngleSecond = 6;
constexpr int kSlotAngleVertex = 7;
constexpr int kSlotAngleFirst = 8;
constexpr int kSlotAngleMeasure = 12;
constexpr int kSlotAngleMark = 13;
constexpr int kSlotRatioMeasure = 14;
constexpr int kSlotSegmentSecond = 16;
constexpr int kSlotSegmentFirst = 17;
constexpr int kSlotRatioProjected = 19;
constexpr int kSlotRatioSecond = 20;
constexpr int kSlotRatioFirst = 21;
constexpr int kSlotDistance = 22;
constexpr int kSlotY = 23;
constexpr int kPreviewMarkFlag = 30;  // preview images carrying it may be picked

// Alerts.

// Prompts of the hover picks (string group 16).
constexpr int kPromptVectorPoint = 46;
constexpr int kPromptTranslateAngle = 47;
constexpr int kPromptDistance = 48;
constexpr int kPromptRotateCentre = 49;
constexpr int kPromptRotateAngle = 50;
constexpr int kPromptDilateCentre = 51;
constexpr int kPromptDilateSegment = 52;
constexpr int kPromptDilateRatio = 53;

// Tests presence only. A slot whose object is invalid or undefined still counts as held, and
// SourceReader::take raises the alert for it later.
bool slotHolds(int slot) {
    return MarkSlotObjectRaw(slot) != nullptr;
}

bool isGenusOfSlot(GObj* obj, int slot) {
    return obj && GenusIsA(obj->genus, MarkedSlotTable[slot].genus);
}

// The only selected object.
GObj* onlySelected() {
    return CurrentSketch && CurrentSketch->selection && SelCount() == 1 ? CurrentSketch->selection
                                                                        : nullptr;
}

// Adds to whatever is selected already, so a caller restoring a selection clears it first. Items
// that yield no object are skipped.
void selectList(ArenaList list) {
    for (int i = 0; i < ArenaCountOf(list); i++)
        if (GObj* obj = GObjListAt(list, i)) SelAddObject(obj);
}

// Frees all three lists, the selection included. XformBuildFromDialog calls this on failure, so
// the selection should be copied into the batch only after that build has succeeded.
void freeBatch(XformBatchRecord* batch) {
    ArenaFree(&batch->selection);
    ArenaFree(&batch->parents);
    ArenaFree(&batch->values);
}

// Collects the sources of one build: the first missing-source alert wins.
struct SourceReader {
    XformBatchRecord* batch;
    // The softer of the two outcomes: with an alert recorded but ok still true, a preview goes
    // ahead and a real build asks the user.
    int alert = 0;
    // Turns false when a slot is empty or a parent cannot be appended; the build then stops
    // without asking.
    bool ok = true;

    // The object of slot i as a parent. A missing object fails the build; an invalid or
    // undefined one (a measurement without a finite value) records the alert.
    GObj* take(int slot, int missingAlert, bool value = false) {
        GObj* obj = MarkSlotObjectRaw(slot);
        if (!obj) {
            ok = false;
            if (!alert) alert = missingAlert;
            return nullptr;
        }
        double v = 0;
        // The value is read only for sources taken as measurements, where an infinite or NaN
        // result makes the source unusable.
        const bool usable = MarkSlotIsValid(slot) && obj->defined &&
                            (!value || (CalcObjValue(obj, &v) && std::isfinite(v)));
        if (!usable && !alert) alert = missingAlert;
        // An unusable object is appended all the same, which keeps the parent positions intact if
        // the user confirms the build. A failed append records no alert, so on its own it is
        // reported as kResultNoMemory.
        if (!GObjListAppend(&batch->parents, obj)) ok = false;
        return obj;
    }
    // Two marked points closer than the dead band record the alert.
    void apart(GObj* a, GObj* b, int closeAlert) {
        // Null arguments come from a take that already failed, and objects that are not points
        // have no position to compare.
        if (!a || !b || a->objClass != kClassPoint || b->objClass != kClassPoint) return;
        const GeomPoint p = PointObjPosition(a), q = PointObjPosition(b);
        const double dx = p.x - q.x, dy = p.y - q.y;
        if (dx * dx + dy * dy < kCloseSquared && !alert) alert = closeAlert;
    }
};

// Stores the double as two 32-bit words in memory order. The flag is only ever lowered, so a run
// of calls can share one and be checked once at the end.
void pushDouble(ArenaList* list, double v, bool* ok) {
    uint32_t w[2];
    std::memcpy(w, &v, sizeof v);
    if (!ArenaAppend(list, w[0]) || !ArenaAppend(list, w[1])) *ok = false;
}

int sketchAngleUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? s->angleUnit : 0;
}

int sketchDistanceUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? s->distanceUnit : 0;
}

// An angle entered in the sketch's angle unit, in radians.
double enteredAngle(double value, int unit) {
    // Unit 0 is radians already, while units 1 and 2 are both degrees: 90 becomes about 1.5708.
    if (unit == 0) return value;
    if (unit == 1 || unit == 2) return value * kNumRadPerDeg;
    // Any other unit gives 0, which for a rotation then ends in kAlertZeroRotation.
    return 0;
}

// Shows the alert of code unless in preview, and keeps it as the result.
bool fail(int code, int preview, int* result) {
    // Returning false on each path lets a caller report and leave in one statement. The code is
    // stored even in a preview, where only the alert is suppressed.
    if (result) *result = code;
    if (!preview) AlertShowError(code, 0);
    return false;
}

int refreshCallback(void* data) {
    XformPreviewRefresh(static_cast<XformDialogRecord*>(data));
    return 0;
}

// Builds the construction the record names and applies it to the selection; the result code.
int buildAndApply(const XformDialogRecord* record, int row, int preview) {
    XformBatchRecord batch = {};
    batch.row = row;
    batch.preview = preview;
    int result = 0;
    // The sources are checked before the selection is copied. On failure the build has freed its
    // own lists, so nothing is left to release here.
    if (!XformBuildFromDialog(&batch, record, preview, &result)) return result;
    int count = 0;
    if (!SelCopyToArenaList(0, &count, 1, nullptr, &batch.selection)) {
        freeBatch(&batch);
        return fail(kResultNoMemory, preview, &result), result;
    }
    // XformApplyToSelection frees the lists whether it succeeds or not, so this failure path must
    // not free them again.
    if (!XformApplyToSelection(&batch)) return fail(kResultNoMemory, preview, &result), result;
    return 0;
}

}  // namespace

// Typed and marked inputs select neighbouring rows. In the angle-and-distance translation a marked
// distance adds 4 to the row: a typed angle gives 25 or 29, a measured one 27 or 31, an angle mark
// 28 or 32. If several angle or ratio slots are held, the order of the tests decides. The last row
// of each group is returned without checking its slots; the build reports them if they are empty.
// Reflection does not come through here, since XformCommand passes its row directly.
int XformChooseConstruction(const XformDialogRecord* r) {
    switch (r->type) {
        case kXformCmdTranslate:
            if (r->translateKind == 2) return 20;
            if (r->translateKind == 1) {
                if (!r->lengthMarked) return r->yMarked ? 22 : 21;
                return r->yMarked ? 24 : 23;
            }
            if (!r->angleMarked) return r->lengthMarked ? 29 : 25;
            if (slotHolds(kSlotAngleMeasure)) return r->lengthMarked ? 31 : 27;
            if (slotHolds(kSlotAngleMark)) return r->lengthMarked ? 32 : 28;
            return r->lengthMarked ? 30 : 26;
        case kXformCmdRotate:
            if (!r->rotationMarked) return 33;
            if (slotHolds(kSlotAngleMeasure)) return 35;
            if (slotHolds(kSlotAngleSecond)) return 34;
            return 36;
        default:
            if (!r->ratioMarked) return 37;
            if (slotHolds(kSlotRatioMeasure)) return 40;
            if (slotHolds(kSlotSegmentSecond)) return 38;
            return 39;
    }
}

bool XformBuildFromDialog(XformBatchRecord* batch, const XformDialogRecord* record, int preview,
                          int* result) {
    if (result) *result = 0;
    const int variant = ConstraintTable[batch->row].xformVariant;
    // Rejects a row whose variant number lies outside the table before the table is indexed.
    if (variant >= kXformVariantCount) return fail(12, preview, result);
    const XformVariant& v = XformVariantTable[variant];
    const uint32_t f = v.flags;
    batch->parentCount = v.parents;
    batch->storedWords = v.storedWords;
    // The lists are overwritten without being freed, so the batch must arrive with no parents or
    // values of its own.
    batch->parents = 0;
    batch->values = 0;
    SourceReader in{batch};
    bool allocated = true;

    // The order of these takes fixes the order of the parents. XformImageGetter compares a
    // selected object with parent 0, expecting the vector start, centre or mirror there, so moving
    // a block changes what it matches.
    if (f & kXformSrcCentre) in.take(kSlotCentre, kAlertNoCentre);
    if (f & kXformSrcMirror) in.take(kSlotMirror, kAlertNoMirrorNow);
    if (f & kXformSrcAngleMeasure) in.take(kSlotAngleMeasure, kAlertNoAngle, true);
    if (f & kXformSrcAngleMark) in.take(kSlotAngleMark, kAlertNoAngle);
    if (f & kXformSrcAngle3) {
        GObj* a = in.take(kSlotAngleFirst, kAlertNoAngle);
        GObj* vertex = in.take(kSlotAngleVertex, kAlertNoAngle);
        in.take(kSlotAngleSecond, kAlertNoAngle);
        in.apart(a, vertex, kAlertNoAngle);
    }
    if (f & kXformSrcRatioMeasure) in.take(kSlotRatioMeasure, kAlertNoRatio, true);
    if (f & kXformSrcRatio3) {
        GObj* a = in.take(kSlotRatioFirst, kAlertNoRatio);
        GObj* b = in.take(kSlotRatioSecond, kAlertNoRatio);
        in.take(kSlotRatioProjected, kAlertNoRatio);
        in.apart(a, b, kAlertNoRatio);
    }
    if (f & kXformSrcRatioSegments) {
        in.take(kSlotSegmentFirst, kAlertNoRatio);
        in.take(kSlotSegmentSecond, kAlertNoRatio);
    }
    if (f & kXformSrcXMeasure) in.take(kSlotDistance, kAlertNoDistance, true);
    if (f & kXformSrcYMeasure) in.take(kSlotY, kAlertNoDistance, true);
    if (f & kXformSrcVector) {
        in.take(kSlotVectorStart, kAlertNoVector);
        in.take(kSlotVectorEnd, kAlertNoVector);
    }
    // Exits after the takes have to release the collected lists; this does so before reporting the
    // code.
    auto failAll = [&](int code) {
        freeBatch(batch);
        return fail(code, preview, result);
    };
    if (!in.ok) {
        // A source without any object: nothing to build from.
        return failAll(in.alert ? in.alert : kResultNoMemory);
    }
    // If the only selected object is the centre or the mirror, the command would have nothing to
    // move, so it ends with an alert. A preview skips the test.
    if (!preview) {
        GObj* only = onlySelected();
        if (only && (f & kXformSrcCentre) && only == MarkSlotObjectRaw(kSlotCentre))
            return failAll(kAlertOnlyCentre);
        if (only && (f & kXformSrcMirror) && only == MarkSlotObjectRaw(kSlotMirror))
            return failAll(kAlertOnlyMirror);
    }

    if (f & kXformStoredAngle) {
        const double entered = record->type == kXformCmdRotate ? record->rotation : record->angle;
        const int unit = sketchAngleUnit();
        const double th = enteredAngle(entered, unit);
        // Only a rotation refuses a zero angle; for a translation 0 is an ordinary direction.
        if (record->type == kXformCmdRotate && th == 0) return failAll(kAlertZeroRotation);
        // Four doubles, eight words: 30 entered in degrees is stored as -0.5, about 0.866, 30 and
        // the unit. The figure as typed is kept beside the derived sine and cosine.
        pushDouble(&batch->values, -std::sin(th), &allocated);
        pushDouble(&batch->values, std::cos(th), &allocated);
        pushDouble(&batch->values, entered, &allocated);
        pushDouble(&batch->values, unit, &allocated);
    }
    if (f & kXformStoredRatio) {
        // A zero numerator would collapse each image onto the centre and a zero denominator cannot
        // be divided by. Negative ratios pass; 3 over 2 is stored as the single double 1.5.
        if (record->numerator == 0) return failAll(kAlertZeroNumerator);
        if (record->denominator == 0) return failAll(kAlertZeroDenominator);
        pushDouble(&batch->values, record->numerator / record->denominator, &allocated);
    }
    const int unit = sketchDistanceUnit();
    // X goes before Y, and each adds three doubles: the converted distance, the number as typed
    // and its unit. They follow any stored angle or ratio, so the layout of the values depends on
    // this order.
    for (uint32_t flag : {kXformStoredX, kXformStoredY}) {
        if (!(f & flag)) continue;
        const double entered = flag == kXformStoredX ? record->length : record->y;
        pushDouble(&batch->values, GeomDistanceFromUnits(unit, entered), &allocated);
        pushDouble(&batch->values, entered, &allocated);
        pushDouble(&batch->values, unit, &allocated);
    }
    if (!allocated) return failAll(kResultNoMemory);
    // Reached when each source has an object but some are unusable. The user may accept that, and
    // the result then stays 0; only a refusal fails with the alert's code. A preview continues
    // without asking.
    if (in.alert && !preview && !AlertAskConfirm(0, in.alert, 0)) {
        freeBatch(batch);
        if (result) *result = in.alert;
        return false;
    }
    return true;
}

// Called with an index into the batch's selection. The status tells whether the image is new,
// reused or a hidden object shown again, and null means no image could be supplied.
GObj* XformImageGetter(int index, void* user, uint16_t* status) {
    auto* batch = static_cast<XformBatchRecord*>(user);
    *status = 0;
    GObj* obj = GObjListAt(batch->selection, index);
    if (!obj) return nullptr;
    // A selected source may be its own image: the vector's start maps to its end, a centre or
    // mirror to itself.
    GObj* first = GObjListAt(batch->parents, 0);
    GObj* image = nullptr;
    if (batch->row == 20 && obj == first)
        image = GObjListAt(batch->parents, 1);
    else if (((batch->row >= 33 && batch->row <= 35) || batch->row >= 37) && obj == first)
        image = obj;
    if (image) {
        if (image->hidden) {
            GObjSetHidden(image, 0, 0);
            *status = kStatusShownAgain;
        } else {
            *status = kStatusReused;
        }
    } else {
        // Each image gets its own lists, since the batch's are needed again for the next object.
        // The pre-image comes first and the shared parents follow in batch order.
        ArenaList parents = 0;
        ArenaList values = 0;
        bool ok = GObjListAppend(&parents, obj);
        for (int i = 0; ok && i < ArenaCountOf(batch->parents); i++)
            ok = ArenaAppend(&parents, ArenaItemAt(batch->parents, i));
        if (ok && batch->values) ok = ArenaDuplicate(batch->values, &values);
        if (!ok) {
            ArenaFree(&parents);
            ArenaFree(&values);
            return nullptr;
        }
        // Both lists are handed over here, and nothing after this call frees them.
        image = GObjCreate(batch->row, 0, parents, nullptr, values, 1, 0, status);
        if (!image) return nullptr;
        // Status 0 marks a newly made object. One that already existed belongs to the user and
        // must not take the preview flag, which would keep XformHoverAccept from offering it.
        if (batch->preview && *status == 0) image->flags |= kRenderFlagPreview;
    }
    // Labels wait for the real build, and a point that was merely shown again is left as it was.
    if (!batch->preview && image->objClass == kClassPoint && !(*status & kStatusShownAgain)) {
        const DocSettingsBlock* s = SketchCurrentSettings();
        if (s && s->labelNewPoints) LabelAutoShowPoint(image);
    }
    return image;
}

bool XformApplyToSelection(XformBatchRecord* batch) {
    const int count = ArenaCountOf(batch->selection);
    bool ok = true;
    // An empty selection counts as success and builds nothing.
    if (count > 0)
        ok = GObjBuildBatch(!batch->preview, 0, count, XformImageGetter, BatchRollbackItem, batch,
                            -1) != nullptr;
    freeBatch(batch);
    return ok;
}

// Works in two halves: take back the old preview, then build a new one. With xformPreviewOn
// cleared only the first half runs, which is how XformRunDialog removes the last preview.
void XformPreviewRefresh(XformDialogRecord* record) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    if (XformPreview.active) {
        XformPreview.active = 0;
        // Only the preview's own record is taken back: when it is no longer on top (another path
        // discarded it) nothing of the user's is undone, also when a new record took its address.
        if (XformPreview.recordSerial && sketch->undoTop &&
            UndoRecordSerial(sketch->undoTop) == XformPreview.recordSerial) {
            // A failed step is only remembered here; XformRunDialog reports it after the dialog
            // closes and then builds nothing.
            const int code = UndoStep(1);
            if (code)
                XformPreview.undoFailed = code;
            else {
                size_t freed = 0;
                UndoClearRedo(sketch, &freed);  // no Redo brings the preview back
            }
        }
        XformPreview.recordSerial = 0;
        // The selection is restored even if there was no record to undo, so the next build starts
        // from the objects selected when the dialog opened.
        SelClearSelection();
        selectList(XformPreview.savedSelection);
    }
    // No preview while the dialog's last save found a typed value unreadable.
    if (!sketch->xformPreviewOn || !record->valid) return;
    XformBatchRecord batch = {};
    batch.row = XformChooseConstruction(record);
    batch.preview = 1;
    // With a null result and the preview flag set, a missing source just leaves the sketch without
    // a preview.
    if (!XformBuildFromDialog(&batch, record, 1, nullptr)) return;
    int count = 0;
    if (!SelCopyToArenaList(0, &count, 1, nullptr, &batch.selection)) {
        freeBatch(&batch);
        return;
    }
    // Comparing serials shows whether the build made an undo record. If it was 41 before and 42
    // after, 42 is kept. If it stays 41, as when all images were reused, 0 is kept and the next
    // refresh will not undo the user's own step.
    const uint32_t before = sketch->undoTop ? UndoRecordSerial(sketch->undoTop) : 0;
    if (XformApplyToSelection(&batch)) {
        XformPreview.active = 1;
        const uint32_t top = sketch->undoTop ? UndoRecordSerial(sketch->undoTop) : 0;
        XformPreview.recordSerial = top != before ? top : 0;
    }
}

// The conversion is done in place, so each call to display units needs exactly one call back;
// repeating a direction would scale the values twice. A dilation has only a ratio and needs none.
void XformDialogUnits(XformDialogRecord* r, int toDisplay, int type) {
    if (type == kXformCmdDilate) return;
    const int angleUnit = sketchAngleUnit();
    auto angle = [&](double* a) {
        if (angleUnit == 0) return;
        if (angleUnit == 1 || angleUnit == 2)
            *a = toDisplay ? *a * kNumDegPerRad : *a * kNumRadPerDeg;
        else
            *a = 0;
    };
    if (type == kXformCmdRotate) {
        angle(&r->rotation);
        return;
    }
    angle(&r->angle);
    const int unit = sketchDistanceUnit();
    if (toDisplay) {
        r->length = GeomDistanceToUnitsAt(unit, r->length);
        r->y = GeomDistanceToUnitsAt(unit, r->y);
    } else {
        r->length = GeomDistanceFromUnits(unit, r->length);
        r->y = GeomDistanceFromUnits(unit, r->y);
    }
}

int XformRunDialog(int type, int kind) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return 0;
    XformDialogRecord* record = &sketch->xformDialog;
    int count = 0;
    ArenaFree(&XformPreview.savedSelection);
    // Saved before the first preview can disturb it, because each refresh restores the selection
    // from this copy.
    if (!SelCopyToArenaList(0, &count, 1, nullptr, &XformPreview.savedSelection)) {
        AlertShowError(kResultNoMemory, 0);
        return kResultNoMemory;
    }
    XformPreview.active = 0;
    XformPreview.recordSerial = 0;
    XformPreview.undoFailed = 0;
    record->type = kind;
    // Rotation and dilation cannot start without a centre. This exit comes before the units are
    // converted, so there is nothing to convert back.
    if ((kind == kXformCmdRotate || kind == kXformCmdDilate) && !MarkCentreOrDefault(kind)) {
        ArenaFree(&XformPreview.savedSelection);
        return 0;
    }
    // From here until the matching call at the end the record holds display units, which is what
    // XformBuildFromDialog expects.
    XformDialogUnits(record, 1, type);
    // Must be set before the refresh, which otherwise builds nothing.
    sketch->xformPreviewOn = 1;
    XformPreviewRefresh(record);
    HoverBeginTracking(XformHoverAccept, XformHoverClick, XformHoverChange, nullptr, record);
    HoverActive = 1;
    const int confirmed = UiRunDialog(1, refreshCallback, kind, record, 2 + kind);
    HoverCancelTracking();
    HoverActive = 0;
    // Cleared first so that the refresh below only removes the preview. The saved selection can be
    // freed only after that refresh has used it.
    sketch->xformPreviewOn = 0;
    HoverPreviewEnded();
    XformPreviewRefresh(record);
    ArenaFree(&XformPreview.savedSelection);
    int result = 0;
    // Preview objects may still be in the sketch after a failed undo, so the confirmed
    // construction is not built on top of them.
    if (XformPreview.undoFailed) {
        result = XformPreview.undoFailed;
        AlertShowError(result, 0);
    }
    // Runs before the record returns to internal units; built afterwards, an entered 90 degrees
    // would be read as 1.5708 degrees.
    if (confirmed && !result) result = buildAndApply(record, XformChooseConstruction(record), 0);
    XformDialogUnits(record, 0, type);
    return result;
}

int XformCommand(int type) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return 0;
    // Marks and texts are never transformed.
    for (GObj* obj = SelBuildChain(); obj;) {
        // Read ahead because removing the object from the selection may change its chain link.
        GObj* next = obj->chainNext;
        if (GenusIsA(obj->genus, kGenusMark) || GenusIsA(obj->genus, kGenusText))
            SelRemoveBySearch(obj);
        obj = next;
    }
    switch (type) {
        case kXformCmdTranslate:
        case kXformCmdRotate:
        case kXformCmdDilate:
            return XformRunDialog(type, type);
        case kXformCmdReflect:
            // Reflection needs no dialog: once a mirror is marked, the fixed row goes straight to
            // the build.
            if (!MarkLineOrNearest()) {
                AlertShowError(kAlertNoMirror, 0);
                return kAlertNoMirror;
            }
            return buildAndApply(&sketch->xformDialog, kRowReflection, 0);
        default:
            return 0;
    }
}

// --- Hover picking ---

int XformHoverAccept(GObj* obj, int, void* user) {
    const auto* r = static_cast<const XformDialogRecord*>(user);
    if (!obj) return 0;
    // A preview image disappears at the next refresh, so it would be no lasting source unless it
    // carries the mark flag.
    if ((obj->flags & kRenderFlagPreview) && !MarkHasFlag(obj, kPreviewMarkFlag)) return 0;
    int prompt = 0;
    const bool point = isGenusOfSlot(obj, kSlotCentre);
    // Leaves out the present centre, where a click would change nothing, and the only selected
    // object, which as centre would end in kAlertOnlyCentre.
    const bool notCentre = obj != MarkSlotObjectRaw(kSlotCentre) && obj != onlySelected();
    const bool angle = isGenusOfSlot(obj, kSlotAngleMeasure) || isGenusOfSlot(obj, kSlotAngleMark);
    const bool angleFree =
        obj != MarkSlotObjectRaw(kSlotAngleMeasure) && obj != MarkSlotObjectRaw(kSlotAngleMark);
    switch (r->type) {
        case kXformCmdTranslate:
            if (point && obj != MarkSlotObjectRaw(kSlotVectorEnd))
                prompt = kPromptVectorPoint;
            else if (isGenusOfSlot(obj, kSlotDistance) && !angle &&
                     obj != MarkSlotObjectRaw(kSlotDistance))
                prompt = kPromptDistance;
            else if (angle && angleFree)
                prompt = kPromptTranslateAngle;
            break;
        case kXformCmdRotate:
            if (point && notCentre)
                prompt = kPromptRotateCentre;
            else if (angle && angleFree)
                prompt = kPromptRotateAngle;
            break;
        default:
            if (point && notCentre)
                prompt = kPromptDilateCentre;
            else if (isGenusOfSlot(obj, kSlotRatioMeasure) &&
                     obj != MarkSlotObjectRaw(kSlotRatioMeasure))
                prompt = kPromptDilateRatio;
            else if (isGenusOfSlot(obj, kSlotSegmentSecond) &&
                     obj != MarkSlotObjectRaw(kSlotSegmentSecond))
                prompt = kPromptDilateSegment;
            break;
    }
    // No prompt means a click here would be of no use, so the object is refused and the status
    // line stays untouched.
    if (!prompt) return 0;
    StatusSetToolPrompt(prompt);
    return 1;
}

// Stores the object in the slot that fits its genus and the running command, adjusts the record
// where needed and rebuilds the preview. Points are tested first, then angles, then the remaining
// measurements.
void XformHoverClick(GObj* obj, GObj*, int, void* user, int32_t*) {
    auto* r = static_cast<XformDialogRecord*>(user);
    if (!obj) return;
    const bool point = isGenusOfSlot(obj, kSlotCentre);
    const bool angleMeasure = isGenusOfSlot(obj, kSlotAngleMeasure);
    const bool angleMark = isGenusOfSlot(obj, kSlotAngleMark);
    switch (r->type) {
        case kXformCmdTranslate:
            if (point) {
                // The end first: the group's last slot resolves the group.
                GObj* previous = MarkSlotObjectRaw(kSlotVectorEnd);
                // The old end moves to the start, so clicks chain: P then Q gives the vector from
                // P to Q, and a further R gives Q to R. After the first click alone the kind stays
                // as it was.
                MarkSetSlot(kSlotVectorEnd, obj, nullptr, 0);
                if (previous && previous != obj)
                    MarkSetSlot(kSlotVectorStart, previous, nullptr, 0);
                if (slotHolds(kSlotVectorStart) && slotHolds(kSlotVectorEnd)) r->translateKind = 2;
            } else if (angleMeasure || angleMark) {
                MarkSetSlot(angleMeasure ? kSlotAngleMeasure : kSlotAngleMark, obj, nullptr, 0);
                r->translateKind = 0;
            } else if (isGenusOfSlot(obj, kSlotDistance)) {
                // A vector translation has no use for a distance, so it turns into kind 0 before
                // the slot is chosen. Kind 1 sends the distance to kSlotY instead.
                if (r->translateKind == 2) r->translateKind = 0;
                MarkSetSlot(r->translateKind == 1 ? kSlotY : kSlotDistance, obj, nullptr, 0);
            }
            break;
        case kXformCmdRotate:
            if (point) {
                MarkSetSlot(kSlotCentre, obj, nullptr, 0);
            } else if (angleMeasure || angleMark) {
                MarkSetSlot(angleMeasure ? kSlotAngleMeasure : kSlotAngleMark, obj, nullptr, 0);
                r->rotationMarked = 1;
            }
            break;
        default:
            if (point) {
                MarkSetSlot(kSlotCentre, obj, nullptr, 0);
            } else if (isGenusOfSlot(obj, kSlotRatioMeasure)) {
                MarkSetSlot(kSlotRatioMeasure, obj, nullptr, 0);
                r->ratioMarked = 1;
            } else if (isGenusOfSlot(obj, kSlotSegmentSecond)) {
                // Segments shift like the vector's points: S then T leaves S first and T second.
                // The ratio counts as marked only once the first slot is held too.
                GObj* previous = MarkSlotObjectRaw(kSlotSegmentSecond);
                MarkSetSlot(kSlotSegmentSecond, obj, nullptr, 0);
                if (previous && previous != obj)
                    MarkSetSlot(kSlotSegmentFirst, previous, nullptr, 0);
                if (slotHolds(kSlotSegmentFirst)) r->ratioMarked = 1;
            }
            break;
    }
    XformPreviewRefresh(r);
}

// Clears the prompt only when the pointer moves onto nothing; over another object XformHoverAccept
// sets its own.
int XformHoverChange(GObj*, GObj* next, int, void* user) {
    if (!next) XformHoverLeave(user);
    return 0;
}

void XformHoverLeave(void*) {
    StatusTextClear();
}
