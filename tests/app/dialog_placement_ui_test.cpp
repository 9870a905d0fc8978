// Dialogs on small screens: each family of dialogs, opened through its menu command after the last
// one of its family closed near the screen's bottom-right corner, and the file chooser, lie inside
// the screen once their size is final, with every button on it. The suite starts virtual screens of
// 1400 x 900 and 1024 x 768 of its own and runs its check on each in a fresh process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/menu.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "calc/calcobj.h"
#include "dialogs/dlglayout.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "tests/app/chooser_steps.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

// The kernel's menu commands by their execute handler.
constexpr int kExecProperties = 37;
constexpr int kExecCalculator = 40;
constexpr int kExecParamColour = 47;
constexpr int kExecNewParameter = 60;
constexpr int kExecPlotPoints = 29;
constexpr int kExecLabelObjects = 65;

// A virtual screen of a size, started for one run.
class OwnScreen {
  public:
    OwnScreen(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnScreen() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

class DialogPlacementUi : public ShellSketchFixture {
  protected:
    // Chooses the kernel's menu item of an execute handler as the menu bar does; its dialog's loop
    // runs inside.
    void runExec(int exec) {
        MenuFlushUpdates();
        int item = -1;
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == exec) item = i;
        }
        ASSERT_GE(item, 0) << "no menu row for handler " << exec;
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
    }
    void select(std::initializer_list<GObj*> objects) {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : objects) SelAddObject(o);
        });
    }
};

struct Road {
    const char* what;
    DlgPositionFamily family;
    int exec;
    int selection;  // 0 nothing, 1 a point, 2 a parameter and a point, 3 two points
};

const Road kRoads[] = {
    {"Parametri boja", DlgPositionFamily::kDialogs, kExecParamColour, 2},
    {"the property sheet", DlgPositionFamily::kSheets, kExecProperties, 1},
    {"the new parameter", DlgPositionFamily::kParameter, kExecNewParameter, 0},
    {"the calculator", DlgPositionFamily::kCalculator, kExecCalculator, 0},
    {"plot points", DlgPositionFamily::kPlotPoints, kExecPlotPoints, 0},
    {"labels of several objects", DlgPositionFamily::kLabelMultiple, kExecLabelObjects, 3},
};

