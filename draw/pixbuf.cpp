// Pixel buffers; see pixbuf.h.
#include "draw/pixbuf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/layer.h"
#include "geometry/mat23.h"
#include "kernel/heap.h"
#include "kernel/pool.h"
#include "kernel/wstr.h"
#include "plat/dib.h"
#include "plat/emf.h"
#include "plat/gdi.h"
#include "plat/image_codec.h"

namespace {

// The pixel budget open on this thread: the pixels left, -1 while none is open; and whether a
// picture was refused for it. A budget belongs to the read or paste that opened it: buffers other
// threads make meanwhile neither take from it nor see it.
thread_local int64_t budgetLeft = -1;
// Means something only while a budget is open on this thread: the outermost scope clears it on
// opening and again on closing.
thread_local bool budgetExceeded = false;

// Takes w x h pixels from the open budget; false (remembered) when they do not fit.
bool budgetTake(int64_t w, int64_t h) {
    // A negative count means that no budget is open, so the size is not limited here. A count of 0
    // is an open budget that is used up.
    if (budgetLeft < 0) return true;
    // The product cannot overflow because PixBufInit runs sizeAccepted first. A refusal takes
    // nothing, so with 100 pixels left a 20 x 20 picture is refused and a later 10 x 10 one still
    // fits.
    if (w * h > budgetLeft) {
        budgetExceeded = true;
        return false;
    }
    // Pixels once taken are not given back when a buffer is released. The budget limits the pixels
    // made during a read or paste, not those held at one moment.
    budgetLeft -= w * h;
    return true;
}

// Sizes a buffer accepts: 1 to 32767 a side and at most the codecs' pixel count.
bool sizeAccepted(int64_t w, int64_t h) {
    // The sides are tested before the product, so w * h is formed only from values small enough
    // for 64 bits. Zero and negative sides, as an empty or inverted rectangle gives, fail here
    // too.
    return w >= 1 && h >= 1 && w <= plat::kCodecMaxSide && h <= plat::kCodecMaxSide &&
           w * h <= plat::kCodecMaxPixels;
}

// Keeps a failing status as the buffer's last one and hands it back.
GpStatus keep(DVNPixelBuffer* buffer, GpStatus status) {
    // Success leaves an earlier failure in place, so lastStatus names the latest error and not the
    // latest call.
    if (status != Ok) buffer->lastStatus = status;
    return status;
}

// The buffer owns its bitmap and its cached encoding. Both must go before the block that holds
// their pointers.
void freeBuffer(DVNPixelBuffer* buffer) {
    if (!buffer) return;
    if (buffer->bitmap) GdipDisposeImage(buffer->bitmap);
    if (buffer->encoded) GlobalFree(buffer->encoded);
    KernelFree(buffer);
}

// A new handle over a new blank w x h buffer, or null with nothing left allocated.
PictureHandle newHandle(int64_t w, int64_t h) {
    // The 64-bit sizes are tested before they are narrowed to int32_t below. Without this an
    // oversized value could wrap into an acceptable one.
    if (!sizeAccepted(w, h)) return nullptr;
    // The zeroing matters on the failure path: when the handle cannot be allocated, PixBufInit has
    // not run, and freeBuffer still reads the bitmap and encoded pointers.
    auto* buffer = static_cast<DVNPixelBuffer*>(KernelAlloc(sizeof(DVNPixelBuffer), kAllocZero));
    if (!buffer) return nullptr;
    auto handle = static_cast<PictureHandle>(KernelAlloc(sizeof(DVNPixelBuffer*), kAllocZero));
    if (!handle || PixBufInit(int32_t(w), int32_t(h), buffer) != Ok) {
        KernelFree(handle);
        freeBuffer(buffer);
        return nullptr;
    }
    *handle = buffer;
    return handle;
}

DVNPixelBuffer* bufferOf(PictureHandle handle) {
    return handle ? *handle : nullptr;
}

// Locks rect of the bitmap in straight ARGB.
bool lockRect(DVNPixelBuffer* buffer, const GpRect& rect, bool write, BitmapData* data) {
    // The rectangle is in coordinates of the framed bitmap, where the picture starts at (1, 1).
    // Callers pass buffer->inner for the picture alone, or {0, 0, width + 2, height + 2} to
    // include the frame.
    if (!buffer || !buffer->bitmap) return false;
    // Write locks also read. Callers such as PixBufRecolour and PixBufReplicateBorder change
    // pixels from their present values, which a write-only lock need not supply.
    const UINT flags = ImageLockModeRead | (write ? UINT(ImageLockModeWrite) : 0u);
    return keep(buffer,
                GdipBitmapLockBits(buffer->bitmap, &rect, flags, PixelFormat32bppARGB, data)) == Ok;
}

uint32_t* rowOf(const BitmapData& data, int y) {
    auto* scan0 = static_cast<uint8_t*>(data.Scan0);
    if (data.Stride >= 0) return reinterpret_cast<uint32_t*>(scan0 + size_t(y) * data.Stride);
    return reinterpret_cast<uint32_t*>(scan0 +
                                       size_t(data.Height - y - 1) * size_t(-int64_t(data.Stride)));
}

// A graphics on the buffer's bitmap, or null (the status kept).
GpGraphics* graphicsOn(DVNPixelBuffer* buffer) {
    // The caller owns the graphics and must delete it before the bitmap is locked or disposed of.
    GpGraphics* g = nullptr;
    if (keep(buffer, GdipGetImageGraphicsContext(buffer->bitmap, &g)) != Ok) return nullptr;
    return g;
}

// The 2 x 3 matrix as GDI+ takes it: m11 = a, m12 = d, m21 = b, m22 = e, dx = c, dy = f.
GpMatrix* gdipMatrix(const Mat23* m) {
    // With this order a point maps to x' = a*x + b*y + c and y' = d*x + e*y + f. The caller
    // deletes the matrix.
    GpMatrix* out = nullptr;
    if (GdipCreateMatrix2(REAL(m->a), REAL(m->d), REAL(m->b), REAL(m->e), REAL(m->c), REAL(m->f),
                          &out) != Ok)
        return nullptr;
    return out;
}

// Draws the whole framed bitmap of source so that its inner pixel (0, 0) lands at world (0, 0).
GpStatus drawFramed(GpGraphics* g, const DVNPixelBuffer* source,
                    const GpImageAttributes* attributes) {
    // Starting at (-1, -1) puts the one-pixel frame just outside the picture's area. Callers that
    // clip to the picture hide the frame, yet interpolation at the edges still finds matching
    // pixels there.
    return GdipDrawImageRectRect(g, source->bitmap, -1, -1, REAL(source->width + 2),
                                 REAL(source->height + 2), 0, 0, REAL(source->width + 2),
                                 REAL(source->height + 2), UnitPixel, attributes, nullptr, nullptr);
}

// The framed picture rescaled from its resolution to the screen's, so that the edges keep their
// colour and opacity instead of fading into the transparent surroundings. The handle is taken over:
// the same handle when no rescaling is needed, else the scaled copy, or null.
PictureHandle toScreenResolution(PictureHandle handle, double dpiX, double dpiY) {
    DVNPixelBuffer* buffer = *handle;
    const int32_t w = buffer->width, h = buffer->height;
    // Written as a negated comparison so that a NaN resolution falls back to 96 as well as zero or
    // a negative one.
    if (!(dpiX > 0)) dpiX = 96;
    if (!(dpiY > 0)) dpiY = 96;
    // Rounds to the nearest pixel. With a ScreenDpi of 96, 800 pixels at 72 dpi give 1066.67 and
    // so 1067.
    const double sw = std::floor(w * double(ScreenDpi) / dpiX + 0.5);
    const double sh = std::floor(h * double(ScreenDpi) / dpiY + 0.5);
    // Comparing the rounded sizes lets tiny differences in resolution pass without resampling: 100
    // pixels at 95.99 dpi come to 100.01, which is still 100.
    if (sw == w && sh == h) return handle;
    // The range is tested while the sizes are still doubles, since converting a value too large
    // for int64_t is undefined. newHandle then applies the pixel limit and any open budget, which
    // thus pays for the scaled copy as well as for the source.
    PictureHandle scaled =
        sw >= 1 && sh >= 1 && sw <= plat::kCodecMaxSide && sh <= plat::kCodecMaxSide
            ? newHandle(int64_t(sw), int64_t(sh))
            : nullptr;
    GpGraphics* sg = scaled ? graphicsOn(*scaled) : nullptr;
    GpStatus drawn = sg ? Ok : OutOfMemory;
    if (sg) {
        GdipSetPixelOffsetMode(sg, PixelOffsetModeHalf);
        GdipSetInterpolationMode(sg, InterpolationModeBilinear);
        // Set before the transforms, so it is in bitmap pixels and covers just the target's inner
        // picture. The enlarged source frame would otherwise spill over the edge.
        GdipSetClipRectI(sg, 1, 1, int(sw), int(sh), CombineModeReplace);
        // Prepended operations apply last to first: a point is scaled, then moved by 1 past the
        // frame. For 800 pixels scaled to 1067, x = 800 lands at 1068, just after the last inner
        // column.
        GdipTranslateWorldTransform(sg, 1, 1, MatrixOrderPrepend);
        // The factor comes from the rounded sizes, not from the resolutions, so that the picture
        // fills the target exactly.
        GdipScaleWorldTransform(sg, REAL(sw / w), REAL(sh / h), MatrixOrderPrepend);
        drawn = keep(*scaled, drawFramed(sg, buffer, nullptr));
        GdipDeleteGraphics(sg);
    }
    // From here on the source is gone, whether or not the drawing worked, and buffer must not be
    // used again. The caller must not release the handle it passed in.
    ClipDataRelease(handle);
    if (drawn != Ok) {
        ClipDataRelease(scaled);
        return nullptr;
    }
    // The clip kept the drawing off the frame, so the copy's frame is still blank.
    PixBufReplicateBorder(*scaled);
    return scaled;
}

}  // namespace

