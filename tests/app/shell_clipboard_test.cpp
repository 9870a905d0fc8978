// Cut, copy and paste in the real window through the desktop clipboard under the display: two
// points and their segment selected with Ctrl+A, copied through the Edit menu, pasted with Ctrl+V
// 20 pixels down and right, undone; the clipboard's targets; text from another writer; a paste
// into a second document; a paste into a second running program, saved there; the front page
// saved as a picture.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "app/clipcore.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "draw/pixbuf.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/emf.h"
#include "plat/image_codec.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/gl_driver.h"
#include "tests/support/plat_probes.h"
#include "tests/support/sanitizer_options.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "tools/button.h"
#include "tools/editcmd.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

// Last: the X11 headers define short macros (None, Status, Bool) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

constexpr int kRowCopy = 111;
constexpr int kRowPaste = 112;
constexpr int kRowFileNew = 23;

class ClipboardUi : public ShellSketchFixture {
  protected:
    std::vector<GObj*> Listed(SketchRecord* page) {
        std::vector<GObj*> out;
        for (GObj* o = page->firstObject; o && o != kNoLink; o = o->listNext) out.push_back(o);
        return out;
    }
    // The free points of the page, by position (sketch coordinates).
    std::vector<std::pair<double, double>> FreePoints(SketchRecord* page) {
        std::vector<std::pair<double, double>> out;
        for (GObj* o : Listed(page))
            if (o->constraint == kRowFree && o->objClass == kClassPoint) {
                const GeomPoint p = PointObjPosition(o);
                out.push_back({p.x, p.y});
            }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Chooses the row's item through the menu bar, as a click on it does.
    void ChooseRow(int row) {
        ASSERT_TRUE(ChooseMenuRow(row)) << row;
        Settle(300);
    }
    bool RowEnabled(int row) {
        wxMenuItem* entry = MenuRowEntry(row);
        return entry && entry->IsEnabled();
    }
    // A shortcut typed with the pointer resting on the view.
    void Key(char c) {
        wxUIActionSimulator sim;
        sim.MouseMove(View()->canvas->ClientToScreen(wxPoint(380, 260)));
        Settle(100);
        sim.Char(c, wxMOD_CONTROL);
        Settle(300);
    }
    // Decodes the clipboard's image/png and checks that the segment (120, 100)-(260, 180) shows
    // in the segment's colour at its middle, scaled from the copied rectangle's corner, and that
    // a corner of the picture is the background.
    void ExpectPictureShowsSegment(int scale) {
        const std::vector<uint8_t> png = ClipboardReadTarget("image/png");
        ASSERT_FALSE(png.empty());
        plat::DecodedImage image;
        ASSERT_EQ(plat::CodecDecode(png.data(), png.size(), &image), Ok);
        // The selection is still the copied one: its rectangle is the copy's.
        Rect16 copied{};
        InFront([&] { EditCopyRect(&copied); });
        ASSERT_EQ(image.w, (copied.right - copied.left) * scale);
        ASSERT_EQ(image.h, (copied.bottom - copied.top) * scale);
        const uint32_t segment = SegmentColour();
        const auto near = [](uint32_t a, uint32_t b, int by) {
            for (int shift : {0, 8, 16})
                if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > by) return false;
            return true;
        };
        // The line is anti-aliased across the pixels it covers: one of them near the middle takes
        // (nearly) the segment's colour.
        int matching = 0;
        for (int dy = -3 * scale; dy <= 3 * scale; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = (190 - copied.left) * scale + dx;
                const int y = (140 - copied.top) * scale + dy;
                const uint32_t argb = image.px[size_t(y) * image.w + x];
                const uint32_t bgr = (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
                matching += near(bgr, segment, 40);
            }
        EXPECT_GT(matching, 0) << "scale " << scale;
        EXPECT_EQ(image.px[0] & 0xFFFFFF, 0xFFFFFFu) << "scale " << scale;
    }
    uint32_t SegmentColour() {
        for (GObj* o : Listed(Front()))
            if (o->constraint == kRowSegment) return o->colour & 0xFFFFFF;
        return 0;
    }
    // How many objects the front page has selected.
    int Selected() {
        int n = 0;
        InFront([&] { n = SelCount(); });
        return n;
    }
    wxPoint Client(double x, double y) {
        const Rect16 w = Front()->window;
        return wxPoint(int(std::lround(x)) - w.left, int(std::lround(y)) - w.top);
    }
};

TEST_F(ClipboardUi, CopyThroughTheMenuAndPasteTwentyDownRightThenUndo) {
    InFront([] {
        GObj* a = ScenePoint(120, 100);
        GObj* b = ScenePoint(260, 180);
        SceneMake(kRowSegment, {a, b});
        SketchUnionUpdateRect(nullptr);
    });
    Settle(300);
    ASSERT_EQ(Listed(Front()).size(), 3u);
    const wxPoint pastedA = Client(140, 120);
    const wxPoint pastedB = Client(280, 200);
    EXPECT_EQ(Inked(pastedA), 0);
    EXPECT_EQ(Inked(pastedB), 0);
    EXPECT_FALSE(RowEnabled(kRowCopy));

    Key('a');
    EXPECT_EQ(Selected(), 3);
    ChooseRow(kRowCopy);
    // The owner change reaches the kernel: the paste row is ready.
    ASSERT_TRUE(
        ShellRunUntil([] { return ClipboardAvailability().flags[kClipHasSketchData]; }, 3000));
    const std::vector<std::string> targets = ClipboardLastTargets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "DVN500ScriptFormat"), targets.end());
    EXPECT_TRUE(RowEnabled(kRowPaste));

    // The picture of the copied area: the segment's colour where its middle lies.
    ExpectPictureShowsSegment(1);

    Key('v');
    ASSERT_TRUE(ShellRunUntil([&] { return Listed(Front()).size() == 6u; }, 3000));
    Settle(300);
    const auto points = FreePoints(Front());
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points, (std::vector<std::pair<double, double>>{
                          {120, 100}, {140, 120}, {260, 180}, {280, 200}}));
    // The copies show on screen and are the selection.
    EXPECT_GT(Inked(pastedA), 0);
    EXPECT_GT(Inked(pastedB), 0);
    EXPECT_GT(Inked(Client(210, 160)), 0);  // the pasted segment's middle
    EXPECT_EQ(Selected(), 3);

    Key('z');
    ASSERT_TRUE(ShellRunUntil([&] { return Listed(Front()).size() == 3u; }, 3000));
    Settle(300);
    EXPECT_EQ(Inked(pastedA), 0);
    EXPECT_EQ(Inked(pastedB), 0);

    // At the clipboard bitmap scale 2 the picture doubles.
    const int32_t scale = KernelPrefs.clipboardScale;
    KernelPrefs.clipboardScale = 2;
    Key('a');
    ChooseRow(kRowCopy);
    Settle(300);
    ExpectPictureShowsSegment(2);
    KernelPrefs.clipboardScale = scale;
}

