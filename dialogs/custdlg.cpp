// The custom-tool dialogs' rules; see custdlg.h.
#include "dialogs/custdlg.h"

#include <algorithm>

bool CustDlgNameAcceptable(const std::u16string& text) {
    return text.find_first_not_of(u' ') != std::u16string::npos;
}

size_t CustDlgCopyText(char16_t* out, size_t capacity, const std::u16string& text) {
    if (!out || capacity == 0) return 0;
    size_t n = std::min(text.size(), capacity - 1);
    // A cut between the halves of a pair would leave a lone high surrogate.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
    return n;
}

std::u16string CustDlgTextOf(const char16_t* buffer, size_t capacity) {
    if (!buffer) return {};
    size_t n = 0;
    while (n < capacity && buffer[n]) ++n;
    return std::u16string(buffer, n);
}
