// Ports on plain device contexts (owner-drawn items, lists, the text set-up on a context that
// belongs to no view), the shell's white off-screen bitmap, and the translucent marquee of text
// boxes being edited.
#pragma once

#include "draw/drawport.h"

struct Rect16;

// Zeroes the port; background the system window colour, blended highlight the system highlight
// colour with each channel moved half-way to 255 ((c + 255) >> 1), contrast, selection and
// highlight 0. Attaches a new GDI+ graphics on dc (page unit pixel, smoothing high quality, no
// source context) and takes a context from it: the port ends in mode 1 with `dc` the taken
// context. Without graphics (GDI+ refuses dc) the port stays zeroed in mode 0.
void DrawPortInitFromDC(DrawPort* port, HDC dc);
// Gives back the taken context, deletes the graphics and frees the holder (graphics and dc null,
// mode 0), and clears the port from the current-port pen. Nothing on a port without graphics.
void DrawPortFree(DrawPort* port);

struct OffscreenBitmap {
    HDC dc;             // memory context, null when creation failed
    HBITMAP displaced;  // the bitmap selected out of dc when ours went in
};

// A white width x height bitmap compatible with the desktop, selected into a new memory context.
// On any failure dc is null and nothing is left alive; the desktop context is always released.
void OffscreenBitmapCreate(OffscreenBitmap* bitmap, int width, int height);
// When there is a memory context: puts the displaced bitmap back, deletes ours and the context.
void OffscreenBitmapFree(OffscreenBitmap* bitmap);

// The rounded marquee around rect, drawn over (left - 1, top - 1) to (right + 1, bottom) with
// corner 2.5. Mode 0: filled in the port's selection colour at alpha 76 and framed by a 1-pixel
// pen of that colour; mode 1: framed only, in the port's highlight colour. Other modes draw
// nothing. The port's mode is the same afterwards.
void MarqueeDrawTranslucent(const Rect16* rect, DrawPort* port, int mode);
