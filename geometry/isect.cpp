// Intersections of straight objects, circles, arcs, boundaries and curves.
#include "geometry/isect.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void IsectComputeLineLine(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void IsectComputeLineCircle(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void IsectComputeCircleCircle(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void IsectComputeBoundary(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void IsectComputeCurveCurve(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: the intersection roots are not computed yet; no shared point is taken for one.
int IsectIsDuplicate(int, GObj*, GObj*, GObj*) {
    return 0;
}
