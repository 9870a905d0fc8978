// The renderers of the object classes: the draw and draw-selected slots.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include <cstdint>

#include "geometry/slots.h"

// One point style, indexed by an object's pointSize (0 ... 3).
struct PointStyle {
    float radius;              // disc radius, pixels
    float outlineWidth;        // contrast ring width; 0 none
    float selectionRingWidth;  // pen width of the selection ring
    float dotRadius;           // dots standing for copies in loci and iterations
    int32_t highlightIndex;    // the style a highlighted point is drawn with
    float markRadius;          // base radius of angle marks
    float extra;               // ring addend of angle marks
};

// One line style, indexed by an object's lineWidth (0 ... 3).
struct LineStyle {
    float width;              // pen width, pixels
    float endDotRadius;       // end marks of sampled curves
    float arrowSize;          // arrow heads of printed lines and rays
    int32_t selectionOffset;  // distance of the selection look's parallel strokes
    float extra;              // read by nobody
    int32_t axisAltIndex;     // line style of an axis's secondary strokes
    float markWidth;          // read by angle marks
};

// INTERIM: the tables hold their scale-1 templates; rescaling for printing is not built.
extern const PointStyle PointStyleTable[4];
extern const LineStyle LineStyleTable[4];
// The style entry of an object's index, the index clamped to 0 ... 3.
const PointStyle& PointStyleOf(int pointSize);
const LineStyle& LineStyleOf(int lineWidth);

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
