// Packed-DIB codec: decoding of every accepted form, rejection of malformed headers, sizes, and
// robustness against truncated and mutated input; StretchDIBits over the codec.
#include "plat/dib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "plat/gdi.h"
#include "tests/support/plat_probes.h"

namespace {

using plat::DibLayout;
using plat::DibStatus;

// A DIB to build: rows top first, each pixel a palette index or a raw value of the bit depth
// (24 bits: 0xRRGGBB).
struct Spec {
    // 12 selects the core header with its 16-bit sizes. Above 40, the masks are written inside the
    // header instead of after it.
    DWORD headerSize = 40;
    INT width = 0;
    INT height = 0;  // rows given; stored bottom-up unless topDown
    WORD planes = 1;
    WORD bits = 8;
    DWORD compression = BI_RGB;
    // Zero stands for the full palette of the depth, for example 256 entries at 8 bits.
    DWORD clrUsed = 0;
    // In the order red, green, blue.
    std::vector<DWORD> masks = {};    // BI_BITFIELDS
    std::vector<DWORD> palette = {};  // 0x00RRGGBB
    std::vector<std::vector<DWORD>> rows = {};
    bool topDown = false;
};

// Little-endian, as are all DIB fields. The buffer must already reach past `at + 1`, since nothing
// here grows it.
void put16(std::vector<BYTE>& b, size_t at, DWORD v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
void put32(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

// Writes the header, masks, palette and rows in file order. Nothing is checked for consistency, so
// the rejection tests can use it to build malformed files as well.
std::vector<BYTE> build(const Spec& s) {
    std::vector<BYTE> b(s.headerSize, 0);
    put32(b, 0, s.headerSize);
    // The core header has no compression, colour count or signed height, so `compression`,
    // `clrUsed`, `masks` and `topDown` have no effect on it.
    if (s.headerSize == 12) {
        put16(b, 4, DWORD(s.width));
        put16(b, 6, DWORD(s.height));
        put16(b, 8, s.planes);
        put16(b, 10, s.bits);
    } else {
        put32(b, 4, DWORD(s.width));
        // A negative height is how the format marks rows stored top first.
        put32(b, 8, DWORD(s.topDown ? -s.height : s.height));
        put16(b, 12, s.planes);
        put16(b, 14, s.bits);
        put32(b, 16, s.compression);
        put32(b, 32, s.clrUsed);
        if (s.headerSize > 40)
            for (size_t i = 0; i < s.masks.size(); ++i) put32(b, 40 + 4 * i, s.masks[i]);
        else
            for (DWORD m : s.masks) {
                // After a 40-byte header the masks are separate data, so three of them push the
                // palette and pixels back by 12 bytes.
                b.resize(b.size() + 4);
                put32(b, b.size() - 4, m);
            }
    }
    for (DWORD c : s.palette) {
        b.push_back(BYTE(c));
        b.push_back(BYTE(c >> 8));
        b.push_back(BYTE(c >> 16));
        // Palette entries are blue, green, red and a reserved byte; the core format leaves out the
        // reserved byte.
        if (s.headerSize != 12) b.push_back(0);
    }
    // Rows are padded to a multiple of four bytes: 33 pixels at 1 bit take (33 + 31) / 32 * 4 = 8
    // bytes, and 3 pixels at 24 bits take 12.
    const size_t stride = (size_t(s.bits) * size_t(s.width) + 31) / 32 * 4;
    for (size_t i = 0; i < s.rows.size(); ++i) {
        // `rows` is listed top first, so a bottom-up file takes them from the end.
        const auto& row = s.rows[s.topDown ? i : s.rows.size() - 1 - i];
        std::vector<BYTE> out(stride, 0);
        for (size_t x = 0; x < row.size(); ++x) {
            const DWORD v = row[x];
            switch (s.bits) {
                case 1:
                    // The leftmost pixel sits in the highest bit, so the row {1, 0, 1} becomes
                    // 0xA0.
                    out[x / 8] |= BYTE((v & 1) << (7 - x % 8));
                    break;
                case 4:
                    // Even columns use the high half of the byte: {0, 15, 5} becomes 0x0F, 0x50.
                    out[x / 2] |= BYTE((v & 0xF) << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    out[x] = BYTE(v);
                    break;
                case 16:
                    put16(out, 2 * x, v);
                    break;
                case 24:
                    out[3 * x] = BYTE(v);
                    out[3 * x + 1] = BYTE(v >> 8);
                    out[3 * x + 2] = BYTE(v >> 16);
                    break;
                case 32:
                    put32(out, 4 * x, v);
                    break;
                default:
                    break;  // depths the codec refuses: rows stay zero
            }
        }
        b.insert(b.end(), out.begin(), out.end());
    }
    return b;
}

// Decodes to COLORREFs, top row first; fails the test when the DIB is refused.
std::vector<COLORREF> decode(const std::vector<BYTE>& bytes) {
    DibLayout l;
    EXPECT_EQ(plat::DibParse(bytes, &l), DibStatus::Ok);
    std::vector<DWORD> px(size_t(l.width) * size_t(l.height));
    std::span<const BYTE> all(bytes);
    // DibDecode gets the whole file for the header and palette, and separately the part that
    // starts at the parsed `bitsOffset`.
    EXPECT_EQ(
        plat::DibDecode(l, all, all.subspan(size_t(l.bitsOffset)), px.data(), size_t(l.width)),
        DibStatus::Ok);
    std::vector<COLORREF> out;
    for (DWORD p : px) {
        // Decoded pixels are 0xAARRGGBB and must be opaque whatever the source held. COLORREF
        // keeps red in the low byte, hence the reordering in the next line.
        EXPECT_EQ(p >> 24, 0xFFu);
        out.push_back(RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)));
    }
    return out;
}

std::vector<DWORD> greys(int n) {
    std::vector<DWORD> p;
    // The step between greys is 255 / (n - 1): 17 for 16 entries, so index 5 gives 85, and 1 for
    // 256 entries. The max avoids a division by zero when n is 1.
    for (int i = 0; i < n; ++i) p.push_back(DWORD(i * 0x010101 * (255 / std::max(1, n - 1))));
    return p;
}

struct DecodeCase {
    const char* name;
    Spec spec;
    std::vector<COLORREF> expected;  // top row first
};

std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    {
        Spec s{.width = 3,
               .height = 2,
               .bits = 1,
               .palette = {0x000000, 0xFF0000},
               .rows = {{1, 0, 1}, {0, 1, 1}}};
        cases.push_back(
            {"1 bit", s, {RGB(255, 0, 0), 0, RGB(255, 0, 0), 0, RGB(255, 0, 0), RGB(255, 0, 0)}});
    }
    {
        Spec s{.width = 3, .height = 1, .bits = 4, .palette = greys(16), .rows = {{0, 15, 5}}};
        cases.push_back({"4 bits", s, {RGB(0, 0, 0), RGB(255, 255, 255), RGB(85, 85, 85)}});
    }
    {
        std::vector<DWORD> pal(16, 0);
        pal[3] = 0x123456;
        // Only 16 colours are declared, so index 20 has no entry and is expected to decode as
        // black instead of reading the bytes after the palette.
        Spec s{
            .width = 2, .height = 1, .bits = 8, .clrUsed = 16, .palette = pal, .rows = {{3, 20}}};
        cases.push_back({"8 bits, 16 colours, index beyond", s, {RGB(0x12, 0x34, 0x56), 0}});
    }
    {
        // A 5-bit value of 16 is expected as 0x84 (16 * 255 / 31 = 131.6, rounded), not as 16 * 8
        // = 128, so that 31 reaches a full 255. In 0x8000 only the top bit is set, which belongs
        // to no channel, and the pixel is black.
        Spec s{.width = 4, .height = 1, .bits = 16, .rows = {{0x7FFF, 0x7C00, 0x0010, 0x8000}}};
        cases.push_back({"16 bits 5-5-5",
                         s,
                         {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 0x84), RGB(0, 0, 0)}});
    }
    {
        // Green has six bits here, so its lowest bit 0x0020 is worth 255 / 63, about 4. Read as
        // 5-5-5, the same pixels would give other colours.
        Spec s{.width = 3,
               .height = 1,
               .bits = 16,
               .compression = BI_BITFIELDS,
               .masks = {0xF800, 0x07E0, 0x001F},
               .rows = {{0x07E0, 0x0020, 0xF81F}}};
        cases.push_back({"16 bits 5-6-5", s, {RGB(0, 255, 0), RGB(0, 4, 0), RGB(255, 0, 255)}});
    }
    {
        Spec s{.width = 2, .height = 2, .bits = 24, .rows = {{0x010203, 0xA0B0C0}, {0xFFFFFF, 0}}};
        cases.push_back(
            {"24 bits", s, {RGB(1, 2, 3), RGB(0xA0, 0xB0, 0xC0), RGB(255, 255, 255), 0}});
    }
    {
        Spec s{.width = 2, .height = 1, .bits = 32, .rows = {{0xFF102030, 0x00405060}}};
        cases.push_back(
            {"32 bits, fourth byte ignored", s, {RGB(0x10, 0x20, 0x30), RGB(0x40, 0x50, 0x60)}});
    }
    {
        // The masks put red in the low byte, the reverse of the default order, so a decoder that
        // ignored them would swap red and blue.
        Spec s{.width = 1,
               .height = 1,
               .bits = 32,
               .compression = BI_BITFIELDS,
               .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
               .rows = {{0x00332211}}};
        cases.push_back({"32 bit fields after a 40-byte header", s, {RGB(0x11, 0x22, 0x33)}});
    }
    {
        std::vector<DWORD> pal = greys(256);
        pal[7] = 0xABCDEF;
        Spec s{.headerSize = 12,
               .width = 2,
               .height = 1,
               .bits = 8,
               .palette = pal,
               .rows = {{7, 255}}};
        cases.push_back({"core 8 bits", s, {RGB(0xAB, 0xCD, 0xEF), RGB(255, 255, 255)}});
    }
    {
        Spec s{.headerSize = 12,
               .width = 1,
               .height = 2,
               .bits = 24,
               .rows = {{0x010203}, {0x040506}}};
        cases.push_back({"core 24 bits", s, {RGB(1, 2, 3), RGB(4, 5, 6)}});
    }
    {
        // These masks lie inside the header and leave the lowest byte unused. The pixels follow
        // the 108 bytes directly, with no second copy of the masks.
        Spec s{.headerSize = 108,
               .width = 1,
               .height = 1,
               .bits = 32,
               .compression = BI_BITFIELDS,
               .masks = {0xFF000000, 0x00FF0000, 0x0000FF00},
               .rows = {{0x11223300}}};
        cases.push_back({"108-byte header with masks", s, {RGB(0x11, 0x22, 0x33)}});
    }
    {
        Spec s{.headerSize = 124, .width = 2, .height = 1, .bits = 24, .rows = {{0x0A0B0C, 0x1}}};
        cases.push_back({"124-byte header", s, {RGB(0x0A, 0x0B, 0x0C), RGB(0, 0, 1)}});
    }
    return cases;
}

