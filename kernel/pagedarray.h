// Paged arrays: growable arrays of fixed-size records that never move a record once it exists.
// Records live in zero-filled pages of a power-of-two number of elements, allocated when an index
// in them is first addressed; only the page directory is reallocated as the array grows.
#pragma once

#include <cstdint>

struct PagedArray {
    int elementSize;      // bytes, even, at least 2
    int pageMask;         // elements per page - 1; elements per page is a power of two, >= 8
    int pageShift;        // log2 of the elements per page
    int directorySize;    // number of page slots
    uint8_t** directory;  // page addresses, null for a page not yet allocated
    uint16_t flags;       // KernelAlloc flags for the pages and the directory
    int highest;          // highest index addressed successfully, -1 at first
};

// Pages hold the smallest power of two of elements that is at least max(minPerPage, 8); an odd
// element size is raised by one; an expectedCount of 0 means 100, and the directory gets
// 2 * expectedCount / perPage slots, at least 1. Returns null when memory runs out, when
// elementSize is below 1, or when a page would exceed 2^30 bytes.
PagedArray* PagedArrayCreate(int minPerPage, int elementSize, int expectedCount, int flags);
// Frees every page, the directory and the header; null is ignored.
void PagedArrayFree(PagedArray* array);
// Finds element i, allocating its page and growing the directory as needed, and raises the
// highest index to i. Returns 1 with the page address and the byte offset in it, or 0 with a null
// page for i < 0 or when memory runs out (nothing stored is lost then).
int PagedArraySlot(PagedArray* array, int i, uint8_t** page, int* offset);
// Address of element i (allocating on demand), or null.
void* PagedArrayAt(PagedArray* array, int i);
// Allocates page p zero-filled into directory slot p. 1 on success; 0 leaves the slot null.
int PagedArrayAllocPage(PagedArray* array, int p);
// Grows the directory by a quarter, or to p + 1 slots when that is not more than p. The new slots
// are null. 1 on success; 0 changes nothing.
int PagedArrayGrowDirectory(PagedArray* array, int p);
// Zeroes every allocated page; pages stay allocated and the highest index stays.
void PagedArrayClear(PagedArray* array);
// The highest index addressed, -1 when none.
int PagedArrayHighest(const PagedArray* array);
// Frees every page after the one holding element i (page 0 stays for i = -1) and sets the
// highest index to i. Kept pages keep their contents.
void PagedArrayTruncate(PagedArray* array, int i);
