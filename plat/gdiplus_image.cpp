// GDI+ bitmaps, pixel access, image drawing, image attributes, and the codec calls. Straight ARGB
// stores keep their bytes exact: they convert to premultiplied only to be drawn from, and an
// unscaled draw at integer device positions into a store composites in straight alpha.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/call_log.h"
#include "plat/fileio.h"
#include "plat/gdiplus_draw.h"
#include "plat/global_mem.h"
#include "plat/image_codec.h"
#include "plat/textconv.h"

using namespace plat::gdip;

// Implements the bitmap side of a GDI+ style flat API on top of cairo and pixman. An image is one
// block of 32-bit pixels, either straight ARGB or premultiplied; a premultiplied one also has a
// cairo surface over the same bytes, while a straight one gets a premultiplied copy when it is
// drawn from. Code that touches pixels directly flushes the surface first, marks it dirty after
// writing, and drops the cached copy. Draws choose between an integer compositor for straight
// targets and a cairo pattern for the rest. Loading funnels stream or file bytes through one
// decoder into a new image, and saving hands straight rows to the PNG encoder. A locked image
// refuses drawing, pixel access, saving and disposal until it is unlocked.
static const int64_t kMaxBitmapPixels = int64_t(1) << 28;

namespace plat::gdip {

// Passing null memory makes the image allocate and own a zeroed block, with the stride argument
// ignored in favour of w * 4. Otherwise the caller's block is used in place and must outlive the
// image. Returns null if the allocation or the cairo surface fails, with everything acquired so
// far released.
GpImage* ImageNew(int w, int h, PixelFormat fmt, uint8_t* memory, int stride) {
    GpImage* img = new GpImage{};
    img->w = w, img->h = h;
    img->format = fmt;
    img->premultiplied = fmt == PixelFormat32bppPARGB;
    img->ownMemory = memory == nullptr;
    img->stride = memory ? stride : w * 4;
    // calloc both zeroes the pixels, so a new bitmap starts fully transparent, and checks the
    // product of count and size for overflow.
    img->data = memory ? memory : (uint8_t*)std::calloc((size_t)w * h, 4);
    if (!img->data) {
        delete img;
        return nullptr;
    }
    // Only premultiplied pixels match cairo's ARGB32 layout, so only they can be wrapped without
    // conversion. The surface points into data and does not own it.
    if (img->premultiplied) {
        img->surface =
            cairo_image_surface_create_for_data(img->data, CAIRO_FORMAT_ARGB32, w, h, img->stride);
        // cairo reports failure through an error surface, not a null pointer, so the status has to
        // be tested. A stride that cairo rejects also ends up here.
        if (cairo_surface_status(img->surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(img->surface);
            if (img->ownMemory) std::free(img->data);
            delete img;
            return nullptr;
        }
    }
    // Counted only once the image is complete; GdipDisposeImage takes the count back.
    LiveAdd(1);
    return img;
}

// Must follow any change to the pixels of a straight image, or later draws would use the old
// premultiplied copy. Harmless when there is no cache.
void ImageDropCache(GpImage* img) {
    if (img->cache) cairo_surface_destroy(img->cache);
    img->cache = nullptr;
}

// Reads the stored value as is, straight or premultiplied. There is no bounds check, so callers
// must keep x and y inside the image. Widening to size_t before multiplying keeps large row
// offsets out of int arithmetic.
static uint32_t LoadPixel(const GpImage* img, int x, int y) {
    uint32_t p;
    std::memcpy(&p, img->data + (size_t)y * img->stride + (size_t)x * 4, 4);
    return p;
}

// Writes the value unchanged and unchecked: the caller converts it to the store's form first and
// deals with the surface and the cache afterwards.
static void StorePixel(GpImage* img, int x, int y, uint32_t p) {
    std::memcpy(img->data + (size_t)y * img->stride + (size_t)x * 4, &p, 4);
}

// Returns a premultiplied surface with the image's pixels. When *borrowed is true the image keeps
// ownership and the caller must not destroy it; when false the caller owns the result and must
// destroy it. The first call on a straight image with its own memory writes img->cache, so it
// modifies the image.
cairo_surface_t* ImageSourceSurface(GpImage* img, bool* borrowed) {
    if (img->premultiplied) {
        // Completes pending cairo drawing so that the bytes behind the surface are current for
        // whoever reads them.
        cairo_surface_flush(img->surface);
        *borrowed = true;
        return img->surface;
    }
    if (img->cache) {
        *borrowed = true;
        return img->cache;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img->w, img->h);
    uint8_t* d = cairo_image_surface_get_data(s);
    // cairo chooses the stride of its own surfaces, so rows are stepped by the queried value and
    // not by w * 4.
    int ds = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img->h; y++)
        for (int x = 0; x < img->w; x++) {
            uint32_t q = PremulPixel(LoadPixel(img, x, y));
            std::memcpy(d + (size_t)y * ds + (size_t)x * 4, &q, 4);
        }
    // The pixels were written behind cairo's back; this tells it to discard anything it held about
    // them.
    cairo_surface_mark_dirty(s);
    // Caller memory may change behind the bitmap's back, so only own memory keeps the copy.
    if (img->ownMemory) {
        img->cache = s;
        *borrowed = true;
    } else {
        *borrowed = false;
    }
    return s;
}

// A surface of its own over the pixels of a shared source surface: cairo and pixman set up a
// source's image as they draw from it, so a surface two threads draw from at once would be written
// by both. The wrapper reads the same pixels, which stay unchanged while it lives.
static cairo_surface_t* SourceWrapper(cairo_surface_t* shared) {
    // The wrapper shares the pixel memory but holds no reference to the shared surface, so that
    // surface must outlive it. The caller owns the wrapper and destroys it.
    cairo_surface_t* own = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(shared), cairo_image_surface_get_format(shared),
        cairo_image_surface_get_width(shared), cairo_image_surface_get_height(shared),
        cairo_image_surface_get_stride(shared));
    if (cairo_surface_status(own) == CAIRO_STATUS_SUCCESS) return own;
    cairo_surface_destroy(own);
    return nullptr;
}

}  // namespace plat::gdip

