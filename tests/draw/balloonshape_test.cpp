// Balloon shapes: the geometry around the anchor, the outline with and without its tail, the
// shadow's brush and clip, and the drawn balloon's pixels.
#include "draw/balloonshape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plat/call_log.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/plat_probes.h"
#include "text/textsvc.h"

namespace {

using rendertest::CallsNamed;
using rendertest::Canvas;

class BalloonShape : public rendertest::RenderFixture {};

struct Geometry {
    int ok;
    Rect16 rect;
    Point16 origin;
    Rect16 text;
};

Geometry GeometryOf(int type, int w, int h, int tailRoom) {
    Geometry g{};
    g.ok = GfxGradientShapeGeometry(type, w, h, tailRoom, &g.rect, &g.origin, &g.text);
    return g;
}

bool SameRect(const Rect16& a, const Rect16& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The outline's calls: "L x y" for lines and "C cx cy x y" for curves.
std::vector<std::string> OutlineCalls(const plat::CallLog& log) {
    std::vector<std::string> out;
    for (const plat::CallRecord& r : log.Records()) {
        if (r.name != "PathBuilderLineTo" && r.name != "PathBuilderCurveTo") continue;
        std::string s = r.name == "PathBuilderLineTo" ? "L" : "C";
        for (double a : r.args) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " %g", a);
            s += buf;
        }
        out.push_back(s);
    }
    return out;
}

bool Dark(COLORREF c) {
    return GetRValue(c) < 160 && GetGValue(c) < 160 && GetBValue(c) < 160;
}

}  // namespace

