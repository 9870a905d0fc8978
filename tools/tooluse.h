// Tool use: the construction gesture of the current tool.
// INTERIM: only the entry points that the palette and the activity word call are declared; the
// gesture engine is not built.
#pragma once

// Begins a gesture of the current tool; 1 when one runs.
int ToolUseBegin();
// Ends the gesture (cancel, reset the tracking, refresh the palette).
void ToolUseEnd(int cancel, int resetTracking, int refreshPalette);
