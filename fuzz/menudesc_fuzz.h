// Fuzz entry of the menu description reader, shared by the libFuzzer target and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds one input as a menu description on an in-memory menu backend, then stops the process
// when a rule breaks: the result is 0, 2, 3 or 4; on 3 and 4 the bar is the bare skeleton and the
// kernel holds no item; every live menu hangs from the bar; a build of the built-in description
// afterwards gives 0. Everything is freed before it returns 0.
int FuzzMenuDescription(const uint8_t* data, size_t size);
