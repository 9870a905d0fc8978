// Drawing the copies of an object by view class.
#include "draw/viewdraw.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "calc/sampled.h"
#include "draw/drawport.h"
#include "draw/gfxshape.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "plat/gdi.h"

namespace {

// Clears the thinning counters on every exit of a thinned pass.
struct ThinningScope {
    // Not owned, and it must not be null: both the constructor and the destructor write its
    // counters.
    DrawPort* port;
    ThinningScope(DrawPort* p, GObj* owner) : port(p) { ViewClassThinningBegin(port, owner); }
    ~ThinningScope() { ViewClassThinningEnd(port); }
    // A copy would clear the counters when it is destroyed, while the first scope's pass is still
    // drawing.
    ThinningScope(const ThinningScope&) = delete;
    ThinningScope& operator=(const ThinningScope&) = delete;
};

}  // namespace

// A sampled owner gets a step of a sixteenth of its sample count, rounded down: 100 samples give
// 6, fewer than 16 give 0. Any other owner, or null, gets 0. The class test must come before the
// cast, since only sampled objects have a domain.
void ViewClassThinningBegin(DrawPort* port, GObj* owner) {
    int step = 0;
    if (owner && owner->objClass == kClassSampled)
        step = reinterpret_cast<const SampledCurve*>(owner)->domain.sampleCount / 16;
    port->everyNth.step = step;
    port->everyNth.countdown = 0;
    port->everyNth.count = 1;
}

// Clears count as well, which Begin sets to 1 even when the step is 0, so count is what tells an
// open pass from none.
void ViewClassThinningEnd(DrawPort* port) {
    port->everyNth.step = 0;
    port->everyNth.countdown = 0;
    port->everyNth.count = 0;
}

void ViewClassDrawCirclesSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                  ViewClassEnumerator enumerate, void* user) {
    // Named so that it lives until the return: the counters must stay set for the whole
    // enumeration inside ViewClassDrawCopies.
    ThinningScope thin(port, owner);
    ViewClassDrawCopies(port, owner, view, 1, enumerate, user);
}

void ViewClassDrawArcsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                               ViewClassEnumerator enumerate, void* user) {
    // Arcs whose traced object is of genus 25 are drawn without touching the thinning counters;
    // every other owner, including one with nothing traced, gets the thinned pass below.
    const GObj* traced = ViewClassTraced(owner);
    if (traced && GenusIsA(traced->genus, 25)) {
        ViewClassDrawCopies(port, owner, view, 1, enumerate, user);
        return;
    }
    ThinningScope thin(port, owner);
    ViewClassDrawCopies(port, owner, view, 1, enumerate, user);
}

// ---- point copies and connected loci

