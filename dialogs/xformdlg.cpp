// The rules of the transformation dialogs; see xformdlg.h.
#include "dialogs/xformdlg.h"

#include <string>

#include "app/shellsvc.h"
#include "dialogs/dlgfield.h"
#include "docfile/prefs.h"
#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/caption.h"
#include "text/descr.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// Fills the translate, rotate and dilate dialogs from a transformation record and the
// marked-object slots, and saves the controls back into the record. Each load sets the radios,
// typed values and formulas, and enables a marked choice only when its description could be built.
// The translation also runs its controls through a visibility table keyed by form and conditions,
// and its save consults the same table to decide which typed values to read. Saves answer false
// and clear the record's valid flag when a value does not read or, for rotation and dilation, when
// no centre is marked.
constexpr int kItemCentre = 30;
constexpr int kItemAngle = 31;
constexpr int kItemSegmentRatio = 32;
constexpr int kItemPointRatio = 33;
// Plain text rather than a template: it stands in for a missing second object in XformDescribeArg.
constexpr int kItemNoSecond = 51;

// Translation controls.
constexpr int kFormFirst = 1016;  // 1016 polar, 1017 rectangular, 1018 marked
// Radio groups are addressed by first id, count and index, so this must stay kFormFirst + 2, the
// form index that formBit maps to kXformFormMarked.
constexpr int kFormMarked = 1018;
constexpr int kDistTyped = 1041, kDistMarked = 1042, kDistEdit = 1019, kDistUnit = 1045;
constexpr int kDistFormula = 1023;
constexpr int kVertTyped = 1043, kVertMarked = 1044, kVertEdit = 1030, kVertUnit = 1046;
constexpr int kVertFormula = 1031;
constexpr int kAngleTyped = 1048, kAngleMarked = 1049, kAngleEdit = 1032, kAngleUnit = 1047;
constexpr int kAngleFormula = 1033;
constexpr int kTailFormula = 1029, kHeadFormula = 1028;
// Rotation controls.
constexpr int kRotTyped = 1030, kRotMarked = 1031, kRotEdit = 1032, kRotUnit = 1033;
// The dialogs reuse ids for different controls: 1030 is kVertEdit in the translation but kRotTyped
// in the rotation. Use each constant only with its own dialog.
constexpr int kRotFormula = 1034;
// Dilation controls.
constexpr int kDilTyped = 1036, kDilMarked = 1037, kNumEdit = 1038, kDenEdit = 1042;
constexpr int kBar = 1283, kRatioFormula = 1039;
constexpr int kCentreFormula = 1035;

// Vector slots: 3 holds the vector's end point, 4 its start.
constexpr int kSlotHead = 3, kSlotTail = 4;
constexpr int kSlotAngleValue = 12, kSlotAngleMark = 13;
constexpr int kSlotRatioValue = 14, kSlotSegmentRatio = 15, kSlotPointRatio = 18;
constexpr int kSlotDistance = 22, kSlotVertical = 23;

bool centreMarked() {
    // A valid slot group may still hold no object, so both are tested.
    return MarkSlotIsValid(kMarkSlotCentre) && MarkSlotObjectRaw(kMarkSlotCentre);
}

int formBit(int form) {
    // Any form other than 0 or 1 counts as the marked form.
    return form == 0 ? kXformFormPolar : form == 1 ? kXformFormRect : kXformFormMarked;
}

// Whether the table shows control for the form and conditions (the first row naming it).
bool tableShows(int control, int form, uint8_t conditions) {
    for (const XformVisibilityRow& row : XformVisibilityTable) {
        if (row.control != control) continue;
        if (!(row.forms & formBit(form))) return false;
        // This has to agree with XformApplyVisibility, or a save would read hidden edits or skip
        // visible ones. For example, kDistEdit shows in the polar form with kXformTypedDist, but
        // not with kXformMarkedDist.
        return (row.conditions & conditions) || row.otherwise != XformOtherwise::kHidden;
    }
    return false;
}

// Reads a typed value for a save: the edit reports a bad text itself when report is set.
bool readValue(DlgControls* dlg, int id, double* value, DlgExchange* ctx, bool report) {
    // Without a context the value is still read and a failure still returned.
    return dlg->SmartGetValue(id, value, report ? ctx : nullptr);
}

