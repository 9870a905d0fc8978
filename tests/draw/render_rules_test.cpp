// What every renderer shares: opacity and colours, pens and brushes, the render guard, thinning
// and the style tables.
#include <gtest/gtest.h>

#include <vector>

#include "draw/layer.h"
#include "draw/rendergeom.h"
#include "plat/gdiplus_draw.h"
#include "tests/draw/render_fixture.h"

namespace {

using rendertest::CallNames;
using rendertest::CallsNamed;
using rendertest::Canvas;
using rendertest::kHighlight;
using rendertest::kSelection;

// Checks the drawing rules that renderers share by calling their helpers directly and comparing
// colours, widths and logged calls with worked numbers. A typical test makes one object, then
// changes its flags, genus or style indices in place for a table of cases. The helpers also read
// globals, such as the fade level and the scaled style tables, so a test sets the values it
// depends on and the fixture's tear-down puts them back. A call log sees the calls made after its
// construction, so where it is declared decides what is counted.
class RenderRules : public rendertest::RenderFixture {};

constexpr COLORREF kRed = RGB(255, 0, 0);

// Alpha goes in the top byte and blue in the lowest, so Argb(127, 255, 0, 0) is 0x7FFF0000. A
// COLORREF keeps red in its lowest byte, so the two forms cannot be compared directly.
ARGB Argb(int a, int r, int g, int b) {
    return ARGB(a) << 24 | ARGB(r) << 16 | ARGB(g) << 8 | ARGB(b);
}

// ---- opacity and colours

TEST_F(RenderRules, OpacityAndFillArgb) {
    struct Case {
        const char* what;
        int genus;
        uint8_t flags;
        int fadeLevel;
        float expectOpacity;
        // The alpha is the object's own opacity times the factor from its flags, times 255,
        // truncated: 0.5 x 0.75 x 255 = 95.6 gives 95, and 0.5 x 0.5 x 255 = 63.75 gives 63.
        int expectAlpha;  // of opacity 0.5 red
    };
    // The fading rows fit 1 - level / 20, so level 5 gives 0.75 and level 20 gives nothing. Traced
    // interiors keep 0.75 where other traced genera get 0.5. When several flags are set one factor
    // is picked and they are not multiplied: preview with trace gives 0.5, not 0.375.
    const Case cases[] = {
        {"plain", 14, 0, 0, 1.0f, 127},
        {"preview", 14, kRenderFlagPreview, 0, 0.5f, 63},
        {"fading at level 5", 14, kRenderFlagFading, 5, 0.75f, 95},
        {"fading at level 20", 14, kRenderFlagFading, 20, 0.0f, 0},
        {"traced interior", 15, kRenderFlagTrace, 0, 0.75f, 95},
        {"traced circle interior", 16, kRenderFlagTrace, 0, 0.75f, 95},
        {"traced arc interior", 25, kRenderFlagTrace, 0, 0.75f, 95},
        {"traced sector", 26, kRenderFlagTrace, 0, 0.75f, 95},
        {"traced arc segment", 27, kRenderFlagTrace, 0, 0.75f, 95},
        {"traced arc", 24, kRenderFlagTrace, 0, 0.5f, 63},
        {"traced segment", 14, kRenderFlagTrace, 0, 0.5f, 63},
        {"traced union genus", 83, kRenderFlagTrace, 0, 0.5f, 63},
        {"fading beats preview", 15, kRenderFlagFading | kRenderFlagPreview | kRenderFlagTrace, 5,
         0.75f, 95},
        {"preview beats trace", 15, kRenderFlagPreview | kRenderFlagTrace, 0, 0.5f, 63},
        {"highlight changes nothing", 14, kGObjFlagHighlighted, 0, 1.0f, 127},
    };
    // A point's record serves all the cases with its genus overwritten, since the factor is asked
    // for by genus and flags and not by class.
    GObj* obj = Point({10, 10});
    obj->colour = kRed;
    obj->opacity = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The level is a global, so it is set for the cases that do not fade too; otherwise the 20
        // of one case would carry over into the next.
        RenderFadeLevel = c.fadeLevel;
        obj->genus = c.genus;
        obj->flags = c.flags;
        // The factor alone leaves out the object's opacity of 0.5; the fill colour on the next
        // line includes it.
        EXPECT_FLOAT_EQ(RenderObjectOpacity(c.genus, c.flags), c.expectOpacity);
        EXPECT_EQ(RenderObjectFillArgb(obj), Argb(c.expectAlpha, 255, 0, 0));
    }
}

