// UTF-16 string routines; see wstr.h.
#include "kernel/wstr.h"

#include <cstring>

#include "kernel/heap.h"

// Zero-terminated UTF-16 text is measured, searched, copied, converted to and from bytes,
// compared, trimmed and matched against wildcard specs here. Lengths and limits count 16-bit
// units, so a surrogate pair counts as two. The capped appends measure the text already there and
// pass the remaining room to a bounded copy, whose limit includes the terminator. String pointers
// are used without a null check.
int WStrLen(const char16_t* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

char16_t* WStrFind(const char16_t* s, const char16_t* sub) {
    if (!*sub) return const_cast<char16_t*>(s);
    for (; *s; ++s) {
        int i = 0;
        while (sub[i] && s[i] == sub[i]) ++i;
        if (!sub[i]) return const_cast<char16_t*>(s);
    }
    return nullptr;
}

// Searching for 0 gives null, since the loop ends before it compares the terminator.
char16_t* WStrChr(const char16_t* s, char16_t c) {
    for (; *s; ++s) {
        if (*s == c) return const_cast<char16_t*>(s);
    }
    return nullptr;
}

// Does not stop at a terminator: n units must be readable, and c may be 0.
char16_t* WStrFindCharN(const char16_t* a, char16_t c, int n) {
    for (int i = 0; i < n; ++i) {
        if (a[i] == c) return const_cast<char16_t*>(a + i);
    }
    return nullptr;
}

char16_t* WStrCopy(char16_t* dst, const char16_t* src) {
    int i = 0;
    while ((dst[i] = src[i]) != 0) ++i;
    return dst;
}

// Leaves dst unterminated when src has n or more characters, and does not pad a shorter one.
char16_t* WStrCopyN(int n, char16_t* dst, const char16_t* src) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (!src[i]) break;
    }
    return dst;
}

char16_t* WStrCopyNTerminated(int n, char16_t* dst, const char16_t* src) {
    if (n <= 0) return dst;
    WStrCopyN(n, dst, src);
    // Written even after a short copy, so dst must really have n units. With n = 4, "abcd" becomes
    // "abc".
    dst[n - 1] = 0;
    return dst;
}

