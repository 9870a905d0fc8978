// The curve-curve intersection cache of construction 112: ordering a pair and the cached point of
// the pair nearest a query point.
// INTERIM: only the two questions that hit testing asks are declared; the solver and its cache
// are not built.
#pragma once

#include "geometry/geom.h"

struct GObj;

// The cached intersection of the pair nearest q: true with its point, false when there is none
// or the cache entry cannot be made.
bool IsectCachedPoint(GObj* first, GObj* second, GeomPoint q, GeomPoint* out);
// Orders two objects for construction 112; true when, after that, they qualify.
bool IsectOrderPair(GObj** first, GObj** second);
