// The pens and brushes a paint pass keeps: the pass paints with them exactly the bytes it paints
// with a pen and a brush made per object, makes each one once, frees them all at its end, and the
// next pass after a style or colour change paints the new style.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/shapecache.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

using rendertest::CallsNamed;

constexpr int kWidth = 300;
constexpr int kHeight = 420;
constexpr int kPhases = 16;

enum Look { kPlain, kHighlighted, kTranslucent, kFading, kTraced, kSelected, kLooks };

class PaintCachedShapes : public rendertest::RenderFixture {
  protected:
    void TearDown() override {
        ShapeCacheSetEnabled(true);
        plat::GdipFaultClear();
        SelClearSelection();
        rendertest::RenderFixture::TearDown();
    }

    // Gives the object a look; traced objects are drawn by the pass into its trace layer.
    static void SetLook(GObj* obj, Look look) {
        switch (look) {
            case kHighlighted:
                obj->flags = kGObjFlagHighlighted;
                break;
            case kTranslucent:
                obj->opacity = 0.4f;
                break;
            case kFading:
                obj->flags = kRenderFlagFading;
                break;
            case kTraced:
                obj->traced = 1;
                obj->motionState = 1;
                break;
            case kSelected:
                SelAddObject(obj);
                break;
            default:
                break;
        }
    }

    // Points of every style in every look at 16 sub-pixel phases, a row per style and look.
    std::vector<GObj*> PointRows(int top) {
        std::vector<GObj*> points;
        for (int style = 0; style < kStyleCount; style++)
            for (int look = 0; look < kLooks; look++)
                for (int phase = 0; phase < kPhases; phase++) {
                    const int row = style * kLooks + look;
                    const GeomPoint at = {10 + 17 * phase + phase / 16.0,
                                          top + 14 * row + (phase * 7 % 16) / 16.0};
                    GObj* obj = Point(at, style);
                    if (!obj) return points;
                    SetLook(obj, Look(look));
                    points.push_back(obj);
                }
        return points;
    }

    // Lines, circles and arcs in solid, dashed and dotted pens of two widths, plain,
    // highlighted, translucent and selected: the renderers that take the pass's object pens.
    void LineRows(int top) {
        const Look looks[] = {kPlain, kHighlighted, kTranslucent, kSelected};
        int col = 0;
        for (Look look : looks)
            for (int dash = 0; dash < 3; dash++)
                for (int width = 0; width < 2; width++, col++) {
                    const double x = 8 + 24 * (col % 12) + col / 16.0, y = top + 40 * (col / 12);
                    GObj* objs[] = {
                        Straight(14, {x, y + 2.25}, {x + 20, y + 14}, width, dash),
                        Circle({x + 10, y + 22.5}, 8 + col / 8.0, width),
                        Arc({x + 10.5, y + 30}, 9, kNumPi, 1.75 * kNumPi, width),
                    };
                    for (GObj* obj : objs) {
                        ASSERT_NE(obj, nullptr);
                        obj->lineDash = dash;
                        SetLook(obj, look);
                    }
                }
    }

    // The back buffer of one whole paint through a new view, with the cache on or off. Traces
    // start afresh in each view.
    std::vector<COLORREF> Paint(bool cached) {
        ShapeCacheSetEnabled(cached);
        Rect16SetEmpty(&sketch->tracedArea);
        HeadlessView view(sketch, kWidth, kHeight);
        view.PaintAll();
        EXPECT_EQ(view.port.shapes, nullptr);  // the pass freed its cache
        ShapeCacheSetEnabled(true);
        return plattest::RgbPixels(view.BackBuffer());
    }

