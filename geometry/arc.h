// Arcs, sectors and arc segments (object classes 12 and 13).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of arcs, sectors and arc segments.
// INTERIM: the cached angles and chord are not laid out yet.
struct ArcObject {
    GObj obj;          // the common header
    double centre[2];  // sketch pixels
    double radius;     // pixels
    double range[2];   // start and end direction measures
};

void ArcComputeOnCircle(GObj* obj, const ObjRef* parents);
void ArcComputeThreePoints(GObj* obj, const ObjRef* parents);
void ArcComputeSector(GObj* obj, const ObjRef* parents);
void ArcDrawScaled(DrawPort* port, GObj* obj);
int ArcHitTest(Point16 pt, GObj* obj);
int ArcHitRect(const Rect16* r, GObj* obj);
int ArcInitData(GObj* obj, void* data);
int ArcPickleState(PickleContext* ctx);
void ArcTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
