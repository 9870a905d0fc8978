// Tool use; see tooluse.h.
#include "tools/tooluse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/coordsys.h"
#include "calc/derive.h"
#include "docfile/sketchread.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/batch.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "tools/activity.h"
#include "tools/hittest.h"
#include "tools/scriptview.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/toolcopy.h"
#include "tools/toolmatch.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

// Runs the gesture of a construction or custom tool, from the first prompt to the undo record.
// ToolUseBegin sets up a map of slots, one for each given and step, linked in the order in which
// they can be made. ToolUseNextGiven picks the next empty given and a phase: 0 a point, 1 the
// first vertex, 2 further vertices, 3 an existing object. ToolUseConstruct previews the result
// under the pointer, ToolUseClick makes it final, and ToolUseEnd commits and clears everything.
// All of them share the one record ToolUseGesture, so only one gesture can run at a time.
ToolGesture ToolUseGesture = {};
ToolStatusRecord ToolUseStatus = {0, kToolPromptNone, 0};
// The id is raised on every change of ToolUseStatus, because the status line takes an equal
// callback and id to mean an unchanged text.
StatusProvider ToolUseStatusProvider = {ToolUseStatusText, 0};

// Indexed by ToolCurrentId - kToolFirstConstruction, so the rows must keep the order of the tool
// ids. The capacity is the first slot allocation: 3 for a segment holds the segment in slot 0 and
// two end points. A polygon with more vertices grows the block in ToolUseAppendSlot.
const ToolConstructionRow ToolConstructionTable[8] = {
    {.genus = kGenusPoint, .capacity = 1},    // 4 point
    {.genus = 22, .capacity = 3},             // 5 compass: circle
    {.genus = kGenusSegment, .capacity = 3},  // 6 segment
    {.genus = kGenusRay, .capacity = 3},      // 7 ray
    {.genus = kGenusLine, .capacity = 3},     // 8 line
    {.genus = kGenusPolygon, .capacity = 8},  // 9 polygon edges
    {.genus = kGenusPolygon, .capacity = 9},  // 10 polygon with edges
    {.genus = kGenusPolygon, .capacity = 4},  // 11 polygon interior
};

namespace {

ToolGesture& G = ToolUseGesture;

constexpr int kToolPolygonEdges = 9;
constexpr int kToolPolygonWithEdges = 10;
constexpr int kSegmentNameIndexPlural = 27;
constexpr int kMoveFilter = 7;      // pixels a move must go from the last click to count
constexpr int kGridSnapReach = 15;  // a grid node is taken only nearer than this
constexpr int kCursorTool = 8;
constexpr int kPromptKinds = 11;

// Status kinds.
constexpr int kKindGiven = 0;
// The kinds double as string indices in the custom-tool prompt group, so they can't be renumbered
// without the strings. kPromptKinds must stay one above the last.
constexpr int kKindConstruct = 1;
constexpr int kKindFromPoint = 2;
constexpr int kKindFromMeet = 3;
constexpr int kKindFromPath = 4;
constexpr int kKindToObject = 5;
constexpr int kKindToMeet = 6;
constexpr int kKindToPath = 7;
constexpr int kKindAtPoint = 8;
constexpr int kKindAtMeet = 9;
constexpr int kKindOnPath = 10;

// The gesture stores references, not pointers, since an object may be destroyed while the gesture
// runs. A dead or zero reference reads as null here.
GObj* live(ObjRef ref) {
    return ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
}

// The slot block is the sign of a running gesture. clearRecord resets the pointer, so whoever
// clears the record must have freed the block before.
bool running() {
    return G.map.slots != nullptr;
}

// The returned reference points into the slot block, which ToolUseAppendSlot may move. Don't hold
// one across an append.
ToolGestureSlot& slot(int i) {
    return G.map.slots[i];
}

// Accepts any index, including -1 and the end marks of the chain, and gives null for those outside
// the used slots.
GObj* slotObject(int i) {
    return i >= 0 && i < G.map.slotCount + G.extraSlots ? live(slot(i).object) : nullptr;
}

bool customTool() {
    return G.map.source != nullptr;
}

// Union genera are excluded, so a given that accepts a point or something else is not treated as a
// plain point given.
bool isPointGenus(int genus) {
    return genus > 0 && genus < kGenusFirstUnion && GenusIsA(genus, kGenusPoint);
}

int givenClassOf(int genus) {
    if (genus < 0 || genus >= kGenusFirstUnion) return kGivenClassNone;
    return GenusTable[genus].givenClass;
}

// How a given of the genus is built from points; null when it is not built from points (a point,
// or a given that must be an existing object).
const GivenSubst* givenSubstOf(int genus) {
    const int c = givenClassOf(genus);
    return c >= 0 && c < kGivenClassCount ? &GivenSubstTable[c] : nullptr;
}

bool isPoint(GObj* obj) {
    return obj && obj->objClass == kClassPoint;
}

// Saves the label counters as the baseline of the current given. Preview objects may use up
// labels, and restoreAlphabets puts the counters back when they are dropped, so hovering leaves no
// gaps in the names.
void saveAlphabets() {
    if (CurrentSketch)
        std::memcpy(G.savedAlphabets, CurrentSketch->labelCounters, sizeof G.savedAlphabets);
}

void restoreAlphabets() {
    if (CurrentSketch)
        std::memcpy(CurrentSketch->labelCounters, G.savedAlphabets, sizeof G.savedAlphabets);
}

LabelCounters& pointAlphabet() {
    return CurrentSketch->labelCounters[kClassPoint];
}

Point16 roundClamp(GeomPoint p) {
    return {NumScreenRound(p.x), NumScreenRound(p.y)};
}

// A free point made for the pointer: tentative, undefined until placed.
int makeTentativePoint() {
    GObj* p = nullptr;
    uint16_t flags = 0;
    const int rc = ToolUseMakePoint(kRowFree, &p, &flags);
    if (rc) return rc;
    p->preview = 1;
    p->defined = 0;
    G.tentativePoint = ObjRefOf(p);
    return 0;
}

// The area is invalidated while the object still exists. A derivative also leaves the gesture's
// derivative list first, or CalcRederiveList would meet a dead reference at the end of the
// gesture.
void destroyObject(GObj* obj) {
    if (!obj) return;
    SketchInvalidateObject(obj);
    if (G.map.derivatives && obj->constraint == kRowDerivative)
        ArenaRemoveItem(G.map.derivatives, ObjRefOf(obj), 1);
    GObjDestroy(obj, 1, 1);
}

void destroyTentativePoint() {
    destroyObject(live(G.tentativePoint));
    G.tentativePoint = 0;
}

// Moves the tentative point (undefined when defined is 0) with its old and new area redrawn.
void placeTentative(GeomPoint at, int defined) {
    GObj* tp = live(G.tentativePoint);
    if (!tp) return;
    SketchInvalidateObject(tp);
    if (defined)
        PointObjPlace(tp, at);
    else
        tp->defined = 0;
    SketchInvalidateObject(tp);
}

// The walk's continuation rule shared by recompute, accept and discard: the start, the current
// slot and every step or extra slot; a given after the start stops it.
bool walkGoesOn(int i, int start) {
    // For example, with givens 0 and 1, steps 2 and 3 and the chain 0, 2, 1, 3, a walk from given
    // 0 visits 0 and 2 and stops at 1, which is a given of its own.
    return i == start || i == G.currentSlot || i >= G.map.givenCount;
}

// Vertices are linked before the current slot, so with vertices the walk starts at the first of
// them and reaches the given and its steps afterwards.
int walkStart() {
    return G.firstVertexSlot >= 0 ? G.firstVertexSlot : G.currentSlot;
}

// The end mark lies outside this range, so failing this test is also what ends a walk along the
// chain.
bool validLink(int i) {
    return i >= 0 && i < G.map.slotCount + G.extraSlots;
}

// A step of the tool document, copied into the sketch (ToolCopyObject): neither a given nor an
// extra slot appended during the gesture.
bool isCopiedStep(int i) {
    return i >= G.map.givenCount && i < G.map.slotCount;
}

// True when some slot object in the chain has obj among its parents.
bool childInChain(GObj* obj) {
    // Searches the whole chain, not only the current given. A cancelled gesture uses the answer to
    // keep a vertex that a finished object was built on.
    for (int i = G.chainHead; validLink(i); i = slot(i).next) {
        GObj* o = slotObject(i);
        if (o && o != obj && ArenaIndexOf(o->parents, ObjRefOf(obj)) >= 0) return true;
    }
    return false;
}

// Frees nothing, so the slots, the listener and the derivative list must be dealt with before. The
// -1 and kToolNoClick are needed because zero is a valid slot index and a valid coordinate.
void clearRecord() {
    G = ToolGesture{};
    G.firstVertexSlot = -1;
    G.lastClick[0] = kToolNoClick;
    Rect16SetEmpty(&G.chainBounds);
}

// The gesture's sketch is being destroyed (its objects and arena go with it): the record is let
// go without touching either, and tracking leaves state 7.
void sketchGone(void* subject, void*, int event) {
    // Without a subject only the listener handle is forgotten, so that ToolUseEnd does not remove
    // it again.
    if (!subject) {
        G.sketchListener = nullptr;
        return;
    }
    if (event != 1 || subject != G.sketch) return;
    ToolCopyNamingForget(G.sketch);
    KernelFree(G.map.slots);
    clearRecord();
    ActivityWord &= ~kActivityToolGesture;
    if (ToolTrack.state == kTrackStateGesture) TrackSetState(kTrackStateIdle);
    ToolUseStatus = {0, kToolPromptNone, 0};
    ++ToolUseStatusProvider.id;
    StatusTextClear();
}

// The hit filter's final check: which objects the current phase can use.
int hitCheck(GObj* obj, const TrackHitArgs*, void*) {
    // Phase 3 needs an existing object of the given's genus. Phase 1 takes that too, or a point or
    // path for the first vertex. Phases 0 and 2 only place points, so they want points and paths.
    const bool pathOrMeet = CurveRowOf(obj) != nullptr;
    switch (G.phase) {
        case 3:
            return GenusIsA(obj->genus, G.givenGenus);
        case 1:
            return isPoint(obj) || pathOrMeet || GenusIsA(obj->genus, G.givenGenus);
        default:
            return isPoint(obj) || pathOrMeet;
    }
}

const HitFilter kHitFilter = {nullptr, hitCheck, nullptr, 0};

// The point of a path nearest q, its parameter block kept for a point made on it; false when
// the object is not a path.
bool nearestOnPath(GObj* path, GeomPoint q, GeomPoint* out) {
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    if (!row) return false;
    double param = 0;
    // The parameters of the last path hovered stay in the record. When the click comes,
    // ToolUseMakePoint copies them into the new point, which then sits where the preview showed
    // it.
    G.pathParam = {};
    row->nearestPoint(path, q, out, &param, &G.pathParam);
    return true;
}

}  // namespace

