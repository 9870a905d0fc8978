// Generic curve operations.
#include "geometry/curve.h"

#include "kernel/gobj.h"

// INTERIM: anchors at the bounds centre.
int CurveAnchorPoint(GObj* obj, int type, Point16* out) {
    (void)type;
    Rect16Center(&obj->bounds, out);
    return 0;
}
