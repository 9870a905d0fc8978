/*
 * Tests how sketch objects are recomputed, singly and together with their dependents, how hiding
 * and showing them works, and the rules behind deferred text building. A typical case opens a
 * ScopedSketch, builds a small graph with Free and Make, and lets CountingCompute stand in for the
 * constructions' computes, logging the calls and running scripted actions. It then compares the
 * call order, the defined flags, the recorded service calls and the sketch's update rectangle. The
 * current sketch and the service log are shared state, so a test clears what it measures just
 * before the step under test.
 */
#include "kernel/recompute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "geometry/constraint.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/nesting.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tests/kernel/graph_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"

using namespace graphtest;

namespace {

using Box = std::array<int, 4>;

// An array can be compared with EXPECT_EQ, which also prints its four numbers when a check fails.
Box BoxOf(const Rect16& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The casts are needed because brace initialization refuses to narrow a variable int to int16_t.
Rect16 Rect(int l, int t, int r, int b) {
    return {int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
}

// The empty rectangle is inside out: left and top hold the largest int16_t, 32767, and right and
// bottom the smallest, -32768. Taking the smaller left and top and the larger right and bottom
// against a real box therefore yields just that box.
const Box kEmpty = {0x7fff, 0x7fff, -0x8000, -0x8000};

void ClearUpdateRect() {
    Rect16SetEmpty(&CurrentSketch->updateRect);
}

// A compute script that puts the object's bounds where the test says.
CountingCompute::Action SetBounds(Rect16 r) {
    // Captures the rectangle by value, since the action runs long after this function has
    // returned.
    return [r](GObj* obj, const ObjRef*, int) { obj->bounds = r; };
}

// The other tests choose a row for its flags, so this one pins them down. If the table changes,
// the failure shows up here and not as a puzzling result elsewhere. The midpoint row needs defined
// parents and the iterated image row does not, which gives the suites one row for each path.
TEST(GObjRecompute, TheTablesHoldTheFlagsTheSuitesUse) {
    EXPECT_TRUE(ConstraintTable[kRowMidpoint].flags & kConstraintNeedsDefinedParents);
    EXPECT_FALSE(ConstraintTable[kRowIterImage].flags & kConstraintNeedsDefinedParents);
    EXPECT_FALSE(ConstraintTable[kRowIterImage].flags & kConstraintShowsObjects);
    EXPECT_TRUE(ConstraintTable[kRowShowsObjects].flags & kConstraintShowsObjects);
    EXPECT_TRUE(ConstraintTable[kRowMergedText].flags & kConstraintShowsObjects);
    EXPECT_TRUE(ConstraintTable[kRowTable].flags & kConstraintTable);
    EXPECT_FALSE(ConstraintTable[kRowMidpoint].flags &
                 (kConstraintShowsObjects | kConstraintTable));
}

TEST(GObjRecompute, AToolObjectIsLeftAlone) {
    ScopedSketch sketch;
    CountingCompute compute;
    GObj* a = Free();
    GObj* b = Make(kRowMidpoint, {a});
    b->toolIndex = 0;
    // The parent is defined, so a recompute would turn this flag to 1, and the non-empty bounds
    // would show up in the rectangle. Both would give away an object that was not left alone.
    b->defined = 0;
    b->bounds = Rect(1, 2, 3, 4);
    const uint32_t count = b->recomputeCount;
    Rect16 rect;
    Rect16SetEmpty(&rect);
    GObjRecompute(b, &rect, 1);
    EXPECT_EQ(compute.Calls(b), 0);
    EXPECT_EQ(b->recomputeCount, count);
    EXPECT_EQ(b->defined, 0);
    EXPECT_EQ(BoxOf(rect), kEmpty);
}

TEST(GObjRecompute, EveryRecomputeCountsOnce) {
    ScopedSketch sketch;
    CountingCompute compute;
    GObj* a = Free();
    GObj* b = Make(kRowMidpoint, {a});
    const uint32_t count = b->recomputeCount;
    GObjRecompute(b, nullptr, 0);
    a->defined = 0;  // the undefined path counts as well
    GObjRecompute(b, nullptr, 1);
    GObjRecomputeRedraw(b);
    EXPECT_EQ(b->recomputeCount, count + 3);
    // Three recomputes but one compute call: b needs defined parents, so once a is undefined the
    // second and third stop before the compute and still count.
    EXPECT_EQ(compute.Calls(b), 1);
}

// n parents' defined flags, all 1 but the one at undefinedAt (none when negative).
std::vector<int> Flags(int n, int undefinedAt) {
    std::vector<int> flags(size_t(n), 1);
    if (undefinedAt >= 0) flags[size_t(undefinedAt)] = 0;
    return flags;
}

TEST(GObjRecompute, DefinedFromTheParents) {
    struct Case {
        const char* name;
        int row;
        std::vector<int> parentsDefined;  // one entry per parent
        bool computeUndefines;
        // False just where the row needs defined parents and at least one parent is undefined.
        // With no parents there is none to fail the test, so the compute runs.
        bool called;
        int defined;
    };
    const Case cases[] = {
        {"bit 0, defined parent", kRowMidpoint, {1}, false, true, 1},
        {"bit 0, one undefined parent", kRowMidpoint, {1, 0}, false, false, 0},
        {"bit 0, only parent undefined", kRowMidpoint, {0}, false, false, 0},
        {"bit 0, no parents", kRowMidpoint, {}, false, true, 1},
        {"no bit 0, undefined parent", kRowIterImage, {0}, false, true, 1},
        {"the compute decides undefined", kRowMidpoint, {1}, true, true, 0},
        // Lists on both sides of the length copied on the native stack.
        {"bit 0, 16 parents, the last undefined", kRowMidpoint, Flags(16, 15), false, false, 0},
        {"bit 0, 17 defined parents", kRowMidpoint, Flags(17, -1), false, true, 1},
        {"bit 0, 17 parents, the last undefined", kRowMidpoint, Flags(17, 16), false, false, 0},
        {"bit 0, 40 parents, the first undefined", kRowMidpoint, Flags(40, 0), false, false, 0},
        {"no bit 0, 40 parents, one undefined", kRowIterImage, Flags(40, 20), false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        CountingCompute compute;
        std::vector<GObj*> parents;
        for (int d : c.parentsDefined) {
            parents.push_back(Free());
            parents.back()->defined = d;
        }
        GObj* obj = Make(c.row, parents);
        // An object made without parents is free; the construction is given back by hand.
        obj->constraint = c.row;
        if (c.computeUndefines) compute.Undefine(obj);
        // Starts from the opposite of the expected flag, so a recompute that never writes it fails
        // the case. It also shows that a compute which leaves the flag alone ends with the object
        // defined.
        obj->defined = !c.defined;
        GObjRecompute(obj, nullptr, 0);
        EXPECT_EQ(compute.Calls(obj), c.called ? 1 : 0);
        EXPECT_EQ(obj->defined, c.defined);
    }
}

TEST(GObjRecompute, TheComputeGetsItsParentsInOrder) {
    ScopedSketch sketch;
    CountingCompute compute;
    GObj* a = Free();
    GObj* b = Free();
    GObj* c = Free();
    // The list differs from the creation order a, b, c and names a twice, so a sorted or
    // deduplicated copy would not match.
    GObj* obj = Make(kRowIterImage, {c, a, b, a});
    GObjRecompute(obj, nullptr, 0);
    ASSERT_EQ(compute.Log().size(), 1u);
    EXPECT_EQ(compute.Log()[0].parents,
              (std::vector<ObjRef>{ObjRefOf(c), ObjRefOf(a), ObjRefOf(b), ObjRefOf(a)}));
    // A free object has no parents to give.
    compute.Clear();
    GObjRecompute(a, nullptr, 0);
    ASSERT_EQ(compute.Log().size(), 1u);
    EXPECT_TRUE(compute.Log()[0].parents.empty());
}

TEST(GObjRecompute, TheParentsStayReadableWhileTheComputeGrowsTheArena) {
    // The arena moves on every growth in checked builds, so a parents pointer into it would be
    // read after being freed here. Short lists are copied on the stack, long ones on the heap.
    for (int n : {3, 40}) {
        SCOPED_TRACE(n);
        ScopedSketch sketch;
        CountingCompute compute;
        std::vector<GObj*> parents;
        for (int i = 0; i < n; ++i) parents.push_back(Free());
        GObj* obj = Make(kRowIterImage, parents);
        std::vector<ObjRef> seen;
        compute.Script(obj, [&](GObj*, const ObjRef* given, int count) {
            // Forces the arena to move in the middle of the compute and checks that it did. Only
            // then are the given parents read, so a pointer into the old arena block would be
            // caught at that read.
            void* before = ArenaBase();
            ArenaList big = 0;
            ASSERT_EQ(ArenaAlloc(8000, &big, 0), 1);
            EXPECT_NE(ArenaBase(), before);
            ArenaFree(&big);
            seen.assign(given, given + count);
        });
        GObjRecompute(obj, nullptr, 0);
        std::vector<ObjRef> expected;
        for (GObj* p : parents) expected.push_back(ObjRefOf(p));
        EXPECT_EQ(seen, expected);
    }
}

TEST(GObjRecompute, ALongParentListWithoutMemoryLeavesTheObjectUndefined) {
    ScopedSketch sketch;
    CountingCompute compute;
    std::vector<GObj*> parents;
    for (int i = 0; i < 40; ++i) parents.push_back(Free());
    // This row does not ask for defined parents, so the undefined result below can only come from
    // the failed copy of the 40 parents.
    GObj* obj = Make(kRowIterImage, parents);
    {
        // Installed after the graph is built, so the recompute's own allocations are the ones that
        // fail. The block ends before the sketch is used again, which takes the failing allocator
        // out first.
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        GObjRecompute(obj, nullptr, 0);
        EXPECT_GT(fake.failures(), 0);
    }
    KernelReservesAlloc();
    EXPECT_EQ(compute.Calls(obj), 0);
    EXPECT_EQ(obj->defined, 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjRecompute, RelabelsOnlyAShownSeparateLabel) {
    struct Case {
        int objClass;  // 1 point: separate label; 0 text: none
        int labelShown;
        int relabel;
        int anchors;
    };
    // The anchor is computed only when all three hold: the class has a separate label, the label
    // is shown and the caller asks for it. Each of the last three rows breaks one of them.
    const Case cases[] = {
        {1, 1, 1, 1},
        {1, 0, 1, 0},
        {1, 1, 0, 0},
        {0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.objClass << " shown " << c.labelShown
                                        << " relabel " << c.relabel);
        ScopedSketch sketch;
        CountingCompute compute;
        GObjTemplate templ = {};
        templ.objClass = c.objClass;
        templ.genus = 4;
        templ.opacity = 1.0f;
        uint16_t status;
        GObj* obj = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
        ASSERT_NE(obj, nullptr);
        obj->label.shown = c.labelShown;
        // Cleared after the object is made, so calls from its creation are not counted.
        ServiceLog().Clear();
        TextServicesGuard text(RecordingTextServices());
        GObjRecompute(obj, nullptr, c.relabel);
        EXPECT_EQ(compute.Calls(obj), 1);
        EXPECT_EQ(ServiceLog().Calls("LabelComputeAnchor").size(), size_t(c.anchors));
        // Destructors run in reverse order, so the recording text services go away before the
        // sketch does. Turning the label off keeps the teardown from meeting a shown label without
        // them.
        obj->label.shown = 0;
    }
}

TEST(GObjRecompute, TheRectangleGrowsByTheNewBoundsAndTheLabel) {
    struct Case {
        const char* name;
        int hidden;
        bool undefine;
        Box expected;
    };
    const Case cases[] = {
        {"shown and defined", 0, false, {10, 5, 40, 20}},
        {"hidden", 1, false, kEmpty},
        {"undefined", 0, true, kEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        CountingCompute compute;
        TextServicesGuard text(RecordingTextServices());
        // The label's box is joined with the new bounds (10, 10, 20, 20): left 10, top 5 from the
        // label, right 40 from the label and bottom 20, the box the first case expects.
        text.record().LabelGetRect = [](GObj*, Rect16* r) {
            *r = Rect(30, 5, 40, 8);
            return 1;
        };
        GObj* obj = Make(kRowFree, {}, c.hidden);
        obj->bounds = Rect(-50, -50, -40, -40);  // the old bounds are not added
        compute.Script(obj, [&](GObj* o, const ObjRef*, int) {
            o->bounds = Rect(10, 10, 20, 20);
            if (c.undefine) o->defined = 0;
        });
        Rect16 rect;
        Rect16SetEmpty(&rect);
        GObjRecompute(obj, &rect, 0);
        EXPECT_EQ(BoxOf(rect), c.expected);
    }
}

// --- Dependents ---

// The diamond A -> {B, C} -> D with an unrelated E among them, in the list order A B E C D.
struct Diamond {
    // Members are initialized in the order they are declared, and that order becomes the list
    // order. Moving a member changes what the tests expect, and b and c must stay above d, which
    // uses them. A sketch must already be open when a Diamond is built.
    GObj* a = Free();
    GObj* b = Make(kRowMidpoint, {a});
    GObj* e = Free();
    GObj* c = Make(kRowMidpoint, {a});
    GObj* d = Make(kRowMidpoint, {b, c});
};

TEST(GObjDependents, UpdatingTheTopOfADiamondRecomputesEachDependentOnceInListOrder) {
    ScopedSketch sketch;
    Diamond g;
    CountingCompute compute;
    // d is reached both through b and through c but must be computed once, after both of them. e
    // stands between b and c in the list and is passed over.
    GObjUpdateFrom(g.a);
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{g.a, g.b, g.c, g.d}));
    EXPECT_EQ(compute.Calls(g.e), 0);
    // From the middle only the object's own dependents follow.
    compute.Clear();
    GObjUpdateFrom(g.c);
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{g.c, g.d}));
}

TEST(GObjDependents, TheUpdateLoopInvalidatesTheOldAndTheNewArea) {
    ScopedSketch sketch;
    Diamond g;
    CountingCompute compute;
    // Empties every box, so b is the only object that can add to the rectangle. Its old box (0, 0,
    // 5, 5) and its new one (100, 100, 105, 105) join to (0, 0, 105, 105).
    for (GObj* o : ListOrder()) Rect16SetEmpty(&o->bounds);
    g.b->bounds = Rect(0, 0, 5, 5);
    compute.Script(g.b, SetBounds(Rect(100, 100, 105, 105)));
    ClearUpdateRect();
    GObjUpdateFrom(g.a);
    EXPECT_EQ(BoxOf(CurrentSketch->updateRect), (Box{0, 0, 105, 105}));
    // A hidden dependent is recomputed all the same, but covers nothing.
    g.c->hidden = 4;
    // Placed far to the negative side, so counting the hidden object would pull left and top to
    // -300. b already lies at its scripted place, so its old and new boxes are the same.
    g.c->bounds = Rect(-300, -300, -290, -290);
    compute.Clear();
    ClearUpdateRect();
    GObjUpdateFrom(g.a);
    EXPECT_EQ(compute.Calls(g.c), 1);
    EXPECT_EQ(BoxOf(CurrentSketch->updateRect), (Box{100, 100, 105, 105}));
}

TEST(GObjDependents, OneSeedGivesTheChainAndItsLength) {
    ScopedSketch sketch;
    Diamond g;
    const uint32_t generation = CurrentSketch->markGeneration;
    GObj* head = g.a;
    g.a->chainNext = g.e;  // a stale link is ignored with single 1
    EXPECT_EQ(GObjCollectDependents(&head, 1), 4);
    EXPECT_EQ(Chain(head), (std::vector<GObj*>{g.a, g.b, g.c, g.d}));
    // One collection uses up one generation. The chained objects carry its number as their mark,
    // and e, which does not depend on a, must not.
    EXPECT_EQ(CurrentSketch->markGeneration, generation + 1);
    for (GObj* o : {g.a, g.b, g.c, g.d}) EXPECT_EQ(o->visitMark, generation + 1);
    EXPECT_NE(g.e->visitMark, generation + 1);
    // A seed without a chain is one seed also with single 0.
    head = g.b;
    // With single 0 the seed's link is followed to find more seeds. The collection above left b
    // linked to c, so without this line c would be taken as a second seed.
    g.b->chainNext = nullptr;
    EXPECT_EQ(GObjCollectDependents(&head, 0), 2);
    EXPECT_EQ(Chain(head), (std::vector<GObj*>{g.b, g.d}));
}

TEST(GObjDependents, SeveralSeedsGiveOneChainInListOrder) {
    ScopedSketch sketch;
    GObj* s1 = Free();
    GObj* u = Free();
    GObj* s2 = Free();
    GObj* v = Make(kRowMidpoint, {s2});
    GObj* w = Make(kRowMidpoint, {s1});
    // Depends only on u, which is no seed, so neither may appear in the chain although both stand
    // among its members in the list.
    GObj* x = Make(kRowMidpoint, {u});
    GObj* y = Make(kRowMidpoint, {v, w});
    (void)x;
    // The seeds are given out of list order.
    GObj* head = s2;
    s2->chainNext = s1;
    s1->chainNext = nullptr;
    // The chain has five objects but the result is 6. With the two seeds here it is one above the
    // chain's length, unlike the single seed, where it is exact, so code that needs the length of
    // such a chain must count the links.
    EXPECT_EQ(GObjCollectDependents(&head, 0), 5 + 1);
    EXPECT_EQ(Chain(head), (std::vector<GObj*>{s1, s2, v, w, y}));

    CountingCompute compute;
    // Both seeds lead to y, and w is given before v. The update still runs in list order, v before
    // w, and computes y once after both.
    head = w;
    w->chainNext = v;
    v->chainNext = nullptr;
    EXPECT_EQ(GObjCollectDependents(&head, 0), 3 + 1);
    GObjUpdateChain(head, 1, nullptr);
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{v, w, y}));
}

