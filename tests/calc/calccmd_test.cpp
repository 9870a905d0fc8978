// The calculator command's run through a scripted calculator: new and edited calculations,
// functions and parameters, picks, objects made while the calculator is open, undo.
#include "calc/calccmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/derive.h"
#include "calc/exprparse.h"
#include "calc/graph.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/command_state.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "text/label.h"
#include "tools/toolsvc.h"

using calctest::AsCalc;
using calctest::Show;
using calctest::Toks;

namespace {

// Mark number given to MarkHasFlag and MarkClear. It sits on the objects that the definition being
// typed may refer to, and the tests expect no object to carry it once a command has ended.
constexpr int kMarkReferable = 26;
// Sits on a parameter made while the calculator is open. The steps see it during the run; after OK
// as well as after Cancel the count must be back to zero.
constexpr int kMarkMadeInCalc = 28;

// The recording shell with the scripted calculator: the steps run while the editing run is open,
// then the calculator answers; message boxes are counted by their code and answered.
struct CalcCmdShell {
    // Static because the replacement service entries below are lambdas without captures and so
    // cannot reach a shell object. The values therefore outlive each shell, and the constructor
    // has to reset them.
    static inline std::vector<int> asked;
    static inline int boxAnswer = 1;
    // Both guards are built before the constructor body changes their records, and destroyed after
    // the destructor body has run. The resets at the end of a test therefore still happen with the
    // recording services in place.
    ShellServicesGuard shell{RecordingShellServices()};
    ToolServicesGuard tools{InstalledServices<ToolServices, ToolServicesInstall>()};
    static inline std::vector<int> prompts;
    CalcCmdShell() {
        ServiceLog().Clear();
        UiRunCalculatorScript().clear();
        UiRunDialogScript().clear();
        asked.clear();
        prompts.clear();
        boxAnswer = 1;
        // A refused change to radians is remembered beyond the command that asked. Without this
        // reset, a refusal in one test would silence the question in the next.
        CalcRadiansDeclinedReset();
        // The buttons are stored as the code that was asked for, so a test can check both how many
        // boxes came up and which kind. The tests use 1 as Yes and 0 as No.
        shell.record().UiMessageBox = [](uint32_t buttons, const char16_t*, void*, int,
                                         const char16_t*) {
            asked.push_back(int(buttons));
            return boxAnswer;
        };
        tools.record().StatusSetToolPrompt = [](int prompt) { prompts.push_back(prompt); };
    }
    ~CalcCmdShell() {
        UiRunCalculatorScript().clear();
        UiRunDialogScript().clear();
        CalcRadiansDeclinedReset();
        CalcEdResetForTests();
    }
    // The calculator: the steps, then OK (1) or Cancel (0).
    void Calculator(std::vector<std::function<void()>> steps, int answer) {
        // The two halves work together: the steps act on the open run while the calculator is up,
        // and the scripted number is what the calculator's call then returns to the command. Each
        // use replaces the steps of the one before.
        UiRunCalculatorScript() = std::move(steps);
        ServiceLog().Script("UiRunCalculator", int64_t{answer});
    }
    // Gives the help topic and then the title of the one recorded call. With no call, or more than
    // one, it gives an empty list, so a comparison with two numbers fails instead of reading a
    // call that is not there.
    static std::vector<int64_t> CalculatorArgs() {
        const auto calls = ServiceLog().Calls("UiRunCalculator");
        if (calls.size() != 1) return {};
        return {std::get<int64_t>(calls[0].args[0]), std::get<int64_t>(calls[0].args[1])};
    }
};

// A step typing the notation's tokens into the open run.
std::function<void()> Type(std::string_view notation) {
    // The step keeps a view and not a copy of the text, so the characters must live until the
    // calculator runs. The callers pass string literals, for which this holds; a temporary string
    // would not do.
    return [notation] {
        for (CalcToken t : Toks(notation)) CalcEdPutToken(t);
    };
}

// The object must be a calculation, function or parameter, since it is read as one without a
// check. Comparing the shown text with Show(Toks(...)) gives readable failures and needs no token
// numbers in the tests.
std::string tokensOf(GObj* obj) {
    return Show({AsCalc(obj)->tokens, size_t(AsCalc(obj)->tokenCount)});
}

// An object without label text gives an empty string, so a null result needs no separate handling
// in the tests.
std::u16string labelOf(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelGetText(obj, 2, &length);
    return text ? std::u16string(text, size_t(length)) : u"";
}

int countOf(int construction) {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->constraint == construction) ++n;
    return n;
}

// Functions (a function without parents is a free object).
int functions() {
    // The class is tested first, so CalcObjIsFunction is asked about calculation objects and
    // nothing else.
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->objClass == kClassCalc && CalcObjIsFunction(o)) ++n;
    return n;
}

// Keeps overwriting its find, so the result is the last calculation object in list order, which
// the tests take as the newest. Parameters and functions count too; null means the sketch has
// none.
GObj* lastCalc() {
    GObj* found = nullptr;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->objClass == kClassCalc) found = o;
    return found;
}

