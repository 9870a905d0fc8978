// Custom tools: a document's list of tool documents. The list is one kernel-heap block (the
// ToolDocList header, then its entries) that grows by five entries at a time and may move when it
// grows; the current custom tool (ToolCustomList, ToolCustomIndex) follows every move, removal
// and swap. A tool document is destroyed only after a gesture applying it has ended and the
// script view has let go of it.
#pragma once

#include <cstdint>

#include "tools/toolsvc.h"

// A new empty list of capacity entries (5 when 0 or less is asked) owned by owner; null when out
// of memory.
ToolDocList* ToolListCreate(int capacity, DocRecord* owner);
// The bodies of the ToolDocsAdd and ToolDocsFreeAll services (toolsvc.h).
int ToolDocsAddBody(ToolDocList** list, SketchRecord* toolDoc);
void ToolDocsFreeAllBody(ToolDocList* list);
// Destroys entry index's document and moves the later entries down (the current custom tool
// follows; removing it clears it).
void ToolDocsRemove(ToolDocList* list, int index);
// The number of entries; 0 for no list.
int ToolDocsDeref(const ToolDocList* list);
// The entry's name into out (size units, terminated, cut at a whole character): its document's
// title, "Konstrukcije" for an empty title, "(Nedostupno)" for a missing document. 1 when the
// entry has a document; 0 otherwise (also for an index outside the list).
int ToolDocsGetName(ToolDocList* list, int index, char16_t* out, int size);
// The last entry whose name (as ToolDocsGetName gives it, at most 254 characters) equals name;
// -1 when none.
int ToolFindByName(ToolDocList* list, const char16_t* name);
// Removes the entry: when it is the current custom tool that is released and cleared and
// *wasCurrent (may be null) set to 1, else 0.
void ToolRemoveEntry(ToolDocList* list, int index, int* wasCurrent);
// Takes a reference to the entry's document: 0 with *out the document (use count + 1), or 204
// when the entry has no document (or lies outside the list), *out null.
int ToolEntryAcquire(ToolDocList* list, int index, SketchRecord** out);
// Drops a reference taken by ToolEntryAcquire.
void ToolEntryRelease(ToolDocList* list, int index);
// Sets the entry's document's title; 0, or 100 when out of memory; nothing without a document.
int ToolEntryRename(ToolDocList* list, int index, const char16_t* title);
uint32_t ToolEntryValue(ToolDocList* list, int index);
void ToolEntrySetValue(ToolDocList* list, int index, uint32_t value);
void ToolEntrySetFlags(ToolDocList* list, int index, uint8_t bits);
void ToolEntryClearFlags(ToolDocList* list, int index, uint8_t bits);
// 1 when any of bits is set.
int ToolEntryTestFlags(ToolDocList* list, int index, uint8_t bits);
// Exchanges two whole entries; the current custom tool follows its entry.
void ToolEntrySwap(ToolDocList* list, int i, int j);
DocRecord* ToolListOwner(const ToolDocList* list);
void ToolListClearOwner(ToolDocList* list);
// Destroys a tool document that no list holds any more: a gesture applying it ends first, the
// script view stops showing it, and it stops being the current custom tool's document.
void ToolDocDestroy(SketchRecord* toolDoc);
