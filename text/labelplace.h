// Label placement: the anchor a label hangs from (the point itself, a point at a stored parameter
// along a curve, a point on an angle mark's bisector, else the centre of the object's bounds), the
// automatic placement of a point's label in the widest free gap between the objects that leave it,
// the clamp that keeps a label within a few pixels of its anchor, the label's rectangle and hit
// test, painting at the view's zoom, and dragging.
//
// Offsets are the label box corner minus the anchor point, except for angle marks, whose offset
// is the box centre minus the anchor. Screen values are 16-bit and clamped to +-30000.
// User-interface thread only; one label is dragged at a time.
#pragma once

#include <cstddef>

#include "geometry/circleobj.h"
#include "kernel/arena.h"
#include "kernel/rect16.h"

struct DrawPort;
struct GObj;

// The working record of automatic placement: a circle of radius 2 around the anchor, laid out as
// a circle object so that the intersection routines accept it, and the directions found (radians,
// atan2 of screen dy and dx).
struct LabelDirections {
    CircleObject circle;
    double* angles;   // heap array of capacity entries
    size_t capacity;  // 3 (parents + children + 1) + 1
    size_t count;
};

// The radius of the circle around the anchor whose crossings give the directions.
inline constexpr double kLabelDirectionRadius = 2.0;
// The offset of a label that nothing crowds: right of and below its anchor.
inline constexpr int kLabelGapX = 8;
inline constexpr int kLabelGapY = 5;

// Recomputes the anchor and the label position; places a label automatically the first time.
// Nothing for a hidden or undefined object, a label not shown or a class without a label.
void LabelComputeAnchorBody(GObj* obj);
// Places a point's label around the anchor in the widest gap between the objects that cross a
// small circle about it; true when the offset changed. Out of memory leaves the offset alone.
bool LabelAutoPlace(GObj* obj, Point16 anchor);
// The scoring rule: the offset (rounded) of a label of half sizes a, b for the directions; (8, 5)
// without any. Sorts the directions.
Point16 LabelChooseOffset(LabelDirections* directions, double a, double b);
// Adds the directions in which one object crosses the circle (while there is room).
void LabelCollectDirections(LabelDirections* directions, GObj* curve);
// The same for each defined, visible object of a parent or child list.
void LabelCollectFromList(ArenaList list, LabelDirections* directions);
// Ascending order of doubles (qsort shape).
int LabelCompareAngles(const void* a, const void* b);
// The two ends of an angle mark's label track, sketch pixels.
void LabelAngleMarkEnds(GObj* obj, GeomPoint* inner, GeomPoint* outer);

// Keeps the offset in range: the label box no further than 8 pixels left or right, 5 above or
// below its anchor.
void LabelClampOffset(GObj* obj);
// Places the label so that its box corner (angle marks: its centre) lies at a screen point,
// moving the anchor along the object. A moved position marks the document modified and, on the
// front sketch, the label menu group dirty.
void LabelMoveTo(GObj* obj, Point16 corner);

// The label's rectangle (laid out first when stale); 0 when the label is not shown or has no
// size.
int LabelGetRectBody(GObj* obj, Rect16* rect);
// Adds the rectangle of a shown label of a visible, defined object to the update rectangle.
void LabelInvalidateBody(GObj* obj);
// 1 when the point lies inside the label's rectangle, edges included.
int LabelHitTest(GObj* obj, Point16 point);
// Draws the label at the bounds corner plus its position, or while printing at the print scale,
// with the object's drawing opacity.
// Does the label's lazy work that painting it would do (relayout, tree, layout on port), so
// that LabelPaintBody then only reads it.
void LabelPaintPrepareBody(GObj* obj, DrawPort* port);
void LabelPaintBody(GObj* obj, DrawPort* port);

// Dragging, driven by the tracking state machine; no undo record.
int LabelDragBeginBody(GObj* obj, Point16 point);
void LabelDragMoveBody(Point16 point);
void LabelDragEndBody(Point16 point, int real);
// The object being dragged, or null.
GObj* LabelDragObject();
