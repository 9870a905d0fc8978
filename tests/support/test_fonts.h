// The private font set of the tests: fixed font files from Debian 12 packages, so metrics and
// pixels never depend on the machine's font configuration.
#pragma once

#include <string>
#include <vector>

#include "plat/win_types.h"

namespace plattest {

struct TestFontFile {
    const char* path;     // absolute path on Debian 12
    const char* package;  // the package that installs it
};
const std::vector<TestFontFile>& TestFontFiles();

// Installs the test font set for the scope and goes back to the machine's configuration after.
// A missing file fails the current test, naming its package. No font record may be alive when
// the guard is made or ends.
class ScopedTestFonts {
  public:
    ScopedTestFonts();
    ~ScopedTestFonts();
    ScopedTestFonts(const ScopedTestFonts&) = delete;
    ScopedTestFonts& operator=(const ScopedTestFonts&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// A zeroed logical font with the face (cut to 31 units), height and weight.
LOGFONTW TestLogFont(const char16_t* face, LONG height, LONG weight = 400);

// A font made from `lf` and selected into `dc` for the scope; the previous font comes back and
// the font is deleted at the end. `font` is null when the font was refused.
struct SelectedFont {
    SelectedFont(HDC dc, const LOGFONTW& lf);
    ~SelectedFont();
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previous = nullptr;
};

// The program's font table built afresh from the installed faces (the test set once a
// ScopedTestFonts is alive), with the default text styles; false when either step failed.
bool BuildTestFontTable();
// Frees the font table and puts the default text styles back.
void FreeTestFontTable();

}  // namespace plattest
