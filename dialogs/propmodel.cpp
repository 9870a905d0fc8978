// The object properties model; see propmodel.h.
#include "dialogs/propmodel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/sampled.h"
#include "dialogs/propbutton.h"
#include "dialogs/propiter.h"
#include "docfile/docsvc.h"
#include "docfile/genusname.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "draw/viewpaint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/objquery.h"
#include "geometry/xform.h"
#include "kernel/alert.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/objchange.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tools/btnmotion.h"
#include "tools/button.h"
#include "tools/menudirty.h"
#include "tools/scriptview.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

PropertyRecord PropRecord = {};
PropModelState PropState = {};

namespace {

constexpr int kRowPolygon = 8;      // polygons: their vertex lists compare cyclically
constexpr int kRowIterTable = 106;  // the table of an iteration
constexpr int kRowPictureFunction = 101;
constexpr int kGenusTable = 68;
constexpr int kGenusDirectedMark = 75;  // marks whose direction the marks page sets
constexpr uint32_t kPropOpacityCapability = 0x40;
constexpr uint32_t kPropFrameCapability = 0x20;
constexpr int kTitleItem = 19;             // group 3: "Svojstva ^A"
constexpr int kToolStepDescription = 171;  // group 13: the description of a custom tool's step
constexpr int kLabelStateRebuild = 6;      // a button label that the sheet rebuilds

// The menu groups a selection change marks, as one mask (0x41A2).
constexpr uint32_t selectionGroupMask() {
    uint32_t mask = 0;
    for (MenuGroup g : kMenuGroupsOfSelection) mask |= 1u << g;
    return mask;
}
static_assert(selectionGroupMask() == 0x41A2);

// Which slots the table gives each object class (0 ... 19); the special rules add the rest.
constexpr int kClassCount = 20;
constexpr uint32_t bit(int slot) {
    return 1u << slot;
}
constexpr uint32_t kSlotsOfClass[kClassCount] = {
    bit(0),                     // 0 texts
    bit(0) | bit(1),            // 1 points
    bit(0) | bit(1),            // 2 straight objects
    bit(0) | bit(1),            // 3 circles
    bit(0) | bit(1),            // 4 polygons
    bit(0) | bit(1),            // 5 circle interiors
    bit(0) | bit(4),            // 6 sampled curves
    bit(0) | bit(1) | bit(5),   // 7 measurements
    bit(0),                     // 8 coordinate systems
    bit(0) | bit(1) | bit(15),  // 9 axes
    bit(0) | bit(1),            // 10 buttons
    bit(0) | bit(1),            // 11 calculations
    bit(0) | bit(1),            // 12 arcs
    bit(0) | bit(1),            // 13 sectors and arc segments
    bit(0) | bit(12),           // 14 iterations
    bit(0) | bit(12),           // 15 iterated images
    bit(0),                     // 16 pictures
    bit(0),                     // 17 tables
    bit(0) | bit(1) | bit(2),   // 18 angle marks
    bit(0) | bit(2),            // 19 segment marks
};
static_assert(std::size(kSlotsOfClass) == kClassCount);

// The control of each descriptor of each slot (0: none).
constexpr int kControlColumns = 14;
constexpr int kControlIds[kPropSlotCount][kControlColumns] = {
    {0, 0, 1066, 0, 1015, 1016, 1159, 1071},                                // object
    {1064, 1065, 1067, 1100, 0},                                            // label
    {1380, 1384, 1385, 1386, 1340},                                         // marks
    {1440, 1159},                                                           // opacity
    {1075, 1073, 1125, 1126, 1127, 0, 1159, 1437},                          // plotting
    {1078, 1266, 1252, 0, 1715},                                            // value
    {0, 0, 0, 0, 0, 1330, 1322, 1323, 1133, 1310, 1313, 1315, 1317, 1319},  // animation
    {1266, 1129, 1159},                                                     // hide/show
    {1130, 1266},                                                           // move
    {1145},                                                                 // no targets
    {1203, 1213, 1214, 1153},                                               // link
    {1305, 1160, 1159, 1161, 1266, 1252, 1253},                             // presentation
    {1281, 1266, 1294, 0},                                                  // iteration
    {1253, 1254, 1307, 1257, 1258, 1266},                                   // parameter
    {1159},                                                                 // table
    {1380},                                                                 // axis
    {1561, 1261},                                                           // function
};

// The marked-slot switches: the code of marked slot position + 2.
constexpr uint8_t kMarkedCode[22] = {
    0,                    // slot 2: the marked vector
    5, 5, 1, 5, 5, 5, 5,  // 3 ... 9; 5 the marked angle
    5, 5, 1, 1, 2, 2,     // 10 ... 15; 12, 13 angles; 14, 15 ratios
    5, 5, 2, 5, 5, 5,     // 16 ... 21; 18 a ratio
    3, 4,                 // 22 the marked length, 23 the marked y
};
static_assert(std::size(kMarkedCode) == 22);

FieldDescriptor*& slot0() {
    return PropRecord.slots[0];
}

GObj* objectOf(const FieldDescriptor* r) {
    return r ? static_cast<GObj*>(r[0].value.p) : nullptr;
}

void setEnabled(FieldDescriptor* f, bool on) {
    f->flags = on ? f->flags | kFieldEnabled : f->flags & ~kFieldEnabled;
}

uint32_t propertyMask(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return 0;
    ObjMaskFn mask = ObjClassTable[obj->objClass].propertyMask;
    return mask ? mask(obj) : 0;
}

// A sampled curve that traces a point (not a function plot) takes a label.
bool isPointLocus(GObj* obj) {
    return obj->objClass == kClassSampled && !SampledIsPlot(obj) &&
           SampledAsCurve(obj)->tracedClass == kClassPoint;
}

// The text a descriptor that edits a text holds, or null.
const char16_t* textOf(const FieldDescriptor* f) {
    if (!FieldDescriptor::PointerKind(f->kind)) return nullptr;
    return static_cast<const char16_t*>(f->value.p);
}

bool blank(const char16_t* text) {
    for (; text && *text; ++text)
        if (*text != u' ') return false;
    return true;
}

void rememberLabel(const char16_t* text) {
    size_t n = 0;
    if (text && !blank(text))
        for (; text[n] && n + 1 < std::size(PropState.labelText); ++n)
            PropState.labelText[n] = text[n];
    PropState.labelText[n] = 0;
}

void freeSlot(int s) {
    KernelFree(PropRecord.slots[s]);
    PropRecord.slots[s] = nullptr;
}

// Runs operation 1 or 2 on every slot filled in this build.
void finishSlots(GObj* obj, int operation) {
    for (int s = 0; s < kPropSlotCount; ++s) {
        if (!(PropState.filled & bit(s)) || !PropRecord.slots[s]) continue;
        PropSlotTable[s].exchange(operation, obj, PropRecord.slots[s]);
    }
    PropState.filled = 0;
}

// The shown state of slot 0 restored and its copies freed.
void freeObjectCopies(FieldDescriptor* r) {
    ArenaList parents = ArenaList(r[4].value.i), children = ArenaList(r[5].value.i);
    ArenaFree(&parents);
    ArenaFree(&children);
    r[4].value.i = r[5].value.i = 0;
    RtFree(r[7].value.p);
    r[7].value.p = nullptr;
}

void leaveSelectionWhenHidden(GObj* obj) {
    if (obj->hidden && GObjIsSelected(obj)) SelRemoveBySearch(obj);
}

}  // namespace

