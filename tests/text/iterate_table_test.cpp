// The Iterate dialog's mapping table on the real text services with the test fonts: cell layout
// in the normal, reduced and clipped styles, the columns, hit testing and the frames it asks the
// dialog to paint.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "calc/iter.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_trees.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// One call of the paintCell callback, with the rectangle held by value so that it can be checked
// after drawing has finished.
struct Painted {
    Rect16 rect;
    int framed;
    int highlighted;
};

// Fixture that pairs a dialog record with the iteration model it points to. Tests create points,
// call Start to select them and build the model, then lay out, hit or draw the table on the
// canvas. The Measure helpers lay the same markup out independently, which gives expected cell
// sizes without asking the table.
class IterateTable : public RealTextTest {
  protected:
    void SetUp() override {
        RealTextTest::SetUp();
        canvasOwner_ = std::make_unique<CanvasPort>(400, 300);
        sketch_ = std::make_unique<ScopedSketch>();
        (*sketch_)->window = {-400, -400, 400, 400};
        // The limit is a process-wide preference, so the old value is kept here and put back in
        // TearDown, or later tests would run with 100000.
        saved_ = KernelPrefs.maxIterationSamples;
        KernelPrefs.maxIterationSamples = 100000;
    }
    void TearDown() override {
        // record.model is set only after IterateModelBuild succeeds, so a test that stops earlier
        // frees no model. The model refers to objects of the sketch and therefore goes before it.
        if (record.model) IterateModelFree(&model);
        sketch_.reset();
        canvasOwner_.reset();
        KernelPrefs.maxIterationSamples = saved_;
        RealTextTest::TearDown();
    }
    GObj* Rotate(GObj* obj, GObj* centre) { return Build(kRowRotation, {obj, centre}, {1.0, 0.0}); }
    // A model of the selected pre-images with maps further maps, each assigned.
    void Start(std::vector<GObj*> pre, int maps) {
        // Selection order matters: the tests expect the first object passed in table row 2 and the
        // second in row 3.
        for (GObj* p : pre) SelAddObject(p);
        // A failed assertion here returns from Start alone; the calling test carries on, with
        // record.model still null.
        ASSERT_TRUE(IterateModelBuild(&model, 0));
        record = {};
        record.model = &model;
        record.depth = 3;
        record.depthMin = 1;
        record.depthMax = 100000;
        record.states[kIterOptAddMap] = kIterStateKnown | kIterStateEnabled;
        // The build supplies the first map, so maps is the total and the loop runs one time fewer:
        // 5 gives four turns and a mapCount of 5. Each turn enables the add option again, marks
        // the record dirty and lets the idle call do the adding.
        for (int k = 1; k < maps; k++) {
            record.states[kIterOptAddMap] = kIterStateKnown | kIterStateEnabled;
            IterTableMarkDirty(&record, 0);
            IterateIdle(&record);
        }
    }
    // The width, top and descent of markup laid out at a size in font 1.
    struct Box {
        int width, top, descent;
    };
    Box Measure(MfsNode* tree, int size) {
        MfsRenderContext rc{};
        rc.port = &canvas().port;
        rc.style = {1, int16_t(size), 1, 1, 1, 1, 1, 1, 1, 1, 0};
        rc.opacity = 1.0f;
        // The tree has to be marked before layout so that it is measured afresh at the size asked
        // for.
        MfsMarkTreeDirty(tree);
        MfsLayout(&rc, tree);
        return {tree->width, tree->top, tree->descent};
    }
    // Loads an item of string group 17, parses it as a template and measures the result. The tree
    // is freed here, since the box holds plain copies of its sizes.
    Box MeasureItem(int item, int size) {
        char16_t text[256] = {};
        StrGroupLoadW(17, item, text, 256);
        MfsNode* tree = nullptr;
        EXPECT_LT(MfsParseTemplateZ(nullptr, &tree, text), 2);
        const Box b = Measure(tree, size);
        MfsFreeTree(tree);
        return b;
    }
    Box MeasureObject(GObj* obj, int size) {
        MfsNode* tree = DescrObjectMarkup(obj);
        EXPECT_NE(tree, nullptr);
        const Box b = Measure(tree, size);
        MfsFreeTree(tree);
        return b;
    }

    CanvasPort& canvas() { return *canvasOwner_; }
    IterateModel model{};
    IterationCommandRecord record{};

  private:
    std::unique_ptr<CanvasPort> canvasOwner_;
    std::unique_ptr<ScopedSketch> sketch_;
    int saved_ = 0;
};

}  // namespace