TEST(PlatDib, DecodesEveryAcceptedFormAndTopDownTwins) {
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(build(c.spec)), c.expected);
        // A core header cannot express top-down order, so it has no twin.
        if (c.spec.headerSize != 12) {
            Spec twin = c.spec;
            twin.topDown = true;
            // Guards the test itself: if `topDown` did not change the bytes, the second decode
            // would prove nothing. Even a one-row image differs, through the sign of its height.
            EXPECT_NE(build(twin), build(c.spec));
            EXPECT_EQ(decode(build(twin)), c.expected);
        }
    }
}

TEST(PlatDib, SizesFollowTheHeader) {
    Spec s{.width = 33, .height = 10, .bits = 1, .palette = {0, 0xFFFFFF}};
    s.rows.assign(10, std::vector<DWORD>(33, 1));
    const auto bytes = build(s);
    DibLayout l;
    ASSERT_EQ(plat::DibParse(bytes, &l), DibStatus::Ok);
    EXPECT_EQ(l.stride, 8u);
    EXPECT_EQ(l.colors, 2u);
    // 40 bytes of header plus two palette entries of four bytes. Ten rows of 8 bytes then bring
    // the file to 128.
    EXPECT_EQ(l.bitsOffset, 48u);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 33;
    h.biHeight = 10;
    h.biPlanes = 1;
    h.biBitCount = 1;
    // `biClrUsed` is zero here, so the size must include the two colours that 1 bit implies.
    EXPECT_EQ(plat::DibPackedSize(h), 128u);
    EXPECT_EQ(bytes.size(), 128u);
    h.biBitCount = 24;
    h.biHeight = -5;
    EXPECT_EQ(plat::DibPackedSize(h), 40u + 100u * 5u);  // stride 100, |height| 5
    h.biBitCount = 8;
    h.biClrUsed = 16;
    h.biHeight = 1;
    // The 16 declared colours take 64 bytes instead of the 1024 of a full palette, and 33 pixels
    // at 8 bits are padded to 36.
    EXPECT_EQ(plat::DibPackedSize(h), 40u + 64u + 36u);
    // Bit fields after a 40-byte header move the bits 12 bytes on.
    Spec f{.width = 1,
           .height = 1,
           .bits = 16,
           .compression = BI_BITFIELDS,
           .masks = {0xF800, 0x07E0, 0x001F},
           .rows = {{0}}};
    ASSERT_EQ(plat::DibParse(build(f), &l), DibStatus::Ok);
    EXPECT_EQ(l.bitsOffset, 52u);
}

