// Creating custom tools; see toolcreate.h.
#include "tools/toolcreate.h"

#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/pickle.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "kernel/wstr.h"
#include "text/label.h"
#include "tools/menudirty.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"
#include "tools/toolcopy.h"
#include "tools/toollist.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace {

constexpr uint32_t kConstraintNoTool = 0x40000;  // an undefined object of it is never asked about
// LabelAutoName may keep yielding names that are already in use, so this bound is what guarantees
// that the search for a free one ends.
constexpr int kAutoLabelAttempts = 1000;

// Relies on kMarkNone being the lowest mark: anything from kMarkSelected up counts, including
// objects that have since become givens or steps.
bool classified(int mark) {
    return mark >= kMarkSelected;
}

// Returns a snapshot of the selNext chain, so a caller may add to or clear the selection while it
// walks the result. CurrentSketch must not be null; an empty selection gives an empty vector.
std::vector<GObj*> selectionNewestFirst() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->selection; o && o != kNoLink; o = o->selNext) out.push_back(o);
    return out;
}

}  // namespace

// Looks only at the direct parents and relies on the marks they already carry, so the caller has
// to visit parents before children.
int ToolIsDetermined(GObj* obj, ToolMarks* marks) {
    const int count = ArenaCountOf(obj->parents);
    if (count == 0) return 0;
    // csParent is a parent position counted from 1, with 0 for none: a value of 3 accepts the
    // parent at index 2. The row is checked first because it indexes ConstraintTable.
    const int implicit =
        GObjValidRow(obj->constraint) ? ConstraintTable[obj->constraint].csParent : 0;
    for (int i = 0; i < count; ++i) {
        GObj* p = GObjListAt(obj->parents, i);
        if (!p) return 0;
        if (classified(marks->Of(p))) continue;
        if (implicit == i + 1) {
            // Marked selected rather than determined, so that ToolMarkGivens turns it into a given
            // when a step needs it, although the user never selected it.
            marks->marks[p] = kMarkSelected;
            continue;
        }
        return 0;
    }
    return 1;
}

// Call this once obj is known to be a step. Say it has the selected parent A and the determined
// parent M, and M is built on A and B, both selected. A becomes a given, M an implicit step, and
// the recursion into M finds A already done and makes B the second given.
void ToolMarkGivens(GObj* obj, ToolMarks* marks) {
    for (int i = 0; i < ArenaCountOf(obj->parents); ++i) {
        GObj* p = GObjListAt(obj->parents, i);
        if (!p) continue;
        const int m = marks->Of(p);
        if (m == kMarkSelected) {
            // The mark changes along with the count, so a given shared by several steps is counted
            // once.
            marks->marks[p] = kMarkGiven;
            ++marks->givens;
        } else if (m == kMarkDetermined) {
            // Marking before the recursion means that a parent reached again by another path is
            // neither counted nor descended into a second time.
            marks->marks[p] = kMarkImplicit;
            ++marks->steps;
            ToolMarkGivens(p, marks);
        }
    }
}

// One pass in list order is enough as long as parents stand before their children: a parent's mark
// is then final when a child asks about it. All selected objects are marked first, so they count
// as parents wherever they stand.
void ToolClassifySelection(ToolMarks* marks) {
    for (GObj* o : selectionNewestFirst()) marks->marks[o] = kMarkSelected;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext) {
        const int m = marks->Of(o);
        if (m == kMarkSelected) {
            // A selected object whose parents are not all classified stays kMarkSelected. It
            // becomes a given if a later step uses it; otherwise it gets no record and does not
            // enter the tool.
            if (ToolIsDetermined(o, marks)) {
                marks->marks[o] = kMarkStep;
                ++marks->steps;
                ToolMarkGivens(o, marks);
            }
            continue;
        }
        if (m != kMarkNone) continue;
        // Only a visible, undefined object with a valid construction row can lead to the question.
        // The row test has to come before the table lookup.
        const bool askable = o->hidden == 0 && !o->defined && GObjValidRow(o->constraint) &&
                             !(ConstraintTable[o->constraint].flags & kConstraintNoTool);
        if (!ToolIsDetermined(o, marks)) continue;
        if (askable) {
            // The user is asked at most once per classification, and only when such an object
            // really is determined. The answer then holds for the rest of the pass.
            if (!marks->asked) {
                marks->asked = 1;
                marks->answer = AlertAskConfirm(0, kToolAskUndefined, 0);
            }
            if (marks->answer) {
                marks->marks[o] = kMarkStep;
                ++marks->steps;
                ToolMarkGivens(o, marks);
                continue;
            }
            // After a refusal the object keeps kMarkNone, so nothing built on it counts as
            // determined through it.
            continue;
        }
        // Not counted as a step yet: that happens in ToolMarkGivens, if a real step turns out to
        // need it.
        marks->marks[o] = kMarkDetermined;
    }
}