namespace {

// Capacity of the point buffer. takePoint flushes as soon as count reaches it and carries the last
// point over, so points 0 to 399 make one polyline and the next begins again at point 399, without
// a gap.
inline constexpr int kLocusFlushPoints = 400;
// Pixels added on each side before a point counts as outside, so a wide stroke near the edge is
// still drawn. With a left edge at 0, x = -4 is still inside and x = -6 is outside.
inline constexpr int kLocusMargin = 5;

// State of one enumeration over point copies, handed to locusStep as its void pointer.
// ViewClassPointsCore fills it, and releases the buffer and the segment pen. It is
// zero-initialised, so the counts, flags and pointers not set there start empty.
struct LocusPass {
    DrawPort* port;
    RenderGuard guard;
    const ViewClassContext* context;
    // Allocated only for a connected pass; a pass of separate dots leaves it null and must not
    // reach takePoint.
    GeomPoint* points;  // the point buffer, kLocusFlushPoints entries
    int count;
    COLORREF colour;
    bool useCopyColours;
    float opacity;
    int lineWidth;
    int pointSize;
    int dash;
    bool selected;
    bool highlighted;
    bool connected;
    RECT bounds;  // the outcode rectangle
    int previousOutcode;
    GpPen* segmentPen;  // copy colours: the one pen of the pass's segments, recoloured per sample
    // The first and last samples seen, for the end marks.
    bool haveEnds;
    // Highest sample index seen so far; it decides which sample counts as the last.
    int lastIndex;
    ViewPointRecord first;
    ViewPointRecord last;
    ViewPointRun run;  // which samples are points of the polyline
};

// One bit per side: 1 left, 2 right, 4 above, 8 below, 0 inside or on the edge; beyond the top
// left corner gives 5. When two points share a bit, the segment between them cannot touch the
// rectangle, which takePoint relies on.
int outcodeOf(const RECT& r, double x, double y) {
    return (x < r.left ? 1 : 0) | (x > r.right ? 2 : 0) | (y < r.top ? 4 : 0) |
           (y > r.bottom ? 8 : 0);
}

// A copy's own colour follows directly after its recordSize bytes, so this may be called only when
// the view's copies carry colours. The bytes are copied out because that offset need not be
// aligned for a 32-bit read.
COLORREF copyColour(const LocusPass* pass, const void* copy) {
    uint32_t c;
    std::memcpy(&c, static_cast<const char*>(copy) + pass->context->recordSize, sizeof c);
    return c;
}

void drawLines(LocusPass* pass, const GeomPoint* points, int n, float width, int dash,
               COLORREF colour, float opacity) {
    GpGraphics* g = RenderGraphics(&pass->guard);
    // The points are converted into the shared array that GfxSharedPoints returns, so no other
    // conversion may come between this call and GdipDrawLines.
    if (!g || n < 2 || !GfxPointsToVectorD(points, n)) return;
    GpPen* pen = GfxPenMake(GfxColorToArgb(colour, opacity), width, dash);
    if (!pen) return;
    const double factor = PrintScale.printing ? PrintScale.factor : 1.0;
    GdipSetPenLineJoin(pen, LineJoinMiterClipped);
    // The miter limit is a ratio to the pen width, so dividing by the width keeps spikes at sharp
    // corners to about 7 units whatever the width: width 2 gives 3.5. When printing, the 7 grows
    // with the print factor. A width of 0 is replaced by 1 to avoid dividing by zero.
    GdipSetPenMiterLimit(pen, REAL(7.0 * factor / (width > 0 ? width : 1)));
    RenderKeep(&pass->guard, GdipDrawLines(g, pen, GfxSharedPoints(), n));
    GdipDeletePen(pen);
}

// One segment of a copy-coloured locus in the sample's colour, with the pass's one pen.
void drawSegment(LocusPass* pass, GeomPoint a, GeomPoint b, COLORREF colour) {
    GpGraphics* g = RenderGraphics(&pass->guard);
    if (!g) return;
    const ARGB argb = GfxColorToArgb(colour, pass->opacity);
    // Made at the first segment and only recoloured after that, which saves a pen per sample. If
    // making it fails, this segment is skipped and the next one tries again.
    if (!pass->segmentPen) {
        pass->segmentPen = GfxPenMake(argb, LineStyleOf(pass->lineWidth).width, 2);
        if (!pass->segmentPen) return;
    } else {
        GdipSetPenColor(pass->segmentPen, argb);
    }
    const GeomPoint seg[2] = {a, b};
    if (GfxPointsToVectorD(seg, 2))
        RenderKeep(&pass->guard, GdipDrawLines(g, pass->segmentPen, GfxSharedPoints(), 2));
}

// Draws the buffer as a polyline (the hollow band when selected).
void flush(LocusPass* pass) {
    // A single point has no segment to draw. The buffer is not emptied here: each caller that goes
    // on using it resets count itself.
    if (pass->count < 2) return;
    const float w = LineStyleOf(pass->lineWidth).width;
    if (!pass->selected) {
        drawLines(pass, pass->points, pass->count, w + (pass->highlighted ? 2 : 0), pass->dash,
                  pass->colour, pass->opacity);
        return;
    }
    // The hollow band is two strokes over the same points: a wide one in the highlight colour,
    // then one 2 narrower in the background colour, which leaves a rim 1 pixel wide on either
    // side. A line of width 1 gives strokes of 5 and 3. The order matters, as the second must
    // cover the middle of the first.
    const float band = w + 2 + (pass->highlighted ? 1 : 0);
    drawLines(pass, pass->points, pass->count, band + 2, 2, pass->port->highlight, pass->opacity);
    drawLines(pass, pass->points, pass->count, band, 2, pass->port->background, pass->opacity);
}

void fillDisc(LocusPass* pass, GeomPoint p, double radius, ARGB argb) {
    GpGraphics* g = RenderGraphics(&pass->guard);
    if (!g) return;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(argb, &brush) != Ok || !brush) return;
    RenderKeep(&pass->guard, GdipFillEllipse(g, brush, REAL(p.x - radius), REAL(p.y - radius),
                                             REAL(2 * radius), REAL(2 * radius)));
    GdipDeleteBrush(brush);
}

struct SelectedDots {
    LocusPass* pass;
    int step;
    int accumulator;
};

// Marks one defined sample in every step. With step 3 the accumulator passes 3 at the 4th defined
// sample, drops back to 1, and passes again at the 7th and 10th. With step 0 every defined sample
// gets a dot. Undefined samples are not counted.
bool selectedDotStep(void* state, void* copy, int) {
    auto* s = static_cast<SelectedDots*>(state);
    const auto* r = static_cast<const ViewPointRecord*>(copy);
    if (r->link == 0) return true;
    if (++s->accumulator > s->step) {
        fillDisc(s->pass, {r->x, r->y}, 4.5, RenderHighlightColourArgb(s->pass->port));
        s->accumulator -= s->step;
    }
    return true;
}

