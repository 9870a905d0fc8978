// The view's paint in horizontal bands on the worker pool: every band count and damaged area paints
// the bytes of the one-band paint (all four bytes of every pixel, inside and outside the area),
// leaves the sketch as the one-band paint does, and a band that reaches a writer stops.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calc/sampled.h"
#include "draw/offscreen_view.h"
#include "draw/rendertext.h"
#include "draw/viewpaintroad.h"
#include "draw/viewscale.h"
#include "examples/first_sketch_scene.h"
#include "geometry/circleobj.h"
#include "geometry/objclass.h"
#include "geometry/polygonobj.h"
#include "geometry/viewclass.h"
#include "kernel/check.h"
#include "kernel/clock.h"
#include "kernel/idletask.h"
#include "kernel/pool.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/gdi_host.h"
#include "plat/gdiplus.h"
#include "tests/draw/banded_axes.h"
#include "tests/draw/banded_copies.h"
#include "tests/draw/banded_pictures.h"
#include "tests/draw/banded_scene.h"
#include "tests/draw/banded_text_scene.h"
#include "tests/draw/banded_traces.h"
#include "tests/draw/draw_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/plat_probes.h"
#include "tests/support/thread_fake.h"
#include "text/caption.h"
#include "text/label.h"

namespace {

using bandedtest::After;
using bandedtest::Area;
using bandedtest::FirstDifference;
using bandedtest::kAreas;
using bandedtest::kHeight;
using bandedtest::kTurnTakingAccel;
using bandedtest::kWidth;
using bandedtest::TurnTakingAccel;

// The renderers' scene, with an image store for the pictures among them.
using BandedPaint = bandedtest::BandedPictureScene;

void ExpectSame(const After& banded, const After& one, int bands, const Area& area) {
    SCOPED_TRACE(std::string(area.name) + " in " + std::to_string(bands) + " bands");
    EXPECT_EQ(FirstDifference(banded.bytes, one.bytes), "");
    EXPECT_TRUE(Rect16Equal(&banded.extent, &one.extent));
    EXPECT_TRUE(Rect16Equal(&banded.traced, &one.traced));
    EXPECT_TRUE(Rect16Equal(&banded.update, &one.update));
    EXPECT_EQ(banded.roadRuns, 1u);
    // More than one band really ran where the area has the rows for them.
    const int rows = area.rect.bottom - area.rect.top;
    EXPECT_EQ(banded.bandedRuns, bands > 1 && rows > 1 ? 1u : 0u);
}

// Every band count against the one-band paint for every damaged area; banded: whether more than
// one band runs where the area has the rows for them (else the scene paints as one band).
void ExpectEveryBandCount(const std::function<After(int, const Rect16&)>& paint, bool banded) {
    for (const Area& area : kAreas) {
        const After one = paint(1, area.rect);
        EXPECT_EQ(one.bandedRuns, 0u);
        for (int bands : {2, 3, 4, 7}) {
            const After b = paint(bands, area.rect);
            if (banded) {
                ExpectSame(b, one, bands, area);
            } else {
                SCOPED_TRACE(std::string(area.name) + " in " + std::to_string(bands) + " bands");
                EXPECT_EQ(FirstDifference(b.bytes, one.bytes), "");
                EXPECT_TRUE(Rect16Equal(&b.extent, &one.extent));
                EXPECT_TRUE(Rect16Equal(&b.traced, &one.traced));
                EXPECT_TRUE(Rect16Equal(&b.update, &one.update));
                EXPECT_EQ(b.roadRuns, 1u);
                EXPECT_EQ(b.bandedRuns, 0u);
            }
        }
    }
}

// The objects draw something: the whole view painted in one band differs without them.
void ExpectDrawn(const std::function<After(int, const Rect16&)>& paint,
                 const std::vector<GObj*>& objects) {
    const After with = paint(1, kAreas[0].rect);
    for (GObj* obj : objects) obj->hidden = 1;
    const After without = paint(1, kAreas[0].rect);
    for (GObj* obj : objects) obj->hidden = 0;
    EXPECT_NE(FirstDifference(with.bytes, without.bytes), "");
}

TEST_F(BandedPaint, EveryBandCountAndAreaPaintsTheBytesOfOneBand) {
    Scene();
    for (const Area& area : kAreas) {
        const After one = Paint(1, area.rect, false);
        EXPECT_EQ(one.bandedRuns, 0u);
        for (int bands : {2, 3, 4, 7}) ExpectSame(Paint(bands, area.rect, false), one, bands, area);
    }
}

// Traces drawn into the layers and faded, composed under the later planes by every band.
TEST_F(BandedPaint, FadedTracesAreComposedAsInOneBand) {
    Scene();
    for (int i = 0; i < 6; ++i) {
        const double cx = 40.0 + 45 * i, cy = 100.5 + 9 * i;
        GObj* c = Bound(Circle({cx, cy}, 30, 2), cx - 30, cy - 30, cx + 30, cy + 30);
        GObj* p = Point({30.0 + 50 * i, 118.25 + 3 * i}, 2);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(p, nullptr);
        for (GObj* obj : {c, p}) {
            obj->traced = 1;
            traced_.push_back(obj);
        }
    }
    for (const Area& area : kAreas) {
        const After one = Paint(1, area.rect, true);
        ASSERT_FALSE(Rect16IsEmpty(&one.traced));
        for (int bands : {2, 3, 4, 7}) ExpectSame(Paint(bands, area.rect, true), one, bands, area);
    }
}

// Labels of points and a line, laid out in the cull and drawn by each band they reach; band edges
// stay off the rows where text is drawn.
TEST_F(BandedPaint, LabelsPaintAsInOneBand) {
    std::vector<GObj*> labelled;
    for (int i = 0; i < 30; ++i) {
        GObj* p = Point({8.0 + 10 * i, 10.0 + 7.5 * i}, 1 + i % 3);
        ASSERT_NE(p, nullptr);
        labelled.push_back(p);
    }
    GObj* line = Bound(Straight(12, {0, 200}, {300, 20}), 0, 0, kWidth, kHeight);
    ASSERT_NE(line, nullptr);
    labelled.push_back(line);
    for (GObj* obj : labelled) LabelShow(obj, 1, nullptr, 0);
    const After one = Paint(1, kAreas[0].rect, false);
    // The labels are drawn: the paint differs from the same scene without them.
    for (GObj* obj : labelled) LabelShow(obj, 0, nullptr, 0);
    const After bare = Paint(1, kAreas[0].rect, false);
    EXPECT_NE(FirstDifference(one.bytes, bare.bytes), "");
    for (GObj* obj : labelled) LabelShow(obj, 1, nullptr, 0);
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
}

// A paint whose cull draws moving traced objects draws them into the layers around the bands: it
// is painted in bands, with the traced area grown as by the one-band paint.
TEST_F(BandedPaint, APassThatDrawsTracesPaintsInBands) {
    Scene();
    GObj* c = Bound(Circle({160, 120}, 50, 2), 110, 70, 210, 170);
    ASSERT_NE(c, nullptr);
    c->traced = 1;
    c->motionState = 1;
    const After one = Paint(1, kAreas[0].rect, false);
    const After four = Paint(4, kAreas[0].rect, false);
    EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "");
    EXPECT_TRUE(Rect16Equal(&four.traced, &one.traced));
    EXPECT_FALSE(Rect16IsEmpty(&four.traced));
    EXPECT_EQ(four.bandedRuns, 1u);
}

