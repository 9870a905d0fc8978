// The calculation and graph services that the kernel calls: calculation and parameter objects,
// coordinate systems and plots' undo entries. The free functions forward through the installed
// CalcServices record, so tests can put a recording fake in its place. Records change only on the
// user-interface thread, never during a worker-pool job.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

struct GObj;
struct MfsStyle;

struct CalcServices {
    void (*CalcCmdFreeTemp)(void* payload);
    void (*CalcCmdUpdateChain)(void* payload, int undo);
    int (*CalcDefinitionEquals)(GObj* obj, const void* definition);
    int (*CalcDefinitionText)(GObj* obj, char16_t* buffer, int capacity);
    int (*CalcIsParameter)(GObj* obj);
    int (*CalcSetParamValue)(GObj* obj, int mode, double value);
    void (*TableDefaultStyle)(MfsStyle* style, const int16_t* record);
    void (*CoordSysAxes)(GObj** axisX, GObj** axisY, GObj* system);
    void (*CoordSysTrigFlags)(GObj* system, int* xTrig, int* yTrig);
    int (*CoordSysIsRectangular)(GObj* system);
    void (*CoordSysUndoChange)(void* payload, int type);
    int (*GraphCoordSysReusable)(GObj* system);
    GObj* (*GraphCreateAxesObjects)(int xTrig, int form, int yTrig, int creationFlags, int hidden,
                                    int fit, double x, double y);
    void (*GraphSelectCoordSystem)(int hide, int unused, GObj* system, int withAxes);
    void (*GraphUndoCoordChange)(void* payload);
    void (*PlotUndoDomainSwap)(void* payload);
    int (*PlotHitDomainEnd)(Point16 point, GObj* curve, Point16* end);
    int (*AxisValueAtScreen)(double* value, GObj* axis, double* offset, Point16 point);
    void (*PlotEquationText)(char16_t* buffer, GObj* plot);
    int (*PlotDragDomainBegin)(GObj* curve, Point16 point);
    void (*PlotDragDomainMove)(Point16 point);
    void (*PlotDragDomainEnd)(int real);
    int (*AxisHasAdjustableSystem)(GObj* axis);
    int (*CalcEditValueDialog)(GObj* obj);
    void (*GraphUndoCoordFree)(void* payload);
    void (*CalcCmdNewCalculation)(int flags);
    void (*TableAddEntry)(GObj* table);
    int (*TableRemoveLastRow)(GObj* table);
};

const CalcServices* CalcServicesDefault();
const CalcServices* CalcServicesInstall(const CalcServices* services);

// Discard of undo entry type 15.
void CalcCmdFreeTemp(void* payload);
// Undo entry type 15 (a chain of calculation objects). Undo handlers do not fail, and after one has
// applied an entry it can apply it in the other direction at once: a step that fails in a later
// entry takes its earlier entries back that way.
void CalcCmdUpdateChain(void* payload, int undo);
// 1 when the calculation already holds that definition.
int CalcDefinitionEquals(GObj* obj, const void* definition);
// The calculation's definition text: with a buffer the characters written (cut to capacity - 1,
// terminated), without one the full length; the terminator is never counted.
int CalcDefinitionText(GObj* obj, char16_t* buffer, int capacity);
// 1 when the object is a number, distance or angle parameter.
int CalcIsParameter(GObj* obj);
// Sets a parameter's value (mode 1 undoable); 1, or 0 when the value cannot be set.
int CalcSetParamValue(GObj* obj, int mode, double value);
// The style of an older 6-byte style record {flags, size, font}: the font stays, the size is
// taken, bold, italic and underline are 2 for flag bits 0, 1 and 2 (else 1), the rest 1 and the
// size steps 0.
void TableDefaultStyle(MfsStyle* style, const int16_t* record);
// The two axes of a coordinate system.
void CoordSysAxes(GObj** axisX, GObj** axisY, GObj* system);
// The trigonometric flags of a coordinate system's horizontal and vertical axes.
void CoordSysTrigFlags(GObj* system, int* xTrig, int* yTrig);
// 1 when the coordinate system's rectangular flag is set.
int CoordSysIsRectangular(GObj* system);
// Undo entry types 10 to 13 (coordinate-system changes); the undo-handler rule of
// CalcCmdUpdateChain holds.
void CoordSysUndoChange(void* payload, int type);
int GraphCoordSysReusable(GObj* system);
// A new coordinate system with its axes, or null when out of memory: the x axis's trigonometric
// flag, the form, the y axis's flag, the creation flags, the hidden flag, the fit flag, and the
// suggested magnitudes the scale covers.
GObj* GraphCreateAxesObjects(int xTrig, int form, int yTrig, int creationFlags, int hidden, int fit,
                             double x, double y);
// Hides (hide 1) or shows the coordinate system, with withAxes also its axes and the unit objects
// that serve only them, as one undoable action.
void GraphSelectCoordSystem(int hide, int unused, GObj* system, int withAxes);
// Undo entry type 16; the undo-handler rule of CalcCmdUpdateChain holds.
void GraphUndoCoordChange(void* payload);
// Discard of undo entry type 16.
void GraphUndoCoordFree(void* payload);
// Undo entry type 9; the undo-handler rule of CalcCmdUpdateChain holds.
void PlotUndoDomainSwap(void* payload);
// The domain-end handle of a plot near the point: 0 none, 1 the start end, 2 the final end
// (its pixel in *end).
int PlotHitDomainEnd(Point16 point, GObj* curve, Point16* end);
// 1 when the point lies on the tick-number scale of the axis, with the value of the tick label
// there and that tick's screen distance from the axis origin.
int AxisValueAtScreen(double* value, GObj* axis, double* offset, Point16 point);
// The plot's equation as its label text into buffer (kLabelTextMax + 1 units, terminated).
void PlotEquationText(char16_t* buffer, GObj* plot);
// Begins dragging the curve's domain end under the point; 0 when refused.
int PlotDragDomainBegin(GObj* curve, Point16 point);
// One step of the domain-end drag.
void PlotDragDomainMove(Point16 point);
// Ends the domain-end drag (real 0: aborted).
void PlotDragDomainEnd(int real);
// 1 when the axis belongs to a coordinate system whose unit may be changed by dragging its scale.
int AxisHasAdjustableSystem(GObj* axis);
// Runs the value dialog of a parameter; 1 when the value changed.
int CalcEditValueDialog(GObj* obj);
// Flags of the calculator command.
inline constexpr int kCalcCmdFunction = 1;   // a function, else a calculation
inline constexpr int kCalcCmdEdit = 2;       // edit the first selected object, else create
inline constexpr int kCalcCmdPlot = 4;       // also plot the new function
inline constexpr int kCalcCmdParameter = 8;  // a bare value
// The calculator command with those flags.
void CalcCmdNewCalculation(int flags);
// Adds an entry (a row of the current values) to a value table.
void TableAddEntry(GObj* table);
// Removes the table's last row; 0 when it has too few rows to lose one.
int TableRemoveLastRow(GObj* table);
