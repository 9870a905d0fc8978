// Segment marks computed on a real path: the point and rectangle hit tests of their outline, the
// drawing at print scale, and the renderer's ticks where the geometry puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "draw/rendergeom.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/segmark.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "tests/draw/render_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"

namespace {

using plattest::RgbAt;
using rendertest::CallsNamed;
using rendertest::Canvas;
using rendertest::kBackground;

class SegMarkHit : public rendertest::RenderFixture {
  protected:
    // A mark of one tick, style 0, pen width 1, at the middle of the segment from a to b.
    GObj* MarkAt(GeomPoint a, GeomPoint b, int ticks = 1) {
        GObj* seg = geomtest::Build(kRowSegment,
                                    {geomtest::FreePoint(a.x, a.y), geomtest::FreePoint(b.x, b.y)});
        SegMarkState state = {0.5, ticks, 0, 1, 0};
        uint16_t status = 0;
        GObj* m = GObjCreate(120, 0, gobjtest::Parents({seg}), &state, 0, 1, 0, &status);
        EXPECT_NE(m, nullptr);
        if (!m) return nullptr;
        m->lineWidth = 1;
        GObjRecompute(m, nullptr, 0);
        EXPECT_TRUE(m->defined);
        return m;
    }
};

SegmentMark& S(GObj* obj) {
    return *reinterpret_cast<SegmentMark*>(obj);
}

// The outline of a mark at (150, 100) on a horizontal segment: corners (141, 111), (159, 111),
// (159, 90), (141, 90).
TEST_F(SegMarkHit, PointsAroundEachCorner) {
    GObj* m = MarkAt({100, 100}, {200, 100});
    ASSERT_NE(m, nullptr);
    const struct {
        int16_t x, y;
        int hit;
    } cases[] = {
        {150, 100, 1},                                // the anchor
        {142, 110, 1}, {140, 110, 0}, {142, 112, 0},  // corner 0
        {158, 110, 1}, {160, 110, 0}, {158, 112, 0},  // corner 1
        {158, 91, 1},  {160, 91, 0},  {158, 89, 0},   // corner 2
        {142, 91, 1},  {140, 91, 0},  {142, 89, 0},   // corner 3
    };
    const ObjClassRow& row = GObjClassRows[kClassSegmentMark];
    for (const auto& c : cases) {
        EXPECT_EQ(SegMarkHitTest({c.x, c.y}, m), c.hit) << c.x << " " << c.y;
        EXPECT_EQ(row.hitTest({c.x, c.y}, m), c.hit) << c.x << " " << c.y;
    }
}

TEST_F(SegMarkHit, RectanglesTouchingTheOutline) {
    GObj* m = MarkAt({100, 100}, {200, 100});
    ASSERT_NE(m, nullptr);
    const struct {
        const char* what;
        Rect16 r;
        int hit;
    } cases[] = {
        {"left edge", {138, 95, 141, 98}, 1},
        {"left of it", {136, 95, 140, 98}, 0},
        {"top edge", {145, 87, 148, 90}, 1},
        {"above it", {145, 86, 148, 89}, 0},
        {"right edge", {159, 95, 162, 98}, 1},
        {"right of it", {160, 95, 163, 98}, 0},
        {"bottom edge", {145, 111, 148, 114}, 1},
        {"below it", {145, 112, 148, 115}, 0},
        {"inside, touching no edge", {145, 95, 150, 100}, 0},
        {"a selection box around it", {100, 50, 200, 150}, 1},
    };
    const ObjClassRow& row = GObjClassRows[kClassSegmentMark];
    for (const auto& c : cases) {
        EXPECT_EQ(SegMarkHitRect(&c.r, m), c.hit) << c.what;
        EXPECT_EQ(row.rectTest(&c.r, m), c.hit) << c.what;
    }
}

// At print scale the anchor is (anchor + origin) x factor and the direction scales; the screen
// fields are as before afterwards.
TEST_F(SegMarkHit, DrawnAtPrintScaleThenRestored) {
    GObj* m = MarkAt({0, 10}, {40, 10});
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(S(m).anchor[0], 20);
    const SegmentMark before = S(m);
    PrintScale.printing = 1;
    PrintScale.factor = 8;
    PrintScale.origin = {5, 5};
    Canvas canvas(sketch, 400, 300);
    plat::CallLog log;
    ASSERT_EQ(GObjClassRows[kClassSegmentMark].drawScaled, SegMarkDrawScaled);
    SegMarkDrawScaled(&canvas.port, m);
    const auto lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 1u);
    // (20 + 5) x 8 = 200, (10 + 5) x 8 = 120; the tick reaches 0.75 x 60 across.
    const std::vector<double> expected = {200, 165, 200, 75};
    ASSERT_EQ(lines[0].args.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(lines[0].args[i], expected[i], 1e-9);
    EXPECT_EQ(std::memcmp(S(m).anchor, before.anchor, sizeof before.anchor), 0);
    EXPECT_EQ(std::memcmp(S(m).direction, before.direction, sizeof before.direction), 0);
    EXPECT_EQ(S(m).anchor16.x, before.anchor16.x);
    EXPECT_EQ(S(m).anchor16.y, before.anchor16.y);
}

// The renderer draws the computed ticks across the path at the anchor, inside the outline.
TEST_F(SegMarkHit, TheRendererDrawsTheComputedTicks) {
    GObj* m = MarkAt({100, 100}, {200, 100}, 2);
    ASSERT_NE(m, nullptr);
    Canvas canvas(sketch, 300, 200);
    plat::CallLog log;
    GObjClassRows[kClassSegmentMark].draw(&canvas.port, m);
    const auto lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        // Across the path, at 150 -+ a quarter of the mark size, each end inside the outline.
        EXPECT_NEAR(std::fabs(line.args[0] - 150), 0.25 * 7.5, 1e-9);
        EXPECT_EQ(line.args[0], line.args[2]);
        for (double y : {line.args[1], line.args[3]}) {
            const Point16 end = {int16_t(std::lround(line.args[0])), int16_t(std::lround(y))};
            EXPECT_TRUE(SegMarkHitTest(end, m)) << end.x << " " << end.y;
        }
    }
    const auto v = canvas.View();
    EXPECT_NE(RgbAt(v, 148, 104), kBackground);
    EXPECT_NE(RgbAt(v, 152, 96), kBackground);
    EXPECT_EQ(RgbAt(v, 150, 110), kBackground);
    EXPECT_EQ(RgbAt(v, 140, 100), kBackground);
    EXPECT_EQ(RgbAt(v, 160, 100), kBackground);
}

}  // namespace
