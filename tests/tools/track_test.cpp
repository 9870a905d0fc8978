// The mouse tracking state machine, driven by scripts of view events on a fake clock.
#include "tools/track.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/update.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/track_script.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/activity.h"
#include "tools/button.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/status.h"
#include "tools/toolbox.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

struct ScriptCase {
    const char* name;
    const char* script;
};

// Runs each case in a fresh harness whose sketch setUp fills.
template <typename SetUp>
void RunCases(const std::vector<ScriptCase>& cases, SetUp setUp) {
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        setUp(h);
        EXPECT_EQ(h.Run(c.script), "");
    }
}

// Two free points, #1 at (50, 50) and #2 at (120, 50).
void TwoPoints(TrackHarness& h) {
    FreePoint(50, 50);
    FreePoint(120, 50);
    h.NameNewObjects();
}

// Puts a free point elsewhere as a program change does, with no pointer move and no motion step.
void PutPoint(GObj* point, double x, double y) {
    PointObjSetValue(point, x, y, 1, nullptr, 0);
    GObjRecompute(point, nullptr, 0);
}

// --- TrackScript ---

TEST(TrackScript, ParseErrorsNameTheirLine) {
    struct Case {
        const char* script;
        const char* starts;
    } cases[] = {
        {"move 1 2\nfrobnicate", "line 2 (frobnicate): unknown command frobnicate"},
        {"# a comment\n\nmove 1", "line 3 (move 1): move needs x y"},
        {"move 1 2; move 3 4 ctrl", "line 1 ( move 3 4 ctrl): unknown modifier"},
        {"expect selection #9", "line 1 (expect selection #9): no object #9"},
        {"tick\nexpect status \"a;b\" # ; not a separator inside quotes",
         "line 2 (expect status \"a;b\" ): status: expected \"a;b\""},
    };
    for (const Case& c : cases) {
        TrackHarness h;
        const std::string r = h.Run(c.script);
        EXPECT_EQ(r.rfind(c.starts, 0), 0u) << r;
    }
}

TEST(TrackScript, ClientCoordinatesFollowTheScroll) {
    TrackHarness h(Rect16{100, 40, 340, 200});
    FreePoint(150, 80);
    EXPECT_EQ(h.Run("click 50 40; expect selection #1"), "");
    EXPECT_EQ(h.Run("click 150 80; expect selection none"), "");  // client (150, 80) is empty
}

TEST(TrackScript, TickRunsTheActivityTick) {
    TrackHarness h;
    SketchStartActivityTick(h.sketch());
    h.sketch()->textEditor = nullptr;
    const uint32_t before = h.sketch()->activity.tickCount;
    // A quiet sketch ticks once and stops; the tick is the sketch's own task.
    EXPECT_EQ(h.Run("tick 3"), "");
    EXPECT_EQ(h.sketch()->activity.tickCount, before + 1);
}

TEST(TrackScript, DumpOfAFixedSketch) {
    TrackHarness h;
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(30.5, 40);
    Build(kRowSegment, {a, b});
    ASSERT_EQ(h.Run("select #3 #1"), "");
    EXPECT_EQ(h.Dump(),
              "#1 k0 g4 c1 [] sel (10.00, 20.00)\n"
              "#2 k0 g4 c1 [] (30.50, 40.00)\n"
              "#3 k2 g14 c2 [#1 #2] sel (10.00, 20.00) (30.50, 40.00)\n"
              "sel: #1 #3\n"
              "undo:\n"
              "redo: 0\n"
              "track: s0 c0 a0x00 tool1 p0\n");
}

TEST(TrackScript, AFailingExpectReportsLineAndDump) {
    TrackHarness h;
    FreePoint(10, 20);
    const std::string r = h.Run("move 1 1\nexpect state 3");
    EXPECT_EQ(r.rfind("line 2 (expect state 3): state: expected 3, got 0\n#1 k0 g4 c1", 0), 0u)
        << r;
    EXPECT_NE(r.find("track: s0"), std::string::npos) << r;
}

// --- TrackClickDrag ---

TEST(TrackClickDrag, ThresholdAndDeadlineTellAClickFromADrag) {
    RunCases(
        {
            {"6 pixels within 500 ms is a click",
             "drag 50 50 56 56; expect at #1 50 50; expect selection #1; expect undo 0"},
            {"a click on a selected point takes it out",
             "select #1; drag 50 50 56 50; "
             "expect selection none"},
            {"7 pixels in x drag", "drag 50 50 57 50; expect at #1 57 50; expect undo 1"},
            {"7 pixels in y drag", "drag 50 50 50 43; expect at #1 50 43"},
            {"held 500 ms, then 1 pixel",
             "down 50 50; wait 500; move 51 50; expect state 2; tick; expect at #1 51 50; up; "
             "expect state 0"},
            {"held 499 ms, then 1 pixel", "down 50 50; wait 499; move 51 50; expect state 1; up"},
            {"the point follows each tick",
             "down 50 50; move 60 50; tick; expect at #1 60 50; move 70 55; tick; "
             "expect at #1 70 55; up; expect at #1 70 55"},
            {"abort keeps the last applied step",
             "down 50 50; move 60 50; tick; move 80 50; abort; tick; expect at #1 60 50; "
             "expect state 0"},
            {"a second press without a release releases first",
             "down 50 50; down 200 120; expect state 14; expect selection none; up"},
        },
        TwoPoints);
}

TEST(TrackClickDrag, ASubgraphThatCannotBeMadeShowsAlert138) {
    TrackHarness h;
    TwoPoints(h);
    ASSERT_EQ(h.Run("down 50 50"), "");
    FailingAllocator fake;
    {
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(h.Run("move 60 50; expect alert 138; expect state 0"), "");
    }
    EXPECT_EQ(h.Run("up; expect at #1 50 50; expect undo 0"), "");
}

TEST(TrackClickDrag, RightButtonKeepsOrNarrowsTheSelectionAndShowsTheMenu) {
    RunCases(
        {
            {"extend keeps the selection",
             "select #1 #2; click 50 50 right shift; expect selection #1 #2; expect state 0"},
            {"without extend only the clicked object",
             "select #1 #2; click 50 50 right; expect selection #1"},
            {"an unselected object is selected", "click 120 50 right; expect selection #2"},
            {"empty space keeps the selection",
             "select #1; click 200 120 right; "
             "expect selection #1"},
        },
        TwoPoints);
    // The shell's context menu learns whether the press was on an object; the press is over.
    TrackHarness h;
    TwoPoints(h);
    ServiceLog().Clear();
    ASSERT_EQ(h.Run("down 50 50 right; expect state 0; down 200 120 right"), "");
    const auto menus = ServiceLog().Calls("MenuBarContextMenu");
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].args[1], FakeArg{int64_t(1)});
    EXPECT_EQ(menus[1].args[1], FakeArg{int64_t(0)});
    EXPECT_EQ(ToolTrack.pressActive, 0);
}

