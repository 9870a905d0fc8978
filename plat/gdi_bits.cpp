// Bitmap description and pixel read-back over the layer's RGB24 bitmap surfaces.
#include "plat/gdi_bits.h"

#include <cstdint>
#include <cstring>

#include "plat/dib.h"
#include "plat/gdi_host.h"
#include "plat/gdi_internal.h"

// Both functions reach a bitmap's pixels through BitmapPixels and return 0, with the caller's
// memory untouched, when a check fails. GetDIBits accepts only a header matching the bitmap's
// exact size, so a caller can take the dimensions from GetObjectW, call GetDIBits with null bits
// for the buffer size, then call it again to copy rows.
INT GetObjectW(HGDIOBJ object, INT size, void* out) {
    plat::PixelView view;
    if (!out || size < INT(sizeof(BITMAP)) || GetObjectType(object) != OBJ_BITMAP ||
        !plat::BitmapPixels(static_cast<HBITMAP>(object), &view))
        return 0;
    BITMAP bm{};
    bm.bmWidth = view.width;
    bm.bmHeight = view.height;
    bm.bmWidthBytes = view.width * 4;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 32;
    std::memcpy(out, &bm, sizeof bm);
    return INT(sizeof bm);
}

INT GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage) {
    plat::PixelView view;
    if (!info || usage != DIB_RGB_COLORS || !plat::gdi::FindDc(dc) ||
        !plat::BitmapPixels(bitmap, &view))
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    const int bytesPerPixel = h.biBitCount / 8;
    // Widened before negation, since the most negative 32-bit height has no positive counterpart.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
        (h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth != view.width ||
        height != view.height)
        return 0;
    const uint64_t stride = plat::DibStride(h.biBitCount, uint64_t(view.width));
    // The size query ignores start and lines and covers the whole bitmap.
    if (!bits) {
        h.biSizeImage = DWORD(stride * uint64_t(height));
        h.biClrUsed = 0;
        return INT(height);
    }
    if (start >= uint64_t(height)) return 0;
    if (uint64_t(start) + lines > uint64_t(height)) lines = UINT(height - start);
    auto* out = static_cast<BYTE*>(bits);
    for (UINT i = 0; i < lines; ++i) {
        // Row start + i counts from the bottom in a bottom-up bitmap, from the top otherwise.
        int64_t dibRow = int64_t(start) + i;
        int64_t y = h.biHeight < 0 ? dibRow : height - 1 - dibRow;
        const BYTE* src = view.data + y * view.stride;
        // Output is packed from the buffer's beginning, whatever start is.
        BYTE* dst = out + uint64_t(i) * stride;
        // Clears row padding and the fourth byte of 32-bit pixels, which the loop below never
        // writes.
        std::memset(dst, 0, stride);
        for (int x = 0; x < view.width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, src + 4 * x, 4);
            BYTE* p = dst + x * bytesPerPixel;
            // Lowest byte first: 0x112233 is stored as 33 22 11.
            p[0] = BYTE(pixel);
            p[1] = BYTE(pixel >> 8);
            p[2] = BYTE(pixel >> 16);
        }
    }
    return INT(lines);
}
