// Pens (dots, dashes, thin pens, queries), the hatch brush's anchoring and path gradients.
#include <cmath>

#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"

using PlatGdipPaint = GdipTest;

// These tests draw onto small bitmaps through the GDI+ style calls and read single pixels back, or
// check the status and the values a call returns. The pen drawing tests first pass their graphics
// through the shared helper, which selects antialiasing with no pixel offset, so whole coordinates
// fall on pixel centres. Probes then sit where coverage is full or zero, which keeps expected
// alphas exact. The hatch and gradient tests set up their own graphics state. The last test arms
// creation faults, whose counts run across calls, so the order of creations in it matters. An
// ASSERT failing inside the helper leaves only the helper, not the calling test.
static void Aliased(GpGraphics* g) {
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    ASSERT_EQ(GdipSetPixelOffsetMode(g, PixelOffsetModeNone), Ok);
}

// The dot pattern scales with the pen: at width 4 a dot and its gap take 4 each, giving the period
// of 8. The probe at 8 lies inside the dot spanning 6 to 10, and the one at 12 lies midway to the
// dot at 16.
TEST_F(PlatGdipPaint, RoundDots) {
    GpBitmap* b = NewBitmap(64, 20);
    GpGraphics* g = NewGraphics(b);
    Aliased(g);
    GpPen* p = NewPen(0xFF000000, 4);
    ASSERT_EQ(GdipSetPenDashStyle(p, DashStyleDot), Ok);
    ASSERT_EQ(GdipSetPenDashCap197819(p, DashCapRound), Ok);
    ASSERT_EQ(GdipDrawLine(g, p, 0, 10, 60, 10), Ok);
    // Dots of diameter 4 centred every 8 from x = 0; half-way between two dots is empty.
    for (int x : {8, 16, 24, 32}) {
        EXPECT_EQ(Alpha(RawPixel(b, x, 10)), 255u) << x;
        EXPECT_EQ(Alpha(RawPixel(b, x + 4, 10)), 0u) << x + 4;
    }
}

TEST_F(PlatGdipPaint, CustomDashInPenWidths) {
    GpBitmap* b = NewBitmap(110, 20);
    GpGraphics* g = NewGraphics(b);
    Aliased(g);
    GpPen* p = NewPen(0xFF000000, 2);
    // Dash lengths are multiples of the pen width, so at width 2 this is 12 pixels on and 8 off, a
    // period of 20. The probes take the middle of the first dash (0 to 12), the gap (12 to 20) and
    // the second dash (20 to 32).
    const REAL dash[] = {6, 4};
    ASSERT_EQ(GdipSetPenDashArray(p, dash, 2), Ok);
    ASSERT_EQ(GdipDrawLine(g, p, 0, 10, 100, 10), Ok);
    EXPECT_EQ(Alpha(RawPixel(b, 6, 10)), 255u);
    EXPECT_EQ(Alpha(RawPixel(b, 16, 10)), 0u);
    EXPECT_EQ(Alpha(RawPixel(b, 26, 10)), 255u);
}

// A pen thinner than a pixel is widened to one pixel instead of fading to a quarter of the alpha.
// Centred on y = 10 it spans 9.5 to 10.5, which is exactly row 10, so both neighbouring rows must
// stay empty.
TEST_F(PlatGdipPaint, ThinPenDrawsOneFullRow) {
    GpBitmap* b = NewBitmap(20, 20);
    GpGraphics* g = NewGraphics(b);
    Aliased(g);
    ASSERT_EQ(GdipDrawLine(g, NewPen(0xFF000000, 0.25f), 0, 10, 20, 10), Ok);
    // The outermost columns are skipped because the line's end may cover a pixel only in part:
    // column 0 reaches from -0.5 to 0.5.
    for (int x = 1; x < 19; x++) EXPECT_EQ(Alpha(RawPixel(b, x, 10)), 255u) << x;
    EXPECT_EQ(Alpha(RawPixel(b, 5, 9)), 0u);
    EXPECT_EQ(Alpha(RawPixel(b, 5, 11)), 0u);
}

