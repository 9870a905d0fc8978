// The shell's audio stream on the WAV sink: interleaving, busy flags, the device pool and its
// shut-down listener, out of memory at each step; and the kernel's playback through it, every
// sample of the file compared with a direct evaluation of the function.
#include "app/sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/shellsvc.h"
#include "calc/sound.h"
#include "kernel/engine.h"
#include "kernel/notify.h"
#include "plat/sound.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/command_state.h"
#include "tests/support/fake_services.h"
#include "tests/support/wav_frames.h"

namespace {

// Frames in one buffer: at the 22050 frames per second used by Ns this is just under 0.15 seconds.
constexpr int kFrames = 3307;
using wavtest::Frame;
using wavtest::kSilenceFrames;
using wavtest::ReadWav;

// A sound record of the kernel's shape with its own samples: slot s of voice v holds
// base(v, s) + i.
struct TestRecord {
    // The record points into this object's own vectors, so a copy would still refer to the samples
    // of the object it was copied from. Both voices are filled even when one is declared. A sample
    // takes two bytes, hence bufferBytes is twice the frame count.
    explicit TestRecord(int voices) : record{} {
        record.voiceCount = voices;
        record.samplesPerBuffer = kFrames;
        record.bufferBytes = 2 * kFrames;
        for (int v = 0; v < 2; ++v)
            for (int s = 0; s < 2; ++s) {
                data[v][s].resize(kFrames);
                for (int i = 0; i < kFrames; ++i) data[v][s][i] = int16_t(Base(v, s) + i);
                record.samples[v][s] = data[v][s].data();
            }
    }
    // The four ramps do not overlap: voice 0 runs from 100 to 3406 and from 5100 to 8406, voice 1
    // from -20000 to -16694 and from -15000 to -11694. A sample in the file thus tells its voice,
    // slot and index, and the values fit 16 bits.
    static int Base(int voice, int slot) { return (voice ? -20000 : 100) + slot * 5000; }
    SoundRecord record;
    std::vector<int16_t> data[2][2];
};

// Polls every 200 microseconds and gives up after ten seconds with false, so a buffer that stays
// busy fails the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Time for the sink in nanoseconds, which stands still until a test stores a new value. Playback
// thus advances exactly as far as the test says.
std::atomic<int64_t> clockNow{0};
int64_t testClock(void*) {
    return clockNow.load();
}
const plat::SoundClock kTestClock = {testClock, nullptr};
constexpr int64_t Ns(int64_t frames) {
    // Multiplies before dividing to keep the precision; the result is rounded down. For 3307
    // frames it gives 149977324 ns.
    return frames * 1000000000 / 22050;
}

int ListenerCount() {
    int n = 0;
    // Nodes marked as removed can still be linked in the list, so they are passed over.
    for (ListenerNode* node = EngineShutdownListeners; node; node = node->next) n += !node->removed;
    return n;
}

class SoundStreamPool : public ::testing::Test {
  protected:
    SoundStreamPool() {
        // The process id keeps test processes that run at the same time from writing to one file.
        path_ = ::testing::TempDir() + "dv_sound_pool_" + std::to_string(::getpid()) + ".wav";
        SoundPoolClose();
        clockNow = 0;
    }
    ~SoundStreamPool() override {
        // The pool is closed before the sink is taken away and the file deleted, because pooled
        // devices stay open on that sink.
        SoundPoolClose();
        plat::SoundSinkInstallWav(nullptr, nullptr);
        plat::SoundSinkSetAlsaName(nullptr);
        plat::SoundSinkSetParamsSeam(nullptr);
        std::remove(path_.c_str());
    }
    void Install(const plat::SoundClock* clock) {
        ASSERT_EQ(plat::SoundSinkInstallWav(path_.c_str(), clock), 1);
    }
    // Plays both slots once and closes; the device pool is closed so the file is complete.
    std::vector<Frame> PlayOnce(TestRecord& t) {
        // Queues slot 0, waits until it has played, then does the same with slot 1, so the file
        // holds them in that order. Closing the stream just hands its device to the pool; closing
        // the pool is what finishes the file before it is read.
        EXPECT_EQ(SoundStreamOpenBody(&t.record), 0);
        for (int slot = 0; slot < 2; ++slot) {
            SoundStreamQueueBody(slot, &t.record);
            EXPECT_TRUE(WaitUntil([&] { return !SoundStreamBusyBody(&t.record, slot); }));
        }
        SoundStreamCloseBody(&t.record);
        EXPECT_EQ(t.record.stream, nullptr);
        SoundPoolClose();
        return ReadWav(path_);
    }
    std::string path_;
};

TEST_F(SoundStreamPool, MonoPlaysOnBothChannelsAndStereoKeepsItsOrder) {
    for (int voices = 1; voices <= 2; ++voices) {
        Install(nullptr);
        TestRecord t(voices);
        const std::vector<Frame> frames = PlayOnce(t);
        // A lower bound: the leading silence and both buffers must be there, and frames after them
        // are not judged here.
        ASSERT_GE(frames.size(), size_t(kSilenceFrames + 2 * kFrames)) << voices;
        for (int i = 0; i < kSilenceFrames; ++i) EXPECT_EQ(frames[i], (Frame{0, 0})) << i;
        for (int slot = 0; slot < 2; ++slot)
            for (int i = 0; i < kFrames; ++i) {
                const int16_t left = int16_t(TestRecord::Base(0, slot) + i);
                // With one voice the right channel has to repeat the left, though the record also
                // holds samples for voice 1; those must not be heard.
                const int16_t right = voices == 2 ? int16_t(TestRecord::Base(1, slot) + i) : left;
                ASSERT_EQ(frames[kSilenceFrames + slot * kFrames + i], (Frame{left, right}))
                    << voices << " voices, slot " << slot << ", frame " << i;
            }
    }
}

TEST_F(SoundStreamPool, BusyFlagsFollowQueueingAndCompletion) {
    Install(&kTestClock);
    TestRecord t(1);
    ASSERT_EQ(SoundStreamOpenBody(&t.record), 0);
    EXPECT_EQ(SoundStreamBusyBody(&t.record, 0), 0);
    SoundStreamQueueBody(0, &t.record);
    SoundStreamQueueBody(1, &t.record);
    EXPECT_EQ(SoundStreamBusyBody(&t.record, 0), 1);
    EXPECT_EQ(SoundStreamBusyBody(&t.record, 1), 1);
    // The silence, then slot 0 have played.
    clockNow = Ns(kSilenceFrames) + Ns(kFrames);
    ASSERT_TRUE(WaitUntil([&] { return !SoundStreamBusyBody(&t.record, 0); }));
    // Slot 1 is given real time in which a wrong completion would show; the test clock does not
    // move.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(SoundStreamBusyBody(&t.record, 1), 1);
    // A write the device refuses (slot 1 is still queued) clears its flag at once.
    SoundStreamQueueBody(1, &t.record);
    EXPECT_EQ(SoundStreamBusyBody(&t.record, 1), 0);
    SoundStreamCloseBody(&t.record);
}

TEST_F(SoundStreamPool, ClosingWithBothBuffersQueuedPoolsTheDeviceForTheNextStream) {
    Install(&kTestClock);  // the clock stands still: nothing finishes by itself
    TestRecord t(2);
    ASSERT_EQ(SoundStreamOpenBody(&t.record), 0);
    SoundStreamQueueBody(0, &t.record);
    SoundStreamQueueBody(1, &t.record);
    // While a stream holds the device the pool is empty. It enters the pool on closing, even with
    // both buffers unplayed.
    EXPECT_EQ(SoundPoolCount(), 0);
    SoundStreamCloseBody(&t.record);
    EXPECT_EQ(t.record.stream, nullptr);
    EXPECT_EQ(SoundPoolCount(), 1);
    // The next stream takes it, reset, and plays on it.
    TestRecord u(1);
    ASSERT_EQ(SoundStreamOpenBody(&u.record), 0);
    EXPECT_EQ(SoundPoolCount(), 0);
    SoundStreamQueueBody(0, &u.record);
    // Jumps about 45 seconds ahead, far past the silence and the one queued buffer, so that buffer
    // must finish. The device was last used for two voices and now plays one.
    clockNow = Ns(1000000);
    EXPECT_TRUE(WaitUntil([&] { return !SoundStreamBusyBody(&u.record, 0); }));
    SoundStreamCloseBody(&u.record);
    EXPECT_EQ(SoundPoolCount(), 1);
}

TEST_F(SoundStreamPool, TheShutDownListenerIsRegisteredOnceAndClosesThePool) {
    Install(nullptr);
    TestRecord t(1);
    ASSERT_EQ(SoundStreamOpenBody(&t.record), 0);
    SoundStreamCloseBody(&t.record);
    EXPECT_EQ(SoundPoolListenerRegistered(), 1);
    // Counted after the first open has registered the listener; a second open and close must leave
    // the number alone.
    const int listeners = ListenerCount();
    ASSERT_EQ(SoundStreamOpenBody(&t.record), 0);
    SoundStreamCloseBody(&t.record);
    EXPECT_EQ(ListenerCount(), listeners);
    EXPECT_EQ(SoundPoolCount(), 1);
    // The kernel's shut-down releases its listeners: the pooled device is closed.
    NotifyReleaseAll(&EngineShutdownListeners);
    EXPECT_EQ(SoundPoolCount(), 0);
    EXPECT_EQ(SoundPoolListenerRegistered(), 0);
}

TEST_F(SoundStreamPool, OutOfMemoryAtEachStepReleasesTheStream) {
    Install(nullptr);
    TestRecord t(1);
    // The listener is registered before the sweep (it stays, by design).
    ASSERT_EQ(SoundStreamOpenBody(&t.record), 0);
    SoundStreamCloseBody(&t.record);
    // Emptied so that the first run of the sweep has to allocate a device and cannot take a pooled
    // one.
    SoundPoolClose();
    // Round m lets m allocations through and refuses those after them, so the failure moves one
    // step further each time. The sweep ends with the first round in which nothing was refused.
    for (long m = 0;; ++m) {
        int rc = -1;
        size_t live = 0;
        const long refused = calctest::RunFailingFrom(
            m,
            [&] {
                rc = SoundStreamOpenBody(&t.record);
                if (rc == 0) SoundStreamCloseBody(&t.record);
                // A pooled device would count as live memory, so the pool is closed within the
                // measured run.
                SoundPoolClose();
            },
            &live);
        EXPECT_EQ(live, 0u) << m;
        EXPECT_EQ(t.record.stream, nullptr) << m;
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_GE(m, 4) << "stream, device, two buffers";
            break;
        }
        // A refusal the kernel's reserves made good lets the open succeed.
        if (rc != 0) {
            EXPECT_EQ(rc, 100) << m;
        }
        // Stops the sweep if the refusals do not end.
        ASSERT_LT(m, 40);
    }
}

