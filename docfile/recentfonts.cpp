// The recently used fonts; see recentfonts.h.
#include "docfile/recentfonts.h"

#include "draw/fonttable.h"
#include "kernel/wstrcut.h"

namespace {

// Keeps a small fixed set of font slots and hands them out by rank. Adding a font fills a free
// slot or takes over the one with the oldest use stamp, marks the sorted view stale and then calls
// the listeners. The view holds pointers into the slots and is rebuilt by the next rank query, so
// an entry pointer obtained earlier shows another font once its slot is taken over.
struct RecentState {
    RecentFontEntry slots[kRecentFontSlots];
    int count;
    int useCounter;
    const RecentFontEntry* sorted[kRecentFontSlots];
    bool sortedValid;
    ListenerList listeners;
};

RecentState recent{};

// Insertion sort by sort value; equal values keep their slot order.
void rebuildSorted() {
    for (int i = 0; i < recent.count; ++i) {
        const RecentFontEntry* e = &recent.slots[i];
        int j = i;
        // The strict comparison stops at an equal value: sort values 5, 3, 5 in slots 0 to 2 give
        // the order 1, 0, 2.
        for (; j > 0 && recent.sorted[j - 1]->sortValue > e->sortValue; --j)
            recent.sorted[j] = recent.sorted[j - 1];
        recent.sorted[j] = e;
    }
    recent.sortedValid = true;
}

}  // namespace

int RecentListAddFace(const char16_t* face, int sortValue, int key) {
    for (int i = 0; i < recent.count; ++i) {
        if (recent.slots[i].key == key) {
            // The face and sort value passed in are ignored for a known key.
            recent.slots[i].useStamp = ++recent.useCounter;
            return recent.count;
        }
    }
    int slot = recent.count;
    if (recent.count < kRecentFontSlots) {
        ++recent.count;
    } else {
        slot = 0;
        for (int i = 1; i < kRecentFontSlots; ++i)
            if (recent.slots[i].useStamp < recent.slots[slot].useStamp) slot = i;
    }
    RecentFontEntry& e = recent.slots[slot];
    e.useStamp = ++recent.useCounter;
    e.sortValue = sortValue;
    e.key = key;
    WStrCopyWhole(e.face, face ? face : u"", int(sizeof e.face / sizeof e.face[0]));
    recent.sortedValid = false;
    // Called last, so that a listener asking for a rank already gets the new entry.
    NotifyAll(&recent.listeners, &recent.listeners, key);
    return recent.count;
}

int RecentListAddEntry(const FontTableEntry* entry, int sortValue, int key) {
    // The table's face array is terminated within its size.
    return RecentListAddFace(entry ? entry->face : u"", sortValue, key);
}

const RecentFontEntry* RecentListGetRank(int rank) {
    if (rank < 0 || rank >= recent.count) return nullptr;
    if (!recent.sortedValid) rebuildSorted();
    return recent.sorted[rank];
}

ListenerNode* RecentListAddListener(ListenerCallback callback, void* user) {
    return NotifyAdd(&recent.listeners, user, callback);
}

void RecentListReleaseListeners() {
    NotifyReleaseAll(&recent.listeners);
}

#if DV_CHECKED
void RecentListResetForTest() {
    ListenerList keep = recent.listeners;
    recent = RecentState{};
    recent.listeners = keep;
}
#endif
