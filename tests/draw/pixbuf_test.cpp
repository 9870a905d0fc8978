// Pixel buffers: every constructor keeps the frame invariant and the picture's pixels; refused
// sizes and malformed input give none and allocate nothing; the pixel queries and edits, the PNG
// cache, the DIB export and drawing through a matrix into a port.
#include "draw/pixbuf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "draw/layer.h"
#include "geometry/mat23.h"
#include "kernel/rect16.h"
#include "plat/dib.h"
#include "plat/emf.h"
#include "plat/gdi.h"
#include "plat/image_codec.h"
#include "tests/draw/draw_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using Pixels = std::vector<uint32_t>;

// The whole framed bitmap, row by row, (w + 2) x (h + 2).
Pixels framed(PictureHandle h) {
    // The bitmap is two pixels wider and higher than the width and height the buffer states,
    // because a one-pixel frame surrounds the picture. A 1 x 1 picture therefore reads back as
    // nine pixels.
    DVNPixelBuffer* b = *h;
    const int w = b->width + 2, ht = b->height + 2;
    Pixels out(size_t(w) * ht);
    for (int y = 0; y < ht; y++)
        for (int x = 0; x < w; x++) {
            // A failed read is recorded but does not stop the loop, so the pixel stays 0 and the
            // result keeps its full length for the callers that index into it.
            ARGB c = 0;
            EXPECT_EQ(GdipBitmapGetPixel(b->bitmap, x, y, &c), Ok);
            out[size_t(y) * w + x] = c;
        }
    return out;
}

// The inner picture, row by row.
Pixels inner(PictureHandle h) {
    // Reads through the framed copy and skips its outer ring. For a 2 x 1 picture the framed rows
    // are four wide, so the first inner pixel is at 1 * 4 + 1 = 5.
    const Pixels all = framed(h);
    const int w = (*h)->width, ht = (*h)->height;
    Pixels out;
    for (int y = 1; y <= ht; y++)
        for (int x = 1; x <= w; x++) out.push_back(all[size_t(y) * (w + 2) + x]);
    return out;
}

// Row 0 repeats row 1, the last row the one above, the side columns their neighbours.
void expectFrame(PictureHandle h) {
    // Works from a pixel copy, so it checks what the bitmap really holds after the call under
    // test. It needs a picture of at least 1 x 1, since the clamps below require a low end no
    // greater than the high one.
    const Pixels p = framed(h);
    const int w = (*h)->width, ht = (*h)->height, s = w + 2;
    auto at = [&](int x, int y) { return p[size_t(y) * s + x]; };
    for (int x = 0; x < s; x++) {
        // Clamping sends the two corner columns to the nearest inner column. With w = 3, x = 0
        // compares with column 1 and x = 4 with column 3, so a corner must equal the picture's own
        // corner pixel.
        const int cx = std::clamp(x, 1, w);
        EXPECT_EQ(at(x, 0), at(cx, 1)) << "top " << x;
        EXPECT_EQ(at(x, ht + 1), at(cx, ht)) << "bottom " << x;
    }
    for (int y = 0; y < ht + 2; y++) {
        // The same clamp for rows. The corners are thus checked a second time, from the side
        // columns.
        const int cy = std::clamp(y, 1, ht);
        EXPECT_EQ(at(0, y), at(1, cy)) << "left " << y;
        EXPECT_EQ(at(w + 1, y), at(w, cy)) << "right " << y;
    }
    const DVNPixelBuffer* b = *h;
    // The stored rectangles must agree with the frame: the inner one starts one pixel in and has
    // the picture's size, while the bounds take in the frame on both sides.
    EXPECT_EQ(b->inner.X, 1);
    EXPECT_EQ(b->inner.Y, 1);
    EXPECT_EQ(b->inner.Width, w);
    EXPECT_EQ(b->inner.Height, ht);
    EXPECT_EQ(b->bounds.Width, float(w + 2));
    EXPECT_EQ(b->bounds.Height, float(ht + 2));
}

// Writes the inner pixels of a buffer.
void setInner(PictureHandle h, const Pixels& px) {
    PixelLock lock;
    // A fatal failure here leaves this helper but not the test that called it. The pixel vector
    // must hold at least width * height values, because the copy below takes a full row each time.
    ASSERT_TRUE(PixelLockTake(*h, true, &lock));
    for (int y = 0; y < (*h)->height; y++)
        std::memcpy(PixelLockRow(&lock, y), &px[size_t(y) * (*h)->width], size_t((*h)->width) * 4);
    // The rows were written straight into memory, past the editing functions, so the helper has to
    // bring the rest of the buffer up to date itself: the frame is copied again from the new edge
    // pixels, and a PNG cached from the old pixels is dropped.
    PixelLockRelease(&lock);
    PixBufReplicateBorder(*h);
    PixBufDropEncoding(*h);
}

// Makes a blank buffer and writes the given pixels, top row first. The caller owns the result and
// gives it back with ClipDataRelease; otherwise the block count in the fixture's teardown no
// longer matches.
PictureHandle filled(int w, int h, const Pixels& px) {
    PictureHandle p = PixBufNewBlank(w, h);
    EXPECT_NE(p, nullptr);
    if (p) setInner(p, px);
    return p;
}

// A moveable block has no fixed address, so it is locked for the copy and unlocked before it is
// handed on. The caller frees it. The bytes must not be empty, as a zero-sized moveable block has
// no memory to lock.
HGLOBAL globalOf(const std::vector<uint8_t>& bytes) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(g), bytes.data(), bytes.size());
    GlobalUnlock(g);
    return g;
}

// Low byte first, as DIB headers store numbers: 0x1234 becomes 0x34, 0x12. The vector must already
// reach past the position, since nothing here grows it.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
// Four bytes, low byte first. A negative number passes through in two's complement, which is how a
// top-down height is stored.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

