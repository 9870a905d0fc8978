// The tool palette bar's rules: buttons from layouts, the button of a tool, the palette commands,
// the tool strip's layout and hit index, and press-and-hold on the fake clock.
#include "app/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/cursors.h"
#include "app/idle.h"
#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/palette_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/activity.h"
#include "tools/command.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace {

using palettetest::G;
using palettetest::H;
using palettetest::LayoutOf;
using palettetest::T;

using PaletteBarModel = palettetest::PaletteTest;

// The part of a button that the tests compare as a row: tool, image and drop-down mark. The
// command is left out because shown() checks it against the tool for each button as it copies.
struct Shown {
    int tool, image;
    bool dropDown;
    bool operator==(const Shown&) const = default;
};
std::vector<Shown> shown(const std::vector<PaletteButton>& buttons) {
    std::vector<Shown> out;
    for (const PaletteButton& b : buttons) {
        EXPECT_EQ(b.command, kPaletteCommandBase + b.tool);
        out.push_back({b.tool, b.image, b.dropDown});
    }
    return out;
}

TEST_F(PaletteBarModel, ButtonsOfTheDefaultLayoutAndOfOneWithHiddenEntries) {
    // Before a layout is installed there are no buttons at all, and that is no error.
    EXPECT_TRUE(PaletteBuildButtons().empty());
    ASSERT_EQ(Install(ToolboxDefaultLayout()), 0);
    // The rows follow the order on the bar. A group takes one button, which shows one of its tools
    // and has the drop-down mark; a root tool has a plain one.
    EXPECT_EQ(shown(PaletteBuildButtons()), (std::vector<Shown>{{1, 1, true},
                                                                {4, 6, false},
                                                                {5, 8, false},
                                                                {6, 11, true},
                                                                {11, 21, true},
                                                                {13, 24, false},
                                                                {17, 32, false},
                                                                {12, 22, false},
                                                                {14, 27, true}}));
    // Tool 15 is hidden: the first group keeps one tool and shows it as a plain button.
    ASSERT_EQ(
        Install(LayoutOf(
            {{H, 3}, {G, 3}, {G, 2}, {T, 15}, {T, 4}, {G, 3}, {T, 6}, {T, 15}, {T, 8}, {T, 13}})),
        kToolboxSomeHidden);
    // The second group loses tool 15 as well but keeps 6 and 8, so it still has a drop-down. Two
    // remaining members are the least that need one.
    EXPECT_EQ(shown(PaletteBuildButtons()),
              (std::vector<Shown>{{4, 6, false}, {6, 11, true}, {13, 24, false}}));
}

// A layout the program cannot run with is refused and freed (the sanitizer sees a leak otherwise)
// and the installed one stays; a usable one replaces it.
TEST_F(PaletteBarModel, OnlyAUsableLayoutInstalls) {
    // Gives the refused layouts below something to leave in place.
    ASSERT_EQ(Install(ToolboxDefaultLayout()), 0);
    struct Case {
        const char* name;
        ToolboxLayout* layout;
        bool usable;
    } cases[] = {
        {"malformed", LayoutOf({{H, 2}, {G, 1}, {T, 1}}), false},
        {"no usable tool", LayoutOf({{H, 3}, {G, 2}, {T, 15}, {G, 2}, {T, 16}, {T, 15}}), false},
        {"hidden entries",
         LayoutOf({{H, 3}, {G, 4}, {T, 15}, {T, 4}, {G, 3}, {T, 6}, {T, 15}, {T, 8}, {T, 13}}),
         true},
        {"default", ToolboxDefaultLayout(), true},
    };
    // Each layout is handed over exactly once, and afterwards its pointer is only compared, never
    // followed, because a refused layout no longer exists by then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolboxLayout* before = ToolboxCurrentLayout();
        EXPECT_EQ(PaletteInstallLayout(c.layout), c.usable);
        EXPECT_EQ(ToolboxCurrentLayout(), c.usable ? c.layout : before);
    }
}

