// The sketch view without the toolkit: conversions, scroll arithmetic, modifiers, and the paint
// road over a fake window.
#include "app/viewcore.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cursors.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "plat/image_codec.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"

namespace {

using plattest::RgbAt;

TEST(ViewCoords, DeviceToSketchAndBack) {
    struct Case {
        ViewGeom g;
        int32_t x, y;
        Point16 sketch;
    } cases[] = {
        {{0, 0, 1, 1}, 40000, -40000, {30000, -30000}},  // clamped both ways
        {{0, 0, 1, 1}, 12, 7, {12, 7}},
        {{100, -20, 1, 1}, 12, 7, {112, -13}},  // scroll offsets add
        {{0, 0, 2, 2}, -1, -3, {0, -1}},        // -0.5 -> 0, -1.5 -> -1: floor(v + 0.5)
        {{0, 0, 1.5, 1.5}, 30, 45, {20, 30}},
        {{15, 0, 1.5, 1.5}, 0, 1, {10, 1}},  // 0.667 rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " zoom " << c.g.zoomX);
        const Point16 p = ViewPointToSketch(c.g, c.x, c.y);
        EXPECT_EQ(p.x, c.sketch.x);
        EXPECT_EQ(p.y, c.sketch.y);
        const Rect16 r = ViewRectToSketch(c.g, RECT{c.x, c.y, c.x, c.y});
        EXPECT_EQ(r.left, c.sketch.x);
        EXPECT_EQ(r.bottom, c.sketch.y);
    }
    // Back from sketch to device: sketch * zoom - scroll.
    const ViewGeom g{10, 20, 1.5, 1.5};
    const POINT d = ViewSketchToPoint(g, {20, 30});
    EXPECT_EQ(d.x, 20);
    EXPECT_EQ(d.y, 25);
    const RECT r = ViewSketchRectToDevice(g, {0, 0, 30000, -30000});
    EXPECT_EQ(r.left, -10);
    EXPECT_EQ(r.top, -20);
    EXPECT_EQ(r.right, 30000);
    EXPECT_EQ(r.bottom, -30000);
}

TEST(ViewScrollMath, WheelSteps) {
    struct Case {
        int32_t delta, lines, step;
    } cases[] = {
        {120, 3, 24},
        {-240, 3, -48},
        {120, 1, 8},
        {60, 3, 12},
        {1, 3, 0},
        {-1, 7, 0},
        {2000000000, 3, 400000000},  // the product passes 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(ViewWheelStep(c.delta, c.lines), c.step) << c.delta;
    Rect16 w{10, 10, 200, 100};
    ViewWheelApply(&w, 24, false);
    EXPECT_EQ(w.top, -14);
    ViewWheelApply(&w, 24, true);
    EXPECT_EQ(w.left, 34);
}

TEST(ViewScrollMath, BarActions) {
    const ViewBar bar{-50, 1000, 200, 100};
    struct Case {
        ViewBarAction action;
        int32_t track, pos;
    } cases[] = {
        {ViewBarAction::LineUp, 0, 92},     {ViewBarAction::LineDown, 0, 108},
        {ViewBarAction::PageUp, 0, -50},    {ViewBarAction::PageDown, 0, 300},
        {ViewBarAction::Track, 5000, 800},  {ViewBarAction::Track, -400, -50},
        {ViewBarAction::Top, 0, -50},       {ViewBarAction::Bottom, 0, 1000},
        {ViewBarAction::EndScroll, 0, 100}, {ViewBarAction::ThumbPosition, 0, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewBarTarget(bar, c.action, c.track), c.pos) << int(c.action);
    }
    // A page down near the end stops at maximum - page.
    EXPECT_EQ(ViewBarTarget(ViewBar{0, 1000, 200, 700}, ViewBarAction::PageDown, 0), 800);
}

TEST(ViewScrollMath, RangeIsTheUnionOfServerRectangleAndView) {
    ViewBar b = ViewBarRange(0, 100, 0, 400);
    EXPECT_EQ(b.min, 0);
    EXPECT_EQ(b.max, 400);
    EXPECT_EQ(b.page, 400);
    b = ViewBarRange(-30, 900, 50, 400);
    EXPECT_EQ(b.min, -30);
    EXPECT_EQ(b.max, 900);
    // Setting a position outside the range grows it.
    EXPECT_TRUE(ViewBarSetPos(&b, 700));
    EXPECT_EQ(b.max, 1100);
    EXPECT_TRUE(ViewBarSetPos(&b, -80));
    EXPECT_EQ(b.min, -80);
    EXPECT_FALSE(ViewBarSetPos(&b, -80));
}

TEST(ViewInputRules, Modifiers) {
    EXPECT_EQ(ViewModsPress(false), 0);
    EXPECT_EQ(ViewModsPress(true), 0x10);
    struct Move {
        bool shift, alt;
        uint8_t mods;
    } moves[] = {{false, false, 0}, {true, false, 0x23}, {false, true, 0x10}, {true, true, 0x33}};
    for (const Move& m : moves) EXPECT_EQ(ViewModsMove(m.shift, m.alt), m.mods);
    EXPECT_EQ(ViewModsRelease(true), 0x23);
    EXPECT_EQ(ViewModsRelease(false), 0);
    EXPECT_EQ(ViewModsRight(false), 0x04);
    EXPECT_EQ(ViewModsRight(true), 0x27);
}

TEST(ViewInputRules, ClickGuardSequences) {
    // Activation with the button down over one of the document's views: the press is swallowed,
    // moves with the button down are ignored, the release only clears.
    ClickGuard g;
    ClickGuardActivated(&g, true, true);
    EXPECT_FALSE(ClickGuardPress(&g));
    EXPECT_FALSE(ClickGuardMove(&g, true));
    EXPECT_TRUE(ClickGuardMove(&g, false));
    EXPECT_FALSE(ClickGuardRelease(&g));
    EXPECT_TRUE(ClickGuardMove(&g, true));
    EXPECT_TRUE(ClickGuardPress(&g));
    EXPECT_TRUE(ClickGuardRelease(&g));
    // Activation with the button down elsewhere: the release (which comes to the view) only
    // clears; the next press is taken.
    g = {};
    ClickGuardActivated(&g, true, false);
    EXPECT_FALSE(ClickGuardRelease(&g));
    EXPECT_TRUE(ClickGuardPress(&g));
    // Activation with the button up guards nothing.
    g = {};
    ClickGuardActivated(&g, false, true);
    EXPECT_TRUE(ClickGuardPress(&g));
    // A closed menu: moves with the button down are ignored until the next press clears it.
    g = {};
    ClickGuardMenuClosed(&g);
    EXPECT_FALSE(ClickGuardMove(&g, true));
    EXPECT_TRUE(ClickGuardPress(&g));
    EXPECT_TRUE(ClickGuardMove(&g, true));
}

TEST(ViewInputRules, DroppedNamesAndPictureCounts) {
    // Picture names are those the image codecs' patterns match.
    ASSERT_TRUE(GfxStartup());
    struct Name {
        const char16_t* name;
        int kind;
    } names[] = {
        {u"photo.jpg", 1},        {u"photo.jpg.url", 2}, {u"page.url", 0},
        {u"PHOTO.PNG", 1},        {u"notes.txt", 0},     {u"/tmp/a.b/slika.GIF", 1},
        {u"/tmp/x.png/notes", 0}, {u"Photo.JPG.URL", 2}, {u"", 0},
        {u"scan.tiff", 1},        {u"old.dib", 1},       {u"pic.jfif", 1},
    };
    for (const Name& n : names) {
        EXPECT_EQ(ViewClassifyDroppedName(n.name), n.kind);
    }
    struct Count {
        DropOffer offer;
        int pictures;
    } counts[] = {
        {{{u"a.png", u"b.jpg"}, false, false, {}, {}}, 2},
        {{{u"a.png", u"notes.txt"}, false, false, {}, {}}, 1},
        {{{}, false, true, {}, {}}, 1},  // the program's PNG format alone is one picture
        {{{}, true, false, {}, {}}, 1},
        {{{u"notes.txt"}, false, false, {}, {}}, 0},
        {{{}, false, false, {}, {}}, 0},
    };
    for (const Count& c : counts) EXPECT_EQ(ViewCountDroppedPictures(c.offer), c.pictures);
    // A drop is refused without hover, on another sketch, without pictures or without a target.
    EXPECT_TRUE(ViewDropAccepted(true, true, 1, true));
    EXPECT_FALSE(ViewDropAccepted(false, true, 1, true));
    EXPECT_FALSE(ViewDropAccepted(true, false, 1, true));
    EXPECT_FALSE(ViewDropAccepted(true, true, 0, true));
    EXPECT_FALSE(ViewDropAccepted(true, true, 2, false));
    GfxShutdown();
}

TEST(ViewInputRules, CursorTable) {
    struct Row {
        int code;
        CursorKind kind;
        int resource, x, y;
    } rows[] = {
        {0, CursorKind::Resource, 162, 3, 2},    {1, CursorKind::Resource, 161, 3, 15},
        {2, CursorKind::Resource, 163, 15, 15},  {3, CursorKind::Resource, 149, 6, 0},
        {4, CursorKind::Resource, 162, 3, 2},    {5, CursorKind::Resource, 161, 3, 15},
        {6, CursorKind::Resource, 188, 2, 0},    {7, CursorKind::Resource, 188, 2, 0},
        {8, CursorKind::Resource, 188, 2, 0},    {9, CursorKind::Resource, 164, 9, 2},
        {10, CursorKind::Resource, 165, 9, 2},   {11, CursorKind::Resource, 166, 9, 2},
        {12, CursorKind::IBeam, 0, 0, 0},        {13, CursorKind::Resource, 189, 10, 12},
        {14, CursorKind::Resource, 186, 10, 12}, {15, CursorKind::Resource, 149, 6, 0},
        {16, CursorKind::Resource, 163, 15, 15}, {17, CursorKind::Resource, 162, 3, 2},
        {18, CursorKind::Resource, 1382, 3, 20}, {19, CursorKind::Resource, 162, 3, 2},
        {20, CursorKind::Resource, 149, 6, 0},   {21, CursorKind::Resource, 161, 3, 15},
        {22, CursorKind::Resource, 295, 2, 25},  {23, CursorKind::Resource, 296, 2, 25},
        {24, CursorKind::Resource, 297, 6, 2},   {25, CursorKind::Resource, 298, 6, 2},
        {26, CursorKind::Resource, 299, 6, 2},   {27, CursorKind::Resource, 161, 3, 15},
        {28, CursorKind::Resource, 161, 3, 15},  {29, CursorKind::Resource, 292, 5, 0},
        {30, CursorKind::Resource, 149, 6, 0},   {31, CursorKind::Resource, 149, 6, 0},
        {32, CursorKind::SizeWE, 0, 0, 0},       {33, CursorKind::SizeNS, 0, 0, 0},
        {34, CursorKind::Arrow, 0, 0, 0},        {-1, CursorKind::Arrow, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        const CursorChoice c = ViewCursorFor(r.code);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.resource, r.resource);
        EXPECT_EQ(c.hotX, r.x);
        EXPECT_EQ(c.hotY, r.y);
        if (c.kind != CursorKind::Resource) continue;
        // Each picture is a 32 x 32 image whose hot spot lies on it.
        const EmbeddedFile* f = CursorFile(c.resource);
        ASSERT_NE(f, nullptr);
        plat::DecodedImage image;
        ASSERT_EQ(plat::CodecDecode(f->data, f->size, &image), Ok);
        EXPECT_EQ(image.w, 32);
        EXPECT_EQ(image.h, 32);
    }
    EXPECT_EQ(CursorFile(296), CursorFile(295));
    EXPECT_EQ(CursorFile(299), CursorFile(297));
    EXPECT_EQ(CursorFile(1), nullptr);
}

// The paint road over a fake window: a document's page with a point, a segment and a circle.
class ViewPaintRoad : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        savedPrefs_ = KernelPrefs;
        PrefSetDefaults(&KernelPrefs, 1);
        MetricsSetDefaults();
        StyleTablesSetScale(1.0);
        ASSERT_EQ(DocCreate(&doc_, nullptr), 0);
        ASSERT_EQ(DocAddNewSketch(kDocPages, doc_, &page_, nullptr, 0), 0);
        SketchSetCurrent(page_, nullptr);
        page_->settings.colours[kColourBackground] = RGB(255, 255, 255);
        point_ = ScenePoint(30, 20);
        GObj* b = ScenePoint(100, 60);
        ASSERT_NE(SceneMake(kRowSegment, {point_, b}), nullptr);
        ASSERT_NE(SceneMake(kRowCircle, {point_, b}), nullptr);
        SketchSetCurrent(nullptr, nullptr);
    }
    void TearDown() override {
        DocFree(doc_);
        KernelPrefs = savedPrefs_;
        DrawFixture::TearDown();
    }
    // A view record over the host, its back buffer made.
    void Attach(ViewCore* view, plattest::FakeWindowHost* host) {
        view->invalidate = record;
        view->owner = this;
        ViewCoreAttach(view, host->Window());
        DrawPortSetSketchColors(page_, &view->port);
        ViewEnsureBackBuffer(view);
    }
    static void record(ViewCore* view, const RECT& r) {
        static_cast<ViewPaintRoad*>(view->owner)->invalidated.push_back(r);
    }
    void FillBack(ViewCore* view, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        const RECT all = view->port.bufferRect;
        FillRect(view->port.backDC, &all, brush);
        DeleteObject(brush);
    }
    std::vector<RECT> invalidated;
    DocRecord* doc_ = nullptr;
    SketchRecord* page_ = nullptr;
    GObj* point_ = nullptr;

