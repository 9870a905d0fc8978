// Code pages and conversions; see codepage.h.
#include "kernel/codepage.h"

#include "kernel/heap.h"
#include "plat/textconv.h"

// The encoding number is the index, so rows must keep their places, empty ones included. Several
// encodings may share a code page: 4 and 19 both use 10006. Row 8 is empty, so the conversion
// functions below treat encoding 8 as the default encoding.
const CodePageRow CodePageTable[kCodePageRows] = {
    {0, 0},      // 0
    {0, 0},      // 1
    {10000, 1},  // 2
    {1252, 1},   // 3
    {10006, 1},  // 4
    {1251, 1},   // 5
    {0, 0},      // 6
    {0, 0},      // 7
    {0, 0},      // 8
    {65001, 0},  // 9
    {874, 1},    // 10
    {949, 1},    // 11
    {852, 1},    // 12
    {1253, 1},   // 13
    {10001, 1},  // 14
    {10002, 1},  // 15
    {10003, 1},  // 16
    {10004, 1},  // 17
    {10005, 1},  // 18
    {10006, 1},  // 19
    {10009, 1},  // 20
    {10010, 1},  // 21
    {10011, 1},  // 22
    {10012, 1},  // 23
    {10013, 1},  // 24
    {10014, 1},  // 25
    {10015, 1},  // 26
    {10016, 1},  // 27
    {10017, 1},  // 28
    {10018, 1},  // 29
    {10019, 1},  // 30
    {10020, 1},  // 31
    {10021, 1},  // 32
    {10022, 1},  // 33
    {10023, 1},  // 34
    {10024, 1},  // 35
    {10025, 1},  // 36
    {10026, 1},  // 37
    {10027, 1},  // 38
    {10028, 1},  // 39
    {10029, 1},  // 40
    {0, 0},      // 41
    {0, 0},      // 42
    {0, 0},      // 43
    {0, 0},      // 44
    {10081, 1},  // 45
    {10082, 1},  // 46
    {10079, 1},  // 47
    {10010, 1},  // 48
    {0, 0},      // 49
    {0, 0},      // 50
    {0, 0},      // 51
    {0, 0},      // 52
    {0, 0},      // 53
    {0, 0},      // 54
    {0, 0},      // 55
    {0, 0},      // 56
    {28591, 0},  // 57
    {28592, 0},  // 58
    {28593, 0},  // 59
    {28594, 0},  // 60
    {28595, 0},  // 61
    {28596, 0},  // 62
    {28597, 0},  // 63
    {28598, 0},  // 64
    {28599, 0},  // 65
    {28600, 0},  // 66
    {28603, 0},  // 67
    {28604, 0},  // 68
    {28605, 0},  // 69
    {0, 0},      // 70
    {437, 1},    // 71
    {737, 1},    // 72
    {775, 1},    // 73
    {850, 1},    // 74
    {851, 1},    // 75
    {855, 1},    // 76
    {857, 1},    // 77
    {860, 1},    // 78
    {861, 1},    // 79
    {862, 1},    // 80
    {863, 1},    // 81
    {864, 1},    // 82
    {865, 1},    // 83
    {866, 1},    // 84
    {869, 1},    // 85
    {932, 1},    // 86
    {936, 1},    // 87
    {950, 1},    // 88
    {1250, 1},   // 89
    {1254, 1},   // 90
    {1255, 1},   // 91
    {1256, 1},   // 92
    {1257, 1},   // 93
    {1258, 1},   // 94
    {1361, 1},   // 95
    {0, 0},      // 96
    {0, 0},      // 97
    {0, 0},      // 98
    {0, 0},      // 99
    {0, 0},      // 100
    {0, 0},      // 101
    {0, 0},      // 102
    {0, 0},      // 103
    {0, 0},      // 104
    {0, 0},      // 105
    {54936, 1},  // 106
    {0, 0},      // 107
    {0, 0},      // 108
    {0, 0},      // 109
    {0, 0},      // 110
    {0, 0},      // 111
    {50220, 1},  // 112
    {0, 0},      // 113
    {0, 0},      // 114
    {0, 0},      // 115
    {50227, 1},  // 116
    {0, 0},      // 117
    {50225, 1},  // 118
    {0, 0},      // 119
    {0, 0},      // 120
    {0, 0},      // 121
    {0, 0},      // 122
    {0, 0},      // 123
    {20866, 1},  // 124
    {0, 0},      // 125
    {52936, 1},  // 126
    {0, 0},      // 127
    {0, 0},      // 128
    {21866, 1},  // 129
    {0, 0},      // 130
    {0, 0},      // 131
    {0, 0},      // 132
    {0, 0},      // 133
    {0, 0},      // 134
};

