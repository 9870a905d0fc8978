// Picture data: the pixel-level operations pictures share: blank and recoloured copies, the part of
// a picture inside a polygon, read locks of the image area with pixel addressing, fractional
// sampling, and the address of a packed DIB's bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/imagestore.h"
#include "geometry/geom.h"

// A read lock of a picture's image area (its frame excluded), 32-bit ARGB.
struct PictureLock {
    PictureHandle picture;  // the locked buffer
    int32_t width;
    int32_t height;
    int32_t stride;  // bytes from row to row; negative for bottom-up rows
    uint8_t* first;  // address of the first stored row
};

// Fractional sampling state: two rows and their weights (w0 + w1 = 256).
struct PictureRowSampler {
    const PictureLock* lock;
    int32_t w1;             // weight of the lower row
    int32_t w0;             // weight of the upper row
    const uint32_t* lower;  // row r1
    const uint32_t* upper;  // row r0
};

// target = {a blank buffer of source's size, source's width and height}. Without memory for the
// buffer target has no pixels and the result is still 1.
int PictureNewBlank(const StoredImage* source, StoredImage* target);
// target = a copy of source in which every non-zero pixel keeps its alpha and takes red, green and
// blue from rgb (red first); 0 when the copy fails.
int PictureRecoloured(StoredImage* target, const StoredImage* source, const uint8_t rgb[3]);
// Draws the part of source inside the polygon of n points (source pixel coordinates) into target,
// which is resized to the polygon's bounding box clipped to the source; origin receives the box's
// top-left in source pixels. 0 when the box is empty or memory runs out.
int PictureTransform(const StoredImage* source, StoredImage* target, int n, const GeomPoint* points,
                     int32_t origin[2]);
// pixel = (pixel & 0xFF000000) | rgb for every non-zero pixel of rows x columns.
void PicRecolourPixels(int32_t stride, int32_t rows, int32_t columns, uint8_t* first, uint32_t rgb);

// Locks the image area of the picture for reading; 1 or 0 (lock untouched).
int PictureLockPixels(const StoredImage* image, PictureLock* lock);
int PictureLockPixelsOf(PictureHandle picture, PictureLock* lock);
// Gives the lock back.
void PictureUnlock(PictureLock* lock);
// The pixel at row (from the top) and column.
uint32_t* PicturePixelAddress(const PictureLock* lock, int32_t row, int32_t column);

// Prepares the two rows around y.
void PictureSampleRows(PictureRowSampler* sampler, const PictureLock* lock, double y);
// The two-tap blend at x of the prepared rows; a fully transparent result takes the colour of the
// current sketch's background (white without a sketch) with alpha 0.
void PictureSampleAt(const PictureRowSampler* sampler, uint32_t* pixel, double x);

// The address of a packed DIB's pixel bits, or null when the header, its colour table or masks do
// not fit in size bytes.
const uint8_t* DibBitsAddress(const uint8_t* dib, size_t size);
