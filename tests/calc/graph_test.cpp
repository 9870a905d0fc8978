// The Graph menu's commands.
#include "calc/graph.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/shellsvc.h"
#include "calc/coordsys.h"
#include "geometry/constraint.h"
#include "kernel/alert.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/command.h"
#include "tools/menu.h"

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

namespace {

// A shell that answers message boxes from a script and keeps their texts.
struct BoxShell {
    static inline std::vector<std::u16string> texts;
    static inline std::vector<int> answers;  // 1 Yes, 0 No; an empty script answers No
    ShellServices record = *ShellServicesDefault();
    const ShellServices* previous;
    static int box(uint32_t, const char16_t* text, void*, int, const char16_t*) {
        texts.push_back(text ? text : u"");
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    explicit BoxShell(std::vector<int> script) {
        texts.clear();
        answers = std::move(script);
        record.UiMessageBox = box;
        previous = ShellServicesInstall(&record);
    }
    ~BoxShell() { ShellServicesInstall(previous); }
};

std::u16string alertText(int code) {
    char16_t buffer[256];
    AlertLoadText(code, buffer);
    return buffer;
}

int listedCount() {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) n++;
    return n;
}

GObj* axis(GObj* system, int i) {
    return GObjListAt(system->parents, i);
}

// A coordinate system as Define Coordinate System builds it from nothing.
GObj* newSystem() {
    GObj* cs = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
    EXPECT_NE(cs, nullptr);
    return cs;
}

int countRecords() {
    int n = 0;
    for (UndoRecord* r = CurrentSketch->undoTop; r; r = UndoRecordPrevious(r)) n++;
    return n;
}

}  // namespace

TEST(GraphCommands, DefineWithASystemAsksFirst) {
    ScopedSketch sketch;
    GObj* cs = newSystem();
    MarkSetSlot(kMarkSlotCoordSystem, nullptr, nullptr, 0);
    {
        // A shown system: 129; No marks it and builds nothing.
        BoxShell shell({0});
        const int before = listedCount();
        CoordSystemCommand(0);
        ASSERT_EQ(BoxShell::texts.size(), 1u);
        EXPECT_EQ(BoxShell::texts[0], alertText(129));
        EXPECT_EQ(listedCount(), before);
        EXPECT_EQ(GraphMarkedSystem(), cs);
    }
    {
        // Hidden with a hidden axis: 130; No shows the system and its axes.
        GraphSelectCoordSystemImpl(1, 0, cs, 1);
        ASSERT_EQ(cs->hidden, 1);
        ASSERT_EQ(axis(cs, 0)->hidden, 1);
        BoxShell shell({0});
        const int before = listedCount();
        CoordSystemCommand(0);
        ASSERT_EQ(BoxShell::texts.size(), 1u);
        EXPECT_EQ(BoxShell::texts[0], alertText(130));
        EXPECT_EQ(listedCount(), before);
        EXPECT_EQ(cs->hidden, 0);
        EXPECT_EQ(axis(cs, 0)->hidden, 0);
        EXPECT_EQ(axis(cs, 1)->hidden, 0);
    }
    {
        // Yes builds a new one, selected and marked.
        BoxShell shell({1});
        CoordSystemCommand(0);
        GObj* made = GraphMarkedSystem();
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made, cs);
        EXPECT_TRUE(GObjIsSelected(made));
    }
}

