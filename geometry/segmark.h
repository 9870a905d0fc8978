// Segment marks (object class 19).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a segment mark.
// INTERIM: laid out from the mark data only.
struct SegmentMark {
    GObj obj;         // the common header
    double position;  // parameter along the marked object
    int32_t ticks;    // 1 ... 4
    int32_t style;    // tick or arrow style
    int32_t flip;     // 1: drawn the other way
};

void SegMarkCompute(GObj* obj, const ObjRef* parents);
void SegMarkDrawScaled(DrawPort* port, GObj* obj);
int SegMarkHitTest(Point16 pt, GObj* obj);
int SegMarkHitRect(const Rect16* r, GObj* obj);
int SegMarkInitData(GObj* obj, void* data);
int SegMarkStreamRecord(PickleContext* ctx);
uint32_t SegMarkPropertyMask(GObj* obj);
int SegMarkColourCategory(GObj* obj);