// One point of a connected pass's polyline, as the shared run rule hands them out.
void takePoint(LocusPass* pass, ViewRunStep step, const ViewPointRecord* r) {
    if (step == ViewRunStep::Break) {
        // The run ends here: what is buffered is drawn, and the empty buffer keeps the next run
        // from being joined to this one.
        flush(pass);
        pass->count = 0;
        return;
    }
    // Rounded to whole pixels, halves upwards: 2.5 becomes 3 and -2.5 becomes -2. The outcode is
    // taken from the rounded point, so culling and drawing agree.
    const GeomPoint p = {std::floor(r->x + 0.5), std::floor(r->y + 0.5)};
    const int code = outcodeOf(pass->bounds, p.x, p.y);
    const bool starts = step == ViewRunStep::Start;
    if (starts) {
        // The earlier run is drawn before its points are dropped; the new point then becomes the
        // only buffered one in the branch below.
        flush(pass);
        pass->count = 0;
    } else {
        pass->points[pass->count++] = p;
    }
    if (pass->useCopyColours && pass->count >= 2) {
        // A segment takes the colour of the sample it ends at, so it is drawn as soon as that
        // sample arrives. The point then stays as the start of the next segment, and the buffer
        // never holds more than two.
        drawSegment(pass, pass->points[pass->count - 2], pass->points[pass->count - 1],
                    copyColour(pass, r));
        pass->points[0] = p;
        pass->count = 1;
    } else if (starts || pass->count >= kLocusFlushPoints ||
               (code & ~pass->previousOutcode && pass->count >= 2)) {
        // The new point is already in the buffer, so the segment that crosses the edge, or fills
        // the buffer, is drawn before the point starts the next polyline. A starting point needs
        // no flush, as the earlier run was drawn above.
        if (!starts) flush(pass);
        pass->points[0] = p;
        pass->count = 1;
    } else if (code & pass->previousOutcode) {
        // A run outside on one side costs nothing: keep only its latest point.
        pass->points[0] = p;
        pass->count = 1;
    }
    // Whenever this is nonzero, the buffer holds only the latest point: leaving across an edge
    // flushes down to it, and staying beyond the same edge replaces it. That is why dropping the
    // buffer for a run outside loses no visible segment.
    pass->previousOutcode = code;
}

bool locusStep(void* state, void* copy, int index) {
    auto* pass = static_cast<LocusPass*>(state);
    const auto* r = static_cast<const ViewPointRecord*>(copy);
    // The samples are copied by value before any test on link, so either end may be undefined;
    // drawEndMarks checks for that. A sample with an index no higher than the last one leaves the
    // last as it is.
    if (!pass->haveEnds) {
        pass->first = *r;
        pass->last = *r;
        pass->lastIndex = index;
        pass->haveEnds = true;
    } else if (index > pass->lastIndex) {
        pass->last = *r;
        pass->lastIndex = index;
    }
    if (!pass->connected) {
        // Separate dots are drawn at once and never touch the point buffer; an undefined sample
        // leaves nothing.
        if (r->link == 0) return true;
        const COLORREF c = pass->useCopyColours ? copyColour(pass, copy) : pass->colour;
        fillDisc(pass, {r->x, r->y}, PointStyleOf(pass->pointSize).dotRadius,
                 GfxColorToArgb(c, pass->opacity));
        return true;
    }
    // The run rule decides which samples become points of the polyline and may hold some back,
    // which is why ViewClassPointsCore calls ViewPointRunEnd after the enumeration.
    ViewPointRunTake(&pass->run, r, [pass](ViewRunStep step, const ViewPointRecord* q) {
        takePoint(pass, step, q);
    });
    return true;
}

// The end marks of a connected curve drawn normally: at the first sample along the start direction
// and at the last along the end direction, each unless its kind is none or its sample undefined.
void drawEndMarks(const LocusPass* pass, const GObj* owner) {
    // The cast holds because the caller comes here only for a connected pass, and
    // ViewClassOwnerConnected requires a sampled owner.
    const auto* c = reinterpret_cast<const SampledCurve*>(owner);
    if (owner->traced || !c->domain.arrows) return;
    if (c->endMark[0] == kEndMarkNone && c->endMark[1] == kEndMarkNone) return;
    const int style =
        pass->highlighted ? PointStyleOf(owner->lineWidth).highlightIndex : owner->lineWidth;
    const ViewPointRecord* ends[2] = {&pass->first, &pass->last};
    for (int e = 0; e < 2; e++) {
        // Each end is judged alone: an undefined first sample loses its mark while the last one
        // keeps its own.
        if (c->endMark[e] == kEndMarkNone || ends[e]->link == kLinkUndefined) continue;
        const GeomPoint u = {c->endDirection[e][0], c->endDirection[e][1]};
        LocusEndMark(pass->port, {ends[e]->x, ends[e]->y}, c->endMark[e], u, style, pass->colour,
                     pass->opacity);
    }
}

}  // namespace

