// A menu of the main window's menu bar, opened by a click on its title or by F10, closes on
// Escape pressed through the display server: no menu stays mapped, the bar holds no open title,
// and the next key reaches the sketch.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "app/shellapp.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/key_typing.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"

namespace {

constexpr uint32_t kF10 = 0xffc7;

class MenuEscapeUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        if (HasFatalFailure()) return;
        InFront([&] {
            a_ = ScenePoint(150, 150);
            b_ = ScenePoint(260, 200);
            SelClearSelection();
            SketchUnionUpdateRect(nullptr);
        });
        ASSERT_TRUE(a_ && b_);
        Settle(200);
    }
    wxMenuBar* Bar() const { return app_->MainFrame()->GetMenuBar(); }
    // The menus of the bar whose pop-up window is on screen.
    int MappedMenus() const {
        int n = 0;
        for (size_t i = 0; i < Bar()->GetMenuCount(); ++i)
            if (gtk_widget_get_mapped(Bar()->GetMenu(i)->m_menu)) ++n;
        return n;
    }
    // The bar's title item the bar holds open (or selected for the keyboard), or null.
    GtkWidget* OpenTitle() const {
        return gtk_menu_shell_get_selected_item(
            GTK_MENU_SHELL(gtk_widget_get_parent(Bar()->GetMenu(0)->m_owner)));
    }
    // The screen centre of the bar's first title.
    wxPoint FirstTitleCentre() const {
        GtkWidget* item = Bar()->GetMenu(0)->m_owner;
        GtkAllocation box;
        gtk_widget_get_allocation(item, &box);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
        return {x + box.x + box.width / 2, y + box.y + box.height / 2};
    }
    // Escape closes the open menu; then Ctrl+A, a key of the sketch, selects both points.
    void EscapeClosesAndTheSketchHasTheKeys() {
        KeyTyping::Press(KeyTyping::kEscape);
        EXPECT_TRUE(ShellRunUntil([&] { return MappedMenus() == 0 && !OpenTitle(); }, 2000))
            << MappedMenus() << " menu(s) still on screen";
        Settle(200);
        EXPECT_EQ(gtk_grab_get_current(), nullptr);
        int selected = 0;
        InFront([&] { selected = SelCount(); });
        ASSERT_EQ(selected, 0);
        KeyTyping::Press('a', {KeyTyping::kControl});
        EXPECT_TRUE(ShellRunUntil(
            [&] {
                InFront([&] { selected = SelCount(); });
                return selected == 2;
            },
            2000))
            << "Ctrl+A after the menu selected " << selected << " objects";
    }
    GObj* a_ = nullptr;
    GObj* b_ = nullptr;
};

TEST_F(MenuEscapeUi, AMenuOpenedByAClickClosesOnEscape) {
    ASSERT_TRUE(FocusFirstView());
    ASSERT_EQ(MappedMenus(), 0);
    const wxPoint title = FirstTitleCentre();
    KeyTyping::PointerTo(title.x, title.y);
    Settle(100);
    wxUIActionSimulator sim;
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return MappedMenus() == 1; }, 3000))
        << "the click opened no menu";
    EXPECT_TRUE(gtk_widget_get_mapped(Bar()->GetMenu(0)->m_menu));
    Settle(200);
    // Escape is pressed with the pointer still over the title, as a user's hand leaves it.
    EscapeClosesAndTheSketchHasTheKeys();
}

TEST_F(MenuEscapeUi, AMenuOpenedByF10ClosesOnEscape) {
    ASSERT_TRUE(FocusFirstView());
    ASSERT_EQ(MappedMenus(), 0);
    KeyTyping::Press(kF10);
    ASSERT_TRUE(ShellRunUntil([&] { return MappedMenus() == 1; }, 3000)) << "F10 opened no menu";
    EXPECT_TRUE(gtk_widget_get_mapped(Bar()->GetMenu(0)->m_menu));
    Settle(200);
    EscapeClosesAndTheSketchHasTheKeys();
}

}  // namespace
