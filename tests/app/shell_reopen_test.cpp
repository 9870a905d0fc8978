// A user's own sketch, saved and opened again through the real file dialogs: a page with points,
// a segment, a circle, a polygon, an arc, every measurement of the Measure menu, a coordinate
// system with a plotted point, shown labels and a moved caption. The reopened page must draw
// exactly as the saved one did, and keep doing so after a drag; a name typed without extension
// gets the document's, and a document opens whatever its name.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "tests/app/chooser_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"
#include "text/mfsmarkup.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

namespace fs = std::filesystem;

// --- The scene ---

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> rgb;
};

Pixels backBuffer(CDVNView* view) {
    const plat::PixelView v = plattest::ViewOf(view->core.port.backDC);
    return {v.width, v.height, plattest::RgbPixels(v)};
}

// Writes the pixels as a PPM file beside the test output, for a look when they differ.
void writePpm(const Pixels& p, const std::string& name) {
    const std::string path = plattest::TestOutputDir() + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", p.width, p.height);
    for (COLORREF c : p.rgb) {
        const unsigned char rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// How many pixels differ, and the box around them.
struct Difference {
    int count = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Difference compare(const Pixels& a, const Pixels& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height) {
        d.count = -1;
        return d;
    }
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const size_t i = size_t(y) * size_t(a.width) + size_t(x);
            if (a.rgb[i] == b.rgb[i]) continue;
            ++d.count;
            d.left = std::min(d.left, x);
            d.top = std::min(d.top, y);
            d.right = std::max(d.right, x);
            d.bottom = std::max(d.bottom, y);
        }
    }
    return d;
}

void expectSamePixels(const Pixels& a, const Pixels& b, const std::string& what) {
    const Difference d = compare(a, b);
    if (d.count != 0) {
        writePpm(a, what + "-a");
        writePpm(b, what + "-b");
    }
    EXPECT_EQ(d.count, 0) << what << ": " << a.width << "x" << a.height << " against " << b.width
                          << "x" << b.height << ", differing in " << d.left << "," << d.top
                          << " ... " << d.right << "," << d.bottom;
}

// Every object's class, bounds, label box and text markup with its laid-out size, one line each:
// written beside the pixels, so that a difference can be traced to the object that drew it.
std::string dumpPage(SketchRecord* page) {
    std::string out;
    for (GObj* o = page->firstObject; o; o = o->listNext) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "class %d genus %d bounds %d %d %d %d label %d off %d %d pos %d %d wh %d %d ",
                      o->objClass, o->genus, o->bounds.left, o->bounds.top, o->bounds.right,
                      o->bounds.bottom, o->label.shown, o->label.offsetX, o->label.offsetY,
                      o->label.positionX, o->label.positionY, o->label.width, o->label.height);
        out += line;
        if (GObjClassRows[o->objClass].textRecords) {
            MfsNode* tree = reinterpret_cast<TextObject*>(o)->tree;
            std::u16string m(MfsWriteTemplate(tree, nullptr, 0, nullptr), u'\0');
            MfsWriteTemplate(tree, m.data(), m.size(), nullptr);
            out += WxFromWide(m).utf8_str();
            char lay[128];
            std::snprintf(lay, sizeof lay, " [w %d top %d desc %d]", tree ? tree->width : -1,
                          tree ? tree->top : -1, tree ? tree->descent : -1);
            out += lay;
        }
        out += "\n";
    }
    return out;
}
void dumpTo(SketchRecord* page, const std::string& name) {
    const std::string path = plattest::TestOutputDir() + "/" + name + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs(dumpPage(page).c_str(), f);
    std::fclose(f);
}

class ShellReopenUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
        app_->MainFrame()->Raise();
        Settle();
        dir_ = plattest::TestOutputDir() + "/reopen";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        for (CDVNAppDoc* doc : OpenDocuments()) {
            if (!doc->core.kdoc) continue;
            doc->core.kdoc->modified = 0;
            for (int i = 0; i < doc->core.kdoc->lists[kDocPages].count; ++i) {
                SketchRecord* page = DocSketchAt(doc->core.kdoc, i);
                page->savedMark = page->undoTop;
            }
        }
        ShellFixture::TearDown();
    }

    CDVNAppDoc* LastDoc() const {
        const std::vector<CDVNAppDoc*> docs = OpenDocuments();
        return docs.empty() ? nullptr : docs.back();
    }

    // Runs a command of the main window's menus as a click on the item would.
    void MenuCommand(int toolkitId) {
        wxCommandEvent event(wxEVT_MENU, toolkitId);
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        Settle(100);
    }

    template <typename F>
    void InSketch(SketchRecord* page, F f) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(page, &previous);
        f();
        SketchSetCurrent(previous, nullptr);
    }

    int ObjectCount(SketchRecord* page) {
        int n = 0;
        for (GObj* o = page->firstObject; o; o = o->listNext) ++n;
        return n;
    }

    // Selects the objects in order and activates the menu row's item as a click does; returns
    // the objects it made (the new selection first).
    std::vector<GObj*> Row(SketchRecord* page, int row, std::initializer_list<GObj*> selected,
                           bool required = true) {
        InSketch(page, [&] {
            SelClearSelection();
            for (GObj* o : selected) SelAddObject(o);
        });
        Settle(50);
        MenuFlushUpdates();
        int item = -1;
        EXPECT_TRUE(MenuFirstItemOfRow(row, &item)) << "row " << row;
        wxMenu* menu = nullptr;
        wxMenuItem* mi = item < 0 ? nullptr
                                  : app_->MainFrame()->GetMenuBar()->FindItem(
                                        CommandIdToToolkit(kCmdKernelFirst + item), &menu);
        EXPECT_NE(mi, nullptr) << "row " << row;
        if (!mi) return {};
        if (!mi->IsEnabled()) {
            // An item whose command is not built yet stays disabled; any other is refused.
            const MenuItem* it = MenuItemAt(item);
            if (it && it->execute >= 0 && it->execute < kCommandExecCount &&
                !CommandTable[22 + it->execute].ready) {
                EXPECT_FALSE(required) << "row " << row << " is not built";
                return {};
            }
            refused_.push_back(row);
            EXPECT_FALSE(required) << "row " << row << " " << mi->GetItemLabel().utf8_str();
            return {};
        }
        const int before = ObjectCount(page);
        std::vector<GObj*> old;
        for (GObj* o = page->firstObject; o; o = o->listNext) old.push_back(o);
        gtk_menu_item_activate(GTK_MENU_ITEM(mi->GetMenuItem()));
        ShellRunUntil([&] { return ObjectCount(page) > before; }, 2000);
        Settle(50);
        std::vector<GObj*> made;
        for (GObj* o = page->firstObject; o; o = o->listNext)
            if (std::find(old.begin(), old.end(), o) == old.end()) made.push_back(o);
        EXPECT_FALSE(made.empty()) << "row " << row << " made nothing";
        return made;
    }
    GObj* RowOne(SketchRecord* page, int row, std::initializer_list<GObj*> selected,
                 bool required = true) {
        std::vector<GObj*> made = Row(page, row, selected, required);
        return made.empty() ? nullptr : made.back();
    }

    // The view's pixels once its page is drawn whole, as a view that opens the page draws it:
    // the pieces repainted while a page is built may leave antialiased edges that a whole redraw
    // does not (a fault of the view's partial repaints, not of the page).
    Pixels wholeDrawing(CDVNView* view) {
        InSketch(view->Doc()->Front(), [] {
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        view->canvas->Refresh();
        Settle(300);
        return backBuffer(view);
    }

    // Drags with the pointer from one client point of the view to another, in steps.
    void Drag(CDVNView* view, wxPoint from, wxPoint to) {
        wxUIActionSimulator sim;
        sim.MouseMove(view->canvas->ClientToScreen(from));
        Settle(100);
        sim.MouseDown();
        Settle(50);
        for (int i = 1; i <= 8; ++i) {
            sim.MouseMove(view->canvas->ClientToScreen(from + (to - from) * i / 8));
            Settle(30);
        }
        sim.MouseUp();
        Settle(200);
    }

    // The page of the front document's view, built as a user builds it.
    struct Scene {
        GObj* a;
        GObj* b;
        GObj* c;
        GObj* caption;  // the measurement whose caption was moved
    };
    Scene Build(CDVNView* view) {
        SketchRecord* page = view->Doc()->Front();
        Scene s{};
        GObj *d = nullptr, *e = nullptr, *f = nullptr, *g = nullptr, *h = nullptr;
        // Interiors take the page's interior colour, not a random one, so that two pages built
        // the same way draw the same.
        page->settings.randomInteriors = 0;
        InSketch(page, [&] {
            s.a = ScenePoint(70, 250);
            s.b = ScenePoint(230, 300);
            s.c = ScenePoint(140, 150);
            d = ScenePoint(430, 140);
            e = ScenePoint(490, 150);
            f = ScenePoint(360, 330);
            g = ScenePoint(440, 390);
            h = ScenePoint(520, 320);
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        Settle(100);
        GObj* ab = RowOne(page, 3, {s.a, s.b});            // Dužina
        GObj* bc = RowOne(page, 3, {s.b, s.c});            // Dužina
        GObj* circle = RowOne(page, 7, {d, e});            // Kružnica: središte + točka
        GObj* polygon = RowOne(page, 9, {s.a, s.b, s.c});  // Unutarnjost
        GObj* arc = RowOne(page, 115, {f, g, h});          // luk kroz tri točke
        if (!ab || !bc || !circle || !polygon || !arc) return s;
        // Every measurement of the Measure menu and of its analytic part.
        RowOne(page, 33, {ab});                         // Duljina
        RowOne(page, 34, {s.a, s.c});                   // Udaljenost
        RowOne(page, 35, {polygon});                    // Opseg
        RowOne(page, 36, {circle});                     // Opseg kružnice
        s.caption = RowOne(page, 37, {s.a, s.c, s.b});  // Kut
        RowOne(page, 38, {polygon});                    // Površina
        RowOne(page, 39, {arc});                        // Središnji kut
        RowOne(page, 40, {arc});                        // Duljina kružnog luka
        RowOne(page, 41, {ab});                         // Nagib
        RowOne(page, 42, {circle});                     // Polumjer
        RowOne(page, 43, {ab, bc});                     // Omjer
        GObj* x = RowOne(page, 82, {s.c});              // apscisa
        GObj* y = RowOne(page, 83, {s.c});              // ordinata
        RowOne(page, 119, {s.a, s.b});                  // koordinatna udaljenost
        RowOne(page, 120, {bc});                        // nagib u koordinatnom sustavu
        // Koordinate and Jednadžba stay disabled while their commands are not built.
        RowOne(page, 45, {s.b}, false);     // Koordinate
        RowOne(page, 46, {circle}, false);  // Jednadžba
        // The abscissa and ordinate plotted as a point of the coordinate system.
        if (x && y) RowOne(page, 60, {x, y});
        // Labels shown on the triangle's points: the measurements of them show theirs, the
        // Display menu's row the others.
        InSketch(page, [&] {
            SelClearSelection();
            for (GObj* o : {s.a, s.b, s.c})
                if (!o->label.shown) SelAddObject(o);
        });
        Settle(50);
        MenuFlushUpdates();
        int item = -1;
        if (page->selection && MenuFirstItemOfRow(72, &item)) {
            wxMenu* menu = nullptr;
            if (wxMenuItem* mi = app_->MainFrame()->GetMenuBar()->FindItem(
                    CommandIdToToolkit(kCmdKernelFirst + item), &menu))
                gtk_menu_item_activate(GTK_MENU_ITEM(mi->GetMenuItem()));
        }
        Settle(100);
        EXPECT_TRUE(s.a->label.shown && s.b->label.shown && s.c->label.shown);
        InSketch(page, [] { SelClearSelection(); });
        Settle(100);
        // The angle's caption moved by the pointer.
        if (s.caption) {
            const Rect16 box = s.caption->bounds;
            const wxPoint at((box.left + box.right) / 2, (box.top + box.bottom) / 2);
            Drag(view, at, at + wxPoint(40, 60));
            InSketch(page, [] { SelClearSelection(); });
            Settle(200);
        }
        return s;
    }

    std::string dir_;
    std::vector<int> refused_;  // measurement rows whose items were disabled
};

TEST_F(ShellReopenUi, ASavedSketchOpensAgainDrawingExactlyAsItWasSaved) {
    CDVNAppDoc* first = Doc();
    CDVNView* view = View();
    ASSERT_NE(view, nullptr);
    const Scene built = Build(view);
    ASSERT_NE(built.caption, nullptr);
    EXPECT_TRUE(refused_.empty()) << "measurement rows refused: " << refused_.size();
    const Pixels saved = wholeDrawing(view);
    dumpTo(first->Front(), "dump-saved");

    // Save As through the dialog: the folder chosen, the name typed without extension, Enter.
    const std::string folder = dir_;
    ChooserDriver saving({
        [&](GtkWidget* chooser) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
        },
        [&](GtkWidget* chooser) {
            pressKey(chooser, GDK_KEY_a, GDK_CONTROL_MASK);
            typeText(chooser, "crtez");
        },
        [&](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
    });
    MenuCommand(kToolkitOpen + 4);  // Spremite kao
    EXPECT_TRUE(saving.done());
    const std::string path = dir_ + "/crtez.dvn";
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir_ + "/crtez"));
    EXPECT_FALSE(first->IsModified());
    EXPECT_EQ(WxToWide(first->GetFilename()), WxToWide(wxString::FromUTF8(path)));

    // Closed, then opened through the Open dialog, which offers the documents and every file.
    MenuCommand(kToolkitOpen + 1);  // Zatvorite
    ASSERT_TRUE(OpenDocuments().empty());
    std::vector<std::string> filters;
    ChooserDriver opening({
        [&](GtkWidget* chooser) {
            GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
            for (GSList* l = list; l; l = l->next)
                filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data)));
            g_slist_free(list);
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
        },
        [](GtkWidget*) {},
        [](GtkWidget*) {},
        [&](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
    });
    MenuCommand(kToolkitOpen);  // Otvorite
    EXPECT_TRUE(opening.done());
    EXPECT_EQ(filters,
              (std::vector<std::string>{"Dorvane Dokument (*.dvn;*.dv4)", "Sve Datoteke (*.*)"}));
    CDVNAppDoc* reopened = LastDoc();
    ASSERT_NE(reopened, nullptr);
    ASSERT_FALSE(reopened->Views().empty());
    CDVNView* reopenedView = reopened->Views().front();
    ASSERT_TRUE(ShellRunUntil([&] { return reopenedView->core.initialised; }, 3000));
    Settle(300);
    dumpTo(reopened->Front(), "dump-reopened");
    expectSamePixels(saved, backBuffer(reopenedView), "reopened");

    // A second page built the same way, and the same drag of a free point on both.
    MenuCommand(kToolkitOpen + 2);  // Novi
    CDVNAppDoc* second = LastDoc();
    ASSERT_NE(second, reopened);
    CDVNView* secondView = second->Views().front();
    ASSERT_TRUE(ShellRunUntil([&] { return secondView->core.initialised; }, 3000));
    Settle(200);
    const Scene again = Build(secondView);
    expectSamePixels(saved, wholeDrawing(secondView), "built again");
    const wxPoint from(140, 150), to(175, 120);
    Drag(secondView, from, to);
    reopenedView->Frame()->Activate();
    Settle(300);
    Drag(reopenedView, from, to);
    secondView->Frame()->Activate();
    Settle(300);
    reopenedView->Frame()->Activate();
    Settle(300);
    const Pixels draggedSecond = backBuffer(secondView);
    const Pixels draggedReopened = backBuffer(reopenedView);
    dumpTo(second->Front(), "dump-dragged-second");
    dumpTo(reopened->Front(), "dump-dragged-reopened");
    EXPECT_NE(compare(saved, draggedSecond).count, 0) << "the drag moved nothing";
    expectSamePixels(draggedSecond, draggedReopened, "dragged");
    (void)again;
}

