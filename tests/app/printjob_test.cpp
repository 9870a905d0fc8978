// The print job without the toolkit: the layout set up from the device and the sketch's print
// choices, page counts, pages past the count, the resolution kept within 16-bit device sizes, the
// scale neutral on every road out; a sketch printed to a PDF file checked with poppler; and the
// document item's extent and its drawing of the front page at an extent.
#include "app/printjob.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/docrules.h"
#include "app/embitem.h"
#include "app/idle.h"
#include "app/printpreview.h"
#include "app/shellsvc.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "docfile/docsvc.h"
#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "plat/system.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/track_script.h"
#include "text/label.h"
#include "tools/activity.h"
#include "tools/tooluse.h"

namespace {

using plattest::RgbAt;

bool Near(COLORREF a, COLORREF b, int tolerance = 6) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

int PdfPages(const std::string& pdf) {
    return std::atoi(plattest::PdfInfo(pdf, "Pages").c_str());
}

// A page with a filled triangle, a labelled point and a segment at known places.
class PrintJobScene : public PaintFixture {
  protected:
    void SetUp() override {
        PaintFixture::SetUp();
        ASSERT_EQ(DocCreate(&doc_, nullptr), 0);
        ASSERT_EQ(DocAddNewSketch(kDocPages, doc_, &page_, nullptr, 0), 0);
        SketchSetCurrent(page_, nullptr);
        uint32_t* colours = page_->settings.colours;
        colours[kColourBackground] = RGB(255, 255, 255);
        colours[kColourPoints] = RGB(224, 32, 32);
        colours[kColourStraights] = RGB(16, 64, 160);
        GObj* a = ScenePoint(40, 40);
        GObj* b = ScenePoint(200, 40);
        GObj* c = ScenePoint(120, 160);
        triangle_ = SceneMake(8, {a, b, c});
        ASSERT_NE(triangle_, nullptr);
        triangle_->colour = RGB(32, 160, 64);
        triangle_->opacity = 1.0f;
        point_ = ScenePoint(300, 100);
        ASSERT_NE(point_, nullptr);
        ASSERT_EQ(LabelSetTextUser(point_, u"Q", 0), 0);
        LabelShow(point_, 1, nullptr, 0);
        segment_ = SceneMake(kRowSegment, {ScenePoint(40, 220), ScenePoint(300, 220)});
        ASSERT_NE(segment_, nullptr);
        SketchSetCurrent(nullptr, nullptr);
        print_.layout = {};
        job_.sketch = page_;
        job_.print = &print_;
    }
    void TearDown() override {
        PrintJobEnd(&job_);
        DocFree(doc_);
        PaintFixture::TearDown();
    }
    PrintChoices* choices() { return PrintChoicesOf(page_); }
    static bool Neutral() {
        return PrintScale.printing == 0 && PrintScale.printMode == 0 && PrintScale.factor == 1.0 &&
               PrintScale.origin.x == 0 && PrintScale.origin.y == 0;
    }
    // The page's screen colour at a sketch point, painted at 100 % in a view of 360 x 260.
    COLORREF ScreenColour(GeomPoint p) {
        page_->window = {0, 0, 360, 260};
        HeadlessView view(page_, 360, 260);
        view.PaintAll();
        return RgbAt(view.BackBuffer(), int(std::floor(p.x + 0.5)), int(std::floor(p.y + 0.5)));
    }

