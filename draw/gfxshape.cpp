// Shape utilities; see gfxshape.h.
#include "draw/gfxshape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "draw/drawport.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "plat/resources.h"

namespace {

// The graphics of a port in GDI+ mode, or null.
GpGraphics* graphicsOf(const DrawPort* port) {
    // The native object sits behind the port's graphics record and its holder, and a missing link
    // anywhere in that chain gives null, which the drawing functions take as nothing to draw.
    if (!port || port->mode != 2 || !port->graphics || !port->graphics->graphics) return nullptr;
    return port->graphics->graphics->native;
}

// Unlike graphicsOf this does not look at the mode; it only finds where a status is to be
// recorded.
GfxGraphics* holderOf(const DrawPort* port) {
    return port && port->graphics ? port->graphics->graphics : nullptr;
}

// Records the status in the port's holder and hands a status back, so a call can be wrapped in
// place and still be tested against Ok.
GpStatus keep(const DrawPort* port, GpStatus status) {
    return GfxKeepStatus(holderOf(port), status);
}

// The ends are taken by value, so clipping moves only these copies and the caller's points stay as
// they were.
void drawLine(DrawPort* port, GeomPoint a, GeomPoint b, GpPen* pen) {
    GpGraphics* g = graphicsOf(port);
    if (!g || !pen) return;
    // Clipping is done in double before the narrowing to REAL, because a float has only 24
    // significant bits and ends far outside the rectangle would lose precision and tilt the
    // visible part.
    if (!GfxClipSegment(&port->clipRect, &a, &b)) return;
    keep(port, GdipDrawLine(g, pen, REAL(a.x), REAL(a.y), REAL(b.x), REAL(b.y)));
}

// Only the centre segment is clipped, so the two copies can reach up to d beyond the rectangle.
// For a = (10, 0), b = (0, 0) and d = 2, u is (1, 0) and the shift is (0, 2), which gives lines at
// y = 2 and y = -2.
void drawParallelPair(DrawPort* port, GeomPoint a, GeomPoint b, double d, GpPen* pen) {
    GpGraphics* g = graphicsOf(port);
    if (!g || !pen) return;
    if (!GfxClipSegment(&port->clipRect, &a, &b)) return;
    const double ux = a.x - b.x, uy = a.y - b.y;
    const double length = std::hypot(ux, uy);
    // Written as a negated comparison so that a NaN length is turned away as well as zero, before
    // the divisions below.
    if (!(length > 0)) return;  // clipped to a single point: no direction
    const double nx = -uy / length * d, ny = ux / length * d;
    keep(port,
         GdipDrawLine(g, pen, REAL(a.x + nx), REAL(a.y + ny), REAL(b.x + nx), REAL(b.y + ny)));
    keep(port,
         GdipDrawLine(g, pen, REAL(a.x - nx), REAL(a.y - ny), REAL(b.x - nx), REAL(b.y - ny)));
}

struct Box {
    REAL x, y, w, h;
};

// Turns two corners into origin and size: {10, 20} and {50, 40} give x 10, y 20, w 40, h 20. The
// differences are taken in double and narrowed afterwards.
Box boxOf(const GeomPoint corners[2]) {
    return {REAL(corners[0].x), REAL(corners[0].y), REAL(corners[1].x - corners[0].x),
            REAL(corners[1].y - corners[0].y)};
}

// The arc of the box closed by its chord, drawn with pen or filled with brush.
void chord(const RenderGuard* guard, GpPen* pen, GpBrush* brush, const GeomPoint corners[2],
           double start, double end) {
    GpGraphics* g = RenderGraphics(guard);
    // The callers pass exactly one of pen and brush; if both were given, the brush would win
    // below.
    if (!g || (!pen && !brush)) return;
    GpPath* path = nullptr;
    if (RenderKeep(guard, GdipCreatePath(FillModeAlternate, &path)) != Ok) return;
    const Box b = boxOf(corners);
    REAL startDeg, sweepDeg;
    GfxArcDegrees(start, end, &startDeg, &sweepDeg);
    RenderKeep(guard, GdipAddPathArc(path, b.x, b.y, b.w, b.h, startDeg, sweepDeg));
    // Closing the figure adds the straight line from the arc's end back to its start, which is the
    // chord.
    RenderKeep(guard, GdipClosePathFigure(path));
    if (brush) {
        RenderKeep(guard, GdipFillPath(g, brush, path));
    } else {
        RenderKeep(guard, GdipDrawPath(g, pen, path));
    }
    GdipDeletePath(path);
}

// The point vector of the drawing thread: grown with the C library's allocator and never shrunk,
// so polygon drawing allocates nothing once it has grown to the largest count in use; freed when
// the thread ends. One per thread, as several threads draw at once.
struct PointVector {
    GpPointF* points = nullptr;
    int capacity = 0;
    ~PointVector() { std::free(points); }
};
thread_local PointVector shared;

// Makes room for n points in the calling thread's vector. A count of 0 succeeds without
// allocating, so points may still be null afterwards.
bool reserve(int n) {
    if (n < 0) return false;
    if (n <= shared.capacity) return true;
    // The result goes into a temporary because a failed realloc leaves the old block allocated;
    // assigning it directly would lose that block while capacity still described it. Success may
    // move the block, so pointers taken earlier become invalid.
    void* grown = std::realloc(shared.points, size_t(n) * sizeof(GpPointF));
    if (!grown) return false;
    shared.points = static_cast<GpPointF*>(grown);
    shared.capacity = n;
    return true;
}

}  // namespace