TEST_F(RenderRules, ColourToArgbTruncatesAndLimitsTheAlpha) {
    EXPECT_EQ(GfxColorToArgb(RGB(1, 2, 3), 1.0), Argb(255, 1, 2, 3));
    // 0.999 x 255 = 254.7 tells truncation from rounding, which would give 255.
    EXPECT_EQ(GfxColorToArgb(RGB(1, 2, 3), 0.999), Argb(254, 1, 2, 3));
    // Without the limit 1.5 x 255 = 382 would not fit the alpha byte. The negative opacity below
    // is held at 0 in the same way.
    EXPECT_EQ(GfxColorToArgb(RGB(1, 2, 3), 1.5), Argb(255, 1, 2, 3));
    EXPECT_EQ(GfxColorToArgb(RGB(1, 2, 3), -0.5), Argb(0, 1, 2, 3));
}

// A line thinner than one pixel is drawn fainter: its alpha is scaled by its width, and widths of
// 1 and more leave it at 255.
TEST_F(RenderRules, LineArgbByWidthAndHighlight) {
    Canvas canvas(sketch, 8, 8);
    struct Case {
        const char* what;
        // The scale multiplies the style's width before the alpha is taken: style 0 is 0.5 wide,
        // so at scale 0.5 it is 0.25 wide and its alpha 63.
        double scale;  // of the style tables
        int lineWidth;
        uint8_t flags;
        ARGB expect;
    };
    // The highlighted case has the thinnest style yet full alpha, as highlighting adds 2 to the
    // width and 2.5 is past the one pixel limit. Its colour is the port's selection colour, not
    // the object's red.
    const Case cases[] = {
        {"highlighted: selection at alpha 255", 1.0, 0, kGObjFlagHighlighted, Argb(255, 250, 5, 5)},
        {"w = 0.5 halves the alpha", 1.0, 0, 0, Argb(127, 255, 0, 0)},
        {"w = 0.25 at factor 0.5 quarters it", 0.5, 0, 0, Argb(63, 255, 0, 0)},
        {"w = 0.5 at factor 0.5 halves it", 0.5, 1, 0, Argb(127, 255, 0, 0)},
        {"w = 1 leaves it", 1.0, 1, 0, Argb(255, 255, 0, 0)},
        {"w = 3 leaves it", 1.0, 2, 0, Argb(255, 255, 0, 0)},
    };
    GObj* obj = Straight(14, {0, 0}, {4, 4});
    obj->colour = kRed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StyleTablesSetScale(c.scale);
        obj->lineWidth = c.lineWidth;
        obj->flags = c.flags;
        EXPECT_EQ(RenderObjectLineArgb(obj, &canvas.port), c.expect);
    }
}

// An object that is not highlighted has no highlight colour unless the caller asks for a frame,
// and then it gets the port's highlight colour. A highlighted one gets the selection colour
// instead, scaled by the factor of its flags. The result false means that there is nothing to
// draw.
TEST_F(RenderRules, HighlightArgbForFramesAndWithout) {
    Canvas canvas(sketch, 8, 8);
    GObj* obj = Point({1, 1});
    ARGB argb = 0;
    EXPECT_FALSE(RenderHighlightArgb(obj, &canvas.port, false, &argb));
    EXPECT_TRUE(RenderHighlightArgb(obj, &canvas.port, true, &argb));
    EXPECT_EQ(argb, GfxColorToArgb(kHighlight, 1.0));
    // The preview flag brings the factor 0.5 seen in the last expectation, so highlighting does
    // not override preview here.
    obj->flags = kGObjFlagHighlighted | kRenderFlagPreview;
    EXPECT_TRUE(RenderHighlightArgb(obj, &canvas.port, false, &argb));
    EXPECT_EQ(argb, GfxColorToArgb(kSelection, 0.5));
}

