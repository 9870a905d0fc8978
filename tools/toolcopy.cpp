// Copying objects of tool documents and applying tools; see toolcopy.h.
#include "tools/toolcopy.h"

#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calctoken.h"
#include "calc/derive.h"
#include "docfile/pickle.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "draw/picture.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/segmark.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/objchange.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "kernel/wstr.h"
#include "text/caption.h"
#include "text/label.h"
#include "tools/button.h"
#include "tools/missinggivens.h"
#include "tools/toolmatch.h"
#include "tools/tooluse.h"

namespace {

// Copies sketch objects into the current sketch and applies tool documents to its selection. A
// copy map ties a source object, by its toolIndex, to the slot holding its counterpart, so parents
// must have filled slots before their children are copied. A copy is read with the source sketch
// current, then created and filled in the destination. Applying a tool repeats this for each match
// of the selection, then records everything as one undo step or takes everything back. Label
// changes made on the way are recorded separately, and end up joined to that undo step or reverted
// with it.
constexpr int kRowSegmentMark = 120;
constexpr int kGenusAnalytic = 21;
// Classes with a textGroup of 6 or more are not looked up in TextGroupTable after a copy.
constexpr int kTextGroupsWithRelayout = 6;

// The current sketch made current for a scope, the previous one current again after it.
struct CurrentScope {
    SketchRecord* previous = nullptr;
    explicit CurrentScope(SketchRecord* s) { SketchSetCurrent(s, &previous); }
    // Restoring in the destructor covers the early returns inside a scope as well.
    ~CurrentScope() { SketchSetCurrent(previous, nullptr); }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
};

// A memory image of an object's class data (stored record or pickled state).
struct ClassImage {
    std::vector<uint8_t> bytes;
    DocFormatDescriptor desc = {};
    // Stays false when the class lacks the method or nothing was saved; loadImage then reports
    // success without touching the object.
    bool present = false;
};

// Object to memory image through method; 0 or a pickle code (13 and 20 or more fail).
int saveImage(GObj* obj, ObjPickleFn method, ClassImage* image) {
    PickleContext ctx = {};
    ctx.source.kind = kPickleSideObject;
    ctx.source.size = -1;
    ctx.source.obj = obj;
    ctx.destination.kind = kPickleSideMemory;
    ctx.destination.size = -1;
    DocFormatDescriptorFill(&ctx.destination.desc, 2, 2);
    ctx.destination.desc.encoding = 8;
    // The method runs twice over one context: the first pass leaves the size in the destination,
    // the second writes through the cursor into a buffer of that size.
    ctx.pass = kPicklePassMeasure;
    int rc = method(&ctx);
    if (rc >= kPickleAbort || rc == kPickleCannotStore) return rc;
    // size was set to -1 above, so a negative value here means the method reported none.
    if (ctx.destination.size < 0) return kPickleBadRecord;
    // The extra byte keeps the buffer from being empty for a record of size 0; it is cut off after
    // the transfer.
    image->bytes.assign(size_t(ctx.destination.size) + 1, 0);
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = image->bytes.data();
    rc = method(&ctx);
    if (rc >= kPickleAbort || rc == kPickleCannotStore) return rc;
    image->bytes.resize(size_t(ctx.destination.size));
    image->desc = ctx.destination.desc;
    image->present = true;
    return 0;
}

// Memory image to the object through method.
int loadImage(GObj* obj, ObjPickleFn method, ClassImage* image) {
    if (!image->present) return 0;
    PickleContext ctx = {};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideMemory;
    ctx.source.size = int32_t(image->bytes.size());
    ctx.source.cursor = image->bytes.data();
    // The reader gets the descriptor the writer ended with, so both passes agree on the format of
    // the bytes.
    ctx.source.desc = image->desc;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.size = -1;
    ctx.destination.obj = obj;
    const int rc = method(&ctx);
    return rc >= kPickleAbort || rc == kPickleCannotStore ? rc : 0;
}

// What is read of the source object with the source sketch current.
struct SourceRead {
    std::vector<GObj*> parents;
    std::vector<uint32_t> values;
    ClassImage record;
    ClassImage state;
    char16_t label[kLabelTextMax + 1] = {};
    int labelLength = 0;
};

int readSource(GObj* source, int constraint, bool full, SourceRead* r) {
    // An independent copy skips the parents but still takes the values below.
    if (constraint != kRowFree)
        for (int i = 0; i < ArenaCountOf(source->parents); ++i)
            r->parents.push_back(GObjListAt(source->parents, i));
    int count = 0;
    if (const uint32_t* items = ArenaCountAndPointer(source->values, &count))
        r->values.assign(items, items + count);
    const ObjClassRow& cls = GObjClassRows[source->objClass];
    if (cls.storedRecord)
        if (int rc = saveImage(source, cls.storedRecord, &r->record)) return rc;
    if (full && cls.pickleState && source->defined)
        if (int rc = saveImage(source, cls.pickleState, &r->state)) return rc;
    int length = 0;
    const char16_t* text = LabelRecordText(&source->label, &length);
    // The label array has one unit more than this limit and starts zeroed, so a cut text is still
    // terminated.
    if (length > kLabelTextMax) length = kLabelTextMax;
    if (text && length > 0) std::memcpy(r->label, text, size_t(length) * sizeof(char16_t));
    r->labelLength = length;
    return 0;
}

// An empty slot, a dead handle and an index out of range all give null, which callers treat as
// nothing copied there.
GObj* slotObjectOf(ToolCopyMap* map, int index) {
    if (index < 0 || index >= map->slotCount || index >= map->slotCapacity) return nullptr;
    const ObjRef ref = map->slots[index].object;
    return ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
}

bool isMeasurement(int genus) {
    // Keeps negative and union genus codes away from GenusIsA.
    return genus >= 0 && genus < kGenusFirstUnion && GenusIsA(genus, kGenusMeasurement);
}

// Whether LabelShowMeasuredParents names the parents of obj.
bool namesMeasuredParents(GObj* obj, const DocSettingsBlock* settings) {
    if (!obj || !settings || !settings->labelMeasured || obj->hidden != 0) return false;
    if (obj->genus < 0 || obj->genus >= kGenusFirstUnion) return false;
    // An analytic measurement, or a measurement whose text is still its own caption, names
    // its parents.
    if (GenusIsA(obj->genus, kGenusAnalytic)) return true;
    if (!GenusIsA(obj->genus, kGenusMeasurement)) return false;
    // This test has to come before the cast below, which reads the object as a TextObject.
    if (obj->objClass != kClassMeasure && obj->objClass != kClassCalc) return false;
    return reinterpret_cast<TextObject*>(obj)->ownText == 0;
}

}  // namespace