// --- Status ---

void ToolUseSetStatus(int genus, int kind, GObj* obj) {
    if (kind == kToolPromptNone) {
        // Clearing a prompt that is already cleared does nothing, so the many calls with
        // kToolPromptNone cause no needless redraw of the status line.
        if (ToolUseStatus.kind == kToolPromptNone) return;
        ToolUseStatus = {0, kToolPromptNone, 0};
        ++ToolUseStatusProvider.id;
        StatusTextClear();
        return;
    }
    // The prompt for a given names it and its number, which only a custom tool has. For a
    // construction tool kind 0 becomes kind 1, which needs just the genus.
    if (kind == kKindGiven && ToolCurrentId != kToolCustomInUse &&
        ToolCurrentId != kToolCustomButton)
        kind = kKindConstruct;
    const ToolStatusRecord next = {genus, kind, ObjRefOf(obj)};
    // The pointer moves far more often than the prompt changes. An equal record keeps its id, and
    // the text is not built again.
    if (next.genus == ToolUseStatus.genus && next.kind == ToolUseStatus.kind &&
        next.object == ToolUseStatus.object)
        return;
    ToolUseStatus = next;
    ++ToolUseStatusProvider.id;
    StatusSetProvider(&ToolUseStatusProvider);
}

int ToolUseStatusText(char16_t** text, StatusProvider*) {
    *text = nullptr;
    const int kind = ToolUseStatus.kind;
    // A kind outside 0 to 10 has no prompt string. The text stays null, which clears the line.
    if (kind < 0 || kind >= kPromptKinds) return 0;
    auto* out = static_cast<char16_t*>(KernelAlloc(kStatusTextUnits * sizeof(char16_t), 0));
    if (!out) return 0;
    char16_t templ[kStatusTextUnits];
    StrGroupLoadW(kStrGroupCustomToolPrompts, kind, templ, kStatusTextUnits);
    PlaceholderArg args[2] = {PlaceholderArg::GenusName(ToolUseStatus.genus, 0),
                              PlaceholderArg::Int(0)};
    // The expansion is made in a larger buffer and cut to the block: a long name is shortened,
    // never written past the 256 units.
    char16_t wide[2 * kStatusTextUnits];
    SketchRecord* doc = G.map.source;
    if (kind == kKindGiven && doc && ToolCurrentId == kToolCustomInUse && running()) {
        // The given's name in the tool document and its number among the givens the user
        // supplies (the count restarts after the assumed givens that lead the list).
        int number = 0;
        ObjRef given = 0;
        // Finds the entry whose slot is being asked for. With two assumed givens leading the list
        // and then P and Q, the first two are skipped, P is number 1 and Q is number 2. The last
        // entry is counted even when it is assumed, so a list of only assumed givens still yields
        // a number.
        for (int i = 0; i < doc->toolEntryCount; ++i) {
            GObj* g = doc->toolEntries[i].obj;
            if (number == 0 && ToolGivenIsAssumed(g) && i + 1 < doc->toolEntryCount) continue;
            ++number;
            if (g && g->toolIndex == G.currentSlot) {
                given = ObjRefOf(g);
                break;
            }
        }
        args[0] = PlaceholderArg::ObjectName(given, 3);
        args[1] = PlaceholderArg::Int(number);
        SketchRecord* previous = nullptr;
        // The given lives in the tool document, so that document is current while its name is
        // looked up, and the former sketch is put back right after.
        SketchSetCurrent(doc, &previous);
        TextExpandPlaceholders(wide, args, templ, 2, int(std::size(wide)));
        SketchSetCurrent(previous, nullptr);
    } else {
        TextExpandPlaceholders(wide, args, templ, 2, int(std::size(wide)));
    }
    // Copies at most kStatusTextUnits - 1 units, which leaves room for the terminator. The return
    // value is the length copied.
    int n = 0;
    while (n < kStatusTextUnits - 1 && wide[n]) {
        out[n] = wide[n];
        ++n;
    }
    out[n] = 0;
    *text = out;
    return n;
}

// --- Targets ---

int ToolUseSetTarget(int mode, GObj* second, GObj* obj) {
    GObj* oldFirst = live(G.target);
    GObj* oldSecond = live(G.secondTarget);
    // Returns 0 when neither the mode nor either object changed, and ToolUseConstruct then skips
    // the recompute unless the point itself moved.
    if (mode == G.targetMode && obj == oldFirst && second == oldSecond) return 0;
    // The old highlights go before the new ones are set. In the other order, an object that is a
    // target both before and after would end up without its highlight.
    for (GObj* o : {oldFirst, oldSecond}) {
        if (!o) continue;
        o->flags &= ~kGObjFlagHighlighted;
        SketchInvalidateObject(o);
    }
    if (oldFirst && CurrentSketch) CurrentSketch->lastSelected[GObjCategory(oldFirst)] = oldFirst;
    G.targetMode = mode;
    G.target = ObjRefOf(obj);
    G.secondTarget = ObjRefOf(second);
    for (GObj* o : {obj, second}) {
        if (!o) continue;
        o->flags |= kGObjFlagHighlighted;
        SketchInvalidateObject(o);
    }
    return 1;
}

// Changes only the display. G.target and G.secondTarget stay set, so a click can remove the
// highlight first and still build from the targets afterwards.
void ToolUseHighlightTentative(int on) {
    for (ObjRef r : {G.target, G.secondTarget}) {
        GObj* o = live(r);
        if (!o) continue;
        if (on)
            o->flags |= kGObjFlagHighlighted;
        else
            o->flags &= ~kGObjFlagHighlighted;
        SketchInvalidateObject(o);
    }
}

// --- Making objects ---

int ToolUseMakePoint(int construction, GObj** out, uint16_t* flags) {
    *out = nullptr;
    *flags = 0;
    // The parents come from the current targets: none for a free point, one path with its
    // parameters for a point on a path, and two objects for a meeting point. The targets must
    // still be set when this is called.
    ArenaList parents = 0;
    ArenaList values = 0;
    GObj* first = live(G.target);
    GObj* second = live(G.secondTarget);
    if (construction == kRowPointOnPath) {
        const CurveClassRow* row = first ? CurveRowOf(first) : nullptr;
        if (!row || !GObjListAppend(&parents, first)) return kToolNoMemory;
        // Copies as many parameter items as the path's class uses, at most 4. If one can't be
        // stored, both lists are freed, since no object has taken them over yet.
        for (int i = 0; i < row->blockItems && i < 4; ++i) {
            if (!ArenaAppend(&values, G.pathParam.items[i])) {
                ArenaFree(&values);
                ArenaFree(&parents);
                return kToolNoMemory;
            }
        }
    } else if (construction != kRowFree) {
        if (!first || !second || !GObjListAppend(&parents, first) ||
            !GObjListAppend(&parents, second)) {
            ArenaFree(&parents);
            return kToolNoMemory;
        }
        if (construction == kRowCurveMeet) {
            // The position is the last click, so ToolUseClick has to store G.lastClick before it
            // makes the point.
            const GeomPoint q = {double(G.lastClick[0]), double(G.lastClick[1])};
            if (!IsectNewPairHandle(&values, first, second, q)) {
                ArenaFree(&parents);
                return kToolNoMemory;
            }
        }
    }
    uint16_t status = 0;
    GObj* obj = GObjCreate(construction, 0, parents, nullptr, values, 1, 0, &status);
    if (!obj) return kToolNoMemory;
    // GObjCreate may hand back an equal object that is already in the sketch. Such an object keeps
    // its position and label, and the flags tell the caller not to destroy it later. A free point
    // has no parents to be computed from.
    if (construction != kRowFree && !(status & kStatusReused)) GObjRecompute(obj, nullptr, 1);
    if (!(status & kStatusReused)) LabelAutoShowPoint(obj);
    *flags = uint16_t(((status & kStatusReused) ? kToolSlotExisting : 0) |
                      ((status & kStatusShownAgain) ? kToolSlotShown : 0));
    *out = obj;
    return 0;
}

