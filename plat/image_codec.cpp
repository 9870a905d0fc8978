// PNG through libpng, the other import formats through gdk-pixbuf's loader for that one format.
#include "plat/image_codec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

#include "plat/dib.h"

namespace plat {

// Turns encoded pictures into 32-bit pixels and writes such pixels out as PNG. CodecDecode picks a
// decoder by the leading bytes: PNG goes to DecodePng, and JPEG, GIF, BMP and TIFF go to
// DecodePixbuf, BMP after a check that its rows are present. Both decoders test the size with
// Admitted before taking memory for the result, then fill either the image's own vector or rows
// supplied by the sink. A pixel is a uint32_t with alpha in the top byte, then red, green and
// blue.
static long gPixelAllocs = 0;
long CodecPixelAllocations() {
    return gPixelAllocs;
}

// The 64-bit arguments keep the product from overflowing once both sides have passed their own
// limit.
static bool SizeOk(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= kCodecMaxSide && h <= kCodecMaxSide && w * h <= kCodecMaxPixels;
}

// PNG decoding. Everything that must survive a longjmp lives in this record, built before setjmp.
struct PngRead {
    const uint8_t* data;
    size_t size;
    size_t pos;
    volatile GpStatus status;
    DecodedImage* img;
    std::vector<png_bytep> rows;
    const CodecSink* sink;
};

// Within the codec's limits and the sink's.
static bool Admitted(int64_t w, int64_t h, const CodecSink* sink) {
    return SizeOk(w, h) && (!sink || w * h <= sink->pixelLimit);
}

static void PngReadFn(png_structp png, png_bytep out, png_size_t n) {
    PngRead* r = (PngRead*)png_get_io_ptr(png);
    // pos does not pass size, so this subtraction cannot wrap, whereas pos + n could. png_error
    // does not return.
    if (n > r->size - r->pos) png_error(png, "truncated");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// libpng requires that its error handler not return. The jump lands at the setjmp in DecodePng or
// CodecEncodePng, where the status is still GenericError unless a more exact one was set first.
static void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
static void PngWarning(png_structp, png_const_charp) {}

// Pixels per metre to whole dots per inch: 3780 * 0.0254 + 0.5 is 96.512, which floors to 96.
static double Dpi(png_uint_32 ppm) {
    return std::floor(ppm * 0.0254 + 0.5);
}

static GpStatus DecodePng(const uint8_t* data, size_t size, DecodedImage* out,
                          const CodecSink* sink) {
    PngRead r{data, size, 0, GenericError, out, {}, sink};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return OutOfMemory;
    }
    // A libpng error comes back here with a non-zero value, skips the block and reaches the shared
    // clean-up after it. png and info are set before setjmp and not reassigned inside the block,
    // so they keep their values.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &r, PngReadFn);
        png_set_chunk_malloc_max(png, 8 << 20);
        // Opens up libpng's own side limits so that Admitted decides on the size.
        png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
        png_read_info(png, info);
        png_uint_32 w, h;
        int depth, type, interlace;
        png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
        if (!Admitted(w, h, r.sink)) {
            r.status = OutOfMemory;
            png_longjmp(png, 1);
        }
        // Taken from the file's own header and chunks, because after the transformations below
        // opaque pictures have a fourth byte too.
        out->alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
        png_uint_32 px, py;
        int unit;
        if (png_get_pHYs(png, info, &px, &py, &unit) && unit == PNG_RESOLUTION_METER && px && py) {
            out->dpiX = Dpi(px);
            out->dpiY = Dpi(py);
        }
        // These transformations bring the different colour types and depths to blue, green, red,
        // alpha bytes, which a little-endian machine reads as 0xAARRGGBB. Palettes and low depths
        // are expanded, 16-bit samples scaled to 8, grey tripled, and 0xFF filled in where there
        // is no alpha.
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // The rows are laid out for 4 bytes a pixel, so any other row length is refused before
        // libpng writes into them.
        if (png_get_rowbytes(png, info) != (size_t)w * 4) png_longjmp(png, 1);
        out->w = (int)w, out->h = (int)h;
        uint32_t* first = nullptr;
        ptrdiff_t stride = (ptrdiff_t)w;
        r.rows.resize(h);
        if (r.sink) {
            // stride counts pixels, not bytes, and keeps its starting value w if the sink does not
            // set it.
            first = r.sink->rows(r.sink->user, (int)w, (int)h, &stride);
            if (!first) {
                r.status = OutOfMemory;
                png_longjmp(png, 1);
            }
        } else {
            out->px.assign((size_t)w * h, 0);
            first = out->px.data();
        }
        gPixelAllocs++;
        for (png_uint_32 y = 0; y < h; y++) r.rows[y] = (png_bytep)(first + (ptrdiff_t)y * stride);
        png_read_image(png, r.rows.data());
        // Reads the chunks after the pixels. A file cut short here jumps away before status
        // becomes Ok, so the decode fails.
        png_read_end(png, nullptr);
        r.status = Ok;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return r.status;
}

struct PngWrite {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> row;
};

static void PngWriteFn(png_structp png, png_bytep data, png_size_t n) {
    PngWrite* w = (PngWrite*)png_get_io_ptr(png);
    w->bytes.insert(w->bytes.end(), data, data + n);
}
static void PngFlushFn(png_structp) {}

GpStatus CodecEncodePng(const uint8_t* rows, int w, int h, int stride, double dpiX, double dpiY,
                        std::vector<uint8_t>* out) {
    if (!rows || w < 1 || h < 1 || w > kCodecMaxSide || h > kCodecMaxSide) return InvalidParameter;
    PngWrite wr;
    wr.row.resize((size_t)w * 4);
    // Changed after setjmp and read after a possible longjmp, so it must be volatile to have a
    // defined value.
    volatile GpStatus status = GenericError;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return OutOfMemory;
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &wr, PngWriteFn, PngFlushFn);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 6);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        auto ppm = [](double dpi) {
            // The inverse of Dpi: 96 / 0.0254 + 0.5 floors to 3780, which reads back as 96. The
            // clamp keeps the result within 32 bits.
            return (png_uint_32)std::floor(std::clamp(dpi, 1.0, 1e6) / 0.0254 + 0.5);
        };
        png_set_pHYs(png, info, ppm(dpiX), ppm(dpiY), PNG_RESOLUTION_METER);
        png_write_info(png, info);
        for (int y = 0; y < h; y++) {
            const uint8_t* s = rows + (size_t)y * stride;
            for (int x = 0; x < w; x++) {
                uint32_t p;
                std::memcpy(&p, s + (size_t)x * 4, 4);
                uint8_t* d = &wr.row[(size_t)x * 4];
                // PNG stores red, green, blue, alpha: 0x80FF4020 becomes the bytes FF 40 20 80.
                d[0] = p >> 16 & 255, d[1] = p >> 8 & 255, d[2] = p & 255, d[3] = p >> 24;
            }
            png_write_row(png, wr.row.data());
        }
        png_write_end(png, info);
        status = Ok;
    }
    png_destroy_write_struct(&png, &info);
    if (status == Ok) out->swap(wr.bytes);
    return status;
}

