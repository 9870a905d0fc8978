// Tool use; see tooluse.h.
#include "tools/tooluse.h"

#include "tools/activity.h"
#include "tools/toolsvc.h"

// INTERIM: the gesture engine is not built; a gesture "begins" without starting anything.
int ToolUseBegin() {
    return 1;
}

// INTERIM: the gesture engine is not built; ending only clears the gesture bit.
void ToolUseEnd(int, int, int) {
    ActivityWord &= ~kActivityToolGesture;
}

// INTERIM: the gesture engine is not built; nothing to step.
void ToolUseConstruct(Point16, int) {}
// INTERIM: the gesture engine is not built; nothing to step.
void ToolUseConstructAtLastClick() {}
// INTERIM: the gesture engine is not built; a click ends nothing that runs.
int ToolUseClick(Point16, int, int) {
    return 0;
}
// INTERIM: the gesture engine is not built; a double click is not taken.
int ToolUseDoubleClick(Point16) {
    return 0;
}
