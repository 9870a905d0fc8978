// Bitmaps: premultiplied layers over caller memory, straight stores, locking, pixel access and
// the exact straight-alpha chain through drawing and PNG.
#include <cstring>

#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"

using PlatGdipBitmap = GdipTest;

// The bitmap is laid over the test's own vector, so memory and bitmap are checked against each
// other both ways: a fill must show up in the vector, and bytes put in the vector must show up in
// a later draw. The vector has to outlive the bitmap, which is why the bitmap is disposed before
// the test ends.
TEST_F(PlatGdipBitmap, PremultipliedOverCallerMemory) {
    std::vector<uint8_t> mem(8 * 8 * 4, 0);
    GpBitmap* b;
    // The stride of 32 is 8 pixels of 4 bytes, so rows are packed and pixel (x, y) starts at byte
    // (y * 8 + x) * 4.
    ASSERT_EQ(GdipCreateBitmapFromScan0(8, 8, 32, PixelFormat32bppPARGB, mem.data(), &b), Ok);
    GpGraphics* g;
    ASSERT_EQ(GdipGetImageGraphicsContext(b, &g), Ok);
    GpSolidFill* s;
    ASSERT_EQ(GdipCreateSolidFill(0x7FFF0000, &s), Ok);
    ASSERT_EQ(GdipFillRectangle(g, s, 0, 0, 4, 4), Ok);
    ASSERT_EQ(GdipDeleteGraphics(g), Ok);
    // Bytes run blue, green, red, alpha. Brush 0x7FFF0000 has alpha 127, and its red is stored
    // premultiplied: 255 * 127 / 255 = 127.
    const uint8_t expect[4] = {0, 0, 127, 127};
    EXPECT_EQ(std::memcmp(&mem[(1 * 8 + 1) * 4], expect, 4), 0);
    // Bytes written directly are what a draw from the bitmap sees.
    const uint8_t green[4] = {0, 200, 0, 200};
    std::memcpy(&mem[(6 * 8 + 6) * 4], green, 4);
    GpBitmap* dst = NewBitmap(8, 8);
    ASSERT_EQ(GdipDrawImageRectRectI(NewGraphics(dst), b, 0, 0, 8, 8, 0, 0, 8, 8, UnitPixel,
                                     nullptr, nullptr, nullptr),
              Ok);
    EXPECT_EQ(RawPixel(dst, 6, 6), 0xC800C800u);
    EXPECT_EQ(RawPixel(dst, 1, 1), 0x7F7F0000u);
    GdipDeleteBrush(s);
    GdipDisposeImage(b);
}

// Pixel (4, 2) is written through a lock and read back with GetPixel. In between, while the lock
// is held, a second lock, a draw from the bitmap and a graphics on it must each give WrongState.
TEST_F(PlatGdipBitmap, LockBitsInStraightArgb) {
    GpBitmap* b = NewBitmap(5, 3, PixelFormat32bppARGB);
    BitmapData bd;
    GpRect r{0, 0, 5, 3};
    ASSERT_EQ(GdipBitmapLockBits(b, &r, ImageLockModeRead | ImageLockModeWrite,
                                 PixelFormat32bppARGB, &bd),
              Ok);
    EXPECT_EQ(bd.Stride, 20);
    uint32_t p = 0x01020304;
    // The last pixel of the last row: 2 * 20 + 4 * 4 = byte 56 of 60.
    std::memcpy((uint8_t*)bd.Scan0 + 2 * bd.Stride + 4 * 4, &p, 4);
    BitmapData again;
    EXPECT_EQ(GdipBitmapLockBits(b, &r, ImageLockModeRead, PixelFormat32bppARGB, &again),
              WrongState);
    GpGraphics* g = NewGraphics(NewBitmap(5, 3));
    // The target is another, unlocked bitmap, so the refusal comes from the locked source.
    EXPECT_EQ(GdipDrawImageRectI(g, b, 0, 0, 5, 3), WrongState);
    GpGraphics* into = nullptr;
    EXPECT_EQ(GdipGetImageGraphicsContext(b, &into), WrongState);
    ASSERT_EQ(GdipBitmapUnlockBits(b, &bd), Ok);
    ARGB got;
    ASSERT_EQ(GdipBitmapGetPixel(b, 4, 2, &got), Ok);
    EXPECT_EQ(got, 0x01020304u);  // straight, even at alpha 1
    // A rectangle that does not lie inside is refused.
    GpRect out{3, 0, 3, 3};
    // Columns 3 to 5 are asked for, but the last one is 4. The lock above has been released by
    // now, so the rectangle alone is at fault.
    EXPECT_EQ(GdipBitmapLockBits(b, &out, ImageLockModeRead, PixelFormat32bppARGB, &bd),
              InvalidParameter);
}

TEST_F(PlatGdipBitmap, LockingAPremultipliedBitmapConverts) {
    GpBitmap* b = NewBitmap(2, 2, PixelFormat32bppPARGB);
    ASSERT_EQ(GdipBitmapSetPixel(b, 1, 1, 0x80FF0000), Ok);
    // SetPixel takes a straight colour and the store holds it premultiplied: red 255 * 128 / 255 =
    // 128, or 0x80.
    EXPECT_EQ(RawPixel(b, 1, 1), 0x80800000u);
    BitmapData bd;
    // A null rectangle locks the whole bitmap, so pixel (1, 1) is one stride plus 4 bytes in.
    ASSERT_EQ(GdipBitmapLockBits(b, nullptr, ImageLockModeRead | ImageLockModeWrite,
                                 PixelFormat32bppARGB, &bd),
              Ok);
    uint32_t p;
    std::memcpy(&p, (uint8_t*)bd.Scan0 + bd.Stride + 4, 4);
    EXPECT_EQ(p, 0x80FF0000u);
    p = 0xFF00FF00;
    std::memcpy((uint8_t*)bd.Scan0, &p, 4);
    // The edit is checked only after the unlock, which must have carried it back to the store.
    // Opaque green has the same word in straight and premultiplied form.
    ASSERT_EQ(GdipBitmapUnlockBits(b, &bd), Ok);
    EXPECT_EQ(RawPixel(b, 0, 0), 0xFF00FF00u);
}