TEST_F(BalloonShape, GeometryAroundTheAnchor) {
    struct Case {
        const char* what;
        int type, w, h, tailRoom;
        Rect16 rect;
        Point16 origin;
        Rect16 text;
    };
    const Case cases[] = {
        // 20 + 6 is raised to the minimum 31: the box is 31 + 7 = 38 wide.
        {"type 0, one line 20 wide, tail room",
         0,
         20,
         15,
         1,
         {5, -38, 43, -2},
         {8, -35},
         {5, -38, 31, -17}},
        {"type 1 without tail room",
         1,
         100,
         15,
         0,
         {-117, -28, -4, -2},
         {-114, -25},
         {-117, -28, -11, -7}},
        // Below the anchor the tail room is above the text: the text starts 13 below the top.
        {"type 2, tail room", 2, 50, 20, 1, {5, 3, 68, 44}, {8, 16}, {5, 13, 61, 39}},
        {"type 3 without tail room", 3, 50, 20, 0, {-67, 3, -4, 34}, {-64, 6}, {-67, 3, -11, 29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Geometry g = GeometryOf(c.type, c.w, c.h, c.tailRoom);
        ASSERT_EQ(g.ok, 1);
        EXPECT_TRUE(SameRect(g.rect, c.rect))
            << g.rect.left << " " << g.rect.top << " " << g.rect.right << " " << g.rect.bottom;
        EXPECT_EQ(g.origin.x, c.origin.x);
        EXPECT_EQ(g.origin.y, c.origin.y);
        EXPECT_TRUE(SameRect(g.text, c.text))
            << g.text.left << " " << g.text.top << " " << g.text.right << " " << g.text.bottom;
    }
    EXPECT_EQ(GeometryOf(0, 20, 15, 1).rect.right - GeometryOf(0, 20, 15, 1).rect.left, 38);
    EXPECT_EQ(GeometryOf(4, 20, 15, 1).ok, 0);
    EXPECT_EQ(GeometryOf(-1, 20, 15, 1).ok, 0);
}

TEST_F(BalloonShape, OutlineWithAndWithoutItsTail) {
    Canvas canvas(sketch, 10, 10);
    // Type 2 with tail room and a shown tail: L 5, T 3 + 10, R 68 - 6, B 44 - 4.
    {
        plat::CallLog log;
        PathBuilder b;
        PathBuilderBegin(&canvas.port, &b);
        const Rect16 r = {5, 3, 68, 44};
        GfxBalloonOutline(&r, 2, 1, 1, &b);
        PathBuilderEnd(&b);
        const std::vector<std::string> expected = {
            "L 19 13",           "L 5 3",   "L 33 13",           "L 59 13",
            "C 61.5 13.5 62 16", "L 62 37", "C 61.5 39.5 59 40", "L 8 40",
            "C 5.5 39.5 5 37",   "L 5 16",  "C 5.5 13.5 8 13"};
        EXPECT_EQ(OutlineCalls(log), expected);
    }
    // Type 0 with tail room but no shown tail: a plain rounded box, the room left empty.
    {
        plat::CallLog log;
        PathBuilder b;
        PathBuilderBegin(&canvas.port, &b);
        const Rect16 r = {5, -38, 43, -2};
        GfxBalloonOutline(&r, 0, 1, 0, &b);
        PathBuilderEnd(&b);
        const std::vector<std::string> expected = {
            "L 34 -38", "C 36.5 -37.5 37 -35", "L 37 -19", "C 36.5 -16.5 34 -16",
            "L 8 -16",  "C 5.5 -16.5 5 -19",   "L 5 -35",  "C 5.5 -37.5 8 -38"};
        EXPECT_EQ(OutlineCalls(log), expected);
    }
    // Every type's shown tail ends near the anchor, on the side that faces it.
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        const Geometry g = GeometryOf(type, 40, 15, 1);
        plat::CallLog log;
        PathBuilder b;
        PathBuilderBegin(&canvas.port, &b);
        GfxBalloonOutline(&g.rect, type, 1, 1, &b);
        PathBuilderEnd(&b);
        const auto lines = CallsNamed(log, "PathBuilderLineTo");
        double nearest = 1e9;
        for (const auto& l : lines) nearest = std::min(nearest, std::hypot(l.args[0], l.args[1]));
        EXPECT_LT(nearest, 12);
        EXPECT_EQ(lines.size(), 7u) << "three more lines than without the tail";
        plat::CallLog plain;
        PathBuilder p;
        PathBuilderBegin(&canvas.port, &p);
        GfxBalloonOutline(&g.rect, type, 1, 0, &p);
        PathBuilderEnd(&p);
        EXPECT_EQ(CallsNamed(plain, "PathBuilderLineTo").size(), 4u);
    }
}

TEST_F(BalloonShape, OpacityGivesTheBoxShadowAndRimAlphas) {
    struct Case {
        float opacity;
        double box, centre, rim;
    };
    const Case cases[] = {{1.0f, 255, 63, 3}, {0.5f, 128, 32, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        Canvas canvas(sketch, 100, 80);
        MfsRenderContext rc{};
        rc.opacity = c.opacity;
        const Geometry g = GeometryOf(2, 40, 15, 1);
        const Rect16 box = {int16_t(g.rect.left + 20), int16_t(g.rect.top + 10),
                            int16_t(g.rect.right + 20), int16_t(g.rect.bottom + 10)};
        plat::CallLog log;
        GfxDrawGradientShape(&box, 2, &canvas.port, nullptr, &rc, 1, 1);
        const auto brush = CallsNamed(log, "GfxGradientBrushForShape");
        ASSERT_EQ(brush.size(), 1u);
        EXPECT_EQ(brush[0].args[0], c.centre);
        EXPECT_EQ(brush[0].args[1], c.rim);
        // Focus scales from the moved path's bounds: dense inside, a 6 and 4 pixel band.
        EXPECT_GT(brush[0].args[2], 0.8);
        EXPECT_LT(brush[0].args[2], 1.0);
        EXPECT_GT(brush[0].args[3], 0.8);
        EXPECT_LT(brush[0].args[3], 1.0);
        const auto fills = CallsNamed(log, "GdipCreateSolidFill");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(uint32_t(fills[0].args[0]), (uint32_t(c.box) << 24) | 0xEDEDF9u);
        const auto pens = CallsNamed(log, "GdipCreatePen1");
        ASSERT_EQ(pens.size(), 1u);
        EXPECT_EQ(uint32_t(pens[0].args[0]), uint32_t(c.box) << 24);
        EXPECT_EQ(pens[0].args[1], 1);
        // The clip is back: the whole port takes a fill made after the call.
        EXPECT_EQ(canvas.port.mode, 2);
        GpSolidFill* red = nullptr;
        ASSERT_EQ(GdipCreateSolidFill(0xFFFF0000, &red), Ok);
        GdipFillRectangle(canvas.port.graphics->graphics->native, red, -10, -10, 120, 100);
        GdipDeleteBrush(red);
        EXPECT_EQ(plattest::PixelsNot(canvas.View(), RGB(255, 0, 0)).size(), 0u);
    }
}

TEST_F(BalloonShape, DrawnBalloonsHaveBoxOutlineShadowAndTail) {
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        Canvas canvas(sketch, 160, 120);
        const Point16 anchor = {80, 60};
        const Geometry g = GeometryOf(type, 40, 16, 1);
        const Rect16 box = {int16_t(g.rect.left + anchor.x), int16_t(g.rect.top + anchor.y),
                            int16_t(g.rect.right + anchor.x), int16_t(g.rect.bottom + anchor.y)};
        MfsRenderContext rc{};
        rc.opacity = 1.0f;
        GfxDrawGradientShape(&box, type, &canvas.port, nullptr, &rc, 1, 1);
        const plat::PixelView v = canvas.View();
        // The body: L, T, R, B as the outline has them.
        const int L = box.left, R = box.right - 6;
        const int T = box.top + (type >= 2 ? 10 : 0), B = box.bottom - 4 - (type <= 1 ? 10 : 0);
        const int cx = anchor.x + (g.text.left + g.text.right) / 2;
        const int cy = anchor.y + (g.text.top + g.text.bottom) / 2;
        EXPECT_EQ(plattest::RgbAt(v, cx, cy), RGB(237, 237, 249)) << "the text centre";
        // Black outline on each edge (half-pixel coverage on either side of the line).
        auto edge = [&](int x0, int y0, int x1, int y1) {
            return Dark(plattest::RgbAt(v, x0, y0)) || Dark(plattest::RgbAt(v, x1, y1));
        };
        EXPECT_TRUE(edge(L, cy, L - 1, cy)) << "left";
        EXPECT_TRUE(edge(R, cy, R - 1, cy)) << "right";
        // Top and bottom away from the tails (between L + 14 and L + 28, or R - 28 and R - 14).
        EXPECT_TRUE(edge(R - 6, T, R - 6, T - 1)) << "top";
        EXPECT_TRUE(edge(R - 6, B, R - 6, B - 1)) << "bottom";
        // The shadow: darker than the white page just outside the right edge and below the bottom
        // edge (inside the path moved by (6, 4)), and nothing beyond it.
        const COLORREF right = plattest::RgbAt(v, R + 3, cy + 4);
        const COLORREF below = plattest::RgbAt(v, cx + 6, B + 2);
        EXPECT_LT(GetRValue(right), 255);
        EXPECT_LT(GetRValue(below), 255);
        EXPECT_EQ(GetRValue(right), GetGValue(right)) << "a grey shadow";
        EXPECT_EQ(plattest::RgbAt(v, R + 10, cy), RGB(255, 255, 255));
        // The tail's tip near the anchor is drawn.
        const int tipX = type == 0 || type == 2 ? L : R;
        const int tipY = type <= 1 ? B + 10 : T - 10;
        EXPECT_TRUE(edge(tipX, tipY, tipX - 1, tipY) || edge(tipX, tipY - 1, tipX, tipY + 1))
            << tipX << "," << tipY;
    }
}

TEST_F(BalloonShape, TheBoxIsNotDarkenedByItsShadow) {
    // At half opacity the translucent box shows what lies under it: the page, not the shadow.
    Canvas canvas(sketch, 160, 120);
    const Geometry g = GeometryOf(0, 60, 30, 0);
    const Rect16 box = {int16_t(g.rect.left + 20), int16_t(g.rect.top + 100),
                        int16_t(g.rect.right + 20), int16_t(g.rect.bottom + 100)};
    MfsRenderContext rc{};
    rc.opacity = 0.5f;
    GfxDrawGradientShape(&box, 0, &canvas.port, nullptr, &rc, 0, 0);
    const plat::PixelView v = canvas.View();
    const int R = box.right - 6, B = box.bottom - 4;
    // Inside the box where the moved path also lies, and inside the box far from it.
    const COLORREF overShadow = plattest::RgbAt(v, R - 3, B - 3);
    const COLORREF plain = plattest::RgbAt(v, box.left + 4, box.top + 4);
    EXPECT_EQ(overShadow, plain);
    EXPECT_NEAR(GetRValue(plain), (237 * 128 + 255 * 127) / 255, 2);
}