  private:
    KernelPrefsRecord savedPrefs_{};
};

TEST_F(ViewPaintRoad, RedrawIsTheDirtyRectangleCutToTheClient) {
    plattest::FakeWindowHost host(120, 80);
    ViewCore view;
    Attach(&view, &host);
    FillBack(&view, RGB(0, 0, 0));
    view.dirty = {100, 60, 500, 500};
    const Rect16 drawn = ViewRedraw(&view, page_);
    EXPECT_EQ(drawn.left, 100);
    EXPECT_EQ(drawn.top, 60);
    EXPECT_EQ(drawn.right, 120);
    EXPECT_EQ(drawn.bottom, 80);
    EXPECT_TRUE(Rect16IsEmpty(&view.dirty));
    const plat::PixelView back = plattest::ViewOf(view.port.backDC);
    EXPECT_EQ(RgbAt(back, 110, 70), RGB(255, 255, 255));  // painted: the background
    EXPECT_EQ(RgbAt(back, 90, 70), RGB(0, 0, 0));         // left alone
    EXPECT_EQ(RgbAt(back, 110, 50), RGB(0, 0, 0));
    // Nothing dirty inside the client: nothing drawn.
    view.dirty = {200, 200, 300, 300};
    EXPECT_TRUE(Rect16IsEmpty(std::array{ViewRedraw(&view, page_)}.data()));
    ViewCoreDetach(&view);
}

