// The graphics record and the draw pipeline shared by the GDI+ sources: DrawBegin opens a cairo
// context on the graphics' target with its clip, modes and world matrix; DrawEnd finishes it and,
// for straight-alpha stores, writes back only the pixels that changed. On a raster target the
// context is the graphics' kept one, saved by DrawBegin and restored by DrawEnd, as long as the
// surface and the pixel clip stay what it was made for. A solid fill or stroke whose world matrix
// is a translation draws on the kept context without saving it ("light"): it sets only what
// differs from what the last light draw left (KeptState), and any other draw first puts the
// context back to a fresh one's state.
#pragma once

#include "plat/gdiplus_internal.h"

namespace plat::gdip {

// The state light draws set on a graphics' kept context, as they last set it. Each field starts
// as a fresh context has it; the source starts unknown, so the first light draw sets it.
struct KeptState {
    bool dirty = false;  // some field differs from a fresh context's
    cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    cairo_fill_rule_t fill = CAIRO_FILL_RULE_WINDING;
    bool hasSource = false;
    ARGB source = 0;
    double width = 2.0;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
    double miter = 10.0;
    bool dashed = false;
};

struct GfxState {
    Mat world;
    RegionRef clip;  // device space
    SmoothingMode smoothing = SmoothingModeDefault;
    CompositingMode compositing = CompositingModeSourceOver;
    PixelOffsetMode offset = PixelOffsetModeDefault;
    InterpolationMode interpolation = InterpolationModeDefault;
    INT originX = 0, originY = 0;
};

struct SavedState {
    UINT token;
    GfxState state;
};

struct DrawCtx {
    GpGraphics* g = nullptr;
    cairo_t* cr = nullptr;  // null when nothing is visible
    cairo_surface_t* surface = nullptr;
    GpImage* store = nullptr;  // straight-alpha target written back at the end
    int sx = 0, sy = 0, sw = 0, sh = 0;
    std::vector<uint32_t> orig;
    bool borrowedCr = false;  // drawing on a printer DC's own context, restored at the end
    bool kept = false;        // cr is the graphics' kept context, saved at the start
    bool light = false;       // cr is the kept context, not saved: see KeptState
    cairo_matrix_t base{};  // that context's matrix (its own transform and the device-pixel scale)
};

// Device-space shift before cairo: 0.5 in the modes that put pixel centres on integers.
double PixelShift(const GfxState& s);
// Opens a draw touching at most the device box (x0, y0)-(x1, y1). Ok with d->cr null when
// nothing can be visible; WrongState when the target bitmap is locked. With `light` asked (the
// caller hands its path moved and sets every state it uses through setters that consult
// KeptState), a draw on the kept context does not save it: d->light then says so, and the matrix
// stays the identity.
GpStatus DrawBegin(GpGraphics* g, double x0, double y0, double x1, double y1, DrawCtx* d,
                   bool light = false);
void DrawEnd(DrawCtx* d);
// Sets cairo's matrix to `m` in device pixels (composed with a printer's scale).
void SetDeviceMatrix(DrawCtx* d, const cairo_matrix_t* m);
void SetDeviceIdentity(DrawCtx* d);
void DeviceBounds(const PathData& p, const Mat& m, double grow, double* x0, double* y0, double* x1,
                  double* y1);
void SetSourceArgb(cairo_t* cr, ARGB c);
// Destroys the graphics' kept context, if any.
void DropKeptContext(GpGraphics* g);
GpStatus FillPathData(GpGraphics* g, GpBrush* brush, const PathData& p);
GpStatus StrokePathData(GpGraphics* g, GpPen* pen, const PathData& p);
uint32_t PremulPixel(uint32_t p);    // straight to premultiplied, rounded to nearest
uint32_t UnpremulPixel(uint32_t p);  // premultiplied to straight, rounded to nearest

}  // namespace plat::gdip

namespace plat {
// The draw shortcuts (a kept context per graphics, paths handed to cairo already moved when the
// world-to-device map is a translation) give the same pixels as the general road; a test turns
// them off to compare the two. On by default.
void GdipSetDrawShortcuts(bool on);
bool GdipDrawShortcuts();
}  // namespace plat

struct GpGraphics {
    HDC hdc = nullptr;             // the DC the graphics draws on, or null
    GpImage* image = nullptr;      // the bitmap it draws on, or null
    GpImage* recording = nullptr;  // the metafile whose recording ends with this graphics
    plat::gdip::GfxState st;
    std::vector<plat::gdip::SavedState> saved;
    UINT nextToken = 0;
    HDC taken = nullptr;  // the DC handed out by GdipGetDC
    // The DC's logical-to-device offset (viewport origin - window origin) when the graphics was
    // made from it: world points are mapped by the world transform, then moved by it.
    double dcOffsetX = 0, dcOffsetY = 0;
    bool clipCacheValid = false;
    plat::gdip::RegionRef clipCacheFor;
    double clipCacheShift = 0;
    int clipCacheW = 0, clipCacheH = 0;
    pixman_region32_t clipCache;
    // The context kept between draws on a raster target (a DC's surface or a premultiplied
    // bitmap), clipped to keptClip: a draw on the same surface under the same pixel clip saves
    // it, draws and restores it, rather than making and clipping a context of its own. Holds a
    // reference to its surface; dropped with the graphics, or when a draw needs another.
    cairo_t* keptCr = nullptr;
    pixman_region32_t keptClip;       // valid while keptCr is set
    plat::gdip::KeptState keptState;  // what light draws left on keptCr
};

namespace plat::gdip {

// World to device pixels: the world transform followed by the DC's offset.
inline Mat DeviceMat(const GpGraphics* g) {
    Mat m = g->st.world;
    m.dx += g->dcOffsetX;
    m.dy += g->dcOffsetY;
    return m;
}

}  // namespace plat::gdip
