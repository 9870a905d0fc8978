// The font table over the test fonts: order, entry 0, lookups, document records, style fonts,
// character maps and the font menu.
#include "draw/fonttable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/dlgsvc.h"
#include "draw/symboltable.h"
#include "kernel/heap.h"
#include "kernel/textstyle.h"
#include "kernel/wstr.h"
#include "plat/gdi.h"
#include "plat/registry.h"
#include "tests/draw/font_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"

namespace {

// Takes a position, which is one more than the table index: position 1 is entry 0, and index i is
// read at position i + 1. The tests below convert between the two all the time.
std::u16string Face(int p) {
    return FontEntryAt(p)->face;
}

// The defaults describe a regular upright face, so that a test names just the property it varies;
// the other fields stay zero.
ENUMLOGFONTEXW Enumerated(const char16_t* face, BYTE set = 238, BYTE pitchFamily = 0,
                          LONG weight = 400, BYTE italic = 0) {
    ENUMLOGFONTEXW f{};
    WStrCopyNTerminated(LF_FACESIZE, f.elfLogFont.lfFaceName, face);
    f.elfLogFont.lfCharSet = set;
    f.elfLogFont.lfPitchAndFamily = pitchFamily;
    f.elfLogFont.lfWeight = weight;
    f.elfLogFont.lfItalic = italic;
    return f;
}

// Feeds faces to an empty table, as an enumeration would.
int Feed(const std::vector<std::pair<const char16_t*, DWORD>>& faces) {
    // The enumeration callback receives the counter through its LPARAM and raises it for a newly
    // added face, so the result may be smaller than the number of faces fed.
    int counter = 0;
    for (const auto& [face, type] : faces) {
        ENUMLOGFONTEXW f = Enumerated(face);
        // A result of 1 asks the enumeration to go on, so merged faces have to return it too.
        EXPECT_EQ(FontEnumProc(&f, nullptr, type, reinterpret_cast<LPARAM>(&counter)), 1);
    }
    return counter;
}

// The defaults of 1 mean unset or off: attributes and colour channels are stored one higher than
// their value, so bold 2 is bold and red 201 is 200. The font is a position, while size is taken
// as it is.
MfsStyle Style(int font, int size, int bold = 1, int italic = 1, int underline = 1, int width = 1,
               int red = 1, int green = 1, int blue = 1) {
    MfsStyle s{};
    s.font = int16_t(font);
    s.size = int16_t(size);
    s.bold = int16_t(bold);
    s.italic = int16_t(italic);
    s.underline = int16_t(underline);
    s.width = int16_t(width);
    s.red = int16_t(red);
    s.green = int16_t(green);
    s.blue = int16_t(blue);
    return s;
}

}  // namespace

using FontTable = FontFixture;

// Entry 0 is a copy of the default face, so that face occurs twice: at position 1 and at its own
// sorted place.
TEST_F(FontTable, BuiltOnTheTestFontsInCodeUnitOrderWithTahomaAsEntryZero) {
    const int n = FontTableCount();
    ASSERT_GT(n, 5);
    // Starts at position 2 because the copy in entry 0 stands outside the sorted order; the last
    // comparison is between positions n - 1 and n.
    for (int i = 2; i < n; ++i)
        EXPECT_LT(WStrCompareN(32, FontEntryAt(i)->face, FontEntryAt(i + 1)->face), 0)
            << "entries " << i - 1 << " and " << i;
    EXPECT_EQ(Face(1), u"Tahoma");
    EXPECT_EQ(FontDefaultIndex(), IndexOf(u"Tahoma"));
    EXPECT_EQ(FontEntryAt(1)->fontType, FontEntryAt(FontDefaultIndex() + 1)->fontType);
    EXPECT_EQ(Face(FontSymbolIndex() + 1), u"Symbol");
    EXPECT_EQ(Face(FontArialIndex() + 1), u"Arial");
    EXPECT_EQ(Face(FontTimesIndex() + 1), u"Times New Roman");
    for (int i = 1; i < n; ++i) {
        const FontTableEntry* e = FontEntryAt(i + 1);
        EXPECT_EQ(e->fontType, 4u) << "entry " << i;
        // The two symbol faces must carry character set 2, SYMBOL_CHARSET, and the others 238.
        const bool symbol = WStrCompareNoCase(e->face, u"Symbol") == 0 ||
                            WStrCompareNoCase(e->face, u"Standard Symbols PS") == 0;
        EXPECT_EQ(e->charSet, symbol ? 2 : 238);
    }
    // The lookup answers 0 for a face that is not in the table, so 0 never identifies a sorted
    // entry.
    EXPECT_EQ(FontTableFind(u"Sustav"), 0);
    EXPECT_EQ(FontScreenDpi(), 96);
}

