/*
 * Hands out lists of 32-bit items from one growable block and takes them back through a chain of
 * free blocks. ArenaAlloc searches that chain and, when nothing fits, lets ArenaTrimSlack cut
 * spare room once and then calls ArenaGrow until something does; ArenaFree puts a block back in
 * address order and joins it to its neighbours. All of them work on the base that ArenaSwapBase
 * installed, so a handle means something only while its own arena is current. Functions that
 * allocate take item addresses afterwards, since growth can move the block.
 */
#include "kernel/arena.h"

#include <cstring>

#include "kernel/check.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/pool.h"

uint8_t* g_arenaBase = nullptr;
// The module's own name for the current arena's base.
static uint8_t*& g_base = g_arenaBase;
static bool g_relocateOnGrowth = kKernelChecked;
static bool g_trimEnabled = true;

// Field access by byte offset from the current base. The link of the chain head lives at
// offset 0 of the header, exactly where a free block keeps its next link, so "the link at
// offset p" serves both.
static uint32_t rd32(uint32_t off) {
    // Offset 0 reads the chain head and offset 4 the total size. In the chain walks below, a link
    // of 0 therefore means the header, and writing through it changes the head without a special
    // case.
    return LoadU32(g_base + off);
}
static void wr32(uint32_t off, uint32_t v) {
    StoreU32(g_base + off, v);
}
static uint32_t capacityOf(ArenaList h) {
    return LoadU16(g_base + h);
}
static uint32_t countOf(ArenaList h) {
    return LoadU16(g_base + h + 2);
}
static void setCount(ArenaList h, uint32_t n) {
    StoreU16(g_base + h + 2, uint16_t(n));
}
static uint32_t* itemsOf(ArenaList h) {
    return reinterpret_cast<uint32_t*>(g_base + h + 4);
}
// Serves both kinds of block: pass the capacity of a used one or L of a free one. A list of
// capacity 2 at offset 8 ends at 8 + 4 * 3 = 20, where the next block starts.
static uint32_t blockEnd(uint32_t off, uint32_t words) {
    return off + 4 * (1 + words);
}

// A handle that cannot name a block is a bug in the caller.
static void checkHandle(ArenaList h, const char* where) {
    // Rejects offsets that are unaligned, inside the 8-byte header or past the end. It does not
    // tell whether a block starts at h or is in use.
    if (kKernelChecked && (!g_base || (h & 3) || h < 8 || h >= rd32(4))) {
        KernelBugStop("%s: bad arena list handle %u", where, h);
    }
}

void ArenaCheckHandle(ArenaList h, const char* where) {
    checkHandle(h, where);
}

void* ArenaCreateBlock() {
    uint8_t* block = static_cast<uint8_t*>(KernelAlloc(kArenaFreshSize, 0));
    if (!block) return nullptr;
    StoreU32(block, 8);
    StoreU32(block + 4, kArenaFreshSize);
    StoreU32(block + 8, 0);
    // The 4,096 bytes behind the header are 1,024 words; one is the block's own first word, so L
    // is 1,023 and the block ends exactly at the total size.
    StoreU32(block + 12, (kArenaFreshSize - 8) / 4 - 1);
    return block;
}

// Ownership does not change and nothing is freed, so the caller must keep the returned base to
// come back to that arena.
void* ArenaSwapBase(void* base) {
    void* previous = g_base;
    g_base = static_cast<uint8_t*>(base);
    return previous;
}

void* ArenaBase() {
    return g_base;
}

void ArenaDestroy() {
    KernelFree(g_base);
    g_base = nullptr;
}

bool ArenaSetRelocateOnGrowth(bool on) {
    bool previous = g_relocateOnGrowth;
    g_relocateOnGrowth = on;
    return previous;
}

