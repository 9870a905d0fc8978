// Merging and splitting points: what the Edit menu offers for a selection, merging a free point
// into another point (with equal constructions collapsing) or onto a path, splitting a shared or
// a constructed point, each one undo record, and the merge animation on a fake clock.
#include "kernel/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/loadstore.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "text/label.h"
#include "tools/command.h"
#include "tools/menudirty.h"

namespace {

// The five results of GraphMergeSplitCandidates held as one value, so an expectation compares them
// together. The field order matters: the tests build expected offers by position, as in {1, 76, 0,
// kExecMerge, 0}. An all-zero Offer stands for "nothing offered".
struct Offer {
    int applies, text, textArgument, exec;
    int32_t kind;
    bool operator==(const Offer&) const = default;
};
// Lets a failed comparison print the five numbers in the same order as the initialisers in the
// tests, so the two can be read side by side.
std::ostream& operator<<(std::ostream& os, const Offer& o) {
    return os << "{" << o.applies << ", " << o.text << ", " << o.textArgument << ", " << o.exec
              << ", " << o.kind << "}";
}

// Asks about the current selection. The outputs start at zero, so a result that the call leaves
// unwritten still compares equal to an empty Offer.
Offer Analyse() {
    Offer o{};
    o.applies = GraphMergeSplitCandidates(&o.text, &o.textArgument, &o.exec, &o.kind);
    return o;
}

// Selects the objects, the last given ending at the head.
void Select(std::initializer_list<GObj*> objs) {
    // The selection is emptied first, so the offer depends on just the given objects and not on
    // what an earlier step left selected.
    SelClearSelection();
    for (GObj* o : objs) SelAddObject(o);
}

// Walks the list of whichever sketch is current, not the fixture's member, so the tests that open
// a local ScopedSketch count the objects of that one.
int Listed() {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) ++n;
    return n;
}

GeomPoint At(GObj* p) {
    return PointObjPosition(p);
}

// A 40 x 20 picture, free with its top-left at (x, y), or with placement 2 pinned to the
// selected points; null when it cannot be made.
GObj* ScenePicture(int x, int y, int placement = 1) {
    // The blank 40 x 20 buffer is filled, unlocked, given its border and then loaded, in that
    // order. A failure on the way returns null, which the callers assert on.
    PictureHandle source = PixBufNewBlank(40, 20);
    if (!source) return nullptr;
    PixelLock lock;
    if (!PixelLockTake(*source, true, &lock)) return nullptr;
    // Each of the 20 rows and 40 columns gets the same value, so the picture's contents are the
    // same in each run.
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 40; ++col) PixelLockRow(&lock, row)[col] = 0xFF336699;
    PixelLockRelease(&lock);
    // The border is replicated from the pixels just written, so this has to follow the fill.
    PixBufReplicateBorder(*source);
    if (!PicLoadImageFromSource(0, Point16{int16_t(x), int16_t(y)}, source, placement))
        return nullptr;
    // The load is tested here just for success, so the new object is looked up afterwards. Keeping
    // the last picture met in list order picks the newest when a test has made several.
    GObj* last = nullptr;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->objClass == kPicClass) last = o;
    return last;
}

// The centre of a picture's corners.
GeomPoint PictureCentre(GObj* pic) {
    // The cast is valid just for an object of the picture class, so callers must pass one that
    // ScenePicture returned.
    const PicObject* data = reinterpret_cast<const PicObject*>(pic);
    GeomPoint c{0, 0};
    // Averages the four corners, a quarter of each at a time. A 40 x 20 picture at (10, 10) has
    // corner x values 10, 50, 50, 10 and y values 10, 10, 30, 30, which gives the centre (30, 20).
    for (const GeomPoint& corner : data->corners) {
        c.x += corner.x / 4;
        c.y += corner.y / 4;
    }
    return c;
}

// Drawing and the image store, set up before the sketch and shut down after it, for pictures.
struct ImageStoreScope {
    // The checks are EXPECT and not ASSERT because a fatal assertion returns from its function,
    // which a constructor does not allow.
    ImageStoreScope() {
        EXPECT_TRUE(GfxStartup());
        EXPECT_EQ(ImageStoreCreate(), 1);
    }
    ~ImageStoreScope() {
        // The store is taken down before the drawing layer, the reverse of the constructor.
        ImageStoreDestroy();
        GfxShutdown();
    }
};

class MergeFixture : public ::testing::Test {
  protected:
    // Members are constructed in declaration order and destroyed in reverse. Being first is what
    // makes the image store outlive the sketch, and with it any pictures the sketch still holds;
    // moving this line down would break that.
    ImageStoreScope images;
    ScopedSketch sketch;
    FakeClock clock;
};

// These empty classes share one set-up and exist to give each group of tests its own suite name,
// so a group can be run by a filter.
class MergeSplitCandidates : public MergeFixture {};
class MergePoints : public MergeFixture {};
class MergeOnto : public MergeFixture {};
class SplitPoints : public MergeFixture {};
class MergeAnimation : public MergeFixture {};

}  // namespace

TEST_F(MergeSplitCandidates, WhatTheSelectionOffers) {
    // The points form two unrelated halves: A and B carry the segment AB and its midpoint, C and D
    // carry CD. Selections can then mix objects that depend on one another with objects that do
    // not.
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 0);
    GObj* c = ScenePoint(0, 100);
    GObj* d = ScenePoint(100, 100);
    GObj* ab = SceneMake(kRowSegment, {a, b});
    GObj* m = SceneMake(kRowMidpoint, {ab});
    GObj* cd = SceneMake(kRowSegment, {c, d});
    ASSERT_TRUE(ab && m && cd);
    const Offer none{};
    SelClearSelection();
    EXPECT_EQ(Analyse(), none) << "nothing selected";
    Select({c, d});
    // The last field is the kind that other tests hand to the command. For a merge, 0 is point to
    // point, 1 is point onto path and 2 is picture onto point.
    EXPECT_EQ(Analyse(), (Offer{1, 76, 0, kExecMerge, 0})) << "two free points";
    Select({cd, a});
    EXPECT_EQ(Analyse(), (Offer{1, 75, 7, kExecMerge, 1})) << "a free point and a segment";
    Select({a, cd});
    EXPECT_EQ(Analyse(), (Offer{1, 75, 7, kExecMerge, 1})) << "either order";
    Select({a, m});
    // M hangs on A through AB, so joining the two would make M its own ancestor.
    EXPECT_EQ(Analyse(), none) << "the midpoint depends on A";
    Select({a, ab});
    EXPECT_EQ(Analyse(), none) << "the segment depends on A";
    Select({m});
    // For a split, kind 1 releases a point from its definition, while kind 0, further down,
    // divides a point shared by several children.
    EXPECT_EQ(Analyse(), (Offer{1, 72, 6, kExecSplit, 1})) << "a midpoint";
    Select({m, ab});
    // With the parent selected as well, the offer is the same split, but the text argument changes
    // from 6 to 7.
    EXPECT_EQ(Analyse(), (Offer{1, 72, 7, kExecSplit, 1})) << "a midpoint with its segment";
    Select({m, ab, c});
    EXPECT_EQ(Analyse(), none) << "more than the point and its parents";
    // A free point used by one construction only is not split.
    Select({c});
    EXPECT_EQ(Analyse(), none);
    // Shared by two unrelated segments, it is.
    GObj* ce = SceneMake(kRowSegment, {c, ScenePoint(-50, 100)});
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(MergeComponentCount(c), 2);
    // C is still the selection made above; building the segment is expected to leave it alone.
    EXPECT_EQ(Analyse(), (Offer{1, 74, 0, kExecSplit, 0}));
    // A constructed point without the mergeable flag splits from its definition only with Shift.
    GObj* image = SceneMake(kRowReflection, {a, cd});
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->objClass, kClassPoint);
    // Guards the premise of this case: if the reflection's table row carried the flag, the
    // Shift-only rule would not be what is tested here.
    ASSERT_FALSE(ConstraintTable[kRowReflection].flags & kConstraintMergeablePoint);
    Select({image});
    EXPECT_EQ(Analyse(), none);
    MenuSetShiftState(1);
    EXPECT_EQ(Analyse(), (Offer{1, 73, 1, kExecSplit, 1}));
    // The Shift state lives outside the fixture, so it is put back before the next test runs.
    MenuSetShiftState(0);
}

