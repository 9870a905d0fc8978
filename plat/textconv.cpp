// Code-page conversions: own tables for Windows-1250, Windows-1252 and Mac Roman, an own UTF-8
// codec, iconv for the rest. Conversions write through a bounded sink so that measuring (no
// buffer) and converting share one path; a full buffer fails the call as a whole.
#include "plat/textconv.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

// The converters hand char16_t memory to iconv directly, in both directions, so the host's byte
// order has to match the requested one.
static_assert(std::endian::native == std::endian::little, "iconv is asked for UTF-16LE");

// Each thread has its own value. The conversions set it on failure and leave it alone on success,
// so it tells something only after a call has returned 0.
static thread_local uint32_t lastError = 0;

uint32_t GetLastError() {
    return lastError;
}
void SetLastError(uint32_t code) {
    lastError = code;
}

// Bytes 0x80 to 0xFF of the single-byte pages with own tables. Bytes a page leaves undefined map
// to the C1 control of the same value, so every byte converts and round-trips.
static const uint16_t kCp1250[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// Entries are indexed by byte minus 128, so byte 0x80 takes entry 0, which is 0x20AC. The reverse
// map is built from the same array, so a changed entry affects both directions.
static const uint16_t kCp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// The entries of a table have to be distinct: if two bytes shared a character, the reverse map
// would keep only the higher byte.
static const uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Serves both as the lookup and as the test for an own table. A page added here also needs its arm
// in reverseOf, where every page not named falls to the Mac Roman map.
static const uint16_t* ownTable(uint32_t cp) {
    switch (cp) {
        case 1250:
            return kCp1250;
        case 1252:
            return kCp1252;
        case 10000:
            return kMacRoman;
        default:
            return nullptr;
    }
}

// Code page to iconv name; null when the layer has no name for it.
static const char* iconvName(uint32_t cp, char (&buf)[24]) {
    // The result is either a literal or points into buf, so the caller has to keep buf alive as
    // long as it uses the name.
    switch (cp) {
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 10007:
            return "MAC-CYRILLIC";
        case 10017:
            return "MAC-UK";
        case 10029:
            return "MAC-CENTRALEUROPE";
        case 10079:
            return "MAC-IS";
        case 1361:
            return "JOHAB";
        case 54936:
            return "GB18030";
        case 50220:
            return "ISO-2022-JP";
        case 50225:
            return "ISO-2022-KR";
        case 50227:
            return "ISO-2022-CN";
        default:
            break;
    }
    // The part number is the distance from 28590: 28591 gives ISO-8859-1 and 28605 gives
    // ISO-8859-15.
    if (cp >= 28591 && cp <= 28605) {
        std::snprintf(buf, sizeof buf, "ISO-8859-%u", unsigned(cp - 28590));
        return buf;
    }
    // Page numbers from 10000 up that are not listed above have no name. This includes UTF-8, so
    // callers must deal with that page before they ask here.
    if (cp >= 10000 || cp == 0) return nullptr;
    // The name is only composed, for example CP932 for 932; whether such a converter exists shows
    // when iconv_open is tried.
    std::snprintf(buf, sizeof buf, "CP%u", unsigned(cp));
    return buf;
}

// Code pages that take no conversion flags and no used-default report.
static bool takesNoFlags(uint32_t cp) {
    return cp == 42 || (cp >= 50220 && cp <= 50229) || cp == 52936 || cp == 54936 ||
           (cp >= 57002 && cp <= 57011) || cp == 65000 || cp == 65001;
}

// Has to run before any comparison with a page number, since CP_ACP is a placeholder that matches
// no table.
static uint32_t resolve(uint32_t cp) {
    return cp == CP_ACP ? GetACP() : cp;
}

// Pages with an own codec or table are valid without asking iconv. For the others a converter to
// UTF-16LE is opened and closed again as the test.
int IsValidCodePage(uint32_t codePage) {
    uint32_t cp = resolve(codePage);
    if (cp == CP_UTF8 || ownTable(cp)) return 1;
    char buf[24];
    const char* name = iconvName(cp, buf);
    if (!name) return 0;
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == iconv_t(-1)) return 0;
    iconv_close(cd);
    return 1;
}