// ---- clipping

bool GfxPointInRect(const RECT* rect, GeomPoint point) {
    // The right and bottom edges count as inside, unlike in the Win32 PtInRect. GfxClipSegment
    // keeps points on these edges too, so both agree on a segment of one point.
    return rect->left <= point.x && point.x <= rect->right && rect->top <= point.y &&
           point.y <= rect->bottom;
}

// Treats the segment as a + t * (dx, dy) and narrows the range t0 to t1 by one edge at a time.
// With x from 0 to 100, a.x = -50 and b.x = 150, dx is 200: the left edge gives t0 = 50 / 200 =
// 0.25, the right edge t1 = -150 / -200 = 0.75, and the ends become x = 0 and x = 100.
bool GfxClipSegment(const RECT* rect, GeomPoint* a, GeomPoint* b) {
    const double dx = b->x - a->x, dy = b->y - a->y;
    // With no extent in either direction the tests below would have no parameter to solve for, so
    // the point itself decides.
    if (dx == 0 && dy == 0) return GfxPointInRect(rect, *a);
    double t0 = 0, t1 = 1;
    // Each row {p, q} states one edge as p * t >= q, in the order left, right, top, bottom.
    const double tests[4][2] = {{dx, rect->left - a->x},
                                {-dx, a->x - rect->right},
                                {dy, rect->top - a->y},
                                {-dy, a->y - rect->bottom}};
    for (const auto& [p, q] : tests) {
        // The segment runs parallel to this edge, so t cannot help: it is wholly outside when q >
        // 0 and otherwise unrestricted by this edge. This also keeps the division below from
        // dividing by zero.
        if (p == 0) {
            if (q > 0) return false;
            continue;
        }
        const double r = q / p;
        // A positive p means the segment enters through this edge, so r is a lower bound for t; a
        // negative p means it leaves, so r is an upper bound. Once the bounds cross, nothing is
        // inside, and a and b have not been written yet.
        if (p > 0) {
            if (r > t1) return false;
            if (r > t0) t0 = r;
        } else {
            if (r < t0) return false;
            if (r < t1) t1 = r;
        }
    }
    // b first, from the unclipped a.
    const GeomPoint from = *a;
    // An end that needs no clipping is not recomputed and so keeps its exact value.
    if (t1 < 1) *b = {from.x + t1 * dx, from.y + t1 * dy};
    if (t0 > 0) *a = {from.x + t0 * dx, from.y + t0 * dy};
    return true;
}

bool GfxClipToFloat(GeomPoint a, GeomPoint b, const RECT* rect, GpPointF* fa, GpPointF* fb) {
    // On false the two float outputs are left unwritten.
    if (!GfxClipSegment(rect, &a, &b)) return false;
    *fa = {REAL(a.x), REAL(a.y)};
    *fb = {REAL(b.x), REAL(b.y)};
    return true;
}

// ---- lines

