/*
 * Exercises the command layer with googletest against a real sketch: construction recipes first,
 * then the handlers that carry commands out, then the handlers that say how a menu row looks. A
 * typical test makes objects, selects them, runs one command, compares what was added to the end
 * of the object list, and often undoes it to see the old list return. Dialogs, the browser, the
 * text editor and the domain question are answered by a script, so no user is needed. The fixture
 * installs that script, and its table of services must be in place before a command runs. Marks,
 * Shift, the current tool and the creation defaults live outside the fixture's members, so tests
 * that change them put them back.
 */
#include "tools/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/segmark.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/isect_fake.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "text/label.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/menurule.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

namespace {

using gobjtest::FreeOfClass;
using gobjtest::Make;

// What the scripted command services answer and saw.
struct Script {
    // Calls are logged in order and compared as a whole vector, so an extra or a missing call
    // fails a test just as a wrong one does.
    std::vector<std::string> calls;
    // Starts at 1 and is multiplied by the factor of each speed command, so it shows the product
    // of the steps rather than the last one.
    double speed = 1.0;
    // Holds the text found in the id buffer on entry, which is what the command proposes to the
    // user. This is how a test learns which id was remembered from an earlier run.
    std::u16string askedWith;
    std::u16string answer;
    // Zero plays a cancelled dialog: the question is still recorded in askedWith, but the id
    // buffer is left alone.
    int askOk = 1;
    int openResult = 0;
    std::u16string opened;
    int editorCanUndo = 0;
    int barVisible[3] = {0, 0, 0};
    // Starts as "inside", so tests that do not care about domains do not reach the question. Set
    // it to 0 to make a command ask, and let domainAnswer give the reply.
    int domainInside = 1;
    int domainAnswer = 0;
    int domainAsked = 0;
};
// The scripted services are lambdas without captures, since they must convert to plain function
// pointers. They therefore reach the running test's script through this pointer, which is set only
// between SetUp and TearDown.
Script* S = nullptr;

// Starts from a copy of the default table, so a service not replaced here keeps its normal
// behaviour. A test that needs something else overwrites an entry in the fixture's own copy.
CommandServices ScriptedServices() {
    CommandServices c = *CommandServicesDefault();
    c.ScriptStepEnd = [] { S->calls.push_back("script-step-end"); };
    c.MotionScaleSpeed = [](double f, int) { S->speed *= f; };
    c.UiAskLibraryId = [](char16_t* id) {
        S->askedWith = id;
        if (!S->askOk) return 0;
        // The bound is inclusive so that the terminating null is copied as well: an answer of 5
        // characters writes 6. No capacity is passed, so an answer must fit the caller's buffer.
        for (size_t i = 0; i <= S->answer.size(); ++i) id[i] = S->answer.c_str()[i];
        return 1;
    };
    c.UiOpenUrl = [](const char16_t* url) {
        S->opened = url;
        return S->openResult;
    };
    c.MfsEditorCanUndo = [](int) { return S->editorCanUndo; };
    c.MfsEditorDeleteSelection = [] { S->calls.push_back("editor-delete"); };
    c.MfsEditorSelectAll = [] { S->calls.push_back("editor-select-all"); };
    // The bar number indexes the script's array directly, so it has to lie in 0 to 2.
    c.UiBarVisible = [](int bar) { return S->barVisible[bar]; };
    c.PlotDomainContains = [](GObj*, int, GObj*) { return S->domainInside; };
    c.AskOutsideDomain = [](int, int) {
        ++S->domainAsked;
        return S->domainAnswer;
    };
    return c;
}

// Gives each test a fresh sketch, a fresh script and a private service table. Tests may change
// entries of the table after SetUp, because the address of the member is what gets installed.
class CommandFixture : public testing::Test {
  protected:
    // The script pointer is set first, so a scripted service called from any later step already
    // finds it. Shift is released here as well, since state handlers answer differently while it
    // is held.
    void SetUp() override {
        S = &script;
        services = ScriptedServices();
        previous = CommandServicesInstall(&services);
        SketchActivateFront();
        MenuSetShiftState(0);
    }
    // The order matters. Invariants are checked while the sketch still exists, the sketch is then
    // destroyed while the scripted services are still installed, and the script pointer is dropped
    // last, when the previous table is back.
    void TearDown() override {
        EXPECT_EQ(SketchCheckInvariants(), "");
        MenuSetShiftState(0);
        sketchScope.reset();
        MenuFlushUpdates();
        CommandServicesInstall(previous);
        S = nullptr;
    }
    // The coordinates are written straight into the record, so the point has to be recomputed
    // before other objects are built on it.
    GObj* Pt(double x, double y) {
        GObj* p = gobjtest::Point();
        auto* po = reinterpret_cast<PointObject*>(p);
        po->x = x;
        po->y = y;
        GObjRecompute(p, nullptr, 0);
        return p;
    }
    // Construction 2 is the segment. The parents keep the argument order, which matters where a
    // test depends on direction.
    GObj* Seg(GObj* a, GObj* b) {
        GObj* s = Make(2, {a, b});
        GObjRecompute(s, nullptr, 0);
        return s;
    }
    // Adds in argument order, and the object added last becomes the head of the selection. The
    // commands work from that head, so expected results mostly run opposite to the list given
    // here.
    void Select(std::initializer_list<GObj*> objs) {
        SelClearSelection();
        for (GObj* o : objs) SelAddObject(o);
    }
    // Walks from the head, most recent first: after Select({a, b}) it returns {b, a}.
    std::vector<GObj*> Selected() {
        std::vector<GObj*> out;
        for (GObj* o = sketch->selection; o; o = o->selNext) out.push_back(o);
        return out;
    }
    // Counts each object in the sketch's list, hidden ones included. Tests take this number before
    // a command and use it to tell new objects from old.
    int Listed() {
        int n = 0;
        for (GObj* o = sketch->firstObject; o; o = o->listNext) ++n;
        return n;
    }
    // The objects listed after the first n, with their constructions and parents.
    std::vector<std::pair<int, std::vector<GObj*>>> Built(int n) {
        // Relies on new objects being appended to the list: whatever stands at position n or later
        // was made since n was taken. The number in each pair is the object's constraint field,
        // which the tests call its construction.
        std::vector<std::pair<int, std::vector<GObj*>>> out;
        int i = 0;
        for (GObj* o = sketch->firstObject; o; o = o->listNext, ++i) {
            if (i < n) continue;
            std::vector<GObj*> parents;
            for (int k = 0; k < ArenaCountOf(o->parents); ++k)
                parents.push_back(GObjListAt(o->parents, k));
            out.push_back({o->constraint, parents});
        }
        return out;
    }

