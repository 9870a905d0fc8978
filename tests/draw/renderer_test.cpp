// The renderers of points, straight objects, circles, interiors, arcs and segment marks, by call
// log and pixel probes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "draw/rendergeom.h"
#include "geometry/objclass.h"
#include "kernel/numconv.h"
#include "plat/gdiplus_draw.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

using plattest::RgbAt;
using rendertest::CallNames;
using rendertest::CallsNamed;
using rendertest::Canvas;
using rendertest::kBackground;
using rendertest::kHighlight;
using rendertest::kInk;
using rendertest::kSelection;

// Draws single objects on small canvases and checks the result in two ways: the logged GDI+ calls
// with their arguments for geometry and pens, and probed pixels for what ends up visible. Most of
// the tests call one class's renderer directly; those near the end go through ObjClassTable and
// check that ports, graphics state and live object counts are left as they were. Where a log is
// reused it is cleared between draws, so that index 0 means the first call of the latest draw.
// Colours come from the sketch when the canvas is made, and objects are changed in place between
// draws.
class Renderer : public rendertest::RenderFixture {};

using Args = std::vector<double>;

// ---- straight objects

TEST_F(Renderer, StraightEndsReachTheClipRectangle) {
    Canvas canvas(sketch, 100, 100);
    // The rectangle is larger than the canvas and different on its four sides, so an end at 150,
    // -50, 140 or -40 tells which side it was taken to.
    canvas.port.clipRect = RECT{-50, -40, 150, 140};
    struct Case {
        const char* what;
        int genus;
        GeomPoint p0, p1;
        Args line;
    };
    // The end towards p1 comes first in the call. The oblique line has slope 0.5, so x = 150 gives
    // y = 75 and x = -50 gives y = -25. Two equal points have no direction, so nothing is extended
    // and both ends stay. A ray from outside starts where it enters the rectangle, at x = -50.
    const Case cases[] = {
        {"horizontal line", 12, {10, 20}, {30, 20}, {150, 20, -50, 20}},
        {"vertical line", 12, {10, 20}, {10, 5}, {10, -40, 10, 140}},
        {"oblique line", 12, {0, 0}, {10, 5}, {150, 75, -50, -25}},
        {"ray through a corner", 13, {10, 0}, {20, 10}, {150, 140, 10, 0}},
        {"ray leaving up", 13, {20, 30}, {20, 10}, {20, -40, 20, 30}},
        {"segment is never extended", 14, {10, 20}, {30, 25}, {30, 25, 10, 20}},
        {"segment is clipped", 14, {10, 20}, {300, 20}, {150, 20, 10, 20}},
        {"degenerate line", 12, {15, 15}, {15, 15}, {15, 15, 15, 15}},
        {"degenerate ray", 13, {15, 15}, {15, 15}, {15, 15, 15, 15}},
        {"ray from outside", 13, {-100, 20}, {-90, 20}, {150, 20, -50, 20}},
        {"segment outside", 14, {200, 20}, {210, 20}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* obj = Straight(c.genus, c.p0, c.p1);
        plat::CallLog log;
        RenderStraight(&canvas.port, obj);
        const auto lines = CallsNamed(log, "GdipDrawLine");
        // A segment wholly outside the rectangle makes no draw call at all.
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].args, c.line);
    }
}

// The third argument is the slope. The function looks from the first point towards the second for
// the place where the ray leaves the rectangle. False means that equal points give no direction; a
// line that misses still returns true and clears the inside flag, so a caller has to look at both.
TEST_F(Renderer, RayExit) {
    const RECT r = {0, 0, 100, 50};
    GeomPoint out{};
    bool inside = false;
    EXPECT_FALSE(RenderRayExit({5, 5}, {5, 5}, 0, &r, &out, &inside));
    ASSERT_TRUE(RenderRayExit({0, 0}, {2, 1}, 0.5, &r, &out, &inside));
    EXPECT_EQ(out.x, 100);
    EXPECT_EQ(out.y, 50);  // the corner
    EXPECT_TRUE(inside);
    // Slope 10 from (10, 10) reaches y = 50 after 40 down and 4 across, at x = 14, long before the
    // right side.
    ASSERT_TRUE(RenderRayExit({10, 10}, {11, 20}, 10, &r, &out, &inside));
    EXPECT_EQ(out.x, 14);
    EXPECT_EQ(out.y, 50);
    ASSERT_TRUE(RenderRayExit({10, 80}, {20, 90}, 1, &r, &out, &inside));
    EXPECT_FALSE(inside);  // the line misses the rectangle
}

