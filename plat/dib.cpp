// Packed-DIB codec. Fields are read little-endian through memcpy helpers, never through casts, so
// unaligned blocks are fine. Accepted: 12-, 40-, 108- and 124-byte headers, one plane,
// 1/4/8/16/24/32 bits, BI_RGB, and BI_BITFIELDS at 16 and 32 bits. Rejected: RLE, embedded
// JPEG/PNG, anything else.
#include "plat/dib.h"

#include <bit>
#include <cstring>

namespace plat {

// Parsing and decoding are separate passes. DibParseInfo turns the header, masks and colour count
// into a DibLayout, DibParse adds the check that the rows fit behind them, and DibDecode takes its
// offsets, stride and masks from that layout. A layout is built in a local and copied to the
// caller on success, so a failed parse leaves *out untouched.
static std::uint32_t rd32(const BYTE* p) {
    BYTE b[4];
    std::memcpy(b, p, 4);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
           (std::uint32_t(b[3]) << 24);
}
static std::uint16_t rd16(const BYTE* p) {
    BYTE b[2];
    std::memcpy(b, p, 2);
    return std::uint16_t(b[0] | (b[1] << 8));
}

static std::uint64_t strideOf(std::uint64_t bits, std::uint64_t width) {
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes.
    return ((bits * width + 31) / 32) * 4;
}

std::uint64_t DibStride(std::uint64_t bits, std::uint64_t width) {
    return strideOf(bits, width);
}

// A mask is usable when it is non-zero and its set bits are one run.
static bool contiguous(DWORD m) {
    // Zero must go first: countr_zero(0) is 32, and shifting a 32-bit value by 32 is undefined.
    if (m == 0) return false;
    DWORD shifted = m >> std::countr_zero(m);
    // A single run, shifted down, is 2^k - 1, so it shares no bit with its successor: 0x7C00 gives
    // 0x1F & 0x20 = 0, while 5 & 6 = 4 is refused. A full 32-bit mask wraps to 0 and passes.
    return (shifted & (shifted + 1)) == 0;
}

DibStatus DibParseInfo(std::span<const BYTE> info, DibLayout* out) {
    DibLayout l;
    if (info.size() < 4) return DibStatus::Truncated;
    l.headerSize = rd32(info.data());
    if (l.headerSize != 12 && l.headerSize != 40 && l.headerSize != 108 && l.headerSize != 124)
        return DibStatus::BadHeader;
    if (info.size() < l.headerSize) return DibStatus::Truncated;
    const BYTE* h = info.data();
    std::int64_t width, height;
    WORD planes;
    DWORD clrUsed = 0;
    if (l.headerSize == 12) {
        l.core = true;
        width = rd16(h + 4);
        height = rd16(h + 6);
        planes = rd16(h + 8);
        l.bitCount = rd16(h + 10);
        l.compression = BI_RGB;
    } else {
        width = std::int32_t(rd32(h + 4));
        height = std::int32_t(rd32(h + 8));
        planes = rd16(h + 12);
        l.bitCount = rd16(h + 14);
        l.compression = rd32(h + 16);
        clrUsed = rd32(h + 32);
    }
    if (planes != 1) return DibStatus::BadHeader;
    if (height < 0) {
        l.topDown = true;
        height = -height;  // int64, so INT32_MIN is safe here and rejected below
    }
    // The pixel limit works beside the side limits: 16384 x 8192 has acceptable sides but 2^27
    // pixels, and is refused.
    if (width < 1 || width > kDibMaxSide || height < 1 || height > kDibMaxSide ||
        width * height > kDibMaxPixels)
        return DibStatus::BadSize;
    l.width = INT(width);
    l.height = INT(height);

    const WORD bits = l.bitCount;
    const bool coreBits = bits == 1 || bits == 4 || bits == 8 || bits == 24;
    const bool infoBits = coreBits || bits == 16 || bits == 32;
    if (l.core ? !coreBits : !infoBits) return DibStatus::BadFormat;
    if (l.compression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32) return DibStatus::BadFormat;
    } else if (l.compression != BI_RGB) {
        return DibStatus::BadFormat;
    }

    std::uint64_t afterHeader = l.headerSize;
    if (l.compression == BI_BITFIELDS) {
        // A 40-byte header is followed by the three masks; larger headers hold them at offset 40.
        if (l.headerSize == 40) {
            if (info.size() < 52) return DibStatus::Truncated;
            afterHeader += 12;
        }
        // A 12-byte header cannot get here, because its compression was set to BI_RGB above.
        for (int i = 0; i < 3; ++i) l.masks[i] = rd32(h + 40 + 4 * i);
        const DWORD limit = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        for (int i = 0; i < 3; ++i)
            if (!contiguous(l.masks[i]) || (l.masks[i] & ~limit) != 0) return DibStatus::BadMasks;
        if ((l.masks[0] & l.masks[1]) || (l.masks[0] & l.masks[2]) || (l.masks[1] & l.masks[2]))
            return DibStatus::BadMasks;
    } else if (bits == 16) {
        // 16-bit BI_RGB means 5-5-5 with the top bit unused; storing its masks lets DibDecode
        // treat it like a bit-field bitmap.
        l.masks[0] = 0x7C00;
        l.masks[1] = 0x03E0;
        l.masks[2] = 0x001F;
    }

