// Keeps Mesa's software driver loaded for the process: when the last OpenGL display ends, the
// driver would be unloaded with memory it still points at, which the leak checker then reports
// as lost. Also pins OpenGL to the software rasteriser, so no result depends on a graphics card.
#pragma once

#include <dlfcn.h>

#include <cstdlib>

inline void KeepGlDriverLoaded() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}
