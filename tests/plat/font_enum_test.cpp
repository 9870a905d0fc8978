// Font enumeration over the test font set, the registry's font substitutes and the theme's
// message font.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/registry.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_fonts.h"

namespace {

// Holds copies, so an entry stays valid after the structures handed to the callback are gone.
struct Listed {
    std::u16string name;
    BYTE charset;
    BYTE pitchAndFamily;
    DWORD type;
};

// Reaches the callback as the LPARAM of the enumeration call, so it has to stay alive until that
// call returns.
struct Collect {
    std::vector<Listed> seen;
    int stopAfter = -1;  // return 0 from this call on (0-based)
};

int collect(const ENUMLOGFONTEXW* elf, const NEWTEXTMETRICEXW*, DWORD type, LPARAM param) {
    auto* c = reinterpret_cast<Collect*>(param);
    c->seen.push_back({elf->elfLogFont.lfFaceName, elf->elfLogFont.lfCharSet,
                       elf->elfLogFont.lfPitchAndFamily, type});
    // The entry is stored before this decision, so the stopping call is listed too. With stopAfter
    // 1 the first call compares 1 > 1 and goes on, the second compares 2 > 1 and stops with two
    // entries.
    return c->stopAfter >= 0 && int(c->seen.size()) > c->stopAfter ? 0 : 1;
}

class PlatFontEnum : public testing::Test {
  protected:
    std::vector<Listed> list(BYTE charset, int stopAfter = -1, INT* result = nullptr) {
        // Zeroing leaves the face name empty. A name would make the call return 0 without calling
        // back, as RefusesAFaceNameOrFlags shows.
        LOGFONTW lf{};
        lf.lfCharSet = charset;
        Collect c;
        c.stopAfter = stopAfter;
        HDC dc = GetDC(nullptr);
        const INT r = EnumFontFamiliesExW(dc, &lf, collect, reinterpret_cast<LPARAM>(&c), 0);
        ReleaseDC(nullptr, dc);
        if (result) *result = r;
        return c.seen;
    }
    // Tests that depend on the test set assert ok() first, since their expected lists mean nothing
    // without it.
    plattest::ScopedTestFonts fonts;
};

// Every face of the test set and the Windows names standing for them, with their sets.
struct FaceSets {
    const char16_t* name;
    bool eastEurope, ansi, symbol;
};
// Rows stand in ascending name order because the tests compare them with the enumeration position
// by position. A new face needs its row at the sorted place, and the 10 in
// CallbackReturningZeroStops counts the eastEurope rows.
const FaceSets kFaces[] = {
    {u"Arial", true, true, false},
    {u"Comic Neue", true, true, false},
    {u"Courier New", true, true, false},
    {u"DejaVu Sans", true, true, false},
    {u"DejaVu Sans Mono", true, true, false},
    {u"Liberation Mono", true, true, false},
    {u"Liberation Sans", true, true, false},
    {u"Liberation Serif", true, true, false},
    {u"Standard Symbols PS", false, false, true},
    {u"Symbol", false, false, true},
    {u"Tahoma", true, true, false},
    {u"Times New Roman", true, true, false},
};

TEST_F(PlatFontEnum, EachCharacterSetListsExactlyItsFacesInOrder) {
    ASSERT_TRUE(fonts.ok());
    struct Case {
        BYTE charset;
        // A pointer to member picks the column of kFaces that gives the expected names for this
        // character set.
        bool FaceSets::*member;
    };
    const Case cases[] = {
        {238, &FaceSets::eastEurope}, {0, &FaceSets::ansi}, {2, &FaceSets::symbol}};
    for (const Case& c : cases) {
        std::vector<std::u16string> want, got;
        for (const FaceSets& f : kFaces)
            if (f.*c.member) want.push_back(f.name);
        for (const Listed& l : list(c.charset)) {
            got.push_back(l.name);
            EXPECT_EQ(l.charset, c.charset);
            EXPECT_EQ(l.type, TRUETYPE_FONTTYPE);
        }
        // Comparing whole vectors catches a missing, an extra, a repeated and a misplaced name at
        // once.
        EXPECT_EQ(got, want) << "character set " << int(c.charset);
    }
}

TEST_F(PlatFontEnum, DefaultSetListsEveryFaceOnceWithItsFirstSetAndOemNothing) {
    ASSERT_TRUE(fonts.ok());
    const std::vector<Listed> all = list(DEFAULT_CHARSET);
    // This must end the test on a mismatch, because the loop below indexes kFaces by the position
    // in the listed faces.
    ASSERT_EQ(all.size(), std::size(kFaces));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, kFaces[i].name);
        // A text face has both 238 and 0 but is listed once, under 238.
        EXPECT_EQ(all[i].charset, kFaces[i].symbol ? 2 : 238);
        const bool mono = all[i].name == u"DejaVu Sans Mono" || all[i].name == u"Liberation Mono" ||
                          all[i].name == u"Courier New";
        EXPECT_EQ(all[i].pitchAndFamily,
                  mono ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_DONTCARE))
            << std::string(all[i].name.begin(), all[i].name.end());
    }
    EXPECT_TRUE(list(OEM_CHARSET).empty());
}

TEST_F(PlatFontEnum, CallbackReturningZeroStops) {
    ASSERT_TRUE(fonts.ok());
    INT result = -1;
    EXPECT_EQ(list(238, 1, &result).size(), 2u);
    EXPECT_EQ(result, 0);
    // Without a stop all ten eastEurope faces arrive, and the result is the callback's last value,
    // 1 here against 0 above.
    EXPECT_EQ(list(238, -1, &result).size(), 10u);
    EXPECT_EQ(result, 1);
}

