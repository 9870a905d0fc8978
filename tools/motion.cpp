// Motions and the moving set; see motion.h.
#include "tools/motion.h"

#include <unordered_set>
#include <vector>

#include "app/shellsvc.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/update.h"
#include "tools/button.h"
#include "tools/drag.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"
#include "tools/valuestep.h"

namespace {

constexpr int kGenusValue = 18;              // values descend from this genus
constexpr uint32_t kActivityRunning = 0x02;  // ActivityWord: motions run on the front sketch
constexpr uint32_t kActivityPaused = 0x04;
// The menu rows of motions: groups 7 and 8.
constexpr int kMenuMotionRows = kMenuGroupStyle;
constexpr int kMenuMotionBar = kMenuGroupMotion;

// The kind is not checked here: MotionNew refuses kinds outside the table, and later code relies
// on that.
const MotionKind& kindOf(const RunningMotion* m) {
    return MotionKinds[m->kind];
}

// Visits all objects of the motion, values included, since the visitor cannot stop early.
bool movesObject(RunningMotion* m, const GObj* target) {
    bool found = false;
    MotionForEachObject(m, [&](GObj* obj, int) { found |= obj == target; });
    return found;
}

bool isFront() {
    return CurrentSketch && CurrentSketch == FrontSketch;
}

// The menus reflect the front sketch, so a change in another sketch marks nothing here.
void markMenus() {
    if (!isFront()) return;
    MenuMarkGroupDirty(kMenuMotionRows);
    MenuMarkGroupDirty(kMenuMotionBar);
}

// The class is range-checked first because it indexes the table; an unknown class counts as not
// text-like.
bool textLikeClass(const GObj* obj) {
    return obj->objClass >= 0 && obj->objClass < kObjClassCount &&
           GObjClassRows[obj->objClass].placement == kPlaceTextBox;
}

bool storesOwnValues(const GObj* obj) {
    return GObjValidRow(obj->constraint) &&
           (ConstraintTable[obj->constraint].flags & kConstraintParamPosition);
}

// Takes each member out: state kMoveNone and link kNoLink. The link is read before it is
// overwritten. In a chain the last member has a null link, whereas kNoLink means not chained at
// all, so the two must not be mixed up. The dirty flag is left to the caller.
void clearChain(SketchRecord* s) {
    GObj* obj = s->motionChain;
    while (obj && obj != kNoLink) {
        GObj* next = obj->motionNext;
        obj->motionState = kMoveNone;
        obj->motionNext = kNoLink;
        obj = next;
    }
    s->motionChain = nullptr;
}

}  // namespace

// Counts motions over all sketches: raised in MotionStart, lowered when MotionFree really frees
// one, not when it only marks it finished.
int32_t MotionRunningCount = 0;
uint32_t MotionGlobalSteps = 0;

// Returns null for an unknown kind or failed allocation. The motion is not in any list yet and has
// no owner; MotionStart supplies both. It begins fresh, so the next rebuild for undo includes its
// objects.
RunningMotion* MotionNew(int kind, GObj* object, GObj* path, int mode, double speed) {
    if (kind < 0 || kind >= kMotionKindCount) return nullptr;
    auto* m = static_cast<RunningMotion*>(KernelAlloc(sizeof(RunningMotion), kAllocZero));
    if (!m) return nullptr;
    m->next = kMotionNoLink;
    m->listNext = kMotionNoLink;
    m->kind = kind;
    m->fresh = 1;
    m->object = object;
    // Called last, when the common fields are already set; a kind may do without it.
    if (auto init = MotionKinds[kind].init) init(m, path, kind, mode, 1, speed);
    return m;
}

// The owner's hold on its running count goes with the motion.
static void releaseOwner(RunningMotion* m) {
    // Clearing the owner makes a second call do nothing. That is needed because a motion finished
    // during a tick comes here twice: when it is marked and again when it is swept.
    if (m->owner) BtnRunEnd(m->owner);
    m->owner = nullptr;
}

