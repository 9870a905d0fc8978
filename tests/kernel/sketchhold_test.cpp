// The hold of the current sketch across modal loops: loop outcomes, enter scopes in callbacks,
// destroyed sketches; every modal shell-service entry over a service that leaves another sketch
// current (or none); commands that ask a question over such a box; the checked entry assertion.
#include "kernel/sketchhold.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calccmd.h"
#include "calc/calcedit.h"
#include "calc/calcsvc.h"
#include "calc/derive.h"
#include "calc/graph.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_dump.h"
#include "tests/support/sketch_snapshot.h"

namespace {

// Two sketches of their own, none current, for the loop cases; whatever a case destroyed is not
// destroyed again.
struct TwoSketches {
    SketchRecord* a = SketchCreate(nullptr);
    SketchRecord* b = SketchCreate(nullptr);
    SketchRecord* previous = nullptr;
    // The sketches are created by the member initialisers before this body runs; it then detaches
    // and remembers what was current, for the destructor.
    TwoSketches() { SketchSetCurrent(nullptr, &previous); }
    ~TwoSketches() {
        SketchDestroy(a);
        SketchDestroy(b);
        // Comes after both destructions, so the earlier sketch is made current only once these two
        // are gone.
        SketchSetCurrent(previous, nullptr);
    }
    // Takes the pointer by reference so that it can null the member; the destructor then passes
    // null to SketchDestroy instead of a sketch that is already gone.
    void Destroy(SketchRecord*& s) {
        SketchDestroy(s);
        s = nullptr;
    }
};

}  // namespace

