// Plotting through the Graph menu's dialogs: Plot Points, Plot Value and Plot Parametric Curve,
// with the dialogs scripted through the recording shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/alert.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/command.h"

namespace {

// Scripts the next dialog: each edit changes the data, then the dialog's callback runs.
struct Dialog {
    // Keeps the recording shell installed for as long as the object lives. As a member it is set
    // up before the constructor's body clears the log and scripts the answer.
    ShellServicesGuard shell{RecordingShellServices()};
    // The result is what the dialog returns, 1 to accept and 0 to cancel. An edit receives the
    // dialog's record as a bare pointer and must cast it to the type that the command uses. The
    // script is shared by the whole program, so one Dialog has to end before the next begins.
    explicit Dialog(std::vector<std::function<void(void*)>> edits, int result = 1) {
        ServiceLog().Clear();
        UiRunDialogScript() = std::move(edits);
        ServiceLog().Script("UiRunDialog", int64_t{result});
    }
    // The edits often capture locals of the test by reference, so they must not stay in the shared
    // script once the test has moved on.
    ~Dialog() { UiRunDialogScript().clear(); }
    // The kind is the third argument recorded for the last dialog; the tests below expect 7 for
    // points, 8 for a value and 9 for a curve. -1 tells that no dialog was opened.
    static int kind() {
        const auto calls = ServiceLog().Calls("UiRunDialog");
        return calls.empty() ? -1 : int(std::get<int64_t>(calls.back().args[2]));
    }
};

PlotPointsRecord& points(void* data) {
    return *static_cast<PlotPointsRecord*>(data);
}

// A square system at (100, 200) with unit 50, marked.
GObj* markedSystem(int form = kCoordSysSquare) {
    cstest::Sys s = cstest::MakeUnitPointSys(50, form);
    EXPECT_TRUE(s.cs->defined);
    // The tests pass no system to the commands, so marking is how this one is made known to them.
    MarkSetSlot(kMarkSlotCoordSystem, s.cs, nullptr, 0);
    return s.cs;
}

// Gathers the selected objects, earliest first. The plotting commands leave a new object selected,
// which is how the tests below get hold of it.
std::vector<GObj*> selection() {
    std::vector<GObj*> out;
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) out.push_back(o);
    return out;
}

double pooled(GObj* obj, int i) {
    double v = 0;
    // One double takes up two arena items, so entry i starts at item 2 * i. Copying the bytes
    // avoids reading a double through a pointer to another type.
    std::memcpy(&v, ArenaItems(obj->values) + 2 * i, sizeof v);
    return v;
}

}  // namespace

TEST(GraphPlotPoints, ConversionTable) {
    calctest::CalcSketch sketch;
    // The angle follows its own rules, not those of atan2. Left of the y axis half a turn is
    // added, and in the fourth quadrant a full one: (1, -1) gives -45 + 360 = 315 degrees, or 7/4
    // pi. On the y axis it is plus or minus a quarter turn, so (0, -2) is -pi/2 and not 3/2 pi.
    // The origin counts as pointing up.
    struct Case {
        double x, y;
        bool degrees;
        double r, theta;
    } cases[] = {
        {0, 2, false, 2, kNumPi / 2},
        {0, 0, false, 0, kNumPi / 2},
        {0, -2, false, 2, -kNumPi / 2},
        {1, 1, false, std::sqrt(2), kNumPi / 4},
        {-1, 1, false, std::sqrt(2), 3 * kNumPi / 4},
        {-1, -1, false, std::sqrt(2), 5 * kNumPi / 4},
        {1, -1, false, std::sqrt(2), 7 * kNumPi / 4},
        {3, 4, true, 5, std::atan(4.0 / 3) * kNumDegPerRad},
        {-1, 1, true, std::sqrt(2), 135},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y << (k.degrees ? " deg" : ""));
        PlotPointsRecord r = {};
        r.first.value = k.x;
        r.second.value = k.y;
        // The conversion works in place, and the second argument gives the direction: 1 to polar,
        // 0 back again. The degrees flag concerns the angle alone, so (3, 4) becomes radius 5 at
        // about 53.13 degrees.
        PlotPointsConvert(&r, 1, k.degrees);
        EXPECT_NEAR(r.first.value, k.r, 1e-12);
        EXPECT_NEAR(r.second.value, k.theta, 1e-12);
        PlotPointsConvert(&r, 0, k.degrees);
        EXPECT_NEAR(r.first.value, k.x, 1e-12);
        EXPECT_NEAR(r.second.value, k.y, 1e-12);
    }
    // A value from an object keeps its object and takes part with its value.
    GObj* a = calctest::MakeParameter(3);
    PlotPointsRecord r = {};
    r.first.object = a;
    r.second.value = 4;
    // The first value comes from the parameter, which is 3, so the angle is worked out from 3 and
    // 4. The radius 5 is not put in place of the object.
    PlotPointsConvert(&r, 1, 0);
    EXPECT_EQ(r.first.object, a);
    EXPECT_NEAR(r.second.value, std::atan(4.0 / 3), 1e-12);
}

