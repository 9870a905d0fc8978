// The main window's menu bar: titles and item texts from the kernel, a menu item activated as a
// click, and keys reaching the kernel's commands through the frame's router.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/viewcore.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudesc.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

namespace {

class ShellMenuUi : public ShellSketchFixture {
  protected:
    // Objects of the front page by genus.
    int Count(int genus) {
        int n = 0;
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
            if (o->genus == genus) ++n;
        return n;
    }
    void SelectOnly(std::initializer_list<GObj*> objects) {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : objects) SelAddObject(o);
        });
        Settle(100);
    }
    int ItemOfRow(int row) {
        int item = -1;
        return MenuFirstItemOfRow(row, &item) ? item : -1;
    }
    wxMenuItem* MenuItemOf(int item) {
        wxMenu* menu = nullptr;
        return app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(kCmdKernelFirst + item),
                                                         &menu);
    }
};

TEST_F(ShellMenuUi, TitlesAndItemTextsFollowTheKernel) {
    wxMenuBar* bar = app_->MainFrame()->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    std::vector<std::u16string> titles;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        titles.push_back(WxToWide(bar->GetMenuLabel(i)));
    EXPECT_EQ(titles,
              (std::vector<std::u16string>{u"Datoteka", u"Uređivanje", u"Zaslon", u"Konstrukcije",
                                           u"Transformacije", u"Mjerenja", u"Graf", u"Pomoć"}));
    MenuFlushUpdates();
    Settle();
    int checked = 0;
    for (int i = 0; i < kMenuItemCap; ++i) {
        if (!MenuItemAt(i)) continue;
        wxMenuItem* item = MenuItemOf(i);
        if (!item || item->IsSubMenu()) continue;
        char16_t text[256];
        MenuItemText(i, text, 256);
        EXPECT_EQ(WxToWide(item->GetItemLabel()), MenuBarEscapeText(text)) << "item " << i;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST_F(ShellMenuUi, MenusAndKeysRunTheKernelsCommands) {
    GObj* a = nullptr;
    GObj* b = nullptr;
    InFront([&] {
        a = ScenePoint(60, 60);
        b = ScenePoint(220, 90);
    });
    ASSERT_TRUE(a && b);
    SelectOnly({a, b});
    MenuFlushUpdates();
    const int segmentItem = ItemOfRow(3);
    ASSERT_GE(segmentItem, 0);
    wxMenuItem* segment = MenuItemOf(segmentItem);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(WxToWide(segment->GetItemLabel()), u"Dužina");
    ASSERT_TRUE(segment->IsEnabled());
    // Activated as a click activates it.
    gtk_menu_item_activate(GTK_MENU_ITEM(segment->GetMenuItem()));
    ASSERT_TRUE(ShellRunUntil([&] { return Count(kGenusSegment) == 1; }, 2000));

    wxUIActionSimulator sim;
    auto key = [&](int keycode, int modifiers = wxMOD_NONE) {
        View()->canvas->SetFocus();
        sim.Char(keycode, modifiers);
        Settle();
    };
    key('z', wxMOD_CONTROL);  // undo
    EXPECT_TRUE(ShellRunUntil([&] { return Count(kGenusSegment) == 0; }, 2000));
    SelectOnly({a, b});
    key('l', wxMOD_CONTROL);  // row 3's shortcut
    EXPECT_TRUE(ShellRunUntil([&] { return Count(kGenusSegment) == 1; }, 2000));

    // Escape clears the selection.
    SelectOnly({a});
    key(WXK_ESCAPE);
    EXPECT_EQ(SelCount(), 0);

    // A Right tap moves a selected free point one pixel, with one undo record.
    SelectOnly({b});
    const double x = reinterpret_cast<PointObject*>(b)->x;
    const UndoRecord* before = Doc()->Front()->undoTop;
    key(WXK_RIGHT);
    EXPECT_TRUE(ShellRunUntil([&] { return reinterpret_cast<PointObject*>(b)->x != x; }, 2000));
    EXPECT_DOUBLE_EQ(reinterpret_cast<PointObject*>(b)->x, x + 1);
    EXPECT_NE(Doc()->Front()->undoTop, before);
    key('z', wxMOD_CONTROL);  // one undo takes the whole move back
    EXPECT_TRUE(ShellRunUntil([&] { return reinterpret_cast<PointObject*>(b)->x == x; }, 2000));
    EXPECT_EQ(Doc()->Front()->undoTop, before);
    EXPECT_EQ(Count(kGenusSegment), 1);

    // Delete removes a selected point (and the segment on it).
    const int points = Count(kGenusPoint);
    SelectOnly({a});
    key(WXK_DELETE);
    EXPECT_TRUE(ShellRunUntil([&] { return Count(kGenusPoint) == points - 1; }, 2000));
    EXPECT_EQ(Count(kGenusSegment), 0);
}

}  // namespace

namespace {

TEST_F(ShellMenuUi, FileNewAndCloseReachTheFramework) {
    wxDocManager* m = app_->DocManager();
    const size_t before = m->GetDocuments().GetCount();
    MenuFlushUpdates();
    int item = -1;
    ASSERT_TRUE(MenuFirstItemOfRow(23, &item));
    wxMenu* menu = nullptr;
    wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
        CommandIdToToolkit(kCmdKernelFirst + item), &menu);
    ASSERT_NE(entry, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
    ASSERT_TRUE(ShellRunUntil([&] { return m->GetDocuments().GetCount() == before + 1; }, 3000));
    Settle(300);
    // The new document is the active one; its shortcut closes it (nothing to save).
    wxUIActionSimulator sim;
    sim.Char('w', wxMOD_CONTROL);
    EXPECT_TRUE(ShellRunUntil([&] { return m->GetDocuments().GetCount() == before; }, 3000));
}

}  // namespace

namespace {

int LiveKernelItems() {
    int n = 0;
    for (int i = 0; i < kMenuItemCap; ++i)
        if (MenuItemAt(i)) ++n;
    return n;
}

TEST_F(ShellMenuUi, ARightClickOpensTheContextMenuAndEscapeLeavesNothingBehind) {
    GObj* a = nullptr;
    InFront([&] { a = ScenePoint(150, 120); });
    ASSERT_NE(a, nullptr);
    View()->canvas->Refresh();
    Settle();
    MenuFlushUpdates();
    const int live = LiveKernelItems();
    wxUIActionSimulator sim;
    sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(150, 120)));
    Settle(100);
    bool closed = false;
    wxTimer* t = new wxTimer;
    t->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Inside the menu's own loop: the menu holds items beyond the bar's (its temporaries).
        EXPECT_GT(LiveKernelItems(), live);
        wxUIActionSimulator s;
        s.Char(WXK_ESCAPE);
        closed = true;
    });
    t->StartOnce(600);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(ShellRunUntil([&] { return closed; }, 4000));
    Settle(300);
    delete t;
    EXPECT_EQ(LiveKernelItems(), live);
    EXPECT_TRUE(GObjIsSelected(a));
}

}  // namespace

