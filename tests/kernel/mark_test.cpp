// The marked-object slots: groups, competing sources, bit-flag marks, their life through
// destruction and undo, and the finders of a centre, a mirror and a coordinate system.
#include "kernel/mark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "calc/coordsys.h"
#include "geometry/anglemark.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/check.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/menudirty.h"

namespace {

using namespace gobjtest;

constexpr int kGenusDistance = 43;
constexpr int kGenusMeasure = 46;
constexpr int kGenusCoordSystem = 34;
constexpr int kGenusAngleMark = 74;

// A current sketch with recording services and a fake clock (animations sleep on it).
class MarkFixture : public ::testing::Test {
  protected:
    MarkFixture()
        : tools_(RecordingToolServices()),
          dialogs_(RecordingDialogServices()),
          calc_(RecordingCalcServices()),
          shell_(RecordingShellServices()) {
        // The log is shared by all recorders and outlives a test, so it is emptied once they are
        // installed. Otherwise earlier calls would turn up in Reports() and in the call counts.
        ServiceLog().Clear();
    }
    SketchRecord* S() const { return sketch_.get(); }
    // Gives a reference into the live sketch, so each use reads the slot as the last call left it.
    MarkedSlot& Slot(int i) const { return S()->marked[i]; }
    GObj* P(double x = 0, double y = 0, int hidden = 0) {
        GObj* p = Make(0, {}, hidden);
        PointObjSetValue(p, x, y, 1, nullptr, 0);
        return p;
    }
    GObj* Of(int objClass, int genus) {
        GObj* o = FreeOfClass(objClass, genus);
        // The object is built without a computed value, so defined is set by hand. The finders
        // pass over undefined objects, as MarkSlotObject does for slot 0 in
        // SlotObjectOffersCentres.
        o->defined = 1;
        return o;
    }
    // The reports sent to the dialogs when a mark changes. As the tests read them, argument 0 is
    // the dialog record, argument 1 the item and argument 2 whether that item is now valid.
    std::vector<FakeCall> Reports() const { return ServiceLog().Calls("PropSetMarkedFlag"); }

