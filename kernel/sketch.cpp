// INTERIM: the current-sketch global and the update rectangle; see sketch.h.
#include "kernel/sketch.h"

#include "kernel/gobj.h"

SketchRecord* CurrentSketch = nullptr;

void SketchSetCurrent(SketchRecord* sketch, SketchRecord** previous) {
    if (previous) *previous = CurrentSketch;
    CurrentSketch = sketch;
}

DocSettingsBlock* SketchCurrentSettings() {
    return CurrentSketch ? &CurrentSketch->settings : nullptr;
}

void SketchInvalidateObject(GObj* obj) {
    if (!CurrentSketch || !obj) return;
    const Rect16& b = obj->bounds;
    if (b.right < b.left || b.bottom < b.top) return;
    Rect16& u = CurrentSketch->updateRect;
    if (u.right < u.left || u.bottom < u.top) {
        u = b;
        return;
    }
    if (b.left < u.left) u.left = b.left;
    if (b.top < u.top) u.top = b.top;
    if (b.right > u.right) u.right = b.right;
    if (b.bottom > u.bottom) u.bottom = b.bottom;
}
