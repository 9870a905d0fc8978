// The table commands: adding entries (one, or several timed ones) and removing entries, each on
// the first selected table, through the add and remove dialogs.
#include <algorithm>

#include "app/shellsvc.h"
#include "calc/table.h"
#include "dialogs/dlgfield.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/update.h"

namespace {

constexpr int kAddDialogKind = 16, kRemoveDialogKind = 17;
constexpr int kAddHelpTopic = 52, kRemoveHelpTopic = 53;
// Both limits serve twice, as the field's maximum and as the clamp on its preset; the longest
// interval, 3600 s, becomes 3,600,000 ms, which fits an int.
constexpr int kMaxTimedEntries = 1000, kMaxIntervalSeconds = 3600;

}  // namespace

GObj* TableFirstSelected() {
    // Without a current sketch the walk starts at null and the result is null, so the commands
    // below simply return.
    for (GObj* o = CurrentSketch ? CurrentSketch->selection : nullptr; o; o = o->selNext)
        if (o->objClass == kClassTable) return o;
    return nullptr;
}

void TableAddEntriesCommand(int32_t) {
    GObj* table = TableFirstSelected();
    if (!table) return;
    TableObject* t = reinterpret_cast<TableObject*>(table);
    FieldDescriptor fields[3] = {};
    for (FieldDescriptor& f : fields) f.flags = kFieldEnabled | kFieldShown;
    fields[0].kind = kFieldRadio;
    fields[0].maximum = 1;
    fields[0].value.i = 0;
    fields[1].kind = kFieldInteger;
    fields[1].minimum = 1;
    fields[1].maximum = kMaxTimedEntries;
    // Entries still pending from an earlier run are offered again: 4 left presets 4, while 0
    // presets 10.
    fields[1].value.i =
        std::clamp(t->pendingEntries > 0 ? t->pendingEntries : 10, 1, kMaxTimedEntries);
    fields[2].kind = kFieldInteger;
    fields[2].minimum = 1;
    fields[2].maximum = kMaxIntervalSeconds;
    // The integer division drops part seconds, so 2500 ms presets 2; an unset interval of 0 is
    // raised to the field's minimum of 1.
    fields[2].value.i = std::clamp(t->entryInterval / 1000, 1, kMaxIntervalSeconds);
    if (UiRunDialog(1, nullptr, kAddDialogKind, fields, kAddHelpTopic) != 1) return;
    // The table may have gone while the dialog ran.
    if (TableFirstSelected() != table) return;
    // Radio value 0 adds one entry at once; value 1 hands the count and the interval, converted
    // back to milliseconds, to the timed path.
    if (fields[0].value.i == 0) {
        TableAddEntryBody(table);
        return;
    }
    TableSetTimedEntries(table, fields[1].value.i, fields[2].value.i * 1000);
}

void TableRemoveEntriesCommand(int32_t) {
    GObj* table = TableFirstSelected();
    if (!table) return;
    FieldDescriptor choice{};
    choice.kind = kFieldRadio;
    choice.flags = kFieldEnabled | kFieldShown;
    choice.maximum = 1;
    if (UiRunDialog(1, nullptr, kRemoveDialogKind, &choice, kRemoveHelpTopic) != 1) return;
    if (TableFirstSelected() != table) return;
    if (choice.value.i == 0) {
        TableRemoveLastRowBody(table);
        return;
    }
    // The removal itself does the work in the condition, so the loop ends only when a call returns
    // 0.
    while (TableRemoveLastRowBody(table)) {
    }
    // A table whose last row follows its sources skips this step. For others the table is
    // invalidated on both sides of the recompute, covering its look before and after.
    if (!reinterpret_cast<TableObject*>(table)->lastRowOption) {
        // The compute starts a fresh first entry from the current values.
        TableRemoveRow(table);
        SketchInvalidateObject(table);
        GObjRecompute(table, nullptr, 0);
        SketchInvalidateObject(table);
    }
}

int TableCanRemoveEntries() {
    GObj* table = TableFirstSelected();
    // The row count includes row 0 (sizes) and row 1 (headers), so 3 rows mean a single entry and
    // 4 rows are the first case that passes.
    return table && reinterpret_cast<TableObject*>(table)->rows > 3 ? 1 : 0;
}
