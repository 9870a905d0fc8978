// Angle marks; see anglemark.h.
#include "geometry/anglemark.h"

#include <cmath>
#include <utility>

#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "docfile/pickle.h"
#include "draw/drawport.h"
#include "draw/marquee.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/pointobj.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "text/mfsnode.h"
#include "text/textargs.h"

namespace {
// Turns three parent points into an angle mark and draws, hit-tests, labels and stores it.
// MarkCompute writes the vertex, directions, sweep, radii and bounds into the object; drawing and
// hit tests only read them and do nothing while the object is undefined. Directions are kept
// twice: in radians for drawing, and as a measure with 8 units to the turn for hit tests and
// bounds. Of all this only the ring count and the arrow bit go into the stored record.
constexpr int kRowMarkFirst = 116;  // kinds 116 ... 119
constexpr int kRowMarkLast = 119;
}  // namespace

// Given to marks created without data. MarkCycleArcs moves the ring default along with the mark it
// changes.
int32_t MarkDefaultArcs = 1;
int32_t MarkDefaultArrow = 0;

namespace {

// Compared with dot and cross products and squared lengths, so it is an area and not a distance: a
// first arm shorter than 0.02 counts as no arm, since 0.02 * 0.02 = 0.0004.
constexpr double kDeadBand = 0.0004;
// Lies just below pi, so a sweep of half a turn that rounding has made slightly short still falls
// on the long side.
constexpr double kShortWayLimit = 3.141592653275641;
constexpr double kFullTurnTest = 6.2831853071796;  // |sweep| exactly this: a full turn
constexpr double kRightAngleTolerance = 1e-12;
// The square root of one half: a square with this side has a diagonal equal to the base radius, so
// its far corner lies where the arc would pass.
constexpr double kSquareSide = 0.7071067811865475;  // of the base radius

AngleMark* markOf(GObj* obj) {
    return reinterpret_cast<AngleMark*>(obj);
}

bool isFullTurn(const AngleMark* m) {
    return std::fabs(m->sweep) == kFullTurnTest;
}

// The radius of the outermost ring.
double outerRadius(const AngleMark* m) {
    return m->arcs < 2 ? m->baseRadius : m->baseRadius + (m->arcs - 1) * m->spacing;
}

Point16 screenPoint(double x, double y) {
    return {NumScreenRound(x), NumScreenRound(y)};
}

void computeBounds(AngleMark* m) {
    const double rp = outerRadius(m) + 0.5;
    const double vx = m->vertex[0];
    const double vy = m->vertex[1];
    double left = vx, top = vy, right = vx, bottom = vy;
    if (isFullTurn(m)) {
        left = vx - rp;
        top = vy - rp;
        right = vx + rp;
        bottom = vy + rp;
    } else {
        int lo = int(std::floor(m->startMeasure)) & ~1;
        lo = lo < 0 ? 0 : lo > 6 ? 6 : lo;
        const int hi = int(std::floor(m->endMeasure)) & ~1;
        const int steps = (hi - lo) / 2 + 2;
        for (int k = 0; k < steps; ++k) {
            switch (lo) {
                case 0:
                    right = vx + rp;
                    break;
                case 2:
                    bottom = vy + rp;
                    break;
                case 4:
                    left = vx - rp;
                    break;
                default:
                    top = vy - rp;
                    break;
            }
            // Wraps because the end measure may pass 8 when the mark crosses the rightward axis.
            lo = (lo + 2) % 8;
        }
    }
    m->obj.bounds = {NumScreenRound(left), NumScreenRound(top), NumScreenRound(right),
                     NumScreenRound(bottom)};
}

}  // namespace