// Areas below the minimum rows or pixels paint as one band on the caller.
TEST_F(BandedPaint, SmallAreasPaintAsOneBand) {
    Scene();
    HeadlessView view(sketch, kWidth, kHeight);
    struct Case {
        ViewPaintBandSettings settings;
        Rect16 area;
        bool banded;
    };
    const Case cases[] = {
        {{4, kViewPaintBandMinRows, 0}, {0, 0, kWidth, kViewPaintBandMinRows * 2 - 1}, false},
        {{4, kViewPaintBandMinRows, 0}, {0, 0, kWidth, kViewPaintBandMinRows * 2}, true},
        {{4, 1, kViewPaintBandMinArea}, {0, 0, 100, 100}, false},
        {{4, 1, kViewPaintBandMinArea}, {0, 0, 200, 100}, true},
        {{1, 1, 0}, {0, 0, kWidth, kHeight}, false},
    };
    for (const Case& c : cases) {
        ViewPaintSetBands(&c.settings);
        const uint32_t banded = ViewPaintBandedRuns;
        view.Paint(c.area);
        EXPECT_EQ(ViewPaintBandedRuns - banded, c.banded ? 1u : 0u)
            << c.area.right << "x" << c.area.bottom << " min rows " << c.settings.minRows;
    }
}

// The first sketch painted whole in four bands is its golden image, unchanged.
class BandedGolden : public PaintFixture {
  protected:
    void TearDown() override {
        ViewPaintSetBands(nullptr);
        PaintFixture::TearDown();
    }

  private:
    PoolSettingsGuard pool_{{bandedtest::kPoolWorkers, kPoolParkTimeoutMs}};
};

TEST_F(BandedGolden, FirstSketchInFourBandsIsItsGoldenImage) {
    FirstSketchScene scene{};
    ASSERT_EQ(FirstSketchBuild(&scene), 0);
    {
        const ViewPaintBandSettings four{4, 1, 0};
        ViewPaintSetBands(&four);
        HeadlessView view(scene.sketch, kFirstSketchWidth, kFirstSketchHeight);
        const uint32_t banded = ViewPaintBandedRuns;
        view.PaintAll();
        EXPECT_EQ(ViewPaintBandedRuns - banded, 1u);
        EXPECT_TRUE(plattest::CompareToGolden("first_sketch", view.BackBuffer()));
    }
    ViewScaleReset(scene.sketch);
    FirstSketchFree(&scene);
}

// A draw slot that lays out a label from inside a band reaches a writer: checked builds stop.
void RelayoutingDraw(DrawPort*, GObj* obj) {
    LabelRelayout(obj);
}

// Paints the sketch in two bands with the class's draw slot replaced by draw.
void PaintWithSlot(SketchRecord* sketch, int objClass, ObjDrawFn draw) {
    static ObjClassRow rows[kObjClassCount];
    std::memcpy(rows, GObjClassRows, sizeof rows);
    rows[objClass].draw = draw;
    GObjClassRows = rows;
    const ViewPaintBandSettings s{2, 1, 0};
    ViewPaintSetBands(&s);
    HeadlessView view(sketch, kWidth, kHeight);
    view.PaintAll();
}

using BandedPaintDeathTest = BandedPaint;

TEST_F(BandedPaintDeathTest, ADrawSlotThatRelayoutsALabelInABandStops) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int i = 0; i < 20; ++i) ASSERT_NE(Point({10.0 + 15 * i, 10.0 + 11 * i}), nullptr);
    EXPECT_DEATH(PaintWithSlot(sketch, kClassPoint, RelayoutingDraw),
                 "label relayout inside a paint band");
}
// Texts, measures with captions, calculations, buttons and a table whose markup waits for its
// layout: the cull lays it out, every band count and area paints the bytes of one band, and the
// paint really runs in bands.
TEST_F(BandedPaint, TextHoldingObjectsPaintAsInOneBand) {
    const bandedtest::TextScene scene = bandedtest::BuildTextScene();
    ASSERT_FALSE(HasFailure());
    // The texts are drawn: the paint differs from the same view without them.
    const After with = bandedtest::PaintText(sketch, scene, 1, kAreas[0].rect, true);
    for (GObj* obj : scene.objects) obj->hidden = 1;
    const After without = bandedtest::PaintText(sketch, scene, 1, kAreas[0].rect, false);
    for (GObj* obj : scene.objects) obj->hidden = 0;
    EXPECT_NE(FirstDifference(with.bytes, without.bytes), "");
    for (const Area& area : kAreas) {
        // A paint of the whole view lays out every tree, in the cull.
        const bool whole = &area == &kAreas[0];
        const After one = bandedtest::PaintText(sketch, scene, 1, area.rect, true);
        EXPECT_EQ(scene.LaidOut(), whole) << area.name;
        for (int bands : {2, 3, 4, 7}) {
            ExpectSame(bandedtest::PaintText(sketch, scene, bands, area.rect, true), one, bands,
                       area);
            EXPECT_EQ(scene.LaidOut(), whole) << area.name << " in " << bands << " bands";
        }
        // Laid out before the paint or by it: the same bytes.
        ExpectSame(bandedtest::PaintText(sketch, scene, 4, area.rect, false), one, 4, area);
    }
}

// Markup that grows when the cull lays it out (a style made larger, the boxes not yet relaid out)
// draws beyond the object's box: every band it reaches draws it, as the one band does.
TEST_F(BandedPaint, MarkupGrownBeyondItsBoxPaintsAsInOneBand) {
    const bandedtest::TextScene scene = bandedtest::BuildTextScene();
    ASSERT_FALSE(HasFailure());
    for (GObj* obj : scene.objects)
        if (obj->objClass == kClassText || obj->objClass == kClassMeasure)
            bandedtest::TextOf(obj)->style.size = int16_t(bandedtest::TextOf(obj)->style.size * 2);
    for (const Area& area : {kAreas[0], kAreas[2]}) {
        const After one = bandedtest::PaintText(sketch, scene, 1, area.rect, true);
        for (int bands : {2, 3, 4, 7})
            ExpectSame(bandedtest::PaintText(sketch, scene, bands, area.rect, true), one, bands,
                       area);
    }
}

// Axes, their tick labels laid out by the cull into copies of their templates, and the grid of a
// coordinate system paint in bands.
TEST_F(BandedPaint, AxesAndAGridPaintInBands) {
    Scene();
    const cstest::Sys sys = cstest::MakeSys(40, 40, 0, 0, 0);
    ASSERT_NE(sys.cs, nullptr);
    ASSERT_EQ(sys.X->objClass, kClassAxis);
    const bandedtest::TextScene none;
    for (bool axesShown : {true, false}) {
        sys.X->hidden = sys.Y->hidden = axesShown ? 0 : 1;
        for (const Area& area : {kAreas[0], kAreas[2]}) {
            SCOPED_TRACE(std::string(area.name) + (axesShown ? " with axes" : " grid only"));
            const After one = bandedtest::PaintText(sketch, none, 1, area.rect, false);
            const After four = bandedtest::PaintText(sketch, none, 4, area.rect, false);
            EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "");
            EXPECT_EQ(four.bandedRuns, 1u);
        }
    }
}

// A draw slot that lets a text's, a button's or a table's markup wait for layout again inside a
// band reaches the markup layout: checked builds stop.
GObj* dirtied = nullptr;
void DirtyingDraw(DrawPort* port, GObj* obj) {
    if (obj == dirtied) {
        if (obj->objClass == kClassButton) {
            MfsMarkTreeDirty(obj->label.tree);
        } else if (obj->objClass == kClassTable) {
            MfsMarkTreeDirty(TableCellAt(obj, 1, 1)->node);
        } else {
            MfsMarkTreeDirty(bandedtest::TextOf(obj)->tree);
        }
    }
    ObjClassTable[obj->objClass].draw(port, obj);
}

void PaintWithDirtyingSlot(SketchRecord* sketch, GObj* obj) {
    dirtied = obj;
    PaintWithSlot(sketch, obj->objClass, DirtyingDraw);
}

