// The renderers of the object classes: the draw and draw-selected slots.
#include "draw/render.h"

#include "kernel/gobj.h"

const PointStyle PointStyleTable[4] = {
    {1.5f, 0.0f, 1.0f, 1.0f, 1, 16.0f, 2.0f},
    {2.0f, 1.0f, 1.5f, 1.5f, 2, 20.0f, 2.5f},
    {4.0f, 1.25f, 2.0f, 2.25f, 3, 24.0f, 3.0f},
    {6.0f, 1.5f, 3.0f, 3.0f, 2, 30.0f, 4.0f},
};

const LineStyle LineStyleTable[4] = {
    {0.5f, 2.0f, 6.0f, 2, 2.0f, 2, 0.5f},
    {1.0f, 2.0f, 6.5f, 2, 2.0f, 2, 1.0f},
    {3.0f, 2.5f, 8.0f, 3, 3.0f, 3, 3.0f},
    {5.0f, 3.5f, 12.0f, 4, 4.0f, 2, 5.0f},
};

static int clampIndex(int i) {
    return i < 0 ? 0 : i > 3 ? 3 : i;
}

const PointStyle& PointStyleOf(int pointSize) {
    return PointStyleTable[clampIndex(pointSize)];
}

const LineStyle& LineStyleOf(int lineWidth) {
    return LineStyleTable[clampIndex(lineWidth)];
}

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