TEST_F(MergeSplitCandidates, PicturesAndPoints) {
    GObj* a = ScenePoint(100, 100);
    GObj* b = ScenePoint(200, 100);
    GObj* free = ScenePicture(10, 10);
    ASSERT_TRUE(a && b && free);
    Select({a, free});
    EXPECT_EQ(Analyse(), (Offer{1, 75, 8, kExecMerge, 2})) << "a free picture and a point";
    Select({free, a});
    EXPECT_EQ(Analyse(), (Offer{1, 75, 8, kExecMerge, 2})) << "either order";
    Select({free});
    // A free picture has no parent to split from, and a merge needs a second object.
    EXPECT_EQ(Analyse(), Offer{}) << "a free picture alone";
    // Pictures pinned to selected points: on one point (97) it splits from it; between two (98)
    // only with Shift.
    struct Case {
        // The points to pin to, the constraint that pinning to them must produce, and the offers
        // expected without and with Shift. An empty Offer in the table means nothing is offered.
        std::vector<GObj*> points;
        int kind;
        Offer plain, shifted;
    };
    const Case cases[] = {
        {{a}, 97, {1, 72, 6, kExecSplit, 1}, {1, 72, 6, kExecSplit, 1}},
        {{a, b}, 98, {}, {1, 73, 1, kExecSplit, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Placement 2 pins the picture to whatever is selected, so the selection must hold exactly
        // this case's points before the picture is made.
        SelClearSelection();
        for (GObj* p : c.points) SelAddObject(p);
        ASSERT_EQ(ScenePicture(0, 0, 2) != nullptr, true);
        // The picture just made stands at the end of the list. Its constraint is checked next,
        // which also shows that the pinning took the form the case is about.
        GObj* pinned = sketch->lastObject;
        ASSERT_EQ(pinned->constraint, c.kind);
        Select({pinned});
        EXPECT_EQ(Analyse(), c.plain);
        MenuSetShiftState(1);
        EXPECT_EQ(Analyse(), c.shifted);
        // Cleared in each round, since the next case begins with an unshifted question.
        MenuSetShiftState(0);
    }
}

// A point that hangs on a picture (here a point on the plot of the picture's greatest height) is
// not offered the merge that would pin the picture to it; another point still is.
TEST_F(MergeSplitCandidates, APictureThePointDependsOnOffersNothing) {
    plottest::PrefsScope prefs;
    GObj* picture = ScenePicture(10, 10);
    // The dependency is built in steps: picture, then its greatest height as a data function, then
    // a plot of that, then a point on the plot. Pinning the picture to that point would close the
    // chain into a circle.
    GObj* system = plottest::MakeSystem(200, 200, 20, 20);
    GObj* height = SceneMake(kRowDataFunction, {picture, system});
    // A null height or plot is passed along as null, so the one assertion on the final point
    // covers these steps too.
    GObj* plot = height ? plottest::MakePlot({height}, system, 0, 2, 21) : nullptr;
    GObj* on = plot ? SceneMake(kRowPointOnPath, {plot}) : nullptr;
    GObj* other = ScenePoint(300, 50);
    ASSERT_TRUE(on && other);
    // States the premise outright: without this ancestry the empty offers below would prove
    // nothing.
    ASSERT_TRUE(GraphIsAncestor(on, picture));
    for (auto order : {std::pair{picture, on}, std::pair{on, picture}}) {
        Select({order.first, order.second});
        EXPECT_EQ(Analyse(), Offer{});
        const SketchSnapshot before = TakeSketchSnapshot();
        // The command is called although the menu offers nothing, to show that it makes the same
        // check itself. The snapshot must be unchanged, not just the picture's constraint.
        GraphMergeCommand(2);
        EXPECT_EQ(TakeSketchSnapshot(), before);
        EXPECT_EQ(picture->constraint, 0);
    }
    // The refusal concerns the dependency and not the picture: a point unrelated to it still gets
    // the normal offer.
    Select({other, picture});
    EXPECT_EQ(Analyse(), (Offer{1, 75, 8, kExecMerge, 2}));
}

TEST_F(MergePoints, EqualSegmentsCollapseAndOneRecordUndoesIt) {
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 0);
    GObj* c = ScenePoint(50, 80);
    GObj* ac = SceneMake(kRowSegment, {a, c});
    GObj* bc = SceneMake(kRowSegment, {b, c});
    ASSERT_TRUE(ac && bc);
    // Taken before the merge, for comparison with the state after undo.
    const SketchSnapshot before = TakeSketchSnapshot();
    const int count = Listed();
    Select({b, a});  // A at the head: A merges onto B
    GraphMergeCommand(0);
    // Five objects go in: A, B, C, AC and BC. Once A is replaced by B, AC would have the same
    // parents as BC, so it collapses into it and three objects remain.
    EXPECT_EQ(Listed(), count - 2);
    EXPECT_FALSE(GObjIsListed(a));
    EXPECT_FALSE(GObjIsListed(ac));
    EXPECT_TRUE(GObjIsListed(bc));
    // The selection of two shrinks to the surviving point, since a removed object must not stay
    // selected.
    EXPECT_EQ(SelCount(), 1);
    EXPECT_EQ(sketch->selection, b);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // A keeps its old position while detached.
    EXPECT_EQ(At(a).x, 0);
    EXPECT_EQ(At(a).y, 0);
    const UndoRecordView r = ReadUndoRecord(sketch->undoTop);
    EXPECT_EQ(r.actionKind, 3);
    ASSERT_GE(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].type, 3);
    // An entry is made of triples of 32-bit words, 12 bytes each, so two of them make 24 bytes.
    // The source is at offset 0 of a triple and its replacement at offset 4, which puts the second
    // pair at offsets 12 and 16.
    ASSERT_EQ(r.entries[0].payload.size(), 24u);  // {A -> B}, {AC -> BC}
    EXPECT_EQ(LoadU32(r.entries[0].payload.data()), a->ref);
    EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 4), b->ref);
    EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 12), ac->ref);
    EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 16), bc->ref);
    EXPECT_EQ(sketch->markCounts[0], 0) << "the saved-parents mark is cleared";
    // UndoStep(1) undoes and UndoStep(0) redoes; both return 0 on success.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_TRUE(GObjIsListed(a));
    EXPECT_TRUE(GObjIsListed(ac));
    // Parent order is checked along with membership, because a segment's direction runs from its
    // first parent to its second.
    EXPECT_EQ(GObjListAt(ac->parents, 0), a);
    EXPECT_EQ(GObjListAt(ac->parents, 1), c);
    SketchSnapshot undone = TakeSketchSnapshot();
    undone.arenaWords = before.arenaWords;  // the record keeps the saved parents
    EXPECT_EQ(undone.parents, before.parents);
    EXPECT_EQ(undone.children, before.children);
    EXPECT_EQ(undone.hidden, before.hidden);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_FALSE(GObjIsListed(a));
    EXPECT_FALSE(GObjIsListed(ac));
    EXPECT_EQ(Listed(), count - 2);
    // Undoing a second time shows that the redo left the record in a state that can be reversed
    // again.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(Listed(), count);
}