namespace {

// A pop-up of the menu backend tracked at a sketch point: it opens at the point's place in the
// view, and gives the command chosen, or nothing when it is closed without a choice.
TEST_F(ShellMenuUi, APopUpAtASketchPointGivesTheChosenCommand) {
    auto* backend = dynamic_cast<WxMenuBackend*>(MenuBarBackend());
    ASSERT_NE(backend, nullptr);
    HMENU popup = backend->NewPopup();
    ASSERT_NE(popup, nullptr);
    const int first = kCmdHighFirst + 1;
    ASSERT_TRUE(MenuBarAppendMenuW(popup, 0, uintptr_t(first), u"Prvi"));
    ASSERT_TRUE(MenuBarAppendMenuW(popup, 0, uintptr_t(first + 1), u"Drugi"));
    wxMenu* menu = backend->MenuOf(popup);
    ASSERT_NE(menu, nullptr);
    Point16 point{};
    InFront([&] {
        const Rect16& w = Doc()->Front()->window;
        point = Point16{int16_t(w.left + 60), int16_t(w.top + 50)};
    });
    const POINT client = ViewSketchToPoint(View()->core.geom, point);
    const wxPoint expected = View()->canvas->ClientToScreen(wxPoint(client.x, client.y));
    struct Case {
        const char* what;
        bool choose;
        int result, command;
    };
    const Case cases[] = {{"the second item chosen", true, 1, first + 1},
                          {"closed without a choice", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxPoint shownAt(-1, -1);
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            GtkWidget* shell = menu->m_menu;
            GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(shell));
            if (window) gdk_window_get_origin(window, &shownAt.x, &shownAt.y);
            if (c.choose) {
                wxMenuItem* item = menu->FindItem(WxMenuIdOf(first + 1));
                gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), item->GetMenuItem(), TRUE);
            } else {
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
            }
        });
        timer.StartOnce(500);
        int command = -1;
        int result = -1;
        InFront([&] { result = MenuBarTrackPopupAt(popup, point, &command); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(command, c.command);
        EXPECT_NEAR(shownAt.x, expected.x, 12);
        EXPECT_NEAR(shownAt.y, expected.y, 12);
        Settle(100);
    }
    backend->DestroyPopup(popup);
}

}  // namespace