namespace {

// Bounded output: counts every unit, stores while room remains.
template <typename T>
struct Sink {
    T* dst;
    int cap;  // 0 = measure only
    int n = 0;
    bool full = false;
    // Once cap is reached n stands still and full is set: three units into a cap of 2 leave n at
    // 2. The callers look at full only after the loop, so a failed call may have filled the buffer
    // partly.
    void put(T v) {
        if (cap) {
            if (n >= cap) {
                full = true;
                return;
            }
            dst[n] = v;
        }
        ++n;
    }
};

// Decodes one UTF-8 sequence at s (len bytes left); returns its length, or 0 when invalid.
int utf8Decode(const unsigned char* s, int len, uint32_t* cp) {
    unsigned c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int need;
    // The bounds of the second byte are narrowed for some lead bytes. E0 and F0 raise the lower
    // one to shut out overlong forms, and F4 lowers the upper one so that nothing exceeds
    // U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    // Starts at C2 because C0 and C1 could only introduce overlong forms of ASCII; they end up as
    // invalid below.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no encoded surrogates
        c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        c &= 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as invalid, and no byte behind the end is
    // read.
    if (len < need + 1) return 0;
    for (int i = 1; i <= need; ++i) {
        unsigned b = s[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
        // Each byte adds six bits. For E2 82 AC the value goes from 0x02 to 0x82 and then to
        // 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    *cp = c;
    return need + 1;
}

// Characters above U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600, whose upper ten
// bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
void putCodePoint(Sink<char16_t>& out, uint32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.put(char16_t(0xD800 + (c >> 10)));
        out.put(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
        out.put(char16_t(c));
    }
}

// Reverse map of a single-byte table: character to byte, 0 when unmapped (U+0000 is byte 0).
struct Reverse {
    // One entry for each possible char16_t, so a lookup needs no range check.
    std::array<uint8_t, 65536> map{};
    explicit Reverse(const uint16_t* table) {
        // Byte 0 is left out because 0 is the mark for unmapped; the user of the map has to treat
        // U+0000 separately.
        for (int b = 1; b < 128; ++b) map[b] = uint8_t(b);
        // In the 1250 table 0x010D stands at entry 104, so it maps back to byte 232.
        for (int b = 0; b < 128; ++b) map[table[b]] = uint8_t(128 + b);
    }
};

const Reverse& reverseOf(uint32_t cp) {
    // The maps are built once, on the first call from any thread, and are only read after that.
    static const Reverse r1250(kCp1250), r1252(kCp1252), rMac(kMacRoman);
    return cp == 1250 ? r1250 : cp == 1252 ? r1252 : rMac;
}

// iconv descriptor closed on every exit.
struct Iconv {
    iconv_t cd;
    // Takes the target encoding first, in the order of iconv_open. A failed open is not reported
    // here, so ok() has to be asked before use.
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd != iconv_t(-1)) iconv_close(cd);
    }
    bool ok() const { return cd != iconv_t(-1); }
};

// Returns the 0 that the public functions use for failure, so an error exit is a single statement.
int fail(uint32_t code) {
    SetLastError(code);
    return 0;
}

}  // namespace

// Returns the number of UTF-16 units, or 0 on failure with the reason in the last error. With
// dstLen 0 nothing is stored and the result is the size needed.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        char16_t* dst, int dstLen) {
    uint32_t cp = resolve(codePage);
    if (!src || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~MB_ERR_INVALID_CHARS) return fail(ERROR_INVALID_FLAGS);
    // The terminator is converted and counted too: "ab" with -1 gives 3.
    if (srcLen == -1) srcLen = int(std::strlen(src)) + 1;
    // Empty input is an error, which keeps a result of 0 unambiguous.
    if (srcLen == 0) return fail(ERROR_INVALID_PARAMETER);
    const bool strict = flags & MB_ERR_INVALID_CHARS;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    Sink<char16_t> out{dst, dstLen};

    // No byte can fail on this path, so MB_ERR_INVALID_CHARS makes no difference to it.
    if (const uint16_t* table = ownTable(cp)) {
        for (int i = 0; i < srcLen; ++i)
            out.put(s[i] < 0x80 ? char16_t(s[i]) : char16_t(table[s[i] - 128]));
    } else if (cp == CP_UTF8) {
        for (int i = 0; i < srcLen;) {
            uint32_t c;
            int k = utf8Decode(s + i, srcLen - i, &c);
            // Only one byte is given up, and decoding resumes at the next. E2 82 41 therefore
            // gives U+FFFD twice and then the letter A.
            if (k == 0) {
                if (strict) return fail(ERROR_NO_UNICODE_TRANSLATION);
                out.put(u'\xFFFD');
                ++i;
                continue;
            }
            putCodePoint(out, c);
            i += k;
        }
    } else {
        char buf[24];
        const char* name = iconvName(cp, buf);
        if (!name) return fail(ERROR_INVALID_PARAMETER);
        Iconv conv("UTF-16LE", name);
        if (!conv.ok()) return fail(ERROR_INVALID_PARAMETER);
        char* in = const_cast<char*>(src);
        size_t inLeft = size_t(srcLen);
        char16_t chunk[256];
        // Input of any length passes through the fixed chunk. E2BIG merely says that the chunk is
        // full, and the next round goes on where iconv stopped.
        while (inLeft > 0) {
            char* o = reinterpret_cast<char*>(chunk);
            size_t oLeft = sizeof chunk;
            size_t r = iconv(conv.cd, &in, &inLeft, &o, &oLeft);
            // errno is picked up right after the call, before anything else can change it.
            int err = r == size_t(-1) ? errno : 0;
            // Units converted before an error are stored first, so a replacement character lands
            // at its proper place.
            for (char16_t* p = chunk; p < reinterpret_cast<char16_t*>(o); ++p) out.put(*p);
            // EILSEQ is an invalid sequence and EINVAL one cut off at the end. All remaining input
            // is offered on each call, so no further bytes can complete it, and both are treated
            // alike.
            if (err == EILSEQ || err == EINVAL) {
                if (strict) return fail(ERROR_NO_UNICODE_TRANSLATION);
                out.put(u'\xFFFD');
                ++in;
                --inLeft;
                // Puts the descriptor back into its initial shift state before it continues behind
                // the skipped byte.
                iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
            } else if (err != 0 && err != E2BIG) {
                return fail(ERROR_INVALID_PARAMETER);
            }
        }
    }
    if (out.full) return fail(ERROR_INSUFFICIENT_BUFFER);
    return out.n;
}

