// GDI+ graphics on cairo: start-up, graphics over device contexts and bitmaps, their state
// stack, clips, pens, brushes and the primitives. A draw maps world coordinates through the
// world transform and, in the integer-centre offset modes, a +0.5 shift into cairo's space.
// While a DC is taken from a graphics every call on it except deletion is ObjectBusy.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plat/call_log.h"
#include "plat/gdi_internal.h"
#include "plat/gdiplus_draw.h"

namespace plat::gdip {

// Graphics, pens, brushes and paths are made and drawn on several threads at once: the counts are
// atomic, and the fault hook's countdowns belong to the thread that armed them.
std::atomic<bool> gStarted{false};
// Balance of the creations and deletions that LiveAdd is told of, over all threads.
static std::atomic<long> gLive{0};
// Graphics deleted while their DC was still handed out.
static std::atomic<long> gDeletedTaken{0};
static std::atomic<long> gBusy{0};
// Ok means no failure is forced. Any other status is returned by each GdiplusStartup until it is
// set back.
static std::atomic<GpStatus> gStartupFailure{Ok};
// Countdowns of the creation fault hook, per GdipFault kind: 0 when disarmed.
static constinit thread_local int gFaults[int(plat::GdipFault::Count)] = {};

// Gates the kept context and the moved paths. Switched off, draws go by the general road, which
// must give the same pixels.
static std::atomic<bool> gShortcuts{true};

// Counts a creation of kind; true when it is the one armed to fail.
static bool CreationFaulted(plat::GdipFault kind) {
    int& k = gFaults[int(kind)];
    if (k == 0) return false;
    // Armed with 3, the countdown goes 2, 1, 0 and the third creation fails. At 0 it is disarmed,
    // so one arming gives one failure.
    return --k == 0;
}

void LiveAdd(int delta) {
    // Relaxed order is enough, as the number does not announce any other data to another thread.
    gLive.fetch_add(delta, std::memory_order_relaxed);
}
// Counts the refusal and returns the status in one expression, which lets CHECK_GRAPHICS use it
// directly in a return.
GpStatus Busy() {
    gBusy.fetch_add(1, std::memory_order_relaxed);
    return ObjectBusy;
}

}  // namespace plat::gdip

using namespace plat::gdip;

long plat::GdipLiveObjects() {
    return gLive;
}
long plat::GdipDeletedWithDCTaken() {
    return gDeletedTaken;
}
long plat::GdipObjectBusyCount() {
    return gBusy;
}
void plat::GdipSetStartupFailure(GpStatus status) {
    gStartupFailure = status;
}

// k = 1 fails the next creation of that kind on the calling thread, 0 or a negative value disarms
// it. Other threads keep their own countdowns.
void plat::GdipFaultArm(GdipFault kind, int k) {
    gdip::gFaults[int(kind)] = k < 0 ? 0 : k;
}

void plat::GdipSetDrawShortcuts(bool on) {
    gdip::gShortcuts.store(on, std::memory_order_relaxed);
}

bool plat::GdipDrawShortcuts() {
    return gdip::gShortcuts.load(std::memory_order_relaxed);
}

void plat::GdipFaultClear() {
    for (int& k : gdip::gFaults) k = 0;
}

// A graphics that has handed out a DC refuses every other call.
#define CHECK_GRAPHICS(g)              \
    CHECK_STARTED();                   \
    if (!(g)) return InvalidParameter; \
    if ((g)->taken) return Busy()

static GpStatus HookToken(ULONG_PTR* token) {
    if (!token) return InvalidParameter;
    *token = 0x484F4F4B;  // recorded only: there is no background thread to hook
    return Ok;
}
static void UnhookToken(ULONG_PTR) {}

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return NotImplemented;
    // Output hooks go together with a suppressed background thread: asking for one without the
    // other is refused, with a different status for each case.
    if (!input->SuppressBackgroundThread && output) return NotImplemented;
    if (input->SuppressBackgroundThread && !output) return InvalidParameter;
    // Tested after the arguments, so a malformed call still reports its own error, and before
    // anything is written, so token and output stay untouched.
    if (const GpStatus failure = gStartupFailure.load(); failure != Ok) return failure;
    if (output) {
        output->NotificationHook = HookToken;
        output->NotificationUnhook = UnhookToken;
    }
    // A plain flag: startups do not nest, and a single GdiplusShutdown clears it.
    gStarted = true;
    *token = 1;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {
    gStarted = false;
}

void* GdipAlloc(size_t size) {
    // A request for 0 bytes still gets a block, so null means that the library is not started or
    // that malloc failed.
    return gStarted ? std::malloc(size ? size : 1) : nullptr;
}
// Does not look at gStarted, so a block can still be given back after GdiplusShutdown; null is
// accepted by free.
void GdipFree(void* ptr) {
    std::free(ptr);
}