// Builds the premultiplied copy ahead of time, so that later draws from an image with its own
// memory find the cache and do not have to write to the image. For caller memory nothing is kept,
// and the temporary surface is released at once.
GpStatus plat::GdipImagePrepareDrawing(GpImage* img) {
    if (!plat::gdip::gStarted) return GdiplusNotInitialized;
    if (!img) return InvalidParameter;
    if (img->locked) return WrongState;
    if (img->meta) return Ok;
    bool borrowed = false;
    cairo_surface_t* s = ImageSourceSurface(img, &borrowed);
    if (!borrowed) cairo_surface_destroy(s);
    return Ok;
}

// True when a draw from the image would not create its cache: premultiplied images use their own
// surface, caller memory is converted afresh for each draw, and otherwise the cache must already
// exist. A null image gives false.
bool plat::GdipImageDrawingPrepared(const GpImage* img) {
    return img && (img->premultiplied || img->meta || !img->ownMemory || img->cache);
}

// Gives the straight ARGB value whatever the store's form. For a premultiplied image the caller
// flushes the surface beforehand.
static uint32_t StraightPixel(GpImage* img, int x, int y) {
    uint32_t p = LoadPixel(img, x, y);
    return img->premultiplied ? UnpremulPixel(p) : p;
}

GpStatus GdipCreateBitmapFromScan0(INT w, INT h, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
    CHECK_STARTED();
    if (!bitmap) return InvalidParameter;
    // The sides and the area are limited separately: 32767 by 8192 is 268,427,264 pixels and
    // passes the 2^28 limit, while 32767 by 8193 does not. The product is formed in 64 bits
    // because two sides near the maximum come close to the int range.
    if (w < 1 || h < 1 || w > 32767 || h > 32767 || (int64_t)w * h > kMaxBitmapPixels)
        return InvalidParameter;
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB) return NotImplemented;
    // The stride is checked only for caller memory. It must cover a full row and be a multiple of
    // 4, which also rules out negative, bottom-up strides.
    if (scan0 && (stride < w * 4 || stride % 4)) return InvalidParameter;
    GpImage* img = ImageNew(w, h, format, scan0, stride);
    if (!img) return OutOfMemory;
    *bitmap = img;
    return Ok;
}

GpStatus GdipDisposeImage(GpImage* img) {
    CHECK_STARTED();
    if (!img) return InvalidParameter;
    // Refusing a locked image also means that a conversion buffer handed out by GdipBitmapLockBits
    // cannot be left behind.
    if (img->locked) return WrongState;
    if (img->meta) MetafileDispose(img);
    ImageDropCache(img);
    // The surface points into data, so it goes before the memory is freed. Caller memory is left
    // alone.
    if (img->surface) cairo_surface_destroy(img->surface);
    if (img->ownMemory) std::free(img->data);
    delete img;
    LiveAdd(-1);
    return Ok;
}