    FakeClock clock_;
    ScopedSketch sketch_;
    ToolServicesGuard tools_;
    DialogServicesGuard dialogs_;
    CalcServicesGuard calc_;
    ShellServicesGuard shell_;
};

using MarkedSlots = MarkFixture;
using MarkSlotDefaults = MarkFixture;

TEST_F(MarkedSlots, WrongGenusIsRefusedAndChangesNothing) {
    // Slot 0 takes a point, so a line must be turned down before anything is written: no object,
    // no state, no mark bit and no report to the dialogs.
    GObj* line = Of(2, kGenusLine);
    EXPECT_EQ(MarkSetSlot(0, line, nullptr, 0), 0);
    EXPECT_EQ(Slot(0).obj, nullptr);
    EXPECT_EQ(Slot(0).state, 0);
    EXPECT_EQ(line->markBits, 0u);
    // A header slot holds no object of its own.
    EXPECT_EQ(MarkSetSlot(2, P(), nullptr, 0), 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MarkedSlots, RefusedIndicesChangeNothing) {
    GObj* p = P();
    const SketchSnapshot before = TakeSketchSnapshot();
    // The slots of a new sketch are all zero, so a zeroed array serves as their state before the
    // calls and can be compared byte by byte at the end.
    const MarkedSlot slotsBefore[kMarkedSlotCount] = {};
    // The lambdas capture nothing and so convert to plain function pointers. Each turns its answer
    // into an int, which makes 0 the common sign of a refusal, also for the calls that return a
    // pointer.
    struct Case {
        const char* what;
        int (*call)(GObj*);
    };
    const Case cases[] = {
        {"slot -1", [](GObj* o) { return MarkSetSlot(-1, o, nullptr, 0); }},
        {"flag 31", [](GObj* o) { return MarkSetSlot(31, o, nullptr, 0); }},
        {"flag 40", [](GObj* o) { return MarkSetSlot(40, o, nullptr, 0); }},
        {"valid 25", [](GObj*) { return MarkSlotIsValid(25); }},
        {"has flag 24", [](GObj* o) { return MarkHasFlag(o, 24); }},
        {"has flag 31", [](GObj* o) { return MarkHasFlag(o, 31); }},
        {"raw 25", [](GObj*) { return MarkSlotObjectRaw(25) ? 1 : 0; }},
        {"object -1", [](GObj*) { return MarkSlotObject(1, -1) ? 1 : 0; }},
    };
    for (const Case& c : cases) {
        // A build with kernel checks stops on a bad index, and the death test sees that in a child
        // process. Without the checks the call must answer 0. The comparisons after the loop hold
        // for both builds.
        if (kKernelChecked) {
            EXPECT_DEATH(c.call(p), "out of range") << c.what;
        } else {
            EXPECT_EQ(c.call(p), 0) << c.what;
        }
    }
    // A null object is no bug: it is simply not marked.
    EXPECT_EQ(MarkSetSlot(0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(MarkSetSlot(26, nullptr, nullptr, 0), 0);
    EXPECT_EQ(p->markBits, 0u);
    EXPECT_EQ(std::memcmp(S()->marked, slotsBefore, sizeof slotsBefore), 0);
    // The counter of a flag mark sits at its slot number minus 25: slot 26 counts in
    // markCounts[1], 27 in [2] and 30 in [5].
    for (int k = 0; k < kMarkFlagCount; ++k) EXPECT_EQ(S()->markCounts[k], 0);
    EXPECT_EQ(TakeSketchSnapshot(), before);
}

TEST_F(MarkedSlots, VectorGroupBecomesValidWhenItsLastMemberIsMarked) {
    GObj* end = P(1, 1);
    GObj* start = P(2, 2);
    EXPECT_EQ(MarkSetSlot(3, end, nullptr, 0), 1);
    // The member is stored at once, but MarkSlotIsValid answers for the whole group, which still
    // lacks its last member.
    EXPECT_EQ(MarkSlotIsValid(3), 0);
    EXPECT_EQ(MarkSetSlot(4, start, nullptr, 0), 1);
    EXPECT_EQ(Slot(2).state, 3);
    // The header slot shows the object of the group's first member, slot 3, and not the one marked
    // last.
    EXPECT_EQ(Slot(2).obj, end);
    EXPECT_EQ(MarkSlotIsValid(3), 1);
    EXPECT_EQ(MarkSlotIsValid(4), 1);
    EXPECT_EQ(MarkSlotIsGroupEnd(4), 1);
    EXPECT_EQ(MarkSlotIsGroupEnd(3), 0);
    EXPECT_NE(end->markBits & kMarkBitInSlot, 0u);
    // The dialogs hear of each member and of the group (header 2 is their item 0).
    const auto reports = Reports();
    ASSERT_FALSE(reports.empty());
    // The report of the group is the last but one in the log, so one more report follows it.
    const FakeCall& group = reports[reports.size() - 2];
    EXPECT_EQ(group.args[0], FakeArg{static_cast<const void*>(&S()->xformDialog)});
    EXPECT_EQ(group.args[1], FakeArg{int64_t{0}});
    EXPECT_EQ(group.args[2], FakeArg{int64_t{1}});
}

TEST_F(MarkedSlots, LastMemberWithAnEmptyMemberEmptiesTheGroup) {
    GObj* start = P();
    // The call returns 1 because the object itself is acceptable. Slot 3 is empty, though, so
    // completing the group fails and the new member is dropped along with it.
    EXPECT_EQ(MarkSetSlot(4, start, nullptr, 0), 1);
    EXPECT_EQ(Slot(2).state, 0);
    EXPECT_EQ(Slot(4).obj, nullptr);
    EXPECT_EQ(Slot(4).state, 0);
    EXPECT_EQ(start->markBits & kMarkBitInSlot, 0u);
    // 25 is the answer for an object that no slot holds.
    EXPECT_EQ(MarkSlotOfObject(start), 25);
}

TEST_F(MarkedSlots, AngleMeasurementEmptiesCompetingAngleSourcesOnly) {
    MarkSetSlot(6, P(1, 0), nullptr, 0);
    MarkSetSlot(7, P(0, 0), nullptr, 0);
    MarkSetSlot(8, P(0, 1), nullptr, 0);
    MarkSetSlot(10, Of(2, kGenusSegment), nullptr, 0);
    GObj* mark = Of(18, kGenusAngleMark);
    GObj* ratio = Of(7, kGenusMeasure);
    MarkSetSlot(14, ratio, nullptr, 0);
    // The three-point angle emptied the two-ray member above already; mark the angle mark now.
    MarkSetSlot(13, mark, nullptr, 0);
    EXPECT_EQ(Slot(13).obj, mark);
    EXPECT_EQ(Slot(5).state, 0) << "the angle mark empties the three-point angle";

    MarkSetSlot(6, P(1, 0), nullptr, 0);
    MarkSetSlot(7, P(0, 0), nullptr, 0);
    // The rivalry works both ways, and it is the last member that sets it off: once slot 8
    // completes the group, slot 13 is emptied.
    MarkSetSlot(8, P(0, 1), nullptr, 0);
    EXPECT_EQ(Slot(13).obj, nullptr) << "the three-point angle empties the angle mark";
    EXPECT_EQ(Slot(5).state, 3);

    GObj* measure = Of(7, kGenusAngleMeasure);
    // An angle measurement in slot 12 clears both the three-point and the two-ray sources, slots 5
    // to 11. The ratio in slot 14 has been there since before the first rivalry and must come
    // through all of them.
    EXPECT_EQ(MarkSetSlot(12, measure, nullptr, 0), 1);
    for (int s = 5; s <= 11; ++s) EXPECT_EQ(Slot(s).obj, nullptr) << "slot " << s;
    EXPECT_EQ(Slot(5).state, 0);
    EXPECT_EQ(Slot(12).obj, measure);
    EXPECT_EQ(Slot(14).obj, ratio) << "a ratio is no angle source";
}

TEST_F(MarkedSlots, RatioMeasurementEmptiesBothRatioGroups) {
    MarkSetSlot(16, Of(2, kGenusSegment), nullptr, 0);
    MarkSetSlot(17, Of(2, kGenusSegment), nullptr, 0);
    EXPECT_EQ(Slot(15).state, 3);
    MarkSetSlot(19, P(), nullptr, 0);
    MarkSetSlot(20, P(), nullptr, 0);
    // Header 18 has the members 19 to 21 and header 15 the members 16 and 17. Filling slot 21
    // completes the point ratio, and that is the moment the segment ratio gives way.
    MarkSetSlot(21, P(), nullptr, 0);
    EXPECT_EQ(Slot(18).state, 3);
    EXPECT_EQ(Slot(15).state, 0) << "the point ratio empties the segment ratio";
    MarkSetSlot(16, Of(2, kGenusSegment), nullptr, 0);
    // The segment ratio is filled again so that the measurement in slot 14 has something to clear.
    // The loop then looks at both groups, headers and members alike.
    MarkSetSlot(17, Of(2, kGenusSegment), nullptr, 0);
    GObj* measure = Of(7, kGenusMeasure);
    EXPECT_EQ(MarkSetSlot(14, measure, nullptr, 0), 1);
    for (int s = 15; s <= 21; ++s) EXPECT_EQ(Slot(s).obj, nullptr) << "slot " << s;
    EXPECT_EQ(Slot(14).obj, measure);
}

TEST_F(MarkedSlots, SecondDistanceMovesThePreviousOneToSlot22) {
    GObj* first = Of(7, kGenusDistance);
    GObj* second = Of(7, kGenusDistance);
    // Slot 23 holds the latest distance and slot 22 the one before it. The pair goes from empty to
    // (first, first) and then to (first, second).
    MarkSetSlot(23, first, nullptr, 0);
    EXPECT_EQ(Slot(22).obj, first) << "22 empty: filled with the same object";
    EXPECT_EQ(Slot(23).obj, first);
    MarkSetSlot(23, second, nullptr, 0);
    EXPECT_EQ(Slot(22).obj, first);
    EXPECT_EQ(Slot(23).obj, second);
}

TEST_F(MarkedSlots, DestructionEmptiesTheSlot) {
    GObj* p = P();
    MarkSetSlot(0, p, nullptr, 0);
    // The same object is held by a slot and carries a flag mark. Destroying it must undo both, or
    // the slot would point to an object that is gone and the counter would stay one too high.
    MarkSetSlot(27, p, nullptr, 0);
    EXPECT_EQ(S()->markCounts[2], 1);
    GObjDestroy(p, 1, 1);
    EXPECT_EQ(Slot(0).obj, nullptr);
    EXPECT_EQ(Slot(0).state, 0);
    EXPECT_EQ(S()->markCounts[2], 0);
}

TEST_F(MarkedSlots, UndoDetachKeepsTheSlotAndRedoMakesItValid) {
    uint16_t status = 0;
    GObj* p = GObjCreate(0, 0, 0, nullptr, 0, 1, 1, &status);
    ASSERT_NE(p, nullptr);
    PointObjSetValue(p, 5, 5, 1, nullptr, 0);
    MarkSetSlot(0, p, nullptr, 0);
    // UndoStep(1) undoes and UndoStep(0) redoes. The undone creation takes the object out of the
    // sketch without destroying it, so the slot may keep the pointer. State 1 or 2 means held but
    // not usable, and 3 means valid.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Slot(0).obj, p);
    EXPECT_TRUE(Slot(0).state == 1 || Slot(0).state == 2) << Slot(0).state;
    EXPECT_EQ(MarkSlotIsValid(0), 0);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(Slot(0).obj, p);
    EXPECT_EQ(Slot(0).state, 3);
    EXPECT_EQ(MarkSlotIsValid(0), 1);
}

TEST_F(MarkedSlots, DetachingAMemberInvalidatesTheGroupButKeepsIt) {
    GObj* end = P();
    GObj* start = P();
    MarkSetSlot(3, end, nullptr, 0);
    MarkSetSlot(4, start, nullptr, 0);
    ServiceLog().Clear();
    // The second argument says what happens to the object: 0 destroyed, 1 or 2 taken out, 3 put
    // back. Taking out a member empties the header's object and lowers its state to 2, while the
    // members stay, so that a redo can restore the group.
    MarkQueryForObject(start, 2);
    EXPECT_EQ(Slot(2).state, 2);
    EXPECT_EQ(Slot(2).obj, nullptr);
    EXPECT_EQ(Slot(3).obj, end);
    EXPECT_EQ(Slot(4).obj, start);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].args[2], FakeArg{int64_t{0}});
    // Once the member is back, the header gets state 3 and again shows the object of slot 3.
    MarkQueryForObject(start, 3);
    EXPECT_EQ(Slot(2).state, 3);
    EXPECT_EQ(Slot(2).obj, end);
    // Destruction is final, so the whole group goes. The surviving member must also lose its
    // in-slot bit, since no slot holds it any more.
    MarkQueryForObject(end, 0);
    EXPECT_EQ(Slot(2).state, 0);
    EXPECT_EQ(Slot(4).obj, nullptr) << "a destroyed member empties its group";
    EXPECT_EQ(start->markBits & kMarkBitInSlot, 0u);
}

TEST_F(MarkedSlots, BitFlagMarksCountAndClear) {
    GObj* objs[3] = {P(), P(), P()};
    for (GObj* o : objs) EXPECT_EQ(MarkSetSlot(26, o, nullptr, 0), 1);
    MarkSetSlot(26, objs[0], nullptr, 0);  // already set: no second count
    EXPECT_EQ(S()->markCounts[1], 3);
    EXPECT_EQ(MarkHasFlag(objs[1], 26), 1);
    // Clearing a flag mark takes it off all the objects that carry it, and the counter drops from
    // 3 to 0 with them.
    MarkClear(26);
    EXPECT_EQ(S()->markCounts[1], 0);
    for (GObj* o : objs) EXPECT_EQ(MarkHasFlag(o, 26), 0);
}

TEST_F(MarkedSlots, ScriptMarkGoesOnlyWhenThePlaybackAccepts) {
    GObj* p = P();
    MarkSetSlot(30, p, nullptr, 0);
    // The scripted value is what the playback answers when asked about the object being taken out.
    // With 0 the mark and its count stay, with 1 both go. It is asked each time, so two calls are
    // logged.
    ServiceLog().Script("ScriptPlaybackControl", int64_t{0});
    MarkQueryForObject(p, 1);
    EXPECT_EQ(MarkHasFlag(p, 30), 1);
    EXPECT_EQ(S()->markCounts[5], 1);
    ServiceLog().Script("ScriptPlaybackControl", int64_t{1});
    MarkQueryForObject(p, 1);
    EXPECT_EQ(MarkHasFlag(p, 30), 0);
    EXPECT_EQ(S()->markCounts[5], 0);
    const auto calls = ServiceLog().Calls("ScriptPlaybackControl");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args[0], FakeArg{int64_t{1}});
    EXPECT_EQ(calls[1].args[2], FakeArg{static_cast<const void*>(p)});
}

// While objects of the sketch carry the script mark, a re-inserted object is reported to the
// playback whether it still carries the mark or lost it to the undo before; its marks stay.
TEST_F(MarkedSlots, ARedoneObjectIsReportedToThePlaybackAndKeepsItsMarks) {
    GObj* marked = P();
    GObj* plain = P();
    ServiceLog().Clear();
    MarkQueryForObject(plain, 3);  // no playback marks here: nothing to tell
    EXPECT_TRUE(ServiceLog().Calls("ScriptPlaybackControl").empty());
    MarkSetSlot(30, marked, nullptr, 0);
    ServiceLog().Clear();
    ServiceLog().Script("ScriptPlaybackControl", int64_t{1});
    // The playback answers 1 here too, but for event 3 that answer removes nothing: the marked
    // object keeps its mark and the count stays 1.
    for (GObj* o : {marked, plain}) MarkQueryForObject(o, 3);
    const auto calls = ServiceLog().Calls("ScriptPlaybackControl");
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(calls[i].args[0], FakeArg{int64_t{3}});
    EXPECT_EQ(calls[0].args[2], FakeArg{static_cast<const void*>(marked)});
    EXPECT_EQ(calls[1].args[2], FakeArg{static_cast<const void*>(plain)});
    EXPECT_EQ(MarkHasFlag(marked, 30), 1);
    EXPECT_EQ(MarkHasFlag(plain, 30), 0);
    EXPECT_EQ(S()->markCounts[5], 1);
}

TEST_F(MarkedSlots, SlotOfAnUnmarkedObjectClearsItsInSlotBit) {
    GObj* p = P();
    // The bit is set by hand to contradict the slots, which are what counts: the stray bit is
    // cleared and the other mark bit, 1, is left alone.
    p->markBits = kMarkBitInSlot | 1;
    EXPECT_EQ(MarkSlotOfObject(p), 25);
    EXPECT_EQ(p->markBits, 1u);
    MarkSetSlot(0, p, nullptr, 0);
    // Now the opposite mismatch: slot 0 holds the object but the bit is missing. The lookup finds
    // slot 0 and sets the bit again.
    p->markBits = 0;
    EXPECT_EQ(MarkSlotOfObject(p), 0);
    EXPECT_NE(p->markBits & kMarkBitInSlot, 0u);
}

TEST_F(MarkedSlots, ClearingAMemberReportsItsGroup) {
    MarkSetSlot(6, P(), nullptr, 0);
    MarkSetSlot(7, P(), nullptr, 0);
    MarkSetSlot(8, P(), nullptr, 0);
    ServiceLog().Clear();
    // Clearing the middle member empties the header and all three members, but the dialogs get a
    // single report, for the group. Its item is the header number minus 2, so header 5 gives item
    // 3.
    MarkClear(7);
    for (int s = 5; s <= 8; ++s) EXPECT_EQ(Slot(s).obj, nullptr);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].args[1], FakeArg{int64_t{3}});
    EXPECT_EQ(reports[0].args[2], FakeArg{int64_t{0}});
}

