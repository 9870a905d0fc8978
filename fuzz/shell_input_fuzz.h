// Fuzz entry of the link services' text readers and the metafile picture size, shared by the
// libFuzzer target and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte's flag that makes the rest a metafile's bytes (the picture size of a pasted or
// dropped metafile).
inline constexpr uint8_t kFuzzShellMetafile = 0x80;

// With the flag, the rest is a metafile whose picture size is read at several resolutions: never
// a read past its bytes, and a size given is one pixel to the codec's largest side. Otherwise
// the input after its first byte is an address (UTF-8, or UTF-16 when the first byte is odd):
// the path rules run over it (the result is never longer, and never has a ".." step above the
// root), it is turned into a local path (no "." or ".." step, no NUL), and the dispatcher opens
// it with a recording launcher and document services that open nothing. Stops the process when a
// rule breaks; returns 0.
int FuzzShellInput(const uint8_t* data, size_t size);
