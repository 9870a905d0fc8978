// A growable array of pointers; see ptrvec.h.
#include "docfile/ptrvec.h"

#include "kernel/heap.h"

void PtrVecClear(PtrVec* vec) {
    vec->count = 0;
    vec->items = nullptr;
    vec->capacity = 0;
}

int PtrVecReserve(PtrVec* vec, uint32_t n) {
    if (n <= vec->capacity) return 1;
    void* block = vec->items;
    if (!KernelRealloc(0, size_t(n) * sizeof(void*), &block)) return 0;
    vec->items = static_cast<void**>(block);
    vec->capacity = n;
    return 1;
}

int PtrVecPush(PtrVec* vec, void* item) {
    if (vec->count == vec->capacity) {
        // The doubling is computed in size_t, so it cannot wrap to a smaller capacity.
        const size_t grown = vec->capacity == 0 ? 1 : size_t(vec->capacity) * 2;
        if (grown > UINT32_MAX || !PtrVecReserve(vec, uint32_t(grown))) return 0;
    }
    vec->items[vec->count++] = item;
    return 1;
}

void PtrVecFree(PtrVec* vec) {
    KernelFree(vec->items);
    PtrVecClear(vec);
}
