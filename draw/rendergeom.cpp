// The renderers of the geometric classes; see rendergeom.h.
#include "draw/rendergeom.h"

#include "app/ink.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/gfxshape.h"
#include "draw/shapecache.h"
#include "draw/viewscale.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/segmark.h"
#include "geometry/straightobj.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"

namespace {

constexpr int kDashSolid = 2;
constexpr uint32_t kStyleFlagBorder = 0x01;  // a polygon interior also strokes its boundary
constexpr BYTE kMarkBoxAlpha = 63;           // fill of a selected segment mark's box
constexpr float kMarkBoxPenWidth = 0.5f;
// Measured in lengths of the mark's direction vector: for a vector of length 8 a tick reaches 6 to
// each side and is 12 long.
constexpr double kTickHalfLength = 0.75;  // ticks reach 0.75 step to each side of the path
constexpr int kMarkOpenArrows = 1;
constexpr int kMarkHollowArrows = 2;
constexpr int kMarkFilledArrows = 3;

bool highlighted(const GObj* obj) {
    return (obj->flags & kGObjFlagHighlighted) != 0;
}

// Takes the alpha as an exact byte. Passing it through GfxColorToArgb as a fraction would truncate
// and could lose one. The fraction 0 here serves only to get the colour channels in ARGB order.
ARGB withAlpha(COLORREF colour, BYTE alpha) {
    return ARGB(alpha) << 24 | (GfxColorToArgb(colour, 0) & 0x00FFFFFF);
}

// The guard's port has graphics to draw on.
bool drawable(const RenderGuard* guard) {
    // Holds only between entering and leaving the guard, since RenderGraphics needs the port in
    // GDI+ mode. When it is false the renderers skip the drawing but still leave the guard.
    return RenderGraphics(guard) != nullptr;
}

// GDI+ wants the bounding box, not centre and radius: centre (10, 10) with radius 4 becomes corner
// (6, 6) and size 8 by 8. A null pen draws nothing, so callers can pass on the result of a failed
// pen creation.
void strokeCircle(const RenderGuard* guard, GpPen* pen, GeomPoint c, double r) {
    GpGraphics* g = RenderGraphics(guard);
    if (!g || !pen) return;
    RenderKeep(guard,
               GdipDrawEllipse(g, pen, REAL(c.x - r), REAL(c.y - r), REAL(2 * r), REAL(2 * r)));
}

// Null is accepted, so callers need no test of their own after a failed creation.
void deletePen(GpPen* pen) {
    if (pen) GdipDeletePen(pen);
}

void deleteBrush(GpBrush* brush) {
    if (brush) GdipDeleteBrush(brush);
}

// A pen taken from the paint pass's cache when the port has one (kept by the cache), else made
// for this draw and deleted with the holder.
class PassPen {
  public:
    // The cache pointer is remembered because it also decides, in the destructor, who owns the
    // pen.
    PassPen(const DrawPort* port, ARGB argb, float width, int dash) : shapes_(port->shapes) {
        pen_ = shapes_ ? ShapeCachePen(shapes_, argb, width, dash) : GfxPenMake(argb, width, dash);
    }
    // A pen from the cache is shared with other draws of the same paint pass and must not be
    // deleted here.
    ~PassPen() {
        if (!shapes_) deletePen(pen_);
    }
    // A copy would delete an uncached pen a second time. Returning a PassPen by value from the
    // helpers below still works, because the result is built in place.
    PassPen(const PassPen&) = delete;
    PassPen& operator=(const PassPen&) = delete;
    // Borrowed: valid while the PassPen lives, and null if the pen could not be made.
    GpPen* get() const { return pen_; }