// ---- pens and brushes

TEST_F(RenderRules, PenDashStyles) {
    struct Case {
        int dash;
        DashStyle style;
        DashCap cap;
        std::vector<double> array;
    };
    // Dash lengths count in pen widths, so {6, 4} on this 2.5 wide pen means dashes of 15 pixels
    // and gaps of 10. Index 7 is not a known dash and falls back to solid.
    const Case cases[] = {
        {0, DashStyleDot, DashCapRound, {}},
        {1, DashStyleCustom, DashCapFlat, {6, 4}},
        {2, DashStyleSolid, DashCapFlat, {}},
        {7, DashStyleSolid, DashCapFlat, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dash);
        GpPen* pen = GfxPenMake(0xFF112233, 2.5f, c.dash);
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(pen->color, 0xFF112233u);
        EXPECT_EQ(pen->width, 2.5);
        EXPECT_EQ(pen->dash, c.style);
        EXPECT_EQ(pen->cap, c.cap);
        EXPECT_EQ(pen->custom, c.array);
        // The pen belongs to the caller, who deletes it.
        GdipDeletePen(pen);
    }
}

TEST_F(RenderRules, ObjectPensByCallLog) {
    Canvas canvas(sketch, 8, 8);
    GObj* obj = Straight(14, {0, 0}, {4, 4}, 1, 0);
    obj->colour = kRed;
    plat::CallLog log;
    GpPen* plain = RenderMakeObjectPen(&canvas.port, obj);
    obj->flags = kGObjFlagHighlighted;
    GpPen* highlighted = RenderMakeObjectPen(&canvas.port, obj);
    // The logged arguments are the colour, the width and the dash index, in that order.
    const auto made = CallsNamed(log, "GfxPenMake");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].args, (std::vector<double>{double(Argb(255, 255, 0, 0)), 1.0, 0.0}));
    // Two wider, solid, in the selection colour.
    EXPECT_EQ(made[1].args, (std::vector<double>{double(Argb(255, 250, 5, 5)), 3.0, 2.0}));
    EXPECT_EQ(plain->dash, DashStyleDot);
    EXPECT_EQ(highlighted->dash, DashStyleSolid);
    GdipDeletePen(plain);
    GdipDeletePen(highlighted);

    // The flag stays on to show that a border pen ignores it: it keeps the object's red and width
    // 1, and takes its alpha from the opacity, 0.5 x 255 = 127.
    obj->flags = kGObjFlagHighlighted;
    obj->opacity = 0.5f;
    GpPen* border = RenderBorderPen(obj);
    // A bevel cuts the corner off where a mitre would let a sharp polygon corner stick out as a
    // spike.
    EXPECT_EQ(border->join, LineJoinBevel);
    EXPECT_EQ(border->width, 1.0);  // never widened
    EXPECT_EQ(border->color, Argb(127, 255, 0, 0));
    // This pen is made from the port alone, so the object's opacity of 0.5 cannot reach it and its
    // alpha is 255.
    GpPen* outline = RenderHighlightPen(&canvas.port);
    EXPECT_EQ(outline->join, LineJoinBevel);
    EXPECT_EQ(outline->width, 3.0);
    EXPECT_EQ(outline->color, Argb(255, 250, 5, 5));
    GdipDeletePen(border);
    GdipDeletePen(outline);
}