TEST_F(IterateTable, CellsTakeTheNormalReducedOrClippedStyle) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* o = FreePoint(50, 50);
    Rotate(a, o);
    Rotate(b, o);
    Start({a, b}, 5);
    ASSERT_EQ(model.mapCount, 5);
    ASSERT_EQ(model.columns, 7);
    int width = 0, height = 0;
    IterTableLayout(&record, &canvas().port, &width, &height);
    // Every cell against its own layout: 13 points unless too large, then 10, then clipped.
    int fits[3] = {};
    // Columns are numbered from 1, so eight entries serve seven columns and entry 0 stays unused.
    int columnWidths[8] = {}, sumWidths = 0;
    for (int row = 1; row <= 3; row++) {
        for (int column = 1; column <= 7; column++) {
            int w = 0, asc = 0, desc = 0, fit = -1;
            ASSERT_TRUE(IterTableCellMetrics(&record, row, column, &w, &asc, &desc, &fit));
            // Padding goes to the pre-images and to the images in columns 3 to 6. Headers, the
            // arrow column and the last column have none.
            const bool padded = row > 1 && (column == 1 || (column >= 3 && column <= 6));
            auto expected = [&](int size) {
                Box box{};
                if (row == 1) {
                    const int item = column == 1 ? 53 : column == 2 ? 54 : column == 7 ? 56 : 58;
                    box = MeasureItem(item, size);
                } else if (column == 1) {
                    box = MeasureObject(model.preImages[row - 2], size);
                } else if (column == 2) {
                    box = MeasureItem(59, size);
                } else if (column == 7) {
                    box = MeasureItem(60, size);
                } else if (column == 3) {
                    box = MeasureItem(61, size);  // the newest map: nothing named yet
                } else {
                    // Adding a map filled the older maps' empty cells with the pre-images.
                    box = MeasureObject(model.preImages[row - 2], size);
                }
                // Padding is added before the size limits are applied: a text 72 wide becomes 77,
                // exceeds 75 and is tried again at 10 points.
                if (padded) box = {box.width + 5, box.top + 3, box.descent + 2};
                return box;
            };
            const Box normal = expected(13), reduced = expected(10);
            // The limits are inclusive: a width of exactly 75 still fits, and 76 does not. One
            // dimension over its limit is enough to reject the size.
            const bool large = normal.width > 75 || normal.top > 30 || normal.descent > 30;
            const bool still = reduced.width > 75 || reduced.top > 30 || reduced.descent > 30;
            EXPECT_EQ(fit, !large ? 0 : !still ? 1 : 2) << row << ", " << column;
            const Box want = !large ? normal : reduced;
            // A clipped cell starts from its reduced size and each dimension is cut separately: 90
            // wide with a top of 12 reports 75 and 12.
            EXPECT_EQ(w, fit == 2 ? std::min(want.width, 75) : want.width) << row << ", " << column;
            EXPECT_EQ(asc, fit == 2 ? std::min(want.top, 30) : want.top);
            fits[fit]++;
            columnWidths[column] = std::max(columnWidths[column], w);
        }
    }
    for (int column = 1; column <= 7; column++) sumWidths += columnWidths[column];
    // Seven columns leave six gaps of 10 between them, with no margin outside.
    EXPECT_EQ(width, sumWidths + 6 * 10);
    EXPECT_GT(height, 0);
    EXPECT_GT(fits[0], 0);
    EXPECT_GT(fits[1] + fits[2], 0);  // the long map headers do not fit at 13 points
}