// True means the caller must abandon its save. The centre is looked up again at each call, so the
// answer follows the current marks.
bool missingCentre(bool report, DlgExchange* ctx, int focus, DlgControls* dlg) {
    if (centreMarked()) return false;
    if (report) {
        const std::u16string text = DialogString(kXformMsgNoCentre);
        UiMessageBox(kMsgBoxOk, text.c_str(), nullptr, 0, nullptr);
        dlg->Focus(focus);
        // An id already recorded by an earlier failure is kept.
        if (ctx && !ctx->failedId) ctx->failedId = focus;
    }
    return true;
}

}  // namespace

// --- Descriptions ---

MfsNode* XformDescribeSlot(int slot) {
    if (!MarkSlotIsValid(slot)) return nullptr;
    GObj* obj = MarkSlotObjectRaw(slot);
    if (!obj) return nullptr;
    // Measurements are told apart by genus, so a value is described by its caption and not as a
    // geometric object.
    if (GenusIsA(obj->genus, kGenusMeasurement)) return CaptionBuildName(obj, nullptr);
    return DescrObjectMarkup(obj, nullptr, slot == kSlotAngleMark ? 0 : kDescrNoCase, 0);
}

int XformDescribeArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context) {
    *out = nullptr;
    const auto* p = static_cast<const char16_t*>(text);
    auto* data = static_cast<XformDescribeObjects*>(context->callerData);
    // Single digits are handled here; other arguments fall through to the standard callback.
    if (length == 1 && p[0] >= u'1' && p[0] <= u'4') {
        const int i = p[0] - u'1';
        // The array has three entries, so the test on i keeps "4" from reading past its end; "4"
        // finds no object and answers 2.
        GObj* obj = i < 3 ? data->objects[i] : nullptr;
        if (obj) {
            *out = DescrObjectMarkup(obj, parent, kDescrNoCase, 1);
        } else if (i == 1) {
            // Only the second argument has a substitute text. A missing first or third object
            // leaves no node and gives 2.
            const std::u16string t = StrGroupText(kStrGroupButtonTexts, kItemNoSecond);
            *out = MfsNewTextNodeW(parent, t.data(), int32_t(t.size()));
        }
        return *out ? 0 : 2;
    }
    // The standard arguments describe the base object, which is null when slot a's group is valid
    // but empty.
    if (!data->base.obj) return 3;
    return DescrArgCallback(out, text, length, parent, context);
}

MfsNode* XformDescribeTemplate(int a, int b, int item, int d) {
    // All three groups must be valid even if the template uses fewer, so callers with one or two
    // objects repeat a slot.
    if (!MarkSlotIsValid(a) || !MarkSlotIsValid(b) || !MarkSlotIsValid(d)) return nullptr;
    XformDescribeObjects data = {};
    data.objects[0] = MarkSlotObjectRaw(a);
    data.objects[1] = MarkSlotObjectRaw(b);
    data.objects[2] = MarkSlotObjectRaw(d);
    // Slot a's object serves both as "%1" and as the subject of the standard arguments.
    data.base.obj = data.objects[0];
    data.base.nested = 1;
    const std::u16string templ = StrGroupText(kStrGroupButtonTexts, item);
    if (templ.empty()) return nullptr;
    MfsParseContext context{};
    context.argument = XformDescribeArg;
    context.encoding = 8;
    context.callerData = &data;
    MfsNode* root = nullptr;
    // A named local, so the scope lasts until the parse below has finished.
    DescrDepthScope depth(1);
    // Results of 0 and 1 are accepted. From 2 up, a partly built tree may exist and is freed here,
    // since the caller gets only null.
    if (MfsParseTemplateZ(&context, &root, templ.c_str()) >= 2) {
        if (root) MfsTreeFree(root);
        return nullptr;
    }
    return root;
}

MfsNode* XformDescribeCentre() {
    // There is one object to name, so the centre slot fills all three places and passes the
    // validity test.
    return XformDescribeTemplate(kMarkSlotCentre, kMarkSlotCentre, kItemCentre, kMarkSlotCentre);
}

MfsNode* XformDescribeAngle() {
    if (MarkSlotIsValid(kSlotAngleValue)) return XformDescribeSlot(kSlotAngleValue);
    if (MarkSlotIsValid(kSlotAngleMark)) return XformDescribeSlot(kSlotAngleMark);
    // No final test is needed: when the point slots are not valid either, the template call itself
    // returns null.
    return XformDescribeTemplate(8, 7, kItemAngle, 6);
}

