// Test probes of the current arena: a structural checker and a scoped fresh arena.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/arena.h"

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