TEST_F(MarkedSlots, CoordinateSystemMarksMenuGroupsOnTheFrontSketchOnly) {
    GObj* cs = Of(8, kGenusCoordSystem);
    // Bits left over from the setup are flushed first, so that the comparison shows only what
    // marking adds.
    MenuFlushUpdates();
    const uint32_t before = MenuDirtyBits();
    MarkSetSlot(24, cs, nullptr, 0);
    EXPECT_EQ(MenuDirtyBits(), before) << "not the front sketch";
    SketchActivateFront();
    MarkSetSlot(24, cs, nullptr, 0);
    // The mask holds the three bits 0x1000, 0x800 and 0x2. Comparing with the full mask requires
    // all of them and ignores any others. Marking the same object again is enough to set them.
    EXPECT_EQ(MenuDirtyBits() & 0x1802u, 0x1802u);
}

TEST_F(MarkedSlots, DetachedCoordinateSystemIsReplacedAndMarkedAgainOnReinsertion) {
    GObj* marked = Of(8, kGenusCoordSystem);
    GObj* other = Of(8, kGenusCoordSystem);
    MarkSetSlot(24, marked, nullptr, 0);
    MarkQueryForObject(marked, 1);
    // A missing coordinate system is replaced at once by another one in the sketch, where the
    // group members tested above just wait for their object. The wasMarked field of the removed
    // one remembers that it held the slot.
    EXPECT_EQ(Slot(24).obj, other);
    EXPECT_EQ(Slot(24).state, 3);
    EXPECT_EQ(reinterpret_cast<CoordSystem*>(marked)->wasMarked, 1);
    MarkQueryForObject(marked, 3);
    // Putting it back takes the slot from the replacement, and wasMarked is reset so that it does
    // not claim the slot a second time.
    EXPECT_EQ(Slot(24).obj, marked);
    EXPECT_EQ(Slot(24).state, 3);
    EXPECT_EQ(reinterpret_cast<CoordSystem*>(marked)->wasMarked, 0);
}

