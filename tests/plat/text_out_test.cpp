// Text output on raster targets: clipping, background modes, alpha on 32-bit targets, underline,
// Symbol codes, code page 1250 bytes and the call log.
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plat/call_log.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/uniscribe.h"
#include "tests/support/fake_window_host.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_fonts.h"

namespace {

using plattest::SelectedFont;
using plattest::TestLogFont;

// Draws text on memory, ARGB and window targets and then reads the pixels, the call log or the
// host's invalidated rectangles to see what happened. Most tests share a canvas that starts white
// with black text, so a pixel that is not white counts as ink. Expected positions are built from
// the font's own metrics: at -16 DejaVu Sans has a 19-pixel cell, which is where the recurring 19
// comes from. The word-break tests at the end work from the call log, where each drawn line is a
// record of its own.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class PlatTextOut : public testing::Test {
  protected:
    // Sets the colour for the shared canvas only; tests that make another DC work with that DC's
    // own state.
    void SetUp() override { SetTextColor(canvas.dc, kBlack); }
    // Clears the canvas, draws with the font selected and returns a copy of the pixels, so results
    // of several fonts can be compared. The canvas itself keeps the last drawing, and the font is
    // deselected on return.
    std::vector<COLORREF> drawn(const LOGFONTW& lf, auto draw) {
        plattest::FillRgb(canvas.View(), kWhite);
        SelectedFont f(canvas.dc, lf);
        EXPECT_NE(f.font, nullptr);
        draw(canvas.dc);
        return plattest::RgbPixels(canvas.View());
    }
    plattest::ScopedTestFonts fonts;
    plattest::MemoryCanvas canvas{96, 32};
};

TEST_F(PlatTextOut, NothingOutsideTheRectangleOrTheClip) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -24));
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(255, 0, 0));
    RECT rect{10, 6, 40, 20};
    // The result is the line height of 29, even though the rectangle is only 14 pixels tall and
    // cuts the letters.
    EXPECT_EQ(DrawTextW(canvas.dc, u"WWWWWW", -1, &rect, DT_NOPREFIX | DT_SINGLELINE), 29);
    auto ink = plattest::PixelsNot(canvas.View(), kWhite);
    ASSERT_FALSE(ink.empty());
    for (auto [x, y] : ink) {
        ASSERT_TRUE(x >= 10 && x < 40 && y >= 6 && y < 20) << x << "," << y;
        const COLORREF c = plattest::RgbAt(canvas.View(), x, y);
        EXPECT_EQ(GetRValue(c), 255);  // red over white: only green and blue fall
    }

    plattest::FillRgb(canvas.View(), kWhite);
    // IntersectClipRect can only shrink the clip, so the saved state is what brings the full
    // canvas back.
    const int saved = SaveDC(canvas.dc);
    IntersectClipRect(canvas.dc, 20, 0, 50, 12);
    EXPECT_TRUE(TextOutW(canvas.dc, 0, 0, u"WWWWWW", 6));
    RestoreDC(canvas.dc, saved);
    ink = plattest::PixelsNot(canvas.View(), kWhite);
    ASSERT_FALSE(ink.empty());
    for (auto [x, y] : ink) ASSERT_TRUE(x >= 20 && x < 50 && y < 12) << x << "," << y;
}

TEST_F(PlatTextOut, CalcRectMeasuresAndDrawsNothing) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, u"Kut", 3, 0, nullptr, nullptr, &size));
    // A count of -1 reads up to the terminating zero and gives the same width as the explicit
    // count. Empty text has no width but still takes the height of a line.
    struct Case {
        const WCHAR* text;
        INT count;
        LONG width;
    } cases[] = {{u"Kut", 3, size.cx}, {u"Kut", -1, size.cx}, {u"", 0, 0}, {u"", -1, 0}};
    for (const Case& c : cases) {
        // The far edges are deliberately much too large, so the checks fail unless both are pulled
        // in to the text.
        RECT rect{5, 7, 30000, 30000};
        EXPECT_EQ(
            DrawTextW(canvas.dc, c.text, c.count, &rect, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE),
            19);
        EXPECT_EQ(rect.left, 5);
        EXPECT_EQ(rect.right, 5 + c.width);
        EXPECT_EQ(rect.bottom, 7 + 19);
    }
    RECT rect{0, 0, 30000, 30000};
    EXPECT_EQ(DrawTextA(canvas.dc, "\xE8", 1, &rect, DT_CALCRECT), 19);
    EXPECT_TRUE(plattest::PixelsNot(canvas.View(), kWhite).empty());
}