// --- The tables ---

#define DV_SLOT(name, n, topic)                                                                 \
    {                                                                                           \
        .count = n, .exchange = PropSlot##name##Exchange, .defaults = PropSlot##name##Defaults, \
        .helpTopic = topic                                                                      \
    }
const std::array<PropSlotDesc, kPropSlotCount> PropSlotTable = {{
    DV_SLOT(Object, kPropObjectSlotSize, kPropObjectHelp),
    DV_SLOT(Label, 5, 8),
    DV_SLOT(Marker, 5, 22),
    DV_SLOT(Layer, 2, 20),
    DV_SLOT(Locus, 8, 9),
    DV_SLOT(Measure, 5, 10),
    DV_SLOT(Animation, 14, 11),
    DV_SLOT(HideShow, 3, 12),
    DV_SLOT(Move, 2, 13),
    DV_SLOT(Button, 1, 14),
    DV_SLOT(Link, 4, 15),
    DV_SLOT(Present, 7, 16),
    DV_SLOT(Iteration, 4, 17),
    DV_SLOT(Parameter, 6, 18),
    DV_SLOT(Table, 1, 19),
    DV_SLOT(Axis, 1, 21),
    DV_SLOT(Function, 2, 23),
}};
#undef DV_SLOT

const std::array<PropPageRow, kPropSlotCount - 1> PropPageOrder = {{
    {.slot = 1, .templateId = 169, .extentControl = 1100, .helpTopic = 8},
    {.slot = 2, .templateId = kPropTemplateByRecord, .extentControl = 0, .helpTopic = 22},
    {.slot = 3, .templateId = 285, .extentControl = 1718, .helpTopic = 20},
    {.slot = 4, .templateId = kPropTemplateByRecord, .extentControl = 0, .helpTopic = 9},
    {.slot = 5, .templateId = 170, .extentControl = 1290, .helpTopic = 10},
    {.slot = 6, .templateId = 183, .extentControl = 0, .helpTopic = 11},
    {.slot = 7, .templateId = 182, .extentControl = 1721, .helpTopic = 12},
    {.slot = 8, .templateId = 184, .extentControl = 1720, .helpTopic = 13},
    {.slot = 11, .templateId = 252, .extentControl = 1335, .helpTopic = 16},
    {.slot = 9, .templateId = 186, .extentControl = 65535, .helpTopic = 14},
    {.slot = 10, .templateId = 187, .extentControl = 1722, .helpTopic = 15},
    {.slot = 12, .templateId = 240, .extentControl = 1296, .helpTopic = 17},
    {.slot = 13, .templateId = 245, .extentControl = 1723, .helpTopic = 18},
    {.slot = 14, .templateId = 261, .extentControl = 1159, .helpTopic = 19},
    {.slot = 15, .templateId = 282, .extentControl = 1724, .helpTopic = 21},
    {.slot = 16, .templateId = 304, .extentControl = 1719, .helpTopic = 23},
}};

