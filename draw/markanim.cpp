// The marking animation; see markanim.h.
#include "draw/markanim.h"

#include <cmath>
#include <cstddef>

#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "geometry/anglemark.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/notify.h"
#include "kernel/numconv.h"
#include "kernel/update.h"
#include "plat/gdi.h"

namespace {

// Plays a short inverted flash over marked objects, holding up its caller until the last frame is
// erased. XformAnimPlay keeps one MarkAnimation on its stack and pushes its overlay; for each
// frame XformAnimPrepare turns the objects into rectangles and angles, then a view refresh leads
// to XformAnimFrame, which paints from that prepared geometry alone. An idle task may destroy
// things between these two steps, so listeners on the sketch and the objects clear the pointers in
// the record. Overlay and listeners hold the record's address and must be gone before
// XformAnimPlay returns.
constexpr int kFrameMs = 50;
constexpr int kRingStep = 4;         // pixels between neighbouring rings
constexpr int kDash = 8;             // the rays' dashes, pixels
constexpr int kStrokeHalf = 4;       // half the length of a sweeping stroke
// The limits are kept squared so that squared distances can be tested before any root is taken.
constexpr int kMinRadiusSq = 625;    // 25 pixels
constexpr int kMaxRadiusSq = 50625;  // 225 pixels

// How many objects a type shows; 0 for a type without an animation.
int objectCount(int type) {
    // The count says how many entries XformAnimPlay reads from its caller's array and how many
    // must be defined before a frame shows. A type added here also needs its branches in
    // XformAnimPrepare and XformAnimFrame: without them it gets one rectangle prepared but is
    // drawn as strokes, which need two.
    switch (type) {
        case 0:
        case 1:
        case 12:
        case 13:
        case 14:
        case 22:
        case 23:
        case 24:
            return 1;
        case 4:
        case 17:
            return 2;
        case 8:
        case 21:
            return 3;
        default:
            return 0;
    }
}

bool ringType(int type) {
    return type == 0 || type == 1 || type == 12 || type == 14 || type == 22 || type == 23;
}

MarkAnimation* animOf(Overlay* overlay) {
    // Steps back from the embedded overlay to the record around it, so this holds only for an
    // overlay that is the member of a MarkAnimation.
    return reinterpret_cast<MarkAnimation*>(reinterpret_cast<char*>(overlay) -
                                            offsetof(MarkAnimation, overlay));
}

// The rings of the current frame: growing in the first half, shrinking in the second.
int ringsOf(const MarkAnimation* a) {
    // With 10 frames and a half of 5 the counts run 1, 2, 3, 4, 5, 5, 4, 3, 2, 1; with 6 and 3
    // they run 1, 2, 3, 3, 2, 1. The count never reaches 0 while frame lies in 1 ... frameCount.
    return a->frame <= a->halfCount ? a->frame : a->frameCount - a->frame + 1;
}

// The range of sweep fractions j / (frameCount + 1) drawn in the current frame: a window that
// widens in the first half and narrows in the second.
void strokeWindow(const MarkAnimation* a, int* first, int* last) {
    // With 10 frames the window is 1 ... 2 in frame 1, 1 ... 10 in frame 5, 2 ... 10 in frame 6
    // and 10 ... 10 in frame 10, so the marks run out from the start and then vanish from the
    // start.
    if (a->frame <= a->halfCount) {
        *first = 1;
        *last = 2 * a->frame;
    } else {
        *first = 2 * (a->frame - a->halfCount);
        *last = a->frameCount;
    }
    if (*last > a->frameCount) *last = a->frameCount;
}

GeomPoint centreOf(const Rect16& r) {
    return {(double(r.left) + r.right) / 2, (double(r.top) + r.bottom) / 2};
}

Rect16 pointRect(double x, double y) {
    const int16_t px = NumScreenRound(x), py = NumScreenRound(y);
    return {px, py, px, py};
}

Rect16 grown(const Rect16& r, int by) {
    // The sums are formed in int and only then brought back to 16 bits, so growing a rectangle
    // near the edge of the 16-bit range does not wrap.
    return {NumScreenClamp(r.left - by), NumScreenClamp(r.top - by), NumScreenClamp(r.right + by),
            NumScreenClamp(r.bottom + by)};
}

void unite(Rect16* into, const Rect16& r) {
    // An empty target is replaced, not merged; otherwise a fresh frame rectangle would pull its
    // own corner into the union.
    if (Rect16IsEmpty(into)) {
        *into = r;
        return;
    }
    if (r.left < into->left) into->left = r.left;
    if (r.top < into->top) into->top = r.top;
    if (r.right > into->right) into->right = r.right;
    if (r.bottom > into->bottom) into->bottom = r.bottom;
}

// The angle and radius of a type 8 animation from the slots' three points.
void prepareThreePointAngle(MarkAnimation* a) {
    a->angleValid = 0;
    GObj* second = MarkSlotObjectRaw(6);
    GObj* vertex = MarkSlotObjectRaw(7);
    GObj* first = MarkSlotObjectRaw(8);
    if (!second || !vertex || !first || !second->defined || !vertex->defined || !first->defined)
        return;
    const GeomPoint v = PointObjPosition(vertex);
    const GeomPoint p = PointObjPosition(first);
    const GeomPoint q = PointObjPosition(second);
    double sq = (p.x - v.x) * (p.x - v.x) + (p.y - v.y) * (p.y - v.y);
    // The distance to the first point is used when it lies within 25 ... 225 pixels; failing that,
    // the distance to the second point is clamped into the range. Distances of 10 and 40 give 40,
    // 10 and 20 give 25, and 10 and 300 give 225.
    if (sq < kMinRadiusSq || sq > kMaxRadiusSq) {
        sq = (q.x - v.x) * (q.x - v.x) + (q.y - v.y) * (q.y - v.y);
        sq = sq < kMinRadiusSq ? kMinRadiusSq : sq > kMaxRadiusSq ? kMaxRadiusSq : sq;
    }
    // A point on the vertex gives no direction. Returning with angleValid still 0 leaves the frame
    // rectangle empty, so nothing is drawn.
    if ((p.x == v.x && p.y == v.y) || (q.x == v.x && q.y == v.y)) return;
    a->radius = int(std::floor(std::sqrt(sq) + 0.5));
    a->startAngle = std::atan2(p.y - v.y, p.x - v.x);
    a->endAngle = std::atan2(q.y - v.y, q.x - v.x);
    a->rects[0] = pointRect(v.x, v.y);
    a->angleValid = 1;
}

// The angle and radius of a type 13 animation from the angle mark itself.
void prepareAngleMark(MarkAnimation* a) {
    a->angleValid = 0;
    // The cast reads nothing yet; fields are touched only after the class test below.
    const AngleMark* m = reinterpret_cast<const AngleMark*>(a->objects[0]);
    if (a->objects[0]->objClass != kClassAngleMark) return;
    // The outermost arc's radius: base 20, spacing 5 and 3 arcs give 20 + 2 x 5 = 30, and the rays
    // then start one ring step further out, at 34.
    const double outer = m->arcs < 2 ? m->baseRadius : m->baseRadius + (m->arcs - 1) * m->spacing;
    a->radius = int(std::floor(outer + 0.5)) + kRingStep;
    a->startAngle = m->startDir;
    // The absolute sweep makes the end angle no smaller than the start, so the rays always advance
    // towards larger angles.
    a->endAngle = m->startDir + std::fabs(m->sweep);
    a->rects[0] = pointRect(m->vertex[0], m->vertex[1]);
    a->angleValid = 1;
}

// The two points of a curve at a third and two thirds of its visible part: for straight objects
// the visible ends, otherwise the bounds' corners.
void prepareCurve(MarkAnimation* a) {
    GObj* obj = a->objects[0];
    double x0 = obj->bounds.left, y0 = obj->bounds.top, x1 = obj->bounds.right,
           y1 = obj->bounds.bottom;
    if (obj->objClass == kClassStraight || obj->objClass == kClassAxis) {
        const StraightObject* s = reinterpret_cast<const StraightObject*>(obj);
        x0 = s->screenEnd[0].x;
        y0 = s->screenEnd[0].y;
        x1 = s->screenEnd[1].x;
        y1 = s->screenEnd[1].y;
    }
    // Ends at x = 0 and x = 90 give points at 30 and 60; rings are later drawn around both.
    a->rects[0] = pointRect(x0 + (x1 - x0) / 3, y0 + (y1 - y0) / 3);
    a->rects[1] = pointRect(x0 + 2 * (x1 - x0) / 3, y0 + 2 * (y1 - y0) / 3);
}

void onSketchEvent(void* subject, void* user, int event) {
    if (!subject || event != 1) return;
    auto* a = static_cast<MarkAnimation*>(user);
    // XformAnimPlay tests this pointer after its idle poll and returns at once when it is null.
    a->sketch = nullptr;
    a->destroyed = nullptr;  // the sketch frees its listeners
}

// A marked object destroyed (1) or taken out of the sketch (2) while the animation plays is no
// longer drawn; once destroyed its listener is gone with it.
void onObjectEvent(void* subject, void* user, int event) {
    if (!subject || (event != 1 && event != 2)) return;
    auto* a = static_cast<MarkAnimation*>(user);
    // The loop does not stop at the first match, because one object may fill several entries.
    for (int i = 0; i < 3; ++i) {
        if (a->objects[i] == subject) a->objects[i] = nullptr;
        // Only destruction clears the listener entries. An object merely taken out of the sketch
        // still carries the listener, so its entry must stay for stopListeningToObjects to remove
        // it.
        if (event == 1 && a->listened[i] == subject) {
            a->listened[i] = nullptr;
            a->objectNodes[i] = nullptr;
        }
    }
}

void listenToObjects(MarkAnimation* a, int n) {
    for (int i = 0; i < n; ++i) {
        if (!a->objects[i]) continue;
        a->objectNodes[i] = NotifyAdd(&a->objects[i]->listeners, a, onObjectEvent);
        // Recorded only when a node was really added, so that the removal later touches nothing
        // else.
        if (a->objectNodes[i]) a->listened[i] = a->objects[i];
    }
}

void stopListeningToObjects(MarkAnimation* a) {
    for (int i = 0; i < 3; ++i) {
        if (!a->listened[i]) continue;
        NotifyRemove(a->objectNodes[i]);
        NotifyPurge(&a->listened[i]->listeners);
        a->listened[i] = nullptr;
        a->objectNodes[i] = nullptr;
    }
}

void drawRing(HDC dc, const Rect16& r, int grow, int ellipse) {
    if (ellipse) {
        // GDI leaves out the right and bottom edges of the box; the extra 1 makes the outline grow
        // equally on all four sides.
        Ellipse(dc, r.left - grow, r.top - grow, r.right + grow + 1, r.bottom + grow + 1);
    } else {
        Rectangle(dc, r.left - grow, r.top - grow, r.right + grow + 1, r.bottom + grow + 1);
    }
}

void drawStrokes(HDC dc, const MarkAnimation* a) {
    const GeomPoint p = centreOf(a->rects[0]);
    const GeomPoint q = centreOf(a->rects[1]);
    const double len = std::hypot(q.x - p.x, q.y - p.y);
    // Coinciding centres have no direction, and dividing by the length would fail; the negated
    // test also turns away a NaN.
    if (!(len > 0)) return;
    const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
    int first = 0, last = 0;
    strokeWindow(a, &first, &last);
    for (int j = first; j <= last; ++j) {
        // Dividing by frameCount + 1 keeps the marks off both ends: with 10 frames they sit at
        // 1/11 ... 10/11 of the way.
        const double t = double(j) / (a->frameCount + 1);
        const double cx = p.x + t * (q.x - p.x), cy = p.y + t * (q.y - p.y);
        MoveToEx(dc, int(std::lround(cx - kStrokeHalf * ux)),
                 int(std::lround(cy - kStrokeHalf * uy)), nullptr);
        LineTo(dc, int(std::lround(cx + kStrokeHalf * ux)),
               int(std::lround(cy + kStrokeHalf * uy)));
    }
}

void drawRays(HDC dc, const MarkAnimation* a) {
    if (!a->angleValid) return;
    const GeomPoint v = centreOf(a->rects[0]);
    int first = 0, last = 0;
    strokeWindow(a, &first, &last);
    double sweep = a->endAngle - a->startAngle;
    for (int j = first; j <= last; ++j) {
        const double angle = a->startAngle + sweep * j / (a->frameCount + 1);
        const double c = std::cos(angle), s = std::sin(angle);
        for (int d = 0; d < 2; ++d) {
            // Two dashes per ray with a gap of 4: from radius to radius + 8, then from radius + 12
            // to radius + 20.
            const double r0 = a->radius + d * (kDash + kDash / 2);
            const double r1 = r0 + kDash;
            MoveToEx(dc, int(std::lround(v.x + r0 * c)), int(std::lround(v.y + r0 * s)), nullptr);
            LineTo(dc, int(std::lround(v.x + r1 * c)), int(std::lround(v.y + r1 * s)));
        }
    }
}

}  // namespace