TEST(GraphPlotPoints, NewPointsByConstruction) {
    struct Case {
        const char* name;
        bool polar, degrees, firstObject, secondObject;
        // The rows follow a pattern. Starting from 77, a second value taken from an object adds 1,
        // a first value taken from an object adds 2, and a polar system adds 4. A polar point with
        // r from an object and a typed angle is therefore 77 + 4 + 2 = 83.
        int construction;
    } cases[] = {
        {"typed x, y", false, false, false, false, 77},
        {"x typed, y from a value", false, false, false, true, 78},
        {"x from a value, y typed", false, false, true, false, 79},
        {"both from values", false, false, true, true, 80},
        {"typed r, theta in degrees", true, true, false, false, 81},
        {"r from a value, theta typed", true, false, true, false, 83},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        calctest::CalcSketch sketch(k.degrees ? 1 : 0);
        GObj* cs = markedSystem(k.polar ? kCoordSysPolar : kCoordSysSquare);
        GObj* a = calctest::MakeParameter(2);
        GObj* b = calctest::MakeParameter(k.polar ? 0.5 : 3);
        // Matches the value held by b, except in the degrees case, where 90 is typed. A coordinate
        // is thus the same number whether it comes from an object or from the keyboard, and one
        // expected position serves both.
        const double typedSecond = k.polar ? (k.degrees ? 90 : 0.5) : 3;
        Dialog dialog({[&](void* d) {
            PlotPointsRecord& r = points(d);
            // The dialog opens in the form of the marked system, with 0 for polar and 1 for
            // rectangular.
            EXPECT_EQ(r.form, k.polar ? 0 : 1);
            r.first = {k.firstObject ? a : nullptr, 2};
            r.second = {k.secondObject ? b : nullptr, typedSecond};
            r.plotNow = 1;
        }});
        PlotPointsCommand(0);
        EXPECT_EQ(Dialog::kind(), 7);
        const std::vector<GObj*> chosen = selection();
        ASSERT_EQ(chosen.size(), 1u);
        GObj* p = chosen[0];
        EXPECT_EQ(p->constraint, k.construction);
        EXPECT_TRUE(p->defined);
        // The system comes last among the parents, after however many value objects the
        // construction takes, so its index is not fixed.
        EXPECT_EQ(GObjListAt(p->parents, ArenaCountOf(p->parents) - 1), cs);
        const GeomPoint at = PointObjPosition(p);
        const double theta = k.degrees ? kNumPi / 2 : 0.5;
        // Sketch coordinates grow downwards, so the vertical part is subtracted from the origin at
        // (100, 200). With a unit of 50 the point (2, 3) lands at (200, 50), and radius 2 at 90
        // degrees lands at (100, 100).
        const GeomPoint want =
            k.polar ? GeomPoint{100 + 50 * 2 * std::cos(theta), 200 - 50 * 2 * std::sin(theta)}
                    : GeomPoint{100 + 50 * 2, 200 - 50 * 3};
        EXPECT_NEAR(at.x, want.x, 1e-9);
        EXPECT_NEAR(at.y, want.y, 1e-9);
        if (k.degrees) {
            EXPECT_NEAR(pooled(p, 1), kNumPi / 2, 1e-15);  // stored in radians
        }
    }
}

