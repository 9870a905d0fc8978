// The address sanitizer's run-time options of the test processes and of the programs they start.
#pragma once

#include <cstdlib>
#include <string>

// The runtime's reading of the thread-local blocks that libraries loaded at run time allocate
// (Mesa's driver, the toolkit's modules) takes some of them for an older C library's layout and
// crashes the leak checker on them when the process ends, after every test has passed. Off, the
// blocks are still scanned: the checker reaches them through each thread's list of blocks.
inline constexpr const char* kDvAsanOptions = "intercept_tls_get_addr=0";

// ASAN_OPTIONS for a program a test starts: these options, then what the environment sets, which
// wins where both name one option (as it does over a test process's own defaults).
inline std::string DvAsanOptionsForChild() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return inherited && *inherited ? std::string(kDvAsanOptions) + ":" + inherited
                                   : std::string(kDvAsanOptions);
}