TEST_F(Renderer, SelectedSegmentIsTwoParallelLines) {
    Canvas canvas(sketch, 100, 100);
    GObj* obj = Straight(14, {10, 50}, {90, 50});
    plat::CallLog log;
    RenderStraightSelected(&canvas.port, obj);
    auto lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 2u);
    // Ends (90, 50) and (10, 50); the normal of (1, 0) times 2 is (0, 2).
    EXPECT_EQ(lines[0].args, (Args{90, 52, 10, 52}));
    EXPECT_EQ(lines[1].args, (Args{90, 48, 10, 48}));
    const auto pens = CallsNamed(log, "GfxPenMake");
    // One pen serves both lines.
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].args, (Args{double(GfxColorToArgb(kHighlight, 1)), 1, 2}));
    const auto v = canvas.View();
    // The lines lie 2 pixels to either side with a pen of 1, so the row between them stays
    // untouched.
    EXPECT_EQ(RgbAt(v, 50, 50), kBackground);  // not the segment itself
    EXPECT_EQ(RgbAt(v, 50, 52), kHighlight);
    // Highlighted, the pair moves one pixel further out.
    log.Clear();
    obj->flags = kGObjFlagHighlighted;
    RenderStraightSelected(&canvas.port, obj);
    lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 2u);
    // 50 + 3: the offset of line style 1 is 2, and highlighting adds 1.
    EXPECT_EQ(lines[0].args[1], 53);
}

TEST_F(Renderer, HighlightedDottedSegmentIsSolidAndWider) {
    Canvas canvas(sketch, 100, 40);
    GObj* obj = Straight(14, {10, 20}, {90, 20}, 1, 0);
    obj->flags = kGObjFlagHighlighted;
    plat::CallLog log;
    RenderStraight(&canvas.port, obj);
    const auto pens = CallsNamed(log, "GfxPenMake");
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].args, (Args{double(GfxColorToArgb(kSelection, 1)), 3, 2}));
    const auto v = canvas.View();
    // The range stops 5 pixels short of both ends, so the shape of the caps does not matter. A pen
    // of 3 centred on row 20 covers rows 19 to 21.
    for (int x = 15; x <= 85; ++x) {
        EXPECT_EQ(RgbAt(v, x, 19), kSelection) << x;
        EXPECT_EQ(RgbAt(v, x, 20), kSelection) << x;
        EXPECT_EQ(RgbAt(v, x, 21), kSelection) << x;
    }
    // Not highlighted, the same segment is dotted: gaps along it.
    Canvas plain(sketch, 100, 40);
    obj->flags = 0;
    // Line style 2 is 3 pixels wide without the highlight, so the gaps come from the dash and not
    // from a thinner pen.
    obj->lineWidth = 2;
    RenderStraight(&plain.port, obj);
    int gaps = 0;
    for (int x = 15; x <= 85; ++x) gaps += RgbAt(plain.View(), x, 20) == kBackground;
    EXPECT_GT(gaps, 5);
}

// ---- circles and points

TEST_F(Renderer, SelectedCircles) {
    Canvas canvas(sketch, 60, 60);
    struct Case {
        double radius;
        int lineWidth;
        uint8_t flags;
        std::vector<Args> ellipses;
    };
    // The arguments are left, top, width and height. With radius 10 and d = 2 the circles have
    // radii 8 and 12: 30 - 8 = 22 with diameter 16, and 30 - 12 = 18 with diameter 24. The inner
    // circle is drawn only while the radius is greater than d, as its size would otherwise be zero
    // or negative.
    const Case cases[] = {
        {1, 1, 0, {{27, 27, 6, 6}}},                       // d = 2: only the outer circle
        {10, 1, 0, {{22, 22, 16, 16}, {18, 18, 24, 24}}},  // 8 and 12
        {2, 1, 0, {{26, 26, 8, 8}}},                       // radius = d: no inner circle
        {10, 2, kGObjFlagHighlighted, {{24, 24, 12, 12}, {16, 16, 28, 28}}},  // d = 3 + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        GObj* obj = Circle({30, 30}, c.radius, c.lineWidth);
        obj->flags = c.flags;
        plat::CallLog log;
        RenderCircleSelected(&canvas.port, obj);
        const auto ellipses = CallsNamed(log, "GdipDrawEllipse");
        ASSERT_EQ(ellipses.size(), c.ellipses.size());
        for (size_t i = 0; i < ellipses.size(); ++i) EXPECT_EQ(ellipses[i].args, c.ellipses[i]);
    }
}

TEST_F(Renderer, CircleOutline) {
    Canvas canvas(sketch, 60, 60);
    GObj* obj = Circle({30, 30}, 20, 2);
    plat::CallLog log;
    RenderCircle(&canvas.port, obj);
    const auto ellipses = CallsNamed(log, "GdipDrawEllipse");
    ASSERT_EQ(ellipses.size(), 1u);
    // The centre less the radius gives the corner, 30 - 20 = 10, and the diameter is 40.
    EXPECT_EQ(ellipses[0].args, (Args{10, 10, 40, 40}));
    EXPECT_EQ(RgbAt(canvas.View(), 50, 30), kInk);
    EXPECT_EQ(RgbAt(canvas.View(), 30, 30), kBackground);
}