TEST_F(BandedPaintDeathTest, ADrawSlotThatLetsMarkupWaitForLayoutInABandStops) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bandedtest::TextScene scene = bandedtest::BuildTextScene();
    ASSERT_FALSE(HasFailure());
    for (int objClass : {kClassText, kClassMeasure, kClassCalc, kClassButton, kClassTable}) {
        GObj* obj = nullptr;
        for (GObj* o : scene.objects)
            if (o->objClass == objClass && !GObjIsSelected(o) && !o->flags) {
                obj = o;
                break;
            }
        ASSERT_NE(obj, nullptr) << objClass;
        EXPECT_DEATH(PaintWithDirtyingSlot(sketch, obj), "markup layout inside a paint band")
            << objClass;
    }
}

}  // namespace

namespace {

// A selected table is drawn by the selection marks alone (its plane draws selected objects only
// as marks): across the middle rows, where bands would meet, the edges keep off its rows as off
// an object's text, and the bytes are those of one band.
TEST_F(BandedPaint, ASelectedTableDrawnByTheMarksKeepsBandEdgesOffItsRows) {
    CanvasPort measuring(kWidth, kHeight, RGB(255, 255, 255));
    bandedtest::TextScene scene;
    {
        ShellViewGuard shell(&measuring.port);
        GObj* d1 = geomtest::Build(44, {geomtest::FreePoint(0, 0), geomtest::FreePoint(30, 40)});
        GObj* d2 = geomtest::Build(44, {geomtest::FreePoint(0, 0), geomtest::FreePoint(0, 7)});
        ASSERT_TRUE(d1 && d2);
        GObj* table = geomtest::Build(kRowValueTable, {d1, d2});
        ASSERT_NE(table, nullptr);
        for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
            if (o != table) o->hidden = 1;
        table->textStyle.size = 24;
        table->textStyle.italic = 1;
        table->bounds.left = 40;
        table->bounds.top = 90;
        TableRelayout(table);
        table->extent = table->bounds;
        SelAddObject(table);
        scene.objects.push_back(table);
        scene.trees.push_back(TableCellAt(table, 1, 1)->node);
    }
    const Rect16 box = scene.objects[0]->bounds;
    // The bands report their rows from the workers.
    static std::mutex topsLock;
    static std::vector<int> tops;
    ViewPaintBandWatch = [](int, const Rect16& rows, bool done) {
        const std::lock_guard<std::mutex> hold(topsLock);
        if (!done) tops.push_back(rows.top);
    };
    struct WatchOff {
        ~WatchOff() { ViewPaintBandWatch = nullptr; }
    } watchOff;
    const Rect16 whole = kAreas[0].rect;
    const After one = bandedtest::PaintText(sketch, scene, 1, whole, true);
    for (int bands : {2, 3, 4, 7}) {
        tops.clear();
        ExpectSame(bandedtest::PaintText(sketch, scene, bands, whole, true), one, bands, kAreas[0]);
        EXPECT_GT(tops.size(), 1u) << bands;
        for (int top : tops)
            EXPECT_FALSE(top > box.top && top <= box.bottom)
                << "edge at " << top << " in " << bands;
    }
}

}  // namespace

namespace {

// The selected, highlighted, previewed and pressed looks of texts, buttons and tables drawn as a
// band draws them (the object left as it is, the look passed down) equal those drawn on the pass's
// own thread (the look set on the object for the call); in a band a text's caption is drawn with
// the selected-drawing bit of the object untouched.
uint8_t flagsSeen = 0;
void RecordingCaptionDrawBox(GObj* obj, DrawPort* port, float opacity, const Rect16* clip) {
    flagsSeen = obj->flags;
    CaptionDrawBox(obj, port, opacity, clip);
}

TEST_F(BandedPaint, ABandDrawsTheLooksOfTextsButtonsAndTablesWithoutWritingThem) {
    const bandedtest::TextScene scene = bandedtest::BuildTextScene();
    ASSERT_FALSE(HasFailure());
    RenderTextCallees recording = *RenderTextCalleesDefault();
    recording.CaptionDrawBox = RecordingCaptionDrawBox;
    const RenderTextCallees* previous = RenderTextCalleesInstall(&recording);
    for (GObj* obj : scene.objects) {
        const uint8_t own = obj->flags;
        for (int look = 0; look < 4; ++look) {
            const bool selected = look & 1;
            obj->flags = look & 2 ? uint8_t(own | kGObjFlagHighlighted) : own;
            const ObjClassRow& row = ObjClassTable[obj->objClass];
            const ObjDrawFn draw = selected ? row.drawSelected : row.draw;
            if (!draw) continue;
            SCOPED_TRACE(std::to_string(obj->objClass) + (selected ? " selected" : "") + " flags " +
                         std::to_string(obj->flags));
            const uint8_t flags = obj->flags;
            const MfsStyle style = obj->label.style;
            const uint32_t colour = obj->colour;
            std::vector<uint8_t> images[2];
            uint8_t seen[2] = {};
            for (int inBand = 0; inBand < 2; ++inBand) {
                rendertest::Canvas canvas(sketch, kWidth, kHeight);
                flagsSeen = 0;
                PoolSetInPaintBand(inBand == 1);
                draw(&canvas.port, obj);
                PoolSetInPaintBand(false);
                seen[inBand] = flagsSeen;
                images[inBand] = bandedtest::Bytes(canvas.View());
                EXPECT_EQ(obj->flags, flags);
                EXPECT_EQ(std::memcmp(&obj->label.style, &style, sizeof style), 0);
                EXPECT_EQ(obj->colour, colour);
            }
            EXPECT_EQ(FirstDifference(images[1], images[0]), "");
            if (selected && obj->objClass != kClassButton && obj->objClass != kClassTable) {
                EXPECT_TRUE(seen[0] & kRenderFlagSelectedDrawing);
                EXPECT_FALSE(seen[1] & kRenderFlagSelectedDrawing);
            }
        }
        obj->flags = own;
    }
    RenderTextCalleesInstall(previous);
}

}  // namespace

namespace {

// Fading texts and buttons at the fade level the painting thread has set: each band draws them at
// that level, as the one band does.
TEST_F(BandedPaint, FadingTextsTakeThePaintingThreadsFadeLevelInEveryBand) {
    const bandedtest::TextScene scene = bandedtest::BuildTextScene();
    ASSERT_FALSE(HasFailure());
    for (GObj* obj : scene.objects) obj->flags |= kRenderFlagFading;
    const After clear = bandedtest::PaintText(sketch, scene, 1, kAreas[0].rect, false);
    RenderFadeLevel = 13;
    const After one = bandedtest::PaintText(sketch, scene, 1, kAreas[0].rect, false);
    EXPECT_NE(FirstDifference(one.bytes, clear.bytes), "");
    for (int bands : {2, 4, 7})
        ExpectSame(bandedtest::PaintText(sketch, scene, bands, kAreas[0].rect, false), one, bands,
                   kAreas[0]);
    EXPECT_EQ(RenderFadeLevel, 13);
}

// Pictures over the renderers' scene: every band count and damaged area paints the bytes of one
// band, and such pictures no longer keep the pass in one band.
TEST_F(BandedPaint, PicturesPaintInBandsAsInOneBand) {
    Scene();
    PictureScene();
    ExpectDrawn([this](int b, const Rect16& r) { return Paint(b, r, false); }, pictures_);
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
}

// A picture resampled at another size or angle (cairo rounds its sampling positions about the
// centre of the area drawn, which bands would move) keeps the pass in one band, with the bytes of
// one band; a pass without it is banded again.
TEST_F(BandedPaint, ScaledTurnedOrShearedPicturesKeepThePassInOneBand) {
    Scene();
    PictureScene();
    const int32_t index = reinterpret_cast<PicObject*>(pictures_[0])->imageIndex;
    const Mat23 matrices[] = {
        {2.5, 0, 120.3, 0, 2.5, 40.7},           // enlarged
        {0.6, 0, 250.2, 0, 0.45, 112.6},         // shrunk
        {1, 0, 100.5, 0, 1.3, 90.2},             // stretched one way
        {0.866, -0.5, 60.4, 0.5, 0.866, 105.1},  // turned
        {1.3, 0.8, 200.6, 0.3, 1.1, 150.2},      // sheared
        {1e-17, -1, 140.4, 1, 1e-17, 95.1},      // nearly a quarter turn
    };
    for (const Mat23& m : matrices) {
        SCOPED_TRACE(m.a);
        GObj* pic = Picture(40, 30, index, m);
        ASSERT_NE(pic, nullptr);
        pictures_.push_back(pic);
        const After one = Paint(1, kAreas[0].rect, false);
        const After four = Paint(4, kAreas[0].rect, false);
        EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "");
        EXPECT_EQ(four.bandedRuns, 0u);
        pic->hidden = 1;
        EXPECT_EQ(Paint(4, kAreas[0].rect, false).bandedRuns, 1u);
    }
}