// Works only inside ToolDocBuild, while the source's toolEntries list the originals of the givens
// and each original's toolIndex names its slot in the map.
void ToolAutoLabelGivens(SketchRecord* source, ToolCopyMap* map) {
    if (!source || !source->toolEntries) return;
    // Goes from an entry to its original, through toolIndex to the slot, and from there to the
    // copy. The result is null when the index is out of range or the slot holds no live object.
    const auto copyOf = [&](int e) -> GObj* {
        GObj* g = source->toolEntries[e].obj;
        if (!g || g->toolIndex < 0 || g->toolIndex >= map->slotCount) return nullptr;
        const ObjRef r = map->slots[g->toolIndex].object;
        return r && ObjRefIsLive(r) ? ObjRefDeref(r) : nullptr;
    };
    // Tells whether another given's copy already shows this name. Only labels above level
    // kLabelAutomatic - 1 count, the same limit that exempts a given from relabelling below.
    const auto takenByTyped = [&](const char16_t* name, GObj* self) {
        for (int e = 0; e < source->toolEntryCount; ++e) {
            GObj* c = copyOf(e);
            if (!c || c == self || c->label.level <= kLabelAutomatic - 1) continue;
            int n = 0;
            const char16_t* t = LabelRecordText(&c->label, &n);
            // Lengths are compared first, so memcmp stays inside both texts; its size is in bytes,
            // two for each char16_t.
            if (t && n == WStrLen(name) && std::memcmp(t, name, size_t(n) * 2) == 0) return true;
        }
        return false;
    };
    bool coordSystemSeen = false;
    for (int e = 0; e < source->toolEntryCount; ++e) {
        GObj* c = copyOf(e);
        if (!c) continue;
        GObj* original = source->toolEntries[e].obj;
        // Only the first coordinate system in entry order becomes an assumed given. This comes
        // before the label test, so one that keeps its own label is treated the same way.
        if (!coordSystemSeen && original->objClass == kClassCoordSystem) {
            coordSystemSeen = true;
            ToolGivenSetAssumed(c, 1);
        }
        if (c->label.level > kLabelAutomatic - 1) continue;
        // The automatic sequence can repeat a taken name: the attempts are bounded, and past the
        // bound the given keeps its own label.
        char16_t name[48] = {};
        for (int attempt = 0; attempt < kAutoLabelAttempts; ++attempt) {
            LabelAutoName(name, LabelStyleClass(c));
            if (!name[0] || !takenByTyped(name, c)) break;
            // Clearing a refused name makes the test after the loop fail when the attempts run
            // out. An empty name from LabelAutoName leaves the loop at once with the same effect.
            name[0] = 0;
        }
        if (name[0]) LabelBuild(c, kLabelTyped, name, 0, 0);
    }
}