    DocRecord* doc_ = nullptr;
    SketchRecord* page_ = nullptr;
    GObj* triangle_ = nullptr;
    GObj* point_ = nullptr;
    GObj* segment_ = nullptr;
    ViewPrintLayout print_;
    PrintJob job_;
};

using PrintLayoutSetup = PrintJobScene;

TEST_F(PrintLayoutSetup, DefaultsThenTheSketchsChoices) {
    EXPECT_EQ(choices()->scale, 100.0);
    EXPECT_EQ(choices()->fit, 0);
    EXPECT_EQ(choices()->extentMode, 1);
    print_.fitSecond = 3;
    EXPECT_EQ(PrintJobSetup(&job_, 2400, 3000, 300), 1);
    EXPECT_EQ(print_.layout.zoom, 100.0);
    EXPECT_EQ(print_.layout.fitToPage, 0);
    EXPECT_EQ(print_.fitSecond, 0);
    EXPECT_EQ(print_.extentMode, 1);
    EXPECT_EQ(print_.layout.printableWidth, 2400);
    EXPECT_EQ(print_.layout.printableHeight, 3000);
    EXPECT_EQ(print_.layout.printerDpi, 300);
    EXPECT_EQ(PrintScale.printing, 1);
    EXPECT_DOUBLE_EQ(PrintScale.factor, 300.0 / 96.0);

    choices()->scale = 150;
    choices()->fit = 1;
    choices()->extentMode = 0;
    EXPECT_EQ(PrintJobSetup(&job_, 2400, 3000, 300), 1);
    EXPECT_EQ(print_.layout.fitToPage, 1);
    EXPECT_EQ(print_.extentMode, 0);
    // Fitted: the zoom fills the sheet's width less the margins, far above 150 %.
    EXPECT_GT(print_.layout.zoom, 150.0);
    EXPECT_DOUBLE_EQ(PrintScale.factor, 300.0 / 96.0 * print_.layout.zoom / 100.0);

    choices()->fit = 0;
    EXPECT_EQ(PrintJobSetup(&job_, 2400, 3000, 300), 1);
    EXPECT_EQ(print_.layout.zoom, 150.0);
    EXPECT_DOUBLE_EQ(PrintScale.factor, 300.0 / 96.0 * 1.5);
}

TEST_F(PrintLayoutSetup, ThePageChoicesGoWithThePage) {
    SketchRecord* other = SketchCreate(doc_);
    ASSERT_NE(other, nullptr);
    PrintChoicesOf(other)->scale = 300;
    PrintChoicesOf(other)->fit = 1;
    EXPECT_EQ(choices()->scale, 100.0);  // each page its own
    SketchDestroy(other);
    // A page made later (perhaps at the same address) starts from the defaults.
    SketchRecord* later = SketchCreate(doc_);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(PrintChoicesOf(later)->scale, 100.0);
    EXPECT_EQ(PrintChoicesOf(later)->fit, 0);
    EXPECT_EQ(PrintChoicesOf(later)->extentMode, 1);
    SketchDestroy(later);
    EXPECT_EQ(PrintChoicesOf(nullptr), nullptr);
}

TEST_F(PrintLayoutSetup, PageCounts) {
    // 400 % at 300 dpi is 12.5 device pixels a sketch pixel: sheets of 1500 x 1500 hold 120 x 120
    // sketch pixels; the page's extent (about 280 x 200 with the margins) takes 3 x 2.
    choices()->scale = 400;
    EXPECT_EQ(PrintJobSetup(&job_, 1500, 1500, 300), 6);
    PrintPages pages;
    ViewScalePageRect(page_, &print_.layout, &pages);
    EXPECT_EQ(pages.across, 3);
    EXPECT_EQ(pages.down, 2);
    choices()->scale = 100;
    EXPECT_EQ(PrintJobSetup(&job_, 2400, 3000, 300), 1);
    // A device without a printable area gives no pages.
    EXPECT_EQ(PrintJobSetup(&job_, 0, 3000, 300), 0);
}

TEST_F(PrintLayoutSetup, AnEmptyPageShowsAlert438AndStartsNoJob) {
    SketchRecord* empty = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc_, &empty, nullptr, 0), 0);
    ShellServicesGuard shell(RecordingShellServices());
    ServiceLog().Clear();
    EXPECT_FALSE(PrintJobHasContent(empty));
    EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 1u);
    EXPECT_TRUE(Neutral());
    ServiceLog().Clear();
    EXPECT_TRUE(PrintJobHasContent(page_));
    EXPECT_TRUE(ServiceLog().Calls("UiErrorDialog").empty());
}

TEST_F(PrintLayoutSetup, APagePastTheCountStopsWithoutDrawing) {
    choices()->scale = 400;
    ASSERT_EQ(PrintJobSetup(&job_, 1500, 1500, 300), 6);
    plattest::MemoryCanvas canvas(300, 300, RGB(1, 2, 3));
    HDC dc = canvas.dc;
    EXPECT_FALSE(PrintJobPage(&job_, dc, 7));
    EXPECT_TRUE(job_.stopped);
    const plat::PixelView v = canvas.View();
    for (int y = 0; y < 300; y += 10)
        for (int x = 0; x < 300; x += 10) ASSERT_EQ(RgbAt(v, x, y), RGB(1, 2, 3));
    // A stopped job draws no more pages.
    EXPECT_FALSE(PrintJobPage(&job_, dc, 1));
    EXPECT_EQ(RgbAt(canvas.View(), 150, 150), RGB(1, 2, 3));
}

TEST(PrintJobResolutionRule, KeepsTheDeviceSizeWithin16Bits) {
    struct Case {
        double dpi, w, h;
        int expected;  // -1: lowered, checked by the limit
    } cases[] = {
        {300, 8.5, 11, 300},  // letter at 300 dpi
        {0, 8.5, 11, 300},    // none given
        {2400, 8.5, 14, -1},  // legal at 2400 dpi: 33600 pixels tall
        {4800, 14, 8.5, -1},  // landscape
        {600, 0, 0, 600},     // no area yet
    };
    for (const Case& c : cases) {
        const int dpi = PrintJobResolution(c.dpi, c.w, c.h);
        if (c.expected > 0) {
            EXPECT_EQ(dpi, c.expected) << c.dpi;
        } else {
            EXPECT_LT(dpi, int(c.dpi));
            EXPECT_LE(std::ceil(dpi * std::max(c.w, c.h)), 32767.0);
            EXPECT_GT(std::ceil((dpi + 1) * std::max(c.w, c.h)), 32767.0) << "the largest";
        }
    }
}