// A picture's mesh drawn through the accelerated buffers: the bands take turns at them and paint
// the bytes of one band, with buffers that read back a pattern and, where the system has it,
// with OpenGL.
TEST_F(BandedPaint, MeshesThroughTheAcceleratedBuffersPaintAsInOneBand) {
    Scene();
    GObj* mesh = MeshScene();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->defined, 1);
    MeshAccelSet(&kTurnTakingAccel);
    RenderBackendMode = 2;
    TurnTakingAccel::overlaps = 0;
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
    EXPECT_EQ(TurnTakingAccel::overlaps, 0);
    MeshAccelSet(nullptr);
    if (RenderBackendStart(2) != 2) GTEST_SKIP() << "no OpenGL";
    for (const Area& area : kAreas) {
        const After single = Paint(1, area.rect, false);
        for (int bands : {2, 4, 7}) ExpectSame(Paint(bands, area.rect, false), single, bands, area);
    }
}

// The cull's verdict on objects that draw pictures: a picture's pixels are readied for drawing; a
// sampled curve drawing copies of a picture (each copy changes the picture as it is drawn) keeps
// the pass in one band and readies the picture's pixels; a picture without pixels and other
// objects are left to the bands.
TEST_F(BandedPaint, TheCullReadiesPicturesAndKeepsCopiesOfOneInOneBand) {
    PictureScene();
    GObj* pic = pictures_[0];
    const StoredImage* image = ImageStoreGet(reinterpret_cast<PicObject*>(pic)->imageIndex);
    ASSERT_NE(image, nullptr);
    GpImage* bitmap = (*image->picture)->bitmap;
    TouchImages();
    ASSERT_FALSE(plat::GdipImageDrawingPrepared(bitmap));
    EXPECT_TRUE(RenderPicturePrepare(pic));
    EXPECT_TRUE(plat::GdipImageDrawingPrepared(bitmap));

    GObj* copies = gobjtest::FreeOfClass(kClassSampled, 0);
    ASSERT_NE(copies, nullptr);
    copies->parents = gobjtest::Parents({pic});
    TouchImages();
    for (int row : {kViewPoints, kViewPictureMeshes, kViewPictures}) {
        SampledAsCurve(copies)->instanceRow = row;
        EXPECT_EQ(RenderPicturePrepare(copies), row != kViewPictures) << "row " << row;
    }
    EXPECT_TRUE(plat::GdipImageDrawingPrepared(bitmap));
    EXPECT_TRUE(RenderPicturePrepare(pictures_.back()));  // no pixels
    GObj* point = Point({10, 10});
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(RenderPicturePrepare(point));
}

// A draw slot that changes a picture's pixels and then draws it from inside a band reaches what the
// cull does before the bands: checked builds stop.
void RepaintingPictureDraw(DrawPort* port, GObj* obj) {
    const StoredImage* image = ImageStoreGet(reinterpret_cast<PicObject*>(obj)->imageIndex);
    PixelLock lock;
    if (image && image->picture && PixelLockTake(*image->picture, true, &lock))
        PixelLockRelease(&lock);
    RenderPicture(port, obj);
}

TEST_F(BandedPaintDeathTest, ABandDrawingAPictureNotReadiedStops) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PictureScene();
    EXPECT_DEATH(PaintWithSlot(sketch, kClassPicture, RepaintingPictureDraw),
                 "picture preparation inside a paint band");
}

}  // namespace

// ---- Loci, iteration copies, information balloons, ink and the resize task