// A 40-byte-header packed DIB of pixels (0xFFRRGGBB, top row first) coded at the bit count:
// palette forms index a palette of the distinct colours, 16 bits as 5-6-5 bit fields.
std::vector<uint8_t> makeDib(int w, int h, int bits, const Pixels& px, bool topDown,
                             bool bitfields = false, int headerSize = 40) {
    // Colours enter the palette in the order they first appear, and the pixel loop below finds
    // each index by the same search. The number of distinct colours must fit the bit count, two
    // for 1 bit and sixteen for 4.
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        for (uint32_t p : px)
            if (std::find(palette.begin(), palette.end(), p) == palette.end()) palette.push_back(p);
    }
    // DIB rows are padded to a multiple of four bytes: 33 pixels at 1 bit need 5 bytes and take 8,
    // and 5 pixels at 24 bits need 15 and take 16.
    const size_t stride = size_t(plat::DibStride(bits, w));
    // 16-bit pictures carry masks in every case, because without them a 16-bit DIB means 5-5-5 and
    // not the 5-6-5 written below.
    const bool masks = bitfields || bits == 16;
    const size_t head = size_t(headerSize) + (masks ? 12 : 0) + palette.size() * 4;
    // The block starts out zeroed. Header fields that are not set below, the row padding and the
    // bytes that palette indices are OR-ed into all depend on that.
    std::vector<uint8_t> d(head + stride * h);
    put32(d, 0, headerSize);
    put32(d, 4, w);
    // A negative height is the DIB's sign for rows stored from the top down.
    put32(d, 8, uint32_t(topDown ? -h : h));
    put16(d, 12, 1);
    put16(d, 14, bits);
    put32(d, 16, masks ? BI_BITFIELDS : 0);
    // The palette holds just the colours in use, so its length must be stated; a zero here would
    // mean the full 2, 16 or 256 entries and would move the start of the pixels.
    put32(d, 32, uint32_t(palette.size()));
    size_t at = headerSize;
    if (masks) {
        // The masks stand in the order red, green, blue, directly after the header and before any
        // palette, matching the 12 bytes counted in the head size.
        const uint32_t m[3] = {bits == 16 ? 0xF800u : 0xFF0000u, bits == 16 ? 0x07E0u : 0xFF00u,
                               bits == 16 ? 0x001Fu : 0xFFu};
        for (uint32_t x : m) put32(d, at, x), at += 4;
    }
    // A palette entry is blue, green, red and a reserved byte, which stays zero. The alpha is lost
    // here, so a reader has to supply the opaque 0xFF itself.
    for (uint32_t p : palette) put32(d, at, p & 0xFFFFFF), at += 4;
    for (int y = 0; y < h; y++) {
        // In a bottom-up DIB the picture's top row is stored last: with h = 3, row 0 goes to
        // stored row 2.
        const int stored = topDown ? y : h - 1 - y;
        uint8_t* row = d.data() + head + stride * stored;
        for (int x = 0; x < w; x++) {
            const uint32_t p = px[size_t(y) * w + x];
            if (bits <= 8) {
                const uint32_t i =
                    uint32_t(std::find(palette.begin(), palette.end(), p) - palette.begin());
                const int bit = x * bits;
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit, x = 0 is shifted by 7.
                row[bit / 8] |= uint8_t(i << (8 - bits - bit % 8));
            } else if (bits == 16) {
                // Each channel drops its low bits and is moved into place. For 0xFF08F040 red
                // gives 1, green 60 and blue 8, so the value is 2048 + 1920 + 8 = 0x0F88.
                const uint32_t v =
                    (PixBufRed(p) >> 3) << 11 | (PixBufGreen(p) >> 2) << 5 | PixBufBlue(p) >> 3;
                row[x * 2] = uint8_t(v), row[x * 2 + 1] = uint8_t(v >> 8);
            } else if (bits == 24) {
                // Three bytes per pixel in the order blue, green, red.
                row[x * 3] = uint8_t(p), row[x * 3 + 1] = uint8_t(p >> 8);
                row[x * 3 + 2] = uint8_t(p >> 16);
            } else {
                std::memcpy(row + x * 4, &p, 4);
            }
        }
    }
    return d;
}

// Colours that survive every coding above exactly (5-6-5 needs low bits of the channels clear).
Pixels testColours(int n, int distinct) {
    static const uint32_t kColours[] = {0xFF000000, 0xFFF8FCF8, 0xFF800000, 0xFF08F040,
                                        0xFF3050A0, 0xFFC0C0C0, 0xFF102030, 0xFFE0A868};
    Pixels out;
    // Steps through the table by three, which shares no factor with the 2, 4 or 8 colours asked
    // for, so a long enough run reaches all of them: with 8 the order is 0, 3, 6, 1, 4, 7, 2, 5.
    // The distinct count may not exceed the table's eight entries.
    for (int i = 0; i < n; i++) out.push_back(kColours[(i * 3) % distinct]);
    return out;
}

// 5-6-5 channels read back with their top bits repeated in the low ones.
Pixels widened565(const Pixels& px) {
    Pixels out;
    for (uint32_t p : px) {
        // Filling the low bits from the top ones makes full intensity come back as 255: red 0xF8
        // gives 31, then 248 | 7 = 255. A middle value shifts slightly, as 0xC0 gives 24, then 192
        // | 6 = 198.
        const uint32_t r = PixBufRed(p) >> 3, g = PixBufGreen(p) >> 2, b = PixBufBlue(p) >> 3;
        out.push_back(PixBufPack(255, r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2));
    }
    return out;
}

// The block is freed as soon as the buffer is built, so whatever a test reads afterwards must come
// from the buffer's own pixels. A keepSize of 1 keeps the pixel size, and 0 rescales by the
// image's resolution.
PictureHandle fromBytes(const std::vector<uint8_t>& bytes, int keepSize) {
    HGLOBAL g = globalOf(bytes);
    PictureHandle h = PixBufFromHGlobal(g, keepSize);
    GlobalFree(g);
    return h;
}