// Copies the recorded objects into a new sketch. For the copier's sake the source's tool fields
// and the originals' toolIndex are borrowed during the build and put back on success and on
// failure alike. The records must have the givens first, followed by the steps with parents before
// children.
int ToolDocBuild(ToolBuildRecord* records, int forClip, int givenCount, int objectCount,
                 SketchRecord** out) {
    *out = nullptr;
    SketchRecord* source = CurrentSketch;
    if (!source || objectCount < givenCount || objectCount > kToolSlotMax) return kToolNoMemory;
    // The source's tool fields for the build.
    void* savedData = source->toolData;
    SketchToolEntry* savedEntries = source->toolEntries;
    const int savedCount = source->toolEntryCount;
    // The step list ends in an array of object pointers, so the block is sized for objectCount of
    // them.
    auto* steps = static_cast<SketchToolSteps*>(
        KernelAlloc(sizeof(SketchToolSteps) + size_t(objectCount) * sizeof(GObj*), 0));
    // The extra entry keeps the request above zero bytes when there are no givens.
    auto* givens = static_cast<SketchToolEntry*>(
        KernelAlloc(size_t(givenCount + 1) * sizeof(SketchToolEntry), 0));
    // Zeroed, so that a slot whose object has not been copied yet reads as empty;
    // ToolAutoLabelGivens tests for that.
    auto* slots = static_cast<ToolGestureSlot*>(
        KernelAlloc(size_t(objectCount + 1) * sizeof(ToolGestureSlot), kAllocZero));
    SketchRecord* doc = steps && givens && slots ? SketchCreate(nullptr) : nullptr;
    // Has to run after the last copy, because the copier finds its objects through these fields,
    // and before any return once they have been changed.
    const auto cleanUp = [&]() {
        for (int i = 0; i < objectCount; ++i) records[i].obj->toolIndex = -1;
        source->toolData = savedData;
        source->toolEntries = savedEntries;
        source->toolEntryCount = savedCount;
    };
    // Nothing in the source has been touched at this point, so only the new blocks have to go.
    if (!doc) {
        KernelFree(steps);
        KernelFree(givens);
        KernelFree(slots);
        return kToolNoMemory;
    }
    steps->count = objectCount;
    for (int i = 0; i < objectCount; ++i) {
        // During the copying this list holds the originals; they are replaced by their copies at
        // the end.
        steps->objects[i] = records[i].obj;
        records[i].obj->toolIndex = i;
    }
    // Entries run opposite to the records. If A, B and C were selected in that order and U is an
    // unselected given, a tool's records are C, B, A, U and its entries U, A, B, C.
    for (int i = 0; i < givenCount; ++i)
        givens[i] = {records[givenCount - 1 - i].obj, records[givenCount - 1 - i].genus};
    source->toolData = steps;
    source->toolEntries = givens;
    source->toolEntryCount = givenCount;
    ToolCopyMap map = {source, givenCount, objectCount, objectCount, slots, 0};
    SketchRecord* previous = nullptr;
    // The copies are made while the new document is current; the previous sketch is put back after
    // the loop, whether or not the copying failed.
    SketchSetCurrent(doc, &previous);
    doc->loadMode = forClip ? kLoadClipBuild : kLoadToolBuild;
    int rc = 0;
    for (int i = 0; i < objectCount && rc == 0; ++i) {
        GObj* made = nullptr;
        if (i < givenCount) {
            rc = ToolCopyObjectAt(&map, i, &made, forClip);
            // A given stands for any object of its genus: the steps' parent templates are checked
            // against that genus, not against the free point that holds its place.
            if (rc == 0 && !forClip && records[i].genus > 0) made->genus = records[i].genus;
            continue;
        }
        // All givens have been copied by now and no step has, so the labels are settled before the
        // first step. With 2 givens and 5 objects this happens at i = 2.
        if (i == givenCount && !forClip) ToolAutoLabelGivens(source, &map);
        GObj* s = records[i].obj;
        const int hidden = s->hidden;
        // The original briefly carries the record's hidden value while it is copied and gets its
        // own back straight away, even if the copy fails.
        s->hidden = records[i].hidden;
        rc = ToolCopyObject(&map, s, 0, &made);
        s->hidden = hidden;
    }
    // Without steps the loop ends before i reaches givenCount, so the labelling is done here
    // instead.
    if (givenCount == objectCount && !forClip && rc == 0) ToolAutoLabelGivens(source, &map);
    doc->loadMode = kLoadToolDocument;
    SketchSetCurrent(previous, nullptr);
    cleanUp();
    // The fields are already restored and the old sketch is current again, so the half-built
    // document can be destroyed.
    if (rc) {
        KernelFree(steps);
        KernelFree(givens);
        KernelFree(slots);
        SketchDestroy(doc);
        return rc;
    }
    // The new document's own tool fields: the copies in record order, givens in the source's
    // givens order, assumed ones first.
    for (int i = 0; i < objectCount; ++i) {
        GObj* copy = ObjRefDeref(slots[i].object);
        // A record with genus 0 or below leaves the genus that the copy got from the copier.
        copy->genus = records[i].genus > 0 ? records[i].genus : copy->genus;
        copy->toolIndex = i;
        steps->objects[i] = copy;
    }
    for (int i = 0; i < givenCount; ++i) {
        // The same reversal as before the copying, now pointing at the copies.
        const ToolBuildRecord& r = records[givenCount - 1 - i];
        givens[i] = {steps->objects[givenCount - 1 - i], r.genus};
    }
    ToolGivensSort(givens, givenCount);
    // From here the new document holds both blocks. The slots served only the build and are freed.
    doc->toolData = steps;
    doc->toolEntries = givens;
    doc->toolEntryCount = givenCount;
    KernelFree(slots);
    *out = doc;
    return 0;
}