// The types are the Windows enumeration flags: 1 raster, 2 device, 4 TrueType. Whichever comes
// first, the second face of the same name is merged and not counted.
TEST_F(FontTable, RasterAndTrueTypeUnderOneNameKeepTheTrueTypeFace) {
    struct Case {
        DWORD first, second;
    } cases[] = {{1, 4}, {4, 1}, {2, 4}};
    for (const Case& c : cases) {
        FontTableFree();
        EXPECT_EQ(Feed({{u"Alpha", c.first}, {u"Alpha", c.second}}), 1);
        // Two entries: the default copy in entry 0 and the single merged face.
        ASSERT_EQ(FontTableCount(), 2);
        EXPECT_EQ(FontEntryAt(2)->fontType, 4u) << c.first << " then " << c.second;
    }
    FontTableFree();
    EXPECT_EQ(Feed({{u"", 4}, {u"Beta", 4}}), 1);
    EXPECT_EQ(FontTableCount(), 2);
}

// The family outranks the pitch: a fixed-pitch face of the roman or script family gets just the
// family flag. A weight of 0 means unspecified and does not count as light.
TEST_F(FontTable, FlagsFromTheEnumeratedFont) {
    struct Case {
        BYTE set, pitchFamily;
        LONG weight;
        BYTE italic;
        uint16_t flags;
    } cases[] = {
        {238, 0, 300, 0, kFontFlagLight},
        {238, 0, 400, 0, 0},
        {238, 0, 700, 0, kFontFlagBold},
        {238, 0, 0, 1, kFontFlagItalic},
        {2, 0, 400, 0, kFontFlagSymbol},
        {238, FIXED_PITCH, 400, 0, kFontFlagFixed},
        {238, FIXED_PITCH | FF_ROMAN, 400, 0, kFontFlagRoman},
        {238, FIXED_PITCH | FF_SCRIPT, 400, 0, kFontFlagScript},
        {238, VARIABLE_PITCH | FF_SWISS, 400, 0, 0},
    };
    for (const Case& c : cases) {
        FontTableFree();
        // Each case starts from an empty table, so its face always lands at position 2, behind
        // entry 0.
        ENUMLOGFONTEXW f = Enumerated(u"Face", c.set, c.pitchFamily, c.weight, c.italic);
        int counter = 0;
        ASSERT_EQ(FontEnumProc(&f, nullptr, 4, reinterpret_cast<LPARAM>(&counter)), 1);
        EXPECT_EQ(FontEntryAt(2)->flags, c.flags) << "weight " << c.weight << " pitch/family "
                                                  << int(c.pitchFamily) << " set " << int(c.set);
    }
}

// In the last case entry 0 is Zeta, the first face enumerated, although Arial sorts before it.
// With Tahoma or Sustav present, their place in the enumeration does not matter.
TEST_F(FontTable, EntryZeroFollowsTahomaThenTheSystemFaceThenTheFirst) {
    struct Case {
        std::vector<const char16_t*> faces;
        const char16_t* entryZero;
    } cases[] = {
        {{u"Arial", u"Tahoma", u"Sustav", u"Zeta"}, u"Tahoma"},
        {{u"Sustav", u"Arial", u"Tahoma"}, u"Tahoma"},
        {{u"Arial", u"Sustav", u"Zeta"}, u"Sustav"},
        {{u"Zeta", u"Arial"}, u"Zeta"},
    };
    for (const Case& c : cases) {
        FontTableFree();
        std::vector<std::pair<const char16_t*, DWORD>> faces;
        for (const char16_t* f : c.faces) faces.push_back({f, 4});
        Feed(faces);
        EXPECT_EQ(Face(1), c.entryZero);
    }
}