void LabelShowMeasuredParents(GObj* obj, const DocSettingsBlock* settings) {
    if (namesMeasuredParents(obj, settings)) LabelShowParents(obj);
}

int LabelMeasuredParentsMayShow(int construction, const DocSettingsBlock* settings) {
    if (!settings || !settings->labelMeasured || !GObjValidRow(construction)) return 0;
    const int genus = ConstraintTable[construction].genus;
    // A derived genus code is settled only when the object is made: it may be a measurement.
    if (genus < 0 || genus >= kGenusFirstUnion) return 1;
    return GenusIsA(genus, kGenusAnalytic) || GenusIsA(genus, kGenusMeasurement) ? 1 : 0;
}

std::vector<GObj*> LabelMeasuredParentsReach(const std::vector<GObj*>& parents) {
    std::vector<GObj*> reach;
    // Keeps an object shared by several parents from being listed twice, and ends the walk should
    // a chain lead back to itself.
    std::unordered_set<GObj*> seen;
    for (GObj* p : parents)
        if (p && seen.insert(p).second) reach.push_back(p);
    // reach is both the result and the queue, so its size is read again on each turn. The objects
    // come out level by level, the given parents first.
    for (size_t k = 0; k < reach.size(); ++k) {
        GObj* o = reach[k];
        // Only a name built from the parents' names reaches them.
        const bool byParents =
            (GObjValidRow(o->constraint) &&
             (ConstraintTable[o->constraint].flags & kConstraintNamedByParents)) ||
            o->objClass == kClassPolygon;
        // Such an object stays in the result, but its parents are not followed.
        if (!byParents || o->label.level >= kLabelMeasured) continue;
        for (int i = 0, n = ArenaCountOf(o->parents); i < n; ++i) {
            GObj* p = GObjListAt(o->parents, i);
            if (p && seen.insert(p).second) reach.push_back(p);
        }
    }
    return reach;
}

namespace {

// The naming a copying command records (ToolCopyNamingBegin): the page as it was, then one change
// per copy that showed labels, oldest first.
struct CopyNaming {
    bool active = false;
    SketchRecord* sketch = nullptr;
    // Compared again at the end, to tell whether the command committed an undo record.
    uint32_t undoSerial = 0;  // the sketch's undoTop when the command began
    ObjChange* page = nullptr;
    std::vector<ObjChange*> shown;
};
// One recording at a time serves the whole program, which is why its users also check that its
// sketch is the one they mean.
CopyNaming naming;

// LabelShowMeasuredParents for a copy, taking the objects it may name first while a command
// records its naming.
void showMeasuredParents(GObj* obj, const DocSettingsBlock* settings) {
    if (!namesMeasuredParents(obj, settings)) return;
    if (!naming.active || naming.sketch != CurrentSketch) {
        LabelShowParents(obj);
        return;
    }
    std::vector<GObj*> parents;
    for (int i = 0, n = ArenaCountOf(obj->parents); i < n; ++i)
        parents.push_back(GObjListAt(obj->parents, i));
    // The changes must begin before LabelShowParents runs, so the objects it may name are worked
    // out in advance from the parent lists.
    const std::vector<GObj*> reach = LabelMeasuredParentsReach(parents);
    ObjChange* change = ObjChangeBegin(reach.data(), int(reach.size()));
    LabelShowParents(obj);
    if (change) naming.shown.push_back(change);
}

}  // namespace