TEST_F(PrintLayoutSetup, TheScaleIsNeutralOnEveryRoadOut) {
    choices()->scale = 400;
    // Printed to the end.
    ASSERT_EQ(PrintJobSetup(&job_, 1500, 1500, 300), 6);
    plattest::MemoryCanvas canvas(1500, 1500);
    for (int p = 1; p <= 6; ++p) EXPECT_TRUE(PrintJobPage(&job_, canvas.dc, p));
    EXPECT_FALSE(Neutral());
    PrintJobEnd(&job_);
    EXPECT_TRUE(Neutral());
    // Cancelled before the first page.
    ASSERT_EQ(PrintJobSetup(&job_, 1500, 1500, 300), 6);
    EXPECT_FALSE(Neutral());
    PrintJobEnd(&job_);
    EXPECT_TRUE(Neutral());
    // Stopped by a page past the count (the road of an error).
    ASSERT_EQ(PrintJobSetup(&job_, 1500, 1500, 300), 6);
    EXPECT_FALSE(PrintJobPage(&job_, canvas.dc, 9));
    PrintJobEnd(&job_);
    EXPECT_TRUE(Neutral());
}

// The point tool's hover point follows the pointer as an object of the page: a print lays out
// the construction alone, wherever the pointer was when printing began.
class PrintHover : public PaintFixture {
  protected:
    struct Placed {
        int16_t centreX, centreY;
        Rect16 extent;
        int32_t originX, originY;
    };
    // The page set up on a letter sheet at 300 dpi and its first page printed.
    Placed PrintFirstPage(SketchRecord* page) {
        ViewPrintLayout print;
        PrintJob job;
        job.sketch = page;
        job.print = &print;
        Placed placed{};
        EXPECT_EQ(PrintJobSetup(&job, 2400, 3000, 300), 1);
        placed.centreX = print.layout.centreX;
        placed.centreY = print.layout.centreY;
        placed.extent = page->contentExtent;
        plattest::MemoryCanvas canvas(300, 300);
        EXPECT_TRUE(PrintJobPage(&job, canvas.dc, 1));
        placed.originX = PrintScale.origin.x;
        placed.originY = PrintScale.origin.y;
        PrintJobEnd(&job);
        return placed;
    }
};

TEST_F(PrintHover, ThePointToolsHoverPointIsNotLaidOut) {
    TrackHarness h;
    ASSERT_NE(ScenePoint(40, 40), nullptr);
    ASSERT_NE(ScenePoint(100, 80), nullptr);
    const Placed alone = PrintFirstPage(h.sketch());
    // The pointer over the far corner with the point tool: its point is there, defined.
    ASSERT_EQ(h.Run("tool 4; move 230 150; expect activity 0x01"), "");
    ASSERT_NE(ObjRefDeref(ToolUseGesture.tentativePoint), nullptr);
    ASSERT_TRUE(ObjRefDeref(ToolUseGesture.tentativePoint)->defined);
    EXPECT_TRUE(PrintJobHasContent(h.sketch()));
    EXPECT_EQ(ActivityWord & kActivityToolGesture, 0u);
    const Placed hovered = PrintFirstPage(h.sketch());
    EXPECT_TRUE(Rect16Equal(&hovered.extent, &alone.extent));
    EXPECT_EQ(hovered.centreX, alone.centreX);
    EXPECT_EQ(hovered.centreY, alone.centreY);
    EXPECT_EQ(hovered.originX, alone.originX);
    EXPECT_EQ(hovered.originY, alone.originY);
    // The print set up while the pointer hovers (the preview's road, and begin-print's).
    ASSERT_EQ(h.Run("move 220 140; expect activity 0x01"), "");
    const Placed again = PrintFirstPage(h.sketch());
    EXPECT_TRUE(Rect16Equal(&again.extent, &alone.extent));
    EXPECT_EQ(again.originX, alone.originX);
    EXPECT_EQ(again.originY, alone.originY);
}

TEST_F(PrintHover, AHoverPointAloneIsAnEmptyPage) {
    TrackHarness h;
    ASSERT_EQ(h.Run("tool 4; move 100 100; expect activity 0x01"), "");
    EXPECT_FALSE(PrintJobHasContent(h.sketch()));
    EXPECT_EQ(h.alertsShown().size(), 1u);
}

using PrintJobPdf = PrintJobScene;

// Prints every page of the job to a PDF file at 300 dpi and rasterises it; the device origins of
// the pages come back in origins.
struct PrintedPdf {
    std::string pdf;
    std::vector<cairo_surface_t*> pages;
    std::vector<std::pair<int, int>> origins;
    ~PrintedPdf() {
        for (cairo_surface_t* s : pages) cairo_surface_destroy(s);
    }
};

// rasterOptions go to pdftoppm (for instance "-aa no -aaVector no": whole pixels only).
void PrintToPdf(PrintJob* job, int width, int height, const std::string& name, PrintedPdf* out,
                const std::string& rasterOptions = "") {
    const std::string dir = plattest::TestOutputDir();
    // The process id in the names: runs side by side share the output folder.
    const std::string base = dir + "/" + name + "_" + std::to_string(getpid());
    out->pdf = base + ".pdf";
    const int n = PrintJobSetup(job, width, height, 300);
    ASSERT_GT(n, 0);
    HDC printer = plat::CreatePdfPrinterDC(out->pdf.c_str(), 300, SIZE{width, height});
    ASSERT_NE(printer, nullptr);
    for (int p = 1; p <= n; ++p) {
        if (p > 1) plat::PrinterNextPage(printer);
        ASSERT_TRUE(PrintJobPage(job, printer, p));
        out->origins.push_back({PrintScale.origin.x, PrintScale.origin.y});
    }
    ASSERT_EQ(DeleteDC(printer), TRUE);
    const std::string stem = base + "_page";
    const std::string cmd =
        "pdftoppm -r 300 -png " + rasterOptions + " \"" + out->pdf + "\" \"" + stem + "\"";
    ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    for (int p = 1; p <= n; ++p) {
        std::string file = stem + "-" + std::to_string(p) + ".png";
        if (!std::filesystem::exists(file)) file = stem + "-0" + std::to_string(p) + ".png";
        cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << file;
        out->pages.push_back(png);
    }
}