// An animate button over a point, copied with its point by Ctrl+A and Ctrl+C and pasted with
// Ctrl+V: the copy reads as the button it came from ("Animirajte točku") and has its size, as the
// window's fonts lay it out.
TEST_F(ClipboardUi, APastedButtonReadsAndMeasuresAsItsSource) {
    GObj* source = nullptr;
    InFront([&] {
        GObj* a = ScenePoint(120, 100);
        a->chainNext = nullptr;
        source = BtnCreate(kBtnAnimate, a, 0);
        SketchUnionUpdateRect(nullptr);
    });
    ASSERT_NE(source, nullptr);
    Settle(300);
    const auto captionOf = [](GObj* button) {
        int length = 0;
        const char16_t* text = LabelGetText(button, kLabelProvisional, &length);
        return std::u16string(text ? text : u"", size_t(length));
    };
    EXPECT_EQ(captionOf(source), u"Animirajte točku");
    Key('a');
    EXPECT_EQ(Selected(), 2);
    Key('c');
    ASSERT_TRUE(
        ShellRunUntil([] { return ClipboardAvailability().flags[kClipHasSketchData]; }, 3000));
    Key('v');
    ASSERT_TRUE(ShellRunUntil([&] { return Listed(Front()).size() == 4u; }, 3000));
    Settle(300);
    GObj* copy = nullptr;
    for (GObj* o : Listed(Front()))
        if (o->objClass == kClassButton && o != source) copy = o;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(BtnOf(copy)->action, kBtnAnimate);
    EXPECT_EQ(captionOf(copy), captionOf(source));
    EXPECT_EQ(copy->bounds.right - copy->bounds.left, source->bounds.right - source->bounds.left);
    EXPECT_EQ(copy->bounds.bottom - copy->bounds.top, source->bounds.bottom - source->bounds.top);
    EXPECT_EQ(BtnOf(copy)->face.bottom, BtnOf(source)->face.bottom);
    EXPECT_GT(source->bounds.bottom - source->bounds.top, source->label.height);
    // The paste is one step back.
    Key('z');
    ASSERT_TRUE(ShellRunUntil([&] { return Listed(Front()).size() == 2u; }, 3000));
}

