// Collection index reader and the opening of its entries; see rdb.h. Every text of a Collection
// is a run-time block owned by the record; an entry's primary text may be its URL's very block.
#include "docfile/rdb.h"

#include <cstring>

#include "app/shellsvc.h"
#include "docfile/link.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/textconv.h"
#include "kernel/wstr.h"

namespace {

// The array grows by a fixed 64 entries (0, 64, 128 and so on) and may move when it does, so a
// CollectionEntry pointer must not be kept across addEntry.
constexpr size_t kEntryGrowth = 64;

bool sameName(const char16_t* a, const char16_t* b) {
    return WStrCompare(a, b) == 0;
}

// Sends one trimmed line: a section, a key with its value, or nothing.
int iniLine(char16_t* line, IniCallback callback, void* context) {
    IniTrim(line);
    int n = WStrLen(line);
    if (n >= 2 && line[0] == u'[' && line[n - 1] == u']') {
        line[n - 1] = 0;
        IniEvent section{0, line + 1, nullptr};
        return callback(context, &section);
    }
    // Splitting at the first equals sign leaves later ones in the value, so a URL with a query
    // survives. A line without one is ignored.
    char16_t* eq = WStrChr(line, u'=');
    if (!eq) return 0;
    *eq = 0;
    char16_t* key = IniTrim(line);
    char16_t* value = IniTrim(eq + 1);
    int vn = WStrLen(value);
    if (vn == 1 && value[0] == u'"') {
        value[0] = 0;
    } else if (vn > 1 && value[0] == u'"') {
        // For "abc" in quotes vn goes from 5 to 4 and value[3], the closing quote, is cleared. A
        // missing closing quote is tolerated.
        ++value;
        --vn;
        if (value[vn - 1] == u'"') value[vn - 1] = 0;
    }
    // Quotes come off before escapes are decoded, so a quote produced by an escape stays in the
    // text.
    IniUnescape(value);
    char16_t* normal = TextNormalizeNewlines(value);
    if (!normal) return 100;
    // The value lives only until the callback returns; a callback that keeps it must copy it, as
    // setOnce does.
    IniEvent pair{1, key, normal};
    int result = callback(context, &pair);
    RtFree(normal);
    return result;
}

enum ReadState { kOutside, kInfo, kDocument };

struct ReadContext {
    Collection* c;
    int state;  // ReadState
    bool open;  // the last entry is not finished yet
};

// The primary text may share the URL's block, so the comparison must come before the URL is freed,
// and the block is released once.
void freeEntry(CollectionEntry* e) {
    if (e->primary != e->url) RtFree(e->primary);
    RtFree(e->secondary);
    RtFree(e->fileName);
    RtFree(e->url);
    *e = CollectionEntry{};
}

// Finishes the last entry: the URL is required, the primary text defaults to it.
int finishEntry(Collection* c) {
    if (c->count == 0) return 0;
    CollectionEntry* e = &c->entries[c->count - 1];
    // An entry without a URL is removed from the count as well as freed, and the read then fails
    // with 414.
    if (!e->url) {
        freeEntry(e);
        --c->count;
        return 414;
    }
    if (!e->primary) e->primary = e->url;
    return 0;
}

int addEntry(Collection* c) {
    if (c->count == c->capacity) {
        size_t grown = c->capacity + kEntryGrowth;
        if (grown > SIZE_MAX / sizeof(CollectionEntry)) return 100;
        auto* block =
            static_cast<CollectionEntry*>(RtRealloc(c->entries, grown * sizeof(CollectionEntry)));
        if (!block) return 100;
        c->entries = block;
        c->capacity = grown;
    }
    // The new entry starts with null fields, which setOnce relies on to detect a repeated key.
    c->entries[c->count++] = CollectionEntry{};
    return 0;
}

// Sets a field that must be given once in its section.
int setOnce(char16_t** field, const char16_t* value) {
    // A key given twice in one section fails the whole read with 414 instead of replacing the
    // first value.
    if (*field) return 414;
    *field = WStrDup(value);
    return *field ? 0 : 100;
}

int readEvent(void* context, const IniEvent* ev) {
    auto* rc = static_cast<ReadContext*>(context);
    Collection* c = rc->c;
    if (ev->kind == 0) {
        // An entry takes keys only in its own section, so it is complete at the next section.
        if (rc->open) {
            rc->open = false;
            if (int r = finishEntry(c)) return r;
        }
        if (sameName(ev->name, u"CollectionInfo")) {
            // A repeated CollectionInfo section starts afresh: the earlier description is dropped,
            // so setOnce accepts a new one.
            RtFree(c->description);
            c->description = nullptr;
            rc->state = kInfo;
        } else if (sameName(ev->name, u"Document")) {
            if (int r = addEntry(c)) return r;
            rc->state = kDocument;
            rc->open = true;
        } else {
            rc->state = kOutside;
        }
        return 0;
    }
    if (rc->state == kInfo) {
        if (sameName(ev->name, u"Description")) return setOnce(&c->description, ev->value);
        return 0;
    }
    if (rc->state != kDocument) return 0;
    // kDocument is set only after addEntry succeeds, so a last entry exists here. Its address is
    // taken anew for each key because the array can move.
    CollectionEntry* e = &c->entries[c->count - 1];
    if (sameName(ev->name, u"PrimaryDescription")) return setOnce(&e->primary, ev->value);
    if (sameName(ev->name, u"SecondaryDescription")) return setOnce(&e->secondary, ev->value);
    if (sameName(ev->name, u"Filename")) return setOnce(&e->fileName, ev->value);
    if (sameName(ev->name, u"URL")) return setOnce(&e->url, ev->value);
    return 0;
}

bool isSchemeChar(char16_t ch) {
    return WCharIsAlphaAscii(ch) || (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-' ||
           ch == u'.';
}

// The kind of an entry's resolved target into *kind: 0, or 100 when the target cannot be made.
int entryKind(const Collection* c, size_t index, int32_t* kind) {
    char16_t* allocated = nullptr;
    const char16_t* target = RdbEntryResolve(index, c, &allocated);
    if (!target) return 100;
    *kind = LinkKindOf(target);
    RtFree(allocated);
    return 0;
}

}  // namespace

char16_t* IniTrim(char16_t* text) {
    WStrTrimSpaces(text);
    return text;
}

// Decodes in place: an escape turns two units into one, so the write position never passes the
// read position. A doubled backslash before n gives a backslash and n, while a single one gives a
// line feed.
void IniUnescape(char16_t* text) {
    char16_t* out = text;
    for (const char16_t* p = text; *p; ++p) {
        if (*p != u'\\') {
            *out++ = *p;
            continue;
        }
        ++p;
        if (!*p) break;  // a trailing lone backslash
        switch (*p) {
            case u'a':
                *out++ = 7;
                break;
            case u'b':
                *out++ = 8;
                break;
            case u'f':
                *out++ = 12;
                break;
            case u'n':
                *out++ = 10;
                break;
            case u'r':
                *out++ = 13;
                break;
            case u't':
                *out++ = 9;
                break;
            case u'v':
                *out++ = 11;
                break;
            // An unknown escape keeps its character without the backslash; this branch also
            // handles the escaped backslash and quote.
            default:
                *out++ = *p;
                break;
        }
    }
    *out = 0;
}

int IniRead(StreamHandle handle, IniCallback callback, void* context) {
    bool first = true;
    for (;;) {
        char16_t* line = nullptr;
        int r = StreamReadLine(handle, &line);
        // Result 25 is the end of the data and counts as success; other nonzero results, from the
        // stream or the callback, stop the reading and are returned.
        if (r == 25) return 0;
        if (r != 0) return r;
        // An index saved with a byte-order mark would otherwise lose its first section.
        char16_t* text = line;
        // Only text moves past the mark; line keeps the block's start for KernelFree.
        if (first && text[0] == 0xFEFF) ++text;
        first = false;
        r = iniLine(text, callback, context);
        KernelFree(line);
        if (r != 0) return r;
    }
}

void RdbFreeCollection(Collection* c) {
    if (!c) return;
    for (size_t i = 0; i < c->count; ++i) freeEntry(&c->entries[i]);
    RtFree(c->entries);
    RtFree(c->description);
    RtFree(c->baseFolder);
    *c = Collection{};
}

// Overwrites the record without freeing it, so it must not hold an earlier collection. After a
// failure the record is empty again.
int RdbReadCollection(Collection* c, StreamHandle handle, const char16_t* location) {
    *c = Collection{};
    ReadContext rc{c, kOutside, false};
    int r = IniRead(handle, readEvent, &rc);
    // No section follows the last entry to complete it, so it is finished here.
    if (r == 0 && rc.open) r = finishEntry(c);
    if (r == 0 && location) {
        const char16_t* slash = nullptr;
        for (const char16_t* p = location; *p; ++p)
            if (*p == u'/') slash = p;
        if (slash) {
            // The folder keeps its slash: for docs/set/index.txt the last slash is at 8, so n is 9
            // and 10 units are allocated. Without a slash baseFolder stays null and URLs are used
            // as written.
            int n = int(slash - location) + 1;
            c->baseFolder = static_cast<char16_t*>(RtAlloc(size_t(n + 1) * sizeof(char16_t)));
            if (c->baseFolder)
                WStrCopyBounded(c->baseFolder, location, n + 1);
            else
                r = 100;
        }
    }
    if (r == 0 && !c->description) {
        // An index with neither description nor entries is refused with 413; one with entries gets
        // a default description from the string group.
        if (c->count == 0) {
            r = 413;
        } else {
            char16_t text[256];
            StrGroupLoadW(kStrGroupKernelTexts, 68, text, 256);
            c->description = WStrDup(text);
            if (!c->description) r = 100;
        }
    }
    // Kinds are computed from resolved targets, so this must follow the setting of baseFolder.
    for (size_t i = 0; r == 0 && i < c->count; ++i) r = entryKind(c, i, &c->entries[i].kind);
    if (r != 0) {
        RdbFreeCollection(c);
        return r;
    }
    // Only a location that starts with a slash or has the file scheme counts as local; a null
    // location makes the collection remote.
    c->remote =
        location && (location[0] == u'/' || LinkSchemeOf(location, nullptr) == kLinkFile) ? 0 : 1;
    return 0;
}

const char16_t* RdbEntryRelative(const char16_t* target) {
    const char16_t* p = target;
    while (isSchemeChar(*p)) ++p;
    // A nonempty run of scheme characters followed by a colon marks an absolute target, reported
    // as null. In pages/one.htm the run stops at the slash, so it is relative.
    if (p != target && *p == u':') return nullptr;
    while (*target == u'/') ++target;
    return target;
}

// The result is either the entry's own URL or the new block in *allocated, so callers free
// *allocated and never the result. The index is not checked here.
const char16_t* RdbEntryResolve(size_t index, const Collection* c, char16_t** allocated) {
    *allocated = nullptr;
    const char16_t* url = c->entries[index].url;
    const char16_t* relative = c->baseFolder ? RdbEntryRelative(url) : nullptr;
    if (!relative) return url;
    int code = 0;
    *allocated = LinkConcat(nullptr, c->baseFolder, relative, &code);
    return *allocated;
}

int RdbEntryKind(const Collection* c, size_t index) {
    int kind = kLinkOther;
    // The result is ignored because entryKind writes kind only on success; otherwise kLinkOther
    // stands.
    entryKind(c, index, &kind);
    return kind;
}

int RdbEntryImageKind(const Collection* c, size_t index) {
    return LinkKindIcon(c->entries[index].kind);
}

int RdbOpenEntry(const Collection* c, size_t index) {
    char16_t* allocated = nullptr;
    const char16_t* target = RdbEntryResolve(index, c, &allocated);
    if (!target) return 100;
    int code = UiOpenUrl(c->entries[index].fileName, target,
                         c->remote ? kLinkOriginRemote : kLinkOriginLocal);
    RtFree(allocated);
    // Codes below 20 are reported as success.
    return code < 20 ? 0 : code;
}

int RdbOpenEntries(const Collection* c, const int* selected, int count) {
    int all = 1;
    for (int i = 0; i < count; ++i) {
        size_t index = size_t(selected[i]);
        // A negative selection becomes a huge size_t and is skipped here too.
        if (index >= c->count) continue;
        if (count > 1 && RdbEntryImageKind(c, index) == 2) continue;
        SketchRecord* before = CurrentSketch;
        int code = RdbOpenEntry(c, index);
        // Restores the current sketch after each entry, so an opened one does not stay current for
        // the next.
        SketchSetCurrent(before, nullptr);
        // Code 105 raises no alert and does not count as a failure; after other errors the
        // remaining entries are still tried.
        if (code != 0 && code != 105) {
            AlertShowError(code, 0);
            all = 0;
        }
    }
    return all;
}

bool RdbSelectionOpenable(const int* selected, const Collection* c, int count) {
    int collections = 0;
    int others = 0;
    for (int i = 0; i < count; ++i) {
        size_t index = size_t(selected[i]);
        if (index >= c->count) continue;
        if (RdbEntryImageKind(c, index) == 2)
            ++collections;
        else
            ++others;
    }
    // Mirrors RdbOpenEntries, which skips image kind 2 in a multiple selection: two such entries
    // alone give false, one alone gives true.
    return others > 0 || (count == 1 && collections == 1);
}
