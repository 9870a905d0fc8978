// Exact pixels of the GDI primitives and blits: GDI's edge rules, no anti-aliasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "plat/gdi.h"
#include "tests/support/fake_window_host.h"
#include "tests/support/plat_probes.h"

namespace {

using plattest::MemoryCanvas;
using plattest::PixelsNot;
using plattest::RawAt;
using plattest::RgbAt;
using Pixels = std::set<std::pair<INT, INT>>;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// All pixels of a half-open box: box(1, 1, 4, 3) holds columns 1 to 3 on rows 1 and 2, six pixels.
// A box with right at or below left is empty.
Pixels box(INT l, INT t, INT r, INT b) {
    Pixels p;
    for (INT y = t; y < b; ++y)
        for (INT x = l; x < r; ++x) p.insert({x, y});
    return p;
}

TEST(PlatGdiRaster, CosmeticLinesSetOnePixelPerStepAndNotTheLast) {
    struct Row {
        POINT from, to;
        Pixels expected;
    };
    // A line takes one pixel per step along its longer axis, and a tie on the other axis rounds
    // up. From (0, 0) to (4, 2), y is 0.5 at x = 1 and goes to 1, is 1 at x = 2, and is 1.5 at x =
    // 3 and goes to 2. The end point is left out, so a line of no length draws nothing.
    const Row rows[] = {
        {{0, 0}, {10, 0}, box(0, 0, 10, 1)},
        {{0, 0}, {5, 5}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        // Reversed, ties still go to the larger minor coordinate.
        {{4, 2}, {0, 0}, {{4, 2}, {3, 2}, {2, 1}, {1, 1}}},
        {{3, 0}, {3, 4}, box(3, 0, 4, 4)},
        {{2, 0}, {0, 4}, {{2, 0}, {2, 1}, {1, 2}, {1, 3}}},
        {{6, 6}, {6, 6}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.from.x << "," << r.from.y << " -> " << r.to.x << "," << r.to.y);
        MemoryCanvas c(16, 12);
        MoveToEx(c.dc, r.from.x, r.from.y, nullptr);
        EXPECT_EQ(LineTo(c.dc, r.to.x, r.to.y), TRUE);
        EXPECT_EQ(PixelsNot(c.View(), kWhite), r.expected);
        POINT at;
        // The current position moves to the end point even though that pixel is not drawn. A
        // following LineTo starts there, so joined lines draw the shared pixel once.
        MoveToEx(c.dc, 0, 0, &at);
        EXPECT_EQ(at.x, r.to.x);
        EXPECT_EQ(at.y, r.to.y);
    }
}

TEST(PlatGdiRaster, RectangleOutlinesItsEdgePixelsAndFillsInside) {
    for (bool brush : {false, true}) {
        MemoryCanvas c(10, 8);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(c.dc, brush ? HGDIOBJ(red) : GetStockObject(NULL_BRUSH));
        EXPECT_EQ(Rectangle(c.dc, 2, 2, 6, 5), TRUE);
        // The box has 4 x 3 = 12 pixels. Only (3, 3) and (4, 3) do not touch an edge, which leaves
        // 10 for the outline.
        Pixels outline = box(2, 2, 6, 5);
        outline.erase({3, 3});
        outline.erase({4, 3});
        auto v = c.View();
        Pixels black;
        for (auto [x, y] : box(0, 0, 10, 8))
            if (RgbAt(v, x, y) == kBlack) black.insert({x, y});
        EXPECT_EQ(black, outline);
        const COLORREF inside = brush ? RGB(255, 0, 0) : kWhite;
        // With the null brush the inside keeps what was there before, so it stays white.
        EXPECT_EQ(RgbAt(v, 3, 3), inside);
        EXPECT_EQ(RgbAt(v, 4, 3), inside);
        EXPECT_EQ(PixelsNot(v, kWhite).size(), brush ? 12u : 10u);
        SelectObject(c.dc, old);
        DeleteObject(red);
    }
}

TEST(PlatGdiRaster, FillRectAndPatBltCoverLeftTopToRightBottomExclusive) {
    MemoryCanvas c(8, 6);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{1, 1, 4, 3};
    EXPECT_EQ(FillRect(c.dc, &r, blue), 1);
    EXPECT_EQ(PixelsNot(c.View(), kWhite), box(1, 1, 4, 3));
    EXPECT_EQ(RgbAt(c.View(), 1, 1), RGB(0, 0, 255));

    MemoryCanvas p(8, 6);
    HGDIOBJ old = SelectObject(p.dc, GetStockObject(NULL_BRUSH));
    // With the null brush PatBlt succeeds and paints nothing.
    EXPECT_EQ(PatBlt(p.dc, 0, 0, 8, 6, PATCOPY), TRUE);
    EXPECT_TRUE(PixelsNot(p.View(), kWhite).empty());
    SelectObject(p.dc, blue);
    // From (5, 4), a width of -3 and a height of -2 reach back to (2, 2). The result is the box
    // from there up to but not including column 5 and row 4.
    EXPECT_EQ(PatBlt(p.dc, 5, 4, -3, -2, PATCOPY), TRUE);  // negative extents are normalised
    EXPECT_EQ(PixelsNot(p.View(), kWhite), box(2, 2, 5, 4));
    SelectObject(p.dc, old);
    DeleteObject(blue);
}

TEST(PlatGdiRaster, BitBltCopiesExactBytesToTheWindowAndInvalidates) {
    plattest::FakeWindowHost host(20, 10);
    HDC window = GetDC(host.Window());
    MemoryCanvas src(6, 4);
    auto sv = src.View();
    // Each source pixel gets its own colour, so a copy shifted by one pixel would show. The
    // largest values, 200 and 180, still fit in a byte.
    for (INT y = 0; y < 4; ++y)
        for (INT x = 0; x < 6; ++x) plattest::SetRgb(sv, x, y, RGB(x * 40, y * 60, 7));

    EXPECT_EQ(BitBlt(window, 10, 3, 4, 3, src.dc, 1, 1, SRCCOPY), TRUE);
    auto wv = plattest::ViewOf(host.Image());
    for (INT y = 0; y < 10; ++y)
        for (INT x = 0; x < 20; ++x) {
            const bool in = x >= 10 && x < 14 && y >= 3 && y < 6;
            // Window column 10 takes source column 1 and row 3 takes row 1, so the source lies at
            // (x - 9, y - 2). Window pixel (12, 4) must show source pixel (3, 2), RGB(120, 120,
            // 7).
            const COLORREF want = in ? RGB((x - 9) * 40, (y - 2) * 60, 7) : kWhite;
            ASSERT_EQ(RgbAt(wv, x, y), want) << x << "," << y;
            if (in) {
                // The top byte is the alpha, and a copied pixel must come out opaque.
                ASSERT_EQ(plattest::RawAt(wv, x, y) >> 24, 0xFFu);
            }
        }
    ASSERT_EQ(host.invalidated.size(), 1u);
    EXPECT_EQ(host.invalidated[0].left, 10);
    EXPECT_EQ(host.invalidated[0].top, 3);
    EXPECT_EQ(host.invalidated[0].right, 14);
    EXPECT_EQ(host.invalidated[0].bottom, 6);

    // WHITENESS reads no source, so a null source DC is accepted. Pixel (2, 1), just right of the
    // 2 x 2 box, must keep its colour.
    EXPECT_EQ(BitBlt(src.dc, 0, 0, 2, 2, nullptr, 0, 0, WHITENESS), TRUE);
    EXPECT_EQ(RgbAt(src.View(), 1, 1), kWhite);
    EXPECT_EQ(RgbAt(src.View(), 2, 1), RGB(80, 60, 7));
    ReleaseDC(host.Window(), window);
}

// A blit whose source and target overlap in one surface reads every source pixel as it was
// before the blit, whichever way it moves; one between two surfaces reads the source where it
// lies. Both keep to the clip and make every copied pixel opaque.
TEST(PlatGdiRaster, BitBltReadsTheSourceAsItWasBeforeTheBlit) {
    constexpr INT kW = 12, kH = 9;
    // Gives every pixel of the canvas its own colour, at most RGB(220, 200, 99). The blue of 99
    // also keeps all of them apart from white.
    auto tag = [](INT x, INT y) { return RGB(x * 20, y * 25, 99); };
    struct Case {
        bool within;  // source and target are one surface
        INT dx, dy;   // where the source's box lands, relative to it
        RECT clip;    // of the target, empty for none
    };
    // The moves within one surface go both ways, since a copy in a fixed order could read pixels
    // it has already overwritten in one of them. In the last case the box starts at column -1 and
    // ends at row 8; the clip leaves only columns 3 to 5 of row 4.
    const Case cases[] = {
        {true, 2, 1, {}},
        {true, -2, -1, {}},
        {true, 3, 0, {}},
        {true, 0, -2, {}},
        {true, 1, 1, {2, 2, 7, 6}},
        {false, 2, 1, {}},
        {false, -3, 2, {3, 0, 9, 5}},
    };
    const RECT from = {2, 2, 9, 7};  // the source's box
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.within ? "one surface " : "two surfaces ") << c.dx << "," << c.dy);
        MemoryCanvas target(kW, kH);
        MemoryCanvas other(kW, kH);
        // For a move within one surface this is the target itself, so its pixels are both what is
        // read and what is overwritten.
        MemoryCanvas& source = c.within ? target : other;
        for (INT y = 0; y < kH; ++y)
            for (INT x = 0; x < kW; ++x) plattest::SetRgb(source.View(), x, y, tag(x, y));
        // A case without a clip has an all-zero rectangle, whose right is not beyond its left, so
        // no region is selected for it.
        const bool clipped = c.clip.right > c.clip.left;
        if (clipped) {
            HRGN region = CreateRectRgn(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
            SelectClipRgn(target.dc, region);
            DeleteObject(region);
        }
        EXPECT_EQ(BitBlt(target.dc, from.left + c.dx, from.top + c.dy, from.right - from.left,
                         from.bottom - from.top, source.dc, from.left, from.top, SRCCOPY),
                  TRUE);
        const auto v = target.View();
        for (INT y = 0; y < kH; ++y)
            for (INT x = 0; x < kW; ++x) {
                // Undoes the move to find which source pixel would land here. It may lie outside
                // the source's box, and then the pixel counts as not copied.
                const INT sx = x - c.dx, sy = y - c.dy;
                const bool copied = sx >= from.left && sx < from.right && sy >= from.top &&
                                    sy < from.bottom &&
                                    (!clipped || (x >= c.clip.left && x < c.clip.right &&
                                                  y >= c.clip.top && y < c.clip.bottom));
                // An untouched pixel keeps its own tag when source and target are one surface, and
                // the canvas's white when they are two.
                const COLORREF want = copied ? tag(sx, sy) : c.within ? tag(x, y) : kWhite;
                ASSERT_EQ(RgbAt(v, x, y), want) << x << "," << y;
                if (copied) {
                    ASSERT_EQ(plattest::RawAt(v, x, y) >> 24, 0xFFu) << x << "," << y;
                }
            }
    }
}

