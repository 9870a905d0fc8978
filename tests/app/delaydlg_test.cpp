// The progress dialog of a long operation over the real main window: its layout by range and
// Cancel, Cancel lowering the keep-going flag, the main window disabled while it is up.
#include "app/delaydlg.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>

#include <chrono>
#include <thread>

#include "app/shellapp.h"
#include "tests/support/shell_fixture.h"

namespace {

class BusyFeedbackUi : public ShellFixture {};

DelayDialog* openDelayDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* d = dynamic_cast<DelayDialog*>(w)) return d;
    }
    return nullptr;
}

// Steps an operation until its dialog is up (just over a second), then hands it to check.
template <typename Check>
void runOperation(int range, int cancellable, Check check) {
    BusyRecord* busy = nullptr;
    BusyBegin(1, range, cancellable, &busy);
    ASSERT_NE(busy, nullptr);
    const auto start = std::chrono::steady_clock::now();
    int position = 0;
    while (!busy->dialog && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        BusyStep(busy, position++);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(busy->dialog, nullptr);
    BusyStep(busy, position);
    check(busy);
    BusyEnd(busy);
}

TEST_F(BusyFeedbackUi, TheDialogsLayoutFollowsRangeAndCancel) {
    const struct {
        int range, cancellable;
        bool gaugeShown, cancelShown, centred, closeBox;
        int height;
    } cases[] = {
        {10, 1, true, true, false, true, DelayDialog::kClientHeight},
        {0, 1, false, true, true, true, DelayDialog::kClientHeight},
        {0, 0, false, false, false, false,
         DelayDialog::kClientHeight - DelayDialog::kShorterWithoutCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " " << c.cancellable);
        runOperation(c.range, c.cancellable, [&](BusyRecord*) {
            DelayDialog* d = openDelayDialog();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetTitle(), wxString::FromUTF8("Otvaranje…"));
            EXPECT_EQ(d->Gauge()->IsShown(), c.gaugeShown);
            EXPECT_EQ(d->CancelButton()->IsShown(), c.cancelShown);
            EXPECT_EQ(d->GetClientSize().y, c.height);
            EXPECT_EQ((d->GetWindowStyle() & wxCLOSE_BOX) != 0, c.closeBox);
            const wxRect button = d->CancelButton()->GetRect();
            const int dx = (d->GetClientSize().x - button.width) / 2 - button.x;
            const int dy = (d->GetClientSize().y - button.height) / 2 - button.y;
            if (c.centred) {
                EXPECT_LE(std::abs(dx), 1);
                EXPECT_LE(std::abs(dy), 1);
            } else if (c.cancelShown) {
                EXPECT_GT(button.x, d->GetClientSize().x / 2);  // at the right
                EXPECT_GE(button.y, d->Gauge()->GetRect().GetBottom());
            }
            if (c.gaugeShown) {
                EXPECT_EQ(d->Gauge()->GetRange(), c.range);
            }
            // The main window is disabled while the dialog is up.
            EXPECT_FALSE(app_->MainFrame()->IsEnabled());
        });
        EXPECT_TRUE(app_->MainFrame()->IsEnabled());
        ShellRunUntil([] { return openDelayDialog() == nullptr; }, 1000);
        EXPECT_EQ(openDelayDialog(), nullptr);
    }
}

TEST_F(BusyFeedbackUi, CancelLowersKeepGoingAndTheOperationEndsIt) {
    const struct { int cancellable, keepGoing; } cases[] = {{1, 0}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancellable);
        runOperation(5, c.cancellable, [&](BusyRecord* busy) {
            DelayDialog* d = openDelayDialog();
            ASSERT_NE(d, nullptr);
            // The close box and Cancel both answer; the dialog stays until the operation ends.
            d->Close();
            wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
            click.SetEventObject(d->CancelButton());
            d->CancelButton()->GetEventHandler()->ProcessEvent(click);
            EXPECT_EQ(BusyStep(busy, 3), c.keepGoing);
            EXPECT_EQ(openDelayDialog(), d);
            EXPECT_FALSE(d->IsBeingDeleted());
        });
        ShellRunUntil([] { return openDelayDialog() == nullptr; }, 1000);
        EXPECT_EQ(openDelayDialog(), nullptr);
    }
}

}  // namespace
