// Copying objects of tool documents; see toolcopy.h.
#include "tools/toolcopy.h"

#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tools/tooluse.h"

// INTERIM: copying a tool document's objects is not built; every copy is refused with an abort
// code, so a custom-tool gesture that reaches a step ends cancelled.
int ToolCopyObject(ToolCopyMap*, GObj*, int, GObj** out) {
    if (out) *out = nullptr;
    return 20;
}

void ToolSelectCreatedSteps(ToolCopyMap* map) {
    for (int i = map->givenCount; i < map->slotCount; ++i) {
        const ToolGestureSlot& s = map->slots[i];
        if (s.flags != 0 || !s.object || !ObjRefIsLive(s.object)) continue;
        GObj* obj = ObjRefDeref(s.object);
        if (GObjIsShownAndDefined(obj) && obj->selectable && !GObjIsSelected(obj))
            SelAddObject(obj);
    }
}

void ToolPlaceOnPathRandomly(GObj* point) {
    if (!point || point->constraint != kRowPointOnPath || !CurrentSketch) return;
    GObj* path = GObjListAt(point->parents, 0);
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    if (!row || !row->randomPoint) return;
    CurveParamBlock block = {};
    GeomPoint at = {};
    row->randomPoint(path, 1, &CurrentSketch->window, &block, nullptr, &at);
    int count = 0;
    uint32_t* items = ArenaCountAndPointer(point->values, &count);
    for (int i = 0; items && i < count && i < row->blockItems && i < 4; ++i)
        items[i] = block.items[i];
}