// Adds a vertex or edge slot behind the used ones and links it just before the current slot. For a
// segment in slot 0, the first vertex gets index 1 and the chain 1, 0; the second gets index 2 and
// the chain 1, 2, 0.
int ToolUseAppendSlot(GObj* obj, uint16_t flags) {
    const int used = G.map.slotCount + G.extraSlots;
    if (used >= G.map.slotCapacity) {
        // Grows by 8 slots at a time, so a capacity of 3 becomes 11. Past kToolSlotMax the append
        // is refused as lack of memory, with the old block untouched.
        const int capacity = G.map.slotCapacity + 8;
        if (capacity > kToolSlotMax) return kToolNoMemory;
        void* block = G.map.slots;
        if (!KernelRealloc(0, size_t(capacity) * sizeof(ToolGestureSlot), &block))
            return kToolNoMemory;
        auto* grown = static_cast<ToolGestureSlot*>(block);
        // Only the added slots are cleared. A zero reference counts as empty, while stale memory
        // could look like an object.
        std::memset(grown + G.map.slotCapacity, 0, 8 * sizeof(ToolGestureSlot));
        G.map.slots = grown;
        G.map.slotCapacity = capacity;
    }
    const int index = used;
    slot(index) = {ObjRefOf(obj), flags, uint16_t(G.currentSlot)};
    // The current slot may itself be the head of the chain, in which case no predecessor exists to
    // relink.
    if (G.chainHead == G.currentSlot) {
        G.chainHead = uint16_t(index);
    } else {
        for (int i = G.chainHead; validLink(i); i = slot(i).next) {
            if (slot(i).next == G.currentSlot) {
                slot(i).next = uint16_t(index);
                break;
            }
        }
    }
    ++G.extraSlots;
    // The first slot appended for a given becomes the start of the walks, see walkStart.
    if (G.firstVertexSlot < 0) G.firstVertexSlot = index;
    return 0;
}

// --- Givens ---

int ToolUseSatisfyGiven(GObj* obj, int existing, int wasHidden, int tentative) {
    // Stores the object in the current slot and copies the steps that now have all their parents.
    // Those are the steps linked directly behind it, as ToolUseOrderSlots arranged them, up to the
    // next given or the end.
    ToolGestureSlot& s = slot(G.currentSlot);
    s.object = ObjRefOf(obj);
    s.flags = uint16_t((existing ? kToolSlotExisting : 0) | (wasHidden ? kToolSlotShown : 0));
    ToolUseCopyGivenLabel();
    int rc = 0;
    for (int i = s.next; validLink(i) && isCopiedStep(i); i = slot(i).next) {
        GObj* source = nullptr;
        if (auto* steps = static_cast<SketchToolSteps*>(G.map.source->toolData);
            steps && i < steps->count)
            source = steps->objects[i];
        // The load mode is set only around the copy and put back before the result is tested, so a
        // failure doesn't leave the sketch in tool-apply mode.
        const int mode = CurrentSketch->loadMode;
        CurrentSketch->loadMode = kLoadToolApply;
        GObj* made = nullptr;
        rc = source ? ToolCopyObject(&G.map, source, 0, &made) : kToolNoMemory;
        CurrentSketch->loadMode = mode;
        if (rc) break;
        // Only a step made anew becomes a preview. When the copy turned out to be an object
        // already in the sketch, the slot has flags, and undefining it would damage the user's
        // drawing.
        if (tentative && made && slot(i).flags == 0) {
            made->preview = 1;
            made->defined = 0;
        }
    }
    // The next ToolUseRecomputeChain gives new points on paths a random place, once. Later pointer
    // moves then leave them where they are on their path.
    G.randomPlacementPending = true;
    return rc;
}

void ToolUseCopyGivenLabel() {
    if (!customTool()) return;
    const ToolGestureSlot& s = slot(G.currentSlot);
    GObj* obj = live(s.object);
    // An object that was already in the sketch keeps its own label. Only one made by this gesture
    // takes over the label of the assumed given.
    if (!obj || (s.flags & kToolSlotExisting)) return;
    GObj* given = nullptr;
    if (auto* steps = static_cast<SketchToolSteps*>(G.map.source->toolData);
        steps && G.currentSlot < steps->count)
        given = steps->objects[G.currentSlot];
    if (!given || !ToolGivenIsAssumed(given)) return;
    // The given's label text (read with the tool document current), at most 81 characters.
    char16_t text[82] = {};
    SketchRecord* previous = nullptr;
    // The label is copied into a local buffer because it belongs to the tool document, while the
    // label of the new object must be built with the gesture's sketch current.
    SketchSetCurrent(G.map.source, &previous);
    int length = 0;
    const char16_t* label = LabelGetText(given, 7, &length);
    for (int i = 0; label && i < length && i < 81; ++i) text[i] = label[i];
    SketchSetCurrent(previous, nullptr);
    LabelBuild(obj, 7, text, 0, 0);
    const ObjClassRow& row = ObjClassTable[obj->objClass];
    // A label text that starts with a dot is set but not shown.
    if (text[0] != u'.' && row.hasLabel && row.hasLabel(obj)) LabelShow(obj, 1, nullptr, 1);
    // The label came from the tool, so it must not use up a name of the sketch. The counters go
    // back to the baseline of this given.
    restoreAlphabets();
}

// Chooses the next given and prepares its phase. Returns kToolAllGiven, which is no error, when
// nothing is left to ask for.
int ToolUseNextGiven() {
    ToolUseSetStatus(0, kToolPromptNone, nullptr);
    const int previousPhase = G.phase;
    int rc = 0;
    if (customTool()) {
        SketchRecord* doc = G.map.source;
        int found = -1;
        // Takes the first entry whose slot has no living object. Givens already matched by label
        // are passed over, and a given whose object has died is asked for again.
        for (int i = 0; i < doc->toolEntryCount; ++i) {
            GObj* g = doc->toolEntries[i].obj;
            if (!g || g->toolIndex < 0 || g->toolIndex >= G.map.slotCount) continue;
            if (!live(slot(g->toolIndex).object)) {
                found = i;
                break;
            }
        }
        if (found < 0)
            rc = kToolAllGiven;
        else {
            G.currentSlot = doc->toolEntries[found].obj->toolIndex;
            G.givenGenus = doc->toolEntries[found].genus;
            if (ScriptViewShownTool() == doc) {
                const int g = G.givenGenus;
                // The second argument tells whether the given can be made from points, and not
                // only picked among existing objects.
                ScriptViewSetCurrentGiven(G.currentSlot,
                                          isPointGenus(g) || givenClassOf(g) != kGivenClassNone);
            }
        }
    } else if (G.givenGenus == 0) {
        G.currentSlot = 0;
        G.givenGenus = ToolConstructionTable[ToolCurrentId - kToolFirstConstruction].genus;
    } else {
        rc = kToolAllGiven;
    }
    // The point made last is now part of the finished construction. Dropping the reference keeps
    // it from being destroyed as a tentative one.
    if (rc == kToolAllGiven) G.tentativePoint = 0;
    saveAlphabets();
    if (rc == 0) {
        Rect16SetEmpty(&G.chainBounds);
        G.tentativePoint = 0;
        // ToolUseDiscardTentative puts this seed back, so a preview that is dropped and built
        // again gets the same random places instead of jumping about.
        G.savedSeed = GeomRandomSeed();
        G.angleSnapAllowed = false;
        G.firstVertexSlot = -1;
        if (isPointGenus(G.givenGenus)) {
            // Snapping to angles needs an earlier point to measure from. It is allowed only when
            // the given before this one was also a point and a click has been made.
            if (!G.firstClickPending) G.angleSnapAllowed = previousPhase == 0;
            G.phase = 0;
            rc = makeTentativePoint();
            if (rc == 0) {
                GObj* tp = live(G.tentativePoint);
                // The tentative point fills the slot at once, so the steps that depend on it
                // appear as a preview that follows the pointer before any click.
                rc = ToolUseSatisfyGiven(tp, 0, 0, 1);
            }
        } else if (givenClassOf(G.givenGenus) != kGivenClassNone) {
            G.phase = 1;
            // Here the tentative point fills no slot. It is a candidate first vertex, and the
            // given may still turn out to be an existing object.
            rc = makeTentativePoint();
        } else {
            G.phase = 3;
        }
    }
    if (rc) ToolUseSetStatus(0, kToolPromptNone, nullptr);
    return rc;
}

// --- The chain ---

void ToolUseRecomputeChain(int undefineCurrent) {
    // Recomputes the vertices, the current object and its steps in chain order, where parents come
    // before the objects made from them.
    Rect16 bounds;
    Rect16SetEmpty(&bounds);
    const int start = walkStart();
    for (int i = start; validLink(i) && walkGoesOn(i, start); i = slot(i).next) {
        GObj* obj = slotObject(i);
        if (i == G.currentSlot) {
            // Without an object in the current slot, the steps behind it have nothing to be
            // computed from.
            if (!obj) break;
            if (undefineCurrent) {
                // Only the current object is undefined by hand. The steps behind it are still
                // recomputed and take up the change from their parent.
                obj->defined = 0;
                continue;
            }
        }
        if (!obj) continue;
        // Only the tool's own steps (they follow the current slot) go to a random place on their
        // path: a vertex the user clicked (an extra slot, linked before the current one) stays
        // where the pointer put it.
        if (G.randomPlacementPending && isCopiedStep(i) && obj->constraint == kRowPointOnPath &&
            !(slot(i).flags & kToolSlotExisting))
            ToolPlaceOnPathRandomly(obj);
        GObjRecompute(obj, &bounds, 1);
    }
    G.randomPlacementPending = false;
    // Both the area covered before and the area covered now are redrawn, else the old preview
    // would stay on the screen. The new bounds are kept for the next call.
    SketchUnionUpdateRect(&G.chainBounds);
    SketchUnionUpdateRect(&bounds);
    G.chainBounds = bounds;
}

