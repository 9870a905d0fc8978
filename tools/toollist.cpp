// Tool-document lists; see toollist.h.
#include "tools/toollist.h"

#include <cstring>

#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"
#include "tools/tooluse.h"

namespace {

// Stores, finds and edits the entries of tool-document lists, each one heap block with a header
// and the entries behind it. Indexes from callers pass validIndex first, so a null list or a bad
// index gives a neutral result. Code that moves the block or its entries also corrects the shared
// pair ToolCustomList and ToolCustomIndex. Removing and freeing end in ToolDocDestroy, which
// detaches a document from its users before destroying it.
constexpr int kListGrowth = 5;
constexpr int kNameMax = 254;  // characters of a name that ToolFindByName compares

bool validIndex(const ToolDocList* list, int index) {
    return list && index >= 0 && index < list->count;
}

size_t blockSize(int capacity) {
    return sizeof(ToolDocList) + size_t(capacity) * sizeof(ToolListEntry);
}

// The length of text cut to at most max units without splitting a surrogate pair.
int cutLength(const char16_t* text, int max) {
    int n = 0;
    while (text[n] && n < max) ++n;
    // The unit after the cut is tested too, so a text that ends exactly at max stays whole. With
    // max 4 and three letters before a surrogate pair, n stops at 4, behind the high half, and
    // drops to 3.
    if (n == max && text[n] && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return n;
}

// The entry's name into out (size units), cut at a whole character.
int entryName(ToolDocList* list, int index, char16_t* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!validIndex(list, index)) return 0;
    SketchRecord* doc = ToolDocListEntries(list)[index].toolDoc;
    // The substitute text is written although the result is 0, so ToolFindByName can match it like
    // a title.
    if (!doc) {
        StrGroupLoadW(kStrGroupKernelTexts, 2, out, size);
        return 0;
    }
    if (!doc->title || !doc->title[0]) {
        StrGroupLoadW(kStrGroupKernelTexts, 1, out, size);
        return 1;
    }
    const int n = cutLength(doc->title, size - 1);
    std::memcpy(out, doc->title, size_t(n) * sizeof(char16_t));
    out[n] = 0;
    return 1;
}

}  // namespace

ToolDocList* ToolListCreate(int capacity, DocRecord* owner) {
    if (capacity <= 0) capacity = kListGrowth;
    auto* list = static_cast<ToolDocList*>(KernelAlloc(blockSize(capacity), 0));
    if (!list) return nullptr;
    *list = ToolDocList{0, capacity, owner};
    return list;
}

int ToolDocsAddBody(ToolDocList** list, SketchRecord* toolDoc) {
    ToolDocList* l = *list;
    if (!l) {
        l = ToolListCreate(0, nullptr);
        if (!l) return 0;
        *list = l;
    }
    // A full list grows by five: the sixth entry of a list created with 5 takes the capacity to
    // 10. If growing fails, *list and the count stay as they were and toolDoc is not taken over.
    if (l->count >= l->capacity) {
        const int capacity = l->capacity + kListGrowth;
        void* block = l;
        if (!KernelRealloc(1, blockSize(capacity), &block)) return 0;
        ToolDocList* moved = static_cast<ToolDocList*>(block);
        moved->capacity = capacity;
        // The current custom tool is kept as (list, index): it follows the block.
        if (ToolCustomList == l) ToolCustomList = moved;
        l = moved;
        *list = l;
    }
    ToolDocListEntries(l)[l->count++] = ToolListEntry{toolDoc, 0, 0, 0};
    return 1;
}

void ToolDocDestroy(SketchRecord* toolDoc) {
    if (!toolDoc) return;
    // Each user of the document lets go while it still exists. ToolCustomDoc is cleared before the
    // toolbox refresh, so the refresh does not find a document that is about to go.
    if (ToolUseGesture.map.slots && ToolUseGesture.map.source == toolDoc) ToolUseEnd(1, 1, 0);
    if (ScriptViewShownTool() == toolDoc) ScriptViewShowTool(nullptr, nullptr);
    if (ToolCustomDoc == toolDoc) {
        ToolCustomDoc = nullptr;
        ToolboxRefreshCustomTool();
    }
    SketchDestroy(toolDoc);
}

void ToolDocsFreeAllBody(ToolDocList* list) {
    if (!list) return;
    ToolReleaseIfCurrentBody(list);
    // Entries are taken out one by one, so nothing reaches a destroyed document meanwhile.
    while (list->count > 0) {
        SketchRecord* doc = ToolDocListEntries(list)[--list->count].toolDoc;
        ToolDocDestroy(doc);
    }
    KernelFree(list);
}

void ToolDocsRemove(ToolDocList* list, int index) {
    ToolRemoveEntry(list, index, nullptr);
}