void ToolCopyNamingBegin() {
    // A call during a recording changes nothing, so the first page and serial stay in force.
    if (naming.active || !CurrentSketch) return;
    naming.active = true;
    naming.sketch = CurrentSketch;
    naming.undoSerial = UndoTopSerial(CurrentSketch);
    naming.page = ObjChangeBegin(nullptr, 0);
}

void ToolCopyNamingForget(SketchRecord* sketch) {
    if (!naming.active || naming.sketch != sketch) return;
    // The records are dropped without being reverted or appended, so the labels stay as they now
    // are.
    for (ObjChange* c : naming.shown) ObjChangeAbandon(c);
    ObjChangeAbandon(naming.page);
    naming = {};
}

void ToolCopyNamingEnd() {
    if (!naming.active) return;
    CopyNaming n = std::move(naming);
    // Moving empties the vector but merely copies the plain fields, so without this reset active
    // would still be true and later copies would go on recording.
    naming = {};
    SketchRecord* previous = nullptr;
    SketchSetCurrent(n.sketch, &previous);
    if (n.shown.empty()) {
        // No copy named anything: the command's record stays as it is.
        ObjChangeAbandon(n.page);
    } else if (UndoTopSerial(n.sketch) != n.undoSerial) {
        // The page first: its undo, run last, gives the counters from before the command.
        int rc = ObjChangeAppend(n.page);
        // One failed append does not stop the rest; the alert comes once, after the loop.
        for (ObjChange* c : n.shown)
            if (ObjChangeAppend(c) == kToolNoMemory) rc = kToolNoMemory;
        if (rc == kToolNoMemory) AlertShowError(kResultNoMemory, 0);
    } else {
        // The serial has not moved, so the command left no undo record to join. A later change may
        // have started from labels an earlier one had altered, hence newest first and the page
        // last.
        for (auto it = n.shown.rbegin(); it != n.shown.rend(); ++it) ObjChangeRevert(*it);
        ObjChangeRevert(n.page);
    }
    SketchSetCurrent(previous, nullptr);
}

