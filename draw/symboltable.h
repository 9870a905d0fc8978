// The Unicode equivalents of the symbol-font codes 0 to 259, for plain text and for measuring
// text in fonts that lack the symbol font.
#pragma once

#include <cstdint>

inline constexpr int kSymbolCodeCount = 260;

// The Unicode character of a symbol code, or 0xFFFF when it has none (also for codes outside
// 0 to 259). Characters listed in string 1440 are taken to have none.
char16_t SymbolToUnicode(int code);
// Fills table (kSymbolCodeCount entries) from the constant rows, then sets every entry whose
// character occurs in exclusion (null: none) to 0xFFFF.
void SymbolTableBuild(const char16_t* exclusion, char16_t* table);
