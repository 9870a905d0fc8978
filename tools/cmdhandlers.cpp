// The tool layer's execute handlers: deleting, the construction commands, marking, visibility,
// traces, selection, styles and the arrangement of layers; see command.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/iter.h"
#include "calc/sampled.h"
#include "dialogs/fontdlg.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/objchange.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/textconv.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "tools/cmdshared.h"
#include "tools/command.h"
#include "tools/fade.h"
#include "tools/menudirty.h"
#include "tools/scriptview.h"
#include "tools/toolsvc.h"

using namespace cmdshared;

namespace {

// Turns commands into changes of the current sketch, mostly through its selection. Construction
// commands collect Build entries (construction number, parents, sometimes stored values) and pass
// the whole list to buildAll at the end. Restyling commands change objects between ObjChangeBegin
// and commitChange, so one command is one undo step. Deleting, hiding, showing and cropping write
// their undo records themselves. Handlers returning int leave the result code to their caller,
// while void ones raise the out-of-memory alert on the spot. Work belonging to other layers is
// reached through svc.
const ObjClassRow& classOf(const GObj* obj) {
    return GObjClassRows[obj->objClass];
}
// A class without a property hook counts as having no properties, so every test of a mask bit
// skips its objects.
uint32_t propertyMask(GObj* obj) {
    const ObjClassRow& row = classOf(obj);
    return row.propertyMask ? row.propertyMask(obj) : 0;
}

// Records the change a restyling command made as one undo step (nothing when nothing changed).
void commitChange(ObjChange* change) {
    if (ObjChangeCommit(change) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void refreshViews() {
    if (CurrentDoc) AppDocUpdateViews(CurrentDoc->owner, 1);
}

}  // namespace

// --- Deleting ---

int CmdDeleteSelected() {
    // Returns 0 when there was nothing to delete or the deletion is done, 1 when the confirmation
    // was declined, and 100 when collecting or recording failed and the objects were put back.
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    if (!svc->ScriptViewConfirmDelete()) return 1;
    const int count = SelCount();
    int common = s->selection->genus;
    for (GObj* o = s->selection->selNext; o; o = o->selNext)
        common = GenusCommonAncestor(common, o->genus);
    // The second field encodes genus and number: genus g gives 2g-2 for one object and 2g-1 for
    // several, so two objects of common genus 3 give 5.
    const UndoDescriptor d = {kUndoActionDelete, common * 2 - 2 + (count > 1 ? 1 : 0), 0, nullptr};

    GObj* first = nullptr;
    GObj* last = nullptr;
    int result = 0;
    // Each pass starts again from the selection's head, because collecting one object may take
    // others off the selection. A saved next pointer could then lead to an object that is already
    // detached.
    while (s->selection) {
        GObj* head = s->selection;
        result = UndoCollectForDelete(head, &first, &last);
        if (result) break;
        if (s->selection == head) SelRemoveBySearch(head);  // not listed: nothing to detach
    }
    if (!result) result = UndoRecordObjectList(&d, first, 0);
    if (result) {
        // Put every detached object back, the last detached first, so that each finds its list
        // predecessor, its ring place and its parents as they were. Detaching freed the room each
        // children list needs, so putting back allocates nothing and cannot fail.
        std::vector<GObj*> chain;
        for (GObj* o = first; o; o = o->chainNext) chain.push_back(o);
        for (size_t i = chain.size(); i-- > 0;) UndoReattachObjectExact(chain[i]);
        for (GObj* o : chain) SelAddObject(o);
        result = 100;
    }
    refreshViews();
    return result;
}

// While a text editor is open the command belongs to its text, and the selected objects stay
// untouched. A declined confirmation comes back as 1 and raises no alert.
void CmdClearDirect(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (s && s->textEditor) {
        svc->MfsEditorDeleteSelection();
        return;
    }
    if (CmdDeleteSelected() == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdClear(int32_t argument) {
    ActivityEndExcept(0x02 | 0x08);  // motions and text editing go on
    CmdClearDirect(argument);
}

void EraseTracesCommand(int32_t) {
    if (CurrentSketch) SketchClearTraces(CurrentSketch);
}

// --- Construction commands ---

int CmdEquation(int32_t) {
    if (!CurrentSketch) return 1;
    std::vector<Build> builds;
    GObj* system = nullptr;
    for (GObj* obj : selectionList()) {
        // Straight objects and axes take construction 58 and circles 59; -1 marks anything else,
        // which is skipped.
        const int construction = obj->objClass == kClassStraight || obj->objClass == kClassAxis ? 58
                                 : obj->objClass == kClassCircle                                ? 59
                                                                 : -1;
        if (construction < 0) continue;
        // The coordinate system is asked for only once a suitable object turns up, and is then
        // shared by all later builds. Failing here returns before buildAll, so no equation is
        // built.
        if (!system) system = svc->GraphMarkedOrDefaultCoordSys();
        if (!system) return 100;
        builds.push_back({construction, {obj, system}});
    }
    return buildAll(builds);
}

// Only bit 0 of the argument counts. Each selected point gets two measurements in a row, so three
// points with argument 0 yield six builds: 73, 74, 73, 74, 73, 74.
int CmdCoordinates(int32_t argument) {
    if (!CurrentSketch) return 1;
    // Abscissa and ordinate (73, 74), or polar distance and direction (75, 76).
    const int first = argument & 1 ? 75 : 73;
    std::vector<Build> builds;
    GObj* system = nullptr;
    for (GObj* obj : selectionList()) {
        if (obj->objClass != kClassPoint) continue;
        if (!system) system = svc->GraphMarkedOrDefaultCoordSys();
        if (!system) return 100;
        builds.push_back({first, {obj, system}});
        builds.push_back({first + 1, {obj, system}});
    }
    return buildAll(builds);
}

// Needs at least two selected points; other selected objects are ignored.
void CmdConstructStraight(int32_t construction) {
    std::vector<GObj*> points;
    for (GObj* o : selectionList())
        if (o->objClass == kClassPoint) points.push_back(o);
    if (points.size() < 2) return;
    std::vector<Build> builds;
    // Two points are a case of their own because the closed ring below would join them twice, as
    // AB and BA. Three points A, B, C give AB, BC and CA, the modulo leading the last one back to
    // the first.
    if (points.size() == 2) {
        builds.push_back({construction, {points[0], points[1]}});
    } else {
        for (size_t i = 0; i < points.size(); ++i)
            builds.push_back({construction, {points[i], points[(i + 1) % points.size()]}});
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

// Works on exactly two objects. One that is not straight is handled as a circle without a further
// check, so the selection must hold nothing but straight objects and circles.
void CmdIntersect(int32_t) {
    std::vector<GObj*> sel = selectionList();
    if (sel.size() != 2) return;
    auto straight = [](const GObj* o) {
        return o->objClass == kClassStraight || o->objClass == kClassAxis;
    };
    GObj* a = sel[1];
    GObj* b = sel[0];
    // The straight object, if there is one, must come first, as the line-circle constructions take
    // it as parent 0. After the swap, b can be straight only when both are.
    if (!straight(a) && straight(b)) std::swap(a, b);
    if (straight(b)) return;  // two straight objects meet by recipe 39
    // Each base number stands for the first solution and base + 1 for the second: 11 and 12 for a
    // line with a circle, 13 and 14 for two circles.
    const int base = straight(a) ? 11 : 13;
    // The two solutions at the current positions; the constructions read them the same way.
    bool present[2] = {false, false};
    GeomPoint out;
    if (straight(a)) {
        StraightRecord r;
        int genus;
        if (!IsectCurveRecord(a, &r, &genus, nullptr)) return;
        present[0] = IsectLineCircle(&r, b, genus, 1, &out, nullptr) != 0;
        present[1] = IsectLineCircle(&r, b, genus, -1, &out, nullptr) != 0;
    } else {
        present[0] = IsectCircleCircle(a, b, 1, &out) != 0;
        present[1] = IsectCircleCircle(a, b, -1, &out) != 0;
    }
    std::vector<Build> builds;
    // With exactly one solution present only its own construction is built: a line meeting the
    // circle just in the second solution gives 11 + 1 = 12.
    if (present[0] != present[1]) {
        builds.push_back({base + (present[0] ? 0 : 1), {a, b}});
    } else {
        // Both or neither now: both points, so that undefined ones appear when the objects move.
        builds.push_back({base, {a, b}});
        builds.push_back({base + 1, {a, b}});
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdPointOnObject(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    std::vector<Build> builds;
    for (GObj* path : selectionList()) {
        const CurveClassRow* row = CurveRowOf(path);
        // Objects whose curve class cannot pick a random point are passed over, so a mixed
        // selection still gets points on its usable paths.
        if (!row || !row->randomPoint) continue;
        // A random position of the path's visible part, inside the window when it is shown.
        CurveParamBlock block = {};
        GeomPoint at;
        row->randomPoint(path, s->view != nullptr, &s->window, &block, nullptr, &at);
        builds.push_back({kRowPointOnPath, {path}, {}});
        // Only the first blockItems entries of the parameter block belong to this curve class.
        // They become the new point's stored values, which keep the random position just chosen.
        builds.back().values.assign(block.items, block.items + row->blockItems);
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

// The relative position of a point on its path, a measurement.
constexpr int kRowRelativePosition = 109;

// Takes only points constructed on a path, since for these parent 0 is the path they lie on. Free
// points and points of other constructions are skipped.
void CmdPointValue(int32_t) {
    std::vector<Build> builds;
    for (GObj* o : selectionList()) {
        if (o->objClass != kClassPoint || o->constraint != kRowPointOnPath) continue;
        GObj* path = GObjListAt(o->parents, 0);
        if (path) builds.push_back({kRowRelativePosition, {o, path}});
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdIntersectVariant(int32_t) {
    std::vector<GObj*> sel = selectionList();
    if (sel.size() != 2) return;
    GObj* a = sel[1];
    GObj* b = sel[0];
    // The pair may be reordered here, so this must come before counting and building: a crossing's
    // number k has meaning only for one fixed order of the parents.
    if (!IsectOrderPair(&a, &b)) return;
    // A negative count reports lack of memory, while 0 means no crossings and leads to an empty
    // build list.
    const int n = IsectCountResults(a, b);
    if (n < 0) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    // One point per crossing of the ordered pair, the k-th taking the k-th crossing.
    std::vector<Build> builds;
    for (int k = 0; k < n; ++k) builds.push_back({kRowCurveMeet, {a, b}, {uint32_t(k)}});
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdMark(int32_t type) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // Type 10 takes its mark from the selected lines first; if that works, the rest runs as type
    // 6.
    if (type == 10) {
        if (!markAngleOfLines()) return;
        type = 6;
    }
    // Type 24 passes the whole selection on through its head, instead of one object per slot as
    // below, and clears it only if the mark was accepted.
    if (type == 24) {
        if (s->selection && svc->MarkSetSlot(24, s->selection)) SelClearSelection();
        if (SketchIsFront) MenuMarkGroupsDirty((1u << 11) | (1u << 1) | (1u << 12));
        return;
    }
    int slot = type;
    // Selected objects fill consecutive slots from the head on: type 6 with three objects can fill
    // 6, 7 and 8. Removing the marked head is what moves the loop forward. It stops at a refused
    // object or after a slot that takes a single object, and whatever was not used remains
    // selected.
    while (GObj* head = s->selection) {
        if (!svc->MarkSetSlot(slot, head)) break;
        SelRemoveBySearch(head);
        if (svc->MarkSlotIsSingle(slot)) break;
        ++slot;
    }
}

// An odd argument steps down, an even one up.
void CmdValueStep(int32_t argument) {
    CalcStepValue(argument & 1 ? -1 : 1);
}

// Bit 0 set asks for fewer samples, hence the negation in the call. Each sampled object that
// cannot be rescaled raises its own alert, and the loop goes on with the rest.
void CmdResolutionStep(int32_t fewer) {
    for (GObj* o : selectionList())
        if (o->objClass == kClassSampled && !LocusScaleSamples(o, !(fewer & 1)))
            AlertShowError(kResultNoMemory, 0);
}

void CmdIterate(int32_t useDepthParam) {
    IterateCommand(useDepthParam);
}

// Argument 0 adds one step of depth; any other value takes one away.
void CmdIterationDepth(int32_t argument) {
    IterStepSelected(0, argument == 0 ? 1 : -1);
}

// Only ends the script step and raises every quit request; the closing itself does not happen
// here.
void CmdExit(int32_t) {
    svc->ScriptStepEnd();
    for (int& r : CommandQuitRequests) r = 1;
}

void CmdTextStyle(int32_t argument) {
    MfsStyle style = {};
    if (!TxtGetCurrentTextStyle(&style)) return;
    // The dialog works on the local style through this pointer, so its choices are already in
    // style when it returns. On cancel the function leaves before anything is applied to the text.
    FontDialogRecord record = {nullptr, &style};
    if (!UiRunDialog(0, nullptr, kDialogFont, &record, 0)) return;
    TxtApplyStyle(&style, argument ? 0 : 1, 0);
}

void CmdOpenOnlineLibrary(int32_t) {
    // The last id that was opened is kept between calls and offered again as the starting text.
    // The user edits a copy, so cancelling leaves the remembered id alone.
    static char16_t lastId[256] = u"";
    char16_t id[256];
    std::memcpy(id, lastId, sizeof id);
    if (!svc->UiAskLibraryId(id)) return;
    // Every character of the id escaped (nine units at most each) fits.
    constexpr int kEncoded = 9 * 255 + 1;
    char16_t encoded[kEncoded];
    // The id is escaped in place, so it is first copied into the larger buffer, 9 * 255 + 1 = 2296
    // units. The zero at index 255 guarantees an end of text whatever the copy held.
    std::memcpy(encoded, id, sizeof id);
    encoded[255] = 0;
    if (!UrlEncodeWide(encoded, kEncoded)) return;
    // The address template of string group 3 item 69, its placeholder filled with the id.
    char16_t templ[256];
    if (!StrGroupLoadW(kStrGroupKernelTexts, 69, templ, 256)) return;
    // Room for a full template plus the longest escaped id, 256 + 2296 = 2552 units.
    constexpr int kUrl = 256 + kEncoded;
    char16_t url[kUrl];
    const PlaceholderArg arg = PlaceholderArg::Wide(encoded);
    TextExpandPlaceholders(url, &arg, templ, 1, kUrl);
    const int result = svc->UiOpenUrl(url);
    // Only these two results count as opened and update the remembered id; any other is shown as
    // an alert and the earlier id stays.
    if (result == 0 || result == 105) {
        std::memcpy(lastId, id, sizeof id);
        lastId[255] = 0;
    } else {
        AlertShowError(result, 0);
    }
}

// --- Visibility, traces, selection ---

void CmdHide(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return;
    // The chain is built before the selection is cleared, because clearing it drops the list the
    // chain is made from.
    GObj* chain = SelBuildChain();
    SelClearSelection();
    // Later steps must use the chain that the fade returns, not the one passed in. Null means
    // there is nothing to record.
    chain = svc->ObjFadeAnimate(chain, 0, 0);
    if (!chain) return;
    const UndoDescriptor d = {kUndoHidden, -2, 0, nullptr};
    if (UndoRecordObjectList(&d, chain, 1) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdShowAllHidden(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    GObj* chain = nullptr;
    GObj** tail = &chain;
    for (GObj* o = s->firstObject; o; o = o->listNext) {
        // Only the value 1 counts as hidden by the user. Objects hidden with another value, such
        // as a crop's source with 4, stay hidden.
        if (o->hidden != 1) continue;
        *tail = o;
        o->chainNext = nullptr;
        tail = &o->chainNext;
    }
    if (!chain) return;
    const UndoDescriptor d = {kUndoShown, -2, 0, nullptr};
    // Recording comes before showing, so when memory runs out the objects are still hidden and the
    // sketch is unchanged.
    if (UndoRecordObjectList(&d, chain, 1) == 100) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    chain = svc->ObjFadeAnimate(chain, 3, 0);
    // The shown objects join whatever was already selected.
    for (GObj* o = chain; o; o = o->chainNext) SelAddObject(o);
}

// Switches all traceable objects to one common state. If A is traced and B is not, both become
// traced; the next call finds both traced and turns both off. Objects whose class lacks property
// bit 1 neither take part in the decision nor change.
void CmdTrace(int32_t) {
    std::vector<GObj*> sel = selectionList();
    bool allTrace = true;  // census flag 1
    for (GObj* o : sel)
        if ((propertyMask(o) & 0x01) && !o->traced) allTrace = false;
    ObjChange* change = ObjChangeBegin(sel.data(), int(sel.size()));
    for (GObj* o : sel) {
        if (!(propertyMask(o) & 0x01)) continue;
        o->traced = allTrace ? 0 : 1;
        if (o->traced) SketchInvalidateObject(o);
    }
    commitChange(change);
    MenuMarkGroupsDirty((1u << 4) | (1u << 1));
}

void CmdLabelsShowHide(int32_t show) {
    std::vector<GObj*> sel = selectionList();
    ObjChange* change = ObjChangeBegin(sel.data(), int(sel.size()));
    for (GObj* o : sel) {
        // The hook is optional: a class without it has no labels, and its objects are passed over.
        const ObjPredicateFn hasLabel = GObjClassRows[o->objClass].hasLabel;
        if (hasLabel && hasLabel(o)) LabelShow(o, show ? 1 : 0, nullptr, 1);
    }
    commitChange(change);
    MenuMarkGroupsDirty((1u << 1) | (1u << 14));
}

// --- Pictures ---

void CmdCropPicture(int32_t force) {
    GObj* source = nullptr;
    GObj* polygon = nullptr;
    // Takes the first picture and the first polygon in selection order; further ones are ignored.
    for (GObj* o : selectionList()) {
        if (o->objClass == kClassPicture && !source)
            source = o;
        else if (o->objClass == kClassPolygon && !polygon)
            polygon = o;
    }
    if (!source || !polygon) return;
    // Bounds are compared only when both objects are defined, so an undefined input counts as not
    // overlapping.
    const bool overlap =
        source->defined && polygon->defined && Rect16Overlap(&source->bounds, &polygon->bounds);
    // A nonzero force skips the question about inputs that lie apart.
    if (!force && !overlap && !AlertAskConfirm(0, kAlertCropApart, 0)) return;
    // Inputs that do not meet make a crop that does not exist now: the source stays in view, and
    // the crop is recorded as a construction alone.
    std::vector<Build> builds = {{kRowPictureOnPolygon, {source, polygon}}};
    GObj* crop = nullptr;
    // When the inputs overlap, buildAll must write no undo record, as the combined one below
    // covers the crop. Otherwise its own record is the only one and the function ends after it.
    const int rc = buildAll(builds, overlap ? kBatchNoUndo : -1, &crop);
    if (rc == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
    if (rc || !overlap) return;
    // One record takes back both the crop and the hiding of its source; the source is hidden with
    // 4, as a construction hides the object it replaces, and redo hides it so again.
    const UndoDescriptor d = {kUndoActionConstruct, -1, 0, nullptr};
    uint8_t* cursor = nullptr;
    // Three entries with 12 bytes of data: the source's reference and its hidden value take 4
    // bytes each, which leaves 4 for the crop. Adding an entry means raising both numbers.
    UndoRecord* record = UndoBeginRecord(&d, 3, 12, &cursor);
    if (!record) {
        // Without a record the crop could not be undone, so it is taken back and its two inputs
        // are selected again.
        BatchRollbackItem(0, nullptr, crop, 0);
        SelAddObject(source);
        SelAddObject(polygon);
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    // The record writer follows chainNext, so the link is cleared to make a chain of the crop
    // alone. The source gets the same treatment before its fade.
    crop->chainNext = nullptr;
    UndoWriteObjectChain(crop, kUndoCreated, &cursor, 1);
    UndoWriteEntryHeader(&cursor, kUndoHidden, 4);
    StoreU32(cursor, ObjRefOf(source));
    cursor += 4;
    UndoWriteEntryHeader(&cursor, kUndoHiddenValues, 4);
    StoreU32(cursor, 4);
    UndoCommit(record, 0);
    source->chainNext = nullptr;
    if (svc->ObjFadeAnimate(source, kFadeOutSlow, 0)) GObjSetHiddenIfChanged(source, 4, 0);
}

GObj* ObjFadeAnimate(GObj* chain, int mode, int fast) {
    return svc->ObjFadeAnimate(chain, mode, fast);
}

// Three steps change the speed by a factor of two, one step being the cube root of 2, about 1.26.
// Bit 1 of the argument chooses faster; bit 0 is passed on to the motion service.
void CmdMotionSpeed(int32_t argument) {
    const double step = std::cbrt(2.0);
    svc->MotionScaleSpeed((argument & 2) ? step : 1.0 / step, argument & 1);
    MenuMarkGroupDirty(kMenuGroupMotion);
}

// Adds every visible, defined object of the genus to the current selection. While text is being
// edited the command selects within the text instead.
void CmdSelectAll(int32_t genus) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    if (s->textEditor) {
        svc->MfsEditorSelectAll();
        return;
    }
    for (GObj* o = s->firstObject; o; o = o->listNext) {
        if (o->hidden || !o->defined || GObjIsSelected(o) || !classOf(o).drawSelected) continue;
        if (!GenusIsA(o->genus, genus)) continue;
        // An axis can pass the genus test for lines, yet it is left out when lines are asked for.
        if (genus == kGenusLine && o->objClass == kClassAxis) continue;
        SelAddObject(o);
    }
}

// Replaces each selected object by its usable parents or children, meaning those that are visible,
// defined and listed in the sketch. An object without any such relative stays selected itself, so
// the command does not empty a selection.
void CmdSelectParentsChildren(int32_t children) {
    std::vector<GObj*> sel = selectionList();
    std::vector<GObj*> next;
    for (GObj* o : sel) {
        const ArenaList list = children ? o->children : o->parents;
        bool any = false;
        for (int i = 0, n = ArenaCountOf(list); i < n; ++i) {
            GObj* r = GObjListAt(list, i);
            if (!r || r->hidden || !r->defined || !GObjIsListed(r)) continue;
            next.push_back(r);
            any = true;
        }
        if (!any) next.push_back(o);
    }
    SelClearSelection();
    for (GObj* o : next) SelAddObject(o);
}

void CmdToolbarToggle(int32_t show) {
    svc->UiShowToolbox(show);
    MenuMarkGroupDirty(kMenuGroupToolPalette);
}

void CmdTextPaletteToggle(int32_t show) {
    svc->UiShowTextPalette(show);
    MenuMarkGroupDirty(kMenuGroupTextPalette);
}

// The low six bits hold the variant and the next two the kind: 0x43 is variant 3 of kind 0x40. A
// kind that is neither dash nor width is treated as point size.
void CmdSetStyleVariant(int32_t argument) {
    const int variant = argument & 0x3F;
    const int kind = argument & 0xC0;
    const uint32_t bit = kind == kStyleKindLineDash    ? kObjPropDash
                         : kind == kStyleKindLineWidth ? kObjPropWidth
                                                       : kObjPropPointSize;
    // Position in the stored creation styles: 0 width, 1 dash, 2 point size.
    const int prefIndex = kind == kStyleKindLineDash ? 1 : kind == kStyleKindLineWidth ? 0 : 2;
    std::vector<GObj*> sel = selectionList();
    ObjChange* change = ObjChangeBegin(sel.data(), int(sel.size()));
    for (GObj* o : sel) {
        if (!(propertyMask(o) & bit)) continue;
        // Invalidated both before and after the change, since a new width or size can alter the
        // area the object covers and the old area needs repainting too.
        SketchInvalidateObject(o);
        int32_t& word = kind == kStyleKindLineDash    ? o->lineDash
                        : kind == kStyleKindLineWidth ? o->lineWidth
                                                      : o->pointSize;
        word = variant;
        if (classOf(o).classFlags & kObjClassRecomputeAll) GObjRecompute(o, nullptr, 0);
        SketchInvalidateObject(o);
    }
    commitChange(change);
    // The default for new objects follows the choice even when nothing was selected, unless the
    // caller asks to keep it.
    if (!(argument & kStyleKeepDefaults)) KernelPrefs.creationStyles[prefIndex] = variant;
    MenuMarkGroupDirty(kMenuGroupStyle);
}

// --- Arrange ---

namespace {

// Drawing layers whose order the user may change: only the filled areas.
constexpr bool kOrderableLayer[kGObjCategoryCount] = {false, true,  false, false, false, false,
                                                      false, false, false, false, false, false};

// A minimum or maximum has meaning only when its flag, anySel or anyOther, is set; otherwise it is
// just 0.
struct LayerKeys {
    int selMin, selMax, otherMin, otherMax;
    bool anySel, anyOther;
};

// The ring is circular, so the walk ends on returning to the head; an empty layer has a null head
// and leaves both flags false. Hidden and undefined objects are ignored, so they alone never make
// a move necessary.
LayerKeys layerKeys(int layer) {
    LayerKeys k = {0, 0, 0, 0, false, false};
    GObj* head = CurrentSketch->rings[layer];
    for (GObj* o = head; o;) {
        if (GObjIsShownAndDefined(o)) {
            if (GObjIsSelected(o)) {
                k.selMin = k.anySel ? std::min(k.selMin, o->layerKey) : o->layerKey;
                k.selMax = k.anySel ? std::max(k.selMax, o->layerKey) : o->layerKey;
                k.anySel = true;
            } else {
                k.otherMin = k.anyOther ? std::min(k.otherMin, o->layerKey) : o->layerKey;
                k.otherMax = k.anyOther ? std::max(k.otherMax, o->layerKey) : o->layerKey;
                k.anyOther = true;
            }
        }
        o = o->ringNext;
        if (o == head) break;
    }
    return k;
}

// Moving to the back is needed when some unselected object is not above every selected one. With
// selected keys 2 and 5, another at 3 needs a move (3 <= 5), but others at 7 and 8 do not. Equal
// keys count as needing a move.
bool layerNeedsMove(int layer, int toBack) {
    const LayerKeys k = layerKeys(layer);
    if (!k.anySel || !k.anyOther) return false;
    return toBack ? k.otherMin <= k.selMax : k.otherMax >= k.selMin;
}

}  // namespace

// Uses the same test as CmdArrangeOrder, so the answer agrees with what that command would do for
// the same selection.
int CmdArrangeWouldMove(int toBack) {
    if (!CurrentSketch) return 0;
    for (int layer = 0; layer < kGObjCategoryCount; ++layer)
        if (kOrderableLayer[layer] && layerNeedsMove(layer, toBack)) return 1;
    return 0;
}

void CmdArrangeOrder(int32_t toBack) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    bool moved = false;
    std::vector<GObj*> selected = selectionList();
    ObjChange* change = ObjChangeBegin(selected.data(), int(selected.size()));
    for (int layer = 0; layer < kGObjCategoryCount; ++layer) {
        if (!kOrderableLayer[layer] || !layerNeedsMove(layer, toBack)) continue;
        // The selected objects of the layer in ring order, then relinked one by one.
        std::vector<GObj*> sel;
        GObj* head = s->rings[layer];
        // These limits cover the whole ring, hidden objects included, so the new keys lie beyond
        // every key in use.
        int lo = head ? head->layerKey : 0, hi = lo;
        for (GObj* o = head; o;) {
            lo = std::min(lo, o->layerKey);
            hi = std::max(hi, o->layerKey);
            if (GObjIsSelected(o) && GObjIsShownAndDefined(o)) sel.push_back(o);
            o = o->ringNext;
            if (o == head) break;
        }
        // Going to the back, keys are handed out downwards, so the last object must get its key
        // first to keep the mutual order. With lo 1 and selected A below B, B gets 0 and A gets
        // -1; to the front with hi 8, A gets 9 and B 10.
        if (toBack) std::reverse(sel.begin(), sel.end());
        for (GObj* o : sel) {
            // The object leaves the ring before its key changes and is linked again afterwards, so
            // that linking sees the new key.
            GObjUnlinkFromClassList(o);
            o->layerKey = toBack ? --lo : ++hi;
            GObjLinkToClassList(o);
            SketchInvalidateObject(o);
        }
        moved = true;
    }
    commitChange(change);
    if (moved) MenuMarkGroupDirty(kMenuGroupSelection);
}