TEST(GObjDependents, AnUndefinedParentMakesBitZeroDependentsUndefined) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* b = Make(kRowMidpoint, {a});
    GObj* c = Make(kRowMidpoint, {b});
    GObj* d = Make(kRowMidpoint, {c});
    GObj* image = Make(kRowIterImage, {b});
    CountingCompute compute;
    compute.Undefine(b);
    GObjUpdateFrom(a);
    // c and d are missing because their computes are skipped. Parents come before their dependents
    // in the walk, so c is already undefined when d is looked at, and the state passes down the
    // whole line in one update.
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{a, b, image}));
    EXPECT_EQ(b->defined, 0);
    EXPECT_EQ(c->defined, 0);
    EXPECT_EQ(d->defined, 0);
    // Without bit 0 the compute runs and decides.
    EXPECT_EQ(image->defined, 1);
    // The next drag may bring them back.
    compute.Script(b, [](GObj*, const ObjRef*, int) {});
    // b's compute does nothing now, and a recompute leaves an object defined unless its compute
    // clears the flag. So b comes back first, then c, then d, within this one update.
    GObjUpdateFrom(a);
    EXPECT_EQ(c->defined, 1);
    EXPECT_EQ(d->defined, 1);
}

TEST(GObjDependents, TheUpdateOrderArray) {
    ScopedSketch sketch;
    Diamond g;
    GObj** array = GObjUpdateOrderArray(g.a);
    ASSERT_NE(array, nullptr);
    std::vector<GObj*> got;
    // A null pointer ends the array; no length is returned with it.
    for (GObj** at = array; *at; ++at) got.push_back(*at);
    EXPECT_EQ(got, (std::vector<GObj*>{g.a, g.b, g.c, g.d}));

    CountingCompute compute;
    // With a null head the update walks the array instead of the chain links. The array stays the
    // caller's and has to be released with KernelFree.
    GObjUpdateChain(nullptr, 0, array);
    EXPECT_EQ(compute.Order(), got);
    KernelFree(array);

    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(GObjUpdateOrderArray(g.a), nullptr);
    }
    KernelReservesAlloc();
}

