// Fuzz entry of the stream readers, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the readers over one input; the first byte picks the walk (chunks with every read call,
// bitmap records, lines, or a chunk run), the rest is the stream's data and, read backwards, the
// sizes and seeks. Stops the process when a reader breaks a rule: a result that is not one of the
// documented codes, a position past the size, or a handle left open. Returns 0.
int FuzzStreamInput(const uint8_t* data, size_t size);
