// The tuple cache; see tuplecache.h.
#include "geometry/tuplecache.h"

// INTERIM: the curve-curve solver that fills entries is not built, so no entry exists to free.
void TupleCacheFree(TupleCacheEntry*) {}
