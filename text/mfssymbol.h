// Symbol nodes of formatted text that are drawn with lines rather than glyphs.
#pragma once

#include "text/textsvc.h"

// Draws the symbol codes 0x100 (circle), 0x102 (triangle) and 0x103 (minus) with the current-port
// primitives at the context's origin, for the node's measured ascent and descent, in the style's
// faded colour with a pen of floor(ascent / 16) + 1. Parts whose size comes out zero or below are
// left out. 1 when the code is one of the three, else 0 (nothing drawn).
int MfsDrawSymbolShape(MfsRenderContext* context, int code, int ascent, int descent);