TEST_F(ViewPaintRoad, UpdateNowGrowsByTheToleranceAndThePenReachKeepingTheScreenLimits) {
    struct Case {
        Rect16 update;
        int grow;
        Rect16 grown;
    } cases[] = {
        {{50, 50, 52, 52}, 10, {40, 40, 62, 62}},
        {{-30000, -30000, 30000, 30000}, 10, {-30000, -30000, 30000, 30000}},
        {{-29995, 5, 29999, 6}, 10, {-30005, -5, 30009, 16}},
    };
    for (const Case& c : cases) {
        Rect16 r = c.update;
        ViewUpdateGrow(&r, c.grow);
        EXPECT_EQ(r.left, c.grown.left);
        EXPECT_EQ(r.top, c.grown.top);
        EXPECT_EQ(r.right, c.grown.right);
        EXPECT_EQ(r.bottom, c.grown.bottom);
    }
    plattest::FakeWindowHost host(120, 80);
    ViewCore view;
    Attach(&view, &host);
    // The margin: the tolerance, the pen reach (which takes in a point's selection ring) or 7
    // when the reach is smaller, and a pixel for antialiasing at an unrounded place.
    ASSERT_EQ(StylePenReach, 12);
    EXPECT_EQ(ViewUpdateMargin(3), 16);
    StyleTablesSetScale(0.5);
    EXPECT_EQ(ViewUpdateMargin(3), 11) << "a reach of 6 is less than 7";
    StyleTablesSetScale(1.0);
    page_->updateRect = {50, 50, 52, 52};
    EXPECT_TRUE(ViewUpdateNow(&view, page_, 3, false));
    EXPECT_EQ(view.dirty.left, 34);
    EXPECT_EQ(view.dirty.right, 68);
    ASSERT_EQ(invalidated.size(), 1u);
    EXPECT_EQ(invalidated[0].left, 34);
    EXPECT_EQ(invalidated[0].bottom, 68);
    // Outside the client: nothing invalidated, nothing dirty.
    view.dirty = {0x7FFF, 0x7FFF, int16_t(0x8000), int16_t(0x8000)};
    page_->updateRect = {500, 500, 510, 510};
    EXPECT_FALSE(ViewUpdateNow(&view, page_, 3, true));
    EXPECT_TRUE(Rect16IsEmpty(&view.dirty));
    ViewCoreDetach(&view);
}

