// A clock source advanced by hand. Constructing one installs it (the clock chooses its state
// again); the destructor restores the previous source. Sleeping advances it.
//
//   FakeClock clock;              // 10^9 ticks per second, counter at 1 s
//   clock.AdvanceMs(33);
#pragma once

#include <cstdint>

#include "kernel/clock.h"

class FakeClock {
  public:
    explicit FakeClock(int64_t frequency = 1000000000);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Moves both the counter and the tick count on by ms milliseconds.
    void AdvanceMs(int64_t ms);

    int64_t frequency;  // ticks per second; 0 = no counter (state 2)
    int64_t counter;    // the counter's value
    uint32_t ticks;     // the tick count, milliseconds
    int64_t sleptMs;    // total milliseconds slept through the source
    int64_t sleeps;     // calls of the source's sleep

  private:
    const ClockSource* previous_;
};
