// Documents, document names and stored texts; see doc.h.
#include "kernel/doc.h"

#include <algorithm>
#include <cstring>

#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "geometry/geom.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/wstr.h"
#include "tools/button.h"
#include "tools/toolsvc.h"

namespace {

// How each element list grows.
struct ElementGrowth {
    size_t size;  // bytes per element; 0: not an array
    int step;     // smallest growth
    int initial;  // first capacity
};

// Indexed by element type, so the rows must stay in the order of the kDoc constants. With step 3
// and first capacity 1, the page array grows 1, 4, 7, 10; stored records and words grow by one at
// a time. Row 2 has size 0 because the tool list is one block with its own header, which
// DocReserveElement allocates by a separate path.
constexpr ElementGrowth kGrowth[kDocElementTypes] = {
    {0, 0, 0},
    {sizeof(SketchRecord*), 3, 1},
    {0, 0, 0},
    {sizeof(DocStoredRecord), 1, 1},
    {sizeof(uint32_t), 1, 1},
};

// Entries that fit in the tool list's first block, which holds the ToolDocList header and the
// entries together.
constexpr int kToolListInitialCapacity = 5;
constexpr int kObjClassButton = 10;
// This item and the next two are templates in string group kStrGroupKernelTexts, with placeholders
// for a name or a number.
constexpr int kUntitledItem = 9;
constexpr int kCopyItem = 10;
constexpr int kCopyNumberedItem = 11;
// The largest byte count the 16-bit length field of a stored text can hold.
constexpr int kMaxStoredBytes = 65535;

int untitledCount = 0;  // untitled names made while the program runs

// The result is null until the first reserve and stale after a later one, since growing may move
// the array. Call it again after DocReserveElement instead of keeping the pointer.
SketchRecord** pagesOf(DocRecord* doc) {
    return static_cast<SketchRecord**>(doc->lists[kDocPages].items);
}

DocStoredRecord* storedOf(DocRecord* doc) {
    return static_cast<DocStoredRecord*>(doc->lists[kDocStoredRecords].items);
}

ToolDocList* toolListOf(DocRecord* doc) {
    return static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
}

// Appends a page to the page list; the caller has reserved room.
void appendPage(DocRecord* doc, SketchRecord* page) {
    // Nothing here checks the capacity, so a missing DocReserveElement call would write past the
    // array. The first page put into an empty list also becomes the front page, even when the list
    // held pages before.
    DocElementList& l = doc->lists[kDocPages];
    pagesOf(doc)[l.count++] = page;
    if (l.count == 1) doc->frontPage = page;
}

// The action button of the current sketch whose number is key, or null.
GObj* buttonWithKey(int key) {
    // The object chain may end in null or in kNoLink, so both stop the walk. The class is tested
    // before the cast because only a button has a number field to read.
    for (GObj* obj = CurrentSketch ? CurrentSketch->firstObject : nullptr; obj && obj != kNoLink;
         obj = obj->listNext) {
        if (obj->objClass == kObjClassButton && reinterpret_cast<ButtonObject*>(obj)->number == key)
            return obj;
    }
    return nullptr;
}

// Expands a template of string group 3 with a wide name and a number into out (capacity units),
// cutting the name so that the whole expansion fits: the expansion drops a replacement that does
// not fit whole, so the name is shortened until it is kept.
void expandWithName(char16_t* out, int capacity, int item, const char16_t* name, int number) {
    char16_t templ[256];
    StrGroupLoadW(kStrGroupKernelTexts, item, templ, 256);
    PlaceholderArg args[2] = {PlaceholderArg::Wide(u""), PlaceholderArg::Int(number)};
    TextExpandPlaceholders(out, args, templ, 2, capacity);
    // With an empty name the expansion shows how many units the template and the number take by
    // themselves. With capacity 124 and 8 such units, at most 124 - 1 - 8 = 115 units of the name
    // can stay.
    const int around = WStrLen(out);
    char16_t cut[kDocCopyNameCapacity];
    int keep =
        std::clamp(std::min(WStrLen(name), capacity - 1 - around), 0, kDocCopyNameCapacity - 1);
    for (;;) {
        std::memcpy(cut, name, size_t(keep) * sizeof(char16_t));
        cut[keep] = 0;
        args[0] = PlaceholderArg::Wide(cut);
        TextExpandPlaceholders(out, args, templ, 2, capacity);
        // A dropped name shows up as a result shorter than around + keep, and one unit less is
        // then tried. At keep 0 the text without a name is accepted, so the loop ends even if the
        // template never takes the name.
        if (keep == 0 || WStrLen(out) == around + keep) return;
        --keep;
    }
}

// The copy name of name in place, name holding capacity units.
void makeCopyName(char16_t* name, int capacity) {
    int length = WStrLen(name);
    char16_t extension[5] = u"";
    // Whatever three units follow a "." at the fourth place from the end count as the extension,
    // not just "dvn". A length of 5 demands at least one unit before the ".": "plan.dvn" splits
    // into "plan" and ".dvn", while ".dvn" alone stays whole as the base.
    if (length >= 5 && name[length - 4] == u'.') {
        std::memcpy(extension, name + length - 4, 4 * sizeof(char16_t));
        extension[4] = 0;
        length -= 4;
    }
    char16_t base[kDocCopyNameCapacity];
    int keep = std::min(length, kDocCopyNameCapacity - 1);
    std::memcpy(base, name, size_t(keep) * sizeof(char16_t));
    base[keep] = 0;
    const int extLength = WStrLen(extension);
    // The extension's units are held back before the name is fitted, so appending it cannot
    // overflow. For a 128-unit name and ".dvn" the room is 124: at most 123 units of text, 4 of
    // extension and the terminator.
    const int room = std::min(capacity, kDocCopyNameCapacity) - extLength;
    char16_t result[kDocCopyNameCapacity];
    expandWithName(result, room, kCopyItem, base, 0);
    WStrAppend(result, extension);
    // The first try has its own template, so numbering starts at 2. Each round expands from the
    // untouched base, so numbers do not pile up, and fits the name anew, because a longer number
    // such as 10 after 9 may leave less room for it.
    for (int n = 2; !UiIsFileNameFree(result); ++n) {
        expandWithName(result, room, kCopyNumberedItem, base, n);
        WStrAppend(result, extension);
    }
    WStrCopy(name, result);
}

// Units of src (n of them) that encode into at most maxBytes bytes of the encoding, cut at a
// character boundary.
int unitsFitting(int encoding, const char16_t* src, int n, int maxBytes) {
    // Called without an output buffer, the conversion only reports how many bytes it would
    // produce.
    auto bytesOf = [&](int units) {
        return CodePageFromWide(encoding, 0, src, units, nullptr, nullptr);
    };
    if (bytesOf(n) <= maxBytes) return n;
    int lo = 0;
    int hi = n;  // bytesOf(lo) fits, bytesOf(hi) does not
    // Halves the range until lo and hi are neighbours, which leaves the longest prefix that fits.
    // It relies on a longer prefix never needing fewer bytes than a shorter one.
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (bytesOf(mid) <= maxBytes)
            lo = mid;
        else
            hi = mid;
    }
    if (lo > 0 && src[lo - 1] >= 0xD800 && src[lo - 1] <= 0xDBFF) --lo;  // keep pairs whole
    return lo;
}