TEST_F(MarkedSlots, AnimationIsAskedForGroupEndsOnly) {
    GObj* end = P(10, 10);
    GObj* start = P(40, 40);
    MarkSetSlot(3, end, nullptr, 1);
    EXPECT_EQ(clock_.sleeps, 0) << "slot 3 ends no group";
    MarkSetSlot(4, start, nullptr, 1);
    // The sleeps add up over the test: 10 for the vector, then 6 more for the angle measurement,
    // which makes 16. Slot 12 has no group around it and counts as an end of its own.
    EXPECT_EQ(clock_.sleeps, 10);
    GObj* measure = Of(7, kGenusAngleMeasure);
    MarkSetSlot(12, measure, nullptr, 1);
    EXPECT_EQ(clock_.sleeps, 16);
}

TEST_F(MarkedSlots, NewSketchHoldsTheDialogDefaults) {
    const XformDialogRecord& d = S()->xformDialog;
    EXPECT_EQ(d.markedPoints, 1);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.numerator, 1.0);
    EXPECT_EQ(d.denominator, 2.0);
    EXPECT_EQ(d.length, S()->unitLength);
}

// ---- the finders

TEST_F(MarkSlotDefaults, SlotObjectOffersCentres) {
    // With 0 as the first argument only a shown object is returned, with 1 a hidden one is
    // accepted too. An undefined object is refused even with 1.
    EXPECT_EQ(MarkSlotObject(1, 0), nullptr);
    GObj* p = P();
    MarkSetSlot(0, p, nullptr, 0);
    EXPECT_EQ(MarkSlotObject(0, 0), p);
    p->defined = 0;
    EXPECT_EQ(MarkSlotObject(1, 0), nullptr) << "undefined";
    p->defined = 1;
    GObj* vertex = P();
    MarkSetSlot(6, P(), nullptr, 0);
    MarkSetSlot(7, vertex, nullptr, 0);
    MarkSetSlot(8, P(), nullptr, 0);
    // For a header slot the answer is the member that can serve as a centre: the vertex in slot 7
    // for header 5, the ratio's first point in slot 21 for header 18.
    EXPECT_EQ(MarkSlotObject(0, 5), vertex);
    GObj* first = P();
    MarkSetSlot(19, P(), nullptr, 0);
    MarkSetSlot(20, P(), nullptr, 0);
    MarkSetSlot(21, first, nullptr, 0);
    EXPECT_EQ(MarkSlotObject(0, 18), first);
    first->hidden = 1;
    EXPECT_EQ(MarkSlotObject(0, 18), nullptr);
    EXPECT_EQ(MarkSlotObject(1, 18), first);
}