void ToolUseDiscardTentative() {
    if (!running()) return;
    // Destruction waits until the walk is over, because destroying an object during it could make
    // later slots read as empty.
    std::vector<GObj*> doomed;
    const int start = walkStart();
    // Slots before the current one hold vertices, which the user has placed and which stay, and
    // preview edges, which go. From the current slot on, everything is emptied but stays linked.
    bool beforeCurrent = start != G.currentSlot;
    int previous = -1;
    int unlinked = 0;
    // The bound stays as it was during the walk; the unlinked extras are counted off after it.
    const int bound = G.map.slotCount + G.extraSlots;
    for (int i = start; i >= 0 && i < bound && walkGoesOn(i, start);) {
        // Read first, since the slot's own link may be cleared below.
        const int next = slot(i).next;
        if (i == G.currentSlot) beforeCurrent = false;
        ToolGestureSlot& s = slot(i);
        GObj* obj = live(s.object);
        if (beforeCurrent) {
            if (isPoint(obj)) {
                previous = i;
                i = next;
                continue;
            }
            // An edge (or an empty extra slot) leaves the chain; the last extras are edges, so
            // their indices are free again.
            if (previous < 0)
                G.chainHead = uint16_t(next);
            else
                slot(previous).next = uint16_t(next);
            // For example, vertex 1, edge 2 and polygon 0 in the chain 1, 2, 0 become 1, 0. After
            // the count goes down by one, index 2 serves the next vertex.
            ++unlinked;
        } else {
            previous = i;
        }
        if (obj) {
            // An object that was in the sketch before is not destroyed. It only loses its preview
            // mark, and if the gesture had made it visible it is hidden again.
            obj->preview = 0;
            if (!(s.flags & kToolSlotExisting)) {
                doomed.push_back(obj);
            } else if (s.flags & kToolSlotShown) {
                GObjSetHidden(obj, 1, 0);
                SketchInvalidateObject(obj);
            }
        }
        s.object = 0;
        s.flags = 0;
        if (beforeCurrent) s.next = 0;
        i = next;
    }
    G.extraSlots -= unlinked;
    // Newest first, so that no object outlives a parent.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        // For a point given, the tentative point is itself in the current slot and dies here. Its
        // reference is cleared so that no later step looks for it.
        if (ObjRefOf(*it) == G.tentativePoint) G.tentativePoint = 0;
        destroyObject(*it);
    }
    GeomSetRandomSeed(G.savedSeed);
    restoreAlphabets();
}

// Turns the preview into lasting objects where they stand, without making them again, and moves on
// to the next given.
int ToolUseAcceptTentative() {
    const int start = walkStart();
    for (int i = start; validLink(i) && walkGoesOn(i, start); i = slot(i).next) {
        GObj* obj = slotObject(i);
        if (i == G.currentSlot && !obj) break;
        if (!obj || !obj->preview) continue;
        obj->preview = 0;
        if (!(slot(i).flags & kToolSlotExisting)) {
            // A preview may never have been computed, since new steps start undefined. It is
            // computed before its label is shown.
            if (!obj->defined) GObjRecompute(obj, nullptr, 1);
            LabelAutoShowPoint(obj);
            SketchInvalidateObject(obj);
        }
    }
    return ToolUseAdvance();
}

int ToolUseAdvance() {
    const int rc = ToolUseNextGiven();
    // All givens are there: the result is selected now, and afterClick ends the gesture when it
    // sees this code.
    if (rc == kToolAllGiven) {
        ToolUseSelectResult();
        return rc;
    }
    if (rc == 0) {
        KernelCursorCode = kCursorTool;
        // Mode 0 makes clicks ineffective until the pointer has left the last click by kMoveFilter
        // pixels. A shaky second click therefore doesn't place another point on the same spot.
        G.targetMode = 0;
    }
    return rc;
}

void ToolUseSelectResult() {
    // This tool makes no polygon, so slot 0 stays empty and its result is the segments in the
    // extra slots before it.
    if (ToolCurrentId == kToolPolygonEdges && !customTool()) {
        for (int i = walkStart(); validLink(i) && i != G.currentSlot; i = slot(i).next) {
            GObj* o = slotObject(i);
            if (o && o->genus == kGenusSegment && GObjIsShownAndDefined(o) && !GObjIsSelected(o))
                SelAddObject(o);
        }
        return;
    }
    if (customTool()) {
        ToolSelectCreatedSteps(&G.map);
        return;
    }
    GObj* o = slotObject(0);
    if (o && GObjIsShownAndDefined(o) && !GObjIsSelected(o)) SelAddObject(o);
}

// --- Building from points ---

namespace {

void quiet(const char*) {}

// The parents fit the construction: its template and its distinct-parent rule. The genera are
// gathered here, so that a lack of memory is never read as a mismatch.
bool fitsConstruction(ArenaList parents, int row) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(parents, &count);
    std::vector<int> genera;
    for (int i = 0; i < count; ++i) {
        const GObj* p = live(items[i]);
        if (!p) return false;
        genera.push_back(p->genus);
    }
    // A mismatch is an expected answer here and not worth a message. The diagnostic is silenced
    // for this one call and then put back.
    const ConstraintDiagnosticFn previous = ConstraintSetDiagnostic(quiet);
    const int fits = ConstraintTemplateMatch(row, genera);
    ConstraintSetDiagnostic(previous);
    return fits && ConstraintParentsDistinct(row, items, count) != 0;
}

// The tool's new edges between consecutive parents and the closing one (one for two parents).
int makeEdges(const std::vector<GObj*>& points) {
    const size_t n = points.size();
    // Three points give the edges 0-1, 1-2 and 2-0. Two points give just one, as the closing edge
    // would repeat it.
    const size_t edges = n == 2 ? 1 : n;
    for (size_t k = 0; k < edges; ++k) {
        ArenaList parents = 0;
        if (!GObjListAppend(&parents, points[k]) ||
            !GObjListAppend(&parents, points[(k + 1) % n])) {
            ArenaFree(&parents);
            return kToolNoMemory;
        }
        // Parents that can't form a segment, such as the same point twice, are skipped, and the
        // remaining edges are still made.
        if (!fitsConstruction(parents, kRowSegment)) {
            ArenaFree(&parents);
            continue;
        }
        uint16_t status = 0;
        GObj* edge = GObjCreate(kRowSegment, 0, parents, nullptr, 0, 1, 0, &status);
        if (!edge) return kToolNoMemory;
        // A segment already in the sketch gets no slot, so dropping the preview can't remove it.
        if (status & kStatusReused) continue;
        GObjRecompute(edge, nullptr, 1);
        const int rc = ToolUseAppendSlot(edge, 0);
        // Without a slot nothing would track the edge, so it is destroyed at once.
        if (rc) {
            destroyObject(edge);
            return rc;
        }
        edge->preview = 1;
    }
    return 0;
}

}  // namespace

namespace {

// A click on something that gives the vertex: the tentative point and the highlight go; before
// the last vertex the alphabets are put back, at the last the tentative chain goes, and the
// object is to be made (true).
bool leaveTentative(bool last) {
    // Discarding comes before the tentative point is destroyed, because the preview object was
    // built on that point and must go before its parent.
    if (last)
        ToolUseDiscardTentative();
    else
        restoreAlphabets();
    destroyTentativePoint();
    ToolUseHighlightTentative(0);
    return last;
}

}  // namespace

