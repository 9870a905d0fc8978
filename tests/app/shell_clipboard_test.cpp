// Cut, copy and paste in the real window through the desktop clipboard under the display: two
// points and their segment selected with Ctrl+A, copied through the Edit menu, pasted with Ctrl+V
// 20 pixels down and right, undone; the clipboard's targets; text from another writer; a paste
// into a second document; the front page saved as a picture.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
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
#include "docfile/prefs.h"
#include "draw/pixbuf.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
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