void ViewClassPointsCore(DrawPort* port, GObj* owner, ViewClassRecord* view,
                         ViewClassEnumerator enumerate, void* user, bool selected) {
    if (!port || !owner || !view || !enumerate) return;
    LocusPass pass{};
    pass.port = port;
    pass.context = &view->context;
    pass.highlighted = (owner->flags & 1) != 0;
    pass.selected = selected;
    pass.colour = pass.highlighted ? port->selection : owner->colour;
    pass.opacity = RenderObjectAlpha(owner);
    pass.lineWidth = owner->lineWidth;
    pass.pointSize =
        pass.highlighted ? PointStyleOf(owner->pointSize).highlightIndex : owner->pointSize;
    // Copy colours count only in normal drawing: a selected or highlighted owner is drawn in one
    // colour, so that its state shows on every copy.
    pass.useCopyColours = !selected && !pass.highlighted && view->context.copyColours;
    pass.dash = selected || pass.useCopyColours ? 2 : owner->lineDash;
    pass.connected = ViewClassOwnerConnected(owner);
    // With copy colours, each point handed out ends a segment in its own colour, so no sample may
    // be skipped for lying on a straight stretch.
    pass.run.skipStraight = !pass.useCopyColours;
    const RECT& r = pass.dash == 2 ? port->visibleRect : port->clipRect;
    pass.bounds = {r.left - kLocusMargin, r.top - kLocusMargin, r.right + kLocusMargin,
                   r.bottom + kLocusMargin};
    if (pass.connected) {
        pass.points =
            static_cast<GeomPoint*>(KernelAlloc(kLocusFlushPoints * sizeof(GeomPoint), 0));
        // Leaves before GDI+ is entered, so a failed allocation has nothing to undo.
        if (!pass.points) return;
    }
    DrawPortEnterGdiPlus(&pass.guard, port, owner);
    enumerate(user, locusStep, &pass);
    if (pass.connected) {
        // Must come before the last flush, as it can still hand out points held back from the end
        // of the curve. Both must run before GDI+ is left, because they draw through the guard.
        ViewPointRunEnd(&pass.run, [&pass](ViewRunStep step, const ViewPointRecord* q) {
            takePoint(&pass, step, q);
        });
        flush(&pass);
    }
    DrawPortLeaveGdiPlus(&pass.guard);
    if (pass.segmentPen) GdipDeletePen(pass.segmentPen);
    KernelFree(pass.points);
    // Drawn after the guard is left, since the marks go through the port and not through the
    // guard, and last so that they lie on top of the curve.
    if (pass.connected && !selected && pass.haveEnds) drawEndMarks(&pass, owner);
}

// True for a sampled owner that is not discrete, and false for null. The class is tested first
// because only then may the owner be read as a SampledCurve.
bool ViewClassOwnerConnected(const GObj* owner) {
    return owner && owner->objClass == kClassSampled &&
           !reinterpret_cast<const SampledCurve*>(owner)->domain.discrete;
}

void ViewClassDrawPoints(DrawPort* port, GObj* owner, ViewClassRecord* view,
                         ViewClassEnumerator enumerate, void* user) {
    ViewClassPointsCore(port, owner, view, enumerate, user, false);
}

void ViewClassDrawPointsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                 ViewClassEnumerator enumerate, void* user) {
    if (!port || !owner || !view || !enumerate) return;
    if (ViewClassOwnerConnected(owner)) {
        ViewClassPointsCore(port, owner, view, enumerate, user, true);
        return;
    }
    // An owner that is not sampled keeps step 0, so each of its defined copies is marked.
    int step = 0;
    if (owner->objClass == kClassSampled) {
        // About e dots spread evenly over the curve, fewer on a small one.
        int e = 10;
        const int w = owner->bounds.right - owner->bounds.left;
        const int h = owner->bounds.bottom - owner->bounds.top;
        while (e > 0 && w < 4 * e && h < 4 * e) e /= 2;
        // The count halves, 10, 5, 2, 1, 0, while both sides of the bounds are shorter than 4
        // pixels per dot. A box of 30 by 12 fails at 10 (40 needed) and passes at 5 (20 needed). A
        // box under 4 pixels both ways ends at 0 and gets no dots.
        if (e == 0) return;
        // A closed curve's last sample joins the first; an open one has one interval less.
        const SampledDomain& d = reinterpret_cast<const SampledCurve*>(owner)->domain;
        const int n = d.domainKind == 0 ? d.sampleCount : d.sampleCount - 1;
        // An open curve of 101 samples has 100 intervals, which with 10 dots gives a step of 10.
        // With fewer intervals than dots the step is 0 and every defined sample is marked.
        step = n / e;
    }
    LocusPass pass{};
    pass.port = port;
    pass.context = &view->context;
    SelectedDots dots{&pass, step, 0};
    DrawPortEnterGdiPlus(&pass.guard, port, owner);
    enumerate(user, selectedDotStep, &dots);
    DrawPortLeaveGdiPlus(&pass.guard);
}

