// Realisation of logical fonts on the test font set: face names, styles from files and
// synthesised, refused values, and the caches under many short-lived fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "plat/font.h"
#include "plat/gdi.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_fonts.h"

namespace {

using plattest::SelectedFont;
using plattest::TestLogFont;

class PlatFontRealize : public testing::Test {
  protected:
    std::u16string faceOf(HDC dc) {
        WCHAR name[LF_FACESIZE] = {};
        EXPECT_GT(GetTextFaceW(dc, LF_FACESIZE, name), 0);
        return name;
    }
    plattest::ScopedTestFonts fonts;
    // Declared after fonts, so the canvas is created once the test set is in place and destroyed
    // before the set's holder.
    plattest::MemoryCanvas canvas{160, 48};
};

TEST_F(PlatFontRealize, FaceNamesAsReported) {
    ASSERT_TRUE(fonts.ok());
    LOGFONTW unterminated = TestLogFont(u"", -16);
    // Code that looked for the terminator without a bound would run past the array; such a name is
    // treated like an unknown one and gives Tahoma.
    for (WCHAR& c : unterminated.lfFaceName) c = u'Q';  // no terminator in the array
    // The rows fix three rules: names match without regard to case and are reported in their
    // proper spelling, Segoe UI keeps its name although the enumeration does not list it, and an
    // unknown name becomes Tahoma.
    struct Case {
        LOGFONTW lf;
        const char16_t* face;
        BYTE charset;
    } cases[] = {
        {TestLogFont(u"Arial", -16), u"Arial", 238},
        {TestLogFont(u"arial", -16), u"Arial", 238},
        {TestLogFont(u"Times New Roman", -16), u"Times New Roman", 238},
        {TestLogFont(u"Symbol", -16), u"Symbol", 2},
        {TestLogFont(u"Standard Symbols PS", -16), u"Standard Symbols PS", 2},
        {TestLogFont(u"Tahoma", -16), u"Tahoma", 238},
        {TestLogFont(u"Segoe UI", -16), u"Segoe UI", 238},
        {TestLogFont(u"DejaVu Sans Mono", -16), u"DejaVu Sans Mono", 238},
        {TestLogFont(u"No Such Face", -16), u"Tahoma", 238},
        {unterminated, u"Tahoma", 238},
    };
    for (const Case& c : cases) {
        // The font is selected for this pass only, so the checks after the loop see the DC's own
        // font again.
        SelectedFont f(canvas.dc, c.lf);
        ASSERT_NE(f.font, nullptr);
        // The message uses the first three characters, so each expected face name needs at least
        // that many.
        EXPECT_EQ(faceOf(canvas.dc), c.face) << std::string(c.face, c.face + 3);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
        EXPECT_EQ(tm.tmCharSet, c.charset);
    }
    // The stock font of a fresh DC: empty name, height 0 (an em of 12).
    EXPECT_EQ(faceOf(canvas.dc), u"Tahoma");
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    // Height less internal leading is the em size, which leaves out the room for accents.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12);

    // A name buffer too short gets a cut, terminated name.
    WCHAR shortName[4] = {u'x', u'x', u'x', u'x'};
    // The count includes the terminator: three letters and the zero fill the four units.
    EXPECT_EQ(GetTextFaceW(canvas.dc, 4, shortName), 4);
    EXPECT_EQ(std::u16string(shortName), u"Tah");
    EXPECT_EQ(GetTextFaceW(canvas.dc, 0, shortName), 0);
    // A null buffer asks for the length needed, 6 letters plus the terminator.
    EXPECT_EQ(GetTextFaceW(canvas.dc, 0, nullptr), 7);
}

TEST_F(PlatFontRealize, WindowsNameMeasuresLikeItsFace) {
    ASSERT_TRUE(fonts.ok());
    auto measure = [&](const char16_t* face) {
        // A negative height asks for an em of 16 rather than a cell height of 16, so the faces are
        // compared at equal em size.
        SelectedFont f(canvas.dc, TestLogFont(face, -16));
        TEXTMETRICW tm{};
        EXPECT_TRUE(GetTextMetricsW(canvas.dc, &tm));
        SIZE s{};
        EXPECT_TRUE(GetTextExtentExPointW(canvas.dc, u"Kutovi", 6, 0, nullptr, nullptr, &s));
        return std::make_tuple(tm.tmAscent, tm.tmDescent, tm.tmAveCharWidth, s.cx);
    };
    EXPECT_EQ(measure(u"Tahoma"), measure(u"DejaVu Sans"));
    EXPECT_EQ(measure(u"Arial"), measure(u"Liberation Sans"));
    EXPECT_EQ(measure(u"Courier New"), measure(u"Liberation Mono"));
    // Guards the equalities above, which would also hold if every name fell back to one and the
    // same face.
    EXPECT_NE(measure(u"Arial"), measure(u"Tahoma"));
}

// Ink of one run of text drawn black on white, with its horizontal lean: the mean x of the
// top rows' ink minus that of the bottom rows'.
struct Ink {
    int pixels = 0;
    double lean = 0;
    // The advance width the text functions report, not the width of the inked area.
    LONG extent = 0;
};

// The dc has to draw into the given canvas, because the pixels are read back from the canvas view.
Ink inkOf(HDC dc, const plattest::MemoryCanvas& canvas, const LOGFONTW& lf, const char* text) {
    // Wipes the ink of the previous call, which would otherwise be counted again.
    plattest::FillRgb(canvas.View(), RGB(255, 255, 255));
    SelectedFont f(dc, lf);
    EXPECT_NE(f.font, nullptr);
    SetBkMode(dc, TRANSPARENT);
    const int n = int(std::strlen(text));
    EXPECT_TRUE(TextOutA(dc, 4, 4, text, n));
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, text, n, &s));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const plat::PixelView v = canvas.View();
    Ink ink;
    ink.extent = s.cx;
    double topSum = 0, bottomSum = 0;
    int top = 0, bottom = 0;
    // Text is placed by the top of its cell at y 4, so the baseline lies one ascent below that.
    const int baseline = 4 + tm.tmAscent;
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            // One channel is enough for black on white. Smoothed edge pixels count as ink only
            // when they are at least about half dark.
            if (GetGValue(plattest::RgbAt(v, x, y)) > 128) continue;
            ++ink.pixels;
            // With an ascent of 20 the baseline is 24 and the split is at 14: rows above 14 are
            // the top, rows 14 to 23 the bottom. Ink below the baseline counts in pixels but not
            // in the lean.
            if (y < baseline - tm.tmAscent / 2) {
                topSum += x;
                ++top;
            } else if (y < baseline) {
                bottomSum += x;
                ++bottom;
            }
        }
    // Skips the division when either half has no ink and leaves the lean at 0.
    if (top && bottom) ink.lean = topSum / top - bottomSum / bottom;
    return ink;
}

