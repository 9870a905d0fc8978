// Reading bitmaps back: the BITMAP description of a bitmap object and its pixels as a bottom-up
// or top-down device-independent bitmap. The layer's bitmaps are 32-bit RGB surfaces without a
// palette, so GetDIBits delivers 24 and 32 bits per pixel in BI_RGB only.
#pragma once

#include "plat/win_types.h"

struct BITMAP {
    LONG bmType;        // 0
    LONG bmWidth;       // pixels
    LONG bmHeight;      // pixels
    LONG bmWidthBytes;  // bytes per row, even
    WORD bmPlanes;      // 1
    WORD bmBitsPixel;   // 32
    void* bmBits;       // null: the pixels are reached through GetDIBits
};

// Fills a BITMAP for a live bitmap handle when size is at least sizeof(BITMAP); returns the bytes
// written, 0 for other objects or a short buffer.
INT GetObjectW(HGDIOBJ object, INT size, void* out);

// Copies rows [start, start + lines) of a bitmap into bits as described by info's header: width
// equal to the bitmap's, |height| equal to its height (negative for top-down rows), 24 or 32 bits
// and BI_RGB; 32-bit pixels carry 0 in the fourth byte. With bits null, fills biSizeImage and
// returns the bitmap's height. Returns the rows copied, 0 on any error. usage is DIB_RGB_COLORS.
INT GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);