TEST_F(RenderRules, AreaBrushesAndHatchOrigin) {
    Canvas canvas(sketch, 8, 8);
    GObj* obj = CircleInterior({4, 4}, 3, 0.5f);
    obj->colour = kRed;
    GpSolidFill* fill = AreaGObjBrush(obj);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(static_cast<SolidFillRec*>(static_cast<GpBrush*>(fill))->color, Argb(127, 255, 0, 0));
    GdipDeleteBrush(fill);
    GpHatch* hatch = AreaGObjSelectionBrush(&canvas.port);
    ASSERT_NE(hatch, nullptr);
    auto* rec = static_cast<HatchRec*>(static_cast<GpBrush*>(hatch));
    EXPECT_EQ(rec->fore, Argb(255, 0, 160, 255));
    // The hatch's background has alpha 0, so the area stays visible between the hatch lines.
    EXPECT_EQ(rec->back, Argb(0, 255, 255, 255));
    GdipDeleteBrush(hatch);

    canvas.port.scrollOrigin = {100, 200};
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, &canvas.port, obj);
    // 2 is the last count at which the origin is still set and 3 the first at which it is left
    // alone.
    for (int count : {0, 2, 3, 10}) {
        SCOPED_TRACE(count);
        canvas.port.everyNth.count = count;
        plat::CallLog log;
        // The origin is the anchor less the scroll origin, truncated: 150.9 - 100 gives 50 and
        // 260.2 - 200 gives 60. The guard has to be entered first, as the call works through it.
        RenderHatchOrigin(&guard, {150.9, 260.2});
        const auto set = CallsNamed(log, "GdipSetRenderingOrigin");
        if (count <= 2) {
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0].args, (std::vector<double>{50, 60}));
        } else {
            EXPECT_TRUE(set.empty());
        }
    }
    DrawPortLeaveGdiPlus(&guard);
}

// ---- the render guard

TEST_F(RenderRules, GuardByGenusAndFlags) {
    struct Case {
        const char* what;
        int genus;
        uint8_t flags;
        bool saves;
        bool sourceCopy;
    };
    // Source copy is kept for traced interiors, whose overlapping passes must replace each other.
    // Other traced genera get a saved state with smoothing off but still blend. Genus 72 is saved
    // without needing a flag.
    const Case cases[] = {
        {"traced interior", 15, kRenderFlagTrace, true, true},
        {"traced arc interior", 25, kRenderFlagTrace, true, true},
        {"traced sector", 26, kRenderFlagTrace, true, true},
        {"traced arc segment", 27, kRenderFlagTrace, true, true},
        {"traced arc", 24, kRenderFlagTrace, true, false},
        {"traced line", 14, kRenderFlagTrace, true, false},
        {"traced union genus", 83, kRenderFlagTrace, true, false},
        {"transformed picture", 72, 0, true, false},
        {"plain interior", 15, 0, false, false},
        {"plain line", 14, kGObjFlagHighlighted, false, false},
    };
    // Mode 1 holds a device context and mode 2 does not, so both ways into the guard are covered.
    for (int mode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(mode));
            Canvas canvas(sketch, 8, 8);
            DrawPortSetMode(mode, &canvas.port);
            GpGraphics* g = canvas.port.graphics->graphics->native;
            // This is a copy, taken after the mode is set, so that the comparison after leaving
            // covers the guard's own changes only.
            const plat::gdip::GfxState before = g->st;
            GObj* obj = Point({2, 2});
            obj->genus = c.genus;
            obj->flags = c.flags;
            plat::CallLog log;
            RenderGuard guard;
            DrawPortEnterGdiPlus(&guard, &canvas.port, obj);
            EXPECT_EQ(canvas.port.mode, 2);
            EXPECT_EQ(canvas.port.dc, nullptr);
            EXPECT_EQ(g->st.compositing,
                      c.sourceCopy ? CompositingModeSourceCopy : CompositingModeSourceOver);
            EXPECT_EQ(g->st.smoothing, c.saves ? SmoothingModeNone : SmoothingModeHighQuality);
            DrawPortLeaveGdiPlus(&guard);
            EXPECT_EQ(canvas.port.mode, mode);
            // After leaving, the field holds the mode used for drawing and not the one that was
            // restored, so it cannot be read for the caller's mode any more.
            EXPECT_EQ(guard.previousMode, 2);
            EXPECT_EQ(canvas.port.dc != nullptr, mode == 1);
            EXPECT_EQ(g->st.compositing, before.compositing);
            EXPECT_EQ(g->st.smoothing, before.smoothing);
            // A save without its restore would leave an entry here.
            EXPECT_TRUE(g->saved.empty());
            EXPECT_EQ(CallsNamed(log, "GdipSaveGraphics").size(), c.saves ? 1u : 0u);
            EXPECT_EQ(CallsNamed(log, "GdipRestoreGraphics").size(), c.saves ? 1u : 0u);
            // Back to mode 2 so that the device context held in mode 1 is given up before the
            // canvas goes out of scope.
            DrawPortSetMode(2, &canvas.port);
        }
    }
}

