// Text metrics and extents on the test font set.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/uniscribe.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_fonts.h"

namespace {

using plattest::SelectedFont;
using plattest::TestLogFont;

// Measures text on a memory canvas and compares cell metrics, extents, partial widths and fit
// counts with known numbers or with each other. Most tests select a font for a scope, take widths
// through extent() and hold the API's combined results against sums of single letters. The later
// tests cover surrogate pairs, byte text, refused arguments and widths near the 32-bit limit. A
// selected font has to stay in scope for as long as its widths are being measured, because
// extent() uses whatever the canvas DC holds.
class PlatTextMetrics : public testing::Test {
  protected:
    // The limit of 0 has no effect on the result here: with no fit pointer the call still reports
    // the width of the whole text.
    LONG extent(std::u16string_view s) {
        SIZE size{};
        EXPECT_TRUE(
            GetTextExtentExPointW(canvas.dc, s.data(), INT(s.size()), 0, nullptr, nullptr, &size));
        return size.cx;
    }
    // Declared before the canvas, so the fonts are set up first and, as members are destroyed in
    // reverse, outlive it.
    plattest::ScopedTestFonts fonts;
    plattest::MemoryCanvas canvas{32, 32};
};

TEST_F(PlatTextMetrics, CellMetricsFromEachFontsTables) {
    ASSERT_TRUE(fonts.ok());
    struct Case {
        const char16_t* face;
        // A negative height gives the em and a positive one the cell height, so -16 and 19 lead to
        // the same DejaVu Sans metrics.
        LONG height;
        LONG ascent, descent, cell, internal, average;  // average -1: not checked
    } cases[] = {
        {u"DejaVu Sans", -16, 15, 4, 19, 3, 8}, {u"Comic Neue", -16, 16, 6, 22, 6, 8},
        {u"Symbol", -16, 12, 4, 16, 0, -1},     {u"DejaVu Sans", -14, 13, 4, 17, 3, 7},
        {u"DejaVu Sans", 19, 15, 4, 19, 3, 8},  // a cell height: the em is 16 again
        {u"DejaVu Sans", 0, 12, 3, 15, 3, 6},   // height 0 means an em of 12
    };
    for (const Case& c : cases) {
        // The expected numbers hang together: at -16 DejaVu Sans has ascent 15 plus descent 4 for
        // a cell of 19, and 19 less the em of 16 leaves an internal leading of 3.
        SelectedFont f(canvas.dc, TestLogFont(c.face, c.height));
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
        // The label takes the first five units of the face name, so a face added to the table
        // needs at least five.
        SCOPED_TRACE(testing::Message() << std::string(c.face, c.face + 5) << " " << c.height);
        EXPECT_EQ(tm.tmAscent, c.ascent);
        EXPECT_EQ(tm.tmDescent, c.descent);
        EXPECT_EQ(tm.tmHeight, c.cell);
        EXPECT_EQ(tm.tmInternalLeading, c.internal);
        EXPECT_EQ(tm.tmExternalLeading, 0);
        EXPECT_EQ(tm.tmOverhang, 0);
        if (c.average >= 0) {
            EXPECT_EQ(tm.tmAveCharWidth, c.average);
        }
    }
}

TEST_F(PlatTextMetrics, WidthNarrowsGlyphAdvances) {
    ASSERT_TRUE(fonts.ok());
    LONG natural = 0;
    {
        SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -14));
        natural = extent(u"Kut");
    }
    LOGFONTW narrow = TestLogFont(u"DejaVu Sans", -14);
    // The natural average width at this height is 7, so asking for 6 scales the advances by about
    // 6/7.
    narrow.lfWidth = 6;
    SelectedFont f(canvas.dc, narrow);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    EXPECT_EQ(tm.tmHeight, 17);  // the height does not change
    // The ratio is cross-multiplied to stay in integers: narrow * 7 should be near natural * 6.
    // The slack of 3 * 7 amounts to one pixel of rounding for each of the three letters.
    EXPECT_LE(std::abs(extent(u"Kut") * 7 - natural * 6), 3 * 7);
    EXPECT_LT(extent(u"Kut"), natural);
}