void XformAnimPrepare(MarkAnimation* a) {
    // Emptied first, so every early return below leaves a frame that XformAnimFrame skips. This
    // covers objects that a listener has set to null since the last frame.
    Rect16SetEmpty(&a->frameRect);
    const int n = objectCount(a->type);
    for (int i = 0; i < n; ++i)
        if (!a->objects[i] || !a->objects[i]->defined) return;
    // One step more than the largest ring needs: with a half of 5 the rings grow by up to 20
    // pixels and the reach is 24.
    const int reach = kRingStep * (a->halfCount + 1);
    Rect16 frame;
    Rect16SetEmpty(&frame);
    switch (a->type) {
        case 1:
            prepareCurve(a);
            unite(&frame, grown(a->rects[0], reach));
            unite(&frame, grown(a->rects[1], reach));
            break;
        case 4:
        case 17:
        case 21:
            // Type 21 has three objects, all of which must be defined, but its strokes run only
            // between the first two.
            for (int i = 0; i < 2; ++i) {
                a->rects[i] = a->objects[i]->objClass == kClassPoint
                                  ? pointRect(PointObjPosition(a->objects[i]).x,
                                              PointObjPosition(a->objects[i]).y)
                                  : a->objects[i]->bounds;
                // The margin of 8 holds a stroke's half length of 4 plus half of its 4-pixel pen.
                unite(&frame, grown(a->rects[i], kRingStep + kStrokeHalf));
            }
            break;
        case 8:
        case 13:
            if (a->type == 8) {
                prepareThreePointAngle(a);
            } else {
                prepareAngleMark(a);
            }
            if (!a->angleValid) return;
            // The rays end at radius + 20, so a margin of 24 holds them.
            unite(&frame, grown(a->rects[0], a->radius + 3 * kDash));
            break;
        case 24:
            a->rects[0] = a->objects[0]->bounds;
            // The larger square reaches 5 x 4 + 8 = 28 pixels from the centre, and half the pen
            // adds 2; the margin is 24 + 8 = 32.
            unite(&frame, grown(pointRect(centreOf(a->rects[0]).x, centreOf(a->rects[0]).y),
                                reach + 2 * kRingStep));
            break;
        default:
            a->rects[0] = a->objects[0]->bounds;
            unite(&frame, grown(a->rects[0], reach));
            break;
    }
    a->frameRect = frame;
}

