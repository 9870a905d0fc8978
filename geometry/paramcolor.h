// Colour by parameter: the compute and the colouring record of construction 89.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"

void ParamColorCompute(GObj* obj, const ObjRef* parents);
int ParamColorPickle(PickleContext* ctx);
