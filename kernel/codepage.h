// Code pages: the table that gives meaning to the kernel's text-encoding numbers, and the
// conversions between those encodings and UTF-16 with lossy reporting. Encoding 8 is UTF-16
// itself, 9 is UTF-8; a row without a code page, an encoding of 135 or more, and a row whose code
// page this system cannot convert stand for the default encoding.
#pragma once

#include <cstdint>

struct CodePageRow {
    int32_t codePage;      // Windows code page; 0 = none of its own
    int32_t flagsAllowed;  // 1 when conversions may use the best-fit and precomposed flags
};

inline constexpr int kCodePageRows = 135;
inline constexpr int kEncodingUtf16 = 8;
inline constexpr int kEncodingUtf8 = 9;
inline constexpr int kEncodingFallback = 3;  // Windows-1252

extern const CodePageRow CodePageTable[kCodePageRows];

// The default encoding (a row of CodePageTable). Start-up sets it from CodePageIndexOfAcp;
// 89 (Windows-1250) is what that gives here.
extern int CodePageDefaultIndex;

// The row whose code page is the system's ANSI code page; 3 when none matches.
int CodePageIndexOfAcp();

// 0 for the code pages whose conversions take no flags (42, 50220, 50221, 50222, 50225, 50227,
// 50229, 52936, 54936, 57002 to 57011, 65000, 65001), else 1.
int CodePageAcceptsFlags(uint32_t codePage);

// Replaces NUL characters among the first n of dst by "?" and then sets *lossy (when given).
void CodePageCheckLossy(char16_t* dst, int n, int* lossy);

// Converts n bytes of src from codePage into dst (capacity units; 0 measures). With lossy given
// and not already 1, invalid input is detected (MB_ERR_INVALID_CHARS, on UTF-8 too) and converted
// again without the flag, setting *lossy. Returns the units written or needed; 0 for a null
// source or on failure.
int MultiByteToWideChecked(uint32_t codePage, const char* src, int n, char16_t* dst, int capacity,
                           int* lossy);

// Converts n bytes of src from an encoding to UTF-16. *lossy (when given) starts at 0. With
// *dst a buffer: converts into it (capacity 0 = the buffer is large enough). With *dst null:
// allocates a run-time block of the needed size and stores it in *dst when characters were
// produced. With dst null: only measures. Returns the characters produced; 0 on failure, the
// caller's buffer pointer then unchanged.
int CodePageToWide(int encoding, int capacity, const char* src, int n, char16_t** dst, int* lossy);

// The same from UTF-16 towards an encoding. WC_NO_BEST_FIT_CHARS is used whenever the code page
// accepts flags, and then a default character's use sets *lossy.
int CodePageFromWide(int encoding, int capacity, const char16_t* src, int n, char** dst,
                     int* lossy);