// Takes over the motion in every case: on failure it is freed here and the caller must not touch
// it again. Returns 0 on success, otherwise the code from begin, or kMotionPathUndefined when
// there is no current sketch.
int MotionStart(GObj* owner, RunningMotion* motion, int* newObjects) {
    *newObjects = 0;
    SketchRecord* s = CurrentSketch;
    motion->owner = owner;
    const int code = kindOf(motion).begin ? kindOf(motion).begin(motion) : 0;
    if (code || !s) {
        releaseOwner(motion);
        if (auto release = kindOf(motion).release) release(motion);
        KernelFree(motion);
        return code ? code : kMotionPathUndefined;
    }
    // A motion already moving one of its objects gives way, handing on whether it was recorded.
    MotionForEachObject(motion, [&](GObj* obj, int) {
        // The successor is read first because MotionFree may free m. During a tick it only marks m
        // finished, and the finished test then keeps m from being replaced again for another
        // object. Taking over fresh means a motion already recorded is not recorded a second time
        // through its replacement.
        bool replaced = false;
        for (RunningMotion* m = s->motions; m && m != kMotionNoLink;) {
            RunningMotion* next = m->listNext;
            if (!m->finished && movesObject(m, obj)) {
                motion->fresh = m->fresh;
                MotionFree(m);
                replaced = true;
            }
            m = next;
        }
        if (!replaced) *newObjects = 1;
    });
    MotionInvalidateChain();
    // Tested before the motion is linked in, as only the first motion of the list switches the bit
    // on.
    if (isFront() && !s->motions) ActivityWord |= kActivityRunning;
    motion->listNext = s->motions;
    s->motions = motion;
    // A motion started on an object that is being dragged begins held. The held test limits the
    // hook to one call even if several dragged objects belong to the motion.
    if (DragActiveHere()) {
        for (const DragEntry* e = DragState.entries; e && e->obj; ++e) {
            if ((e->flags & kDragEntryMoves) && movesObject(motion, e->obj) && !motion->held) {
                motion->held = 1;
                if (auto hold = kindOf(motion).hold) hold(motion, 1);
            }
        }
    }
    SketchStartActivityTick(s);
    // The rows are marked when the overall count leaves zero, even if this sketch is not in front;
    // markMenus covers the front sketch only.
    if (MotionRunningCount++ == 0) MenuMarkGroupDirty(kMenuMotionRows);
    markMenus();
    return 0;
}

void MotionFree(RunningMotion* motion) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // While a tick walks the list, nodes must stay linked and allocated. The motion is only marked
    // and its owner released at once; MotionSweep frees it later. A repeated call changes nothing.
    if (s->motionNesting > 0) {
        if (!motion->finished) {
            motion->finished = 1;
            releaseOwner(motion);
            s->motionSweepPending = 1;
        }
        return;
    }
    if (auto release = kindOf(motion).release) release(motion);
    markMenus();
    if (--MotionRunningCount == 0) MenuMarkGroupDirty(kMenuMotionRows);
    MotionInvalidateChain();
    // Walks the links rather than the nodes, so removing the head needs no special case. The list
    // may end in null or kMotionNoLink.
    for (RunningMotion** link = &s->motions; *link && *link != kMotionNoLink;
         link = &(*link)->listNext) {
        if (*link == motion) {
            *link = motion->listNext;
            break;
        }
    }
    motion->listNext = kMotionNoLink;
    releaseOwner(motion);
    KernelFree(motion);
    // With the last motion gone no object may keep a motion state, and the paused bit goes
    // together with the running one.
    if (!s->motions) {
        clearChain(s);
        if (isFront()) ActivityWord &= ~(kActivityRunning | kActivityPaused);
        markMenus();
    }
}

// Does nothing inside a tick. Once nesting is back to 0, MotionFree unlinks and frees for real,
// hence the successor is read beforehand.
void MotionSweep() {
    SketchRecord* s = CurrentSketch;
    if (!s || s->motionNesting > 0) return;
    s->motionSweepPending = 0;
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink;) {
        RunningMotion* next = m->listNext;
        if (m->finished) MotionFree(m);
        m = next;
    }
}