TEST_F(MergePoints, ChildrenFollowTheReplacementAndHiddenValuesMerge) {
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 0);
    GObj* c = ScenePoint(50, 80);
    GObj* ac = SceneMake(kRowSegment, {a, c});
    GObj* m = SceneMake(kRowMidpoint, {ac});
    ASSERT_TRUE(ac && m);
    // The merge target is hidden while the source is shown, so the two disagree and the merge has
    // to settle on one value.
    GObjSetHidden(b, 1, 0);
    Select({b, a});
    // B is hidden: the merge still goes through with A shown at the head of the selection.
    GraphMergeCommand(0);
    EXPECT_FALSE(GObjIsListed(a));
    // No other segment joins B and C, so AC does not collapse. It stays listed and just its first
    // parent is exchanged.
    EXPECT_EQ(GObjListAt(ac->parents, 0), b);
    EXPECT_EQ(b->hidden, 0) << "a shown source shows its replacement";
    // The midpoint of (100, 0) and (50, 80) is (75, 40). After undo the first end is (0, 0) again
    // and x returns to 25.
    EXPECT_NEAR(At(m).x, 75, 1e-9);
    EXPECT_NEAR(At(m).y, 40, 1e-9);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(1), 0);
    // Undo has to restore the target's own hidden state as well as the links, since the merge
    // changed it.
    EXPECT_EQ(b->hidden, 1);
    EXPECT_EQ(GObjListAt(ac->parents, 0), a);
    EXPECT_NEAR(At(m).x, 25, 1e-9);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// A target made after the source's children: they follow it in the list, so an update from the
// target reaches them (undone and redone too) and every parent stands before its children.
TEST_F(MergePoints, ChildrenMadeBeforeTheTargetMoveBehindIt) {
    GObj* a = ScenePoint(0, 0);
    GObj* c = ScenePoint(100, 40);
    GObj* ac = SceneMake(kRowSegment, {a, c});
    GObj* m = SceneMake(kRowMidpoint, {ac});
    // Made last on purpose: B then stands behind AC and M in the list, although after the merge
    // both depend on it.
    GObj* b = ScenePoint(300, 200);
    ASSERT_TRUE(ac && m && b);
    Select({b, a});
    GraphMergeCommand(0);
    ASSERT_FALSE(GObjIsListed(a));
    EXPECT_EQ(SketchCheckInvariants(), "");
    // With B at (300, 200) and C at (100, 40) the midpoint is (200, 120). A value still at (50,
    // 20) would mean that the update had not reached M.
    EXPECT_NEAR(At(m).x, 200, 1e-9);
    EXPECT_NEAR(At(m).y, 120, 1e-9);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_NEAR(At(m).x, 50, 1e-9);
    EXPECT_NEAR(At(m).y, 20, 1e-9);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(GObjListAt(ac->parents, 0), b);
    EXPECT_NEAR(At(m).x, 200, 1e-9) << "the redone merge updates the children";
    EXPECT_NEAR(At(m).y, 120, 1e-9);
}

TEST_F(MergePoints, AllocationFailureAtEveryStepLeavesTheSketchAsBefore) {
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 0);
    GObj* c = ScenePoint(50, 80);
    ASSERT_TRUE(SceneMake(kRowSegment, {a, c}) && SceneMake(kRowSegment, {b, c}));
    // Takes the first child of A, the segment from A to C. The midpoint gives the merge a
    // grandchild to deal with when it is rolled back.
    ASSERT_TRUE(SceneMake(kRowMidpoint, {GObjListAt(a->children, 0)}));
    // Round k lets the first k allocations succeed and fails from there on, so each round gets one
    // step further into the merge. The loop ends when a round meets no failure, which means that
    // the merge completed.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        Select({b, a});
        const SketchSnapshot before = TakeSketchSnapshot();
        const int count = Listed();
        FailingAllocator fake;
        {
            // The failing allocator is in force for the command alone. The snapshot before it and
            // the checks after it run once the guard has left its scope, so they cannot trip the
            // failure themselves.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            GraphMergeCommand(0);
        }
        if (fake.failures() == 0) {
            EXPECT_FALSE(GObjIsListed(a));
            break;
        }
        EXPECT_EQ(Listed(), count);
        // Equality here is also what lets the next round reuse the same sketch: each attempt must
        // start from the same state.
        EXPECT_EQ(TakeSketchSnapshot(), before);
        EXPECT_EQ(SketchCheckInvariants(), "");
        EXPECT_EQ(SelCount(), 2);
        // Both points stay selected after a failure, so the same command could be tried again at
        // once.
        EXPECT_TRUE(GObjIsSelected(a) && GObjIsSelected(b));
        EXPECT_EQ(sketch->markCounts[0], 0);
        // Bounds the loop, so a merge that kept failing would end the test instead of running for
        // ever.
        ASSERT_LT(k, 200);
    }
}

