// Style values of formatted text: merging a style over an inherited one, copying and reducing
// styles, applying a style to a style span, and the font size a style asks for. A value of 0
// means inherited for every attribute; the script level ("+") is relative and adds up.
#pragma once

#include "text/textsvc.h"

// out = inner over outer: each of the first ten attributes from inner when not 0, else from
// outer; the script level is inner plus outer. out may be either input.
void MfsStyleMerge(MfsStyle* out, const MfsStyle* inner, const MfsStyle* outer);
// The span's style becomes the given style merged over it; the span is marked dirty.
void MfsApplyStyle(MfsNode* span, const MfsStyle* style);
// Copies the nonzero values among the first ten attributes of from into to (not the level).
void MfsCopyStyle(const MfsStyle* from, MfsStyle* to);
// Clears the first seven attributes that equal the inherited ones, and the colour when all three
// components equal them. Returns 1 when nothing with an effect is left, else 0.
int MfsStyleReduce(MfsStyle* style, const MfsStyle* inherited);
// Pixel size of the font of a style; 0 means the port's own size (unset size, level 0, screen).
// While printing the size is scaled by PrintScale.factor; a result below 1 is 1.
int MfsFontSizeFor(const MfsStyle* style);
// Width of the drawn minus sign for a font size: ceil(size / 2); its left bearing floor(size / 32)
// in *bearing.
int MfsSplitSize(int size, int* bearing);