void GfxDrawLineAt(const RenderGuard* guard, GeomPoint a, GeomPoint b, GpPen* pen) {
    drawLine(guard->port, a, b, pen);
}

// Takes b before a; swapped arguments still compile and draw the same line, but the order matters
// when calls are compared with GfxDrawLineAt.
void GfxDrawSegment(GeomPoint b, GeomPoint a, DrawPort* port, GpPen* pen) {
    drawLine(port, a, b, pen);
}

void GfxDrawParallelPair(const RenderGuard* guard, GeomPoint a, GeomPoint b, double d, GpPen* pen) {
    drawParallelPair(guard->port, a, b, d, pen);
}

void GfxDrawParallelPairAt(const GfxParallelPairArgs* args, GeomPoint a, GeomPoint b) {
    drawParallelPair(args->port, a, b, args->d, args->pen);
}

void GfxDrawArrow(GeomPoint b, GeomPoint a, const RenderGuard* guard, bool headAtA, bool headAtB,
                  double length, GpPen* pen) {
    GpGraphics* g = RenderGraphics(guard);
    if (!g || !pen) return;
    GpPath* path = nullptr;
    if (RenderKeep(guard, GdipCreatePath(FillModeAlternate, &path)) != Ok) return;
    // The arrow is handed to GDI+ without being clipped to clipRect, unlike the plain lines. Line
    // and heads share one path, so a single draw call strokes them all.
    GfxArrowPath(b, a, headAtA, headAtB, length, path);
    RenderKeep(guard, GdipDrawPath(g, pen, path));
    GdipDeletePath(path);
}

// For a = (0, 0), b = (100, 0) and length 10, along is (8.66, 0) and side is (0, 5). The head at a
// then runs (8.66, 5), (0, 0), (8.66, -5), and the one at b runs (91.34, 5), (100, 0), (91.34,
// -5).
void GfxArrowPath(GeomPoint b, GeomPoint a, bool headAtA, bool headAtB, double length,
                  GpPath* path) {
    static const double kCos30 = std::cos(kNumPi / 6);
    static const double kSin30 = std::sin(kNumPi / 6);
    GdipAddPathLine(path, REAL(b.x), REAL(b.y), REAL(a.x), REAL(a.y));
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double norm = std::hypot(dx, dy);
    if (!(norm > 0)) return;  // coinciding ends: no direction, no heads
    const double ux = dx / norm, uy = dy / norm;
    const double alongX = length * kCos30 * ux, alongY = length * kCos30 * uy;
    const double sideX = -length * kSin30 * uy, sideY = length * kSin30 * ux;
    // k = 1 turns the legs towards b (the head at a), -1 towards a.
    auto head = [&](GeomPoint tip, double k) {
        // Without a new figure GDI+ would join the head to the previous end of the path with an
        // extra line.
        GdipStartPathFigure(path);
        GdipAddPathLine(path, REAL(tip.x + sideX + k * alongX), REAL(tip.y + sideY + k * alongY),
                        REAL(tip.x), REAL(tip.y));
        GdipAddPathLine(path, REAL(tip.x), REAL(tip.y), REAL(tip.x - sideX + k * alongX),
                        REAL(tip.y - sideY + k * alongY));
    };
    if (headAtA) head(a, 1);
    if (headAtB) head(b, -1);
}

void GfxDrawSegmentF(GpPen* pen, DrawPort* port, float x1, float y1, float x2, float y2) {
    GfxDrawSegment({x2, y2}, {x1, y1}, port, pen);
}

// ---- arcs, pies and chords

void GfxArcDegrees(double start, double end, REAL* startDeg, REAL* sweepDeg) {
    // A pair that passes through angle 0 has its end below its start: from 270 to 90 degrees the
    // difference is -180, which becomes a sweep of 180. Equal angles give a sweep of 0, not a full
    // circle, and only one turn is ever added.
    double sweep = (end - start) * kNumDegPerRad;
    if (sweep < 0) sweep += 360.0;
    *startDeg = REAL(start * kNumDegPerRad);
    *sweepDeg = REAL(sweep);
}

