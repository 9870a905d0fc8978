// Transformations: the compute of the image constructions.
#include "geometry/xform.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void XformCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}
