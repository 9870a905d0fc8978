// Transformations: the compute of the image constructions.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/arena.h"

void XformCompute(GObj* obj, const ObjRef* parents);

// 1 when the transformation parameters of the variant in the values list equal those a candidate
// image keeps.
int XformParamsEqual(int variant, ArenaList values, GObj* candidate);