TEST(GObjDependents, AnUpdateListRecomputesAllButThePlacedObjects) {
    ScopedSketch sketch;
    GObj* x = Free();
    GObj* y = Free();
    GObj* z = Free();
    GObj* hidden = Free(1);
    x->bounds = Rect(0, 0, 1, 1);
    y->bounds = Rect(50, 50, 51, 51);
    z->bounds = Rect(60, 60, 61, 61);
    hidden->bounds = Rect(-100, -100, -90, -90);
    CountingCompute compute;
    compute.Script(x, SetBounds(Rect(10, 10, 11, 11)));
    compute.Script(z, SetBounds(Rect(70, 70, 71, 71)));
    // kUpdatePlaced alone keeps y from being recomputed, as its position is already set. z carries
    // kUpdateVisited as well and is recomputed all the same. The entry with a null object ends the
    // list.
    const GObjUpdatePair list[] = {
        {x, 0}, {y, kUpdatePlaced}, {z, kUpdatePlaced | kUpdateVisited}, {hidden, 0}, {nullptr, 0}};
    ClearUpdateRect();
    GObjUpdateList(list);
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{x, z, hidden}));
    // From x's old corner (0, 0) to z's new corner (71, 71). The hidden object was recomputed, but
    // its box at -100 does not count.
    EXPECT_EQ(BoxOf(CurrentSketch->updateRect), (Box{0, 0, 71, 71}));
    // Only placed objects: nothing is recomputed, their areas are invalidated.
    compute.Clear();
    const GObjUpdatePair placed[] = {{y, kUpdatePlaced}, {nullptr, 0}};
    ClearUpdateRect();
    GObjUpdateList(placed);
    EXPECT_TRUE(compute.Log().empty());
    EXPECT_EQ(BoxOf(CurrentSketch->updateRect), (Box{50, 50, 51, 51}));
}