// Defining a system shows its axes' labels, which names them and advances the page's automatic-name
// counters (stored with the page): the one step that makes the system gives them back on undo and
// takes them on again on redo.
TEST(GraphCommands, DefineIsOneStepThatGivesTheNameCountersBack) {
    ScopedSketch sketch;
    auto counters = [] {
        const auto* c = reinterpret_cast<const uint8_t*>(CurrentSketch->labelCounters);
        return std::vector<uint8_t>(c, c + sizeof CurrentSketch->labelCounters);
    };
    const std::vector<uint8_t> before = counters();
    const int records = countRecords();
    const int listed = listedCount();
    CoordSystemCommand(0);
    ASSERT_NE(GraphMarkedSystem(), nullptr);
    ASSERT_EQ(countRecords(), records + 1);
    const std::vector<uint8_t> made = counters();
    ASSERT_NE(made, before) << "the axes are named";
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(listedCount(), listed);
    EXPECT_EQ(counters(), before);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(counters(), made);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GraphCommands, ShowAndHideTheSystemWithItsAxes) {
    ScopedSketch sketch;
    GObj* cs = newSystem();
    GObj* X = axis(cs, 0);
    GObj* Y = axis(cs, 1);
    GObj* ux = GObjListAt(X->parents, 1);
    GObj* uy = GObjListAt(Y->parents, 1);
    GObj* origin = GObjListAt(X->parents, 0);
    ASSERT_EQ(uy->hidden, 4);
    const int records = countRecords();
    GridAxesCommand(3);  // hide, with the axes
    EXPECT_EQ(countRecords(), records + 1);
    for (GObj* o : {cs, X, Y, ux}) EXPECT_EQ(o->hidden, 1);
    EXPECT_EQ(uy->hidden, 4);      // kept hidden uncounted
    EXPECT_EQ(origin->hidden, 0);  // a point, not a unit object
    GridAxesCommand(2);            // show, with the axes: what was shown is selected
    EXPECT_EQ(countRecords(), records + 2);
    for (GObj* o : {cs, X, Y, ux}) {
        EXPECT_EQ(o->hidden, 0);
        EXPECT_TRUE(GObjIsSelected(o));
    }
    EXPECT_EQ(uy->hidden, 4);
    UndoStep(1);
    for (GObj* o : {cs, X, Y, ux}) EXPECT_EQ(o->hidden, 1);
    UndoStep(0);
    // A unit point that serves another object too stays.
    GObj* other = geomtest::Build(kRowMidpoint, {geomtest::Build(kRowSegment, {origin, ux})});
    ASSERT_NE(other, nullptr);
    GridAxesCommand(3);
    EXPECT_EQ(ux->hidden, 0);
    EXPECT_EQ(X->hidden, 1);
    GridAxesCommand(2);
    // Without bit 1 only the system.
    GridAxesCommand(1);
    EXPECT_EQ(cs->hidden, 1);
    EXPECT_EQ(X->hidden, 0);
    GridAxesCommand(0);
    EXPECT_EQ(cs->hidden, 0);
}

TEST(GraphCommands, TrigTables) {
    struct Case {
        int present, next, toggle, x, y, nx, ny;
    } cases[] = {
        // To polar both take the horizontal flag; back the vertical one is cleared.
        {kCoordSysRectangular, kCoordSysPolar, 0, 1, 0, 1, 1},
        {kCoordSysPolar, kCoordSysRectangular, 0, 1, 1, 1, 0},
        {kCoordSysSquare, kCoordSysRectangular, 0, 0, 1, 0, 1},
        // Toggling a polar system.
        {kCoordSysPolar, kCoordSysPolar, 1, 0, 0, 1, 1},
        {kCoordSysPolar, kCoordSysPolar, 1, 0, 1, 1, 1},
        {kCoordSysPolar, kCoordSysPolar, 1, 1, 0, 1, 1},
        {kCoordSysPolar, kCoordSysPolar, 1, 1, 1, 0, 0},
        // Toggling a rectangular one.
        {kCoordSysRectangular, kCoordSysRectangular, 1, 0, 0, 1, 0},
        {kCoordSysRectangular, kCoordSysRectangular, 1, 0, 1, 1, 1},
        {kCoordSysRectangular, kCoordSysRectangular, 1, 1, 0, 0, 0},
        {kCoordSysSquare, kCoordSysSquare, 1, 1, 1, 0, 0},
    };
    for (const Case& k : cases) {
        int nx = -1, ny = -1;
        GraphTrigFlagsFor(k.present, k.next, k.toggle, k.x, k.y, &nx, &ny);
        EXPECT_EQ(nx, k.nx) << k.present << k.next << k.toggle << k.x << k.y;
        EXPECT_EQ(ny, k.ny) << k.present << k.next << k.toggle << k.x << k.y;
    }
}

