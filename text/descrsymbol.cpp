// Plain texts of symbols; see descrsymbol.h.
#include "text/descrsymbol.h"

#include "draw/symboltable.h"
#include "kernel/codepage.h"
#include "kernel/strgroup.h"

namespace {

// Writes a symbol code as decimal digits and searches for them among the even items of a string
// group, where the item after a match is the text. The plain-text function falls back to the
// symbol's Unicode character for an unlisted code and encodes the result at the caller's cursor.
constexpr int kItemCapacity = 64;

bool sameText(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

int DescrSymbolLookup(int code, int symbolWords, char16_t* buffer, int capacity) {
    char16_t key[16];
    char digits[16];
    int n = 0;
    // Negated as unsigned because the magnitude of the most negative int does not fit in an int.
    unsigned v = code < 0 ? 0u - unsigned(code) : unsigned(code);
    // Digits come out lowest first, so 120 is stored as 0, 2, 1 and reversed into key below; code
    // 0 still yields one digit.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    int k = 0;
    if (code < 0) key[k++] = u'-';
    while (n) key[k++] = char16_t(digits[--n]);
    key[k] = 0;
    const int group = symbolWords ? kStrGroupKindNames : kStrGroupObjectNames;
    char16_t item[kItemCapacity];
    for (int i = 0; StrGroupLoadW(group, i, item, kItemCapacity) > 0; i += 2) {
        if (sameText(item, key)) {
            StrGroupLoadW(group, i + 1, buffer, capacity);
            return 1;
        }
    }
    return 0;
}

int DescrSymbolPlainText(int code, char** cursor, int symbolWords) {
    char16_t text[kItemCapacity];
    int n = 0;
    if (DescrSymbolLookup(code, symbolWords, text, kItemCapacity)) {
        while (text[n]) ++n;
    } else {
        char16_t u = SymbolToUnicode(code);
        if (u == 0xFFFF) return 0;
        text[0] = u;
        n = 1;
    }
    // A code listed with an empty text also ends here, with the cursor unmoved.
    if (n == 0) return 0;
    if (!cursor || !*cursor) return CodePageFromWide(kEncodingUtf8, 0, text, n, nullptr, nullptr);
    int bytes = CodePageFromWide(kEncodingUtf8, kDescrSymbolTextMax, text, n, cursor, nullptr);
    *cursor += bytes;
    return bytes;
}