// The parents' order matters: a point on the first arm, the vertex, a point on the second arm. A
// positive cross product means that the turn from the first arm to the second runs from +x toward
// +y, which is down on the screen.
void MarkCompute(GObj* obj, const ObjRef* parents) {
    AngleMark* m = markOf(obj);
    const GeomPoint P = PointObjPosition(ObjRefDeref(parents[0]));
    const GeomPoint V = PointObjPosition(ObjRefDeref(parents[1]));
    const GeomPoint Q = PointObjPosition(ObjRefDeref(parents[2]));
    const PointStyle& size = PointStyleOf(obj->pointSize);
    const double baseRadius = size.markRadius;
    const double spacing = LineStyleOf(obj->lineWidth).markWidth + size.extra;

    const GeomPoint a = {P.x - V.x, P.y - V.y};
    const GeomPoint b = {Q.x - V.x, Q.y - V.y};
    const double dot = a.x * b.x + a.y * b.y;
    const double cross = a.x * b.y - a.y * b.x;
    const double lenA = a.x * a.x + a.y * a.y;
    const int side = std::fabs(cross) < kDeadBand ? 0 : cross > 0 ? 1 : -1;
    // Undefined: no first arm, no angle at all, or Q on the line VP at V or at P.
    if (!(lenA >= kDeadBand) || (std::fabs(dot) < kDeadBand && std::fabs(cross) < kDeadBand) ||
        (side == 0 && (std::fabs(dot) < kDeadBand || std::fabs(lenA - dot) < kDeadBand))) {
        // The old geometry stays in the object, so code that reads it has to look at this flag
        // first.
        obj->defined = 0;
        return;
    }
    const int kind = obj->constraint;
    double startDir = std::atan2(a.y, a.x);
    double endDir = std::atan2(b.y, b.x);
    // A dot product within the dead band gives exactly a quarter turn. Point positions carry
    // rounding errors far above the 1e-12 of the right-angle test, which would otherwise miss
    // angles meant to be right.
    double u = std::fabs(dot) < kDeadBand ? (cross > 0 ? kNumHalfPi : -kNumHalfPi)
                                          : std::atan2(cross, dot);
    if (side != 0) {
        // Brings the sweep into 0 up to a full turn, then lets the kind choose the way round. For
        // arms pointing right and up, u is -pi/2 and becomes 3pi/2; kinds 116 and 118 turn it back
        // to -pi/2, while 117 and 119 keep 3pi/2.
        if (u + kNumPi < kShortWayLimit) u += kNumTwoPi;
        if ((kind == 116 && u > kShortWayLimit) || (kind == 117 && u <= kShortWayLimit) ||
            kind == 118)
            u -= kNumTwoPi;
    } else {
        // With both arms on one line the sign of the cross product is only noise, so the sweep is
        // set outright: none or a full turn for arms pointing the same way, half a turn for
        // opposite ones. The end direction is rebuilt from the start so that the two agree with
        // the sweep.
        const bool same = dot > 0;
        if (kind == 117) {
            u = same ? kNumTwoPi : kNumPi;
        } else if (kind == 118) {
            u = same ? 0 : kNumPi;
        } else {
            u = same ? 0 : -kNumPi;
        }
        endDir = startDir + u;
    }
    double startMeasure = GeomDirectionMeasure(a, {0, 0});
    double endMeasure = GeomDirectionMeasure(b, {0, 0});
    // From here on start to end runs the way measures grow, whatever the sweep's sign; the sign
    // survives only in m->sweep, where MarkDraw takes the arrow's direction from it.
    if (u < 0) {
        std::swap(startMeasure, endMeasure);
        std::swap(startDir, endDir);
    }
    // Keeps the end at or above the start when the mark crosses measure 0: start 7 and end 1
    // become 7 and 9. MarkHitTest relies on this form.
    if (startMeasure > endMeasure) endMeasure += 8;
    if (startMeasure >= 8) {
        startMeasure -= 8;
        endMeasure -= 8;
    }
    // Arms on one side of the vertex point the same way: the two measures differ only by
    // rounding, so the mark ends where it starts, or a full turn later for kind 117.
    if (side == 0 && dot > 0) endMeasure = startMeasure + (u == kNumTwoPi ? 8 : 0);
    m->vertex[0] = V.x;
    m->vertex[1] = V.y;
    m->startDir = startDir;
    m->endDir = endDir;
    m->sweep = u;
    m->rightAngle = std::fabs(std::fabs(u) - kNumHalfPi) < kRightAngleTolerance;
    m->startMeasure = startMeasure;
    m->endMeasure = endMeasure;
    m->baseRadius = baseRadius;
    m->spacing = spacing;
    obj->defined = 1;
    // Comes last because the bounds are worked out from the fields set above.
    computeBounds(m);
}

void MarkDrawNormal(DrawPort* port, GObj* obj) {
    COLORREF colour = obj->colour;
    MarkDraw(obj, port, &colour);
}