int PropControlId(int slot, int index) {
    if (slot < 0 || slot >= kPropSlotCount || index < 0) return 0;
    if (slot == 0 && index >= 7) return index == 7 ? kControlIds[0][7] : 0;
    if (index >= kControlColumns) return 0;
    return kControlIds[slot][index];
}

int PropPageTemplate(int slot, const FieldDescriptor* r, int* extentControl) {
    int templ = 0, extent = 0;
    if (slot == 0) {
        templ = kPropObjectTemplate;
        extent = kPropObjectExtent;
    } else if (slot == 2) {
        const bool shown = r && (r[0].flags & kFieldShown);
        templ = shown ? 293 : 302;
        extent = shown ? 1728 : 1729;
    } else if (slot == 4) {
        if (r && !(r[3].flags & kFieldEnabled)) {
            templ = 168;
            extent = 1144;
        } else {
            templ = r && (r[5].flags & kFieldEnabled) ? 181 : 283;
            extent = 1284;
        }
    } else if (slot == 6) {
        templ = 183;
        extent = PropAnimationExtent(r ? uint32_t(r[kAnimOptions].value.i) : 0);
    } else {
        for (const PropPageRow& row : PropPageOrder) {
            if (row.slot == slot) {
                templ = row.templateId;
                extent = row.extentControl;
            }
        }
    }
    if (extentControl) *extentControl = extent;
    return templ;
}

int PropPageGrowth(int extentEdge, int tabEdge) {
    return std::max(0, extentEdge - tabEdge + 14);
}

// --- Which slots apply ---

bool PropToolStepSketch() {
    return CurrentSketch && CurrentSketch->toolEntryCount > 0;
}

bool PropIsToolStep(GObj* obj) {
    return obj && CurrentSketch && obj->toolIndex != -1 &&
           obj->toolIndex < CurrentSketch->toolEntryCount;
}

int PropPageForKind(GObj* button) {
    int type = -1, options = 0;
    BtnDescrKind(button, &type, &options);
    switch (type) {
        case 0:
        case 1:
            return 7;
        case 2:
            return 6;
        case 3:
            return 8;
        case 4:
            return 9;
        case 5:
        case 6:
            return 10;
        case 7:
            return 11;
        default:
            return 1;
    }
}

bool PropSlotApplies(int slot, GObj* obj) {
    if (!obj || slot < 0 || slot >= kPropSlotCount) return false;
    if (PropIsToolStep(obj)) return slot <= 1;
    if (obj->objClass >= 0 && obj->objClass < kClassCount &&
        (kSlotsOfClass[obj->objClass] & bit(slot)))
        return true;
    switch (slot) {
        case 1:
            return isPointLocus(obj) ||
                   (obj->objClass == kClassButton && PropPageForKind(obj) == 1);
        case 3:
            return (propertyMask(obj) & (kPropOpacityCapability | kPropFrameCapability)) != 0;
        case 5:
            return obj->objClass == kClassCalc && CalcObjForm(obj) == kCalcFormCalculation;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            return obj->objClass == kClassButton && PropPageForKind(obj) == slot;
        case 12:
            return obj->constraint == kRowIterTable;
        case 13:
            return CalcIsParameter(obj) != 0;
        case 14:
            return GenusIsA(obj->genus, kGenusTable) != 0;
        case 16:
            return obj->constraint == kRowPictureFunction;
        default:
            return false;
    }
}

