// Segment marks; see segmark.h.
#include "geometry/segmark.h"

#include <cmath>
#include <cstring>

#include "docfile/pickle.h"
#include "draw/render.h"
#include "draw/rendergeom.h"
#include "draw/viewscale.h"
#include "geometry/curve.h"
#include "geometry/geom.h"
#include "geometry/isectsolve.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"

// SegMarkInitData starts from these when it gets no data: position 0, one tick, style 0, flip 1.
SegMarkState SegMarkDefaults = {0.0, 1, 0, 1, 0};

namespace {

constexpr int kRowSegmentMark = 120;
constexpr double kSizeFactor = 1.5;  // of the pen width, plus kSizeExtra pixels
constexpr double kSizeExtra = 6.0;
constexpr double kNormalFactor = 1.4;  // half-width of the outline across the path
constexpr int kMaxTicks = 4;

SegmentMark* markOf(GObj* obj) {
    return reinterpret_cast<SegmentMark*>(obj);
}

Point16 screenPoint(double x, double y) {
    return {NumScreenRound(x), NumScreenRound(y)};
}

// The box of the points widened by one pixel.
void widen(Rect16* r) {
    // The subtraction runs in int and is clamped before it narrows to 16 bits, so a box at the
    // limit cannot wrap round.
    r->left = NumScreenClamp(r->left - 1);
    r->top = NumScreenClamp(r->top - 1);
    r->right = NumScreenClamp(r->right + 1);
    r->bottom = NumScreenClamp(r->bottom + 1);
}

void include(Rect16* r, Point16 p) {
    if (p.x < r->left) r->left = p.x;
    if (p.x > r->right) r->right = p.x;
    if (p.y < r->top) r->top = p.y;
    if (p.y > r->bottom) r->bottom = p.y;
}

// The point and tangent of the path at t through its solver operations.
bool evaluatePath(GObj* path, double t, GeomPoint* point, GeomPoint* tangent) {
    const CurveClassRow* row = CurveRowOf(path);
    const IsectCurveOps* ops = row && row->solverOps ? row->solverOps(path) : nullptr;
    if (!ops || !ops->evaluate) return false;
    IsectScratch scratch = {};
    if (ops->prepare) ops->prepare(path, &scratch);
    const bool ok = ops->evaluate(path, t, point, tangent);
    // Release runs even when evaluate failed, which is why the result is held in ok first.
    if (ops->release) ops->release(path, &scratch);
    // A zero tangent is refused because it gives the mark no direction; atan2(0, 0) would quietly
    // make it horizontal.
    return ok && std::isfinite(point->x) && std::isfinite(point->y) && std::isfinite(tangent->x) &&
           std::isfinite(tangent->y) && (tangent->x != 0 || tangent->y != 0);
}

// The outline and bounds from anchor and direction.
void computeOutline(SegmentMark* m) {
    // h is the half-length along the path and c the shift of the centre, both in units of the
    // direction vector. Three ticks in style 0 give h = 2 * 0.25 + 1.2 = 1.7, centred on the
    // anchor; in style 1 they give h = 1.95 and c = -0.25, so the outline runs from -2.2 to 1.7.
    const int n = m->ticks;
    double h = 0, c = 0;
    if (m->style == 0) {
        h = (n - 1) * 0.25 + 1.2;
    } else if (m->style == 1) {
        h = (n - 1) * 0.375 + 1.2;
        c = -0.25;
    } else {
        h = (n - 1) * 0.5 + 1.2;
        c = -0.25;
    }
    const double dx = m->direction[0], dy = m->direction[1];
    // The direction turned a quarter turn, giving the offset to either side of the path.
    const double mx = -dy * kNormalFactor, my = dx * kNormalFactor;
    const double b0x = m->anchor[0] + dx * (c - h), b0y = m->anchor[1] + dy * (c - h);
    const double b1x = m->anchor[0] + dx * (c + h), b1y = m->anchor[1] + dy * (c + h);
    // The corners go round the outline in order; SegMarkHitRect pairs neighbouring indices as
    // edges and would test diagonals otherwise.
    m->outline[0] = screenPoint(b0x + mx, b0y + my);
    m->outline[1] = screenPoint(b1x + mx, b1y + my);
    m->outline[2] = screenPoint(b1x - mx, b1y - my);
    m->outline[3] = screenPoint(b0x - mx, b0y - my);
    // The box widens after each corner from the second on, so a side set by corner 0 or 1 ends up
    // three pixels out, one set by corner 3 alone just one, clamping aside.
    Rect16 r = {m->outline[0].x, m->outline[0].y, m->outline[0].x, m->outline[0].y};
    include(&r, m->outline[1]);
    widen(&r);
    include(&r, m->outline[2]);
    widen(&r);
    include(&r, m->outline[3]);
    widen(&r);
    m->obj.bounds = r;
}

}  // namespace

