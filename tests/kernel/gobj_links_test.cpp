/*
 * Follows objects through the structures that hold them, from insertion to destruction: the sketch
 * list, the ring of their category, the links between parents and children and the count of hidden
 * objects. The ring tests fix the order in which objects of a category are linked. Several
 * lifecycle tests take a snapshot, make an allocation or a class hook fail, and expect the sketch
 * to equal the snapshot again. The batch tests drive GObjBuildBatch through BatchGet and
 * BatchRollback, with a Batch that supplies objects made beforehand and logs which were rolled
 * back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "calc/sampled.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/arena_probe.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "tools/menudirty.h"

namespace {

using namespace gobjtest;
using Objs = std::vector<GObj*>;

// --- Rings ---

TEST(GObjRing, PointsByKind) {
    ScopedSketch s;
    GObj* seg = Make(2, {Point(), Point()});
    GObj* line = Make(71, {Point(), Point()});
    // Start from an empty point ring: the helper points above are taken out of it.
    for (GObj* o : Ring(11)) GObjUnlinkFromClassList(o);
    ASSERT_EQ(s->rings[11], nullptr);

    // Kinds: "plain" a constructed point, "free" a free point, "top" a point on an object.
    std::vector<GObj*> made;
    // The object is made without being inserted and is then linked to its ring alone, so the ring
    // order can be watched apart from the sketch list. The plain points share one rule and one
    // parent but are separate objects.
    auto make = [&](const std::string& kind) {
        GObjTemplate templ = {};
        templ.constraint = kind == "plain" ? 1 : kind == "free" ? 0 : 15;
        templ.objClass = 1;
        uint16_t status;
        ArenaList parents = kind == "plain" ? Parents({seg}) : kind == "free" ? 0 : Parents({line});
        GObj* o = GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 0, 0, &status, 0);
        GObjLinkToClassList(o);
        made.push_back(o);
        return o;
    };
    GObj* top1 = make("top");
    GObj* free1 = make("free");  // the head is a top point: goes before it
    EXPECT_EQ(Ring(11), (Objs{free1, top1}));
    GObj* plain1 = make("plain");
    EXPECT_EQ(Ring(11), (Objs{plain1, free1, top1}));
    GObj* free2 = make("free");  // after the last point that is not a top point
    EXPECT_EQ(Ring(11), (Objs{plain1, free1, free2, top1}));
    GObj* top2 = make("top");
    GObj* plain2 = make("plain");
    // Plain points go to the head, so plain2 precedes plain1; free points keep their order of
    // making; points on an object stay at the end.
    EXPECT_EQ(Ring(11), (Objs{plain2, plain1, free1, free2, top1, top2}));
    for (GObj* o : made) GObjUnlinkFromClassList(o);
    GObj* plain3 = make("plain");
    GObj* top3 = make("top");
    GObj* top4 = make("top");
    GObj* free3 = make("free");  // every other one is a top point: right after the head
    EXPECT_EQ(Ring(11), (Objs{plain3, free3, top3, top4}));
    for (GObj* o : made) GObjUnlinkFromClassList(o);
    // The second argument is 0 because these objects were not put in the sketch list; objects that
    // are in it are destroyed with 1.
    for (GObj* o : made) GObjDestroy(o, 0, 1);
}

TEST(GObjRing, StraightObjectsByGenus) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    GObj* line1 = Make(71, {a, b});
    GObj* seg1 = Make(2, {a, b});
    GObj* ray1 = Make(72, {a, b});
    GObj* circle = Make(3, {a, b});
    GObj* ray2 = Make(72, {a, c});
    GObj* seg2 = Make(2, {a, c});
    GObj* line2 = Make(71, {a, c});
    // Lines and circles enter at the head, segments at the end, and rays before the segments but
    // behind earlier rays. Step by step: line1; line1 seg1; line1 ray1 seg1; circle in front; ray2
    // behind ray1; seg2 last; line2 in front.
    EXPECT_EQ(Ring(5), (Objs{line2, circle, line1, ray1, ray2, seg1, seg2}));
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjRing, AreaRingByLayerKey) {
    ScopedSketch s;
    struct Step {
        int key;
        int stored;
        const char* name;
    };
    // -999999 takes the last key + 1 (0 in an empty ring); keys not above the head's go first;
    // keys not below the last's go last; others before the first greater key.
    const Step steps[] = {{kGObjLayerKeyUnplaced, 0, "A"},
                          {kGObjLayerKeyUnplaced, 1, "B"},
                          {5, 5, "C"},
                          {0, 0, "D"},
                          {3, 3, "E"},
                          {5, 5, "F"},
                          {-7, -7, "G"},
                          {kGObjLayerKeyUnplaced, 6, "H"}};
    std::map<GObj*, std::string> names;
    for (const Step& st : steps) {
        GObj* o = FreeOfClass(4, 15, st.key);
        EXPECT_EQ(o->layerKey, st.stored) << st.name;
        names[o] = st.name;
    }
    std::string order;
    for (GObj* o : Ring(1)) order += names[o];
    // Ties decide two places: D with key 0 goes before A, also 0, because it is not above the
    // head; F with 5 goes behind C because it is not below the last. H gets 5 + 1 = 6.
    EXPECT_EQ(order, "GDABECFH");
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjRing, OtherCategoriesGoAtTheHead) {
    ScopedSketch s;
    GObj* t1 = FreeOfClass(0, 56);
    GObj* t2 = FreeOfClass(0, 56);
    GObj* m = FreeOfClass(7, 43);  // measurements share the text category
    // Both classes land in ring 8, and each newcomer becomes the head, so the order is the reverse
    // of making.
    EXPECT_EQ(Ring(8), (Objs{m, t2, t1}));
    GObj* b1 = FreeOfClass(10, 20);
    GObj* b2 = FreeOfClass(10, 20);
    EXPECT_EQ(Ring(9), (Objs{b2, b1}));
}

TEST(GObjRing, CategoryRulesOfIteratedImagesAndSampledCurves) {
    ScopedSketch s;
    GObj* p = Point();
    GObj* seg = Make(2, {p, Point()});
    GObj* poly = Make(8, {p, Point(), Point()});
    GObj* text = FreeOfClass(0, 56);
    struct Case {
        GObj* first;
        int category;
    };
    for (Case c : {Case{p, 10}, Case{seg, 2}, Case{poly, 1}, Case{text, 8}}) {
        // An iterated image takes the category of its first parent. An image of an image must
        // follow that chain back to the original object.
        GObj* image = Make(18, {c.first}, 0, 0, 0, nullptr, 0);
        ASSERT_EQ(image->objClass, 15);
        EXPECT_EQ(GObjCategory(image), c.category);
        GObj* imageOfImage = Make(18, {image}, 0, 0, 0, nullptr, 0);
        EXPECT_EQ(GObjCategory(imageOfImage), c.category);
        GObjDestroy(imageOfImage, 0, 1);
        GObjDestroy(image, 0, 1);
    }
    GObj* curve = Make(42, {p, seg}, 0, 0, 0, nullptr, 0);
    // A locus is stored as a SampledCurve, and the cast gives access to its layer, on which its
    // category depends.
    auto* sampled = reinterpret_cast<SampledCurve*>(curve);
    for (int layer : {7, 3, 0, 11}) {
        sampled->layer = layer;
        EXPECT_EQ(GObjCategory(curve), layer);
    }
    sampled->layer = 13;  // out of range
    EXPECT_EQ(GObjCategory(curve), 0);
    // A curve's category changes with its layer: relinking moves it between rings.
    sampled->layer = 7;
    GObjInsertInSketch(curve, kNoLink);
    EXPECT_EQ(Ring(7), Objs{curve});
    sampled->layer = 3;
    // The layer already says 3 here, but the curve is still in ring 7. Relinking must take it out
    // of that ring, not out of the one its layer now names.
    GObjRelinkClassList(curve);
    EXPECT_EQ(s->rings[7], nullptr);
    EXPECT_EQ(Ring(3), Objs{curve});
    GObj* image = Make(18, {curve}, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(GObjCategory(image), 3);
    GObjDestroy(image, 0, 1);
    EXPECT_EQ(GObjIsAreaCategory(poly), 1);
    EXPECT_EQ(GObjIsAreaCategory(seg), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjRing, UnlinkingClearsLastSelectedAndMovesTheHead) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    ASSERT_EQ(Ring(11), (Objs{a, b, c}));
    s->lastSelected[11] = b;
    // An entry of another category must survive the unlinking. a does not belong to category 5, so
    // the entry is cleared by hand before the invariants are checked.
    s->lastSelected[5] = a;
    GObjUnlinkFromClassList(b);
    EXPECT_EQ(s->lastSelected[11], nullptr);
    EXPECT_EQ(s->lastSelected[5], a);
    EXPECT_EQ(b->ringNext, kNoLink);
    EXPECT_EQ(b->ringPrev, kNoLink);
    GObjUnlinkFromClassList(b);  // not in a ring: nothing happens
    GObjUnlinkFromClassList(a);
    EXPECT_EQ(s->rings[11], c);
    GObjUnlinkFromClassList(c);
    EXPECT_EQ(s->rings[11], nullptr);
    GObjLinkToClassList(a);
    GObjLinkToClassList(b);
    GObjLinkToClassList(c);
    s->lastSelected[5] = nullptr;
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// --- Lifecycle ---

// The free words of the current arena (the sum of its free blocks).
uint32_t FreeWords() {
    // The first word of the arena is the offset of the first free block, and 0 ends the chain. A
    // block has the next offset in its first word and in its second a size that leaves out one
    // word of the block, so a size of 9 counts as 10.
    const uint8_t* base = static_cast<const uint8_t*>(ArenaBase());
    uint32_t words = 0;
    for (uint32_t at = LoadU32(base); at; at = LoadU32(base + at))
        words += 1 + LoadU32(base + at + 4);
    return words;
}

TEST(GObjLifecycle, OutOfMemoryLeavesTheSketchAsItWas) {
    static char dummy[64];
    // Allocating and freeing a handle first leaves a vacant entry in the handle table, so the
    // table does not have to grow during the test and disturb the count of allocations.
    ObjRefFree(ObjRefAlloc(reinterpret_cast<GObj*>(dummy)));
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    GObj* ac = Make(2, {a, c});  // a has a children list with room; b has none
    (void)ac;
    // Fill the arena so that only b's new children list cannot be placed without growing it.
    const uint32_t free = FreeWords();
    ArenaList filler = 0;
    // An allocation takes one word besides its capacity. With 100 words free this asks for 96,
    // uses 97 and leaves 3: one such word and two handles for the new parents list.
    ASSERT_EQ(ArenaAlloc(free - 1 - 3, &filler, 0), 1);
    ArenaSetCount(filler, free - 1 - 3);  // full, so that no compaction can trim it
    ASSERT_EQ(FreeWords(), 3u);           // room for the new parents list only

    std::vector<long> failedAt;
    // Turn k lets k allocations through and fails the rest. The turns go on until creation
    // succeeds, and before that the whole state must be as it was.
    for (long k = 0; k < 20; ++k) {
        const SketchSnapshot before = TakeSketchSnapshot();
        const size_t records = UndoHistory().size();
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailFrom(k);
        uint16_t status = 0xFFFF;
        // a's children list has room; b's must be made, which grows the arena.
        GObj* obj = GObjCreate(2, 0, Parents({a, b}), nullptr, 0, 1, 1, &status);
        if (obj) {
            EXPECT_EQ(SketchCheckInvariants(), "");
            EXPECT_EQ(UndoHistory().size(), records + 1);
            break;
        }
        failedAt.push_back(k);
        EXPECT_EQ(TakeSketchSnapshot(), before) << k;
        EXPECT_EQ(UndoHistory().size(), records) << k;
        EXPECT_EQ(fake.liveBlocks(), 0u) << k;
        EXPECT_EQ(ArenaCheckInvariants(), "") << k;
        EXPECT_EQ(SketchCheckInvariants(), "") << k;
    }
    // The undo record (taken first), the object, and the growth part-way through the links.
    EXPECT_EQ(failedAt, (std::vector<long>{0, 1, 2}));
}

TEST(GObjLifecycle, RefusedInitialDataDestroysTheHalfMadeObject) {
    ScopedSketch s;
    ClassTableGuard table;
    static int released;
    released = 0;
    // The hook refuses the midpoint alone: free points are of class 1 too, with constraint 0, and
    // must still be created, and a null object is a request to release data.
    table[1].initData = [](GObj* obj, void*) { return obj && obj->constraint == 1 ? 0 : 1; };
    table[1].release = [](GObj*) { ++released; };
    GObj* seg = Make(2, {Point(), Point()});
    const SketchSnapshot before = TakeSketchSnapshot();
    uint16_t status;
    // Nothing may remain of the object, its values or the undo record asked for, and release has
    // to run once even though the object was not finished.
    EXPECT_EQ(GObjCreate(1, 0, Parents({seg}), nullptr, Values({2.0}), 1, 1, &status), nullptr);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_TRUE(UndoHistory().empty());
}

TEST(GObjLifecycle, ShownAgainObjectWhoseRecordFailsStaysHidden) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* ab = Make(2, {a, b}, 1);
    const SketchSnapshot before = TakeSketchSnapshot();
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        uint16_t status;
        // The segment exists, but showing it needs a record. Without memory for the record the
        // request fails instead of showing it unrecorded.
        EXPECT_EQ(GObjCreate(2, 0, Parents({a, b}), nullptr, 0, 1, 1, &status), nullptr);
    }
    EXPECT_EQ(ab->listNext, nullptr);  // still the last listed object
    EXPECT_EQ(ab->hidden, 1);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    // An object shown again returns to the hidden value it had, here 4 (not counted).
    GObj* c = Point();
    GObj* ac = Make(2, {a, c}, 4);
    const SketchSnapshot withFour = TakeSketchSnapshot();
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        uint16_t status;
        EXPECT_EQ(GObjCreate(2, 0, Parents({c, a}), nullptr, 0, 1, 1, &status), nullptr);
    }
    EXPECT_EQ(ac->hidden, 4);
    EXPECT_EQ(TakeSketchSnapshot(), withFour);
}

// A listener that notes events in the order they arrive. A call with a null subject is noted as 0.
struct EventLog {
    std::vector<int> events;
    static void Callback(void* subject, void* user, int event) {
        static_cast<EventLog*>(user)->events.push_back(subject ? event : 0);
    }
};

TEST(GObjLifecycle, InsertRemoveCountingAndEvents) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* hidden = Make(0, {}, 1, 0, 0, nullptr, 0);
    EventLog log;
    NotifyAdd(&hidden->listeners, &log, EventLog::Callback);
    uint32_t structure = s->structureCounter;
    GObjInsertInSketch(hidden, nullptr);  // at the start
    EXPECT_EQ(s->firstObject, hidden);
    EXPECT_EQ(hidden->listNext, a);
    EXPECT_EQ(s->hiddenCount, 1);
    EXPECT_EQ(s->structureCounter, structure + 1);
    GObj* four = Make(0, {}, 4);  // hidden without being counted
    EXPECT_EQ(s->hiddenCount, 1);
    GObj* middle = Make(0, {}, 0, 0, 0, nullptr, 0);
    GObjInsertInSketch(middle, a);  // after a
    EXPECT_EQ(a->listNext, middle);
    EXPECT_EQ(middle->listNext, four);
    structure = s->structureCounter;
    GObjRemoveFromSketch(hidden);
    EXPECT_EQ(s->hiddenCount, 0);
    EXPECT_EQ(hidden->listPrev, kNoLink);
    EXPECT_EQ(hidden->listNext, kNoLink);
    EXPECT_EQ(hidden->ringNext, kNoLink);
    EXPECT_EQ(s->firstObject, a);
    EXPECT_EQ(s->structureCounter, structure + 1);
    GObjRemoveFromSketch(hidden);  // not listed: its links stay -1
    EXPECT_EQ(s->structureCounter, structure + 1);
    EXPECT_EQ(SketchCheckInvariants(), "");
    GObjDestroy(hidden, 0, 1);
    // Inserting sends 3, each of the two removals sends 2, even the one that found the object
    // unlisted, and destroying sends 1 and then a call with a null subject, logged as 0.
    EXPECT_EQ(log.events, (std::vector<int>{3, 2, 2, 1, 0}));
}

TEST(GObjLifecycle, MenuGroup12OnTheFrontSketchOnly) {
    ScopedSketch s;
    // Pending bits are flushed before both creations, and again after the activation, so that bit
    // 12 can be put down to Point alone.
    MenuFlushUpdates();
    Point();
    EXPECT_EQ(MenuDirtyBits() & (1u << 12), 0u);
    SketchActivateFront();
    MenuFlushUpdates();
    Point();
    EXPECT_EQ(MenuDirtyBits() & (1u << 12), 1u << 12);
    MenuFlushUpdates();
}

TEST(GObjLifecycle, DestroyReleasesEverything) {
    static char dummy[64];
    ObjRefFree(ObjRefAlloc(reinterpret_cast<GObj*>(dummy)));
    ScopedSketch s;
    const uint32_t words = ArenaUsedWords();
    ServiceLog().Clear();
    TextServicesGuard text(RecordingTextServices());
    ToolServicesGuard tools(RecordingToolServices());
    ClassTableGuard table;
    static std::vector<GObj*> released;
    released.clear();
    table[2].release = [](GObj* obj) { released.push_back(obj); };
    FailingAllocator fake;
    // The allocator is replaced after the sketch was made, so the sketch's own blocks are not
    // counted and the live blocks must come down to 0.
    RawAllocatorGuard guard(fake.Record());
    {
        GObj* a = Point();
        GObj* b = Point();
        GObj* seg = Make(2, {a, b}, 0, Values({1.0, 2.0}), 1);
        GObj* mid = Make(1, {seg}, 1);
        GObj* shadow = Make(2, {a, b}, 0, 0, 0, nullptr, 0);  // not inserted (reuse finds seg)
        ASSERT_EQ(shadow, seg);
        EventLog log;
        NotifyAdd(&seg->listeners, &log, EventLog::Callback);
        // The address points to nothing, so it may be passed on and logged but not followed.
        MfsNode* tree = reinterpret_cast<MfsNode*>(0x1234);
        seg->label.tree = tree;
        seg->label.shown = 1;
        // The child goes before its parent, and seg's list of children must shrink with it.
        GObjDestroy(mid, 1, 1);
        EXPECT_EQ(s->hiddenCount, 0);
        EXPECT_EQ(ArenaCountOf(seg->children), 0);
        GObjDestroy(seg, 1, 1);
        EXPECT_EQ(released, Objs{seg});
        EXPECT_EQ(log.events, (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(ServiceLog().Calls("MfsFreeTree").at(1).args[0],
                  FakeArg{static_cast<const void*>(tree)});
        EXPECT_EQ(ServiceLog().Calls("LabelTextFree").size(), 2u);
        EXPECT_EQ(ServiceLog().Calls("MotionStopForObject").size(), 2u);
        EXPECT_EQ(ArenaCountOf(a->children), 0);
        GObjDestroy(a, 1, 1);
        GObjDestroy(b, 1, 1);
    }
    // The record of seg's creation still holds memory, so it must go before the blocks are
    // counted.
    UndoClearAll(s.get());
    EXPECT_EQ(s->firstObject, nullptr);
    EXPECT_EQ(fake.liveBlocks(), 0u);
    EXPECT_EQ(ArenaUsedWords(), words);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjLifecycle, ShadowCopiesKeepTheSharedValues) {
    ScopedSketch s;
    GObj* source = Make(21, {Point()}, 0, Values({3.0, 4.0}));
    GObj* shadow = Make(0, {}, 0, 0, 0, nullptr, 0);
    shadow->shadow = 1;
    // Both objects now name one list. Destroying the shadow must not free it: source keeps its 4
    // words, two for each double.
    shadow->values = source->values;
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    GObjDestroy(shadow, 0, 1);
    EXPECT_TRUE(ServiceLog().Calls("MotionStopForObject").empty());  // a shadow has none
    EXPECT_EQ(ArenaCountOf(source->values), 4);
    GObj* plain = Make(0, {}, 0, 0, 0, nullptr, 0);
    GObjDestroy(plain, 0, 1);
    EXPECT_EQ(ServiceLog().Calls("MotionStopForObject").size(), 1u);
}

TEST(GObjLifecycle, HandlesAndTypedLists) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    ArenaList list = 0;
    EXPECT_EQ(GObjListAppend(&list, a), 1);
    EXPECT_EQ(GObjListAppend(&list, b), 1);
    EXPECT_EQ(ArenaItemAt(list, 0), ObjRefOf(a));
    EXPECT_EQ(GObjListAt(list, 1), b);
    EXPECT_EQ(GObjListAt(list, 2), nullptr);
    EXPECT_EQ(GObjListAt(0, 0), nullptr);
    EXPECT_EQ(ObjRefOf(nullptr), 0u);
    ArenaFree(&list);
    const ObjRef ref = ObjRefOf(a);
    GObjDestroy(a, 1, 1);
    GObj* c = Point();
    EXPECT_NE(ObjRefOf(c), ref);  // the handle was freed with its object
}

// --- Batches ---

struct Batch {
    std::vector<GObj*> objs;
    std::vector<uint16_t> statuses;
    int failAt = -1;
    std::vector<int> rolledBack;
};

// Hands out objects made beforehand, together with the status their creation is meant to have had.
// Null means failure, and then the status is left alone.
GObj* BatchGet(int i, void* user, uint16_t* status) {
    auto* b = static_cast<Batch*>(user);
    if (i == b->failAt) return nullptr;
    *status = b->statuses[size_t(i)];
    return b->objs[size_t(i)];
}

// Logs the index and leaves the undoing to BatchRollbackItem, so the tests see the order as well
// as the effect.
void BatchRollback(int i, void* user, GObj* obj, uint16_t status) {
    static_cast<Batch*>(user)->rolledBack.push_back(i);
    BatchRollbackItem(i, user, obj, status);
}

TEST(GObjBuildBatch, GetterFailureRollsBackLastFirst) {
    ScopedSketch s;
    const SketchSnapshot before = TakeSketchSnapshot();
    Batch b;
    for (int i = 0; i < 5; ++i) {
        b.objs.push_back(Point());
        b.statuses.push_back(0);
    }
    b.failAt = 3;
    EXPECT_EQ(GObjBuildBatch(1, 0, 5, BatchGet, BatchRollback, &b, -1), nullptr);
    EXPECT_EQ(b.rolledBack, (std::vector<int>{2, 1, 0}));
    // Items 0 to 2 were handed out and rolled back. Objects 3 and 4 did not reach the batch, so
    // the test destroys them before it compares.
    for (int i = 3; i < 5; ++i) GObjDestroy(b.objs[size_t(i)], 1, 1);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_TRUE(UndoHistory().empty());
}

TEST(GObjBuildBatch, RecordEntriesAndActionKind) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* hiddenSeg = Make(2, {a, b}, 1);
    GObj* shownSeg = Make(2, {b, a});  // the hidden segment again, shown
    ASSERT_EQ(shownSeg, hiddenSeg);
    GObj* existing = Point();
    GObj* p1 = Point();
    GObj* p2 = Point();
    GObj* image = Make(33, {existing, a}, 0, Rotation(45));
    Batch batch;
    // Items 0 and 4 count as created, item 1 as shown again, and items 2 and 3 as reused.
    batch.objs = {p1, hiddenSeg, existing, p2, image};
    batch.statuses = {0, kStatusReused | kStatusShownAgain, kStatusReused,
                      kStatusReused | kStatusReversed, 0};
    batch.objs[3] = hiddenSeg;  // status 5: recorded nowhere
    // The second argument asks for the first parents to be hidden; the first one, 0 here, asks for
    // the results to be selected. The last is the name index.
    EXPECT_EQ(GObjBuildBatch(0, 1, 5, BatchGet, BatchRollback, &batch, 12), image);
    ASSERT_EQ(UndoHistory().size(), 1u);
    UndoRecordView v = ReadUndoRecord(UndoHistory()[0]);
    EXPECT_EQ(v.actionKind, 1);
    EXPECT_EQ(v.nameIndex, 12);
    ASSERT_EQ(v.entries.size(), 4u);
    EXPECT_EQ(v.entries[0].type, 1);
    EXPECT_EQ(v.entries[0].objects, (Objs{image, p1}));  // pushed at the head: last first
    EXPECT_EQ(v.entries[1].type, 8);
    EXPECT_EQ(v.entries[1].objects, Objs{hiddenSeg});
    // existing is the first parent of image and a that of hiddenSeg; again the later item comes
    // first. b is a second parent and is not in the list.
    EXPECT_EQ(v.entries[2].type, 7);
    // Shown first parents hidden with value 4: the pre-image, the points a and b.
    EXPECT_EQ(v.entries[2].objects, (Objs{existing, a}));
    EXPECT_EQ(existing->hidden, 4);
    EXPECT_EQ(a->hidden, 4);
    // Then their hidden values, for redo.
    EXPECT_EQ(v.entries[3].type, kUndoHiddenValues);
    // Two 32-bit values with the low byte first, one 4 for each hidden parent.
    EXPECT_EQ(v.entries[3].payload, (std::vector<uint8_t>{4, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_TRUE(batch.rolledBack.empty());

    // Nothing created: action kind 8. No undo asked: nothing recorded.
    GObj* q = Point();
    Batch shownOnly;
    shownOnly.objs = {q};
    shownOnly.statuses = {kStatusReused | kStatusShownAgain};
    EXPECT_EQ(GObjBuildBatch(0, 0, 1, BatchGet, BatchRollback, &shownOnly, -2), q);
    ASSERT_EQ(UndoHistory().size(), 2u);
    v = ReadUndoRecord(UndoHistory()[1]);
    EXPECT_EQ(v.actionKind, 8);
    EXPECT_EQ(v.nameIndex, 0xFFFE);
    Batch unrecorded;
    unrecorded.objs = {Point()};
    unrecorded.statuses = {0};
    EXPECT_EQ(GObjBuildBatch(0, 0, 1, BatchGet, BatchRollback, &unrecorded, kBatchNoUndo),
              unrecorded.objs[0]);
    Batch reusedOnly;
    reusedOnly.objs = {q};
    reusedOnly.statuses = {kStatusReused};
    EXPECT_EQ(GObjBuildBatch(0, 0, 1, BatchGet, BatchRollback, &reusedOnly, -1), q);
    EXPECT_EQ(UndoHistory().size(), 2u);
}

TEST(GObjBuildBatch, FailingRecordRollsEverythingBack) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* seg = Make(2, {a, b}, 1);
    GObj* other = Point();
    SelAddObject(other);
    const SketchSnapshot before = TakeSketchSnapshot();
    Batch batch;
    uint16_t status;
    // The list is evaluated from left to right, and status is read after it is complete. These
    // objects exist before the allocator is replaced, so its failures strike the batch alone.
    batch.objs = {Point(), Make(2, {a, b}, 0, 0, 0, &status), Make(33, {b, a}, 0, Rotation(30))};
    ASSERT_EQ(batch.objs[1], seg);
    batch.statuses = {0, status, 0};
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailFrom(1);  // the pairs are had; the undo record is not
    EXPECT_EQ(GObjBuildBatch(1, 1, 3, BatchGet, BatchRollback, &batch, -1), nullptr);
    EXPECT_EQ(batch.rolledBack, (std::vector<int>{2, 1, 0}));
    // other was selected before the call, so an empty selection shows that the failed batch does
    // not bring the old one back.
    EXPECT_EQ(s->selection, nullptr);
    EXPECT_EQ(seg->hidden, 1);
    EXPECT_EQ(a->hidden, 0);  // hidden as a first parent, then shown again
    EXPECT_EQ(b->hidden, 0);
    SelAddObject(other);  // the failure cleared the selection; the snapshot had it
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_TRUE(UndoHistory().empty());
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST(GObjBuildBatch, SelectsOnlyDefinedShownSelectableResults) {
    ScopedSketch s;
    Rect16SetEmpty(&s->updateRect);
    GObj* shown = Point();
    shown->bounds = {10, 20, 30, 40};
    GObj* hidden = Point(1);
    hidden->bounds = {100, 100, 200, 200};
    GObj* undefined = Make(1, {Make(2, {Point(), Point()})});  // its compute leaves it undefined
    undefined->bounds = {-50, -50, -40, -40};
    GObj* rule = FreeOfClass(14, 51);  // a class without a selection mark
    rule->bounds = {0, 0, 1, 1};
    GObj* earlier = Point();
    SelAddObject(earlier);
    Batch batch;
    batch.objs = {shown, hidden, undefined, rule};
    batch.statuses = {0, 0, 0, 0};
    EXPECT_EQ(GObjBuildBatch(1, 0, 4, BatchGet, BatchRollback, &batch, -1), rule);
    std::vector<GObj*> selected;
    for (GObj* o = s->selection; o; o = o->selNext) selected.push_back(o);
    EXPECT_EQ(selected, Objs{shown});
    EXPECT_EQ(earlier->selNext, kNoLink);
    // The batch computes its results itself; the point came in with a count of 0.
    EXPECT_EQ(shown->recomputeCount, 1u);
    EXPECT_EQ(undefined->defined, 0);
    // The union of {10, 20, 30, 40} and {0, 0, 1, 1}: rule counts here although it cannot be
    // selected, while the 200 of hidden and the -50 of undefined are missing.
    Rect16 expected = {0, 0, 30, 40};  // the shown, defined results only
    EXPECT_TRUE(Rect16Equal(&s->updateRect, &expected));
    UndoRecordView v = ReadUndoRecord(UndoHistory().back());
    EXPECT_EQ(v.nameIndex, 4 * 2 - 2);  // from the selection: one point
}

}  // namespace