TEST_F(ShellReopenUi, ADocumentOpensByWhatItHoldsWhateverItsName) {
    CDVNView* view = View();
    const Scene built = Build(view);
    ASSERT_NE(built.caption, nullptr);
    // Saved under another name, so that no copy opens while its file is open.
    const std::string path = dir_ + "/izvor.dvn";
    ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(path)));
    // The document under its own name, opened through the dialog, shows what every other name
    // must show.
    Pixels original;
    for (const char* name : {"izvorni.dvn", "slika.png", "bez_nastavka", "Crtez.DVN.staro"}) {
        SCOPED_TRACE(name);
        const std::string renamed = dir_ + "/" + name;
        fs::copy_file(path, renamed, fs::copy_options::overwrite_existing);
        const size_t before = OpenDocuments().size();
        ChooserDriver opening({
            [&](GtkWidget* chooser) {
                gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), renamed.c_str());
            },
            [](GtkWidget*) {},
            [](GtkWidget*) {},
            [&](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
        });
        MenuCommand(kToolkitOpen);
        EXPECT_TRUE(opening.done());
        ASSERT_EQ(OpenDocuments().size(), before + 1);
        CDVNAppDoc* doc = LastDoc();
        CDVNView* opened = doc->Views().front();
        ASSERT_TRUE(ShellRunUntil([&] { return opened->core.initialised; }, 3000));
        Settle(300);
        if (original.rgb.empty())
            original = backBuffer(opened);
        else
            expectSamePixels(original, backBuffer(opened), name);
        doc->Close();
        doc->DeleteAllViews();
        Settle(100);
    }
}

}  // namespace
