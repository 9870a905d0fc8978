// The rules of the table data dialogs; see tabledlg.h.
#include "dialogs/tabledlg.h"

#include "dialogs/dlgfield.h"

// Exchanges the add and remove dialogs' fields with their controls, and keeps a clicked radio and
// its partner opposite. The two edits follow the choice field.
bool TableAddExchange(DlgControls* dlg, FieldDescriptor* fields, bool load, DlgExchange* ctx) {
    bool ok = ExchangeFields(dlg, &fields[0], kTableAddOne, load, false, ctx) &&
              ExchangeFields(dlg, &fields[1], kTableAddCount, load, true, ctx) &&
              ExchangeFields(dlg, &fields[2], kTableAddInterval, load, true, ctx);
    // Read after the exchanges and even when one failed, so the edits match what the field holds
    // now.
    const bool several = fields[0].Int() == 1;
    dlg->Enable(kTableAddCount, several);
    dlg->Enable(kTableAddInterval, several);
    return ok;
}

bool TableRemoveExchange(DlgControls* dlg, FieldDescriptor* fields, bool load, DlgExchange* ctx) {
    return ExchangeFields(dlg, &fields[0], kTableRemoveLast, load, false, ctx);
}

bool TableSelectChoice(DlgControls* dlg, int radio) {
    int first = 0;
    if (radio == kTableAddOne || radio == kTableAddSeveral) first = kTableAddOne;
    if (radio == kTableRemoveLast || radio == kTableRemoveAll) first = kTableRemoveLast;
    if (!first) return false;
    // The partner is first + 1, so each pair's ids must stay adjacent: 1367 clears 1366 and sets
    // 1367.
    dlg->SetCheckState(first, radio == first ? 1 : 0);
    dlg->SetCheckState(first + 1, radio == first ? 0 : 1);
    return true;
}