TEST(GraphPlotPoints, EditingRecordsOneEntryThatUndoesAndRedoes) {
    calctest::CalcSketch sketch;
    GObj* cs = markedSystem();
    GObj* b = calctest::MakeParameter(4);
    GObj* p = nullptr;
    {
        // The block ends this dialog before the second one is set up, because both use the same
        // shared script and log.
        Dialog dialog({[&](void* d) {
            points(d).first = {nullptr, 1};
            points(d).second = {nullptr, 2};
            points(d).plotNow = 1;
        }});
        PlotPointsCommand(0);
        p = selection().at(0);
    }
    ASSERT_EQ(p->constraint, 77);
    // With a plotted point as the whole selection, the command edits that point instead of making
    // a new one, and the dialog opens with its stored numbers.
    SelClearSelection();
    SelAddObject(p);
    UndoRecord* top = CurrentSketch->undoTop;
    {
        Dialog dialog({[&](void* d) {
            PlotPointsRecord& r = points(d);
            EXPECT_EQ(r.editing, 1);
            EXPECT_EQ(r.first.value, 1);
            EXPECT_EQ(r.second.value, 2);
            r.first = {nullptr, 5};
            r.second = {b, 0};
            r.plotNow = 1;
        }});
        PlotPointsCommand(0);
    }
    // The old top lies directly below the new one, so the edit added a single record although it
    // changes the construction, the parents and the values.
    EXPECT_EQ(UndoRecordPrevious(CurrentSketch->undoTop), top);
    auto expect = [&](int construction, std::vector<GObj*> parents, double x, double y) {
        EXPECT_EQ(p->constraint, construction);
        std::vector<GObj*> actual;
        for (int i = 0; i < ArenaCountOf(p->parents); i++)
            actual.push_back(GObjListAt(p->parents, i));
        EXPECT_EQ(actual, parents);
        EXPECT_NEAR(PointObjPosition(p).x, x, 1e-9);
        EXPECT_NEAR(PointObjPosition(p).y, y, 1e-9);
        EXPECT_EQ(SketchCheckInvariants(), "");
    };
    // Taking y from b turns construction 77 into 78 and puts b before the system in the parent
    // list, all on the same object p. With x = 5 and b = 4 the point lies at (350, 0).
    expect(78, {b, cs}, 100 + 250, 200 - 200);
    // The argument 1 undoes and 0 redoes. Undoing has to bring back the typed numbers 1 and 2 as
    // well as the old parent list, which puts the point at (150, 100) again.
    UndoStep(1);
    expect(77, {cs}, 100 + 50, 200 - 100);
    UndoStep(0);
    expect(78, {b, cs}, 100 + 250, 200 - 200);
    // The parameter now moves the point.
    ASSERT_EQ(CalcSetParamValue(b, 0, 1), 1);
    // Setting the parameter is followed by an update of what depends on it. With b now 1 the point
    // moves to 200 - 50 = 150.
    GObjUpdateFrom(b);
    EXPECT_NEAR(PointObjPosition(p).y, 200 - 50, 1e-9);
}

TEST(GraphPlotPoints, CancelLeavesTheSketchAsItWas) {
    calctest::CalcSketch sketch;
    markedSystem();
    const SketchSnapshot before = TakeSketchSnapshot();
    // The edit does change the dialog's record, but the result 0 cancels it, so the 7 must not
    // reach the sketch. The snapshot is taken after the system was marked, so that the setup does
    // not count as a difference.
    Dialog dialog({[](void* d) { points(d).first = {nullptr, 7}; }}, 0);
    PlotPointsCommand(0);
    EXPECT_EQ(TakeSketchSnapshot(), before);
}

// --- Plot Value ---