MfsNode* XformDescribeRatio() {
    if (MarkSlotIsValid(kSlotRatioValue)) return XformDescribeSlot(kSlotRatioValue);
    // Slot 15 selects this case, but the objects come from 17 and 16; 16 is repeated only to fill
    // the third place.
    if (MarkSlotIsValid(kSlotSegmentRatio))
        return XformDescribeTemplate(17, 16, kItemSegmentRatio, 16);
    // Slot 18 likewise only selects the case, and slots 21, 20 and 19 supply the three points.
    if (MarkSlotIsValid(kSlotPointRatio)) return XformDescribeTemplate(21, 20, kItemPointRatio, 19);
    return nullptr;
}

// --- Visibility ---

const XformVisibilityRow XformVisibilityTable[kXformVisibilityRows] = {
    {kDistTyped, kXformFormPolar | kXformFormRect, kXformTypedDist, XformOtherwise::kShownEnabled},
    {kDistMarked, kXformFormPolar | kXformFormRect, kXformMarkedDist,
     XformOtherwise::kShownDisabled},
    {kDistEdit, kXformFormPolar | kXformFormRect, kXformTypedDist, XformOtherwise::kHidden},
    {kDistUnit, kXformFormPolar | kXformFormRect, kXformTypedDist, XformOtherwise::kHidden},
    {kDistFormula, kXformFormPolar | kXformFormRect, kXformMarkedDist, XformOtherwise::kHidden},
    {1055, kXformFormRect, kXformTypedDist | kXformMarkedDist, XformOtherwise::kHidden},
    {1056, kXformFormPolar, kXformTypedDist | kXformMarkedDist, XformOtherwise::kHidden},
    {kVertTyped, kXformFormRect, kXformTypedVert, XformOtherwise::kShownEnabled},
    {kVertMarked, kXformFormRect, kXformMarkedVert, XformOtherwise::kShownDisabled},
    {kVertEdit, kXformFormRect, kXformTypedVert, XformOtherwise::kHidden},
    {kVertUnit, kXformFormRect, kXformTypedVert, XformOtherwise::kHidden},
    {kVertFormula, kXformFormRect, kXformMarkedVert, XformOtherwise::kHidden},
    {1050, kXformFormRect, kXformTypedVert | kXformMarkedVert, XformOtherwise::kHidden},
    {kAngleTyped, kXformFormPolar, kXformTypedAngle, XformOtherwise::kShownEnabled},
    {kAngleMarked, kXformFormPolar, kXformMarkedAngle, XformOtherwise::kShownDisabled},
    {kAngleEdit, kXformFormPolar, kXformTypedAngle, XformOtherwise::kHidden},
    {kAngleUnit, kXformFormPolar, kXformTypedAngle, XformOtherwise::kHidden},
    {kAngleFormula, kXformFormPolar, kXformMarkedAngle, XformOtherwise::kHidden},
    {1051, kXformFormPolar, kXformTypedAngle | kXformMarkedAngle, XformOtherwise::kHidden},
    {1053, kXformFormMarked, 0xFF, XformOtherwise::kHidden},
    {1054, kXformFormMarked, 0xFF, XformOtherwise::kHidden},
    {kTailFormula, kXformFormMarked, 0xFF, XformOtherwise::kHidden},
    {kHeadFormula, kXformFormMarked, 0xFF, XformOtherwise::kHidden},
};

uint8_t XformConditions(const XformDialogRecord* r) {
    uint8_t c = 0;
    // Each pair contributes exactly one bit. With only the length marked the result is 2 + 4 + 16
    // = 22.
    c |= r->lengthMarked ? kXformMarkedDist : kXformTypedDist;
    c |= r->angleMarked ? kXformMarkedAngle : kXformTypedAngle;
    c |= r->yMarked ? kXformMarkedVert : kXformTypedVert;
    return c;
}

void XformApplyVisibility(DlgControls* dlg, int form, uint8_t conditions) {
    const int bit = formBit(form);
    for (const XformVisibilityRow& row : XformVisibilityTable) {
        bool shown = false;
        bool enabled = false;
        // The form is tested before the conditions, so a control of another form stays hidden
        // whatever its conditions say.
        if (row.forms & bit) {
            if (row.conditions & conditions) {
                shown = enabled = true;
            } else {
                // This keeps both radios of a pair in sight. With a typed distance in the polar
                // form, kDistMarked is shown but disabled; with a marked one, kDistTyped stays
                // enabled so the user can switch back.
                shown = row.otherwise != XformOtherwise::kHidden;
                enabled = row.otherwise == XformOtherwise::kShownEnabled;
            }
        }
        // Both states are written for every row, so nothing lingers from the form shown before.
        dlg->Show(row.control, shown);
        dlg->Enable(row.control, enabled);
    }
}