TEST_F(PaletteBarModel, TheButtonOfATool) {
    ASSERT_EQ(Install(ToolboxDefaultLayout()), 0);
    int position = -1, index = -1;
    // A result of 1 means a group's button, with the member's index in it. A root tool gives 0 but
    // still sets the position, which counts from 1: tool 4 is second on the bar. An absent tool
    // gives 0 too, so the result alone does not tell these two apart.
    EXPECT_EQ(PaletteFindToolButton(&position, 4, &index), 0) << "a root tool";
    EXPECT_EQ(position, 2);
    EXPECT_EQ(PaletteFindToolButton(&position, 1, &index), 1) << "the current member";
    EXPECT_EQ(position, 1);
    EXPECT_EQ(index, 1);
    // Tool 7 is made current first, so the question is again about the current member. Its group
    // is the fourth button, buttons[3] in the built list, and 7 is its second member.
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 7), 1);
    EXPECT_EQ(PaletteFindToolButton(&position, 7, &index), 1);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(PaletteFindToolButton(&position, 15, &index), 0) << "absent";
    ASSERT_EQ(Install(LayoutOf({{H, 3}, {G, 2}, {G, 2}, {T, 15}, {T, 4}, {T, 13}})),
              kToolboxSomeHidden);
    // Tool 15 is hidden, so 4 is alone in its group and is treated like a root tool.
    EXPECT_EQ(PaletteFindToolButton(&position, 4, &index), 0) << "a group of one tool";
}

TEST_F(PaletteBarModel, ARefreshShowsTheCurrentMemberOnItsGroupButton) {
    ASSERT_EQ(Install(ToolboxDefaultLayout()), 0);
    std::vector<PaletteButton> buttons = PaletteBuildButtons();
    // Tool 1 is current after the install, and its group has the first button.
    EXPECT_EQ(PalettePressedButton(buttons), 0);
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 8), 1);  // the line tool
    EXPECT_EQ(ToolCurrentId, 8);
    // The refresh works on the existing list. The fourth button goes from tool 6 with image 11 to
    // tool 8 with image 15, and its command changes too, so that a click selects the tool it now
    // shows.
    PaletteRefreshButtons(&buttons);
    EXPECT_EQ(buttons[3].tool, 8);
    EXPECT_EQ(buttons[3].command, kPaletteCommandBase + 8);
    EXPECT_EQ(buttons[3].image, 15);
    EXPECT_TRUE(buttons[3].dropDown);
    EXPECT_EQ(PalettePressedButton(buttons), 3);
    // A root tool changes no button.
    const std::vector<PaletteButton> before = buttons;
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 5), 1);
    PaletteRefreshButtons(&buttons);
    // The group button keeps showing 8 although 5 is now current; only the pressed button moves,
    // to index 2.
    EXPECT_EQ(shown(buttons), shown(before));
    EXPECT_EQ(PalettePressedButton(buttons), 2);
}

