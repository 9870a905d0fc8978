// The scripted harness itself: the verbs it refuses while a button is down, its real label
// entries, its overlay check, and a seeded random sweep of scripts through it that holds the
// harness's invariants after every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "plat/system.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tests/tools/small_scene.h"
#include "text/label.h"
#include "tools/drag.h"
#include "tools/menu.h"
#include "tools/toolbox.h"
#include "tools/track.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// The small scene, its objects named #1 to #7.
void smallScene(TrackHarness& h) {
    toolstest::SmallScene();
    h.NameNewObjects();
}

// --- The verbs a press refuses ---

TEST(HarnessSweep, MidPressVerbsAreRefusedWithABeep) {
    struct Case {
        const char* name;
        const char* press;  // leaves the button down
    } cases[] = {
        {"arrow press on a point", "down 40 40; expect state 1"},
        {"dragging a point", "down 40 40; move 60 60; expect state 2"},
        {"marquee", "down 230 5; move 210 20; expect state 14"},
        {"segment press-drag", "tool 6; down 200 20; move 220 30; expect state 7"},
        {"point tool press", "tool 4; down 200 140; expect state 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        smallScene(h);
        ASSERT_EQ(h.Run("tool 6; click 10 150; click 30 150; tool 1; select #2"), "");
        ASSERT_EQ(h.Run(c.press), "");
        const uint32_t state = ToolTrack.state;
        const int tool = ToolCurrentId;
        const size_t undo = UndoHistory().size();
        GObj* const selected = CurrentSketch->selection;
        ASSERT_EQ(h.Run("tool 5; select #3; undo; redo; expect beeps 4"), "");
        EXPECT_EQ(ToolTrack.state, state);
        EXPECT_EQ(ToolCurrentId, tool);
        EXPECT_EQ(UndoHistory().size(), undo);
        EXPECT_EQ(CurrentSketch->selection, selected);
        // After the release the verbs run again.
        ASSERT_EQ(h.Run("up; tool 5; expect beeps 4; undo; expect beeps 4"), "");
        EXPECT_EQ(ToolCurrentId, 5);
    }
}

// --- Found by the sweep ---

// An abort while Alt scrolls over a construction gesture ends that gesture, as an abort in state 7
// does: no gesture bit is left without its state.
TEST(HarnessSweep, AnAbortedHandScrollEndsTheGestureItInterrupted) {
    TrackHarness h;
    ASSERT_EQ(
        h.Run("tool 7; move 20 20; expect state 7; down 180 60 alt; expect state 4;"
              "move 170 50 alt; abort; expect state 0; expect activity 0x00; expect objects 0;"
              "expect undo 0"),
        "");
    // The next move begins a new gesture.
    EXPECT_EQ(h.Run("move 60 100; expect state 7; expect activity 0x01"), "");
}

// --- Labels ---

// The text tool toggles a point's label through the harness's own text record: the label is a
// real one (its text read back), and toggling it on and off again frees what it made.
TEST(HarnessSweep, TheTextToolTogglesRealLabels) {
    TrackHarness h;
    FreePoint(50, 50);
    Build(kRowSegment, {FreePoint(120, 40), FreePoint(200, 100)});
    h.NameNewObjects();
    ASSERT_EQ(h.Run("tool 13; click 50 50; expect state 0"), "");
    GObj* p = h.Obj(1);
    ASSERT_TRUE(LabelIsShown(p));
    int length = -1;
    const char16_t* text = LabelGetText(p, 1, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(length, 0);
    Rect16 rect = {};
    EXPECT_TRUE(LabelGetRect(p, &rect));
    // The segment's label too, then both off again, and once more on.
    ASSERT_EQ(h.Run("click 160 70; click 50 50; click 160 70; click 50 50"), "");
    EXPECT_TRUE(LabelIsShown(p));
    EXPECT_FALSE(LabelIsShown(h.Obj(4)));
}

// --- Overlays ---

TEST(HarnessSweep, ALeakedOverlayFailsTheScript) {
    static Overlay leaked = {};
    TrackHarness h;
    ASSERT_EQ(h.Run("down 100 100; move 130 130; expect state 14"), "");
    OverlayPush(&leaked, [](Overlay*, const Rect16*, DrawPort*) {});
    const std::string below = h.Run("move 140 140");
    OverlayRemove(&leaked);
    EXPECT_EQ(below.rfind("line 1 (move 140 140): an overlay left on the stack", 0), 0u) << below;
    ASSERT_EQ(h.Run("up; expect state 0"), "");
    OverlayPush(&leaked, [](Overlay*, const Rect16*, DrawPort*) {});
    const std::string alone = h.Run("move 10 10");
    OverlayRemove(&leaked);
    EXPECT_EQ(alone.rfind("line 1 (move 10 10): an overlay left on the stack", 0), 0u) << alone;
    EXPECT_EQ(h.Run("move 20 20"), "");
}

// --- The sweep ---

// The rows the headless sweep leaves out, and why.
struct RowLeftOut {
    int row;
    const char* why;
};
const RowLeftOut kRowsLeftOut[] = {
    {15, "the quit request is the shell's to carry out"},
};

// Every row of the menu table but those left out.
const std::vector<int>& SweepRows() {
    static const std::vector<int> rows = [] {
        std::vector<int> out;
        for (int row = 0; row < kMenuRowCount; ++row)
            if (std::none_of(std::begin(kRowsLeftOut), std::end(kRowsLeftOut),
                             [row](const RowLeftOut& o) { return o.row == row; }))
                out.push_back(row);
        return out;
    }();
    return rows;
}

// Random scripts: tools, clicks, drags, double clicks, keys and typed characters, menu rows,
// undo and redo, selections, aborts, leaving the window and ticks, about the objects of a small
// scene. While the button is down the verbs the program refuses are tried too, and must change
// nothing but the beep count. Besides the harness's own checks after every command: no press
// flag outside a press, and a drag runs exactly in state 2.
class Sweep {
  public:
    explicit Sweep(uint32_t seed) : random_(seed) {}

    std::string Run(int commands) {
        smallScene(h_);
        h_.extraCheck = [] {
            if (!ToolTrack.pressActive && ToolTrack.state != kTrackStateIdle &&
                ToolTrack.state != kTrackStateArmed && ToolTrack.state != kTrackStateGesture)
                return std::string("a press state without a press");
            if (bool(DragState.active) != (ToolTrack.state == kTrackStateDrag))
                return std::string("a drag outside state 2, or state 2 without one");
            return std::string();
        };
        std::string failure = h_.Run("held none");
        for (int i = 0; failure.empty() && i < commands; ++i) {
            const std::string command = next();
            log_ += command + "\n";
            if (ToolTrack.pressActive && refusedVerb(command)) {
                failure = refused(command);
                continue;
            }
            failure = h_.Run(command);
        }
        h_.extraCheck = nullptr;
        return failure.empty() ? "" : failure + "script:\n" + log_;
    }

  private:
    int pick(int n) { return int(random_() % uint32_t(n)); }

    // A point near one of the scene's objects, or anywhere in the window.
    std::string at() {
        static const int spots[][2] = {{40, 40},  {160, 50}, {100, 120}, {100, 45}, {100, 53},
                                       {130, 85}, {182, 67}, {30, 110},  {163, 95}};
        int x, y;
        if (pick(3)) {
            const auto& s = spots[pick(int(std::size(spots)))];
            x = s[0] + pick(9) - 4;
            y = s[1] + pick(9) - 4;
        } else {
            x = pick(240);
            y = pick(160);
        }
        return std::to_string(x) + " " + std::to_string(y);
    }
    std::string mods() {
        static const char* const words[] = {"", "", "", "", " shift", " alt", " right"};
        return words[pick(int(std::size(words)))];
    }
    static bool refusedVerb(const std::string& c) {
        return c.rfind("tool", 0) == 0 || c.rfind("select", 0) == 0 || c == "undo" || c == "redo";
    }

    std::string next() {
        static const int tools[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17};
        static const char* const keys[] = {
            "escape", "left",      "right",       "up",   "down", "delete",     "backspace",
            "tab",    "tab shift", "enter shift", "home", "end",  "down shift", "right shift"};
        if (ToolTrack.pressActive) {
            switch (pick(9)) {
                case 0:
                case 1:
                case 2:
                    return "move " + at() + mods();
                case 3:
                    return "up";
                case 4:
                    return pick(4) ? "tick" : "abort";
                case 5:
                    return pick(2) ? "leave"
                                   : "key " + std::string(keys[pick(int(std::size(keys)))]);
                case 6:
                    return "tool " + std::to_string(tools[pick(int(std::size(tools)))]);
                case 7:
                    return pick(2) ? "undo" : "redo";
                default:
                    return "select #" + std::to_string(1 + pick(7));
            }
        }
        switch (pick(16)) {
            case 0:
            case 1:
                return "tool " + std::to_string(tools[pick(int(std::size(tools)))]);
            case 2:
            case 3:
                return "move " + at();
            case 4:
                return "down " + at() + mods();
            case 5:
            case 6:
                return "click " + at() + mods();
            case 7:
                return "drag " + at() + " " + at() + " steps " + std::to_string(1 + pick(3)) +
                       mods();
            case 8:
                return "dbl";
            case 9:
                return "key " + std::string(keys[pick(int(std::size(keys)))]);
            case 10:
                return pick(2) ? "type +" : "type -";
            case 11: {
                // A row of the menu table; the name questions some rows ask (a custom
                // transformation's, a tool's) answered with a name first now and then, and the
                // custom transformations made applied.
                const int k = pick(8);
                if (k == 0) return "answer \"T" + std::to_string(pick(4)) + "\"";
                if (k == 1) return pick(2) ? "answer ok" : "answer cancel";
                if (k == 2) return "xform " + std::to_string(pick(3));
                const std::vector<int>& rows = SweepRows();
                return "menu " + std::to_string(rows[size_t(pick(int(rows.size())))]);
            }
            case 12:
                return pick(3) ? "undo" : "redo";
            case 13: {
                // Objects of the sketch by name; the ones undone or deleted are out of it.
                std::string s = "select";
                for (int n = pick(3); n >= 0; --n) {
                    const int k = 1 + pick(9);
                    if (GObj* obj = h_.Obj(k); obj && GObjIsListed(obj))
                        s += " #" + std::to_string(k);
                }
                return s;
            }
            case 14:
                return pick(2) ? "abort" : "leave";
            default:
                return "tick " + std::to_string(1 + pick(3));
        }
    }

    // A verb refused while the button is down: it beeps and changes nothing else.
    std::string refused(const std::string& command) {
        const uint32_t state = ToolTrack.state;
        const int tool = ToolCurrentId;
        const size_t undo = UndoHistory().size();
        const size_t all = UndoAllRecords().size();
        GObj* const selected = CurrentSketch->selection;
        const int64_t beeps = plat::BeepCount();
        const std::string failure = h_.Run(command);
        if (!failure.empty()) return failure;
        if (plat::BeepCount() != beeps + 1) return command + ": refused without a beep\n";
        if (ToolTrack.state != state || ToolCurrentId != tool || UndoHistory().size() != undo ||
            UndoAllRecords().size() != all || CurrentSketch->selection != selected)
            return command + ": ran while the button was down\n" + h_.Dump();
        return "";
    }

    std::mt19937 random_;
    TrackHarness h_;
    std::string log_;
};

// Every row of the menu table offers itself to the sweep, the rows that run motions, buttons,
// clipboard and custom transformations among them.
TEST(HarnessTableSweep, TheSweepsRowsAreTheTablesRows) {
    const std::vector<int>& rows = SweepRows();
    for (int row : {21, 27, 29, 30, 50, 51, 52, 53, 54, 71, 101, 102, 103, 110, 111, 135})
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
    for (const RowLeftOut& out : kRowsLeftOut)
        EXPECT_EQ(std::find(rows.begin(), rows.end(), out.row), rows.end()) << out.row;
    EXPECT_EQ(rows.size() + std::size(kRowsLeftOut), size_t(kMenuRowCount));
}

// A bounded number of scripts, each from its own seed, so a failure is replayed by its seed.
TEST(HarnessTableSweep, SeededScriptsOverTheMenuTableHoldTheInvariants) {
    constexpr uint32_t kScripts = 200;
    constexpr int kCommands = 80;
    for (uint32_t seed = 1; seed <= kScripts; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Sweep sweep(seed);
        const std::string failure = sweep.Run(kCommands);
        ASSERT_EQ(failure, "");
    }
}

}  // namespace