TEST_F(PlatGdipPaint, PenSettersAndQueries) {
    GpPen* p = NewPen(0x80102030, 3);
    ARGB c;
    REAL w;
    DashStyle d;
    PenType t;
    ASSERT_EQ(GdipSetPenColor(p, 0xFF445566), Ok);
    ASSERT_EQ(GdipSetPenWidth(p, 2.5f), Ok);
    ASSERT_EQ(GdipSetPenDashStyle(p, DashStyleDash), Ok);
    ASSERT_EQ(GdipSetPenLineJoin(p, LineJoinMiterClipped), Ok);
    ASSERT_EQ(GdipSetPenMiterLimit(p, 4), Ok);
    ASSERT_EQ(GdipGetPenColor(p, &c), Ok);
    ASSERT_EQ(GdipGetPenWidth(p, &w), Ok);
    ASSERT_EQ(GdipGetPenDashStyle(p, &d), Ok);
    ASSERT_EQ(GdipGetPenFillType(p, &t), Ok);
    EXPECT_EQ(c, 0xFF445566u);
    // Exact comparison works because 2.5 has an exact binary float value.
    EXPECT_EQ(w, 2.5f);
    EXPECT_EQ(d, DashStyleDash);
    EXPECT_EQ(t, PenTypeSolidColor);
    // One zero length is enough to have the whole dash array refused, even though the count is
    // valid.
    const REAL bad[] = {1, 0};
    EXPECT_EQ(GdipSetPenDashArray(p, bad, 2), InvalidParameter);
    // Unsupported caps and styles answer NotImplemented, kept distinct from the InvalidParameter
    // given for bad data.
    EXPECT_EQ(GdipSetPenDashCap197819(p, DashCapTriangle), NotImplemented);
    EXPECT_EQ(GdipSetPenDashStyle(p, (DashStyle)9), NotImplemented);
}

TEST_F(PlatGdipPaint, HatchFollowsTheRenderingOriginUnderAnyTransform) {
    static const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    struct Case {
        const char* name;
        plat::gdip::Mat world;
        PixelOffsetMode offset;
    };
    const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
    // The hatch is anchored in device pixels. The fractional shift, the half-pixel offset and the
    // doubled, rotated world would each move or distort the pattern if it followed the world
    // transform, yet all three cases expect the same pixels.
    const Case cases[] = {
        {"identity", plat::gdip::Mat{}, PixelOffsetModeNone},
        {"translated", plat::gdip::Mat{1, 0, 0, 1, 10.3, 7}, PixelOffsetModeHalf},
        {"scaled and rotated", plat::gdip::Mat{2 * c30, 2 * s30, -2 * s30, 2 * c30, 0, 0},
         PixelOffsetModeNone},
    };
    for (const Case& c : cases) {
        GpBitmap* b = NewBitmap(32, 32);
        GpGraphics* g = NewGraphics(b);
        GpHatch* h;
        ASSERT_EQ(GdipCreateHatchBrush(HatchStyleDiagonalCross, 0xFF000000, 0xFFFFFFFF, &h), Ok);
        ASSERT_EQ(GdipSetRenderingOrigin(g, 3, 5), Ok);
        ASSERT_EQ(GdipSetPixelOffsetMode(g, c.offset), Ok);
        g->st.world = c.world;
        // Cover the whole bitmap whatever the transform.
        ASSERT_EQ(GdipSetClipRectI(g, -100, -100, 300, 300, CombineModeReplace), Ok);
        // At double scale and 30 degrees this is still a square reaching 400 from the origin,
        // while the farthest bitmap corner is about 45 away.
        GpPointF big[4] = {{-200, -200}, {200, -200}, {200, 200}, {-200, 200}};
        ASSERT_EQ(GdipFillPolygon(g, h, big, 4, FillModeAlternate), Ok);
        // Mismatches are counted so that a shifted pattern gives one failure per case, not
        // hundreds.
        int wrong = 0;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                // The highest bit of a row is its leftmost pixel. Adding 8 before the second
                // modulo keeps pixels left of or above the origin in range: x = 0 gives -3, then
                // column 5. Pixel (3,5) maps to row 0, column 0, which is set in 0x81 and so
                // black.
                bool set = rows[((y - 5) % 8 + 8) % 8] >> (7 - ((x - 3) % 8 + 8) % 8) & 1;
                if (RawPixel(b, x, y) != (set ? 0xFF000000u : 0xFFFFFFFFu)) wrong++;
            }
        EXPECT_EQ(wrong, 0) << c.name;
        GdipDeleteBrush(h);
    }
}

