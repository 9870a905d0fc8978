// Import of JPEG, BMP, TIFF and GIF through gdk-pixbuf, refusal of other formats, and the
// encoder list.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "plat/gdiplus_draw.h"
#include "plat/image_codec.h"
#include "tests/support/gdip_fixture.h"
#include "tests/support/plat_probes.h"

using PlatCodecImport = GdipTest;

// Runs the bytes through the stream loader and returns its status. Passing 1 to
// CreateStreamOnHGlobal gives the memory to the stream, so Release frees it and h must not be
// freed here. The caller disposes of a loaded image.
static GpStatus Load(const std::vector<uint8_t>& bytes, GpImage** img) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!bytes.empty()) std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    IStream* s;
    CreateStreamOnHGlobal(h, 1, &s);
    GpStatus st = GdipLoadImageFromStream(s, img);
    s->Release();
    return st;
}

// A 16 x 8 picture: left half red, right half blue, saved by gdk-pixbuf in `type`.
static std::vector<uint8_t> Saved(const char* type) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 8);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            // Rows are addressed through the stride because gdk-pixbuf may pad them beyond 16 * 3
            // bytes.
            guchar* p = px + y * stride + x * 3;
            p[0] = x < 8 ? 255 : 0, p[1] = 0, p[2] = x < 8 ? 0 : 255;
        }
    gchar* buf = nullptr;
    gsize size = 0;
    // The encoded bytes are allocated by the library, so they are copied into the vector and then
    // returned with g_free.
    gboolean ok = gdk_pixbuf_save_to_buffer(pb, &buf, &size, type, nullptr, nullptr);
    EXPECT_TRUE(ok) << type;
    std::vector<uint8_t> out(buf, buf + size);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

// Gives the largest difference in any of the four channels, alpha included: 0xFFFE0003 against
// 0xFFFF0000 gives 3. A tolerance of 0 therefore demands an exact match.
static int Diff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int sh = 0; sh < 32; sh += 8)
        d = std::max(d, std::abs((int)(a >> sh & 255) - (int)(b >> sh & 255)));
    return d;
}

TEST_F(PlatCodecImport, SavedFormatsDecode) {
    struct Case {
        const char* type;
        // JPEG is lossy and may be off by up to 8 in a channel; the other two must reproduce the
        // colours exactly.
        int tolerance;
    } cases[] = {{"jpeg", 8}, {"bmp", 0}, {"tiff", 0}};
    for (const Case& c : cases) {
        GpImage* img = nullptr;
        ASSERT_EQ(Load(Saved(c.type), &img), Ok) << c.type;
        UINT w, h;
        PixelFormat f;
        GdipGetImageWidth(img, &w);
        GdipGetImageHeight(img, &h);
        GdipGetImagePixelFormat(img, &f);
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(h, 8u);
        EXPECT_EQ(f, PixelFormat24bppRGB) << c.type;
        ARGB p;
        // Both sample points keep away from the colour edge at x = 8, where JPEG can blend red and
        // blue.
        GdipBitmapGetPixel(img, 2, 4, &p);
        EXPECT_LE(Diff(p, 0xFFFF0000), c.tolerance) << c.type;
        GdipBitmapGetPixel(img, 13, 4, &p);
        EXPECT_LE(Diff(p, 0xFF0000FF), c.tolerance) << c.type;
        GdipDisposeImage(img);
    }
}

TEST_F(PlatCodecImport, GifWithTransparentIndex) {
    const std::vector<uint8_t> gif = {
        'G',  'I',  'F',  '8',  '9', 'a',  2, 0, 1, 0,
        0x80, 0,    0,                                  // screen 2 x 1, two-colour table
        0xFF, 0,    0,    0,    0,   0xFF,              // red, blue
        0x21, 0xF9, 4,    1,    0,   0,    1, 0,        // index 1 is transparent
        0x2C, 0,    0,    0,    0,   2,    0, 1, 0, 0,  // image 2 x 1
        2,    2,    0x44, 0x0A, 0,                      // LZW: clear, 0, 1, end
        0x3B};
    GpImage* img = nullptr;
    ASSERT_EQ(Load(gif, &img), Ok);
    PixelFormat f;
    GdipGetImagePixelFormat(img, &f);
    // Transparency changes the reported format: the opaque pictures above load as 24bppRGB, this
    // one with an alpha channel.
    EXPECT_EQ(f, PixelFormat32bppARGB);
    ARGB p;
    GdipBitmapGetPixel(img, 0, 0, &p);
    EXPECT_EQ(p, 0xFFFF0000u);
    GdipBitmapGetPixel(img, 1, 0, &p);
    // Just the alpha is compared, so the colour stored under a transparent pixel is left open.
    EXPECT_EQ(p >> 24, 0u);
    GdipDisposeImage(img);
}