void XformAnimDrawFrame(const Rect16* rect, DrawPort* port, int rings, int ellipse) {
    if (!rect || !port || !port->dc) return;
    HGDIOBJ oldBrush = SelectObject(port->dc, GetStockObject(NULL_BRUSH));
    // R2_NOT inverts what is already there, so the rings show on any background, but pixels drawn
    // twice return to their old colour.
    const INT oldRop = SetROP2(port->dc, R2_NOT);
    for (int k = 1; k <= rings; ++k) drawRing(port->dc, *rect, kRingStep * k, ellipse);
    SetROP2(port->dc, oldRop);
    SelectObject(port->dc, oldBrush);
}

void XformAnimFrame(Overlay* overlay, const Rect16*, DrawPort* port) {
    MarkAnimation* a = animOf(overlay);
    // After the last frame the overlay stays only for the refresh that erases it.
    if (!port || Rect16IsEmpty(&a->frameRect) || a->frame > a->frameCount) return;
    DrawPortModeGuard mode;
    DrawPortTakeDC(port, &mode);
    HDC dc = port->dc;
    if (dc) {
        const int rings = ringsOf(a);
        if (ringType(a->type)) {
            const int count = a->type == 1 ? 2 : 1;
            for (int i = 0; i < count; ++i)
                XformAnimDrawFrame(&a->rects[i], port, rings, a->type == 0);
        } else {
            const INT oldRop = SetROP2(dc, R2_NOT);
            HPEN pen = CreatePen(0, a->type == 8 || a->type == 13 ? 1 : 4, 0);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            if (a->type == 8 || a->type == 13) {
                drawRays(dc, a);
            } else if (a->type == 24) {
                const GeomPoint c = centreOf(a->rects[0]);
                const int x = int(std::lround(c.x)), y = int(std::lround(c.y));
                // Two squares 8 pixels apart move out and back together: half sides 4 and 12 with
                // one ring, 20 and 28 with five.
                for (int s : {kRingStep * rings, kRingStep * rings + 2 * kRingStep})
                    Rectangle(dc, x - s, y - s, x + s + 1, y + s + 1);
            } else {
                drawStrokes(dc, a);
            }
            // The old objects go back in before the delete, since GDI does not delete a pen that
            // is still selected into a DC.
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
            SetROP2(dc, oldRop);
        }
    }
    DrawPortRestoreMode(&mode);
}

