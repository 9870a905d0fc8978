// Segment marks (object class 19).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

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

void SegMarkCompute(GObj* obj, const ObjRef* parents);
void SegMarkDrawScaled(DrawPort* port, GObj* obj);
int SegMarkHitTest(Point16 pt, GObj* obj);
int SegMarkHitRect(const Rect16* r, GObj* obj);
int SegMarkInitData(GObj* obj, void* data);
int SegMarkStreamRecord(PickleContext* ctx);
uint32_t SegMarkPropertyMask(GObj* obj);
int SegMarkColourCategory(GObj* obj);
