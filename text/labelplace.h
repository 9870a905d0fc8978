// Label placement: where a label stands relative to its object, and moving it there.
#pragma once

#include "kernel/rect16.h"

struct GObj;

// Places the label so that its box corner lies at a screen point.
void LabelMoveTo(GObj* obj, Point16 corner);
// Keeps the label's offset within 8 pixels left or right and 5 above or below its anchor.
void LabelClampOffset(GObj* obj);
