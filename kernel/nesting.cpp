// The kernel's nesting counter; see nesting.h.
#include "kernel/nesting.h"

int16_t KernelNestingCounter = 0;
void (*KernelNestingLeftHook)() = nullptr;
