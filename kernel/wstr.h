// UTF-16 string routines on NUL-terminated char16_t text. Character classes and case mapping act
// on characters below 128 only and never consult the locale. Counts ("n") are in characters; a
// bounded copy or append always terminates unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <string>

int WStrLen(const char16_t* s);

// The first occurrence of sub in s, or null; an empty sub matches at s.
char16_t* WStrFind(const char16_t* s, const char16_t* sub);
// The first position of c in s, or null.
char16_t* WStrChr(const char16_t* s, char16_t c);
// The first position of c among the first n characters of an array (terminators included).
char16_t* WStrFindCharN(const char16_t* a, char16_t c, int n);

// Copies src with its terminator; unbounded. Returns dst.
char16_t* WStrCopy(char16_t* dst, const char16_t* src);
// Copies up to the terminator or n characters, whichever comes first; after n characters no
// terminator is written.
char16_t* WStrCopyN(int n, char16_t* dst, const char16_t* src);
// WStrCopyN, then a terminator at dst[n - 1] (n >= 1).
char16_t* WStrCopyNTerminated(int n, char16_t* dst, const char16_t* src);
// At most n - 1 characters, terminated (n >= 1).
char16_t* WStrCopyBounded(char16_t* dst, const char16_t* src, int n);

// Widens an 8-bit string byte by byte: at most n - 1 characters, terminated (n >= 1).
char16_t* WStrFromNarrowBounded(char16_t* dst, const char* src, int n);
// Widens into a buffer of n characters, cut to n - 1 and terminated; n = 0 writes nothing.
void WStrFromNarrowN(const char* src, char16_t* dst, int n);
// Widens at most n bytes (fewer at the source's terminator). With terminate, writes a terminator,
// over the last character when all n were written. Returns the characters written, counting the
// terminator.
int WStrFromNarrowCount(int n, char16_t* dst, const char* src, int terminate);

// Appends src; unbounded. Returns dst.
char16_t* WStrAppend(char16_t* dst, const char16_t* src);
// Appends so that dst holds at most n - 1 characters, terminated.
char16_t* WStrAppendN(int n, char16_t* dst, const char16_t* src);
// Appends a widened 8-bit string into a buffer of 256 characters; returns the characters still
// free before the terminator's place.
int WStrAppendNarrow(char16_t* dst, const char* src);

// A copy in a new block of the run-time allocator, or null.
char16_t* WStrDup(const char16_t* s);

// 0 when any character is 128 or above. Else 1; when out is given, *out receives the low bytes,
// terminated: a null *out gets a new run-time block of count + 1 bytes, an existing buffer takes
// at most 255 characters. 0 (and *out unchanged) when the block cannot be allocated.
int WStrToAscii(char** out, const char16_t* s);

// 0 when equal; at the first difference 1 when a's character is SMALLER and -1 when larger (the
// opposite sign of WStrCompareN).
int WStrCompare(const char16_t* a, const char16_t* b);
// The first n characters (or up to a terminator): 0 equal, -1 when a is smaller, 1 when larger.
int WStrCompareN(int n, const char16_t* a, const char16_t* b);
// WStrCompare's signs, with characters below 128 lower-cased.
int WStrCompareNoCase(const char16_t* a, const char16_t* b);
int WStrCompareNoCaseN(const char16_t* a, const char16_t* b, int n);
// 8-bit against wide, characters below 128 lower-cased: -1 when the wide text is smaller, 1 when
// larger, 0 when equal.
int WStrCompareNoCaseNarrow(const char* narrow, const char16_t* wide);
int WStrCompareNoCaseNarrowN(const char* narrow, const char16_t* wide, int n);

// Terminates s at its first CR or LF; 1 when one was found.
int WStrCutAtNewline(char16_t* s);
// Removes leading and trailing ASCII white space in place: 0 nothing changed, 1 only the end was
// cut, 2 the text moved.
int WStrTrimSpaces(char16_t* s);
// 1 when s holds only blanks (U+0020) or nothing.
int WStrIsAllSpaces(const char16_t* s);

inline bool WCharIsAscii(char16_t c) {
    return c < 128;
}
inline bool WCharIsAlphaAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
// Blank, tab, LF, VT, FF and CR.
inline bool WCharIsSpaceAscii(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}
inline char16_t WCharToLowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}
inline char16_t WCharToUpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}
// Lower case of the letters the program's texts use: Latin with the Croatian letters (Latin-1,
// Latin Extended-A and the digraphs DŽ, LJ, NJ); other characters unchanged.
inline char16_t WCharToLowerLatin(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 32);
    if (c >= 0x100 && c <= 0x17F && (c & 1) == 0 && c != 0x130 && c != 0x138)
        return char16_t(c + 1);
    if (c == 0x1C4 || c == 0x1C7 || c == 0x1CA) return char16_t(c + 2);  // DŽ, LJ, NJ
    if (c == 0x1C5 || c == 0x1C8 || c == 0x1CB) return char16_t(c + 1);  // Dž, Lj, Nj
    return c;
}

// Whether the file name of path matches one of the patterns of a ";"-separated list ("*" any
// run, "?" one character, letters in any case).
bool WinPathMatchesSpecList(const std::u16string& path, const std::u16string& specs);