namespace {

// A description of one new menu "Vlastiti" holding the item of a row.
std::vector<uint8_t> OwnDescription(int row) {
    std::vector<uint8_t> b;
    auto u16 = [&](int v) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t(v >> 8 & 0xFF));
    };
    int code = -1;
    for (int c = 0; c < kMenuCodeCount && code < 0; ++c) {
        int r = -1;
        if (MenuPositionRow(c, &r) && r == row) code = c;
    }
    EXPECT_GE(code, 0);
    u16(0), u16(1), u16(1);                          // header: A 1, one item
    u16(0), u16(1), u16(0), u16(0), u16(0), u16(0);  // the bar: one entry, no title, no tags
    u16(1);                                          // a nested record
    u16(0), u16(1), u16(0), u16(0);
    for (char ch : std::string("Vlastiti")) b.push_back(uint8_t(ch));
    b.push_back(0), b.push_back(0);  // terminator and the padding of an even title
    u16(0);                          // no tags
    u16(0x8000 | code);
    u16(2);  // trailer: N + A
    return b;
}

std::vector<std::u16string> BarTitles(wxMenuBar* bar) {
    std::vector<std::u16string> titles;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        titles.push_back(WxToWide(bar->GetMenuLabel(i)));
    return titles;
}

TEST_F(ShellMenuUi, EachFrontDocumentShowsItsOwnMenus) {
    wxDocManager* m = app_->DocManager();
    CDVNAppDoc* first = Doc();
    auto* second = static_cast<CDVNAppDoc*>(m->CreateDocument(wxString(), wxDOC_NEW));
    ASSERT_NE(second, nullptr);
    // The new document comes to the front; its window's activation settles first.
    ASSERT_TRUE(ShellRunUntil(
        [&] { return static_cast<CMainFrame*>(app_->MainFrame())->currentDocument == second; },
        3000));
    Settle(500);
    const std::vector<uint8_t> own = OwnDescription(3);
    ASSERT_EQ(DocAddStoredRecord(second->core.kdoc, own.data(), own.size()), 0);
    wxMenuBar* bar = app_->MainFrame()->GetMenuBar();
    const std::vector<std::u16string> builtin = {u"Datoteka",     u"Uređivanje",     u"Zaslon",
                                                 u"Konstrukcije", u"Transformacije", u"Mjerenja",
                                                 u"Graf",         u"Pomoć"};
    const std::vector<std::u16string> ownTitles = {u"Datoteka", u"Uređivanje", u"Zaslon",
                                                   u"Vlastiti", u"Pomoć"};
    struct Step {
        const char* what;
        CDVNAppDoc* doc;
        const std::vector<std::u16string>* titles;
    };
    const Step steps[] = {{"the first document", first, &builtin},
                          {"the document with its own menus", second, &ownTitles},
                          {"the first again", first, &builtin}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        CChildFrame* frame = s.doc->Views().front()->Frame();
        auto inFront = [&] {
            return static_cast<CMainFrame*>(app_->MainFrame())->currentDocument == s.doc;
        };
        // On a loaded machine the display server's focus events for the window activated before
        // can arrive late and take the front back once: activate until it holds for 300 ms.
        for (int attempt = 0; attempt < 3; ++attempt) {
            frame->Activate();
            s.doc->Views().front()->Activate(true);
            s.doc->Views().front()->canvas->SetFocus();
            ASSERT_TRUE(ShellRunUntil(inFront, 3000));
            Settle(300);
            if (inFront()) break;
        }
        EXPECT_EQ(static_cast<CMainFrame*>(app_->MainFrame())->currentDocument, s.doc);
        EXPECT_EQ(BarTitles(bar), *s.titles);
        // The help links head the help menu.
        wxMenu* help = bar->GetMenu(bar->GetMenuCount() - 1);
        ASSERT_GT(help->GetMenuItemCount(), 0u);
        EXPECT_EQ(WxMenuCommandOf(help->FindItemByPosition(0)->GetId()), kCmdHelpLinkFirst);
    }
    // The close box of the document with its own menus, while the other is in front: that
    // document comes to the front with its menus, which hold no close row, so the framework closes
    // it; the bar goes back to the built-in menus of the document left.
    second->Views().front()->Frame()->Close();
    ASSERT_TRUE(ShellRunUntil([&] { return m->GetDocuments().GetCount() == 1; }, 3000));
    EXPECT_TRUE(ShellRunUntil([&] { return BarTitles(bar) == builtin; }, 3000));
}

}  // namespace