// ---- making buffers

PixBufBudgetScope::PixBufBudgetScope() : outer_(budgetLeft >= 0) {
    // A nested scope shares the outer one's budget, so a read that starts another read cannot gain
    // fresh pixels by it.
    if (outer_) return;
    budgetLeft = kPixBufBudgetPixels;
    budgetExceeded = false;
}

// Only the outermost scope closes the budget. PixBufBudgetExceeded must be asked before that, as
// it answers false once no budget is open.
PixBufBudgetScope::~PixBufBudgetScope() {
    if (outer_) return;
    budgetLeft = -1;
    budgetExceeded = false;
}

bool PixBufBudgetExceeded() {
    return budgetLeft >= 0 && budgetExceeded;
}

int64_t PixBufBudgetLeft() {
    return budgetLeft;
}

// Overwrites the whole structure without releasing anything, so the buffer passed in must not own
// a bitmap or an encoding.
GpStatus PixBufInit(int32_t w, int32_t h, DVNPixelBuffer* buffer) {
    *buffer = DVNPixelBuffer{};
    buffer->genusSerial = kPixBufGenusPicture;
    // The size is tested before the budget, so a size that can never be accepted neither takes
    // pixels nor marks the budget as exceeded.
    if (!sizeAccepted(w, h)) return buffer->lastStatus = InvalidParameter;
    if (!budgetTake(w, h)) return buffer->lastStatus = OutOfMemory;
    buffer->width = w;
    buffer->height = h;
    // The bitmap is one pixel larger on each side than the picture: a 10 x 10 picture has a 12 x
    // 12 bitmap with its inner part at (1, 1). The budget counts the 100 picture pixels, not the
    // 144.
    buffer->inner = {1, 1, w, h};
    const GpStatus status =
        GdipCreateBitmapFromScan0(w + 2, h + 2, 0, PixelFormat32bppARGB, nullptr, &buffer->bitmap);
    if (status != Ok) {
        // Keeps freeBuffer from disposing of an image that was never made.
        buffer->bitmap = nullptr;
        return buffer->lastStatus = status;
    }
    GdipGetImageBounds(buffer->bitmap, &buffer->bounds, &buffer->boundsUnit);
    return Ok;
}