namespace {

std::string plain(MfsNode* node) {
    if (!node) return "<null>";
    MfsWriteContext context{};
    context.flags = kMfsWritePlain;
    // The buffer is cleared and its last byte kept free, so the text stays terminated. The length
    // is capped below in case the writer reports more than fitted.
    char buffer[512] = {};
    const size_t n = MfsWriteTemplate(node, buffer, sizeof buffer - 1, &context);
    return std::string(buffer, std::min(n, sizeof buffer - 1));
}

PlotValueRecord& valueData(void* data) {
    return *static_cast<PlotValueRecord*>(data);
}

// A shell that answers message boxes from a script and records their captions, with the dialog
// scripted as Dialog does.
struct BoxAndDialog : Dialog {
    // These are static because the shell holds the message box as a plain function pointer, which
    // cannot carry a reference to this object. The constructor resets both, so a new dialog does
    // not see the captions of the one before.
    static inline std::vector<std::u16string> captions;
    static inline int answer = 0;
    static int box(uint32_t, const char16_t*, void*, int, const char16_t* caption) {
        captions.push_back(caption ? caption : u"");
        return answer;
    }
    BoxAndDialog(std::vector<std::function<void(void*)>> edits, int boxAnswer, int result = 1)
        : Dialog(std::move(edits), result) {
        captions.clear();
        answer = boxAnswer;
        // The base class has installed the recording shell by now, so replacing one entry of its
        // record takes effect while the rest keep recording.
        shell.record().UiMessageBox = box;
    }
};

// Counts over the whole sketch, so a test that runs several cases in one sketch must compare
// running totals or differences.
int countConstruction(int row) {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) n += o->constraint == row;
    return n;
}

}  // namespace

TEST(GraphPlotValue, TargetsAndTheInformationLine) {
    calctest::CalcSketch sketch;
    GObj* cs = markedSystem();
    GObj* X = GObjListAt(cs->parents, 0);
    GObj* a = calctest::MakeParameter(2);
    GObj* segment =
        geomtest::Build(kRowSegment, {geomtest::FreePoint(0, 0), geomtest::FreePoint(100, 0)});
    // The caption quotes the path by its label, and a set name keeps the expected text
    // predictable.
    LabelSetTextUser(segment, u"s", 0);
    // Without a selection the horizontal axis; the value defaults to 0.5.
    std::string line;
    {
        Dialog dialog({[&](void* d) {
            PlotValueRecord& r = valueData(d);
            EXPECT_EQ(r.axis, X);
            EXPECT_EQ(r.value.object, nullptr);
            EXPECT_EQ(r.value.value, 0.5);
            line = plain(r.caption);
        }});
        PlotValueCommand(0);
        EXPECT_EQ(Dialog::kind(), 8);
    }
    EXPECT_EQ(line.rfind("Domena: [-", 0), 0u) << line;
    // A selected path and value: a segment's domain is [0, 1].
    SelClearSelection();
    SelAddObject(segment);
    SelAddObject(a);
    std::vector<std::string> lines;
    {
        // Each edit reads the caption left by the step before it and then changes the value for
        // the next. The parameter's 2 lies outside [0, 1] and brings the warning, 0.25 brings back
        // the plain domain, and an undefined parameter brings the last text. The dialog is
        // cancelled at the end.
        Dialog dialog({[&](void* d) {
                           PlotValueRecord& r = valueData(d);
                           EXPECT_EQ(r.axis, segment);
                           EXPECT_EQ(r.value.object, a);
                           lines.push_back(plain(r.caption));
                           r.value = {nullptr, 0.25};
                       },
                       [&](void* d) {
                           lines.push_back(plain(valueData(d).caption));
                           valueData(d).value = {calctest::MakeParameter(0, 0), 0};
                       },
                       [&](void* d) { lines.push_back(plain(valueData(d).caption)); }},
                      0);
        PlotValueCommand(0);
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Ta vrijednost je izvan domene od ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" s [0.00 .. 1.00]."), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Domena: [0.00 .. 1.00]");
    EXPECT_EQ(lines[2], "(Ta vrijednost trenutno nije definirana.)");
}