TEST_F(PlatTextOut, OpaqueFillsTheCellWhiteTransparentDoesNot) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, u"oo", 2, 0, nullptr, nullptr, &size));
    for (INT mode : {OPAQUE, TRANSPARENT}) {
        // On black, the white fill of the opaque mode stands out. No background colour is set
        // here, so the white is the DC's default.
        plattest::FillRgb(canvas.View(), kBlack);
        SetBkMode(canvas.dc, mode);
        SetTextColor(canvas.dc, RGB(0, 0, 255));
        ASSERT_TRUE(TextOutW(canvas.dc, 4, 3, u"oo", 2));
        const plat::PixelView v = canvas.View();
        // The cell's top and bottom rows hold no ink of "o"; beside the cell nothing changes.
        const COLORREF cellColour = mode == OPAQUE ? kWhite : kBlack;
        EXPECT_EQ(plattest::RgbAt(v, 5, 3), cellColour);
        // The cell covers rows 3 to 21 and columns 4 to 4 + cx - 1. This is its last pixel, and
        // the next three checks look just outside it.
        EXPECT_EQ(plattest::RgbAt(v, 4 + size.cx - 1, 3 + 18), cellColour);
        EXPECT_EQ(plattest::RgbAt(v, 3, 10), kBlack);
        EXPECT_EQ(plattest::RgbAt(v, 4 + size.cx, 10), kBlack);
        EXPECT_EQ(plattest::RgbAt(v, 5, 3 + 19), kBlack);
    }
}

TEST_F(PlatTextOut, ArgbTargetsGetCoverageAsAlpha) {
    ASSERT_TRUE(fonts.ok());
    // A new cairo image starts fully transparent, so any alpha found later was put there by the
    // text.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
    HDC dc = plat::CreateSurfaceDC(argb);
    {
        SelectedFont f(dc, TestLogFont(u"DejaVu Sans", -40));
        SetBkMode(dc, TRANSPARENT);
        ASSERT_TRUE(TextOutW(dc, 10, 0, u"l", 1));
        const plat::PixelView v = plattest::ViewOf(argb);
        BYTE stemAlpha = 0;
        int inked = 0;
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) {
                const DWORD px = plattest::RawAt(v, x, y);
                const BYTE a = BYTE(px >> 24);
                // Premultiplied black: colour channels stay 0 whatever the coverage.
                ASSERT_EQ(px & 0xFFFFFF, 0u) << x << "," << y;
                if (a) ++inked;
                // Row 20 crosses the upright of the "l", where at least one pixel must be fully
                // covered.
                if (y == 20) stemAlpha = std::max(stemAlpha, a);
            }
        EXPECT_EQ(stemAlpha, 255);
        EXPECT_GT(inked, 40);
        // These three probes lie left of, right of and below the letter and must still be
        // untouched.
        EXPECT_EQ(plattest::RawAt(v, 2, 20), 0u);
        EXPECT_EQ(plattest::RawAt(v, 40, 20), 0u);
        EXPECT_EQ(plattest::RawAt(v, 14, 45), 0u);
    }
    // The font went out of scope above, so the DC is deleted with nothing of the test's selected,
    // and the surface goes after the DC that draws on it.
    DeleteDC(dc);
    cairo_surface_destroy(argb);
}

