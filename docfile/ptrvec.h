// A growable array of pointers. The vector never owns what its items point to; it owns only its
// array (kernel heap, without giving up the reserves). The capacity grows from 0 to 1 and then by
// doubling; a failed growth leaves the vector exactly as it was.
#pragma once

#include <cstdint>

struct PtrVec {
    uint32_t count;     // items in use
    void** items;       // the array, or null while the capacity is 0
    uint32_t capacity;  // items the array holds
};

// Zeroes count, array and capacity (frees nothing).
void PtrVecClear(PtrVec* vec);
// Grows the array to n items when the capacity is smaller. 1, or 0 when memory fails (unchanged).
int PtrVecReserve(PtrVec* vec, uint32_t n);
// Appends an item, growing the capacity first when it is full. 1, or 0 when memory fails or the
// capacity cannot grow further (unchanged).
int PtrVecPush(PtrVec* vec, void* item);
// Frees the array and zeroes the vector.
void PtrVecFree(PtrVec* vec);