TEST_F(ClipboardUi, TextFromAnotherWriterLeavesThePasteRowDisabled) {
    wxTheClipboard->UsePrimarySelection(false);
    ASSERT_TRUE(wxTheClipboard->Open());
    ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject("Kut 30°")));
    wxTheClipboard->Close();
    ASSERT_TRUE(ShellRunUntil(
        [] {
            return ClipboardAvailability().flags[kClipHasUnicodeText] &&
                   !ClipboardAvailability().flags[kClipHasSketchData];
        },
        3000));
    EXPECT_FALSE(RowEnabled(kRowPaste));
}

// Input that arrives while the clipboard is read waits for the read: a key already queued when a
// read starts reaches the window only after it. The owner is another connection to the display,
// so the read is a real request answered inside the read's nested loop.
TEST_F(ClipboardUi, InputArrivingWhileTheClipboardIsReadWaitsForTheRead) {
    GdkDisplay* owner = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_NE(owner, nullptr);
    static const char kProbe[] = "sonda";
    static const GtkTargetEntry target = {const_cast<gchar*>("text/x-dorvane-probe"), 0, 0};
    GtkClipboard* board = gtk_clipboard_get_for_display(owner, GDK_SELECTION_CLIPBOARD);
    ASSERT_TRUE(gtk_clipboard_set_with_data(
        board, &target, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar*>(kProbe), sizeof kProbe - 1);
        },
        nullptr, nullptr));
    Settle(200);

    GtkWidget* top = app_->MainFrame()->GetHandle();
    int seen = 0;
    const gulong handler = g_signal_connect(
        top, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer count) -> gboolean {
            if (event->type == GDK_KEY_PRESS && event->key.keyval == GDK_KEY_F19)
                ++*static_cast<int*>(count);
            return FALSE;
        }),
        &seen);
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    key->key.keyval = GDK_KEY_F19;
    key->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(
        key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gdk_event_put(key);
    gdk_event_free(key);

    const std::vector<uint8_t> read = ClipboardReadTarget("text/x-dorvane-probe");
    const int duringRead = seen;
    Settle(200);
    g_signal_handler_disconnect(top, handler);
    gtk_clipboard_clear(board);
    gdk_display_close(owner);

    EXPECT_EQ(std::string(read.begin(), read.end()), kProbe) << "the other connection answered";
    EXPECT_EQ(duringRead, 0) << "the key ran inside the read";
    EXPECT_EQ(seen, 1) << "the key runs once the read is over";
}

TEST_F(ClipboardUi, ACopyPastesIntoASecondDocument) {
    InFront([] {
        GObj* a = ScenePoint(100, 80);
        GObj* b = ScenePoint(200, 80);
        SceneMake(kRowSegment, {a, b});
        SketchUnionUpdateRect(nullptr);
    });
    Settle(200);
    SketchRecord* first = Front();
    Key('a');
    Key('c');
    ASSERT_TRUE(
        ShellRunUntil([] { return ClipboardAvailability().flags[kClipHasSketchData]; }, 3000));
    wxDocManager* m = app_->DocManager();
    const size_t before = m->GetDocuments().GetCount();
    ChooseRow(kRowFileNew);
    ASSERT_TRUE(ShellRunUntil([&] { return m->GetDocuments().GetCount() == before + 1; }, 3000));
    Settle(300);
    SketchRecord* second = FrontSketch;
    ASSERT_NE(second, first);
    ASSERT_TRUE(ShellRunUntil([&] { return RowEnabled(kRowPaste); }, 2000));
    ChooseRow(kRowPaste);
    ASSERT_TRUE(ShellRunUntil([&] { return Listed(second).size() == 3u; }, 3000));
    EXPECT_EQ(Listed(first).size(), 3u);
    // The new page's window starts where the first's did: the copy lands where it was copied.
    const auto points = FreePoints(second);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[1].first - points[0].first, 100, 1e-9);
    // Back to the new page's saved state, so that the quit road asks nothing.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(second, &previous);
    while (second->undoTop) UndoStep(1);
    SketchSetCurrent(previous, nullptr);
}

