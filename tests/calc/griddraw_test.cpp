// Grid and axis drawing: what reaches GDI+ (call log), pixel probes on an image-backed port, and
// small reference images with independent probes beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calc/coordsys.h"
#include "draw/curport.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "kernel/numconv.h"
#include "kernel/textstyle.h"
#include "plat/call_log.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/plat_probes.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/test_fonts.h"

using namespace cstest;

namespace {

// Fixture for drawing on an in-memory canvas. Canvas makes its port the current one, so SetUp
// saves the current-port state and TearDown puts it back; a test therefore leaves no pen or port
// behind for the next one.
class GridDrawTest : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        CurPortSave(&saved_);
    }
    void TearDown() override {
        // Restored before canvas_ goes: the state set by Canvas holds a pointer to the canvas's
        // own port, which dangles once the canvas is freed.
        CurPortRestore(&saved_);
        canvas_.reset();
        DrawFixture::TearDown();
    }
    // A white canvas of the size with its clip and visible rectangles set, smoothing off, and
    // the current pen black on it.
    DrawPort* Canvas(int w, int h) {
        // A second call in the same test frees the first canvas, so port pointers and pixel views
        // taken from it must not be used afterwards. ReferenceImages reassigns port for this
        // reason.
        canvas_ = std::make_unique<CanvasPort>(w, h);
        canvas_->port.clipRect = {0, 0, w, h};
        canvas_->port.visibleRect = {0, 0, w, h};
        // Without smoothing a stroke leaves no blended pixels beside it, so the probes can test
        // for exact white next to a line.
        GdipSetSmoothingMode(canvas_->port.graphics->graphics->native, SmoothingModeNone);
        const CurPortState s = {&canvas_->port, RGB(0, 0, 0), 1.0f, 1.0f, 2};
        CurPortSet(&s);
        return &canvas_->port;
    }
    // Copies the logged calls of one name in the order they were made, so index 0 is the first
    // such call. Pen creation and line drawing are separate names and their relative order is lost
    // here.
    static std::vector<plat::CallRecord> Calls(const plat::CallLog& log, const std::string& name) {
        std::vector<plat::CallRecord> out;
        for (const plat::CallRecord& r : log.Records())
            if (r.name == name) out.push_back(r);
        return out;
    }
    std::unique_ptr<CanvasPort> canvas_;
    CurPortSaved saved_{};
};

// Compares both halves of the saved state, working and installed, field by field. Exact float
// comparison is right because drawing must put the old values back, not recompute them.
bool SamePen(const CurPortSaved& a, const CurPortSaved& b) {
    auto same = [](const CurPortState& x, const CurPortState& y) {
        return x.port == y.port && x.colour == y.colour && x.alpha == y.alpha &&
               x.width == y.width && x.dash == y.dash;
    };
    return same(a.working, b.working) && same(a.installed, b.installed);
}

using GridDraw = GridDrawTest;

