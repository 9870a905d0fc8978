// Symbol nodes drawn with lines; see mfssymbol.h.
#include "text/mfssymbol.h"

// INTERIM: the markup engine's line shapes are not built; draws nothing.
int MfsDrawSymbolShape(MfsRenderContext*, int code, int, int) {
    return code == 256 || code == 258 || code == 259 ? 1 : 0;
}
