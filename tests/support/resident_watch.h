// The process's resident memory watched on a thread of its own: memory an operation takes and
// gives back before it returns is seen too, which two looks before and after would miss.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

namespace plattest {

// The resident set in bytes, from /proc/self/statm (its second field, in pages); 0 when unread.
inline uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// Samples the resident set every millisecond from construction until Growth is asked.
class ResidentWatch {
  public:
    ResidentWatch() : base_(ResidentBytes()), peak_(base_) {
        sampler_ = std::thread([this] {
            while (!stop_.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ResidentWatch() { stop(); }
    ResidentWatch(const ResidentWatch&) = delete;
    ResidentWatch& operator=(const ResidentWatch&) = delete;

    // Stops the watch (after a last sample): the largest growth over the first sample, in bytes.
    uint64_t Growth() {
        stop();
        return peak_.load() - base_;
    }

  private:
    void sample() {
        const uint64_t now = ResidentBytes();
        uint64_t peak = peak_.load();
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
    }
    void stop() {
        if (!sampler_.joinable()) return;
        stop_ = true;
        sampler_.join();
        sample();
    }

    const uint64_t base_;
    std::atomic<uint64_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

}  // namespace plattest