  private:
    ShapeCache* shapes_;
    GpPen* pen_;
};

// The pen of an object's line (RenderMakeObjectPen's).
PassPen objectPen(const DrawPort* port, const GObj* obj) {
    return PassPen(port, RenderObjectLineArgb(obj, port), RenderObjectLineWidth(obj),
                   RenderObjectDash(obj));
}

// The thin pen of selection lines (RenderHighlightThinPen's).
PassPen selectionPen(const DrawPort* port) {
    return PassPen(port, RenderHighlightColourArgb(port), kRenderSelectionPenWidth, kDashSolid);
}

// The cast checks nothing: the object must have the layout of CircleObject. Circles and circle
// interiors both come through here.
GeomPoint circleCentre(const GObj* obj) {
    const auto* c = reinterpret_cast<const CircleObject*>(obj);
    return {c->centre[0], c->centre[1]};
}

double circleRadius(const GObj* obj) {
    return reinterpret_cast<const CircleObject*>(obj)->radius;
}

// An unchecked cast, used for arcs as well as for sectors and arc segments.
const ArcObject* arcOf(const GObj* obj) {
    return reinterpret_cast<const ArcObject*>(obj);
}

// This is a centre only while orientation is not 0. For a collinear arc the same two numbers are
// its first end point.
GeomPoint arcCentre(const GObj* obj) {
    return {arcOf(obj)->centre[0], arcOf(obj)->centre[1]};
}

// The bounding box corners of a circle.
void boxCorners(GeomPoint c, double r, GeomPoint corners[2]) {
    corners[0] = {c.x - r, c.y - r};
    corners[1] = {c.x + r, c.y + r};
}

// The rendering origin is moved for the hatch and put back with the saved state, so that the
// renderer leaves the graphics as it found them.
template <typename Fill>
void hatchFill(const RenderGuard* guard, GeomPoint anchor, Fill fill) {
    // Tests the graphics itself, so the selected-area renderers call it without asking drawable()
    // first.
    GpGraphics* g = RenderGraphics(guard);
    if (!g) return;
    GpHatch* hatch = AreaGObjSelectionBrush(guard->port);
    if (!hatch) return;
    UINT state = 0;
    // The state is saved before the origin moves, otherwise the restore would keep the moved
    // origin. Without a valid token nothing is restored.
    const bool saved = RenderKeep(guard, GdipSaveGraphics(g, &state)) == Ok;
    RenderHatchOrigin(guard, anchor);
    // The callback runs here and is not kept, so it may capture the caller's locals by reference
    // and must not hold on to the brush, which is deleted below.
    fill(static_cast<GpBrush*>(hatch));
    if (saved) RenderKeep(guard, GdipRestoreGraphics(g, state));
    deleteBrush(hatch);
}

// One chevron of a segment mark with its tip at t, legs one step (g, m) back and to each side;
// kinds 2 and 3 close it into a triangle filled with fill before it is stroked.
void markChevron(const RenderGuard* guard, GeomPoint t, double g, double m, GpPen* pen,
                 GpBrush* fill) {
    // The legs run at 45 degrees to the direction. With the tip at (10, 10), g = 4 and m = 0 they
    // start at (6, 14) and (6, 6). The path belongs to this function, so nothing may return
    // between its creation and its deletion.
    GpGraphics* gr = RenderGraphics(guard);
    GpPath* path = nullptr;
    if (!gr || RenderKeep(guard, GdipCreatePath(FillModeAlternate, &path)) != Ok) return;
    RenderKeep(guard,
               GdipAddPathLine(path, REAL(t.x - g - m), REAL(t.y + g - m), REAL(t.x), REAL(t.y)));
    // It starts where the first leg ended, so both belong to one figure and the pen joins them at
    // the tip.
    RenderKeep(guard,
               GdipAddPathLine(path, REAL(t.x), REAL(t.y), REAL(t.x + m - g), REAL(t.y - m - g)));
    // A null fill leaves the chevron an open V. Otherwise the figure is closed so that the stroke
    // also runs along the base, and it is filled first so that the stroke lies on top.
    if (fill) {
        RenderKeep(guard, GdipClosePathFigure(path));
        RenderKeep(guard, GdipFillPath(gr, fill, path));
    }
    if (pen) RenderKeep(guard, GdipDrawPath(gr, pen, path));
    GdipDeletePath(path);
}

}  // namespace