// --- Build, apply, free ---

void PropSlotsFree() {
    for (int s = 0; s < kPropSlotCount; ++s) freeSlot(s);
    PropState.filled = 0;
}

bool PropSlotsBuild(GObj* obj, int pageToOpen) {
    PropState.filled = 0;
    for (int s = 0; s < kPropSlotCount; ++s) {
        if (!PropSlotApplies(s, obj)) {
            freeSlot(s);
            continue;
        }
        const PropSlotDesc& row = PropSlotTable[s];
        if (!PropRecord.slots[s]) {
            const size_t bytes = row.count * sizeof(FieldDescriptor);
            auto* r = static_cast<FieldDescriptor*>(KernelAlloc(bytes, 0));
            if (!r) {
                // What the fills of this build prepared is undone; nothing else was touched.
                finishSlots(obj, kPropCancel);
                PropSlotsFree();
                return false;
            }
            std::fill_n(reinterpret_cast<char*>(r), bytes, 0);
            row.defaults(r);
            PropRecord.slots[s] = r;
        }
        if (row.exchange(kPropFill, obj, PropRecord.slots[s]) == 0) PropState.filled |= bit(s);
    }
    PropRecord.pageToOpen = pageToOpen;
    rememberLabel(PropRecord.slots[1] ? textOf(&PropRecord.slots[1][0]) : nullptr);
    PropState.objRef = ObjRefOf(obj);
    SelClearSelection();
    SelAddObject(obj);
    ViewPaintRefresh(1);
    return true;
}

void PropSlotsApply(bool confirmed) {
    GObj* obj = objectOf(slot0());
    // The object may have gone while the sheet was open (an undo from the menu): only the
    // slots' own blocks are released then.
    if (!obj || !ObjRefIsLive(PropState.objRef)) {
        if (slot0()) freeObjectCopies(slot0());
        // The texts the fills copied for their edits go with them.
        for (int s = 1; s < kPropSlotCount; ++s) {
            FieldDescriptor* r = PropRecord.slots[s];
            if (!(PropState.filled & bit(s)) || !r) continue;
            for (uint32_t i = 0; i < PropSlotTable[s].count; ++i) {
                if (r[i].kind != kFieldOwnedText) continue;
                KernelFree(r[i].value.p);
                r[i].value.p = nullptr;
            }
        }
        // So does the animation page's working copy of the motion list.
        if (FieldDescriptor* r = PropRecord.slots[6]; r && (PropState.filled & bit(6)))
            PropAnimationFreeCopy(r);
        PropState.filled = 0;
        return;
    }
    if (confirmed) SketchInvalidateObject(obj);
    finishSlots(obj, confirmed ? kPropApply : kPropCancel);
    if (!confirmed) return;
    SketchInvalidateObject(obj);
    if (obj->objClass == kClassButton && obj->label.level == kLabelStateRebuild) {
        int type = 0, options = 0;
        BtnDescrKind(obj, &type, &options);
        if (type >= 5 && type <= 7) {
            obj->label.level = 0;
            LabelGetNameAndText(nullptr, obj, 0, 0, 0, 0);
        }
    }
}

// --- The sheet's run ---