TEST_F(Renderer, PointDiscRingAndSelectionRing) {
    Canvas canvas(sketch, 40, 40);
    GObj* obj = Point({20, 20}, 1);
    plat::CallLog log;
    RenderPoint(&canvas.port, obj);
    // Style 1 has radius 2. The disc and its ring share one rectangle, so the ring's pen straddles
    // the edge of the disc.
    EXPECT_EQ(CallsNamed(log, "GdipFillEllipse").at(0).args, (Args{18, 18, 4, 4}));
    EXPECT_EQ(CallsNamed(log, "GdipDrawEllipse").at(0).args, (Args{18, 18, 4, 4}));
    // The ring is black whatever the object's colour, 1 wide and solid.
    EXPECT_EQ(CallsNamed(log, "GfxPenMake").at(0).args,
              (Args{double(GfxColorToArgb(RGB(0, 0, 0), 1)), 1, 2}));
    EXPECT_EQ(RgbAt(canvas.View(), 20, 20), kInk);
    // A traced point is a bare disc.
    log.Clear();
    obj->flags = kRenderFlagTrace;
    RenderPoint(&canvas.port, obj);
    EXPECT_EQ(CallsNamed(log, "GdipFillEllipse").size(), 1u);
    EXPECT_TRUE(CallsNamed(log, "GdipDrawEllipse").empty());
    // Style 0 has no ring at all.
    log.Clear();
    obj->flags = 0;
    // The outline width of style 0 is 0, which means no ring and not a hairline.
    obj->pointSize = 0;
    RenderPoint(&canvas.port, obj);
    EXPECT_TRUE(CallsNamed(log, "GdipDrawEllipse").empty());
    // The selection ring: radius 2 + 1.5 + 0.5 x 1.5 of style 1, pen 1.5 in the highlight colour.
    log.Clear();
    obj->pointSize = 1;
    RenderPointSelected(&canvas.port, obj);
    EXPECT_EQ(CallsNamed(log, "GdipDrawEllipse").at(0).args,
              (Args{20 - 4.25, 20 - 4.25, 8.5, 8.5}));
    EXPECT_EQ(CallsNamed(log, "GfxPenMake").at(0).args,
              (Args{double(GfxColorToArgb(kHighlight, 1)), 1.5, 2}));
}

