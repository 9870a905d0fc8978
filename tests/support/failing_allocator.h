// A raw allocator for the kernel heap that fails on a script, counts requests and tracks its live
// blocks, so that tests reach every out-of-memory path and see what leaked. New blocks (and the
// new tail of a grown block) are filled with kFill, so a missing zero-fill shows.
//
//   FailingAllocator fake;
//   RawAllocatorGuard guard(fake.Record());   // installs it; the destructor restores the previous
//   fake.FailFrom(3);                          // requests 0, 1, 2 succeed, later ones fail
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/heap.h"

class FailingAllocator {
  public:
    static constexpr unsigned char kFill = 0xA5;

    // The script; each call replaces the previous one and restarts the request numbering.
    void SucceedAlways();
    void FailNext(long k);         // the next k requests fail, later ones succeed
    void FailFrom(long m);         // requests m, m + 1, ... (counted from now, from 0) fail
    void FailAbove(size_t bytes);  // requests for more than bytes fail
    void FailAlways();

    long requests() const;      // allocate and reallocate requests since the last script
    long failures() const;      // of those, the ones refused
    size_t liveBlocks() const;  // blocks allocated through this fake, not yet freed
    std::vector<size_t> freedSizes() const;  // sizes of the freed blocks, in order of freeing

    KernelRawAllocator Record();

  private:
    bool refuse(size_t size);  // counts the request and applies the script
    static void* allocate(void* context, size_t size);
    static void* reallocate(void* context, void* block, size_t size);
    static void release(void* context, void* block);

    mutable std::mutex mutex_;
    long failNext_ = 0;
    long failFrom_ = -1;
    size_t failAbove_ = SIZE_MAX;
    long requests_ = 0;
    long failures_ = 0;
    std::unordered_map<void*, size_t> live_;
    std::vector<size_t> freed_;
};

// Installs a raw allocator for the guard's lifetime.
class RawAllocatorGuard {
  public:
    explicit RawAllocatorGuard(const KernelRawAllocator& allocator)
        : previous_(KernelSetRawAllocator(&allocator)) {}
    ~RawAllocatorGuard() { KernelSetRawAllocator(&previous_); }
    RawAllocatorGuard(const RawAllocatorGuard&) = delete;
    RawAllocatorGuard& operator=(const RawAllocatorGuard&) = delete;

  private:
    KernelRawAllocator previous_;
};