int marked(int mark) {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (MarkHasFlag(o, mark)) ++n;
    return n;
}

void selectOnly(GObj* obj) {
    SelClearSelection();
    SelAddObject(obj);
}

}  // namespace

TEST(CalcCommand, FlagsGiveTitleHelpTopicAndForm) {
    struct Case {
        int flags;
        int title, help, form;
        const char* edited;  // the selected object's notation for edits (a function for forms 0-3)
    };
    // A new function starts in form 0, while the edited one, made below with form 1, opens in form
    // 1: an edit takes the form from the object. Rows that do not concern a function expect form
    // 4.
    const Case cases[] = {
        {0, 40, 39, 4, nullptr}, {1, 41, 41, 0, nullptr}, {5, 41, 41, 0, nullptr},
        {2, 42, 40, 4, "2+3"},   {3, 43, 42, 1, "x^2"},   {10, 44, 43, 4, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        calctest::CalcSketch sketch;
        CalcCmdShell shell;
        if (c.edited) {
            GObj* obj = (c.flags & kCalcCmdFunction) ? calctest::MakeFunction(c.edited, {}, 1)
                                                     : calctest::MakeCalculation(c.edited, {});
            ASSERT_NE(obj, nullptr);
            selectOnly(obj);
        }
        // The form is read inside a step because the run is closed again when the command returns.
        // Starting from -1 makes the test fail if the step does not run at all.
        int formSeen = -1;
        int openSeen = 0;
        shell.Calculator({[&] {
                             formSeen = CalcEd.form;
                             openSeen = CalcEd.open;
                         }},
                         0);
        CalcCmdNewCalculation(c.flags);
        // The calculator receives the help topic before the title, the reverse of their order in
        // the table.
        EXPECT_EQ(CalcCmdShell::CalculatorArgs(), (std::vector<int64_t>{c.help, c.title}));
        EXPECT_EQ(openSeen, 1);
        EXPECT_EQ(formSeen, c.form);
        EXPECT_EQ(CalcEd.open, 0);  // the run ends with the command
    }
}

TEST(CalcCommand, ANewFunctionIsNamedAndMadeAndACancelLeavesItsNameFree) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    CurrentSketch->settings.functionNotationY = 0;
    LabelCounters before[kLabelCounterCount];
    // The counters behind the automatic names are copied whole and compared byte for byte, so a
    // cancelled command that used up a name shows even when the sketch's objects are unchanged.
    std::memcpy(before, CurrentSketch->labelCounters, sizeof before);
    // Cancel: nothing is made and no name is used up.
    std::u16string nameSeen;
    // The bracket is left open on purpose. The same typing is cancelled here and accepted further
    // down, where the stored tokens must be those of sin(x) with the bracket added.
    shell.Calculator({[&] { nameSeen = CalcEd.name ? CalcEd.name : u""; }, Type("sin(x")}, 0);
    const SketchSnapshot empty = TakeSketchSnapshot();
    CalcCmdNewCalculation(kCalcCmdFunction);
    EXPECT_EQ(nameSeen, u"f");
    EXPECT_EQ(TakeSketchSnapshot(), empty);
    EXPECT_EQ(std::memcmp(before, CurrentSketch->labelCounters, sizeof before), 0);
    // OK: the function f(x) = sin(x), its bracket closed, selected.
    ServiceLog().Clear();
    shell.Calculator({[&] { nameSeen = CalcEd.name ? CalcEd.name : u""; }, Type("sin(x")}, 1);
    CalcCmdNewCalculation(kCalcCmdFunction);
    EXPECT_EQ(nameSeen, u"f");
    GObj* f = lastCalc();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->genus, kGenusFunction);
    EXPECT_EQ(AsCalc(f)->form, 0);
    EXPECT_EQ(AsCalc(f)->notation, 1);
    EXPECT_EQ(tokensOf(f), Show(Toks("sin(x)")));
    EXPECT_EQ(labelOf(f), u"f");
    EXPECT_TRUE(GObjIsSelected(f));
    // The next function is g; undo takes f away.
    shell.Calculator({[&] { nameSeen = CalcEd.name ? CalcEd.name : u""; }}, 0);
    // This run is cancelled and serves to read the proposed name: f is taken, so g is offered.
    // Being cancelled it leaves no undo step, and the undo that follows reaches the making of f.
    CalcCmdNewCalculation(kCalcCmdFunction);
    EXPECT_EQ(nameSeen, u"g");
    // UndoStep(1) goes back and UndoStep(0) goes forward again; 0 as the result means that the
    // step was carried out.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(lastCalc(), nullptr);
}

TEST(CalcCommand, TheYEqualsPreferenceAndAPolarSystemChooseNotationAndForm) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    CurrentSketch->settings.functionNotationY = 1;
    // The preference and the polar axes must both be in place before the command starts. With the
    // preference off and no axes, a new function had form 0 and notation 1; here the same command
    // has to give form 2 and notation 0.
    ASSERT_NE(GraphCreateAxesObjects(0, kCoordSysPolar, 0, 0, 0, 1, 0, 0), nullptr);
    shell.Calculator({Type("2*x")}, 1);
    CalcCmdNewCalculation(kCalcCmdFunction);
    GObj* f = lastCalc();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(AsCalc(f)->form, 2);
    EXPECT_EQ(AsCalc(f)->notation, 0);
}

