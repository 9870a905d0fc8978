// Undo records; see undo.h.
#include "kernel/undo.h"

#include <cstring>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "docfile/pickle.h"
#include "draw/picture.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/check.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/hitlist.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/merge.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/strgroup.h"
#include "kernel/subgraph.h"
#include "kernel/update.h"
#include "kernel/walkstack.h"
#include "kernel/wstr.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kMarkDeleted = 1;  // marked-slot event of an object deleted
constexpr int kMarkUndone = 2;   // marked-slot event of an object whose creation was undone
constexpr uint32_t kActivitiesKept = 14;
constexpr size_t kParamRecordSize = 16;  // {object, 4 unused bytes, double}
constexpr int kTextCapacity = 256;       // the Edit menu text, terminator included
constexpr int kResultBadRecord = 39;
constexpr int kResultNothing = 101;

static_assert(sizeof(UndoActionCallback) == sizeof(void*));

// --- Record layout ---

uint8_t* bytesOf(const UndoRecord* record) {
    return reinterpret_cast<uint8_t*>(const_cast<UndoRecord*>(record));
}

int typeOf(const uint8_t* entry) {
    return int(LoadU32(entry) >> 24);
}

uint32_t lengthOf(const uint8_t* entry) {
    return LoadU32(entry) & kUndoMaxPayload;
}

uint8_t* nextEntry(uint8_t* entry) {
    return entry + 4 + lengthOf(entry);
}

void setNext(UndoRecord* record, UndoRecord* next) {
    std::memcpy(bytesOf(record) + 4, &next, sizeof next);
}

void setPrevious(UndoRecord* record, UndoRecord* previous) {
    std::memcpy(bytesOf(record) + 4 + sizeof(void*), &previous, sizeof previous);
}

uint16_t actionKindWord(const UndoRecord* record) {
    return LoadU16(bytesOf(record) + 4 + 2 * sizeof(void*));
}

uint16_t nameIndexWord(const UndoRecord* record) {
    return LoadU16(bytesOf(record) + 6 + 2 * sizeof(void*));
}

// The serial the next record takes; 0 is skipped when the count wraps.
uint32_t nextSerial = 1;

// Object word i of a payload.
GObj* objectAt(const uint8_t* payload, uint32_t i) {
    return ObjRefDeref(LoadU32(payload + 4 * size_t(i)));
}

const ObjClassRow* classOf(const GObj* obj) {
    return obj->objClass >= 0 && obj->objClass < kObjClassCount ? &GObjClassRows[obj->objClass]
                                                                : nullptr;
}

int selectionNameIndex() {
    int genus = 0;
    int count = 0;
    for (GObj* obj = CurrentSketch ? CurrentSketch->selection : nullptr; obj; obj = obj->selNext) {
        genus = GenusCommonAncestor(genus, obj->genus);
        ++count;
    }
    return UndoGenusNameIndex(genus, count);
}

// --- Handlers of other subsystems ---

int applyForeign(int type, int undo, uint8_t* payload, uint32_t) {
    switch (type) {
        case 9:
            PlotUndoDomainSwap(payload);
            break;
        case 10:
        case 11:
        case 12:
        case 13:
            CoordSysUndoChange(payload, type);
            break;
        case 14:
            CaptionTextEditUndo(payload);
            break;
        case 15:
            CalcCmdUpdateChain(payload, undo);
            break;
        case 16:
            GraphUndoCoordChange(payload);
            break;
        case kUndoPictureGeometry:
            PicUndoSwapGeometry(payload);
            break;
        case kUndoPictureSwap:
            PicUndoSwapImage(payload);
            break;
        case 20:
            CaptionResizeUndo(payload);
            break;
        default:
            break;
    }
    return 0;
}

void discardForeign(int type, int, uint8_t* payload, uint32_t) {
    if (type == 14) CaptionUndoFree(payload);
    if (type == 15) CalcCmdFreeTemp(payload);
    if (type == 16) GraphUndoCoordFree(payload);
    if (type == kUndoPictureSwap) PicUndoReleaseImage(payload);
}

const UndoEntryHandlers kDefaultHandlers = {.apply = applyForeign, .discard = discardForeign};
const UndoEntryHandlers* handlers = &kDefaultHandlers;

bool foreignType(int type) {
    return (type >= 9 && type <= 16) || (type >= 18 && type <= 20);
}

// --- Detaching and reattaching ---

bool ringHead(const GObj* obj) {
    for (GObj* head : CurrentSketch->rings)
        if (head == obj) return true;
    return false;
}

// Takes one listed object out of the sketch. ringNext keeps its list predecessor (null: it was
// first); ringPrev keeps its ring place for an exact put-back within the same step: the ring
// predecessor, obj itself when obj was the head, kNoLink when it was alone in its ring.
void detachOne(GObj* obj, int markCode) {
    SelRemoveBySearch(obj);
    SketchInvalidateObject(obj);
    GObjUnlinkFromParents(obj);
    GObj* predecessor = obj->listPrev;
    GObj* ringPlace = kNoLink;
    if (obj->ringNext != kNoLink && obj->ringNext != obj)
        ringPlace = ringHead(obj) ? obj : obj->ringPrev;
    GObjRemoveFromSketch(obj);
    obj->ringNext = predecessor;
    obj->ringPrev = ringPlace;
    MarkQueryForObject(obj, markCode);
}

// Puts obj back at the ring place detachOne kept, when that place still fits.
void restoreRingPlace(GObj* obj, GObj* place) {
    SketchRecord* s = CurrentSketch;
    if (place == kNoLink || obj->ringNext == kNoLink) return;
    const int category = GObjCategory(obj);
    if (place != obj &&
        (!GObjIsListed(place) || place->ringNext == kNoLink || GObjCategory(place) != category))
        return;
    GObjUnlinkFromClassList(obj);
    HitListRingsChanged();
    GObj*& head = s->rings[category];
    if (!head) {
        obj->ringPrev = obj->ringNext = obj;
        head = obj;
    } else if (place == obj) {
        GObjRingInsertAfter(head->ringPrev, obj);
        head = obj;
    } else {
        GObjRingInsertAfter(place, obj);
    }
}

