// Object queries that several subsystems share: the clamped fill opacity, whether an object can
// be the target of a motion, and the class's path predicate.
#pragma once

#include "kernel/gobj.h"

// The smallest fill opacity the object may take: 0 when its class's property mask has the
// edges bit and styleFlags bit 0 is set, or for an angle mark that draws a ring; else 0.1f.
float ObjClassMinOpacity(GObj* obj);
// Stores the opacity clamped to [minimum, 1] and invalidates the object. Returns 1 when the
// stored value changed; 0 when it is already that value or the request is NaN (nothing changes).
int ObjClassSetOpacity(GObj* obj, float opacity);
float GObjGetOpacity(GObj* obj);
// Whether the object can be the target of a motion: geometric objects other than transformed
// pictures, number, distance and angle parameters, pictures by their own flag, transformed
// pictures by their second parent's (a missing or non-picture second parent: no).
bool GenusIsAnimatable(GObj* obj);
// The class's path predicate: never, always, or its function.
bool ObjClassIsPath(GObj* obj);