TEST(CalcCommand, AResultThatDoesNotParseCountsAsCancel) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    const SketchSnapshot empty = TakeSketchSnapshot();
    LabelCounters before[kLabelCounterCount];
    std::memcpy(before, CurrentSketch->labelCounters, sizeof before);
    // The calculator answers OK for each of these, so it is the failed parse that stops the
    // command: "2+" lacks an operand and ")" closes nothing. Since no round leaves anything
    // behind, one snapshot serves them all.
    for (const char* typed : {"2+", "", ")"}) {
        SCOPED_TRACE(typed);
        shell.Calculator({Type(typed)}, 1);
        CalcCmdNewCalculation(kCalcCmdFunction);
        EXPECT_EQ(TakeSketchSnapshot(), empty);
        EXPECT_EQ(std::memcmp(before, CurrentSketch->labelCounters, sizeof before), 0);
    }
}

TEST(CalcCommand, ABareValueBecomesAParameterAndAPickBecomesAParent) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    shell.Calculator({Type("5")}, 1);
    CalcCmdNewCalculation(0);
    GObj* five = lastCalc();
    ASSERT_NE(five, nullptr);
    EXPECT_TRUE(CalcIsParameter(five));
    // A calculation over it: the pick gives 0x6000 + index and the value is a parent.
    int32_t token = -1;
    // The token is known only once the pick has run, so the next step reads it through the
    // reference. Passing its value while the list of steps is being built would hand over the -1.
    shell.Calculator({[&] { CalcHoverPick(five, nullptr, 0, nullptr, &token); },
                      [&] { CalcEdPutToken(CalcToken(token)); }, Type("*2")},
                     1);
    // Selected objects enter the reference list when the calculator opens. Clearing the selection
    // makes sure that the value gets there through the pick.
    SelClearSelection();
    CalcCmdNewCalculation(0);
    EXPECT_EQ(token, 0x6000);
    GObj* calc = lastCalc();
    ASSERT_NE(calc, five);
    EXPECT_EQ(calc->constraint, kRowCalculation);
    ASSERT_EQ(ArenaCountOf(calc->parents), 1);
    EXPECT_EQ(GObjListAt(calc->parents, 0), five);
    double value = 0;
    ASSERT_TRUE(calctest::EvalCalc(calc, &value));
    // The picked parameter is 5 and the typed rest is "*2", so the result is 10. Having a parent,
    // the new object is a calculation and no longer a parameter.
    EXPECT_EQ(value, 10);
    EXPECT_FALSE(CalcIsParameter(calc));
    EXPECT_EQ(marked(kMarkReferable), 0);
}

TEST(CalcCommand, ALongDefinitionGetsRoomForTwentyMoreTokens) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    // One token to begin with and two more for each "+x": the count stays odd and passes from 299
    // to 301, where the loop stops. With room for twenty more, the run's capacity must then be
    // 321.
    std::string notation = "x";
    while (Toks(notation).size() < 300) notation += "+x";
    GObj* f = calctest::MakeFunction(notation, {});
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(AsCalc(f)->tokenCount, 301);
    selectOnly(f);
    int capacity = 0, count = 0;
    shell.Calculator({[&] {
                         capacity = CalcEd.capacity;
                         count = CalcEd.count;
                     }},
                     0);
    CalcCmdNewCalculation(kCalcCmdFunction | kCalcCmdEdit);
    EXPECT_EQ(count, 301);
    EXPECT_EQ(capacity, 321);
}

TEST(CalcCommand, ReferableMarksLeaveOutTheEditedObjectAndItsDependents) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    GObj* a = calctest::MakeParameter(2);
    GObj* b = calctest::MakeParameter(3);
    // "$0" stands for the first object in the parent list. So this one is a + 1, and the next is
    // twice this one; a reference from here to either of them would make the definition depend on
    // itself.
    GObj* edited = calctest::MakeCalculation("$0+1", {a});
    GObj* dependent = calctest::MakeCalculation("$0*2", {edited});
    GObj* f = calctest::MakeFunction("x^2", {});
    ASSERT_TRUE(a && b && edited && dependent && f);
    ArenaList list = 0;
    int shown = 0;
    SelClearSelection();
    // The selection holds one object that may be referred to and the edited one, which may not.
    // The list must end up with a, a parent though not selected, and b, but without the edited
    // object; f is referable yet neither parent nor selected.
    SelAddObject(b);
    SelAddObject(edited);
    ASSERT_EQ(CalcMarkReferable(&list, edited, &shown), 1);
    EXPECT_TRUE(MarkHasFlag(a, kMarkReferable));
    EXPECT_TRUE(MarkHasFlag(b, kMarkReferable));
    EXPECT_TRUE(MarkHasFlag(f, kMarkReferable));
    EXPECT_FALSE(MarkHasFlag(edited, kMarkReferable));
    EXPECT_FALSE(MarkHasFlag(dependent, kMarkReferable));
    EXPECT_EQ(shown, 1);
    // The edited object's parents first, then the selected referable objects.
    ASSERT_EQ(ArenaCountOf(list), 2);
    EXPECT_EQ(GObjListAt(list, 0), a);
    EXPECT_EQ(GObjListAt(list, 1), b);
    // What the mouse accepts has to agree with the marks, so this is asked while they are still
    // set.
    EXPECT_EQ(CalcHoverAccept(edited, 0, nullptr), 0);
    EXPECT_EQ(CalcHoverAccept(a, 0, nullptr), 1);
    // The list was filled for the caller, who must free it. The marks stay on the objects after
    // the call as well, and with no command running here the test clears them itself.
    ArenaFree(&list);
    MarkClear(kMarkReferable);
    EXPECT_EQ(marked(kMarkReferable), 0);
}

