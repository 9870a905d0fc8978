// Template expansion and bounded appends; see texttemplate.h.
#include "kernel/texttemplate.h"

#include <cstdio>
#include <string_view>

#include "docfile/genusname.h"
#include "kernel/engine.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"
#include "text/label.h"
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
// marked (when given) tells whether the template chose the form.
const char16_t* readPlaceholder(const char16_t* p, const char16_t* end, int* letter, int* form,
                                bool* marked = nullptr) {
    *letter = p[1];
    *form = 0;
    if (marked) *marked = false;
    p += 2;
    if (p + 1 < end && *p == GenusCaseMarker) {
        *form = formOf(p[1]);
        if (marked) *marked = true;
        p += 2;
    }
    return p;
}

// The forms of the genus name strings (genitive|accusative|dative|instrumental|Nominative).
constexpr int kGenitive = 0;
constexpr int kAccusative = 1;
constexpr int kDative = 2;  // also the locative after "na", "u", "o", "po", "pri", "prema"
constexpr int kInstrumental = 3;

bool isLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0x24F);
}

bool isUpper(char16_t c) {
    return WCharToLowerLatin(c) != c;
}

// The form a genus name takes from the word written before it, when the template names none:
// after an imperative ("Konstruirajte", "odznačite") it is the verb's object, accusative; after
// a preposition of place or direction the dative-locative, after "s" the instrumental, after a
// heading ("Odabrano:") the nominative; otherwise (a noun or another name before it, as in
// "Trag ^A" or "Konstrukciju ^C") the genitive. An attribute between the verb and the name
// ("odaberite slijedeće ^B", "Povucite odabrano ^C") leaves the name to the verb.
int governedForm(const char16_t* begin, const char16_t* end) {
    const char16_t* q = end;
    for (;;) {
        while (q > begin && q[-1] == u' ') --q;
        const bool colon = q > begin && q[-1] == u':';
        if (colon) --q;
        const char16_t* wordEnd = q;
        while (q > begin && isLetter(q[-1])) --q;
        char16_t word[16];
        int n = 0;
        for (const char16_t* c = q; c < wordEnd && n < 15; ++c) word[n++] = WCharToLowerLatin(*c);
        word[n] = 0;
        const std::u16string_view w(word, size_t(n));
        if (colon) return kGenusNominative;
        if (w == u"na" || w == u"u" || w == u"o" || w == u"po" || w == u"pri" || w == u"prema")
            return kDative;
        if (w == u"s" || w == u"sa") return kInstrumental;
        if (n > 3 && (w.ends_with(u"ite") || w.ends_with(u"jte"))) return kAccusative;
        // An attribute between the verb and the name: the verb governs.
        if (w != u"slijedeće" && w != u"sljedeće" && w != u"odabrano") return kGenitive;
    }
}

// The case and number a count gives the noun after it: one (21, 31, ... but not 11) the
// nominative singular; two to four (not 12 to 14) the genitive singular; any other the genitive
// plural.
void countAgreement(int count, int* form, int* plural) {
    const int last = (count < 0 ? -count : count) % 100;
    if (last % 10 == 1 && last != 11) {
        *form = kGenusNominative;
        *plural = 0;
    } else if (last % 10 >= 2 && last % 10 <= 4 && (last < 12 || last > 14)) {
        *form = kGenitive;
        *plural = 0;
    } else {
        *form = kGenitive;
        *plural = 1;
    }
}

// Builds the replacement of one argument; returns it (scratch or the argument's own text) and
// its length in *length, or null for an argument of an unknown type.
const char16_t* replacement(const PlaceholderArg& arg, int form, int plural, char16_t* scratch,
                            int* length) {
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
            GenusNameLoad(scratch, int(arg.value1), plural, form);
            break;
        case PlaceholderArg::kObjectName: {
            // Read from the buffer, not the result: it is the text actually written.
            GObj* obj = ObjRefDeref(ObjRef(arg.value1));
            if (obj) LabelGetNameAndText(scratch, obj, form, int(arg.value2), kScratch + 1, 1);
            scratch[kScratch] = 0;
            TextPlainLabel(scratch, kScratch + 1);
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
            TextPlainLabel(scratch, kScratch + 1);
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
    // The end of the last number written and its value: a genus name right after it agrees
    // with it.
    const char16_t* countEnd = nullptr;
    int count = 0;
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
        bool marked;
        p = readPlaceholder(p, end, &letter, &form, &marked);
        int index = letter - u'A';
        const char16_t* text;
        int n = 0;
        if (index < 0 || index >= argCount || !args) {
            text = u"<?>";
            n = 3;
        } else {
            const PlaceholderArg& arg = args[index];
            int plural = arg.type == PlaceholderArg::kGenusName && arg.value2 != 0;
            const bool named =
                arg.type == PlaceholderArg::kGenusName || arg.type == PlaceholderArg::kObjectName;
            bool afterCount = countEnd != nullptr;
            for (const char16_t* c = countEnd; afterCount && c < out; ++c) afterCount = *c == u' ';
            if (arg.type == PlaceholderArg::kGenusName && afterCount)
                countAgreement(count, &form, &plural);
            else if (named && !marked)
                form = governedForm(output, out);
            text = replacement(arg, form, plural, scratch, &n);
            // Inside a sentence a name or a text of the table starts in lower case (unless it
            // is an abbreviation); at the start of the text or of a sentence it keeps its case.
            const char16_t* q = out;
            while (q > output && q[-1] == u' ') --q;
            const bool inside =
                q > output && q[-1] != u'.' && q[-1] != u'!' && q[-1] != u'?' && q[-1] != u'\n';
            if (text == scratch && n > 0 && inside &&
                (arg.type == PlaceholderArg::kGenusName ||
                 arg.type == PlaceholderArg::kGroupItem) &&
                !(n > 1 && isUpper(scratch[1])))
                scratch[0] = WCharToLowerLatin(scratch[0]);
        }
        if (text && n + (end - p) < remaining) {
            for (int i = 0; i < n; ++i) out[i] = text[i];
            out += n;
            remaining -= n;
            if (index >= 0 && index < argCount && args &&
                args[index].type == PlaceholderArg::kInt) {
                countEnd = out;
                count = int(int32_t(uint32_t(args[index].value1)));
            }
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

void TextPlainLabel(char16_t* text, int capacity) {
    LabelExpandEscapes(text, capacity);
    int length = WStrLen(text);
    const char16_t *open, *close;
    if (!LabelFindSubscript(text, text + length, &open, &close)) return;
    char16_t* w = text;
    for (const char16_t* r = text; r < text + length; ++r)
        if (r != open && r != close) *w++ = *r;
    *w = 0;
}
