// Drawing a picture mesh: the accelerated buffers' read-back composited with the object's alpha,
// the GDI+ fill quad by quad when they are not there or fail, the guide-line polyline builder,
// hover and selection outlines, and the print pass.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "draw/drawport.h"
#include "draw/gfxshape.h"
#include "draw/glbuffer.h"
#include "draw/picmesh.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "kernel/heap.h"

namespace {

// Each row is an input channel in the order red, green, blue, alpha, constant, so entry [3][3]
// alone scales alpha and the colours pass through unchanged.
constexpr ColorMatrix kIdentity = {
    {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};

// The back buffers of this program: OpenGL (or its software target) in mode 2; Direct3D in mode 1
// never begins here. After each mesh no context is left current.
int accelBegin(int mode, const Rect16* rect, Rect16* frame) {
    if (mode == 2) {
        if (!GLBufferBegin(rect)) return 0;
        *frame = GLBufferFrame();
        return 1;
    }
    if (mode == 1) {
        const int w = rect->right - rect->left, h = rect->bottom - rect->top;
        if (!D3DBufferBeginFrame(w, h, 0, rect)) return 0;
        *frame = *rect;
        return 1;
    }
    return 0;
}
// Only mode 2 draws here. Mode 1 needs no branch because accelReadBack answers 0 for it, which
// sends the caller to the GDI+ fill.
void accelDraw(int mode, GObj* mesh) {
    if (mode == 2) GLDrawMeshStrips(mesh);
}
int accelReadBack(int mode, uint8_t* bytes, int width, int height) {
    if (mode != 2) return 0;
    const int ok = GLBufferReadPixels(width, height, bytes, size_t(width) * size_t(height) * 4);
    // Released whether or not the read succeeded: an OpenGL context can be current on only one
    // thread at a time, and the next mesh may be drawn by another paint band.
    GLBufferReleaseCurrent();
    return ok;
}
constexpr MeshAccel kAccelBuffers = {accelBegin, accelDraw, accelReadBack};
const MeshAccel* accel = &kAccelBuffers;

// The accelerated buffers are one target for the process (one context, made current on the
// drawing thread for each mesh): paint bands that draw meshes at once take turns at them.
std::mutex accelTurn;

// A thread's read-back bytes, kept while the thread lives and only grown.
struct ReadBack {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    ReadBack() = default;
    // The destructor frees bytes, so a copy would free the same block twice.
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    ~ReadBack() { RtFree(bytes); }
};
thread_local ReadBack readBack;

// Returns the calling thread's buffer with room for at least the given bytes, or null when it
// cannot grow. A 100 x 50 frame needs 20000 bytes; a later 40 x 40 frame needs 6400 and reuses
// them. The pointer holds only until the next growth on this thread, and the contents are whatever
// the last frame left.
uint8_t* readBackRoom(size_t bytes) {
    if (bytes <= readBack.size) return readBack.bytes;
    void* grown = RtRealloc(readBack.bytes, bytes);
    if (!grown) return nullptr;
    readBack.bytes = static_cast<uint8_t*>(grown);
    readBack.size = bytes;
    return readBack.bytes;
}

// Gives null unless the port is already in mode 2, so callers must switch the mode before asking
// for the graphics.
GpGraphics* nativeOf(const DrawPort* port) {
    if (!port || port->mode != 2 || !port->graphics || !port->graphics->graphics) return nullptr;
    return port->graphics->graphics->native;
}

// Clamps before narrowing, since a plain cast would wrap: a right edge of 40000 would become
// -25536 and the mesh would seem to lie outside the view.
Rect16 visibleOf(const DrawPort* port) {
    const RECT& v = port->visibleRect;
    return {int16_t(std::clamp<long>(v.left, -32768, 32767)),
            int16_t(std::clamp<long>(v.top, -32768, 32767)),
            int16_t(std::clamp<long>(v.right, -32768, 32767)),
            int16_t(std::clamp<long>(v.bottom, -32768, 32767))};
}

// The accelerated path: 1 when the mesh was composited from a read-back.
bool drawAccelerated(DrawPort* port, GObj* mesh, const Rect16& rect, float alpha) {
    const int mode = RenderBackendMode;
    if (mode != 1 && mode != 2) return false;
    Rect16 frame = {};
    int width = 0, height = 0;
    uint8_t* bytes = nullptr;
    {
        // The turn lasts from begin to read-back, because the frame lives in the shared buffers
        // until its pixels are copied out. Compositing happens after the lock is gone, as it uses
        // only this thread's bytes and its own port.
        const std::lock_guard<std::mutex> turn(accelTurn);
        if (!accel->begin(mode, &rect, &frame)) return false;
        width = frame.right - frame.left, height = frame.bottom - frame.top;
        accel->draw(mode, mesh);
        bytes =
            width > 0 && height > 0 ? readBackRoom(size_t(width) * size_t(height) * 4) : nullptr;
        // A failed read-back leaves nothing drawn: the caller fills the quads instead.
        if (!bytes || !accel->readBack(mode, bytes, width, height)) return false;
    }
    GpBitmap* bitmap = nullptr;
    // GDI+ does not copy the scan data: the bitmap reads straight from this thread's read-back
    // bytes. It must therefore be disposed of before the next mesh on this thread refills or
    // regrows them. The blue-first bytes match the memory order of 32bppARGB.
    if (GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB, bytes, &bitmap) !=
            Ok ||
        !bitmap)
        return false;
    // The destination comes from the frame the buffer reported, not from the requested rect, so
    // the pixels land unscaled even if the two differ.
    const int dst[4] = {frame.left, frame.top, width, height};
    const int src[4] = {0, 0, width, height};
    ImageMeshComposite(dst, src, port, bitmap, alpha);
    GdipDisposeImage(bitmap);
    return true;
}

void fillQuads(DrawPort* port, GObj* mesh, float alpha) {
    int count = 0;
    const MeshQuad* quads = PicMeshQuads(mesh, &count);
    RenderGuard guard = {};
    DrawPortEnterGdiPlus(&guard, port, mesh);
    GpSolidFill* brush = nullptr;
    // One brush serves the whole mesh and is recoloured for each quad. If it cannot be made
    // nothing is filled, but the guard is still left below.
    if (GdipCreateSolidFill(0, &brush) == Ok && brush) {
        for (int i = 0; i < count; i++) {
            const MeshQuad& q = quads[i];
            if (!q.valid) continue;
            // The quad's own alpha is multiplied by the object's and truncated: 128 at 0.5 gives
            // 64. The limit of 255 matters because 256 shifted left by 24 would drop out of the
            // word and turn the quad fully transparent.
            const auto a = uint32_t(float(q.colour >> 24) * alpha);
            GdipSetSolidFillColor(brush, (q.colour & 0x00FFFFFFu) | (std::min(a, 255u) << 24));
            GfxFillPolygon(port, q.corners, 4, brush);
        }
        GdipDeleteBrush(brush);
    }
    DrawPortLeaveGdiPlus(&guard);
}

// The guide lines with a pen in the highlight colour, or the selection colour.
void drawMarks(DrawPort* port, GObj* mesh, int useHighlight, int all) {
    RenderGuard guard = {};
    DrawPortEnterGdiPlus(&guard, port, mesh);
    GfxPolyline builder = {};
    GfxPenForPort(port, &builder, port, useHighlight);
    PicMeshDrawGridMarks(mesh, &builder, all);
    // The builder owns its pen and points, so each pass over the marks ends by freeing both.
    GfxPolylineFree(&builder);
    DrawPortLeaveGdiPlus(&guard);
}

}  // namespace

