// Coordinate systems (object class 8) and axes (object class 9): their records and constructions,
// the grid-spacing and tick-step rules, the tick-label cache with its ten label templates, the
// conversions between screen positions and axis values, grid snapping and grid hits, form and
// trigonometric changes as one undoable entry, the stored records, and the drawing of grids, axis
// lines, ticks and labels.
//
// Invariants: an axis is defined only while its unit is finite and positive, a coordinate system
// only while both its units are; the spacing, step and hit loops run only on such values. An
// axis's tick cache is valid for the change counter stored in cacheStamp; its templates are either
// all ten built or none. User-interface thread only, but for AxisPaintDraw, which paint bands call
// on the plan AxisPaintPrepare made.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "geometry/straightobj.h"
#include "kernel/gobj.h"
#include "kernel/update.h"

struct MfsNode;

inline constexpr int kCoordSysPolar = 0;
inline constexpr int kCoordSysSquare = 1;
inline constexpr int kCoordSysRectangular = 2;

// The class data of a coordinate system.
struct CoordSystem {
    GObj obj;            // the common header
    double origin[2];    // screen position of the origin, copied from the first axis
    double unit[2];      // pixels per unit along the horizontal and the vertical axis
    double spacing[2];   // pixels between grid lines (rectangular) or rings (polar)
    int32_t form;        // kCoordSysPolar, kCoordSysSquare, kCoordSysRectangular
    int32_t display;     // 0 grid lines, 1 dots at the grid points
    int32_t reserved;    // cleared at set-up
    int32_t wasDefined;  // defined state after the last computation
    int32_t wasMarked;   // 1 while undo keeps it detached from the marked-object slot it held
};

// One cached tick label.
struct AxisTickEntry {
    int16_t dx;       // label origin minus tick point, pixels
    int16_t dy;       // label baseline minus tick point, pixels
    int32_t width;    // pixels
    int32_t top;      // extent above the baseline
    int32_t descent;  // extent below the baseline
    int32_t valid;    // 1 once filled for the current window and change counter
};

// One parsed label template: the tree and the text nodes of its two arguments.
struct AxisLabelTemplate {
    MfsNode* tree;
    MfsNode* arg[2];  // argument 0 the number, 1 the exponent or denominator; null when absent
};

inline constexpr int kAxisTickCacheSize = 60;
inline constexpr int kAxisTemplateCount = 10;

// The class data of an axis: a straight object (its defining points are the origin minus and
// plus 100 pixels along the axis) followed by the axis's own fields.
struct AxisObject {
    StraightObject straight;  // header, defining points, direction, screen ends
    double unit;              // pixels per unit; the axis is defined only when finite and positive
    double origin[2];         // screen position of the origin
    MfsStyle labelStyle;      // style of the tick labels
    int16_t styleSerial;      // raised whenever labelStyle is copied
    int32_t horizontal;       // 1 horizontal (x) axis, 0 vertical (y)
    int32_t trig;             // 1 values in multiples of pi
    int32_t precision;        // decimals of the label numbers
    int32_t reserved;
    double plainMin, plainMax;        // magnitudes outside are labelled in scientific form
    int32_t labelWidth, labelHeight;  // the largest label box, pixels
    Rect16 labelArea;                 // ticks and labels around the line, relative to it
    uint32_t cacheStamp;              // recomputeCount when the tick cache was last rebuilt
    int32_t cacheStampValid;          // 0 forces a rebuild
    double multiplier;                // 1, or pi for a trigonometric axis
    double step;                      // pixels between two steps (not drawn)
    double labelSpacing;              // pixels between labels (step x labelEvery)
    int32_t tickEvery;                // a tick every this many steps
    int32_t labelEvery;               // a label every this many steps
    AxisTickEntry tickCache[kAxisTickCacheSize];  // labels cacheBase ... cacheBase + 59
    int32_t cacheBase;                            // label index of tickCache[0]; -30 at set-up
    AxisLabelTemplate templates[kAxisTemplateCount];
};

// --- Class methods ---