TEST_F(FontTable, RunningOutOfMemoryEndsEnumerationButTheRestOfTheBuildRuns) {
    // The table of the fixture came from the regular allocator, so it is released before the fake
    // one takes over.
    FontTableFree();
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // Not even entry 0 can be made.
    fake.FailFrom(0);
    // The build reports failure and leaves no entries, but the screen resolution is still set, as
    // the next checks show.
    EXPECT_EQ(FontTableBuild(), 0);
    EXPECT_EQ(FontTableCount(), 0);
    EXPECT_EQ(FontScreenDpi(), 96);
    fake.SucceedAlways();
    FontTableFree();
    // Now a table that fills its first block (64 entries) and then cannot grow.
    ASSERT_EQ(FontTableBuild(), 1);
    const int built = FontTableCount();
    std::vector<std::u16string> names;
    // Eighty distinct names from ZzA0 to ZzH9, so that none is merged with another and the table
    // is bound to outgrow its first block.
    for (int i = 0; i < 80; ++i)
        names.push_back(u"Zz" + std::u16string{char16_t(u'A' + i / 10), char16_t(u'0' + i % 10)});
    fake.FailAlways();
    int counter = 0, accepted = 0;
    for (const std::u16string& n : names) {
        ENUMLOGFONTEXW f = Enumerated(n.c_str());
        // A return of 0 is how the callback stops an enumeration; that face is not counted as
        // accepted.
        if (FontEnumProc(&f, nullptr, 4, reinterpret_cast<LPARAM>(&counter)) == 0) break;
        ++accepted;
    }
    EXPECT_LT(accepted, 80);
    // The failed growth must not lose or damage what was there: the old entries plus the accepted
    // faces are all still counted.
    EXPECT_EQ(FontTableCount(), built + accepted) << "faces listed so far stay";
    EXPECT_EQ(counter, accepted);
    fake.SucceedAlways();
    // The blocks go back to the allocator that made them, before the guard ends; the check below
    // then finds none left.
    FontTableFree();
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(FontTable, Lookups) {
    // Letter case is ignored, and the two dialog alias names below lead to Tahoma instead of
    // needing entries of their own.
    EXPECT_EQ(FontTableFind(u"dejavu SANS"), FontTableFind(u"DejaVu Sans"));
    EXPECT_GT(FontTableFind(u"DejaVu Sans"), 0);
    EXPECT_EQ(FontTableFind(u"MS Shell Dlg 2"), IndexOf(u"Tahoma"));
    EXPECT_EQ(FontTableFind(u"MS Shell Dlg"), IndexOf(u"Tahoma"));
    EXPECT_EQ(FontTableFind(u"No Such Face"), 0);
    EXPECT_EQ(FontTableFind(nullptr), 0);

    const char16_t strings[2][256] = {u"B12", u"Arial"};
    MfsStyle style;
    TextStyleParse(&style, strings);
    // A parsed style stores the position, one more than the index that IndexOf returns. Applying
    // the default size afterwards must not change it.
    EXPECT_EQ(style.font, IndexOf(u"Arial") + 1);
    DefaultFontSize(&style);
    EXPECT_EQ(style.font, IndexOf(u"Arial") + 1);

    // Zero, negative and too large positions all fall back to entry 0, so a caller gets a valid
    // entry whatever a document holds.
    for (int p : {0, -3, 1, FontTableCount() + 1, 30000})
        EXPECT_EQ(FontEntryAt(p), FontEntryAt(1)) << "P " << p;
    // The names are tried from left to right: Foo is not installed, so Arial wins over Tahoma. The
    // result is 0 when none is found.
    EXPECT_EQ(FontPickInstalled(u"Foo|Arial|Tahoma"), IndexOf(u"Arial"));
    EXPECT_EQ(FontPickInstalled(u"Foo|Bar"), 0);
    char16_t face[32];
    FontPreferredUi(face);
    EXPECT_EQ(std::u16string(face), u"Arial");
    EXPECT_EQ(FontDialogFaceIndex(), IndexOf(u"Arial"));
    FontDialogFaceName(face);
    EXPECT_EQ(std::u16string(face), u"Tahoma");
    plat::SetThemeMessageFont(u"DejaVu Sans");
    FontDialogFaceName(face);
    plat::SetThemeMessageFont(u"");
    EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
    LOGFONTW lf;
    // Filled with a pattern so that a field the function forgets to write does not pass for a
    // zero.
    std::memset(&lf, 0x5A, sizeof lf);
    FontDialogLogFont(&lf);
    EXPECT_EQ(lf.lfCharSet, 1);
    EXPECT_EQ(lf.lfHeight, 0);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
    LOGFONTW made{};
    made.lfHeight = -12;
    HFONT font = FontCreateDefaultCharset(&made);
    // The caller's structure is changed as well: the function writes the default character set and
    // the Arial face into it before creating the font.
    EXPECT_NE(font, nullptr);
    EXPECT_EQ(made.lfCharSet, 1);
    EXPECT_EQ(std::u16string(made.lfFaceName), u"Arial");
    DeleteObject(font);
}

// Flags are compared group by group in a fixed order, symbol before family before slant, and the
// first group that tells the two faces apart decides. A tie keeps the current face. A face flagged
// both bold and light is no better match for a light request than a bold one.
TEST_F(FontTable, BetterMatchDecidesByTheFirstDifferingGroup) {
    struct Case {
        uint16_t current, candidate, wanted;
        bool better;
    } cases[] = {
        {0, kFontFlagSymbol, kFontFlagSymbol, true},
        {kFontFlagSymbol, 0, kFontFlagSymbol, false},
        // The symbol bit outweighs everything after it.
        {kFontFlagSymbol, kFontFlagFixed | kFontFlagItalic, kFontFlagSymbol | kFontFlagFixed,
         false},
        {0, kFontFlagItalic, kFontFlagItalic, true},
        {kFontFlagBold, kFontFlagLight, kFontFlagLight, true},
        {kFontFlagBold, kFontFlagBold | kFontFlagLight, kFontFlagLight, false},
        {kFontFlagRoman, kFontFlagRoman, kFontFlagRoman, false},
        {kFontFlagItalic, kFontFlagScript, kFontFlagScript | kFontFlagItalic, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontBetterMatch(c.current, c.candidate, c.wanted), c.better)
            << c.current << " " << c.candidate << " " << c.wanted;
}

// A record holds two flag bytes, low byte first, the UTF-8 name, its terminator and two more
// bytes. Arial thus takes 2 + 5 + 1 + 2 = 10 bytes, with the terminator at index 10 - 3 = 7.
TEST_F(FontTable, DocumentRecordsRoundTripAndBadRecordsReadAsTheDefault) {
    for (int p = 1; p <= FontTableCount(); ++p) {
        // Without a buffer the function just returns the size the record needs.
        const int bytes = FontNameToUtf8(p, nullptr);
        ASSERT_GT(bytes, 4);
        // The filler is not zero, so the terminator found below must have been written by the
        // function.
        std::vector<uint8_t> record(size_t(bytes), 0xEE);
        EXPECT_EQ(FontNameToUtf8(p, record.data()), bytes);
        const FontTableEntry* e = FontEntryAt(p);
        EXPECT_EQ(record[0] | record[1] << 8, e->flags);
        EXPECT_EQ(record[size_t(bytes) - 3], 0) << "terminated";
        EXPECT_EQ(std::strlen(reinterpret_cast<char*>(record.data() + 2)), size_t(bytes) - 5);
        int back = -1;
        // The length passed leaves out the last two bytes, so the name with its terminator ends
        // the data.
        FontIndexFromUtf8(record.data(), bytes - 2, &back);
        // Entry 0 copies a face, so the default face's record reads back as entry 0.
        const int expected = p == FontDefaultIndex() + 1 ? 1 : p;
        EXPECT_EQ(back, expected) << "P " << p;
    }
    // Writing has no fallback: a position past the end yields 0 bytes, whereas FontEntryAt would
    // return entry 0.
    EXPECT_EQ(FontNameToUtf8(FontTableCount() + 1, nullptr), 0);

    // Builds a record with zero flags; leaving the terminator out tests that the length alone ends
    // the name.
    auto record = [](const std::string& name, bool terminated = true) {
        std::vector<uint8_t> r = {0, 0};
        r.insert(r.end(), name.begin(), name.end());
        if (terminated) r.push_back(0);
        return r;
    };
    // Starts with the name of an installed face but is too long for a 32-unit face buffer. It must
    // read as the default and not be cut down to something that matches.
    const std::string longName = "DejaVu Sans" + std::string(22, 'x');  // 33 characters
    // Old names are translated before the lookup: geneva, in any case, to Arial and Times to Times
    // New Roman. Names that are unknown or not valid UTF-8 give position 1.
    struct Case {
        std::vector<uint8_t> bytes;
        int p;
        const char* what;
    } cases[] = {
        {record("geneva"), FontArialIndex() + 1, "Geneva"},
        {record("Times"), FontTimesIndex() + 1, "Times"},
        {record("LIBERATION MONO"), IndexOf(u"Liberation Mono") + 1, "case"},
        {record("Unknown Face"), 1, "unknown"},
        {record("Arial", false), IndexOf(u"Arial") + 1, "no terminator"},
        {record("Ari\xC3"), 1, "invalid UTF-8"},
        {record("\xFF\xFE"), 1, "invalid UTF-8"},
        {record(longName), 1, "33 characters"},
        {record(""), 1, "empty"},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy, so reading past the record's end shows.
        std::vector<uint8_t> exact(c.bytes);
        int p = -1;
        FontIndexFromUtf8(exact.data(), int(exact.size()), &p);
        EXPECT_EQ(p, c.p) << c.what;
    }
    int p = -1;
    // A null record reads as the default whatever length comes with it.
    FontIndexFromUtf8(nullptr, 10, &p);
    EXPECT_EQ(p, 1);
}

// Geneva stands for Arial; with Zeta as the sole face there is nothing to translate to, so the
// default position 1 comes back.
TEST_F(FontTable, GenevaWithoutArialIsTheDefault) {
    FontTableFree();
    Feed({{u"Zeta", 4}});
    // Feeding faces goes past FontTableBuild, so the default indices have to be worked out here by
    // hand.
    FontTableSetDefaults();
    const std::vector<uint8_t> r = {0, 0, 'G', 'e', 'n', 'e', 'v', 'a', 0};
    int p = -1;
    FontIndexFromUtf8(r.data(), int(r.size()), &p);
    EXPECT_EQ(p, 1);
    FontTableFree();
    EXPECT_EQ(FontTableSetDefaults(), 0) << "a table without entries";
}

// A size becomes a negative lfHeight, which asks Windows for the character height rather than the
// cell height. Fonts 0 and 30000 are no positions in the table and use entry 0.
TEST_F(FontTable, LogFontsFromStyles) {
    const int dejavu = IndexOf(u"DejaVu Sans") + 1;
    struct Case {
        MfsStyle style;
        LONG height, weight;
        BYTE italic, underline;
        int entryP;
    } cases[] = {
        {Style(dejavu, 14, 2), -14, 700, 0, 0, dejavu},
        {Style(dejavu, 0, 1, 2, 2), 0, 400, 1, 1, dejavu},  // an unset size on screen asks for none
        {Style(0, 9), -9, 400, 0, 0, 1},
        {Style(30000, 9), -9, 400, 0, 0, 1},
    };
    for (const Case& c : cases) {
        LOGFONTW lf;
        std::memset(&lf, 0x5A, sizeof lf);
        FontLogFontFromStyle(&lf, &c.style);
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic, c.italic);
        EXPECT_EQ(lf.lfUnderline, c.underline);
        EXPECT_EQ(lf.lfWidth, 0);
        EXPECT_EQ(lf.lfEscapement, 0);
        EXPECT_EQ(std::u16string(lf.lfFaceName), Face(c.entryP));
        EXPECT_EQ(lf.lfCharSet, FontEntryAt(c.entryP)->charSet);
    }
    // DejaVu Sans at 14 pixels has an average width of 7.
    const std::pair<int16_t, LONG> widths[] = {{0, 0}, {1, 0}, {2, 6}, {3, 9}, {7, 9}};
    for (const auto& [t, width] : widths) {
        MfsStyle s = Style(dejavu, 14, 1, 1, 1, t);
        LOGFONTW lf;
        FontLogFontFromStyle(&lf, &s);
        EXPECT_EQ(lf.lfWidth, width) << "T " << t;
    }
}

TEST_F(FontTable, SymbolFontsAndTextColour) {
    HDC dc = GetDC(nullptr);
    MfsStyle style = Style(IndexOf(u"DejaVu Sans") + 1, 20);
    LOGFONTW lf = plattest::TestLogFont(u"DejaVu Sans", -20);
    // One font is made from a style and one from a ready LOGFONT; both must end up as the Symbol
    // face.
    HFONT fonts[] = {FontCreateSymbolForStyle(&style), FontCreateSymbol(&lf)};
    for (HFONT f : fonts) {
        ASSERT_NE(f, nullptr);
        // The metrics and the face name describe the font selected into the context, so this shows
        // what was really created and not just what was asked for.
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(dc, &tm));
        EXPECT_EQ(tm.tmCharSet, 2);
        char16_t face[32];
        GetTextFaceW(dc, 32, face);
        EXPECT_EQ(std::u16string(face), u"Symbol");
        // A font must not be deleted while it is selected, so the old one goes back first.
        SelectObject(dc, old);
        DeleteObject(f);
    }
    MfsStyle red = Style(1, 9, 1, 1, 1, 1, 201, 2, 3);
    MfsStyle unset = Style(1, 9, 1, 1, 1, 1, 0);
    SetTextColor(dc, RGB(9, 9, 9));
    // The function returns the colour it replaces, so each call shows what the one before it set.
    // Stored 201, 2, 3 gives RGB(200, 1, 2), one less per channel; a red of 0 gives 0x010000
    // instead of a subtraction from zero.
    EXPECT_EQ(FontApplyTextColor(&red, dc), RGB(9, 9, 9));
    EXPECT_EQ(FontApplyTextColor(&unset, dc), RGB(200, 1, 2));
    EXPECT_EQ(FontApplyTextColor(&red, dc), 0x010000u);
    ReleaseDC(nullptr, dc);
}

