// Keeps Mesa's software driver loaded for the process: when the last OpenGL display ends, the
// driver would be unloaded with memory it still points at, which the leak checker then reports
// as lost. Also pins OpenGL to the software rasteriser, so no result depends on a graphics card.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

inline constexpr const char* kGlDriverPath = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";

inline void KeepGlDriverLoaded() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    dlopen(kGlDriverPath, RTLD_NOW | RTLD_NODELETE);
}

// The LD_PRELOAD that keeps the driver loaded in a program the tests start: a library loaded at
// the start is never unloaded. The sanitizer runtime this process runs with goes first, as the
// runtime requires of a preload list.
inline std::string GlDriverPreload() {
    std::string runtime;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/libasan.so"))
                *static_cast<std::string*>(data) = info->dlpi_name;
            return 0;
        },
        &runtime);
    return runtime.empty() ? kGlDriverPath : runtime + ":" + kGlDriverPath;
}