namespace {

// The copy proper; constraint is the source's construction, or 0 for an independent copy.
int copyObject(ToolCopyMap* map, GObj* source, int constraint, int place, GObj** out) {
    if (out) *out = nullptr;
    SketchRecord* dest = CurrentSketch;
    if (!map || !source || !dest || !map->source || !map->slots) return kToolNoMemory;
    // toolIndex names the slot the copy will fill, so an object without a valid one is refused
    // before anything is created.
    const int index = source->toolIndex;
    if (index < 0 || index >= map->slotCount || index >= map->slotCapacity)
        return kToolTemplateFailed;
    const int mode = dest->loadMode;
    // Full copies also carry the pickled state, text style and kept labels; building or applying a
    // tool leaves these out.
    const bool full = mode == kLoadClipBuild || mode == kLoadPaste;
    if (!GObjValidRow(constraint)) return kToolTemplateFailed;
    SourceRead r;
    {
        CurrentScope in(map->source);
        if (int rc = readSource(source, constraint, full, &r))
            return rc == kPickleNoMemory ? kToolNoMemory : kToolTemplateFailed;
    }
    // Parents through their slots: a parent without a slot or an object in it refuses the copy.
    std::vector<GObj*> mapped;
    std::vector<int> genera;
    bool swap = false, flip = false;
    for (size_t i = 0; i < r.parents.size(); ++i) {
        GObj* p = r.parents[i];
        GObj* m = p ? slotObjectOf(map, p->toolIndex) : nullptr;
        if (!m) return kToolTemplateFailed;
        // Only the first parent's reversal counts. It exchanges the two straight-circle rows, so
        // the copy takes the other of the pair, or mirrors a segment mark further down.
        if (i == 0 && (map->slots[p->toolIndex].flags & kToolSlotReversed)) {
            swap = constraint == kRowStraightCircleMeet || constraint == kRowStraightCircleMeet + 1;
            flip = constraint == kRowSegmentMark;
        }
        mapped.push_back(m);
        genera.push_back(m->genus);
    }
    int row = constraint;
    if (swap)
        row = row == kRowStraightCircleMeet ? kRowStraightCircleMeet + 1 : kRowStraightCircleMeet;
    // Matched against the genera of the copies and not of the source's parents, because a given
    // may have been matched by an object of another genus.
    if (row != kRowFree && !ConstraintTemplateMatch(row, genera)) return kToolTemplateFailed;
    // A constrained point copied as an independent object keeps where it stands, not the
    // parameters that placed it on its parents.
    const bool pointAt = row == kRowFree && source->constraint != kRowFree &&
                         source->objClass == kClassPoint && source->defined;
    // With the values gone the point is created without its old parameters; PointObjSetValue
    // places it later from the position read next.
    if (pointAt) r.values.clear();
    GeomPoint position = {};
    if (pointAt) {
        CurrentScope in(map->source);
        position = PointObjPosition(source);
    }
    ArenaList parents = 0;
    ArenaList values = 0;
    // Until the creation call both lists belong to this function, so each failure before it has to
    // run this.
    const auto release = [&]() {
        ArenaFree(&parents);
        ArenaFree(&values);
    };
    for (GObj* m : mapped)
        if (!GObjListAppend(&parents, m)) {
            release();
            return kToolNoMemory;
        }
    // Values: a point on a path gets a fresh block of its path's size when applied, none while a
    // tool is built; anything else a copy of its values.
    if (row == kRowPointOnPath && mode == kLoadToolApply) {
        // The size comes from the class of the copied path, which may differ from the class the
        // tool was built on.
        const CurveClassRow* curve = mapped.empty() ? nullptr : CurveRowOf(mapped[0]);
        const int items = curve ? curve->blockItems : 0;
        if (items > 0 && !ArenaAllocCount(uint32_t(items), &values, uint32_t(items))) {
            release();
            return kToolNoMemory;
        }
        // The block is fresh: no parameter is read before the point is placed on its path.
        if (items > 0) std::memset(ArenaItems(values), 0, size_t(items) * sizeof(uint32_t));
    } else if (!(row == kRowPointOnPath && mode == kLoadToolBuild)) {
        for (uint32_t v : r.values)
            if (!ArenaAppend(&values, v)) {
                release();
                return kToolNoMemory;
            }
    }
    GObjTemplate templ = GObjTemplateOf(source);
    // The row may differ from the source's own: free for an independent copy, or exchanged for a
    // reversed first parent.
    templ.constraint = row;
    templ.layerKey = kGObjLayerKeyUnplaced;
    const bool derivative = !full && row == kRowDerivative;
    if (derivative) templ.genus = kGenusDerivative;
    // Label: an assumed given's, or in a full copy one the user typed or, for a button, a caption
    // kept over the one its action makes (as a file keeps it).
    const bool button = source->objClass == kClassButton;
    const bool keptLabel =
        source->label.level == kLabelTyped || (button && source->label.level >= kLabelMeasured);
    LabelText label = {};
    LabelText* labelArg = nullptr;
    if ((ToolGivenIsAssumed(source) || (full && keptLabel)) && r.labelLength > 0) {
        if (LabelTextInit(r.label, &label)) {
            release();
            return kToolNoMemory;
        }
        label.level = source->label.level;
        label.shown = source->label.shown;
        label.anchorParameter = source->label.anchorParameter;
        label.offsetX = source->label.offsetX;
        label.offsetY = source->label.offsetY;
        label.style = source->label.style;
        labelArg = &label;
    }
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, parents, values, labelArg, 1, 0, &status,
                                      mode != kLoadToolBuild);
    // The creation call was given both lists. The handles are dropped before its result is tested,
    // so no path below frees them.
    parents = 0;
    values = 0;
    if (!obj) return kToolNoMemory;
    const bool reused = (status & kStatusReused) != 0;
    // Creation may answer with an object the sketch already had. Filling it from the source would
    // overwrite its data and label, so all of this is for new objects.
    if (!reused) {
        const ObjClassRow& cls = GObjClassRows[obj->objClass];
        bool labelCopied = labelArg != nullptr;
        // A full copy is defined as its source before its state is loaded, as a file load has
        // it: loading a point's state then gives it its bounds, which hit tests cull by.
        if (full) obj->defined = source->defined;
        int rc = cls.storedRecord ? loadImage(obj, cls.storedRecord, &r.record) : 0;
        if (!rc && full && cls.pickleState) rc = loadImage(obj, cls.pickleState, &r.state);
        if (rc) {
            // The slot has not been filled yet, so the map is not left holding a destroyed object.
            GObjDestroy(obj, 1, 1);
            return rc == kPickleNoMemory ? kToolNoMemory : kToolTemplateFailed;
        }
        // Set again, although the template had it, so that the genus holds whatever loading the
        // record did.
        if (derivative) obj->genus = kGenusDerivative;
        if (pointAt) PointObjSetValue(obj, position.x, position.y, 1, nullptr, 0);
        if (flip && row == kRowSegmentMark) {
            auto* mark = reinterpret_cast<SegmentMark*>(obj);
            // The same spot measured from the other end: a mark at 0.25 goes to 0.75.
            mark->position = 1.0 - mark->position;
            if (mark->style) mark->flip ^= 1;
        }
        obj->selectable = source->selectable;
        if (full) {
            obj->defined = source->defined;
            obj->textStyle = source->textStyle;
            // The text's own style goes through the class's text-record operations.
            const TextRecordOps* ops = cls.textRecords;
            if (ops && ops->styleSlot && ops->applyStyle)
                if (const StyleSlot* style = ops->styleSlot(source)) ops->applyStyle(obj, style);
        }
        // A picture shows the image of a source that holds its own pixels.
        if (obj->objClass == kPicClass && source->objClass == kPicClass &&
            !PicKindIsNotPicture(source->constraint))
            PicShareImage(source, obj);
        // An "=" label names the givens it refers to once applied.
        if (mode == kLoadToolApply && r.labelLength > 1 && r.label[0] == u'=') {
            // The text goes over without its equals sign: "={1}" passes "{1}", which becomes the
            // label of the object that stands for the first given.
            char16_t text[kToolLabelMax + 1] = {};
            std::memcpy(text, r.label + 1, size_t(r.labelLength - 1) * sizeof(char16_t));
            ToolExpandLabelRefs(map, text);
            LabelSetTextUser(obj, text, 0);
            // Counts as a copied label, so a button keeps this text and does not remake its
            // caption below.
            labelCopied = true;
            if (isMeasurement(obj->genus)) CaptionSetMode(obj, 1);
        }
        // Label display.
        const DocSettingsBlock* settings = &dest->settings;
        // Either the copy's own label is shown or, failing that, the parents it measures may be
        // named. showMeasuredParents tests hidden again for itself, since hidden copies also reach
        // the second branch.
        if (obj->hidden == 0 && !obj->label.shown &&
            ((obj->objClass == kClassPoint && settings->labelNewPoints) ||
             (source->label.shown && cls.hasLabel && cls.hasLabel(obj)))) {
            LabelShow(obj, 1, nullptr, 1);
        } else {
            showMeasuredParents(obj, settings);
        }
        // A button was made before its record gave it its action: a caption not copied is made
        // again from that action, as a file read does, and the face is laid out for it.
        if (button && !labelCopied) BtnRefreshCaption(obj);
        // A text that names its label lays itself out again, outside a tool being built.
        if ((labelCopied || button) && mode != kLoadToolBuild &&
            cls.textGroup < kTextGroupsWithRelayout && row != kRowDynamicText &&
            row != kRowMergedText)
            if (ObjRelayoutFn relayout = TextGroupTable[cls.textGroup]) relayout(obj);
        // Kept for CalcRederiveList, which ToolApplyToSelection runs once the steps it depends on
        // have been copied.
        if (derivative && !ArenaAppend(&map->derivatives, ObjRefOf(obj))) {
            GObjDestroy(obj, 1, 1);
            return kToolNoMemory;
        }
    }
    // The two status bits go into the slot flags unchanged, so their values must agree with the
    // kToolSlot flags read elsewhere.
    uint16_t flags = uint16_t((reused ? kToolSlotExisting : 0) |
                              (status & (kStatusShownAgain | kStatusReversed)));
    // Reversal is handed down: when the row names a source parent and that parent's slot is
    // reversed, this slot is marked too, and copies built on it see the flag.
    const int ref = ConstraintTable[row].sourceParent;
    if (ref != kSourceParentNone && size_t(ref) < r.parents.size() && r.parents[size_t(ref)] &&
        slotObjectOf(map, r.parents[size_t(ref)]->toolIndex) &&
        (map->slots[r.parents[size_t(ref)]->toolIndex].flags & kToolSlotReversed))
        flags |= kToolSlotReversed;
    // From here on, children of this source find their parent. A reused object is stored just like
    // a new one.
    map->slots[index].object = ObjRefOf(obj);
    map->slots[index].flags = flags;
    // A reused point keeps its place on the path; only a new one is moved.
    if (place && !reused && obj->constraint == kRowPointOnPath) ToolPlaceOnPathRandomly(obj);
    if (out) *out = obj;
    return 0;
}

}  // namespace