namespace plat::gdip {

double PixelShift(const GfxState& s) {
    return (s.offset == PixelOffsetModeHalf || s.offset == PixelOffsetModeHighQuality) ? 0 : 0.5;
}

void SetDeviceMatrix(DrawCtx* d, const cairo_matrix_t* m);

static void SetWorldMatrixCtx(DrawCtx* d, const Mat& m, double shift) {
    cairo_matrix_t cm;
    // The shift is added to the final offset, so it is half a device pixel whatever the world
    // scale is.
    cairo_matrix_init(&cm, m.m11, m.m12, m.m21, m.m22, m.dx + shift, m.dy + shift);
    SetDeviceMatrix(d, &cm);
}

// Goes through SetDeviceMatrix, so on a printer the identity still means device pixels on top of
// the context's base matrix.
void SetDeviceIdentity(DrawCtx* d) {
    cairo_matrix_t id;
    cairo_matrix_init_identity(&id);
    SetDeviceMatrix(d, &id);
}

// Pixel clip of the graphics for its current offset mode, rebuilt when the clip tree changes.
static pixman_region32_t* ClipPixels(GpGraphics* g, int w, int h) {
    double shift = PixelShift(g->st);
    // The clip is compared by node identity. That works because a changed clip is a new node, and
    // because clipCacheFor holds a reference, so the old node's address cannot be reused
    // meanwhile. The offset mode is part of the key through the shift.
    if (!g->clipCacheValid || g->clipCacheFor != g->st.clip || g->clipCacheShift != shift ||
        g->clipCacheW != w || g->clipCacheH != h) {
        // Until the first rebuild clipCache holds no region, so there is nothing to release.
        if (g->clipCacheValid) pixman_region32_fini(&g->clipCache);
        RegionRasterise(g->st.clip, shift, w, h, &g->clipCache);
        g->clipCacheValid = true;
        g->clipCacheFor = g->st.clip;
        g->clipCacheShift = shift;
        g->clipCacheW = w, g->clipCacheH = h;
    }
    // The region stays the property of the graphics and is good until the next rebuild; callers
    // that need to change it must copy it.
    return &g->clipCache;
}

// Clips to a device pixel set; the current matrix maps device pixels.
static void ClipToRegion(cairo_t* cr, pixman_region32_t* r) {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(r, &n);
    cairo_new_path(cr);
    for (int i = 0; i < n; i++)
        cairo_rectangle(cr, b[i].x1, b[i].y1, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1);
    // An empty region leaves an empty path, and cairo then clips everything away, as wanted.
    cairo_clip(cr);
}

static inline uint32_t Premul(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    // Adding 127 rounds to nearest: channel 200 at alpha 128 is 25727 / 255, which gives 100.
    auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | m(p >> 16 & 255) << 16 | m(p >> 8 & 255) << 8 | m(p & 255);
}

static inline uint32_t Unpremul(uint32_t p) {
    uint32_t a = p >> 24;
    // At alpha 0 the colour is gone, so the result is 0.
    if (a == 255 || a == 0) return p & (a ? 0xFFFFFFFF : 0);
    // Adding half of alpha rounds to nearest, and the cap covers a channel larger than its alpha,
    // which would otherwise spill into the next byte.
    auto u = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | u(p >> 16 & 255) << 16 | u(p >> 8 & 255) << 8 | u(p & 255);
}

uint32_t PremulPixel(uint32_t p) {
    return Premul(p);
}
uint32_t UnpremulPixel(uint32_t p) {
    return Unpremul(p);
}

// Puts a kept context that light draws changed back to a fresh context's state, so that a draw
// that saves it finds what it would find on a context of its own.
static void KeptReset(GpGraphics* g) {
    // dirty is set by a light draw in DrawBegin; full draws are undone by cairo_restore and need
    // no reset.
    if (!g->keptState.dirty) return;
    cairo_t* cr = g->keptCr;
    // These are cairo's own defaults for a new context. A new style setting in the light road
    // needs its default here and its field in KeptState. The matrix is not reset, since light
    // draws leave it at the identity.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10.0);
    cairo_set_dash(cr, nullptr, 0, 0);
    g->keptState = KeptState{};
}

// Opens a draw that touches the device box bx0..by1. Ok with d->cr null means there is nothing to
// draw, so callers test both and return. Once d->cr is set, DrawEnd must follow. With light, the
// caller promises a path already moved to device coordinates and style changes made through the
// kept record.
GpStatus DrawBegin(GpGraphics* g, double bx0, double by0, double bx1, double by1, DrawCtx* d,
                   bool light) {
    *d = DrawCtx{};
    d->g = g;
    GpImage* img = g->image;
    if (img && img->locked) return WrongState;
    int w = 0, h = 0;
    plat::gdi::Target target;
    plat::gdi::DcRec* dc = nullptr;
    if (img) {
        w = img->w, h = img->h;
    } else {
        dc = plat::gdi::FindDc(g->hdc);
        if (!dc || !plat::gdi::TargetOf(dc, &target)) return Ok;  // an inert DC draws nothing
        // The right and bottom edges serve as the raster size because rasters start at 0; the
        // target's left and top are cut off further down.
        w = target.bounds.x2, h = target.bounds.y2;
    }
    pixman_region32_t* clip = ClipPixels(g, w, h);
    // The DC's own clip region applies to every draw, whenever it was selected.
    pixman_region32_t dcClip;
    // Initialised even for an image, so that the guard below can release it on every return.
    pixman_region32_init(&dcClip);
    if (dc) {
        // Works on a copy: the cached clip belongs to the graphics and must not take in the DC's
        // own region, which can change between draws.
        pixman_region32_copy(&dcClip, clip);
        pixman_region32_t bounds;
        pixman_region32_init_rect(&bounds, target.bounds.x1, target.bounds.y1,
                                  target.bounds.x2 - target.bounds.x1,
                                  target.bounds.y2 - target.bounds.y1);
        pixman_region32_intersect(&dcClip, &dcClip, &bounds);
        pixman_region32_fini(&bounds);
        if (dc->state.hasClip) pixman_region32_intersect(&dcClip, &dcClip, &dc->state.clip.r);
        clip = &dcClip;
    }
    // Releases dcClip on each way out. clip may point at it, so whatever outlives this function,
    // such as keptClip, has to be a copy.
    struct Fini {
        pixman_region32_t* r;
        ~Fini() { pixman_region32_fini(r); }
    } fini{&dcClip};
    pixman_box32_t* ext = pixman_region32_extents(clip);
    // The limit is applied in double before the conversion, so that the ±1e9 of GdipGraphicsClear
    // stays within int. The extra pixel on each side leaves room for the pixel shift, which the
    // caller's bounds do not include.
    int x0 = std::max<int>(ext->x1, (int)std::max(-1e9, std::floor(bx0)) - 1);
    int y0 = std::max<int>(ext->y1, (int)std::max(-1e9, std::floor(by0)) - 1);
    int x1 = std::min<int>(ext->x2, (int)std::min(1e9, std::ceil(bx1)) + 1);
    int y1 = std::min<int>(ext->y2, (int)std::min(1e9, std::ceil(by1)) + 1);
    if (x1 <= x0 || y1 <= y0) return Ok;  // nothing visible: d->cr stays null
    if (dc && target.cr) {
        // Vector target (printer): device pixels are `scale` user units.
        d->borrowedCr = true;
        d->cr = target.cr;
        // Paired with the cairo_restore in DrawEnd. The context belongs to the target, so it is
        // neither created nor destroyed here.
        cairo_save(d->cr);
        // Keep the context's whole matrix (a page margin's translation, a rotation) under the
        // scale.
        cairo_scale(d->cr, target.scale, target.scale);
        // Recorded after the scaling, so that SetDeviceMatrix can put every later matrix on top of
        // it.
        cairo_get_matrix(d->cr, &d->base);
    } else if (dc) {
        // Reports the touched box to the host, already cut to the clip.
        if (target.host) target.host->Invalidate(RECT{x0, y0, x1, y1});
        // Takes a reference of its own, as the image branch does, so DrawEnd can drop one
        // reference without asking where the surface came from.
        d->surface = cairo_surface_reference(target.image);
    } else if (img->premultiplied) {
        d->surface = img->surface;
        cairo_surface_reference(d->surface);
    } else {
        // Straight store: draw into a premultiplied scratch of the touched box; only pixels that
        // change are converted back, so the rest keep their exact bytes.
        d->store = img;
        d->sx = x0, d->sy = y0, d->sw = x1 - x0, d->sh = y1 - y0;
        d->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d->sw, d->sh);
        // Remembers each pixel as it was handed to cairo; DrawEnd compares against this to find
        // what the draw changed.
        d->orig.resize((size_t)d->sw * d->sh);
        uint32_t* dst = (uint32_t*)cairo_image_surface_get_data(d->surface);
        int ds = cairo_image_surface_get_stride(d->surface) / 4;
        for (int y = 0; y < d->sh; y++)
            for (int x = 0; x < d->sw; x++) {
                uint32_t p;
                std::memcpy(&p, img->data + (size_t)(y + y0) * img->stride + (size_t)(x + x0) * 4,
                            4);
                uint32_t q = Premul(p);
                dst[(size_t)y * ds + x] = q;
                d->orig[(size_t)y * d->sw + x] = q;
            }
        // Cairo has to be told that the pixels were written directly, or it may go on with what it
        // knew of the surface.
        cairo_surface_mark_dirty(d->surface);
        // Lets the drawing code use image coordinates: image pixel (x0, y0) lands on scratch pixel
        // (0, 0).
        cairo_surface_set_device_offset(d->surface, -x0, -y0);
    }
    if (!d->cr && !d->store && plat::GdipDrawShortcuts()) {
        // A raster target keeps its context between draws while the surface and clip stay.
        if (!g->keptCr || cairo_get_target(g->keptCr) != d->surface ||
            !pixman_region32_equal(&g->keptClip, clip)) {
            DropKeptContext(g);
            cairo_t* cr = cairo_create(d->surface);
            // The clip is set once, outside any save, so it outlasts the cairo_restore of each
            // draw. That is why a different clip needs a new context.
            ClipToRegion(cr, clip);
            if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
                pixman_region32_init(&g->keptClip);
                pixman_region32_copy(&g->keptClip, clip);
                g->keptCr = cr;
                g->keptState = KeptState{};
            } else {
                cairo_destroy(cr);  // the general road below draws this one
            }
        }
        if (g->keptCr) {
            d->cr = g->keptCr;
            d->kept = true;
            // A light draw saves nothing and so leaves its settings behind. dirty tells the next
            // full draw to clear them first.
            if (light) {
                d->light = true;
                g->keptState.dirty = true;
            } else {
                // The reset comes before the save; the other way round, cairo_restore would bring
                // the old settings back while the record says they are gone.
                KeptReset(g);
                cairo_save(d->cr);
            }
        }
    }
    // Reached by the straight-alpha scratch, with the shortcuts off, or when no context could be
    // kept. This one lives for a single draw.
    if (!d->cr) {
        d->cr = cairo_create(d->surface);
        ClipToRegion(d->cr, clip);
    }
    // Without smoothing a pixel is either covered or not; the other smoothing values count as
    // none.
    cairo_antialias_t aa =
        (g->st.smoothing == SmoothingModeHighQuality || g->st.smoothing == SmoothingModeAntiAlias)
            ? CAIRO_ANTIALIAS_GRAY
            : CAIRO_ANTIALIAS_NONE;
    const cairo_operator_t op = g->st.compositing == CompositingModeSourceCopy
                                    ? CAIRO_OPERATOR_SOURCE
                                    : CAIRO_OPERATOR_OVER;
    if (d->light) {
        // The matrix stays the identity: the caller hands its path already moved.
        KeptState& k = g->keptState;
        // The assignment inside the call updates the record together with the context. If they
        // drift apart, later light draws skip a setter they need.
        if (k.antialias != aa) cairo_set_antialias(d->cr, k.antialias = aa);
        if (k.op != op) cairo_set_operator(d->cr, k.op = op);
        return Ok;
    }
    cairo_set_antialias(d->cr, aa);
    cairo_set_operator(d->cr, op);
    // The shift goes in with the world matrix, so callers of a full draw add world coordinates as
    // they are.
    SetWorldMatrixCtx(d, DeviceMat(g), PixelShift(g->st));
    return Ok;
}

void SetDeviceMatrix(DrawCtx* d, const cairo_matrix_t* m) {
    if (!d->borrowedCr) {
        cairo_set_matrix(d->cr, m);
        return;
    }
    cairo_matrix_t full;
    // cairo_matrix_multiply applies its first operand first: from m to device pixels, then through
    // the base to the printer's own space.
    cairo_matrix_multiply(&full, m, &d->base);
    cairo_set_matrix(d->cr, &full);
}

