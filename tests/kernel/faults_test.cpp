// Lifetime and re-entrancy faults of the kernel: a title set to itself, overlays that push
// themselves while drawn, selected objects that are destroyed, a deferred call that flushes the
// queue it runs from, a batch whose pairs cannot be had, hidden values that redo must give back,
// stored texts that claim more bytes than they have, children outside the object list met by a
// deletion, and a recompute that must not spend the memory reserves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/batch.h"
#include "kernel/deferred.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/wstr.h"
#include "tests/kernel/undo_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"

namespace {

using namespace gobjtest;
using namespace undotest;
using Objs = std::vector<GObj*>;

// --- A title set to itself ---

TEST(KernelFaults, TitleSetFromTheSketchsOwnTitle) {
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "with memory" : "out of memory");
        ScopedSketch s;
        ASSERT_EQ(SketchSetTitle(u"Trokut i kružnica", s.get()), 0);
        FailingAllocator fake;
        int result;
        {
            RawAllocatorGuard guard(fake.Record());
            if (!memory) fake.FailAlways();
            result = SketchSetTitle(s->title, s.get());
        }
        KernelReservesAlloc();
        if (memory) {
            EXPECT_EQ(result, 0);
            ASSERT_NE(s->title, nullptr);
            EXPECT_EQ(std::u16string(s->title), u"Trokut i kružnica");
        } else {
            EXPECT_EQ(result, 100);
            EXPECT_EQ(s->title, nullptr);
        }
    }
}

// --- Overlays pushed or removed while a pass draws ---

struct PassOverlay {
    Overlay overlay{};
    std::string name;
    std::function<void(PassOverlay*)> onDraw;
    int draws = 0;
    ~PassOverlay() { OverlayRemove(&overlay); }
};

std::vector<std::string>* passLog = nullptr;

void DrawPass(Overlay* o, const Rect16*, DrawPort*) {
    auto* p = reinterpret_cast<PassOverlay*>(o);
    passLog->push_back(p->name);
    // A guard, so that a pass that never ends shows as a long log instead of a hang.
    if (++p->draws > 5) {
        OverlayRemove(o);
        return;
    }
    if (p->onDraw) p->onDraw(p);
}

