/*
 * Switches the font system to a fixed list of files for a scope, and makes logical fonts, selected
 * fonts and the program's font table for tests to use with it. ScopedTestFonts has to come before
 * BuildTestFontTable, which builds from the faces installed at that moment. The font system and
 * the table are shared state, so each needs its undo: the guard's destructor for the one,
 * FreeTestFontTable for the other.
 */
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include "draw/fonttable.h"
#include "kernel/textstyle.h"
#include "plat/font.h"
#include "plat/gdi.h"

namespace plattest {

const std::vector<TestFontFile>& TestFontFiles() {
    static const std::vector<TestFontFile> files = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core"},
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "fonts-liberation2"},
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", "fonts-liberation2"},
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf", "fonts-liberation2"},
        {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "fonts-liberation2"},
        {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", "fonts-liberation2"},
        {"/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", "fonts-urw-base35"},
        {"/usr/share/fonts/opentype/comic-neue/ComicNeue-Regular.otf", "fonts-comic-neue"},
        {"/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf", "fonts-comic-neue"},
    };
    return files;
}

ScopedTestFonts::ScopedTestFonts() {
    std::vector<std::string> paths;
    for (const TestFontFile& f : TestFontFiles()) paths.push_back(f.path);
    std::string failed;
    ok_ = plat::FontSystemUseFiles(paths, &failed);
    if (!ok_) {
        // The failed path is looked up in the list to name its package. A path that matches no
        // entry adds no failure, and then only ok() tells.
        for (const TestFontFile& f : TestFontFiles())
            if (failed == f.path)
                ADD_FAILURE() << "test font " << failed << " is missing: install " << f.package;
    }
}

ScopedTestFonts::~ScopedTestFonts() {
    plat::FontSystemUseSystem();
}

LOGFONTW TestLogFont(const char16_t* face, LONG height, LONG weight) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    // 1 is DEFAULT_CHARSET in the Windows API.
    lf.lfCharSet = 1;
    // Stops one unit short of LF_FACESIZE, so the zeroed structure keeps a terminating null after
    // a long name.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

SelectedFont::SelectedFont(HDC d, const LOGFONTW& lf) : dc(d), font(CreateFontIndirectW(&lf)) {
    if (font) previous = SelectObject(dc, font);
}

SelectedFont::~SelectedFont() {
    // The old font goes back first, because GDI does not delete a font that is still selected into
    // a device context.
    if (previous) SelectObject(dc, previous);
    if (font) DeleteObject(font);
}

bool BuildTestFontTable() {
    // Dropping any earlier table first lets a test call this again; the defaults are set only when
    // the build returned 1.
    FreeTestFontTable();
    return FontTableBuild() == 1 && FontTableSetDefaults() == 1;
}

void FreeTestFontTable() {
    FontTableFree();
    TextStyleDefaultsReset();
}

}  // namespace plattest