namespace {

using bandedtest::InkView;

TEST_F(BandedPaint, LociOfPointsSegmentsAndPolygonsPaintInBandsAsInOneBand) {
    const std::vector<GObj*> loci = bandedtest::LociOfPointsSegmentsAndPolygons(sketch);
    ASSERT_FALSE(loci.empty());
    // Copies of points, straight objects and polygons, drawn from their records.
    std::vector<int> rows;
    for (GObj* locus : loci) {
        EXPECT_GT(SampledAsCurve(locus)->domain.sampleCount, 10);
        EXPECT_FALSE(Rect16IsEmpty(&locus->bounds));
        EXPECT_FALSE(ViewClassDrawsThroughTraced(locus));
        rows.push_back(SampledAsCurve(locus)->instanceRow);
    }
    for (int row : {kViewPoints, kViewStraights, kViewPolygons})
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
    ExpectDrawn([this](int b, const Rect16& r) { return Paint(b, r, false); }, loci);
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
}

// Copies of circles and arcs (a circle, its interior, an arc, its sector and its arc segment, held
// back, selected, translucent, dashed), whose owners are loci or iterated images, the traced
// objects shown beside them: each band restores the copies into its own copy of the traced object,
// so the pass paints in bands with the bytes of one band, and every traced object keeps its bytes.
void ExpectRoundCopiesInBands(const bandedtest::RoundCopies& scene,
                              const std::function<After(int, const Rect16&)>& paint) {
    ASSERT_EQ(scene.owners.size(), 5u);
    const std::vector<unsigned char> before = bandedtest::RoundBytes(scene.traced);
    ExpectDrawn(paint, scene.owners);
    // Every look once more, all selected (their copies drawn hatched or as two rings).
    for (bool allSelected : {false, true}) {
        SCOPED_TRACE(allSelected ? "all selected" : "in their looks");
        if (allSelected)
            for (GObj* owner : scene.owners) SelAddObject(owner);
        ExpectEveryBandCount(paint, true);
        EXPECT_EQ(bandedtest::RoundBytes(scene.traced), before);
    }
}

TEST_F(BandedPaint, LociOfCirclesAndArcsPaintInBandsAsInOneBand) {
    const bandedtest::RoundCopies scene = bandedtest::LociOfCirclesAndArcs(sketch);
    std::vector<int> rows;
    for (GObj* locus : scene.owners) {
        EXPECT_FALSE(ViewClassDrawsThroughTraced(locus));
        EXPECT_GT(SampledAsCurve(locus)->domain.sampleCount, 10);
        rows.push_back(SampledAsCurve(locus)->instanceRow);
    }
    const std::vector<int> expected = {kViewCircles, kViewCircles, kViewArcs, kViewArcs, kViewArcs};
    EXPECT_EQ(rows, expected);
    ExpectRoundCopiesInBands(scene, [this](int b, const Rect16& r) { return Paint(b, r, false); });
}

// Iterated images of a circle, its interior, an arc, its sector and its arc segment: the cull
// leaves them to the bands, and the images' records and view records are left as the one-band
// paint leaves them.
TEST_F(BandedPaint, IterationCopiesOfCirclesAndArcsPaintInBands) {
    const bandedtest::IterationGlobals globals;
    const bandedtest::RoundCopies scene = bandedtest::IterationCopiesOfCirclesAndArcs(sketch);
    for (GObj* image : scene.owners) EXPECT_TRUE(IterImagePaintPrepare(image));
    const auto paint = [this](int b, const Rect16& r) { return Paint(b, r, false); };
    ExpectRoundCopiesInBands(scene, paint);
    const After one = paint(1, kAreas[0].rect);
    std::vector<std::vector<unsigned char>> state;
    for (GObj* image : scene.owners) state.push_back(bandedtest::ImageState(image));
    ExpectSame(paint(4, kAreas[0].rect), one, 4, kAreas[0]);
    for (size_t i = 0; i < scene.owners.size(); ++i)
        EXPECT_EQ(bandedtest::ImageState(scene.owners[i]), state[i]);
}

// Iterated images of circles and arcs coloured by a parameter: each copy takes its own colour in
// the band's copy of the traced object, as in one band.
TEST_F(BandedPaint, IterationCopiesOfCirclesAndArcsInTheirOwnColoursPaintInBands) {
    const bandedtest::IterationGlobals globals;
    GObj* parameter = calctest::MakeParameter(0.25);
    ASSERT_NE(parameter, nullptr);
    const bandedtest::RoundCopies scene =
        bandedtest::IterationCopiesOfCirclesAndArcs(sketch, parameter);
    ASSERT_EQ(scene.owners.size(), 5u);
    for (GObj* image : scene.owners) {
        const auto* img = reinterpret_cast<const IteratedImage*>(image);
        ASSERT_EQ(img->colourCopies, 1);
        int firstValue = 0, size = 0;
        ViewClassTable[img->viewClass].recordSize(0, ViewClassTraced(image), &firstValue, &size);
        ASSERT_GT(img->copyCount, 0);
        // The copies' colour is not the image's own: drawn in the image's, the bytes differ.
        for (int i = 0; i < img->copyCount; ++i) {
            uint32_t colour = 0;
            std::memcpy(&colour,
                        static_cast<const char*>(img->copies) + size_t(i) * img->copySize + size,
                        sizeof colour);
            EXPECT_NE(colour, image->colour) << i;
        }
    }
    ExpectRoundCopiesInBands(scene, [this](int b, const Rect16& r) { return Paint(b, r, false); });
}

// Iterated images of a point, a segment and a circle, the first held back, the second selected:
// the circle's copies no longer keep the pass in one band, and the circle keeps its bytes.
TEST_F(BandedPaint, IterationCopiesOfACirclePaintInBandsBesideOthers) {
    const bandedtest::IterationGlobals globals;
    const std::vector<GObj*> images = bandedtest::IterationCopies(sketch);
    ASSERT_GE(images.size(), 3u);
    const std::vector<GObj*> circles = bandedtest::ImagesOf(images, {kClassCircle});
    ASSERT_EQ(circles.size(), 1u);
    const std::vector<unsigned char> before = bandedtest::CircleBytes(ViewClassTraced(circles[0]));
    ExpectDrawn([this](int b, const Rect16& r) { return Paint(b, r, false); }, images);
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
    EXPECT_EQ(bandedtest::CircleBytes(ViewClassTraced(circles[0])), before);
}

// Ink over faded traces: the trace layers composed at their planes, a finished stroke in the ink
// layer and a stroke in progress drawn by the ink's overlay after the objects, as in one band.
TEST_F(BandedPaint, InkOverFadedTracesPaintsAsInOneBand) {
    Scene();
    ASSERT_NO_FATAL_FAILURE(TraceSixCircles());
    InkView ink(sketch);
    ink.TracesAndStrokes(traced_);
    const After one = ink.Paint(1, kAreas[0].rect);
    ExpectEveryBandCount([&ink](int b, const Rect16& r) { return ink.Paint(b, r); }, true);
    // Both strokes were drawn: without them the view shows less.
    ink.EndStrokes();
    const After bare = ink.Paint(1, kAreas[0].rect);
    EXPECT_NE(FirstDifference(one.bytes, bare.bytes), "");
}

// Information balloons over the scene, their gradient shadows and boxes crossing band edges: the
// balloons are drawn after the bands, on the view's port, over the pixels the bands painted.
TEST_F(BandedPaint, GradientBalloonsPaintAsInOneBand) {
    Scene();
    const std::vector<InfoBalloon*> balloons = bandedtest::Balloons();
    ASSERT_EQ(balloons.size(), 12u);
    const After one = Paint(1, kAreas[0].rect, false);
    // In four bands over the whole view a balloon spans a row where two bands meet.
    static std::mutex lock;
    static std::vector<int> tops;
    tops.clear();
    ViewPaintBandWatch = [](int, const Rect16& rows, bool done) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!done && rows.top > 0) tops.push_back(rows.top);
    };
    Paint(4, kAreas[0].rect, false);
    ViewPaintBandWatch = nullptr;
    bool crossing = false;
    for (InfoBalloon* b : balloons)
        for (int top : tops) crossing = crossing || (b->box.top < top && top < b->box.bottom);
    EXPECT_TRUE(crossing);
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
    // A half-faded balloon composes its shadow and box translucently.
    balloons[1]->rc.opacity = 0.5f;
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
    bandedtest::FreeBalloons(balloons);
    // The balloons were drawn: without them the view shows less.
    const After bare = Paint(1, kAreas[0].rect, false);
    EXPECT_NE(FirstDifference(one.bytes, bare.bytes), "");
}

// What a paint leaves of the resize task besides the After of the paint.
struct Resize {
    After after;
    int installed;
    int priority;
    IdleTaskCallback callback;
    ClockStamp deadline;
};

IdleTask resizeTask{};

// The resize task: a paint whose objects measure another extent than the sketch holds arms the
// document's resize task once, as with one band; one that measures the same extent arms nothing.
TEST_F(BandedPaint, TheResizeTaskIsArmedAsWithOneBand) {
    Scene();
    const FakeClock clock;
    ShellServicesGuard shell(InstalledServices<ShellServices, ShellServicesInstall>());
    shell.record().AppDocResizeTask = [](CDVNAppDoc*) { return &resizeTask; };
    GObj* c = Bound(Circle({160, 120}, 30, 1), 130, 90, 190, 150);
    ASSERT_NE(c, nullptr);
    const Rect16 bounds = c->bounds;
    const Rect16 wider = {130, 90, 420, 150};  // beyond the view's right edge
    // A view painted whole in one band with c at its bounds; then c's box set to box and area
    // painted in the band count.
    auto paint = [&](int bands, const Rect16& area, const Rect16& box) {
        if (resizeTask.installed) IdleTaskRemove(&resizeTask);
        resizeTask = IdleTask{};
        const ViewPaintBandSettings one{1, 1, 0};
        ViewPaintSetBands(&one);
        c->bounds = c->extent = bounds;
        HeadlessView view(sketch, kWidth, kHeight);
        FillRandom(view.BackBuffer(), 7);
        view.PaintAll();
        if (resizeTask.installed) IdleTaskRemove(&resizeTask);
        Rect16SetEmpty(&sketch->updateRect);
        c->bounds = c->extent = box;
        const ViewPaintBandSettings s{bands, 1, 0};
        ViewPaintSetBands(&s);
        Resize r{};
        const uint32_t roads = ViewPaintRoadRuns, banded = ViewPaintBandedRuns;
        view.Paint(area);
        r.after.roadRuns = ViewPaintRoadRuns - roads;
        r.after.bandedRuns = ViewPaintBandedRuns - banded;
        r.after.bytes = bandedtest::Bytes(view.BackBuffer());
        r.after.extent = sketch->contentExtent;
        r.after.traced = sketch->tracedArea;
        r.after.update = sketch->updateRect;
        r.installed = resizeTask.installed;
        r.priority = resizeTask.priority;
        r.callback = resizeTask.callback;
        r.deadline = resizeTask.deadline;
        if (resizeTask.installed) IdleTaskRemove(&resizeTask);
        return r;
    };
    ClockStamp due;
    ClockDeadline(&due, 500);
    for (const Area& area : kAreas) {
        for (const Rect16& box : {wider, bounds}) {
            const bool grows = Rect16Equal(&box, &wider);
            SCOPED_TRACE(std::string(area.name) + (grows ? ", extent grows" : ", extent stays"));
            const Resize one = paint(1, area.rect, box);
            EXPECT_EQ(one.installed, grows ? 1 : 0);
            if (grows) {
                EXPECT_EQ(one.after.extent.right, wider.right);
            }
            for (int bands : {2, 3, 4, 7}) {
                const Resize b = paint(bands, area.rect, box);
                ExpectSame(b.after, one.after, bands, area);
                EXPECT_EQ(b.installed, one.installed);
                if (!grows) continue;
                EXPECT_EQ(b.priority, one.priority);
                EXPECT_EQ(b.callback, UiDocResizeTask);
                EXPECT_EQ(b.deadline, due);
            }
        }
    }
    c->bounds = c->extent = bounds;
}

