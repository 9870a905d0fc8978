// The application object's start and its quit road.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/statusbr.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/cmdline.h"
#include "app/docview.h"
#include "app/services.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "geometry/geom.h"
#include "kernel/engine.h"
#include "tests/support/fake_clock.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"

namespace {

class ShellAppUi : public ShellFixture {
  protected:
    // The quit test relies on these arguments: it expects both MaximizeApplication=1 and
    // MaximizeDocuments=1 in the settings written at the end.
    std::vector<std::string> Arguments() override { return {"-ma", "-t", "/opt/tools"}; }
    // The documents open, in the document manager's order.
    std::vector<std::string> OpenPaths() const {
        std::vector<std::string> out;
        for (wxList::compatibility_iterator node = app_->DocManager()->GetDocuments().GetFirst();
             node; node = node->GetNext()) {
            // wxList hands out plain wxObject pointers, so the cast relies on the manager's list
            // holding only documents. The name is turned into UTF-8 to compare equal with the
            // tests' std::string paths.
            out.push_back(static_cast<wxDocument*>(node->GetData())->GetFilename().utf8_string());
        }
        return out;
    }
    // Saves the first document to path and leaves it saved.
    void SaveFirstTo(const std::string& path) {
        // A file left by an earlier run must not pass for the one saved here.
        std::remove(path.c_str());
        DocSetModified(Doc()->core.kdoc, 1);
        ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(path)));
        MarkDocumentSaved();
    }
};

TEST_F(ShellAppUi, StartsTheServicesAndTheMainWindowWithItsDocument) {
    const std::string path = plattest::TestOutputDir() + "/start.dvn";
    // A failed ASSERT inside SaveFirstTo returns only from that helper; this wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo(path));
    Restart({"-ma", "-t", "/opt/tools", path});
    EXPECT_EQ(AppServicesLevel(), 4);
    ASSERT_NE(app_->MainFrame(), nullptr);
    EXPECT_TRUE(app_->MainFrame()->IsShown());
    EXPECT_TRUE(app_->MainFrame()->GetTitle().StartsWith("Dorvane"));
    EXPECT_EQ(app_->StartValues().maximizeApplication, 1);
    EXPECT_EQ(app_->CommandLine().documents, std::vector<std::string>{path});
    // The named document is open in a window of its own, and no empty one beside it.
    EXPECT_EQ(OpenPaths(), std::vector<std::string>{path});
    ASSERT_NE(View(), nullptr);
    EXPECT_TRUE(WaitForView());
    // Installing a table returns the one it replaces, so passing null reads which services were in
    // force. The next line puts the application's table back for the rest of the run.
    EXPECT_EQ(ShellServicesInstall(nullptr), ShellServicesOfApp());
    ShellServicesInstall(ShellServicesOfApp());
}

TEST_F(ShellAppUi, StatusTextGoesToTheFirstPane) {
    // The text goes in as UTF-16 and is compared with its UTF-8 form, so the č also checks the
    // conversion. Null further down empties the pane.
    UiSetStatusText(u"Odaberite točku");
    EXPECT_EQ(app_->MainFrame()->GetStatusBar()->GetStatusText(0),
              wxString::FromUTF8("Odaberite točku"));
    UiSetStatusText(nullptr);
    EXPECT_EQ(app_->MainFrame()->GetStatusBar()->GetStatusText(0), "");
}

TEST_F(ShellAppUi, TheQuitRoadWritesTheSettingsAndStopsTheServices) {
    const std::string path = CDVNApp::SettingsPath();
    ASSERT_FALSE(path.empty());
    // With the old file gone, the lines found below must have been written by this quit.
    std::remove(path.c_str());
    const ShellServices* headless = ShellServicesDefault();
    ShellQuit();
    EXPECT_EQ(AppServicesLevel(), 0);
    // After the quit the default table is in force again, in place of the application's own.
    EXPECT_EQ(ShellServicesInstall(nullptr), headless);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("MaximizeApplication=1"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("MaximizeDocuments=1"), std::string::npos) << text.str();
}

TEST_F(ShellAppUi, ASecondStartHandsItsDocumentsToTheFirstAndExitsZero) {
    const std::string a = plattest::TestOutputDir() + "/hand a.dvn";
    const std::string b = plattest::TestOutputDir() + "/hand b.dvn";
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo(a));
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo(b));
    const std::vector<std::string> before = OpenPaths();
    // Starts at -1 so that a command that never finished cannot be taken for exit status 0.
    std::atomic<int> status{-1};
    std::atomic<bool> finished{false};
    // The file names contain a space, so the single quotes keep each path one argument for the
    // shell.
    const std::string command = std::string(DV_DORVANE_PATH) + " -md '" + a + "' '" + b + "'";
    // std::system blocks until the second process ends, while this thread has to keep handling
    // events to receive the documents. Run on one thread, the two would wait for each other.
    std::thread second([&] {
        status = std::system(command.c_str());
        finished = true;
    });
    // Waits for both conditions: the documents may arrive before the second process has exited,
    // and its status is needed too.
    ShellRunUntil([&] { return OpenPaths().size() >= before.size() + 2 && finished; }, 30000);
    second.join();
    EXPECT_EQ(status, 0);
    // The two documents must follow those already open, in command-line order: first a, then b.
    std::vector<std::string> expected = before;
    expected.push_back(a);
    expected.push_back(b);
    EXPECT_EQ(OpenPaths(), expected);
}

}  // namespace

