// Template expansion and bounded appends; see texttemplate.h.
#include "kernel/texttemplate.h"

#include <cstdio>

#include "docfile/genusname.h"
#include "kernel/engine.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"
#include "text/textsvc.h"

namespace {

constexpr int kScratch = 256;  // longest replacement built from an argument

// The form chosen by the character after the case marker.
int formOf(char16_t c) {
    return c >= u'a' && c <= u'z' ? c - u'a' : 0;
}

// True when a placeholder starts at p: a "^" with a character after it.
bool isPlaceholder(const char16_t* p) {
    return p[0] == u'^' && p[1] != 0;
}

// Reads the placeholder at p ("^" and its letter, then an optional marker and form letter);
// returns the position after it. A marker at the end of the template is left as literal text.
const char16_t* readPlaceholder(const char16_t* p, const char16_t* end, int* letter, int* form) {
    *letter = p[1];
    *form = 0;
    p += 2;
    if (p + 1 < end && *p == GenusCaseMarker) {
        *form = formOf(p[1]);
        p += 2;
    }
    return p;
}

// Builds the replacement of one argument; returns it (scratch or the argument's own text) and
// its length in *length, or null for an argument of an unknown type.
const char16_t* replacement(const PlaceholderArg& arg, int form, char16_t* scratch, int* length) {
    scratch[0] = 0;
    const char16_t* text = scratch;
    switch (arg.type) {
        case PlaceholderArg::kInt: {
            char digits[16];
            int n = std::snprintf(digits, sizeof digits, "%i", int(int32_t(uint32_t(arg.value1))));
            for (int i = 0; i <= n; ++i) scratch[i] = char16_t(digits[i]);
            break;
        }
        case PlaceholderArg::kGroupItem:
            StrGroupLoadW(int(arg.value1), int(arg.value2 & 0xffff), scratch, kScratch);
            break;
        case PlaceholderArg::kGenusName:
            GenusNameLoad(scratch, int(arg.value1), arg.value2 != 0, form);
            break;
        case PlaceholderArg::kObjectName: {
            // Read from the buffer, not the result: it is the text actually written.
            GObj* obj = ObjRefDeref(ObjRef(arg.value1));
            if (obj) LabelGetNameAndText(scratch, obj, form, int(arg.value2), kScratch + 1, 1);
            scratch[kScratch] = 0;
            break;
        }
        case PlaceholderArg::kObjectLabel: {
            GObj* obj = ObjRefDeref(ObjRef(arg.value1));
            int n = 0;
            const char16_t* label = obj ? LabelGetText(obj, int(arg.value2), &n) : nullptr;
            if (!label || n < 0) n = 0;
            if (n > kScratch) n = kScratch;
            for (int i = 0; i < n; ++i) scratch[i] = label[i];
            scratch[n] = 0;
            break;
        }
        case PlaceholderArg::kNarrow: {
            const char* s = reinterpret_cast<const char*>(arg.value1);
            int n = 0;
            for (; s && s[n] && n < kScratch - 1; ++n) scratch[n] = char16_t(uint8_t(s[n]));
            scratch[n] = 0;
            break;
        }
        case PlaceholderArg::kWide:
            text = arg.value1 ? reinterpret_cast<const char16_t*>(arg.value1) : u"";
            break;
        default:
            return nullptr;
    }
    *length = WStrLen(text);
    return text;
}

template <typename Ch>
int appendText(int length, Ch* destination, int capacity, const Ch* source) {
    if (!destination || !source || capacity <= 0 || length < 0) return 0;
    int end = 0;
    while (end < capacity - 1 && destination[end]) ++end;
    if (end >= capacity - 1 && destination[end]) return 0;
    int room = capacity - 1 - end;
    int n = 0;
    while (n < room && (length == 0 || n < length) && source[n]) {
        destination[end + n] = source[n];
        ++n;
    }
    destination[end + n] = 0;
    return n;
}

}  // namespace

char16_t* TextExpandPlaceholders(char16_t* output, const PlaceholderArg* args,
                                 const char16_t* templ, int argCount, int capacity) {
    if (!output || capacity < 1) return output;
    if (!templ) templ = u"";
    const char16_t* end = templ + WStrLen(templ);
    char16_t* out = output;
    int remaining = capacity - 1;
    char16_t scratch[kScratch + 1];
    for (const char16_t* p = templ; p < end;) {
        if (!isPlaceholder(p)) {
            if (remaining > 0) {
                *out++ = *p;
                --remaining;
            }
            ++p;
            continue;
        }
        int letter, form;
        p = readPlaceholder(p, end, &letter, &form);
        int index = letter - u'A';
        const char16_t* text;
        int n = 0;
        if (index < 0 || index >= argCount || !args) {
            text = u"<?>";
            n = 3;
        } else {
            text = replacement(args[index], form, scratch, &n);
        }
        if (text && n + (end - p) < remaining) {
            for (int i = 0; i < n; ++i) out[i] = text[i];
            out += n;
            remaining -= n;
        }
    }
    *out = 0;
    return output;
}

int TextFillTemplate(TextFillCallback callback, void* context, const char16_t* templ, int length,
                     int truncate, int capacity, char16_t* output) {
    if (!templ || length < 0) length = 0;
    const bool writing = capacity > 0 && output;
    const char16_t* ellipsis = KernelEllipsisTemplate;
    const int ellipsisLength = WStrLen(ellipsis);
    const char16_t* p = templ;
    const char16_t* end = templ + length;
    int written = 0;
    bool cut = false;
    while (p < end && !(writing && (cut || written >= capacity))) {
        if (p + 1 >= end || *p != u'^') {
            // Literal text up to the next placeholder; a "^" at the end is literal too.
            const char16_t* q = p + 1;
            while (q < end && !(*q == u'^' && q + 1 < end)) ++q;
            int n = int(q - p);
            if (writing) {
                if (written + n > capacity) {
                    n = capacity - written;
                    cut = true;
                }
                for (int i = 0; i < n; ++i) output[written + i] = p[i];
            }
            written += n;
            p = q;
            continue;
        }
        int letter, form;
        p = readPlaceholder(p, end, &letter, &form);
        int r = callback ? callback(letter, form, context, 0, nullptr) : 0;
        if (r < 0) r = 0;
        if (writing) {
            int room = capacity - written;
            int limit = truncate ? room : room - int(end - p);
            if (r > limit) {
                if (truncate) {
                    r = room;
                    cut = true;
                } else {
                    if (written + ellipsisLength <= capacity) {
                        for (int i = 0; i < ellipsisLength; ++i) output[written + i] = ellipsis[i];
                        written += ellipsisLength;
                    }
                    r = 0;
                }
            }
            if (r > 0) callback(letter, form, context, r, output + written);
        }
        written += r;
    }
    if (writing && cut) {
        int start = written - ellipsisLength;
        if (start < 0) start = 0;
        for (int i = 0; start + i < written; ++i) output[start + i] = ellipsis[i];
    }
    return written;
}

int TextAppendW(int length, char16_t* destination, int capacity, const char16_t* source) {
    return appendText(length, destination, capacity, source);
}

int TextAppendA(int length, char* destination, int capacity, const char* source) {
    return appendText(length, destination, capacity, source);
}
