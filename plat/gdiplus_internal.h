// Records behind the GDI+ handles, shared by the gdiplus_*.cpp sources only. Geometry is kept in
// double precision; world points are mapped to device space through Mat, whose row-vector form
// is x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "plat/gdiplus.h"

namespace plat::gdip {

struct Pt {
    double x, y;
};

struct Mat {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};
Mat MatMul(const Mat& first, const Mat& then);  // apply `first`, then `then`
inline Pt MatApply(const Mat& m, Pt p) {
    return {p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy};
}
bool MatInvert(const Mat& m, Mat* out);
bool MatIsTranslation(const Mat& m);

// Path point types: a figure starts with PtStart; a Bezier takes three PtBezier points.
enum : uint8_t { PtStart = 0, PtLine = 1, PtBezier = 3, PtClose = 0x80 };

struct PathData {
    std::vector<Pt> pts;
    std::vector<uint8_t> types;
    FillMode fill = FillModeAlternate;
    bool newFigure = true;  // the next segment starts a figure rather than joining the last point
};
void PathAddLine(PathData* p, Pt a, Pt b);
void PathAddBezier(PathData* p, Pt a, Pt c1, Pt c2, Pt b);
void PathAddArc(PathData* p, double x, double y, double w, double h, double start, double sweep);
void PathClose(PathData* p);
void PathTransform(PathData* p, const Mat& m);
// Flattens into polylines, one per figure, with `closed` flags; Beziers within `tol`.
struct Polyline {
    std::vector<Pt> pts;
    bool closed;
};
std::vector<Polyline> PathFlatten(const PathData& p, const Mat& m, double tol);
// Replays the path into cairo's current path (under cairo's current matrix).
void PathToCairo(cairo_t* cr, const PathData& p);
// Replays the path with every point moved by (dx, dy): each coordinate is x + dx, the same double
// sum cairo makes for a translation matrix, so under an identity matrix it gives the same path as
// PathToCairo under that translation.
void PathToCairoMoved(cairo_t* cr, const PathData& p, double dx, double dy);
// A device point is finite and within +-2^22.
inline bool PtFits(Pt q) {
    const double lim = 4194304.0;
    return std::isfinite(q.x) && std::isfinite(q.y) && std::fabs(q.x) <= lim &&
           std::fabs(q.y) <= lim;
}
// True when every point, mapped through m, is finite and within +-2^22.
bool PathFits(const PathData& p, const Mat& m);

// Region trees in the coordinates they were made in.
struct RegionNode;
using RegionRef = std::shared_ptr<const RegionNode>;
struct RegionNode {
    enum Kind { Infinite, Empty, Rect, Path, Combine } kind = Infinite;
    double x = 0, y = 0, w = 0, h = 0;    // Rect
    PathData path;                        // Path
    CombineMode op = CombineModeReplace;  // Combine: a op b
    RegionRef a, b;
};
RegionRef RegionInfinite();
RegionRef RegionRect(double x, double y, double w, double h);
RegionRef RegionPath(const PathData& p);
RegionRef RegionCombine(RegionRef a, RegionRef b, CombineMode op);
RegionRef RegionTransform(const RegionRef& r, const Mat& m);
// Rasterises a device-space region into pixels of a w x h surface, without anti-aliasing, the
// pixel centres at (x + 0.5 - shift, y + 0.5 - shift) in device units.
void RegionRasterise(const RegionRef& r, double shift, int w, int h, pixman_region32_t* out);

}  // namespace plat::gdip

struct GpMatrix {
    plat::gdip::Mat m;
};
struct GpPath {
    plat::gdip::PathData d;
};
struct GpRegion {
    plat::gdip::RegionRef root;
};

struct GpPen {
    ARGB color = 0;
    double width = 1;  // world units
    DashStyle dash = DashStyleSolid;
    DashCap cap = DashCapFlat;
    std::vector<double> custom;  // dash lengths in pen widths, as set
    LineJoin join = LineJoinMiter;
    double miter = 10;
    LineCap startCap = LineCapFlat;
    LineCap endCap = LineCapFlat;
};

struct SolidFillRec : GpSolidFill {
    ARGB color;
};
struct HatchRec : GpHatch {
    ARGB fore, back;
};
struct PathGradientRec : GpPathGradient {
    std::vector<plat::gdip::Pt> boundary;  // the flattened path, world units
    plat::gdip::Pt centre;
    ARGB centreColor = 0xFFFFFFFF;
    std::vector<ARGB> surround;  // one per boundary point; the last repeats when fewer are set
    double focusX = 0, focusY = 0;
};

struct GpImageAttributes {
    bool hasMatrix = false;
    double alpha = 1;  // m33 of the colour matrix, in [0, 1]
};

struct GpImage {
    int w, h;
    PixelFormat format;  // as reported
    bool premultiplied;  // PARGB: a cairo surface over `data`; else a straight ARGB store
    uint8_t* data;
    int stride;
    bool ownMemory;
    cairo_surface_t* surface = nullptr;  // PARGB only
    cairo_surface_t* cache = nullptr;    // premultiplied copy of an own-memory ARGB store
    double dpiX = 96, dpiY = 96;
    bool locked = false;
    BitmapData lockData{};
    uint8_t* lockBuffer = nullptr;  // converted copy handed out by a PARGB lock in ARGB
    UINT lockFlags = 0;
    GpRect lockRect{};
    struct GpMetafileRec* meta = nullptr;  // a GDI+ metafile: its recording, else null
};

namespace plat::gdip {
extern std::atomic<bool> gStarted;
// Every call but start-up opens with this: before GdiplusStartup nothing else runs.
#define CHECK_STARTED() \
    if (!plat::gdip::gStarted) return GdiplusNotInitialized
void LiveAdd(int delta);
// Counts a call refused because its graphics has a DC taken, and returns ObjectBusy.
GpStatus Busy();
// Premultiplied copy of a picture for drawing from (owned by the caller unless `*borrowed`).
cairo_surface_t* ImageSourceSurface(GpImage* img, bool* borrowed);
void ImageDropCache(GpImage* img);
GpImage* ImageNew(int w, int h, PixelFormat fmt, uint8_t* memory, int stride);
// Metafile images: a graphics on the recording, the end of that graphics, disposal.
GpStatus MetafileGraphics(GpImage* img, GpGraphics** graphics);
void MetafileGraphicsGone(GpGraphics* g);
void MetafileDispose(GpImage* img);
}  // namespace plat::gdip