TEST_F(PlatTextMetrics, ExtentsAreSumsOfWholePixelAdvances) {
    ASSERT_TRUE(fonts.ok());
    for (const char16_t* face : {u"DejaVu Sans", u"Arial", u"Comic Neue"}) {
        SelectedFont f(canvas.dc, TestLogFont(face, -16));
        // No kerning: "AV" and "To" are the sums of their letters.
        EXPECT_EQ(extent(u"AV"), extent(u"A") + extent(u"V"));
        EXPECT_EQ(extent(u"To"), extent(u"T") + extent(u"o"));
        const std::u16string text = u"Kutovi čćđ";
        std::vector<INT> partial(text.size());
        // Starting at -1 makes a call that never writes the count fail the check below.
        INT fit = -1;
        SIZE size{};
        ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, text.data(), INT(text.size()), 1000, &fit,
                                          partial.data(), &size));
        EXPECT_EQ(fit, INT(text.size()));
        LONG sum = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            sum += extent(text.substr(i, 1));
            // Each entry is the running width up to and including its unit, so the last one equals
            // the full extent.
            EXPECT_EQ(partial[i], sum) << i;
        }
        EXPECT_EQ(size.cx, sum);
        TEXTMETRICW tm{};
        GetTextMetricsW(canvas.dc, &tm);
        EXPECT_EQ(size.cy, tm.tmHeight);
    }
}

TEST_F(PlatTextMetrics, FitCountsAtTheBoundary) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    const std::u16string text = u"Kutovi";
    std::vector<INT> partial(text.size());
    SIZE size{};
    ASSERT_TRUE(
        GetTextExtentExPointW(canvas.dc, text.data(), 6, 0, nullptr, partial.data(), &size));
    // A unit fits when the running width through it is at most the limit. With max equal to
    // partial[2] three units fit, and one pixel less leaves two. A negative limit is not an error:
    // the call succeeds and nothing fits.
    struct Case {
        INT max;
        INT fit;
    } cases[] = {
        {partial[2], 3}, {partial[2] - 1, 2}, {partial[0] - 1, 0}, {0, 0},
        {-1, 0},         {partial[5], 6},     {1 << 30, 6},
    };
    for (const Case& c : cases) {
        INT fit = -1;
        ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, text.data(), 6, c.max, &fit, nullptr, &size));
        EXPECT_EQ(fit, c.fit) << c.max;
    }
}

TEST_F(PlatTextMetrics, SurrogatePairIsNeverSplit) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    // U+1D400 takes two UTF-16 units, so the text has four: a at 0, the pair at 1 and 2, b at 3.
    const std::u16string text = u"a\U0001D400b";  // a, a pair, b
    ASSERT_EQ(text.size(), 4u);
    std::vector<INT> partial(4);
    SIZE size{};
    INT fit = -1;
    ASSERT_TRUE(
        GetTextExtentExPointW(canvas.dc, text.data(), 4, 1000, &fit, partial.data(), &size));
    EXPECT_EQ(fit, 4);
    EXPECT_EQ(partial[1], partial[0]);  // the first unit carries the extent before the pair
    EXPECT_GT(partial[2], partial[1]);
    // Every limit from the width of "a" up to one pixel short of the pair's end must give 1. A
    // count of 2 would cut the text between the two halves of the pair.
    for (INT max = partial[0]; max < partial[2]; ++max) {
        ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, text.data(), 4, max, &fit, nullptr, &size));
        EXPECT_EQ(fit, 1) << max;
    }
}

TEST_F(PlatTextMetrics, BytesDecodeByTheFontsCharacterSet) {
    ASSERT_TRUE(fonts.ok());
    {
        SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "\xE8\x9A", 2, &size));  // "čš" in 1250
        EXPECT_EQ(size.cx, extent(u"čš"));
        // Byte 0xE8 is è in code page 1252 but č in 1250, so the differing width shows which table
        // decoded it.
        EXPECT_NE(size.cx, extent(u"èš"));
    }
    SelectedFont f(canvas.dc, TestLogFont(u"Symbol", -16));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "ab", 2, &size));
    EXPECT_EQ(size.cx, extent(u"ab"));  // W units up to 0xFF are Symbol codes as well
    INT fit = -1;
    INT partial[2] = {};
    // The limit is one pixel short of the whole width, so only the first byte fits, yet partial is
    // filled for both.
    ASSERT_TRUE(GetTextExtentExPointA(canvas.dc, "ab", 2, size.cx - 1, &fit, partial, &size));
    EXPECT_EQ(fit, 1);
    EXPECT_EQ(partial[1], size.cx);
}

