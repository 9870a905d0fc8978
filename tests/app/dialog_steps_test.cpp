// The window tests' own steps: they act in a modal window once it shows, however long the command
// was busy before it; a window that never shows fails the test at the deadline, by the place that
// armed the steps, and ends the wait; a capture waits for the paint that follows a change.
#include "tests/app/dialog_steps.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/shellsvc.h"
#include "plat/gdi.h"
#include "tests/support/shell_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Work on the loop's own thread: nothing of the loop runs meanwhile, as in a slow command.
void busyFor(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
    }
}

class DialogStepsUi : public ShellSketchFixture {};

// The toolkit's message box and the program's own message dialog, each shown after 0, 300 and
// 2,000 ms of busy work: the steps run while it shows and answer it, and the command gets the
// answer.
TEST_F(DialogStepsUi, StepsActInAWindowThatShowsAfterBusyWork) {
    struct Kind {
        const char* what;
        bool program;  // the program's dialog (template 171), else the toolkit's message box
    } kinds[] = {{"message box", false}, {"program dialog", true}};
    for (const Kind& kind : kinds) {
        for (const int busyMs : {0, 300, 2000}) {
            SCOPED_TRACE(testing::Message() << kind.what << " after " << busyMs << " ms");
            bool shownWhenRun = false;
            WhileDialogOpen([&] {
                if (kind.program) {
                    CDVNDialog* d = OpenFrameworkDialog();
                    shownWhenRun = d && d->IsShownOnScreen();
                    wxWindow* ok = d ? DlgControl(d, 1) : nullptr;
                    if (ok) {
                        wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
                        click.SetEventObject(ok);
                        ok->GetEventHandler()->ProcessEvent(click);
                    }
                } else {
                    GtkWidget* box = ShownMessageBox();
                    shownWhenRun = box && gtk_widget_get_mapped(box);
                    if (box) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
                }
            });
            int answer = -1;
            InFront([&] {
                busyFor(busyMs);
                answer = kind.program ? UiErrorDialog(1, u"Poruka", u"Naslov", 0, 0)
                                      : UiMessageBox(kMsgBoxOk, u"Poruka", nullptr, 0, u"Naslov");
            });
            EXPECT_TRUE(shownWhenRun);
            EXPECT_EQ(answer, kind.program ? kMsgBoxOk : 1);
            EXPECT_TRUE(ShellArmedSteps().empty());
        }
    }
}

// Steps whose window never shows fail the test once their deadline passes, at the line that armed
// them, and the loop the test waits in ends then instead of running its whole time.
TEST_F(DialogStepsUi, AWindowThatNeverShowsFailsAtTheDeadlineNamingTheStep) {
    testing::TestPartResultArray failures;
    bool ran = false;
    int armedAt = 0;
    Clock::duration waited{};
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        armedAt = __LINE__ + 1;
        WhileDialogOpen([&] { ran = true; }, StepsDeadline(500));
        const auto start = Clock::now();
        ShellRunUntil([] { return false; }, 20000);
        waited = Clock::now() - start;
    }
    EXPECT_FALSE(ran);
    ASSERT_EQ(failures.size(), 1);
    const testing::TestPartResult& failure = failures.GetTestPartResult(0);
    EXPECT_EQ(failure.line_number(), armedAt);
    EXPECT_NE(std::string(failure.file_name()).find("dialog_steps_test.cpp"), std::string::npos);
    EXPECT_NE(std::string(failure.message()).find("never ran"), std::string::npos);
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait ends at the deadline";
    EXPECT_TRUE(ShellArmedSteps().empty());
}

// A mark drawn into the back buffer reaches the screen only with the paint asked for a second
// later: the capture waits for that paint and shows the mark.
TEST_F(DialogStepsUi, ACaptureWaitsForAPaintHeldBackByOneSecond) {
    CDVNView* view = View();
    Settle(300);
    const int paints = view->canvas->PaintCount();
    const RECT mark{200, 200, 220, 220};
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(view->core.port.backDC, &mark, brush);
    DeleteObject(brush);
    wxTimer later;
    later.Bind(wxEVT_TIMER, [view](wxTimerEvent&) { view->canvas->Refresh(); });
    later.StartOnce(1000);
    const auto start = Clock::now();
    ASSERT_TRUE(WaitForPaint(view, paints));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    const wxImage screen = ScreenCapture(view->canvas);
    EXPECT_EQ(screen.GetRed(210, 210), 255);
    EXPECT_EQ(screen.GetGreen(210, 210), 0);
    EXPECT_EQ(screen.GetBlue(210, 210), 255);
}

}  // namespace
