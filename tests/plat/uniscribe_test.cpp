// Glyph coverage and string analyses in the DC's font.
#include "plat/uniscribe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/font.h"
#include "plat/gdi.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_fonts.h"

namespace {

using plattest::SelectedFont;
using plattest::TestLogFont;

// The flags that analyse passes unless a case overrides them. RefusedArguments shows that
// SSA_GLYPHS alone is accepted too, while 0x1 is refused.
constexpr DWORD kFlags = SSA_GLYPHS | SSA_FALLBACK | SSA_LINK;

// Gives each test its own fonts and a 64 by 32 canvas. The analyse helper fills in the arguments
// most cases don't vary, passes the length explicitly and leaves the unused pointers null.
class PlatUniscribe : public testing::Test {
  protected:
    HRESULT analyse(std::u16string_view s, SCRIPT_STRING_ANALYSIS* a, INT budget = -1,
                    INT charset = -1, DWORD flags = kFlags, INT width = 0,
                    const INT* widths = nullptr) {
        // A negative budget asks for a roomy default: "ab" gets 2 * 3 / 2 + 16 = 19. Zero and
        // positive budgets pass through unchanged, which lets a case test the exact limit.
        if (budget < 0) budget = INT(s.size() * 3 / 2 + 16);
        return ScriptStringAnalyse(canvas.dc, s.data(), INT(s.size()), budget, charset, flags,
                                   width, nullptr, nullptr, widths, nullptr, nullptr, a);
    }
    // Declared before the canvas, so the fonts are set up first and torn down last.
    plattest::ScopedTestFonts fonts;
    plattest::MemoryCanvas canvas{64, 32};
};

// Glyph 0 stands for a missing character, and a single missing one turns the result from S_OK into
// S_FALSE. Greek is missing in one face and present in the other, so the lookup must not borrow
// glyphs from another font.
TEST_F(PlatUniscribe, CoverageInTheSelectedFontOnly) {
    ASSERT_TRUE(fonts.ok());
    struct Case {
        const char16_t* face;
        std::u16string text;
        HRESULT result;
        std::vector<bool> present;
    } cases[] = {
        {u"Comic Neue", u"αβ", S_FALSE, {false, false}},
        {u"DejaVu Sans", u"αβ", S_OK, {true, true}},
        {u"Comic Neue", u"čž", S_OK, {true, true}},
        {u"DejaVu Sans",
         u"a\xD800"
         u"b",
         S_FALSE,
         {true, false, true}},  // lone surrogate
        {u"DejaVu Sans", u"\xDC00", S_FALSE, {false}},
    };
    for (const Case& c : cases) {
        SelectedFont f(canvas.dc, TestLogFont(c.face, -16));
        // The 0xFFFF fill makes an unwritten slot read as present, so a case that expects a
        // missing glyph fails unless the call really stores 0.
        std::vector<WORD> glyphs(c.text.size(), 0xFFFF);
        EXPECT_EQ(
            ScriptGetCMap(canvas.dc, nullptr, c.text.data(), INT(c.text.size()), 0, glyphs.data()),
            c.result);
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            EXPECT_EQ(glyphs[i] != 0, c.present[i]) << i;
    }
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    // U+1D400 takes two UTF-16 units, hence the length of 2. Both slots must hold the same value,
    // whether or not the font has the glyph.
    WORD pair[2] = {};
    ScriptGetCMap(canvas.dc, nullptr, u"\U0001D400", 2, 0, pair);
    EXPECT_EQ(pair[0], pair[1]);
    WORD g[1];
    // The flag value 1 and a negative length are both refused.
    EXPECT_EQ(ScriptGetCMap(canvas.dc, nullptr, u"a", 1, 1, g), E_INVALIDARG);
    EXPECT_EQ(ScriptGetCMap(canvas.dc, nullptr, u"a", -1, 0, g), E_INVALIDARG);

    SCRIPT_FONTPROPERTIES props{};
    // The caller states the structure's size before the call; the undersized value 4 further down
    // must be refused.
    props.cBytes = sizeof(props);
    ASSERT_EQ(ScriptGetFontProperties(canvas.dc, nullptr, &props), S_OK);
    // The glyph of a space, looked up separately, is the reference for wgBlank. It must be
    // nonzero, or a font without a space would pass the comparison.
    WORD blank = 0;
    ScriptGetCMap(canvas.dc, nullptr, u" ", 1, 0, &blank);
    EXPECT_EQ(props.wgDefault, 0);
    EXPECT_EQ(props.wgInvalid, 0);
    EXPECT_EQ(props.wgBlank, blank);
    EXPECT_NE(blank, 0);
    props.cBytes = 4;
    EXPECT_EQ(ScriptGetFontProperties(canvas.dc, nullptr, &props), E_INVALIDARG);
}

TEST_F(PlatUniscribe, AnalysisMeasuresAndDrawsLikeTextOut) {
    ASSERT_TRUE(fonts.ok());
    // The live count is compared with this starting value rather than with zero, so analyses held
    // elsewhere don't disturb the test.
    const auto live = plat::LiveScriptStringAnalyses();
    SCRIPT_STRING_ANALYSIS a = nullptr;
    SIZE extent{};
    std::vector<COLORREF> viaTextOut;
    {
        SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -20));
        ASSERT_EQ(analyse(u"α", &a), S_OK);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(plat::LiveScriptStringAnalyses(), live + 1);
        // GDI measures and draws the same text while the font is still selected; its width and
        // pixels are the reference for the analysis below.
        ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, u"α", 1, 0, nullptr, nullptr, &extent));
        ASSERT_TRUE(TextOutW(canvas.dc, 7, 3, u"α", 1));
        viaTextOut = plattest::RgbPixels(canvas.View());
    }
    // The font record is gone and another font is selected: the analysis keeps its own.
    plattest::FillRgb(canvas.View(), RGB(255, 255, 255));
    // A different face and a smaller size, so an analysis that used the DC's present font would
    // give another width and other pixels.
    SelectedFont other(canvas.dc, TestLogFont(u"Comic Neue", -10));
    const SIZE* size = ScriptString_pSize(a);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->cx, extent.cx);
    EXPECT_EQ(size->cy, 24);
    // The position matches the TextOutW call above, otherwise the pixel comparison could not hold.
    // The options value 0x820 has to be accepted, unlike 0x1 in RefusedArguments.
    EXPECT_EQ(ScriptStringOut(a, 7, 3, 0x820, nullptr, 0, 0, FALSE), S_OK);
    EXPECT_EQ(plattest::RgbPixels(canvas.View()), viaTextOut);
    // Freeing clears the caller's handle, so the second call sees a null handle and is refused
    // instead of freeing twice.
    EXPECT_EQ(ScriptStringFree(&a), S_OK);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(ScriptStringFree(&a), E_INVALIDARG);
    EXPECT_EQ(plat::LiveScriptStringAnalyses(), live);
}