int refuseParams(void*, unsigned, unsigned) {
    // ALSA functions report errors as negative errno values, and the seam answers in the same
    // form.
    return -EINVAL;
}

TEST_F(SoundStreamPool, RefusedHardwareParametersAnswer418AndPoolNoDevice) {
    // ALSA's null device (no WAV sink installed), whose parameters the seam refuses.
    plat::SoundSinkSetAlsaName("null");
    plat::SoundSinkSetParamsSeam(refuseParams);
    TestRecord t(2);
    EXPECT_EQ(SoundStreamOpenBody(&t.record), 418);
    EXPECT_EQ(t.record.stream, nullptr);
    EXPECT_EQ(SoundPoolCount(), 0);
    EXPECT_EQ(SoundStreamBusyBody(&t.record, 0), 0);
    SoundStreamCloseBody(&t.record);  // nothing to close: no effect
    // With the seam gone the same record opens normally, so the refused attempt has left nothing
    // in it that gets in the way.
    plat::SoundSinkSetParamsSeam(nullptr);
    ASSERT_EQ(SoundStreamOpenBody(&t.record), 0) << "the real setting opens";
    SoundStreamCloseBody(&t.record);
    EXPECT_EQ(SoundPoolCount(), 1);
}

// --- The kernel's playback through the stream ---

