// Changes made from the real menus of a saved sketch are undo steps that mark it: a colour item, a
// line style, a point size and the property sheet each enable "Poništite", Ctrl+Z gives the
// pixels back and Ctrl+Y the change again; after the colour alone Ctrl+Q asks once and Da saves
// it, and the file opened again holds it; the property sheet confirmed without a change leaves
// nothing to ask on quitting.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/mdi.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/mfsctrls.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/fake_services.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/captionobj.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

constexpr int kUndoRow = 24;        // "Poništite …"
constexpr int kPropertiesRow = 80;  // "Svojstva..."

class ChangeMarksUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        // Started again on the saved file: nothing more to make.
        if (restarting_) return;
        dir_ = plattest::TestOutputDir() + "/promjene";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ + "/crtez.dvn";
        InFront([&] {
            centre_ = ScenePoint(200, 180);
            circle_ = SceneMake(kRowCircle, {centre_, ScenePoint(260, 180)});
            point_ = ScenePoint(100, 100);
            // A caption, made without starting its edit.
            TextServices noEdit = *TextServicesDefault();
            noEdit.TxtBeginEdit = [](GObj*, int, int, int) {};
            TextServicesGuard guard(noEdit);
            caption_ =
                CaptionNewAtPointBody(Front()->window.left + 120, Front()->window.top + 260, 0, 0);
            if (caption_) {
                auto* t = reinterpret_cast<TextObject*>(caption_);
                MfsTreeFree(t->tree);
                const std::u16string words = u"Trokut";
                t->tree = MfsNewTextNodeW(nullptr, words.data(), int(words.size()));
                ObjClassRelayout(0, caption_);
            }
            SelClearSelection();
            // Drawn at once, as the tools draw what they make.
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        ASSERT_NE(circle_, nullptr);
        ASSERT_NE(caption_, nullptr);
        ASSERT_TRUE(Doc()->DoSave(wxString::FromUTF8(path_), true));
        ASSERT_FALSE(Doc()->IsModified());
        Settle(300);
    }
    ~ChangeMarksUi() override {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool Running() const { return app_->MainFrame() != nullptr; }

    // The view's pixels over the circle and the point, as painted last.
    std::vector<COLORREF> Pixels() const {
        DialogPump(100);
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        const Rect16 window = Front()->window;
        std::vector<COLORREF> out;
        for (int y = 60; y < 320; ++y)
            for (int x = 80; x < 280; ++x)
                out.push_back(plattest::RgbAt(back, x - window.left, y - window.top));
        return out;
    }
    void Select(GObj* obj) const {
        InFront([&] {
            SelClearSelection();
            if (obj) SelAddObject(obj);
        });
    }
    void Key(int keycode) const {
        View()->canvas->SetFocus();
        Settle(50);
        wxUIActionSimulator sim;
        sim.Char(keycode, wxMOD_CONTROL);
        Settle(150);
    }
    bool UndoEnabled() const {
        wxMenuItem* undo = MenuRowEntry(kUndoRow);
        return undo && undo->IsEnabled() &&
               WxToWide(undo->GetItemLabelText()).rfind(u"Poništite", 0) == 0;
    }
    // The colour item "Boja 05" of Zaslon > Boja, activated as a click on it does.
    bool ChooseColour05() const {
        wxMenuItem* item =
            app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(kCmdColourFirst + 4));
        if (!item || !item->IsEnabled()) return false;
        gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
        Settle(150);
        return true;
    }

    // A click in the middle of a window, the pointer moved there first.
    static void ClickOn(wxWindow* w) {
        wxUIActionSimulator sim;
        sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
        DialogPump(100);
        sim.MouseClick();
        DialogPump(150);
    }
    // Svojstva from the menu bar on the selection; in the sheet, "Pokažite oznaku" on the label
    // page clicked, then OK.
    bool PropertiesShowingTheLabel() const {
        bool done = false;
        WhileDialogOpen([&] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            DVNPropPage* page = PropSheetShowPage(d, 169);
            ASSERT_NE(page, nullptr);
            wxWindow* shown = DlgControl(page, 1065);
            ASSERT_NE(shown, nullptr);
            ClickOn(shown);
            ClickOn(DlgControl(d, 1));
            done = true;
        });
        int item = -1;
        if (!MenuFirstItemOfRow(kPropertiesRow, &item)) return false;
        RunKernelItem(item);
        return ShellRunUntil([&] { return done && !ShownPropSheet(); }, 6000);
    }
    // The format bar shown and ready for a style, or null.
    CFormatBar* ShownFormatBar() const {
        auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
        if (!frame) return nullptr;
        CFormatBar* bar = frame->FormatBar();
        InFront([] { CmdTextPaletteToggle(1); });
        if (!ShellRunUntil([&] { return bar->IsShownOnScreen(); }, 3000)) return nullptr;
        Settle(200);
        bar->SyncStyle(true);
        return bar;
    }
    // The format bar's colour arrow clicked and its fifth colour chosen with the keys.
    bool FormatBarColour() const {
        CFormatBar* bar = ShownFormatBar();
        if (!bar) return false;
        bool chosen = false;
        WhileDialogOpen([&] {
            wxUIActionSimulator keys;
            for (int i = 0; i < 5; ++i) {
                keys.Char(WXK_DOWN);
                DialogPump(60);
            }
            keys.Char(WXK_RETURN);
            chosen = true;
        });
        wxWindow* arrow = bar->ColorArrow();
        wxUIActionSimulator sim;
        sim.MouseMove(
            arrow->ClientToScreen(wxPoint(arrow->GetSize().x / 2, arrow->GetSize().y / 2)));
        DialogPump(80);
        sim.MouseClick();
        const bool done =
            ShellRunUntil([&] { return chosen && ShownModalWindows().empty(); }, 5000);
        Settle(200);
        InFront([] { CmdTextPaletteToggle(0); });
        Settle(150);
        return done;
    }
    // The format bar shown, its size box typed into and the key pressed, as a user does.
    bool FormatBarSize(const char* text) const {
        CFormatBar* bar = ShownFormatBar();
        if (!bar) return false;
        wxComboBox* box = bar->SizeBox();
        box->SetFocus();
        DialogPump(80);
        box->SelectAll();
        wxUIActionSimulator sim;
        sim.Text(text);
        DialogPump(150);
        sim.Char(WXK_RETURN);
        DialogPump(300);
        InFront([] { CmdTextPaletteToggle(0); });
        Settle(150);
        return true;
    }

    std::string dir_, path_;
    GObj* caption_ = nullptr;
    GObj* centre_ = nullptr;
    GObj* circle_ = nullptr;
    GObj* point_ = nullptr;
};