void CoordSysCompute(GObj* obj, const ObjRef* parents);
// A coordinate system without axes is defined by its own origin and units: undefined when its
// units are not finite and positive (as one read back, whose file holds none).
void CoordSysComputeFree(GObj* obj);
void AxisCompute(GObj* obj, const ObjRef* parents);
void CoordSysPrintDraw(DrawPort* port, GObj* obj);
int CoordSysHitTest(Point16 pt, GObj* obj);
// Creation data: {form, display} as two int32_t, or null for square lines.
int CoordSysSetup(GObj* obj, void* data);
// The 8-byte stored record: u16 form, u16 display, two u16 0; 2 bytes (form only) in format 4
// and older. Results as the pickle layer's.
int CoordSysStreamRecord(PickleContext* ctx);
uint32_t CoordSysPropertyMask(GObj* obj);
int CoordSysColourCategory(GObj* obj);
void AxisPrintDraw(DrawPort* port, GObj* obj);
void AxisRelayout(GObj* obj);
// Creation data: {horizontal, trig} as two int32_t, or null for a horizontal ordinary axis.
int AxisSetup(GObj* obj, void* data);
void AxisFree(GObj* obj);
// The 4-byte stored record: u16 horizontal, u16 trig; 2 bytes in format 4 and older.
int AxisStreamRecord(PickleContext* ctx);
int AxisColourCategory(GObj* obj);

// --- Coordinate systems ---

// spacing := unit, bounds the whole plane, then the grid-spacing rule.
void CoordSysRecomputeGrid(GObj* system);
// The grid-spacing rule for the system's form, with the axes' multipliers and step tables.
void CoordSysGridSpacing(GObj* system);
// The coordinate system whose grid the current sketch snaps points to, or null when snapping
// is off.
GObj* CoordSysSnapTarget();
// Snaps a screen point (in and out) to whole units (rectangular) or to rings and 15-degree rays
// (polar). The origin and an undefined system leave it alone.
void CoordSysSnapToGrid(GObj* system, GeomPoint* pt);
// The system the object belongs to: itself, or the one system among its children and its child
// axes' children; null for none or several.
GObj* CoordSysOfObject(GObj* obj);
// The change of form and trigonometric flags: 1 when possible (and, unless testOnly, done as one
// undoable action; 0 also when that action cannot be recorded, nothing changed).
int CoordSysChange(GObj* system, int testOnly, int yTrig, int form, int xTrig);
// Performs or reverses a change entry (types 10 to 13): exchanges the payload with the live state
// and recomputes. It cannot fail, so a step can always be taken back.
void CoordSysApplyChange(void* payload, int type);
// The two parents (the axes) of a coordinate system.
void CoordSysGetAxes(GObj** axisX, GObj** axisY, GObj* system);
// The axes' trigonometric flags; returns the combined state: polar, both flags set; otherwise the
// first axis's flag.
int CoordSysGetTrigFlags(GObj* system, int* xTrig, int* yTrig);
// 1 for the square and rectangular forms.
int CoordSysFormIsRectangular(GObj* system);
// True when the system is shown, or hidden while both its axes are shown.
int CoordSysReusable(GObj* system);

// --- Axes ---

// The screen geometry of lines, rays, segments and axes (the shape genus decides): direction,
// slope, the visible ends and the bounds, after every change of the defining points. Both points
// equal make the object undefined and change nothing else.
void StraightClipToView(GObj* obj);
void AxisLayoutMetrics(GObj* axis);
void AxisStyleChanged(GObj* axis);
void AxisCopyStyle(GObj* axis);
// Stores the flag; 1 when it changed (relaid out, bounds invalidated, menus marked).
int AxisSetTrigFlag(int trig, GObj* axis);
// The axis property page's change of the flag, through the coordinate system when there is one:
// 0, or 1 when the system refuses the change.
int AxisSetTrig(int trig, GObj* axis);
// Builds the ten templates when missing; 1 when they are there.
int AxisEnsureTemplates(GObj* axis);
// Runs the step rule and invalidates the cache when the change counter moved.
void AxisEnsureTickCache(GObj* axis);
// The filled cache entry of label index n, moving the window when n lies outside it; null when
// the templates are missing or the label cannot be built.
AxisTickEntry* AxisTickEntryAt(GObj* axis, int n);
// The label tree of value index v with its template filled in (owned by the axis; valid until the
// next call); *kind the template number. Null without templates.
MfsNode* AxisLabelTree(int* kind, int absolute, GObj* axis, int64_t v);
// 1 and the screen rectangle of label n; 0 for index 0 and when no rectangle can be had.
int AxisLabelRect(GObj* axis, int n, Rect16* out);
int AxisNearestLabel(GObj* axis, double* offset, Point16 pt, double* value, Rect16* rect);
// The screen point of a value; without one, a far point on the axis (the plane bound).
void AxisPointForValue(GObj* axis, const double* value, GeomPoint* out);
// The foot of the point on the axis and its value.
void AxisProject(GObj* axis, GeomPoint pt, GeomPoint* out, double* value);
// 1 and the unit point of an axis of construction 66 whose unit point a drag may move.
int AxisUnitPoint(GObj* axis, GObj** out);
// 1 when the point lies between the axis line and the far edge of the nearest label, with that
// label's value and the point's offset from the origin along the axis.
int AxisValueAt(double* value, GObj* axis, double* offset, Point16 pt);
// Number text of the label formats: |value| in "%.*e" or "%.*f", trailing zeros and separator
// stripped, "." replaced by the decimal separator; the exponent (scientific) without "+" and
// leading zeros. Returns the number's length.
int AxisFormatNumber(double value, int precision, int scientific, char16_t* number, int capacity,
                     char16_t* exponent, int expCapacity);

