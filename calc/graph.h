// The Graph menu's commands: coordinate systems, grids and plotting through dialogs. Each command
// is a plain function of the command table's shape (execute handlers take the row's argument,
// state handlers fill the row's text, form, execute index and argument and answer enabled); the
// command table binds them. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "kernel/objref.h"

struct GObj;

// Creation flags of a new coordinate system: the parents taken from the selection.
inline constexpr int kAxesFromOrigin = 1;        // the first selected point is the origin
inline constexpr int kAxesFromLength = 2;        // a selected length is the horizontal unit
inline constexpr int kAxesFromSecondLength = 4;  // a second length is the vertical unit
inline constexpr int kAxesFromCircle = 8;        // a selected circle is the unit circle
inline constexpr int kAxesFromUnitPoint = 16;    // a further selected point is the unit point

// The default unit of new axes in pixels: the pixel size of the current sketch's distance unit,
// multiplied by 10 until it is at least 10 (a size that is not finite and positive counts as 1).
double GraphDefaultUnit();

// Builds a new coordinate system with its axes as one creation batch (one undo record): the
// trigonometric flags of the two axes, the form (kCoordSys...), the creation flags, the hidden
// flag (the system and its axes are made hidden), the fit flag (the scale is chosen to cover the
// suggested magnitudes x and y in the sketch's window). The axes' labels are shown and the system
// is marked (slot 24). Null when something fails; the sketch is then as before.
GObj* GraphCreateAxesObjectsImpl(int xTrig, int form, int yTrig, int creationFlags, int hidden,
                                 int fit, double x, double y);

// Hides (hide 1) or shows the system. With withAxes its axes and the unit objects of its axes
// that serve nothing else change with it as one undo record (the selection cleared, on showing
// the shown objects selected); otherwise only the system, with undo.
void GraphSelectCoordSystemImpl(int hide, int unused, GObj* system, int withAxes);

// Execute 26, Define Coordinate System (argument: creation flags). With a system in the sketch
// alert 129 or 130 asks first; No shows a hidden one with its axes and marks it.
void CoordSystemCommand(int32_t creationFlags);
// Execute 27, Show and Hide Grid or Coordinate System: bit 0 the new hidden state, bit 1 with the
// axes.
void GridAxesCommand(int32_t argument);
// Execute 31: argument 0 polar, 1 square, 2 rectangular, 3 toggles the trigonometric axes. When
// trigonometric axes are switched on in a degree sketch alert 143 offers radians.
void GraphGridFormCommand(int32_t argument);
// The trigonometric flags a change from presentForm to newForm (or, with toggle, a toggle) gives.
void GraphTrigFlagsFor(int presentForm, int newForm, int toggle, int x, int y, int* nx, int* ny);
// Execute 78: the grid's display (1 dots, 0 lines) as an undoable action; the grid is shown.
void GraphDottedGridCommand(int32_t display);
// State handler 7, the grid-form rows (arguments 64 to 66 the forms, 67 the trigonometric axes,
// any other the dotted grid).
int CoordSysMenuState(int item, int rowArgument, int* text, int* form, int* execute,
                      int32_t* argument);

// The marked coordinate system of the current sketch (mark slot 24) when it is defined, else null.
GObj* GraphMarkedSystem();
// The marked coordinate system, else the best existing one (none is created).
GObj* GraphExistingSystem();

// Execute 28: flips the current sketch's Snap Points option (no undo), refreshes the view and
// marks the coordinate-system menu rows for update.
void GraphToggleSnapPoints(int32_t argument);
// State handler 11, the Snap Points row: "Čvorovi", execute 28, checked while snapping is on;
// enabled when a marked, defined coordinate system exists.
int GraphSnapMenuState(int item, int rowArgument, int* text, int* form, int* execute,
                       int32_t* argument);

// --- Plotting through dialogs ---

// Whether the current sketch measures angles in degrees (else radians).
bool GraphDegreeSketch();

