// Image drawing: opacity through the colour matrix, pixel-aligned layers, and a rotated,
// translucent, bilinear draw compared with a small reference.
#include <cmath>
#include <cstring>
#include <numbers>

#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"
#include "tests/support/plat_probes.h"

using PlatGdipImageDraw = GdipTest;

static GpImageAttributes* Opacity(REAL a) {
    GpImageAttributes* attr;
    EXPECT_EQ(GdipCreateImageAttributes(&attr), Ok);
    ColorMatrix m{};
    for (int i = 0; i < 5; i++) m.m[i][i] = 1;
    m.m[3][3] = a;
    EXPECT_EQ(GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeDefault, 1, &m, nullptr,
                                                ColorMatrixFlagsDefault),
              Ok);
    return attr;
}

TEST_F(PlatGdipImageDraw, OpacityFromTheColourMatrix) {
    GpBitmap* red = NewBitmap(4, 4);
    GdipGraphicsClear(NewGraphics(red), 0xFFFF0000);
    struct Case {
        double m33;  // negative: no attributes
        uint32_t expect;
    } cases[] = {{0.5, 0x80800000u}, {1, 0xFFFF0000u}, {-1, 0xFFFF0000u}, {0, 0u}};
    for (const Case& c : cases) {
        GpBitmap* dst = NewBitmap(4, 4);
        GpImageAttributes* attr = c.m33 >= 0 ? Opacity(c.m33) : nullptr;
        ASSERT_EQ(GdipDrawImageRectRectI(NewGraphics(dst), red, 0, 0, 4, 4, 0, 0, 4, 4, UnitPixel,
                                         attr, nullptr, nullptr),
                  Ok);
        EXPECT_EQ(RawPixel(dst, 2, 2), c.expect) << c.m33;
        if (attr) GdipDisposeImageAttributes(attr);
    }
    GpImageAttributes* attr;
    ASSERT_EQ(GdipCreateImageAttributes(&attr), Ok);
    ColorMatrix m{};
    for (int i = 0; i < 5; i++) m.m[i][i] = 1;
    m.m[0][1] = 0.5f;
    EXPECT_EQ(GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeDefault, 1, &m, nullptr,
                                                ColorMatrixFlagsDefault),
              NotImplemented);
    m.m[0][1] = 0;
    m.m[3][3] = 1.5f;
    EXPECT_EQ(GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeDefault, 1, &m, nullptr,
                                                ColorMatrixFlagsDefault),
              NotImplemented);
    GdipDisposeImageAttributes(attr);
}

TEST_F(PlatGdipImageDraw, CheckerLayerIsPixelAlignedInEveryOffsetMode) {
    GpBitmap* layer = NewBitmap(10, 10);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            GdipBitmapSetPixel(layer, x, y, (x + y) % 2 ? 0xFF0000FF : 0x80FF0000);
    for (PixelOffsetMode mode : {PixelOffsetModeNone, PixelOffsetModeHalf}) {
        GpBitmap* dst = NewBitmap(20, 20);
        GpGraphics* g = NewGraphics(dst);
        GdipGraphicsClear(g, 0xFFFFFFFF);
        GdipSetPixelOffsetMode(g, mode);
        GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
        GdipTranslateWorldTransform(g, 2, 0, MatrixOrderPrepend);
        ASSERT_EQ(GdipDrawImageRectI(g, layer, 3, 4, 10, 10), Ok);
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++) {
                bool in = x >= 5 && x < 15 && y >= 4 && y < 14;
                uint32_t expect =
                    !in ? 0xFFFFFFFF : ((x - 5 + y - 4) % 2 ? 0xFF0000FF : 0xFFFF7F7F);
                ASSERT_EQ(RawPixel(dst, x, y), expect) << mode << " " << x << "," << y;
            }
    }
}

// A picture with straight-line colour ramps (red 32 per column, blue 32 per row), drawn rotated by
// 30 degrees at half opacity with bilinear filtering. Bilinear sampling of a linear ramp is the
// ramp itself, so inside the picture each pixel's colour follows from the inverse of the world
// matrix alone; the reference image then pins the edges as well, in every channel.
TEST_F(PlatGdipImageDraw, RotatedTranslucentBilinearMatchesReference) {
    GpBitmap* pic = NewBitmap(8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            GdipBitmapSetPixel(pic, x, y,
                               0xFF000000 | (uint32_t)(x * 32) << 16 | (uint32_t)(y * 32));
    GpBitmap* dst = NewBitmap(12, 12);
    GpGraphics* g = NewGraphics(dst);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GdipSetInterpolationMode(g, InterpolationModeBilinear);
    GpMatrix* m;
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    ASSERT_EQ(GdipCreateMatrix2(c, s, -s, c, 6, 0.5, &m), Ok);
    ASSERT_EQ(GdipMultiplyWorldTransform(g, m, MatrixOrderPrepend), Ok);
    ASSERT_EQ(GdipSetClipRect(g, 0, 0, 8, 8, CombineModeReplace), Ok);
    GpImageAttributes* attr = Opacity(0.5f);
    ASSERT_EQ(
        GdipDrawImageRectRect(g, pic, 0, 0, 8, 8, 0, 0, 8, 8, UnitPixel, attr, nullptr, nullptr),
        Ok);

    // Device pixels whose picture coordinates lie between texel centres on both axes.
    struct Probe {
        int x, y;
    } probes[] = {{7, 5}, {9, 5}, {7, 7}, {5, 6}, {8, 6}};
    auto straight = [&](Probe p, int shift) {
        uint32_t q = RawPixel(dst, p.x, p.y);
        return (double)(q >> shift & 255) * 255 / (double)Alpha(q);
    };
    const Probe o = probes[0];
    for (const Probe& p : probes) {
        const uint32_t q = RawPixel(dst, p.x, p.y);
        EXPECT_NEAR((int)Alpha(q), 128, 1) << p.x << "," << p.y;
        EXPECT_EQ(q >> 8 & 255, 0u) << p.x << "," << p.y;
        // Picture coordinates move by the inverse rotation of the device step.
        const double dx = p.x - o.x, dy = p.y - o.y;
        const double du = c * dx + s * dy, dv = -s * dx + c * dy;
        EXPECT_NEAR(straight(p, 16) - straight(o, 16), 32 * du, 3) << p.x << "," << p.y;
        EXPECT_NEAR(straight(p, 0) - straight(o, 0), 32 * dv, 3) << p.x << "," << p.y;
    }
    cairo_surface_flush(dst->surface);
    const plat::PixelView view{dst->data, dst->w, dst->h, dst->stride, true};
    EXPECT_TRUE(plattest::CompareToGolden("gdip_rotated_translucent_bilinear", view));
    GdipDisposeImageAttributes(attr);
    GdipDeleteMatrix(m);
}