// Labels of the other geometric classes (straights, circles, arcs, interiors, sectors, loci),
// laid out in the cull and drawn by each band they reach.
TEST_F(BandedPaint, LabelsOfCurvesAreasAndLociPaintAsInOneBand) {
    Scene();
    const bandedtest::Driven d(170, 110, 80, 300, 30);
    GObj* locus = d.Locus(d.mid);
    ASSERT_NE(locus, nullptr);
    // Up to three objects of each class that has a label (the polygons made here by hand have no
    // edge lengths to place a label by).
    std::vector<GObj*> labelled;
    std::vector<int> classes;
    for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext) {
        const ObjClassRow& row = GObjClassRows[obj->objClass];
        if (obj->objClass == kClassPoint || obj->objClass == kClassPolygon || !row.hasLabel ||
            !row.hasLabel(obj))
            continue;
        const auto same = std::count_if(labelled.begin(), labelled.end(), [obj](const GObj* o) {
            return o->objClass == obj->objClass;
        });
        if (same == 0) classes.push_back(obj->objClass);
        if (same < 3) labelled.push_back(obj);
    }
    EXPECT_GE(classes.size(), 6u);  // straights, circles, arcs, interiors, sectors, loci
    for (GObj* obj : labelled) LabelShow(obj, 1, nullptr, 0);
    const After one = Paint(1, kAreas[0].rect, false);
    for (GObj* obj : labelled) LabelShow(obj, 0, nullptr, 0);
    const After bare = Paint(1, kAreas[0].rect, false);
    EXPECT_NE(FirstDifference(one.bytes, bare.bytes), "");
    for (GObj* obj : labelled) LabelShow(obj, 1, nullptr, 0);
    ExpectEveryBandCount([this](int b, const Rect16& r) { return Paint(b, r, false); }, true);
}

}  // namespace

// ---- Axes, iterated images of points and segments, and labels of polygons in bands

namespace {

using bandedtest::AxesScene;

// The rows of each band that drew in a paint, as the band watch saw them.
std::vector<Rect16> BandRowsOf(const std::function<void()>& paint) {
    static std::mutex lock;
    static std::vector<Rect16> rows;
    rows.clear();
    ViewPaintBandWatch = [](int, const Rect16& r, bool done) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!done && r.bottom > r.top) rows.push_back(r);
    };
    paint();
    ViewPaintBandWatch = nullptr;
    std::sort(rows.begin(), rows.end(),
              [](const Rect16& a, const Rect16& b) { return a.top < b.top; });
    return rows;
}

// The tick labels of two coordinate systems (a rectangular grid, polar dots with a trigonometric
// axis) in every look of the renderers' table: the cull lays each label out into a copy of its
// template, every band count and area paints the bytes of the one-band paint (which draws through
// the templates), and the axes' records and templates are left as the one-band paint leaves them.
TEST_F(BandedPaint, AxesWithTheirTickLabelsPaintInBandsInEveryLook) {
    const AxesScene scene = bandedtest::BuildAxesScene();
    ASSERT_EQ(scene.axes.size(), 4u);
    const auto paint = [this](int b, const Rect16& r) { return Paint(b, r, false); };
    ExpectDrawn(paint, scene.axes);
    for (bandedtest::AxisLook look : bandedtest::kAxisLooks) {
        for (GObj* axis : scene.axes) bandedtest::GiveLook(axis, look);
        for (const Area& area : kAreas) {
            SCOPED_TRACE(std::string(bandedtest::LookName(look)) + ", " + area.name);
            const After one = paint(1, area.rect);
            const auto state = bandedtest::AxesState(scene);
            for (int bands : {2, 3, 4, 7}) {
                ExpectSame(paint(bands, area.rect), one, bands, area);
                EXPECT_TRUE(bandedtest::AxesState(scene) == state) << bands << " bands";
            }
        }
    }
}

// The rectangular system alone, its axes named by their labels as the command that makes axes
// shows them: in seven bands over the whole view (equal shares would put edges through tick labels
// at rows 37 and 207) the bands meet between the y axis's tick labels, which lie in several bands,
// and the axis lines cross the edges.
TEST_F(BandedPaint, BandsMeetBetweenTheTickLabelsOfAnAxis) {
    const AxesScene scene = bandedtest::BuildAxesScene();
    ASSERT_EQ(scene.axes.size(), 4u);
    for (GObj* obj : {scene.axes[2], scene.axes[3], scene.systems[1]}) obj->hidden = 1;
    ASSERT_TRUE(LabelIsShown(scene.axes[1]));
    const std::vector<Rect16> rows = BandRowsOf([this] { Paint(7, kAreas[0].rect, false); });
    ASSERT_GE(rows.size(), 3u);
    std::vector<bool> bandHasLabel(rows.size(), false);
    int labels = 0;
    for (int n = -12; n <= 12; ++n) {
        Rect16 r;
        if (n == 0 || !AxisLabelRect(scene.axes[1], n, &r)) continue;
        // The label's rows: its rectangle, and at least the 10-pixel digits above its bottom
        // (labels measured before a view existed have a rectangle without height).
        const int top = std::min<int>(r.top, r.bottom - 10), bottom = r.bottom + 2;
        if (bottom <= 0 || top >= kHeight) continue;
        ++labels;
        for (size_t b = 0; b < rows.size(); ++b) {
            EXPECT_FALSE(b > 0 && top < rows[b].top && rows[b].top < bottom)
                << "an edge at row " << rows[b].top << " cuts label " << n;
            if (rows[b].top <= top && bottom <= rows[b].bottom) bandHasLabel[b] = true;
        }
    }
    EXPECT_GE(labels, 3);
    EXPECT_GE(std::count(bandHasLabel.begin(), bandHasLabel.end(), true), 2);
    EXPECT_LE(scene.axes[1]->bounds.top, rows.front().top);
    EXPECT_GE(scene.axes[1]->bounds.bottom, rows.back().top);
    for (GObj* obj : {scene.axes[2], scene.axes[3], scene.systems[1]}) obj->hidden = 0;
}

// A draw slot that draws an axis through its templates inside a band, the plan put aside, or that
// writes an iterated image's view record there, reaches a writer: checked builds stop.
void AxisThroughTemplates(DrawPort* port, GObj* obj) {
    port->drawPlan = nullptr;
    ObjClassTable[obj->objClass].draw(port, obj);
}

void ImageRecordWritten(DrawPort* port, GObj* obj) {
    IterImageHitTest({0, 0}, obj);
    ObjClassTable[obj->objClass].draw(port, obj);
}

TEST_F(BandedPaintDeathTest, ABandThatWouldWriteAnAxisOrAnImageStops) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bandedtest::IterationGlobals globals;
    const std::vector<GObj*> images = bandedtest::IterationCopies(sketch);
    ASSERT_GE(images.size(), 3u);
    for (GObj* image : bandedtest::ImagesOf(images, {kClassCircle})) image->hidden = 1;
    const AxesScene scene = bandedtest::BuildAxesScene();
    ASSERT_EQ(scene.axes.size(), 4u);
    EXPECT_DEATH(PaintWithSlot(sketch, kClassAxis, AxisThroughTemplates),
                 "axis template inside a paint band");
    EXPECT_DEATH(PaintWithSlot(sketch, kClassIterImage, ImageRecordWritten),
                 "iterated image view inside a paint band");
}