// Appends obj to each parent's children list. On failure the items added are taken back (no
// list shrinks or is freed, so the room stays for later put-backs) and false is returned.
bool relinkParents(GObj* obj) {
    const int n = ArenaCountOf(obj->parents);
    for (int i = 0; i < n; ++i) {
        GObj* p = GObjListAt(obj->parents, i);
        if (!p || GObjListAppend(&p->children, obj)) continue;
        for (int j = i - 1; j >= 0; --j)
            if (GObj* q = GObjListAt(obj->parents, j)) ArenaRemoveItem(q->children, obj->ref, 0);
        return false;
    }
    return true;
}

// UndoReattachObject; exactRing also puts obj back at the ring place detachOne kept.
int reattach(GObj* obj, bool exactRing) {
    SketchRecord* s = CurrentSketch;
    if (GObjIsListed(obj)) return 0;
    if (!relinkParents(obj)) return kResultNoMemory;
    s->structureCounter++;
    GObj* predecessor = obj->ringNext;
    GObj* ringPlace = obj->ringPrev;
    obj->ringPrev = obj->ringNext = kNoLink;
    obj->visitMark = 0;
    // A predecessor that has left the list since cannot be followed: obj goes to the end.
    if (predecessor == kNoLink || (predecessor && !GObjIsListed(predecessor)))
        predecessor = kNoLink;
    GObjInsertInSketch(obj, predecessor);
    if (exactRing) restoreRingPlace(obj, ringPlace);
    MfsFreeTree(obj->label.tree);
    obj->label.tree = nullptr;
    obj->label.width = -1;
    if (const ObjClassRow* cls = classOf(obj)) {
        const TextRecordOps* ops = cls->textRecords;
        if (ops && ops->mayRecompute && ops->recompute &&
            (ops->mayRecompute(obj, 1) || ops->mayRecompute(obj, 2)))
            ops->recompute(obj);
    }
    if (obj->label.level == 2 || obj->label.level == 4)
        LabelGetNameAndText(nullptr, obj, 0, obj->label.level, 0, 0);
    SketchInvalidateObject(obj);
    return 0;
}

// The first child of obj that is in the object list, or null.
GObj* firstListedChild(const GObj* obj) {
    for (int i = 0; i < ArenaCountOf(obj->children); ++i)
        if (GObj* child = GObjListAt(obj->children, i); child && GObjIsListed(child)) return child;
    return nullptr;
}

// Detaches the listed objects of an entry, first to last.
void detachAll(const uint8_t* payload, uint32_t n, int markCode) {
    for (uint32_t i = 0; i < n; ++i)
        if (GObj* obj = objectAt(payload, i)) UndoDetachObject(obj, markCode);
}

// Puts back the objects detachAll took, last first, each where it stood.
void reattachExact(const uint8_t* payload, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) {
        GObj* obj = objectAt(payload, i);
        // Detaching freed the room each children list needs, and no list shrinks during a step.
        if (obj && reattach(obj, true) != 0 && kKernelChecked)
            KernelBugStop("undo: an object could not be put back where it stood");
    }
}

bool selectableAfterRestore(const GObj* obj) {
    return GObjIsShownAndDefined(obj) && obj->objClass != kClassCoordSystem;
}

// Restores the detached objects of an entry, last first, and selects each that is shown, defined
// and not a coordinate system. Created objects come back at the end of the object list; deleted
// ones where each stood (its remembered predecessor is listed again by then, or was never taken),
// so an undone deletion gives back the sketch's order. When one cannot be restored, those restored
// before it are detached again (markCode) and its code is returned.
int restoreAll(const uint8_t* payload, uint32_t n, int markCode) {
    const bool where = markCode == kMarkDeleted;
    for (uint32_t i = n; i-- > 0;) {
        GObj* obj = objectAt(payload, i);
        if (!obj || GObjIsListed(obj)) continue;
        if (!where) {
            obj->ringNext = CurrentSketch->lastObject;
            obj->ringPrev = kNoLink;
        }
        if (const int rc = reattach(obj, where)) {
            detachAll(payload + 4 * size_t(i + 1), n - i - 1, markCode);
            return rc;
        }
        if (selectableAfterRestore(obj)) SelAddObject(obj);
    }
    return 0;
}

// Undo of a creation: the objects leave, and their parents that remain are selected.
void undoCreation(const uint8_t* payload, uint32_t n) {
    detachAll(payload, n, kMarkUndone);
    for (uint32_t i = 0; i < n; ++i) {
        GObj* obj = objectAt(payload, i);
        if (!obj) continue;
        for (int k = 0; k < ArenaCountOf(obj->parents); ++k) {
            GObj* p = GObjListAt(obj->parents, k);
            if (p && GObjIsListed(p) && selectableAfterRestore(p)) SelAddObject(p);
        }
    }
}

// Selects an object an entry shows or selects, when it is in the sketch: undoing a creation takes
// its objects out before later entries of the record show or select them.
void selectIfListed(GObj* obj) {
    if (obj->defined && GObjIsListed(obj)) SelAddObject(obj);
}

void showAll(const uint8_t* payload, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        GObj* obj = objectAt(payload, i);
        if (!obj) continue;
        GObjSetHiddenIfChanged(obj, 0, 0);
        selectIfListed(obj);
    }
}

// Hides the objects of an entry: with 1, or with the value of each in values (null: none).
void hideAll(const uint8_t* payload, uint32_t n, const uint8_t* values) {
    for (uint32_t i = 0; i < n; ++i) {
        GObj* obj = objectAt(payload, i);
        if (!obj) continue;
        int value = values ? int(LoadU32(values + 4 * size_t(i))) : 1;
        if (value < 1 || value > 4) value = 1;
        GObjSetHiddenIfChanged(obj, value, 0);
        SelRemoveBySearch(obj);
    }
}

// The payload of the hidden values that follow a type-7 entry, or null.
const uint8_t* hiddenValuesAfter(uint8_t* entry) {
    uint8_t* next = nextEntry(entry);
    return typeOf(next) == kUndoHiddenValues && lengthOf(next) == lengthOf(entry) ? next + 4
                                                                                  : nullptr;
}

void selectShown(const uint8_t* payload, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        GObj* obj = objectAt(payload, i);
        if (obj && obj->hidden == 0) selectIfListed(obj);
    }
}

// --- State exchange ---

ObjPickleFn stateMethod(const GObj* obj) {
    const ObjClassRow* cls = classOf(obj);
    return cls ? cls->pickleState : nullptr;
}