    // Pixels that differ between two paints.
    static size_t Differing(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
        EXPECT_EQ(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
        return n;
    }
};

// Every point style in every look at 16 phases, and the line renderers' pens: the kept pens,
// brushes and one-outline discs give the bytes of a pen and a brush per object.
TEST_F(PaintCachedShapes, KeptShapesPaintTheBytesOfTheUncachedPass) {
    const std::vector<GObj*> points = PointRows(8);
    ASSERT_EQ(points.size(), size_t(kStyleCount * kLooks * kPhases));
    LineRows(8 + 14 * kStyleCount * kLooks);
    RenderFadeLevel = 7;
    const std::vector<COLORREF> uncached = Paint(false);
    const std::vector<COLORREF> cached = Paint(true);
    EXPECT_EQ(Differing(cached, uncached), 0u);
    // The scene is drawn, traces included.
    HeadlessView view(sketch, kWidth, kHeight);
    view.PaintAll();
    EXPECT_GT(plattest::PixelsNot(view.BackBuffer(), rendertest::kBackground).size(),
              points.size() * 9);
    EXPECT_FALSE(Rect16IsEmpty(&sketch->tracedArea));
}

// With the cache a pass makes each distinct pen once, and draws a point's disc and ring from one
// outline; without it, a pen per object and the two ellipse calls.
TEST_F(PaintCachedShapes, EachPenIsMadeOncePerPass) {
    for (int i = 0; i < 40; i++) Point({10.0 + 7 * i, 20.0 + (i % 3)}, 1 + i % 2);
    for (int i = 0; i < 10; i++) Circle({20.0 + 25 * i, 60}, 9, 1 + i % 2);
    struct Case {
        bool cached;
        size_t pens, fillDraws, fills;
    };
    // Rings of styles 1 and 2 and circle pens of widths 1 and 2; each fill-draw is one point.
    const Case cases[] = {{true, 4, 40, 0}, {false, 50, 0, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cached);
        ShapeCacheSetEnabled(c.cached);
        HeadlessView view(sketch, kWidth, 100);
        const long live = plat::GdipLiveObjects();
        plat::CallLog log;
        view.PaintAll();
        EXPECT_EQ(plat::GdipLiveObjects(), live);  // kept pens and brushes freed with the pass
        std::map<std::vector<double>, int> made;
        for (const plat::CallRecord& r : CallsNamed(log, "GfxPenMake")) made[r.args]++;
        size_t pens = 0;
        for (const auto& [args, count] : made) pens += size_t(count);
        EXPECT_EQ(pens, c.pens);
        if (c.cached) {
            for (const auto& [args, count] : made) EXPECT_EQ(count, 1);
        }
        EXPECT_EQ(CallsNamed(log, "GdipFillDrawEllipse").size(), c.fillDraws);
        EXPECT_EQ(CallsNamed(log, "GdipFillEllipse").size(), c.fills);
        EXPECT_EQ(CallsNamed(log, "GdipCreateSolidFill").size(), c.cached ? 1u : 40u);
    }
}

// A view painted, then a style, a colour or the display scale changed: the next paint of the
// same view draws the new style, the bytes of an uncached paint of the changed scene.
TEST_F(PaintCachedShapes, TheNextPaintAfterAStyleOrPreferenceChangeUsesTheNewStyle) {
    std::vector<GObj*> points;
    for (int i = 0; i < 12; i++) points.push_back(Point({20.0 + 22 * i + i / 8.0, 30}, 1));
    GObj* circle = Circle({150, 80}, 30, 1);
    struct Case {
        const char* what;
        void (*change)(SketchRecord*, std::vector<GObj*>&, GObj*);
    };
    const Case cases[] = {
        {"point style",
         [](SketchRecord*, std::vector<GObj*>& ps, GObj*) {
             for (GObj* p : ps) p->pointSize = 3;
         }},
        {"colour and width",
         [](SketchRecord*, std::vector<GObj*>& ps, GObj* c) {
             for (GObj* p : ps) p->colour = RGB(200, 30, 30);
             c->colour = RGB(10, 150, 10);
             c->lineWidth = 3;
         }},
        {"dash", [](SketchRecord*, std::vector<GObj*>&, GObj* c) { c->lineDash = 1; }},
        {"display scale",
         [](SketchRecord*, std::vector<GObj*>&, GObj*) { StyleTablesSetScale(1.5); }},
        {"background",
         [](SketchRecord* s, std::vector<GObj*>&, GObj*) {
             s->settings.colours[7] = RGB(20, 20, 40);  // dark: rings turn white
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<COLORREF> before, after;
        {
            HeadlessView view(sketch, kWidth, 120);
            view.PaintAll();
            before = plattest::RgbPixels(view.BackBuffer());
            c.change(sketch, points, circle);
            for (GObj* p : points) PointObjPlace(p, PointObjPosition(p));  // bounds of the style
            DrawPortSetSketchColors(sketch, &view.port);  // as the view does on a colour change
            view.PaintAll();
            after = plattest::RgbPixels(view.BackBuffer());
        }
        ShapeCacheSetEnabled(false);
        HeadlessView fresh(sketch, kWidth, 120);
        fresh.PaintAll();
        ShapeCacheSetEnabled(true);
        EXPECT_GT(Differing(after, before), 0u);
        EXPECT_EQ(Differing(after, plattest::RgbPixels(fresh.BackBuffer())), 0u);
    }
}

// The cache itself: one pen per colour, width and dash, one brush per colour, failures not kept.
TEST_F(PaintCachedShapes, PensAndBrushesByTheirValues) {
    ShapeCache* cache = ShapeCacheCreate();
    ASSERT_NE(cache, nullptr);
    const long live = plat::GdipLiveObjects();
    GpPen* pen = ShapeCachePen(cache, 0xFF102030, 1.5f, 2);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(ShapeCachePen(cache, 0xFF102030, 1.5f, 2), pen);
    EXPECT_NE(ShapeCachePen(cache, 0xFF102031, 1.5f, 2), pen);
    EXPECT_NE(ShapeCachePen(cache, 0xFF102030, 1.25f, 2), pen);
    EXPECT_NE(ShapeCachePen(cache, 0xFF102030, 1.5f, 1), pen);
    EXPECT_EQ(ShapeCachePen(cache, 0xFF102030, std::numeric_limits<REAL>::quiet_NaN(), 2),
              nullptr);  // refused, not kept
    GpSolidFill* brush = ShapeCacheBrush(cache, 0x80FF0000);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(ShapeCacheBrush(cache, 0x80FF0000), brush);
    EXPECT_NE(ShapeCacheBrush(cache, 0x81FF0000), brush);
    EXPECT_EQ(ShapeCacheSize(cache), 6);
    // A creation that fails is not kept: the next request makes the object.
    plat::GdipFaultArm(plat::GdipFault::Pen, 1);
    EXPECT_EQ(ShapeCachePen(cache, 0xFF000000, 1, 2), nullptr);
    EXPECT_NE(ShapeCachePen(cache, 0xFF000000, 1, 2), nullptr);
    plat::GdipFaultArm(plat::GdipFault::Brush, 1);
    EXPECT_EQ(ShapeCacheBrush(cache, 0xFF000000), nullptr);
    EXPECT_NE(ShapeCacheBrush(cache, 0xFF000000), nullptr);
    EXPECT_EQ(ShapeCacheSize(cache), 8);
    EXPECT_EQ(plat::GdipLiveObjects(), live + 8);
    ShapeCacheFree(cache);
    EXPECT_EQ(plat::GdipLiveObjects(), live);
}

// A point's disc and ring from one outline: the pixels of the fill and then the stroke of the
// same ellipse, over the sub-pixel phases, on the view's raster target and on a straight-alpha
// layer.
TEST_F(PaintCachedShapes, FillDrawEllipseIsTheFillThenTheStroke) {
    for (bool straight : {false, true}) {
        SCOPED_TRACE(straight);
        std::vector<COLORREF> pixels[2];
        for (int road = 0; road < 2; road++) {
            rendertest::Canvas canvas(sketch, 120, 60);
            GpBitmap* bitmap = nullptr;
            GpGraphics* g = canvas.port.graphics->graphics->native;
            if (straight) {
                ASSERT_EQ(
                    GdipCreateBitmapFromScan0(120, 60, 0, PixelFormat32bppARGB, nullptr, &bitmap),
                    Ok);
                ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &g), Ok);
                GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
            }
            GpSolidFill* brush = nullptr;
            GpPen* pen = nullptr;
            ASSERT_EQ(GdipCreateSolidFill(0x9930A050, &brush), Ok);
            ASSERT_EQ(GdipCreatePen1(0xC0101010, 1.25f, UnitWorld, &pen), Ok);
            for (int phase = 0; phase < kPhases; phase++) {
                const REAL x = REAL(4 + 7 * phase + phase / 16.0),
                           y = REAL(5 + (phase * 5 % 16) / 16.0);
                const REAL d = REAL(3 + phase / 4.0);
                if (road == 0) {
                    EXPECT_EQ(plat::GdipFillDrawEllipse(g, brush, pen, x, y, d, d), Ok);
                    EXPECT_EQ(plat::GdipFillDrawEllipse(g, brush, nullptr, x, y + 20, d, d), Ok);
                    EXPECT_EQ(plat::GdipFillDrawEllipse(g, nullptr, pen, x, y + 40, d, d), Ok);
                } else {
                    GdipFillEllipse(g, brush, x, y, d, d);
                    GdipDrawEllipse(g, pen, x, y, d, d);
                    GdipFillEllipse(g, brush, x, y + 20, d, d);
                    GdipDrawEllipse(g, pen, x, y + 40, d, d);
                }
            }
            EXPECT_EQ(plat::GdipFillDrawEllipse(g, nullptr, nullptr, 1, 1, 2, 2), InvalidParameter);
            EXPECT_EQ(plat::GdipFillDrawEllipse(g, brush, pen, 1,
                                                std::numeric_limits<REAL>::quiet_NaN(), 2, 2),
                      ValueOverflow);
            GdipDeletePen(pen);
            GdipDeleteBrush(brush);
            if (straight) {
                GdipDeleteGraphics(g);
                BitmapData data{};
                const GpRect all = {0, 0, 120, 60};
                ASSERT_EQ(GdipBitmapLockBits(bitmap, &all, ImageLockModeRead, PixelFormat32bppARGB,
                                             &data),
                          Ok);
                const auto* row = static_cast<const uint8_t*>(data.Scan0);
                for (int y = 0; y < 60; y++)
                    for (int x = 0; x < 120; x++) {
                        uint32_t p = 0;
                        std::memcpy(&p, row + y * data.Stride + x * 4, 4);
                        pixels[road].push_back(p);
                    }
                GdipBitmapUnlockBits(bitmap, &data);
                GdipDisposeImage(bitmap);
            } else {
                pixels[road] = plattest::RgbPixels(canvas.View());
            }
        }
        EXPECT_EQ(Differing(pixels[0], pixels[1]), 0u);
        EXPECT_GT(Differing(pixels[0], std::vector<COLORREF>(pixels[0].size(), pixels[0][0])),
                  size_t(kPhases * 3 * 6));
    }
}

}  // namespace
