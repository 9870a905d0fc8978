// The Label Multiple Objects command without the toolkit: the dialog's record and kernel callback,
// the example markup of the labels that follow a first label, the apply step that labels the
// selection, and the command (execute handler 65) with its three branches. The dialog window is
// app/labeldlgs.*; it runs through UiRunDialog.
#pragma once

#include <cstdint>

#include "dialogs/labelnext.h"

class DlgControls;
struct DlgExchange;
struct MfsNode;

inline constexpr int kLabelMultipleTemplate = 281;
inline constexpr int kLabelMultipleKind = 19;
inline constexpr int kLabelMultipleHelp = 59;
// Longest typed first label the validator and the example look at, in UTF-16 units.
inline constexpr int kLabelMultipleTypedMax = 75;

// Control ids of the dialog.
inline constexpr int kLabelMultipleEdit = 1252;
inline constexpr int kLabelMultipleExampleId = 1379;
inline constexpr int kLabelMultipleCheck = 1159;

// The dialog's record. Memory only.
struct LabelMultipleRecord {
    uint16_t okFlags;                           // bit 0: OK allowed
    char16_t first[kLabelPatternCapacity];      // the first label, terminated
    uint8_t checkFlags;                         // bit 0 enabled, bit 1 shown
    int32_t showAll;                            // show every selected object's label
    char16_t seen[kLabelMultipleTypedMax + 1];  // the expanded text the validator saw last
};

// The dialog's kernel callback: the typed label (its first 75 units) with its escapes expanded,
// compared with the text seen last. Unchanged: 0. Else the text is kept, the OK flags become 2,
// plus 1 when it is not all spaces, and the answer is 1 (the dialog reloads).
int LabelMultipleValidate(void* record);
// The example markup: "Primjer: " with the first five labels of the pattern of first (cut at 75
// units, never inside a surrogate pair) and "…"; a blank first label gives an empty text. Null
// when out of memory.
MfsNode* LabelMultipleExample(const char16_t* first);
// The dialog's start: the first label becomes the text the edit shows, its characters that the
// edit's font lacks as their name escapes (ControlTextFontMap, cut to the record's capacity).
void LabelMultipleMapFirst(DlgControls* dlg, LabelMultipleRecord* record);
// The dialog's load: the text (set only when it differs, so the caret stays), the check box shown
// by bit 1 with the show-all state and enabled by bit 0, the example, OK by bit 0. The example
// tree goes to the control, which owns it.
void LabelMultipleLoad(DlgControls* dlg, const LabelMultipleRecord* record);
// The dialog's save: the text into the record (cut, never inside a surrogate pair), and the check
// box's state into the show-all flag when it is shown and enabled.
void LabelMultipleSave(DlgControls* dlg, LabelMultipleRecord* record);
// The command: labels the selected objects of the current sketch from the dialog's first label.
// Nothing without a selection or on Cancel.
void LabelMultipleApply();
// Execute handler 65: nothing selected asks whether the automatic labels restart; several go to
// LabelMultipleApply; one shows its hidden label and opens its properties.
void CmdLabelObjects(int32_t argument);