TEST_F(PlatUniscribe, AnalysisOutlivesItsFontAndTheFontSet) {
    ASSERT_TRUE(fonts.ok());
    SCRIPT_STRING_ANALYSIS a = nullptr;
    std::vector<COLORREF> before;
    {
        SelectedFont f(canvas.dc, TestLogFont(u"Comic Neue", -20));
        ASSERT_EQ(analyse(u"Kut", &a), S_OK);
        ASSERT_EQ(ScriptStringOut(a, 2, 2, 0, nullptr, 0, 0, FALSE), S_OK);
        before = plattest::RgbPixels(canvas.View());
    }
    // Copied by value because ScriptString_pSize returns a pointer; comparing through it later
    // would compare the analysis with itself.
    const SIZE size = *ScriptString_pSize(a);
    // No font record is alive: the set may switch, which empties every cache.
    plat::FontSystemUseSystem();
    plattest::FillRgb(canvas.View(), RGB(255, 255, 255));
    EXPECT_EQ(ScriptString_pSize(a)->cx, size.cx);
    ASSERT_EQ(ScriptStringOut(a, 2, 2, 0, nullptr, 0, 0, FALSE), S_OK);
    EXPECT_EQ(plattest::RgbPixels(canvas.View()), before);
    EXPECT_EQ(ScriptStringFree(&a), S_OK);
}

