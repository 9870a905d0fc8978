// The audio stream across threads: the sink's writer thread completes buffers and clears busy
// flags while this (user-interface) thread queues, polls, closes and resets. Under
// ThreadSanitizer this shows any data race; AddressSanitizer shows a callback after the close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/sound.h"
#include "calc/sound.h"
#include "plat/sound.h"

namespace {

constexpr int kFrames = 3307;

// A clock running a thousand times faster than real time: a buffer plays in 0.15 ms.
int64_t fastClock(void*) {
    static const auto start = std::chrono::steady_clock::now();
    const auto since = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() * 1000;
}
// A clock that stands still: queued buffers stay queued until a reset returns them.
int64_t stillClock(void*) {
    return 0;
}

struct Record {
    Record() : record{} {
        record.voiceCount = 2;
        record.samplesPerBuffer = kFrames;
        record.bufferBytes = 2 * kFrames;
        for (int v = 0; v < 2; ++v)
            for (int s = 0; s < 2; ++s) {
                data[v][s].assign(kFrames, int16_t(v * 100 + s));
                record.samples[v][s] = data[v][s].data();
            }
    }
    SoundRecord record;
    std::vector<int16_t> data[2][2];
};

class SoundThreads : public ::testing::Test {
  protected:
    SoundThreads() {
        SoundPoolClose();
        plat::SoundSinkSetAlsaName("dv_no_such_pcm");  // the silent sink
    }
    ~SoundThreads() override {
        SoundPoolClose();
        plat::SoundSinkSetAlsaName(nullptr);
        plat::SoundSinkSetClock(nullptr);
    }
};

TEST_F(SoundThreads, TwoThousandBuffersQueuedAndPolledWhileTheSinkCompletesThem) {
    const plat::SoundClock fast = {fastClock, nullptr};
    plat::SoundSinkSetClock(&fast);
    Record r;
    ASSERT_EQ(SoundStreamOpenBody(&r.record), 0);
    int queued = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (queued < 2000 && std::chrono::steady_clock::now() < end) {
        for (int slot = 0; slot < 2 && queued < 2000; ++slot) {
            if (SoundStreamBusyBody(&r.record, slot)) continue;
            // The samples are written only while the slot is not queued.
            r.data[0][slot][0] = int16_t(queued);
            SoundStreamQueueBody(slot, &r.record);
            ++queued;
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(queued, 2000);
    SoundStreamCloseBody(&r.record);
    EXPECT_EQ(SoundPoolCount(), 1);
}

TEST_F(SoundThreads, CloseAndResetWhileCallbacksAreDue) {
    for (int round = 0; round < 200; ++round) {
        // Alternately: buffers finishing as the close comes, and buffers that only a reset returns.
        const plat::SoundClock fast = {fastClock, nullptr};
        const plat::SoundClock still = {stillClock, nullptr};
        plat::SoundSinkSetClock(round % 2 ? &still : &fast);
        if (round % 50 == 0) SoundPoolClose();  // new devices take the clock now and then
        auto* r = new Record;
        ASSERT_EQ(SoundStreamOpenBody(&r->record), 0);
        SoundStreamQueueBody(0, &r->record);
        SoundStreamQueueBody(1, &r->record);
        if (round % 3 == 0) SoundStreamBusyBody(&r->record, round % 2);
        SoundStreamCloseBody(&r->record);
        // The record goes at once: a callback after the close would touch freed memory.
        delete r;
    }
    EXPECT_EQ(SoundPoolCount(), 1);
}

}  // namespace
