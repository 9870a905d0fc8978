// Object description placeholders; see gobjdescr.h.
#include "kernel/gobjdescr.h"

#include "geometry/constraint.h"
#include "kernel/gobj.h"

// INTERIM: GObjDescribeArg: the placeholder texts of description sentences are not built; every
// placeholder is empty.
int GObjDescribeArg(int, int, void*, int, char16_t*) {
    return 0;
}

// INTERIM: GObjDescrIndex: the computed choices for chooser codes are not built; a construction
// gives its direct item, a chooser code 0.
int GObjDescrIndex(GObj* obj, int) {
    if (!obj || !GObjValidRow(obj->constraint)) return 0;
    const int item = ConstraintTable[obj->constraint].descrItem;
    return item <= kDescrItemLastDirect ? item : 0;
}

// INTERIM: GObjPlaceNewPos: the per-class placement rows are not built; every class starts at
// the fallback position.
void GObjPlaceNewPos(int, Point16* pos) {
    if (pos) *pos = {20, 20};
}
