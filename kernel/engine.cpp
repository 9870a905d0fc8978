// Kernel start-up texts; see engine.h.
#include "kernel/engine.h"

#include "kernel/strgroup.h"

ListenerList EngineShutdownListeners;

static char16_t ellipsisBuffers[2][16];

const char16_t* KernelEllipsis = ellipsisBuffers[0];
const char16_t* KernelEllipsisTemplate = ellipsisBuffers[1];

void EngineLoadStrings() {
    StrGroupLoadW(3, 30, ellipsisBuffers[0], 16);
    StrGroupLoadW(3, 31, ellipsisBuffers[1], 16);
    KernelEllipsis = ellipsisBuffers[0];
    KernelEllipsisTemplate = ellipsisBuffers[1];
}
