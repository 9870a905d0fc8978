// The Edit menu's clipboard commands: cut, copy and paste of the selection (or of the text being
// edited in place), the paste row's state, and what the shell reports the clipboard to hold.
// The clipboard itself is the shell's (ShellServices' clipboard entries); the paste into the
// sketch is SketchFilePaste.
#pragma once

#include <cstdint>

#include "app/clipcore.h"
#include "kernel/rect16.h"

struct SketchRecord;

// The shell reports the clipboard: stores the five flags and the genus code; when anything
// changed, marks menu group 5 dirty.
void ClipboardUpdateAvailability(const int32_t flags[kClipFlagCount], int genus);
// What the shell last reported.
const ClipAvailability& ClipboardAvailability();

// State handler 18: the paste row.
int MenuStatePaste(int item, int rowArgument, int* text, int* form, int* execute,
                   int32_t* argument);
// Execute handlers 53, 54 and 55.
void CmdCut(int32_t argument);
void CmdCopy(int32_t argument);
void CmdPaste(int32_t argument);
// Copies (cut 0) or cuts the selection or the edited text to the clipboard. A cut deletes only
// what reached the clipboard; when the clipboard refused it, it beeps and deletes nothing.
void EditCopyOrCut(int cut);
// The rectangle of the copied picture: the selection's extent grown by 10 on each side, limited
// to the current sketch's window; empty without a selection.
void EditCopyRect(Rect16* out);
// The offset of the last copied selection's top-left corner from its window's (x 0x7FFF: the
// last copy was text or a lone picture).
Point16 EditCopyOrigin();
void EditSetCopyOrigin(Point16 origin);

// Recolours the selected objects that take a colour; captions and value texts take it as their
// text colour too, a picture is recoloured. Unless keepDefaults, a sketch whose objects follow
// its default colours takes the colour as the default of each object's colour category (15
// excepted). Marks menu group 1 (and 14 when a text colour changed) and refreshes the views.
void SelectionSetColour(uint32_t colour, int keepDefaults);
// Execute handler 48: the colour chooser, starting from the edited text's colour or the first
// selected object's; on OK the colour goes to the text layer's colour command with the argument.
void CmdColourOther(int32_t argument);
// After the preferences change: a sketch with traces starts its activity tick, so that the traces
// fade again at the new rate.
void SketchRestartTraceTick(SketchRecord* sketch);
