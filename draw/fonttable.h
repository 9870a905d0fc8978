// The font table: the installed fonts, referred to by 1-based style font numbers, and the fonts
// made for text styles.
#pragma once

#include "plat/win_types.h"

struct MfsStyle;

// The 0-based table index of a face; style font numbers are this index + 1.
int FontTableFind(const char16_t* face);

// A new GDI font for a text style; the caller owns it. Null when the font cannot be made.
HFONT FontCreateFromRecord(const MfsStyle* style);
