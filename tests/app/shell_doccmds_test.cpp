// The document's text commands in the main window: the text pop-up's style items and fonts run
// from the real menu bar, their check marks follow the current style when a menu opens, and the
// frame's shortcuts (Ctrl+B, Alt+>, Alt+<) reach them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <string>

#include "app/doccmds.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "draw/fonttable.h"
#include "geometry/objclass.h"
#include "tests/support/shell_fixture.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"

namespace {

class DocCommandsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        InFront([&] { StyleSlotLoad(&saved_, 1); });
    }
    void TearDown() override {
        InFront([&] { StyleSlotStore(1, &saved_); });
        ShellSketchFixture::TearDown();
    }
    wxMenuItem* Item(int command) {
        wxMenu* menu = nullptr;
        return app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(command), &menu);
    }
    // Whether the command's check item is checked (a recent font's entry of the same command, a
    // plain item, stands above it in the font list).
    bool Checked(int command) {
        wxMenu* menu = nullptr;
        const int id = CommandIdToToolkit(command);
        if (!app_->MainFrame()->GetMenuBar()->FindItem(id, &menu) || !menu) return false;
        for (wxMenuItem* it : menu->GetMenuItems())
            if (it->GetId() == id && it->IsCheckable()) return it->IsChecked();
        return false;
    }
    // Activates the item as a click does.
    bool Activate(int command) {
        wxMenuItem* it = Item(command);
        if (!it || !it->IsEnabled()) return false;
        gtk_menu_item_activate(GTK_MENU_ITEM(it->GetMenuItem()));
        Settle(100);
        return true;
    }
    // The current text style as the front page's commands see it.
    MfsStyle Current() const {
        MfsStyle s{};
        InFront([&] { TxtGetCurrentTextStyle(&s); });
        return s;
    }
    void SetCurrent(const MfsStyle& s) const {
        InFront([&] { StyleSlotStore(1, &s); });
    }
    // A menu opens as its key opens it, and closes again.
    void OpenAndCloseMenu() {
        wxMenuEvent open(wxEVT_MENU_OPEN, 0, app_->MainFrame()->GetMenuBar()->GetMenu(0));
        app_->MainFrame()->GetEventHandler()->ProcessEvent(open);
        Settle(50);
    }
    void Key(int keycode, int modifiers) {
        wxUIActionSimulator sim;
        View()->canvas->SetFocus();
        sim.Char(keycode, modifiers);
        Settle(150);
    }
    StyleSlot saved_{};
};

TEST_F(DocCommandsUi, TheTextPopUpsItemsRunAndShowTheCurrentStyle) {
    MfsStyle s = Current();
    s.bold = 0;
    s.size = 12;
    SetCurrent(s);
    for (int command : {32881, 32882, 32883, 32884, 32886, 32891, 32892, 32893, 32894})
        ASSERT_NE(Item(command), nullptr) << command;
    EXPECT_EQ(WxToWide(Item(32882)->GetItemLabelText()), u"Podebljano");

    ASSERT_TRUE(Activate(32882));
    EXPECT_EQ(Current().bold, 2);
    OpenAndCloseMenu();
    EXPECT_TRUE(Checked(32882));
    EXPECT_TRUE(Checked(32888)) << "size 12";
    EXPECT_FALSE(Checked(32881));

    ASSERT_TRUE(Activate(32882));
    EXPECT_EQ(Current().bold, 1);
    ASSERT_TRUE(Activate(32890));
    EXPECT_EQ(Current().size, 18);
    OpenAndCloseMenu();
    EXPECT_FALSE(Checked(32882));
    EXPECT_TRUE(Checked(32890));
    EXPECT_FALSE(Checked(32888));
}

TEST_F(DocCommandsUi, FontItemsApplyTheirFaceAndAreCheckedByIt) {
    ASSERT_GE(FontTableCount(), 3);
    const int command = 32901;  // the table's entry 2
    wxMenuItem* font = Item(command);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(WxToWide(font->GetItemLabelText()), std::u16string(FontEntryAt(3)->face));
    ASSERT_TRUE(Activate(command));
    EXPECT_EQ(Current().font, 3);
    OpenAndCloseMenu();
    EXPECT_TRUE(Checked(command));
    EXPECT_FALSE(Checked(32900));
}

TEST_F(DocCommandsUi, TheFramesShortcutsReachTheTextCommands) {
    MfsStyle s = Current();
    s.bold = 1;
    s.underline = 1;
    s.size = 12;
    SetCurrent(s);
    Key('b', wxMOD_CONTROL);
    EXPECT_EQ(Current().bold, 2);
    Key('u', wxMOD_CONTROL);
    EXPECT_EQ(Current().underline, 2);
    // The larger and smaller shortcuts, with and without the Shift a layout needs for ">" and "<",
    // and Ctrl+\ are in the frame's table.
    for (bool shift : {false, true}) {
        EXPECT_EQ(MenuBarAccelTableFind(0, '.', false, shift, true), 32892);
        EXPECT_EQ(MenuBarAccelTableFind(0, '>', false, shift, true), 32892);
        EXPECT_EQ(MenuBarAccelTableFind(0, ',', false, shift, true), 32893);
        EXPECT_EQ(MenuBarAccelTableFind(0, '<', false, shift, true), 32893);
    }
    EXPECT_EQ(MenuBarAccelTableFind(0, '\\', true, false, false), kCmdStopAllMotions);
}

}  // namespace