// Points of every style, plain, highlighted, translucent, traced and with their selection ring,
// at 16 sub-pixel phases each, drawn one after another on one canvas: the draw shortcuts (the
// graphics' kept context, the ellipse paths handed to cairo already moved) give every pixel the
// general road gives.
TEST_F(Renderer, PointsOfEveryStyleDrawTheSameWithTheDrawShortcuts) {
    enum Look { kPlain, kHighlighted, kTranslucent, kTraced, kSelected, kLooks };
    struct Drawn {
        GObj* obj;
        Look look;
    };
    std::vector<Drawn> points;
    // Rows are the style and look pairs, columns the phases, 14 pixels apart. With 16 phases the
    // last column is at 220 and the last of 20 rows at 276, inside the 240 by 300 canvas.
    for (int style = 0; style < kStyleCount; style++)
        for (int look = 0; look < kLooks; look++)
            for (int phase = 0; phase < 16; phase++) {
                const int row = style * kLooks + look;
                // Multiplying by 7 modulo 16 visits all sixteen fractions in another order than x
                // does: phase 1 pairs 1/16 with 7/16, phase 2 pairs 2/16 with 14/16. The two axes
                // so vary independently and not along a diagonal.
                const GeomPoint at = {10 + 14 * phase + phase / 16.0,
                                      10 + 14 * row + (phase * 7 % 16) / 16.0};
                GObj* obj = Point(at, style);
                ASSERT_NE(obj, nullptr);
                if (look == kHighlighted) obj->flags = kGObjFlagHighlighted;
                if (look == kTranslucent) obj->opacity = 0.4f;
                if (look == kTraced) obj->flags = kRenderFlagTrace;
                points.push_back({obj, Look(look)});
            }
    std::vector<COLORREF> pixels[2];
    for (int road = 0; road < 2; road++) {
        // Road 0 draws with the shortcuts and road 1 without. The objects are the same on both, so
        // a difference in pixels can only come from the switch.
        plat::GdipSetDrawShortcuts(road == 0);
        Canvas canvas(sketch, 240, 300);
        for (const Drawn& d : points) {
            RenderPoint(&canvas.port, d.obj);
            if (d.look == kSelected) RenderPointSelected(&canvas.port, d.obj);
        }
        pixels[road] = plattest::RgbPixels(canvas.View());
        // Two blank canvases would be equal as well, so enough pixels must have been painted, more
        // than nine a point on average.
        EXPECT_GT(plattest::PixelsNot(canvas.View(), kBackground).size(), points.size() * 9);
    }
    // The switch is global. It is turned back on before the assertion below, which could leave the
    // test early.
    plat::GdipSetDrawShortcuts(true);
    ASSERT_EQ(pixels[0].size(), pixels[1].size());
    size_t differ = 0;
    for (size_t i = 0; i < pixels[0].size(); i++) differ += pixels[0][i] != pixels[1][i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(Renderer, HighlightedPointTakesItsHighlightStyle) {
    Canvas canvas(sketch, 40, 40);
    GObj* obj = Point({20, 20}, 3);
    obj->flags = kGObjFlagHighlighted;
    obj->opacity = 0.3f;  // highlighting draws at full alpha
    plat::CallLog log;
    RenderPoint(&canvas.port, obj);
    // Style 2: radius 4, ring 1.25.
    EXPECT_EQ(CallsNamed(log, "GdipFillEllipse").at(0).args, (Args{16, 16, 8, 8}));
    EXPECT_EQ(CallsNamed(log, "GfxPenMake").at(0).args[1], 1.25);
    EXPECT_EQ(RgbAt(canvas.View(), 20, 20), kSelection);
}

// ---- areas

TEST_F(Renderer, PolygonFillBorderAndHighlight) {
    Canvas canvas(sketch, 60, 60);
    GObj* obj = Polygon({{10, 10}, {50, 12}, {40, 50}, {12, 40}});
    struct Case {
        const char* what;
        uint32_t styleFlags;
        uint8_t flags;
        std::vector<std::string> calls;
        std::vector<double> penWidths;
    };
    // The fill comes first, then the border, then the highlight outline, so the highlight's 3
    // pixels cover the border's 1. The border needs bit 1 of the style flags and the highlight the
    // object's flag; neither depends on the other.
    const Case cases[] = {
        {"plain", 0, 0, {"GdipFillPolygon"}, {}},
        {"border", 1, 0, {"GdipFillPolygon", "GdipDrawPolygon"}, {1}},
        {"highlighted", 0, kGObjFlagHighlighted, {"GdipFillPolygon", "GdipDrawPolygon"}, {3}},
        {"both",
         1,
         kGObjFlagHighlighted,
         {"GdipFillPolygon", "GdipDrawPolygon", "GdipDrawPolygon"},
         {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        obj->styleFlags = c.styleFlags;
        obj->flags = c.flags;
        plat::CallLog log;
        RenderPolygonInterior(&canvas.port, obj);
        EXPECT_EQ(CallNames(log, {"GdipFillPolygon", "GdipDrawPolygon"}), c.calls);
        // The arguments are the vertex count and the fill mode.
        EXPECT_EQ(CallsNamed(log, "GdipFillPolygon").at(0).args, (Args{4, FillModeAlternate}));
        std::vector<double> widths;
        for (const auto& r : CallsNamed(log, "GfxPenMake")) widths.push_back(r.args[1]);
        EXPECT_EQ(widths, c.penWidths);
    }
}

TEST_F(Renderer, SelectedAreasHatchFromTheirAnchor) {
    Canvas canvas(sketch, 80, 80);
    canvas.port.scrollOrigin = {5, 7};
    struct Case {
        const char* what;
        std::function<GObj*()> make;
        ObjDrawFn drawSelected;
        Args origin;
        const char* fill;
    };
    // The expected origins are the anchor less the scroll origin, truncated: 30.7 - 5 = 25.7 gives
    // 25 and 20.2 - 7 = 13.2 gives 13 for the polygon, 40.5 - 5 = 35.5 gives 35 and 41.9 - 7 =
    // 34.9 gives 34 for the disc.
    const Case cases[] = {
        {"polygon from its first vertex",
         [&] {
             return Polygon({{30.7, 20.2}, {60, 22}, {50, 60}});
         },
         RenderPolygonInteriorSelected,
         {25, 13},
         "GdipFillPolygon"},
        {"disc from its centre",
         [&] {
             return CircleInterior({40.5, 41.9}, 20);
         },
         RenderCircleInteriorSelected,
         {35, 34},
         "GdipFillEllipse"},
        {"sector from its centre",
         [&] {
             return ArcInterior(26, {40, 40}, 30, 0, 2);
         },
         RenderArcInteriorSelected,
         {35, 33},
         "GdipFillPie"},
        {"arc segment from its centre",
         [&] {
             return ArcInterior(27, {40, 40}, 30, 0, 2);
         },
         RenderArcInteriorSelected,
         {35, 33},
         "GdipFillPath"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* obj = c.make();
        GpGraphics* g = canvas.port.graphics->graphics->native;
        plat::CallLog log;
        c.drawSelected(&canvas.port, obj);
        const auto origin = CallsNamed(log, "GdipSetRenderingOrigin");
        ASSERT_EQ(origin.size(), 1u);
        EXPECT_EQ(origin[0].args, c.origin);
        EXPECT_EQ(CallsNamed(log, c.fill).size(), 1u);
        // The origin is part of the graphics state, so one left behind would shift the hatch of
        // whatever is drawn next.
        EXPECT_EQ(g->st.originX, 0);  // put back
        // Copies past the second of a multi-copy pass keep the origin where it is.
        canvas.port.everyNth.count = 3;
        log.Clear();
        c.drawSelected(&canvas.port, obj);
        EXPECT_TRUE(CallsNamed(log, "GdipSetRenderingOrigin").empty());
        // The canvas is shared by the cases, and a count still at 3 would keep the next one from
        // setting its origin.
        canvas.port.everyNth.count = 0;
    }
    // The hatch shows the highlight colour over what was there.
    const auto v = canvas.View();
    bool hatched = false;
    // Where the hatch lines fall depends on the origin, so a run of twenty pixels is scanned
    // instead of probing one.
    for (int x = 30; x < 50; ++x) hatched = hatched || RgbAt(v, x, 40) == kHighlight;
    EXPECT_TRUE(hatched);
}

TEST_F(Renderer, CircleInteriorFillAndHighlight) {
    Canvas canvas(sketch, 60, 60);
    // At opacity 1 the fill replaces the background, so the probe can expect the ink colour
    // exactly.
    GObj* obj = CircleInterior({30, 30}, 20, 1.0f);
    plat::CallLog log;
    RenderCircleInterior(&canvas.port, obj);
    EXPECT_EQ(CallsNamed(log, "GdipFillEllipse").at(0).args, (Args{10, 10, 40, 40}));
    EXPECT_TRUE(CallsNamed(log, "GdipDrawEllipse").empty());
    EXPECT_EQ(RgbAt(canvas.View(), 30, 30), kInk);
    log.Clear();
    obj->flags = kGObjFlagHighlighted;
    RenderCircleInterior(&canvas.port, obj);
    EXPECT_EQ(CallsNamed(log, "GdipDrawEllipse").at(0).args, (Args{10, 10, 40, 40}));
    EXPECT_EQ(CallsNamed(log, "GfxPenMake").at(0).args[1], 3);
    // The highlight outline is centred on the edge, and (10, 30) is the leftmost point of the
    // circle.
    EXPECT_EQ(RgbAt(canvas.View(), 10, 30), kSelection);
}

// Genus 26 is closed through the centre and drawn as a pie; genus 27 is closed by its chord, which
// needs a path.
TEST_F(Renderer, ArcInteriorIsAPieOrAChord) {
    Canvas canvas(sketch, 80, 80);
    for (int genus : {26, 27}) {
        SCOPED_TRACE(genus);
        GObj* obj = ArcInterior(genus, {40, 40}, 30, 0, kNumHalfPi);
        obj->flags = kGObjFlagHighlighted;
        plat::CallLog log;
        RenderArcInterior(&canvas.port, obj);
        const auto names =
            CallNames(log, {"GdipFillPie", "GdipDrawPie", "GdipFillPath", "GdipDrawPath"});
        if (genus == 26) {
            EXPECT_EQ(names, (std::vector<std::string>{"GdipFillPie", "GdipDrawPie"}));
            EXPECT_EQ(CallsNamed(log, "GdipFillPie").at(0).args.at(4), 0);
            // Angles are passed on in degrees as start and sweep, and the quarter turn converted
            // from radians is compared with a small tolerance.
            EXPECT_NEAR(CallsNamed(log, "GdipFillPie").at(0).args.at(5), 90, 1e-4);
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"GdipFillPath", "GdipDrawPath"}));
        }
    }
    // The sector covers the point near its centre, the arc segment does not.
    Canvas sector(sketch, 80, 80), segment(sketch, 80, 80);
    GObj* s = ArcInterior(26, {40, 40}, 30, 0, kNumHalfPi, 1.0f);
    GObj* a = ArcInterior(27, {40, 40}, 30, 0, kNumHalfPi, 1.0f);
    RenderArcInterior(&sector.port, s);
    RenderArcInterior(&segment.port, a);
    // The quarter lies below and to the right of the centre, and its chord runs from (70, 40) to
    // (40, 70), where x + y = 110. (45, 45) sums to 90, on the centre's side, so only the sector
    // covers it. (58, 58) sums to 116 and is 25.5 from the centre, inside the radius of 30, so it
    // is in the arc segment.
    EXPECT_EQ(RgbAt(sector.View(), 45, 45), kInk);
    EXPECT_EQ(RgbAt(segment.View(), 45, 45), kBackground);
    EXPECT_EQ(RgbAt(segment.View(), 58, 58), kInk);
}

// ---- arcs

TEST_F(Renderer, ArcsAndTheirSelection) {
    Canvas canvas(sketch, 80, 80);
    GObj* arc = Arc({40, 40}, 20, kNumHalfPi, kNumPi);
    plat::CallLog log;
    RenderArc(&canvas.port, arc);
    auto arcs = CallsNamed(log, "GdipDrawArc");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].args[0], 20);
    EXPECT_EQ(arcs[0].args[2], 40);
    // Start and sweep, not start and end: from half pi to pi is 90 degrees onwards from 90.
    EXPECT_NEAR(arcs[0].args[4], 90, 1e-4);
    EXPECT_NEAR(arcs[0].args[5], 90, 1e-4);
    log.Clear();
    RenderArcSelected(&canvas.port, arc);
    arcs = CallsNamed(log, "GdipDrawArc");
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].args[2], 36);  // radius 18
    EXPECT_EQ(arcs[1].args[2], 44);  // radius 22
    // A small arc has no inner copy.
    GObj* small = Arc({40, 40}, 1, 0, kNumPi);
    log.Clear();
    RenderArcSelected(&canvas.port, small);
    arcs = CallsNamed(log, "GdipDrawArc");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].args[2], 6);  // radius 3
    // A collinear arc is its segment, selected its parallel pair, twice.
    GObj* flat = CollinearArc({10, 60}, {70, 60});
    log.Clear();
    RenderArc(&canvas.port, flat);
    EXPECT_EQ(CallsNamed(log, "GdipDrawLine").at(0).args, (Args{10, 60, 70, 60}));
    log.Clear();
    RenderArcSelected(&canvas.port, flat);
    const auto lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 4u);
    // The pair lies at 60 - 2 and 60 + 2. The order of the four calls is left open.
    for (const auto& l : lines) EXPECT_TRUE(l.args[1] == 58 || l.args[1] == 62) << l.args[1];
}

