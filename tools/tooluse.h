// Tool use: the construction gesture of the current tool.
// INTERIM: only the entry points that the palette and the activity word call are declared; the
// gesture engine is not built.
#pragma once

#include "kernel/rect16.h"

// Begins a gesture of the current tool; 1 when one runs.
int ToolUseBegin();
// Ends the gesture (cancel, reset the tracking, refresh the palette).
void ToolUseEnd(int cancel, int resetTracking, int refreshPalette);
// Steps the gesture at the point (snapAngle: bit 0x02 of the move).
void ToolUseConstruct(Point16 point, int snapAngle);
// Steps the gesture at its own last click.
void ToolUseConstructAtLastClick();
// A click of the gesture; 1 while it continues, 0 when it ended.
int ToolUseClick(Point16 point, int keepSelection, int snapAngle);
// A double click in the gesture; 1 when it acted.
int ToolUseDoubleClick(Point16 point);