TEST_F(PrintJobPdf, OnePageWithTheObjectsAtTheirPlaces) {
    const GeomPoint inside = {120, 80};  // inside the triangle
    const GeomPoint q = {300, 100};
    const GeomPoint onSegment = {170, 220};
    const GeomPoint between = {250, 170};
    const COLORREF fill = ScreenColour(inside);
    const COLORREF pointColour = ScreenColour(q);
    const COLORREF segmentColour = ScreenColour(onSegment);
    ASSERT_NE(fill, RGB(255, 255, 255));
    ASSERT_NE(pointColour, RGB(255, 255, 255));
    ASSERT_NE(segmentColour, RGB(255, 255, 255));
    ASSERT_EQ(ScreenColour(between), RGB(255, 255, 255));

    PrintedPdf out;
    PrintToPdf(&job_, 2400, 3000, "print_job_one", &out);
    ASSERT_EQ(PdfPages(out.pdf), 1);
    ASSERT_EQ(out.pages.size(), 1u);
    const plat::PixelView page = plattest::ViewOf(out.pages[0]);
    EXPECT_EQ(page.width, 2400);
    EXPECT_EQ(page.height, 3000);
    const double f = 300.0 / 96.0;
    auto at = [&](GeomPoint p) {
        return RgbAt(page, int(std::floor((p.x + out.origins[0].first) * f + 0.5)),
                     int(std::floor((p.y + out.origins[0].second) * f + 0.5)));
    };
    EXPECT_TRUE(Near(at(inside), fill)) << std::hex << at(inside);
    EXPECT_TRUE(Near(at(q), pointColour)) << std::hex << at(q);
    EXPECT_TRUE(Near(at(onSegment), segmentColour)) << std::hex << at(onSegment);
    EXPECT_EQ(at(between), RGB(255, 255, 255));
    const std::string text = plattest::CommandOutput("pdftotext \"" + out.pdf + "\" - 2>/dev/null");
    EXPECT_NE(text.find('Q'), std::string::npos) << text;
}

// The darkest pixel of a row of pixels from x - reach to x + reach: where a thin line crosses it.
COLORREF DarkestAcross(const plat::PixelView& v, int x, int y, int reach) {
    COLORREF darkest = RGB(255, 255, 255);
    int least = 3 * 255 + 1;
    for (int i = x - reach; i <= x + reach; ++i) {
        if (i < 0 || i >= v.width || y < 0 || y >= v.height) continue;
        const COLORREF c = RgbAt(v, i, y);
        const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
        if (sum < least) least = sum, darkest = c;
    }
    return darkest;
}

// Graph > show the grid: the printed grid lines are of the grey the screen shows them in, not of
// the pen the page happened to hold.
TEST_F(PrintJobPdf, TheGridPrintsInTheScreensGrey) {
    SketchSetCurrent(page_, nullptr);
    GridAxesCommand(0);
    GObj* system = GraphMarkedSystem();
    SketchSetCurrent(nullptr, nullptr);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->hidden, 0);
    const auto* cs = reinterpret_cast<const CoordSystem*>(system);
    ASSERT_EQ(cs->display, 0);
    ASSERT_GT(cs->spacing[0], 8.0);
    // A vertical grid line right of the scene's objects, probed half a cell below a horizontal
    // one, away from both axes.
    int k = int(std::ceil((320 - cs->origin[0]) / cs->spacing[0]));
    const double lineX = cs->origin[0] + k * cs->spacing[0];
    const int j = int(std::floor((cs->origin[1] - 240) / cs->spacing[1]));
    const double probeY = cs->origin[1] - (j + 0.5) * cs->spacing[1];
    ASSERT_NE(k, 0);
    ASSERT_LT(lineX, 355);
    ASSERT_GT(probeY, 225);
    ASSERT_LT(probeY, 258);
    ASSERT_GT(std::fabs(probeY - cs->origin[1]), 4);
    // The screen: the line's grey, lighter than the black of the axes.
    page_->window = {0, 0, 360, 260};
    HeadlessView view(page_, 360, 260);
    view.PaintAll();
    const COLORREF screen =
        DarkestAcross(view.BackBuffer(), int(std::lround(lineX)), int(std::lround(probeY)), 2);
    ASSERT_NE(screen, RGB(255, 255, 255)) << "the screen shows the line";
    ASSERT_GT(GetRValue(screen) + GetGValue(screen) + GetBValue(screen), 3 * 120)
        << std::hex << screen << ": a light grey on screen";
    // The print, rasterised in whole pixels: the same grey where the line crosses the probe row.
    PrintedPdf out;
    PrintToPdf(&job_, 2400, 3000, "print_job_grid", &out, "-aa no -aaVector no");
    ASSERT_EQ(out.pages.size(), 1u);
    const double f = 300.0 / 96.0;
    const plat::PixelView page = plattest::ViewOf(out.pages[0]);
    const int px = int(std::floor((lineX + out.origins[0].first) * f + 0.5));
    const int py = int(std::floor((probeY + out.origins[0].second) * f + 0.5));
    const COLORREF printed = DarkestAcross(page, px, py, 6);
    EXPECT_NE(printed, RGB(255, 255, 255)) << "the grid is printed";
    EXPECT_TRUE(Near(printed, screen, 12))
        << std::hex << printed << " printed, " << screen << " on screen";
}