// Converts n bytes of src into out (capacity units), cutting at capacity - 1 units.
int toWide(char16_t* out, int capacity, const char* src, int n, int encoding, int* lossy) {
    int lost = 0;
    if (encoding == kEncodingUtf16) {
        if (n & 1) lost = 1;  // a stray byte cannot be a code unit
        int units = n / 2;
        if (!out) {
            if (lossy) *lossy = lost;
            return units + 1;
        }
        if (capacity <= 0) return 0;
        int keep = std::min(units, capacity - 1);
        if (keep < units) {
            lost = 1;
            if (keep > 0) {
                // The last unit that would be kept. If it is the first half of a surrogate pair,
                // its partner falls beyond the cut, so it is dropped too. Units are put together
                // from single bytes because src may start at an odd address and is little-endian
                // by format.
                char16_t last =
                    char16_t(uint8_t(src[2 * keep - 2]) | uint8_t(src[2 * keep - 1]) << 8);
                if (last >= 0xD800 && last <= 0xDBFF) --keep;
            }
        }
        for (int i = 0; i < keep; ++i)
            out[i] = char16_t(uint8_t(src[2 * i]) | uint8_t(src[2 * i + 1]) << 8);
        out[keep] = 0;
        if (lossy) *lossy = lost;
        return keep + 1;
    }
    int units = n > 0 ? CodePageToWide(encoding, 0, src, n, nullptr, &lost) : 0;
    if (!out) {
        if (lossy) *lossy = lost;
        return units + 1;
    }
    if (capacity <= 0) return 0;
    int written = 0;
    // A text that fits is converted straight into the caller's buffer, with one unit held back for
    // the terminator written below.
    if (units > 0 && units <= capacity - 1) {
        written = CodePageToWide(encoding, capacity - 1, src, n, &out, &lost);
    } else if (units > 0) {
        // A text that is too long is converted whole into a buffer allocated by the call, then its
        // front is copied. With capacity 4 and 6 units, 3 are kept, or 2 if the third is the first
        // half of a pair. If no buffer comes back, out ends up empty; lossy is set either way.
        char16_t* whole = nullptr;
        int got = CodePageToWide(encoding, 0, src, n, &whole, &lost);
        if (whole) {
            written = std::min(got, capacity - 1);
            if (written > 0 && whole[written - 1] >= 0xD800 && whole[written - 1] <= 0xDBFF)
                --written;
            std::memcpy(out, whole, size_t(written) * sizeof(char16_t));
            RtFree(whole);
        }
        lost = 1;
    }
    out[written] = 0;
    if (lossy) *lossy = lost;
    return written + 1;
}

}  // namespace

