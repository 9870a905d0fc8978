// The hand-driven clock source; see fake_clock.h.
#include "tests/support/fake_clock.h"

static FakeClock* active = nullptr;

static int64_t fakeFrequency() {
    return active->frequency;
}
static int64_t fakeCounter() {
    return active->counter;
}
static uint32_t fakeTicks() {
    return active->ticks;
}
static void fakeSleep(uint32_t ms) {
    active->sleptMs += ms;
    active->sleeps++;
    active->AdvanceMs(ms);
}

static const ClockSource kFakeSource = {
    .frequency = fakeFrequency,
    .counter = fakeCounter,
    .tickCount = fakeTicks,
    .sleep = fakeSleep,
};

// Starts at one second, so that 0 (a "due now" deadline) lies in the past.
FakeClock::FakeClock(int64_t f) : frequency(f), counter(f), ticks(1000), sleptMs(0), sleeps(0) {
    active = this;
    previous_ = ClockSetSource(&kFakeSource);
}

FakeClock::~FakeClock() {
    ClockSetSource(previous_);
    active = nullptr;
}

void FakeClock::AdvanceMs(int64_t ms) {
    counter += ms * frequency / 1000;
    ticks += uint32_t(ms);
}