TEST_F(ChangeMarksUi, EachChangeIsOneStepThatUndoAndRedoShow) {
    struct Case {
        const char* name;
        GObj* target;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"Boja 05", circle_, [this] { return ChooseColour05(); }},
        {"Stil crte > Iscrtkana", circle_,
         [this] {
             return ClickMenuPath(app_->MainFrame(), {"Zaslon", "Stil crte", "Iscrtkana"});
         }},
        {"the format bar's size on a caption", caption_, [this] { return FormatBarSize("24"); }},
        {"the format bar's colour on a caption", caption_, [this] { return FormatBarColour(); }},
        {"Svojstva: Pokažite oznaku", point_, [this] { return PropertiesShowingTheLabel(); }},
        {"Veličina točke > Velika", point_,
         [this] {
             return ClickMenuPath(app_->MainFrame(), {"Zaslon", "Veličina točke", "Velika"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkDocumentSaved();
        Select(nullptr);
        // The pointer away from the objects, so that no hover lights one of them.
        wxUIActionSimulator sim;
        sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(10, 10)));
        Settle(200);
        ASSERT_TRUE(ShellRunUntil([&] { return !Doc()->IsModified(); }, 2000));
        const std::vector<COLORREF> before = Pixels();
        Select(c.target);
        ASSERT_TRUE(c.run());
        EXPECT_TRUE(Doc()->IsModified());
        EXPECT_TRUE(UndoEnabled());
        Select(nullptr);
        ASSERT_TRUE(ShellRunUntil([&] { return Pixels() != before; }, 5000)) << "drawn changed";
        const std::vector<COLORREF> after = Pixels();
        Key('z');
        EXPECT_TRUE(ShellRunUntil([&] { return Pixels() == before; }, 5000)) << "Ctrl+Z";
        EXPECT_FALSE(Doc()->IsModified());
        Key('y');
        EXPECT_TRUE(ShellRunUntil([&] { return Pixels() == after; }, 5000)) << "Ctrl+Y";
        EXPECT_TRUE(Doc()->IsModified());
    }
}

TEST_F(ChangeMarksUi, AfterTheColourQuitAsksOnceAndYesSavesIt) {
    Select(circle_);
    ASSERT_TRUE(ChooseColour05());
    const uint32_t colour = circle_->colour;
    ASSERT_TRUE(Doc()->IsModified());
    BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_YES});
    Key('q');
    EXPECT_TRUE(ShellRunUntil([&] { return !Running(); }, 6000));
    EXPECT_EQ(boxes.texts.size(), 1u);
    // Opened again, the file holds the colour.
    Restart({path_});
    ASSERT_TRUE(WaitForView());
    GObj* circle = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext)
        if (o->constraint == kRowCircle) circle = o;
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->colour, colour);
}

TEST_F(ChangeMarksUi, PropertiesConfirmedWithoutAChangeLeaveNothingToAsk) {
    Select(point_);
    bool confirmed = false;
    WhileDialogOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        wxWindow* ok = DlgControl(d, 1);
        ASSERT_NE(ok, nullptr);
        wxUIActionSimulator sim;
        sim.MouseMove(ok->ClientToScreen(wxPoint(ok->GetSize().x / 2, ok->GetSize().y / 2)));
        DialogPump(100);
        sim.MouseClick();
        confirmed = true;
    });
    int item = -1;
    ASSERT_TRUE(MenuFirstItemOfRow(kPropertiesRow, &item));
    RunKernelItem(item);
    ASSERT_TRUE(ShellRunUntil([&] { return confirmed && !ShownPropSheet(); }, 6000));
    EXPECT_FALSE(Doc()->IsModified());
    BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_CANCEL});
    Key('q');
    EXPECT_TRUE(ShellRunUntil([&] { return !Running(); }, 6000));
    EXPECT_TRUE(boxes.texts.empty());
}