// The sound starting point for the rejection cases: 40 bytes of header, 1024 of palette and two
// rows of 4, 1072 bytes in all. Each case then spoils one thing.
Spec validEight() {
    Spec s{
        .width = 3, .height = 2, .bits = 8, .palette = greys(256), .rows = {{1, 2, 3}, {4, 5, 6}}};
    return s;
}

TEST(PlatDib, RejectsMalformedHeadersAndLeavesTheTargetUntouched) {
    struct Reject {
        const char* name;
        std::vector<BYTE> bytes;
    };
    std::vector<Reject> rows;
    auto with = [&](const char* name, auto edit) {
        // Edits the description before the file is built, so the row lengths follow the change.
        Spec s = validEight();
        edit(s);
        rows.push_back({name, build(s)});
    };
    auto patched = [&](const char* name, size_t at, DWORD value, int size) {
        // Overwrites a field of the finished file, so the rest still describes the valid image.
        // `at` is an offset in the 40-byte header: 4 is the width, 8 the height, 12 the planes, 16
        // the compression and 32 the colour count.
        std::vector<BYTE> b = build(validEight());
        if (size == 2)
            put16(b, at, value);
        else
            put32(b, at, value);
        rows.push_back({name, b});
    };
    patched("header size 0", 0, 0, 4);
    patched("header size 16", 0, 16, 4);
    patched("header size 64", 0, 64, 4);
    patched("width 0", 4, 0, 4);
    patched("width -1", 4, DWORD(-1), 4);
    patched("width 32768", 4, 32768, 4);
    patched("height 0", 8, 0, 4);
    // This height has no positive counterpart in 32 bits, so it must be refused before anything
    // negates it.
    patched("height INT32_MIN", 8, DWORD(INT32_MIN), 4);
    patched("planes 2", 12, 2, 2);
    with("2 bits", [](Spec& s) { s.bits = 2; });
    with("7 bits", [](Spec& s) { s.bits = 7; });
    patched("RLE8", 16, 1, 4);
    patched("JPEG", 16, 4, 4);
    patched("PNG", 16, 5, 4);
    patched("256 colours plus one at 8 bits", 32, 257, 4);
    {
        std::vector<BYTE> b = build(validEight());
        b.pop_back();
        rows.push_back({"rows one byte short", b});
        // Cuts the file to 1063 bytes, so the last palette entry is incomplete and no pixel data
        // is left.
        b.resize(40 + 1024 - 1);
        rows.push_back({"palette one byte short", b});
    }
    auto fields = [&](const char* name, std::vector<DWORD> masks) {
        Spec s{.width = 1,
               .height = 1,
               .bits = 16,
               .compression = BI_BITFIELDS,
               .masks = masks,
               .rows = {{0}}};
        rows.push_back({name, build(s)});
    };
    fields("zero mask", {0xF800, 0, 0x001F});
    // The first two masks share bit 0x0800.
    fields("overlapping masks", {0xF800, 0x0FE0, 0x001F});
    // These masks do not overlap, but 0xF801 has a gap between its bits, so only a check for
    // contiguous bits can refuse it.
    fields("broken mask", {0xF801, 0x07E0, 0x001E});
    fields("mask beyond 16 bits", {0x1F800, 0x07E0, 0x001F});
    {
        Spec s{.width = 1,
               .height = 1,
               .bits = 24,
               .compression = BI_BITFIELDS,
               .masks = {0xFF0000, 0xFF00, 0xFF},
               .rows = {{0}}};
        rows.push_back({"bit fields at 24 bits", build(s)});
    }
    {
        Spec s{.headerSize = 12, .width = 1, .height = 1, .bits = 16, .rows = {{0}}};
        rows.push_back({"core 16 bits", build(s)});
    }

    for (const Reject& r : rows) {
        SCOPED_TRACE(r.name);
        DibLayout l;
        EXPECT_NE(plat::DibParse(r.bytes, &l), DibStatus::Ok);
        plattest::MemoryCanvas c(8, 8, RGB(9, 8, 7));
        std::span<const BYTE> all(r.bytes);
        // Some of these files are shorter than 1064 bytes (the bit-field ones have 56), and
        // subspan must not start past the end.
        const size_t bitsAt = std::min<size_t>(all.size(), 40 + 1024);
        // The drawing call has to refuse the same bytes as the parser: it returns 0 and leaves the
        // canvas in its starting colour.
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 3, 2, 0, 0, 3, 2, all.subspan(bitsAt), all,
                                DIB_RGB_COLORS, SRCCOPY),
                  0);
        EXPECT_TRUE(plattest::PixelsNot(c.View(), RGB(9, 8, 7)).empty());
    }
}