// ---- printing with arrows

TEST_F(Renderer, PrintedArrows) {
    struct Case {
        const char* what;
        int genus;
        bool setting;
        bool headLeft, headRight;
    };
    const Case cases[] = {
        {"line", 12, true, true, true},
        {"ray", 13, true, false, true},
        {"segment", 14, true, false, false},
        {"line without the setting", 12, false, false, false},
        {"ray without the setting", 13, false, false, false},
    };
    // Arrows need both this and the setting; the cases vary the setting only.
    PrintScale.printing = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelPrefs.exportArrows = c.setting;
        Canvas canvas(sketch, 240, 100);
        // The clip rectangle ends 40 pixels before the canvas does, so the right head sits at x =
        // 200 with canvas beyond it.
        canvas.port.clipRect = RECT{0, 0, 200, 100};
        // A segment from 50 to 150; the ray starts at 50.
        GObj* obj = Straight(c.genus, {50, 50}, {150, 50}, 2);
        plat::CallLog log;
        RenderStraight(&canvas.port, obj);
        // With arrows the shaft and its heads go out as one path, so the plain line call
        // disappears.
        const bool arrow = c.setting && c.genus != 14;
        EXPECT_EQ(CallsNamed(log, "GdipDrawPath").size(), arrow ? 1u : 0u);
        EXPECT_EQ(CallsNamed(log, "GdipDrawLine").size(), arrow ? 0u : 1u);
        // Legs of 8 pixels at 30 degrees: they end 6.9 back and 4 to the side.
        const auto v = canvas.View();
        auto legs = [&](int x) {
            return RgbAt(v, x, 46) != kBackground && RgbAt(v, x, 54) != kBackground;
        };
        // The tips are at the clip edges 0 and 200, so the ends of the legs are near x = 7 and
        // 193, in rows 46 and 54. The probes sit one pixel towards the tips from there.
        EXPECT_EQ(legs(6), c.headLeft);
        EXPECT_EQ(legs(194), c.headRight);
        EXPECT_FALSE(legs(56));  // a ray's origin never has a head
        // The second defining point at 150 gets no head either, as a line or ray runs on past it.
        EXPECT_FALSE(legs(144));
    }
}

