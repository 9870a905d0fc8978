// The clipboard's picture of a copied area: the sketch drawn over a rectangle into an off-screen
// bitmap, as printing draws it (no selection marks), at a whole multiple of screen pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/rect16.h"
#include "plat/win_types.h"

struct GObj;
struct SketchRecord;

// The largest side of a clipboard picture, in pixels.
inline constexpr int kClipPictureMaxSide = 4096;

// Draws the sketch's area bounds (sketch coordinates) scaled by scale (1 ... 8) into opaque pixels
// 0xFFRRGGBB, top row first, width x height. False, with nothing kept, when the area is empty, a
// side would pass kClipPictureMaxSide, or the bitmap cannot be made. The sketch's scale and text
// layout are as before afterwards.
bool ClipRenderArea(SketchRecord* sketch, const Rect16& bounds, int scale,
                    std::vector<uint32_t>* pixels, int* width, int* height);
// The sketch's area bounds as an enhanced metafile (EMF+ dual, described "Dorvane") whose frame in
// 0.01 mm is the area's size on the screen, drawn as printing draws it: in memory, or written to
// fileName when one is given. Null when the area is empty or the metafile cannot be recorded or
// written. The caller deletes the handle.
HENHMETAFILE ClipMakeEmf(SketchRecord* sketch, const char16_t* fileName, const Rect16& bounds);
// ClipRenderArea encoded as an opaque PNG at the screen's resolution times the scale. False when
// there is no picture.
bool ClipMakePng(SketchRecord* sketch, const Rect16& bounds, int scale, std::vector<uint8_t>* png);

// A picture object's own image on the clipboard: its pixels drawn through its matrix over the
// smallest whole-pixel box around its corners, as PNG; *marker is the genus letter that goes with
// it ('b' a drawing, 'N' a picture, 0 none). False (png empty) for an object that is not a
// picture, without pixels, with a box beyond the largest transformed copy, or when the encoding
// fails.
bool ClipPictureOfObject(GObj* object, std::vector<uint8_t>* png, char* marker);