TEST_F(PlatFontEnum, RefusesAFaceNameOrFlags) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    Collect c;
    HDC dc = GetDC(nullptr);
    // The face name is still empty here, so the nonzero flags argument alone causes the refusal.
    EXPECT_EQ(EnumFontFamiliesExW(dc, &lf, collect, reinterpret_cast<LPARAM>(&c), 1), 0);
    // The rest of the array is zero from the initialiser, so the name is the terminated string
    // "A".
    lf.lfFaceName[0] = u'A';
    EXPECT_EQ(EnumFontFamiliesExW(dc, &lf, collect, reinterpret_cast<LPARAM>(&c), 0), 0);
    ReleaseDC(nullptr, dc);
    // Both calls share one collector, so its being empty shows that neither reached the callback.
    EXPECT_TRUE(c.seen.empty());
}

TEST_F(PlatFontEnum, UnusableFontFileChangesNothing) {
    ASSERT_TRUE(fonts.ok());
    const std::string notAFont = plattest::TestOutputDir() + "/not_a_font.ttf";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the font code opens it.
    std::ofstream(notAFont) << "plain text";
    const std::string good = plattest::TestFontFiles()[0].path;
    for (const std::string& bad : {std::string("/nonexistent/font.ttf"), notAFont}) {
        std::string failed;
        // The usable file comes first, so a loader that switched over file by file would already
        // have changed the set when it meets the bad one.
        EXPECT_FALSE(plat::FontSystemUseFiles({good, bad}, &failed));
        EXPECT_EQ(failed, bad);
    }
    EXPECT_EQ(list(DEFAULT_CHARSET).size(), std::size(kFaces));
}

TEST_F(PlatFontEnum, MachineSetIsSortedAndUnique) {
    // Replaces the set the fixture put in place, which is why this test does not ask for
    // fonts.ok().
    plat::FontSystemUseSystem();  // the machine's configuration, whatever it holds
    const std::vector<Listed> all = list(DEFAULT_CHARSET);
    ASSERT_FALSE(all.empty());
    // Strictly less rules out duplicates as well as wrong order. Names compare by UTF-16 code
    // unit, so upper case sorts before lower case.
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1].name, all[i].name);
    // The build machine has DejaVu Sans (the setup installs it), so the default name realises.
    plattest::MemoryCanvas canvas(8, 8);
    WCHAR name[LF_FACESIZE] = {};
    // No font has been selected into the canvas, so this asks for the face of the DC's default
    // font.
    ASSERT_GT(GetTextFaceW(canvas.dc, LF_FACESIZE, name), 0);
    EXPECT_EQ(std::u16string(name), u"Tahoma");
}

// ---- registry ---------------------------------------------------------------------------------

const WCHAR kSubstitutes[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes";

TEST_F(PlatFontEnum, DialogFontSubstitutes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSubstitutes, 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const WCHAR* name : {u"MS Shell Dlg", u"MS Shell Dlg 2"}) {
        WCHAR buffer[32];
        // The size goes in as the capacity in bytes, 64, and comes back as the length of the
        // value, so it is set anew for each name.
        DWORD size = sizeof(buffer), type = 0;
        ASSERT_EQ(
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        // Six letters and the terminator make 7 units of 2 bytes, 14 in all.
        EXPECT_EQ(size, 14u);
        EXPECT_EQ(std::u16string(buffer), u"Tahoma");
    }
    DWORD size = 64;
    WCHAR buffer[32];
    EXPECT_EQ(
        RegQueryValueExW(key, u"Arial", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing the key ends the handle's life, and a second close is reported as an error.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Dorvane", 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(other, nullptr);
}

TEST_F(PlatFontEnum, TooSmallBufferGetsNothing) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSubstitutes, 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE buffer[32];
    // The pattern makes a partial write visible in the check after the call.
    std::memset(buffer, 0xAB, sizeof(buffer));
    DWORD size = 12;  // "Tahoma" without its terminator
    EXPECT_EQ(RegQueryValueExW(key, u"MS Shell Dlg", nullptr, nullptr, buffer, &size),
              ERROR_MORE_DATA);
    // The size needed is reported even though the data did not fit, so a caller can retry with 14
    // bytes.
    EXPECT_EQ(size, 14u);
    for (BYTE b : buffer) ASSERT_EQ(b, 0xAB);
    size = 0;
    // A null data pointer asks for the size alone, which succeeds even with a size of 0 passed in.
    EXPECT_EQ(RegQueryValueExW(key, u"MS Shell Dlg 2", nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 14u);
    RegCloseKey(key);
}

TEST_F(PlatFontEnum, MessageFontOnlyAfterTheShellSetIt) {
    // The message font is shared state outside the fixture, so this holds only if no earlier test
    // in the process left one set.
    EXPECT_EQ(OpenThemeData(nullptr, u"WINDOW"), nullptr);
    plat::SetThemeMessageFont(u"Segoe UI");
    HTHEME theme = OpenThemeData(nullptr, u"WINDOW");
    ASSERT_NE(theme, nullptr);
    LOGFONTW lf{};
    // A marker value: finding 0 afterwards shows that the call wrote the height and did not just
    // leave it alone.
    lf.lfHeight = 99;
    EXPECT_EQ(GetThemeSysFont(theme, TMT_MSGBOXFONT, &lf), S_OK);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Segoe UI");
    EXPECT_EQ(lf.lfHeight, 0);
    EXPECT_EQ(GetThemeSysFont(theme, 805, &lf), E_INVALIDARG);
    EXPECT_EQ(CloseThemeData(theme), S_OK);
    plat::SetThemeMessageFont(u"");
    EXPECT_EQ(OpenThemeData(nullptr, u"WINDOW"), nullptr);
}

}  // namespace
