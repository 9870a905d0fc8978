// Busy feedback of long operations: silent for half a second, then the wait cursor and the title
// on the status line, from one second on the progress dialog; Cancel lowers the keep-going flag.
// Interrupt polls over queued input.
#include "app/busy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/interrupt.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tools/status.h"

namespace {

// Runs busy operations on a clock the tests move by hand and compares what reached the user, step
// by step. Cursor and dialog calls arrive as strings in this shared log, and status texts are read
// from the service log; taking either one empties it, so each check sees only what happened since
// the last. The later tests need no clock: they pass queues of made-up input records through the
// interrupt rules and look at which records were consumed and which releases are still awaited.
std::vector<std::string> uiLog;
bool dialogFails = false;
// Never dereferenced here; the hooks only compare it, to show that the dialog that was opened is
// the one pumped and closed.
DelayDialog* const kDialog = reinterpret_cast<DelayDialog*>(0x1000);

// Good for comparing only: every UTF-16 unit outside ASCII becomes one question mark, so a title
// ending in an ellipsis is expected as "Otvaranje?". Null gives an empty string.
std::string utf8(const char16_t* text) {
    std::string s;
    for (; text && *text; ++text) s += *text < 0x80 ? char(*text) : '?';
    return s;
}

const BusyUi kRecordingUi = {
    [](int wait) { uiLog.push_back("cursor " + std::to_string(wait)); },
    [](const char16_t* title, int range, int cancellable) -> DelayDialog* {
        uiLog.push_back("open " + utf8(title) + " " + std::to_string(range) + " " +
                        std::to_string(cancellable));
        // A null return stands for a dialog that could not be opened.
        return dialogFails ? nullptr : kDialog;
    },
    [](int position, DelayDialog* dialog) {
        // A trailing question mark in the log means that another dialog pointer came in, which
        // fails the string comparison.
        uiLog.push_back("pump " + std::to_string(position) + (dialog == kDialog ? "" : " ?"));
    },
    [](DelayDialog* dialog) { uiLog.push_back(dialog == kDialog ? "close" : "close ?"); },
};

class BusyFeedback : public ::testing::Test {
  protected:
    void SetUp() override {
        uiLog.clear();
        dialogFails = false;
        ServiceLog().Clear();
        // The status refresh is the engine's own; only the status line is recorded.
        const ShellServices* real = ShellServicesDefault();
        // The real functions are put into the recording table, so scheduling and busy steps do
        // their work while the final status call is only logged.
        shell_.record().UiStatusTextSchedule = real->UiStatusTextSchedule;
        shell_.record().UiStatusTextTask = real->UiStatusTextTask;
        shell_.record().BusyBegin = real->BusyBegin;
        shell_.record().BusyStep = real->BusyStep;
        shell_.record().BusyEnd = real->BusyEnd;
        previousUi_ = BusyUiInstall(&kRecordingUi);
        StatusTextReset();
    }
    void TearDown() override {
        // The earlier hooks return first, so nothing in the rest of the cleanup can write to the
        // test's log.
        BusyUiInstall(previousUi_);
        UiStatusTextSchedule(1);  // a refresh still linked is taken out
        StatusTextFree();
        StatusTextReset();
    }
    // The status texts shown since the last call.
    std::vector<std::string> takeStatus() {
        std::vector<std::string> out;
        for (const FakeCall& call : ServiceLog().Calls("UiSetStatusText")) {
            // The log holds a plain pointer, so the text is read here; a null pointer, the plain
            // status, is kept apart from an empty text.
            const auto* text = static_cast<const char16_t*>(std::get<const void*>(call.args[0]));
            out.push_back(text ? utf8(text) : "<none>");
        }
        // This drops the entries of every service, not only the status calls, so other calls must
        // be read before it.
        ServiceLog().Clear();
        return out;
    }
    std::vector<std::string> takeUi() {
        std::vector<std::string> out;
        out.swap(uiLog);
        return out;
    }
    FakeClock clock_;
    ShellServicesGuard shell_{RecordingShellServices()};
    const BusyUi* previousUi_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(BusyFeedback, TheTimelineShowsNothingThenCursorAndStatusThenTheDialog) {
    BusyRecord* busy = nullptr;
    // Item 1 with a range of 10, cancellable; the range and the flag come back in the expected
    // "open" line as "10 1".
    BusyBegin(1, 10, 1, &busy);  // "Otvaranje…"
    ASSERT_NE(busy, nullptr);
    // Times count from the start of the operation. At 600 ms the cursor and status appear; at 1100
    // ms the wait cursor is taken back before the dialog opens; from the next step on the dialog
    // is pumped with the position.
    const struct {
        int atMs, position;
        Strings ui, status;
        int cursorFlag;
    } steps[] = {
        {100, 1, {}, {}, 0},
        {600, 2, {"cursor 1"}, {"Otvaranje?"}, 1},
        {1100, 3, {"cursor 0", "open Otvaranje? 10 1"}, {}, 0},
        // The status is already the operation's: it is not shown again.
        {1200, 7, {"cursor 1", "pump 7"}, {}, 1},
    };
    int now = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.atMs);
        // The clock takes a difference: going from 100 to 600 advances it by 500.
        clock_.AdvanceMs(s.atMs - now);
        now = s.atMs;
        EXPECT_EQ(BusyStep(busy, s.position), 1);
        EXPECT_EQ(takeUi(), s.ui);
        EXPECT_EQ(takeStatus(), s.status);
        EXPECT_EQ(BusyCursorFlag, s.cursorFlag);
    }
    BusyEnd(busy);
    EXPECT_EQ(takeUi(), (Strings{"cursor 0", "close"}));
    EXPECT_EQ(BusyCursorFlag, 0);
    // The plain status comes back through the refresh task, 5 ms later.
    EXPECT_EQ(takeStatus(), Strings{});
    clock_.AdvanceMs(5);
    IdleTaskRunDue();
    EXPECT_EQ(takeStatus(), Strings{"<none>"});
}