int ToolCopyObject(ToolCopyMap* map, GObj* source, int place, GObj** out) {
    return copyObject(map, source, source ? source->constraint : 0, place, out);
}

int ToolCopyObjectAt(ToolCopyMap* map, int index, GObj** out, int keepValues) {
    if (out) *out = nullptr;
    if (!map || !map->source || index < 0 || index >= map->slotCount) return kToolTemplateFailed;
    auto* steps = static_cast<SketchToolSteps*>(map->source->toolData);
    GObj* source = steps && index < steps->count ? steps->objects[index] : nullptr;
    if (!source || !CurrentSketch) return kToolTemplateFailed;
    int rc = 0;
    GObj* obj = nullptr;
    // With keepValues the result is a free copy with the source's data. Otherwise it is an
    // undefined point or calculation that takes over the source's line, point and colour settings
    // and perhaps its label.
    if (keepValues) {
        rc = copyObject(map, source, kRowFree, 0, &obj);
    } else {
        char16_t label[kLabelTextMax + 1] = {};
        // True from kLabelAutomatic upwards, so automatic labels pass as well as typed ones; the
        // copy's label is then built at kLabelTyped.
        const bool typed = source->label.level > kLabelAutomatic - 1;
        if (typed) {
            int length = 0;
            const char16_t* text = LabelRecordText(&source->label, &length);
            if (length > kLabelTextMax) length = kLabelTextMax;
            if (text && length > 0) std::memcpy(label, text, size_t(length) * sizeof(char16_t));
        }
        // Measurements and calculations both become a kClassCalc object that keeps the source's
        // genus; any other source becomes a point.
        const bool calc = source->objClass == kClassMeasure || source->objClass == kClassCalc;
        GObjTemplate templ = {};
        templ.constraint = kRowFree;
        templ.objClass = calc ? kClassCalc : kClassPoint;
        templ.genus = calc ? source->genus : kGenusPoint;
        templ.layerKey = kGObjLayerKeyUnplaced;
        templ.opacity = 1.0f;
        templ.lineWidth = source->lineWidth;
        templ.lineDash = source->lineDash;
        templ.pointSize = source->pointSize;
        templ.colour = source->colour;
        CalcCreationRecord definition;
        if (calc && !CalcInitDefinition(kCalcFormCalculation, &definition)) return kToolNoMemory;
        uint16_t status = 0;
        obj = GObjCreateWithParents(&templ, calc ? &definition : nullptr, 0, 0, nullptr, 1, 0,
                                    &status, 0);
        if (!obj) return kToolNoMemory;
        obj->defined = 0;
        // A result other than 0 is a failure here, and the object goes before its slot is set.
        if (typed && label[0] && LabelBuild(obj, kLabelTyped, label, 0, 0)) {
            GObjDestroy(obj, 1, 1);
            return kToolNoMemory;
        }
        map->slots[index].object = ObjRefOf(obj);
    }
    if (rc) return rc;
    // Replaces the flags copyObject may have set. Marked as existing, the object is passed over by
    // ToolSelectCreatedSteps and is not destroyed by ToolRollBackCopies.
    map->slots[index].flags = kToolSlotExisting;
    if (out) *out = obj;
    return 0;
}