// A nonzero flag holds the motions that touch dragged objects; 0 lets go of all held ones. The
// hook runs only when held changes, so its hold and release calls stay paired.
void MotionHoldForDrag(int flag) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink; m = m->listNext) {
        if (m->finished) continue;
        if (!flag) {
            if (!m->held) continue;
            m->held = 0;
            if (auto hold = kindOf(m).hold) hold(m, 0);
            continue;
        }
        bool involved = false;
        for (const DragEntry* e = DragState.entries; e && e->obj && !involved; ++e) {
            if (!(e->flags & kDragEntryMoves)) continue;
            involved = movesObject(m, e->obj);
            // A point on a path also holds the motions of the path's free ancestors.
            if (!involved && e->obj->constraint == kRowPointOnPath) {
                // Take a point on a segment with an animated free end point: dragging the point
                // holds that animation, or the segment would move away under the drag. Animated
                // values are left out of this test.
                GObj* path = GObjListAt(e->obj->parents, 0);
                MotionForEachObject(m, [&](GObj* moved, int isValue) {
                    if (!isValue && path && moved->constraint == kRowFree &&
                        (moved == path || GraphIsAncestor(path, moved)))
                        involved = true;
                });
            }
        }
        if (involved && !m->held) {
            m->held = 1;
            if (auto hold = kindOf(m).hold) hold(m, 1);
        }
    }
}

// Clears the chain at once, so no object carries an outdated state until the rebuild. If the flag
// is already set the chain was emptied before, and there is nothing to do.
void MotionInvalidateChain() {
    SketchRecord* s = CurrentSketch;
    if (!s || s->motionChainDirty) return;
    clearChain(s);
    s->motionChainDirty = 1;
}

// Drops the object from the chain. Since the links run one way, the whole chain is given up and
// rebuilt when next needed; an object that is not chained costs nothing.
void MotionChainForget(GObj* obj) {
    if (obj->motionNext == kNoLink && obj->motionState == kMoveNone) return;
    MotionInvalidateChain();
    // Without a current sketch (or with the chain already dirty) the object is unchained alone.
    obj->motionState = kMoveNone;
    obj->motionNext = kNoLink;
}

namespace {
// The parameters (linked by chainNext) that a value step is about to change.
GObj* steppedValues = nullptr;
}  // namespace

// Only the pointer is kept, and only rebuilds for undo read it. The list must stay valid until it
// is replaced or reset with null.
void MotionSetSteppedValues(GObj* values) {
    steppedValues = values;
}

