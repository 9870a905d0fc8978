// Drawing metrics, view scale, page layout, page printing and the page clip.
#include "draw/viewscale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "draw/emfgroup.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/rect16.h"
#include "tests/draw/render_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/plat_probes.h"

namespace {

using rendertest::CallsNamed;

class ViewScale : public rendertest::RenderFixture {
  protected:
    // A layout of a printer page of 1200 x 900 printer pixels at the resolution.
    static PrintLayout Layout(int dpi) {
        // Zeroed first, then given the printer's size and resolution, which PrintLayoutInit keeps
        // while it sets the options to their defaults.
        PrintLayout layout{};
        layout.printableWidth = 1200;
        layout.printableHeight = 900;
        layout.printerDpi = dpi;
        PrintLayoutInit(&layout);
        return layout;
    }
};

// The defaults can only be had by writing them into the global record, so the current values are
// saved, compared byte by byte and put back. The caller's metrics are the same afterwards.
bool MetricsAreDefault() {
    const DrawMetricsRecord saved = DrawMetrics;
    MetricsSetDefaults();
    const bool same = std::memcmp(&saved, &DrawMetrics, sizeof saved) == 0;
    DrawMetrics = saved;
    return same;
}

TEST_F(ViewScale, MetricsRescale) {
    // The zoom and the printer resolution are chosen to differ, 2.5 against 192 / 96 = 2, so that
    // a metric scaled by the wrong one is noticed.
    PrintScale.factor = 2.5;
    MetricsRescale(192);                   // twice the screen's 96 dpi
    EXPECT_EQ(DrawMetrics.fracGap, 8);     // 7.5 rounds up
    EXPECT_EQ(DrawMetrics.fracBarMin, 3);  // 2.5 rounds up
    EXPECT_EQ(DrawMetrics.tablePadX, 15);
    EXPECT_EQ(DrawMetrics.buttonPadY, 0);
    EXPECT_EQ(DrawMetrics.gridCellMinArea, 3125.0);
    // These two are floating point and keep their fractions, where the integer metrics above round
    // halves up.
    EXPECT_EQ(DrawMetrics.tickSpanMax, 87.5);
    EXPECT_EQ(DrawMetrics.tickMinSpacing, 8.75);
    // The axis label gaps follow the printer's resolution, not the zoom.
    EXPECT_EQ(DrawMetrics.axisLabelGap, 10);
    EXPECT_EQ(DrawMetrics.axisLabelSpare, 4);
    // The point styles and the pen reach live outside the metrics record but follow the same zoom:
    // 1.5 x 2.5 = 3.75 and 12 x 2.5 = 30.
    EXPECT_EQ(PointStyleTable[0].radius, 3.75f);
    EXPECT_EQ(StylePenReach, 30);
    EXPECT_FALSE(MetricsAreDefault());

    // Leaving a print pass clears what the last page left: its mode and its origin.
    PrintScale.printing = 1;
    PrintScale.printMode = 3;
    PrintScale.origin = {-120, 45};
    // A null layout ends printing and takes everything back to the screen state, including the
    // tables outside PrintScale.
    ViewScaleSetPrint(nullptr);
    EXPECT_TRUE(MetricsAreDefault());
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.printMode, 0);
    EXPECT_EQ(PrintScale.origin.x, 0);
    EXPECT_EQ(PrintScale.origin.y, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
    EXPECT_EQ(PointStyleTable[0].radius, 1.5f);
    EXPECT_EQ(StylePenReach, 12);
}

TEST_F(ViewScale, FitAndSetPrintUseTheExactResolutionRatio) {
    sketch->contentExtent = {0, 0, 200, 100};
    struct Case {
        int dpi;
        double factor;
        int margin;
        int pageWidth, pageHeight;
        int centreX, centreY;
    };
    // The factor is dpi / 96, unrounded: 300 / 96 = 3.125. A page is then 1200 / 3.125 = 384 by
    // 900 / 3.125 = 288 sketch units. The content grown by the margin of 24 is 248 x 148, so it is
    // centred at (384 - 248) / 2 = 68 and (288 - 148) / 2 = 70.
    const Case cases[] = {
        {300, 3.125, 24, 384, 288, 68, 70},
        {72, 0.75, 24, 1600, 1200, 676, 526},
        {600, 6.25, 24, 192, 144, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        PrintLayout layout = Layout(c.dpi);
        ViewScaleFit(&layout, sketch);
        EXPECT_DOUBLE_EQ(PrintScale.factor, c.factor);
        EXPECT_EQ(layout.zoom, 100.0);
        EXPECT_EQ(layout.margin, c.margin);
        EXPECT_EQ(layout.pageWidth, c.pageWidth);
        EXPECT_EQ(layout.pageHeight, c.pageHeight);
        // At 600 dpi the content does not fit on one page, so its centring is checked apart, after
        // the loop.
        if (c.dpi != 600) {
            EXPECT_EQ(layout.centreX, c.centreX);
            EXPECT_EQ(layout.centreY, c.centreY);
        }
        EXPECT_EQ(PointStyleTable[1].radius, float(2 * c.factor));

        PrintLayout print = Layout(c.dpi);
        // Starting a print must arrive at the same factor and page size as the fit, though it is
        // given no sketch.
        ViewScaleSetPrint(&print);
        EXPECT_DOUBLE_EQ(PrintScale.factor, c.factor);
        EXPECT_EQ(PrintScale.printing, 1);
        EXPECT_EQ(print.pageWidth, c.pageWidth);
        EXPECT_EQ(print.pageHeight, c.pageHeight);
        // Ends the print so that the next case starts from the screen state.
        ViewScaleSetPrint(nullptr);
    }
    // 600 dpi: the grown extent, 248 x 148, needs 2 pages across and 2 down, centred.
    PrintLayout layout = Layout(600);
    ViewScaleFit(&layout, sketch);
    EXPECT_EQ(ViewScalePageCount(sketch, &layout), 4);
    EXPECT_EQ(layout.centreX, (2 * 192 - 248) / 2);
    EXPECT_EQ(layout.centreY, (2 * 144 - 148) / 2);
}

TEST_F(ViewScale, FitToPageAndWithoutMargins) {
    sketch->contentExtent = {0, 0, 200, 100};
    PrintLayout layout = Layout(300);
    layout.fitToPage = 1;
    ViewScaleFit(&layout, sketch);
    // min((900 - 150) x 100 / (3.125 x 100), (1200 - 150) x 100 / (3.125 x 200))
    EXPECT_DOUBLE_EQ(layout.zoom, 168.0);
    EXPECT_DOUBLE_EQ(PrintScale.factor, 5.25);
    EXPECT_EQ(layout.margin, 14);
    // Page sizes round up: 1200 / 5.25 = 228.57 gives 229 and 900 / 5.25 = 171.43 gives 172.
    EXPECT_EQ(layout.pageWidth, 229);
    EXPECT_EQ(layout.pageHeight, 172);
    EXPECT_EQ(layout.centreX, 0);
    // The margin of 14 grows the content to 228 x 128, so (172 - 128) / 2 = 22 is left above it,
    // and the single spare unit across halves to 0.
    EXPECT_EQ(layout.centreY, 22);

    PrintLayout bare = Layout(300);
    bare.noMargin = 1;
    bare.fitToPage = 1;
    ViewScaleFit(&bare, sketch);
    EXPECT_DOUBLE_EQ(bare.zoom, 192.0);  // the width decides: 1200 x 100 / 625
    EXPECT_EQ(bare.margin, 0);

    // Without a sketch only the factor changes.
    PrintLayout untouched = Layout(300);
    untouched.pageWidth = 7;
    ViewScaleFit(&untouched, nullptr);
    // The fit before this one left a factor of 3.125 x 1.92 = 6, so 1.0 shows that it was really
    // set.
    EXPECT_EQ(PrintScale.factor, 1.0);
    EXPECT_EQ(untouched.pageWidth, 7);
}

// The fitted zoom divides by the width and height of the content. Where one of them is missing,
// the zoom already in the layout must stand.
TEST_F(ViewScale, FitToPageKeepsTheZoomWithoutAnExtent) {
    struct Case {
        const char* what;
        Rect16 extent;
    };
    Rect16 empty;
    Rect16SetEmpty(&empty);
    const Case cases[] = {{"empty extent", empty},
                          {"a single point", {5, 5, 5, 5}},
                          {"a flat extent", {0, 5, 300, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sketch->contentExtent = c.extent;
        PrintLayout layout = Layout(300);
        layout.fitToPage = 1;
        layout.zoom = 80;
        ViewScaleFit(&layout, sketch);
        EXPECT_EQ(layout.zoom, 80.0);
        // The kept zoom still counts: 3.125 x 80 / 100 = 2.5.
        EXPECT_DOUBLE_EQ(PrintScale.factor, 2.5);
    }
    // Margins that leave no room keep it too.
    sketch->contentExtent = {0, 0, 200, 100};
    PrintLayout tight = Layout(300);
    // The margins take 150 printer pixels, more than the 100 there are; a zoom worked out from
    // that would be negative.
    tight.printableWidth = 100;
    tight.fitToPage = 1;
    ViewScaleFit(&tight, sketch);
    EXPECT_EQ(tight.zoom, 100.0);
}

TEST_F(ViewScale, PagesAcrossAndDown) {
    struct Case {
        const char* what;
        Rect16 extent;
        int pageWidth, pageHeight;
        int across, down, count;
    };
    Rect16 empty;
    Rect16SetEmpty(&empty);
    // Each direction is the extent divided by the page and rounded up, so one unit more than two
    // pages, 1001 over 500, needs a third. A page size of zero or less, or an empty extent, gives
    // a count of 0 instead of a division.
    const Case cases[] = {
        {"1000 over 500", {0, 0, 1000, 10}, 500, 100, 2, 1, 2},
        {"1001 over 500", {0, 0, 1001, 10}, 500, 100, 3, 1, 3},
        {"500 over 500", {0, 0, 500, 100}, 500, 100, 1, 1, 1},
        {"two rows", {0, 0, 10, 101}, 500, 100, 1, 2, 2},
        {"page width 0", {0, 0, 1000, 10}, 0, 100, 0, 1, 0},
        {"page height 0", {0, 0, 1000, 10}, 500, 0, 2, 0, 0},
        {"negative page", {0, 0, 1000, 10}, -5, 100, 0, 1, 0},
        {"empty extent", empty, 500, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sketch->contentExtent = c.extent;
        PrintLayout layout{};
        layout.pageWidth = int16_t(c.pageWidth);
        layout.pageHeight = int16_t(c.pageHeight);
        PrintPages pages;
        ViewScalePageRect(sketch, &layout, &pages);
        // Where no page comes out, only the count is checked.
        if (c.count) {
            EXPECT_EQ(pages.across, c.across);
            EXPECT_EQ(pages.down, c.down);
        }
        EXPECT_EQ(ViewScalePageCount(sketch, &layout), c.count);
    }
    // The margin grows the extent on every side.
    sketch->contentExtent = {0, 0, 990, 10};
    PrintLayout layout{};
    layout.pageWidth = 500;
    layout.pageHeight = 100;
    layout.margin = 6;
    Rect16 grown;
    ViewScaleGrownExtent(&grown, sketch, &layout);
    const Rect16 expected = {-6, -6, 996, 16};
    EXPECT_TRUE(Rect16Equal(&grown, &expected));
    // The grown width is 996 + 6 = 1002, just over two pages of 500; without the margin, 990 would
    // need two.
    EXPECT_EQ(ViewScalePageCount(sketch, &layout), 3);
}

TEST_F(ViewScale, TransformedValues) {
    struct Case {
        double v, factor;
        int expect;
    };
    // The product is rounded to the nearest whole number with halves going up, so 12.5 gives 13
    // but -12.5 gives -12. It is then held within 30000 either way, which keeps it inside 16 bits:
    // 800 x 40 = 32000 becomes 30000.
    const Case cases[] = {{-20000, 2, -30000}, {20000, 1.5, 30000}, {12.5, 1, 13},
                          {-12.5, 1, -12},     {800, 6.25, 5000},   {800, 40, 30000},
                          {3, 2.5, 8},         {29999.4, 1, 29999}};
    for (const Case& c : cases) EXPECT_EQ(ViewScaleValue(c.v, c.factor), c.expect) << c.v;
    // NaN fails every ordered comparison, so limits alone would let it through to the integer
    // conversion.
    EXPECT_EQ(ViewScaleValue(std::numeric_limits<double>::quiet_NaN(), 1), 0);
}

// The scaled slot of the points in the page-walk tests records what it sees.
struct Seen {
    GObj* obj;
    int32_t printing;
    int16_t originX, originY;
};
std::vector<Seen> seen;

void RecordScaled(DrawPort*, GObj* obj) {
    seen.push_back({obj, PrintScale.printing, PrintScale.origin.x, PrintScale.origin.y});
}

// Four points, one for each page of a 2 x 2 layout, show which page is being drawn and where its
// origin lies.
TEST_F(ViewScale, PrintPageWalksLeftToRightThenDown) {
    gobjtest::ClassTableGuard classes;
    classes[1].drawScaled = RecordScaled;
    GObj* points[4] = {Point({40, 30}), Point({140, 30}), Point({40, 115}), Point({140, 115})};
    sketch->contentExtent = {0, 0, 180, 150};
    PrintLayout layout{};
    layout.printableWidth = 100;
    layout.printableHeight = 80;
    layout.printerDpi = 96;
    PrintLayoutInit(&layout);
    // Set after PrintLayoutInit, which would clear it again.
    layout.noMargin = 1;
    ViewScaleFit(&layout, sketch);
    // At 96 dpi the factor is 1, so a page is 100 x 80 and the content of 180 x 150 takes 2 x 2 of
    // them. The leftover, 20 by 10, is halved into the centring. All later numbers rest on these,
    // so a mismatch stops the test.
    ASSERT_EQ(layout.pageWidth, 100);
    ASSERT_EQ(layout.pageHeight, 80);
    ASSERT_EQ(ViewScalePageCount(sketch, &layout), 4);
    ASSERT_EQ(layout.centreX, 10);
    ASSERT_EQ(layout.centreY, 5);

    ToolServicesGuard tools(RecordingToolServices());
    ServiceLog().Clear();
    rendertest::Canvas canvas(sketch, 100, 80);
    // The centring minus the pages already passed: page 2 has 10 - 100 = -90 across, page 3 has 5
    // - 80 = -75 down. The second point then lands at 140 - 90 = 50 on its page.
    const int16_t origins[4][2] = {{10, 5}, {-90, 5}, {10, -75}, {-90, -75}};
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        seen.clear();
        layout.pageNumber = page;
        plat::CallLog log;
        ViewScalePrintPage(sketch, &canvas.port, &layout);
        // Exactly one call: the points of the other three pages are not drawn at all.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].obj, points[page - 1]);
        EXPECT_EQ(seen[0].printing, 1);
        EXPECT_EQ(seen[0].originX, origins[page - 1][0]);
        EXPECT_EQ(seen[0].originY, origins[page - 1][1]);
        // The printing flag goes back after each page but the origin stays, so the reset at the
        // end of this test is needed to clear it.
        EXPECT_EQ(PrintScale.printing, 0);
        EXPECT_EQ(PrintScale.origin.x, origins[page - 1][0]);
        EXPECT_EQ(canvas.port.clipRect.right, 100);
        EXPECT_EQ(canvas.port.mode, 2);
        EXPECT_EQ(CallsNamed(log, "IntersectClipRect").size(), 1u);
    }
    const auto ended = ServiceLog().Calls("ActivityEndExcept");
    // One call per page, each of the four prints ending the running activities first-hand through
    // the service.
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[0].args[0], FakeArg{int64_t{0}});
    // Pages outside the layout print nothing.
    for (int page : {0, 5}) {
        seen.clear();
        layout.pageNumber = page;
        ViewScalePrintPage(sketch, &canvas.port, &layout);
        EXPECT_TRUE(seen.empty()) << page;
    }
    // An empty extent prints nothing.
    Rect16SetEmpty(&sketch->contentExtent);
    layout.pageNumber = 1;
    ViewScalePrintPage(sketch, &canvas.port, &layout);
    EXPECT_TRUE(seen.empty());
    ViewScaleReset(sketch);
}

int relayouts = 0;
void CountRelayout(GObj*) {
    ++relayouts;
}

TEST_F(ViewScale, ResetReturnsToTheNeutralState) {
    gobjtest::ClassTableGuard classes;
    classes[1].relayout = CountRelayout;
    GObj* a = Point({10, 10});
    GObj* b = Point({50, 20});
    GObj* line = Straight(14, {0, 0}, {5, 5});
    // Creating the point may already have counted a recompute, so the reset is measured against
    // this value.
    const uint32_t before = a->recomputeCount;
    // Each field differs from its neutral value, so none can pass by having been right already.
    PrintScale = {1, 3, 2.0, {5, 6}};
    MetricsRescale(300);
    relayouts = 0;
    // Emptied, so that what it holds afterwards was added by the reset.
    Rect16SetEmpty(&sketch->updateRect);
    SketchSetCurrent(nullptr, nullptr);
    ViewScaleReset(sketch);
    EXPECT_EQ(CurrentSketch, nullptr);  // the previous sketch is current again
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.printMode, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
    EXPECT_EQ(PrintScale.origin.x, 0);
    EXPECT_EQ(PrintScale.origin.y, 0);
    EXPECT_TRUE(MetricsAreDefault());
    EXPECT_EQ(StylePenReach, 12);
    // Once for each of the two points; the straight object is of another class and does not reach
    // this slot.
    EXPECT_EQ(relayouts, 2);
    EXPECT_GT(a->recomputeCount, before);
    EXPECT_GT(b->recomputeCount, 0u);
    EXPECT_GT(line->recomputeCount, 0u);
    const Rect16& u = sketch->updateRect;
    // The whole drawing has to be shown again, so the area must take in both points, (10, 10) and
    // (50, 20).
    EXPECT_TRUE(u.left <= 10 && u.right >= 50 && u.top <= 10 && u.bottom >= 20);
    SketchSetCurrent(sketch, nullptr);
}

Rect16 boundsInSlot;
// Keeps the bounds as the slot sees them, since the object has its own back once the call returns.
void RecordBounds(DrawPort*, GObj* obj) {
    boundsInSlot = obj->bounds;
}

// Each edge is moved by the origin and then scaled: (10 + 10) x 2 = 40, (12 - 5) x 2 = 14, (14 +
// 10) x 2 = 48, (16 - 5) x 2 = 22. The object carries these bounds only while its slot runs.
TEST_F(ViewScale, ObjectRectMapsTheBoundsForTheSlot) {
    gobjtest::ClassTableGuard classes;
    classes[1].draw = RecordBounds;
    GObj* p = Point({10, 10});
    p->bounds = {10, 12, 14, 16};
    PrintScale.factor = 2;
    PrintScale.origin = {10, -5};
    rendertest::Canvas canvas(sketch, 8, 8);
    ViewScaleObjectRect(&canvas.port, p);
    EXPECT_EQ(boundsInSlot.left, 40);
    EXPECT_EQ(boundsInSlot.top, 14);
    EXPECT_EQ(boundsInSlot.right, 48);
    EXPECT_EQ(boundsInSlot.bottom, 22);
    EXPECT_EQ(p->bounds.left, 10);
    EXPECT_EQ(p->bounds.bottom, 16);
    p->bounds = {-20000, 0, 0, 0};
    ViewScaleObjectRect(&canvas.port, p);
    // (-20000 + 10) x 2 = -39980 is held at the limit of -30000.
    EXPECT_EQ(boundsInSlot.left, -30000);
}

TEST_F(ViewScale, PageClip) {
    struct Case {
        int pageWidth;
        double factor;
        int right;
    };
    // The right edge is the page width times the factor, 800 x 6.25 = 5000, with the same limit of
    // 30000 for 800 x 40.
    const Case cases[] = {{800, 6.25, 5000}, {800, 40, 30000}, {100, 1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        // Whichever mode the port is in on entry, it must be in again on return.
        for (int mode : {1, 2}) {
            rendertest::Canvas canvas(sketch, 8, 8);
            DrawPortSetMode(mode, &canvas.port);
            PrintScale.factor = c.factor;
            // The origin moves the drawing, not the page: the clip still starts at (0, 0).
            PrintScale.origin = {-300, 40};
            PrintLayout layout{};
            layout.pageWidth = int16_t(c.pageWidth);
            layout.pageHeight = 10;
            plat::CallLog log;
            RenderClippedToBounds(&canvas.port, &layout);
            EXPECT_EQ(canvas.port.clipRect.left, 0);
            EXPECT_EQ(canvas.port.clipRect.top, 0);
            EXPECT_EQ(canvas.port.clipRect.right, c.right);
            EXPECT_EQ(canvas.port.visibleRect.right, c.right);
            EXPECT_EQ(canvas.port.mode, mode);
            const auto clips = CallsNamed(log, "IntersectClipRect");
            ASSERT_EQ(clips.size(), 1u);
            // The recorded arguments leave out the context, so index 2 is the right edge.
            EXPECT_EQ(clips[0].args.at(2), c.right);
            DrawPortSetMode(2, &canvas.port);
        }
    }
}

TEST_F(ViewScale, PageBackgroundOnlyWhenNotWhite) {
    PrintScale.factor = 1;
    PrintLayout layout{};
    layout.pageWidth = 20;
    layout.pageHeight = 10;
    // Grey paper tells the two cases apart: a white background is not painted and the grey stays,
    // while yellow fills the 20 x 10 page. (5, 5) lies on the page, (30, 20) off it.
    for (COLORREF background : {RGB(255, 255, 255), RGB(255, 255, 0)}) {
        rendertest::Canvas canvas(sketch, 40, 30, RGB(128, 128, 128));
        canvas.port.background = background;
        RenderClippedToBounds(&canvas.port, &layout);
        const auto v = canvas.View();
        EXPECT_EQ(plattest::RgbAt(v, 5, 5),
                  background == RGB(255, 255, 255) ? RGB(128, 128, 128) : background);
        EXPECT_EQ(plattest::RgbAt(v, 30, 20), RGB(128, 128, 128));
    }
}

TEST_F(ViewScale, PrintCommands) {
    ShellServicesGuard shell(RecordingShellServices());
    // The log is shared, so earlier entries are dropped before the three commands are counted in
    // order.
    ServiceLog().Clear();
    PrintCommandPrint();
    PrintCommandPreview();
    PrintCommandSetup();
    const auto sent = ServiceLog().Calls("UiSendMainCommand");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].args[0], FakeArg{int64_t{57607}});
    EXPECT_EQ(sent[1].args[0], FakeArg{int64_t{57609}});
    EXPECT_EQ(sent[2].args[0], FakeArg{int64_t{57606}});
}

TEST_F(ViewScale, LayoutInitAndPreview) {
    PrintLayout layout{};
    // The options start away from their defaults, so the checks show that they are reset while the
    // printer's own values are kept.
    layout.zoom = 5;
    layout.fitToPage = 1;
    layout.noMargin = 1;
    layout.printerDpi = 300;
    layout.printableWidth = 1200;
    layout.printableHeight = 900;
    PrintLayoutInit(&layout);
    EXPECT_EQ(layout.zoom, 100.0);
    EXPECT_EQ(layout.fitToPage, 0);
    EXPECT_EQ(layout.noMargin, 0);
    EXPECT_EQ(layout.initialised, 1);
    EXPECT_EQ(layout.printerDpi, 300);
    sketch->contentExtent = {0, 0, 200, 100};
    ViewScaleSetPreview(7, &layout, sketch);
    EXPECT_EQ(PrintScale.printing, 1);
    // The mode is stored just as it was given.
    EXPECT_EQ(PrintScale.printMode, 7);
    EXPECT_DOUBLE_EQ(PrintScale.factor, 3.125);
    ViewScaleReset(sketch);
}

TEST_F(ViewScale, RecomputedExtent) {
    EXPECT_EQ(ViewScaleRecomputeExtent(0), 0);  // nothing shown
    // A coordinate system whose parents are hidden still gives the page its parents' area.
    GObj* origin = Point({10, 20});
    GObj* unit = Point({60, 20});
    origin->hidden = unit->hidden = 1;
    GObj* system = gobjtest::FreeOfClass(8, 34);
    ASSERT_NE(system, nullptr);
    system->defined = 1;
    // Both areas of the system are emptied, so the extent found below can only come from its
    // parents at (10, 20) and (60, 20).
    Rect16SetEmpty(&system->bounds);
    Rect16SetEmpty(&system->extent);
    ASSERT_EQ(GObjSetParents(system, gobjtest::Parents({origin, unit})), 1);
    EXPECT_EQ(ViewScaleRecomputeExtent(0), 1);
    // A reference, so it also shows the result of the second recompute further down.
    const Rect16& e = sketch->contentExtent;
    EXPECT_EQ(e.left, 10);
    EXPECT_EQ(e.right, 60);
    EXPECT_EQ(e.top, 20);
    EXPECT_EQ(PrintScale.printing, 0);
    // A shown point is the extent by itself.
    origin->hidden = 0;
    EXPECT_EQ(ViewScaleRecomputeExtent(0), 1);
    EXPECT_EQ(e.right, 10);
}

TEST_F(ViewScale, CompareExtentsOfTheFrontSketch) {
    SketchRecord* const front = FrontSketch;
    FrontSketch = sketch;
    sketch->window = {0, 0, 100, 100};
    Point({50, 50});
    Rect16 first, second;
    // Marker values: the comparison works out two extents but must leave the one stored in the
    // sketch alone.
    const Rect16 stored = {1, 2, 3, 4};
    sketch->contentExtent = stored;
    EXPECT_EQ(ViewScaleCompareExtents(&first, &second), 1);
    EXPECT_EQ(first.left, 50);
    EXPECT_TRUE(Rect16Equal(&sketch->contentExtent, &stored));
    // A sampled curve wider than seven inches is cut to the window in the second way only.
    GObj* curve = gobjtest::FreeOfClass(6, 37);
    ASSERT_NE(curve, nullptr);
    curve->defined = 1;
    // 2000 units wide, well over seven inches at 96 to the inch. The first extent therefore keeps
    // -1000, the second starts at the window's left edge, 0, and the differing results make the
    // function return 0.
    curve->bounds = curve->extent = {-1000, 0, 1000, 40};
    EXPECT_EQ(ViewScaleCompareExtents(&first, &second), 0);
    EXPECT_EQ(first.left, -1000);
    EXPECT_EQ(second.left, 0);
    EXPECT_TRUE(Rect16Equal(&sketch->contentExtent, &stored));
    FrontSketch = front;
}

}  // namespace