// Each row: what the loop does while A is held, and what the caller finds afterwards.
TEST(ModalSketchHold, LoopOutcomes) {
    struct Case {
        const char* name;
        // Receives the sketches by reference, because a loop may switch between them or destroy
        // one.
        std::function<void(TwoSketches&)> loop;
        bool lost;
    };
    const Case cases[] = {
        {"unchanged", [](TwoSketches&) {}, false},
        {"none left", [](TwoSketches&) { SketchSetCurrent(nullptr, nullptr); }, false},
        {"another left", [](TwoSketches& t) { SketchSetCurrent(t.b, nullptr); }, false},
        {"held sketch destroyed", [](TwoSketches& t) { t.Destroy(t.a); }, true},
        {"nested holds",
         [](TwoSketches& t) {
             {
                 // The inner hold captures A, since A is current when it opens, and gives it back
                 // although B was left current. The null set afterwards is for the outer hold to
                 // repair.
                 ModalSketchHold inner;
                 SketchSetCurrent(t.b, nullptr);
             }
             EXPECT_EQ(CurrentSketch, t.a) << "the inner hold gives A back";
             SketchSetCurrent(nullptr, nullptr);
         },
         false},
        {"a callback inside a nested loop",
         [](TwoSketches& t) {
             // Current sketch through this case: none here, A in the callback, B after the nested
             // question's switch, A in the inner enter. Closing unwinds it to B, then A by the
             // nested hold, then none by the callback, and finally A by the outer hold.
             SketchSetCurrent(nullptr, nullptr);  // an idle pass detaches
             {
                 SketchHoldEnter callback;
                 EXPECT_EQ(CurrentSketch, t.a) << "the callback runs in the held sketch";
                 {
                     ModalSketchHold nested;  // the callback's own question
                     SketchSetCurrent(t.b, nullptr);
                     // Declared after the nested hold, so it closes first: it puts B back, and
                     // then the hold replaces B with A.
                     SketchHoldEnter inner;
                     EXPECT_EQ(CurrentSketch, t.a);
                 }
                 EXPECT_EQ(CurrentSketch, t.a);
             }
             EXPECT_EQ(CurrentSketch, nullptr) << "the callback puts back what it found";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoSketches t;
        // A copy of the pointer, because t.a becomes null in the case that destroys the held
        // sketch.
        SketchRecord* const a = t.a;
        SketchSetCurrent(a, nullptr);
        bool lost = false;
        {
            // The hold takes whatever is current when it is built, so A has to be made current
            // before this line.
            ModalSketchHold hold;
            EXPECT_EQ(hold.Sketch(), a);
            c.loop(t);
            // Asked while the hold is still open; its result is carried out of the block to be
            // compared afterwards.
            lost = hold.Lost();
        }
        EXPECT_EQ(lost, c.lost);
        // A lost sketch leaves none current; the hold does not fall back to B or to any earlier
        // sketch.
        EXPECT_EQ(CurrentSketch, c.lost ? nullptr : a);
        // Opening and closing must balance in each row, or a leftover hold would influence the
        // rows after it.
        EXPECT_EQ(SketchHoldDepth(), 0);
    }
}

TEST(ModalSketchHold, ScopesPutBackWhatTheyFoundUnlessItWasDestroyed) {
    TwoSketches t;
    // Without a hold an enter changes nothing.
    SketchSetCurrent(t.b, nullptr);
    {
        // An enter switches to the sketch of an open hold. None is open here, so B stays current.
        SketchHoldEnter enter;
        EXPECT_EQ(CurrentSketch, t.b);
    }
    // A plain scope runs in its sketch and puts back the one it found ...
    {
        SketchHoldScope scope(t.a);
        EXPECT_EQ(CurrentSketch, t.a);
    }
    EXPECT_EQ(CurrentSketch, t.b);
    // ... but not one destroyed meanwhile.
    {
        SketchHoldScope scope(t.a);
        // B is the sketch the scope found and would put back. Once it is destroyed the scope must
        // end with none current, not with a pointer to it.
        t.Destroy(t.b);
    }
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(SketchHoldDepth(), 0);
}

TEST(ModalSketchHold, AHoldNamesTheDocumentOfItsSketch) {
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* page = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(page, &previous);
    // Being current is not enough for a page to name its document; that takes an open hold.
    EXPECT_EQ(SketchHoldNamesDoc(doc), 0);
    {
        ModalSketchHold hold;
        EXPECT_EQ(SketchHoldNamesDoc(doc), 1);
        SketchSetCurrent(nullptr, nullptr);
        // The enter makes the page current again after the detach, and the answer still rests on
        // the outer hold alone.
        SketchHoldEnter enter;  // an enter names no document of its own
        EXPECT_EQ(SketchHoldNamesDoc(doc), 1);
    }
    EXPECT_EQ(SketchHoldNamesDoc(doc), 0);
    SketchSetCurrent(previous, nullptr);
    // The page was added to the document, so the test does not destroy it separately; it only
    // stops being current first.
    DocFree(doc);
}

namespace {

// What the misbehaving service leaves current.
SketchRecord* leaveWith = nullptr;
// The service fakes are lambdas without captures, since they must convert to plain function
// pointers. They therefore read their target from the global leaveWith.
void leave() {
    SketchSetCurrent(leaveWith, nullptr);
}

struct EntryCase {
    const char* name;
    // Replaces one field of the service record. The call beside it goes through the free function
    // of the same name, which is where the hold is taken.
    void (*install)(ShellServices& s);
    void (*call)();
};

// The entries that may run a modal loop, each over a service that leaves leaveWith current.
const EntryCase kModalEntries[] = {
    {"UiErrorDialog",
     [](ShellServices& s) {
         // The fakes in this table ignore their arguments, switch the sketch and then answer, so
         // the entry regains control with the wrong sketch, or none, current.
         s.UiErrorDialog = [](int, const char16_t*, const char16_t*, int, int) {
             leave();
             return 1;
         };
     },
     [] { UiErrorDialog(1, u"text", u"caption", 0, 0); }},
    {"UiMessageBox",
     [](ShellServices& s) {
         s.UiMessageBox = [](uint32_t, const char16_t*, void*, int, const char16_t*) {
             leave();
             return 1;
         };
     },
     [] { UiMessageBox(kMsgBoxOk, u"text", nullptr, 0, nullptr); }},
    {"BusyStep",
     [](ShellServices& s) {
         s.BusyStep = [](BusyRecord*, int) {
             leave();
             return 1;
         };
     },
     [] { BusyStep(nullptr, 0); }},
    {"MenuBarContextMenu",
     [](ShellServices& s) { s.MenuBarContextMenu = [](Point16, int) { leave(); }; },
     [] {
         // This service returns nothing, so the switch of the current sketch is its only effect.
         MenuBarContextMenu(Point16{0, 0}, 0);
     }},
    {"MenuBarTrackPopupAt",
     [](ShellServices& s) {
         s.MenuBarTrackPopupAt = [](HMENU, Point16, int*) {
             leave();
             return 0;
         };
     },
     [] {
         int command = 0;
         MenuBarTrackPopupAt(nullptr, Point16{0, 0}, &command);
     }},
    {"UiRunDialog",
     [](ShellServices& s) {
         s.UiRunDialog = [](int, int (*)(void*), int, void*, int) {
             leave();
             return 1;
         };
     },
     [] { UiRunDialog(0, nullptr, 0, nullptr, 0); }},
    {"UiFormulaPopupMenu",
     [](ShellServices& s) {
         s.UiFormulaPopupMenu = [](MfsNode* const*, int, int, Point16) {
             leave();
             return -1;
         };
     },
     [] {
         UiFormulaPopupMenu(nullptr, 0, 0, Point16{0, 0});
     }},
    {"UiAskName",
     [](ShellServices& s) {
         s.UiAskName = [](char16_t*, int) {
             leave();
             return 1;
         };
     },
     [] {
         // Here and in the other entries that fill in a result, the call passes real storage of
         // its own, though the fake leaves it untouched.
         char16_t name[8] = {};
         UiAskName(name, 8);
     }},
    {"UiAskTransformName",
     [](ShellServices& s) {
         s.UiAskTransformName = [](char16_t*) {
             leave();
             return 1;
         };
     },
     [] {
         char16_t name[256] = {};
         UiAskTransformName(name);
     }},
    {"UiRunCalculator",
     [](ShellServices& s) {
         s.UiRunCalculator = [](int, int) {
             leave();
             return 1;
         };
     },
     [] { UiRunCalculator(0, 0); }},
    {"FolderDialogRun",
     [](ShellServices& s) {
         s.FolderDialogRun = [](const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                char*, int, int*) {
             leave();
             return 0;
         };
     },
     [] {
         char path[8] = {};
         FolderDialogRun(u"", u"", u"", u"", path, 8, nullptr);
     }},
    {"UiAskOnlineLibraryId",
     [](ShellServices& s) {
         s.UiAskOnlineLibraryId = [](char16_t*) {
             leave();
             return 0;
         };
     },
     [] {
         char16_t id[257] = {};
         UiAskOnlineLibraryId(id);
     }},
    {"FrameChooseColor",
     [](ShellServices& s) {
         s.FrameChooseColor = [](uint32_t*) {
             leave();
             return 1;
         };
     },
     [] {
         uint32_t colour = 0;
         FrameChooseColor(&colour);
     }},
    {"ClipCopySelection",
     [](ShellServices& s) {
         s.ClipCopySelection = [](ClipCopyRequest*) {
             leave();
             return 0;
         };
     },
     [] { ClipCopySelection(nullptr); }},
    {"ClipReadSketchData",
     [](ShellServices& s) {
         // The return type is spelled out because a bare nullptr would deduce std::nullptr_t, and
         // the lambda would not convert to the field's pointer type.
         s.ClipReadSketchData = [](int*, uint32_t*, int32_t*) -> uint8_t* {
             leave();
             return nullptr;
         };
     },
     [] {
         int older = 0;
         uint32_t length = 0;
         int32_t values[2] = {};
         ClipReadSketchData(&older, &length, values);
     }},
    {"ClipPutData",
     [](ShellServices& s) {
         s.ClipPutData = [](const char*, uint32_t, const uint8_t*, uint32_t) {
             leave();
             return 1;
         };
     },
     [] { ClipPutData("", 0, nullptr, 0); }},
    {"ClipGetData",
     [](ShellServices& s) {
         s.ClipGetData = [](int, uint8_t**, uint32_t*, int*) {
             leave();
             return 101;
         };
     },
     [] {
         uint8_t* out = nullptr;
         uint32_t size = 0;
         int codePage = 0;
         ClipGetData(0, &out, &size, &codePage);
     }},
    {"ClipGenusAvailable",
     [](ShellServices& s) {
         s.ClipGenusAvailable = [](int*) {
             leave();
             return 0;
         };
     },
     [] { ClipGenusAvailable(nullptr); }},
    {"ClipReadPicture",
     [](ShellServices& s) {
         // Needs its return type written out for the same reason as the sketch data reader above.
         s.ClipReadPicture = [](uint32_t*, int*) -> uint8_t* {
             leave();
             return nullptr;
         };
     },
     [] {
         uint32_t length = 0;
         int kind = 0;
         ClipReadPicture(&length, &kind);
     }},
    {"UiOpenUrl",
     [](ShellServices& s) {
         s.UiOpenUrl = [](const char16_t*, const char16_t*, int) {
             leave();
             return 0;
         };
     },
     [] { UiOpenUrl(nullptr, u"x", 0); }},
};

}  // namespace

// Runs each entry twice, once with no sketch left current and once with B left, and expects A back
// both times with no hold still open.
TEST(ModalSketchHold, EveryModalEntryGivesTheCallerItsSketchBack) {
    for (const EntryCase& c : kModalEntries) {
        SCOPED_TRACE(c.name);
        TwoSketches t;
        // The cast gives both elements one type; a plain nullptr beside a SketchRecord* would not
        // deduce an initializer list.
        for (SketchRecord* left : {static_cast<SketchRecord*>(nullptr), t.b}) {
            leaveWith = left;
            // A fresh guard for each pass, so a service installed for one entry is gone before the
            // next is tried.
            ShellServicesGuard guard(RecordingShellServices());
            c.install(guard.record());
            SketchSetCurrent(t.a, nullptr);
            c.call();
            EXPECT_EQ(CurrentSketch, t.a) << (left ? "another left" : "none left");
            EXPECT_EQ(SketchHoldDepth(), 0);
        }
        // t is destroyed at the end of this iteration, so the global stops pointing at its sketch
        // first.
        leaveWith = nullptr;
    }
}

TEST(ModalSketchHold, AnEntryWithoutAHoldTripsTheCheckedAssertion) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    // In this style the child process runs the test again from its start, so the globals set below
    // are set up there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TwoSketches t;
    leaveWith = t.b;
    ShellServicesGuard guard(RecordingShellServices());
    // A status entry runs no loop and takes no hold: a service that changed the sketch anyway is
    // a bug the check names.
    guard.record().UiShowMotionBar = [](int) { leave(); };
    SketchSetCurrent(t.a, nullptr);
    // The call dies in a child process, so in this one A is still current afterwards. The text is
    // matched against what the child writes to stderr.
    EXPECT_DEATH(UiShowMotionBar(0),
                 "shell service UiShowMotionBar returned with another sketch current");
    leaveWith = nullptr;
}

TEST(ModalSketchHold, ADestroyedHeldSketchEndsTheEntryAsCancelled) {
    TwoSketches t;
    // Static, so the fake below can reach it without a capture. It points at the member t.a rather
    // than at the sketch, which lets the fake null that member and keep the fixture from
    // destroying the sketch twice.
    static SketchRecord** doomed = nullptr;
    doomed = &t.a;
    ShellServicesGuard guard(RecordingShellServices());
    guard.record().UiMessageBox = [](uint32_t, const char16_t*, void*, int, const char16_t*) {
        SketchDestroy(*doomed);
        *doomed = nullptr;
        return 1;  // OK, but the caller's sketch is gone
    };
    SketchSetCurrent(t.a, nullptr);
    // The fake answers 1, yet the entry must return 0. A caller that saw OK would carry on with a
    // sketch that no longer exists.
    EXPECT_EQ(UiMessageBox(kMsgBoxOk | kMsgBoxCancel, u"text", nullptr, 0, nullptr), 0);
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(SketchHoldDepth(), 0);
    doomed = nullptr;
}

namespace {

// A shell whose boxes answer answer and then leave what leaveWith names current (a well-behaved
// box leaves the caller's sketch); the calculator runs the scripted steps and answers OK.
struct QuestionShell {
    static inline int answer = 1;
    // A separate flag is needed because a null leaveWith already has a meaning, which is to leave
    // no sketch current. Without it a well-behaved box could not be told apart from that.
    static inline bool misbehave = false;
    static inline int asked = 0;
    // A member, so the fakes stay installed until the destructor's body has run.
    ShellServicesGuard shell{RecordingShellServices()};
    QuestionShell(int boxAnswer, bool leaves) {
        answer = boxAnswer;
        misbehave = leaves;
        asked = 0;
        ServiceLog().Clear();
        // Clears the scripts and counters left by earlier runs. Scripts for a test must therefore
        // be filled in after the shell is built.
        UiRunCalculatorScript().clear();
        UiRunDialogScript().clear();
        CalcRadiansDeclinedReset();
        shell.record().UiMessageBox = [](uint32_t, const char16_t*, void*, int, const char16_t*) {
            // Only message boxes count as questions; the error dialog and the busy step may also
            // switch the sketch but leave the count alone.
            ++asked;
            if (misbehave) leave();
            return answer;
        };
        shell.record().UiErrorDialog = [](int, const char16_t*, const char16_t*, int, int) {
            if (misbehave) leave();
            return 1;
        };
        shell.record().BusyStep = [](BusyRecord*, int) {
            if (misbehave) leave();
            return 1;
        };
    }
    ~QuestionShell() {
        UiRunCalculatorScript().clear();
        CalcRadiansDeclinedReset();
        CalcEdResetForTests();
    }
};

struct CommandCase {
    const char* name;
    int angleUnit;
    // Runs after the shell is in place, so it can fill the calculator script, and any box it
    // raises behaves as the run prescribes.
    std::function<void()> setUp;
    std::function<void()> command;
};

// The sketch after the command, its angle unit and whether it is current, and the sketch after
// one undo: over a box that behaves and over one that leaves none or another sketch current.
struct CommandResult {
    std::string after;
    std::string undone;
    int asked = 0;
    // Compares the question count along with both dumps, so a run that asks more or fewer
    // questions than the well-behaved one fails even if the sketches match.
    bool operator==(const CommandResult&) const = default;
};

CommandResult runCommand(const CommandCase& c, int answer, SketchRecord* left, bool misbehave) {
    // Each run gets a new sketch, which makes the text dumps of different runs comparable.
    calctest::CalcSketch sketch(c.angleUnit);
    SketchRecord* const own = CurrentSketch;
    QuestionShell shell(answer, misbehave);
    leaveWith = left;
    // The setup runs with leaveWith already set, so a misbehaving box raised there must leave the
    // right sketch current as well.
    c.setUp();
    c.command();
    leaveWith = nullptr;
    CommandResult r;
    r.asked = QuestionShell::asked;
    EXPECT_EQ(CurrentSketch, own) << "the command ends in its own sketch";
    // If the expectation above failed, this still makes the checks and dumps below look at the
    // command's own sketch.
    SketchSetCurrent(own, nullptr);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // The angle unit is appended so that a switch of unit shows in the comparison.
    r.after = SketchDumpText(own) + " unit " + std::to_string(own->settings.angleUnit);
    // A command that was declined may have left nothing to undo; undone then stays empty and must
    // be empty in the compared run too.
    if (own->undoTop) {
        EXPECT_EQ(UndoStep(1), 0);
        r.undone = SketchDumpText(own) + " unit " + std::to_string(own->settings.angleUnit);
    }
    return r;
}

void typeTokens(const char* notation) {
    for (CalcToken t : calctest::Toks(notation)) CalcEdPutToken(t);
}

}  // namespace

TEST(ModalSketchHold, QuestionsOverABoxThatLeavesAnotherSketchEndAsOverAWellBehavedOne) {
    const CommandCase cases[] = {
        {"the derivative of sin(x) in degrees", 1,
         [] {
             GObj* f = calctest::MakeFunction("sin(x)", {});
             // Leaves the new function as the whole selection before the command runs.
             SelClearSelection();
             SelAddObject(f);
         },
         [] { CalcCmdDerivative(0); }},
        {"a new plotted sin(x) in degrees", 1,
         [] {
             // The scripted step types into the calculator when it is run, and the next line makes
             // that run return 1, meaning OK.
             UiRunCalculatorScript() = {[] { typeTokens("sin(x"); }};
             ServiceLog().Script("UiRunCalculator", int64_t{1});
         },
         [] { CalcCmdNewCalculationImpl(kCalcCmdFunction | kCalcCmdPlot); }},
        {"trigonometric axes in degrees", 1, [] { GraphGridFormCommand(0); },
         [] { GraphGridFormCommand(3); }},
        {"a second coordinate system", 0, [] { CoordSystemCommand(0); },
         [] { CoordSystemCommand(0); }},
    };
    // Four commands with two answers each make 8 well-behaved runs, and each of those is the
    // yardstick for two misbehaving ones, 16 in all.
    for (const CommandCase& c : cases) {
        for (int answer : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + (answer == 1 ? ", OK" : ", Cancel"));
            const CommandResult good = runCommand(c, answer, nullptr, false);
            // Without a question no box would get the chance to switch the sketch, and the
            // comparisons below would prove nothing.
            EXPECT_GT(good.asked, 0) << "the command asks";
            TwoSketches other;
            for (SketchRecord* left : {static_cast<SketchRecord*>(nullptr), other.b}) {
                SCOPED_TRACE(left ? "another left" : "none left");
                EXPECT_EQ(runCommand(c, answer, left, true), good);
            }
        }
    }
}

