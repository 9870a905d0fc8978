// Functions played as sound; see sound.h.
#include "calc/sound.h"

#include <cmath>
#include <cstring>

#include "app/shellsvc.h"
#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/exprvector.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"

namespace {

// Turns functions of time into 16-bit sound. Before playing, a function is sampled over a fixed
// stretch, its changes of direction and extremes are measured, and the figures become an alert
// code that SoundCommand puts to the user. For playback, lookAhead holds each voice's next buffer
// of values. SoundStart computes it before filling and queueing both slots, and SoundRefill later
// does the same for slots the stream has finished. SoundFillVoice relies on that look-ahead, then
// advances nextSample and computes the following one. The voices share the record's scratch
// arrays, so they are evaluated one after another.
constexpr int kOutOfMemory = 100;

template <class T>
T* allocArray(int count) {
    return static_cast<T*>(KernelAlloc(sizeof(T) * size_t(count), kAllocZero));
}

// NaN is tested first because it fails both comparisons below and would pass through unclamped.
double clampValue(double v, uint8_t defined) {
    if (!defined || std::isnan(v)) return 0;
    return v < -1 ? -1 : v > 1 ? 1 : v;
}

// The function's values at the n times into out, clamped, 0 where undefined; false when its
// program cannot be had (out of memory).
bool evaluate(GObj* function, int n, const double* times, double* out, uint8_t* flags) {
    int undefined = 0;
    ExprCompiled* compiled = ExprCompiledGet(function, &undefined);
    if (!compiled) return false;
    // An undefined function, or one with neither a valid program nor a sample cache, plays as
    // silence and still counts as success; false is left for a missing program.
    if (undefined || (!compiled->valid && !compiled->sampleCache)) {
        for (int i = 0; i < n; ++i) out[i] = 0;
    } else {
        ExprEvalVector(compiled, n, times, 0, out, flags);
        for (int i = 0; i < n; ++i) out[i] = clampValue(out[i], flags[i]);
    }
    ExprCompiledRelease(compiled);
    return true;
}

// Each time comes from its sample index instead of a running sum, so rounding errors do not build
// up: sample 22050 is exactly 1 second.
void fillTimes(double* times, int64_t first, int n) {
    for (int i = 0; i < n; ++i) times[i] = double(first + i) / kSoundRate;
}

}  // namespace

int16_t SoundSampleOf(double value) {
    // Halves round away from zero, so 0.5 gives 16384 and -0.5 gives -16384. The result stays
    // within -32767 to 32767.
    return int16_t(std::lround(32767.0 * clampValue(value, 1)));
}

// --- Analysis ---

int SoundAnalyseValues(const double* values, const uint8_t* defined, int count, int blockSize,
                       int* oscillations, int* maxTurns, double* largest, double* smallest) {
    int any = 0, total = 0, blockTurns = 0, lastSign = 0;
    double previous = 0;
    *maxTurns = 0;
    *largest = *smallest = 0;
    for (int i = 0; i < count; ++i) {
        // Only blockTurns restarts here; total and lastSign run on, so a turn at a block's edge
        // counts for the new block.
        if (i % blockSize == 0) blockTurns = 0;
        const double v = defined[i] && !std::isnan(values[i]) ? values[i] : 0;
        // The first defined value seeds both extremes. Undefined samples before it leave them
        // alone, while later ones count as 0 and pull smallest down to 0.
        if (defined[i] && !std::isnan(values[i]) && !any) {
            any = 1;
            *largest = *smallest = std::fabs(v);
        } else if (any) {
            *largest = std::fmax(*largest, std::fabs(v));
            *smallest = std::fmin(*smallest, std::fabs(v));
        }
        const double d = v - previous;
        previous = v;
        const int sign = d > 0 ? 1 : d < 0 ? -1 : 0;
        // A flat step keeps lastSign: up, flat, up is no turn, but up, flat, down is one.
        if (sign == 0) continue;
        // Two turns make one oscillation. The values 0, 1, 0, -1, 0, 1 turn at the third and
        // fifth, giving total 2 and one oscillation.
        if (lastSign && sign != lastSign) {
            ++total;
            if (++blockTurns > *maxTurns) *maxTurns = blockTurns;
        }
        lastSign = sign;
    }
    *oscillations = total / 2;
    return any;
}