// A triple whose followed replacement leads back to its source would make the cascade walk run
// for ever; it is refused, which fails the merge (reverted as every failed merge is, see the
// allocation test above). Replacements that are sources are followed to their end.
TEST_F(MergePoints, ACascadeCycleIsRefusedAndSourcesAreFollowed) {
    GObj* c = ScenePoint(0, 0);
    GObj* h = ScenePoint(10, 0);
    GObj* k = ScenePoint(20, 0);
    GObj* x = ScenePoint(30, 0);
    ASSERT_TRUE(c && h && k && x);
    // The pairs already in the list, the pair to be added, the expected return value and where the
    // replacement must settle. A result of 0 is a refusal, 1 gives a settled replacement and 2
    // says that the source is already in the list.
    struct Case {
        const char* what;
        std::vector<std::pair<GObj*, GObj*>> list;
        GObj* source;
        GObj* replacement;
        int result;
        GObj* settled;
    };
    // In the second case the list holds c to h and h to k. Adding k to c would lead from c through
    // h back to k, the new source. With x as source, the same list settles on k after two steps.
    const Case cases[] = {
        {"h back to c", {{c, h}}, h, c, 0, nullptr},
        {"k back to c through h", {{c, h}, {h, k}}, k, c, 0, nullptr},
        {"onto itself", {}, c, c, 0, nullptr},
        {"a list that holds a cycle already", {{c, h}, {h, c}}, x, c, 0, nullptr},
        {"followed one step", {{c, h}}, x, c, 1, h},
        {"followed two steps", {{c, h}, {h, k}}, x, c, 1, k},
        {"followed to a removal", {{c, nullptr}}, x, c, 1, nullptr},
        {"a plain pair", {{c, h}}, x, k, 1, k},
        {"a source once only", {{c, h}}, c, k, 2, nullptr},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // The list is packed as the code under test reads it: 12 bytes to a triple, with source,
        // replacement and a third word left at zero.
        std::vector<uint8_t> triples(12 * t.list.size());
        for (size_t i = 0; i < t.list.size(); ++i) {
            StoreU32(triples.data() + 12 * i, t.list[i].first->ref);
            // A null replacement is stored as reference 0, which marks an object to be removed
            // without a substitute. A source sent to such an object settles on null too, as one
            // case checks.
            StoreU32(triples.data() + 12 * i + 4, t.list[i].second ? t.list[i].second->ref : 0);
            StoreU32(triples.data() + 12 * i + 8, 0);
        }
        // Starts at x, which no case expects as its answer, so the comparison below fails if the
        // call leaves the output untouched. That matters most for the cases that expect null.
        GObj* settled = x;
        EXPECT_EQ(MergeTripleReplacement(triples.data(), uint32_t(triples.size()), t.source,
                                         t.replacement, &settled),
                  t.result);
        EXPECT_EQ(settled, t.settled);
    }
}

