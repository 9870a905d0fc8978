// Memory for the kernel services of this module group (idle tasks, deferred calls, listener
// nodes, converted strings). One place names the allocators these modules use, so they can move
// onto the kernel heap's run-time wrappers and failure injection without touching the callers.
#pragma once

#include <cstddef>

// INTERIM: plain malloc/free until the kernel heap's run-time wrappers and KernelAlloc exist.
void* SvcRtAlloc(size_t size);
void SvcRtFree(void* p);
void* SvcKernelAlloc(size_t size);
void SvcKernelFree(void* p);