int DocCreate(DocRecord** doc, CDVNAppDoc* owner) {
    // The zeroed block is already a valid empty document: null lists with count 0, no front page,
    // not modified. Only the fields that start with another value are set afterwards.
    auto* d = static_cast<DocRecord*>(KernelAlloc(sizeof(DocRecord), kAllocZero | 0x02));
    *doc = d;
    if (!d) return 100;
    d->owner = owner;
    d->pageTabs = 1;
    d->shellFlag = 1;
    return 0;
}

void DocFree(DocRecord* doc) {
    if (!doc) return;
    // Pages go while the record is still intact, because removing them reads and writes it: the
    // page list, the front page and the modified flag. The record itself is freed last, after the
    // current sketch has been let go.
    for (int t = 1; t < kDocElementTypes; ++t) DocClearElementList(doc, t);
    if (doc == FrontDoc || doc == CurrentDoc) {
        SketchSetCurrent(nullptr, nullptr);
        SketchActivateFront();
    }
    KernelFree(doc);
}

void DocClearElementList(DocRecord* doc, int t) {
    if (t < 1 || t >= kDocElementTypes) return;
    DocElementList& l = doc->lists[t];
    switch (t) {
        case kDocPages:
            doc->frontPage = nullptr;
            // Going from the last page down keeps the remaining indices valid, and no pages have
            // to be moved up. DocRemoveElement lowers l.count itself.
            for (int i = l.count - 1; i >= 0; --i) DocRemoveElement(kDocPages, doc, i, 1);
            break;
        case kDocToolDocs:
            if (ToolDocList* list = toolListOf(doc)) {
                // The list is compared with the current custom tool while it still exists. The
                // toolbox is refreshed only after the list is gone, and only if the tool in use
                // came from it.
                const int released = ToolReleaseIfCurrent(list);
                ToolDocsFreeAll(list);
                if (released) ToolboxRefreshCustomTool();
            }
            l.items = nullptr;  // ToolDocsFreeAll freed the block
            break;
        case kDocStoredRecords:
            for (int i = 0; i < l.count; ++i) KernelFree(storedOf(doc)[i].data);
            break;
        default:
            break;
    }
    KernelFree(l.items);
    l.items = nullptr;
    l.count = 0;
    l.capacity = 0;
}

