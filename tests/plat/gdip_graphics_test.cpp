// Graphics: start-up guard, state stack, world transforms, pixel probes of the half-pixel rule, and
// the draw shortcuts against the general road.
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plat/call_log.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"
#include "tests/support/plat_probes.h"

using namespace plattest;

using PlatGdipGraphics = GdipTest;

TEST_F(PlatGdipGraphics, CallsBeforeStartupAreRefused) {
    GdiplusShutdown(0);
    GpPath* path = nullptr;
    GpMatrix* m = nullptr;
    GpBitmap* b = nullptr;
    GpSolidFill* s = nullptr;
    EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), GdiplusNotInitialized);
    EXPECT_EQ(GdipCreateMatrix(&m), GdiplusNotInitialized);
    EXPECT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &b),
              GdiplusNotInitialized);
    EXPECT_EQ(GdipCreateSolidFill(0xFF000000, &s), GdiplusNotInitialized);
    EXPECT_EQ(GdipAlloc(16), nullptr);
    GdiplusStartupInput in{1, nullptr, 0, 0};
    ULONG_PTR token;
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
}

TEST_F(PlatGdipGraphics, StartupChecksItsInput) {
    GdiplusShutdown(0);
    ULONG_PTR token = 0;
    GdiplusStartupOutput out{};
    GdiplusStartupInput bad{2, nullptr, 1, 0};
    EXPECT_EQ(GdiplusStartup(&token, &bad, &out), NotImplemented);
    GdiplusStartupInput in{1, nullptr, 1, 0};
    ASSERT_EQ(GdiplusStartup(&token, &in, &out), Ok);
    ULONG_PTR hook = 0;
    EXPECT_EQ(out.NotificationHook(&hook), Ok);
    out.NotificationUnhook(hook);
}

TEST_F(PlatGdipGraphics, SaveRestoreEachFieldOverThreeLevels) {
    GpGraphics* g = NewGraphics(NewBitmap(8, 8));
    struct Level {
        SmoothingMode smooth;
        CompositingMode comp;
        PixelOffsetMode offset;
        InterpolationMode interp;
        int ox, oy;
        REAL tx;
    };
    const Level levels[] = {
        {SmoothingModeAntiAlias, CompositingModeSourceCopy, PixelOffsetModeHalf,
         InterpolationModeNearestNeighbor, 1, 2, 3},
        {SmoothingModeNone, CompositingModeSourceOver, PixelOffsetModeNone,
         InterpolationModeHighQualityBicubic, 4, 5, 6},
        {SmoothingModeHighQuality, CompositingModeSourceCopy, PixelOffsetModeHighQuality,
         InterpolationModeBilinear, 7, 8, 9},
    };
    std::vector<plat::gdip::GfxState> before;
    std::vector<UINT> tokens;
    for (const Level& l : levels) {
        before.push_back(g->st);
        UINT t;
        ASSERT_EQ(GdipSaveGraphics(g, &t), Ok);
        tokens.push_back(t);
        ASSERT_EQ(GdipSetSmoothingMode(g, l.smooth), Ok);
        ASSERT_EQ(GdipSetCompositingMode(g, l.comp), Ok);
        ASSERT_EQ(GdipSetPixelOffsetMode(g, l.offset), Ok);
        ASSERT_EQ(GdipSetInterpolationMode(g, l.interp), Ok);
        ASSERT_EQ(GdipSetRenderingOrigin(g, l.ox, l.oy), Ok);
        ASSERT_EQ(GdipTranslateWorldTransform(g, l.tx, 0, MatrixOrderPrepend), Ok);
        ASSERT_EQ(GdipSetClipRect(g, 0, 0, l.tx, l.tx, CombineModeIntersect), Ok);
    }
    for (int i = 2; i >= 0; i--) {
        ASSERT_EQ(GdipRestoreGraphics(g, tokens[i]), Ok);
        const plat::gdip::GfxState &s = g->st, &e = before[i];
        EXPECT_EQ(s.smoothing, e.smoothing) << i;
        EXPECT_EQ(s.compositing, e.compositing) << i;
        EXPECT_EQ(s.offset, e.offset) << i;
        EXPECT_EQ(s.interpolation, e.interpolation) << i;
        EXPECT_EQ(s.originX, e.originX) << i;
        EXPECT_EQ(s.originY, e.originY) << i;
        EXPECT_EQ(s.world.dx, e.world.dx) << i;
        EXPECT_EQ(s.clip, e.clip) << i;
    }
    // Restoring level 0 dropped the later tokens.
    EXPECT_EQ(GdipRestoreGraphics(g, tokens[1]), InvalidParameter);
    EXPECT_EQ(GdipRestoreGraphics(g, 12345), InvalidParameter);
}