XformUnits XformSketchUnits() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? XformUnits{s->distanceUnit, s->angleUnit} : XformUnits{0, 0};
}

// --- Translation ---

void XformTranslateLoad(DlgControls* dlg, const XformDialogRecord* r, XformUnits units) {
    // A kind outside 0 to 2 loads as the polar form; the record itself is not changed.
    const int form = r->translateKind >= 0 && r->translateKind <= 2 ? r->translateKind : 0;
    DialogSelectRadio(dlg, kFormFirst, 3, form);
    DialogSelectRadio(dlg, kDistTyped, 2, r->lengthMarked ? 1 : 0);
    DialogSelectRadio(dlg, kVertTyped, 2, r->yMarked ? 1 : 0);
    DialogSelectRadio(dlg, kAngleTyped, 2, r->angleMarked ? 1 : 0);
    // Distance suffixes start at item 10 and angle suffixes at 13, so centimetres (1) read item 11
    // and degrees (1) read item 14.
    dlg->SetText(kDistUnit, StrGroupText(kStrGroupUnitSuffixes, units.distance + 10));
    dlg->SetText(kVertUnit, StrGroupText(kStrGroupUnitSuffixes, units.distance + 10));
    dlg->SetText(kAngleUnit, StrGroupText(kStrGroupUnitSuffixes, units.angle + 13));
    // Must come before the Enable calls on the marked radios below, because the table sets their
    // enabled state from the conditions alone, without knowing whether a marked item exists.
    XformApplyVisibility(dlg, form, XformConditions(r));
    dlg->SmartSetValue(kDistEdit, r->length);
    dlg->SmartSetValue(kVertEdit, r->y);
    dlg->SmartSetValue(kAngleEdit, r->angle);
    dlg->SetFormula(kTailFormula, XformDescribeSlot(kSlotTail));
    dlg->SetFormula(kHeadFormula, XformDescribeSlot(kSlotHead));
    // The marked form needs a start and an end point, hence at least two marked points. This radio
    // has no row in the table, so it is set separately.
    dlg->Enable(kFormMarked, r->markedPoints > 1);
    // A marked radio is offered only when its item exists (and its form shows it).
    const int bit = formBit(form);
    MfsNode* distance = XformDescribeSlot(kSlotDistance);
    // Overrides the table both ways: the radio is enabled while the typed choice is active if a
    // distance is marked, and disabled if none is. In the marked form it stays disabled because
    // the table hides it.
    dlg->Enable(kDistMarked, distance && (bit & (kXformFormPolar | kXformFormRect)));
    dlg->SetFormula(kDistFormula, distance);
    MfsNode* vertical = XformDescribeSlot(kSlotVertical);
    dlg->Enable(kVertMarked, vertical && (bit & kXformFormRect));
    dlg->SetFormula(kVertFormula, vertical);
    MfsNode* angle = XformDescribeAngle();
    // The angle belongs to the polar form alone, so the rectangular form leaves this radio
    // disabled even when an angle is marked.
    dlg->Enable(kAngleMarked, angle && (bit & kXformFormPolar));
    dlg->SetFormula(kAngleFormula, angle);
}

bool XformTranslateSave(DlgControls* dlg, XformDialogRecord* r, DlgExchange* ctx, bool report) {
    int valid = 1;
    const int form = DialogSelectedRadio(dlg, kFormFirst, 3);
    r->translateKind = form;
    const bool distMarked = dlg->CheckState(kDistMarked) != 0;
    const bool vertMarked = dlg->CheckState(kVertMarked) != 0;
    const bool angleMarked = dlg->CheckState(kAngleMarked) != 0;
    // Built from the controls, not with XformConditions, because the record still holds the
    // choices of the previous save at this point.
    uint8_t conditions = 0;
    conditions |= distMarked ? kXformMarkedDist : kXformTypedDist;
    conditions |= vertMarked ? kXformMarkedVert : kXformTypedVert;
    conditions |= angleMarked ? kXformMarkedAngle : kXformTypedAngle;
    struct Typed {
        bool marked;
        int edit;
        double* value;
    };
    const Typed typed[] = {{distMarked, kDistEdit, &r->length},
                           {vertMarked, kVertEdit, &r->y},
                           {angleMarked, kAngleEdit, &r->angle}};
    for (const Typed& t : typed) {
        // A value that is marked or not shown is not read, so the record keeps its earlier number
        // and leftover text in a hidden edit cannot fail the save. In the rectangular form, for
        // instance, the angle edit is skipped.
        if (t.marked || !tableShows(t.edit, form, conditions)) continue;
        // Only the first failure reports: the focus stays on it.
        if (!readValue(dlg, t.edit, t.value, ctx, report && valid)) valid = 0;
    }
    // The choices are stored even when a value failed, so a reload shows the radios as the user
    // left them.
    r->lengthMarked = distMarked;
    r->yMarked = vertMarked;
    r->angleMarked = angleMarked;
    r->valid = valid;
    return valid != 0;
}

