/*
 * Maps an element index to memory in two steps: the high bits choose a directory slot, the low
 * bits a place in that slot's page. PagedArrayAt goes through PagedArraySlot, which grows the
 * directory and allocates the page on demand, so even a plain lookup can allocate and raises the
 * highest index. Growth reallocates only the directory, so element addresses hold until their page
 * is freed by PagedArrayTruncate or PagedArrayFree.
 */
#include "kernel/pagedarray.h"

#include <cstring>

#include "kernel/heap.h"

static constexpr int64_t kMaxPageBytes = int64_t(1) << 30;

static int64_t pageBytes(const PagedArray* a) {
    return int64_t(a->pageMask + 1) * a->elementSize;
}

PagedArray* PagedArrayCreate(int minPerPage, int elementSize, int expectedCount, int flags) {
    if (elementSize < 1) return nullptr;
    int64_t size = elementSize + (elementSize & 1);
    // A minPerPage of 20 gives 32 elements and a shift of 5; index 70 then lies in page 2 as
    // element 6.
    int64_t want = minPerPage > 8 ? minPerPage : 8;
    int64_t perPage = 8;
    int shift = 3;
    while (perPage < want) {
        perPage <<= 1;
        ++shift;
    }
    // This limit also ensures that the element size, mask and byte offsets fit in an int.
    if (perPage * size > kMaxPageBytes) return nullptr;
    int64_t expected = expectedCount == 0 ? 100 : expectedCount;
    int64_t slots = 2 * expected / perPage;
    if (slots < 1) slots = 1;

    PagedArray* a = static_cast<PagedArray*>(KernelAlloc(sizeof(PagedArray), flags));
    if (!a) return nullptr;
    // Zeroed because a null slot is what marks a page as not yet allocated.
    a->directory =
        static_cast<uint8_t**>(KernelAlloc(size_t(slots) * sizeof(uint8_t*), flags | kAllocZero));
    if (!a->directory) {
        KernelFree(a);
        return nullptr;
    }
    a->elementSize = int(size);
    a->pageMask = int(perPage - 1);
    a->pageShift = shift;
    a->directorySize = int(slots);
    a->flags = uint16_t(flags);
    a->highest = -1;
    return a;
}

void PagedArrayFree(PagedArray* array) {
    if (!array) return;
    for (int p = 0; p < array->directorySize; ++p) KernelFree(array->directory[p]);
    KernelFree(array->directory);
    KernelFree(array);
}

int PagedArrayAllocPage(PagedArray* array, int p) {
    void* page = KernelAlloc(size_t(pageBytes(array)), array->flags | kAllocZero);
    if (!page) return 0;
    array->directory[p] = static_cast<uint8_t*>(page);
    return 1;
}

int PagedArrayGrowDirectory(PagedArray* array, int p) {
    int64_t slots = int64_t(array->directorySize) + array->directorySize / 4;
    // 25 slots grow to 31, which serves p = 30; p = 40 needs 41.
    if (slots <= p) slots = int64_t(p) + 1;
    if (slots > INT32_MAX) return 0;
    void* dir = array->directory;
    if (!KernelRealloc(1, size_t(slots) * sizeof(uint8_t*), &dir)) return 0;
    array->directory = static_cast<uint8_t**>(dir);
    // The added slots hold no valid addresses until cleared, and PagedArraySlot would take garbage
    // for a page.
    for (int64_t s = array->directorySize; s < slots; ++s) array->directory[s] = nullptr;
    array->directorySize = int(slots);
    return 1;
}

int PagedArraySlot(PagedArray* array, int i, uint8_t** page, int* offset) {
    *page = nullptr;
    *offset = 0;
    if (!array || i < 0) return 0;
    int p = i >> array->pageShift;
    if (p >= array->directorySize && !PagedArrayGrowDirectory(array, p)) return 0;
    if (!array->directory[p] && !PagedArrayAllocPage(array, p)) return 0;
    // Raised only once the page exists, so a failed call leaves the highest index as it was.
    if (i > array->highest) array->highest = i;
    *page = array->directory[p];
    *offset = (i & array->pageMask) * array->elementSize;
    return 1;
}

void* PagedArrayAt(PagedArray* array, int i) {
    uint8_t* page;
    int offset;
    if (!PagedArraySlot(array, i, &page, &offset)) return nullptr;
    return page + offset;
}

void PagedArrayClear(PagedArray* array) {
    size_t bytes = size_t(pageBytes(array));
    for (int p = 0; p < array->directorySize; ++p) {
        if (array->directory[p]) std::memset(array->directory[p], 0, bytes);
    }
}

int PagedArrayHighest(const PagedArray* array) {
    return array->highest;
}

void PagedArrayTruncate(PagedArray* array, int i) {
    if (i < -1) i = -1;
    // With 8 elements per page, i = 17 keeps pages 0 to 2, including elements 18 to 23 with their
    // old values.
    int keep = i < 0 ? 0 : i >> array->pageShift;
    for (int p = keep + 1; p < array->directorySize; ++p) {
        KernelFree(array->directory[p]);
        array->directory[p] = nullptr;
    }
    array->highest = i;
}
