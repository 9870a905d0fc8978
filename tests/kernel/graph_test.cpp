#include "kernel/graph.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/kernel/graph_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/small_stack.h"

using namespace graphtest;

namespace {

// Free objects standing in the list with no parents.
std::vector<GObj*> Frees(int n) {
    std::vector<GObj*> out;
    for (int i = 0; i < n; ++i) out.push_back(Free());
    return out;
}

std::vector<GObj*> Items(ArenaList list) {
    std::vector<GObj*> out;
    for (int i = 0; i < ArenaCountOf(list); ++i) out.push_back(GObjListAt(list, i));
    return out;
}

// Replaces obj's parents by the given ones, as the re-parenting commands do.
void Reparent(GObj* obj, const std::vector<GObj*>& parents) {
    GObjUnlinkFromParents(obj);
    ArenaFree(&obj->parents);
    ASSERT_EQ(GObjSetParents(obj, ParentList(parents)), 1);
}

// 1 when every listed object's visitMark is its position and the generation is the count.
bool NumbersAreCurrent() {
    std::vector<GObj*> order = ListOrder();
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i]->visitMark != i) return false;
    return CurrentSketch->markGeneration == order.size();
}

// A random DAG of n objects in list order: each takes up to three parents among the objects
// before it, now and then the same parent twice.
std::vector<GObj*> RandomDag(std::mt19937& rng, int n) {
    std::vector<GObj*> objs;
    for (int i = 0; i < n; ++i) {
        std::vector<GObj*> parents;
        if (i > 0) {
            const int k = int(rng() % 4);
            for (int j = 0; j < k; ++j) parents.push_back(objs[rng() % objs.size()]);
            if (!parents.empty() && rng() % 8 == 0) parents.push_back(parents[0]);
        }
        objs.push_back(parents.empty() ? Free() : Make(kRowIterImage, parents));
    }
    return objs;
}

// --- The recursive references ---

// The recording visitor: logs each object and answers from the stop set, or, with marking,
// visits each object once.
struct Recorder {
    std::vector<GObj*> log;
    std::set<const GObj*> stop;
    bool marking = false;
    std::set<const GObj*> marked;

    int Answer(GObj* obj) {
        log.push_back(obj);
        if (marking) return marked.insert(obj).second ? 1 : 0;
        return stop.count(obj) ? 0 : 1;
    }
};

int RecordingVisit(GObj* obj, uintptr_t context) {
    return reinterpret_cast<Recorder*>(context)->Answer(obj);
}

void ReferenceVisit(GObj* obj, bool ancestors, Recorder& r) {
    if (!r.Answer(obj)) return;
    std::vector<GObj*> items = Items(ancestors ? obj->parents : obj->children);
    for (int i = int(items.size()) - 1; i >= 0; --i)
        if (items[size_t(i)]) ReferenceVisit(items[size_t(i)], ancestors, r);
}

void ReferenceInstall(GObj* obj, bool ancestors, int includeSelf, Recorder& r) {
    if (includeSelf) {
        ReferenceVisit(obj, ancestors, r);
        return;
    }
    for (GObj* item : Items(ancestors ? obj->parents : obj->children))
        if (item) ReferenceVisit(item, ancestors, r);
}

bool ReferenceSearch(GObj* obj, GObj* candidate, uint32_t g, std::map<GObj*, uint32_t>& marks) {
    for (GObj* p : Items(obj->parents)) {
        if (p == candidate) return true;
        if (marks[p] < g) {
            if (ReferenceSearch(p, candidate, g, marks)) return true;
            marks[p] = g;
        }
    }
    return false;
}

TEST(DepGraph, RenumberingGivesOrderNumbersAndTheGeneration) {
    ScopedSketch sketch;
    std::vector<GObj*> objs = Frees(7);
    for (GObj* o : objs) o->visitMark = 1234;
    GraphRenumberList();
    for (size_t i = 0; i < objs.size(); ++i) EXPECT_EQ(objs[i]->visitMark, i);
    EXPECT_EQ(CurrentSketch->markGeneration, 7u);
    EXPECT_EQ(GraphNewGeneration(), 8u);
    EXPECT_EQ(CurrentSketch->markGeneration, 8u);
}