TEST_F(BusyFeedback, AShortOperationShowsNothingAtAll) {
    BusyRecord* busy = nullptr;
    BusyBegin(2, 0, 0, &busy);
    for (int i = 0; i < 4; ++i) {
        // Four steps of 120 ms reach 480 ms, just short of the half second.
        clock_.AdvanceMs(120);
        EXPECT_EQ(BusyStep(busy, i), 1);
    }
    BusyEnd(busy);
    // Longer than the 5 ms refresh delay, so a status change wrongly scheduled by the end would
    // show up here.
    clock_.AdvanceMs(10);
    IdleTaskRunDue();
    EXPECT_EQ(takeUi(), Strings{});
    EXPECT_EQ(takeStatus(), Strings{});
}

TEST_F(BusyFeedback, WithoutADialogTheCursorAndStatusStay) {
    dialogFails = true;
    BusyRecord* busy = nullptr;
    BusyBegin(2, 5, 1, &busy);  // "Spremanje…"
    // Jumps past both thresholds at once, so the first step already tries the dialog.
    clock_.AdvanceMs(1100);
    BusyStep(busy, 0);
    EXPECT_EQ(takeUi(), (Strings{"cursor 0", "open Spremanje? 5 1"}));
    // The dialog is not tried again; every later step keeps the wait cursor and the status.
    for (int i = 1; i <= 3; ++i) {
        clock_.AdvanceMs(100);
        EXPECT_EQ(BusyStep(busy, i), 1);
        // Just the cursor line: a second "open" would mean that the failed dialog was tried again
        // on each step.
        EXPECT_EQ(takeUi(), Strings{"cursor 1"});
        EXPECT_EQ(BusyCursorFlag, 1);
    }
    // One text for all four steps: the status is set once and not repeated.
    EXPECT_EQ(takeStatus(), Strings{"Spremanje?"});
    BusyEnd(busy);
    // No "close" here, since there is no dialog to close.
    EXPECT_EQ(takeUi(), Strings{"cursor 0"});
}

TEST_F(BusyFeedback, CancelLowersKeepGoingOnlyWhenCancellable) {
    // With cancelling allowed the next step returns 0; without it the press is ignored and the
    // step still returns 1.
    const struct { int cancellable, keepGoing; } cases[] = {{1, 0}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancellable);
        BusyRecord* busy = nullptr;
        BusyBegin(0, 0, c.cancellable, &busy);
        // Far enough for the dialog to be open, the state in which a user could press Cancel.
        clock_.AdvanceMs(1500);
        BusyStep(busy, 0);
        BusyCancelPressed(c.cancellable);
        EXPECT_EQ(BusyStep(busy, 1), c.keepGoing);
        BusyEnd(busy);
        // The next operation starts with keep-going raised again.
        BusyBegin(0, 0, c.cancellable, &busy);
        // If the lowered flag survived the end of an operation, this one would stop at its first
        // step.
        EXPECT_EQ(BusyStep(busy, 0), 1);
        BusyEnd(busy);
        // The log is emptied and not compared, as this test is about the return values.
        takeUi();
    }
}

TEST_F(BusyFeedback, TheTimelineHoldsAcrossTheTickCountWrap) {
    clock_.ticks = 0xffffff00u;  // 256 ms before the 32-bit tick count wraps
    BusyRecord* busy = nullptr;
    BusyBegin(3, 0, 0, &busy);
    // The count passes zero and stands at 44, but the time elapsed is 300 ms. Comparing raw tick
    // values would get the thresholds wrong here.
    clock_.AdvanceMs(300);
    BusyStep(busy, 0);
    EXPECT_EQ(takeUi(), Strings{});
    // 600 ms in total, past the half second, so the cursor is now due.
    clock_.AdvanceMs(300);
    BusyStep(busy, 0);
    EXPECT_EQ(takeUi(), Strings{"cursor 1"});
    BusyEnd(busy);
}