void XformAnimPlay(GObj** objects, int type) {
    SketchRecord* sketch = CurrentSketch;
    const int n = objectCount(type);
    if (!sketch || !objects || n == 0) return;
    // A curve is shown along its visible part, which needs a view.
    if (type == 1 && !AppDocFindSketchView(sketch->doc ? sketch->doc->owner : nullptr)) return;
    // Zero initialisation matters: entries past the type's count stay null, and the listener loops
    // rely on that.
    MarkAnimation a{};
    a.sketch = sketch;
    a.type = type;
    const bool shortOne = type == 12 || type == 14 || type == 22 || type == 23;
    a.frameCount = shortOne ? 6 : 10;
    a.halfCount = shortOne ? 3 : 5;
    for (int i = 0; i < n; ++i) a.objects[i] = objects[i];
    a.destroyed = NotifyAdd(&sketch->listeners, &a, onSketchEvent);
    // Without this listener the loop could not learn that an idle task destroyed the sketch, so
    // nothing is played.
    if (!a.destroyed) return;
    listenToObjects(&a, n);
    OverlayPush(&a.overlay, XformAnimFrame);
    for (a.frame = 1; a.frame <= a.frameCount; ++a.frame) {
        ClockStamp deadline;
        // The deadline is taken before the frame's work, so preparing and painting count towards
        // the 50 ms. Ten frames last about half a second, six about 300 ms.
        ClockNow(&deadline);
        ClockAddMs(&deadline, kFrameMs);
        XformAnimPrepare(&a);
        SketchIdlePoll();
        // An idle task may have destroyed the sketch (and unlinked the overlay and destroyed the
        // objects with it).
        if (!a.sketch) return;
        SketchUnionUpdateRect(&a.frameRect);
        ViewPaintRefresh(1);
        // Added again after the refresh, so that the next one also repaints this frame's area and
        // wipes its marks, even when the next frame is smaller or empty.
        SketchUnionUpdateRect(&a.frameRect);
        ClockSleepUntil(deadline);
    }
    // The loop leaves frame at frameCount + 1, for which XformAnimFrame draws nothing; this
    // refresh therefore erases the last frame. It has to come before the overlay and the listeners
    // are taken down.
    ViewPaintRefresh(1);
    OverlayRemove(&a.overlay);
    stopListeningToObjects(&a);
    NotifyRemove(a.destroyed);
    NotifyPurge(&sketch->listeners);
}