    // An optional, so that TearDown can end the sketch at a chosen moment instead of waiting for
    // the fixture's destructor. It must stay declared before the reference that is bound to its
    // content.
    std::optional<ScopedSketch> sketchScope{std::in_place};
    // Valid only until TearDown resets the optional.
    ScopedSketch& sketch = *sketchScope;
    Script script;
    CommandServices services;
    const CommandServices* previous = nullptr;
};

// --- Table ---

TEST(CommandTableShape, EntriesSitInTheirHalves) {
    // State handlers fill the first kCommandStateCount rows and execute handlers the rest, and no
    // row has both. The ready flag must agree with the presence of a handler, so giving a row a
    // handler without the flag, or the flag without a handler, fails here.
    for (int i = 0; i < kCommandEntryCount; ++i) {
        const CommandEntry& e = CommandTable[i];
        if (i < kCommandStateCount) {
            EXPECT_EQ(e.execute, nullptr) << i;
            EXPECT_EQ(e.ready, e.state != nullptr) << i;
        } else {
            EXPECT_EQ(e.state, nullptr) << i;
            EXPECT_EQ(e.ready, e.execute != nullptr) << i;
        }
    }
    // An execute number becomes a table index by adding 22. Later tests use the same sum, so
    // moving the boundary between the halves means changing them too.
    EXPECT_EQ(CommandTable[22 + kExecClearDirect].execute, &CmdClearDirect);
    EXPECT_EQ(CommandTable[22 + kExecClear].execute, &CmdClear);
}

// --- Recipes ---

class CommandRecipes : public CommandFixture {};

// Each case starts the recipe at a byte offset in the recipe blob and compares constructions and
// parents with the expected list. The cases share one sketch, so a case must leave nothing behind,
// and the undo at its end sees to that.
TEST_F(CommandRecipes, BuildsAndOrdersParentsAsOneUndoableBatch) {
    // Selection order runs from the most recent: Select({a, b}) makes b the head.
    GObj* p1 = Pt(0, 0);
    GObj* p2 = Pt(100, 0);
    GObj* p3 = Pt(0, 100);
    GObj* q1 = Pt(50, 50);
    GObj* q2 = Pt(80, 20);
    GObj* s1 = Seg(p1, p2);
    GObj* s2 = Seg(p2, p3);
    // Runs down the line x = 50 from y = 50 to -50, so it meets s1 at (50, 0), inside both
    // segments.
    GObj* s3 = Seg(q1, Pt(50, -50));  // crosses s1
    struct Case {
        const char* name;
        std::vector<GObj*> select;  // in selection order, first selected first
        int offset;
        std::vector<std::pair<int, std::vector<GObj*>>> built;
    };
    // Where a recipe builds one object per match, the results come most recent first. With {s1,
    // q1, s2} selected, s2 is the head, so the perpendicular to s2 is built before the one to s1.
    // The parents have a fixed order per construction: a perpendicular lists its point before its
    // segment even when the segment was selected last.
    const Case cases[] = {
        {"perpendicular", {s1, q1}, 0, {{5, {q1, s1}}}},
        {"perpendiculars per segment", {s1, q1, s2}, 0, {{5, {q1, s2}}, {5, {q1, s1}}}},
        {"perpendiculars per point", {q1, s1, q2}, 5, {{5, {q2, s1}}, {5, {q1, s1}}}},
        {"midpoints", {s1, s2}, 10, {{1, {s2}}, {1, {s1}}}},
        {"circle by centre and point", {q1, q2}, 13, {{3, {q2, q1}}}},
        {"circles per distance", {s1, q1, s2}, 15, {{4, {q1, s2}}, {4, {q1, s1}}}},
        {"circles per point", {q2, s1, q1}, 20, {{4, {q1, s1}}, {4, {q2, s1}}}},
        {"parallel", {q1, s1}, 25, {{6, {q1, s1}}}},
        {"parallels per point", {q1, q2, s2}, 30, {{6, {q2, s2}}, {6, {q1, s2}}}},
        {"bisector", {p1, p2, p3}, 35, {{7, {p3, p2, p1}}}},
        {"polygon", {p1, p2, q1}, 37, {{8, {q1, p2, p1}}}},
        {"intersection", {s1, s3}, 39, {{9, {s3, s1}}}},
        {"lengths", {s1, s2}, 44, {{43, {s2}}, {43, {s1}}}},
        {"distance", {q1, q2}, 102, {{44, {q2, q1}}}},
        {"one match builds once", {s1, q1}, 0, {{5, {q1, s1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Listed();
        const SketchSnapshot snapshot = TakeSketchSnapshot();
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        // Asserted rather than expected: if nothing was built, the undo below would act on some
        // other record.
        ASSERT_EQ(CmdRunConstructRecipe(c.offset, nullptr), 0);
        // Compared before the undo, while the new objects are still in the list.
        EXPECT_EQ(Built(before), c.built);
        ASSERT_EQ(UndoRedoCommand(0), 0);  // one undo removes them all
        EXPECT_EQ(Listed(), before);
        SelClearSelection();
        // Only the order part of the snapshot is compared, so differences in its other parts do
        // not count here.
        EXPECT_EQ(TakeSketchSnapshot().order, snapshot.order);
    }
}

// A measurement names the objects it measures: with the sketch's setting for measured objects on,
// their labels show (a segment's through its end points); with it off they stay hidden.
TEST_F(CommandRecipes, MeasurementsShowTheLabelsOfWhatTheyMeasureWhenTheSketchAsks) {
    struct Case {
        const char* name;
        int offset;
        bool segment;  // else two points
    };
    // A length is taken from one segment and a distance from two points, but both must reach the
    // same pair of labels: the end points of the segment, or the points themselves.
    const Case cases[] = {{"length", 44, true}, {"distance", 102, false}};
    for (const Case& c : cases) {
        for (const int setting : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (setting ? " on" : " off"));
            // New points in each round, because the round with the setting on leaves its labels
            // showing.
            GObj* a = Pt(10, 10);
            GObj* b = Pt(90, 40);
            GObj* s = c.segment ? Seg(a, b) : nullptr;
            // Without this check a label that was already showing would pass the "on" round
            // without the command doing anything.
            for (GObj* o : {a, b}) ASSERT_EQ(o->label.shown, 0);
            sketch->settings.labelMeasured = setting;
            if (c.segment) {
                Select({s});
            } else {
                Select({a, b});
            }
            const int before = Listed();
            ASSERT_EQ(CmdRunConstructRecipe(c.offset, nullptr), 0);
            // Exactly one object is added, the measurement itself, so a label change cannot come
            // from some other new object.
            ASSERT_EQ(Listed(), before + 1);
            EXPECT_EQ(a->label.shown, setting);
            EXPECT_EQ(b->label.shown, setting);
        }
    }
}

TEST_F(CommandRecipes, BoundaryAndDomainAndAngleRecipes) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* ray = Make(72, {a, b});
    GObj* poly = Make(8, {a, b, Pt(0, 100)});
    // First intersection with a boundary: the straight object goes first.
    int before = Listed();
    Select({poly, ray});
    Select({ray, poly});
    EXPECT_EQ(CmdRunConstructRecipe(148, nullptr), 0);
    // The polygon was selected last and heads the selection, yet the ray is expected as first
    // parent. The order follows the kind of object here, not the selection.
    std::vector<std::pair<int, std::vector<GObj*>>> expected = {{107, {ray, poly}}};
    EXPECT_EQ(Built(before), expected);

    // A domain-tested recipe answered "no" builds nothing.
    GObj* m = FreeOfClass(kClassMeasure, 43);
    // A free object has no parents to compute it from, so it is declared defined by hand.
    m->defined = 1;
    GObj* path = Make(2, {a, b});
    before = Listed();
    Select({m, path});
    // With the value reported outside the domain the recipe has to ask. The answer 0 makes it
    // return 1 with the list unchanged, and the counter shows that the question came exactly once.
    script.domainInside = 0;
    script.domainAnswer = 0;
    EXPECT_EQ(CmdRunConstructRecipe(162, nullptr), 1);
    EXPECT_EQ(script.domainAsked, 1);
    EXPECT_EQ(Listed(), before);
    // Answered "yes" it builds.
    script.domainAnswer = 1;
    // The same selection and offset as before. Only the answer has changed, so the answer alone
    // decides whether the object is built.
    EXPECT_EQ(CmdRunConstructRecipe(162, nullptr), 0);
    EXPECT_EQ(Listed(), before + 1);

    // Without a coordinate system (none can be made) the recipe fails whole; the angle of two
    // lines needs two lines, which the points are not: nothing is built either way.
    before = Listed();
    Select({a, b});
    // The cast gives the lambda the return type GObj*. A bare nullptr would make it return
    // std::nullptr_t, and it could not be converted to the function pointer in the table.
    services.GraphMarkedOrDefaultCoordSys = [] { return static_cast<GObj*>(nullptr); };
    // The recipe results are told apart here: 0 means something was built, 1 that there was
    // nothing to build, and 100 that the run failed, as it does when no coordinate system can be
    // had.
    EXPECT_EQ(CmdRunConstructRecipe(90, nullptr), 100);
    services.GraphMarkedOrDefaultCoordSys = CommandServicesDefault()->GraphMarkedOrDefaultCoordSys;
    EXPECT_EQ(CmdRunConstructRecipe(167, nullptr), 1);
    // Parents that do not fit the construction build nothing: a midpoint of a point.
    EXPECT_EQ(CmdRunConstructRecipe(10, nullptr), 1);
    // An offset outside the blob builds nothing.
    EXPECT_EQ(CmdRunConstructRecipe(5000, nullptr), 1);
    // One check covers the four calls above: none of them may add an object, whether it returned 1
    // or 100.
    EXPECT_EQ(Listed(), before);
}

// Both selection orders give {b, v, a}. From a at (100, 0) to b at (0, 100) the angle is a quarter
// turn, while from b to a in the same sense it would be three quarters, so a stays the first arm.
TEST_F(CommandRecipes, AngleOfTwoLinesBuildsOnTheirThreePoints) {
    // Two segments and a ray leaving v; the angle's points are the far end points, ordered so
    // that the angle turns the smaller way from the first arm (a) to the second (b).
    GObj* v = Pt(0, 0);
    GObj* a = Pt(100, 0);
    GObj* b = Pt(0, 100);
    GObj* sa = Seg(v, a);
    GObj* sb = Seg(v, b);
    // Leaves v through b, so b can stand for the far end of this arm just as it does for the
    // segment sb.
    GObj* rb = Make(72, {v, b});
    GObjRecompute(rb, nullptr, 0);
    // Shares no point object with sa or sb, so there is no vertex to build an angle on.
    GObj* apart = Seg(Pt(200, 200), Pt(300, 200));
    struct Case {
        const char* name;
        std::vector<GObj*> select;  // in selection order, first selected first
        int offset;
        std::vector<std::pair<int, std::vector<GObj*>>> built;
    };
    // The vertex point may be selected along with the two lines without changing the result. An
    // empty list of expected objects marks a case in which the recipe has to return 1.
    const Case cases[] = {
        {"angle of two segments", {sa, sb}, 167, {{48, {b, v, a}}}},
        {"the other order", {sb, sa}, 167, {{48, {b, v, a}}}},
        {"the vertex point selected too", {sa, v, sb}, 167, {{48, {b, v, a}}}},
        {"a ray and a segment", {rb, sa}, 167, {{48, {b, v, a}}}},
        {"bisector of two segments", {sa, sb, v}, 171, {{7, {b, v, a}}}},
        {"no shared end builds nothing", {sa, apart}, 167, {}},
        {"no shared end, bisector", {apart, sb}, 171, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Listed();
        const SketchSnapshot snapshot = TakeSketchSnapshot();
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        const int result = CmdRunConstructRecipe(c.offset, nullptr);
        EXPECT_EQ(Built(before), c.built);
        // Nothing was recorded in this case, so the loop moves on before the undo, which would
        // otherwise reach for an earlier record.
        if (c.built.empty()) {
            EXPECT_EQ(result, 1);
            continue;
        }
        ASSERT_EQ(result, 0);
        ASSERT_EQ(UndoRedoCommand(0), 0);  // one undo removes it
        EXPECT_EQ(Listed(), before);
        SelClearSelection();
        EXPECT_EQ(TakeSketchSnapshot().order, snapshot.order);
    }
}

TEST_F(CommandRecipes, CoordinateRecipesMakeTheDefaultSystemOnceThenUseTheMarkedOne) {
    FakeClock clock;  // marking the new system animates
    services.GraphMarkedOrDefaultCoordSys = CommandServicesDefault()->GraphMarkedOrDefaultCoordSys;
    GObj* a = Pt(10, 20);
    GObj* b = Pt(-30, 40);
    // The test must begin without a marked system, otherwise the first recipe would use that one
    // and no new system would appear.
    MarkClear(kMarkSlotCoordSystem);
    Select({a, b});
    const int before = Listed();
    // Two points are selected but only one system may come into being: the first measurement
    // brings it about and the second has to use the same one.
    ASSERT_EQ(CmdRunConstructRecipe(90, nullptr), 0);  // abscissas of the points
    GObj* system = MarkSlotObjectRaw(kMarkSlotCoordSystem);
    ASSERT_NE(system, nullptr);
    int systems = 0;
    std::vector<GObj*> abscissas;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) {
        if (o->objClass == kClassCoordSystem) ++systems;
        if (o->constraint == 73) abscissas.push_back(o);
    }
    EXPECT_EQ(systems, 1);
    ASSERT_EQ(abscissas.size(), 2u);
    for (GObj* m : abscissas) {
        // The system is the last parent of a measurement, so it is looked up by the parent count
        // instead of a fixed position.
        EXPECT_EQ(GObjListAt(m->parents, ArenaCountOf(m->parents) - 1), system);
        EXPECT_TRUE(m->defined);
    }
    const int afterFirst = Listed();
    // Two objects would be the measurements alone. The rest are the system and what comes with it,
    // and their exact number is left open.
    EXPECT_GT(afterFirst, before + 2);  // the system and its axes came too
    // Again: the marked system serves, nothing but the two measurements is added.
    Select({a, b});
    ASSERT_EQ(CmdRunConstructRecipe(96, nullptr), 0);  // ordinates
    // This time the count is exact. A second system, or new axes, would push it above two.
    EXPECT_EQ(Listed(), afterFirst + 2);
    MarkClear(kMarkSlotCoordSystem);
}

// "Koordinate" with a point and a coordinate system selected: the coordinates text (57) or the
// polar one (88) of the point in the selected system, whichever order they were selected in and
// whether or not that system is the marked one; one build, one undo.
TEST_F(CommandRecipes, ASelectedSystemServesTheCoordinatesText) {
    FakeClock clock;  // marking a new system animates
    services.GraphMarkedOrDefaultCoordSys = CommandServicesDefault()->GraphMarkedOrDefaultCoordSys;
    MarkClear(kMarkSlotCoordSystem);
    // Two systems; the one made last is the marked one.
    GObj* first = CommandServicesDefault()->GraphMarkedOrDefaultCoordSys();
    GObj* second = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 1, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    GObj* marked = MarkSlotObjectRaw(kMarkSlotCoordSystem);
    // Which of the two systems ends up marked is not taken for granted. The test only needs one
    // that is marked and one that is not, and works out which is which.
    ASSERT_TRUE(marked == first || marked == second);
    GObj* other = marked == first ? second : first;
    GObj* p = Pt(40, 60);
    struct Case {
        const char* name;
        std::vector<GObj*> select;  // first selected first
        int offset;
        int construction;
        GObj* system;
    };
    // The marked system alone would not prove much, since a recipe that ignored the selection
    // would use it too. The last case selects the system that is not marked and expects exactly
    // that one as parent.
    const Case cases[] = {
        {"point then system", {p, marked}, 104, 57, marked},
        {"system then point", {marked, p}, 104, 57, marked},
        {"polar", {p, marked}, 114, 88, marked},
        {"a system not marked", {other, p}, 104, 57, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Listed();
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        ASSERT_EQ(CmdRunConstructRecipe(c.offset, nullptr), 0);
        // The point comes first and the system second, even in the cases where the system was
        // selected first.
        const std::vector<std::pair<int, std::vector<GObj*>>> built = {
            {c.construction, {p, c.system}}};
        EXPECT_EQ(Built(before), built);
        ASSERT_EQ(UndoRedoCommand(0), 0);
        EXPECT_EQ(Listed(), before);
    }
    MarkClear(kMarkSlotCoordSystem);
}

// Reads the recipes as byte code without running them. From each starting offset it steps from
// instruction to instruction and requires a closing one before the blob runs out.
TEST_F(CommandRecipes, RecipeEndsStayInsideTheBlob) {
    int size = 0;
    const uint8_t* blob = CommandRecipeBlob(&size);
    // The starting offsets of the recipes. A recipe that grows moves the ones behind it, so this
    // list, and the offsets used in other tests, must follow the blob.
    const int offsets[] = {0,   5,   10,  13,  15,  20,  25,  30,  35,  37,  39,  41,  44,
                           47,  52,  57,  60,  63,  65,  68,  71,  75,  78,  82,  85,  88,
                           90,  96,  102, 104, 108, 111, 114, 122, 126, 128, 130, 133, 136,
                           139, 143, 146, 148, 152, 157, 162, 167, 171, 175, 178, 184};
    // Operand bytes for the instructions 0 to 9, indexed by the instruction. A new instruction
    // needs an entry here and a higher limit in the check below.
    const int operands[] = {1, 1, 2, 2, 0, 0, 1, 1, 1, 2};
    for (int offset : offsets) {
        int pc = offset;
        bool ended = false;
        while (pc < size && !ended) {
            const int op = blob[pc];
            // Stops before the operand table is indexed with a number it has no entry for.
            ASSERT_LE(op, 9) << "offset " << offset << " at " << pc;
            ended = op == 0 || op == 2 || op == 3 || op == 9 || op == 8;
            // Steps over the instruction and its operands: instruction 2 moves 3 bytes on,
            // instruction 4 only 1. The position grows in every round, so the walk ends even in a
            // blob without a closing instruction.
            pc += 1 + operands[op];
        }
        EXPECT_TRUE(ended) << offset;
        // The last step includes the operands of the closing instruction, so this also catches a
        // recipe whose final operands would lie behind the end.
        EXPECT_LE(pc, size) << offset;
    }
}

// Repeats one command with the point of failure moved on by one each round, until it gets through.
// In this way each allocation the command makes is the first to fail once. Each failed round must
// return 100, restore the object order and leave no block allocated.
TEST_F(CommandRecipes, FailingAllocationsBuildAndLeakNothing) {
    GObj* p1 = Pt(0, 0);
    GObj* p2 = Pt(100, 0);
    GObj* q = Pt(30, 30);
    GObj* s1 = Seg(p1, p2);
    GObj* s2 = Seg(p2, q);
    FailingAllocator fake;
    for (long failAt = 0;; ++failAt) {
        // Selected again in each round, since the checks of a failed round clear the selection.
        Select({s1, q, s2});
        const SketchSnapshot before = TakeSketchSnapshot();
        int result;
        {
            // The failing allocator is in force only inside this block. The undo, the snapshots
            // and the checks after it must not run into the failures.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            result = CmdRunConstructRecipe(0, nullptr);
        }
        if (result == 0) {
            // The round that succeeds also has to leave a working undo record.
            EXPECT_EQ(UndoRedoCommand(0), 0);
            break;
        }
        ASSERT_EQ(result, 100) << failAt;
        SelClearSelection();
        SketchSnapshot after = TakeSketchSnapshot();
        after.arenaWords = before.arenaWords;  // list capacity may stay grown
        SketchSnapshot b = before;
        b.order = before.order;
        EXPECT_EQ(after.order, b.order) << failAt;
        EXPECT_EQ(fake.liveBlocks(), 0u) << failAt;
        // A bound against an endless loop, should the command never succeed.
        ASSERT_LT(failAt, 200);
    }
}

// --- Handlers ---

class CommandHandlers : public CommandFixture {};

TEST_F(CommandHandlers, StraightObjectsJoinPointsInSelectionOrder) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* c = Pt(0, 100);
    int before = Listed();
    Select({a, b});
    CmdConstructStraight(2);
    // Two points give one segment and not a second one back from a to b. The chain is closed only
    // when there are three or more.
    std::vector<std::pair<int, std::vector<GObj*>>> one = {{2, {b, a}}};
    EXPECT_EQ(Built(before), one);
    EXPECT_EQ(UndoRedoCommand(0), 0);

    Select({a, b, c});  // c most recent
    CmdConstructStraight(72);
    // The chain runs from the most recent point back, c to b and b to a, and is then closed from a
    // to c. For rays the direction shows, so the order inside each pair counts as much as the
    // order of the pairs.
    std::vector<std::pair<int, std::vector<GObj*>>> closed = {
        {72, {c, b}}, {72, {b, a}}, {72, {a, c}}};
    EXPECT_EQ(Built(before), closed);
    EXPECT_EQ(UndoRedoCommand(0), 0);
    EXPECT_EQ(Listed(), before);

    Select({a});  // one point: nothing
    CmdConstructStraight(2);
    EXPECT_EQ(Listed(), before);
}

// Covers both ways of choosing solutions. A line and a circle that do not meet get both points
// anyway, undefined until they do, while a segment that meets the circle once gets just the one
// solution.
TEST_F(CommandHandlers, IntersectLineAndCircle) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* line = Make(71, {a, b});
    GObjRecompute(line, nullptr, 0);
    // Centre (50, 100) and radius 20, so the lowest point of the circle is at y = 80, clear of the
    // line y = 0.
    GObj* centre = Pt(50, 100);
    GObj* rim = Pt(50, 120);
    GObj* circle = Make(3, {centre, rim});
    GObjRecompute(circle, nullptr, 0);
    // Apart: two points, undefined now.
    int before = Listed();
    Select({circle, line});
    CmdIntersect(0);
    auto built = Built(before);
    // Both solutions are built although neither exists at the moment, so that they can appear when
    // the circle is moved.
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].first, 11);
    EXPECT_EQ(built[1].first, 12);
    EXPECT_EQ(built[0].second, (std::vector<GObj*>{line, circle}));  // the straight object first
    std::vector<GObj*> points;
    int i = 0;
    for (GObj* o = sketch->firstObject; o; o = o->listNext, ++i)
        if (i >= before) points.push_back(o);
    EXPECT_EQ(points[0]->defined, 0);
    EXPECT_EQ(points[1]->defined, 0);
    // The circle moves onto the line: both become defined.
    auto* c = reinterpret_cast<PointObject*>(centre);
    auto* r = reinterpret_cast<PointObject*>(rim);
    // Centre and rim are moved together, which keeps the radius at 20. The circle now meets y = 0
    // at x = 30 and x = 70.
    c->y = 0;
    r->y = 20;
    // Writing the coordinates does not by itself reach the dependent objects. The circle and the
    // two points follow only when the update is run from the moved points.
    GObjUpdateFrom(centre);
    GObjUpdateFrom(rim);
    EXPECT_NE(points[0]->defined, 0);
    EXPECT_NE(points[1]->defined, 0);
    // A segment from outside to the centre meets the circle once: one point, of that solution.
    GObj* seg = Make(2, {Pt(150, -100), Pt(150, 0)});
    GObjRecompute(seg, nullptr, 0);
    GObj* round = Make(3, {Pt(150, 0), Pt(150, 20)});
    GObjRecompute(round, nullptr, 0);
    before = Listed();
    Select({round, seg});
    CmdIntersect(0);
    ASSERT_EQ(Listed(), before + 1);
    GObj* one = sketch->lastObject;
    EXPECT_NE(one->defined, 0);
    // Either solution number is accepted, since this case is about the count and not about which
    // of the two it is.
    EXPECT_TRUE(one->constraint == 11 || one->constraint == 12);
}

