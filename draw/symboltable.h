// The Unicode equivalents of the symbol-font codes 0 to 259, for plain text and for measuring
// text in fonts that lack the symbol font.
#pragma once

#include <cstdint>

inline constexpr int kSymbolCodeCount = 260;

// The Unicode character of a symbol code, or 0xFFFF when it has none (also for codes outside
// 0 to 259). Characters listed in string 1440 are taken to have none.
char16_t SymbolToUnicode(int code);
