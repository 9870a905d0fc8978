// Pictures dropped on the real view: PNG files handed to the view's drop target become picture
// objects, the first centred on the drop point, the next ones at the default place; the window
// shows their pixels, a drop onto a picture replaces them (undone through the Edit menu), clicks
// select a picture by its opaque pixels only and a selected picture shows its handles.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/clipcore.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/palette.h"
#include "app/propsheet.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "calc/sampled.h"
#include "docfile/docfile.h"
#include "docfile/stream.h"
#include "draw/glbuffer.h"
#include "draw/imagestore.h"
#include "draw/picmesh.h"
#include "draw/picture.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/gl_probe.h"
#include "plat/image_codec.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/track.h"

namespace {

class PictureDropUi : public ShellFixture {
  protected:
    // A failed assertion leaves the document changed: it is marked saved so that the shut-down
    // asks nothing.
    void TearDown() override {
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }

    // A PNG file of w x h in one colour in the test output folder.
    std::string pngFile(const std::string& name, int w, int h, uint32_t colour) {
        return pngFileOf(name, w, h, [colour](int, int) { return colour; });
    }

    // A drop of the files at (x, y) through the view's drop target: enter, drop, data, leave.
    bool drop(int x, int y, const std::vector<std::string>& files) {
        ViewDropTarget* target = View()->drop;
        EXPECT_EQ(target->OnEnter(x, y, wxDragCopy), wxDragCopy);
        EXPECT_TRUE(target->OnDrop(x, y));
        DropOffer offer;
        for (const std::string& f : files) offer.files.emplace_back(f.begin(), f.end());
        const bool placed = target->Place(x, y, offer);
        target->OnLeave();
        Settle();
        return placed;
    }

    // The pictures of the front sketch, in list order.
    std::vector<GObj*> pictures() const {
        std::vector<GObj*> out;
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kPicClass) out.push_back(o);
        return out;
    }

    static const PicObject& pic(GObj* obj) { return *reinterpret_cast<const PicObject*>(obj); }

    // A PNG file of w x h whose pixel (x, y) is colour(x, y).
    template <typename F>
    std::string pngFileOf(const std::string& name, int w, int h, F colour) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px[size_t(y) * w + x] = colour(x, y);
        std::vector<uint8_t> png;
        EXPECT_EQ(plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4, 96,
                                       96, &png),
                  Ok);
        const std::string path = plattest::TestOutputDir() + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
        return path;
    }

    // The view's canvas as the screen shows it, also written to the test output folder as name.
    wxImage capture(const std::string& name) {
        wxImage image = ScreenCapture(View()->canvas);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        image.SaveFile(plattest::TestOutputDir() + "/" + name + ".png", wxBITMAP_TYPE_PNG);
        return image;
    }

    // The view's back buffer, from which the window is painted, also written out as name.
    wxImage buffer(const std::string& name) {
        const plat::PixelView v = plattest::ViewOf(View()->core.port.backDC);
        wxImage image(v.width, v.height);
        for (int y = 0; y < v.height; y++)
            for (int x = 0; x < v.width; x++) {
                const COLORREF c = plattest::RgbAt(v, x, y);
                image.SetRGB(x, y, GetRValue(c), GetGValue(c), GetBValue(c));
            }
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        image.SaveFile(plattest::TestOutputDir() + "/" + name + ".png", wxBITMAP_TYPE_PNG);
        return image;
    }

    // The client point of a sketch point.
    wxPoint client(GeomPoint p) {
        const Rect16 w = Doc()->Front()->window;
        return wxPoint(int(std::floor(p.x)) - w.left, int(std::floor(p.y)) - w.top);
    }

    static bool near(const wxImage& image, wxPoint at, uint8_t r, uint8_t g, uint8_t b) {
        if (at.x < 0 || at.y < 0 || at.x >= image.GetWidth() || at.y >= image.GetHeight())
            return false;
        return std::abs(image.GetRed(at.x, at.y) - r) <= 8 &&
               std::abs(image.GetGreen(at.x, at.y) - g) <= 8 &&
               std::abs(image.GetBlue(at.x, at.y) - b) <= 8;
    }

    void click(wxPoint at) {
        wxUIActionSimulator sim;
        sim.MouseMove(View()->canvas->ClientToScreen(at));
        Settle(100);
        sim.MouseClick();
        Settle(300);
    }

    // The Edit menu's undo row, brought up to date and run through the main frame.
    void menuUndo() {
        MenuFlushUpdates();
        int undoItem = -1;
        for (int i = 0; i < kMenuItemCap && undoItem < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && MenuRowTable[it->row].handler == 2 && (it->argument & 1) == 0) undoItem = i;
        }
        ASSERT_GE(undoItem, 0);
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + undoItem));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        Settle(300);
    }

    // Presses on the picture's bottom-right handle, moves to `to` in steps (with the key held,
    // when given) and releases.
    void dragHandle(GObj* obj, wxPoint to, int key) {
        wxUIActionSimulator sim;
        const wxPoint from = client(pic(obj).corners[2]);
        sim.MouseMove(View()->canvas->ClientToScreen(from));
        Settle(150);
        if (key) sim.KeyDown(key);
        sim.MouseDown();
        Settle(100);
        for (int i = 1; i <= 6; i++) {
            const wxPoint at = from + wxPoint((to.x - from.x) * i / 6, (to.y - from.y) * i / 6);
            sim.MouseMove(View()->canvas->ClientToScreen(at));
            Settle(60);
        }
        // Three more events at the end while the key is held: the lock is fully blended in.
        for (int i = 0; i < 3; i++) {
            sim.MouseMove(View()->canvas->ClientToScreen(to + wxPoint(0, i % 2)));
            Settle(80);
        }
        sim.MouseMove(View()->canvas->ClientToScreen(to));
        Settle(80);
        sim.MouseUp();
        Settle(150);
        if (key) sim.KeyUp(key);
        Settle(150);
    }

    // The centre of the picture's pixel (x, y) in client coordinates.
    wxPoint pixelCentre(GObj* obj, double x, double y) {
        const Mat23& m = pic(obj).matrix;
        return client(
            {m.a * (x + 0.5) + m.b * (y + 0.5) + m.c, m.d * (x + 0.5) + m.e * (y + 0.5) + m.f});
    }
};

