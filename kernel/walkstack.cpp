// Walk stacks; see walkstack.h.
#include "kernel/walkstack.h"

#include <cstring>

#include "kernel/heap.h"

WalkStack::~WalkStack() {
    if (frames_ != local_) KernelFree(frames_);
}

bool WalkStack::Grow() {
    // Doubling keeps the number of moves logarithmic; the count of frames is bounded by the
    // number of objects, far below the limit checked here.
    if (capacity_ > INT32_MAX / 2) return false;
    const int32_t capacity = capacity_ * 2;
    auto* frames = static_cast<WalkFrame*>(KernelAlloc(sizeof(WalkFrame) * size_t(capacity), 0));
    if (!frames) return false;
    std::memcpy(frames, frames_, sizeof(WalkFrame) * size_t(count_));
    if (frames_ != local_) KernelFree(frames_);
    frames_ = frames;
    capacity_ = capacity;
    return true;
}
