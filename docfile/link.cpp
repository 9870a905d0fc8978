// Link targets and web-link templates; see link.h. Every new address comes from the run-time
// allocator, so callers free it with RtFree (or KernelFree).
#include "docfile/link.h"

#include <cstring>
#include <iterator>

#include "app/shellsvc.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/strgroup.h"
#include "kernel/textconv.h"
#include "kernel/wstr.h"

namespace {

struct SchemeRow {
    const char* prefix;  // scheme with its colon and slashes; null for the rows without one
    bool bySuffix;       // the suffix test may turn the kind into 8 or 9
    int icon;            // read with the kind as index
};

// A row's position is its link kind, so the order has to follow the kLink constants. LinkSchemeOf
// passes over the rows with a null prefix.
constexpr SchemeRow kSchemes[] = {
    {.prefix = nullptr, .bySuffix = false, .icon = 1},
    {.prefix = nullptr, .bySuffix = false, .icon = 1},
    {.prefix = "sketchapp://", .bySuffix = true, .icon = 1},
    {.prefix = "sketchdoc://", .bySuffix = true, .icon = 1},
    {.prefix = "help://", .bySuffix = false, .icon = 1},
    {.prefix = "http://", .bySuffix = true, .icon = 1},
    {.prefix = "https://", .bySuffix = true, .icon = 1},
    {.prefix = "file://", .bySuffix = true, .icon = 1},
    {.prefix = "rdl://", .bySuffix = false, .icon = 0},
    {.prefix = "rdb://", .bySuffix = false, .icon = 2},
};
// LinkSchemeOf and LinkKindIcon index the table up to kLinkKindCount. This checks the number of
// rows, not their order.
static_assert(std::size(kSchemes) == kLinkKindCount);

struct QueryKey {
    char code;
    const char* key;
    const char* fixed;  // the value, or null when it comes from elsewhere
};

// The position is the codeIndex of WebLinkKeyValue. A new row with a null fixed needs its own
// source there, since codes other than 'O' and 'P' load item 15.
constexpr QueryKey kQueryKeys[] = {
    {.code = 'P', .key = "product", .fixed = nullptr},
    {.code = 'S', .key = "variant", .fixed = nullptr},
    {.code = 'V', .key = "version", .fixed = "5.03"},
    {.code = 'O', .key = "os", .fixed = nullptr},
    {.code = 'B', .key = "build", .fixed = "1014"},
};

// The suffix must have exactly four characters. A target that is nothing but the suffix does not
// count, because n has to exceed 4.
bool hasSuffix(const char16_t* target, const char* suffix) {
    int n = WStrLen(target);
    return n > 4 && LinkEqualsNoCase(suffix, target + n - 4, 4);
}

}  // namespace

int LinkKindIcon(int kind) {
    return kind >= 0 && kind < kLinkKindCount ? kSchemes[kind].icon : 1;
}

const char16_t* LinkSchemeRest(const char16_t* target) {
    if (!target) return nullptr;
    const char16_t* p = target;
    while (WCharIsAlphaAscii(*p)) ++p;
    // A digit, '+' or '-' before the colon ends the letter scan, so such a scheme is not
    // recognized.
    if (p == target || *p != u':') return nullptr;
    ++p;
    if (p[0] == u'/') p += p[1] == u'/' ? 2 : 1;
    return p;
}

int LinkSchemeOf(const char16_t* target, const char16_t** rest) {
    const char16_t* after = LinkSchemeRest(target);
    if (rest) *rest = after;
    if (!after) return kLinkOther;
    int length = int(after - target);
    for (int row = 0; row < kLinkKindCount; ++row)
        if (kSchemes[row].prefix && LinkEqualsNoCase(kSchemes[row].prefix, target, length))
            return row;
    return kLinkOther;
}

int LinkKindOf(const char16_t* target) {
    int row = LinkSchemeOf(target, nullptr);
    if (kSchemes[row].bySuffix) {
        if (LinkHasDocSuffix(target)) return kLinkRemoteDoc;
        if (LinkHasRdbSuffix(target)) return kLinkRemoteRdb;
    }
    return row;
}

bool LinkEqualsNoCase(const char* narrow, const char16_t* wide, int length) {
    // With the lengths equal, the loop stays inside narrow. wide needs length readable characters
    // but no terminator there.
    if (int(std::strlen(narrow)) != length) return false;
    for (int i = 0; i < length; ++i)
        if (WCharToLowerAscii(char16_t(static_cast<unsigned char>(narrow[i]))) !=
            WCharToLowerAscii(wide[i]))
            return false;
    return true;
}

bool LinkHasDocSuffix(const char16_t* target) {
    return hasSuffix(target, ".dvn");
}

bool LinkHasRdbSuffix(const char16_t* target) {
    return hasSuffix(target, ".rdb");
}

char16_t* LinkConcat(const char* prefix, const char16_t* a, const char16_t* b, int* code) {
    size_t np = prefix ? std::strlen(prefix) : 0;
    size_t na = a ? size_t(WStrLen(a)) : 0;
    size_t nb = b ? size_t(WStrLen(b)) : 0;
    auto* out = static_cast<char16_t*>(RtAlloc((np + na + nb + 1) * sizeof(char16_t)));
    if (!out) {
        *code = 100;
        return nullptr;
    }
    // Going through unsigned char keeps bytes above 127 from being sign-extended.
    for (size_t i = 0; i < np; ++i) out[i] = char16_t(static_cast<unsigned char>(prefix[i]));
    if (na) std::memcpy(out + np, a, na * sizeof(char16_t));
    if (nb) std::memcpy(out + np + na, b, nb * sizeof(char16_t));
    out[np + na + nb] = 0;
    *code = 0;
    return out;
}