// The check on this process's screen, run by EveryFamilyStaysOnSmallScreens.
TEST_F(DialogPlacementUi, EveryFamilyStaysOnThisScreen) {
    if (!std::getenv("DV_PLACEMENT_SCREEN")) GTEST_SKIP() << "run on screens of its own";
    const wxRect screen = wxDisplay(0u).GetGeometry();
    std::printf("screen %dx%d\n", screen.width, screen.height);
    GObj* parameter = nullptr;
    InFront([&] {
        parameter = CalcNewNumberObject(3);
        if (parameter) GObjRecompute(parameter, nullptr, 0);
    });
    ASSERT_NE(parameter, nullptr);
    GObj* p = LabelledPoint(wxPoint(200, 150), u"P");
    GObj* q = LabelledPoint(wxPoint(260, 180), u"Q");
    ASSERT_TRUE(p && q);
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.what);
        switch (road.selection) {
            case 0:
                select({});
                break;
            case 1:
                select({p});
                break;
            case 2:
                select({parameter, p});
                break;
            default:
                select({p, q});
                break;
        }
        // The last dialog of the family closed near the bottom-right corner.
        DlgPoint corner{screen.GetRight() - 40, screen.GetBottom() - 40};
        DialogPositions.Exchange(road.family, true, &corner);
        bool seen = false;
        wxRect window;
        std::vector<std::pair<std::string, wxRect>> buttons;
        WhileDialogOpen([&] {
            CDVNDialog* d = OpenFrameworkDialog();
            ASSERT_NE(d, nullptr);
            // The size is final once the pages and fields that show after opening are in.
            DialogPump(500);
            seen = true;
            window = d->GetScreenRect();
            for (wxWindow* child : d->GetChildren()) {
                auto* button = dynamic_cast<wxButton*>(child);
                if (button && button->IsShown())
                    buttons.push_back({button->GetLabel().utf8_string(), button->GetScreenRect()});
            }
            d->EndModal(wxID_CANCEL);
        });
        runExec(road.exec);
        ASSERT_TRUE(ShellRunUntil([&] { return seen && !OpenFrameworkDialog(); }, 8000));
        EXPECT_TRUE(screen.Contains(window))
            << window.x << "," << window.y << " " << window.width << "x" << window.height;
        EXPECT_FALSE(buttons.empty());
        for (const auto& [label, rect] : buttons)
            EXPECT_TRUE(screen.Contains(rect)) << label << " at " << rect.x << "," << rect.y;
    }

    // The desktop's file chooser of "Otvorite", which sizes itself from its font and the files it
    // lists: inside the screen once shown, with its two buttons.
    SCOPED_TRACE("the file chooser");
    int ticks = 0;
    wxRect chooserRect;
    std::vector<std::pair<std::string, wxRect>> chooserButtons;
    const auto screenRect = [](GtkWidget* widget, GtkWidget* top) {
        int x = 0, y = 0, ox = 0, oy = 0;
        gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
        gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
        return wxRect(ox + x, oy + y, gtk_widget_get_allocated_width(widget),
                      gtk_widget_get_allocated_height(widget));
    };
    ChooserDriver opening({
        [&](GtkWidget*) { return ++ticks >= 6; },  // its size settles after it shows
        [&](GtkWidget* chooser) {
            chooserRect = screenRect(chooser, chooser);
            for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
                GtkWidget* button =
                    gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), response);
                if (button && gtk_widget_get_mapped(button))
                    chooserButtons.push_back(
                        {gtk_button_get_label(GTK_BUTTON(button)), screenRect(button, chooser)});
            }
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        },
    });
    wxCommandEvent event(wxEVT_MENU, kToolkitOpen);
    event.SetEventObject(app_->MainFrame());
    app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
    EXPECT_TRUE(opening.done());
    EXPECT_TRUE(screen.Contains(chooserRect)) << chooserRect.x << "," << chooserRect.y << " "
                                              << chooserRect.width << "x" << chooserRect.height;
    EXPECT_EQ(chooserButtons.size(), 2u);
    for (const auto& [label, rect] : chooserButtons)
        EXPECT_TRUE(screen.Contains(rect)) << label << " at " << rect.x << "," << rect.y;
}

// Runs EveryFamilyStaysOnThisScreen in a fresh process on a screen of each size.
TEST_F(DialogPlacementUi, EveryFamilyStaysOnSmallScreens) {
    if (std::getenv("DV_PLACEMENT_SCREEN")) GTEST_SKIP() << "the run on this screen";
    const struct { int width, height; } sizes[] = {{1400, 900}, {1024, 768}};
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        OwnScreen screen(size.width, size.height);
        ASSERT_FALSE(screen.Display().empty()) << "no virtual screen started";
        const std::string log = plattest::TestOutputDir() + "/dialog_placement_" + name + "_" +
                                std::to_string(getpid()) + ".log";
        // A runtime folder of its own: the run is a first copy of the program, not one that hands
        // its work to this process.
        char runtime[] = "/tmp/dv-placement-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(runtime), nullptr);
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_RUNTIME_DIR", runtime, 1);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            setenv("DISPLAY", screen.Display().c_str(), 1);
            setenv("DV_PLACEMENT_SCREEN", "1", 1);
            const char* argv[] = {"/proc/self/exe",
                                  "--gtest_filter=DialogPlacementUi.EveryFamilyStaysOnThisScreen",
                                  nullptr};
            execv("/proc/self/exe", const_cast<char* const*>(argv));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        waitpid(child, &status, 0);
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string output = text.str();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("screen " + name), std::string::npos) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    }
}

}  // namespace