// Scale by 2, then translate by (5, 7): prepended, the translation acts first; appended, last.
TEST_F(PlatGdipGraphics, WorldTransformOrder) {
    GpGraphics* g = NewGraphics(NewBitmap(4, 4));
    struct Case {
        MatrixOrder order;
        REAL m[6];  // m11, m12, m21, m22, dx, dy
        REAL x, y;  // where (1, 1) goes
    } cases[] = {{MatrixOrderPrepend, {2, 0, 0, 2, 10, 14}, 12, 16},
                 {MatrixOrderAppend, {2, 0, 0, 2, 5, 7}, 7, 9}};
    for (const Case& c : cases) {
        g->st.world = plat::gdip::Mat{};
        ASSERT_EQ(GdipScaleWorldTransform(g, 2, 2, c.order), Ok);
        ASSERT_EQ(GdipTranslateWorldTransform(g, 5, 7, c.order), Ok);
        const plat::gdip::Mat& w = g->st.world;
        const double fields[6] = {w.m11, w.m12, w.m21, w.m22, w.dx, w.dy};
        for (int i = 0; i < 6; i++) EXPECT_EQ(fields[i], c.m[i]) << c.order << " field " << i;
        plat::gdip::Pt p = plat::gdip::MatApply(w, {1, 1});
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        // A matrix made from the same six numbers maps alike.
        GpMatrix* m;
        ASSERT_EQ(GdipCreateMatrix2(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], &m), Ok);
        GpPointF q{1, 1};
        ASSERT_EQ(GdipTransformMatrixPoints(m, &q, 1), Ok);
        EXPECT_EQ(q.X, c.x);
        EXPECT_EQ(q.Y, c.y);
        GdipDeleteMatrix(m);
    }
}

TEST_F(PlatGdipGraphics, AntiAliasedFillFollowsPixelOffset) {
    struct Probe {
        int x, y;
        uint32_t alpha;
    };
    struct Case {
        PixelOffsetMode mode;
        std::vector<Probe> probes;
    } cases[] = {
        {PixelOffsetModeNone, {{0, 0, 64}, {0, 5, 128}, {10, 5, 128}, {5, 5, 255}, {11, 5, 0}}},
        {PixelOffsetModeHalf, {{0, 5, 255}, {9, 5, 255}, {0, 0, 255}, {10, 5, 0}, {5, 10, 0}}},
    };
    for (const Case& c : cases) {
        GpBitmap* b = NewBitmap(16, 16);
        GpGraphics* g = NewGraphics(b);
        ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
        ASSERT_EQ(GdipSetPixelOffsetMode(g, c.mode), Ok);
        ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF000000), 0, 0, 10, 10), Ok);
        for (const Probe& p : c.probes)
            EXPECT_EQ(Alpha(RawPixel(b, p.x, p.y)), p.alpha) << c.mode << " " << p.x << "," << p.y;
    }
}

TEST_F(PlatGdipGraphics, OnePixelLineFillsOneRow) {
    GpBitmap* b = NewBitmap(20, 20);
    GpGraphics* g = NewGraphics(b);
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    ASSERT_EQ(GdipSetPixelOffsetMode(g, PixelOffsetModeNone), Ok);
    ASSERT_EQ(GdipDrawLine(g, NewPen(0xFF000000, 1), 2, 10, 18, 10), Ok);
    for (int y = 8; y <= 12; y++) EXPECT_EQ(Alpha(RawPixel(b, 10, y)), y == 10 ? 255u : 0u) << y;
}

TEST_F(PlatGdipGraphics, LineEndsTakeTheirCapWhenBothEndsAgree) {
    // A line 4 wide from x = 6 to 14: a round or square end reaches 2 beyond each end, a flat one
    // stops there; ends that differ stay flat.
    struct Case {
        LineCap start, end;
        bool reaches;
    } cases[] = {{LineCapFlat, LineCapFlat, false},
                 {LineCapRound, LineCapRound, true},
                 {LineCapSquare, LineCapSquare, true},
                 {LineCapRound, LineCapFlat, false}};
    for (const Case& c : cases) {
        GpBitmap* b = NewBitmap(20, 20);
        GpGraphics* g = NewGraphics(b);
        ASSERT_EQ(GdipSetPixelOffsetMode(g, PixelOffsetModeNone), Ok);
        GpPen* pen = NewPen(0xFF000000, 4);
        ASSERT_EQ(GdipSetPenStartCap(pen, c.start), Ok);
        ASSERT_EQ(GdipSetPenEndCap(pen, c.end), Ok);
        ASSERT_EQ(GdipDrawLine(g, pen, 6, 10, 14, 10), Ok);
        EXPECT_EQ(Alpha(RawPixel(b, 10, 10)), 255u);
        EXPECT_EQ(Alpha(RawPixel(b, 15, 10)) > 0, c.reaches) << c.start << " " << c.end;
        EXPECT_EQ(Alpha(RawPixel(b, 4, 10)) > 0, c.reaches) << c.start << " " << c.end;
    }
    EXPECT_EQ(GdipSetPenEndCap(nullptr, LineCapRound), InvalidParameter);
}

TEST_F(PlatGdipGraphics, TranslucentOverWhiteIsExact) {
    GpBitmap* b = NewBitmap(4, 4);
    GpGraphics* g = NewGraphics(b);
    ASSERT_EQ(GdipGraphicsClear(g, 0xFFFFFFFF), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0x7FFF0000), 0, 0, 4, 4), Ok);
    EXPECT_EQ(RawPixel(b, 1, 1), 0xFFFF8080u);
}