char16_t* LinkResolveUrl(const char16_t* docFolder, const char16_t* appFolder, int* kind,
                         const char16_t* target, int* code) {
    const char16_t* rest = nullptr;
    int row = LinkSchemeOf(target, &rest);
    if (kind) *kind = LinkKindOf(target);
    // The folders are absolute paths beginning with '/', so "file://" and the folder make the
    // three slashes of a local file address.
    switch (row) {
        case kLinkHttpImplied:
            return LinkConcat("http://", target, nullptr, code);
        case kLinkSketchApp:
            // No separator is put between the folder and the rest.
            return LinkConcat("file://", appFolder, rest, code);
        case kLinkSketchDoc:
            if (!docFolder) {
                *code = 412;
                return nullptr;
            }
            return LinkConcat("file://", docFolder, rest, code);
        case kLinkHelp: {
            char16_t* root = UiHelpRootUrl();
            if (!root) {
                *code = 416;
                return nullptr;
            }
            char16_t* address = LinkConcat(nullptr, root, rest, code);
            // The joined address is a copy, so the root is released here whether or not the
            // joining succeeded.
            KernelFree(root);
            return address;
        }
        case kLinkRemoteDoc:
        case kLinkRemoteRdb:
            return LinkConcat("http://", rest, nullptr, code);
        default:
            // Even an unchanged target is copied, so the caller can free every result. A null
            // target yields an empty string.
            return LinkConcat(nullptr, target, nullptr, code);
    }
}

bool WebLinkKeyValue(char16_t* out, int codeIndex) {
    out[0] = 0;
    if (codeIndex < 0 || codeIndex >= int(std::size(kQueryKeys))) return false;
    const QueryKey& q = kQueryKeys[codeIndex];
    int keyLength = int(std::strlen(q.key));
    if (keyLength >= kWebLinkKeyCapacity - 3) return false;
    char16_t value[256];
    value[0] = 0;
    if (q.fixed) {
        WStrFromNarrowBounded(value, q.fixed, 256);
    } else if (q.code == 'O') {
        WinOsDescription(value, 256);
    } else {
        StrGroupLoadW(kStrGroupAboutMarkup, q.code == 'P' ? 14 : 15, value, 256);
    }
    if (!UrlEncodeWide(value)) return false;
    int valueLength = WStrLen(value);
    // Counts the key, '=' and the encoded value, leaving one place for the terminator: with
    // "product" the value may have 503 characters.
    if (keyLength + 1 + valueLength >= kWebLinkKeyCapacity) return false;
    WStrFromNarrowBounded(out, q.key, kWebLinkKeyCapacity);
    out[keyLength] = u'=';
    // The extra character copied is the terminator; the '=' has overwritten the one after the key.
    std::memcpy(out + keyLength + 1, value, size_t(valueLength + 1) * sizeof(char16_t));
    return true;
}

int WebLinkExpand(char16_t* buf) {
    int added = 0;
    while (buf[0] == u'?') {
        char16_t c = buf[1];
        for (int i = 0; c && i < int(std::size(kQueryKeys)); ++i) {
            if (kQueryKeys[i].code != c) continue;
            char16_t pair[kWebLinkKeyCapacity];
            if (!WebLinkKeyValue(pair, i)) break;
            int length = WStrLen(buf);
            int pairLength = WStrLen(pair);
            // length still includes this code and those behind it, so the test bounds what the
            // buffer holds now, not the shorter final address.
            if (length + 1 + pairLength > kWebLinkCapacity - 1) break;  // left out
            buf[length] = added ? u'&' : u'?';
            std::memcpy(buf + length + 1, pair, size_t(pairLength + 1) * sizeof(char16_t));
            ++added;
            break;
        }
        // After a lone '?' at the end only one character may go, or the move would start beyond
        // the terminator.
        int drop = c ? 2 : 1;
        // The ranges overlap, hence memmove; the + 1 carries the terminator along.
        std::memmove(buf, buf + drop, size_t(WStrLen(buf) - drop + 1) * sizeof(char16_t));
    }
    return added;
}

int WebLinkOpen(const char16_t* tmpl) {
    char16_t buf[kWebLinkCapacity];
    const char16_t* address = tmpl;
    if (tmpl && tmpl[0] == u'?') {
        // Expansion works in place and needs the full capacity, so the caller's constant text is
        // copied first.
        WStrCopyBounded(buf, tmpl, kWebLinkCapacity);
        WebLinkExpand(buf);
        address = buf;
    }
    int code = UiOpenUrl(nullptr, address, kLinkOriginLocal);
    return AlertShowError(code, 0);
}

int WebLinkOpenById(int n) {
    char16_t buf[kWebLinkCapacity];
    WebLinkTemplate(buf, n);
    return WebLinkOpen(buf);
}

void WebLinkTemplate(char16_t* buf, int n) {
    StrGroupLoadW(kStrGroupHelpReference, n, buf, kWebLinkCapacity);
}