TEST_F(PrintJobPdf, SixPagesLeftToRightThenDown) {
    const GeomPoint inside = {80, 60};  // inside the triangle, left of the second column
    const GeomPoint q = {300, 100};
    const GeomPoint onSegment = {170, 220};
    const COLORREF fill = ScreenColour(inside);
    const COLORREF pointColour = ScreenColour(q);
    const COLORREF segmentColour = ScreenColour(onSegment);
    choices()->scale = 400;
    PrintedPdf out;
    PrintToPdf(&job_, 1500, 1500, "print_job_six", &out);
    ASSERT_EQ(PdfPages(out.pdf), 6);
    ASSERT_EQ(out.pages.size(), 6u);
    const double f = 12.5;
    const int pageSide = 1500;
    // The sheet that shows a sketch point, and where on it: the first whose device position lies
    // inside its area.
    auto locate = [&](GeomPoint p, int* sheet, COLORREF* colour) {
        *sheet = -1;
        for (int s = 0; s < 6; ++s) {
            const int x = int(std::floor((p.x + out.origins[s].first) * f + 0.5));
            const int y = int(std::floor((p.y + out.origins[s].second) * f + 0.5));
            if (x < 0 || y < 0 || x >= pageSide || y >= pageSide) continue;
            *sheet = s;
            *colour = RgbAt(plattest::ViewOf(out.pages[s]), x, y);
            return;
        }
    };
    // The pages' origins step by one page across, then down.
    for (int s = 1; s < 6; ++s) {
        if (s % 3 != 0) {
            EXPECT_EQ(out.origins[s].second, out.origins[s - 1].second);
            EXPECT_LT(out.origins[s].first, out.origins[s - 1].first);
        } else {
            EXPECT_LT(out.origins[s].second, out.origins[s - 3].second);
            EXPECT_EQ(out.origins[s].first, out.origins[0].first);
        }
    }
    int sheet;
    COLORREF c = 0;
    locate(inside, &sheet, &c);
    EXPECT_EQ(sheet, 0);  // the triangle's inside is at the top left
    EXPECT_TRUE(Near(c, fill)) << std::hex << c;
    locate(q, &sheet, &c);
    EXPECT_EQ(sheet, 2);  // the point at the top right
    EXPECT_TRUE(Near(c, pointColour)) << std::hex << c;
    locate(onSegment, &sheet, &c);
    EXPECT_EQ(sheet, 4);  // the segment's middle at the bottom centre
    EXPECT_TRUE(Near(c, segmentColour)) << std::hex << c;
    locate({250, 170}, &sheet, &c);
    EXPECT_EQ(c, RGB(255, 255, 255));
}

// ---- PrintJobPdfPlacement: where the sketch lands on the sheets, computed here from the content
// extent, the printable area and the scale, not read from the job: one sheet fitted and centred,
// several sheets stepping by the page size left to right, then down.

using PrintJobPdfPlacement = PrintJobScene;

