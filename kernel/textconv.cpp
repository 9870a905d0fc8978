// Text conversions; see textconv.h.
#include "kernel/textconv.h"

#include <cstring>
#include <vector>

#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/wstr.h"
#include "plat/textconv.h"

// Rewrites text into another form, either as a new block or in place. Work that needs a new block
// runs twice: a first pass only measures, the block is allocated to that size, and a second pass
// fills it, so both passes must count alike. Newline normalisation and the widening copy follow
// this pattern, the latter through one shared conversion routine. Percent-encoding instead builds
// its result aside and overwrites the caller's buffer last, so failure leaves the input intact.
char16_t* TextNormalizeNewlines(const char16_t* s) {
    int n = 0;
    for (int i = 0; s[i]; ++i) {
        if (s[i] == u'\r' && s[i + 1] == u'\n') ++i;
        n += s[i] == u'\r' || s[i] == u'\n' ? 2 : 1;
    }
    auto* out = static_cast<char16_t*>(RtAlloc(size_t(n + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    int k = 0;
    for (int i = 0; s[i]; ++i) {
        if (s[i] == u'\r' || s[i] == u'\n') {
            if (s[i] == u'\r' && s[i + 1] == u'\n') ++i;
            out[k++] = u'\r';
            out[k++] = u'\n';
        } else {
            out[k++] = s[i];
        }
    }
    out[k] = 0;
    return out;
}

int TextCopyWidthCore(void* dst, int* lossy, int toEncoding, const void* src, int fromEncoding,
                      int n) {
    if (toEncoding == kEncodingUtf16) {
        if (fromEncoding == kEncodingUtf16) {
            if (lossy) *lossy = 0;
            // The n > 0 test keeps a negative count from becoming a huge size_t.
            if (dst && n > 0) std::memcpy(dst, src, size_t(n) * sizeof(char16_t));
            return n;
        }
        auto* d = static_cast<char16_t*>(dst);
        // The converter gets the address of the local d, so the caller's own pointer cannot
        // change.
        return CodePageToWide(fromEncoding, 0, static_cast<const char*>(src), n, dst ? &d : nullptr,
                              lossy);
    }
    auto* d = static_cast<char*>(dst);
    return CodePageFromWide(toEncoding, 0, static_cast<const char16_t*>(src), n, dst ? &d : nullptr,
                            lossy);
}

int TextCopyByWidth(int n, void** text, int terminate, int* outCount, int encoding, int* lossy) {
    *outCount = n;
    int len = TextCopyWidthCore(nullptr, nullptr, kEncodingUtf16, *text, encoding, n);
    // Text that converts to nothing is a failed conversion, not an empty text.
    if (n > 0 && len <= 0) {
        if (lossy) *lossy = 1;
        return 0;
    }
    size_t units = size_t(len) + (terminate ? 1 : 0);
    // At least one unit is requested, so empty text without a terminator still yields a block of
    // its own.
    auto* block = static_cast<char16_t*>(KernelAlloc((units ? units : 1) * sizeof(char16_t), 0));
    if (!block) return 0;
    if (len > 0) {
        // The second pass must produce exactly the measured length; otherwise the new block is
        // dropped and *text stays valid.
        if (TextCopyWidthCore(block, lossy, kEncodingUtf16, *text, encoding, n) != len) {
            KernelFree(block);
            if (lossy) *lossy = 1;
            return 0;
        }
    } else if (lossy) {
        *lossy = 0;
    }
    if (terminate) block[len] = 0;
    // The old block is freed only here, since the conversion above still reads from it.
    KernelFree(*text);
    *text = block;
    *outCount = len + (terminate ? 1 : 0);
    return 1;
}

static bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int UrlEncodeWide(char16_t* text, int capacity) {
    const int kCap = capacity;
    int len = WStrLen(text);
    if (len == 0) return 1;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
    // Each UTF-8 byte yields at least one output character, so a byte count that leaves no room
    // for the terminator can be refused early.
    if (bytes <= 0 || bytes >= kCap) return 0;
    std::vector<char> utf8(size_t(bytes) + 1);
    WideCharToMultiByte(CP_UTF8, 0, text, len, utf8.data(), bytes, nullptr, nullptr);
    // Built aside and copied back only when it fits, so a failure leaves text as it was.
    std::vector<char16_t> out(static_cast<size_t>(kCap));
    int k = 0;
    for (int i = 0; i < bytes; ++i) {
        auto c = static_cast<unsigned char>(utf8[size_t(i)]);
        if (unreserved(c)) {
            if (k + 1 > kCap - 1) return 0;
            out[size_t(k++)] = c;
        } else {
            // One unit stays reserved for the terminator: with capacity 256, an escape may start
            // at k = 252 at the latest, filling 252 to 254. U+00E9 is the bytes C3 A9 and becomes
            // "%C3%A9".
            if (k + 3 > kCap - 1) return 0;
            static const char kHex[] = "0123456789ABCDEF";
            out[size_t(k++)] = u'%';
            out[size_t(k++)] = char16_t(kHex[c >> 4]);
            out[size_t(k++)] = char16_t(kHex[c & 15]);
        }
    }
    std::memcpy(text, out.data(), size_t(k) * sizeof(char16_t));
    text[k] = 0;
    return 1;
}
