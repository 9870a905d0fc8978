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
