// The renderers of the object classes: the draw and draw-selected slots.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"

void RenderPoint(DrawPort* port, GObj* obj);
void RenderPointSelected(DrawPort* port, GObj* obj);
void RenderStraight(DrawPort* port, GObj* obj);
void RenderStraightSelected(DrawPort* port, GObj* obj);
void RenderCircle(DrawPort* port, GObj* obj);
void RenderCircleSelected(DrawPort* port, GObj* obj);
void RenderPolygonInterior(DrawPort* port, GObj* obj);
void RenderPolygonInteriorSelected(DrawPort* port, GObj* obj);
void RenderCircleInterior(DrawPort* port, GObj* obj);
void RenderCircleInteriorSelected(DrawPort* port, GObj* obj);
void RenderArc(DrawPort* port, GObj* obj);
void RenderArcSelected(DrawPort* port, GObj* obj);
void RenderArcInterior(DrawPort* port, GObj* obj);
void RenderArcInteriorSelected(DrawPort* port, GObj* obj);
void RenderSegmentMark(DrawPort* port, GObj* obj);
void RenderSegmentMarkSelected(DrawPort* port, GObj* obj);
void RenderText(DrawPort* port, GObj* obj);
void RenderTextSelected(DrawPort* port, GObj* obj);
void RenderCoordSystem(DrawPort* port, GObj* obj);
void RenderCoordSystemSelected(DrawPort* port, GObj* obj);
void RenderAxes(DrawPort* port, GObj* obj);
void RenderButton(DrawPort* port, GObj* obj);
void RenderButtonSelected(DrawPort* port, GObj* obj);
void RenderTable(DrawPort* port, GObj* obj);
void RenderTableSelected(DrawPort* port, GObj* obj);