TEST_F(PaletteBarModel, PaletteCommands) {
    ASSERT_EQ(Install(ToolboxDefaultLayout()), 0);
    // The result 0 says that the number ran nothing here. A palette command gives 1 even when its
    // tool is already current, as the repeated one below shows.
    EXPECT_EQ(PaletteRunCommand(34007), 0);
    EXPECT_EQ(PaletteRunCommand(34025), 0);
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 5), 1);
    EXPECT_EQ(ToolCurrentId, 5);
    EXPECT_EQ(KernelCursorCode, 8);
    // Already current: nothing runs again.
    ServiceLog().Clear();
    StatusTextReset();
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 5), 1);
    EXPECT_EQ(ToolCurrentId, 5);
    EXPECT_TRUE(ServiceLog().All().empty());
    // The custom-tool button without a remembered tool selects its place.
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 14), 1);
    EXPECT_EQ(ToolCurrentId, 14);
    // With a remembered custom tool the button selects it; when its file is gone the layout is
    // walked again to its default tool.
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 5), 1);
    // One block holds the list header and room for a single entry behind it, which is where
    // ToolDocListEntries looks.
    auto* list =
        static_cast<ToolDocList*>(KernelAlloc(sizeof(ToolDocList) + sizeof(ToolListEntry), 0));
    ASSERT_NE(list, nullptr);
    *list = {1, 1, nullptr};
    ToolDocListEntries(list)[0] = {nullptr, 0, 0, 0};
    ToolCustomList = list;
    ToolCustomIndex = 0;
    // The command still counts as handled with 1, although the tool it ends on is the default one,
    // 1, and not 14.
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 14), 1);
    EXPECT_EQ(ToolCurrentId, 1);
    EXPECT_EQ(ToolCustomList, nullptr);
    // The palette has only let go of the list, not freed it, so the block is still the test's to
    // free.
    KernelFree(list);
    // The marker ends a stroke in progress first, and only then.
    ServiceLog().Clear();
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 17), 1);
    EXPECT_TRUE(ServiceLog().Calls("InkStrokeToolPhase").empty());
    EXPECT_EQ(ToolCurrentId, 17);
    // Another tool has to be current first: choosing the marker while it is already current would
    // run nothing, and the stroke would not be ended.
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 4), 1);
    // Setting the bit by hand stands for a stroke in progress, with no ink input needed.
    ActivityWord |= kActivityInkStroke;
    ServiceLog().Clear();
    ASSERT_EQ(PaletteRunCommand(kPaletteCommandBase + 17), 1);
    const auto phases = ServiceLog().Calls("InkStrokeToolPhase");
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0].args[0], FakeArg{int64_t{1}});
    EXPECT_EQ(ActivityWord & kActivityInkStroke, 0u);
    EXPECT_EQ(ToolCurrentId, 17);
}

TEST_F(PaletteBarModel, StripLayoutOfTheThreeOrientations) {
    const StripRect work{0, 0, 1280, 1000};
    const int b = kPaletteButtonSize, frame = 2 * (kToolStripFrame + kToolStripInset);
    // One cell per member: the button beside the strip already shows the group's current tool.
    StripRect r = ToolStripLayout(100, 300, 3, StripOrientation::Right, work);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.width, 3 * b + frame);
    EXPECT_EQ(r.height, b + frame);
    EXPECT_EQ(r.y, 300 - r.height / 2);
    r = ToolStripLayout(400, 300, 3, StripOrientation::Left, work);
    EXPECT_EQ(r.x + r.width, 400);
    r = ToolStripLayout(100, 300, 3, StripOrientation::Down, work);
    EXPECT_EQ(r.width, b + frame);
    EXPECT_EQ(r.height, 3 * b + frame);
    EXPECT_EQ(r.x, 100 - r.width / 2);
    EXPECT_EQ(r.y, 300);
    // Near the bottom a column moves up to stay inside the work area.
    r = ToolStripLayout(100, 950, 3, StripOrientation::Down, work);
    EXPECT_EQ(r.y + r.height, 1000);
}