using FontCharMaps = FontFixture;

TEST_F(FontCharMaps, SymbolCodesAndPerFaceMaps) {
    EXPECT_EQ(FontSymbolCodeOf(u'\u2013'), 45);
    // Going to Unicode and back must return the same code, which also proves that no two codes
    // share a character. 0xFFFF marks a code without a character.
    for (int code = 1; code <= 255; ++code) {
        const char16_t u = SymbolToUnicode(code);
        if (u != 0xFFFF) {
            EXPECT_EQ(FontSymbolCodeOf(u), code) << "code " << code;
        }
    }
    EXPECT_EQ(FontSymbolCodeOf(u'A'), 0);

    FontTableEntry* comic = FontEntryAt(IndexOf(u"Comic Neue") + 1);
    FontTableEntry* dejavu = FontEntryAt(IndexOf(u"DejaVu Sans") + 1);
    EXPECT_EQ(FontEntryCharCode(u'α', comic), 0x61);
    EXPECT_EQ(FontEntryCharCode(u'∞', comic), 0xA5);
    // The en dash has Symbol code 45, as checked above, yet gives 0 for this face: the answer
    // depends on the entry and not on the Symbol table alone.
    for (char16_t ch : {u'A', u'–', u'č'}) EXPECT_EQ(FontEntryCharCode(ch, comic), 0) << int(ch);
    for (char16_t ch : {u'α', u'∞', u'–', u'≤'}) EXPECT_EQ(FontEntryCharCode(ch, dejavu), 0);

    EXPECT_EQ(std::u16string(FontEntryCharName(u'α', comic)), u"{alpha}");
    // No name is given where the character code would be 0 as well.
    EXPECT_EQ(FontEntryCharName(u'α', dejavu), nullptr);
    EXPECT_EQ(FontEntryCharName(u'A', comic), nullptr);
}

