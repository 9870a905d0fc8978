// Recomputation and visibility; see recompute.h.
#include "kernel/recompute.h"

#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"

// INTERIM: only the object itself is computed; relabelling and dependents are not built.
void GObjRecompute(GObj* obj, Rect16* rect, int) {
    if (obj->toolIndex != -1) return;
    obj->recomputeCount++;
    const ConstraintRow& row = ConstraintTable[obj->constraint];
    int defined = 1;
    if (row.flags & kConstraintNeedsDefinedParents) {
        int n = ArenaCountOf(obj->parents);
        for (int i = 0; i < n && defined; ++i) {
            GObj* p = GObjListAt(obj->parents, i);
            if (!p || !p->defined) defined = 0;
        }
    }
    obj->defined = defined;
    if (defined && row.compute) row.compute(obj, ArenaItems(obj->parents));
    if (rect) GObjUnionBounds(obj, rect);
}

// INTERIM: only the value and the hidden count change; invalidation, recomputation and undo are
// not built.
void GObjSetHidden(GObj* obj, int value, int) {
    int old = obj->hidden;
    obj->hidden = value;
    if (obj->listNext == kNoLink || !CurrentSketch) return;
    if (old != 1 && value == 1) CurrentSketch->hiddenCount++;
    if (old == 1 && value != 1) CurrentSketch->hiddenCount--;
}
