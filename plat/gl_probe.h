// What tests read of the OpenGL contexts, and the failures they force, without the GL API.
#pragma once

namespace plat {

// Live contexts, initialised displays, and whether any context is current.
int GlLiveContexts();
int GlLiveDisplays();
bool GlAnyCurrent();
// EGL behaves as missing; the extension test answers no.
void GlForceMissing(bool missing);
void GlForceNoExtension(bool missing);
// The client extensions report no platform display entry (EGL_EXT_platform_base).
void GlForceNoPlatformExtension(bool missing);
// Calls of the platform display entry so far.
int GlPlatformEntryCalls();

}  // namespace plat