TEST(GraphPlotValue, OutsideTheDomainAsksAndYesCreates) {
    calctest::CalcSketch sketch;
    GObj* segment =
        geomtest::Build(kRowSegment, {geomtest::FreePoint(0, 0), geomtest::FreePoint(100, 0)});
    GObj* a = calctest::MakeParameter(0.25);
    struct Case {
        bool fromObject;
        double value;
        int answer;
        // The cases share one sketch, so these are running totals. A typed value makes
        // construction kRowPlottedValue + 1, a value from an object kRowPlottedValue. The second
        // case adds nothing because the question is answered with 0, and the third plots the same
        // 2 after a 1.
        int row110, row111;  // objects of each construction afterwards
        int asked;
    } cases[] = {
        {false, 0.5, 0, 0, 1, 0},  // inside: no question
        {false, 2, 0, 0, 1, 1},    // outside, No: nothing more
        {false, 2, 1, 0, 2, 1},    // outside, Yes: made anyway
        {true, 0, 0, 1, 2, 0},     // from the value object, inside
    };
    for (const Case& k : cases) {
        // Selects the segment afresh, so that whatever the previous case left selected is not
        // taken as the path.
        SelClearSelection();
        SelAddObject(segment);
        BoxAndDialog dialog({[&](void* d) {
                                valueData(d).value = {k.fromObject ? a : nullptr, k.value};
                            }},
                            k.answer);
        PlotValueCommand(0);
        EXPECT_EQ(int(BoxAndDialog::captions.size()), k.asked) << k.value;
        EXPECT_EQ(countConstruction(kRowPlottedValue), k.row110) << k.value;
        EXPECT_EQ(countConstruction(kRowPlottedValue + 1), k.row111) << k.value;
    }
}

// The plottable domain of each kind of path: a segment's [0, 1], a ray's [0, ∞), all of a line,
// a closed circle's every value, a function plot's own domain; an undefined value may come inside
// later and counts as inside.
TEST(GraphPlotValue, TheDomainTestFollowsEachPathsDomain) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* a = geomtest::FreePoint(0, 0);
    GObj* b = geomtest::FreePoint(100, 0);
    GObj* segment = geomtest::Build(kRowSegment, {a, b});
    GObj* ray = geomtest::Build(kRowRay, {a, b});
    GObj* line = geomtest::Build(kRowLine, {a, b});
    GObj* circle = geomtest::Build(kRowCircle, {a, b});
    GObj* system = plottest::MakeSystem(300, 200, 20, 20);
    GObj* plot = plottest::MakePlot({calctest::MakeFunction("x*x", {})}, system, -2, 3, 51);
    ASSERT_EQ(plot->defined, 1);
    struct Case {
        const char* name;
        GObj* path;
        double value;
        int defined;
        // The domain applies to kRowPlottedValue alone. In the last case 5 lies far outside the
        // segment, yet it counts as inside because another construction is asked about.
        int construction;
        // Both ends of a segment belong to its domain, so 1 is inside while 1.5 and -0.2 are not.
        // An undefined parameter holding 5 passes as well, since its number is not looked at until
        // it is defined.
        int inside;
    } cases[] = {
        {"segment, middle", segment, 0.5, 1, kRowPlottedValue, 1},
        {"segment, its end", segment, 1, 1, kRowPlottedValue, 1},
        {"segment, beyond its end", segment, 1.5, 1, kRowPlottedValue, 0},
        {"segment, before its start", segment, -0.2, 1, kRowPlottedValue, 0},
        {"ray, far along", ray, 30, 1, kRowPlottedValue, 1},
        {"ray, behind its start", ray, -1, 1, kRowPlottedValue, 0},
        {"line, anywhere", line, -100, 1, kRowPlottedValue, 1},
        {"circle, past a turn", circle, 7.5, 1, kRowPlottedValue, 1},
        {"plot, inside its domain", plot, 2.5, 1, kRowPlottedValue, 1},
        {"plot, past its maximum", plot, 4, 1, kRowPlottedValue, 0},
        {"plot, before its minimum", plot, -3, 1, kRowPlottedValue, 0},
        {"an undefined value", segment, 5, 0, kRowPlottedValue, 1},
        {"another construction", segment, 5, 1, kRowPlottedValue + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GObj* value = calctest::MakeParameter(c.value, c.defined);
        EXPECT_EQ(PlotDomainContains(c.path, c.construction, value), c.inside);
    }
    // Having no value at all is treated like an undefined one and counts as inside.
    EXPECT_EQ(PlotDomainContains(segment, kRowPlottedValue, nullptr), 1);
}

