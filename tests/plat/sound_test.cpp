// The waveOut subset: ALSA on alsa-lib's null device (no hardware), recovery and fallback through
// the write seam, and the silent sink's timing on an injected clock.
#include "plat/sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The length of each test buffer. At 22050 Hz it lasts 149977324 ns, just under 150 ms, and the
// silent sink's tests step the clock by that amount.
constexpr int kFrames = 3307;
// 3307 frames at 22050 Hz, in nanoseconds (rounded down as the sink does).
constexpr int64_t kBufferNs = int64_t(kFrames) * 1000000000 / 22050;

// Counts WOM_DONE callbacks per header.
struct Completions {
    // Guards done and closed, which callbacks and the test use from different threads. afterClose
    // is atomic because the tests read it without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WAVEHDR*> done;
    std::atomic<int> afterClose{0};
    // Set once waveOutClose has returned; a completion that arrives later is counted in
    // afterClose.
    bool closed = false;

    // waveOut calls back through a plain function and one integer, so the integer carries the
    // address of the Completions object. It is used only after the message check, since other
    // messages need nothing from it.
    static void proc(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t) {
        auto* self = reinterpret_cast<Completions*>(instance);
        if (message != WOM_DONE) return;
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->closed) self->afterClose++;
        self->done.push_back(reinterpret_cast<WAVEHDR*>(header));
        self->changed.notify_all();
    }
    // Waits (at most 10 s) until n completions arrived.
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers completions that came before the wait as well as false wakeups. On
        // a timeout the result is false, so a lost callback fails the test and does not hang it.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return done.size() >= n; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return done.size();
    }
};

// The sink's clock in nanoseconds, moved only by the tests. It is atomic because the sink reads it
// while a test sets it.
std::atomic<int64_t> fakeNow{0};
int64_t fakeClock(void*) {
    return fakeNow.load();
}
const plat::SoundClock kFakeClock = {fakeClock, nullptr};

// Errors the seam injects before handing over to the real write.
std::atomic<int> injectPipe{0};
// Stays on until the fixture clears it, so each write fails, while injectPipe is used up by the
// first write that sees it.
std::atomic<int> injectNoDevice{0};
std::atomic<int> writes{0};
// The hardware parameters the refusing seam was asked for.
std::atomic<unsigned> askedChannels{0};
std::atomic<unsigned> askedRate{0};
int refuseParams(void*, unsigned channels, unsigned rate) {
    askedChannels = channels;
    askedRate = rate;
    // A negative errno value, as ALSA's own functions return on failure.
    return -EINVAL;
}

// Counts the attempt before it can fail, so a refused write and its repeat make two. Without an
// injected error the frames go on to the real write.
long seam(void* pcm, const void* frames, unsigned long count) {
    writes++;
    if (injectPipe.exchange(0)) return -EPIPE;
    if (injectNoDevice.load()) return -ENODEV;
    return plat::SoundAlsaWrite(pcm, frames, count);
}

