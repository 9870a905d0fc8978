// Kernel heap: every kernel block comes from one process-wide raw allocator record. KernelAlloc and
// KernelRealloc add two emergency reserves on top of it, given up (the large one first) before an
// allocation is allowed to fail, so that an action that runs out of memory can still finish and
// report it. The run-time wrappers (RtAlloc...) use the same record without the reserves; they
// serve the small records the kernel links into its own lists and may be called from worker
// threads.
//
// The reserve state is user-interface-thread state without a lock. Once KernelHeapInit has run,
// checked builds stop when the reserve path runs on any other thread.
#pragma once

#include <cstddef>

// The raw allocator under every kernel block: malloc, realloc and free by default. Tests replace it
// to inject failures. reallocate leaves the block untouched when it fails.
struct KernelRawAllocator {
    void* (*allocate)(void* context, size_t size);                 // new block or null
    void* (*reallocate)(void* context, void* block, size_t size);  // moved block or null
    void (*free)(void* context, void* block);                      // block may be null
    void* context;                                                 // passed to each call
};

// Installs a raw allocator (null restores the default) and returns the one it replaces. Blocks
// stay owned by whichever allocator made them, so a test that installs its own frees what it
// allocated before it restores the previous one, or uses one that frees with the C library.
KernelRawAllocator KernelSetRawAllocator(const KernelRawAllocator* allocator);

// Allocation flags. Callers also pass 0x01, 0x02, 0x08 and 0x20, which the heap ignores.
inline constexpr int kAllocZero = 0x04;       // fill the new block with zero bytes
inline constexpr int kAllocNoReserve = 0x80;  // fail at once rather than give up a reserve

inline constexpr size_t kReserveSmallSize = 10240;
inline constexpr size_t kReserveLargeSize = 40960;

// Bits of KernelReservesPresent.
inline constexpr int kReserveSmall = 1;
inline constexpr int kReserveLarge = 2;

// A new block of size bytes (0 is served as 1), or null when even the reserves could not make room.
// Reserves given up on the way stay given up, also when the call finally fails.
void* KernelAlloc(size_t size, int flags);

// Resizes *block to newSize bytes (0 is served as 1); a null *block is allocated afresh. Returns 1
// and stores the new address, or 0 leaving the block and *block as they were. With allowReserves
// 0 no reserve is given up.
int KernelRealloc(int allowReserves, size_t newSize, void** block);

// Frees a block of KernelAlloc, KernelRealloc or RtAlloc; null is ignored.
void KernelFree(void* block);

// Allocates whichever reserves are missing, the small one first, without checking the results.
void KernelReservesAlloc();
// KernelReservesAlloc, then installs EngineFatalStop as the low-memory handler and remembers the
// calling thread as the user-interface thread. Returns 1.
int KernelHeapInit();
// Frees the large reserve, then the small one. Returns 1.
int KernelReservesFree();
// Which reserves exist now: kReserveSmall | kReserveLarge.
int KernelReservesPresent();

// When the large reserve is missing and the small one exists, tries to allocate a new large one.
// Returns 1 when the large reserve is still missing afterwards, else 0. A lost small reserve stays
// lost until shut-down.
int KernelReserveRestore();
// KernelReserveRestore; when that returns 1, also shows alert 100 (out of memory). Callers refuse
// the action they were about to start when it returns 1.
int EngineReserveRestore();

// Whether the calling thread is the user-interface thread: the one KernelHeapInit recorded, or
// before that the process's main thread.
bool KernelOnUiThread();

// Checked builds stop when called on a thread other than the user-interface thread (once
// KernelHeapInit has recorded it); what names the caller in the message.
void KernelCheckUiThread(const char* what);

// Installs the low-memory handler (null for none) and returns the previous one.
using KernelLowMemoryHandler = void (*)();
KernelLowMemoryHandler KernelSetLowMemoryHandler(KernelLowMemoryHandler handler);
// Calls the low-memory handler when the small reserve is gone.
void KernelLowMemoryCheck();
// The low-memory handler that start-up installs: shows alert 100 and returns, so that the user
// can still save the open documents.
void EngineFatalStop();

// Run-time allocator: the raw allocator without reserves, for records that may be allocated off
// the user-interface thread. A size of 0 is served as 1. RtRealloc returns the moved block, or null
// leaving the old one valid.
void* RtAlloc(size_t size);
void* RtRealloc(void* block, size_t size);
void RtFree(void* block);
