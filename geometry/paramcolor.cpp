// Colour by parameter: the compute and the colouring record of construction 89.
#include "geometry/paramcolor.h"

#include "docfile/pickle.h"
#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void ParamColorCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int ParamColorPickle(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}