// Converts the angles and hands the bounding box to one GDI+ arc, pie or chord call.
template <class Tool, class Call>
static void arcCall(const RenderGuard* guard, Tool* tool, const GeomPoint corners[2], double start,
                    double end, Call call) {
    GpGraphics* g = RenderGraphics(guard);
    if (!g || !tool) return;
    const Box b = boxOf(corners);
    REAL s, w;
    GfxArcDegrees(start, end, &s, &w);
    // The arc and pie functions of GDI+ passed in here share this argument order, which is what
    // lets one template serve pens and brushes alike.
    RenderKeep(guard, call(g, tool, b.x, b.y, b.w, b.h, s, w));
}

void GfxDrawArc(const RenderGuard* guard, GpPen* pen, const GeomPoint corners[2], double start,
                double end) {
    arcCall(guard, pen, corners, start, end, GdipDrawArc);
}

void GfxDrawPie(const RenderGuard* guard, GpPen* pen, const GeomPoint corners[2], double start,
                double end) {
    arcCall(guard, pen, corners, start, end, GdipDrawPie);
}

void GfxFillPie(const RenderGuard* guard, GpBrush* brush, const GeomPoint corners[2], double start,
                double end) {
    arcCall(guard, brush, corners, start, end, GdipFillPie);
}

void GfxDrawChord(const RenderGuard* guard, GpPen* pen, const GeomPoint corners[2], double start,
                  double end) {
    chord(guard, pen, nullptr, corners, start, end);
}

void GfxFillChord(const RenderGuard* guard, GpBrush* brush, const GeomPoint corners[2],
                  double start, double end) {
    chord(guard, nullptr, brush, corners, start, end);
}

// ---- rectangles

void GfxRoundRectPath(const GpRectF* rect, GpPath* path, REAL c) {
    // The arcs must follow each other clockwise from the top left, since GDI+ joins consecutive
    // arcs of a figure with straight lines and those become the sides. With w = 100 and c = 10 the
    // top side runs from x + 5 to x + 95.
    const REAL x = rect->X, y = rect->Y, w = rect->Width, h = rect->Height;
    GdipAddPathArc(path, x, y, c, c, 180, 90);
    GdipAddPathArc(path, x + w - c, y, c, c, 270, 90);
    GdipAddPathArc(path, x + w - c, y + h - c, c, c, 0, 90);
    GdipAddPathArc(path, x, y + h - c, c, c, 90, 90);
    GdipClosePathFigure(path);
}

void GfxFillFrameRoundRect(DrawPort* port, int left, int top, int right, int bottom, REAL c,
                           GpPen* pen, GpBrush* brush) {
    GpGraphics* g = graphicsOf(port);
    if (!g) return;
    const REAL x = REAL(left), y = REAL(top), w = REAL(right - left), h = REAL(bottom - top);
    // With c = 10 a width of 20 still gives the plain rectangle and 21 the rounded one.
    if (c == 0 || w <= 2.0f * c || h <= 2.0f * c) {
        if (brush) keep(port, GdipFillRectangle(g, brush, x, y, w, h));
        if (pen) keep(port, GdipDrawRectangle(g, pen, x, y, w, h));
        return;
    }
    GpPath* path = nullptr;
    if (keep(port, GdipCreatePath(FillModeAlternate, &path)) != Ok) return;
    const GpRectF rect = {x, y, w, h};
    GfxRoundRectPath(&rect, path, c);
    // The fill comes before the outline, as it would otherwise cover the inner half of the pen's
    // stroke.
    if (brush) keep(port, GdipFillPath(g, brush, path));
    if (pen) keep(port, GdipDrawPath(g, pen, path));
    GdipDeletePath(path);
}

// ---- polygons and polylines

bool GfxPointsToVectorD(const GeomPoint* points, int n) {
    if (!reserve(n)) return false;
    for (int i = 0; i < n; ++i) shared.points[i] = {REAL(points[i].x), REAL(points[i].y)};
    return true;
}

bool GfxPointsToVector(const Point16* points, int n) {
    if (!reserve(n)) return false;
    for (int i = 0; i < n; ++i) shared.points[i] = {REAL(points[i].x), REAL(points[i].y)};
    return true;
}

// Null until the calling thread has stored at least one point.
const GpPointF* GfxSharedPoints() {
    return shared.points;
}