TEST(TrackClickDrag, ALabelPressDragsTheLabel) {
    TrackHarness h;
    TwoPoints(h);
    h.Obj(1)->label.shown = 1;
    h.text().record().LabelGetRect = [](GObj*, Rect16* r) {
        *r = {60, 40, 80, 48};
        return 1;
    };
    ServiceLog().Clear();
    ServiceLog().Script("LabelDragBegin", int64_t(1));
    ASSERT_EQ(h.Run("move 70 44; expect cursor 11; expect prompt 11;"
                    "down 70 44; expect state 3; move 80 50; up; expect state 0;"
                    "expect at #1 50 50; expect selection none"),
              "");
    std::vector<std::string> calls;
    for (const FakeCall& c : ServiceLog().All())
        if (c.name.rfind("LabelDrag", 0) == 0) calls.push_back(c.name);
    EXPECT_EQ(calls, (std::vector<std::string>{"LabelDragBegin", "LabelDragMove", "LabelDragEnd"}));
    EXPECT_EQ(ServiceLog().Calls("LabelDragBegin")[0].args[0],
              FakeArg{static_cast<const void*>(h.Obj(1))});
    // A refused label drag leaves the press idle.
    ServiceLog().Script("LabelDragBegin", int64_t(0));
    EXPECT_EQ(h.Run("down 70 44; expect state 0; up"), "");
}

// A segment across the parabola y = x * x of a system at (120, 100) with units of 20 pixels: it
// meets the curve at (100, 80) and (140, 80).
void SegmentAcrossAParabola(TrackHarness& h) {
    h.calc().record() = *CalcServicesDefault();
    Build(kRowSegment, {FreePoint(20, 80), FreePoint(220, 80)});
    GObj* system = plottest::MakeSystem(120, 100, 20, 20);
    GObj* function = calctest::MakeFunction("x*x", {});
    GObj* plot = plottest::MakePlot({function}, system, -3, 3, 301);
    GObjRecompute(function, nullptr, 0);
    GObjRecompute(plot, nullptr, 0);
    h.NameNewObjects();
}

