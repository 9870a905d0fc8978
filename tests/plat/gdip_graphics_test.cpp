// Graphics: start-up guard, state stack, world transforms and pixel probes of the half-pixel rule.
#include <cmath>

#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"

using PlatGdipGraphics = GdipTest;

TEST_F(PlatGdipGraphics, CallsBeforeStartupAreRefused) {
  GdiplusShutdown(0);
  GpPath *path = nullptr;
  GpMatrix *m = nullptr;
  GpBitmap *b = nullptr;
  GpSolidFill *s = nullptr;
  EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), GdiplusNotInitialized);
  EXPECT_EQ(GdipCreateMatrix(&m), GdiplusNotInitialized);
  EXPECT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &b), GdiplusNotInitialized);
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
  GpGraphics *g = NewGraphics(NewBitmap(8, 8));
  struct Level {
    SmoothingMode smooth;
    CompositingMode comp;
    PixelOffsetMode offset;
    InterpolationMode interp;
    int ox, oy;
    REAL tx;
  };
  const Level levels[] = {
      {SmoothingModeAntiAlias, CompositingModeSourceCopy, PixelOffsetModeHalf, InterpolationModeNearestNeighbor, 1, 2, 3},
      {SmoothingModeNone, CompositingModeSourceOver, PixelOffsetModeNone, InterpolationModeHighQualityBicubic, 4, 5, 6},
      {SmoothingModeHighQuality, CompositingModeSourceCopy, PixelOffsetModeHighQuality, InterpolationModeBilinear, 7, 8, 9},
  };
  std::vector<gdip::GfxState> before;
  std::vector<UINT> tokens;
  for (const Level &l : levels) {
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
    const gdip::GfxState &s = g->st, &e = before[i];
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

TEST_F(PlatGdipGraphics, WorldTransformOrder) {
  GpGraphics *g = NewGraphics(NewBitmap(4, 4));
  struct Case {
    MatrixOrder order;
    REAL x, y;
  } cases[] = {{MatrixOrderPrepend, 12, 16}, {MatrixOrderAppend, 7, 9}};
  for (const Case &c : cases) {
    g->st.world = gdip::Mat{};
    ASSERT_EQ(GdipScaleWorldTransform(g, 2, 2, c.order), Ok);
    ASSERT_EQ(GdipTranslateWorldTransform(g, 5, 7, c.order), Ok);
    gdip::Pt p = gdip::MatApply(g->st.world, {1, 1});
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    // The same transform built as a matrix from {a, b, c; d, e, f} maps alike.
    const gdip::Mat &w = g->st.world;
    double a = w.m11, b = w.m21, cc = w.dx, d = w.m12, e = w.m22, f = w.dy;
    GpMatrix *m;
    ASSERT_EQ(GdipCreateMatrix2(a, d, b, e, cc, f, &m), Ok);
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
  for (const Case &c : cases) {
    GpBitmap *b = NewBitmap(16, 16);
    GpGraphics *g = NewGraphics(b);
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    ASSERT_EQ(GdipSetPixelOffsetMode(g, c.mode), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF000000), 0, 0, 10, 10), Ok);
    for (const Probe &p : c.probes) EXPECT_EQ(Alpha(RawPixel(b, p.x, p.y)), p.alpha) << c.mode << " " << p.x << "," << p.y;
  }
}

TEST_F(PlatGdipGraphics, OnePixelLineFillsOneRow) {
  GpBitmap *b = NewBitmap(20, 20);
  GpGraphics *g = NewGraphics(b);
  ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
  ASSERT_EQ(GdipSetPixelOffsetMode(g, PixelOffsetModeNone), Ok);
  ASSERT_EQ(GdipDrawLine(g, NewPen(0xFF000000, 1), 2, 10, 18, 10), Ok);
  for (int y = 8; y <= 12; y++) EXPECT_EQ(Alpha(RawPixel(b, 10, y)), y == 10 ? 255u : 0u) << y;
}

TEST_F(PlatGdipGraphics, TranslucentOverWhiteIsExact) {
  GpBitmap *b = NewBitmap(4, 4);
  GpGraphics *g = NewGraphics(b);
  ASSERT_EQ(GdipGraphicsClear(g, 0xFFFFFFFF), Ok);
  ASSERT_EQ(GdipFillRectangle(g, NewSolid(0x7FFF0000), 0, 0, 4, 4), Ok);
  EXPECT_EQ(RawPixel(b, 1, 1), 0xFFFF8080u);
}

TEST_F(PlatGdipGraphics, SourceCopyReplacesSourceOverAccumulates) {
  struct Case {
    CompositingMode mode;
    uint32_t expect;
  } cases[] = {{CompositingModeSourceCopy, 0x7F7F0000u}, {CompositingModeSourceOver, 0xBFBF0000u}};
  for (const Case &c : cases) {
    GpBitmap *b = NewBitmap(4, 4);
    GpGraphics *g = NewGraphics(b);
    ASSERT_EQ(GdipSetCompositingMode(g, c.mode), Ok);
    for (int i = 0; i < 2; i++) ASSERT_EQ(GdipFillRectangle(g, NewSolid(0x7FFF0000), 0, 0, 4, 4), Ok);
    EXPECT_EQ(RawPixel(b, 2, 2), c.expect) << c.mode;
  }
}

TEST_F(PlatGdipGraphics, ClearReplacesInsideTheClipOnly) {
  GpBitmap *b = NewBitmap(8, 8);
  GpGraphics *g = NewGraphics(b);
  ASSERT_EQ(GdipGraphicsClear(g, 0xFF0000FF), Ok);
  ASSERT_EQ(GdipSetClipRectI(g, 2, 2, 3, 3, CombineModeReplace), Ok);
  ASSERT_EQ(GdipGraphicsClear(g, 0x00000000), Ok);
  EXPECT_EQ(RawPixel(b, 2, 2), 0u);
  EXPECT_EQ(RawPixel(b, 4, 4), 0u);
  EXPECT_EQ(RawPixel(b, 5, 5), 0xFF0000FFu);
  EXPECT_EQ(RawPixel(b, 1, 2), 0xFF0000FFu);
}
