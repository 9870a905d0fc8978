// Help over an open menu: F1 opens the help's page about the menus, and the menu stays open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/linksvc.h"
#include "app/shellapp.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> launched;
bool recordLaunch(const char* argument) {
    launched.emplace_back(argument);
    return true;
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
