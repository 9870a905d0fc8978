// Symbol nodes of formatted text that are drawn with lines rather than glyphs.
#pragma once

#include "text/textsvc.h"

// Draws the symbol code with lines on the context (the node's measured ascent and descent);
// 1 when it drew.
// INTERIM: draws nothing; answers 1 for the codes drawn with lines (256, 258, 259).
int MfsDrawSymbolShape(MfsRenderContext* context, int code, int ascent, int descent);