TEST(DepGraph, RelinkAfterRenumbersTheRangeThatShifted) {
    struct Case {
        int from;
        int to;
    };
    for (const Case c : {Case{3, 7}, Case{0, 9}, Case{0, 1}, Case{8, 9}, Case{4, 5}}) {
        SCOPED_TRACE(testing::Message() << c.from << " behind " << c.to);
        ScopedSketch sketch;
        std::vector<GObj*> objs = Frees(10);
        GraphRenumberList();
        const uint32_t structure = CurrentSketch->structureCounter;
        GraphRelinkAfter(objs[size_t(c.from)], objs[size_t(c.to)]);
        std::vector<GObj*> expected = objs;
        expected.erase(expected.begin() + c.from);
        expected.insert(expected.begin() + c.to, objs[size_t(c.from)]);
        EXPECT_EQ(ListOrder(), expected);
        // The moved object takes the target's old number, the range between moves down by one
        // and every other number stays.
        EXPECT_EQ(objs[size_t(c.from)]->visitMark, uint32_t(c.to));
        EXPECT_TRUE(NumbersAreCurrent());
        EXPECT_EQ(CurrentSketch->structureCounter, structure + 1);
        EXPECT_EQ(CurrentSketch->firstObject, expected.front());
        EXPECT_EQ(CurrentSketch->lastObject, expected.back());
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

TEST(DepGraph, MoveAfterLastParent) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* b = Free();
    GObj* x = Make(kRowIterImage, {b, a});
    GObj* c = Free();
    GraphRenumberList();
    // Behind all its parents already: stays.
    EXPECT_EQ(GraphMoveAfterLastParent(x), 0);
    EXPECT_EQ(ListOrder(), (std::vector<GObj*>{a, b, x, c}));
    // A parent that stands later draws it behind.
    Reparent(x, {a, c, b});
    GraphRenumberList();
    EXPECT_EQ(GraphMoveAfterLastParent(x), 1);
    EXPECT_EQ(ListOrder(), (std::vector<GObj*>{a, b, c, x}));
    EXPECT_TRUE(NumbersAreCurrent());
    // A parent outside the list does not count.
    GObj* detached = Make(kRowFree, {}, 0, /*insert=*/0);
    Reparent(x, {detached});
    GraphRenumberList();
    EXPECT_EQ(GraphMoveAfterLastParent(x), 0);
    GObjUnlinkFromParents(x);
    ArenaFree(&x->parents);
    GObjDestroy(detached, 0, 1);
}

TEST(DepGraph, ANewLateParentMovesTheObjectAndItsDescendants) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ScopedSketch sketch;
        std::vector<GObj*> objs = RandomDag(rng, 40);
        GObj* obj = objs[rng() % 20];
        // The late parent stands at the end; it may have parents of its own that are not below
        // obj, so no cycle is made.
        std::vector<GObj*> lateParents;
        for (int k = 0; k < 2; ++k) {
            GObj* p = objs[rng() % objs.size()];
            if (p != obj && !GraphIsAncestor(p, obj)) lateParents.push_back(p);
        }
        GObj* late = lateParents.empty() ? Free() : Make(kRowIterImage, lateParents);
        std::vector<GObj*> parents = Items(obj->parents);
        parents.insert(parents.begin() + long(rng() % (parents.size() + 1)), late);
        Reparent(obj, parents);
        const size_t count = ListOrder().size();

        GObjMoveAfterParents(obj);
        EXPECT_TRUE(ParentsBeforeChildren());
        EXPECT_EQ(ListOrder().size(), count);
        EXPECT_TRUE(NumbersAreCurrent());
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

TEST(DepGraph, MoveAfterParentsLeavesAnObjectBehindItsParentsInPlace) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* b = Free();
    GObj* x = Make(kRowIterImage, {a, b});
    GObj* c = Free();
    GraphRenumberList();
    const uint32_t structure = CurrentSketch->structureCounter;
    GObjMoveAfterParents(x);
    EXPECT_EQ(ListOrder(), (std::vector<GObj*>{a, b, x, c}));
    EXPECT_EQ(CurrentSketch->structureCounter, structure);
    // The counter was not advanced for the borrowed mark.
    EXPECT_EQ(CurrentSketch->markGeneration, 4u);
}

