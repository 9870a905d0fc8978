// Style values of formatted text: the font size a style asks for and the size split of the drawn
// minus sign.
#pragma once

#include "text/textsvc.h"

// Pixel size of the font of a style.
// INTERIM: the style's size, 12 when unset; script levels and the print scale are not applied.
int MfsFontSizeFor(const MfsStyle* style);
// Width of the drawn minus sign for a font size: ceil(size / 2); its left bearing floor(size / 32)
// in *bearing.
int MfsSplitSize(int size, int* bearing);