// ---- polygon copies

namespace {

// One fill-and-stroke pass: one brush (and pen) for every copy, recoloured per copy when the
// owner colours its copies.
struct AreaFillPass {
    DrawPort* port;
    RenderGuard guard;
    const ViewClassContext* context;
    bool useCopyColours;
    float copyOpacity;
    GpPen* pen;
    GpBrush* brush;
    // The same object as brush, not a second one, so only brush is deleted. Null in a selected
    // pass, whose brush is not recoloured.
    GpSolidFill* solid;  // the brush when it can be recoloured
    bool originSet;
};

bool areaFillStep(void* state, void* copy, int) {
    auto* pass = static_cast<AreaFillPass*>(state);
    const auto* head = static_cast<const ViewPolygonHead*>(copy);
    // The vertex count is not stored but follows from the record size: a head followed by three
    // points gives 3. A trailing copy colour lies beyond recordSize and is not counted.
    const int n =
        int((size_t(pass->context->recordSize) - sizeof(ViewPolygonHead)) / sizeof(Point16));
    if (!head->defined || n < 1) return true;
    const auto* v = reinterpret_cast<const Point16*>(head + 1);
    // Set once, from the first vertex of the first copy drawn, so that all copies share one hatch
    // alignment. An undefined copy returns earlier and cannot set it.
    if (!pass->originSet) {
        RenderHatchOrigin(&pass->guard, {double(v[0].x), double(v[0].y)});
        pass->originSet = true;
    }
    if (pass->useCopyColours && pass->solid) {
        uint32_t c;
        std::memcpy(&c, static_cast<const char*>(copy) + pass->context->recordSize, sizeof c);
        GdipSetSolidFillColor(pass->solid, GfxColorToArgb(c, pass->copyOpacity));
    }
    // Filled before it is stroked, so that the highlight outline is not covered by its own copy's
    // fill. Either tool may be null and is then left out.
    if (pass->brush) GfxFillPolygon(pass->port, v, n, pass->brush);
    if (pass->pen) GfxDrawPolygonF(pass->port, v, n, pass->pen);
    return true;
}

void drawPolygonCopies(DrawPort* port, GObj* owner, ViewClassRecord* view,
                       ViewClassEnumerator enumerate, void* user, bool selected) {
    if (!port || !owner || !view || !enumerate) return;
    AreaFillPass pass{};
    pass.port = port;
    pass.context = &view->context;
    const bool highlighted = (owner->flags & 1) != 0;
    // The selected pass has no pen and no copy colours. The other one strokes only a highlighted
    // owner, and gives up copy colours in that case.
    if (selected) {
        pass.brush = AreaGObjSelectionBrush(port);
    } else {
        pass.solid = AreaGObjBrush(owner);
        pass.brush = pass.solid;
        pass.pen = highlighted ? RenderHighlightPen(port) : nullptr;
        pass.useCopyColours = !highlighted && view->context.copyColours;
        pass.copyOpacity = RenderObjectAlpha(owner);
    }
    DrawPortEnterGdiPlus(&pass.guard, port, owner);
    enumerate(user, areaFillStep, &pass);
    DrawPortLeaveGdiPlus(&pass.guard);
    if (pass.brush) GdipDeleteBrush(pass.brush);
    if (pass.pen) GdipDeletePen(pass.pen);
}

}  // namespace

void ViewClassDrawPolygons(DrawPort* port, GObj* owner, ViewClassRecord* view,
                           ViewClassEnumerator enumerate, void* user) {
    drawPolygonCopies(port, owner, view, enumerate, user, false);
}

void ViewClassDrawPolygonsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                   ViewClassEnumerator enumerate, void* user) {
    drawPolygonCopies(port, owner, view, enumerate, user, true);
}

// ---- at the print scale

