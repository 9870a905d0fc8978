// Kernel start-up texts: the two ellipsis texts (string group 3 items 30 and 31) that the kernel
// shows where a text was cut.
#pragma once

// The ellipsis texts; empty until EngineLoadStrings runs at start-up.
extern const char16_t* KernelEllipsis;          // group 3 item 30
extern const char16_t* KernelEllipsisTemplate;  // group 3 item 31, ends cut template fills

// Loads both ellipsis texts (at most 15 characters each).
void EngineLoadStrings();

#include "kernel/notify.h"

// The kernel's shut-down listener list: services that must stop with the kernel (the worker pool,
// the sound output) register here; shut-down releases the list, calling each with a null subject.
extern ListenerList EngineShutdownListeners;
