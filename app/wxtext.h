// Text between the kernel's UTF-16 strings and the toolkit's strings.
#pragma once

#include <wx/strconv.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

inline wxString WxFromWide(const char16_t* text, size_t n) {
    return text ? wxString(reinterpret_cast<const char*>(text), wxMBConvUTF16(),
                           n * sizeof(char16_t))
                : wxString();
}
inline wxString WxFromWide(const std::u16string& text) {
    return WxFromWide(text.data(), text.size());
}
inline wxString WxFromWide(const char16_t* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return WxFromWide(text, n);
}
// Encodes the string's code points as UTF-16 (the toolkit's UTF-16 buffer ends in a one-byte
// terminator, so it cannot be read up to a 16-bit zero).
inline std::u16string WxToWide(const wxString& text) {
    std::u16string out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const uint32_t c = uint32_t((*it).GetValue());
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}