PictureHandle PixBufNewBlank(int32_t w, int32_t h) {
    return newHandle(w, h);
}

// The DIB stays the caller's. It is locked until the decoding ends, because layout and packed
// refer to its bytes in place.
PictureHandle PixBufFromDib(HGLOBAL dib) {
    if (!dib) return nullptr;
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
    if (!bytes) return nullptr;
    const std::span<const BYTE> packed(bytes, GlobalSize(dib));
    plat::DibLayout layout;
    PictureHandle handle = nullptr;
    // Only the core and the 40-byte info headers; DibParse checks every offset against the span.
    if (plat::DibParse(packed, &layout) == plat::DibStatus::Ok &&
        (layout.headerSize == 12 || layout.headerSize == 40))
        handle = newHandle(layout.width, layout.height);
    if (handle) {
        DVNPixelBuffer* buffer = *handle;
        BitmapData data;
        bool done = false;
        // Decodes straight into the inner part of the bitmap. DibDecode takes the row step in
        // 32-bit pixels, hence the division of the stride by 4.
        if (lockRect(buffer, buffer->inner, true, &data)) {
            done =
                plat::DibDecode(layout, packed,
                                packed.subspan(size_t(layout.bitsOffset), size_t(layout.bitsSize)),
                                static_cast<DWORD*>(data.Scan0),
                                size_t(data.Stride) / 4) == plat::DibStatus::Ok;
            GdipBitmapUnlockBits(buffer->bitmap, &data);
        }
        // The alpha is forced to 255 first and the frame made second. PixBufMakeOpaque touches the
        // inner picture only, so in the other order the frame would keep the old alpha.
        if (done) {
            PixBufMakeOpaque(buffer);
            PixBufReplicateBorder(buffer);
        } else {
            ClipDataRelease(handle);
            handle = nullptr;
        }
    }
    GlobalUnlock(dib);
    return handle;
}

// The image at its own pixel size.
PictureHandle PixBufFromImage(int keepSize, GpImage* image) {
    UINT w = 0, h = 0;
    if (!image || GdipGetImageWidth(image, &w) != Ok || GdipGetImageHeight(image, &h) != Ok)
        return nullptr;
    PictureHandle handle = newHandle(w, h);
    if (!handle) return nullptr;
    DVNPixelBuffer* buffer = *handle;
    GpGraphics* g = graphicsOn(buffer);
    if (!g) {
        ClipDataRelease(handle);
        return nullptr;
    }
    PixelFormat format = 0;
    GdipGetImagePixelFormat(image, &format);
    if (!PixBufFormatHasAlpha(format)) GdipSetSmoothingMode(g, SmoothingModeNone);
    // Both rectangles are given in pixels at w x h, so the image is copied one to one whatever its
    // resolution says. The target starts at (1, 1), inside the frame.
    const GpStatus status =
        keep(buffer, GdipDrawImageRectRect(g, image, 1, 1, REAL(w), REAL(h), 0, 0, REAL(w), REAL(h),
                                           UnitPixel, nullptr, nullptr, nullptr));
    GdipDeleteGraphics(g);
    if (status != Ok) {
        ClipDataRelease(handle);
        return nullptr;
    }
    // Must come before the rescaling, which samples the frame at the picture's edges.
    PixBufReplicateBorder(buffer);
    if (keepSize) return handle;
    REAL dpiX = 96, dpiY = 96;
    GdipGetImageHorizontalResolution(image, &dpiX);
    GdipGetImageVerticalResolution(image, &dpiY);
    return toScreenResolution(handle, dpiX, dpiY);
}

// The block stays the caller's and is locked throughout the decoding, since PixBufFromBytes reads
// the bytes in place.
PictureHandle PixBufFromHGlobal(HGLOBAL bytes, int keepSize) {
    const auto* at = bytes ? static_cast<const uint8_t*>(GlobalLock(bytes)) : nullptr;
    if (!at) return nullptr;
    PictureHandle handle = PixBufFromBytes(at, GlobalSize(bytes), keepSize);
    GlobalUnlock(bytes);
    return handle;
}

namespace {

// The decoder's sink: the buffer is made once the size is known, and its inner picture takes the
// rows directly, so that decoding holds no second copy of the pixels.
struct DecodeTarget {
    // After a failed decode the handle may be set while locked is still false, so the two are
    // cleaned up separately.
    PictureHandle handle = nullptr;
    PixelLock lock = {};
    bool locked = false;
};

uint32_t* decodeRows(void* user, int w, int h, ptrdiff_t* stride) {
    auto* t = static_cast<DecodeTarget*>(user);
    t->handle = newHandle(w, h);
    // A null return refuses the picture. Whatever was made by then stays in the target for
    // PixBufFromBytes to release.
    if (!t->handle || !PixelLockTake(*t->handle, true, &t->lock)) return nullptr;
    t->locked = true;
    // Rows are handed over as a start and a forward step, so a bottom-up lock is refused. The lock
    // is already marked as taken and is released by the caller.
    if (t->lock.data.Stride < 0) return nullptr;
    *stride = t->lock.data.Stride / 4;
    return PixelLockRow(&t->lock, 0);
}

}  // namespace