TEST_F(PictureDropUi, DroppedFilesBecomePictures) {
    ASSERT_TRUE(FocusFirstView());
    const std::string red = pngFile("drop-red.png", 9, 6, 0xFFE01010);
    const std::string blue = pngFile("drop-blue.png", 5, 4, 0xFF1010E0);
    const Point16 at = ViewPointToSketch(View()->core.geom, 200, 150);
    ASSERT_TRUE(drop(200, 150, {red}));
    std::vector<GObj*> pics = pictures();
    ASSERT_EQ(pics.size(), 1u);
    // Centred on the drop point, halves truncated toward zero.
    EXPECT_EQ(pics[0]->constraint, 0);
    EXPECT_DOUBLE_EQ(pic(pics[0]).matrix.c, at.x - 4);
    EXPECT_DOUBLE_EQ(pic(pics[0]).matrix.f, at.y - 3);
    EXPECT_EQ(pic(pics[0]).imageWidth, 9);
    EXPECT_EQ(pic(pics[0]).imageHeight, 6);
    const StoredImage* image = ImageStoreGet(pic(pics[0]).imageIndex);
    ASSERT_NE(image, nullptr);
    PixelLock lock;
    ASSERT_TRUE(PixelLockTake(*image->picture, false, &lock));
    EXPECT_EQ(PixelLockRow(&lock, 5)[8], 0xFFE01010u);
    PixelLockRelease(&lock);

    // Two files in one drop with two points selected: the first is centred on the drop point
    // (a drop places its first picture at the point, unpinned) and joins the selection, so the
    // second, at the default place, finds a selection that is not all points and stays free.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(Doc()->Front(), &previous);
    GObj* a = ScenePoint(40, 40);
    GObj* b = ScenePoint(100, 80);
    SelClearSelection();
    SelAddObject(a);
    SelAddObject(b);
    SketchSetCurrent(previous, nullptr);
    ASSERT_TRUE(drop(300, 200, {red, blue}));
    pics = pictures();
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[1]->constraint, 0);
    EXPECT_EQ(pics[2]->constraint, 0);
    EXPECT_TRUE(GObjIsSelected(pics[1]));
    EXPECT_TRUE(GObjIsSelected(pics[2]));
    // Equal pixels are stored once.
    EXPECT_EQ(pic(pics[1]).imageIndex, pic(pics[0]).imageIndex);
    EXPECT_EQ(ImageStoreRefs(pic(pics[0]).imageIndex), 2);

    // A drop without a selection: the second picture lands at the default place + 4.
    SketchSetCurrent(Doc()->Front(), &previous);
    SelClearSelection();
    Point16 expected{0, 0};
    GObjPlaceNewPos(kPicClass, &expected);
    SketchSetCurrent(previous, nullptr);
    ASSERT_TRUE(drop(250, 120, {blue, red}));
    pics = pictures();
    ASSERT_EQ(pics.size(), 5u);
    EXPECT_EQ(pics[4]->constraint, 0);
    EXPECT_DOUBLE_EQ(pic(pics[4]).matrix.c, expected.x + 4);
    EXPECT_DOUBLE_EQ(pic(pics[4]).matrix.f, expected.y + 4);

    // Files that are not pictures place nothing.
    const std::string text = plattest::TestOutputDir() + "/notes.txt";
    std::FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("no picture", f);
    std::fclose(f);
    EXPECT_FALSE(drop(250, 120, {text}));
    EXPECT_EQ(pictures().size(), 5u);
    MarkDocumentSaved();
}

