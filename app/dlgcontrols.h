// The field exchange's view of a toolkit window: DlgControls over the controls of a dialog or a
// page, found by template id, each kind of control read and set as the exchange needs (radio and
// check states, selections, texts and selections in them, sliders, expression edits, formula
// buttons, fonts).
#pragma once

#include <memory>
#include <vector>

#include "dialogs/dlgfield.h"

class SmartEdit;
class wxWindow;

// The controls of window (a dialog or a page) by template id for the field exchange; edits lists
// the window's expression edits and must outlive the result.
std::unique_ptr<DlgControls> DlgControlsOf(wxWindow* window,
                                           const std::vector<std::unique_ptr<SmartEdit>>* edits);