TEST_F(MarkSlotDefaults, CentreComesFromTheSlotsInPassOrder) {
    GObj* vertex = P(5, 5);
    MarkSetSlot(6, P(), nullptr, 0);
    MarkSetSlot(7, vertex, nullptr, 0);
    MarkSetSlot(8, P(), nullptr, 0);
    GObj* first = P(7, 7);
    MarkSetSlot(19, P(), nullptr, 0);
    MarkSetSlot(20, P(), nullptr, 0);
    MarkSetSlot(21, first, nullptr, 0);
    // Kind 2 takes the ratio's first point before the angle's vertex; kind 1 the vertex first.
    EXPECT_EQ(MarkCentreOrDefault(2), first);
    EXPECT_EQ(Slot(0).obj, first);
    // The answer stays marked in slot 0, so the slot is emptied before the next search, here and
    // below.
    MarkClear(0);
    EXPECT_EQ(MarkCentreOrDefault(1), vertex);
    MarkClear(0);
    // A shown candidate wins over a hidden one earlier in the order.
    vertex->hidden = 1;
    EXPECT_EQ(MarkCentreOrDefault(1), first);
    MarkClear(0);
    first->hidden = 1;
    // Both candidates are hidden by now, so the first pass finds none. The second pass goes by the
    // order of kind 1 again, where the vertex leads.
    GObj* found = MarkCentreOrDefault(1);
    EXPECT_EQ(found, vertex) << "second pass: hidden ones";
    EXPECT_EQ(vertex->hidden, 0) << "the centre is shown";
}