TEST(DepGraph, IsAncestorSearchesASharedAncestorOnce) {
    // A ladder of 60 levels, two objects a level, each with both objects of the level above as
    // parents: searching every path would take 2^60 steps.
    ScopedSketch sketch;
    GObj* root = Free();
    GObj* other = Free();
    std::vector<GObj*> level = {Free(), Free()};
    for (int i = 0; i < 60; ++i) level = {Make(kRowIterImage, level), Make(kRowIterImage, level)};
    GObj* bottom = Make(kRowIterImage, level);
    EXPECT_EQ(GraphIsAncestor(bottom, other), 0);
    EXPECT_EQ(GraphIsAncestor(bottom, root), 0);
    EXPECT_EQ(GraphIsAncestor(bottom, level[1]), 1);
    EXPECT_EQ(GraphIsAncestor(level[0], bottom), 0);
    EXPECT_EQ(GraphIsAncestor(bottom, bottom), 0);
}

TEST(DepGraph, IsAncestorMatchesTheRecursiveReference) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ScopedSketch sketch;
        std::vector<GObj*> objs = RandomDag(rng, 30);
        for (int trial = 0; trial < 20; ++trial) {
            GObj* obj = objs[rng() % objs.size()];
            GObj* candidate = objs[rng() % objs.size()];
            std::map<GObj*, uint32_t> marks;
            for (GObj* o : objs) marks[o] = o->visitMark;
            const uint32_t g = CurrentSketch->markGeneration + 1;
            const bool expected = ReferenceSearch(obj, candidate, g, marks);
            EXPECT_EQ(GraphIsAncestor(obj, candidate), expected ? 1 : 0);
            EXPECT_EQ(CurrentSketch->markGeneration, g);
            // Which ancestors were marked before the search ended shows the order it took.
            for (GObj* o : objs) EXPECT_EQ(o->visitMark, marks[o]);
        }
    }
}

TEST(DepGraph, VisitorsMatchTheRecursiveReference) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ScopedSketch sketch;
        std::vector<GObj*> objs = RandomDag(rng, 25);
        for (int trial = 0; trial < 12; ++trial) {
            const bool ancestors = trial % 2 == 0;
            const int includeSelf = (trial / 2) % 2;
            const bool marking = trial >= 8;
            GObj* obj = objs[rng() % objs.size()];
            Recorder walked;
            Recorder reference;
            walked.marking = reference.marking = marking;
            for (GObj* o : objs)
                if (rng() % 5 == 0) walked.stop.insert(o);
            reference.stop = walked.stop;
            const uintptr_t context = reinterpret_cast<uintptr_t>(&walked);
            if (ancestors)
                GraphSetAncestorVisitor(RecordingVisit, context, includeSelf, obj);
            else
                GraphSetDescendantVisitor(RecordingVisit, context, includeSelf, obj);
            ReferenceInstall(obj, ancestors, includeSelf, reference);
            EXPECT_EQ(walked.log, reference.log)
                << (ancestors ? "ancestors" : "descendants") << " includeSelf " << includeSelf;
            // The installed visitor runs again from any object.
            walked.log.clear();
            walked.marked.clear();
            reference.log.clear();
            reference.marked.clear();
            if (ancestors)
                GraphVisitAncestors(obj);
            else
                GraphVisitDescendants(obj);
            ReferenceVisit(obj, ancestors, reference);
            EXPECT_EQ(walked.log, reference.log);
        }
    }
}

// Lists each callback leaves in the arena until the walk is over, so that every callback grows
// it. The arena moves on every growth in checked builds; a walk holding an address inside it
// would read freed memory afterwards.
std::vector<ArenaList> grown;
int moves = 0;