TEST(TrackClickDrag, APressOnACurveCrossingMakesThatCrossing) {
    plottest::PrefsScope prefs;
    struct Case {
        int16_t x;
        int atX;
    } cases[] = {{101, 100}, {139, 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        TrackHarness h;
        SegmentAcrossAParabola(h);
        int before = 0;
        for (GObj* o = h.sketch()->firstObject; o; o = o->listNext) ++before;
        ASSERT_EQ(h.Run("click " + std::to_string(c.x) + " 80"), "");
        h.NameNewObjects();
        GObj* made = h.Obj(before + 1);
        ASSERT_NE(made, nullptr) << h.Dump();
        EXPECT_EQ(made->constraint, kRowCurveMeet);
        EXPECT_EQ(
            h.Run("expect at #" + std::to_string(before + 1) + " " + std::to_string(c.atX) + " 80"),
            "");
    }
}

// --- TrackSelectClicks ---

TEST(TrackSelectClicks, ClicksAddRemoveAndMoveTheSelection) {
    RunCases(
        {
            {"a click adds an unselected object",
             "select #1; click 120 50; "
             "expect selection #1 #2"},
            {"a click removes a selected one",
             "select #1 #2; click 50 50; "
             "expect selection #2"},
            {"empty space clears", "select #1 #2; click 200 120; expect selection none"},
            {"not with Shift", "select #1; click 200 120 shift; expect selection #1"},
        },
        TwoPoints);
    // #3 lies over the selected #1.
    RunCases(
        {
            {"the upper object takes the selection",
             "select #1; click 50 50; "
             "expect selection #3"},
            {"with Shift both stay", "select #1; click 50 50 shift; expect selection #1 #3"},
        },
        [](TrackHarness& h) {
            TwoPoints(h);
            FreePoint(50, 50);
            h.NameNewObjects();
        });
    // The stylus preference keeps the selection on a press in empty space.
    TrackHarness h;
    TwoPoints(h);
    KernelPrefs.doubleClickDeselects = 1;
    EXPECT_EQ(h.Run("select #1; click 200 120; expect selection #1"), "");
}

// --- TrackMarquee ---

TEST(TrackMarquee, TheBandSelectsWhatItsRectangleTestAccepts) {
    RunCases(
        {
            {"both points", "drag 30 30 140 70; expect selection #1 #2; expect state 0"},
            {"one point", "drag 30 30 100 70; expect selection #1"},
            {"backwards", "drag 140 70 100 30; expect selection #2"},
            {"below 8 x 8 nothing is taken", "drag 58 58 52 52; expect selection none"},
            {"the kept list stays", "select #2; drag 58 58 52 52 shift; expect selection #2"},
            {"the kept list stays while the band grows",
             "select #2; down 200 120 shift; move 30 30 shift; expect state 14; "
             "expect selection #1 #2; move 190 110 shift; expect selection #2; up"},
        },
        TwoPoints);
}

TEST(TrackMarquee, MovingObjectsJoinTheBandWithoutPointerMoves) {
    TrackHarness h;
    TwoPoints(h);
    ASSERT_EQ(h.Run("down 200 120; move 150 30; expect selection none"), "");
    // A motion moves #1 into the band; the view repeats the still pointer's move, which only
    // passes the move filter because the motion counter moved.
    PutPoint(h.Obj(1), 170, 60);
    ActivityWord |= kActivityMotions;
    EXPECT_EQ(h.Run("move 150 30; expect selection none"), "");
    ++h.sketch()->motionSteps;
    EXPECT_EQ(h.Run("move 150 30; expect selection #1"), "");
    ActivityWord &= ~kActivityMotions;
    EXPECT_EQ(h.Run("up; expect selection #1"), "");
}

// A test motion: each step puts its point at the next place of a fixed path, then stops.
constexpr double kPath[][2] = {{170, 60}, {120, 100}, {180, 90}};
int pathStep(RunningMotion* m) {
    int& at = *reinterpret_cast<int*>(m->data);
    if (at >= int(std::size(kPath))) return 0;
    PointObjSetValue(m->object, kPath[at][0], kPath[at][1], 1, nullptr, 0);
    ++at;
    return 1;
}
int pathObject(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 0;
    return 0;
}
constexpr MotionKind kPathKind = {.init = nullptr,
                                  .begin = nullptr,
                                  .setSpeed = nullptr,
                                  .reverse = nullptr,
                                  .release = nullptr,
                                  .hold = nullptr,
                                  .step = pathStep,
                                  .object = pathObject,
                                  .involves = nullptr};
constexpr MotionKind kPathKinds[kMotionKindCount] = {kPathKind, kPathKind, kPathKind,
                                                     kPathKind, kPathKind, kPathKind};

TEST(TrackMarquee, TheBandFollowsAMotionOnTicksWithoutMoves) {
    const MotionKind* saved = MotionKinds;
    MotionKinds = kPathKinds;
    {
        TrackHarness h;
        TwoPoints(h);
        // The band (150, 30)-(200, 120) holds neither point.
        ASSERT_EQ(h.Run("down 200 120; move 150 30; expect selection none"), "");
        RunningMotion* m = MotionNew(0, h.Obj(1), nullptr, 0, 1.0);
        ASSERT_NE(m, nullptr);
        int fresh = 0;
        ASSERT_EQ(MotionStart(nullptr, m, &fresh), 0);
        // Each tick moves #1 along the path: in, out below the band, in again.
        EXPECT_EQ(h.Run("tick; expect at #1 170 60; expect selection #1; expect state 14;"
                        "tick; expect at #1 120 100; expect selection none;"
                        "tick; expect at #1 180 90; expect selection #1;"
                        "up; expect selection #1; expect state 0"),
                  "");
        while (RunningMotion* left = h.sketch()->motions) MotionFree(left);
    }
    MotionKinds = saved;
}

// --- TrackHandScroll ---

TEST(TrackHandScroll, TheSketchPointStaysUnderThePointer) {
    TrackHarness h;
    TwoPoints(h);
    EXPECT_EQ(h.Run("down 100 100 alt; expect state 4; expect cursor 14; expect prompt 14;"
                    "move 110 105 alt; expect window -10 -5;"
                    "move 120 110 alt; expect window -20 -10;"
                    "move 90 90 alt; expect window 10 10;"
                    "up; expect state 0; expect window 10 10"),
              "");
    // After the scroll, client (40, 40) shows sketch (50, 50).
    EXPECT_EQ(h.Run("click 40 40; expect selection #1"), "");
}

TEST(TrackHandScroll, AnAbortKeepsTheLastStep) {
    TrackHarness h;
    TwoPoints(h);
    EXPECT_EQ(h.Run("down 100 100 alt; move 110 105 alt; expect window -10 -5; abort;"
                    "expect state 0; expect window -10 -5"),
              "");
}

// --- The information tool ---

// What the balloons were told: event and object per call.
std::vector<std::pair<int, GObj*>> balloonEvents;

int RecordingBalloons(Point16, int event, GObj* obj, int* cursor) {
    balloonEvents.push_back({event, obj});
    *cursor = obj ? 18 : 17;
    return obj != nullptr;
}

TEST(TrackInfoTool, TheBalloonsTrackThePointer) {
    struct Case {
        const char* script;
        std::vector<int> events;
        int onObject;  // the object #1 is under the pointer at every event
        const char* after;
    } cases[] = {
        {"move 200 120", {0}, 0, "expect cursor 17; expect prompt 17; expect state 0"},
        {"move 50 50", {0}, 1, "expect cursor 18; expect prompt 18"},
        {"down 50 50", {0, 1}, 1, "expect state 10"},
        {"down 50 50 shift", {0, 2}, 1, "expect state 10"},
        {"down 50 50; move 52 50; up", {0, 1, 3, 4, 0}, 1, "expect state 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TrackHarness h;
        TwoPoints(h);
        h.text().record().BalloonTrackMouse = RecordingBalloons;
        ASSERT_EQ(h.Run("tool 12"), "");
        balloonEvents.clear();
        ASSERT_EQ(h.Run(c.script), "");
        EXPECT_EQ(h.Run(c.after), "");
        std::vector<int> events;
        for (const auto& [event, obj] : balloonEvents) {
            events.push_back(event);
            EXPECT_EQ(obj, c.onObject ? h.Obj(1) : nullptr);
        }
        EXPECT_EQ(events, c.events);
        ASSERT_EQ(h.Run("up"), "");
    }
    // An abort releases the hot element at a point where nothing acts.
    TrackHarness h;
    TwoPoints(h);
    h.text().record().BalloonTrackMouse = RecordingBalloons;
    ASSERT_EQ(h.Run("tool 12; down 50 50"), "");
    balloonEvents.clear();
    ASSERT_EQ(h.Run("abort; expect state 0"), "");
    ASSERT_EQ(balloonEvents.size(), 1u);
    EXPECT_EQ(balloonEvents[0], std::make_pair(4, static_cast<GObj*>(nullptr)));
}

TEST(TrackInfoTool, TheRightButtonOverABalloon) {
    TrackHarness h;
    TwoPoints(h);
    h.text().record().BalloonHitTest = [](Point16 p, void**) {
        return p.x > 150 ? reinterpret_cast<InfoBalloon*>(&balloonEvents) : nullptr;
    };
    h.text().record().BalloonContextMenu = [](Point16 p, int run) {
        ServiceLog().Record("BalloonContextMenu", {ToFakeArg(p), int64_t(run)});
        return p.x > 150 ? 1 : 0;
    };
    ServiceLog().Clear();
    // Over a balloon the pointer shows the balloon cursor and the press runs its menu only.
    EXPECT_EQ(h.Run("move 200 120 right; expect cursor 21; expect prompt 21;"
                    "select #1; down 200 120 right; expect selection #1; expect state 0"),
              "");
    EXPECT_EQ(ToolTrack.pressActive, 0);
    EXPECT_TRUE(ServiceLog().Calls("MenuBarContextMenu").empty());
    ASSERT_EQ(ServiceLog().Calls("BalloonContextMenu").size(), 1u);
    EXPECT_EQ(ServiceLog().Calls("BalloonContextMenu")[0].args[1], FakeArg{int64_t(1)});
    // Elsewhere the sketch's menu as before.
    EXPECT_EQ(h.Run("move 120 50 right; expect cursor 5; down 120 50 right; expect selection #2"),
              "");
    EXPECT_EQ(ServiceLog().Calls("MenuBarContextMenu").size(), 1u);
}

// --- Callbacks ---

std::vector<int> codes;
int cursorOfPress = 25;
int keepOnHover = 1;

int RecordingCallback(GObj*, const int16_t*, int, int code, void*, int* cursor) {
    codes.push_back(code);
    if (code == 2) *cursor = cursorOfPress;
    return code == 1 ? keepOnHover : 1;
}
int OtherCallback(GObj*, const int16_t*, int, int, void*, int*) {
    return 1;
}
int TestInstaller(GObj*, const int16_t*, int, void** user, int* cursor, TrackCallback* cb) {
    *user = nullptr;
    *cursor = 24;
    *cb = RecordingCallback;
    return 1;
}

TEST(TrackCallbacks, CodesFollowTheGestureInOrder) {
    TrackHarness h;
    TwoPoints(h);
    codes.clear();
    ASSERT_EQ(h.Run("move 50 50"), "");
    ASSERT_EQ(TrackArmCallback(TestInstaller, 0, h.Obj(1)), 1);
    EXPECT_EQ(h.Run("expect state 5; expect cursor 24; move 51 50; expect state 5;"
                    "down 51 50; expect state 6; expect cursor 25; move 70 70; up; expect state 0"),
              "");
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4}));
}