TEST_F(MarkSlotDefaults, CentreIsTheNearestPointToTheWindowCentre) {
    GObj* far = P(400, 400);
    GObj* near = P(110, 90);
    GObj* hiddenNearer = P(100, 101, 1);
    (void)far;
    (void)hiddenNearer;
    // The point at (110, 90) is about 14 from the centre and the one at (400, 400) about 424. The
    // hidden point is just 1 away but loses, since hidden points are looked at only when no shown
    // one is found.
    EXPECT_EQ(MarkCentreOrDefault(1), near) << "no view: centre (100, 100), shown points first";
    EXPECT_EQ(Slot(0).obj, near);
}

TEST_F(MarkSlotDefaults, CentreWithinTheVisibleRectangleOfTheView) {
    P(100, 100);  // the no-view centre; outside the view's rectangle
    GObj* inside = P(1010, 1050);
    // The fixture's address merely serves as a non-null view, so that the finder takes the
    // rectangle from the window. The point at (100, 100), which would be at distance 0 without a
    // view, then lies outside and drops out.
    ServiceLog().Script("AppDocFindSketchView", static_cast<const void*>(this));
    ServiceLog().Script("ViewSyncSketchRect", int64_t{1});
    S()->window = {1000, 1000, 1200, 1100};
    EXPECT_EQ(MarkCentreOrDefault(1), inside);
}