// Classifies the selection, turns the marks into records, builds the document and then asks for a
// name. Every failure after the build destroys the document, and *out is set only on full success.
int ToolCreateFromSelection(SketchRecord** out) {
    *out = nullptr;
    SketchRecord* s = CurrentSketch;
    if (!s) return kToolNothingDefined;
    ToolMarks marks;
    ToolClassifySelection(&marks);
    // Givens are counted only while a step's parents are marked, so both counts stay zero when
    // nothing selected or accepted is determined by the rest.
    if (marks.givens == 0 && marks.steps == 0) return kToolNothingDefined;
    std::vector<ToolBuildRecord> records;
    // Givens: the selected ones, most recently selected first, then the others in list order.
    for (GObj* o : selectionNewestFirst())
        if (marks.Of(o) == kMarkGiven) records.push_back({o, 1, kToolRecordGiven, 0, 0});
    // A given can be unselected when it is the implicit coordinate system that ToolIsDetermined
    // accepted by itself.
    for (GObj* o = s->firstObject; o && o != kNoLink; o = o->listNext)
        if (marks.Of(o) == kMarkGiven && !GObjIsSelected(o))
            records.push_back({o, 1, kToolRecordGiven, 0, 0});
    const int givenCount = int(records.size());
    // List order keeps a parent ahead of the steps built on it, which the copying depends on.
    for (GObj* o = s->firstObject; o && o != kNoLink; o = o->listNext) {
        const int m = marks.Of(o);
        // A step keeps its own hidden value. An implicit step always gets a nonzero one: 2 if it
        // is shown in the sketch, 3 if it is hidden there.
        if (m == kMarkStep)
            records.push_back({o, 1, kToolRecordStep, 0, o->hidden});
        else if (m == kMarkImplicit)
            records.push_back({o, 1, kToolRecordImplicit, 0, o->hidden ? 3 : 2});
    }
    const int count = int(records.size());
    ToolInferGenera(records.data(), givenCount, count - givenCount);
    const auto selectSteps = [&]() {
        for (int i = givenCount; i < count; ++i) {
            GObj* o = records[size_t(i)].obj;
            if (records[size_t(i)].kind == kToolRecordStep && GObjIsShownAndDefined(o) &&
                !GObjIsSelected(o))
                SelAddObject(o);
        }
    };
    selectSteps();
    SketchRecord* doc = nullptr;
    if (int rc = ToolDocBuild(records.data(), 0, givenCount, count, &doc)) return rc;
    char16_t name[kToolTextMax + 1] = {};
    StrGroupLoadW(kStrGroupKernelTexts, 21, name, kToolTextMax + 1);
    // The default name goes in first so that the script view has a title to show while the user is
    // being asked; the same buffer then comes back with the chosen name.
    if (SketchSetTitle(name, doc)) {
        ToolDocDestroy(doc);
        return kToolNoMemory;
    }
    ScriptViewShowTool(FrontDoc, doc);
    if (!UiAskNewToolName(name, kToolTextMax + 1)) {
        ToolDocDestroy(doc);
        return kToolNameCancelled;
    }
    if (SketchSetTitle(name, doc)) {
        ToolDocDestroy(doc);
        return kToolNoMemory;
    }
    // Leaves the steps that are shown and defined as the selection; the givens drop out of it. If
    // naming is cancelled this point is not reached.
    SelClearSelection();
    selectSteps();
    *out = doc;
    return 0;
}