// keptClip is initialised exactly when keptCr is set, so the one test covers both, and both are
// released together.
void DropKeptContext(GpGraphics* g) {
    if (!g->keptCr) return;
    cairo_destroy(g->keptCr);
    pixman_region32_fini(&g->keptClip);
    g->keptCr = nullptr;
    g->keptState = KeptState{};
}

// Finishes what DrawBegin opened: restores, keeps or destroys the context, writes a straight-alpha
// scratch back and drops the surface reference. With no context it does nothing.
void DrawEnd(DrawCtx* d) {
    if (!d->cr) return;
    if (d->borrowedCr) {
        cairo_restore(d->cr);
        d->cr = nullptr;
        return;
    }
    if (d->kept) {
        // A path left by the draw is not part of the saved state; a context that failed is not
        // kept, so the next draw starts afresh.
        cairo_new_path(d->cr);
        // Mirrors DrawBegin, where a light draw made no save; a restore without one would put the
        // context into an error state.
        if (!d->light) cairo_restore(d->cr);
        if (cairo_status(d->cr) != CAIRO_STATUS_SUCCESS) DropKeptContext(d->g);
    } else {
        cairo_destroy(d->cr);
    }
    d->cr = nullptr;
    if (d->store) {
        // Drawing may still be pending in cairo; the flush brings it into memory before the pixels
        // are read.
        cairo_surface_flush(d->surface);
        const uint32_t* src = (const uint32_t*)cairo_image_surface_get_data(d->surface);
        int ss = cairo_image_surface_get_stride(d->surface) / 4;
        GpImage* img = d->store;
        for (int y = 0; y < d->sh; y++)
            for (int x = 0; x < d->sw; x++) {
                uint32_t q = src[(size_t)y * ss + x];
                // The round trip loses precision: channel 200 at alpha 128 becomes 100 and would
                // come back as 199. Skipping equal pixels keeps repeated draws from wearing down
                // what they do not touch.
                if (q == d->orig[(size_t)y * d->sw + x]) continue;
                uint32_t p = Unpremul(q);
                std::memcpy(img->data + (size_t)(y + d->sy) * img->stride + (size_t)(x + d->sx) * 4,
                            &p, 4);
            }
        ImageDropCache(img);
    } else if (d->g->image) {
        cairo_surface_mark_dirty(d->surface);
    }
    // Drops the reference taken in DrawBegin; for the scratch it is the last one and frees the
    // pixels.
    cairo_surface_destroy(d->surface);
    d->surface = nullptr;
}

// Bounds of the mapped points, control points included, widened by grow and one more pixel. A
// Bezier stays within the hull of its control points, so the box may be too large but does not cut
// the curve.
void DeviceBounds(const PathData& p, const Mat& m, double grow, double* x0, double* y0, double* x1,
                  double* y1) {
    *x0 = *y0 = INFINITY;
    *x1 = *y1 = -INFINITY;
    for (const Pt& q0 : p.pts) {
        Pt q = MatApply(m, q0);
        *x0 = std::min(*x0, q.x), *y0 = std::min(*y0, q.y);
        *x1 = std::max(*x1, q.x), *y1 = std::max(*y1, q.y);
    }
    *x0 -= grow + 1, *y0 -= grow + 1, *x1 += grow + 1, *y1 += grow + 1;
}

}  // namespace plat::gdip

// Common to both kinds of graphics: no clip, and one more live object.
static void GraphicsInit(GpGraphics* g) {
    g->st.clip = RegionInfinite();
    LiveAdd(1);
}

// Gives back a taken DC without the busy check (release and deletion share it).
static void ReleaseTaken(GpGraphics* g) {
    // A bitmap DC ends here; an HDC graphics' own DC just stops being taken.
    if (g->image) {
        // The DC was made for this loan by GdipGetDC, so it is deleted, not merely let go.
        DeleteDC(g->taken);
        // GDI may have written to the pixels behind cairo's back while the DC was out.
        cairo_surface_mark_dirty(g->image->surface);
    }
    g->taken = nullptr;
}

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
    CHECK_STARTED();
    if (!hdc || !graphics) return InvalidParameter;
    if (!plat::gdi::FindDc(hdc)) return InvalidParameter;
    // Balanced by ReleaseDCRef in GdipDeleteGraphics.
    plat::RetainDC(hdc);
    GpGraphics* g = new GpGraphics;
    g->hdc = hdc;
    // The DC's viewport and window origins as they stand now, as a fixed offset.
    const plat::gdi::DcState& s = plat::gdi::FindDc(hdc)->state;
    // Viewport origin minus window origin, in double so that the difference cannot overflow: 10
    // and 3 give 7. Later changes to the DC's origins do not reach this graphics.
    g->dcOffsetX = double(s.viewportOrg.x) - s.windowOrg.x;
    g->dcOffsetY = double(s.viewportOrg.y) - s.windowOrg.y;
    GraphicsInit(g);
    *graphics = g;
    return Ok;
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    CHECK_STARTED();
    if (!image || !graphics) return InvalidParameter;
    if (image->meta) return MetafileGraphics(image, graphics);
    if (image->locked) return WrongState;
    GpGraphics* g = new GpGraphics;
    // Stored as a bare pointer that deletion of the graphics does not free, so the image must
    // outlive its graphics.
    g->image = image;
    GraphicsInit(g);
    *graphics = g;
    return Ok;
}

// Uses CHECK_STARTED alone, because a graphics with its DC out must still be deletable. The taken
// DC is given back first, while g->image is still there to tell which kind it is.
GpStatus GdipDeleteGraphics(GpGraphics* g) {
    CHECK_STARTED();
    if (!g) return InvalidParameter;
    if (g->taken) {
        gDeletedTaken.fetch_add(1, std::memory_order_relaxed);
        ReleaseTaken(g);
    }
    if (g->recording) MetafileGraphicsGone(g);
    if (g->clipCacheValid) pixman_region32_fini(&g->clipCache);
    DropKeptContext(g);
    if (g->hdc) plat::ReleaseDCRef(g->hdc);
    // Done before the delete: once the memory is freed, its address may belong to a new object.
    plat::CallLog::Forget(g);
    delete g;
    LiveAdd(-1);
    return Ok;
}

GpStatus GdipGetDC(GpGraphics* g, HDC* hdc) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipGetDC", g, {});
    if (!hdc) return InvalidParameter;
    if (g->hdc) {
        // An HDC graphics lends the DC it was made for; setting taken is the whole loan.
        g->taken = g->hdc;
    } else {
        // GDI on a straight-alpha store would lose its alpha: only premultiplied layers hand out
        // DCs.
        if (!g->image->premultiplied) return NotImplemented;
        if (g->image->locked) return WrongState;
        // Puts finished cairo drawing into the pixels before GDI starts on them.
        cairo_surface_flush(g->image->surface);
        g->taken = plat::CreateSurfaceDC(g->image->surface);
        // taken is null again after a failure, so the graphics does not end up busy.
        if (!g->taken) return OutOfMemory;
    }
    *hdc = g->taken;
    return Ok;
}

GpStatus GdipReleaseDC(GpGraphics* g, HDC hdc) {
    // The busy check would refuse the very call that ends the busy state, so only the start-up
    // check is made.
    CHECK_STARTED();
    if (!g) return InvalidParameter;
    // The handle has to be the one handed out, and a second release finds taken empty and is
    // refused.
    if (!g->taken || g->taken != hdc) return InvalidParameter;
    ReleaseTaken(g);
    return Ok;
}

GpStatus GdipSetPageUnit(GpGraphics* g, GpUnit unit) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetPageUnit", g, {(double)unit});
    return unit == UnitPixel ? Ok : NotImplemented;
}

GpStatus GdipSetSmoothingMode(GpGraphics* g, SmoothingMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetSmoothingMode", g, {(double)mode});
    // The range test relies on the order of the enum's values.
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return NotImplemented;
    g->st.smoothing = mode;
    return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* g, CompositingMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetCompositingMode", g, {(double)mode});
    if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)
        return NotImplemented;
    g->st.compositing = mode;
    return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* g, PixelOffsetMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetPixelOffsetMode", g, {(double)mode});
    if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return NotImplemented;
    // Changes PixelShift, and with it the key of the clip cache: the next draw decides the clip's
    // pixels afresh.
    g->st.offset = mode;
    return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* g, InterpolationMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetInterpolationMode", g, {(double)mode});
    if (mode != InterpolationModeDefault && mode != InterpolationModeBilinear &&
        mode != InterpolationModeNearestNeighbor && mode != InterpolationModeHighQualityBicubic)
        return NotImplemented;
    g->st.interpolation = mode;
    return Ok;
}

GpStatus GdipSetRenderingOrigin(GpGraphics* g, INT x, INT y) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetRenderingOrigin", g, {(double)x, (double)y});
    // Read by SetHatchSource, where it moves the start of the hatch tile.
    g->st.originX = x, g->st.originY = y;
    return Ok;
}

