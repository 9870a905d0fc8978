// The Graph menu's commands.
#include "calc/graph.h"

#include <gtest/gtest.h>

#include "calc/coordsys.h"
#include "kernel/sketch.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/command.h"

TEST(GraphCommands, SnapPointsFlipsTheOptionAndTheSnapTargetFollows) {
    ScopedSketch sketch;
    cstest::Sys sys = cstest::MakeSys(10, 10, kCoordSysSquare, 0, 0);
    ASSERT_EQ(sys.cs->defined, 1);
    int text = -1, form = -1, execute = -1;
    int32_t argument = -1;
    struct Row {
        bool marked;
        int snap;
        int enabled, form;
        bool target;
    } rows[] = {
        {false, 0, 0, kFormPlain, false},
        {false, 1, 0, kFormCheck, false},
        {true, 0, 1, kFormPlain, false},
        {true, 1, 1, kFormCheck, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.marked << r.snap);
        CurrentSketch->marked[24] = r.marked ? MarkedSlot{sys.cs, 3} : MarkedSlot{nullptr, 0};
        CurrentSketch->snapPoints = 0;
        if (r.snap) GraphToggleSnapPoints(0);
        EXPECT_EQ(CurrentSketch->snapPoints, r.snap);
        EXPECT_EQ(GraphSnapMenuState(0, 0, &text, &form, &execute, &argument), r.enabled);
        EXPECT_EQ(text, 106);
        EXPECT_EQ(execute, 28);
        EXPECT_EQ(form, r.form);
        EXPECT_EQ(CoordSysSnapTarget(), r.target ? sys.cs : nullptr);
    }
    // Flipping twice turns it off again; nothing is recorded for undo.
    UndoRecord* top = CurrentSketch->undoTop;
    GraphToggleSnapPoints(0);
    EXPECT_EQ(CurrentSketch->snapPoints, 0);
    EXPECT_EQ(CoordSysSnapTarget(), nullptr);
    EXPECT_EQ(CurrentSketch->undoTop, top);
}