// Only makes room and leaves the count alone; the caller stores the element and raises the count.
// A failure later in the caller therefore costs no more than some spare capacity.
int DocReserveElement(int t, DocRecord* doc) {
    if (t < 1 || t >= kDocElementTypes) return 0;
    DocElementList& l = doc->lists[t];
    const ElementGrowth& g = kGrowth[t];
    if (g.size == 0) {
        // An existing tool list needs nothing here, since ToolDocsAdd does its own growing. Only
        // the first use allocates the block, header and five entries in one.
        if (l.items) return 0;
        size_t bytes = sizeof(ToolDocList) + kToolListInitialCapacity * sizeof(ToolListEntry);
        auto* list = static_cast<ToolDocList*>(KernelAlloc(bytes, kAllocZero | 0x0a));
        if (!list) return 100;
        list->count = 0;
        list->capacity = kToolListInitialCapacity;
        list->owner = doc;
        l.items = list;
        return 0;
    }
    if (!l.items) {
        int capacity = std::max(l.count + 1, g.initial);
        void* items = KernelAlloc(size_t(capacity) * g.size, 0);
        if (!items) return 100;
        l.items = items;
        l.capacity = capacity;
        return 0;
    }
    if (l.count + 1 > l.capacity) {
        // Grows by the step or by what is missing, whichever is more: a full page list of 4 goes
        // to 4 + max(1, 3) = 7.
        int capacity = l.capacity + std::max(l.count + 1 - l.capacity, g.step);
        // The reallocation works on a local pointer, so on failure the list's fields keep their
        // old values.
        void* items = l.items;
        if (!KernelRealloc(0, size_t(capacity) * g.size, &items)) return 100;
        l.items = items;
        l.capacity = capacity;
    }
    return 0;
}

int DocAddNewSketch(int t, DocRecord* doc, SketchRecord** sketch, CDVNView* view,
                    int markModified) {
    if (sketch) *sketch = nullptr;
    int result = DocReserveElement(t, doc);
    // DocReserveElement returns 0 or 100, so this passes on its out-of-memory result before
    // anything is added.
    if (result >= 20) return result;
    if (t == kDocPages) {
        SketchRecord* page = SketchCreate(doc);
        if (!page) return 100;
        page->view = view;
        appendPage(doc, page);
        page->sketchId = DocNewSketchId(doc);
        if (sketch) *sketch = page;
    } else if (t == kDocStoredRecords) {
        DocElementList& l = doc->lists[t];
        storedOf(doc)[l.count++] = DocStoredRecord{nullptr, 0};
    } else {
        // For the other types only room was made: no element is added and the modified flag stays
        // as it was, whatever markModified says.
        return result;
    }
    if (markModified) DocSetModified(doc, 1);
    return result;
}

int DocAddStoredRecord(DocRecord* doc, const void* data, size_t size) {
    if (DocReserveElement(kDocStoredRecords, doc)) return 100;
    // The copy is made before the count is raised, so a failed allocation leaves no half-filled
    // record in the list.
    void* copy = KernelAlloc(size, 0);
    if (!copy) return 100;
    if (size) std::memcpy(copy, data, size);
    DocElementList& l = doc->lists[kDocStoredRecords];
    storedOf(doc)[l.count++] = DocStoredRecord{copy, size};
    return 0;
}

int DocInsertElement(int t, void* element, DocRecord* doc, CDVNView* view) {
    if (t == kDocPages) {
        if (DocReserveElement(kDocPages, doc)) return 100;
        auto* page = static_cast<SketchRecord*>(element);
        page->view = view;
        appendPage(doc, page);
        // The page is already in the list here, so DocSketchIdInUse leaves out the page itself by
        // pointer and looks for the id on the others. An id that is free is kept, so whatever
        // refers to the page by id still finds it.
        if (page->sketchId == 0 || DocSketchIdInUse(doc, page))
            page->sketchId = DocNewSketchId(doc);
        return 0;
    }
    if (t == kDocToolDocs) {
        // ToolDocsAdd may move the list; the current custom tool follows it there.
        if (DocReserveElement(kDocToolDocs, doc)) return 100;
        ToolDocList* list = toolListOf(doc);
        if (!ToolDocsAdd(&list, static_cast<SketchRecord*>(element))) return 100;
        // The list may have moved while growing, so the document must take the pointer that
        // ToolDocsAdd left in list; the old one could point to freed memory.
        doc->lists[kDocToolDocs].items = list;
        return 0;
    }
    return 0;
}

