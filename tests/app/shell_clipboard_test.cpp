// Cut, copy and paste in the real window through the desktop clipboard under the display: two
// points and their segment selected with Ctrl+A, copied through the Edit menu, pasted with Ctrl+V
// 20 pixels down and right, undone; the clipboard's targets; text from another writer; a paste
// into a second document; a second running program that pastes what this one copied and saves
// it with Ctrl+S; the front page saved as a picture.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
#include "docfile/docfile.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "draw/pixbuf.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/emf.h"
#include "plat/image_codec.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/editcmd.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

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
    // The menu bar's entry of the kernel row's first item (brought up to date), or null.
    wxMenuItem* RowEntry(int row) {
        MenuFlushUpdates();
        int item = -1;
        if (!MenuFirstItemOfRow(row, &item)) return nullptr;
        wxMenu* menu = nullptr;
        return app_->MainFrame()->GetMenuBar()->FindItem(CommandIdToToolkit(kCmdKernelFirst + item),
                                                         &menu);
    }
    // Chooses the row's item through the menu bar, as a click on it does.
    void ChooseRow(int row) {
        wxMenuItem* entry = RowEntry(row);
        ASSERT_NE(entry, nullptr) << row;
        ASSERT_TRUE(entry->IsEnabled()) << row;
        gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
        Settle(300);
    }
    bool RowEnabled(int row) {
        wxMenuItem* entry = RowEntry(row);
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

// ---- a second program

// A fresh folder of the test output.
std::filesystem::path FreshFolder(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::path(plattest::TestOutputDir()) / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A document file with one empty page.
void WriteEmptyDocument(const std::filesystem::path& path) {
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* page = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
    StreamHandle h = 0;
    ASSERT_EQ(StreamOpenWrite(&h, path.u16string().c_str()), 0);
    EXPECT_LT(DocWriteFile(h, doc, 2, nullptr), 20);
    StreamCloseFile(h, nullptr);
    DocFree(doc);
}

// The front page of a document file, read by the kernel: its free points' positions and its
// segments' parents. False when the file does not read.
struct SavedPage {
    std::vector<std::pair<double, double>> points;
    int segments = 0;
    bool segmentJoinsThePoints = false;
};
bool ReadSavedPage(const std::filesystem::path& path, SavedPage* out) {
    *out = {};
    StreamHandle h = 0;
    if (StreamOpenRead(&h, path.u16string().c_str()) != 0) return false;
    DocRecord* doc = nullptr;
    int copy = 0;
    char16_t* message = nullptr;
    SketchRecord* current = CurrentSketch;
    const int rc = DocOpenFromStream(&doc, h, &copy, &message, 0);
    SketchSetCurrent(current, nullptr);
    StreamCloseFile(h, nullptr);
    KernelFree(message);
    if (rc >= 20 || !doc || !doc->frontPage) {
        if (doc) DocFree(doc);
        return false;
    }
    std::vector<GObj*> points;
    for (GObj* o = doc->frontPage->firstObject; o && o != kNoLink; o = o->listNext) {
        if (o->constraint == kRowFree && o->objClass == kClassPoint) {
            const GeomPoint p = PointObjPosition(o);
            out->points.push_back({p.x, p.y});
            points.push_back(o);
        } else if (o->constraint == kRowSegment) {
            ++out->segments;
            GObj* a = GObjListAt(o->parents, 0);
            GObj* b = GObjListAt(o->parents, 1);
            out->segmentJoinsThePoints =
                std::find(points.begin(), points.end(), a) != points.end() &&
                std::find(points.begin(), points.end(), b) != points.end() && a != b;
        }
    }
    std::sort(out->points.begin(), out->points.end());
    DocFree(doc);
    return true;
}

// The mapped top-level window of the display whose _NET_WM_PID is pid, or 0.
Window WindowOfProcess(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32) {
            XWindowAttributes attributes{};
            if (pid_t(*reinterpret_cast<unsigned long*>(data)) == pid &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.width > 300)
                found = children[i];
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// A second copy of the program, started on a document with its own runtime and settings folders
// (so that the single-instance check does not hand the document to this process); killed and
// reaped when the record goes.
class SecondProgram {
  public:
    SecondProgram(const std::filesystem::path& folder, const std::filesystem::path& document) {
        const std::string runtime = (folder / "runtime").string();
        const std::string config = (folder / "config").string();
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(config);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
        env.push_back("XDG_CONFIG_HOME=" + config);
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = DV_DORVANE_PATH;
        std::string path = document.string();
        char* argv[] = {program.data(), path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (folder / "second.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SecondProgram() { End(); }
    pid_t pid() const { return pid_; }
    // Ends the program (it has nothing unsaved to ask about) and waits for it.
    void End() {
        if (!pid_) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
};

// This program copies two points and their segment and stays alive; a second program opened on a
// document takes Ctrl+V and Ctrl+S, typed through the X server with the keyboard focus on its
// window and the pointer resting on its view: the file it saves holds the copies.
TEST_F(ClipboardUi, ASecondProgramPastesWhatThisOneCopiedAndSavesIt) {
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

    const std::filesystem::path folder = FreshFolder("second_program");
    const std::filesystem::path document = folder / "drugi.dvn";
    WriteEmptyDocument(document);
    SecondProgram second(folder, document);
    ASSERT_NE(second.pid(), 0);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window window = 0;
    ASSERT_TRUE(ShellRunUntil(
        [&] { return (window = WindowOfProcess(display, second.pid())) != 0; }, 60000))
        << "the second program's window did not show";
    Settle(1500);  // its first paint and idle passes
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    // The middle of its window lies on its view.
    const wxPoint onView(x + attributes.width / 2, y + attributes.height / 2);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    wxUIActionSimulator sim;
    sim.MouseMove(onView);
    Settle(200);
    sim.MouseClick();
    Settle(500);
    sim.Char('v', wxMOD_CONTROL);
    Settle(1500);  // this program answers the clipboard requests meanwhile
    sim.Char('s', wxMOD_CONTROL);
    SavedPage saved;
    const bool read = ShellRunUntil(
        [&] { return ReadSavedPage(document, &saved) && saved.points.size() == 2; }, 20000);
    second.End();
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(read) << "the saved file holds " << saved.points.size() << " points";
    EXPECT_EQ(saved.segments, 1);
    EXPECT_TRUE(saved.segmentJoinsThePoints);
    // The copies keep the distance of the originals.
    EXPECT_NEAR(saved.points[1].first - saved.points[0].first, 140, 1e-9);
    EXPECT_NEAR(saved.points[1].second - saved.points[0].second, 80, 1e-9);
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
    const std::filesystem::path folder = FreshFolder("picture_save");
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
