// Fuzz entry of the link services' text readers, shared by the libFuzzer target and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// The input after its first byte is an address (UTF-8, or UTF-16 when the first byte is odd):
// the path rules run over it (the result is never longer, and never has a ".." step above the
// root), it is turned into a local path (no "." or ".." step, no NUL), and the dispatcher opens
// it with a recording launcher and document services that open nothing. Stops the process when a
// rule breaks; returns 0.
int FuzzShellInput(const uint8_t* data, size_t size);