TEST(GObjDependents, RecomputingTheWholeSketch) {
    for (int withOld : {0, 1}) {
        SCOPED_TRACE(withOld);
        ScopedSketch sketch;
        Diamond g;
        CountingCompute compute;
        for (GObj* o : {g.a, g.b, g.e, g.c, g.d}) o->bounds = Rect(-10, -10, -5, -5);
        compute.ScriptAll(SetBounds(Rect(20, 20, 30, 30)));
        ClearUpdateRect();
        // The argument decides whether the old boxes are added. With 0 only the new box (20, 20,
        // 30, 30) counts; with 1 the old one at -10 widens it to (-10, -10, 30, 30).
        SketchRecomputeAll(withOld);
        EXPECT_EQ(compute.Order(), (std::vector<GObj*>{g.a, g.b, g.e, g.c, g.d}));
        EXPECT_EQ(BoxOf(CurrentSketch->updateRect),
                  withOld ? (Box{-10, -10, 30, 30}) : (Box{20, 20, 30, 30}));
    }
}

TEST(GObjDependents, ASeedOutsideTheListIsChainedAlone) {
    ScopedSketch sketch;
    GObj* a = Free();
    // Made without being put in the sketch's list, so walks along the list never meet it. The test
    // therefore destroys it itself at the end.
    GObj* detached = Make(kRowMidpoint, {a}, 0, /*insert=*/0);
    GObj* b = Make(kRowMidpoint, {a});
    GObj* head = detached;
    EXPECT_EQ(GObjCollectDependents(&head, 1), 1);
    EXPECT_EQ(Chain(head), (std::vector<GObj*>{detached}));
    CountingCompute compute;
    GObjUpdateFrom(detached);
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{detached}));
    // Updating its parent leaves it out: it is not in the list.
    compute.Clear();
    GObjUpdateFrom(a);
    EXPECT_EQ(compute.Order(), (std::vector<GObj*>{a, b}));
    GObjDestroy(detached, 0, 1);
}