TEST_F(PlatTextOut, UnderlineRow) {
    ASSERT_TRUE(fonts.ok());
    LOGFONTW under = TestLogFont(u"DejaVu Sans", -20);
    under.lfUnderline = 1;
    auto draw = [](HDC dc) {
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 2, 2, u"  ", 2);  // spaces: only the underline inks
    };
    // The plain font proves that two spaces leave no ink, so whatever the next drawing leaves is
    // the underline.
    const auto plain = drawn(TestLogFont(u"DejaVu Sans", -20), draw);
    EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](COLORREF c) { return c == kWhite; }));
    // The returned pixels are not needed: the drawing stays on the canvas and is examined there.
    drawn(under, draw);
    TEXTMETRICW tm{};
    {
        // drawn() has already deselected its font, so it is selected again just to read the
        // metrics.
        SelectedFont f(canvas.dc, under);
        GetTextMetricsW(canvas.dc, &tm);
    }
    auto ink = plattest::PixelsNot(canvas.View(), kWhite);
    ASSERT_FALSE(ink.empty());
    const int baseline = 2 + tm.tmAscent;
    // The line must lie from the baseline down to the last row of the cell.
    for (auto [x, y] : ink) {
        EXPECT_GT(y, baseline - 1);
        EXPECT_LT(y, 2 + tm.tmHeight);
    }
    const int row = ink.begin()->second;
    // Two spaces of about 6 pixels from x 2 reach x 14, so columns 3 to 13 must be solid black
    // with no gap between the spaces.
    for (int x = 3; x < 2 + 2 * 6; ++x)
        EXPECT_EQ(plattest::RgbAt(canvas.View(), x, row), kBlack) << x;
}

TEST_F(PlatTextOut, SymbolCodesAndCodePageBytes) {
    ASSERT_TRUE(fonts.ok());
    // Each helper returns a drawing function that keeps only the pointer, which works because the
    // arguments are literals. The count is fixed at 2, so the strings need two units.
    auto outA = [](const char* s) { return [s](HDC dc) { TextOutA(dc, 2, 2, s, 2); }; };
    auto outW = [](const char16_t* s) { return [s](HDC dc) { TextOutW(dc, 2, 2, s, 2); }; };
    const LOGFONTW symbol = TestLogFont(u"Symbol", -20);
    const LOGFONTW dejavu = TestLogFont(u"DejaVu Sans", -20);
    const auto alphaA = drawn(symbol, outA("aa"));
    EXPECT_EQ(alphaA, drawn(symbol, outW(u"aa")));
    EXPECT_NE(alphaA, drawn(dejavu, outA("aa")));
    // DejaVu Sans has its own alpha, so a difference here shows the glyph came from the Symbol
    // font and not from a Greek letter of the other face.
    EXPECT_NE(alphaA, drawn(dejavu, outW(u"\u03B1\u03B1")));

    const auto bytes = drawn(dejavu, outA("\xE8\x9A"));
    EXPECT_EQ(bytes, drawn(dejavu, outW(u"čš")));
    EXPECT_NE(bytes, drawn(dejavu, outW(u"èš")));

    // The glyph drawn for code 0x61 is the one the font names "alpha".
    SelectedFont f(canvas.dc, symbol);
    WORD glyphs[1] = {};
    // The glyph index is looked up through the DC and then named by opening the font file directly
    // with FreeType. The two agree only if the DC's Symbol font is that same file, which must be
    // installed at this path.
    ASSERT_EQ(ScriptGetCMap(canvas.dc, nullptr, u"a", 1, 0, glyphs), S_OK);
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(
        FT_New_Face(lib, "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", 0, &face),
        0);
    char name[64] = {};
    ASSERT_EQ(FT_Get_Glyph_Name(face, glyphs[0], name, sizeof(name)), 0);
    EXPECT_STREQ(name, "alpha");
    // The face is released before the library, because closing the library also destroys the faces
    // it still holds.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // W units above 0xFF are not Symbol codes: U+03B1 is missing on a Symbol font.
    EXPECT_EQ(ScriptGetCMap(canvas.dc, nullptr, u"\u03B1", 1, 0, glyphs), S_FALSE);
    // Index 0 is the font's missing glyph, matching the S_FALSE result.
    EXPECT_EQ(glyphs[0], 0);
}