TEST_F(FontCharMaps, MapsAreFilledOncePerEntry) {
    FontTableEntry* comic = FontEntryAt(IndexOf(u"Comic Neue") + 1);
    // The maps are not made when the table is built; the first request for a character fills them.
    ASSERT_EQ(comic->mapsFilled, 0);
    FontEntryCharCode(u'α', comic);
    ASSERT_EQ(comic->mapsFilled, 1);
    // Comparing the pointer shows that later requests, for a code or for a name, use the same map.
    const FontSymbolMapItem* map = comic->symbolMap;
    FontEntryCharCode(u'β', comic);
    FontEntryCharName(u'γ', comic);
    EXPECT_EQ(comic->symbolMap, map) << "the maps were filled again";
}

TEST_F(FontCharMaps, EntryZeroCopiesTheMapsOfItsFace) {
    FontTableEntry* tahoma = FontEntryAt(FontDefaultIndex() + 1);
    // Fills the maps of the face's own entry first, so that the following call has something to
    // copy into entry 0.
    FontEntryCharCode(u'α', tahoma);
    ASSERT_EQ(tahoma->mapsFilled, 1);
    ASSERT_EQ(FontTableSetDefaults(), 1);
    FontTableEntry* zero = FontEntryAt(1);
    EXPECT_EQ(zero->mapsFilled, 1);
    // Each entry needs its own block, as sharing one would let the freeing of one entry invalidate
    // the other.
    EXPECT_NE(zero->coverage, tahoma->coverage) << "deep copy";
    EXPECT_EQ(zero->coverageCount, tahoma->coverageCount);
}

