// Style values of formatted text; see mfsstyle.h.
#include "text/mfsstyle.h"

// INTERIM: the style's size, 12 when unset; script levels and the print scale are not applied.
int MfsFontSizeFor(const MfsStyle* style) {
    return style->size > 0 ? style->size : 12;
}

int MfsSplitSize(int size, int* bearing) {
    if (bearing) *bearing = size >= 0 ? size / 32 : -((-size + 31) / 32);
    return size >= 0 ? (size + 1) / 2 : -((-size) / 2);
}