int ToolUseAddVertex() {
    const bool polygon = G.givenGenus == kGenusPolygon;
    const bool custom = customTool();
    const bool withEdges =
        polygon && !custom &&
        (ToolCurrentId == kToolPolygonEdges || ToolCurrentId == kToolPolygonWithEdges);
    const bool edgesOnly = polygon && !custom && ToolCurrentId == kToolPolygonEdges;
    // Only a given built from points places vertices (phase 1 is entered for those alone).
    const GivenSubst* subst = givenSubstOf(G.givenGenus);
    if (!subst) return kToolTemplateFailed;
    const GivenSubst& row = *subst;
    // The number of parents for the object to be made. For a polygon it is worked out anew below
    // as vertices are added.
    int count = row.points;
    // 1.
    if (polygon) ++G.vertexCount;
    // With a given built from 2 points, the first click leaves 1 needed and starts the preview
    // with the tentative point as the second. The next click leaves 0 and finishes the object.
    --G.pointsNeeded;
    bool last = G.pointsNeeded == 0;
    // 2. Polygons go on past their minimum until they are closed.
    if (last && polygon) {
        // Discarding rewinds all label counters, but the points placed so far keep their names.
        // The point counter is therefore carried over.
        const LabelCounters kept = pointAlphabet();
        ToolUseDiscardTentative();
        pointAlphabet() = kept;
        // The preview polygon has the placed vertices and the tentative point. With 3 vertices
        // placed, count is 4. Setting pointsNeeded to 1 again brings the next click back to this
        // branch.
        count = G.vertexCount + 1;
        last = false;
        G.pointsNeeded = 1;
    } else if (withEdges) {
        // Saving first makes the restore inside ToolUseDiscardTentative a no-op, so only the edges
        // go and the counters keep their values.
        saveAlphabets();
        ToolUseDiscardTentative();
    }
    // 3.
    GObj* vertex = nullptr;
    uint16_t vertexFlags = 0;
    bool closing = false;
    bool makeObject = false;
    int rc = 0;
    if (G.targetMode == 1) {
        GObj* clicked = live(G.target);
        // vertexCount already includes this click, so 2 means that at least one earlier vertex
        // exists. A click on any placed vertex closes the polygon, not just on the first.
        if (polygon && G.vertexCount >= 2) {
            for (int i = walkStart(); validLink(i) && i != G.currentSlot; i = slot(i).next)
                if (slotObject(i) == clicked && isPoint(clicked)) closing = true;
        }
        if (closing) {
            // Takes back this click and the tentative point. With 3 vertices placed, the closing
            // click raises vertexCount to 4 and count to 5, and 5 - 2 gives the 3 real vertices.
            count -= 2;
            G.pointsNeeded = 0;
            last = true;
        } else {
            vertex = clicked;
            vertexFlags = kToolSlotExisting;
        }
        makeObject = leaveTentative(last);
    } else if (G.targetMode == 2 || G.targetMode == 3) {
        makeObject = leaveTentative(last);
        // The highlight is gone by now, but the targets are still recorded, and the point is made
        // from them.
        rc = ToolUseMakePoint(G.targetMode == 2 ? kRowPointOnPath : G.isectConstruction, &vertex,
                              &vertexFlags);
        if (rc) return rc;
        SketchInvalidateObject(vertex);
    } else {
        // The tentative point is the vertex. The tentative object made from it goes too, else
        // the object made below would find it as its equal and count as existing.
        vertex = live(G.tentativePoint);
        G.tentativePoint = 0;
        if (last) {
            ToolUseDiscardTentative();
            makeObject = true;
        }
    }
    // 4.
    if (!closing) {
        if (!vertex) return kToolNoMemory;
        vertex->preview = 0;
        rc = ToolUseAppendSlot(vertex, vertexFlags);
        if (rc) {
            // Only a point made for this click is destroyed on failure, not one the user had
            // before.
            if (!(vertexFlags & kToolSlotExisting)) destroyObject(vertex);
            return rc;
        }
        if (!(vertexFlags & kToolSlotExisting)) {
            LabelAutoShowPoint(vertex);
            SketchInvalidateObject(vertex);
        }
        const GeomPoint at = PointObjPosition(vertex);
        // The next vertex snaps to angles as seen from this one, at its true position and not the
        // clicked pixel.
        G.snapOrigin[0] = at.x;
        G.snapOrigin[1] = at.y;
        // The vertex stays from here on, so its label becomes part of the baseline for later
        // restores.
        saveAlphabets();
    }
    // 5.
    if (!last) {
        rc = makeTentativePoint();
        if (rc) return rc;
        // With a single point missing, the tentative point can stand in for it and the object can
        // be previewed.
        if (G.pointsNeeded == 1) makeObject = true;
        // Placing the new point on the vertex gives the preview a defined position before the
        // pointer moves.
        if (polygon && vertex) placeTentative(PointObjPosition(vertex), 1);
    }
    // 6.
    if (!makeObject && !withEdges) {
        if (!last) G.targetMode = 0;
        return 0;
    }
    std::vector<GObj*> points;
    for (int i = G.firstVertexSlot; validLink(i) && i != G.currentSlot; i = slot(i).next)
        if (GObj* o = slotObject(i); isPoint(o)) points.push_back(o);
    // An edge tool with only its first vertex has no object to make yet. It needs 2 points, the
    // vertex and the tentative one, for its first edge.
    const int want = makeObject ? count : 2;
    if (last) {
        if (int(points.size()) > want) points.resize(size_t(std::max(want, 0)));
    } else {
        // Leaves room for the tentative point, which holds no slot and is added as the last
        // parent.
        if (int(points.size()) > want - 1) points.resize(size_t(std::max(want - 1, 0)));
        if (GObj* tp = live(G.tentativePoint)) points.push_back(tp);
    }
    if (withEdges && points.size() >= 2) {
        rc = makeEdges(points);
        if (rc) return rc;
    }
    // 7.
    if (makeObject && !edgesOnly) {
        ArenaList parents = 0;
        for (GObj* p : points) {
            if (!GObjListAppend(&parents, p)) {
                ArenaFree(&parents);
                return kToolNoMemory;
            }
        }
        if (!fitsConstruction(parents, row.constraint)) {
            ArenaFree(&parents);
            return kToolTemplateFailed;
        }
        // The polygon is made again for each vertex. Starting from the same seed gives each of
        // them the same random values.
        if (polygon) GeomSetRandomSeed(G.savedSeed);
        uint16_t status = 0;
        GObj* obj = GObjCreate(row.constraint, 0, parents, nullptr, 0, 1, 0, &status);
        if (!obj) return kToolNoMemory;
        // An equal object already in the sketch is not marked as a preview, so accepting leaves it
        // untouched and it goes in as existing.
        if (!(status & kStatusReused)) obj->preview = 1;
        rc = ToolUseSatisfyGiven(obj, (status & kStatusReused) != 0,
                                 (status & kStatusShownAgain) != 0, !last);
        if (rc) return rc;
        ToolUseRecomputeChain(0);
    } else if (withEdges) {
        ToolUseRecomputeChain(0);
    }
    // 8.
    if (last) return ToolUseAcceptTentative();
    G.targetMode = 0;
    return 0;
}

// --- Starting ---

int ToolGestureInit(SketchRecord* toolDoc, int withVertexRoom, int) {
    clearRecord();
    G.sketch = CurrentSketch;
    int capacity = 1;
    if (toolDoc) {
        auto* steps = static_cast<SketchToolSteps*>(toolDoc->toolData);
        G.map.source = toolDoc;
        G.map.givenCount = toolDoc->toolEntryCount;
        // Slots are indexed by an object's toolIndex, and this count covers the givens as well as
        // the steps.
        G.map.slotCount = steps ? steps->count : 0;
        capacity = G.map.slotCount;
        if (withVertexRoom)
            for (int i = 0; i < toolDoc->toolEntryCount; ++i) {
                // Leaves room for the vertices of givens that may be built from points. A tool
                // with 5 objects and one given built from 2 points gets 7 slots.
                if (const GivenSubst* subst = givenSubstOf(toolDoc->toolEntries[i].genus))
                    capacity += subst->points;
            }
        if (capacity < 1) capacity = 1;
        if (capacity > kToolSlotMax) return kToolNoMemory;
    } else {
        G.map.givenCount = 1;
        G.map.slotCount = 1;
        capacity = ToolConstructionTable[ToolCurrentId - kToolFirstConstruction].capacity;
    }
    G.map.slotCapacity = capacity;
    G.map.slots =
        static_cast<ToolGestureSlot*>(KernelAlloc(size_t(capacity) * sizeof(ToolGestureSlot), 0));
    if (G.map.slots && G.sketch)
        G.sketchListener = NotifyAdd(&G.sketch->listeners, nullptr, sketchGone);
    // Without the listener the gesture would not learn that its sketch is gone, so failing to add
    // one counts as failing to start.
    if (!G.map.slots || !G.sketchListener) {
        KernelFree(G.map.slots);
        clearRecord();
        return kToolNoMemory;
    }
    std::memset(G.map.slots, 0, size_t(capacity) * sizeof(ToolGestureSlot));
    return 0;
}

int ToolUseBeginBuiltin() {
    const int rc = ToolGestureInit(nullptr, 0, 0);
    if (rc) return rc;
    // The one slot is both head and end of the chain. Vertices are linked in front of it later.
    slot(0).next = kToolSlotEnd;
    G.chainHead = 0;
    // Genus 0 tells ToolUseNextGiven that the given has not been asked for yet.
    G.givenGenus = 0;
    ActivityWord |= kActivityToolGesture;
    return ToolUseStart();
}

int ToolUseInitCustom(SketchRecord* toolDoc) {
    const int rc = ToolGestureInit(toolDoc, 1, 1);
    if (rc) return rc;
    // The labels the tool's measurements show on the sketch's objects are the gesture's.
    ToolCopyNamingBegin();
    ActivityWord |= kActivityToolGesture;
    ToolUseSetStatus(0, kToolPromptNone, nullptr);
    return 0;
}

int ToolUsePrepareCustom() {
    // Assumed givens that find no object by label are left for the user to click.
    if (!ToolMatchAssumedGivens(&G.map, nullptr, 0)) return 0;
    // Every step whose parents all stand for something is copied at once.
    auto* steps = static_cast<SketchToolSteps*>(G.map.source->toolData);
    bool madeSomething = false;
    int rc = 0;
    // One pass in index order: a step copied here fills its slot and can serve as a parent for the
    // steps after it.
    for (int i = G.map.givenCount; steps && i < G.map.slotCount && i < steps->count; ++i) {
        if (live(slot(i).object)) continue;
        GObj* source = steps->objects[i];
        bool ready = true;
        SketchRecord* previous = nullptr;
        // The parent lists belong to the tool document, so they are read while it is current. The
        // copy below needs the gesture's sketch back.
        SketchSetCurrent(G.map.source, &previous);
        for (int k = 0; k < ArenaCountOf(source->parents); ++k) {
            GObj* p = GObjListAt(source->parents, k);
            if (!p || p->toolIndex < 0 || p->toolIndex >= G.map.slotCount ||
                !slot(p->toolIndex).object)
                ready = false;
        }
        SketchSetCurrent(previous, nullptr);
        if (!ready) continue;
        const int mode = CurrentSketch->loadMode;
        CurrentSketch->loadMode = kLoadToolApply;
        GObj* made = nullptr;
        rc = ToolCopyObject(&G.map, source, 0, &made);
        CurrentSketch->loadMode = mode;
        if (rc) return rc;
        // Steps that turned out to exist already need neither placing nor computing, so they alone
        // cause no recompute.
        if (slot(i).flags != kToolSlotExisting) madeSomething = true;
    }
    if (madeSomething) {
        Rect16 bounds;
        Rect16SetEmpty(&bounds);
        for (int i = G.map.givenCount; i < G.map.slotCount; ++i) {
            GObj* o = slotObject(i);
            if (!o) continue;
            if (o->constraint == kRowPointOnPath && !(slot(i).flags & kToolSlotExisting))
                ToolPlaceOnPathRandomly(o);
            GObjRecompute(o, &bounds, 1);
        }
        SketchUnionUpdateRect(&bounds);
    }
    return rc;
}

