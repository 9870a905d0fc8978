// Forwarders of the calculation services and their interim defaults; see calcsvc.h.
#include "calc/calcsvc.h"

#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "calc/plot.h"
#include "calc/table.h"
#include "geometry/objclass.h"

namespace {

// Differs from the public CoordSysTrigFlags only in the case of its first letter. The default
// table needs this one, since the public function calls back through the table.
void coordSysTrigFlags(GObj* system, int* xTrig, int* yTrig) {
    CoordSysGetTrigFlags(system, xTrig, yTrig);
}
// Dragging an axis's numbers may change its scale when the axis is defined, belongs to one
// coordinate system and takes its unit from a unit point a drag may move. Axes of a length or of
// a unit circle, and axes of no system, cannot be rescaled that way.
int axisHasAdjustableSystem(GObj* axis) {
    // The null test comes first because the class and defined flag are read through the pointer.
    // An undefined axis gives 0 before its system or unit point is looked up.
    if (!axis || axis->objClass != kClassAxis || !axis->defined) return 0;
    // Both lookups must succeed, and the unit point is sought only once a system was found. An
    // axis with a system but no unit point therefore gives 0.
    return CoordSysOfObject(axis) && AxisUnitPoint(axis, nullptr) ? 1 : 0;
}
// The value prompt of an existing parameter.
int calcEditValueDialog(GObj* obj) {
    // Definition, genus and name buffer serve only the prompt for a new parameter, so they stay
    // empty here. The object must not be null, or the prompt would take that other path without
    // them.
    return CalcEditValueDialogImpl(nullptr, obj, nullptr, nullptr, 0);
}

// Each entry must name an implementation, not the public forwarder of the same service, which
// would call itself through this table without end. Entries follow the member order of
// CalcServices, as designated initializers require. A member left out gets no implementation from
// here.
const CalcServices kDefault = {
    .CalcCmdFreeTemp = CalcCmdFreeTempImpl,
    .CalcCmdUpdateChain = CalcCmdUpdateChainImpl,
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
    .GraphCreateAxesObjects = GraphCreateAxesObjectsImpl,
    .GraphSelectCoordSystem = GraphSelectCoordSystemImpl,
    .GraphUndoCoordChange = GraphUndoCoordChangeImpl,
    .PlotUndoDomainSwap = PlotUndoDomainSwapImpl,
    .PlotHitDomainEnd = PlotHitDomainEndImpl,
    .AxisValueAtScreen = AxisValueAt,
    .PlotEquationText = PlotEquationTextImpl,
    .PlotDragDomainBegin = PlotDragDomainBeginImpl,
    .PlotDragDomainMove = PlotDragDomainMoveImpl,
    .PlotDragDomainEnd = PlotDragDomainEndImpl,
    .AxisHasAdjustableSystem = axisHasAdjustableSystem,
    .CalcEditValueDialog = calcEditValueDialog,
    .GraphUndoCoordFree = GraphUndoCoordFreeImpl,
    .CalcCmdNewCalculation = CalcCmdNewCalculationImpl,
    .TableAddEntry = TableAddEntryBody,
    .TableRemoveLastRow = TableRemoveLastRowBody,
};

// Never null, so the forwarders call through it unchecked. It points at the installed table and
// makes no copy, so that table must outlive its installation.
const CalcServices* current = &kDefault;

}  // namespace

const CalcServices* CalcServicesDefault() {
    return &kDefault;
}

// Replaces the whole table without merging, so a caller's table must fill every service that may
// be called. The result lets the caller restore the earlier state: installing A over the defaults
// returns the default table, and installing null then returns A and brings the defaults back.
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
// By default a null buffer yields the full length without the terminator: a text of 12 characters
// needs a capacity of 13.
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
// The form stands between the two trig flags. All three are ints, so the compiler accepts swapped
// arguments.
GObj* GraphCreateAxesObjects(int xTrig, int form, int yTrig, int creationFlags, int hidden, int fit,
                             double x, double y) {
    return current->GraphCreateAxesObjects(xTrig, form, yTrig, creationFlags, hidden, fit, x, y);
}
void GraphSelectCoordSystem(int hide, int unused, GObj* system, int withAxes) {
    current->GraphSelectCoordSystem(hide, unused, system, withAxes);
}
void TableDefaultStyle(MfsStyle* style, const int16_t* record) {
    current->TableDefaultStyle(style, record);
}
void GraphUndoCoordChange(void* payload) {
    current->GraphUndoCoordChange(payload);
}
void GraphUndoCoordFree(void* payload) {
    current->GraphUndoCoordFree(payload);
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
// Move and End receive no curve and rely on what Begin was given, so one drag should run from
// Begin to End on the same installed table.
int PlotDragDomainBegin(GObj* curve, Point16 point) {
    return current->PlotDragDomainBegin(curve, point);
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
void CalcCmdNewCalculation(int flags) {
    current->CalcCmdNewCalculation(flags);
}
void TableAddEntry(GObj* table) {
    current->TableAddEntry(table);
}
int TableRemoveLastRow(GObj* table) {
    return current->TableRemoveLastRow(table);
}