TEST_F(RenderRules, GuardCopiesTheStyleIndices) {
    Canvas canvas(sketch, 8, 8);
    GObj* obj = Point({2, 2}, 3);
    obj->lineWidth = 2;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, &canvas.port, obj);
    EXPECT_EQ(guard.lineWidth, 2);
    EXPECT_EQ(guard.pointSize, 3);
    DrawPortLeaveGdiPlus(&guard);
    // The indices are taken on entering, so a flag changed between two guards counts for the
    // second. Highlighted, point style 3 is drawn as style 2.
    obj->flags = kGObjFlagHighlighted;
    DrawPortEnterGdiPlus(&guard, &canvas.port, obj);
    EXPECT_EQ(guard.pointSize, 2);
    DrawPortLeaveGdiPlus(&guard);
}

// A translucent traced interior replaces the trace pixels under it rather than piling up, so a
// second pass over the same place leaves the pixel as the first left it. Sectors and arc segments
// are traced as interiors too.
TEST_F(RenderRules, TracedInteriorDrawnTwiceIsDrawnOnce) {
    struct Case {
        const char* what;
        GObj* obj;
        void (*draw)(DrawPort*, GObj*);
    };
    // Each covers the probe (10, 10) well inside: the arcs run nearly all the way round.
    const Case cases[] = {
        {"circle interior", CircleInterior({10, 10}, 6, 0.5f), RenderCircleInterior},
        {"sector", ArcInterior(26, {12, 10}, 7, 0.2, 6.0, 0.5f), RenderArcInterior},
        {"arc segment", ArcInterior(27, {12, 10}, 7, 0.2, 6.0, 0.5f), RenderArcInterior},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawLayer layer{};
        const Rect16 area = {0, 0, 20, 20};
        LayerEnsureCovers(&area, &layer);
        ASSERT_NE(layer.bitmap, nullptr);
        DrawPort port{};
        DrawPortSetSketchColors(sketch, &port);
        // The clip rectangle reaches well past the 20 by 20 area, so it cuts nothing off the
        // shapes.
        port.clipRect = RECT{-20, -20, 40, 40};
        DrawPortSetGraphicsFrom(&port, PortGraphicsWrap(LayerGraphics(&layer)));
        auto pixel = [&] {
            // The row length is the layer's own width and not the 20 asked for, so the probe hits
            // (10, 10) whatever size the layer was given.
            return reinterpret_cast<const uint32_t*>(layer.bitmap->pixels)[10 * layer.width + 10];
        };
        c.obj->flags = kRenderFlagTrace;
        c.draw(&port, c.obj);
        const uint32_t once = pixel();
        EXPECT_EQ(once >> 24, 95u);  // 0.75 x 0.5 of 255
        c.draw(&port, c.obj);
        EXPECT_EQ(pixel(), once);
        // Drawn plainly, the same translucent area does pile up.
        c.obj->flags = 0;
        c.draw(&port, c.obj);
        // Blending 127 over the 95 already there gives about 127 + 95 x 128 / 255 = 174.
        EXPECT_GT(pixel() >> 24, once >> 24);
        DrawPortFreeGraphics(&port);
        LayerFree(&layer);
    }
}

