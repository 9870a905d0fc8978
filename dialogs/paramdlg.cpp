// The rules of the parameter dialog; see paramdlg.h.
#include "dialogs/paramdlg.h"

#include <algorithm>
#include <iterator>

#include "calc/calcobj.h"
#include "dialogs/dlgfield.h"
#include "dialogs/smartrules.h"
#include "kernel/strgroup.h"

namespace {

// Moves a parameter record into the dialog's controls and back, and lays the dialog out without
// its unit choice. The unit kind doubles as the radio's offset from kParamFirstUnitRadio, so load
// and the checked-kind lookup both walk the same run of consecutive ids. Save reads the value
// first, because that is the step that can refuse, and touches the record after it succeeds.
constexpr int kUnitKinds = 3;

// Copies text into a buffer of capacity units, terminated, cut before a high surrogate whose low
// half would not fit.
void copyCut(char16_t* to, int capacity, const std::u16string& text) {
    int n = std::min<int>(int(text.size()), capacity - 1);
    // This runs even when the whole text fits, so a text ending in an unpaired high surrogate
    // loses that unit.
    if (n > 0 && text[size_t(n) - 1] >= 0xD800 && text[size_t(n) - 1] <= 0xDBFF) --n;
    std::copy_n(text.data(), n, to);
    to[n] = 0;
}

}  // namespace

std::u16string ParameterUnitName(int kind, int angleUnit, int distanceUnit) {
    int item = -1;
    if (kind == 1) item = angleUnit == 0 ? 7 : 8;
    // Any distance unit but 1 and 2 falls to item 4, as any angle unit but 0 falls to item 8; a
    // kind other than 1 or 2 keeps -1 and gives an empty name.
    if (kind == 2) item = distanceUnit == 1 ? 5 : distanceUnit == 2 ? 6 : 4;
    if (item < 0) return {};
    char16_t buffer[64] = {};
    StrGroupLoadW(kStrGroupUnitSuffixes, item, buffer, int(std::size(buffer)));
    return buffer;
}

void ParameterDialogLoad(DlgControls* dlg, const ParameterCommandRecord* r, int angleUnit,
                         int distanceUnit) {
    dlg->SmartSetValue(kParamValueEdit, r->value);
    // Set after the value so that the expression is what the edit ends up showing.
    if (r->expression[0]) dlg->SetText(kParamValueEdit, r->expression);
    // The characters the edit's font lacks are shown as their name escapes.
    size_t n = 0;
    while (n < std::size(r->name) && r->name[n]) ++n;
    // The name is measured within its array, so one that fills it without a terminator is still
    // read in bounds.
    dlg->SetText(kParamNameEdit,
                 ControlTextFontMap(dlg, kParamNameEdit, std::u16string(r->name, n)));
    // A kind outside 0 to 2 is shown as 0; the record itself is not corrected here.
    const int kind = r->unitKind >= 0 && r->unitKind < kUnitKinds ? r->unitKind : 0;
    for (int i = 0; i < kUnitKinds; ++i) dlg->SetCheckState(kParamFirstUnitRadio + i, i == kind);
    dlg->SetText(kParamUnitName, ParameterUnitName(kind, angleUnit, distanceUnit));
}

bool ParameterDialogSave(DlgControls* dlg, ParameterCommandRecord* r, DlgExchange* ctx) {
    // The read goes to a local copy, so nothing a failed read leaves there reaches the record.
    double value = r->value;
    if (!dlg->SmartGetValue(kParamValueEdit, &value, ctx)) return false;
    r->value = value;
    copyCut(r->name, int(std::size(r->name)), dlg->Text(kParamNameEdit));
    r->unitKind = ParameterDialogCheckedKind(dlg);
    copyCut(r->expression, int(std::size(r->expression)), dlg->Text(kParamValueEdit));
    return true;
}

int ParameterDialogCheckedKind(DlgControls* dlg) {
    // The lowest checked radio wins.
    for (int i = 0; i < kUnitKinds; ++i) {
        if (dlg->CheckState(kParamFirstUnitRadio + i)) return i;
    }
    return 0;
}

void ParameterDialogFocus(DlgControls* dlg, const ParameterCommandRecord* r) {
    const int id = r->initialFocus == 1 ? kParamNameEdit : kParamValueEdit;
    dlg->Focus(id);
    dlg->SelectAll(id);
}

DlgPoint ParameterDialogDropUnits(DlgControls* dlg, const DlgRectAccess& io, DlgPoint client) {
    for (int id : {kParamUnitGroup, kParamFirstUnitRadio, kParamFirstUnitRadio + 1,
                   kParamFirstUnitRadio + 2, kParamUnitName})
        dlg->Show(id, false);
    DlgBox group{};
    if (!io.Get(io.user, kParamUnitGroup, &group)) return client;
    static constexpr DialogAnchor kButtons[] = {
        {1, kAnchorMoveY, 0}, {2, kAnchorMoveY, 0}, {57670, kAnchorMoveY, 0}, {0, 0, 0}};
    DlgPoint size = client;
    // With a group from 60 to 130, a client height of 200 is laid out again as 130.
    DialogRelayout(kButtons, &size, client.x, client.y - (group.bottom - group.top), io);
    return size;
}