void GfxDrawPolygonPoints(DrawPort* port, const GeomPoint* points, int n, GpPen* pen) {
    GpGraphics* g = graphicsOf(port);
    // The vector is filled last, so a port without graphics or a missing pen leaves the earlier
    // contents alone. GDI+ closes the polygon itself; the first point need not be repeated.
    if (g && pen && GfxPointsToVectorD(points, n))
        keep(port, GdipDrawPolygon(g, pen, shared.points, n));
}

void GfxDrawPolygonF(DrawPort* port, const Point16* points, int n, GpPen* pen) {
    GpGraphics* g = graphicsOf(port);
    if (g && pen && GfxPointsToVector(points, n))
        keep(port, GdipDrawPolygon(g, pen, shared.points, n));
}

void GfxFillPolygonD(DrawPort* port, const GeomPoint* points, int n, GpBrush* brush) {
    GpGraphics* g = graphicsOf(port);
    // In alternate mode, areas that a self-crossing outline encloses twice stay unfilled.
    if (g && brush && GfxPointsToVectorD(points, n))
        keep(port, GdipFillPolygon(g, brush, shared.points, n, FillModeAlternate));
}

void GfxFillPolygon(DrawPort* port, const Point16* points, int n, GpBrush* brush) {
    GpGraphics* g = graphicsOf(port);
    if (g && brush && GfxPointsToVector(points, n))
        keep(port, GdipFillPolygon(g, brush, shared.points, n, FillModeAlternate));
}

void GfxFillQuad(DrawPort* port, const GeomPoint points[4], GpBrush* brush) {
    // The corners must go round the outline in order; listed crosswise they would fill two
    // triangles meeting at a point.
    GfxFillPolygonD(port, points, 4, brush);
}

void GfxDrawPolyline(DrawPort* port, const GeomPoint* points, int n, GpPen* pen) {
    GpGraphics* g = graphicsOf(port);
    // Unlike the polygon functions, this leaves the last point unconnected to the first.
    if (g && pen && GfxPointsToVectorD(points, n))
        keep(port, GdipDrawLines(g, pen, shared.points, n));
}

// ---- pictures from resources

ResourceImage* ResourceImageLoad(const char16_t* name) {
    // A null module means the executable of the process, so a resource held in a DLL is not found.
    HRSRC res = FindResourceW(nullptr, name, RT_RCDATA);
    if (!res) return nullptr;
    const DWORD size = SizeofResource(nullptr, res);
    const void* bytes = size ? LockResource(LoadResource(nullptr, res)) : nullptr;
    if (!bytes) return nullptr;
    // CreateStreamOnHGlobal needs movable memory, and the resource itself is read-only, hence the
    // copy.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* at = GlobalLock(memory);
    if (!at) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(at, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    // TRUE makes the final release of the stream free the memory. Until this call succeeds the
    // block is still ours, so the earlier failures free it by hand.
    if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK) {
        GlobalFree(memory);
        return nullptr;
    }
    // From here the memory belongs to the stream.
    ResourceImage* out = nullptr;
    // Declared before the first goto, because C++ does not allow a jump past an initialization.
    // The null values tell the failure path what has been made so far.
    GpImage* image = nullptr;
    // A new stream takes its size from the memory block, which GlobalAlloc may have rounded up;
    // this cuts it to the resource's true length.
    if (stream->SetSize(ULARGE_INTEGER{size}) != S_OK) goto fail;
    out = static_cast<ResourceImage*>(KernelAlloc(sizeof(ResourceImage), kAllocZero));
    if (!out) goto fail;
    // GDI+ may go on reading from the stream after loading, so the stream is kept beside the image
    // for as long as the image lives.
    if (GdipLoadImageFromStream(stream, &image) != Ok) goto fail;
    *out = ResourceImage{image, stream};
    return out;
fail:
    // The image goes before the stream it reads from. The stream exists at every jump to this
    // label, so it is released without a test.
    if (image) GdipDisposeImage(image);
    KernelFree(out);
    stream->Release();
    return nullptr;
}

void ResourceImageFree(ResourceImage* image) {
    if (!image) return;
    // Same order as on the failure path: the image first, then the stream, whose last release also
    // frees the copied bytes.
    if (image->image) GdipDisposeImage(image->image);
    if (image->stream) image->stream->Release();
    KernelFree(image);
}