TEST(PlatDib, StretchDIBitsCopiesExactlyAndScalesByBlocks) {
    Spec s{.width = 3,
           .height = 2,
           .bits = 24,
           .rows = {{0x102030, 0x405060, 0x708090}, {0xA0B0C0, 0xD0E0F0, 0x010203}}};
    const auto bytes = build(s);
    std::span<const BYTE> all(bytes);
    const auto want = decode(bytes);
    plattest::MemoryCanvas c(10, 8);
    EXPECT_EQ(StretchDIBits(c.dc, 2, 1, 3, 2, 0, 0, 3, 2, all.subspan(40), all.first(40),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    for (INT y = 0; y < 2; ++y)
        for (INT x = 0; x < 3; ++x)
            EXPECT_EQ(plattest::RgbAt(c.View(), x + 2, y + 1), want[size_t(y * 3 + x)]);
    // No source pixel is white, so exactly 3 * 2 pixels may differ from the background; more would
    // mean painting outside the target.
    EXPECT_EQ(plattest::PixelsNot(c.View(), RGB(255, 255, 255)).size(), 6u);

    plattest::MemoryCanvas d(10, 8);
    SetStretchBltMode(d.dc, COLORONCOLOR);
    // The result counts source rows, so it stays 2 although four rows are drawn.
    EXPECT_EQ(StretchDIBits(d.dc, 1, 1, 6, 4, 0, 0, 3, 2, all.subspan(40), all.first(40),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    for (INT y = 0; y < 4; ++y)
        for (INT x = 0; x < 6; ++x)
            EXPECT_EQ(plattest::RgbAt(d.View(), x + 1, y + 1), want[size_t(y / 2 * 3 + x / 2)])
                << x << "," << y;
    EXPECT_EQ(plattest::PixelsNot(d.View(), RGB(255, 255, 255)).size(), 24u);

    // Halftone filtering stays inside the destination rectangle.
    plattest::MemoryCanvas h(10, 8);
    SetStretchBltMode(h.dc, HALFTONE);
    EXPECT_EQ(StretchDIBits(h.dc, 1, 1, 6, 4, 0, 0, 3, 2, all.subspan(40), all.first(40),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    for (auto [x, y] : plattest::PixelsNot(h.View(), RGB(255, 255, 255)))
        EXPECT_TRUE(x >= 1 && x < 7 && y >= 1 && y < 5);

    // Usage, raster operation, sizes and the source rectangle are checked.
    plattest::MemoryCanvas e(10, 8);
    // Each entry changes one value of an otherwise valid call, so a refusal points to that value.
    // For example, a source x of 1 with width 3 reaches past the third column.
    const struct {
        INT wd, hd, xs, ys, ws, hs;
        UINT usage;
        DWORD rop;
    } bad[] = {{3, 2, 0, 0, 3, 2, 1, SRCCOPY},
               {3, 2, 0, 0, 3, 2, DIB_RGB_COLORS, PATCOPY},
               {0, 2, 0, 0, 3, 2, DIB_RGB_COLORS, SRCCOPY},
               {3, -2, 0, 0, 3, 2, DIB_RGB_COLORS, SRCCOPY},
               {3, 2, 1, 0, 3, 2, DIB_RGB_COLORS, SRCCOPY},
               {3, 2, 0, -1, 3, 2, DIB_RGB_COLORS, SRCCOPY},
               {3, 2, 0, 0, 4, 2, DIB_RGB_COLORS, SRCCOPY},
               {3, 2, 0, 0, 3, 0, DIB_RGB_COLORS, SRCCOPY}};
    for (const auto& b : bad)
        EXPECT_EQ(StretchDIBits(e.dc, 0, 0, b.wd, b.hd, b.xs, b.ys, b.ws, b.hs, all.subspan(40),
                                all.first(40), b.usage, b.rop),
                  0);
    // Starting at 41 leaves 23 of the 24 bytes that the two 12-byte rows need.
    EXPECT_EQ(StretchDIBits(e.dc, 0, 0, 3, 2, 0, 0, 3, 2, all.subspan(41), all.first(40),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    EXPECT_TRUE(plattest::PixelsNot(e.View(), RGB(255, 255, 255)).empty());
}

// Parses, decodes when accepted, and draws; the sanitizers watch every read.
void exercise(std::span<const BYTE> bytes, HDC dc) {
    DibLayout l;
    if (plat::DibParse(bytes, &l) == DibStatus::Ok) {
        std::vector<DWORD> px(size_t(l.width) * size_t(l.height));
        // A successful parse promises that the data is complete, so decoding may not fail
        // afterwards.
        EXPECT_EQ(plat::DibDecode(l, bytes, bytes.subspan(size_t(l.bitsOffset)), px.data(),
                                  size_t(l.width)),
                  DibStatus::Ok);
    }
    // Draws with the header and pixels split at several places: after a core header, after a
    // 40-byte header, after one followed by masks, and in the middle. A wrong split is intended,
    // and the return value is ignored because only the memory accesses matter.
    for (size_t split : {size_t(12), size_t(40), size_t(52), bytes.size() / 2}) {
        // A span cannot be split past its end, which happens with short prefixes.
        if (split > bytes.size()) continue;
        StretchDIBits(dc, 0, 0, 5, 5, 0, 0, 1, 1, bytes.subspan(split), bytes.first(split),
                      DIB_RGB_COLORS, SRCCOPY);
    }
}

// One file for each layout: a small palette, a full palette, no palette, and masks with top-down
// rows. Each ends exactly at its last pixel row, which EveryTruncationIsSafe depends on.
std::vector<std::vector<BYTE>> validSamples() {
    std::vector<std::vector<BYTE>> out;
    Spec one{.width = 9, .height = 3, .bits = 1, .palette = {0, 0xFFFFFF}};
    one.rows.assign(3, std::vector<DWORD>(9, 1));
    out.push_back(build(one));
    out.push_back(build(validEight()));
    Spec t{.width = 3, .height = 2, .bits = 24, .rows = {{1, 2, 3}, {4, 5, 6}}};
    out.push_back(build(t));
    Spec f{.width = 2,
           .height = 2,
           .bits = 32,
           .compression = BI_BITFIELDS,
           .masks = {0xFF0000, 0xFF00, 0xFF},
           .rows = {{1, 2}, {3, 4}},
           .topDown = true};
    out.push_back(build(f));
    return out;
}

TEST(PlatDib, EveryTruncationIsSafe) {
    plattest::MemoryCanvas c(6, 6);
    for (const auto& bytes : validSamples()) {
        for (size_t n = 0; n <= bytes.size(); ++n) {
            std::span<const BYTE> prefix(bytes.data(), n);
            DibLayout l;
            const DibStatus s = plat::DibParse(prefix, &l);
            // Only the full length may parse. The loop includes it, so a parser that refused
            // everything would fail as well.
            EXPECT_EQ(s == DibStatus::Ok, n == bytes.size()) << n;
            exercise(prefix, c.dc);
        }
    }
}

TEST(PlatDib, SeededMutationsAreSafe) {
    plattest::MemoryCanvas c(6, 6);
    std::mt19937 rng(7321);
    const auto samples = validSamples();
    for (int i = 0; i < 2000; ++i) {
        // Takes the samples in turn, so each of the four gets 500 of the 2000 rounds.
        std::vector<BYTE> b = samples[size_t(i) % samples.size()];
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Mostly the header, where the sizes live.
            const size_t at = rng() % 2 ? rng() % std::min<size_t>(b.size(), 56) : rng() % b.size();
            b[at] = BYTE(rng());
        }
        // About a quarter of the rounds also cut the file, possibly to nothing. This comes after
        // the edits because `rng() % b.size()` needs a non-empty buffer.
        if (rng() % 4 == 0) b.resize(rng() % b.size());
        exercise(b, c.dc);
    }
}

}  // namespace
