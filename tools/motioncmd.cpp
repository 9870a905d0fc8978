// The motion commands: building the motions of a selection, stopping, pausing, reversing and
// changing the speed of running motions; see motion.h.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcsvc.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"

namespace {

// These bits of ActivityWord describe the front sketch only, so code that changes another sketch
// must leave them alone until that sketch comes to the front.
constexpr uint32_t kActivityRunning = 0x02;
constexpr uint32_t kActivityPaused = 0x04;
constexpr UndoDescriptor kAnimateUndo = {kUndoActionAnimate, -1, 0, nullptr};

bool isFront() {
    return CurrentSketch && CurrentSketch == FrontSketch;
}

// Frees every motion of the current sketch that answers yes; motions marked finished are left
// to the sweep.
template <class F>
void stopWhere(F pred) {
    // The link is read before pred and MotionFree run, because MotionFree may give the motion's
    // memory back at once.
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink;) {
        RunningMotion* next = m->listNext;
        if (!m->finished && pred(m)) MotionFree(m);
        m = next;
    }
}

// Ancestor visitor whose context is the address of a set, which must outlive the visit. It answers
// 1 the first time an object is met and 0 when the object is already in the set, so ancestors
// shared by several selected objects are stored once.
int collectAncestor(GObj* obj, uintptr_t context) {
    return reinterpret_cast<std::unordered_set<GObj*>*>(context)->insert(obj).second ? 1 : 0;
}

bool isAxisUnitPoint(const GObj* obj) {
    return obj->constraint == kRowUnitX || obj->constraint == kRowUnitY ||
           obj->constraint == kRowUnitAltPool;
}

// Kind 0 on the point's path: back and forth on an open path, wrapping on a closed one.
RunningMotion* alongItsPath(GObj* point, double speed) {
    GObj* path = GObjListAt(point->parents, 0);
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    // Mode 1 needs a domain operation that answers something other than closed. Without a path, a
    // curve row or that operation the mode falls back to 0.
    const int mode = row && row->domain && row->domain(path) != kCurveDomainClosed ? 1 : 0;
    return MotionNew(0, point, path, mode, speed);
}

}  // namespace

// The list borrows each motion's single next field, so a motion can stand in only one such list at
// a time. Every caller here passes the result to MotionListRelease before it frees a motion or
// builds another list.
RunningMotion* MotionsOfSelection(int selection) {
    SketchRecord* s = CurrentSketch;
    if (!s) return nullptr;
    std::unordered_set<GObj*> involved;
    if (selection) {
        // The set grows over the whole selection, so a motion qualifies when it moves something
        // that any one of the selected objects depends on.
        for (GObj* obj = SelBuildChain(); obj; obj = obj->chainNext) {
            GraphSetAncestorVisitor(collectAncestor, reinterpret_cast<uintptr_t>(&involved), 1,
                                    obj);
            GraphVisitAncestors(obj);
        }
    }
    RunningMotion* head = nullptr;
    // tail points at the link to fill next, which keeps the order of the sketch's own list and
    // needs no special case for the first motion.
    RunningMotion** tail = &head;
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink; m = m->listNext) {
        // A motion stopped during a list walk stays linked until the sweep, so it has to be passed
        // over here.
        if (m->finished) continue;
        bool take = !selection;
        if (!take)
            MotionForEachObject(m, [&](GObj* obj, int) { take = take || involved.count(obj); });
        if (!take) continue;
        m->next = nullptr;
        *tail = m;
        tail = &m->next;
    }
    return head;
}

void MotionListRelease(RunningMotion* list) {
    while (list && list != kMotionNoLink) {
        RunningMotion* next = list->next;
        // kMotionNoLink means "in no list", while null marks the last motion of a list. That is
        // why the walks test for both.
        list->next = kMotionNoLink;
        list = next;
    }
}