// The window shows a dropped picture's pixels; a second drop onto it replaces them, and the Edit
// menu's undo puts the old ones back.
TEST_F(PictureDropUi, TheWindowShowsDroppedPixelsAndADropOntoAPictureReplacesThem) {
    ASSERT_TRUE(FocusFirstView());
    // Left half red, right half green, 40 x 30.
    const std::string first = pngFileOf(
        "drop-halves.png", 40, 30, [](int x, int) { return x < 20 ? 0xFFE01010u : 0xFF10C010u; });
    const std::string second =
        pngFileOf("drop-plain.png", 40, 30, [](int, int) { return 0xFF1010E0u; });
    ASSERT_TRUE(drop(220, 160, {first}));
    ASSERT_EQ(pictures().size(), 1u);
    GObj* obj = pictures()[0];
    const int32_t firstIndex = pic(obj).imageIndex;
    wxImage screen = capture("picture-ui-1");
    EXPECT_TRUE(near(screen, pixelCentre(obj, 5, 15), 0xE0, 0x10, 0x10)) << "red half";
    EXPECT_TRUE(near(screen, pixelCentre(obj, 35, 15), 0x10, 0xC0, 0x10)) << "green half";
    EXPECT_FALSE(near(screen, pixelCentre(obj, 45, 15), 0x10, 0xC0, 0x10)) << "beside it";

    // Dropped onto the picture: the same object shows the new pixels. The later probes read the
    // view's back buffer, from which the window is painted: under the test display the screen
    // capture did not show repaints after the first within the settle time.
    ASSERT_TRUE(drop(220, 160, {second}));
    ASSERT_EQ(pictures().size(), 1u);
    EXPECT_NE(pic(obj).imageIndex, firstIndex);
    Settle(200);
    screen = buffer("picture-ui-2");
    EXPECT_TRUE(near(screen, pixelCentre(obj, 5, 15), 0x10, 0x10, 0xE0)) << "replaced";
    EXPECT_TRUE(near(screen, pixelCentre(obj, 35, 15), 0x10, 0x10, 0xE0)) << "replaced";

    menuUndo();
    ASSERT_TRUE(ShellRunUntil([&] { return pic(obj).imageIndex == firstIndex; }, 3000));
    Settle(200);
    screen = buffer("picture-ui-3");
    EXPECT_TRUE(near(screen, pixelCentre(obj, 5, 15), 0xE0, 0x10, 0x10)) << "red again";
    EXPECT_TRUE(near(screen, pixelCentre(obj, 35, 15), 0x10, 0xC0, 0x10)) << "green again";
    MarkDocumentSaved();
}

// The arrow tool selects a picture by its opaque pixels only; selected, it shows its handles.
TEST_F(PictureDropUi, ClicksHitOpaquePixelsAndSelectedPicturesShowHandles) {
    ASSERT_TRUE(FocusFirstView());
    // Left half opaque, right half fully transparent, 60 x 40.
    const std::string half = pngFileOf("drop-half-clear.png", 60, 40, [](int x, int) {
        return x < 30 ? 0xFF2040C0u : 0x00000000u;
    });
    ASSERT_TRUE(drop(240, 180, {half}));
    ASSERT_EQ(pictures().size(), 1u);
    GObj* obj = pictures()[0];
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    const auto corner = [&](int i) { return client(pic(obj).corners[i]); };
    const wxPoint clear = pixelCentre(obj, 50, 20), opaque = pixelCentre(obj, 10, 20);

    // A click on nothing deselects the dropped picture.
    click(wxPoint(500, 400));
    click(wxPoint(520, 400));
    EXPECT_FALSE(GObjIsSelected(obj));
    click(clear);
    EXPECT_FALSE(GObjIsSelected(obj)) << "a transparent part lets the click through";
    Settle(200);
    wxImage screen = buffer("picture-ui-4");
    // The sketch's background, far from the picture.
    const uint8_t br = screen.GetRed(5, 5), bg = screen.GetGreen(5, 5), bb = screen.GetBlue(5, 5);
    const auto background = [&](const wxImage& image, wxPoint at) {
        return near(image, at, br, bg, bb);
    };
    // Four pixels out along each corner's diagonal: no handle yet.
    const int ox[4] = {-1, 1, 1, -1}, oy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++) {
        const wxPoint at = corner(i) + wxPoint(4 * ox[i] - (ox[i] > 0), 4 * oy[i] - (oy[i] > 0));
        EXPECT_TRUE(background(screen, at)) << "no handle at corner " << i;
    }

    click(opaque);
    EXPECT_TRUE(GObjIsSelected(obj)) << "an opaque pixel selects the picture";
    Settle(200);
    screen = buffer("picture-ui-5");
    for (int i = 0; i < 4; i++) {
        const wxPoint at = corner(i) + wxPoint(4 * ox[i] - (ox[i] > 0), 4 * oy[i] - (oy[i] > 0));
        EXPECT_FALSE(background(screen, at)) << "a handle at corner " << i;
    }
    EXPECT_TRUE(near(screen, opaque, 0x20, 0x40, 0xC0)) << "the pixels stay";
    MarkDocumentSaved();
}

// Dragging the bottom-right handle of a selected picture in the window scales it about its
// top-left corner; with Shift held the aspect locks; the Edit menu's undo gives the size back.
TEST_F(PictureDropUi, AHandleDragScalesThePictureAndUndoRestoresIt) {
    ASSERT_TRUE(FocusFirstView());
    const std::string plain =
        pngFileOf("drop-drag.png", 60, 40, [](int, int) { return 0xFF30A030u; });
    ASSERT_TRUE(drop(200, 160, {plain}));
    ASSERT_EQ(pictures().size(), 1u);
    GObj* obj = pictures()[0];
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    click(wxPoint(500, 400));
    click(pixelCentre(obj, 30, 20));
    ASSERT_TRUE(GObjIsSelected(obj));
    const GeomPoint topLeft = pic(obj).corners[0];
    const auto size = [&] {
        const GeomPoint* c = pic(obj).corners;
        return GeomPoint{c[1].x - c[0].x, c[3].y - c[0].y};
    };
    const wxPoint corner = client(pic(obj).corners[2]);
    dragHandle(obj, corner + wxPoint(30, 10), 0);
    EXPECT_NEAR(size().x, 90, 1.01);
    EXPECT_NEAR(size().y, 50, 1.01);
    EXPECT_NEAR(pic(obj).corners[0].x, topLeft.x, 1e-9) << "the top-left stays";
    EXPECT_NEAR(pic(obj).corners[0].y, topLeft.y, 1e-9);
    wxImage shown = buffer("picture-ui-6");
    EXPECT_TRUE(near(shown, client({topLeft.x + 75, topLeft.y + 38}), 0x30, 0xA0, 0x30))
        << "the scaled picture reaches its new corner";

    menuUndo();
    ASSERT_TRUE(ShellRunUntil([&] { return std::fabs(size().x - 60) < 1e-9; }, 3000));
    EXPECT_NEAR(size().y, 40, 1e-9);
    Settle(200);
    shown = buffer("picture-ui-7");
    EXPECT_FALSE(near(shown, client({topLeft.x + 75, topLeft.y + 38}), 0x30, 0xA0, 0x30))
        << "undone";

    // With Shift the aspect of 60 x 40 holds: the width follows the pointer. The undo left the
    // picture selected.
    ASSERT_TRUE(GObjIsSelected(obj));
    dragHandle(obj, client(pic(obj).corners[2]) + wxPoint(30, 0), WXK_SHIFT);
    EXPECT_NEAR(size().x, 90, 1.01);
    EXPECT_NEAR(size().x / size().y, 1.5, 1e-6);
    MarkDocumentSaved();
}

