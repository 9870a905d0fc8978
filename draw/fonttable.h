// The font table: the installed fonts, referred to by 1-based style font numbers.
#pragma once

// The 0-based table index of a face; style font numbers are this index + 1.
int FontTableFind(const char16_t* face);