TEST(GObjDependents, TheUpdateLeavesTheChainAndMarksOfTheDependentsPass) {
    ScopedSketch sketch;
    Diamond g;
    CountingCompute compute;
    for (GObj* seed : {g.a, g.b, g.c, g.d, g.e}) {
        SCOPED_TRACE(testing::Message() << "seed " << (seed == g.e ? "e" : "in the diamond"));
        GObj* head = seed;
        // A separate collection gives the chain to compare with. The generation is read after it,
        // so the update is expected to use exactly one more.
        GObjCollectDependents(&head, 1);
        const std::vector<GObj*> chain = Chain(head);
        const uint32_t generation = CurrentSketch->markGeneration;
        compute.Clear();
        GObjUpdateFrom(seed);
        EXPECT_EQ(compute.Order(), chain);
        EXPECT_EQ(Chain(seed), chain);
        EXPECT_EQ(CurrentSketch->markGeneration, generation + 1);
        for (GObj* o : ListOrder()) {
            const bool chained = std::find(chain.begin(), chain.end(), o) != chain.end();
            // Compares both ways: a chained object must carry the new generation, and an object
            // outside the chain must not. e as the seed covers a chain of one.
            EXPECT_EQ(o->visitMark == generation + 1, chained);
        }
    }
}

TEST(GObjDependents, AComputeThatBuildsItsOwnChainLeavesTheUpdateWhole) {
    ScopedSketch sketch;
    // a's dependents are b, c and d; z's are c, w and d. w is no dependent of a.
    GObj* a = Free();
    GObj* b = Make(kRowMidpoint, {a});
    GObj* z = Free();
    GObj* c = Make(kRowMidpoint, {a, z});
    GObj* w = Make(kRowMidpoint, {z});
    GObj* d = Make(kRowMidpoint, {b, c});
    struct Case {
        const char* name;
        GObj* builder;  // the object whose compute collects z's dependents
    };
    for (const Case& t : {Case{"the seed", a}, Case{"a dependent", b}, Case{"the last", d}}) {
        SCOPED_TRACE(t.name);
        CountingCompute compute;
        // Runs in the middle of the update and overwrites what the walk may lean on: it links c to
        // w and w to d and marks them with a newer generation. A walk that followed the links
        // blindly would compute w, which does not depend on a.
        compute.Script(t.builder, [&](GObj*, const ObjRef*, int) {
            GObj* head = z;
            GObjCollectDependents(&head, 1);
        });
        GObjUpdateFrom(a);
        EXPECT_EQ(compute.Order(), (std::vector<GObj*>{a, b, c, d}));
        EXPECT_EQ(compute.Calls(w), 0);
    }
}

TEST(GObjDependents, TheWrapGuardRenumbersBeforeTheGenerationPassesTheTop) {
    ScopedSketch sketch;
    Diamond g;
    // Stale marks as a wrapped counter would meet them: every object carries a high mark.
    for (GObj* o : ListOrder()) o->visitMark = 0xFFFFFFF0u;
    // The largest value a uint32_t holds; one more step would wrap to 0 and make old marks look
    // current.
    CurrentSketch->markGeneration = 0xFFFFFFFFu;
    GObj* head = g.b;
    EXPECT_EQ(GObjCollectDependents(&head, 1), 2);
    EXPECT_EQ(Chain(head), (std::vector<GObj*>{g.b, g.d}));
    // Renumbered: the five objects took the order numbers and the generation is 5 + 1.
    EXPECT_EQ(CurrentSketch->markGeneration, 6u);
    // In the list order a, b, e, c, d the renumbering hands out 0 to 4. a keeps 0 and e keeps 2,
    // while d was chained afterwards and so has its 4 replaced by the new generation, 6.
    EXPECT_EQ(g.a->visitMark, 0u);
    EXPECT_EQ(g.e->visitMark, 2u);
    EXPECT_EQ(g.d->visitMark, 6u);
}

// --- Visibility ---