// The picture suite of pictures built through the engine.
class PictureUi : public PictureDropUi {
  protected:
    struct MeshScene {
        GObj* picture = nullptr;
        meshscene::Map map;
        GObj* mesh = nullptr;
    };
    // A 40 x 30 picture, left half red and right half green, at client (60, 60) at twice its size,
    // and the mesh of its image under a quarter turn about client (150, 200), both invalidated:
    // picture point (x, y) at client (60 + 2x, 60 + 2y) shows at
    // (150 - (60 + 2y - 200), 200 + (60 + 2x - 150)).
    MeshScene quarterTurnMesh() {
        MeshScene scene;
        SketchRecord* previous = nullptr;
        SketchSetCurrent(Doc()->Front(), &previous);
        const Rect16 w = Doc()->Front()->window;
        const int32_t index = meshscene::StorePicture(
            40, 30, [](int x, int) { return x < 20 ? 0xFFE01010u : 0xFF10C010u; });
        if (index)
            scene.picture = meshscene::FreePicture(40, 30, index,
                                                   Mat23{2, 0, w.left + 60.0, 0, 2, w.top + 60.0});
        scene.map = meshscene::Rotation(w.left + 150.0, w.top + 200.0, kNumPi / 2);
        if (scene.picture) scene.mesh = meshscene::Mesh(scene.picture, scene.map);
        if (scene.picture) SketchInvalidateObject(scene.picture);
        if (scene.mesh) SketchInvalidateObject(scene.mesh);
        SketchSetCurrent(previous, nullptr);
        return scene;
    }
};

// A picture made through the engine shows its colours at its corners; the mesh of its image under
// a quarter turn about a point is drawn in the window, and a drag of the centre moves it.
TEST_F(PictureUi, AMeshUnderARotationIsDrawnAndFollowsTheCentre) {
    ASSERT_TRUE(FocusFirstView());
    const Rect16 w = Doc()->Front()->window;
    const MeshScene scene = quarterTurnMesh();
    GObj* obj = scene.picture;
    const meshscene::Map& map = scene.map;
    GObj* mesh = scene.mesh;
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->defined, 1);
    EXPECT_EQ(SampledAsCurve(mesh)->domain.sampleCount, 1200);
    const int paints = View()->canvas->PaintCount();
    View()->canvas->Refresh();
    ASSERT_TRUE(WaitForPaint(View(), paints));

    const auto imageOf = [&](double x, double y, wxPoint centre) {
        const double cx = 60 + 2 * x, cy = 60 + 2 * y;
        return wxPoint(int(centre.x - (cy - centre.y)), int(centre.y + (cx - centre.x)));
    };
    wxImage screen = capture("picture-mesh-1");
    // The picture's own pixels near its corners (device points of the screen capture).
    EXPECT_TRUE(near(screen, pixelCentre(obj, 2, 2), 0xE0, 0x10, 0x10)) << "top-left, red";
    EXPECT_TRUE(near(screen, pixelCentre(obj, 37, 27), 0x10, 0xC0, 0x10)) << "bottom-right";
    // The mesh: the red half turned to below the centre, the green half further down.
    wxImage shown = buffer("picture-mesh-2");
    const wxPoint centre(150, 200);
    EXPECT_TRUE(near(shown, imageOf(5, 15, centre), 0xE0, 0x10, 0x10)) << "the mesh's red";
    EXPECT_TRUE(near(shown, imageOf(35, 15, centre), 0x10, 0xC0, 0x10)) << "the mesh's green";

    // The arrow tool drags the centre 40 pixels right: the mesh follows.
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    click(wxPoint(500, 400));
    ViewDrag(View(), centre, centre + wxPoint(40, 0));
    const GeomPoint moved = PointObjPosition(map.centre);
    EXPECT_NEAR(moved.x - w.left, 190, 1.01);
    EXPECT_NEAR(moved.y - w.top, 200, 1.01);
    Settle(200);
    shown = buffer("picture-mesh-3");
    const wxPoint after(int(std::lround(moved.x - w.left)), int(std::lround(moved.y - w.top)));
    EXPECT_TRUE(near(shown, imageOf(5, 15, after), 0xE0, 0x10, 0x10)) << "red, moved";
    EXPECT_TRUE(near(shown, imageOf(35, 15, after), 0x10, 0xC0, 0x10)) << "green, moved";
    EXPECT_FALSE(near(shown, imageOf(35, 15, centre), 0x10, 0xC0, 0x10)) << "gone from before";
    MarkDocumentSaved();
}