// Frees the DIB whether or not a buffer came of it, so the refusal tests leave no block behind
// either.
PictureHandle fromDib(const std::vector<uint8_t>& bytes) {
    HGLOBAL g = globalOf(bytes);
    PictureHandle h = PixBufFromDib(g);
    GlobalFree(g);
    return h;
}

// The pixels go in as tightly packed rows of w * 4 bytes. The resolution is written for both axes
// alike and matters when the image is read with keepSize 0.
std::vector<uint8_t> pngOf(int w, int h, const Pixels& px, double dpi = 96) {
    std::vector<uint8_t> out;
    EXPECT_EQ(plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4, dpi,
                                   dpi, &out),
              Ok);
    return out;
}

// Pins the screen resolution to 96 dpi, so that sizes derived from it come out the same on every
// machine, and counts global memory blocks around each test. A test must release each buffer and
// block it makes, or the teardown fails it.
class PixBufBuild : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        savedDpi_ = ScreenDpi;
        ScreenDpi = 96;
        // Counted after the base setup has run, so blocks which that takes are part of the
        // starting count.
        blocks_ = plat::GlobalLiveBlocks();
    }
    void TearDown() override {
        // The resolution is a global that a test may change, so it is put back here for the tests
        // that follow. The block count is compared before the base teardown can alter it.
        ScreenDpi = savedDpi_;
        EXPECT_EQ(plat::GlobalLiveBlocks(), blocks_) << "global blocks";
        DrawFixture::TearDown();
    }

  private:
    int savedDpi_ = 96;
    long blocks_ = 0;
};

// The same setup and leak check under a second suite name, for the queries and edits.
class PixBufOps : public PixBufBuild {};

TEST_F(PixBufBuild, ABlankBufferIsTransparentWithItsFrame) {
    PictureHandle h = PixBufNewBlank(1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((*h)->genusSerial, 78);
    EXPECT_EQ((*h)->encoded, nullptr);
    EXPECT_EQ(framed(h), Pixels(9, 0u));
    // The single inner pixel is the nearest neighbour of all eight frame pixels, so writing it
    // must turn the whole 3 x 3 bitmap to that colour.
    setInner(h, {0x80123456});
    EXPECT_EQ(framed(h), Pixels(9, 0x80123456u));
    ClipDataRelease(h);
}

TEST_F(PixBufBuild, RefusedSizesAllocateNothing) {
    const long live = plat::GdipLiveObjects();
    // Zero, negative and 32768 sides are refused. 8193 x 8193 is refused although each side alone
    // is far below 32768, so the two sides are also limited together. The object count is compared
    // after each try, so a leak is tied to its size.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {32768, 1}, {1, 32768}, {-3, 4}, {8193, 8193}}) {
        EXPECT_EQ(PixBufNewBlank(w, h), nullptr) << w << " x " << h;
        EXPECT_EQ(plat::GdipLiveObjects(), live);
    }
    // A rectangle whose left and right edges meet has no width and is refused in the same way.
    RECT r{0, 0, 0, 4};
    PictureHandle src = PixBufNewBlank(2, 2);
    const Mat23 id{1, 0, 0, 0, 1, 0};
    EXPECT_EQ(PixBufTransformedCopy(&r, src, &id), nullptr);
    ClipDataRelease(src);
}

// Every DIB form gives the picture's pixels, opaque, with its frame; a top-down DIB equals its
// bottom-up twin.
TEST_F(PixBufBuild, DibFormsGiveThePicture) {
    struct Case {
        int bits;
        int distinct;
        bool bitfields;
    };
    // A 1-bit palette has room for two colours, hence its smaller count. 32 bits appears twice,
    // once plain and once with explicit masks, because the masks push the pixels 12 bytes further
    // on.
    const Case cases[] = {{1, 2, false},  {4, 8, false},  {8, 8, false}, {16, 8, false},
                          {24, 8, false}, {32, 8, false}, {32, 8, true}};
    for (const Case& c : cases) {
        // 1 x 1 is all edge, 5 x 3 gives padded 24-bit rows, and 33 x 2 puts one last pixel into a
        // fifth byte at 1 bit.
        for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {33, 2}}) {
            Pixels px = testColours(w * h, c.distinct);
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.bits << " bits " << w << " x " << h
                                                << (topDown ? " top-down" : " bottom-up"));
                PictureHandle p = fromDib(makeDib(w, h, c.bits, px, topDown, c.bitfields));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ((*p)->width, w);
                EXPECT_EQ((*p)->height, h);
                EXPECT_EQ(inner(p), c.bits == 16 ? widened565(px) : px);
                expectFrame(p);
                ClipDataRelease(p);
            }
        }
    }
}

TEST_F(PixBufBuild, ACoreHeaderDibIsRead) {
    // 12-byte header, 24 bits, 2 x 1, bottom-up.
    std::vector<uint8_t> d(12 + 8);
    put32(d, 0, 12);
    // The short header keeps width and height as 16-bit numbers, so its fields lie at other
    // offsets than in the 40-byte form.
    put16(d, 4, 2);
    put16(d, 6, 1);
    put16(d, 8, 1);
    put16(d, 10, 24);
    // Blue comes first in each triple, so 0x30, 0x20, 0x10 must read as 0xFF102030. The two
    // remaining bytes of the 8-byte row are padding.
    const uint8_t row[6] = {0x30, 0x20, 0x10, 0x03, 0x02, 0x01};
    std::memcpy(d.data() + 12, row, 6);
    PictureHandle p = fromDib(d);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(inner(p), (Pixels{0xFF102030, 0xFF010203}));
    ClipDataRelease(p);
}

