// The moving set and recompute chain, the recompute pass and the running-motion list on the
// activity tick, with a table of test motion kinds.
#include "tools/motion.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/kernel/graph_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/drag.h"
#include "tools/toolsvc.h"

using namespace graphtest;

namespace {

// A construction whose parent link carries no motion: a button on a moving point gets no state,
// and neither does what hangs on the button.
constexpr int kRowButton = 70;

// --- Test motion kinds: kind 0 moves its object as geometry, kind 1 as a value ---

struct KindLog {
    // Motions are only keys here and in the two lists below. One may already be freed when a test
    // looks it up, so don't dereference them.
    std::map<RunningMotion*, int> steps;
    std::vector<RunningMotion*> released;
    std::vector<std::pair<RunningMotion*, int>> holds;
    // Any value but 0 makes MotionStart refuse the motion and return this code.
    int beginCode = 0;
    int stepsLeft = 1000;                 // steps answer 0 once this runs out
    RunningMotion* freeInStep = nullptr;  // a motion that frees itself during its step
} kinds;

int testBegin(RunningMotion*) {
    return kinds.beginCode;
}
void testRelease(RunningMotion* m) {
    kinds.released.push_back(m);
}
void testHold(RunningMotion* m, int flag) {
    kinds.holds.push_back({m, flag});
}
// The count is taken before the possible MotionFree, and m is not read after it. The budget is
// shared by all motions and decremented before the test, so with stepsLeft at 1 the very next step
// answers 0, which tells the tick that the motion is finished.
int testStep(RunningMotion* m) {
    ++kinds.steps[m];
    if (kinds.freeInStep == m) MotionFree(m);
    return --kinds.stepsLeft > 0;
}
// Reports a single object, at index 0, and null for other indexes. The isValue answer decides the
// state the object gets in the chain: 0 here leads to kMoveGeometric, 1 in valueObject to
// kMoveValue.
int geometryObject(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 0;
    return 0;
}
int valueObject(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 1;
    return 0;
}
constexpr MotionKind kTestKind = {.init = nullptr,
                                  .begin = testBegin,
                                  .setSpeed = nullptr,
                                  .reverse = nullptr,
                                  .release = testRelease,
                                  .hold = testHold,
                                  .step = testStep,
                                  .object = geometryObject,
                                  .involves = nullptr};
// Differs from kTestKind only in its object hook, so a test picks between geometry and value
// movement by the kind number alone.
constexpr MotionKind kTestValueKind = {.init = nullptr,
                                       .begin = testBegin,
                                       .setSpeed = nullptr,
                                       .reverse = nullptr,
                                       .release = testRelease,
                                       .hold = testHold,
                                       .step = testStep,
                                       .object = valueObject,
                                       .involves = nullptr};
// Stands in for the whole kind table, which is indexed by kind number, so it has to fill all
// kMotionKindCount entries. An entry left out would be zeroed and have null hooks.
constexpr MotionKind kTestKinds[kMotionKindCount] = {kTestKind, kTestValueKind, kTestKind,
                                                     kTestKind, kTestKind,      kTestKind};

// A sketch with the test kinds installed; every motion left is freed at the end.
class MotionFixture : public testing::Test {
  protected:
    // The log is global and must be emptied for each test. The table is swapped before a test
    // creates its first motion, and the running count is saved because it isn't tied to this
    // sketch: tests compare against the saved value, not against 0.
    void SetUp() override {
        kinds = KindLog{};
        previousKinds_ = MotionKinds;
        MotionKinds = kTestKinds;
        runningBefore_ = MotionRunningCount;
    }
    void TearDown() override {
        // The drag goes first because its entries point into a vector local to the test body,
        // which is already destroyed here. The motions are then freed while the test kinds are
        // still installed, so their release reaches testRelease.
        DragState = {};
        while (RunningMotion* m = CurrentSketch->motions) MotionFree(m);
        EXPECT_EQ(MotionRunningCount, runningBefore_);
        // Done here, while sketch_ still exists, so that FrontSketch doesn't keep pointing at a
        // sketch about to be destroyed.
        FrontSketch = previousFront_;
        MotionKinds = previousKinds_;
        ActivityWord = 0;
    }
    // Creates and starts a motion, which lands at the head of the sketch's list. Pass newObjects
    // to learn whether obj was not moving before: 1 for a new object, 0 for a replaced motion. The
    // checks are EXPECT because ASSERT can't be used in a function that returns a value.
    RunningMotion* Start(GObj* obj, int kind = 0, int* newObjects = nullptr) {
        RunningMotion* m = MotionNew(kind, obj, nullptr, 0, 1.0);
        EXPECT_NE(m, nullptr);
        int fresh = 0;
        EXPECT_EQ(MotionStart(nullptr, m, newObjects ? newObjects : &fresh), 0);
        return m;
    }
    // The tests that look at the ActivityWord bits call this before starting motions.
    void MakeFront() {
        previousFront_ = FrontSketch;
        FrontSketch = sketch_.get();
    }
    // Newest first, since a started motion is linked at the head.
    std::vector<RunningMotion*> List() const {
        std::vector<RunningMotion*> out;
        for (RunningMotion* m = CurrentSketch->motions; m; m = m->listNext) out.push_back(m);
        return out;
    }
    // A drag whose moving entries are the given objects; the caller's array stays the test's.
    void FakeDrag(std::vector<DragEntry>& entries, const std::vector<GObj*>& moving) {
        for (GObj* obj : moving) {
            DragEntry e = {};
            e.obj = obj;
            e.derive = -1;
            e.flags = kDragEntryMoves | kDragEntryOwnParams;
            entries.push_back(e);
        }
        // A zeroed entry, with a null obj, ends the array.
        entries.push_back(DragEntry{});
        DragState = {};
        // Taken only after the last push_back, because growing the vector may move its storage.
        // The caller must keep the vector alive and unchanged for as long as the drag is in use.
        DragState.entries = entries.data();
        DragState.active = 1;
        // Lets one MotionRebuildChain(1) take the drag's objects; that rebuild clears it.
        DragState.firstBuild = 1;
        DragState.sketch = CurrentSketch;
        // Without this, MotionEnsureChain could keep a chain built before the drag.
        MotionInvalidateChain();
    }
    // Null ends the chain, while an object outside it has kNoLink in motionNext, so the last
    // member and a non-member can be told apart.
    std::vector<GObj*> ChainList() const {
        std::vector<GObj*> out;
        for (GObj* o = CurrentSketch->motionChain; o; o = o->motionNext) out.push_back(o);
        return out;
    }