TEST_F(BusyFeedback, TheStatusProviderGivesTheTitleOfItsItem) {
    const struct {
        uint32_t item;
        const char* text;
    } cases[] = {{0, "Diferenciranje?"},
                 {6, "Spajanje na server?"},
                 {0x10004, "Pripremanje korisni?kih alata..."},
                 {99, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        StatusProvider provider = {BusyStatusText, c.item};
        // Starts as null so that the check below proves the provider set it; even the unknown item
        // 99 gives an allocated empty string, not null.
        char16_t* text = nullptr;
        BusyStatusText(&text, &provider);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(utf8(text), c.text);
        // The text belongs to the caller and comes from the kernel heap, so it has to be released
        // there.
        KernelFree(text);
    }
}

// The interrupt rules over queued input.

constexpr uint32_t kA = 'a', kEsc = kInterruptEscapeKey;

// The last field is the consumed mark, which starts at 0 in all these helpers; a non-zero repeat
// marks an auto-repeated key-down.
InputRecord down(uint32_t key, int repeat = 0) {
    return {InputKind::KeyDown, key, repeat, 0};
}
InputRecord up(uint32_t key) {
    return {InputKind::KeyUp, key, 0, 0};
}
InputRecord press(uint32_t button = 1) {
    return {InputKind::ButtonDown, button, 0, 0};
}
InputRecord release(uint32_t button = 1) {
    return {InputKind::ButtonUp, button, 0, 0};
}
InputRecord other() {
    return {InputKind::Other, 0, 0, 0};
}

// The consumed marks as a string: 'x' consumed, '.' left.
std::string marks(const std::vector<InputRecord>& q) {
    // One character per record in queue order, so ".x.x" says that the second and fourth were
    // taken.
    std::string s;
    for (const InputRecord& r : q) s += r.consumed ? 'x' : '.';
    return s;
}

TEST_F(BusyFeedback, InterruptRulesTable) {
    // Each row gives the mask, the queue, the expected result and marks, and how many releases are
    // still awaited. A press taken without its release leaves one pending, and a release queued
    // before its press does not count as the match.
    const struct {
        const char* what;
        int mask;
        std::vector<InputRecord> queue;
        int result;
        const char* marks;
        size_t swallowed;
    } cases[] = {
        {"a click takes its press and queued release",
         kInterruptClick,
         {other(), press(), other(), release()},
         1,
         ".x.x",
         0},
        {"a click without its release yet", kInterruptClick, {press()}, 1, "x", 1},
        {"other buttons are no click", kInterruptClick, {press(3), release(3)}, 0, "..", 0},
        {"a key takes its down and up", kInterruptKey, {down(kA), up(kA)}, 1, "xx", 0},
        {"a key's release of another key stays", kInterruptKey, {down(kA), up('b')}, 1, "x.", 1},
        {"a repeat key-down is dropped and is no key interrupt",
         kInterruptKey,
         {down(kA, 1), up(kA)},
         0,
         "x.",
         0},
        {"a repeat Escape still counts as Escape when asked",
         kInterruptKey | kInterruptEscape,
         {down(kA, 1), down(kEsc), up(kEsc)},
         1,
         "xxx",
         0},
        {"Escape mask leaves other keys queued",
         kInterruptEscape,
         {down(kA), down(kEsc)},
         0,
         "..",
         0},
        {"Escape takes its down and up", kInterruptEscape, {down(kEsc), up(kEsc)}, 1, "xx", 0},
        {"no match removes nothing",
         kInterruptClick | kInterruptKey | kInterruptEscape,
         {other(), up(kA), release()},
         0,
         "...",
         0},
        {"the click rule comes first",
         kInterruptClick | kInterruptKey,
         {down(kA), press(), release()},
         1,
         ".xx",
         0},
        {"a release before the press is not its release",
         kInterruptKey,
         {up(kA), down(kA)},
         1,
         ".x",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the rules write their consumed marks into the queue and the table is
        // const.
        std::vector<InputRecord> q = c.queue;
        InterruptSwallow swallow;
        EXPECT_EQ(InterruptApply(c.mask, &q, &swallow), c.result);
        EXPECT_EQ(marks(q), c.marks);
        EXPECT_EQ(swallow.pending.size(), c.swallowed);
    }
}

TEST_F(BusyFeedback, ALateReleaseIsSwallowedOnce) {
    std::vector<InputRecord> q = {down(kA)};
    InterruptSwallow swallow;
    ASSERT_EQ(InterruptApply(kInterruptKey, &q, &swallow), 1);
    // Another key's release passes through and leaves the awaited one pending.
    EXPECT_EQ(InterruptSwallowTake(&swallow, up('b')), 0);
    EXPECT_EQ(InterruptSwallowTake(&swallow, up(kA)), 1);
    // The first match used up the pending entry, so a second release of the same key is delivered
    // normally.
    EXPECT_EQ(InterruptSwallowTake(&swallow, up(kA)), 0);
}

}  // namespace