// Without a port there is no highlight colour to take, so the object's own is used.
void MarkDrawHighlighted(DrawPort* port, GObj* obj) {
    COLORREF colour = port ? port->highlight : obj->colour;
    MarkDraw(obj, port, &colour);
}

// Scales the object's own geometry for the length of one draw and then puts it back, so no return
// may come between the two. The origin is added before scaling: x 100 with origin -20 and factor 2
// draws at 160. Directions and sweep need no change, as uniform scaling keeps angles.
void MarkDrawScaled(DrawPort* port, GObj* obj) {
    AngleMark* m = markOf(obj);
    const double saved[4] = {m->baseRadius, m->spacing, m->vertex[0], m->vertex[1]};
    const double f = PrintScale.factor;
    m->baseRadius *= f;
    m->spacing *= f;
    m->vertex[0] = (m->vertex[0] + PrintScale.origin.x) * f;
    m->vertex[1] = (m->vertex[1] + PrintScale.origin.y) * f;
    COLORREF colour = obj->colour;
    MarkDraw(obj, port, &colour);
    m->baseRadius = saved[0];
    m->spacing = saved[1];
    m->vertex[0] = saved[2];
    m->vertex[1] = saved[3];
}

void MarkDraw(GObj* obj, DrawPort* port, const COLORREF* colour) {
    const AngleMark* m = markOf(obj);
    if (!obj->defined || m->sweep == 0 || m->arcs < 1) return;
    double width = LineStyleOf(obj->lineWidth).markWidth;
    if (PrintScale.printing) width *= PrintScale.factor;
    const bool highlighted = obj->flags & kGObjFlagHighlighted;
    // Only the outermost ring carries the arrow, and a highlighted mark has none; -1 matches no
    // ring.
    const int arrowRing = (m->arrow & 1) && !highlighted ? m->arcs - 1 : -1;
    const int direction = m->sweep < 0 ? -1 : 1;
    const GeomPoint V = {m->vertex[0], m->vertex[1]};
    double side = m->baseRadius * kSquareSide;
    for (int i = 0; i < m->arcs; ++i) {
        // Only the innermost ring is filled, since the fill of a wider ring would cover the same
        // area again.
        const double fill = i == 0 ? obj->opacity : 0;
        const int dir = i == arrowRing ? direction : 0;
        if (!m->rightAngle) {
            RenderAngleMarkArc(port, colour, obj->flags, fill, width, V,
                               m->baseRadius + i * m->spacing, m->startDir, m->endDir, dir);
            continue;
        }
        // The side grows by the whole spacing, so neighbouring squares have their parallel edges
        // that far apart.
        if (i > 0) side += m->spacing;
        const GeomPoint p1 = {V.x + side * std::cos(m->startDir),
                              V.y + side * std::sin(m->startDir)};
        const GeomPoint p3 = {V.x + side * std::cos(m->endDir), V.y + side * std::sin(m->endDir)};
        const GeomPoint corners[4] = {V, p1, {p1.x + p3.x - V.x, p1.y + p3.y - V.y}, p3};
        RenderAngleMarkSquare(port, colour, obj->flags, fill, width, corners, dir);
    }
}

// Treats the mark as a filled sector out to its outermost ring; a point exactly on the rim misses.
// The vertex itself has no direction to measure, so it is answered as a hit before the angle test.
int MarkHitTest(Point16 pt, GObj* obj) {
    const AngleMark* m = markOf(obj);
    if (!obj->defined) return 0;
    const double r = outerRadius(m);
    const double dx = pt.x - m->vertex[0];
    const double dy = pt.y - m->vertex[1];
    if (!(r * r > dx * dx + dy * dy)) return 0;
    if (isFullTurn(m) || (dx == 0 && dy == 0)) return 1;
    double measure =
        GeomDirectionMeasure({double(pt.x), double(pt.y)}, {m->vertex[0], m->vertex[1]});
    // Lifts the point into the range that may run past 8: for a mark from 7 to 9, measure 1
    // becomes 9 and hits, while 3 becomes 11 and misses.
    if (measure < m->startMeasure) measure += 8;
    return m->endMeasure >= measure;
}

