// Structures of formatted text drawn through the real text services with the test fonts: small
// reference images with independent pixel probes beside them, and every markup template of the
// string table read, laid out and drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/codepage.h"
#include "kernel/restable.h"
#include "kernel/textstyle.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/mfs_check.h"
#include "tests/support/plat_probes.h"
#include "tests/text/markup_fixture.h"
#include "tests/text/markup_trees.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"

namespace {

// Parses formatted-text markup into a node tree, lays it out at a known pen position and draws it
// on a 240 by 160 canvas, whose pixels are then counted and compared with stored images. Read
// hands the caller a normalised tree that has to be released with MfsTreeFree. The pixel probes
// take their rectangles from the sizes held in the laid-out nodes, so layout has to run before
// drawing and probing. The last test takes the string table down the same path and checks the
// consistency of the trees instead of their pixels.
class RealTextStructures : public RealTextTest {
  protected:
    static MfsStyle Black(int size) { return StyleIn(u"DejaVu Sans", size); }
    // Reads markup, its arguments answered by runs of their own text.
    static MfsNode* Read(const std::u16string& markup) {
        MfsParseContext ctx = MarkupContext(kEncodingUtf16, true);
        MfsNode* root = nullptr;
        // Results 0 and 1 count as a successful read, 2 and above as a failure, the same limit the
        // template sweep uses.
        EXPECT_LT(MfsParseTemplate(&ctx, &root, markup.data(), markup.size()), 2);
        return MfsNormalize(root, nullptr);
    }
};

// All three channels must be below 128: a grey edge pixel of 100 counts as ink, one of 200 does
// not, and neither does a pure red of 255, 0, 0.
bool Dark(const plat::PixelView& view, int x, int y) {
    const COLORREF c = plattest::RgbAt(view, x, y);
    return GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
}

// Dark pixels in the rectangle [left, right) x [top, bottom).
int DarkIn(const plat::PixelView& view, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (Dark(view, x, y)) ++n;
    return n;
}

using MfsStructGolden = RealTextStructures;

TEST_F(MfsStructGolden, Structures) {
    struct Case {
        const char* golden;
        const char16_t* markup;
        int mode;  // bracket mode of the root, or -1
    } cases[] = {
        {"mfs_fraction_template", u"</<H<%M><%1>><H<%M><%2>>>", -1},
        {"mfs_parens_line", u"<(<T'ab + c'>>", 1},
        {"mfs_parens_fraction", u"<(</<T'a'><T'b'>>>", 2},
        {"mfs_square_curly", u"<H<[<T'x'>><{<T'y'>>>", -1},
        {"mfs_bars", u"<|<T'x - 1'>>", 0},
        {"mfs_radical_fraction", u"<R</<T'1'><T'x'>>>", 0},
        {"mfs_scripts", u"<H<+<T'x'><T'2'>><T' + '><-<T'a'><T'1'>>>", -1},
        {"mfs_column", u"<VC<T'first row'><T'two'><T'third'>>", -1},
    };
    for (const Case& c : cases) {
        // A new canvas per case keeps the ink of one structure out of the pixel counts of the
        // next.
        CanvasPort canvas(240, 160);
        MfsNode* tree = Read(c.markup);
        ASSERT_NE(tree, nullptr) << c.golden;
        MfsRenderContext rc{&canvas.port, Black(20), 20, 80, 1.0f};
        MfsLayout(&rc, tree);
        if (c.mode >= 0) {
            EXPECT_EQ(tree->typeParam, c.mode) << c.golden;
        }
        MfsDraw(&rc, tree, nullptr);
        const plat::PixelView view = canvas.View();
        // Ink inside the tree's box and none beside it.
        EXPECT_GT(DarkIn(view, 20, 80 - tree->top, 20 + tree->width + 2, 80 + tree->descent), 0)
            << c.golden;
        // Two rows of slack are left above the box: with a top of 30 the rows 0 to 47 must be
        // blank.
        EXPECT_EQ(DarkIn(view, 0, 0, 240, 80 - tree->top - 2), 0) << c.golden;
        // Ink may pass the width by the overhang and three pixels more: a width of 50 with an
        // overhang of 2 leaves the columns from 75 on blank.
        EXPECT_EQ(DarkIn(view, 20 + tree->width + tree->overhang + 3, 0, 240, 160), 0) << c.golden;
        // For a width of 40 the probe covers columns 22 to 57 of row 80, and its 36 pixels must
        // all be dark, so a gap in the rule fails.
        if (tree->type == kMfsFraction) {
            // The rule: one pixel high on the baseline, the side margins left free.
            EXPECT_EQ(DarkIn(view, 22, 80, 20 + tree->width - 2, 81), tree->width - 4) << c.golden;
        }
        // Only the left bar is counted. It starts two strokes right of the pen and one stroke
        // below the top of the box, and must be solid over its whole thickness and height.
        if (tree->type == kMfsBars) {
            auto* b = static_cast<MfsBracketNode*>(tree);
            const int top = 80 - tree->top + b->stroke;
            EXPECT_EQ(DarkIn(view, 20 + 2 * b->stroke, top, 20 + 2 * b->stroke + b->barThickness,
                             top + b->glyphHeight),
                      b->barThickness * b->glyphHeight);
        }
        EXPECT_TRUE(plattest::CompareToGolden(c.golden, view));
        EXPECT_EQ(MfsCheckTree(tree), "");
        MfsTreeFree(tree);
    }
}

TEST_F(MfsStructGolden, ParagraphWrappedAt120) {
    CanvasPort canvas(240, 160);
    MfsNode* tree = Read(u"<T'A line of words that wraps into several rows here.'>");
    ASSERT_TRUE(MfsSetWrapWidth(&tree, 120, 1));
    MfsRenderContext rc{&canvas.port, Black(14), 10, 30, 1.0f};
    MfsLayout(&rc, tree);
    EXPECT_GE(MfsChildCount(tree), 3);
    // After wrapping, the children of the root are the rows, and each must stay narrower than the
    // wrap width.
    for (MfsNode* r = tree->firstChild; r; r = r->next) EXPECT_LT(r->width, 120);
    MfsDraw(&rc, tree, nullptr);
    const plat::PixelView view = canvas.View();
    // The pen starts at x 10, so column 130 is the first one beyond the wrap width of 120.
    EXPECT_EQ(DarkIn(view, 10 + 120, 0, 240, 160), 0);
    EXPECT_TRUE(plattest::CompareToGolden("mfs_paragraph_120", view));
    EXPECT_EQ(MfsCheckTree(tree), "");
    MfsTreeFree(tree);
}

// Every markup template of the string table reads, normalises, lays out and draws.
using MfsTemplateSweep = RealTextStructures;

// Answers any template argument with the same two-character run, so templates can be read without
// real values. A failed allocation returns 2, which is in the range the sweep treats as a failed
// read.
int ShortRun(MfsNode** out, const void*, int32_t, MfsNode* parent, MfsParseContext*) {
    *out = MfsNewTextNodeA(parent, "x1", 2);
    return *out ? 0 : 2;
}

TEST_F(MfsTemplateSweep, EveryTemplateLaysOutAndDraws) {
    CanvasPort canvas(240, 160);
    int templates = 0;
    for (size_t i = 0; i < kResStringCount; ++i) {
        const ResString& s = kResStrings[i];
        // The length is tested first because an empty string has no last character to look at.
        // Strings not enclosed in angle brackets are skipped as plain text.
        if (s.length < 2 || s.text[0] != u'<' || s.text[s.length - 1] != u'>') continue;
        ++templates;
        MfsParseContext ctx{};
        ctx.argument = ShortRun;
        ctx.encoding = kEncodingUtf16;
        MfsNode* root = nullptr;
        const int rc = MfsParseTemplate(&ctx, &root, s.text, s.length);
        // A template that fails is reported and its partial tree freed, then the sweep goes on, so
        // one run names all the templates that do not read.
        if (rc >= 2) {
            ADD_FAILURE() << "template " << s.id << " does not read: " << rc;
            MfsTreeFree(root);
            continue;
        }
        MfsRenderContext context{&canvas.port, Black(12), 20, 80, 1.0f};
        root = MfsNormalize(root, &context.style);
        MfsLayout(&context, root);
        MfsDraw(&context, root, nullptr);
        EXPECT_EQ(MfsCheckTree(root), "") << "template " << s.id;
        MfsTreeFree(root);
    }
    // Without this the test would pass even if the filter above matched no string at all.
    EXPECT_GT(templates, 0);
}

}  // namespace
