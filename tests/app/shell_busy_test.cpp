// A long operation's progress dialog keeps the window alive, but the kernel's idle work (idle
// tasks, deferred calls, a pending exit) waits for the operation's end; and an exit command that
// opens a modal loop is not entered again from that loop.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/delaydlg.h"
#include "app/docview.h"
#include "app/idle.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "kernel/alert.h"
#include "kernel/deferred.h"
#include "kernel/doc.h"
#include "kernel/idletask.h"
#include "tests/support/shell_fixture.h"
#include "tools/command.h"

namespace {

int deferredRuns = 0;
int taskRuns = 0;
int countDeferred(void*, int flushed) {
    if (!flushed) ++deferredRuns;
    return 1;
}
int countTask(IdleTask*, int) {
    ++taskRuns;
    return 1;
}

class ShellBusyPumpUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
        Settle();
        deferredRuns = taskRuns = 0;
    }
    void TearDown() override {
        IdleTaskRemove(&task_);
        if (app_ && app_->MainFrame()) MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    // Steps the operation every 5 ms, as a long loop does, until done() or ms have passed; each
    // step pumps the waiting events once the progress dialog is up.
    void Steps(
        BusyRecord* busy, int ms, const std::function<bool()>& done = [] { return false; }) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0;
             !done() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms);
             ++i) {
            BusyStep(busy, i % 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    IdleTask task_{};
};

TEST_F(ShellBusyPumpUi, KernelWorkWaitsForTheOperationsEnd) {
    DeferredCallPost(countDeferred, nullptr);
    IdleTaskInstallTimed(&task_, countTask, 16, 16);
    BusyRecord* busy = nullptr;
    BusyBegin(1, 100, 1, &busy);
    ASSERT_NE(busy, nullptr);
    Steps(busy, 1500);
    ASSERT_NE(busy->dialog, nullptr);
    EXPECT_TRUE(busy->dialog->IsShown());
    EXPECT_EQ(AppIdleHeld(), 1);
    EXPECT_EQ(deferredRuns, 0);
    EXPECT_EQ(taskRuns, 0);
    BusyEnd(busy);
    EXPECT_EQ(AppIdleHeld(), 0);
    EXPECT_TRUE(ShellRunUntil([] { return deferredRuns == 1 && taskRuns > 0; }, 2000))
        << "deferred " << deferredRuns << " task " << taskRuns;
}

TEST_F(ShellBusyPumpUi, CancelOnTheDialogStillStopsTheOperation) {
    BusyRecord* busy = nullptr;
    BusyBegin(1, 100, 1, &busy);
    ASSERT_NE(busy, nullptr);
    Steps(busy, 3000, [&] { return busy->dialog != nullptr; });
    ASSERT_NE(busy->dialog, nullptr);
    Steps(busy, 300);  // the dialog is mapped and placed
    wxButton* cancel = busy->dialog->CancelButton();
    ASSERT_TRUE(cancel->IsShownOnScreen());
    wxUIActionSimulator sim;
    sim.MouseMove(
        cancel->ClientToScreen(wxPoint(cancel->GetSize().x / 2, cancel->GetSize().y / 2)));
    Steps(busy, 100);
    sim.MouseClick();
    Steps(busy, 3000, [] { return BusyKeepGoing == 0; });
    EXPECT_EQ(BusyKeepGoing, 0);
    BusyEnd(busy);
}

TEST_F(ShellBusyPumpUi, AnExitAskedForDuringTheOperationEndsTheProgramOnlyAfterIt) {
    MarkDocumentSaved();
    BusyRecord* busy = nullptr;
    BusyBegin(1, 100, 1, &busy);
    Steps(busy, 3000, [&] { return busy->dialog != nullptr; });
    ASSERT_NE(busy->dialog, nullptr);
    // The quit command, run by an event the progress pump dispatches.
    bool asked = false;
    wxTimer quit;
    quit.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        CmdExit(0);
        asked = true;
    });
    quit.StartOnce(50);
    Steps(busy, 2000, [&] { return asked; });
    ASSERT_TRUE(asked);
    Steps(busy, 500);
    EXPECT_NE(app_->MainFrame(), nullptr);
    EXPECT_NE(Doc(), nullptr);
    BusyEnd(busy);
    EXPECT_TRUE(ShellRunUntil([this] { return app_->MainFrame() == nullptr; }, 3000));
}

int exitEntries = 0;
const AppIdleHooks* shellHooks = nullptr;
AppIdleHooks countingHooks{};

TEST_F(ShellBusyPumpUi, AnExitCommandWithAModalLoopIsEnteredOnce) {
    DocSetModified(Doc()->core.kdoc, 1);
    shellHooks = AppIdleHooksInstall(nullptr);
    countingHooks = *shellHooks;
    countingHooks.exitCommand = [] {
        ++exitEntries;
        shellHooks->exitCommand();
    };
    AppIdleHooksInstall(&countingHooks);
    struct Restore {
        ~Restore() { AppIdleHooksInstall(shellHooks); }
    } restore;
    exitEntries = 0;
    // The save question's loop runs for a while before it is answered: its idle passes must not
    // take the exit again (each would open one more question inside this one).
    size_t boxesSeen = 0;
    int entriesWhileAsked = 0;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        boxesSeen = size_t(ShellMessageBoxCount());
        entriesWhileAsked = exitEntries;
        if (boxesSeen == 0) return;
        wxUIActionSimulator sim;
        sim.Char(WXK_ESCAPE);
    });
    answer.StartOnce(1200);
    CmdExit(0);
    app_->KickIdle();
    EXPECT_TRUE(ShellRunUntil([&] { return boxesSeen > 0 && ShellMessageBoxCount() == 0; }, 5000));
    Settle(300);
    EXPECT_EQ(boxesSeen, 1u);
    EXPECT_EQ(entriesWhileAsked, 1);
    EXPECT_EQ(exitEntries, 1);
    // Cancelled: the program and its document stay.
    EXPECT_NE(app_->MainFrame(), nullptr);
    ASSERT_NE(Doc(), nullptr);
    EXPECT_TRUE(Doc()->IsModified());
}

}  // namespace