// ---- segment marks

// Ticks lie half a direction vector apart, centred on the anchor, where the mark's selection box
// is centred too; each tick reaches 0.75 of the direction vector to either side of the path.
TEST_F(Renderer, SegmentMarkTicksAreCentredOnTheAnchor) {
    struct Case {
        int ticks;
        GeomPoint direction;
        std::vector<Args> lines;
    };
    // For direction (8, 0) the ticks stand 4 apart and reach 6 to either side, rows 44 to 56. An
    // even count leaves the anchor between ticks: two stand at 98 and 102. With (0, 8) the path is
    // vertical, so four ticks lie in rows 44, 48, 52 and 56.
    const Case cases[] = {
        {1, {8, 0}, {{100, 56, 100, 44}}},
        {2, {8, 0}, {{98, 56, 98, 44}, {102, 56, 102, 44}}},
        {3, {8, 0}, {{96, 56, 96, 44}, {100, 56, 100, 44}, {104, 56, 104, 44}}},
        {4, {0, 8}, {{94, 44, 106, 44}, {94, 48, 106, 48}, {94, 52, 106, 52}, {94, 56, 106, 56}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        Canvas canvas(sketch, 200, 100);
        GObj* mark = Mark({100, 50}, c.direction, c.ticks, 0);
        plat::CallLog log;
        RenderSegmentMark(&canvas.port, mark);
        const auto lines = CallsNamed(log, "GdipDrawLine");
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].args, c.lines[i]) << i;
    }
}

