// OpenGL for the accelerated back buffer: the context calls the drawing code makes (pixel format,
// create, make current, delete), over one EGL display of Mesa's surfaceless platform, and the GL
// API itself through libepoxy. A context is a compatibility context made current without a
// surface; drawing goes into framebuffer objects. The one header of this layer that carries a
// library's declarations: only the back buffer's code includes it.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "plat/gl_probe.h"
#include "plat/win_types.h"

struct GlContextRecord;
using HGLRC = GlContextRecord*;

struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE rest[30];
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x04;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x20;
inline constexpr BYTE PFD_TYPE_RGBA = 0;

// 1 when the descriptor asks for OpenGL and RGBA and EGL can be had; else 0.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
// A compatibility context on the surfaceless display; null when EGL or a context cannot be had.
HGLRC wglCreateContext(HDC dc);
// Makes the context current without a surface; null context makes none current.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
// Deletes the context (made not current first when it is); the display ends with its last context.
BOOL wglDeleteContext(HGLRC context);
HGLRC wglGetCurrentContext();
// Whether the current context offers the extension (false without a current context).
bool GlHasExtension(const char* name);