// The size of obj's state record, measured through its class; 0 for a class without state.
uint32_t stateSize(GObj* obj) {
    ObjPickleFn pickle = stateMethod(obj);
    if (!pickle) return 0;
    PickleContext ctx = {};
    ctx.pass = kPicklePassMeasure;
    ctx.source.kind = kPickleSideObject;
    ctx.source.obj = obj;
    ctx.destination.kind = kPickleSideMemory;
    ctx.destination.size = -1;
    if (pickle(&ctx) >= kResultAbort || ctx.destination.size < 0) return 0;
    return uint32_t(ctx.destination.size);
}

// Swaps obj's state with size bytes at bytes; 0 or the class's abort code.
int exchangeState(GObj* obj, uint8_t* bytes, uint32_t size) {
    ObjPickleFn pickle = stateMethod(obj);
    if (!pickle || size == 0) return 0;
    PickleContext ctx = {};
    ctx.pass = kPicklePassExchange;
    ctx.source.kind = kPickleSideMemory;
    ctx.source.size = int32_t(size);
    ctx.source.cursor = bytes;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.obj = obj;
    const int rc = pickle(&ctx);
    return rc >= kResultAbort ? rc : 0;
}

// Swaps the saved words of each type-23 entry from first up to end with the first items of its
// object's values list. Its own inverse.
void exchangeValues(uint8_t* first, uint8_t* end) {
    for (uint8_t* entry = first; entry < end; entry = nextEntry(entry)) {
        const uint32_t length = lengthOf(entry);
        if (length < 4) continue;
        uint8_t* payload = entry + 4;
        GObj* obj = objectAt(payload, 0);
        if (!obj) continue;
        MotionStopForObject(obj, 1, 1);
        int count = 0;
        uint32_t* items = ArenaCountAndPointer(obj->values, &count);
        const uint32_t n = (length - 4) / 4;
        for (uint32_t i = 0; i < n && int(i) < count; ++i) {
            const uint32_t saved = LoadU32(payload + 4 + 4 * size_t(i));
            StoreU32(payload + 4 + 4 * size_t(i), items[i]);
            items[i] = saved;
        }
    }
}

// Swaps the saved values of a type-24 entry with its parameters' values. Its own inverse.
void exchangeParams(uint8_t* entry) {
    if (!entry) return;
    uint8_t* payload = entry + 4;
    const uint32_t length = lengthOf(entry);
    for (size_t at = 0; at + kParamRecordSize <= length; at += kParamRecordSize) {
        const ObjRef ref = LoadU32(payload + at);
        if (!ref) break;
        GObj* obj = ObjRefDeref(ref);
        if (!obj || !CalcIsParameter(obj)) continue;
        MotionStopForObject(obj, 1, 1);
        const double old = reinterpret_cast<CalcObject*>(obj)->part.num.value;
        CalcSetParamValue(obj, 0, LoadF64(payload + at + 8));
        StoreF64(payload + at + 8, old);
        GObjRecomputeRedraw(obj);
    }
}

// Chains the objects of a moved-objects payload, each linked to the one before it.
GObj* chainMoved(const uint8_t* payload, uint32_t n) {
    GObj* chain = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        GObj* obj = objectAt(payload, i);
        if (!obj) continue;
        obj->chainNext = chain;
        chain = obj;
    }
    return chain;
}

// Recomputes what depends on the moved objects. When the update list cannot be allocated the
// dependents are collected and updated through the chain, which allocates nothing.
void updateMovedDependents(const uint8_t* payload, uint32_t n) {
    GObjUpdatePair* pairs = nullptr;
    if (SubgraphCollectMarked(chainMoved(payload, n), &pairs)) {
        GObjUpdateList(pairs);
        KernelFree(pairs);
        return;
    }
    GObj* head = chainMoved(payload, n);
    if (!head) return;
    GObjCollectDependents(&head, 0);
    GObjUpdateChain(head, 1, nullptr);
}

// A moved point positioned by a parameter (construction flag bit 2: points on paths, unit points)
// takes its parameter from its restored position.
void takeParameterFromPosition(GObj* obj) {
    if (obj->objClass != kClassPoint || obj->constraint < 0 ||
        obj->constraint >= kConstraintCount ||
        !(ConstraintTable[obj->constraint].flags & kConstraintParamPosition))
        return;
    const GeomPoint at = PointObjPosition(obj);
    PointObjSetValue(obj, at.x, at.y, obj->defined, nullptr, 0);
}

// Whether a type-23 entry from first up to end gives back values words of obj: then its values
// are the ones it had, not taken again from its restored position.
bool valuesGivenBack(uint8_t* first, uint8_t* end, const GObj* obj) {
    for (uint8_t* entry = first; entry < end; entry = nextEntry(entry))
        if (lengthOf(entry) >= 8 && objectAt(entry + 4, 0) == obj) return true;
    return false;
}

// The state exchange of a type-17 or type-21 entry and the entries after it (22, then any 23,
// then an optional 24): the same for undo and redo, and its own inverse. All or nothing: when a
// class refuses its state, what was exchanged is exchanged back and the code returned.
int exchangeMoved(uint8_t* payload, uint32_t length) {
    uint8_t* entry = payload + length;
    if (typeOf(entry) != kUndoStates) return kResultBadRecord;
    uint8_t* states = entry + 4;
    const uint32_t statesLength = lengthOf(entry);
    const uint32_t n = length / 4;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (GObj* obj = objectAt(payload, i)) total += stateSize(obj);
    if (total > statesLength) return kResultBadRecord;
    uint8_t* valuesFirst = nextEntry(entry);
    uint8_t* valuesEnd = valuesFirst;
    while (typeOf(valuesEnd) == kUndoValues) valuesEnd = nextEntry(valuesEnd);
    uint8_t* params = typeOf(valuesEnd) == kUndoParams ? valuesEnd : nullptr;

    exchangeValues(valuesFirst, valuesEnd);
    exchangeParams(params);
    uint8_t* at = states;
    for (uint32_t i = 0; i < n; ++i) {
        GObj* obj = objectAt(payload, i);
        if (!obj) continue;
        MotionStopForObject(obj, 1, 1);
        SketchInvalidatePainted(obj);
        const uint32_t size = stateSize(obj);
        if (const int rc = exchangeState(obj, at, size)) {
            // Everything exchanged so far goes back, newest first.
            for (uint32_t j = i; j-- > 0;) {
                GObj* done = objectAt(payload, j);
                if (!done) continue;
                at -= stateSize(done);
                exchangeState(done, at, stateSize(done));
                if (!valuesGivenBack(valuesFirst, valuesEnd, done)) takeParameterFromPosition(done);
                SketchInvalidatePainted(done);
            }
            exchangeParams(params);
            exchangeValues(valuesFirst, valuesEnd);
            return rc;
        }
        at += size;
        if (!valuesGivenBack(valuesFirst, valuesEnd, obj)) takeParameterFromPosition(obj);
        obj->recomputeCount++;
        const ObjClassRow* cls = classOf(obj);
        if (cls && cls->textGroup >= 1 && cls->textGroup <= 5) ObjClassTextDispatch(obj);
    }
    updateMovedDependents(payload, n);
    return 0;
}