int DocRemoveElement(int t, DocRecord* doc, int i, int freeIt) {
    if (t == kDocStoredRecords) {
        if (i >= 0 && i < doc->lists[t].count) {
            DocStoredRecord& r = storedOf(doc)[i];
            KernelFree(r.data);
            // The emptied entry stays in place, so the records behind it keep their indices.
            r = DocStoredRecord{nullptr, 0};
        }
        return 0;
    }
    DocElementList& l = doc->lists[kDocPages];
    if (t != kDocPages || i < 0 || i >= l.count) return 0;
    SketchRecord* page = pagesOf(doc)[i];
    // The sketch is detached while the page still exists and is still listed, so that no
    // current-sketch pointer is left on a page about to be destroyed.
    if (page == FrontSketch) {
        SketchIsFront = 0;
        SketchSetCurrent(nullptr, nullptr);
        SketchActivateFront();
    }
    // An empty page whose history stands at its saved mark can go without marking the document;
    // its removal loses no content.
    if (page->firstObject || page->undoTop != page->savedMark) DocSetModified(doc, 1);
    // The document must not keep a pointer to a page it no longer holds.
    if (doc->frontPage == page) doc->frontPage = nullptr;
    SketchRecord** pages = pagesOf(doc);
    std::memmove(pages + i, pages + i + 1, size_t(l.count - i - 1) * sizeof(SketchRecord*));
    --l.count;
    // Without freeIt the page lives on with its doc field unchanged, and the caller must keep
    // track of it. No other page is made the front one here; if the front page was removed,
    // DocFrontSketchIndex gives -1 until a new one is set.
    if (freeIt) {
        page->doc = nullptr;
        SketchDestroy(page);
    }
    return 1;
}

int DocRemoveElementByValue(int t, DocRecord* doc, SketchRecord* element, int freeIt) {
    if (t != kDocPages) return 0;
    for (int i = 0; i < doc->lists[kDocPages].count; ++i)
        if (pagesOf(doc)[i] == element) return DocRemoveElement(t, doc, i, freeIt);
    return 0;
}

SketchRecord* DocSketchAt(DocRecord* doc, int i) {
    if (!doc || i < 0 || i >= doc->lists[kDocPages].count) return nullptr;
    return pagesOf(doc)[i];
}

int DocSketchIdInUse(DocRecord* doc, SketchRecord* sketch) {
    for (int i = 0; i < doc->lists[kDocPages].count; ++i) {
        SketchRecord* page = pagesOf(doc)[i];
        if (page != sketch && page->sketchId == sketch->sketchId) return 1;
    }
    return 0;
}

uint16_t DocNewSketchId(DocRecord* doc) {
    // Steps a linear congruential generator and takes the upper 16 bits, as the low bits of such a
    // generator repeat after short cycles. A seed of 0x12345678 after the step gives 0x1234, and
    // with the top bit set the id 0x9234. Taken ids are skipped.
    uint32_t seed = GeomRandomSeed();
    uint16_t id;
    int index;
    do {
        seed = seed * 1103515245u + 12345u;
        id = uint16_t((seed >> 16) | kDocPageIdBit);
    } while (DocFindSketchById(doc, id, &index));
    // Stored back so that the next user of the shared seed continues the sequence instead of
    // repeating it.
    GeomSetRandomSeed(seed);
    return id;
}

SketchRecord* DocFindSketchById(DocRecord* doc, int id, int* index) {
    for (int i = 0; i < doc->lists[kDocPages].count; ++i) {
        if (pagesOf(doc)[i]->sketchId == id) {
            if (index) *index = i;
            return pagesOf(doc)[i];
        }
    }
    if (index) *index = -1;
    return nullptr;
}

int DocFrontSketchIndex(DocRecord* doc) {
    if (!doc || !doc->frontPage) return -1;
    for (int i = 0; i < doc->lists[kDocPages].count; ++i)
        if (pagesOf(doc)[i] == doc->frontPage) return i;
    return -1;
}

int SketchIndexInDocument(SketchRecord* sketch) {
    DocRecord* doc = sketch ? sketch->doc : nullptr;
    if (!doc) return -1;
    for (int i = 0; i < doc->lists[kDocPages].count; ++i)
        if (pagesOf(doc)[i] == sketch) return i;
    return -1;
}