TEST_F(IterateTable, ColumnsFollowTheMapCount) {
    GObj* a = FreePoint(0, 0);
    Rotate(a, FreePoint(50, 50));
    Start({a}, 1);
    EXPECT_EQ(model.columns, 3);
    int w1 = 0, h = 0;
    IterTableLayout(&record, &canvas().port, &w1, &h);
    // With one map the columns end at 3, so column 4 is refused. The null outputs show that a
    // caller may ask only whether a cell exists.
    EXPECT_FALSE(IterTableCellMetrics(&record, 1, 4, nullptr, nullptr, nullptr, nullptr));
    // Start leaves the add option enabled even for a single map, so marking and idling once is
    // enough to add the second.
    IterTableMarkDirty(&record, 0);
    IterateIdle(&record);
    EXPECT_EQ(model.columns, 4);
    int w2 = 0;
    IterTableLayout(&record, &canvas().port, &w2, &h);
    EXPECT_GT(w2, w1);
    EXPECT_TRUE(IterTableCellMetrics(&record, 1, 4, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(IterateTable, OnlyImageCellsAreHitAndSelectingMovesTheCurrentCell) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* o = FreePoint(50, 50);
    Rotate(a, o);
    Rotate(b, o);
    Start({a, b}, 2);
    int width = 0, height = 0;
    IterTableLayout(&record, &canvas().port, &width, &height);
    // Cell centres from the metrics: columns 10 apart, rows 6 apart.
    int colX[8] = {}, colW[8] = {}, rowY[4] = {}, rowH[4] = {};
    // The starting x of 20 and y of 30 must match the origin passed to IterTableHitCell below.
    int x = 20;
    for (int c = 1; c <= 4; c++) {
        for (int r = 1; r <= 3; r++) {
            int w = 0;
            IterTableCellMetrics(&record, r, c, &w, nullptr, nullptr, nullptr);
            colW[c] = std::max(colW[c], w);
        }
        colX[c] = x;
        x += colW[c] + 10;
    }
    int y = 30;
    for (int r = 1; r <= 3; r++) {
        int top = 0, bottom = 0;
        for (int c = 1; c <= 4; c++) {
            int asc = 0, desc = 0;
            IterTableCellMetrics(&record, r, c, nullptr, &asc, &desc, nullptr);
            // Top and descent are maximised separately, as they may come from different cells: 12
            // over 3 beside 9 over 6 makes a row 18 high, not 15.
            top = std::max(top, asc);
            bottom = std::max(bottom, desc);
        }
        rowY[r] = y;
        rowH[r] = top + bottom;
        y += rowH[r] + 6;
    }
    auto centre = [&](int r, int c) {
        return Point16{int16_t(colX[c] + colW[c] / 2), int16_t(rowY[r] + rowH[r] / 2)};
    };
    EXPECT_FALSE(IterTableHitCell(&record, centre(1, 3), 0, 20, 30));  // header
    EXPECT_FALSE(IterTableHitCell(&record, centre(2, 1), 0, 20, 30));  // pre-image
    EXPECT_FALSE(IterTableHitCell(&record, centre(2, 2), 0, 20, 30));  // arrow
    EXPECT_TRUE(IterTableHitCell(&record, centre(3, 4), 0, 20, 30));
    EXPECT_FALSE(IterTableHitCell(&record, {5, 5}, 0, 20, 30));
    // Column 3 shows the newest map (2), column 4 the first.
    ASSERT_EQ(model.column, 2);
    ASSERT_EQ(model.row, 0);
    // With the third argument 1 a hit also selects, and choosing the current cell again reports
    // false. The earlier calls passed 0 and left the current cell where it was.
    EXPECT_FALSE(IterTableHitCell(&record, centre(2, 3), 1, 20, 30));  // already current
    EXPECT_TRUE(IterTableHitCell(&record, centre(3, 4), 1, 20, 30));
    // Model rows count from 0 below the header, so table row 3 is row 1, the pre-image b.
    EXPECT_EQ(model.row, 1);
    EXPECT_EQ(model.column, 1);
    std::vector<GObj*> selected;
    for (GObj* s = SelBuildChainEarliestFirst(); s; s = s->chainNext) selected.push_back(s);
    EXPECT_EQ(selected, std::vector<GObj*>{b});
}

TEST_F(IterateTable, DrawingAsksTheDialogToPaintEveryCell) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* o = FreePoint(50, 50);
    Rotate(a, o);
    Rotate(b, o);
    Start({a, b}, 1);
    // Static storage lets the lambda reach the vector without a capture. It outlives the test
    // body, hence the clear before use.
    static std::vector<Painted> painted;
    painted.clear();
    record.paintCell = [](void*, DrawPort*, const Rect16* r, int framed, int highlighted) {
        painted.push_back({*r, framed, highlighted});
    };
    IterTableDraw(&canvas().port, &record, 10, 10);
    ASSERT_EQ(painted.size(), 3u * 3u);  // three columns of three rows, column by column
    int highlighted = 0;
    for (size_t k = 0; k < painted.size(); k++) {
        // Recovers the cell from the paint order: call 7 gives column 3, row 2, the one cell
        // expected to be highlighted.
        const int column = int(k / 3) + 1, row = int(k % 3) + 1;
        EXPECT_EQ(painted[k].framed, row > 1 && column != 2) << row << ", " << column;
        highlighted += painted[k].highlighted;
        if (painted[k].highlighted) {
            EXPECT_EQ(row, 2);  // the first pre-image's image under the map
            EXPECT_EQ(column, 3);
        }
        EXPECT_LE(painted[k].rect.left, painted[k].rect.right);
    }
    // The checks in the loop also pass when nothing is highlighted, so the count is needed to
    // prove that exactly one cell is.
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(painted[0].rect.left, 10);
    EXPECT_EQ(painted[0].rect.top, 10);
}
