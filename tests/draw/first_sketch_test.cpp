// The first sketch built through the kernel API: painted, changed by moving a free point, painted
// again from the update rectangle, and printed to a PDF file.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "docfile/docsvc.h"
#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "examples/first_sketch_scene.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "tests/draw/draw_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

using plattest::RgbAt;

// Builds a fresh scene for each test and resets the view scale afterwards, since printing changes
// that scale and the next test would otherwise start from it.
class FirstSketch : public PaintFixture {
  protected:
    void SetUp() override {
        PaintFixture::SetUp();
        ASSERT_EQ(FirstSketchBuild(&scene), 0);
    }
    void TearDown() override {
        ViewScaleReset(scene.sketch);
        FirstSketchFree(&scene);
        PaintFixture::TearDown();
    }

    // The pixel of a point's computed position.
    static std::pair<int, int> PixelOf(GObj* point) {
        const GeomPoint p = PointObjPosition(point);
        // Rounds halves upwards: 10.4 gives 10 and 10.5 gives 11.
        return {int(std::floor(p.x + 0.5)), int(std::floor(p.y + 0.5))};
    }

    FirstSketchScene scene{};
};

// Pixels of two images whose channels differ by more than 2.
int Differing(const plat::PixelView& a, const std::vector<COLORREF>& b) {
    // A pixel counts once however many of its channels differ. The second image must hold at least
    // as many pixels as the first, as both are read with one index.
    int n = 0;
    const std::vector<COLORREF> pa = plattest::RgbPixels(a);
    for (size_t i = 0; i < pa.size(); ++i) {
        const COLORREF x = pa[i], y = b[i];
        if (std::abs(GetRValue(x) - GetRValue(y)) > 2 ||
            std::abs(GetGValue(x) - GetGValue(y)) > 2 || std::abs(GetBValue(x) - GetBValue(y)) > 2)
            ++n;
    }
    return n;
}

// Moves a free point and checks the dependent foot point at its old and new pixel, then compares
// the partial repaint with a full one.
TEST_F(FirstSketch, PaintMoveAndRepaint) {
    ASSERT_TRUE(scene.foot->defined);
    HeadlessView view(scene.sketch, kFirstSketchWidth, kFirstSketchHeight);
    view.PaintAll();
    const auto before = PixelOf(scene.foot);
    EXPECT_EQ(RgbAt(view.BackBuffer(), before.first, before.second), kFirstSketchPointColour);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 5, 5), kFirstSketchBackground);
    EXPECT_TRUE(plattest::CompareToGolden("first_sketch", view.BackBuffer()));

    // Emptied first, so that what the rectangle holds afterwards comes from the move alone.
    Rect16SetEmpty(&scene.sketch->updateRect);
    FirstSketchMove(&scene, kFirstSketchMoveTo);
    EXPECT_FALSE(Rect16IsEmpty(&scene.sketch->updateRect));
    FirstSketchRepaint(&view);
    EXPECT_TRUE(Rect16IsEmpty(&scene.sketch->updateRect));
    const auto after = PixelOf(scene.foot);
    // Fatal, because if the foot stayed on its pixel the next two checks would contradict each
    // other.
    ASSERT_NE(after, before);
    EXPECT_EQ(RgbAt(view.BackBuffer(), after.first, after.second), kFirstSketchPointColour);
    EXPECT_NE(RgbAt(view.BackBuffer(), before.first, before.second), kFirstSketchPointColour);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 5, 5), kFirstSketchBackground);

    // The repaint from the update rectangle is the full repaint of the moved state.
    const std::vector<COLORREF> repaint = plattest::RgbPixels(view.BackBuffer());
    // The partial repaint has been copied out above, since this call draws over the same back
    // buffer.
    view.PaintAll();
    const int total = kFirstSketchWidth * kFirstSketchHeight;
    // 240 x 160 is 38400 pixels, so up to 192 of them, half a percent, may differ.
    EXPECT_LE(Differing(view.BackBuffer(), repaint), total / 200);
    // Two blank images would also agree, so the picture must not be all white.
    EXPECT_NE(plattest::RgbPixels(view.BackBuffer()), std::vector<COLORREF>(total, 0xFFFFFF));
}