// The mesh's back ends in the real window: OpenGL through EGL, its software renderer when EGL is
// missing, and the quad fill with no back end all show the mesh's halves at the same places in the
// view's back buffer; the frame started the back buffer, which the view drew through.
using MeshBackendUi = PictureUi;
TEST_F(MeshBackendUi, EveryBackEndShowsTheMeshOnTheScreen) {
    ASSERT_TRUE(FocusFirstView());
    EXPECT_EQ(RenderBackendMode, 2);  // the stored default starts OpenGL
    EXPECT_EQ(GLBufferHasContext(), 1);
    GObj* mesh = quarterTurnMesh().mesh;
    ASSERT_NE(mesh, nullptr);
    SketchRecord* previous = nullptr;
    // Picture point (x, y) shows turned a quarter about the centre at client (150, 200).
    const auto imageOf = [](double x, double y) {
        return wxPoint(int(150 - (60 + 2 * y - 200)), int(200 + (60 + 2 * x - 150)));
    };
    struct Case {
        const char* name;
        int mode;
        bool egl;
        int software;  // what the buffer drew with, -1 when it drew nothing
    } cases[] = {{"opengl", 2, true, 0}, {"software", 2, false, 1}, {"none", 0, true, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLBufferShutdown();
        plat::GlForceMissing(!k.egl);
        RenderBackendMode = RenderBackendStart(k.mode);
        ASSERT_EQ(RenderBackendMode, k.mode);
        SketchSetCurrent(Doc()->Front(), &previous);
        SketchInvalidateObject(mesh);
        SketchSetCurrent(previous, nullptr);
        const int paints = View()->canvas->PaintCount();
        View()->canvas->Refresh();
        ASSERT_TRUE(WaitForPaint(View(), paints));
        if (k.software >= 0) {
            EXPECT_GE(GLBufferTargetBuilds(), 1);
            EXPECT_EQ(GLBufferUsesSoftware(), k.software);
        } else {
            EXPECT_EQ(GLBufferTargetBuilds(), 0);
        }
        EXPECT_FALSE(plat::GlAnyCurrent());
        const wxImage screen = buffer(std::string("mesh-backend-") + k.name);
        EXPECT_TRUE(near(screen, imageOf(5, 15), 0xE0, 0x10, 0x10)) << "the mesh's red";
        EXPECT_TRUE(near(screen, imageOf(35, 15), 0x10, 0xC0, 0x10)) << "the mesh's green";
    }
    plat::GlForceMissing(false);
    MarkDocumentSaved();
}

// A picture made through the engine, left half opaque and right half clear: a click on the clear
// half selects nothing, one on the opaque half selects it and its handles appear; a drag of the
// bottom-right handle scales it, the Edit menu's undo gives the size back, and with Shift the
// aspect holds.
TEST_F(PictureUi, AnEnginePictureIsHitByItsPixelsAndItsHandleScalesIt) {
    ASSERT_TRUE(FocusFirstView());
    SketchRecord* previous = nullptr;
    SketchSetCurrent(Doc()->Front(), &previous);
    const Rect16 w = Doc()->Front()->window;
    const int32_t index = meshscene::StorePicture(
        60, 40, [](int x, int) { return x < 30 ? 0xFF2040C0u : 0x00000000u; });
    ASSERT_NE(index, 0);
    GObj* obj =
        meshscene::FreePicture(60, 40, index, Mat23{1, 0, w.left + 120.0, 0, 1, w.top + 100.0});
    ASSERT_NE(obj, nullptr);
    SketchInvalidateObject(obj);
    SketchSetCurrent(previous, nullptr);
    View()->canvas->Refresh();
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(200);
    const auto size = [&] {
        const GeomPoint* c = pic(obj).corners;
        return GeomPoint{c[1].x - c[0].x, c[3].y - c[0].y};
    };
    const int ox[4] = {-1, 1, 1, -1}, oy[4] = {-1, -1, 1, 1};
    const auto outside = [&](int i) {
        return client(pic(obj).corners[i]) +
               wxPoint(4 * ox[i] - (ox[i] > 0), 4 * oy[i] - (oy[i] > 0));
    };

    click(pixelCentre(obj, 50, 20));
    EXPECT_FALSE(GObjIsSelected(obj)) << "the clear half lets the click through";
    Settle(200);
    wxImage shown = buffer("picture-engine-1");
    const uint8_t br = shown.GetRed(5, 5), bg = shown.GetGreen(5, 5), bb = shown.GetBlue(5, 5);
    EXPECT_TRUE(near(shown, pixelCentre(obj, 10, 20), 0x20, 0x40, 0xC0)) << "the opaque half";
    for (int i = 0; i < 4; i++) EXPECT_TRUE(near(shown, outside(i), br, bg, bb)) << "corner " << i;

    click(pixelCentre(obj, 10, 20));
    ASSERT_TRUE(GObjIsSelected(obj)) << "an opaque pixel selects the picture";
    Settle(200);
    shown = buffer("picture-engine-2");
    for (int i = 0; i < 4; i++)
        EXPECT_FALSE(near(shown, outside(i), br, bg, bb)) << "a handle at corner " << i;

    dragHandle(obj, client(pic(obj).corners[2]) + wxPoint(30, 10), 0);
    EXPECT_NEAR(size().x, 90, 1.01);
    EXPECT_NEAR(size().y, 50, 1.01);
    menuUndo();
    ASSERT_TRUE(ShellRunUntil([&] { return std::fabs(size().x - 60) < 1e-9; }, 3000));
    EXPECT_NEAR(size().y, 40, 1e-9);

    ASSERT_TRUE(GObjIsSelected(obj));
    dragHandle(obj, client(pic(obj).corners[2]) + wxPoint(30, 0), WXK_SHIFT);
    EXPECT_NEAR(size().x, 90, 1.01);
    EXPECT_NEAR(size().x / size().y, 1.5, 1e-6);
    MarkDocumentSaved();
}

}  // namespace

