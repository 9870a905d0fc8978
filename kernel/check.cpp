/*
 * Writes a prefixed, printf-style message to standard error and aborts, flushing first because
 * abort need not flush open streams.
 */
#include "kernel/check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void KernelBugStop(const char* format, ...) {
    std::fputs("kernel bug: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}
