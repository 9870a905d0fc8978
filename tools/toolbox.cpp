// The tool palette's current tool; see toolbox.h.
// INTERIM: only the current tool id and the arrow mode; the palette model is not built.
#include "tools/toolbox.h"

int32_t ToolCurrentId = 0;

int ToolUseArrowMode() {
    return ToolCurrentId == 2 ? 1 : ToolCurrentId == 3 ? 2 : 0;
}