TEST_F(CommandHandlers, PointOnEachSelectedPath) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* s = Seg(a, b);
    GObj* centre = Pt(300, 300);
    // Centre (300, 300) with radius 40, the distance checked further down.
    GObj* circle = Make(3, {centre, Pt(340, 300)});
    GObjRecompute(circle, nullptr, 0);
    const int before = Listed();
    Select({s, a, circle});  // the point is no path: nothing for it
    CmdPointOnObject(0);
    auto built = Built(before);
    ASSERT_EQ(built.size(), 2u);
    for (auto& [construction, parents] : built) EXPECT_EQ(construction, 15);
    // Most recent first once more. The point in the middle of the selection is passed over without
    // ending the run.
    EXPECT_EQ(built[0].second, std::vector<GObj*>{circle});  // selection order
    EXPECT_EQ(built[1].second, std::vector<GObj*>{s});
    int i = 0;
    for (GObj* o = sketch->firstObject; o; o = o->listNext, ++i) {
        if (i < before) continue;
        ASSERT_NE(o->defined, 0);
        const auto* p = reinterpret_cast<const PointObject*>(o);
        // Where on its path a new point is placed is left open. It only has to lie there: on the
        // segment y = 0 with x from 0 to 100, or 40 from the centre of the circle.
        if (GObjListAt(o->parents, 0) == s) {
            EXPECT_NEAR(p->y, 0, 1e-9);
            EXPECT_GE(p->x, 0);
            EXPECT_LE(p->x, 100);
        } else {
            EXPECT_NEAR(std::hypot(p->x - 300, p->y - 300), 40, 1e-9);
        }
    }
    // One batch: one undo takes both away.
    ASSERT_EQ(UndoRedoCommand(0), 0);
    EXPECT_EQ(Listed(), before);
}

