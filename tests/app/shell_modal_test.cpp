// The kernel's timed tasks keep running inside every modal loop the shell opens.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/kerneldlg.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/shell_fixture.h"

namespace {

wxDialog* plainDialog(wxWindow* parent, const KernelDialogRequest&) {
    return new wxDialog(parent, wxID_ANY, "Dijalog");
}

// Closes every shown pop-up menu after delayMs.
void closeMenusAfter(int delayMs) {
    g_timeout_add(
        guint(delayMs),
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) {
                GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
                if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child))
                    gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
            }
            g_list_free(windows);
            return FALSE;
        },
        nullptr);
}

class ShellModalTick : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ticker_ = std::make_unique<KernelTicker>();
    }
    void TearDown() override {
        ticker_.reset();
        ShellFixture::TearDown();
    }
    // Ticks counted while open() runs a modal loop that is cancelled after 600 ms.
    int ticksDuring(const std::function<void()>& open) {
        ShellCancelModalAfter(600);
        const int before = ticker_->Ticks();
        open();
        return ticker_->Ticks() - before;
    }
    std::unique_ptr<KernelTicker> ticker_;
};

TEST_F(ShellModalTick, TheTickGoesOnInsideEachModalLoop) {
    const struct {
        const char* what;
        std::function<void()> open;
        bool kernelTicks = true;  // the kernel's idle work goes on inside the loop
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
         [] {
             uint32_t colour = 0x00336699;
             EXPECT_EQ(FrameChooseColor(&colour, nullptr), 0);
             EXPECT_EQ(colour, 0x00336699u);  // cancelled: unchanged
         }},
        {"pop-up menu",
         [this] {
             wxMenu menu;
             menu.Append(1, "Jedan");
             menu.Append(2, "Dva");
             closeMenusAfter(600);
             app_->MainFrame()->PopupMenu(&menu, 10, 10);
         }},
        {"kernel dialog",
         [] {
             const KernelDialogMaker previous = KernelDialogReplace(7, plainDialog);
             EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), 7, nullptr, 0), 0);  // cancelled
             KernelDialogReplace(7, previous);
         }},
        // A long operation's progress dialog: its steps pump the waiting events, but the kernel's
        // idle work waits for the operation's end.
        {"progress dialog",
         [] {
             BusyRecord* busy = nullptr;
             BusyBegin(1, 100, 1, &busy);
             const auto start = std::chrono::steady_clock::now();
             for (int i = 0;
                  std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1700); ++i) {
                 BusyStep(busy, i % 100);
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             }
             EXPECT_NE(busy->dialog, nullptr);
             BusyEnd(busy);
         },
         false},
    };
    // A bare main-loop timer shows how much the loop itself ran: the native file chooser keeps the
    // loop busy with its own work for much of its first second, and every timer is held back alike
    // then. The kernel tick is checked against that pace, not the clock. A bare source (not a
    // toolkit timer) wakes no idle processing, so it cannot drive the kernel's tick itself.
    int loopTicks = 0;
    LoopSteps loopTimer(10, [&] { return ++loopTicks, true; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loopTicks = 0;
        const auto start = std::chrono::steady_clock::now();
        const int n = ticksDuring(c.open);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_GE(ms, 500);
        if (!c.kernelTicks) {
            EXPECT_EQ(n, 0);
            EXPECT_GT(loopTicks, 0);  // the loop itself ran
            continue;
        }
        // The loop ran about loopTicks * 10 ms; a tick every 33 ms is about a third of loopTicks.
        // Falling behind that by more than half (or stopping) is the driver's fault.
        EXPECT_GE(n, loopTicks / 7) << "loop timer ticks: " << loopTicks;
        EXPECT_GE(n, 1);
    }
}

// A box of the kernel's own (not nested) sets the kernel's modal flag: kernel work waits for it.
TEST_F(ShellModalTick, AKernelBoxHoldsKernelWorkUntilItCloses) {
    EXPECT_EQ(ticksDuring([] { UiMessageBox(kMsgBoxOk, u"Poruka", nullptr, 0, nullptr); }), 0);
    EXPECT_EQ(ticksDuring([] { UiErrorDialog(0, u"Greška", nullptr, 0, 0); }), 0);
    const int before = ticker_->Ticks();
    ShellRunUntil([&] { return ticker_->Ticks() > before; }, 2000);
    EXPECT_GT(ticker_->Ticks(), before);
}

TEST_F(ShellModalTick, OneTimedTaskDoesNotMakeTheDriverSpin) {
    const long timerBefore = app_->timerSteps, idleBefore = app_->idlePasses;
    const int ticksBefore = ticker_->Ticks();
    ShellRunUntil([] { return false; }, 1000);
    EXPECT_GE(ticker_->Ticks() - ticksBefore, 2);
    // About one timer step per tick; idle passes follow events, not a spinning loop.
    EXPECT_LE(app_->timerSteps - timerBefore, 120);
    EXPECT_LE(app_->idlePasses - idleBefore, 400);
}

}  // namespace