void ToolCreateCommand() {
    DocRecord* front = FrontDoc;
    // The tool is built from CurrentSketch but stored with FrontDoc, so the two have to belong
    // together.
    if (!front || !FrontSketch || CurrentSketch != FrontSketch) return;
    DocElementList& slot = front->lists[kDocToolDocs];
    auto* list = static_cast<ToolDocList*>(slot.items);
    if (!list) {
        list = ToolListCreate(5, front);
        if (!list) {
            AlertShowError(kToolNoMemory, 0);
            return;
        }
        // Stored at once, so the document keeps the list even if no tool comes of the selection.
        slot.items = list;
    }
    SketchRecord* doc = nullptr;
    if (int rc = ToolCreateFromSelection(&doc)) {
        AlertShowError(rc, 0);
        return;
    }
    if (const int same = ToolFindByName(list, doc->title); same >= 0)
        ToolRemoveEntry(list, same, nullptr);
    if (!ToolDocsAdd(&list, doc)) {
        ToolDocDestroy(doc);
        AlertShowError(kToolNoMemory, 0);
        return;
    }
    // ToolDocsAdd was given the address of the list pointer, so the slot is written again in case
    // the pointer has changed.
    slot.items = list;
    MenuMarkGroupDirty(kMenuGroupModified);
    // The new tool was added last, hence count - 1.
    ToolSelect(list, list->count - 1);
}

namespace {

// Adds the not yet selected children of the selection, recursively (only undefined ones when
// undefinedOnly), to the selection; returns those added.
std::vector<GObj*> addChildren(bool undefinedOnly) {
    std::vector<GObj*> added;
    std::vector<GObj*> queue = selectionNewestFirst();
    // Walked by index because push_back in the loop may move the vector's storage.
    for (size_t i = 0; i < queue.size(); ++i) {
        GObj* o = queue[i];
        for (int k = 0; k < ArenaCountOf(o->children); ++k) {
            GObj* c = GObjListAt(o->children, k);
            // An object is queued only when it is newly selected, so none is handled twice. With
            // undefinedOnly a defined child also ends the descent along that path.
            if (!c || GObjIsSelected(c) || (undefinedOnly && c->defined)) continue;
            SelAddObject(c);
            added.push_back(c);
            queue.push_back(c);
        }
    }
    return added;
}

// Tells what may enter a clip without its parents. Points and pictures qualify even when they are
// constructed, as their copies can stand as givens.
bool independentKind(GObj* o) {
    return o->constraint == kRowFree || o->objClass == kClassPoint || o->objClass == kClassPicture;
}

// A measurement holds its value only while it is computed from its parents: a copy standing
// alone (a free measurement) would carry no value through the clip and leave whatever quotes it
// undefined. One that the clip needs comes as a step, with its own parents.
bool holdsNoValueAlone(GObj* o) {
    return o->objClass == kClassMeasure && o->constraint != kRowFree;
}

}  // namespace

