// R2_NOT: exactly the R2_COPYPEN pixel set is inverted, and a second pass restores every byte.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "tests/support/plat_probes.h"

namespace {

using plattest::MemoryCanvas;

// The random shapes below reach a few pixels past these edges, so drawing that is cut off at the
// border is covered too.
constexpr INT kW = 48, kH = 40;

using Draw = std::function<void(HDC)>;

// Copies row by row and leaves out padding at the row ends, so pixel (x, y) starts at (y * width +
// x) * 4 whatever the stride is.
std::vector<BYTE> bytesOf(const plat::PixelView& v) {
    std::vector<BYTE> out;
    for (INT y = 0; y < v.height; ++y)
        out.insert(out.end(), v.data + size_t(y) * v.stride,
                   v.data + size_t(y) * v.stride + v.width * 4);
    return out;
}

// Runs `draw` under R2_NOT on a random background and checks it against its R2_COPYPEN set.
void checkInverts(std::mt19937& rng, INT penWidth, const Draw& setup, const Draw& draw) {
    // The R2_COPYPEN set: black pen and brush on white.
    MemoryCanvas ref(kW, kH);
    HPEN pen = CreatePen(PS_SOLID, penWidth, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(ref.dc, pen), oldBrush = SelectObject(ref.dc, brush);
    // Kept apart from draw because LineTo moves the current position: setup has to run before each
    // draw to start from the same point.
    setup(ref.dc);
    // SetROP2 returns the mode it replaces, so this also checks that a new DC starts in
    // R2_COPYPEN.
    EXPECT_EQ(SetROP2(ref.dc, R2_COPYPEN), R2_COPYPEN);
    draw(ref.dc);
    const auto set = plattest::PixelsNot(ref.View(), RGB(255, 255, 255));
    SelectObject(ref.dc, oldPen);
    SelectObject(ref.dc, oldBrush);

    MemoryCanvas c(kW, kH);
    auto v = c.View();
    for (INT y = 0; y < kH; ++y)
        for (INT x = 0; x < kW; ++x) {
            // Fills all 32 bits, including the top byte that holds no colour, so a change there is
            // noticed as well.
            DWORD w = rng();
            std::memcpy(v.data + size_t(y) * v.stride + size_t(x) * 4, &w, 4);
        }
    const std::vector<BYTE> before = bytesOf(v);
    // The pen's colour plays no part.
    HPEN colourPen = CreatePen(PS_SOLID, penWidth, RGB(12, 200, 99));
    oldPen = SelectObject(c.dc, colourPen);
    oldBrush = SelectObject(c.dc, brush);
    setup(c.dc);
    EXPECT_EQ(SetROP2(c.dc, R2_NOT), R2_COPYPEN);
    draw(c.dc);
    for (INT y = 0; y < kH; ++y)
        for (INT x = 0; x < kW; ++x) {
            DWORD old;
            std::memcpy(&old, &before[size_t(y * kW + x) * 4], 4);
            // Flips the three colour bytes and keeps the top one: 0x12345678 becomes 0x12CBA987. A
            // pixel hit twice in one draw would be back at its old value and fail here, so outline
            // and filling must not both invert it.
            const DWORD want = set.count({x, y}) ? old ^ 0x00FFFFFFu : old;
            ASSERT_EQ(plattest::RawAt(v, x, y), want) << x << "," << y;
        }
    // The mode is still R2_NOT, so the same shape inverts the same pixels back. The comparison
    // then covers every byte of every row.
    setup(c.dc);
    draw(c.dc);
    EXPECT_EQ(bytesOf(v), before);
    EXPECT_EQ(SetROP2(c.dc, R2_COPYPEN), R2_NOT);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(colourPen);
    DeleteObject(brush);
}

TEST(PlatRop2, NotInvertsExactlyTheCopyPenSetAndIsSelfInverse) {
    // The fixed seed repeats the same shapes from run to run, and the trace below names the round
    // that failed.
    std::mt19937 rng(20240501);
    auto coord = [&](INT lo, INT hi) {
        return INT(std::uniform_int_distribution<INT>(lo, hi)(rng));
    };
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const POINT a{coord(-5, kW + 5), coord(-5, kH + 5)},
            b{coord(-5, kW + 5), coord(-5, kH + 5)};
        auto moveA = [=](HDC dc) { MoveToEx(dc, a.x, a.y, nullptr); };
        // A pen of width 0 draws a line one pixel wide. Both ends may lie up to 5 pixels outside
        // the canvas.
        checkInverts(rng, 0, moveA, [=](HDC dc) { LineTo(dc, b.x, b.y); });
        // A width-4 polyline, segment by segment from the same start.
        POINT p = a;
        for (int seg = 0; seg < 3; ++seg) {
            // Each segment is a draw of its own on a fresh canvas. Drawn in one go, pixels shared
            // by neighbouring segments would be inverted twice and could not match a plain set.
            const POINT q{coord(0, kW), coord(0, kH)};
            checkInverts(
                rng, 4, [=](HDC dc) { MoveToEx(dc, p.x, p.y, nullptr); },
                [=](HDC dc) { LineTo(dc, q.x, q.y); });
            p = q;
        }
        // The corners are drawn independently, so right may be at or before left and bottom at or
        // above top: empty and reversed boxes are among the cases.
        const INT l = coord(-3, kW), t = coord(-3, kH), r = coord(-3, kW + 3),
                  bt = coord(-3, kH + 3);
        checkInverts(
            rng, 1, [](HDC) {}, [=](HDC dc) { Rectangle(dc, l, t, r, bt); });
        checkInverts(
            rng, 1, [](HDC) {}, [=](HDC dc) { Ellipse(dc, l, t, r, bt); });
        // With a width of 3 the outline reaches into the filling, where each pixel may still be
        // inverted only once.
        checkInverts(
            rng, 3, [](HDC) {}, [=](HDC dc) { Ellipse(dc, l, t, r, bt); });
        // A failed ASSERT leaves only checkInverts, so the loop has to ask for it and stop.
        if (HasFatalFailure()) return;
    }
}

// The modes run from 1 to 16, so 0 and 17 are the nearest values outside. A refusal returns 0 and
// keeps the mode: the next call still reports R2_COPYPEN as the old one.
TEST(PlatRop2, SetRop2RefusesUnknownModes) {
    MemoryCanvas c(4, 4);
    EXPECT_EQ(SetROP2(c.dc, 0), 0);
    EXPECT_EQ(SetROP2(c.dc, 17), 0);
    EXPECT_EQ(SetROP2(c.dc, R2_NOT), R2_COPYPEN);
    EXPECT_EQ(SetROP2(c.dc, R2_NOT), R2_NOT);
}

TEST(PlatRop2, NotOnPrintersAndAlphaSurfacesDrawsNothingAndCounts) {
    // The counter is shared by all DCs, and the exact count below needs it to start at 0.
    plat::ResetGdiDiagnostics();
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t* cr = cairo_create(page);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    HDC printer = plat::CreatePrinterDC(cr, 300, 300, SIZE{40, 40});
    ASSERT_NE(printer, nullptr);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    HDC alpha = plat::CreateSurfaceDC(argb);
    ASSERT_NE(alpha, nullptr);
    for (HDC dc : {printer, alpha}) {
        SetROP2(dc, R2_NOT);
        MoveToEx(dc, 0, 5, nullptr);
        LineTo(dc, 30, 5);
        Rectangle(dc, 2, 2, 20, 20);
    }
    // A line and a rectangle on each of two DCs make 4; setting the mode and moving the position
    // do not count.
    EXPECT_EQ(plat::GetGdiCounters().unsupported, 4);
    cairo_surface_flush(page);
    EXPECT_TRUE(plattest::PixelsNot(plattest::ViewOf(page), RGB(255, 255, 255)).empty());
    auto av = plattest::ViewOf(argb);
    // A new ARGB32 surface is all zero, so a single changed byte, alpha included, shows.
    for (INT y = 0; y < 40; ++y)
        for (INT x = 0; x < 40; ++x) ASSERT_EQ(plattest::RawAt(av, x, y), 0u);
    // R2_COPYPEN on the alpha surface writes colour with alpha 255.
    SetROP2(alpha, R2_COPYPEN);
    MoveToEx(alpha, 0, 5, nullptr);
    LineTo(alpha, 3, 5);
    EXPECT_EQ(plattest::RawAt(av, 1, 5), 0xFF000000u);
    DeleteDC(printer);
    DeleteDC(alpha);
    cairo_destroy(cr);
    cairo_surface_destroy(page);
    cairo_surface_destroy(argb);
}

}  // namespace