TEST(PlatGdiRaster, EllipseTouchesItsBoxAndStaysInside) {
    MemoryCanvas c(16, 10);
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    // Right and bottom are exclusive, so the curve must reach column 10 and row 6 but not 11 or 7.
    EXPECT_EQ(Ellipse(c.dc, 0, 0, 11, 7), TRUE);
    Pixels set = PixelsNot(c.View(), kWhite);
    // These starting values lie outside the 16 x 10 canvas, so an ellipse that drew nothing would
    // fail the four checks below.
    INT minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (auto [x, y] : set) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    EXPECT_EQ(minX, 0);
    EXPECT_EQ(maxX, 10);
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 6);
    // The middle of each side of the box: row 3 lies halfway between 0 and 6, and column 5 halfway
    // between 0 and 10.
    EXPECT_TRUE(set.count({0, 3}) && set.count({10, 3}) && set.count({5, 0}) && set.count({5, 6}));
    EXPECT_FALSE(set.count({5, 3}));  // hollow inside
    EXPECT_FALSE(set.count({0, 0}));  // corners stay clear
    EXPECT_FALSE(set.count({10, 6}));
}

TEST(PlatGdiRaster, ArcRunsCounterClockwiseFromStartToEnd) {
    MemoryCanvas c(24, 24);
    // The last two points give only directions from the centre at (10, 10). The start is towards
    // the upper right and the end towards the upper left, so running counter-clockwise passes over
    // the top and stays on rows 0 to 10.
    EXPECT_EQ(Arc(c.dc, 0, 0, 21, 21, 20, 0, 0, 0), TRUE);
    Pixels set = PixelsNot(c.View(), kWhite);
    ASSERT_FALSE(set.empty());
    for (auto [x, y] : set) EXPECT_LE(y, 10) << x << "," << y;
    EXPECT_TRUE(set.count({10, 0}));  // the top of the circle
    // The opposite direction gives the rest of the circle, which includes the bottom.
    MemoryCanvas d(24, 24);
    Arc(d.dc, 0, 0, 21, 21, 0, 0, 20, 0);
    EXPECT_TRUE(PixelsNot(d.View(), kWhite).count({10, 20}));
    // Equal radials draw the whole ellipse.
    MemoryCanvas e(24, 24);
    // With the same direction for start and end the sweep could be nothing or a full turn. It has
    // to be the full turn, so all four extremes are set.
    Arc(e.dc, 0, 0, 21, 21, 20, 10, 20, 10);
    Pixels whole = PixelsNot(e.View(), kWhite);
    EXPECT_TRUE(whole.count({10, 0}) && whole.count({10, 20}) && whole.count({0, 10}) &&
                whole.count({20, 10}));
}

