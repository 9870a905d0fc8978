// Default text styles and stylus tables; see textstyle.h.
#include "kernel/textstyle.h"

#include <iterator>

#include "draw/fonttable.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"

// Supplies text styles and small stylus lookup tables. The six default styles are built on first
// request: their string pairs are loaded, parsed over a fixed base style and cached in file-level
// state, from which later requests are copied. A reset only drops the loaded flag, so the next
// request loads and parses again. Stylus lookups clamp what they are given, so out-of-range input
// still gives a valid entry.
static constexpr int kStylusSizes[] = {2, 5, 9};
static constexpr float kStylusWidths[] = {4.0f, 8.0f};

void TextStyleInitDefault(MfsStyle* style) {
    *style = MfsStyle{.font = 1,
                      .size = 9,
                      .bold = 1,
                      .italic = 1,
                      .underline = 1,
                      .overMark = 1,
                      .width = 1,
                      .red = 1,
                      .green = 1,
                      .blue = 1,
                      .steps = 0};
}

// Reads a decimal number as "%d" does: leading white space, an optional sign, digits. Returns
// false when no digit follows; large values saturate.
static bool readInt(const char16_t* s, long* out) {
    while (WCharIsSpaceAscii(*s)) ++s;
    bool negative = *s == u'-';
    if (*s == u'-' || *s == u'+') ++s;
    if (*s < u'0' || *s > u'9') return false;
    long v = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        // Once v reaches 100000000 further digits are skipped, so it never exceeds 999999999 and
        // fits a 32-bit long.
        if (v < 100000000) v = v * 10 + (*s - u'0');
    }
    *out = negative ? -v : v;
    return true;
}

// Takes the font name from strings[1] and reads strings[0] as letters followed by a size: "bI14"
// gives bold 2, italic 2, size 14. Parsing ends at the first other character, so in "12B" the B is
// ignored. A size of 6 or less, or above 0x7fff, leaves the base size 9.
void TextStyleParse(MfsStyle* style, const char16_t (*strings)[256]) {
    TextStyleInitDefault(style);
    style->font = int16_t(FontTableFind(strings[1]) + 1);
    for (const char16_t* s = strings[0]; *s; ++s) {
        if (*s == u'B' || *s == u'b') {
            style->bold = 2;
        } else if (*s == u'I' || *s == u'i') {
            style->italic = 2;
        } else {
            long size;
            if (readInt(s, &size) && size > 6 && size <= 0x7fff) style->size = int16_t(size);
            break;
        }
    }
}

void TextStyleLoadStrings(char16_t (*strings)[2][256]) {
    for (int i = 0; i < 6; ++i) {
        // Each style owns two consecutive string numbers, 71 and 72 for the first up to 81 and 82
        // for the last.
        StrGroupLoadW(kStrGroupKernelTexts, 71 + 2 * i, strings[i][0], 256);
        StrGroupLoadW(kStrGroupKernelTexts, 72 + 2 * i, strings[i][1], 256);
    }
}

namespace {
MfsStyle defaultStyles[6];
bool defaultStylesLoaded = false;
}  // namespace

void TextStyleDefaultsReset() {
    defaultStylesLoaded = false;
}

void TextStyleDefaults(MfsStyle* style, int i) {
    MfsStyle* styles = defaultStyles;
    bool& loaded = defaultStylesLoaded;
    if (!loaded) {
        char16_t strings[6][2][256];
        TextStyleLoadStrings(strings);
        for (int k = 0; k < 6; ++k) TextStyleParse(&styles[k], strings[k]);
        loaded = true;
    }
    // An index outside 0 to 5 gets the base style, though the cache has been filled by then.
    if (i >= 0 && i < 6) {
        *style = styles[i];
    } else {
        TextStyleInitDefault(style);
    }
}

void DefaultFontSize(MfsStyle* style) {
    // Looked up each time: the font table may change while the program runs.
    style->font = int16_t(FontTableFind(u"Arial") + 1);
    style->size = 13;
}

int TextStyleSameFont(const MfsStyle* a, const MfsStyle* b) {
    return a->font == b->font;
}

int StylusSizeIndex(int v) {
    for (int i = 0; i < int(std::size(kStylusSizes)); ++i) {
        if (kStylusSizes[i] == v) return i;
    }
    // Reached only without an exact match: 1 gives 0, 3 to 8 give 1, and 10 gives 2; 9 itself was
    // already matched as index 2.
    return v < 2 ? 0 : v <= 9 ? 1 : 2;
}

int StylusSizeAt(int i) {
    i = i < 0 ? 0 : i >= int(std::size(kStylusSizes)) ? int(std::size(kStylusSizes)) - 1 : i;
    return kStylusSizes[i];
}

float StylusWidthAt(int i) {
    i = i < 0 ? 0 : i >= int(std::size(kStylusWidths)) ? int(std::size(kStylusWidths)) - 1 : i;
    return kStylusWidths[i];
}