GpStatus GdipSaveGraphics(GpGraphics* g, UINT* state) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSaveGraphics", g, {});
    if (!state) return InvalidParameter;
    // Incremented first, so tokens grow within one graphics and a stale one is not matched by a
    // newer save.
    UINT token = ++g->nextToken;
    // The entire state is copied; the clip costs little, as its tree is shared and not altered.
    g->saved.push_back({token, g->st});
    *state = token;
    return Ok;
}

GpStatus GdipRestoreGraphics(GpGraphics* g, UINT state) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipRestoreGraphics", g, {(double)state});
    // Searches from the newest entry. After saves 1, 2 and 3, restoring 2 brings back state 2 and
    // leaves only 1 on the stack, so a token works once. An unknown token changes nothing.
    for (size_t i = g->saved.size(); i-- > 0;) {
        if (g->saved[i].token != state) continue;
        g->st = g->saved[i].state;
        g->saved.resize(i);  // later tokens are dropped with it
        return Ok;
    }
    return InvalidParameter;
}

// Takes on the new world matrix only when it is finite, so a refused call leaves the old one in
// force.
static GpStatus Combine(GpGraphics* g, const Mat& m, bool finite) {
    if (!finite) return ValueOverflow;
    g->st.world = m;
    return Ok;
}

static bool MatFinite(const Mat& m) {
    return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) &&
           std::isfinite(m.m22) && std::isfinite(m.dx) && std::isfinite(m.dy);
}

static GpStatus ApplyWorld(GpGraphics* g, const Mat& op, MatrixOrder order) {
    if (order != MatrixOrderPrepend && order != MatrixOrderAppend) return NotImplemented;
    // Prepend applies op to coordinates before the existing world matrix, Append after it. With a
    // world scale of 2, a translation of 5 moves the drawing by 10 units when prepended and by 5
    // when appended.
    Mat r = order == MatrixOrderAppend ? MatMul(g->st.world, op) : MatMul(op, g->st.world);
    return Combine(g, r, MatFinite(r));
}

GpStatus GdipScaleWorldTransform(GpGraphics* g, REAL sx, REAL sy, MatrixOrder order) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipScaleWorldTransform", g, {(double)sx, (double)sy, (double)order});
    return ApplyWorld(g, Mat{sx, 0, 0, sy, 0, 0}, order);
}

GpStatus GdipTranslateWorldTransform(GpGraphics* g, REAL dx, REAL dy, MatrixOrder order) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipTranslateWorldTransform", g, {(double)dx, (double)dy, (double)order});
    return ApplyWorld(g, Mat{1, 0, 0, 1, dx, dy}, order);
}

GpStatus GdipMultiplyWorldTransform(GpGraphics* g, const GpMatrix* matrix, MatrixOrder order) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipMultiplyWorldTransform", g, {(double)order});
    if (!matrix) return InvalidParameter;
    return ApplyWorld(g, matrix->m, order);
}

GpStatus GdipGraphicsClear(GpGraphics* g, ARGB color) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipGraphicsClear", g, {(double)color});
    if (g->image && !g->image->premultiplied) {
        // Clear is pixel-aligned: a straight store takes the colour as it is, even with alpha 0,
        // which a premultiplied scratch could not carry.
        GpImage* img = g->image;
        if (img->locked) return WrongState;
        int n = 0;
        // The clear keeps to the clip, in the same pixels as a draw.
        const pixman_box32_t* b = pixman_region32_rectangles(ClipPixels(g, img->w, img->h), &n);
        for (int i = 0; i < n; i++)
            for (int y = std::max(0, b[i].y1); y < std::min(img->h, b[i].y2); y++)
                for (int x = std::max(0, b[i].x1); x < std::min(img->w, b[i].x2); x++)
                    std::memcpy(img->data + (size_t)y * img->stride + (size_t)x * 4, &color, 4);
        ImageDropCache(img);
        return Ok;
    }
    DrawCtx d;
    // Bounds far beyond any raster, which DrawBegin cuts down to the clip.
    GpStatus st = DrawBegin(g, -1e9, -1e9, 1e9, 1e9, &d);
    if (st != Ok || !d.cr) return st;
    SetDeviceIdentity(&d);
    // Overrides the compositing mode, since a clear replaces the pixels even with a translucent
    // colour.
    cairo_set_operator(d.cr, CAIRO_OPERATOR_SOURCE);
    SetSourceArgb(d.cr, color);
    cairo_paint(d.cr);
    DrawEnd(&d);
    return Ok;
}

// Clips.

static GpStatus SetClip(GpGraphics* g, RegionRef world, CombineMode mode) {
    if (mode != CombineModeReplace && mode != CombineModeIntersect && mode != CombineModeExclude)
        return NotImplemented;
    RegionRef dev = RegionTransform(world, DeviceMat(g));
    g->st.clip = RegionCombine(g->st.clip, dev, mode);
    return Ok;
}

GpStatus GdipSetClipRect(GpGraphics* g, REAL x, REAL y, REAL w, REAL h, CombineMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetClipRect", g, {(double)x, (double)y, (double)w, (double)h, (double)mode});
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return ValueOverflow;
    return SetClip(g, RegionRect(x, y, w, h), mode);
}

GpStatus GdipSetClipRectI(GpGraphics* g, INT x, INT y, INT w, INT h, CombineMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetClipRectI", g,
                  {(double)x, (double)y, (double)w, (double)h, (double)mode});
    return SetClip(g, RegionRect(x, y, w, h), mode);
}

GpStatus GdipSetClipPath(GpGraphics* g, GpPath* path, CombineMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetClipPath", g, {(double)mode});
    if (!path) return InvalidParameter;
    // Tested here so that the caller gets a status; RasterPath could only turn such a path into an
    // empty clip.
    if (!PathFits(path->d, DeviceMat(g))) return ValueOverflow;
    return SetClip(g, RegionPath(path->d), mode);
}

GpStatus GdipSetClipRegion(GpGraphics* g, GpRegion* region, CombineMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipSetClipRegion", g, {(double)mode});
    if (!region) return InvalidParameter;
    // The region's tree is shared and not changed, so the caller may go on using or delete the
    // region.
    return SetClip(g, region->root, mode);
}

GpStatus GdipGetClip(GpGraphics* g, GpRegion* region) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipGetClip", g, {});
    if (!region) return InvalidParameter;
    // Undoes the mapping of SetClip with the present matrix. The answer is therefore in today's
    // world coordinates, not those the clip was set in. A singular matrix fails and leaves the
    // region as it was.
    Mat inv;
    if (!MatInvert(DeviceMat(g), &inv)) return InvalidParameter;
    region->root = RegionTransform(g->st.clip, inv);
    return Ok;
}

// Pens.

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
    CHECK_STARTED();
    // Written as a negation so that NaN is refused along with negative widths. Zero is allowed and
    // is drawn one device pixel wide.
    if (!pen || !(width >= 0) || !std::isfinite(width)) return InvalidParameter;
    if (unit != UnitWorld && unit != UnitPixel) return NotImplemented;
    // Comes after the argument checks, so only creations that would have succeeded use up the
    // countdown.
    if (CreationFaulted(plat::GdipFault::Pen)) return OutOfMemory;
    *pen = new GpPen;
    (*pen)->color = color;
    (*pen)->width = width;
    LiveAdd(1);
    plat::LogCall("GdipCreatePen1", *pen, {(double)color, (double)width, (double)unit});
    return Ok;
}

GpStatus GdipDeletePen(GpPen* pen) {
    CHECK_STARTED();
    if (!pen) return InvalidParameter;
    plat::CallLog::Forget(pen);
    delete pen;
    LiveAdd(-1);
    return Ok;
}

GpStatus GdipSetPenWidth(GpPen* pen, REAL width) {
    CHECK_STARTED();
    if (!pen || !(width >= 0) || !std::isfinite(width)) return InvalidParameter;
    pen->width = width;
    return Ok;
}

GpStatus GdipSetPenColor(GpPen* pen, ARGB argb) {
    CHECK_STARTED();
    if (!pen) return InvalidParameter;
    pen->color = argb;
    return Ok;
}

GpStatus GdipSetPenDashStyle(GpPen* pen, DashStyle style) {
    CHECK_STARTED();
    if (!pen) return InvalidParameter;
    if (style < DashStyleSolid || style > DashStyleCustom) return NotImplemented;
    pen->dash = style;
    return Ok;
}

GpStatus GdipSetPenDashCap197819(GpPen* pen, DashCap cap) {
    CHECK_STARTED();
    if (!pen) return InvalidParameter;
    if (cap != DashCapFlat && cap != DashCapRound) return NotImplemented;
    pen->cap = cap;
    return Ok;
}