// --- Applying entries ---

// Applies the entry at entry in direction undo, or, with reverse, takes back an apply in that
// direction that succeeded (which must not fail).
int applyEntry(int undo, uint8_t* entry, bool reverse) {
    const int type = typeOf(entry);
    const uint32_t length = lengthOf(entry);
    uint8_t* payload = entry + 4;
    const uint32_t n = length / 4;
    const int direction = reverse ? !undo : undo;
    switch (type) {
        case kUndoCreated:
            if (reverse) {
                if (undo)
                    reattachExact(payload, n);
                else
                    detachAll(payload, n, kMarkUndone);
                return 0;
            }
            if (undo) {
                undoCreation(payload, n);
                return 0;
            }
            return restoreAll(payload, n, kMarkUndone);
        case kUndoDeleted:
            if (reverse) {
                if (undo)
                    detachAll(payload, n, kMarkDeleted);
                else
                    reattachExact(payload, n);
                return 0;
            }
            if (undo) return restoreAll(payload, n, kMarkDeleted);
            detachAll(payload, n, kMarkDeleted);
            return 0;
        case 3: {
            uint8_t* pairs = nextEntry(entry);
            const bool withPairs = typeOf(pairs) == 25;
            return MergeApply(direction, payload, length, withPairs ? pairs + 4 : nullptr,
                              withPairs ? lengthOf(pairs) : 0, 0)
                       ? 0
                       : kResultNoMemory;
        }
        case 4:
            return MergeOntoApply(direction, payload) ? 0 : kResultNoMemory;
        case 5:
            SplitSharedApply(direction, payload, length);
            return 0;
        case 6:
            SplitFromApply(payload, direction);
            return 0;
        case kUndoHidden:
        case kUndoShown:
            if ((type == kUndoHidden) == bool(direction))
                showAll(payload, n);
            else
                hideAll(payload, n, type == kUndoHidden ? hiddenValuesAfter(entry) : nullptr);
            return 0;
        case 17:
        case kUndoMoved: {
            const int rc = exchangeMoved(payload, length);
            return reverse ? 0 : rc;
        }
        case kUndoSelect:
            if (!reverse) selectShown(payload, n);
            return 0;
        case kUndoCallback: {
            if (length < kUndoCallbackLength) return 0;
            void* data;
            UndoActionCallback callback;
            std::memcpy(&data, payload, sizeof data);
            std::memcpy(&callback, payload + sizeof(void*), sizeof callback);
            const int rc = callback(data, direction ? 2 : 3, nullptr);
            return reverse ? 0 : rc;
        }
        case kUndoReselect:
            if (!reverse && undo) {
                SelClearSelection();
                selectShown(payload, n);
            }
            return 0;
        case 29:
            FlipApply(length, payload);
            return 0;
        default:
            if (foreignType(type)) {
                const int rc = handlers->apply(type, direction, payload, length);
                return reverse ? 0 : rc;
            }
            return 0;  // 22 to 25 are read with the entry before them; 30 to 32 and the rest
    }
}

void destroyDetached(GObj* obj) {
    if (obj && !GObjIsListed(obj)) GObjDestroy(obj, 0, 1);
}

// The records from oldest to newest of the list that holds record.
UndoRecord* oldestOf(UndoRecord* record) {
    while (record && UndoRecordPrevious(record)) record = UndoRecordPrevious(record);
    return record;
}

// --- Deletion walk ---

// Frame stages of the deletion walk (WalkFrame::next): 0 and above, the index of the next child
// to take; kStageSelf, detaching the object; kStageRule - k, step k of its delete rule.
constexpr int32_t kStageSelf = -1;
constexpr int32_t kStageRule = -2;

int deleteRuleOf(const GObj* obj) {
    if (obj->constraint < 0 || obj->constraint >= kConstraintCount) return 0;
    return int((ConstraintTable[obj->constraint].flags & kConstraintDeleteCodeMask) >>
               kConstraintDeleteCodeShift);
}

// The parent that step k of obj's delete rule takes next, or null; *done when the rule has no
// step k.
GObj* deleteRuleStep(GObj* obj, int k, bool* done) {
    *done = false;
    GObj* first = GObjListAt(obj->parents, 0);
    GObj* second = GObjListAt(obj->parents, 1);
    auto childless = [](GObj* p) { return p && ArenaCountOf(p->children) == 0 ? p : nullptr; };
    switch (deleteRuleOf(obj)) {
        case 1:
            if (k >= ArenaCountOf(obj->parents)) break;
            if (GObj* p = GObjListAt(obj->parents, k); p && GObjIsListed(p)) return p;
            return nullptr;
        case 2:
            if (k == 0) return childless(first);
            break;
        case 3:
            if (k == 0) return childless(second);
            break;
        case 4:
            if (k == 0) return childless(first);
            if (k == 1) return second && GObjIsListed(second) ? second : nullptr;
            break;
        default:
            break;
    }
    *done = true;
    return nullptr;
}

}  // namespace

// --- Records ---

UndoRecord* UndoRecordNext(const UndoRecord* record) {
    UndoRecord* next;
    std::memcpy(&next, bytesOf(record) + 4, sizeof next);
    return next;
}

UndoRecord* UndoRecordPrevious(const UndoRecord* record) {
    UndoRecord* previous;
    std::memcpy(&previous, bytesOf(record) + 4 + sizeof(void*), sizeof previous);
    return previous;
}