int ArenaAlloc(uint32_t capacity, ArenaList* handle, int compactFirst) {
    PoolCheckNotInBand("arena allocation");
    *handle = 0;
    if (!g_base) return 0;
    uint32_t n = capacity < 2 ? 2 : capacity;
    if (n > kArenaMaxCapacity) return 0;
    for (;;) {
        uint32_t link = 0;
        for (uint32_t cur = rd32(0); cur; link = cur, cur = rd32(cur)) {
            uint32_t next = rd32(cur);
            uint32_t len = rd32(cur + 4);  // full 32 bits: a merged tail can pass 65535 words
            // The three extra words are the first word of the rest plus an L of at least 2, so a
            // split never leaves a block too small for the smallest list. Taking n = 2 from a
            // fresh arena puts the list at 8 and leaves a free block at 20 with L = 1,020.
            if (len >= n + 3) {
                uint32_t tail = blockEnd(cur, n);
                wr32(tail, next);
                wr32(tail + 4, len - n - 1);
                wr32(link, tail);
            } else if (len >= n && len <= kArenaMaxCapacity) {
                // Fewer than three words would be left over: take the whole block.
                n = len;
                wr32(link, next);
            } else {
                // Also reached by a block that is too long for the capacity field yet too short to
                // split, such as L = 65,536 for n = 65,535.
                continue;
            }
            // Capacity and count overwrite the word that held the link to the next free block, so
            // the chain must be mended first.
            StoreU16(g_base + cur, uint16_t(n));
            setCount(cur, 0);
            *handle = cur;
            return 1;
        }
        // Clearing compactFirst limits trimming to one try per call. Each growth adds 2,048 words,
        // so the largest list can take up to 32 rounds.
        if (compactFirst) {
            ArenaTrimSlack();
            compactFirst = 0;
        } else if (!ArenaGrow()) {
            return 0;
        }
    }
}

int ArenaAllocCount(uint32_t capacity, ArenaList* handle, uint32_t count) {
    if (count > capacity && count > 2) {  // ArenaAlloc raises the capacity to 2
        if (kKernelChecked) {
            KernelBugStop("ArenaAllocCount: count %u above capacity %u", count, capacity);
        }
        *handle = 0;
        return 0;
    }
    if (!ArenaAlloc(capacity, handle, 1)) return 0;
    // The items are not cleared and hold whatever the memory held before, so the caller must fill
    // them before they are read.
    setCount(*handle, count);
    return 1;
}

void ArenaMergeFree(uint32_t a, uint32_t b) {
    uint32_t lenA = rd32(a + 4);
    if (blockEnd(a, lenA) != b) return;
    // The first word of b becomes part of a, hence the 1. L of 5 and 3 span 6 and 4 words and
    // merge to L = 9, which spans 10.
    wr32(a + 4, lenA + rd32(b + 4) + 1);
    wr32(a, rd32(b));
}

void ArenaFree(ArenaList* handle) {
    ArenaList h = *handle;
    if (!h) return;
    checkHandle(h, "ArenaFree");
    uint32_t len = capacityOf(h);
    uint32_t link = 0;
    uint32_t cur = rd32(0);
    while (cur && cur < h) {
        link = cur;
        cur = rd32(cur);
    }
    // A block already free heads the chain at h, or lies inside the free block before it
    // (merged there when it was freed); freeing it again would link the chain into itself.
    if (kKernelChecked && (cur == h || (link && blockEnd(link, rd32(link + 4)) > h))) {
        KernelBugStop("ArenaFree: list %u is already free", h);
    }
    // The link replaces capacity and count, and L replaces item 0, which is why the capacity was
    // read at the start.
    wr32(h, cur);
    wr32(h + 4, len);
    wr32(link, h);
    // The following block must be merged first. Once link has absorbed h, h no longer heads a
    // block, and a merge into it would leave link touching a separate free block.
    if (cur) ArenaMergeFree(h, cur);
    if (link) ArenaMergeFree(link, h);
    *handle = 0;
}

int ArenaGrow() {
    if (!g_base) return 0;
    uint32_t size = rd32(4);
    if (size > UINT32_MAX - kArenaGrowStep) return 0;
    uint32_t newSize = size + kArenaGrowStep;
    if (g_relocateOnGrowth) {
        void* moved = KernelAlloc(newSize, 0);
        if (!moved) return 0;
        std::memcpy(moved, g_base, size);
        KernelFree(g_base);
        g_base = static_cast<uint8_t*>(moved);
    } else {
        void* block = g_base;
        if (!KernelRealloc(1, newSize, &block)) return 0;
        g_base = static_cast<uint8_t*>(block);
    }
    // The header changes only after the memory is secured, so a failed growth leaves the arena as
    // it was.
    wr32(4, newSize);
    wr32(size, 0);
    wr32(size + 4, kArenaGrowStep / 4 - 1);
    uint32_t link = 0;
    for (uint32_t cur = rd32(0); cur; cur = rd32(cur)) link = cur;
    wr32(link, size);
    // Joins the new space to a free block that ended at the old end. A fresh, unused arena grows
    // from 4,104 to 12,296 bytes and again has one block, with L = 1,023 + 2,047 + 1 = 3,071. With
    // an empty chain, link is 0 and the new block simply becomes the head.
    if (link) ArenaMergeFree(link, size);
    return 1;
}

