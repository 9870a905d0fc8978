// The tool palette's current tool.
#pragma once

#include <cstdint>

// The current tool id.
extern int32_t ToolCurrentId;

// Drag mode of the current arrow: 1 rotate, 2 dilate, 0 otherwise.
int ToolUseArrowMode();
