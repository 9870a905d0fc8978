// The rules of the plot dialogs; see plotdlg.h.
#include "dialogs/plotdlg.h"

#include <algorithm>
#include <string>

#include "calc/graph.h"
#include "calc/table.h"
#include "dialogs/dlgfield.h"
#include "kernel/restable.h"
#include "kernel/strgroup.h"

namespace {

// Holds the decisions behind the plot dialogs: how two coordinate fields share a row, where the
// focus goes after a pick, and how the records travel to and from the controls. For layout,
// PlotFitRow computes the field sizes and PlotPlaceRow turns them into rectangles. A coordinate
// slot holds either an object or a typed value, and the object takes precedence, so load and save
// skip the edit of such a slot. The meaning of form differs between the records, so each load and
// save pair must be read with its own record.
constexpr int kMaxWidth = 800, kMaxHeight = 600;
constexpr int kItemCancel = 47, kItemDone = 48;
constexpr uint32_t kStrCloseRect = 1371, kStrCloseRadians = 1372, kStrCloseDegrees = 1373;
constexpr uint32_t kStrPlot = 1412, kStrEdit = 1413;
// The axis names of string group 14, in the order of the table plot record's names.
constexpr int kAxisItems[4] = {32, 33, 35, 34};  // x, y, r, θ
constexpr int kAxisNames = 4;                    // the names before the columns' headers

std::u16string resText(uint32_t id) {
    char16_t buffer[256] = {};
    ResLoadString(id, buffer, 256);
    return buffer;
}

int editOf(int field) {
    return field == 0 ? kPlotFirstEdit : kPlotSecondEdit;
}

}  // namespace

PlotRowFit PlotFitRow(DlgPoint available, DlgPoint margin, DlgPoint natural1, DlgPoint natural2,
                      DlgPoint minimum1, DlgPoint minimum2) {
    PlotRowFit fit{};
    fit.rowHeight = std::min(std::max(natural1.y, natural2.y), available.y - margin.y);
    // Summed in 64 bits so that two large widths cannot overflow.
    const int64_t sum = int64_t(natural1.x) + natural2.x;
    const int64_t room = std::min<int64_t>(sum, available.x - margin.x);
    int32_t w1 = natural1.x, w2 = natural2.x;
    // Guards the division. With natural widths 400 and 200, a margin of 100 and 400 available,
    // room is 300 and the scale 0.5, giving 200 and 100. When the margin exceeds the available
    // width, room and the scaled widths go negative, and the minimum checks below bring both
    // fields back to their minimums.
    if (sum > 0) {
        // Scaled in double and truncated; room never exceeds sum, so no width grows.
        const double scale = double(room) / double(sum);
        w1 = int32_t(natural1.x * scale);
        w2 = int32_t(natural2.x * scale);
    }
    // The first field is raised at the second's expense, and only then is the second checked, so
    // this order must stay.
    if (w1 < minimum1.x) {
        w2 -= minimum1.x - w1;
        w1 = minimum1.x;
    }
    if (w2 < minimum2.x) {
        const int32_t lack = minimum2.x - w2;
        w2 = minimum2.x;
        // Continuing with 200 and 100, a second minimum of 120 lacks 20, so the first drops to
        // 180. If the first is already at its minimum it stays there, and the row becomes wider
        // than the room.
        w1 = std::max(minimum1.x, w1 - lack);
    }
    // The minimum is applied last, so a field can end up taller than the row.
    fit.first = {w1, std::max(minimum1.y, std::min(natural1.y, fit.rowHeight))};
    fit.second = {w2, std::max(minimum2.y, std::min(natural2.y, fit.rowHeight))};
    return fit;
}

std::vector<DlgBox> PlotPlaceRow(const std::vector<PlotRowPiece>& pieces, const PlotRowFit& fit,
                                 int32_t rowTop) {
    std::vector<DlgBox> placed;
    placed.reserve(pieces.size());
    int32_t shift = 0;
    for (const PlotRowPiece& piece : pieces) {
        const int32_t oldWidth = piece.box.right - piece.box.left;
        int32_t width = oldWidth, height = piece.box.bottom - piece.box.top;
        if (piece.field == 0 || piece.field == 1) {
            const DlgPoint size = piece.field == 0 ? fit.first : fit.second;
            width = size.x;
            height = size.y;
        }
        // The shift carries over from piece to piece, so the pieces must come in left-to-right
        // order. If the first field shrinks from 200 to 180, a later piece at 310 moves to 290.
        const int32_t left = piece.box.left + shift;
        // A 13-high static in a 30-high row sits 8 below the row's top; a piece taller than the
        // row starts above it.
        const int32_t top = rowTop + (fit.rowHeight - height) / 2;
        placed.push_back({left, top, left + width, top + height});
        // Updated after the piece is placed, so a field's own change of width moves the pieces
        // behind it and not itself.
        if (piece.field == 0 || piece.field == 1) shift += width - oldWidth;
    }
    return placed;
}