TEST_F(CommandHandlers, PointValueMeasuresPointsOnPaths) {
    GObj* a = Pt(0, 0);
    GObj* s = Seg(a, Pt(100, 0));
    Select({s});
    CmdPointOnObject(0);
    // The command has no result to return, so the new point is picked up as the last object of the
    // list. The next line makes sure that it really is a point on a path.
    GObj* on = sketch->lastObject;
    ASSERT_EQ(on->constraint, 15);
    const int before = Listed();
    Select({a, on});  // a free point has no path: nothing for it
    CmdPointValue(0);
    auto built = Built(before);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].first, 109);
    // The path is not selected. It is found through the point, as its parent, and becomes the
    // second parent of the measurement.
    EXPECT_EQ(built[0].second, (std::vector<GObj*>{on, s}));
    // One batch: one undo removes it.
    ASSERT_EQ(UndoRedoCommand(0), 0);
    EXPECT_EQ(Listed(), before);
}

// A mark type names the slot to start from. The selection is then walked from the most recent
// object, one slot further each time, and objects that are marked leave the selection.
TEST_F(CommandHandlers, MarkFillsSlotsFromTheMostRecent) {
    FakeClock clock;  // the marking animation waits on it
    GObj* a = Pt(0, 0);
    GObj* b = Pt(50, 0);
    GObj* c = Pt(50, 50);
    GObj* d = Pt(0, 50);
    GObj* s1 = Seg(a, b);
    struct Case {
        const char* what;
        std::vector<GObj*> select;  // in selection order: the last is the most recent
        int type;
        std::vector<std::pair<int, GObj*>> slots;
        size_t left;  // objects still selected
    };
    // For type 6 with {a, b, c} selected, c goes to slot 6, b to 7 and a to 8, and nothing stays
    // selected. Type 0 begins at a slot that takes a single object, so b is marked and a stays
    // selected.
    const Case cases[] = {
        {"three points: an angle", {a, b, c}, 6, {{6, c}, {7, b}, {8, a}}, 0},
        {"two points: a vector", {c, d}, 3, {{3, d}, {4, c}}, 0},
        {"a single-object slot stops the walk", {a, b}, 0, {{0, b}}, 1},
        {"a genus the slot refuses stays selected", {s1}, 0, {}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Empties the slots before each case, so that a mark left by the previous one cannot
        // satisfy the checks.
        for (int i = 0; i < kMarkedSlotCount; ++i) MarkClear(i);
        SelClearSelection();
        for (GObj* o : k.select) SelAddObject(o);
        CmdMark(k.type);
        for (auto [slot, obj] : k.slots) EXPECT_EQ(MarkSlotObjectRaw(slot), obj) << slot;
        EXPECT_EQ(Selected().size(), k.left);
    }
    // The last case offered slot 0 a segment, which it refuses, so the slot must still be empty
    // from the clearing at the start of that case.
    EXPECT_EQ(MarkSlotObjectRaw(0), nullptr);
    for (int i = 0; i < kMarkedSlotCount; ++i) MarkClear(i);
}

// Serves the replaced slot service in the same way the script pointer serves the others: a lambda
// without captures needs a global to write to. It is set only while its test runs.
std::vector<std::pair<int, GObj*>>* MarkedBySlot = nullptr;

TEST_F(CommandHandlers, MarkAngleOfTwoLinesMarksTheirThreePoints) {
    FakeClock clock;  // the marking animation waits on it
    GObj* v = Pt(0, 0);
    GObj* a = Pt(100, 0);
    GObj* b = Pt(0, 100);
    GObj* sa = Seg(v, a);
    GObj* sb = Seg(v, b);
    for (int i = 0; i < kMarkedSlotCount; ++i) MarkClear(i);
    // The vertex point may be selected with the two segments; all three leave the selection.
    Select({sa, v, sb});
    const int before = Listed();
    // Type 10 turns two lines into the three points of an angle and fills the same slots 6 to 8 as
    // three selected points would.
    CmdMark(10);
    EXPECT_EQ(MarkSlotObjectRaw(6), b);  // second arm
    EXPECT_EQ(MarkSlotObjectRaw(7), v);  // vertex
    EXPECT_EQ(MarkSlotObjectRaw(8), a);  // first arm
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Listed(), before);  // the end points served
    for (int i = 0; i < kMarkedSlotCount; ++i) MarkClear(i);
    // Segments that share no end point: nothing is marked, the selection stays.
    GObj* apart = Seg(Pt(200, 200), Pt(300, 200));
    Select({sa, apart});
    CmdMark(10);
    for (int i = 6; i <= 8; ++i) EXPECT_EQ(MarkSlotObjectRaw(i), nullptr) << i;
    // The refused selection is also unchanged in order, with the segment selected last still at
    // the head.
    EXPECT_EQ(Selected(), (std::vector<GObj*>{apart, sa}));
}

TEST_F(CommandHandlers, MarkAngleOfTwoLinesMakesMissingArmPointsOrChangesNothing) {
    // The ray's through point lies 5 pixels from the vertex, too near to stand for its arm: a new
    // point on the ray is made for it. Every failing allocation leaves the sketch as it was and
    // leaks nothing.
    std::vector<std::pair<int, GObj*>> marked;
    MarkedBySlot = &marked;
    // Records the marks instead of setting them and reports success. The recording also serves as
    // the sign of success, since the command itself returns nothing.
    services.MarkSetSlot = [](int slot, GObj* obj) {
        MarkedBySlot->push_back({slot, obj});
        return 1;
    };
    // Declares that no slot stops the walk, so the marking goes on through all three points.
    services.MarkSlotIsSingle = [](int) { return 0; };
    GObj* v = Pt(0, 0);
    // The ray still leaves v along the x axis, so a position on it can be checked by x alone. Only
    // the 5 pixel distance makes this point unfit to be the arm.
    GObj* near = Pt(5, 0);
    GObj* b = Pt(0, 100);
    GObj* ray = Make(72, {v, near});
    GObjRecompute(ray, nullptr, 0);
    GObj* sb = Seg(v, b);
    const int before = Listed();
    FailingAllocator fake;
    for (long failAt = 0;; ++failAt) {
        Select({ray, sb});
        marked.clear();
        const SketchSnapshot snapshot = TakeSketchSnapshot();
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            CmdMark(10);
        }
        // A round that marked something got through, and the loop ends. In the failed rounds the
        // list, the selection and the count of live blocks are checked instead.
        if (!marked.empty()) break;
        EXPECT_EQ(Listed(), before) << failAt;
        EXPECT_EQ(Selected(), (std::vector<GObj*>{sb, ray})) << failAt;
        SketchSnapshot after = TakeSketchSnapshot();
        after.arenaWords = snapshot.arenaWords;  // list capacity may stay grown
        EXPECT_EQ(after.order, snapshot.order) << failAt;
        EXPECT_EQ(fake.liveBlocks(), 0u) << failAt;
        ASSERT_LT(failAt, 200);
    }
    // One new point on the ray, 2.5 angle-mark radii of the default size out.
    ASSERT_EQ(Listed(), before + 1);
    GObj* made = sketch->lastObject;
    EXPECT_EQ(made->constraint, kRowPointOnPath);
    EXPECT_EQ(GObjListAt(made->parents, 0), ray);
    // The expected distance is computed from the current creation style, so the check holds for
    // other default sizes too.
    const double radius = PointStyleOf(KernelPrefs.creationStyles[2]).markRadius;
    const GeomPoint at = PointObjPosition(made);
    EXPECT_NEAR(at.x, 2.5 * radius, 1e-9);
    EXPECT_NEAR(at.y, 0, 1e-9);
    const std::vector<std::pair<int, GObj*>> slots = {{6, b}, {7, v}, {8, made}};
    EXPECT_EQ(marked, slots);
    // The made point is one undo record.
    ASSERT_EQ(UndoRedoCommand(0), 0);
    EXPECT_EQ(Listed(), before);
    // The vector is local to this test, so the global must not keep pointing at it.
    MarkedBySlot = nullptr;
}

