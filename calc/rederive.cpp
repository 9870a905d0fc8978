// Re-deriving derivatives; see rederive.h.
#include "calc/rederive.h"

// INTERIM: expression rewriting and derivatives are not built; the derivatives keep the
// definition they were copied with.
void CalcRederiveList(ArenaList) {}