// A callback that cancels itself when told code 0, as cleanup code may.
int CancellingCallback(GObj*, const int16_t*, int, int code, void*, int*) {
    codes.push_back(code);
    if (code == 0) TrackCancelCallback(nullptr);
    return 1;
}
int CancellingInstaller(GObj*, const int16_t*, int, void** user, int* cursor, TrackCallback* cb) {
    *user = nullptr;
    *cursor = 24;
    *cb = CancellingCallback;
    return 1;
}

TEST(TrackCallbacks, EveryWayOutCallsCodeZeroOnce) {
    struct Case {
        const char* name;
        void (*leave)(TrackHarness&);
        int zeros;
    } cases[] = {
        {"leaving the owner", [](TrackHarness& h) { EXPECT_EQ(h.Run("move 200 120"), ""); }, 1},
        {"TrackSetState", [](TrackHarness&) { TrackSetState(0); }, 1},
        {"a tool change", [](TrackHarness& h) { EXPECT_EQ(h.Run("tool 13"), ""); }, 1},
        {"cancel without a callback", [](TrackHarness&) { TrackCancelCallback(nullptr); }, 1},
        {"cancel of the same callback",
         [](TrackHarness&) { TrackCancelCallback(ToolTrack.callback); }, 1},
        {"cancel of another callback", [](TrackHarness&) { TrackCancelCallback(OtherCallback); },
         0},
        {"abort", [](TrackHarness& h) { EXPECT_EQ(h.Run("abort"), ""); }, 1},
        {"abort while pressed",
         [](TrackHarness& h) { EXPECT_EQ(h.Run("down 50 50; expect state 6; abort"), ""); }, 1},
        {"end an armed callback on asking the state",
         [](TrackHarness&) { TrackGetState(nullptr, 1); }, 1},
    };
    // Each way out with a plain callback, and with one that cancels itself on code 0.
    for (int n = 0; n < 2 * int(std::size(cases)); ++n) {
        const Case& c = cases[n / 2];
        const TrackInstaller installer = n % 2 ? CancellingInstaller : TestInstaller;
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(installer == TestInstaller ? "plain" : "cancelling");
        TrackHarness h;
        TwoPoints(h);
        ASSERT_EQ(h.Run("move 50 50"), "");
        ASSERT_EQ(TrackArmCallback(installer, 0, h.Obj(1)), 1);
        codes.clear();
        c.leave(h);
        int zeros = 0;
        for (int code : codes) zeros += code == 0;
        EXPECT_EQ(zeros, c.zeros);
        if (c.zeros) {
            EXPECT_EQ(ToolTrack.state, 0u);
            // Told once: nothing armed is left to tell again.
            TrackCancelCallback(nullptr);
            TrackAbort();
            zeros = 0;
            for (int code : codes) zeros += code == 0;
            EXPECT_EQ(zeros, 1);
        }
    }
}

TEST(TrackHandScroll, ReturnsToTheArmedCallback) {
    TrackHarness h;
    TwoPoints(h);
    codes.clear();
    ASSERT_EQ(h.Run("move 50 50"), "");
    ASSERT_EQ(TrackArmCallback(TestInstaller, 0, h.Obj(1)), 1);
    // Alt comes with the press (a move with Alt would release the callback first).
    TrackMouseDown(kModAlt, {50, 50});
    EXPECT_EQ(h.Run("expect state 4; move 60 60; up; expect state 5; expect window -10 -10"), "");
    EXPECT_EQ(codes, std::vector<int>{1});  // the hover after the release, over the owner
    TrackCancelCallback(nullptr);
    EXPECT_EQ(codes, (std::vector<int>{1, 0}));
}

// --- TrackRefusals ---

TEST(TrackRefusals, APressWithoutTheLargeReserveIsIgnored) {
    TrackHarness h;
    TwoPoints(h);
    KernelReservesFree();
    FailingAllocator fake;
    {
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(h.Run("down 50 50; expect alert 100; expect state 0; expect selection none; up"),
                  "");
    }
    KernelReservesAlloc();
    EXPECT_EQ(h.Run("click 50 50; expect alert none; expect selection #1"), "");
}

TEST(TrackRefusals, AnAxisScaleWithoutAnAdjustableSystemAlertsOnTheSecondPress) {
    RunCases(
        {
            {"the second press alerts",
             "click 170 105; expect alert none; click 170 105;"
             "expect alert 141; expect state 0"},
            {"a press between forgets the refusal",
             "click 170 105; click 200 140; click 170 105; expect alert none"},
            {"a double click never alerts",
             "click 170 105; dbl; up; expect alert none;"
             "click 170 105; expect alert 141"},
        },
        [](TrackHarness& h) {
            GObj* axis = gobjtest::FreeOfClass(kClassAxis, kGenusLine);
            axis->defined = 1;
            axis->bounds = {150, 100, 200, 110};
            h.NameNewObjects();
            ServiceLog().Script("AxisValueAtScreen", int64_t(1));
        });
}

// A rectangular system at (40, 110) whose axes take their units (20 pixels) from unit points, with
// the real calculation services; #1 origin, #2 and #3 the unit points, #4 x, #5 y, #6 the system.
// With lengths, the axes take their units from two parameters instead (no unit point to drag).
GObj* AxesInTheWindow(TrackHarness& h, bool lengths) {
    h.calc().record() = *CalcServicesDefault();
    GObj* o = FreePoint(40, 110);
    GObj* ux = lengths ? calctest::MakeParameter(20) : Build(kRowUnitX, {o}, {20});
    GObj* uy = lengths ? calctest::MakeParameter(20) : Build(kRowUnitY, {o}, {20});
    const int row = lengths ? kRowAxisLength : kRowAxisUnitPoint;
    GObj* x = cstest::MakeAxis(row, {o, ux}, 1);
    GObj* y = cstest::MakeAxis(row, {o, uy}, 0);
    GObj* system = cstest::MakeSystem(x, y, kCoordSysRectangular);
    EXPECT_EQ(system->defined, 1);
    h.NameNewObjects();
    return system;
}