TEST(GraphCommands, GridFormsAndTrigAxesOnASystem) {
    calctest::CalcSketch sketch;
    cstest::Sys sys = cstest::MakeUnitPointSys(50, kCoordSysRectangular);
    ASSERT_TRUE(sys.cs->defined);
    MarkSetSlot(kMarkSlotCoordSystem, sys.cs, nullptr, 0);
    auto flags = [&] {
        int x = -1, y = -1;
        CoordSysGetTrigFlags(sys.cs, &x, &y);
        return std::pair{x, y};
    };
    BoxShell shell({});
    GraphGridFormCommand(3);  // (0, 0) -> (1, 0)
    EXPECT_EQ(flags(), std::pair(1, 0));
    GraphGridFormCommand(0);  // polar: (1, 1)
    EXPECT_EQ(cstest::CS(sys.cs).form, kCoordSysPolar);
    EXPECT_EQ(flags(), std::pair(1, 1));
    GraphGridFormCommand(2);  // back: (1, 0)
    EXPECT_EQ(cstest::CS(sys.cs).form, kCoordSysRectangular);
    EXPECT_EQ(flags(), std::pair(1, 0));
    EXPECT_TRUE(BoxShell::texts.empty());  // a radian sketch asks nothing
}

TEST(GraphCommands, TrigAxesInADegreeSketchOfferRadians) {
    for (int answer : {0, 1}) {
        calctest::CalcSketch sketch(1);
        cstest::Sys sys = cstest::MakeUnitPointSys(50, kCoordSysSquare);
        MarkSetSlot(kMarkSlotCoordSystem, sys.cs, nullptr, 0);
        BoxShell shell({answer});
        GraphGridFormCommand(3);
        ASSERT_EQ(BoxShell::texts.size(), 1u);
        EXPECT_EQ(BoxShell::texts[0], alertText(143));
        EXPECT_EQ(sketch->settings.angleUnit, answer ? 0 : 1);
        // Switching them off asks nothing.
        GraphGridFormCommand(3);
        EXPECT_EQ(BoxShell::texts.size(), 1u);
    }
}

TEST(GraphCommands, DottedGridIsAnUndoableAction) {
    ScopedSketch sketch;
    GObj* cs = newSystem();
    auto& c = *reinterpret_cast<CoordSystem*>(cs);
    ASSERT_EQ(c.display, 0);
    GraphSelectCoordSystemImpl(1, 0, cs, 0);  // a hidden grid is shown by the action
    GraphDottedGridCommand(1);
    EXPECT_EQ(c.display, 1);
    EXPECT_EQ(cs->hidden, 0);
    UndoStep(1);
    EXPECT_EQ(c.display, 0);
    EXPECT_EQ(cs->hidden, 1);
    UndoStep(0);
    EXPECT_EQ(c.display, 1);
    EXPECT_EQ(cs->hidden, 0);
}

TEST(GraphCommands, GridRowStates) {
    ScopedSketch sketch;
    int text = -1, form = -1, execute = -1;
    int32_t argument = -1;
    // The menu rows of the grid forms, through the argument their row gives the handler.
    auto state = [&](int row) {
        return CoordSysMenuState(0, MenuRowTable[row].argument, &text, &form, &execute, &argument);
    };
    // Without a marked system: enabled, neither checked nor tested.
    for (int row : {64, 65, 66, 67, 147}) {
        EXPECT_EQ(state(row), 1) << row;
        EXPECT_EQ(form, kFormPlain) << row;
    }
    GObj* cs = newSystem();  // square, unit-point axes, marked
    ASSERT_EQ(GraphMarkedSystem(), cs);
    // Each row its own text: "Polarna mreža", "Kvadratna mreža", "Pravokutna mreža",
    // "Trigonometrijska os", "Točkasta mreža".
    struct Row {
        int row, text, execute, argument, form, enabled;
    } rows[] = {
        {64, 124, 31, 0, kFormPlain, 1},  {65, 125, 31, 1, kFormCheck, 1},
        {66, 126, 31, 2, kFormPlain, 1},  {67, 127, 31, 3, kFormPlain, 1},
        {147, 129, 78, 1, kFormPlain, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(state(r.row), r.enabled) << r.row;
        EXPECT_EQ(text, r.text) << r.row;
        EXPECT_EQ(execute, r.execute) << r.row;
        EXPECT_EQ(argument, r.argument) << r.row;
        EXPECT_EQ(form, r.form) << r.row;
    }
    GraphGridFormCommand(0);
    GraphGridFormCommand(3);
    GraphDottedGridCommand(1);
    state(67);
    EXPECT_EQ(text, 128);
    EXPECT_EQ(form, kFormCheck);
    state(147);
    EXPECT_EQ(argument, 0);
    EXPECT_EQ(form, kFormCheck);
    state(64);
    EXPECT_EQ(form, kFormCheck);
}
