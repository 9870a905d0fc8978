// Applying undo records: each entry type undone and redone, steps that are all or nothing,
// detaching and reattaching, and deletions with the constructions' delete rules.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "kernel/batch.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/undo_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/small_stack.h"
#include "tests/support/undo_reader.h"

namespace {

using namespace gobjtest;
using namespace undotest;
using Objs = std::vector<GObj*>;

// Sorted, so that selections compare as sets.
Objs Sorted(Objs v) {
    // The copy is sorted by address, and duplicates are kept, so an object selected twice would
    // still make a comparison fail.
    std::sort(v.begin(), v.end());
    return v;
}

Objs SelectedSet() {
    return Sorted(Selection());
}

// --- Entry types undone and redone ---

// A case acts once (leaving one record); undo must give back the sketch as it was before, redo
// the sketch as it was after, with the selections given. Objects whose creation is undone keep
// their own lists while detached, so the arena is not compared after such an undo.
struct RoundTrip {
    // The text goes into the failure trace, so a failing check can be matched to its case.
    const char* what;
    std::function<void()> act;
    // Both selections are functions, not lists, because a case may create its objects inside act.
    // A pointer such as made is still null when the case is written down and is read only after
    // the step has run.
    std::function<Objs()> selectedAfterUndo;
    std::function<Objs()> selectedAfterRedo;
    bool undoDetaches = false;
};

// Runs act, then one undo and one redo, and compares whole snapshots at each stop. act must leave
// exactly one record. On return that record is on the undo side again, so cases can follow one
// another in the same sketch, each starting from the state the previous one left.
void CheckRoundTrip(const RoundTrip& c) {
    SCOPED_TRACE(c.what);
    const size_t records = UndoHistory().size();
    const SketchSnapshot before = TakeSketchSnapshot();
    c.act();
    ASSERT_EQ(UndoHistory().size(), records + 1);
    const SketchSnapshot after = TakeSketchSnapshot();
    // The address is kept to show that the steps move this same record from the undo side to the
    // redo side and back, and do not write a new one.
    UndoRecord* record = CurrentSketch->undoTop;
    ASSERT_EQ(UndoStep(1), 0);
    SketchSnapshot undone = TakeSketchSnapshot();
    // Only the arena size is overwritten. The rest of the snapshot is still compared, so an undone
    // creation must otherwise match the earlier sketch in full.
    if (c.undoDetaches) undone.arenaWords = before.arenaWords;
    EXPECT_EQ(undone, before);
    EXPECT_EQ(SelectedSet(), Sorted(c.selectedAfterUndo()));
    EXPECT_EQ(CurrentSketch->redoTop, record);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(UndoCheckHistory(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(TakeSketchSnapshot(), after);
    EXPECT_EQ(SelectedSet(), Sorted(c.selectedAfterRedo()));
    EXPECT_EQ(CurrentSketch->undoTop, record);
    EXPECT_EQ(SketchCheckInvariants(), "");
    EXPECT_EQ(UndoCheckHistory(), "");
}

// The cases build on each other: made from the first is the selection the second must restore.
// Their order therefore matters, and a new case has to account for the selection left before it.
TEST(UndoApply, ObjectEntriesRoundTrip) {
    ScopedSketch s;
    CountingCompute compute;  // recomputing keeps every object defined
    GObj* a = Point();
    GObj* b = Point();
    Child({a, b}, 71, 2, 12);  // a line: both points have children lists already
    GObj* h = Point();
    GObj* made = nullptr;
    GObj* shownAgain = Child({a, b}, 2, 2, 14);
    // Hidden during setup, so that a later request for the same construction finds it and has to
    // show it again.
    GObjSetHidden(shownAgain, 1, 0);
    uint16_t status = 0;
    auto none = [] { return Objs{}; };
    CheckRoundTrip({"created, the selection before it recorded (1, 28)",
                    [&] {
                        SelAddObject(a);
                        made = Make(2, {a, h}, 0, 0, 1, &status);
                        made->defined = 1;
                    },
                    [&] { return Objs{a}; }, [&] { return Objs{made}; }, true});
    // One entry for the creation and one for the selection that held a beforehand. The second is
    // what lets undo select a again.
    EXPECT_EQ(ReadUndoRecord(s->undoTop).entries.size(), 2u);
    CheckRoundTrip({"a reused hidden object shown again (8, 28)",
                    [&] {
                        // The parents are given as b, a although the object was built from a, b.
                        // The lookup must still find it, return the same pointer, and report the
                        // swapped order in the status along with the reuse and the showing.
                        EXPECT_EQ(Make(2, {b, a}, 0, 0, 1, &status), shownAgain);
                        EXPECT_EQ(status, kStatusReused | kStatusShownAgain | kStatusReversed);
                    },
                    [&] { return Objs{made}; }, [&] { return Objs{shownAgain}; }});
    EXPECT_EQ(ReadUndoRecord(s->undoTop).entries[0].type, kUndoShown);
    // One step back and one forward: the look at the hidden flag in between leaves the history and
    // the sketch where the next case expects them.
    UndoStep(1);
    EXPECT_EQ(shownAgain->hidden, 1);  // undoing the creation hides it again
    UndoStep(0);
    // The last argument of 1 makes the change leave a record, which CheckRoundTrip counts. Undo
    // brings h back into view and selects it; redo hides it and leaves nothing selected.
    CheckRoundTrip({"hidden (7)", [&] { GObjSetHidden(h, 1, 1); }, [&] { return Objs{h}; }, none});
    CheckRoundTrip({"shown (8)", [&] { GObjSetHidden(h, 0, 1); }, none, [&] { return Objs{h}; }});
    GObj* last = Child({a, h}, 2, 2, 14);
    CheckRoundTrip({"deleted (2)",
                    [&] {
                        // Deleting takes two calls. Collecting unlists the objects and chains them
                        // from first, then recording turns that chain into one record. Both belong
                        // inside act, since the state before the collecting is what undo must give
                        // back.
                        GObj* first = nullptr;
                        GObj* end = nullptr;
                        ASSERT_EQ(UndoCollectForDelete(last, &first, &end), 0);
                        UndoDescriptor d = {kUndoActionDelete, -1, 0, nullptr};
                        ASSERT_EQ(UndoRecordObjectList(&d, first, 0), 0);
                    },
                    [&] { return Objs{last}; }, none});
    // With b hidden, an entry naming a and b must select a alone, in both directions.
    GObjSetHidden(b, 1, 0);
    CheckRoundTrip({"selection (26), hidden objects left out",
                    [&] {
                        Commit({Objects(kUndoSelect, {a, b})});
                    },
                    [&] { return Objs{a}; }, [&] { return Objs{a}; }});
}

// Two objects built one on the other go into a batch and are committed together. They must leave
// one record, so a single undo removes both. Afterwards a is selected: it is the parent of seg
// that is not itself part of the batch.
TEST(UndoApply, CreationBatchRoundTrip) {
    ScopedSketch s;
    CountingCompute compute;
    GObj* a = Point();
    Child({a}, 71, 2, 12);
    ArenaList batch = 0;
    GObj* p = nullptr;
    GObj* seg = nullptr;
    CheckRoundTrip({"two objects of one batch",
                    [&] {
                        p = Make(0, {});
                        seg = Make(2, {a, p});
                        // The handle starts at 0 and is passed by address to each append. After
                        // the commit it must be 0 again, which is checked at the end.
                        ASSERT_EQ(BatchAppend(&batch, &p, 0), 1);
                        ASSERT_EQ(BatchAppend(&batch, &seg, 0), 1);
                        ASSERT_EQ(BatchCommit(&batch), 1);
                    },
                    [&] { return Objs{a}; },
                    [&] {
                        return Objs{p, seg};
                    },
                    true});
    // The entry lists the later object first: seg, then the point p it depends on.
    EXPECT_EQ(ReadUndoRecord(s->undoTop).entries[0].objects, (Objs{seg, p}));
    EXPECT_EQ(batch, 0u);
}

// Entries of types with no known meaning, with or without a payload, must not stop a step: both
// directions return 0 and the record changes sides. The callback between them is called once per
// step, with phase 2 on undo and 3 on redo.
TEST(UndoApply, CallbackAndUnknownTypes) {
    // Declared before the sketch and so destroyed after it. A callback made while the sketch is
    // being torn down would still find a live log.
    CallbackLog log;
    ScopedSketch s;
    Entry unknown{40, {1, 2, 3, 4, 5}};
    Commit({unknown, Callback(&log, LogCallback), Entry{0, {}}, Entry{255, {}}});
    UndoRecord* record = s->undoTop;
    EXPECT_EQ(UndoStep(1), 0);
    EXPECT_EQ(s->redoTop, record);
    EXPECT_EQ(UndoStep(0), 0);
    EXPECT_EQ(s->undoTop, record);
    EXPECT_EQ(log.phases, (std::vector<int>{2, 3}));
}

// A drag of two points with a dependent midpoint, a values list and a parameter, recorded as the
// moving code writes it; undo and redo exchange every state.
TEST(UndoApply, StateExchangeOfMovedObjects) {
    // Both entry types take the same payload and must behave alike, so the whole body runs once
    // for each.
    for (int type : {17, 21}) {
        SCOPED_TRACE(type);
        ScopedSketch s;
        // Static, because the service functions below are lambdas without captures and could not
        // reach an ordinary local.
        static GObj* parameter;
        CalcServicesGuard calc(RecordingCalcServices());
        calc.record().CalcIsParameter = [](GObj* obj) { return obj == parameter ? 1 : 0; };
        calc.record().CalcSetParamValue = [](GObj* obj, int, double value) {
            reinterpret_cast<CalcObject*>(obj)->part.num.value = value;
            return 1;
        };
        CountingCompute compute;
        GObj* p = Point();
        GObj* q = Point();
        GObj* mid = Child({p, q});
        // The midpoint is the average of its parents. At the start that is (0 + 10) / 2 = 5 and (0
        // + 20) / 2 = 10; after the drag it is (100 + 30) / 2 = 65 and (50 + 40) / 2 = 45. These
        // are the numbers checked after undo and redo.
        compute.Script(mid, [](GObj* obj, const ObjRef* parents, int) {
            Pt(obj)->x = (Pt(ObjRefDeref(parents[0]))->x + Pt(ObjRefDeref(parents[1]))->x) / 2;
            Pt(obj)->y = (Pt(ObjRefDeref(parents[0]))->y + Pt(ObjRefDeref(parents[1]))->y) / 2;
        });
        GObj* valued = Point();
        valued->values = Values({1.5});
        parameter = FreeOfClass(11, 64);
        reinterpret_cast<CalcObject*>(parameter)->part.num.value = 5.0;
        Pt(p)->x = 0, Pt(p)->y = 0;
        Pt(q)->x = 10, Pt(q)->y = 20;
        GObjUpdateFrom(p);
        // One double takes two 32-bit words in the list. The words are copied now because the list
        // is freed during the move below, and they serve both as the recorded state and as the
        // expected result.
        const uint32_t oldValues[2] = {ArenaItemAt(valued->values, 0),
                                       ArenaItemAt(valued->values, 1)};

        // The record keeps the start states; then everything moves.
        Entry states{kUndoStates, PointState(0, 0)};
        std::vector<uint8_t> qState = PointState(10, 20);
        // The states are laid end to end in the order in which the moved objects are listed, p and
        // then q. Nothing in the payload says which state belongs to which object.
        states.payload.insert(states.payload.end(), qState.begin(), qState.end());
        // The null references only reserve room in the payload. The object sits at offset 0, and
        // the two words of its value are written over the nulls at offsets 4 and 8.
        Entry values = Objects(kUndoValues, {valued, nullptr, nullptr});
        StoreU32(values.payload.data() + 4, oldValues[0]);
        StoreU32(values.payload.data() + 8, oldValues[1]);
        Entry params = Objects(kUndoParams, {parameter, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr});
        // The parameter's old value goes in at offset 8 of its entry, not right after the
        // reference at offset 0.
        StoreF64(params.payload.data() + 8, 5.0);
        Pt(p)->x = 100, Pt(p)->y = 50;
        Pt(q)->x = 30, Pt(q)->y = 40;
        // The old list is given up and a new one built, so undo has to bring back the contents and
        // cannot rely on the old list still being there.
        ArenaFree(&valued->values);
        valued->values = Values({-2.25});
        reinterpret_cast<CalcObject*>(parameter)->part.num.value = 7.0;
        GObjUpdateFrom(p);
        Commit({Objects(type, {p, q}), states, values, params, Objects(kUndoSelect, {p})}, 0,
               {22, -1, 0, nullptr});
        // Clearing the script's counts and saving the objects' own counters makes the numbers
        // below count the steps alone, without the setup.
        compute.Clear();
        const uint32_t countP = p->recomputeCount, countQ = q->recomputeCount;

        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(Pt(p)->x, 0);
        EXPECT_EQ(Pt(q)->y, 20);
        EXPECT_EQ(Pt(mid)->x, 5);  // the dependent follows
        EXPECT_EQ(Pt(mid)->y, 10);
        EXPECT_EQ(ArenaItemAt(valued->values, 0), oldValues[0]);
        EXPECT_EQ(ArenaItemAt(valued->values, 1), oldValues[1]);
        EXPECT_EQ(reinterpret_cast<CalcObject*>(parameter)->part.num.value, 5.0);
        // The counter goes up by one per step even though the point's compute function is not
        // called, so it reads one more after the undo and two more after the redo.
        EXPECT_EQ(p->recomputeCount, countP + 1);
        EXPECT_EQ(q->recomputeCount, countQ + 1);
        EXPECT_EQ(compute.Calls(mid), 1);
        EXPECT_EQ(compute.Calls(p), 0);  // placed by the exchange, not recomputed
        EXPECT_EQ(Selection(), (Objs{p}));

        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(Pt(p)->x, 100);
        EXPECT_EQ(Pt(q)->x, 30);
        EXPECT_EQ(Pt(mid)->x, 65);
        EXPECT_EQ(Pt(mid)->y, 45);
        double v;
        // The two words are put back together as a double with memcpy, the reverse of how the list
        // stores it.
        uint32_t words[2] = {ArenaItemAt(valued->values, 0), ArenaItemAt(valued->values, 1)};
        std::memcpy(&v, words, sizeof v);
        EXPECT_EQ(v, -2.25);
        EXPECT_EQ(reinterpret_cast<CalcObject*>(parameter)->part.num.value, 7.0);
        EXPECT_EQ(p->recomputeCount, countP + 2);
        EXPECT_EQ(compute.Calls(mid), 2);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// A class that refuses its state part-way: the states exchanged before it go back, and so do
// the values and parameters.
TEST(UndoApply, RefusedStateLeavesEveryStateAsItWas) {
    ScopedSketch s;
    ClassTableGuard table;
    // The measuring pass succeeds and asks for 4 bytes; any later pass answers 20. The refusal
    // therefore comes when the exchange is already under way and p, listed before the circle, may
    // have its new state.
    table[3].pickleState = [](PickleContext* ctx) {
        if (ctx->pass == kPicklePassMeasure) ctx->destination.size = 4;
        return ctx->pass == kPicklePassMeasure ? 0 : 20;
    };
    GObj* p = Point();
    GObj* circle = FreeOfClass(3, 22);
    GObj* valued = Point();
    valued->values = Values({1.5});
    Pt(p)->x = 3;
    Entry states{kUndoStates, PointState(-1, -1)};
    // Lengthened so that the 4 bytes the circle asks for fit behind the state of p. A shorter
    // entry would be turned down for its size and the refusal would never be reached.
    states.payload.resize(20);
    Entry values = Objects(kUndoValues, {valued, nullptr});
    Commit({Objects(kUndoMoved, {p, circle}), states, values});
    const uint32_t word = ArenaItemAt(valued->values, 0);
    // The class's own code comes back unchanged as the result of the step. The x of p must still
    // be 3; a value of -1 would mean its exchange was not taken back.
    EXPECT_EQ(UndoStep(1), 20);
    EXPECT_EQ(Pt(p)->x, 3);
    EXPECT_EQ(ArenaItemAt(valued->values, 0), word);
    EXPECT_NE(s->undoTop, nullptr);
    // A states entry too short for the objects is a bad record, refused before anything changes.
    Entry shortStates{kUndoStates, PointState(-1, -1)};
    Commit({Objects(kUndoMoved, {p, p}), shortStates});
    EXPECT_EQ(UndoStep(1), 39);
    EXPECT_EQ(Pt(p)->x, 3);
}

// A point on a segment, dragged along it: its parameter follows the position the step restores,
// so recomputing it from the segment keeps it there.
TEST(UndoApply, PointOnAPathTakesItsParameterFromTheRestoredPosition) {
    using geomtest::Build;
    using geomtest::FreePoint;
    using geomtest::PoolDouble;
    ScopedSketch s;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(2, {a, b});
    GObj* on = Build(15, {seg}, {0.5});
    ASSERT_EQ(geomtest::Pos(on).x, 50);
    Entry states{kUndoStates, PointState(50, 0)};
    // The segment runs from x = 0 to x = 100, so moving the point to 80 makes its parameter 80 /
    // 100 = 0.8. Undo places it at 50 and must derive 0.5 again.
    PointObjSetValue(on, 80, 0, 1, nullptr, 0);  // the drag
    ASSERT_EQ(PoolDouble(on, 0), 0.8);
    Commit({Objects(kUndoMoved, {on}), states});
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(geomtest::Pos(on).x, 50);
    EXPECT_EQ(PoolDouble(on, 0), 0.5);
    // Recomputing from the segment places the point by its parameter. Had undo left 0.8 there, the
    // point would jump from 50 back to 80.
    GObjUpdateFrom(seg);
    EXPECT_EQ(geomtest::Pos(on).x, 50);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(PoolDouble(on, 0), 0.8);
    GObjUpdateFrom(seg);
    EXPECT_EQ(geomtest::Pos(on).x, 80);
}

// --- Steps are all or nothing ---

struct HandlerCall {
    int type;
    int undo;
    bool operator==(const HandlerCall&) const = default;
};
// These are globals because the handler table holds lambdas without captures. Calls are logged in
// order with their direction, so a test can tell an entry being applied from one being taken back.
std::vector<HandlerCall> handlerCalls;
bool handlerArmed = false;      // type 9 answers 33
bool handlerAllocates = false;  // type 10 takes and gives back a list of the arena

const UndoEntryHandlers kFakeHandlers = {
    .apply =
        [](int type, int undo, uint8_t*, uint32_t) {
            handlerCalls.push_back({type, undo});
            if (type == 10 && handlerAllocates) {
                ArenaList list = 0;
                // The allocation may fail while the allocator is refusing. That is ignored and the
                // entry still answers 0, so in such a test the failure comes from type 9.
                if (ArenaAlloc(2, &list, 1)) ArenaFree(&list);
            }
            return type == 9 && handlerArmed ? 33 : 0;
        },
    .discard = [](int, int, uint8_t*, uint32_t) {},
};

// Installs the fake handlers for one scope and puts the previous ones back at the end. Resetting
// the globals here keeps an armed failure or old calls from leaking into the next test or loop
// pass.
class HandlersGuard {
  public:
    HandlersGuard() : previous_(UndoEntryHandlersInstall(&kFakeHandlers)) {
        handlerCalls.clear();
        handlerArmed = false;
        handlerAllocates = false;
    }
    ~HandlersGuard() { UndoEntryHandlersInstall(previous_); }

  private:
    const UndoEntryHandlers* previous_;
};

// Runs twelve combinations: the failing entry first, in the middle or last, failing by a reattach
// or by a handler, on undo and on redo. Each time the sketch, both history tops and the selection
// must be as before, and the same step must succeed once the cause is removed.
TEST(UndoAtomicStep, FailingEntryTakesBackTheOthers) {
    enum Failure { kReattach, kHandler };
    for (int position : {0, 1, 2}) {
        for (Failure failure : {kReattach, kHandler}) {
            for (int undo : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "position " << position << ", failure "
                                                << (failure == kReattach ? "reattach" : "handler")
                                                << (undo ? ", undo" : ", redo"));
                HandlersGuard handlers;
                ScopedSketch s;
                GObj* a = Point();
                GObj* h = Point();
                GObj* created = Child({a});
                GObj* holder = Point();
                GObj* failing = nullptr;  // the object whose reattach fails
                // This is the handler failure; for the reattach failure it is replaced by an entry
                // naming the object.
                Entry f{9, {}};
                if (failure == kReattach) {
                    failing = Child({holder});
                    // Undo fails restoring a deleted object, redo restoring a created one.
                    if (undo) UndoDetachObject(failing, 1);
                    f = Objects(undo ? kUndoDeleted : kUndoCreated, {failing});
                }
                GObjSetHidden(h, 1, 0);
                Entry hide = Objects(kUndoHidden, {h});
                Entry create = Objects(kUndoCreated, {created});
                Entry other{10, {}};
                // Both directions work through the entries from the first one on. The type 10
                // entry therefore runs before the failure at positions 1 and 2, and is never
                // reached at position 0.
                std::vector<Entry> entries = position == 0   ? std::vector{f, hide, create, other}
                                             : position == 1 ? std::vector{hide, other, f, create}
                                                             : std::vector{hide, other, create, f};
                Commit(entries);
                if (!undo) {
                    ASSERT_EQ(UndoStep(1), 0);  // to the redo side, failing nothing yet
                }

                ArenaFiller filler;
                FailingAllocator fake;
                if (failure == kReattach) {
                    // Three things together make the reattach fail: the holder's children list has
                    // no free place, the arena has no room for a larger one, and the allocator
                    // will not supply more. With any of them missing the list could grow and the
                    // step would succeed.
                    FillChildren(holder);
                    filler.Fill();
                    // A fatal assertion inside a helper ends only that helper, so the test has to
                    // ask whether one was raised.
                    ASSERT_FALSE(HasFatalFailure());
                } else {
                    handlerArmed = true;
                }
                // Taken after the arena has been filled, so that the filling itself does not show
                // up as a difference.
                const SketchSnapshot before = TakeSketchSnapshot();
                UndoRecord* undoTop = s->undoTop;
                UndoRecord* redoTop = s->redoTop;
                handlerCalls.clear();
                int rc;
                {
                    // The failing allocator is in place for the step alone. The snapshots and
                    // checks that follow need memory of their own.
                    RawAllocatorGuard guard(fake.Record());
                    if (failure == kReattach) fake.FailAlways();
                    rc = UndoStep(undo);
                }
                KernelReservesAlloc();
                EXPECT_EQ(rc, failure == kReattach ? 100 : 33);
                EXPECT_EQ(TakeSketchSnapshot(), before);
                EXPECT_EQ(s->undoTop, undoTop);
                EXPECT_EQ(s->redoTop, redoTop);
                EXPECT_EQ(s->selection, nullptr);
                EXPECT_EQ(SketchCheckInvariants(), "");
                if (failing) {
                    EXPECT_FALSE(GObjIsListed(failing));
                }
                // The handler entry before the failure is applied, then taken back.
                std::vector<HandlerCall> expected;
                // With the handler failing at position 1 on undo, the calls are 10 forward, 9
                // forward, 10 backward: (10, 1), (9, 1), (10, 0). The entry that failed is not
                // itself taken back.
                if (position > 0) expected.push_back({10, undo});
                if (failure == kHandler) expected.push_back({9, undo});
                if (position > 0) expected.push_back({10, !undo});
                EXPECT_EQ(handlerCalls, expected);

                // Once the failure is gone the step runs.
                filler.Release();
                handlerArmed = false;
                EXPECT_EQ(UndoStep(undo), 0);
                // The record hides h and creates an object, so undo shows h and unlists the
                // object, while redo does the opposite. The failing object ends up listed either
                // way, as each direction was set up to restore it.
                EXPECT_EQ(h->hidden, undo ? 0 : 1);
                EXPECT_EQ(GObjIsListed(created), !undo);
                if (failing) {
                    EXPECT_TRUE(GObjIsListed(failing));
                }
                EXPECT_EQ(SketchCheckInvariants(), "");
                EXPECT_EQ(UndoCheckHistory(), "");
            }
        }
    }
}

// Ten children of one parent leave in the first entry; an entry after it allocates in the arena,
// which may compact lists; a later entry fails. Putting the ten back needs the room they left in
// the parent's children list, and no memory is to be had.
TEST(UndoAtomicStep, RoomLeftByDetachedObjectsSurvivesTheStep) {
    HandlersGuard handlers;
    ScopedSketch s;
    GObj* parent = Point();
    std::vector<GObj*> children;
    for (int i = 0; i < 12; ++i) children.push_back(Child({parent}));
    Entry created{kUndoCreated, {}};
    // An entry for several objects is made by joining the payloads of entries for one object each.
    for (int i = 0; i < 10; ++i) {
        Entry one = Objects(kUndoCreated, {children[size_t(i)]});
        created.payload.insert(created.payload.end(), one.payload.begin(), one.payload.end());
    }
    // The order is the point of the test: the objects leave, then the arena is used, then the
    // failure comes. With the allocation ahead of the detaching, there would be no freed room for
    // it to disturb.
    Commit({created, Entry{10, {}}, Entry{9, {}}});
    ArenaFiller filler;
    filler.Fill();
    handlerArmed = true;
    handlerAllocates = true;
    const SketchSnapshot before = TakeSketchSnapshot();
    int rc;
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        rc = UndoStep(1);
    }
    KernelReservesAlloc();
    EXPECT_EQ(rc, 33);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    // Two children never left and ten were put back, which gives twelve again.
    EXPECT_EQ(ArenaCountOf(parent->children), 12);
    EXPECT_EQ(SketchCheckInvariants(), "");
    filler.Release();
}

TEST(UndoAtomicStep, FailingPerformNowCommitReturnsItsCode) {
    HandlersGuard handlers;
    ScopedSketch s;
    // The point starts hidden, so the entry that shows it makes a real change before type 9 fails,
    // and that change has to be reversed.
    GObj* h = Point(1);
    Commit({});  // an earlier record stays undoTop
    UndoRecord* earlier = s->undoTop;
    const SketchSnapshot before = TakeSketchSnapshot();
    handlerArmed = true;
    // The final argument of 1 applies the record as part of the commit, so the handler's 33
    // becomes the result of the commit.
    EXPECT_EQ(Commit({Objects(kUndoShown, {h}), Entry{9, {}}}, 1), 33);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_EQ(h->hidden, 1);
    EXPECT_EQ(s->undoTop, earlier);
    ASSERT_NE(s->redoTop, nullptr);  // the record stays on the redo side
    // The kept record links back to the earlier one, so the two sides still form one history.
    EXPECT_EQ(UndoRecordPrevious(s->redoTop), earlier);
    // The same through UndoRecordObjectList.
    handlerCalls.clear();
    UndoDescriptor d = {9, -2, 0, nullptr};
    // No objects are passed here; the descriptor alone is enough to reach the armed handler and
    // get its code back.
    EXPECT_EQ(UndoRecordObjectList(&d, nullptr, 1), 33);
    EXPECT_EQ(UndoCheckHistory(), "");
}

// A reattach relinks before it lists: when one parent's children list cannot grow, the links
// made to the others are taken back and the object stays detached where it was kept.
TEST(UndoAtomicStep, FailedReattachLeavesTheObjectDetached) {
    ScopedSketch s;
    GObj* roomy = Point();
    GObj* full = Point();
    GObj* before = Point();
    // The order of the parents matters. The link to roomy can be made first, and full then
    // refuses, which leaves one link to take back.
    GObj* obj = Child({roomy, full});
    Point();  // obj is not the last object
    UndoDetachObject(obj, 1);
    EXPECT_EQ(obj->ringNext, before);  // its list predecessor is kept
    FillChildren(full);
    ArenaFiller filler;
    filler.Fill();
    const SketchSnapshot snapshot = TakeSketchSnapshot();
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(UndoReattachObject(obj), 100);
    }
    KernelReservesAlloc();
    EXPECT_EQ(TakeSketchSnapshot(), snapshot);
    EXPECT_FALSE(GObjIsListed(obj));
    // An index of -1 means the object is not in the list, so the link made to roomy is gone again.
    EXPECT_EQ(ArenaIndexOf(roomy->children, ObjRefOf(obj)), -1);
    EXPECT_EQ(obj->ringNext, before);
    filler.Release();
    EXPECT_EQ(UndoReattachObject(obj), 0);
    // The object returns to its old place right after its former predecessor, not to the end of
    // the list.
    EXPECT_EQ(obj->listPrev, before);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// --- Deletion ---

std::vector<GObj*> ChainFrom(GObj* first) {
    std::vector<GObj*> out;
    for (GObj* o = first; o && out.size() < 100000; o = o->chainNext) out.push_back(o);
    return out;
}

TEST(UndoDelete, PointWithASegmentOnIt) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* p = Point();
    GObj* seg = Child({a, p}, 2, 2, 14);
    GObj* first = nullptr;
    GObj* last = nullptr;
    ASSERT_EQ(UndoCollectForDelete(p, &first, &last), 0);
    EXPECT_EQ(ChainFrom(first), (Objs{seg, p}));  // children before parents
    EXPECT_EQ(last, p);
    EXPECT_FALSE(GObjIsListed(p));
    EXPECT_FALSE(GObjIsListed(seg));
    UndoDescriptor d = {kUndoActionDelete, -1, 0, nullptr};
    ASSERT_EQ(UndoRecordObjectList(&d, first, 0), 0);
    ASSERT_EQ(UndoStep(1), 0);
    // Both back, the point before the segment, both selected.
    EXPECT_EQ(p->listNext, seg);
    EXPECT_EQ(SelectedSet(), Sorted({p, seg}));
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_FALSE(GObjIsListed(p));
    EXPECT_FALSE(GObjIsListed(seg));
    EXPECT_EQ(s->lastObject, a);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// The delete rules: which parents go with a deleted object, and in what order.
TEST(UndoDelete, DeleteRules) {
    struct Built {
        GObj* target;
        Objs expected;  // the chain
        Objs stays;     // objects that must stay listed
    };
    struct Case {
        const char* what;
        // A function, because the objects have to be created inside the sketch opened for the
        // case, which does not exist yet when the table is filled.
        std::function<Built()> build;
    };
    const std::vector<Case> cases = {
        {"rule 1, unit point 62: every listed parent, with its other children",
         [] {
             GObj* o = Point();
             GObj* q = Point();
             GObj* z = Point();
             GObj* u = Child({o, q}, 62);
             GObj* e = Child({o, z}, 2, 2, 14);
             // o and q go as parents of u, and e goes because it is another child of o. It comes
             // before o in the chain, as children precede parents. z stays: it is a parent of e,
             // but the rule applies to the parents of u.
             return Built{u, {u, e, o, q}, {z}};
         }},
        {"rule 1, unit point 65",
         [] {
             GObj* o = Point();
             GObj* q = Point();
             GObj* u = Child({o, q}, 65);
             return Built{u, {u, o, q}, {}};
         }},
        {"rule 1, coordinate system 69",
         [] {
             GObj* x = Point();
             GObj* y = Point();
             GObj* cs = Child({x, y}, 69);
             return Built{cs, {cs, x, y}, {}};
         }},
        {"rule 2, unit point 60: a first parent left without children",
         [] {
             GObj* o = Point();
             GObj* u = Child({o}, 60);
             return Built{u, {u, o}, {}};
         }},
        {"rule 2, unit point 61: a first parent with other children stays",
         [] {
             GObj* o = Point();
             GObj* u = Child({o}, 61);
             GObj* e = Child({o});
             // o still has e as a child, so it is kept, and the chain holds nothing but the unit
             // point.
             return Built{u, {u}, {o, e}};
         }},
        {"rule 3, iterated image 18: the second parent left without children",
         [] {
             GObj* f = Point();
             GObj* g = Point();
             GObj* i = Child({f, g}, 18);
             // f is left without children too, but this rule looks only at the second parent, so f
             // stays.
             return Built{i, {i, g}, {f}};
         }},
        {"rule 3 with a second parent that keeps children",
         [] {
             GObj* f = Point();
             GObj* g = Point();
             GObj* i = Child({f, g}, 18);
             GObj* e = Child({g});
             return Built{i, {i}, {f, g, e}};
         }},
        {"rule 4, axis 66: the first parent when childless, then the second with its children",
         [] {
             GObj* o = Point();
             GObj* q = Point();
             GObj* axis = Child({o, q}, 66);
             GObj* e = Child({q});
             // The two parents are treated differently. o goes because the axis was its last
             // child, while q goes although it still has e, and takes e along ahead of itself.
             return Built{axis, {axis, o, e, q}, {}};
         }},
        {"rule 4 with a first parent that keeps children",
         [] {
             GObj* o = Point();
             GObj* q = Point();
             GObj* axis = Child({o, q}, 66);
             GObj* e = Child({o});
             return Built{axis, {axis, q}, {o, e}};
         }},
        {"no rule: a segment leaves its points",
         [] {
             GObj* a = Point();
             GObj* b = Point();
             GObj* seg = Child({a, b}, 2, 2, 14);
             return Built{seg, {seg}, {a, b}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch s;
        Built built = c.build();
        GObj* first = nullptr;
        GObj* last = nullptr;
        ASSERT_EQ(UndoCollectForDelete(built.target, &first, &last), 0);
        EXPECT_EQ(ChainFrom(first), built.expected);
        // Collecting alone already takes the objects off the list, before any record exists.
        for (GObj* o : built.expected) EXPECT_FALSE(GObjIsListed(o));
        for (GObj* o : built.stays) EXPECT_TRUE(GObjIsListed(o));
        EXPECT_EQ(SketchCheckInvariants(), "");
        UndoDescriptor d = {kUndoActionDelete, -1, 0, nullptr};
        ASSERT_EQ(UndoRecordObjectList(&d, first, 0), 0);
        ASSERT_EQ(UndoStep(1), 0);
        for (GObj* o : built.expected) EXPECT_TRUE(GObjIsListed(o));
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// Each of the 20000 points is a child of the one before, so deleting the first takes them all. On
// a small stack, collecting, undoing and redoing must not use stack in proportion to the depth of
// the chain.
TEST(UndoDelete, DeepChainOnASmallStack) {
    constexpr int kDeep = 20000;
    ScopedSketch s;
    GObj* keep = Point();
    Objs chain = {Point()};
    for (int i = 1; i < kDeep; ++i) chain.push_back(Child({chain.back()}));
    OnSmallStack([&] {
        GObj* first = nullptr;
        GObj* last = nullptr;
        ASSERT_EQ(UndoCollectForDelete(chain.front(), &first, &last), 0);
        Objs collected = ChainFrom(first);
        // Children come before parents, so the expected chain is the construction order reversed,
        // deepest point first.
        Objs expected(chain.rbegin(), chain.rend());
        EXPECT_EQ(collected, expected);
        EXPECT_EQ(s->firstObject, keep);
        EXPECT_EQ(s->lastObject, keep);
        UndoDescriptor d = {kUndoActionDelete, -1, 0, nullptr};
        ASSERT_EQ(UndoRecordObjectList(&d, first, 0), 0);
        ASSERT_EQ(UndoStep(1), 0);
        // After undo the deepest point is last again, as it was when built; after redo only the
        // unrelated point remains.
        EXPECT_EQ(s->lastObject, chain.back());
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(s->lastObject, keep);
    });
    EXPECT_EQ(SketchCheckInvariants(), "");
}

}  // namespace