class SoundAlsa : public ::testing::Test {
  protected:
    SoundAlsa() : data_(size_t(kFrames) * 2) {
        // Left and right carry the same ramp; the top value 3306 fits 16 bits.
        for (int i = 0; i < kFrames; ++i) data_[2 * i] = data_[2 * i + 1] = int16_t(i);
        // Clock, errors and counter are globals, so values left by an earlier test are cleared
        // here.
        fakeNow = 0;
        injectPipe = injectNoDevice = writes = 0;
    }
    ~SoundAlsa() override {
        // The name, the clock and the seams outlive a test; null puts the defaults back so that
        // the next test starts from them.
        plat::SoundSinkSetAlsaName(nullptr);
        plat::SoundSinkSetClock(nullptr);
        plat::SoundSinkSetWriteSeam(nullptr);
        plat::SoundSinkSetParamsSeam(nullptr);
    }
    HWAVEOUT Open() {
        // Two channels of 16 bits make 4 bytes a frame, and 22050 frames of that make 88200 bytes
        // a second.
        const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        HWAVEOUT h = nullptr;
        EXPECT_EQ(
            waveOutOpen(&h, WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(Completions::proc),
                        reinterpret_cast<uintptr_t>(&done_), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
        return h;
    }
    // Clears the header first, so no flag of an earlier use remains. The length is 3307 * 4 =
    // 13228 bytes, and all headers share the one sample buffer.
    void Prepare(HWAVEOUT h, WAVEHDR* header) {
        *header = {};
        header->lpData = reinterpret_cast<char*>(data_.data());
        header->dwBufferLength = uint32_t(kFrames * 4);
        ASSERT_EQ(waveOutPrepareHeader(h, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Closed is set only after waveOutClose returns, because the close itself may still hand back
    // queued buffers, and those do not count as late.
    void Close(HWAVEOUT h) {
        ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
        std::lock_guard<std::mutex> lock(done_.mutex);
        done_.closed = true;
    }
    std::vector<int16_t> data_;
    Completions done_;
};

TEST_F(SoundAlsa, TheNullDevicePlaysFiftyBuffers) {
    plat::SoundSinkSetAlsaName("null");
    HWAVEOUT h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plat::SoundSinkOf(h), plat::kSoundSinkAlsa);
    WAVEHDR headers[2];
    Prepare(h, &headers[0]);
    Prepare(h, &headers[1]);
    // Two in flight, each queued again once it came back.
    ASSERT_EQ(waveOutWrite(h, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // The two writes above and 48 in this loop make 50. Before each write all but one of the
    // earlier buffers must be back: at n = 2 that is header 0, at n = 3 header 1, and so on in
    // turn.
    for (size_t n = 2; n < 50; ++n) {
        ASSERT_TRUE(done_.waitFor(n - 1));
        WAVEHDR* back = headers + ((n - 2) % 2);
        // The flag must be set by the time the callback has run, since the program may reuse the
        // header from then on.
        EXPECT_TRUE(back->dwFlags & WHDR_DONE);
        ASSERT_EQ(waveOutWrite(h, back, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(done_.waitFor(50));
    // The sink falls back to silence on a device error, so this shows that the fifty buffers were
    // really played through ALSA.
    EXPECT_EQ(plat::SoundSinkOf(h), plat::kSoundSinkAlsa);
    EXPECT_EQ(waveOutUnprepareHeader(h, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    Close(h);
    EXPECT_EQ(done_.count(), 50u);
    EXPECT_EQ(done_.afterClose, 0);
}

TEST_F(SoundAlsa, AnUnderrunRecoversOnAlsa) {
    plat::SoundSinkSetAlsaName("null");
    plat::SoundSinkSetWriteSeam(seam);
    HWAVEOUT h = Open();
    ASSERT_NE(h, nullptr);
    WAVEHDR header;
    Prepare(h, &header);
    injectPipe = 1;
    ASSERT_EQ(waveOutWrite(h, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(done_.waitFor(1));
    // The first attempt was refused with EPIPE. The count may exceed 2, because one buffer may
    // take several writes.
    EXPECT_GE(writes.load(), 2) << "written again after the recovery";
    EXPECT_EQ(plat::SoundSinkOf(h), plat::kSoundSinkAlsa);
    Close(h);
}

TEST_F(SoundAlsa, AVanishedDeviceFallsBackToSilenceAndKeepsCompleting) {
    plat::SoundSinkSetAlsaName("null");
    plat::SoundSinkSetWriteSeam(seam);
    plat::SoundSinkSetClock(&kFakeClock);
    HWAVEOUT h = Open();
    ASSERT_NE(h, nullptr);
    WAVEHDR header;
    Prepare(h, &header);
    injectNoDevice = 1;
    // The call only queues the buffer and succeeds; the missing device shows up when the sink
    // writes, and the buffer must still complete.
    ASSERT_EQ(waveOutWrite(h, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // The fake clock stood at 0 when the buffer was queued, so in silence it is due after exactly
    // one buffer length.
    fakeNow = kBufferNs;
    ASSERT_TRUE(done_.waitFor(1));
    EXPECT_EQ(plat::SoundSinkOf(h), plat::kSoundSinkSilent);
    // Later buffers play silently in time.
    const int before = writes.load();
    ASSERT_EQ(waveOutWrite(h, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // The second buffer was queued at one length and is due at two, so three is past its end.
    fakeNow = 3 * kBufferNs;
    ASSERT_TRUE(done_.waitFor(2));
    // Once silent, the sink does not try the device again.
    EXPECT_EQ(writes.load(), before);
    Close(h);
}

TEST_F(SoundAlsa, WithoutADeviceTheSilentSinkKeepsTime) {
    // A name that ALSA does not know leads to the silent sink at open; the open itself succeeds.
    plat::SoundSinkSetAlsaName("dv_no_such_pcm");
    plat::SoundSinkSetClock(&kFakeClock);
    HWAVEOUT h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plat::SoundSinkOf(h), plat::kSoundSinkSilent);
    WAVEHDR headers[2];
    Prepare(h, &headers[0]);
    Prepare(h, &headers[1]);
    ASSERT_EQ(waveOutWrite(h, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Each row moves the clock and gives the total number of completions by then. The rows one
    // nanosecond before an end catch a buffer that finishes early.
    const struct {
        int64_t now;
        size_t done;
    } steps[] = {
        {kBufferNs - 1, 0},
        {kBufferNs, 1},
        {2 * kBufferNs - 1, 1},  // the second starts where the first ended
        {2 * kBufferNs, 2},
    };
    for (const auto& s : steps) {
        fakeNow = s.now;
        // The wait gives due completions time to arrive, and the pause after it shows up any that
        // come too soon. At 0 there is nothing to wait for.
        if (s.done) {
            ASSERT_TRUE(done_.waitFor(s.done)) << s.now;
        }
        // The writer looks at the clock every millisecond: give it a few looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(done_.count(), s.done) << "at " << s.now;
    }
    Close(h);
}

TEST_F(SoundAlsa, ResetReturnsEveryQueuedHeaderBeforeItReturns) {
    plat::SoundSinkSetAlsaName("dv_no_such_pcm");
    plat::SoundSinkSetClock(&kFakeClock);  // never advances: nothing plays out
    HWAVEOUT h = Open();
    ASSERT_NE(h, nullptr);
    WAVEHDR headers[3];
    for (WAVEHDR& header : headers) {
        Prepare(h, &header);
        ASSERT_EQ(waveOutWrite(h, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // A queued header belongs to the device: it can be neither unprepared nor queued a second time
    // until it comes back.
    EXPECT_EQ(waveOutUnprepareHeader(h, &headers[2], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutWrite(h, &headers[2], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    // Counted without waiting, since the reset must have made all callbacks by the time it
    // returns.
    EXPECT_EQ(done_.count(), 3u);
    {
        std::lock_guard<std::mutex> lock(done_.mutex);
        EXPECT_EQ(done_.done[0], &headers[0]) << "in queue order";
        EXPECT_EQ(done_.done[2], &headers[2]);
    }
    // With the flag cleared the header may be written again without preparing it anew, as the next
    // step does.
    for (WAVEHDR& header : headers) EXPECT_EQ(header.dwFlags & WHDR_INQUEUE, 0u);
    // Queued again and closed: the close returns it, and nothing calls back afterwards.
    ASSERT_EQ(waveOutWrite(h, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    Close(h);
    // Three headers from the reset and one from the close.
    EXPECT_EQ(done_.count(), 4u);
    // Leaves a stray callback time to arrive before afterClose is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(done_.afterClose, 0);
}

TEST_F(SoundAlsa, OpenRefusesWhatItCannotPlay) {
    const WAVEFORMATEX eight = {WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
    // Starts out non-null, so the check below proves that a failed open clears the handle.
    HWAVEOUT h = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &eight, reinterpret_cast<uintptr_t>(Completions::proc),
                          0, CALLBACK_FUNCTION),
              WAVERR_BADFORMAT);
    EXPECT_EQ(h, nullptr);
    const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    // The format is the one that opens elsewhere, so the refusal is due to the device number: here
    // only WAVE_MAPPER is accepted.
    EXPECT_EQ(waveOutOpen(&h, 0, &format, reinterpret_cast<uintptr_t>(Completions::proc), 0,
                          CALLBACK_FUNCTION),
              MMSYSERR_BADDEVICEID);
    WAVEHDR unprepared = {};
    EXPECT_EQ(waveOutWrite(nullptr, &unprepared, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
}

TEST_F(SoundAlsa, RefusedHardwareParametersFailTheOpenAndLeaveNothingOpen) {
    plat::SoundSinkSetAlsaName("null");
    plat::SoundSinkSetParamsSeam(refuseParams);
    const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    HWAVEOUT h = reinterpret_cast<HWAVEOUT>(1);
    // Unlike a device that is not there, one that refuses the parameters does not lead to the
    // silent sink: the open fails.
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(Completions::proc),
                          reinterpret_cast<uintptr_t>(&done_), CALLBACK_FUNCTION),
              MMSYSERR_ERROR);
    EXPECT_EQ(h, nullptr);
    // The refusing seam noted what it was asked for, which shows that the format's channels and
    // rate reach the device unchanged.
    EXPECT_EQ(askedChannels.load(), 2u);
    EXPECT_EQ(askedRate.load(), 22050u);
    // The refused device is closed and freed (the leak check would name it); the real setting
    // opens as before.
    plat::SoundSinkSetParamsSeam(nullptr);
    h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plat::SoundSinkOf(h), plat::kSoundSinkAlsa);
    Close(h);
    // Neither the refused open nor the one closed without a buffer may report a completion.
    EXPECT_EQ(done_.count(), 0u);
}

}  // namespace