// The middle of an axis's label n, as a script's "x y".
std::string LabelMiddle(GObj* axis, int n) {
    Rect16 r;
    EXPECT_EQ(AxisLabelRect(axis, n, &r), 1);
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

// A drag on an axis's numbers rescales the axis: its unit point moves so that the grabbed number
// follows the pointer, the origin stays, and one undo step takes it back. The hover shows the
// axis's own cursor and prompt.
TEST(TrackAxisScale, ADragOnTheNumbersRescalesTheAxisWithTheGrabbedNumberUnderThePointer) {
    struct Case {
        const char* name;
        bool horizontal;
        int label;
        int dx, dy;  // the pointer's move
        int cursor;
    } cases[] = {
        {"x, pulled outwards", true, 1, 30, 4, 32},
        {"x, pushed inwards", true, 1, -20, 0, 32},
        {"y, pulled upwards", false, 1, 3, -25, 33},
        {"y, pushed downwards", false, 2, 0, 12, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        GObj* system = AxesInTheWindow(h, false);
        GObj* axis = c.horizontal ? h.Obj(4) : h.Obj(5);
        GObj* unitPoint = c.horizontal ? h.Obj(2) : h.Obj(3);
        const std::string at = LabelMiddle(axis, c.label);
        int gx = 0, gy = 0;
        ASSERT_EQ(std::sscanf(at.c_str(), "%d %d", &gx, &gy), 2);
        double value = 0, offset = 0;
        ASSERT_EQ(AxisValueAt(&value, axis, &offset, Point16{int16_t(gx), int16_t(gy)}), 1);
        // The grabbed tick's screen position along the axis (a vertical axis counts its values
        // downwards on the screen, as the screen's y does).
        auto tick = [&] {
            const AxisObject& a = cstest::AX(axis);
            return a.origin[c.horizontal ? 0 : 1] + value * a.unit;
        };
        const double before = tick();
        const double unitBefore = cstest::AX(axis).unit;
        ASSERT_EQ(h.Run("move " + at + "; expect cursor " + std::to_string(c.cursor) +
                        "; expect prompt 56"),
                  "");
        const std::string to = std::to_string(gx + c.dx) + " " + std::to_string(gy + c.dy);
        ASSERT_EQ(h.Run("drag " + at + " " + to +
                        "; expect state 0; expect undo 1;"
                        "expect at #1 40 110; expect selection none"),
                  "");
        EXPECT_NEAR(tick(), before + (c.horizontal ? c.dx : c.dy), 1e-9);
        EXPECT_NE(cstest::AX(axis).unit, unitBefore);
        EXPECT_EQ(cstest::CS(system).unit[c.horizontal ? 0 : 1], cstest::AX(axis).unit)
            << "the system follows its axis";
        EXPECT_EQ(GObjListAt(axis->parents, 1), unitPoint);
        ASSERT_EQ(h.Run("undo"), "");
        EXPECT_NEAR(cstest::AX(axis).unit, unitBefore, 1e-9);
    }
}

// Axes whose units are lengths cannot be rescaled by their numbers: the hover shows the plain
// selection cursor, a press is refused silently and the second press in a row explains why.
TEST(TrackAxisScale, AxesOfLengthsRefuseTheDragAndTheSecondPressAlerts) {
    TrackHarness h;
    AxesInTheWindow(h, true);
    const std::string at = LabelMiddle(h.Obj(4), 1);
    EXPECT_EQ(h.Run("move " + at + "; expect cursor 0; click " + at +
                    "; expect alert none; expect state 0; click " + at +
                    "; expect alert 141; expect undo 0"),
              "");
    EXPECT_EQ(cstest::AX(h.Obj(4)).unit, 20);
}

TEST(TrackRefusals, TheMarkerToolPressesOnlyThroughAnArmedCallback) {
    // The hover arms the marker at every point; a click on a lone point is an ink stroke, which
    // leaves the ink drawing pending and nothing selected, and the next hover arms it again.
    TrackHarness h;
    TwoPoints(h);
    EXPECT_EQ(h.Run("tool 17; click 50 50; expect state 5; expect activity 0x20; "
                    "expect selection none; expect objects 2"),
              "");
}

// --- TrackDoubleClicks ---

TEST(TrackDoubleClicks, APointBecomesTheMarkedCentreWithoutARelease) {
    TrackHarness h;
    TwoPoints(h);
    ASSERT_EQ(h.Run("click 50 50; dbl"), "");
    EXPECT_EQ(MarkSlotObjectRaw(0), h.Obj(1));
    // The press was dispatched with no release between: it is still held, in state 1.
    EXPECT_EQ(ToolTrack.pressActive, 1);
    EXPECT_EQ(ToolTrack.unselectedByDoubleClick, 1);
    EXPECT_EQ(h.Run("expect state 1; up; expect state 0"), "");
}

TEST(TrackDoubleClicks, AnotherSketchSinceThePressGivesAPlainPress) {
    TrackHarness h;
    TwoPoints(h);
    ASSERT_EQ(h.Run("click 50 50; expect selection #1"), "");
    SketchRecord* other = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, h.sketch()->doc, &other, nullptr, 0), 0);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(other, &previous);
    other->window = h.sketch()->window;
    // The other page is empty there: the press starts a marquee and marks nothing.
    TrackDoubleClick(0, {50, 50});
    EXPECT_EQ(ToolTrack.state, kTrackStateMarquee);
    EXPECT_EQ(ToolTrack.pressActive, 1);
    TrackMouseUp(0, {50, 50});
    EXPECT_EQ(ToolTrack.state, kTrackStateIdle);
    SketchSetCurrent(previous, nullptr);
    EXPECT_EQ(MarkSlotObjectRaw(0), nullptr);
    EXPECT_EQ(h.Run("expect selection #1"), "");
}

TEST(TrackDoubleClicks, AStraightObjectBecomesTheMarkedMirror) {
    TrackHarness h;
    TwoPoints(h);
    Build(kRowSegment, {h.Obj(1), h.Obj(2)});
    h.NameNewObjects();
    ASSERT_EQ(h.Run("click 85 50; dbl; up"), "");
    EXPECT_EQ(MarkSlotObjectRaw(1), h.Obj(3));
}