TEST(CalcCommand, APickListsTheObjectSelectsItAndThePromptsFollowTheMouse) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    GObj* a = calctest::MakeParameter(2);
    GObj* f = calctest::MakeFunction("x^2", {});
    ASSERT_TRUE(a && f);
    a->hidden = 0;
    f->hidden = 0;
    f->defined = 1;  // as computed
    SelClearSelection();
    std::vector<int32_t> picks;
    std::vector<bool> selected;
    shell.Calculator({[&] {
                         // The value a takes index 0 and gives 0x6000; the function takes index 1
                         // and gives 0x7001, functions having their own base. Picking a again
                         // finds its first entry, so the index does not grow and the token is
                         // 0x6000 once more.
                         for (GObj* o : {a, f, a}) {
                             int32_t t = -1;
                             CalcHoverPick(o, nullptr, 0, nullptr, &t);
                             picks.push_back(t);
                             selected.push_back(GObjIsSelected(o));
                         }
                         // The prompt follows the second argument, the object now under the mouse:
                         // 45 for a function, 44 for a value and 43 for none. The exact comparison
                         // below also shows that nothing else sets a prompt during the run.
                         CalcHoverStatus(nullptr, f, 0, nullptr);
                         CalcHoverStatus(f, a, 0, nullptr);
                         CalcHoverStatus(a, nullptr, 0, nullptr);
                     }},
                     0);
    CalcCmdNewCalculation(0);
    EXPECT_EQ(picks, (std::vector<int32_t>{0x6000, 0x7001, 0x6000}));
    EXPECT_EQ(selected, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(CalcCmdShell::prompts, (std::vector<int>{45, 44, 43}));
    // Without a run nothing is picked.
    int32_t t = -1;
    // The output is written even when nothing can be picked: the token goes from -1 to 0.
    CalcHoverPick(a, nullptr, 0, nullptr, &t);
    EXPECT_EQ(t, 0);
}

TEST(CalcCommand, ANewParameterMadeInTheCalculatorStaysOnOkAndGoesOnCancel) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    UiRunDialogScript() = {
        [](void* data) { static_cast<ParameterCommandRecord*>(data)->value = 4; }};
    // One setting serves both runs below: the dialog's filling-in and its OK stay in force, so the
    // step can make a parameter of value 4 each time.
    ServiceLog().Script("UiRunDialog", int64_t{1});
    const SketchSnapshot empty = TakeSketchSnapshot();
    int madeSeen = 0;
    // Both runs expect the token 0x6000, as the first one's parameter is gone after Cancel and the
    // second starts with an empty list. The mark is counted in here because the command takes it
    // off before it returns.
    auto newParam = [&] {
        const CalcToken t = CalcNewParamInCalculator();
        EXPECT_EQ(t, 0x6000);
        madeSeen = marked(kMarkMadeInCalc);
        CalcEdPutToken(t);
    };
    // Cancel: the parameter goes, no mark stays.
    shell.Calculator({newParam, Type("+1")}, 0);
    CalcCmdNewCalculation(0);
    EXPECT_EQ(madeSeen, 1);
    EXPECT_EQ(TakeSketchSnapshot(), empty);
    EXPECT_EQ(marked(kMarkMadeInCalc), 0);
    // OK: the parameter and the calculation over it, in one batch that undo removes.
    shell.Calculator({newParam, Type("+1")}, 1);
    CalcCmdNewCalculation(0);
    GObj* calc = lastCalc();
    ASSERT_NE(calc, nullptr);
    ASSERT_EQ(ArenaCountOf(calc->parents), 1);
    GObj* param = GObjListAt(calc->parents, 0);
    EXPECT_TRUE(CalcIsParameter(param));
    double value = 0;
    ASSERT_TRUE(calctest::EvalCalc(calc, &value));
    // The parameter's 4 plus the typed 1.
    EXPECT_EQ(value, 5);
    EXPECT_EQ(marked(kMarkMadeInCalc), 0);
    EXPECT_EQ(marked(kMarkReferable), 0);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(lastCalc(), nullptr);  // both went (the redo side keeps their lists)
}