// Three steps: mark what moves by itself (dragged objects, motions, stepped values), spread the
// movement to dependents, and link everything marked in list order. For undo, only movers not yet
// recorded take part: the drag on its first build, fresh motions and the stepped values.
void MotionRebuildChain(int forUndo) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    if (!s->motionChainDirty) {
        clearChain(s);
        s->motionChainDirty = 1;
    }
    // Remembers the structure the chain was built for; MotionEnsureChain compares it to notice
    // later changes.
    s->motionChainStamp = s->structureCounter;
    int setMoving = 0;
    GObj* single = nullptr;
    // Counts markings, not distinct objects. One object both dragged and animated counts twice,
    // which merely rules out the single-point shortcut below.
    auto setState = [&](GObj* obj, int state) {
        obj->motionState = state;
        ++setMoving;
        single = obj;
    };
    if (DragActiveHere() && (!forUndo || DragState.firstBuild)) {
        // A dragged text changes only its place, so it gets a state of its own that does not count
        // as movement for its dependents.
        for (const DragEntry* e = DragState.entries; e && e->obj; ++e)
            if (e->flags & kDragEntryMoves)
                setState(e->obj, textLikeClass(e->obj) ? kMoveText : kMoveGeometric);
        if (forUndo) DragState.firstBuild = 0;
    }
    for (RunningMotion* m = s->motions; m && m != kMotionNoLink; m = m->listNext) {
        if (m->finished || (forUndo && !m->fresh)) continue;
        if (forUndo) m->fresh = 0;
        // An object can be a dragged text and have its value animated at the same time;
        // kMoveTextValue keeps both facts.
        MotionForEachObject(m, [&](GObj* obj, int isValue) {
            if (isValue)
                setState(obj, obj->motionState == kMoveText ? kMoveTextValue : kMoveValue);
            else
                setState(obj, GenusIsA(obj->genus, kGenusValue) ? kMoveValue : kMoveGeometric);
        });
    }
    if (forUndo)
        for (GObj* obj = steppedValues; obj; obj = obj->chainNext)
            setState(obj, obj->motionState == kMoveText ? kMoveTextValue : kMoveValue);
    const bool singlePoint = setMoving == 1 && single->objClass == kClassPoint;
    GObj* tail = nullptr;
    if (setMoving > 0) {
        // One pass is enough because parents stand before their children in the list: a parent's
        // state is final when the child looks at it.
        for (GObj* obj = s->firstObject; obj; obj = obj->listNext) {
            bool moving = false;
            bool stillParent = false;
            const int n = ArenaCountOf(obj->parents);
            for (int i = 0; i < n; ++i) {
                const GObj* p = GObjListAt(obj->parents, i);
                if (!p) continue;
                const int state = p->motionState;
                // A text that only changes place counts as still, as its value, which dependents
                // use, is the same.
                if (state == kMoveNone || state == kMoveText) {
                    stillParent = true;
                    continue;
                }
                // A parent in the button role does not make the object move, yet it is not noted
                // as a still parent either.
                if (SubgraphRoleAt(obj, i, 0) != kRoleButton) moving = true;
            }
            if (moving) {
                const uint32_t flags =
                    GObjValidRow(obj->constraint) ? ConstraintTable[obj->constraint].flags : 0;
                // The object moves by itself and a parent moves too. If it stores its own position
                // values it gets a separate state; a dragged text below becomes an ordinary
                // geometric mover.
                if (obj->motionState == kMoveGeometric) {
                    if (storesOwnValues(obj)) obj->motionState = kMoveOwnValues;
                } else if (obj->motionState == kMoveText) {
                    obj->motionState = kMoveGeometric;
                } else if ((obj->constraint == kRowLocus || obj->constraint == kRowMapPathImage) &&
                           singlePoint && GObjListAt(obj->parents, 2) == single &&
                           GObjListAt(obj->parents, 1) &&
                           GObjListAt(obj->parents, 1)->motionState == kMoveNone &&
                           SampledLocusMode(obj) <= 1) {
                    // The locus of the single moving point along a still path keeps its shape.
                } else if (flags & kConstraintFunction) {
                    // Such objects keep their bounds unless their defined flag changes.
                    obj->motionState = kMoveDependentDefined;
                } else {
                    // Rigid requires that no parent stands still and that the object stores no
                    // values of its own. A segment with both end points dragged is rigid; with
                    // only one dragged it is dependent.
                    obj->motionState =
                        !stillParent && !storesOwnValues(obj) ? kMoveRigid : kMoveDependent;
                }
            }
            // Objects that neither move nor depend on a mover stay out of the chain.
            if (obj->motionState == kMoveNone) continue;
            obj->motionNext = nullptr;
            if (tail)
                tail->motionNext = obj;
            else
                s->motionChain = obj;
            tail = obj;
        }
    }
    s->motionChainDirty = 0;
}

void MotionEnsureChain() {
    SketchRecord* s = CurrentSketch;
    if (s && (s->motionChainDirty || s->motionChainStamp != s->structureCounter))
        MotionRebuildChain(0);
}