bool ArenaSetTrimEnabled(bool on) {
    bool previous = g_trimEnabled;
    g_trimEnabled = on;
    return previous;
}

void ArenaTrimSlack() {
    if (!g_base || !g_trimEnabled) return;
    uint32_t size = rd32(4);
    uint32_t nextFree = rd32(0);
    uint32_t off = 8;
    while (off < size) {
        // Nothing inside a block marks it as free, so the walk follows the chain alongside and
        // compares offsets.
        if (off == nextFree) {
            nextFree = rd32(off);
            off = blockEnd(off, rd32(off + 4));
            continue;
        }
        uint32_t cap = capacityOf(off);
        uint32_t keep = countOf(off) + 4;
        // Capacity 20 with 5 items keeps 9, and the other 11 words become a free block of L = 10.
        // Lists are shortened in place, so handles and items stay put.
        if (cap >= keep + 3) {
            // The cut-off tail of cap - keep words becomes a free block of L = cap - keep - 1,
            // entered as a list of that capacity so that ArenaFree merges it with what follows.
            ArenaList tail = blockEnd(off, keep);
            StoreU16(g_base + off, uint16_t(keep));
            StoreU16(g_base + tail, uint16_t(cap - keep - 1));
            ArenaFree(&tail);
            nextFree = blockEnd(off, keep);  // the walk goes on with the freed tail
        }
        off = blockEnd(off, capacityOf(off));
    }
}

uint32_t ArenaUsedWords() {
    if (!g_base) return 3;
    uint32_t size = rd32(4);
    uint32_t nextFree = rd32(0);
    uint32_t words = 3;
    for (uint32_t off = 8; off < size;) {
        if (off == nextFree) {
            nextFree = rd32(off);
            off = blockEnd(off, rd32(off + 4));
            continue;
        }
        uint32_t count = countOf(off);
        // Counts what the lists hold, not their capacity: lists of 0 and 5 items give 3 + 3 + 6 =
        // 12.
        words += 1 + (count > 2 ? count : 2);
        off = blockEnd(off, capacityOf(off));
    }
    return words;
}

int ArenaAppend(ArenaList* handle, uint32_t item) {
    ArenaList h = *handle;
    if (!h) {
        if (!ArenaAlloc(2, &h, 1)) return 0;
        *handle = h;
    }
    checkHandle(h, "ArenaAppend");
    uint32_t cap = capacityOf(h);
    uint32_t count = countOf(h);
    if (count >= cap) {
        if (cap >= kArenaMaxCapacity) return 0;
        // Capacity 30 grows to 60, but 31 grows to 63.
        uint32_t grown = cap <= 30 ? cap + cap : cap + 32;
        if (grown > kArenaMaxCapacity) grown = kArenaMaxCapacity;
        ArenaList moved;
        if (!ArenaAlloc(grown, &moved, 1)) return 0;
        // The allocation may have moved the arena: addresses are taken only now.
        std::memcpy(itemsOf(moved), itemsOf(h), 4 * size_t(count));
        setCount(moved, count);
        // The old list is freed only after its items are copied, and a failed allocation leaves it
        // whole. A move changes the handle, so any other stored copy of the old one is stale.
        ArenaFree(&h);
        *handle = h = moved;
    }
    itemsOf(h)[count] = item;
    setCount(h, count + 1);
    return 1;
}

void ArenaRemoveItem(ArenaList handle, uint32_t item, int keepOrder) {
    int i = ArenaIndexOf(handle, item);
    if (i < 0) return;
    uint32_t* items = itemsOf(handle);
    // A found item means the count is at least 1, so this cannot wrap. Removing 7 from 7, 8, 9
    // gives 8, 9 with keepOrder and 9, 8 without.
    uint32_t last = countOf(handle) - 1;
    if (keepOrder) {
        std::memmove(items + i, items + i + 1, 4 * size_t(last - i));
    } else {
        items[i] = items[last];
    }
    setCount(handle, last);
}

