// The marking animation; see markanim.h.
#include "draw/markanim.h"

void XformAnimPlay(GObj**, int) {}
