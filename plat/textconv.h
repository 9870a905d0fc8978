// Code-page conversions of the platform layer: MultiByteToWideChar and WideCharToMultiByte with
// the flags, error codes and used-default report the kernel relies on. Windows-1250, Windows-1252,
// UTF-8 and Mac Roman run on the layer's own tables; every other code page goes through iconv.
// The calls keep no state apart from the per-thread last-error word.
#pragma once

#include <cstdint>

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

// The system's ANSI code page: 1250, as on a Croatian system.
uint32_t GetACP();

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
