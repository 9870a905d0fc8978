// Markup layout and drawing on the real text services with the test fonts: a run measures as the
// services measure its text, a point at each unit boundary maps back to that boundary, and styled
// runs, over-marks, symbols, choices and inline items render as their goldens. Every golden is
// backed by pixel probes that do not depend on it, so a wrong golden cannot pass unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "draw/textout.h"
#include "kernel/textstyle.h"
#include "plat/call_log.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/test_fonts.h"
#include "tests/text/markup_trees.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

struct TreeFree {
    void operator()(MfsNode* n) const { MfsTreeFree(n); }
};
using Tree = std::unique_ptr<MfsNode, TreeFree>;

// One tree on a sheet: its markup (null for an inline item with the default 50 x 50 look),
// origin and drawing opacity.
struct Piece {
    const char16_t* markup;
    int x, baseline;
    float opacity = 1.0f;
};

// Where a drawn tree stands after layout.
struct Placed {
    int x, baseline, width, ascent, top, descent, overhang;
    RECT Box() const { return RECT{x, baseline - top, x + width, baseline + descent}; }
};

Tree Read(const char16_t* markup) {
    if (!markup) {
        MfsNode* item = MfsNewNode(kMfsInlineItem, nullptr, 0);
        MfsItemSetSize(item, 50, 50, 0);
        return Tree(item);
    }
    MfsNode* root = nullptr;
    EXPECT_EQ(MfsParseTemplateZ(nullptr, &root, markup), 0);
    return Tree(root);
}

// The non-white pixels of a rectangle (cut to the image): their count, bounds and mean x.
struct Ink {
    long count = 0;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    double sumX = 0;
    double MeanX() const { return count ? sumX / double(count) : 0.0; }
};
Ink InkIn(const plat::PixelView& v, RECT r) {
    Ink ink;
    for (int y = std::max(int(r.top), 0); y < std::min(int(r.bottom), int(v.height)); ++y)
        for (int x = std::max(int(r.left), 0); x < std::min(int(r.right), int(v.width)); ++x) {
            if (plattest::RgbAt(v, x, y) == kWhite) continue;
            ++ink.count;
            ink.sumX += x;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

// The widest run of a row's ink inside [left, right), as a count of inked pixels.
int RowInk(const plat::PixelView& v, int y, int left, int right) {
    return int(InkIn(v, RECT{left, y, right, y + 1}).count);
}

class MfsRenderGolden : public RealTextTest {
  protected:
    // Lays out and draws each piece on the canvas in the style; where each one stands.
    static std::vector<Placed> DrawPieces(CanvasPort& canvas, const MfsStyle& style,
                                          const std::vector<Piece>& pieces) {
        canvas.port.background = kWhite;
        std::vector<Placed> placed;
        for (const Piece& p : pieces) {
            Tree tree = Read(p.markup);
            if (!tree) return placed;
            MfsRenderContext rc{&canvas.port, style, int16_t(p.x), int16_t(p.baseline), 1.0f};
            MfsLayout(&rc, tree.get());
            rc.opacity = p.opacity;
            MfsDraw(&rc, tree.get(), nullptr);
            placed.push_back(Placed{p.x, p.baseline, tree->width, tree->ascent, tree->top,
                                    tree->descent, tree->overhang});
        }
        return placed;
    }
    // Every piece has ink, and no ink lies outside the pieces' boxes (widened by the overhang
    // and a pixel of antialiasing).
    static void ExpectInkOnlyInTheBoxes(const plat::PixelView& v,
                                        const std::vector<Placed>& placed) {
        for (const Placed& p : placed) EXPECT_GT(InkIn(v, p.Box()).count, 0) << "at " << p.x;
        for (const auto& [x, y] : plattest::PixelsNot(v, kWhite)) {
            const bool inside = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) {
                return x >= p.x - 1 && x <= p.x + p.width + p.overhang + 1 &&
                       y >= p.baseline - p.top - 1 && y <= p.baseline + p.descent;
            });
            EXPECT_TRUE(inside) << "ink at " << x << ", " << y;
            if (!inside) return;
        }
    }
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};

TEST_F(MfsRenderGolden, RunWidthIsTheTextExtentAndBoundariesMapBack) {
    CanvasPort canvas(240, 160);
    const std::u16string text = u"Kut ABC = 45°";
    for (int size : {12, 20}) {
        MfsStyle style = StyleIn(u"DejaVu Sans", size);
        MfsNode* run = MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
        MfsRenderContext rc{&canvas.port, style, 10, 80, 1.0f};
        MfsLayout(&rc, run);

        MfsRenderContext measure = rc;
        DrawPortBeginText(&measure);
        DrawPortSetTextStyle(&measure);
        TextFontCache cache = kTextCacheUnknown;
        EXPECT_EQ(run->width, DrawPortTextExtent(&measure, &cache, text.data(), int(text.size())));
        std::vector<int> xs;
        for (int i = 0; i <= int(text.size()); ++i)
            xs.push_back(i == 0 ? 0 : DrawPortTextExtent(&measure, &cache, text.data(), i));
        DrawPortEndText(&measure);

        for (int i = 0; i < int(text.size()); ++i) {
            const POINT p{10 + xs[size_t(i)], 78};
            EXPECT_EQ(MfsPointToCaret(run, &rc, p, nullptr), i) << "size " << size << " at " << i;
        }
        MfsTreeFree(run);
    }
}