namespace {

// A menu model for the menu services: item texts and identifiers by position.
struct MenuItem {
    uint32_t flags;
    uintptr_t id;
    std::u16string text;
};
// Kept at file level because the menu and document services are plain function pointers without a
// context argument.
std::vector<MenuItem> menuItems;
std::vector<RecentFontEntry> recentFonts;

int appendItem(HMENU, uint32_t flags, uintptr_t id, const char16_t* text) {
    menuItems.push_back({flags, id, text ? text : u""});
    return 1;
}
// Inserting at the position just past the last item is allowed and appends; anything beyond
// returns 0 and changes nothing.
int insertItem(HMENU, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text) {
    EXPECT_TRUE(flags & MF_BYPOSITION);
    if (position > menuItems.size()) return 0;
    menuItems.insert(menuItems.begin() + position, {flags, id, text ? text : u""});
    return 1;
}
int modifyItem(HMENU, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text) {
    // Stricter than inserting, as the item to replace must already exist.
    if (position >= menuItems.size()) return 0;
    menuItems[position] = {flags, id, text ? text : u""};
    return 1;
}
int itemCount(HMENU) {
    return int(menuItems.size());
}
// A null result for a rank past the end tells the caller that the list is finished.
const RecentFontEntry* recentAt(int rank) {
    return rank >= 0 && rank < int(recentFonts.size()) ? &recentFonts[size_t(rank)] : nullptr;
}
// Takes a table index, so the face is read one position higher; the key is that same index, from
// which the menu identifier is derived.
RecentFontEntry Recent(int index) {
    RecentFontEntry e{};
    e.sortValue = e.key = index;
    WStrCopy(e.face, FontEntryAt(index + 1)->face);
    return e;
}

// Starts from the recording services and swaps in the menu model and the recent list above, so
// that the menu code runs without a real menu.
class FontMenu : public FontFixture {
  protected:
    void SetUp() override {
        FontFixture::SetUp();
        menuItems = {{0, 1, u"Own item"}};
        recentFonts.clear();
        shell_ = RecordingShellServices();
        shell_.AppendMenuW = appendItem;
        shell_.InsertMenuW = insertItem;
        shell_.ModifyMenuW = modifyItem;
        shell_.GetMenuItemCount = itemCount;
        docs_ = RecordingDocServices();
        docs_.RecentListGet = recentAt;
        shellGuard_ = std::make_unique<ShellServicesGuard>(shell_);
        docGuard_ = std::make_unique<DocServicesGuard>(docs_);
    }
    void TearDown() override {
        // The replaced services are put back before the fonts go, in the reverse order of their
        // installation.
        docGuard_.reset();
        shellGuard_.reset();
        FontFixture::TearDown();
    }
    ShellServices shell_;
    DocServices docs_;
    std::unique_ptr<ShellServicesGuard> shellGuard_;
    std::unique_ptr<DocServicesGuard> docGuard_;
};

// Just a non-null value: the functions of the model ignore the handle.
HMENU const kMenu = reinterpret_cast<HMENU>(uintptr_t(0x1000));

}  // namespace

