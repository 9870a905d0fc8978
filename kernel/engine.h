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

#include <cstdint>

// Starts the kernel: the heap's reserves, the stream table, the default encoding, the start-up
// texts, the custom colours, the style tables, the preferences, the drawing metrics, the status
// line, the view scale, the genus names, the image store and the tools-folder scan. Returns 1 when
// the kernel is up; 0 when a step failed, with everything done so far undone.
int EngineStartup();
// Stops the kernel: saves the preferences when an exit asked for it, flushes the deferred calls,
// releases the image store, the menu items, the stream table, the status text and the custom
// colours, stops the registered services and frees the reserves.
void EngineShutdown();

// The pending kernel action: the exit command sets it, the shell's idle pass reads and clears it,
// and shut-down reads its first word (non-zero: save the preferences). User-interface thread only.
void EngineSetPending(uintptr_t firstWord, int secondWord);
// The flag; when it is set, the two words are copied out (either pointer may be null).
int EngineGetPending(uintptr_t* firstWord, int* secondWord);
void EngineClearPending();
