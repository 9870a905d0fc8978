#include "kernel/heap.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel/alert.h"
#include "kernel/check.h"

static void* rawAllocate(void*, size_t size) {
    return std::malloc(size);
}
static void* rawReallocate(void*, void* block, size_t size) {
    return std::realloc(block, size);
}
static void rawFree(void*, void* block) {
    std::free(block);
}

static constexpr KernelRawAllocator kDefaultRaw = {rawAllocate, rawReallocate, rawFree, nullptr};

static KernelRawAllocator g_raw = kDefaultRaw;
static void* g_reserveSmall;
static void* g_reserveLarge;
static KernelLowMemoryHandler g_lowMemoryHandler;
static std::thread::id g_uiThread;  // set by KernelHeapInit; default id means "not recorded"

KernelRawAllocator KernelSetRawAllocator(const KernelRawAllocator* allocator) {
    KernelRawAllocator previous = g_raw;
    g_raw = allocator ? *allocator : kDefaultRaw;
    return previous;
}

bool KernelOnUiThread() {
    if (g_uiThread != std::thread::id()) return g_uiThread == std::this_thread::get_id();
    return gettid() == getpid();
}

void KernelCheckUiThread(const char* what) {
    if (kKernelChecked && g_uiThread != std::thread::id() &&
        g_uiThread != std::this_thread::get_id()) {
        KernelBugStop("%s off the user-interface thread", what);
    }
}

// The reserves are unlocked state of the user-interface thread.
static void checkUiThread(const char* where) {
    if (!kKernelChecked) return;
    char what[96];
    std::snprintf(what, sizeof what, "%s: emergency reserves touched", where);
    KernelCheckUiThread(what);
}

// Gives up the large reserve if it exists, else the small one. Returns 0 when both are gone.
static int releaseReserve() {
    if (g_reserveLarge) {
        g_raw.free(g_raw.context, g_reserveLarge);
        g_reserveLarge = nullptr;
        return 1;
    }
    if (g_reserveSmall) {
        g_raw.free(g_raw.context, g_reserveSmall);
        g_reserveSmall = nullptr;
        return 1;
    }
    return 0;
}

void* KernelAlloc(size_t size, int flags) {
    // A zero-byte request may legally give null; serving one byte keeps null meaning "failed".
    if (size == 0) size = 1;
    // The system's own zeroed memory is not written here: a large block's pages then stay
    // untouched until they are used (a layer nothing is drawn into costs no page).
    const bool systemZero = (flags & kAllocZero) && g_raw.allocate == rawAllocate;
    auto take = [&] {
        return systemZero ? std::calloc(1, size) : g_raw.allocate(g_raw.context, size);
    };
    void* block = take();
    if (!block && !(flags & kAllocNoReserve)) {
        checkUiThread("KernelAlloc");
        while (!block && releaseReserve()) block = take();
    }
    if (block && (flags & kAllocZero) && !systemZero) std::memset(block, 0, size);
    return block;
}

int KernelRealloc(int allowReserves, size_t newSize, void** block) {
    if (newSize == 0) newSize = 1;  // a realloc to 0 bytes may free the block
    if (!*block) {
        void* fresh = KernelAlloc(newSize, allowReserves ? 0 : kAllocNoReserve);
        if (!fresh) return 0;
        *block = fresh;
        return 1;
    }
    void* moved = g_raw.reallocate(g_raw.context, *block, newSize);
    if (!moved && allowReserves) {
        checkUiThread("KernelRealloc");
        while (!moved && releaseReserve()) moved = g_raw.reallocate(g_raw.context, *block, newSize);
    }
    if (!moved) return 0;
    *block = moved;
    return 1;
}

void KernelFree(void* block) {
    if (block) g_raw.free(g_raw.context, block);
}

void KernelReservesAlloc() {
    checkUiThread("KernelReservesAlloc");
    if (!g_reserveSmall) g_reserveSmall = g_raw.allocate(g_raw.context, kReserveSmallSize);
    if (!g_reserveLarge) g_reserveLarge = g_raw.allocate(g_raw.context, kReserveLargeSize);
}

int KernelHeapInit() {
    g_uiThread = std::this_thread::get_id();
    KernelReservesAlloc();
    g_lowMemoryHandler = EngineFatalStop;
    return 1;
}

int KernelReservesFree() {
    checkUiThread("KernelReservesFree");
    KernelFree(g_reserveLarge);
    g_reserveLarge = nullptr;
    KernelFree(g_reserveSmall);
    g_reserveSmall = nullptr;
    return 1;
}

int KernelReservesPresent() {
    return (g_reserveSmall ? kReserveSmall : 0) | (g_reserveLarge ? kReserveLarge : 0);
}

int KernelReserveRestore() {
    checkUiThread("KernelReserveRestore");
    if (!g_reserveLarge && g_reserveSmall) {
        g_reserveLarge = g_raw.allocate(g_raw.context, kReserveLargeSize);
    }
    return g_reserveLarge ? 0 : 1;
}

int EngineReserveRestore() {
    if (!KernelReserveRestore()) return 0;
    AlertShowError(kResultNoMemory, 1);
    return 1;
}

KernelLowMemoryHandler KernelSetLowMemoryHandler(KernelLowMemoryHandler handler) {
    KernelLowMemoryHandler previous = g_lowMemoryHandler;
    g_lowMemoryHandler = handler;
    return previous;
}

void KernelLowMemoryCheck() {
    if (!g_reserveSmall && g_lowMemoryHandler) g_lowMemoryHandler();
}

// Ending the process here would lose every unsaved document; the alert tells the user to save.
void EngineFatalStop() {
    AlertShowError(kResultNoMemory, 1);
}

void* RtAlloc(size_t size) {
    return g_raw.allocate(g_raw.context, size ? size : 1);
}

void* RtRealloc(void* block, size_t size) {
    if (!block) return RtAlloc(size);
    return g_raw.reallocate(g_raw.context, block, size ? size : 1);
}

void RtFree(void* block) {
    KernelFree(block);
}
