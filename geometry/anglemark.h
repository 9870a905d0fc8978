// Angle marks (object class 18): the arcs or squares drawn at the vertex of an angle of three
// points P, V, Q, with one to four rings and an optional direction arrow.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of an angle mark, after the object header.
struct AngleMark {
    GObj obj;             // the common header
    int32_t arcs;         // rings drawn, 0 ... 4
    int32_t arrow;        // bit 0: direction arrow on the outermost ring
    double vertex[2];     // x, y of the vertex V, sketch pixels
    double startDir;      // direction of the start arm, radians
    double endDir;        // direction of the end arm, radians
    double sweep;         // signed sweep, radians
    double startMeasure;  // direction measure of the start arm, [0, 8)
    double endMeasure;    // direction measure of the end arm
    int32_t rightAngle;   // 1 when |sweep| is pi/2 within 1e-12
    double baseRadius;    // radius of the innermost ring, pixels
    double spacing;       // distance between neighbouring rings, pixels
};

// Defaults of new marks.
extern int32_t MarkDefaultArcs;   // 1
extern int32_t MarkDefaultArrow;  // 0

void MarkCompute(GObj* obj, const ObjRef* parents);
void MarkDrawNormal(DrawPort* port, GObj* obj);
void MarkDrawHighlighted(DrawPort* port, GObj* obj);
void MarkDrawScaled(DrawPort* port, GObj* obj);
int MarkHitTest(Point16 pt, GObj* obj);
int MarkHitRect(const Rect16* r, GObj* obj);
// With data, arcs and arrow are taken from data[0] and data[1] (two int32); without, from the
// defaults. Returns 1. A null object releases nothing.
int MarkInitData(GObj* obj, void* data);
int MarkStreamRecord(PickleContext* ctx);
// 0.25.
float MarkDefaultOpacity(GObj* obj);
// 0x52 when the mark draws no ring, else 0x5a.
uint32_t MarkPropertyMask(GObj* obj);
const TextArgRoutines* MarkTextProvider(GObj* obj);
// 13.
int MarkColourCategory(GObj* obj);
int MarkAnchorPoint(GObj* obj, int type, Point16* out);