uint32_t UndoRecordSerial(const UndoRecord* record) {
    return LoadU32(bytesOf(record) + 8 + 2 * sizeof(void*));
}

uint32_t UndoTopSerial(const SketchRecord* sketch) {
    return sketch && sketch->undoTop ? UndoRecordSerial(sketch->undoTop) : 0;
}

UndoRecord* UndoRecordOfSerial(const SketchRecord* sketch, uint32_t serial) {
    if (!sketch || serial == 0) return nullptr;
    for (UndoRecord* r = sketch->undoTop; r; r = UndoRecordPrevious(r))
        if (UndoRecordSerial(r) == serial) return r;
    return nullptr;
}

void UndoSetNameIndex(UndoRecord* record, int nameIndex) {
    if (!record) return;
    StoreU16(bytesOf(record) + 6 + 2 * sizeof(void*), uint16_t(nameIndex));
    if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupUndo);
}

const UndoEntryHandlers* UndoEntryHandlersInstall(const UndoEntryHandlers* h) {
    const UndoEntryHandlers* previous = handlers;
    handlers = h ? h : &kDefaultHandlers;
    return previous;
}

int UndoGenusNameIndex(int genus, int count) {
    if (genus == 0) genus = 1;
    return genus * 2 - 2 + (count > 1 ? 1 : 0);
}

void UndoAbandonRecord(UndoRecord* record) {
    KernelFree(record);
}

void UndoWriteEntryHeader(uint8_t** cursor, int type, size_t length) {
    StoreU32(*cursor, uint32_t(type) << 24 | uint32_t(length & kUndoMaxPayload));
    *cursor += 4;
}

UndoRecord* UndoBeginRecord(const UndoDescriptor* descriptor, int entryCount, size_t payloadBytes,
                            uint8_t** cursor) {
    if (payloadBytes > kUndoMaxPayload || entryCount < 0) return nullptr;
    const size_t nameBytes = descriptor->name ? (size_t(WStrLen(descriptor->name)) + 1) * 2 : 0;
    if (nameBytes > kUndoMaxPayload) return nullptr;
    const size_t size = 4 + kUndoHeaderLength + (descriptor->name ? 4 + nameBytes : 0) +
                        4 * size_t(entryCount) + payloadBytes + 4;
    auto* block = static_cast<uint8_t*>(KernelAlloc(size, kAllocZero));
    if (!block) return nullptr;
    auto* record = reinterpret_cast<UndoRecord*>(block);
    uint8_t* p = block;
    UndoWriteEntryHeader(&p, kUndoEntryHeader, kUndoHeaderLength);
    setNext(record, nullptr);
    setPrevious(record, nullptr);
    p += 2 * sizeof(void*);
    uint16_t kind = descriptor->name ? 0 : uint16_t(descriptor->actionKind);
    if (descriptor->hiddenWord) kind |= kUndoHiddenWord;
    const int nameIndex = descriptor->nameIndex == -1   ? selectionNameIndex()
                          : descriptor->nameIndex == -2 ? kUndoNameNone
                                                        : descriptor->nameIndex;
    StoreU16(p, kind);
    StoreU16(p + 2, uint16_t(nameIndex));
    StoreU32(p + 4, nextSerial);
    if (++nextSerial == 0) nextSerial = 1;
    p += 8;
    if (descriptor->name) {
        UndoWriteEntryHeader(&p, kUndoEntryName, nameBytes);
        std::memcpy(p, descriptor->name, nameBytes);
        p += nameBytes;
    }
    *cursor = p;
    p += 4 * size_t(entryCount) + payloadBytes;
    UndoWriteEntryHeader(&p, kUndoEntryEnd, 0);
    return record;
}

void UndoWriteObjectChain(GObj* chain, int type, uint8_t** cursor, int count) {
    UndoWriteEntryHeader(cursor, type, 4 * size_t(count));
    GObj* obj = chain;
    for (int i = 0; i < count; ++i) {
        StoreU32(*cursor, ObjRefOf(obj));
        *cursor += 4;
        if (obj) obj = obj->chainNext;
    }
}

int UndoCommit(UndoRecord* record, int performNow) {
    SketchRecord* s = CurrentSketch;
    size_t freed = 0;
    UndoClearRedo(s, &freed);
    setPrevious(record, s->undoTop);
    setNext(record, nullptr);
    if (s->undoTop) setNext(s->undoTop, record);
    int rc = 0;
    if (performNow) {
        s->redoTop = record;
        rc = UndoStep(0);
    } else {
        UndoSetHead(record);
    }
    if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupUndo);
    return rc;
}

int UndoRecordObjectList(const UndoDescriptor* descriptor, GObj* chain, int performNow) {
    int count = 0;
    int genus = 0;
    for (GObj* obj = chain; obj; obj = obj->chainNext) {
        genus = GenusCommonAncestor(genus, obj->genus);
        ++count;
    }
    UndoDescriptor d = *descriptor;
    if (d.nameIndex == -1) d.nameIndex = UndoGenusNameIndex(genus, count);
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&d, 1, 4 * size_t(count), &cursor);
    if (!record) return kResultNoMemory;
    UndoWriteObjectChain(chain, d.actionKind, &cursor, count);
    return UndoCommit(record, performNow);
}

int UndoRegisterAction(UndoActionCallback callback, int performNow, void* data) {
    UndoDescriptor descriptor = {0, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, kUndoCallbackLength, &cursor);
    if (!record) {
        callback(data, performNow ? 0 : 1, nullptr);
        return 0;
    }
    UndoWriteEntryHeader(&cursor, kUndoCallback, kUndoCallbackLength);
    std::memcpy(cursor, &data, sizeof data);
    std::memcpy(cursor + sizeof(void*), &callback, sizeof callback);
    // A perform that fails leaves the record on the redo side, where it is discarded in turn.
    UndoCommit(record, performNow);
    return 1;
}