// ---- points

void RenderPoint(DrawPort* port, GObj* obj) {
    // Counted before the guard is opened, so a skipped copy returns with nothing to undo.
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        // The guard has already swapped in the highlight style. A highlighted point of size 3 is
        // thus drawn with style 2, radius 4 at scale 1.
        const PointStyle& s = PointStyleOf(guard.pointSize);
        const bool hl = highlighted(obj);
        // Highlighting overrides the object's opacity and the display flags, so a highlighted
        // point is opaque even when faded or previewed.
        const double fraction = hl ? 1.0 : RenderObjectAlpha(obj);
        const GeomPoint centre = PointObjPosition(obj);
        const ARGB fill = GfxColorToArgb(hl ? port->selection : obj->colour, fraction);
        // Traced points are bare discs.
        const bool ring = !(obj->flags & kRenderFlagTrace) && s.outlineWidth > 0;
        if (ShapeCache* shapes = port->shapes) {
            // The pass's kept brush and pen; the disc and its ring from one outline.
            GpSolidFill* brush = ShapeCacheBrush(shapes, fill);
            // The ring takes the disc's alpha, so both fade together. Neither this pen nor the
            // brush is deleted here, because the cache keeps them.
            GpPen* pen = ring ? ShapeCachePen(shapes, GfxColorToArgb(port->contrast, fraction),
                                              s.outlineWidth, kDashSolid)
                              : nullptr;
            const double r = s.radius;
            // One missing tool does not stop the other: with no pen the disc is still filled, with
            // no brush the ring is still stroked.
            if (brush || pen)
                RenderKeep(&guard, plat::GdipFillDrawEllipse(RenderGraphics(&guard), brush, pen,
                                                             REAL(centre.x - r), REAL(centre.y - r),
                                                             REAL(2 * r), REAL(2 * r)));
        } else {
            GpSolidFill* brush = nullptr;
            // Without a cache the brush and pen are made for this point and deleted at once.
            if (GdipCreateSolidFill(fill, &brush) == Ok) {
                InkFillDot(s.radius, brush, &centre, port);
                deleteBrush(brush);
            }
            if (ring) {
                GpPen* pen = GfxPenMake(GfxColorToArgb(port->contrast, fraction), s.outlineWidth,
                                        kDashSolid);
                // The pen is centred on the disc's edge: radius 4 and width 1.25 cover 3.375 to
                // 4.625. The ring is drawn after the disc because its inner half lies over it.
                strokeCircle(&guard, pen, centre, s.radius);
                deletePen(pen);
            }
        }
    }
    // Reached whether or not there were graphics, because entering may have changed the port's
    // mode.
    DrawPortLeaveGdiPlus(&guard);
}

void RenderPointSelected(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const PointStyle& s = PointStyleOf(guard.pointSize);
        const PassPen pen(port, RenderHighlightColourArgb(port), s.selectionRingWidth, kDashSolid);
        // Half the pen width is added so that the inner edge, not the middle, of the ring keeps
        // the gap. For style 2 at scale 1 the radius is 4 + 1.5 + 1 = 6.5, and a pen of width 2
        // covers 5.5 to 7.5. The outer edge is what StyleTablesSetScale counts into the pen reach.
        strokeCircle(&guard, pen.get(), PointObjPosition(obj),
                     s.radius + kPointRingGap + 0.5 * s.selectionRingWidth);
    }
    DrawPortLeaveGdiPlus(&guard);
}

// ---- straight objects