DlgPoint PlotAutoSize(DlgPoint margin, DlgPoint natural1, DlgPoint natural2, DlgPoint start1,
                      DlgPoint start2, int32_t extraHeight, DlgPoint initial) {
    const int32_t w1 = std::max(natural1.x, start1.x), w2 = std::max(natural2.x, start2.x);
    const int32_t h = std::max({natural1.y, start1.y, natural2.y, start2.y});
    int32_t width = margin.x + w1 + w2;
    int32_t height = margin.y + h + extraHeight;
    // A margin of 100 with fields of 400 and 320 gives 820, which becomes 800.
    if (width > kMaxWidth - 1) width = kMaxWidth;
    if (height > kMaxHeight - 1) height = kMaxHeight;
    // The initial size is applied after the cap, so an initial width of 820 would still give 820.
    return {std::max(width, initial.x), std::max(height, initial.y)};
}

int PlotFieldOf(int id) {
    if (id == kPlotFirstEdit || id == kPlotFirstDisplay) return 0;
    if (id == kPlotSecondEdit || id == kPlotSecondDisplay) return 1;
    return -1;
}

int PlotHoverModeForFocus(PlotDialogKind kind, int focusedId) {
    const int field = PlotFieldOf(focusedId);
    if (field < 0) return 255;
    if (kind == PlotDialogKind::kCurve) {
        // The curve's fields are displays only.
        if (focusedId != kPlotFirstDisplay && focusedId != kPlotSecondDisplay) return 255;
        return field == 0 ? 1 : 2;
    }
    return field == 0 ? 2 : 4;
}

int PlotPointsPickFocus(int focusedField, bool firstHasValue) {
    if (focusedField == 0) return kPlotSecondEdit;
    if (focusedField == 1) return firstHasValue ? kPlotButton : kPlotFirstEdit;
    return 0;
}

int PlotValuePickFocus(int pickKind, bool valueHasValue) {
    if (pickKind == 2) return kPlotSecondDisplay;
    if (pickKind == 3) return valueHasValue ? 1 : kPlotFirstEdit;
    return 0;
}

int PlotCurvePickFocus(int focusedField, bool otherShowsFunction) {
    if (focusedField != 0 && focusedField != 1) return 0;
    // The result 1 is the id of the OK button, not a field number.
    if (otherShowsFunction) return 1;
    return focusedField == 0 ? kPlotSecondDisplay : kPlotFirstDisplay;
}

void PlotPointsLoad(DlgControls* dlg, const PlotPointsRecord* record, bool radians, bool values) {
    // Form 1 means rectangular in this record, whereas in the curve and table records it means
    // polar.
    const bool rectangular = record->form == 1;
    dlg->SetCheckState(kPlotRectangular, rectangular ? 1 : 0);
    dlg->SetCheckState(kPlotPolar, rectangular ? 0 : 1);
    dlg->SetText(
        kPlotCloseStatic,
        resText(rectangular ? kStrCloseRect : (radians ? kStrCloseRadians : kStrCloseDegrees)));
    // Lets the form's controls be refreshed without overwriting what is being typed in the edits.
    if (!values) return;
    const GraphValueSlot* slots[2] = {&record->first, &record->second};
    for (int field = 0; field < 2; ++field) {
        if (!slots[field]->object) dlg->SmartSetValue(editOf(field), slots[field]->value);
    }
}

bool PlotPointsSave(DlgControls* dlg, PlotPointsRecord* record, DlgExchange* ctx) {
    // Stored before the values are read, so the form is kept even when this returns false.
    record->form = dlg->CheckState(kPlotRectangular) ? 1 : 0;
    GraphValueSlot* slots[2] = {&record->first, &record->second};
    bool ok = true;
    for (int field = 0; field < 2; ++field) {
        if (slots[field]->object) continue;
        // The read stands before "&& ok" so that the second field is read even after the first
        // fails. It then gets a null context, which keeps a second failure from being reported on
        // top of the first.
        ok = dlg->SmartGetValue(editOf(field), &slots[field]->value, ok ? ctx : nullptr) && ok;
    }
    return ok;
}

bool PlotPointsFieldHasValue(DlgControls* dlg, const PlotPointsRecord* record, int field) {
    const GraphValueSlot& slot = field == 0 ? record->first : record->second;
    if (slot.object) return true;
    // Empty text counts as no value without being evaluated.
    if (dlg->Text(editOf(field)).empty()) return false;
    return dlg->SmartEvaluates(editOf(field));
}