char16_t* WStrCopyBounded(char16_t* dst, const char16_t* src, int n) {
    if (n <= 0) return dst;
    int i = 0;
    for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

char16_t* WStrFromNarrowBounded(char16_t* dst, const char* src, int n) {
    if (n <= 0) return dst;
    int i = 0;
    // Going through unsigned char keeps bytes from 128 up in the range 128 to 255; a signed char
    // would be sign-extended.
    for (; i < n - 1 && src[i]; ++i) dst[i] = char16_t(static_cast<unsigned char>(src[i]));
    dst[i] = 0;
    return dst;
}

void WStrFromNarrowN(const char* src, char16_t* dst, int n) {
    if (n > 0) WStrFromNarrowBounded(dst, src, n);
}

// Returns the units written, the terminator included if requested. With n = 4 and terminate set,
// "ab" gives 3 and "abcd" gives 4, stored as "abc".
int WStrFromNarrowCount(int n, char16_t* dst, const char* src, int terminate) {
    if (n <= 0) return 0;
    int i = 0;
    for (; i < n && src[i]; ++i) dst[i] = char16_t(static_cast<unsigned char>(src[i]));
    if (!terminate) return i;
    if (i == n) {
        dst[n - 1] = 0;  // the buffer is full: the terminator takes the last character's place
        return n;
    }
    dst[i] = 0;
    return i + 1;
}

char16_t* WStrAppend(char16_t* dst, const char16_t* src) {
    WStrCopy(dst + WStrLen(dst), src);
    return dst;
}

// n is the whole capacity of dst. With n = 8 and "hello" in dst, 3 units remain: two characters
// and the terminator.
char16_t* WStrAppendN(int n, char16_t* dst, const char16_t* src) {
    int len = WStrLen(dst);
    if (len >= n - 1) return dst;
    WStrCopyBounded(dst + len, src, n - len);
    return dst;
}

// dst must hold 256 units. Returns the characters that still fit: "abc" plus "de" gives 255 - 5 =
// 250.
int WStrAppendNarrow(char16_t* dst, const char* src) {
    constexpr int kCap = 256;
    int len = WStrLen(dst);
    if (len < kCap - 1) WStrFromNarrowBounded(dst + len, src, kCap - len);
    int now = WStrLen(dst);
    return now < kCap - 1 ? kCap - 1 - now : 0;
}

char16_t* WStrDup(const char16_t* s) {
    int n = WStrLen(s) + 1;
    auto* d = static_cast<char16_t*>(RtAlloc(size_t(n) * sizeof(char16_t)));
    if (d) std::memcpy(d, s, size_t(n) * sizeof(char16_t));
    return d;
}

// Returns 0 before writing anything if a character is 128 or above. A null out only tests the
// text; a null *out receives a new block sized to fit.
int WStrToAscii(char** out, const char16_t* s) {
    int n = 0;
    for (; s[n]; ++n) {
        if (s[n] >= 128) return 0;
    }
    if (!out) return 1;
    char* d = *out;
    int limit = n;
    if (!d) {
        d = static_cast<char*>(RtAlloc(size_t(n) + 1));
        if (!d) return 0;
        *out = d;
    } else if (limit > 255) {
        // A caller's buffer gets at most 255 characters and the terminator; an allocated one is
        // not cut.
        limit = 255;
    }
    for (int i = 0; i < limit; ++i) d[i] = char(s[i]);
    d[limit] = 0;
    return 1;
}

// The shared loop of the comparisons: the first difference of a and b over at most n characters,
// lower-casing below 128 when fold is set; negative when a's character is smaller.
static int diff(const char16_t* a, const char16_t* b, long n, bool fold) {
    for (long i = 0; i < n; ++i) {
        char16_t x = fold ? WCharToLowerAscii(a[i]) : a[i];
        char16_t y = fold ? WCharToLowerAscii(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

constexpr long kUnbounded = 0x7fffffffL;

// The sign is the reverse of diff's: "a" against "b" gives 1. WStrCompareN alone passes diff's
// sign through, so the two are not interchangeable for ordering.
int WStrCompare(const char16_t* a, const char16_t* b) {
    return -diff(a, b, kUnbounded, false);
}
int WStrCompareN(int n, const char16_t* a, const char16_t* b) {
    return diff(a, b, n, false);
}
int WStrCompareNoCase(const char16_t* a, const char16_t* b) {
    return -diff(a, b, kUnbounded, true);
}
int WStrCompareNoCaseN(const char16_t* a, const char16_t* b, int n) {
    return -diff(a, b, n, true);
}

// Positive when narrow sorts first, as in WStrCompareNoCase.
int WStrCompareNoCaseNarrowN(const char* narrow, const char16_t* wide, int n) {
    for (int i = 0; i < n; ++i) {
        char16_t x = WCharToLowerAscii(char16_t(static_cast<unsigned char>(narrow[i])));
        char16_t y = WCharToLowerAscii(wide[i]);
        if (x != y) return y < x ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

int WStrCompareNoCaseNarrow(const char* narrow, const char16_t* wide) {
    return WStrCompareNoCaseNarrowN(narrow, wide, 0x7fffffff);
}

int WStrCutAtNewline(char16_t* s) {
    for (; *s; ++s) {
        if (*s == u'\r' || *s == u'\n') {
            *s = 0;
            return 1;
        }
    }
    return 0;
}

// Returns 0 when nothing changed, 1 when only the end was cut, 2 when text moved to the front. For
// "  ab ", start is 2 and end is 4, leaving "ab" and returning 2.
int WStrTrimSpaces(char16_t* s) {
    int len = WStrLen(s);
    int end = len;
    while (end > 0 && WCharIsSpaceAscii(s[end - 1])) --end;
    int start = 0;
    while (start < end && WCharIsSpaceAscii(s[start])) ++start;
    if (start == 0 && end == len) return 0;
    if (start == 0) {
        s[end] = 0;
        return 1;
    }
    // Text of white space only was cut at the end above (start stays 0); here a leading run
    // is followed by text, which moves to the front.
    std::memmove(s, s + start, size_t(end - start) * sizeof(char16_t));
    s[end - start] = 0;
    return 2;
}

// Only U+0020 counts, so a tab gives 0; an empty string gives 1.
int WStrIsAllSpaces(const char16_t* s) {
    for (; *s; ++s) {
        if (*s != u' ') return 0;
    }
    return 1;
}

namespace {

// spec is a slice of the list and ends at end, not at a terminator; name is zero-terminated.
bool matches(const char16_t* name, const char16_t* spec, const char16_t* end) {
    while (spec < end) {
        if (*spec == u'*') {
            // The star tries every tail of name, the empty one included, so "a*" matches "a".
            for (const char16_t* n = name;; ++n) {
                if (matches(n, spec + 1, end)) return true;
                if (!*n) return false;
            }
        }
        if (!*name) return false;
        if (*spec != u'?' && WCharToLowerAscii(*spec) != WCharToLowerAscii(*name)) return false;
        ++spec;
        ++name;
    }
    // Leftover name characters mean no match: "ab" does not match "abc".
    return !*name;
}

}  // namespace

bool WinPathMatchesSpecList(const std::u16string& path, const std::u16string& specs) {
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // path.
    const std::u16string name = path.substr(path.find_last_of(u'/') + 1);
    size_t from = 0;
    while (from <= specs.size()) {
        size_t to = specs.find(u';', from);
        if (to == std::u16string::npos) to = specs.size();
        // Empty specs, as in "a;;b", are skipped. Spaces around a semicolon stay part of the spec.
        if (to > from && matches(name.c_str(), specs.data() + from, specs.data() + to)) return true;
        from = to + 1;
    }
    return false;
}
