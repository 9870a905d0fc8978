/*
 * Wraps the C library's heap with a scripted refusal test, run under one mutex together with the
 * bookkeeping. Allocation and reallocation ask the script first and touch the heap only if it
 * agrees; release is never refused. The context pointer in the record leads back to the instance,
 * which must outlive its installation.
 */
#include "tests/support/failing_allocator.h"

#include <cstdlib>
#include <cstring>

void FailingAllocator::SucceedAlways() {
    std::lock_guard lock(mutex_);
    failNext_ = 0;
    failFrom_ = -1;
    failAbove_ = SIZE_MAX;
    requests_ = failures_ = 0;
}

void FailingAllocator::FailNext(long k) {
    // Called before locking, because it takes the same non-recursive mutex.
    SucceedAlways();
    std::lock_guard lock(mutex_);
    failNext_ = k;
}

void FailingAllocator::FailFrom(long m) {
    SucceedAlways();
    std::lock_guard lock(mutex_);
    failFrom_ = m;
}

void FailingAllocator::FailAbove(size_t bytes) {
    SucceedAlways();
    std::lock_guard lock(mutex_);
    failAbove_ = bytes;
}

void FailingAllocator::FailAlways() {
    FailFrom(0);
}

long FailingAllocator::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

long FailingAllocator::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

size_t FailingAllocator::liveBlocks() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

std::vector<size_t> FailingAllocator::freedSizes() const {
    std::lock_guard lock(mutex_);
    return freed_;
}

KernelRawAllocator FailingAllocator::Record() {
    return {allocate, reallocate, release, this};
}

// The caller must hold the mutex. Numbering starts at 0: after FailFrom(3), requests 0 to 2 pass
// and n = 3 is the first refused. A request matching several conditions counts as one failure.
bool FailingAllocator::refuse(size_t size) {
    long n = requests_++;
    bool fail = false;
    if (failNext_ > 0) {
        --failNext_;
        fail = true;
    }
    if (failFrom_ >= 0 && n >= failFrom_) fail = true;
    if (size > failAbove_) fail = true;
    if (fail) ++failures_;
    return fail;
}

void* FailingAllocator::allocate(void* context, size_t size) {
    auto* self = static_cast<FailingAllocator*>(context);
    std::lock_guard lock(self->mutex_);
    if (self->refuse(size)) return nullptr;
    void* block = std::malloc(size);
    if (!block) return nullptr;
    std::memset(block, kFill, size);
    self->live_[block] = size;
    return block;
}

void* FailingAllocator::reallocate(void* context, void* block, size_t size) {
    auto* self = static_cast<FailingAllocator*>(context);
    std::lock_guard lock(self->mutex_);
    // A refused request leaves the old block untouched and still tracked, as a failed realloc
    // does.
    if (self->refuse(size)) return nullptr;
    auto it = self->live_.find(block);
    // The old size of a block not tracked here is unknown, so the new size is used and no tail is
    // filled.
    size_t old = it == self->live_.end() ? size : it->second;
    void* moved = std::realloc(block, size);
    if (!moved) return nullptr;
    // Erased before the insertion below, since realloc may return the same address.
    if (it != self->live_.end()) self->live_.erase(it);
    // Growing from 16 to 24 bytes fills the 8 bytes from offset 16; shrinking fills nothing.
    if (size > old) std::memset(static_cast<unsigned char*>(moved) + old, kFill, size - old);
    self->live_[moved] = size;
    return moved;
}

// Blocks from the C library's malloc (made before the fake was installed) are freed the same way.
void FailingAllocator::release(void* context, void* block) {
    if (!block) return;
    auto* self = static_cast<FailingAllocator*>(context);
    std::lock_guard lock(self->mutex_);
    auto it = self->live_.find(block);
    if (it != self->live_.end()) {
        self->freed_.push_back(it->second);
        self->live_.erase(it);
    }
    std::free(block);
}
