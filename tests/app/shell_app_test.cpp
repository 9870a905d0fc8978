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

#include "app/services.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "kernel/engine.h"
#include "tests/support/shell_fixture.h"

namespace {

class ShellAppUi : public ShellFixture {
  protected:
    std::vector<std::string> Arguments() override { return {"-ma", "-t", "/opt/tools", "a.dvn"}; }
};

TEST_F(ShellAppUi, StartsTheServicesAndTheMainWindow) {
    EXPECT_EQ(AppServicesLevel(), 4);
    ASSERT_NE(app_->MainFrame(), nullptr);
    EXPECT_TRUE(app_->MainFrame()->IsShown());
    EXPECT_EQ(app_->MainFrame()->GetTitle(), "Dorvane");
    EXPECT_EQ(app_->StartValues().maximizeApplication, 1);
    EXPECT_EQ(app_->CommandLine().documents, std::vector<std::string>{"a.dvn"});
    EXPECT_EQ(ShellServicesInstall(nullptr), ShellServicesOfApp());
    ShellServicesInstall(ShellServicesOfApp());
}

TEST_F(ShellAppUi, StatusTextGoesToTheFirstPane) {
    UiSetStatusText(u"Odaberite točku");
    EXPECT_EQ(app_->MainFrame()->GetStatusBar()->GetStatusText(0),
              wxString::FromUTF8("Odaberite točku"));
    UiSetStatusText(nullptr);
    EXPECT_EQ(app_->MainFrame()->GetStatusBar()->GetStatusText(0), "");
}

TEST_F(ShellAppUi, TheQuitRoadWritesTheSettingsAndStopsTheServices) {
    const std::string path = CDVNApp::SettingsPath();
    ASSERT_FALSE(path.empty());
    std::remove(path.c_str());
    const ShellServices* headless = ShellServicesDefault();
    ShellQuit();
    EXPECT_EQ(AppServicesLevel(), 0);
    EXPECT_EQ(ShellServicesInstall(nullptr), headless);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("MaximizeApplication=1"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("MaximizeDocuments=1"), std::string::npos) << text.str();
}

TEST_F(ShellAppUi, ASecondStartHandsItsDocumentsToTheFirstAndExitsZero) {
    std::atomic<int> status{-1};
    std::atomic<bool> finished{false};
    std::thread second([&] {
        status = std::system(DV_DORVANE_PATH " -md /home/u/a.dvn 'b c.dvn'");
        finished = true;
    });
    ShellRunUntil([&] { return app_->ReceivedDocuments().size() >= 2 && finished; }, 30000);
    second.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(app_->ReceivedDocuments(), (std::vector<std::string>{"/home/u/a.dvn", "b c.dvn"}));
}

}  // namespace

namespace {

// Queues a synthetic key event for the main window, as the X server's input would arrive.
void queueKey(GdkWindow* window, GdkEventType type, guint keyval) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(window));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
    gdk_display_put_event(gdk_window_get_display(window), e);
    gdk_event_free(e);
}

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
    EXPECT_EQ(UiPollInterrupt(kInterruptClick | kInterruptKey | kInterruptEscape), 0);
    // Escape with its release.
    queueKey(window, GDK_KEY_PRESS, GDK_KEY_Escape);
    queueKey(window, GDK_KEY_RELEASE, GDK_KEY_Escape);
    EXPECT_EQ(UiPollInterrupt(kInterruptEscape), 1);
    EXPECT_EQ(UiPollInterrupt(kInterruptKey), 0);
}

}  // namespace