// Speeds are reported in user units, 3 x MotionSpeedUnit() pixels per tick each: with a unit of 2,
// a motion at 12 pixels per tick counts as 12 / 6 = 2. When the result is 0, *low and *high have
// not been written.
int MotionSpeedRange(int selection, double* low, double* high, int* reversible) {
    const double userUnit = 3 * MotionSpeedUnit();
    bool found = false;
    if (reversible) *reversible = 0;
    RunningMotion* list = MotionsOfSelection(selection);
    for (RunningMotion* m = list; m && m != kMotionNoLink; m = m->next) {
        // Tested before the zero-speed skip, so a reversible motion counts even when it adds
        // nothing to the range.
        if (reversible && MotionReversible(m)) *reversible = 1;
        const double speed = MotionSpeed(m) / userUnit;
        if (speed == 0) continue;
        // found is tested first, so the caller's initial *low and *high are never read.
        if (!found || speed < *low) *low = speed;
        if (!found || speed > *high) *high = speed;
        found = true;
    }
    MotionListRelease(list);
    return found ? 1 : 0;
}

void MotionSetSpeed(int selection, double value, int relative) {
    // A relative value is a plain factor and passes through unchanged. An absolute one is turned
    // from user speed into pixels per tick: 2 with a unit of 0.5 gives 2 x 3 x 0.5 = 3.
    const double v = relative ? value : value * 3 * MotionSpeedUnit();
    RunningMotion* list = MotionsOfSelection(selection);
    for (RunningMotion* m = list; m && m != kMotionNoLink; m = m->next)
        if (auto op = MotionKinds[m->kind].setSpeed) op(m, v, relative);
    MotionListRelease(list);
    MenuMarkGroupDirty(kMenuGroupMotion);
}

void MotionReverseAll(int selection) {
    RunningMotion* list = MotionsOfSelection(selection);
    for (RunningMotion* m = list; m && m != kMotionNoLink; m = m->next)
        if (auto op = MotionKinds[m->kind].reverse) op(m);
    MotionListRelease(list);
}

// Works in stages because a freed motion can no longer name its objects or its successor: collect
// the objects, copy the motions to a vector, unlink the temporary list, free, and select last.
// Flags 0 stops every motion and selects nothing, as stopDocumentMotions uses it.
void MotionStopAllBody(int flags) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    std::vector<GObj*> objects;
    RunningMotion* list = MotionsOfSelection(flags & 2);
    for (RunningMotion* m = list; m && m != kMotionNoLink; m = m->next)
        MotionForEachObject(m, [&](GObj* obj, int) { objects.push_back(obj); });
    std::vector<RunningMotion*> stop;
    for (RunningMotion* m = list; m && m != kMotionNoLink; m = m->next) stop.push_back(m);
    MotionListRelease(list);
    for (RunningMotion* m : stop) MotionFree(m);
    if (flags & 1)
        for (GObj* obj : objects)
            if (GObjIsShownAndDefined(obj)) SelAddObject(obj);
}

void MotionStopForObjectBody(GObj* obj, int geometric, int values) {
    stopWhere([&](RunningMotion* m) {
        // Ownership is tested before the flags, so motions that obj started stop even when
        // geometric and values are both 0.
        if (m->owner == obj) return true;
        if (!(m->kind == 5 ? values : geometric)) return false;
        auto involves = MotionKinds[m->kind].involves;
        // A kind without this operation can be stopped here only through its owner.
        return involves && involves(m, obj) != 0;
    });
}

void MotionStopOwned(GObj* button) {
    // Motions started by MotionStartList have a null owner, so without the null test a null button
    // would stop all of those.
    if (button) stopWhere([&](RunningMotion* m) { return m->owner == button; });
}