// The counterpart of MultiByteToWideChar, with the same rules for measuring, for a length of -1
// and for a result of 0.
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, int* usedDefault) {
    uint32_t cp = resolve(codePage);
    if (!src || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst))
        return fail(ERROR_INVALID_PARAMETER);
    // These pages refuse even the pointers for the default character and its report; the UTF-8
    // calls in plat/text.cpp pass null for both.
    if (takesNoFlags(cp)) {
        if (flags) return fail(ERROR_INVALID_FLAGS);
        if (defaultChar || usedDefault) return fail(ERROR_INVALID_PARAMETER);
    } else if (flags & ~WC_NO_BEST_FIT_CHARS) {
        return fail(ERROR_INVALID_FLAGS);
    }
    if (srcLen == -1) {
        srcLen = 0;
        while (src[srcLen]) ++srcLen;
        ++srcLen;
    }
    if (srcLen == 0) return fail(ERROR_INVALID_PARAMETER);
    // Only the first byte of the default character is used, so a replacement is one byte long.
    const char def = defaultChar ? defaultChar[0] : '?';
    bool used = false;
    Sink<char> out{dst, dstLen};

    if (ownTable(cp)) {
        const Reverse& rev = reverseOf(cp);
        for (int i = 0; i < srcLen; ++i) {
            char16_t c = src[i];
            uint8_t b = rev.map[c];
            // A result of 0 means unmapped except for U+0000 itself, which is converted to byte 0.
            if (b == 0 && c != 0) {
                // A surrogate pair is one unmappable character.
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < srcLen && src[i + 1] >= 0xDC00 &&
                    src[i + 1] <= 0xDFFF)
                    ++i;
                out.put(def);
                used = true;
            } else {
                out.put(char(b));
            }
        }
    } else if (cp == CP_UTF8) {
        for (int i = 0; i < srcLen; ++i) {
            uint32_t c = src[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < srcLen && src[i + 1] >= 0xDC00 &&
                src[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which undoes
                // putCodePoint.
                c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // A surrogate without its partner has no UTF-8 form, so the replacement character
                // is written and the call goes on.
                c = 0xFFFD;
            }
            if (c < 0x80) {
                out.put(char(c));
            } else if (c < 0x800) {
                out.put(char(0xC0 | (c >> 6)));
                out.put(char(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
                out.put(char(0xE0 | (c >> 12)));
                out.put(char(0x80 | ((c >> 6) & 0x3F)));
                out.put(char(0x80 | (c & 0x3F)));
            } else {
                out.put(char(0xF0 | (c >> 18)));
                out.put(char(0x80 | ((c >> 12) & 0x3F)));
                out.put(char(0x80 | ((c >> 6) & 0x3F)));
                out.put(char(0x80 | (c & 0x3F)));
            }
        }
    } else {
        char buf[24];
        const char* name = iconvName(cp, buf);
        if (!name) return fail(ERROR_INVALID_PARAMETER);
        Iconv conv(name, "UTF-16LE");
        if (!conv.ok()) return fail(ERROR_INVALID_PARAMETER);
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
        // iconv counts bytes, and each unit has two.
        size_t inLeft = size_t(srcLen) * 2;
        char chunk[512];
        bool flushed = false;
        // Once the input is used up the loop still runs for the flush, and it repeats that if the
        // chunk was too small for the closing bytes.
        while (inLeft > 0 || !flushed) {
            char* o = chunk;
            size_t oLeft = sizeof chunk;
            size_t r;
            if (inLeft > 0) {
                r = iconv(conv.cd, &in, &inLeft, &o, &oLeft);
            } else {
                // ISO-2022-JP, for example, must return to ASCII at the end. Without this call
                // such output would stop in the shifted state.
                r = iconv(conv.cd, nullptr, nullptr, &o,
                          &oLeft);  // close a stateful encoding's shift
                flushed = r != size_t(-1);
            }
            int err = r == size_t(-1) ? errno : 0;
            for (char* p = chunk; p < o; ++p) out.put(*p);
            if (err == EILSEQ || err == EINVAL) {
                out.put(def);
                used = true;
                // Two bytes are one unit. A full surrogate pair is skipped as a whole, so it
                // yields one default character, and the length test comes first so that u[1] is
                // read only where it exists.
                size_t skip = 2;
                auto* u = reinterpret_cast<const char16_t*>(in);
                if (inLeft >= 4 && u[0] >= 0xD800 && u[0] <= 0xDBFF && u[1] >= 0xDC00 &&
                    u[1] <= 0xDFFF)
                    skip = 4;
                skip = skip > inLeft ? inLeft : skip;
                in += skip;
                inLeft -= skip;
            } else if (err != 0 && err != E2BIG) {
                return fail(ERROR_INVALID_PARAMETER);
            }
        }
    }
    if (out.full) return fail(ERROR_INSUFFICIENT_BUFFER);
    // Written on success only; after a failure the caller's variable keeps its old value.
    if (usedDefault) *usedDefault = used ? 1 : 0;
    return out.n;
}

// Accepts the pages that IsValidCodePage accepts and requires flags to be 0. Nothing is written to
// info when the call fails.
int GetCPInfoExW(uint32_t codePage, uint32_t flags, CPINFOEXW* info) {
    if (!info || flags != 0 || !IsValidCodePage(codePage)) return fail(ERROR_INVALID_PARAMETER);
    const uint32_t cp = resolve(codePage);
    char buf[24];
    // UTF-8 and page 10000 get their names here because iconvName has none for them. Page 1250
    // ends up as "1250 (CP1250)".
    const char* charset = cp == CP_UTF8 ? "UTF-8" : cp == 10000 ? "MACINTOSH" : iconvName(cp, buf);
    char name[64];
    std::snprintf(name, sizeof name, "%u (%s)", unsigned(cp), charset ? charset : "");
    *info = {};
    info->CodePage = cp;
    // The structure was zeroed above and the last element is never written, so the name stays
    // terminated even if it is cut short.
    for (size_t i = 0; name[i] && i + 1 < std::size(info->CodePageName); ++i)
        info->CodePageName[i] = char16_t(static_cast<unsigned char>(name[i]));
    switch (cp) {
        case 932:
        case 936:
        case 949:
        case 950:
        case 1361:
            info->MaxCharSize = 2;
            break;
        case 54936:
        case CP_UTF8:
            info->MaxCharSize = 4;
            break;
        default:
            info->MaxCharSize = cp >= 50220 && cp <= 50229 ? 5 : 1;
    }
    return 1;
}

namespace {

// Folds ASCII letters only; other letters compare by their code units, case included.
char16_t foldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

// Compares names with numbers by value, so "file9" comes before "file10". Returns -1, 0 or 1, and
// 0 only for identical strings. Both pointers must be valid, terminated strings.
int StrCmpLogicalW(const char16_t* a, const char16_t* b) {
    const char16_t* const a0 = a;
    const char16_t* const b0 = b;
    while (*a && *b) {
        if (isDigit(*a) && isDigit(*b)) {
            // Digit runs by value: leading zeros skipped, then the longer run is larger, then
            // the first differing digit decides.
            while (*a == u'0' && isDigit(a[1])) ++a;
            while (*b == u'0' && isDigit(b[1])) ++b;
            const char16_t* ea = a;
            const char16_t* eb = b;
            while (isDigit(*ea)) ++ea;
            while (isDigit(*eb)) ++eb;
            // Without leading zeros a longer run is a larger number. The runs are never turned
            // into integers, so their length cannot overflow anything.
            if (ea - a != eb - b) return ea - a < eb - b ? -1 : 1;
            for (; a < ea; ++a, ++b)
                if (*a != *b) return *a < *b ? -1 : 1;
            // Both pointers now stand behind equal numbers: "007" and "7" are level here and the
            // comparison goes on with what follows.
            continue;
        }
        const char16_t fa = foldCase(*a), fb = foldCase(*b);
        if (fa != fb) return fa < fb ? -1 : 1;
        ++a;
        ++b;
    }
    // One string is used up, so the one with text left is the larger.
    if (*a || *b) return *a ? 1 : -1;
    // Equal by the rule: the code units decide, so the order is total.
    for (a = a0, b = b0; *a && *a == *b; ++a, ++b) {
    }
    // Separates strings that differ only in case or leading zeros: "File" comes before "file", and
    // "a01" before "a1".
    return *a == *b ? 0 : *a < *b ? -1 : 1;
}
