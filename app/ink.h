// The shell's ink code: what the drawing code uses of it.
#pragma once

#include "geometry/geom.h"
#include "plat/gdiplus.h"

struct DrawPort;

// Fills the disc of the radius around the centre with the brush: an ellipse fill over the square
// centre +- radius, on the port's GDI+ graphics. Nothing on a port without one.
void InkFillDot(float radius, GpBrush* brush, const GeomPoint* centre, DrawPort* port);