TEST_F(MarkSlotDefaults, NewCentrePointIsUndoneByOneUndo) {
    // The sketch has no objects at all, so a point is created at the no-view centre (100, 100) and
    // marked. Undoing once must leave no object behind, and the slot may not stay valid.
    GObj* made = MarkCentreOrDefault(1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->objClass, 1);
    EXPECT_EQ(PointObjPosition(made).x, 100);
    EXPECT_EQ(PointObjPosition(made).y, 100);
    EXPECT_EQ(Slot(0).obj, made);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(S()->firstObject, nullptr);
    EXPECT_NE(Slot(0).state, 3);
}

TEST_F(MarkSlotDefaults, NearestLineBySlopeOrVerticalDistance) {
    // A sloped line y = x through (0, 0): distance from (100, 100) is 0; a vertical line x = 130
    // with a stale slope must be measured by |x0 - cx| = 30.
    GObj* sloped = Of(2, kGenusLine);
    GObj* vertical = Of(2, kGenusLine);
    StraightRecord* a = StraightObjRecord(sloped);
    *a = {0, 0, 1, 1, 1, 1, 1};
    StraightRecord* b = StraightObjRecord(vertical);
    *b = {130, 0, 130, 10, 0, 10, -1000};
    EXPECT_EQ(MarkLineOrNearest(), sloped);
    MarkClear(1);
    *a = {0, 50, 1, 50, 1, 0, 0};  // horizontal, 50 away
    // The horizontal line is 50 away and the vertical one 30, so the vertical one wins. Measured
    // by its slope of -1000 it would pass x = 100 at y = 30000 and lose.
    EXPECT_EQ(MarkLineOrNearest(), vertical);
    EXPECT_EQ(Slot(1).obj, vertical);
}

