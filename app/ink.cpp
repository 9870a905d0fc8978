// The shell's ink code used by the drawing code; see ink.h.
#include "app/ink.h"

#include "draw/drawport.h"

// INTERIM: InkFillDot: the ink code is not built; only its dot fill, an ellipse fill, is here.
void InkFillDot(float radius, GpBrush* brush, const GeomPoint* centre, DrawPort* port) {
    if (!brush || port->mode != 2 || !port->graphics || !port->graphics->graphics) return;
    GfxGraphics* g = port->graphics->graphics;
    const double r = radius;
    GfxKeepStatus(g, GdipFillEllipse(g->native, brush, REAL(centre->x - r), REAL(centre->y - r),
                                     REAL(2 * r), REAL(2 * r)));
}