TEST(PlatGdiRaster, WidePenRectangleIsThreePixelsAroundTheOutline) {
    MemoryCanvas c(40, 36);
    HPEN pen = CreatePen(PS_SOLID, 3, kBlack);
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    // The outline runs through columns 10 and 29 and rows 10 and 24, and a pen of width 3 adds one
    // pixel on either side of each.
    EXPECT_EQ(Rectangle(c.dc, 10, 10, 30, 25), TRUE);
    auto v = c.View();
    // Middle of the left, right, top and bottom sides: columns 9..11 / 28..30, rows 9..11 / 23..25.
    for (INT x = 7; x <= 13; ++x) EXPECT_EQ(RgbAt(v, x, 17) == kBlack, x >= 9 && x <= 11) << x;
    // Every scan goes two pixels past the band on both sides, so a side that is too wide fails as
    // well as one that is too thin. Row 17 and column 20 lie far from the corners, whose joins are
    // not tested.
    for (INT x = 26; x <= 32; ++x) EXPECT_EQ(RgbAt(v, x, 17) == kBlack, x >= 28 && x <= 30) << x;
    for (INT y = 7; y <= 13; ++y) EXPECT_EQ(RgbAt(v, 20, y) == kBlack, y >= 9 && y <= 11) << y;
    for (INT y = 21; y <= 27; ++y) EXPECT_EQ(RgbAt(v, 20, y) == kBlack, y >= 23 && y <= 25) << y;
    SelectObject(c.dc, oldPen);
    DeleteObject(pen);
}