// Gives direct access to a rectangle of pixels. Where the requested format matches the store,
// Scan0 points into the image itself; a straight view of a premultiplied image goes through a
// temporary buffer that GdipBitmapUnlockBits converts back. Only one lock can be held at a time.
GpStatus GdipBitmapLockBits(GpBitmap* img, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* out) {
    CHECK_STARTED();
    if (!img || !out) return InvalidParameter;
    if (img->locked) return WrongState;
    // A null rectangle locks the whole image.
    GpRect r = rect ? *rect : GpRect{0, 0, img->w, img->h};
    // Comparing X with w - Width avoids the overflow that X + Width could cause. With w = 100 and
    // Width = 30, the largest X accepted is 70.
    if (r.X < 0 || r.Y < 0 || r.Width < 1 || r.Height < 1 || r.X > img->w - r.Width ||
        r.Y > img->h - r.Height)
        return InvalidParameter;
    if (flags & ~(UINT)(ImageLockModeRead | ImageLockModeWrite)) return NotImplemented;
    if (!(flags & (ImageLockModeRead | ImageLockModeWrite))) return InvalidParameter;
    uint8_t* base = img->data + (size_t)r.Y * img->stride + (size_t)r.X * 4;
    // For a direct lock the stride is that of the whole image, not of the rectangle, so the caller
    // must step rows by Stride and not by Width * 4.
    BitmapData bd{(UINT)r.Width, (UINT)r.Height, img->stride, format, base, 0};
    if (format == PixelFormat32bppARGB) {
        if (img->premultiplied) {
            cairo_surface_flush(img->surface);
            // The buffer is packed to the rectangle's width and filled even for a write-only lock.
            // Unlocking writes the entire rectangle back, so pixels the caller leaves alone need a
            // valid value.
            img->lockBuffer = (uint8_t*)std::malloc((size_t)r.Width * r.Height * 4);
            if (!img->lockBuffer) return OutOfMemory;
            for (int y = 0; y < r.Height; y++)
                for (int x = 0; x < r.Width; x++) {
                    uint32_t p = StraightPixel(img, r.X + x, r.Y + y);
                    std::memcpy(img->lockBuffer + ((size_t)y * r.Width + x) * 4, &p, 4);
                }
            bd.Scan0 = img->lockBuffer;
            bd.Stride = r.Width * 4;
        }
    } else if (format == PixelFormat32bppPARGB) {
        // A straight store has no premultiplied bytes to point at, and no buffered conversion is
        // offered in this direction.
        if (!img->premultiplied) return NotImplemented;
        cairo_surface_flush(img->surface);
    } else {
        return NotImplemented;
    }
    // State changes only after the last check that can fail, so a refused lock leaves the image
    // unlocked and *out untouched.
    img->locked = true;
    img->lockFlags = flags;
    img->lockRect = r;
    img->lockData = bd;
    *out = bd;
    return Ok;
}

// Ends the lock using the rectangle, flags and buffer saved when it was taken; the caller's
// BitmapData only has to be non-null, and its contents are not read.
GpStatus GdipBitmapUnlockBits(GpBitmap* img, BitmapData* data) {
    CHECK_STARTED();
    if (!img || !data) return InvalidParameter;
    if (!img->locked) return WrongState;
    const GpRect& r = img->lockRect;
    if (img->lockBuffer) {
        // Without the write flag the buffer is simply discarded, so edits made under a read-only
        // lock do not reach a premultiplied image, and its pixels are spared a rounding round
        // trip.
        if (img->lockFlags & ImageLockModeWrite)
            for (int y = 0; y < r.Height; y++)
                for (int x = 0; x < r.Width; x++) {
                    uint32_t p;
                    std::memcpy(&p, img->lockBuffer + ((size_t)y * r.Width + x) * 4, 4);
                    StorePixel(img, r.X + x, r.Y + y, PremulPixel(p));
                }
        std::free(img->lockBuffer);
        img->lockBuffer = nullptr;
    }
    // Applies to direct locks as well, since the caller wrote straight into the image's bytes.
    // cairo has to reread them and the cached copy is out of date.
    if (img->lockFlags & ImageLockModeWrite) {
        if (img->surface) cairo_surface_mark_dirty(img->surface);
        ImageDropCache(img);
    }
    img->locked = false;
    return Ok;
}

GpStatus GdipBitmapGetPixel(GpBitmap* img, INT x, INT y, ARGB* color) {
    CHECK_STARTED();
    if (!img || !color || x < 0 || y < 0 || x >= img->w || y >= img->h) return InvalidParameter;
    if (img->locked) return WrongState;
    // Drawing still pending in cairo has to reach memory before the pixel is read directly.
    if (img->surface) cairo_surface_flush(img->surface);
    *color = StraightPixel(img, x, y);
    return Ok;
}

