// The waveOut subset on ALSA, a silent sink and a WAV sink; see sound.h.
#include "plat/sound.h"

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

struct WaveOutDevice {
    std::mutex mutex;
    std::condition_variable wake;  // the writer: a header queued, a reset or the end
    std::condition_variable idle;  // waveOutReset: the playing header was returned
    WAVEHDR* head = nullptr;       // queued headers the writer has not taken
    WAVEHDR** tail = &head;
    WAVEHDR* playing = nullptr;  // the header the writer works on
    uint64_t resets = 0;         // bumped by waveOutReset: the playing header stops
    bool quit = false;
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    int channels = 2;
    uint32_t rate = 22050;
    int sink = plat::kSoundSinkSilent;  // written by the writer only after open; read under mutex
    snd_pcm_t* pcm = nullptr;           // the writer's alone once it runs
    plat::SoundClock clock{};
    int64_t playEnd = 0;  // nanoseconds on the clock when the silent output runs dry
    pthread_t thread{};
};

namespace {

int64_t monotonicNow(void*) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long realWrite(void* pcm, const void* frames, unsigned long count) {
    return snd_pcm_writei(static_cast<snd_pcm_t*>(pcm), frames, count);
}

// A ring of about one buffer (0.15 s), so the sound runs about two buffers behind.
int realParams(void* pcm, unsigned channels, unsigned rate) {
    return snd_pcm_set_params(static_cast<snd_pcm_t*>(pcm), SND_PCM_FORMAT_S16_LE,
                              SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 150000);
}

// Settings the tests change; read by waveOutOpen and the writers.
std::mutex settingsMutex;
std::string alsaName = "default";
plat::SoundClock silentClock{monotonicNow, nullptr};
plat::SoundWriteSeam writeSeam = realWrite;
plat::SoundParamsSeam paramsSeam = realParams;

// The WAV sink, shared by every device opened while it is installed.
struct WavSink {
    FILE* file = nullptr;
    uint32_t dataBytes = 0;
    int headerWritten = 0;
    plat::SoundClock clock{};
};
std::mutex wavMutex;
WavSink wav;

void put16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The 44-byte RIFF/WAVE header for the current data size.
void wavWriteHeader(int channels, uint32_t rate) {
    unsigned char h[44] = {};
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + wav.dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, WAVE_FORMAT_PCM);
    put16(h + 22, uint32_t(channels));
    put32(h + 24, rate);
    put32(h + 28, rate * uint32_t(channels) * 2);
    put16(h + 32, uint32_t(channels) * 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, wav.dataBytes);
    std::fseek(wav.file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, wav.file);
    std::fseek(wav.file, 0, SEEK_END);
    std::fflush(wav.file);
}

void wavAppend(const WaveOutDevice* d, const char* data, uint32_t bytes) {
    std::lock_guard<std::mutex> lock(wavMutex);
    if (!wav.file) return;
    if (!wav.headerWritten) {
        wavWriteHeader(d->channels, d->rate);
        wav.headerWritten = 1;
    }
    std::fseek(wav.file, 0, SEEK_END);
    if (std::fwrite(data, 1, bytes, wav.file) == bytes) wav.dataBytes += bytes;
    wavWriteHeader(d->channels, d->rate);
}

void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// True once a reset or the end asks the writer to give the playing header back.
bool stopAsked(WaveOutDevice* d, uint64_t resets) {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->quit || d->resets != resets;
}

// Waits on the device's clock until frames have played after the previous output, or after
// queuedAt when the output had run dry; false when a reset or the end came first (the output then
// runs dry at once).
bool waitFrames(WaveOutDevice* d, uint64_t resets, long frames, int64_t queuedAt) {
    const int64_t begin = d->playEnd > queuedAt ? d->playEnd : queuedAt;
    const int64_t end = begin + frames * int64_t(1000000000) / int64_t(d->rate);
    std::unique_lock<std::mutex> lock(d->mutex);
    while (!d->quit && d->resets == resets) {
        if (d->clock.now(d->clock.context) >= end) {
            d->playEnd = end;
            return true;
        }
        d->wake.wait_for(lock, std::chrono::milliseconds(1));
    }
    d->playEnd = 0;
    return false;
}