// Lengths are multiples of the pen width; SetStrokeStyle scales them. They are collected in a
// local first, so one bad entry leaves the pen's earlier dashes in place.
GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dash, INT count) {
    CHECK_STARTED();
    if (!pen || !dash || count <= 0) return InvalidParameter;
    std::vector<double> v;
    for (INT i = 0; i < count; i++) {
        if (!(dash[i] > 0) || !std::isfinite(dash[i])) return InvalidParameter;
        v.push_back(dash[i]);
    }
    pen->custom = std::move(v);
    // Setting an array also selects the custom style; without it the array would not be read.
    pen->dash = DashStyleCustom;
    return Ok;
}

GpStatus GdipSetPenLineJoin(GpPen* pen, LineJoin join) {
    CHECK_STARTED();
    if (!pen) return InvalidParameter;
    if (join < LineJoinMiter || join > LineJoinMiterClipped) return NotImplemented;
    pen->join = join;
    return Ok;
}

GpStatus GdipSetPenStartCap(GpPen* pen, LineCap cap) {
    CHECK_STARTED();
    if (!pen) return InvalidParameter;
    if (cap < LineCapFlat || cap > LineCapRound) return NotImplemented;
    pen->startCap = cap;
    return Ok;
}

GpStatus GdipSetPenEndCap(GpPen* pen, LineCap cap) {
    CHECK_STARTED();
    if (!pen) return InvalidParameter;
    if (cap < LineCapFlat || cap > LineCapRound) return NotImplemented;
    pen->endCap = cap;
    return Ok;
}

GpStatus GdipSetPenMiterLimit(GpPen* pen, REAL limit) {
    CHECK_STARTED();
    plat::LogCall("GdipSetPenMiterLimit", pen, {(double)limit});
    if (!pen || !std::isfinite(limit)) return InvalidParameter;
    // A limit below 1 is raised to 1 and not refused.
    pen->miter = std::max<double>(1, limit);
    return Ok;
}

GpStatus GdipGetPenDashStyle(GpPen* pen, DashStyle* style) {
    CHECK_STARTED();
    if (!pen || !style) return InvalidParameter;
    *style = pen->dash;
    return Ok;
}

GpStatus GdipGetPenFillType(GpPen* pen, PenType* type) {
    CHECK_STARTED();
    if (!pen || !type) return InvalidParameter;
    *type = PenTypeSolidColor;
    return Ok;
}

GpStatus GdipGetPenColor(GpPen* pen, ARGB* argb) {
    CHECK_STARTED();
    if (!pen || !argb) return InvalidParameter;
    *argb = pen->color;
    return Ok;
}

GpStatus GdipGetPenWidth(GpPen* pen, REAL* width) {
    CHECK_STARTED();
    if (!pen || !width) return InvalidParameter;
    *width = (REAL)pen->width;
    return Ok;
}

// Brushes.

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    CHECK_STARTED();
    if (!brush) return InvalidParameter;
    if (CreationFaulted(plat::GdipFault::Brush)) return OutOfMemory;
    SolidFillRec* b = new SolidFillRec;
    // The handle is a base pointer, and kind is what later tells which record lies behind it.
    // Setters test it before their static_cast, and GdipDeleteBrush chooses the type to delete by
    // it.
    b->kind = BrushKind::Solid;
    b->color = color;
    *brush = b;
    LiveAdd(1);
    plat::LogCall("GdipCreateSolidFill", b, {(double)color});
    return Ok;
}

GpStatus GdipSetSolidFillColor(GpSolidFill* brush, ARGB color) {
    CHECK_STARTED();
    if (!brush || brush->kind != BrushKind::Solid) return InvalidParameter;
    static_cast<SolidFillRec*>(brush)->color = color;
    return Ok;
}

GpStatus GdipCreateHatchBrush(HatchStyle style, ARGB fore, ARGB back, GpHatch** brush) {
    CHECK_STARTED();
    if (!brush) return InvalidParameter;
    if (style != HatchStyleDiagonalCross) return NotImplemented;
    if (CreationFaulted(plat::GdipFault::Brush)) return OutOfMemory;
    HatchRec* b = new HatchRec;
    b->kind = BrushKind::Hatch;
    b->fore = fore, b->back = back;
    *brush = b;
    LiveAdd(1);
    return Ok;
}

// Uses the first figure of the flattened path as the boundary; further figures are ignored. The
// boundary is fixed here, in the path's own units, so later changes to the path do not matter.
GpStatus GdipCreatePathGradientFromPath(const GpPath* path, GpPathGradient** brush) {
    CHECK_STARTED();
    if (!path || !brush) return InvalidParameter;
    if (!PathFits(path->d, Mat{})) return ValueOverflow;
    std::vector<Polyline> fl = PathFlatten(path->d, Mat{}, 0.25);
    if (fl.empty()) return InvalidParameter;
    std::vector<Pt> pts = fl[0].pts;
    // The boundary is treated as a ring, so a repeated closing point would add an edge of no
    // length and a surround colour too many.
    if (pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y)
        pts.pop_back();
    if (pts.size() < 3) return InvalidParameter;
    if (CreationFaulted(plat::GdipFault::Brush)) return OutOfMemory;
    PathGradientRec* b = new PathGradientRec;
    b->kind = BrushKind::PathGradient;
    b->boundary = pts;
    // a sums up to twice the signed area, and the centroid is the weighted sum over 3a. For the
    // square from 0 to 2, a is 8 and cx is 24, which gives 24 / 24 = 1. The direction of the
    // outline does not matter, because its sign cancels.
    double a = 0, cx = 0, cy = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        const Pt &p = pts[i], &q = pts[(i + 1) % pts.size()];
        double c = p.x * q.y - q.x * p.y;
        a += c, cx += (p.x + q.x) * c, cy += (p.y + q.y) * c;
    }
    if (std::fabs(a) > 1e-12) {
        b->centre = {cx / (3 * a), cy / (3 * a)};
    } else {
        // Points on one line enclose no area to divide by, so the middle of their box stands in
        // for the centroid.
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const Pt& p : pts)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
            y1 = std::max(y1, p.y);
        b->centre = {(x0 + x1) / 2, (y0 + y1) / 2};
    }
    // One colour per boundary point, opaque white at first. FillPathGradient indexes surround by
    // boundary index, so the two must keep the same length.
    b->surround.assign(pts.size(), 0xFFFFFFFF);
    *brush = b;
    LiveAdd(1);
    return Ok;
}

GpStatus GdipSetPathGradientCenterColor(GpPathGradient* brush, ARGB color) {
    CHECK_STARTED();
    if (!brush || brush->kind != BrushKind::PathGradient) return InvalidParameter;
    PathGradientRec* pg = static_cast<PathGradientRec*>(brush);
    pg->centreColor = color;
    return Ok;
}

GpStatus GdipGetPathGradientPointCount(GpPathGradient* brush, INT* count) {
    CHECK_STARTED();
    if (!brush || !count || brush->kind != BrushKind::PathGradient) return InvalidParameter;
    PathGradientRec* pg = static_cast<PathGradientRec*>(brush);
    *count = (INT)pg->boundary.size();
    return Ok;
}

GpStatus GdipSetPathGradientSurroundColorsWithCount(GpPathGradient* brush, const ARGB* color,
                                                    INT* count) {
    CHECK_STARTED();
    if (!brush || !color || !count || brush->kind != BrushKind::PathGradient)
        return InvalidParameter;
    PathGradientRec* pg = static_cast<PathGradientRec*>(brush);
    INT n = *count, total = (INT)pg->boundary.size();
    if (n < 1 || n > total) return InvalidParameter;
    // The last colour given fills the rest: 2 colours on 4 points give c0, c1, c1, c1.
    for (INT i = 0; i < total; i++) pg->surround[i] = color[std::min(i, n - 1)];
    return Ok;
}

GpStatus GdipSetPathGradientFocusScales(GpPathGradient* brush, REAL sx, REAL sy) {
    CHECK_STARTED();
    if (!brush || brush->kind != BrushKind::PathGradient) return InvalidParameter;
    PathGradientRec* pg = static_cast<PathGradientRec*>(brush);
    // Positive comparisons inside one negation, so NaN is refused too.
    if (!(sx >= 0 && sx <= 1 && sy >= 0 && sy <= 1)) return InvalidParameter;
    // 0 shrinks the focus to the centre point, 1 stretches it to the boundary.
    pg->focusX = sx, pg->focusY = sy;
    return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
    CHECK_STARTED();
    if (!brush) return InvalidParameter;
    plat::CallLog::Forget(brush);
    // Each record has to be deleted as the type it was created as; a new kind needs a case here.
    switch (brush->kind) {
        case BrushKind::Solid:
            delete static_cast<SolidFillRec*>(brush);
            break;
        case BrushKind::Hatch:
            delete static_cast<HatchRec*>(brush);
            break;
        case BrushKind::PathGradient:
            delete static_cast<PathGradientRec*>(brush);
            break;
    }
    LiveAdd(-1);
    return Ok;
}

