// The font table; see fonttable.h.
#include "draw/fonttable.h"

// INTERIM: the font table is not built; every face answers index 0 (font 1).
int FontTableFind(const char16_t*) {
    return 0;
}