void MotionPauseResumeBody() {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // Without motions there is nothing to pause: a stale pause only ends.
    s->motionPaused = s->motions && !s->motionPaused ? 1 : 0;
    // Pausing a sketch that is not in front changes only its own record; MotionSyncStatusFlagsBody
    // sets the bits when it becomes the front one.
    if (isFront()) {
        if (s->motionPaused)
            ActivityWord |= kActivityPaused;
        else
            ActivityWord &= ~kActivityPaused;
    }
    // A resumed sketch steps again from its next tick.
    if (!s->motionPaused && s->motions) SketchStartActivityTick(s);
    MenuMarkGroupDirty(kMenuGroupStyle);
    MenuMarkGroupDirty(kMenuGroupMotion);
}

void MotionSyncStatusFlagsBody() {
    // Called as the current sketch becomes the front one.
    const SketchRecord* s = CurrentSketch;
    uint32_t want = 0;
    if (s && s->motions)
        want = s->motionPaused ? kActivityRunning | kActivityPaused : kActivityRunning;
    // When both bits already agree, the menu groups are not marked dirty for nothing.
    if ((ActivityWord & (kActivityRunning | kActivityPaused)) == want) return;
    ActivityWord = (ActivityWord & ~(kActivityRunning | kActivityPaused)) | want;
    MenuMarkGroupDirty(kMenuGroupStyle);
    MenuMarkGroupDirty(kMenuGroupMotion);
}

// The result is all or nothing: one failed allocation or extraction frees what was built so far.
// The targets are copied to a vector first because the loop cuts chainNext of the objects it works
// on.
RunningMotion* MotionBuildForTargets(GObj* objects) {
    std::vector<GObj*> targets;
    for (GObj* obj = objects; obj; obj = obj->chainNext) targets.push_back(obj);
    const double speed = 3 * MotionSpeedUnit();
    // Shared by all targets, so a point that several of them hang on gets one motion. Two segments
    // AB and BC on free points give three motions, for A, B and C.
    std::unordered_set<GObj*> animated;
    RunningMotion* head = nullptr;
    RunningMotion** tail = &head;
    bool failed = false;
    // Appends a motion, or notes the failure when MotionNew returned null. next must be set to
    // null here because a new motion carries kMotionNoLink.
    auto add = [&](RunningMotion* m) {
        if (!m) {
            failed = true;
            return;
        }
        m->next = nullptr;
        *tail = m;
        tail = &m->next;
    };
    for (GObj* obj : targets) {
        if (failed) break;
        // A point on a path is animated itself and never reaches the extraction below, so the
        // points that its path hangs on stay still.
        if (obj->constraint == kRowPointOnPath) {
            if (animated.insert(obj).second) add(alongItsPath(obj, speed));
            continue;
        }
        if (obj->objClass == kClassCalc) {
            if (animated.insert(obj).second) add(MotionNew(5, obj, nullptr, 0, speed));
            continue;
        }
        // Any other object sets the free points it hangs on moving.
        GObj* saved = obj->chainNext;
        // Cut off from its chain, the object is extracted alone. The link is put back before the
        // result is tested, so the caller's chain is whole on failure too.
        obj->chainNext = nullptr;
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        const int ok = SubgraphExtract(0, obj, &steps, &pairs);
        obj->chainNext = saved;
        if (!ok) {
            failed = true;
            break;
        }
        // The step array ends at an entry with a null obj. A failed add ends the loop without
        // returning, so steps and pairs are still freed below.
        for (int i = 0; steps && steps[i].obj && !failed; ++i) {
            GObj* p = steps[i].obj;
            if (!(steps[i].flags & kSubStays) || p->objClass != kClassPoint) continue;
            // The point is noted before its constraint is looked at; a point of some other
            // construction enters the set but gets no motion.
            if (!animated.insert(p).second) continue;
            if (p->constraint == kRowFree)
                add(MotionNew(1, p, nullptr, 1, speed));
            else if (p->constraint == kRowPointOnPath)
                add(alongItsPath(p, speed));
            else if (isAxisUnitPoint(p))
                add(MotionNew(3, p, GObjListAt(p->parents, 0), 0, speed));
        }
        KernelFree(steps);
        KernelFree(pairs);
    }
    if (failed) {
        MotionListFree(head);
        return nullptr;
    }
    return head;
}

