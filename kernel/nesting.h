// The kernel's nesting counter: raised while loci, iterations, custom transformations, exact
// curve evaluations and picture meshes build or sample copies of objects; object-class
// visibility reads it.
#pragma once

#include <cstdint>

extern int16_t KernelNestingCounter;

// Called when the nesting counter returns to 0, once the sampled state is gone: work held back
// while sampling (the updates of renamed texts) runs there. Set by the label code.
extern void (*KernelNestingLeftHook)();

// Lowers the nesting counter; at 0 runs the hook.
inline void NestingLower() {
    if (--KernelNestingCounter == 0 && KernelNestingLeftHook) KernelNestingLeftHook();
}

// Raises the nesting counter for a scope.
struct NestingScope {
    NestingScope() { KernelNestingCounter++; }
    ~NestingScope() { NestingLower(); }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};