TEST_F(PrintJobPdfPlacement, ProbesLandWhereTheExtentAreaAndScalePutThem) {
    const GeomPoint inside = {120, 80};  // inside the triangle
    const GeomPoint q = {300, 100};      // the point Q
    const GeomPoint onSegment = {170, 220};
    const GeomPoint between = {250, 170};
    const COLORREF fill = ScreenColour(inside);
    const COLORREF pointColour = ScreenColour(q);
    const COLORREF segmentColour = ScreenColour(onSegment);
    ASSERT_EQ(ScreenColour(between), RGB(255, 255, 255));
    const struct {
        const char* name;
        int width, height;  // printable area, device pixels at 300 dpi
        int fit;
        double scale;  // percent, without fit
        int pages;
    } cases[] = {
        {"one portrait sheet", 2400, 3000, 1, 100, 1},
        {"one landscape sheet", 3000, 2400, 1, 100, 1},
        {"six portrait sheets, three across", 1800, 2600, 0, 540, 6},
        {"six landscape sheets, two across", 2800, 1200, 0, 500, 6},
    };
    const double e = 300.0 / 96.0;  // printer pixels per screen pixel
    const int d = 300 / 4;          // a quarter inch of margin, printer pixels
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choices()->fit = c.fit;
        choices()->scale = c.scale;
        PrintedPdf out;
        PrintToPdf(
            &job_, c.width, c.height,
            std::string("print_place_") + std::to_string(c.width) + "x" + std::to_string(c.height),
            &out);
        ASSERT_EQ(int(out.pages.size()), c.pages);
        const Rect16 x = page_->contentExtent;
        ASSERT_FALSE(Rect16IsEmpty(&x));
        const double w = double(x.right) - x.left, h = double(x.bottom) - x.top;
        const double zoom = c.fit ? std::min((c.height - 2.0 * d) * 100.0 / (e * h),
                                             (c.width - 2.0 * d) * 100.0 / (e * w))
                                  : c.scale;
        const double f = e * zoom / 100.0;
        // The extent grown by the margin, laid on pages of the printable size, centred on them.
        const int margin = int(std::floor(d / f));
        const int pageW = int(std::ceil(c.width / f)), pageH = int(std::ceil(c.height / f));
        const int gw = int(w) + 2 * margin, gh = int(h) + 2 * margin;
        const int across = (gw - 1) / pageW + 1, down = (gh - 1) / pageH + 1;
        ASSERT_EQ(across * down, c.pages);
        const int left0 = x.left - margin - (across * pageW - gw) / 2;
        const int top0 = x.top - margin - (down * pageH - gh) / 2;
        // The sheet and device position of a sketch point: the first sheet whose area holds it.
        auto locate = [&](GeomPoint p, int* sheet, int* dx, int* dy) {
            *sheet = -1;
            for (int s = 0; s < c.pages; ++s) {
                const double left = left0 + (s % across) * pageW, top = top0 + (s / across) * pageH;
                const int px = int(std::floor((p.x - left) * f + 0.5));
                const int py = int(std::floor((p.y - top) * f + 0.5));
                if (px < 0 || py < 0 || px >= c.width || py >= c.height) continue;
                *sheet = s, *dx = px, *dy = py;
                return;
            }
        };
        if (c.pages == 1) {
            // Fitted: the extent's longer side fills the area less the margins, and its centre is
            // the sheet's centre.
            int s, cxDev, cyDev;
            locate({(x.left + x.right) / 2.0, (x.top + x.bottom) / 2.0}, &s, &cxDev, &cyDev);
            ASSERT_EQ(s, 0);
            EXPECT_NEAR(cxDev, c.width / 2.0, f + 1);
            EXPECT_NEAR(cyDev, c.height / 2.0, f + 1);
            EXPECT_NEAR(std::max(w * f / (c.width - 2.0 * d), h * f / (c.height - 2.0 * d)), 1.0,
                        1e-9);
        }
        const struct {
            GeomPoint p;
            COLORREF colour;
        } probes[] = {{inside, fill},
                      {q, pointColour},
                      {onSegment, segmentColour},
                      {between, RGB(255, 255, 255)}};
        std::set<int> sheets;
        for (const auto& probe : probes) {
            int s, px, py;
            locate(probe.p, &s, &px, &py);
            ASSERT_GE(s, 0) << probe.p.x << ", " << probe.p.y;
            sheets.insert(s);
            const COLORREF at = RgbAt(plattest::ViewOf(out.pages[size_t(s)]), px, py);
            EXPECT_TRUE(Near(at, probe.colour))
                << probe.p.x << ", " << probe.p.y << " on sheet " << s << ": " << std::hex << at;
        }
        if (c.pages > 1) {
            EXPECT_GE(sheets.size(), 3u) << "the probes spread over the sheets";
        }
    }
}

using EmbeddedItem = PrintJobScene;

TEST_F(EmbeddedItem, ANewDocumentReports100PixelsSquare) {
    ASSERT_EQ(ScreenDpi, 96);
    AppDocCore core;
    ASSERT_TRUE(AppDocCoreNew(&core, nullptr));
    AppItem item;
    EXPECT_EQ(item.extent.cx, 0);
    const SIZE e = ItemExtent(&item, &core);
    EXPECT_EQ(e.cx, 2646);
    EXPECT_EQ(e.cy, 2646);
    EXPECT_EQ(core.serverWidth, 100);
    EXPECT_EQ(core.serverHeight, 100);
    // Cached: a later change of the rectangle is not seen until the extent is updated.
    core.serverRect = {0, 0, 50, 50};
    EXPECT_EQ(ItemExtent(&item, &core).cx, 2646);
    AppDocCoreFree(&core);
}

TEST_F(EmbeddedItem, ARectangleChangesTheExtentOnce) {
    AppItem item;
    const RECT r = {20, 30, 320, 230};
    EXPECT_TRUE(ItemUpdateExtentFromRect(&item, r));
    EXPECT_EQ(item.extent.cx, 7938);  // 300 px: 7937.5 rounded
    EXPECT_EQ(item.extent.cy, 5292);  // 200 px: 5291.7 rounded
    EXPECT_FALSE(ItemUpdateExtentFromRect(&item, r));
    EXPECT_FALSE(ItemUpdateExtentFromRect(&item, RECT{0, 0, 300, 200}));
    EXPECT_TRUE(ItemUpdateExtentFromRect(&item, RECT{0, 0, 301, 200}));
    // Large rectangles convert through 64 bits.
    EXPECT_TRUE(ItemUpdateExtentFromRect(&item, RECT{0, 0, 2000000, 1}));
    EXPECT_EQ(item.extent.cx, 52916667);
}

