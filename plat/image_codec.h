// Image codecs: PNG through libpng (exact straight-alpha round trips), JPEG, GIF, BMP and TIFF
// through gdk-pixbuf, each chosen by its magic bytes. Decoders check sizes before any pixel
// memory exists and turn malformed data into a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/gdiplus.h"

namespace plat {

constexpr int kCodecMaxSide = 32767;
constexpr int64_t kCodecMaxPixels = int64_t(1) << 26;

struct DecodedImage {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // straight ARGB, w per row
    bool alpha = false;        // the source had alpha or a transparent colour
    double dpiX = 96, dpiY = 96;
};

// Where a decode puts its pixels instead of DecodedImage::px. A picture of more than pixelLimit
// pixels is refused before any pixel memory exists; rows is asked once the size is known and
// gives the first of h rows of w straight-ARGB pixels, stride pixels apart (null refuses too). The
// decoder writes the rows directly (PNG) or from the format loader's own pixels (the others).
struct CodecSink {
    int64_t pixelLimit;
    uint32_t* (*rows)(void* user, int w, int h, ptrdiff_t* stride);
    void* user;
};

// Ok, UnknownImageFormat (no known magic), OutOfMemory (beyond the limits or the sink's, checked
// before the pixels are allocated) or GenericError (corrupt data). `out` is filled only on Ok,
// without pixels when a sink took them; on a failure the sink's rows may hold part of them.
GpStatus CodecDecode(const uint8_t* data, size_t size, DecodedImage* out,
                     const CodecSink* sink = nullptr);

// Encodes straight ARGB rows as 8-bit RGBA PNG with pHYs, with fixed settings so equal pixels give
// equal bytes. `out` is replaced only on Ok.
GpStatus CodecEncodePng(const uint8_t* rows, int w, int h, int stride, double dpiX, double dpiY,
                        std::vector<uint8_t>* out);

// Pixel buffers the decoders have allocated so far (tests check that refused sizes allocate none).
long CodecPixelAllocations();

}  // namespace plat