TEST_F(PlatGdipGraphics, SourceCopyReplacesSourceOverAccumulates) {
    struct Case {
        CompositingMode mode;
        uint32_t expect;
    } cases[] = {{CompositingModeSourceCopy, 0x7F7F0000u},
                 {CompositingModeSourceOver, 0xBFBF0000u}};
    for (const Case& c : cases) {
        GpBitmap* b = NewBitmap(4, 4);
        GpGraphics* g = NewGraphics(b);
        ASSERT_EQ(GdipSetCompositingMode(g, c.mode), Ok);
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(GdipFillRectangle(g, NewSolid(0x7FFF0000), 0, 0, 4, 4), Ok);
        EXPECT_EQ(RawPixel(b, 2, 2), c.expect) << c.mode;
    }
}

// Clear writes its colour exactly inside the clip and nothing outside it. A straight store keeps
// the colour bytes even at alpha 0; a premultiplied one can only hold them as zero.
TEST_F(PlatGdipGraphics, ClearReplacesInsideTheClipOnly) {
    struct Case {
        PixelFormat format;
        ARGB clear;
        uint32_t inside;  // the stored word
    } cases[] = {
        {PixelFormat32bppPARGB, 0x00000000, 0u},
        {PixelFormat32bppPARGB, 0x0012AB34, 0u},
        {PixelFormat32bppPARGB, 0x80FF0000, 0x80800000u},
        {PixelFormat32bppARGB, 0x00000000, 0u},
        {PixelFormat32bppARGB, 0x0012AB34, 0x0012AB34u},
        {PixelFormat32bppARGB, 0x80FF0000, 0x80FF0000u},
    };
    for (const Case& c : cases) {
        GpBitmap* b = NewBitmap(8, 8, c.format);
        GpGraphics* g = NewGraphics(b);
        ASSERT_EQ(GdipGraphicsClear(g, 0xFF0000FF), Ok);
        ASSERT_EQ(GdipSetClipRectI(g, 2, 2, 3, 3, CombineModeReplace), Ok);
        ASSERT_EQ(GdipGraphicsClear(g, c.clear), Ok);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const bool in = x >= 2 && x < 5 && y >= 2 && y < 5;
                EXPECT_EQ(RawPixel(b, x, y), in ? c.inside : 0xFF0000FFu)
                    << c.format << " " << c.clear << " " << x << "," << y;
            }
    }
}

// A memory DC over a white w x h bitmap, freed with the holder.
struct MemDC {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    MemDC(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateCompatibleBitmap(dc, w, h);
        old = SelectObject(dc, bmp);
        FillRgb(ViewOf(dc), RGB(255, 255, 255));
    }
    ~MemDC() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

TEST_F(PlatGdipGraphics, TakenDCMakesEveryOtherCallBusy) {
    struct Case {
        const char* name;
        bool imageGraphics;
    } cases[] = {{"hdc", false}, {"image", true}};
    for (const Case& c : cases) {
        MemDC mem(16, 16);
        GpBitmap* layer = NewBitmap(16, 16);
        GpGraphics* g;
        GpStatus made = c.imageGraphics ? GdipGetImageGraphicsContext(layer, &g)
                                        : GdipCreateFromHDC(mem.dc, &g);
        ASSERT_EQ(made, Ok);
        HDC taken = nullptr, second = nullptr;
        ASSERT_EQ(GdipGetDC(g, &taken), Ok);
        EXPECT_TRUE(c.imageGraphics || taken == mem.dc) << c.name;
        std::vector<COLORREF> before = RgbPixels(ViewOf(mem.dc));
        std::vector<uint8_t> layerBefore(layer->data, layer->data + 16 * 16 * 4);
        UINT token;
        GpSolidFill* s = NewSolid(0xFF000000);
        EXPECT_EQ(GdipFillRectangle(g, s, 0, 0, 16, 16), ObjectBusy) << c.name;
        EXPECT_EQ(GdipTranslateWorldTransform(g, 1, 1, MatrixOrderPrepend), ObjectBusy) << c.name;
        EXPECT_EQ(GdipSaveGraphics(g, &token), ObjectBusy) << c.name;
        EXPECT_EQ(GdipGetDC(g, &second), ObjectBusy) << c.name;
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(RgbPixels(ViewOf(mem.dc)), before) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(layer->data, layer->data + 16 * 16 * 4), layerBefore)
            << c.name;
        EXPECT_EQ(GdipReleaseDC(g, c.imageGraphics ? mem.dc : nullptr), InvalidParameter) << c.name;
        ASSERT_EQ(GdipReleaseDC(g, taken), Ok);
        EXPECT_EQ(GdipFillRectangle(g, s, 0, 0, 16, 16), Ok);
        EXPECT_EQ(GdipDeleteGraphics(g), Ok);
    }
}

TEST_F(PlatGdipGraphics, DeletingWithADCTakenReleasesItAndCounts) {
    long live = plat::GdipLiveObjects(), dcs = plat::GetGdiCounters().live[int(plat::GdiKind::Dc)];
    long counted = plat::GdipDeletedWithDCTaken();
    {
        MemDC mem(8, 8);
        GpGraphics* g;
        ASSERT_EQ(GdipCreateFromHDC(mem.dc, &g), Ok);
        HDC taken;
        ASSERT_EQ(GdipGetDC(g, &taken), Ok);
        EXPECT_EQ(GdipDeleteGraphics(g), Ok);
        // The graphics' DC is still the caller's and still works.
        EXPECT_TRUE(Rectangle(mem.dc, 0, 0, 4, 4));
    }
    GpBitmap* layer = NewBitmap(8, 8);
    GpGraphics* g;
    ASSERT_EQ(GdipGetImageGraphicsContext(layer, &g), Ok);
    HDC bitmapDC;
    ASSERT_EQ(GdipGetDC(g, &bitmapDC), Ok);
    EXPECT_EQ(GdipDeleteGraphics(g), Ok);
    EXPECT_EQ(plat::GdipDeletedWithDCTaken(), counted + 2);
    EXPECT_EQ(plat::GdipLiveObjects(), live + 1);  // the layer, freed by the fixture
    EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Dc)], dcs);
}