// The recipe of plotted values per path asks once, before building anything, when a value lies
// outside its path's domain: alert 152 for one path, 153 when it lies outside all of several,
// 154 when outside some; No builds nothing, Yes builds every value.
TEST(GraphPlotValue, TheRecipeAsksOnceWhenAValueLiesOutsideAPathsDomain) {
    struct Case {
        const char* name;
        double value;
        // This choice separates the two alerts for several paths. The value 2 is beyond the end of
        // a segment but still on a ray, so a segment with a ray gives outside some, and two
        // segments give outside all.
        bool twoSegments;  // else a segment and a ray
        bool twoPaths;
        int answer;
        int alert;  // 0: not asked
        int built;
    } cases[] = {
        {"one path, inside", 0.5, false, false, 0, 0, 1},
        {"one path, outside, No", 2, false, false, 0, 152, 0},
        {"one path, outside, Yes", 2, false, false, 1, 152, 1},
        {"two paths, inside both", 0.5, true, true, 0, 0, 2},
        {"two paths, outside both, No", 2, true, true, 0, 153, 0},
        {"two paths, outside one, No", 2, false, true, 0, 154, 0},
        {"two paths, outside one, Yes", 2, false, true, 1, 154, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calctest::CalcSketch sketch;
        ShellServicesGuard shell{RecordingShellServices()};
        // The replacement message box is a lambda without captures, as a function pointer
        // requires, and static variables are what it can still reach. They outlive each round, so
        // they are reset before use.
        static std::vector<std::u16string> texts;
        static int answer;
        texts.clear();
        answer = c.answer;
        shell.record().UiMessageBox = [](uint32_t, const char16_t* text, void*, int,
                                         const char16_t*) {
            texts.push_back(text ? text : u"");
            return answer;
        };
        GObj* a = geomtest::FreePoint(0, 0);
        GObj* first = geomtest::Build(kRowSegment, {a, geomtest::FreePoint(100, 0)});
        GObj* second = geomtest::Build(c.twoSegments ? kRowSegment : kRowRay,
                                       {a, geomtest::FreePoint(0, 100)});
        GObj* value = calctest::MakeParameter(c.value);
        SelClearSelection();
        SelAddObject(first);
        if (c.twoPaths) SelAddObject(second);
        SelAddObject(value);
        const int result = CmdRunConstructRecipe(162, nullptr);
        // The recipe returns 0 when it has built something and 1 when the question was declined.
        // Each round has its own sketch, so the count in the next check is absolute.
        EXPECT_EQ(result, c.built ? 0 : 1);
        EXPECT_EQ(countConstruction(kRowPlottedValue), c.built);
        if (!c.alert) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        char16_t expected[256];
        // The expected wording is loaded by the alert's number instead of being repeated here.
        // Stopping when nothing was loaded keeps the comparison from reading an uninitialised
        // buffer.
        ASSERT_GT(AlertLoadText(c.alert, expected), 0);
        EXPECT_EQ(texts[0], expected);
    }
}

TEST(GraphPlotValue, WithoutAxesOffersToBuildThem) {
    for (int answer : {0, 1}) {
        calctest::CalcSketch sketch;
        // No edits are scripted, so the dialog that follows a Yes is accepted with its defaults.
        // The answer 0 must leave neither a marked system nor a plotted value; the answer 1 gives
        // both.
        BoxAndDialog dialog({}, answer, 1);
        PlotValueCommand(0);
        ASSERT_EQ(BoxAndDialog::captions.size(), 1u);
        EXPECT_EQ(BoxAndDialog::captions[0], u"Nedostaju osi");
        EXPECT_EQ(GraphMarkedSystem() != nullptr, answer == 1);
        EXPECT_EQ(countConstruction(kRowPlottedValue + 1), answer);  // 0.5 on the new axis
    }
}

// --- Plot Parametric Curve ---

TEST(GraphPlotCurve, DomainsFormsAndMemory) {
    calctest::CalcSketch sketch;
    // The remembered domain lives outside the sketch, so a fresh sketch does not clear it. It is
    // reset here and again at the end, which keeps this test independent of others that plot
    // curves.
    PlotCurveResetMemory();
    {
        // No shown function: alert 155, no dialog.
        BoxAndDialog dialog({}, 0);
        PlotCurveCommand(0);
        // At this point the sketch holds no function, so one error is shown and no dialog is
        // opened.
        EXPECT_EQ(Dialog::kind(), -1);
        EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 1u);
    }
    GObj* f = calctest::MakeFunction("cos(x)", {});
    GObj* g = calctest::MakeFunction("sin(x)", {});
    // Both functions are marked as defined by hand, and the dialog is then expected to offer them
    // as first and second in the order they were made.
    f->defined = g->defined = 1;
    GObj* square = markedSystem();
    struct Case {
        // Limits typed in reverse are swapped, so 2 and 1 give the domain 1 to 2. Equal limits
        // leave nothing to plot and no curve is made.
        double minimum, maximum;
        int polar;
        int created;  // construction, 0 for nothing
        double lo, hi;
    } cases[] = {
        {2, 1, 0, 121, 1, 2},
        {1, 1, 0, 0, 0, 0},
        {0, 3, 1, 122, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.minimum << ".." << k.maximum);
        SelClearSelection();
        SelAddObject(f);
        SelAddObject(g);
        double rememberedLo = 0, rememberedHi = 0;
        // Read before each dialog, because the dialog should open with the limits remembered at
        // that moment, such as those of the curve made in an earlier case.
        PlotCurveRememberedDomain(&rememberedLo, &rememberedHi);
        Dialog dialog({[&](void* d) {
            PlotCurveRecord& r = *static_cast<PlotCurveRecord*>(d);
            EXPECT_EQ(plain(r.caption), "Graf (x, y)");  // the variables in italics are read
            EXPECT_EQ(r.first, f);
            EXPECT_EQ(r.second, g);
            EXPECT_EQ(r.minimum, rememberedLo);
            EXPECT_EQ(r.maximum, rememberedHi);
            r.minimum = k.minimum;
            r.maximum = k.maximum;
            r.form = k.polar;
        }});
        // The cases share a sketch, so each one is judged by how many curves it adds.
        const int before121 = countConstruction(121), before122 = countConstruction(122);
        PlotCurveCommand(0);
        EXPECT_EQ(Dialog::kind(), 9);
        EXPECT_EQ(countConstruction(121) - before121, k.created == 121);
        EXPECT_EQ(countConstruction(122) - before122, k.created == 122);
        if (!k.created) continue;
        GObj* curve = selection().at(0);
        const SampledDomain& domain = reinterpret_cast<SampledCurve*>(curve)->domain;
        EXPECT_EQ(domain.minimum, k.lo);
        EXPECT_EQ(domain.maximum, k.hi);
        EXPECT_TRUE(curve->defined);
        // The two functions come first among the curve's parents and the system third. The marked
        // system is square, so the polar case must be given a different one that is polar.
        GObj* system = GObjListAt(curve->parents, 2);
        EXPECT_EQ(system == square, !k.polar);
        EXPECT_EQ(reinterpret_cast<CoordSystem*>(system)->form == kCoordSysPolar, k.polar == 1);
        // What is remembered is the domain in its corrected order, 1 to 2, and not the limits as
        // they were typed.
        PlotCurveRememberedDomain(&rememberedLo, &rememberedHi);
        EXPECT_EQ(rememberedLo, k.lo);
        EXPECT_EQ(rememberedHi, k.hi);
    }
    PlotCurveResetMemory();
}

TEST(PlotLabel, CaptionNodeAppliesTheLabelToT) {
    calctest::CalcSketch sketch;
    GObj* f = calctest::MakeFunction("x", {});
    LabelSetTextUser(f, u"f", 0);
    // The function was written in x, but the caption shows its label applied to t. The node
    // belongs to the caller, which is why the test frees the tree at the end.
    MfsNode* node = PlotCaptionNode(f);
    EXPECT_EQ(plain(node), "f(t)");
    MfsTreeFree(node);
}