TEST_F(PlatTextOut, CallLogHoldsPositionFontAndUnits) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    // The log has to exist before the first text call; of the four calls below three leave a
    // record.
    plat::CallLog log;
    ASSERT_TRUE(TextOutW(canvas.dc, 3, 4, u"Ač", 2));
    ASSERT_TRUE(TextOutA(canvas.dc, 5, 6, "\xE8", 1));
    RECT rect{1, 2, 50, 30};
    ASSERT_EQ(DrawTextW(canvas.dc, u"b", 1, &rect, 0), 19);
    RECT calc{1, 2, 50, 30};
    ASSERT_EQ(DrawTextW(canvas.dc, u"b", 1, &calc, DT_CALCRECT), 19);  // measures: not logged
    const double font = plat::CallLog::Ordinal(f.font);
    const double dc = plat::CallLog::Ordinal(canvas.dc);
    // A record's arguments are x, y, the font's number and then one entry per text unit. "Ač"
    // gives 0x41 and 0x10D, while the byte call keeps its raw 0xE8 instead of the decoded
    // character.
    const std::vector<plat::CallRecord> want = {
        {"TextOutW", int(dc), {3, 4, font, 0x41, 0x10D}},
        {"TextOutA", int(dc), {5, 6, font, 0xE8}},
        {"DrawTextW", int(dc), {1, 2, font, 0x62}},
    };
    EXPECT_EQ(log.Records(), want);
}

TEST_F(PlatTextOut, RefusedArgumentsDrawNothing) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    // The counter is cleared first so that the centred flag alone accounts for the 1 expected
    // below.
    plat::ResetGdiDiagnostics();
    RECT rect{0, 0, 90, 30};
    EXPECT_EQ(DrawTextW(canvas.dc, u"Kut", 3, &rect, DT_NOPREFIX | 0x1 /* centred */), 0);
    EXPECT_EQ(plat::GetGdiCounters().unsupported, 1);
    // Only -1 stands for zero-terminated text; another negative count is refused with 0.
    EXPECT_EQ(DrawTextW(canvas.dc, u"Kut", -2, &rect, 0), 0);
    EXPECT_EQ(DrawTextW(canvas.dc, u"Kut", 3, nullptr, 0), 0);
    EXPECT_FALSE(TextOutW(canvas.dc, 0, 0, u"Kut", -1));
    EXPECT_FALSE(TextOutA(canvas.dc, 0, 0, "Kut", (1 << 20) + 1));
    EXPECT_FALSE(TextOutW(canvas.dc, 0, 0, nullptr, 3));
    EXPECT_TRUE(plattest::PixelsNot(canvas.View(), kWhite).empty());
    // Far-away positions draw nothing and do not fail.
    EXPECT_TRUE(TextOutW(canvas.dc, INT32_MAX - 5, INT32_MIN + 5, u"Kut", 3));
    // The x position is 5 below INT32_MAX, so adding the text's width in 32 bits would overflow.
    EXPECT_TRUE(plattest::PixelsNot(canvas.View(), kWhite).empty());
}

TEST_F(PlatTextOut, WindowIsToldWhereTextWasDrawn) {
    ASSERT_TRUE(fonts.ok());
    plattest::FakeWindowHost host(100, 40);
    HDC dc = GetDC(host.Window());
    {
        SelectedFont f(dc, TestLogFont(u"DejaVu Sans", -16));
        // A clip of 100 leaves the window whole, while 20 cuts through the text that starts at x
        // 10.
        for (LONG clipRight : {100, 20}) {
            // Clearing on each pass lets the size check below count this pass alone: one TextOutW,
            // one rectangle.
            host.invalidated.clear();
            plattest::FillRgb(plattest::ViewOf(dc), kWhite);
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, 0, 0, clipRight, 40);
            ASSERT_TRUE(TextOutW(dc, 10, 5, u"Kut", 3));
            RestoreDC(dc, saved);
            ASSERT_EQ(host.invalidated.size(), 1u);
            const RECT r = host.invalidated[0];
            // The reported rectangle may be larger than the ink but must respect the clip, and the
            // loop below checks that it covers every inked pixel.
            EXPECT_LE(r.right, clipRight);
            const auto ink = plattest::PixelsNot(plattest::ViewOf(dc), kWhite);
            ASSERT_FALSE(ink.empty());
            for (auto [x, y] : ink)
                ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                    << x << "," << y;
        }
    }
    ReleaseDC(host.Window(), dc);
}

