// Fuzz entry of the older document reader, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one input as an older document: the first byte picks the layout (even: "DVNk" is put in
// front of the rest, the little-endian layout; odd: the rest as it stands, read as a big-endian
// file), read through DocOpenFromStream from a memory stream. Stops the process when the reader
// breaks a rule: a result outside 1 (opened as a copy), 12, 14, 37, 38, 39, 41 and 100; a document
// left at 20 and above or missing below; a point with a non-finite coordinate; a child before its
// parent or any other broken sketch invariant; a leaked kernel block; a stream left open; anything
// written to standard output; a document whose saves do not settle. Returns 0.
int FuzzOldDocInput(const uint8_t* data, size_t size);
