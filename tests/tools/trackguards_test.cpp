// Keys while a button is down, and the status line after a keyboard nudge (TrackPressKeys); the
// tracking's guards against an object that went away during a press (DragGuards).
#include <gtest/gtest.h>

#include <string>

#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/track_script.h"
#include "tools/keynav.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

using geomtest::FreePoint;

namespace {

// A free point made as a command makes it: with its own undo record.
GObj* pointWithUndo(double x, double y) {
    uint16_t status = 0;
    GObj* p = GObjCreate(0, 0, 0, nullptr, 0, 1, 1, &status);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    GObjRecompute(p, nullptr, 0);
    return p;
}

// --- TrackPressKeys ---

// A segment drawn by press, drag and release while keys come: the keys that need an idle sketch
// are not handled, and the gesture goes on to make the segment at the release.
TEST(TrackPressKeys, KeysDuringAPressDragConstructionLeaveTheGesture) {
    struct Case {
        const char* key;
        const char* words;
    } cases[] = {
        {"right", "key right"},
        {"shift+down (palette walk)", "key down shift"},
        {"delete", "key delete"},
        {"backspace", "key backspace"},
        {"shift+enter (stack texts)", "key enter shift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TrackHarness h;
        const std::string script = std::string("held none; tool 6; down 40 40; move 120 60; ") +
                                   c.words +
                                   "; expect state 7; expect activity 0x01;"
                                   "move 130 70; up; expect objects 3; expect undo 1;"
                                   "expect at #1 40 40; expect at #2 130 70; expect beeps 0";
        EXPECT_EQ(h.Run(script), "");
        EXPECT_EQ(ToolCurrentId, 6);
    }
}

// Without a press the same keys end the waiting gesture first and then act (the palette walk
// moves on), as before.
TEST(TrackPressKeys, WithoutAPressTheKeysEndTheWaitingGesture) {
    {
        TrackHarness h;
        ASSERT_EQ(h.Run("held none; tool 6; move 40 40; expect state 7; key right; expect state 0;"
                        "expect activity 0x00; expect objects 0"),
                  "");
        EXPECT_EQ(ToolCurrentId, 6);
    }
    // The shell's key route asks the same question: no while the button is down, yes after.
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 6; down 40 40; move 60 60"), "");
    EXPECT_EQ(KeyNavCanNudge(), 0);
    EXPECT_EQ(ToolTrack.state, uint32_t(kTrackStateGesture));
    ASSERT_EQ(h.Run("up; expect objects 3"), "");
    EXPECT_EQ(KeyNavCanNudge(), 1);
}

// After a nudge the status line shows the next provider's text again: hovering the moved point
// brings back the hover text that the nudge cleared.
TEST(TrackPressKeys, TheStatusLineComesBackAfterANudge) {
    TrackHarness h;
    FreePoint(50, 50);
    h.NameNewObjects();
    ASSERT_EQ(h.Run("click 50 50; expect selection #1; move 50 51; tick"), "");
    const std::u16string hover = h.statusShown();
    ASSERT_FALSE(hover.empty());
    ASSERT_EQ(h.Run("held none; key right; expect at #1 51 50; tick"), "");
    ASSERT_EQ(h.Run("move 51 50; tick; expect at #1 51 50"), "");
    EXPECT_EQ(h.statusShown(), hover);
    // Nothing is installed between the nudge and the next hover.
    ASSERT_EQ(h.Run("held none; key right; expect at #1 52 50"), "");
    EXPECT_EQ(StatusLine.provider, nullptr);
}

// --- DragGuards ---

// A press on a point lying over a selected one, whose creation is undone before the release: the
// release selects nothing that is gone, and the selection stays.
TEST(DragGuards, TheReleaseSelectsOnlyLiveObjects) {
    TrackHarness h;
    FreePoint(50, 50);
    pointWithUndo(50, 50);
    h.NameNewObjects();
    ASSERT_EQ(h.Run("select #1; down 50 50; expect state 1"), "");
    ASSERT_EQ(ToolTrack.selectedUnder, ObjRefOf(h.Obj(1)));
    // The undo a command runs during the press (the harness's own verb refuses it).
    UndoRedoCommand(0);
    ASSERT_FALSE(GObjIsListed(h.Obj(2))) << "the pressed point is undone";
    EXPECT_EQ(h.Run("up; expect selection none; expect state 0; expect objects 1"), "");
}

// A rotation drag of a point whose creation is undone during the press, in a sketch with no other
// point: making the default centre frees the undone point, which the drag must not name.
TEST(DragGuards, ARotationDragNeverNamesAnObjectFreedForItsCentre) {
    for (int tool : {2, 3}) {
        SCOPED_TRACE(tool);
        TrackHarness h;
        ASSERT_EQ(h.Run("tool 4; click 50 50; expect objects 1; expect undo 1; select none; tool " +
                        std::to_string(tool) + "; down 50 50; expect state 1"),
                  "");
        UndoRedoCommand(0);
        ASSERT_EQ(h.Run("expect objects 0"), "");
        EXPECT_EQ(h.Run("move 70 50; expect state 0; tick; up; expect state 0; expect alert none;"
                        "expect selection none"),
                  "");
    }
}

}  // namespace
