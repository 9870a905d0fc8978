// The recently used fonts: six fixed slots that font menus and the format bar offer first. The
// list is ordered by font index (the sort value); when all slots are used, the least recently used
// entry is replaced. Listeners hear of every new entry. The list lives for the whole run and is
// not saved. User-interface thread only.
#pragma once

#include "docfile/docsvc.h"
#include "kernel/notify.h"

inline constexpr int kRecentFontSlots = 6;

// Adds a font by its face name (cut to 255 units, never inside a surrogate pair), or, when an
// entry with the same key exists, only marks that entry used (no reorder, no notification).
// Listeners are called with the list's listener head as subject and the key as event. Returns
// the number of entries in use.
int RecentListAddFace(const char16_t* face, int sortValue, int key);
// RecentListAddFace with the face name of a font-table entry.
int RecentListAddEntry(const FontTableEntry* entry, int sortValue, int key);
// The entry of a rank in ascending sort value (equal values in slot order); null for a rank below
// 0 or not below the count.
const RecentFontEntry* RecentListGetRank(int rank);
// Registers a change listener; null when out of memory. Its owner cancels it with NotifyRemove.
ListenerNode* RecentListAddListener(ListenerCallback callback, void* user);
// Tells every listener that the list ends and frees every listener record (at shut-down).
void RecentListReleaseListeners();

#if DV_CHECKED
// Empties the list and resets the use counter; listener records stay.
void RecentListResetForTest();
#endif