TEST_F(PaletteBarModel, StripHitIndexOfEachCellAndTheEdges) {
    const int b = kPaletteButtonSize;
    // Members 1 ... 3, each once, in cells 0 ... 2 (a left row from its right end).
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ToolStripHitIndex(i * b, 0, 3, StripOrientation::Right), i + 1);
        EXPECT_EQ(ToolStripHitIndex(i * b + b - 1, b - 1, 3, StripOrientation::Right), i + 1);
        // A left row grows away from its button, so its leftmost cell is the last member: at i = 0
        // the answer is 3.
        EXPECT_EQ(ToolStripHitIndex(i * b + 5, 5, 3, StripOrientation::Left), 3 - i);
        EXPECT_EQ(ToolStripHitIndex(5, i * b + 5, 3, StripOrientation::Down), i + 1);
        for (StripOrientation o :
             {StripOrientation::Right, StripOrientation::Left, StripOrientation::Down}) {
            int x = 0, y = 0;
            ToolStripCellOrigin(i + 1, 3, o, &x, &y);
            // Cell origins count from the strip's outer corner, hit points from inside the frame
            // and inset. Taking the edge off converts one into the other, and adding 1 gives a
            // point just inside the cell.
            const int edge = kToolStripFrame + kToolStripInset;
            EXPECT_EQ(ToolStripHitIndex(x - edge + 1, y - edge + 1, 3, o), i + 1);
        }
    }
    EXPECT_EQ(ToolStripHitIndex(3 * b, 5, 3, StripOrientation::Right), -1);
    // Negative coordinates need a test of their own, since integer division would round -1 to 0
    // and so to the first cell.
    EXPECT_EQ(ToolStripHitIndex(-1, 5, 3, StripOrientation::Right), -1);
    EXPECT_EQ(ToolStripHitIndex(5, b, 3, StripOrientation::Right), -1);
    EXPECT_EQ(ToolStripHitIndex(5, -1, 3, StripOrientation::Right), -1);
    EXPECT_EQ(ToolStripHitIndex(3 * b + 5, 5, 3, StripOrientation::Left), -1);
    // A column accepts points up to 3 pixels past the cell's width, while a row ends exactly at
    // the button size, as the check at y = b shows.
    EXPECT_EQ(ToolStripHitIndex(b + 3, 5, 3, StripOrientation::Down), 1);
    EXPECT_EQ(ToolStripHitIndex(b + 4, 5, 3, StripOrientation::Down), -1);
    EXPECT_EQ(ToolStripHitIndex(5, 3 * b, 3, StripOrientation::Down), -1);
    EXPECT_EQ(ToolStripKeyResult(true, 2), -1) << "Escape picks nothing";
    EXPECT_EQ(ToolStripKeyResult(false, 2), 2);
}

TEST_F(PaletteBarModel, HoldOwnGroupOpensAtOnceOthersAfterTheDelay) {
    FakeClock clock;
    PaletteHold hold;
    // Pressed with true, the strip is due at once: the clock does not move before the deadline
    // event. Opening the strip also ends the press.
    hold.Press(true);
    EXPECT_EQ(hold.Handle(HoldEvent::Deadline), HoldAction::OpenStrip);
    EXPECT_FALSE(hold.Active());

    hold.Press(false);
    clock.AdvanceMs(kPaletteHoldMs - 1);
    // A deadline event that comes too early does nothing and leaves the hold armed, so the one a
    // millisecond later still opens the strip. The delay counts as over at exactly kPaletteHoldMs.
    EXPECT_EQ(hold.Handle(HoldEvent::Deadline), HoldAction::None);
    clock.AdvanceMs(1);
    EXPECT_EQ(hold.Handle(HoldEvent::Deadline), HoldAction::OpenStrip);
}

TEST_F(PaletteBarModel, HoldLeavingClearsReenteringRearms) {
    FakeClock clock;
    PaletteHold hold;
    hold.Press(false);
    clock.AdvanceMs(300);
    EXPECT_EQ(hold.Handle(HoldEvent::Leave), HoldAction::Disarm);
    clock.AdvanceMs(200);
    EXPECT_EQ(hold.Handle(HoldEvent::Deadline), HoldAction::None);
    // Coming back starts the whole delay again. If the 300 ms from before the pointer left still
    // counted, the strip would already open at the check one millisecond short of it.
    EXPECT_EQ(hold.Handle(HoldEvent::Enter), HoldAction::Arm);
    clock.AdvanceMs(kPaletteHoldMs - 1);
    EXPECT_EQ(hold.Handle(HoldEvent::Deadline), HoldAction::None);
    clock.AdvanceMs(1);
    EXPECT_EQ(hold.Handle(HoldEvent::Deadline), HoldAction::OpenStrip);
}