TEST_F(CommandHandlers, ValueAndResolutionStepsReachTheSelection) {
    plottest::PrefsScope prefs;
    FakeClock clock;
    ToolServicesGuard tools(RecordingToolServices());
    GObj* cs = plottest::MakeSystem(400, 300, 50, 40);
    // One curve starts at 100 samples and the other at 22, close enough to the lower limit for a
    // single step to reach it.
    GObj* plot = plottest::MakePlot({calctest::MakeFunction("x*x", {})}, cs, -2, 2, 100);
    GObj* small = plottest::MakePlot({calctest::MakeFunction("x", {})}, cs, -2, 2, 22);
    ASSERT_NE(plot, nullptr);
    ASSERT_NE(small, nullptr);
    auto samples = [](GObj* o) { return plottest::AsCurve(o)->domain.sampleCount; };
    GObj* p = Pt(0, 0);
    // The point has no samples to change and must not disturb the step taken by the plot.
    Select({p, plot});
    CmdResolutionStep(0);  // more
    // One step up from 100 gives 133, which is 100 / 0.75 = 133.33 with the fraction cut off.
    EXPECT_EQ(samples(plot), 133);
    CmdResolutionStep(1);  // fewer: 133 x 0.75, truncated
    EXPECT_EQ(samples(plot), 99);
    Select({small, plot});  // each selected curve steps; 22 x 0.75 stops at the least, 20
    CmdResolutionStep(1);
    // 22 x 0.75 is 16.5, below the least number allowed, so 20 is kept. The other curve goes from
    // 99 to 74, that is 74.25 cut off, so the limit applies to each curve on its own.
    EXPECT_EQ(samples(small), 20);
    EXPECT_EQ(samples(plot), 74);

    GObj* param = CalcNewNumberObject(10);
    ASSERT_NE(param, nullptr);
    // The size of one step belongs to the parameter itself: with 2 set here, the value goes from
    // 10 to 12.
    calctest::AsCalc(param)->keyIncrement = 2;
    auto value = [&] {
        // The value is computed before it is read, because the stored number may be older than the
        // last step.
        EXPECT_EQ(CalcComputeValue(param, nullptr), 1);
        return calctest::AsCalc(param)->part.num.value;
    };
    Select({param, p});
    CmdValueStep(0);
    EXPECT_EQ(value(), 12);
    clock.AdvanceMs(1000);
    CmdValueStep(1);
    CmdValueStep(1);
    // Two steps down from 12 by 2 each. Two calls in direct succession both count.
    EXPECT_EQ(value(), 8);
    // The rows offer them: the table marks both handlers ready.
    EXPECT_TRUE(CommandTable[22 + 70].ready);
    EXPECT_TRUE(CommandTable[22 + 71].ready);
}

// The construction numbers 11 and 12 stand for the first and the second solution along the line,
// and the direction of an arc decides which is which. Both arcs cover the same quarter circle, so
// the point must come out at the same place under different numbers.
TEST_F(CommandHandlers, AReversedArcSwapsTheLineSolutions) {
    // The line y = 5 from left to right meets the circle of the quarter arc (10, 0) ... (0, 10)
    // at x = -8.66 (its first solution) and 8.66; only the second lies on the arc. Reversing the
    // arc's orientation swaps which construction names that point.
    constexpr int kRowArcThreePoints = 93;
    // About 7.07, which puts (h, h) at distance 10 from the origin, half way along the quarter
    // circle.
    const double h = 10 / std::sqrt(2.0);
    GObj* line = Make(71, {Pt(-20, 5), Pt(20, 5)});
    GObjRecompute(line, nullptr, 0);
    struct Case {
        const char* what;
        GeomPoint from, to;
        int construction;
    };
    const Case cases[] = {
        {"counter-clockwise", {10, 0}, {0, 10}, 12},
        {"clockwise", {0, 10}, {10, 0}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* arc =
            Make(kRowArcThreePoints, {Pt(c.from.x, c.from.y), Pt(h, h), Pt(c.to.x, c.to.y)});
        GObjRecompute(arc, nullptr, 0);
        ASSERT_TRUE(arc->defined);
        const int before = Listed();
        Select({arc, line});
        CmdIntersect(0);
        const auto built = Built(before);
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].first, c.construction);
        GObj* point = sketch->firstObject;
        // Steps past the objects that were there before, to the first new one.
        for (int i = 0; i < before; ++i) point = point->listNext;
        ASSERT_TRUE(point->defined);
        // On the circle x^2 + y^2 = 100 with y = 5, x is the root of 75, about 8.66. The negative
        // solution is off the arc and gets no point.
        EXPECT_NEAR(PointObjPosition(point).x, std::sqrt(75.0), 1e-9);
        EXPECT_NEAR(PointObjPosition(point).y, 5, 1e-9);
    }
}

TEST_F(CommandHandlers, ArcInteriorFollowsTheVariantFlag) {
    // Two arcs selected: one interior each, sectors (genus 26) while the flag is set, arc
    // segments (genus 27) while it is clear; one undo removes both.
    constexpr int kArcThreePoints = 93;
    const double h = 10 / std::sqrt(2.0);
    GObj* a1 = Make(kArcThreePoints, {Pt(10, 0), Pt(h, h), Pt(0, 10)});
    // The same quarter arc moved 20 to the right: centre (20, 0), radius 10.
    GObj* a2 = Make(kArcThreePoints, {Pt(30, 0), Pt(20 + h, h), Pt(20, 10)});
    GObjRecompute(a1, nullptr, 0);
    GObjRecompute(a2, nullptr, 0);
    ASSERT_TRUE(a1->defined && a2->defined);
    ASSERT_TRUE(CommandTable[22 + kExecArcInterior].ready);
    struct Case {
        int flag, construction, genus;
    };
    // The flag outlives the command that reads it, so the order of the cases matters: the one with
    // 0 comes last and leaves the flag clear, which the last line of the test checks.
    for (const Case& c : {Case{1, 94, 26}, Case{0, 95, 27}}) {
        SCOPED_TRACE(c.flag);
        CmdSetVariantFlag(c.flag);
        Select({a1, a2});
        const int before = Listed();
        // Run through the table rather than by name, so the row's number and its handler are
        // checked along with the result.
        CommandTable[22 + kExecArcInterior].execute(0);
        const std::vector<std::pair<int, std::vector<GObj*>>> expected = {{c.construction, {a2}},
                                                                          {c.construction, {a1}}};
        EXPECT_EQ(Built(before), expected);
        GObj* o = sketch->firstObject;
        for (int i = 0; i < before; ++i) o = o->listNext;
        EXPECT_EQ(o->genus, c.genus);
        ASSERT_EQ(UndoRedoCommand(0), 0);
        EXPECT_EQ(Listed(), before);
    }
    EXPECT_EQ(CmdVariantFlag(), 0);
}

TEST_F(CommandHandlers, LabelsShowAndHideOnTheSelection) {
    GObj* p = Pt(0, 0);
    GObj* q = Pt(100, 0);
    GObj* r = Pt(0, 100);
    GObj* s = Seg(p, q);
    Select({p, s});
    // Drops the changes noted while the objects were made and selected, so that the bits checked
    // below come from the command.
    MenuFlushUpdates();
    CmdLabelsShowHide(1);
    EXPECT_EQ(p->label.shown, 1);
    EXPECT_EQ(s->label.shown, 1);
    EXPECT_EQ(r->label.shown, 0);  // not selected
    int length = 0;
    const char16_t* name = LabelRecordText(&p->label, &length);
    EXPECT_GT(length, 0);  // a shown label has a name
    EXPECT_NE(name, nullptr);
    const uint32_t groups = (1u << 1) | (1u << 14);
    EXPECT_EQ(MenuDirtyBits() & groups, groups);
    // The row now offers hiding them, and hiding keeps the name.
    MenuSelectionCensus();
    int text, form, execute;
    int32_t argument;
    ASSERT_EQ(MenuRowState(-1, MenuRowTable[72].argument, &text, &form, &execute, &argument), 1);
    EXPECT_EQ(execute, 35);
    EXPECT_EQ(argument, 0);
    // Uses the argument the row has just handed out, as a menu would. The row and the handler must
    // therefore agree on what 0 means.
    CmdLabelsShowHide(argument);
    EXPECT_EQ(p->label.shown, 0);
    EXPECT_EQ(s->label.shown, 0);
    LabelRecordText(&p->label, &length);
    EXPECT_GT(length, 0);
    MenuFlushUpdates();
}

// In this row's argument, bit 0 is the hidden state to be set and bit 1 extends it to the whole
// system. The same number is added to the text: with a shown system and Shift held, both bits are
// set, so the argument is 3 and the text the fourth of the group.
TEST_F(CommandHandlers, GridStateFollowsTheMarkedSystemAndShift) {
    FakeClock clock;
    MarkClear(kMarkSlotCoordSystem);
    struct Out {
        int enabled, text, execute;
        int32_t argument;
        // Allows the whole answer to be compared at once, so no output can be left unchecked by
        // accident.
        bool operator==(const Out&) const = default;
    };
    auto grid = [] {
        Out o = {};
        int form = -1;
        o.enabled = CommandTable[8].state(-1, 0, &o.text, &form, &o.execute, &o.argument);
        EXPECT_EQ(form, 0);
        return o;
    };
    // No system: show the grid (bit 0 clear: shown), with Shift the whole system (bit 1).
    EXPECT_EQ(grid(), (Out{1, kTextShowGrid, 27, 0}));
    MenuSetShiftState(1);
    EXPECT_EQ(grid(), (Out{1, kTextShowGrid + 2, 27, 2}));
    MenuSetShiftState(0);
    // A marked, shown system: hide it (bit 0 set: the new hidden state).
    GObj* system = MarkCoordSystemOrDefault(1, 0, 0, 1, nullptr, 0, 0, 0);
    // The expectations below assume a system that is visible, so this is made certain first.
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->hidden, 0);
    EXPECT_EQ(grid(), (Out{1, kTextShowGrid + 1, 27, 1}));
    MenuSetShiftState(1);
    const Out hideAll = grid();
    EXPECT_EQ(hideAll, (Out{1, kTextShowGrid + 3, 27, 3}));
    MenuSetShiftState(0);
    // Running what the row offers hides it; the row then offers showing it again.
    CommandTable[22 + hideAll.execute].execute(hideAll.argument);
    EXPECT_NE(system->hidden, 0);
    EXPECT_EQ(grid(), (Out{1, kTextShowGrid, 27, 0}));
    // Without a sketch the row is disabled.
    SketchRecord* previous = nullptr;
    // The current sketch is kept so that it can be put back two lines on; the remaining steps and
    // TearDown need it.
    SketchSetCurrent(nullptr, &previous);
    EXPECT_EQ(grid().enabled, 0);
    SketchSetCurrent(previous, &previous);
    MarkClear(kMarkSlotCoordSystem);
}