namespace {

// The owner's copies gathered into one scratch array, so that they can be mapped without touching
// the owner's samples.
struct Gathered {
    std::vector<unsigned char> bytes;
    // Has no default: it must be set before the enumeration, as gatherStep copies this many bytes
    // from each copy.
    int stride;
    int count = 0;
};

bool gatherStep(void* state, void* copy, int) {
    auto* g = static_cast<Gathered*>(state);
    const auto* b = static_cast<const unsigned char*>(copy);
    // A stride longer than the record also takes in a colour stored after it, so the scratch
    // copies keep their own colours. The array may move as it grows, so pointers into it are taken
    // only once the gathering is done.
    g->bytes.insert(g->bytes.end(), b, b + g->stride);
    g->count++;
    return true;
}

// The origin is added before scaling and the rounding comes last: 10 with origin 5 and factor 2
// gives 30.
double printMapped(double v, int16_t origin) {
    return NumScreenRound((v + origin) * PrintScale.factor);
}

// Gathers the copies, maps each with map, and draws the scratch copies with draw.
void drawScaledCopies(DrawPort* port, GObj* owner, ViewClassRecord* view,
                      ViewClassEnumerator enumerate, void* user,
                      void (*map)(const ViewClassContext*, unsigned char*), ViewClassDrawFn draw) {
    if (!port || !owner || !view || !enumerate) return;
    Gathered g;
    // A view without a stride of its own is taken as tightly packed, one record after the other;
    // if that gives no size either, nothing is drawn.
    g.stride = view->context.stride > 0 ? view->context.stride : view->context.recordSize;
    if (g.stride <= 0) return;
    try {
        enumerate(user, gatherStep, &g);
    } catch (const std::bad_alloc&) {
        // When the copies do not fit in memory none are drawn, rather than only the part gathered
        // so far.
        return;
    }
    for (int i = 0; i < g.count; i++) map(&view->context, g.bytes.data() + size_t(i) * g.stride);
    // A copy of the view carries the scratch stride, so the owner's own view record stays as it
    // was. The gathered bytes must outlive the draw call, which reads them through array.
    ViewClassRecord scratch = *view;
    scratch.context.stride = g.stride;
    ViewClassArray array{g.bytes.data(), g.count, g.stride};
    draw(port, owner, &scratch, ViewClassEnumArray, &array);
}

void mapPoint(const ViewClassContext*, unsigned char* record) {
    auto* r = reinterpret_cast<ViewPointRecord*>(record);
    r->x = printMapped(r->x, PrintScale.origin.x);
    r->y = printMapped(r->y, PrintScale.origin.y);
}

void mapPolygon(const ViewClassContext* ctx, unsigned char* record) {
    auto* v = reinterpret_cast<Point16*>(reinterpret_cast<ViewPolygonHead*>(record) + 1);
    const int n = int((size_t(ctx->recordSize) - sizeof(ViewPolygonHead)) / sizeof(Point16));
    for (int i = 0; i < n; i++)
        v[i] = {int16_t(printMapped(v[i].x, PrintScale.origin.x)),
                int16_t(printMapped(v[i].y, PrintScale.origin.y))};
}

void mapStraight(const ViewClassContext*, unsigned char* record) {
    auto* r = reinterpret_cast<ViewStraightRecord*>(record);
    // The four numbers are x, y, x, y, so odd places take the vertical origin. The 16-bit screen
    // ends are mapped as well, so that both forms of the line stay in step.
    for (int k = 0; k < 4; k++)
        r->p[k] = printMapped(r->p[k], k % 2 ? PrintScale.origin.y : PrintScale.origin.x);
    for (Point16& e : r->screenEnd)
        e = {int16_t(printMapped(e.x, PrintScale.origin.x)),
             int16_t(printMapped(e.y, PrintScale.origin.y))};
}

}  // namespace

void ViewClassDrawStraightsScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                  ViewClassEnumerator enumerate, void* user) {
    drawScaledCopies(port, owner, view, enumerate, user, mapStraight, ViewClassDrawStraights);
}

void ViewClassDrawPointsScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                               ViewClassEnumerator enumerate, void* user) {
    drawScaledCopies(port, owner, view, enumerate, user, mapPoint, ViewClassDrawPoints);
}

void ViewClassDrawPolygonsScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                 ViewClassEnumerator enumerate, void* user) {
    drawScaledCopies(port, owner, view, enumerate, user, mapPolygon, ViewClassDrawPolygons);
}

// ---- straight copies

