// The kernel's nesting counter: raised while loci, iterations, custom transformations, exact
// curve evaluations and picture meshes build or sample copies of objects; object-class
// visibility reads it.
#pragma once

#include <cstdint>

extern int16_t KernelNestingCounter;

// Raises the nesting counter for a scope.
struct NestingScope {
    NestingScope() { KernelNestingCounter++; }
    ~NestingScope() { KernelNestingCounter--; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};
