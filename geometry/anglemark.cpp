// Angle marks; see anglemark.h.
#include "geometry/anglemark.h"

#include "kernel/sketch.h"

int32_t MarkDefaultArcs = 1;
int32_t MarkDefaultArrow = 0;

// INTERIM: marks the object undefined.
void MarkCompute(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}
// INTERIM: draws nothing.
void MarkDrawNormal(DrawPort*, GObj*) {}
// INTERIM: draws nothing.
void MarkDrawHighlighted(DrawPort*, GObj*) {}
// INTERIM: draws nothing.
void MarkDrawScaled(DrawPort*, GObj*) {}
// INTERIM: never hits.
int MarkHitTest(Point16, GObj*) {
    return 0;
}
// INTERIM: never hits.
int MarkHitRect(const Rect16*, GObj*) {
    return 0;
}

int MarkInitData(GObj* obj, void* data) {
    if (!obj) return 1;
    AngleMark* mark = reinterpret_cast<AngleMark*>(obj);
    if (data) {
        const int32_t* words = static_cast<const int32_t*>(data);
        mark->arcs = words[0];
        mark->arrow = words[1];
    } else {
        mark->arcs = MarkDefaultArcs;
        mark->arrow = MarkDefaultArrow;
    }
    return 1;
}

// INTERIM: the record is not built; aborts.
int MarkStreamRecord(PickleContext*) {
    return 20;
}

float MarkDefaultOpacity(GObj*) {
    return 0.25f;
}

uint32_t MarkPropertyMask(GObj* obj) {
    return reinterpret_cast<AngleMark*>(obj)->arcs <= 0 ? 0x52 : 0x5a;
}

// INTERIM: offers no text arguments.
const TextArgRoutines* MarkTextProvider(GObj*) {
    return nullptr;
}

int MarkColourCategory(GObj*) {
    return kColourMarks;
}

// INTERIM: anchors at the bounds centre.
int MarkAnchorPoint(GObj* obj, int, Point16* out) {
    Rect16Center(&obj->bounds, out);
    return 0;
}
