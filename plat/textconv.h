// Code-page conversions of the platform layer: MultiByteToWideChar and WideCharToMultiByte with
// the flags, error codes and used-default report the kernel relies on. Windows-1250, Windows-1252,
// UTF-8 and Mac Roman run on the layer's own tables; every other code page goes through iconv.
// The calls keep no state apart from the per-thread last-error word.
#pragma once

#include <cstdint>

#include "plat/system.h"  // GetACP

inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t CP_UTF8 = 65001;

inline constexpr uint32_t MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr uint32_t WC_NO_BEST_FIT_CHARS = 0x00000400;

inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_INVALID_FLAGS = 1004;
inline constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;

// The last error of the calling thread, set by the calls below when they fail.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// 1 when the layer can convert the code page (CP_ACP included).
int IsValidCodePage(uint32_t codePage);

// Converts srcLen bytes (-1: up to and including the terminator) of src from codePage to UTF-16.
// dstLen 0 measures; otherwise writes at most dstLen units. Returns the units written or needed,
// 0 on failure with GetLastError: ERROR_NO_UNICODE_TRANSLATION for an invalid sequence under
// MB_ERR_INVALID_CHARS, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS.
// Without MB_ERR_INVALID_CHARS an invalid sequence becomes U+FFFD.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        char16_t* dst, int dstLen);

// Converts srcLen UTF-16 units (-1: up to and including the terminator) to codePage. dstLen 0
// measures. A character the code page lacks becomes defaultChar's first byte (or "?") and sets
// *usedDefault when given; no best-fit mapping is ever made. For UTF-8 flags, defaultChar and
// usedDefault must be 0 (ERROR_INVALID_FLAGS, ERROR_INVALID_PARAMETER); a lone surrogate becomes
// U+FFFD. Returns the bytes written or needed, 0 on failure.
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, int* usedDefault);

// What the layer knows of a code page: the longest character in bytes, and a name of at most 260
// units, "<number> (<charset name>)" (e.g. "1250 (CP1250)"), terminated.
struct CPINFOEXW {
    uint32_t MaxCharSize;
    uint32_t CodePage;
    char16_t CodePageName[260];
};
// 1 with info filled for a code page the layer can convert (CP_ACP included), else 0 with
// ERROR_INVALID_PARAMETER. flags must be 0.
int GetCPInfoExW(uint32_t codePage, uint32_t flags, CPINFOEXW* info);

// Compares two terminated texts the way a person orders names: runs of digits by their value,
// everything else without regard to case; texts equal by that rule by their code units. -1, 0
// or 1.
int StrCmpLogicalW(const char16_t* a, const char16_t* b);
