// The image store; see imagestore.h.
#include "draw/imagestore.h"

#include "kernel/heap.h"

namespace {
void* store = nullptr;
}

// INTERIM: an empty store record; no images are kept or shared yet.
int ImageStoreCreate() {
    if (store) return 1;
    store = KernelAlloc(64, kAllocZero);
    return store ? 1 : 0;
}

// INTERIM: frees the empty store record.
void ImageStoreDestroy() {
    KernelFree(store);
    store = nullptr;
}

// INTERIM: no built-in images are cached yet.
void PicFreeImageCache() {}