TEST(GObjVisibility, SettingTheHiddenValue) {
    struct Case {
        int from;
        int to;
        // hiddenCount counts only objects whose hidden value is exactly 1. So 0 to 1 adds one, 1
        // to 4 takes one away, and changes among 0, 2 and 4 leave it as it was.
        int countChange;
        // Set where a hidden object becomes shown, whichever nonzero value it had. Hiding does not
        // recompute.
        bool recomputed;
    };
    const Case cases[] = {
        {0, 1, +1, false}, {1, 1, 0, false},  {1, 0, -1, true}, {0, 4, 0, false},
        {4, 0, 0, true},   {1, 4, -1, false}, {2, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ScopedSketch sketch;
        GObj* obj = Free(c.from);
        obj->label.shown = 1;  // a point's label is drawn apart
        obj->bounds = Rect(0, 0, 4, 4);
        CountingCompute compute;
        compute.Script(obj, SetBounds(Rect(8, 8, 9, 9)));
        ServiceLog().Clear();
        TextServicesGuard text(RecordingTextServices());
        ToolServicesGuard tools(RecordingToolServices());
        const int count = CurrentSketch->hiddenCount;
        ClearUpdateRect();
        GObjSetHidden(obj, c.to, 0);
        EXPECT_EQ(obj->hidden, c.to);
        EXPECT_EQ(CurrentSketch->hiddenCount - count, c.countChange);
        EXPECT_EQ(compute.Calls(obj), c.recomputed ? 1 : 0);
        EXPECT_EQ(ServiceLog().Calls("LabelComputeAnchor").size(), c.recomputed ? 1u : 0u);
        EXPECT_EQ(ServiceLog().Calls("LabelInvalidate").size(), c.recomputed ? 1u : 0u);
        auto sync = ServiceLog().Calls("BtnSyncTogglesOf");
        // The toggles are synchronized on every call, even for 1 to 1, where the value does not
        // change.
        ASSERT_EQ(sync.size(), 1u);
        EXPECT_EQ(sync[0].args[0], FakeArg{static_cast<const void*>(obj)});
        // The area covered before (when shown) and after (when shown) is invalidated.
        Box expected = kEmpty;
        // No case is shown both before and after, so at most one of these two lines applies. A
        // newly shown object counts with the box its compute gave it, not with the one it had
        // while hidden.
        if (c.from == 0) expected = {0, 0, 4, 4};
        if (c.to == 0) expected = {8, 8, 9, 9};
        EXPECT_EQ(BoxOf(CurrentSketch->updateRect), expected);
        EXPECT_EQ(SketchCheckInvariants(), "");
        obj->label.shown = 0;
    }
}

TEST(GObjVisibility, AnObjectOutsideTheListOnlyTakesTheValue) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* obj = Make(kRowMidpoint, {a}, 1, /*insert=*/0);
    obj->label.shown = 1;
    CountingCompute compute;
    ServiceLog().Clear();
    TextServicesGuard text(RecordingTextServices());
    ToolServicesGuard tools(RecordingToolServices());
    const int count = CurrentSketch->hiddenCount;
    ClearUpdateRect();
    // Goes from 1 to 0 and asks for undo. For an object in the list this would lower hiddenCount,
    // recompute the object, call the services and write a record, so the checks below cover each
    // of those effects.
    GObjSetHidden(obj, 0, 1);
    EXPECT_EQ(obj->hidden, 0);
    EXPECT_EQ(CurrentSketch->hiddenCount, count);
    EXPECT_EQ(compute.Calls(obj), 0);
    EXPECT_TRUE(ServiceLog().All().empty());
    EXPECT_EQ(CurrentSketch->undoTop, nullptr);
    EXPECT_EQ(BoxOf(CurrentSketch->updateRect), kEmpty);
    obj->label.shown = 0;
    GObjDestroy(obj, 0, 1);
}

TEST(GObjVisibility, SetHiddenIfChangedSkipsAnEqualValue) {
    ScopedSketch sketch;
    GObj* obj = Free(1);
    CountingCompute compute;
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    // Asks for undo with an equal value, and still nothing is recorded and no service is called.
    // GObjSetHidden itself would synchronize the toggles here.
    EXPECT_EQ(GObjSetHiddenIfChanged(obj, 1, 1), 1);
    EXPECT_TRUE(ServiceLog().All().empty());
    EXPECT_EQ(CurrentSketch->undoTop, nullptr);
    EXPECT_EQ(GObjSetHiddenIfChanged(obj, 0, 1), 0);
    EXPECT_EQ(obj->hidden, 0);
    EXPECT_EQ(compute.Calls(obj), 1);
    EXPECT_EQ(ServiceLog().Calls("BtnSyncTogglesOf").size(), 1u);
    EXPECT_NE(CurrentSketch->undoTop, nullptr);
}

TEST(GObjVisibility, MenuGroupTwelveOnTheFrontSketchOnly) {
    ScopedSketch sketch;
    GObj* obj = Free();
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    GObjSetHidden(obj, 1, 0);
    EXPECT_TRUE(ServiceLog().Calls("MenuMarkGroupDirty").empty());
    // The new sketch is not the front one, so the first change marked no menu group. The log is
    // cleared again after this call so that the activation's own calls are not counted.
    SketchActivateFront();
    ASSERT_EQ(SketchIsFront, 1);
    ServiceLog().Clear();
    GObjSetHidden(obj, 0, 0);
    auto marks = ServiceLog().Calls("MenuMarkGroupDirty");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].args[0], FakeArg{int64_t{12}});
}

TEST(GObjVisibility, RecordUndoWritesOneHideOrShowRecord) {
    for (int shown : {0, 1}) {
        SCOPED_TRACE(shown);
        ScopedSketch sketch;
        GObj* obj = Free(shown ? 1 : 0);
        obj->genus = 7;
        GObj* other = Free();
        obj->chainNext = other;  // a stale link does not reach the record
        // The object starts in the opposite state, so this is a real change: shown 1 takes hidden
        // from 1 to 0 and records kind 8, shown 0 hides it and records kind 7.
        GObjSetHidden(obj, shown ? 0 : 1, 1);
        std::vector<UndoRecord*> history = UndoHistory();
        ASSERT_EQ(history.size(), 1u);
        UndoRecordView r = ReadUndoRecord(history[0]);
        EXPECT_TRUE(r.headerOk);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.actionKind, shown ? 8 : 7);
        // The name index comes from the genus, 7 * 2 - 2 = 12, and is the same for hiding and
        // showing. The kind tells the two apart.
        EXPECT_EQ(r.nameIndex, 7 * 2 - 2);
        EXPECT_FALSE(r.hasName);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].type, shown ? 8 : 7);
        EXPECT_EQ(r.entries[0].objects, std::vector<GObj*>{obj});
        // Without recordUndo nothing more is recorded.
        GObjSetHidden(obj, shown ? 1 : 0, 0);
        EXPECT_EQ(UndoHistory().size(), 1u);
    }
}

TEST(GObjVisibility, AVisibilityRecordWithoutMemoryIsReported) {
    ScopedSketch sketch;
    GObj* obj = Free();
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        // The failure comes back as the result 100, and no half-written record may be left on the
        // undo stack.
        EXPECT_EQ(GObjRecordVisibilityUndo(obj, 0), 100);
    }
    KernelReservesAlloc();
    EXPECT_EQ(CurrentSketch->undoTop, nullptr);
}

// --- Deferred text building ---

class NestingScope {
  public:
    // Sets the global nesting counter for one scope. The destructor puts the old value back even
    // when a failed assertion leaves the test early, so later tests do not inherit it.
    explicit NestingScope(int16_t value) : saved_(KernelNestingCounter) {
        KernelNestingCounter = value;
    }
    ~NestingScope() { KernelNestingCounter = saved_; }

  private:
    int16_t saved_;
};