int UndoAppendAction(UndoActionCallback callback, void* data) {
    SketchRecord* s = CurrentSketch;
    UndoRecord* old = s ? s->undoTop : nullptr;
    uint8_t* end = old ? bytesOf(old) : nullptr;
    while (end && typeOf(end) != kUndoEntryEnd) end = nextEntry(end);
    const size_t used = old ? size_t(end - bytesOf(old)) : 0;
    auto* block =
        old ? static_cast<uint8_t*>(KernelAlloc(used + 4 + 4 + kUndoCallbackLength + 4, 0))
            : nullptr;
    if (!block) {
        callback(data, 1, nullptr);
        return 0;
    }
    std::memcpy(block, bytesOf(old), used);
    uint8_t* p = block + used;
    UndoWriteEntryHeader(&p, kUndoStepMark, 0);
    UndoWriteEntryHeader(&p, kUndoCallback, kUndoCallbackLength);
    std::memcpy(p, &data, sizeof data);
    std::memcpy(p + sizeof(void*), &callback, sizeof callback);
    p += kUndoCallbackLength;
    UndoWriteEntryHeader(&p, kUndoEntryEnd, 0);
    // The new block takes the old one's place in the list and in the sketch's marks.
    auto* record = reinterpret_cast<UndoRecord*>(block);
    if (UndoRecord* previous = UndoRecordPrevious(old)) setNext(previous, record);
    if (UndoRecord* next = UndoRecordNext(old)) setPrevious(next, record);
    s->undoTop = record;
    if (s->savedMark == old) s->savedMark = record;
    KernelFree(old);
    return 1;
}

namespace {

// The first entry of a record after its header and name entries, and the end of its entries.
uint8_t* firstEntryOf(UndoRecord* record) {
    uint8_t* entry = nextEntry(bytesOf(record));
    if (typeOf(entry) == kUndoEntryName) entry = nextEntry(entry);
    return entry;
}
uint8_t* endEntryOf(UndoRecord* record) {
    uint8_t* entry = firstEntryOf(record);
    while (typeOf(entry) != kUndoEntryEnd) entry = nextEntry(entry);
    return entry;
}

bool endsStep(const uint8_t* entry) {
    const int type = typeOf(entry);
    return type == kUndoStepMark || type == kUndoEntryEnd;
}

// The steps of the record whose first entry (its header) is first: one more than its marks.
int stepCountOf(uint8_t* first) {
    int steps = 1;
    for (uint8_t* e = first; typeOf(e) != kUndoEntryEnd; e = nextEntry(e))
        if (typeOf(e) == kUndoStepMark) ++steps;
    return steps;
}

// The first entry of step i: the record's first entry, or the one after its i-th mark.
uint8_t* stepStart(uint8_t* first, int i) {
    uint8_t* e = first;
    for (; i > 0; e = nextEntry(e))
        if (typeOf(e) == kUndoStepMark) --i;
    return e;
}

// Calls fn(entry) for each entry of the record but its marks and end, the steps newest first
// (newestFirst) or oldest first, each step's entries in record order; stops when fn returns false.
template <typename Fn>
void forEachInStepOrder(uint8_t* first, bool newestFirst, Fn fn) {
    const int steps = stepCountOf(first);
    for (int i = 0; i < steps; ++i) {
        for (uint8_t* e = stepStart(first, newestFirst ? steps - 1 - i : i); !endsStep(e);
             e = nextEntry(e))
            if (!fn(e)) return;
    }
}

// Entry k (from 0) of the order forEachInStepOrder walks; null past the last.
uint8_t* entryInStepOrder(uint8_t* first, bool newestFirst, int k) {
    uint8_t* found = nullptr;
    forEachInStepOrder(first, newestFirst, [&](uint8_t* e) {
        if (k-- > 0) return true;
        found = e;
        return false;
    });
    return found;
}

}  // namespace

namespace {

// UndoJoinRecords; with topFirst undoTop is copied as the first step, the others after it.
int joinRecords(UndoRecord* first, const UndoDescriptor* descriptor, bool topFirst) {
    SketchRecord* s = CurrentSketch;
    if (!s || !first || first == s->undoTop || s->redoTop) return 0;
    size_t bytes = 0;
    int marks = -1;
    for (UndoRecord* r = first; r; r = r == s->undoTop ? nullptr : UndoRecordNext(r)) {
        bytes += size_t(endEntryOf(r) - firstEntryOf(r));
        ++marks;
    }
    uint8_t* cursor = nullptr;
    UndoRecord* joined = UndoBeginRecord(descriptor, marks, bytes, &cursor);
    if (!joined) return kResultNoMemory;
    UndoRecord* previous = UndoRecordPrevious(first);
    UndoRecord* const last = s->undoTop;
    auto copy = [&](UndoRecord* r, bool firstStep) {
        if (!firstStep) UndoWriteEntryHeader(&cursor, kUndoStepMark, 0);
        uint8_t* from = firstEntryOf(r);
        const size_t n = size_t(endEntryOf(r) - from);
        std::memcpy(cursor, from, n);
        cursor += n;
    };
    if (topFirst) copy(last, true);
    for (UndoRecord* r = first; r;) {
        UndoRecord* next = r == last ? nullptr : UndoRecordNext(r);
        if (!topFirst || r != last) copy(r, !topFirst && r == first);
        // The saved state inside the joined steps is gone; at their end it is the joined record.
        if (s->savedMark == r) s->savedMark = r == last ? joined : kUndoSavedGone;
        KernelFree(r);
        r = next;
    }
    setPrevious(joined, previous);
    setNext(joined, nullptr);
    if (previous) setNext(previous, joined);
    s->undoTop = joined;
    if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupUndo);
    return 0;
}

}  // namespace

int UndoJoinRecords(UndoRecord* first, const UndoDescriptor* descriptor) {
    return joinRecords(first, descriptor, false);
}

int UndoJoinRecordsTopFirst(UndoRecord* first, const UndoDescriptor* descriptor) {
    return joinRecords(first, descriptor, true);
}

int UndoBlobCallback(void* data, int phase, PlaceholderArg* out) {
    auto* blob = static_cast<UndoBlob*>(data);
    switch (phase) {
        case 0:
        case 1:
            RtFree(blob);
            break;
        case 2:
        case 3:
            blob->restore(UndoBlobBytes(blob), phase == 2);
            break;
        case 4:
            if (out) *out = PlaceholderArg::GroupItem(kStrGroupUndoNames, blob->actionKind);
            break;
        default:
            break;
    }
    return 0;
}

// --- Steps ---

