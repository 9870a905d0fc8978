// Bounded UTF-16 copies that never end inside a surrogate pair.
#pragma once

// At most n - 1 units of src, never ending inside a surrogate pair, terminated (n >= 1). Returns
// the units copied.
inline int WStrCopyWhole(char16_t* dst, const char16_t* src, int n) {
    if (n <= 0) return 0;
    int i = 0;
    for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
    // A high surrogate whose partner did not fit goes too.
    if (i > 0 && src[i] && dst[i - 1] >= 0xD800 && dst[i - 1] <= 0xDBFF) --i;
    dst[i] = 0;
    return i;
}
