// Angle-mark rings and squares, the mark's ring drawing, marquees and the circle helpers.
#include "draw/marquee.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/anglemark.h"
#include "geometry/pointobj.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

using namespace rendertest;
using plattest::RgbAt;

// Degrees in a radian: the drawing functions take radians while the logged GDI+ calls hold
// degrees, so kNumHalfPi * kDeg is 90.
constexpr double kDeg = 180.0 / kNumPi;

// The log stores every argument as a double, which holds a 32-bit ARGB value exactly, so the cast
// back loses nothing and the top byte is the alpha.
double Alpha(const plat::CallRecord& pen) {
    return double(uint32_t(pen.args[0]) >> 24);
}
uint32_t Rgb(const plat::CallRecord& pen) {
    return uint32_t(pen.args[0]) & 0x00FFFFFF;
}
// A COLORREF keeps red in its low byte while ARGB keeps blue there, so the bytes have to be
// swapped before comparing: RGB(1, 2, 3) becomes 0x010203.
uint32_t ArgbRgb(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

class AngleMarkDraw : public RenderFixture {
  protected:
    // A mark of the kind over three new free points, computed.
    GObj* MarkOf(int kind, GeomPoint p, GeomPoint v, GeomPoint q, int arcs, int arrow) {
        GObj* pts[3];
        const GeomPoint at[3] = {p, v, q};
        for (int i = 0; i < 3; ++i) {
            pts[i] = GObjCreate(0, 0, 0, nullptr, 0, 1, 0, &status_);
            PointObjSetValue(pts[i], at[i].x, at[i].y, 1, nullptr, 0);
        }
        ArenaList parents = 0;
        // The order of the parents matters: the vertex v goes between the two arm points.
        for (GObj* o : pts) GObjListAppend(&parents, o);
        const int32_t data[2] = {arcs, arrow};
        GObj* m = GObjCreate(kind, 0, parents, const_cast<int32_t*>(data), 0, 1, 0, &status_);
        EXPECT_NE(m, nullptr);
        m->colour = kInk;
        m->opacity = 0.5f;
        m->lineWidth = 1;
        // Creating the mark does not complete it for drawing; this call computes its geometry from
        // the three points, and the tests read the radii and the defined state afterwards.
        GObjRecompute(m, nullptr, 0);
        return m;
    }
    uint16_t status_ = 0;
};

TEST_F(AngleMarkDraw, RingRules) {
    Canvas canvas(sketch, 80, 80);
    const COLORREF ink = kInk;
    // The expected alphas are fractions of 255, cut to whole numbers: 204 is 0.8 of it at fade
    // level 4, 127 is half for the preview and for width 0.5, and 191 is three quarters for the
    // trace. At fade level 20 neither line nor interior is left. A selected mark keeps full alpha
    // and gets a pen of 2 instead of 1.
    struct Case {
        const char* what;
        const COLORREF* colour;
        uint8_t flags;
        int fade;
        double opacity, width;
        double lineAlpha;  // -1: no line
        uint32_t lineRgb;
        double penWidth;
        bool interior;
    } cases[] = {
        {"plain", &ink, 0, 0, 0.5, 1, 255, ArgbRgb(kInk), 1, true},
        {"fading", &ink, 0x08, 4, 0.5, 1, 204, ArgbRgb(kInk), 1, true},
        {"preview", &ink, 0x04, 0, 0.5, 1, 127, ArgbRgb(kInk), 1, true},
        {"trace", &ink, 0x80, 0, 0.5, 1, 191, ArgbRgb(kInk), 1, true},
        {"thin", &ink, 0, 0, 0.5, 0.5, 127, ArgbRgb(kInk), 0.5, true},
        {"no colour source", nullptr, 0, 0, 0.5, 1, 255, ArgbRgb(kHighlight), 1, true},
        {"selected", &ink, 0x01, 0, 0, 1, 255, ArgbRgb(kSelection), 2, false},
        {"faded out", &ink, 0x08, 20, 0.5, 1, -1, 0, 0, false},
        {"no width", &ink, 0, 0, 0, 0, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFadeLevel = c.fade;
        // The port's mode and the number of live GDI+ objects are compared after the call, also in
        // the cases that draw nothing, so an early return must neither leave the mode changed nor
        // leak a pen or brush.
        const int mode = canvas.port.mode;
        const long live = plat::GdipLiveObjects();
        plat::CallLog log;
        RenderAngleMarkArc(&canvas.port, c.colour, c.flags, c.opacity, c.width, {40, 40}, 20, 0,
                           kNumHalfPi, 0);
        EXPECT_EQ(canvas.port.mode, mode);
        EXPECT_EQ(plat::GdipLiveObjects(), live);
        // The direction passed is 0, so no arrow head is drawn and the only pie that can appear is
        // the interior.
        EXPECT_EQ(CallsNamed(log, "GdipFillPie").size(), c.interior ? 1u : 0u);
        const auto pens = CallsNamed(log, "GfxPenMake");
        // Without a line no pen may be made at all, not even a transparent one.
        if (c.lineAlpha < 0) {
            EXPECT_TRUE(pens.empty());
            EXPECT_TRUE(CallsNamed(log, "GdipDrawArc").empty());
            continue;
        }
        ASSERT_EQ(pens.size(), 1u);
        EXPECT_EQ(Alpha(pens[0]), c.lineAlpha);
        EXPECT_EQ(Rgb(pens[0]), c.lineRgb);
        EXPECT_EQ(pens[0].args[1], c.penWidth);
        EXPECT_EQ(CallsNamed(log, "GdipDrawArc").size(), 1u);
    }
    // The fade level is a global that the last case changed, and other drawing tests would inherit
    // it.
    RenderFadeLevel = 0;
}

TEST_F(AngleMarkDraw, InteriorAlphaFollowsTheFade) {
    // Preview halves the interior: 0.5 x 0.5 of ink over white, in the filled quarter.
    Canvas canvas(sketch, 80, 80);
    const COLORREF ink = RGB(0, 0, 0);
    // Width 0 leaves out the line, so the probe sees the interior alone. Angles run clockwise from
    // the x axis because y grows downwards, so the filled quarter lies right of and below (10,
    // 10). At a quarter opacity black over white gives 255 x 0.75 = 191.
    RenderAngleMarkArc(&canvas.port, &ink, 0x04, 0.5, 0, {10, 10}, 60, 0, kNumHalfPi, 0);
    const COLORREF inside = RgbAt(canvas.View(), 30, 30);
    EXPECT_NEAR(GetRValue(inside), 191, 3);
    EXPECT_EQ(RgbAt(canvas.View(), 5, 30), RGB(255, 255, 255)) << "outside the quarter";
}

TEST_F(AngleMarkDraw, ArrowsAtEitherEndAndNoneOnAShortArc) {
    Canvas canvas(sketch, 80, 80);
    const COLORREF ink = kInk;
    const double r = 20;
    // With radius 20 this is 0.5 radians. An arc with a head loses half of that, 14.32 degrees, at
    // the arrow's end, so the quarter is drawn with a sweep of 75.68 degrees. The short arc spans
    // 0.45 radians, less than the head, and is drawn whole without one.
    const double head = 10 / r;  // the angle 10 pixels subtend
    struct Case {
        const char* what;
        double start, end;
        int direction;
        double drawnStart, drawnSweep;  // degrees
        int heads;
        double tipAngle;
    } cases[] = {
        {"at the end", 0, kNumHalfPi, 1, 0, (kNumHalfPi - head / 2) * kDeg, 1, kNumHalfPi},
        {"at the start", 0, kNumHalfPi, -1, head / 2 * kDeg, (kNumHalfPi - head / 2) * kDeg, 1, 0},
        {"short arc", 0, head * 0.9, 1, 0, head * 0.9 * kDeg, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::CallLog log;
        // Opacity 0 suppresses the interior, so each pie in the log is an arrow head.
        RenderAngleMarkArc(&canvas.port, &ink, 0, 0, 1, {40, 40}, r, c.start, c.end, c.direction);
        const auto arcs = CallsNamed(log, "GdipDrawArc");
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_NEAR(arcs[0].args[4], c.drawnStart, 1e-4);
        EXPECT_NEAR(arcs[0].args[5], c.drawnSweep, 1e-4);
        const auto pies = CallsNamed(log, "GdipFillPie");
        ASSERT_EQ(pies.size(), size_t(c.heads));
        if (!c.heads) continue;
        // The head's pie has radius 10 about the arc's true end, opening (1 * 6 + 30) degrees.
        EXPECT_NEAR(pies[0].args[0], 40 + r * std::cos(c.tipAngle) - 10, 1e-4);
        // GDI+ takes the corner of the bounding box. In the first case the tip is at (40, 60), so
        // the box starts at (30, 50) and is 20 wide.
        EXPECT_NEAR(pies[0].args[1], 40 + r * std::sin(c.tipAngle) - 10, 1e-4);
        EXPECT_EQ(pies[0].args[2], 20);
        EXPECT_NEAR(pies[0].args[5], 36, 1e-4);
    }
}

TEST_F(AngleMarkDraw, ArrowSizesScaleWhilePrinting) {
    Canvas canvas(sketch, 80, 80);
    const COLORREF ink = kInk;
    // The factor doubles the head's radius from 10 to 20 but not the arc's radius of 20. The head
    // then subtends 1 radian, half of which comes off the sweep: 90 - 28.65 = 61.35 degrees. The
    // line width is divided by the factor before it sets the opening, so width 2 gives the 36
    // degrees that width 1 gives on the screen.
    PrintScale.printing = 1;
    PrintScale.factor = 2;
    plat::CallLog log;
    RenderAngleMarkArc(&canvas.port, &ink, 0, 0, 2, {40, 40}, 20, 0, kNumHalfPi, 1);
    const auto arcs = CallsNamed(log, "GdipDrawArc");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(arcs[0].args[5], (kNumHalfPi - 20.0 / 20 / 2) * kDeg, 1e-4);
    const auto pies = CallsNamed(log, "GdipFillPie");
    ASSERT_EQ(pies.size(), 1u);
    EXPECT_EQ(pies[0].args[2], 40);
    EXPECT_NEAR(pies[0].args[5], 2.0 / 2 * 6 + 30, 1e-4);
}

TEST_F(AngleMarkDraw, SquareCornersAndShortenedSide) {
    Canvas canvas(sketch, 80, 80);
    const COLORREF ink = RGB(0, 0, 0);
    // The corners run V, P1, P2, P3 around the square. Only the two sides that meet at P2 are
    // drawn, as one polyline, and direction -1 puts the head at P1.
    const GeomPoint corners[4] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    plat::CallLog log;
    RenderAngleMarkSquare(&canvas.port, &ink, 0, 0, 3, corners, -1);
    EXPECT_EQ(CallsNamed(log, "GdipDrawLines").size(), 1u);
    const auto pies = CallsNamed(log, "GdipFillPie");
    ASSERT_EQ(pies.size(), 1u) << "the head";
    EXPECT_EQ(pies[0].args[0], 40);  // apex at P1 (50, 10)
    EXPECT_EQ(pies[0].args[1], 0);
    const plat::PixelView v = canvas.View();
    EXPECT_EQ(RgbAt(v, 30, 50), ink) << "side P2 P3";
    EXPECT_EQ(RgbAt(v, 50, 40), ink) << "side P1 P2";
    EXPECT_EQ(RgbAt(v, 30, 10), RGB(255, 255, 255)) << "the arm V P1 is not drawn";
    EXPECT_EQ(RgbAt(v, 10, 30), RGB(255, 255, 255)) << "the arm V P3 is not drawn";
    EXPECT_EQ(RgbAt(v, 44, 22), RGB(255, 255, 255)) << "the gap beside the head";
}

// The arms enclose 1 radian, which is not a right angle, so the mark is drawn as rings. Each block
// has its own log, because the calls of one draw must not count in the next.
TEST_F(AngleMarkDraw, MarkRingsFillAndArrow) {
    GObj* m =
        MarkOf(116, {100, 40}, {40, 40}, {40 + 60 * std::cos(1.0), 40 + 60 * std::sin(1.0)}, 3, 1);
    ASSERT_TRUE(m->defined);
    const AngleMark& a = *reinterpret_cast<AngleMark*>(m);
    Canvas canvas(sketch, 120, 120);
    {
        plat::CallLog log;
        MarkDrawNormal(&canvas.port, m);
        const auto arcs = CallsNamed(log, "GdipDrawArc");
        ASSERT_EQ(arcs.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(arcs[i].args[2], 2 * (a.baseRadius + i * a.spacing), 1e-4);
        // Only the innermost ring is filled; filling all three would stack the translucent
        // interiors and darken the middle.
        EXPECT_EQ(CallsNamed(log, "GdipFillPie").size(), 2u) << "ring 0's fill and the head";
    }
    {
        m->flags |= kGObjFlagHighlighted;
        plat::CallLog log;
        MarkDrawNormal(&canvas.port, m);
        EXPECT_EQ(CallsNamed(log, "GdipFillPie").size(), 1u) << "no head while highlighted";
        m->flags = 0;
    }
    {
        // With no arcs the mark makes no drawing call at all, although it is still defined.
        reinterpret_cast<AngleMark*>(m)->arcs = 0;
        plat::CallLog log;
        MarkDrawNormal(&canvas.port, m);
        EXPECT_TRUE(log.Records().empty());
    }
    // Both arm points lie on the same side of the vertex on one line, so the angle is 0. The mark
    // counts as defined all the same, and the drawing has to skip it by its sweep.
    GObj* flat = MarkOf(116, {100, 40}, {40, 40}, {70, 40}, 1, 0);
    ASSERT_TRUE(flat->defined);
    plat::CallLog log;
    MarkDrawNormal(&canvas.port, flat);
    EXPECT_TRUE(log.Records().empty()) << "sweep 0";
}

TEST_F(AngleMarkDraw, ScaledDrawingRestoresItsFields) {
    GObj* m = MarkOf(116, {100, 40}, {40.3, 40.7}, {40, 100}, 2, 1);
    // Copied after the mark was computed and before the scaled drawing changes any field.
    AngleMark before = *reinterpret_cast<AngleMark*>(m);
    Canvas canvas(sketch, 120, 120);
    PrintScale.printing = 1;
    // A factor like 1.7 has no exact binary form, so scaling a field and dividing it back can
    // change its last bits. The memcmp over the whole record passes only if the old values are put
    // back bit for bit.
    PrintScale.factor = 1.7;
    PrintScale.origin = {3, -2};
    plat::CallLog log;
    MarkDrawScaled(&canvas.port, m);
    EXPECT_EQ(CallsNamed(log, "GdipDrawArc").size(), 2u);
    EXPECT_EQ(std::memcmp(&before, m, sizeof before), 0);
}

TEST_F(AngleMarkDraw, Goldens) {
    {
        // The second arm has a negative angle and so points upwards.
        GObj* m = MarkOf(116, {70, 60}, {20, 60},
                         {20 + 50 * std::cos(-0.9), 60 + 50 * std::sin(-0.9)}, 3, 1);
        m->lineWidth = 1;
        Canvas canvas(sketch, 80, 64);
        MarkDrawNormal(&canvas.port, m);
        EXPECT_TRUE(plattest::CompareToGolden("anglemark_rings", canvas.View()));
    }
    {
        // The arms meet at exactly 90 degrees, which selects the square form instead of rings.
        GObj* m = MarkOf(116, {70, 50}, {20, 50}, {20, 0}, 2, 0);
        Canvas canvas(sketch, 80, 64);
        MarkDrawNormal(&canvas.port, m);
        EXPECT_TRUE(plattest::CompareToGolden("anglemark_square", canvas.View()));
    }
}

// ---- marquees

using Marquee = RenderFixture;

TEST_F(Marquee, OutlineThenFill) {
    Canvas canvas(sketch, 60, 60);
    const RECT r = {10, 10, 50, 40};
    const int mode = canvas.port.mode;
    plat::CallLog log;
    MarqueeDraw(RGB(0, 0, 0), &r, &canvas.port, RGB(0, 0, 255));
    EXPECT_EQ(CallNames(log, {"GdipDrawRectangle", "GdipFillRectangle"}),
              (std::vector<std::string>{"GdipDrawRectangle", "GdipFillRectangle"}));
    const auto pens = CallsNamed(log, "GfxPenMake");
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(Alpha(pens[0]), 255);
    EXPECT_EQ(pens[0].args[1], 1.5);
    EXPECT_EQ(pens[0].args[2], 0) << "dotted";
    EXPECT_EQ(canvas.port.mode, mode);
    const plat::PixelView v = canvas.View();
    // The fill is blue at alpha 216, so the white beneath keeps 255 - 216 = 39 in red, while blue
    // is full in both colours.
    const COLORREF inside = RgbAt(v, 30, 25);
    EXPECT_NEAR(GetRValue(inside), 39, 2) << "alpha 216 over white";
    EXPECT_EQ(GetBValue(inside), 255);
    EXPECT_EQ(RgbAt(v, 5, 5), RGB(255, 255, 255));
    // Tested only for not being white: the frame is dotted and the fill is drawn after it, so the
    // exact colour at one pixel depends on both.
    EXPECT_NE(RgbAt(v, 10, 25), RGB(255, 255, 255)) << "the frame";
}

TEST_F(Marquee, GripOnlyWhenAsked) {
    Canvas canvas(sketch, 60, 60);
    // Fixed colours make the black grip stand out from what surrounds it in the pixel probes
    // below.
    canvas.port.contrast = RGB(0, 0, 0);
    canvas.port.background = RGB(255, 255, 255);
    const RECT r = {10, 10, 50, 40};
    // Both passes draw on the same canvas. The pass with the grip comes last, so the probes after
    // the loop see it.
    for (int grip = 0; grip < 2; ++grip) {
        SCOPED_TRACE(grip);
        const int mode = canvas.port.mode;
        plat::CallLog log;
        MarqueeDrawWithGrip(&r, &canvas.port, grip);
        const auto fills = CallsNamed(log, "FillRect");
        EXPECT_EQ(fills.size(), size_t(grip));
        EXPECT_EQ(canvas.port.mode, mode);
    }
    EXPECT_EQ(RgbAt(canvas.View(), 47, 37), RGB(0, 0, 0)) << "the grip at (45, 35, 50, 40)";
    // This pixel is inside the marquee but outside the 5 by 5 grip, which shows that the grip
    // stays in the corner.
    EXPECT_NE(RgbAt(canvas.View(), 43, 33), RGB(0, 0, 0));
}

TEST_F(Marquee, TranslucentRect) {
    Canvas canvas(sketch, 60, 60);
    canvas.port.contrast = RGB(0, 0, 0);
    const RECT r = {10, 10, 50, 40};
    plat::CallLog log;
    GfxTranslucentRect(&r, &canvas.port);
    const auto fills = CallsNamed(log, "GdipFillRectangle");
    ASSERT_EQ(fills.size(), 1u);
    // The corner moves back by half a pixel because GDI+ by default puts pixel centres on whole
    // coordinates. From 9.5 with a width of 40 the fill covers exactly the pixels 10 to 49.
    EXPECT_EQ(fills[0].args, (std::vector<double>{9.5, 9.5, 40, 30}));
    const auto pens = CallsNamed(log, "GfxPenMake");
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(Alpha(pens[0]), 127);
    EXPECT_EQ(Rgb(pens[0]), ArgbRgb(canvas.port.highlight));
    EXPECT_EQ(pens[0].args[1], 1);
    // Black at alpha 25 takes 25 from white: 255 - 25 = 230.
    EXPECT_NEAR(GetRValue(RgbAt(canvas.View(), 30, 25)), 230, 2) << "contrast at alpha 25";
}

TEST_F(Marquee, CircleHelpersPassCentrePlusMinusRadius) {
    Canvas canvas(sketch, 60, 60);
    GpPen* pen = GfxPenMake(0xFF000000, 1, 2);
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF000000, &brush), Ok);
    plat::CallLog log;
    GfxDrawCircleArc(pen, 10, 0, kNumHalfPi, {30, 25}, &canvas.port);
    // From 180 to 90 degrees the plain difference is -90, and adding a full turn gives the
    // expected sweep of 270.
    GfxDrawCirclePie(pen, 10, kNumPi, kNumHalfPi, {30, 25}, &canvas.port);
    GfxFillCirclePie(reinterpret_cast<GpBrush*>(brush), 5, -kNumHalfPi, 0, {30, 25}, &canvas.port);
    GdipDeletePen(pen);
    GdipDeleteBrush(brush);
    const auto arc = CallsNamed(log, "GdipDrawArc");
    const auto pie = CallsNamed(log, "GdipDrawPie");
    const auto fill = CallsNamed(log, "GdipFillPie");
    ASSERT_EQ(arc.size(), 1u);
    ASSERT_EQ(pie.size(), 1u);
    ASSERT_EQ(fill.size(), 1u);
    // Centre (30, 25) and radius 10 give the box corner (20, 15) and a size of 20. The sweep is
    // compared with itself here because its conversion to degrees may round; the next check tests
    // it with a tolerance.
    EXPECT_EQ(arc[0].args, (std::vector<double>{20, 15, 20, 20, 0, arc[0].args[5]}));
    EXPECT_NEAR(arc[0].args[5], 90, 1e-4);
    EXPECT_NEAR(pie[0].args[4], 180, 1e-4);
    EXPECT_NEAR(pie[0].args[5], 270, 1e-4) << "a negative sweep goes round";
    EXPECT_EQ(fill[0].args[0], 25);
    // A negative start angle is passed on as it is, not turned into 270.
    EXPECT_NEAR(fill[0].args[4], -90, 1e-4);
    EXPECT_NEAR(fill[0].args[5], 90, 1e-4);
}

}  // namespace
