// The calculator dialog's rules, apart from the window: what a keypad key puts, which key flashes
// for a typed token, which controls the model's key states enable, what the display pane shows,
// the splitter between the display and the entry pane, the keypad of a plain calculation, and
// which model call an entry-pane mouse event makes. The wx dialog (app/calcdlg.*) is a thin view
// over these and the calculator model (calc/calcedit.h).
#pragma once

#include <cstdint>

#include "calc/calctoken.h"
#include "dialogs/dlgfield.h"
#include "dialogs/dlglayout.h"

// Control ids of template 172.
inline constexpr int kCalcDlgOk = 1;
inline constexpr int kCalcDlgCancel = 2;
inline constexpr int kCalcDlgValues = 4;
inline constexpr int kCalcDlgFunctions = 5;
inline constexpr int kCalcDlgUnits = 6;
inline constexpr int kCalcDlgEquation = 7;
inline constexpr int kCalcDlgKeyFirst = 1080;  // "0"
inline constexpr int kCalcDlgKeyPoint = 1090;
inline constexpr int kCalcDlgKeyOpen = 1091;
inline constexpr int kCalcDlgKeyClose = 1092;
inline constexpr int kCalcDlgKeyPlus = 1093;
inline constexpr int kCalcDlgKeyMinus = 1094;
inline constexpr int kCalcDlgKeyPower = 1097;
inline constexpr int kCalcDlgKeyBack = 1098;
inline constexpr int kCalcDlgKeyVariable = 1099;
inline constexpr int kCalcDlgDisplay = 1352;
inline constexpr int kCalcDlgDisplayFrame = 1358;
inline constexpr int kCalcDlgEntryFrame = 1360;
inline constexpr int kCalcDlgDisplayText = 1363;
inline constexpr int kCalcDlgEntry = 1155;
inline constexpr int kCalcDlgMenuCommand = 2000;  // + the pop-up button's id
// The pictures of the variable key by mode (x, y, theta, r) and of a decimal comma.
inline constexpr int kCalcDlgPictureComma = 1121;
int CalcDlgVariablePicture(int mode);
// The picture a keypad key shows: its own id, the comma for the point key when the decimal
// separator is ",", the variable of the mode on the variable key (0, no picture, in a plain
// calculation); 0 for an id that is not a key.
int CalcDlgKeyPicture(int id, int mode, char16_t decimalSeparator);
// What a character typed into the entry pane types: a decimal mark (TypedDecimalMark) the point;
// any other character itself.
char16_t CalcDlgTypedChar(char16_t typed, char16_t decimalSeparator);

// The smallest height of either pane, pixels.
inline constexpr int kCalcDlgPaneMinimum = 36;

// What a keypad command does.
struct CalcDlgKeyAction {
    int kind;   // 0 nothing, 1 put a token, 2 a key command of the model
    int value;  // the token or the key command
};
inline constexpr int kCalcDlgActNone = 0;
inline constexpr int kCalcDlgActToken = 1;
inline constexpr int kCalcDlgActKeyCommand = 2;
CalcDlgKeyAction CalcDlgKeypadAction(int id, int mode);

// The keypad key shown pressed when typing put the token, or 0 for none.
int CalcDlgFlashedKey(CalcToken token);

// Enables the controls from the model's nine key states (CalcEdKey order) when changed is set;
// returns the default button (1 OK while it is enabled, else 2), or 0 when nothing was touched.
int CalcDlgApplyKeyStates(DlgControls* controls, const int* keys, int changed);

// The display pane for a display state: 6 and 7 show the static text (the texts given), any other
// state the formula control with the tree (handed over; null keeps none). A tree not handed over
// is the caller's to free: returns 1 when the control took it.
int CalcDlgApplyDisplay(DlgControls* controls, int state, MfsNode* tree, const char16_t* empty,
                        const char16_t* tooComplex);

// The panes' rectangles (client pixels): the display frame 1358, the display 1352 and its text
// 1363 above the splitter band, the entry pane 1155 and its frame 1360 below it.
struct CalcDlgPanes {
    DlgBox displayFrame, display, displayText, entry, entryFrame;
};
// Moves the band by dy, kept so that the display frame and the entry pane stay at least
// kCalcDlgPaneMinimum high (dy 0 restores the entry pane's minimum); returns the distance moved.
int CalcDlgMoveSplitter(CalcDlgPanes* panes, int dy);
// 1 when y lies in the splitter band (at or below the display frame's bottom, above the pane).
int CalcDlgInSplitter(const CalcDlgPanes& panes, int y);

// A plain calculation's keypad: the variable key goes, the point key takes its place and "0"
// widens to the point key's old right edge.
void CalcDlgCalculationKeypad(DlgBox* zero, DlgBox* point, const DlgBox& variable);

// The model call an entry-pane mouse event makes.
enum class CalcDlgPaneEvent { kPress, kMotion, kRelease, kDoubleClick };
enum class CalcDlgPaneCall { kNone, kSelect, kDrag, kRelease };
CalcDlgPaneCall CalcDlgPaneCallFor(CalcDlgPaneEvent event, bool buttonHeld);