TEST(CalcCommand, TheNewParameterCommandAsksForTheValueWithoutACalculator) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    const SketchSnapshot empty = TakeSketchSnapshot();
    LabelCounters before[kLabelCounterCount];
    std::memcpy(before, CurrentSketch->labelCounters, sizeof before);
    // Cancel: nothing, and the name is free again.
    CalcCmdNewCalculation(kCalcCmdParameter);
    EXPECT_EQ(ServiceLog().Calls("UiRunCalculator").size(), 0u);
    EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
    EXPECT_EQ(TakeSketchSnapshot(), empty);
    EXPECT_EQ(std::memcmp(before, CurrentSketch->labelCounters, sizeof before), 0);
    // OK with a typed name and a distance.
    UiRunDialogScript() = {[](void* data) {
        auto* rec = static_cast<ParameterCommandRecord*>(data);
        rec->value = 3;
        // Unit kind 2 is what makes the result a distance parameter, as the genus check below
        // confirms.
        rec->unitKind = 2;
        std::u16string name = u"len";
        std::copy(name.begin(), name.end(), rec->name);
        // The copy brings no terminator with it: the three letters fill places 0 to 2 and the zero
        // goes to place 3. Without it, whatever the field held before would follow the typed name.
        rec->name[name.size()] = 0;
    }};
    ServiceLog().Script("UiRunDialog", int64_t{1});
    CalcCmdNewCalculation(kCalcCmdParameter);
    GObj* p = lastCalc();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(CalcIsParameter(p));
    EXPECT_EQ(p->genus, kCalcGenusDistanceParam);
    EXPECT_EQ(labelOf(p), u"len");
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(TakeSketchSnapshot(), empty);
}

TEST(CalcCommand, EditingThroughTheCalculatorIsOneUndoStep) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    GObj* c = calctest::MakeCalculation("2+3", {});
    ASSERT_NE(c, nullptr);
    selectOnly(c);
    std::string seen;
    // The first step shows that the run opens with the old definition loaded, its first token
    // being 2. After the key command the old tokens are gone, so the result consists of what is
    // typed next, with its bracket closed.
    shell.Calculator({[&] {
                          seen = Show({&CalcEd.layout[0].token, 1});
                      },
                      [] { CalcEdKeyCommand(10, 0, nullptr); }, Type("4*(1+1")},
                     1);
    CalcCmdNewCalculation(kCalcCmdEdit);
    EXPECT_EQ(seen, "2");
    EXPECT_EQ(tokensOf(c), Show(Toks("4*(1+1)")));
    double value = 0;
    ASSERT_TRUE(calctest::EvalCalc(c, &value));
    // 4*(1+1) is 8, where the old definition gave 5.
    EXPECT_EQ(value, 8);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(tokensOf(c), Show(Toks("2+3")));
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(tokensOf(c), Show(Toks("4*(1+1)")));
    // Cancel changes nothing.
    shell.Calculator({Type("+9")}, 0);
    CalcCmdNewCalculation(kCalcCmdEdit);
    EXPECT_EQ(tokensOf(c), Show(Toks("4*(1+1)")));
}

TEST(CalcCommand, PlottingANewFunctionMakesItsPlotInTheSameBatch) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    shell.Calculator({Type("x^2")}, 1);
    CalcCmdNewCalculation(kCalcCmdFunction | kCalcCmdPlot);
    EXPECT_EQ(functions(), 1);
    EXPECT_EQ(countOf(kRowFunctionPlot), 1);
    // x^2 has no trigonometry in it, so there is no reason to ask about radians.
    EXPECT_TRUE(CalcCmdShell::asked.empty());
    // One undo step takes function and plot (the coordinate system has its own).
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(functions(), 0);
    EXPECT_EQ(countOf(kRowFunctionPlot), 0);
}

TEST(CalcCommand, ArcsinInADegreeSketchAsksForRadiansAndATrigonometricAxis) {
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        calctest::CalcSketch sketch(1);  // degrees
        CalcCmdShell shell;
        // Set after the shell is built, because the shell's constructor puts the answer back to 1.
        CalcCmdShell::boxAnswer = answer;
        shell.Calculator({Type("Arcsin(x")}, 1);
        CalcCmdNewCalculation(kCalcCmdFunction | kCalcCmdPlot);
        // A question of Yes and No.
        EXPECT_EQ(CalcCmdShell::asked, std::vector<int>{int(kMsgBoxYes | kMsgBoxNo)});
        // With Yes the sketch goes from unit 1 to 0 and no refusal is noted; with No the unit
        // stays 1 and the refusal is remembered.
        EXPECT_EQ(CurrentSketch->settings.angleUnit, answer ? 0 : 1);
        EXPECT_EQ(CalcRadiansDeclined(), answer ? 0 : 1);
        GObj* system = MarkSlotObjectRaw(kMarkSlotCoordSystem);
        ASSERT_NE(system, nullptr);
        int xTrig = -1, yTrig = -1;
        CoordSysGetTrigFlags(system, &xTrig, &yTrig);
        // Arcsin takes a plain number and gives an angle, so it is the second axis that becomes
        // trigonometric and the first stays plain. For sin(x) it is the other way round.
        EXPECT_EQ(xTrig, 0);
        EXPECT_EQ(yTrig, answer);  // declined: no trigonometry is assumed
        EXPECT_EQ(countOf(kRowFunctionPlot), 1);
        // Once declined, the next plot asks nothing.
        if (!answer) {
            shell.Calculator({Type("sin(x")}, 1);
            CalcCmdNewCalculation(kCalcCmdFunction | kCalcCmdPlot);
            EXPECT_EQ(CalcCmdShell::asked.size(), 1u);
        }
    }
}