PictureHandle PixBufFromBytes(const uint8_t* bytes, size_t size, int keepSize) {
    if (!bytes || !size) return nullptr;
    DecodeTarget target;
    // A picture larger than the open budget is refused before anything is decoded.
    const plat::CodecSink sink = {budgetLeft >= 0 ? budgetLeft : plat::kCodecMaxPixels, decodeRows,
                                  &target};
    plat::DecodedImage image;
    const GpStatus status = plat::CodecDecode(bytes, size, &image, &sink);
    // Without a handle, newHandle did not make a buffer, so running out of memory under an open
    // budget is put down to the limit passed in the sink. The caller can then tell the refusal
    // from a damaged picture.
    if (status == OutOfMemory && !target.handle && budgetLeft >= 0) budgetExceeded = true;
    // The lock must end before the buffer is released or its frame is made, as
    // PixBufReplicateBorder locks the whole bitmap itself.
    if (target.locked) PixelLockRelease(&target.lock);
    if (status != Ok || !target.handle) {
        ClipDataRelease(target.handle);
        return nullptr;
    }
    PixBufReplicateBorder(*target.handle);
    return keepSize ? target.handle : toScreenResolution(target.handle, image.dpiX, image.dpiY);
}

// PixBufFromImage only draws from the image, so it is disposed of here whatever the result.
PictureHandle PixBufFromImageFile(const char16_t* path, int keepSize) {
    GpBitmap* image = nullptr;
    if (!path || GdipCreateBitmapFromFile(path, &image) != Ok) return nullptr;
    PictureHandle handle = PixBufFromImage(keepSize, image);
    GdipDisposeImage(image);
    return handle;
}

// On FALSE the two outputs are left untouched. With keep set, the size is in pixels of the
// metafile's reference device; otherwise it is converted to target dots per inch.
BOOL WinEmfPictureSize(HENHMETAFILE metafile, int32_t* height, int32_t target, int keep,
                       int32_t* width) {
    ENHMETAHEADER h{};
    if (GetEnhMetaFileHeader(metafile, sizeof h, &h) < 88) return FALSE;
    const int64_t devX = h.szlDevice.cx, devY = h.szlDevice.cy, mmX = h.szlMillimeters.cx,
                  mmY = h.szlMillimeters.cy;
    // These values are divisors below, directly or through the resolutions.
    if (devX <= 0 || devY <= 0 || mmX <= 0 || mmY <= 0) return FALSE;
    // The reference resolution; a 320 x 240 mm reference counts as 96 dots per inch.
    double resX = 254.0 * double(devX) / double(mmX * 10);
    // The reference device's pixels per inch, from its size in pixels and millimetres: 1920 pixels
    // over 508 mm give 254 * 1920 / 5080 = 96.
    double resY = 254.0 * double(devY) / double(mmY * 10);
    if (mmX == 320 && mmY == 240) resX = resY = 96;
    // The frame is in hundredths of a millimetre. A width of 25400 on a device of 1920 pixels over
    // 508 mm is 25400 * 1920 / 50800 = 960 pixels. An edge becomes a double before the
    // subtraction, which could overflow in 32 bits.
    double w = (double(h.rclFrame.right) - h.rclFrame.left) * double(devX) / double(mmX * 100);
    double ht = (double(h.rclFrame.bottom) - h.rclFrame.top) * double(devY) / double(mmY * 100);
    // For example, 960 pixels at a reference of 96 dots per inch become 1920 for a target of 192.
    if (!keep) {
        w = w * target / resX;
        ht = ht * target / resY;
    }
    w = std::floor(w + 0.5);
    ht = std::floor(ht + 0.5);
    // The negated form also refuses NaN, and the test precedes the conversion to int32_t.
    if (!(w >= 1 && ht >= 1 && w <= plat::kCodecMaxSide && ht <= plat::kCodecMaxSide)) return FALSE;
    *width = int32_t(w);
    *height = int32_t(ht);
    return TRUE;
}

// Replaces the picture with the played metafile, stretched to the buffer's size. On 0 the buffer's
// pixels are as they were, because the playing happens on a separate canvas.
int PixBufPlayEmf(HENHMETAFILE metafile, PictureHandle handle) {
    DVNPixelBuffer* buffer = bufferOf(handle);
    MetafileHeader header;
    if (!buffer || !buffer->bitmap || GdipGetMetafileHeaderFromEmf(metafile, &header) != Ok)
        return 0;
    const int w = buffer->width, h = buffer->height;
    // GDI draws on a premultiplied bitmap; its pixels then move into the straight-alpha buffer.
    GpBitmap* canvas = nullptr;
    if (keep(buffer, GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppPARGB, nullptr, &canvas)) !=
        Ok)
        return 0;
    // True for metafiles without EMF+ records. Plain GDI drawing does not maintain alpha, so these
    // are played on white and made opaque afterwards; the others keep the transparency they draw.
    const bool plain = header.Type <= MetafileTypeEmf;
    GpGraphics* g = nullptr;
    HDC dc = nullptr;
    bool played = false;
    if (keep(buffer, GdipGetImageGraphicsContext(canvas, &g)) == Ok &&
        keep(buffer, GdipGetDC(g, &dc)) == Ok) {
        const RECT all{0, 0, w, h};
        if (plain) {
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            if (white) FillRect(dc, &all, white);
            DeleteObject(white);
        }
        // A play cut short by a malformed record keeps what it drew.
        PlayEnhMetaFile(dc, metafile, &all);
        played = true;
        // GDI+ refuses other work on the graphics while its DC is out, so the DC goes back before
        // the graphics is deleted and the canvas is locked.
        GdipReleaseDC(g, dc);
    }
    if (g) GdipDeleteGraphics(g);
    BitmapData in, out;
    const GpRect whole{0, 0, w, h};
    bool copied = false;
    // Asking for the straight format makes GDI+ undo the premultiplication as it locks.
    if (played && keep(buffer, GdipBitmapLockBits(canvas, &whole, ImageLockModeRead,
                                                  PixelFormat32bppARGB, &in)) == Ok) {
        if (lockRect(buffer, buffer->inner, true, &out)) {
            // Copied row by row because the strides may differ: the buffer's bitmap is two pixels
            // wider than the canvas.
            for (int y = 0; y < h; ++y) std::memcpy(rowOf(out, y), rowOf(in, y), size_t(w) * 4);
            GdipBitmapUnlockBits(buffer->bitmap, &out);
            copied = true;
        }
        GdipBitmapUnlockBits(canvas, &in);
    }
    GdipDisposeImage(canvas);
    if (!copied) return 0;
    if (plain) PixBufMakeOpaque(buffer);
    PixBufReplicateBorder(buffer);
    // PixBufMakeOpaque drops the encoding only for plain metafiles, so it is dropped here for both
    // kinds.
    PixBufDropEncoding(buffer);
    return 1;
}