void ToolExpandLabelRefs(ToolCopyMap* map, char16_t* text) {
    if (!text) return;
    // The result is built here and copied back over text, which must therefore have room for
    // kToolLabelMax + 1 units however short it came in.
    char16_t result[kToolLabelMax + 1] = {};
    int n = 0;
    const auto put = [&](const char16_t* s, int length) {
        for (int i = 0; i < length && n < kToolLabelMax; ++i) result[n++] = s[i];
        // A cut never leaves half a surrogate pair.
        if (n == kToolLabelMax && n > 0 && result[n - 1] >= 0xD800 && result[n - 1] <= 0xDBFF &&
            length > 0)
            --n;
    };
    for (int i = 0; text[i] && i <= kToolLabelMax;) {
        if (text[i] == u'{') {
            int k = i + 1;
            uint64_t value = 0;
            bool overflow = false;
            while (text[k] >= u'0' && text[k] <= u'9') {
                value = value * 10 + uint64_t(text[k] - u'0');
                // Past 31 bits the value is pinned and the flag stays set, so a long run of digits
                // cannot wrap round to a valid number.
                if (value > 0x7FFFFFFF) overflow = true;
                if (overflow) value = 0x80000000ull;
                ++k;
            }
            const int count = map ? map->slotCount : 0;
            // "{}", "{0}", an unclosed brace or a number above slotCount is not a reference; its
            // brace is copied as text and the scan goes on with the next character.
            if (k > i + 1 && text[k] == u'}' && !overflow && value >= 1 &&
                value <= uint64_t(count)) {
                const int number = int(value);
                GObj* obj = nullptr;
                // Numbers count from 1. With two givens, "{3}" reads slot 2 directly, while "{2}"
                // goes through toolEntries[1] and that given's toolIndex to its slot.
                if (number > map->givenCount) {
                    obj = slotObjectOf(map, number - 1);
                } else if (map->source && map->source->toolEntries &&
                           number <= map->source->toolEntryCount) {
                    GObj* given = map->source->toolEntries[number - 1].obj;
                    obj = given ? slotObjectOf(map, given->toolIndex) : nullptr;
                }
                int length = 0;
                // An empty slot or an object without a label text gives a question mark in place
                // of the reference.
                const char16_t* label =
                    obj ? LabelGetText(obj, kLabelDescribed - 1, &length) : nullptr;
                if (label && length > 0)
                    put(label, length);
                else
                    put(u"?", 1);
                i = k + 1;
                continue;
            }
        }
        put(&text[i], 1);
        ++i;
    }
    result[n] = 0;
    std::memcpy(text, result, size_t(n + 1) * sizeof(char16_t));
}

void ToolSelectCreatedSteps(ToolCopyMap* map) {
    for (int i = map->givenCount; i < map->slotCount; ++i) {
        const ToolGestureSlot& s = map->slots[i];
        // Flags of 0 mean a new, unreversed copy; a slot with any flag set is passed over, whether
        // existing, shown again or reversed.
        if (s.flags != 0 || !s.object || !ObjRefIsLive(s.object)) continue;
        GObj* obj = ObjRefDeref(s.object);
        if (GObjIsShownAndDefined(obj) && obj->selectable && !GObjIsSelected(obj))
            SelAddObject(obj);
    }
}

