// Clock and sleep over CLOCK_MONOTONIC.
#include "plat/clock.h"

#include <ctime>

// Reduces the monotonic clock to one 64-bit nanosecond count, from which the performance counter
// and the millisecond tick both derive.
static int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = 1000000000;
    return 1;
}

int QueryPerformanceCounter(int64_t* count) {
    *count = monotonicNs();
    return 1;
}

uint32_t GetTickCount() {
    return uint32_t(monotonicNs() / 1000000);
}

void Sleep(uint32_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns, keeping tv_nsec below 10^9 as nanosleep requires.
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0) {
        // Interrupted by a signal: sleep the rest.
    }
}