void MotionListFree(RunningMotion* list) {
    while (list && list != kMotionNoLink) {
        RunningMotion* next = list->next;
        // The kind frees what it owns first, while the motion that leads to it still exists.
        if (auto release = MotionKinds[list->kind].release) release(list);
        KernelFree(list);
        list = next;
    }
}

int MotionStartList(RunningMotion* list, int* newObjects) {
    *newObjects = 0;
    int started = 0;
    while (list && list != kMotionNoLink) {
        // Read and unlinked before the start: MotionStart frees a refused motion, so list must not
        // be touched after the call.
        RunningMotion* next = list->next;
        list->next = kMotionNoLink;
        int fresh = 0;
        if (MotionStart(nullptr, list, &fresh) == 0) {
            ++started;
            if (fresh) *newObjects = 1;
        }
        list = next;
    }
    return started;
}

void CmdAnimate(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    if (s->motionPaused) MotionPauseResumeBody();
    RunningMotion* list = MotionBuildForTargets(SelBuildChain());
    int newObjects = 0;
    MotionStartList(list, &newObjects);
    // Also the way out for an empty selection, for refused motions, and when the new motions only
    // replaced those of objects already moving.
    if (!newObjects) return;
    // Starting a motion changes nothing yet: the step is recorded when the motions first move.
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink; m = m->listNext)
        if (!m->owner && m->fresh) m->recordOnMove = 1;
    if (!CommandBarVisible(kBarMotion)) UiShowMotionBar(1);
}

void MotionRecordPending() {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // A replaced motion hands on whether a record holds it; stopped before their first move,
    // motions make no step.
    bool unrecorded = false;
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink; m = m->listNext)
        unrecorded = unrecorded || (!m->finished && m->fresh && m->recordOnMove);
    // Out of memory the motions go on unrecorded: no alert in the middle of a tick.
    if (unrecorded) MoveRecordUndo(&kAnimateUndo, SelBuildChain());
}

ArenaList MotionSelectedList() {
    SketchRecord* s = CurrentSketch;
    ArenaList out = 0;
    if (!s) return 0;
    std::unordered_set<GObj*> listed;
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink; m = m->listNext) {
        if (m->finished) continue;
        // MotionForEachObject cannot be stopped early, so after a failed append this flag turns
        // the remaining calls into no-ops.
        bool failed = false;
        MotionForEachObject(m, [&](GObj* obj, int) {
            if (failed || !GObjIsShownAndDefined(obj) || !listed.insert(obj).second) return;
            if (GObjListAppend(&out, obj) != 1) failed = true;
        });
        if (failed) {
            // A partial list is not handed out.
            ArenaFree(&out);
            return 0;
        }
    }
    return out;
}

void MotionBarCommand(int button) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // Held to 0 or 1 because it is also used as bit 0 of the speed command's argument.
    const int selection = s->selection ? 1 : 0;
    switch (button) {
        case 0:
            CmdAnimate(0);
            break;
        case 1:
            // With a selection, 2 stops its motions and leaves the selection as it is; without
            // one, 1 stops all motions and selects what they moved.
            MotionStopAll(selection ? 2 : 1);
            break;
        case 2:
            MotionPauseResume();
            break;
        case 3:
        case 4:
            // Bit 1 means faster and bit 0 means the selection only: button 3 with a selection
            // gives 3, button 4 without one gives 0.
            CmdMotionSpeed((button == 3 ? 2 : 0) | selection);
            break;
        case 7:
            MotionReverseAll(selection);
            break;
        default:
            break;
    }
}

void MotionBarShow(int32_t show) {
    UiShowMotionBar(show ? 1 : 0);
    MenuMarkGroupDirty(kMenuGroupMotion);
}