TEST_F(PlatCodecImport, OtherBytesAreUnknown) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    const std::vector<uint8_t> ico = {0, 0,  1, 0,  1, 0, 1, 1,  0, 0, 1,
                                      0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0};
    std::vector<uint8_t> noise(300);
    std::mt19937 rng(7);
    for (uint8_t& b : noise) b = (uint8_t)rng();
    // The fixed seed makes the noise repeatable, and this byte keeps it from starting like one of
    // the supported formats.
    noise[0] = 0x11;
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>(svg.begin(), svg.end()), ico, noise}) {
        GpImage* img = nullptr;
        EXPECT_EQ(Load(bytes, &img), UnknownImageFormat);
        EXPECT_EQ(img, nullptr);
    }
    // Corrupt data behind a known magic is an error, not a crash.
    std::vector<uint8_t> jpeg = Saved("jpeg");
    // The first 40 bytes keep the JPEG signature, so the data is recognised and fails later, in
    // decoding. Any status except Ok is accepted.
    jpeg.resize(40);
    GpImage* img = nullptr;
    EXPECT_NE(Load(jpeg, &img), Ok);
    GpBitmap* b;
    EXPECT_EQ(GdipCreateBitmapFromFile(u"/nonexistent/dir/picture.png", &b), FileNotFound);
}

// File names cross into the file system as UTF-8: names beyond ASCII and beyond the basic plane
// load; a lone surrogate names no file and is refused.
TEST_F(PlatCodecImport, FileNamesAreConvertedToUtf8) {
    const std::string dir = plattest::TestOutputDir();
    // The file is created under its raw UTF-8 name, so the wide load below is the one step that
    // depends on the conversion. A hex escape runs until a character that is not a hex digit; a
    // letter from a to f right after one would become part of it.
    const std::string name = dir + "/\xC4\x8Dvor \xF0\x9D\x91\x93.bmp";  // "čvor 𝑓.bmp"
    const std::vector<uint8_t> bmp = Saved("bmp");
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bmp.data(), 1, bmp.size(), f);
    std::fclose(f);
    // Widens byte by byte, which is correct only while the output directory is plain ASCII.
    std::u16string wide(dir.begin(), dir.end());
    GpBitmap* b = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromFile((wide + u"/\u010Dvor \U0001D453.bmp").c_str(), &b), Ok);
    UINT w = 0;
    GdipGetImageWidth(b, &w);
    EXPECT_EQ(w, 16u);
    GdipDisposeImage(b);
    // 0xD835 is a high surrogate followed by '.', not by a low one. The expected InvalidParameter
    // differs from the FileNotFound of a well-formed name that does not exist.
    const char16_t lone[] = {u'/', u't', u'm', u'p', u'/', 0xD835, u'.', u'b', u'm', u'p', 0};
    b = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromFile(lone, &b), InvalidParameter);
    EXPECT_EQ(b, nullptr);
    std::remove(name.c_str());
}

// The two-colour GIF above as bytes, for the truncation and size cases.
static std::vector<uint8_t> SmallGif() {
    // Unlike the array above, this one has no transparency block, which puts the image width and
    // height at offsets 24 and 26, where gifSized patches them.
    return {'G',  'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,   0,
            0xFF, 0x2C, 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x0A, 0, 0x3B};
}

// Overwrites two bytes in place, so at + 1 must lie inside the vector. 40000 is 0x9C40, stored as
// 9C 40 for JPEG (big-endian) and 40 9C for GIF.
static void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v, bool bigEndian) {
    (*b)[at] = bigEndian ? v >> 8 : v & 255;
    (*b)[at + 1] = bigEndian ? v & 255 : v >> 8;
}
// Stores the low byte first, as BMP headers do: 40000 becomes 40 9C 00 00.
static void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + i] = v >> (8 * i) & 255;
}