// Links each given followed by the steps it completes. With givens 0 and 1, step 2 built on 0 and
// step 3 built on 0 and 1, the chain is 0, 2, 1, 3. ToolUseSatisfyGiven relies on this when it
// copies the steps behind a given.
void ToolUseOrderSlots() {
    SketchRecord* doc = G.map.source;
    if (!doc || !running()) return;
    auto* steps = static_cast<SketchToolSteps*>(doc->toolData);
    const int n = G.map.slotCount;
    // Until a slot is linked, its next field serves as the mark that it is unordered. Both lambdas
    // below test for it.
    for (int i = 0; i < n; ++i) slot(i).next = kToolSlotUnordered;
    int tail = -1;
    const auto link = [&](int i) {
        if (tail < 0)
            G.chainHead = uint16_t(i);
        else
            slot(tail).next = uint16_t(i);
        slot(i).next = kToolSlotEnd;
        tail = i;
    };
    SketchRecord* previous = nullptr;
    SketchSetCurrent(doc, &previous);
    // A step is orderable once none of its parents is unordered.
    const auto orderable = [&](int i) {
        GObj* source = steps && i < steps->count ? steps->objects[i] : nullptr;
        if (!source) return false;
        for (int k = 0; k < ArenaCountOf(source->parents); ++k) {
            GObj* p = GObjListAt(source->parents, k);
            if (!p || p->toolIndex < 0 || p->toolIndex >= n) return false;
            if (slot(p->toolIndex).next == kToolSlotUnordered) return false;
        }
        return true;
    };
    const auto linkReadySteps = [&]() {
        for (int i = G.map.givenCount; i < n; ++i)
            if (slot(i).next == kToolSlotUnordered && orderable(i)) link(i);
    };
    bool any = false;
    // Givens already matched by label come first, with the steps that need nothing else. The
    // remaining givens follow in the order in which the user is asked for them.
    for (int i = 0; i < G.map.givenCount && i < n; ++i) {
        if (live(slot(i).object)) {
            link(i);
            any = true;
        }
    }
    if (any) linkReadySteps();
    for (int e = 0; e < doc->toolEntryCount; ++e) {
        GObj* g = doc->toolEntries[e].obj;
        if (!g || g->toolIndex < 0 || g->toolIndex >= n) continue;
        if (slot(g->toolIndex).next != kToolSlotUnordered) continue;
        link(g->toolIndex);
        linkReadySteps();
    }
    SketchSetCurrent(previous, nullptr);
}

int ToolUseStart() {
    // Mode 5 means that no pointer move has been handled yet, and clicks are ignored until one
    // sets a target.
    G.targetMode = 5;
    G.lastClick[0] = kToolNoClick;
    G.firstClickPending = true;
    G.randomPlacementPending = false;
    G.extraSlots = 0;
    G.firstVertexSlot = -1;
    G.vertexCount = 0;
    if (ToolTrack.state == kTrackStateArmed) {
        TrackSetState(kTrackStateIdle);
        KernelCursorCode = 0;
        TrackResetPoint();
    }
    TrackSetState(kTrackStateGesture);
    const int rc = ToolUseNextGiven();
    // kToolAllGiven can come up right here, when each given was matched by label. The gesture then
    // ends as finished; other codes cancel it.
    if (rc) ToolUseEnd(rc != kToolAllGiven, 1, 1);
    return rc;
}

int ToolUseBeginCustom() {
    SketchRecord* doc = ToolCustomDoc;
    if (!doc) return kToolNoMemory;
    int rc = ToolUseInitCustom(doc);
    if (rc) return rc;
    rc = ToolUsePrepareCustom();
    if (rc == 0) {
        // Ordering comes after the matching, because it puts the matched givens first, and before
        // the start, which already walks the chain.
        ToolUseOrderSlots();
        return ToolUseStart();
    }
    // Only a failed preparation is ended here. ToolUseStart ends the gesture itself when it fails.
    ToolUseEnd(1, 1, 1);
    return rc;
}

int ToolUseBegin() {
    // A gesture still running would share the record, so it is ended before the new one resets it.
    if (ActivityWord & kActivityToolGesture) ActivityEnd(kActivityToolGesture);
    if (!CurrentSketch || CurrentSketch != FrontSketch) return 1;
    const bool custom = ToolCurrentId == kToolCustomInUse;
    if (!custom && (ToolCurrentId < kToolFirstConstruction || ToolCurrentId > kToolPolygonInterior))
        return 0;
    int rc = kToolNoMemory;
    // When the reserve can't be restored, no gesture is started and the result stays
    // kToolNoMemory.
    if (!EngineReserveRestore()) rc = custom ? ToolUseBeginCustom() : ToolUseBeginBuiltin();
    if (rc == 0) return 1;
    // A gesture that ended at once has walked the palette already. When the default tool is a
    // construction tool whose gesture fails the same way, the walk comes back here: it is not
    // walked again.
    static bool walking = false;
    if (running()) ToolUseEnd(1, 1, 0);
    if (!walking &&
        (ToolCurrentId == kToolCustomInUse || ToolCurrentId == kToolCustomButton ||
         (ToolCurrentId >= kToolFirstConstruction && ToolCurrentId <= kToolPolygonInterior))) {
        walking = true;
        ToolboxLayoutWalk();
        walking = false;
    }
    return 0;
}

// --- Pointer moves ---

