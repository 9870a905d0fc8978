/*
 * Reads an arena's raw words to check its block structure, and swaps a private arena in and out
 * for tests. The checker and the list reader act on whichever arena is current, so a ScopedArena
 * made before them decides what they see. Scopes can nest if they end in reverse order, since each
 * puts back the base and setting it found.
 */
#include "tests/support/arena_probe.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/loadstore.h"

static std::string fault(const char* what, uint32_t off) {
    char text[96];
    std::snprintf(text, sizeof text, "%s at offset %u", what, off);
    return text;
}

// The walk starts after an 8-byte header: first free offset at 0, arena size at 4. A free block
// holds the next free offset and its capacity as 32-bit words; a used one packs capacity and count
// into 16 bits apiece.
std::string ArenaCheckInvariants() {
    const uint8_t* base = static_cast<const uint8_t*>(ArenaBase());
    if (!base) return "no current arena";
    uint32_t size = LoadU32(base + 4);
    if (size < 8 || size % 4) return fault("bad arena size", 4);
    uint32_t nextFree = LoadU32(base);
    uint32_t off = 8;
    bool previousFree = false;
    while (off < size) {
        uint64_t end;
        if (off == nextFree) {
            if (previousFree) return fault("two touching free blocks", off);
            uint32_t next = LoadU32(base + off);
            if (next != 0 && next <= off) return fault("free chain not ascending", off);
            // Computed in 64 bits so that a corrupt capacity cannot wrap round to a plausible end.
            // A capacity of 2 at offset 8 ends at 8 + 4 * 3 = 20.
            end = uint64_t(off) + 4 * (1 + uint64_t(LoadU32(base + off + 4)));
            nextFree = next;
            previousFree = true;
        } else {
            // Blocks are visited in ascending order, so a free offset already passed without a
            // match lies inside some block.
            if (nextFree != 0 && nextFree < off)
                return fault("free chain names no block start", nextFree);
            uint32_t cap = LoadU16(base + off);
            uint32_t count = LoadU16(base + off + 2);
            if (cap < 2) return fault("capacity below 2", off);
            if (count > cap) return fault("count above capacity", off);
            end = uint64_t(off) + 4 * (1 + uint64_t(cap));
            previousFree = false;
        }
        if (end > size) return fault("block runs past the arena end", off);
        off = uint32_t(end);
    }
    if (off != size) return fault("blocks do not tile the arena", off);
    if (nextFree != 0) return fault("free chain names no block start", nextFree);
    return "";
}

std::vector<uint32_t> ArenaListItems(ArenaList handle) {
    int count;
    const uint32_t* items = ArenaCountAndPointer(handle, &count);
    return std::vector<uint32_t>(items, items + count);
}

ScopedArena::ScopedArena() : previousRelocate_(ArenaSetRelocateOnGrowth(true)) {
    void* block = ArenaCreateBlock();
    if (!block) std::abort();
    previous_ = ArenaSwapBase(block);
}

ScopedArena::~ScopedArena() {
    // ArenaDestroy acts on the current arena, so it must run before the previous base is put back.
    ArenaDestroy();
    ArenaSwapBase(previous_);
    ArenaSetRelocateOnGrowth(previousRelocate_);
}
