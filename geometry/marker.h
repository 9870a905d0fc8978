// The marker tool: marks put on a sketch with the mouse or a pen. One gesture, chosen by what lies
// under the press and how the pointer then moves, does one of five things: a live angle-mark
// preview that becomes an angle mark on release (from a point where arms meet, from a straight
// object toward another that crosses it, or along a straight object: a straight angle); a segment
// mark at a click on a straight object or path; a tick cycle (click) or a slide (drag) of a
// segment mark; a ring cycle of an angle mark; a freehand ink stroke anywhere else.
//
// The gesture runs through the tracking's callback states; its preview is an overlay drawn after
// the sketch's objects. Every object a preview or the tool names is held by handle: one deleted
// while the button is held is seen as gone, and the commit then fails cleanly.
#pragma once

#include <cstdint>

#include "geometry/geom.h"
#include "kernel/arena.h"
#include "kernel/clock.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tools/toolsvc.h"

struct GObj;

// Actions of the tool.
inline constexpr int kMarkActPreviewOrClick = 0;  // pressed where a line preview could start
inline constexpr int kMarkActClickOrInk = 1;      // pressed on a straight object or a path
inline constexpr int kMarkActClickOrSlide = 2;    // pressed on a segment mark
inline constexpr int kMarkActCreate = 4;          // a segment mark at the click
inline constexpr int kMarkActCycleTicks = 5;
inline constexpr int kMarkActCycleRings = 6;
inline constexpr int kMarkActPreview = 7;  // the angle preview follows the pointer
inline constexpr int kMarkActInk = 8;
inline constexpr int kMarkActSlide = 9;
inline constexpr int kMarkActNone = 10;

inline constexpr int kMarkClickMs = 500;     // a press held longer is no click
inline constexpr int kMarkClickSlack = 6;    // pixels a click may move in x or in y
inline constexpr int kMarkNearRadius = 120;  // pointer distance where the wide sector begins

// One arm of a previewed angle: a direction (radians, screen sense) leaving the vertex along an
// object. index: 0 forward, 1 backward along a straight object; on a polygon 2 + the index of the
// neighbouring vertex the edge runs to.
struct MarkArm {
    double direction;
    ObjRef obj;
    int32_t index;
};

struct MarkPreview {
    Overlay overlay;            // drawn by MarkPreviewDraw; on the stack while the preview lives
    int32_t valid;              // the preview shows an angle
    double wideRadius;          // radius of the wide-sector ring, 0 none
    double wideStart, wideEnd;  // directions of the wide sector
    Rect16 bounds;              // what the preview covers (invalidated on every change)
    ObjRef highlighted;         // shown pressed while the preview is valid, or 0
    int32_t arrow;              // the ring carries an arrow
    int32_t arrowFlips;         // direction bit of the arrow
    double vertex[2];           // of the previewed angle
    double radius;              // ring radius
    MarkArm first, second;      // the angle runs from the first arm to the second, positively
    int32_t swapped;            // the arms were exchanged to keep the sweep positive
    ObjRef vertexPoint;         // the point pressed on (vertex previews), else 0
    ObjRef line;                // the straight object pressed on (line previews), else 0
    double foot[2];             // the press point's nearest point on the line
    double footParam;           // its parameter on the line
    ObjRef straightPoint;       // the vertex of a straight-angle preview, or 0
    int32_t leftLine;           // the pointer has left the pressed line's band
    int32_t side;               // side of the line where the pointer is
    Point16 lastPoint;          // pointer position when the side last changed
    int32_t sideChanges;        // how often the side changed
    double crossingParam;       // where the pointer's path last crossed the line
    ObjRef crossObj;            // the other straight object of a line preview, or 0
};

struct MarkToolStateRecord {
    int32_t action;        // kMarkAct...; kMarkActNone between gestures
    MarkPreview* preview;  // the live preview of actions 0 and 7, else null
    Point16 pressPoint;    // where the gesture began
    ClockStamp deadline;   // press time + 500 ms
    ObjRef target;         // the object pressed on (segment mark, path), or 0
};

extern MarkToolStateRecord MarkToolState;

// The tool's begin hook (tracking states 5 and 6): sets the hover cursor (26 where a preview could
// start and over an angle mark, 24 over a straight object or a path, 25 over a segment mark, 22
// elsewhere), installs MarkToolTrack, stores null in *user; returns 1.
int MarkToolBegin(GObj* owner, const int16_t* point, int modifiers, void** user, int* cursor,
                  TrackCallback* callback);
// The tracking callback: code 0 cancel, 1 hover, 2 press, 3 drag, 4 release.
int MarkToolTrack(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                  int* cursor);
// The object under the point that the tool takes (MarkToolAccept), or null.
GObj* MarkToolPick(int modifiers, Point16 point);
// Takes areas only near their boundary, any path, marks, points and straight objects.
int MarkToolAccept(GObj* obj, Point16 point);
// Whether a preview can start on the object: a point where two or more arms meet (*kind 1), a
// straight object met by another shown, defined straight object that offers an arm at the
// meeting point (*kind 0). With a point, the object must also be hit there.
int MarkCanPreview(const Point16* point, GObj* obj, int* kind);
// The arms at the vertex, sorted by direction in [0, 2 pi): every shown, defined straight object
// whose bounds contain it and that passes within 0.1 pixel of it (a line or axis both ways, a ray
// forward and, more than 4 pixels from its start, backward, a segment toward each end more than 4
// pixels away), and the two edges at every polygon vertex within 0.1 pixel. Up to capacity are
// written; returns how many.
int MarkEnumArms(GeomPoint vertex, MarkArm* out, int capacity);
// Starts a preview on a point or straight object pressed at point; 0 (no preview, *out null)
// when none can start or memory is short. With highlight the object is shown pressed while the
// preview is valid.
int MarkToolBeginPreview(int highlight, GObj* obj, MarkPreview** out, Point16 point);
// Updates the preview for the pointer; returns whether it is valid.
int MarkToolDrag(Point16 point, MarkPreview* preview);
// Invalidates its bounds, takes it off the overlay stack and frees it (null: nothing).
void MarkPreviewFree(MarkPreview* preview);
// Frees the preview and, when it was valid, creates the angle mark with the points it needs into
// *batch. 1 when a mark was made (*mark, when given: the mark, which may be an equal one that
// existed and is then not in the batch); 0 otherwise, the batch then rolled back to its length at
// the call (objects made destroyed, points shown hidden again), *mark null.
int MarkToolCommit(MarkPreview* preview, ArenaList* batch, GObj** mark = nullptr);
// The ink phase of action 8: 0 begins a stroke, 1 ends it, 2 finishes a pending ink drawing.
void MarkToolInkPhase(int phase, int modifiers);

// The three points of the angle of two rays or segments that share an end point: out[0] a point
// on the first arm, out[1] the vertex, out[2] a point on the second arm, the arms ordered so that
// the angle from the first to the second is the smaller one in the positive sense. The vertex is
// the intersection of the two objects (an equal existing point serves; for two images under one
// transformation, the image of their pre-images' vertex); each arm point is the best point lying
// on the arm more than 10 pixels from the vertex (one related to the line by its construction
// first, then a shown one, then one with its label shown, then the nearer to that target), a
// hidden one being shown, else the image of the pre-images' arm point, else a new point on the
// object 2.5 angle-mark radii of the default size from the vertex. What is created or shown is
// appended to the batch. 1 on success; 0 when the objects share no end point or an object cannot
// be had, the batch then rolled back to its length at the call.
int MarkAngleOfLines(GObj* lineA, GObj* lineB, ArenaList* batch, GObj* out[3]);