int RenderBackendMode = 0;

void MeshAccelSet(const MeshAccel* a) {
    // Keeps the pointer and not a copy, so an installed table must outlive the drawing that uses
    // it.
    accel = a ? a : &kAccelBuffers;
}

// ---- the polyline builder

void GfxPenForPort(DrawPort* port, GfxPolyline* builder, void* owner, int useHighlight) {
    *builder = {};
    builder->owner = owner;
    builder->op = GfxPolylineOp;
    const ARGB colour = useHighlight ? RenderHighlightColourArgb(port) : RenderSelectionArgb(port);
    // The OR forces full alpha whatever the colour carries. If the pen cannot be made it stays
    // null, and op 2 then draws nothing.
    GdipCreatePen1(colour | 0xFF000000u, 2.0f, UnitWorld, &builder->pen);
}

void GfxPolylineOp(int op, GfxPolyline* builder, float x, float y, int n) {
    switch (op) {
        case 0: {
            // Only the count is reset; the buffer stays for the next line. If the reservation
            // fails the old capacity still stands, and op 1 grows the buffer when it needs to.
            builder->count = 0;
            if (n > builder->capacity) {
                void* grown = RtRealloc(builder->points, sizeof(GpPointF) * size_t(n));
                if (!grown) return;
                builder->points = static_cast<GpPointF*>(grown);
                builder->capacity = n;
            }
            return;
        }
        case 1: {
            if (builder->count == builder->capacity) {
                // Room doubles from a minimum of 8: 0, 8, 16, 32. When growth fails the point is
                // dropped and the earlier ones remain.
                const int room = std::max(8, builder->capacity * 2);
                void* grown = RtRealloc(builder->points, sizeof(GpPointF) * size_t(room));
                if (!grown) return;
                builder->points = static_cast<GpPointF*>(grown);
                builder->capacity = room;
            }
            builder->points[builder->count++] = {x, y};
            return;
        }
        case 2: {
            auto* port = static_cast<DrawPort*>(builder->owner);
            GpGraphics* g = nativeOf(port);
            // A line needs two points, so a run broken off after a single point leaves no mark.
            // Drawing does not empty the points; op 0 has to start the next line.
            if (!g || !builder->pen || builder->count < 2) return;
            const GpStatus s = GdipDrawLines(g, builder->pen, builder->points, builder->count);
            if (s != Ok) builder->status = GfxKeepStatus(port->graphics->graphics, s);
            return;
        }
        default:
            return;
    }
}