namespace {

// The recompute pass over the chain; with roots, only the roots and the chained objects that
// depend on one of them (the chain is in list order: parents come first).
void recomputePass(const std::vector<GObj*>* roots) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    // Grows as the pass goes on. With root A, child B and grandchild C, B is reached through A and
    // then added, so C is reached through B.
    std::unordered_set<const GObj*> changed;
    if (roots) changed.insert(roots->begin(), roots->end());
    auto affected = [&](const GObj* obj) {
        if (changed.count(obj)) return true;
        const int n = ArenaCountOf(obj->parents);
        for (int i = 0; i < n; ++i)
            if (changed.count(GObjListAt(obj->parents, i))) return true;
        return false;
    };
    Rect16 area;
    Rect16SetEmpty(&area);
    for (GObj* obj = s->motionChain; obj && obj != kNoLink; obj = obj->motionNext) {
        if (roots) {
            if (!affected(obj)) continue;
            changed.insert(obj);
        }
        // The painted boxes, so that a shown label that moves with its object is redrawn at
        // both places and a hidden object adds nothing.
        Rect16 before;
        // Has to be taken before the recompute, which replaces the old position.
        const bool paintedBefore = GObjPaintedBox(obj, &before);
        const int wasDefined = obj->defined;
        // With the label, as every recompute that moves objects: a shown label keeps its offset.
        GObjRecompute(obj, nullptr, 1);
        // The negations compare only zero against nonzero, so two different nonzero flags count as
        // unchanged.
        if (obj->motionState == kMoveDependentDefined && !obj->defined == !wasDefined) continue;
        if (paintedBefore) Rect16Union(&area, &before);
        Rect16 after;
        if (GObjPaintedBox(obj, &after)) Rect16Union(&area, &after);
    }
    // All changes go out as one rectangle; when nothing painted changed, no update is requested.
    if (!Rect16IsEmpty(&area)) SketchUnionUpdateRect(&area);
}

}  // namespace

void MotionRecomputePass() {
    recomputePass(nullptr);
}

// One tick: step the motions, step the drag, recompute the dependents, then free what ended.
// Returns 0 when the tick may stop; a paused sketch returns its pause value even though nothing
// moved.
int MotionTickRun() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    if (!s->motionPaused) MotionRecordPending();
    MotionEnsureChain();
    const bool dragging = DragActiveHere();
    if (!s->motions && !dragging) return 0;
    // From here on MotionFree only marks motions, so the loop below can follow listNext after a
    // motion has ended.
    ++s->motionNesting;
    int moved = 0;
    int stopped = 0;
    int dragParentMoved = 0;
    std::vector<GObj*> motionRoots;  // what the motions moved, while a drag runs
    if (!s->motionPaused) {
        if (s->view) ViewSyncSketchRect(s->view);
        for (RunningMotion* m = s->motions; m && m != kMotionNoLink; m = m->listNext) {
            if (m->finished) continue;
            const bool expired = m->hasDeadline && ClockReached(m->deadline);
            // Runs before the step, so that each object is invalidated where it still stands.
            // While dragging, the objects are also collected as roots and checked for dragged
            // objects that depend on them.
            MotionForEachObject(m, [&](GObj* obj, int) {
                ++obj->recomputeCount;
                SketchInvalidateObject(obj);
                if (!dragging) return;
                motionRoots.push_back(obj);
                if (!dragParentMoved) dragParentMoved = DragDependsOn(obj);
            });
            auto step = kindOf(m).step;
            // An expired motion is ended without another step; a step that returns 0 ends its
            // motion as well.
            if (expired || (step && !step(m))) {
                MotionFree(m);
                ++stopped;
            } else {
                ++moved;
            }
        }
    }
    // A motion that moved what the dragged objects hang on makes the drag step even from the
    // same point.
    const bool dragStepped = dragging && DragApply(dragParentMoved);
    if (dragStepped) ++moved;
    --s->motionNesting;
    // A resting drag's objects and dependents are as the last step left them: only what the
    // motions moved is recomputed then.
    if (moved || s->motionSweepPending)
        recomputePass(dragging && !dragStepped ? &motionRoots : nullptr);
    // Must follow the recompute pass: freeing a motion clears the chain that the pass walks.
    if (s->motionNesting == 0 && s->motionSweepPending) MotionSweep();
    // A tick in which motions only ended counts as a step too.
    if (moved || stopped) {
        ++s->motionSteps;
        ++MotionGlobalSteps;
    }
    // A resting drag lets the tick stop; its next point arms it again (DragMoveToPoint).
    return moved ? 1 : s->motionPaused;
}
