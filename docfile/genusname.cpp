// Genus names: the pre-split table of the 178 name strings and a three-entry round-robin cache
// of recent results.
#include "docfile/genusname.h"

#include "kernel/restable.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"

// Turns a genus, number and case into a name by cutting marker-separated strings into spans,
// offsets and lengths that point into the original text. GenusNameTableInit reads the marker, then
// splits each string once; GenusNameLoad runs it on first need, looks in the cache, and otherwise
// copies the span out and caches the result. The table, cache and marker are shared by all
// callers.
char16_t GenusCaseMarker = u'|';

namespace {

constexpr int kNameCapacity = 256;

struct GenusEntry {
    const char16_t* text;          // the name string in the compiled table, or null
    int length;                    // its length
    GenusSpan cases[kGenusCases];  // pre-split cases
};

struct CacheEntry {
    int genus;  // 0 = empty slot
    int plural;
    int form;
    int length;
    char16_t text[kNameCapacity];
};

GenusEntry names[kGenusNamed][2];
int namesReady;
CacheEntry cache[3];
int cacheNext;

// The string of group 0 item n, straight from the compiled table (it outlives every caller).
const ResString* nameString(int item) {
    uint16_t first, last;
    if (!StrGroupRange(kStrGroupGenusNames, &first, &last) || item > last - first) return nullptr;
    return ResFindString(uint32_t(first) + uint32_t(item));
}

int copyPart(char16_t* out, const char16_t* text, GenusSpan span) {
    int n = span.length < kNameCapacity - 1 ? span.length : kNameCapacity - 1;
    for (int i = 0; i < n; ++i) out[i] = text[span.offset + i];
    out[n] = 0;
    return n;
}

}  // namespace

// Position length counts as a closing marker, so the last part needs none after it. With "ab|c",
// part 1 is offset 3, length 1; part 2 is missing, so span gets the first part, offset 0, length
// 2.
bool GenusNameCase(int n, const char16_t* text, int length, GenusSpan* span) {
    int start = 0, part = 0;
    GenusSpan first{0, length};
    for (int i = 0; i <= length; ++i) {
        if (i == length || text[i] == GenusCaseMarker) {
            if (part == 0) first = {0, i};
            if (part == n) {
                *span = {start, i - start};
                return true;
            }
            ++part;
            start = i + 1;
        }
    }
    *span = first;
    return false;
}

int GenusNameTableInit() {
    char16_t marker[2];
    // Must come before the loop, since the spans are cut at this marker.
    if (StrGroupLoadW(kStrGroupKernelTexts, 49, marker, 2) > 0) GenusCaseMarker = marker[0];
    for (int g = 1; g <= kGenusNamed; ++g) {
        for (int plural = 0; plural < 2; ++plural) {
            GenusEntry& e = names[g - 1][plural];
            // Genus 89 plural reads item 2 * 88 + 1 = 177, the last of the 178.
            const ResString* s = nameString(2 * (g - 1) + plural);
            e.text = s ? s->text : u"";
            e.length = s ? s->length : 0;
            for (int c = 0; c < kGenusCases; ++c) GenusNameCase(c, e.text, e.length, &e.cases[c]);
        }
    }
    // Drops results cut with the earlier marker.
    for (CacheEntry& c : cache) c.genus = 0;
    namesReady = 1;
    return 1;
}

int GenusNameLoad(char16_t* out, int genus, int plural, int form) {
    out[0] = 0;
    if (genus < 1 || genus > kGenusNamed) return 0;
    if (!namesReady) GenusNameTableInit();
    // Any nonzero plural becomes 1, serving as both array index and cache key.
    plural = plural ? 1 : 0;
    for (const CacheEntry& c : cache) {
        if (c.genus == genus && c.plural == plural && c.form == form) {
            // Runs to c.length inclusive to copy the terminator too.
            for (int i = 0; i <= c.length; ++i) out[i] = c.text[i];
            return c.length;
        }
    }
    const GenusEntry& e = names[genus - 1][plural];
    GenusSpan span;
    if (form == kGenusLowerNominative) {
        span = e.cases[kGenusNominative];
    } else if (form >= 0 && form < kGenusCases) {
        span = e.cases[form];
    } else {
        // The result can be ignored: for a missing part span already holds the first one.
        GenusNameCase(form, e.text, e.length, &span);  // split on demand
    }
    int n = copyPart(out, e.text, span);
    if (form == kGenusLowerNominative && n > 0) out[0] = WCharToLowerLatin(out[0]);
    CacheEntry& slot = cache[cacheNext];
    cacheNext = (cacheNext + 1) % 3;
    // Overwrites the slot filled longest ago; a hit does not renew its slot.
    slot = {genus, plural, form, n, {}};
    for (int i = 0; i <= n; ++i) slot.text[i] = out[i];
    return n;
}

int GenusNameDemonstrative(int n, char16_t* out) {
    char16_t list[1024];
    int len = StrGroupLoadW(kStrGroupKernelTexts, 50, list, 1024);
    GenusSpan span;
    // Split afresh on every call, without table or cache.
    GenusNameCase(n, list, len, &span);
    return copyPart(out, list, span);
}
