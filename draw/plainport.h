// Ports on plain device contexts: owner-drawn items and text set-up on a context that belongs to
// no view.
#pragma once

#include "draw/drawport.h"

// Zeroes the port and attaches a GDI+ graphics on dc with a context taken from it (mode 1):
// background the system window colour, blended highlight the system highlight colour with each
// channel moved half-way to 255.
void DrawPortInitFromDC(DrawPort* port, HDC dc);
// Gives back the taken context, deletes the graphics and frees the holder: graphics and dc null,
// mode 0.
void DrawPortFree(DrawPort* port);