std::vector<int> boxes;
int countBox(uint32_t, const char16_t*, void*, int, const char16_t*) {
    boxes.push_back(1);
    return 0;
}

using wavtest::Tone;

class SoundPlayback : public SoundStreamPool {
  protected:
    static ShellServices Shell() {
        // Starts from the recording services and puts the real stream functions in place of four
        // of them. SoundStart, SoundRefill and SoundFree then drive the stream tested above, and
        // message boxes are merely counted.
        ShellServices s = RecordingShellServices();
        s.SoundStreamOpen = SoundStreamOpenBody;
        s.SoundStreamQueue = SoundStreamQueueBody;
        s.SoundStreamClose = SoundStreamCloseBody;
        s.SoundStreamBusy = SoundStreamBusyBody;
        s.UiMessageBox = countBox;
        return s;
    }
    calctest::CalcSketch sketch_{0};
    ShellServicesGuard shell_{Shell()};
};

TEST_F(SoundPlayback, TheFileHoldsTheFunctionAndOneFadeAfterAChange) {
    Install(nullptr);
    boxes.clear();
    GObj* a = calctest::MakeParameter(1);
    // $0 stands for the parameter a, so a is the amplitude of a 440 Hz sine: 1 at the start, 0.5
    // after the change.
    GObj* f = calctest::MakeFunction("$0*sin(2*pi*440*x)", {a});
    ASSERT_NE(f, nullptr);
    f->defined = 1;
    EXPECT_EQ(SoundCommand(f, nullptr), 1);
    EXPECT_TRUE(boxes.empty());
    SoundRecord* r = nullptr;
    ASSERT_EQ(SoundStart(f, nullptr, &r), 0);
    int64_t changedAt = -1;
    for (int poll = 0; poll < 200; ++poll) {
        // A refill needs a free slot, so each round waits until one of the two has been played.
        ASSERT_TRUE(WaitUntil([&] { return !SoundStreamBusy(r, 0) || !SoundStreamBusy(r, 1); }));
        if (poll == 100) {
            // The value is set directly, without a recompute, so the counts of both objects are
            // raised by hand to mark them as changed. nextSample is read before the refill and is
            // therefore the first sample made with the new amplitude.
            calctest::AsCalc(a)->part.num.value = 0.5;
            a->recomputeCount++;
            f->recomputeCount++;
            changedAt = r->nextSample;
        }
        SoundRefill(r);
    }
    SoundFree(r);
    SoundPoolClose();
    const std::vector<Frame> frames = ReadWav(path_);
    ASSERT_GT(int64_t(frames.size()), kSilenceFrames + changedAt + 2 * kFrames);
    for (int i = 0; i < kSilenceFrames; ++i) ASSERT_EQ(frames[i], (Frame{0, 0}));
    const int64_t played = int64_t(frames.size()) - kSilenceFrames;
    const int64_t whole = played / kFrames * kFrames;
    // What follows the leading silence is a whole number of buffers, optionally with one more
    // stretch of silence at the end. The comparison below covers the whole buffers.
    EXPECT_TRUE(played == whole || played == whole + kSilenceFrames) << played;
    for (int64_t n = 0; n < whole; ++n) {
        double v;
        if (n < changedAt) {
            v = Tone(n, 1);
        } else if (n < changedAt + kFrames) {
            // Over one buffer the old tone fades into the new one. At the change w is 0 and the
            // amplitude 1; at frame 1653 of the fade w is about 0.5 and the amplitude about 0.75;
            // after the last frame it is 0.5. Both tones use the same n, so the phase does not
            // jump.
            const double w = double(n - changedAt) / kFrames;
            v = (1 - w) * Tone(n, 1) + w * Tone(n, 0.5);
        } else {
            v = Tone(n, 0.5);
        }
        const int16_t s = wavtest::SampleOf(v);
        ASSERT_EQ(frames[kSilenceFrames + n], (Frame{s, s})) << "sample " << n;
    }
}

}  // namespace
