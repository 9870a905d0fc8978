// The rules of the colour-by-parameter dialogs, free of the toolkit: load and save of the colour
// record over the controls, the end labels that follow the domain edits, and the columns of the
// one-value dialog's colour strips.
#pragma once

#include <cstdint>
#include <vector>

#include "dialogs/dlgsvc.h"

class DlgControls;
struct DlgExchange;

inline constexpr int kUniColorizeTemplate = 199;
inline constexpr int kTriColorizeTemplate = 200;

// Loads the model and repetition radios and the domain edits. Of the two identical captions,
// 1223 is hidden (1224 shown) when the selection holds exactly the objects the dialog needs: 2
// for the one-value dialog, 4 for the three-value one.
void ParamColorDialogLoad(DlgControls* dlg, const ParamColorDialogRecord* record,
                          int selectionCount, bool threeValues);
// Saves model, repetition and the domain; false when an edit does not read (reported by the
// edit when ctx asks for it).
bool ParamColorDialogSave(DlgControls* dlg, ParamColorDialogRecord* record, DlgExchange* ctx);
// Copies the domain edits' texts into the end labels under the strips (1154 into 1219, 1221,
// 1225; 1170 into 1220, 1222, 1226).
void ParamColorDialogEndLabels(DlgControls* dlg);
// The repetition radio a strip stands for (1218 1171, 1217 1172, 1216 1173); 0 for another id.
int ParamColorStripRadio(int strip);

// The colours (0x00BBGGRR) of the columns 0 ... width - 1 of a strip: columns 1 ... width - 2
// show the values from -0.9 rising by 2.8 / (width - 2) in the repetition mode, spectrum or grey;
// the columns of values 0 and 1 are black marks; columns 0 and width - 1 are the black frame.
// Empty for a width below 3.
std::vector<uint32_t> ParamColorStripColumns(int width, int repetition, bool spectrum);