int GrowTheArena(GObj* obj, uintptr_t context) {
    void* before = ArenaBase();
    ArenaList big = 0;
    EXPECT_EQ(ArenaAlloc(1500, &big, 0), 1);
    moves += ArenaBase() != before;
    grown.push_back(big);
    return RecordingVisit(obj, context);
}

TEST(DepGraph, VisitorCallbacksMayMoveTheArena) {
    for (int ancestors : {0, 1}) {
        // A fresh sketch each time: lists freed by the first walk would leave room for the next.
        std::mt19937 rng(5);
        ScopedSketch sketch;
        std::vector<GObj*> objs = RandomDag(rng, 20);
        GObj* obj = ancestors ? objs.back() : objs.front();
        Recorder walked;
        Recorder reference;
        const uintptr_t context = reinterpret_cast<uintptr_t>(&walked);
        if (ancestors)
            GraphSetAncestorVisitor(GrowTheArena, context, 1, obj);
        else
            GraphSetDescendantVisitor(GrowTheArena, context, 1, obj);
        ReferenceInstall(obj, ancestors, 1, reference);
        EXPECT_EQ(walked.log, reference.log);
        EXPECT_GT(moves, 3);
        for (ArenaList& list : grown) ArenaFree(&list);
        grown.clear();
        moves = 0;
    }
}

TEST(DepGraph, WalksThatRunOutOfMemoryTakeTheSafeAnswer) {
    // Deeper than the frames a walk keeps on the native stack, so the walk needs the heap.
    ScopedSketch sketch;
    GObj* unrelated = Free();
    std::vector<GObj*> chain = {Free()};
    for (int i = 0; i < 100; ++i) chain.push_back(Make(kRowShowsObjects, {chain.back()}, 1));
    int ancestor = -1;
    int flagged = -1;
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        // Not proven unrelated: answered as an ancestor, so no cycle can be built on it.
        ancestor = GraphIsAncestor(chain.back(), unrelated);
        // Not proven unneeded: the text is built.
        flagged = ObjClassHasFlaggedChild(chain.front());
    }
    KernelReservesAlloc();
    EXPECT_EQ(ancestor, 1);
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(GraphIsAncestor(chain.back(), unrelated), 0);
    EXPECT_EQ(ObjClassHasFlaggedChild(chain.front()), 0);
}

TEST(DepGraph, MarkVisitedVisitsEachObjectOncePerMark) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* b = Make(kRowIterImage, {a});
    GObj* c = Make(kRowIterImage, {a});
    GObj* d = Make(kRowIterImage, {b, c});
    const uint32_t m = GraphNewGeneration();
    GraphSetAncestorVisitor(GraphMarkVisited, m, 1, d);
    for (GObj* o : {a, b, c, d}) EXPECT_EQ(o->visitMark, m);
    EXPECT_EQ(GraphMarkVisited(a, m), 0);
    EXPECT_EQ(GraphMarkVisited(a, m + 1), 1);
    EXPECT_EQ(a->visitMark, m + 1);
}

TEST(DepGraph, TheWrapGuard) {
    ScopedSketch sketch;
    GObj* root = Free();
    GObj* a = Make(kRowIterImage, {root});
    GObj* b = Make(kRowIterImage, {a});
    GObj* x = Free();
    GObj* y = Free();

    // The last generation below the top is still handed out; the next one renumbers first.
    CurrentSketch->markGeneration = 0xFFFFFFFEu;
    EXPECT_EQ(GraphNewGeneration(), 0xFFFFFFFFu);
    EXPECT_EQ(GraphNewGeneration(), 5u + 1);
    EXPECT_EQ(x->visitMark, 3u);

    // Reserving or taking two generations near the top renumbers as well.
    CurrentSketch->markGeneration = 0xFFFFFFFEu;
    EXPECT_EQ(GraphReserveGenerations(2), 5u);
    EXPECT_EQ(GraphReserveGenerations(2), 5u);
    CurrentSketch->markGeneration = 0xFFFFFFFDu;
    EXPECT_EQ(GraphTakeGenerations(2), 0xFFFFFFFEu);
    EXPECT_EQ(CurrentSketch->markGeneration, 0xFFFFFFFFu);
    EXPECT_EQ(GraphTakeGenerations(2), 5u + 1);
    EXPECT_EQ(CurrentSketch->markGeneration, 5u + 2);

    // A wrapped generation would lie below the old marks and the ancestor test would skip a's
    // search; the guard renumbers instead.
    for (GObj* o : ListOrder()) o->visitMark = 0xFFFFFFFFu;
    CurrentSketch->markGeneration = 0xFFFFFFFFu;
    EXPECT_EQ(GraphIsAncestor(b, root), 1);
    EXPECT_EQ(CurrentSketch->markGeneration, 6u);

    // The mark GObjMoveAfterParents borrows would wrap to 0, the mark of new objects.
    Reparent(x, {y});
    for (GObj* o : ListOrder()) o->visitMark = 0;
    CurrentSketch->markGeneration = 0xFFFFFFFFu;
    GObjMoveAfterParents(x);
    EXPECT_EQ(ListOrder(), (std::vector<GObj*>{root, a, b, y, x}));
    EXPECT_TRUE(ParentsBeforeChildren());
}