// The metafile stays the caller's. ScreenDpi matters only when keepSize is 0.
PictureHandle PixBufFromEmf(int keepSize, HENHMETAFILE metafile) {
    int32_t w = 0, h = 0;
    if (!WinEmfPictureSize(metafile, &h, ScreenDpi, keepSize, &w)) return nullptr;
    PictureHandle handle = newHandle(w, h);
    if (handle && !PixBufPlayEmf(metafile, handle)) {
        ClipDataRelease(handle);
        return nullptr;
    }
    return handle;
}

PictureHandle PixBufCopy(PictureHandle source) {
    DVNPixelBuffer* from = bufferOf(source);
    if (!from || !from->bitmap) return nullptr;
    PictureHandle handle = newHandle(from->width, from->height);
    if (!handle) return nullptr;
    DVNPixelBuffer* to = *handle;
    BitmapData in, out;
    // The frame is copied along with the picture, so the copy needs no PixBufReplicateBorder.
    const GpRect whole{0, 0, from->width + 2, from->height + 2};
    bool done = false;
    if (lockRect(from, whole, false, &in)) {
        if (lockRect(to, whole, true, &out)) {
            for (int y = 0; y < whole.Height; y++)
                std::memcpy(rowOf(out, y), rowOf(in, y), size_t(whole.Width) * 4);
            GdipBitmapUnlockBits(to->bitmap, &out);
            done = true;
        }
        GdipBitmapUnlockBits(from->bitmap, &in);
    }
    if (!done) {
        ClipDataRelease(handle);
        return nullptr;
    }
    // The cached encoding is not carried over, since each buffer frees its own. The copy encodes
    // afresh when asked.
    to->genusSerial = from->genusSerial;
    return handle;
}

PictureHandle PixBufTransformedCopy(const RECT* rect, PictureHandle source, const Mat23* matrix) {
    DVNPixelBuffer* from = bufferOf(source);
    if (!rect || !from || !from->bitmap || !matrix) return nullptr;
    // Subtracted in 64 bits, as the difference of two LONG edges can overflow 32. An empty or
    // inverted rectangle passes the upper limit below and is refused by newHandle.
    const int64_t w = int64_t(rect->right) - rect->left, h = int64_t(rect->bottom) - rect->top;
    if (w > kPixBufMaxTransformedSide || h > kPixBufMaxTransformedSide) return nullptr;
    PictureHandle handle = newHandle(w, h);
    if (!handle) return nullptr;
    DVNPixelBuffer* to = *handle;
    GpGraphics* g = graphicsOn(to);
    GpMatrix* m = gdipMatrix(matrix);
    GpStatus status = g && m ? Ok : OutOfMemory;
    if (status == Ok) {
        GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
        // The shift is prepended before the matrix and so applies after it. With rect->left = 40,
        // a source pixel that the matrix sends to x = 40 ends at column 1, the first inside the
        // frame.
        GdipTranslateWorldTransform(g, REAL(1 - rect->left), REAL(1 - rect->top),
                                    MatrixOrderPrepend);
        GdipMultiplyWorldTransform(g, m, MatrixOrderPrepend);
        GdipSetInterpolationMode(g, InterpolationModeHighQualityBicubic);
        // Set after the transforms, so it is in source pixels and follows the turned or slanted
        // picture. It cuts off the source's frame while the interpolation can still read it.
        GdipSetClipRectI(g, 0, 0, from->width, from->height, CombineModeReplace);
        status = keep(to, drawFramed(g, from, nullptr));
    }
    if (m) GdipDeleteMatrix(m);
    if (g) GdipDeleteGraphics(g);
    if (status != Ok) {
        ClipDataRelease(handle);
        return nullptr;
    }
    PixBufReplicateBorder(to);
    return handle;
}

PictureHandle PixBufFromLayerRect(const RECT* rect, DrawLayer* layer) {
    if (!rect || !layer) return nullptr;
    PictureHandle handle =
        newHandle(int64_t(rect->right) - rect->left, int64_t(rect->bottom) - rect->top);
    if (!handle) return nullptr;
    DVNPixelBuffer* buffer = *handle;
    // The holder is a local wrapper for LayerCompose. Its native graphics is deleted by hand
    // below, before the frame is made.
    GfxGraphics holder{graphicsOn(buffer), Ok};
    if (!holder.native) {
        ClipDataRelease(handle);
        return nullptr;
    }
    GdipTranslateWorldTransform(holder.native, REAL(1 - rect->left), REAL(1 - rect->top),
                                MatrixOrderPrepend);
    // The clip is in layer coordinates, while the translation above brings the rectangle's
    // top-left to (1, 1) of the bitmap.
    const LayerRect clip{rect->left, rect->top, buffer->width, buffer->height};
    LayerCompose(layer, &holder, &clip);
    GdipDeleteGraphics(holder.native);
    // A failed composition is only recorded: the buffer is returned all the same, with the failure
    // in lastStatus.
    keep(buffer, holder.lastStatus);
    PixBufReplicateBorder(buffer);
    return handle;
}