TEST_F(PlatGdipGraphics, GraphicsMadeAfterSelectClipRgnStaysInside) {
    MemDC mem(20, 20);
    HRGN rgn = CreateRectRgn(5, 6, 12, 14);
    SelectClipRgn(mem.dc, rgn);
    DeleteObject(rgn);
    GpGraphics* g;
    ASSERT_EQ(GdipCreateFromHDC(mem.dc, &g), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF000000), -5, -5, 40, 40), Ok);
    ASSERT_EQ(GdipDeleteGraphics(g), Ok);
    plat::PixelView v = ViewOf(mem.dc);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            EXPECT_EQ(RgbAt(v, x, y),
                      (x >= 5 && x < 12 && y >= 6 && y < 14) ? RGB(0, 0, 0) : RGB(255, 255, 255))
                << x << "," << y;
}

// A DC scrolled by its viewport origin: the graphics draws, clips and culls in the DC's logical
// coordinates, and the DC's own clip region stays in device pixels.
TEST_F(PlatGdipGraphics, GraphicsFollowTheDCsViewportOrigin) {
    MemDC mem(20, 20);
    ASSERT_TRUE(SetViewportOrgEx(mem.dc, -100, -50, nullptr));
    HRGN rgn = CreateRectRgn(0, 0, 16, 20);  // device pixels
    SelectClipRgn(mem.dc, rgn);
    DeleteObject(rgn);
    GpGraphics* g;
    ASSERT_EQ(GdipCreateFromHDC(mem.dc, &g), Ok);
    // Logical (112, 54)-(130, 58) lies beyond the 20-pixel bitmap before the offset; after it,
    // device (12, 4)-(30, 8), cut by the region at x = 16.
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF000000), 112, 54, 18, 4), Ok);
    // A clip set in world units is where the fill lands: logical (102, 60)-(106, 64).
    ASSERT_EQ(GdipSetClipRect(g, 102, 60, 4, 4, CombineModeReplace), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF0000FF), 100, 58, 10, 10), Ok);
    ASSERT_EQ(GdipDeleteGraphics(g), Ok);
    plat::PixelView v = ViewOf(mem.dc);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            COLORREF want = RGB(255, 255, 255);
            if (x >= 12 && x < 16 && y >= 4 && y < 8) want = RGB(0, 0, 0);
            if (x >= 2 && x < 6 && y >= 10 && y < 14) want = RGB(0, 0, 255);
            EXPECT_EQ(RgbAt(v, x, y), want) << x << "," << y;
        }
}

TEST_F(PlatGdipGraphics, DrawsAreLogged) {
    GpGraphics* g = NewGraphics(NewBitmap(8, 8));
    plat::CallLog log;
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF000000), 1, 2, 3, 4), Ok);
    // Pens and solid brushes are logged as they are made, with their colour (and width, unit).
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0x80FF0000, 2.5f, UnitPixel, &pen), Ok);
    ASSERT_EQ(GdipDeletePen(pen), Ok);
    ASSERT_EQ(log.Records().size(), 4u);
    EXPECT_EQ(log.Records()[0].name, "GdipSetSmoothingMode");
    EXPECT_EQ(log.Records()[1].name, "GdipCreateSolidFill");
    EXPECT_EQ(log.Records()[1].args, (std::vector<double>{double(0xFF000000u)}));
    EXPECT_EQ(log.Records()[2].name, "GdipFillRectangle");
    EXPECT_EQ(log.Records()[2].args, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(log.Records()[3].name, "GdipCreatePen1");
    EXPECT_EQ(log.Records()[3].args, (std::vector<double>{double(0x80FF0000u), 2.5, UnitPixel}));
}

// Bytes written through a DC's pixel view are what a later blend reads: cairo keeps a "still clear"
// flag on fresh surfaces that only a dirty mark resets, and a blend over a "clear" surface would
// treat the red below as transparent black.
TEST_F(PlatGdipGraphics, BlendsOverPixelsWrittenThroughAView) {
    MemoryCanvas canvas(8, 8, RGB(255, 0, 0));
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(canvas.dc, &g), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0x800000FF), 0, 0, 8, 8), Ok);
    ASSERT_EQ(GdipDeleteGraphics(g), Ok);
    const COLORREF c = RgbAt(canvas.View(), 3, 3);
    EXPECT_NEAR(GetRValue(c), 127, 1);
    EXPECT_NEAR(GetBValue(c), 128, 1);
}

// ---- the draw shortcuts