// gdk-pixbuf import of one format.
struct PixbufRead {
    bool tooLarge = false;
    const CodecSink* sink = nullptr;
};

static void OnSizePrepared(GdkPixbufLoader* loader, gint w, gint h, gpointer user) {
    if (!Admitted(w, h, ((PixbufRead*)user)->sink)) {
        ((PixbufRead*)user)->tooLarge = true;
        // A zero size makes the format loader stop before allocating any pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

static GpStatus DecodePixbuf(const char* type, const uint8_t* data, size_t size, DecodedImage* out,
                             const CodecSink* sink) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader) return UnknownImageFormat;
    PixbufRead st;
    st.sink = sink;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &st);
    bool ok = true;
    const size_t chunk = 64 * 1024;
    // Feeding the data in chunks lets the loop stop soon after the header shows the picture to be
    // too large.
    for (size_t off = 0; ok && off < size && !st.tooLarge; off += chunk)
        ok = gdk_pixbuf_loader_write(loader, data + off, std::min(chunk, size - off), nullptr);
    GError* err = nullptr;
    // A loader must be closed before its last reference is dropped, even when decoding was stopped
    // early.
    bool closed = gdk_pixbuf_loader_close(loader, &err);
    if (err) g_error_free(err);
    GpStatus status = GenericError;
    GdkPixbuf* pb = (ok && closed && !st.tooLarge) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (st.tooLarge) {
        status = OutOfMemory;
    } else if (pb && gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB &&
               gdk_pixbuf_get_bits_per_sample(pb) == 8) {
        int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
        int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
        bool alpha = gdk_pixbuf_get_has_alpha(pb);
        uint32_t* first = nullptr;
        ptrdiff_t pitch = w;
        // The limits are applied to the finished pixbuf as well. A size or channel count that does
        // not fit leaves first null and status at GenericError.
        if (Admitted(w, h, sink) && n == (alpha ? 4 : 3)) {
            if (sink) {
                first = sink->rows(sink->user, w, h, &pitch);
            } else {
                out->px.resize((size_t)w * h);
                first = out->px.data();
            }
            if (!first) status = OutOfMemory;
        }
        if (first) {
            const guchar* src = gdk_pixbuf_read_pixels(pb);
            // Some loaders (TIFF) always give an alpha channel: only a pixel below 255 counts as
            // alpha.
            out->w = w, out->h = h, out->alpha = false;
            gPixelAllocs++;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // Source rows are stride bytes apart, which can be more than w * n because of
                    // padding.
                    const guchar* s = src + (size_t)y * stride + (size_t)x * n;
                    uint32_t a = alpha ? s[3] : 255;
                    if (a != 255) out->alpha = true;
                    first[(ptrdiff_t)y * pitch + x] =
                        a << 24 | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
                }
            const char *dx = gdk_pixbuf_get_option(pb, "x-dpi"),
                       *dy = gdk_pixbuf_get_option(pb, "y-dpi");
            if (dx && dy && atoi(dx) > 0 && atoi(dy) > 0)
                out->dpiX = atoi(dx), out->dpiY = atoi(dy);
            status = Ok;
        }
    }
    // The pixbuf belongs to the loader, so the loader is released only after the pixels and
    // options have been read.
    g_object_unref(loader);
    return status;
}

