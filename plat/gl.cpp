// OpenGL contexts over EGL: one display of Mesa's surfaceless platform, initialised with the first
// context and terminated with the last, compatibility contexts made current without a surface.
#include "plat/gl.h"

#include <epoxy/egl.h>

#include <new>

// Implements the wgl context calls on one shared EGL display. The display opens on demand, and
// liveContexts works as its reference count: wglCreateContext raises it, wglDeleteContext lowers
// it, and closeDisplayWhenUnused terminates the display once it is zero. A handle is a heap record
// around the EGLContext, and current remembers the one last bound through wglMakeCurrent. The
// forced flags let tests make the opening or the extension query fail.
struct GlContextRecord {
    EGLContext context;
};

namespace {

EGLDisplay display = EGL_NO_DISPLAY;
int liveContexts = 0;
HGLRC current = nullptr;
bool forcedMissing = false;
bool forcedNoExtension = false;
bool forcedNoPlatform = false;
int platformEntryCalls = 0;

// The platform display entry and the surfaceless platform are client extensions: an EGL without
// them has no such entry, and libepoxy stops the program when an absent entry is called.
bool surfacelessPlatformOffered() {
    if (forcedNoPlatform) return false;
    return epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") &&
           epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless");
}

// Returns at once when the display is already open, so forcedMissing and forcedNoPlatform affect
// only a later opening. The display variable is set last, after the checks have passed; a failure
// leaves it at EGL_NO_DISPLAY and the next call tries again.
bool openDisplay() {
    if (display != EGL_NO_DISPLAY) return true;
    if (forcedMissing) return false;
    // libepoxy answers false when no EGL library can be loaded.
    if (!epoxy_has_egl() || !surfacelessPlatformOffered()) return false;
    ++platformEntryCalls;
    EGLDisplay d =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return false;
    // EGL starts with OpenGL ES as the bound API, so without eglBindAPI the context created later
    // would be an ES one. Contexts are made current without a surface, hence the extension check.
    if (!epoxy_has_egl_extension(d, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(d);
        return false;
    }
    display = d;
    return true;
}

void closeDisplayWhenUnused() {
    if (liveContexts == 0 && display != EGL_NO_DISPLAY) {
        eglTerminate(display);
        eglReleaseThread();
        display = EGL_NO_DISPLAY;
    }
}

}  // namespace

int ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR* descriptor) {
    if (!descriptor || !(descriptor->dwFlags & PFD_SUPPORT_OPENGL) ||
        descriptor->iPixelType != PFD_TYPE_RGBA)
        return 0;
    // Opened only to learn whether it can be; with no live context the display is closed again at
    // once.
    if (!openDisplay()) return 0;
    closeDisplayWhenUnused();
    return 1;
}

BOOL SetPixelFormat(HDC, int format, const PIXELFORMATDESCRIPTOR*) {
    return format == 1 ? 1 : 0;
}

HGLRC wglCreateContext(HDC) {
    if (!openDisplay()) return nullptr;
    EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    // When no config matches, the context is still attempted with a null config.
    if (!eglChooseConfig(display, attributes, &config, 1, &found) || found < 1) config = nullptr;
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        closeDisplayWhenUnused();
        return nullptr;
    }
    auto* record = new (std::nothrow) GlContextRecord{context};
    if (!record) {
        eglDestroyContext(display, context);
        closeDisplayWhenUnused();
        return nullptr;
    }
    ++liveContexts;
    return record;
}

BOOL wglMakeCurrent(HDC, HGLRC context) {
    if (!context) {
        if (display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        current = nullptr;
        return 1;
    }
    if (display == EGL_NO_DISPLAY ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->context))
        return 0;
    current = context;
    return 1;
}

BOOL wglDeleteContext(HGLRC context) {
    if (!context || display == EGL_NO_DISPLAY) return 0;
    // Unbinding also clears current, which would otherwise keep pointing at the deleted record.
    // EGL puts off destroying a context for as long as it is current.
    if (current == context) wglMakeCurrent(nullptr, nullptr);
    eglDestroyContext(display, context->context);
    delete context;
    --liveContexts;
    closeDisplayWhenUnused();
    return 1;
}

HGLRC wglGetCurrentContext() {
    return current;
}

bool GlHasExtension(const char* name) {
    if (!current || forcedNoExtension) return false;
    return epoxy_has_gl_extension(name);
}

namespace plat {

int GlLiveContexts() {
    return liveContexts;
}
int GlLiveDisplays() {
    return display != EGL_NO_DISPLAY ? 1 : 0;
}
bool GlAnyCurrent() {
    return current != nullptr;
}
void GlForceMissing(bool missing) {
    forcedMissing = missing;
}
void GlForceNoExtension(bool missing) {
    forcedNoExtension = missing;
}
void GlForceNoPlatformExtension(bool missing) {
    forcedNoPlatform = missing;
}
int GlPlatformEntryCalls() {
    return platformEntryCalls;
}

}  // namespace plat