TEST(CalcCommand, TheResultGoesIntoTheCommandsSketchWhateverTheDialogLeftCurrent) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    // Kept beforehand, because the last step takes the current sketch away while the command is
    // still waiting for the calculator. Everything after the run, the new object included, must
    // land in this one.
    SketchRecord* own = CurrentSketch;
    // The dialog's loop leaves no sketch current.
    shell.Calculator({Type("2+3"), [] { SketchSetCurrent(nullptr, nullptr); }}, 1);
    CalcCmdNewCalculation(0);
    EXPECT_EQ(CurrentSketch, own) << "the calculator's entry gives the command its sketch back";
    GObj* calc = lastCalc();
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(tokensOf(calc), Show(Toks("2+3")));
}

TEST(CalcCommand, AParameterMadeWhileEditingHasItsOwnRecordBeforeTheEdit) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    GObj* c = calctest::MakeCalculation("2+3", {});
    ASSERT_NE(c, nullptr);
    selectOnly(c);
    UiRunDialogScript() = {
        [](void* data) { static_cast<ParameterCommandRecord*>(data)->value = 4; }};
    ServiceLog().Script("UiRunDialog", int64_t{1});
    // The typing continues after the loaded definition, so the tokens become 2+3+p. With p = 4 the
    // value is 9, and p is the calculation's one parent.
    shell.Calculator({Type("+"), [] { CalcEdPutToken(CalcNewParamInCalculator()); }}, 1);
    CalcCmdNewCalculation(kCalcCmdEdit);
    ASSERT_EQ(ArenaCountOf(c->parents), 1);
    GObj* p = GObjListAt(c->parents, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(marked(kMarkMadeInCalc), 0);
    double value = 0;
    ASSERT_TRUE(calctest::EvalCalc(c, &value));
    EXPECT_EQ(value, 9);
    // The first undo takes the edit back, the second the parameter.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(tokensOf(c), Show(Toks("2+3")));
    // Being in the sketch's list is what counts here. The pointer can still be used after the
    // second undo, as the redo side keeps the removed object.
    EXPECT_TRUE(GObjIsListed(p));
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_FALSE(GObjIsListed(p));
    EXPECT_EQ(lastCalc(), c);
}

TEST(CalcEditUndo, AFormChangeGivesThePlotsTheNewFormsDomainInTheSameStep) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    shell.Calculator({Type("x^2")}, 1);
    CalcCmdNewCalculation(kCalcCmdFunction | kCalcCmdPlot);
    GObj* f = nullptr;
    GObj* plot = nullptr;
    // The command made the function, its plot and a coordinate system together, so the two objects
    // of interest are looked up by class and by construction and not by position.
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        if (o->objClass == kClassCalc && CalcObjIsFunction(o)) f = o;
        if (o->constraint == kRowFunctionPlot) plot = o;
    }
    ASSERT_TRUE(f && plot);
    const SampledDomain before = SampledAsCurve(plot)->domain;
    // If the plot already ended at one full turn, the checks after the edit would prove nothing.
    ASSERT_NE(before.maximum, 2 * kNumPi);

    // The function becomes r = 2 (the polar form): its plot turns once around.
    calctest::KeyDef keys("2", 2);
    ExprProgram program = {};
    ArenaList parents = 0;
    ASSERT_EQ(ExprParseTokens(keys.get(), 0, nullptr, &program, &parents, nullptr), 0);
    // The braces evaluate their values from left to right, so the count is read before release()
    // gives the tokens away. Swapping the two would ask for the count after the handover.
    CalcKeyDef def = {2, keys.def().count, keys.release()};
    ASSERT_EQ(CalcCmdApplyEdit(f, parents, &def, &program, AsCalc(f)->notation), 1);
    // After release() the key definition is the test's own: the tokens that def holds when the
    // edit returns have to be freed here.
    KernelFree(def.tokens);
    EXPECT_EQ(CalcObjForm(f), 2);
    EXPECT_EQ(SampledAsCurve(plot)->domain.minimum, 0);
    EXPECT_EQ(SampledAsCurve(plot)->domain.maximum, 2 * kNumPi);

    // One undo step gives form and domain back; redo applies both again.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(CalcObjForm(f), 0);
    EXPECT_EQ(SampledAsCurve(plot)->domain.minimum, before.minimum);
    EXPECT_EQ(SampledAsCurve(plot)->domain.maximum, before.maximum);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(CalcObjForm(f), 2);
    EXPECT_EQ(SampledAsCurve(plot)->domain.maximum, 2 * kNumPi);

    // An edit that keeps the form leaves the domain alone.
    calctest::KeyDef same("3", 2);
    ExprProgram program2 = {};
    ArenaList parents2 = 0;
    ASSERT_EQ(ExprParseTokens(same.get(), 0, nullptr, &program2, &parents2, nullptr), 0);
    // 5 is neither the full turn nor the earlier maximum, so an edit that wrongly set the domain
    // afresh would show. The redo left the function in form 2, the form that this edit asks for
    // again.
    SampledAsCurve(plot)->domain.maximum = 5;
    CalcKeyDef def2 = {2, same.def().count, same.release()};
    ASSERT_EQ(CalcCmdApplyEdit(f, parents2, &def2, &program2, AsCalc(f)->notation), 1);
    KernelFree(def2.tokens);
    EXPECT_EQ(SampledAsCurve(plot)->domain.maximum, 5);
}