// "Kut α = 45°" in a face without α: a caret placed inside the run measures a prefix before α,
// which needs no Symbol piece; the run's own word still says it must be split, so the next
// measure and draw keep α in the Symbol font and the width stays.
TEST_F(MfsRenderGolden, ACaretInsideASymbolRunKeepsItsSymbolPiece) {
    CanvasPort canvas(240, 160);
    const std::u16string text = u"Kut \u03B1 = 45\u00B0";
    const MfsStyle style = StyleIn(u"Comic Neue", 16);
    MfsNode* run = MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
    MfsRenderContext rc{&canvas.port, style, 10, 80, 1.0f};
    MfsLayout(&rc, run);
    auto* t = static_cast<MfsTextNode*>(run);
    const uint32_t split = TextFontCacheMake(style.font, kTextCacheSplit);
    ASSERT_EQ(t->shaping, split);
    const int width = run->width;
    for (int p = 0; p <= int(text.size()); ++p) {
        POINT top{}, bottom{};
        MfsCaretBox(run, &rc, p, &top, &bottom);
        EXPECT_EQ(t->shaping, split) << "caret at " << p;
    }
    MfsMarkDirty(run);
    MfsLayout(&rc, run);
    EXPECT_EQ(run->width, width);
    plat::CallLog log;
    MfsDraw(&rc, run, nullptr);
    int symbolPieces = 0;
    for (const plat::CallRecord& r : log.Records()) symbolPieces += r.name == "DrawTextA";
    EXPECT_EQ(symbolPieces, 1) << "alpha is drawn in the Symbol font";
    MfsTreeFree(run);
}

TEST_F(MfsRenderGolden, RunsInEachStyle) {
    CanvasPort canvas(240, 160);
    const std::vector<Piece> pieces = {
        {u"<T'Kut ABC 45'>", 6, 18},
        {u"<SW2<T'Kut ABC 45'>>", 6, 38},
        {u"<SS2<T'Kut ABC 45'>>", 6, 58},
        {u"<SU2<T'Kut ABC 45'>>", 6, 78},
        {u"<ST2<T'Kut ABC 45'>>", 6, 98},
        {u"<ST3<T'Kut ABC 45'>>", 6, 118},
        {u"<SR100G1L1<T'Kut ABC 45'>>", 6, 138, 0.5f},
    };
    const std::vector<Placed> at = DrawPieces(canvas, StyleIn(u"DejaVu Sans", 14), pieces);
    ASSERT_EQ(at.size(), pieces.size());
    const plat::PixelView v = canvas.View();
    EXPECT_TRUE(plattest::CompareToGolden("markup_runs", v));
    ExpectInkOnlyInTheBoxes(v, at);

    enum { kPlain, kBold, kItalic, kUnderlined, kNarrow, kWide, kFaded };
    std::vector<Ink> ink;
    for (const Placed& p : at) ink.push_back(InkIn(v, p.Box()));
    // Black ink on the plain run.
    bool black = false;
    for (int y = at[kPlain].Box().top; y < at[kPlain].Box().bottom; ++y)
        for (int x = at[kPlain].x; x < at[kPlain].x + at[kPlain].width; ++x)
            black = black || plattest::RgbAt(v, x, y) == RGB(0, 0, 0);
    EXPECT_TRUE(black);
    // Bold strokes are heavier.
    EXPECT_GT(ink[kBold].count, ink[kPlain].count * 115 / 100);
    // Italic leans right: the stem of the leading K starts further right at its top than at
    // its foot; upright, it stands straight.
    auto lean = [&](int i) {
        const Placed& p = at[size_t(i)];
        const Ink k = InkIn(v, RECT{p.x, p.baseline - p.top, p.x + 6, p.baseline});
        const Ink head = InkIn(v, RECT{p.x, k.top, p.x + 6, k.top + 1});
        const Ink foot = InkIn(v, RECT{p.x, p.baseline - 1, p.x + 6, p.baseline});
        return head.left - foot.left;
    };
    EXPECT_GE(lean(kItalic), 2);
    EXPECT_LE(lean(kPlain), 0);
    EXPECT_GT(at[kItalic].overhang, 0);
    // Underlined: a row under the baseline inked across nearly the whole width; none in plain.
    auto longestRowUnder = [&](int i) {
        const Placed& p = at[size_t(i)];
        int best = 0;
        for (int y = p.baseline; y < p.baseline + p.descent; ++y)
            best = std::max(best, RowInk(v, y, p.x, p.x + p.width));
        return best;
    };
    EXPECT_GE(longestRowUnder(kUnderlined), at[kUnderlined].width * 9 / 10);
    EXPECT_LT(longestRowUnder(kPlain), at[kPlain].width / 2);
    // Condensed and widened text: the layout width and the ink both narrower and wider.
    EXPECT_LT(at[kNarrow].width, at[kPlain].width);
    EXPECT_GT(at[kWide].width, at[kPlain].width);
    EXPECT_LT(ink[kNarrow].right, ink[kPlain].right);
    EXPECT_GT(ink[kWide].right, ink[kPlain].right);
    // Red at opacity 0.5 over white: never darker than (255, 127, 127), and reaching it.
    int darkestGreen = 255;
    const RECT faded = at[kFaded].Box();
    for (int y = faded.top; y < faded.bottom; ++y)
        for (int x = faded.left; x < faded.right + 2; ++x) {
            const COLORREF c = plattest::RgbAt(v, x, y);
            if (c == kWhite) continue;
            EXPECT_GE(GetRValue(c), 253) << x << ", " << y;
            EXPECT_EQ(GetGValue(c), GetBValue(c)) << x << ", " << y;
            darkestGreen = std::min(darkestGreen, int(GetGValue(c)));
        }
    EXPECT_GE(darkestGreen, 125);
    EXPECT_LE(darkestGreen, 135);
}