void UndoSetHead(UndoRecord* record) {
    SketchRecord* s = CurrentSketch;
    if (s->savedMark == s->undoTop || record == s->savedMark)
        MenuMarkGroupDirty(kMenuGroupModified);
    s->undoTop = record;
}

void UndoAfterStep(int undo) {
    SketchRecord* s = CurrentSketch;
    if (undo) {
        UndoRecord* record = s->undoTop;
        s->redoTop = record;
        UndoSetHead(UndoRecordPrevious(record));
    } else {
        UndoRecord* record = s->redoTop;
        UndoSetHead(record);
        s->redoTop = UndoRecordNext(record);
    }
}

int UndoApplyEntry(int undo, int type, uint32_t length, uint8_t* payload) {
    uint8_t* entry = payload - 4;
    if (typeOf(entry) != type || lengthOf(entry) != length) return kResultBadRecord;
    return applyEntry(undo, entry, false);
}

int UndoStep(int undo) {
    SketchRecord* s = CurrentSketch;
    if (!s) return kResultNothing;
    UndoRecord* record = undo ? s->undoTop : s->redoTop;
    SelClearSelection();
    if (!record) return kResultNothing;
    // No list may shrink while the step runs: taking entries back re-adds objects to children
    // lists in the room their removal left.
    const bool trim = ArenaSetTrimEnabled(false);
    uint8_t* first = bytesOf(record);
    int rc = 0;
    int applied = 0;
    forEachInStepOrder(first, undo != 0, [&](uint8_t* entry) {
        rc = applyEntry(undo, entry, false);
        if (rc) return false;
        ++applied;
        return true;
    });
    if (rc) {
        // Newest first; entries are found again from the start, records hold few of them.
        for (int k = applied - 1; k >= 0; --k)
            applyEntry(undo, entryInStepOrder(first, undo != 0, k), true);
        SelClearSelection();
    }
    ArenaSetTrimEnabled(trim);
    if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupUndo);
    if (rc == 0) UndoAfterStep(undo);
    return rc;
}

// --- Freeing ---

void UndoDiscardEntry(uint8_t* entry, int redoSide) {
    const int type = typeOf(entry);
    const uint32_t length = lengthOf(entry);
    uint8_t* payload = entry + 4;
    const uint32_t n = length / 4;
    switch (type) {
        case kUndoCreated:
        case kUndoDeleted:
            // Children stand before their parents, so each is destroyed while its parents live.
            if (bool(redoSide) == (type == kUndoCreated))
                for (uint32_t i = 0; i < n; ++i) destroyDetached(objectAt(payload, i));
            break;
        case 3:  // triples {source, replacement, hidden}: the sources a merge removed
            if (!redoSide)
                for (uint32_t i = 0; i + 3 <= n; i += 3) destroyDetached(objectAt(payload, i));
            break;
        case 5:  // {point, 4 position words, then {child, copy} pairs}: the copies a split made
            // A copy stands in one pair per child it took: destroyed at its first.
            if (redoSide)
                for (uint32_t i = 6; i < n; i += 2) {
                    bool earlier = false;
                    for (uint32_t j = 6; j < i && !earlier; j += 2)
                        earlier =
                            LoadU32(payload + 4 * size_t(j)) == LoadU32(payload + 4 * size_t(i));
                    if (!earlier) destroyDetached(objectAt(payload, i));
                }
            break;
        case 6:  // {object, construction, genus, parents list, values list}
            if (!redoSide && n >= 5) {
                ArenaList parents = LoadU32(payload + 12);
                ArenaList values = LoadU32(payload + 16);
                ArenaFree(&parents);
                ArenaFree(&values);
            }
            break;
        case 25:  // {object, parents list} pairs
            for (uint32_t i = 0; i + 2 <= n; i += 2) {
                ArenaList list = LoadU32(payload + 4 * size_t(i + 1));
                ArenaFree(&list);
            }
            break;
        case kUndoCallback:
            if (length >= kUndoCallbackLength) {
                void* data;
                UndoActionCallback callback;
                std::memcpy(&data, payload, sizeof data);
                std::memcpy(&callback, payload + sizeof(void*), sizeof callback);
                callback(data, redoSide ? 0 : 1, nullptr);
            }
            break;
        default:
            if (foreignType(type)) handlers->discard(type, redoSide, payload, length);
            break;
    }
}

void UndoFreeRecord(UndoRecord** record, size_t* sizeOut, int towardsNewer, int redoSide) {
    UndoRecord* r = *record;
    forEachInStepOrder(bytesOf(r), redoSide != 0, [&](uint8_t* entry) {
        UndoDiscardEntry(entry, redoSide);
        return true;
    });
    uint8_t* entry = bytesOf(r);
    while (typeOf(entry) != kUndoEntryEnd) entry = nextEntry(entry);
    *sizeOut += size_t(entry + 4 - bytesOf(r));
    UndoRecord* previous = UndoRecordPrevious(r);
    UndoRecord* next = UndoRecordNext(r);
    if (previous) setNext(previous, next);
    if (next) setPrevious(next, previous);
    SketchRecord* s = CurrentSketch;
    if (s && s->savedMark == r) s->savedMark = kUndoSavedGone;
    if (s && s->undoTop == r) s->undoTop = previous;
    if (s && s->redoTop == r) s->redoTop = next;
    *record = towardsNewer ? next : previous;
    KernelFree(r);
}

void UndoClearRedo(SketchRecord* sketch, size_t* sizeOut) {
    SketchHoldScope current(sketch);
    UndoRecord* first = sketch->undoTop ? UndoRecordNext(sketch->undoTop) : sketch->redoTop;
    UndoRecord* newest = first;
    while (newest && UndoRecordNext(newest)) newest = UndoRecordNext(newest);
    for (UndoRecord* r = newest; r && r != sketch->undoTop;) UndoFreeRecord(&r, sizeOut, 0, 1);
    sketch->redoTop = nullptr;
}

size_t UndoClearAll(SketchRecord* sketch) {
    SketchHoldScope current(sketch);
    size_t freed = 0;
    const bool atSaved = sketch->savedMark == sketch->undoTop;
    UndoClearRedo(sketch, &freed);
    for (UndoRecord* r = oldestOf(sketch->undoTop); r;) UndoFreeRecord(&r, &freed, 1, 0);
    // The history is gone, not the sketch's state: at the saved state it stays saved.
    if (atSaved) sketch->savedMark = nullptr;
    sketch->undoTop = nullptr;
    sketch->redoTop = nullptr;
    if (sketch->savedMark == nullptr) MenuMarkGroupDirty(kMenuGroupModified);
    return freed;
}