// Gives up ALSA for the rest of the device's life: later buffers play silently.
void fallBackToSilent(WaveOutDevice* d) {
    snd_pcm_t* pcm = d->pcm;
    d->pcm = nullptr;
    if (pcm) snd_pcm_close(pcm);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->sink = plat::kSoundSinkSilent;
    d->playEnd = 0;
}

// Writes the frames to ALSA, recovering from underruns and suspends; false when a reset or the end
// stopped it. A device error that does not recover switches to the silent sink, which plays the
// rest in time.
bool playAlsa(WaveOutDevice* d, uint64_t resets, const int16_t* frames, long count,
              int64_t queuedAt) {
    plat::SoundWriteSeam write;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        write = writeSeam;
    }
    int failures = 0;
    while (count > 0) {
        if (stopAsked(d, resets)) {
            snd_pcm_drop(d->pcm);
            snd_pcm_prepare(d->pcm);
            return false;
        }
        const long r = write(d->pcm, frames, (unsigned long)count);
        if (r > 0) {
            frames += r * d->channels;
            count -= r;
            failures = 0;
            continue;
        }
        if (r == -EAGAIN || r == 0) {
            snd_pcm_wait(d->pcm, 10);
            continue;
        }
        int e = int(r);
        if (r == -ESTRPIPE) {
            for (int i = 0; i < 50 && (e = snd_pcm_resume(d->pcm)) == -EAGAIN; ++i)
                snd_pcm_wait(d->pcm, 10);
            if (e < 0) e = snd_pcm_prepare(d->pcm);
        } else if (r == -EPIPE) {
            e = snd_pcm_prepare(d->pcm);
        }
        if ((r != -EPIPE && r != -ESTRPIPE) || e < 0 || ++failures > 8) {
            fallBackToSilent(d);
            return waitFrames(d, resets, count, queuedAt);
        }
    }
    return true;
}

// Plays one header on the device's sink; false when stopped early.
bool playHeader(WaveOutDevice* d, uint64_t resets, WAVEHDR* h) {
    const long frames = long(h->dwBufferLength) / (2 * d->channels);
    int sink;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        sink = d->sink;
    }
    if (sink == plat::kSoundSinkAlsa)
        return playAlsa(d, resets, reinterpret_cast<const int16_t*>(h->lpData), frames,
                        int64_t(h->reserved));
    if (sink == plat::kSoundSinkWav) {
        if (stopAsked(d, resets)) return false;
        wavAppend(d, h->lpData, uint32_t(frames) * 2 * uint32_t(d->channels));
        if (!d->clock.now) return true;
    }
    return waitFrames(d, resets, frames, int64_t(h->reserved));
}

void* writerMain(void* argument) {
    WaveOutDevice* d = static_cast<WaveOutDevice*>(argument);
    std::unique_lock<std::mutex> lock(d->mutex);
    for (;;) {
        d->wake.wait(lock, [d] { return d->quit || d->head; });
        if (d->quit) break;
        WAVEHDR* h = d->head;
        d->head = h->lpNext;
        if (!d->head) d->tail = &d->head;
        h->lpNext = nullptr;
        d->playing = h;
        const uint64_t resets = d->resets;
        lock.unlock();
        playHeader(d, resets, h);
        lock.lock();
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        lock.unlock();
        d->callback(d, WOM_DONE, d->instance, reinterpret_cast<uintptr_t>(h), 0);
        lock.lock();
        d->playing = nullptr;
        d->idle.notify_all();
    }
    return nullptr;
}