TEST_F(MfsRenderGolden, OverMarksOnARunAndASymbol) {
    const MfsStyle style = StyleIn(u"DejaVu Sans", 16);
    CanvasPort canvas(240, 160);
    std::vector<Piece> pieces;
    const char16_t* marked[][2] = {
        {u"<SO2<T'ab'>>", u"<SO2<!61>>"}, {u"<SO3<T'ab'>>", u"<SO3<!61>>"},
        {u"<SO4<T'ab'>>", u"<SO4<!61>>"}, {u"<SO5<T'ab'>>", u"<SO5<!61>>"},
        {u"<SO6<T'ab'>>", u"<SO6<!61>>"},
    };
    for (int row = 0; row < 5; ++row) {
        pieces.push_back({marked[row][0], 10, 26 + 30 * row});
        pieces.push_back({marked[row][1], 130, 26 + 30 * row});
    }
    const std::vector<Placed> at = DrawPieces(canvas, style, pieces);
    ASSERT_EQ(at.size(), pieces.size());
    const plat::PixelView v = canvas.View();
    EXPECT_TRUE(plattest::CompareToGolden("markup_overmarks", v));
    ExpectInkOnlyInTheBoxes(v, at);

    for (size_t i = 0; i < at.size(); ++i) {
        const Placed& p = at[i];
        const int mark = 2 + int(i / 2);
        EXPECT_GT(p.top, p.ascent) << "O" << mark;
        if (mark <= 4) {
            // A line across the node's width just under the font's ascent, above the letters'
            // x-height (an arrow's shaft a few pixels lower, to leave room for its heads).
            int best = 0;
            for (int y = p.baseline - p.ascent; y <= p.baseline - p.ascent + 4; ++y)
                best = std::max(best, RowInk(v, y, p.x, p.x + p.width));
            EXPECT_GE(best, p.width * 8 / 10) << "O" << mark << " piece " << i;
        } else {
            // Arc and hat rise above the font's ascent, into the height the mark added.
            EXPECT_GT(
                InkIn(v, RECT{p.x, p.baseline - p.top, p.x + p.width + 1, p.baseline - p.ascent})
                    .count,
                0)
                << "O" << mark << " piece " << i;
        }
    }
    // Arrowheads reach above and below the shaft (above the letters' x-height), at the right
    // end only for O 3 and at both ends for O 4.
    auto headHeight = [&](const Placed& p, int left, int right) {
        const Ink ink =
            InkIn(v, RECT{left, p.baseline - p.top, right, p.baseline - 2 * p.ascent / 3});
        return ink.count ? ink.bottom - ink.top + 1 : 0;
    };
    for (size_t i : {size_t(2), size_t(4)}) {  // the runs with O 3 and O 4
        const Placed& p = at[i];
        EXPECT_GE(headHeight(p, p.x + p.width - 3, p.x + p.width), 3) << i;
        const int leftHead = headHeight(p, p.x, p.x + 3);
        if (i == 2) {
            EXPECT_LE(leftHead, 2);
        } else {
            EXPECT_GE(leftHead, 3);
        }
    }
}