// Each refused call must leave a null handle and no live analysis behind, and a refused draw must
// leave the canvas untouched.
TEST_F(PlatUniscribe, RefusedArguments) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    const auto live = plat::LiveScriptStringAnalyses();
    const INT widths[2] = {5, 5};
    // A budget of -1 becomes the helper's default of 19 for "ab". The budgets 1 and 2 mark the
    // boundary: two characters don't fit in 1 but do fit in 2.
    struct Case {
        INT budget, charset;
        DWORD flags;
        INT width;
        const INT* widths;
        HRESULT result;
    } cases[] = {
        {-1, 0, kFlags, 0, nullptr, E_INVALIDARG},   {-1, -1, 0x1, 0, nullptr, E_INVALIDARG},
        {-1, -1, kFlags, 40, nullptr, E_INVALIDARG}, {-1, -1, kFlags, 0, widths, E_INVALIDARG},
        {1, -1, kFlags, 0, nullptr, E_OUTOFMEMORY},  {2, -1, kFlags, 0, nullptr, S_OK},
        {-1, -1, SSA_GLYPHS, 0, nullptr, S_OK},
    };
    for (const Case& c : cases) {
        // The handle starts as a non-null address that is no analysis, so the check below shows
        // that a refused call overwrites it with null.
        SCRIPT_STRING_ANALYSIS a = reinterpret_cast<SCRIPT_STRING_ANALYSIS>(&f);
        EXPECT_EQ(analyse(u"ab", &a, c.budget, c.charset, c.flags, c.width, c.widths), c.result);
        EXPECT_EQ(a != nullptr, c.result == S_OK);
        if (a) ScriptStringFree(&a);
    }
    SCRIPT_STRING_ANALYSIS a = nullptr;
    // The default budget is still 16 here, so the empty text is what gets refused, not the budget.
    EXPECT_EQ(analyse(u"", &a), E_INVALIDARG);
    // Called directly because analyse takes the count from the text and cannot pass a false one.
    EXPECT_EQ(ScriptStringAnalyse(canvas.dc, u"ab", -1, 20, -1, kFlags, 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &a),
              E_INVALIDARG);
    // The count is 1048577 while the text has two characters, so it has to be refused before the
    // text is read. The budget of 4194304 is larger than the count and so is not the reason for
    // the refusal.
    EXPECT_EQ(ScriptStringAnalyse(canvas.dc, u"ab", (1 << 20) + 1, 1 << 22, -1, kFlags, 0, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, &a),
              E_INVALIDARG);

    ASSERT_EQ(analyse(u"ab", &a), S_OK);
    const RECT rect{0, 0, 10, 10};
    EXPECT_EQ(ScriptStringOut(a, 0, 0, 0x1, nullptr, 0, 0, FALSE), E_INVALIDARG);
    EXPECT_EQ(ScriptStringOut(a, 0, 0, 0, &rect, 0, 0, FALSE), E_INVALIDARG);
    EXPECT_EQ(ScriptStringOut(a, 0, 0, 0, nullptr, 0, 1, FALSE), E_INVALIDARG);
    EXPECT_EQ(ScriptStringOut(a, 0, 0, 0, nullptr, 0, 0, TRUE), E_INVALIDARG);
    // The four refused calls must not have drawn anything. The accepted call that follows does
    // leave ink, which shows that this check can notice drawing.
    EXPECT_TRUE(plattest::PixelsNot(canvas.View(), RGB(255, 255, 255)).empty());
    EXPECT_EQ(ScriptStringOut(a, 0, 0, 0, nullptr, 0, 0, FALSE), S_OK);
    EXPECT_FALSE(plattest::PixelsNot(canvas.View(), RGB(255, 255, 255)).empty());
    ScriptStringFree(&a);
    EXPECT_EQ(ScriptString_pSize(nullptr), nullptr);
    EXPECT_EQ(plat::LiveScriptStringAnalyses(), live);
}

}  // namespace