namespace {

struct StraightPass {
    DrawPort* port;
    RenderGuard guard;
    const ViewClassContext* context;
    GpPen* pen;
    bool useCopyColours;
    float copyOpacity;
    bool selected;
    double offset;
    // When set, straightStep draws with the pen selected here and leaves the GDI+ pen unused,
    // except in a selected pass.
    HDC gdi;  // the taken context of the GDI path, else null
};

// A line whose two ends coincide has no direction, so it must not decide the axis test.
bool straightValid(const ViewStraightRecord* r) {
    return r->defined && !(r->p[0] == r->p[2] && r->p[1] == r->p[3]);
}

bool straightStep(void* state, void* copy, int) {
    auto* pass = static_cast<StraightPass*>(state);
    const auto* r = static_cast<const ViewStraightRecord*>(copy);
    if (!r->defined) return true;
    // Asked only after the defined test, so undefined copies do not use up a turn of the thinning.
    if (pass->selected && !RenderThinningDraw(pass->port)) return true;
    const GeomPoint a = {r->p[0], r->p[1]}, b = {r->p[2], r->p[3]};
    if (pass->useCopyColours && pass->pen) {
        uint32_t c;
        std::memcpy(&c, static_cast<const char*>(copy) + pass->context->recordSize, sizeof c);
        GdipSetPenColor(pass->pen, GfxColorToArgb(c, pass->copyOpacity));
    }
    if (pass->selected) {
        const GfxParallelPairArgs args{pass->port, pass->pen, pass->offset};
        GfxDrawParallelPairAt(&args, a, b);
    } else if (pass->gdi) {
        GpPointF fa, fb;
        // False when nothing of the line lies in the clip rectangle, and then nothing is drawn.
        // Clipping comes before rounding, which keeps far-off ends out of the integer coordinates.
        if (GfxClipToFloat(a, b, &pass->port->clipRect, &fa, &fb)) {
            MoveToEx(pass->gdi, NumScreenRound(fa.X), NumScreenRound(fa.Y), nullptr);
            LineTo(pass->gdi, NumScreenRound(fb.X), NumScreenRound(fb.Y));
        }
    } else if (pass->pen) {
        GfxDrawSegment(b, a, pass->port, pass->pen);
    }
    return true;
}

}  // namespace

// Folds all copies into one state: 0 nothing seen, 1 all vertical, 2 all horizontal, 3 mixed or
// slanted. A horizontal copy followed by a vertical one gives 3, and the false returned then ends
// the enumeration early, as no later copy can change it.
bool ViewClassAxisAlignedTest(void* state, void* copy, int) {
    auto* s = static_cast<int*>(state);
    const auto* r = static_cast<const ViewStraightRecord*>(copy);
    if (!straightValid(r)) return true;
    if (r->p[1] == r->p[3] && (*s == 0 || *s == 2))
        *s = 2;
    else if (r->p[0] == r->p[2] && (*s == 0 || *s == 1))
        *s = 1;
    else
        *s = 3;
    return *s != 3;
}

bool AreaFillUseGdiPen(GpPen* pen, bool useCopyColours, COLORREF* colour, int* width) {
    // Plain GDI can stand in only for one solid, opaque pen of odd whole width: 1 and 3 pass, 2
    // and 1.5 do not. Copy colours rule it out, since that pen is not recoloured per copy. colour
    // and width are written only when the result is true.
    if (useCopyColours || !pen) return false;
    DashStyle dash = DashStyleSolid;
    PenType type = PenTypeSolidColor;
    ARGB argb = 0;
    REAL w = 0;
    if (GdipGetPenDashStyle(pen, &dash) != Ok || dash != DashStyleSolid) return false;
    if (GdipGetPenFillType(pen, &type) != Ok || type != PenTypeSolidColor) return false;
    if (GdipGetPenColor(pen, &argb) != Ok || (argb >> 24) != 255) return false;
    if (GdipGetPenWidth(pen, &w) != Ok || w != std::floor(w) || int(w) % 2 != 1) return false;
    *colour = RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    *width = int(w);
    return true;
}

void ViewClassDrawStraights(DrawPort* port, GObj* owner, ViewClassRecord* view,
                            ViewClassEnumerator enumerate, void* user) {
    if (!port || !owner || !view || !enumerate) return;
    StraightPass pass{};
    pass.port = port;
    pass.context = &view->context;
    pass.pen = RenderMakeObjectPen(port, owner);
    pass.useCopyColours = (owner->flags & 1) == 0 && view->context.copyColours;
    pass.copyOpacity = RenderObjectAlpha(owner);
    COLORREF colour = 0;
    int width = 0;
    int axis = 0;
    // This walks the copies once before they are drawn, so enumerate must give the same copies
    // again for the same user. When the pen does not qualify, or when printing, axis stays 0 and
    // GDI+ draws everything.
    if (!PrintScale.printing && AreaFillUseGdiPen(pass.pen, pass.useCopyColours, &colour, &width))
        enumerate(user, ViewClassAxisAlignedTest, &axis);
    DrawPortEnterGdiPlus(&pass.guard, port, owner);
    DrawPortModeGuard mode{};
    HPEN gdiPen = nullptr;
    HGDIOBJ oldPen = nullptr;
    if (axis == 1 || axis == 2) {
        DrawPortTakeDC(port, &mode);
        gdiPen = port->dc ? CreatePen(PS_SOLID, width, colour) : nullptr;
        if (gdiPen) {
            oldPen = SelectObject(port->dc, gdiPen);
            pass.gdi = port->dc;
        } else {
            // Without a GDI pen the mode goes back at once, and clearing the port keeps it from
            // being restored a second time below. gdi stays null, so the copies are drawn with the
            // GDI+ pen instead.
            DrawPortRestoreMode(&mode);
            mode.port = nullptr;
        }
    }
    enumerate(user, straightStep, &pass);
    if (gdiPen) {
        // The old pen goes back first, because a pen still selected in a context cannot be
        // deleted. The mode is restored after that and GDI+ left last, the reverse of how they
        // were entered.
        SelectObject(pass.gdi, oldPen);
        DeleteObject(gdiPen);
    }
    if (mode.port) DrawPortRestoreMode(&mode);
    DrawPortLeaveGdiPlus(&pass.guard);
    if (pass.pen) GdipDeletePen(pass.pen);
}

void ViewClassDrawStraightsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                    ViewClassEnumerator enumerate, void* user) {
    if (!port || !owner || !view || !enumerate) return;
    ThinningScope thin(port, owner);
    StraightPass pass{};
    pass.port = port;
    pass.context = &view->context;
    // Makes straightStep thin the copies and draw each as a pair of parallel lines at the offset
    // set below, instead of a stroke on the line itself.
    pass.selected = true;
    pass.pen = GfxPenMake(RenderHighlightColourArgb(port), 1, 2);
    pass.offset = RenderObjectSelectionOffset(owner);
    DrawPortEnterGdiPlus(&pass.guard, port, owner);
    enumerate(user, straightStep, &pass);
    DrawPortLeaveGdiPlus(&pass.guard);
    if (pass.pen) GdipDeletePen(pass.pen);
}

// ---- end marks

int LocusEndMarkShape(GeomPoint p, int kind, GeomPoint u, int lineWidth, GeomPoint out[4]) {
    const LineStyle& style = LineStyleOf(lineWidth);
    if (kind == kEndMarkSquare) {
        // An upright square of side 2h centred on the point; the direction plays no part.
        const double h = style.endDotRadius;
        out[0] = {p.x - h, p.y - h};
        out[1] = {p.x + h, p.y - h};
        out[2] = {p.x + h, p.y + h};
        out[3] = {p.x - h, p.y + h};
        return 4;
    }
    // Any other kind, none included, gives 0 corners, and LocusEndMark then draws nothing.
    if (kind != kEndMarkDart) return 0;
    const double w = style.width, b = style.arrowSize;
    // u turned by a quarter. u must have length 1, or the dart is scaled along with it.
    const GeomPoint v = {-u.y, u.x};
    // The tip lies one line width beyond the end point, so it covers the stroke's end. With p at
    // (0, 0), u = (1, 0), width 1 and arrow size 8, the corners are (1, 0), (-7, 4), (-3, 0) and
    // (-7, -4): the third is the notch at the back.
    const GeomPoint tip = {p.x + w * u.x, p.y + w * u.y};
    out[0] = tip;
    out[1] = {tip.x - b * u.x + b / 2 * v.x, tip.y - b * u.y + b / 2 * v.y};
    out[2] = {tip.x - b / 2 * u.x, tip.y - b / 2 * u.y};
    out[3] = {tip.x - b * u.x - b / 2 * v.x, tip.y - b * u.y - b / 2 * v.y};
    return 4;
}

void LocusEndMark(DrawPort* port, GeomPoint p, int kind, GeomPoint u, int lineWidth,
                  COLORREF colour, float opacity) {
    GeomPoint shape[4];
    if (LocusEndMarkShape(p, kind, u, lineWidth, shape) != 4) return;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(GfxColorToArgb(colour, opacity), &brush) != Ok || !brush) return;
    GfxFillPolygonD(port, shape, 4, brush);
    GdipDeleteBrush(brush);
}

// ---- a sampled curve's own samples

void SampledCurveDrawCopies(DrawPort* port, GObj* curve, int mode) {
    // Storage that the view returned below may point to, so it must live until the draw call
    // returns.
    ViewClassRecord scratch{};
    ViewClassRecord* view = ViewClassCurveView(curve, &scratch);
    if (!port || !view) return;
    const ViewClassRow& row = ViewClassTable[view->row];
    // 0 draws normally, 1 selected, and any other value at the print scale.
    const ViewClassDrawFn draw = mode == 0   ? row.draw
                                 : mode == 1 ? row.drawSelected
                                             : row.drawScaled;
    // A row may lack a routine for the mode, and then nothing is drawn. The curve goes in twice:
    // as the owner, and as the data LocusWalkSamples walks.
    if (draw) draw(port, curve, view, LocusWalkSamples, curve);
}
