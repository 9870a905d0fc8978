// Print scaling; see viewscale.h.
#include "draw/viewscale.h"

PrintScaleRecord PrintScale = {0, 0, 1.0, {0, 0}};
