// The clipboard's picture of a copied area: the sketch drawn over a rectangle into an off-screen
// bitmap, as printing draws it (no selection marks), at a whole multiple of screen pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/rect16.h"

struct SketchRecord;

// The largest side of a clipboard picture, in pixels.
inline constexpr int kClipPictureMaxSide = 4096;

// Draws the sketch's area bounds (sketch coordinates) scaled by scale (1 ... 8) into opaque pixels
// 0xFFRRGGBB, top row first, width x height. False, with nothing kept, when the area is empty, a
// side would pass kClipPictureMaxSide, or the bitmap cannot be made. The sketch's scale and text
// layout are as before afterwards.
bool ClipRenderArea(SketchRecord* sketch, const Rect16& bounds, int scale,
                    std::vector<uint32_t>* pixels, int* width, int* height);
// ClipRenderArea encoded as an opaque PNG at the screen's resolution times the scale. False when
// there is no picture.
bool ClipMakePng(SketchRecord* sketch, const Rect16& bounds, int scale, std::vector<uint8_t>* png);