GpStatus GdipBitmapSetPixel(GpBitmap* img, INT x, INT y, ARGB color) {
    CHECK_STARTED();
    if (!img || x < 0 || y < 0 || x >= img->w || y >= img->h) return InvalidParameter;
    if (img->locked) return WrongState;
    if (img->surface) cairo_surface_flush(img->surface);
    // The colour arrives in straight form and is converted to match the store. The flush before
    // and the mark after keep cairo's view and the raw bytes in step.
    StorePixel(img, x, y, img->premultiplied ? PremulPixel(color) : color);
    if (img->surface) cairo_surface_mark_dirty(img->surface);
    ImageDropCache(img);
    return Ok;
}

GpStatus GdipGetImageBounds(GpImage* img, GpRectF* rect, GpUnit* unit) {
    CHECK_STARTED();
    if (!img || !rect || !unit) return InvalidParameter;
    *rect = {0, 0, (REAL)img->w, (REAL)img->h};
    *unit = UnitPixel;
    return Ok;
}

GpStatus GdipGetImageWidth(GpImage* img, UINT* w) {
    CHECK_STARTED();
    if (!img || !w) return InvalidParameter;
    *w = img->w;
    return Ok;
}

GpStatus GdipGetImageHeight(GpImage* img, UINT* h) {
    CHECK_STARTED();
    if (!img || !h) return InvalidParameter;
    *h = img->h;
    return Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* img, PixelFormat* f) {
    CHECK_STARTED();
    if (!img || !f) return InvalidParameter;
    *f = img->format;
    return Ok;
}

GpStatus GdipGetImageHorizontalResolution(GpImage* img, REAL* r) {
    CHECK_STARTED();
    if (!img || !r) return InvalidParameter;
    *r = (REAL)img->dpiX;
    return Ok;
}

GpStatus GdipGetImageVerticalResolution(GpImage* img, REAL* r) {
    CHECK_STARTED();
    if (!img || !r) return InvalidParameter;
    *r = (REAL)img->dpiY;
    return Ok;
}

// Image attributes.

GpStatus GdipCreateImageAttributes(GpImageAttributes** attr) {
    CHECK_STARTED();
    if (!attr) return InvalidParameter;
    *attr = new GpImageAttributes;
    LiveAdd(1);
    return Ok;
}

// Accepts only a matrix that scales alpha and reduces it to one factor used at draw time. With
// m[3][3] = 0.5 an image is drawn at half opacity. A refused call leaves the previous setting in
// place.
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* attr, ColorAdjustType type,
                                           BOOL enable, const ColorMatrix* m,
                                           const ColorMatrix* grey, ColorMatrixFlags flags) {
    CHECK_STARTED();
    if (!attr) return InvalidParameter;
    if (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap) return NotImplemented;
    if (grey || flags != ColorMatrixFlagsDefault) return NotImplemented;
    // Disabling needs no matrix, so m may be null here; the factor returns to 1.
    if (!enable) {
        attr->hasMatrix = false;
        attr->alpha = 1;
        return Ok;
    }
    if (!m) return InvalidParameter;
    // Only an identity with an alpha factor m[3][3] in [0, 1] is supported.
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            if (i == 3 && j == 3) continue;
            if (m->m[i][j] != (i == j ? 1.0f : 0.0f)) return NotImplemented;
        }
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(m->m[3][3] >= 0 && m->m[3][3] <= 1)) return NotImplemented;
    attr->hasMatrix = true;
    attr->alpha = m->m[3][3];
    return Ok;
}

GpStatus GdipDisposeImageAttributes(GpImageAttributes* attr) {
    CHECK_STARTED();
    if (!attr) return InvalidParameter;
    delete attr;
    LiveAdd(-1);
    return Ok;
}

// Image drawing.

static bool IsInt(double v) {
    return std::floor(v) == v;
}

// Straight "over" of one pixel, rounded to nearest; onto alpha 0 the source is copied as is.
static uint32_t StraightOver(uint32_t s, uint32_t d) {
    uint32_t as = s >> 24, ad = d >> 24;
    // These exits keep exact bytes where no blending is needed. They also leave as in 1..254 and
    // ad at least 1 below, so den cannot be zero.
    if (ad == 0 || as == 255) return s;
    if (as == 0) return d;
    // Half-transparent red 0x80FF0000 over opaque blue 0xFF0000FF: as = 128, wd = 255 * 127 =
    // 32385 and den = 32640 + 32385 = 65025. Alpha becomes 255, red 8323200 / 65025 = 128 and blue
    // 8258175 / 65025 = 127, giving 0xFF80007F.
    uint32_t wd = ad * (255 - as);  // destination weight, scaled by 255
    uint32_t den = as * 255 + wd;
    uint32_t out = (den + 127) / 255 << 24;
    // Shifts 0, 8 and 16 visit blue, green and red. Dividing by den takes the combined alpha out
    // again, so the result is straight. The largest numerator is 255 * 65025, well inside 32 bits.
    for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t num = (s >> sh & 255) * as * 255 + (d >> sh & 255) * wd;
        out |= std::min<uint32_t>(255, (num + den / 2) / den) << sh;
    }
    return out;
}

