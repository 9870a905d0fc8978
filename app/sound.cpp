// The shell's audio stream; see sound.h.
#include "app/sound.h"

#include <cstring>
#include <mutex>
#include <new>

#include "calc/sound.h"
#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/notify.h"
#include "plat/sound.h"

// Plays sound records through waveOut devices. Opening a stream takes an idle device from the pool
// list or opens a new one, prepares two data buffers and a short silence, and sets record->stream,
// through which the other calls reach the device. Queueing sets a slot's busy flag and the
// callback clears it; the stream's lock covers only these flags. Closing puts the device back into
// the pool, still open, for the next stream.
struct SoundDevice {
    SoundDevice* next;  // the pool's link
    WAVEHDR headers[2];
    SoundRecord* owner;  // the record whose stream uses the device
    HWAVEOUT handle;
    WAVEHDR silence;
    char silenceData[32];
};

// Lives in a zeroed kernel block, so pointers and flags start at 0; only the mutex needs
// constructing and destroying by hand, and lockReady records that it was built.
struct SoundStream {
    SoundDevice* device;
    std::mutex lock;
    int lockReady;
    int32_t busy[2];
    char* buffers[2];  // device buffers of 4 x L bytes
};

namespace {

constexpr int kOutOfMemory = 100;
constexpr int kDeviceError = 418;

SoundDevice* pool = nullptr;
ListenerNode* shutdownNode = nullptr;

int mapResult(MMRESULT r) {
    return r == MMSYSERR_NOERROR ? 0 : r == MMSYSERR_NOMEM ? kOutOfMemory : kDeviceError;
}

// The device callback (writer thread, or the resetting thread): a played data buffer clears its
// slot's busy flag under the stream's lock; the silence and other messages are ignored.
void waveProc(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    if (message != WOM_DONE) return;
    const WAVEHDR* h = reinterpret_cast<const WAVEHDR*>(param1);
    // dwUser holds the slot, 0 or 1; the silence carries uintptr_t(-1), the largest value, so this
    // test keeps it from indexing busy.
    if (h->dwUser > 1) return;
    const SoundDevice* d = reinterpret_cast<const SoundDevice*>(instance);
    SoundStream* s = d->owner ? d->owner->stream : nullptr;
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->lock);
    s->busy[h->dwUser] = 0;
}

// Goes by WHDR_PREPARED, so it can be called for a zeroed or never prepared header, as after an
// open that failed halfway.
void unprepare(SoundDevice* d, WAVEHDR* h) {
    if (h->dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(d->handle, h, sizeof(WAVEHDR));
}

void queueSilence(SoundDevice* d) {
    waveOutWrite(d->handle, &d->silence, sizeof(WAVEHDR));
}

void onShutdown(void*, void*, int) {
    shutdownNode = nullptr;
    SoundPoolClose();
}

void freeStream(SoundStream* s) {
    for (char*& b : s->buffers) {
        KernelFree(b);
        b = nullptr;
    }
    if (s->lockReady) s->lock.~mutex();
    KernelFree(s);
}

}  // namespace

