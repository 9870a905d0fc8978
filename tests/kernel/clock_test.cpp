#include "kernel/clock.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace {

TEST(KernelClock, AddMsRoundsToCounterTicks) {
    struct Case {
        int64_t frequency;
        int64_t ms;
        int64_t ticks;
    };
    const Case cases[] = {
        {10000000, 33, 330000},   {1001, 1, 1}, {1001, -1, -1},
        {1001, -1001, -1002},     {1000, 0, 0}, {10000000, -33, -330000},
        {1000000000, 1, 1000000}, {1999, 1, 2}, {1999, -1, -2},
    };
    for (const Case& c : cases) {
        FakeClock clock(c.frequency);
        ClockStamp s = 1000;
        ClockAddMs(&s, c.ms);
        EXPECT_EQ(s - 1000, c.ticks) << c.frequency << " Hz, " << c.ms << " ms";
        EXPECT_EQ(ClockMsToUnits(c.ms), c.ticks);
        EXPECT_EQ(ClockMsToUnits(-c.ms), -c.ticks) << "negative amounts mirror positive ones";
    }
}

TEST(KernelClock, ReachedOfNowAndOfZero) {
    FakeClock clock;
    ClockStamp now;
    ClockNow(&now);
    EXPECT_EQ(ClockReached(now), 1);
    EXPECT_EQ(ClockReached(0), 1);
    EXPECT_EQ(ClockReached(now + 1), 0);
    ClockStamp deadline;
    ClockDeadline(&deadline, 33);
    clock.AdvanceMs(32);
    EXPECT_EQ(ClockReached(deadline), 0);
    clock.AdvanceMs(1);
    EXPECT_EQ(ClockReached(deadline), 1);
}

// Tick-count stamps wrap every 2^32 ms: a deadline made before the wrap is reached after it, not
// 49 days later, and the units between two stamps count across it, both ways.
TEST(KernelClock, TickCountStampsCompareAcrossTheWrap) {
    FakeClock clock(0);
    clock.ticks = 0xFFFFFFFFu - 9;  // wraps 10 ms from now
    ClockStamp before;
    ClockNow(&before);
    ClockStamp deadline;
    ClockDeadline(&deadline, 30);
    clock.AdvanceMs(29);
    ClockStamp now;
    ClockNow(&now);
    EXPECT_LT(now, before);  // the tick count wrapped
    EXPECT_EQ(ClockReached(deadline), 0);
    EXPECT_EQ(ClockUnitsBetween(now, deadline), 1);
    EXPECT_EQ(ClockUnitsBetween(deadline, now), -1);
    EXPECT_EQ(ClockUnitsBetween(before, now), 29);
    clock.AdvanceMs(1);
    EXPECT_EQ(ClockReached(deadline), 1);
    // The sleep until a deadline past the wrap lasts the milliseconds left.
    clock.ticks = 0xFFFFFFFFu - 4;
    ClockDeadline(&deadline, 20);
    const int64_t slept = clock.sleptMs;
    ClockSleepUntil(deadline);
    EXPECT_EQ(clock.sleptMs - slept, 20);
}

TEST(KernelClock, StateTwoWithoutAFrequency) {
    FakeClock clock(0);
    EXPECT_EQ(ClockState(), 0);  // installing a source resets the choice
    ClockStamp s;
    ClockNow(&s);
    EXPECT_EQ(ClockState(), 2);
    EXPECT_EQ(s, 1000);  // the tick count
    ClockAddMs(&s, 33);
    EXPECT_EQ(s, 1033);
    EXPECT_EQ(ClockMsToUnits(-5), -5);
}

TEST(KernelClock, InstallingASourceChoosesAgain) {
    {
        FakeClock counter;
        ClockInit();
        EXPECT_EQ(ClockState(), 1);
        FakeClock ticks(0);
        ClockInit();
        EXPECT_EQ(ClockState(), 2);
    }
    ClockInit();  // the platform source: CLOCK_MONOTONIC in nanoseconds
    EXPECT_EQ(ClockState(), 1);
    EXPECT_EQ(ClockMsToUnits(1), 1000000);
}

TEST(KernelClock, SleepTickAdvancesTheFakeClockBy100Ms) {
    FakeClock clock;
    ClockStamp before;
    ClockNow(&before);
    ClockSleepTick();
    ClockStamp after;
    ClockNow(&after);
    EXPECT_EQ(clock.sleptMs, 100);
    EXPECT_EQ(after - before, ClockMsToUnits(100));
}

}  // namespace
