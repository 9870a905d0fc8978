// Marks on objects edited with undo: creation at the clicked place, the tick cycle, the slide
// along an arc, the style and direction command, the reuse of an identical mark, and the names of
// the undo entries.
#include <gtest/gtest.h>

#include <string>

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/segmark.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/track_script.h"
#include "text/objmark.h"
#include "text/textsvc.h"
#include "tools/command.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

constexpr uint32_t kShift = 0x23;

class MarkEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        SegMarkDefaults = {0.0, 1, 0, 1, 0};
        h.text().record() = *TextServicesDefault();
    }
    void TearDown() override { SegMarkDefaults = saved; }
    static SegmentMark& S(GObj* obj) { return *reinterpret_cast<SegmentMark*>(obj); }
    static int Marks() {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            if (o->objClass == kClassSegmentMark) ++n;
        return n;
    }
    // The newest undo record's action name.
    static std::u16string Newest() {
        char16_t text[256] = u"^A";
        UndoActionName(text, kUndoCommandItem);
        return text;
    }

    SegMarkState saved = SegMarkDefaults;
    TrackHarness h;
};

TEST_F(MarkEdit, ACreatedMarkSitsWhereClickedAndUndoRedoTakeItAwayAndBack) {
    GObj* seg = Build(kRowSegment, {FreePoint(40, 80), FreePoint(200, 80)});
    SegMarkDefaults.ticks = 2;
    GObj* m = MarkCreateAt(seg, Point16{160, 83}, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(S(m).position, 0.75);
    EXPECT_EQ(S(m).ticks, 2);
    EXPECT_EQ(CurrentSketch->selection, m);
    EXPECT_EQ(Marks(), 1);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Marks(), 0);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(Marks(), 1);
    EXPECT_DOUBLE_EQ(S(m).position, 0.75);
    // An identical mark is reused, not made twice.
    GObj* again = MarkCreateAt(seg, Point16{160, 83}, 0);
    EXPECT_EQ(again, m);
    EXPECT_EQ(Marks(), 1);
}

TEST_F(MarkEdit, TheCountCyclesAndShiftKeepsTheDefault) {
    GObj* seg = Build(kRowSegment, {FreePoint(40, 80), FreePoint(200, 80)});
    GObj* m = MarkCreateAt(seg, Point16{100, 80}, 0);
    ASSERT_NE(m, nullptr);
    for (int expected : {2, 3, 4, 1}) {
        MarkCycleCount(m, 0);
        EXPECT_EQ(S(m).ticks, expected);
        EXPECT_EQ(SegMarkDefaults.ticks, expected);
    }
    MarkCycleCount(m, kShift);
    EXPECT_EQ(S(m).ticks, 2);
    EXPECT_EQ(SegMarkDefaults.ticks, 1);
    // Each cycle is an undo step.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(S(m).ticks, 1);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(S(m).ticks, 4);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(S(m).ticks, 1);
}

TEST_F(MarkEdit, ADragAlongAnArcMovesOnlyThePositionAndUndoesToWhereItBegan) {
    GObj* arc = Build(93, {FreePoint(160, 100), FreePoint(200, 60), FreePoint(240, 100)});
    GObj* m = MarkCreateAt(arc, Point16{200, 60}, 0);
    ASSERT_NE(m, nullptr);
    const double start = S(m).position;
    const int ticks = S(m).ticks;
    MarkDragPhase(2, m, Point16{200, 60});
    MarkDragPhase(3, m, Point16{172, 72});
    MarkDragPhase(3, m, Point16{230, 72});
    const double moved = S(m).position;
    EXPECT_NE(moved, start);
    EXPECT_EQ(S(m).ticks, ticks);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_DOUBLE_EQ(S(m).position, start);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_DOUBLE_EQ(S(m).position, moved);
}

TEST_F(MarkEdit, StyleAndDirectionOfTheSelectedMarks) {
    GObj* seg = Build(kRowSegment, {FreePoint(40, 80), FreePoint(200, 80)});
    GObj* m = MarkCreateAt(seg, Point16{100, 80}, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(S(m).style, 0);
    UndoRecord* before = CurrentSketch->undoTop;
    // A direction on a plain mark changes nothing and records nothing; the choice still becomes
    // the default.
    MarkSetStyleCommand(5);
    EXPECT_EQ(S(m).flip, 1);
    EXPECT_EQ(CurrentSketch->undoTop, before);
    EXPECT_EQ(SegMarkDefaults.flip, 0);
    // Style 2 as the default; then the direction; then style 3 keeping the defaults (bit 8).
    MarkSetStyleCommand(2);
    EXPECT_EQ(S(m).style, 2);
    EXPECT_EQ(SegMarkDefaults.style, 2);
    MarkSetStyleCommand(5);
    EXPECT_EQ(S(m).flip, 0);
    MarkSetStyleCommand(0x100 | 3);
    EXPECT_EQ(S(m).style, 3);
    EXPECT_EQ(SegMarkDefaults.style, 2);
    // Each change is one undo step.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(S(m).style, 2);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(S(m).flip, 1);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(S(m).style, 0);
    // The command is execute handler 76.
    SelClearSelection();
    SelAddObject(m);
    CommandTable[kCommandStateCount + 76].execute(3);
    EXPECT_EQ(S(m).style, 3);
}

TEST_F(MarkEdit, TheEntriesAreNamedNewOrChange) {
    GObj* seg = Build(kRowSegment, {FreePoint(40, 80), FreePoint(200, 80)});
    GObj* m = MarkCreateAt(seg, Point16{100, 80}, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Newest(), u"Kreirajte oznaku");
    MarkCycleCount(m, 0);
    EXPECT_EQ(Newest(), u"Promijenite oznaku");
}

}  // namespace