// Opens ALSA for the device: 0 on success, 1 when there is no device (silent sink), -1 when the
// hardware parameters were refused.
int openAlsa(WaveOutDevice* d, const std::string& name, plat::SoundParamsSeam setParams) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quietAlsaErrors); });
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return 1;
    if (setParams(pcm, unsigned(d->channels), d->rate) < 0) {
        snd_pcm_close(pcm);
        return -1;
    }
    d->pcm = pcm;
    return 0;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* out, uint32_t deviceId, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags) {
    if (!out) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    if (deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 ||
        format->nChannels < 1 || format->nChannels > 2 || format->nSamplesPerSec == 0)
        return WAVERR_BADFORMAT;
    if ((flags & CALLBACK_FUNCTION) != CALLBACK_FUNCTION || !callback) return MMSYSERR_INVALPARAM;
    WaveOutDevice* d = new (std::nothrow) WaveOutDevice;
    if (!d) return MMSYSERR_NOMEM;
    d->callback = reinterpret_cast<WaveOutProc>(callback);
    d->instance = instance;
    d->channels = format->nChannels;
    d->rate = format->nSamplesPerSec;
    std::string name;
    plat::SoundParamsSeam setParams;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        name = alsaName;
        d->clock = silentClock;
        setParams = paramsSeam;
    }
    bool wavSink = false;
    {
        std::lock_guard<std::mutex> lock(wavMutex);
        if (wav.file) {
            wavSink = true;
            d->clock = wav.clock;
        }
    }
    if (wavSink) {
        d->sink = plat::kSoundSinkWav;
    } else {
        const int r = openAlsa(d, name, setParams);
        if (r < 0) {
            delete d;
            return MMSYSERR_ERROR;
        }
        d->sink = r == 0 ? plat::kSoundSinkAlsa : plat::kSoundSinkSilent;
    }
    if (pthread_create(&d->thread, nullptr, writerMain, d) != 0) {
        if (d->pcm) snd_pcm_close(d->pcm);
        delete d;
        return MMSYSERR_NOMEM;
    }
    *out = d;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT d, WAVEHDR* h, uint32_t size) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!h || size < sizeof(WAVEHDR) || (!h->lpData && h->dwBufferLength))
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(d->mutex);
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT d, WAVEHDR* h, uint32_t size) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT d, WAVEHDR* h, uint32_t size) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    h->lpNext = nullptr;
    // The silent time line starts when the header is queued, not when the writer takes it.
    h->reserved = d->clock.now ? uintptr_t(d->clock.now(d->clock.context)) : 0;
    *d->tail = h;
    d->tail = &h->lpNext;
    d->wake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT d) {
    if (!d) return MMSYSERR_INVALHANDLE;
    WAVEHDR* returned;
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        ++d->resets;
        returned = d->head;
        d->head = nullptr;
        d->tail = &d->head;
        d->wake.notify_all();
        d->idle.wait(lock, [d] { return !d->playing; });
        for (WAVEHDR* h = returned; h; h = h->lpNext)
            h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    }
    while (returned) {
        WAVEHDR* next = returned->lpNext;
        returned->lpNext = nullptr;
        d->callback(d, WOM_DONE, d->instance, reinterpret_cast<uintptr_t>(returned), 0);
        returned = next;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT d) {
    if (!d) return MMSYSERR_INVALHANDLE;
    waveOutReset(d);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->quit = true;
        d->wake.notify_all();
    }
    pthread_join(d->thread, nullptr);
    if (d->pcm) snd_pcm_close(d->pcm);
    delete d;
    return MMSYSERR_NOERROR;
}

namespace plat {

int SoundSinkInstallWav(const char* path, const SoundClock* clock) {
    std::lock_guard<std::mutex> lock(wavMutex);
    if (wav.file) std::fclose(wav.file);
    wav = WavSink{};
    if (!path) return 1;
    wav.file = std::fopen(path, "w+b");
    if (clock) wav.clock = *clock;
    return wav.file ? 1 : 0;
}

void SoundSinkSetAlsaName(const char* name) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    alsaName = name ? name : "default";
}

void SoundSinkSetClock(const SoundClock* clock) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    silentClock = clock && clock->now ? *clock : SoundClock{monotonicNow, nullptr};
}

void SoundSinkSetWriteSeam(SoundWriteSeam seam) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    writeSeam = seam ? seam : realWrite;
}

void SoundSinkSetParamsSeam(SoundParamsSeam seam) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    paramsSeam = seam ? seam : realParams;
}

long SoundAlsaWrite(void* pcm, const void* frames, unsigned long count) {
    return realWrite(pcm, frames, count);
}

int SoundSinkOf(HWAVEOUT d) {
    if (!d) return -1;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->sink;
}

}  // namespace plat
