// Label placement; see labelplace.h.
#include "text/labelplace.h"

#include "kernel/gobj.h"

// INTERIM: LabelMoveTo: anchors along objects are not built; the offset is taken from the point
// minus the object's bounds corner, then clamped.
void LabelMoveTo(GObj* obj, Point16 corner) {
    if (!obj) return;
    const int width = obj->label.width > 0 ? obj->label.width : 0;
    const int height = obj->label.height > 0 ? obj->label.height : 0;
    obj->label.offsetX = int16_t(corner.x - width - obj->bounds.left);
    obj->label.offsetY = int16_t(corner.y - height - obj->bounds.top);
    LabelClampOffset(obj);
}

// INTERIM: LabelClampOffset: angle marks are not shifted by half their size first.
void LabelClampOffset(GObj* obj) {
    if (!obj) return;
    LabelText& l = obj->label;
    const int width = l.width > 0 ? l.width : 0;
    const int height = l.height > 0 ? l.height : 0;
    if (l.offsetX > 8) l.offsetX = 8;
    if (l.offsetX < -(width + 8)) l.offsetX = int16_t(-(width + 8));
    if (l.offsetY > 5) l.offsetY = 5;
    if (l.offsetY < -(height + 5)) l.offsetY = int16_t(-(height + 5));
}