TEST_F(PaletteBarModel, HoldReleaseBeforeTheDeadlineSelects) {
    FakeClock clock;
    PaletteHold hold;
    hold.Press(false);
    clock.AdvanceMs(100);
    // A release on the button before the delay is over is an ordinary click, so it selects the
    // tool and ends the press.
    EXPECT_EQ(hold.Handle(HoldEvent::Release), HoldAction::Select);
    EXPECT_FALSE(hold.Active());
    // Released away from the button: nothing.
    hold.Press(false);
    hold.Handle(HoldEvent::Leave);
    // This release ends the press as well, which is why the Enter below does not arm it again.
    EXPECT_EQ(hold.Handle(HoldEvent::Release), HoldAction::None);
    // Events after the press ended do nothing.
    EXPECT_EQ(hold.Handle(HoldEvent::Enter), HoldAction::None);
}

TEST_F(PaletteBarModel, StripResults) {
    ASSERT_EQ(Install(ToolboxDefaultLayout()), 0);
    int index = -1, command = -1;
    // Member 3 of the fourth button is tool 8. Index 0 is also accepted with 1 but gives command
    // 0, so there is nothing to run; only -1 counts as cancelled and gives 0.
    EXPECT_EQ(PaletteStripChoice(4, 3, &index, &command), 1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(command, kPaletteCommandBase + 8);
    EXPECT_EQ(PaletteStripChoice(4, 0, &index, &command), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(command, 0);
    EXPECT_EQ(PaletteStripChoice(4, -1, &index, &command), 0);
}

// What the held button's deadline opened.
struct Opened {
    std::vector<std::vector<int>> docMenus;  // {flags, x, y}, window checked
    std::vector<int> strips;                 // root positions
    int answer = -1;                         // the strip's result
};
// recordDocMenu gets no user pointer, so it finds the record through this global; recordStrip is
// handed the same record directly.
Opened* opened = nullptr;
int recordDocMenu(uint32_t flags, void* window, int x, int y) {
    // The test passes its record as the window too, which shows that the window reaches the menu
    // call unchanged.
    EXPECT_EQ(window, static_cast<void*>(opened));
    opened->docMenus.push_back({int(flags), x, y});
    return 0;
}
int recordStrip(int position, void* user) {
    auto* o = static_cast<Opened*>(user);
    o->strips.push_back(position);
    return o->answer;
}

TEST_F(PaletteBarModel, AHeldButtonOpensItsStripOrTheCustomToolsMenu) {
    ASSERT_EQ(Install(ToolboxDefaultLayout()), 0);
    std::vector<PaletteButton> buttons = PaletteBuildButtons();
    const PaletteButton* custom = nullptr;
    for (const PaletteButton& b : buttons)
        if (b.tool == kToolCustomButton) custom = &b;
    ASSERT_NE(custom, nullptr);
    Opened o;
    opened = &o;
    // The custom-tool button pops up the documents' tools menu, no strip, nothing chosen.
    EXPECT_EQ(PaletteHeldButtonOpen(*custom, 3, &o, 50, 60, recordDocMenu, recordStrip, &o), -1);
    EXPECT_EQ(o.docMenus, (std::vector<std::vector<int>>{{3, 50, 60}}));
    EXPECT_TRUE(o.strips.empty());
    // The straight objects' button (position 4): its strip; member 3 makes the line tool current.
    const int tool = ToolCurrentId;
    o.answer = -1;
    EXPECT_EQ(PaletteHeldButtonOpen(buttons[3], 0, &o, 0, 0, recordDocMenu, recordStrip, &o), -1);
    EXPECT_EQ(ToolCurrentId, tool) << "a cancelled strip changes nothing";
    o.answer = 3;
    // The call does more than report the member: it makes that tool current before it returns the
    // index.
    EXPECT_EQ(PaletteHeldButtonOpen(buttons[3], 0, &o, 0, 0, recordDocMenu, recordStrip, &o), 3);
    EXPECT_EQ(ToolCurrentId, 8);
    EXPECT_EQ(o.strips, (std::vector<int>{4, 4}));
    EXPECT_EQ(o.docMenus.size(), 1u);
    // A root tool's button has no strip.
    EXPECT_EQ(PaletteHeldButtonOpen(buttons[2], 0, &o, 0, 0, recordDocMenu, recordStrip, &o), -1);
    // The count is still two, so no strip was opened for the root tool.
    EXPECT_EQ(o.strips.size(), 2u);
    // The record is a local variable, so the global must not outlive it.
    opened = nullptr;
}

// Idle hooks are plain function pointers, so the lambda installed below cannot capture anything
// and has to count in a global.
int exitsRun = 0;
int stripsEnded = 0;

TEST_F(PaletteBarModel, AnExitRequestEndsTheStripAndIsCarriedOutAfterIt) {
    const AppIdleHooks counting = {nullptr, [] { ++exitsRun; }, nullptr, nullptr, nullptr};
    const AppIdleHooks* previous = AppIdleHooksInstall(&counting);
    exitsRun = stripsEnded = 0;
    auto end = [](void* user) { ++*static_cast<int*>(user); };
    // No request: the guard's end leaves nothing pending.
    { StripExitGuard guard(end, &stripsEnded); }
    EXPECT_EQ(EngineGetPending(nullptr, nullptr), 0);
    struct Case {
        const char* what;
        bool quitCommand;
        uintptr_t first;
        int second;
    };
    // The first case sets the pending pair itself, while the second gets it from CmdExit and
    // expects 1 and 1. The two differ so that the guard is seen to give back the very pair it
    // caught.
    for (const Case& c : {Case{"the close box's pending exit", false, 0, 7},
                          Case{"the quit command", true, 1, 1}}) {
        SCOPED_TRACE(c.what);
        exitsRun = stripsEnded = 0;
        {
            StripExitGuard guard(end, &stripsEnded);
            if (c.quitCommand)
                CmdExit(0);
            else
                EngineSetPending(c.first, c.second);
            // This pass must not exit while the strip is open. The guard takes the request, so
            // nothing stays pending, and calls the end function once to close the strip.
            AppIdlePass();  // inside the strip's loop
            EXPECT_TRUE(guard.Caught());
            EXPECT_EQ(stripsEnded, 1);
            EXPECT_EQ(exitsRun, 0);
            EXPECT_EQ(EngineGetPending(nullptr, nullptr), 0);
        }
        // Starting both at 99 shows that the call really writes them, even where the expected
        // value is 0.
        uintptr_t first = 99;
        int second = 99;
        // The guard has put the request back on leaving its block. Reading it here does not use it
        // up, since the pass below still carries it out.
        ASSERT_EQ(EngineGetPending(&first, &second), 1);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        AppIdlePass();  // the loop outside the strip
        EXPECT_EQ(exitsRun, 1);
        EXPECT_EQ(stripsEnded, 1);
        EXPECT_EQ(EngineGetPending(nullptr, nullptr), 0);
    }
    // The counting hooks are local to this test, so the earlier ones go back before it ends.
    AppIdleHooksInstall(previous);
    AppIdleReset();
}

}  // namespace

namespace {

TEST_F(PaletteBarModel, EveryShownToolHasAPicture) {
    // Tool 15 is missing from the list because it has no picture, as the last check confirms.
    for (int t : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17}) {
        const EmbeddedFile* f = PaletteToolPicture(t);
        ASSERT_NE(f, nullptr) << t;
        // A PNG signature is eight bytes long, so the file must hold more than that; its first
        // four bytes are compared below.
        EXPECT_GT(f->size, 8u);
        EXPECT_EQ(std::memcmp(f->data, "\x89PNG", 4), 0) << t;
    }
    // Tools 14 and 16 share one embedded file, so the pointers themselves are equal.
    EXPECT_EQ(PaletteToolPicture(16), PaletteToolPicture(14));
    EXPECT_EQ(PaletteToolPicture(15), nullptr);
}

}  // namespace