// The range holds grid indices, not pixels: columns 0 to 4 and rows 0 to 3, both ends included.
// Column i lies at 10.4 + 25i, so i = 1 gives 35.4 and is drawn at 35; row j lies at 80.6 - 20j,
// since screen y grows downward, so j = 1 gives 60.6 and is drawn at 61. Lines run the full width
// or height of the repaint rectangle.
TEST_F(GridDraw, RectangularLinesAtRoundedPositions) {
    DrawPort* port = Canvas(120, 90);
    const Rect16 repaint = {0, 0, 120, 90};
    const double spacing[2] = {25, 20};
    CurPortSaved before;
    CurPortSave(&before);
    {
        plat::CallLog log;
        const Rect16 range = {0, 0, 4, 3};
        GridDrawRect(&repaint, spacing, 1, 0, 0, 0, 10.4, 80.6, port, &range);
        std::vector<std::vector<double>> lines;
        for (const plat::CallRecord& r : Calls(log, "GdipDrawLine")) lines.push_back(r.args);
        const std::vector<std::vector<double>> expected = {
            {10, 0, 10, 90},  {35, 0, 35, 90},   {60, 0, 60, 90},
            {85, 0, 85, 90},  {110, 0, 110, 90}, {0, 81, 120, 81},
            {0, 61, 120, 61}, {0, 41, 120, 41},  {0, 21, 120, 21}};
        EXPECT_EQ(lines, expected);
        // The pen: line style 0's width, solid.
        const std::vector<plat::CallRecord> pens = Calls(log, "GfxPenMake");
        ASSERT_FALSE(pens.empty());
        EXPECT_EQ(pens[0].args[1], double(LineStyleTable[0].width));
        EXPECT_EQ(pens[0].args[2], 2);
    }
    CurPortSaved after;
    CurPortSave(&after);
    EXPECT_TRUE(SamePen(before, after));
    const plat::PixelView v = canvas_->View();
    // The first two probes lie on column x = 35 and row y = 61; (50, 50) falls inside a cell,
    // between columns 35 and 60 and rows 41 and 61.
    EXPECT_NE(plattest::RgbAt(v, 35, 50), RGB(255, 255, 255));
    EXPECT_NE(plattest::RgbAt(v, 50, 61), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(v, 50, 50), RGB(255, 255, 255));
    // Left above right: no vertical line.
    plat::CallLog log;
    // Columns 5 to 4 is an empty span, while rows 0 to 1 still give two lines. Equal start and end
    // y in each call proves that they are the horizontal ones.
    const Rect16 empty = {5, 0, 4, 1};
    GridDrawRect(&repaint, spacing, 1, 0, 0, 0, 10.4, 80.6, port, &empty);
    for (const plat::CallRecord& r : Calls(log, "GdipDrawLine")) EXPECT_EQ(r.args[1], r.args[3]);
    EXPECT_EQ(Calls(log, "GdipDrawLine").size(), 2u);
}

// Columns -1 to 1 by rows -1 to 0 make 3 x 2 = 6 dots. Dot (-1, -1) is centred on x = 60 - 30 = 30
// and y = 45 + 30 = 75, and the ellipse call takes its top left corner and diameter, hence centre
// minus r and 2r.
TEST_F(GridDraw, DotsAtEveryGridPointWithThePointRadius) {
    DrawPort* port = Canvas(120, 90);
    const Rect16 repaint = {0, 0, 120, 90};
    const double spacing[2] = {30, 30};
    for (int highlighted : {0, 1}) {
        plat::CallLog log;
        const Rect16 range = {-1, -1, 1, 0};
        GridDrawRect(&repaint, spacing, 0, 1, 1, highlighted, 60, 45, port, &range);
        const std::vector<plat::CallRecord> dots = Calls(log, "GdipFillEllipse");
        ASSERT_EQ(dots.size(), 6u);
        EXPECT_TRUE(Calls(log, "GdipDrawLine").empty());
        // A highlighted dot takes its radius from the style that point style 1 names in
        // highlightIndex; a plain one uses style 1 itself.
        const float r = PointStyleOf(highlighted ? PointStyleTable[1].highlightIndex : 1).radius;
        // The first dot: i = -1, j = -1, centred on (30, 75).
        EXPECT_NEAR(dots[0].args[0], 30 - r, 1e-5);
        EXPECT_NEAR(dots[0].args[1], 75 - r, 1e-5);
        EXPECT_NEAR(dots[0].args[2], 2 * r, 1e-5);
    }
    // (60, 45) is the centre of dot (0, 0); (45, 45) is halfway to its left neighbour at x = 30
    // and must stay white.
    EXPECT_NE(plattest::RgbAt(canvas_->View(), 60, 45), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(canvas_->View(), 45, 45), RGB(255, 255, 255));
}