namespace {

// One graphics set-up of the shortcut comparison.
struct ShortcutCase {
    const char* what;
    REAL tx, ty;  // world translation
    REAL scale;   // world scale after it (1: a translation)
    PixelOffsetMode offset;
    SmoothingMode smoothing;
};

// The pixels a graphics drew, row by row: the bitmap's when it drew into one, else the DC's.
std::vector<uint32_t> TargetPixels(GpBitmap* bmp, const MemDC& mem, int size) {
    std::vector<uint32_t> out;
    const plat::PixelView v = ViewOf(mem.dc);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) out.push_back(bmp ? RawPixel(bmp, x, y) : RawAt(v, x, y));
    return out;
}

// Two roads drew the same pixels, and drew something: more than minInked pixels are not white.
void ExpectSameInk(const std::vector<uint32_t> (&pixels)[2], int minInked) {
    int inked = 0, differ = 0;
    for (size_t i = 0; i < pixels[0].size(); i++) {
        inked += (pixels[0][i] & 0xFFFFFF) != 0xFFFFFF;
        differ += pixels[0][i] != pixels[1][i];
    }
    EXPECT_GT(inked, minInked);  // the comparison is not between blank images
    EXPECT_EQ(differ, 0);
}

// Where a graphics draws in the comparison.
enum class ShortcutTarget { kDC, kPremultiplied, kStraight };

// Every kind of primitive the renderers draw, each at 16 sub-pixel phases, on one graphics.
void DrawEveryPrimitive(GpGraphics* g) {
    GpSolidFill* solid = nullptr;
    GpSolidFill* translucent = nullptr;
    GpHatch* hatch = nullptr;
    GpPen* thin = nullptr;
    GpPen* wide = nullptr;
    GpPen* dashed = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF1E3C8C, &solid), Ok);
    ASSERT_EQ(GdipCreateSolidFill(0x80C81E1E, &translucent), Ok);
    ASSERT_EQ(GdipCreateHatchBrush(HatchStyleDiagonalCross, 0xFF00A0FF, 0x00FFFFFF, &hatch), Ok);
    ASSERT_EQ(GdipCreatePen1(0xFF000000, 1, UnitPixel, &thin), Ok);
    ASSERT_EQ(GdipCreatePen1(0xC0106010, 3.5f, UnitPixel, &wide), Ok);
    ASSERT_EQ(GdipSetPenStartCap(wide, LineCapRound), Ok);
    ASSERT_EQ(GdipSetPenEndCap(wide, LineCapRound), Ok);
    ASSERT_EQ(GdipCreatePen1(0xFF602080, 1.5f, UnitPixel, &dashed), Ok);
    ASSERT_EQ(GdipSetPenDashStyle(dashed, DashStyleDash), Ok);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
    ASSERT_EQ(GdipAddPathArc(path, 0, 0, 10, 8, 0, 360), Ok);
    GpPathGradient* gradient = nullptr;
    ASSERT_EQ(GdipCreatePathGradientFromPath(path, &gradient), Ok);
    ASSERT_EQ(GdipSetPathGradientCenterColor(gradient, 0xFFFF0000), Ok);
    for (int i = 0; i < 16; i++) {
        const REAL x = REAL(4 + (i % 4) * 22) + REAL(i) / 16;
        const REAL y = REAL(4 + (i / 4) * 22) + REAL(i * 5 % 16) / 16;
        EXPECT_EQ(GdipFillEllipse(g, solid, x, y, 4, 4), Ok);
        EXPECT_EQ(GdipDrawEllipse(g, thin, x - 1, y - 1, 6, 6), Ok);
        EXPECT_EQ(GdipDrawEllipse(g, dashed, x + 2, y + 2, 11.5f, 9), Ok);
        EXPECT_EQ(GdipDrawLine(g, wide, x, y + 8, x + 13.3f, y + 11.7f), Ok);
        EXPECT_EQ(GdipDrawLine(g, thin, x, y, x + 12, y), Ok);
        EXPECT_EQ(GdipDrawArc(g, dashed, x, y, 9, 7, 30, 200), Ok);
        EXPECT_EQ(GdipFillPie(g, hatch, x + 6, y + 1, 12, 12, -40, 120), Ok);
        EXPECT_EQ(GdipDrawRectangle(g, thin, x + 0.25f, y + 14.5f, 5, 3), Ok);
        EXPECT_EQ(GdipFillRectangle(g, translucent, x + 9, y + 13, 6.5f, 4.25f), Ok);
        const GpPointF tri[3] = {{x + 14, y}, {x + 19.5f, y + 6.25f}, {x + 13.75f, y + 8}};
        EXPECT_EQ(GdipFillPolygon(g, translucent, tri, 3, FillModeAlternate), Ok);
        EXPECT_EQ(GdipDrawPolygon(g, thin, tri, 3), Ok);
    }
    // The gradient's mesh is laid out in world units: it keeps the general road.
    EXPECT_EQ(GdipFillPath(g, gradient, path), Ok);
    GdipDeleteBrush(gradient);
    GdipDeletePath(path);
    for (GpPen* p : {thin, wide, dashed}) GdipDeletePen(p);
    for (GpBrush* b : {static_cast<GpBrush*>(solid), static_cast<GpBrush*>(translucent),
                       static_cast<GpBrush*>(hatch)})
        GdipDeleteBrush(b);
}

