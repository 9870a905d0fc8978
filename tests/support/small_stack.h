// Runs a test body on a thread with a small native stack, to prove that a walk over a long chain
// keeps its own stack instead of recursing once per object.
#pragma once

#include <cstddef>
#include <functional>

// Runs f on a new thread with `stackBytes` of stack (256 KiB by default: far too small for one
// native frame per object of a 20,000-object chain) and waits for it. Fails the test if the thread
// cannot start.
void OnSmallStack(std::function<void()> f, size_t stackBytes = 256 * 1024);
