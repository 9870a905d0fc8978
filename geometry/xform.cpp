// Transformations: the compute of the image constructions.
#include "geometry/xform.h"

#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void XformCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: the variants' parameter layouts are not built; compares the two values lists item by
// item.
int XformParamsEqual(int, ArenaList values, GObj* candidate) {
    return ArenaListsEqual(values, candidate->values, 0, nullptr);
}
