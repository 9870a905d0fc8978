// The freehand trace; see trace.h.
#include "tools/trace.h"

#include <cmath>

#include "app/shellsvc.h"
#include "docfile/prefs.h"
#include "kernel/numconv.h"
#include "kernel/update.h"

// Keeps the points of one stroke in a ring and turns them into cubic segments on demand. Each
// accepted point extends the update rectangle by bounds found by walking the whole trace with
// TraceNextBezier, the iterator that yields the segments. Points are read through TracePointAt,
// which hides the ring's wrap. Phase 0 empties the ring and both rectangles, so it has to come
// before the points of a new stroke.
TraceBuffer Trace = {};

namespace {

bool finite(TracePoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.pressure);
}

void grow(TraceBezierIter* it, float x, float y) {
    // NumScreenRound clamps in double before converting, so a far or huge value is never an
    // out-of-range conversion.
    const int16_t ix = NumScreenRound(x), iy = NumScreenRound(y);
    if (ix < it->minX) it->minX = ix;
    if (iy < it->minY) it->minY = iy;
    if (ix > it->maxX) it->maxX = ix;
    if (iy > it->maxY) it->maxY = iy;
}

}  // namespace

const TracePoint& TracePointAt(const TraceBuffer* trace, int i) {
    return trace->points[(trace->start + i) % kTraceCapacity];
}

void TraceClear(TraceBuffer* trace) {
    trace->start = 0;
    trace->count = 0;
}

void TraceBezierStart(TraceBezierIter* iter, const TraceBuffer* trace) {
    *iter = {};
    iter->trace = trace;
    iter->index = -1;
    iter->minX = iter->minY = 0x7FFF;
    iter->maxX = iter->maxY = INT16_MIN;
}

void TraceAddPoint(TracePoint point) {
    if (!finite(point)) return;
    TraceBuffer& t = Trace;
    // In a full ring the oldest slot takes the new point and start moves past it. With start 9999
    // the point goes to slot 9999, start wraps to 0, and index 9999 finds it as the newest.
    if (t.count == kTraceCapacity) {
        t.points[t.start] = point;
        t.start = (t.start + 1) % kTraceCapacity;
    } else {
        t.points[(t.start + t.count) % kTraceCapacity] = point;
        ++t.count;
    }
    // A new point also bends the segment that was last until now, so the area it covered before
    // has to be repainted too.
    SketchUnionUpdateRect(&t.updateRect);
    Rect16 bounds;
    TraceBounds(&t, &bounds);
    Rect16Union(&t.updateRect, &bounds);
    SketchUnionUpdateRect(&t.updateRect);
}

int TraceNextBezier(TraceBezierIter* iter) {
    const TraceBuffer* t = iter->trace;
    const int c = iter->index + 1;
    if (c >= t->count - 1) return 0;
    iter->index = c;
    const TracePoint& p0 = TracePointAt(t, c);
    const TracePoint& p3 = TracePointAt(t, c + 1);
    iter->width = (p0.pressure + p3.pressure) / 2;
    float t0x = p3.x - p0.x, t0y = p3.y - p0.y;
    float t3x = t0x, t3y = t0y;
    // Inner ends use the neighbours. For x values 0, 12, 24 the first segment gets t3x = 24 * 0.25
    // = 6, so its third control point lies at 12 - 2 = 10.
    if (c > 0) {
        const TracePoint& before = TracePointAt(t, c - 1);
        t0x = (p3.x - before.x) * 0.25f;
        t0y = (p3.y - before.y) * 0.25f;
    }
    if (c < t->count - 2) {
        const TracePoint& after = TracePointAt(t, c + 2);
        t3x = (after.x - p0.x) * 0.25f;
        t3y = (after.y - p0.y) * 0.25f;
    }
    iter->x[0] = p0.x;
    iter->y[0] = p0.y;
    iter->x[1] = p0.x + t0x / 3;
    iter->y[1] = p0.y + t0y / 3;
    iter->x[2] = p3.x - t3x / 3;
    iter->y[2] = p3.y - t3y / 3;
    iter->x[3] = p3.x;
    iter->y[3] = p3.y;
    for (int i = 0; i < 4; ++i) grow(iter, iter->x[i], iter->y[i]);
    return 1;
}

void TraceBounds(const TraceBuffer* trace, Rect16* out) {
    TraceBezierIter it;
    TraceBezierStart(&it, trace);
    // A single point yields no segment, so its bounds are grown directly.
    if (trace->count == 1) {
        const TracePoint& p = TracePointAt(trace, 0);
        grow(&it, p.x, p.y);
    } else {
        while (TraceNextBezier(&it)) {
        }
    }
    *out = Rect16{it.minX, it.minY, it.maxX, it.maxY};
    if (!Rect16IsEmpty(out)) Rect16InsetSaturated(out, -kTraceBoundsMargin, -kTraceBoundsMargin);
}

void TraceSetPhase(int phase) {
    TraceBuffer& t = Trace;
    if (phase == 0) {
        Rect16SetEmpty(&t.strokeRect);
        Rect16SetEmpty(&t.updateRect);
        TraceClear(&t);
        t.pressureMode = KernelPrefs.markerInk == 1 ? 1 : 0;
    } else if (phase == 2) {
        t.collecting = 1;
    } else if (phase == 3) {
        t.collecting = 0;
    }
    InkStrokeToolPhase(phase);
}