int MarkHitRect(const Rect16* r, GObj* obj) {
    const AngleMark* m = markOf(obj);
    if (!obj->defined) return 0;
    const double radius = outerRadius(m);
    const Point16 centre = screenPoint(m->vertex[0], m->vertex[1]);
    const int rad = int(std::floor(radius + 0.5));
    // A full turn has no two distinct ends to bound an arc, so it is tested as a circle.
    if (isFullTurn(m)) return CircleHitsRect16(r, centre, rad, 0);
    const Point16 p0 = screenPoint(m->vertex[0] + radius * std::cos(m->startDir),
                                   m->vertex[1] + radius * std::sin(m->startDir));
    const Point16 p1 = screenPoint(m->vertex[0] + radius * std::cos(m->endDir),
                                   m->vertex[1] + radius * std::sin(m->endDir));
    return ArcHitsRect16(r, centre, rad, p0, p1, m->startMeasure, m->endMeasure, kGenusSector);
}

// Data, when given, must hold two 32-bit words, the ring count and then the arrow; both are taken
// as they are, without the cap that MarkRecordCodec applies.
int MarkInitData(GObj* obj, void* data) {
    if (!obj) return 1;
    AngleMark* mark = reinterpret_cast<AngleMark*>(obj);
    if (data) {
        const int32_t* words = static_cast<const int32_t*>(data);
        mark->arcs = words[0];
        mark->arrow = words[1];
    } else {
        mark->arcs = MarkDefaultArcs;
        mark->arrow = MarkDefaultArrow;
    }
    return 1;
}

// Reads the ring count and the arrow from little-endian 16-bit fields, keeping only bit 0 of the
// arrow. A null or short record gives 39 and leaves both outputs untouched. A count of 0 is
// accepted, and MarkDraw then draws nothing.
int MarkRecordCodec(const uint8_t* bytes, int size, int32_t* arcs, int32_t* arrow) {
    if (!bytes || size < kMarkRecordSize) return 39;
    const int stored = int(LoadLe(bytes, 2));
    // A damaged count would make every paint draw that many rings.
    *arcs = stored > kMarkMaxArcs ? kMarkMaxArcs : stored;
    *arrow = int32_t(LoadLe(bytes + 2, 2) & 1);
    return 0;
}

// Writes 12 bytes, for which the caller must have room. The count is cut to 16 bits.
void MarkRecordEncode(int32_t arcs, int32_t arrow, uint8_t* bytes) {
    StoreLe(bytes, uint16_t(arcs), 2);
    StoreLe(bytes + 2, arrow ? 1 : 0, 2);
    StoreLe(bytes + 4, 0, 4);
    bytes[8] = bytes[9] = bytes[10] = 254;
    bytes[11] = 0;
}

// The measure pass only reports the size, the exchange pass swaps object and record, and any other
// pass copies source to destination. A copy goes through two local values, so either side may be
// an object or a record.
int MarkStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = kMarkRecordSize;
        return 0;
    }
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        uint8_t* bytes = dst.kind == kPickleSideObject ? src.cursor : dst.cursor;
        if (!obj || !bytes) return 101;
        int32_t arcs = 0;
        int32_t arrow = 0;
        // The record is decoded into locals before it is overwritten with the object's values. A
        // record that fails to decode therefore leaves both sides as they were.
        if (MarkRecordCodec(bytes, kMarkRecordSize, &arcs, &arrow)) return 39;
        MarkRecordEncode(markOf(obj)->arcs, markOf(obj)->arrow, bytes);
        markOf(obj)->arcs = arcs;
        markOf(obj)->arrow = arrow;
        return 0;
    }
    int32_t arcs = 0;
    int32_t arrow = 0;
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return 101;
        arcs = markOf(src.obj)->arcs;
        arrow = markOf(src.obj)->arrow;
    } else if (int r = MarkRecordCodec(src.cursor, src.size, &arcs, &arrow)) {
        return r;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return 101;
        markOf(dst.obj)->arcs = arcs;
        markOf(dst.obj)->arrow = arrow;
    } else {
        if (!dst.cursor) return 101;
        MarkRecordEncode(arcs, arrow, dst.cursor);
    }
    if (ctx->advance) {
        // The source moves by its own size, which may exceed what was decoded, so the cursor lands
        // behind the entire stored record.
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += kMarkRecordSize;
    }
    return 0;
}