TEST(TrackDoubleClicks, CalculationsAndTablesHaveTheirOwnActions) {
    struct Case {
        const char* name;
        int objClass;
        int genus;
        int construction;
        int parameter;     // the calculation fake's answer to CalcIsParameter
        int rowRemoved;    // its answer to TableRemoveLastRow
        const char* mods;  // of the double click
        const char* call;  // the service called, or null
        int64_t flags;     // CalcCmdNewCalculation's flags
        int beeps;
        int dispatched;  // the press is dispatched again
    } cases[] = {
        {"parameter", kClassCalc, 0, 0, 1, 0, "", "CalcEditValueDialog", 0, 0, 0},
        {"calculation", kClassCalc, 0, 0, 0, 0, "", "CalcCmdNewCalculation", 2, 0, 0},
        {"function", kClassCalc, kGenusFunction, 0, 0, 0, "", "CalcCmdNewCalculation", 3, 0, 0},
        {"value table", kClassTable, 0, kRowValueTable, 0, 0, "", "TableAddEntry", 0, 0, 1},
        {"value table, extend", kClassTable, 0, kRowValueTable, 0, 1, "shift", "TableRemoveLastRow",
         0, 0, 1},
        {"value table without rows to lose", kClassTable, 0, kRowValueTable, 0, 0, "shift",
         "TableRemoveLastRow", 0, 1, 1},
        {"another table", kClassTable, 0, 106, 0, 0, "", nullptr, 0, 1, 1},
        {"a measurement does nothing", kClassMeasure, 0, 0, 0, 0, "", nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        GObj* obj = gobjtest::FreeOfClass(c.objClass, c.genus);
        obj->defined = 1;
        obj->constraint = c.construction;
        obj->bounds = {40, 40, 80, 60};
        h.NameNewObjects();
        ServiceLog().Clear();
        ServiceLog().Script("CalcIsParameter", int64_t(c.parameter));
        ServiceLog().Script("TableRemoveLastRow", int64_t(c.rowRemoved));
        const std::string mods = c.mods;
        ASSERT_EQ(h.Run("click 60 50 " + mods + "; dbl"), "");
        if (c.call) {
            const auto calls = ServiceLog().Calls(c.call);
            ASSERT_EQ(calls.size(), 1u);
            if (c.flags)
                EXPECT_EQ(calls[0].args[0], FakeArg{c.flags});
            else
                EXPECT_EQ(calls[0].args[0], FakeArg{static_cast<const void*>(obj)});
        }
        for (const char* other : {"CalcEditValueDialog", "CalcCmdNewCalculation", "TableAddEntry",
                                  "TableRemoveLastRow"}) {
            if (!c.call || std::string(other) != c.call) {
                EXPECT_TRUE(ServiceLog().Calls(other).empty()) << other;
            }
        }
        EXPECT_EQ(h.Run("expect beeps " + std::to_string(c.beeps)), "");
        EXPECT_EQ(ToolTrack.state, c.dispatched ? kTrackStatePress : kTrackStateIdle);
        EXPECT_EQ(h.Run("up; expect state 0"), "");
    }
}

// A double click whose action runs a modal loop (the parameter's value dialog, which takes the
// release) ends its press once the button is up, so the next move over another object is hovered.
// With the button still held after the loop, the press goes on until its release.
TEST(TrackDoubleClicks, AModalLoopEndsThePressOnceTheButtonIsUp) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "button held" : "button up");
        TrackHarness h;
        GObj* param = gobjtest::FreeOfClass(kClassCalc, 0);
        param->defined = 1;
        param->bounds = {40, 40, 80, 60};
        GObj* point = FreePoint(180, 50);
        h.NameNewObjects();
        ServiceLog().Script("CalcIsParameter", int64_t{1});
        h.calc().record().CalcEditValueDialog = [](GObj*) {
            ModalSketchHold loop;
            return 1;
        };
        ASSERT_EQ(h.Run(std::string("click 60 50; ") + (held ? "button down; " : "") + "dbl"), "");
        EXPECT_EQ(ToolTrack.pressActive, held ? 1 : 0);
        EXPECT_EQ(h.Run("move 180 50"), "");
        if (held) {
            EXPECT_NE(ArrowHover.obj, ObjRefOf(point)) << "no hover while the press goes on";
        } else {
            EXPECT_EQ(ArrowHover.obj, ObjRefOf(point));
        }
        if (held) {
            EXPECT_EQ(h.Run("up; move 181 50"), "");
        }
        EXPECT_EQ(ArrowHover.obj, ObjRefOf(point));
        EXPECT_EQ(ToolTrack.pressActive, 0);
    }
}

TEST(TrackDoubleClicks, PlainPressesAndDeselection) {
    RunCases(
        {
            {"a changed tool gives a plain press", "click 50 50; tool 2; dbl; expect state 1; up"},
            {"empty space keeps the selection",
             "select #1; click 200 120; dbl; up; "
             "expect selection none"},
        },
        TwoPoints);
    TrackHarness h;
    TwoPoints(h);
    KernelPrefs.doubleClickDeselects = 1;
    EXPECT_EQ(h.Run("select #1; click 200 120; expect selection #1; dbl; expect selection none;"
                    "up"),
              "");
    EXPECT_EQ(MarkSlotObjectRaw(0), nullptr);
}

// --- TrackHover ---

TEST(TrackHover, CursorAndPromptOfTheIdlePointer) {
    RunCases(
        {
            {"nothing", "move 200 120; expect cursor 0; expect prompt none"},
            {"a plain object", "move 50 50; expect cursor 1; expect prompt none"},
            {"right button over nothing", "move 200 120 right; expect cursor 4; expect prompt 4"},
            {"right button with a selection and extend",
             "select #1; move 200 120 right shift; expect cursor 5; expect prompt 5"},
            {"right button over an object", "move 50 50 right; expect cursor 5"},
            {"Alt", "move 50 50 alt; expect cursor 13; expect prompt 13"},
            {"text tool over nothing", "tool 13; move 200 120; expect cursor 9; expect prompt 9"},
            {"text tool over a point", "tool 13; move 50 50; expect cursor 10; expect prompt 10"},
        },
        TwoPoints);
}

// The move filter drops a repeated move at the same place; once the point is reset to none (as a
// command does after it ran) the same place is evaluated again and sees what lies there now.
TEST(TrackHover, AResetPointMakesTheSamePlaceNewAgain) {
    TrackHarness h;
    TwoPoints(h);
    ASSERT_EQ(h.Run("move 50 50; expect cursor 1"), "");
    // An undo puts #1 elsewhere without a motion step.
    PutPoint(h.Obj(1), 170, 100);
    EXPECT_EQ(h.Run("move 50 50; expect cursor 1"), "");
    TrackResetPoint();
    EXPECT_EQ(h.Run("move 50 50; expect cursor 0"), "");
    EXPECT_EQ(ToolTrack.point[0], 50);
}

