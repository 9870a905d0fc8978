// The waveOut subset of the platform layer: one output device per open handle, fed by a writer
// thread that plays each queued header in order and calls back WOM_DONE once its last frame is
// out. Three sinks sit behind the one device record, chosen at waveOutOpen: ALSA ("default", or
// the name set for tests), a silent sink that consumes buffers in real time where no sound device
// exists, and a WAV file that tests install. ALSA types stay in the layer's sources.
#pragma once

#include <cstdint>

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;
using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr uint32_t CALLBACK_FUNCTION = 0x00030000u;
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Messages of the device callback.
inline constexpr uint32_t WOM_OPEN = 0x3BB;
inline constexpr uint32_t WOM_CLOSE = 0x3BC;
inline constexpr uint32_t WOM_DONE = 0x3BD;

// Header flags.
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct WAVEHDR {
    char* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uintptr_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    WAVEHDR* lpNext;  // the device's queue link
    uintptr_t reserved;
};

// The device callback: (device, message, instance data, header for WOM_DONE, 0). It runs on the
// device's writer thread, or on the caller's thread inside waveOutReset.
using WaveOutProc = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

// Opens the output: only WAVE_MAPPER, 16-bit PCM with one or two channels, CALLBACK_FUNCTION.
// MMSYSERR_ERROR when ALSA refuses the hardware parameters, MMSYSERR_NOMEM when memory or the
// writer thread cannot be had. A device that does not exist gives the silent sink, not an error.
MMRESULT waveOutOpen(HWAVEOUT* out, uint32_t deviceId, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t size);
// Clears the prepared flag; while the header is queued it stays prepared and the call answers
// WAVERR_STILLPLAYING.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t size);
// Queues a prepared header behind the others; WAVERR_UNPREPARED when it is not prepared.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t size);
// Stops the output and returns every queued header, the one playing included, with WOM_DONE
// before it returns.
MMRESULT waveOutReset(HWAVEOUT device);
// Resets, stops and joins the writer thread and frees the device; no callback runs afterwards.
MMRESULT waveOutClose(HWAVEOUT device);

namespace plat {

// A clock in nanoseconds of some monotonic time line; the default reads CLOCK_MONOTONIC.
struct SoundClock {
    int64_t (*now)(void* context);
    void* context;
};

// Tests: devices opened from now on write their frames to a RIFF/WAVE PCM file at path (created
// anew by the first device; later devices append), completing each buffer at once (clock null)
// or when the clock has passed the buffer's frames' time. The header's sizes are current after
// every buffer. Null path removes the sink. 1 on success.
int SoundSinkInstallWav(const char* path, const SoundClock* clock);

// Tests: the ALSA device name opened by later devices (null: "default"); the clock of the silent
// sink (null: CLOCK_MONOTONIC); and a seam replacing snd_pcm_writei (pcm, frames, count) ->
// frames written or a negative error code (null: the real call).
void SoundSinkSetAlsaName(const char* name);
void SoundSinkSetClock(const SoundClock* clock);
using SoundWriteSeam = long (*)(void* pcm, const void* frames, unsigned long count);
void SoundSinkSetWriteSeam(SoundWriteSeam seam);
// The real write, for a seam that hands over to it.
long SoundAlsaWrite(void* pcm, const void* frames, unsigned long count);
// Tests: a seam replacing the hardware-parameter setting of an opened ALSA device (pcm, channels,
// rate) -> 0 or a negative error code, which waveOutOpen answers with MMSYSERR_ERROR (null: the
// real setting).
using SoundParamsSeam = int (*)(void* pcm, unsigned channels, unsigned rate);
void SoundSinkSetParamsSeam(SoundParamsSeam seam);

// Which sink the device writes to now: 0 ALSA, 1 silent, 2 WAV.
inline constexpr int kSoundSinkAlsa = 0;
inline constexpr int kSoundSinkSilent = 1;
inline constexpr int kSoundSinkWav = 2;
int SoundSinkOf(HWAVEOUT device);

}  // namespace plat