namespace {

// Queues a synthetic key event for the main window, as the X server's input would arrive.
void queueKey(GdkWindow* window, GdkEventType type, guint keyval) {
    GdkEvent* e = gdk_event_new(type);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    // gdk_display_put_event queues a copy, which is why the event can be freed right after it.
    e->key.window = GDK_WINDOW(g_object_ref(window));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
    gdk_display_put_event(gdk_window_get_display(window), e);
    gdk_event_free(e);
}

// Built like the key event, but with the seat's pointer as its device and button 1 pressed or
// released.
void queueButton(GdkWindow* window, GdkEventType type) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(window));
    e->button.send_event = TRUE;
    e->button.button = 1;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    gdk_event_set_device(e, gdk_seat_get_pointer(seat));
    gdk_display_put_event(gdk_window_get_display(window), e);
    gdk_event_free(e);
}

TEST_F(ShellAppUi, PollInterruptTakesQueuedInputByTheRules) {
    GdkWindow* window = gtk_widget_get_window(app_->MainFrame()->GetHandle());
    ASSERT_NE(window, nullptr);
    // Escape alone does not take another key; the key stays queued for the key rule.
    queueKey(window, GDK_KEY_PRESS, GDK_KEY_a);
    queueKey(window, GDK_KEY_RELEASE, GDK_KEY_a);
    EXPECT_EQ(UiPollInterrupt(kInterruptEscape), 0);
    EXPECT_EQ(UiPollInterrupt(kInterruptKey), 1);
    EXPECT_EQ(UiPollInterrupt(kInterruptKey), 0);  // its release went with it
    // A click takes its press and its release.
    queueButton(window, GDK_BUTTON_PRESS);
    queueButton(window, GDK_BUTTON_RELEASE);
    EXPECT_EQ(UiPollInterrupt(kInterruptKey), 0);
    EXPECT_EQ(UiPollInterrupt(kInterruptClick), 1);
    // With the three rules asked together nothing is left, so the click's release was taken along
    // with its press.
    EXPECT_EQ(UiPollInterrupt(kInterruptClick | kInterruptKey | kInterruptEscape), 0);
    // Escape with its release.
    queueKey(window, GDK_KEY_PRESS, GDK_KEY_Escape);
    queueKey(window, GDK_KEY_RELEASE, GDK_KEY_Escape);
    EXPECT_EQ(UiPollInterrupt(kInterruptEscape), 1);
    // A release of Escape left in the queue must not count as a key afterwards.
    EXPECT_EQ(UiPollInterrupt(kInterruptKey), 0);
}

}  // namespace

namespace {

class ShellFrameState : public ShellFixture {};

// The result is the maximized flag only when a document is open and the frame is not iconized;
// otherwise the earlier value stays. So {false, false, true} turns 1 into 0, while {true, true,
// true} and {true, false, false} both keep 0.
TEST_F(ShellFrameState, TheMaximizeRuleFollowsTheFrameOnlyWhileADocumentIsOpen) {
    const struct {
        bool maximized, iconized, document;
        int from, expect;
    } cases[] = {
        {true, false, true, 0, 1},   {false, false, true, 1, 0}, {false, true, true, 1, 1},
        {false, true, true, 0, 0},   {true, true, true, 0, 0},   {true, false, false, 0, 0},
        {false, false, false, 1, 1}, {false, true, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximized << c.iconized << c.document << c.from);
        EXPECT_EQ(AppMaximizeAfterFrameChange(c.from, c.maximized, c.iconized, c.document),
                  c.expect);
    }
}

TEST_F(ShellFrameState, TheValueWrittenAtExitIsTheLastOneStored) {
    const std::string path = CDVNApp::SettingsPath();
    ASSERT_FALSE(path.empty());
    // Without an open document the calls below would leave the stored value as it was.
    ASSERT_NE(Doc(), nullptr);
    // The frame's own size events report it as it is (not maximized): let those of its first
    // layout pass before the stored value is set by hand.
    ShellRunUntil([] { return false; }, 300);
    app_->FrameStateChanged(true, false);
    EXPECT_EQ(app_->StartValues().maximizeApplication, 1);
    app_->FrameStateChanged(false, false);
    EXPECT_EQ(app_->StartValues().maximizeApplication, 0);
    // This 1 is the value expected in the file: the iconized call after it changes nothing,
    // although it passes false for maximized.
    app_->FrameStateChanged(true, false);
    app_->FrameStateChanged(false, true);  // iconized: unchanged
    EXPECT_EQ(app_->StartValues().maximizeApplication, 1);
    std::remove(path.c_str());
    MarkDocumentSaved();
    ShellQuit();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("MaximizeApplication=1"), std::string::npos) << text.str();
}

TEST_F(ShellFrameState, FramesMadeAtOtherClockStampsSeedTheGeneratorDifferently) {
    // The seed is global to the process, so it is kept here and put back at the end for the tests
    // that follow.
    const uint32_t before = GeomRandomSeed();
    uint32_t seeds[2] = {};
    const int64_t stamps[2] = {1000, 2000};
    for (int i = 0; i < 2; ++i) {
        // A new fake clock in each round holds the counter at a chosen stamp, so the seeds differ
        // because of the stamps and not because of real time passing.
        FakeClock clock;
        clock.counter = stamps[i];
        FrameSeedRandom();
        seeds[i] = GeomRandomSeed();
    }
    EXPECT_NE(seeds[0], seeds[1]);
    EXPECT_NE(seeds[0], 1u);
    EXPECT_NE(seeds[1], 1u);
    // Draws differ from the first on.
    GeomSetRandomSeed(seeds[0]);
    const int a = GeomNextRandom();
    GeomSetRandomSeed(seeds[1]);
    EXPECT_NE(GeomNextRandom(), a);
    // A stamp whose low 32 bits are 0 still seeds something other than 0.
    EXPECT_NE(AppRandomSeedOf(int64_t(1) << 32), 0u);
    EXPECT_NE(AppRandomSeedOf(0), 0u);
    GeomSetRandomSeed(before);
}

}  // namespace
