// Functions played as sound: the analysis that warns before a sound button is made, and the
// playback that evaluates one or two functions of time (seconds) as 16-bit samples at 22050 Hz,
// one voice per channel, computing each buffer one step ahead and cross-fading over one buffer
// when a function changes while it plays. The shell's audio stream (SoundStreamOpen and its
// companions of ShellServices) plays the record's two slots in turn.
#pragma once

#include <cstdint>

#include "kernel/alert.h"

struct GObj;
struct SoundStream;

inline constexpr int kSoundRate = 22050;
inline constexpr int kSoundBufferSamples = 3307;
inline constexpr int kSoundAnalysisBlocks = 200;
inline constexpr int kSoundAnalysisBlockSamples = 2205;

struct SoundVoice {
    GObj* function;
    uint32_t changeCount;  // the function's recompute count when lookAhead was computed
    double* lookAhead;     // the next buffer's values in [-1, 1] (owned)
};

struct SoundRecord {
    int16_t* samples[2][2];  // [voice][slot], kSoundBufferSamples each (owned)
    int32_t voiceCount;      // 1 or 2
    int32_t bufferBytes;     // bytes of one voice's buffer
    int32_t samplesPerBuffer;
    SoundStream* stream;  // the shell's open stream, or null
    SoundVoice voices[2];
    double t;               // time of the next buffer, seconds
    double dt;              // 1 / 22050
    double bufferDuration;  // samplesPerBuffer / 22050
    int64_t nextSample;     // index of the next buffer's first sample: t = nextSample / 22050
    uint8_t* flags;         // scratch: evaluation success flags
    double* values;         // scratch: fresh values
    double* times;          // scratch: the buffer's sample times
};

// The analysis over 20 seconds; 1 when any value was defined.
int SoundAnalyse(GObj* function, int* oscillations, int* maxTurns, double* largest,
                 double* smallest);
// The same over given samples (undefined ones count as 0), blocks of blockSize.
int SoundAnalyseValues(const double* values, const uint8_t* defined, int count, int blockSize,
                       int* oscillations, int* maxTurns, double* largest, double* smallest);
// 0 or one of the alerts 419 to 422.
int SoundVerdict(GObj* function);
int SoundVerdictOf(int anyDefined, int oscillations, int maxTurns, double largest, double smallest);
// Before a sound button is made for one or two functions: the radians question, then the verdict
// of the first function; 1 to go ahead, 0 when the user declined.
int SoundCommand(GObj* first, GObj* second);

// Starts playback: 0 with *out the playing record; 100 when memory runs out, or the stream's code
// when it cannot open, with nothing left allocated and *out null.
int SoundStart(GObj* first, GObj* second, SoundRecord** out);
// Refills and queues again every slot the stream has finished.
void SoundRefill(SoundRecord* record);
// Closes the stream and frees everything; null is ignored.
void SoundFree(SoundRecord* record);

// Steps of the above.
int SoundFillBuffers(SoundRecord* record);
void SoundFillVoice(SoundRecord* record, int slot);
int SoundAllocVoice(SoundRecord* record, int voice, GObj* function);
void SoundFreeVoice(SoundRecord* record, int voice);

// A value as a sample: clamped to [-1, 1], NaN as 0, rounded symmetrically.
int16_t SoundSampleOf(double value);