namespace {

// The plots of the sketch, as (function, system).
std::vector<std::pair<GObj*, GObj*>> plots() {
    std::vector<std::pair<GObj*, GObj*>> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->constraint == kRowFunctionPlot && GObjIsListed(o))
            out.push_back({GObjListAt(o->parents, 0), GObjListAt(o->parents, 1)});
    return out;
}

}  // namespace

TEST(CalcCommand, PlotFunctionsPlotsEverySelectedFunctionInOneSystemAndOneStep) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    GObj* f = calctest::MakeFunction("x^2", {});
    GObj* g = calctest::MakeFunction("x+1", {});
    ASSERT_TRUE(f && g);
    SelClearSelection();
    SelAddObject(f);
    SelAddObject(g);
    CalcCmdPlotFunctions(0);
    const auto made = plots();
    ASSERT_EQ(made.size(), 2u);
    // Two different functions, each being f or g, mean that both were plotted and neither of them
    // twice.
    EXPECT_NE(made[0].first, made[1].first);
    for (const auto& [function, system] : made) {
        EXPECT_TRUE(function == f || function == g);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->objClass, kClassCoordSystem);
        EXPECT_EQ(system, made[0].second);
        // Neither x^2 nor x+1 calls for a trigonometric axis, so the new system is the square one.
        EXPECT_EQ(reinterpret_cast<CoordSystem*>(system)->form, kCoordSysSquare);
    }
    EXPECT_TRUE(CalcCmdShell::asked.empty());
    // Both plots go with one undo step.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_TRUE(plots().empty());
}

TEST(CalcCommand, PlotFunctionsOffersRadiansAndChoosesTheSystemForAll) {
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        calctest::CalcSketch sketch(1);  // degrees
        CalcCmdShell shell;
        CalcCmdShell::boxAnswer = answer;
        GObj* s = calctest::MakeFunction("sin(x)", {});
        // Made but not selected: the single plot expected below shows that the command keeps to
        // the selection.
        GObj* q = calctest::MakeFunction("x^2", {});
        ASSERT_TRUE(s && q);
        SelClearSelection();
        SelAddObject(s);
        CalcCmdPlotFunctions(0);
        EXPECT_EQ(CalcCmdShell::asked.size(), 1u);
        EXPECT_EQ(CurrentSketch->settings.angleUnit, answer ? 0 : 1);
        auto made = plots();
        ASSERT_EQ(made.size(), 1u);
        int xTrig = -1, yTrig = -1;
        CoordSysGetTrigFlags(made[0].second, &xTrig, &yTrig);
        // The argument of sin is the angle, so Yes makes the first axis trigonometric and the
        // system rectangular. After No the sketch stays in degrees with a plain first axis, and
        // the system is square.
        EXPECT_EQ(xTrig, answer);  // sin(x): a trigonometric first axis unless declined
        EXPECT_EQ(reinterpret_cast<CoordSystem*>(made[0].second)->form,
                  answer ? kCoordSysRectangular : kCoordSysSquare);
        CalcRadiansDeclinedReset();
    }
}

TEST(CalcCommand, PlotFunctionsWithoutAFunctionDoesNothing) {
    calctest::CalcSketch sketch;
    CalcCmdShell shell;
    // A parameter has the same class as a function but is not one. The command must leave no plot,
    // and no coordinate system prepared for plots that do not come.
    GObj* p = calctest::MakeParameter(2);
    SelClearSelection();
    SelAddObject(p);
    CalcCmdPlotFunctions(0);
    EXPECT_TRUE(plots().empty());
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        EXPECT_NE(o->objClass, kClassCoordSystem);
}

namespace {

int calcObjects() {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->objClass == kClassCalc && GObjIsListed(o)) ++n;
    return n;
}

}  // namespace