// Starts from well-formed DIBs and spoils each in one place, so that the case's name says what the
// reader had to notice.
TEST_F(PixBufBuild, MalformedDibsGiveNone) {
    const Pixels px = testColours(6, 4);
    const long live = plat::GdipLiveObjects();
    std::vector<uint8_t> good = makeDib(3, 2, 24, px, false);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Thirty bytes cannot hold the 40-byte header that the first field announces.
    cases.push_back({"header larger than the block", {good.begin(), good.begin() + 30}});
    // The rows take 2 * 12 bytes after the 40-byte header, 64 in all. With 63 the last row runs
    // one byte past the end, though that byte is padding.
    cases.push_back({"rows past the block", {good.begin(), good.end() - 1}});
    std::vector<uint8_t> rle = makeDib(3, 2, 8, px, false);
    // Offset 16 is the compression field, and 1 there means run-length coded 8-bit pixels.
    put32(rle, 16, 1);
    cases.push_back({"RLE", rle});
    std::vector<uint8_t> two = makeDib(3, 2, 8, px, false);
    put16(two, 14, 2);
    cases.push_back({"bit count 2", two});
    std::vector<uint8_t> v5 = makeDib(3, 2, 24, px, false, false, 124);
    cases.push_back({"124-byte header", v5});
    std::vector<uint8_t> huge = good;
    put32(huge, 4, 40000);
    cases.push_back({"width beyond the limit", huge});
    cases.push_back({"empty", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty block cannot be filled by the helper, so this case stands for having no handle
        // at all.
        if (c.bytes.empty()) {
            EXPECT_EQ(PixBufFromDib(nullptr), nullptr);
            continue;
        }
        EXPECT_EQ(fromDib(c.bytes), nullptr);
        EXPECT_EQ(plat::GdipLiveObjects(), live);
    }
}

TEST_F(PixBufBuild, PngBytesKeepEveryAlpha) {
    Pixels px;
    // Alpha runs from 0 to 231 in steps of 21. The first pixel is fully transparent yet has the
    // colour 0x102030, so a path that multiplied colour by alpha would lose it. The largest
    // colour, 0xC18240, still stays clear of the alpha byte.
    for (int i = 0; i < 12; i++) px.push_back(uint32_t(i * 21) << 24 | 0x102030u * (i + 1));
    PictureHandle p = fromBytes(pngOf(4, 3, px), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(inner(p), px);
    expectFrame(p);
    ClipDataRelease(p);
}

TEST_F(PixBufBuild, ImageFilesOfEveryFormat) {
    // The fixtures hold the same 4 x 3 picture; JPEG is lossy.
    Pixels expected;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            expected.push_back(PixBufPack(255, (x * 60 + 10) % 256, (y * 100 + 20) % 256,
                                          (x * 30 + y * 40 + 5) % 256));
    for (const char* name : {"pic4x3.bmp", "pic4x3.gif", "pic4x3.tif", "pic4x3.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dvtest::SourcePath(std::string("tests/draw/data/") + name);
        // Each byte becomes one UTF-16 unit, which is right for ASCII paths.
        const std::u16string wide(path.begin(), path.end());
        PictureHandle p = PixBufFromImageFile(wide.c_str(), 1);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ((*p)->width, 4);
        ASSERT_EQ((*p)->height, 3);
        expectFrame(p);
        const Pixels got = inner(p);
        // The lossless formats must match exactly, while JPEG may be off by up to 40 in a channel.
        // Alpha gets no such allowance and must be 255 throughout.
        const bool lossy = std::string(name).ends_with(".jpg");
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(PixBufAlpha(got[i]), 255u);
            for (int sh : {0, 8, 16}) {
                const int a = int(got[i] >> sh & 255), b = int(expected[i] >> sh & 255);
                EXPECT_LE(std::abs(a - b), lossy ? 40 : 0) << "pixel " << i << " shift " << sh;
            }
        }
        ClipDataRelease(p);
    }
    EXPECT_EQ(PixBufFromImageFile(u"/nonexistent/picture.png", 1), nullptr);
}

TEST_F(PixBufBuild, KeepSizeOffRescalesByTheResolution) {
    // One flat colour, so the scaled picture can be compared exactly: resampling equal pixels
    // gives the same colour again, unless something from outside the picture is mixed in at the
    // edges.
    const Pixels px(30 * 15, 0xFF336699);
    const std::vector<uint8_t> png = pngOf(30, 15, px, 300);
    PictureHandle kept = fromBytes(png, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ((*kept)->width, 30);
    EXPECT_EQ((*kept)->height, 15);
    PictureHandle scaled = fromBytes(png, 0);
    ASSERT_NE(scaled, nullptr);
    // floor(30 * 96 / 300 + 0.5) = 10, floor(15 * 96 / 300 + 0.5) = 5.
    EXPECT_EQ((*scaled)->width, 10);
    EXPECT_EQ((*scaled)->height, 5);
    EXPECT_EQ(inner(scaled), Pixels(50, 0xFF336699));
    expectFrame(scaled);
    ClipDataRelease(kept);
    ClipDataRelease(scaled);
    // At 96 dpi (also what a PNG without pHYs counts as) nothing changes.
    PictureHandle same = fromBytes(pngOf(30, 15, px, 96), 0);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ((*same)->width, 30);
    ClipDataRelease(same);
}

TEST_F(PixBufBuild, ATruncatedPngGivesNoneAndAllocatesNoPixels) {
    std::vector<uint8_t> png = pngOf(8, 8, Pixels(64, 0xFF00FF00));
    png.resize(png.size() / 2);
    // Both counts are taken after the PNG has been made, so the encoder's own work cannot disturb
    // them. The allocation count is compared once at the end and covers both refused inputs.
    const long allocations = plat::CodecPixelAllocations();
    const long live = plat::GdipLiveObjects();
    EXPECT_EQ(fromBytes(png, 1), nullptr);
    EXPECT_EQ(plat::GdipLiveObjects(), live);
    // A header announcing a picture beyond the limits is refused before its pixels exist.
    std::vector<uint8_t> wide = pngOf(1, 1, Pixels(1, 0xFF000000));
    // A PNG's width follows the 8-byte signature, the 4-byte chunk length and the 4-byte chunk
    // name, so it starts at byte 16. It is stored high byte first.
    wide[16] = 0, wide[17] = 0, wide[18] = 0x80, wide[19] = 0;  // width 32768
    EXPECT_EQ(fromBytes(wide, 1), nullptr);
    EXPECT_EQ(plat::CodecPixelAllocations(), allocations);
}

// A metafile frame of w x h pixels of the screen reference (1920 x 1080 pixels over 508 x 286 mm).
RECT screenFrame(int w, int h) {
    // Metafile frames are measured in hundredths of a millimetre, so 508 mm is 50800. For 20 x 12
    // pixels the frame is 529.17 x 317.78, rounded to 529 x 318.
    return RECT{0, 0, LONG(std::lround(w * 50800.0 / 1920)), LONG(std::lround(h * 28600.0 / 1080))};
}

// A plain metafile of w x h pixels with a red square at (2, 2)-(6, 6) drawn by GDI.
HENHMETAFILE plainMetafile(int w, int h) {
    const RECT frame = screenFrame(w, h);
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    EXPECT_NE(dc, nullptr);
    if (!dc) return nullptr;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    HGDIOBJ oldBrush = SelectObject(dc, red), oldPen = SelectObject(dc, pen);
    // GDI leaves out the right and bottom edges, so the square covers pixels 2 to 5 each way. The
    // pen has the brush's colour, which leaves no visible outline. Pictures too small for the
    // square stay empty.
    if (w > 6 && h > 6) Rectangle(dc, 2, 2, 6, 6);
    // The old objects go back first, because a brush or pen must not be deleted while it is
    // selected into a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(red);
    DeleteObject(pen);
    // Closing ends the recording and also disposes of the device context. The caller owns the
    // returned handle and frees it with DeleteEnhMetaFile.
    return CloseEnhMetaFile(dc);
}

TEST_F(PixBufBuild, APlainMetafilePlaysOntoOpaqueWhite) {
    HENHMETAFILE emf = plainMetafile(20, 12);
    ASSERT_NE(emf, nullptr);
    PictureHandle h = PixBufFromEmf(1, emf);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((*h)->width, 20);
    EXPECT_EQ((*h)->height, 12);
    Pixels expected(20 * 12, 0xFFFFFFFF);  // unpainted areas are white, not black
    for (int y = 2; y < 6; y++)
        for (int x = 2; x < 6; x++) expected[size_t(y) * 20 + x] = 0xFFFF0000;
    EXPECT_EQ(inner(h), expected);
    expectFrame(h);
    ClipDataRelease(h);
    // Keep size off: rescaled from the reference's 96 dpi to the screen's.
    ScreenDpi = 192;
    // The same metafile is played a second time, so building a buffer must leave the handle usable
    // and with the caller. At 192 dpi the size is 20 * 192 / 96 = 40 by 24.
    PictureHandle twice = PixBufFromEmf(0, emf);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ((*twice)->width, 40);
    EXPECT_EQ((*twice)->height, 24);
    // The doubled square covers 4 to 11, so (8, 8) lies well inside it and (30, 20) well outside.
    // Both keep clear of edges that scaling could blur.
    EXPECT_EQ(inner(twice)[size_t(8) * 40 + 8], 0xFFFF0000u);
    EXPECT_EQ(inner(twice)[size_t(20) * 40 + 30], 0xFFFFFFFFu);
    ClipDataRelease(twice);
    DeleteEnhMetaFile(emf);
    // A 1 x 1 metafile gives nine equal pixels.
    HENHMETAFILE one = plainMetafile(1, 1);
    ASSERT_NE(one, nullptr);
    PictureHandle dot = PixBufFromEmf(1, one);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(framed(dot), Pixels(9, 0xFFFFFFFFu));
    ClipDataRelease(dot);
    DeleteEnhMetaFile(one);
}

TEST_F(PixBufBuild, AnEmfPlusMetafileKeepsItsTransparency) {
    HDC ref = CreateCompatibleDC(nullptr);
    const RECT f = screenFrame(16, 10);
    const GpRectF frame{0, 0, REAL(f.right), REAL(f.bottom)};
    GpMetafile* meta = nullptr;
    // The dual form records each drawing step both as EMF+ and as plain GDI records. Plain GDI has
    // no alpha, so the transparency checked below has to come from the EMF+ part.
    ASSERT_EQ(
        GdipRecordMetafile(ref, EmfTypeEmfPlusDual, &frame, MetafileFrameUnitGdi, nullptr, &meta),
        Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(meta, &g), Ok);
    GpSolidFill* blue = nullptr;
    GdipCreateSolidFill(0x800000FF, &blue);
    GdipFillRectangle(g, blue, 4, 2, 6, 4);
    GdipDeleteBrush(blue);
    // Deleting the graphics ends the recording, so it must happen before the metafile's handle is
    // taken.
    GdipDeleteGraphics(g);
    HENHMETAFILE emf = nullptr;
    // From here the handle belongs to the test and outlives the metafile object, which is disposed
    // of next. It needs its own DeleteEnhMetaFile at the end.
    ASSERT_EQ(GdipGetHemfFromMetafile(meta, &emf), Ok);
    GdipDisposeImage(meta);
    DeleteDC(ref);
    PictureHandle h = PixBufFromEmf(1, emf);
    ASSERT_NE(h, nullptr);
    const Pixels px = inner(h);
    EXPECT_EQ(px[0], 0u);  // nothing painted: transparent
    // Pixel (6, 3) lies inside the rectangle, which covers x 4 to 9 and y 2 to 5. Alpha and blue
    // are given one step of slack for rounding.
    const uint32_t inside = px[size_t(3) * 16 + 6];
    EXPECT_NEAR(double(PixBufAlpha(inside)), 128, 1);
    EXPECT_GE(PixBufBlue(inside), 254u);
    EXPECT_EQ(PixBufRed(inside), 0u);
    expectFrame(h);
    ClipDataRelease(h);
    DeleteEnhMetaFile(emf);
}

TEST_F(PixBufBuild, MetafilesThatCannotBeReadGiveNone) {
    EXPECT_EQ(PixBufFromEmf(1, nullptr), nullptr);
    PictureHandle blank = PixBufNewBlank(4, 4);
    // Playing nothing reports 0 and must leave the target's pixels as they were.
    EXPECT_EQ(PixBufPlayEmf(nullptr, blank), 0);
    EXPECT_EQ(inner(blank), Pixels(16, 0u));
    ClipDataRelease(blank);
}

TEST_F(PixBufBuild, ALayerRectangleGivesTheLayersPixels) {
    DrawLayer layer{};
    // The covered area starts at negative coordinates, so sketch pixel (0, 0) is not the layer
    // bitmap's first pixel, and the copy has to account for that shift.
    const Rect16 cover{-10, -10, 30, 30};
    LayerEnsureCovers(&cover, &layer);
    ASSERT_NE(layer.bitmap, nullptr);
    GpGraphics* g = LayerGraphics(&layer);
    ASSERT_NE(g, nullptr);
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF2040C0, &brush), Ok);
    // Without smoothing the rectangle's edges fall exactly on pixels, which allows the exact
    // comparison below.
    GdipSetSmoothingMode(g, SmoothingModeNone);
    GdipFillRectangle(g, brush, 2, 3, 4, 2);  // sketch pixels x 2..5, y 3..4
    GdipDeleteBrush(brush);
    GdipDeleteGraphics(g);
    // The painting went straight to the bitmap's graphics, so the layer is told separately which
    // area changed, in the same left, top, width, height form as the fill.
    const LayerRect dirty{2, 3, 4, 2};
    LayerAddDirty(&dirty, &layer);
    const RECT r{1, 2, 7, 6};
    PictureHandle p = PixBufFromLayerRect(&r, &layer);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ((*p)->width, 6);
    ASSERT_EQ((*p)->height, 4);
    const Pixels got = inner(p);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            // Sketch columns 2 to 5 become 1 to 4 after subtracting the rectangle's left edge of
            // 1, and rows 3 to 4 become 1 to 2 after subtracting its top of 2.
            const bool in = x >= 1 && x <= 4 && y >= 1 && y <= 2;
            EXPECT_EQ(got[size_t(y) * 6 + x], in ? 0xFF2040C0u : 0u) << x << "," << y;
        }
    expectFrame(p);
    ClipDataRelease(p);
    LayerFree(&layer);
}

