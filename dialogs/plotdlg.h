// The rules of the plot dialogs, free of the toolkit: the fit and placement of the row of two
// coordinate fields and the dialog's automatic size, the texts and buttons of the Plot Points
// dialog, the hover mode that follows the focused field and where the focus goes after a pick.
#pragma once

#include <cstdint>
#include <vector>

#include "dialogs/dlglayout.h"

class DlgControls;
struct DlgExchange;
struct PlotPointsRecord;
struct PlotValueRecord;
struct PlotCurveRecord;
struct TablePlotDataRecord;

inline constexpr int kPlotPointsTemplate = 185;
inline constexpr int kPlotValueTemplate = 306;
inline constexpr int kPlotCurveTemplate = 311;
inline constexpr int kPlotDataTemplate = 273;

// Control ids shared by the three dialogs.
inline constexpr int kPlotFirstEdit = 1141, kPlotSecondEdit = 1142;
inline constexpr int kPlotFirstDisplay = 1449, kPlotSecondDisplay = 1450;
inline constexpr int kPlotOpenStatic = 1451, kPlotCommaStatic = 1452, kPlotCloseStatic = 1143;
inline constexpr int kPlotButton = 10;  // Plot Points' plot button
inline constexpr int kPlotRectangular = 1139, kPlotPolar = 1140;
inline constexpr int kPlotValueCaption = 1567;
inline constexpr int kPlotCurveCaption = 1707, kPlotCurveDomainCaption = 1710;
inline constexpr int kPlotDomainMinimum = 1708, kPlotDomainMaximum = 1709;

// The dialog kinds the rules are told apart by.
enum class PlotDialogKind { kPoints, kValue, kCurve };

// The fitted sizes of the two fields and the row's height.
struct PlotRowFit {
    DlgPoint first, second;
    int32_t rowHeight;
};

// Fits the two fields of a row into the client size available: margin is the client size minus
// the fields' sizes when the dialog was measured (x: the sum of the widths, y: the taller
// height). The row is as high as the taller natural height, at most what the margin leaves; the
// widths share what the margin leaves in proportion to their natural widths (never more than
// natural, truncated), a field below its minimum width takes the lack from the other, the
// second never below its minimum and the first never below its own; heights lie between the
// minimum and the row height.
PlotRowFit PlotFitRow(DlgPoint available, DlgPoint margin, DlgPoint natural1, DlgPoint natural2,
                      DlgPoint minimum1, DlgPoint minimum2);

// One piece of the row: its rectangle in the template and which field it is (-1 a static, 0 the
// first field, 1 the second).
struct PlotRowPiece {
    DlgBox box;
    int field;
};

// Places the pieces: each keeps its template left edge shifted right by the width changes of
// the fields before it, takes its fitted size when it is a field, and is centred vertically in
// the row (truncated).
std::vector<DlgBox> PlotPlaceRow(const std::vector<PlotRowPiece>& pieces, const PlotRowFit& fit,
                                 int32_t rowTop);

// The dialog's client size for its fields: each field counts with the larger of its natural
// and starting size; margin + the widths, margin + the taller height + extraHeight (the Plot
// Value caption); above 799 wide becomes 800, above 599 high 600, never below initial.
DlgPoint PlotAutoSize(DlgPoint margin, DlgPoint natural1, DlgPoint natural2, DlgPoint start1,
                      DlgPoint start2, int32_t extraHeight, DlgPoint initial);

// The hover mode that follows the focused control: the first field (edit or display) 2 and the
// second 4 for points and value, the curve's displays 1 and 2; 255 for any other control.
int PlotHoverModeForFocus(PlotDialogKind kind, int focusedId);

// The field (0 first, 1 second) a control belongs to, -1 for another control.
int PlotFieldOf(int id);

// Plot Points after a pick with a field focused: from the first to the second; from the second
// to the plot button when the first has a value, else back to the first. 0 for no move.
int PlotPointsPickFocus(int focusedField, bool firstHasValue);
// Plot Value after a pick of kind 2 (a value: focus to the axis display) or 3 (an axis: OK when
// the value field has a value, else its edit); 0 for another kind.
int PlotValuePickFocus(int pickKind, bool valueHasValue);
// Plot Curve after a pick into the focused display (0 or 1): the other display, or OK when that
// one shows a function already.
int PlotCurvePickFocus(int focusedField, bool otherShowsFunction);

// Plot Points: the form radios and the closing static (")" rectangular, "rad )" or "° )" polar
// by the angle unit); with values, the edits of the fields without an object show the typed
// values.
void PlotPointsLoad(DlgControls* dlg, const PlotPointsRecord* record, bool radians, bool values);
// The form, then each field without an object reads its edit (reported through ctx).
bool PlotPointsSave(DlgControls* dlg, PlotPointsRecord* record, DlgExchange* ctx);
// Whether a field has a value: its object, or an edit whose text evaluates.
bool PlotPointsFieldHasValue(DlgControls* dlg, const PlotPointsRecord* record, int field);
// The buttons: the plot button enabled with "Crtajte" or "Uređivanje" (editing), Cancel
// "Prekini" until a point was plotted, then "Gotovo". The default button's id: the plot
// button when both fields have a value, else Cancel.
int PlotPointsButtons(DlgControls* dlg, const PlotPointsRecord* record, bool plotted);

// Plot Value: the value field reads its edit when it shows no object.
bool PlotValueSave(DlgControls* dlg, PlotValueRecord* record, DlgExchange* ctx);
// OK by bit 0 of the flags.
void PlotValueButtons(DlgControls* dlg, const PlotValueRecord* record);

// Plot Curve: the form radios and OK (only with both functions); the domain edits.
void PlotCurveLoad(DlgControls* dlg, const PlotCurveRecord* record);
bool PlotCurveSave(DlgControls* dlg, PlotCurveRecord* record, DlgExchange* ctx);

// Plot Data (a table's columns as points): the example, the column buttons and the form radios.
inline constexpr int kPlotDataExample = 1368, kPlotDataXButton = 1369, kPlotDataYButton = 1370;
inline constexpr int kPlotDataRectangular = 1266, kPlotDataPolar = 1267;
// What the column buttons send when pressed: their id + 2000.
inline constexpr int kPlotDataXCommand = 3369, kPlotDataYCommand = 3370;

// The index in the record's names of a column button's axis name (axis 0 the first coordinate,
// 1 the second): "x" and "y" in the rectangular form, "r" and "θ" in the polar form.
int PlotDataAxisNameIndex(const TablePlotDataRecord* record, int axis);
// The index in the record's names and usable flags of a pop-up item (item c + 1 is column c), -1
// for an item that is no column.
int PlotDataItemIndex(const TablePlotDataRecord* record, int item);
// Whether a pop-up item is a column that can be plotted (numeric).
bool PlotDataItemUsable(const TablePlotDataRecord* record, int item);
// A chosen pop-up item for an axis: a usable column other than the current choice becomes the
// choice. Whether the choice changed.
bool PlotDataChoose(TablePlotDataRecord* record, int axis, int item);
// The form radios and the column buttons' names.
void PlotDataLoad(DlgControls* dlg, const TablePlotDataRecord* record);
// The form from the radios (and the buttons renamed for it).
void PlotDataSave(DlgControls* dlg, TablePlotDataRecord* record);