TEST_F(PlatGdipPaint, PathGradientOnASquare) {
    GpBitmap* b = NewBitmap(120, 120);
    GpGraphics* g = NewGraphics(b);
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    GpPath* path;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
    ASSERT_EQ(GdipAddPathLine(path, 10, 10, 110, 10), Ok);
    // The path joins (110,10) to (110,110) by itself and closing supplies the left side, so two
    // lines make the four-point square.
    ASSERT_EQ(GdipAddPathLine(path, 110, 110, 10, 110), Ok);
    ASSERT_EQ(GdipClosePathFigure(path), Ok);
    GpPathGradient* pg;
    ASSERT_EQ(GdipCreatePathGradientFromPath(path, &pg), Ok);
    INT n = 0;
    ASSERT_EQ(GdipGetPathGradientPointCount(pg, &n), Ok);
    EXPECT_EQ(n, 4);
    // Five entries, so that the call with a count of n + 1 still points at enough colours.
    ARGB surround[] = {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000};
    INT count = 0;
    EXPECT_EQ(GdipSetPathGradientSurroundColorsWithCount(pg, surround, &count), InvalidParameter);
    count = n + 1;
    EXPECT_EQ(GdipSetPathGradientSurroundColorsWithCount(pg, surround, &count), InvalidParameter);
    // A single colour is accepted for the four-point boundary; zero or more colours than points is
    // not.
    count = 1;
    ASSERT_EQ(GdipSetPathGradientSurroundColorsWithCount(pg, surround, &count), Ok);
    ASSERT_EQ(GdipSetPathGradientCenterColor(pg, 0xC8000000), Ok);
    ASSERT_EQ(GdipSetPathGradientFocusScales(pg, 0.2f, 0.2f), Ok);
    ASSERT_EQ(GdipFillPath(g, pg, path), Ok);
    EXPECT_NEAR((int)Alpha(RawPixel(b, 60, 60)), 200, 2);
    // The focus square (50..70) holds exactly the centre colour.
    for (int y = 52; y < 68; y += 3)
        for (int x = 52; x < 68; x += 3) EXPECT_EQ(RawPixel(b, x, y), 0xC8000000u) << x << "," << y;
    // Alpha never rises outward along rays from the centre.
    for (int dir = 0; dir < 16; dir++) {
        double a = dir * M_PI / 8, last = 256;
        // Stopping at 48 keeps every sample between 12 and 108, clear of the antialiased edges at
        // 10 and 110.
        for (double r = 0; r < 49; r += 1) {
            int x = (int)std::floor(60 + r * std::cos(a)),
                y = (int)std::floor(60 + r * std::sin(a));
            double al = Alpha(RawPixel(b, x, y));
            // The comparison is with the lowest alpha so far, so the allowance of 1 for rounding
            // cannot add up into a slow rise along the ray.
            EXPECT_LE(al, last + 1) << dir << " r " << r;
            last = std::min(last, al);
        }
    }
    // Nothing outside the square.
    for (int i = 0; i < 120; i++) {
        EXPECT_EQ(RawPixel(b, i, 5), 0u);
        EXPECT_EQ(RawPixel(b, 5, i), 0u);
        EXPECT_EQ(RawPixel(b, i, 112), 0u);
        EXPECT_EQ(RawPixel(b, 112, i), 0u);
    }
    GdipDeleteBrush(pg);
    GdipDeletePath(path);
}

TEST_F(PlatGdipPaint, CreationFaultFailsTheArmedCallOnly) {
    // Pens: the second creation fails, the first and third succeed; brushes are counted apart.
    plat::GdipFaultArm(plat::GdipFault::Pen, 2);
    // Both faults are armed before anything is created, so the pens made in between must not use
    // up the brush count.
    plat::GdipFaultArm(plat::GdipFault::Brush, 3);
    GpPen* pens[3] = {};
    GpStatus status[3];
    for (int i = 0; i < 3; i++) status[i] = GdipCreatePen1(0xFF000000, 1, UnitPixel, &pens[i]);
    EXPECT_EQ(status[0], Ok);
    EXPECT_EQ(status[1], OutOfMemory);
    EXPECT_EQ(pens[1], nullptr);
    EXPECT_EQ(status[2], Ok);
    // Solid, hatch and path-gradient brushes share one count: the third is the gradient.
    GpSolidFill* solid = nullptr;
    GpHatch* hatch = nullptr;
    GpPathGradient* gradient = nullptr;
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
    ASSERT_EQ(GdipAddPathLine(path, 0, 0, 10, 0), Ok);
    ASSERT_EQ(GdipAddPathLine(path, 10, 0, 10, 10), Ok);
    EXPECT_EQ(GdipCreateSolidFill(0xFF000000, &solid), Ok);
    EXPECT_EQ(GdipCreateHatchBrush(HatchStyleDiagonalCross, 0xFF000000, 0, &hatch), Ok);
    // Creating the path does not count as a brush; otherwise the fault would already have hit the
    // hatch.
    EXPECT_EQ(GdipCreatePathGradientFromPath(path, &gradient), OutOfMemory);
    EXPECT_EQ(gradient, nullptr);
    // Disarmed after the armed call, and by a clear.
    GpPen* later = nullptr;
    EXPECT_EQ(GdipCreatePen1(0xFF000000, 1, UnitPixel, &later), Ok);
    plat::GdipFaultArm(plat::GdipFault::Brush, 1);
    // Without the clear, the very next brush would fail.
    plat::GdipFaultClear();
    GpSolidFill* cleared = nullptr;
    EXPECT_EQ(GdipCreateSolidFill(0xFF000000, &cleared), Ok);
    for (GpPen* p : {pens[0], pens[2], later}) GdipDeletePen(p);
    // The list type is spelled out because the pointers have different types and none could be
    // deduced. The gradient is left out since it was never created.
    for (GpBrush* b : std::initializer_list<GpBrush*>{solid, hatch, cleared}) GdipDeleteBrush(b);
    GdipDeletePath(path);
}
