// The kernel clock over a replaceable source; see clock.h.
#include "kernel/clock.h"

#include "plat/clock.h"

// A failed query counts as frequency 0, which makes ClockInit choose the tick count.
static int64_t platFrequency() {
    int64_t f = 0;
    return QueryPerformanceFrequency(&f) ? f : 0;
}

static int64_t platCounter() {
    int64_t c = 0;
    QueryPerformanceCounter(&c);
    return c;
}

static const ClockSource kPlatform = {
    .frequency = platFrequency,
    .counter = platCounter,
    .tickCount = GetTickCount,
    .sleep = Sleep,
};

static const ClockSource* source = &kPlatform;
static int state = 0;
static int64_t frequency = 0;

const ClockSource* ClockPlatformSource() {
    return &kPlatform;
}

const ClockSource* ClockSetSource(const ClockSource* s) {
    const ClockSource* old = source;
    source = s ? s : &kPlatform;
    // Stamps do not record their source or unit, so those taken before a change of source should
    // not be compared with later ones.
    state = 0;
    frequency = 0;
    return old;
}

int ClockState() {
    return state;
}

// The clock functions call this on demand; state 1 guarantees a frequency above 0, which
// ClockSleepUntil divides by.
void ClockInit() {
    if (state != 0) return;
    frequency = source->frequency();
    state = frequency > 0 ? 1 : 2;
}

void ClockNow(ClockStamp* stamp) {
    ClockInit();
    *stamp = state == 1 ? source->counter() : ClockStamp(source->tickCount());
}

int64_t ClockMsToUnits(int64_t ms) {
    ClockInit();
    if (state != 1) return ms;
    // Negative amounts convert their magnitude, so -1 ms is exactly minus the ticks of +1 ms.
    if (ms < 0) return -((-ms * frequency + 500) / 1000);
    // Adding 500 rounds to the nearest tick: at 32768 Hz, 1 ms gives 33268 / 1000 = 33 ticks.
    return (ms * frequency + 500) / 1000;
}

void ClockAddMs(ClockStamp* stamp, int64_t ms) {
    *stamp += ClockMsToUnits(ms);
}

void ClockDeadline(ClockStamp* stamp, int64_t ms) {
    ClockNow(stamp);
    ClockAddMs(stamp, ms);
}

int64_t ClockUnitsBetween(ClockStamp from, ClockStamp to) {
    ClockInit();
    // From 0xFFFFFF00 to 0x100 the low 32 bits differ by 0x200, so the result is 512 ms and not a
    // large negative number.
    if (state == 2) return int64_t(int32_t(uint32_t(uint64_t(to) - uint64_t(from))));
    return to - from;
}

int ClockReached(ClockStamp stamp) {
    if (stamp == 0) return 1;
    ClockStamp now;
    ClockNow(&now);
    return ClockUnitsBetween(stamp, now) >= 0 ? 1 : 0;
}

void ClockSleepTick() {
    ClockInit();
    source->sleep(100);
}

void ClockSleepUntil(ClockStamp stamp) {
    // The stamp is checked again after each sleep, since one sleep may be capped or end early.
    for (;;) {
        if (ClockReached(stamp)) return;
        ClockStamp now;
        ClockNow(&now);
        int64_t left = ClockUnitsBetween(now, stamp);
        // Whole seconds and the remainder are converted apart, because left * 1000 could overflow
        // on a long wait. Adding frequency - 1 rounds up: 1 tick at 32768 Hz gives 1 ms, not 0.
        if (state == 1)
            left = left / frequency * 1000 + (left % frequency * 1000 + frequency - 1) / frequency;
        // A sleep of whole milliseconds; very long waits go in steps the source's argument holds.
        source->sleep(left > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(left));
    }
}