bool RenderRayExit(GeomPoint a, GeomPoint b, double slope, const RECT* rect, GeomPoint* out,
                   bool* inside) {
    // Two equal points give no direction. Neither output is written then, so callers must test the
    // result before reading them.
    if (a.x == b.x && a.y == b.y) return false;
    // The signs of dx and dy choose the edges to try. y grows downwards, so a positive dy heads
    // for the bottom edge.
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double right = rect->right, left = rect->left, top = rect->top, bottom = rect->bottom;
    // A vertical line is handled before the slope is used, since its slope is not finite.
    if (dx == 0) {
        *out = {a.x, dy > 0 ? bottom : top};
    } else if (dy == 0) {
        *out = {dx > 0 ? right : left, a.y};
    } else {
        // The left or right edge is tried first. In a rectangle 100 wide and 50 high at the
        // origin, a ray from (10, 10) with slope 1 meets x = 100 at y = 100, which is below the
        // bottom, so the other branch takes y = 50 and finds x = 50.
        const double ex = dx > 0 ? right : left;
        const double ey = a.y + slope * (ex - a.x);
        if (top <= ey && ey <= bottom) {
            *out = {ex, ey};
        } else {
            // The division needs a slope other than 0, which holds here if the caller's slope
            // matches the two points, because dy is not 0 in this branch.
            const double y = dy > 0 ? bottom : top;
            *out = {a.x + (y - a.y) / slope, y};
        }
    }
    *inside = GfxPointInRect(rect, *out);
    return true;
}

void RenderStraightEnds(GObj* obj, const DrawPort* port, GeomPoint ends[2]) {
    // The two defining points come with the slope already worked out, and the same slope serves
    // both directions of a line.
    const StraightRecord* r = StraightObjRecord(obj);
    const GeomPoint p0 = {r->x0, r->y0}, p1 = {r->x1, r->y1};
    // Falls back to the second defining point when the points coincide or the exit lies outside
    // the clip rectangle, so the ends are always set.
    auto exitOr = [&](GeomPoint a, GeomPoint b) {
        GeomPoint out;
        bool inside = false;
        return RenderRayExit(a, b, r->slope, &port->clipRect, &out, &inside) && inside ? out : b;
    };
    switch (StraightShapeGenus(obj)) {
        // A segment keeps its own end points, even far outside the clip rectangle.
        case kGenusSegment:
            ends[0] = p1;
            ends[1] = p0;
            break;
        // The origin always goes into ends[1]; RenderStraight relies on that when it draws arrows.
        case kGenusRay:
            ends[0] = exitOr(p0, p1);
            ends[1] = p0;
            break;
        default:
            // Each end is found by going from one defining point through the other. If both
            // searches fail, what remains is the segment between the two points.
            ends[0] = exitOr(p0, p1);
            ends[1] = exitOr(p1, p0);
            break;
    }
}

void RenderStraight(DrawPort* port, GObj* obj) {
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        // The holder must outlive the drawing below: without a cache it deletes the pen when it
        // goes out of scope.
        const PassPen kept = objectPen(port, obj);
        GpPen* pen = kept.get();
        GeomPoint ends[2];
        RenderStraightEnds(obj, port, ends);
        // Arrow heads appear only while printing and only if the preference asks for them; on the
        // screen the object takes the plain line at the end.
        const bool arrows = PrintScale.printing && KernelPrefs.exportArrows;
        const double leg = LineStyleOf(guard.lineWidth).arrowSize;
        if (arrows && GenusIsA(obj->genus, kGenusLine)) {
            // Both ends of a line may be moved to the clip rectangle, so that the arrow heads land
            // where they can be seen. If no part is left, nothing is drawn.
            if (GfxClipSegment(&port->clipRect, &ends[0], &ends[1]))
                GfxDrawArrow(ends[1], ends[0], &guard, true, true, leg, pen);
        } else if (arrows && GenusIsA(obj->genus, kGenusRay)) {
            // The far end is clipped; the origin is never moved.
            const GeomPoint origin = ends[1];
            // The clip works on a copy of the origin. Its moved value is dropped and the arrow is
            // drawn from the true origin, so that a clipped start does not look like the start of
            // the ray.
            GeomPoint a = origin, far = ends[0];
            if (GfxClipSegment(&port->clipRect, &a, &far))
                GfxDrawArrow(far, origin, &guard, false, true, leg, pen);
        } else {
            // Segments come here in print as well, since they have no open end to mark.
            GfxDrawLineAt(&guard, ends[0], ends[1], pen);
        }
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderStraightSelected(DrawPort* port, GObj* obj) {
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const PassPen pen = selectionPen(port);
        GeomPoint ends[2];
        RenderStraightEnds(obj, port, ends);
        // The offset follows the line style so that the strokes clear the line: 3 for style 2 at
        // scale 1, and 4 when the object is highlighted and therefore wider.
        GfxDrawParallelPair(&guard, ends[0], ends[1], RenderObjectSelectionOffset(obj), pen.get());
    }
    DrawPortLeaveGdiPlus(&guard);
}

