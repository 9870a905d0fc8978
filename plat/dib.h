// Packed-DIB codec: validates a device-independent bitmap held in byte spans and decodes it to
// opaque 0xFFRRGGBB pixels. Every size and offset is checked against the spans in 64-bit
// arithmetic before a byte is read, so malformed input gives a status, never an over-read.
// Pure functions over their arguments: no state, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "plat/win_types.h"

namespace plat {

enum class DibStatus {
    Ok = 0,
    Truncated,   // header, masks, palette or rows run past the span
    BadHeader,   // header size or planes not accepted
    BadSize,     // width or height out of range, or too many pixels
    BadFormat,   // bit count or compression not accepted
    BadPalette,  // more colours than the bit count allows
    BadMasks,    // bit-field masks zero, not contiguous or overlapping
};

// Where the parts of a DIB lie and how its pixels are coded.
struct DibLayout {
    INT width = 0;                    // pixels, 1..32767
    INT height = 0;                   // pixels, absolute value, 1..32767
    bool topDown = false;             // first stored row is the top one
    bool core = false;                // 12-byte header with an RGBTRIPLE palette
    WORD bitCount = 0;                // 1, 4, 8, 16, 24 or 32
    DWORD compression = 0;            // BI_RGB or BI_BITFIELDS
    DWORD headerSize = 0;             // 12, 40, 108 or 124
    DWORD colors = 0;                 // colour-table entries
    DWORD masks[3] = {0, 0, 0};       // red, green, blue masks (16 and 32 bits)
    std::uint64_t paletteOffset = 0;  // bytes from the header start
    std::uint64_t bitsOffset = 0;     // bytes from the header start in a packed DIB
    std::uint64_t stride = 0;         // bytes per stored row
    std::uint64_t bitsSize = 0;       // stride x height
};

inline constexpr std::int64_t kDibMaxSide = 32767;
inline constexpr std::int64_t kDibMaxPixels = std::int64_t(1) << 26;

// Validates the header, masks and colour table, which must lie in `info`; fills *out.
DibStatus DibParseInfo(std::span<const BYTE> info, DibLayout* out);

// Validates a whole packed DIB: header, masks, colour table and every row must lie in `packed`.
DibStatus DibParse(std::span<const BYTE> packed, DibLayout* out);

// Decodes the rows of a layout that DibParseInfo accepted for `info`. `bits` must hold
// layout.bitsSize bytes (else Truncated and nothing is written). Writes width x height pixels
// 0xFFRRGGBB, top row first, `pixelStride` DWORDs apart from row to row.
DibStatus DibDecode(const DibLayout& layout, std::span<const BYTE> info, std::span<const BYTE> bits,
                    DWORD* pixels, std::size_t pixelStride);

// Bytes of one row of `bits` bits per pixel, padded to whole 32-bit words.
std::uint64_t DibStride(std::uint64_t bits, std::uint64_t width);

// Packed size from a 40-byte header: 40 + 4 x colours + stride x |height|, with colours as
// biClrUsed or, when that is 0, 2^bits at up to 8 bits. 64-bit, so no field can overflow it.
std::uint64_t DibPackedSize(const BITMAPINFOHEADER& header);

}  // namespace plat