TEST_F(FirstSketch, PrintedToPdf) {
    FirstSketchMove(&scene, kFirstSketchMoveTo);
    ASSERT_EQ(ViewScaleRecomputeExtent(0), 1);
    PrintLayout layout{};
    layout.printableWidth = 1500;  // 5 x 4 inches at 300 dpi
    layout.printableHeight = 1200;
    layout.printerDpi = 300;
    PrintLayoutInit(&layout);
    ViewScaleFit(&layout, scene.sketch);
    // 3.125 is 300 / 96. The 240 x 160 sketch thus takes 750 x 500 of the 1500 x 1200 dots and
    // fits on one page.
    ASSERT_DOUBLE_EQ(PrintScale.factor, 3.125);
    ASSERT_EQ(ViewScalePageCount(scene.sketch, &layout), 1);
    layout.pageNumber = 1;

    const std::string dir = plattest::TestOutputDir();
    const std::string pdf = dir + "/first_sketch.pdf";
    const std::string stem = dir + "/first_sketch_page";
    // A page image left by an earlier run would let the test pass even if nothing were converted
    // now.
    std::filesystem::remove(stem + "-1.png");
    HDC printer = plat::CreatePdfPrinterDC(pdf.c_str(), 300, SIZE{1500, 1200});
    ASSERT_NE(printer, nullptr);
    DrawPort port{};
    DrawPortSetSketchColors(scene.sketch, &port);
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(printer));
    ASSERT_EQ(port.mode, 2);
    ViewScalePrintPage(scene.sketch, &port, &layout);
    EXPECT_EQ(port.clipRect.right, 1500);
    EXPECT_EQ(port.clipRect.bottom, 1200);
    DrawPortFreeGraphics(&port);
    // The context is closed before the converter below reads the PDF from disk.
    ASSERT_EQ(DeleteDC(printer), TRUE);

    // At 300 dpi the image has one pixel per printer dot, so device coordinates index it directly.
    // The quotes keep paths with spaces in one piece.
    const std::string cmd = "pdftoppm -r 300 -png \"" + pdf + "\" \"" + stem + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    cairo_surface_t* png = cairo_image_surface_create_from_png((stem + "-1.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const plat::PixelView page = plattest::ViewOf(png);
    EXPECT_EQ(page.width, 1500);
    EXPECT_EQ(page.height, 1200);
    const double f = PrintScale.factor;
    const double ox = PrintScale.origin.x, oy = PrintScale.origin.y;
    // Shifts by the origin first and scales afterwards, so the origin is in sketch units. With a
    // zero origin, (5, 5) becomes 15.625 and is read at pixel 16.
    auto device = [&](GeomPoint p) { return GeomPoint{(p.x + ox) * f, (p.y + oy) * f}; };
    auto near = [](COLORREF a, COLORREF b) {
        return std::abs(GetRValue(a) - GetRValue(b)) <= 3 &&
               std::abs(GetGValue(a) - GetGValue(b)) <= 3 &&
               std::abs(GetBValue(a) - GetBValue(b)) <= 3;
    };
    auto at = [&](GeomPoint d) {
        return RgbAt(page, int(std::floor(d.x + 0.5)), int(std::floor(d.y + 0.5)));
    };

    const GeomPoint foot = device(PointObjPosition(scene.foot));
    EXPECT_TRUE(near(at(foot), kFirstSketchPointColour)) << std::hex << at(foot);
    // The page is expected to be white paper at the spot where the screen test finds
    // kFirstSketchBackground.
    EXPECT_EQ(at(device({5, 5})), RGB(255, 255, 255));
    EXPECT_EQ(RgbAt(page, 2, 2), RGB(255, 255, 255));

    // The line through A and C runs on to the page's top edge.
    const StraightRecord* line = StraightObjRecord(scene.line);
    const GeomPoint a = device({line->x0, line->y0}), c = device({line->x1, line->y1});
    // Also rules out a zero divisor in the interpolation below.
    ASSERT_LT(c.y, a.y);
    const double y = 3;
    // Follows the line through both points to height y. With a = (100, 200) and c = (200, 100), y
    // = 3 gives x = 100 + (-197 * 100) / -100 = 297.
    const double x = a.x + (y - a.y) * (c.x - a.x) / (c.y - a.y);
    ASSERT_GT(x, 5);
    ASSERT_LT(x, 1495);
    EXPECT_TRUE(near(at({x, y}), kFirstSketchStraightColour)) << std::hex << at({x, y});
    // Twenty dots to the right the paper must be blank, which shows that a narrow line was hit and
    // not a filled area.
    EXPECT_EQ(at({x + 20, y}), RGB(255, 255, 255));
    cairo_surface_destroy(png);
}

}  // namespace
