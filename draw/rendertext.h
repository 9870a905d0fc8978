// The renderers of texts, buttons, coordinate systems, axes and tables: the draw and
// draw-selected slots of classes 0, 7, 8, 9, 10, 11 and 17.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"

void RenderText(DrawPort* port, GObj* obj);
void RenderTextSelected(DrawPort* port, GObj* obj);
void RenderCoordSystem(DrawPort* port, GObj* obj);
void RenderCoordSystemSelected(DrawPort* port, GObj* obj);
void RenderAxes(DrawPort* port, GObj* obj);
void RenderButton(DrawPort* port, GObj* obj);
void RenderButtonSelected(DrawPort* port, GObj* obj);
void RenderTable(DrawPort* port, GObj* obj);
void RenderTableSelected(DrawPort* port, GObj* obj);