TEST_F(PlatTextMetrics, RefusedCountsAndSizes) {
    ASSERT_TRUE(fonts.ok());
    // The 7s and the 5 are markers: refused calls must leave the outputs as they were.
    SIZE size{7, 7};
    INT fit = 5;
    EXPECT_FALSE(GetTextExtentExPointW(canvas.dc, u"ab", -1, 0, &fit, nullptr, &size));
    // The literal holds just two units, so the count has to be rejected before any text is read.
    EXPECT_FALSE(GetTextExtentExPointW(canvas.dc, u"ab", (1 << 20) + 1, 0, &fit, nullptr, &size));
    EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, "ab", -2, &size));
    EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, "ab", 2, nullptr));
    EXPECT_FALSE(GetTextMetricsW(nullptr, nullptr));
    EXPECT_EQ(size.cx, 7);
    EXPECT_EQ(fit, 5);
    // A null text is accepted when the count is 0, and the outputs are then written as zeros.
    ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, nullptr, 0, 0, &fit, nullptr, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(fit, 0);
}

// At the largest font height a long text passes INT32_MAX pixels: each extent call then refuses
// rather than report a wrapped width, a rectangle is clamped, and drawing stays safe. Below that
// width the extent is exact.
TEST_F(PlatTextMetrics, TheLargestFontMeasuresLongTextsOrRefusesThem) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16384));
    ASSERT_NE(f.font, nullptr);
    const LONG one = extent(u"W");
    ASSERT_GT(one, 10000);
    // The two counts bracket the limit: 100000 glyphs fit while one is at most 21474 pixels wide,
    // and 200000 overflow once it passes 10737.
    const struct {
        int count;
        bool fits;  // count * one <= INT32_MAX
    } cases[] = {{100000, true}, {200000, false}};
    for (const auto& c : cases) {
        // The product is taken in 64 bits, since in 32 bits the second case would wrap and the
        // comparison would mean nothing.
        ASSERT_EQ(std::int64_t(c.count) * one <= INT32_MAX, c.fits) << c.count;
        const std::u16string text(std::size_t(c.count), u'W');
        const INT n = INT(text.size());
        std::vector<INT> partial(text.size(), -1);
        SIZE size{7, 7};
        INT fit = -1;
        // The limit is one and a half glyphs, so exactly one fits however long the text is.
        EXPECT_EQ(bool(GetTextExtentExPointW(canvas.dc, text.data(), n, 3 * one / 2, &fit,
                                             partial.data(), &size)),
                  c.fits)
            << c.count;
        if (c.fits) {
            EXPECT_EQ(size.cx, LONG(c.count) * one);
            EXPECT_EQ(fit, 1);
            EXPECT_EQ(partial.back(), size.cx);
        } else {
            EXPECT_EQ(size.cx, 7) << "a refusal leaves the size alone";
        }
        SCRIPT_STRING_ANALYSIS a = nullptr;
        const HRESULT hr = ScriptStringAnalyse(canvas.dc, text.data(), n, 3 * n / 2 + 16, -1,
                                               SSA_GLYPHS | SSA_FALLBACK | SSA_LINK, 0, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, &a);
        EXPECT_EQ(hr, c.fits ? S_OK : E_INVALIDARG) << c.count;
        // The size pointer belongs to the analysis, so it is read before the free.
        if (a) {
            const SIZE* s = ScriptString_pSize(a);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->cx, LONG(c.count) * one);
            EXPECT_EQ(ScriptStringFree(&a), S_OK);
        }
        // The left edge of -5 shows that the right edge is left plus width, here -5 + 100000 *
        // one, and that the sum is what gets clamped for the longer text.
        RECT rect{-5, 0, 0, 0};
        EXPECT_GT(DrawTextW(canvas.dc, text.data(), n, &rect, DT_CALCRECT | DT_SINGLELINE), 0);
        EXPECT_EQ(rect.right, c.fits ? -5 + LONG(c.count) * one : LONG(INT32_MAX)) << c.count;
        // Starting three glyphs left of the canvas puts the fourth at x 0, so the long run really
        // crosses the visible pixels.
        EXPECT_TRUE(TextOutW(canvas.dc, -one * 3, 0, text.data(), n)) << c.count;
    }
}

}  // namespace