namespace {

// Stops the motions of each page of the document.
int stopDocumentMotions(DocRecord* doc, SketchRecord*, void*) {
    // The walk ends at the first index for which DocSketchAt returns null.
    for (int i = 0; SketchRecord* page = DocSketchAt(doc, i); ++i) {
        if (!page->motions) continue;
        SketchRecord* previous = nullptr;
        // MotionStopAllBody works on CurrentSketch, so each page is made current for the call and
        // the previous sketch is put back after it.
        SketchSetCurrent(page, &previous);
        MotionStopAllBody(0);
        SketchSetCurrent(previous, nullptr);
    }
    return 1;
}

}  // namespace

void MotionStopSketches(int32_t) {
    SketchRecord* current = CurrentSketch;
    UiForEachDocument(stopDocumentMotions, nullptr);
    // Must come before the sync, which derives the activity bits from CurrentSketch.
    SketchSetCurrent(current, nullptr);
    MotionSyncStatusFlagsBody();
}

// Every entry starts disabled, so the first update refreshes just those that become available.
MotionBarEntry MotionBarState[8] = {{2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}};
char16_t MotionSpeedText[64] = {};
int32_t MotionTargetCount = 0;
int32_t MotionTargetGenus = 0;

namespace {

// What the target summary was last taken from: the sketch and its selection change counter.
const SketchRecord* targetSketch = nullptr;
// The counter catches a change that count and genus miss, such as one selected point replaced by
// another.
uint32_t targetSelection = 0;

}  // namespace

void MotionBarStateUpdate(const MotionBarCensus& c) {
    // Without a census s is null, and everything below follows from that: all states become 2, the
    // speed text is empty and the target summary is 0.
    SketchRecord* s = c.available ? CurrentSketch : nullptr;
    const bool running = s && c.running;
    const bool selection = s && c.selected > 0;
    int32_t states[8];
    // Enabled while paused whatever is selected, because CmdAnimate resumes a paused sketch before
    // it looks at the selection.
    states[0] = s && (c.paused || (c.someAnimatable && !c.allMoving)) ? 0 : 2;
    states[1] = running && (!selection || c.someMoving) ? 0 : 2;
    states[2] = running ? (c.paused ? 1 : 0) : 2;
    double low = 0, high = 0;
    int reversible = 0;
    // When nothing runs the range is not computed, and reversible keeps its 0, which disables
    // entry 7.
    const bool found =
        running && MotionSpeedRange(selection ? 1 : 0, &low, &high, &reversible) != 0;
    states[3] = states[4] = states[5] = found ? 0 : 2;
    states[6] = !running ? 2 : selection ? 0 : 1;
    states[7] = running && reversible ? 0 : 2;
    char16_t speed[std::size(MotionSpeedText)] = {};
    if (found) MenuBarSpeedRangeText(low, high, speed, int(std::size(speed)));
    // Guarantees a terminator, which the text comparison below relies on to find the end.
    speed[std::size(speed) - 1] = 0;
    const bool speedChanged = std::u16string_view(speed) != MotionSpeedText;
    if (speedChanged) std::copy(std::begin(speed), std::end(speed), MotionSpeedText);
    const int32_t count = states[6] == 0 ? c.selected : 0;
    const int32_t genus = states[6] == 0 ? c.genus : 0;
    const uint32_t selectionCounter = s ? s->selectionCounter : 0;
    const bool targetChanged = count != MotionTargetCount || genus != MotionTargetGenus ||
                               s != targetSketch || selectionCounter != targetSelection;
    // The summary and the speed text are stored before the loop, so a refresh finds them up to
    // date. The states are stored one by one: during MotionBarRefresh(i), entries above i still
    // hold their old state.
    MotionTargetCount = count;
    MotionTargetGenus = genus;
    targetSketch = s;
    targetSelection = selectionCounter;
    for (int i = 0; i < 8; ++i) {
        const bool changed = MotionBarState[i].state != states[i];
        MotionBarState[i].state = states[i];
        if (changed || (i == 5 && speedChanged) || (i == 6 && targetChanged)) MotionBarRefresh(i);
    }
}