TEST_F(Renderer, FilledArrowTipsAtTheAnchorPlusMinusHalfAStep) {
    Canvas canvas(sketch, 200, 100);
    GObj* mark = Mark({100, 50}, {10, 0}, 2, 3);
    mark->opacity = 1.0f;
    plat::CallLog log;
    RenderSegmentMark(&canvas.port, mark);
    // Each arrow is filled and outlined before the next one starts, so a later arrow covers an
    // earlier one where they meet.
    EXPECT_EQ(
        CallNames(log, {"GdipFillPath", "GdipDrawPath"}),
        (std::vector<std::string>{"GdipFillPath", "GdipDrawPath", "GdipFillPath", "GdipDrawPath"}));
    // Tips at 95 and 105; each chevron reaches one step (10) back.
    const auto v = canvas.View();
    // The first chevron spans 85 to 95 and the second 95 to 105, so 82 is behind both, 88 and 102
    // are inside one each and 108 is past the last tip.
    EXPECT_EQ(RgbAt(v, 82, 50), kBackground);
    EXPECT_EQ(RgbAt(v, 88, 50), kInk);
    EXPECT_EQ(RgbAt(v, 102, 50), kInk);
    EXPECT_EQ(RgbAt(v, 108, 50), kBackground);
}

TEST_F(Renderer, HollowArrowsFillWithTheSketchBackground) {
    // The colour is changed before the canvas is made, because the port takes its colours from the
    // sketch at that moment.
    sketch->settings.colours[7] = RGB(255, 255, 0);
    Canvas canvas(sketch, 200, 100, RGB(128, 128, 128));
    GObj* mark = Mark({100, 50}, {20, 0}, 1, 2);
    RenderSegmentMark(&canvas.port, mark);
    const auto v = canvas.View();
    // One tip at 100; the chevron's inside is the sketch background, not the canvas's.
    EXPECT_EQ(RgbAt(v, 90, 50), RGB(255, 255, 0));
    EXPECT_EQ(RgbAt(v, 120, 50), RGB(128, 128, 128));
    // Open arrows are not filled.
    Canvas open(sketch, 200, 100, RGB(128, 128, 128));
    GObj* openMark = Mark({100, 50}, {20, 0}, 1, 1);
    plat::CallLog log;
    RenderSegmentMark(&open.port, openMark);
    EXPECT_TRUE(CallsNamed(log, "GdipFillPath").empty());
    EXPECT_EQ(RgbAt(open.View(), 95, 50), RGB(128, 128, 128));
}

TEST_F(Renderer, SelectedMarkDrawsItsBoxThenTheMark) {
    Canvas canvas(sketch, 200, 100);
    GObj* mark = Mark({100, 50}, {10, 0}, 1, 0);
    plat::CallLog log;
    RenderSegmentMarkSelected(&canvas.port, mark);
    // The box is filled and outlined first and the tick drawn last, so the mark stays on top of
    // its own selection. The pen calls show that the first pen is the outline's and the second the
    // tick's.
    EXPECT_EQ(CallNames(log, {"GdipFillPolygon", "GdipDrawPolygon", "GfxPenMake", "GdipDrawLine"}),
              (std::vector<std::string>{"GdipFillPolygon", "GfxPenMake", "GdipDrawPolygon",
                                        "GfxPenMake", "GdipDrawLine"}));
    const auto pens = CallsNamed(log, "GfxPenMake");
    EXPECT_EQ(pens[0].args, (Args{double(GfxColorToArgb(kHighlight, 1)), 0.5, 2}));
    // The box at alpha 63 over white: each channel moves 63/255 of the way to the highlight.
    const COLORREF box = RgbAt(canvas.View(), 90, 55);
    EXPECT_NEAR(GetRValue(box), 255 - 255 * 63 / 255, 1);
    EXPECT_NEAR(GetGValue(box), 255 - 95 * 63 / 255, 1);
    EXPECT_EQ(GetBValue(box), 255);
}

// ---- every renderer leaves the port as it found it

struct Look {
    const char* name;
    uint8_t flags;
    // Selection is a second call after the plain drawing and not a flag, so it has its own field.
    bool selected;
};