int SoundStreamOpenBody(SoundRecord* record) {
    if (!shutdownNode) {
        shutdownNode = NotifyAdd(&EngineShutdownListeners, nullptr, onShutdown);
        if (!shutdownNode) return kOutOfMemory;
    }
    void* block = KernelAlloc(sizeof(SoundStream), kAllocZero);
    if (!block) return kOutOfMemory;
    SoundStream* s = static_cast<SoundStream*>(block);
    new (&s->lock) std::mutex;
    s->lockReady = 1;

    SoundDevice* d = pool;
    if (d) {
        pool = d->next;
        d->next = nullptr;
        // The silence queued by the last close may still be playing; the reset returns it before
        // its header is rewritten.
        waveOutReset(d->handle);
        d->owner = record;
    } else {
        d = static_cast<SoundDevice*>(KernelAlloc(sizeof(SoundDevice), kAllocZero));
        if (!d) {
            freeStream(s);
            return kOutOfMemory;
        }
        d->owner = record;
        // 2 channels x 2 bytes make 4 bytes a frame, and 22050 x 4 gives 88200 bytes a second.
        // Every pooled device has this format, so any fits.
        const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        const MMRESULT r =
            waveOutOpen(&d->handle, WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(waveProc),
                        reinterpret_cast<uintptr_t>(d), CALLBACK_FUNCTION);
        if (r != MMSYSERR_NOERROR) {
            KernelFree(d);
            freeStream(s);
            return mapResult(r);
        }
    }
    s->device = d;
    // Set before the steps that can fail, since SoundStreamCloseBody finds the stream through the
    // record to undo them.
    record->stream = s;

    d->silence = {};
    d->silence.lpData = d->silenceData;
    d->silence.dwBufferLength = sizeof d->silenceData;
    d->silence.dwUser = uintptr_t(-1);
    int rc = mapResult(waveOutPrepareHeader(d->handle, &d->silence, sizeof(WAVEHDR)));
    const size_t bytes = 4 * size_t(record->bufferBytes);
    for (int i = 0; i < 2 && rc == 0; ++i) {
        s->buffers[i] = static_cast<char*>(KernelAlloc(bytes, kAllocZero));
        if (!s->buffers[i]) {
            rc = kOutOfMemory;
            break;
        }
        WAVEHDR& h = d->headers[i];
        h = {};
        h.lpData = s->buffers[i];
        h.dwBufferLength = uint32_t(2 * record->bufferBytes);
        h.dwUser = uintptr_t(i);
        rc = mapResult(waveOutPrepareHeader(d->handle, &h, sizeof(WAVEHDR)));
    }
    if (rc != 0) {
        SoundStreamCloseBody(record);
        return rc;
    }
    queueSilence(d);
    return 0;
}

void SoundStreamQueueBody(int slot, SoundRecord* record) {
    SoundStream* s = record ? record->stream : nullptr;
    if (!s || slot < 0 || slot > 1 || !s->device) return;
    {
        std::lock_guard<std::mutex> lock(s->lock);
        // Set before the write, as the callback can run before waveOutWrite returns; set
        // afterwards, it could overwrite the callback's 0 and leave the slot busy.
        s->busy[slot] = 1;
    }
    int16_t* out = reinterpret_cast<int16_t*>(s->buffers[slot]);
    const int16_t* left = record->samples[0][slot];
    // A single voice goes to both channels: frame 3 writes left[3] to out[6] and again to out[7].
    const int16_t* right = record->voiceCount == 2 ? record->samples[1][slot] : left;
    for (int f = 0; f < record->samplesPerBuffer; ++f) {
        out[2 * f] = left[f];
        out[2 * f + 1] = right[f];
    }
    SoundDevice* d = s->device;
    if (waveOutWrite(d->handle, &d->headers[slot], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        std::lock_guard<std::mutex> lock(s->lock);
        // A refused buffer never reaches the callback, so the flag is taken back here.
        s->busy[slot] = 0;
    }
}

void SoundStreamCloseBody(SoundRecord* record) {
    SoundStream* s = record ? record->stream : nullptr;
    if (!s) return;
    if (SoundDevice* d = s->device) {
        // Every queued buffer comes back (its callback clears the busy flag) before the stream's
        // buffers go; the device waits in the pool, open and reset.
        waveOutReset(d->handle);
        unprepare(d, &d->headers[0]);
        unprepare(d, &d->headers[1]);
        // Zeroed flags make SoundPoolClose skip these headers, whose buffers freeStream is about
        // to free.
        d->headers[0] = d->headers[1] = WAVEHDR{};
        queueSilence(d);
        d->owner = nullptr;
        d->next = pool;
        pool = d;
    }
    record->stream = nullptr;
    freeStream(s);
}

int SoundStreamBusyBody(SoundRecord* record, int slot) {
    SoundStream* s = record ? record->stream : nullptr;
    if (!s || slot < 0 || slot > 1) return 0;
    std::lock_guard<std::mutex> lock(s->lock);
    return s->busy[slot];
}

int SoundPoolCount() {
    int n = 0;
    for (SoundDevice* d = pool; d; d = d->next) ++n;
    return n;
}

// Closes only idle devices; one held by a stream is not in the list. The reset comes first, since
// a header still queued cannot be unprepared, nor its device closed.
void SoundPoolClose() {
    while (SoundDevice* d = pool) {
        pool = d->next;
        waveOutReset(d->handle);
        unprepare(d, &d->silence);
        unprepare(d, &d->headers[0]);
        unprepare(d, &d->headers[1]);
        waveOutClose(d->handle);
        KernelFree(d);
    }
}

int SoundPoolListenerRegistered() {
    return shutdownNode != nullptr;
}