int DocHasUnsavedChanges(DocRecord* doc) {
    if (doc->modified) return 1;
    for (int i = 0; i < doc->lists[kDocPages].count; ++i) {
        SketchRecord* page = pagesOf(doc)[i];
        if (page->undoTop != page->savedMark) return 1;
    }
    if (ToolDocList* list = toolListOf(doc)) {
        ToolListEntry* entries = ToolDocListEntries(list);
        // A tool-list entry counts as unsaved when flag 0x01 or 0x04 is set; other flag bits are
        // ignored.
        for (int i = 0; i < list->count; ++i)
            if (entries[i].flags & 0x05) return 1;
    }
    return 0;
}

int DocSetFrontSketch(DocRecord* doc, int i) {
    // Covers i = -1 with no front page as well. Any other index outside the pages makes page null
    // below, which leaves the document without a front page.
    if (DocFrontSketchIndex(doc) == i) return 0;
    SketchRecord* page = DocSketchAt(doc, i);
    SketchRecord* previous;
    if (SketchRecord* old = doc->frontPage) {
        // The old page is made current just long enough to store its view rectangle and stop what
        // runs on it, which must happen before frontPage changes. The caller's current sketch is
        // then put back.
        SketchSetCurrent(old, &previous);
        ViewSyncSketchRect(old->view);
        SketchStopActivity(old);
        SketchSetCurrent(previous, nullptr);
    }
    doc->frontPage = page;
    SketchSetCurrent(page, &previous);
    // A document behind another one changes its own front page without taking the application's
    // front sketch away from the front document.
    if (doc == FrontDoc || !FrontDoc) SketchActivateFront();
    AppDocShowPage(doc->owner, i);
    SketchSetCurrent(previous, nullptr);
    return 0;
}

int DocActivateSketchAt(int i, int buttonKey) {
    DocRecord* doc = CurrentDoc;
    if (!doc || i < 0 || i >= doc->lists[kDocPages].count) return 400;
    DocSetFrontSketch(doc, i);
    if (!buttonKey) return 0;
    SketchRecord* previous;
    // DocSetFrontSketch has put the earlier sketch back, so the new front page is made current
    // again: buttonWithKey searches the current sketch only. On 402 the page change has already
    // taken place and stays.
    SketchSetCurrent(doc->frontPage, &previous);
    GObj* button = buttonWithKey(buttonKey);
    if (button) BtnPerform(button, nullptr);
    SketchSetCurrent(previous, nullptr);
    return button ? 0 : 402;
}

void DocMakeUntitledName(char16_t* out) {
    char16_t templ[256];
    StrGroupLoadW(kStrGroupKernelTexts, kUntitledItem, templ, 256);
    do {
        // The counter only goes up, so a number skipped because its name was in use is not tried
        // again later in the run.
        PlaceholderArg arg = PlaceholderArg::Int(++untitledCount);
        TextExpandPlaceholders(out, &arg, templ, 1, kDocNameCapacity);
    } while (!UiIsFileNameFree(out));
}

void DocMakeCopyName(char16_t* name) {
    makeCopyName(name, kDocCopyNameCapacity);
}

void DocNameFromPath(char16_t* out, const char16_t* path) {
    const char16_t* leaf = nullptr;
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'/') leaf = p + 1;
    // A path without "/" or one ending in "/" has no leaf and gets an untitled name.
    if (!leaf || !*leaf) {
        DocMakeUntitledName(out);
        return;
    }
    for (const char16_t* p = leaf; *p; ++p) {
        // The first ".dvn" with a usable name before it wins, wherever it stands in the leaf, so
        // text behind it, such as a query, is ignored. From "get?file=plan.dvn&v=2" the walk back
        // stops at "=" and gives "plan.dvn". A ".dvn" that opens the leaf has no name and is
        // passed over.
        const char16_t* behind = DocNameMatchExtension(p);
        if (!behind || p == leaf) continue;
        // The character right before the "." always belongs to the name.
        const char16_t* start = p - 1;
        while (start > leaf && DocNameIsIdentChar(start[-1])) --start;
        int nameLength = int(p - start);
        // One character is too short for a name. The search goes on behind this extension, the
        // loop's own step making up for the - 1; "a.dvn" alone therefore ends in an untitled name.
        if (nameLength < 2) {
            p = behind - 1;
            continue;
        }
        // At most kDocNameCapacity - 1 units; a long name is cut, never its extension.
        int keep = std::min(nameLength, kDocNameCapacity - 1 - 4);
        std::memcpy(out, start, size_t(keep) * sizeof(char16_t));
        std::memcpy(out + keep, p, 4 * sizeof(char16_t));
        out[keep + 4] = 0;
        if (!UiIsFileNameFree(out)) makeCopyName(out, kDocNameCapacity);
        return;
    }
    DocMakeUntitledName(out);
}

