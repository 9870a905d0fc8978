// The freehand trace: the points of an ink stroke with their pressure, smoothed into cubic Bézier
// segments for drawing and bounded for redrawing. The shell feeds the points (pointer moves while
// collecting, and the pen's packets), draws the pending segments and, when the stroke ends, turns
// it into a picture; this module owns the points.
//
// Invariant: the trace holds at most kTraceCapacity points, oldest first, every coordinate and
// pressure finite; when it is full the oldest point gives way to the new one. updateRect covers
// the bounds of every point added since it was last emptied. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

inline constexpr int kTraceCapacity = 10000;
inline constexpr int kTraceBoundsMargin = 7;  // pixels around a trace's bounds

// One trace point, in sketch pixels; pressure 0 ... 1 (0.5 for the mouse).
struct TracePoint {
    float x, y, pressure;
};

// The one trace. The points live in a ring: point i of the trace is points[(start + i) % capacity].
struct TraceBuffer {
    TracePoint points[kTraceCapacity];
    int32_t start;         // ring index of the oldest point
    int32_t count;         // points in use, 0 ... kTraceCapacity
    int32_t collecting;    // 1: pointer moves add points
    Rect16 strokeRect;     // what the drawn stroke covers (kept by the ink tool)
    Rect16 updateRect;     // what the trace covers so far (the pending part of the stroke)
    int32_t pressureMode;  // 1: the stroke's width follows the pressure
};
extern TraceBuffer Trace;

// Walks the segments of a trace. Caller-owned; start with TraceBezierStart.
struct TraceBezierIter {
    const TraceBuffer* trace;
    int32_t index;       // the current segment, -1 before the first
    float x[4], y[4];    // control points of the current segment
    float width;         // mean pressure of the segment's two points
    int16_t minX, minY;  // bounds of every control point visited, 0x7FFF ... when none
    int16_t maxX, maxY;  // ... and 0x8000 when none
};

// Point i of the trace (0 the oldest); i must lie in 0 ... count - 1.
const TracePoint& TracePointAt(const TraceBuffer* trace, int i);
// Empties the trace (the rectangles and switches are kept).
void TraceClear(TraceBuffer* trace);
// An iterator before the first segment of the trace, with empty bounds.
void TraceBezierStart(TraceBezierIter* iter, const TraceBuffer* trace);

// Appends a point to the one trace (the oldest gives way when it is full), then adds the old
// update rectangle to the current sketch's update rectangle, grows it by the whole trace's bounds
// and adds it again. A point with a non-finite coordinate or pressure is dropped: nothing changes.
void TraceAddPoint(TracePoint point);
// The next segment, from point index + 1 to index + 2: its control points (the first and last
// segments take the chord as their outer tangent, inner ends 0.25 times the central difference),
// its width and the bounds grown by its control points rounded to screen pixels (clamped to
// +-30000). 1 while a segment was produced, 0 at the end.
int TraceNextBezier(TraceBezierIter* iter);
// The trace's bounds: empty without points, the rounded point for one, the iterator's bounds of
// every segment for more; a non-empty result grown by kTraceBoundsMargin on every side.
void TraceBounds(const TraceBuffer* trace, Rect16* out);
// A stroke phase, then handed to the shell's ink tool (InkStrokeToolPhase): 0 starts a stroke
// (the stroke and update rectangles empty, the trace cleared, the pressure mode on when the
// marker-ink preference is 1), 2 starts collecting, 3 stops collecting, 1 ends the stroke.
void TraceSetPhase(int phase);
