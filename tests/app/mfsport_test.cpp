// Formulas in ordinary windows: the fit loop that draws a formula up to three steps smaller, its
// placement in a rectangle and a formula control's ideal size, on a real port with the test fonts.
#include "app/mfsport.h"

#include <gtest/gtest.h>

#include <memory>

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "tests/support/draw_fixture.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// Gives each test a 300 by 200 canvas and a render context with the preferred interface font at
// size 13. Tests copy rc_ before calls that change it, and the trees they parse belong to the
// fixture.
class FormulaButtonRules : public FontsDrawFixture {
  protected:
    void SetUp() override {
        FontsDrawFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would go on without their fonts.
        if (HasFatalFailure()) return;
        canvas_ = std::make_unique<CanvasPort>(300, 200);
        char16_t face[32] = {};
        FontPreferredUi(face);
        rc_ = MfsRenderContext{&canvas_->port, {}, 0, 0, 1.0f};
        rc_.style = MfsStyle{int16_t(MfsPortFontIndex(face)), 13, 1, 1, 1, 1, 1, 1, 1, 1, 0};
        ASSERT_GT(rc_.style.font, 0);
    }
    // Teardown runs in the reverse order of SetUp: trees and canvas go before the base fixture
    // takes its own state down.
    void TearDown() override {
        for (MfsNode* t : trees_) MfsFreeTree(t);
        canvas_.reset();
        FontsDrawFixture::TearDown();
    }
    MfsNode* Tree(const char16_t* markup) {
        MfsNode* tree = nullptr;
        // Results 0 and 1 both count as parsed. The tree is recorded whatever the result, so
        // TearDown frees it even when the check fails.
        EXPECT_LT(MfsParseTemplateZ(nullptr, &tree, markup), 2);
        trees_.push_back(tree);
        return tree;
    }
    MfsRenderContext rc_{};
    std::unique_ptr<CanvasPort> canvas_;
    std::vector<MfsNode*> trees_;
};

TEST_F(FormulaButtonRules, ATooWideFormulaIsDrawnUpToThreeStepsSmaller) {
    MfsNode* tree = Tree(u"</<T'abcdef'><T'2'>>");
    MfsLayout(&rc_, tree);
    const int w = tree->width, h = tree->ascent + tree->descent;
    ASSERT_GT(w, 20);
    // The limits come from the size measured at full scale, so a single pixel less in either
    // direction must cost at least one step.
    const struct {
        const char* what;
        int width, height;
        int minSteps, maxSteps;
        bool fits;
    } cases[] = {
        {"fits", w, h, 0, 0, true},
        {"one pixel too narrow", w - 1, h, 1, 3, true},
        {"one pixel too low", w, h - 1, 1, 3, true},
        {"far too small: drawn at three steps anyway", 4, 4, 3, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // MfsPortFit raises the steps in the context it is given, so each case starts from a fresh
        // copy. The tree is shared and keeps its smaller size from the case before; the fit must
        // lay it out again, or the "too low" case would seem to fit at 0 steps.
        MfsRenderContext rc = rc_;
        const int steps = MfsPortFit(&rc, tree, c.width, c.height);
        EXPECT_GE(steps, c.minSteps);
        EXPECT_LE(steps, c.maxSteps);
        EXPECT_EQ(rc.style.steps, rc_.style.steps + steps);
        const bool fits = tree->width <= c.width && tree->ascent + tree->descent <= c.height;
        EXPECT_EQ(fits, c.fits);
        if (steps > 0) {
            EXPECT_LT(tree->width, w);
        }
    }
}

TEST_F(FormulaButtonRules, TheFormulaIsCentredVerticallyAndAlignedAcross) {
    MfsNode* tree = Tree(u"<T'x+1'>");
    MfsLayout(&rc_, tree);
    const int w = tree->width, a = tree->ascent, d = tree->descent;
    // Both rectangles are 10 higher than the formula, which leaves 5 above it and puts the
    // baseline at 20 + 5 + a. The wide one has 40 to spare across, so centring adds 20; the narrow
    // one is 6 short, which right alignment lets stick out on the left.
    const Rect16 wide{10, 20, int16_t(10 + w + 40), int16_t(20 + a + d + 10)};
    const Rect16 narrow{10, 20, int16_t(10 + w - 6), int16_t(20 + a + d + 10)};
    const struct {
        const char* what;
        Rect16 rect;
        int alignment;
        int x;
    } cases[] = {
        {"left", wide, kMfsAlignLeft, 10},
        {"centre, fits", wide, kMfsAlignCentre, 10 + 20},
        {"centre, too wide: at the left", narrow, kMfsAlignCentre, 10},
        {"right", wide, kMfsAlignRight, 10 + w + 40 - w},
        {"right, too wide: past the left", narrow, kMfsAlignRight, 10 - 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MfsRenderContext rc = rc_;
        MfsPortAlignText(tree, &rc, c.rect, c.alignment);
        EXPECT_EQ(rc.x, c.x);
        EXPECT_EQ(rc.baseline, 20 + 5 + a);
    }
}

TEST_F(FormulaButtonRules, TheIdealSizeIsTheFormulaWithItsMargins) {
    int w = 0, h = 0;
    // Without a formula only the margins remain, 8 in each direction.
    MfsPortIdealSize(&rc_, nullptr, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    MfsNode* tree = Tree(u"</<T'1'><T'2'>>");
    MfsPortIdealSize(&rc_, tree, &w, &h);
    EXPECT_EQ(w, tree->width + 8);
    EXPECT_EQ(h, tree->ascent + tree->descent + 8);
    // Since 8 of the height are margins, the two stacked parts must take more than 22 by
    // themselves.
    EXPECT_GT(h, 30);
}

}  // namespace