int ToolDocsDeref(const ToolDocList* list) {
    return list ? list->count : 0;
}

int ToolDocsGetName(ToolDocList* list, int index, char16_t* out, int size) {
    return entryName(list, index, out, size);
}

int ToolFindByName(ToolDocList* list, const char16_t* name) {
    if (!list || !name) return -1;
    // Walking down from the end decides between duplicates: with equal names at 1 and 3, the
    // result is 3.
    for (int i = list->count - 1; i >= 0; --i) {
        char16_t entry[kNameMax + 1];
        entryName(list, i, entry, kNameMax + 1);
        if (WStrCompare(entry, name) == 0) return i;
    }
    return -1;
}

void ToolRemoveEntry(ToolDocList* list, int index, int* wasCurrent) {
    if (wasCurrent) *wasCurrent = 0;
    if (!validIndex(list, index)) return;
    if (ToolCustomList == list) {
        if (ToolCustomIndex == index) {
            ToolReleaseIfCurrentBody(list);
            if (wasCurrent) *wasCurrent = 1;
        } else if (index < ToolCustomIndex) {
            // The entries behind the removed one move down by one: with the current tool at 3,
            // removing entry 1 makes it 2.
            --ToolCustomIndex;
        }
    }
    ToolListEntry* e = ToolDocListEntries(list);
    // The pointer is saved before the move overwrites its place, and the document is destroyed
    // after the count has dropped, so code run by ToolDocDestroy no longer finds it in the list.
    // With 4 entries and index 1 the move covers 4 - 1 - 1 = 2 entries; for the last entry it
    // covers none.
    SketchRecord* doc = e[index].toolDoc;
    std::memmove(e + index, e + index + 1, size_t(list->count - index - 1) * sizeof(ToolListEntry));
    --list->count;
    ToolDocDestroy(doc);
}

int ToolEntryAcquire(ToolDocList* list, int index, SketchRecord** out) {
    if (out) *out = nullptr;
    if (!validIndex(list, index) || !ToolDocListEntries(list)[index].toolDoc) return 204;
    ToolListEntry& e = ToolDocListEntries(list)[index];
    // Removing and freeing do not consult this count, so the document handed out is valid only
    // while its entry stays in the list.
    ++e.useCount;
    if (out) *out = e.toolDoc;
    return 0;
}

void ToolEntryRelease(ToolDocList* list, int index) {
    // The index must be the entry's present one, since removals and swaps shift it. The count
    // stops at zero.
    if (validIndex(list, index) && ToolDocListEntries(list)[index].useCount > 0)
        --ToolDocListEntries(list)[index].useCount;
}

int ToolEntryRename(ToolDocList* list, int index, const char16_t* title) {
    if (!validIndex(list, index) || !ToolDocListEntries(list)[index].toolDoc) return 0;
    return SketchSetTitle(title, ToolDocListEntries(list)[index].toolDoc);
}

uint32_t ToolEntryValue(ToolDocList* list, int index) {
    return validIndex(list, index) ? ToolDocListEntries(list)[index].value : 0;
}

void ToolEntrySetValue(ToolDocList* list, int index, uint32_t value) {
    if (validIndex(list, index)) ToolDocListEntries(list)[index].value = value;
}

void ToolEntrySetFlags(ToolDocList* list, int index, uint8_t bits) {
    if (validIndex(list, index)) ToolDocListEntries(list)[index].flags |= bits;
}

void ToolEntryClearFlags(ToolDocList* list, int index, uint8_t bits) {
    if (validIndex(list, index)) ToolDocListEntries(list)[index].flags &= uint8_t(~bits);
}

int ToolEntryTestFlags(ToolDocList* list, int index, uint8_t bits) {
    return validIndex(list, index) && (ToolDocListEntries(list)[index].flags & bits) ? 1 : 0;
}

void ToolEntrySwap(ToolDocList* list, int i, int j) {
    if (!validIndex(list, i) || !validIndex(list, j) || i == j) return;
    ToolListEntry* e = ToolDocListEntries(list);
    const ToolListEntry t = e[i];
    e[i] = e[j];
    e[j] = t;
    // With the current tool at 2, swapping 2 and 5 moves the index to 5; the else keeps the second
    // test from turning it straight back.
    if (ToolCustomList == list) {
        if (ToolCustomIndex == i)
            ToolCustomIndex = j;
        else if (ToolCustomIndex == j)
            ToolCustomIndex = i;
    }
}

DocRecord* ToolListOwner(const ToolDocList* list) {
    return list ? list->owner : nullptr;
}

void ToolListClearOwner(ToolDocList* list) {
    if (list) list->owner = nullptr;
}
