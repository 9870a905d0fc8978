// Marked-object slots; see mark.h.
#include "kernel/mark.h"

// INTERIM: marked-object slots are not built; no object is ever marked, so there is nothing to do.
void MarkQueryForObject(GObj*, int) {}
