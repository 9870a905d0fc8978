// Merging and splitting points; see merge.h.
#include "kernel/merge.h"

// INTERIM: MergeApply: merging is not built and nothing writes type-3 entries; nothing to apply.
int MergeApply(int, uint8_t*, uint32_t, uint8_t*, uint32_t, int) {
    return 1;
}

// INTERIM: MergeOntoApply: merging is not built and nothing writes type-4 entries.
int MergeOntoApply(int, uint8_t*) {
    return 1;
}

// INTERIM: SplitSharedApply: splitting is not built and nothing writes type-5 entries.
void SplitSharedApply(int, uint8_t*, uint32_t) {}

// INTERIM: SplitFromApply: splitting is not built and nothing writes type-6 entries.
void SplitFromApply(uint8_t*, int) {}

// INTERIM: FlipApply: merging is not built and nothing writes type-29 entries.
void FlipApply(uint32_t, uint8_t*) {}