// ---- drawing order of what is pasted

using PasteDrawOrderUi = ClipboardUi;

// A triangle with its three sides and its interior, copied and pasted into a new document: each
// vertex shows its own colour at its centre (the interior is drawn below it, as on the page it
// came from), and a click on a vertex with the arrow selects that vertex alone. The copy holds
// everything, or the interior and its sides, or the interior alone (the vertices then come along
// as the copy's givens).
TEST_F(PasteDrawOrderUi, APastedTriangleKeepsItsVerticesAboveItsInterior) {
    constexpr int kRowPolygon = 8;
    const double corners[3][2] = {{160, 110}, {330, 130}, {230, 280}};
    GObj *v[3] = {}, *sides[3] = {}, *interior = nullptr;
    InFront([&] {
        for (int i = 0; i < 3; ++i) v[i] = ScenePoint(corners[i][0], corners[i][1]);
        for (int i = 0; i < 3; ++i) sides[i] = SceneMake(kRowSegment, {v[i], v[(i + 1) % 3]});
        interior = SceneMake(kRowPolygon, {v[0], v[1], v[2]});
        SelClearSelection();
        SketchUnionUpdateRect(nullptr);
    });
    ASSERT_TRUE(interior && sides[0] && sides[1] && sides[2]);
    Settle(300);
    SketchRecord* first = Front();
    ASSERT_EQ(Listed(first).size(), 7u);
    const auto near = [](COLORREF a, COLORREF b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 40) return false;
        return true;
    };
    // The points of a page, and the pixel at each one's centre in a view's back buffer.
    const auto vertices = [&](SketchRecord* page) {
        std::vector<GObj*> out;
        for (GObj* o : Listed(page))
            if (o->objClass == kClassPoint) out.push_back(o);
        return out;
    };
    const auto centrePixel = [](CDVNView* view, SketchRecord* page, GObj* point) {
        const GeomPoint p = PointObjPosition(point);
        return plattest::RgbAt(plattest::ViewOf(view->core.port.backDC),
                               int(std::lround(p.x)) - page->window.left,
                               int(std::lround(p.y)) - page->window.top);
    };
    // As built, the vertices show above the interior.
    for (GObj* p : vertices(first))
        ASSERT_TRUE(near(centrePixel(View(), first, p), p->colour & 0xFFFFFF))
            << std::hex << centrePixel(View(), first, p) << " for " << p->colour;

    struct Case {
        const char* what;
        std::vector<GObj*> copied;
        size_t pasted;  // objects the paste makes
    };
    const Case cases[] = {
        {"everything", {v[0], v[1], v[2], sides[0], sides[1], sides[2], interior}, 7},
        {"the interior and its sides", {sides[0], sides[1], sides[2], interior}, 7},
        {"the interior alone", {interior}, 4},
    };
    wxDocManager* m = app_->DocManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InFront([&] {
            SelClearSelection();
            for (GObj* o : c.copied) SelAddObject(o);
        });
        Key('c');
        ASSERT_TRUE(
            ShellRunUntil([] { return ClipboardAvailability().flags[kClipHasSketchData]; }, 3000));
        const size_t before = m->GetDocuments().GetCount();
        ChooseRow(kRowFileNew);
        ASSERT_TRUE(
            ShellRunUntil([&] { return m->GetDocuments().GetCount() == before + 1; }, 3000));
        Settle(300);
        CDVNAppDoc* doc = OpenDocuments().back();
        SketchRecord* second = doc->Front();
        ASSERT_NE(second, first);
        auto* view = dynamic_cast<CDVNView*>(doc->GetFirstView());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(ShellRunUntil([&] { return RowEnabled(kRowPaste); }, 2000));
        ChooseRow(kRowPaste);
        ASSERT_TRUE(ShellRunUntil([&] { return Listed(second).size() == c.pasted; }, 3000));
        // Deselected: the view redraws what that invalidates, as it culls by the objects' bounds.
        InPage(second, [] {
            SelClearSelection();
            ViewPaintRefresh(1);
        });
        Settle(300);
        const std::vector<GObj*> pasted = vertices(second);
        ASSERT_EQ(pasted.size(), 3u);
        for (GObj* p : pasted) {
            const GeomPoint at = PointObjPosition(p);
            SCOPED_TRACE(testing::Message() << "vertex at " << at.x << "," << at.y);
            EXPECT_TRUE(ShellRunUntil(
                [&] { return near(centrePixel(view, second, p), p->colour & 0xFFFFFF); }, 2000))
                << std::hex << centrePixel(view, second, p) << " for " << p->colour;
            // A click on it selects it alone.
            wxUIActionSimulator sim;
            sim.MouseMove(
                view->canvas->ClientToScreen(wxPoint(int(std::lround(at.x)) - second->window.left,
                                                     int(std::lround(at.y)) - second->window.top)));
            Settle(150);
            sim.MouseClick();
            EXPECT_TRUE(ShellRunUntil([&] { return second->selection == p; }, 2000))
                << "selected: class " << (second->selection ? second->selection->objClass : -1)
                << "; the vertex: hidden " << p->hidden << ", preview " << p->preview
                << ", selectable " << p->selectable << ", tool index " << p->toolIndex
                << ", bounds " << p->bounds.left << "," << p->bounds.top << "-" << p->bounds.right
                << "," << p->bounds.bottom << ", in a ring " << (p->ringNext != kNoLink);
            EXPECT_EQ(second->selection ? second->selection->selNext : nullptr, nullptr);
            InPage(second, [] { SelClearSelection(); });
            Settle(500);  // the next vertex's click is no double click
        }
        // The new document closed unchanged, the first one in front again.
        InPage(second, [&] {
            while (second->undoTop) UndoStep(1);
        });
        MarkDocumentSaved(doc);
        ASSERT_TRUE(doc->Close());
        doc->DeleteAllViews();
        ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == before; }, 3000));
        Settle(300);
    }
}

