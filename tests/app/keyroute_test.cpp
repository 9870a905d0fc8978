// The main frame's key pre-translation with fake lookups, and the command-id table.
#include "app/keyroute.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

std::string calls;
bool editor = false;
bool nudge = true;

int accel(uint32_t key) {
    calls += "accel ";
    return key == 'B' ? 32882 : 0;
}
int altKey(uint32_t key) {
    calls += "alt ";
    return key == 'p' ? 36900 : 0;
}
int toKernel(uint32_t key) {
    calls += "kernel ";
    return key == 0x25 || key == 0x79 ? 1 : 0;  // Left arrow, F10
}
int hasEditor() {
    return editor ? 1 : 0;
}
void extend() {
    calls += "extend ";
}
int canNudge() {
    return nudge ? 1 : 0;
}
void cycle(int direction, int flag) {
    calls += "cycle " + std::to_string(direction) + std::to_string(flag) + " ";
}
const KeyLookups kLookups = {accel, altKey, toKernel, hasEditor, extend, canNudge, cycle, nullptr};

TEST(FrameKeyRouting, KeysGoWhereTheOrderSays) {
    struct Case {
        const char* what;
        KeyRecord key;
        KeyRoute route;
        int command;
        const char* calls;
    } cases[] = {
        {"Ctrl+B", {KeyKind::KeyDown, 'B', true, false, false}, KeyRoute::Command, 32882, "accel "},
        {"Ctrl+Alt+B",
         {KeyKind::KeyDown, 'B', true, true, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"Ctrl alone",
         {KeyKind::KeyDown, kVkControl, true, false, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"Ctrl+B in an edit field",
         {KeyKind::KeyDown, 'B', true, false, true},
         KeyRoute::Command,
         32882,
         "accel "},
        {"Alt+p", {KeyKind::SysChar, 'p', false, true, false}, KeyRoute::Command, 36900, "alt "},
        {"Ctrl+Alt+p", {KeyKind::SysChar, 'p', true, true, false}, KeyRoute::Framework, 0, ""},
        {"Alt+q", {KeyKind::SysChar, 'q', false, true, false}, KeyRoute::Framework, 0, "alt "},
        {"F10", {KeyKind::SysKeyDown, 0x79, false, false, false}, KeyRoute::Consumed, 0, "kernel "},
        {"Alt+F4",
         {KeyKind::SysKeyDown, 0x73, false, true, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"Backspace in an edit field",
         {KeyKind::KeyDown, kVkBack, false, false, true},
         KeyRoute::EditControl,
         0,
         ""},
        {"Delete in an edit field",
         {KeyKind::KeyDown, kVkDelete, false, false, true},
         KeyRoute::EditControl,
         0,
         ""},
        {"Left in an edit field",
         {KeyKind::KeyDown, 0x25, false, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Left in the sketch",
         {KeyKind::KeyDown, 0x25, false, false, false},
         KeyRoute::Consumed,
         0,
         "kernel "},
        {"Delete in the sketch",
         {KeyKind::KeyDown, kVkDelete, false, false, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"something else", {KeyKind::Other, 0, false, false, false}, KeyRoute::Framework, 0, ""},
    };
    for (const Case& c : cases) {
        calls.clear();
        const KeyOutcome out = FrameRouteKey(c.key, kLookups);
        EXPECT_EQ(out.route, c.route) << c.what;
        EXPECT_EQ(out.command, c.command) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
    // Without lookups nothing is found and nothing crashes.
    EXPECT_EQ(FrameRouteKey({KeyKind::KeyDown, 'B', true, false, false}, KeyLookups{}).route,
              KeyRoute::Framework);
}

TEST(FrameKeyRouting, TheMiddleButtonCyclesTheToolOrExtendsTheCaret) {
    struct Case {
        bool editor, nudge;
        const char* calls;
    } cases[] = {{true, true, "extend "}, {false, true, "cycle 11 "}, {false, false, ""}};
    for (const Case& c : cases) {
        calls.clear();
        editor = c.editor;
        nudge = c.nudge;
        ToolTrack.point[0] = 5;
        ToolTrack.point[1] = 6;
        const KeyOutcome out =
            FrameRouteKey({KeyKind::MiddleDown, 0, false, false, false}, kLookups);
        EXPECT_EQ(out.route, KeyRoute::Consumed);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(uint16_t(ToolTrack.point[0]), 32769);
        EXPECT_EQ(uint16_t(ToolTrack.point[1]), 32769);
    }
    editor = false;
    nudge = true;
}

TEST(FrameKeyRouting, CommandIdsRoundTripBelowTheToolkitLimit) {
    for (int r = 0; r < kCommandIdRangeCount; ++r) {
        const CommandIdRange& range = kCommandIdRanges[r];
        const bool framework = range.first >= 57000;
        for (int id = range.first; id <= range.last; ++id) {
            const int t = CommandIdToToolkit(id);
            ASSERT_LT(t, kToolkitIdLimit) << id;
            ASSERT_EQ(CommandIdFromToolkit(t), id) << id;
            const bool stock = t >= kToolkitStockFirst && t <= kToolkitStockLast;
            ASSERT_EQ(stock, framework) << id;
        }
    }
    // Toolkit ids of no row stay themselves; ranges do not overlap on either side.
    EXPECT_EQ(CommandIdToToolkit(3201), 3201);
    EXPECT_EQ(CommandIdFromToolkit(100), 100);
    for (int a = 0; a < kCommandIdRangeCount; ++a) {
        for (int b = a + 1; b < kCommandIdRangeCount; ++b) {
            const CommandIdRange& x = kCommandIdRanges[a];
            const CommandIdRange& y = kCommandIdRanges[b];
            EXPECT_TRUE(x.last < y.first || y.last < x.first);
            const int xl = x.toolkitFirst + x.last - x.first,
                      yl = y.toolkitFirst + y.last - y.first;
            EXPECT_TRUE(xl < y.toolkitFirst || yl < x.toolkitFirst);
        }
    }
}

}  // namespace