int CodePageDefaultIndex = 89;

int CodePageIndexOfAcp() {
    uint32_t acp = GetACP();
    // The first matching row wins, so 10006 gives 4 and not 19, and 1250 gives 89. Rows with 0 are
    // skipped because 0 means no code page, not a value to match.
    for (int i = 0; i < kCodePageRows; ++i) {
        if (CodePageTable[i].codePage != 0 && uint32_t(CodePageTable[i].codePage) == acp) return i;
    }
    return kEncodingFallback;
}

// The Windows conversion calls can fail on these code pages when flags are passed, so callers use
// this to decide whether to pass 0. For example 57005 lies in the range and gives 0, while 1252
// gives 1.
int CodePageAcceptsFlags(uint32_t cp) {
    if (cp == 42 || cp == 50220 || cp == 50221 || cp == 50222 || cp == 50225 || cp == 50227 ||
        cp == 50229 || cp == 52936 || cp == 54936 || (cp >= 57002 && cp <= 57011) || cp == 65000 ||
        cp == 65001) {
        return 0;
    }
    return 1;
}

// A NUL would end the text early for code that reads it as a terminated string. A genuine zero
// byte in the source is therefore also replaced and counted as lossy. The flag is only ever set
// here, never cleared, so an earlier loss is kept.
void CodePageCheckLossy(char16_t* dst, int n, int* lossy) {
    for (int i = 0; i < n; ++i) {
        if (dst[i] == 0) {
            dst[i] = u'?';
            if (lossy) *lossy = 1;
        }
    }
}

int MultiByteToWideChecked(uint32_t cp, const char* src, int n, char16_t* dst, int capacity,
                           int* lossy) {
    if (!src || n <= 0) return 0;
    // UTF-8 takes MB_ERR_INVALID_CHARS although it takes no other flag; without it invalid UTF-8
    // would be replaced silently and reported exact.
    bool report = lossy && *lossy != 1 && (CodePageAcceptsFlags(cp) || cp == CP_UTF8);
    int r;
    if (report) {
        // The strict pass fails on the first invalid sequence. For the bytes 61 FF in UTF-8 it
        // returns 0, *lossy becomes 1 and the second pass converts the same input from the start.
        // Other failures, such as a buffer that is too small, are not retried and return 0.
        r = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, src, n, dst, capacity);
        if (r == 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
            *lossy = 1;
            r = MultiByteToWideChar(cp, 0, src, n, dst, capacity);
        }
    } else {
        // This single pass serves callers that want no report, input already known to be lossy,
        // and code pages such as 54936 that take no flags. For those code pages invalid bytes go
        // unreported.
        r = MultiByteToWideChar(cp, 0, src, n, dst, capacity);
    }
    // A measuring call has no output to look at, so a NUL is reported only by the call that really
    // converts.
    if (dst && capacity > 0 && r > 0) CodePageCheckLossy(dst, r, lossy);
    return r;
}

// The code page of the default encoding; Windows-1252 when that row is unusable.
static uint32_t defaultCodePage() {
    // The index is a writable global, so its range, its row and the system's support are checked
    // on each use.
    int i = CodePageDefaultIndex;
    if (i >= 0 && i < kCodePageRows && CodePageTable[i].codePage != 0) {
        uint32_t cp = uint32_t(CodePageTable[i].codePage);
        if (IsValidCodePage(cp)) return cp;
    }
    return 1252;
}

// The code page an encoding converts with. A row whose code page this system cannot convert
// falls back to the default and sets *unusable.
static uint32_t codePageOf(int encoding, bool* unusable) {
    *unusable = false;
    uint32_t cp =
        encoding >= 0 && encoding < kCodePageRows ? uint32_t(CodePageTable[encoding].codePage) : 0;
    // Having no code page of its own is a normal case and not a loss: encoding 200 or an empty row
    // gives the default with *unusable false. Row 75 on a system without 851 gives the same
    // default but sets *unusable, which the callers report as lossy.
    if (cp == 0) return defaultCodePage();
    if (!IsValidCodePage(cp)) {
        *unusable = true;
        return defaultCodePage();
    }
    return cp;
}