// ---- two programs

// The frame of another process on the display: the widest mapped top-level window whose
// _NET_WM_PID is pid, in root coordinates (empty when it has none yet), and its window id.
wxRect WindowOfProcess(pid_t pid, Window* id) {
    Display* display = gdk_x11_get_default_xdisplay();
    const Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    wxRect best;
    Window rootOut = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (pidAtom == None || !XQueryTree(display, root, &rootOut, &parent, &children, &count))
        return best;
    for (unsigned i = 0; i < count; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &value) != Success)
            continue;
        const bool ours = value && items == 1 && format == 32 &&
                          pid_t(*reinterpret_cast<unsigned long*>(value)) == pid;
        if (value) XFree(value);
        XWindowAttributes a{};
        if (!ours || !XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
            continue;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
        if (a.width > best.width) {
            best = wxRect(x, y, a.width, a.height);
            *id = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

// A second copy of the program, started with its own runtime and settings folders (so that the
// single-instance check does not hand its document to this one) on a document file; ended by
// its pid when it outlives the test.
class SecondProgram {
  public:
    SecondProgram(const std::filesystem::path& folder, const std::string& document) {
        const std::string runtime = (folder / "runtime").string();
        const std::string config = (folder / "config").string();
        std::filesystem::create_directories(runtime);
        std::filesystem::create_directories(config);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // The program's leak check forgives what the window suites forgive: the memory that
        // fontconfig keeps from parsing the machine's configuration, and Mesa's software driver
        // kept loaded (unloaded, it leaves memory that no module is left to own); its sanitizer
        // runs with the test processes' options, so that its leak check can end without crashing.
        const std::string suppressions = (folder / "lsan.supp").string();
        std::ofstream(suppressions) << "leak:libfontconfig.so\n";
        const std::string lsan = "suppressions=" + suppressions;
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
        env = g_environ_setenv(env, "XDG_CONFIG_HOME", config.c_str(), TRUE);
        env = g_environ_setenv(env, "LSAN_OPTIONS", lsan.c_str(), TRUE);
        env = g_environ_setenv(env, "ASAN_OPTIONS", DvAsanOptionsForChild().c_str(), TRUE);
        env = g_environ_setenv(env, "LD_PRELOAD", GlDriverPreload().c_str(), TRUE);
        const gchar* argv[] = {DV_DORVANE_PATH, document.c_str(), nullptr};
        GPid child = 0;
        if (g_spawn_async(folder.c_str(), const_cast<gchar**>(argv), env, G_SPAWN_DO_NOT_REAP_CHILD,
                          nullptr, nullptr, &child, nullptr))
            pid_ = child;
        g_strfreev(env);
    }
    ~SecondProgram() {
        if (pid_ > 0 && !Ended()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    bool Ended() {
        if (pid_ <= 0 || ended_) return true;
        ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
        return ended_;
    }
    int ExitStatus() const { return status_; }

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// The test's program copies two points and their segment; a second running program, opened on
// a copy of an empty document, takes Ctrl+V and Ctrl+S from the keyboard (with no window
// manager the keyboard follows the pointer, which rests on its window) and quits with Ctrl+Q.
// Its file then holds the two points and the segment built on them.
TEST_F(ClipboardUi, ASecondProgramPastesAndSavesTheCopy) {
    const std::filesystem::path folder =
        std::filesystem::path(plattest::TestOutputDir()) / "clipboard_two_programs";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The empty document both start from.
    const std::filesystem::path empty = folder / "prazan.dvn";
    const std::filesystem::path second = folder / "drugi.dvn";
    DocSetModified(Doc()->core.kdoc, 1);
    ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(empty.string())));
    MarkDocumentSaved();
    std::filesystem::copy_file(empty, second);
    const auto emptySize = std::filesystem::file_size(second);

    InFront([] {
        GObj* a = ScenePoint(120, 100);
        GObj* b = ScenePoint(260, 180);
        SceneMake(kRowSegment, {a, b});
        SketchUnionUpdateRect(nullptr);
    });
    Settle(200);
    Key('a');
    Key('c');
    ASSERT_TRUE(
        ShellRunUntil([] { return ClipboardAvailability().flags[kClipHasSketchData]; }, 3000));

    SecondProgram program(folder, second.string());
    ASSERT_GT(program.Pid(), 0);
    wxRect frame;
    Window window = 0;
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            frame = WindowOfProcess(program.Pid(), &window);
            return frame.width > 300 || program.Ended();
        },
        30000))
        << "the second program's window";
    ASSERT_FALSE(program.Ended()) << program.ExitStatus();
    // Its document opens after its first idle pass.
    Settle(3000);
    // The keyboard goes to its window, as a click there would send it; the pointer rests on
    // its view, below the start-up splash, which sits in the middle.
    Display* display = gdk_x11_get_default_xdisplay();
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    wxUIActionSimulator sim;
    sim.MouseMove(frame.x + 80, frame.y + frame.height - 60);
    Settle(300);
    sim.Char('v', wxMOD_CONTROL);
    Settle(2000);
    sim.Char('s', wxMOD_CONTROL);
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            std::error_code e;
            return std::filesystem::file_size(second, e) != emptySize || program.Ended();
        },
        10000))
        << "the second program saved";
    Settle(500);
    sim.Char('q', wxMOD_CONTROL);
    ASSERT_TRUE(ShellRunUntil([&] { return program.Ended(); }, 20000)) << "the program quit";
    EXPECT_TRUE(WIFEXITED(program.ExitStatus()) && WEXITSTATUS(program.ExitStatus()) == 0)
        << program.ExitStatus();

    // The saved file, opened here: the two points and the segment built on them.
    CDVNAppDoc* saved = app_->OpenDocumentFile(second.string());
    ASSERT_NE(saved, nullptr);
    Settle(300);
    SketchRecord* page = saved->Front();
    std::vector<GObj*> points;
    GObj* segment = nullptr;
    for (GObj* o : Listed(page)) {
        if (o->constraint == kRowFree && o->objClass == kClassPoint) points.push_back(o);
        if (o->constraint == kRowSegment) segment = o;
    }
    EXPECT_EQ(Listed(page).size(), 3u);
    ASSERT_EQ(points.size(), 2u);
    ASSERT_NE(segment, nullptr);
    InPage(page, [&] {
        EXPECT_EQ(ArenaCountOf(segment->parents), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(std::find(points.begin(), points.end(), GObjListAt(segment->parents, i)),
                      points.end());
    });
    saved->Close();
    saved->DeleteAllViews();
}

