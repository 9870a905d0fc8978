/*
 * Renders an image mesh as colour-shaded triangle strips into an off-screen target and copies the
 * pixels out. The work shares one global state: GLBufferAvailable settles once whether an OpenGL
 * context can be had, GLBufferBegin sizes the target and records the frame, GLDrawMeshStrips
 * clears and fills it, and GLBufferReadPixels takes the result, so they must run in that order.
 * The mesh walk only talks to a StripSink, which lets OpenGL and the software target receive the
 * same vertices. RenderBackendStart picks the drawing mode at start-up, and the Direct3D functions
 * always answer 0.
 */
#include "draw/glbuffer.h"

#include <algorithm>
#include <limits>

#include "draw/picmesh.h"
#include "plat/gdi.h"
#include "plat/gl.h"

namespace {

// One instance holds everything GLBufferShutdown must reset. A width and height of 0 mean there is
// no frame to read.
struct GLState {
    HDC dc = nullptr;
    HGLRC context = nullptr;
    int contextState = 0;  // 0 not tried, -1 failed, 1 available
    GLuint framebuffer = 0, renderbuffer = 0;
    int width = 0, height = 0;
    Rect16 frame = {};
    bool software = false;  // the frame draws into the software target
    SoftStripTarget soft;
    int builds = 0;
    bool tried = false;  // GLBufferInit ran
};
GLState gl;
// Kept outside GLState so that the reset in GLBufferShutdown does not undo it.
bool softwareMissing = false;

bool softwareAvailable() {
    return !softwareMissing;
}

// Leaves the new context current, because the extension check that follows needs one. gl.dc is set
// only on success; after a failure the caller still has to delete dc.
int createContext(HDC dc) {
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    const int format = ChoosePixelFormat(dc, &pfd);
    // wglCreateContext needs a device context whose pixel format is already set.
    if (!format || !SetPixelFormat(dc, format, &pfd)) return 0;
    gl.context = wglCreateContext(dc);
    if (!gl.context) return 0;
    if (!wglMakeCurrent(dc, gl.context)) {
        wglDeleteContext(gl.context);
        gl.context = nullptr;
        return 0;
    }
    gl.dc = dc;
    return 1;
}

// Strips through OpenGL immediate mode.
void glBegin_(void*) {
    glBegin(GL_TRIANGLE_STRIP);
}
void glVertex_(void*, float x, float y, uint32_t rgba) {
    glColor4ub(GLubyte(rgba), GLubyte(rgba >> 8), GLubyte(rgba >> 16), GLubyte(rgba >> 24));
    glVertex2f(x, y);
}
void glEnd_(void*) {
    glEnd();
}
// The context pointer is null because OpenGL calls act on whichever context is current.
constexpr StripSink kGlSink = {glBegin_, glVertex_, glEnd_, nullptr};

// A quad's ARGB colour as the sink's RGBA word.
uint32_t rgbaOf(uint32_t argb) {
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16) | (argb & 0xFF000000u);
}

// Builds the framebuffer of the frame's size; 0 when it cannot be complete.
int buildTargets(int width, int height) {
    GLBufferFreeTargets();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &largest);
    if (width > largest || height > largest) return 0;
    // Errors stay recorded until they are read, so old ones are drained here; otherwise the check
    // after the storage call could blame this allocation for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenFramebuffersEXT(1, &gl.framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, gl.framebuffer);
    glGenRenderbuffersEXT(1, &gl.renderbuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, gl.renderbuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
    // Out of memory leaves the storage undefined: never read such a target back.
    if (glGetError() != GL_NO_ERROR) return 0;
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                 gl.renderbuffer);
    ++gl.builds;
    return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

}  // namespace

int GLBufferInit() {
    gl.tried = true;
    return GLBufferAvailable();
}

int GLBufferAvailable() {
    if (gl.contextState == 0) {
        // Marked as failed before trying, so that each early way out is remembered and the attempt
        // is not repeated.
        gl.contextState = -1;
        HDC dc = CreateCompatibleDC(nullptr);
        if (dc && createContext(dc)) {
            if (GlHasExtension("GL_EXT_framebuffer_object")) {
                gl.contextState = 1;
            } else {
                wglMakeCurrent(nullptr, nullptr);
                wglDeleteContext(gl.context);
                gl.context = nullptr;
            }
            // Nothing stays current between frames on account of this probe; GLBufferBegin makes
            // the context current again.
            wglMakeCurrent(nullptr, nullptr);
        }
        if (gl.contextState != 1) {
            if (dc) DeleteDC(dc);
            // createContext may already have stored dc before the extension turned out to be
            // absent, and GLBufferShutdown would then delete it a second time.
            gl.dc = nullptr;
        }
    }
    return gl.contextState == 1 || softwareAvailable() ? 1 : 0;
}