// Bytes cut short, offsets past the end and headers announcing huge pictures: each gives its
// status with no picture, and a refused size allocates no pixels.
TEST_F(PlatCodecImport, TruncatedAndOversizedFilesAreRefused) {
    const std::vector<uint8_t> bmp = Saved("bmp"), jpeg = Saved("jpeg"), gif = SmallGif();
    // The cut points and offsets below depend on this layout: a 54-byte header, then 8 rows of 16
    // * 3 = 48 bytes, already a multiple of 4 and so without padding.
    ASSERT_EQ(bmp.size(), 54u + 8 * 48);  // 16 x 8 at 24 bits, no palette
    size_t sof = 0;  // the JPEG frame header: FF C0, length, depth, height, width
    // Starts behind the two-byte start marker and stops at the first match, so 0 can mean "not
    // found". The i + 9 bound keeps the height and width bytes that jpegSized patches inside the
    // data.
    for (size_t i = 2; i + 9 < jpeg.size() && !sof; i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) sof = i;
    ASSERT_NE(sof, 0u);
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    // Changes width and height in the header but adds no rows. The data is then also far too
    // short, so OutOfMemory rather than GenericError shows that the size is judged first.
    auto bmpSized = [&](uint32_t side) {
        std::vector<uint8_t> b = bmp;
        Put32(&b, 18, side);
        Put32(&b, 22, side);
        return b;
    };
    // Offset 10 holds the position of the first row, normally 54. The cases move it to 439, past
    // the 438 bytes of the file, and to 20, inside the header.
    auto bmpOffset = [&](uint32_t offset) {
        std::vector<uint8_t> b = bmp;
        Put32(&b, 10, offset);
        return b;
    };
    // The height follows the marker (2 bytes), the length (2) and the depth (1), hence sof + 5,
    // with the width two bytes later.
    auto jpegSized = [&](uint16_t side) {
        std::vector<uint8_t> b = jpeg;
        Put16(&b, sof + 5, side, true);
        Put16(&b, sof + 7, side, true);
        return b;
    };
    // The size appears twice in a GIF, for the screen and for the image, and both are changed so
    // that they agree.
    auto gifSized = [&](uint16_t side) {
        std::vector<uint8_t> b = gif;
        for (size_t at : {6, 8, 24, 26}) Put16(&b, at, side, false);
        return b;
    };
    // The two large sizes test different things. At four bytes per pixel, 40000 x 40000 needs 6.4
    // billion bytes, which overflows 32 bits, while 9000 x 9000 needs 324 million, which fits and
    // has to be refused by a limit.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        GpStatus status;
    } cases[] = {
        {"bmp in the file header", cut(bmp, 10), GenericError},
        {"bmp in the info header", cut(bmp, 30), GenericError},
        {"bmp without rows", cut(bmp, 54), GenericError},
        {"bmp half its rows", cut(bmp, 54 + 4 * 48), GenericError},
        {"bmp one byte short", cut(bmp, bmp.size() - 1), GenericError},
        {"bmp rows offset past the end", bmpOffset(bmp.size() + 1), GenericError},
        {"bmp rows offset inside the header", bmpOffset(20), GenericError},
        {"bmp 40000 x 40000", bmpSized(40000), OutOfMemory},
        {"bmp 9000 x 9000", bmpSized(9000), OutOfMemory},
        {"jpeg after the frame header", cut(jpeg, sof + 20), GenericError},
        {"jpeg half its data", cut(jpeg, jpeg.size() / 2), GenericError},
        {"jpeg 40000 x 40000", jpegSized(40000), OutOfMemory},
        {"jpeg 9000 x 9000", jpegSized(9000), OutOfMemory},
        {"gif in the colour table", cut(gif, 16), GenericError},
        {"gif in the image data", cut(gif, 31), GenericError},
        {"gif 40000 x 40000", gifSized(40000), OutOfMemory},
        {"gif 9000 x 9000", gifSized(9000), OutOfMemory},
    };
    for (const Case& c : cases) {
        // Read just before the load, so an unchanged counter afterwards means that this load
        // allocated no pixels.
        const long allocs = plat::CodecPixelAllocations();
        GpImage* img = nullptr;
        EXPECT_EQ(Load(c.bytes, &img), c.status) << c.name;
        EXPECT_EQ(img, nullptr) << c.name;
        if (c.status == OutOfMemory) {
            EXPECT_EQ(plat::CodecPixelAllocations(), allocs) << c.name;
        }
        if (img) GdipDisposeImage(img);
    }
    // The untouched files still load.
    for (const std::vector<uint8_t>& bytes : {bmp, jpeg, gif}) {
        GpImage* img = nullptr;
        EXPECT_EQ(Load(bytes, &img), Ok);
        if (img) GdipDisposeImage(img);
    }
}

TEST_F(PlatCodecImport, EncoderListHasFiveEntriesAndOnlyPngSaves) {
    UINT n, size;
    ASSERT_EQ(GdipGetImageEncodersSize(&n, &size), Ok);
    ASSERT_EQ(n, 5u);
    std::vector<ImageCodecInfo> enc(n);
    // The count must match the one reported by GdipGetImageEncodersSize; one less is refused.
    EXPECT_EQ(GdipGetImageEncoders(n - 1, size, enc.data()), InvalidParameter);
    ASSERT_EQ(GdipGetImageEncoders(n, size, enc.data()), Ok);
    const std::u16string mimes[] = {u"image/bmp", u"image/jpeg", u"image/gif", u"image/tiff",
                                    u"image/png"};
    const std::u16string exts[] = {u"*.BMP;*.DIB;*.RLE", u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"*.GIF",
                                   u"*.TIF;*.TIFF", u"*.PNG"};
    GpBitmap* b = NewBitmap(2, 2, PixelFormat32bppARGB);
    for (UINT i = 0; i < n; i++) {
        EXPECT_EQ(enc[i].MimeType, mimes[i]);
        EXPECT_EQ(enc[i].FilenameExtension, exts[i]);
        // Compares each pair once. The class id is what selects the encoder when saving, so two
        // equal ids would make an entry ambiguous.
        for (UINT j = 0; j < i; j++)
            EXPECT_NE(std::memcmp(&enc[i].Clsid, &enc[j].Clsid, sizeof(CLSID)), 0);
        IStream* s;
        CreateStreamOnHGlobal(nullptr, 1, &s);
        // Index 4 is PNG. The other four are listed with their types and extensions, but saving
        // with them returns NotImplemented, so being in the list does not mean an encoder can
        // write.
        EXPECT_EQ(GdipSaveImageToStream(b, s, &enc[i].Clsid, nullptr), i == 4 ? Ok : NotImplemented)
            << i;
        s->Release();
    }
}