// Test probe: tick-cache entries filled since start.
extern long AxisTickFills;

// --- Grid and axis drawing ---

// The steps of an axis that meet a view extent.
struct AxisStepRange {
    int64_t first;       // first step index
    int64_t count;       // steps
    int32_t tickPhase;   // first mod tickEvery, non-negative
    int32_t labelPhase;  // first mod labelEvery, non-negative
    int32_t polarOnly;   // 1: the axis belongs only to polar systems (labels show magnitudes)
};

void GridDrawRect(const Rect16* repaint, const double spacing[2], int lines, int dots,
                  int styleIndex, int highlighted, double originX, double originY, DrawPort* port,
                  const Rect16* range);
void GridDrawPolar(const Rect16* range, DrawPort* port, const double spacing[2], int lines,
                   int dots, int styleIndex, int highlighted, double originX, double originY,
                   const Rect16* repaint);
// The label opacity AxisDrawTicks draws labels with on the calling thread; the caller sets it
// before drawing.
extern thread_local float AxisLabelOpacity;
void AxisDrawTicks(DrawPort* port, GObj* axis, double labelScale);

// One tick label of a paint plan: a copy of its filled template, laid out with the context it is
// drawn with; null when AxisDrawTicks draws nothing there.
struct AxisPaintLabel {
    MfsNode* tree;   // owned by the plan
    MfsStyle style;  // the label style, the axis's colour standing in for none
    int16_t x;       // the tree's origin, port pixels
    int16_t baseline;
};

// What AxisDrawTicks would draw on a port, worked out ahead (AxisPaintPrepare) so that paint
// bands draw it reading only (AxisPaintDraw): the steps and every label in drawing order.
struct AxisPaintPlan : PaintPlan {
    const GObj* axis;
    int32_t drawn;  // 0: nothing is drawn
    AxisStepRange range;
    std::vector<AxisPaintLabel> labels;
    ~AxisPaintPlan() override;
};

// On the pass's thread: does what AxisDrawTicks would do on port before drawing (templates, tick
// cache, each label's template filled and laid out, in AxisDrawTicks's order, so the axis is left
// as a draw leaves it) and keeps a laid-out copy of each label in *plan, with the boxes where the
// labels draw in its textBoxes; grows *ink by them. 0 when a copy cannot be made (out of memory):
// the axis must then be drawn by AxisDrawTicks.
int AxisPaintPrepare(DrawPort* port, GObj* axis, AxisPaintPlan* plan, Rect16* ink);
// Draws what AxisDrawTicks draws, from the plan, with the current-port pen as AxisDrawTicks takes
// it and the labels at labelOpacity. Writes neither the axis nor the plan.
void AxisPaintDraw(DrawPort* port, GObj* axis, const AxisPaintPlan* plan, float labelOpacity);
// 1 and the visible steps of the extent [start, end] along the axis; 0 when nothing is drawn.
int AxisTickRange(GObj* axis, double start, AxisStepRange* out, double end);
void AxisDrawLabel(GObj* axis, DrawPort* port, int64_t stepIndex, double tickX, double tickY);

// Curve operations 12 and 13 of axes.
void AxisCurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param);
int AxisCurvePointForValue(GObj* path, const double* value, GeomPoint* out, double range[2]);