TEST_F(EmbeddedItem, DrawsTheFrontPageAsTheViewDoes) {
    AppDocCore core;
    core.kdoc = doc_;
    doc_->frontPage = page_;
    page_->window = {0, 0, 360, 260};
    AppItem item;
    ASSERT_TRUE(ItemUpdateExtentFromRect(&item, RECT{0, 0, 360, 260}));
    plattest::MemoryCanvas canvas(360, 260);
    ASSERT_TRUE(ItemDraw(&core, &item, canvas.dc, SIZE{0, 0}));
    EXPECT_TRUE(Neutral());
    const plat::PixelView drawn = canvas.View();
    HeadlessView view(page_, 360, 260);
    view.PaintAll();
    const plat::PixelView screen = view.BackBuffer();
    const GeomPoint probes[] = {{120, 80}, {300, 100}, {170, 220}, {40, 40}, {250, 150}, {10, 250}};
    for (const GeomPoint& p : probes) {
        const int x = int(p.x), y = int(p.y);
        EXPECT_TRUE(Near(RgbAt(drawn, x, y), RgbAt(screen, x, y)))
            << x << "," << y << " " << std::hex << RgbAt(drawn, x, y) << " " << RgbAt(screen, x, y);
    }
    EXPECT_EQ(RgbAt(drawn, 250, 150), RGB(255, 255, 255));
    // The page moved: the window's top-left is the device's origin.
    page_->window = {100, 0, 460, 260};
    plattest::MemoryCanvas moved(360, 260);
    ASSERT_TRUE(ItemDraw(&core, &item, moved.dc, SIZE{0, 0}));
    EXPECT_TRUE(Near(RgbAt(moved.View(), 20, 80), RgbAt(screen, 120, 80)));
    // No page: nothing drawn.
    AppDocCore empty;
    EXPECT_FALSE(ItemDraw(&empty, &item, moved.dc, SIZE{0, 0}));
    core.kdoc = nullptr;
}

using PrintPreviewRules = PrintJobScene;

constexpr PrintDeviceInfo kLetter = {2550, 3300, 300};

TEST_F(PrintPreviewRules, TheScaleBoxCorrectsWithABeep) {
    PreviewRecord preview;
    PreviewCreate(&preview, page_, &print_, kLetter);
    EXPECT_EQ(preview.scale, 100);
    const struct {
        int32_t typed, shown;
        int64_t beeps;
    } cases[] = {{0, 100, 1},     {-5, 100, 1},  {6000, 5000, 1},
                 {5000, 5000, 0}, {250, 250, 0}, {1, 1, 0}};
    for (const auto& c : cases) {
        choices()->fit = 1;
        print_.fitSecond = 1;
        print_.layout.fitToPage = 1;
        plat::ResetBeepCount();
        EXPECT_EQ(PreviewScaleChanged(&preview, c.typed), c.shown) << c.typed;
        EXPECT_EQ(plat::BeepCount(), c.beeps) << c.typed;
        EXPECT_EQ(preview.scale, c.shown);
        EXPECT_EQ(print_.layout.zoom, double(c.shown));
        EXPECT_EQ(print_.layout.fitToPage, 0);
        EXPECT_EQ(print_.fitSecond, 0);
        EXPECT_EQ(choices()->fit, 0);
        EXPECT_EQ(choices()->scale, double(c.shown));
        EXPECT_DOUBLE_EQ(PrintScale.factor, 300.0 / 96.0 * c.shown / 100.0);
        EXPECT_EQ(preview.job.pageCount, ViewScalePageCount(page_, &print_.layout));
    }
    PreviewDestroy(&preview);
}

TEST_F(PrintPreviewRules, FitOnePageWritesTheTruncatedScale) {
    PreviewRecord preview;
    PreviewCreate(&preview, page_, &print_, kLetter);
    PreviewScaleChanged(&preview, 900);
    EXPECT_GT(preview.job.pageCount, 1);
    const int32_t shown = PreviewFitOnePage(&preview);
    EXPECT_EQ(preview.job.pageCount, 1);
    EXPECT_EQ(shown, int32_t(print_.layout.zoom));
    EXPECT_NE(print_.layout.zoom, std::trunc(print_.layout.zoom));  // a fitted zoom, truncated
    EXPECT_EQ(preview.scale, shown);
    EXPECT_EQ(choices()->scale, double(shown));
    EXPECT_EQ(choices()->fit, 1);
    EXPECT_EQ(print_.layout.fitToPage, 1);
    PreviewDestroy(&preview);
    // The next print takes the sketch's choices.
    EXPECT_EQ(PrintJobSetup(&job_, kLetter.width, kLetter.height, kLetter.dpi), 1);
    EXPECT_EQ(print_.layout.fitToPage, 1);
}