void ToolUseConstruct(Point16 point, int snapAngle) {
    if (!running()) return;
    KernelCursorCode = kCursorTool;
    int statusGenus = G.givenGenus;
    int statusKind = kToolPromptNone;
    GObj* statusObj = nullptr;
    // Applies only after a click has been handled. With the last click at (100, 100), a move to
    // (106, 95) is ignored and one to (107, 100) counts.
    if (G.targetMode == 0 && G.lastClick[0] != kToolNoClick &&
        std::abs(point.x - G.lastClick[0]) < kMoveFilter &&
        std::abs(point.y - G.lastClick[1]) < kMoveFilter)
        return;
    const bool outside = point.x == kToolPointerOutside;
    GObj* hit = nullptr;
    uint8_t part = 0;
    if (!outside) {
        if (snapAngle && G.angleSnapAllowed) {
            GeomPoint p = {double(point.x), double(point.y)};
            GeomSnapAngle15(&p, {G.snapOrigin[0], G.snapOrigin[1]});
            point = roundClamp(p);
        }
        // Phases 0 to 2 place a point, so the grid matters. Phase 3 picks an existing object and
        // uses the pointer as it is.
        if (G.phase <= 2) {
            if (GObj* system = CoordSysSnapTarget()) {
                GeomPoint g = {double(point.x), double(point.y)};
                CoordSysSnapToGrid(system, &g);
                const Point16 snapped = roundClamp(g);
                // The node must be nearer than 15 pixels on both axes: a distance of 14 and 14
                // snaps, 15 and 0 doesn't.
                if (std::abs(snapped.x - point.x) < kGridSnapReach &&
                    std::abs(snapped.y - point.y) < kGridSnapReach)
                    point = snapped;
            }
        }
        TrackHitArgs args = {point, nullptr, 1, &part};
        hit = TrackHitTest(&args, &kHitFilter);
        // A label or an axis scale stands for no place on the object, so such a hit counts as
        // empty space.
        if (hit && (part & (kHitLabel | kHitAxisScale))) hit = nullptr;
    }
    const GeomPoint at = {double(point.x), double(point.y)};
    const bool pointTool = ToolCurrentId == kToolPoint;

    // The modes used from here on are 1 an existing object, 2 a point on a path, 3 a meeting point
    // and 4 a free place. ToolUseClick acts on the mode this move leaves behind.
    if (G.phase == 0 || G.phase == 2) {
        int mode = 4;
        GObj* obj = nullptr;
        GObj* second = nullptr;
        GeomPoint pos = at;
        if (isPoint(hit)) {
            mode = 1;
            obj = hit;
            pos = PointObjPosition(hit);
            statusGenus = hit->genus;
            statusKind = pointTool ? kKindAtPoint : kKindToObject;
            statusObj = hit;
        } else if (hit && (part & kHitIntersection)) {
            TrackPendingIntersection(&pos, &obj, &second, &G.isectConstruction);
            // A meeting point needs both parents. If one is missing, the click would make a free
            // point.
            mode = obj && second ? 3 : 4;
            if (mode == 3) statusKind = pointTool ? kKindAtMeet : kKindToMeet;
        } else if ((part & kHitBody) && nearestOnPath(hit, at, &pos)) {
            mode = 2;
            obj = hit;
            statusGenus = hit->genus;
            statusKind = pointTool ? kKindOnPath : kKindToPath;
            statusObj = hit;
        } else if (hit && CurrentSketch) {
            CurrentSketch->lastSelected[GObjCategory(hit)] = hit;
        }
        if (mode == 4) {
            obj = second = nullptr;
            // Undoes any position a failed test may have written, so a free point sits exactly at
            // the pointer.
            pos = at;
            if (G.phase == 0) statusKind = kKindGiven;
        }
        const int changed = ToolUseSetTarget(mode, second, obj);
        GObj* tp = live(G.tentativePoint);
        bool moved = changed != 0;
        if (tp) {
            const GeomPoint cur = PointObjPosition(tp);
            // With the pointer outside, only a point that is still defined needs work. Inside, an
            // undefined point or a new position does.
            if (outside ? tp->defined != 0 : (!tp->defined || cur.x != pos.x || cur.y != pos.y))
                moved = true;
        }
        if (moved) {
            if (tp) SketchInvalidateObject(tp);
            if (tp) {
                if (outside)
                    tp->defined = 0;
                else
                    PointObjPlace(tp, pos);
            }
            const bool edgeTool = !customTool() && (ToolCurrentId == kToolPolygonEdges ||
                                                    ToolCurrentId == kToolPolygonWithEdges);
            // Objects depend on the tentative point only for a point given, with one point
            // missing, or for an edge tool after its first vertex. Otherwise there is no chain to
            // recompute, and just the old area is redrawn.
            if (G.phase == 0 || G.pointsNeeded == 1 || (edgeTool && G.firstVertexSlot >= 0)) {
                ToolUseRecomputeChain(outside && G.phase == 0);
            } else {
                SketchUnionUpdateRect(&G.chainBounds);
                Rect16SetEmpty(&G.chainBounds);
            }
            if (tp) SketchInvalidateObject(tp);
        }
    } else if (G.phase == 1) {
        int mode = 4;
        GObj* obj = nullptr;
        GObj* second = nullptr;
        GeomPoint pos = at;
        if (!hit) {
            statusKind = kKindGiven;
        } else if (part & kHitIntersection) {
            TrackPendingIntersection(&pos, &obj, &second, &G.isectConstruction);
            mode = obj && second ? 3 : 4;
            // Only custom tools take a ready object as the given. A construction tool exists to
            // make a new one, so there the same hit can only supply a vertex.
            statusKind = mode == 3 ? kKindFromMeet : kKindGiven;
        } else if (customTool() && GenusIsA(hit->genus, G.givenGenus)) {
            mode = 1;
            obj = hit;
            statusGenus = hit->genus;
            statusKind = isPoint(hit) ? kKindFromPoint : kKindToObject;
            statusObj = hit;
        } else if (isPoint(hit)) {
            mode = 1;
            obj = hit;
            statusKind = kKindFromPoint;
        } else if ((part & kHitBody) && nearestOnPath(hit, at, &pos)) {
            mode = 2;
            obj = hit;
            statusGenus = hit->genus;
            statusKind = kKindFromPath;
            statusObj = hit;
        } else {
            statusKind = kKindGiven;
        }
        if (mode == 4) obj = second = nullptr;
        GObj* oldTarget = live(G.target);
        // The last target stood in as the whole given, with steps previewed on it. When the
        // pointer leaves it, that preview must go before the next one is built.
        const bool oldWasObject = G.targetMode == 1 && oldTarget && !isPoint(oldTarget);
        const bool changed = mode != G.targetMode || obj != oldTarget;
        if (oldWasObject && changed) {
            const LabelCounters kept = G.savedAlphabets[kClassPoint];
            ToolUseDiscardTentative();
            pointAlphabet() = kept;
        }
        ToolUseSetTarget(mode, second, obj);
        if (mode == 1 && obj && !isPoint(obj) && changed) {
            restoreAlphabets();
            if (ToolUseSatisfyGiven(obj, 1, 0, 1) == 0) {
                ToolUseRecomputeChain(0);
            } else {
                ToolUseDiscardTentative();
                // Mode 5 makes a click here do nothing, since no usable preview exists.
                ToolUseSetTarget(5, nullptr, nullptr);
                statusKind = kToolPromptNone;
            }
        }
        if (mode == 1 || mode == 4) {
            placeTentative(at, 0);
            if (mode == 4)
                if (GObj* tp = live(G.tentativePoint)) {
                    // The point remembers the pointer's position but stays undefined, so it isn't
                    // shown. A click in phase 1 defines it at that same position.
                    PointObjPlace(tp, at);
                    tp->defined = 0;
                }
        } else {
            GObj* tp = live(G.tentativePoint);
            if (tp && !(tp->defined && PointObjPosition(tp).x == pos.x &&
                        PointObjPosition(tp).y == pos.y)) {
                Rect16SetEmpty(&G.chainBounds);
                placeTentative(pos, 1);
            }
        }
    } else {
        const bool match = hit && GenusIsA(hit->genus, G.givenGenus);
        GObj* oldTarget = live(G.target);
        // The preview is dropped only when the pointer leaves the target, not on each move within
        // it.
        if (oldTarget && hit != oldTarget) {
            ToolUseDiscardTentative();
            ToolUseSetTarget(5, nullptr, nullptr);
        }
        if (match && hit != oldTarget) {
            if (ToolUseSatisfyGiven(hit, 1, 0, 1) == 0) {
                // The target is set only after the steps were copied, so a click can't accept a
                // given whose preview failed.
                ToolUseSetTarget(1, nullptr, hit);
                ToolUseRecomputeChain(0);
            } else {
                ToolUseDiscardTentative();
                ToolUseSetTarget(5, nullptr, nullptr);
            }
        }
        statusKind = match ? kKindToObject : kKindGiven;
        if (match) {
            statusGenus = hit->genus;
            statusObj = hit;
        }
    }
    ToolUseSetStatus(statusGenus, statusKind, statusObj);
}

void ToolUseConstructAtLastClick() {
    if (!running() || G.lastClick[0] == kToolNoClick) return;
    // The stored click was already snapped, so no angle snap is asked for again.
    ToolUseConstruct({G.lastClick[0], G.lastClick[1]}, 0);
}

// --- Clicks ---

namespace {

// Ends the gesture after a click's result; 1 while it goes on.
int afterClick(int rc) {
    // A finished gesture is committed without a cancel. A mismatch of the construction cancels but
    // leaves the palette alone, while any other error also walks the palette.
    if (rc == 0) return 1;
    if (rc == kToolAllGiven)
        ToolUseEnd(0, 1, 0);
    else if (rc == kToolTemplateFailed)
        ToolUseEnd(1, 1, 0);
    else
        ToolUseEnd(1, 1, 1);
    return 0;
}

}  // namespace

int ToolUseClick(Point16 point, int keepSelection, int snapAngle) {
    if (!running()) return 0;
    if (G.firstClickPending && !keepSelection) SelClearSelection();
    // No target has been worked out since the last click or since the start. The click is taken
    // but has no effect.
    if (G.targetMode == 0 || G.targetMode == 5) return 1;
    G.firstClickPending = false;
    GeomPoint click = {double(point.x), double(point.y)};
    if (snapAngle && G.angleSnapAllowed) {
        GeomSnapAngle15(&click, {G.snapOrigin[0], G.snapOrigin[1]});
        // The snapped place is rounded to a pixel and converted back, so that lastClick and
        // snapOrigin describe the same spot.
        point = roundClamp(click);
        click = {double(point.x), double(point.y)};
    }
    G.lastClick[0] = point.x;
    G.lastClick[1] = point.y;
    // Set after the snapping above, which still measures from the previous point.
    G.snapOrigin[0] = click.x;
    G.snapOrigin[1] = click.y;
    int rc = 0;
    switch (G.phase) {
        case 0:
            if (G.targetMode == 1) {
                GObj* target = live(G.target);
                ToolUseHighlightTentative(0);
                // The preview holds the tentative point in the current slot, so it is discarded
                // before the clicked point takes that slot.
                ToolUseDiscardTentative();
                rc = target ? ToolUseSatisfyGiven(target, 1, 0, 0) : kToolNoMemory;
                if (rc == 0) {
                    ToolUseRecomputeChain(0);
                    rc = ToolUseAdvance();
                }
            } else if (G.targetMode == 2 || G.targetMode == 3) {
                ToolUseHighlightTentative(0);
                ToolUseDiscardTentative();
                destroyTentativePoint();
                GObj* made = nullptr;
                uint16_t flags = 0;
                rc = ToolUseMakePoint(G.targetMode == 2 ? kRowPointOnPath : G.isectConstruction,
                                      &made, &flags);
                if (rc == 0) {
                    G.tentativePoint = ObjRefOf(made);
                    rc = ToolUseSatisfyGiven(made, flags & kToolSlotExisting,
                                             (flags & kToolSlotShown) != 0, 0);
                    if (rc) {
                        if (!(flags & kToolSlotExisting)) destroyObject(made);
                        G.tentativePoint = 0;
                        // The slot is emptied so that the failed gesture's cleanup doesn't meet
                        // the destroyed point.
                        slot(G.currentSlot).object = 0;
                    } else {
                        ToolUseRecomputeChain(0);
                        const GeomPoint at = PointObjPosition(made);
                        G.snapOrigin[0] = at.x;
                        G.snapOrigin[1] = at.y;
                        rc = ToolUseAdvance();
                    }
                }
            } else {
                if (GObj* tp = live(G.tentativePoint)) {
                    const GeomPoint at = PointObjPosition(tp);
                    G.snapOrigin[0] = at.x;
                    G.snapOrigin[1] = at.y;
                }
                // On a free place the tentative point itself becomes the given, and its previewed
                // steps are kept.
                rc = ToolUseAcceptTentative();
            }
            break;
        case 1: {
            GObj* target = live(G.target);
            if (G.targetMode == 1 && target && !isPoint(target)) {
                // The given is the existing object under the pointer, already in the slot since
                // the hover. The spare vertex point isn't needed.
                destroyTentativePoint();
                ToolUseHighlightTentative(0);
                rc = ToolUseAcceptTentative();
                break;
            }
            // In phase 1 the point is undefined over empty space. Placing it at the position it
            // already has defines it.
            if (G.targetMode == 4)
                if (GObj* tp = live(G.tentativePoint)) PointObjPlace(tp, PointObjPosition(tp));
            const GivenSubst* subst = givenSubstOf(G.givenGenus);
            if (!subst) {
                rc = kToolTemplateFailed;
                break;
            }
            // These counters must be set before ToolUseAddVertex, which counts this click as the
            // first vertex.
            G.pointsNeeded = subst->points;
            G.phase = 2;
            G.vertexCount = 0;
            G.firstVertexSlot = -1;
            G.angleSnapAllowed = true;
            rc = ToolUseAddVertex();
            break;
        }
        case 2:
            rc = ToolUseAddVertex();
            break;
        default:
            ToolUseHighlightTentative(0);
            rc = ToolUseAcceptTentative();
            break;
    }
    return afterClick(rc);
}

