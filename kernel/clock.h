// The kernel clock: ClockStamp values in performance-counter ticks, or in milliseconds of the
// tick count where no counter exists. The source is a replaceable record so that tests drive
// time by hand; the choice between counter and tick count is made once per installed source.
#pragma once

#include <cstdint>

// A time stamp: counter ticks in state 1, milliseconds in state 2.
using ClockStamp = int64_t;

// Where time comes from. Every field is required.
struct ClockSource {
    int64_t (*frequency)();      // counter ticks per second; 0 = no counter (state 2)
    int64_t (*counter)();        // the counter's current value
    uint32_t (*tickCount)();     // milliseconds, modulo 2^32
    void (*sleep)(uint32_t ms);  // suspends the thread for ms milliseconds
};

// The platform layer's counter, tick count and sleep.
const ClockSource* ClockPlatformSource();

// Installs a source (null: the platform's) and returns the previous one. The one-time choice of
// state is reset, so the next clock call chooses again. User-interface thread only.
const ClockSource* ClockSetSource(const ClockSource* source);

// 0 not yet chosen, 1 performance counter, 2 tick count.
int ClockState();

// Chooses the state once: 1 when the source has a counter frequency, else 2.
void ClockInit();

// The counter, or the tick count with a high half of 0.
void ClockNow(ClockStamp* stamp);

// Adds ms milliseconds: (ms * frequency + 500) / 1000 ticks in state 1, ms in state 2. A negative
// amount subtracts the conversion of its magnitude, so rounding is symmetric. Exact while
// |ms| * frequency stays below 2^63 (about 106 days at 10^9 Hz).
void ClockAddMs(ClockStamp* stamp, int64_t ms);

// The same conversion as a value.
int64_t ClockMsToUnits(int64_t ms);

// ClockNow, then ClockAddMs.
void ClockDeadline(ClockStamp* stamp, int64_t ms);

// Clock units from one stamp to another, negative when to is earlier. Tick-count stamps (state 2)
// wrap every 2^32 ms and a deadline made near the wrap lies past it, so there the difference is
// taken modulo 2^32 as a signed count: stamps within 2^31 ms of each other compare right across
// the wrap.
int64_t ClockUnitsBetween(ClockStamp from, ClockStamp to);

// 1 when stamp is not later than now (by ClockUnitsBetween); stamp 0, no deadline, always is.
int ClockReached(ClockStamp stamp);

// Sleeps 100 ms through the source.
void ClockSleepTick();

// Sleeps through the source until stamp is reached: each sleep lasts the whole milliseconds left,
// rounded up, so the wait never spins. Returns at once for a stamp already reached.
void ClockSleepUntil(ClockStamp stamp);