    if (l.core) {
        l.colors = bits <= 8 ? (1u << bits) : 0;
    } else if (clrUsed != 0) {
        // Above 8 bits the table does not code pixels and is merely stepped over, so its length is
        // bounded by the span check below.
        if (bits <= 8 && clrUsed > (1u << bits)) return DibStatus::BadPalette;
        l.colors = clrUsed;
    } else {
        l.colors = bits <= 8 ? (1u << bits) : 0;
    }
    const std::uint64_t entry = l.core ? 3 : 4;
    l.paletteOffset = afterHeader;
    // With 8 bits and no explicit count, a 40-byte header puts the rows at 40 + 4 x 256 = 1064, a
    // 12-byte one at 12 + 3 x 256 = 780.
    l.bitsOffset = afterHeader + entry * l.colors;
    if (l.bitsOffset > info.size()) return DibStatus::Truncated;
    l.stride = strideOf(bits, std::uint64_t(l.width));
    l.bitsSize = l.stride * std::uint64_t(l.height);
    *out = l;
    return DibStatus::Ok;
}

DibStatus DibParse(std::span<const BYTE> packed, DibLayout* out) {
    DibLayout l;
    DibStatus s = DibParseInfo(packed, &l);
    if (s != DibStatus::Ok) return s;
    // DibParseInfo has ensured bitsOffset <= packed.size(), so the subtraction cannot wrap.
    if (l.bitsSize > packed.size() - l.bitsOffset) return DibStatus::Truncated;
    *out = l;
    return DibStatus::Ok;
}

// Widens a channel of `n` bits to 8 by repeating its bits, so full scale stays full scale.
static BYTE widen(DWORD v, int n) {
    if (n >= 8) return BYTE(v >> (n - 8));
    DWORD r = 0;
    int filled = 0;
    while (filled < 8) {
        // For the 5-bit value 10000 two rounds give 1000010000, and dropping the 2 surplus bits
        // leaves 10000100, 0x84.
        r = (r << n) | v;
        filled += n;
    }
    return BYTE(r >> (filled - 8));
}

// The mask must be non-zero, as DibParseInfo ensures: a width of 0 would keep widen's loop from
// advancing.
static BYTE channel(DWORD px, DWORD mask) {
    int shift = std::countr_zero(mask);
    int n = std::popcount(mask);
    return widen((px & mask) >> shift, n);
}

DibStatus DibDecode(const DibLayout& l, std::span<const BYTE> info, std::span<const BYTE> bits,
                    DWORD* pixels, std::size_t pixelStride) {
    const std::uint64_t entry = l.core ? 3 : 4;
    if (l.paletteOffset + entry * l.colors > info.size()) return DibStatus::Truncated;
    if (bits.size() < l.bitsSize) return DibStatus::Truncated;
    const BYTE* pal = info.data() + l.paletteOffset;
    auto palette = [&](DWORD index) -> DWORD {
        if (index >= l.colors) return 0xFF000000u;  // beyond the table: black
        const BYTE* e = pal + entry * index;
        return 0xFF000000u | (DWORD(e[2]) << 16) | (DWORD(e[1]) << 8) | e[0];
    };
    for (INT row = 0; row < l.height; ++row) {
        // In a bottom-up bitmap of height 3, output row 0 comes from stored row 2.
        const INT stored = l.topDown ? row : l.height - 1 - row;
        const BYTE* src = bits.data() + std::uint64_t(stored) * l.stride;
        DWORD* dst = pixels + std::size_t(row) * pixelStride;
        for (INT x = 0; x < l.width; ++x) {
            DWORD px;
            switch (l.bitCount) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by
                    // 5.
                    px = palette((src[x >> 3] >> (7 - (x & 7))) & 1);
                    break;
                case 4:
                    // The even pixel of a pair sits in the high four bits.
                    px = palette((src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
                    break;
                case 8:
                    px = palette(src[x]);
                    break;
                case 16: {
                    DWORD v = rd16(src + 2 * x);
                    px = 0xFF000000u | (DWORD(channel(v, l.masks[0])) << 16) |
                         (DWORD(channel(v, l.masks[1])) << 8) | channel(v, l.masks[2]);
                    break;
                }
                case 24: {
                    const BYTE* p = src + 3 * x;
                    px = 0xFF000000u | (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
                    break;
                }
                default: {  // 32
                    DWORD v = rd32(src + 4 * x);
                    if (l.compression == BI_BITFIELDS)
                        px = 0xFF000000u | (DWORD(channel(v, l.masks[0])) << 16) |
                             (DWORD(channel(v, l.masks[1])) << 8) | channel(v, l.masks[2]);
                    else
                        px = 0xFF000000u | (v & 0x00FFFFFFu);  // fourth byte ignored
                    break;
                }
            }
            dst[x] = px;
        }
    }
    return DibStatus::Ok;
}

std::uint64_t DibPackedSize(const BITMAPINFOHEADER& h) {
    const std::uint64_t bits = h.biBitCount;
    std::uint64_t colors = h.biClrUsed;
    if (colors == 0 && bits <= 8) colors = std::uint64_t(1) << bits;
    const std::int64_t height = h.biHeight;
    // The height was widened to 64 bits first, so even INT32_MIN can be negated.
    const std::uint64_t absHeight = std::uint64_t(height < 0 ? -height : height);
    const std::uint64_t width = std::uint64_t(h.biWidth < 0 ? 0 : h.biWidth);
    // For 24 bits, width 10 and height -4 this is 40 + 0 + 32 x 4 = 168.
    return 40 + 4 * colors + strideOf(bits, width) * absHeight;
}

}  // namespace plat
