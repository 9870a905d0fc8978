// Forwarders of the calculation services and their interim defaults; see calcsvc.h.
#include "calc/calcsvc.h"

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/table.h"

namespace {

// INTERIM: calculation undo entries are not built; nothing to discard.
void calcCmdFreeTemp(void*) {}
// INTERIM: calculation undo entries are not built; nothing to perform.
void calcCmdUpdateChain(void*, int) {}

void coordSysTrigFlags(GObj* system, int* xTrig, int* yTrig) {
    CoordSysGetTrigFlags(system, xTrig, yTrig);
}
// INTERIM: coordinate systems are not built; creation fails as if out of memory.
GObj* graphCreateAxesObjects(int, int, int, int, int, int, double, double) {
    return nullptr;
}
// INTERIM: coordinate systems are not built; nothing to select.
void graphSelectCoordSystem(int, int, GObj*, int) {}
// INTERIM: coordinate-system undo entries are not built; nothing to perform.
void graphUndoCoordChange(void*) {}
// INTERIM: plots are not built; no domain to swap.
void plotUndoDomainSwap(void*) {}
// INTERIM: PlotHitDomainEnd: plots are not built; no plot has a domain-end handle.
int plotHitDomainEnd(Point16, GObj*, Point16*) {
    return 0;
}
// INTERIM: PlotEquationText: function plots are not built; the equation text is empty.
void plotEquationText(char16_t* buffer, GObj*) {
    if (buffer) buffer[0] = 0;
}
// INTERIM: PlotDragDomainBegin: plots are not built; refuses.
int plotDragDomainBegin(Point16) {
    return 0;
}
// INTERIM: PlotDragDomainMove: plots are not built.
void plotDragDomainMove(Point16) {}
// INTERIM: PlotDragDomainEnd: plots are not built.
void plotDragDomainEnd(int) {}
// INTERIM: AxisHasAdjustableSystem: the test of a unit that dragging may change is not built; no
// scale can be adjusted.
int axisHasAdjustableSystem(GObj*) {
    return 0;
}
// INTERIM: CalcEditValueDialog: parameter dialogs are not built; nothing changes.
int calcEditValueDialog(GObj*) {
    return 0;
}

const CalcServices kDefault = {
    .CalcCmdFreeTemp = calcCmdFreeTemp,
    .CalcCmdUpdateChain = calcCmdUpdateChain,
    .CalcDefinitionEquals = CalcDefinitionEqualsImpl,
    .CalcDefinitionText = CalcDefinitionTextImpl,
    .CalcIsParameter = CalcIsParameterImpl,
    .CalcSetParamValue = CalcSetParamValueImpl,
    .TableDefaultStyle = TableDefaultStyleBody,
    .CoordSysAxes = CoordSysGetAxes,
    .CoordSysTrigFlags = coordSysTrigFlags,
    .CoordSysIsRectangular = CoordSysFormIsRectangular,
    .CoordSysUndoChange = CoordSysApplyChange,
    .GraphCoordSysReusable = CoordSysReusable,
    .GraphCreateAxesObjects = graphCreateAxesObjects,
    .GraphSelectCoordSystem = graphSelectCoordSystem,
    .GraphUndoCoordChange = graphUndoCoordChange,
    .PlotUndoDomainSwap = plotUndoDomainSwap,
    .PlotHitDomainEnd = plotHitDomainEnd,
    .AxisValueAtScreen = AxisValueAt,
    .PlotEquationText = plotEquationText,
    .PlotDragDomainBegin = plotDragDomainBegin,
    .PlotDragDomainMove = plotDragDomainMove,
    .PlotDragDomainEnd = plotDragDomainEnd,
    .AxisHasAdjustableSystem = axisHasAdjustableSystem,
    .CalcEditValueDialog = calcEditValueDialog,
};

const CalcServices* current = &kDefault;

}  // namespace

const CalcServices* CalcServicesDefault() {
    return &kDefault;
}

const CalcServices* CalcServicesInstall(const CalcServices* services) {
    const CalcServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

void CalcCmdFreeTemp(void* payload) {
    current->CalcCmdFreeTemp(payload);
}
void CalcCmdUpdateChain(void* payload, int undo) {
    current->CalcCmdUpdateChain(payload, undo);
}
int CalcDefinitionEquals(GObj* obj, const void* definition) {
    return current->CalcDefinitionEquals(obj, definition);
}
int CalcDefinitionText(GObj* obj, char16_t* buffer, int capacity) {
    return current->CalcDefinitionText(obj, buffer, capacity);
}
int CalcIsParameter(GObj* obj) {
    return current->CalcIsParameter(obj);
}
int CalcSetParamValue(GObj* obj, int mode, double value) {
    return current->CalcSetParamValue(obj, mode, value);
}
void CoordSysAxes(GObj** axisX, GObj** axisY, GObj* system) {
    current->CoordSysAxes(axisX, axisY, system);
}
void CoordSysTrigFlags(GObj* system, int* xTrig, int* yTrig) {
    current->CoordSysTrigFlags(system, xTrig, yTrig);
}
int CoordSysIsRectangular(GObj* system) {
    return current->CoordSysIsRectangular(system);
}
void CoordSysUndoChange(void* payload, int type) {
    current->CoordSysUndoChange(payload, type);
}
int GraphCoordSysReusable(GObj* system) {
    return current->GraphCoordSysReusable(system);
}
GObj* GraphCreateAxesObjects(int xTrig, int mode, int yTrig, int a, int b, int c, double x,
                             double y) {
    return current->GraphCreateAxesObjects(xTrig, mode, yTrig, a, b, c, x, y);
}
void GraphSelectCoordSystem(int a, int b, GObj* system, int undoable) {
    current->GraphSelectCoordSystem(a, b, system, undoable);
}
void TableDefaultStyle(MfsStyle* style, const int16_t* record) {
    current->TableDefaultStyle(style, record);
}
void GraphUndoCoordChange(void* payload) {
    current->GraphUndoCoordChange(payload);
}
void PlotUndoDomainSwap(void* payload) {
    current->PlotUndoDomainSwap(payload);
}
int PlotHitDomainEnd(Point16 point, GObj* curve, Point16* end) {
    return current->PlotHitDomainEnd(point, curve, end);
}
void PlotEquationText(char16_t* buffer, GObj* plot) {
    current->PlotEquationText(buffer, plot);
}
int AxisValueAtScreen(double* value, GObj* axis, double* offset, Point16 point) {
    return current->AxisValueAtScreen(value, axis, offset, point);
}
int PlotDragDomainBegin(Point16 point) {
    return current->PlotDragDomainBegin(point);
}
void PlotDragDomainMove(Point16 point) {
    current->PlotDragDomainMove(point);
}
void PlotDragDomainEnd(int real) {
    current->PlotDragDomainEnd(real);
}
int AxisHasAdjustableSystem(GObj* axis) {
    return current->AxisHasAdjustableSystem(axis);
}
int CalcEditValueDialog(GObj* obj) {
    return current->CalcEditValueDialog(obj);
}