int SoundAnalyse(GObj* function, int* oscillations, int* maxTurns, double* largest,
                 double* smallest) {
    *oscillations = *maxTurns = 0;
    *largest = *smallest = 0;
    if (!function) return 0;
    int undefined = 0;
    ExprCompiled* compiled = ExprCompiledGet(function, &undefined);
    if (!compiled) return 0;
    const int n = kSoundAnalysisBlocks * kSoundAnalysisBlockSamples;
    double* values = nullptr;
    uint8_t* defined = nullptr;
    double* times = nullptr;
    int any = 0;
    // When nothing can be evaluated or an allocation fails, the results stay 0, which
    // SoundVerdictOf answers with no alert.
    if (!undefined && (compiled->valid || compiled->sampleCache)) {
        values = allocArray<double>(n);
        defined = allocArray<uint8_t>(n);
        times = allocArray<double>(kSoundAnalysisBlockSamples);
    }
    if (values && defined && times) {
        for (int b = 0; b < kSoundAnalysisBlocks; ++b) {
            const int first = b * kSoundAnalysisBlockSamples;
            // The times array holds one block and is reused, while values and defined keep all
            // blocks for the analysis after the loop.
            fillTimes(times, first, kSoundAnalysisBlockSamples);
            ExprEvalVector(compiled, kSoundAnalysisBlockSamples, times, 0, values + first,
                           defined + first);
        }
        any = SoundAnalyseValues(values, defined, n, kSoundAnalysisBlockSamples, oscillations,
                                 maxTurns, largest, smallest);
    }
    KernelFree(values);
    KernelFree(defined);
    KernelFree(times);
    ExprCompiledRelease(compiled);
    return any;
}

// The first matching test decides, so a quiet function is reported as quiet even if it is also
// slow.
int SoundVerdictOf(int anyDefined, int oscillations, int maxTurns, double largest,
                   double smallest) {
    if (!anyDefined) return 0;
    if (largest < 0.05) return kAlertSoundTooQuiet;
    if (oscillations < 3) return kAlertSoundNotOscillating;
    // A block lasts a tenth of a second and an oscillation has two turns, so maxTurns * 5 is the
    // frequency in hertz of the busiest block. 4 turns give 20 and are too slow; 5 give 25 and
    // pass.
    if (maxTurns * 5 < 25) return kAlertSoundTooSlow;
    // This needs every magnitude to be above 1 and not all equal; a zero sample rules it out.
    if (smallest > 1 && smallest < largest) return kAlertSoundClamped;
    return 0;
}

int SoundVerdict(GObj* function) {
    int oscillations = 0, maxTurns = 0;
    double largest = 0, smallest = 0;
    const int any = SoundAnalyse(function, &oscillations, &maxTurns, &largest, &smallest);
    return SoundVerdictOf(any, oscillations, maxTurns, largest, smallest);
}

int SoundCommand(GObj* first, GObj*) {
    if (!first) return 0;
    if (first->objClass == kClassCalc) {
        const CalcObject* c = reinterpret_cast<const CalcObject*>(first);
        if (c->tokenCount > 0) {
            const CalcKeyDef def = {c->form, c->tokenCount, c->tokens};
            int trigFirst = 0, trigSecond = 0;
            // Asked before the verdict, so that the analysis sees the function as the answer left
            // it.
            CalcOfferRadians(&def, &trigFirst, &trigSecond, kAlertSwitchToRadians);
        }
    }
    const int verdict = SoundVerdict(first);
    int result = 1;
    // The clamping alert only informs and the command goes ahead; the other verdicts let the user
    // decline.
    if (verdict == kAlertSoundClamped) {
        AlertShowError(verdict, 0);
    } else if (verdict) {
        result = AlertAskConfirm(0, verdict, 0) ? 1 : 0;
    }
    return result;
}

// --- Playback ---

int SoundAllocVoice(SoundRecord* r, int voice, GObj* function) {
    SoundVoice& v = r->voices[voice];
    v.function = function;
    r->samples[voice][0] = allocArray<int16_t>(r->samplesPerBuffer);
    r->samples[voice][1] = allocArray<int16_t>(r->samplesPerBuffer);
    v.lookAhead = allocArray<double>(r->samplesPerBuffer);
    // A partial allocation is not undone here: SoundStart frees the whole record when this returns
    // 0.
    return r->samples[voice][0] && r->samples[voice][1] && v.lookAhead;
}

void SoundFreeVoice(SoundRecord* r, int voice) {
    for (int slot = 0; slot < 2; ++slot) {
        KernelFree(r->samples[voice][slot]);
        r->samples[voice][slot] = nullptr;
    }
    KernelFree(r->voices[voice].lookAhead);
    // Clears the function pointer too; the function itself is not owned and is not freed.
    r->voices[voice] = {};
}

int SoundFillBuffers(SoundRecord* r) {
    fillTimes(r->times, r->nextSample, r->samplesPerBuffer);
    for (int v = 0; v < r->voiceCount; ++v) {
        SoundVoice& voice = r->voices[v];
        if (!voice.lookAhead) return 0;
        if (!evaluate(voice.function, r->samplesPerBuffer, r->times, voice.lookAhead, r->flags)) {
            // The next fill evaluates afresh and fades from these old values.
            voice.changeCount = voice.function->recomputeCount - 1;
            return 0;
        }
        voice.changeCount = voice.function->recomputeCount;
    }
    return 1;
}