// Drawing.

namespace plat::gdip {

// cairo_set_source_rgba expects straight alpha, so the channels go in without premultiplying.
void SetSourceArgb(cairo_t* cr, ARGB c) {
    cairo_set_source_rgba(cr, (c >> 16 & 255) / 255.0, (c >> 8 & 255) / 255.0, (c & 255) / 255.0,
                          (c >> 24) / 255.0);
}

}  // namespace plat::gdip

// Must come after the path is in the context. It leaves the device identity as the current matrix,
// and points added later would miss the world transform.
static void SetHatchSource(DrawCtx* d, const HatchRec* b, const GfxState& st) {
    cairo_t* cr = d->cr;
    static const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    uint8_t* data = cairo_image_surface_get_data(tile);
    int stride = cairo_image_surface_get_stride(tile);
    // Written straight into an ARGB32 surface, whose pixels are premultiplied.
    uint32_t fg = PremulPixel(b->fore), bg = PremulPixel(b->back);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // A row's highest bit is its leftmost pixel; set bits take the fore colour.
            uint32_t p = (rows[y] >> (7 - x) & 1) ? fg : bg;
            std::memcpy(data + y * stride + x * 4, &p, 4);
        }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    // Keeps the tile's pixels as they are instead of blending neighbours.
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // A pattern matrix maps from the drawing to the pattern, hence the minus: with an origin of 3,
    // device column 3 reads tile column 0.
    cairo_matrix_init_translate(&m, -st.originX, -st.originY);
    cairo_pattern_set_matrix(pat, &m);
    // The tile is locked to device pixels: set it under the device matrix.
    SetDeviceIdentity(d);
    // Changing the matrix does not disturb the path: cairo transforms points as they are added.
    cairo_set_source(cr, pat);
    // The context holds its own reference to the pattern, and the pattern to the tile, so both can
    // be let go here.
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(tile);
}

static void MeshCorner(cairo_pattern_t* mesh, int corner, ARGB c) {
    cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, (c >> 16 & 255) / 255.0,
                                             (c >> 8 & 255) / 255.0, (c & 255) / 255.0,
                                             (c >> 24) / 255.0);
}

// Fills the current path with a path gradient: one mesh patch per boundary segment from the edge
// to the focus copy, and a fan over the focus polygon in the centre colour.
static void FillPathGradient(cairo_t* cr, const PathGradientRec* b) {
    const std::vector<Pt>& bd = b->boundary;
    size_t n = bd.size();
    // The boundary point pulled towards the centre by the focus scale: centre 10, point 20 and
    // scale 0.5 give 15.
    auto inner = [&](size_t i) {
        return Pt{b->centre.x + (bd[i].x - b->centre.x) * b->focusX,
                  b->centre.y + (bd[i].y - b->centre.y) * b->focusY};
    };
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    for (size_t i = 0; i < n; i++) {
        size_t j = (i + 1) % n;
        Pt qi = inner(i), qj = inner(j);
        cairo_mesh_pattern_begin_patch(mesh);
        // The patch runs along the outer edge and back along the inner one, and the corner colours
        // below follow that order: outer i, outer j, inner j, inner i. With a focus of 0 both
        // inner corners fall on the centre.
        cairo_mesh_pattern_move_to(mesh, bd[i].x, bd[i].y);
        cairo_mesh_pattern_line_to(mesh, bd[j].x, bd[j].y);
        cairo_mesh_pattern_line_to(mesh, qj.x, qj.y);
        cairo_mesh_pattern_line_to(mesh, qi.x, qi.y);
        MeshCorner(mesh, 0, b->surround[i]);
        MeshCorner(mesh, 1, b->surround[j]);
        MeshCorner(mesh, 2, b->centreColor);
        MeshCorner(mesh, 3, b->centreColor);
        cairo_mesh_pattern_end_patch(mesh);
    }
    // The focus polygon joins the same mesh, as a fan in the centre colour, so no seam is
    // composited twice.
    if (b->focusX > 0 && b->focusY > 0)
        for (size_t i = 0; i < n; i++) {
            Pt qi = inner(i), qj = inner((i + 1) % n);
            cairo_mesh_pattern_begin_patch(mesh);
            cairo_mesh_pattern_move_to(mesh, qi.x, qi.y);
            cairo_mesh_pattern_line_to(mesh, qj.x, qj.y);
            cairo_mesh_pattern_line_to(mesh, b->centre.x, b->centre.y);
            for (int k = 0; k < 3; k++) MeshCorner(mesh, k, b->centreColor);
            cairo_mesh_pattern_end_patch(mesh);
        }
    cairo_save(cr);
    // Uses up the path as a clip, so the paint fills just its inside. The save and restore keep
    // this clip from staying on the context.
    cairo_clip(cr);
    cairo_set_source(cr, mesh);
    cairo_paint(cr);
    cairo_pattern_destroy(mesh);
    cairo_restore(cr);
}