void GfxPolylineFree(GfxPolyline* builder) {
    RtFree(builder->points);
    builder->points = nullptr;
    builder->count = builder->capacity = 0;
    if (builder->pen) GdipDeletePen(builder->pen);
    builder->pen = nullptr;
}

// ---- drawing

void ImageMeshComposite(const int dst[4], const int src[4], DrawPort* port, GpBitmap* bitmap,
                        float alpha) {
    // The mode is set before nativeOf, which answers null in any other mode, and is restored at
    // the end even when there is no graphics to draw on.
    DrawPortModeGuard mode = {port, DrawPortSetMode(2, port)};
    GpGraphics* g = nativeOf(port);
    if (g) {
        GpImageAttributes* attributes = nullptr;
        // With alpha 1 the attributes stay null and the bitmap is drawn plainly. Otherwise a pixel
        // alpha of 200 at 0.5 comes out as 100.
        if (alpha != 1.0f && GdipCreateImageAttributes(&attributes) == Ok && attributes) {
            ColorMatrix m = kIdentity;
            m.m[3][3] = alpha;
            GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeDefault, TRUE, &m, nullptr,
                                              ColorMatrixFlagsDefault);
        }
        GdipDrawImageRectRectI(g, reinterpret_cast<GpImage*>(bitmap), dst[0], dst[1], dst[2],
                               dst[3], src[0], src[1], src[2], src[3], UnitPixel, attributes,
                               nullptr, nullptr);
        if (attributes) GdipDisposeImageAttributes(attributes);
    }
    DrawPortRestoreMode(&mode);
}

int ViewClassDrawImageMesh(DrawPort* port, GObj* mesh) {
    int count = 0;
    if (!port || !mesh || !mesh->defined || !PicMeshQuads(mesh, &count)) return 0;
    // A copy, so that intersecting it with the visible area leaves the mesh's own bounds alone.
    Rect16 rect = mesh->bounds;
    const Rect16 visible = visibleOf(port);
    if (!Rect16Intersect(&visible, &rect)) return 0;
    const float alpha = RenderObjectOpacity(mesh->genus, mesh->flags) * mesh->opacity;
    if (!drawAccelerated(port, mesh, rect, alpha)) fillQuads(port, mesh, alpha);
    if (mesh->flags == 1) drawMarks(port, mesh, 0, 0);
    return 1;
}

void ViewClassDrawImageMeshSelected(DrawPort* port, GObj* mesh) {
    if (!port || !mesh || !mesh->defined) return;
    // Flags of exactly 1 mean hovered and pick the selection colour; any other value picks the
    // highlight colour.
    drawMarks(port, mesh, mesh->flags != 1, 1);
}

void ViewClassDrawImageMeshInstances(DrawPort* port, GObj* mesh) {
    int count = 0;
    MeshQuad* quads = PicMeshQuads(mesh, &count);
    if (!port || !quads || !mesh->defined) return;
    auto* scaled = static_cast<MeshQuad*>(KernelAlloc(sizeof(MeshQuad) * size_t(count), 0));
    if (!scaled) return;
    std::memcpy(scaled, quads, sizeof(MeshQuad) * size_t(count));
    for (int i = 0; i < count; i++) PicMeshScaleQuad(&scaled[i]);
    const Rect16 bounds = mesh->bounds;
    const double f = PrintScale.factor;
    // The bounds must move with the quads, since ViewClassDrawImageMesh tests them against the
    // port's visible rectangle. The origin is added before scaling: with an origin of 20, a left
    // of 100 goes in as 120.
    mesh->bounds = {ViewScaleValue(double(bounds.left) + PrintScale.origin.x, f),
                    ViewScaleValue(double(bounds.top) + PrintScale.origin.y, f),
                    ViewScaleValue(double(bounds.right) + PrintScale.origin.x, f),
                    ViewScaleValue(double(bounds.bottom) + PrintScale.origin.y, f)};
    SampledCurve* c = SampledAsCurve(mesh);
    // The drawing code reaches the quads through the mesh, so swapping this pointer is enough to
    // make both the accelerated and the GDI+ path use the scaled copy. Until the restore below,
    // anything reading the mesh sees print coordinates.
    c->samples = scaled;
    ViewClassDrawImageMesh(port, mesh);
    // The original quads and bounds go back before the copy is freed, so the mesh never points at
    // released memory.
    c->samples = quads;
    mesh->bounds = bounds;
    KernelFree(scaled);
}