TEST_F(PlatTextOut, LargestFontFillsTheCanvasItCovers) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16384));
    ASSERT_NE(f.font, nullptr);
    SetBkMode(canvas.dc, TRANSPARENT);
    // A full block whose cell starts far above and left of the canvas covers all of it.
    ASSERT_TRUE(TextOutW(canvas.dc, -2000, -3000, u"\u2588", 1));
    const plat::PixelView v = canvas.View();
    // The probes are the first pixel, the last pixel of the 96 by 32 canvas and one in the middle.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{95, 31}, std::pair{50, 16}})
        EXPECT_EQ(plattest::RgbAt(v, x, y), kBlack);
}

TEST_F(PlatTextOut, GoldenLatinThenSymbol) {
    ASSERT_TRUE(fonts.ok());
    plattest::FillRgb(canvas.View(), kWhite);
    LONG split = 0;
    {
        SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -20));
        ASSERT_TRUE(TextOutW(canvas.dc, 4, 4, u"Ab", 2));
        SIZE s{};
        GetTextExtentExPointW(canvas.dc, u"Ab", 2, 0, nullptr, nullptr, &s);
        // The split is where the Latin run's advance ends; the Symbol run starts 4 pixels further
        // on, so ink can be assigned to a side by its x alone.
        split = 4 + s.cx;
    }
    {
        SelectedFont f(canvas.dc, TestLogFont(u"Symbol", -20));
        ASSERT_TRUE(TextOutA(canvas.dc, INT(split) + 4, 4, "ab", 2));
    }
    const plat::PixelView v = canvas.View();
    // Independent probes: ink on both sides of the split, none above the cells or at the edges.
    int left = 0, right = 0;
    for (auto [x, y] : plattest::PixelsNot(v, kWhite)) {
        // Both runs start at y 4, and their ink must stay within 24 rows.
        EXPECT_GE(y, 4);
        EXPECT_LT(y, 4 + 24);
        (x < split ? left : right)++;
    }
    EXPECT_GT(left, 30);
    EXPECT_GT(right, 30);
    EXPECT_EQ(plattest::RgbAt(v, 1, 1), kWhite);
    EXPECT_EQ(plattest::RgbAt(v, 94, 30), kWhite);
    EXPECT_TRUE(plattest::CompareToGolden("text_latin_symbol", v));
}

}  // namespace