namespace plat::gdip {

// PathFits and then DeviceBounds; with `moved` (m a translation) in one walk without the matrix
// product: for finite points x * 1 + y * 0 + dx is x + dx.
static bool PathBox(const PathData& p, const Mat& m, bool moved, double grow, double* x0,
                    double* y0, double* x1, double* y1) {
    // The general road: the bounds are worked out only once all points are known to fit.
    if (!moved) {
        if (!PathFits(p, m)) return false;
        DeviceBounds(p, m, grow, x0, y0, x1, y1);
        return true;
    }
    double a = INFINITY, b = INFINITY, c = -INFINITY, e = -INFINITY;
    for (const Pt& q : p.pts) {
        // The shortened sum equals the full product for finite points only, so others are refused
        // before it is used.
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
        const Pt v{q.x + m.dx, q.y + m.dy};
        if (!PtFits(v)) return false;
        a = std::min(a, v.x), b = std::min(b, v.y);
        c = std::max(c, v.x), e = std::max(e, v.y);
    }
    *x0 = a - (grow + 1), *y0 = b - (grow + 1), *x1 = c + (grow + 1), *y1 = e + (grow + 1);
    return true;
}

// Hands the path to the draw's context. With `moved` (m a translation) the points go already
// moved under an identity matrix, by the sums cairo's matrix would make (x + (dx + shift)), so the
// pixels are the same and cairo skips its per-point transform; a printer's context and a
// straight-alpha scratch compose their matrix with another and keep the general road.
static void PathIntoContext(DrawCtx* d, const PathData& p, const Mat& m, bool moved) {
    // Both tests matter: SetDeviceIdentity on a printer still carries the base matrix, and the
    // scratch has a device offset.
    if (moved && !d->borrowedCr && !d->store) {
        const double shift = PixelShift(d->g->st);
        // A light draw's context already has the identity, which spares it the call.
        if (!d->light) SetDeviceIdentity(d);
        PathToCairoMoved(d->cr, p, m.dx + shift, m.dy + shift);
        return;
    }
    // Here the world matrix that DrawBegin set does the mapping.
    PathToCairo(d->cr, p);
}

// The fill rule and a solid source of a draw; a light draw sets only what changed.
static void FillRuleOn(DrawCtx* d, FillMode mode) {
    const cairo_fill_rule_t rule =
        mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
    // Only light draws may read or update the record. A full draw's settings vanish with
    // cairo_restore, and recording them would make later light draws skip setters.
    if (d->light) {
        KeptState& k = d->g->keptState;
        if (k.fill == rule) return;
        k.fill = rule;
    }
    cairo_set_fill_rule(d->cr, rule);
}

static void SolidSourceOn(DrawCtx* d, ARGB c) {
    if (d->light) {
        KeptState& k = d->g->keptState;
        // hasSource is false after a reset, so the first colour is set even if it equals the
        // record's default.
        if (k.hasSource && k.source == c) return;
        k.hasSource = true;
        k.source = c;
    }
    SetSourceArgb(d->cr, c);
}

// The bounds come first, because DrawBegin needs them to size the work. The path then goes in
// before the source, as a hatch changes the matrix.
GpStatus FillPathData(GpGraphics* g, GpBrush* brush, const PathData& p) {
    const Mat m = DeviceMat(g);
    const bool moved = plat::GdipDrawShortcuts() && MatIsTranslation(m);
    double x0, y0, x1, y1;
    if (!PathBox(p, m, moved, 0, &x0, &y0, &x1, &y1)) return ValueOverflow;
    DrawCtx d;
    // Only a solid fill can be light. Hatches and gradients change the source, matrix or clip in
    // ways that KeptState does not record, so they need a save and restore.
    GpStatus st = DrawBegin(g, x0, y0, x1, y1, &d, moved && brush->kind == BrushKind::Solid);
    if (st != Ok || !d.cr) return st;
    FillRuleOn(&d, p.fill);
    // A path gradient's mesh is laid out in world units under the world matrix.
    PathIntoContext(&d, p, m, moved && brush->kind != BrushKind::PathGradient);
    switch (brush->kind) {
        case BrushKind::Solid:
            SolidSourceOn(&d, static_cast<SolidFillRec*>(brush)->color);
            // Consumes the path, leaving the context clear for what follows.
            cairo_fill(d.cr);
            break;
        case BrushKind::Hatch:
            SetHatchSource(&d, static_cast<HatchRec*>(brush), g->st);
            cairo_fill(d.cr);
            break;
        case BrushKind::PathGradient:
            FillPathGradient(d.cr, static_cast<PathGradientRec*>(brush));
            break;
    }
    DrawEnd(&d);
    return Ok;
}

// The pen's width w (device-adjusted), caps, dashes, join and miter limit on the draw's context;
// a light draw sets only what differs from what the kept context holds.
static void SetStrokeStyle(DrawCtx* d, const GpPen* pen, double w) {
    cairo_t* const cr = d->cr;
    // Cairo has one cap for both ends, so round or square applies only when the two agree; other
    // combinations get a butt cap.
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    if (pen->startCap == pen->endCap && pen->startCap == LineCapRound)
        cap = CAIRO_LINE_CAP_ROUND;
    else if (pen->startCap == pen->endCap && pen->startCap == LineCapSquare)
        cap = CAIRO_LINE_CAP_SQUARE;
    // Alternating dash and gap lengths, in units of the pen width.
    static const double dash[] = {3, 1}, dot[] = {1, 1}, dashDot[] = {3, 1, 1, 1},
                        dashDotDot[] = {3, 1, 1, 1, 1, 1};
    std::vector<double> lens;
    switch (pen->dash) {
        case DashStyleSolid:
            break;
        case DashStyleDash:
            lens.assign(std::begin(dash), std::end(dash));
            break;
        case DashStyleDot:
            lens.assign(std::begin(dot), std::end(dot));
            break;
        case DashStyleDashDot:
            lens.assign(std::begin(dashDot), std::end(dashDot));
            break;
        case DashStyleDashDotDot:
            lens.assign(std::begin(dashDotDot), std::end(dashDotDot));
            break;
        case DashStyleCustom:
            lens = pen->custom;
            break;
    }
    if (!lens.empty()) {
        // Cairo uses the line cap for dashes as well, so a round dash cap also rounds the ends of
        // the line.
        if (pen->cap == DashCapRound) {
            cap = CAIRO_LINE_CAP_ROUND;
            if (pen->dash == DashStyleDot) lens = {0, 2};  // round dots of diameter w every 2w
        }
        // From pen widths to user units: a dash of 3, 1 at width 2 becomes 6, 2.
        for (double& v : lens) v *= w;
    }
    // Whatever is neither bevel nor round is drawn as a miter, with cairo's own limit handling.
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
    if (pen->join == LineJoinBevel) join = CAIRO_LINE_JOIN_BEVEL;
    if (pen->join == LineJoinRound) join = CAIRO_LINE_JOIN_ROUND;
    if (!d->light) {
        cairo_set_line_width(cr, w);
        cairo_set_line_cap(cr, cap);
        // No call is needed for a solid line: a full draw starts from a fresh or reset state,
        // which has no dashes.
        if (!lens.empty()) cairo_set_dash(cr, lens.data(), (int)lens.size(), 0);
        cairo_set_line_join(cr, join);
        cairo_set_miter_limit(cr, pen->miter);
        return;
    }
    KeptState& k = d->g->keptState;
    if (k.width != w) cairo_set_line_width(cr, k.width = w);
    if (k.cap != cap) cairo_set_line_cap(cr, k.cap = cap);
    if (!lens.empty()) {
        cairo_set_dash(cr, lens.data(), (int)lens.size(), 0);
    } else if (k.dashed) {
        // Removes the dashes of an earlier light draw, which would otherwise show in this solid
        // line.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    // Only the presence of dashes is recorded, not their lengths, so a dashed draw sets them each
    // time.
    k.dashed = !lens.empty();
    if (k.join != join) cairo_set_line_join(cr, k.join = join);
    if (k.miter != pen->miter) cairo_set_miter_limit(cr, k.miter = pen->miter);
}

GpStatus StrokePathData(GpGraphics* g, GpPen* pen, const PathData& p) {
    const Mat m = DeviceMat(g);
    const bool moved = plat::GdipDrawShortcuts() && MatIsTranslation(m);
    // Checked before the scale, so that an oversized path reports overflow even under a matrix
    // that draws nothing. A moved path is checked by PathBox instead.
    if (!moved && !PathFits(p, m)) return ValueOverflow;
    // The geometric mean of the two axis scales: 2 by 8 gives sqrt(16) = 4. A translation gives 1.
    double scale = std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
    // A singular matrix flattens everything to no width, which counts as success with nothing
    // drawn; the negation catches NaN too and avoids the division by zero below.
    if (!(scale > 0)) return Ok;
    double w = pen->width;
    // Width 1 under a scale of 0.25 becomes 4, which is one pixel on the device.
    if (w * scale < 1) w = 1 / scale;  // never thinner than one device pixel
    double x0, y0, x1, y1;
    // Sharp joins can stick out by up to the miter limit, so the box grows by the device width
    // times that limit.
    if (!PathBox(p, m, moved, w * scale * std::max(1.0, pen->miter), &x0, &y0, &x1, &y1))
        return ValueOverflow;
    DrawCtx d;
    // A pen has a single colour, so any stroke under a translation can be light.
    GpStatus st = DrawBegin(g, x0, y0, x1, y1, &d, moved);
    if (st != Ok || !d.cr) return st;
    SetStrokeStyle(&d, pen, w);
    // The width is in user units and cairo applies the matrix when stroking. A moved path under
    // the identity gets the same width, because its scale is 1.
    PathIntoContext(&d, p, m, moved);
    SolidSourceOn(&d, pen->color);
    cairo_stroke(d.cr);
    DrawEnd(&d);
    return Ok;
}

// A solid fill and then a stroke of one path in one draw on the graphics' kept context, when the
// world matrix is a translation and the target is a premultiplied raster: the same operations on
// the same state as FillPathData and StrokePathData one after the other, so the same pixels.
// False when that road does not apply (nothing drawn); the caller then draws the two parts apart.
static bool FillStrokeKept(GpGraphics* g, GpBrush* brush, GpPen* pen, const PathData& p,
                           GpStatus* status) {
    const Mat m = DeviceMat(g);
    if (brush->kind != BrushKind::Solid || !plat::GdipDrawShortcuts() || !MatIsTranslation(m))
        return false;
    const double w = pen->width < 1 ? 1 : pen->width;  // a translation's scale is 1
    double x0, y0, x1, y1;
    // The box includes the stroke's margin and so serves the fill as well. An overflow returns
    // false, and the separate calls then report it.
    if (!PathBox(p, m, true, w * std::max(1.0, pen->miter), &x0, &y0, &x1, &y1)) return false;
    DrawCtx d;
    *status = DrawBegin(g, x0, y0, x1, y1, &d, true);
    if (*status != Ok || !d.cr) return true;  // refused or nothing visible, as both parts are
    // DrawBegin took another road, such as a printer or a straight-alpha store. Nothing has been
    // drawn yet, so the draw is closed and left to the separate calls.
    if (!d.light) {
        DrawEnd(&d);
        return false;
    }
    FillRuleOn(&d, p.fill);
    PathIntoContext(&d, p, m, true);
    SolidSourceOn(&d, static_cast<SolidFillRec*>(brush)->color);
    // Keeps the path in the context for the stroke below.
    cairo_fill_preserve(d.cr);
    SetStrokeStyle(&d, pen, w);
    SolidSourceOn(&d, pen->color);
    cairo_stroke(d.cr);
    DrawEnd(&d);
    return true;
}

}  // namespace plat::gdip

// Writes the arrays directly, without Begin, so repeated points are kept. Closing needs at least
// one point, which the callers' count checks guarantee.
static void PolyPathInto(PathData* p, const GpPointF* pts, INT n, bool close) {
    for (INT i = 0; i < n; i++) {
        p->pts.push_back({pts[i].X, pts[i].Y});
        p->types.push_back(i ? PtLine : PtStart);
    }
    if (close) p->types.back() |= PtClose;
}

static PathData PolyPath(const GpPointF* pts, INT n, bool close) {
    PathData p;
    PolyPathInto(&p, pts, n, close);
    return p;
}

static void RectPathInto(PathData* p, double x, double y, double w, double h) {
    const Pt q[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    for (int i = 0; i < 4; i++) {
        p->pts.push_back(q[i]);
        p->types.push_back(i ? PtLine : PtStart);
    }
    // The close flag draws the left side, so four points are enough and the last corner gets a
    // join.
    p->types.back() |= PtClose;
}

static void ArcPathInto(PathData* p, double x, double y, double w, double h, double start,
                        double sweep, bool pie) {
    if (pie) {
        p->pts.push_back({x + w / 2, y + h / 2});
        p->types.push_back(PtStart);
        // Clears the flag so that Begin joins the centre to the arc's start with a line. PathClose
        // later supplies the side back to the centre.
        p->newFigure = false;
    }
    PathAddArc(p, x, y, w, h, start, sweep);
    if (pie) PathClose(p);
}

// The path record of a one-shot primitive (a line, a rectangle, an ellipse, an arc), emptied and
// reused so that such a draw allocates nothing once the record has grown to its size. The draw
// that takes it does not draw anything else before it is done with it.
static PathData& ScratchPath() {
    // One record per thread, so draws on different threads do not share it. The reference is good
    // until the next ScratchPath call on the same thread.
    thread_local PathData p;
    // clear keeps the capacity, which is what saves the allocation.
    p.pts.clear();
    p.types.clear();
    p.fill = FillModeAlternate;
    p.newFigure = true;
    return p;
}

static bool FiniteAll(std::initializer_list<double> v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

GpStatus GdipDrawLine(GpGraphics* g, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipDrawLine", g, {(double)x1, (double)y1, (double)x2, (double)y2});
    if (!pen) return InvalidParameter;
    const GpPointF q[2] = {{x1, y1}, {x2, y2}};
    PathData& p = ScratchPath();
    // A non-finite coordinate is not tested here; PathFits or PathBox turns it away later.
    PolyPathInto(&p, q, 2, false);
    return StrokePathData(g, pen, p);
}

GpStatus GdipDrawLines(GpGraphics* g, GpPen* pen, const GpPointF* points, INT count) {
    CHECK_GRAPHICS(g);
    if (plat::CallLog::Active()) {
        // The count, then the points (x, y each), so that a test can read the polyline drawn.
        std::vector<double> args = {(double)count};
        // Logging comes before the argument check below, so a null points is skipped here.
        for (INT i = 0; points && i < count; i++) {
            args.push_back(points[i].X);
            args.push_back(points[i].Y);
        }
        plat::CallLog::AppendArgs("GdipDrawLines", g, std::move(args));
    }
    // One point makes no segment to stroke.
    if (!pen || !points || count < 2) return InvalidParameter;
    return StrokePathData(g, pen, PolyPath(points, count, false));
}

GpStatus GdipDrawPolygon(GpGraphics* g, GpPen* pen, const GpPointF* points, INT count) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipDrawPolygon", g, {(double)count});
    if (!pen || !points || count < 2) return InvalidParameter;
    return StrokePathData(g, pen, PolyPath(points, count, true));
}

GpStatus GdipFillPolygon(GpGraphics* g, GpBrush* brush, const GpPointF* points, INT count,
                         FillMode mode) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipFillPolygon", g, {(double)count, (double)mode});
    if (!brush || !points || count < 3) return InvalidParameter;
    if (mode != FillModeAlternate && mode != FillModeWinding) return NotImplemented;
    PathData p = PolyPath(points, count, true);
    // Set on the path because FillPathData takes the rule from there; PolyPath leaves the default.
    p.fill = mode;
    return FillPathData(g, brush, p);
}

GpStatus GdipDrawRectangle(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipDrawRectangle", g, {(double)x, (double)y, (double)w, (double)h});
    if (!pen) return InvalidParameter;
    // Refused before the corners are worked out, as sums with an infinite size would not be
    // usable.
    if (!FiniteAll({x, y, w, h})) return ValueOverflow;
    PathData& p = ScratchPath();
    RectPathInto(&p, x, y, w, h);
    return StrokePathData(g, pen, p);
}

GpStatus GdipFillRectangle(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipFillRectangle", g, {(double)x, (double)y, (double)w, (double)h});
    if (!brush) return InvalidParameter;
    if (!FiniteAll({x, y, w, h})) return ValueOverflow;
    PathData& p = ScratchPath();
    RectPathInto(&p, x, y, w, h);
    return FillPathData(g, brush, p);
}

GpStatus GdipDrawEllipse(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipDrawEllipse", g, {(double)x, (double)y, (double)w, (double)h});
    if (!pen) return InvalidParameter;
    if (!FiniteAll({x, y, w, h})) return ValueOverflow;
    PathData& p = ScratchPath();
    // With positive sizes, a start of 0 and a sweep of 360 meet PathAddArc's test for the shared
    // quarter table.
    ArcPathInto(&p, x, y, w, h, 0, 360, false);
    // Closing gives the outline a join where it meets itself; left open, the stroke would end in
    // two caps there.
    PathClose(&p);
    return StrokePathData(g, pen, p);
}

GpStatus GdipFillEllipse(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipFillEllipse", g, {(double)x, (double)y, (double)w, (double)h});
    if (!brush) return InvalidParameter;
    if (!FiniteAll({x, y, w, h})) return ValueOverflow;
    PathData& p = ScratchPath();
    ArcPathInto(&p, x, y, w, h, 0, 360, false);
    PathClose(&p);
    return FillPathData(g, brush, p);
}

GpStatus plat::GdipFillDrawEllipse(GpGraphics* g, GpBrush* brush, GpPen* pen, REAL x, REAL y,
                                   REAL w, REAL h) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipFillDrawEllipse", g, {(double)x, (double)y, (double)w, (double)h});
    // Either part may be missing, but not both.
    if (!brush && !pen) return InvalidParameter;
    if (!FiniteAll({x, y, w, h})) return ValueOverflow;
    PathData& p = ScratchPath();
    ArcPathInto(&p, x, y, w, h, 0, 360, false);
    PathClose(&p);
    GpStatus status = Ok;
    // False means that nothing was drawn, so drawing both parts below does not paint anything
    // twice.
    if (brush && pen && FillStrokeKept(g, brush, pen, p, &status)) return status;
    const GpStatus filled = brush ? FillPathData(g, brush, p) : Ok;
    // The stroke is tried even when the fill failed, and its error is the one reported if both
    // fail.
    const GpStatus stroked = pen ? StrokePathData(g, pen, p) : Ok;
    return stroked != Ok ? stroked : filled;
}