// Unscaled draw at an integer device position into a straight store: exact composition.
static GpStatus DrawExactIntoStore(GpGraphics* g, GpImage* src, int dx, int dy, int sx, int sy,
                                   int w, int h) {
    GpImage* dst = g->image;
    pixman_region32_t clip;
    // The clip is rasterised against the target's size. LoadPixel and StorePixel check no bounds,
    // so the loops below rely on the intersected area staying inside the target.
    RegionRasterise(g->st.clip, PixelShift(g->st), dst->w, dst->h, &clip);
    pixman_region32_t area;
    pixman_region32_init_rect(&area, dx, dy, w, h);
    pixman_region32_intersect(&area, &area, &clip);
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(&area, &n);
    // The source may be premultiplied, in which case its bytes are read directly through
    // StraightPixel.
    if (src->surface) cairo_surface_flush(src->surface);
    bool copy = g->st.compositing == CompositingModeSourceCopy;
    for (int i = 0; i < n; i++)
        for (int y = b[i].y1; y < b[i].y2; y++)
            for (int x = b[i].x1; x < b[i].x2; x++) {
                // Maps a target pixel back to its source pixel: with dx = 10 and sx = 3, target
                // column 12 reads source column 5.
                int u = x - dx + sx, v = y - dy + sy;
                // The source rectangle may reach beyond the image; target pixels with no source
                // pixel keep their value.
                if (u < 0 || v < 0 || u >= src->w || v >= src->h) continue;
                uint32_t s = StraightPixel(src, u, v);
                StorePixel(dst, x, y, copy ? s : StraightOver(s, LoadPixel(dst, x, y)));
            }
    pixman_region32_fini(&area);
    pixman_region32_fini(&clip);
    // The target may itself have been drawn from earlier, and its cached copy no longer matches.
    ImageDropCache(dst);
    return Ok;
}