void SoundFillVoice(SoundRecord* r, int slot) {
    const int n = r->samplesPerBuffer;
    for (int v = 0; v < r->voiceCount; ++v) {
        const SoundVoice& voice = r->voices[v];
        int16_t* out = r->samples[v][slot];
        if (!voice.lookAhead || !out) continue;
        // Equal counts mean that the function was not recomputed since its look-ahead was made, so
        // the values still hold.
        if (voice.changeCount == voice.function->recomputeCount) {
            for (int i = 0; i < n; ++i) out[i] = SoundSampleOf(voice.lookAhead[i]);
            continue;
        }
        // Changed while playing: fade over this buffer from the old values to the new ones.
        fillTimes(r->times, r->nextSample, n);
        // nextSample has not moved yet, so the fresh values cover the same instants as the
        // look-ahead. If they cannot be had, the voice fades to silence.
        if (!evaluate(voice.function, n, r->times, r->values, r->flags))
            std::memset(r->values, 0, sizeof(double) * size_t(n));
        for (int i = 0; i < n; ++i) {
            // w runs from 0 to 3306/3307: the first sample is wholly old, and the next buffer
            // carries on from the new values without a jump.
            const double w = double(i) / n;
            out[i] = SoundSampleOf((1 - w) * voice.lookAhead[i] + w * r->values[i]);
        }
    }
    // Advanced once, after the loop, because all voices cover the same stretch of time.
    r->nextSample += n;
    r->t = double(r->nextSample) / kSoundRate;
    SoundFillBuffers(r);
}

namespace {

// Frees the record; the stream was closed, or never opened.
void freeRecord(SoundRecord* r) {
    // Both voices are freed whatever voiceCount says; an unused one holds null pointers from the
    // zeroed record.
    for (int v = 0; v < 2; ++v) SoundFreeVoice(r, v);
    KernelFree(r->flags);
    KernelFree(r->values);
    KernelFree(r->times);
    KernelFree(r);
}

}  // namespace

void SoundFree(SoundRecord* r) {
    if (!r) return;
    // Closed before the buffers go, since the stream plays from the record's slots.
    SoundStreamClose(r);
    r->stream = nullptr;
    freeRecord(r);
}

int SoundStart(GObj* first, GObj* second, SoundRecord** out) {
    *out = nullptr;
    if (!first) return 0;
    // Zeroed memory leaves the pointers null, so freeRecord can run after a failure at any later
    // step.
    SoundRecord* r = static_cast<SoundRecord*>(KernelAlloc(sizeof(SoundRecord), kAllocZero));
    if (!r) return kOutOfMemory;
    r->samplesPerBuffer = kSoundBufferSamples;
    r->bufferBytes = int32_t(sizeof(int16_t)) * kSoundBufferSamples;
    r->flags = allocArray<uint8_t>(kSoundBufferSamples);
    r->values = allocArray<double>(kSoundBufferSamples);
    r->times = allocArray<double>(kSoundBufferSamples);
    bool ok = r->flags && r->values && r->times;
    r->voiceCount = second ? 2 : 1;
    ok = ok && SoundAllocVoice(r, 0, first) && (!second || SoundAllocVoice(r, 1, second));
    r->t = 0;
    r->nextSample = 0;
    r->dt = 1.0 / kSoundRate;
    r->bufferDuration = double(kSoundBufferSamples) / kSoundRate;
    ok = ok && SoundFillBuffers(r);
    if (!ok) {
        freeRecord(r);
        return kOutOfMemory;
    }
    // Slot 0 takes samples 0 to 3306 and slot 1 takes 3307 to 6613; the look-ahead then starts at
    // 6614.
    SoundFillVoice(r, 0);
    SoundFillVoice(r, 1);
    const int rc = SoundStreamOpen(r);
    if (rc != 0) {
        // The stream released itself; nothing of the record outlives the refusal.
        freeRecord(r);
        return rc;
    }
    SoundStreamQueue(0, r);
    SoundStreamQueue(1, r);
    *out = r;
    return 0;
}

void SoundRefill(SoundRecord* r) {
    if (!r) return;
    for (int slot = 0; slot < 2; ++slot) {
        // A busy slot is still being played and must not be overwritten. Each free one takes the
        // next stretch of time, about 0.15 seconds.
        if (SoundStreamBusy(r, slot)) continue;
        SoundFillVoice(r, slot);
        SoundStreamQueue(slot, r);
    }
}
