// Allocators of the kernel services; see svcmem.h.
#include "kernel/svcmem.h"

#include <cstdlib>

// INTERIM: plain malloc/free until the kernel heap's run-time wrappers and KernelAlloc exist.
void* SvcRtAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void SvcRtFree(void* p) {
    std::free(p);
}
void* SvcKernelAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void SvcKernelFree(void* p) {
    std::free(p);
}
