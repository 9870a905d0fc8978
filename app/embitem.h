// The document's item as a container would see it: its extent in HIMETRIC (hundredths of a
// millimetre) kept from the document's server rectangle, and the front page drawn at an extent on
// any device context. Nothing in the program embeds documents; the drawing serves callers that need
// a page rendered at a given size.
#pragma once

#include <cstdint>

#include "plat/win_types.h"

struct AppDocCore;

struct AppItem {
    SIZE extent{0, 0};  // HIMETRIC; 0 x 0 until first asked
};

// Screen pixels to HIMETRIC at the screen's resolution, rounded (64-bit intermediates).
SIZE ItemPixelsToHimetric(SIZE pixels, int dpi);
// HIMETRIC to pixels at dpi, rounded.
SIZE ItemHimetricToPixels(SIZE himetric, int dpi);

// The cached extent; when it is 0 x 0 it is taken from the document's server rectangle (whose size
// also becomes the document's server extent), converted at the screen's resolution.
SIZE ItemExtent(AppItem* item, AppDocCore* doc);
// The rectangle's size (screen pixels) in HIMETRIC becomes the extent: true when it changed.
bool ItemUpdateExtentFromRect(AppItem* item, const RECT& rect);
// Draws the document's front page at size (HIMETRIC; the item's extent when 0 x 0) on dc through
// the print job's page drawing: the page's window rectangle is the one page, at 96 dpi and 100 %,
// fitted onto that size at the device's resolution, its top-left corner at the device's origin;
// the kernel's scale is neutral afterwards. False without a page.
bool ItemDraw(AppDocCore* doc, AppItem* item, HDC dc, SIZE size);