namespace {

class ShellErrorDialog : public ShellFixture {};

// Answers the open message dialog with the button of id after checking what it shows.
void answerErrorDialogAfter(int delayMs, int buttonId, wxString* caption, wxString* text,
                            bool* cancelShown, bool* okShown) {
    auto* timer = new wxTimer;
    timer->Bind(wxEVT_TIMER, [=](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            if (!dialog || !dialog->IsModal()) continue;
            *caption = dialog->GetTitle();
            if (wxWindow* area = dialog->FindWindow(1077)) *text = area->GetLabel();
            *cancelShown = dialog->FindWindow(wxID_CANCEL)->IsShown();
            *okShown = dialog->FindWindow(wxID_OK)->IsShown();
            wxCommandEvent click(wxEVT_BUTTON, buttonId);
            click.SetEventObject(dialog->FindWindow(buttonId));
            dialog->FindWindow(buttonId)->GetEventHandler()->ProcessEvent(click);
            timer->Stop();
            wxTheApp->CallAfter([timer] { delete timer; });
            return;
        }
    });
    timer->Start(delayMs);
}

TEST_F(ShellErrorDialog, ShowsTextAndCaptionAndAnswersWithItsButton) {
    const struct {
        int okFlag;
        int button;
        int answer;
        bool okShown, cancelShown;
    } cases[] = {
        {1, wxID_OK, 1, true, false},
        {0, wxID_CANCEL, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.okFlag);
        wxString caption, text;
        bool cancelShown = false, okShown = false;
        answerErrorDialogAfter(200, c.button, &caption, &text, &cancelShown, &okShown);
        EXPECT_EQ(UiErrorDialog(c.okFlag, u"Točka nije definirana.", u"Greška", 0, 0), c.answer);
        EXPECT_EQ(caption, wxString::FromUTF8("Greška"));
        EXPECT_EQ(text, wxString::FromUTF8("Točka nije definirana."));
        EXPECT_EQ(okShown, c.okShown);
        EXPECT_EQ(cancelShown, c.cancelShown);
    }
    // Closed from outside (as by Escape): Cancel.
    ShellCancelModalAfter(200);
    EXPECT_EQ(UiErrorDialog(1, u"Poruka", nullptr, 0, 0), 2);
}

// A kernel dialog holding one edit.
wxDialog* dialogWithEdit(wxWindow* parent, const KernelDialogRequest&) {
    auto* dialog = new wxDialog(parent, wxID_ANY, "Dijalog");
    new wxTextCtrl(dialog, wxID_ANY, "", wxPoint(10, 10), wxSize(120, -1));
    return dialog;
}

// A message shown while a kernel dialog runs its modal loop: when it is answered the dialog still
// runs with the focus back in it, and the main window is as the dialog's loop had it.
TEST_F(ShellErrorDialog, AMessageDuringAModalDialogGivesTheFocusBackToIt) {
    const struct {
        const char* what;
        std::function<void()> show;
    } cases[] = {
        {"error dialog", [] { UiErrorDialog(1, u"Greška", nullptr, 0, 0); }},
        {"nested error dialog", [] { UiErrorDialog(0, u"Greška", nullptr, 0, 1); }},
        {"message box", [] { UiMessageBox(kMsgBoxOk, u"Poruka", nullptr, 0, nullptr); }},
    };
    const KernelDialogMaker previous = KernelDialogReplace(7, dialogWithEdit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool mainBefore = false, mainAfter = true, runs = false, focusedAfter = false;
        size_t answered = 0;
        WhileDialogOpen([&] {
            wxDialog* dialog = UiModalDialogRunning();
            ASSERT_NE(dialog, nullptr);
            wxWindow* edit = dialog->GetChildren().GetFirst()->GetData();
            edit->SetFocus();
            DialogPump(100);
            mainBefore = app_->MainFrame()->IsEnabled();
            {
                BoxAnswerer boxes;
                c.show();
                answered = boxes.texts.size();
            }
            DialogPump(200);
            mainAfter = app_->MainFrame()->IsEnabled();
            runs = dialog->IsShown() && dialog->IsModal();
            focusedAfter = wxWindow::FindFocus() == edit;
            dialog->EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), 7, nullptr, 0), 0);
        EXPECT_EQ(answered, 1u);
        EXPECT_EQ(mainAfter, mainBefore);
        EXPECT_TRUE(runs);
        EXPECT_TRUE(focusedAfter) << "the focus goes back to the dialog's edit";
    }
    KernelDialogReplace(7, previous);
}

// A message during a long operation, whose progress dialog holds the main window disabled, leaves
// it disabled until the operation ends.
TEST_F(ShellErrorDialog, AMessageDuringALongOperationLeavesTheMainWindowDisabled) {
    const struct {
        const char* what;
        std::function<void()> show;
    } cases[] = {
        {"error dialog", [] { UiErrorDialog(1, u"Greška", nullptr, 0, 0); }},
        {"message box", [] { UiMessageBox(kMsgBoxOk, u"Poruka", nullptr, 1, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BusyRecord* busy = nullptr;
        BusyBegin(1, 100, 1, &busy);
        ASSERT_NE(busy, nullptr);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; !busy->dialog &&
                        std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4000);
             ++i) {
            BusyStep(busy, i % 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(busy->dialog, nullptr);
        EXPECT_FALSE(app_->MainFrame()->IsEnabled());
        size_t answered = 0;
        {
            BoxAnswerer boxes;
            c.show();
            answered = boxes.texts.size();
        }
        EXPECT_EQ(answered, 1u);
        EXPECT_FALSE(app_->MainFrame()->IsEnabled()) << "the operation still runs";
        BusyEnd(busy);
        EXPECT_TRUE(app_->MainFrame()->IsEnabled());
    }
}

}  // namespace
