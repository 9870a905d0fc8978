// PNG codec: libpng-made fixtures of every colour type, resolution, determinism, and robustness
// against truncation, mutation and oversized headers.
#include <png.h>

#include <cstring>
#include <random>

#include "plat/gdiplus_draw.h"
#include "plat/image_codec.h"
#include "tests/support/gdip_fixture.h"

namespace {

// `rows` holds the image top row first with no gaps, and MakePng gets the row length by dividing
// its size by `h`, so `h` must not be zero and every row must have the same length. An empty
// `palette` or `trns`, or a zero `ppm`, leaves the matching chunk out of the file.
struct PngSpec {
    int w, h, depth, type, interlace;
    std::vector<uint8_t> rows;  // packed as libpng expects
    std::vector<png_color> palette = {};
    std::vector<uint8_t> trns = {};
    int ppm = 0;
};

// libpng hands over its output in pieces, in file order. Each piece is appended to the vector that
// MakePng registered as the io pointer, so that vector must outlive the write struct.
void Sink(png_structp png, png_bytep d, png_size_t n) {
    auto* v = (std::vector<uint8_t>*)png_get_io_ptr(png);
    v->insert(v->end(), d, d + n);
}
void NoFlush(png_structp) {}

std::vector<uint8_t> MakePng(const PngSpec& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point. The test is marked as failed, both
    // structs are freed here, and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng failed";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Sink, NoFlush);
    png_set_IHDR(png, info, s.w, s.h, s.depth, s.type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
    if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), (int)s.trns.size(), nullptr);
    if (s.ppm) png_set_pHYs(png, info, s.ppm, s.ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // The 9 x 9 RGB case has 243 bytes, which gives 27 per row. Interlaced images are passed as
    // whole rows too, because png_write_image makes the Adam7 passes itself.
    size_t rowBytes = s.rows.size() / s.h;
    std::vector<png_bytep> rows;
    for (int y = 0; y < s.h; y++) rows.push_back((png_bytep)&s.rows[y * rowBytes]);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

using PlatCodecPng = GdipTest;

TEST_F(PlatCodecPng, ColourTypesDecodeToStraightPixels) {
    struct Case {
        const char* name;
        PngSpec spec;
        std::vector<uint32_t> expect;
        bool alpha;
    };
    std::vector<Case> cases;
    cases.push_back({"grey",
                     {2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {0x10, 0xF0}},
                     {0xFF101010, 0xFFF0F0F0},
                     false});
    // The tRNS list is shorter than the palette: entry 0 gets alpha 0, entry 1 gets 128 (0x80),
    // and entry 2 has no value and so stays opaque. The first pixel keeps its red under alpha 0,
    // which shows that the colours are not premultiplied.
    cases.push_back({"palette with tRNS",
                     {3,
                      1,
                      8,
                      PNG_COLOR_TYPE_PALETTE,
                      PNG_INTERLACE_NONE,
                      {0, 1, 2},
                      {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}},
                      {0, 128}},
                     {0x00FF0000, 0x8000FF00, 0xFF010203},
                     true});
    // 16-bit samples scale with rounding: 0xFF00 -> 0xFE and 0x00FF -> 0x01 (truncation would
    // differ).
    cases.push_back({"16-bit RGBA",
                     {1,
                      1,
                      16,
                      PNG_COLOR_TYPE_RGBA,
                      PNG_INTERLACE_NONE,
                      {0xFF, 0x00, 0x00, 0xFF, 0x12, 0x34, 0xFF, 0xFF}},
                     {0xFFFE0112u},
                     true});
    // Nine pixels a side is one more than Adam7's 8 x 8 pattern, so the passes also have to handle
    // a partial block. Red encodes x and green encodes y (at most 8 * 20 = 160), so a pixel put in
    // the wrong place changes the result.
    PngSpec inter{9, 9, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, {}};
    std::vector<uint32_t> interExpect;
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++) {
            inter.rows.insert(inter.rows.end(), {(uint8_t)(x * 20), (uint8_t)(y * 20), 7});
            interExpect.push_back(0xFF000000u | (uint32_t)(x * 20) << 16 | (uint32_t)(y * 20) << 8 |
                                  7);
        }
    cases.push_back({"interlaced", inter, interExpect, false});
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = MakePng(c.spec);
        plat::DecodedImage img;
        ASSERT_EQ(plat::CodecDecode(bytes.data(), bytes.size(), &img), Ok) << c.name;
        EXPECT_EQ(img.px, c.expect) << c.name;
        EXPECT_EQ(img.alpha, c.alpha) << c.name;
    }
}