// Null is accepted, which the failure paths above rely on. A block that PixBufEncodePng returned
// for this handle is freed with it.
void ClipDataRelease(PictureHandle handle) {
    if (!handle) return;
    freeBuffer(*handle);
    KernelFree(handle);
}

// ---- locks

bool PixelLockTake(DVNPixelBuffer* buffer, bool write, PixelLock* lock) {
    // The buffer must not be null, as its inner rectangle is read before lockRect can test it.
    // Release the lock only when this returned true.
    lock->buffer = buffer;
    return lockRect(buffer, buffer->inner, write, &lock->data);
}

void PixelLockRelease(PixelLock* lock) {
    if (lock->buffer && lock->buffer->bitmap)
        GdipBitmapUnlockBits(lock->buffer->bitmap, &lock->data);
    // Makes a second release of the same lock do nothing.
    lock->buffer = nullptr;
}

// Rows count from 0 within the picture and exclude the frame, because the lock covers only the
// inner rectangle.
uint32_t* PixelLockRow(const PixelLock* lock, int y) {
    return rowOf(lock->data, y);
}

// ---- queries and edits

int PixBufHasAlpha(DVNPixelBuffer* buffer) {
    // A failed lock also gives 0, so the answer 0 does not prove that the picture is opaque.
    PixelLock lock;
    if (!PixelLockTake(buffer, false, &lock)) return 0;
    int found = 0;
    for (int y = 0; y < buffer->height && !found; y++) {
        const uint32_t* row = PixelLockRow(&lock, y);
        // Alpha is the top byte, so a value below 0xFF000000 is a pixel with alpha below 255, such
        // as 0xFE123456.
        for (int x = 0; x < buffer->width; x++)
            if (row[x] < 0xFF000000u) {
                found = 1;
                break;
            }
    }
    PixelLockRelease(&lock);
    return found;
}

int PixBufKeyOutColor(bool keyed, COLORREF key, DVNPixelBuffer* buffer) {
    // The result is 0 when no keying was asked for or it was done, and 1 when the pixels were left
    // alone because the picture already has transparency or could not be locked.
    if (!keyed) return 0;
    if (PixBufHasAlpha(buffer)) return 1;
    // The key is a COLORREF (0x00BBGGRR); pixels hold 0x00RRGGBB.
    const uint32_t rgb = PixBufPack(0, GetRValue(key), GetGValue(key), GetBValue(key)) & 0xF8F8F8u;
    BitmapData data;
    const GpRect whole{0, 0, buffer->width + 2, buffer->height + 2};
    if (!lockRect(buffer, whole, true, &data)) return 1;
    for (int y = 0; y < whole.Height; y++) {
        uint32_t* row = rowOf(data, y);
        // Dropping the low three bits of each channel gives the key a tolerance: for a white key
        // both sides become F8F8F8, so 0xFFFAFBFD matches and 0xFFF7FFFF does not. Matches lose
        // their alpha but keep their colour. The frame is keyed too and needs no rebuilding.
        for (int x = 0; x < whole.Width; x++)
            if ((row[x] & 0xF8F8F8u) == rgb) row[x] &= 0x00FFFFFFu;
    }
    GdipBitmapUnlockBits(buffer->bitmap, &data);
    PixBufDropEncoding(buffer);
    return 0;
}

// Changes the inner picture only. A caller that draws the buffer afterwards must refresh the frame
// with PixBufReplicateBorder.
void PixBufMakeOpaque(DVNPixelBuffer* buffer) {
    PixelLock lock;
    if (!PixelLockTake(buffer, true, &lock)) return;
    for (int y = 0; y < buffer->height; y++) {
        uint32_t* row = PixelLockRow(&lock, y);
        for (int x = 0; x < buffer->width; x++) row[x] |= 0xFF000000u;
    }
    PixelLockRelease(&lock);
    PixBufDropEncoding(buffer);
}

// Call after a change to the inner pixels and with no lock held. It also derives the sizes and the
// inner rectangle again from the bitmap, so they agree with it afterwards.
void PixBufReplicateBorder(DVNPixelBuffer* buffer) {
    if (!buffer || !buffer->bitmap) return;
    GdipGetImageBounds(buffer->bitmap, &buffer->bounds, &buffer->boundsUnit);
    const int w = int(buffer->bounds.Width) - 2, h = int(buffer->bounds.Height) - 2;
    buffer->width = w;
    buffer->height = h;
    buffer->inner = {1, 1, w, h};
    BitmapData data;
    if (!lockRect(buffer, {0, 0, w + 2, h + 2}, true, &data)) return;
    uint32_t* top = rowOf(data, 0);
    uint32_t* bottom = rowOf(data, h + 1);
    // The top and bottom rows are filled before the columns. The loop below then also runs over
    // rows 0 and h + 1 and fills the four corners from them, so each corner gets the nearest
    // corner pixel of the picture.
    std::memcpy(top + 1, rowOf(data, 1) + 1, size_t(w) * 4);
    std::memcpy(bottom + 1, rowOf(data, h) + 1, size_t(w) * 4);
    for (int y = 0; y < h + 2; y++) {
        uint32_t* row = rowOf(data, y);
        row[0] = row[1];
        row[w + 1] = row[w];
    }
    GdipBitmapUnlockBits(buffer->bitmap, &data);
}

int PixBufEqual(PictureHandle a, PictureHandle b) {
    DVNPixelBuffer* pa = bufferOf(a);
    DVNPixelBuffer* pb = bufferOf(b);
    if (!pa || !pb || pa->width != pb->width || pa->height != pb->height) return 0;
    // Must precede the locks: locking the same bitmap a second time would fail and report a buffer
    // as different from itself.
    if (pa == pb) return 1;
    PixelLock la, lb;
    if (!PixelLockTake(pa, false, &la)) return 0;
    if (!PixelLockTake(pb, false, &lb)) {
        PixelLockRelease(&la);
        return 0;
    }
    // All four bytes of a pixel count, so two fully transparent pixels with different hidden
    // colours make the pictures unequal. The frame is not compared.
    int equal = 1;
    for (int y = 0; y < pa->height && equal; y++)
        equal = std::memcmp(PixelLockRow(&la, y), PixelLockRow(&lb, y), size_t(pa->width) * 4) == 0;
    PixelLockRelease(&lb);
    PixelLockRelease(&la);
    return equal;
}