// Draws a source rectangle into a destination rectangle. After validation, an unscaled, opaque,
// whole-pixel draw into a straight store goes to DrawExactIntoStore; the rest is painted by cairo
// between DrawBegin and DrawEnd. Empty rectangles succeed without drawing, and negative sizes are
// refused.
GpStatus GdipDrawImageRectRect(GpGraphics* g, GpImage* img, REAL dstx, REAL dsty, REAL dstw,
                               REAL dsth, REAL srcx, REAL srcy, REAL srcw, REAL srch, GpUnit unit,
                               const GpImageAttributes* attr, DrawImageAbort callback,
                               void* callbackData) {
    CHECK_STARTED();
    if (!g || !img) return InvalidParameter;
    if (g->taken) return Busy();
    plat::LogCall("GdipDrawImageRectRect", g, {dstx, dsty, dstw, dsth, srcx, srcy, srcw, srch});
    if (unit != UnitPixel || callback || callbackData) return NotImplemented;
    // This has to come before the comparisons below, because NaN would slip through each of them.
    for (double v : {dstx, dsty, dstw, dsth, srcx, srcy, srcw, srch})
        if (!std::isfinite(v)) return ValueOverflow;
    if (srcw < 0 || srch < 0 || dstw < 0 || dsth < 0) return InvalidParameter;
    // Either side being locked blocks the draw, since the lock holder may be reading or writing
    // those pixels. g->image may be null, hence the guard here and further down.
    if (img->locked || (g->image && g->image->locked)) return WrongState;
    // An image cannot be drawn onto itself: source pixels would change while they are still being
    // read.
    if (g->image == img) return InvalidParameter;
    if (srcw == 0 || srch == 0 || dstw == 0 || dsth == 0) return Ok;
    double alpha = attr && attr->hasMatrix ? attr->alpha : 1;
    const Mat m = DeviceMat(g);
    PathData box;
    PathAddLine(&box, {dstx, dsty}, {dstx + dstw, dsty});
    PathAddLine(&box, {dstx + dstw, dsty + dsth}, {dstx, dsty + dsth});
    PathClose(&box);
    // Checked before the device coordinates are used, including their conversion to int for the
    // exact path.
    if (!PathFits(box, m)) return ValueOverflow;
    double devx = dstx + m.dx, devy = dsty + m.dy;
    // Aligned means that each source pixel lands on exactly one device pixel: equal sizes, no
    // rotation or scaling in the transform, and whole numbers throughout. A destination x of 10.5
    // with a transform offset of 0.5 qualifies, because only the sum matters.
    bool aligned = srcw == dstw && srch == dsth && MatIsTranslation(m) && IsInt(devx) &&
                   IsInt(devy) && IsInt(srcx) && IsInt(srcy) && IsInt(srcw) && IsInt(srch);
    if (aligned && alpha == 1 && g->image && !g->image->premultiplied)
        return DrawExactIntoStore(g, img, (int)devx, (int)devy, (int)srcx, (int)srcy, (int)srcw,
                                  (int)srch);
    double x0, y0, x1, y1;
    DeviceBounds(box, m, 0, &x0, &y0, &x1, &y1);
    DrawCtx d;
    GpStatus st = DrawBegin(g, x0, y0, x1, y1, &d);
    // DrawBegin can succeed without supplying a context; there is then nothing to paint and its
    // status, Ok, is returned.
    if (st != Ok || !d.cr) return st;
    bool borrowed;
    cairo_surface_t* src = ImageSourceSurface(img, &borrowed);
    // After this block src is owned here in both cases, either as a fresh copy or as a wrapper, so
    // the single destroy at the end is right for both.
    if (borrowed) {
        src = SourceWrapper(src);
        if (!src) {
            // Once DrawBegin has supplied a context, each way out has to pass through DrawEnd.
            DrawEnd(&d);
            return OutOfMemory;
        }
    }
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_NONE);
    cairo_matrix_t pm;
    if (aligned) {
        // Pixel-aligned: place the pixels on the true grid whatever the offset mode.
        SetDeviceIdentity(&d);
        // A pattern matrix maps drawing coordinates to source coordinates, the reverse of the
        // usual direction. With devx = 10 and srcx = 3 the offset is -7, so device column 12
        // samples source column 5.
        cairo_matrix_init_translate(&pm, srcx - devx, srcy - devy);
        cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
        cairo_rectangle(d.cr, devx, devy, dstw, dsth);
    } else {
        // cairo applies the last added step first: subtract the destination origin, scale by
        // source over destination size, then add the source origin. For dstx = 100, dstw = 200,
        // srcx = 10 and srcw = 50, the right edge at 300 maps to 200 * 0.25 + 10 = 60, the end of
        // the source rectangle.
        cairo_matrix_init_identity(&pm);
        cairo_matrix_translate(&pm, srcx, srcy);
        cairo_matrix_scale(&pm, srcw / dstw, srch / dsth);
        cairo_matrix_translate(&pm, -dstx, -dsty);
        // Interpolation modes other than the two named here are drawn with the bilinear filter.
        cairo_filter_t f = CAIRO_FILTER_BILINEAR;
        if (g->st.interpolation == InterpolationModeNearestNeighbor) f = CAIRO_FILTER_NEAREST;
        if (g->st.interpolation == InterpolationModeHighQualityBicubic) f = CAIRO_FILTER_BEST;
        cairo_pattern_set_filter(pat, f);
        cairo_rectangle(d.cr, dstx, dsty, dstw, dsth);
    }
    cairo_pattern_set_matrix(pat, &pm);
    // The rectangle becomes the clip, so the paint that follows is confined to the destination.
    cairo_clip(d.cr);
    cairo_set_source(d.cr, pat);
    cairo_paint_with_alpha(d.cr, alpha);
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(src);
    DrawEnd(&d);
    return Ok;
}

GpStatus GdipDrawImageRectRectI(GpGraphics* g, GpImage* img, INT dstx, INT dsty, INT dstw, INT dsth,
                                INT srcx, INT srcy, INT srcw, INT srch, GpUnit unit,
                                const GpImageAttributes* attr, DrawImageAbort callback,
                                void* callbackData) {
    return GdipDrawImageRectRect(g, img, dstx, dsty, dstw, dsth, srcx, srcy, srcw, srch, unit, attr,
                                 callback, callbackData);
}

GpStatus GdipDrawImageRect(GpGraphics* g, GpImage* img, REAL x, REAL y, REAL w, REAL h) {
    CHECK_STARTED();
    // Tested here because the image's size is read before the full draw routine gets to check the
    // pointer.
    if (!img) return InvalidParameter;
    return GdipDrawImageRectRect(g, img, x, y, w, h, 0, 0, img->w, img->h, UnitPixel, nullptr,
                                 nullptr, nullptr);
}

GpStatus GdipDrawImageRectI(GpGraphics* g, GpImage* img, INT x, INT y, INT w, INT h) {
    return GdipDrawImageRect(g, img, x, y, w, h);
}

// Codecs.

static GpStatus ImageFromDecoded(plat::DecodedImage& dec, GpImage** out) {
    GpImage* img =
        ImageNew(dec.w, dec.h, dec.alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB, nullptr, 0);
    if (!img) return OutOfMemory;
    std::memcpy(img->data, dec.px.data(), (size_t)dec.w * dec.h * 4);
    img->dpiX = dec.dpiX, img->dpiY = dec.dpiY;
    *out = img;
    return Ok;
}

