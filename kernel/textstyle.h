// Default text styles and the stylus tables of the preferences.
#pragma once

#include "text/textsvc.h"

// The default style: font 1, size 9, every other attribute 1 but the last, which is 0.
void TextStyleInitDefault(MfsStyle* style);

// Parses a {style text, face name} pair of 256-unit buffers: the default style, font =
// FontTableFind(face) + 1, then "B"/"b" sets bold and "I"/"i" italic; the first other character
// ends the scan, and a decimal number starting there becomes the size when it is above 6.
void TextStyleParse(MfsStyle* style, const char16_t (*strings)[256]);

// The six shipped default styles: {style text, face name} pairs of string group 3, items
// 71 + 2i and 72 + 2i (i = 0 ... 5), read into strings.
void TextStyleLoadStrings(char16_t (*strings)[2][256]);

// Default text style i (0 ... 5), or the default style for any other i. The six styles are
// loaded and parsed on first use.
void TextStyleDefaults(MfsStyle* style, int i);
// Makes the next TextStyleDefaults load and parse the styles again (the font table changed).
void TextStyleDefaultsReset();

// Sets the font to Arial's (looked up in the font table as it stands) and the size to 13.
void DefaultFontSize(MfsStyle* style);

// 1 when the two styles name the same font.
int TextStyleSameFont(const MfsStyle* a, const MfsStyle* b);

// The index of v in the stylus sizes {2, 5, 9}; a value not in the table gives 0 below 2, 1 from
// 2 to 9, 2 above 9.
int StylusSizeIndex(int v);
// Entry i of {2, 5, 9}; i is clamped to the table.
int StylusSizeAt(int i);
// Entry i of the stylus widths {4.0, 8.0}; i is clamped to the table.
float StylusWidthAt(int i);