// A coordinate or value field of a plot dialog: a picked value object, or a typed number.
struct GraphValueSlot {
    GObj* object;  // a value object (genus 28 or a descendant), or null
    double value;  // the typed number, read when there is no object
};

// The data of the Plot Points dialog (dialog kind 7).
struct PlotPointsRecord {
    int32_t form;  // 1 rectangular (x, y), 0 polar (r, theta)
    GraphValueSlot first;
    GraphValueSlot second;
    int32_t plotNow;  // set by the plot button; the callback plots and clears it
    int32_t editing;  // 1 when the command edits an existing plotted point
};

// Converts the typed values of a Plot Points record between the forms (toPolar 1: from (x, y) to
// (r, theta)); theta is in degrees when degrees is set. A value taken from an object keeps its
// object and is not converted; its current value takes part in the conversion.
void PlotPointsConvert(PlotPointsRecord* record, int toPolar, int degrees);

// Execute 29, Plot Points: with one plotted point (rows 77 to 84) selected it edits that point,
// else each press of the plot button plots a new point.
void PlotPointsCommand(int32_t argument);
// The dialog's callback: converts the values when the form changed and plots on the plot-now
// request. user is the command's record (PlotPointsRecord first). 0: the dialog need not reload.
int PlotPointsCallback(void* user);

// Undo entry type 16: the payload's layout.
struct GraphCoordPayload {
    ObjRef point;
    uint32_t construction;
    ArenaList parents;  // owned by the entry while the point does not hold it
    uint32_t reserved;
    double values[2];
};
static_assert(sizeof(GraphCoordPayload) == 32);
inline constexpr int kUndoGraphCoord = 16;
// The handler of entry type 16: exchanges the point's construction, parent list and two stored
// values with the entry's and recomputes the point with its dependents.
void GraphUndoCoordChangeImpl(void* payload);
// The discard of entry type 16: frees the parent list the entry holds.
void GraphUndoCoordFreeImpl(void* payload);

struct MfsNode;

// The data of the Plot Value dialog (dialog kind 8).
struct PlotValueRecord {
    GraphValueSlot value;
    GObj* axis;        // the path the value is plotted on
    MfsNode* caption;  // the information line, owned by the record
    int32_t flags;     // bit 0: OK allowed
};

// The information line's form: 0 the value lies in the path's domain, 1 it does not, 2 the value
// object is undefined.
int PlotValueInfoKind(const PlotValueRecord* record);
// Builds the information line into record->caption (the old one freed) and the flags. 0, or 100
// when out of memory (no caption then).
int PlotValueRefresh(PlotValueRecord* record);
// Execute 30, Plot Value.
void PlotValueCommand(int32_t argument);
// Whether a value plotted on the path (construction 110: the value of the measurement) lies in
// the path's plottable domain: 0 when the path's value-to-point operation puts it outside, else 1
// (inside, a path without that operation, or a value undefined now, which a later change may
// bring inside).
int PlotDomainContains(GObj* path, int construction, GObj* measurement);

// The data of the Plot Parametric Curve dialog (dialog kind 9).
struct PlotCurveRecord {
    MfsNode* caption;  // the header before "="
    GObj* first;       // x(t) or r(t)
    GObj* second;      // y(t) or theta(t)
    int32_t form;      // 1 polar, 0 rectangular
    double minimum;
    MfsNode* domainCaption;
    double maximum;
};

// The domain a new parametric curve starts from: the last one used (initially [0, 1]).
void PlotCurveRememberedDomain(double* minimum, double* maximum);
// Puts the remembered domain back to [0, 1] (tests).
void PlotCurveResetMemory();
// Execute 79, Plot Parametric Curve.
void PlotCurveCommand(int32_t argument);

// A node showing the object's label applied to the parameter "t": "f(t)". Null when out of
// memory; the caller owns it.
MfsNode* PlotCaptionNode(GObj* obj);
