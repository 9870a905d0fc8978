// The rules of the parameter dialog, free of the toolkit: load and save of the parameter record
// over the controls, the unit name shown for a kind, the initial focus, and the shorter layout
// without the unit choice. The window in app/ only attaches its controls and calls these.
#pragma once

#include <string>

#include "dialogs/dlglayout.h"

class DlgControls;
struct DlgExchange;
struct ParameterCommandRecord;

inline constexpr int kParameterTemplate = 244;

// Control ids of the dialog.
inline constexpr int kParamValueEdit = 1252;
inline constexpr int kParamNameEdit = 1255;
inline constexpr int kParamUnitGroup = 1305;
inline constexpr int kParamFirstUnitRadio = 1266;  // 1266 none, 1267 angle, 1268 distance
inline constexpr int kParamUnitName = 1306;

// The name of a kind's unit (group 7): an angle in radians or degrees by angleUnit (0 radians), a
// distance in pixels, centimetres or inches by distanceUnit (0, 1, 2); empty for kind 0.
std::u16string ParameterUnitName(int kind, int angleUnit, int distanceUnit);
// Loads value, name, unit kind and unit name; a kept expression is shown in place of the value's
// own text, and the name is mapped through its edit's font.
void ParameterDialogLoad(DlgControls* dlg, const ParameterCommandRecord* record, int angleUnit,
                         int distanceUnit);
// Saves value, name (cut to the record's buffer, never inside a surrogate pair), unit kind and
// the value's text as the kept expression. False, with the record's value unchanged, when the
// value does not read (reported by the edit when ctx asks for it).
bool ParameterDialogSave(DlgControls* dlg, ParameterCommandRecord* record, DlgExchange* ctx);
// The unit kind of the checked radio (0 when none is checked).
int ParameterDialogCheckedKind(DlgControls* dlg);
// Focus on the name (initial focus 1) or the value, with its whole text selected.
void ParameterDialogFocus(DlgControls* dlg, const ParameterCommandRecord* record);
// Without the unit choice: hides the unit group, its radios and the unit name, and moves OK, Cancel
// and Help up by the group's height. Returns the client size shortened by that height.
DlgPoint ParameterDialogDropUnits(DlgControls* dlg, const DlgRectAccess& io, DlgPoint client);