TEST_F(PixBufBuild, ACopyIsEqualAndIndependent) {
    // Small values such as 1 and 2 have an alpha of 0, so the copy must also keep colour that
    // cannot be seen.
    PictureHandle a = filled(3, 2, {1, 2, 3, 0xFF000004, 5, 6});
    (*a)->genusSerial = 98;
    PictureHandle b = PixBufCopy(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(framed(b), framed(a));
    EXPECT_EQ((*b)->genusSerial, 98);
    // Changes the last pixel of the copy alone. If the two shared a bitmap, the original would now
    // read 7 there.
    setInner(b, {1, 2, 3, 0xFF000004, 5, 7});
    EXPECT_EQ(inner(a)[5], 6u);
    ClipDataRelease(a);
    ClipDataRelease(b);
}

// ---- queries and edits

TEST_F(PixBufOps, BlendByteAtTheEnds) {
    for (uint32_t x = 0; x < 256; x++)
        for (uint32_t y = 0; y < 256; y++) {
            ASSERT_EQ(PixBufBlendByte(0, x, y), x);
            ASSERT_EQ(PixBufBlendByte(255, x, y), y);
        }
    // Rounded to nearest in between: (127 * 10 + 128 * 200) / 255 = 105.36.
    EXPECT_EQ(PixBufBlendByte(128, 10, 200), 105u);
}

TEST_F(PixBufOps, KeyColourClearsMatchingOpaquePixels) {
    // The key RGB(200, 100, 48) as a COLORREF; pixels hold 0xAARRGGBB.
    const COLORREF key = RGB(200, 100, 48);
    const Pixels px = {0xFFC86430,  // the key
                       0xFFCF6737,  // differs only in the low three bits of each channel
                       0xFFC06430,  // red differs in bit 3
                       0xFF3064C8,  // red and blue swapped: the COLORREF read as it stands
                       0xFF000000};
    PictureHandle p = filled(5, 1, px);
    // Matching pixels lose their alpha but keep their colour bits, and the call returns 0. The
    // second pixel shows that the low three bits of each channel are ignored.
    EXPECT_EQ(PixBufKeyOutColor(true, key, *p), 0);
    EXPECT_EQ(inner(p), (Pixels{0x00C86430, 0x00CF6737, 0xFFC06430, 0xFF3064C8, 0xFF000000}));
    expectFrame(p);
    // With a transparent pixel present nothing changes.
    PictureHandle q = filled(2, 1, {0xFFC86430, 0xFE000000});
    // An alpha of 0xFE on a pixel of another colour is enough to stop the keying. The result 1
    // then says that the picture was already transparent.
    EXPECT_EQ(PixBufKeyOutColor(true, key, *q), 1);
    EXPECT_EQ(inner(q), (Pixels{0xFFC86430, 0xFE000000}));
    // No key: nothing.
    PictureHandle r = filled(1, 1, {0xFFC86430});
    EXPECT_EQ(PixBufKeyOutColor(false, key, *r), 0);
    EXPECT_EQ(inner(r), Pixels{0xFFC86430});
    ClipDataRelease(p);
    ClipDataRelease(q);
    ClipDataRelease(r);
}

TEST_F(PixBufOps, HasAlphaLooksAtTheInnerPicture) {
    PictureHandle p = filled(2, 2, Pixels(4, 0xFF000000));
    EXPECT_EQ(PixBufHasAlpha(*p), 0);
    // The last inner pixel is just one step below opaque, so the scan must reach the end and test
    // for anything under 255.
    setInner(p, {0xFF000000, 0xFF000000, 0xFF000000, 0xFEFFFFFF});
    EXPECT_EQ(PixBufHasAlpha(*p), 1);
    PixBufMakeOpaque(*p);
    EXPECT_EQ(PixBufHasAlpha(*p), 0);
    ClipDataRelease(p);
}

TEST_F(PixBufOps, Equality) {
    const Pixels px = {1, 2, 3, 4, 5, 6};
    PictureHandle a = filled(3, 2, px);
    PictureHandle b = filled(3, 2, px);
    // The same six values in the same order but with the sides swapped, so comparing the pixel
    // data alone would wrongly call the two equal.
    PictureHandle c = filled(2, 3, px);
    Pixels other = px;
    // Differs from the original 5 in alpha alone, which must still count as a difference.
    other[4] = 0x01000005;
    PictureHandle d = filled(3, 2, other);
    EXPECT_EQ(PixBufEqual(a, b), 1);
    EXPECT_EQ(PixBufEqual(a, a), 1);
    EXPECT_EQ(PixBufEqual(a, c), 0);
    EXPECT_EQ(PixBufEqual(a, d), 0);
    EXPECT_EQ(PixBufEqual(a, nullptr), 0);
    for (PictureHandle h : {a, b, c, d}) ClipDataRelease(h);
}

TEST_F(PixBufOps, RecolourKeepsAlphaAndZeroPixels) {
    // The first and last pixels are both fully transparent. The one that is exactly 0 stays as it
    // is, while the one with a colour bit set takes the new colour and keeps its alpha of 0.
    PictureHandle p = filled(4, 1, {0, 0x80123456, 0xFFFFFFFF, 0x00000001});
    const uint8_t rgb[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(PixBufRecolour(rgb, p), 1);
    EXPECT_EQ(inner(p), (Pixels{0, 0x80AABBCC, 0xFFAABBCC, 0x00AABBCC}));
    expectFrame(p);
    ClipDataRelease(p);
}

TEST_F(PixBufOps, TransformedCopyLimitsAndPixels) {
    PictureHandle src = filled(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF000000});
    const Mat23 id{1, 0, 0, 0, 1, 0};
    const RECT fits{0, 0, 2056, 2056};
    PictureHandle big = PixBufTransformedCopy(&fits, src, &id);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ((*big)->width, 2056);
    ClipDataRelease(big);
    // The third rectangle ends at 2056 but starts at -1, which makes it 2057 wide. The limit
    // applies to the size and not to the coordinates.
    for (RECT r : {RECT{0, 0, 2057, 4}, RECT{0, 0, 4, 2057}, RECT{-1, 0, 2056, 4}})
        EXPECT_EQ(PixBufTransformedCopy(&r, src, &id), nullptr);
    // Shifted by (3, 1) into a rectangle at (2, 0): source (0, 0) lands at (1, 1).
    const Mat23 shift{1, 0, 3, 0, 1, 1};
    // The rectangle's corner is subtracted after the matrix is applied: (3, 1) less (2, 0) is (1,
    // 1). A shift by whole pixels needs no blending, so the four source colours must arrive
    // unchanged.
    const RECT r{2, 0, 6, 4};
    PictureHandle moved = PixBufTransformedCopy(&r, src, &shift);
    ASSERT_NE(moved, nullptr);
    const Pixels got = inner(moved);
    EXPECT_EQ(got[1 * 4 + 1], 0xFF0000FFu);
    EXPECT_EQ(got[1 * 4 + 2], 0xFF00FF00u);
    EXPECT_EQ(got[2 * 4 + 1], 0xFFFF0000u);
    EXPECT_EQ(got[2 * 4 + 2], 0xFF000000u);
    EXPECT_EQ(PixBufAlpha(got[0]), 0u);
    EXPECT_EQ(PixBufAlpha(got[3 * 4 + 3]), 0u);
    expectFrame(moved);
    ClipDataRelease(moved);
    ClipDataRelease(src);
}

TEST_F(PixBufOps, PngRoundTripIsBitExactForEveryAlpha) {
    Pixels px;
    for (uint32_t a = 0; a < 256; a++)
        px.push_back(a << 24 | (a * 7 % 256) << 16 | (255 - a) << 8 | 99);
    PictureHandle p = filled(16, 16, px);
    int32_t size = 0;
    // The buffer keeps this block as its cache and frees it on release, so the test copies the
    // bytes out and does not free it itself.
    HGLOBAL png = PixBufEncodePng(p, &size);
    ASSERT_NE(png, nullptr);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::memcpy(bytes.data(), GlobalLock(png), bytes.size());
    GlobalUnlock(png);
    PictureHandle back = fromBytes(bytes, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(inner(back), px);
    // Equal pixels give equal bytes.
    int32_t size2 = 0;
    // The second encoding comes from a buffer that was decoded from the first, so the bytes may
    // depend on nothing but the picture.
    HGLOBAL png2 = PixBufEncodePng(back, &size2);
    ASSERT_EQ(size2, size);
    EXPECT_EQ(std::memcmp(GlobalLock(png2), bytes.data(), bytes.size()), 0);
    GlobalUnlock(png2);
    ClipDataRelease(back);
    ClipDataRelease(p);
}

TEST_F(PixBufOps, EditsDropTheCachedEncoding) {
    PictureHandle p = filled(2, 1, {0xFF112233, 0xFF445566});
    int32_t size = 0;
    HGLOBAL first = PixBufEncodePng(p, &size);
    ASSERT_NE(first, nullptr);
    int32_t again = 0;
    EXPECT_EQ(PixBufEncodePng(p, &again), first);  // cached
    EXPECT_EQ(again, size);
    const uint8_t rgb[3] = {1, 2, 3};
    // The picture is encoded anew before each edit, because otherwise the pointer would already be
    // null and the check would prove nothing. Once an edit has run, the earlier handle must not be
    // used.
    PixBufRecolour(rgb, p);
    EXPECT_EQ((*p)->encoded, nullptr);
    ASSERT_NE(PixBufEncodePng(p, &size), nullptr);
    PixBufMakeOpaque(*p);
    EXPECT_EQ((*p)->encoded, nullptr);
    ASSERT_NE(PixBufEncodePng(p, &size), nullptr);
    // Needs the two edits before it: recolouring gave both pixels this very colour, and making
    // them opaque ensures that no transparent pixel stops the keying.
    PixBufKeyOutColor(true, RGB(1, 2, 3), *p);
    EXPECT_EQ((*p)->encoded, nullptr);
    ASSERT_NE(PixBufEncodePng(p, &size), nullptr);
    PictureHandle src = filled(2, 1, {0xFF000000, 0xFF000000});
    const GpPointF tri[3] = {{0, 0}, {2, 0}, {0, 1}};
    PixBufCopyClipped(0, 0, p, src, 3, tri);
    EXPECT_EQ((*p)->encoded, nullptr);
    // Released with an encoding cached: the fixture sees no block left.
    ASSERT_NE(PixBufEncodePng(p, &size), nullptr);
    ClipDataRelease(p);
    ClipDataRelease(src);
}

TEST_F(PixBufOps, DibExportCompositesOverTheBackground) {
    // One pixel for each way of blending: opaque, fully transparent, half transparent and opaque
    // black. The transparent one is white, so it would show if its colour leaked into the result.
    PictureHandle p = filled(2, 2, {0xFF102030, 0x00FFFFFF, 0x80FF0000, 0xFF000000});
    HGLOBAL dib = PixBufMakeDib(p, RGB(0, 0, 255));
    ASSERT_NE(dib, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
    // A 40-byte header and four 4-byte pixels, with neither masks nor a palette between them.
    ASSERT_EQ(GlobalSize(dib), size_t(40 + 16));
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes, 40);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 2);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biBitCount, 32);
    uint32_t px[4];
    std::memcpy(px, bytes + 40, 16);
    // Bottom-up: the stored first row is the picture's bottom row.
    EXPECT_EQ(px[0],
              PixBufPack(255, PixBufBlendByte(0x80, 0, 255), 0, PixBufBlendByte(0x80, 255, 0)));
    EXPECT_EQ(px[1], 0xFF000000u);
    EXPECT_EQ(px[2], 0xFF102030u);
    // The fully transparent pixel gives way to the background, blue in this case, and comes out
    // opaque.
    EXPECT_EQ(px[3], 0xFF0000FFu);
    GlobalUnlock(dib);
    // It reads back as the composited picture.
    PictureHandle back = PixBufFromDib(dib);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(inner(back)[0], 0xFF102030u);
    ClipDataRelease(back);
    // Unlike the cached PNG, the exported DIB belongs to the caller.
    GlobalFree(dib);
    ClipDataRelease(p);
}