// One undo step of a command whose radians question switched the unit gives the degrees back
// with the function, and redo radians again.
TEST(ModalSketchHold, TheRadiansSwitchGoesWithTheCommandsUndoStep) {
    calctest::CalcSketch sketch(1);
    QuestionShell shell(1, false);
    UiRunCalculatorScript() = {[] { typeTokens("sin(x"); }};
    ServiceLog().Script("UiRunCalculator", int64_t{1});
    // Counts only objects of class kClassCalc, so the plot made together with the function does
    // not add to the expected 1.
    auto functions = [] {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            if (o->objClass == kClassCalc) ++n;
        return n;
    };
    CalcCmdNewCalculationImpl(kCalcCmdFunction | kCalcCmdPlot);
    EXPECT_EQ(QuestionShell::asked, 1);
    EXPECT_EQ(CurrentSketch->settings.angleUnit, 0);
    ASSERT_EQ(functions(), 1);
    // An argument of 1 undoes and 0 redoes. Through the pair the function count goes 1, 0, 1 while
    // the angle unit goes 0, 1, 0, so both changes sit in a single step.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(functions(), 0);
    EXPECT_EQ(CurrentSketch->settings.angleUnit, 1) << "the same step gives the degrees back";
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(functions(), 1);
    EXPECT_EQ(CurrentSketch->settings.angleUnit, 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}