// Rings run from F, the nearest to the range, to N, the first that covers its farthest corner. For
// {2, -1, 5, 1} the range crosses y = 0, so the nearest distance is 2, and the far corner (5, 1)
// is sqrt(26) = 5.1 away, so N = 6 and 6 - 2 + 1 = 5 rings are outlined. A range around the origin
// starts at ring 1, as ring 0 would be a point.
TEST_F(GridDraw, PolarRingCountAndFirstRing) {
    DrawPort* port = Canvas(120, 90);
    const Rect16 repaint = {0, 0, 120, 90};
    const double spacing[2] = {10, 10};
    const struct {
        Rect16 range;
        int rings;  // outlined: N - F + 1
    } cases[] = {
        {{-3, -2, 3, 2}, 4},  // F 1, N 4
        {{2, -1, 5, 1}, 5},   // x one sign, y across 0: F 2, N 6
        {{2, 3, 5, 4}, 5},    // F floor(sqrt(13)) = 3, N 7
        {{-1, 3, 1, 4}, 3},   // only y on one side: F 3, N 5
    };
    for (const auto& c : cases) {
        plat::CallLog log;
        GridDrawPolar(&c.range, port, spacing, 1, 0, 0, 0, 60, 45, &repaint);
        EXPECT_EQ(Calls(log, "GdipDrawEllipse").size(), size_t(c.rings))
            << c.range.left << " " << c.range.top;
    }
    // Dots: seven directions mirrored, those on the axes once per pair.
    plat::CallLog log;
    // The corner (1, 1) is 1.41 away, so there are rings 1 and 2. Seven directions from 0 to 90
    // degrees in steps of 15 give 5 x 4 mirrored dots off the axes plus 2 x 2 on them, 24 per
    // ring.
    const Rect16 range = {-1, -1, 1, 1};
    GridDrawPolar(&range, port, spacing, 0, 1, 0, 0, 60, 45, &repaint);
    EXPECT_EQ(Calls(log, "GdipFillEllipse").size(), 2u * 24);
    EXPECT_TRUE(Calls(log, "GdipDrawEllipse").empty());
}

// The view spans columns (0 - 1000) / 20 = -50 to (120 - 1000) / 20 = -44. The nearest ring is 44
// and the farthest corner, sqrt(50² + 2²) = 50.04 away, needs ring 51. Starting at ring 1 instead
// would draw 43 rings that miss the view.
TEST_F(GridDraw, PolarOriginFarRightKeepsOnlyWhatReachesTheView) {
    DrawPort* port = Canvas(120, 90);
    const Rect16 repaint = {0, 0, 120, 90};
    const double spacing[2] = {20, 20};
    const Rect16 range = {-50, -2, -44, 2};
    plat::CallLog log;
    GridDrawPolar(&range, port, spacing, 1, 0, 0, 0, 1000, 45, &repaint);
    const std::vector<plat::CallRecord> rings = Calls(log, "GdipDrawEllipse");
    ASSERT_EQ(rings.size(), 8u);  // rings 44 ... 51
    EXPECT_EQ(rings[0].args[0], 1000 - 44 * 20);
    EXPECT_EQ(rings[0].args[2], 2 * 44 * 20);
    // Of the twelve rays only the horizontal one crosses the view.
    const std::vector<plat::CallRecord> rays = Calls(log, "GdipDrawLine");
    // A ray 15 degrees off the horizontal is already 880 x tan 15 = 236 pixels away from y = 45 at
    // the view's right edge, far outside its 90 pixels of height.
    ASSERT_EQ(rays.size(), 1u);
    EXPECT_EQ(rays[0].args[1], 45);
    EXPECT_EQ(rays[0].args[3], 45);
    EXPECT_NE(plattest::RgbAt(canvas_->View(), 60, 45), RGB(255, 255, 255));
}