namespace {

int downs = 0;
const ViewTrackEntries* kernelEntries = nullptr;
void countDown(int m, const int16_t* p) {
    ++downs;
    kernelEntries->down(m, p);
}
void passMove(int m, const int16_t* p) {
    kernelEntries->move(m, p);
}
void passUp(int m, const int16_t* p) {
    kernelEntries->up(m, p);
}
void passDouble(int m, const int16_t* p) {
    kernelEntries->doubleClick(m, p);
}
const ViewTrackEntries kCounting = {countDown, passMove, passUp, passDouble};

int invalidations = 0;
void (*passInvalidate)(ViewCore*, const RECT&) = nullptr;
void countInvalidate(ViewCore* core, const RECT& r) {
    ++invalidations;
    passInvalidate(core, r);
}

// Opening and closing the main window's menus while the sketch is in use.
class FrameMenuLoopUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        if (HasFatalFailure()) return;
        kernelEntries = ViewTrackEntriesInstall(&kCounting);
        app_->MainFrame()->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
            e.Skip();
            ++opened_;
        });
        app_->MainFrame()->Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& e) {
            e.Skip();
            ++closed_;
        });
    }
    void TearDown() override {
        ViewTrackEntriesInstall(kernelEntries);
        wxUIActionSimulator().KeyUp(WXK_SHIFT);
        ShellSketchFixture::TearDown();
    }
    // Opens the menu bar's first menu with the keyboard.
    bool OpenMenuWithKeys() {
        const int before = opened_;
        wxUIActionSimulator sim;
        sim.KeyDown(WXK_F10);
        sim.KeyUp(WXK_F10);
        return ShellRunUntil([&] { return opened_ > before; }, 3000);
    }
    int Segments() {
        int n = 0;
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
            if (o->genus == kGenusSegment) ++n;
        return n;
    }
    // Closes every shown menu as the toolkit does when it is left.
    static void CloseMenus() {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
            if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
        }
        g_list_free(windows);
    }
    // Opens the menu bar's first menu as its key does, whatever keys are held.
    bool OpenMenuByBar() {
        const int before = opened_;
        GtkWidget* bar = app_->MainFrame()->GetMenuBar()->m_widget;
        gtk_menu_shell_select_first(GTK_MENU_SHELL(bar), TRUE);
        return ShellRunUntil([&] { return opened_ > before; }, 3000);
    }
    int opened_ = 0;
    int closed_ = 0;
};

