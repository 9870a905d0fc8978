// The accelerated back buffers image meshes are drawn through. OpenGL: a context on Mesa's
// surfaceless EGL display drawing into a framebuffer object of the frame's size, read back blue
// first; where no such context can be had, the software strip target gives the same pixels.
// Direct3D does not exist here: its buffer always answers that it is not available.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/softstrip.h"
#include "kernel/rect16.h"

struct GObj;

// ---- OpenGL

// Starts the buffer (nothing to register: a surfaceless context needs no window) and answers
// whether it is available.
int GLBufferInit();
// The first call makes the context and keeps it only when it offers framebuffer objects; the
// software target stands in when it does not. Later calls answer the remembered result: 1 when
// either can draw.
int GLBufferAvailable();
// Begins a frame covering rect: targets rebuilt when the size changed, the drawing state set.
// 0 when nothing can draw, the frame is empty or too large, or the framebuffer is incomplete.
int GLBufferBegin(const Rect16* rect);
// Reads the frame (4 x w x h bytes, blue first, the sketch's top row first) into out of
// outBytes bytes. 0 when out is too small or the read fails.
int GLBufferReadPixels(int w, int h, uint8_t* out, size_t outBytes);
void GLBufferFreeTargets();
// Frees the targets, the context and the display; a later init starts again.
void GLBufferShutdown();
// The drawing state of a frame: clear colour, smoothing, blending and hints.
void GLSetDrawState();
// Draws the mesh's quads as shaded strips into the current frame.
void GLDrawMeshStrips(GObj* mesh);
// The same into any sink: one strip per run of valid quads within a grid row.
void GLDrawMeshStripsTo(GObj* mesh, const StripSink& sink);

Rect16 GLBufferFrame();
int GLBufferWidth();
int GLBufferHeight();
size_t GLBufferRowBytes();
size_t GLBufferReadBytes();
// Whether an OpenGL context exists.
int GLBufferHasContext();
// Leaves no context current.
void GLBufferReleaseCurrent();

// For tests: how often the targets were built, and whether the frame draws in software.
int GLBufferTargetBuilds();
int GLBufferUsesSoftware();
// For tests: the software target behaves as missing.
void GLBufferForceSoftwareMissing(bool missing);

// ---- Direct3D (not available here)

int D3DBufferCreateWindow();
int D3DBufferAvailable();
int D3DBufferReady();
int D3DBufferBeginFrame(int w, int h, int vertices, const Rect16* rect);
void D3DBufferRelease();
void D3DBufferShutdown();

// ---- the choice

// Start-up's choice for a stored preference: a stored Direct3D (1) starts as OpenGL (2); in mode
// 2 the OpenGL buffer is started and the mode lowers to 1 when it cannot draw. Returns the mode.
int RenderBackendStart(int stored);