// With units of 20 across and 10 up, angles are measured in unit space and then squeezed
// vertically by k = 10 / 20. The twelve rays are 15 degrees apart, so index 3 is the 45 degree one
// and its screen slope is tan 45 x 0.5 = 0.5.
TEST_F(GridDraw, PolarRaysFollowTheUnitRatio) {
    DrawPort* port = Canvas(120, 90);
    const Rect16 repaint = {0, 0, 120, 90};
    const double spacing[2] = {20, 10};  // k = 0.5
    const Rect16 range = {-3, -4, 3, 4};
    plat::CallLog log;
    GridDrawPolar(&range, port, spacing, 1, 0, 0, 0, 60, 45, &repaint);
    const std::vector<plat::CallRecord> rays = Calls(log, "GdipDrawLine");
    ASSERT_EQ(rays.size(), 12u);
    // 45 degrees in unit space: slope 0.5 on screen; drawn from top - 1 to bottom + 2.
    const plat::CallRecord& r45 = rays[3];
    const double dx = r45.args[2] - r45.args[0], dy = r45.args[3] - r45.args[1];
    // dy is negated because screen y grows downward. The quotient is the same whichever end the
    // line starts from.
    EXPECT_NEAR(-dy / dx, 0.5, 0.05);
}

TEST_F(GridDraw, ReferenceImages) {
    DrawPort* port = Canvas(120, 90);
    const Rect16 repaint = {0, 0, 120, 90};
    const double spacing[2] = {20, 20};
    const Rect16 range = {-3, -2, 3, 2};
    GridDrawRect(&repaint, spacing, 0, 1, 1, 0, 60, 45, port, &range);
    const plat::PixelView v = canvas_->View();
    EXPECT_NE(plattest::RgbAt(v, 40, 25), RGB(255, 255, 255));  // dot (-1, 1)
    EXPECT_EQ(plattest::RgbAt(v, 50, 35), RGB(255, 255, 255));  // between dots
    EXPECT_TRUE(plattest::CompareToGolden("grid_dots", v));

    // A fresh white canvas keeps the dots out of the polar image; v belongs to the old canvas and
    // is not read again.
    port = Canvas(120, 90);
    GridDrawPolar(&range, port, spacing, 1, 0, 0, 0, 60, 45, &repaint);
    const plat::PixelView p = canvas_->View();
    EXPECT_NE(plattest::RgbAt(p, 80, 45), RGB(255, 255, 255));  // ring 1 on the ray
    EXPECT_NE(plattest::RgbAt(p, 60, 5), RGB(255, 255, 255));   // the vertical ray
    EXPECT_TRUE(plattest::CompareToGolden("grid_polar", p));
}

// ---------------------------------------------------------------------------------------------

// With the test fonts and the font table built from them, for labels drawn by the real text port.
class AxisDraw : public GridDrawTest {
  protected:
    // The fonts must be registered before the font table is built from them, and the sketch comes
    // last. TearDown undoes these steps in reverse, so the fonts outlive the table that was made
    // from them.
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        GridDrawTest::SetUp();
        ASSERT_TRUE(plattest::BuildTestFontTable());
        sketch_ = std::make_unique<ScopedSketch>();
    }
    void TearDown() override {
        // The opacity is a global that OpacityStylesAndRanges changes; without this reset later
        // tests would draw faded labels.
        AxisLabelOpacity = 1.0f;
        sketch_.reset();
        DrawPortStacksFree();
        plattest::FreeTestFontTable();
        GridDrawTest::TearDown();
        fonts_.reset();
    }
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
    std::unique_ptr<ScopedSketch> sketch_;
};