TEST_F(FrameMenuLoopUi, AMenuEndsTheGestureAndTheClickThatClosesItReachesNoView) {
    int group = 0, index = 0;
    ASSERT_TRUE(ToolboxFindTool(8, 0, &group, &index));
    SketchRecord* previous = nullptr;
    SketchSetCurrent(Doc()->Front(), &previous);
    ToolboxSelectPosition(group, index);
    SketchSetCurrent(previous, nullptr);
    ASSERT_EQ(ToolCurrentId, 8);
    wxUIActionSimulator sim;
    sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(150, 150)));
    Settle(100);
    sim.MouseClick();
    sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(250, 200)));
    ASSERT_TRUE(ShellRunUntil([] { return (ActivityWord & 0x01) != 0; }, 2000));
    Settle(100);
    invalidations = 0;
    ViewCore& core = View()->core;
    passInvalidate = core.invalidate;
    core.invalidate = countInvalidate;
    ASSERT_TRUE(OpenMenuWithKeys());
    core.invalidate = passInvalidate;
    EXPECT_EQ(ActivityWord & 0x01, 0u);
    EXPECT_EQ(Segments(), 0);  // nothing half-built stays
    EXPECT_GT(invalidations, 0);
    // The press that closes the menu is held over the view; the view hears nothing of it.
    Settle(200);
    const int pressed = downs;
    sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(200, 120)));
    Settle(100);
    sim.MouseDown();
    Settle(200);
    CloseMenus();
    ASSERT_TRUE(ShellRunUntil([&] { return closed_ > 0; }, 3000));
    sim.MouseUp();
    Settle(300);
    EXPECT_EQ(downs, pressed);
    EXPECT_EQ(Segments(), 0);
    // The next click is the sketch's again.
    sim.MouseClick();
    EXPECT_TRUE(ShellRunUntil([&] { return downs == pressed + 1; }, 2000));
}

TEST_F(FrameMenuLoopUi, ShiftHeldAsAMenuOpensGivesTheShiftState) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(Doc()->Front(), &previous);
    MenuSetShiftState(0);
    SketchSetCurrent(previous, nullptr);
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    ASSERT_TRUE(ShellRunUntil([] { return wxGetKeyState(WXK_SHIFT); }, 2000));
    ASSERT_TRUE(OpenMenuByBar());
    EXPECT_EQ(MenuShiftHeld, 1);
    CloseMenus();
    sim.KeyUp(WXK_SHIFT);
    ShellRunUntil([&] { return closed_ > 0; }, 3000);
}

