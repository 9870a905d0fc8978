// Fuzz entries of the JSON reader and the collection index reader, shared by their libFuzzer
// targets and the replay tests. Each stops the process when the reader breaks a rule; returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzJsonInput(const uint8_t* data, size_t size);
int FuzzRdbInput(const uint8_t* data, size_t size);