    ScopedSketch sketch_;
    const MotionKind* previousKinds_ = nullptr;
    // Read at construction, so TearDown restores the right sketch even when MakeFront was never
    // called.
    SketchRecord* previousFront_ = FrontSketch;
    int32_t runningBefore_ = 0;
};

// --- MovingSet ---

using MovingSet = MotionFixture;

// Feeds the set from both sources, a drag of a and caption and a motion of value, and lets the
// rest follow from their parents. The segment has one still end, so it is dependent; the
// midpoint's only parent moves, so it is rigid; the point on the segment also has just that parent
// but is dependent, because it keeps a parameter of its own.
TEST_F(MovingSet, StatesByHowEachObjectIsInvolved) {
    GObj* a = Free();
    GObj* b = Free();
    GObj* seg = Make(kRowSegment, {a, b});
    GObj* mid = Make(kRowMidpoint, {seg});
    GObj* onSeg = Make(kRowPointOnPath, {seg});
    GObj* derived = Make(kRowDerivative, {a});
    GObj* button = Make(kRowButton, {a});
    GObj* underButton = Make(kRowMidpoint, {button});
    GObj* caption = gobjtest::FreeOfClass(0, 19);
    GObj* value = gobjtest::FreeOfClass(11, 18);
    GObj* still = Free();
    std::vector<DragEntry> entries;
    FakeDrag(entries, {a, caption});
    // Kind 1 reports its object as a value; kind 0 would give kMoveGeometric instead.
    Start(value, 1);
    MotionRebuildChain(0);
    struct Case {
        const char* name;
        GObj* obj;
        int state;
    };
    const Case cases[] = {
        {"dragged free point", a, kMoveGeometric},
        {"the other end stays", b, kMoveNone},
        {"segment with a still end", seg, kMoveDependent},
        {"midpoint of a segment with a moving parent only", mid, kMoveRigid},
        {"point on a moving segment stores its own parameter", onSeg, kMoveDependent},
        {"construction with flag 0x200", derived, kMoveDependentDefined},
        {"a button's target role moves nothing", button, kMoveNone},
        {"nor what depends on the button", underButton, kMoveNone},
        {"dragged text-like object", caption, kMoveText},
        {"value moved by a motion", value, kMoveValue},
        {"untouched", still, kMoveNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.obj->motionState, c.state);
    }
    // The chain holds exactly the objects with a state, in list order.
    EXPECT_EQ(ChainList(), (std::vector<GObj*>{a, seg, mid, onSeg, derived, caption, value}));
    // Being off the chain is kNoLink; null would mean the last object in it.
    EXPECT_EQ(still->motionNext, kNoLink);
}

// Shows that a dragged object's state also depends on its parents. Dragged alone, the point on the
// segment moves as geometry; with both ends dragged too, the segment becomes rigid and the same
// point is left with kMoveOwnValues.
TEST_F(MovingSet, MovedObjectsTakeTheirStatesFromMovingParents) {
    GObj* a = Free();
    GObj* b = Free();
    GObj* seg = Make(kRowSegment, {a, b});
    GObj* onSeg = Make(kRowPointOnPath, {seg});
    GObj* caption = gobjtest::FreeOfClass(0, 19);
    struct Case {
        const char* name;
        std::vector<GObj*> moving;
        GObj* obj;
        int state;
    };
    const Case cases[] = {
        {"point on a still segment, dragged alone", {onSeg}, onSeg, kMoveGeometric},
        {"point on a segment dragged with both ends", {a, b, onSeg}, onSeg, kMoveOwnValues},
        {"segment whose ends both move", {a, b, onSeg}, seg, kMoveRigid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DragEntry> entries;
        // Replaces the previous case's drag, whose entries vector is already gone, and invalidates
        // the chain so that no state carries over.
        FakeDrag(entries, c.moving);
        MotionRebuildChain(0);
        EXPECT_EQ(c.obj->motionState, c.state);
    }
    (void)caption;
}

TEST_F(MovingSet, RebuiltOnlyWhenDirtyOrStale) {
    GObj* a = Free();
    GObj* seg = Make(kRowSegment, {a, Free()});
    std::vector<DragEntry> entries;
    FakeDrag(entries, {a});
    MotionEnsureChain();
    ASSERT_EQ(seg->motionState, kMoveDependent);
    // A stray state survives as long as the chain is not rebuilt.
    seg->motionState = 99;
    MotionEnsureChain();
    EXPECT_EQ(seg->motionState, 99);
    // A tick during a drag goes through the same chain and doesn't rebuild it either.
    MotionTickRun();
    EXPECT_EQ(seg->motionState, 99);
    // A structure change makes the chain stale.
    Make(kRowMidpoint, {seg});
    MotionEnsureChain();
    EXPECT_EQ(seg->motionState, kMoveDependent);
    seg->motionState = 99;
    MotionInvalidateChain();
    EXPECT_EQ(seg->motionState, kMoveNone);  // clearing the chain resets its states
    MotionEnsureChain();
    EXPECT_EQ(seg->motionState, kMoveDependent);
}

// With argument 1 a rebuild takes the drag only while firstBuild is set and only motions still
// marked fresh, then clears those marks. With argument 0 it takes everything that moves, whatever
// the marks say.
TEST_F(MovingSet, UndoRebuildTakesFirstBuildAndFreshOnly) {
    GObj* a = Free();
    GObj* p = Free();
    GObj* q = Free();
    std::vector<DragEntry> entries;
    FakeDrag(entries, {a});
    RunningMotion* mp = Start(p);
    RunningMotion* mq = Start(q);
    // Puts q's motion in the state of one already recorded for undo, so the rebuild below must
    // pass over it.
    mq->fresh = 0;
    MotionRebuildChain(1);
    EXPECT_EQ(a->motionState, kMoveGeometric);
    EXPECT_EQ(p->motionState, kMoveGeometric);
    EXPECT_EQ(q->motionState, kMoveNone);
    EXPECT_EQ(DragState.firstBuild, 0);
    EXPECT_EQ(mp->fresh, 0);
    // A second undo rebuild finds nothing left to record.
    MotionRebuildChain(1);
    EXPECT_TRUE(ChainList().empty());
    // The tick's own rebuild takes everything.
    MotionRebuildChain(0);
    EXPECT_EQ(ChainList(), (std::vector<GObj*>{a, p, q}));
}

// --- RecomputePass ---

using RecomputePass = MotionFixture;

TEST_F(RecomputePass, RecomputesTheChainOnceEachInListOrder) {
    GObj* a = Free();
    GObj* b = Free();
    GObj* seg = Make(kRowSegment, {a, b});
    GObj* mid = Make(kRowMidpoint, {seg});
    // Hangs on b, which stays still, so the pass must not compute it.
    GObj* other = Make(kRowSegment, {b, Free()});
    GObj* onSeg = Make(kRowPointOnPath, {seg});
    std::vector<DragEntry> entries;
    FakeDrag(entries, {a});
    MotionEnsureChain();
    // Installed after the chain is built, so it counts only the calls made from here on.
    CountingCompute compute;
    MotionRecomputePass();
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{a, seg, mid, onSeg}));
    EXPECT_EQ(compute.Calls(other), 0);
}