// --- Deep graphs on a small stack ---

constexpr int kDeep = 20000;

std::vector<GObj*> DeepChain(int row, int hidden) {
    std::vector<GObj*> chain = {Free(hidden)};
    for (int i = 1; i < kDeep; ++i) chain.push_back(Make(row, {chain.back()}, hidden));
    return chain;
}

TEST(DeepGraph, AncestorTestAndVisitors) {
    ScopedSketch sketch;
    std::vector<GObj*> chain = DeepChain(kRowMidpoint, 0);
    GObj* head = chain.front();
    GObj* tail = chain.back();
    OnSmallStack([&] {
        EXPECT_EQ(GraphIsAncestor(tail, head), 1);
        EXPECT_EQ(GraphIsAncestor(head, tail), 0);
        EXPECT_EQ(GraphIsAncestor(tail, chain[kDeep / 2]), 1);

        const uint32_t up = GraphNewGeneration();
        GraphSetAncestorVisitor(GraphMarkVisited, up, 1, tail);
        int reached = 0;
        for (GObj* o : chain) reached += o->visitMark == up;
        EXPECT_EQ(reached, kDeep);

        const uint32_t down = GraphNewGeneration();
        GraphSetDescendantVisitor(GraphMarkVisited, down, 0, head);
        reached = 0;
        for (GObj* o : chain) reached += o->visitMark == down;
        EXPECT_EQ(reached, kDeep - 1);
        EXPECT_NE(head->visitMark, down);
    });
}

TEST(DeepGraph, MoveAfterParentsCarriesTheWholeChain) {
    ScopedSketch sketch;
    std::vector<GObj*> chain = DeepChain(kRowMidpoint, 0);
    GObj* late = Free();
    Reparent(chain.front(), {late});
    OnSmallStack([&] { GObjMoveAfterParents(chain.front()); });
    std::vector<GObj*> expected = {late};
    expected.insert(expected.end(), chain.begin(), chain.end());
    EXPECT_EQ(ListOrder(), expected);
    EXPECT_TRUE(NumbersAreCurrent());
}

TEST(DeepGraph, FlaggedChildDownAHiddenChain) {
    ScopedSketch sketch;
    GObj* base = Free();
    std::vector<GObj*> chain = {Make(kRowShowsObjects, {base}, 1)};
    for (int i = 1; i < kDeep; ++i) chain.push_back(Make(kRowShowsObjects, {chain.back()}, 1));
    OnSmallStack([&] { EXPECT_EQ(ObjClassHasFlaggedChild(base), 0); });
    GObjSetHidden(chain.back(), 0, 0);
    OnSmallStack([&] { EXPECT_EQ(ObjClassHasFlaggedChild(base), 1); });
}

TEST(DeepGraph, UpdateFromTheHead) {
    ScopedSketch sketch;
    std::vector<GObj*> chain = DeepChain(kRowMidpoint, 0);
    CountingCompute compute;
    OnSmallStack([&] { GObjUpdateFrom(chain.front()); });
    EXPECT_EQ(compute.Order(), chain);
}

}  // namespace
