// The calculation and graph services that the kernel calls: calculation and parameter objects,
// coordinate systems and plots' undo entries. The free functions forward through the installed
// CalcServices record, so tests can put a recording fake in its place. Records change only on the
// user-interface thread, never during a worker-pool job.
#pragma once

#include "kernel/rect16.h"

struct GObj;

// The unit and graph defaults each sketch keeps (SketchRecord::unitBlock).
struct CalcUnitBlock {
    double length[2];  // the preferred unit length, pixels
    double angle[2];   // radians
    double scale[2];   // scale factors
};

struct CalcServices {
    void (*CalcCmdFreeTemp)(void* payload);
    void (*CalcCmdUpdateChain)(void* payload, int undo);
    int (*CalcDefinitionEquals)(GObj* obj, const void* definition);
    int (*CalcDefinitionText)(GObj* obj, char16_t* buffer, int capacity);
    int (*CalcIsParameter)(GObj* obj);
    void (*CalcSetParamValue)(GObj* obj, int mode, double value);
    void (*CoordSysAxes)(GObj** axisX, GObj** axisY, GObj* system);
    int (*CoordSysIsRectangular)(GObj* system);
    void (*CoordSysUndoChange)(void* payload, int type);
    int (*GraphCoordSysReusable)(GObj* system);
    GObj* (*GraphCreateAxesObjects)(GObj* axisX, int mode, GObj* axisY, int a, int b, int c,
                                    double x, double y);
    void (*GraphSelectCoordSystem)(int a, int b, GObj* system, int undoable);
    void (*GraphUndoCoordChange)(void* payload);
    void (*PlotUndoDomainSwap)(void* payload);
    int (*PlotHitDomainEnd)(Point16 point, GObj* curve, Point16* end);
    int (*AxisValueAtScreen)(double* value, GObj* axis, double* offset, Point16 point);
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
// Length + 1 of the calculation's definition text, copied into buffer when given.
int CalcDefinitionText(GObj* obj, char16_t* buffer, int capacity);
// 1 when the object is a number, distance or angle parameter.
int CalcIsParameter(GObj* obj);
void CalcSetParamValue(GObj* obj, int mode, double value);
// The two axes of a coordinate system.
void CoordSysAxes(GObj** axisX, GObj** axisY, GObj* system);
// 1 when the coordinate system's rectangular flag is set.
int CoordSysIsRectangular(GObj* system);
// Undo entry types 10 to 13 (coordinate-system changes); the undo-handler rule of
// CalcCmdUpdateChain holds.
void CoordSysUndoChange(void* payload, int type);
int GraphCoordSysReusable(GObj* system);
// A new coordinate system with its axes, or null when out of memory.
GObj* GraphCreateAxesObjects(GObj* axisX, int mode, GObj* axisY, int a, int b, int c, double x,
                             double y);
void GraphSelectCoordSystem(int a, int b, GObj* system, int undoable);
// Undo entry type 16; the undo-handler rule of CalcCmdUpdateChain holds.
void GraphUndoCoordChange(void* payload);
// Undo entry type 9; the undo-handler rule of CalcCmdUpdateChain holds.
void PlotUndoDomainSwap(void* payload);
// The domain-end handle of a plot near the point: 0 none, 1 the start end, 2 the final end
// (its pixel in *end).
int PlotHitDomainEnd(Point16 point, GObj* curve, Point16* end);
// 1 when the point lies on the tick-number scale of the axis, with the value of the tick label
// there and that tick's screen distance from the axis origin.
int AxisValueAtScreen(double* value, GObj* axis, double* offset, Point16 point);