static GpStatus DecodeBytes(const uint8_t* data, size_t size, GpImage** out) {
    plat::DecodedImage dec;
    GpStatus st = plat::CodecDecode(data, size, &dec);
    if (st != Ok) return st;
    return ImageFromDecoded(dec, out);
}

GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image) {
    CHECK_STARTED();
    if (!stream || !image) return InvalidParameter;
    *image = nullptr;
    STATSTG stat;
    ULARGE_INTEGER pos;
    if (stream->Stat(&stat, STATFLAG_NONAME) != S_OK ||
        stream->Seek({0}, STREAM_SEEK_CUR, &pos) != S_OK)
        return GenericError;
    // Reading starts at the stream's current position, not at its beginning. A 100-byte stream at
    // position 40 leaves 60 bytes; a position past the end leaves 0 and avoids unsigned
    // wraparound.
    uint64_t left = stat.cbSize.QuadPart > pos.QuadPart ? stat.cbSize.QuadPart - pos.QuadPart : 0;
    // This limit also guarantees that the count fits the ULONG passed to Read.
    if (left > (uint64_t(1) << 31)) return OutOfMemory;
    std::vector<uint8_t> bytes(left);
    ULONG got = 0;
    if (left && stream->Read(bytes.data(), (ULONG)left, &got) != S_OK) return GenericError;
    // Read may deliver fewer bytes than asked for, so only the got bytes are decoded.
    return DecodeBytes(bytes.data(), got, image);
}

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
    return GdipLoadImageFromStream(stream, bitmap);
}