TEST(DeferredText, VisibleInContextTruthTable) {
    struct Case {
        int shown;
        int16_t nesting;
        int shadow;
        int flaggedChild;
        int answer;
        int stale;
    };
    // Nesting 2 answers 1 and is not stale, whatever the rest. A shown object at nesting 0 answers
    // 0. In the remaining rows a flagged child without a shadow gives 0, and everything else gives
    // 1 and is stale. Stale is thus set only together with the answer 1.
    const Case cases[] = {
        // shown, nesting, shadow, flagged child -> answer, stale
        {1, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0, 0}, {1, 0, 1, 0, 0, 0}, {1, 0, 1, 1, 0, 0},
        {1, 1, 0, 0, 1, 1}, {1, 1, 0, 1, 0, 0}, {1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 1},
        {1, 2, 0, 0, 1, 0}, {1, 2, 0, 1, 1, 0}, {1, 2, 1, 0, 1, 0}, {1, 2, 1, 1, 1, 0},
        {0, 0, 0, 0, 1, 1}, {0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 1, 1}, {0, 0, 1, 1, 1, 1},
        {0, 1, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 0}, {0, 1, 1, 0, 1, 1}, {0, 1, 1, 1, 1, 1},
        {0, 2, 0, 0, 1, 0}, {0, 2, 0, 1, 1, 0}, {0, 2, 1, 0, 1, 0}, {0, 2, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shown " << c.shown << " nesting " << c.nesting
                                        << " shadow " << c.shadow << " flagged " << c.flaggedChild);
        ScopedSketch sketch;
        GObj* obj = Free(c.shown ? 0 : 1);
        obj->shadow = c.shadow;
        Make(c.flaggedChild ? kRowShowsObjects : kRowMidpoint, {obj});
        NestingScope nesting(c.nesting);
        // Neither 0 nor 1, so a path that forgets to write the result is noticed.
        int stale = 7;
        EXPECT_EQ(ObjClassVisibleInContext(obj, &stale), c.answer);
        EXPECT_EQ(stale, c.stale);
        obj->shadow = 0;
    }
}

// A shown child with the show flag is enough. A hidden one is looked through, and its own children
// decide. A table child counts even when hidden, while a locus or path image counts only when
// shown.
TEST(DeferredText, HasFlaggedChildCases) {
    enum Shape {
        kShownFlaggedChild,
        kHiddenFlaggedChildWithShownFlaggedGrandchild,
        kHiddenFlaggedChildWithHiddenFlaggedGrandchild,
        kHiddenFlaggedChildWithPlainGrandchild,
        kHiddenFlaggedChildWithTableGrandchild,
        kTableChild,
        kHiddenTableChild,
        kImageUnderDynamicText,
        kImageUnderOtherText,
        kLocusOfIt,
        kValueLocusOfIt,
        kMapImageOfIt,
        kHiddenLocusOfIt,
        kLocusWithItInTheChain,
        kPlainChild,
        kNoChild,
    };
    struct Case {
        const char* name;
        Shape shape;
        int answer;
    };
    const Case cases[] = {
        {"shown 0x80 child", kShownFlaggedChild, 1},
        {"hidden 0x80 child, shown 0x80 grandchild", kHiddenFlaggedChildWithShownFlaggedGrandchild,
         1},
        {"hidden 0x80 child, hidden 0x80 grandchild",
         kHiddenFlaggedChildWithHiddenFlaggedGrandchild, 0},
        {"hidden 0x80 child, plain grandchild", kHiddenFlaggedChildWithPlainGrandchild, 0},
        {"hidden 0x80 child, table grandchild", kHiddenFlaggedChildWithTableGrandchild, 1},
        {"bit-20 child", kTableChild, 1},
        {"hidden bit-20 child", kHiddenTableChild, 1},
        {"construction 18 under construction 104", kImageUnderDynamicText, 1},
        {"construction 18 under construction 87", kImageUnderOtherText, 0},
        {"a locus tracing it", kLocusOfIt, 1},
        {"a value locus tracing it", kValueLocusOfIt, 1},
        {"a path image tracing it", kMapImageOfIt, 1},
        {"a hidden locus tracing it", kHiddenLocusOfIt, 0},
        {"a locus with it in its chain only", kLocusWithItInTheChain, 0},
        {"plain child", kPlainChild, 0},
        {"no child", kNoChild, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        GObj* base = Free();
        GObj* obj = base;
        switch (c.shape) {
            case kShownFlaggedChild:
                Make(kRowShowsObjects, {base});
                break;
            case kHiddenFlaggedChildWithShownFlaggedGrandchild:
                // The inner call makes a hidden text that shows base, and the outer one a shown
                // text that shows the hidden text. The search has to go through the hidden level
                // to find it.
                Make(kRowMergedText, {Make(kRowShowsObjects, {base}, 1)});
                break;
            case kHiddenFlaggedChildWithHiddenFlaggedGrandchild:
                Make(kRowMergedText, {Make(kRowShowsObjects, {base}, 1)}, 1);
                break;
            case kHiddenFlaggedChildWithPlainGrandchild:
                // The search goes through the hidden text but finds a midpoint below it, which has
                // neither the show flag nor the table flag.
                Make(kRowMidpoint, {Make(kRowShowsObjects, {base}, 1)});
                break;
            case kHiddenFlaggedChildWithTableGrandchild:
                Make(kRowTable, {Make(kRowShowsObjects, {base}, 1)});
                break;
            case kTableChild:
                Make(kRowTable, {base});
                break;
            case kHiddenTableChild:
                Make(kRowTable, {base}, 1);
                break;
            case kImageUnderDynamicText:
                // The question is put to the text itself here, not to base. The image below it
                // counts because of the construction of this text; the same image under the other
                // text row, in the next case, does not.
                obj = Make(kRowMergedText, {base}, 1);
                Make(kRowIterImage, {obj});
                break;
            case kImageUnderOtherText:
                obj = Make(kRowShowsObjects, {base}, 1);
                Make(kRowIterImage, {obj});
                break;
            case kLocusOfIt:
                Make(kRowLocus, {base, Free(), Free(), base});
                break;
            case kValueLocusOfIt:
                Make(kRowValueLocus, {base, Free(), base});
                break;
            case kMapImageOfIt:
                Make(kRowMapPathImage, {base, Free(), Free(), base});
                break;
            case kHiddenLocusOfIt:
                Make(kRowLocus, {base, Free(), Free(), base}, 1);
                break;
            case kLocusWithItInTheChain: {
                GObj* traced = Make(kRowMidpoint, {base});
                // base is only the fourth of five parents; the first and the last are the
                // midpoint. In the loci that count, base stands at both ends, so merely appearing
                // in between is not enough.
                Make(kRowLocus, {traced, Free(), Free(), base, traced});
                break;
            }
            case kPlainChild:
                Make(kRowMidpoint, {base});
                break;
            case kNoChild:
                break;
        }
        EXPECT_EQ(ObjClassHasFlaggedChild(obj), c.answer);
    }
}

TEST(DeferredText, SharedHiddenTextsAreExaminedOnce) {
    // Levels of two hidden texts, each showing both texts of the level above: the recursive rule
    // would examine 2^levels paths.
    ScopedSketch sketch;
    GObj* base = Free();
    std::vector<GObj*> level = {base};
    // Forty levels give 80 texts but 2^40 paths, about 10^12. A search that does not remember the
    // texts it has seen would not finish in any useful time, so a test that hangs here points to
    // that.
    for (int i = 0; i < 40; ++i) {
        std::vector<GObj*> next = {Make(kRowShowsObjects, level, 1),
                                   Make(kRowShowsObjects, level, 1)};
        level = next;
    }
    EXPECT_EQ(ObjClassHasFlaggedChild(base), 0);
    // A shown text at the bottom is found.
    Make(kRowShowsObjects, {level[1]});
    // Hangs below only one of the two bottom texts. The second search must find it, so nothing
    // remembered from the first search may make it skip a text.
    EXPECT_EQ(ObjClassHasFlaggedChild(base), 1);
}

}  // namespace