int PlotPointsButtons(DlgControls* dlg, const PlotPointsRecord* record, bool plotted) {
    const bool both =
        PlotPointsFieldHasValue(dlg, record, 0) && PlotPointsFieldHasValue(dlg, record, 1);
    dlg->Enable(kPlotButton, both);
    dlg->SetText(kPlotButton, resText(record->editing ? kStrEdit : kStrPlot));
    // Id 2 is the Cancel button, which is renamed here but keeps its id.
    dlg->SetText(2, StrGroupText(kStrGroupButtonTexts, plotted ? kItemDone : kItemCancel));
    return both ? kPlotButton : 2;
}

bool PlotValueSave(DlgControls* dlg, PlotValueRecord* record, DlgExchange* ctx) {
    // A slot with an object succeeds at once, and its stored number is left as it was.
    if (record->value.object) return true;
    return dlg->SmartGetValue(kPlotFirstEdit, &record->value.value, ctx);
}

void PlotValueButtons(DlgControls* dlg, const PlotValueRecord* record) {
    dlg->Enable(1, (record->flags & 1) != 0);
}

void PlotCurveLoad(DlgControls* dlg, const PlotCurveRecord* record) {
    dlg->SetCheckState(kPlotRectangular, record->form ? 0 : 1);
    dlg->SetCheckState(kPlotPolar, record->form ? 1 : 0);
    dlg->Enable(1, record->first && record->second);
    dlg->SmartSetValue(kPlotDomainMinimum, record->minimum);
    dlg->SmartSetValue(kPlotDomainMaximum, record->maximum);
}

bool PlotCurveSave(DlgControls* dlg, PlotCurveRecord* record, DlgExchange* ctx) {
    record->form = dlg->CheckState(kPlotPolar) ? 1 : 0;
    bool ok = dlg->SmartGetValue(kPlotDomainMinimum, &record->minimum, ctx);
    // Both ends are read even if the minimum fails, with at most the first failure given the
    // context; the maximum may therefore be stored although the result is false.
    ok = dlg->SmartGetValue(kPlotDomainMaximum, &record->maximum, ok ? ctx : nullptr) && ok;
    return ok;
}

int PlotDataAxisNameIndex(const TablePlotDataRecord* record, int axis) {
    // Rectangular gives 0 and 1, polar 2 and 3. The second polar axis is thus index 3, which
    // kAxisItems maps to text item 34.
    return (record->form == 1 ? 2 : 0) + (axis ? 1 : 0);
}

int PlotDataItemIndex(const TablePlotDataRecord* record, int item) {
    // Items 0 and 1 are the pop-up's title and separator.
    if (item < 2) return -1;
    // Column headers follow the four axis names and columns count from 1, so item 2, column 1,
    // lands on index 4.
    const int index = kAxisNames + TablePlotColumnOfItem(item) - 1;
    // Both vectors are checked because callers use the one index for either of them.
    if (index >= int(record->names.size()) || index >= int(record->usable.size())) return -1;
    return index;
}

bool PlotDataItemUsable(const TablePlotDataRecord* record, int item) {
    const int index = PlotDataItemIndex(record, item);
    return index >= 0 && record->usable[size_t(index)] != 0;
}

bool PlotDataChoose(TablePlotDataRecord* record, int axis, int item) {
    TablePlotChoice& choice = axis ? record->y : record->x;
    // Choosing the current item again reports no change. The title, the separator and negative
    // items are turned away by PlotDataItemUsable.
    if (item == choice.item || item >= choice.count || !PlotDataItemUsable(record, item))
        return false;
    choice.item = item;
    return true;
}

void PlotDataLoad(DlgControls* dlg, const TablePlotDataRecord* record) {
    const bool polar = record->form == 1;
    dlg->SetCheckState(kPlotDataRectangular, polar ? 0 : 1);
    dlg->SetCheckState(kPlotDataPolar, polar ? 1 : 0);
    for (int axis = 0; axis < 2; ++axis) {
        dlg->SetText(axis ? kPlotDataYButton : kPlotDataXButton,
                     StrGroupText(kStrGroupCalculatorTexts,
                                  kAxisItems[PlotDataAxisNameIndex(record, axis)]));
    }
}

void PlotDataSave(DlgControls* dlg, TablePlotDataRecord* record) {
    record->form = dlg->CheckState(kPlotDataPolar) ? 1 : 0;
    // Loading back after the form is stored gives the column buttons the new axis names. It also
    // settles the radios: if neither was checked, the form is 0 and the rectangular one becomes
    // checked.
    PlotDataLoad(dlg, record);
}