int ToolUseDoubleClick(Point16) {
    if (!running() || G.givenGenus != kGenusPolygon || (G.phase != 1 && G.phase != 2)) return 0;
    // Fewer than 2 vertices can't be closed into a polygon, so the gesture is cancelled.
    if (G.vertexCount < 2) {
        ToolUseEnd(1, 1, 0);
        return 1;
    }
    GObj* first = slotObject(G.firstVertexSlot);
    // Acts as a click on the first vertex, which ToolUseAddVertex recognises as closing the
    // polygon.
    ToolUseSetTarget(1, nullptr, first);
    afterClick(ToolUseAddVertex());
    return 1;
}

// --- Ending ---

int ToolUseCommitUndo(int cancel) {
    if (cancel) {
        ToolUseDiscardTentative();
        // Phase 3 works without a tentative point.
        if (G.phase != 3) destroyTentativePoint();
    }
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    // Two fresh marks sort the objects: created by the gesture, or only made visible again. They
    // decide below which undo entry an object goes into.
    const uint32_t created = GraphNewGeneration();
    const uint32_t shown = GraphNewGeneration();
    std::vector<GObj*> drop;
    for (int i = G.chainHead; validLink(i); i = slot(i).next) {
        GObj* obj = slotObject(i);
        if (!obj) continue;
        const uint16_t flags = slot(i).flags;
        obj->preview = 0;
        const bool extra = i >= G.map.slotCount;
        // Even a cancelled gesture keeps and records the givens and steps already accepted. Of the
        // extra slots, only vertices that another object in the chain is built on are kept.
        if (!cancel || !extra || childInChain(obj)) {
            if (flags & kToolSlotShown)
                obj->visitMark = shown;
            else if (!(flags & kToolSlotExisting))
                obj->visitMark = created;
        } else if (!(flags & kToolSlotExisting)) {
            drop.push_back(obj);
        } else if (flags & kToolSlotShown) {
            GObjSetHidden(obj, 1, 0);
            SketchInvalidateObject(obj);
        }
    }
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) destroyObject(*it);
    // Chains in list order, newest first, as creation batches write them.
    GObj* createdChain = nullptr;
    GObj* shownChain = nullptr;
    int createdCount = 0, shownCount = 0;
    GObj* polygon = nullptr;
    // Each object is put at the front of its chain, so walking the list forward leaves the last
    // one first.
    for (GObj* o = s->firstObject; o; o = o->listNext) {
        if (o->visitMark == created) {
            o->chainNext = createdChain;
            createdChain = o;
            ++createdCount;
            if (o->objClass == kClassPolygon) polygon = o;
        } else if (o->visitMark == shown) {
            o->chainNext = shownChain;
            shownChain = o;
            ++shownCount;
        }
    }
    // A gesture that left nothing behind makes no undo record.
    if (!createdCount && !shownCount) return 0;
    char16_t name[256] = {};
    // The record counts as a construction as soon as one object was created, and as showing only
    // when none was.
    UndoDescriptor descriptor = {createdCount ? kUndoActionConstruct : kUndoShown, kUndoNameNone, 0,
                                 nullptr};
    if (customTool()) {
        const char16_t* title = G.map.source->title;
        if (title && title[0]) {
            int n = 0;
            while (n < 255 && title[n]) {
                name[n] = title[n];
                ++n;
            }
        } else {
            StrGroupLoadW(kStrGroupKernelTexts, 1, name, 256);
        }
        // An index of -2 goes with a name given as text. The other tools use an index into the
        // stock names.
        descriptor.nameIndex = -2;
        descriptor.name = name;
    } else if (ToolCurrentId == kToolPolygonEdges) {
        descriptor.nameIndex = kSegmentNameIndexPlural;
    } else {
        int genus =
            ToolConstructionTable[std::clamp(ToolCurrentId - kToolFirstConstruction, 0, 7)].genus;
        // The table knows only the general polygon, so the name is taken from the one actually
        // made.
        if (genus == kGenusPolygon && polygon) genus = polygon->genus;
        descriptor.nameIndex = UndoGenusNameIndex(genus, 1);
    }
    uint8_t* cursor = nullptr;
    const int entries = (createdCount > 0) + (shownCount > 0);
    UndoRecord* record =
        UndoBeginRecord(&descriptor, entries, 4 * size_t(createdCount + shownCount), &cursor);
    if (!record) {
        // Nothing may stay without a record that removes it: the gesture's objects go, newest
        // first, and what it showed is hidden again.
        std::vector<std::pair<GObj*, uint16_t>> all;
        for (GObj* o = s->firstObject; o; o = o->listNext)
            if (o->visitMark == created)
                all.push_back({o, 0});
            else if (o->visitMark == shown)
                all.push_back({o, kStatusShownAgain});
        // Parents that keep living lose the children lists the gesture's objects made.
        std::vector<ObjRef> parents;
        // Collected before the rollback, since the parent lists go with the objects.
        for (const auto& [o, status] : all)
            if (status == 0)
                for (int i = 0; i < ArenaCountOf(o->parents); ++i)
                    parents.push_back(ObjRefOf(GObjListAt(o->parents, i)));
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            BatchRollbackItem(0, nullptr, it->first, it->second);
        for (ObjRef r : parents)
            if (GObj* p = live(r); p && p->children && ArenaCountOf(p->children) == 0)
                ArenaFree(&p->children);
        return kToolNoMemory;
    }
    if (createdCount) UndoWriteObjectChain(createdChain, kUndoCreated, &cursor, createdCount);
    if (shownCount) UndoWriteObjectChain(shownChain, kUndoShown, &cursor, shownCount);
    UndoCommit(record, 0);
    if (createdChain) ObjFindRelated(createdChain);
    return 0;
}

void ToolUseEnd(int cancel, int resetTracking, int refreshPalette) {
    // The activity bit is cleared even without a gesture, so a start that failed early can't leave
    // it set.
    if (!running()) {
        ActivityWord &= ~kActivityToolGesture;
        if (resetTracking && ToolTrack.state == kTrackStateGesture) TrackSetState(kTrackStateIdle);
        return;
    }
    if (cancel && G.targetMode != 5) ToolUseHighlightTentative(0);
    // The gesture must run in its own sketch: its lists live in that sketch's arena.
    SketchRecord* previous = nullptr;
    const bool switched = G.sketch && G.sketch != CurrentSketch;
    if (switched) SketchSetCurrent(G.sketch, &previous);
    // The commit needs the slots, the tool document and the sketch as current, so it comes before
    // anything is released.
    const int rc = ToolUseCommitUndo(cancel);
    ToolCopyNamingEnd();
    ToolUseHighlightTentative(0);
    if (resetTracking) TrackSetState(kTrackStateIdle);
    ToolUseSetStatus(0, kToolPromptNone, nullptr);
    if (customTool() && ScriptViewShownTool() == G.map.source) ScriptViewSetCurrentGiven(-1, 0);
    ActivityWord &= ~kActivityToolGesture;
    // Derivatives are worked out again only for a finished gesture whose undo record was made.
    if (!cancel && rc == 0 && G.map.derivatives) CalcRederiveList(&G.map.derivatives);
    // Everything is freed before the palette moves: making the default tool current may begin
    // the next gesture in this same record.
    if (G.map.derivatives) ArenaFree(&G.map.derivatives);
    if (G.sketchListener) {
        // Removed before the record is cleared. A listener left behind would report the end of
        // this sketch to a later gesture.
        NotifyRemove(G.sketchListener);
        NotifyPurge(&G.sketch->listeners);
    }
    KernelFree(G.map.slots);
    clearRecord();
    if (switched) SketchSetCurrent(previous, nullptr);
    // Lack of memory during the commit also returns to the palette's walk, even when the caller
    // didn't ask for it.
    if (refreshPalette || rc == kToolNoMemory) ToolboxLayoutWalk();
}

GObj* ToolUseSlotObject(int n) {
    // Answers only for the tool whose script is on show, since n is a slot of that tool and means
    // nothing for another.
    if (!running() || !customTool() || ScriptViewShownTool() != G.map.source) return nullptr;
    if (n < 0 || n >= G.map.slotCount + G.extraSlots) return nullptr;
    return slotObject(n);
}
