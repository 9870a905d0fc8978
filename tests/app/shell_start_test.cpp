// A start that fails part way stops what it started, through the same shut-down as the exit, and
// the program then ends with a failure status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/busy.h"
#include "app/idle.h"
#include "app/services.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "tools/command.h"
#include "tools/keynav.h"

namespace {

std::vector<std::string> calls;
int failAt = 0;

// Each step is logged and then runs the program's own, except the one made to fail.
template <int N>
int start() {
    calls.push_back("start " + std::to_string(N));
    if (N == failAt) return 0;
    const AppServiceSteps* real = AppServiceStepsDefault();
    switch (N) {
        case 1:
            return real->threadsStart();
        case 2:
            return real->fontTableBuild();
        case 3:
            return real->engineStartup();
        case 4:
            return real->uiStartup();
        default:
            return real->fontTableSetDefaults();
    }
}
void stopUi() {
    calls.push_back("stop 4");
    AppServiceStepsDefault()->uiShutdown();
}
void stopEngine() {
    calls.push_back("stop 3");
    AppServiceStepsDefault()->engineShutdown();
}
int stopThreads() {
    calls.push_back("stop 1");
    return AppServiceStepsDefault()->threadsStop();
}
const AppServiceSteps kLogged = {
    .threadsStart = start<1>,
    .fontTableBuild = start<2>,
    .engineStartup = start<3>,
    .uiStartup = start<4>,
    .fontTableSetDefaults = start<5>,
    .uiShutdown = stopUi,
    .engineShutdown = stopEngine,
    .threadsStop = stopThreads,
};

std::vector<std::string> stops() {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind("stop", 0) == 0) out.push_back(c);
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ShellStartFailure, AFailedStartStopsWhatItStartedInReverse) {
    const struct {
        int failAt;
        std::vector<std::string> stops;
    } cases[] = {
        {1, {}},
        {2, {"stop 1"}},
        {3, {"stop 1"}},
        {4, {"stop 3", "stop 1"}},
        {5, {"stop 4", "stop 3", "stop 1"}},  // setting the font defaults
    };
    const std::string settings = CDVNApp::SettingsPath();
    ASSERT_FALSE(settings.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        // Records of an earlier owner, which the failed start must give back.
        const ShellServices shell = *ShellServicesDefault();
        const CommandServices commands = *CommandServicesDefault();
        const KeyNavServices keyNav = *KeyNavServicesDefault();
        const BusyUi busy = *BusyUiHeadless();
        const AppIdleHooks idle = {nullptr, nullptr, nullptr, nullptr, nullptr};
        ShellServicesInstall(&shell);
        CommandServicesInstall(&commands);
        KeyNavServicesInstall(&keyNav);
        BusyUiInstall(&busy);
        AppIdleHooksInstall(&idle);
        const AppServiceSteps* previousSteps = AppServiceStepsInstall(&kLogged);
        std::remove(settings.c_str());
        calls.clear();
        failAt = c.failAt;

        std::vector<std::string> args = {"dorvane", "-ma"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = int(args.size());
        wxApp::SetInstance(new CDVNApp);
        ASSERT_TRUE(wxEntryStart(argc, argv.data()));
        auto* app = static_cast<CDVNApp*>(wxTheApp);
        EXPECT_FALSE(app->CallOnInit());
        EXPECT_EQ(AppServicesLevel(), 0);
        EXPECT_EQ(calls.front(), "start 1");
        EXPECT_EQ(calls.size(), size_t(c.failAt) + c.stops.size());
        EXPECT_EQ(stops(), c.stops);
        EXPECT_EQ(ShellServicesInstall(&shell), &shell);
        EXPECT_EQ(CommandServicesInstall(&commands), &commands);
        EXPECT_EQ(KeyNavServicesInstall(&keyNav), &keyNav);
        EXPECT_EQ(BusyUiInstall(&busy), &busy);
        EXPECT_EQ(AppIdleHooksInstall(&idle), &idle);
        EXPECT_NE(fileText(settings).find("MaximizeApplication=1"), std::string::npos)
            << fileText(settings);
        EXPECT_EQ(app->MainFrame(), nullptr);
        // A second shut-down does nothing.
        calls.clear();
        std::remove(settings.c_str());
        app->ShutDown();
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(ShellServicesInstall(&shell), &shell);
        EXPECT_EQ(AppIdleHooksInstall(&idle), &idle);
        EXPECT_EQ(fileText(settings), "");
        wxEntryCleanup();

        AppServiceStepsInstall(previousSteps);
        ShellServicesInstall(nullptr);
        CommandServicesInstall(nullptr);
        KeyNavServicesInstall(nullptr);
        BusyUiInstall(nullptr);
        AppIdleHooksInstall(nullptr);
    }
}

// The program itself, made to fail a service by its test switch, ends with a failure status
// instead of running without the service.
TEST(ShellStartFailure, TheProgramExitsWithAFailureStatus) {
    for (const char* step : {"1", "3", "5"}) {
        SCOPED_TRACE(step);
        // A program that ignored the failure would keep running: the time limit ends it with 124.
        const std::string command = std::string("DV_TEST_FAIL_SERVICE=") + step +
                                    " timeout 60 " DV_DORVANE_PATH " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(WEXITSTATUS(status), 124);
    }
}

// Without a display the program cannot start: it says why on its error output and ends with a
// failure status, its own start-up (which holds the arguments for the toolkit) silencing nothing.
TEST(ShellStartFailure, WithoutADisplayTheProgramSaysWhy) {
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 " DV_DORVANE_PATH " 'a name.dvn' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(WEXITSTATUS(status), 124);
    EXPECT_NE(output.find("DISPLAY"), std::string::npos) << output;
}

}  // namespace
