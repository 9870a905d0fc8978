// Text between the kernel's UTF-16 strings and the toolkit's strings.
#pragma once

#include <wx/strconv.h>
#include <wx/string.h>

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
// The buffer's terminator is one byte, not a 16-bit zero: its length bounds the read.
inline std::u16string WxToWide(const wxString& text) {
    const wxCharBuffer buf = text.mb_str(wxMBConvUTF16());
    std::u16string out;
    const auto* p = reinterpret_cast<const char16_t*>(buf.data());
    const size_t n = p ? buf.length() / sizeof(char16_t) : 0;
    for (size_t i = 0; i < n && p[i]; ++i) out.push_back(p[i]);
    return out;
}