TEST(TrackHover, ThePlainObjectTextKnowsASelectedObjectUnderIt) {
    struct Case {
        const char* script;
        GObj* (*hovered)(TrackHarness&);
        int otherSelected;
    } cases[] = {
        {"move 120 50", [](TrackHarness& h) { return h.Obj(2); }, 0},
        {"select #2; move 120 50", [](TrackHarness& h) { return h.Obj(2); }, 0},
        {"select #1; move 50 50", [](TrackHarness& h) { return h.Obj(3); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TrackHarness h;
        TwoPoints(h);
        FreePoint(50, 50);  // #3, over #1
        h.NameNewObjects();
        ASSERT_EQ(h.Run(std::string(c.script) + "; expect cursor 1"), "");
        EXPECT_EQ(StatusLine.provider->callback, TrackArrowStatusText);
        EXPECT_EQ(ArrowHover.obj, ObjRefOf(c.hovered(h)));
        EXPECT_EQ(ArrowHover.otherSelected, c.otherSelected);
        EXPECT_EQ(ArrowHover.intersection, 0);
    }
}

TEST(TrackHover, ThePlainObjectTextKnowsAnIntersectionUnderThePointer) {
    TrackHarness h;
    GObj* a = FreePoint(20, 100);
    GObj* b = FreePoint(200, 100);
    GObj* c = FreePoint(100, 20);
    GObj* d = FreePoint(100, 150);
    Build(kRowSegment, {a, b});
    Build(kRowSegment, {c, d});
    h.NameNewObjects();
    const struct {
        const char* script;
        int intersection;
    } cases[] = {{"move 100 100", 1}, {"move 150 100", 0}, {"move 100 60", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(h.Run(std::string(c.script) + "; expect cursor 1; expect prompt none"), "");
        EXPECT_EQ(StatusLine.provider->callback, TrackArrowStatusText);
        EXPECT_EQ(ArrowHover.intersection, c.intersection);
        EXPECT_EQ(ArrowHover.otherSelected, 0);
    }
}

TEST(TrackHover, IdenticalMovesAreDroppedUnlessMotionsMoved) {
    TrackHarness h;
    TwoPoints(h);
    ASSERT_EQ(h.Run("move 50 50; expect cursor 1"), "");
    KernelCursorCode = 99;
    EXPECT_EQ(h.Run("move 50 50; expect cursor 99"), "");
    ++h.sketch()->motionSteps;
    EXPECT_EQ(h.Run("move 50 50; expect cursor 1"), "");
}

// --- TrackTextBox ---

TEST(TrackTextBox, TheBandBecomesACaption) {
    struct Case {
        int right;
        int width;
    } cases[] = {{40, 0}, {41, 10}, {80, 49}};
    for (const Case& c : cases) {
        TrackHarness h;
        ServiceLog().Clear();
        const std::string script =
            "tool 13; down 20 20; expect state 8; move 26 26; "
            "expect state 8; move " +
            std::to_string(c.right) + " 49; expect state 9; move " + std::to_string(c.right) +
            " 50; up";
        ASSERT_EQ(h.Run(script), "");
        const auto made = ServiceLog().Calls("CaptionNewAtPoint");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].args,
                  (std::vector<FakeArg>{int64_t(21), int64_t(21), int64_t(c.width), int64_t(24)}));
    }
    // Below the threshold the release makes nothing.
    TrackHarness h;
    ServiceLog().Clear();
    EXPECT_EQ(h.Run("tool 13; down 20 20; move 26 20; up; expect state 0"), "");
    EXPECT_TRUE(ServiceLog().Calls("CaptionNewAtPoint").empty());
}

// --- TrackTextLabels ---

// The text tool on an object with a separate label: #1 at (50, 50) with its label shown or not,
// the text services real, the menu groups clean.
struct LabelledPoint {
    explicit LabelledPoint(int shown) {
        h.text().record() = *TextServicesDefault();
        TwoPoints(h);
        if (shown) LabelShow(h.Obj(1), 1, nullptr, 0);
        ServiceLog().Clear();
        // The recording shell's sheet run tells which object each property sheet showed.
        UiRunDialogScript() = {[this](void* data) {
            opened.push_back(static_cast<PropertyRecord*>(data)->slots[0][0].value.p);
        }};
    }
    ~LabelledPoint() { UiRunDialogScript().clear(); }
    std::vector<const void*> opened;  // the objects of the property sheets shown
    bool Shown() { return h.Obj(1)->label.shown != 0; }
    // Runs the script after the menu updates ran: the groups it marked.
    uint32_t Groups(const std::string& script) {
        MenuFlushUpdates();
        EXPECT_EQ(h.Run(script), "");
        return MenuDirtyBits();
    }
    TrackHarness h;
};

constexpr uint32_t kSelectionGroup = 1u << kMenuGroupSelection;
constexpr uint32_t kTextStyleGroup = 1u << kMenuGroupTextStyle;

TEST(TrackTextLabels, AFirstPressTogglesTheLabel) {
    for (int shown : {0, 1}) {
        SCOPED_TRACE(shown);
        LabelledPoint p(shown);
        const uint32_t groups = p.Groups("tool 13; click 50 50; expect state 0");
        EXPECT_EQ(p.Shown(), !shown);
        EXPECT_EQ(groups & (kSelectionGroup | kTextStyleGroup), 0u);  // not selected
        EXPECT_TRUE(p.opened.empty());
        p.Groups("click 50 50");
        EXPECT_EQ(p.Shown(), bool(shown));
    }
    // On a selected object the selection's menu groups and the text format bar follow.
    LabelledPoint p(0);
    ASSERT_EQ(p.h.Run("select #1"), "");
    const uint32_t groups = p.Groups("tool 13; click 50 50");
    EXPECT_TRUE(p.Shown());
    EXPECT_EQ(groups & (kSelectionGroup | kTextStyleGroup), kSelectionGroup | kTextStyleGroup);
    // Empty space still starts a text box.
    EXPECT_EQ(p.h.Run("down 150 120; expect state 8; up"), "");
}

TEST(TrackTextLabels, ASecondPressShowsAHiddenLabelAndOpensTheProperties) {
    for (int shown : {0, 1}) {
        SCOPED_TRACE(shown);
        LabelledPoint p(shown);
        const uint32_t groups = p.Groups("tool 13; down 50 50 open; expect state 0; up");
        EXPECT_TRUE(p.Shown());
        EXPECT_NE(groups & kSelectionGroup, 0u);
        ASSERT_EQ(p.opened.size(), 1u);
        EXPECT_EQ(p.opened[0], p.h.Obj(1));
    }
    // A double click: the first press hides the shown label, the second shows it again.
    LabelledPoint p(1);
    EXPECT_EQ(p.h.Run("tool 13; click 50 50; dbl; up; expect state 0"), "");
    EXPECT_TRUE(p.Shown());
    EXPECT_EQ(p.opened.size(), 1u);
}

// --- TrackDropHover ---

TEST(TrackDropHover, HighlightsTheTopmostPointWhileDataHovers) {
    TrackHarness h;
    TwoPoints(h);
    ASSERT_EQ(h.Run("down 50 50"), "");
    EXPECT_EQ(TrackDropHoverBegin(h.sketch()), 0);  // not from a press
    ASSERT_EQ(h.Run("up; move 50 50"), "");
    ASSERT_EQ(TrackArmCallback(TestInstaller, 0, h.Obj(1)), 1);
    codes.clear();
    ASSERT_EQ(TrackDropHoverBegin(h.sketch()), 1);  // the armed callback is cancelled first
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_EQ(ToolTrack.state, kTrackDropHover);

    GObj* target = nullptr;
    EXPECT_EQ(TrackDropHoverAt({120, 50}, 1, &target), 1);
    EXPECT_EQ(target, h.Obj(2));
    EXPECT_TRUE(h.Obj(2)->flags & kGObjFlagHighlighted);
    EXPECT_TRUE(h.sketch()->activity.task.installed);
    EXPECT_EQ(TrackDropHoverAt({50, 50}, 0, &target), 1);  // no highlight wanted
    EXPECT_EQ(target, nullptr);
    EXPECT_FALSE(h.Obj(2)->flags & kGObjFlagHighlighted);
    EXPECT_EQ(TrackDropHoverAt({500, 50}, 1, &target), 0);  // outside the window

    ASSERT_EQ(TrackDropHoverAt({50, 50}, 1, &target), 1);
    TrackAbort();
    EXPECT_EQ(ToolTrack.state, kTrackDropHover);
    // The tick keeps running while the target is highlighted.
    EXPECT_EQ(SketchActivityTick(&h.sketch()->activity.task, 0), 1);
    EXPECT_TRUE(h.Obj(1)->flags & kGObjFlagHighlighted);

    TrackDropHoverEnd();
    EXPECT_EQ(h.Run("expect state 0; expect cursor 0"), "");
    EXPECT_FALSE(h.Obj(1)->flags & kGObjFlagHighlighted);
    EXPECT_EQ(SketchActivityTick(&h.sketch()->activity.task, 0), 0);
}

TEST(TrackDropHover, OnlyAPointIsATarget) {
    TrackHarness h;
    TwoPoints(h);
    Build(kRowSegment, {h.Obj(1), h.Obj(2)});
    FreePoint(85, 50);  // #4, on the segment #3
    h.NameNewObjects();
    ASSERT_EQ(TrackDropHoverBegin(h.sketch()), 1);
    GObj* target = nullptr;
    EXPECT_EQ(TrackDropHoverAt({85, 50}, 1, &target), 1);
    EXPECT_EQ(target, h.Obj(4));
    EXPECT_FALSE(h.Obj(3)->flags & kGObjFlagHighlighted);
    // On the segment's body away from every point: nothing is highlighted.
    EXPECT_EQ(TrackDropHoverAt({100, 50}, 1, &target), 1);
    EXPECT_EQ(target, nullptr);
    for (int n = 1; n <= 4; ++n) EXPECT_FALSE(h.Obj(n)->flags & kGObjFlagHighlighted) << n;
    TrackDropHoverEnd();
}

TEST(TrackDropHover, ASketchThatGoesIsForgotten) {
    TrackHarness h;
    TwoPoints(h);
    SketchRecord* other = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, h.sketch()->doc, &other, nullptr, 0), 0);
    ASSERT_EQ(TrackDropHoverBegin(other), 1);
    ASSERT_EQ(DocRemoveElementByValue(kDocPages, h.sketch()->doc, other, 1), 1);
    SketchSetCurrent(h.sketch(), nullptr);
    // The hover has no sketch left to follow: nothing is read from the one that went.
    GObj* target = nullptr;
    EXPECT_EQ(TrackDropHoverAt({50, 50}, 1, &target), 0);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(TrackDropHoverRefresh(), 0);
    EXPECT_EQ(ToolTrack.state, kTrackDropHover);
    TrackDropHoverEnd();
}

