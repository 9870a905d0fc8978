// Realised fonts and shaped runs, shared by the font system (font_face.cpp), GDI text (text.cpp)
// and the Uniscribe subset (uniscribe.cpp). Private to plat/: names cairo and HarfBuzz types.
#pragma once

#include <cairo.h>
#include <hb.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/font.h"
#include "plat/gdi_internal.h"

namespace plat::font {

struct FaceFile;  // an opened font file: FreeType face, HarfBuzz font, cairo font face

// A font realised at one size and style. Immutable once made; shared by every record, DC call and
// string analysis that uses it, so a cache eviction never frees one still in use.
struct Sized {
    std::shared_ptr<FaceFile> file;
    std::u16string name;                 // what GetTextFaceW reports
    hb_font_t* hb = nullptr;             // the file's HarfBuzz font (scale = units per em)
    cairo_font_face_t* cairo = nullptr;  // the file's cairo face (held by `file`)
    double unitsPerEm = 1000;            //
    double em = 12;                      // em height, logical units
    double xScale = 1;                   // lfWidth over the natural average width
    bool slant = false;                  // synthesised italic: a 0.2 shear
    bool symbol = false;                 // Symbol character set: units are Symbol codes
    bool underline = false;              //
    INT underlineOffset = 1;             // top of the underline below the baseline, pixels
    INT underlineThickness = 1;          // pixels, at least 1
    TEXTMETRICW tm{};                    //

    // Pixels per font unit along x.
    double xUnit() const { return em / unitsPerEm * xScale; }
    double yUnit() const { return em / unitsPerEm; }
};

// True when the logical font can be realised; refusals are counted by the caller.
bool Acceptable(const LOGFONTW& lf);
// Realises a logical font (cached). Null only when the font system has no face at all.
std::shared_ptr<const Sized> Realize(const LOGFONTW& lf);
// The realised font of the DC's selected font; null when there is none.
std::shared_ptr<const Sized> RealizeFor(const gdi::DcRec* dc);

// A run of text mapped and shaped in one font, positions in whole pixels from the run's origin.
struct Shaped {
    std::vector<cairo_glyph_t> glyphs;  // x, y: pixel offsets of each origin from the pen start
    std::vector<int> clusters;          // first unit of each glyph's cluster
    std::vector<std::int64_t> partial;  // cumulative extent after each unit
    std::vector<bool> boundary;         // boundary[i]: a cluster starts at unit i (size n + 1)
    std::int64_t extent = 0;            // may pass INT32_MAX: callers that report it refuse then
    bool missing = false;               // some unit has no glyph
};

// Maps and shapes units in the font: on a Symbol font each unit up to 0xFF is a Symbol code
// looked up as 0xF000 + code in a symbol cmap, else as the code; larger units are missing. Other
// fonts are shaped with kerning and ligatures off.
void Shape(const Sized& font, std::u16string_view units, Shaped* out);

// Glyph of one code point in the font's cmap (Symbol rule applied), 0 when missing.
unsigned GlyphOf(const Sized& font, char32_t code);

// The Unicode character of a published Symbol-encoding code, 0 when it has none.
char16_t SymbolCodeToUnicode(unsigned code);

// Draws a shaped run with the cell's top left at logical (x, y) on the DC: its text colour, its
// background mode (OPAQUE fills the cell white first), its clip and, when given, `clipRect`
// (logical). `units` gives the text a printer target stores with the glyphs. False when the DC
// cannot draw.
bool DrawShaped(HDC dc, INT x, INT y, const Sized& font, const Shaped& run,
                std::u16string_view units, const RECT* clipRect);

// Largest accepted count of units in one call.
inline constexpr std::int64_t kMaxUnits = std::int64_t(1) << 20;

}  // namespace plat::font