TEST_F(CommandHandlers, MarkTypeTwentyFourMarksTheCoordinateSystem) {
    FakeClock clock;  // the marking animation waits on it
    GObj* cs = gobjtest::FreeOfClass(8, 34);
    // Set by hand, as this free object is not computed from anything.
    cs->defined = 1;
    GObj* p = Pt(10, 10);
    MarkClear(kMarkSlotCoordSystem);
    // A point is no coordinate system: nothing is marked and the selection stays.
    Select({p});
    CmdMark(24);
    EXPECT_EQ(MarkSlotObjectRaw(kMarkSlotCoordSystem), nullptr);
    EXPECT_EQ(Selected().size(), 1u);
    // The most recent object marked, the whole selection dropped, the coordinate-system menu
    // groups (1, 11, 12) marked dirty.
    Select({p, cs});
    // The dirty bits must be zero before the command, otherwise the groups could have been marked
    // by the selecting.
    MenuFlushUpdates();
    ASSERT_EQ(MenuDirtyBits(), 0u);
    CmdMark(24);
    EXPECT_EQ(MarkSlotObjectRaw(kMarkSlotCoordSystem), cs);
    EXPECT_TRUE(Selected().empty());
    const uint32_t groups = (1u << 1) | (1u << 11) | (1u << 12);
    // Only the three named groups are required. Others may be marked as well without failing the
    // check.
    EXPECT_EQ(MenuDirtyBits() & groups, groups);
    MenuFlushUpdates();
    MarkClear(kMarkSlotCoordSystem);
}

// y = (x^2 - 10000) / 100 for x in -200 ... 200: crosses y = 0 at x = -100 and 100.
std::vector<GeomPoint> Parabola() {
    std::vector<GeomPoint> pts;
    // Steps of 4 from -200 hit x = -100 and x = 100 exactly, so the polyline has corners right on
    // the crossings. At both ends y is 300, at the lowest point -100.
    for (int x = -200; x <= 200; x += 4) pts.push_back({double(x), (double(x) * x - 10000) / 100});
    return pts;
}

TEST_F(CommandHandlers, CurveIntersectionsOnePointPerCrossing) {
    FakeCurveGuard fake;
    GObj* plot = FreeOfClass(6, 55);  // a function plot, answering as a polyline
    plot->defined = 1;
    // From here on the plot answers as this polyline, so its crossings do not depend on a formula
    // being evaluated.
    fake.Polyline(plot, Parabola());
    GObj* across = Seg(Pt(-300, 0), Pt(300, 0));
    // Starts at x = 0, between the two crossings, so it meets only the right arm, at x = 100.
    GObj* touchingOnce = Seg(Pt(0, 0), Pt(300, 0));
    // At y = 500 it passes above the curve, whose highest points are at 300.
    GObj* apart = Seg(Pt(-300, 500), Pt(300, 500));
    struct Case {
        const char* what;
        GObj* path;
        int points;
    };
    const Case cases[] = {
        {"across both arms", across, 2}, {"one arm", touchingOnce, 1}, {"apart", apart, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int before = Listed();
        Select({plot, k.path});  // either order: the path comes first
        // The two predicates answer from this census, so it must follow each new selection. One
        // holds for exactly one crossing, the other for more than one, and both are 0 when there
        // is none.
        MenuSelectionCensus();
        EXPECT_EQ(MenuPredicate(20, -1), k.points == 1 ? 1 : 0);
        EXPECT_EQ(MenuPredicate(21, -1), k.points > 1 ? 1 : 0);
        CmdIntersectVariant(0);
        auto built = Built(before);
        ASSERT_EQ(int(built.size()), k.points);
        int i = 0;
        for (GObj* o = sketch->firstObject; o; o = o->listNext, ++i) {
            if (i < before) continue;
            EXPECT_EQ(o->constraint, 112);
            // The first stored value numbers the crossing, from 0. It is what tells two points
            // with the same parents and the same construction apart.
            EXPECT_EQ(ArenaItemAt(o->values, 0), uint32_t(i - before));
        }
        for (auto& [construction, parents] : built)
            EXPECT_EQ(parents, (std::vector<GObj*>{k.path, plot}));
        // With no crossing nothing was recorded, and an undo would reach for something else.
        if (k.points > 0) {
            // One batch: one undo takes every point away.
            ASSERT_EQ(UndoRedoCommand(0), 0);
            EXPECT_EQ(Listed(), before);
        }
    }
    // Two paths that are not a path and a plot: nothing.
    const int before = Listed();
    Select({across, apart});
    CmdIntersectVariant(0);
    EXPECT_EQ(Listed(), before);
}

TEST_F(CommandHandlers, DeleteThenUndoRestores) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* s = Seg(a, b);
    // A bystander without relatives. It and b are the two objects that must survive the deletion.
    Pt(50, 50);
    (void)s;
    // Taken before the deletion, to be compared part by part with the state after the undo: links
    // and hidden flags must match, while the list order may differ.
    const SketchSnapshot before = TakeSketchSnapshot();
    Select({a});
    ASSERT_EQ(CmdDeleteSelected(), 0);
    EXPECT_EQ(Listed(), 2);  // the point and its segment went
    EXPECT_TRUE(Selected().empty());
    ASSERT_EQ(UndoRedoCommand(0), 0);
    SelClearSelection();
    // Undo puts the deleted objects back at the end of the list; the structure is as before.
    SketchSnapshot after = TakeSketchSnapshot();
    EXPECT_EQ(after.parents, before.parents);
    EXPECT_EQ(after.children, before.children);
    EXPECT_EQ(after.hidden, before.hidden);
}

TEST_F(CommandHandlers, DeleteUnderFailingAllocationsLeavesTheSketchExactly) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* c = Pt(0, 100);
    Seg(a, b);
    Seg(b, c);
    Seg(c, a);
    FailingAllocator fake;
    for (long failAt = 0;; ++failAt) {
        // Two corners of a triangle are selected. Each side touches at least one of them, so all
        // three segments go with them, and the one object left in the successful round is b.
        Select({a, c});
        const SketchSnapshot before = TakeSketchSnapshot();
        const std::vector<GObj*> selectedBefore = Selected();
        int result;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            result = CmdDeleteSelected();
        }
        if (result == 0) {
            // The very first round must fail. A success there would mean that deleting does not
            // use the replaced allocator, and the loop would have tested nothing.
            EXPECT_GT(failAt, 0);
            EXPECT_EQ(Listed(), 1);
            break;
        }
        ASSERT_EQ(result, 100) << failAt;
        EXPECT_EQ(fake.liveBlocks(), 0u) << failAt;
        EXPECT_EQ(SketchCheckInvariants(), "") << failAt;
        SketchSnapshot after = TakeSketchSnapshot();
        after.arenaWords = before.arenaWords;
        // The whole snapshot is compared here, not just the order. Only the arena size has been
        // made equal beforehand, because list capacity may stay grown after a failure.
        EXPECT_EQ(after, before) << failAt;
        ASSERT_LT(failAt, 200);
    }
}

TEST_F(CommandHandlers, ClearEndsActivitiesButDirectClearDoesNot) {
    ToolServicesGuard tools(RecordingToolServices());
    GObj* a = Pt(0, 0);
    GObj* b = Pt(10, 10);
    // Discards what was logged while the objects were made, so the single call expected below can
    // only come from selecting and clearing.
    ServiceLog().Clear();
    Select({a});
    CmdClear();
    // Asserted, because the next line reads the first logged call.
    ASSERT_EQ(ServiceLog().Calls("ActivityEndExcept").size(), 1u);
    EXPECT_EQ(ServiceLog().Calls("ActivityEndExcept")[0].args[0], FakeArg{int64_t{0x0A}});
    EXPECT_EQ(Listed(), 1);

    ServiceLog().Clear();
    Select({b});
    CmdClearDirect();
    EXPECT_TRUE(ServiceLog().Calls("ActivityEndExcept").empty());
    EXPECT_EQ(Listed(), 0);

    // An active editor deletes its own selection instead.
    int fakeEditor;
    GObj* c = Pt(5, 5);
    Select({c});
    // Any address that is not null makes an editor seem active. It is never used as an editor,
    // since the scripted services answer in its place, and it is taken away again before the
    // sketch is destroyed.
    sketch->textEditor = reinterpret_cast<MfsEditor*>(&fakeEditor);
    CmdClearDirect();
    sketch->textEditor = nullptr;
    EXPECT_EQ(script.calls, std::vector<std::string>{"editor-delete"});
    // The selected point is still there: with an active editor the deletion goes to the editor and
    // leaves the objects alone.
    EXPECT_EQ(Listed(), 1);
}

TEST_F(CommandHandlers, TraceSwitchesAMixedSelectionOn) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(10, 0);
    // Only one of the two is traced. A switch that flipped each object by itself would turn this
    // one off, but a mixed selection has to be switched on as a whole.
    a->traced = 1;
    Select({a, b});
    CmdTrace(0);
    EXPECT_EQ(a->traced, 1);
    EXPECT_EQ(b->traced, 1);
    CmdTrace(0);  // all traced: all off
    EXPECT_EQ(a->traced, 0);
    EXPECT_EQ(b->traced, 0);
    EXPECT_NE(MenuDirtyBits() & (1u << 4), 0u);
}

TEST_F(CommandHandlers, SelectAllByGenus) {
    GObj* p = Pt(0, 0);
    GObj* q = Pt(10, 0);
    GObj* hiddenPoint = Pt(20, 0);
    hiddenPoint->hidden = 1;
    // The flag was set directly, so the sketch's count of hidden objects has to be kept in step by
    // hand. Both are put back at the end of the test, before the invariants are checked.
    sketch->hiddenCount++;
    GObj* s = Seg(p, q);
    GObj* axis = FreeOfClass(kClassAxis, 33);
    axis->defined = 1;
    GObj* line = FreeOfClass(kClassStraight, kGenusLine);
    line->defined = 1;
    struct Case {
        int genus;
        std::vector<GObj*> selected;  // most recent first
    };
    // Genus 7 takes in the axis with the other straight objects, while asking for lines leaves it
    // out. The hidden point appears in none of the lists, not even in the one for genus 1.
    const Case cases[] = {
        {kGenusPoint, {q, p}},
        {kGenusLine, {line}},        // axes are skipped for lines
        {7, {line, axis, s}},        // straight objects
        {1, {line, axis, s, q, p}},  // every shown, defined object
    };
    for (const Case& c : cases) {
        SelClearSelection();
        CmdSelectAll(c.genus);
        EXPECT_EQ(Selected(), c.selected) << c.genus;
    }
    int fakeEditor;
    sketch->textEditor = reinterpret_cast<MfsEditor*>(&fakeEditor);
    SelClearSelection();
    CmdSelectAll(1);
    sketch->textEditor = nullptr;
    EXPECT_TRUE(Selected().empty());
    // With an active editor the request goes to the editor, and no object is selected.
    EXPECT_EQ(script.calls, std::vector<std::string>{"editor-select-all"});
    hiddenPoint->hidden = 0;
    sketch->hiddenCount--;
}