// --- Prompts over buttons ---

// Over a button the arrow says what a press does: a button that runs is stopped by it (prompt
// 40), any other performs its action (prompt 3), whatever else runs in the sketch meanwhile.
TEST(TrackScript, OnlyARunningButtonOffersToStop) {
    TrackHarness h;
    GObj* p = FreePoint(200, 140);
    GObj* q = FreePoint(220, 140);
    GObj* hideP = BtnCreate(kBtnHide, p, 0);
    GObj* hideQ = BtnCreate(kBtnHide, q, 0);
    ASSERT_TRUE(hideP && hideQ);
    // The two faces side by side, apart from each other and from the points.
    const auto faceCentre = [](GObj* b) {
        const Rect16& f = BtnOf(b)->face;
        return std::to_string(b->bounds.left + (f.left + f.right) / 2) + " " +
               std::to_string(b->bounds.top + (f.top + f.bottom) / 2);
    };
    Rect16Offset(&hideP->bounds, 10 - hideP->bounds.left, 10 - hideP->bounds.top);
    Rect16Offset(&hideQ->bounds, 10 - hideQ->bounds.left, 80 - hideQ->bounds.top);
    const std::string overP = "move " + faceCentre(hideP);
    const std::string overQ = "move " + faceCentre(hideQ);
    ASSERT_EQ(h.Run(overP + "; expect cursor 3; expect prompt 3"), "");
    BtnRunBegin(hideQ);
    ASSERT_NE(BtnOf(hideQ)->running, 0);
    EXPECT_EQ(h.Run(overQ + "; expect cursor 3; expect prompt 40"), "");
    EXPECT_EQ(h.Run(overP + "; expect cursor 3; expect prompt 3"), "") << "another one runs";
    BtnRunEnd(hideQ);
    ASSERT_EQ(BtnOf(hideQ)->running, 0);
    EXPECT_EQ(h.Run(overQ + "; expect cursor 3; expect prompt 3"), "");
}

// --- MouseStillDown ---

TEST(TrackScript, MouseStillDownReadsTheInputState) {
    TrackHarness h;
    const struct {
        const char* script;
        bool down;
    } cases[] = {
        {"button up", false}, {"button down", true}, {"button down; button pending", false}};
    for (const auto& c : cases) {
        ASSERT_EQ(h.Run(c.script), "");
        EXPECT_EQ(MouseStillDown(), c.down) << c.script;
    }
}

}  // namespace