TEST_F(ViewPaintRoad, AClientSizeChangeRemakesTheBackBufferAndTheLayersGrowKeepingTheirArea) {
    plattest::FakeWindowHost host(100, 50);
    ViewCore view;
    Attach(&view, &host);
    EXPECT_EQ(view.layerArea.left, -10);
    EXPECT_EQ(view.layerArea.top, -5);
    EXPECT_EQ(view.layerArea.right, 110);
    EXPECT_EQ(view.layerArea.bottom, 55);
    for (const DrawLayer& layer : view.layers) {
        EXPECT_LE(layer.x, -10);
        EXPECT_GE(layer.x + layer.width, 110);
    }
    HDC before = view.port.backDC;
    ViewEnsureBackBuffer(&view);
    EXPECT_EQ(view.port.backDC, before);  // same size: kept
    // A trace pixel at sketch (50, 20) stays there when the layers grow.
    auto word = [](DrawLayer& l, int x, int y) -> uint32_t* {
        return reinterpret_cast<uint32_t*>(l.bitmap->pixels + size_t(y - l.y) * l.bitmap->stride +
                                           size_t(x - l.x) * 4);
    };
    ASSERT_NE(view.layers[0].bitmap, nullptr);
    *word(view.layers[0], 50, 20) = 0xFF112233u;
    host.Resize(160, 90);
    ViewEnsureBackBuffer(&view);
    EXPECT_LE(view.layers[0].x, -16);
    EXPECT_GE(view.layers[0].y + view.layers[0].height, 99);
    EXPECT_EQ(*word(view.layers[0], 50, 20), 0xFF112233u);
    EXPECT_EQ(view.port.bufferRect.right, 160);
    EXPECT_EQ(view.port.bufferRect.bottom, 90);
    const plat::PixelView back = plattest::ViewOf(view.port.backDC);
    EXPECT_EQ(back.width, 160);
    EXPECT_EQ(back.height, 90);
    // The whole client becomes dirty and is repainted.
    ViewInvalidateAll(&view, page_);
    const Rect16 drawn = ViewRedraw(&view, page_);
    EXPECT_EQ(drawn.right, 160);
    EXPECT_EQ(drawn.bottom, 90);
    ASSERT_FALSE(invalidated.empty());
    EXPECT_EQ(invalidated.back().right, 160);
    ViewCoreDetach(&view);
}