TEST(KernelFaults, APassDrawsEachOverlayOnceWhateverCallbacksPush) {
    struct Case {
        const char* what;
        std::function<void(PassOverlay*)> onB;  // what b's callback does
        std::vector<std::string> first, second;
    };
    static PassOverlay fresh;
    fresh.name = "n";
    const Case cases[] = {
        {"b brings itself to the top",
         [](PassOverlay* b) { OverlayPush(&b->overlay, DrawPass); },
         {"a", "b", "c"},
         {"a", "c", "b"}},
        {"b takes itself off and pushes itself again",
         [](PassOverlay* b) {
             OverlayRemove(&b->overlay);
             OverlayPush(&b->overlay, DrawPass);
         },
         {"a", "b", "c"},
         {"a", "c", "b"}},
        {"b brings a, already drawn, to the top",
         [](PassOverlay* b) {
             Overlay* a = b->overlay.next;
             if (a) OverlayPush(a, DrawPass);
         },
         {"a", "b", "c"},
         {"b", "c", "a"}},
        {"b pushes a new overlay, drawn in the same pass",
         [](PassOverlay*) { OverlayPush(&fresh.overlay, DrawPass); },
         {"a", "b", "c", "n"},
         {"a", "b", "c", "n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch s;
        std::vector<std::string> log;
        passLog = &log;
        PassOverlay a, b, cc;
        a.name = "a";
        b.name = "b";
        cc.name = "c";
        fresh.draws = 0;
        OverlayPush(&a.overlay, DrawPass);
        OverlayPush(&b.overlay, DrawPass);
        OverlayPush(&cc.overlay, DrawPass);
        b.onDraw = c.onB;
        const Rect16 r = {0, 0, 100, 100};
        OverlayDrawAll(&r, nullptr);
        EXPECT_EQ(log, c.first);
        log.clear();
        b.onDraw = nullptr;
        OverlayDrawAll(&r, nullptr);
        // The second pass shows the order the first one left, each overlay once.
        EXPECT_EQ(log, c.second);
        OverlayRemove(&fresh.overlay);
        passLog = nullptr;
    }
}

// --- Selected objects that leave the sketch ---

TEST(KernelFaults, AnObjectLeavingTheSketchLeavesTheSelection) {
    struct Case {
        const char* what;
        void (*leave)(GObj* obj, ArenaList* batch);
        bool stillAlive;
    };
    const Case cases[] = {
        {"destroyed", [](GObj* obj, ArenaList*) { GObjDestroy(obj, 1, 1); }, false},
        {"removed", [](GObj* obj, ArenaList*) { GObjRemoveFromSketch(obj); }, true},
        {"rolled back from a batch", [](GObj*, ArenaList* batch) { BatchRollbackTo(0, batch); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DestroyCounter destroyed;
        ScopedSketch s;
        GObj* kept = Point();
        GObj* leaving = Point();
        GObj* added = leaving;
        ArenaList batch = 0;
        ASSERT_EQ(BatchAppend(&batch, &added, 0), 1);
        destroyed.Watch(leaving);
        SelAddObject(kept);
        SelAddObject(leaving);
        SelAddObject(Point());
        const Objs others = {Selection()[0], kept};
        c.leave(leaving, &batch);
        EXPECT_EQ(destroyed.Count(leaving), c.stillAlive ? 0 : 1);
        EXPECT_EQ(Selection(), others);
        if (c.stillAlive) {
            EXPECT_EQ(leaving->selNext, kNoLink);
        }
        SelClearSelection();  // walks the whole chain
        EXPECT_EQ(s->selection, nullptr);
        if (c.stillAlive) GObjDestroy(leaving, 0, 1);
        ArenaFree(&batch);
    }
}

// --- A deferred call that flushes the queue it runs from ---

std::vector<std::string> deferredLog;

int LoggedCall(void* user, int phase) {
    auto* name = static_cast<const char*>(user);
    deferredLog.push_back(std::string(name) + ":" + std::to_string(phase));
    if (std::string(name) == "shut-down" && phase == 0) DeferredCallFlushAll();
    return 2;  // never done on its own
}

TEST(KernelFaults, FlushFromInsideARunningDeferredCall) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    deferredLog.clear();
    static const char kShutDown[] = "shut-down";
    static const char kLater[] = "later";
    ASSERT_EQ(DeferredCallPost(LoggedCall, const_cast<char*>(kShutDown)), 1);
    ASSERT_EQ(DeferredCallPost(LoggedCall, const_cast<char*>(kLater)), 1);
    DeferredCallRunHead();
    // The running call is taken off the queue and freed once, when it returns.
    EXPECT_EQ(deferredLog, (std::vector<std::string>{"shut-down:0", "later:1"}));
    EXPECT_FALSE(DeferredCallPending());
    EXPECT_EQ(fake.liveBlocks(), 0u);
    DeferredCallRunHead();
    EXPECT_EQ(deferredLog.size(), 2u);
}

int ModalLoopCall(void* user, int phase) {
    deferredLog.push_back(std::string(static_cast<const char*>(user)) + ":" +
                          std::to_string(phase));
    if (phase == 1) DeferredCallRunHead();  // the idle pass re-entered from a last call
    return 1;
}

TEST(KernelFaults, AFlushRunsNoQueuedCallWithPhaseZero) {
    deferredLog.clear();
    static const char kFirst[] = "first";
    static const char kSecond[] = "second";
    ASSERT_EQ(DeferredCallPost(ModalLoopCall, const_cast<char*>(kFirst)), 1);
    ASSERT_EQ(DeferredCallPost(ModalLoopCall, const_cast<char*>(kSecond)), 1);
    DeferredCallFlushAll();
    EXPECT_EQ(deferredLog, (std::vector<std::string>{"first:1", "second:1"}));
    EXPECT_FALSE(DeferredCallPending());
}

// --- A batch whose pairs cannot be had ---

TEST(KernelFaults, BatchCommitWithoutMemoryForItsPairsRollsBack) {
    DestroyCounter destroyed;
    ScopedSketch s;
    GObj* seg = Child({Point(), Point()}, 2, 2, 14);
    GObjSetHidden(seg, 1, 0);
    GObjSetHidden(seg, 0, 0);
    const int hiddenBefore = s->hiddenCount;
    GObj* p = Point();
    GObj* q = Point();
    destroyed.Watch(p);
    destroyed.Watch(q);
    ArenaList batch = 0;
    for (GObj* obj : {p, q}) {
        GObj* given = obj;
        ASSERT_EQ(BatchAppend(&batch, &given, 0), 1);
    }
    GObj* given = seg;
    ASSERT_EQ(BatchAppend(&batch, &given, kStatusReused | kStatusShownAgain), 1);
    int result;
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        result = BatchCommit(&batch);
    }
    KernelReservesAlloc();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(batch, 0u);
    EXPECT_EQ(destroyed.Count(p), 1);
    EXPECT_EQ(destroyed.Count(q), 1);
    EXPECT_EQ(seg->hidden, 1);
    EXPECT_EQ(s->hiddenCount, hiddenBefore + 1);
    EXPECT_TRUE(UndoAllRecords().empty());
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// --- Redo gives back the hidden values undo took ---

TEST(KernelFaults, RedoRestoresTheHiddenValueOfEachObject) {
    struct Case {
        const char* what;
        bool byConstruction;  // hidden as a batch's first parent (4), else by the user (1)
        int value;
    };
    for (const Case& c :
         {Case{"hidden by a construction", true, 4}, Case{"hidden by the user", false, 1}}) {
        SCOPED_TRACE(c.what);
        ScopedSketch s;
        GObj* centre = Point();
        GObj* pre = Point();
        GObj* image = nullptr;
        if (c.byConstruction) {
            image = Make(33, {pre, centre}, 0, Rotation(45));
            struct One {
                GObj* obj;
            } one{image};
            auto get = [](int, void* user, uint16_t* status) -> GObj* {
                *status = 0;
                return static_cast<One*>(user)->obj;
            };
            ASSERT_EQ(GObjBuildBatch(0, 1, 1, get, BatchRollbackItem, &one, -1), image);
        } else {
            GObjSetHidden(pre, 1, 1);
        }
        ASSERT_EQ(pre->hidden, c.value);
        const int hiddenAfterAction = s->hiddenCount;
        const SketchSnapshot afterAction = TakeSketchSnapshot();
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(UndoStep(1), 0);
            EXPECT_EQ(pre->hidden, 0);
            EXPECT_EQ(SketchCheckInvariants(), "");
            ASSERT_EQ(UndoStep(0), 0);
            EXPECT_EQ(pre->hidden, c.value);
            EXPECT_EQ(s->hiddenCount, hiddenAfterAction);
            EXPECT_EQ(TakeSketchSnapshot(), afterAction);
            EXPECT_EQ(SketchCheckInvariants(), "");
        }
    }
}

// --- A batch that hides a parent it made itself ---

struct Items {
    std::vector<GObj*> objs;
    std::vector<uint16_t> statuses;
};

GObj* ItemAt(int i, void* user, uint16_t* status) {
    auto* items = static_cast<Items*>(user);
    *status = items->statuses[size_t(i)];
    return items->objs[size_t(i)];
}

// The first parent of a result may itself be a result of the same batch: hiding a made one must
// not cut the chain that lists what the batch made; one shown again for the batch stays shown, so
// that undo and redo each give back one state.
TEST(KernelFaults, BatchHidingAParentItMadeKeepsEveryItemInItsRecord) {
    ScopedSketch s;
    GObj* centre = Point();
    GObj* earlier = Point();
    GObj* shownAgain = Point();
    GObjSetHidden(shownAgain, 1, 0);
    GObjSetHidden(shownAgain, 0, 0);
    GObj* made = Point();
    GObj* imageOfMade = Make(33, {made, centre}, 0, Rotation(30));
    GObj* imageOfShown = Make(33, {shownAgain, centre}, 0, Rotation(60));
    Items items;
    items.objs = {earlier, shownAgain, made, imageOfMade, imageOfShown};
    items.statuses = {0, kStatusReused | kStatusShownAgain, 0, 0, 0};
    ASSERT_EQ(GObjBuildBatch(0, 1, 5, ItemAt, BatchRollbackItem, &items, -1), imageOfShown);
    ASSERT_EQ(UndoHistory().size(), 1u);
    UndoRecordView v = ReadUndoRecord(s->undoTop);
    ASSERT_EQ(v.entries.size(), 4u);
    EXPECT_EQ(v.entries[0].type, kUndoCreated);
    EXPECT_EQ(v.entries[0].objects, (Objs{imageOfShown, imageOfMade, made, earlier}));
    EXPECT_EQ(v.entries[1].type, kUndoShown);
    EXPECT_EQ(v.entries[1].objects, Objs{shownAgain});
    EXPECT_EQ(v.entries[2].type, kUndoHidden);
    EXPECT_EQ(v.entries[2].objects, Objs{made});
    EXPECT_EQ(made->hidden, 4);
    EXPECT_EQ(shownAgain->hidden, 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(UndoStep(1), 0);
        for (GObj* obj : {earlier, made, imageOfMade, imageOfShown})
            EXPECT_FALSE(GObjIsListed(obj));
        EXPECT_EQ(shownAgain->hidden, 1);
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        for (GObj* obj : {earlier, made, imageOfMade, imageOfShown}) EXPECT_TRUE(GObjIsListed(obj));
        EXPECT_EQ(made->hidden, 4);
        EXPECT_EQ(shownAgain->hidden, 0);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// --- Stored texts that claim more than they hold ---

TEST(KernelFaults, StoredTextCountBeyondItsSourceIsRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        int result;  // 0: refused
        std::u16string text;
    };
    const Case cases[] = {
        {"count within the source", {3, 0, 'a', 'b', 'c', 0}, 4, u"abc"},
        {"count to the last byte", {2, 0, 'a', 'b'}, 3, u"ab"},
        {"count past the source", {200, 0, 'a', 'b', 0, 0}, 0, u""},
        {"largest count, tiny source", {0xFF, 0xFF, 'a'}, 0, u""},
        {"no room for the count", {1}, 0, u""},
        {"empty source", {}, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied into a block of exactly its size, so that an over-read shows under ASan.
        std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<size_t>(c.source.size(), 1)]);
        std::copy(c.source.begin(), c.source.end(), block.get());
        const uint8_t* stored = block.get();
        int lossy = -1;
        EXPECT_EQ(DocTextToWide(nullptr, 0, stored, c.source.size(), 3, &lossy), c.result);
        char16_t out[8] = {u'#', u'#'};
        EXPECT_EQ(DocTextToWide(out, 8, stored, c.source.size(), 3, &lossy), c.result);
        EXPECT_EQ(std::u16string(out), c.text);
    }
}

// --- Children outside the object list met by a deletion ---

TEST(KernelFaults, DeletionStepsOverAChildThatWasNeverInserted) {
    DestroyCounter destroyed;
    ScopedSketch s;
    GObj* a = Point();
    GObj* listedChild = Child({a});
    GObjTemplate templ = {};
    templ.constraint = 1;
    templ.objClass = 1;
    templ.genus = 4;
    templ.layerKey = kGObjLayerKeyUnplaced;
    uint16_t status = 0;
    GObj* unlisted =
        GObjCreateWithParents(&templ, nullptr, Parents({a}), 0, nullptr, 0, 0, &status, 0);
    ASSERT_NE(unlisted, nullptr);
    ASSERT_FALSE(GObjIsListed(unlisted));
    destroyed.Watch(unlisted);
    GObj* first = nullptr;
    GObj* last = nullptr;
    ASSERT_EQ(UndoCollectForDelete(a, &first, &last), 0);
    Objs chain;
    for (GObj* o = first; o; o = o->chainNext) chain.push_back(o);
    EXPECT_EQ(chain, (Objs{listedChild, a}));
    EXPECT_EQ(destroyed.Count(unlisted), 0);
    EXPECT_EQ(GObjListAt(unlisted->parents, 0), a);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // The caller's object is the caller's to free; then the detached ones go.
    GObjDestroy(unlisted, 0, 1);
    GObjDestroy(listedChild, 0, 1);
    GObjDestroy(a, 0, 1);
}

// --- A recompute keeps the reserves ---

TEST(KernelFaults, RecomputeOfManyParentsKeepsTheReserves) {
    ScopedSketch s;
    std::vector<GObj*> points;
    for (int i = 0; i < 20; ++i) points.push_back(Point());
    ArenaList parents = 0;
    for (GObj* p : points) ASSERT_EQ(GObjListAppend(&parents, p), 1);
    GObjTemplate templ = {};
    templ.constraint = 1;
    templ.objClass = 1;
    templ.genus = 4;
    templ.layerKey = kGObjLayerKeyUnplaced;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 1, 0, &status, 0);
    ASSERT_NE(obj, nullptr);
    obj->defined = 1;
    CountingCompute compute;
    KernelReservesAlloc();
    ASSERT_EQ(KernelReservesPresent(), kReserveSmall | kReserveLarge);
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        GObjRecompute(obj, nullptr, 0);
    }
    EXPECT_EQ(KernelReservesPresent(), kReserveSmall | kReserveLarge);
    EXPECT_EQ(compute.Calls(obj), 0);
    EXPECT_EQ(obj->defined, 0);
    KernelReservesAlloc();
    GObjRecompute(obj, nullptr, 0);
    EXPECT_EQ(compute.Calls(obj), 1);
}

}  // namespace