TEST_F(MarkSlotDefaults, NearestLineTakesHiddenOnesInTheSecondPass) {
    // With no line in the sketch the answer is null. Unlike the search for a centre, this one
    // creates nothing.
    EXPECT_EQ(MarkLineOrNearest(), nullptr);
    GObj* hidden = FreeOfClass(2, kGenusLine);
    hidden->defined = 1;
    GObjSetHidden(hidden, 1, 0);
    *StraightObjRecord(hidden) = {0, 0, 1, 1, 1, 1, 1};
    EXPECT_EQ(MarkLineOrNearest(), hidden);
    EXPECT_EQ(hidden->hidden, 0);
}

// CoordSysTrigFlags scripted per system: the system's colour word holds x + 2 y.
void TrigFromColour(GObj* system, int* xTrig, int* yTrig) {
    *xTrig = system->colour & 1;
    *yTrig = (system->colour >> 1) & 1;
}

TEST_F(MarkSlotDefaults, CoordinateSystemScoresAndCreation) {
    calc_.record().CoordSysTrigFlags = TrigFromColour;
    GObj* plain = Of(8, kGenusCoordSystem);  // trig 0, 0
    GObj* trigX = Of(8, kGenusCoordSystem);
    trigX->colour = 1;  // x trig
    int created = -1;
    // The second and third arguments are the x and y trig settings wanted. A request for (1, 0)
    // finds the system with colour 1, and (0, 0) finds the one with colour 0.
    EXPECT_EQ(MarkCoordSystemOrDefault(0, 1, 0, 0, &created, 0, 0, 0), trigX);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(MarkCoordSystemOrDefault(0, 0, 0, 0, &created, 0, 0, 0), plain);
    // A hidden system whose parents are shown keeps its 4.
    GObjSetHidden(plain, 1, 0);
    EXPECT_EQ(MarkCoordSystemOrDefault(0, 0, 0, 0, &created, 0, 0, 0), plain);
    // Not reusable: selected as one undoable step, created set, marked.
    EXPECT_EQ(MarkCoordSystemOrDefault(0, 1, 0, 1, &created, 0, 0, 0), trigX);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ServiceLog().Calls("GraphSelectCoordSystem").size(), 1u);
    EXPECT_EQ(Slot(24).obj, trigX);
    // Marked and valid: returned at once unless the search is forced.
    EXPECT_EQ(MarkCoordSystemOrDefault(0, 0, 0, 1, &created, 0, 0, 0), trigX);
    // The sixth argument forces the search. The marked system is then passed over although it
    // matches (1, 0), and the hidden one is returned.
    EXPECT_EQ(MarkCoordSystemOrDefault(0, 1, 0, 0, &created, 1, 0, 0), plain);
}

TEST_F(MarkSlotDefaults, CoordinateSystemCreatedWithTrigFlagsAndPosition) {
    GObj* made = Of(8, kGenusCoordSystem);
    // An undefined system is no candidate for the search, so the same object can play the new
    // system that the scripted service hands back.
    made->defined = 0;  // not a candidate
    ServiceLog().Script("GraphCreateAxesObjects", static_cast<const void*>(made));
    int created = 0;
    // With 0 as the fourth argument nothing may be created, so the answer is null. The single call
    // counted below comes from the next line, where that argument is 1.
    EXPECT_EQ(MarkCoordSystemOrDefault(3, 1, 0, 0, &created, 0, 0, 0), nullptr);
    EXPECT_EQ(MarkCoordSystemOrDefault(3, 1, 0, 1, &created, 0, 12.5, -4), made);
    EXPECT_EQ(created, 1);
    const auto calls = ServiceLog().Calls("GraphCreateAxesObjects");
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<FakeArg> expected = {int64_t{1}, int64_t{3}, int64_t{0}, int64_t{0},
                                           int64_t{0}, int64_t{1}, 12.5,       -4.0};
    // The second logged argument is the 3 passed first to the finder, and the last two are the
    // position, handed on unchanged.
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_EQ(Slot(24).obj, made);
    EXPECT_EQ(clock_.sleeps, 0) << "a new system is marked without animation";
}

}  // namespace
