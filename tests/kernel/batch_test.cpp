// Creation batches: appending, rolling back, removing repeats and committing as one undo record.
#include "kernel/batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "tests/kernel/undo_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"

namespace {

using namespace gobjtest;
using namespace undotest;
using Objs = std::vector<GObj*>;

// One entry of a batch. The batch list stores it as two items, the object and then its status, so
// pair k starts at item 2 * k.
struct Pair {
    GObj* obj;
    uint16_t status;
    bool operator==(const Pair&) const = default;
};

std::vector<Pair> Pairs(ArenaList batch) {
    std::vector<Pair> out;
    uint16_t status = 0;
    for (int i = 0; GObj* obj = BatchItemAt(i, &batch, &status); ++i) out.push_back({obj, status});
    return out;
}

TEST(CreationBatch, StatusOneRecordsNothing) {
    ScopedSketch s;
    GObj* p = Point();
    ArenaList batch = 0;
    // With kStatusReused alone a rollback would have nothing to reverse, so the append succeeds
    // without creating the list and leaves p in place.
    EXPECT_EQ(BatchAppend(&batch, &p, kStatusReused), 1);
    EXPECT_EQ(batch, 0u);
    EXPECT_NE(p, nullptr);
    uint16_t status = 9;
    EXPECT_EQ(BatchItemAt(0, &batch, &status), nullptr);
    EXPECT_EQ(status, 0);
}

TEST(CreationBatch, AppendRecomputesAndShowsPointLabels) {
    ScopedSketch s;
    CountingCompute compute;
    TextServicesGuard text(RecordingTextServices());
    ServiceLog().Clear();
    GObj* p = Point();
    ArenaList batch = 0;
    ASSERT_EQ(BatchAppend(&batch, &p, 0), 1);
    EXPECT_EQ(compute.Calls(p), 1);
    ASSERT_EQ(ServiceLog().Calls("LabelAutoShowPoint").size(), 1u);
    EXPECT_EQ(Pairs(batch), (std::vector<Pair>{{p, 0}}));
    // The batch is neither committed nor rolled back, so its list has to be freed here; the point
    // itself stays in the sketch.
    ArenaFree(&batch);
}

// A new point, a segment shown again for the batch and a reused segment whose parents matched in
// reverse (status 5): rolling back to 0 destroys the point, hides the shown segment and leaves the
// reused one as it is.
TEST(CreationBatch, RollbackToTheStart) {
    // Declared before the sketch, so it is still there when the sketch is torn down.
    DestroyCounter destroyed;
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    GObj* shown = Child({a, b}, 2, 2, 14);
    // Hidden here and shown again below, which is the history passed as kStatusShownAgain; rolling
    // back reverses the showing.
    GObjSetHidden(shown, 1, 0);
    GObj* reused = Child({b, c}, 2, 2, 14);
    GObj* fresh = Point();
    GObjSetHidden(shown, 0, 0);
    destroyed.Watch(fresh);
    ArenaList batch = 0;
    // Copies are passed because BatchAppend takes the address of the pointer and sets it to null
    // when it fails.
    GObj* p = fresh;
    GObj* q = shown;
    GObj* r = reused;
    ASSERT_EQ(BatchAppend(&batch, &p, 0), 1);
    ASSERT_EQ(BatchAppend(&batch, &q, kStatusReused | kStatusShownAgain), 1);
    ASSERT_EQ(BatchAppend(&batch, &r, kStatusReused | kStatusReversed), 1);
    EXPECT_EQ(Pairs(batch).size(), 3u);
    BatchRollbackTo(0, &batch);
    EXPECT_EQ(batch, 0u);
    EXPECT_EQ(destroyed.Count(fresh), 1);
    EXPECT_EQ(shown->hidden, 1);
    EXPECT_EQ(reused->hidden, 0);
    EXPECT_TRUE(GObjIsListed(reused));
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(CreationBatch, RollbackToAPairAndDropTail) {
    DestroyCounter destroyed;
    ScopedSketch s;
    Objs points = {Point(), Point(), Point(), Point()};
    ArenaList batch = 0;
    for (GObj* p : points) {
        destroyed.Watch(p);
        GObj* q = p;
        ASSERT_EQ(BatchAppend(&batch, &q, 0), 1);
    }
    // The position counts items: pairs start at 0, 2, 4 and 6, so 4 keeps the first two pairs and
    // undoes the others.
    BatchRollbackTo(4, &batch);  // removes the pairs whose object items stand at 6 and 4
    EXPECT_EQ(Pairs(batch), (std::vector<Pair>{{points[0], 0}, {points[1], 0}}));
    EXPECT_EQ(destroyed.Count(points[2]), 1);
    EXPECT_EQ(destroyed.Count(points[3]), 1);
    EXPECT_EQ(destroyed.Count(points[1]), 0);
    BatchDropTail(&batch, 2);  // items, not pairs; nothing is undone
    EXPECT_EQ(Pairs(batch), (std::vector<Pair>{{points[0], 0}}));
    EXPECT_EQ(destroyed.Count(points[1]), 0);
    // Dropping the last two items leaves no empty list behind: the handle goes back to 0.
    BatchDropTail(&batch, 2);
    EXPECT_EQ(batch, 0u);
}

TEST(CreationBatch, DedupKeepsTheFirstOccurrence) {
    ScopedSketch s;
    GObj* p = Point();
    GObj* q = Point();
    GObj* r = Point();
    ArenaList batch = 0;
    // Only the object decides what is a repeat. q keeps status 3 although it comes back with 0,
    // and p keeps 0 although it comes back with 2.
    const std::vector<Pair> appended = {{p, 0}, {q, 3}, {p, 2}, {r, 5}, {q, 0}, {p, 0}};
    for (Pair pair : appended) ASSERT_EQ(BatchAppend(&batch, &pair.obj, pair.status), 1);
    BatchDedup(&batch);
    EXPECT_EQ(Pairs(batch), (std::vector<Pair>{{p, 0}, {q, 3}, {r, 5}}));
    BatchDedup(&batch);  // nothing more to remove
    EXPECT_EQ(Pairs(batch).size(), 3u);
    ArenaFree(&batch);
}

TEST(CreationBatch, CommitNamesTheRecordAfterTheCommonGenus) {
    struct Case {
        const char* what;
        std::vector<int> genera;  // of the new objects
        // Twice the genus, minus 2 for one object and minus 1 for several. Two points give 7; a
        // point and a circle meet at genus 2 and give 3; segment 14 and ray 13 meet at 7 and give
        // 13.
        int nameIndex;
    };
    // Genus 2 (object) is where point (4, 3, 2) and circle (22, 8, 6, 5, 2) meet in the table.
    const std::vector<Case> cases = {
        {"one point", {4}, 4 * 2 - 2},
        {"two points", {4, 4}, 4 * 2 - 1},
        {"a point and a circle", {4, 22}, 2 * 2 - 1},
        {"a segment and a ray", {14, 13}, 7 * 2 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch s;
        ArenaList batch = 0;
        Objs made;
        for (int genus : c.genera) {
            GObj* obj = FreeOfClass(genus == 4 ? 1 : genus == 22 ? 3 : 2, genus);
            made.push_back(obj);
            ASSERT_EQ(BatchAppend(&batch, &obj, 0), 1);
        }
        EXPECT_EQ(BatchCommit(&batch), 1);
        EXPECT_EQ(batch, 0u);
        ASSERT_EQ(UndoHistory().size(), 1u);
        UndoRecordView v = ReadUndoRecord(s->undoTop);
        EXPECT_EQ(v.actionKind, kUndoActionConstruct);
        EXPECT_EQ(v.nameIndex, c.nameIndex);
        ASSERT_EQ(v.entries.size(), 1u);
        EXPECT_EQ(v.entries[0].type, kUndoCreated);
        EXPECT_EQ(v.entries[0].objects, Objs(made.rbegin(), made.rend()));  // children first
    }
}

TEST(CreationBatch, ShownOnlyBatchRecordsAShowing) {
    ScopedSketch s;
    GObj* seg = Child({Point(), Point()}, 2, 2, 14);
    GObjSetHidden(seg, 1, 0);
    GObjSetHidden(seg, 0, 0);
    ArenaList batch = 0;
    ASSERT_EQ(BatchAppend(&batch, &seg, kStatusReused | kStatusShownAgain), 1);
    EXPECT_EQ(BatchCommit(&batch), 1);
    UndoRecordView v = ReadUndoRecord(s->undoTop);
    // No object is new, so the record has a different kind from a construction and its one entry
    // is a showing. The name index follows the rule for a single object: 14 * 2 - 2 = 26.
    EXPECT_EQ(v.actionKind, 8);
    EXPECT_EQ(v.nameIndex, 14 * 2 - 2);
    ASSERT_EQ(v.entries.size(), 1u);
    EXPECT_EQ(v.entries[0].type, kUndoShown);
}

TEST(CreationBatch, EmptyCommitRecordsNothing) {
    ScopedSketch s;
    ArenaList batch = 0;
    // An empty batch counts as success and must not leave a record without entries.
    EXPECT_EQ(BatchCommit(&batch), 1);
    EXPECT_TRUE(UndoAllRecords().empty());
}

TEST(CreationBatch, CommitRunsTheRelationRules) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    // The line is not part of the batch. It shares both parents with the segment added later, and
    // the commit changes its dash from 2 to 1.
    GObj* line = Child({a, b}, 71, 2, 12);
    line->lineDash = 2;
    CountingCompute compute;  // recomputing keeps objects defined
    GObj* seg = Child({a, b}, 2, 2, 14);
    ArenaList batch = 0;
    ASSERT_EQ(BatchAppend(&batch, &seg, 0), 1);
    ASSERT_EQ(BatchCommit(&batch), 1);
    EXPECT_EQ(line->lineDash, 1);
}

// An append whose list cannot grow undoes that object and keeps the pairs before it, whether the
// object's item or the status item found no room.
TEST(CreationBatch, AppendWithoutMemoryUndoesThatObject) {
    for (bool statusFails : {false, true}) {
        for (uint16_t status : {uint16_t(0), uint16_t(kStatusReused | kStatusShownAgain)}) {
            SCOPED_TRACE(testing::Message()
                         << (statusFails ? "status item" : "object item") << ", status " << status);
            DestroyCounter destroyed;
            ScopedSketch s;
            // A batch list whose room ends where the next item (or the one after it) is due.
            ArenaList batch = 0;
            // A pair takes two items, so the parity of the capacity decides which item fails. An
            // even capacity fills up with whole pairs and the next object item has no room; an odd
            // one, such as 3, leaves one slot that takes the object item but not the status. The
            // granted capacity is tested, as it can be larger than the one asked for.
            for (uint32_t ask = 2;; ++ask) {
                ASSERT_EQ(ArenaAlloc(ask, &batch, 0), 1);
                int count = 0;
                const int capacity = ArenaCountAndCapacity(batch, &count);
                if ((capacity % 2 == 1) == statusFails) break;
                ArenaFree(&batch);
            }
            int count = 0;
            const int capacity = ArenaCountAndCapacity(batch, &count);
            std::vector<Pair> earlier;
            while (ArenaCountOf(batch) + 2 <= capacity) {
                GObj* p = Point();
                earlier.push_back({p, 0});
                ASSERT_EQ(BatchAppend(&batch, &p, 0), 1);
            }
            GObj* obj = Point();
            if (status) {
                GObjSetHidden(obj, 1, 0);
                GObjSetHidden(obj, 0, 0);
            }
            destroyed.Watch(obj);
            GObj* given = obj;
            // Uses up the free space, so the list can grow only through the allocator that fails
            // below.
            ArenaFiller filler;
            filler.Fill();
            int result;
            {
                FailingAllocator fake;
                RawAllocatorGuard guard(fake.Record());
                fake.FailAlways();
                result = BatchAppend(&batch, &given, status);
            }
            // Called after the scope has ended, when the failing allocator is no longer in place.
            KernelReservesAlloc();
            EXPECT_EQ(result, 0);
            // The caller's pointer is cleared in both cases, even where the object lives on
            // hidden.
            EXPECT_EQ(given, nullptr);
            EXPECT_EQ(Pairs(batch), earlier);
            // An odd count would mean the object item stayed behind after its status found no
            // room, and later pairs would be read one item off.
            EXPECT_EQ(ArenaCountOf(batch), int(2 * earlier.size()));
            if (status) {
                // A shown-again object existed before the batch, so undoing hides it; a new one is
                // destroyed.
                EXPECT_EQ(destroyed.Count(obj), 0);
                EXPECT_EQ(obj->hidden, 1);
            } else {
                EXPECT_EQ(destroyed.Count(obj), 1);
            }
            EXPECT_EQ(SketchCheckInvariants(), "");
            filler.Release();
            ArenaFree(&batch);
        }
    }
}

TEST(CreationBatch, CommitWhoseRecordFailsRollsEverythingBack) {
    DestroyCounter destroyed;
    ScopedSketch s;
    GObj* seg = Child({Point(), Point()}, 2, 2, 14);
    GObjSetHidden(seg, 1, 0);
    GObjSetHidden(seg, 0, 0);
    GObj* p = Point();
    destroyed.Watch(p);
    ArenaList batch = 0;
    GObj* given = p;
    ASSERT_EQ(BatchAppend(&batch, &given, 0), 1);
    given = seg;
    ASSERT_EQ(BatchAppend(&batch, &given, kStatusReused | kStatusShownAgain), 1);
    int result;
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailFrom(1);  // the pairs are had, the undo record is not
        // A commit that cannot write its record rolls the batch back as well; otherwise the new
        // point and the shown segment would stay with no record to undo them by. The batch handle
        // ends at 0 here just as after a successful commit.
        result = BatchCommit(&batch);
    }
    KernelReservesAlloc();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(batch, 0u);
    EXPECT_EQ(destroyed.Count(p), 1);
    EXPECT_EQ(seg->hidden, 1);
    EXPECT_TRUE(UndoAllRecords().empty());
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// Rolling back a new object takes its parents back to how they were: a child list its creation
// made for a childless parent goes too, while a parent's list that holds other children stays.
TEST(CreationBatch, RollbackLeavesNoEmptyChildListBehind) {
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "rolled back item" : "rolled back batch");
        ScopedSketch s;
        GObj* a = Point();
        GObj* b = Point();
        // b already has a child list when the snapshot is taken and a has none, so one run covers
        // both a list that must vanish and one that must stay.
        GObj* older = Child({b}, 1, 1, 10);
        ASSERT_EQ(a->children, 0u);
        const SketchSnapshot before = TakeSketchSnapshot();
        GObj* made = Child({a, b}, 2, 2, 14);
        ASSERT_NE(a->children, 0u);
        ArenaList batch = 0;
        GObj* given = made;
        ASSERT_EQ(BatchAppend(&batch, &given, 0), 1);
        if (direct) {
            BatchRollbackTo(0, &batch);
        } else {
            // A batch whose second item does not come rolls the first back.
            struct Getter {
                static GObj* at(int i, void* user, uint16_t* status) {
                    *status = 0;
                    // Item 0 is the segment and item 1 is null, so a build of two items fails with
                    // one already taken.
                    return i == 0 ? *static_cast<GObj**>(user) : nullptr;
                }
            };
            EXPECT_EQ(GObjBuildBatch(1, 0, 2, Getter::at, BatchRollbackItem, &given, -1), nullptr);
            // The build has already rolled the segment back, so only the list is freed; rolling
            // back this pair too would undo the same object twice.
            ArenaFree(&batch);
        }
        EXPECT_EQ(a->children, 0u);
        EXPECT_EQ(ArenaCountOf(b->children), 1);
        EXPECT_EQ(GObjListAt(b->children, 0), older);
        EXPECT_EQ(TakeSketchSnapshot(), before);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

}  // namespace
