// Transformations: the compute of the image constructions.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"

void XformCompute(GObj* obj, const ObjRef* parents);