TEST_F(Renderer, EveryRendererLeavesThePortAsFound) {
    const Look looks[] = {{"plain", 0, false},
                          {"highlighted", kGObjFlagHighlighted, false},
                          {"selected", 0, true},
                          {"traced", kRenderFlagTrace, false}};
    // The makers run inside the loops, so each look gets a new object and no flag is left over
    // from the one before.
    const std::vector<std::function<GObj*()>> makers = {
        [&] {
            return Point({20, 20}, 2);
        },
        [&] {
            return Straight(12, {5, 5}, {30, 20});
        },
        [&] {
            return Straight(13, {5, 5}, {30, 20});
        },
        [&] {
            return Straight(14, {5, 5}, {30, 20}, 0, 0);
        },
        [&] {
            return Circle({20, 20}, 10, 3);
        },
        [&] {
            return Polygon({{5, 5}, {35, 8}, {20, 30}});
        },
        [&] {
            return CircleInterior({20, 20}, 10);
        },
        [&] {
            return Arc({20, 20}, 10, 0, 2, 1);
        },
        [&] {
            return CollinearArc({5, 5}, {35, 30});
        },
        [&] {
            return ArcInterior(26, {20, 20}, 10, 0, 2);
        },
        [&] {
            return ArcInterior(27, {20, 20}, 10, 0, 2);
        },
        [&] {
            return Mark({20, 20}, {8, 2}, 3, 0);
        },
        [&] {
            return Mark({20, 20}, {8, 2}, 2, 2);
        },
        [&] {
            return Mark({20, 20}, {8, 2}, 2, 3);
        },
    };
    // Printing with arrows sends lines and rays down their longer road, with its path, so the
    // checks below cover that one.
    PrintScale.printing = 1;  // with arrows
    KernelPrefs.exportArrows = 1;
    for (int mode : {1, 2}) {
        for (const auto& make : makers) {
            for (const Look& look : looks) {
                GObj* obj = make();
                obj->flags = look.flags;
                const ObjClassRow& row = ObjClassTable[obj->objClass];
                SCOPED_TRACE(std::string(look.name) + ", class " + std::to_string(obj->objClass) +
                             ", mode " + std::to_string(mode));
                Canvas canvas(sketch, 40, 40);
                GpGraphics* g = canvas.port.graphics->graphics->native;
                // An origin other than zero shows whether a renderer puts back what it found; one
                // that merely reset it to 0 would fail.
                GdipSetRenderingOrigin(g, 3, 4);
                DrawPortSetMode(mode, &canvas.port);
                const plat::gdip::GfxState before = g->st;
                // The count is taken after the canvas and its mode are set up, so their objects
                // are on both sides and a difference is a pen, brush or path that was not deleted.
                const long live = plat::GdipLiveObjects();
                row.draw(&canvas.port, obj);
                if (look.selected) row.drawSelected(&canvas.port, obj);
                EXPECT_EQ(canvas.port.mode, mode);
                EXPECT_EQ(canvas.port.dc != nullptr, mode == 1);
                EXPECT_EQ(g->st.smoothing, before.smoothing);
                EXPECT_EQ(g->st.compositing, before.compositing);
                EXPECT_EQ(g->st.originX, 3);
                EXPECT_EQ(g->st.originY, 4);
                EXPECT_EQ(g->st.world.dx, before.world.dx);
                EXPECT_TRUE(g->saved.empty());
                EXPECT_EQ(plat::GdipLiveObjects(), live);
                // A renderer that returned at once would pass all the checks above, so something
                // must have been painted.
                EXPECT_NE(plattest::PixelsNot(canvas.View(), kBackground).size(), 0u);
                // The mode goes back to 2 so that a device context taken for mode 1 is released
                // before the canvas is.
                DrawPortSetMode(2, &canvas.port);
            }
        }
    }
}

TEST_F(Renderer, NothingIsDrawnOnAPortWithoutGraphics) {
    // The zeroed port has a clip rectangle but no graphics, so the renderers have to notice that
    // before they make pens or enter a mode.
    DrawPort bare{};
    bare.clipRect = RECT{0, 0, 40, 40};
    GObj* objs[] = {Point({5, 5}),
                    Straight(14, {1, 1}, {9, 9}),
                    Circle({5, 5}, 3),
                    CircleInterior({5, 5}, 3),
                    Polygon({{1, 1}, {9, 1}, {5, 8}}),
                    Arc({5, 5}, 3, 0, 1),
                    ArcInterior(26, {5, 5}, 3, 0, 1),
                    Mark({5, 5}, {8, 0}, 1, 3)};
    const long live = plat::GdipLiveObjects();
    plat::CallLog log;
    for (GObj* obj : objs) {
        const ObjClassRow& row = ObjClassTable[obj->objClass];
        row.draw(&bare, obj);
        row.drawSelected(&bare, obj);
    }
    // The mode keeps its initial 0, which shows that the guard did not leave the port in mode 2.
    EXPECT_EQ(bare.mode, 0);
    EXPECT_TRUE(CallsNamed(log, "GdipDrawLine").empty());
    // An equal count means that no pen or brush was made and then forgotten when drawing turned
    // out to be impossible.
    EXPECT_EQ(plat::GdipLiveObjects(), live);
}

}  // namespace