int PixBufRecolour(const uint8_t rgb[3], PictureHandle handle) {
    DVNPixelBuffer* buffer = bufferOf(handle);
    BitmapData data;
    if (!buffer || !lockRect(buffer, {0, 0, buffer->width + 2, buffer->height + 2}, true, &data))
        return 0;
    const uint32_t colour = PixBufPack(0, rgb[0], rgb[1], rgb[2]);
    for (int y = 0; y < buffer->height + 2; y++) {
        uint32_t* row = rowOf(data, y);
        // Pixels that are wholly 0 stay 0. A pixel with alpha 0 but some colour does take the new
        // colour and stays invisible. Covering the frame as well keeps it in step with the edges.
        for (int x = 0; x < buffer->width + 2; x++)
            if (row[x]) row[x] = (row[x] & 0xFF000000u) | colour;
    }
    GdipBitmapUnlockBits(buffer->bitmap, &data);
    PixBufDropEncoding(buffer);
    return 1;
}

void PixBufCopyClipped(int x, int y, PictureHandle target, PictureHandle source, int n,
                       const GpPointF* points) {
    DVNPixelBuffer* to = bufferOf(target);
    DVNPixelBuffer* from = bufferOf(source);
    if (!to || !from || !from->bitmap || n < 3 || !points) return;
    GpGraphics* g = graphicsOn(to);
    if (!g) return;
    // Clearing with 0 empties the whole target, frame included, so that whatever lies outside the
    // polygon ends up transparent.
    GdipSetCompositingMode(g, CompositingModeSourceCopy);
    GdipGraphicsClear(g, 0);
    GdipSetCompositingMode(g, CompositingModeSourceOver);
    GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    // The clip is set before the translation: the points are in target pixels, frame excluded.
    GpPath* path = nullptr;
    if (GdipCreatePath(FillModeAlternate, &path) == Ok) {
        for (int i = 0; i < n; i++) {
            const GpPointF& p = points[i];
            // The modulo closes the outline: with n = 3 the edges run 0 to 1, 1 to 2 and 2 to 0.
            const GpPointF& q = points[(i + 1) % n];
            GdipAddPathLine(path, p.X + 1, p.Y + 1, q.X + 1, q.Y + 1);
        }
        GdipClosePathFigure(path);
        GdipSetClipPath(g, path, CombineModeReplace);
        GdipDeletePath(path);
        // The source pixel (x, y) lands on the target's first inner pixel, which is (1, 1) of its
        // bitmap.
        GdipTranslateWorldTransform(g, REAL(1 - x), REAL(1 - y), MatrixOrderPrepend);
        GdipSetInterpolationMode(g, InterpolationModeHighQualityBicubic);
        keep(to, drawFramed(g, from, nullptr));
    }
    GdipDeleteGraphics(g);
    PixBufReplicateBorder(to);
    PixBufDropEncoding(to);
}

// Needed after every change of pixels; otherwise PixBufEncodePng would go on returning the bytes
// of the old picture.
void PixBufDropEncoding(DVNPixelBuffer* buffer) {
    if (!buffer || !buffer->encoded) return;
    GlobalFree(buffer->encoded);
    buffer->encoded = nullptr;
    buffer->encodedSize = 0;
}

// ---- output

HGLOBAL PixBufMakeDib(PictureHandle handle, COLORREF background) {
    DVNPixelBuffer* buffer = bufferOf(handle);
    PixelLock lock;
    if (!buffer || !PixelLockTake(buffer, false, &lock)) return nullptr;
    const int w = buffer->width, h = buffer->height;
    // A 40-byte header followed by the pixels. Rows of 32-bit pixels need no padding, and the size
    // is worked out in size_t so that a large picture does not overflow int.
    HGLOBAL dib = GlobalAlloc(GMEM_FIXED, 40 + size_t(w) * size_t(h) * 4);
    auto* bytes = dib ? static_cast<uint8_t*>(GlobalLock(dib)) : nullptr;
    if (bytes) {
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 32;
        std::memcpy(bytes, &header, 40);
        const uint32_t bg[3] = {GetRValue(background), GetGValue(background),
                                GetBValue(background)};
        for (int y = 0; y < h; y++) {
            const uint32_t* row = PixelLockRow(&lock, y);
            // A positive biHeight means that rows are stored bottom-up: for h = 3, row 0 goes to
            // the last place, index 2.
            uint8_t* out = bytes + 40 + size_t(h - 1 - y) * size_t(w) * 4;
            for (int x = 0; x < w; x++) {
                // The picture is laid over the background and written with alpha 255, so a reader
                // that ignores alpha shows the same result.
                const uint32_t p = row[x], a = PixBufAlpha(p);
                const uint32_t px = PixBufPack(255, PixBufBlendByte(a, bg[0], PixBufRed(p)),
                                               PixBufBlendByte(a, bg[1], PixBufGreen(p)),
                                               PixBufBlendByte(a, bg[2], PixBufBlue(p)));
                std::memcpy(out + size_t(x) * 4, &px, 4);
            }
        }
    }
    PixelLockRelease(&lock);
    return dib;
}

