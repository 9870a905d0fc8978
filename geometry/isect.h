// Intersections of straight objects, circles, arcs, boundaries and curves.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"

void IsectComputeLineLine(GObj* obj, const ObjRef* parents);
void IsectComputeLineCircle(GObj* obj, const ObjRef* parents);
void IsectComputeCircleCircle(GObj* obj, const ObjRef* parents);
void IsectComputeBoundary(GObj* obj, const ObjRef* parents);
void IsectComputeCurveCurve(GObj* obj);