TEST_F(ViewPaintRoad, AFadeWithOneStepLeftClearsTheTraceLayersAndKeepsTheInk) {
    plattest::FakeWindowHost host(100, 50);
    ViewCore view;
    Attach(&view, &host);
    const LayerRect mark{0, 0, 10, 10};
    for (DrawLayer& layer : view.layers) LayerAddDirty(&mark, &layer);
    page_->tracedArea = {0, 0, 10, 10};
    view.port.fadeStepsLeft = 1;
    Rect16SetEmpty(&page_->updateRect);
    ViewFadeStep(&view, page_);
    EXPECT_EQ(view.port.fadeStepsLeft, 0);
    EXPECT_LT(view.layers[0].dirtyWidth, 1);
    EXPECT_LT(view.layers[1].dirtyWidth, 1);
    EXPECT_EQ(view.layers[2].dirtyWidth, 10);
    EXPECT_FALSE(Rect16IsEmpty(&page_->updateRect));
    EXPECT_FALSE(invalidated.empty());
    // Without traces nothing fades.
    Rect16SetEmpty(&page_->tracedArea);
    view.port.fadeStepsLeft = 5;
    ViewFadeStep(&view, page_);
    EXPECT_EQ(view.port.fadeStepsLeft, 5);
    ViewCoreDetach(&view);
}

