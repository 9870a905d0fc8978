// The rules of the table data dialogs, free of the toolkit: the add dialog's fields {choice,
// number of entries, interval in seconds} and the remove dialog's {choice} exchanged with their
// controls from the table command's field list.
#pragma once

struct FieldDescriptor;
class DlgControls;
struct DlgExchange;

inline constexpr int kTableAddTemplate = 269;
inline constexpr int kTableRemoveTemplate = 270;

inline constexpr int kTableAddOne = 1266, kTableAddSeveral = 1267;  // the add dialog's radios
inline constexpr int kTableAddCount = 1252, kTableAddInterval = 1253;
inline constexpr int kTableRemoveLast = 1366, kTableRemoveAll = 1367;

// The add dialog's exchange of fields[0] choice (0 one entry, 1 several), fields[1] the number of
// entries and fields[2] the interval, in that order; false when one fails (its message shown,
// the rest not exchanged). Afterwards the two edits are enabled only while the choice is 1.
bool TableAddExchange(DlgControls* dlg, FieldDescriptor* fields, bool load, DlgExchange* ctx);
// The remove dialog's exchange of fields[0] choice (0 the last entry, 1 all).
bool TableRemoveExchange(DlgControls* dlg, FieldDescriptor* fields, bool load, DlgExchange* ctx);
// Selects a radio of the dialog's pair (the other is cleared); false for another id.
bool TableSelectChoice(DlgControls* dlg, int radio);