int GLBufferBegin(const Rect16* rect) {
    // A back end chosen after start-up starts here, once.
    if (!gl.tried) GLBufferInit();
    if (!rect) return 0;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return 0;
    // Dividing the limit tests that 4 x width x height fits in size_t without doing the
    // multiplication that could wrap.
    if (size_t(width) > std::numeric_limits<size_t>::max() / 4 / size_t(height)) return 0;
    if (gl.contextState == 1) {
        // The context stays current after a successful return, since drawing and
        // GLBufferReadPixels depend on it.
        if (!wglMakeCurrent(gl.dc, gl.context)) return 0;
        if (width != gl.width || height != gl.height || !gl.framebuffer) {
            gl.width = gl.height = 0;
            if (!buildTargets(width, height)) {
                GLBufferFreeTargets();
                wglMakeCurrent(nullptr, nullptr);
                return 0;
            }
        }
        gl.software = false;
        gl.frame = *rect;
        gl.width = width;
        gl.height = height;
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // gluOrtho2D (left, right, top, bottom): the sketch's top row is the first row read.
        glOrtho(rect->left, rect->right, rect->top, rect->bottom, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        GLSetDrawState();
        return 1;
    }
    if (!softwareAvailable()) return 0;
    // Compared before the resize, while the target still has its old size; the build is counted
    // only once the resize has succeeded.
    const bool rebuilt = width != gl.soft.width || height != gl.soft.height || !gl.soft.pixels;
    if (!SoftStripResize(&gl.soft, width, height, rect->left, rect->top)) return 0;
    gl.builds += rebuilt;
    gl.software = true;
    gl.frame = *rect;
    gl.width = width;
    gl.height = height;
    return 1;
}

void GLSetDrawState() {
    glClearColor(0, 0, 0, 0);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    // Blending for premultiplied colours: the source is added as it is and the target is scaled by
    // one minus the source alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
}

void GLDrawMeshStripsTo(GObj* mesh, const StripSink& sink) {
    int count = 0, columns = 0, rows = 0;
    const MeshQuad* quads = PicMeshQuads(mesh, &count);
    if (!quads || !PicMeshGrid(mesh, &columns, &rows) || columns <= 0) return;
    // Only whole rows are walked: 10 quads in 4 columns give 2 rows, and the last 2 quads are not
    // drawn.
    rows = std::min(rows, count / columns);
    // The corners of quad q on the upper (U) and lower (L) vertex rows, by its grid row's parity.
    auto upper = [&](int q, int next) {
        const bool even = (q / columns) % 2 == 0;
        return quads[q].corners[even ? (next ? 1 : 0) : (next ? 2 : 3)];
    };
    auto lower = [&](int q, int next) {
        const bool even = (q / columns) % 2 == 0;
        return quads[q].corners[even ? (next ? 2 : 3) : (next ? 1 : 0)];
    };
    // The colour along a quad's lower edge: the quad below when it is valid, else its own.
    auto below = [&](int q) {
        const int b = q + columns;
        return rgbaOf(b < rows * columns && quads[b].valid ? quads[b].colour : quads[q].colour);
    };
    for (int row = 0; row < rows; ++row) {
        int col = 0;
        while (col < columns) {
            const int first = row * columns + col;
            if (!quads[first].valid) {
                ++col;
                continue;
            }
            sink.begin(sink.context);
            int q = first;
            // Each quad adds only its near edge, coloured as itself, so it shades towards the
            // colour of the next quad. With quads 0, 1 and 3 of a row valid, the first strip has 6
            // vertices and the second 4.
            for (; col < columns && quads[row * columns + col].valid; ++col) {
                q = row * columns + col;
                const Point16 u = upper(q, 0), l = lower(q, 0);
                sink.vertex(sink.context, u.x, u.y, rgbaOf(quads[q].colour));
                sink.vertex(sink.context, l.x, l.y, below(q));
            }
            // q is still the last valid quad of the run; its far edge closes the strip in the same
            // colour.
            const Point16 u = upper(q, 1), l = lower(q, 1);
            sink.vertex(sink.context, u.x, u.y, rgbaOf(quads[q].colour));
            sink.vertex(sink.context, l.x, l.y, below(q));
            sink.end(sink.context);
        }
    }
}

void GLDrawMeshStrips(GObj* mesh) {
    if (gl.software) {
        SoftStripClear(&gl.soft);
        GLDrawMeshStripsTo(mesh, SoftStripSink(&gl.soft));
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4ub(0, 0, 0, 0);
    GLDrawMeshStripsTo(mesh, kGlSink);
}

int GLBufferReadPixels(int w, int h, uint8_t* out, size_t outBytes) {
    // The size must be that of the current frame, so a read after GLBufferFreeTargets is refused.
    if (!out || w <= 0 || h <= 0 || w != gl.width || h != gl.height) return 0;
    if (size_t(w) > std::numeric_limits<size_t>::max() / 4 / size_t(h)) return 0;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (outBytes < bytes) return 0;
    if (gl.software) {
        if (!gl.soft.pixels || gl.soft.bytes != bytes) return 0;
        std::copy(gl.soft.pixels, gl.soft.pixels + bytes, out);
    } else {
        if (!gl.context || wglGetCurrentContext() != gl.context) return 0;
        glFlush();
        // Rows must be packed without gaps to fit the computed size; an alignment of 8 would pad a
        // 3-pixel row from 12 to 16 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
        // Errors recorded by earlier drawing calls also show up here and fail the read.
        if (glGetError() != GL_NO_ERROR) return 0;
    }
    // Both back ends deliver red first, so the exchange with blue is shared.
    for (size_t i = 0; i < bytes; i += 4) std::swap(out[i], out[i + 2]);
    return 1;
}

void GLBufferFreeTargets() {
    // The names belong to this context and can be deleted only while it is current; otherwise just
    // the records are cleared.
    if (gl.context && wglGetCurrentContext() == gl.context) {
        if (gl.framebuffer) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glDeleteFramebuffersEXT(1, &gl.framebuffer);
        }
        if (gl.renderbuffer) glDeleteRenderbuffersEXT(1, &gl.renderbuffer);
    }
    gl.framebuffer = gl.renderbuffer = 0;
    gl.width = gl.height = 0;
}

void GLBufferShutdown() {
    if (gl.context) {
        // Made current so that GLBufferFreeTargets really deletes the objects.
        wglMakeCurrent(gl.dc, gl.context);
        GLBufferFreeTargets();
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(gl.context);
    }
    if (gl.dc) DeleteDC(gl.dc);
    SoftStripFree(&gl.soft);
    // The context state returns to untried, so the next use probes again. The software pixels must
    // be freed before this, as their pointer is overwritten.
    gl = GLState{};
}

Rect16 GLBufferFrame() {
    return gl.frame;
}
int GLBufferWidth() {
    return gl.width;
}
int GLBufferHeight() {
    return gl.height;
}
size_t GLBufferRowBytes() {
    return size_t(gl.width) * 4;
}
size_t GLBufferReadBytes() {
    return size_t(gl.width) * size_t(gl.height) * 4;
}
int GLBufferHasContext() {
    return gl.context ? 1 : 0;
}
void GLBufferReleaseCurrent() {
    wglMakeCurrent(nullptr, nullptr);
}
int GLBufferTargetBuilds() {
    return gl.builds;
}
int GLBufferUsesSoftware() {
    return gl.software ? 1 : 0;
}
void GLBufferForceSoftwareMissing(bool missing) {
    softwareMissing = missing;
}

// ---- Direct3D: Direct3D 9 cannot be created here, so the buffer is never available and meshes
// in mode 1 are filled quad by quad.

int D3DBufferCreateWindow() {
    return D3DBufferAvailable();
}
int D3DBufferAvailable() {
    return 0;
}
int D3DBufferReady() {
    return 0;
}
int D3DBufferBeginFrame(int, int, int, const Rect16*) {
    return 0;
}
void D3DBufferRelease() {}
void D3DBufferShutdown() {
    D3DBufferRelease();
}

// ---- the choice

int RenderBackendStart(int stored) {
    // Values other than 0, 1 and 2 fall back to 0.
    int mode = stored == 1 ? 2 : (stored == 0 || stored == 2 ? stored : 0);
    if (mode == 2 && !GLBufferInit()) mode = 1;
    D3DBufferCreateWindow();
    RenderBackendMode = mode;
    return mode;
}