TEST_F(CommandHandlers, SelectAllStateFollowsTheCurrentTool) {
    struct Case {
        int tool, text, genus;
    };
    // The row's text and the genus it selects both follow the tool in use: the arrow offers
    // everything (genus 1), the point tool only points.
    const Case cases[] = {{kToolTranslateArrow, 115, 1},
                          {kToolPoint, 116, kGenusPoint},
                          {kToolText, 121, 17},
                          {kToolMarker, 123, 73}};
    for (const Case& c : cases) {
        ToolCurrentId = c.tool;
        int text = -1, form = -1, execute = -1;
        int32_t argument = -1;
        EXPECT_EQ(CommandTable[6].state(-1, 23, &text, &form, &execute, &argument), 1) << c.tool;
        EXPECT_EQ(text, c.text) << c.tool;
        EXPECT_EQ(form, 0) << c.tool;
        EXPECT_EQ(execute, 23) << c.tool;
        EXPECT_EQ(argument, c.genus) << c.tool;
    }
    ToolCurrentId = 0;
    // No sketch in front: disabled.
    SketchRecord* front = FrontSketch;
    // Saved and put back, because the fixture still needs its front sketch after this test.
    FrontSketch = nullptr;
    int text, form, execute;
    int32_t argument;
    EXPECT_EQ(CommandTable[6].state(-1, 23, &text, &form, &execute, &argument), 0);
    FrontSketch = front;
}

TEST_F(CommandHandlers, PreferencesStateWithShift) {
    struct Case {
        int shift, text, argument;
    };
    // Shift changes the text and the argument, while the command stays the same. The argument is
    // how the command learns which form was asked for.
    const Case cases[] = {{0, 161, 0}, {1, 162, 1}};
    for (const Case& c : cases) {
        MenuSetShiftState(c.shift);
        int text = -1, form = -1, execute = -1;
        int32_t argument = -1;
        EXPECT_EQ(CommandTable[17].state(-1, 0, &text, &form, &execute, &argument), 1);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(form, 0);
        EXPECT_EQ(execute, 36);
        EXPECT_EQ(argument, c.argument);
    }
    MenuSetShiftState(0);
}

TEST_F(CommandHandlers, ParentsAndChildren) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* loner = Pt(50, 50);
    GObj* s = Seg(a, b);
    Select({s});
    CmdSelectParentsChildren(0);
    // Sorted by address on both sides, as only the set of objects matters here and not the order
    // in which they were selected.
    auto selectedSet = [&] {
        std::vector<GObj*> v = Selected();
        std::sort(v.begin(), v.end());
        return v;
    };
    auto sorted = [](std::vector<GObj*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(selectedSet(), sorted({a, b}));
    // The selected point gives way to its child s, whereas the other has no child to be replaced
    // by.
    Select({a, loner});
    CmdSelectParentsChildren(1);
    EXPECT_EQ(selectedSet(), sorted({loner, s}));  // the loner has none: it stays
}

TEST_F(CommandHandlers, StyleVariants) {
    GObj* p = Pt(0, 0);
    GObj* q = Pt(10, 0);
    GObj* s = Seg(p, q);
    // The defaults are global and three of the four cases change one of them, so they are saved
    // here and written back at the end.
    const int32_t savedDefaults[3] = {KernelPrefs.creationStyles[0], KernelPrefs.creationStyles[1],
                                      KernelPrefs.creationStyles[2]};
    struct Case {
        int argument;
        int pointSize, segDash, segWidth;  // expected on p and s
        int prefIndex, prefValue;          // -1: defaults untouched
    };
    // The cases build on one another: the expected values include what earlier ones set, so they
    // cannot be reordered. An argument combines the kind, the value and an optional flag. The last
    // case sets width 0 with the flag, and the default for width keeps the 2 from the case before.
    const Case cases[] = {
        {kStyleKindPoint | 3, 3, s->lineDash, s->lineWidth, 2, 3},
        {kStyleKindLineDash | 1, 3, 1, s->lineWidth, 1, 1},
        {kStyleKindLineWidth | 2, 3, 1, 2, 0, 2},
        {kStyleKindLineWidth | 0 | kStyleKeepDefaults, 3, 1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Taken anew for each case, so that the check allows exactly one default to change, or
        // none where the index is -1.
        const int32_t defaults[3] = {KernelPrefs.creationStyles[0], KernelPrefs.creationStyles[1],
                                     KernelPrefs.creationStyles[2]};
        Select({p, s});
        MenuFlushUpdates();
        CmdSetStyleVariant(c.argument);
        EXPECT_EQ(p->pointSize, c.pointSize);
        EXPECT_EQ(s->lineDash, c.segDash);
        EXPECT_EQ(s->lineWidth, c.segWidth);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(KernelPrefs.creationStyles[i], i == c.prefIndex ? c.prefValue : defaults[i]);
        EXPECT_NE(MenuDirtyBits() & (1u << kMenuGroupStyle), 0u);
    }
    for (int i = 0; i < 3; ++i) KernelPrefs.creationStyles[i] = savedDefaults[i];
}

TEST_F(CommandHandlers, ArrangeMovesSelectedAreasToTheFrontOrBack) {
    GObj* a = FreeOfClass(kClassPolygon, kGenusPolygon);
    GObj* b = FreeOfClass(kClassPolygon, kGenusPolygon);
    GObj* c = FreeOfClass(kClassPolygon, kGenusPolygon);
    for (GObj* o : {a, b, c}) o->defined = 1;
    auto ring = [] { return gobjtest::Ring(kGObjAreaCategory); };
    // The ring runs from back to front: a, made first, is at the back, which is why moving it
    // further back is refused below.
    ASSERT_EQ(ring(), (std::vector<GObj*>{a, b, c}));
    Select({a});
    EXPECT_EQ(CmdArrangeWouldMove(0), 1);
    EXPECT_EQ(CmdArrangeWouldMove(1), 0);  // already at the back
    CmdArrangeOrder(0);
    EXPECT_EQ(ring(), (std::vector<GObj*>{b, c, a}));
    EXPECT_EQ(CmdArrangeWouldMove(0), 0);
    Select({c, a});
    CmdArrangeOrder(1);
    // Both selected areas go behind b and keep their order in the ring, c before a, even though
    // the last one selected was a.
    EXPECT_EQ(ring(), (std::vector<GObj*>{c, a, b}));
}

TEST_F(CommandHandlers, ExitSpeedAndLibrary) {
    // The requests are global, so they are cleared before the check and again after it.
    CommandQuitRequests[0] = CommandQuitRequests[1] = CommandQuitRequests[2] = 0;
    CmdExit(0);
    EXPECT_EQ(script.calls, std::vector<std::string>{"script-step-end"});
    for (int r : CommandQuitRequests) EXPECT_EQ(r, 1);
    CommandQuitRequests[0] = CommandQuitRequests[1] = CommandQuitRequests[2] = 0;

    for (int i = 0; i < 3; ++i) CmdMotionSpeed(2);
    // Three steps up double the speed, so each one multiplies it by the cube root of 2, about
    // 1.26. Three steps down must undo them exactly, within rounding.
    EXPECT_NEAR(script.speed, 2.0, 1e-12);
    for (int i = 0; i < 3; ++i) CmdMotionSpeed(0);
    EXPECT_NEAR(script.speed, 1.0, 1e-12);

    ShellServicesGuard shell(RecordingShellServices());
    // Chosen to need escaping: the space becomes %20, the slash %2F, and the last letter its two
    // UTF-8 bytes, %C4%8D.
    script.answer = u"a b/č";
    script.openResult = 105;  // cancelled counts as success
    CmdOpenOnlineLibrary(0);
    EXPECT_EQ(script.opened, u"https://knjiznica.dorvane.example/dorvane-link/?t=a%20b%2F%C4%8D");
    script.answer = u"x";
    script.openResult = 7;  // a failure is shown and the id is not remembered
    ServiceLog().Clear();
    CmdOpenOnlineLibrary(0);
    EXPECT_EQ(script.askedWith, u"a b/č");
    EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 1u);
    // Even the cancelled dialog records what it was offered. It is still the first id, not "x",
    // which shows that an id whose opening failed is not kept.
    script.askOk = 0;
    CmdOpenOnlineLibrary(0);
    EXPECT_EQ(script.askedWith, u"a b/č");
}

// --- State handlers ---

struct StateOut {
    // Bundles a state handler's return value with its four outputs, so that one comparison covers
    // the complete answer.
    int enabled, text, form, execute;
    int32_t argument;
    bool operator==(const StateOut&) const = default;
};
// Lets googletest print the fields when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const StateOut& s) {
    return os << "{" << s.enabled << ", " << s.text << ", " << s.form << ", " << s.execute << ", "
              << s.argument << "}";
}
StateOut RunState(int handler, int rowArgument) {
    // The outputs start at -1, so one that a handler leaves unset shows up in the comparison.
    StateOut o = {0, -1, -1, -1, -1};
    o.enabled =
        CommandTable[handler].state(-1, rowArgument, &o.text, &o.form, &o.execute, &o.argument);
    return o;
}

TEST_F(CommandHandlers, MergeSplitStateWithShiftAndTheGraphsAnalysis) {
    constexpr int kMergeSplit = 3;
    GObj* text = FreeOfClass(kClassText, kGenusText);
    GObj* p = Pt(0, 0);
    GObj* q = Pt(10, 0);
    // The full answer of the disabled row. It is reused below to check that a refusal also resets
    // text, form, command and argument.
    const StateOut none = {0, kTextMergeSplit, 0, 0, 0};
    EXPECT_EQ(RunState(kMergeSplit, 0), none) << "nothing selected";
    // The same selection is asked about twice. Without Shift the row is disabled, and with it the
    // text and the point can be merged, so Shift alone makes the difference.
    Select({text, p});
    EXPECT_EQ(RunState(kMergeSplit, 0), none) << "no Shift: the analysis, which finds none";
    MenuSetShiftState(1);
    EXPECT_EQ(RunState(kMergeSplit, 0),
              (StateOut{1, kTextMergeTextPoint, 0, kExecCaptionMerge, 0}));
    // Shift without a text and a point: the analysis decides (two free points merge).
    Select({p, q});
    EXPECT_EQ(RunState(kMergeSplit, 0), (StateOut{1, kTextMergeSplit + 5, 0, kExecMerge, 0}));
    // The text argument becomes the row's form.
    services.GraphMergeSplitCandidates = [](int* t, int* form, int* execute, int32_t* argument) {
        *execute = kExecSplit;
        *t = kTextMergeSplit + 1;
        *form = 6;
        *argument = 5;
        return 1;
    };
    EXPECT_EQ(RunState(kMergeSplit, 0), (StateOut{1, kTextMergeSplit + 1, 6, kExecSplit, 5}));
    // An analysis naming another command enables nothing.
    services.GraphMergeSplitCandidates = [](int* t, int*, int* execute, int32_t*) {
        *execute = 3;
        *t = kTextMergeSplit;
        return 1;
    };
    EXPECT_EQ(RunState(kMergeSplit, 0), none);
    MenuSetShiftState(0);
}

