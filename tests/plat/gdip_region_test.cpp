// Regions and clips: exclusion, get and replace, rotated clips as pixel sets.
#include <cmath>

#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"

using PlatGdipRegion = GdipTest;

// Excluding the circle from a clip that starts out unbounded leaves everything outside it open, so
// one oversized fill shows the shape of the clip in the bitmap's alpha. Antialiasing is on, yet
// alpha must be 0 or 255: the clip decides by pixel centre, not by coverage.
TEST_F(PlatGdipRegion, ExcludedCircleStaysUntouched) {
    GpBitmap* b = NewBitmap(60, 60);
    GpGraphics* g = NewGraphics(b);
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    GpPath* circle;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &circle), Ok);
    ASSERT_EQ(GdipAddPathArc(circle, 10.3f, 10.7f, 40, 40, 0, 360), Ok);
    ASSERT_EQ(GdipClosePathFigure(circle), Ok);
    ASSERT_EQ(GdipSetClipPath(g, circle, CombineModeExclude), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF000000), -5, -5, 70, 70), Ok);
    // Each pixel whose centre (integers in the default offset mode) lies inside the circle is
    // untouched; every other is fully drawn.
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++) {
            // The arc's box starts at (10.3, 10.7) and is 40 wide, so the centre is (30.3, 30.7)
            // and the radius 20. Pixel (10, 30) lies 20.31 away and is filled; (11, 30) lies 19.31
            // away and stays at 0.
            double dx = x - 30.3, dy = y - 30.7;
            double d = std::sqrt(dx * dx + dy * dy);
            if (std::fabs(d - 20) < 0.05) continue;  // centres on the flattened edge
            EXPECT_EQ(Alpha(RawPixel(b, x, y)), d < 20 ? 0u : 255u) << x << "," << y;
        }
    GdipDeletePath(circle);
}

TEST_F(PlatGdipRegion, SavedClipComesBackWithReplace) {
    GpBitmap* b = NewBitmap(40, 40);
    GpGraphics* g = NewGraphics(b);
    ASSERT_EQ(GdipTranslateWorldTransform(g, 3, 4, MatrixOrderPrepend), Ok);
    // Both calls prepend, so a point is scaled first and moved second: x becomes 2x + 3 and y
    // becomes 2y + 4. The clip's 1 to 6 therefore turns into 5 to 15 across and 6 to 16 down.
    ASSERT_EQ(GdipScaleWorldTransform(g, 2, 2, MatrixOrderPrepend), Ok);
    ASSERT_EQ(GdipSetClipRect(g, 1, 1, 5, 5, CombineModeReplace), Ok);
    GpRegion* saved;
    ASSERT_EQ(GdipCreateRegion(&saved), Ok);
    ASSERT_EQ(GdipGetClip(g, saved), Ok);
    // Narrows the clip to device x 3 to 5 and y 4 to 6, so the fill can reach the larger box only
    // if the saved region really replaces this one.
    ASSERT_EQ(GdipSetClipRectI(g, 0, 0, 1, 1, CombineModeReplace), Ok);
    // The world transform is the same as when the region was saved, so the region must land on the
    // same device pixels, with the scale applied once in total.
    ASSERT_EQ(GdipSetClipRegion(g, saved, CombineModeReplace), Ok);
    ASSERT_EQ(GdipFillRectangle(g, NewSolid(0xFF000000), -10, -10, 100, 100), Ok);
    // Device clip: x in [5, 15), y in [6, 16).
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
            EXPECT_EQ(Alpha(RawPixel(b, x, y)), (x >= 5 && x < 15 && y >= 6 && y < 16) ? 255u : 0u)
                << x << "," << y;
    GdipDeleteRegion(saved);
}

TEST_F(PlatGdipRegion, RotatedClipIsAPixelSet) {
    GpBitmap* b = NewBitmap(60, 60);
    GpGraphics* g = NewGraphics(b);
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    GpMatrix* rot;
    double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    // Maps (x, y) to (cx - sy + 30, sx + cy + 10), a turn of 30 degrees about the origin followed
    // by a move to (30, 10).
    ASSERT_EQ(GdipCreateMatrix2(c, s, -s, c, 30, 10, &rot), Ok);
    ASSERT_EQ(GdipMultiplyWorldTransform(g, rot, MatrixOrderPrepend), Ok);
    ASSERT_EQ(GdipSetClipRect(g, 0, 0, 30.5f, 20.25f, CombineModeReplace), Ok);
    // The ellipse has its centre at (20, 15) and radii 30 and 25, so all four corners of the clip
    // lie inside it. Its own soft edge is clipped away, and a partial alpha could come only from
    // the clip.
    ASSERT_EQ(GdipFillEllipse(g, NewSolid(0xFF000000), -10, -10, 60, 50), Ok);
    int drawn = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++) {
            uint32_t a = Alpha(RawPixel(b, x, y));
            EXPECT_TRUE(a == 0 || a == 255) << x << "," << y << " " << a;
            drawn += a == 255;
        }
    // The clip's area is 30.5 * 20.25, about 618 pixels, and it fits the bitmap whole. Without
    // this floor an empty drawing would pass the loop above.
    EXPECT_GT(drawn, 400);
    GdipDeleteMatrix(rot);
}

TEST_F(PlatGdipRegion, OtherCombineModesAreNotImplemented) {
    GpGraphics* g = NewGraphics(NewBitmap(4, 4));
    EXPECT_EQ(GdipSetClipRectI(g, 0, 0, 2, 2, CombineModeUnion), NotImplemented);
    EXPECT_EQ(GdipSetClipRectI(g, 0, 0, 2, 2, CombineModeXor), NotImplemented);
}