// Restores the shortcuts however a test ends.
struct ShortcutsScope {
    ~ShortcutsScope() { plat::GdipSetDrawShortcuts(true); }
};

}  // namespace

// The shortcuts (a context kept by the graphics, paths handed to cairo already moved under a
// translation) leave every pixel as the general road does: for each kind of primitive at many
// sub-pixel phases, under translations, a scale, both offset modes and both smoothing modes, on a
// DC, a premultiplied and a straight-alpha bitmap.
TEST_F(PlatGdipGraphics, DrawShortcutsGiveTheGeneralRoadsPixels) {
    ShortcutsScope scope;
    const ShortcutCase cases[] = {
        {"identity", 0, 0, 1, PixelOffsetModeDefault, SmoothingModeAntiAlias},
        {"sub-pixel translation", 0.3f, 0.7f, 1, PixelOffsetModeDefault, SmoothingModeAntiAlias},
        {"negative translation", -2.6f, 1.45f, 1, PixelOffsetModeDefault, SmoothingModeAntiAlias},
        {"half offset", 0.3f, -0.2f, 1, PixelOffsetModeHalf, SmoothingModeAntiAlias},
        {"no smoothing", 0.55f, 0.45f, 1, PixelOffsetModeDefault, SmoothingModeNone},
        {"scaled: general road both ways", 0.3f, 0.7f, 1.25f, PixelOffsetModeDefault,
         SmoothingModeAntiAlias},
    };
    const ShortcutTarget targets[] = {ShortcutTarget::kDC, ShortcutTarget::kPremultiplied,
                                      ShortcutTarget::kStraight};
    constexpr int kSize = 96;
    for (const ShortcutCase& c : cases) {
        for (ShortcutTarget target : targets) {
            SCOPED_TRACE(std::string(c.what) + ", target " + std::to_string(int(target)));
            std::vector<uint32_t> pixels[2];
            for (int road = 0; road < 2; road++) {
                plat::GdipSetDrawShortcuts(road == 0);
                MemDC mem(kSize, kSize);
                GpBitmap* bmp = nullptr;
                GpGraphics* g = nullptr;
                if (target == ShortcutTarget::kDC) {
                    ASSERT_EQ(GdipCreateFromHDC(mem.dc, &g), Ok);
                } else {
                    bmp =
                        NewBitmap(kSize, kSize,
                                  target == ShortcutTarget::kPremultiplied ? PixelFormat32bppPARGB
                                                                           : PixelFormat32bppARGB);
                    ASSERT_EQ(GdipGetImageGraphicsContext(bmp, &g), Ok);
                    ASSERT_EQ(GdipGraphicsClear(g, 0xFFFFFFFF), Ok);
                }
                ASSERT_EQ(GdipTranslateWorldTransform(g, c.tx, c.ty, MatrixOrderAppend), Ok);
                ASSERT_EQ(GdipScaleWorldTransform(g, c.scale, c.scale, MatrixOrderAppend), Ok);
                ASSERT_EQ(GdipSetPixelOffsetMode(g, c.offset), Ok);
                ASSERT_EQ(GdipSetSmoothingMode(g, c.smoothing), Ok);
                DrawEveryPrimitive(g);
                ASSERT_EQ(GdipDeleteGraphics(g), Ok);
                pixels[road] = TargetPixels(bmp, mem, kSize);
            }
            ExpectSameInk(pixels, kSize * kSize / 8);
        }
    }
}

// A graphics keeps its context between draws only while the draws would make the same one: a
// clip set on the graphics or selected into its DC, a restored state and another bitmap selected
// into the DC are each honoured by the next draw.
TEST_F(PlatGdipGraphics, AKeptContextFollowsClipsStatesAndTheDCsBitmap) {
    MemDC mem(20, 20);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(mem.dc, &g), Ok);
    GpSolidFill* black = NewSolid(0xFF000000);
    auto fillAll = [&] { ASSERT_EQ(GdipFillRectangle(g, black, -5, -5, 40, 40), Ok); };
    auto inked = [](const plat::PixelView& v) {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++)
                if (RgbAt(v, x, y) != RGB(255, 255, 255)) out.push_back({x, y});
        return out;
    };
    auto box = [](int x0, int y0, int x1, int y1) {
        std::vector<std::pair<int, int>> out;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) out.push_back({x, y});
        return out;
    };
    // A first draw under a graphics clip, so that a context is kept.
    UINT state = 0;
    ASSERT_EQ(GdipSaveGraphics(g, &state), Ok);
    ASSERT_EQ(GdipSetClipRect(g, 2, 2, 3, 3, CombineModeReplace), Ok);
    fillAll();
    EXPECT_EQ(inked(ViewOf(mem.dc)), box(2, 2, 5, 5));
    // Another graphics clip.
    FillRgb(ViewOf(mem.dc), RGB(255, 255, 255));
    ASSERT_EQ(GdipSetClipRect(g, 10, 11, 4, 2, CombineModeReplace), Ok);
    fillAll();
    EXPECT_EQ(inked(ViewOf(mem.dc)), box(10, 11, 14, 13));
    // A clip region selected into the DC while the graphics lives, under the restored state.
    FillRgb(ViewOf(mem.dc), RGB(255, 255, 255));
    ASSERT_EQ(GdipRestoreGraphics(g, state), Ok);
    HRGN rgn = CreateRectRgn(6, 7, 9, 12);
    SelectClipRgn(mem.dc, rgn);
    DeleteObject(rgn);
    fillAll();
    EXPECT_EQ(inked(ViewOf(mem.dc)), box(6, 7, 9, 12));
    // The region taken away again: the whole bitmap.
    SelectClipRgn(mem.dc, nullptr);
    fillAll();
    EXPECT_EQ(inked(ViewOf(mem.dc)).size(), 400u);
    // Another bitmap in the DC: the draw lands there and the first keeps its pixels.
    HBITMAP second = CreateCompatibleBitmap(mem.dc, 20, 20);
    HGDIOBJ first = SelectObject(mem.dc, second);
    FillRgb(ViewOf(mem.dc), RGB(255, 255, 255));
    ASSERT_EQ(GdipSetClipRect(g, 0, 0, 1, 1, CombineModeReplace), Ok);
    fillAll();
    EXPECT_EQ(inked(ViewOf(mem.dc)), box(0, 0, 1, 1));
    SelectObject(mem.dc, first);
    EXPECT_EQ(inked(ViewOf(mem.dc)).size(), 400u);
    // The second bitmap goes while the graphics may still hold a context on it.
    ASSERT_TRUE(DeleteObject(second));
    fillAll();
    ASSERT_EQ(GdipDeleteGraphics(g), Ok);
}