TEST_F(MergeOnto, AFreePointBecomesAPointOnThePath) {
    struct Case {
        // The row and two points define the path, and the last member is where the free point
        // stands before it is merged.
        const char* what;
        int row;
        std::vector<GeomPoint> points;
        GeomPoint free;
    };
    const Case cases[] = {
        {"segment", kRowSegment, {{0, 0}, {100, 0}}, {40, 30}},
        {"circle", kRowCircle, {{0, 0}, {50, 0}}, {0, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a sketch of its own, so its undo record and object list are not mixed
        // with those of the case before.
        ScopedSketch local;
        GObj* p0 = ScenePoint(c.points[0].x, c.points[0].y);
        GObj* p1 = ScenePoint(c.points[1].x, c.points[1].y);
        GObj* path = SceneMake(c.row, {p0, p1});
        GObj* t = ScenePoint(c.free.x, c.free.y);
        ASSERT_TRUE(path && t);
        Select({path, t});
        GraphMergeCommand(1);
        EXPECT_EQ(t->constraint, kRowPointOnPath);
        // The genus changes with the constraint: 10 for a point on a path, and 4 again once undo
        // has made it free.
        EXPECT_EQ(t->genus, 10);
        EXPECT_EQ(GObjListAt(t->parents, 0), path);
        EXPECT_EQ(SketchCheckInvariants(), "");
        const GeomPoint on = At(t);
        if (c.row == kRowSegment) {
            // The free point (40, 30) drops perpendicularly onto the segment along the x axis and
            // lands on (40, 0).
            EXPECT_NEAR(on.x, 40, 1e-9);
            EXPECT_NEAR(on.y, 0, 1e-9);
        } else {
            // The circle has radius 50 about the origin and the free point lies at (0, 80), so the
            // result is on the y axis at distance 50. Taking the absolute value leaves the side
            // open.
            EXPECT_NEAR(on.x, 0, 1e-9);
            EXPECT_NEAR(std::fabs(on.y), 50, 1e-9);
        }
        const UndoRecordView r = ReadUndoRecord(CurrentSketch->undoTop);
        EXPECT_EQ(r.actionKind, 4);
        ASSERT_GE(r.entries.size(), 1u);
        ASSERT_EQ(r.entries[0].type, 4);
        // Two 32-bit references and two doubles make 24 bytes: the point, its path, and the free
        // position that undo will need, at offsets 8 and 16.
        ASSERT_EQ(r.entries[0].payload.size(), 24u);
        EXPECT_EQ(LoadU32(r.entries[0].payload.data()), t->ref);
        EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 4), path->ref);
        EXPECT_EQ(LoadF64(r.entries[0].payload.data() + 8), c.free.x);
        EXPECT_EQ(LoadF64(r.entries[0].payload.data() + 16), c.free.y);
        // It follows the path when the path moves.
        PointObjSetValue(p0, c.points[0].x + 10, c.points[0].y + 20, 1, nullptr, 0);
        // Setting a point's value does not by itself move what hangs on it; the update carries the
        // change to the path and on to T. Both defining points shift by (10, 20), so the path
        // keeps its size and T must shift by the same amount.
        GObjUpdateFrom(p0);
        PointObjSetValue(p1, c.points[1].x + 10, c.points[1].y + 20, 1, nullptr, 0);
        GObjUpdateFrom(p1);
        EXPECT_NEAR(At(t).x, on.x + 10, 1e-9);
        EXPECT_NEAR(At(t).y, on.y + 20, 1e-9);
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(t->constraint, kRowFree);
        EXPECT_EQ(t->genus, 4);
        EXPECT_EQ(t->parents, 0u);
        // The comparison is exact because the position comes from the record and is not computed.
        // The path has moved in the meantime, which must not influence where the freed point goes.
        EXPECT_EQ(At(t).x, c.free.x);
        EXPECT_EQ(At(t).y, c.free.y);
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(t->constraint, kRowPointOnPath);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

TEST_F(SplitPoints, ASharedPointSplitsOnTheFifteenPixelCircle) {
    struct Case {
        int others;
        std::vector<double> degrees;
    };
    // The first point stands at 15 degrees and the rest follow at equal distances round the
    // circle: 180 degrees apart for two, 120 for three.
    const Case cases[] = {{2, {15, 195}}, {3, {15, 135, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.others);
        ScopedSketch local;
        GObj* p = ScenePoint(200, 100);
        std::vector<GObj*> segments;
        for (int i = 0; i < c.others; ++i)
            segments.push_back(SceneMake(kRowSegment, {p, ScenePoint(300 + 10 * i, 50 * i)}));
        const int count = Listed();
        Select({p});
        GraphSplitCommand(0);
        // The original point is kept for the first segment, so n segments need n - 1 new points.
        EXPECT_EQ(Listed(), count + c.others - 1);
        EXPECT_EQ(SketchCheckInvariants(), "");
        // Each segment now starts at its own point; together they stand on the circle.
        std::vector<GObj*> ends;
        for (GObj* s : segments) ends.push_back(GObjListAt(s->parents, 0));
        EXPECT_EQ(ends[0], p);
        for (size_t i = 0; i < ends.size(); ++i) {
            const GeomPoint at = At(ends[i]);
            const double a = c.degrees[i] * M_PI / 180;
            EXPECT_NEAR(at.x, 200 + 15 * std::cos(a), 1e-9) << i;
            // The sine is subtracted because y grows downwards on the screen while the angles run
            // counterclockwise.
            EXPECT_NEAR(at.y, 100 - 15 * std::sin(a), 1e-9) << i;
            // Compares each end with those before it: no two segments may still share a point.
            for (size_t j = 0; j < i; ++j) EXPECT_NE(ends[i], ends[j]);
        }
        if (c.others == 2) {
            // Two points at 15 and 195 degrees face each other across the circle, so their
            // distance is its diameter, 2 x 15 = 30.
            EXPECT_NEAR(std::hypot(At(ends[0]).x - At(ends[1]).x, At(ends[0]).y - At(ends[1]).y),
                        30, 1e-9);
        }
        EXPECT_EQ(ReadUndoRecord(CurrentSketch->undoTop).actionKind, 5);
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(Listed(), count);
        for (GObj* s : segments) EXPECT_EQ(GObjListAt(s->parents, 0), p);
        // The split moved P itself out to the circle, so undo has to bring it back to the centre
        // as well as rejoin the segments.
        EXPECT_EQ(At(p).x, 200);
        EXPECT_EQ(At(p).y, 100);
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(Listed(), count + c.others - 1);
        // Redo must list the very point that the first split made, not a new one in the same
        // place, so the pointer is compared.
        EXPECT_EQ(GObjListAt(segments[1]->parents, 0), ends[1]);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// A construction that takes A as two of its parents (here the bisector of the angle A A P; a
// rotation about A by the marked angle B A C is another) is listed twice among A's children. It
// is one object: with a segment from A, A offers a split into two points, and the split keeps
// both of its A parents on one point. Fresh blocks are filled, so a count that reads slots it
// never set shows.
TEST_F(SplitPoints, AChildThatTakesThePointTwiceIsOneComponent) {
    FailingAllocator fake;
    // Installed before the first object is made, so the blocks of the whole scene come from the
    // filling allocator.
    RawAllocatorGuard guard(fake.Record());
    GObj* a = ScenePoint(200, 100);
    GObj* image = SceneMake(kRowBisector, {a, a, ScenePoint(260, 140)});
    ASSERT_NE(image, nullptr);
    GObj* segment = SceneMake(kRowSegment, {a, ScenePoint(300, 50)});
    ASSERT_NE(segment, nullptr);
    // The bisector counts twice and the segment once. The component count below is 2, which shows
    // that the repeated entry was not taken for a separate child.
    ASSERT_EQ(ArenaCountOf(a->children), 3);
    EXPECT_EQ(MergeComponentCount(a), 2);
    Select({a});
    EXPECT_EQ(Analyse(), (Offer{1, 74, 0, kExecSplit, 0}));
    GraphSplitCommand(0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    GObj* imageParents[2] = {GObjListAt(image->parents, 0), GObjListAt(image->parents, 1)};
    // The two parents are compared with each other and not with A, so the test does not fix which
    // side of the split keeps the original point.
    EXPECT_EQ(imageParents[0], imageParents[1]);
    EXPECT_NE(GObjListAt(segment->parents, 0), imageParents[0]);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(GObjListAt(image->parents, 0), a);
    EXPECT_EQ(GObjListAt(image->parents, 1), a);
    EXPECT_EQ(GObjListAt(segment->parents, 0), a);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(SplitPoints, OneComponentShowsTheAlertAndNothingElse) {
    ServiceLog().Clear();
    // With recording services installed the alert goes into a log instead of opening a dialog, and
    // the test can count it.
    const ShellServices shell = RecordingShellServices();
    const ShellServices* previous = ShellServicesInstall(&shell);
    GObj* p = ScenePoint(0, 0);
    // One child makes one component, so there is nothing to divide the point between.
    ASSERT_NE(SceneMake(kRowSegment, {p, ScenePoint(10, 0)}), nullptr);
    const SketchSnapshot before = TakeSketchSnapshot();
    Select({p});
    GraphSplitCommand(0);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    // A refused split must leave no undo record; an empty one would give the user an undo step
    // that changes nothing.
    EXPECT_EQ(sketch->undoTop, nullptr);
    EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 1u);
    // The table in use here is a local variable, so the previous one is put back before it goes
    // out of scope.
    ShellServicesInstall(previous);
}

TEST_F(SplitPoints, AMidpointSplitFromItsDefinitionIsFreeTenPixelsOff) {
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 50);
    GObj* ab = SceneMake(kRowSegment, {a, b});
    GObj* m = SceneMake(kRowMidpoint, {ab});
    ASSERT_TRUE(ab && m);
    // Set to a level other than the automatic one, so the reset to automatic that the split makes
    // can be seen.
    m->label.level = kLabelDescribed;
    Select({m});
    GraphSplitCommand(1);
    EXPECT_EQ(m->constraint, kRowFree);
    EXPECT_EQ(m->genus, 4);
    EXPECT_EQ(m->parents, 0u);
    // The midpoint of (0, 0) and (100, 50) is (50, 25). The split shifts it by 10 in both
    // directions, to (60, 35), so the freed point no longer sits on its old place.
    EXPECT_EQ(At(m).x, 60);
    EXPECT_EQ(At(m).y, 35);
    EXPECT_EQ(m->label.level, kLabelAutomatic);
    // The link is cut at both ends: M has no parents, and AB no longer lists M as a child.
    EXPECT_EQ(ArenaCountOf(ab->children), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(ReadUndoRecord(sketch->undoTop).actionKind, 6);
    // Moving the free point, then undoing: it is the midpoint again.
    PointObjSetValue(m, 0, 0, 1, nullptr, 0);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(m->constraint, kRowMidpoint);
    EXPECT_EQ(GObjListAt(m->parents, 0), ab);
    EXPECT_NEAR(At(m).x, 50, 1e-9);
    EXPECT_NEAR(At(m).y, 25, 1e-9);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(m->constraint, kRowFree);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

namespace {

// The redraws of the animation: the point's position at each, and a delay each one costs.
FakeClock* animClock = nullptr;
GObj* animPoint = nullptr;
std::vector<GeomPoint> redraws;
std::vector<int64_t> redrawTimes;
int64_t redrawCostMs = 0;

// Stands in for the view update that follows each animation step. The service is a plain function
// pointer, so it reaches the point, the clock and the lists through the variables above. The clock
// moves after the time is noted, which makes the recorded time the start of the redraw.
void RecordRedraw(CDVNAppDoc*, int) {
    redraws.push_back(PointObjPosition(animPoint));
    // The fake counter runs at a million counts to the millisecond, and the times are kept in
    // milliseconds.
    redrawTimes.push_back(animClock->counter / 1000000);
    animClock->AdvanceMs(redrawCostMs);
}

// Prepares the shared variables and then installs a service table whose view update is
// RecordRedraw. Earlier recordings and logged calls are cleared first, so a test sees just its
// own. A redraw cost of 0 leaves the waits between steps as the one thing that moves the clock.
struct AnimationShell {
    explicit AnimationShell(FakeClock* clock, GObj* point, int64_t cost) {
        services = RecordingShellServices();
        services.AppDocUpdateViews = RecordRedraw;
        animClock = clock;
        animPoint = point;
        redrawCostMs = cost;
        redraws.clear();
        redrawTimes.clear();
        ServiceLog().Clear();
        previous = ShellServicesInstall(&services);
    }
    // Restores the previous table when the test ends, because RecordRedraw would otherwise go on
    // using a point and a clock that are gone.
    ~AnimationShell() { ShellServicesInstall(previous); }
    ShellServices services;
    const ShellServices* previous;
};

}  // namespace

TEST_F(MergeAnimation, StepsAreTwentyMillisecondsApartAndEndAtTheTarget) {
    GObj* p = ScenePoint(0, 0);
    AnimationShell shell(&clock, p, 0);
    MergeAnimateTo(p, 250, -50);
    // The path is cut into 25 steps, so a move by (250, -50) advances by (10, -2) each time.
    ASSERT_EQ(redraws.size(), 25u);
    for (size_t i = 0; i < redraws.size(); ++i) {
        EXPECT_NEAR(redraws[i].x, 10.0 * double(i + 1), 1e-9) << i;
        EXPECT_NEAR(redraws[i].y, -2.0 * double(i + 1), 1e-9) << i;
        if (i) {
            EXPECT_EQ(redrawTimes[i] - redrawTimes[i - 1], 20) << i;
        }
    }
    // Compared exactly, unlike the steps before: the point must end on the target itself, without
    // a rounding error.
    EXPECT_EQ(redraws.back().x, 250);
    EXPECT_EQ(redraws.back().y, -50);
}

TEST_F(MergeAnimation, SlowStepsAreSkippedButNeverTheLast) {
    GObj* p = ScenePoint(0, 0);
    // Each redraw costs 50 ms: two and a half slots.
    AnimationShell shell(&clock, p, 50);
    MergeAnimateTo(p, 100, 0);
    // Fewer than 25 redraws shows that steps were dropped to keep to the schedule, and at least
    // two shows that the move did not simply jump.
    ASSERT_LT(redraws.size(), 25u);
    ASSERT_GE(redraws.size(), 2u);
    EXPECT_EQ(redraws.back().x, 100) << "the last step lands on the target";
    // Positions are multiples of the step and grow; step 24 is the furthest a skip reaches.
    for (size_t i = 0; i + 1 < redraws.size(); ++i) {
        // One step is 100 / 25 = 4 units, so dividing by 4 gives the step number. It must be
        // whole, since skipping passes over steps but does not change where they lie.
        const double step = redraws[i].x / 4;
        EXPECT_NEAR(step, std::round(step), 1e-9) << i;
        EXPECT_LE(step, 24) << i;
        if (i) {
            EXPECT_GT(redraws[i].x, redraws[i - 1].x) << i;
        }
    }
}

TEST_F(MergeAnimation, AKeyOrClickJumpsToTheEnd) {
    GObj* p = ScenePoint(0, 0);
    AnimationShell shell(&clock, p, 0);
    // Makes the poll report an interruption with its first answer.
    ServiceLog().Script("UiPollInterrupt", int64_t{1});
    MergeAnimateTo(p, 100, 40);
    // The first step is drawn at 100 / 25 = 4, then the interruption is noticed and the next
    // redraw is already at the target. The steps between are left out, but the end position is
    // still shown.
    ASSERT_EQ(redraws.size(), 2u);
    EXPECT_NEAR(redraws[0].x, 4, 1e-9);
    EXPECT_EQ(redraws[1].x, 100);
    EXPECT_EQ(redraws[1].y, 40);
    const std::vector<FakeCall> polls = ServiceLog().Calls("UiPollInterrupt");
    ASSERT_FALSE(polls.empty());
    // The poll must ask about both keys and clicks, so the combined flags are checked in its first
    // argument.
    EXPECT_EQ(polls[0].args[0], FakeArg{int64_t{kInterruptKey | kInterruptClick}});
}

TEST_F(MergePoints, FlipsSwapLineCircleIntersectionsAndMirrorPathParameters) {
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 0);
    GObj* o = ScenePoint(50, 0);
    GObj* q = ScenePoint(80, 0);
    GObj* line = SceneMake(kRowLine, {a, b});
    GObj* circle = SceneMake(kRowCircle, {o, q});
    // The line is the x axis and the circle has radius 30 about (50, 0), so they meet at x = 20
    // and x = 80. The two add up to 100, which is why the other intersection is expected at 100 -
    // before.x.
    GObj* first = SceneMake(kRowStraightCircleMeet, {line, circle});
    GObj* seg = SceneMake(kRowSegment, {a, b});
    ASSERT_TRUE(line && circle && first && seg);
    const GeomPoint before = At(first);
    GObj* on = SceneMake(kRowPointOnPath, {seg});
    ASSERT_NE(on, nullptr);
    // Replaces the parameter that the construction chose with a known 0.25. The arena holds 32-bit
    // words, so the double goes in as two of them, in memory order.
    ArenaFree(&on->values);
    on->values = 0;
    uint32_t words[2];
    const double t = 0.25;
    std::memcpy(words, &t, sizeof t);
    ArenaAppend(&on->values, words[0]);
    ArenaAppend(&on->values, words[1]);
    // The new parameter takes effect when the point is recomputed: a quarter of the way from A to
    // B is x = 25.
    GObjUpdateFrom(on);
    EXPECT_NEAR(At(on).x, 25, 1e-9);
    // The objects to flip are passed as packed 32-bit references with their size in bytes, so two
    // of them are 8.
    uint8_t objects[8];
    StoreU32(objects, first->ref);
    StoreU32(objects + 4, on->ref);
    FlipApply(8, objects);
    // The two intersections are neighbouring rows of the constraint table, and a flip moves the
    // object from one to the other.
    EXPECT_EQ(first->constraint, kRowStraightCircleMeet + 1);
    EXPECT_NEAR(At(first).x, 100 - before.x, 1e-9) << "the other intersection";
    // On a segment a flip turns the parameter t into 1 - t, here 0.25 into 0.75.
    EXPECT_NEAR(At(on).x, 75, 1e-9);
    // A flip is its own inverse.
    FlipApply(8, objects);
    EXPECT_EQ(first->constraint, kRowStraightCircleMeet);
    EXPECT_NEAR(At(first).x, before.x, 1e-9);
    EXPECT_NEAR(At(on).x, 25, 1e-9);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(MergeOnto, AFreePictureIsCentredOnAPointAndSplitsFromItAgain) {
    GObj* p = ScenePoint(200, 100);
    GObj* pic = ScenePicture(10, 10);
    ASSERT_TRUE(p && pic);
    ASSERT_EQ(pic->constraint, kRowFree);
    // The top-left corner is kept because the record stores that, and not the centre, as the place
    // undo returns the picture to.
    const GeomPoint from{double(pic->bounds.left), double(pic->bounds.top)};
    const GeomPoint centre = PictureCentre(pic);
    EXPECT_NEAR(centre.x, 30, 1e-9);
    EXPECT_NEAR(centre.y, 20, 1e-9);
    for (bool pictureFirst : {false, true}) {
        // The last round leaves the point at the head of the selection, and the merge below runs
        // from there. It is still the picture that gets attached.
        pictureFirst ? Select({pic, p}) : Select({p, pic});
        EXPECT_EQ(Analyse(), (Offer{1, 75, 8, kExecMerge, 2})) << pictureFirst;
    }
    GraphMergeCommand(2);
    EXPECT_EQ(pic->constraint, 97);
    ASSERT_EQ(ArenaCountOf(pic->parents), 1);
    EXPECT_EQ(GObjListAt(pic->parents, 0), p);
    // Six 32-bit words hold the three doubles that are read out next.
    ASSERT_EQ(ArenaCountOf(pic->values), 6);
    double values[3];
    std::memcpy(values, ArenaItems(pic->values), sizeof values);
    EXPECT_NEAR(values[0], 1, 1e-9) << "the scale is kept";
    EXPECT_NEAR(values[1], 1, 1e-9);
    EXPECT_NEAR(values[2], 0, 1e-9);
    EXPECT_NEAR(PictureCentre(pic).x, 200, 1e-9);
    EXPECT_NEAR(PictureCentre(pic).y, 100, 1e-9);
    EXPECT_EQ(reinterpret_cast<const PicObject*>(pic)->motionFlag, 1);
    EXPECT_EQ(SketchCheckInvariants(), "");
    const UndoRecordView r = ReadUndoRecord(sketch->undoTop);
    EXPECT_EQ(r.actionKind, 4);
    ASSERT_GE(r.entries.size(), 2u);
    ASSERT_EQ(r.entries[0].type, 4);
    ASSERT_EQ(r.entries[0].payload.size(), 24u);
    EXPECT_EQ(LoadU32(r.entries[0].payload.data()), pic->ref);
    EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 4), p->ref);
    // The payload has the layout of a point's merge onto a path, with the picture's old top-left
    // corner in place of the free position.
    EXPECT_EQ(LoadF64(r.entries[0].payload.data() + 8), from.x);
    EXPECT_EQ(LoadF64(r.entries[0].payload.data() + 16), from.y);
    // It follows the point.
    PointObjSetValue(p, 250, 150, 1, nullptr, 0);
    GObjUpdateFrom(p);
    EXPECT_NEAR(PictureCentre(pic).x, 250, 1e-9);
    EXPECT_NEAR(PictureCentre(pic).y, 150, 1e-9);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(pic->constraint, kRowFree);
    EXPECT_EQ(pic->parents, 0u);
    // The picture returns to its saved corner, although the point has been moved since the merge.
    EXPECT_EQ(pic->bounds.left, from.x);
    EXPECT_EQ(pic->bounds.top, from.y);
    EXPECT_NEAR(PictureCentre(pic).x, 30, 1e-9);
    EXPECT_EQ(reinterpret_cast<const PicObject*>(pic)->motionFlag, 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(pic->constraint, 97);
    // Redo centres the picture on where the point is now, x = 250, and not on where it stood at
    // the first merge.
    EXPECT_NEAR(PictureCentre(pic).x, 250, 1e-9);
    EXPECT_EQ(SketchCheckInvariants(), "");

    // Centred on its point, it splits from it: free, 10 pixels right of and below.
    Select({pic});
    EXPECT_EQ(Analyse(), (Offer{1, 72, 6, kExecSplit, 1}));
    // Read before the split, because the shift of 10 is measured from where the pinned picture
    // stood.
    const Rect16 anchored = pic->bounds;
    GraphSplitCommand(1);
    EXPECT_EQ(pic->constraint, kRowFree);
    EXPECT_EQ(pic->parents, 0u);
    EXPECT_EQ(pic->bounds.left, anchored.left + 10);
    EXPECT_EQ(pic->bounds.top, anchored.top + 10);
    EXPECT_EQ(ArenaCountOf(p->children), 0);
    EXPECT_EQ(ReadUndoRecord(sketch->undoTop).actionKind, 6);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(pic->constraint, 97);
    EXPECT_EQ(GObjListAt(pic->parents, 0), p);
    EXPECT_NEAR(PictureCentre(pic).x, 250, 1e-9);
    EXPECT_NEAR(PictureCentre(pic).y, 150, 1e-9);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(MergeOnto, APictureAndASegmentOfferAndMergeNothing) {
    GObj* pic = ScenePicture(10, 10);
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(50, 0);
    GObj* ab = SceneMake(kRowSegment, {a, b});
    ASSERT_TRUE(pic && ab);
    // A picture can be pinned to points, and a segment is not one, so this pair has no merge
    // although each of the two could take part in another.
    Select({ab, pic});
    EXPECT_EQ(Analyse(), Offer{}) << "a picture and a segment";
    const SketchSnapshot before = TakeSketchSnapshot();
    // As with a picture that the point depends on, the command must refuse by itself when called
    // without an offer.
    GraphMergeCommand(2);
    EXPECT_EQ(TakeSketchSnapshot(), before);
}

TEST_F(SplitPoints, LociWithTheSplitPointAsAParentOtherThanTheDriverGoWithIt) {
    // A locus of the midpoint M of AD while D runs on a circle, and a point on that locus.
    struct Case {
        const char* what;
        bool splitTraced;  // split M (the traced point); else D (the driver)
        bool lociDeleted;
    };
    const Case cases[] = {{"traced point", true, true}, {"driver", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch local;
        GObj* a = ScenePoint(0, 0);
        GObj* o = ScenePoint(200, 0);
        GObj* circle = SceneMake(kRowCircle, {o, ScenePoint(250, 0)});
        GObj* d = SceneMake(kRowPointOnPath, {circle});
        GObj* ad = SceneMake(kRowSegment, {a, d});
        GObj* m = SceneMake(kRowMidpoint, {ad});
        // The parents of a locus are the traced point, the path and the driver, in that order. The
        // checks after undo read M at index 0 and D at index 2.
        GObj* locus = SceneMake(kRowLocus, {m, circle, d});
        ASSERT_TRUE(d && ad && m && locus);
        // A child of the locus, present to show that whatever hangs on a removed locus is removed
        // with it.
        GObj* on = SceneMake(kRowPointOnPath, {locus});
        ASSERT_NE(on, nullptr);
        const int count = Listed();
        GObj* split = c.splitTraced ? m : d;
        Select({split});
        EXPECT_EQ(Analyse(), (Offer{1, 72, 6, kExecSplit, 1}));
        GraphSplitCommand(1);
        EXPECT_EQ(split->constraint, kRowFree);
        EXPECT_EQ(SketchCheckInvariants(), "");
        EXPECT_EQ(GObjIsListed(locus), !c.lociDeleted);
        EXPECT_EQ(GObjIsListed(on), !c.lociDeleted);
        // The two that disappear are the locus and the point on it. Splitting the driver keeps
        // both.
        EXPECT_EQ(Listed(), c.lociDeleted ? count - 2 : count);
        const UndoRecordView r = ReadUndoRecord(CurrentSketch->undoTop);
        EXPECT_EQ(r.actionKind, 6);
        if (c.lociDeleted) {
            // The deletion is recorded before the split itself. Its 8 bytes are two references,
            // and the split has an entry of its own.
            ASSERT_EQ(r.entries.size(), 2u);
            EXPECT_EQ(r.entries[0].type, kUndoDeleted);
            ASSERT_EQ(r.entries[0].payload.size(), 8u);
            EXPECT_EQ(LoadU32(r.entries[0].payload.data()), on->ref) << "descendants first";
            EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 4), locus->ref);
            EXPECT_EQ(r.entries[1].type, 6);
        } else {
            ASSERT_EQ(r.entries.size(), 1u);
            EXPECT_EQ(r.entries[0].type, 6);
        }
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(SketchCheckInvariants(), "");
        EXPECT_EQ(Listed(), count);
        EXPECT_TRUE(GObjIsListed(locus) && GObjIsListed(on));
        // All the links are checked after undo: the locus to its traced point and driver, and the
        // point on it to the locus.
        EXPECT_EQ(GObjListAt(locus->parents, 0), m);
        EXPECT_EQ(GObjListAt(locus->parents, 2), d);
        EXPECT_EQ(GObjListAt(on->parents, 0), locus);
        EXPECT_EQ(split->constraint, c.splitTraced ? kRowMidpoint : kRowPointOnPath);
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(SketchCheckInvariants(), "");
        EXPECT_EQ(GObjIsListed(locus), !c.lociDeleted);
        EXPECT_EQ(Listed(), c.lociDeleted ? count - 2 : count);
    }
}

TEST_F(MergePoints, ALocusWhoseDriverWouldDependOnItsTracedPointIsRemoved) {
    // The locus of X while D runs on PQ; P merged onto X makes D depend on X.
    GObj* p = ScenePoint(0, 0);
    GObj* q = ScenePoint(100, 0);
    GObj* x = ScenePoint(50, 60);
    GObj* pq = SceneMake(kRowSegment, {p, q});
    GObj* d = SceneMake(kRowPointOnPath, {pq});
    GObj* locus = SceneMake(kRowLocus, {x, pq, d});
    ASSERT_TRUE(pq && d && locus);
    // The merge takes away P and the locus, so two objects fewer are expected afterwards.
    const int count = Listed();
    Select({x, p});
    EXPECT_EQ(Analyse(), (Offer{1, 76, 0, kExecMerge, 0}));
    GraphMergeCommand(0);
    // PQ now starts at X and D lies on it, so D depends on X. The locus would trace X as D moves
    // while D itself follows X, and therefore it cannot stay.
    EXPECT_FALSE(GObjIsListed(p));
    EXPECT_FALSE(GObjIsListed(locus));
    EXPECT_EQ(GObjListAt(pq->parents, 0), x);
    EXPECT_EQ(Listed(), count - 2);
    EXPECT_EQ(SketchCheckInvariants(), "");
    const UndoRecordView r = ReadUndoRecord(sketch->undoTop);
    ASSERT_GE(r.entries.size(), 1u);
    ASSERT_EQ(r.entries[0].type, 3);
    ASSERT_EQ(r.entries[0].payload.size(), 24u);  // {P -> X}, {locus -> none}
    EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 12), locus->ref);
    // A replacement of 0 marks a removal: unlike a collapsed duplicate, the locus has no object to
    // take its place.
    EXPECT_EQ(LoadU32(r.entries[0].payload.data() + 16), 0u);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(Listed(), count);
    EXPECT_TRUE(GObjIsListed(locus));
    EXPECT_EQ(GObjListAt(locus->parents, 2), d);
    EXPECT_EQ(GObjListAt(pq->parents, 0), p);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_FALSE(GObjIsListed(locus));
}

TEST_F(MergePoints, AReversedSegmentMatchFlipsTheObjectsThatReadItsDirection) {
    // AC and CB: with A merged onto B (at the same place), AC matches CB from the other end.
    GObj* a = ScenePoint(0, 0);
    // B lies exactly on A, so the merge changes no position. Any movement seen afterwards must
    // come from the reversed direction.
    GObj* b = ScenePoint(0, 0);
    GObj* c = ScenePoint(100, 0);
    GObj* cb = SceneMake(kRowSegment, {c, b});
    // Once A is B, this segment runs from B to C while the other runs from C to B: the same line
    // with its ends exchanged.
    GObj* ac = SceneMake(kRowSegment, {a, c});
    GObj* circle = SceneMake(kRowCircle, {ScenePoint(50, 0), ScenePoint(80, 0)});
    GObj* meet = SceneMake(kRowStraightCircleMeet, {ac, circle});
    GObj* on = SceneMake(kRowPointOnPath, {ac});
    ASSERT_TRUE(cb && ac && circle && meet && on);
    ArenaFree(&on->values);
    const double t = 0.25;
    uint32_t words[2];
    std::memcpy(words, &t, sizeof t);
    ArenaAppend(&on->values, words[0]);
    ArenaAppend(&on->values, words[1]);
    GObjUpdateFrom(on);
    ASSERT_TRUE(meet->defined);
    // Positions are taken before the merge, as the places where both dependants must still be
    // afterwards.
    const GeomPoint meetAt = At(meet), onAt = At(on);
    EXPECT_NEAR(onAt.x, 25, 1e-9);
    Select({b, a});
    GraphMergeCommand(0);
    EXPECT_FALSE(GObjIsListed(a));
    EXPECT_FALSE(GObjIsListed(ac));
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Both now hang on CB and stand where they stood.
    EXPECT_EQ(GObjListAt(meet->parents, 0), cb);
    EXPECT_EQ(GObjListAt(on->parents, 0), cb);
    // Directions are reversed on CB, so what was the first intersection is now the second.
    // Changing the row is what keeps the point where it was.
    EXPECT_EQ(meet->constraint, kRowStraightCircleMeet + 1);
    EXPECT_NEAR(At(meet).x, meetAt.x, 1e-9);
    EXPECT_NEAR(At(meet).y, meetAt.y, 1e-9);
    // Measured from A, 0.25 gives x = 25. Measured from C at x = 100 the same place is 0.75, so
    // the parameter has to be mirrored for the point to stay.
    EXPECT_NEAR(At(on).x, onAt.x, 1e-9);
    EXPECT_NEAR(At(on).y, onAt.y, 1e-9);
    const UndoRecordView r = ReadUndoRecord(sketch->undoTop);
    ASSERT_FALSE(r.entries.empty());
    // The flips form the last entry of the record, with one 32-bit reference for each of the two
    // objects.
    EXPECT_EQ(r.entries.back().type, 29);
    ASSERT_EQ(r.entries.back().payload.size(), 8u);
    std::vector<uint32_t> flipped = {LoadU32(r.entries.back().payload.data()),
                                     LoadU32(r.entries.back().payload.data() + 4)};
    // Both lists are sorted before comparing, so the test does not depend on the order in which
    // the objects were flipped.
    std::sort(flipped.begin(), flipped.end());
    std::vector<uint32_t> expected = {meet->ref, on->ref};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(flipped, expected);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(GObjListAt(meet->parents, 0), ac);
    // Undo has to reverse the flips along with the links; the old row with the new parent, or the
    // reverse, would give the wrong intersection.
    EXPECT_EQ(meet->constraint, kRowStraightCircleMeet);
    EXPECT_NEAR(At(meet).x, meetAt.x, 1e-9);
    EXPECT_NEAR(At(on).x, 25, 1e-9);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Redo must apply the flips again, and not just the replacement of AC by CB.
    EXPECT_EQ(meet->constraint, kRowStraightCircleMeet + 1);
    EXPECT_NEAR(At(on).x, onAt.x, 1e-9);
}