TEST_F(RecomputePass, UpdateRectangleGetsOldAndNewBounds) {
    GObj* a = Free();
    GObj* seg = Make(kRowSegment, {a, Free()});
    GObj* derived = Make(kRowDerivative, {a});
    std::vector<DragEntry> entries;
    FakeDrag(entries, {a});
    MotionEnsureChain();
    CountingCompute compute;
    // The compute moves each object's bounds 100 pixels to the right.
    compute.ScriptAll([](GObj* obj, const ObjRef*, int) {
        // The sums are int, and brace initialization doesn't allow narrowing them to int16_t
        // without the casts.
        obj->bounds = {int16_t(obj->bounds.left + 100), obj->bounds.top,
                       int16_t(obj->bounds.right + 100), obj->bounds.bottom};
    });
    a->bounds = {0, 0, 10, 10};
    seg->bounds = {0, 50, 10, 60};
    // Placed far to the left so that adding these bounds by mistake would show at once, as a left
    // edge of -500.
    derived->bounds = {-500, -500, -490, -490};
    Rect16SetEmpty(&CurrentSketch->updateRect);
    MotionRecomputePass();
    // a and the segment: old and new bounds; the 0x200 object kept its defined flag, so its
    // bounds are not added.
    const Rect16 want = {0, 0, 110, 60};
    // a covers 0 to 10 across before and 100 to 110 after, at heights 0 to 10; the segment does
    // the same at heights 50 to 60. Together that is {0, 0, 110, 60}.
    EXPECT_TRUE(Rect16Equal(&CurrentSketch->updateRect, &want));
    // Its defined flag changing adds them.
    compute.Undefine(derived);
    Rect16SetEmpty(&CurrentSketch->updateRect);
    MotionRecomputePass();
    // The first pass had already shifted derived from -500 to -400, so this left edge shows that
    // its bounds from before the second pass are included.
    EXPECT_EQ(CurrentSketch->updateRect.left, -400);
}

