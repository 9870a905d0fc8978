// The small pages of the object sheet: label (slot 1), angle and segment marks (slot 2), opacity
// and polygon frame (slot 3), a table's history row (slot 14), an axis's labelling (slot 15) and
// a picture function's smoothing and notation (slot 16). Their exchanges are declared with the
// slot table in propmodel.h; this header gives the rules their pages share with the shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DlgControls;
struct GObj;
struct FieldDescriptor;

// The label page's text buffer: 255 characters and the terminator.
inline constexpr int kPropLabelCapacity = 256;
// The label page's text edit.
inline constexpr int kPropLabelEdit = 1064;

// The end of the label page's load: the loaded text shows in the edit's font, the characters its
// face lacks as their name escapes (ControlTextFontMap); set again only when that changed it.
void PropLabelShowInFont(DlgControls* dlg);

// String group 17 items that caption the label page's check box 1100.
inline constexpr int kPropUseLabelItem = 95;      // an ordinary sketch
inline constexpr int kPropUseLabelToolItem = 96;  // a tool-step sketch, not a step
inline constexpr int kPropUseLabelStep = 97;      // a step of the tool
inline constexpr int kPropUseLabelSystem = 98;    // a step standing for a coordinate system

// The constructions of the angle-mark kinds: offset = construction - kPropAngleMarkFirst.
inline constexpr int kPropAngleMarkFirst = 116;

// The Label command on one object: a hidden label is shown before the sheet opens, and the sheet
// owns that change. The label page's apply records it with the page's own change as one undo step
// (from the label as it was before); a cancel puts the label, the automatic names' counters and
// the document's modified mark back as they were. Shows nothing for a label already shown.
void PropLabelShowForSheet(GObj* obj);
// Forgets what PropLabelShowForSheet kept when no page took it (the sheet never opened, or the
// object went meanwhile).
void PropLabelShowForSheetEnd();

// The opacity page's lowest value for the object: 0 when its polygon frame is on (objects with the
// frame capability) or it is an angle mark with arcs, else 10.
int PropOpacityMinimum(GObj* obj);

// The axis alert asked after a switch to multiples of pi in a degree sketch.
inline constexpr int kPropAlertTrigUnits = 143;

// The items of the marks page's count combo 1384: the numbers minimum + 1 ... maximum + 1 of the
// count descriptor ("%d"); item i stands for value minimum + i.
std::vector<std::u16string> PropMarkCountTexts(const FieldDescriptor& count);