float MarkDefaultOpacity(GObj*) {
    return 0.25f;
}

uint32_t MarkPropertyMask(GObj* obj) {
    return reinterpret_cast<AngleMark*>(obj)->arcs <= 0 ? 0x52 : 0x5a;
}

int MarkTextArgs(GObj*, const TextArgRow** rows) {
    if (rows) *rows = nullptr;
    return 2;
}

void MarkTextDefaults(GObj*, int, int* showName, int* showValue, int*) {
    if (showName) *showName = 1;
    if (showValue) *showValue = 0;
}

int MarkTextKind(int kind) {
    if (kind == 1) return 1;
    return kind == 2 || kind == 10 ? 10 : 11;
}

MfsNode* MarkTextBuild(GObj* obj, int kind, int*, int*, int*, MfsStyle*, int*, int) {
    if (MarkTextKind(kind) != 10) return DescrObjectMarkup(obj);
    // The mark needs a label to be named by: a description, else an automatic name.
    if (obj->label.level < 2 && !LabelDescribe(obj)) LabelAutoName(obj);
    // Hands out a copy, so the label keeps its own tree; null when naming left the label without
    // one.
    return obj->label.tree ? MfsCopyTree(obj->label.tree) : nullptr;
}

const TextArgRoutines* MarkTextProvider(GObj*) {
    static const TextArgRoutines routines = {MarkTextArgs, MarkTextDefaults, MarkTextBuild};
    return &routines;
}

int MarkColourCategory(GObj*) {
    return kColourMarks;
}

// The start direction is already ordered so that the mark runs upward from it, which is why half
// the absolute sweep reaches the middle: start -pi/2 with sweep -pi/2 gives -pi/4. The inner point
// lies at half the base radius and returns 1, the outer one on the last ring and returns 0.
int MarkAnchorPoint(GObj* obj, int outer, Point16* out) {
    const AngleMark* m = markOf(obj);
    const double radius = outer ? outerRadius(m) : m->baseRadius / 2;
    const double dir = m->startDir + std::fabs(m->sweep) / 2;
    *out =
        screenPoint(m->vertex[0] + radius * std::cos(dir), m->vertex[1] + radius * std::sin(dir));
    return outer ? 0 : 1;
}

void MarkCycleArcs(GObj* obj, uint32_t modifiers) {
    AngleMark* m = markOf(obj);
    // Counts up to kMarkMaxArcs and then starts again at 1; a count below 1, as a stored record
    // may give, also goes to 1.
    m->arcs = m->arcs >= kMarkMaxArcs || m->arcs < 1 ? 1 : m->arcs + 1;
    if (!(modifiers & kMarkShiftMask)) MarkDefaultArcs = m->arcs;
    // Must follow the change, because the outer radius and with it the bounds depend on the ring
    // count.
    GObjUpdateFrom(obj);
    if (CurrentDoc) DocSetModified(CurrentDoc, 1);
    if (SketchIsFront) ScheduleCommandUpdate(0);
}

// Returns 0 when the label's first character suits an angle name: the angle sign, a Greek letter
// or a small Latin one. So "alpha" gives 0 and "A1" gives 1. Labels below level 4 and empty ones
// give 1 as well, and isAngleSign is cleared first so that it is set on every path.
int MarkLabelIsAngleName(GObj* obj, int* isAngleSign) {
    if (isAngleSign) *isAngleSign = 0;
    if (!obj || obj->label.level < 4) return 1;
    int length = 0;
    const char16_t* text = LabelGetText(obj, obj->label.level, &length);
    if (!text || length < 1) return 1;
    const char16_t c = text[0];
    if (c == 0x2220) {
        if (isAngleSign) *isAngleSign = 1;
        return 0;
    }
    if ((c >= 0x0380 && c <= 0x03FF) || (c >= u'a' && c <= u'z')) return 0;
    return 1;
}

// The vertex is the second parent, the order MarkCompute reads. Other kinds of object and marks
// with fewer than two parents give null.
GObj* MarkAngleVertex(GObj* obj) {
    if (!obj || obj->constraint < kRowMarkFirst || obj->constraint > kRowMarkLast) return nullptr;
    if (ArenaCountOf(obj->parents) < 2) return nullptr;
    return GObjListAt(obj->parents, 1);
}