TEST_F(FontMenu, AppendsTheFontsAfterTheMenusOwnItems) {
    FontMenuBuild(kMenu, 4, 77);
    // One item of the menu's own plus a font for each index from 1 on equals the table count,
    // because entry 0, the copy, is not listed.
    ASSERT_EQ(int(menuItems.size()), FontTableCount());
    for (int i = 1; i < FontTableCount(); ++i) {
        EXPECT_EQ(menuItems[size_t(i)].id, uintptr_t(32899 + i));
        EXPECT_EQ(menuItems[size_t(i)].text, Face(i + 1));
    }
}

TEST_F(FontMenu, StopsAtTheEndOfTheFontRange) {
    FontTableFree();
    int counter = 0;
    for (int i = 0; i < 1005; ++i) {
        char16_t name[16];
        // Spells the number in base 16 with the letters A to P, so the names are distinct: 1004 is
        // 0x03EC and becomes ADOM.
        for (int k = 0; k < 4; ++k) name[k] = char16_t(u'A' + (i >> (4 * (3 - k)) & 15));
        name[4] = 0;
        ENUMLOGFONTEXW f = Enumerated(name);
        ASSERT_EQ(FontEnumProc(&f, nullptr, 4, reinterpret_cast<LPARAM>(&counter)), 1);
    }
    ASSERT_EQ(counter, 1005);
    FontMenuBuild(kMenu, 0, 0);
    // One own item and 1000 fonts, the last with identifier 32899 + 1000 = 33899; the remaining
    // five faces get no item.
    ASSERT_EQ(menuItems.size(), 1001u);
    EXPECT_EQ(menuItems.back().id, 33899u);
}