// A unit is 50 pixels and the origin sits at (200, 100). The horizontal axis labels every 100
// pixels, that is every second unit, so cache entry 1 is the label "2" at x = 200 + 100 = 300.
// FakeTextPort records text draws instead of rendering them, which lets the test compare exact
// positions.
TEST_F(AxisDraw, TicksLabelsAndTheOrigin) {
    FakeTextPort text;
    DrawPort* port = Canvas(400, 200);
    Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    geomtest::Move(s.O, 200, 100);
    ASSERT_TRUE(s.X->defined);
    // step and labelSpacing are read from the axis directly below, so the tick cache has to be
    // brought up to date after the move and before those checks.
    AxisEnsureTickCache(s.X);
    ASSERT_EQ(AX(s.X).step, 5);
    ASSERT_EQ(AX(s.X).labelSpacing, 100);
    CurPortSaved before;
    CurPortSave(&before);
    plat::CallLog log;
    AxisDrawTicks(port, s.X, 1);
    CurPortSaved after;
    CurPortSave(&after);
    EXPECT_TRUE(SamePen(before, after));
    const std::vector<plat::CallRecord> lines = Calls(log, "GdipDrawLine");
    ASSERT_FALSE(lines.empty());
    // The axis line, then ticks every 25 pixels, the one at the origin included.
    EXPECT_EQ(lines[0].args[1], 100);
    EXPECT_EQ(lines[0].args[3], 100);
    // H is half a tick's length, reaching from 100 - H to 100 + H; G is the extra gap between the
    // tick's end and the label.
    const int H = DrawMetrics.axisLabelGap, G = DrawMetrics.axisPad;
    bool originTick = false;
    int ticks = 0;
    for (size_t i = 1; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].args[0], lines[i].args[2]);
        EXPECT_EQ(std::fmod(lines[i].args[0] - 200, 25), 0) << lines[i].args[0];
        EXPECT_EQ(lines[i].args[1], 100 - H);
        EXPECT_EQ(lines[i].args[3], 100 + H);
        originTick |= lines[i].args[0] == 200;
        ticks++;
    }
    EXPECT_TRUE(originTick);
    EXPECT_GE(ticks, 15);
    // Labels hang below their ticks at their cache offsets; none at the origin.
    bool sawTwo = false;
    for (const FakeTextDraw& d : text.draws) {
        if (d.service != "DrawTextRun") continue;
        EXPECT_NE(d.text, u"0");
        // The text of label 2 (label -2 holds the same run after its minus sign).
        if (d.text == u"2" && d.x > 200) {
            const AxisTickEntry* e = AxisTickEntryAt(s.X, 1);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(d.x, 300 + e->dx);
            EXPECT_EQ(d.baseline, 100 + G + H + e->dy);
            sawTwo = true;
        }
    }
    EXPECT_TRUE(sawTwo);

    // A vertical axis: labels end left of the tick mark.
    text.draws.clear();
    // The recorded draws were cleared first, so what the loop sees belongs to the vertical axis
    // alone.
    AxisDrawTicks(port, s.Y, 1);
    bool sawY = false;
    for (const FakeTextDraw& d : text.draws) {
        // The run "1" is also drawn as part of "-1", which lies below the origin; skipping
        // baselines under y = 100 leaves the positive label.
        if (d.service != "DrawTextRun" || d.text != u"1" || d.baseline > 100) continue;
        const AxisTickEntry* e = AxisTickEntryAt(s.Y, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(d.x, 200 - G - H + e->dx);
        EXPECT_EQ(d.baseline, NumScreenRound(100 - AX(s.Y).labelSpacing) + e->dy);
        sawY = true;
    }
    EXPECT_TRUE(sawY);
}