// ---- thinning

TEST_F(RenderRules, ThinningDrawsEveryStepPlusOneth) {
    Canvas canvas(sketch, 8, 8);
    auto drawn = [&](int step, int copies) {
        // Resetting the whole counter makes the run begin on a drawn copy; a leftover count would
        // shift the pattern.
        canvas.port.everyNth = {step, 0, 0};
        std::vector<int> out;
        for (int i = 1; i <= copies; ++i)
            if (RenderThinningDraw(&canvas.port)) out.push_back(i);
        return out;
    };
    EXPECT_EQ(drawn(0, 5), (std::vector<int>{1, 2, 3, 4, 5}));
    // A step of 3 skips three copies after a drawn one, a cycle of four.
    EXPECT_EQ(drawn(3, 12), (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(canvas.port.everyNth.count, 3);
    EXPECT_EQ(drawn(1, 6), (std::vector<int>{1, 3, 5}));

    // Copies skipped because they are not repainted still count.
    canvas.port.everyNth = {3, 0, 0};
    std::vector<int> out;
    // The even copies are only counted. If they were not, the odd ones 1, 3, 5, 7, 9, 11 would be
    // the sequence to thin, and its first and fifth members would draw: 1 and 9, without 5.
    for (int i = 1; i <= 12; ++i) {
        if (i % 2 == 0) {
            DrawPortStepCounter(&canvas.port);
        } else if (RenderThinningDraw(&canvas.port)) {
            out.push_back(i);
        }
    }
    EXPECT_EQ(out, (std::vector<int>{1, 5, 9}));
}

TEST_F(RenderRules, ThinnedRendererSkipsItsCopy) {
    Canvas canvas(sketch, 8, 8);
    GObj* obj = Point({4, 4});
    canvas.port.everyNth = {3, 0, 0};
    plat::CallLog log;
    // The count lives in the port between calls, so of five copies at step 3 the first and the
    // fifth are filled.
    for (int i = 0; i < 5; ++i) RenderPoint(&canvas.port, obj);
    EXPECT_EQ(CallsNamed(log, "GdipFillEllipse").size(), 2u);
}

// ---- style tables

TEST_F(RenderRules, StyleTablesAtScaleOneAreTheTemplates) {
    // The tables are globals, so the scale is set here and not taken as found. The comparisons can
    // be exact because the template values are binary fractions and are multiplied by 1.
    StyleTablesSetScale(1.0);
    const PointStyle points[4] = {{1.5f, 0, 1, 1, 1, 16, 2},
                                  {2, 1, 1.5f, 1.5f, 2, 20, 2.5f},
                                  {4, 1.25f, 2, 2.25f, 3, 24, 3},
                                  {6, 1.5f, 3, 3, 2, 30, 4}};
    const LineStyle lines[4] = {{0.5f, 2, 6, 2, 2, 2, 0.5f},
                                {1, 2, 6.5f, 2, 2, 2, 1},
                                {3, 2.5f, 8, 3, 3, 3, 3},
                                {5, 3.5f, 12, 4, 4, 2, 5}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const PointStyle& p = PointStyleTable[i];
        EXPECT_EQ(p.radius, points[i].radius);
        EXPECT_EQ(p.outlineWidth, points[i].outlineWidth);
        EXPECT_EQ(p.selectionRingWidth, points[i].selectionRingWidth);
        EXPECT_EQ(p.dotRadius, points[i].dotRadius);
        EXPECT_EQ(p.highlightIndex, points[i].highlightIndex);
        EXPECT_EQ(p.markRadius, points[i].markRadius);
        EXPECT_EQ(p.extra, points[i].extra);
        const LineStyle& l = LineStyleTable[i];
        EXPECT_EQ(l.width, lines[i].width);
        EXPECT_EQ(l.endDotRadius, lines[i].endDotRadius);
        EXPECT_EQ(l.arrowSize, lines[i].arrowSize);
        EXPECT_EQ(l.selectionOffset, lines[i].selectionOffset);
        EXPECT_EQ(l.extra, lines[i].extra);
        EXPECT_EQ(l.axisAltIndex, lines[i].axisAltIndex);
        EXPECT_EQ(l.markWidth, lines[i].markWidth);
    }
    EXPECT_EQ(StylePenReach, 12);
}

// Lengths are multiplied by the scale, 1.5 x 2.5 = 3.75, while indices into the tables must stay
// whole and are copied.
TEST_F(RenderRules, StyleTablesRescale) {
    StyleTablesSetScale(2.5);
    EXPECT_EQ(PointStyleTable[0].radius, 3.75f);
    EXPECT_EQ(PointStyleTable[2].outlineWidth, 3.125f);
    EXPECT_EQ(PointStyleTable[3].markRadius, 75.0f);
    EXPECT_EQ(PointStyleTable[3].highlightIndex, 2);  // copied
    EXPECT_EQ(LineStyleTable[0].selectionOffset, 5);  // floor(2.5 x 2 + 0.5)
    EXPECT_EQ(LineStyleTable[2].selectionOffset, 8);  // 7.5 rounds up
    EXPECT_EQ(LineStyleTable[3].width, 12.5f);
    EXPECT_EQ(LineStyleTable[3].extra, 10.0f);
    EXPECT_EQ(LineStyleTable[2].axisAltIndex, 3);  // copied
    EXPECT_EQ(LineStyleTable[2].markWidth, 3.0f);  // copied, not rescaled
    EXPECT_EQ(StylePenReach, 30);
    StyleTablesSetScale(0.5);
    EXPECT_EQ(StylePenReach, 6);  // the arrow of style 3
    // The arrow alone would give 4.8, rounded up to 5; the ring's 5.1 rounds up to 6, so the reach
    // is the larger of the two.
    StyleTablesSetScale(0.4);
    // The selection ring of point style 3 (2.4 + 1.5 + 1.2) passes the arrow of style 3 (4.8).
    EXPECT_EQ(StylePenReach, 6);
    // Scales apply to the templates and do not build on one another. If they did, 2.5 x 0.5 x 0.4
    // x 1 = 0.5 would leave the first radius at 0.75 instead of 1.5.
    StyleTablesSetScale(1.0);
    EXPECT_EQ(StylePenReach, 12);
    EXPECT_EQ(PointStyleTable[0].radius, 1.5f);
}

TEST_F(RenderRules, HighlightStyles) {
    // Highlighting moves a point one style up, except that the last style goes down to 2.
    const int expected[4] = {1, 2, 3, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RenderPointStyleHighlight(i), expected[i]) << i;
    EXPECT_EQ(RenderPointStyleHighlight(9), 2);  // indices are clamped
}

// Highlighting adds 2 to the width and 1 to the selection offset, and makes the dash solid. The
// offset grows so that the selection lines stay clear of the wider stroke.
TEST_F(RenderRules, EffectiveWidthDashAndOffset) {
    GObj* obj = Straight(14, {0, 0}, {1, 1}, 0, 1);
    EXPECT_EQ(RenderObjectLineWidth(obj), 0.5f);
    EXPECT_EQ(RenderObjectDash(obj), 1);
    EXPECT_EQ(RenderObjectSelectionOffset(obj), 2);
    obj->flags = kGObjFlagHighlighted;
    EXPECT_EQ(RenderObjectLineWidth(obj), 2.5f);
    EXPECT_EQ(RenderObjectDash(obj), 2);
    EXPECT_EQ(RenderObjectSelectionOffset(obj), 3);
}

}  // namespace