// A BMP file: a 14-byte file header whose last field is the offset of the pixel rows, then a DIB
// header. The loader fills missing rows with black, so rows that run past the file are refused
// here. Codings the DIB parser does not take (run-length) and sizes beyond its limits are left to
// the loader, which refuses oversized pictures before allocating.
static bool BmpRowsPresent(const uint8_t* data, size_t size) {
    constexpr size_t kFileHeader = 14;
    if (size < kFileHeader) return false;
    DibLayout l;
    DibStatus st = DibParseInfo(std::span<const BYTE>(data + kFileHeader, size - kFileHeader), &l);
    if (st == DibStatus::Truncated) return false;
    // The bytes are little-endian, and widened before the shift so that a top byte of 0x80 or more
    // does not run into the sign bit of int.
    uint64_t offset = (uint64_t)data[10] | (uint64_t)data[11] << 8 | (uint64_t)data[12] << 16 |
                      (uint64_t)data[13] << 24;
    if (st != DibStatus::Ok) {
        // A header this layer does not read goes to the format loader, which sizes its buffers
        // from the header-size and bits-offset fields before it reports the image's size: both
        // must lie within the file and the largest header there is.
        if (size < kFileHeader + 4) return false;
        const uint32_t headerSize = uint32_t(data[14]) | uint32_t(data[15]) << 8 |
                                    uint32_t(data[16]) << 16 | uint32_t(data[17]) << 24;
        constexpr uint32_t kLargestHeader = 124;
        return headerSize <= kLargestHeader && kFileHeader + headerSize <= size && offset <= size;
    }
    // The rows must start after the headers and fit in the file. With a headerSize of 40 and a
    // bitsSize of 16, offset 54 passes in a file of 70 bytes and fails in one of 69. Testing
    // offset <= size first keeps the subtraction from wrapping.
    return offset >= kFileHeader + l.headerSize && offset <= size && size - offset >= l.bitsSize;
}

GpStatus CodecDecode(const uint8_t* data, size_t size, DecodedImage* out, const CodecSink* sink) {
    if (!data || !out) return InvalidParameter;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto starts = [&](const void* m, size_t n) {
        return size >= n && std::memcmp(data, m, n) == 0;
    };
    // Decoding into a local means *out changes only on success. Rows supplied by a sink may
    // already hold pixels when a decode fails.
    DecodedImage img;
    GpStatus st;
    if (starts(png, 8))
        st = DecodePng(data, size, &img, sink);
    else if (starts("\xFF\xD8\xFF", 3))
        st = DecodePixbuf("jpeg", data, size, &img, sink);
    else if (starts("GIF87a", 6) || starts("GIF89a", 6))
        st = DecodePixbuf("gif", data, size, &img, sink);
    else if (starts("BM", 2))
        st =
            BmpRowsPresent(data, size) ? DecodePixbuf("bmp", data, size, &img, sink) : GenericError;
    else if (starts("II*\0", 4) || starts("MM\0*", 4))
        st = DecodePixbuf("tiff", data, size, &img, sink);
    else
        return UnknownImageFormat;
    if (st == Ok) *out = std::move(img);
    return st;
}

}  // namespace plat