void ToolPlaceOnPathRandomly(GObj* point) {
    if (!point || point->constraint != kRowPointOnPath || !CurrentSketch) return;
    GObj* path = GObjListAt(point->parents, 0);
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    if (!row || !row->randomPoint) return;
    CurveParamBlock block = {};
    GeomPoint at = {};
    row->randomPoint(path, 1, &CurrentSketch->window, &block, nullptr, &at);
    int count = 0;
    // The point must already have its value block, which copyObject allocates when a tool is
    // applied; without one the random parameters go nowhere.
    uint32_t* items = ArenaCountAndPointer(point->values, &count);
    // The copy stops at the shortest of the point's own block, the path class's size and four
    // items.
    for (int i = 0; items && i < count && i < row->blockItems && i < 4; ++i)
        items[i] = block.items[i];
}

// Takes back what the applications made: created objects go (newest first), shown ones are
// hidden again; parents left with an empty children list lose it.
void ToolRollBackCopies(const std::vector<ToolGestureSlot>& made) {
    // Collected as handles before anything is destroyed, because a parent may itself be one of the
    // created objects and be gone by the last loop.
    std::vector<ObjRef> parents;
    for (const ToolGestureSlot& s : made)
        if (!(s.flags & (kToolSlotExisting | kToolSlotShown)) && ObjRefIsLive(s.object)) {
            GObj* o = ObjRefDeref(s.object);
            for (int i = 0; i < ArenaCountOf(o->parents); ++i)
                parents.push_back(ObjRefOf(GObjListAt(o->parents, i)));
        }
    // A copy comes after its parents in made, so going backwards removes children first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        // An object may fill several slots; once it has gone, its other slots are passed over.
        if (!ObjRefIsLive(it->object)) continue;
        GObj* o = ObjRefDeref(it->object);
        if (it->flags & kToolSlotExisting) {
            // An existing object that was merely used is left untouched.
            if (it->flags & kToolSlotShown) BatchRollbackItem(0, nullptr, o, kStatusShownAgain);
        } else {
            BatchRollbackItem(0, nullptr, o, 0);
        }
    }
    for (ObjRef r : parents)
        if (ObjRefIsLive(r))
            if (GObj* p = ObjRefDeref(r); p->children && ArenaCountOf(p->children) == 0)
                ArenaFree(&p->children);
}

namespace {

// Puts the selection back as it was (objects oldest first, so the chain ends as before).
void restoreSelection(const std::vector<ObjRef>& selection) {
    SelClearSelection();
    // The list was read from the head of the selection chain, so adding from its end rebuilds the
    // same order. Objects that have died are left out.
    for (auto it = selection.rbegin(); it != selection.rend(); ++it)
        if (ObjRefIsLive(*it)) SelAddObject(ObjRefDeref(*it));
}

}  // namespace

int ToolApplyUndo(const ToolGestureSlot* slots, int count, const char16_t* name) {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    // The strongest mark wins: created over shown over existing.
    const uint32_t existing = GraphNewGeneration();
    // The three marks are taken in rising order of strength, which the comparison in the loop
    // relies on.
    const uint32_t shown = GraphNewGeneration();
    const uint32_t created = GraphNewGeneration();
    for (int i = 0; i < count; ++i) {
        if (!ObjRefIsLive(slots[i].object)) continue;
        GObj* o = ObjRefDeref(slots[i].object);
        uint32_t mark = existing;
        if (!(slots[i].flags & kToolSlotExisting))
            mark = created;
        else if (slots[i].flags & kToolSlotShown)
            mark = shown;
        // visitMark may still hold a value from an earlier walk, so it is compared only when it is
        // one of these three. An object created by one application and reused by the next thus
        // stays created.
        const bool marked =
            o->visitMark == existing || o->visitMark == shown || o->visitMark == created;
        if (!marked || mark > o->visitMark) o->visitMark = mark;
    }
    GObj* chains[3] = {nullptr, nullptr, nullptr};  // created, shown, existing
    int counts[3] = {0, 0, 0};
    // Walking the sketch's list and not the slots puts an object into one chain once, however many
    // slots name it. Each chain comes out in reverse list order.
    for (GObj* o = s->firstObject; o && o != kNoLink; o = o->listNext) {
        const int k = o->visitMark == created    ? 0
                      : o->visitMark == shown    ? 1
                      : o->visitMark == existing ? 2
                                                 : -1;
        if (k < 0) continue;
        o->chainNext = chains[k];
        chains[k] = o;
        ++counts[k];
    }
    const int types[3] = {kUndoCreated, kUndoShown, kUndoSelect};
    int entries = 0;
    for (int k = 0; k < 3; ++k) entries += counts[k] > 0;
    // With no live slot there is nothing to undo, which counts as success.
    if (!entries) return 0;
    UndoDescriptor descriptor = {kUndoActionConstruct, -2, 0, name};
    uint8_t* cursor = nullptr;
    // One entry for each chain that is not empty, with 4 bytes for each object in it.
    UndoRecord* record = UndoBeginRecord(&descriptor, entries,
                                         4 * size_t(counts[0] + counts[1] + counts[2]), &cursor);
    if (!record) return kToolNoMemory;
    for (int k = 0; k < 3; ++k)
        if (counts[k]) UndoWriteObjectChain(chains[k], types[k], &cursor, counts[k]);
    UndoCommit(record, 0);
    if (counts[0]) ObjFindRelated(chains[0]);
    return 0;
}

