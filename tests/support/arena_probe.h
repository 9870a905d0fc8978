// Test probes of the current arena: a structural checker and a scoped fresh arena.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/arena.h"
#include "kernel/loadstore.h"

// Walks the current arena and returns "" when it is sound, else what is wrong: the blocks tile
// the arena exactly, the free chain ascends and names only block starts, no two free blocks
// touch, and every used block has a capacity of at least 2 and at least its count.
std::string ArenaCheckInvariants();

// The items of a list, read through the list operations.
std::vector<uint32_t> ArenaListItems(ArenaList handle);

// A fresh arena, current for the object's lifetime, with relocation on growth switched on. The
// destructor frees it and reinstalls the previous arena and setting.
class ScopedArena {
  public:
    ScopedArena();
    ~ScopedArena();
    ScopedArena(const ScopedArena&) = delete;
    ScopedArena& operator=(const ScopedArena&) = delete;

  private:
    void* previous_;
    bool previousRelocate_;
};

// Takes every free block of the current arena into full lists, so that no new list fits without
// growing the arena; the lists are freed by Release.
class ArenaFiller {
  public:
    void Fill() {
        for (;;) {
            const uint8_t* base = static_cast<const uint8_t*>(ArenaBase());
            uint32_t largest = 0;
            for (uint32_t at = LoadU32(base); at; at = LoadU32(base + at))
                largest = std::max(largest, LoadU32(base + at + 4));
            if (largest < 2) return;
            ArenaList list = 0;
            ASSERT_EQ(ArenaAlloc(std::min<uint32_t>(largest, kArenaMaxCapacity), &list, 0), 1);
            int count = 0;
            ArenaSetCount(list, uint32_t(ArenaCountAndCapacity(list, &count)));
            lists_.push_back(list);
        }
    }
    void Release() {
        for (ArenaList& list : lists_) ArenaFree(&list);
        lists_.clear();
    }

  private:
    std::vector<ArenaList> lists_;
};