int ArenaListsEqual(ArenaList a, ArenaList b, int allowReversed, int* reversed) {
    if (reversed) *reversed = 0;
    int n = ArenaCountOf(a);
    if (n != ArenaCountOf(b)) return 0;
    if (n == 0) return 1;
    const uint32_t* x = itemsOf(a);
    const uint32_t* y = itemsOf(b);
    // The forward comparison comes first, so a list that reads the same both ways reports reversed
    // 0.
    if (std::memcmp(x, y, 4 * size_t(n)) == 0) return 1;
    if (!allowReversed) return 0;
    for (int i = 0; i < n; ++i) {
        if (x[i] != y[n - 1 - i]) return 0;
    }
    if (reversed) *reversed = 1;
    return 1;
}

int ArenaIndexOf(ArenaList handle, uint32_t item) {
    int n = ArenaCountOf(handle);
    if (n == 0) return -1;
    const uint32_t* items = itemsOf(handle);
    for (int i = 0; i < n; ++i) {
        if (items[i] == item) return i;
    }
    return -1;
}

uint32_t ArenaItemAt(ArenaList handle, int i) {
    if (i < 0 || i >= ArenaCountOf(handle)) return 0;
    return itemsOf(handle)[i];
}

int ArenaCountAndCapacity(ArenaList handle, int* count) {
    if (!handle) {
        *count = 0;
        return 0;
    }
    checkHandle(handle, "ArenaCountAndCapacity");
    *count = int(countOf(handle));
    return int(capacityOf(handle));
}

void ArenaSetCount(ArenaList handle, uint32_t count) {
    if (!handle) return;
    checkHandle(handle, "ArenaSetCount");
    if (count > capacityOf(handle)) {
        if (kKernelChecked) {
            KernelBugStop("ArenaSetCount: count %u above capacity %u of list %u", count,
                          capacityOf(handle), handle);
        }
        return;
    }
    // Raising the count exposes items that are not set here.
    setCount(handle, count);
}

int ArenaDuplicate(ArenaList handle, ArenaList* copy) {
    *copy = 0;
    uint32_t n = uint32_t(ArenaCountOf(handle));
    if (n == 0) return 1;
    ArenaList h;
    if (!ArenaAlloc(n, &h, 1)) return 0;
    std::memcpy(itemsOf(h), itemsOf(handle), 4 * size_t(n));
    setCount(h, n);
    *copy = h;
    return 1;
}

ArenaList ArenaCopyUnique(ArenaList handle, int cyclic) {
    uint32_t n = uint32_t(ArenaCountOf(handle));
    if (n == 0) return 0;
    ArenaList h;
    if (!ArenaAlloc(n, &h, 1)) return 0;
    const uint32_t* src = itemsOf(handle);
    uint32_t* dst = itemsOf(h);
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t item = src[i];
        bool copy;
        if (cyclic) {
            copy = m == 0 || dst[m - 1] != item;
        } else {
            copy = true;
            // Compares with all earlier source items, so the time grows with the square of the
            // count.
            for (uint32_t j = 0; j < i && copy; ++j) copy = src[j] != item;
        }
        if (copy) dst[m++] = item;
    }
    // The cyclic form turns 1, 1, 2, 1 into 1, 2, 1 and then drops the last 1. Repeats that are
    // not neighbours stay, as in 1, 2, 1, 3.
    if (cyclic && m >= 2 && dst[m - 1] == dst[0]) --m;
    setCount(h, m);
    return h;
}

int ArenaCountCyclicDistinct(ArenaList handle) {
    int n = ArenaCountOf(handle);
    if (n == 0) return 0;
    const uint32_t* items = itemsOf(handle);
    int distinct = 0;
    for (int i = 0; i < n; ++i) {
        // Adding n - 1 before the remainder makes item 0 compare with the last one. For 1, 1, 2, 1
        // the count is 2, the length ArenaCopyUnique gives with cyclic set.
        if (items[i] != items[(i + n - 1) % n]) ++distinct;
    }
    return distinct ? distinct : 1;
}