// --- Detaching objects ---

void UndoDetachObject(GObj* obj, int markCode) {
    if (!GObjIsListed(obj)) return;
    // Callers detach children before their parents; an attached listed child here is a bug.
    // Release builds detach and destroy such children leaf first, allocating nothing. Children
    // outside the object list (made without insertion) belong to whoever made them and stay.
    while (GObj* child = firstListedChild(obj)) {
        if (kKernelChecked) KernelBugStop("UndoDetachObject: a child is still attached");
        GObj* leaf = child;
        while (GObj* below = firstListedChild(leaf)) leaf = below;
        detachOne(leaf, markCode);
        GObjDestroy(leaf, 0, 1);
    }
    detachOne(obj, markCode);
}

int UndoReattachObject(GObj* obj) {
    return reattach(obj, false);
}

int UndoReattachObjectExact(GObj* obj) {
    return reattach(obj, true);
}

int UndoCollectForDelete(GObj* obj, GObj** first, GObj** last) {
    auto append = [&](GObj* o) {
        o->chainNext = nullptr;
        if (*first)
            (*last)->chainNext = o;
        else
            *first = o;
        *last = o;
    };
    // The walk follows the recursive definition on an explicit stack: an object's children
    // (each taken from the front of the list as it stands, since each leaves it as it detaches),
    // then the object itself, then the parents its delete rule takes.
    WalkStack stack;
    if (!stack.Push(obj, 0)) return kResultNoMemory;
    while (!stack.Empty()) {
        WalkFrame& frame = stack.Top();
        GObj* o = frame.obj;
        GObj* next = nullptr;
        if (frame.next >= 0) {
            GObj* child = GObjListAt(o->children, frame.next);
            if (!child) {
                frame.next = kStageSelf;
                continue;
            }
            // A listed child leaves the list as it is detached, so the next one moves up; one
            // outside the object list is not the deletion's and is stepped over.
            if (!GObjIsListed(child)) {
                frame.next++;
                continue;
            }
            next = child;
        } else if (frame.next == kStageSelf) {
            if (GObjIsListed(o)) {
                UndoDetachObject(o, kMarkDeleted);
                append(o);
            }
            frame.next = kStageRule;
            continue;
        } else {
            const int k = kStageRule - frame.next;
            bool done = false;
            next = deleteRuleStep(o, k, &done);
            if (done) {
                stack.Pop();
                continue;
            }
            frame.next--;
            if (!next) continue;
        }
        if (!stack.Push(next, 0)) return kResultNoMemory;
    }
    return 0;
}

// --- Names and commands ---

void UndoActionName(char16_t* text, int commandItem) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    UndoRecord* record = commandItem == kUndoCommandItem ? s->undoTop : s->redoTop;
    if (!record) return;
    static const char16_t kEmpty[] = u"";
    PlaceholderArg args[3] = {PlaceholderArg::Wide(kEmpty), PlaceholderArg::Wide(kEmpty),
                              PlaceholderArg::Wide(kEmpty)};
    char16_t name[kTextCapacity];
    const uint16_t kind = actionKindWord(record);
    const int action = kind & ~kUndoHiddenWord;
    if (action != 0) {
        args[0] = PlaceholderArg::GroupItem(kStrGroupUndoNames, action);
        if (kind & kUndoHiddenWord) args[1] = PlaceholderArg::GroupItem(kStrGroupUndoNames, 0);
        const uint16_t index = nameIndexWord(record);
        if (index != kUndoNameNone) args[2] = PlaceholderArg::GenusName(index / 2 + 1, index & 1);
    } else {
        for (uint8_t* entry = bytesOf(record); typeOf(entry) != kUndoEntryEnd;
             entry = nextEntry(entry)) {
            const int type = typeOf(entry);
            uint8_t* payload = entry + 4;
            if (type == kUndoEntryName) {
                // The name may stand at any offset and be longer than the menu holds.
                const uint32_t units = lengthOf(entry) / 2;
                uint32_t i = 0;
                for (; i < units && i < kTextCapacity - 1; ++i) {
                    name[i] = char16_t(LoadU16(payload + 2 * size_t(i)));
                    if (!name[i]) break;
                }
                name[i] = 0;
                args[0] = PlaceholderArg::Wide(name);
                break;
            }
            if (type == kUndoCallback && lengthOf(entry) >= kUndoCallbackLength) {
                void* data;
                UndoActionCallback callback;
                std::memcpy(&data, payload, sizeof data);
                std::memcpy(&callback, payload + sizeof(void*), sizeof callback);
                callback(data, 4, &args[0]);
                break;
            }
        }
    }
    // Each argument is at most 255 characters and the template at most 255, so the expansion
    // fits here whole before it is cut.
    char16_t expanded[4 * kTextCapacity];
    char16_t templ[kTextCapacity];
    WStrCopyBounded(templ, text, kTextCapacity);
    TextExpandPlaceholders(expanded, args, templ, 3, int(std::size(expanded)));
    WStrCopyBounded(text, expanded, kTextCapacity);
}

int UndoRedoCommand(int bits) {
    ActivityEndExcept(kActivitiesKept);
    SketchRecord* s = CurrentSketch;
    if (!s) return kResultNothing;
    const int undo = (bits & kUndoCommandRedo) ? 0 : 1;
    if (s->textEditor) {
        MfsEditorUndo(s->textEditor, !undo);
        return 0;
    }
    int rc;
    for (;;) {
        ClockStamp deadline;
        ClockDeadline(&deadline, kUndoAllIntervalMs);
        rc = UndoStep(undo);
        if (!(bits & kUndoCommandAll) || rc != 0 || !(undo ? s->undoTop : s->redoTop)) break;
        SelClearSelection();
        if (!PrintScale.printing && !Rect16IsEmpty(&s->updateRect))
            AppDocUpdateViews(s->doc ? s->doc->owner : nullptr, 1);
        ClockSleepUntil(deadline);
        if (UiPollInterrupt(kInterruptEscape)) break;
    }
    return rc;
}
