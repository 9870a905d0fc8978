// The selection; see select.h.
#include "kernel/select.h"

#include "kernel/gobj.h"
#include "kernel/sketch.h"

// INTERIM: only the chain and the last-selected entries; counters, menu groups and redrawing are
// not built.
void SelClearSelection() {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    GObj* obj = s->selection;
    while (obj && obj != kNoLink) {
        GObj* next = obj->selNext;
        obj->selNext = kNoLink;
        obj = next;
    }
    s->selection = nullptr;
    for (GObj*& last : s->lastSelected) last = nullptr;
}

// INTERIM: only the chain; counters, menu groups, redrawing and the last-selected entry are not
// built.
void SelAddObject(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    if (!s || obj->selNext != kNoLink) return;
    obj->selNext = s->selection;
    s->selection = obj;
}

// INTERIM: the relation rules are not built; new objects change nothing around them.
void ObjFindRelated(GObj*) {}