// The shortcut column of the real menus is drawn in the program's words, the toolkit's own key
// names (half English) nowhere: Uređivanje's "Odaberite roditelje" reads "Alt+Gore" beside
// "Odaberite djecu" "Alt+Dolje", and Undo gains its Shift while Shift is held as a menu opens.
TEST_F(FrameMenuLoopUi, TheShortcutColumnIsWrittenInCroatian) {
    auto shortcutOfRow = [&](int row) {
        int item = -1;
        if (!MenuFirstItemOfRow(row, &item)) return std::u16string(u"(no item)");
        wxMenu* menu = nullptr;
        wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
            CommandIdToToolkit(kCmdKernelFirst + item), &menu);
        return entry ? WxMenuShortcutText(entry) : std::u16string(u"(no entry)");
    };
    MenuFlushUpdates();
    Settle();
    EXPECT_EQ(shortcutOfRow(48), u"Alt+Gore");
    EXPECT_EQ(shortcutOfRow(49), u"Alt+Dolje");
    EXPECT_EQ(shortcutOfRow(113), u"Del");
    EXPECT_EQ(shortcutOfRow(16), u"Ctrl+O");
    EXPECT_EQ(shortcutOfRow(24), u"Ctrl+Z");
    EXPECT_EQ(shortcutOfRow(3), u"Ctrl+L");
    EXPECT_EQ(shortcutOfRow(5), u"");  // a row without a shortcut shows none
    // Every item of the bar: no toolkit accelerator of its own, no English key name, and a kernel
    // row's text in its column.
    const std::u16string english[] = {u"Up",     u"Down", u"Left", u"Right",
                                      u"Delete", u"Page", u"Home"};
    int shortcuts = 0;
    std::vector<wxMenu*> menus;
    wxMenuBar* bar = app_->MainFrame()->GetMenuBar();
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) menus.push_back(bar->GetMenu(i));
    while (!menus.empty()) {
        wxMenu* menu = menus.back();
        menus.pop_back();
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsSubMenu()) menus.push_back(item->GetSubMenu());
            if (item->IsSeparator() || item->IsSubMenu()) continue;
            const std::u16string text = WxMenuShortcutText(item);
            const int command = CommandIdFromToolkit(item->GetId());
            if (command >= kCmdKernelFirst && command <= kCmdKernelLast) {
                EXPECT_EQ(text, MenuAccelText(MenuBarAccelShownFor(command, MenuShiftState())))
                    << item->GetItemLabel().utf8_string();
            }
            for (const std::u16string& word : english)
                EXPECT_EQ(text.find(word), std::u16string::npos)
                    << item->GetItemLabel().utf8_string();
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(item->GetMenuItem()));
            guint key = 0;
            GdkModifierType mods;
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
            EXPECT_EQ(key, 0u);
            if (!text.empty()) ++shortcuts;
        }
    }
    EXPECT_GT(shortcuts, 20);

    // Shift held as the bar opens: the Undo row shows its Shift form, and back without it.
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    ASSERT_TRUE(ShellRunUntil([] { return wxGetKeyState(WXK_SHIFT); }, 2000));
    ASSERT_TRUE(OpenMenuByBar());
    EXPECT_TRUE(ShellRunUntil([&] { return shortcutOfRow(24) == u"Shift+Ctrl+Z"; }, 2000));
    CloseMenus();
    sim.KeyUp(WXK_SHIFT);
    ShellRunUntil([&] { return closed_ > 0; }, 3000);
    ASSERT_TRUE(ShellRunUntil([] { return !wxGetKeyState(WXK_SHIFT); }, 2000));
    const int closedBefore = closed_;
    ASSERT_TRUE(OpenMenuByBar());
    EXPECT_TRUE(ShellRunUntil([&] { return shortcutOfRow(24) == u"Ctrl+Z"; }, 2000));
    CloseMenus();
    ShellRunUntil([&] { return closed_ > closedBefore; }, 3000);
}

TEST_F(FrameMenuLoopUi, ThePreferencesItemNamesTheAdvancedSheetWhileShiftIsHeld) {
    MenuBackend* backend = MenuBarBackend();
    ASSERT_NE(backend, nullptr);
    MenuEntry first;
    ASSERT_TRUE(backend->EntryAt(backend->Bar(), 0, &first));
    MenuEntry prefs;
    prefs.id = kCmdPreferences;
    prefs.text = u"x";
    ASSERT_TRUE(backend->Insert(first.submenu, 0, prefs));
    wxMenu* menu = nullptr;
    auto text = [&] {
        wxMenuItem* item =
            app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(kCmdPreferences), &menu);
        return item ? item->GetItemLabelText() : wxString();
    };
    FrameUpdatePrefsItem(true);
    EXPECT_EQ(text(), wxString::FromUTF8("Napredne postavke..."));
    FrameUpdatePrefsItem(false);
    EXPECT_EQ(text(), wxString::FromUTF8("Postavke..."));
    backend->Remove(first.submenu, 0);
}

}  // namespace
