// The application object's start and its quit road.
#include <gtest/gtest.h>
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
