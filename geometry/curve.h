// Generic curve operations.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"

int CurveAnchorPoint(GObj* obj, int type, Point16* out);