TEST(PlatGdiRaster, FarCoordinatesAreClippedOrRejected) {
    for (INT width : {1, 3}) {
        SCOPED_TRACE(width);
        MemoryCanvas c(30, 12);
        HPEN pen = CreatePen(PS_SOLID, width, kBlack);
        HGDIOBJ old = SelectObject(c.dc, pen);
        // A line of 20 million steps must still succeed, with only the 30 visible columns drawn.
        MoveToEx(c.dc, -10000000, 5, nullptr);
        EXPECT_EQ(LineTo(c.dc, 10000000, 5), TRUE);
        const INT half = width / 2;
        // Width 1 has half = 0 and fills row 5 only; width 3 has half = 1 and fills rows 4 to 6.
        EXPECT_EQ(PixelsNot(c.View(), kWhite), box(0, 5 - half, 30, 6 + half));
        SelectObject(c.dc, old);
        DeleteObject(pen);
    }
    MemoryCanvas c(30, 12);
    IntersectClipRect(c.dc, 5, 2, 20, 9);
    // Unlike the line, shapes with coordinates this far out are refused as a whole, and a refused
    // call draws nothing, not even the part that would be visible.
    EXPECT_EQ(Ellipse(c.dc, -10000000, -10000000, 10000000, 10000000), FALSE);
    EXPECT_EQ(Rectangle(c.dc, -10000000, 0, 10, 10), FALSE);
    // A single far point is enough to refuse the polygon, although the other two lie on the
    // canvas.
    POINT far[] = {{0, 0}, {10000000, 3}, {4, 9}};
    EXPECT_EQ(Polygon(c.dc, far, 3), FALSE);
    EXPECT_TRUE(PixelsNot(c.View(), kWhite).empty());
    // A large ellipse that is accepted draws only inside the clip.
    EXPECT_EQ(Ellipse(c.dc, -4000000, -3000, 4000000, 3006), TRUE);
    for (auto [x, y] : PixelsNot(c.View(), kWhite)) {
        EXPECT_TRUE(x >= 5 && x < 20 && y >= 2 && y < 9) << x << "," << y;
    }
}

