// Fuzz entry of the sketch stream reader, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one input as a sketch stream: the first byte picks the save type (byte % 3) and the form
// (byte / 3 % 2: 0 document page, 1 clip), the rest is the stream. Stops the process when the
// reader breaks a rule: a result outside 0, 3, 4, 9, 12, 14, 39 and 100; a sketch left at 20 and
// above or missing below; a leaked kernel block; a sketch read from the input or from one of its
// saves that fails FuzzSketchCheckRead; a kernel allocation above 64 KiB + 16 x the input; a
// stream left open; a sketch whose saves, read back and saved again, do not settle on the same
// bytes from the second save on. Returns 0.
// A first byte of kFuzzSketchClipboardMode takes the rest as bytes received from the clipboard:
// parsed as the own block and pasted into a sketch holding objects, the sketch checked after the
// paste, its undo and its redo.
inline constexpr uint8_t kFuzzSketchClipboardMode = 0xCB;
int FuzzSketchInput(const uint8_t* data, size_t size);

struct SketchRecord;
// Stops the process when a read sketch has a child before one of its parents or breaks the
// sketch invariants (list links, handles, parent and child lists, rings, hidden count).
void FuzzSketchCheckRead(SketchRecord* sketch);