// Sorts the selection and what it depends on into independent objects and steps, lets ToolDocBuild
// copy them, and writes the result to a memory stream. The outputs are cleared first, so an early
// return leaves no stale handle or size.
int ClipBuildFromSelection(int cut, StreamHandle* out, uint32_t* size, CDVNView*) {
    if (out) *out = 0;
    if (size) *size = 0;
    SketchRecord* s = CurrentSketch;
    if (!s || !out) return kToolNoMemory;
    BtnUpdateLinks(s, 1);
    const std::vector<GObj*> added = addChildren(!cut);
    // Whatever happens, a copy takes out again what it added.
    struct Restore {
        // Holds a reference, so added has to be declared before restore: destruction runs in
        // reverse order and the vector is still alive when this destructor reads it.
        const std::vector<GObj*>& added;
        bool active;
        ~Restore() {
            if (!active) return;
            for (GObj* o : added)
                if (GObjIsSelected(o)) SelRemoveBySearch(o);
        }
    } restore{added, !cut};
    const std::vector<GObj*> selection = selectionNewestFirst();
    // Reached: the selection and everything below it.
    std::unordered_map<GObj*, int> mark;  // 1 reached, 2 independent, 3 step
    std::vector<GObj*> queue = selection;
    for (GObj* o : selection) mark[o] = 1;
    for (size_t i = 0; i < queue.size(); ++i)
        for (int k = 0; k < ArenaCountOf(queue[i]->children); ++k)
            if (GObj* c = GObjListAt(queue[i]->children, k); c && !mark.count(c)) {
                mark[c] = 1;
                queue.push_back(c);
            }
    const auto reached = [&](GObj* o) { return mark.count(o) != 0; };
    // Uses find rather than operator[], which would insert the object and make reached() true for
    // it.
    const auto markOf = [&](GObj* o) {
        auto it = mark.find(o);
        return it == mark.end() ? 0 : it->second;
    };
    // A selected object is independent when it can stand alone and none of its parents was
    // reached; otherwise a step, whose reached parents (and measurements) are steps and whose
    // other parents are independent objects the clip needs.
    std::vector<GObj*> pending;
    for (GObj* o = s->lastObject; o && o != kNoLink; o = o->listPrev) {
        if (!GObjIsSelected(o)) continue;
        // Reached parents travel in the clip themselves, so an object built on one has to stay
        // attached to it as a step.
        bool parentReached = false;
        for (int k = 0; k < ArenaCountOf(o->parents); ++k)
            if (GObj* p = GObjListAt(o->parents, k); p && reached(p)) parentReached = true;
        if (independentKind(o) && !parentReached)
            mark[o] = 2;
        else
            pending.push_back(o);
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        GObj* o = pending[i];
        // An object can be queued by several children; the later visits stop here.
        if (markOf(o) == 3) continue;
        mark[o] = 3;
        for (int k = 0; k < ArenaCountOf(o->parents); ++k) {
            GObj* p = GObjListAt(o->parents, k);
            if (!p || markOf(p) == 2 || markOf(p) == 3) continue;
            // Take a selected segment whose endpoints A and B are free, unselected points. Neither
            // was reached, so both become independent, and the records are A, B and the segment:
            // two givens and one step.
            if (GObjIsSelected(p) || reached(p) || holdsNoValueAlone(p)) {
                pending.push_back(p);
            } else {
                mark[p] = 2;
            }
        }
    }
    std::vector<ToolBuildRecord> records;
    // Points are recorded as kGenusPoint whatever their own genus, since the copy no longer
    // follows the original construction.
    const auto independentRecord = [](GObj* o) {
        return ToolBuildRecord{o, o->objClass == kClassPoint ? kGenusPoint : o->genus,
                               kToolRecordGiven, 0, o->hidden};
    };
    for (GObj* o = s->firstObject; o && o != kNoLink; o = o->listNext)
        if (!GObjIsSelected(o) && markOf(o) == 2) records.push_back(independentRecord(o));
    // The selection is newest first, so walking it backwards records the earliest selected object
    // first.
    for (auto it = selection.rbegin(); it != selection.rend(); ++it)
        if (markOf(*it) == 2) records.push_back(independentRecord(*it));
    const int givenCount = int(records.size());
    // List order puts parents before children. A step that was not selected is recorded with
    // hidden 1, because it is there only to support the others.
    for (GObj* o = s->firstObject; o && o != kNoLink; o = o->listNext)
        if (markOf(o) == 3)
            records.push_back({o, o->genus, kToolRecordStep, 0, GObjIsSelected(o) ? o->hidden : 1});
    SketchUpdateExtent(0);
    SketchRecord* clip = nullptr;
    if (int rc = ToolDocBuild(records.data(), 1, givenCount, int(records.size()), &clip)) return rc;
    clip->contentExtent = s->contentExtent;
    StreamHandle handle = 0;
    int rc = StreamOpenMemory(0, 0, &handle);
    if (rc == 0) {
        rc = SketchFileWrite(handle, clip, 0, 1, 2, nullptr);
        // Writer codes below kPickleAbort count as success and become 0. From there up the stream
        // is released, and the code is returned after the clip sketch has been destroyed.
        if (rc >= kPickleAbort) {
            StreamRelease(handle);
            handle = 0;
        } else {
            rc = 0;
        }
    }
    SketchDestroy(clip);
    if (rc) return rc;
    uint32_t length = 0;
    StreamGetSize(handle, &length);
    // Writing left the position at the end; the caller expects to read from the start.
    StreamSeek(handle, 0, 0);
    *out = handle;
    if (size) *size = length;
    return 0;
}