GpStatus GdipDrawArc(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h, REAL start,
                     REAL sweep) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipDrawArc", g,
                  {(double)x, (double)y, (double)w, (double)h, (double)start, (double)sweep});
    // The negated tests refuse NaN sizes along with zero and negative ones.
    if (!pen || !(w > 0) || !(h > 0)) return InvalidParameter;
    if (!FiniteAll({x, y, w, h, start, sweep})) return ValueOverflow;
    PathData& p = ScratchPath();
    // Left open, so the stroke ends in the pen's caps at both ends of the arc.
    ArcPathInto(&p, x, y, w, h, start, sweep, false);
    return StrokePathData(g, pen, p);
}

GpStatus GdipDrawPie(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h, REAL start,
                     REAL sweep) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipDrawPie", g,
                  {(double)x, (double)y, (double)w, (double)h, (double)start, (double)sweep});
    if (!pen || !(w > 0) || !(h > 0)) return InvalidParameter;
    if (!FiniteAll({x, y, w, h, start, sweep})) return ValueOverflow;
    PathData& p = ScratchPath();
    // With pie set, the outline takes in both straight sides and closes at the centre.
    ArcPathInto(&p, x, y, w, h, start, sweep, true);
    return StrokePathData(g, pen, p);
}

GpStatus GdipFillPie(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h, REAL start,
                     REAL sweep) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipFillPie", g,
                  {(double)x, (double)y, (double)w, (double)h, (double)start, (double)sweep});
    if (!brush || !(w > 0) || !(h > 0)) return InvalidParameter;
    if (!FiniteAll({x, y, w, h, start, sweep})) return ValueOverflow;
    PathData& p = ScratchPath();
    ArcPathInto(&p, x, y, w, h, start, sweep, true);
    return FillPathData(g, brush, p);
}

GpStatus GdipDrawPath(GpGraphics* g, GpPen* pen, GpPath* path) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipDrawPath", g, {});
    if (!pen || !path) return InvalidParameter;
    // Counts stored points, control points included: a lone point is refused, though two equal
    // ones pass.
    if (path->d.pts.size() < 2) return InvalidParameter;
    return StrokePathData(g, pen, path->d);
}

GpStatus GdipFillPath(GpGraphics* g, GpBrush* brush, GpPath* path) {
    CHECK_GRAPHICS(g);
    plat::LogCall("GdipFillPath", g, {});
    if (!brush || !path) return InvalidParameter;
    if (path->d.pts.size() < 3) return InvalidParameter;
    // Drawn from the path's own record, with the fill mode given to GdipCreatePath; neither the
    // points nor the mode are changed.
    return FillPathData(g, brush, path->d);
}
