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

// 1 when an existing point (a shared defining point of the two parents) is the intersection that
// a row 9, 11, 12, 13 or 14 object on these parents would compute.
int IsectIsDuplicate(int row, GObj* secondParent, GObj* candidate, GObj* firstParent);
