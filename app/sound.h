// Sound output: the audio stream of a sound record on a pooled waveOut device. Each stream
// interleaves the record's one or two voices into stereo device buffers, queues them, and the
// device callback clears a slot's busy flag, under the stream's lock, when it has played. Devices
// stay open in a pool between streams; the kernel's shut-down closes them. No toolkit header.
#pragma once

struct SoundRecord;

// The stream operations the shell installs in its service record.
int SoundStreamOpenBody(SoundRecord* record);
void SoundStreamQueueBody(int slot, SoundRecord* record);
void SoundStreamCloseBody(SoundRecord* record);
int SoundStreamBusyBody(SoundRecord* record, int slot);

// Idle devices waiting in the pool; closes them all (the shut-down listener's work).
int SoundPoolCount();
void SoundPoolClose();
// 1 once the shut-down listener is registered (it is registered by the first open).
int SoundPoolListenerRegistered();
