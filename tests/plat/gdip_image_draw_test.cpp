// Image drawing: opacity through the colour matrix, pixel-aligned layers, and a rotated,
// translucent, bilinear draw compared with a small reference.
#include <cmath>
#include <cstring>

#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"

using PlatGdipImageDraw = GdipTest;

static GpImageAttributes *Opacity(REAL a) {
  GpImageAttributes *attr;
  EXPECT_EQ(GdipCreateImageAttributes(&attr), Ok);
  ColorMatrix m{};
  for (int i = 0; i < 5; i++) m.m[i][i] = 1;
  m.m[3][3] = a;
  EXPECT_EQ(GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeDefault, 1, &m, nullptr, ColorMatrixFlagsDefault),
            Ok);
  return attr;
}

TEST_F(PlatGdipImageDraw, OpacityFromTheColourMatrix) {
  GpBitmap *red = NewBitmap(4, 4);
  GdipGraphicsClear(NewGraphics(red), 0xFFFF0000);
  struct Case {
    double m33;  // negative: no attributes
    uint32_t expect;
  } cases[] = {{0.5, 0x80800000u}, {1, 0xFFFF0000u}, {-1, 0xFFFF0000u}, {0, 0u}};
  for (const Case &c : cases) {
    GpBitmap *dst = NewBitmap(4, 4);
    GpImageAttributes *attr = c.m33 >= 0 ? Opacity(c.m33) : nullptr;
    ASSERT_EQ(GdipDrawImageRectRectI(NewGraphics(dst), red, 0, 0, 4, 4, 0, 0, 4, 4, UnitPixel, attr, nullptr, nullptr),
              Ok);
    EXPECT_EQ(RawPixel(dst, 2, 2), c.expect) << c.m33;
    if (attr) GdipDisposeImageAttributes(attr);
  }
  GpImageAttributes *attr;
  ASSERT_EQ(GdipCreateImageAttributes(&attr), Ok);
  ColorMatrix m{};
  for (int i = 0; i < 5; i++) m.m[i][i] = 1;
  m.m[0][1] = 0.5f;
  EXPECT_EQ(GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeDefault, 1, &m, nullptr, ColorMatrixFlagsDefault),
            NotImplemented);
  m.m[0][1] = 0;
  m.m[3][3] = 1.5f;
  EXPECT_EQ(GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeDefault, 1, &m, nullptr, ColorMatrixFlagsDefault),
            NotImplemented);
  GdipDisposeImageAttributes(attr);
}

TEST_F(PlatGdipImageDraw, CheckerLayerIsPixelAlignedInEveryOffsetMode) {
  GpBitmap *layer = NewBitmap(10, 10);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) GdipBitmapSetPixel(layer, x, y, (x + y) % 2 ? 0xFF0000FF : 0x80FF0000);
  for (PixelOffsetMode mode : {PixelOffsetModeNone, PixelOffsetModeHalf}) {
    GpBitmap *dst = NewBitmap(20, 20);
    GpGraphics *g = NewGraphics(dst);
    GdipGraphicsClear(g, 0xFFFFFFFF);
    GdipSetPixelOffsetMode(g, mode);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GdipTranslateWorldTransform(g, 2, 0, MatrixOrderPrepend);
    ASSERT_EQ(GdipDrawImageRectI(g, layer, 3, 4, 10, 10), Ok);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) {
        bool in = x >= 5 && x < 15 && y >= 4 && y < 14;
        uint32_t expect = !in ? 0xFFFFFFFF : ((x - 5 + y - 4) % 2 ? 0xFF0000FF : 0xFFFF7F7F);
        ASSERT_EQ(RawPixel(dst, x, y), expect) << mode << " " << x << "," << y;
      }
  }
}

// Rotated by 30 degrees, opacity 0.5, bilinear, clipped to its frame: alpha of a 12 x 12 probe.
static const uint8_t kRotatedGolden[12][12] = {
#include "tests/plat/data/rotated_golden.inc"
};

TEST_F(PlatGdipImageDraw, RotatedTranslucentBilinearMatchesReference) {
  GpBitmap *pic = NewBitmap(8, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) GdipBitmapSetPixel(pic, x, y, 0xFF000000 | (uint32_t)(x * 32) << 16 | (uint32_t)(y * 32));
  GpBitmap *dst = NewBitmap(12, 12);
  GpGraphics *g = NewGraphics(dst);
  GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  GdipSetInterpolationMode(g, InterpolationModeBilinear);
  GpMatrix *m;
  double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  ASSERT_EQ(GdipCreateMatrix2(c, s, -s, c, 6, 0.5, &m), Ok);
  ASSERT_EQ(GdipMultiplyWorldTransform(g, m, MatrixOrderPrepend), Ok);
  ASSERT_EQ(GdipSetClipRect(g, 0, 0, 8, 8, CombineModeReplace), Ok);
  GpImageAttributes *attr = Opacity(0.5f);
  ASSERT_EQ(GdipDrawImageRectRect(g, pic, 0, 0, 8, 8, 0, 0, 8, 8, UnitPixel, attr, nullptr, nullptr), Ok);
  int off = 0;
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++) {
      int a = (int)Alpha(RawPixel(dst, x, y));
      if (std::abs(a - kRotatedGolden[y][x]) > 2) off++;
      if (getenv("DV_PRINT_GOLDEN")) printf("%d,%s", a, x == 11 ? "\n" : "");
    }
  EXPECT_EQ(off, 0);
  GdipDisposeImageAttributes(attr);
  GdipDeleteMatrix(m);
}