int CodePageToWide(int encoding, int capacity, const char* src, int n, char16_t** dst, int* lossy) {
    if (lossy) *lossy = 0;
    bool unusable;
    uint32_t cp = codePageOf(encoding, &unusable);
    // Set before the source is checked, so an unusable encoding is reported even for empty input.
    // It also makes MultiByteToWideChecked skip its strict pass, which could add nothing.
    if (unusable && lossy) *lossy = 1;
    if (!src || n <= 0) return 0;
    if (!dst) return MultiByteToWideChecked(cp, src, n, nullptr, 0, lossy);
    if (*dst) {
        // With capacity 0 the measured need serves as the capacity, so the caller's buffer must
        // hold at least that many units. Measuring passes no lossy pointer, leaving the report to
        // the real conversion.
        int cap = capacity > 0 ? capacity : MultiByteToWideChecked(cp, src, n, nullptr, 0, nullptr);
        if (cap <= 0) return 0;
        return MultiByteToWideChecked(cp, src, n, *dst, cap, lossy);
    }
    int need = MultiByteToWideChecked(cp, src, n, nullptr, 0, nullptr);
    if (need <= 0) return 0;
    // The block holds exactly the converted units, with no terminator: 3 units take 6 bytes.
    // Callers must rely on the returned count.
    auto* block = static_cast<char16_t*>(RtAlloc(size_t(need) * sizeof(char16_t)));
    if (!block) return 0;
    int r = MultiByteToWideChecked(cp, src, n, block, need, lossy);
    if (r > 0) {
        *dst = block;
    } else {
        // *dst is still null here, so the caller has no pointer through which to free the block.
        RtFree(block);
    }
    return r;
}

int CodePageFromWide(int encoding, int capacity, const char16_t* src, int n, char** dst,
                     int* lossy) {
    if (lossy) *lossy = 0;
    bool unusable;
    uint32_t cp = codePageOf(encoding, &unusable);
    if (unusable && lossy) *lossy = 1;
    if (!src || n <= 0) return 0;
    const bool accepts = CodePageAcceptsFlags(cp);
    // Best fit would quietly turn U+0100 into a plain A in code page 1252. With this flag the
    // character becomes the default character instead, which the call can report.
    const uint32_t flags = accepts ? WC_NO_BEST_FIT_CHARS : 0;
    int used = 0;
    // The Windows call also refuses a used-default pointer for code pages such as UTF-8, so the
    // pointer depends on accepts too. For those code pages *lossy can only come from an unusable
    // encoding.
    int* usedOut = lossy && accepts ? &used : nullptr;
    int r = 0;
    if (!dst) {
        // Unlike the two measuring calls below, this one passes usedOut, because no conversion
        // follows that could report the loss.
        r = WideCharToMultiByte(cp, flags, src, n, nullptr, 0, nullptr, usedOut);
    } else if (*dst) {
        int cap = capacity > 0
                      ? capacity
                      : WideCharToMultiByte(cp, flags, src, n, nullptr, 0, nullptr, nullptr);
        if (cap > 0) r = WideCharToMultiByte(cp, flags, src, n, *dst, cap, nullptr, usedOut);
    } else {
        int need = WideCharToMultiByte(cp, flags, src, n, nullptr, 0, nullptr, nullptr);
        if (need <= 0) return 0;
        // The size is in bytes, not characters: three euro signs in UTF-8 need 9. As in
        // CodePageToWide, no terminator is added.
        auto* block = static_cast<char*>(RtAlloc(size_t(need)));
        if (!block) return 0;
        r = WideCharToMultiByte(cp, flags, src, n, block, need, nullptr, usedOut);
        if (r > 0) {
            *dst = block;
        } else {
            RtFree(block);
        }
    }
    // The call fills a separate variable, so a result of 0 cannot clear a loss already recorded
    // for an unusable encoding.
    if (used && lossy) *lossy = 1;
    return r;
}
