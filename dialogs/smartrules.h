// The rules of the expression edits, the slider edits and the label edits, without the toolkit:
// which characters an expression edit takes and what typing substitutes, the filtering of its
// text, how a value is shown, how its text is evaluated, the slider coupling, and the live
// expansion of label escapes. The wx edits in app/ call these on every keystroke.
#pragma once

#include <string>

class DlgControls;
struct DlgInput;

// The characters an expression edit takes: given (null: the default " 01234567890.+-*/^()p"
// with its space replaced by DecimalSeparator), each put through the typed-character
// substitution so that the set holds what typing produces.
std::u16string SmartEditAllowedSet(const char16_t* given);
// Whether a typed character is a decimal mark: the point, the comma or the locale's separator.
// Either mark stands for the user's separator, whichever the locale writes: a comma dropped
// where the locale writes a point would turn 1,5 into 15.
bool TypedDecimalMark(char16_t ch, char16_t separator);
// What a typed character becomes: its substitute (p: pi, t: theta), a decimal mark
// (TypedDecimalMark) the DecimalSeparator, else itself.
char16_t SmartEditMapChar(char16_t ch);
// Removes from text (at most 256 characters are looked at; the rest is dropped) every character
// not in allowed; when any was removed, beeps once. True when text changed.
bool SmartEditFilter(const std::u16string& allowed, std::u16string* text);
// The text an edit shows for value: NumFormatValue (256 characters, formatMode); when allowed
// lacks the DecimalSeparator, cut at its last occurrence, and an empty result becomes "0".
std::u16string SmartEditValueText(double value, int formatMode, const std::u16string& allowed);
// Evaluates an expression text through the kernel's number parser; with no current sketch the
// front sketch is current for the call. True with *value and *form (may be null) on success.
bool SmartEditParse(const char16_t* text, double* value, int* form);
// The extra characters that expression edits may be given on top of their set (AddAllowedChars);
// the kernel and the formula controls keep it.
extern std::u16string SmartEditExtraChars;
// Adds to allowed every character of extra, each after the typed-character substitution, that
// allowed lacks.
void SmartEditAddAllowed(std::u16string* allowed, const std::u16string& extra);
// Whether an edit's text (its first 255 characters) evaluates as SmartEditParse evaluates it.
bool SmartEditEvaluateText(const std::u16string& text);
// Whether msg makes an edit with the select-on-click flag select its whole text: a left button
// press or release, or an arrow key pressed.
bool SmartEditSelectsAllOn(bool selectOnClick, const DlgInput& msg);
// value rounded to one decimal: value x 10 rounded half away from zero, divided by 10.
double SmartEditRoundTenth(double value);
// A slider edit's value clamped into minimum..maximum; true when it was outside.
bool SliderEditClamp(double* value, double minimum, double maximum);
// The slider position of a value: floor(value / maximum x rangeMaximum + 0.5).
int SliderEditPosition(double value, double maximum, int rangeMaximum);

// Replaces in text (capacity units with the terminator, at least 1) every character for which the
// font table gives a name escape in face by that escape; the result is cut to fewer than capacity
// and at most 255 characters and terminated, and nothing past text[capacity - 1] is read or
// written. A face the table lacks leaves the text.
void FontMapText(char16_t* text, int capacity, const char16_t* face);
// text as control id shows it: mapped through the control's font face (FontMapText) over a buffer
// of 256 units, so cut at 255 characters.
std::u16string ControlTextFontMap(DlgControls* dlg, int id, const std::u16string& text);
// The change routine of label edits: expands the {name} escapes of the control's text; only when
// that changed something, maps the text through the control's font and sets it again, and places
// the caret: after a typed '}' both ends move by the change in length, after '{' to the old
// start - 1, else to the end. Guarded against the change its own setting causes.
void LabelEditLiveExpand(DlgControls* dlg, int id);