// ---- circles

void RenderCircle(DrawPort* port, GObj* obj) {
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const PassPen pen = objectPen(port, obj);
        strokeCircle(&guard, pen.get(), circleCentre(obj), circleRadius(obj));
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderCircleSelected(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const PassPen pen = selectionPen(port);
        const double r = circleRadius(obj);
        const int d = RenderObjectSelectionOffset(obj);
        // The inner circle exists only while the radius exceeds the offset: with radius 3 and
        // offset 3 it would shrink to nothing, and below that its box would have a negative size.
        // The outer circle is always drawn.
        if (r > d) strokeCircle(&guard, pen.get(), circleCentre(obj), r - d);
        strokeCircle(&guard, pen.get(), circleCentre(obj), r + d);
    }
    DrawPortLeaveGdiPlus(&guard);
}

// ---- areas

void RenderPolygonInterior(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    const auto* p = reinterpret_cast<const PolygonObject*>(obj);
    // The vertex array can be null, and then only the guard is opened and closed.
    if (drawable(&guard) && p->vertices) {
        GpSolidFill* brush = AreaGObjBrush(obj);
        GfxFillPolygonD(port, p->vertices, p->count, brush);
        deleteBrush(brush);
        // Stroked after the fill, because the inner half of the border lies over the area.
        if (obj->styleFlags & kStyleFlagBorder) {
            GpPen* border = RenderBorderPen(obj);
            GfxDrawPolygonPoints(port, p->vertices, p->count, border);
            deletePen(border);
        }
        // The fill colour ignores highlighting, so this outline is what shows it. It comes last
        // and covers the border.
        if (highlighted(obj)) {
            GpPen* outline = RenderHighlightPen(port);
            GfxDrawPolygonPoints(port, p->vertices, p->count, outline);
            deletePen(outline);
        }
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderPolygonInteriorSelected(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    const auto* p = reinterpret_cast<const PolygonObject*>(obj);
    // The first vertex is read as the hatch anchor, so the polygon must have at least one.
    // Anchoring to the polygon itself makes the hatch travel with it when it is dragged.
    if (p->vertices && p->count > 0) {
        hatchFill(&guard, p->vertices[0],
                  [&](GpBrush* hatch) { GfxFillPolygonD(port, p->vertices, p->count, hatch); });
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderCircleInterior(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const GeomPoint c = circleCentre(obj);
        const double r = circleRadius(obj);
        GpSolidFill* brush = AreaGObjBrush(obj);
        if (brush) InkFillDot(float(r), brush, &c, port);
        deleteBrush(brush);
        if (highlighted(obj)) {
            // As with polygons, the fill keeps its colour and the highlight shows in an outline
            // drawn over it.
            GpPen* outline = RenderHighlightPen(port);
            strokeCircle(&guard, outline, c, r);
            deletePen(outline);
        }
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderCircleInteriorSelected(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    const GeomPoint c = circleCentre(obj);
    const float r = float(circleRadius(obj));
    // The centre is the hatch anchor, so the pattern stays fixed to the circle while its radius
    // changes.
    hatchFill(&guard, c, [&](GpBrush* hatch) { InkFillDot(r, hatch, &c, port); });
    DrawPortLeaveGdiPlus(&guard);
}

// Draws one thing per call: a fill if a brush is given, otherwise an outline with the pen. The
// brush wins if both are passed.
void RenderArcInteriorShape(GObj* obj, GpBrush* brush, GpPen* pen, const RenderGuard* guard) {
    const ArcObject* a = arcOf(obj);
    // For a collinear arc the fields read below hold end points instead of centre, radius and
    // angle, so this return must come before they are used.
    if (a->orientation == 0) return;  // a collinear arc bounds no area
    GeomPoint corners[2];
    boxCorners(arcCentre(obj), a->radius, corners);
    // A sector is bounded by two radii and drawn as a pie; an arc segment is bounded by the
    // straight line between the arc's ends and drawn as a chord.
    if (GenusIsA(obj->genus, kGenusSector)) {
        if (brush) {
            GfxFillPie(guard, brush, corners, a->a0, a->a1);
        } else {
            GfxDrawPie(guard, pen, corners, a->a0, a->a1);
        }
    } else if (brush) {
        GfxFillChord(guard, brush, corners, a->a0, a->a1);
    } else {
        GfxDrawChord(guard, pen, corners, a->a0, a->a1);
    }
}

void RenderArcInterior(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        GpSolidFill* brush = AreaGObjBrush(obj);
        // The test is needed because a null brush would select the outline branch, here with a
        // null pen.
        if (brush) RenderArcInteriorShape(obj, brush, nullptr, &guard);
        deleteBrush(brush);
        if (highlighted(obj)) {
            GpPen* outline = RenderHighlightPen(port);
            if (outline) RenderArcInteriorShape(obj, nullptr, outline, &guard);
            deletePen(outline);
        }
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderArcInteriorSelected(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    hatchFill(&guard, arcCentre(obj),
              [&](GpBrush* hatch) { RenderArcInteriorShape(obj, hatch, nullptr, &guard); });
    DrawPortLeaveGdiPlus(&guard);
}

// ---- arcs

void RenderArcStroke(double offset, const RenderGuard* guard, GObj* obj, GpPen* pen) {
    // The offset moves the stroke outwards when positive and inwards when negative; 0 draws the
    // arc itself. RenderArc and RenderArcSelected share this so that both treat collinear arcs
    // alike.
    const ArcObject* a = arcOf(obj);
    if (a->orientation == 0) {
        // The segment between the end points, stored in place of centre, radius and a0.
        const GeomPoint e0 = {a->centre[0], a->centre[1]}, e1 = {a->radius, a->a0};
        // A straight segment has no radius to change, so an offset becomes a pair of parallel
        // lines instead.
        if (offset == 0) {
            GfxDrawLineAt(guard, e0, e1, pen);
        } else {
            GfxDrawParallelPair(guard, e0, e1, offset, pen);
        }
        return;
    }
    const double r = a->radius + offset;
    // An inward offset as large as the radius leaves no arc: radius 2 with offset -3 draws
    // nothing. Written as a negation so that a NaN radius is refused too.
    if (!(r > 0)) return;
    GeomPoint corners[2];
    boxCorners(arcCentre(obj), r, corners);
    // The angles do not depend on the offset, so the shifted arc spans the same part of the circle
    // as the original.
    GfxDrawArc(guard, pen, corners, a->a0, a->a1);
}

void RenderArc(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const PassPen pen = objectPen(port, obj);
        RenderArcStroke(0, &guard, obj, pen.get());
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderArcSelected(DrawPort* port, GObj* obj) {
    if (!RenderThinningDraw(port)) return;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const PassPen pen = selectionPen(port);
        const int d = RenderObjectSelectionOffset(obj);
        // For a true arc the two calls give the inner and outer strokes: radius 10 with offset 3
        // gives 7 and 13. On a small arc the inner one may drop out while the outer one remains.
        RenderArcStroke(-d, &guard, obj, pen.get());
        RenderArcStroke(d, &guard, obj, pen.get());
    }
    DrawPortLeaveGdiPlus(&guard);
}

// ---- segment marks

void RenderSegmentMark(DrawPort* port, GObj* obj) {
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const auto* mark = reinterpret_cast<const SegmentMark*>(obj);
        const int kind = mark->style;
        // Any other kind, below 1 or above 3, is drawn as ticks.
        const bool arrows = kind >= kMarkOpenArrows && kind <= kMarkFilledArrows;
        // The direction vector sets size as well as heading, so longer vectors give larger and
        // wider-spaced marks.
        const double g = mark->direction[0], m = mark->direction[1];
        const int n = mark->ticks;
        // Filled arrows step a whole direction vector; ticks and open arrows half of it.
        const double step = kind == kMarkHollowArrows || kind == kMarkFilledArrows ? 1.0 : 0.5;
        const double sx = g * step, sy = m * step;
        // Arrows start n/2 steps back (each chevron's tip lies half a step ahead of its place);
        // ticks (n - 1)/2 steps back, so that they are centred on the anchor, as the mark's
        // selection box is.
        const double back = arrows ? n / 2.0 : (n - 1) / 2.0;
        const double fx = mark->anchor[0] - back * sx, fy = mark->anchor[1] - back * sy;
        // Made for this draw and not taken from the cache, so it is deleted below.
        GpPen* pen = RenderMakeObjectPen(port, obj);
        GpSolidFill* fill = nullptr;
        // Filling with the background colour hides the path under the triangle, which makes it
        // look hollow. The sketch's own background is preferred; the port's serves when there is
        // no current sketch.
        if (kind == kMarkHollowArrows) {
            const COLORREF background = CurrentSketch
                                            ? CurrentSketch->settings.colours[kColourBackground]
                                            : port->background;
            GdipCreateSolidFill(GfxColorToArgb(background, RenderObjectAlpha(obj)), &fill);
        } else if (kind == kMarkFilledArrows) {
            // The fill keeps the object's colour when highlighted; only the stroke changes to the
            // selection colour.
            fill = AreaGObjBrush(obj);
        }
        for (int i = 0; i < n; ++i) {
            const double x = fx + i * sx, y = fy + i * sy;
            if (arrows) {
                // The tip is put half a direction vector ahead of the step's place. A null fill,
                // as for open arrows, leaves the chevron open.
                markChevron(&guard, {x + g / 2, y + m / 2}, g, m, pen, fill);
            } else {
                // The offset (-m, g) is the direction turned by a right angle, so the tick crosses
                // the path: for (8, 0) it runs from 6 below to 6 above.
                GfxDrawLineAt(&guard, {x - kTickHalfLength * m, y + kTickHalfLength * g},
                              {x + kTickHalfLength * m, y - kTickHalfLength * g}, pen);
            }
        }
        // Still null for ticks and open arrows, which deleteBrush accepts.
        deleteBrush(fill);
        deletePen(pen);
    }
    DrawPortLeaveGdiPlus(&guard);
}

void RenderSegmentMarkSelected(DrawPort* port, GObj* obj) {
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (drawable(&guard)) {
        const auto* mark = reinterpret_cast<const SegmentMark*>(obj);
        // Taken from the current sketch where there is one, otherwise from the port.
        const COLORREF colour =
            CurrentSketch ? CurrentSketch->settings.colours[kColourHighlight] : port->highlight;
        GpSolidFill* box = nullptr;
        // An alpha of 63 is about a quarter of full strength, so what lies under the box stays
        // visible.
        if (GdipCreateSolidFill(withAlpha(colour, kMarkBoxAlpha), &box) == Ok) {
            GfxFillPolygon(port, mark->outline, 4, box);
            deleteBrush(box);
        }
        // The same colour at full alpha gives the pale box a clear edge.
        GpPen* frame = GfxPenMake(withAlpha(colour, 255), kMarkBoxPenWidth, kDashSolid);
        GfxDrawPolygonF(port, mark->outline, 4, frame);
        deletePen(frame);
        // The mark is drawn last so that the tint does not cover it. It opens a second guard
        // inside this one, which finds the port in GDI+ mode and leaves it so; saved states are
        // restored in reverse order, the inner one first.
        RenderSegmentMark(port, obj);
    }
    DrawPortLeaveGdiPlus(&guard);
}