SegMarkState SegMarkStateOf(GObj* obj) {
    const SegmentMark* m = markOf(obj);
    return {m->position, m->ticks, m->style, m->flip, 0};
}

void SegMarkCompute(GObj* obj, const ObjRef* parents) {
    SegmentMark* m = markOf(obj);
    GObj* path = ObjRefDeref(parents[0]);
    GeomPoint point = {}, tangent = {};
    // On failure only the defined flag changes; anchor, direction, outline and bounds keep their
    // last values.
    if (!path || !path->defined || !evaluatePath(path, m->position, &point, &tangent)) {
        obj->defined = 0;
        return;
    }
    // Length of the direction vector in pixels: a pen width of 2 gives 1.5 * 2 + 6 = 9.
    double r = kSizeFactor * LineStyleOf(obj->lineWidth).width + kSizeExtra;
    m->anchor[0] = point.x;
    m->anchor[1] = point.y;
    m->anchor16 = screenPoint(point.x, point.y);
    // Going through the angle drops the tangent's own length, which depends on the
    // parameterisation: tangent (3, 4) with r = 7.5 becomes (4.5, 6).
    const double a = std::atan2(tangent.y, tangent.x);
    // Reversing the direction moves the off-centre outline to the other side of the anchor. Style
    // 0 has c = 0, so its outline needs no reversal.
    if (m->style != 0 && m->flip == 0) r = -r;
    m->direction[0] = std::cos(a) * r;
    m->direction[1] = std::sin(a) * r;
    computeOutline(m);
    obj->defined = 1;
}

// Lends the renderer a scaled anchor and direction, then puts the sketch values back. The outline
// and bounds are not touched, so they stay in sketch pixels.
void SegMarkDrawScaled(DrawPort* port, GObj* obj) {
    SegmentMark* m = markOf(obj);
    double saved[4];
    std::memcpy(saved, m->anchor, sizeof m->anchor);
    std::memcpy(saved + 2, m->direction, sizeof m->direction);
    const Point16 saved16 = m->anchor16;
    const double f = PrintScale.factor;
    // The origin is added before scaling: with factor 2 and origin x 10, anchor x 5 becomes 30.
    // The direction is a vector and takes the factor alone.
    m->anchor[0] = (m->anchor[0] + PrintScale.origin.x) * f;
    m->anchor[1] = (m->anchor[1] + PrintScale.origin.y) * f;
    m->anchor16 = screenPoint(m->anchor[0], m->anchor[1]);
    m->direction[0] *= f;
    m->direction[1] *= f;
    RenderSegmentMark(port, obj);
    std::memcpy(m->anchor, saved, sizeof m->anchor);
    std::memcpy(m->direction, saved + 2, sizeof m->direction);
    m->anchor16 = saved16;
}

// Tests the whole outline from the last computeOutline, so a point between two ticks hits too.
int SegMarkHitTest(Point16 pt, GObj* obj) {
    return GeomPointInPolygon16(pt, markOf(obj)->outline, 4) ? 1 : 0;
}

int SegMarkHitRect(const Rect16* r, GObj* obj) {
    const Point16* c = markOf(obj)->outline;
    // The modulo closes the outline from corner 3 back to corner 0.
    for (int i = 0; i < 4; ++i)
        if (Rect16HitsSegment(r, c[i], c[(i + 1) % 4])) return 1;
    return 0;
}