// ---- the picture

wxString picturePath;
wxString answerPicturePath(const wxString&, const wxString&, wxWindow*) {
    return picturePath;
}

// The document saved through its save road with the picture save type: the file is a metafile
// whose frame is the objects' extent grown by 10 pixels (at the screen's millimetres per pixel),
// led by its EMF+ header and drawn with the segment; the document keeps its name, its modified
// state and its selection, and its next save is a document again.
TEST_F(ClipboardUi, SaveAsPictureWritesTheObjectsFrame) {
    GObj* a = nullptr;
    GObj* b = nullptr;
    Rect16 objects{};
    InFront([&] {
        a = ScenePoint(120, 100);
        b = ScenePoint(260, 180);
        GObj* segment = SceneMake(kRowSegment, {a, b});
        SelClearSelection();
        SelAddObject(b);
        Rect16SetEmpty(&objects);
        for (GObj* o : {a, b, segment}) GObjUnionBounds(o, &objects);
        SketchUnionUpdateRect(nullptr);
    });
    Settle(200);
    CDVNAppDoc* doc = Doc();
    const bool modified = doc->IsModified();
    const wxString name = doc->GetFilename();
    const std::filesystem::path folder =
        std::filesystem::path(plattest::TestOutputDir()) / "clipboard_picture_save";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    picturePath = wxString::FromUTF8((folder / "slika.emf").string());
    const SaveFileAsk previous = SaveFileAskInstall(answerPicturePath);
    doc->core.saveType = kSaveTypePicture;
    const bool saved = doc->DoSave(wxString(), true);
    SaveFileAskInstall(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(doc->core.saveType, kSaveTypeNormal);
    EXPECT_EQ(doc->GetFilename(), name);
    EXPECT_EQ(doc->IsModified(), modified);
    EXPECT_EQ(Selected(), 1);

    std::ifstream in(folder / "slika.emf", std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<plat::EmfRecord> records;
    ASSERT_TRUE(plat::EmfWalk(bytes, &records));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[1].type, EMR_GDICOMMENT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[1].bytes.data()) + 12, 4), "EMF+");
    HENHMETAFILE emf = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
    ASSERT_NE(emf, nullptr);
    ENHMETAHEADER header{};
    ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof header, &header), sizeof header);
    const int w = objects.right - objects.left + 20;
    const int h = objects.bottom - objects.top + 20;
    // The screen is the reference device: its millimetres per pixel make the frame.
    const SIZEL mm = header.szlMillimeters, px = header.szlDevice;
    ASSERT_GT(px.cx, 0);
    ASSERT_GT(px.cy, 0);
    EXPECT_EQ(header.rclFrame.right, int(double(w) * mm.cx * 100 / px.cx + 0.5));
    EXPECT_EQ(header.rclFrame.bottom, int(double(h) * mm.cy * 100 / px.cy + 0.5));
    // Played back at its own size, the segment's middle is inked in its colour.
    PictureHandle played = PixBufFromEmf(1, emf);
    DeleteEnhMetaFile(emf);
    ASSERT_NE(played, nullptr);
    ASSERT_EQ((*played)->width, w);
    PixelLock lock{};
    ASSERT_TRUE(PixelLockTake(*played, false, &lock));
    const int mx = 190 - (objects.left - 10), my = 140 - (objects.top - 10);
    const uint32_t colour = SegmentColour();
    int matching = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        const uint32_t p = PixelLockRow(&lock, my + dy)[mx];
        const uint32_t bgr = PixBufBlue(p) << 16 | PixBufGreen(p) << 8 | PixBufRed(p);
        matching += std::abs(int(bgr & 0xFF) - int(colour & 0xFF)) < 40 &&
                    std::abs(int(bgr >> 8 & 0xFF) - int(colour >> 8 & 0xFF)) < 40 &&
                    std::abs(int(bgr >> 16 & 0xFF) - int(colour >> 16 & 0xFF)) < 40;
    }
    PixelLockRelease(&lock);
    ClipDataRelease(played);
    EXPECT_GT(matching, 0);
}

}  // namespace
