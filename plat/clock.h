// Clock and sleep of the platform layer: the performance counter is CLOCK_MONOTONIC in
// nanoseconds, so its frequency is 10^9; the tick count is CLOCK_MONOTONIC in milliseconds,
// wrapping at 2^32.
#pragma once

#include <cstdint>

// 1 and the counter's ticks per second (10^9); 0 when no counter exists.
int QueryPerformanceFrequency(int64_t* frequency);
// 1 and the counter's current value.
int QueryPerformanceCounter(int64_t* count);
// Milliseconds of the monotonic clock, modulo 2^32.
uint32_t GetTickCount();
// Suspends the calling thread for ms milliseconds.
void Sleep(uint32_t ms);