TEST_F(PlatFontRealize, StylesFromFilesAndSynthesised) {
    ASSERT_TRUE(fonts.ok());
    struct Case {
        const char16_t* face;
        const char* text;
        bool sameAdvances;  // the style keeps the regular advances
    } cases[] = {
        {u"DejaVu Sans", "Hlm", false},  // bold from DejaVuSans-Bold.ttf: wider
        {u"Symbol", "abl", true},        // synthesised bold: same advances
    };
    for (const Case& c : cases) {
        const Ink regular = inkOf(canvas.dc, canvas, TestLogFont(c.face, -24), c.text);
        const Ink bold = inkOf(canvas.dc, canvas, TestLogFont(c.face, -24, FW_BOLD), c.text);
        // Integer arithmetic rounds the bound down: 105 regular pixels give 115, so bold needs at
        // least 116.
        EXPECT_GT(bold.pixels, regular.pixels * 11 / 10) << c.text;
        if (c.sameAdvances)
            EXPECT_EQ(bold.extent, regular.extent);
        else
            EXPECT_GT(bold.extent, regular.extent);
    }
    for (const char16_t* face : {u"Liberation Sans", u"Symbol"}) {
        LOGFONTW italic = TestLogFont(face, -24);
        italic.lfItalic = 1;
        const Ink upright = inkOf(canvas.dc, canvas, TestLogFont(face, -24), "lHI");
        const Ink slanted = inkOf(canvas.dc, canvas, italic, "lHI");
        // Letters have a lean of their own from their shapes, so only the difference from the
        // upright drawing measures the slant, here more than one pixel.
        EXPECT_GT(slanted.lean - upright.lean, 1.0);
        EXPECT_EQ(slanted.extent, upright.extent);  // Liberation Sans Italic keeps the widths too
    }
    SelectedFont bold(canvas.dc, TestLogFont(u"Liberation Sans", -16, FW_BOLD));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
}