TEST_F(CommandHandlers, LineEndStatesFollowTheSelectedMarks) {
    constexpr int kLineEnds = 20;
    // Builds a mark from its two fields alone, so a case can combine style and direction freely.
    auto mark = [](int style, int flip) {
        GObj* m = FreeOfClass(kClassSegmentMark, 73);
        reinterpret_cast<SegmentMark*>(m)->style = style;
        reinterpret_cast<SegmentMark*>(m)->flip = flip;
        return m;
    };
    GObj* ticks = mark(0, 0);
    GObj* hollowForward = mark(2, 1);
    GObj* hollowForward2 = mark(2, 1);
    GObj* p = Pt(0, 0);
    struct Case {
        const char* what;
        std::vector<GObj*> select;
        int row;  // 0-3 end style, 4 forward, 5 backward
        int enabled, form;
    };
    // Form 10 is the checked row. It appears only when the selected marks agree: two of style 2
    // check the row for style 2, but adding the ticks of style 0 leaves the rows unchecked.
    // Directions need at least one mark with arrows.
    const Case cases[] = {
        {"no mark", {p}, 0, 0, 0},
        {"ticks: its style checked", {ticks, p}, 0, 1, 10},
        {"ticks: another style", {ticks}, 1, 1, 0},
        {"ticks: no arrows to direct", {ticks}, 4, 0, 0},
        {"mixed styles", {ticks, hollowForward}, 2, 1, 0},
        {"mixed: directions offered", {ticks, hollowForward}, 4, 1, 0},
        {"one style", {hollowForward, hollowForward2}, 2, 1, 10},
        {"one direction", {hollowForward, hollowForward2}, 4, 1, 10},
        {"the other direction", {hollowForward, hollowForward2}, 5, 1, 0},
    };
    for (const Case& c : cases) {
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        EXPECT_EQ(RunState(kLineEnds, c.row),
                  (StateOut{c.enabled, kTextLineEnds + c.row, c.form, kExecLineEnd, c.row}))
            << c.what;
    }
    // Shift keeps the defaults of new objects.
    MenuSetShiftState(1);
    // Shift adds a flag to the style number in the argument, in the same way as for the other
    // style commands.
    EXPECT_EQ(RunState(kLineEnds, 3).argument, 3 | kStyleKeepDefaults);
    MenuSetShiftState(0);
}

TEST_F(CommandHandlers, SaveSaveAsAndCloseStates) {
    constexpr int kSave = 14, kSaveAs = 15, kClose = 16;
    // Without a document: all three disabled.
    EXPECT_EQ(RunState(kSave, 0), (StateOut{0, kTextSave, 0, 9, 0}));
    EXPECT_EQ(RunState(kSaveAs, 0), (StateOut{0, kTextSaveAs, 0, 9, 1}));
    EXPECT_EQ(RunState(kClose, 0), (StateOut{0, kTextClose, 0, 46, 0}));
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* page = nullptr;
    SketchRecord* other = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &other, nullptr, 0), 0);
    SketchRecord* previous = nullptr;
    // Current and front page are made to differ, so the answers show which of the two the states
    // go by.
    SketchSetCurrent(other, &previous);  // the current page need not be the front one
    EXPECT_EQ(RunState(kSave, 0), (StateOut{0, kTextSave, 0, 9, 0})) << "nothing to save";
    EXPECT_EQ(RunState(kSaveAs, 0), (StateOut{1, kTextSaveAs, 0, 9, 1}));
    EXPECT_EQ(RunState(kClose, 0), (StateOut{1, kTextClose, 0, 46, 0}));
    MenuSetShiftState(1);
    EXPECT_EQ(RunState(kSaveAs, 0), (StateOut{1, kTextSaveAsHtml, 0, 9, 2}));
    MenuSetShiftState(0);
    // Changes save from disabled to enabled. As the document has no title yet, saving and closing
    // both announce a dialog.
    doc->modified = 1;
    EXPECT_EQ(RunState(kSave, 0), (StateOut{1, kTextSaveDialog, 0, 9, 0})) << "untitled";
    EXPECT_EQ(RunState(kClose, 0), (StateOut{1, kTextCloseDialog, 0, 46, 0}));
    // The front page tied to a file: saving needs no dialog; another page's title does not count.
    ASSERT_EQ(SketchSetTitle(u"b.dvn", other), 0);
    EXPECT_EQ(RunState(kSave, 0).text, kTextSaveDialog);
    ASSERT_EQ(SketchSetTitle(u"a.dvn", page), 0);
    EXPECT_EQ(RunState(kSave, 0), (StateOut{1, kTextSave, 0, 9, 0}));
    // The current page belongs to the document, so the earlier sketch is made current again before
    // the document is freed.
    SketchSetCurrent(previous, nullptr);
    DocFree(doc);
}

TEST_F(CommandHandlers, UndoRedoStates) {
    EXPECT_EQ(RunState(2, 0), (StateOut{0, 78, 0, 14, 0}));  // empty lists
    EXPECT_EQ(RunState(2, 1), (StateOut{0, 79, 0, 14, 1}));
    GObj* a = Pt(0, 0);
    Select({a});
    ASSERT_EQ(CmdDeleteSelected(), 0);
    // After one deletion the row is enabled with another text and a form, so it no longer reads as
    // it does for an empty list.
    EXPECT_EQ(RunState(2, 0), (StateOut{1, 80, 5, 14, 0}));
    MenuSetShiftState(1);
    // Shift keeps the command but adds 0x200 to its argument and changes the text.
    EXPECT_EQ(RunState(2, 0), (StateOut{1, 82, 0, 14, 0x200}));
    MenuSetShiftState(0);
    int fakeEditor;
    SketchActivateFront();
    sketch->textEditor = reinterpret_cast<MfsEditor*>(&fakeEditor);
    script.editorCanUndo = 0;
    // With an editor active, its own answer decides: undo is disabled although the sketch still
    // has the deletion to undo.
    EXPECT_EQ(RunState(2, 0), (StateOut{0, 78, 0, 14, 0}));
    script.editorCanUndo = 1;
    EXPECT_EQ(RunState(2, 1), (StateOut{1, 79, 0, 14, 1}));
    sketch->textEditor = nullptr;
}

TEST_F(CommandHandlers, ShiftChangeMarksItsGroupsOnce) {
    MenuFlushUpdates();
    MenuSetShiftState(1);
    // Compared exactly and not by a mask, so marking one group too many fails too. Setting the
    // same state again must mark nothing.
    EXPECT_EQ(MenuDirtyBits(), (1u << 3) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 12));
    MenuFlushUpdates();
    MenuSetShiftState(1);
    EXPECT_EQ(MenuDirtyBits(), 0u);
}

TEST_F(CommandHandlers, PaletteTracesHiddenAndArrangeStates) {
    script.barVisible[0] = 0;
    // A bar's row carries the state it would bring about: 1, to show it, while it is hidden, and 0
    // once it is visible.
    EXPECT_EQ(RunState(5, 0), (StateOut{1, 96, 0, 38, 1}));
    script.barVisible[0] = 1;
    EXPECT_EQ(RunState(5, 0), (StateOut{1, 97, 0, 38, 0}));
    script.barVisible[1] = 1;
    EXPECT_EQ(RunState(12, 0), (StateOut{1, 99, 0, 44, 0}));

    EXPECT_EQ(RunState(9, 0).enabled, 0);
    GObj* p = Pt(0, 0);
    // Hidden through the kernel's function and not by writing the flag, so the sketch's own
    // bookkeeping is left to it.
    GObjSetHidden(p, 1, 0);
    EXPECT_EQ(RunState(9, 0), (StateOut{1, 100, 0, 12, 0}));
    CmdShowAllHidden(0);
    EXPECT_EQ(p->hidden, 0);
    // What was hidden comes back selected, so the user can see which objects were brought back.
    EXPECT_EQ(Selected(), std::vector<GObj*>{p});
    EXPECT_EQ(RunState(9, 0).enabled, 0);
    EXPECT_EQ(UndoRedoCommand(0), 0);  // undo shows it hidden again
    EXPECT_EQ(p->hidden, 1);
    // Redo shows the point again, so the test goes on from the state the command had reached.
    EXPECT_EQ(UndoRedoCommand(1), 0);

    EXPECT_EQ(RunState(10, 0).enabled, 0);
    // An area that is not empty is enough to make the row offer erasing; no traces have to be
    // drawn for it.
    sketch->tracedArea = {0, 0, 10, 10};
    EXPECT_EQ(RunState(10, 0), (StateOut{1, 101, 0, 32, 0}));
    EraseTracesCommand();
    EXPECT_EQ(RunState(10, 0).enabled, 0);

    GObj* a = FreeOfClass(kClassPolygon, kGenusPolygon);
    GObj* b = FreeOfClass(kClassPolygon, kGenusPolygon);
    a->defined = b->defined = 1;
    Select({a});
    // The polygon a was made first and so lies behind b: it can go to the front, but not further
    // back.
    EXPECT_EQ(RunState(19, 0), (StateOut{1, 262, 0, 69, 0}));
    EXPECT_EQ(RunState(19, 1), (StateOut{0, 263, 0, 69, 1}));
}

TEST_F(CommandHandlers, HideRecordsOneUndo) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(10, 0);
    Select({a, b});
    CmdHide(0);
    EXPECT_EQ(a->hidden, 1);
    EXPECT_EQ(b->hidden, 1);
    EXPECT_TRUE(Selected().empty());
    // One undo must bring back both points, so the two were hidden under a single record.
    EXPECT_EQ(UndoRedoCommand(0), 0);
    EXPECT_EQ(a->hidden, 0);
    EXPECT_EQ(b->hidden, 0);
}

}  // namespace