// A draw slot that restores a locus's copies into the shared traced circle or arc (the instance
// loop) inside a band writes that object: checked builds stop.
bool NoCopyStep(void*, GObj*, const void*, int, int) {
    return true;
}

void CopiesThroughTheTracedObject(DrawPort*, GObj* obj) {
    ViewClassRecord scratch{};
    const ViewClassRecord* view = ViewClassCurveView(obj, &scratch);
    if (view)
        ViewClassEnumInstances(obj, ViewClassTraced(obj), &view->context, LocusWalkSamples, obj,
                               NoCopyStep, nullptr);
}

TEST_F(BandedPaintDeathTest, ABandThatWouldWriteATracedCircleOrArcStops) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(bandedtest::LociOfCirclesAndArcs(sketch).owners.size(), 5u);
    EXPECT_DEATH(PaintWithSlot(sketch, kClassSampled, CopiesThroughTheTracedObject),
                 "copies written into their traced object inside a paint band");
}

// Iterated images of a point, a segment and a triangle, held back, selected and translucent: their
// copies are drawn from their records, so the pass paints in bands with the bytes of one band, and
// the images' records and view records are left as the one-band paint leaves them.
TEST_F(BandedPaint, IterationCopiesOfPointsSegmentsAndPolygonsPaintInBands) {
    const bandedtest::IterationGlobals globals;
    const std::vector<GObj*> images = bandedtest::IterationCopiesWithATriangle(sketch);
    ASSERT_GE(images.size(), 4u);
    for (GObj* image : bandedtest::ImagesOf(images, {kClassCircle})) image->hidden = 1;
    const std::vector<GObj*> drawn =
        bandedtest::ImagesOf(images, {kClassPoint, kClassStraight, kClassPolygon});
    ASSERT_EQ(drawn.size(), 3u);
    drawn[0]->flags = kGObjFlagHighlighted;
    SelAddObject(drawn[1]);
    const auto paint = [this](int b, const Rect16& r) { return Paint(b, r, false); };
    ExpectDrawn(paint, drawn);
    for (float opacity : {1.0f, 0.45f}) {
        for (GObj* image : drawn) image->opacity = opacity;
        for (const Area& area : kAreas) {
            SCOPED_TRACE(std::string(area.name) + " at opacity " + std::to_string(opacity));
            const After one = paint(1, area.rect);
            std::vector<std::vector<unsigned char>> state;
            for (GObj* image : drawn) state.push_back(bandedtest::ImageState(image));
            for (int bands : {2, 3, 4, 7}) {
                ExpectSame(paint(bands, area.rect), one, bands, area);
                for (size_t i = 0; i < drawn.size(); ++i)
                    EXPECT_EQ(bandedtest::ImageState(drawn[i]), state[i]) << bands << " bands";
            }
        }
    }
}

// Polygons built through their vertices as the program builds them (with the edge lengths their
// label layout reads), named, their labels shown, one across the middle row where two bands would
// meet: the band edge keeps off the label, and every band count and area paints the bytes of one
// band.
TEST_F(BandedPaint, LabelsOfPolygonsPaintInBandsAsInOneBand) {
    using geomtest::FreePoint;
    GObj* triangle = geomtest::BuildWith(
        bandedtest::kRowPolygon, {FreePoint(40, 30), FreePoint(290, 95), FreePoint(120, 215)}, {});
    GObj* square = geomtest::BuildWith(
        bandedtest::kRowPolygon,
        {FreePoint(200, 130), FreePoint(300, 140), FreePoint(290, 230), FreePoint(190, 220)}, {});
    ASSERT_NE(triangle, nullptr);
    ASSERT_NE(square, nullptr);
    const Point16 corners[] = {{170, 145}, {260, 215}};
    const char16_t* names[] = {u"mnogokut P", u"četverokut Q"};
    GObj* polygons[] = {triangle, square};
    CanvasPort measuring(kWidth, kHeight, RGB(255, 255, 255));
    ShellViewGuard shell(&measuring.port);  // labels are measured on the view's port
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(polygons[i]->objClass, kClassPolygon);
        ASSERT_NE(reinterpret_cast<PolygonObject*>(polygons[i])->lengths, nullptr);
        LabelSetTextUser(polygons[i], names[i], 0);
        LabelShow(polygons[i], 1, &corners[i], 0);
    }
    const auto paint = [this](int b, const Rect16& r) { return Paint(b, r, false); };
    const After one = paint(1, kAreas[0].rect);
    Rect16 label;
    ASSERT_TRUE(LabelGetRect(triangle, &label));
    EXPECT_LT(label.top, kHeight / 2);
    EXPECT_GT(label.bottom, kHeight / 2);
    for (GObj* obj : polygons) LabelShow(obj, 0, nullptr, 0);
    EXPECT_NE(FirstDifference(paint(1, kAreas[0].rect).bytes, one.bytes), "");
    for (int i = 0; i < 2; ++i) LabelShow(polygons[i], 1, &corners[i], 0);
    const std::vector<Rect16> rows = BandRowsOf([&paint] { paint(2, kAreas[0].rect); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(label.top < rows[1].top && rows[1].top < label.bottom) << rows[1].top;
    ExpectEveryBandCount(paint, true);
}

// Axes beside a faint enlarged and turned picture over the whole view, which keeps the pass in one
// band: the one band drawn by the banded road draws the axes from the cull's plans, with the bytes
// of the road that draws them through their templates, and leaves the axes as that road does.
TEST_F(BandedPaint, AxesInAPassKeptInOneBandDrawFromTheirPlansAsThroughTheTemplates) {
    const int32_t index = StoreImage(40, 30, 0);
    ASSERT_NE(index, 0);
    GObj* turned = Picture(40, 30, index, {11.0, -1.0, -20.3, 1.0, 11.0, -30.7});
    ImageStoreRelease(index);
    ASSERT_NE(turned, nullptr);
    turned->opacity = 0.3f;
    pictures_.push_back(turned);
    const AxesScene scene = bandedtest::BuildAxesScene();
    ASSERT_EQ(scene.axes.size(), 4u);
    bandedtest::GiveLook(scene.axes[1], bandedtest::kLookTranslucent);
    bandedtest::GiveLook(scene.axes[2], bandedtest::kLookHeldBack);
    for (const Area& area : kAreas) {
        SCOPED_TRACE(area.name);
        const After one = Paint(1, area.rect, false);
        const auto state = bandedtest::AxesState(scene);
        for (int bands : {2, 4}) {
            const After b = Paint(bands, area.rect, false);
            EXPECT_EQ(b.bandedRuns, 0u);
            EXPECT_EQ(FirstDifference(b.bytes, one.bytes), "") << bands << " bands";
            EXPECT_TRUE(bandedtest::AxesState(scene) == state) << bands << " bands";
        }
    }
}

}  // namespace

// ---- Passes that draw traces

namespace {

using bandedtest::PaintTraces;
using bandedtest::TraceAfter;
using bandedtest::TraceCase;
using bandedtest::TraceScene;

// Every trace case, every band count and damaged area: bytes, traced area, layers, their dirty
// rectangles, fading steps, menu marks and the next paint as in one band.
void ExpectEveryTraceCase(
    const std::vector<TraceCase>& cases,
    const std::function<TraceAfter(const TraceScene&, int, const Rect16&)>& paint) {
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        bandedtest::ExpectTraceCaseHolds(c, paint);
        for (const Area& area : kAreas) {
            const TraceAfter one = paint(c.scene, 1, area.rect);
            EXPECT_EQ(one.after.bandedRuns, 0u);
            for (int bands : {2, 3, 4, 7})
                bandedtest::ExpectSameTraces(paint(c.scene, bands, area.rect), one, bands, area);
        }
    }
}