// --- MotionList ---

using MotionList = MotionFixture;

TEST_F(MotionList, StartLinksArmsCountsAndReplaces) {
    MakeFront();
    GObj* p = Free();
    GObj* q = Free();
    int newObjects = -1;
    RunningMotion* first = Start(p, 0, &newObjects);
    EXPECT_EQ(newObjects, 1);
    EXPECT_TRUE(ActivityWord & 0x02);
    EXPECT_TRUE(CurrentSketch->activity.task.installed);
    EXPECT_EQ(MotionRunningCount, runningBefore_ + 1);
    RunningMotion* other = Start(q);
    EXPECT_EQ(List(), (std::vector<RunningMotion*>{other, first}));
    // A second motion of p replaces the first and takes over its freshness.
    first->fresh = 0;
    // p is moving already, so newObjects is 0, and the count below stays at two motions instead of
    // rising to three.
    RunningMotion* second = Start(p, 0, &newObjects);
    EXPECT_EQ(newObjects, 0);
    EXPECT_EQ(second->fresh, 0);
    // first has been freed by now; only its address is compared.
    EXPECT_EQ(kinds.released, (std::vector<RunningMotion*>{first}));
    EXPECT_EQ(List(), (std::vector<RunningMotion*>{second, other}));
    EXPECT_EQ(MotionRunningCount, runningBefore_ + 2);
}

