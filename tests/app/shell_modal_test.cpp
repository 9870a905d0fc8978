// The kernel's timed tasks keep running inside every modal loop the shell opens.
#include <gtest/gtest.h>
#include <wx/colordlg.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>

#include <chrono>
#include <functional>

#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "kernel/idletask.h"
#include "tests/support/shell_fixture.h"

namespace {

int ticks = 0;
int tick(IdleTask*, int) {
    ++ticks;
    return 1;
}

class ShellModalTick : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ticks = 0;
        IdleTaskInstallTimed(&task_, tick, 33, 33);
        app_->KickIdle();
    }
    void TearDown() override {
        IdleTaskRemove(&task_);
        ShellFixture::TearDown();
    }
    // Ticks counted while open() runs a modal loop that is cancelled after 600 ms.
    int ticksDuring(const std::function<void()>& open) {
        ShellCancelModalAfter(600);
        const int before = ticks;
        open();
        return ticks - before;
    }
    IdleTask task_{};
};

TEST_F(ShellModalTick, TheTickGoesOnInsideEachModalLoop) {
    const struct {
        const char* what;
        std::function<void()> open;
    } cases[] = {
        // Nested: the box leaves the kernel's modal flag alone, so kernel work may go on.
        {"message box",
         [] { UiMessageBox(kMsgBoxOk | kMsgBoxCancel, u"Poruka", nullptr, 1, nullptr); }},
        {"error dialog", [] { UiErrorDialog(1, u"Greška", u"Naslov", 0, 1); }},
        {"modal dialog",
         [this] {
             wxDialog dialog(app_->MainFrame(), wxID_ANY, "Dijalog");
             dialog.ShowModal();
         }},
        {"file chooser",
         [this] {
             wxFileDialog dialog(app_->MainFrame(), "Otvori");
             dialog.ShowModal();
         }},
        {"colour chooser",
         [this] {
             wxColourDialog dialog(app_->MainFrame());
             dialog.ShowModal();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const int n = ticksDuring(c.open);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_GE(ms, 500);
        // 33 ms apart: several ticks in every half second, even on a slow sanitized build.
        EXPECT_GE(n, int(ms / 33 / 3));
    }
}

// A box of the kernel's own (not nested) sets the kernel's modal flag: kernel work waits for it.
TEST_F(ShellModalTick, AKernelBoxHoldsKernelWorkUntilItCloses) {
    EXPECT_EQ(ticksDuring([] { UiMessageBox(kMsgBoxOk, u"Poruka", nullptr, 0, nullptr); }), 0);
    EXPECT_EQ(ticksDuring([] { UiErrorDialog(0, u"Greška", nullptr, 0, 0); }), 0);
    const int before = ticks;
    ShellRunUntil([before] { return ticks > before; }, 2000);
    EXPECT_GT(ticks, before);
}

TEST_F(ShellModalTick, OneTimedTaskDoesNotMakeTheDriverSpin) {
    const long timerBefore = app_->timerSteps, idleBefore = app_->idlePasses;
    const int ticksBefore = ticks;
    ShellRunUntil([] { return false; }, 1000);
    EXPECT_GE(ticks - ticksBefore, 10);
    // About one timer step per tick; idle passes follow events, not a spinning loop.
    EXPECT_LE(app_->timerSteps - timerBefore, 120);
    EXPECT_LE(app_->idlePasses - idleBefore, 400);
}

}  // namespace
