// Help over an open menu: F1 opens the help's page about the menus, and the menu stays open.
// The Help menu's pages go to the desktop's opener; a failed opener names the page once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/keyroute.h"
#include "app/linksvc.h"
#include "app/shellapp.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> launched;
int recordLaunch(const char* argument, const char16_t*) {
    launched.emplace_back(argument);
    return 0;
}

// The shown pop-up menu, or null.
GtkWidget* shownMenu() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) found = child;
    }
    g_list_free(windows);
    return found;
}

class MenuHelpUi : public ShellFixture {};

TEST_F(MenuHelpUi, FOneOverAnOpenMenuOpensTheMenusPage) {
    ASSERT_TRUE(WaitForView());
    const fs::path dir = fs::path(plattest::TestOutputDir()) / "menuhelp";
    fs::remove_all(dir);
    fs::create_directories(dir / "Dorvane Help" / "Reference Center");
    std::ofstream(dir / "Dorvane Help" / "Reference Center" / "menus.htm") << "<p>izbornici</p>";
    ModuleFolderOverride((dir.string() + "/").c_str());
    launched.clear();
    const ShellLaunchFn previous = ShellLauncherInstall(recordLaunch);
    int opened = 0;
    app_->MainFrame()->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        e.Skip();
        ++opened;
    });
    GtkWidget* bar = app_->MainFrame()->GetMenuBar()->m_widget;
    gtk_menu_shell_select_first(GTK_MENU_SHELL(bar), TRUE);
    ASSERT_TRUE(ShellRunUntil([&] { return opened > 0 && shownMenu(); }, 3000));
    Settle(200);
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_F1);
    sim.KeyUp(WXK_F1);
    EXPECT_TRUE(ShellRunUntil([] { return !launched.empty(); }, 2000));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0],
              fs::canonical(dir).string() + "/Dorvane Help/Reference Center/menus.htm");
    EXPECT_NE(shownMenu(), nullptr);  // the menu is still open
    if (GtkWidget* menu = shownMenu()) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
    Settle(200);
    ShellLauncherInstall(previous);
    ModuleFolderOverride(nullptr);
}

}  // namespace

// ---- HelpOpenUi: the Help menu's page handed to the desktop's opener, a stub first on PATH that
// records its argument and answers with a chosen status, or no opener at all.

namespace {

// Children of this process that have ended and not been reaped.
int Zombies() {
    int zombies = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the command may hold blanks and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self && state == "Z") ++zombies;
    }
    return zombies;
}

class HelpOpenUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        const char* path = getenv("PATH");
        oldPath_ = path ? path : "";
        dir_ = fs::path(plattest::TestOutputDir()) / ("helpopen_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "empty");
        record_ = dir_ / "argv.txt";
        std::ofstream(dir_ / "bin" / "xdg-open")
            << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << record_.string()
            << "'\nexit ${DV_TEST_OPENER_EXIT:-0}\n";
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all, fs::perm_options::add);
        // The help folder the build wrote beside the program.
        ModuleFolderOverride(dvtest::BuildPath("app").c_str());
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        unsetenv("DV_TEST_OPENER_EXIT");
        ModuleFolderOverride(nullptr);
        fs::remove_all(dir_);
        ShellFixture::TearDown();
    }
    // Chooses Pomoć > Alati in the menu bar, as a click on it does.
    void ChooseTools() {
        wxMenuBar* bar = app_->MainFrame()->GetMenuBar();
        wxMenuItem* item = bar->FindItem(CommandIdToToolkit(kCmdHelpLinkFirst + 1));
        ASSERT_NE(item, nullptr);
        ASSERT_NE(std::string(item->GetItemLabelText().utf8_str()).find("Alati"),
                  std::string::npos);
        gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
    }
    std::vector<std::string> Recorded() {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir_, record_;
    std::string oldPath_;
};

}  // namespace

TEST_F(HelpOpenUi, TheHelpMenuOpensItsPageOrNamesItWhenNothingCan) {
    ASSERT_TRUE(WaitForView());
    const fs::path page =
        fs::canonical(dvtest::BuildPath("app/Dorvane Help/Reference Center/tools.htm"));
    const std::string told =
        "Poveznica nije uspjela: Stranica pomoći „Alati“ ne može se otvoriti "
        "jer nije pronađen web-preglednik. Otvorite datoteku u pregledniku: " +
        page.string();
    const struct {
        const char* exit;  // null: no opener on PATH
        bool told;
    } cases[] = {{"0", false}, {"3", true}, {"4", true}, {nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit ? c.exit : "absent");
        fs::remove(record_);
        if (c.exit) {
            setenv("DV_TEST_OPENER_EXIT", c.exit, 1);
            setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
        } else {
            setenv("PATH", (dir_ / "empty").c_str(), 1);
        }
        BoxAnswerer boxes(true);
        ChooseTools();
        if (c.exit) {
            ASSERT_TRUE(ShellRunUntil([&] { return !Recorded().empty(); }, 5000));
            EXPECT_EQ(Recorded(), std::vector<std::string>{page.string()});
        }
        if (c.told) {
            ASSERT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 5000));
            Settle(300);
            // The box wraps its text in lines; the words are the message's.
            std::vector<std::string> shown = boxes.texts;
            for (std::string& text : shown) std::replace(text.begin(), text.end(), '\n', ' ');
            EXPECT_EQ(shown, std::vector<std::string>{told}) << "one message";
        } else {
            Settle(800);
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
        }
        ASSERT_TRUE(ShellRunUntil([] { return Zombies() == 0; }, 3000)) << "the opener was reaped";
    }
}

// The opener's end comes from outside the toolkit's events (a child watch): the message follows
// at once, with the pointer at rest and nothing else happening. The loop here runs the main
// context alone, so no timer or event of the test's wakes the program's idle pass.
TEST_F(HelpOpenUi, AFailedOpenerIsToldWithinHalfASecondWithThePointerAtRest) {
    ASSERT_TRUE(WaitForView());
    setenv("DV_TEST_OPENER_EXIT", "3", 1);
    setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
    Settle(500);
    // The answerer's own timer stays off: its pass runs from the plain source below.
    BoxAnswerer boxes(true);
    boxes.Stop();
    struct Watch {
        std::function<bool()> openerRan;
        BoxAnswerer* boxes;
        std::chrono::steady_clock::time_point ended{}, told{};
    } watch{[this] { return !Recorded().empty(); }, &boxes};
    const guint source = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            const auto now = std::chrono::steady_clock::now();
            if (w->ended == decltype(w->ended){} && w->openerRan()) w->ended = now;
            if (w->told == decltype(w->told){}) {
                w->boxes->Notify();
                if (!w->boxes->texts.empty()) w->told = now;
            }
            return TRUE;
        },
        &watch);
    ChooseTools();
    const auto start = std::chrono::steady_clock::now();
    while (watch.told == decltype(watch.told){} &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(source);
    ASSERT_NE(watch.ended, decltype(watch.ended){}) << "the opener ran";
    ASSERT_NE(watch.told, decltype(watch.told){}) << "the message showed";
    EXPECT_LT(
        std::chrono::duration_cast<std::chrono::milliseconds>(watch.told - watch.ended).count(),
        500);
    ASSERT_TRUE(ShellRunUntil([] { return Zombies() == 0; }, 3000));
}