int ToolApplyToSelection(SketchRecord* tool) {
    SketchRecord* s = CurrentSketch;
    auto* steps = tool ? static_cast<SketchToolSteps*>(tool->toolData) : nullptr;
    if (!s || !steps) return kToolNoMemory;
    ToolSelectionMatch match;
    // One application is made for each match counted here, and they succeed or fail together: the
    // first error ends the loop and takes back the earlier applications too.
    const int count = ToolMatchSelection(tool, &match);
    if (count == 0) {
        ToolSelectionMatchFree(&match);
        return 200;
    }
    char16_t name[kToolTextMax + 1] = {};
    ToolMenuItemText(tool, count, name);
    std::vector<ObjRef> selection;
    // Saved before the first copy clears the selection, as handles, so that a failure can bring
    // back whatever is still live.
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) selection.push_back(o->ref);
    ToolCopyNamingBegin();
    std::vector<ToolGestureSlot> made;  // every filled step slot of every application
    std::vector<ToolGestureSlot> assumed(size_t(steps->count));
    int rc = 0;
    // The selection is cleared once, right before the first copy. Clearing it for each application
    // would drop the steps an earlier one had selected.
    bool cleared = false;
    const int givens = tool->toolEntryCount;
    for (int app = 0; app < count && rc == 0; ++app) {
        ToolCopyMap map = {tool, givens, steps->count, steps->count, nullptr, 0};
        // At least one slot is asked for, so the size is not 0 for a tool without steps.
        map.slots = static_cast<ToolGestureSlot*>(KernelAlloc(
            size_t(steps->count > 0 ? steps->count : 1) * sizeof(ToolGestureSlot), kAllocZero));
        if (!map.slots) {
            rc = kToolNoMemory;
            break;
        }
        // Assumed givens are matched in the first application and reused by the others, so that
        // all of them build on the same objects.
        if (app == 0) {
            int unmatched = 0;
            ToolMatchAssumedGivens(&map, &unmatched, 1);
            if (unmatched) {
                ToolMissingGivensReport(tool, map.slots);
                KernelFree(map.slots);
                rc = kToolMissingGivens;
                break;
            }
            for (int i = 0; i < givens && i < steps->count; ++i) assumed[size_t(i)] = map.slots[i];
        } else {
            for (int i = 0; i < givens && i < steps->count; ++i) map.slots[i] = assumed[size_t(i)];
        }
        for (int e = 0; e < givens; ++e) {
            GObj* g = tool->toolEntries[e].obj;
            GObj* obj = match.matched[e];
            // One given varies between applications: the first takes matched[e], the later ones
            // take extras. With three applications these are matched[e], extras[0] and extras[1].
            if (app > 0 && e == match.repeated) obj = match.extras[app - 1];
            if (g && obj && g->toolIndex >= 0 && g->toolIndex < steps->count)
                map.slots[g->toolIndex] = ToolGestureSlot{obj->ref, kToolSlotExisting, 0};
        }
        const int mode = s->loadMode;
        // copyObject takes its mode from the destination sketch. The old mode is put back right
        // after the loop, which an error also leaves by break.
        s->loadMode = kLoadToolApply;
        for (int i = givens; i < steps->count; ++i) {
            if (!cleared) {
                SelClearSelection();
                cleared = true;
            }
            GObj* out = nullptr;
            rc = ToolCopyObject(&map, steps->objects[i], 1, &out);
            if (rc) break;
        }
        s->loadMode = mode;
        Rect16 bounds;
        Rect16SetEmpty(&bounds);
        // Runs after a failure too, so that the steps copied before it reach made and can be
        // rolled back.
        for (int i = givens; i < steps->count; ++i) {
            const ToolGestureSlot& slot = map.slots[i];
            if (!slot.object || !ObjRefIsLive(slot.object)) continue;
            // A slot that is merely existing was not changed and needs no recompute; new, shown
            // again or reversed ones do.
            if (slot.flags != kToolSlotExisting)
                GObjRecompute(ObjRefDeref(slot.object), &bounds, 1);
            made.push_back(slot);
        }
        SketchUnionUpdateRect(&bounds);
        if (rc == 0) {
            // Left until the whole step list is in place, and skipped on an error, since those
            // copies are about to be removed.
            ToolSelectCreatedSteps(&map);
            CalcRederiveList(&map.derivatives);
        }
        ArenaFree(&map.derivatives);
        KernelFree(map.slots);
    }
    ToolSelectionMatchFree(&match);
    if (rc == 0) rc = ToolApplyUndo(made.data(), int(made.size()), name);
    // A failure to record the undo also lands here, so the sketch does not keep copies that cannot
    // be undone.
    if (rc) {
        ToolRollBackCopies(made);
        restoreSelection(selection);
    }
    // Has to follow the undo or the rollback: it compares the undo serial to decide whether the
    // label changes join the new record or are reverted.
    ToolCopyNamingEnd();
    return rc;
}