TEST_F(PrintPreviewRules, LargeDrawingsOnlyWhenTheExtentsDiffer) {
    // The preview compares the extents of the front page.
    SketchRecord* const front = FrontSketch;
    FrontSketch = page_;
    {
        PreviewRecord preview;
        PreviewCreate(&preview, page_, &print_, kLetter);
        EXPECT_FALSE(PreviewLargeEnabled(&preview));  // nothing reaches past the page
        PreviewDestroy(&preview);
    }
    // A sampled curve wider than the oversized limit: the second mode cuts it to the window.
    SketchSetCurrent(page_, nullptr);
    page_->window = {0, 0, 360, 260};
    GObj* curve = gobjtest::FreeOfClass(6, 37);
    ASSERT_NE(curve, nullptr);
    curve->defined = 1;
    curve->bounds = curve->extent = {-1000, 0, 1000, 40};
    SketchSetCurrent(nullptr, nullptr);
    PreviewRecord preview;
    PreviewCreate(&preview, page_, &print_, kLetter);
    EXPECT_TRUE(PreviewLargeEnabled(&preview));
    EXPECT_FALSE(PreviewLargeChecked(&preview));  // mode 1 at creation
    PreviewLargeClicked(&preview, true);
    EXPECT_TRUE(PreviewLargeChecked(&preview));
    EXPECT_EQ(choices()->extentMode, 0);
    EXPECT_TRUE(Rect16Equal(&page_->contentExtent, &preview.extents[0]));
    EXPECT_EQ(choices()->scale, double(int32_t(print_.layout.zoom)));
    EXPECT_EQ(preview.job.pageCount, ViewScalePageCount(page_, &print_.layout));
    PreviewLargeClicked(&preview, false);
    EXPECT_EQ(choices()->extentMode, 1);
    EXPECT_TRUE(Rect16Equal(&page_->contentExtent, &preview.extents[1]));
    EXPECT_EQ(preview.extents[0].left, -1000);
    EXPECT_EQ(preview.extents[1].left, 0);
    PreviewDestroy(&preview);
    FrontSketch = front;
}

TEST_F(PrintPreviewRules, PagesShownScrollAndZoom) {
    PreviewRecord preview;
    PreviewCreate(&preview, page_, &print_, kLetter);
    EXPECT_EQ(preview.job.pageCount, 1);
    EXPECT_EQ(preview.pagesShown, 1);
    EXPECT_FALSE(PreviewScrollState(&preview).shown);
    EXPECT_FALSE(PreviewNextEnabled(&preview));
    // Six sheets.
    PreviewRecord six;
    choices()->scale = 400;
    PreviewCreate(&six, page_, &print_, {1500, 1500, 300});
    ASSERT_EQ(six.job.pageCount, 6);
    EXPECT_EQ(six.pagesShown, 2);
    PreviewScrollBar bar = PreviewScrollState(&six);
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.min, 1);
    EXPECT_EQ(bar.max, 5);
    EXPECT_EQ(bar.page, 1);
    PreviewNextPage(&six);
    EXPECT_EQ(six.currentPage, 2);
    PreviewScrollTo(&six, 6);  // past the last pair: back so pages 5 and 6 fill the window
    EXPECT_EQ(six.currentPage, 5);
    EXPECT_FALSE(PreviewNextEnabled(&six));
    EXPECT_TRUE(PreviewPrevEnabled(&six));
    PreviewScrollTo(&six, 3);
    EXPECT_EQ(six.currentPage, 3);
    // Zoom by clicks cycles 0, 1, 2, 0; zoomed in, one page and no scroll bar.
    const int32_t cycle[] = {1, 2, 0, 1};
    for (int32_t z : cycle) {
        PreviewZoomClick(&six);
        EXPECT_EQ(six.zoom, z);
        EXPECT_EQ(six.pagesShown, z == 0 ? 2 : 1);
        EXPECT_EQ(PreviewScrollState(&six).shown, z == 0);
    }
    PreviewZoomIn(&six);
    PreviewZoomIn(&six);
    EXPECT_EQ(six.zoom, 2);
    PreviewZoomOut(&six);
    PreviewZoomOut(&six);
    PreviewZoomOut(&six);
    EXPECT_EQ(six.zoom, 0);
    PreviewDestroy(&six);
    PreviewDestroy(&preview);
}

TEST_F(PrintPreviewRules, ThePreviewHoldsTheKernelsIdleWorkWhileItLives) {
    ASSERT_EQ(BusyDepth, 0);
    EXPECT_EQ(AppIdleHeld(), 0);
    PreviewRecord preview;
    PreviewCreate(&preview, page_, &print_, kLetter);
    EXPECT_EQ(AppIdleHeld(), 1);
    PreviewDestroy(&preview);
    EXPECT_EQ(AppIdleHeld(), 0);
    EXPECT_TRUE(Neutral());
    PreviewDestroy(&preview);  // a second destruction lets go of nothing more
    EXPECT_EQ(BusyDepth, 0);
    // A long operation that holds as well keeps its hold when the preview ends, whichever ends
    // first: the holders are counted, not saved and restored.
    BusyDepth = 1;
    PreviewCreate(&preview, page_, &print_, kLetter);
    EXPECT_EQ(BusyDepth, 2);
    PreviewDestroy(&preview);
    EXPECT_EQ(BusyDepth, 1);
    EXPECT_EQ(AppIdleHeld(), 1);
    PreviewCreate(&preview, page_, &print_, kLetter);
    BusyDepth = 1;  // the operation ended
    PreviewDestroy(&preview);
    EXPECT_EQ(BusyDepth, 0);
    EXPECT_EQ(AppIdleHeld(), 0);
}

}  // namespace
