// Text on a PDF printer DC: the text is extractable and the ink lands where it was drawn.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_fonts.h"

namespace {

using plattest::SelectedFont;
using plattest::TestLogFont;

// Prints a Latin and a Symbol line to a PDF, then checks the file with outside tools: pdftotext
// must give back the characters, and pdftoppm renders the page so that the ink can be located. Box
// gathers the bounds of the dark pixels, with right and bottom exclusive, one box for each line.
// Widths and metrics are taken while the DC is alive, and the tools run only after it is deleted.
// Both commands must be installed, or the test fails.
struct Box {
    // The starting values are inverted so that the first point added replaces all four.
    INT l = 1 << 30, t = 1 << 30, r = -1, b = -1;
    void add(INT x, INT y) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x + 1);
        b = std::max(b, y + 1);
    }
};

TEST(PlatTextPrint, PdfTextIsExtractableAndInPlace) {
    plattest::ScopedTestFonts fonts;
    ASSERT_TRUE(fonts.ok());
    const std::string dir = plattest::TestOutputDir();
    const std::string pdf = dir + "/plat_text_print.pdf";
    const std::string txt = dir + "/plat_text_print.txt";
    const std::string stem = dir + "/plat_text_print_page";
    // Results of an earlier run are removed, so the text and image read later must come from this
    // one.
    std::filesystem::remove(txt);
    std::filesystem::remove(stem + "-1.png");

    // The page is rendered at the same 300 dpi further down, so one image pixel is one device unit
    // and extents can be compared with pixels directly.
    HDC dc = plat::CreatePdfPrinterDC(pdf.c_str(), 300, SIZE{1200, 900});
    ASSERT_NE(dc, nullptr);
    SetBkMode(dc, TRANSPARENT);
    const std::u16string line = u"Dorvane čćđšž";
    SIZE latin{}, symbol{};
    TEXTMETRICW latinTm{}, symbolTm{};
    {
        SelectedFont f(dc, TestLogFont(u"Arial", -60));
        ASSERT_TRUE(TextOutW(dc, 100, 100, line.data(), INT(line.size())));
        GetTextExtentExPointW(dc, line.data(), INT(line.size()), 0, nullptr, nullptr, &latin);
        GetTextMetricsW(dc, &latinTm);
    }
    {
        SelectedFont f(dc, TestLogFont(u"Symbol", -60));
        ASSERT_TRUE(TextOutA(dc, 100, 400, "ab", 2));
        GetTextExtentPoint32A(dc, "ab", 2, &symbol);
        GetTextMetricsW(dc, &symbolTm);
    }
    ASSERT_EQ(DeleteDC(dc), TRUE);

    const std::string toText = "pdftotext -enc UTF-8 \"" + pdf + "\" \"" + txt + "\" 2>/dev/null";
    ASSERT_EQ(std::system(toText.c_str()), 0) << toText;
    std::ifstream in(txt);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Dorvane čćđšž"), std::string::npos) << text.str();
    // The bytes "ab" were printed in the Symbol font, so the extracted text must be the Greek
    // letters and not Latin ones.
    EXPECT_NE(text.str().find("αβ"), std::string::npos) << text.str();

    const std::string toPng =
        "pdftoppm -r 300 -png \"" + pdf + "\" \"" + stem + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(toPng.c_str()), 0) << toPng;
    // pdftoppm adds the page number to the stem it is given, hence the "-1".
    cairo_surface_t* png = cairo_image_surface_create_from_png((stem + "-1.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const plat::PixelView v = plattest::ViewOf(png);
    // The lines were drawn at y 100 and 400, so row 300 separates their ink.
    Box top, bottom;
    for (INT y = 0; y < v.height; ++y)
        for (INT x = 0; x < v.width; ++x) {
            // Pale antialiased edges are ignored; red alone decides, as the text is black on
            // white.
            if (GetRValue(plattest::RgbAt(v, x, y)) >= 128) continue;
            (y < 300 ? top : bottom).add(x, y);
        }
    // Ink inside each text cell, starting near its left edge and reaching the baseline's area.
    EXPECT_GE(top.l, 100);
    EXPECT_LE(top.l, 110);
    EXPECT_GE(top.t, 100);
    EXPECT_LE(top.r, 100 + latin.cx);
    // The ink may stop up to 20 pixels before the measured width, since that includes the space
    // after the last letter.
    EXPECT_GE(top.r, 100 + latin.cx - 20);
    EXPECT_LE(top.b, 100 + latinTm.tmHeight);
    EXPECT_GE(top.b, 100 + latinTm.tmAscent);
    EXPECT_GE(bottom.l, 100);
    EXPECT_LE(bottom.r, 100 + symbol.cx);
    EXPECT_GE(bottom.t, 400);
    EXPECT_LE(bottom.b, 400 + symbolTm.tmHeight);
    cairo_surface_destroy(png);
}

}  // namespace
