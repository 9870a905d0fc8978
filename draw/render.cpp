// The renderers of the object classes: the draw and draw-selected slots.
#include "draw/render.h"

#include "kernel/gobj.h"

// INTERIM: draws nothing.
void RenderPoint(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderPointSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderStraight(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderStraightSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCircle(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCircleSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderPolygonInterior(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderPolygonInteriorSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCircleInterior(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCircleInteriorSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderArc(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderArcSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderArcInterior(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderArcInteriorSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderSegmentMark(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderSegmentMarkSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderText(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderTextSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCoordSystem(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCoordSystemSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderAxes(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderButton(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderButtonSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderTable(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderTableSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}