TEST_F(ViewPaintRoad, WithoutABackBufferTheViewPaintsTheWindow) {
    plattest::FakeWindowHost host(120, 80);
    ViewCore view;
    plat::SetCreateCompatibleDCFailure(true);
    Attach(&view, &host);
    plat::SetCreateCompatibleDCFailure(false);
    ASSERT_EQ(view.port.backDC, nullptr);
    view.dirty = {0, 0, 120, 80};
    ViewRedraw(&view, page_);
    EXPECT_NE(plattest::RgbPixels(plattest::ViewOf(host.Image())),
              std::vector<COLORREF>(120 * 80, RGB(255, 255, 255)));
    ViewCoreDetach(&view);
}

// Scrolling moves the pixels already drawn and redraws only the strips that came into view: the
// result is what a view painted whole at the new position shows.
TEST_F(ViewPaintRoad, AScrollRedrawsOnlyTheUncoveredStrip) {
    constexpr int kTolerance = 3;
    static ViewCore* scrolled;
    static SketchRecord* page;
    static std::vector<Rect16> redrawn;
    ShellServicesGuard shell(RecordingShellServices());
    shell.record().AppDocUpdateViews = [](CDVNAppDoc*, int) {
        ViewUpdateNow(scrolled, page, kTolerance, false);
        redrawn.push_back(ViewRedraw(scrolled, page));
    };
    plattest::FakeWindowHost host(120, 80);
    ViewCore view;
    Attach(&view, &host);
    scrolled = &view;
    page = page_;
    ViewInvalidateAll(&view, page_);
    ViewRedraw(&view, page_);
    Rect16SetEmpty(&page_->updateRect);
    const int g = ViewUpdateMargin(kTolerance);
    struct Case {
        int32_t dx, dy;
        int32_t scrollX, scrollY;  // the position after it
        std::vector<Rect16> redrawn;
    } cases[] = {
        // The picture moves left: the strip on the right, grown and cut to the client.
        {-10, 0, 10, 0, {{int16_t(120 - g), 0, 130, 80}}},
        {0, -15, 10, 15, {{10, int16_t(80 - g), 130, 95}}},
        // Back up and to the left: the left strip, then the top strip.
        {7, 9, 3, 6, {{3, 6, int16_t(10 + g), 86}, {3, 6, 123, int16_t(15 + g)}}},
        {0, 0, 3, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scroll " << c.dx << ", " << c.dy);
        redrawn.clear();
        invalidated.clear();
        ViewScrollBy(&view, page_, c.dx, c.dy, true);
        EXPECT_EQ(view.geom.scrollX, c.scrollX);
        EXPECT_EQ(view.geom.scrollY, c.scrollY);
        EXPECT_EQ(page_->window.left, c.scrollX);
        EXPECT_EQ(page_->window.top, c.scrollY);
        ASSERT_EQ(redrawn.size(), c.redrawn.size());
        for (size_t i = 0; i < redrawn.size(); ++i) {
            EXPECT_TRUE(Rect16Equal(&redrawn[i], &c.redrawn[i]))
                << i << ": " << redrawn[i].left << " " << redrawn[i].top << " " << redrawn[i].right
                << " " << redrawn[i].bottom;
        }
        if (c.dx == 0 && c.dy == 0) {
            EXPECT_TRUE(invalidated.empty());
            continue;
        }
        // The window is then copied whole from the back buffer.
        ASSERT_FALSE(invalidated.empty());
        EXPECT_EQ(invalidated.back().right, 120);
        EXPECT_EQ(invalidated.back().bottom, 80);
        plattest::FakeWindowHost freshHost(120, 80);
        ViewCore fresh;
        fresh.geom = view.geom;
        Attach(&fresh, &freshHost);
        fresh.dirty = ViewRectToSketch(fresh.geom, RECT{0, 0, 120, 80});
        ViewRedraw(&fresh, page_);
        // Anti-aliased edges drawn under a narrower clip may round one step apart.
        const std::vector<COLORREF> got = plattest::RgbPixels(plattest::ViewOf(view.port.backDC));
        const std::vector<COLORREF> want = plattest::RgbPixels(plattest::ViewOf(fresh.port.backDC));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const int worst = std::max({std::abs(GetRValue(got[i]) - GetRValue(want[i])),
                                        std::abs(GetGValue(got[i]) - GetGValue(want[i])),
                                        std::abs(GetBValue(got[i]) - GetBValue(want[i]))});
            ASSERT_LE(worst, 2) << "pixel " << i % 120 << ", " << i / 120;
        }
        ViewCoreDetach(&fresh);
    }
    // The picture did move: the point is drawn at its sketch position less the scroll.
    EXPECT_NE(RgbAt(plattest::ViewOf(view.port.backDC), 30 - 3, 20 - 6), RGB(255, 255, 255));
    ViewCoreDetach(&view);
}