// A function defined by a drawing, end to end: a drawing pasted from the desktop clipboard (a
// tent, opaque below its top edge), "Definirajte funkciju na temelju crteža" with a coordinate
// system made for it, the function's caption, its plot along the drawing's top edge, the
// smoothing slider ("Izglađivanje") lowering the plot's peak, its derivative "≈", and Ctrl+Z
// taking the steps back until the function is gone.
namespace {

constexpr int kExecFromDrawing = 77;
constexpr int kExecPlotFunctions = 50;
constexpr int kExecDerivative = 51;
constexpr int kRowPaste = 112;
constexpr int kFunctionPage = 304;
constexpr int kSmoothingSlider = 1561;

// The drawing, 120 x 60 pixels: a plateau whose top edge is row 45 and a peak on it, flat at row
// 5 over columns 59 to 61 and falling 8 rows a column, which smoothing visibly lowers.
int TentTop(int x) {
    return std::min(45, 5 + 8 * std::max(0, std::abs(x - 60) - 1));
}

// What the desktop clipboard offers for the test: the bytes of each target, freed when the
// clipboard takes other content.
struct ClipOffer {
    std::vector<uint8_t> png, marker;
    static void Get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
        const auto* offer = static_cast<const ClipOffer*>(data);
        const std::vector<uint8_t>& bytes = info == 0 ? offer->png : offer->marker;
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(),
                               gint(bytes.size()));
    }
    static void Clear(GtkClipboard*, gpointer data) { delete static_cast<ClipOffer*>(data); }
};

class PictureFunctionUi : public ShellSketchFixture {
  protected:
    GObj* Newest(int construction) {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->constraint == construction && GObjIsListed(o)) found = o;
        return found;
    }
    void SelectOnly(GObj* obj) {
        InFront([obj] {
            SelClearSelection();
            if (obj) SelAddObject(obj);
        });
    }
    // How many pixels of the plot's colour the view shows within two pixels of a sketch point.
    int PlotPixelsNear(GObj* plot, double x, double y) {
        const Rect16 w = Front()->window;
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                n += plattest::RgbAt(back, int(std::lround(x)) - w.left + dx,
                                     int(std::lround(y)) - w.top + dy) == plot->colour;
        return n;
    }
    // Ctrl+Z in the view, and up to two seconds for what it should do.
    bool Undo(const std::function<bool()>& done) {
        wxUIActionSimulator sim;
        View()->canvas->SetFocus();
        sim.Char('z', wxMOD_CONTROL);
        return ShellRunUntil(done, 2000);
    }
};

}  // namespace