TEST_F(AxisDraw, OpacityStylesAndRanges) {
    FakeTextPort text;
    DrawPort* port = Canvas(400, 200);
    Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    geomtest::Move(s.O, 200, 100);
    s.X->colour = RGB(200, 0, 0);
    // Returns the colour of the first label run. The fallback 0xFFFFFFFF cannot equal an RGB
    // value, whose top byte is zero, so a missing label fails the equality check. The opacity
    // stays as set after the call.
    auto labelColour = [&](float opacity) {
        text.draws.clear();
        AxisLabelOpacity = opacity;
        AxisDrawTicks(port, s.X, 1);
        for (const FakeTextDraw& d : text.draws)
            if (d.service == "DrawTextRun") return d.colour;
        return COLORREF(0xFFFFFFFF);
    };
    EXPECT_EQ(labelColour(1.0f), RGB(200, 0, 0));
    EXPECT_NE(labelColour(0.3f), RGB(200, 0, 0));

    // Ticks use a style one thinner than the axis from style 2 upward, and the same one for 0 and
    // 1. The -1 entries are placeholders: a highlighted axis takes its line from axisAltIndex, and
    // the tick rule is then applied to that result.
    const struct {
        int lineWidth, highlighted;
        int lineStyle, tickStyle;
    } cases[] = {{3, 0, 3, 2}, {2, 0, 2, 1}, {1, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, -1, -1}};
    for (const auto& c : cases) {
        s.X->lineWidth = c.lineWidth;
        s.X->flags = c.highlighted ? kGObjFlagHighlighted : 0;
        int line = c.lineStyle, tick = c.tickStyle;
        if (c.highlighted) {
            line = LineStyleTable[c.lineWidth].axisAltIndex;
            tick = line >= 2 ? line - 1 : line;
        }
        plat::CallLog log;
        AxisDrawTicks(port, s.X, 1);
        std::vector<double> widths;
        for (const plat::CallRecord& r : Calls(log, "GfxPenMake")) widths.push_back(r.args[1]);
        ASSERT_GE(widths.size(), 2u);
        // The axis line's pen is made first and the tick pen last, so the two ends of the list
        // identify them.
        EXPECT_EQ(widths.front(), double(LineStyleTable[line].width)) << c.lineWidth;
        EXPECT_EQ(widths.back(), double(LineStyleTable[tick].width)) << c.lineWidth;
    }
    s.X->flags = 0;
    // An origin so far away that the first step index leaves 32 bits: nothing is drawn.
    AX(s.X).origin[0] = 1e12;
    // Ticks are 25 pixels apart, so the first index would be about 1e12 / 25 = 4e10, well past the
    // 2.1e9 limit of a signed 32-bit integer.
    plat::CallLog log;
    AxisDrawTicks(port, s.X, 1);
    EXPECT_TRUE(Calls(log, "GdipDrawLine").empty());
}

TEST_F(AxisDraw, ReferenceImageOfALabelledPair) {
    DrawPort* port = Canvas(120, 90);
    ShellViewGuard view(port);  // labels are measured on the view's port
    // Labels every 100 pixels along x ("2" at x = 115) and every 50 along y ("1" at y = 10).
    Sys s = MakeSys(50, 50, kCoordSysSquare, 0, 0);
    geomtest::Move(s.O, 15, 60);
    MfsStyle style{};
    // The style stores the font as table index plus one.
    style.font = int16_t(FontTableFind(u"DejaVu Sans") + 1);
    style.size = 10;
    for (GObj* a : {s.X, s.Y}) {
        a->textStyle = style;
        // Called once textStyle is set and before the first draw, so both axes are measured and
        // drawn in the chosen font.
        AxisCopyStyle(a);
    }
    AxisDrawTicks(port, s.X, 1);
    AxisDrawTicks(port, s.Y, 1);
    const plat::PixelView v = canvas_->View();
    EXPECT_NE(plattest::RgbAt(v, 100, 60), RGB(255, 255, 255));  // x axis line
    EXPECT_NE(plattest::RgbAt(v, 15, 85), RGB(255, 255, 255));   // y axis line
    EXPECT_EQ(plattest::RgbAt(v, 60, 30), RGB(255, 255, 255));
    // Ink of the label "2" below the x axis and of "1" left of the y axis.
    Rect16 two, one;
    // Entry 1 is "2" on the horizontal axis and "1" on the vertical one, because their label
    // spacings differ.
    ASSERT_EQ(AxisLabelRect(s.X, 1, &two), 1);
    ASSERT_EQ(AxisLabelRect(s.Y, 1, &one), 1);
    auto inked = [&](const Rect16& r) {
        // The label at x = 115 is centred only 5 pixels from the right edge, so its rectangle may
        // reach past the canvas; clamping keeps the scan on real pixels.
        for (int yy = std::max<int>(r.top, 0); yy < std::min<int>(r.bottom, 90); yy++)
            for (int xx = std::max<int>(r.left, 0); xx < std::min<int>(r.right, 120); xx++)
                if (plattest::RgbAt(v, xx, yy) != RGB(255, 255, 255)) return true;
        return false;
    };
    EXPECT_TRUE(inked(two));
    EXPECT_TRUE(inked(one));
    EXPECT_TRUE(plattest::CompareToGolden("axis_pair", v));
}

}  // namespace
