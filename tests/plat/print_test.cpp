// Printer DCs: device pixels on an image-surface context, and a PDF file checked by rasterising it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/gdiplus.h"
#include "tests/support/plat_probes.h"

namespace {

using plattest::PixelsNot;

// Draws the same line and outline through a printer DC and a memory DC and compares the sets of
// pixels that are no longer white, so the printer has to follow the same pixel rules as the
// screen.
TEST(PlatPrint, PrinterPixelsMatchAMemoryDc) {
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 40);
    cairo_t* cr = cairo_create(page);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // With both resolutions at 300 a device pixel is one cairo unit, so page pixels and reference
    // pixels have the same coordinates.
    HDC printer = plat::CreatePrinterDC(cr, 300, 300, SIZE{60, 40});
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSY), 300);
    plattest::MemoryCanvas ref(60, 40);
    for (HDC dc : {printer, ref.dc}) {
        MoveToEx(dc, 1, 1, nullptr);
        LineTo(dc, 40, 13);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, 5, 20, 30, 35);
    }
    // Cairo may hold drawing back; the flush is needed before the surface's memory is read
    // directly.
    cairo_surface_flush(page);
    const auto expected = PixelsNot(ref.View(), RGB(255, 255, 255));
    // The line leaves out its end point: x 1 to 39 gives 39 pixels. The rectangle leaves out its
    // right and bottom edges, so it is 25 by 15: two rows of 25 and two sides of 13 between them.
    // The sum is 115, and the shapes do not overlap.
    EXPECT_EQ(expected.size(), 39u + 2 * 25 + 2 * 13);
    EXPECT_EQ(PixelsNot(plattest::ViewOf(page), RGB(255, 255, 255)), expected);
    // The DC draws through cr, so it goes first; the test drops its own references to the context
    // and the surface afterwards.
    DeleteDC(printer);
    cairo_destroy(cr);
    cairo_surface_destroy(page);
}

TEST(PlatPrint, PdfPagesRasteriseWhereTheyWereDrawn) {
    const std::string dir = plattest::TestOutputDir();
    const std::string pdf = dir + "/plat_print.pdf";
    const std::string stem = dir + "/plat_print_page";
    // Pages from an earlier run would satisfy the checks below even if this run produced none.
    std::filesystem::remove(stem + "-1.png");
    std::filesystem::remove(stem + "-2.png");
    // 1200 by 900 pixels at 300 dpi make a page of 4 by 3 inches. Rasterising at 300 dpi gives
    // 1200 by 900 again, so PNG pixels can be compared with device pixels directly.
    HDC dc = plat::CreatePdfPrinterDC(pdf.c_str(), 300, SIZE{1200, 900});
    ASSERT_NE(dc, nullptr);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    RECT r{300, 300, 600, 600};
    EXPECT_EQ(FillRect(dc, &r, black), 1);
    EXPECT_EQ(plat::PrinterNextPage(dc), TRUE);
    // Lies up and to the left of the first square. If the page break were lost, it would pull the
    // box measured on page 1 to 10 instead of 300.
    RECT r2{10, 10, 20, 20};
    FillRect(dc, &r2, black);
    EXPECT_EQ(DeleteDC(dc), TRUE);  // finishes the file
    DeleteObject(black);

    const std::string cmd = "pdftoppm -r 300 -png \"" + pdf + "\" \"" + stem + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(std::filesystem::exists(stem + "-2.png"));  // two pages
    cairo_surface_t* png = cairo_image_surface_create_from_png((stem + "-1.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    auto v = plattest::ViewOf(png);
    EXPECT_EQ(v.width, 1200);
    EXPECT_EQ(v.height, 900);
    // The bounds start inside out, so the first dark pixel sets all four, and a blank page fails
    // the checks with 1200 and -1. Right and bottom are exclusive, one past the last dark pixel.
    INT l = v.width, t = v.height, rr = -1, b = -1;
    for (INT y = 0; y < v.height; ++y)
        for (INT x = 0; x < v.width; ++x)
            if (GetRValue(plattest::RgbAt(v, x, y)) < 128) {
                l = std::min(l, x);
                t = std::min(t, y);
                rr = std::max(rr, x + 1);
                b = std::max(b, y + 1);
            }
    // One pixel of slack allows for how the rasteriser rounds and softens the edges.
    EXPECT_NEAR(l, 300, 1);
    EXPECT_NEAR(t, 300, 1);
    EXPECT_NEAR(rr, 600, 1);
    EXPECT_NEAR(b, 600, 1);
    cairo_surface_destroy(png);
}

}  // namespace

// A print context whose matrix carries a page margin: GDI and GDI+ drawings of one device box
// land on the same page pixels, offset by the margin and scaled by the printer's unit.
TEST(PlatPrint, GdipOnATranslatedPrintContextCoversTheGdiPixels) {
    // This test has no fixture to start GDI+, so it does so itself, and shuts it down only after
    // the second pass has deleted its brush and graphics.
    GdiplusStartupInput in{1, nullptr, 0, 0};
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
    std::set<std::pair<INT, INT>> covered[2];
    for (int pass = 0; pass < 2; ++pass) {
        cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 80, 60);
        cairo_t* cr = cairo_create(page);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // The margin is in the context's matrix before the DC exists, so the DC has to add its own
        // scale to that matrix and not replace it.
        cairo_translate(cr, 13, 9);                                       // the margin
        HDC printer = plat::CreatePrinterDC(cr, 600, 300, SIZE{30, 20});  // 2 units a pixel
        ASSERT_NE(printer, nullptr);
        if (pass == 0) {
            HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
            HGDIOBJ old = SelectObject(printer, black);
            // The default pen is black too, so outline and filling together cover x 4 to 13 and y
            // 3 to 8. That is the same 10 by 6 box that the GDI+ pass fills.
            Rectangle(printer, 4, 3, 14, 9);
            // The brush must be out of the DC before it is deleted.
            SelectObject(printer, old);
            DeleteObject(black);
        } else {
            GpGraphics* g = nullptr;
            ASSERT_EQ(GdipCreateFromHDC(printer, &g), Ok);
            GpSolidFill* fill = nullptr;
            ASSERT_EQ(GdipCreateSolidFill(0xFF000000, &fill), Ok);
            // Puts whole coordinates on pixel edges and not on centres, so the box covers whole
            // device pixels. Half a device pixel would be one full page pixel here.
            EXPECT_EQ(GdipSetPixelOffsetMode(g, PixelOffsetModeHalf), Ok);
            EXPECT_EQ(GdipFillRectangle(g, fill, 4, 3, 10, 6), Ok);
            GdipDeleteBrush(fill);
            GdipDeleteGraphics(g);
        }
        DeleteDC(printer);
        cairo_surface_flush(page);
        covered[pass] = PixelsNot(plattest::ViewOf(page), RGB(255, 255, 255));
        cairo_destroy(cr);
        cairo_surface_destroy(page);
    }
    GdiplusShutdown(token);
    // Device box (4, 3)-(14, 9) at two page pixels a device pixel, after the (13, 9) margin.
    std::set<std::pair<INT, INT>> expected;
    // The rows run from 15 to 26 and the columns from 21 to 40, which makes 20 by 12 page pixels.
    for (INT y = 9 + 2 * 3; y < 9 + 2 * 9; ++y)
        for (INT x = 13 + 2 * 4; x < 13 + 2 * 14; ++x) expected.insert({x, y});
    EXPECT_EQ(covered[0], expected);
    EXPECT_EQ(covered[1], expected);
}
