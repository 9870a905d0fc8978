// Plain texts of symbols: a symbol code as the words of the string-table lists (groups 20 and
// 26, pairs of a decimal code and its text) or, when unlisted, as its Unicode character, in UTF-8.
#pragma once

// Bytes a symbol's plain text can take: a list item of at most 63 units, 3 bytes each.
inline constexpr int kDescrSymbolTextMax = 192;

// Looks the code up in group 20 (symbolWords set) or 26. Returns 1 with the listed text in
// buffer (capacity units, terminated), or 0 when the code is not listed.
int DescrSymbolLookup(int code, int symbolWords, char16_t* buffer, int capacity);

// Writes the symbol's plain text in UTF-8 at *cursor (room for kDescrSymbolTextMax bytes) and
// advances it; a null cursor only counts. Returns the byte count; 0 when the code has no text.
int DescrSymbolPlainText(int code, char** cursor, int symbolWords);
