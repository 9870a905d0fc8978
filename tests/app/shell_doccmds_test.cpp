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
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "docfile/recentfonts.h"
#include "draw/fonttable.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/fake_services.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/captionobj.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/toolbox.h"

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

// ---- TextCommandsUi: the text pop-up chosen by clicks on the real menu bar, on a selected
// caption: its style and ink change, the recent fonts list learns the face, the check marks
// follow; Ctrl+\ stops the motions of every document.

namespace {

class TextCommandsUi : public DocCommandsUi {
  protected:
    // A caption "Kut ABC je pravi kut" placed without opening its editor, selected.
    GObj* SelectedCaption() {
        GObj* caption = nullptr;
        InFront([&] {
            TextServices noEdit = *TextServicesDefault();
            noEdit.TxtBeginEdit = [](GObj*, int, int, int) {};
            TextServicesGuard guard(noEdit);
            caption =
                CaptionNewAtPointBody(Front()->window.left + 80, Front()->window.top + 90, 0, 0);
            ASSERT_NE(caption, nullptr);
            auto* t = reinterpret_cast<TextObject*>(caption);
            MfsTreeFree(t->tree);
            const std::u16string words = u"Kut ABC je pravi kut";
            t->tree = MfsNewTextNodeW(nullptr, words.data(), int(words.size()));
            ObjClassRelayout(0, caption);
            SketchInvalidateObject(caption);
            SelClearSelection();
            SelAddObject(caption);
        });
        PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
        Settle(300);
        return caption;
    }
    static MfsStyle StyleOf(GObj* caption) { return reinterpret_cast<TextObject*>(caption)->style; }
    // The painted ink of the caption's box: where its pixels are.
    std::vector<bool> InkOf(GObj* caption) {
        Settle(200);
        const Rect16 w = Front()->window;
        const Rect16 b = caption->bounds;
        std::vector<bool> ink;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                ink.push_back(Inked(wxPoint(x - w.left, y - w.top), 0) > 0);
        return ink;
    }
    // Whether the text pop-up's item shows its check mark when the menu is open.
    // The pop-up is opened as a user does: a click on the menu-bar title, the pointer onto the
    // submenu's item.
    bool CheckedOnScreen(const char* label) {
        wxUIActionSimulator sim;
        sim.MouseMove(MenuBarTitleCentre(app_->MainFrame(), "Zaslon"));
        sim.MouseClick();
        if (ShellRunUntil([] { return ShownMenuItem("Tekst") != nullptr; }, 2000))
            sim.MouseMove(ShownMenuItemCentre("Tekst"));
        ShellRunUntil([&] { return ShownMenuItem(label) != nullptr; }, 2000);
        GtkWidget* item = ShownMenuItem(label);
        const bool checked = item && GTK_IS_CHECK_MENU_ITEM(item) &&
                             gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
        CloseShownMenus();
        Settle(200);
        return checked;
    }
};

}  // namespace

TEST_F(TextCommandsUi, TheTextPopUpChangesASelectedCaptionFromTheMenuBar) {
    GObj* caption = SelectedCaption();
    ASSERT_NE(caption, nullptr);
    // The caption style's size, other than the one chosen below.
    ASSERT_NE(StyleOf(caption).size, 18);
    const std::vector<bool> plain = InkOf(caption);

    // Podebljano: the caption turns bold, its ink changes, the item shows a check mark.
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "Podebljano"}));
    EXPECT_EQ(StyleOf(caption).bold, 2);
    EXPECT_NE(InkOf(caption), plain) << "painted bold";
    EXPECT_TRUE(CheckedOnScreen("Podebljano"));
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "Nakošeno"}));
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "Podcrtano"}));
    EXPECT_EQ(StyleOf(caption).italic, 2);
    EXPECT_EQ(StyleOf(caption).underline, 2);
    EXPECT_TRUE(CheckedOnScreen("Nakošeno"));
    EXPECT_TRUE(CheckedOnScreen("Podcrtano"));
    // Obično takes all three off.
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "Obično"}));
    EXPECT_EQ(StyleOf(caption).bold, 1);
    EXPECT_EQ(StyleOf(caption).italic, 1);
    EXPECT_EQ(StyleOf(caption).underline, 1);
    EXPECT_FALSE(CheckedOnScreen("Podebljano"));

    // Sizes, and the steps from them.
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "18"}));
    EXPECT_EQ(StyleOf(caption).size, 18);
    EXPECT_TRUE(CheckedOnScreen("18"));
    const int16_t at18 = int16_t(caption->bounds.bottom - caption->bounds.top);
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "Veće"}));
    EXPECT_GT(StyleOf(caption).size, 18);
    EXPECT_GT(caption->bounds.bottom - caption->bounds.top, at18) << "laid out larger";
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "Manje"}));
    ASSERT_TRUE(ClickMenuPath(app_->MainFrame(), {"Zaslon", "Tekst", "Manje"}));
    EXPECT_LT(StyleOf(caption).size, 18);

    // A face of the font list: the caption takes it, the recent list learns it.
    ASSERT_GE(FontTableCount(), 3);
    const std::u16string face = FontEntryAt(3)->face;
    ASSERT_TRUE(ClickMenuPath(
        app_->MainFrame(),
        {"Zaslon", "Tekst", std::string(WxFromWide(face.c_str()).utf8_str()).c_str()}));
    EXPECT_EQ(StyleOf(caption).font, 3);
    bool recent = false;
    for (int r = 0; const RecentFontEntry* e = RecentListGetRank(r); ++r)
        recent |= std::u16string(e->face) == face;
    EXPECT_TRUE(recent) << "the recent fonts list has the face";
}

TEST_F(TextCommandsUi, CtrlBackslashStopsTheMotionsOfEveryDocument) {
    // A point running on a circle on a page.
    auto runPoint = [&](SketchRecord* page) {
        InPage(page, [&] {
            GObj* circle = SceneMake(kRowCircle, {ScenePoint(200, 180), ScenePoint(260, 180)});
            ASSERT_NE(circle, nullptr);
            GObj* runner = SceneMake(kRowPointOnPath, {circle});
            ASSERT_NE(runner, nullptr);
            SelClearSelection();
            SelAddObject(runner);
            CmdAnimate(0);
            SelClearSelection();
        });
    };
    SketchRecord* first = Front();
    runPoint(first);
    ASSERT_NE(first->motions, nullptr);
    app_->DocManager()->CreateNewDocument();
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == 2; }, 3000));
    SketchRecord* second = OpenDocuments()[1]->Front();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    runPoint(second);
    ASSERT_NE(second->motions, nullptr);
    ASSERT_NE(first->motions, nullptr) << "the first document's motion runs on";
    // The real key path: Ctrl+\ to the window with the focus.
    Settle(300);
    wxUIActionSimulator sim;
    sim.Char('\\', wxMOD_CONTROL);
    EXPECT_TRUE(ShellRunUntil([&] { return !first->motions && !second->motions; }, 3000));
    for (CDVNAppDoc* d : OpenDocuments()) MarkDocumentSaved(d);
}
