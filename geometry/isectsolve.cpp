// The curve-curve intersection cache; see isectsolve.h.
#include "geometry/isectsolve.h"

// INTERIM: the solver is not built; no pair has a cached intersection.
bool IsectCachedPoint(GObj*, GObj*, GeomPoint, GeomPoint*) {
    return false;
}

// INTERIM: the solver is not built; no pair qualifies.
bool IsectOrderPair(GObj**, GObj**) {
    return false;
}