int SegMarkInitData(GObj* obj, void* data) {
    if (!obj) return 1;
    SegMarkState state = SegMarkDefaults;
    // Copies a whole SegMarkState, so data must point to a complete one.
    if (data) std::memcpy(&state, data, sizeof state);
    SegmentMark* m = markOf(obj);
    m->position = state.position;
    m->ticks = state.ticks;
    m->style = state.style;
    m->flip = state.flip;
    // Only a mark being made by a tool on row 120 passes its position through the path's
    // withinRange; otherwise the given position is kept as it is.
    if (CurrentSketch && CurrentSketch->loadMode == kLoadToolApply &&
        obj->constraint == kRowSegmentMark) {
        GObj* path = GObjListAt(obj->parents, 0);
        const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
        double range[2] = {0, 0};
        if (row && row->withinRange) row->withinRange(path, &m->position, range);
    }
    return 1;
}

// The fields fill 16 bytes: position at 0, ticks at 8, style at 10, flip at 12 and two zero bytes
// at 14. A record too short to read leaves state unchanged.
int SegMarkRecordCodec(uint8_t* bytes, int size, int toRecord, SegMarkState* state) {
    if (toRecord) {
        // A short buffer would leave a truncated record behind: the save must fail.
        if (!bytes || size < kSegMarkRecordSize) return kPickleAbort;
        StoreLeF64(bytes, state->position);
        StoreLe(bytes + 8, uint16_t(state->ticks), 2);
        StoreLe(bytes + 10, uint16_t(state->style), 2);
        StoreLe(bytes + 12, state->flip ? 1 : 0, 2);
        StoreLe(bytes + 14, 0, 2);
        return 0;
    }
    if (!bytes || size < kSegMarkRecordSize) return kPickleBadRecord;
    state->position = LoadLeF64(bytes);
    // A damaged count would make every paint draw that many ticks.
    const int ticks = int16_t(LoadLe(bytes + 8, 2));
    // The count is read as signed, so 0xffff is -1 and becomes 1, while 9 becomes 4.
    state->ticks = ticks < 1 ? 1 : ticks > kMaxTicks ? kMaxTicks : ticks;
    state->style = int16_t(LoadLe(bytes + 10, 2));
    state->flip = int32_t(LoadLe(bytes + 12, 2) & 1);
    state->spare = 0;
    return 0;
}

int SegMarkStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = kSegMarkRecordSize;
        return 0;
    }
    // Sets the stored fields only; anchor, direction and outline follow at the next
    // SegMarkCompute.
    auto store = [](GObj* obj, const SegMarkState& s) {
        SegmentMark* m = markOf(obj);
        m->position = s.position;
        m->ticks = s.ticks;
        m->style = s.style;
        m->flip = s.flip;
    };
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        uint8_t* bytes = dst.kind == kPickleSideObject ? src.cursor : dst.cursor;
        if (!obj || !bytes) return kPickleNoData;
        SegMarkState stored = {};
        // The bytes are decoded before they are overwritten, and a bad record returns here with
        // both sides unchanged.
        if (int r = SegMarkRecordCodec(bytes, kSegMarkRecordSize, 0, &stored)) return r;
        SegMarkState own = SegMarkStateOf(obj);
        SegMarkRecordCodec(bytes, kSegMarkRecordSize, 1, &own);
        store(obj, stored);
        return 0;
    }
    // Every copy goes through this local state, so a record copied to another record also has its
    // tick count limited.
    SegMarkState state = {};
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        state = SegMarkStateOf(src.obj);
    } else if (int r = SegMarkRecordCodec(src.cursor, src.size, 0, &state)) {
        return r;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return kPickleNoData;
        store(dst.obj, state);
    } else {
        if (!dst.cursor) return kPickleNoData;
        // A negative size is taken as room for one full record; a smaller real size makes the
        // codec return kPickleAbort.
        const int room = dst.size < 0 ? kSegMarkRecordSize : dst.size;
        if (int r = SegMarkRecordCodec(dst.cursor, room, 1, &state)) return r;
    }
    // Cursors move only after the copy succeeded, and an object side has none to move.
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += kSegMarkRecordSize;
        if (dst.kind != kPickleSideObject) dst.cursor += kSegMarkRecordSize;
    }
    return 0;
}

uint32_t SegMarkPropertyMask(GObj*) {
    return 10;
}

int SegMarkColourCategory(GObj*) {
    return kColourCategoryNone;
}
