// Segment marks (object class 19): a few ticks or arrows drawn across a path at one place along
// it, kept as a parameter of the path's curve class so that the mark follows the path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a segment mark.
struct SegmentMark {
    GObj obj;             // the common header
    double position;      // parameter along the marked object
    int32_t ticks;        // 1 ... 4
    int32_t style;        // 0 ticks, 1 open arrows, 2 hollow arrows, 3 filled arrows
    int32_t flip;         // bit 0: arrows point along the path's direction
    double anchor[2];     // the path's point at the position, sketch pixels
    double direction[2];  // unit tangent at the anchor times the mark size (signed)
    Point16 anchor16;     // the anchor rounded and limited to +-30000
    Point16 outline[4];   // corners of the mark's outline: hit tests and bounds
};

// The mark's state: the first fields of its class data plus one spare word, copied whole (into
// creation records and undo records).
struct SegMarkState {
    double position;
    int32_t ticks;
    int32_t style;
    int32_t flip;
    int32_t spare;
};
static_assert(sizeof(SegMarkState) == 24);
static_assert(offsetof(SegmentMark, flip) - offsetof(SegmentMark, position) ==
              offsetof(SegMarkState, flip));

// The state of new marks: position 0 (the creating tool puts the clicked place there), ticks 1,
// style 0, flip 1.
extern SegMarkState SegMarkDefaults;

inline constexpr int kSegMarkRecordSize = 16;  // the stored record

// The mark's state (the spare word 0).
SegMarkState SegMarkStateOf(GObj* obj);

// Compute function of construction 120: parents[0] is the path. Evaluates the path's point and
// tangent at the position (the curve class's solver operations); the mark is undefined, and
// nothing else changes, when that fails or the path is undefined. Sets anchor, direction,
// outline and bounds.
void SegMarkCompute(GObj* obj, const ObjRef* parents);
// At print scale: anchor (and anchor16) at (anchor + page origin) x factor and the direction
// times the factor for the drawing, then restored bit for bit.
void SegMarkDrawScaled(DrawPort* port, GObj* obj);
// The point lies inside the four-corner outline.
int SegMarkHitTest(Point16 pt, GObj* obj);
// One of the outline's four edges touches the rectangle.
int SegMarkHitRect(const Rect16* r, GObj* obj);
// Copies position, ticks, style and flip from data (a SegMarkState), from the defaults without
// data. While the current sketch applies tool steps (loadMode 5) a mark of construction 120 has
// its position brought into the path's range (curve operation 5). Returns 1; no mark: only 1.
int SegMarkInitData(GObj* obj, void* data);
// The 16-byte stored record {position f64, ticks, style, flip 0/1, 0 (16-bit words)}, in the
// record layer's byte order. Reading (toRecord 0): 39 with fewer than 16 bytes; flip is bit 0 of
// its word. Writing (toRecord 1): 20 (abort) when fewer than 16 bytes are given. 0 otherwise.
int SegMarkRecordCodec(uint8_t* bytes, int size, int toRecord, SegMarkState* state);
int SegMarkStreamRecord(PickleContext* ctx);
// 10.
uint32_t SegMarkPropertyMask(GObj* obj);
// 15.
int SegMarkColourCategory(GObj* obj);