TEST_F(PlatCodecPng, ResolutionRoundTripsAndEncodingIsDeterministic) {
    for (int dpi : {96, 300}) {
        GpBitmap* b = NewBitmap(3, 2, PixelFormat32bppARGB);
        // With an alpha of only 0x12, a detour through premultiplied colour would lose bits: 0x34
        // would become 4 and come back as 57 instead of 52. The exact comparison below therefore
        // also checks that straight values are stored.
        GdipBitmapSetPixel(b, 1, 1, 0x12345678);
        b->dpiX = b->dpiY = dpi;
        std::vector<uint8_t> first, second;
        ASSERT_EQ(plat::CodecEncodePng(b->data, 3, 2, b->stride, dpi, dpi, &first), Ok);
        ASSERT_EQ(plat::CodecEncodePng(b->data, 3, 2, b->stride, dpi, dpi, &second), Ok);
        EXPECT_EQ(first, second);
        plat::DecodedImage img;
        ASSERT_EQ(plat::CodecDecode(first.data(), first.size(), &img), Ok);
        // PNG stores whole pixels per metre, so 300 dpi becomes 11811, which converts back to
        // 299.9994. The equality holds only if the decoder rounds to nearest instead of cutting
        // off.
        EXPECT_EQ(img.dpiX, dpi);
        EXPECT_EQ(img.dpiY, dpi);
        EXPECT_EQ(img.px[4], 0x12345678u);
    }
    // pHYs of 3780 per metre reads as 96 dpi.
    PngSpec s{1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {0}};
    // 3780 * 0.0254 is 96.012, so the exact 96 expected below again depends on rounding.
    s.ppm = 3780;
    std::vector<uint8_t> bytes = MakePng(s);
    plat::DecodedImage img;
    ASSERT_EQ(plat::CodecDecode(bytes.data(), bytes.size(), &img), Ok);
    EXPECT_EQ(img.dpiX, 96);
}

TEST_F(PlatCodecPng, TruncationsAndMutationsEndInAStatus) {
    PngSpec s{16, 16, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, {}};
    for (int i = 0; i < 16 * 16 * 4; i++) s.rows.push_back((uint8_t)(i * 37));
    std::vector<uint8_t> good = MakePng(s);
    // The loop covers every proper prefix, from the empty file to the one that lacks only the last
    // byte. Each must fail, even where all the pixel data is already there.
    for (size_t n = 0; n < good.size(); n++) {
        IStream* st;
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
        std::memcpy(GlobalLock(h), good.data(), n);
        GlobalUnlock(h);
        // The argument 1 gives the block to the stream, so the Release at the end of the loop body
        // also frees `h`.
        ASSERT_EQ(CreateStreamOnHGlobal(h, 1, &st), S_OK);
        GpImage* img = nullptr;
        GpStatus r = GdipLoadImageFromStream(st, &img);
        EXPECT_NE(r, Ok) << n;
        EXPECT_EQ(img, nullptr);
        st->Release();
    }
    // The fixed seed makes the sequence of mutations repeatable, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int i = 0; i < 2000; i++) {
        std::vector<uint8_t> m = good;
        int edits = 1 + rng() % 4;
        for (int e = 0; e < edits; e++) m[rng() % m.size()] = (uint8_t)rng();
        plat::DecodedImage img;
        GpStatus r = plat::CodecDecode(m.data(), m.size(), &img);
        // An edit may write the value already there or hit a byte that does not matter, so success
        // is allowed. The pixel count must then match the decoded size; the cast makes that
        // product a size_t.
        if (r == Ok)
            EXPECT_EQ(img.px.size(), (size_t)img.w * img.h);
        else
            EXPECT_TRUE(r == GenericError || r == OutOfMemory || r == UnknownImageFormat) << r;
    }
}

TEST_F(PlatCodecPng, HugeHeaderIsRefusedBeforeAllocating) {
    PngSpec s{1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {0}};
    std::vector<uint8_t> bytes = MakePng(s);
    // Rewrite IHDR's width and height to 40000 and fix its CRC.
    auto put32 = [&](size_t at, uint32_t v) {
        // PNG integers are stored high byte first: 40000 (0x9C40) becomes 00 00 9C 40.
        for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)(v >> (24 - 8 * i));
    };
    // The width follows the 8-byte signature, the 4-byte chunk length and the 4-byte chunk type,
    // which puts it at 16 and the height at 20.
    put32(16, 40000);
    put32(20, 40000);
    uint32_t crc = 0xFFFFFFFF;
    // A chunk's CRC covers its type and data but not its length: bytes 12 to 28 here, with the CRC
    // itself at 29. Without the new value the file could be refused for a bad checksum and the
    // size check would go untested.
    for (size_t i = 12; i < 29; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    put32(29, ~crc);
    // The header now claims 1.6 billion pixels, or 6.4 GB at four bytes each. An unchanged counter
    // shows that the refusal came before a pixel buffer was requested, not from a failed
    // allocation.
    long before = plat::CodecPixelAllocations();
    plat::DecodedImage img;
    EXPECT_EQ(plat::CodecDecode(bytes.data(), bytes.size(), &img), OutOfMemory);
    EXPECT_EQ(plat::CodecPixelAllocations(), before);
}

TEST_F(PlatCodecPng, FailingStreamWriteKeepsTheStream) {
    GpBitmap* b = NewBitmap(4, 4, PixelFormat32bppARGB);
    // Three bytes cannot hold even the 8-byte PNG signature.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3);
    IStream* st;
    ASSERT_EQ(CreateStreamOnHGlobal(h, 1, &st), S_OK);
    // A locked block cannot grow, so the stream's Write fails.
    ASSERT_NE(GlobalLock(h), nullptr);
    UINT n, size;
    GdipGetImageEncodersSize(&n, &size);
    std::vector<ImageCodecInfo> enc(n);
    GdipGetImageEncoders(n, size, enc.data());
    EXPECT_NE(GdipSaveImageToStream(b, st, &enc[n - 1].Clsid, nullptr), Ok);
    STATSTG stat;
    st->Stat(&stat, STATFLAG_NONAME);
    // The failed save must leave the stream usable and at its old length.
    EXPECT_EQ(stat.cbSize.QuadPart, 3u);
    // The lock is given up before Release, which frees the block.
    GlobalUnlock(h);
    st->Release();
}