TEST_F(MfsRenderGolden, SymbolsAndLineDrawnShapes) {
    CanvasPort canvas(240, 160);
    const std::vector<Piece> pieces = {
        {u"<!61>", 10, 50},    {u"<!70>", 55, 50},    {u"<!D0>", 100, 50},  {u"<!B0>", 145, 50},
        {u"<!A5>", 190, 50},   {u"<!AE>", 10, 120},   {u"<!100>", 55, 120}, {u"<!101>", 100, 120},
        {u"<!102>", 145, 120}, {u"<!103>", 190, 120},
    };
    const std::vector<Placed> at = DrawPieces(canvas, StyleIn(u"DejaVu Sans", 28), pieces);
    ASSERT_EQ(at.size(), pieces.size());
    const plat::PixelView v = canvas.View();
    EXPECT_TRUE(plattest::CompareToGolden("markup_symbols", v));
    ExpectInkOnlyInTheBoxes(v, at);
    auto inked = [&](int x, int y) { return InkIn(v, RECT{x - 1, y - 1, x + 2, y + 2}).count > 0; };
    auto blank = [&](int x, int y) { return plattest::RgbAt(v, x, y) == kWhite; };

    {  // circle: a dot at the centre and a ring of radius r around it
        const Placed& c = at[6];
        const int A = c.ascent, p = A / 16 + 1, r = A / 2 - p;
        const int cx = c.x + A / 2, cy = c.baseline - r;
        EXPECT_TRUE(inked(cx, cy));
        EXPECT_TRUE(blank(cx, cy - r / 2));
        EXPECT_TRUE(blank(cx + r / 2, cy));
        EXPECT_TRUE(inked(cx, cy - r));
        EXPECT_TRUE(inked(cx - r, cy));
    }
    {  // triangle: a base line, an apex above its middle, empty inside
        const Placed& t = at[8];
        const int A = t.ascent, p = A / 16 + 1, s = A - 3 * p;
        const int baseY = t.baseline - p / 2 - 1, mid = t.x + p + s / 2;
        EXPECT_TRUE(inked(mid, baseY));
        EXPECT_TRUE(inked(mid, baseY - s));
        EXPECT_TRUE(blank(mid, baseY - s / 3));
    }
    {  // minus: a bar half the ascent long, with nothing above or below it
        const Placed& m = at[9];
        const int A = m.ascent, D = m.descent, p = A / 16 + 1;
        const int top = m.baseline - int(A * 0.5 - D * 0.28125 - p * 0.5);
        const int left = m.x + A / 32, length = (A + 1) / 2;
        EXPECT_TRUE(inked(left + length / 2, top));
        EXPECT_EQ(m.width, length);
        EXPECT_TRUE(blank(left + length / 2, top - 3));
        EXPECT_TRUE(blank(left + length / 2, top + p + 2));
        const Ink bar = InkIn(v, m.Box());
        EXPECT_LE(bar.bottom - bar.top + 1, p + 2);
    }
}

TEST_F(MfsRenderGolden, ChoiceDrawsItsSelectedAlternativeAndItemItsOutline) {
    const MfsStyle style = StyleIn(u"DejaVu Sans", 20);
    CanvasPort canvas(240, 80);
    const std::vector<Placed> at =
        DrawPieces(canvas, style, {{u"<?2<T'ab'><SW2<T'cd'>>>", 10, 40}, {nullptr, 120, 65}});
    ASSERT_EQ(at.size(), 2u);
    const plat::PixelView v = canvas.View();
    EXPECT_TRUE(plattest::CompareToGolden("markup_choice_item", v));
    ExpectInkOnlyInTheBoxes(v, at);

    // The choice's pixels are those of its second alternative drawn alone, not the first's.
    CanvasPort second(240, 80), first(240, 80);
    DrawPieces(second, style, {{u"<SW2<T'cd'>>", 10, 40}});
    DrawPieces(first, style, {{u"<T'ab'>", 10, 40}});
    long same = 0, sameAsFirst = 0, total = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 110; ++x) {
            ++total;
            same += plattest::RgbAt(v, x, y) == plattest::RgbAt(second.View(), x, y);
            sameAsFirst += plattest::RgbAt(v, x, y) == plattest::RgbAt(first.View(), x, y);
        }
    EXPECT_EQ(same, total);
    EXPECT_LT(sameAsFirst, total);

    // The item's default look: the outline of its 50 x 50 box, empty inside.
    EXPECT_TRUE(InkIn(v, RECT{120, 15, 122, 17}).count > 0);
    EXPECT_TRUE(InkIn(v, RECT{168, 63, 170, 65}).count > 0);
    EXPECT_EQ(plattest::RgbAt(v, 145, 40), kWhite);
    EXPECT_EQ(plattest::RgbAt(v, 171, 40), kWhite);
}

}  // namespace