// ---- DocTabMarkUi: the document's tab (its window's title on the main window's tabs) shows "*"
// while the document has changes not saved, whichever road made them.

class DocTabMarkUi : public ChangeMarksUi {
  protected:
    // The text of the document's tab as the main window's tabs show it.
    static std::string TabText(CDVNView* view) {
        auto* main = dynamic_cast<wxMDIParentFrame*>(wxTheApp->GetTopWindow());
        if (!main || !main->GetClientWindow() || !view || !view->Frame()) return "";
        GtkNotebook* book = GTK_NOTEBOOK(main->GetClientWindow()->m_widget);
        const gchar* text = gtk_notebook_get_tab_label_text(book, view->Frame()->m_widget);
        return text ? text : "";
    }
    int Objects() const {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) ++n;
        return n;
    }
    static bool Marked(CDVNView* view) { return TabText(view).find('*') != std::string::npos; }
    // The point tool and a click at a client point of the first view: a new point.
    void NewPoint(wxPoint client) const {
        PaletteRunCommand(kPaletteCommandBase + kToolPoint);
        Settle(100);
        wxUIActionSimulator sim;
        sim.MouseMove(View()->canvas->ClientToScreen(client));
        Settle(100);
        sim.MouseClick();
        Settle(200);
    }
};

TEST_F(DocTabMarkUi, EachChangeMarksTheTabAndUndoingToTheSavedStateClearsIt) {
    const std::string saved = TabText(View());
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(Marked(View())) << "saved: no mark";
    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"Boja 05",
         [this] {
             Select(circle_);
             return ChooseColour05();
         }},
        {"Stil crte > Iscrtkana",
         [this] {
             Select(circle_);
             return ClickMenuPath(app_->MainFrame(), {"Zaslon", "Stil crte", "Iscrtkana"});
         }},
        {"a new point",
         [this] {
             Select(nullptr);
             const int before = Objects();
             NewPoint(wxPoint(330, 90));
             return Objects() == before + 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkDocumentSaved();
        ASSERT_TRUE(ShellRunUntil([&] { return !Marked(View()); }, 2000)) << TabText(View());
        ASSERT_TRUE(c.run());
        ASSERT_TRUE(Doc()->IsModified());
        EXPECT_TRUE(ShellRunUntil([&] { return Marked(View()); }, 2000)) << TabText(View());
        EXPECT_EQ(TabText(View()), saved + "*");
        Key('z');
        ASSERT_FALSE(Doc()->IsModified()) << "back at the saved state";
        EXPECT_TRUE(ShellRunUntil([&] { return !Marked(View()); }, 2000)) << TabText(View());
    }
}

TEST_F(DocTabMarkUi, AModifiedUntitledSketchIsMarkedAndAfterClosingOneTheKeysReachTheOther) {
    // Ctrl+N: a second, untitled document in front, unmarked until a point is made in it.
    const std::vector<CDVNAppDoc*> before = OpenDocuments();
    Key('n');
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == before.size() + 1; }, 5000));
    CDVNAppDoc* untitled = OpenDocuments().back();
    ASSERT_FALSE(untitled->Views().empty());
    CDVNView* view = untitled->Views().front();
    ASSERT_TRUE(ShellRunUntil([&] { return view->canvas->IsShownOnScreen(); }, 3000));
    Settle(300);
    EXPECT_FALSE(Marked(view)) << TabText(view);
    PaletteRunCommand(kPaletteCommandBase + kToolPoint);
    Settle(100);
    wxUIActionSimulator sim;
    sim.MouseMove(view->canvas->ClientToScreen(wxPoint(120, 120)));
    Settle(100);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return untitled->IsModified(); }, 3000));
    EXPECT_TRUE(ShellRunUntil([&] { return Marked(view); }, 2000)) << TabText(view);
    // Back to unmodified (as if saved): the untitled sketch closes with Ctrl+W, asking nothing.
    MarkDocumentSaved(untitled);
    Settle(200);
    sim.Char('w', wxMOD_CONTROL);
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == before.size(); }, 5000));
    Settle(300);
    // No click: Ctrl+O opens the file dialog at once.
    bool opened = false;
    WhileDialogOpen(
        [&] {
            opened = true;
            for (GtkWindow* w : ShownModalWindows()) CancelModalWindow(w);
        },
        StepsDeadline(5000));
    sim.Char('o', wxMOD_CONTROL);
    EXPECT_TRUE(ShellRunUntil([&] { return opened; }, 6000)) << "the file dialog opened";
    Settle(300);
    EXPECT_TRUE(ShownModalWindows().empty());
}

}  // namespace