namespace {

constexpr int kSaveTypeCurrent = 2;  // the document format of this version

// The page in document form with its window rectangle and selection left out (neither is a
// change of the document): what tells whether the sheet's OK changed anything. Empty when it
// cannot be written.
std::vector<uint8_t> pageBytes(SketchRecord* s) {
    std::vector<uint8_t> out;
    StreamHandle handle = 0;
    if (!s || StreamOpenMemory(0, 1, &handle) != 0) return out;
    const Rect16 window = s->window;
    GObj* const selection = s->selection;
    s->window = {};
    s->selection = nullptr;
    const int rc = SketchFileWrite(handle, s, 1, 0, kSaveTypeCurrent, nullptr);
    s->window = window;
    s->selection = selection;
    uint32_t length = 0;
    void* block = StreamCloseMemory(handle, &length);
    if (block && rc == 0)
        out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
    KernelFree(block);
    return out;
}

// The records committed after the one of serial mark (0: none), newest first: their number and
// the oldest of them.
int recordsSince(uint32_t mark, UndoRecord** first) {
    *first = nullptr;
    int added = 0;
    SketchRecord* s = CurrentSketch;
    for (UndoRecord* r = s ? s->undoTop : nullptr; r && UndoRecordSerial(r) != mark;
         r = UndoRecordPrevious(r)) {
        *first = r;
        ++added;
    }
    // The mark itself went (an undo while the sheet was open): nothing is counted.
    if (mark && !UndoRecordOfSerial(s, mark)) added = 0;
    return added;
}

// Names the sheet made for the pages of an object it moved on from with nothing changed there,
// as {opened, built} of that object's step, oldest first: they hold while the sheet shows the
// objects it moved to (a point named A on its segment's page reads A on its own page too), and go
// when the sheet closes, where nothing has changed them since.
std::vector<std::pair<ObjChange*, ObjChange*>> heldNames;

// After the sheet's OK, or when it moves on to another object (hold). opened holds the object's
// look and the page settings before the sheet was built, built the same once its pages were filled
// (which may name a hidden label for them to show, which is no change of the user's). When the
// user changed nothing, the naming is taken back (with hold: held until the sheet closes) and
// nothing is recorded or marked. Otherwise the state before the sheet becomes a step, joined with
// the steps the pages recorded themselves (after mark) into one. A new object's changes are its
// creation's: no step of their own. Changes of pages that are no steps mark the page when its
// bytes differ from `before` (taken when the pages were filled).
void recordSheetStep(ObjRef ref, ObjChange* opened, ObjChange* built, uint32_t mark,
                     const std::vector<uint8_t>& before, bool hold) {
    const bool lookChanged = ObjChangeDiffers(built) != 0;
    UndoRecord* first = nullptr;
    const int added = recordsSince(mark, &first);
    GObj* obj = ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
    const std::vector<uint8_t> after = pageBytes(CurrentSketch);
    const bool same = !before.empty() && after == before;
    if (obj && PropState.newObject != obj && same && !lookChanged && added == 0) {
        if (hold) {
            heldNames.emplace_back(opened, built);
            return;
        }
        // Nothing changed: the names made for the pages go too.
        ObjChangeAbandon(built);
        ObjChangeRevert(opened);
        return;
    }
    ObjChangeAbandon(built);
    if (!obj || PropState.newObject == obj) {
        ObjChangeAbandon(opened);
        if (!same && added == 0) {
            if (CurrentDoc) DocSetModified(CurrentDoc, 1);
            MenuMarkGroupDirty(kMenuGroupModified);
        }
        return;
    }
    // The pages' own steps and the look: one step, named after the sheet's object (the look may
    // hold the parents the pages named on the way). The look holds the state from before the sheet
    // (before the pages named anything on the way), so it is the first step: undone last.
    ObjChangeNameAfter(opened, obj->genus);
    const int look = ObjChangeCommit(opened);
    if (look == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
    const int steps = recordsSince(mark, &first);
    if (steps > 1) {
        const UndoDescriptor d = {kUndoActionChange, UndoGenusNameIndex(obj->genus, 1), 0, nullptr};
        const int rc = look == 1 ? UndoJoinRecordsTopFirst(first, &d) : UndoJoinRecords(first, &d);
        if (rc == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
    }
    // A change no step holds (a page whose values are no step yet) still marks the page.
    if (steps == 0 && !same) {
        if (CurrentDoc) DocSetModified(CurrentDoc, 1);
        MenuMarkGroupDirty(kMenuGroupModified);
    }
}

// The step of the object the sheet shows: what it was before its pages were built, and what they
// were once filled. A pick that moves the sheet to another object finishes the step of the first.
struct SheetStep {
    ObjRef ref = 0;
    ObjChange* opened = nullptr;
    ObjChange* built = nullptr;
    uint32_t mark = 0;  // serial of undoTop when the pages were filled; 0 none
    std::vector<uint8_t> before;
};
SheetStep sheetStep;

// The object and its ancestors, whose labels a derived label names on demand: a label derived
// from a parent's may name that parent's parents in turn (an axis names its unit points).
std::vector<GObj*> lookedAt(GObj* obj) {
    std::vector<GObj*> looked = {obj};
    std::unordered_set<GObj*> seen = {obj};
    for (size_t k = 0; k < looked.size(); ++k) {
        GObj* o = looked[k];
        for (int i = 0, n = ArenaCountOf(o->parents); i < n; ++i) {
            GObj* parent = GObjListAt(o->parents, i);
            if (parent && seen.insert(parent).second) looked.push_back(parent);
        }
    }
    return looked;
}

void stepOpen(GObj* obj) {
    const std::vector<GObj*> looked = lookedAt(obj);
    sheetStep.ref = ObjRefOf(obj);
    sheetStep.opened = ObjChangeBegin(looked.data(), int(looked.size()));
}

void stepBuilt() {
    GObj* obj = ObjRefIsLive(sheetStep.ref) ? ObjRefDeref(sheetStep.ref) : nullptr;
    SketchRecord* page = CurrentSketch;
    sheetStep.mark = UndoTopSerial(page);
    sheetStep.before = pageBytes(page);
    if (obj) {
        const std::vector<GObj*> looked = lookedAt(obj);
        sheetStep.built = ObjChangeBegin(looked.data(), int(looked.size()));
    }
}

// Confirmed: the step is recorded. Cancelled: the pages' cancel took back what the user changed
// on them, and the names the sheet made for its pages (between opened and built) go too where
// nothing has changed them since; what other roads named before the sheet opened stays.
void stepFinish(bool confirmed, bool hold = false) {
    SheetStep step = std::move(sheetStep);
    sheetStep = {};
    if (confirmed && step.built) {
        recordSheetStep(step.ref, step.opened, step.built, step.mark, step.before, hold);
        return;
    }
    ObjChangeRevertMade(step.opened, step.built);
}

// The sheet closed: the names held for it go, newest first, where nothing changed them since.
void releaseHeldNames() {
    std::vector<std::pair<ObjChange*, ObjChange*>> held = std::move(heldNames);
    heldNames.clear();
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        ObjChangeRevertMade(it->first, it->second);
}

}  // namespace

void PropModelReset() {
    for (auto& [opened, built] : heldNames) {
        ObjChangeAbandon(opened);
        ObjChangeAbandon(built);
    }
    heldNames.clear();
    PropSlotsFree();
    PropRecord.pageToOpen = 0;
    PropState = {};
}

int PropDialogRun(int newFlag, GObj* obj, int pageToOpen, int* notConfirmed) {
    if (!obj) return 0;
    if (!PropSlotApplies(pageToOpen, obj)) pageToOpen = 0;
    PropState.newObject = newFlag ? obj : nullptr;
    PropState.notConfirmed = 0;
    int result = 0;
    stepOpen(obj);
    if (PropSlotsBuild(obj, pageToOpen)) {
        const bool picking = !PropToolStepSketch();
        if (picking) {
            HoverBeginTracking(PropPickAccept, PropPickTarget, PropPickPrompt, nullptr,
                               &PropRecord);
        }
        PropState.notConfirmed = 1;
        // What the sheet may change, taken once its pages are filled (a label named for them
        // is no change of the user's).
        stepBuilt();
        result =
            UiRunDialog(picking ? 1 : 0, PropSheetLiveUpdate, kPropSheetKind, &PropRecord, 0) == 1
                ? 1
                : 0;
        if (result) PropState.notConfirmed = 0;
        if (picking) HoverCancelTracking();
        for (MenuGroup g : kMenuGroupsOfSelection) MenuMarkGroupDirty(g);
        PropState.lastPage = PropRecord.pageToOpen;
        PropSlotsApply(result != 0);
        PropSlotsFree();
        stepFinish(result != 0);
        // An object of a custom tool's steps: the script view shows the tool changed.
        if (!picking) ScriptViewOnObjectChanged(obj, PropState.notConfirmed ? 0 : 1);
    }
    stepFinish(false);
    releaseHeldNames();
    PropState.newObject = nullptr;
    if (notConfirmed) *notConfirmed = PropState.notConfirmed;
    return result;
}

void PropCommand() {
    GObj* obj = CurrentSketch ? CurrentSketch->selection : nullptr;
    if (obj) PropDialogRun(0, obj, PropState.lastPage, nullptr);
}

int PropPickAccept(GObj*, int, void*) {
    return 1;
}

void PropPickTarget(GObj* obj, GObj*, int, void* user, int32_t* out) {
    auto* record = static_cast<PropertyRecord*>(user);
    if (!record || !record->slots[0]) return;
    record->slots[0][1].value.p = obj;
    if (out) *out = 1;
}

int PropPickPrompt(GObj*, GObj* next, int, void*) {
    if (next) {
        StatusSetToolPrompt(kPropPickPrompt);
    } else {
        StatusTextClear();
    }
    return 0;
}

int PropRetarget(void* record) {
    auto* r = static_cast<PropertyRecord*>(record);
    GObj* target = r && r->slots[0] ? static_cast<GObj*>(r->slots[0][1].value.p) : nullptr;
    if (!target) return 0;
    SelClearSelection();
    PropState.notConfirmed = 0;
    PropSlotsApply(true);
    // What the pages did to the object left is its own step; the names made for them hold while
    // the sheet shows the objects it moves to.
    stepFinish(true, true);
    int page = 0;
    if (PropState.shiftHeld && PropState.shiftHeld() &&
        PropSlotApplies(PropState.lastValidated, target))
        page = PropState.lastValidated;
    // A failed build leaves no slots: the sheet has nothing left to show and closes.
    stepOpen(target);
    if (!PropSlotsBuild(target, page)) return 0;
    stepBuilt();
    return 1;
}

int PropSheetLiveUpdate(void* record) {
    auto* r = static_cast<PropertyRecord*>(record);
    GObj* obj = r ? objectOf(r->slots[0]) : nullptr;
    if (!obj) return 0;
    int result = 0;
    if (r->slots[1] && r->slots[5]) {
        const char16_t* typed = textOf(&r->slots[1][0]);
        const bool empty = blank(typed);
        const std::u16string text = empty ? std::u16string() : std::u16string(typed);
        if (text != PropState.labelText) {
            const bool wasEmpty = PropState.labelText[0] == 0;
            FieldDescriptor& choice = r->slots[5][1];
            const CalcValuePart* value = CalcValueOf(obj);
            const int mode = value ? value->captionMode : -1;
            if (!empty && (choice.value.i == mode || (wasEmpty && choice.value.i == 1))) {
                choice.value.i = 3;
            } else if (empty && choice.value.i == 3) {
                choice.value.i = 1;
            }
            rememberLabel(typed);
        }
    }
    if (r->slots[12] && PropIterationLiveApply(obj, r->slots[12])) result = 1;
    if (r->slots[6] && BtnMotionUpdateEntry(r->slots[6])) result = 1;
    if (r->slots[2] && GenusIsA(obj->genus, kGenusDirectedMark)) {
        FieldDescriptor* marks = r->slots[2];
        const int flags = marks[3].value.i ? 3 : 2;
        if (marks[4].flags != flags) {
            marks[4].flags = flags;
            result = 1;
        }
    }
    if (FieldDescriptor* fn = r->slots[16]; fn && (fn[0].flags & (kFieldEnabled | kFieldShown))) {
        if (SampledFnSetSmoothing(std::clamp(fn[0].value.i, 0, 7), obj) && !PropIsToolStep(obj))
            GObjUpdateFrom(obj);
    }
    if (FieldDescriptor* layer = r->slots[3]) {
        const uint32_t mask = propertyMask(obj);
        if (mask & kPropFrameCapability) {
            obj->styleFlags = layer[1].value.i == 1 ? obj->styleFlags | 1u : obj->styleFlags & ~1u;
            SketchInvalidateObject(obj);
        }
        if (mask & kPropOpacityCapability) {
            const bool real = layer[0].kind == kFieldReal;
            const double wanted = real ? layer[0].value.d : layer[0].value.i;
            ObjClassSetOpacity(obj, float(wanted / 100.0));
            const double stored = std::round(double(obj->opacity) * 100.0);
            if (stored != wanted) result = 1;
            if (real) {
                layer[0].value.d = stored;
            } else {
                layer[0].value.i = int32_t(stored);
            }
        }
    }
    return result;
}

void PropSetMarkedFlagBody(XformDialogRecord* record, int position, int flag) {
    if (!record || position < 0 || position >= int(std::size(kMarkedCode))) return;
    const int32_t on = flag ? 1 : 0;
    switch (kMarkedCode[position]) {
        case 0:
            record->translateKind = on ? 2 : 0;
            record->markedPoints = on ? 2 : 1;
            break;
        case 1:
            record->angleMarked = on;
            record->rotationMarked = on;
            break;
        case 2:
            record->ratioMarked = on;
            break;
        case 3:
            record->lengthMarked = on;
            break;
        case 4:
            record->yMarked = on;
            break;
        default:
            break;
    }
}

// --- Slot 0 ---

void PropSlotObjectDefaults(FieldDescriptor* r) {
    static constexpr FieldDescriptor kDefaults[kPropObjectSlotSize] = {
        {11, 0, {}, 0, 0},
        {11, 0, {}, 0, 0},
        {kFieldCheck, kFieldEnabled | kFieldShown, {}, 1, 0},
        {kFieldCheck, 0, {}, 1, 0},
        {kFieldList, kFieldEnabled | kFieldShown, {}, 0, 0},
        {kFieldList, kFieldEnabled | kFieldShown, {}, 0, 0},
        {kFieldCheck, kFieldEnabled | kFieldShown, {.i = 1}, 1, 0},
        {kFieldText, kFieldEnabled | kFieldShown, {}, 0, 0},
    };
    std::copy(std::begin(kDefaults), std::end(kDefaults), r);
}

int PropSlotObjectExchange(int operation, GObj* obj, FieldDescriptor* r) {
    const bool toolSketch = PropToolStepSketch();
    switch (operation) {
        case kPropFill: {
            r[0].value.p = obj;
            r[1].value.p = nullptr;
            r[3].value.i = obj->hidden;
            r[2].value.i = obj->hidden ? 1 : 0;
            // A hidden object shows while its sheet is open.
            if (!toolSketch && obj->hidden) GObjSetHidden(obj, 0, 0);
            setEnabled(&r[2], obj != PropState.newObject);
            const ArenaList parents = ArenaCopyUnique(obj->parents, obj->constraint == kRowPolygon);
            const ArenaList children = ArenaCopyUnique(obj->children, 0);
            r[4].value.i = int32_t(parents);
            r[5].value.i = int32_t(children);
            setEnabled(&r[4], parents != 0);
            setEnabled(&r[5], children != 0);
            r[6].value.i = obj->selectable;
            setEnabled(&r[6], true);
            const bool step = PropIsToolStep(obj);
            r[7].value.p =
                step ? GObjDescribeText(kStrGroupScriptTexts, kToolStepDescription, obj)
                     : GObjDescribeText(kStrGroupDescriptionSentences, GObjDescrIndex(obj, 1), obj);
            if (step) {
                setEnabled(&r[2], false);
                setEnabled(&r[6], false);
            }
            if (obj->objClass == kClassIterRule) setEnabled(&r[2], false);
            return 0;
        }
        case kPropApply: {
            const int opened = r[3].value.i;
            // An object that was hidden and stays hidden keeps the hidden value it had.
            const int wanted = r[2].value.i ? (opened ? opened : 1) : 0;
            if (toolSketch) {
                obj->hidden = wanted;
            } else {
                if (opened) GObjSetHidden(obj, opened, 0);
                if (wanted != obj->hidden) GObjSetHidden(obj, wanted, obj != PropState.newObject);
            }
            obj->selectable = r[6].value.i;
            freeObjectCopies(r);
            if (toolSketch) {
                ScriptViewOnObjectChanged(obj, 0);
            } else {
                leaveSelectionWhenHidden(obj);
            }
            return 0;
        }
        case kPropCancel:
            freeObjectCopies(r);
            if (r[3].value.i && !toolSketch) GObjSetHidden(obj, r[3].value.i, 0);
            leaveSelectionWhenHidden(obj);
            return 0;
        default:
            return 0;
    }
}

// --- Texts ---

std::u16string PropSheetTitle(GObj* obj) {
    char16_t templ[64];
    StrGroupLoadW(kStrGroupKernelTexts, kTitleItem, templ, int(std::size(templ)));
    char16_t out[512];
    const ObjRef ref = ObjRefOf(obj);
    PlaceholderArg arg = PlaceholderArg::ObjectName(ref, 0);
    TextExpandPlaceholders(out, &arg, templ, 1, int(std::size(out)));
    std::u16string title(out);
    if (title.size() <= size_t(kPropTitleLimit)) return title;
    arg = PlaceholderArg::ObjectLabel(ref, 0);
    TextExpandPlaceholders(out, &arg, templ, 1, int(std::size(out)));
    title = out;
    if (title.size() <= size_t(kPropTitleLimit)) return title;
    int length = 0;
    const char16_t* label = LabelGetText(obj, 0, &length);
    return label ? std::u16string(label, size_t(std::max(length, 0))) : std::u16string();
}

int PropMenuItemText(GObj* obj, char16_t* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    // The capitalised nominative: a menu item names the object on its own.
    return LabelGetNameAndText(out, obj, kGenusNominative, 0, std::min(capacity, 41), 1);
}