TEST_F(PlatFontRealize, ItalicComesFromItsFileWhenThereIsOne) {
    ASSERT_TRUE(fonts.ok());
    LOGFONTW italic = TestLogFont(u"Liberation Sans", -24);
    italic.lfItalic = 1;
    // Selects the font anew on each call, so the second drawing is realised from whatever font set
    // is in place by then.
    auto draw = [&] {
        plattest::FillRgb(canvas.View(), RGB(255, 255, 255));
        SelectedFont f(canvas.dc, italic);
        EXPECT_TRUE(TextOutW(canvas.dc, 4, 4, u"agf", 3));
        return plattest::RgbPixels(canvas.View());
    };
    const auto fromFile = draw();
    // The same face without its italic file: the regular outlines slanted.
    ASSERT_TRUE(plat::FontSystemUseFiles(
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"}, nullptr));
    const auto slanted = draw();
    // A cache that kept the italic face across the change of font set would draw the same picture
    // twice and fail here.
    EXPECT_NE(fromFile, slanted);
    const Ink ink = inkOf(canvas.dc, canvas, italic, "lHI");
    const Ink upright = inkOf(canvas.dc, canvas, TestLogFont(u"Liberation Sans", -24), "lHI");
    // Differing pictures alone could also mean plain upright text, so this checks that the second
    // one still leans.
    EXPECT_GT(ink.lean - upright.lean, 1.0);
}

TEST_F(PlatFontRealize, RefusedValuesGiveNullAndCount) {
    ASSERT_TRUE(fonts.ok());
    struct Case {
        // Lets one table cover several fields. Heights are accepted up to 16384 in either sign and
        // refused one step beyond.
        LONG LOGFONTW::*field;
        LONG value;
        bool accepted;
    } cases[] = {
        {&LOGFONTW::lfEscapement, 900, false}, {&LOGFONTW::lfOrientation, 900, false},
        {&LOGFONTW::lfHeight, 16385, false},   {&LOGFONTW::lfHeight, -16385, false},
        {&LOGFONTW::lfWidth, 16385, false},    {&LOGFONTW::lfHeight, -16384, true},
        {&LOGFONTW::lfHeight, 16384, true},    {&LOGFONTW::lfWidth, 16384, true},
    };
    const auto live = plat::GetGdiCounters().live[int(plat::GdiKind::Font)];
    for (const Case& c : cases) {
        LOGFONTW lf = TestLogFont(u"Arial", -16);
        lf.*c.field = c.value;
        // Starts each case with the count at zero, so a refusal has to add exactly one.
        plat::ResetGdiDiagnostics();
        HFONT f = CreateFontIndirectW(&lf);
        EXPECT_EQ(f != nullptr, c.accepted) << c.value;
        EXPECT_EQ(plat::GetGdiCounters().unsupported, c.accepted ? 0 : 1);
        if (f) DeleteObject(f);
    }
    // Stands apart from the table because lfStrikeOut is a BYTE and the table's member pointer
    // takes LONG fields.
    LOGFONTW struck = TestLogFont(u"Arial", -16);
    struck.lfStrikeOut = 1;
    EXPECT_EQ(CreateFontIndirectW(&struck), nullptr);
    // Accepted fonts were deleted in the loop, and refused ones must never have been counted as
    // live.
    EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Font)], live);
}

TEST_F(PlatFontRealize, ManyShortLivedFontsLeaveNothingBehind) {
    ASSERT_TRUE(fonts.ok());
    const auto live = plat::GetGdiCounters().live[int(plat::GdiKind::Font)];
    const char16_t* faces[] = {u"Arial", u"Tahoma", u"Symbol", u"Comic Neue", u"Courier New"};
    for (int i = 0; i < 10000; ++i) {
        // Face, height, weight and slant all repeat with i modulo 300, so the loop asks for 300
        // different fonts about 33 times each, with heights from -1 to -300.
        LOGFONTW lf = TestLogFont(faces[i % 5], -(1 + i % 300), i % 2 ? FW_BOLD : FW_NORMAL);
        lf.lfItalic = BYTE(i % 3 == 0);
        SelectedFont f(canvas.dc, lf);
        ASSERT_NE(f.font, nullptr);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    }
    EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Font)], live);
    const plat::FontCacheStats stats = plat::GetFontCacheStats();
    // The 300 different fonts exceed this limit, so the cache has to drop entries during the loop
    // and realise them again later.
    EXPECT_LE(stats.sizedFonts, 128);
    EXPECT_LE(stats.faces, 32);
}

}  // namespace
