// Arena: one relocatable block per sketch holding the sketch's variable-length lists. A list
// (ArenaList) is named by its byte offset from the block's start, so the block may move when it
// grows and every stored handle stays valid; addresses into it are valid only until the next
// allocation. The kernel works on one arena at a time, the current one, whose base address is a
// global that the current-sketch switch saves and restores.
//
// Layout (native byte order; an arena is never stored):
//   header   u32 offset of the first free block (0: none), u32 total size in bytes
//   blocks   from offset 8 to the total size, each a whole number of 4-byte words
//   free     u32 offset of the next free block (0: last), u32 L; spans 1 + L words
//   used     u16 capacity n (2 ... 65535), u16 count (<= n), n items of 4 bytes; spans 1 + n words
// A block is free exactly when the free chain names it. The chain ascends by address and no two
// free blocks touch. Items hold object handles (ObjRef), list handles and integers; a double spans
// two consecutive items.
#pragma once

#include <cstdint>

#include "kernel/check.h"
#include "kernel/loadstore.h"

using ArenaList = uint32_t;  // byte offset of a used block in the current arena; 0 means no list

inline constexpr uint32_t kArenaFreshSize = 4104;     // header and one free block of L = 1023
inline constexpr uint32_t kArenaGrowStep = 8192;      // bytes added by each growth
inline constexpr uint32_t kArenaMaxCapacity = 65535;  // the capacity field has 16 bits

// A fresh arena block of kArenaFreshSize bytes from the kernel heap, or null. The caller owns it
// and installs it with ArenaSwapBase.
void* ArenaCreateBlock();
// Installs base as the current arena (null for none) and returns the previous base.
void* ArenaSwapBase(void* base);
// The current arena's base, or null.
void* ArenaBase();
// Frees the current arena and clears the base.
void ArenaDestroy();

// Relocation mode: every growth moves the arena to a new block and frees the old one, so an
// address kept across an allocation points into freed memory and AddressSanitizer reports its
// use. On by default in checked builds. Returns the previous setting.
bool ArenaSetRelocateOnGrowth(bool on);

// Allocates a list of the capacity (raised to 2) with count 0: first fit; when nothing fits,
// compacts once if compactFirst is set, then grows as often as needed. Returns 1 with the handle,
// or 0 with handle 0 when the arena cannot grow, no arena is current, or the capacity exceeds
// kArenaMaxCapacity. The list may get up to two words more capacity than asked.
int ArenaAlloc(uint32_t capacity, ArenaList* handle, int compactFirst);
// ArenaAlloc with compaction allowed, then sets the count. A count above the capacity is a bug:
// checked builds stop, release builds allocate nothing and return 0 with handle 0.
int ArenaAllocCount(uint32_t capacity, ArenaList* handle, uint32_t count);
// Returns the list to the free chain, merging it with touching free neighbours, and sets *handle
// to 0. A 0 handle is ignored.
void ArenaFree(ArenaList* handle);
// Adds kArenaGrowStep bytes of free space at the end. 1 on success; 0 when the heap refuses or
// the size would pass 2^32 - 1, the arena then unchanged.
int ArenaGrow();
// Cuts every list whose spare capacity exceeds 6 to count + 4 and frees the tail. Does nothing
// while trimming is suspended.
void ArenaTrimSlack();
// Suspends (false) or allows (true) ArenaTrimSlack, and so the compaction that an allocation may
// try before growing; returns the previous setting. While suspended no list's capacity shrinks, so
// room freed by removing items stays available for adding them back without allocating.
bool ArenaSetTrimEnabled(bool on);
// 3 plus, for each used block, 1 + the larger of its count and 2.
uint32_t ArenaUsedWords();
// When free block b starts right behind free block a (its successor in the chain), merges b into a.
void ArenaMergeFree(uint32_t a, uint32_t b);

// Appends an item, creating a list of capacity 2 for a 0 handle and moving a full list to one of
// twice the capacity (capacity + 32 above 30, at most kArenaMaxCapacity). Returns 1, or 0 with
// the list unchanged when memory runs out or the list already holds kArenaMaxCapacity items.
int ArenaAppend(ArenaList* handle, uint32_t item);
// Removes the first occurrence of item: with keepOrder the later items move down, otherwise the
// last item fills the hole. Nothing happens when the item is absent.
void ArenaRemoveItem(ArenaList handle, uint32_t item, int keepOrder);
// 1 when both lists hold the same items in the same order (reversed 0), or, with allowReversed,
// in reverse order (reversed 1); else 0 (reversed 0). reversed may be null.
int ArenaListsEqual(ArenaList a, ArenaList b, int allowReversed, int* reversed);
// Index of the first occurrence of item, or -1.
int ArenaIndexOf(ArenaList handle, uint32_t item);
// Item i, or 0 when the handle is 0 or i is outside 0 ... count - 1.
uint32_t ArenaItemAt(ArenaList handle, int i);
// The current arena's base, or null. Written only by this module; read by the inline accessors
// below, which the dependents pass and the update loop call for every object.
extern uint8_t* g_arenaBase;
// Checked builds: stops when h cannot name a block of the current arena.
void ArenaCheckHandle(ArenaList h, const char* where);

// Address of item 0, null for handle 0. Valid only until the next allocation in the arena.
inline uint32_t* ArenaItems(ArenaList handle) {
    if (!handle) return nullptr;
    if (kKernelChecked) ArenaCheckHandle(handle, "ArenaItems");
    return reinterpret_cast<uint32_t*>(g_arenaBase + handle + 4);
}
// The count, 0 for handle 0.
inline int ArenaCountOf(ArenaList handle) {
    if (!handle) return 0;
    if (kKernelChecked) ArenaCheckHandle(handle, "ArenaCountOf");
    return int(LoadU16(g_arenaBase + handle + 2));
}
// Stores the count and returns the capacity; 0 and 0 for handle 0.
int ArenaCountAndCapacity(ArenaList handle, int* count);
// Stores the count and returns the address of item 0 (valid until the next allocation); 0 and
// null for handle 0.
inline uint32_t* ArenaCountAndPointer(ArenaList handle, int* count) {
    *count = ArenaCountOf(handle);
    return handle ? reinterpret_cast<uint32_t*>(g_arenaBase + handle + 4) : nullptr;
}
// Sets the count. A count above the capacity is refused (the count stays) and checked builds stop.
void ArenaSetCount(ArenaList handle, uint32_t count);
// A new list with capacity and count equal to the source's count and the same items. An empty or
// 0 source gives handle 0 and 1; 0 (handle 0) when the allocation fails.
int ArenaDuplicate(ArenaList handle, ArenaList* copy);
// A new list (capacity = source count) without repeats, or 0 for an empty source or a failed
// allocation. Without cyclic an item is copied when no earlier item equals it; with cyclic the
// first item is copied, each later one when it differs from the one copied last, and a last item
// equal to the first is dropped when at least two were copied.
ArenaList ArenaCopyUnique(ArenaList handle, int cyclic);
// The number of items that differ from their cyclic predecessor, at least 1 for a non-empty list;
// 0 for an empty one.
int ArenaCountCyclicDistinct(ArenaList handle);
