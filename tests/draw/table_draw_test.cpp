// Drawing a value table on a memory canvas: the outer frame, the column and row rules and the
// shadow at the layout's coordinates, the cells inked inside their boxes, and print drawing
// putting the bounds back.
#include <gtest/gtest.h>

#include <algorithm>

#include "calc/table.h"
#include "draw/viewscale.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(0, 0, 160);

class TableDrawing : public PaintFixture {};

TableObject* T(GObj* obj) {
    return reinterpret_cast<TableObject*>(obj);
}

}  // namespace

TEST_F(TableDrawing, FrameRulesAndCellsAtTheLayoutsCoordinates) {
    calctest::CalcSketch sketch;
    CanvasPort canvas(400, 300, kWhite);
    canvas.port.background = kWhite;
    canvas.port.clipRect = {0, 0, 400, 300};
    GObj* d1 = geomtest::Build(44, {geomtest::FreePoint(0, 0), geomtest::FreePoint(30, 40)});
    GObj* d2 = geomtest::Build(44, {geomtest::FreePoint(0, 0), geomtest::FreePoint(0, 7)});
    GObj* table = geomtest::Build(105, {d1, d2});
    ASSERT_NE(table, nullptr);
    table->colour = kInk;
    table->textStyle.size = 12;
    table->bounds.left = 20;
    table->bounds.top = 30;
    TableRelayout(table);
    const Rect16 b = table->bounds;
    ASSERT_GT(b.right - b.left, 20);
    ASSERT_GT(b.bottom - b.top, 10);
    const Rect16 clip = {0, 0, 400, 300};
    TableDraw(table, &canvas.port, &clip, 1.0f);
    const plat::PixelView v = canvas.View();
    auto inked = [&](int x, int y) { return plattest::RgbAt(v, x, y) != kWhite; };
    // The frame: top and left edges, and the right and bottom edges one line in.
    EXPECT_TRUE(inked(b.left + 5, b.top));
    EXPECT_TRUE(inked(b.left, b.top + 5));
    EXPECT_TRUE(inked(b.right - 1, b.top + 5));
    EXPECT_TRUE(inked(b.left + 5, b.bottom - 1));
    EXPECT_FALSE(inked(b.left - 2, b.top + 5));
    EXPECT_FALSE(inked(b.right + 2, b.top + 5));
    // The column rule between the two columns and the rule under the header row.
    const int xRule = b.left + 2 + TableCellAt(table, 0, 1)->number + 1;
    const int yRule = b.top + 2 + TableCellAt(table, 1, 0)->number + 1;
    EXPECT_TRUE(inked(xRule, b.top + 3));
    EXPECT_TRUE(inked(b.left + 3, yRule));
    // Each cell of the entry row holds ink.
    int cellInk = 0;
    for (int y = yRule + 2; y < b.bottom - 2; ++y)
        for (int x = b.left + 2; x < xRule - 1; ++x) cellInk += inked(x, y);
    EXPECT_GT(cellInk, 5);
}

TEST_F(TableDrawing, PrintDrawingAtOneAndAHalfPutsTheBoundsBack) {
    calctest::CalcSketch sketch;
    CanvasPort canvas(400, 300, kWhite);
    canvas.port.background = kWhite;
    canvas.port.clipRect = {0, 0, 400, 300};
    GObj* d = geomtest::Build(44, {geomtest::FreePoint(0, 0), geomtest::FreePoint(30, 40)});
    GObj* table = geomtest::Build(105, {d});
    ASSERT_NE(table, nullptr);
    table->colour = kInk;
    table->bounds.left = 10;
    table->bounds.top = 10;
    TableRelayout(table);
    const Rect16 before = table->bounds;
    const PrintScaleRecord saved = PrintScale;
    PrintScale.printing = 1;
    PrintScale.factor = 1.5;
    TablePrintDraw(&canvas.port, table);
    PrintScale = saved;
    EXPECT_EQ(table->bounds.left, before.left);
    EXPECT_EQ(table->bounds.right, before.right);
    EXPECT_EQ(table->bounds.bottom, before.bottom);
    // The frame was drawn at the scaled corner.
    EXPECT_NE(plattest::RgbAt(canvas.View(), 15 + 5, 15), kWhite);
    EXPECT_EQ(T(table)->rows, 3);
}

// The live last row is drawn at half the table's opacity: its darkest ink is half way to the
// background, while the recorded row above keeps the full ink; without the option it is as dark.
TEST_F(TableDrawing, TheLiveLastRowIsDrawnAtHalfOpacity) {
    calctest::CalcSketch sketch;
    GObj* d = geomtest::Build(44, {geomtest::FreePoint(0, 0), geomtest::FreePoint(30, 40)});
    GObj* table = geomtest::Build(105, {d});
    ASSERT_NE(table, nullptr);
    table->colour = kInk;
    table->textStyle.size = 14;
    table->bounds.left = 20;
    table->bounds.top = 30;
    TableAddEntryBody(table);
    ASSERT_EQ(T(table)->lastRowOption, 1);
    ASSERT_EQ(T(table)->rows, 4) << "headers, one recorded row and the live row";
    TableRelayout(table);
    // The darkest red of a row's cell (red is 0 in the ink and 255 in the background).
    auto darkest = [&](int row, float opacity) {
        CanvasPort canvas(400, 300, kWhite);
        canvas.port.background = kWhite;
        canvas.port.clipRect = {0, 0, 400, 300};
        const Rect16 clip = {0, 0, 400, 300};
        TableDraw(table, &canvas.port, &clip, opacity);
        const plat::PixelView v = canvas.View();
        const Rect16 b = table->bounds;
        int top = b.top + 2;
        for (int r = 1; r < row; ++r) top += TableCellAt(table, r, 0)->number + 1;
        const int bottom = top + TableCellAt(table, row, 0)->number;
        const int right = b.left + 2 + TableCellAt(table, 0, 1)->number;
        int least = 255;
        for (int y = top + 2; y < bottom - 1; ++y)
            for (int x = b.left + 3; x < right - 1; ++x)
                least = std::min(least, int(GetRValue(plattest::RgbAt(v, x, y))));
        return least;
    };
    EXPECT_LT(darkest(2, 1.0f), 60) << "the recorded row at full ink";
    const int live = darkest(3, 1.0f);
    EXPECT_GT(live, 100) << "the live row at half opacity";
    EXPECT_LT(live, 170);
    EXPECT_GT(darkest(2, 0.5f), 100) << "a half-opaque table halves its recorded rows";
    TableSetDisplayOption(table, 0);
    TableRelayout(table);
    ASSERT_EQ(T(table)->lastRowOption, 0);
    EXPECT_LT(darkest(T(table)->rows - 1, 1.0f), 60) << "without the option the last row is inked";
}