TEST_F(PlatGdipBitmap, Queries) {
    GpBitmap* b = NewBitmap(7, 9, PixelFormat32bppARGB);
    GpRectF r;
    GpUnit u;
    UINT w, h;
    PixelFormat f;
    REAL dx, dy;
    ASSERT_EQ(GdipGetImageBounds(b, &r, &u), Ok);
    ASSERT_EQ(GdipGetImageWidth(b, &w), Ok);
    ASSERT_EQ(GdipGetImageHeight(b, &h), Ok);
    ASSERT_EQ(GdipGetImagePixelFormat(b, &f), Ok);
    ASSERT_EQ(GdipGetImageHorizontalResolution(b, &dx), Ok);
    ASSERT_EQ(GdipGetImageVerticalResolution(b, &dy), Ok);
    EXPECT_EQ(r.Width, 7);
    EXPECT_EQ(r.Height, 9);
    EXPECT_EQ(u, UnitPixel);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 9u);
    EXPECT_EQ(f, PixelFormat32bppARGB);
    EXPECT_EQ(dx, 96);
    EXPECT_EQ(dy, 96);
    ARGB c;
    // Valid columns are 0 to 6, so x = 7 is the first one outside.
    EXPECT_EQ(GdipBitmapGetPixel(b, 7, 0, &c), InvalidParameter);
    GpBitmap* x;
    EXPECT_EQ(GdipCreateBitmapFromScan0(0, 5, 0, PixelFormat32bppARGB, nullptr, &x),
              InvalidParameter);
    EXPECT_EQ(GdipCreateBitmapFromScan0(5, 5, 0, PixelFormat24bppRGB, nullptr, &x), NotImplemented);
}

// Copies only the w * 4 pixel bytes of each row, so bitmaps whose strides differ can still be
// compared.
static std::vector<uint8_t> Bytes(GpBitmap* b) {
    std::vector<uint8_t> v;
    for (int y = 0; y < b->h; y++)
        v.insert(v.end(), b->data + (size_t)y * b->stride,
                 b->data + (size_t)y * b->stride + b->w * 4);
    return v;
}

// Straight pixels must survive a draw, a PNG save and load, and a second draw byte for byte,
// including colours under alpha 0, which a pass through premultiplied form would lose.
TEST_F(PlatGdipBitmap, ExactStraightAlphaChain) {
    GpBitmap* src = NewBitmap(256, 256, PixelFormat32bppARGB);
    // Alpha is x and red is y, so each pairing of the two occurs once. Pixel (1, 2), for instance,
    // is 0x01020309: green 1 ^ 2 = 3, blue 1 * 7 + 2 = 9.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(GdipBitmapSetPixel(src, x, y,
                                         (uint32_t)x << 24 | (uint32_t)y << 16 |
                                             (uint32_t)(x ^ y) << 8 | (x * 7 + y) % 256),
                      Ok);
    GpBitmap* mid = NewBitmap(258, 258, PixelFormat32bppARGB);
    ASSERT_EQ(GdipDrawImageRectRectI(NewGraphics(mid), src, 1, 1, 256, 256, 0, 0, 256, 256,
                                     UnitPixel, nullptr, nullptr, nullptr),
              Ok);
    // The image was drawn at (1, 1), so source row y is found one row down and 4 bytes in; 1024 is
    // 256 pixels of 4 bytes.
    for (int y = 0; y < 256; y++)
        ASSERT_EQ(std::memcmp(mid->data + (size_t)(y + 1) * mid->stride + 4,
                              src->data + (size_t)y * src->stride, 1024),
                  0)
            << y;
    IStream* s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, 1, &s), S_OK);
    CLSID png;
    UINT n, size;
    ASSERT_EQ(GdipGetImageEncodersSize(&n, &size), Ok);
    std::vector<ImageCodecInfo> enc(n);
    ASSERT_EQ(GdipGetImageEncoders(n, size, enc.data()), Ok);
    for (const ImageCodecInfo& e : enc)
        if (std::u16string(e.MimeType) == u"image/png") png = e.Clsid;
    ASSERT_EQ(GdipSaveImageToStream(mid, s, &png, nullptr), Ok);
    // Saving leaves the position after the written data, so the stream is rewound before loading.
    ASSERT_EQ(s->Seek({0}, STREAM_SEEK_SET, nullptr), S_OK);
    GpImage* back;
    ASSERT_EQ(GdipLoadImageFromStream(s, &back), Ok);
    // The stream goes before the pixels are compared, so the loaded image must hold up without the
    // test's reference to it.
    s->Release();
    EXPECT_EQ(Bytes(back), Bytes(mid));
    GpBitmap* again = NewBitmap(258, 258, PixelFormat32bppARGB);
    ASSERT_EQ(GdipDrawImageRectI(NewGraphics(again), back, 0, 0, 258, 258), Ok);
    EXPECT_EQ(Bytes(again), Bytes(mid));
    GdipDisposeImage(back);
}