TEST_F(PixBufOps, ClippedCopyKeepsThePolygon) {
    Pixels px(16, 0xFF40A040);
    PictureHandle src = filled(4, 4, px);
    PictureHandle dst = PixBufNewBlank(4, 4);
    // The lower-left half of the square, source offset (0, 0).
    const GpPointF tri[3] = {{0, 0}, {4, 4}, {0, 4}};
    PixBufCopyClipped(0, 0, dst, src, 3, tri);
    const Pixels got = inner(dst);
    // Checks the two corners furthest from the diagonal. Pixels on the diagonal itself are cut by
    // the polygon's edge, so their value depends on how edges are treated.
    EXPECT_EQ(got[3 * 4 + 0], 0xFF40A040u);  // well inside
    EXPECT_EQ(got[0 * 4 + 3], 0u);           // well outside
    expectFrame(dst);
    ClipDataRelease(src);
    ClipDataRelease(dst);
}

// A 4 x 4 checkerboard of red and blue drawn through a matrix into a white canvas port.
TEST_F(PixBufOps, DrawWithMatrixPlacesThePicture) {
    Pixels board;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) board.push_back((x + y) % 2 ? 0xFF0000FF : 0xFFFF0000);
    PictureHandle p = filled(4, 4, board);
    // Scaled by 5 and turned a quarter: picture (x, y) -> (60 - 5 y, 10 + 5 x).
    const Mat23 m{0, -5, 60, 5, 0, 10};
    for (double opacity : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(opacity);
        // A new white canvas for each opacity, so one pass does not draw over the last.
        CanvasPort c(80, 40);
        PixBufDrawWithMatrix(&m, opacity, p, &c.port);
        EXPECT_EQ(c.port.mode, 2);
        const auto v = c.View();
        for (int py = 0; py < 4; py++)
            for (int pxl = 0; pxl < 4; pxl++) {
                // The centre of picture pixel (pxl, py).
                const int sx = int(std::floor(60 - 5 * (py + 0.5)));
                const int sy = int(std::floor(10 + 5 * (pxl + 0.5)));
                const bool red = (pxl + py) % 2 == 0;
                const COLORREF full = red ? RGB(255, 0, 0) : RGB(0, 0, 255);
                const COLORREF got = plattest::RgbAt(v, sx, sy);
                // Bilinear sampling a little off the pixel's centre mixes in a trace of the
                // neighbours.
                COLORREF want = full;
                if (opacity == 0) want = RGB(255, 255, 255);
                // Half of the colour over white leaves the full channel at 255 and brings the
                // others to about 127.5. The tolerance of 4 covers the rounding as well as the
                // sampling.
                if (opacity == 0.5) want = red ? RGB(255, 127, 127) : RGB(127, 127, 255);
                EXPECT_NEAR(GetRValue(got), GetRValue(want), 4) << pxl << "," << py;
                EXPECT_NEAR(GetGValue(got), GetGValue(want), 4) << pxl << "," << py;
                EXPECT_NEAR(GetBValue(got), GetBValue(want), 4) << pxl << "," << py;
            }
        // Outside the picture's image the canvas stays white.
        EXPECT_EQ(plattest::RgbAt(v, 30, 20), RGB(255, 255, 255));
        EXPECT_EQ(plattest::RgbAt(v, 50, 35), RGB(255, 255, 255));
        EXPECT_EQ(plattest::RgbAt(v, 61, 20), RGB(255, 255, 255));
    }
    ClipDataRelease(p);
}

}  // namespace
