// Walk stacks: the explicit, growable stacks on which the graph walks run, so that a chain of any
// length is walked in constant native stack. A frame names an object and the index of the next
// item of one of its lists; it never holds an address inside the arena, since a callback run
// during the walk may allocate there and move the block. Frames past the first few come from the
// kernel heap.
#pragma once

#include <cstdint>

struct GObj;

struct WalkFrame {
    GObj* obj;     // the object whose list is being walked
    int32_t next;  // index of the next item to take
};

class WalkStack {
  public:
    WalkStack() = default;
    ~WalkStack();
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;

    // Pushes a frame. false when the stack cannot grow (out of memory); the stack is unchanged.
    bool Push(GObj* obj, int32_t next) {
        if (count_ == capacity_ && !Grow()) return false;
        frames_[count_++] = {obj, next};
        return true;
    }
    // The top frame; valid until the next Push.
    WalkFrame& Top() { return frames_[count_ - 1]; }
    void Pop() { --count_; }
    bool Empty() const { return count_ == 0; }
    int32_t Count() const { return count_; }

  private:
    static constexpr int32_t kLocalFrames = 32;
    bool Grow();

    WalkFrame local_[kLocalFrames];
    WalkFrame* frames_ = local_;
    int32_t count_ = 0;
    int32_t capacity_ = kLocalFrames;
};
