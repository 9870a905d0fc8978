// Matching givens; see toolmatch.h.
#include "tools/toolmatch.h"

// INTERIM: matching givens by label is not built; nothing is ever matched.
int ToolMatchAssumedGivens(ToolCopyMap*) {
    return 0;
}

// INTERIM: the assumed flag of givens is not built; no given is assumed.
int ToolGivenIsAssumed(GObj*) {
    return 0;
}