TEST_F(FontMenu, RecentFontsGoBetweenTheTitleAndASeparator) {
    FontMenuBuild(kMenu, 0, 0);
    const size_t fonts = menuItems.size();
    FontMenuInsertRecent();
    EXPECT_EQ(menuItems.size(), fonts) << "an empty list inserts nothing";

    recentFonts = {Recent(3), Recent(9)};
    FontMenuInsertRecent();
    // Four items are added: the title, two fonts and the separator. Indices 3 and 9 get 32899 + 3
    // = 32902 and 32899 + 9 = 32908, the same identifiers as in the main list.
    ASSERT_EQ(menuItems.size(), fonts + 4);
    EXPECT_EQ(menuItems[1].text, u"Nedavni fontovi");
    EXPECT_TRUE(menuItems[1].flags & MF_GRAYED);
    EXPECT_EQ(menuItems[2].id, 32902u);
    EXPECT_EQ(menuItems[2].text, Face(4));
    EXPECT_EQ(menuItems[3].id, 32908u);
    EXPECT_EQ(menuItems[3].text, Face(10));
    EXPECT_TRUE(menuItems[4].flags & MF_SEPARATOR);
    EXPECT_EQ(menuItems[5].id, 32900u);

    // A third recent font grows the list in place; a font beyond the command range is left out.
    RecentFontEntry far = Recent(1);
    far.sortValue = far.key = 1200;
    recentFonts = {Recent(1), Recent(3), Recent(9), far};
    FontMenuInsertRecent();
    // Title, three fonts and separator make five. The earlier block has been reused and not
    // repeated, and index 1200 would need 34099, past the last identifier 33899.
    ASSERT_EQ(menuItems.size(), fonts + 5);
    EXPECT_EQ(menuItems[2].id, 32900u);
    EXPECT_EQ(menuItems[3].id, 32902u);
    EXPECT_EQ(menuItems[4].id, 32908u);
    EXPECT_TRUE(menuItems[5].flags & MF_SEPARATOR);
    for (const MenuItem& m : menuItems) EXPECT_NE(m.id, uintptr_t(32899 + 1200));
}

TEST_F(FontMenu, RecentAddReportsTheEntryAndItsIndex) {
    // Drops calls recorded earlier, so that the count below covers the two additions alone.
    ServiceLog().Clear();
    FontRecentAdd(3);
    // Indices run from 0 to the count less one, so this one is just past the end and must not be
    // reported.
    FontRecentAdd(FontTableCount());
    const auto calls = ServiceLog().Calls("RecentListAdd");
    ASSERT_EQ(calls.size(), 1u);
    // Index 3 is the entry at position 4; the service receives that entry itself, with the index
    // as both numbers.
    EXPECT_EQ(std::get<const void*>(calls[0].args[0]), FontEntryAt(4));
    EXPECT_EQ(std::get<int64_t>(calls[0].args[1]), 3);
    EXPECT_EQ(std::get<int64_t>(calls[0].args[2]), 3);
}