void DocNameStripExtension(char16_t* name) {
    int length = WStrLen(name);
    // Only ".dvn" is cut, so "Plan.DVN" becomes "Plan" while "plan.txt" stays as it is.
    if (length >= 4 && DocNameMatchExtension(name + length - 4)) name[length - 4] = 0;
}

const char16_t* DocNameMatchExtension(const char16_t* text) {
    static constexpr char16_t kExtension[] = u".dvn";
    // The comparison stops at the first difference, and a terminator is one, so a text shorter
    // than four units is not read past its end.
    for (int i = 0; i < 4; ++i)
        if (WCharToLowerAscii(text[i]) != kExtension[i]) return nullptr;
    return text + 4;
}

int DocNameIsIdentChar(char16_t c) {
    // "%" keeps escaped characters inside a name: "my%20plan.dvn" stays whole, while "my-plan.dvn"
    // gives "plan.dvn" because "-" ends the walk back.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'%' || c == u'\'' || c == u'_';
}

int DocTextToWide(char16_t* out, int capacity, const uint8_t* storedText, size_t sourceLength,
                  int encoding, int* lossy) {
    // The count comes from a stored file: it is trusted only as far as the source reaches.
    const int n = sourceLength >= 2 ? storedText[0] | storedText[1] << 8 : 0;
    // The length is tested first because sourceLength - 2 would wrap around for 0 or 1. A count of
    // 5 needs at least 7 source bytes; the closing 0 byte is not required.
    if (sourceLength < 2 || size_t(n) > sourceLength - 2) {
        if (out && capacity > 0) out[0] = 0;
        if (lossy) *lossy = 1;
        return 0;
    }
    return toWide(out, capacity, reinterpret_cast<const char*>(storedText + 2), n, encoding, lossy);
}

int DocTextToWideN(char16_t* out, int capacity, const char* text, int length, int encoding,
                   int* lossy) {
    return toWide(out, capacity, text, length, encoding, lossy);
}

size_t DocTextFromWide(int encoding, const char16_t* text, int length, uint8_t* record,
                       int* lossy) {
    int lost = 0;
    int units = length > 0 ? length : WStrLen(text);
    int n;
    if (encoding == kEncodingUtf16) {
        // 65535 / 2 gives 32767 units, or 65534 bytes, so the byte count stays even and within 16
        // bits.
        int keep = std::min(units, kMaxStoredBytes / 2);
        if (keep < units) {
            lost = 1;
            if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
        }
        units = keep;
        n = 2 * units;
    } else {
        int keep = unitsFitting(encoding, text, units, kMaxStoredBytes);
        if (keep < units) lost = 1;
        units = keep;
        int converted = 0;
        // Measures the bytes and notes inexact characters without writing, so a call with record
        // null returns the same size as the later call that fills the record.
        n = units > 0 ? CodePageFromWide(encoding, 0, text, units, nullptr, &converted) : 0;
        lost |= converted;
    }
    size_t size = DocStoredTextSize(size_t(n));
    if (record) {
        record[0] = uint8_t(n);
        record[1] = uint8_t(n >> 8);
        uint8_t* bytes = record + 2;
        if (encoding == kEncodingUtf16) {
            for (int i = 0; i < units; ++i) {
                bytes[2 * i] = uint8_t(text[i]);
                bytes[2 * i + 1] = uint8_t(text[i] >> 8);
            }
        } else if (n > 0) {
            char* cursor = reinterpret_cast<char*>(bytes);
            int converted = 0;
            CodePageFromWide(encoding, n, text, units, &cursor, &converted);
        }
        // The size is 2 + n plus one or two zero bytes: n = 5 gives 8 with one, n = 4 gives 8 with
        // two. UTF-16 texts have an even n and so end in a full 16-bit zero.
        std::memset(bytes + n, 0, size - 2 - size_t(n));  // the 0 byte and the pad
    }
    if (lossy) *lossy = lost;
    return size;
}
