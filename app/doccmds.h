// The document's own menu commands, without the toolkit: stopping every motion, the text-style
// commands (plain, bold, underline, italic, the sizes and the size steps) with their check marks,
// and the font menu.
#pragma once

#include "kernel/sketch.h"
#include "text/textsvc.h"

// Runs f with the front sketch (else the current one) current, the previous one restored after.
template <typename F>
void DocInFrontSketch(F f) {
    SketchRecord* previous = nullptr;
    SketchRecord* front = FrontSketch ? FrontSketch : CurrentSketch;
    if (front) SketchSetCurrent(front, &previous);
    f();
    if (front) SketchSetCurrent(previous, nullptr);
}

inline constexpr int kCmdStopAllMotions = 32847;  // Ctrl+\ .
inline constexpr int kCmdTextPlain = 32881;
inline constexpr int kCmdTextStyleLast = 32893;  // 32892 larger, 32893 smaller
inline constexpr int kCmdTextStyleDialog = 32894;
inline constexpr int kCmdFontFirst = 32900;
inline constexpr int kCmdFontLast = 33900;

// The change record and size step of a text-style command (32881 ... 32893) for the current
// style: attributes 0 unchanged, 1 off, 2 on; a toggle gives 2 from 0 or less, else 3 minus the
// value. An id of the range without a row gives an empty change. False outside the range.
bool DocTextStyleChange(int command, const MfsStyle& current, MfsStyle* change, int* step);
// Whether the text-style command's item carries a check mark for the current style.
bool DocTextStyleChecked(int command, const MfsStyle& current);
// Runs a text-style command: the pending menu-state updates first; without a current text style
// nothing happens; else the change is applied in the front sketch's context, the hover point is
// forgotten and the views are refreshed.
void DocTextStyleCommand(int command);
// Runs a font command (32900 ... 33900): font c - 32898 applied in the front sketch's context and
// entry c - 32899 recorded as the most recently used font. An index outside the font table does
// nothing (false).
bool DocFontCommand(int command);
// The text style dialog on the selected or edited text, in the front sketch's context.
void DocTextStyleDialog();
// For every open document: its front sketch current, every motion stopped.
void DocStopAllMotions();
// The items of the text menu (32881 ... 32893, the font items) are enabled: a current text style
// exists.
bool DocTextCommandsEnabled();