// How many pages of a block the system holds in memory now.
size_t ResidentPages(const void* block, size_t bytes) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + bytes;
    std::vector<unsigned char> in((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, in.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

// A view of a common window size, painted, with nothing drawn into its layers: none of the
// layers' pixel memory has been written (the system has made none of its pages but the one the
// heap's own header may share), a pixel written into a layer makes its page, every layer pixel
// reads transparent, and the painted pixels are the objects on the background.
TEST_F(ViewPaintRoad, LayersNothingIsDrawnIntoAreNeverWritten) {
    plattest::FakeWindowHost host(960, 720);
    ViewCore view;
    Attach(&view, &host);
    ViewInvalidateAll(&view, page_);
    ViewRedraw(&view, page_);
    for (const DrawLayer& layer : view.layers) {
        ASSERT_NE(layer.bitmap, nullptr);
        EXPECT_EQ(layer.bitmap->width, 1152);
        EXPECT_EQ(layer.bitmap->height, 864);
        const size_t bytes = size_t(layer.bitmap->stride) * size_t(layer.bitmap->height);
        EXPECT_LE(ResidentPages(layer.bitmap->pixels, bytes), 1u);
    }
    DrawLayer& ink = view.layers[kLayerSlotInk];
    uint8_t* middle = ink.bitmap->pixels + size_t(ink.bitmap->stride) * 400;
    *middle = 0x7F;
    EXPECT_EQ(ResidentPages(middle, 1), 1u);
    *middle = 0;
    for (const DrawLayer& layer : view.layers) {
        const size_t bytes = size_t(layer.bitmap->stride) * size_t(layer.bitmap->height);
        const std::vector<uint8_t> zeros(bytes, 0);
        EXPECT_EQ(std::memcmp(layer.bitmap->pixels, zeros.data(), bytes), 0);
    }
    const plat::PixelView back = plattest::ViewOf(view.port.backDC);
    EXPECT_EQ(RgbAt(back, 30, 20), point_->colour);
    EXPECT_EQ(RgbAt(back, 500, 400), RGB(255, 255, 255));
    ViewCoreDetach(&view);
}

TEST_F(ViewPaintRoad, TheSameSketchGivesTheHeadlessViewsPixels) {
    plattest::FakeWindowHost host(120, 80);
    ViewCore view;
    Attach(&view, &host);
    view.dirty = {0, 0, 120, 80};
    ViewRedraw(&view, page_);
    const std::vector<COLORREF> shell = plattest::RgbPixels(plattest::ViewOf(view.port.backDC));
    ViewCoreDetach(&view);
    EXPECT_NE(shell, std::vector<COLORREF>(120 * 80, RGB(255, 255, 255)));
    HeadlessView headless(page_, 120, 80);
    headless.PaintAll();
    EXPECT_EQ(plattest::RgbPixels(headless.BackBuffer()), shell);
}

}  // namespace

namespace {

std::vector<uint8_t> solidPng(int w, int h) {
    const std::vector<uint32_t> px(size_t(w) * h, 0xFF204060);
    std::vector<uint8_t> png;
    EXPECT_EQ(plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4, 96, 96,
                                   &png),
              Ok);
    return png;
}

}  // namespace