// --- Rotation ---

void XformRotateLoad(DlgControls* dlg, const XformDialogRecord* r, XformUnits units) {
    const bool marked = r->rotationMarked != 0;
    DialogSelectRadio(dlg, kRotTyped, 2, marked ? 1 : 0);
    // The edit with its unit and the formula replace each other, so exactly one of the two groups
    // is shown.
    dlg->Show(kRotEdit, !marked);
    dlg->Show(kRotUnit, !marked);
    dlg->Show(kRotFormula, marked);
    // The rotation takes its suffixes from items 7 on, not from 13 as the translation does:
    // degrees (1) read item 8.
    dlg->SetText(kRotUnit, StrGroupText(kStrGroupUnitSuffixes, units.angle + 7));
    dlg->SmartSetValue(kRotEdit, r->rotation);
    dlg->SetFormula(kCentreFormula, XformDescribeCentre());
    MfsNode* angle = XformDescribeAngle();
    dlg->Enable(kRotTyped, true);
    // Without a description there is no angle to use, so only the typed choice is offered.
    dlg->Enable(kRotMarked, angle != nullptr);
    dlg->SetFormula(kRotFormula, angle);
}

bool XformRotateSave(DlgControls* dlg, XformDialogRecord* r, DlgExchange* ctx, bool report) {
    // Checked before anything is read: without a centre only the valid flag changes, and the
    // stored choice and angle survive.
    if (missingCentre(report, ctx, kRotEdit, dlg)) {
        r->valid = 0;
        return false;
    }
    r->rotationMarked = DialogSelectedRadio(dlg, kRotTyped, 2);
    int valid = 1;
    // With the marked choice the edit is hidden, so its text is ignored and the typed angle is
    // kept.
    if (!r->rotationMarked && !readValue(dlg, kRotEdit, &r->rotation, ctx, report)) valid = 0;
    r->valid = valid;
    return valid != 0;
}

// --- Dilation ---

void XformDilateLoad(DlgControls* dlg, const XformDialogRecord* r) {
    const bool marked = r->ratioMarked != 0;
    DialogSelectRadio(dlg, kDilTyped, 2, marked ? 1 : 0);
    // The fraction's two edits and its bar are shown or hidden together, opposite to the ratio
    // formula.
    for (int id : {kNumEdit, kDenEdit, kBar}) dlg->Show(id, !marked);
    dlg->Show(kRatioFormula, marked);
    dlg->SmartSetValue(kNumEdit, r->numerator);
    dlg->SmartSetValue(kDenEdit, r->denominator);
    dlg->SetFormula(kCentreFormula, XformDescribeCentre());
    MfsNode* ratio = XformDescribeRatio();
    dlg->Enable(kDilTyped, true);
    // As in the rotation, the marked choice needs a description; the typed one is always
    // available.
    dlg->Enable(kDilMarked, ratio != nullptr);
    dlg->SetFormula(kRatioFormula, ratio);
}

bool XformDilateSave(DlgControls* dlg, XformDialogRecord* r, DlgExchange* ctx, bool report) {
    // Even a marked ratio needs a centre, so this applies to both choices.
    if (missingCentre(report, ctx, kNumEdit, dlg)) {
        r->valid = 0;
        return false;
    }
    r->ratioMarked = DialogSelectedRadio(dlg, kDilTyped, 2);
    int valid = 1;
    if (!r->ratioMarked) {
        if (!readValue(dlg, kNumEdit, &r->numerator, ctx, report)) valid = 0;
        // The denominator is read even after a bad numerator, but it reports only if the numerator
        // was good. With both bad, the numerator alone reports.
        if (!readValue(dlg, kDenEdit, &r->denominator, ctx, report && valid)) valid = 0;
    }
    r->valid = valid;
    return valid != 0;
}

const int32_t XformTranslateSuppressIds[] = {1016, 1017, 1018, 1042, 1044, 0};
// Here 1031 is kRotMarked, while in the translation the same id is kVertFormula, so the lists
// cannot be shared between dialogs.
const int32_t XformRotateSuppressIds[] = {1031, 0};
const int32_t XformDilateSuppressIds[] = {1037, 0};