TEST_F(PictureFunctionUi, AFunctionFromAPastedDrawingPlotsSmoothsDerivesAndUndoes) {
    Front()->settings.angleUnit = 0;
    // The drawing as another document's copy offers it: its PNG and the drawing's genus marker.
    GdkPixbuf* tent = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 120, 60);
    ASSERT_NE(tent, nullptr);
    guchar* px = gdk_pixbuf_get_pixels(tent);
    const int stride = gdk_pixbuf_get_rowstride(tent);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            guchar* p = px + y * stride + x * 4;
            p[0] = 40;
            p[1] = 90;
            p[2] = 200;
            p[3] = y >= TentTop(x) ? 255 : 0;
        }
    gchar* png = nullptr;
    gsize pngSize = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(tent, &png, &pngSize, "png", nullptr, nullptr));
    g_object_unref(tent);
    auto* offer = new ClipOffer{std::vector<uint8_t>(png, png + pngSize), ClipGenusMarker('b')};
    g_free(png);
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>(kClipPngMime), 0, 0},
        {const_cast<gchar*>(ClipFormatNames[kClipDrawingGenus]), 0, 1}};
    ASSERT_TRUE(gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 2,
                                            ClipOffer::Get, ClipOffer::Clear, offer));
    ASSERT_TRUE(ShellRunUntil(
        [] {
            wxMenuItem* paste = MenuRowEntry(kRowPaste);
            return paste && paste->IsEnabled();
        },
        5000))
        << "the paste row takes the drawing";
    ASSERT_TRUE(ChooseMenuRow(kRowPaste));
    GObj* picture = nullptr;
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            for (GObj* o = Front()->firstObject; o; o = o->listNext)
                if (o->objClass == kPicClass && GObjIsListed(o)) picture = o;
            return picture != nullptr;
        },
        5000));
    const GeomPoint corner = reinterpret_cast<const PicObject*>(picture)->corners[0];

    // The function from the drawing, with a coordinate system made for it.
    SelectOnly(picture);
    RunKernelItem(KernelItemOfExecute(kExecFromDrawing), 400);
    GObj* f = Newest(kRowDataFunction);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->defined);
    GObj* system = nullptr;
    InFront([&] { system = GObjListAt(f->parents, 1); });
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->objClass, kClassCoordSystem);
    const std::string caption = std::string(
        WxFromWide(MfsTreePlainText(reinterpret_cast<TextObject*>(f)->tree)).utf8_str());
    EXPECT_EQ(caption.rfind("f(x): ", 0), 0u) << "its automatic name: " << caption;
    EXPECT_NE(caption.find("crteža"), std::string::npos) << "the drawing it reads: " << caption;

    // Its plot runs along the drawing's top edge.
    SelectOnly(f);
    RunKernelItem(KernelItemOfExecute(kExecPlotFunctions), 400);
    GObj* plot = Newest(kRowFunctionPlot);
    ASSERT_NE(plot, nullptr);
    SelectOnly(nullptr);
    const double peakX = corner.x + 60.5, peakY = corner.y + TentTop(60);
    ASSERT_TRUE(ShellRunUntil([&] { return PlotPixelsNear(plot, peakX, peakY) > 0; }, 3000))
        << "the plot at the tent's peak";
    EXPECT_GT(PlotPixelsNear(plot, corner.x + 20.5, corner.y + TentTop(20)), 0);
    EXPECT_EQ(PlotPixelsNear(plot, corner.x + 30.5, corner.y + 25), 0)
        << "nothing above the plateau";

    // Smoothing at its most: the peak comes down.
    bool smoothed = false;
    WhileDialogOpen([&] {
        CPropDlg* d = ShownPropSheet();
        ASSERT_NE(d, nullptr);
        DVNPropPage* page = PropSheetShowPage(d, kFunctionPage);
        ASSERT_NE(page, nullptr);
        auto* slider = dynamic_cast<wxSlider*>(DlgControl(page, kSmoothingSlider));
        ASSERT_NE(slider, nullptr);
        slider->SetFocus();
        DialogPump(100);
        wxUIActionSimulator keys;
        keys.Char(WXK_END);
        DialogPump(300);
        smoothed = slider->GetValue() == slider->GetMax();
        DialogClick(keys, DlgControl(d, 1), false);
    });
    SelectOnly(f);
    ASSERT_TRUE(ChooseMenuRow(80));  // Svojstva
    ASSERT_TRUE(ShellRunUntil([&] { return smoothed && !ShownPropSheet(); }, 8000));
    SelectOnly(nullptr);
    EXPECT_TRUE(ShellRunUntil([&] { return PlotPixelsNear(plot, peakX, peakY) == 0; }, 3000))
        << "the smoothed peak is lower";

    // Its derivative keeps the central difference: "≈".
    SelectOnly(f);
    RunKernelItem(KernelItemOfExecute(kExecDerivative), 400);
    GObj* d = Newest(kRowDerivative);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->genus, 59);
    const std::string derived = std::string(
        WxFromWide(MfsTreePlainText(reinterpret_cast<TextObject*>(d)->tree)).utf8_str());
    EXPECT_NE(derived.find("≈"), std::string::npos) << derived;

    // Ctrl+Z: the derivative, then the sheet's smoothing (the peak comes back), then the plot,
    // then the function; the drawing stays.
    EXPECT_TRUE(Undo([&] { return !GObjIsListed(d); })) << "the derivative goes";
    EXPECT_TRUE(Undo([&] { return PlotPixelsNear(plot, peakX, peakY) > 0; }))
        << "the smoothing goes back";
    EXPECT_TRUE(Undo([&] { return !GObjIsListed(plot); })) << "the plot goes";
    EXPECT_TRUE(GObjIsListed(f));
    EXPECT_TRUE(Undo([&] { return !GObjIsListed(f); })) << "the function goes";
    EXPECT_TRUE(GObjIsListed(picture));
}

// --- Cropping a picture to a polygon ---

namespace {

constexpr int kRowCropPicture = 138;
constexpr int kRowRedo = 25;
constexpr int kRowPolygon = 8;

class CropPictureUi : public PictureDropUi {
  protected:
    // Runs f with the front page current.
    template <class F>
    void inFront(F f) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(Doc()->Front(), &previous);
        f();
        SketchSetCurrent(previous, nullptr);
    }
    // The listed crops of the front page.
    std::vector<GObj*> crops() const {
        std::vector<GObj*> out;
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
            if (o->constraint == kRowPictureOnPolygon) out.push_back(o);
        return out;
    }
    // The document's bytes as a save writes them.
    static std::vector<uint8_t> saved(DocRecord* doc, int* rc) {
        StreamHandle h = 0;
        EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
        *rc = DocWriteFile(h, doc, 2, nullptr);
        uint32_t length = 0;
        void* block = StreamCloseMemory(h, &length);
        std::vector<uint8_t> out;
        if (block) {
            out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
            KernelFree(block);
        }
        return out;
    }
    // The pixel of the view's back buffer at a client point.
    COLORREF at(wxPoint p) const {
        return plattest::RgbAt(plattest::ViewOf(View()->core.port.backDC), p.x, p.y);
    }
    static bool red(COLORREF c) {
        return GetRValue(c) > 0xC0 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40;
    }
    static bool reddish(COLORREF c) {
        return GetRValue(c) > GetGValue(c) + 0x40 && GetRValue(c) > GetBValue(c) + 0x40;
    }
};

}  // namespace