TEST_F(MotionList, RefusedBeginFreesTheMotionAndReturnsItsCode) {
    GObj* p = Free();
    kinds.beginCode = 107;
    RunningMotion* m = MotionNew(0, p, nullptr, 0, 1.0);
    int newObjects = -1;
    EXPECT_EQ(MotionStart(nullptr, m, &newObjects), 107);
    // MotionStart frees a refused motion itself, through the release hook, so the caller must not
    // free or use m afterwards. It was never linked or counted.
    EXPECT_EQ(kinds.released, (std::vector<RunningMotion*>{m}));
    EXPECT_EQ(CurrentSketch->motions, nullptr);
    EXPECT_EQ(MotionRunningCount, runningBefore_);
}

TEST_F(MotionList, TickStepsFreesAndSweeps) {
    MakeFront();
    GObj* p = Free();
    GObj* q = Free();
    GObj* r = Free();
    RunningMotion* mp = Start(p);
    RunningMotion* mq = Start(q);
    RunningMotion* mr = Start(r);
    mr->hasDeadline = 1;
    mr->deadline = 0;  // long passed
    // Makes mq leave from inside its own step, while the tick is still walking the list it belongs
    // to.
    kinds.freeInStep = mq;
    const uint32_t stepsBefore = CurrentSketch->motionSteps;
    EXPECT_EQ(MotionTickRun(), 1);
    // mq freed itself during the walk: only marked then, swept at the end of the tick; the
    // expired motion was freed without a step.
    EXPECT_EQ(kinds.steps[mp], 1);
    EXPECT_EQ(kinds.steps[mq], 1);
    EXPECT_EQ(kinds.steps.count(mr), 0u);
    EXPECT_EQ(List(), (std::vector<RunningMotion*>{mp}));
    EXPECT_EQ(CurrentSketch->motionSweepPending, 0);
    // Counts ticks that step motions, not single steps: two motions were stepped, yet it rises by
    // one.
    EXPECT_EQ(CurrentSketch->motionSteps, stepsBefore + 1);
    // A finishing step frees the last motion: the list is empty and the bits are cleared.
    ActivityWord |= 0x04;
    // The decrement in testStep brings this to 0, so mp's next step reports the end.
    kinds.stepsLeft = 1;
    EXPECT_EQ(MotionTickRun(), 0);
    EXPECT_EQ(CurrentSketch->motions, nullptr);
    // Covers 0x02, set when the motion started, and 0x04, set by hand above.
    EXPECT_EQ(ActivityWord & 0x06, 0u);
    EXPECT_EQ(CurrentSketch->motionSteps, stepsBefore + 2);
    EXPECT_EQ(MotionTickRun(), 0);
    // A tick that finds no motions leaves the step count alone.
    EXPECT_EQ(CurrentSketch->motionSteps, stepsBefore + 2);
}

TEST_F(MotionList, PausedSketchSkipsStepsButAppliesTheDrag) {
    GObj* p = Free();
    GObj* moved = Free();
    RunningMotion* mp = Start(p);
    CurrentSketch->motionPaused = 1;
    EXPECT_EQ(MotionTickRun(), 1);  // paused: nothing moved, still ticking
    EXPECT_EQ(kinds.steps.count(mp), 0u);
    std::vector<DragEntry> entries;
    FakeDrag(entries, {moved});
    const uint32_t before = moved->recomputeCount;
    EXPECT_EQ(MotionTickRun(), 1);
    // The rise comes from the drag's recompute pass, since the paused motion still hasn't been
    // stepped.
    EXPECT_GT(moved->recomputeCount, before);
    EXPECT_EQ(kinds.steps.count(mp), 0u);
    CurrentSketch->motionPaused = 0;
}

TEST_F(MotionList, DragHoldsTheMotionsOfWhatItMoves) {
    GObj* p = Free();
    GObj* q = Free();
    RunningMotion* mp = Start(p);
    RunningMotion* mq = Start(q);
    std::vector<DragEntry> entries;
    FakeDrag(entries, {p});
    // Only the motion whose object the drag moves is held; mq keeps running.
    MotionHoldForDrag(1);
    EXPECT_EQ(mp->held, 1);
    EXPECT_EQ(mq->held, 0);
    MotionHoldForDrag(0);
    // The hook is called once with 1 and once with 0, and never for mq, not even on release.
    EXPECT_EQ(kinds.holds, (std::vector<std::pair<RunningMotion*, int>>{{mp, 1}, {mp, 0}}));
}

}  // namespace