// Out of memory at every allocation of each calculation command, from the first up: the command
// gives up with the sketch (its objects, links, rings and arena), its selection (but for a pick's),
// marks, automatic names and undo chain as before; once every allocation its work needs succeeds,
// it does the work as one undo step. What a failed run left allocated and unreachable, the leak
// checker of the sanitized build reports.
TEST(CalcEditUndo, EveryAllocationFailureOfTheCommandsLeavesTheSketchAsBefore) {
    // script prepares the selection and the calculator while memory is still available, run is the
    // command that meets the failures, and done looks at the sketch to tell finished work from a
    // command that gave up.
    struct Case {
        const char* name;
        std::function<void(CalcCmdShell&, GObj* param, GObj* calc)> script;
        std::function<void()> run;
        std::function<bool(GObj* calc)> done;
        bool picks = false;  // a pick in the calculator selects the picked value: the user's doing
    };
    auto newParam = [] {
        UiRunDialogScript() = {
            [](void* data) { static_cast<ParameterCommandRecord*>(data)->value = 4; }};
        ServiceLog().Script("UiRunDialog", int64_t{1});
    };
    // The functions f and g made for each case. The calculation that calls them has the same class
    // but is no function, so it does not raise the count.
    const int functionsBefore = 2;
    const Case cases[] = {
        {"a new plotted function over a picked value and a parameter made meanwhile",
         [&](CalcCmdShell& shell, GObj* param, GObj*) {
             newParam();
             SelClearSelection();
             // The parameter is captured by value because the step runs after this preparing
             // function has returned, when its own arguments are gone.
             shell.Calculator({[param] {
                                   int32_t token = 0;
                                   CalcHoverPick(param, nullptr, 0, nullptr, &token);
                                   CalcEdPutToken(CalcToken(token));
                               },
                               Type("*x+"), [] { CalcEdPutToken(CalcNewParamInCalculator()); }},
                              1);
         },
         [] { CalcCmdNewCalculation(kCalcCmdFunction | kCalcCmdPlot); },
         [&](GObj*) { return functions() == functionsBefore + 1 && !plots().empty(); }, true},
        {"an edit with a parameter made meanwhile",
         [&](CalcCmdShell& shell, GObj*, GObj* calc) {
             // The calculation starts as "$0+3" with one parent. Typing "+" and the new parameter
             // gives it a second, and that count is how the finished edit is recognised.
             newParam();
             selectOnly(calc);
             shell.Calculator({Type("+"), [] { CalcEdPutToken(CalcNewParamInCalculator()); }}, 1);
         },
         [] { CalcCmdNewCalculation(kCalcCmdEdit); },
         [](GObj* calc) { return ArenaCountOf(calc->parents) == 2; }},
        {"plotting two functions",
         [](CalcCmdShell&, GObj*, GObj*) {
             SelClearSelection();
             for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
                 if (o->objClass == kClassCalc && CalcObjIsFunction(o)) SelAddObject(o);
         },
         [] { CalcCmdPlotFunctions(0); }, [](GObj*) { return plots().size() == 2; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        calctest::CalcSketch sketch;
        CalcCmdShell shell;
        GObj* param = calctest::MakeParameter(2);
        // The value and the functions already have children.
        GObj* calc = calctest::MakeCalculation("$0+3", {param});
        ASSERT_TRUE(param && calc);
        GObj* f = calctest::MakeFunction("x^2", {});
        GObj* g = calctest::MakeFunction("sin(x)", {});
        ASSERT_TRUE(f && g);
        ASSERT_NE(calctest::MakeCalculation("@0(1)+@1(1)", {f, g}), nullptr);
        ASSERT_EQ(functions(), functionsBefore);
        const std::string calcTokens = tokensOf(calc);
        // Allocations fail from number m on, beginning with the first one at m = 0. Each round
        // that gives up must leave the sketch as it was, which is why the next can use the same
        // objects.
        for (long m = 0;; ++m) {
            SCOPED_TRACE(m);
            ServiceLog().Clear();
            k.script(shell, param, calc);
            const int objects = calcObjects();
            // Taken after the script, so that the selection it makes belongs to the state the
            // command must return to, and right before the run, so that nothing else can account
            // for a difference.
            const calctest::CommandState before = calctest::TakeCommandState();
            const long failures = calctest::RunFailingFrom(m, k.run);
            // Done: every allocation the work needs succeeded (a later one, such as a plot's
            // samples, may still have failed and left that part undefined).
            if (k.done(calc)) {
                // Reaching 4 or more means that the rounds for m = 0 to 3 all gave up and passed
                // the checks below.
                EXPECT_GT(m, 3) << "the failure paths before it were taken";
                EXPECT_NE(CurrentSketch->undoTop, before.undoTop) << "the work is one undo step";
                EXPECT_EQ(SketchCheckInvariants(), "");
                break;
            }
            ASSERT_GT(failures, 0) << "nothing failed, yet nothing was done";
            EXPECT_EQ(calcObjects(), objects);
            EXPECT_EQ(tokensOf(calc), calcTokens);
            // The second argument says whether the selection is compared too. It is left out for
            // the case with a pick, since the pick has changed it before the command fails.
            calctest::ExpectCommandState(before, !k.picks);
            EXPECT_EQ(marked(kMarkReferable), 0);
            EXPECT_EQ(marked(kMarkMadeInCalc), 0);
            // A bound, so that a command that does not finish however many allocations succeed
            // ends the test and not the patience of whoever runs it.
            ASSERT_LT(m, 3000);
            // The sketch is shared by the rounds, so once a check has failed the later rounds
            // would start from a damaged state and repeat the report.
            if (HasFailure()) break;
        }
    }
}