// Files first, then the program's own PNG format, then the offered picture bytes; the first
// source that gives a picture ends the search, and the action can stop the files early.
TEST(ViewInputRules, DroppedPicturesAreReadInOrder) {
    ASSERT_TRUE(GfxStartup());
    const std::string dir = plattest::TestOutputDir();
    const std::string file = dir + "/read-order.png";
    const std::vector<uint8_t> filePng = solidPng(4, 1);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(filePng.data(), 1, filePng.size(), f);
    std::fclose(f);
    std::vector<int> widths;
    auto keep = [&](PictureHandle p) {
        widths.push_back((*p)->width);
        ClipDataRelease(p);
        return true;
    };
    DropOffer offer;
    offer.pngBytes = solidPng(3, 3);
    offer.programPngBytes = solidPng(2, 2);
    EXPECT_EQ(ViewReadPictures(offer, 1, keep), 1);
    EXPECT_EQ(widths, std::vector<int>{2});
    widths.clear();
    offer.programPngBytes.clear();
    EXPECT_EQ(ViewReadPictures(offer, 1, keep), 1);
    EXPECT_EQ(widths, std::vector<int>{3});
    widths.clear();
    const std::u16string wide(file.begin(), file.end());
    offer.files = {wide, u"/nonexistent/x.png", u"notes.txt", wide};
    EXPECT_EQ(ViewReadPictures(offer, 1, keep), 2);
    EXPECT_EQ(widths, (std::vector<int>{4, 4}));
    widths.clear();
    EXPECT_EQ(ViewReadPictures(offer, 1,
                               [&](PictureHandle p) {
                                   ClipDataRelease(p);
                                   return false;
                               }),
              1);
    // Bytes that do not decode give nothing.
    DropOffer broken;
    broken.pngBytes = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(ViewReadPictures(broken, 1, keep), 0);
    GfxShutdown();
}