// Moving traced objects over the renderers' scene, in plane 1 and in others, the traced area empty
// before or not, their slot composed before or after them.
TEST_F(BandedPaint, PassesThatDrawTracesPaintInBandsAsInOneBand) {
    Scene();
    const bandedtest::TracedObjects t = MakeTraced();
    ASSERT_FALSE(HasFailure());
    ExpectEveryTraceCase(bandedtest::TraceCases(t),
                         [this](const TraceScene& s, int b, const Rect16& r) {
                             return PaintTraces(sketch, s, b, r);
                         });
}

// The same passes through the ink's view record: faded traces and a finished stroke in the layers,
// a stroke in progress drawn by the ink's overlay after the bands and the traces drawn after them.
TEST_F(BandedPaint, PassesThatDrawTracesUnderInkPaintInBandsAsInOneBand) {
    Scene();
    const bandedtest::TracedObjects t = MakeTraced();
    ASSERT_FALSE(HasFailure());
    bandedtest::InkView ink(sketch);
    ink.TracesAndStrokes({t.circle3});
    const std::vector<TraceCase> cases = bandedtest::InkTraceCases(t);
    ExpectEveryTraceCase(cases, [this, &ink](const TraceScene& s, int b, const Rect16& r) {
        return bandedtest::PaintTracesWithInk(&ink, sketch, s, b, r);
    });
    // The strokes are drawn: without them the view shows less.
    const TraceAfter with =
        bandedtest::PaintTracesWithInk(&ink, sketch, cases[0].scene, 1, kAreas[0].rect);
    ink.EndStrokes();
    const TraceAfter bare =
        bandedtest::PaintTracesWithInk(&ink, sketch, cases[0].scene, 1, kAreas[0].rect);
    EXPECT_NE(FirstDifference(with.after.bytes, bare.after.bytes), "");
}

}  // namespace

namespace {

std::atomic<int> bandsStarted{0};

void CountBand(int, const Rect16&, bool done) {
    if (!done) ++bandsStarted;
}

// Bands chosen by the work (bands 0): one band per kViewPaintBandWork of estimated work (the
// area and each drawn box in it), at most kViewPaintAutoBands and one per processor; a count asked
// for is used whatever the work. Circles whose boxes each cover the whole view give the work.
TEST_F(BandedPaint, BandsChosenByTheWorkFollowIt) {
    const int64_t area = int64_t(kWidth) * kHeight;
    struct Case {
        int circles;
        int asked;  // 0: by the work
        int bands;  // made
    };
    const int most = std::min(kViewPaintAutoBands, PoolSystemProcessors());
    const Case cases[] = {
        {4, 0, 1},                   // work under one band's
        {4, 3, 3},                   // asked for
        {30, 0, std::min(2, most)},  // work of two bands and a half
        {90, 0, most},               // work of six bands
        {90, 7, 7},                  // asked for
    };
    ASSERT_LT(5 * area, kViewPaintBandWork);
    ASSERT_GE(31 * area, 2 * kViewPaintBandWork);
    ASSERT_LT(31 * area, 3 * kViewPaintBandWork);
    ASSERT_GE(91 * area, 6 * kViewPaintBandWork);
    ViewPaintBandWatch = CountBand;
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.circles << " circles, asked " << c.asked);
        for (; made < c.circles; ++made) {
            const double r = 170 + 0.25 * made;
            ASSERT_NE(
                Bound(Circle({160, 120}, r, 1 + made % 2), 160 - r, 120 - r, 160 + r, 120 + r),
                nullptr);
        }
        const After one = Paint(1, kAreas[0].rect, false);
        bandsStarted = 0;
        const After chosen = Paint(c.asked, kAreas[0].rect, false);
        EXPECT_EQ(bandsStarted.load(), c.bands > 1 ? c.bands : 0);
        EXPECT_EQ(chosen.bandedRuns, c.bands > 1 ? 1u : 0u);
        EXPECT_EQ(FirstDifference(chosen.bytes, one.bytes), "");
    }
    ViewPaintBandWatch = nullptr;
}

}  // namespace

// ---- A band whose graphics cannot be made

namespace {

using BandSetupFailure = BandedPaint;

// The band whose graphics are taken as not made on its worker; the bands as they finish, with
// whether they finished on the interface thread.
struct SetupFault {
    std::thread::id interfaceThread;
    int band = -1;
    std::mutex lock;
    std::vector<std::pair<int, bool>> finished;
};
SetupFault* setupFault = nullptr;

bool FailOnWorker(int band) {
    return band == setupFault->band && std::this_thread::get_id() != setupFault->interfaceThread;
}

void NoteFinished(int band, const Rect16&, bool done) {
    if (!done) return;
    const std::lock_guard<std::mutex> hold(setupFault->lock);
    setupFault->finished.emplace_back(band,
                                      std::this_thread::get_id() == setupFault->interfaceThread);
}

// Traced circles faded in the layers, labelled points and the renderers' scene in four bands, one
// of which has no graphics on its worker (as when they cannot be made): that band's rows are
// painted on the interface thread, the bytes are those of one band, and nothing is drawn on the
// window's context (an image of its own here, whose bytes stay as they were).
TEST_F(BandSetupFailure, ABandThatCannotMakeItsGraphicsIsPaintedOnTheInterfaceThread) {
    Scene();
    TraceSixCircles();
    // Labels near the top, where they leave the other rows free for band edges.
    for (int i = 0; i < 4; ++i) {
        GObj* p = Point({30.0 + 70 * i, 14.0 + 5 * i}, 1 + i % 3);
        ASSERT_NE(p, nullptr);
        LabelShow(p, 1, nullptr, 0);
    }
    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    ASSERT_EQ(cairo_surface_status(window), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(window);
    const size_t size = size_t(cairo_image_surface_get_stride(window)) * kHeight;
    std::memset(cairo_image_surface_get_data(window), 0x5A, size);
    cairo_surface_mark_dirty(window);
    HDC windowDC = plat::CreateSurfaceDC(window);
    ASSERT_NE(windowDC, nullptr);
    windowDC_ = windowDC;
    SetupFault fault;
    fault.interfaceThread = std::this_thread::get_id();
    setupFault = &fault;
    for (int failing : {0, 2, 3}) {
        for (const Area& area : {kAreas[0], kAreas[2]}) {
            SCOPED_TRACE(testing::Message() << area.name << ", band " << failing);
            const After one = Paint(1, area.rect, true);
            fault.band = failing;
            fault.finished.clear();
            ViewPaintBandWatch = NoteFinished;
            ViewPaintBandGraphicsFault = FailOnWorker;
            const After four = Paint(4, area.rect, true);
            ViewPaintBandWatch = nullptr;
            ViewPaintBandGraphicsFault = nullptr;
            EXPECT_EQ(FirstDifference(four.bytes, one.bytes), "");
            EXPECT_TRUE(Rect16Equal(&four.traced, &one.traced));
            EXPECT_TRUE(Rect16Equal(&four.extent, &one.extent));
            EXPECT_EQ(four.bandedRuns, 1u);
            // Every band finished once on a worker; the failed one also on the interface thread.
            std::vector<std::pair<int, bool>> finished = fault.finished;
            std::sort(finished.begin(), finished.end());
            std::vector<std::pair<int, bool>> want = {
                {0, false}, {1, false}, {2, false}, {3, false}};
            want.insert(want.begin() + failing + 1, {failing, true});
            EXPECT_EQ(finished, want);
            const unsigned char* bytes = cairo_image_surface_get_data(window);
            cairo_surface_flush(window);
            EXPECT_EQ(size_t(std::count(bytes, bytes + size, 0x5A)), size)
                << "something was drawn on the window's context";
        }
    }
    setupFault = nullptr;
    windowDC_ = nullptr;
    DeleteDC(windowDC);
    cairo_surface_destroy(window);
}

}  // namespace