// UTF-16 to UTF-8; false on unpaired surrogates.
// The UTF-8 form of a UTF-16 path; false when it holds a lone surrogate (the conversion would put
// U+FFFD in its place and name another file), which shows as a round trip that differs.
static bool Utf8Path(const char16_t* s, std::string* out) {
    // A length of -1 makes the count include the terminator, so even an empty path gives n = 1.
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out->assign((size_t)n, '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, s, -1, out->data(), n, nullptr, nullptr) != n) return false;
    out->pop_back();  // the terminator
    // n units are enough for the way back, as UTF-8 never uses fewer bytes than UTF-16 uses units.
    // For "é", n is 3 with the terminator, and m comes back as 2.
    std::u16string back((size_t)n, u'\0');
    int m = MultiByteToWideChar(CP_UTF8, 0, out->c_str(), -1, back.data(), n);
    // m counts the terminator too, so the comparison also proves that both strings end at the same
    // place.
    return m > 0 && std::char_traits<char16_t>::compare(back.data(), s, (size_t)m) == 0;
}

GpStatus GdipCreateBitmapFromFile(const char16_t* filename, GpBitmap** bitmap) {
    CHECK_STARTED();
    if (!filename || !bitmap) return InvalidParameter;
    *bitmap = nullptr;
    std::string path;
    if (!Utf8Path(filename, &path)) return InvalidParameter;
    // Only a regular file of at most 2 GiB is read; a named pipe, a device or a larger file is
    // refused before any byte is.
    constexpr uint64_t kLargestPicture = uint64_t(1) << 31;
    const int fd = plat::FileOpenRegularFd(path.c_str(), kLargestPicture, nullptr);
    // errno is examined straight after the failed open, before another call can overwrite it. Too
    // large a file is reported apart from one that cannot be opened.
    if (fd < 0) return errno == EFBIG ? OutOfMemory : FileNotFound;
    // On success the stream takes over the descriptor and fclose closes it; on failure the
    // descriptor still has to be closed by hand.
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return FileNotFound;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    GpStatus st = Ok;
    // The file may grow while it is read: the budget holds for what is read too.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (bytes.size() + n > kLargestPicture) {
            st = OutOfMemory;
            break;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    // fread returns 0 for both end of file and an error, so the error flag decides whether the
    // bytes are complete.
    if (std::ferror(f)) st = GenericError;
    std::fclose(f);
    if (st != Ok) return st;
    return DecodeBytes(bytes.data(), bytes.size(), bitmap);
}

// The encoder list: all five formats decode, only PNG encodes.
static const CLSID kClsidBmp = {0x44764E01, 0x6F72, 0x7665, {0x42, 0x4D, 0x50, 0, 0, 0, 0, 1}};
static const CLSID kClsidJpeg = {0x44764E01, 0x6F72, 0x7665, {0x4A, 0x50, 0x47, 0, 0, 0, 0, 2}};
static const CLSID kClsidGif = {0x44764E01, 0x6F72, 0x7665, {0x47, 0x49, 0x46, 0, 0, 0, 0, 3}};
static const CLSID kClsidTiff = {0x44764E01, 0x6F72, 0x7665, {0x54, 0x49, 0x46, 0, 0, 0, 0, 4}};
static const CLSID kClsidPng = {0x44764E01, 0x6F72, 0x7665, {0x50, 0x4E, 0x47, 0, 0, 0, 0, 5}};

// The strings are static literals. GdipGetImageEncoders copies only the pointers to them, so
// callers must not free or modify them. GdipSaveImageToStream also searches this table.
static const ImageCodecInfo kEncoders[] = {
    {kClsidBmp, kClsidBmp, u"BMP", nullptr, u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp",
     ImageCodecFlagsDecoder | ImageCodecFlagsBuiltin, 1, 0, 0, nullptr, nullptr},
    {kClsidJpeg, kClsidJpeg, u"JPEG", nullptr, u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg",
     ImageCodecFlagsDecoder | ImageCodecFlagsBuiltin, 1, 0, 0, nullptr, nullptr},
    {kClsidGif, kClsidGif, u"GIF", nullptr, u"GIF", u"*.GIF", u"image/gif",
     ImageCodecFlagsDecoder | ImageCodecFlagsBuiltin, 1, 0, 0, nullptr, nullptr},
    {kClsidTiff, kClsidTiff, u"TIFF", nullptr, u"TIFF", u"*.TIF;*.TIFF", u"image/tiff",
     ImageCodecFlagsDecoder | ImageCodecFlagsBuiltin, 1, 0, 0, nullptr, nullptr},
    {kClsidPng, kClsidPng, u"PNG", nullptr, u"PNG", u"*.PNG", u"image/png",
     ImageCodecFlagsEncoder | ImageCodecFlagsDecoder | ImageCodecFlagsBuiltin, 1, 0, 0, nullptr,
     nullptr},
};
static const UINT kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

GpStatus GdipGetImageEncodersSize(UINT* num, UINT* size) {
    CHECK_STARTED();
    if (!num || !size) return InvalidParameter;
    *num = kEncoderCount;
    *size = sizeof kEncoders;
    return Ok;
}

GpStatus GdipGetImageEncoders(UINT num, UINT size, ImageCodecInfo* encoders) {
    CHECK_STARTED();
    // Both values must equal what GdipGetImageEncodersSize reported; a larger buffer is refused as
    // well.
    if (!encoders || num != kEncoderCount || size != sizeof kEncoders) return InvalidParameter;
    std::memcpy(encoders, kEncoders, sizeof kEncoders);
    return Ok;
}

GpStatus GdipSaveImageToStream(GpImage* img, IStream* stream, const CLSID* clsid,
                               const EncoderParameters* params) {
    CHECK_STARTED();
    if (!img || !stream || !clsid) return InvalidParameter;
    if (params) return NotImplemented;
    // A listed format other than PNG is reported as not implemented, while an identifier absent
    // from the table is an invalid argument.
    if (std::memcmp(clsid, &kClsidPng, sizeof(CLSID)) != 0) {
        for (const ImageCodecInfo& e : kEncoders)
            if (std::memcmp(clsid, &e.Clsid, sizeof(CLSID)) == 0) return NotImplemented;
        return InvalidParameter;
    }
    if (img->locked) return WrongState;
    // Holds the converted rows for a premultiplied image and must live until encoding is done,
    // because rows then points into it. A straight image is encoded directly from its own memory
    // with its own stride.
    std::vector<uint8_t> straight;
    const uint8_t* rows = img->data;
    int stride = img->stride;
    if (img->premultiplied) {
        cairo_surface_flush(img->surface);
        straight.resize((size_t)img->w * img->h * 4);
        for (int y = 0; y < img->h; y++)
            for (int x = 0; x < img->w; x++) {
                uint32_t p = StraightPixel(img, x, y);
                std::memcpy(&straight[((size_t)y * img->w + x) * 4], &p, 4);
            }
        rows = straight.data();
        stride = img->w * 4;
    }
    std::vector<uint8_t> png;
    GpStatus st = plat::CodecEncodePng(rows, img->w, img->h, stride, img->dpiX, img->dpiY, &png);
    if (st != Ok) return st;
    // Write takes a 32-bit count, so a larger result is refused before the cast could truncate it.
    if (png.size() > 0xFFFFFFFFu) return ValueOverflow;
    ULONG written = 0;
    // A short write counts as failure even when the stream returns S_OK, because the PNG would be
    // cut off. Bytes already written are not taken back.
    if (stream->Write(png.data(), (ULONG)png.size(), &written) != S_OK || written != png.size())
        return GenericError;
    return Ok;
}
