// Reference images of the geometric renderers: a sheet of classes 1, 2, 3 and 4 and one of classes
// 5, 12, 13 and 19, a column per class and a row per look (plain, highlighted, selected, traced).
// Traced objects are drawn as the paint pass draws them: into a trace layer composed over the
// sheet.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "draw/layer.h"
#include "geometry/objclass.h"
#include "kernel/numconv.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

// Draws a grid of small objects and compares the finished canvas with a stored image. Sheet does
// all the work: its callers supply makers, which receive the top left corner of their cell and
// place an object relative to it. The plain, highlighted and selected rows go straight to the
// canvas port, while the traced row goes through a second port into a layer that reaches the
// canvas only after all cells are drawn.
class RenderGolden : public rendertest::RenderFixture {
  protected:
    static constexpr int kCellWidth = 60;
    static constexpr int kCellHeight = 40;

    // Draws each maker's object in its column, once per look, each cell clipped to itself.
    void Sheet(const char* name, const std::vector<std::function<GObj*(GeomPoint)>>& makers) {
        // The sheet is four columns wide whatever the number of makers, 240 by 160 pixels; a fifth
        // maker would land past the right edge.
        const int width = 4 * kCellWidth, height = 4 * kCellHeight;
        rendertest::Canvas canvas(sketch, width, height);
        DrawLayer layer{};
        const Rect16 all = {0, 0, int16_t(width), int16_t(height)};
        LayerEnsureCovers(&all, &layer);
        ASSERT_NE(layer.bitmap, nullptr);
        DrawPort tracePort{};
        DrawPortSetSketchColors(sketch, &tracePort);
        DrawPortSetGraphicsFrom(&tracePort, PortGraphicsWrap(LayerGraphics(&layer)));
        // Row 2 carries no flag because selection is a separate call: the object is drawn plainly,
        // then drawSelected adds its marks.
        const uint8_t looks[4] = {0, kGObjFlagHighlighted, 0, kRenderFlagTrace};
        for (int col = 0; col < int(makers.size()); ++col) {
            for (int row = 0; row < 4; ++row) {
                const int x0 = col * kCellWidth, y0 = row * kCellHeight;
                DrawPort* port = row == 3 ? &tracePort : &canvas.port;
                // Lines run on to the clip rectangle, so it bounds them to their cell: column 1,
                // row 0 gets 60, 0, 119, 39.
                port->clipRect = RECT{x0, y0, x0 + kCellWidth - 1, y0 + kCellHeight - 1};
                GObj* obj = makers[size_t(col)]({double(x0), double(y0)});
                ASSERT_NE(obj, nullptr);
                obj->flags = looks[row];
                const ObjClassRow& cls = ObjClassTable[obj->objClass];
                cls.draw(port, obj);
                if (row == 2) cls.drawSelected(port, obj);
            }
        }
        const LayerRect whole = {0, 0, width, height};
        LayerAddDirty(&whole, &layer);
        LayerCompose(&layer, canvas.port.graphics->graphics, &whole);
        // The port wraps the layer's graphics, so it is released before the layer.
        DrawPortFreeGraphics(&tracePort);
        LayerFree(&layer);
        EXPECT_TRUE(plattest::CompareToGolden(name, canvas.View()));
    }
};

TEST_F(RenderGolden, PointsStraightsCirclesPolygons) {
    Sheet("render_sheet_a",
          {
              [&](GeomPoint o) {
                  return Point({o.x + 30, o.y + 20}, 2);
              },
              [&](GeomPoint o) {
                  return Straight(12, {o.x + 10, o.y + 30}, {o.x + 50, o.y + 12}, 1, 2);
              },
              [&](GeomPoint o) {
                  return Circle({o.x + 30, o.y + 20}, 13, 1);
              },
              [&](GeomPoint o) {
                  GObj* p = Polygon(
                      {{o.x + 8, o.y + 32}, {o.x + 52, o.y + 28}, {o.x + 26, o.y + 6}}, 0.5f);
                  p->styleFlags = 1;
                  return p;
              },
          });
}

TEST_F(RenderGolden, InteriorsArcsAndMarks) {
    Sheet("render_sheet_b",
          {
              [&](GeomPoint o) {
                  return CircleInterior({o.x + 30, o.y + 20}, 14, 0.5f);
              },
              [&](GeomPoint o) {
                  // Angles grow clockwise with y downwards, so pi to 2 pi is the upper half
                  // circle.
                  return Arc({o.x + 30, o.y + 30}, 18, kNumPi, kNumTwoPi, 2);
              },
              [&](GeomPoint o) {
                  return ArcInterior(26, {o.x + 18, o.y + 32}, 26, 1.5 * kNumPi, kNumTwoPi, 0.5f);
              },
              [&](GeomPoint o) {
                  return Mark({o.x + 30, o.y + 20}, {9, -3}, 2, 3);
              },
          });
}

}  // namespace