namespace {

// The lines DrawTextW drew, from its call log: {top, text}.
std::vector<std::pair<int, std::u16string>> DrawnLines(const plat::CallLog& log) {
    std::vector<std::pair<int, std::u16string>> lines;
    for (const plat::CallRecord& r : log.Records()) {
        // The log may hold other calls too, and their arguments do not follow this layout for
        // certain, so they are skipped.
        if (r.name != "DrawTextW") continue;
        std::u16string text;
        // The first three arguments are left, top and font; the text units start at index 3. An
        // empty line has none and gives an empty string.
        for (size_t i = 3; i < r.args.size(); ++i) text += char16_t(r.args[i]);
        lines.emplace_back(int(r.args[1]), text);
    }
    return lines;
}

TEST_F(PlatTextOut, WordBreakRunsTheTextOverLinesWithinTheWidth) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    // Measures with the font selected above, so widths in the table and in the checks match what
    // is drawn.
    auto extent = [&](const char16_t* s) {
        SIZE size{};
        GetTextExtentExPointW(canvas.dc, s, INT(std::char_traits<char16_t>::length(s)), 0, nullptr,
                              nullptr, &size);
        return LONG(size.cx);
    };
    using Lines = std::vector<std::u16string>;
    const LONG two = extent(u"ab cd");
    // In the "x abcdefgh y" case the long word does not fit after "x", so it starts a new line, is
    // cut into "abcd" and "efgh" at the width of four letters, and "y" no longer fits behind
    // "efgh".
    struct Case {
        const char16_t* text;
        LONG width;
        Lines want;
    } cases[] = {
        {u"ab cd", two, {u"ab cd"}},                             // fits on one line
        {u"ab cd ef", two, {u"ab cd", u"ef"}},                   // breaks at the space
        {u"ab   cd", extent(u"ab "), {u"ab", u"cd"}},            // the spaces at a break dropped
        {u"abcdefgh", extent(u"abc"), {u"abc", u"def", u"gh"}},  // a long word by characters
        {u"ab\r\ncd", 30000, {u"ab", u"cd"}},                    // a line end
        {u"ab\n\ncd", 30000, {u"ab", u"", u"cd"}},               // an empty line
        {u"x abcdefgh y", extent(u"abcd"), {u"x", u"abcd", u"efgh", u"y"}},
        {u"ab", 0, {u"a", u"b"}},  // no width: a cluster a line
    };
    for (const Case& c : cases) {
        // A new log for each case keeps the lines of earlier cases out of the comparison.
        plat::CallLog log;
        // The 400 pixels of height leave room for every line, at most four of 19 here. Lines below
        // the 32-pixel canvas are still logged, which is why the log is checked and not the
        // pixels.
        RECT rect{2, 3, 2 + c.width, 3 + 400};
        const INT height = DrawTextW(canvas.dc, c.text, -1, &rect, DT_WORDBREAK | DT_NOPREFIX);
        // Empty lines count as well: "ab\n\ncd" makes three lines and returns 57.
        EXPECT_EQ(height, 19 * INT(c.want.size())) << (&c - cases);
        const auto lines = DrawnLines(log);
        ASSERT_EQ(lines.size(), c.want.size());
        LONG widest = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].second, c.want[i]);
            EXPECT_EQ(lines[i].first, 3 + 19 * int(i));
            widest = std::max(widest, extent(c.want[i].c_str()));
            // A line of one character is exempt, since a single cluster is placed even where it is
            // wider than the rectangle, as with width 0.
            if (c.width > 0 && c.want[i].size() > 1) {
                EXPECT_LE(extent(c.want[i].c_str()), c.width);
            }
        }
        // DT_CALCRECT: the widest line and the height of all, nothing drawn.
        plat::CallLog quiet;
        RECT calc{2, 3, 2 + c.width, 3 + 400};
        EXPECT_EQ(DrawTextW(canvas.dc, c.text, -1, &calc, DT_WORDBREAK | DT_CALCRECT), height);
        // The right edge follows the widest line in both directions: it shrinks from 30000 and
        // grows from a width of 0.
        EXPECT_EQ(calc.right, 2 + widest);
        EXPECT_EQ(calc.bottom, 3 + height);
        EXPECT_TRUE(DrawnLines(quiet).empty());
    }
}

TEST_F(PlatTextOut, WordBreakDrawsNoLineBelowTheRectangle) {
    ASSERT_TRUE(fonts.ok());
    SelectedFont f(canvas.dc, TestLogFont(u"DejaVu Sans", -16));
    SetBkMode(canvas.dc, TRANSPARENT);
    plattest::FillRgb(canvas.View(), kWhite);
    plat::CallLog log;
    // The line tops fall at 0, 19 and 38. With the bottom at 20 the second line shows only row 19
    // and the third starts too low, but the returned height still counts all three.
    RECT rect{0, 0, 40, 20};
    // Three lines are measured; the two that start inside the rectangle are drawn (the second
    // clipped), the third is not, and no ink leaves the rectangle.
    EXPECT_EQ(DrawTextW(canvas.dc, u"ab ab ab", -1, &rect, DT_WORDBREAK), 3 * 19);
    EXPECT_EQ(DrawnLines(log).size(), 2u);
    for (auto [x, y] : plattest::PixelsNot(canvas.View(), kWhite))
        ASSERT_TRUE(x < 40 && y < 20) << x << "," << y;
}

}  // namespace