// A solid fill or stroke on a kept context sets only what differs from the last such draw: the next
// draw must still see only its own state. Each case draws a pair whose first part leaves something
// on the context (a dash, caps, a join, a fill rule, smoothing, compositing, a colour, a width) and
// whose second part must not inherit it, or puts a draw that saves the context (a hatch, a scaled
// world, a clear, an image) between such draws; at 4 sub-pixel phases, on a DC and a premultiplied
// bitmap, against the general road, which makes a context for each draw.
TEST_F(PlatGdipGraphics, KeptContextStateNeverLeaksIntoTheNextDraw) {
    ShortcutsScope scope;
    GpPen* thin = NewPen(0xFF000000, 1);
    GpPen* wide = NewPen(0xC0106010, 3.5f);
    GpPen* dashed = NewPen(0xFF602080, 1.5f);
    ASSERT_EQ(GdipSetPenDashStyle(dashed, DashStyleDash), Ok);
    GpPen* round = NewPen(0xFF2040A0, 4);
    ASSERT_EQ(GdipSetPenStartCap(round, LineCapRound), Ok);
    ASSERT_EQ(GdipSetPenEndCap(round, LineCapRound), Ok);
    GpPen* flat = NewPen(0xFF2040A0, 4);
    GpPen* bevel = NewPen(0xFF803000, 3);
    ASSERT_EQ(GdipSetPenLineJoin(bevel, LineJoinBevel), Ok);
    GpPen* shortMiter = NewPen(0xFF803000, 3);
    ASSERT_EQ(GdipSetPenMiterLimit(shortMiter, 1.5f), Ok);
    GpPen* miter = NewPen(0xFF803000, 3);
    GpSolidFill* solid = NewSolid(0xFF1E3C8C);
    GpSolidFill* red = NewSolid(0xFFD02020);
    GpSolidFill* translucent = NewSolid(0x80C81E1E);
    GpHatch* hatch = nullptr;
    ASSERT_EQ(GdipCreateHatchBrush(HatchStyleDiagonalCross, 0xFF00A0FF, 0x00FFFFFF, &hatch), Ok);
    GpBitmap* image = NewBitmap(5, 4);
    ASSERT_EQ(GdipGraphicsClear(NewGraphics(image), 0xFF30C030), Ok);

    using Draw = std::function<void(GpGraphics*, REAL, REAL)>;
    const auto star = [](REAL x, REAL y, std::vector<GpPointF>* out) {
        *out = {{x + 8, y}, {x + 13, y + 15}, {x, y + 5.5f}, {x + 16, y + 5.5f}, {x + 3, y + 15}};
    };
    struct Case {
        const char* what;
        Draw draw;
    };
    const Case cases[] = {
        {"a dash, then a solid pen",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipDrawEllipse(g, dashed, x, y, 12, 9), Ok);
             EXPECT_EQ(GdipDrawLine(g, thin, x, y + 13, x + 16, y + 14.5f), Ok);
         }},
        {"a dash, then a stroke under a scaled world",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipDrawEllipse(g, dashed, x, y, 12, 9), Ok);
             UINT state = 0;
             EXPECT_EQ(GdipSaveGraphics(g, &state), Ok);
             EXPECT_EQ(GdipScaleWorldTransform(g, 1.25f, 1.25f, MatrixOrderPrepend), Ok);
             EXPECT_EQ(GdipDrawLine(g, thin, x / 1.25f, (y + 13) / 1.25f, (x + 16) / 1.25f,
                                    (y + 14) / 1.25f),
                       Ok);
             EXPECT_EQ(GdipRestoreGraphics(g, state), Ok);
         }},
        {"round caps, then flat ones",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipDrawLine(g, round, x + 3, y + 3, x + 14, y + 6), Ok);
             EXPECT_EQ(GdipDrawLine(g, flat, x + 3, y + 12, x + 14, y + 15), Ok);
         }},
        {"a bevel join, a short miter limit, then the default miter",
         [&](GpGraphics* g, REAL x, REAL y) {
             const GpPointF a[3] = {{x + 2, y + 2}, {x + 16, y + 4}, {x + 2, y + 6}};
             const GpPointF b[3] = {{x + 2, y + 8}, {x + 16, y + 10}, {x + 2, y + 12}};
             const GpPointF c[3] = {{x + 2, y + 14}, {x + 16, y + 16}, {x + 2, y + 18}};
             EXPECT_EQ(GdipDrawPolygon(g, bevel, a, 3), Ok);
             EXPECT_EQ(GdipDrawPolygon(g, shortMiter, b, 3), Ok);
             EXPECT_EQ(GdipDrawPolygon(g, miter, c, 3), Ok);
         }},
        {"the winding rule, then the alternate one",
         [&](GpGraphics* g, REAL x, REAL y) {
             std::vector<GpPointF> p;
             star(x, y, &p);
             EXPECT_EQ(GdipFillPolygon(g, solid, p.data(), 5, FillModeWinding), Ok);
             star(x + 2, y + 4, &p);
             EXPECT_EQ(GdipFillPolygon(g, red, p.data(), 5, FillModeAlternate), Ok);
         }},
        {"no smoothing, then anti-aliasing",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipSetSmoothingMode(g, SmoothingModeNone), Ok);
             EXPECT_EQ(GdipFillEllipse(g, solid, x, y, 7, 6), Ok);
             EXPECT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
             EXPECT_EQ(GdipFillEllipse(g, solid, x + 8, y + 8, 7, 6), Ok);
         }},
        {"source copy, then source over",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipFillRectangle(g, solid, x, y, 14, 14), Ok);
             EXPECT_EQ(GdipSetCompositingMode(g, CompositingModeSourceCopy), Ok);
             EXPECT_EQ(GdipFillEllipse(g, translucent, x + 1, y + 1, 8, 8), Ok);
             EXPECT_EQ(GdipSetCompositingMode(g, CompositingModeSourceOver), Ok);
             EXPECT_EQ(GdipFillEllipse(g, translucent, x + 5, y + 5, 8, 8), Ok);
         }},
        {"a colour, a hatch, the colour again",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipFillEllipse(g, red, x, y, 8, 8), Ok);
             EXPECT_EQ(GdipFillRectangle(g, hatch, x + 4, y + 4, 10, 10), Ok);
             EXPECT_EQ(GdipFillEllipse(g, red, x + 6, y + 9, 8, 8), Ok);
         }},
        {"a wide pen, then a thin one",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipDrawEllipse(g, wide, x + 2, y + 2, 10, 8), Ok);
             EXPECT_EQ(GdipDrawEllipse(g, thin, x + 4, y + 12, 10, 5), Ok);
         }},
        {"fill and stroke in one draw, then a stroke",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(plat::GdipFillDrawEllipse(g, translucent, dashed, x, y, 11, 9), Ok);
             EXPECT_EQ(GdipDrawLine(g, thin, x, y + 13, x + 16, y + 12.5f), Ok);
         }},
        {"a fill, a clear, a translucent fill",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipFillEllipse(g, solid, x, y, 9, 9), Ok);
             EXPECT_EQ(GdipGraphicsClear(g, 0xFFF0E0D0), Ok);
             EXPECT_EQ(GdipFillEllipse(g, translucent, x + 4, y + 4, 9, 9), Ok);
         }},
        {"a fill, an image, a fill",
         [&](GpGraphics* g, REAL x, REAL y) {
             EXPECT_EQ(GdipFillEllipse(g, red, x, y, 9, 9), Ok);
             EXPECT_EQ(
                 GdipDrawImageRect(g, reinterpret_cast<GpImage*>(image), x + 3.5f, y + 3, 7.5f, 6),
                 Ok);
             EXPECT_EQ(GdipFillEllipse(g, translucent, x + 6, y + 6, 9, 9), Ok);
         }},
    };
    constexpr int kSize = 48;
    for (const Case& c : cases) {
        for (bool onDC : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (onDC ? ", on a DC" : ", on a bitmap"));
            std::vector<uint32_t> pixels[2];
            for (int road = 0; road < 2; road++) {
                plat::GdipSetDrawShortcuts(road == 0);
                MemDC mem(kSize, kSize);
                GpBitmap* bmp = nullptr;
                GpGraphics* g = nullptr;
                if (onDC) {
                    ASSERT_EQ(GdipCreateFromHDC(mem.dc, &g), Ok);
                } else {
                    bmp = NewBitmap(kSize, kSize);
                    ASSERT_EQ(GdipGetImageGraphicsContext(bmp, &g), Ok);
                    ASSERT_EQ(GdipGraphicsClear(g, 0xFFFFFFFF), Ok);
                }
                for (int i = 0; i < 4; i++)
                    c.draw(g, REAL(2 + (i % 2) * 23) + REAL(i) / 4,
                           REAL(2 + (i / 2) * 23) + REAL(i * 3 % 4) / 4);
                ASSERT_EQ(GdipDeleteGraphics(g), Ok);
                pixels[road] = TargetPixels(bmp, mem, kSize);
            }
            ExpectSameInk(pixels, 40);
        }
    }
    GdipDeleteBrush(hatch);
}