// A red picture and a triangle over its upper left part, both selected: the menu row is enabled
// and cuts the picture to the triangle; the source fades out and is hidden, so its part outside
// the triangle leaves the window. One undo step (Edit menu) brings the source back in full colour
// and takes the crop away. Polygon and picture apart: the command asks first, and "Ne" builds
// nothing. A page with a crop saves, opens and saves again to the same bytes.
TEST_F(CropPictureUi, ThePictureIsCutToThePolygonAndOneUndoBringsItBack) {
    ASSERT_TRUE(FocusFirstView());
    const Rect16 w = Doc()->Front()->window;
    GObj *source = nullptr, *polygon = nullptr, *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    inFront([&] {
        const int32_t index = meshscene::StorePicture(80, 60, [](int, int) { return 0xFFE01010u; });
        ASSERT_NE(index, 0);
        source =
            meshscene::FreePicture(80, 60, index, Mat23{1, 0, w.left + 100.0, 0, 1, w.top + 80.0});
        p1 = ScenePoint(w.left + 105.0, w.top + 85.0);
        p2 = ScenePoint(w.left + 165.0, w.top + 85.0);
        p3 = ScenePoint(w.left + 105.0, w.top + 130.0);
        polygon = SceneMake(kRowPolygon, {p1, p2, p3});
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(source && polygon);
    Settle(300);
    // Inside the triangle, and inside the picture below the triangle's long side.
    const wxPoint inside(115, 95), outside(170, 130);
    ASSERT_TRUE(red(at(outside))) << std::hex << at(outside);

    inFront([&] {
        SelClearSelection();
        SelAddObject(source);
        SelAddObject(polygon);
    });
    wxMenuItem* row = MenuRowEntry(kRowCropPicture);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->IsEnabled());
    EXPECT_EQ(std::string(row->GetItemLabelText().utf8_str()), "Izrežite sliku prema mnogokutu");
    UndoRecord* top = Doc()->Front()->undoTop;
    ASSERT_TRUE(ChooseMenuRow(kRowCropPicture));
    ASSERT_TRUE(ShellRunUntil([&] { return source->hidden != 0 && crops().size() == 1; }, 5000));
    Settle(300);
    GObj* crop = crops()[0];
    EXPECT_EQ(crop->defined, 1);
    EXPECT_EQ(source->hidden, 4);
    EXPECT_EQ(Doc()->Front()->selection, crop);
    EXPECT_EQ(crop->selNext, nullptr);
    EXPECT_EQ(source->flags & kRenderFlagFading, 0u);
    EXPECT_TRUE(reddish(at(inside))) << std::hex << at(inside);
    EXPECT_FALSE(reddish(at(outside))) << "the source outside the polygon is gone";
    UndoRecord* cropRecord = Doc()->Front()->undoTop;
    ASSERT_NE(cropRecord, top);

    // One step back: the source in full colour, the crop gone.
    menuUndo();
    ASSERT_TRUE(ShellRunUntil([&] { return crops().empty(); }, 3000));
    EXPECT_EQ(Doc()->Front()->undoTop, top) << "one record";
    EXPECT_EQ(source->hidden, 0);
    EXPECT_EQ(source->flags & kRenderFlagFading, 0u);
    EXPECT_TRUE(ShellRunUntil([&] { return red(at(outside)); }, 3000)) << std::hex << at(outside);

    // Redone, the page saves, opens and saves again to the same bytes.
    ASSERT_TRUE(ChooseMenuRow(kRowRedo));
    ASSERT_TRUE(ShellRunUntil([&] { return crops().size() == 1 && source->hidden == 4; }, 3000));
    int rc = -1, rc2 = -1;
    const std::vector<uint8_t> bytes = saved(Doc()->core.kdoc, &rc);
    ASSERT_LT(rc, 20);
    ASSERT_FALSE(bytes.empty());
    StreamHandle in = 0;
    ASSERT_EQ(StreamOpenMemoryCopy(uint32_t(bytes.size()), &in, bytes.data()), 0);
    DocRecord* reopened = nullptr;
    int copy = 0;
    char16_t* message = nullptr;
    const int openRc = DocOpenFromStream(&reopened, in, &copy, &message, 0);
    StreamRelease(in);
    KernelFree(message);
    ASSERT_LT(openRc, 20);
    ASSERT_NE(reopened, nullptr);
    const std::vector<uint8_t> again = saved(reopened, &rc2);
    int reopenedCrops = 0, hiddenSources = 0;
    SketchRecord* page = DocSketchAt(reopened, 0);
    for (GObj* o = page->firstObject; o; o = o->listNext) {
        reopenedCrops += o->constraint == kRowPictureOnPolygon && o->defined;
        hiddenSources += o->objClass == kPicClass && o->constraint == 0 && o->hidden == 4;
    }
    DocFree(reopened);
    EXPECT_EQ(rc2, rc);
    EXPECT_TRUE(again == bytes) << bytes.size() << " and " << again.size() << " bytes";
    EXPECT_EQ(reopenedCrops, 1);
    EXPECT_EQ(hiddenSources, 1);

    // Apart: asked, and No builds nothing.
    menuUndo();
    ASSERT_TRUE(ShellRunUntil([&] { return crops().empty(); }, 3000));
    inFront([&] {
        for (GObj* p : {p1, p2, p3}) {
            reinterpret_cast<PointObject*>(p)->x += 300;
            GObjUpdateFrom(p);
        }
        SelClearSelection();
        SelAddObject(source);
        SelAddObject(polygon);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_FALSE(Rect16Overlap(&source->bounds, &polygon->bounds));
    UndoRecord* before = Doc()->Front()->undoTop;
    {
        BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_NO});
        ASSERT_TRUE(ChooseMenuRow(kRowCropPicture));
        ASSERT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 5000));
        Settle(300);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("ne preklapaju"), std::string::npos) << boxes.texts[0];
    }
    EXPECT_TRUE(crops().empty());
    EXPECT_EQ(source->hidden, 0);
    EXPECT_EQ(Doc()->Front()->undoTop, before);
    MarkDocumentSaved();
}
