// Checked builds (the sanitized test build defines DV_CHECKED) stop the program when the kernel
// meets a state that only a bug can produce; release builds take the safe branch instead.
#pragma once

#if defined(DV_CHECKED)
inline constexpr bool kKernelChecked = true;
#else
inline constexpr bool kKernelChecked = false;
#endif

// Writes "kernel bug: " and the formatted message to standard error and aborts.
[[noreturn]] void KernelBugStop(const char* format, ...) __attribute__((format(printf, 1, 2)));