// The update walk tests each later object's parents for the seed's mark and for definedness in
// one pass and hands the compute its own copy: the same decisions as GObjRecompute makes, for
// lists on both sides of the length the walk copies on the stack, with the marked parent and an
// undefined parent at either end or in the middle.
TEST(GObjUpdateFrom, TheWalkDecidesFromAllTheParents) {
    struct Case {
        const char* name;
        int row;
        int count;        // parents of the tested object
        int seedAt;       // where the seed stands among them; -1: not a parent (no dependent)
        int undefinedAt;  // the undefined parent; -1: none
        bool called;
        int defined;
    };
    const Case cases[] = {
        {"one parent, the seed", kRowMidpoint, 1, 0, -1, true, 1},
        {"seed first, last undefined", kRowMidpoint, 3, 0, 2, false, 0},
        {"seed last, first undefined", kRowMidpoint, 3, 2, 0, false, 0},
        {"seed in the middle, all defined", kRowMidpoint, 3, 1, -1, true, 1},
        {"no bit 0, an undefined parent", kRowIterImage, 3, 2, 1, true, 1},
        {"not a dependent", kRowMidpoint, 3, -1, -1, false, -1},
        {"not a dependent, an undefined parent", kRowMidpoint, 3, -1, 0, false, -1},
        {"16 parents, seed last, all defined", kRowMidpoint, 16, 15, -1, true, 1},
        {"16 parents, seed first, the last undefined", kRowMidpoint, 16, 0, 15, false, 0},
        {"17 parents, seed last, all defined", kRowMidpoint, 17, 16, -1, true, 1},
        {"17 parents, seed first, the last undefined", kRowMidpoint, 17, 0, 16, false, 0},
        {"17 parents, not a dependent", kRowMidpoint, 17, -1, -1, false, -1},
        {"40 parents, no bit 0, one undefined", kRowIterImage, 40, 39, 20, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        CountingCompute compute;
        GObj* seed = Free();
        std::vector<GObj*> parents;
        for (int i = 0; i < c.count; ++i) parents.push_back(i == c.seedAt ? seed : Free());
        // No case makes the seed the undefined parent, since its own recompute would define it
        // again. The parent chosen here does not depend on the seed, so the update leaves it
        // undefined.
        if (c.undefinedAt >= 0) parents[size_t(c.undefinedAt)]->defined = 0;
        GObj* obj = Make(c.row, parents);
        // A second generation: computed exactly when obj is a dependent (its compute leaves
        // it defined or not; the iterated image does not ask).
        GObj* after = Make(kRowIterImage, {obj});
        // The opposite of the expected flag, so the walk has to write it. For an object that is no
        // dependent, !(-1) is 0, and the object must keep that 0 even when all its parents are
        // defined.
        const int definedBefore = !c.defined;
        obj->defined = definedBefore;
        const uint32_t counted = obj->recomputeCount;
        GObjUpdateFrom(seed);
        EXPECT_EQ(compute.Calls(obj), c.called ? 1 : 0);
        // A dependent counts as recomputed even when an undefined parent kept its compute from
        // running.
        EXPECT_EQ(obj->recomputeCount, counted + (c.seedAt >= 0 ? 1u : 0u));
        EXPECT_EQ(obj->defined, c.seedAt >= 0 ? c.defined : definedBefore);
        // The mark must pass through obj although obj has just become undefined; otherwise the
        // second generation would be missed.
        EXPECT_EQ(compute.Calls(after), c.seedAt >= 0 ? 1 : 0);
        if (c.called) {
            std::vector<ObjRef> expected;
            for (GObj* p : parents) expected.push_back(ObjRefOf(p));
            // The log also holds the calls for the seed and for the second generation, so only the
            // entries of obj are compared.
            for (const auto& call : compute.Log()) {
                if (call.obj != obj) continue;
                EXPECT_EQ(call.parents, expected);
            }
        }
    }
}