TEST(PlatGdiRaster, PolygonFillsAlternateThenOutlines) {
    MemoryCanvas c(14, 14);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    POINT square[] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
    EXPECT_EQ(Polygon(c.dc, square, 4), TRUE);
    auto v = c.View();
    Pixels outline;
    // The polygon's points are pixels of the outline themselves, so it includes column 10 and row
    // 10. The corners are inserted twice, which the set absorbs, leaving 32 pixels.
    for (INT i = 2; i <= 10; ++i) {
        outline.insert({i, 2});
        outline.insert({i, 10});
        outline.insert({2, i});
        outline.insert({10, i});
    }
    Pixels black, red_;
    for (auto [x, y] : box(0, 0, 14, 14)) {
        if (RgbAt(v, x, y) == kBlack) black.insert({x, y});
        if (RgbAt(v, x, y) == RGB(255, 0, 0)) red_.insert({x, y});
    }
    EXPECT_EQ(black, outline);
    // The fill covers what the outline leaves inside it, columns and rows 3 to 9.
    EXPECT_EQ(red_, box(3, 3, 10, 10));
    // A self-overlapping star leaves its centre unfilled under the alternate rule.
    MemoryCanvas s(40, 40);
    SelectObject(s.dc, red);
    // The points are joined so that the edges cross. A ray from the centre meets two edges, an
    // even number, so the centre stays empty; (20, 8) lies in the top tip, where the ray meets
    // one, so it is filled.
    POINT star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    Polygon(s.dc, star, 5);
    EXPECT_EQ(RgbAt(s.View(), 20, 20), kWhite);
    EXPECT_EQ(RgbAt(s.View(), 20, 8), RGB(255, 0, 0));
    // Both DCs still hold the brush, so each gets a stock brush before it is deleted.
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    SelectObject(s.dc, GetStockObject(NULL_BRUSH));
    DeleteObject(red);
}

// A solid fill writes its colour with alpha 255 into exactly the clipped box, whatever the box's
// alignment and width against the vector stores of the fill, and leaves every other word as it was.
TEST(PlatGdiRaster, SolidFillsWriteExactlyTheirBoxAtEveryAlignmentAndWidth) {
    constexpr INT kWidth = 75, kHeight = 6;
    // Leaves a margin on all four sides: columns 0 to 2 and 71 to 74, and rows 0 and 5, where a
    // store that runs over would be seen.
    const RECT clip = {3, 1, 71, 5};
    // Together with the widths these give 144 boxes. Some lie wholly outside the clip: from -4
    // with width 7 the box ends at column 3, where the clip begins, so nothing may change, while
    // width 8 paints column 3 alone. The widths sit on and around powers of two, and 80 runs past
    // the canvas.
    const INT lefts[] = {-4, 0, 1, 2, 3, 5, 8, 13};
    const INT widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 80};
    const COLORREF colour = RGB(0x12, 0x34, 0x56);
    for (INT left : lefts) {
        for (INT width : widths) {
            SCOPED_TRACE(testing::Message() << "left " << left << ", width " << width);
            MemoryCanvas c(kWidth, kHeight, RGB(7, 8, 9));
            HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
            SelectClipRgn(c.dc, region);
            DeleteObject(region);
            const plat::PixelView v = c.View();
            // Keeps the raw words and not just the colours, so that a change of the alpha byte
            // outside the box is noticed too.
            std::vector<DWORD> before;
            for (INT y = 0; y < kHeight; ++y)
                for (INT x = 0; x < kWidth; ++x) before.push_back(RawAt(v, x, y));
            HBRUSH brush = CreateSolidBrush(colour);
            // The box spans all rows, so it is the clip alone that keeps the first and last row
            // untouched.
            const RECT r = {left, 0, left + width, kHeight};
            EXPECT_EQ(FillRect(c.dc, &r, brush), 1);
            DeleteObject(brush);
            int wrong = 0;
            for (INT y = 0; y < kHeight; ++y)
                for (INT x = 0; x < kWidth; ++x) {
                    // The filled columns are those in both the box and the clip. When the two do
                    // not meet, no column passes and every word must equal its old value.
                    const bool inside = x >= std::max(r.left, clip.left) &&
                                        x < std::min(r.right, clip.right) && y >= clip.top &&
                                        y < clip.bottom;
                    // A COLORREF has red in its lowest byte, while the pixel word has it above
                    // green and blue. The fill has to swap the order: 0x12, 0x34, 0x56 become
                    // 0xFF123456.
                    const DWORD want = inside ? 0xFF123456u : before[size_t(y * kWidth + x)];
                    // Wrong words are counted and checked once per box, so a bad fill gives one
                    // failure and not hundreds.
                    wrong += RawAt(v, x, y) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