HGLOBAL PixBufEncodePng(PictureHandle handle, int32_t* size) {
    *size = 0;
    DVNPixelBuffer* buffer = bufferOf(handle);
    if (!buffer) return nullptr;
    // The block belongs to the buffer and must not be freed by the caller. It lasts until
    // PixBufDropEncoding or the buffer's release.
    if (buffer->encoded) {
        *size = buffer->encodedSize;
        return buffer->encoded;
    }
    if (PixBufFindPngEncoder(nullptr) < 0) return nullptr;
    PixelLock lock;
    if (!PixelLockTake(buffer, false, &lock)) return nullptr;
    std::vector<uint8_t> png;
    const GpStatus status =
        plat::CodecEncodePng(static_cast<const uint8_t*>(lock.data.Scan0), buffer->width,
                             buffer->height, lock.data.Stride, 96, 96, &png);
    PixelLockRelease(&lock);
    // The size is kept in an int32_t, so anything larger is refused rather than wrapped.
    if (status != Ok || png.empty() || png.size() > 0x7FFFFFFFu) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, png.size());
    void* bytes = block ? GlobalLock(block) : nullptr;
    if (!bytes) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    std::memcpy(bytes, png.data(), png.size());
    GlobalUnlock(block);
    buffer->encoded = block;
    buffer->encodedSize = int32_t(png.size());
    *size = buffer->encodedSize;
    return block;
}

void PixBufDrawWithMatrix(const Mat23* matrix, double opacity, PictureHandle handle,
                          DrawPort* port) {
    DVNPixelBuffer* buffer = bufferOf(handle);
    if (!matrix || !buffer || !buffer->bitmap || !port || !port->graphics) return;
    // A paint band only reads the picture: what its first draw makes was made before the bands.
    if (!plat::GdipImageDrawingPrepared(buffer->bitmap)) PoolCheckNotInBand("picture preparation");
    const int previous = DrawPortSetMode(2, port);
    GfxGraphics* holder = port->graphics->graphics;
    GpMatrix* m = gdipMatrix(matrix);
    if (holder && holder->native && m) {
        GpGraphics* g = holder->native;
        UINT state = 0;
        // The transform, clip and quality settings below belong to this picture alone. The restore
        // gives the port back the state that later drawing expects.
        GdipSaveGraphics(g, &state);
        GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
        // Prepended, so picture pixels go through the matrix first and then through whatever
        // transform the port already has.
        GdipMultiplyWorldTransform(g, m, MatrixOrderPrepend);
        GdipSetInterpolationMode(g, InterpolationModeBilinear);
        // Intersecting keeps the clip already on the port. The rectangle is in picture pixels and
        // hides the frame at any turn or slant.
        GdipSetClipRectI(g, 0, 0, buffer->width, buffer->height, CombineModeIntersect);
        GpImageAttributes* attributes = nullptr;
        if (opacity != 1) {
            ColorMatrix cm{};
            // An identity colour matrix whose alpha entry is the opacity: at 0.5 a pixel of alpha
            // 200 is drawn with 100 and its colour is unchanged.
            for (int i = 0; i < 5; i++) cm.m[i][i] = 1;
            cm.m[3][3] = REAL(std::clamp(opacity, 0.0, 1.0));
            if (GdipCreateImageAttributes(&attributes) == Ok)
                GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeDefault, TRUE, &cm,
                                                  nullptr, ColorMatrixFlagsDefault);
        }
        // When the attributes could not be made, nothing is drawn, rather than a translucent
        // picture at full strength.
        if (opacity == 1 || attributes) GfxKeepStatus(holder, drawFramed(g, buffer, attributes));
        if (attributes) GdipDisposeImageAttributes(attributes);
        GdipRestoreGraphics(g, state);
    }
    if (m) GdipDeleteMatrix(m);
    DrawPortSetMode(previous, port);
}

// Does ahead of time what the first draw would do, so that PixBufDrawWithMatrix finds the bitmap
// prepared inside a paint band. An empty handle is ignored.
void PixBufPrepareDraw(PictureHandle handle) {
    DVNPixelBuffer* buffer = bufferOf(handle);
    if (buffer && buffer->bitmap) keep(buffer, plat::GdipImagePrepareDrawing(buffer->bitmap));
}

// ---- encoders

const ImageCodecInfo* PixBufImageEncoders(int* count) {
    static std::vector<ImageCodecInfo> encoders;
    static bool fetched = false;
    // The list is kept once it has been read. After a failure the flag stays false, so the next
    // call tries again.
    if (!fetched) {
        UINT n = 0, size = 0;
        if (GdipGetImageEncodersSize(&n, &size) == Ok && n > 0) {
            std::vector<ImageCodecInfo> list(n);
            // The vector holds exactly n entries, so a reported size that differs is refused
            // before GDI+ writes into it.
            if (size == n * sizeof(ImageCodecInfo) &&
                GdipGetImageEncoders(n, size, list.data()) == Ok) {
                encoders = std::move(list);
                fetched = true;
            }
        }
    }
    *count = int(encoders.size());
    return encoders.data();
}

// Returns the encoder's index, or -1 with *clsid untouched. Callers that only ask whether there is
// one pass null.
int PixBufFindPngEncoder(CLSID* clsid) {
    int count = 0;
    const ImageCodecInfo* encoders = PixBufImageEncoders(&count);
    for (int i = 0; i < count; i++) {
        const ImageCodecInfo& e = encoders[i];
        if (!(e.Flags & ImageCodecFlagsEncoder) || !e.MimeType) continue;
        if (std::u16string_view(e.MimeType) == u"image/png") {
            if (clsid) *clsid = e.Clsid;
            return i;
        }
    }
    return -1;
}

// The codec's extension field is a list of patterns such as *.jpg;*.jpeg, which is why the name is
// matched against it as a specification list.
int PixBufHasEncoderFor(const char16_t* name) {
    if (!name) return 0;
    int count = 0;
    const ImageCodecInfo* encoders = PixBufImageEncoders(&count);
    for (int i = 0; i < count; i++)
        if (encoders[i].FilenameExtension &&
            WinPathMatchesSpecList(name, encoders[i].FilenameExtension))
            return 1;
    return 0;
}
